// Throughput of the sandbox's offer.get gateway (signature check + a full reply)
// against a static "hello" route on the same server, both over loopback with
// keep-alive connections and no added latency.
//   sandbox_bench [seconds per route, default 3] [client threads, default 4]
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "sandbox/credentials.h"
#include "sandbox/server.h"
#include "sandbox/signature.h"

namespace {

using namespace caixing::sandbox;

// Counts for one timed run; failures are replies that were missing, not status 200, or shorter
// than the expected body.
struct Result {
    long replies = 0;
    long failures = 0;
    double seconds = 0;
    // A zero duration yields 0 rather than dividing by zero.
    double perSecond() const { return seconds > 0 ? replies / seconds : 0; }
};

// Runs the given number of client threads against one route list for about the given seconds, each
// thread with its own keep-alive client, and totals the replies across all of them.
Result hammer(int port, const std::string& host, const std::vector<std::string>& targets, double seconds, int threads,
              std::size_t minimumBody) {
    std::atomic<long> replies{0}, failures{0};
    std::atomic<bool> stop{false};
    std::vector<std::thread> clients;
    auto start = std::chrono::steady_clock::now();
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&, t] {
            httplib::Client client("127.0.0.1", port);
            client.set_keep_alive(true);
            client.set_url_encode(false);
            httplib::Headers headers{{"Host", host}};
            // Each thread starts at its own index and cycles through the targets, so with 4
            // threads and 1000 targets they begin at targets 0, 1, 2 and 3.
            for (std::size_t i = static_cast<std::size_t>(t); !stop; ++i) {
                auto res = client.Get(targets[i % targets.size()], headers);
                if (res && res->status == 200 && res->body.size() >= minimumBody) ++replies;
                else ++failures;
            }
        });
    }
    // Requests still in flight when the flag is set finish before the join, so the elapsed time is
    // taken after joining to include them.
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& c : clients) c.join();
    Result r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.replies = replies;
    r.failures = failures;
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    int threads = argc > 2 ? std::atoi(argv[2]) : 4;
    SandboxOptions options;
    // Port 0 lets bind choose a free port; a negative return means binding failed.
    options.port = 0;
    options.items = 1000;
    SandboxServer server(options);
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "cannot bind\n");
        return 1;
    }
    // The server runs on its own thread until stop is called, which must happen before the join.
    std::thread serving([&] { server.serve(); });

    const Credential& key = credentials()[0];
    std::vector<std::string> offerTargets;
    // One signed request target per offer, 1000 in all, matching options.items.
    for (int i = 0; i < 1000; ++i) {
        offerTargets.push_back(offerRequestTarget(std::to_string(kFirstOrdinaryOffer + i), key.appkey, key.appsecret));
    }
    const std::string gw = "gw.localhost:" + std::to_string(port);
    // The warm-up result is discarded.
    hammer(port, gw, {"/hello"}, 0.3, threads, 5);  // warm-up
    Result offers = hammer(port, gw, offerTargets, seconds, threads, 1000);
    Result hello = hammer(port, gw, {"/hello"}, seconds, threads, 5);
    server.stop();
    serving.join();

    std::printf("sandbox offer.get replies: %10.0f /s  (%ld replies, %ld failed, %d clients)\n", offers.perSecond(),
                offers.replies, offers.failures, threads);
    std::printf("static hello replies:      %10.0f /s  (%ld replies, %ld failed)\n", hello.perSecond(), hello.replies,
                hello.failures);
    std::printf("ratio offer/hello:         %10.2f   target >= 5000 offer replies/s: %s\n",
                hello.perSecond() > 0 ? offers.perSecond() / hello.perSecond() : 0.0,
                offers.perSecond() >= 5000 ? "met" : "NOT met");
    // The exit status reflects failed replies only; missing the 5000-replies target still returns
    // 0.
    return offers.failures == 0 && hello.failures == 0 ? 0 : 1;
}
