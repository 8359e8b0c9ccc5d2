// The item worker against an in-process gateway on loopback: credential rotation
// and the retry rule, the log lines in their order, the success test, the stop.
#include "copyrun/copy_worker.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <map>
#include <stdexcept>
#include <chrono>
#include <set>
#include <thread>
#include <unordered_map>

#include "copyrun/copy_run.h"
#include "copyrun/gateway_refusal.h"
#include "copyrun/package_check.h"
#include "copyrun/run_journal.h"
#include "platform/file_system.h"
#include "run_fixture.h"
#include "support/full_disk.h"
#include "support/files.h"
#include "support/loopback_server.h"
#include "support/temp_folder.h"
#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

using testing::RunHarness;
using caixing::testing::stamped;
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
                       // Held until the test lets go (capped at 20 s, so a broken
                       // test ends); a reply that was held is counted when it goes.
                       if (holdReplies.load()) {
                           for (int i = 0; holdReplies.load() && i < 20000; ++i)
                               std::this_thread::sleep_for(std::chrono::milliseconds(1));
                           ++heldReplies;
                       }
                       bool error = errorKeys.count(key) > 0 && refusing.load() && goodOffers.count(id) == 0;
                       {
                           std::lock_guard<std::mutex> lock(mutex_);
                           auto left = errorsBefore.find(id);
                           if (left != errorsBefore.end() && left->second > 0) {
                               --left->second;
                               error = true;
                           }
                       }
                       if (error) {
                           res.status = errorStatus;
                           res.set_content(errorBody, "text/xml");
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
            res.set_content(std::string("\xFF\xD8main\xFF\xD9", 8), "image/jpeg");  // a whole JPEG: start and end
        });
        server.Get("/d.jpg", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("\xFF\xD8" "desc\xFF\xD9", 8), "image/jpeg");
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
    // What an error reply says, with its status (set before the run).
    std::string errorBody = "<?xml version=\"1.0\"?><error><msg>App limit</msg></error>";
    int errorStatus = 200;
    std::set<std::string> goodOffers;  // never refused
    std::atomic<bool> refusing{true};  // false: the keys in errorKeys work again
    // Offer ID -> how many error replies it gets before a good one (set before the run).
    std::map<std::string, int> errorsBefore;
    std::atomic<bool> holdReplies{false};
    std::atomic<int> heldReplies{0};

private:
    std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> requests_;
    caixing::testing::LoopbackServer loopback_;  // last: stops before the members its handlers use go
};

// The number of the worker that logged line i (lead + "N" after the stamp).
std::string workerOf(const std::vector<std::string>& lines, std::size_t i, std::string_view lead = "线程：") {
    const std::string stampedLead = stamped(lead);
    if (i >= lines.size() || lines[i].rfind(stampedLead, 0) != 0) return "?";
    return lines[i].substr(stampedLead.size(), 1);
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
    const auto ls = h.logLines();
    const std::string n = workerOf(ls, 1);  // which worker took the row
    // The last worker to end names itself and its last row: on a busy machine that
    // may be one that found no row at all ("第：0/1").
    const std::string last = workerOf(ls, 13, " 线程：");
    EXPECT_EQ(ls, stamped({
                      "  去除空ID宝贝【实际宝贝数量为1  个宝贝】",
                      "线程：" + n + "  开始下载 第：1/1 个宝贝:name7",
                      // What the gateway said, once; the worker's own lines stay.
                      "  开放平台拒绝了请求：App limit",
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
                  }));
    // The description picture is stored in the item's folder and linked there.
    EXPECT_TRUE(std::filesystem::exists(folder.str() + "/items/T7"));
    const std::string package = caixing::testing::readFile(folder.str() + "/items.csv");
    EXPECT_NE(package.find("file://" + folder.str() + "/items/T7/"), std::string::npos);
    EXPECT_NE(package.find(",7,0,2,"), std::string::npos);
}

// Replies read before the run (as a shop sync reads them) stand in for the first
// request of their rows: the package holds what they say, and only the rows
// without one ask the gateway. A kept error reply is no answer: its row asks.
TEST_F(CopyWorkerTest, AReplyReadBeforeTheRunTakesThePlaceOfItsRequest) {
    const std::string kept = "<rsp><Responses><Response><Result><result><toReturn><subject>Kept7</subject>"
                             "<imageList><originalImageURI>http://" + gateway.host() +
                             "/m.jpg</originalImageURI></imageList><amount>5</amount>"
                             "</toReturn></result></Result></Response></Responses></rsp>";
    const std::unordered_map<std::string, std::string> replies = {{"7", kept}, {"9", gateway.errorBody}};
    for (const std::string id : {"7", "8", "9"}) h.items.append({"name" + id, "", "", id});
    RunEnvironment env = h.environment(gateway.host());
    env.readReplies = &replies;
    CopyRun run(env);
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);

    EXPECT_EQ(run.succeeded(), 3);
    EXPECT_TRUE(gateway.keysFor("7").empty());
    EXPECT_EQ(gateway.keysFor("8").size(), 1u);
    EXPECT_EQ(gateway.keysFor("9").size(), 1u);
    const std::string package = caixing::testing::readFile(folder.str() + "/items.csv");
    EXPECT_NE(package.find("Kept7"), std::string::npos);
    EXPECT_EQ(package.find("T7"), std::string::npos);
    EXPECT_EQ(h.logUtf8().find("正在重试"), std::string::npos);
}

// The settings page changes the save path, the package kind and the picture
// option while the items are in flight: the run goes on with the settings it
// began with, so its package and its pictures stay together where it began.
TEST_F(CopyWorkerTest, SettingsChangedDuringARunDoNotReachIt) {
    for (const std::string id : {"7", "8", "9"}) h.items.append({"name" + id, "", "", id});
    gateway.holdReplies = true;
    CopyRun run(h.environment(gateway.host()));
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return !gateway.requests().empty(); });
    h.settings.setSavePathAndDerive(folder.str() + "/elsewhere.csv");
    h.settings.setOutputKind(OutputKind::BusinessAssistant);
    h.settings.setDownloadDescriptionPictures(false);
    gateway.holdReplies = false;
    h.waitForIdle(run);

    EXPECT_EQ(run.succeeded(), 3);
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/elsewhere.csv"));
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/elsewhere"));
    const PackageReport report = checkPackage(folder.str() + "/items.csv");
    EXPECT_TRUE(report.readable);
    EXPECT_EQ(report.kind, OutputKind::TaobaoAssistant);
    EXPECT_EQ(report.records, 3);
    EXPECT_EQ(report.pictures, 6);  // three main pictures, three description pictures
    EXPECT_EQ(report.links, 3);     // every description picture was fetched and linked
    EXPECT_TRUE(report.problems.empty()) << text::gbkToUtf8(report.problems.front().message);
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
        const auto ls = local.logLines();
        const std::string who = "线程：" + workerOf(ls, 1);
        EXPECT_EQ(std::count(ls.begin(), ls.end(), stamped(who + "  第1个宝贝下载失败！正在重试！")), c.retryLines);
        EXPECT_EQ(std::count(ls.begin(), ls.end(),
                             stamped(who + "  第1个宝贝下载失败！####################请联系工具开始页下方的在线客服！")),
                  1);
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
    EXPECT_EQ(h.logUtf8().find("个宝贝下载失败！正在重试！"), std::string::npos);
}

TEST_F(CopyWorkerTest, StopReleasesWorkersWaitingOnTheGateway) {
    gateway.holdReplies = true;
    for (int i = 1; i <= 10; ++i) h.items.append({"n", "", "", std::to_string(i)});
    CopyRun run(h.environment(gateway.host()));
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return gateway.requests().size() == 5; });
    const std::string before = h.log.text();
    run.stop();
    h.waitForIdle(run);
    // Released while every reply was still held: the requests were abandoned.
    EXPECT_EQ(gateway.heldReplies.load(), 0);
    gateway.holdReplies = false;
    EXPECT_LT(gateway.requests().size(), 6u);
    EXPECT_EQ(h.log.text(), before);
    EXPECT_EQ(h.items.rowCount(), 10);
    EXPECT_FALSE(std::filesystem::exists(folder.str() + "/items.csv"));
    EXPECT_TRUE(h.view.completions.empty());
}

// Row bodies for worker 1 alone: the other four claim no row, so one worker
// takes every item in list order.
RowBodyFactory firstWorkerOnly() {
    return [](CopyRun& run, int threadNumber) { return threadNumber == 1 ? makeCopyWorker(run, threadNumber) : RowBody(); };
}

// The credential index carries over from item to item: the next item takes the
// entry after the one that answered, and entry 1 after a run through the whole
// pool (whether its last retry succeeded or not).
TEST_F(CopyWorkerTest, CredentialRotationCarriesOverToTheNextItem) {
    struct Case {
        const char* what;
        int errorsForFirst;
        std::vector<std::string> firstKeys, secondKeys;
    };
    const Case cases[] = {
        {"first request answers", 0, {"key1"}, {"key2"}},
        {"first retry answers", 1, {"key1", "key2"}, {"key3"}},
        {"third retry answers", 3, {"key1", "key2", "key3", "key1"}, {"key1"}},
        {"every retry fails", 9, {"key1", "key2", "key3", "key1"}, {"key1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(folder.str() + "/rotation.csv");
        local.credentials = h.credentials;
        local.items.append({"first", "", "", "7"});
        local.items.append({"second", "", "", "8"});
        Gateway g;
        g.errorsBefore["7"] = c.errorsForFirst;
        CopyRun run(local.environment(g.host()), firstWorkerOnly());
        ASSERT_TRUE(run.start());
        local.waitForIdle(run);
        EXPECT_EQ(g.keysFor("7"), c.firstKeys);
        EXPECT_EQ(g.keysFor("8"), c.secondKeys);
        EXPECT_EQ(run.succeeded(), c.errorsForFirst > 3 ? 1 : 2);
    }
}

// A disk that refuses or throws for chosen paths and passes the rest on.
class FaultyDisk : public platform::FileSystem {
public:
    std::string refuseFilesUnder;  // createFile under this folder fails (permission denied)
    std::string throwForFolder;    // createDirectory of a folder ending so throws

    std::unique_ptr<platform::WritableFile> createFile(const std::filesystem::path& path,
                                                       std::optional<std::filesystem::perms> permissions,
                                                       std::error_code& error) override {
        if (!refuseFilesUnder.empty() && path.string().find(refuseFilesUnder) != std::string::npos) {
            error = std::make_error_code(std::errc::permission_denied);
            return nullptr;
        }
        return disk().createFile(path, permissions, error);
    }
    std::unique_ptr<platform::WritableFile> openForAppend(const std::filesystem::path& path,
                                                          std::optional<std::uintmax_t> keep,
                                                          std::error_code& error) override {
        return disk().openForAppend(path, keep, error);
    }
    std::error_code syncFolder(const std::filesystem::path& folder) override { return disk().syncFolder(folder); }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return disk().rename(from, to);
    }
    std::error_code remove(const std::filesystem::path& path) override { return disk().remove(path); }
    std::error_code createDirectory(const std::filesystem::path& path) override {
        const std::string p = path.string();
        if (!throwForFolder.empty() && p.size() >= throwForFolder.size() &&
            p.compare(p.size() - throwForFolder.size(), throwForFolder.size(), throwForFolder) == 0)
            throw std::filesystem::filesystem_error("cannot create", path,
                                                    std::make_error_code(std::errc::io_error));
        return disk().createDirectory(path);
    }

private:
    static platform::FileSystem& disk() { return platform::diskFileSystem(); }
};

// A picture file that cannot be written: one log line with its path and the
// reason, and the item fails (no record names a picture that is not there).
TEST_F(CopyWorkerTest, APictureThatCannotBeWrittenFailsItsItem) {
    FaultyDisk disk;
    disk.refuseFilesUnder = folder.str() + "/items/T7/";
    platform::ScopedFileSystem installed(&disk);
    runToEnd({"7"});
    EXPECT_EQ(succeeded, 0);
    const auto ls = h.logLines();
    const std::string prefix = stamped(" 线程：" + workerOf(ls, 1) + "  图片没有写入：" + folder.str() + "/items/T7/");
    const auto notWritten = std::count_if(ls.begin(), ls.end(), [&](const std::string& l) {
        return l.rfind(prefix, 0) == 0 && l.find("(Permission denied)") != std::string::npos;
    });
    EXPECT_EQ(notWritten, 1);
    EXPECT_NE(std::find(ls.begin(), ls.end(), stamped("线程：" + workerOf(ls, 1) + "  第1个宝贝 有图片没有写入，这个宝贝没有复制")),
              ls.end());
    EXPECT_EQ(h.items.rowCount(), 1);  // the failed row stays for another run
}

// The disk fills up: the item fails instead of being counted with empty
// pictures; with room again the same row is copied whole.
TEST_F(CopyWorkerTest, AFullDiskFailsTheItemUntilThereIsRoom) {
    {
        caixing::testing::InstalledFullDisk full(3);
        runToEnd({"7"});
    }
    EXPECT_EQ(succeeded, 0);
    EXPECT_EQ(h.items.rowCount(), 1);
    CopyRun again(h.environment(gateway.host()));
    ASSERT_TRUE(again.start());
    h.waitForIdle(again);
    EXPECT_EQ(again.succeeded(), 1);
    EXPECT_EQ(h.items.rowCount(), 0);
    const std::string package = caixing::testing::readFile(folder.str() + "/items.csv");
    EXPECT_NE(package.find("file://" + folder.str() + "/items/T7/"), std::string::npos);
}

// A step that throws fails its item only: the worker logs it and goes on with
// the next row and the next credential.
TEST_F(CopyWorkerTest, AStepThatThrowsFailsItsItemAndTheWorkerGoesOn) {
    FaultyDisk disk;
    disk.throwForFolder = "/items/T7";
    platform::ScopedFileSystem installed(&disk);
    h.items.append({"name7", "", "", "7"});
    h.items.append({"name9", "", "", "9"});
    CopyRun run(h.environment(gateway.host()), firstWorkerOnly());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 1);
    EXPECT_EQ(gateway.keysFor("9"), (std::vector<std::string>{"key2"}));
    ASSERT_EQ(h.items.rowCount(), 1);
    EXPECT_EQ(h.items.row(0).itemId, "7");
    const auto ls = h.logLines();
    const auto error = std::find_if(ls.begin(), ls.end(), [](const std::string& l) {
        return l.rfind(stamped("线程：1  第1个宝贝出错："), 0) == 0;
    });
    ASSERT_NE(error, ls.end());
    EXPECT_NE(error->find("cannot create"), std::string::npos);
    EXPECT_EQ(*(error + 1), stamped(" 线程：1 第：1/2 个宝贝 下载完成！"));
    EXPECT_TRUE(run.packageWritten());
}

// What every key's refusal does to a run, whatever form the gateway writes it
// in: one line that says it, the credential rotated as for "@1/msg", and three
// items in a row refused alike end the run (one worker, so the items come in
// list order); a call limit pauses it instead; a time-out does neither.
TEST_F(CopyWorkerTest, EveryKeyRefusedLogsOnceRotatesAndStopsPausesOrGoesOn) {
    enum class Then { Stop, Pause, GoOn };
    struct Case {
        const char* what;
        std::string body;
        int status;
        std::string line;  // UTF-8, after the stamp
        Then then;
    };
    const Case cases[] = {
        {"JSON, no right to the method",
         R"j({"error_code":"gw.APIACLDecline","error_message":"AppKey is not allowed(acl)","request_id":"x"})j", 400,
         "  开放平台拒绝了请求：gw.APIACLDecline（该密钥没有调用此接口的权限）：AppKey is not allowed(acl)", Then::Stop},
        {"XML error_code, signature",
         "<?xml version=\"1.0\"?><error_response><error_code>gw.SignatureInvalid</error_code>"
         "<error_message>Request signature is invalid</error_message></error_response>",
         200, "  开放平台拒绝了请求：gw.SignatureInvalid（签名不对：App Secret与App Key不配）：Request signature is invalid",
         Then::Stop},
        {"msg form, unknown key",
         "<error_response><msg>Request AppKey is not exist: k</msg><code>401</code></error_response>", 200,
         "  开放平台拒绝了请求：401（开放平台没有这个App Key）：Request AppKey is not exist: k", Then::Stop},
        {"XML error_code, call limit",
         "<error_response><error_code>gw.QosAppFrequencyLimit</error_code>"
         "<error_message>App call exceeds limited frequency; resets at 00:00:00</error_message></error_response>",
         200,
         "  开放平台拒绝了请求：gw.QosAppFrequencyLimit（该密钥的调用次数已达上限）：App call exceeds limited "
         "frequency; resets at 00:00:00",
         Then::Pause},
        {"JSON, time-out", R"({"error_code":"gw.ServiceTimeout","error_message":"backend timeout"})", 200,
         "  开放平台拒绝了请求：gw.ServiceTimeout（开放平台处理超时）：backend timeout", Then::GoOn},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RunHarness local;
        local.settings.setOutputKind(OutputKind::TaobaoAssistant);
        local.settings.setSavePathAndDerive(folder.str() + "/refused.csv");
        local.credentials = {{"k1", "s1"}, {"k2", "s2"}};
        for (int i = 1; i <= 6; ++i) local.items.append({"n", "", "", std::to_string(i)});
        Gateway g;
        g.errorKeys = {"k1", "k2"};
        g.errorBody = c.body;
        g.errorStatus = c.status;
        CopyRun run(local.environment(g.host()), firstWorkerOnly());
        ASSERT_TRUE(run.start());
        if (c.then == Then::Pause) {
            local.port.waitUntil([&] { return run.pauseCaptionIsContinue() || !run.running(); });
            run.stop();
        }
        local.waitForIdle(run);
        const auto ls = local.logLines();
        EXPECT_EQ(std::count(ls.begin(), ls.end(), stamped(c.line)), 1);
        EXPECT_EQ(g.keysFor("1"), (std::vector<std::string>{"k1", "k2", "k1"}));
        EXPECT_EQ(run.succeeded(), 0);
        EXPECT_EQ(local.items.rowCount(), 6);
        switch (c.then) {
            case Then::Stop:
                EXPECT_TRUE(g.keysFor("4").empty());  // stopped after the third item
                ASSERT_EQ(local.view.holds.size(), 1u);
                EXPECT_FALSE(local.view.holds[0].paused);
                EXPECT_TRUE(local.view.completions.empty());
                break;
            case Then::Pause:
                EXPECT_TRUE(g.keysFor("2").empty());  // paused after the first
                ASSERT_EQ(local.view.holds.size(), 1u);
                EXPECT_TRUE(local.view.holds[0].paused);
                EXPECT_EQ(local.view.holds[0].refusal.resetsAt, "00:00:00");
                EXPECT_EQ(local.view.captions, (std::vector<bool>{true}));
                break;
            case Then::GoOn:
                EXPECT_EQ(g.keysFor("6").size(), 3u);
                EXPECT_TRUE(local.view.holds.empty());
                ASSERT_EQ(local.view.completions.size(), 1u);
                EXPECT_EQ(local.view.completions[0].failed, 6);
                break;
        }
    }
}

// The early stop keeps what a stop by hand would drop: the list, and the
// journal with the items finished before it, so the same package can go on
// once the keys work; the refused items are not journaled and are asked again.
TEST_F(CopyWorkerTest, TheEarlyStopKeepsTheListAndTheJournal) {
    const std::string journals = folder.str() + "/journal";
    const std::string savePath = folder.str() + "/items.csv";
    for (int i = 1; i <= 6; ++i) h.items.append({"n" + std::to_string(i), "", "", std::to_string(i)});
    gateway.errorKeys = {"key1", "key2", "key3"};
    gateway.goodOffers = {"1"};
    gateway.errorBody = R"({"error_code":"gw.AppKeyNotExist","error_message":"AppKey not exist"})";
    CopyRun run(h.environment(gateway.host(), journals), firstWorkerOnly());
    ASSERT_TRUE(run.start());
    h.waitForIdle(run);
    EXPECT_EQ(h.logLines().back(),
              stamped("  所有密钥都被拒绝（连续3个宝贝），复制已停止：开放平台拒绝了请求：gw.AppKeyNotExist"
                      "（开放平台没有这个App Key）：AppKey not exist"));
    EXPECT_TRUE(gateway.keysFor("5").empty());
    EXPECT_EQ(h.items.rowCount(), 6);
    EXPECT_FALSE(std::filesystem::exists(savePath));
    ASSERT_EQ(h.view.holds.size(), 1u);
    EXPECT_EQ(h.view.holds[0].refusal.kind, RefusalKind::UnknownKey);

    RunJournal::Opened journal = RunJournal::open(journalPath(journals, savePath));
    ASSERT_EQ(journal.found, RunJournal::Found::Ready);
    ASSERT_EQ(journal.contents.entries.size(), 1u);
    EXPECT_EQ(journal.contents.entries[0].row, 1);
    ASSERT_TRUE(journal.contents.entries[0].record.has_value());

    // The keys work again: the resumed run asks only for the five refused items.
    journal.journal.reset();
    gateway.refusing = false;
    CopyRun again(h.environment(gateway.host(), journals), firstWorkerOnly());
    ASSERT_TRUE(again.resume(RunJournal::open(journalPath(journals, savePath))));
    h.waitForIdle(again);
    EXPECT_EQ(again.succeeded(), 6);
    EXPECT_EQ(gateway.keysFor("1").size(), 1u);
    EXPECT_TRUE(again.packageWritten());
}

// A call limit on every key holds the run instead of failing the rest: after
// "继续" the item that met the limit is asked again, and every item is copied.
TEST_F(CopyWorkerTest, ACallLimitOnEveryKeyPausesAndTheRunGoesOnAfterContinue) {
    for (int i = 1; i <= 8; ++i) h.items.append({"n", "", "", std::to_string(i)});
    gateway.errorKeys = {"key1", "key2", "key3"};
    gateway.errorBody = "<error_response><msg>App call limited: the daily quota is used up</msg><code>403</code>"
                        "</error_response>";
    CopyRun run(h.environment(gateway.host()), firstWorkerOnly());
    ASSERT_TRUE(run.start());
    h.port.waitUntil([&] { return run.pauseCaptionIsContinue() || !run.running(); });
    ASSERT_TRUE(run.running());
    ASSERT_EQ(h.view.holds.size(), 1u);
    EXPECT_TRUE(h.view.holds[0].paused);
    EXPECT_EQ(h.view.holds[0].refusal.resetsAt, "");
    gateway.refusing = false;
    run.togglePause();
    h.waitForIdle(run);
    EXPECT_EQ(run.succeeded(), 8);
    EXPECT_EQ(gateway.keysFor("1"), (std::vector<std::string>{"key1", "key2", "key3", "key1", "key1"}));
    EXPECT_EQ(h.items.rowCount(), 0);
    EXPECT_EQ(h.view.holds.size(), 1u);
}

}  // namespace
}  // namespace caixing::copyrun
