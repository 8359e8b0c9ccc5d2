// The whole program against the marketplace sandbox: start-up with the remote
// configuration, copy runs driven through the window's buttons, collection
// through the embedded browser and the login window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <filesystem>
#include <fstream>
#include <map>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/copy_run_view.h"
#include "app/list_commands.h"
#include "app/main_window.h"
#include "app/walk_pause.h"
#include "app/program.h"
#include "app/keys.h"
#include "app/gbk_qt.h"
#include "app/settings_page.h"
#include "app/splash_window.h"
#include "browser/login_browser_window.h"
#include "browser/qt_listing_browser.h"
#include "copyrun/credentials.h"
#include "copyrun/run_journal.h"
#include "platform/run_folders.h"
#include "platform/site_settings.h"
#include "sandbox/catalogue.h"
#include "sandbox/options.h"
#include "gui_support.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "text/codepage.h"
#include "web/web_request.h"

namespace caixing::app {
namespace {
namespace fs = std::filesystem;
using gui_test::FakeDialogs;

// The cap of QTest::qWaitFor on a copy run: it only keeps a broken build from
// hanging; nothing is asserted about time.
constexpr int kRunWaitMs = 120000;

// Plays the seller at the checks of a walk: each time a pause shows its login
// window, presses the page's "验证" in it, except at the pause numbered stopAt,
// where it presses "停止". ready, when set, is asked on every poll of a pause
// (its login window and number) and holds the seller's hand while it is false.
class CheckPlayer {
public:
    using Ready = std::function<bool(browser::LoginBrowserWindow*, int pause)>;
    CheckPlayer(Program& program, int stopAt, Ready ready = {}) : ready_(std::move(ready)) {
        QObject::connect(&poll_, &QTimer::timeout, [this, &program, stopAt] {
            browser::LoginBrowserWindow* login = program.walkPause().window();
            if (!login) {
                inPause_ = false;
                return;
            }
            if (!inPause_) {
                inPause_ = true;
                clicked_ = false;
                ++pauses_;
            }
            if (ready_ && !ready_(login, pauses_)) return;
            if (pauses_ == stopAt) {
                stopWasEnabled_ = program.window().collectionPage()->stopButton()->isEnabled();
                program.window().collectionPage()->stopButton()->click();
                return;
            }
            if (clicked_) return;
            login->view()->page()->runJavaScript(
                QStringLiteral("(function(){var b=document.getElementById('verify');if(!b)return false;b.click();return true;})()"),
                [this](const QVariant& v) { clicked_ = clicked_ || v.toBool(); });
        });
        poll_.start(50);
    }
    int pauses() const { return pauses_; }
    bool stopWasEnabled() const { return stopWasEnabled_; }

private:
    Ready ready_;
    QTimer poll_;
    int pauses_ = 0;
    bool inPause_ = false, clicked_ = false, stopWasEnabled_ = false;
};

class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override { gui_test::ensureApplication(); }

    // A run directory whose settings file points at the sandbox.
    std::string runDirectory(const SandboxProcess& sandbox, const std::string& moreIni = {}) {
        std::string d = dir.path().toStdString();
        fs::create_directories(d + "/options");
        std::ofstream(d + "/options/options.ini", std::ios::binary) << sandbox.siteSettingsIni() << moreIni;
        return d;
    }
    StartupServices quiet(Program& program) {
        StartupServices s = program.startupServices();
        s.splashPauseMs = 0;
        s.pinToFirstCpu = [this] { ++pinned; };
        s.epochSeconds = [] { return std::int64_t{1388534400}; };
        return s;
    }
    // Writes a list file of these offer IDs (name "item <id>").
    std::string listFile(const std::vector<std::string>& ids) {
        std::string text;
        for (const std::string& id : ids) {
            if (!text.empty()) text += "\r\n";
            text += "item " + id + "||" + id + "||1.00||http://detail.localhost/offer/" + id + ".html";
        }
        std::string path = dir.path().toStdString() + "/list.txt";
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    CollectionPage* page(Program& p) { return p.window().collectionPage(); }
    // The controls of the run-state table, enabled or not, in a fixed order:
    // start, pause, stop, add, import, change, list, delete, clear, export.
    std::vector<bool> states(Program& p) {
        CollectionPage* c = page(p);
        std::vector<bool> s;
        for (QWidget* w : std::initializer_list<QWidget*>{c->startButton(), c->pauseButton(), c->stopButton(),
                                                          c->addButton(), c->importButton(), c->changeButton(),
                                                          c->listView(), c->deleteButton(), c->clearButton(),
                                                          c->exportButton()})
            s.push_back(w->isEnabled());
        return s;
    }
    const std::vector<bool> kIdle{true, false, false, true, true, true, true, true, true, true};
    const std::vector<bool> kRunning{false, true, true, false, false, false, false, false, false, true};

    QTemporaryDir dir;
    FakeDialogs dialogs;
    int pinned = 0;
};

TEST_F(ProgramTest, StartsWithTheSandboxCredentials) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox, "[SAVE]\r\ntype=4\r\n"));
    StartupOutcome outcome = program.start(quiet(program));
    ASSERT_TRUE(outcome.ready);
    EXPECT_GT(outcome.credentials, 0);
    EXPECT_EQ(program.credentials().size(), static_cast<std::size_t>(outcome.credentials));
    EXPECT_FALSE(program.credentials()[0].appkey.empty());
    EXPECT_TRUE(program.window().isVisible());
    EXPECT_EQ(program.window().height(), 625);
    const std::string expected = dir.path().toStdString() + "/aliT1388534400.csv";
    EXPECT_EQ(page(program)->savePathBox()->text().toStdString(), expected);
    EXPECT_EQ(program.copySettings().saveDirectory(), dir.path().toStdString() + "/");
    EXPECT_EQ(program.copySettings().saveBaseName(), "aliT1388534400");
    // The settings file was loaded into the record.
    EXPECT_EQ(program.copySettings().outputKind(), copyrun::OutputKind::BusinessAssistant);
    auto* trim = program.window().findChild<QTimer*>("trimTimer");
    ASSERT_NE(trim, nullptr);
    EXPECT_EQ(trim->interval(), 3000);
    EXPECT_TRUE(trim->isActive());
    EXPECT_EQ(pinned, 1);
    EXPECT_TRUE(dialogs.messages.empty());
    EXPECT_EQ(states(program), kIdle);
}

TEST_F(ProgramTest, NoCredentialsEndsWithTheMessageAndCodeZero) {
    for (const char* mode : {"empty", "no-children", "close"}) {
        SCOPED_TRACE(mode);
        SandboxProcess sandbox({"--config-mode", mode});
        ASSERT_TRUE(sandbox.ok());
        FakeDialogs answers;
        Program program(runDirectory(sandbox));
        StartupOutcome outcome = program.start(quiet(program));
        EXPECT_FALSE(outcome.ready);
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(outcome.splashStatus, QStringLiteral("预定信息 加载失败，请重新启动--"));
        ASSERT_EQ(answers.messages.size(), 1u);
        EXPECT_EQ(answers.messages[0].title, QStringLiteral("提示"));
        // The message stays; a second line names the address, the reason and the way out.
        const QStringList lines = answers.messages[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], QStringLiteral("预定信息 加载失败，请重新启动--"));
        const QString url = QString::fromStdString(platform::siteSettings().configBaseUrl + "/logo.xml");
        EXPECT_TRUE(lines[1].startsWith(QStringLiteral("无法从 ") + url + QStringLiteral(" 读取密钥："))) << lines[1].toStdString();
        EXPECT_TRUE(lines[1].contains(QStringLiteral("填写密钥")));
        EXPECT_TRUE(lines[1].contains(QStringLiteral("caixing --sandbox")));
        EXPECT_EQ(lines[1].contains(QStringLiteral("回复中没有密钥")), std::string(mode) != "close");
        EXPECT_TRUE(answers.keysOffered);
        EXPECT_FALSE(program.window().isVisible());
        EXPECT_EQ(pinned, 0);
    }
}

TEST_F(ProgramTest, OwnKeysNeedNoConfigurationServer) {
    SandboxProcess sandbox({"--config-mode", "close"});
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox));
    ASSERT_TRUE(copyrun::saveKeyFile(program.setup().folders.keyFile(), {{"3815027", "Kq7Zm2Xw9P"}}));
    StartupOutcome outcome = program.start(quiet(program));
    ASSERT_TRUE(outcome.ready);
    ASSERT_EQ(program.credentials().size(), 1u);
    EXPECT_EQ(program.credentials()[0].appkey, "3815027");
    EXPECT_TRUE(dialogs.messages.empty());
    // The settings page shows that own keys are stored, the key masked.
    EXPECT_EQ(program.window().settingsPage()->keys()->status()->text(),
              QStringLiteral("已保存自己的密钥（App Key 38***27），启动时使用。"));
}

TEST_F(ProgramTest, KeysEnteredAtAFailedStartUpAreStoredAndUsed) {
    SandboxProcess sandbox({"--config-mode", "empty"});
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox));
    dialogs.keyRequests = {true};
    dialogs.keyAnswers = {copyrun::ApiCredential{"4926138", "Lr8An3Yx0Q"}};
    StartupOutcome outcome = program.start(quiet(program));
    ASSERT_TRUE(outcome.ready);
    ASSERT_EQ(program.credentials().size(), 1u);
    EXPECT_EQ(program.credentials()[0].appsecret, "Lr8An3Yx0Q");
    const std::string keyFile = program.setup().folders.keyFile();
    EXPECT_EQ(fs::status(keyFile).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(copyrun::loadKeyFile(keyFile).size(), 1u);

    // Cancelling the key dialog asks again; "确定" then ends the program.
    QTemporaryDir other;
    fs::create_directories(other.path().toStdString() + "/options");
    std::ofstream(other.path().toStdString() + "/options/options.ini", std::ios::binary) << sandbox.siteSettingsIni();
    Program second(other.path().toStdString());
    dialogs.messages.clear();
    dialogs.keyRequests = {true};
    StartupOutcome ended = second.start(quiet(second));
    EXPECT_FALSE(ended.ready);
    EXPECT_EQ(dialogs.messages.size(), 2u);
}

TEST_F(ProgramTest, SandboxModeUsesTheSandboxKeysAndWritesNoHosts) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    ProgramSetup setup;
    setup.folders = platform::portableFolders(dir.path().toStdString());
    setup.site = platform::siteSettingsFromText(sandbox.siteSettingsIni());
    setup.localKeys = false;
    setup.trySandbox = true;
    ASSERT_TRUE(copyrun::saveKeyFile(setup.folders.keyFile(), {{"1111111", "own-secret"}}));
    Program program(setup);
    StartupOutcome outcome = program.start(quiet(program));
    ASSERT_TRUE(outcome.ready);
    // The log names the sandbox's shops; the first stands in the shop address box.
    const std::string shop1 = "http://" + sandbox.host("shop-1") + "/";
    EXPECT_NE(program.log().text().find(text::gbk("  试用：本地沙盒店铺 ") + shop1 + " http://" + sandbox.host("shop-2")),
              std::string::npos)
        << text::gbkToUtf8(program.log().text());
    EXPECT_EQ(program.window().mode(), collect::CollectionMode::Shop);
    EXPECT_EQ(page(program)->input()->text().toStdString(), shop1);
    EXPECT_GT(program.credentials().size(), 1u);  // the sandbox's four, not the own one
    EXPECT_NE(program.credentials()[0].appkey, "1111111");
    EXPECT_EQ(platform::siteSettings(), *setup.site);
    EXPECT_FALSE(fs::exists(setup.folders.settingsFile()));
}

TEST_F(ProgramTest, ImportCopyCompletionAndPackageOnDisk) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox));
    ASSERT_TRUE(program.start(quiet(program)).ready);

    // Import (the list is replaced), with the message of a good import.
    dialogs.fileAnswers = {QString::fromStdString(listFile({"600000000001", "999999999999", "600000000002"}))};
    page(program)->importButton()->click();
    ASSERT_EQ(program.items().rowCount(), 3);
    EXPECT_EQ(page(program)->countLabel()->text(), QStringLiteral("3"));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("温馨提示："));
    EXPECT_EQ(dialogs.messages[0].text, QStringLiteral("已经成功导入宝贝列表！"));

    page(program)->startButton()->click();
    EXPECT_EQ(states(program), kRunning);
    // The status bar follows the run with a bar and the figures; the last figures
    // stay as its message.
    MainWindow& window = program.window();
    EXPECT_FALSE(window.progressBar()->isHidden());
    EXPECT_EQ(window.progressBar()->maximum(), 3);
    EXPECT_EQ(window.progressLabel()->text(), QStringLiteral("已完成 0/3 · 失败 0"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return program.runView().completionWindow() != nullptr; }, kRunWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.copyRun().running(); }, kRunWaitMs));
    EXPECT_EQ(states(program), kIdle);
    EXPECT_TRUE(window.progressBar()->isHidden());
    EXPECT_TRUE(window.statusBar()->currentMessage().startsWith(QStringLiteral("已完成 3/3 · 失败 1")))
        << window.statusBar()->currentMessage().toStdString();

    CompletionWindow* done = program.runView().completionWindow();
    EXPECT_EQ(done->windowTitle(), QStringLiteral("复制完成！"));
    EXPECT_EQ(done->size(), QSize(212, 148));
    EXPECT_EQ(done->totalText(), QStringLiteral("下载总数： 3"));
    EXPECT_EQ(done->succeededText(), QStringLiteral("成功下载： 2"));
    EXPECT_EQ(done->failedText(), QStringLiteral("下载失败： 1"));
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(done->pos(), QPoint(screen.width() - 212 - 10, screen.height() - 148 - 30));

    // The package is on disk; only the failed row stays in the list.
    const std::string package = program.copySettings().savePath();
    ASSERT_TRUE(fs::exists(package));
    EXPECT_GT(fs::file_size(package), 1000u);
    EXPECT_TRUE(fs::is_directory(program.copySettings().saveDirectory() + program.copySettings().saveBaseName()));
    ASSERT_EQ(program.items().rowCount(), 1);
    EXPECT_EQ(program.items().cellText(0, itemlist::kId), "999999999999");
    EXPECT_EQ(page(program)->countLabel()->text(), QStringLiteral("1"));
    EXPECT_TRUE(program.log().text().find(text::gbk(" 文件写成功！")) != std::string::npos);

    // "pms" opens the summary again with the same figures.
    page(program)->summaryButton()->click();
    EXPECT_EQ(program.runView().completionWindow()->failedText(), QStringLiteral("下载失败： 1"));
}

TEST_F(ProgramTest, PauseContinueAndStopDuringARun) {
    SandboxProcess sandbox({"--latency-ms", "150"});
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox));
    ASSERT_TRUE(program.start(quiet(program)).ready);
    std::vector<std::string> ids;
    for (int i = 1; i <= 20; ++i) ids.push_back(std::to_string(600000000000ULL + i));
    dialogs.fileAnswers = {QString::fromStdString(listFile(ids))};
    page(program)->importButton()->click();
    ASSERT_EQ(program.items().rowCount(), 20);
    QPushButton* pause = page(program)->pauseButton();
    EXPECT_FALSE(pause->isEnabled());  // before the first run

    page(program)->startButton()->click();
    EXPECT_EQ(states(program), kRunning);
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("继续"));
    QTest::qWait(300);
    EXPECT_TRUE(program.copyRun().running());
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    pause->click();  // stop while paused: the caption stays
    page(program)->stopButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.copyRun().running(); }, kRunWaitMs));
    EXPECT_EQ(states(program), kIdle);
    EXPECT_EQ(pause->text(), QStringLiteral("继续"));
    EXPECT_FALSE(fs::exists(program.copySettings().savePath()));
    EXPECT_EQ(program.items().rowCount(), 20);
    EXPECT_EQ(program.runView().completionWindow(), nullptr);

    // A new run starts from the first row; its first pause click only restores the caption.
    page(program)->startButton()->click();
    pause->click();
    EXPECT_EQ(pause->text(), QStringLiteral("暂停"));
    page(program)->stopButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.copyRun().running(); }, kRunWaitMs));
}

TEST_F(ProgramTest, ListFileAndSavePathCommands) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox));
    ASSERT_TRUE(program.start(quiet(program)).ready);

    // An unreadable list file keeps the list and says so.
    program.items().append({"a", "", "http://x/", "1"});
    dialogs.fileAnswers = {dir.filePath("missing.txt")};
    page(program)->importButton()->click();
    EXPECT_EQ(program.items().rowCount(), 1);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("无法读取")));

    // Export: cancel writes nothing; a good export says so; an unwritable place says that.
    page(program)->exportButton()->click();
    EXPECT_EQ(dialogs.messages.size(), 1u);
    dialogs.fileAnswers = {dir.filePath("out.txt")};
    page(program)->exportButton()->click();
    EXPECT_TRUE(fs::exists(dir.filePath("out.txt").toStdString()));
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("宝贝列表已经成功导出！"));
    EXPECT_EQ(dialogs.filters.back(), QStringLiteral("宝贝列表文件(*.txt)"));
    dialogs.fileAnswers = {dir.filePath("no/such/folder/out.txt")};
    page(program)->exportButton()->click();
    EXPECT_TRUE(dialogs.messages.back().text.contains(QStringLiteral("没有导出")));

    // "更改": ".csv" appended to a name without a dot; a dotted folder with a bare
    // name empties the box with the message.
    struct Case {
        QString picked;
        QString box;
        bool message;
        std::string baseName;  // derived before any emptying of the box
    };
    const QString d = dir.path();
    const Case cases[] = {
        {d + "/pack", d + "/pack.csv", false, "pack"},
        {d + "/a.b.csv", d + "/a.b.csv", false, "a"},
        {d + "/v1.0/pack", "", true, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picked.toStdString());
        std::size_t before = dialogs.messages.size();
        const QString shown = page(program)->savePathBox()->text();
        dialogs.fileAnswers = {c.picked};
        page(program)->changeButton()->click();
        EXPECT_EQ(dialogs.startPaths.back(), shown);  // the dialog starts at the current path
        EXPECT_EQ(page(program)->savePathBox()->text(), c.box);
        EXPECT_EQ(program.copySettings().savePath(), c.box.toStdString());
        EXPECT_EQ(dialogs.messages.size(), before + (c.message ? 1 : 0));
        EXPECT_EQ(dialogs.filters.back(), QStringLiteral("逗号分隔符文件(*.csv)"));
        EXPECT_EQ(program.copySettings().saveBaseName(), c.baseName);
    }
    EXPECT_EQ(program.copySettings().saveDirectory(), (d + "/v1.0/").toStdString());

    // Typing into the box changes the save path alone.
    page(program)->savePathBox()->clear();
    QTest::keyClicks(page(program)->savePathBox(), "/x/y.csv");
    EXPECT_EQ(program.copySettings().savePath(), "/x/y.csv");
    EXPECT_EQ(program.copySettings().saveDirectory(), (d + "/v1.0/").toStdString());
}

// The program's own folders under a home whose name the package's code page
// cannot hold ("ö", an emoji): the settings file, the autosaved list and the
// copy history are found and made at their own names. The proposed package is
// shown as it is and refused when a run starts, since the package would name it
// in GBK.
TEST_F(ProgramTest, OwnFoldersUnderAHomeThatGbkCannotName) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    const fs::path home = fs::path(dir.path().toStdString()) / "J\xC3\xB6rg\xF0\x9F\x98\x80";
    platform::RunFolderInputs inputs;
    inputs.home = home;
    ProgramSetup setup;
    setup.folders = platform::decideRunFolders(inputs);
    setup.browser = ListingBrowserKind::Headless;
    ASSERT_EQ(setup.folders.dataFolder, home / ".local/share/caixing");
    fs::create_directories(setup.folders.settingsFolder);
    std::ofstream(setup.folders.settingsFile(), std::ios::binary) << sandbox.siteSettingsIni();

    Program program(setup);
    // The keys come from the sandbox the settings file names.
    ASSERT_TRUE(program.start(quiet(program)).ready);
    program.items().append({"item 1", "1.00", "http://a/1", "600000000001"});
    program.saveList();
    EXPECT_NE(caixing::testing::readFile(setup.folders.dataFolder / "itemlist.txt").find("600000000001"),
              std::string::npos);
    std::string why;
    EXPECT_TRUE(program.copyHistory().open(why)) << why;
    EXPECT_TRUE(fs::is_regular_file(setup.folders.dataFolder / "history.sqlite"));
    program.window().settingsPage()->save();
    EXPECT_NE(caixing::testing::readFile(setup.folders.settingsFile()).find("[SAVE]"), std::string::npos);

    EXPECT_EQ(page(program)->savePathBox()->text(), fromNativePath(home / "Documents/caixing/aliT1388534400.csv"));
    dialogs.messages.clear();
    page(program)->startButton()->click();
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("保存路径中有数据包的编码（GBK）不能表示的字符：")));
    EXPECT_FALSE(program.copyRun().running());
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(dir.path().toStdString()))
        EXPECT_EQ(e.path().filename().string().find('?'), std::string::npos) << e.path();
}

// The item list outlives the program: written to the data folder a moment after
// each change, read back at the next start.
TEST_F(ProgramTest, TheListIsAutosavedAndRestoredAtStart) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    const std::string run = runDirectory(sandbox);
    fs::create_directories(run + "/data");
    std::ofstream(run + "/data/itemlist.txt", std::ios::binary)
        << "item 1||600000000001||1.00||http://a/1\r\nitem 2||600000000002||2.00||http://a/2";
    {
        Program program(run, ListingBrowserKind::Headless);
        EXPECT_EQ(program.listAutosavePath(), run + "/data/itemlist.txt");
        ASSERT_TRUE(program.start(quiet(program)).ready);
        ASSERT_EQ(program.items().rowCount(), 2);
        EXPECT_EQ(program.items().cellText(1, itemlist::kPrice), "2.00");
        EXPECT_EQ(page(program)->countLabel()->text(), QStringLiteral("2"));

        program.items().append({"item 3", "3.00", "http://a/3", "600000000003"});
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return caixing::testing::readFile(run + "/data/itemlist.txt").find("item 3") != std::string::npos;
        }));
        program.items().deleteRow(0);  // saved when the program goes, at the latest
    }
    Program again(run, ListingBrowserKind::Headless);
    ASSERT_TRUE(again.start(quiet(again)).ready);
    ASSERT_EQ(again.items().rowCount(), 2);
    EXPECT_EQ(again.items().cellText(0, itemlist::kName), "item 2");
    EXPECT_EQ(again.items().cellText(1, itemlist::kId), "600000000003");
}

// A run that did not end left its journal: the next start asks whether to go on.
// Yes copies only the rows without an entry into the run's own package; no
// deletes the journal and leaves the list as it was.
TEST_F(ProgramTest, AnUnfinishedRunIsOfferedAtStartAndResumed) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    const std::string run = runDirectory(sandbox);
    const std::string journals = run + "/data/journal";
    copyrun::JournalRun unfinished;
    unfinished.config.kind = copyrun::OutputKind::TaobaoAssistant;
    unfinished.config.savePath = run + "/unfinished.csv";
    for (const char* id : {"600000000001", "600000000002", "600000000003"})
        unfinished.rows.push_back({std::string("item ") + id, "1.00", "http://a/" + std::string(id), id});
    auto leave = [&] {
        std::string why;
        auto journal = copyrun::RunJournal::create(copyrun::journalPath(journals, unfinished.config.savePath), unfinished, why);
        ASSERT_TRUE(journal) << why;
        ASSERT_TRUE(journal->append({2, std::string("|*|from the journal|*|\r\n")}, why)) << why;
    };

    leave();
    dialogs.askAnswers = {false};
    {
        Program program(run, ListingBrowserKind::Headless);
        ASSERT_TRUE(program.start(quiet(program)).ready);
        ASSERT_EQ(dialogs.messages.size(), 1u);
        EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("提示"));
        EXPECT_TRUE(dialogs.messages[0].text.contains(QStringLiteral("已完成 1 / 3 个宝贝")));
        EXPECT_TRUE(dialogs.messages[0].text.contains(QString::fromStdString(unfinished.config.savePath)));
        EXPECT_FALSE(program.copyRun().running());
        EXPECT_EQ(program.items().rowCount(), 0);
        EXPECT_TRUE(fs::is_empty(journals));
    }

    leave();
    dialogs.messages.clear();
    dialogs.askAnswers = {true};
    Program program(run, ListingBrowserKind::Headless);
    ASSERT_TRUE(program.start(quiet(program)).ready);
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_TRUE(program.copyRun().running());
    EXPECT_EQ(page(program)->savePathBox()->text(), QString::fromStdString(unfinished.config.savePath));
    EXPECT_EQ(program.window().pages()->currentIndex(), MainWindow::CollectPage);  // the run is in view
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.copyRun().running(); }, kRunWaitMs));
    ASSERT_NE(program.runView().completionWindow(), nullptr);
    EXPECT_EQ(program.runView().completionWindow()->succeededText(), QStringLiteral("成功下载： 3"));
    const std::string log = text::gbkToUtf8(program.log().text());
    int started = 0;
    for (std::size_t at = log.find("/3 个宝贝:"); at != std::string::npos; at = log.find("/3 个宝贝:", at + 1)) ++started;
    EXPECT_EQ(started, 2) << "the journaled item is not requested again";
    const std::string package = caixing::testing::readFile(unfinished.config.savePath);
    EXPECT_NE(package.find("\"from the journal\"\r\n"), std::string::npos);
    EXPECT_EQ(program.items().rowCount(), 0);
    EXPECT_TRUE(fs::is_empty(journals));
}

// "同步店铺" in shop mode: the shop's offers are new the first time (a package
// beside the save path, the history filled), unchanged the second; then, with
// "只复制新宝贝", adding the shop leaves them all out and says how many.
TEST_F(ProgramTest, SyncShopAndOnlyNewThroughTheWindow) {
    const std::string requestLog = dir.path().toStdString() + "/requests.log";
    SandboxProcess sandbox({"--latency-ms", "0", "--items", "12", "--request-log", requestLog});  // shop 1 lists two offers
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox, "[SAVE]\r\ntype=5\r\n"), ListingBrowserKind::Headless);
    ASSERT_TRUE(program.start(quiet(program)).ready);
    fs::create_directories(dir.path().toStdString() + "/out");
    program.copySettings().setSavePathAndDerive(dir.path().toStdString() + "/out/items.csv");
    EXPECT_FALSE(page(program)->syncButton()->isVisibleTo(&program.window()));
    program.window().toolbarAction(4);  // shop mode
    EXPECT_TRUE(page(program)->syncButton()->isVisibleTo(&program.window()));
    page(program)->input()->setText(QString::fromStdString("http://" + sandbox.host("shop-1") + "/"));

    auto sync = [&] {
        const std::size_t mark = program.log().text().size();
        page(program)->syncButton()->click();
        return text::gbkToUtf8(program.log().text().substr(mark));
    };
    const std::string first = sync();
    EXPECT_NE(first.find("同步店铺：新宝贝 2 个，更新 0 个，下架 0 个，未变 0 个"), std::string::npos) << first;
    int packages = 0;
    for (const auto& e : fs::directory_iterator(dir.path().toStdString() + "/out"))
        packages += e.path().filename().string().rfind("新宝贝_", 0) == 0 && e.path().extension() == ".csv";
    EXPECT_EQ(packages, 1);
    const auto recorded = program.copyHistory().all();
    ASSERT_TRUE(recorded);
    ASSERT_EQ(recorded->size(), 2u);
    EXPECT_EQ(recorded->front().source, "http://" + sandbox.host("shop-1") + "/");
    // Each new offer was asked for once: its copy took the reply it was compared by.
    std::ifstream requests(requestLog);
    std::map<std::string, int> asked;
    for (std::string host, target; requests >> host >> target;) {
        if (target.find("/offer.get/") == std::string::npos) continue;
        const std::size_t id = target.find("offerId=") + 8;
        ++asked[target.substr(id, target.find('&', id) - id)];
    }
    EXPECT_EQ(asked, (std::map<std::string, int>{{recorded->at(0).offerId, 1}, {recorded->at(1).offerId, 1}}));
    EXPECT_EQ(program.items().rowCount(), 0);  // the list is not the sync's
    EXPECT_TRUE(page(program)->addButton()->isEnabled());

    const std::string second = sync();
    EXPECT_NE(second.find("同步店铺：新宝贝 0 个，更新 0 个，下架 0 个，未变 2 个"), std::string::npos) << second;

    program.copySettings().setOnlyNew(true);
    const std::size_t mark = program.log().text().size();
    page(program)->addButton()->click();
    EXPECT_EQ(program.items().rowCount(), 0);
    EXPECT_NE(text::gbkToUtf8(program.log().text().substr(mark)).find("跳过已复制宝贝：2 个"), std::string::npos);
}

// "同步店铺" over a shop whose marketplace sends every third page to the check:
// the walk pauses at the first check until it is passed in the login window;
// "停止" at the second ends the sync with nothing compared, so the offer of
// the last page, which the walk never reached, is not taken for gone.
TEST_F(ProgramTest, ASyncPausesAtACheckAndAStoppedSyncComparesNothing) {
    SandboxProcess sandbox({"--latency-ms", "0", "--items", "240", "--check-after", "2"});
    ASSERT_TRUE(sandbox.ok());
    sandbox::SandboxOptions options;
    options.items = 240;
    const sandbox::Catalogue catalogue(options, sandbox.port());
    const std::vector<std::string>& offers = catalogue.shop(1)->offerIds;
    ASSERT_EQ(offers.size(), 40u);
    Program program(runDirectory(sandbox), ListingBrowserKind::Headless);
    ASSERT_TRUE(program.start(quiet(program)).ready);
    program.window().show();
    program.walkPause().setNotifier([](const QString&, const QString&) {});
    const std::string out = dir.path().toStdString() + "/out";
    fs::create_directories(out);
    program.copySettings().setSavePathAndDerive(out + "/items.csv");
    const std::string shop = "http://" + sandbox.host("shop-1") + "/";
    history::OfferSnapshot known;
    known.offerId = offers.back();  // listed on page 5, behind the second check
    known.title = "known";
    known.source = shop;
    known.packageKind = "taobao";
    std::string why;
    ASSERT_TRUE(program.copyHistory().recordCopied(known, why)) << why;
    program.window().toolbarAction(4);
    page(program)->input()->setText(QString::fromStdString(shop));

    const std::size_t mark = program.log().text().size();
    {
        CheckPlayer seller(program, 2);
        page(program)->syncButton()->click();
        EXPECT_EQ(seller.pauses(), 2);
        EXPECT_TRUE(seller.stopWasEnabled());
    }
    const std::string log = text::gbkToUtf8(program.log().text().substr(mark));
    EXPECT_NE(log.find("同步店铺已停止，没有比较"), std::string::npos) << log;
    EXPECT_EQ(log.find("同步店铺：新宝贝"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(out));
    const auto row = program.copyHistory().find(offers.back());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->goneAt, "");
    EXPECT_TRUE(page(program)->addButton()->isEnabled());
    EXPECT_FALSE(page(program)->stopButton()->isEnabled());
}

TEST_F(ProgramTest, ShopCollectedThroughTheEmbeddedViewGivesTheHeadlessRows) {
    SandboxProcess sandbox({"--latency-ms", "0", "--items", "5"});
    ASSERT_TRUE(sandbox.ok());
    const QString shop = QString::fromStdString("http://" + sandbox.host("shop-1") + "/");
    auto collectShop = [&](Program& program) {
        program.window().toolbarAction(4);  // shop mode
        page(program)->input()->setText(shop);
        page(program)->addButton()->click();
        std::vector<std::string> rows;
        for (int r = 0; r < program.items().rowCount(); ++r) rows.push_back(program.items().cellText(r, itemlist::kId));
        return rows;
    };

    std::vector<std::string> expected;
    {
        Program headless(runDirectory(sandbox), ListingBrowserKind::Headless);
        EXPECT_EQ(headless.listingView(), nullptr);
        expected = collectShop(headless);
    }
    ASSERT_FALSE(expected.empty());

    Program program(runDirectory(sandbox));
    QWebEngineView* view = program.listingView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->size(), QSize(16, 24));
    EXPECT_EQ(view->parentWidget(), program.window().pages()->widget(MainWindow::StartPage));
    auto* browser = dynamic_cast<browser::QtListingBrowser*>(&program.listingBrowser());
    ASSERT_NE(browser, nullptr);
    EXPECT_EQ(browser->page(), view->page());

    EXPECT_EQ(collectShop(program), expected) << program.log().text();
    // The view never holds the keyboard: not after its pages loaded, not on
    // the way round the window with Tab.
    program.window().show();
    program.window().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&program.window()));
    EXPECT_EQ(QApplication::focusWidget(), page(program)->input());
    program.window().toolbarAction(1);
    for (int i = 0; i < 40; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        ASSERT_NE(QApplication::focusWidget(), nullptr);
        EXPECT_FALSE(view->isAncestorOf(QApplication::focusWidget()) || QApplication::focusWidget() == view);
    }
    // The listing pages were shown in the view itself.
    EXPECT_EQ(view->page()->url().host().toStdString() + ":" + std::to_string(view->page()->url().port()),
              sandbox.host("shop-1"));
}

TEST_F(ProgramTest, OneWalkAtATime) {
    SandboxProcess sandbox({"--latency-ms", "0", "--items", "30"});  // 5 in shop 1
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox), ListingBrowserKind::Headless);
    program.window().toolbarAction(4);  // shop mode
    QPushButton* add = page(program)->addButton();
    page(program)->input()->setText(QString::fromStdString("http://" + sandbox.host("shop-1") + "/"));

    // While the walk reads its page (the window's events run meanwhile), the
    // button is off, and neither a click nor Enter in the address box starts
    // a second walk. A copy run that ends meanwhile does not turn it back on.
    bool disabledDuringWalk = false;
    QTimer::singleShot(0, [&] {
        disabledDuringWalk = !add->isEnabled();
        add->click();
        QTest::keyClick(page(program)->input(), Qt::Key_Return);
        page(program)->setRunning(true);
        page(program)->setRunning(false);
        disabledDuringWalk = disabledDuringWalk && !add->isEnabled();
    });
    add->click();
    EXPECT_TRUE(disabledDuringWalk);
    EXPECT_TRUE(add->isEnabled());
    EXPECT_EQ(program.items().rowCount(), 5);
    const std::string log = program.log().text();
    const std::string done = text::gbk("宝贝下载完成");
    EXPECT_EQ(log.find(done), log.rfind(done)) << "more than one walk ended";

    // Enter in the address box adds, like the button.
    QTest::keyClick(page(program)->input(), Qt::Key_Return);
    EXPECT_EQ(program.items().rowCount(), 10);
}

// A five-page shop whose marketplace sends every third page to the check: the
// walk pauses there with the login window on the check and the status bar's
// notice; pressing the page's "验证" (in the page, as a seller does) lets the
// walk go on. At the second check "停止" ends the walk; adding the shop again
// offers to continue, and the list holds every row of the shop once.
TEST_F(ProgramTest, AWalkPausesAtACheckUntilItIsPassedInTheLoginWindow) {
    SandboxProcess sandbox({"--items", "240", "--check-after", "2"});
    ASSERT_TRUE(sandbox.ok());
    sandbox::SandboxOptions options;
    options.items = 240;
    const sandbox::Catalogue catalogue(options, sandbox.port());
    Program program(runDirectory(sandbox), ListingBrowserKind::Headless);
    program.window().show();
    QStringList notified;
    program.walkPause().setNotifier([&](const QString&, const QString& body) { notified << body; });
    program.window().toolbarAction(4);
    page(program)->input()->setText(QString::fromStdString("http://" + sandbox.host("shop-1") + "/"));

    QStringList status, shownAt;
    // Each pause's status bar notice and the address its login window shows;
    // the second pause is stopped once its address is known.
    CheckPlayer seller(program, 2, [&](browser::LoginBrowserWindow* login, int pause) {
        if (status.size() < pause) status << program.window().statusBar()->currentMessage();
        // The view reports its address once the navigation is under way.
        if (shownAt.size() < pause && !login->view()->url().isEmpty()) shownAt << login->view()->url().toString();
        return pause < 2 || shownAt.size() >= 2;
    });
    page(program)->addButton()->click();

    EXPECT_EQ(seller.pauses(), 2);
    ASSERT_EQ(status.size(), 2);
    ASSERT_EQ(shownAt.size(), 2);
    EXPECT_EQ(status[0], walkPauseStatusText());
    EXPECT_TRUE(shownAt[0].startsWith(QString::fromStdString("http://" + sandbox.host("sec") + "/check.htm")))
        << shownAt[0].toStdString();
    const std::vector<std::string>& offers = catalogue.shop(1)->offerIds;
    ASSERT_EQ(offers.size(), 40u);
    ASSERT_EQ(program.items().rowCount(), 32);  // pages 1 to 4; stopped at the check before page 5
    const std::string log = program.log().text();
    const std::string notice = text::gbk("淘宝锁定，请换账号登陆或换IP或稍后再试！");
    EXPECT_NE(log.find(notice), std::string::npos);
    EXPECT_NE(log.find(text::gbk("停在第 5 /5 页")), std::string::npos) << text::gbkToUtf8(log);

    // The check is passed elsewhere now; adding the same shop asks and continues.
    QString verifyAddress = shownAt[1];
    web::WebRequest verify;
    verify.url = verifyAddress.replace(QStringLiteral("/check.htm?"), QStringLiteral("/verify.htm?")).toStdString();
    web::request(verify, web::Profile::Full);
    dialogs.askAnswers.push_back(true);
    page(program)->addButton()->click();
    EXPECT_EQ(seller.pauses(), 2);  // the walk went on without another check
    ASSERT_FALSE(dialogs.messages.empty());
    EXPECT_EQ(dialogs.messages.back().text, QStringLiteral("上次的采集停在第 5/5 页，是否继续？"));
    ASSERT_EQ(program.items().rowCount(), 40);
    for (int r = 0; r < 40; ++r) EXPECT_EQ(program.items().row(r).itemId, offers[static_cast<std::size_t>(r)]) << r;
}

TEST_F(ProgramTest, Button3OpensTheLoginWindowModally) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox), ListingBrowserKind::Headless);
    program.window().show();

    auto loginWindow = [&]() -> browser::LoginBrowserWindow* {
        for (QDialog* d : program.window().findChildren<QDialog*>())
            if (auto* login = dynamic_cast<browser::LoginBrowserWindow*>(d)) return login;
        return nullptr;
    };
    // The window is looked at and closed from inside its own event loop.
    QString title, viewName;
    QSize size;
    QUrl address;
    bool modal = false;
    QTimer poll;
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        browser::LoginBrowserWindow* login = loginWindow();
        if (!login || !login->isVisible()) return;
        // The view reports its address once the navigation is under way (the
        // cap only keeps a broken build from hanging).
        if (login->view()->url().isEmpty() && ++polls < 500) return;
        title = login->windowTitle();
        viewName = login->view()->accessibleName();
        size = login->size();
        address = login->view()->url();
        modal = QApplication::activeModalWidget() == login && login->parentWidget() == &program.window();
        login->reject();
    });
    poll.start(20);
    page(program)->loginButton()->click();
    poll.stop();

    EXPECT_TRUE(modal);
    EXPECT_EQ(title, QStringLiteral("浏览器（在店铺采集不能列出宝贝的情况下，登陆一下即可列出）"));
    EXPECT_EQ(size, QSize(596, 471));
    EXPECT_EQ(viewName, QStringLiteral("登录页面"));
    EXPECT_EQ(address.toString().toStdString(), platform::siteSettings().loginPageUrl);
    EXPECT_EQ(loginWindow(), nullptr);  // gone once closed
}

// Wrong keys in the window: the run stops after three items with the
// gateway's refusal in its message, the list stays; "测试密钥" then says for each
// key what the gateway answers for the list's first offer.
TEST_F(ProgramTest, WrongKeysStopTheRunAndTheKeyTestSaysWhy) {
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    Program program(runDirectory(sandbox), ListingBrowserKind::Headless);
    ASSERT_TRUE(copyrun::saveKeyFile(program.setup().folders.keyFile(), {{"1234567", "AbCdEfGhIj"}}));
    ASSERT_TRUE(program.start(quiet(program)).ready);
    for (int i = 1; i <= 12; ++i) {
        const std::string id = "6000000000" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        program.items().append({"item " + id, "1.00", "http://detail.localhost/offer/" + id + ".html", id});
    }
    page(program)->startButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !program.copyRun().running() && !dialogs.messages.empty(); }, kRunWaitMs));
    ASSERT_EQ(dialogs.messages.size(), 1u);
    EXPECT_EQ(dialogs.messages[0].title, QStringLiteral("复制已停止"));
    const QString refusal =
        QStringLiteral("开放平台拒绝了请求：401（开放平台没有这个App Key）：Request AppKey is not exist: 1234567");
    EXPECT_TRUE(dialogs.messages[0].text.startsWith(QStringLiteral("所有密钥都被拒绝（连续3个宝贝），复制已停止：") + refusal))
        << dialogs.messages[0].text.toStdString();
    EXPECT_EQ(program.items().rowCount(), 12);
    EXPECT_EQ(states(program), kIdle);

    KeyGroup* keys = program.window().settingsPage()->keys();
    keys->testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 2; }, kRunWaitMs));
    EXPECT_EQ(dialogs.messages[1].title, QStringLiteral("测试密钥"));
    EXPECT_EQ(dialogs.messages[1].text, QStringLiteral("用列表第一个宝贝（600000000001）测试：\n密钥 1（12***67）：") +
                                            refusal + QStringLiteral("\n没有能用的密钥。"));
    ASSERT_TRUE(copyrun::saveKeyFile(program.setup().folders.keyFile(), {{"3815027", "Kq7Zm2Xw9P"}}));
    keys->testButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialogs.messages.size() == 3; }, kRunWaitMs));
    EXPECT_TRUE(dialogs.messages[2].text.contains(QStringLiteral("密钥 1（38***27）：可以读取宝贝 600000000001：")))
        << dialogs.messages[2].text.toStdString();
    EXPECT_TRUE(dialogs.messages[2].text.endsWith(QStringLiteral("能用的密钥：1/1")));
}

}  // namespace
}  // namespace caixing::app
