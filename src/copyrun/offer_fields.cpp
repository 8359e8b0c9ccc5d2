#include "copyrun/offer_fields.h"

#include <algorithm>
#include <vector>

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
// gives an empty text and no children. Reading never changes the document: a list
// is walked by its elements' indexes.
class Reply {
public:
    explicit Reply(const xml::XmlDocument& doc) : tree_(doc.tree()), top_(tree_.indexAt(kResult)) {}

    std::int32_t top() const { return top_; }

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
    // The children of element named name, in document order.
    std::vector<std::int32_t> childrenNamed(std::int32_t element, std::string_view name) const {
        std::vector<std::int32_t> out;
        const xml::XmlNode* n = element < 0 ? nullptr : tree_.findNode(element);
        if (n == nullptr) return out;
        for (const std::int32_t child : n->children) {
            const xml::XmlNode* c = tree_.findNode(child);
            if (c != nullptr && c->name == name) out.push_back(child);
        }
        return out;
    }
    // The first child of element that is not one of skipped; -1 when none.
    std::int32_t firstChildBut(std::int32_t element, const std::vector<std::int32_t>& skipped) const {
        const xml::XmlNode* n = element < 0 ? nullptr : tree_.findNode(element);
        if (n == nullptr) return -1;
        for (const std::int32_t child : n->children)
            if (std::find(skipped.begin(), skipped.end(), child) == skipped.end()) return child;
        return -1;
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

// Each list below walks the elements of one name in document order and ends at
// the first one without children (or, for the sale counts, without text).
std::string featurePairs(const Reply& r) {
    std::string out;
    for (const std::int32_t f : r.childrenNamed(r.top(), "productFeatureList")) {
        if (!r.hasChildren(f)) break;
        out.append("\"\"");
        out.append(r.escaped(f, "fid"));
        out.append("\"\":\"\"");
        out.append(r.escaped(f, "value"));
        out.append("\"\",");
    }
    return out;
}

std::string priceRanges(const Reply& r, const PriceRule& rule) {
    std::string out;
    for (const std::int32_t p : r.childrenNamed(r.top(), "priceRanges")) {
        if (!r.hasChildren(p)) break;
        out.append(lowerBound(r.text(p, "range")));
        out.append(",,");
        out.append(applyPriceRule(rule, r.text(p, "price")));
        out.append(";");
    }
    return out;
}

// One SKU entry of the SKU element sku. values is the element that holds the
// entry's own values (a "children" element of sku, or sku itself); withChild adds
// the child's attribute pair; saleCount is the element that gives the sale count.
void appendSkuEntry(const Reply& r, std::int32_t sku, std::int32_t values, bool withChild,
                    std::int32_t saleCount, const PriceRule& rule, std::string& out) {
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
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(values, "price")))));
    out.append(",\"\"retailPrice\"\":");
    out.append(Reply::doubleQuotes(orZero(applyPriceRule(rule, r.text(values, "retailPrice")))));
    out.append(",\"\"amountOnSale\"\":");
    out.append(r.escaped(values, "canBookCount"));
    out.append(",\"\"saleCount\"\":");
    out.append(Reply::doubleQuotes(r.text(saleCount)));
    out.append("},");
}

// Each "skuArray" in turn: first its "children" entries up to the first without
// children, then an entry of its own for each "saleCount" up to the first without
// a text (that "saleCount" gives the entry's sale count). The list ends at the
// first "skuArray" without children.
std::string skuArray(const Reply& r, const PriceRule& rule) {
    std::string out = "[";
    for (const std::int32_t sku : r.childrenNamed(r.top(), "skuArray")) {
        if (!r.hasChildren(sku)) break;
        for (const std::int32_t child : r.childrenNamed(sku, "children")) {
            if (!r.hasChildren(child)) break;
            appendSkuEntry(r, sku, child, true, r.find(child, "saleCount"), rule, out);
        }
        for (const std::int32_t count : r.childrenNamed(sku, "saleCount")) {
            if (r.text(count).empty()) break;
            appendSkuEntry(r, sku, sku, false, count, rule, out);
        }
    }
    out.append("]");
    return out;
}

// Each "skuPics/3216" up to the first without children gives the first child of
// "skuPics" that is not one of the "3216" entries before it.
std::string skuPictures(const Reply& r) {
    std::string out = "{\"\"3216\"\":[";
    const std::int32_t pictures = r.find("skuPics");
    std::vector<std::int32_t> done;
    for (const std::int32_t p : r.childrenNamed(pictures, "3216")) {
        if (!r.hasChildren(p)) break;
        const std::int32_t first = r.firstChildBut(pictures, done);
        out.append("{\"\"");
        out.append(Reply::doubleQuotes(r.firstChildName(first)));
        out.append("\"\":\"\"");
        out.append(r.escaped(first, "@1"));
        out.append("\"\"},");
        done.push_back(p);
    }
    out.append("]}");
    return out;
}

// Entries "price:quantity:outer_id:properties;" in document order, then ";".
// Built from the last entry to the first, each put before the text so far with
// the spaces at both ends of the whole removed. Every entry holds ":" and ends
// with ";", so that removal only ever takes the spaces that lead an entry, and
// the entries can be written front to back with their leading spaces dropped.
std::string taobaoSkuProps(const xml::XmlDocument& doc, const PriceRule& rule) {
    const xml::XmlTree& tree = doc.tree();
    const std::int32_t skus = tree.indexAt(kTaobaoSkus);
    const int n = doc.childCountAt(kTaobaoSkus);
    std::string out, entry;
    for (int j = 1; j <= n; ++j) {
        const std::string b = "@#" + text::dec(skus) + "/@" + text::dec(j);
        entry = applyPriceRule(rule, doc.textAt(b + "/price"));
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

OfferFields extractOfferFields(const xml::XmlDocument& doc, OutputKind kind, const PriceRule& rule) {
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
        f.featureText.append(
            Reply::doubleQuotes(applyPriceRule(rule, r.text("retailPrice/amount"))));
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
