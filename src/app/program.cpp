#include "app/program.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QBoxLayout>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QWebEngineView>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <cstdlib>

#include "app/collection_page.h"
#include "app/completion_window.h"
#include "app/copy_run_view.h"
#include "app/dialogs.h"
#include "app/gbk_qt.h"
#include "app/keys.h"
#include "app/list_commands.h"
#include "app/main_window.h"
#include "app/screenshot_hook.h"
#include "app/settings_page.h"
#include "app/single_instance.h"
#include "app/translations.h"
#include "app/tray.h"
#include "app/walk_pause.h"
#include "browser/browser_profile.h"
#include "browser/login_browser_window.h"
#include "browser/qt_listing_browser.h"
#include "collect/http_listing_browser.h"
#include "copyrun/run_journal.h"
#include "copyrun/settings_file.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/progress.h"
#include "platform/run_folders.h"
#include "platform/site_settings.h"
#include "text/codepage.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::app {
namespace {

// The item list is written this long after its first change since the last
// write (the changes in between join that write), and again this long after a
// failed write.
constexpr int kListAutosaveDelayMs = 1000;
constexpr int kListAutosaveRetryMs = 10000;

}  // namespace

Program::Program(ProgramSetup setup) : setup_(std::move(setup)), installedPort_(&port_) {
    initResources();
    platform::siteSettings() = setup_.site ? *setup_.site : platform::loadSiteSettings(settingsPath());
    const ListingBrowserKind browser = setup_.browser;
    window_ = std::make_unique<MainWindow>(items_, log_);

    if (browser == ListingBrowserKind::Embedded) {
        QWidget* startPage = window_->pages()->widget(MainWindow::StartPage);
        listingView_ = browser::createListingView(startPage);
        if (auto* row = qobject_cast<QBoxLayout*>(startPage->layout())) row->addWidget(listingView_, 0, Qt::AlignBottom);
        browser_ = std::make_unique<browser::QtListingBrowser>(listingView_->page(), &browser::cookieBridge());
    } else {
        browser_ = std::make_unique<collect::HttpListingBrowser>();
    }
    collector_ = std::make_unique<collect::Collector>(items_, log_, walk_, *browser_, platform::siteSettings());
    // Page waits run the window's event loop (the embedded page loads meanwhile).
    if (browser == ListingBrowserKind::Embedded) collector_->setFetchHooks(browser::windowFetchHooks());
    collector_->setSkipDuplicates([this] { return settings_.skipDuplicates(); });
    history_ = std::make_unique<history::CopyHistory>((setup_.folders.dataFolder / "history.sqlite").string());
    sources_ = std::make_unique<sync::NotedSources>(*history_);
    collector_->setCopiedBefore(
        [this](const std::string& id) { return settings_.onlyNew() && history_->find(id).has_value(); });
    collector_->setProgressObserver([this](const platform::ProgressSnapshot& s) {
        window_->showProgress(fromGbk(platform::walkProgressText(s)), s.done, s.total);
    });
    // A check or login page pauses the walk until the seller has passed it in
    // the login window; a walk cut short can continue where it stopped.
    pause_ = std::make_unique<WalkPause>(window_.get());
    collector_->setPauseHandler([this](const collect::PauseRequest& r) { return pause_->pause(r); });
    collector_->setWalkRecordFolder(walkRecordFolder());
    collector_->setContinueQuestion([this](int page, int total) {
        return dialogs().ask(window_.get(), QStringLiteral("提示"),
                             QStringLiteral("上次的采集停在第 %1/%2 页，是否继续？").arg(page).arg(total));
    });

    CollectionPage* page = window_->collectionPage();
    commands_ = new ListCommands(page, items_, fromNativePath(setup_.folders.cacheFolder).toStdString(), &settings_);
    commands_->setHistory(history_.get());
    window_->settingsPage()->bind(settingsPath(), settings_);
    window_->settingsPage()->keys()->bind(setup_.folders.keyFile());
    // "测试密钥": the keys entered here (used from the next start), else those of
    // this start; the list's first offer, else the gateway's time method.
    window_->settingsPage()->keys()->setTestSource([this] {
        KeyTestRequest request;
        if (setup_.localKeys) request.keys = copyrun::loadKeyFile(setup_.folders.keyFile());
        if (request.keys.empty()) request.keys = credentials_;
        request.gatewayHost = platform::siteSettings().openApiGatewayHost;
        if (items_.rowCount() > 0) request.offerId = items_.row(0).itemId;
        return request;
    });

    view_ = std::make_unique<QtCopyRunView>(page, window_.get());
    copyrun::RunEnvironment env{items_,   log_,           settings_, credentials_, *view_,
                                platform::siteSettings().openApiGatewayHost, journalFolder(),
                                copyrun::JournalOrigin::Program, listAutosavePath()};
    env.history = sources_.get();
    run_ = std::make_unique<copyrun::CopyRun>(env);

    autosaveTimer_ = new QTimer(window_.get());
    autosaveTimer_->setObjectName(QStringLiteral("listAutosaveTimer"));
    autosaveTimer_->setSingleShot(true);
    QObject::connect(autosaveTimer_, &QTimer::timeout, [this] { autosaveDue(); });
    autosave_ = std::make_unique<itemlist::ListAutosave>(items_, listAutosavePath(), [this] {
        if (!autosaveTimer_->isActive()) autosaveTimer_->start(kListAutosaveDelayMs);
    });

    // The copied rows are gone from the list: saved at once, not a second later
    // (a kill in that second would bring them back at the next start).
    view_->setRunEnded([this] {
        if (autosaveTimer_->isActive()) autosaveTimer_->stop();
        saveList();
        if (autosave_->pending() && !autosaveTimer_->isActive()) autosaveTimer_->start(kListAutosaveRetryMs);
    });

    QObject::connect(window_.get(), &MainWindow::modeChanged,
                     [this](collect::CollectionMode mode) { collector_->setMode(mode); });
    QObject::connect(window_.get(), &MainWindow::savePathEdited,
                     [this](const std::string& path) { settings_.setSavePath(path); });
    QObject::connect(page->addButton(), &QPushButton::clicked, [this] { addToList(); });
    QObject::connect(page->syncButton(), &QPushButton::clicked, [this] { syncShop(); });
    QObject::connect(window_.get(), &MainWindow::modeChanged,
                     [page](collect::CollectionMode mode) { page->setShopMode(mode == collect::CollectionMode::Shop); });
    QObject::connect(page->loginButton(), &QPushButton::clicked,
                     [this] { browser::openLoginWindow(window_.get()); });
    QObject::connect(page->startButton(), &QPushButton::clicked, [this] {
        // The package names its picture folder in GBK: a path it cannot hold
        // would name another file.
        const QString typed = window_->collectionPage()->savePathBox()->text();
        if (!run_->running() && fromGbk(toGbk(typed)) != typed) {
            dialogs().message(window_.get(), QStringLiteral("提示"),
                              QStringLiteral("保存路径中有数据包的编码（GBK）不能表示的字符：") + typed);
            return;
        }
        run_->start();
    });
    QObject::connect(page->pauseButton(), &QPushButton::clicked, [this] { run_->togglePause(); });
    QObject::connect(page->stopButton(), &QPushButton::clicked, [this] {
        run_->stop();
        // A listing walk going on ends too (its rows stay).
        collector_->stop();
        pause_->stop();
        if (syncStop_) syncStop_->store(true);
        if (syncWalk_) syncWalk_->stop();
    });
    QObject::connect(page->summaryButton(), &QPushButton::clicked, [this] { openSummary(); });
    // Downloads cut off at a size or time limit are reported in the operation log.
    web::setLimitNoticeReceiver([this](std::string_view line) { log_.line(line); });
}

Program::~Program() {
    web::setLimitNoticeReceiver({});
    // The run goes first: its workers may still be waiting for the window thread.
    run_.reset();
    saveList();
}

std::filesystem::path Program::walkRecordFolder() const { return setup_.folders.dataFolder / "walks"; }

void Program::showTryAddresses() {
    // The sandbox serves every host on the gateway's port.
    const std::string& gateway = platform::siteSettings().openApiGatewayHost;
    const std::size_t colon = gateway.rfind(':');
    const std::string port = colon == std::string::npos ? std::string() : gateway.substr(colon);
    std::string shops;
    for (int n = 1; n <= 9; ++n) shops += " http://shop-" + std::to_string(n) + ".localhost" + port + "/";
    log_.line(text::gbk("  试用：本地沙盒店铺") + shops + text::gbk("（店铺 7 需要登录，见按钮 3）\r\n"));
    window_->toolbarAction(4);
    window_->collectionPage()->input()->setText(
        QString::fromStdString("http://shop-1.localhost" + port + "/"));
}

std::filesystem::path Program::journalFolder() const {
    return copyrun::journalFolder(setup_.folders.dataFolder);
}

bool Program::offerResume() {
    // Newest first; a run of caixing-cli is left to caixing-cli (the same --out
    // goes on with it), a journal in use belongs to a run going on elsewhere.
    for (const std::filesystem::path& path : copyrun::journalsIn(journalFolder())) {
        copyrun::RunJournal::Opened opened = copyrun::RunJournal::open(path);
        if (opened.found == copyrun::RunJournal::Found::Damaged) {
            opened.journal->remove();
            continue;
        }
        if (opened.found != copyrun::RunJournal::Found::Ready ||
            opened.contents.run.origin != copyrun::JournalOrigin::Program)
            continue;
        const copyrun::JournalContents& c = opened.contents;
        const QString question = QStringLiteral("上次的复制没有完成：已完成 %1 / %2 个宝贝。\n%3\n\n是否继续这次复制？")
                                     .arg(c.copiedRows())
                                     .arg(c.run.rows.size())
                                     .arg(fromGbk(c.run.config.savePath));
        if (!dialogs().ask(window_.get(), QStringLiteral("提示"), question)) {
            opened.journal->remove();
            continue;
        }
        const std::string savePath = c.run.config.savePath;
        if (!run_->resume(std::move(opened))) return false;
        window_->collectionPage()->savePathBox()->setText(fromGbk(savePath));
        // The run goes on in view: its list, log and progress.
        if (window_->pages()->currentIndex() != MainWindow::CollectPage) window_->toolbarAction(3);
        return true;
    }
    return false;
}

std::filesystem::path Program::listAutosavePath() const { return setup_.folders.dataFolder / "itemlist.txt"; }

void Program::saveList() {
    if (!autosave_->pending()) return;
    platform::ensureFolder(setup_.folders.dataFolder);
    if (autosave_->save()) {
        autosaveFailing_ = false;
        return;
    }
    // Logged once until a write succeeds again; tried again meanwhile.
    if (!autosaveFailing_)
        log_.line(text::gbk("  宝贝列表自动保存失败：") + toGbk(fromNativePath(listAutosavePath())) + "\r\n");
    autosaveFailing_ = true;
}

void Program::autosaveDue() {
    saveList();
    if (autosave_->pending() && !autosaveTimer_->isActive()) autosaveTimer_->start(kListAutosaveRetryMs);
}

void Program::addToList() {
    CollectionPage* page = window_->collectionPage();
    // Page fetches run the event loop: a second press would start a second
    // walk over the first one's state. One at a time: the button is disabled
    // until this one ends.
    if (page->collecting()) return;
    page->setCollecting(true);
    collector_->setMode(window_->mode());
    const std::string input = toGbk(page->input()->text());
    const int before = items_.rowCount();
    collector_->addToList(input);
    // Rows added from a shop or a category remember where they came from, for
    // the copy history (and so for a later sync of that shop).
    const collect::CollectionMode mode = window_->mode();
    if (mode == collect::CollectionMode::Shop || mode == collect::CollectionMode::List) {
        const std::string url = collect::withScheme(input);
        const std::string source = mode == collect::CollectionMode::Shop ? sync::shopSource(url) : url;
        for (int row = before; row < items_.rowCount(); ++row)
            sources_->note(items_.cellText(row, itemlist::kId), source);
    }
    page->setCollecting(false);
    window_->endProgress();
}

namespace {

// The sync's copy runs keep the window's controls as they are; their log lines
// go to the run log like any run's.
struct SyncRunView : copyrun::CopyRunView {
    void showMessage(std::string_view, std::string_view) override {}
    void setRunning(bool) override {}
    void showCompletion(int, int, int) override {}
    void pauseCaptionChanged(bool) override {}
};

// Serves the window's events until done holds.
void serveUntil(const std::function<bool()>& done) {
    while (!done()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (!done()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

void Program::syncShop() {
    CollectionPage* page = window_->collectionPage();
    if (page->collecting() || run_->running()) return;
    const std::string source = sync::shopSource(collect::withScheme(toGbk(page->input()->text())));
    std::string folder = settings_.saveDirectory();
    if (folder.empty()) {
        // The packages name their picture folders in GBK.
        const QString proposed = fromNativePath(setup_.folders.packageFolder);
        if (fromGbk(toGbk(proposed)) != proposed) {
            dialogs().message(window_.get(), QStringLiteral("提示"),
                              QStringLiteral("保存路径中有数据包的编码（GBK）不能表示的字符：") + proposed);
            return;
        }
        folder = toGbk(proposed);
    }
    page->setCollecting(true);
    page->setRunning(true);
    page->pauseButton()->setEnabled(false);
    page->stopButton()->setEnabled(true);
    const auto stop = std::make_shared<std::atomic<bool>>(false);
    syncStop_ = stop;
    auto finish = [&] {
        syncStop_.reset();
        page->setRunning(false);
        page->setCollecting(false);
        window_->endProgress();
    };

    itemlist::ItemList listed;
    collect::ListingWalk walk;
    collect::Collector collector(listed, log_, walk, *browser_, platform::siteSettings());
    if (setup_.browser == ListingBrowserKind::Embedded) collector.setFetchHooks(browser::windowFetchHooks());
    collector.setPauseHandler([this](const collect::PauseRequest& r) { return pause_->pause(r); });
    collector.setProgressObserver([this](const platform::ProgressSnapshot& s) {
        window_->showProgress(fromGbk(platform::walkProgressText(s)), s.done, s.total);
    });
    collector.setMode(collect::CollectionMode::Shop);
    syncWalk_ = &collector;
    collector.addToList(source);
    syncWalk_ = nullptr;
    if (stop->load() || collector.lastOutcome() != collect::WalkOutcome::Done) {
        log_.line(text::gbk(!stop->load() && collector.lastOutcome() == collect::WalkOutcome::Blocked
                                ? "  同步店铺：店铺没有读完（停在安全验证），没有比较；通过验证后再同步\r\n"
                                : "  同步店铺已停止，没有比较\r\n"));
        finish();
        return;
    }
    std::vector<itemlist::ItemRow> rows;
    for (const itemlist::ItemRow& row : listed.rows())
        if (!row.itemId.empty()) rows.push_back(row);

    std::optional<sync::SyncPlan> plan;
    if (!rows.empty()) {
        std::vector<std::string> ids;
        for (const itemlist::ItemRow& row : rows) ids.push_back(row.itemId);
        std::vector<sync::OfferReading> readings;
        std::atomic<bool> read{false};
        std::thread reader([&] {
            readings = sync::readOffers(ids, credentials_, platform::siteSettings().openApiGatewayHost, stop);
            read = true;
        });
        serveUntil([&] { return read.load(); });
        reader.join();
        if (stop->load()) {
            log_.line(text::gbk("  同步店铺已停止，没有比较\r\n"));
            finish();
            return;
        }
        plan = sync::planSync(*history_, source, rows, readings);
    }
    if (!plan) {
        log_.line(text::gbk(rows.empty() ? "  同步店铺：店铺没有列出宝贝，没有比较\r\n"
                                         : "  同步店铺：复制记录无法读取，没有比较\r\n"));
    } else {
        SyncRunView view;
        sync::SourceStamp sink(*history_, source);
        sync::SyncRuns runs{settings_, credentials_, platform::siteSettings().openApiGatewayHost, log_, view, sink,
                            serveUntil, stop};
        const sync::SyncWritten written = sync::writeSync(*plan, folder, sync::syncStamp(), runs, *history_);
        if (written.stopped) log_.line(text::gbk("  同步店铺已停止：下架清单没有写\r\n"));
        log_.line(text::gbk("  同步店铺：新宝贝 ") + std::to_string(plan->added.size()) + text::gbk(" 个，更新 ") +
                  std::to_string(plan->changed.size()) + text::gbk(" 个，下架 ") + std::to_string(plan->gone.size()) +
                  text::gbk(" 个，未变 ") + std::to_string(plan->unchanged) + text::gbk(" 个\r\n"));
        for (const std::string* file : {&written.newPackage, &written.changedPackage, &written.goneList})
            if (!file->empty()) log_.line("  " + *file + "\r\n");
        if (!written.problem.empty()) log_.line("  " + written.problem + "\r\n");
    }
    finish();
}

void Program::openSummary() {
    view_->showCompletion(run_->total(), run_->succeeded(), run_->failed());
}

StartupServices Program::startupServices() {
    StartupServices s;
    s.resolveKeys = [this] {
        const platform::SiteSettings& site = platform::siteSettings();
        const copyrun::KeySources sources{{}, setup_.localKeys ? setup_.folders.keyFile() : std::filesystem::path(),
                                          site.configBaseUrl, site.credentialRotation};
        copyrun::KeyResolution keys = copyrun::resolveKeys(sources, copyrun::fetchConfigDocument);
        credentials_ = keys.pool;
        return keys;
    };
    if (setup_.localKeys) {
        s.saveLocalCredentials = [this](const std::string& appkey, const std::string& appsecret) {
            if (!copyrun::saveKeyFile(setup_.folders.keyFile(), {{appkey, appsecret}})) return 0;
            window_->settingsPage()->keys()->refresh();
            credentials_ = copyrun::loadKeyFile(setup_.folders.keyFile());
            return static_cast<int>(credentials_.size());
        };
    }
    s.packageFolder = setup_.folders.packageFolder;
    s.epochSeconds = [] { return platform::localEpochSeconds(); };
    s.setSavePath = [this](const std::filesystem::path& path) {
        // The proposed folder is made for the seller (an installed program's
        // documents/caixing); the path stays as proposed when that fails. The
        // box shows it as it is: a name the package's code page cannot hold is
        // refused when a run starts, like a typed one.
        platform::ensureFolder(setup_.folders.packageFolder);
        const QString shown = fromNativePath(path);
        window_->collectionPage()->savePathBox()->setText(shown);
        settings_.setSavePathAndDerive(toGbk(shown));
    };
    s.loadSettings = [this] {
        window_->settingsPage()->load();
        window_->settingsPage()->keys()->refresh();
    };
    s.trimMemory = [] { platform::trimMemory(); };
    s.pinToFirstCpu = [] { platform::pinToFirstCpu(); };
    return s;
}

StartupOutcome Program::start(const StartupServices& services) {
    StartupOutcome outcome = runStartup(*window_, services);
    // The list as it was when the program last ran (or crashed).
    if (outcome.ready) {
        if (setup_.trySandbox) showTryAddresses();
        autosave_->restore();
        // A run that did not end (killed, a crash, a power cut): go on with it?
        offerResume();
    }
    return outcome;
}

int runProgram(QApplication& application, ProgramSetup setup, std::function<void()> atExit,
               SingleInstance* instance) {
    web::initialize();
    initResources();
    installQtTranslations(application);
    QFile style(QStringLiteral(":/style.qss"));
    if (style.open(QIODevice::ReadOnly)) application.setStyleSheet(QString::fromUtf8(style.readAll()));
    application.setQuitOnLastWindowClosed(false);

    // The program ends at once, even during a copy run: its workers are not
    // waited for and nothing is saved.
    auto endNow = [atExit](int exitCode) {
        if (atExit) atExit();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    };
    Program program(std::move(setup));
    // The item list is saved before the process ends, and the records the copy
    // history keeps back are written (a run going on journals them too, but a
    // journal not resumed would lose them); nothing else is.
    auto saveBeforeExit = [&program] {
        program.saveList();
        std::string why;
        program.copyHistory().flush(why);
    };
    program.window().setExitHandler([saveBeforeExit, endNow](int exitCode) {
        saveBeforeExit();
        endNow(exitCode);
    });
    StartupOutcome outcome = program.start();
    if (!outcome.ready) endNow(outcome.exitCode);
    // Until here the window is not shown yet; start-up shows it at its end.
    if (instance) instance->setRaiseHandler([&program] { restoreWindow(&program.window()); });
    armScreenshotHook(program, endNow);
    const int exitCode = application.exec();
    saveBeforeExit();
    endNow(exitCode);
    return 0;
}

}  // namespace caixing::app
