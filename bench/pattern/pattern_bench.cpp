// The patterns on hostile texts, each beside the same work on a normal text of
// the same size, with the ratio:
//   - the description picture passes (network stubbed) over 200 KB holding 6,000
//     picture tags with unquoted addresses, against a normal description of
//     200 KB with 40 pictures;
//   - the time from the stop flag to the end of the passes, over the hostile
//     description followed by pictures that take 2 ms each to download;
//   - reading a 1 MB listing page whose item blocks never reach their
//     attributes, against a normal 1 MB listing page;
//   - the hyperlink pass over 1 MB of "<a" without a closing bracket, against a
//     normal package text of 1 MB.
// --engine-alone also times the hostile texts with the pattern engines alone,
// as the program searched before (tens of seconds).
//
//   pattern_bench [--engine-alone]

#include "bench_line.h"
#include "collect/listing_page.h"
#include "copyrun/run_config.h"
#include "copyrun/description.h"
#include "copyrun/pictures.h"
#include "listing_pages.h"
#include "pattern/pattern_matcher.h"
#include "pattern/search_plan.h"
#include "pattern/text_pattern.h"
#include "platform/run_log.h"
#include "text/codepage.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace caixing;

namespace {

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double cpuOf(const std::function<void()>& work) {
    const double t0 = threadCpuSeconds();
    work();
    return threadCpuSeconds() - t0;
}

void report(const char* what, const char* name, double ours, double normal, double target) {
    std::printf("%-52s hostile %9.1f ms  normal %8.1f ms  ratio %6.2f  target <= %.0f ms: %s\n", what,
                ours * 1e3, normal * 1e3, ours / normal, target * 1e3, ours <= target ? "met" : "MISSED");
    bench::benchLine(name, ours * 1e3, normal * 1e3, target * 1e3);
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return in ? a + " " + b + " " + c : "unknown";
}

const std::string kJpeg = std::string("\xFF\xD8\xFF\xE0", 4) + "jpeg";

// 6,000 tags in 200 KB: every address unquoted, as HTML allows.
std::string hostileDescription() {
    std::string d;
    for (int i = 0; i < 6000; ++i) d += "<IMG src=http://i.localhost/" + std::to_string(1000 + i) + ".jpg>";
    while (d.size() < 200 * 1024) d += text::gbk("<p>韩版修身</p>");
    return d;
}

// 200 KB of text and markup with 40 quoted pictures, as the clean-up leaves it.
std::string normalDescription(std::size_t size) {
    std::string d;
    for (int n = 0; d.size() < size; ++n) {
        d += text::gbk("<p style=\"\"margin:0\"\">纯棉面料，舒适透气 韩版修身款式…多色可选—欢迎选购，批发价格优惠</p>");
        if (n % 12 == 0 && n / 12 < 40)
            d += "<IMG src=\"\"http://img.localhost/imgextra/i1/T1" + std::to_string(n) + ".jpg\"\" />";
    }
    d.resize(size);
    return d;
}

struct Passes {
    copyrun::RunConfig config;
    copyrun::PictureStep step;
    pattern::PatternMatcher first, second;
    int fetches = 0;

    Passes() {
        config.pictureFailurePolicy = copyrun::PictureFailurePolicy::RetryThenDelete;
        step.threadNumber = 1;
        step.row = 1;
        step.total = 1;
        step.config = &config;
        config.pictureFolder = "/nowhere";
        step.log = [](std::string_view) { return true; };
        step.fetch = [this](const std::string&, copyrun::PictureUse) -> std::optional<copyrun::Fetched> {
            ++fetches;
            return std::string(kJpeg);
        };
        step.write = [](const std::string&, const copyrun::Fetched&) { return copyrun::PictureSaved::Written; };
        step.createFolder = [](const std::string&) {};
    }
    double run(std::string description) {
        return cpuOf([&] { (void)copyrun::downloadDescriptionPictures(description, "t", step, first, second); });
    }
};

// Wall time from setting the stop flag to the end of the passes; the stub fetch
// behaves like the worker's (2 ms a picture, and a stop ends the item).
double stopLatency(const std::string& description) {
    Passes p;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    p.step.stop = stop;
    p.step.fetch = [stop](const std::string&, copyrun::PictureUse) -> std::optional<copyrun::Fetched> {
        if (stop->load()) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (stop->load()) return std::nullopt;
        return std::string(kJpeg);
    };
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point ended;
    std::thread worker([&] {
        std::string d = description;
        (void)copyrun::downloadDescriptionPictures(d, "t", p.step, p.first, p.second);
        ended = std::chrono::steady_clock::now();
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto pressed = std::chrono::steady_clock::now();
    stop->store(true);
    worker.join();
    if (ended < pressed) return -1;  // ended before the stop
    return std::chrono::duration<double>(ended - pressed).count();
}

// Item blocks that never reach their attributes after a page of real items.
std::string hostileListingPage(std::size_t size) {
    using namespace collect::testpages;
    std::string page = collect::testpages::page(ordinaryItem, {{"1001", "A", "1.00"}, {"1002", "B", "2.00"}});
    const std::string stray = "<DIV class=title id=s><A href=\"http://d.localhost/offer/9.html\" "
                              "target=_blank>x</A></DIV>\r\n";
    while (page.size() < size) page += stray;
    return page;
}

std::string normalListingPage(std::size_t size) {
    using namespace collect::testpages;
    std::vector<Item> items;
    for (int i = 0; i < 40; ++i) items.push_back({std::to_string(520000000 + i), "女装 " + std::to_string(i), "10.50"});
    std::string page = collect::testpages::page(ordinaryItem, items);
    while (page.size() < size)
        page += "<DIV class=nav-item><A href=\"http://shop.localhost/x\">" + text::gbk("分类") + "</A></DIV>\r\n";
    return page;
}

std::string normalPackageText(std::size_t size) {
    std::string t;
    while (t.size() < size)
        t += "|*|<p><a href=\"\"http://shop.localhost/item.htm\"\" target=\"\"_blank\"\"><img "
             "src=\"\"file:///out/a.jpg\"\" /></a>" +
             text::gbk("纯棉面料，舒适透气") + "</p>|*|,";
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    const bool engineAlone = argc > 1 && std::strcmp(argv[1], "--engine-alone") == 0;
    std::printf("load average %s\n", loadAverage().c_str());

    const std::string hostile = hostileDescription();
    const std::string normal = normalDescription(hostile.size());
    {
        Passes ours, reference;
        const double h = ours.run(hostile);
        const double n = reference.run(normal);
        char label[96];
        std::snprintf(label, sizeof label, "description pictures, %zu KB, 6000 unquoted tags", hostile.size() >> 10);
        report(label, "description_pictures_hostile_ms", h, n, 0.3);
        std::printf("  pictures fetched: hostile %d, normal %d (one fetch a picture)\n", ours.fetches,
                    reference.fetches);
    }
    {
        std::string withPictures = hostile;
        for (int i = 0; i < 2000; ++i)
            withPictures += "<IMG src=\"\"http://img.localhost/p" + std::to_string(i) + ".jpg\"\">";
        const double latency = stopLatency(withPictures);
        std::printf("%-52s %9.1f ms  target <= 1000 ms: %s\n", "stop during the description pictures",
                    latency * 1e3, latency >= 0 && latency <= 1.0 ? "met" : "MISSED");
        // The reference: one picture's download, the longest a stop may have to wait.
        bench::benchLine("stop_during_description_ms", latency < 0 ? 1e9 : latency * 1e3, 2.0, 1000);
    }
    {
        const std::string page = hostileListingPage(1 << 20);
        const std::string plain = normalListingPage(page.size());
        collect::ListingPageItems read;
        const double h = cpuOf([&] { read = collect::extractListingItems(page, "t.localhost"); });
        const double n = cpuOf([&] { collect::extractListingItems(plain, "t.localhost"); });
        report("listing page, 1 MB, item blocks without attributes", "listing_page_hostile_ms", h, n, 1.0);
        std::printf("  hostile page read: %s, %zu items\n", read.readable ? "yes" : "no", read.rows.size());
    }
    {
        std::string links = "href ";
        while (links.size() < (1u << 20)) links += "<a";
        const std::string plain = normalPackageText(links.size());
        platform::RunLog log;
        pattern::TextPattern p;
        std::string a = links, b = plain;
        copyrun::HyperlinkPassEnd end{};
        const double h = cpuOf([&] { end = copyrun::hyperlinkPass(a, copyrun::HyperlinkPolicy::Remove, "", p, log); });
        const double n = cpuOf([&] { copyrun::hyperlinkPass(b, copyrun::HyperlinkPolicy::Remove, "", p, log); });
        report("hyperlink pass Remove, 1 MB of \"<a\"", "hyperlink_pass_hostile_ms", h, n, 1.0);
        std::printf("  hostile pass done: %s\n", end == copyrun::HyperlinkPassEnd::Done ? "yes" : "no");
    }

    if (engineAlone) {
        pattern::detail::setPlansEnabled(false);
        Passes alone;
        std::printf("%-52s %9.1f ms\n", "engine alone: description pictures, hostile", alone.run(hostile) * 1e3);
        collect::ListingPageItems read;
        const std::string page = hostileListingPage(1 << 20);
        const double t = cpuOf([&] { read = collect::extractListingItems(page, "t.localhost"); });
        std::printf("%-52s %9.1f ms (page read: %s)\n", "engine alone: listing page, hostile 1 MB", t * 1e3,
                    read.readable ? "yes" : "no");
        pattern::detail::setPlansEnabled(true);
    }
    std::printf("load average %s\n", loadAverage().c_str());
    return 0;
}
