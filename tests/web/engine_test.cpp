// The request engine against loopback servers: header rules of both profiles,
// methods and bodies, addresses, redirects, cookies, time-outs, concurrency,
// window-message processing and the faults a server can produce.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "platform/window_port.h"
#include "support/wait.h"
#include "test_servers.h"
#include "text/codepage.h"
#include "web/cookie_store.h"
#include "web/plain_fetch.h"
#include "web/web_request.h"

namespace caixing::web {
namespace {

using testing::LoopbackServer;
using testing::RawServer;

// The Basic profile's default Accept list; the Full list below adds image/bmp.
const char* kBasicAccept =
    "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
const char* kFullAccept =
    "image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*";
// The Full profile's default User-Agent; Basic sends a shorter one, checked in BasicHeaderRules.
const char* kFullAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";

// Collects every value stored under a header name, so a header sent twice differs from one sent
// once, and an absent header gives an empty vector.
std::vector<std::string> values(const httplib::Headers& h, const std::string& name) {
    std::vector<std::string> out;
    auto range = h.equal_range(name);
    for (auto it = range.first; it != range.second; ++it) out.push_back(it->second);
    return out;
}
using V = std::vector<std::string>;

// Serves fixed routes on a loopback httplib server started at the end of SetUp. Handlers run on
// server threads, so the captured request and the hit count are guarded by mutex.
class EngineTest : public testing::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        auto& s = http.server;
        // Four cookies: two with a path, one with no attributes and one with an empty value. The
        // received-cookie tests depend on each of these shapes.
        s.Get("/cookies", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "a=1; path=/");
            res.set_header("Set-Cookie", "b=2; path=/");
            res.set_header("Set-Cookie", "c=3");
            res.set_header("Set-Cookie", "d=; path=/");
            res.set_content("cookies", "text/plain");
        });
        s.Get("/login", [](const httplib::Request&, httplib::Response& res) {
            res.set_header("Set-Cookie", "sid=abc; path=/");
            res.set_content("in", "text/plain");
        });
        s.Get("/logout", [](const httplib::Request&, httplib::Response& res) {
            // An expiry in the past makes the store delete sid.
            res.set_header("Set-Cookie", "sid=; path=/; expires=Thu, 01 Jan 1970 00:00:01 GMT");
            res.set_content("out", "text/plain");
        });
        s.Get("/redirect", [](const httplib::Request&, httplib::Response& res) {
            res.status = 302;
            res.set_header("Location", "/target");
            res.set_content("moved", "text/plain");
        });
        s.Get("/target", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
        // Answers only once the test releases it (or the server stops): a
        // client's time-out or stop always comes first, however slow the machine.
        s.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            caixing::testing::waitUntil([this] { return released.load() || http.stopping(); }, kHeldCap);
            res.set_content("late", "text/plain");
        });
        s.Get(R"(/n/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            // The 200 ms pause makes the five-thread test's requests overlap.
            http.nap(200);
            res.set_content("n:" + std::string(req.matches[1]), "text/plain");
        });
        s.Get("/utf8", [](const httplib::Request&, httplib::Response& res) {
            // Six UTF-8 bytes, then a zero byte, then trailing text; the explicit length keeps the
            // zero byte in the body.
            res.set_content(std::string("\xE5\xAE\x9D\xE8\xB4\x9D\0tail", 10), "text/plain");
        });
        s.Get("/big5", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("\xC4\x5F\xA8\xA9", "text/plain");
        });
        s.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            // 5 MiB of 'x' with a letter every 4096 bytes, cycling a to z, so a lost or misplaced
            // block shows: the block at 4096*3 carries 'a'+3, which is 'd'.
            std::string body(5 * 1024 * 1024, 'x');
            for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + (i / 4096) % 26);
            res.set_content(body, "application/octet-stream");
        });
        s.Get("/longheaders", [](const httplib::Request&, httplib::Response& res) {
            // A 3000-byte header pushes the header block past the client's buffer; the Set-Cookie
            // after it tests that cookies are lost with the headers.
            res.set_header("X-Long", std::string(3000, 'L'));
            res.set_header("Set-Cookie", "z=1; path=/");
            res.set_content("fine", "text/plain");
        });
        // /drip/GAP/COUNT: COUNT bytes "abc..." with GAP milliseconds between them.
        s.Get(R"(/drip/(\d+)/(\d+))", [this](const httplib::Request& req, httplib::Response& res) {
            int gap = std::stoi(req.matches[1]);
            std::size_t count = std::stoul(req.matches[2]);
            // The provider is called with the count of bytes already sent. It writes one byte per
            // call, naps GAP before every byte but the first, ends once COUNT bytes are out, and
            // stops early when the server is stopping.
            res.set_chunked_content_provider("text/plain", [this, gap, count](size_t offset, httplib::DataSink& sink) {
                if (offset >= count) {
                    sink.done();
                    return true;
                }
                if (offset > 0) http.nap(gap);
                // Offsetting the literal picks the byte at offset mod 10, so offsets 0 to 5 send
                // abcdef.
                sink.write("abcdefghij" + offset % 10, 1);
                return !http.stopping();
            });
        });
        s.Get("/truncated-chunked", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                sink.write("partial", 7);
                return false;  // connection closed without the last chunk
            });
        });
        s.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("missing", "text/plain");
        });
        // Catch-all handler: it records the request and counts the hit under the mutex, then
        // answers "ok".
        auto capture = [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex);
            last = req;
            ++hits;
            res.set_content("ok", "text/plain");
        };
        // Registered after the named routes, which match first. PUT, DELETE and OPTIONS are
        // captured too, so a zero hit count proves such a request never reached the server.
        s.Get(".*", capture);
        s.Post(".*", capture);
        s.Put(".*", capture);
        s.Delete(".*", capture);
        s.Options(".*", capture);
        http.start();
    }
    // Every transfer, including the abandoned ones, must have ended before the next test starts.
    void TearDown() override { EXPECT_TRUE(testing::transfersDrained()); }

    // Longer than any client waits here; only keeps a broken build from hanging.
    static constexpr std::chrono::seconds kHeldCap{60};
    // Set by a test, or by a window message, to let /held answer.
    std::atomic<bool> released{false};

    httplib::Request lastRequest() {
        std::lock_guard<std::mutex> lock(mutex);
        return last;
    }
    int hitCount() {
        std::lock_guard<std::mutex> lock(mutex);
        return hits;
    }
    // A request for a path on this server, with every other field at its default.
    WebRequest get(const std::string& path) {
        WebRequest r;
        r.url = http.url(path);
        return r;
    }

    LoopbackServer http;
    std::mutex mutex;
    httplib::Request last;
    // Counts every request the catch-all handlers received; read through hitCount.
    int hits = 0;
};

struct HeaderCase {
    const char* name;
    const char* method;
    const char* extra;
    const char* body;
    const char* cookies;
    V accept, referer, language, contentType, contentLength, cookie;  // "URL" stands for the address
};

// Compares each listed header's values with the case. The placeholder URL becomes the request's
// own address, which is the default Referer.
void checkHeaders(const HeaderCase& c, const httplib::Request& got, const std::string& url) {
    auto expand = [&](V v) {
        for (auto& s : v)
            if (s == "URL") s = url;
        return v;
    };
    EXPECT_EQ(values(got.headers, "Accept"), c.accept);
    EXPECT_EQ(values(got.headers, "Referer"), expand(c.referer));
    EXPECT_EQ(values(got.headers, "Accept-Language"), c.language);
    EXPECT_EQ(values(got.headers, "Content-Type"), c.contentType);
    EXPECT_EQ(values(got.headers, "Content-Length"), c.contentLength);
    EXPECT_EQ(values(got.headers, "Cookie"), c.cookie);
}

TEST_F(EngineTest, BasicHeaderRules) {
    const V form{"application/x-www-form-urlencoded"};
    // An empty method acts as GET. In Basic, a caller's Accept in any letter case replaces the
    // default, while a caller's Accept-Language leaves the default Accept in place. A POST body
    // gets the form Content-Type unless the caller gives one, and its length is counted: a=1&b=2
    // gives 7.
    const HeaderCase cases[] = {
        {"defaults", "", "", "", "", {kBasicAccept}, {"URL"}, {"zh-cn"}, {}, {}, {}},
        {"caller Accept in any case", "GET", "aCCEPT: text/html\r\n", "", "", {"text/html"}, {"URL"}, {"zh-cn"}, {}, {}, {}},
        {"Accept-Language alone keeps Accept", "", "Accept-Language: en\r\n", "", "", {kBasicAccept}, {"URL"}, {"en"}, {}, {}, {}},
        {"caller Referer stands alone", "", "Referer: http://elsewhere/\r\n", "", "", {kBasicAccept}, {"http://elsewhere/"}, {"zh-cn"}, {}, {}, {}},
        {"POST with body", "POST", "", "a=1&b=2", "", {kBasicAccept}, {"URL"}, {"zh-cn"}, form, {"7"}, {}},
        {"POST keeps caller Content-Type", "POST", "content-type: text/plain\r\n", "abc", "", {kBasicAccept}, {"URL"}, {"zh-cn"}, {"text/plain"}, {"3"}, {}},
        {"own cookies", "", "", "", "x=1; y=2", {kBasicAccept}, {"URL"}, {"zh-cn"}, {}, {}, {"x=1; y=2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebRequest r = get("/h");
        r.method = c.method;
        r.extraHeaders = c.extra;
        r.postText = c.body;
        r.cookies = c.cookies;
        int before = hitCount();
        EXPECT_EQ(request(r, Profile::Basic).body, "ok");
        // Exactly one request reaches the server per case, so no retry or redirect added a second
        // one.
        ASSERT_EQ(hitCount(), before + 1);
        httplib::Request got = lastRequest();
        checkHeaders(c, got, r.url);
        // Basic sends its body from postText.
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(values(got.headers, "User-Agent"), V{"Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)"});
    }
}

TEST_F(EngineTest, FullHeaderRules) {
    const V form{"application/x-www-form-urlencoded"};
    // Full differs from Basic in two ways. A caller's Accept-Language suppresses the default
    // Accept. A RefererNo line in the extra headers drops Referer altogether, and the loop below
    // checks the marker itself never reaches the server. A lower-case post still sends the body
    // with the form Content-Type.
    const HeaderCase cases[] = {
        {"defaults", "", "", "", "", {kFullAccept}, {"URL"}, {"zh-cn"}, {}, {}, {}},
        {"Accept-Language counts as Accept", "", "Accept-Language: en\r\n", "", "", {}, {"URL"}, {"en"}, {}, {}, {}},
        {"RefererNo marker", "", "RefererNo\r\nX-A: 1\r\n", "", "", {kFullAccept}, {}, {"zh-cn"}, {}, {}, {}},
        {"caller Referer", "", "Referer: http://r/\r\n", "", "", {kFullAccept}, {"http://r/"}, {"zh-cn"}, {}, {}, {}},
        {"cookie line", "GET", "", "", "k=v", {kFullAccept}, {"URL"}, {"zh-cn"}, {}, {}, {"k=v"}},
        {"POST with body", "post", "", "q=1", "k=v", {kFullAccept}, {"URL"}, {"zh-cn"}, form, {"3"}, {"k=v"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebRequest r = get("/h");
        r.method = c.method;
        r.extraHeaders = c.extra;
        // Full sends its body from postBytes rather than postText.
        r.postBytes = c.body;
        r.cookies = c.cookies;
        EXPECT_EQ(request(r, Profile::Full).body, "ok");
        httplib::Request got = lastRequest();
        checkHeaders(c, got, r.url);
        EXPECT_EQ(got.body, c.body);
        EXPECT_EQ(values(got.headers, "User-Agent"), V{kFullAgent});
        for (const auto& h : got.headers) EXPECT_EQ(h.second.find("RefererNo"), std::string::npos) << h.first;
    }
    WebRequest r = get("/h");
    // A caller's User-Agent replaces Full's default instead of being added beside it.
    r.extraHeaders = "User-Agent: Tester/1.0\r\n";
    request(r, Profile::Full);
    EXPECT_EQ(values(lastRequest().headers, "User-Agent"), V{"Tester/1.0"});
}

TEST_F(EngineTest, MethodsOtherThanGetAndPostSendNothing) {
    // Any other verb, in any letter case, returns an empty body and never reaches the server, so
    // the hit count stays zero.
    for (const char* m : {"PUT", "delete", "Options"}) {
        SCOPED_TRACE(m);
        WebRequest r = get("/h");
        r.method = m;
        EXPECT_EQ(request(r, Profile::Basic).body, "");
    }
    EXPECT_EQ(hitCount(), 0);
}

// Verbs as written and POSTs without a body (which the httplib server cannot take
// without a length) against the raw server.
TEST_F(EngineTest, VerbsAndEmptyPostsOnTheWire) {
    // Every request gets the same four-byte reply, and the raw request bytes are recorded.
    RawServer raw([](int fd, const std::string&) {
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\nConnection: close\r\n\r\ndone");
    });
    WebRequest r;
    r.url = raw.url("/p");
    r.method = "post";
    r.postText = "k=v";
    r.cookies = "c=1";
    EXPECT_EQ(request(r, Profile::Basic).body, "done");
    r.method = "POST";
    r.postText = "";
    // A POST with an empty body, first in Basic and then in Full.
    EXPECT_EQ(request(r, Profile::Basic).body, "done");
    r.postBytes = "";
    EXPECT_EQ(request(r, Profile::Full).body, "done");
    auto reqs = raw.requests();
    ASSERT_EQ(reqs.size(), 3u);
    EXPECT_EQ(reqs[0].substr(0, 18), "post /p HTTP/1.1\r\n");
    EXPECT_EQ(reqs[0].substr(reqs[0].size() - 7), "\r\n\r\nk=v");
    // The Cookie header goes out before the header block.
    EXPECT_LT(reqs[0].find("\r\nCookie: c=1\r\n"), reqs[0].find("\r\nAccept: "));
    // Requests 1 and 2 are the empty POSTs. Neither sends Content-Type, Content-Length or Expect,
    // and each ends right after the blank line.
    for (int i : {1, 2}) {
        SCOPED_TRACE(i);
        const std::string& q = reqs[i];
        EXPECT_EQ(q.substr(0, 18), "POST /p HTTP/1.1\r\n");
        EXPECT_EQ(q.substr(q.size() - 4), "\r\n\r\n");  // no body
        EXPECT_EQ(q.find("Content-Type"), std::string::npos);
        EXPECT_EQ(q.find("Content-Length"), std::string::npos);
        EXPECT_EQ(q.find("Expect"), std::string::npos);
    }
    EXPECT_EQ(reqs[2].find("Cookie"), std::string::npos);  // Full: no cookie line either
}

// An address without a scheme goes to path /. The server reports the path without its query. The
// Host header is lowercased and keeps the port.
TEST_F(EngineTest, AddressesPortsAndPaths) {
    const std::string port = std::to_string(http.port());
    struct {
        std::string url;
        const char* path;
        std::string host;
    } cases[] = {
        {"127.0.0.1:" + port, "/", "127.0.0.1:" + port},
        {"http://127.0.0.1:" + port + "/x/y?z=1", "/x/y", "127.0.0.1:" + port},
        {"http://Detail.LOCALHOST:" + port + "/p", "/p", "detail.localhost:" + port},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        WebRequest r;
        r.url = c.url;
        EXPECT_EQ(request(r, Profile::Basic).body, "ok");
        httplib::Request got = lastRequest();
        EXPECT_EQ(got.path, c.path);
        EXPECT_EQ(values(got.headers, "Host"), V{c.host});
    }
    // A request with no method set goes out as GET.
    EXPECT_EQ(lastRequest().method, "GET");
}

TEST_F(EngineTest, Redirects) {
    WebRequest r = get("/redirect");
    // Both profiles follow the 302 to /target by default.
    EXPECT_EQ(request(r, Profile::Basic).body, "arrived");
    EXPECT_EQ(request(r, Profile::Full).body, "arrived");
    r.allowRedirects = false;
    r.wantHeaders = true;
    // With redirects off, the 302's own body comes back. wantHeaders returns the raw status line
    // and header block, ending with the blank line.
    WebResponse stay = request(r, Profile::Full);
    EXPECT_EQ(stay.body, "moved");
    EXPECT_EQ(stay.headers.substr(0, 13), "HTTP/1.1 302 ");
    EXPECT_EQ(stay.headers.substr(stay.headers.size() - 4), "\r\n\r\n");
}

TEST_F(EngineTest, ReceivedCookiesInBothForms) {
    WebRequest r = get("/cookies");
    r.wantCookies = true;
    EXPECT_EQ(request(r, Profile::Basic).receivedCookies, "a=1; b=2");
    // Basic joins with "; " and drops both the c=3 line, which has no ';', and d's empty value.
    // Full ends each of the four entries with ';', leaving c's entry empty.
    EXPECT_EQ(request(r, Profile::Full).receivedCookies, "a=1;b=2;;d=;");
    r.wantCookies = false;
    r.wantHeaders = true;
    // Without wantCookies nothing is collected, but the raw header block still carries the
    // Set-Cookie lines.
    WebResponse plain = request(r, Profile::Basic);
    EXPECT_EQ(plain.receivedCookies, "");
    EXPECT_NE(plain.headers.find("Set-Cookie: a=1; path=/\r\n"), std::string::npos);
}

TEST_F(EngineTest, CookieStoreIsSharedAndKeptOutWhenAsked) {
    EXPECT_EQ(request(get("/login"), Profile::Basic).body, "in");  // kept by the store
    // The sid that the Basic request stored goes out on a Full request: both profiles share one
    // store.
    request(get("/h"), Profile::Full);
    EXPECT_EQ(values(lastRequest().headers, "Cookie"), V{"sid=abc"});

    WebRequest own = get("/h");
    own.cookies = "mine=1";
    request(own, Profile::Basic);
    // Own cookies replace the store's in both profiles.
    EXPECT_EQ(values(lastRequest().headers, "Cookie"), V{"mine=1"});
    request(own, Profile::Full);
    EXPECT_EQ(values(lastRequest().headers, "Cookie"), V{"mine=1"});
    // Only Basic with storeCookies merges, and the store's cookies come first.
    own.storeCookies = true;  // Basic: own cookies plus the store's
    request(own, Profile::Basic);
    EXPECT_EQ(values(lastRequest().headers, "Cookie"), V{"sid=abc; mine=1"});

    // Own cookies without storeCookies: nothing the server sets is kept.
    WebRequest apart = get("/cookies");
    apart.cookies = "mine=1";
    request(apart, Profile::Basic);
    // The store still holds only sid; none of the four cookies from /cookies was kept.
    EXPECT_EQ(cookieStore().list().size(), 1u);

    // plainFetch sends no Cookie header even while the store holds sid.
    EXPECT_EQ(plainFetch(http.url("/h")), "ok");
    EXPECT_TRUE(values(lastRequest().headers, "Cookie").empty());

    request(get("/logout"), Profile::Basic);  // the server deletes it
    EXPECT_TRUE(cookieStore().list().empty());
    request(get("/h"), Profile::Basic);  // and this thread's transfers no longer send it
    EXPECT_TRUE(values(lastRequest().headers, "Cookie").empty());
}

TEST_F(EngineTest, ReceivedCookiesGoIntoTheStore) {
    auto stored = [] {
        std::vector<std::string> got;
        for (const auto& c : cookieStore().list()) got.push_back(c.domain + " " + c.name + "=" + c.value);
        std::sort(got.begin(), got.end());
        return got;
    };
    // Cookies without a domain attribute are stored under the request's host, the empty value
    // included.
    const V all{"127.0.0.1 a=1", "127.0.0.1 b=2", "127.0.0.1 c=3", "127.0.0.1 d="};
    WebRequest r = get("/cookies");
    r.cookies = "own=1";  // keeps the automatic handling out: Full stores them itself
    request(r, Profile::Full);
    EXPECT_EQ(stored(), all);
    cookieStore().clear();
    r.storeCookies = true;
    request(r, Profile::Basic);
    EXPECT_EQ(stored(), all);
}

TEST_F(EngineTest, TimeOutsAbandonTheTransfer) {
    WebRequest r = get("/held");
    r.timeoutSeconds = 1;
    r.wantHeaders = true;
    // Both profiles give up after one second of silence from /held and return no headers. Basic
    // returns an empty body; Full returns the fixed GBK time-out message as its body.
    WebResponse basic = request(r, Profile::Basic);
    EXPECT_EQ(basic.body, "");
    EXPECT_EQ(basic.headers, "");
    WebResponse full = request(r, Profile::Full);
    EXPECT_EQ(full.body, timeoutMessage());
    EXPECT_EQ(full.headers, "");
    EXPECT_EQ(timeoutMessage(), text::gbk("超时返回，指定网站不能访问，或者你的网络出现问题，你可以把参数中的＂超时返回＂的值设置长一些。"));
    EXPECT_TRUE(testing::transfersDrained());  // the abandoned transfers end by themselves
}

TEST_F(EngineTest, AbandonFlagReleasesTheCaller) {
    // The flag is set 200 ms in from another thread and ends the waiting Basic request with an
    // empty body.
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        flag->store(true);
    });
    WebRequest r = get("/held");
    r.abandon = flag;
    EXPECT_EQ(request(r, Profile::Basic).body, "");
    stopper.join();
    // The flag is still set, so plainFetch also returns empty.
    EXPECT_EQ(request(r, Profile::Full).body, "");  // already abandoned: no time-out message
    EXPECT_EQ(plainFetch(http.url("/held"), flag), "");
}

TEST_F(EngineTest, FiveRequestsFromFiveThreads) {
    std::vector<std::string> bodies(5);
    std::vector<std::thread> threads;
    for (int i = 0; i < 5; ++i)
        threads.emplace_back([&, i] { bodies[i] = request(get("/n/" + std::to_string(i)), i % 2 ? Profile::Full : Profile::Basic).body; });
    for (auto& t : threads) t.join();
    for (int i = 0; i < 5; ++i) EXPECT_EQ(bodies[i], "n:" + std::to_string(i));
}

TEST_F(EngineTest, WindowMessagesAreProcessedWhileWaiting) {
    platform::QueueWindowPort port;
    platform::ScopedWindowPort scope(&port);
    for (Profile p : {Profile::Full, Profile::Basic}) {
        released = false;
        std::atomic<bool> ran{false};
        // The reply waits for the other thread's window message, so the request
        // ends with it only when the message was processed while it waited.
        std::thread other([&] {
            platform::windowPort().run([&] {
                ran = true;
                released = true;
            });
        });
        WebRequest r = get("/held");
        r.pumpMessages = true;  // Full pumps regardless
        EXPECT_EQ(request(r, p).body, "late");
        // Read before waiting on the port, because that wait makes ran true in any case.
        bool ranDuringRequest = ran.load();
        port.waitUntil([&] { return ran.load(); });  // releases the other thread in any case
        other.join();
        EXPECT_TRUE(ranDuringRequest);
    }
}

TEST_F(EngineTest, FullTextConversion) {
    WebRequest r = get("/utf8");
    // Without a conversion, Full returns the bytes untouched, zero byte included.
    EXPECT_EQ(request(r, Profile::Full).body, std::string("\xE5\xAE\x9D\xE8\xB4\x9D\0tail", 10));
    r.textConversion = TextConversion::Utf8ToGbk;
    EXPECT_EQ(request(r, Profile::Full).body, text::gbk("宝贝"));  // up to the zero byte
    r = get("/big5");
    // Big5ToGbk turns the Big5 reply into the same GBK text that the UTF-8 reply gives.
    r.textConversion = TextConversion::Big5ToGbk;
    EXPECT_EQ(request(r, Profile::Full).body, text::gbk("宝贝"));
}

TEST_F(EngineTest, BlankAddressInFullReturnsAtOnce) {
    WebRequest r;
    r.url = "   ";
    // A blank address returns empty and starts no transfer, so none is left active.
    EXPECT_EQ(request(r, Profile::Full).body, "");
    EXPECT_EQ(activeTransfers(), 0u);
}

// Faults: what each profile and the plain fetch make of them.
TEST_F(EngineTest, FaultsGiveTheStatedResults) {
    RawServer reset([](int fd, const std::string&) {
        // Sends ten of the 100 promised bytes, then resets the connection 200 ms later.
        RawServer::send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        linger l{1, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof l);  // close sends a reset
    });
    const std::string refused = "http://127.0.0.1:" + std::to_string(testing::closedPort()) + "/x";
    // Fetched once with Basic to serve as the expected body in every column of the 5 MB case.
    const std::string big = request(get("/big"), Profile::Basic).body;
    ASSERT_EQ(big.size(), 5u * 1024 * 1024);
    EXPECT_EQ(big[4096 * 3], 'd');
    struct {
        const char* name;
        std::string url;
        std::string basic, full, plain;  // expected bodies
    } cases[] = {
        {"connection refused", refused, "", "", ""},
        // A failed read ends the body; the plain fetch wants a whole response.
        {"reset mid-body", reset.url("/r"), "0123456789", "0123456789", ""},
        {"truncated chunked body", http.url("/truncated-chunked"), "partial", "partial", ""},
        {"5 MB body", http.url("/big"), big, big, big},
        {"status 404", http.url("/missing"), "missing", "missing", "missing"},
        {"non-numeric port", "http://127.0.0.1:abc/x", "", "", ""},
        {"empty host", "http:///x", "", "", ""},
    };
    // A failed read ends both profiles' bodies with whatever arrived, while plainFetch wants a
    // whole response. A 404 still returns its body. A non-numeric port or an empty host gives
    // empty everywhere.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WebRequest r;
        r.url = c.url;
        EXPECT_EQ(request(r, Profile::Basic).body, c.basic);
        EXPECT_EQ(request(r, Profile::Full).body, c.full);
        EXPECT_EQ(plainFetch(c.url), c.plain);
    }
}

TEST_F(EngineTest, HeaderBlockOverBufferGivesNoHeadersOrCookies) {
    WebRequest r = get("/longheaders");
    r.wantHeaders = true;
    r.wantCookies = true;
    for (Profile p : {Profile::Basic, Profile::Full}) {
        // Past the buffer, the body still arrives, but neither headers nor received cookies come
        // back, in either profile.
        WebResponse got = request(r, p);
        EXPECT_EQ(got.body, "fine");
        EXPECT_EQ(got.headers, "");
        EXPECT_EQ(got.receivedCookies, "");
    }
}

TEST_F(EngineTest, SlowTrickles) {
    // Gaps of 3 s against a 1 s limit: the client gives up after its first
    // second of silence, however late it looks.
    WebRequest r = get("/drip/3000/3");
    r.timeoutSeconds = 1;
    // Basic returns empty on the time-out; Full returns its time-out message.
    EXPECT_EQ(request(r, Profile::Basic).body, "");
    EXPECT_EQ(request(r, Profile::Full).body, timeoutMessage());
    // The plain fetch gives up only when nothing arrives for its idle time.
    PlainFetchLimits limits;
    limits.idleTimeoutMs = 1500;
    // Six bytes 400 ms apart: each gap is under the 1.5 s idle limit, so all six arrive.
    EXPECT_EQ(plainFetch(http.url("/drip/400/6"), limits), "abcdef");  // 2 s in all
    limits.idleTimeoutMs = 500;
    // /held sends nothing, so 500 ms of silence ends the fetch with an empty result.
    EXPECT_EQ(plainFetch(http.url("/held"), limits), "");
}

// Connections: each thread keeps its connection to a host open between its
// requests; the server here keeps connections open too, and the requests run on
// threads of their own, whose end closes what they kept.
class ConnectionReuseTest : public testing::WebTest {
protected:
    void SetUp() override {
        WebTest::SetUp();
        // The client's port names the connection a request came on.
        http.server.Get("/port", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(std::to_string(req.remote_port), "text/plain");
        });
        // Answers only when the server stops: the client's time-out and stop come first.
        http.server.Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            caixing::testing::waitUntil([this] { return http.stopping(); }, std::chrono::seconds(60));
            res.set_content("late", "text/plain");
        });
        // start(true) keeps server-side connections open, so a reused client connection shows up
        // as the same remote port.
        http.start(true);
    }
    void TearDown() override { EXPECT_TRUE(testing::transfersDrained()); }
    LoopbackServer http;
};

TEST_F(ConnectionReuseTest, EachThreadReusesItsOwnConnection) {
    // Both profiles, own cookies (kept apart from the store) and the plain fetch.
    auto portsOfOneThread = [this] {
        std::set<std::string> ports;
        WebRequest r;
        r.url = http.url("/port");
        for (int i = 0; i < 3; ++i) ports.insert(request(r, Profile::Basic).body);
        ports.insert(request(r, Profile::Full).body);
        ports.insert(plainFetch(r.url));
        r.cookies = "own=1";
        ports.insert(request(r, Profile::Basic).body);
        return ports;
    };
    std::set<std::string> first, second;
    std::thread a([&] { first = portsOfOneThread(); });
    std::thread b([&] { second = portsOfOneThread(); });
    a.join();
    b.join();
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    // A failed request would return an empty body, so a non-empty port shows /port answered.
    EXPECT_FALSE(first.begin()->empty());
    EXPECT_NE(first, second);
}

TEST_F(ConnectionReuseTest, AStoppedTransferClosesItsConnection) {
    std::string before, timedOut, abandoned, after;
    // After a time-out and again after an abandon, the next request arrives on a fresh port, so
    // there are three distinct ports. The late reply from /slow never shows up in a later body.
    std::thread t([&] {
        WebRequest r;
        r.url = http.url("/port");
        before = request(r, Profile::Basic).body;
        WebRequest slow;
        slow.url = http.url("/slow");
        slow.timeoutSeconds = 1;
        timedOut = request(slow, Profile::Basic).body;
        after = request(r, Profile::Basic).body;
        auto flag = std::make_shared<std::atomic<bool>>(false);
        std::thread stopper([flag] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            flag->store(true);
        });
        abandoned = plainFetch(http.url("/slow"), flag);
        stopper.join();
        // after holds the two post-stop bodies joined by one space, split apart below.
        after += " " + request(r, Profile::Basic).body;
    });
    t.join();
    EXPECT_EQ(timedOut, "");
    EXPECT_EQ(abandoned, "");
    // Fresh connections after each stop, and none brings the late reply.
    const std::size_t space = after.find(' ');
    ASSERT_NE(space, std::string::npos);
    const std::set<std::string> ports{before, after.substr(0, space), after.substr(space + 1)};
    EXPECT_EQ(ports.size(), 3u) << before << " " << after;
    // A reused connection could have delivered /slow's held reply to the next request, so neither
    // later body may contain it.
    EXPECT_EQ(after.find("late"), std::string::npos);
}

}  // namespace
}  // namespace caixing::web
