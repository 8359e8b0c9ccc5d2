#include "copyrun/offer_fields.h"

#include "text/bytes.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

constexpr std::string_view kResult = "rsp/Responses/Response/Result/result/toReturn";
constexpr std::string_view kTaobaoSkus = "item_get_response/item/skus";

// Reads the reply below the result element. The result element is looked up once
// and every read walks from an element already found (the same steps a path from
// the root would take after the prefix), so a list of a few hundred entries costs
// no more than its own length. An element is -1 when it is not there; reading it
// gives an empty text and no children.
class Reply {
public:
    explicit Reply(xml::XmlDocument& doc)
        : doc_(doc), tree_(doc.tree()), top_(tree_.indexAt(kResult)) {}

    // The element at path ("a/b", "@1/@1", ...) below from (the result element when
    // omitted).
    std::int32_t find(std::string_view path) const { return find(top_, path); }
    std::int32_t find(std::int32_t from, std::string_view path) const {
        std::int32_t current = from;
        std::size_t start = 0;
        while (current >= 0 && start <= path.size()) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            current = tree_.resolveStep(current, path.substr(start, end - start));
            if (current == 0) current = tree_.root();
            start = end + 1;
        }
        return current >= 0 && tree_.findNode(current) != nullptr ? current : -1;
    }
    std::string text(std::int32_t element) const {
        const xml::XmlNode* n = element < 0 ? nullptr : tree_.findNode(element);
        return n ? n->text : std::string();
    }
    std::string text(std::int32_t from, std::string_view path) const {
        return text(find(from, path));
    }
    std::string text(std::string_view path) const { return text(find(path)); }
    // The text with its quote characters doubled, for insertion into a quoted text.
    std::string escaped(std::int32_t from, std::string_view path) const {
        return doubleQuotes(text(from, path));
    }
    std::string escaped(std::string_view path) const { return doubleQuotes(text(path)); }
    bool hasChildren(std::int32_t element) const {
        const xml::XmlNode* n = element < 0 ? nullptr : tree_.findNode(element);
        return n != nullptr && !n->children.empty();
    }
    void remove(std::int32_t element) {
        if (element >= 0) doc_.deleteAt("@#" + text::dec(element));
    }
    std::string firstChildName(std::int32_t element) const {
        const xml::XmlNode* n = element < 0 ? nullptr : tree_.findNode(element);
        if (n == nullptr || n->children.empty()) return {};
        const xml::XmlNode* c = tree_.findNode(n->children.front());
        return c ? c->name : std::string();
    }
    static std::string doubleQuotes(std::string_view s) {
        return text::replaceAll(s, "\"", "\"\"");
    }

private:
    xml::XmlDocument& doc_;
    const xml::XmlTree& tree_;
    const std::int32_t top_;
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
    for (std::int32_t f = r.find("productFeatureList"); r.hasChildren(f);
         f = r.find("productFeatureList")) {
        out.append("\"\"");
        out.append(r.escaped(f, "fid"));
        out.append("\"\":\"\"");
        out.append(r.escaped(f, "value"));
        out.append("\"\",");
        r.remove(f);
    }
    return out;
}

std::string priceRanges(Reply& r, const PriceRule& rule, PriceNotes* notes) {
    std::string out;
    for (std::int32_t p = r.find("priceRanges"); r.hasChildren(p); p = r.find("priceRanges")) {
        out.append(lowerBound(r.text(p, "range")));
        out.append(",,");
        out.append(applyPriceRule(rule, r.text(p, "price"), notes));
        out.append(";");
        r.remove(p);
    }
    return out;
}

// One SKU entry of the SKU element sku. values is the element that holds the
// entry's own values (a "children" element of sku, or sku itself); withChild adds
// the child's attribute pair.
void appendSkuEntry(const Reply& r, std::int32_t sku, std::int32_t values, bool withChild,
                    const PriceRule& rule, PriceNotes* notes, std::string& out) {
    out.append("{\"\"specAttributes\"\":{\"\"");
    out.append(r.escaped(sku, "fid"));
    out.append("\"\":\"\"");
    out.append(r.escaped(sku, "value"));
    if (withChild) {
        out.append("\"\",\"\"");
        out.append(r.escaped(values, "fid"));
        out.append("\"\":\"\"");
        out.append(r.escaped(values, "value"));
    }
    out.append("\"\"},\"\"specId\"\":\"\"");
    out.append(r.escaped(values, "specId"));
    out.append("\"\",\"\"price\"\":");
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(values, "price"), notes))));
    out.append(",\"\"retailPrice\"\":");
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(values, "retailPrice"), notes))));
    out.append(",\"\"amountOnSale\"\":");
    out.append(r.escaped(values, "canBookCount"));
    out.append(",\"\"saleCount\"\":");
    out.append(r.escaped(values, "saleCount"));
    out.append("},");
}

// Each "skuArray" in turn: first its "children" entries while the first of them
// has children, then an entry of its own while its first "saleCount" has a text
// (consuming that "saleCount"); the element goes when done. The list ends at the
// first "skuArray" without children.
std::string skuArray(Reply& r, const PriceRule& rule, PriceNotes* notes) {
    std::string out = "[";
    for (std::int32_t sku = r.find("skuArray"); r.hasChildren(sku); sku = r.find("skuArray")) {
        for (std::int32_t child = r.find(sku, "children"); r.hasChildren(child);
             child = r.find(sku, "children")) {
            appendSkuEntry(r, sku, child, true, rule, notes, out);
            r.remove(child);
        }
        for (std::int32_t count = r.find(sku, "saleCount"); !r.text(count).empty();
             count = r.find(sku, "saleCount")) {
            appendSkuEntry(r, sku, sku, false, rule, notes, out);
            r.remove(count);
        }
        r.remove(sku);
    }
    out.append("]");
    return out;
}

std::string skuPictures(Reply& r) {
    std::string out = "{\"\"3216\"\":[";
    const std::int32_t pictures = r.find("skuPics");
    for (std::int32_t p = r.find(pictures, "3216"); r.hasChildren(p);
         p = r.find(pictures, "3216")) {
        const std::int32_t first = r.find(pictures, "@1");
        out.append("{\"\"");
        out.append(Reply::doubleQuotes(r.firstChildName(first)));
        out.append("\"\":\"\"");
        out.append(r.escaped(first, "@1"));
        out.append("\"\"},");
        r.remove(p);
    }
    out.append("]}");
    return out;
}

// Entries "price:quantity:outer_id:properties;" in document order, then ";".
// Built from the last entry to the first, each put before the text so far with
// the spaces at both ends of the whole removed. Every entry holds ":" and ends
// with ";", so that removal only ever takes the spaces that lead an entry, and
// the entries can be written front to back with their leading spaces dropped.
std::string taobaoSkuProps(const xml::XmlDocument& doc, const PriceRule& rule, PriceNotes* notes) {
    const xml::XmlTree& tree = doc.tree();
    const std::int32_t skus = tree.indexAt(kTaobaoSkus);
    const int n = doc.childCountAt(kTaobaoSkus);
    std::string out, entry;
    for (int j = 1; j <= n; ++j) {
        const std::string b = "@#" + text::dec(skus) + "/@" + text::dec(j);
        entry = applyPriceRule(rule, doc.textAt(b + "/price"), notes);
        entry.append(":");
        entry.append(doc.textAt(b + "/quantity"));
        entry.append(":");
        entry.append(doc.textAt(b + "/outer_id"));
        entry.append(":");
        entry.append(doc.textAt(b + "/properties"));
        entry.append(";");
        out.append(entry, entry.find_first_not_of(' '));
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

OfferFields extractOfferFields(xml::XmlDocument& doc, OutputKind kind, const PriceRule& rule, PriceNotes* notes) {
    Reply r(doc);
    OfferFields f;
    f.title = cleanTitle(r.text("subject"));
    f.amount = r.text("amount");
    f.productUnitWeight = r.text("productUnitWeight");
    if (kind == OutputKind::BusinessAssistant) {
        const std::string pairs = featurePairs(r);
        f.priceRangeText = priceRanges(r, rule, notes);
        f.featureText = "{" + pairs;
        f.featureText.append("\"\"4341\"\":\"\"");
        f.featureText.append(Reply::doubleQuotes(f.priceRangeText));
        f.featureText.append("\"\",\"\"1459\"\":\"\"");
        f.featureText.append(r.escaped("unit"));
        f.featureText.append("\"\",\"\"8021\"\":\"\"");
        f.featureText.append(
            Reply::doubleQuotes(applyPriceRule(rule, r.text("retailPrice/amount"), notes)));
        f.featureText.append("\"\"}");
        f.skuText = skuArray(r, rule, notes);
        f.skuPictureText = skuPictures(r);
        f.amountOnSale = r.text("amountOnSale");
        f.postCategryId = r.text("postCategryId");
        f.sendGoodsId = r.text("sendGoodsId");
        f.freightTemplateId = r.text("freightTemplateId");
        f.termOfferProcess = r.text("termOfferProcess");
        f.skuTradeSupported = r.text("isSkuTradeSupported") == "true" ? "1" : "0";
    } else {
        f.skuPropsText = taobaoSkuProps(doc, rule, notes);
        f.retailPrice = applyPriceRule(rule, r.text("retailPrice/amount"), notes);
    }
    return f;
}

}  // namespace caixing::copyrun
