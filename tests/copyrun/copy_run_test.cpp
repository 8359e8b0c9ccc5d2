// Run control with stand-in workers: checks before the start, the list
// preparation, the row claim, pause, stop and the end of the run.
#include "copyrun/copy_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <new>
#include <stdexcept>
#include <thread>

#include "copyrun/package.h"
#include "copyrun/run_journal.h"
#include "platform/paths.h"
#include "run_fixture.h"
#include "support/files.h"
#include "support/held_write_lock.h"
#include "support/temp_folder.h"
#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

using testing::RunHarness;
using caixing::testing::TempFolder;
using text::gbk;

// A row body for the run's own worker loop: rows whose ID starts with "f" fail;
// the others append a record made of their ID. Every row handed to a body is
// kept so tests can check the claim.
struct StandInWorkers {
    std::mutex mutex;
    std::vector<int> claimedRows;
    std::atomic<bool> hold{false};       // items wait here (like a slow request)
    std::atomic<int> itemsStarted{0};

    RowBodyFactory body() {
        return [this](CopyRun& run, int) -> RowBody {
            return [this, &run](int row, const itemlist::ItemRow& item) {
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    claimedRows.push_back(row);
                }
                ++itemsStarted;
                // A request that honours the abandon flag.
                const auto abandon = run.abandonFlag();
                while (hold.load() && !abandon->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!run.checkPoint()) return RowResult::Stopped;
                const std::string& id = item.itemId;
                if (id.rfind("f", 0) == 0) return RowResult::Failed;
                if (id == "x-range") throw std::out_of_range("row index");
                if (id == "x-memory") throw std::bad_alloc();
                if (id == "x-other") throw 42;
                // An ID starting with "href": a whole record whose description holds a link.
                OfferFields f;
                f.title = id;
                const std::string record = id.rfind("href", 0) == 0
                                               ? buildRecord(f, id, "<a href=\"\"http://x\"\">", "", OutputKind::TaobaoAssistant)
                                           : id == "two-lines" ? "|*|a|*|\r\n|*|b|*|\r\n"
                                                               : "|*|" + id + "|*|\r\n";
                history::OfferSnapshot offer;
                offer.offerId = id;
                offer.title = "t" + id;
                if (!run.appendRecord(row, record, &offer)) return RowResult::Stopped;
                return RowResult::Copied;
            };
        };
    }
    std::vector<int> sortedClaims() {
        std::lock_guard<std::mutex> lock(mutex);
        auto rows = claimedRows;
        std::sort(rows.begin(), rows.end());
        return rows;
    }
};

class CopyRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.settings.setOutputKind(OutputKind::TaobaoAssistant);
        h.settings.setHyperlinkPolicy(HyperlinkPolicy::Keep);
        h.settings.setSavePathAndDerive(folder.str() + "/items.csv");
    }
    void addRows(const std::vector<std::pair<std::string, std::string>>& nameAndId) {
        for (const auto& [name, id] : nameAndId) h.items.append({name, "", "", id});
    }
    std::vector<std::string> ids() const {
        std::vector<std::string> out;
        for (const auto& r : h.items.rows()) out.push_back(r.itemId);
        return out;
    }
    std::string packageFile() const { return caixing::testing::readFile(folder.str() + "/items.csv"); }

    TempFolder folder;
    RunHarness h;
    StandInWorkers workers;
};

TEST_F(CopyRunTest, StartChecksRefuseWithTheirMessages) {
    struct Case {
        const char* what;
        int rows;
        bool emptyPath;
        const char* message;  // empty: no message
        bool starts;
    };
    const Case cases[] = {
        {"empty list", 0, false, "", false},
        {"empty save path", 3, true, "提示|请检查保存的文件名是否正确！", false},
        {"1001 rows, even with empty IDs", 1001, false,
         "提示|每次采集数量不超过1000个，如超过，请按帮助拆分为几次分别采集！", false},
        {"exactly 1000 rows", 1000, false, "", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(c.emptyPath ? "" : folder.str() + "/items.csv");
        for (int i = 0; i < c.rows; ++i)
            local.items.append({"n", "", "", i % 2 && c.rows == 1001 ? "" : std::to_string(i + 1)});
        StandInWorkers w;
        CopyRun run(local.environment(), w.body());
        EXPECT_EQ(run.start(), c.starts);
        if (c.starts) local.waitForIdle(run);
        if (*c.message) {
            ASSERT_EQ(local.view.messages.size(), 1u);
            EXPECT_EQ(local.view.messages[0], c.message);
        } else {
            EXPECT_TRUE(local.view.messages.empty());
        }
        if (!c.starts) {
            EXPECT_EQ(local.items.rowCount(), c.rows);  // the list is unchanged
            EXPECT_TRUE(local.log.text().empty());
        } else {
            EXPECT_EQ(run.succeeded(), 1000);
            EXPECT_EQ(local.items.rowCount(), 0);
        }
    }
}

TEST_F(CopyRunTest, RowsWithoutIdGoAndTheLogReportsTheRest) {
    addRows({{"a", "1"}, {"b", ""}, {"c", ""}, {"d", ""}, {"e", "5"}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    EXPECT_EQ(ids(), (std::vector<std::string>{"1", "5"}));
    EXPECT_EQ(h.items.shownCount(), 2);
    EXPECT_EQ(run.total(), 2);
    h.waitForIdle(run);
    EXPECT_EQ(h.logLines().front(), caixing::testing::stamped("  去除空ID宝贝【实际宝贝数量为2  个宝贝】"));
}

TEST_F(CopyRunTest, EveryRowWithoutIdWritesTheHeaderAlone) {
    addRows({{"a", ""}, {"b", ""}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_NE(h.logUtf8().find("实际宝贝数量为0  个宝贝】"), std::string::npos);
    EXPECT_EQ(packageFile(), taobaoHeader());
    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].total, 0);
    EXPECT_EQ(h.view.completions[0].succeeded, 0);
    EXPECT_EQ(h.view.completions[0].failed, 0);
    EXPECT_EQ(h.view.runningStates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(run.packageWritten());
}

// A run in which every item fails leaves a package already there as it was.
TEST_F(CopyRunTest, NothingCopiedLeavesAnExistingPackage) {
    caixing::testing::writeFile(folder.str() + "/items.csv", "earlier package");
    addRows({{"a", "f1"}, {"b", "f2"}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(packageFile(), "earlier package");
    EXPECT_FALSE(run.packageWritten());
    const std::string log = h.logUtf8();
    EXPECT_NE(log.find("没有复制到宝贝，数据包保持原样：" + folder.str() + "/items.csv"), std::string::npos) << log;
    EXPECT_EQ(log.find("文件写"), std::string::npos);
    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].failed, 2);
}

// One failed item among three; the failed row shares its name with a copied one
// and was selected before the start: it stays, and only it.
TEST_F(CopyRunTest, FailedRowsStayAndTheEndReportsTheFigures) {
    addRows({{"same", "11"}, {"same", "f12"}, {"other", "13"}});
    h.items.selectRow(1);
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);

    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].total, 3);
    EXPECT_EQ(h.view.completions[0].succeeded, 2);
    EXPECT_EQ(h.view.completions[0].failed, 1);
    // The loop counts what each row body reported: the last figures say all three
    // rows are done and one of them failed.
    ASSERT_FALSE(h.view.progress.empty());
    EXPECT_EQ(h.view.progress.back().done, 3);
    EXPECT_EQ(h.view.progress.back().failed, 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"f12"}));
    EXPECT_EQ(h.items.shownCount(), 1);

    const std::string log = h.logUtf8();
    const auto end = log.find(" 个宝贝 下载完成！成功： 2 失败：1 正在写文件...\r\n");
    ASSERT_NE(end, std::string::npos);
    EXPECT_NE(log.find("/3", log.rfind(" 第：", end)), std::string::npos);
    EXPECT_NE(log.find(" 文件写成功！\r\n", end), std::string::npos);

    const std::string file = packageFile();
    ASSERT_EQ(file.substr(0, taobaoHeader().size()), taobaoHeader());
    const std::string records = file.substr(taobaoHeader().size());
    EXPECT_EQ(records.size(), std::string("\"11\"\r\n\"13\"\r\n").size());
    EXPECT_NE(records.find("\"11\"\r\n"), std::string::npos);
    EXPECT_NE(records.find("\"13\"\r\n"), std::string::npos);
}

TEST_F(CopyRunTest, EveryRowIsClaimedOnceAcrossFiveWorkers) {
    for (int i = 1; i <= 300; ++i) addRows({{"n" + std::to_string(i), std::to_string(i)}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    std::vector<int> expected(300);
    for (int i = 0; i < 300; ++i) expected[i] = i + 1;
    EXPECT_EQ(workers.sortedClaims(), expected);
    EXPECT_EQ(run.succeeded(), 300);
    EXPECT_EQ(h.items.rowCount(), 0);
}

TEST_F(CopyRunTest, StopAbandonsWaitingWorkersAndLeavesNoTrace) {
    for (int i = 1; i <= 20; ++i) addRows({{"n", std::to_string(i)}});
    workers.hold = true;
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return workers.itemsStarted.load() == 5; });
    const std::string logBeforeStop = h.log.text();
    run.stop();  // returns at once; the workers are released through the abandon flag
    EXPECT_TRUE(run.running());
    h.waitForIdle(run);

    EXPECT_EQ(h.view.runningStates, (std::vector<bool>{true, false}));
    EXPECT_TRUE(h.view.completions.empty());
    EXPECT_EQ(h.items.rowCount(), 20);
    EXPECT_EQ(run.succeeded(), 0);
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    EXPECT_EQ(h.log.text(), logBeforeStop);

    // A new start begins again at row 1 with every counter at 0.
    workers.hold = false;
    {
        std::lock_guard<std::mutex> lock(workers.mutex);
        workers.claimedRows.clear();
    }
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(workers.sortedClaims().front(), 1);
    EXPECT_EQ(workers.sortedClaims().size(), 20u);
    EXPECT_EQ(run.succeeded(), 20);
    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].total, 20);
}

TEST_F(CopyRunTest, PauseHoldsWorkersAtTheirCheckPoint) {
    for (int i = 1; i <= 10; ++i) addRows({{"n", std::to_string(i)}});
    std::atomic<bool> go{false};
    RowBodyFactory inner = workers.body();
    // The workers start only after the pause was pressed.
    CopyRun run(h.environment(), [&](CopyRun& r, int n) {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return inner(r, n);
    });
    ASSERT_TRUE(run.start());
    run.togglePause();
    EXPECT_EQ(h.view.captions, (std::vector<bool>{true}));
    go = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(workers.itemsStarted.load(), 0);  // all five wait before their first claim
    run.togglePause();
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 10);
    EXPECT_EQ(h.view.captions, (std::vector<bool>{true, false}));
}

TEST_F(CopyRunTest, StopWhilePausedKeepsTheCaptionForTheNextRun) {
    for (int i = 1; i <= 10; ++i) addRows({{"n", std::to_string(i)}});
    workers.hold = true;
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    run.togglePause();
    run.stop();
    h.waitForIdle(run);
    EXPECT_TRUE(run.pauseCaptionIsContinue());
    EXPECT_EQ(h.items.rowCount(), 10);

    // The next run is not paused; the first click only turns the caption back.
    workers.hold = false;
    ASSERT_TRUE(run.start());
    run.togglePause();
    EXPECT_FALSE(run.pauseCaptionIsContinue());
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 10);
}

TEST_F(CopyRunTest, APackageThatCannotBeWrittenIsLoggedWithItsReason) {
    h.settings.setSavePath(folder.str() + "/missing/items.csv");
    addRows({{"a", "1"}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    const std::string log = h.logUtf8();
    EXPECT_EQ(log.find("文件写成功"), std::string::npos);
    const auto failed = log.find(" 文件写失败！");
    ASSERT_NE(failed, std::string::npos);
    EXPECT_GT(log.find("\r\n", failed), failed + std::string(" 文件写失败！").size());  // a reason follows
    EXPECT_FALSE(run.packageWritten());
    // The rest of the end takes place as usual.
    EXPECT_EQ(h.items.rowCount(), 0);
    EXPECT_EQ(h.view.completions.size(), 1u);
}

// The figures the summary button ("pms") reads on the window thread while the
// end of the run logs through it: nothing holds them locked across that wait.
TEST_F(CopyRunTest, TheFiguresCanBeReadWhileTheEndOfTheRunLogs) {
    addRows({{"a", "1"}, {"b", "f2"}});
    CopyRun run(h.environment(), workers.body());
    std::vector<int> seen;
    bool timedOut = false;
    h.log.addObserver([&](std::string_view appended) {
        if (appended.find(gbk("正在写文件...")) == std::string_view::npos) return;
        // On another thread, so a lock held by the worker shows as a time-out
        // here instead of a test that never ends.
        auto figures = std::async(std::launch::async, [&] {
            return std::vector<int>{run.total(), run.succeeded(), run.failed()};
        });
        if (figures.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            timedOut = true;
            return;
        }
        seen = figures.get();
    });
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_FALSE(timedOut);
    EXPECT_EQ(seen, (std::vector<int>{2, 1, 1}));
    EXPECT_TRUE(run.packageWritten());
    EXPECT_EQ(h.view.completions.size(), 1u);
}

// 停止 during the end of the run: honoured until the package write begins (then
// the run ends as any stopped run does), ignored from then on.
TEST_F(CopyRunTest, StopDuringTheEndOfTheRunCountsUntilThePackageWriteBegins) {
    {
        SCOPED_TRACE("before the write");
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(folder.str() + "/before.csv");
        local.items.append({"a", "", "", "1"});
        StandInWorkers w;
        CopyRun run(local.environment(), w.body());
        local.log.addObserver([&](std::string_view appended) {
            if (appended.find(gbk("正在写文件...")) != std::string_view::npos) run.stop();
        });
        ASSERT_TRUE(run.start());
        local.waitForIdle(run);
        EXPECT_FALSE(std::filesystem::exists(folder.str() + "/before.csv"));
        EXPECT_FALSE(run.packageWritten());
        EXPECT_EQ(local.view.packageWrites, 0);
        EXPECT_TRUE(local.view.completions.empty());
        EXPECT_EQ(local.items.rowCount(), 1);  // the list keeps its rows
        EXPECT_EQ(local.view.runningStates, (std::vector<bool>{true, false}));
        EXPECT_EQ(local.log.text().find(gbk("文件写成功")), std::string::npos);
    }
    {
        SCOPED_TRACE("once the write began");
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(folder.str() + "/after.csv");
        local.items.append({"a", "", "", "1"});
        StandInWorkers w;
        CopyRun run(local.environment(), w.body());
        local.view.onPackageWrite = [&] { run.stop(); };
        ASSERT_TRUE(run.start());
        local.waitForIdle(run);
        EXPECT_EQ(local.view.packageWrites, 1);
        EXPECT_TRUE(run.packageWritten());
        EXPECT_TRUE(std::filesystem::exists(folder.str() + "/after.csv"));
        EXPECT_EQ(local.items.rowCount(), 0);
        EXPECT_EQ(local.view.completions.size(), 1u);
        EXPECT_EQ(local.view.runningStates, (std::vector<bool>{true, false}));
    }
}

// Whatever an item throws fails that item alone, with one log line; the worker
// goes on with the next row and the run ends as usual.
TEST_F(CopyRunTest, AnItemThatThrowsFailsAndTheRunGoesOn) {
    addRows({{"a", "1"}, {"b", "x-range"}, {"c", "x-memory"}, {"d", "x-other"}, {"e", "5"}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].succeeded, 2);
    EXPECT_EQ(h.view.completions[0].failed, 3);
    EXPECT_EQ(ids(), (std::vector<std::string>{"x-range", "x-memory", "x-other"}));
    const std::string log = h.logUtf8();
    for (const char* what : {"第2个宝贝出错：row index\r\n", "第3个宝贝出错：std::bad_alloc\r\n",
                             "第4个宝贝出错：unknown exception\r\n"})
        EXPECT_NE(log.find(what), std::string::npos) << what;
    EXPECT_TRUE(run.packageWritten());
}

// A worker whose row body cannot be made claims no row; the others copy them all.
TEST_F(CopyRunTest, AWorkerWithoutABodyLeavesItsRowsToTheOthers) {
    for (int i = 1; i <= 12; ++i) addRows({{"n", std::to_string(i)}});
    RowBodyFactory inner = workers.body();
    CopyRun run(h.environment(), [&](CopyRun& r, int n) -> RowBody {
        if (n == 2) throw std::bad_alloc();
        if (n == 3) return {};
        return inner(r, n);
    });
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 12);
    EXPECT_EQ(workers.sortedClaims().size(), 12u);
    EXPECT_TRUE(run.packageWritten());
}

// The journal: made at the first finished item, gone when the package is
// written or the run was stopped, kept when the package could not be written.
TEST_F(CopyRunTest, TheJournalLastsFromTheFirstFinishedItemUntilThePackageIsWritten) {
    const std::string journals = folder.str() + "/journal";
    const std::string journal = journalPath(journals, h.settings.savePath());
    addRows({{"a", "1"}, {"b", "f2"}, {"c", "3"}});
    workers.hold = true;
    CopyRun run(h.environment({}, journals), workers.body());
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return workers.itemsStarted.load() == 3; });
    EXPECT_FALSE(std::filesystem::exists(journal));  // nothing finished yet
    workers.hold = false;
    std::optional<JournalContents> midway;
    h.log.addObserver([&](std::string_view appended) {
        if (appended.find(gbk("正在写文件...")) == std::string_view::npos) return;
        std::string bytes;
        if (platform::readFile(journal, bytes)) midway = readJournal(bytes);
    });
    h.waitForIdle(run);
    ASSERT_TRUE(midway.has_value());
    EXPECT_EQ(midway->run.rows.size(), 3u);
    EXPECT_EQ(midway->run.config.savePath, h.settings.savePath());
    EXPECT_EQ(midway->run.config.kind, OutputKind::TaobaoAssistant);
    EXPECT_EQ(midway->finishedRows(), 3);
    EXPECT_FALSE(midway->damagedTail);
    EXPECT_TRUE(run.packageWritten());
    EXPECT_FALSE(std::filesystem::exists(journal));

    // Stopped: gone too.
    addRows({{"d", "4"}, {"e", "5"}});
    workers.itemsStarted = 0;
    workers.hold = true;
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return workers.itemsStarted.load() == 3; });
    run.stop();
    h.waitForIdle(run);
    EXPECT_FALSE(std::filesystem::exists(journal));

    // The package cannot be written: the journal stays for the next try.
    workers.hold = false;
    h.settings.setSavePathAndDerive(folder.str() + "/missing/items.csv");
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_FALSE(run.packageWritten());
    RunJournal::Opened left = RunJournal::open(journalPath(journals, h.settings.savePath()));
    ASSERT_EQ(left.found, RunJournal::Found::Ready);
    EXPECT_EQ(left.contents.finishedRows(), 3);  // f2, 4 and 5
}

// A resumed run takes the journal's list, path and kind, copies the rows without
// an entry and tries the failed ones again, and writes every record once: the
// journal's first.
TEST_F(CopyRunTest, AResumedRunCopiesTheRowsNotCopiedYet) {
    const std::string journals = folder.str() + "/journal";
    JournalRun old;
    old.config.kind = OutputKind::TaobaoAssistant;
    old.config.savePath = folder.str() + "/resumed.csv";
    old.rows = {{"a", "", "", "1"}, {"b", "", "", "2"}, {"c", "", "", "3"}, {"d", "", "", "4"}, {"e", "", "", "f5"}};
    // Begun under x 1.3; the settings say x 2 now: the run keeps its own rule.
    old.config.priceRule = PriceRule{true, *parseDecimal("1.3"), Decimal{0}, PriceRounding::Cent, Decimal{0}};
    h.settings.setPriceRule(PriceRule{true, *parseDecimal("2"), Decimal{0}, PriceRounding::Cent, Decimal{0}});
    std::string why;
    {
        auto journal = RunJournal::create(journalPath(journals, old.config.savePath), old, why);
        ASSERT_TRUE(journal) << why;
        ASSERT_TRUE(journal->append({2, std::string("|*|2|*|\r\n")}, why));
        ASSERT_TRUE(journal->append({3, std::nullopt}, why));  // failed then; goes now
        ASSERT_TRUE(journal->append({5, std::nullopt}, why));  // fails again
    }
    h.settings.setOutputKind(OutputKind::BusinessAssistant);
    addRows({{"other", "99"}});
    CopyRun run(h.environment({}, journals), workers.body());
    ASSERT_TRUE(run.resume(RunJournal::open(journalPath(journals, old.config.savePath))));
    h.waitForIdle(run);

    EXPECT_EQ(workers.sortedClaims(), (std::vector<int>{1, 3, 4, 5}));
    EXPECT_NE(h.logUtf8().find("继续上次没有完成的复制：已完成 1/5 个宝贝"), std::string::npos) << h.logUtf8();
    EXPECT_EQ(run.priceRule(), old.config.priceRule);
    EXPECT_NE(h.logUtf8().find("  价格规则：价格 × 1.3，四舍五入到分\r\n"), std::string::npos);
    EXPECT_NE(h.logUtf8().find("继续的复制沿用上次开始时的设置，与现在的设置不同：价格规则：价格 × 1.3，四舍五入到分"),
              std::string::npos);
    EXPECT_EQ(h.logUtf8().find("× 2"), std::string::npos);
    EXPECT_EQ(h.settings.savePath(), old.config.savePath);
    EXPECT_EQ(h.settings.outputKind(), OutputKind::TaobaoAssistant);
    const std::string package = caixing::testing::readFile(old.config.savePath);
    ASSERT_EQ(package.substr(0, taobaoHeader().size()), taobaoHeader());
    const std::string records = package.substr(taobaoHeader().size());
    EXPECT_EQ(records.substr(0, 5), "\"2\"\r\n");
    EXPECT_EQ(records.size(), 20u);
    for (const char* id : {"\"1\"\r\n", "\"3\"\r\n", "\"4\"\r\n"}) EXPECT_NE(records.find(id), std::string::npos) << id;
    ASSERT_EQ(h.view.completions.size(), 1u);
    EXPECT_EQ(h.view.completions[0].total, 5);
    EXPECT_EQ(h.view.completions[0].succeeded, 4);
    EXPECT_EQ(h.view.completions[0].failed, 1);
    // The last figures agree with the completion window.
    ASSERT_FALSE(h.view.progress.empty());
    EXPECT_EQ(h.view.progress.back().done, 5);
    EXPECT_EQ(h.view.progress.back().failed, 1);
    EXPECT_EQ(ids(), (std::vector<std::string>{"f5"}));
    EXPECT_FALSE(std::filesystem::exists(journalPath(journals, old.config.savePath)));
}

// A run killed after two items had been journaled and recorded: the resumed run
// records only the items it copies itself, so every offer is recorded once.
TEST_F(CopyRunTest, AResumedRunRecordsEachItemInTheHistoryOnce) {
    const std::string journals = folder.str() + "/journal";
    JournalRun old;
    old.config.kind = OutputKind::TaobaoAssistant;
    old.config.savePath = folder.str() + "/resumed.csv";
    old.rows = {{"a", "", "", "1"}, {"b", "", "", "2"}, {"c", "", "", "3"}, {"d", "", "", "4"}};
    history::CopyHistory history(folder.str() + "/history.sqlite");
    std::string why;
    {
        auto journal = RunJournal::create(journalPath(journals, old.config.savePath), old, why);
        ASSERT_TRUE(journal) << why;
        for (const char* id : {"1", "3"}) {
            const int row = id[0] - '0';
            ASSERT_TRUE(journal->append({row, "|*|" + std::string(id) + "|*|\r\n"}, why));
            history::OfferSnapshot offer;
            offer.offerId = id;
            ASSERT_TRUE(history.recordCopied(offer, why)) << why;
        }
    }
    RunEnvironment env = h.environment({}, journals);
    env.history = &history;
    CopyRun run(env, workers.body());
    ASSERT_TRUE(run.resume(RunJournal::open(journalPath(journals, old.config.savePath))));
    h.waitForIdle(run);
    ASSERT_TRUE(run.packageWritten());

    const auto rows = history.all();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 4u);
    for (const history::OfferSnapshot& r : *rows) EXPECT_EQ(r.copyCount, 1) << r.offerId;
    const auto copied = history.find("2");
    ASSERT_TRUE(copied);
    EXPECT_EQ(copied->title, "t2");
    EXPECT_EQ(copied->packagePath, old.config.savePath);
    EXPECT_EQ(copied->packageKind, "taobao");
    EXPECT_EQ(copied->copiedAt, "2013-12-14 09:05:07");  // the fake clock
}

// The history writes records in batches; a run killed before its last batch
// was written loses none: the journal holds each record's snapshot, and the
// resumed run records those the history does not hold, each once, and writes
// them before it ends.
TEST_F(CopyRunTest, ARunKilledBeforeItsLastHistoryBatchLosesNoRecord) {
    const std::string journals = folder.str() + "/journal";
    const std::string savePath = folder.str() + "/later/items.csv";
    h.settings.setSavePathAndDerive(savePath);  // no such folder yet: the journal stays
    addRows({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    {
        history::CopyHistory first(folder.str() + "/first.sqlite");
        RunEnvironment env = h.environment({}, journals);
        env.history = &first;
        CopyRun run(env, workers.body());
        ASSERT_TRUE(run.start());
        h.waitForIdle(run);
        ASSERT_FALSE(run.packageWritten());
    }
    RunJournal::Opened left = RunJournal::open(journalPath(journals, savePath));
    ASSERT_EQ(left.found, RunJournal::Found::Ready);
    ASSERT_EQ(left.contents.copiedRows(), 3);
    std::map<std::string, history::OfferSnapshot> journaled;
    for (const JournalEntry& e : left.contents.entries) {
        ASSERT_TRUE(e.offer) << e.row;
        EXPECT_EQ(e.offer->title, "t" + e.offer->offerId);
        EXPECT_EQ(e.offer->copiedAt, "2013-12-14 09:05:07");
        journaled[e.offer->offerId] = *e.offer;
    }
    ASSERT_EQ(journaled.size(), 3u);

    // The history of the next start: offer 1's record was written, offer 2 is
    // held only from an earlier copy into another package, offer 3 is missing.
    const std::string path = folder.str() + "/history.sqlite";
    history::CopyHistory history(path);
    std::string why;
    history::OfferSnapshot one = journaled["1"];
    one.packagePath = savePath;
    one.packageKind = "taobao";
    history::OfferSnapshot elsewhere = journaled["2"];
    elsewhere.packagePath = folder.str() + "/other.csv";
    elsewhere.copiedAt = "2013-12-01 00:00:00";
    ASSERT_TRUE(history.recordCopied(one, why) && history.recordCopied(elsewhere, why) && history.flush(why)) << why;

    std::filesystem::create_directories(folder.path() / "later");
    left.journal.reset();
    RunEnvironment env = h.environment({}, journals);
    env.history = &history;
    CopyRun run(env, workers.body());
    ASSERT_TRUE(run.resume(RunJournal::open(journalPath(journals, savePath))));
    h.waitForIdle(run);
    ASSERT_TRUE(run.packageWritten());

    // Read through a connection of its own: the run wrote its records itself.
    history::CopyHistory reader(path);
    const auto rows = reader.all();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    for (const history::OfferSnapshot& r : *rows) {
        SCOPED_TRACE(r.offerId);
        EXPECT_EQ(r.copyCount, r.offerId == "2" ? 2 : 1);
        EXPECT_EQ(r.title, "t" + r.offerId);
        EXPECT_EQ(r.packagePath, savePath);
        EXPECT_EQ(r.packageKind, "taobao");
        EXPECT_EQ(r.copiedAt, "2013-12-14 09:05:07");
    }
}

// The run's last batch cannot be written when the run ends (another program
// holds the history's write lock): said once in the log, the package is
// written all the same, and the batch is kept for the history's next write.
TEST_F(CopyRunTest, AHistoryLockedAtTheEndOfTheRunIsSaidOnce) {
    const std::string path = folder.str() + "/history.sqlite";
    history::CopyHistory history(path);
    history.setBusyTimeout(std::chrono::milliseconds(20));
    std::string why;
    ASSERT_TRUE(history.open(why)) << why;
    caixing::testing::HeldWriteLock other(path);
    ASSERT_TRUE(other.held());

    addRows({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    RunEnvironment env = h.environment();
    env.history = &history;
    CopyRun run(env, workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_TRUE(run.packageWritten());
    const std::vector<std::string> lines = h.logLines();
    const auto said = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("复制记录无法写入") != std::string::npos;
    });
    ASSERT_NE(said, lines.end());
    EXPECT_NE(said->find("locked"), std::string::npos) << *said;
    EXPECT_EQ(std::find_if(std::next(said), lines.end(),
                           [](const std::string& l) { return l.find("复制记录") != std::string::npos; }),
              lines.end());
    // Said before the end of the run is.
    const auto end = std::find_if(lines.begin(), lines.end(),
                                  [](const std::string& l) { return l.find("正在写文件") != std::string::npos; });
    EXPECT_LT(said, end);

    ASSERT_TRUE(other.release());
    ASSERT_TRUE(history.flush(why)) << why;
    const auto rows = history.all();
    ASSERT_TRUE(rows);
    EXPECT_EQ(rows->size(), 3u);
}

// A history file that is not a database: one log line, and the run, its package
// and its other log lines are as without a history.
TEST_F(CopyRunTest, ADamagedHistoryIsSaidOnceAndTheRunGoesOn) {
    ASSERT_TRUE(caixing::testing::writeFile(folder.path() / "history.sqlite", std::string(8192, 'x')));
    history::CopyHistory damaged(folder.str() + "/history.sqlite");
    addRows({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    {
        CopyRun plain(h.environment(), workers.body());
        ASSERT_TRUE(plain.start());
        h.waitForIdle(plain);
    }
    const std::string plainPackage = packageFile();
    const std::size_t plainLines = h.logLines().size();

    addRows({{"a", "1"}, {"b", "2"}, {"c", "3"}});
    RunEnvironment env = h.environment();
    env.history = &damaged;
    CopyRun run(env, workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 3);
    // The workers finish in any order: the same lines, in the order they came.
    auto sortedLines = [](const std::string& text) {
        std::vector<std::string> out;
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = text.find("\r\n", at);
            out.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
            at = end == std::string::npos ? text.size() : end + 2;
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(sortedLines(packageFile()), sortedLines(plainPackage));
    EXPECT_EQ(packageFile().size(), plainPackage.size());
    std::vector<std::string> lines = h.logLines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(plainLines));
    const auto said = std::find_if(lines.begin(), lines.end(), [](const std::string& l) {
        return l.find("复制记录无法写入") != std::string::npos;
    });
    ASSERT_NE(said, lines.end());
    EXPECT_NE(said->find("history.sqlite"), std::string::npos);
    lines.erase(said);
    EXPECT_EQ(lines.size(), plainLines);  // said once, nothing else added
}

// 停止 pressed while the hyperlink pass runs, before the package is written:
// the pass leaves off and the run ends as any stopped run does.
TEST_F(CopyRunTest, AStopDuringTheHyperlinkPassEndsTheRunWithoutAPackage) {
    h.settings.setHyperlinkPolicy(HyperlinkPolicy::Remove);
    addRows({{"a", "href1"}, {"b", "href2"}});
    CopyRun run(h.environment(), workers.body());
    h.log.addObserver([&](std::string_view appended) {
        if (appended.find(gbk("正在进行描述超链接处理")) != std::string_view::npos) run.stop();
    });
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);

    EXPECT_FALSE(run.packageWritten());
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    EXPECT_EQ(h.items.rowCount(), 2);
    EXPECT_TRUE(h.view.completions.empty());
    EXPECT_EQ(h.view.runningStates, (std::vector<bool>{true, false}));
    const std::string log = h.logUtf8();
    EXPECT_EQ(log.find("描述超链接处理完毕"), std::string::npos);
    EXPECT_EQ(log.find("正在写文件"), std::string::npos);
}

// A record that would stand in the package as two lines: the package is not
// written, the log says which record, and the journal stays for another try.
TEST_F(CopyRunTest, APackageThatWouldNotHoldOneLinePerItemIsNotWritten) {
    addRows({{"a", "1"}, {"b", "two-lines"}, {"c", "3"}});
    CopyRun run(h.environment(), workers.body());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_FALSE(run.packageWritten());
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    const std::string log = h.logUtf8();
    EXPECT_NE(log.find("文件写失败！数据包的记录与成功复制的 3 个宝贝对不上（第 "), std::string::npos) << log;
    EXPECT_EQ(log.find("文件写成功"), std::string::npos);
}

// Two runs on one package: the second is refused at its start, before any row
// is claimed, and may start once the first is over.
TEST_F(CopyRunTest, ASecondRunOnTheSamePackageIsRefused) {
    const std::string journals = folder.str() + "/journal";
    addRows({{"a", "1"}, {"b", "2"}});
    workers.hold = true;
    CopyRun first(h.environment({}, journals), workers.body());
    ASSERT_TRUE(first.start());
    h.port.waitUntil([&] { return workers.itemsStarted.load() > 0; });

    CopyRun second(h.environment({}, journals), workers.body());
    EXPECT_FALSE(second.start());
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0], "提示|另一次复制正在生成这个数据包：" + folder.str() + "/items.csv");
    // Another spelling of the same path is the same package.
    h.settings.setSavePathAndDerive(folder.str() + "/./items.csv");
    EXPECT_FALSE(second.start());
    h.settings.setSavePathAndDerive(folder.str() + "/items.csv");

    workers.hold = false;
    h.waitForIdle(first);
    EXPECT_TRUE(first.packageWritten());
    addRows({{"c", "3"}});
    EXPECT_TRUE(second.start());
    h.waitForIdle(second);
}

// The start checks of the save path come before anything else of a run.
TEST_F(CopyRunTest, ASavePathWithoutExtensionIsRefusedAtTheStart) {
    addRows({{"a", "1"}});
    h.settings.setSavePathAndDerive(folder.str() + "/out5/pkg");
    CopyRun run(h.environment(), workers.body());
    EXPECT_FALSE(run.start());
    ASSERT_EQ(h.view.messages.size(), 1u);
    EXPECT_EQ(h.view.messages[0],
              "提示|保存的文件名要有扩展名（如 .csv），图片放在与它同名的文件夹里：" + folder.str() + "/out5/pkg");
    EXPECT_TRUE(workers.sortedClaims().empty());
    EXPECT_EQ(h.log.text(), "");
}

}  // namespace
}  // namespace caixing::copyrun
