// Loads a realistic offer reply with XmlDocument and with pugixml side by side and
// prints the times and their ratio. Targets: our load without conversion at most
// twice pugixml's parse; one textAt of a six-component path under 1 us.
//
// Each row alternates batches of our call and the reference call, so both see the
// same machine load; times are processor time, the fastest batch of each (the least
// disturbed by other processes) and the median batch.
//
// The reply is a large offer (about 60 KB) written by the sandbox's own reply
// renderer: a long escaped HTML description, five pictures, ten features, three
// price ranges, eight colour SKUs with six sizes each, eight SKU pictures.
//   bench_xml [seconds per row, default 1]
#include "bench_line.h"
#include "sandbox/catalogue.h"
#include "xml/xml_document.h"

#include <pugixml.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double g_seconds = 1.0;
volatile std::size_t g_sink = 0;
// Keeps results alive so the compiler cannot drop the measured calls.
inline void keep(std::size_t v) { g_sink = g_sink + v; }

struct Figures {
    double best = 0, median = 0;
};

struct Row {
    double ours = 0;       // our best time, us
    double reference = 0;  // the reference's best time, us
    double ratio = 0;      // ours / reference, best times
};

// Processor time, not wall time: on a shared machine the wall clock also counts
// the time other processes hold the processor.
double batchMicros(const std::function<void()>& call, int n) {
    const std::clock_t t0 = std::clock();
    for (int i = 0; i < n; ++i) call();
    return 1e6 * static_cast<double>(std::clock() - t0) / CLOCKS_PER_SEC / n;
}

Figures summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2]};
}

// Prints one row: our time, the reference time, and ours / reference. Returns our
// best time and the ratio of the best times.
Row compare(const char* what, const std::function<void()>& ours,
               const std::function<void()>& reference, const char* refName) {
    for (int i = 0; i < 3; ++i) {
        ours();
        reference();
    }
    const double once = std::max(batchMicros(ours, 50), batchMicros(reference, 50));
    const int n = std::max(1, static_cast<int>(10000.0 / std::max(once, 1e-3)));  // ~10 ms batches
    std::vector<double> a, b;
    const auto end = Clock::now() + std::chrono::duration<double>(g_seconds);
    while (Clock::now() < end || a.size() < 5) {
        a.push_back(batchMicros(ours, n));
        b.push_back(batchMicros(reference, n));
    }
    const Figures fa = summarise(a), fb = summarise(b);
    std::printf("%-44s %9.3f us (median %9.3f)   %-26s %9.3f us (median %9.3f)   ratio %5.2f\n",
                what, fa.best, fa.median, refName, fb.best, fb.median, fa.best / fb.best);
    return {fa.best, fb.best, fa.best / fb.best};
}

// A large offer in the sandbox's catalogue form; its description grows until the
// rendered reply holds at least targetBytes.
caixing::sandbox::Offer largeOffer(std::size_t targetBytes) {
    caixing::sandbox::Offer o;
    o.id = "1234567890";
    o.subjectXml = "2013秋冬新款韩版纯棉印花长袖T恤 男士圆领打底衫 厂家直销 一件代发";
    for (int i = 1; i <= 5; ++i)
        o.images.push_back("http://img.localhost/img/ibank/2013/520/" + std::to_string(317000 + i) + "_19860" +
                           std::to_string(i) + ".jpg");
    o.features = {{"287", "纯棉"}, {"346", "韩版"},   {"1398", "常规"}, {"2900", "圆领"},
                  {"3151", "长袖"}, {"446", "春季"},   {"8508", "休闲"}, {"100031521", "2013"},
                  {"973", "青年"},  {"1141", "印花&刺绣"}};
    o.priceRanges = {{"2-9", "25.80"}, {"10-99", "23.50"}, {"≥100", "21.00"}};
    o.unit = "件";
    o.retailPrice = "59.00";
    o.skuTradeSupported = "true";
    o.amount = "99999";
    o.amountOnSale = "99812";
    o.productUnitWeight = "0.35";
    o.postCategryId = "1031910";
    o.sendGoodsId = "1";
    o.freightTemplateId = "1";
    o.termOfferProcess = "3";
    int sku = 0;
    for (const char* colour : {"红色", "蓝色", "黑色", "白色", "卡其色", "墨绿色", "酒红色", "灰色"}) {
        caixing::sandbox::SkuEntry entry{"3216", colour, "", "", "", "", "", {}};
        for (const char* size : {"S", "M", "L", "XL", "XXL", "XXXL"}) {
            ++sku;
            entry.children.push_back({"450", size, "b" + std::to_string(9871230 + sku) + "f0e8d7c6", "25.80", "59.00",
                                      std::to_string(1000 + sku * 7), std::to_string(sku % 13), {}});
        }
        o.skus.push_back(entry);
        o.skuPictures.emplace_back(colour, "img/ibank/2013/sku/" + std::to_string(5550 + sku / 6) + "_1986.jpg");
    }
    const std::size_t fixed = caixing::sandbox::renderOfferReply(o, "detail.localhost").size();
    for (int i = 1; fixed + o.detailsXml.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        o.detailsXml += "&lt;P align=&quot;center&quot;&gt;&lt;SPAN style=&quot;FONT-SIZE: 14px; "
                        "COLOR: #ff0000&quot;&gt;第" + n + "款：面料采用100%精梳棉，柔软亲肤，吸汗透气，"
                        "做工精细，走线平整，不起球不褪色。&lt;/SPAN&gt;&lt;/P&gt;\n"
                        "&lt;P&gt;&lt;IMG src=&quot;http://img.localhost/img/ibank/2013/" + n +
                        "28/913/" + std::to_string(1042000 + i * 37) + "_1986" + n +
                        ".jpg&quot; width=&quot;750&quot;&gt;&lt;/P&gt;\n"
                        "&lt;TABLE border=&quot;1&quot;&gt;&lt;TR&gt;&lt;TD&gt;尺码&lt;/TD&gt;&lt;TD&gt;"
                        "衣长&lt;/TD&gt;&lt;TD&gt;胸围&lt;/TD&gt;&lt;/TR&gt;&lt;/TABLE&gt;\n";
    }
    return o;
}

// text with every whole occurrence of from replaced by to.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

void require(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "benchmark set-up failed: %s\n", what);
        std::exit(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) g_seconds = std::atof(argv[1]);
    using caixing::xml::XmlDocument;

    const std::string real = caixing::sandbox::renderOfferReply(largeOffer(60 * 1024), "detail.localhost");
    // pugixml refuses element names that start with a digit (skuPics/3216), so the
    // side-by-side rows use the same reply with the skuPics entries named p3216.
    const std::string declared = replaced(replaced(real, "<3216>", "<p3216>"), "</3216>", "</p3216>");
    // A reply declared UTF-8 is always converted. Without conversion: the same reply
    // without declaration, and the same reply declaring gb2312.
    const std::string body = declared.substr(declared.find("?>") + 2);
    const std::string gb2312 = "<?xml version=\"1.0\" encoding=\"gb2312\"?>" + body;
    const std::string toReturn = "rsp/Responses/Response/Result/result/toReturn";
    std::printf("offer reply: %zu bytes (UTF-8)\n\n", real.size());

    XmlDocument doc;
    pugi::xml_document pdoc;
    require(doc.load(declared, false, true), "our load");
    require(static_cast<bool>(pdoc.load_buffer(declared.data(), declared.size())), "pugixml load");
    require(!doc.textAt(toReturn + "/subject").empty(), "subject");
    require(doc.childCountAt(toReturn + "/skuPics") == 8, "skuPics");
    require(doc.load(real, true, true) && doc.childCountAt(toReturn + "/skuPics/3216") == 1,
            "skuPics/3216");

    auto pugiParse = [](const std::string& bytes, unsigned options) {
        return [&bytes, options] {
            pugi::xml_document d;
            keep(d.load_buffer(bytes.data(), bytes.size(), options).status);
        };
    };
    const Row plain =
        compare("load, no declaration, convert off", [&] { keep(doc.load(body, false, true)); },
                pugiParse(body, pugi::parse_default), "pugixml parse_default");
    compare("load, no declaration, convert off", [&] { keep(doc.load(body, false, true)); },
            pugiParse(body, pugi::parse_minimal), "pugixml parse_minimal");
    const Row plainGb =
        compare("load, declared gb2312, convert on", [&] { keep(doc.load(gb2312, true, true)); },
                pugiParse(gb2312, pugi::parse_default), "pugixml parse_default");
    compare("load, declared UTF-8 (converted)", [&] { keep(doc.load(declared, true, true)); },
            pugiParse(declared, pugi::parse_default), "pugixml parse_default");

    // The copy worker's pattern: load(reply, true, true), then 30 textAt reads.
    std::vector<std::string> fields;
    for (const char* name :
         {"offerId", "isPrivate", "detailsUrl", "type", "tradeType", "postCategryId",
          "offerStatus", "memberId", "subject", "details", "qualityLevel", "unit", "priceUnit",
          "amount", "amountOnSale", "saledCount", "retailPrice/amount", "retailPrice/currency",
          "termOfferProcess", "freightTemplateId", "sendGoodsId", "productUnitWeight",
          "freightType", "isSkuOffer", "isSkuTradeSupported", "gmtCreate", "gmtModified",
          "priceRanges/range", "priceRanges/price", "productFeatureList/value"})
        fields.push_back(toReturn + "/" + name);
    const Row worker = compare(
        "worker: load(reply, true, true) + 30 textAt",
        [&] {
            doc.load(real, true, true);
            for (const std::string& p : fields) keep(doc.textAt(p).size());
        },
        [&] {
            pugi::xml_document d;
            d.load_buffer(declared.data(), declared.size());
            for (const std::string& p : fields)
                keep(std::string(d.first_element_by_path(p.c_str()).child_value()).size());
        },
        "pugixml parse + 30 paths");

    require(doc.load(declared, true, true), "reload");
    auto pugiText = [&pdoc](const std::string& path) {
        return [&pdoc, &path] {
            keep(std::string(pdoc.first_element_by_path(path.c_str()).child_value()).size());
        };
    };
    const Row six = compare("textAt, 6 components (toReturn)",
                               [&] { keep(doc.textAt(toReturn).size()); }, pugiText(toReturn),
                               "pugixml path + child_value");
    const std::string subject = toReturn + "/subject";
    compare("textAt, 7 components (toReturn/subject)", [&] { keep(doc.textAt(subject).size()); },
            pugiText(subject), "pugixml path + child_value");

    std::printf("\ntargets: load without conversion <= 2x pugixml parse_default: %s (ratio %.2f "
                "without declaration, %.2f declaring gb2312); 6-component textAt < 1 us: %s "
                "(%.3f us)\n",
                plain.ratio <= 2 && plainGb.ratio <= 2 ? "met" : "NOT met", plain.ratio,
                plainGb.ratio, six.ours < 1.0 ? "met" : "NOT met", six.ours);
    caixing::bench::benchLine("xml_load_vs_pugixml", plain.ours, plain.reference, 1.3);
    caixing::bench::benchLine("worker_load_paths_vs_pugixml", worker.ours, worker.reference, 1.8);
    return 0;
}
