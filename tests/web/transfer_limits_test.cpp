// The size and time limits of transfers against hostile loopback servers: an
// endless stream, replies just under and just over the limit (with and without
// a Content-Length), a slow drip; each cut-off transfer gives empty bytes and one
// notice naming the address and the limit.
#include "web/transfer_limits.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

#include "test_servers.h"
#include "text/codepage.h"
#include "web/com_web_request.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "web/parallel_fetch.h"
#include "web/plain_fetch.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {

using testing::LoopbackServer;

constexpr std::size_t kMiB = std::size_t{1} << 20;
constexpr std::size_t kPiece = 64 * 1024;

class TransferLimitsTest : public testing::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        auto& s = http.server;
        // /chunked/N: N bytes without a Content-Length.
        s.Get(R"(/chunked/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::size_t total = std::stoull(req.matches[1]);
            res.set_chunked_content_provider("application/octet-stream",
                                             [this, total](size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= total) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 return send(sink, std::min(kPiece, total - offset));
                                             });
        });
        // /sized/N: N bytes announced by their Content-Length.
        s.Get(R"(/sized/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            const std::size_t total = std::stoull(req.matches[1]);
            res.set_content_provider(total, "application/octet-stream",
                                     [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                         return send(sink, std::min(kPiece, length - offset));
                                     });
        });
        // Bytes without end, as fast as the client takes them.
        s.Get("/endless", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("application/octet-stream",
                                             [this](size_t, httplib::DataSink& sink) { return send(sink, kPiece); });
        });
        // One byte every 100 ms without end: never idle, never done.
        s.Get("/drip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [this](size_t, httplib::DataSink& sink) {
                http.nap(100);
                return !http.stopping() && sink.write("x", 1);
            });
        });
        http.start();
        setLimitNoticeReceiver([this](std::string_view line) {
            std::lock_guard<std::mutex> lock(mutex);
            notices.emplace_back(line);
        });
    }
    void TearDown() override {
        setLimitNoticeReceiver({});
        EXPECT_TRUE(testing::transfersDrained());
    }

    bool send(httplib::DataSink& sink, std::size_t n) {
        static const std::string piece(kPiece, 'x');
        if (http.stopping() || !sink.write(piece.data(), n)) return false;
        sent += n;
        return true;
    }
    std::vector<std::string> takeNotices() {
        std::lock_guard<std::mutex> lock(mutex);
        return std::exchange(notices, {});
    }

    LoopbackServer http;
    std::atomic<std::size_t> sent{0};
    std::mutex mutex;
    std::vector<std::string> notices;
};

using Fetch = std::function<std::string(const std::string& url)>;

std::string basic(const std::string& url) {
    WebRequest r;
    r.url = url;
    return request(r, Profile::Basic).body;
}

std::string full(const std::string& url) {
    WebRequest r;
    r.url = url;
    return request(r, Profile::Full).body;
}

// One download of a ParallelFetch, streamed to a file: the file's bytes.
std::string parallel(const std::string& url, const PlainFetchLimits& limits = {}) {
    const caixing::testing::TempFolder folder;
    ParallelFetch fetch(6, limits);
    const int id = fetch.add(url, folder.file("picture"));
    const FetchedBody body = fetch.wait(id);
    EXPECT_FALSE(body.inMemory);
    const std::string bytes = caixing::testing::readFile(folder.file("picture"));
    EXPECT_EQ(body.size, bytes.size());
    EXPECT_EQ(body.head, bytes.substr(0, ParallelFetch::kHeadBytes));
    return bytes;
}

std::string config(const std::string& url) {
    ComWebRequest r;
    r.url = url;
    return comWebRequest(r);
}

TEST_F(TransferLimitsTest, NoticeNamesTheAddressAndTheLimit) {
    EXPECT_EQ(limitNotice("http://p.localhost/a.jpg", LimitKind::Size, 64 << 20),
              text::gbk("  下载中止：http://p.localhost/a.jpg  超过 64 MB 上限\r\n"));
    EXPECT_EQ(limitNotice("http://p.localhost/a.jpg", LimitKind::Time, PlainFetchLimits{}.maxSeconds),
              text::gbk("  下载中止：http://p.localhost/a.jpg  超过 10 分钟上限\r\n"));
    EXPECT_EQ(limitNotice("http://x/", LimitKind::Time, 90), text::gbk("  下载中止：http://x/  超过 90 秒上限\r\n"));
}

// Every way of fetching, at its limit: a reply of exactly the limit arrives
// whole; one byte more, announced or not, and a stream without end, fail with
// empty bytes and one notice, and the client stops reading as the limit is
// reached (the server gets to send little more than the limit).
TEST_F(TransferLimitsTest, RepliesAtAndOverTheLimit) {
    PlainFetchLimits small;
    small.maxBytes = kMiB;
    const struct {
        const char* name;
        Fetch fetch;
        std::size_t limit;
    } ways[] = {
        {"request, Basic", basic, 32 * kMiB},
        {"request, Full", full, 32 * kMiB},
        {"configuration request", config, 32 * kMiB},
        {"plain fetch, default limits", [](const std::string& u) { return plainFetch(u); }, 64 * kMiB},
        {"plain fetch, 1 MiB", [&](const std::string& u) { return plainFetch(u, small); }, kMiB},
        {"parallel fetch, default limits", [](const std::string& u) { return parallel(u); }, 64 * kMiB},
        {"parallel fetch, 1 MiB", [&](const std::string& u) { return parallel(u, small); }, kMiB},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.name);
        const std::string whole = http.url("/chunked/" + std::to_string(way.limit));
        EXPECT_EQ(way.fetch(whole).size(), way.limit);
        EXPECT_EQ(takeNotices(), std::vector<std::string>{});

        for (const std::string& path :
             {"/chunked/" + std::to_string(way.limit + 1), "/sized/" + std::to_string(way.limit + 1),
              std::string("/endless")}) {
            SCOPED_TRACE(path);
            sent = 0;
            const std::string url = http.url(path);
            EXPECT_EQ(way.fetch(url), "");
            EXPECT_EQ(takeNotices(),
                      std::vector<std::string>{limitNotice(url, LimitKind::Size, static_cast<long long>(way.limit))});
            // What the socket buffers hold beyond the limit, no more.
            EXPECT_LT(sent.load(), way.limit + 16 * kMiB);
        }
    }
}

// A stream that never pauses long enough for the idle time-out still ends at
// the plain fetch's time limit.
TEST_F(TransferLimitsTest, PlainFetchEndsAtItsTimeLimit) {
    PlainFetchLimits limits;
    limits.maxSeconds = 1;
    const std::string url = http.url("/drip");
    EXPECT_EQ(plainFetch(url, limits), "");  // the drip itself never ends
    EXPECT_EQ(takeNotices(), std::vector<std::string>{limitNotice(url, LimitKind::Time, 1)});
    EXPECT_EQ(parallel(url, limits), "");
    EXPECT_EQ(takeNotices(), std::vector<std::string>{limitNotice(url, LimitKind::Time, 1)});
}

// Downloads side by side, never more than the limit at once, each into its own
// file whatever order they are waited for in; a file that cannot be created
// keeps its download in memory; the abandon flag ends what is left.
TEST_F(TransferLimitsTest, ParallelFetchKeepsToItsLimitAndStreamsEachToItsFile) {
    std::atomic<int> now{0}, most{0};
    http.server.Get(R"(/slow/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        const int in = ++now;
        for (int seen = most.load(); in > seen && !most.compare_exchange_weak(seen, in);) {
        }
        http.nap(100);
        --now;
        res.set_content(std::string(std::stoul(req.matches[1]), 'a' + static_cast<char>(std::stoul(req.matches[1]) % 26)),
                        "image/jpeg");
    });
    const caixing::testing::TempFolder folder;
    ParallelFetch fetch(3);
    std::vector<int> ids;
    for (int i = 1; i <= 9; ++i)
        ids.push_back(fetch.add(http.url("/slow/" + std::to_string(1000 * i)), folder.file(std::to_string(i))));
    const int lost = fetch.add(http.url("/slow/77"), folder.file("no/such/folder/x"));
    for (int i = 9; i >= 1; --i) {
        const FetchedBody body = fetch.wait(ids[static_cast<std::size_t>(i - 1)]);
        EXPECT_EQ(body.size, static_cast<std::uint64_t>(1000 * i));
        EXPECT_EQ(caixing::testing::readFile(folder.file(std::to_string(i))),
                  std::string(static_cast<std::size_t>(1000 * i), 'a' + static_cast<char>(1000 * i % 26)));
    }
    const FetchedBody inMemory = fetch.wait(lost);
    EXPECT_TRUE(inMemory.inMemory);
    EXPECT_EQ(inMemory.bytes, std::string(77, 'a' + 77 % 26));
    EXPECT_LE(most.load(), 3);
    EXPECT_GE(most.load(), 2);

    const auto abandon = std::make_shared<std::atomic<bool>>(false);
    ParallelFetch stopped(2, {}, abandon);
    const int drip = stopped.add(http.url("/drip"), folder.file("drip"));
    abandon->store(true);
    EXPECT_TRUE(stopped.wait(drip).stopped);
}

}  // namespace
}  // namespace caixing::web
