// Run control with stand-in workers: checks before the start, the list
// preparation, the row claim, pause, stop and the end of the run.
#include "copyrun/copy_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "copyrun/package.h"
#include "pattern/text_pattern.h"
#include "run_fixture.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

using testing::RunHarness;
using caixing::testing::TempFolder;
using text::gbk;

// Rows whose ID starts with "f" fail; the others append a record made of their ID.
// Every claimed row number is kept so tests can check the claim.
struct StandInWorkers {
    std::mutex mutex;
    std::vector<int> claimedRows;
    std::atomic<bool> hold{false};       // items wait here (like a slow request)
    std::atomic<int> itemsStarted{0};

    WorkerBody body() {
        return [this](CopyRun& run, int threadNumber) {
            pattern::TextPattern pattern;
            int lastRow = 0;
            for (;;) {
                if (!run.checkPoint()) return;
                const auto row = run.claimRow();
                if (!row) {
                    run.workerEnd(threadNumber, lastRow, pattern);
                    return;
                }
                lastRow = *row;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    claimedRows.push_back(*row);
                }
                ++itemsStarted;
                // A request that honours the abandon flag.
                const auto abandon = run.abandonFlag();
                while (hold.load() && !abandon->load())
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                if (!run.checkPoint()) return;
                std::string id;
                platform::windowPort().run([&] { id = run.environment().items.cellText(*row - 1, 3); });
                if (id.rfind("f", 0) == 0) continue;
                if (run.appendRecord("|*|" + id + "|*|\r\n"))
                    platform::windowPort().run([&] { run.environment().items.selectRow(*row - 1); });
            }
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
    EXPECT_NE(h.logUtf8().find("  去除空ID宝贝【实际宝贝数量为2  个宝贝】\r\n"), std::string::npos);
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
    WorkerBody inner = workers.body();
    CopyRun run(h.environment(), [&](CopyRun& r, int n) {
        while (!go.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        inner(r, n);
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

}  // namespace
}  // namespace caixing::copyrun
