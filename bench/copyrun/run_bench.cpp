// run_bench [ITEMS] [LATENCY_MS]: a copy run of ITEMS (1000) offers against the
// sandbox answering every request after LATENCY_MS (20) milliseconds, pictures
// included. Prints the wall time beside the bound that five workers allow (the
// sum of the latencies of the requests made, divided by five) and the peak
// memory beside the package size.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "itemlist/item_list.h"
#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "platform/process.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"
#include "web/com_web_request.h"
#include "web/plain_fetch.h"
#include "web/web_request.h"

#include "bench_line.h"
#include "copy_fixture.h"

using namespace caixing;

namespace {

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 20;
    web::initialize();

    SandboxProcess sandbox({"--items", std::to_string(items), "--latency-ms", std::to_string(latencyMs)});
    if (!sandbox.ok()) {
        std::fprintf(stderr, "run_bench: the sandbox did not start\n");
        return 1;
    }
    const caixing::testing::TempFolder folder;
    platform::SiteSettings site;
    const copyrun::CredentialPool pool = bench::sandboxKeys(sandbox, folder, site);
    if (pool.empty()) {
        std::fprintf(stderr, "run_bench: no credentials\n");
        return 1;
    }

    platform::QueueWindowPort port;
    platform::ScopedWindowPort scoped(&port);
    itemlist::ItemList list;
    bench::appendOffers(list, items);
    platform::RunLog log;
    copyrun::CopySettings settings;
    const std::string packagePath = folder.file("items.csv");
    bench::everyPictureSettings(settings, packagePath);
    bench::QuietView view;

    // The program runs on the first processor only; so does this run.
    platform::pinToFirstCpu();
    copyrun::CopyRun run(copyrun::RunEnvironment{list, log, settings, pool, view, site.openApiGatewayHost});
    const auto start = std::chrono::steady_clock::now();
    if (!run.start()) return 1;
    port.waitUntil([&] { return !run.running(); });
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    // The requests of the run, from its log: one offer request per item and per
    // retry, one fetch per description picture (one more per second try), one
    // per main picture.
    const std::string text = text::gbkToUtf8(log.text());
    const int offerRequests = count(text, " 个宝贝:") + count(text, "个宝贝下载失败！正在重试！");
    const int descriptionFetches = (count(text, " 个宝贝 描述图片 ") - count(text, "字节集为0")) +
                                   count(text, "字节集为0 正在重新下载");
    const int mainFetches = count(text, "张 宝贝主图数据");
    const int requests = offerRequests + descriptionFetches + mainFetches;
    const double bound = requests * latencyMs / 1000.0 / copyrun::CopyRun::kWorkers;

    // Reference: five bare threads making the same number of plain requests to the
    // sandbox (same latency) with no copy work, measured now on this machine.
    const std::string probe = site.configBaseUrl + "/logo.xml";
    const auto refStart = std::chrono::steady_clock::now();
    {
        std::vector<std::thread> bare;
        for (int t = 0; t < copyrun::CopyRun::kWorkers; ++t)
            bare.emplace_back([&, t] {
                for (int i = t; i < requests; i += copyrun::CopyRun::kWorkers) web::plainFetch(probe);
            });
        for (auto& t : bare) t.join();
    }
    const double reference = std::chrono::duration<double>(std::chrono::steady_clock::now() - refStart).count();

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const double peakMb = usage.ru_maxrss / 1024.0;
    const double packageMb = static_cast<double>(std::filesystem::file_size(packagePath)) / (1024.0 * 1024.0);
    const double memoryBound = 2.5 * packageMb + 100.0;

    std::printf("items %d, succeeded %d, requests %d (offer %d, description %d, main %d), latency %d ms\n",
                items, run.succeeded(), requests, offerRequests, descriptionFetches, mainFetches, latencyMs);
    std::printf("wall time   %8.2f s   five-worker bound %8.2f s   ratio %.3f (target <= 1.15)\n", wall, bound,
                wall / bound);
    std::printf("bare fetches %7.2f s   (five threads, same requests, no copy work)   run / bare %.3f\n",
                reference, wall / reference);
    std::printf("peak memory %8.1f MB  2.5 x package %.1f MB + 100 MB = %.1f MB   ratio %.3f (target <= 1)\n",
                peakMb, packageMb, memoryBound, peakMb / memoryBound);
    caixing::bench::benchLine("run_vs_bound", wall, bound, 1.03);
    return 0;
}
