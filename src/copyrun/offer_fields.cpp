#include "copyrun/offer_fields.h"

#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

constexpr std::string_view kResult = "rsp/Responses/Response/Result/result/toReturn/";
constexpr std::string_view kTaobaoSkus = "item_get_response/item/skus";

// Reads the reply below the result prefix.
class Reply {
public:
    explicit Reply(xml::XmlDocument& doc) : doc_(doc) {}
    std::string text(std::string_view path) const { return doc_.textAt(full(path)); }
    // The text with its quote characters doubled, for insertion into a quoted text.
    std::string escaped(std::string_view path) const { return doubleQuotes(text(path)); }
    bool hasChildren(std::string_view path) const { return doc_.childCountAt(full(path)) != 0; }
    void remove(std::string_view path) { doc_.deleteAt(full(path)); }
    std::string firstChildName(std::string_view path) const {
        std::vector<std::string> names;
        doc_.childNamesAt(full(path), names);
        return names.empty() ? std::string() : names.front();
    }
    static std::string doubleQuotes(std::string_view s) {
        return text::replaceAll(s, "\"", "\"\"");
    }

private:
    std::string full(std::string_view path) const {
        std::string p(kResult);
        p.append(path);
        return p;
    }
    xml::XmlDocument& doc_;
};

std::string orZero(std::string value) {
    return value.empty() ? "0.0000" : value;
}

// The lower bound of a range text: the part before the first "-" when that part
// is not empty, else the part after the last "≥" (empty when there is none).
std::string lowerBound(std::string_view range) {
    static const std::string kAtLeast = text::gbk("≥");
    const std::size_t dash = range.find('-');
    if (dash != std::string_view::npos && dash > 0) return std::string(range.substr(0, dash));
    const std::size_t at = range.rfind(kAtLeast);
    if (at == std::string_view::npos) return {};
    return std::string(range.substr(at + kAtLeast.size()));
}

std::string featurePairs(Reply& r) {
    std::string out;
    while (r.hasChildren("productFeatureList")) {
        out.append("\"\"");
        out.append(r.escaped("productFeatureList/fid"));
        out.append("\"\":\"\"");
        out.append(r.escaped("productFeatureList/value"));
        out.append("\"\",");
        r.remove("productFeatureList");
    }
    return out;
}

std::string priceRanges(Reply& r, const PriceRule& rule) {
    std::string out;
    while (r.hasChildren("priceRanges")) {
        out.append(lowerBound(r.text("priceRanges/range")));
        out.append(",,");
        out.append(applyPriceRule(rule, r.text("priceRanges/price")));
        out.append(";");
        r.remove("priceRanges");
    }
    return out;
}

// One SKU entry. x is the folder of the entry's own values ("skuArray/children/"
// or "skuArray/"); withChild adds the child's attribute pair.
void appendSkuEntry(const Reply& r, std::string_view x, bool withChild, const PriceRule& rule,
                    std::string& out) {
    const std::string base(x);
    out.append("{\"\"specAttributes\"\":{\"\"");
    out.append(r.escaped("skuArray/fid"));
    out.append("\"\":\"\"");
    out.append(r.escaped("skuArray/value"));
    if (withChild) {
        out.append("\"\",\"\"");
        out.append(r.escaped("skuArray/children/fid"));
        out.append("\"\":\"\"");
        out.append(r.escaped("skuArray/children/value"));
    }
    out.append("\"\"},\"\"specId\"\":\"\"");
    out.append(r.escaped(base + "specId"));
    out.append("\"\",\"\"price\"\":");
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(base + "price")))));
    out.append(",\"\"retailPrice\"\":");
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(base + "retailPrice")))));
    out.append(",\"\"amountOnSale\"\":");
    out.append(r.escaped(base + "canBookCount"));
    out.append(",\"\"saleCount\"\":");
    out.append(r.escaped(base + "saleCount"));
    out.append("},");
}

std::string skuArray(Reply& r, const PriceRule& rule) {
    std::string out = "[";
    while (r.hasChildren("skuArray")) {
        while (r.hasChildren("skuArray/children")) {
            appendSkuEntry(r, "skuArray/children/", true, rule, out);
            r.remove("skuArray/children");
        }
        while (!r.text("skuArray/saleCount").empty()) {
            appendSkuEntry(r, "skuArray/", false, rule, out);
            r.remove("skuArray/saleCount");
        }
        r.remove("skuArray");
    }
    out.append("]");
    return out;
}

std::string skuPictures(Reply& r) {
    std::string out = "{\"\"3216\"\":[";
    while (r.hasChildren("skuPics/3216")) {
        out.append("{\"\"");
        out.append(Reply::doubleQuotes(r.firstChildName("skuPics/@1")));
        out.append("\"\":\"\"");
        out.append(r.escaped("skuPics/@1/@1"));
        out.append("\"\"},");
        r.remove("skuPics/3216");
    }
    out.append("]}");
    return out;
}

// Entries "price:quantity:outer_id:properties;" in document order, then ";".
std::string taobaoSkuProps(const xml::XmlDocument& doc, const PriceRule& rule) {
    const int n = doc.childCountAt(kTaobaoSkus);
    std::string out;
    for (int i = 1; i <= n; ++i) {
        const std::string b = std::string(kTaobaoSkus) + "/@" + text::dec(n + 1 - i);
        std::string entry = applyPriceRule(rule, doc.textAt(b + "/price"));
        entry.append(":");
        entry.append(doc.textAt(b + "/quantity"));
        entry.append(":");
        entry.append(doc.textAt(b + "/outer_id"));
        entry.append(":");
        entry.append(doc.textAt(b + "/properties"));
        entry.append(";");
        entry.append(out);
        out = text::trimSpaces(entry);
    }
    out.append(";");
    return out;
}

}  // namespace

std::string cleanTitle(std::string_view subject) {
    std::string t(subject);
    text::replaceAllInPlace(t, "&amp;", " ");
    text::replaceAllInPlace(t, "amp;", "");
    text::replaceAllInPlace(t, "&apos;", "'");
    for (std::string_view c : {"*", "|", "<", ">", "?"}) text::replaceAllInPlace(t, c, " ");
    return t;
}

OfferFields extractOfferFields(xml::XmlDocument& doc, OutputKind kind, const PriceRule& rule) {
    Reply r(doc);
    OfferFields f;
    f.title = cleanTitle(r.text("subject"));
    f.amount = r.text("amount");
    f.productUnitWeight = r.text("productUnitWeight");
    if (kind == OutputKind::BusinessAssistant) {
        const std::string pairs = featurePairs(r);
        f.priceRangeText = priceRanges(r, rule);
        f.featureText = "{" + pairs;
        f.featureText.append("\"\"4341\"\":\"\"");
        f.featureText.append(Reply::doubleQuotes(f.priceRangeText));
        f.featureText.append("\"\",\"\"1459\"\":\"\"");
        f.featureText.append(r.escaped("unit"));
        f.featureText.append("\"\",\"\"8021\"\":\"\"");
        f.featureText.append(Reply::doubleQuotes(applyPriceRule(rule, r.text("retailPrice/amount"))));
        f.featureText.append("\"\"}");
        f.skuText = skuArray(r, rule);
        f.skuPictureText = skuPictures(r);
        f.amountOnSale = r.text("amountOnSale");
        f.postCategryId = r.text("postCategryId");
        f.sendGoodsId = r.text("sendGoodsId");
        f.freightTemplateId = r.text("freightTemplateId");
        f.termOfferProcess = r.text("termOfferProcess");
        f.skuTradeSupported = r.text("isSkuTradeSupported") == "true" ? "1" : "0";
    } else {
        f.skuPropsText = taobaoSkuProps(doc, rule);
        f.retailPrice = applyPriceRule(rule, r.text("retailPrice/amount"));
    }
    return f;
}

}  // namespace caixing::copyrun
