// resume_bench [ITEMS] [LATENCY_MS] [KILL_AT]: what a crash costs. caixing-cli
// copies ITEMS (200) sandbox offers, answered after LATENCY_MS (20) ms each, in
// three ways side by side: once without interruption; once killed with SIGKILL
// after KILL_AT (half of ITEMS) items were logged as done and then run again
// with the same --out. Prints the items the resumed run requested beside the
// items that were left, and the resumed run's wall time beside the share of the
// uninterrupted run that the items left take.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "bench_line.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

using namespace caixing;
using caixing::testing::readFile;

namespace {

int count(const std::string& hay, const std::string& needle) {
    int n = 0;
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) ++n;
    return n;
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// caixing-cli prints the log in UTF-8. An item's first line is "…开始下载 第：r/N
// 个宝贝:name" (the main pictures' line has two spaces before 个宝贝).
const std::string kDone = "个宝贝 下载完成！\r\n";

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 200;
    const int latencyMs = argc > 2 ? std::atoi(argv[2]) : 20;
    const int killAt = argc > 3 ? std::atoi(argv[3]) : items / 2;

    SandboxProcess sandbox({"--items", std::to_string(items), "--latency-ms", std::to_string(latencyMs)});
    if (!sandbox.ok()) {
        std::fprintf(stderr, "resume_bench: the sandbox did not start\n");
        return 1;
    }
    const caixing::testing::TempFolder folder;
    const std::string dir = folder.str();
    caixing::testing::writeFile(dir + "/options.ini", "[SAVE]\r\ntype=5\r\n[DL_PIC]\r\ndownload=" +
                                                          text::gbk("真") + "\r\n" + sandbox.siteSettingsIni());
    std::string list;
    for (int i = 1; i <= items; ++i) {
        char id[16];
        std::snprintf(id, sizeof id, "6%011d", i);
        list += (list.empty() ? "" : "\r\n") + std::string(id) + "||" + id + "||1.0||http://a/" + id;
    }
    caixing::testing::writeFile(dir + "/list.txt", list);
    std::filesystem::create_directories(dir + "/whole");
    std::filesystem::create_directories(dir + "/resumed");
    auto command = [&](const std::string& out, const std::string& log) {
        return std::string(CAIXING_CLI) + " copy --list " + dir + "/list.txt --out " + dir + "/" + out +
               "/pkg.csv --settings " + dir + "/options.ini > " + dir + "/" + log + " 2> " + dir + "/" + log + ".err";
    };

    auto t0 = std::chrono::steady_clock::now();
    if (std::system(command("whole", "whole.log").c_str()) != 0) {
        std::fprintf(stderr, "resume_bench: the uninterrupted run failed\n");
        return 1;
    }
    const double whole = seconds(t0);

    t0 = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child == 0) {
        execl("/bin/sh", "sh", "-c", ("exec " + command("resumed", "first.log")).c_str(), nullptr);
        _exit(127);
    }
    while (count(readFile(dir + "/first.log"), kDone) < killAt) {
        if (waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "resume_bench: the run ended before it was killed\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const double first = seconds(t0);
    const int doneAtKill = count(readFile(dir + "/first.log"), kDone);

    t0 = std::chrono::steady_clock::now();
    const int again = std::system(command("resumed", "second.log").c_str());
    const double resumed = seconds(t0);
    const std::string err = readFile(dir + "/second.log.err");
    // "resuming: N of M items"
    const std::size_t at = err.find("resuming: ");
    int journaled = 0, listed = 0;
    if (again != 0 || at == std::string::npos ||
        std::sscanf(err.c_str() + at, "resuming: %d of %d items", &journaled, &listed) != 2) {
        std::fprintf(stderr, "resume_bench: the second run did not resume:\n%s", err.c_str());
        return 1;
    }
    const int left = items - journaled;
    const int requested = count(readFile(dir + "/second.log"), "/" + std::to_string(items) + " 个宝贝:");
    const double share = whole * left / items;

    std::printf("items %d, latency %d ms, killed after %d logged done (%.2f s), journal held %d\n", items,
                latencyMs, doneAtKill, first, journaled);
    std::printf("resumed run requested %5d items   items left %5d   ratio %.3f (target 1)\n", requested, left,
                static_cast<double>(requested) / left);
    std::printf("resumed run %8.2f s   uninterrupted %.2f s x %d/%d left = %.2f s   ratio %.3f\n", resumed, whole,
                left, items, share, resumed / share);
    std::printf("killed + resumed %.2f s   uninterrupted %.2f s   ratio %.3f\n", first + resumed, whole,
                (first + resumed) / whole);
    // The resumed run copies the items left and no more, in about their share of the time.
    const bool requestedMet = caixing::bench::benchLine("resume_requested_vs_left", requested, left, 1);
    caixing::bench::benchLine("resume_time_vs_share", resumed, share, 1.25);
    return requestedMet ? 0 : 1;
}
