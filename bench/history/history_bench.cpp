// history_bench [ITEMS]: two figures of the copy history.
//
// history_write_per_item_ms: a copy run of ITEMS (1000) offers against the
// sandbox with the history on; every record's write is timed inside the run
// (the reference is the run's own wall time per item). The history is opened
// before the run: creating its schema is once per program.
//
// sync_unchanged_vs_copy: a shop of ITEMS offers, copied once with caixing-cli
// (collect, then copy: the reference), then synced twice; the second sync finds
// nothing changed and is timed against the copy. It reads every offer but
// fetches no picture.
#include <sys/wait.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "history/copy_history.h"
#include "itemlist/item_list.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"
#include "web/com_web_request.h"
#include "web/web_request.h"

#include "bench_line.h"
#include "copy_fixture.h"

using namespace caixing;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// Times each write of the history it passes on: every record and the flush at
// the end of the run, so that every batch's commit is in the figure.
struct TimedSink : history::HistorySink {
    explicit TimedSink(history::HistorySink& target) : target(target) {}
    bool recordCopied(const history::OfferSnapshot& offer, std::string& why) override {
        return timed(true, [&] { return target.recordCopied(offer, why); });
    }
    bool flush(std::string& why) override {
        return timed(false, [&] { return target.flush(why); });
    }
    bool holds(const history::OfferSnapshot& offer) override { return target.holds(offer); }
    void complete(history::OfferSnapshot& offer) override { target.complete(offer); }

    template <typename Write>
    bool timed(bool record, Write write) {
        const auto start = Clock::now();
        const double cpu0 = threadCpuMs();
        const bool ok = write();
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const double cpuMs = threadCpuMs() - cpu0;
        std::lock_guard<std::mutex> lock(mutex);
        totalMs += ms;
        totalCpuMs += cpuMs;
        if (record) {
            each.push_back(ms);
            ++records;
        } else {
            flushMs += ms;
            ++flushes;
        }
        failed += ok ? 0 : 1;
        return ok;
    }
    history::HistorySink& target;
    std::mutex mutex;
    double totalMs = 0, totalCpuMs = 0, flushMs = 0;
    std::vector<double> each;
    int records = 0, flushes = 0, failed = 0;
};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

int run(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    web::initialize();
    const caixing::testing::TempFolder folder;

    {  // history_write_per_item_ms
        SandboxProcess sandbox({"--items", std::to_string(items)});
        if (!sandbox.ok()) return 1;
        platform::SiteSettings site;
        const copyrun::CredentialPool pool = bench::sandboxKeys(sandbox, folder, site);
        if (pool.empty()) return 1;
        platform::QueueWindowPort port;
        platform::ScopedWindowPort scoped(&port);
        itemlist::ItemList list;
        bench::appendOffers(list, items);
        platform::RunLog log;
        copyrun::CopySettings settings;
        settings.setOutputKind(copyrun::OutputKind::TaobaoAssistant);
        settings.setHyperlinkPolicy(copyrun::HyperlinkPolicy::Keep);
        settings.setSavePathAndDerive(text::utf8ToGbk(folder.file("items.csv")));
        bench::QuietView view;
        history::CopyHistory history(folder.file("history.sqlite"));
        std::string why;
        // Opening (creating the schema) is once per program, not part of a record's write.
        if (!history.open(why)) {
            std::printf("history: %s\n", why.c_str());
            return 1;
        }
        TimedSink timed(history);
        copyrun::RunEnvironment env{list, log, settings, pool, view, site.openApiGatewayHost};
        env.history = &timed;
        copyrun::CopyRun copy(env);
        const auto start = Clock::now();
        if (!copy.start()) return 1;
        port.waitUntil([&] { return !copy.running(); });
        const double wall = seconds(start);
        // Every record reached the file (read after the timing).
        const auto rows = history.all();
        const std::size_t held = rows ? rows->size() : 0;
        std::printf("run of %d items: %d copied, %d recorded (%d refused), %.2f s\n", items, copy.succeeded(),
                    timed.records, timed.failed, wall);
        if (timed.records == 0 || timed.failed > 0 || timed.flushes == 0 ||
            held != static_cast<std::size_t>(timed.records)) {
            std::printf("history: %zu rows for %d records\n", held, timed.records);
            return 1;
        }
        std::sort(timed.each.begin(), timed.each.end());
        // The mean holds the flushes at the end too; the median and percentiles are
        // of the records' calls alone (most only join a batch, one in a batch writes it).
        std::printf("a record's write: mean %.4f ms (with %d flush%s: %.3f ms), median %.4f ms, 99th percentile"
                    " %.3f ms, longest %.3f ms; processor time %.4f ms; %lld commits for %d records\n",
                    timed.totalMs / timed.records, timed.flushes, timed.flushes == 1 ? "" : "es", timed.flushMs,
                    timed.each[timed.each.size() / 2], timed.each[timed.each.size() * 99 / 100], timed.each.back(),
                    timed.totalCpuMs / timed.records, static_cast<long long>(history.batchesWritten()),
                    timed.records);
        caixing::bench::benchLine("history_write_per_item_ms", timed.totalMs / timed.records,
                                  wall * 1000.0 / items, 0.05);
    }

    {  // sync_unchanged_vs_copy: shop 1 lists every sixth ordinary offer.
        SandboxProcess sandbox({"--items", std::to_string(items * 6)});
        if (!sandbox.ok()) return 1;
        caixing::testing::writeFile(folder.file("options.ini"), "[SAVE]\r\ntype=5\r\n" + sandbox.siteSettingsIni());
        // Programs of their own, so each starts with an empty history.
        auto program = [&](const std::string& name) {
            fs::create_directories(folder.path() / name);
            fs::copy_file(CAIXING_CLI, folder.path() / name / "caixing-cli");
            caixing::testing::writeFile(folder.path() / name / "caixing.portable", "bench\n");
            return (folder.path() / name / "caixing-cli").string();
        };
        const std::string copier = program("copier"), syncer = program("syncer");
        const std::string shop = " --shop shop-1.localhost:" + std::to_string(sandbox.port()) + "/";
        const std::string settings = " --settings " + folder.file("options.ini");
        const std::string quiet = " > /dev/null 2>> " + folder.file("bench.err");
        for (const char* out : {"copy", "sync1", "sync2"}) fs::create_directories(folder.path() / out);

        auto start = Clock::now();
        if (run(copier + " collect" + shop + " --out " + folder.file("list.txt") + settings +
                " --no-page-wait --quiet" + quiet) != 0 ||
            run(copier + " copy --list " + folder.file("list.txt") + " --out " + folder.file("copy/items.csv") +
                settings + " --quiet" + quiet) != 0) {
            std::fprintf(stderr, "history_bench: the copy failed\n");
            return 1;
        }
        const double copySeconds = seconds(start);
        if (run(syncer + " sync" + shop + " --out " + folder.file("sync1") + settings + " --no-page-wait --quiet" +
                quiet) != 0)
            return 1;
        start = Clock::now();
        if (run(syncer + " sync" + shop + " --out " + folder.file("sync2") + settings + " --no-page-wait --quiet" +
                quiet) != 0)
            return 1;
        const double syncSeconds = seconds(start);
        const bool nothingWritten = fs::is_empty(folder.path() / "sync2");
        std::printf("shop of %d offers: copy (collect + copy) %.2f s, unchanged sync %.2f s%s\n", items, copySeconds,
                    syncSeconds, nothingWritten ? "" : " (the sync wrote files: not unchanged!)");
        if (!nothingWritten) return 1;
        caixing::bench::benchLine("sync_unchanged_vs_copy", syncSeconds, copySeconds, 0.25);
    }
    return 0;
}
