// The item worker against an in-process gateway on loopback: credential rotation
// and the retry rule, the log lines in their order, the success test, the stop.
#include "copyrun/copy_worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "copyrun/copy_run.h"
#include "run_fixture.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

using testing::RunHarness;
using caixing::testing::TempFolder;

// offer.get on loopback. Keys in errorKeys get an error reply; offer "0" has no
// subject; every other offer has one main picture and one description picture.
class Gateway {
public:
    Gateway() {
        auto& server = loopback_.server;
        server.Get(R"(/openapi/param2/1/cn\.alibaba\.open/offer\.get/(\w+))",
                   [this](const httplib::Request& req, httplib::Response& res) {
                       const std::string key = req.matches[1];
                       const std::string id = req.get_param_value("offerId");
                       {
                           std::lock_guard<std::mutex> lock(mutex_);
                           requests_.push_back({id, key});
                       }
                       if (delayMs > 0) {
                           std::this_thread::sleep_for(std::chrono::milliseconds(delayMs.load()));
                           ++delayedReplies;
                       }
                       if (errorKeys.count(key)) {
                           res.set_content("<?xml version=\"1.0\"?><error><msg>App limit</msg></error>", "text/xml");
                           return;
                       }
                       std::string body = "<rsp><Responses><Response><Result><result><toReturn>";
                       if (id != "0") body += "<subject>T" + id + "</subject>";
                       body += "<details>&lt;IMG src=&quot;http://" + host() + "/d.jpg&quot;&gt;</details>"
                               "<imageList><originalImageURI>http://" + host() + "/m.jpg</originalImageURI></imageList>"
                               "<amount>5</amount></toReturn></result></Result></Response></Responses></rsp>";
                       res.set_content(body, "text/xml");
                   });
        server.Get("/m.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\xFF\xD8main", 6), "image/jpeg");
        });
        server.Get("/d.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\xFF\xD8" "desc", 6), "image/jpeg");
        });
        loopback_.start();
    }
    std::string host() const { return loopback_.host(); }
    std::vector<std::pair<std::string, std::string>> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    std::vector<std::string> keysFor(const std::string& id) {
        std::vector<std::string> keys;
        for (const auto& [i, k] : requests())
            if (i == id) keys.push_back(k);
        return keys;
    }

    std::set<std::string> errorKeys;
    std::atomic<int> delayMs{0};
    std::atomic<int> delayedReplies{0};

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
    caixing::testing::LoopbackServer loopback_;  // last: stops before the members its handlers use go
};

// The log as lines (time stamps left on).
std::vector<std::string> lines(const std::string& log) {
    std::vector<std::string> out;
    std::size_t from = 0;
    for (std::size_t at; (at = log.find("\r\n", from)) != std::string::npos; from = at + 2)
        out.push_back(log.substr(from, at - from));
    return out;
}
bool endsWith(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
int countLinesEndingWith(const std::vector<std::string>& ls, const std::string& tail) {
    int n = 0;
    for (const auto& l : ls) n += endsWith(l, tail);
    return n;
}

class CopyWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.settings.setOutputKind(OutputKind::TaobaoAssistant);
        h.settings.setHyperlinkPolicy(HyperlinkPolicy::Keep);
        h.settings.setPictureFailurePolicy(PictureFailurePolicy::RetryThenDelete);
        h.settings.setDownloadDescriptionPictures(true);
        h.settings.setSavePathAndDerive(folder.str() + "/items.csv");
        h.credentials = {{"key1", "s1"}, {"key2", "s2"}, {"key3", "s3"}};
    }
    void runToEnd(const std::vector<std::string>& ids) {
        for (const auto& id : ids) h.items.append({"name" + id, "", "", id});
        CopyRun run(h.environment(gateway.host()));
        ASSERT_TRUE(run.start());
        h.waitForIdle(run);
        succeeded = run.succeeded();
    }

    TempFolder folder;
    RunHarness h;
    Gateway gateway;
    int succeeded = -1;
};

TEST_F(CopyWorkerTest, OneItemLogsEveryStepInOrder) {
    gateway.errorKeys = {"key1"};
    runToEnd({"7"});
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(gateway.keysFor("7"), (std::vector<std::string>{"key1", "key2"}));
    const auto ls = lines(h.logUtf8());
    ASSERT_GE(ls.size(), 14u);
    // Which worker took the row shows in its first line.
    const std::string& first = ls[1];
    const auto at = first.find("线程：");
    ASSERT_NE(at, std::string::npos);
    const std::string n = first.substr(at + std::string("线程：").size(), 1);
    // The last worker to end names itself and its last row: on a busy machine that
    // may be one that found no row at all ("第：0/1").
    const std::string& end = ls[12];
    const auto endAt = end.find(" 线程：");
    ASSERT_NE(endAt, std::string::npos) << end;
    const std::string last = end.substr(endAt + std::string(" 线程：").size(), 1);
    const std::vector<std::string> expected = {
        "  去除空ID宝贝【实际宝贝数量为1  个宝贝】",
        "线程：" + n + "  开始下载 第：1/1 个宝贝:name7",
        "线程：" + n + "  第1个宝贝下载失败！正在重试！",
        "线程：" + n + "  开始获取 第：1/1 个宝贝   基本信息！",
        "线程：" + n + "  获取成功 第：1/1 个宝贝   基本信息！",
        "线程：" + n + "  开始获取 第：1/1  个宝贝   描述信息！",
        "线程：" + n + "  成功获取 第：1/1  个宝贝   描述信息！",
        " 线程：" + n + "  正在下载第:1/1 个宝贝 描述图片 1/1",
        "  开始下载 第：1/1  个宝贝   宝贝主图数据！",
        "  正在下载 第：1  张 宝贝主图数据... ",
        "  下载完毕 第：1/1  个宝贝   宝贝主图数据！",
        " 线程：" + n + " 第：1/1 个宝贝 下载完成！",
        " 线程：" + last + " 第：" + (last == n ? "1" : "0") + "/1 个宝贝 下载完成！成功： 1 失败：0 正在写文件...",
        " 文件写成功！",
    };
    ASSERT_EQ(ls.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_TRUE(endsWith(ls[i], expected[i])) << ls[i] << "\n  wanted: " << expected[i];
        // Nothing but the time stamp stands before the message.
        const std::string stamp = ls[i].substr(0, ls[i].size() - std::min(ls[i].size(), expected[i].size()));
        EXPECT_NE(stamp.find("年"), std::string::npos) << ls[i];
        EXPECT_EQ(stamp.find(' '), std::string::npos) << ls[i];
    }
    // The description picture is stored in the item's folder and linked there.
    EXPECT_TRUE(std::filesystem::exists(folder.str() + "/items/T7"));
    const std::string package = caixing::testing::readFile(folder.str() + "/items.csv");
    EXPECT_NE(package.find("file://" + folder.str() + "/items/T7/"), std::string::npos);
    EXPECT_NE(package.find(",7,0,2,"), std::string::npos);
}

TEST_F(CopyWorkerTest, RepliesThatStayErrorsRotateThroughThePoolOnceAndFail) {
    struct Case {
        CredentialPool pool;
        std::vector<std::string> keys;  // of the requests made
        int retryLines;
    };
    const Case cases[] = {
        {{{"key1", "s1"}, {"key2", "s2"}, {"key3", "s3"}}, {"key1", "key2", "key3", "key1"}, 3},
        {{{"key1", "s1"}}, {"key1", "key1"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pool.size());
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(folder.str() + "/p" + std::to_string(c.pool.size()) + ".csv");
        local.credentials = c.pool;
        local.items.append({"same", "", "", "8"});
        Gateway g;
        g.errorKeys = {"key1", "key2", "key3"};
        CopyRun run(local.environment(g.host()));
        ASSERT_TRUE(run.start());
        local.waitForIdle(run);
        EXPECT_EQ(g.keysFor("8"), c.keys);
        const auto ls = lines(local.logUtf8());
        EXPECT_EQ(countLinesEndingWith(ls, "  第1个宝贝下载失败！正在重试！"), c.retryLines);
        EXPECT_EQ(countLinesEndingWith(ls, "  第1个宝贝下载失败！####################请联系工具开始页下方的在线客服！"), 1);
        EXPECT_EQ(run.succeeded(), 0);
        EXPECT_EQ(local.items.rowCount(), 1);  // the failed row stays
    }
}

TEST_F(CopyWorkerTest, AReplyWithoutTitleFailsWithoutRetry) {
    runToEnd({"0", "9"});
    EXPECT_EQ(succeeded, 1);
    EXPECT_EQ(gateway.keysFor("0").size(), 1u);
    ASSERT_EQ(h.items.rowCount(), 1);
    EXPECT_EQ(h.items.row(0).itemId, "0");
    EXPECT_EQ(countLinesEndingWith(lines(h.logUtf8()), "个宝贝下载失败！正在重试！"), 0);
}

TEST_F(CopyWorkerTest, StopReleasesWorkersWaitingOnTheGateway) {
    gateway.delayMs = 2000;
    for (int i = 1; i <= 10; ++i) h.items.append({"n", "", "", std::to_string(i)});
    CopyRun run(h.environment(gateway.host()));
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return gateway.requests().size() == 5; });
    const std::string before = h.log.text();
    run.stop();
    h.waitForIdle(run);
    EXPECT_EQ(gateway.delayedReplies.load(), 0);  // released before any reply: abandoned
    EXPECT_LT(gateway.requests().size(), 6u);
    EXPECT_EQ(h.log.text(), before);
    EXPECT_EQ(h.items.rowCount(), 10);
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    EXPECT_TRUE(h.view.completions.empty());
}

}  // namespace
}  // namespace caixing::copyrun
