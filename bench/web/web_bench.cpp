// Engine overhead and abandoned requests.
//  1. A 10 KB loopback GET through request() (Basic profile) against bare
//     libcurl making the same request (the same header lines on the wire) on
//     the calling thread with one easy handle kept for all its transfers (so
//     its connection is reused, as the engine reuses its own), interleaved one
//     by one; prints both median times and their ratio (target: at most 1.1).
//     A fresh easy handle per transfer (a new connection each time) is printed
//     beside them.
//  2. 1,000 requests to a server that never answers, each abandoned by its flag
//     while it waits; prints RSS and thread count before, at the peak and after
//     the transfers have ended.
#include <arpa/inet.h>
#include <curl/curl.h>
#include <httplib.h>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <vector>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include "bench_line.h"
#include "support/loopback_server.h"
#include "web/cookie_store.h"
#include "web/web_request.h"
#include "web/transfer.h"

using Clock = std::chrono::steady_clock;

namespace {

long statusField(const char* name) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(name, 0) == 0) return std::stol(line.substr(std::string(name).size()));
    return -1;
}

size_t append(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

// The header lines the engine's Basic profile sends for a plain GET of url.
struct SameRequest {
    explicit SameRequest(const std::string& url) {
        for (std::string line :
             {std::string("Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, "
                          "application/x-shockwave-flash, application/vnd.ms-excel, "
                          "application/vnd.ms-powerpoint, application/msword, */*"),
              "Referer: " + url, std::string("Accept-Language: zh-cn")})
            headers = curl_slist_append(headers, line.c_str());
    }
    ~SameRequest() { curl_slist_free_all(headers); }
    curl_slist* headers = nullptr;
    const char* agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
};

std::string bareGet(CURL* h, const std::string& url, const SameRequest* same = nullptr) {
    std::string body;
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_PROXY, "");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
    if (same) {
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, same->headers);
        curl_easy_setopt(h, CURLOPT_USERAGENT, same->agent);
    }
    curl_easy_perform(h);
    return body;
}

// A fresh handle: a new connection for every transfer.
std::string bareGet(const std::string& url) {
    CURL* h = curl_easy_init();
    std::string body = bareGet(h, url);
    curl_easy_cleanup(h);
    return body;
}

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void overhead() {
    const std::string payload(10 * 1024, 'p');
    caixing::testing::LoopbackServer server;
    server.server.Get("/10k", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(payload, "text/plain");
    });
    // Headers and body go out in separate writes: like any web server (and the
    // sandbox), send them at once, or a reused connection waits for the
    // client's delayed acknowledgement (40 ms) before the body. Accepted
    // sockets inherit the option from the listener.
    server.server.set_socket_options([](int fd) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    });
    server.server.set_keep_alive_timeout(1);  // the engine keeps its connection till the end
    if (!server.start(true)) {
        std::fprintf(stderr, "benchmark set-up failed: no loopback server\n");
        std::exit(1);
    }
    const std::string url = server.url("/10k");
    caixing::web::WebRequest r;
    r.url = url;

    CURL* kept = curl_easy_init();  // keeps its connection between transfers
    const SameRequest same(url);
    for (int i = 0; i < 50; ++i) {  // warm-up
        bareGet(url);
        bareGet(kept, url, &same);
        caixing::web::request(r, caixing::web::Profile::Basic);
    }
    // Interleaved one by one so that both see the same machine load; medians
    // keep scheduling outliers of a busy machine out of the figures.
    const int n = 1000;
    std::vector<double> engine, bare, fresh, direct, store;
    int bad = 0;
    caixing::web::detail::TransferPlan plan;
    plan.url = url;
    caixing::web::detail::TransferPlan withStore = plan;
    withStore.useCookieStore = true;
    auto time = [](auto&& f) {
        auto a = Clock::now();
        f();
        return seconds(Clock::now() - a) * 1e6;
    };
    for (int i = 0; i < n; ++i) {
        engine.push_back(time([&] { bad += caixing::web::request(r, caixing::web::Profile::Basic).body != payload; }));
        bare.push_back(time([&] { bad += bareGet(kept, url, &same) != payload; }));
        fresh.push_back(time([&] { bad += bareGet(url) != payload; }));
        direct.push_back(time([&] { caixing::web::detail::runTransfer(plan, nullptr); }));
        store.push_back(time([&] { caixing::web::detail::runTransfer(withStore, nullptr); }));
    }
    double e = median(engine), b = median(bare);
    std::printf("10 KB loopback GET, %d each, median: request() %.1f us, bare libcurl (one handle) %.1f us, "
                "ratio %.2f (target <= 1.10)%s\n",
                n, e, b, e / b, bad ? "  [WRONG BODIES]" : "");
    std::printf("  bare libcurl with a fresh handle (new connection) per transfer: %.1f us\n", median(fresh));
    std::printf("  the engine's transfer run on the calling thread (no request thread): %.1f us without the cookie store, "
                "%.1f us with it\n",
                median(direct), median(store));
    curl_easy_cleanup(kept);
    if (bad) {
        std::fprintf(stderr, "web_bench: %d transfers brought wrong bodies\n", bad);
        std::exit(1);
    }
    caixing::bench::benchLine("engine_vs_curl", e, b, 1.10);
}

void abandoned(int count) {
    // A listener that never accepts: connections complete in the backlog and
    // the requests wait for an answer that never comes.
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(fd, 4096);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    const std::string url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/never";

    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // idle request threads of the first part end
    malloc_trim(0);
    long rssBefore = statusField("VmRSS:"), threadsBefore = statusField("Threads:");
    std::mutex m;
    std::shared_ptr<std::atomic<bool>> current;
    std::atomic<bool> done{false};
    long peakThreads = 0, peakRss = 0;
    std::thread stopper([&] {
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::lock_guard<std::mutex> lock(m);
            if (current) current->store(true);
            peakThreads = std::max(peakThreads, statusField("Threads:"));
            peakRss = std::max(peakRss, statusField("VmRSS:"));
        }
    });
    int nonEmpty = 0;
    auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        auto flag = std::make_shared<std::atomic<bool>>(false);
        {
            std::lock_guard<std::mutex> lock(m);
            current = flag;
        }
        caixing::web::WebRequest r;
        r.url = url;
        r.abandon = flag;
        nonEmpty += !caixing::web::request(r, caixing::web::Profile::Basic).body.empty();
    }
    auto issued = Clock::now();
    done = true;
    stopper.join();
    while (caixing::web::activeTransfers() != 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto drained = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));  // idle request threads end after 3 s
    malloc_trim(0);
    long rssAfter = statusField("VmRSS:"), threadsAfter = statusField("Threads:");
    std::printf("%d abandoned requests: issued in %.2f s, all transfers ended %.2f s later; non-empty results %d\n",
                count, seconds(issued - start), seconds(drained - issued), nonEmpty);
    std::printf("  threads before %ld, peak %ld, after %ld; RSS before %ld kB, peak %ld kB, after %ld kB (%+ld kB)\n",
                threadsBefore, peakThreads, threadsAfter, rssBefore, peakRss, rssAfter, rssAfter - rssBefore);
    ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    int count = argc > 1 ? std::atoi(argv[1]) : 1000;
    caixing::web::initialize();
    caixing::web::setCookieFile("");
    overhead();
    abandoned(count);
    return 0;
}
