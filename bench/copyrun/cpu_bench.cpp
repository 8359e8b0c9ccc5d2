// CPU cost of the per-item work of a copy run without network (load the reply,
// extract the fields, clean the description, build the record) and of the
// hyperlink pass over the package text of 1,000 items. Each figure is printed
// beside a reference over the same bytes (copy + plain substring scan), with
// the ratio.
//
//   copyrun_cpu_bench [items]   (default 1000)

#include "bench_line.h"
#include "copyrun/copy_run.h"
#include "copyrun/description.h"
#include "copyrun/offer_fields.h"
#include "copyrun/package.h"
#include "pattern/text_pattern.h"
#include "platform/run_log.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

using namespace caixing;

namespace {

// CPU time of the calling thread only, in seconds, so work done on other threads is not counted.
double cpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// A description of about 30 KB as the gateway sends it: escaped HTML with
// pictures, links, commas, entities and line breaks.
std::string description(int item) {
    // Whole blocks are appended until the size first reaches 30 KB, so the result can overshoot by
    // up to one block. Each block's links and picture names carry the item and block number.
    std::string d;
    int n = 0;
    while (d.size() < 30 * 1024) {
        d += "&lt;p style=&quot;margin:0,padding:0&quot;&gt;&lt;a href=&quot;https://shop.example/"
             "item" +
             std::to_string(item) + "_" + std::to_string(n) +
             ".htm&quot; target=&quot;_blank&quot;&gt;"
             "&lt;img src=&quot;https://img.example.com/imgextra/i" +
             std::to_string(n % 4) + "/T1abc" + std::to_string(n) +
             ".jpg_.webp&quot; /&gt;&lt;/a&gt;\r\n"
             "纯棉面料,舒适透气&amp;nbsp;&amp;ldquo;韩版&amp;rdquo;修身款式&amp;hellip;"
             "多色可选&amp;mdash;欢迎选购,批发价格优惠&lt;/p&gt;\n";
        ++n;
    }
    return d;
}

// A reply of offer.get of about 60 KB (UTF-8, as the gateway answers).
std::string reply(int item) {
    // Padding grows in two steps: sku and feature blocks until the reply reaches 55 KB, then
    // gmtCreate elements until it reaches 60 KB. Roughly half of the reply is the description
    // inside details.
    std::string r =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<rsp><Responses><Response>"
        "<Result><result><toReturn>";
    r += "<subject>2014新款韩版&amp;修身*连衣裙 " + std::to_string(item) + "</subject>";
    r += "<amount>1000</amount><productUnitWeight>0.35</productUnitWeight><unit>件</unit>";
    r += "<details>" + description(item) + "</details>";
    for (int i = 0; i < 5; ++i)
        r += "<imageList><originalImageURI>http://img.example.com/img/ibank/" +
             std::to_string(item) + "_" + std::to_string(i) + ".jpg</originalImageURI></imageList>";
    while (r.size() < 55 * 1024) {
        r += "<productFeatureList><fid>287</fid><value>棉 纤维含量95%以上</value>"
             "</productFeatureList>";
        r += "<skuArray><fid>3216</fid><value>红色</value><children><fid>450</fid><value>XL</value>"
             "<specId>abcdef0123456789</specId><price>35.50</price><retailPrice>69.00</retailPrice>"
             "<canBookCount>200</canBookCount><saleCount>12</saleCount></children></skuArray>";
    }
    r += "<priceRanges><range>1-9</range><price>35.50</price></priceRanges>"
         "<priceRanges><range>≥10</range><price>33.00</price></priceRanges>";
    r += "<skuPics><3216><红色>http://img.example.com/sku/1.jpg</红色></3216></skuPics>";
    while (r.size() < 60 * 1024) r += "<gmtCreate>20140101080000000+0800</gmtCreate>";
    r += "<retailPrice><amount>69.00</amount></retailPrice><isSkuTradeSupported>true"
         "</isSkuTradeSupported></toReturn></result></Result></Response></Responses></rsp>";
    return r;
}

// Reference: copy the bytes and count a marker with std::string::find.
std::size_t referenceScan(const std::string& bytes, const char* marker) {
    static std::string copy;  // reused, so the reference pays no page faults
    // The static buffer is resized to these bytes on every call; it is reused across calls.
    copy.resize(bytes.size());
    std::memcpy(copy.data(), bytes.data(), bytes.size());
    std::size_t count = 0;
    // Searching again from at + 1 finds every occurrence of the marker.
    for (std::size_t at = copy.find(marker); at != std::string::npos;
         at = copy.find(marker, at + 1))
        ++count;
    return count;
}

// Inputs are in seconds and printed in ms; for example, ours 0.0015 against target 0.002 prints
// 1.500 ms and "target <= 2 ms: met".
void report(const char* what, double ours, double reference, double target) {
    std::printf("%-44s ours %10.3f ms  reference %8.3f ms  ratio %7.1f  target <= %.0f ms: %s\n",
                what, ours * 1e3, reference * 1e3, ours / reference, target * 1e3,
                ours <= target ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
    const int items = argc > 1 ? std::atoi(argv[1]) : 1000;
    // Eight replies are built before any timing and used in turn (i % 8), so building them costs
    // nothing measured and consecutive loads see different bytes.
    constexpr int kDistinct = 8;
    std::vector<std::string> replies;
    for (int i = 0; i < kDistinct; ++i) replies.push_back(reply(i));
    std::printf("reply %zu bytes, description %zu bytes, %d items\n", replies[0].size(),
                description(0).size(), items);

    for (copyrun::OutputKind kind :
         {copyrun::OutputKind::BusinessAssistant, copyrun::OutputKind::TaobaoAssistant}) {
        // Several passes over the items, each into a package text reserved as the
        // run reserves it; the figures are those of the median pass (by its total),
        // so one pass that the machine interrupts does not set them.
        constexpr int kPasses = 5;
        // Each field is CPU seconds summed over all items of one pass.
        struct Pass {
            double ours = 0, loading = 0, extracting = 0, cleaning = 0, reference = 0;
        };
        std::vector<Pass> passes;
        std::string packageText;
        std::size_t sink = 0;
        xml::XmlDocument doc;  // one per worker, loaded reply after reply
        for (int pass = 0; pass < kPasses; ++pass) {
            Pass p;
            packageText = std::string();
            // Each pass starts from a new package text reserved by packageReserve for the given
            // item count.
            packageText.reserve(copyrun::CopyRun::packageReserve(static_cast<std::size_t>(items)));
            for (int i = 0; i < items; ++i) {
                const std::string& bytes = replies[i % kDistinct];
                // ours runs from t0 to t1 and so includes building and appending the record; the
                // reference scan over the same reply is timed after it.
                double t0 = cpuSeconds();
                doc.load(bytes, true, true);
                const double loaded = cpuSeconds();
                p.loading += loaded - t0;
                const copyrun::OfferFields f = copyrun::extractOfferFields(doc, kind);
                const double extracted = cpuSeconds();
                p.extracting += extracted - loaded;
                const std::string desc = copyrun::cleanDescription(doc);
                p.cleaning += cpuSeconds() - extracted;
                // Every record gets the same main-picture text and an ID of 36542000000 plus the
                // item index.
                packageText += copyrun::buildRecord(f, std::to_string(36542000000LL + i), desc,
                                                    "stem:1:0:|;", kind);
                double t1 = cpuSeconds();
                sink += referenceScan(bytes, "</");
                double t2 = cpuSeconds();
                p.ours += t1 - t0;
                p.reference += t2 - t1;
            }
            passes.push_back(p);
        }
        // A sorted copy is used, so passes keeps its run order for the per-pass printout.
        std::vector<Pass> sorted = passes;
        std::sort(sorted.begin(), sorted.end(),
                  [](const Pass& a, const Pass& b) { return a.ours < b.ours; });
        // With five passes the index is 2, the middle one.
        const Pass& median = sorted[sorted.size() / 2];
        // The phase figures come from the median pass, so they add up to its total. The reference
        // median is taken separately over its own values and may come from another pass.
        const double ours = median.ours, loading = median.loading, extracting = median.extracting,
                     cleaning = median.cleaning;
        double reference = 0;
        {
            std::vector<double> refs;
            for (const Pass& p : passes) refs.push_back(p.reference);
            std::sort(refs.begin(), refs.end());
            reference = refs[refs.size() / 2];
        }
        const bool business = kind == copyrun::OutputKind::BusinessAssistant;
        std::printf("  per item over %d passes:", kPasses);
        for (const Pass& p : passes) std::printf(" %.3f", p.ours / items * 1e3);
        std::printf(" ms (median taken)\n");
        // A target of 0.002 s is 2 ms per item.
        report(business ? "per item, Business Assistant" : "per item, Taobao Assistant",
               ours / items, reference / items, 0.002);
        std::printf(
            "  of which loading the reply %.3f ms, extracting the fields %.3f ms, cleaning the "
            "description %.3f ms, building and appending the record %.3f ms\n",
            loading / items * 1e3, extracting / items * 1e3, cleaning / items * 1e3,
            (ours - loading - extracting - cleaning) / items * 1e3);
        // The name ends in _ms, so the goal applies to ours per item: 0.4 ms meets the Business
        // Assistant goal of 0.5 but would miss the Taobao goal of 0.3.
        caixing::bench::benchLine(business ? "cpu_per_item_business_ms" : "cpu_per_item_taobao_ms",
                                  ours / items * 1e3, reference / items * 1e3,
                                  business ? 0.5 : 0.3);

        // Grows the static buffer to the package size, so the timed reference below does not pay
        // for that growth.
        referenceScan(packageText, "href");  // sizes the reference's buffer
        platform::RunLog log;
        pattern::TextPattern pattern;
        for (copyrun::HyperlinkPolicy policy :
             {copyrun::HyperlinkPolicy::Remove, copyrun::HyperlinkPolicy::Replace}) {
            // Each policy works on its own copy, so both passes start from the same package text.
            std::string text = packageText;
            double t0 = cpuSeconds();
            copyrun::hyperlinkPass(text, policy, "http://shop.example/", pattern, log);
            double t1 = cpuSeconds();
            // The reference scans the unmodified package text.
            sink += referenceScan(packageText, "href");
            double t2 = cpuSeconds();
            char label[96];
            std::snprintf(label, sizeof label, "hyperlink pass %s, %zu MB",
                          policy == copyrun::HyperlinkPolicy::Remove ? "Remove" : "Replace",
                          packageText.size() >> 20);
            // The target is 1 second per pass over the whole package text.
            report(label, t1 - t0, t2 - t1, 1.0);
            sink += text.size();
        }
        if (sink == 42) std::printf("\n");  // keeps the work observable
    }
    return 0;
}
