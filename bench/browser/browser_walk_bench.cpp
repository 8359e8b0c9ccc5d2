// A 20-page shop walk through the real browser (offscreen) against the sandbox
// with --latency-ms 0, with the window's fetch hooks (waits that keep
// processing events). Prints the seconds per page beside the floor the listing
// fetch sets (three one-second passes per page) and the headless browser's
// figure, where the time goes (page load, document writing, the rest of the
// passes, extraction and logging), and the longest stretch in which the event
// loop did not run (target: at most 100 ms).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "bench_line.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <unistd.h>

#include "browser/browser_profile.h"
#include "browser/environment.h"
#include "browser/qt_listing_browser.h"
#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "support/browser_home.h"
#include "support/files.h"
#include "support/sandbox_process.h"

namespace {

using namespace caixing;
using Clock = std::chrono::steady_clock;

// Converts a steady_clock duration to fractional seconds; for example, 1500 ms gives 1.5.
double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Window port for a benchmark driven entirely from the main thread: tasks run inline, and
// onWindowThread answers true unconditionally.
class QtPort : public platform::WindowPort {
public:
    void run(const std::function<void()>& task) override { task(); }
    // Waits that process messages end up here, so Qt can deliver page loads and the ticker's
    // timeouts while the listing fetch waits.
    void processPendingMessages() override { QCoreApplication::processEvents(); }
    bool onWindowThread() const override { return true; }
};

// Times what the listing fetch asks of the browser.
class TimedBrowser : public collect::ListingBrowser {
public:
    // A loadFinished adds time only while a navigate is pending and then clears the flag, so each
    // navigate contributes to load at most once; a loadFinished with nothing pending adds nothing.
    explicit TimedBrowser(browser::QtListingBrowser& inner) : inner_(inner) {
        QObject::connect(inner_.page(), &QWebEnginePage::loadFinished, [this](bool) {
            if (waitingForLoad_) load += Clock::now() - navigated_;
            waitingForLoad_ = false;
        });
    }
    // Every navigate counts as a fetch, including the shop's first page, and starts the load
    // clock.
    void navigate(const std::string& url) override {
        ++pages;
        navigated_ = Clock::now();
        waitingForLoad_ = true;
        inner_.navigate(url);
    }
    std::string currentAddress() const override { return inner_.currentAddress(); }
    bool complete() const override { return inner_.complete(); }
    bool busy() const override { return inner_.busy(); }
    // The whole time spent inside inner_.documentHtml is charged to write, and the returned size
    // is added to bytes for the kB-per-page figure.
    std::string documentHtml() override {
        const auto start = Clock::now();
        std::string document = inner_.documentHtml();
        write += Clock::now() - start;
        bytes += document.size();
        return document;
    }
    // Totals over the whole walk; main divides each of them by pages to get per-page figures.
    int pages = 0;
    std::size_t bytes = 0;
    Clock::duration load{}, write{};

private:
    browser::QtListingBrowser& inner_;
    Clock::time_point navigated_;
    bool waitingForLoad_ = false;
};

// Sums the time spent inside the window hooks' sleep over the whole walk.
struct Hooked {
    Clock::duration waited{};
};

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform is set only if the caller has not set one (overwrite flag 0), and it
    // is set before QApplication, which picks its platform when constructed.
    browser::prepareEnvironment();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Declared outside the inner block, so the private home outlives the application, the sandbox
    // and the page.
    const caixing::testing::PrivateBrowserHome home;
    int status = 0;
    {
        // The inner scope ends the application and every Qt object before home goes away.
        QApplication app(argc, argv);
        QtPort port;
        platform::ScopedWindowPort installed(&port);
        // 960 offers: shop 1 lists 160 of them, 8 a page = 20 listing pages.
        SandboxProcess sandbox({"--latency-ms", "0", "--items", "960"});
        if (!sandbox.ok()) {
            std::fprintf(stderr, "sandbox did not start\n");
            return 1;
        }
        // The sandbox's settings are written into the private home and read back the way the
        // program reads its site.ini.
        const std::string ini = (home.path() / "site.ini").string();
        caixing::testing::writeFile(ini, sandbox.siteSettingsIni());
        const platform::SiteSettings site = platform::loadSiteSettings(ini);
        const std::string shop = "http://" + sandbox.host("shop-1") + "/";

        // The headless browser as the reference walk (no waits).
        itemlist::ItemList headlessList;
        platform::RunLog headlessLog;
        collect::ListingWalk headlessWalk;
        collect::HttpListingBrowser headless;
        collect::Collector reference(headlessList, headlessLog, headlessWalk, headless, site);
        reference.setMode(collect::CollectionMode::Shop);
        collect::ListingFetchHooks noWait;
        // The reference walk's sleep returns at once, so its time is fetching and reading only.
        noWait.sleep = [](std::chrono::milliseconds) {};
        reference.setFetchHooks(noWait);
        auto start = Clock::now();
        reference.addToList(shop);
        const double headlessSeconds = seconds(Clock::now() - start);
        // The page total comes from the headless walk; the browser walk's fetches are counted
        // separately by TimedBrowser.
        const int pageTotal = headlessWalk.pageTotal;

        // The longest time between two runs of a 5 ms timer = the longest
        // stretch without event processing.
        QElapsedTimer beat;
        qint64 longestGap = 0;
        std::vector<std::pair<double, qint64>> stalls;  // (seconds into the walk, ms) over 50 ms
        QTimer ticker;
        Clock::time_point walkStart;
        // The first timeout only starts the timer. Each later one measures the time since the
        // previous one; for example, a 120 ms gap raises longestGap to 120 and is recorded as a
        // stall because it exceeds 50.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (!beat.isValid()) {
                beat.start();
                return;
            }
            const qint64 gap = beat.restart();
            longestGap = std::max(longestGap, gap);
            if (gap > 50) stalls.emplace_back(seconds(Clock::now() - walkStart), gap);
        });

        // The page has no parent, so it is deleted by hand once the walk has finished.
        QWebEnginePage* page = browser::newPage(nullptr);
        browser::QtListingBrowser real(page, &browser::cookieBridge());
        TimedBrowser timed(real);
        itemlist::ItemList list;
        platform::RunLog log;
        collect::ListingWalk walk;
        collect::Collector collector(list, log, walk, timed, site);
        collector.setMode(collect::CollectionMode::Shop);
        Hooked hooked;
        // The window hooks' own sleep is kept and wrapped so that the time of every wait is added
        // to hooked.waited. The wrapper captures locals that live until the end of this block.
        collect::ListingFetchHooks hooks = browser::windowFetchHooks();
        auto sleep = hooks.sleep;
        hooks.sleep = [&](std::chrono::milliseconds ms) {
            const auto t = Clock::now();
            sleep(ms);
            hooked.waited += Clock::now() - t;
        };
        collector.setFetchHooks(hooks);
        // The ticker starts only now, so the headless walk's time never counts as a stall.
        ticker.start(5);
        start = walkStart = Clock::now();
        collector.addToList(shop);
        const auto total = Clock::now() - start;
        ticker.stop();
        delete page;

        const int fetches = timed.pages;
        const double perPage = seconds(total) / fetches;
        // With this floor, 3.6 s per page gives a ratio of 1.20.
        const double floor = 3.0;
        std::printf("browser walk of %d listing pages (%d fetches with the first page), %d rows (headless: %d)\n",
                    pageTotal, fetches, list.rowCount(), headlessList.rowCount());
        std::printf("%-34s %10s %10s %8s\n", "figure", "ours", "reference", "ratio");
        std::printf("%-34s %10.3f %10.3f %8.2f   (reference: the 3-pass floor)\n", "seconds per page", perPage, floor,
                    perPage / floor);
        // The headless time is divided by the browser's fetch count, so both per-page figures
        // share one denominator.
        std::printf("%-34s %10.3f %10.3f %8.2f   (reference: headless browser)\n", "seconds per page", perPage,
                    headlessSeconds / fetches, perPage / (headlessSeconds / fetches));
        std::printf("%-34s %10lld %10d %8.2f   (reference: target)\n", "longest event-loop stall (ms)",
                    static_cast<long long>(longestGap), 100, static_cast<double>(longestGap) / 100.0);
        std::printf("where a page's time goes (s/page):\n");
        std::printf("  page load (navigate to load finished)   %7.3f\n", seconds(timed.load) / fetches);
        std::printf("  document writing (serializer + GBK)     %7.3f  (%.0f kB/page)\n", seconds(timed.write) / fetches,
                    static_cast<double>(timed.bytes) / 1024.0 / fetches);
        // Page loads happen inside these waits, so this row overlaps the page-load row; the rows
        // do not add up to the total.
        std::printf("  waits of the passes (events processed)  %7.3f  (the load happens inside them)\n",
                    seconds(hooked.waited) / fetches);
        // The rest is the total minus waits and writing; load is not subtracted because it already
        // lies within the waits.
        std::printf("  extraction, log and the rest            %7.3f\n",
                    seconds(total - hooked.waited - timed.write) / fetches);
        std::printf("event-loop stalls over 50 ms (s into the walk: ms):");
        for (const auto& [at, ms] : stalls) std::printf(" %.2f:%lld", at, static_cast<long long>(ms));
        std::printf("\n");
        // The summary line is printed only when both walks produced the same number of rows;
        // otherwise the exit status is 1.
        if (list.rowCount() != headlessList.rowCount()) {
            std::fprintf(stderr, "row counts differ\n");
            status = 1;
        } else {
            // The name ends in _s_per_page, so the 0.5 goal applies to perPage itself: 0.4 s per
            // page is met whatever the headless figure is.
            bench::benchLine("browser_walk_s_per_page", perPage, headlessSeconds / fetches, 0.5);
        }
    }
    return status;
}
