/*
 * Reads an offer's supplier prices, stock, SKU table and picture addresses out of a parsed reply
 * and condenses them into a snapshot for the copy history. Every lookup starts at the node on the
 * kResult path. Reader walks child elements by index through the shared tree, and widen keeps the
 * running lowest and highest price in the snapshot. skuLine appends one text line per SKU and
 * counts it. The SKU lines and the picture addresses are each gathered into one string and
 * digested at the end, so any change in their order or content changes the digest.
 */
#include "copyrun/offer_snapshot.h"

#include "copyrun/picture_names.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

constexpr std::string_view kResult = "rsp/Responses/Response/Result/result/toReturn";

class Reader {
public:
    explicit Reader(const xml::XmlTree& tree) : tree_(tree) {}
    // Child lists hold node indices; an index of zero or below stands for no node and gives null
    // without a lookup.
    const xml::XmlNode* node(std::int32_t index) const { return index <= 0 ? nullptr : tree_.findNode(index); }
    // The first child element of n named name.
    const xml::XmlNode* child(const xml::XmlNode* n, std::string_view name) const {
        if (!n) return nullptr;
        for (std::int32_t c : n->children) {
            const xml::XmlNode* k = node(c);
            if (k && k->name == name) return k;
        }
        return nullptr;
    }
    // Gives an empty string both when the child is absent and when it has no text, so callers
    // cannot tell the two apart.
    std::string text(const xml::XmlNode* n, std::string_view name) const {
        const xml::XmlNode* k = child(n, name);
        return k ? k->text : std::string();
    }

private:
    const xml::XmlTree& tree_;
};

// Negative cents mean the text was not a price and are ignored. -1 in priceLow or priceHigh means
// no price yet, so the first valid price sets both.
void widen(std::int64_t cents, history::OfferSnapshot& s) {
    if (cents < 0) return;
    if (s.priceLow < 0 || cents < s.priceLow) s.priceLow = cents;
    if (s.priceHigh < 0 || cents > s.priceHigh) s.priceHigh = cents;
}

// One line of the SKU table: the attribute pairs, then the entry's own facts.
void skuLine(const Reader& r, const xml::XmlNode* entry, const std::string& attributes, std::string& table,
             history::OfferSnapshot& s) {
    const std::string price = r.text(entry, "price");
    widen(priceCents(price), s);
    table += attributes;
    for (const char* name : {"specId", "price", "retailPrice", "canBookCount"}) {
        table += '\x1f';
        table += r.text(entry, name);
    }
    table += '\n';
    ++s.skuCount;
}

}  // namespace

// Examples: "58.5" gives whole 58 and one fraction digit 5, scaled to 50, so 5850. "1.235" keeps
// 23, and the third digit 5 rounds it up to 24, giving 124. "1.995" rounds 99 to 100, which the
// final sum carries into 200. Digits past the third are only checked to be digits.
std::int64_t priceCents(std::string_view t) {
    std::int64_t whole = 0;
    std::size_t i = 0;
    for (; i < t.size() && t[i] >= '0' && t[i] <= '9'; ++i) {
        whole = whole * 10 + (t[i] - '0');
        // Capping the whole part at 10^12 keeps whole * 100 well inside the int64 range.
        if (whole > 1'000'000'000'000LL) return -1;
    }
    if (i == 0) return -1;
    std::int64_t fraction = 0;
    if (i < t.size()) {
        if (t[i] != '.') return -1;
        int digits = 0;
        bool roundUp = false;
        for (++i; i < t.size(); ++i, ++digits) {
            if (t[i] < '0' || t[i] > '9') return -1;
            if (digits < 2) fraction = fraction * 10 + (t[i] - '0');
            else if (digits == 2) roundUp = t[i] >= '5';
        }
        if (digits == 1) fraction *= 10;
        if (roundUp) ++fraction;
    }
    return whole * 100 + fraction;
}

bool replyHoldsOffer(const xml::XmlDocument& doc) { return doc.tree().findNodeAt(kResult) != nullptr; }

bool replySaysOfferGone(const xml::XmlDocument& doc) {
    bool hasRoot = false;
    doc.rootName(&hasRoot);
    return hasRoot && doc.textAt("@1/msg").empty() && !replyHoldsOffer(doc);
}

history::OfferSnapshot readOfferSnapshot(const xml::XmlDocument& doc, std::string_view offerId) {
    history::OfferSnapshot s;
    s.offerId = std::string(offerId);
    const xml::XmlTree& tree = doc.tree();
    const xml::XmlNode* top = tree.findNodeAt(kResult);
    if (!top) return s;
    const Reader r(tree);
    const std::string stock = r.text(top, "amountOnSale");
    // Stock goes through the price parser and is cut back to units: "12" gives 1200 / 100 = 12,
    // and "12.7" also gives 12.
    s.stock = stock.empty() ? -1 : priceCents(stock) / 100;
    std::string skus, pictures;
    for (std::int32_t c : top->children) {
        const xml::XmlNode* n = r.node(c);
        if (!n) continue;
        if (n->name == "priceRanges") {
            widen(priceCents(r.text(n, "price")), s);
        } else if (n->name == "imageList") {
            pictures += r.text(n, "originalImageURI");
            pictures += '\n';
        } else if (n->name == "skuArray") {
            // A skuArray with "children" entries yields one line per child, its attributes joined
            // as "fid=value/fid=value". Without such children, the skuArray entry itself is the
            // SKU.
            const std::string attributes = r.text(n, "fid") + '=' + r.text(n, "value");
            bool hadChildren = false;
            for (std::int32_t k : n->children) {
                const xml::XmlNode* child = r.node(k);
                if (!child || child->name != "children") continue;
                hadChildren = true;
                skuLine(r, child, attributes + '/' + r.text(child, "fid") + '=' + r.text(child, "value"), skus, s);
            }
            if (!hadChildren) skuLine(r, n, attributes, skus, s);
        }
    }
    s.skuDigest = md5Hex(skus);
    s.pictureDigest = md5Hex(pictures);
    return s;
}

}  // namespace caixing::copyrun
