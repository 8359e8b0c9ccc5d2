// CPU of reading one listing page of 40 items (layout recognition, patterns,
// pairing, rows), beside a plain std::string::find scan that picks the same
// fields out of the same page, with the ratio; and the share of the time spent
// in the pattern searches alone.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <map>
#include <string>

#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "collect/listing_page.h"
#include "listing_pages.h"
#include "pattern/text_pattern.h"
#include "text/codepage.h"

#ifdef CAIXING_BENCH_SANDBOX
#include <time.h>

#include "support/sandbox_process.h"
#endif

namespace {

using namespace caixing;
using namespace caixing::collect::testpages;

// A page of 40 items with the bulk of a real listing page: a long head, some
// markup around every item, and a pager at the end.
std::string listingPage(std::string (*item)(const Item&)) {
    std::string filler;
    for (int i = 0; i < 600; ++i)
        filler += "<DIV class=nav-item><A href=\"http://shop.localhost/x" + std::to_string(i) + "\">分类</A></DIV>\r\n";
    std::string body;
    for (int i = 0; i < 40; ++i) {
        Item it{std::to_string(520000000 + i), "女装 连衣裙 夏季新款 " + std::to_string(i), std::to_string(10 + i) + ".50"};
        body += item(it) + std::string(1200, ' ') + "<SPAN>销量 12 件</SPAN>\r\n";
    }
    return text::gbk("<HTML><HEAD><TITLE>shop</TITLE></HEAD>\r\n<BODY>" + filler + body +
                     "<DIV data=\"{分页器&quot;:1}\">" + filler + "</BODY></HTML>");
}

const std::map<std::string, std::string>& pages() {
    static const std::map<std::string, std::string> all = {
        {"Ordinary", listingPage(ordinaryItem)},
        {"Wangpu", listingPage(wangpuItem)},
        {"ShopStreet", listingPage(shopStreetItem)},
        {"NewTmall", listingPage(tmallItem)},
    };
    return all;
}

void BM_ExtractListingItems(benchmark::State& state, std::string layout) {
    const std::string& page = pages().at(layout);
    std::size_t rows = 0;
    for (auto _ : state) {
        auto got = collect::extractListingItems(page, "item.taobao.localhost");
        rows = got.rows.size();
        benchmark::DoNotOptimize(got);
    }
    if (rows != 40) state.SkipWithError("expected 40 rows");
    state.counters["page_kB"] = static_cast<double>(page.size()) / 1024.0;
}

// The item and price searches of the ordinary layout alone (the patterns' share).
void BM_OrdinaryPatternsOnly(benchmark::State& state) {
    const std::string& page = pages().at("Ordinary");
    std::string_view text = page.substr(0, page.find(text::gbk("分页器&quot")));
    pattern::TextPattern items, prices;
    items.compile("<DIV class=title .*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes", false);
    prices.compile(text::gbk(">￥</span> <em>(.*?)</em>"), false);
    for (auto _ : state) {
        auto a = items.searchAll(text);
        auto b = prices.searchAll(text);
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
    }
}

// Reference: the same fields of the ordinary layout picked with plain finds.
void BM_ReferenceFindScan(benchmark::State& state) {
    const std::string& page = pages().at("Ordinary");
    const std::string yuan = text::gbk(">￥</SPAN> <EM>");
    std::size_t rows = 0;
    for (auto _ : state) {
        std::vector<itemlist::ItemRow> out;
        std::size_t at = 0, priceAt = 0;
        const std::size_t end = page.find(text::gbk("分页器&quot"));
        while ((at = page.find("<DIV class=title ", at)) < end) {
            itemlist::ItemRow row;
            std::size_t href = page.find(" href=\"", at) + 7;
            std::size_t hrefEnd = page.find('"', href);
            row.itemAddress = page.substr(href, hrefEnd - href);
            std::size_t name = page.find('>', hrefEnd) + 1;
            row.itemName = page.substr(name, page.find("</A>", name) - name);
            std::size_t id = row.itemAddress.find("offer/") + 6;
            row.itemId = row.itemAddress.substr(id, row.itemAddress.find(".html", id) - id);
            priceAt = page.find(yuan, priceAt);
            if (priceAt < end) {
                priceAt += yuan.size();
                row.itemPrice = page.substr(priceAt, page.find("</EM>", priceAt) - priceAt);
            }
            out.push_back(std::move(row));
            at = name;
        }
        rows = out.size();
        benchmark::DoNotOptimize(out);
    }
    if (rows != 40) state.SkipWithError("reference expected 40 rows");
}

BENCHMARK_CAPTURE(BM_ExtractListingItems, Ordinary, std::string("Ordinary"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractListingItems, Wangpu, std::string("Wangpu"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractListingItems, ShopStreet, std::string("ShopStreet"))->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_ExtractListingItems, NewTmall, std::string("NewTmall"))->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_OrdinaryPatternsOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceFindScan)->Unit(benchmark::kMicrosecond);

// The pattern searches' share of reading an ordinary page, from runs of the
// two interleaved so that a busy machine weighs on both alike.
double patternShare() {
    const std::string& page = pages().at("Ordinary");
    std::string_view text = std::string_view(page).substr(0, page.find(text::gbk("分页器&quot")));
    pattern::TextPattern items, prices;
    items.compile("<DIV class=title .*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes", false);
    prices.compile(text::gbk(">￥</span> <em>(.*?)</em>"), false);
    double whole = 0, patterns = 0;
    for (int i = 0; i < 300; ++i) {
        std::clock_t a = std::clock();
        benchmark::DoNotOptimize(collect::extractListingItems(page, "item.taobao.localhost"));
        std::clock_t b = std::clock();
        benchmark::DoNotOptimize(items.searchAll(text));
        benchmark::DoNotOptimize(prices.searchAll(text));
        std::clock_t c = std::clock();
        whole += static_cast<double>(b - a);
        patterns += static_cast<double>(c - b);
    }
    return whole > 0 ? 100.0 * patterns / whole : 0.0;
}

// Keeps the CPU time per iteration of every run for the summary.
class Collecting : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> cpuMicros;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (!r.error_occurred) cpuMicros[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
};

#ifdef CAIXING_BENCH_SANDBOX
double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// A whole shop walk of 100 pages against the sandbox without latency: the CPU
// of the walking thread (the requests run on threads of their own, so this is
// the address recognition, the walk, the patterns and the list, not the fetch).
void sandboxWalk() {
    SandboxProcess sandbox({"--items", "4800", "--latency-ms", "0"});
    if (!sandbox.ok()) {
        std::printf("\nsandbox walk: the sandbox did not start\n");
        return;
    }
    platform::SiteSettings site;
    site.itemDetailHost = sandbox.host("detail");
    site.tmallDetailHost = sandbox.host("detail.tmall");
    site.securityCheckHost = sandbox.host("sec");
    itemlist::ItemList list;
    platform::RunLog log;
    collect::ListingWalk walk;
    collect::HttpListingBrowser browser;
    collect::Collector collector(list, log, walk, browser, site);
    collect::ListingFetchHooks hooks;
    hooks.sleep = [](std::chrono::milliseconds) {};
    collector.setFetchHooks(hooks);
    collector.setMode(collect::CollectionMode::Shop);
    const auto wall0 = std::chrono::steady_clock::now();
    const double cpu0 = threadCpuMs();
    collector.addToList("http://" + sandbox.host("shop-1") + "/");
    const double cpu = threadCpuMs() - cpu0;
    const double wall = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count();
    const int pages = walk.pageCounter;
    std::printf("\nsandbox shop walk (8 items a page): %d pages, %d rows; walking thread CPU %.3f ms per page, "
                "wall %.2f ms per page (fetch included)\n",
                pages, list.rowCount(), pages ? cpu / pages : 0.0, pages ? wall / pages : 0.0);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Collecting reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.cpuMicros;
    const double reference = t["BM_ReferenceFindScan"];
    std::printf("\nper listing page of 40 items (CPU, target <= 5000 us):\n");
    for (const char* layout : {"Ordinary", "Wangpu", "ShopStreet", "NewTmall"}) {
        const double ours = t[std::string("BM_ExtractListingItems/") + layout];
        if (ours > 0 && reference > 0)
            std::printf("  %-10s %9.1f us   reference find scan %7.1f us   ratio %6.1fx\n", layout, ours, reference,
                        ours / reference);
    }
    std::printf("  share in the pattern searches (Ordinary, interleaved runs): %.0f%%\n", patternShare());
#ifdef CAIXING_BENCH_SANDBOX
    sandboxWalk();
#endif
    benchmark::Shutdown();
    return 0;
}
