// Memory and time while a picture download streams without end.
//
// A loopback server sends a 400 MB stream (no Content-Length, as fast as the
// client reads). The plain fetch (the picture download, cut off at its size
// limit) is measured beside a bare libcurl transfer that keeps every byte, as a
// download without a limit does: the peak resident memory of each (VmHWM, reset
// between the two) above the resident memory before it, and the wall time.
// Goal: the plain fetch's peak at most a quarter of the unbounded one's.
//
//   stream_bench [MB]     the stream's length (400 by default)
#include <curl/curl.h>
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench_line.h"
#include "process_figures.h"
#include "support/loopback_server.h"
#include "web/plain_fetch.h"

namespace {

using Clock = std::chrono::steady_clock;

size_t keep(char* data, size_t size, size_t count, void* user) {
    static_cast<std::string*>(user)->append(data, size * count);
    return size * count;
}

struct Figure {
    double peakMiB = 0, seconds = 0;
    std::size_t bytes = 0;
};

template <typename Work>
Figure measure(Work work) {
    caixing::bench::resetPeak();
    const double before = caixing::bench::statusMiB("VmRSS:");
    const auto t0 = Clock::now();
    Figure f;
    f.bytes = work();
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.peakMiB = caixing::bench::statusMiB("VmHWM:") - before;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 400) << 20;
    constexpr std::size_t kPiece = 64 * 1024;
    caixing::testing::LoopbackServer server;
    server.server.Get("/stream", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("image/jpeg", [&](size_t offset, httplib::DataSink& sink) {
            static const std::string piece(kPiece, 'x');
            if (offset >= total) {
                sink.done();
                return true;
            }
            return !server.stopping() && sink.write(piece.data(), std::min(kPiece, total - offset));
        });
    });
    if (!server.start()) {
        std::fprintf(stderr, "no loopback port\n");
        return 1;
    }
    const std::string url = server.url("/stream");
    std::printf("load average before: %s\n", caixing::bench::loadAverage().c_str());
    if (!caixing::bench::resetPeak()) std::printf("(peak memory cannot be reset here: the figures are peaks since start)\n");

    const Figure ours = measure([&] { return caixing::web::plainFetch(url).size(); });
    const Figure unbounded = measure([&] {
        std::string body;
        CURL* h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, keep);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
        curl_easy_perform(h);
        curl_easy_cleanup(h);
        return body.size();
    });

    std::printf("%zu MB stream: plain fetch  peak +%7.1f MiB  %6.2f s  kept %zu bytes\n", total >> 20, ours.peakMiB,
                ours.seconds, ours.bytes);
    std::printf("%zu MB stream: unbounded    peak +%7.1f MiB  %6.2f s  kept %zu bytes\n", total >> 20,
                unbounded.peakMiB, unbounded.seconds, unbounded.bytes);
    std::printf("load average after: %s\n", caixing::bench::loadAverage().c_str());
    caixing::bench::benchLine("endless_picture_peak_memory", ours.peakMiB, unbounded.peakMiB, 0.25);
    return ours.bytes == 0 ? 0 : 1;  // the plain fetch must have given the stream up
}
