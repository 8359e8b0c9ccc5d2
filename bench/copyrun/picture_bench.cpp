// picture_bench [ITEMS] [LATENCY_MS]: copy runs whose time is their pictures.
//
// ITEMS (200) offers of 5 main and 8 description pictures of 60 KB each, every
// request answered after LATENCY_MS (50) milliseconds, copied twice by the same
// binary side by side: with the workers' pictures in flight together and one
// fetch per picture, and with one at a time and two fetches per description
// picture (the old request sequence) as the reference. Then one item whose main
// picture never ends, for the run's peak memory.
//
//   picture_run_vs_sequential  wall time, ours / the old sequence      goal <= 0.25
//   picture_run_vs_bound       wall time / (items / 5) x (offer latency + ceil(pictures / 6) x picture latency)
//                                                                       goal <= 1.3
//   requests_per_item          requests the sandbox saw per item, against 1 + 8 + 5   exactly
//   endless_picture_peak_mb    peak resident memory of the run with the endless picture   <= 60
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "copyrun/pictures.h"
#include "itemlist/item_list.h"
#include "platform/process.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"
#include "web/com_web_request.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

#include "bench_line.h"
#include "copy_fixture.h"
#include "process_figures.h"

using namespace caixing;

namespace {

constexpr int kMain = 5, kDescription = 8;

long countLines(const std::string& file) {
    std::ifstream in(file);
    long n = 0;
    for (std::string line; std::getline(in, line);) ++n;
    return n;
}

struct Run {
    double seconds = 0;
    int succeeded = 0;
    long requests = 0;  // as the sandbox saw them, offer requests included
};

// One copy run of items offers against a fresh sandbox started with args.
Run copyRun(int items, std::vector<std::string> args, copyrun::PictureFetchMode mode) {
    const caixing::testing::TempFolder folder;
    const std::string requestLog = folder.file("requests.log");
    args.insert(args.end(), {"--items", std::to_string(items), "--request-log", requestLog});
    SandboxProcess sandbox(args);
    if (!sandbox.ok()) {
        std::fprintf(stderr, "picture_bench: the sandbox did not start\n");
        std::exit(1);
    }
    platform::SiteSettings site;
    const copyrun::CredentialPool pool = bench::sandboxKeys(sandbox, folder, site);
    const long before = countLines(requestLog);  // the configuration request

    platform::QueueWindowPort port;
    platform::ScopedWindowPort scoped(&port);
    itemlist::ItemList list;
    bench::appendOffers(list, items);
    platform::RunLog log;
    copyrun::CopySettings settings;
    bench::everyPictureSettings(settings, folder.file("items.csv"));
    bench::QuietView view;
    copyrun::setPictureFetchMode(mode);
    copyrun::CopyRun run(copyrun::RunEnvironment{list, log, settings, pool, view, site.openApiGatewayHost});
    const auto start = std::chrono::steady_clock::now();
    if (!run.start()) std::exit(1);
    port.waitUntil([&] { return !run.running(); });
    Run r;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.succeeded = run.succeeded();
    r.requests = countLines(requestLog) - before;
    copyrun::setPictureFetchMode({});
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 200;
    const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 50;
    web::initialize();
    const std::vector<std::string> args = {"--latency-ms", std::to_string(latencyMs), "--main-pictures",
                                           std::to_string(kMain), "--description-pictures",
                                           std::to_string(kDescription), "--picture-kb", "60"};
    std::printf("load average before: %s\n", bench::loadAverage().c_str());
    const Run ours = copyRun(items, args, {copyrun::kPicturesInFlightPerWorker, false});
    const Run old = copyRun(items, args, {1, true});
    std::printf("load average after the two runs: %s\n", bench::loadAverage().c_str());

    const int pictures = kMain + kDescription;
    const int inFlight = copyrun::kPicturesInFlightPerWorker;
    const double bound = static_cast<double>(items) / copyrun::CopyRun::kWorkers *
                         (latencyMs + std::ceil(static_cast<double>(pictures) / inFlight) * latencyMs) / 1000.0;
    std::printf("%d items x (%d main + %d description pictures of 60 KB), %d ms per request\n", items, kMain,
                kDescription, latencyMs);
    std::printf("six in flight, one fetch each: %8.2f s  %d copied  %ld requests\n", ours.seconds, ours.succeeded,
                ours.requests);
    std::printf("one at a time, fetched twice:  %8.2f s  %d copied  %ld requests\n", old.seconds, old.succeeded,
                old.requests);
    std::printf("bound (items / 5) x (offer + ceil(%d / %d) x picture latency): %.2f s\n", pictures, inFlight, bound);

    // The endless picture: one item, its first main picture cut off at the size limit.
    std::vector<std::string> notices;
    web::LimitNoticeScope noticeScope([&](std::string_view line) { notices.emplace_back(line); });
    bench::resetPeak();
    const double rssBefore = bench::statusMiB("VmRSS:");
    const Run endless = copyRun(1, {"--main-pictures", std::to_string(kMain), "--description-pictures",
                                    std::to_string(kDescription), "--picture-kb", "60", "--endless-picture"},
                                {copyrun::kPicturesInFlightPerWorker, false});
    const double peak = bench::statusMiB("VmHWM:");
    std::printf("endless picture: %.2f s, %d copied, resident before %.1f MB, peak %.1f MB\n", endless.seconds,
                endless.succeeded, rssBefore, peak);
    for (const std::string& line : notices) std::printf("notice: %s", text::gbkToUtf8(line).c_str());
    if (notices.size() != 1) std::printf("the endless picture was not cut off at its limit\n");
    std::printf("load average after: %s\n", bench::loadAverage().c_str());

    bool ok = ours.succeeded == items && old.succeeded == items && notices.size() == 1;
    bench::benchLine("picture_run_vs_sequential", ours.seconds, old.seconds, 0.25);
    bench::benchLine("picture_run_vs_bound", ours.seconds, bound, 1.3);
    const double perItem = static_cast<double>(ours.requests) / items;
    const double expected = 1 + kDescription + kMain;
    const bool exact = bench::benchLine("requests_per_item", perItem, expected, 1.0) && perItem == expected;
    if (!exact) std::printf("requests_per_item: %.3f, not exactly %.0f\n", perItem, expected);
    bench::benchLine("endless_picture_peak_mb", peak, 60.0, 60.0);
    return ok ? 0 : 1;
}
