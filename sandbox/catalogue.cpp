/*
 * Builds the fake marketplace a sandbox serves: a fixed set of special offers that each cover one
 * edge case, a seeded run of ordinary offers, nine shops that list them, and any later revisions
 * that change prices, stock, SKUs and listings. The constructor fixes the order: offers first,
 * then their pictures, then the shops that list them, then revisions. Only at the end are the XML
 * offer replies rendered, once, and cached per id. Offers marked gone keep their Offer but get no
 * cached reply, so offerReply answers them as missing. Generated data depends only on the seed and
 * each offer id.
 */
#include "catalogue.h"

#include "markup.h"

#include <cstdio>

namespace caixing::sandbox {
namespace {

std::string xmlEscape(std::string_view text) { return escapeMarkup(text, false); }

// Writes <name>text</name> and does no escaping itself. Callers pass text that is already escaped,
// either through xmlEscape or from the pre-escaped subjectXml and detailsXml fields.
void element(std::string& out, std::string_view name, std::string_view text) {
    out += '<';
    out += name;
    out += '>';
    out += text;
    out += "</";
    out += name;
    out += '>';
}

// Writes <name>text</name> unless text is empty.
void optionalElement(std::string& out, std::string_view name, std::string_view text) {
    if (!text.empty()) element(out, name, text);
}

// Writes one SKU's fields in a fixed order. fid and value always appear, even when empty, and only
// value is escaped. The rest are dropped when empty, which is how the special offers model SKUs
// without a price or count.
void skuFields(std::string& out, const SkuEntry& sku) {
    element(out, "fid", sku.fid);
    element(out, "value", xmlEscape(sku.value));
    optionalElement(out, "specId", sku.specId);
    optionalElement(out, "price", sku.price);
    optionalElement(out, "retailPrice", sku.retailPrice);
    optionalElement(out, "canBookCount", sku.canBookCount);
    optionalElement(out, "saleCount", sku.saleCount);
}

// Deterministic generator: each call adds a fixed constant to the state and returns the new state
// passed through mix64, so one seed always yields the same sequence.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() { return mix64(state_ += 0x9E3779B97F4A7C15ULL); }
    // Returns a value in 0..n-1 by remainder. n must be positive, since an n of 0 divides by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

private:
    std::uint64_t state_;
};

// A money text ("12.34") raised by a tenth, in cents rounded down.
std::string raisedByATenth(const std::string& text) {
    // Parses the whole and cent parts, then scales the total in cents by 11/10 with integer
    // division. For "12.34", 1234 * 11 / 10 = 1357, which gives "13.57". Text that does not parse
    // as two numbers, such as "" or "58", comes back unchanged, so empty SKU prices stay empty
    // through a revision.
    int whole = 0, cents = 0;
    if (std::sscanf(text.c_str(), "%d.%d", &whole, &cents) != 2) return text;
    const int raised = (whole * 100 + cents) * 11 / 10;
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", raised / 100, raised % 100);
    return buffer;
}

// Formats a cent count as money text: 1990 gives "19.90" and 5 gives "0.05". The shown callers
// only pass non-negative counts.
std::string money(int cents) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%d.%02d", cents / 100, cents % 100);
    return buffer;
}

// The escaped form of an HTML <IMG> tag inside the XML text of a description.
std::string escapedImg(const std::string& address) {
    // The address goes in unescaped, so it must hold no quote, ampersand or angle bracket. The
    // result is already-escaped text ready for detailsXml.
    return "&lt;IMG src=&quot;" + address + "&quot;&gt;";
}

}  // namespace

// Alternating xor-shifts and multiplications spread every input bit across the output, so nearby
// inputs such as consecutive states give very different values. Random and textHash both rely on
// it.
std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 30;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    x ^= x >> 31;
    return x;
}

// Hashes text by xoring in each byte and multiplying by a fixed constant (the FNV-1a scheme), then
// passes the sum through mix64. ordinaryOffer xors the result with the seed so each offer id gets
// its own stream.
std::uint64_t textHash(std::string_view text) {
    std::uint64_t h = 0xCBF29CE484222325ULL;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001B3ULL;
    }
    return mix64(h);
}

// Reply for an id with no cached reply: a successful answer with total 0 and no toReturn element.
// Both unknown ids and offers marked gone are answered this way.
std::string missingOfferReply() {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<rsp><Responses><Response><Result><success>true</success><result><total>0</total>"
           "</result></Result></Response></Responses></rsp>";
}

// The message is escaped; the code is written as given.
std::string errorReply(std::string_view code, std::string_view message) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<error_response>";
    element(out, "msg", xmlEscape(message));
    element(out, "code", code);
    out += "</error_response>";
    return out;
}

// Renders one offer as a full successful reply with total 1. The element order is fixed, and empty
// fields are dropped only where optionalElement is used. Subject and details go in as the
// already-escaped XML stored on the offer. The id must hold at least three characters: memberId
// takes its last three, and substr throws std::out_of_range otherwise.
std::string renderOfferReply(const Offer& o, std::string_view detailHost) {
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<rsp><Responses><Response><Result><success>true</success><result>"
                      "<total>1</total><toReturn>";
    element(out, "offerId", o.id);
    element(out, "isPrivate", "false");
    element(out, "detailsUrl", "http://" + std::string(detailHost) + "/offer/" + o.id + ".html");
    element(out, "type", "SALE");
    element(out, "tradeType", "1");
    optionalElement(out, "postCategryId", o.postCategryId);
    element(out, "offerStatus", "published");
    element(out, "memberId", "b2b-sandbox" + o.id.substr(o.id.size() - 3));
    element(out, "subject", o.subjectXml);
    // hasDetails false leaves out the details element entirely, whereas an empty detailsXml still
    // writes an empty element.
    if (o.hasDetails) element(out, "details", o.detailsXml);
    element(out, "qualityLevel", "2");
    for (const std::string& image : o.images) {
        out += "<imageList>";
        element(out, "size310x310URL", image + "_310x310.jpg");
        element(out, "originalImageURI", image);
        out += "</imageList>";
    }
    for (const auto& [fid, value] : o.features) {
        out += "<productFeatureList>";
        element(out, "fid", fid);
        element(out, "value", xmlEscape(value));
        out += "</productFeatureList>";
    }
    element(out, "isOfferSupportOnlineTrade", "true");
    element(out, "tradingType", "1");
    element(out, "isSupportMix", "true");
    optionalElement(out, "unit", o.unit);
    element(out, "priceUnit", "\xE5\x85\x83");  // 元
    element(out, "amount", o.amount);
    optionalElement(out, "amountOnSale", o.amountOnSale);
    element(out, "saledCount", "0");
    // This nested amount element is distinct from the top-level amount written from o.amount.
    if (!o.retailPrice.empty()) {
        out += "<retailPrice>";
        element(out, "amount", o.retailPrice);
        element(out, "currency", "CNY");
        out += "</retailPrice>";
    }
    for (const auto& [range, price] : o.priceRanges) {
        out += "<priceRanges>";
        element(out, "range", range);
        element(out, "price", price);
        out += "</priceRanges>";
    }
    optionalElement(out, "termOfferProcess", o.termOfferProcess);
    optionalElement(out, "freightTemplateId", o.freightTemplateId);
    optionalElement(out, "sendGoodsId", o.sendGoodsId);
    element(out, "productUnitWeight", o.productUnitWeight);
    element(out, "freightType", "T");
    // isSkuOffer follows from whether any SKU exists. isSkuTradeSupported is copied from its own
    // text, so a value like "True" reaches the client verbatim.
    element(out, "isSkuOffer", o.skus.empty() ? "false" : "true");
    optionalElement(out, "isSkuTradeSupported", o.skuTradeSupported);
    // Each top-level SKU writes its children inline as children elements, one level deep; children
    // of children are not written.
    for (const SkuEntry& sku : o.skus) {
        out += "<skuArray>";
        skuFields(out, sku);
        for (const SkuEntry& child : sku.children) {
            out += "<children>";
            skuFields(out, child);
            out += "</children>";
        }
        out += "</skuArray>";
    }
    element(out, "gmtCreate", "20131201120000000+0800");
    element(out, "gmtModified", "20131210093000000+0800");
    element(out, "gmtLastRepost", "20131210093000000+0800");
    element(out, "gmtApproved", "20131201130000000+0800");
    element(out, "gmtExpire", "20141201120000000+0800");
    if (!o.skuPictures.empty()) {
        // Element names that start with a digit: the marketplace names this list
        // by the feature number 3216 (colour), one element per picture.
        out += "<skuPics>";
        for (const auto& [name, address] : o.skuPictures) {
            out += "<3216>";
            element(out, name, address);
            out += "</3216>";
        }
        out += "</skuPics>";
    }
    out += "</toReturn></result></Result></Response></Responses></rsp>";
    return out;
}

// The steps run in dependency order. addShops deals out ordinaryIds_ and specialIds_, so both add
// steps must come first. setOrdinaryPictures runs before revisions, so offers added by a revision
// keep ordinaryOffer's own pictures. Revisions start at 2, so a revision of 1 or less changes
// nothing. Replies are rendered last, from the final state, skipping ids in gone_.
Catalogue::Catalogue(const SandboxOptions& options, int port) : port_(port) {
    addSpecialOffers();
    addOrdinaryOffers(options.items, options.seed);
    setOrdinaryPictures(options);
    addShops();
    for (int r = 2; r <= options.revision; ++r) applyRevision(r, options.seed);
    for (const auto& [id, offer] : offers_)
        if (!gone_.count(id)) replies_.emplace(id, renderOfferReply(offer, host("detail")));
}

// host("img") on port 8080 gives "img.localhost:8080". Every address in the catalogue is built
// this way, so pictures and links point back at the sandbox's own port.
std::string Catalogue::host(std::string_view name) const {
    return std::string(name) + ".localhost:" + std::to_string(port_);
}

// Finds any offer, gone ones included, as a pointer into offers_; null for an unknown id.
const Offer* Catalogue::offer(std::string_view id) const {
    auto it = offers_.find(id);
    return it == offers_.end() ? nullptr : &it->second;
}

const std::string* Catalogue::cachedReply(std::string_view id) const {
    auto it = replies_.find(id);
    return it == replies_.end() ? nullptr : &it->second;
}

// Returns a copy of the cached reply, or the total-0 reply when the id is unknown or gone.
std::string Catalogue::offerReply(std::string_view id) const {
    const std::string* reply = cachedReply(id);
    return reply ? *reply : missingOfferReply();
}

// Linear search by shop number (1 to 9 here), not by position in shops_.
const Shop* Catalogue::shop(int number) const {
    for (const Shop& s : shops_) {
        if (s.number == number) return &s;
    }
    return nullptr;
}

// Categories are numbered shop * 100 + 1 or + 2. The first takes offers at even positions of the
// shop's list, the second those at odd positions. For shop 3 and category 302, which is 2 and the
// result is positions 1, 3, 5 and so on. Any other category, including another shop's, gives an
// empty list.
std::vector<std::string> Catalogue::categoryOffers(const Shop& shop, int category) const {
    std::vector<std::string> ids;
    int which = category - shop.number * 100;
    if (which != 1 && which != 2) return ids;
    for (std::size_t i = 0; i < shop.offerIds.size(); ++i) {
        if (static_cast<int>(i % 2) == which - 1) ids.push_back(shop.offerIds[i]);
    }
    return ids;
}

// Each special offer has a fixed id, starts from base's defaults and is then changed to cover one
// case. add records each id in specialIds_ in order, and shop 8 later lists them.
void Catalogue::addSpecialOffers() {
    const std::string img = "http://" + host("img");
    const std::string tbImg = "http://" + host("img.taobao");
    auto add = [this](Offer offer) {
        specialIds_.push_back(offer.id);
        offers_.emplace(offer.id, std::move(offer));
    };
    auto base = [](std::string_view id, std::string name, std::string price) {
        Offer o;
        o.id = std::string(id);
        o.listingName = std::move(name);
        o.listingPrice = std::move(price);
        o.amount = "500";
        o.amountOnSale = "480";
        o.productUnitWeight = "0.25";
        o.postCategryId = "1031910";
        o.sendGoodsId = "2";
        o.freightTemplateId = "3360131";
        o.termOfferProcess = "365";
        return o;
    };

    {  // Title with every character the title clean-up touches; full SKU tree.
        Offer o = base(kOfferTitleEntities, "春季新款 女装连衣裙", "58.00");
        o.subjectXml = "春季新款&amp;女装*连衣裙|韩版&apos;修身&lt;限时&gt;";
        o.detailsXml = "&lt;P&gt;韩版修身,显瘦&lt;/P&gt;" + escapedImg(img + "/pic/a.jpg");
        for (int k = 1; k <= 5; ++k) o.images.push_back(img + "/main/" + o.id + "/" + std::to_string(k) + ".jpg");
        o.features = {{"287", "棉"}, {"1398", "S,M,L"}, {"346", "A&B 款"}};
        o.priceRanges = {{"1-9", "58.00"}, {"≥10", "52.50"}};
        o.unit = "件";
        o.retailPrice = "88.00";
        o.skuTradeSupported = "true";
        // Fields run fid, value, specId, price, retailPrice, canBookCount, saleCount, children,
        // the order skuFields writes. A colour entry with empty specId and prices is a parent
        // whose sizes sit in children.
        SkuEntry red{"3216", "红色", "", "", "", "", "", {}};
        red.children = {
            {"450", "S", "sku-r-s", "58.00", "88.00", "120", "3", {}},
            {"450", "M", "sku-r-m", "", "88.00", "80", "1", {}},   // no price
            {"450", "L", "sku-r-l", "58.00", "", "", "0", {}},     // no retail price, no canBookCount
        };
        SkuEntry blue{"3216", "蓝色", "", "", "", "", "", {}};
        blue.children = {{"450", "M", "sku-b-m", "60.00", "90.00", "40", "2", {}}};
        SkuEntry plain{"3216", "白色", "sku-w", "55.00", "85.00", "30", "5", {}};  // own entry, no children
        o.skus = {red, blue, plain};
        o.skuPictures = {{"红色", img + "/pic/a.jpg"}, {"蓝色", img + "/pic/b.png"}};
        add(std::move(o));
    }
    {  // Escaped HTML description with every picture kind and every clean-up rule.
        Offer o = base(kOfferEscapedDescription, "特价纯棉T恤 包邮", "19.90");
        // The subject comes as a CDATA section holding raw angle brackets, unlike the escaped
        // subjects elsewhere.
        o.subjectXml = "<![CDATA[<特价> 纯棉T恤?包邮]]>";
        std::string d = "&lt;P&gt;面料说明,纯棉,舒适&lt;/P&gt;\r\n";
        d += "&lt;P&gt;&lt;IMG src=&quot;" + img + "/pic/a.jpg&quot; align=&quot;middle&quot;&gt;&lt;/P&gt;\n";
        for (const char* name : {"b.png", "c89.gif", "c87.gif", "d.bmp", "e.tif", "f.pcx", "missing.jpg",
                                 "empty.jpg", "slow.jpg"}) {
            d += escapedImg(img + "/pic/" + name);
        }
        // Adds an https address ending in .webp alongside the plain http pictures.
        d += "\r\n" + escapedImg("https://" + host("img") + "/pic/b.png_.webp");
        d += escapedImg(img + "/pic/中文.jpg");
        d += escapedImg(img + "/pic/a.jpg");  // the same address a second time
        // Pictures and links in tags other than IMG: a table background and links to shop pages on
        // the sandbox host.
        d += "&lt;TABLE background=&quot;" + img + "/pic/bg.jpg&quot;&gt;&lt;TR&gt;&lt;TD&gt;尺码表&lt;/TD&gt;"
             "&lt;/TR&gt;&lt;/TABLE&gt;";
        d += "&lt;A href=&quot;http://" + host("shop-1") + "/page/offerlist.htm&quot; target=_blank&gt;进店看看&lt;/A&gt;";
        d += "&lt;AREA HREF=&quot;http://" + host("shop-2") + "/&quot;&gt;";
        d += "&amp;nbsp;&amp;ldquo;精选&amp;rdquo;&amp;hellip;&amp;mdash;&amp;&apos;&#36;\rend";
        o.detailsXml = d;
        o.images = {img + "/pic/a.jpg"};
        o.features = {{"287", "纯棉"}};
        o.priceRanges = {{"1-9", "19.90"}, {"≥10", "17.50"}, {"50", "15.00"}};  // last: no lower bound
        o.unit = "件";
        o.retailPrice = "29.00";
        o.skuTradeSupported = "True";
        o.skus = {{"450", "均码", "sku-one", "19.90", "29.00", "999", "12", {}}};
        add(std::move(o));
    }
    {  // Description in a CDATA section; pictures in and outside the taobao picture space.
        Offer o = base(kOfferCdataDescription, "时尚帆布包", "35.00");
        o.subjectXml = "时尚帆布包 大容量";
        // Raw HTML inside CDATA, mixing addresses under img.taobao with ones under img.
        o.detailsXml = "<![CDATA[<p>大容量, 耐磨</p>\n<img src=\"" + tbImg + "/pic/a.jpg\">"
                       "<img src=\"" + img + "/pic/b.png\"><img src=\"" + tbImg + "/pic/c89.gif\">"
                       "<a href=\"http://" + host("shop-3") + "/\">更多</a>]]>";
        o.images = {tbImg + "/pic/a.jpg", img + "/pic/b.png"};
        o.features = {{"287", "帆布"}};
        o.priceRanges = {{"1-9", "35.00"}};
        o.unit = "个";
        o.retailPrice = "49.00";
        add(std::move(o));
    }
    {  // Nothing optional at all.
        Offer o = base(kOfferBare, "简约围巾", "12.00");
        o.subjectXml = "简约围巾";
        // With no details and the optional fields cleared, only the elements renderOfferReply
        // always writes remain.
        o.hasDetails = false;
        o.amountOnSale.clear();
        o.postCategryId.clear();
        o.sendGoodsId.clear();
        o.freightTemplateId.clear();
        o.termOfferProcess.clear();
        add(std::move(o));
    }
    {  // A title made only of characters that a folder name drops.
        Offer o = base(kOfferEmptyFolderName, "特殊标题", "9.90");
        o.subjectXml = "/.% :";
        o.detailsXml = escapedImg(img + "/pic/a.jpg");
        o.images = {img + "/pic/a.jpg"};
        o.priceRanges = {{"1-9", "9.90"}};
        o.unit = "件";
        o.retailPrice = "12.00";
        o.skuTradeSupported = "false";
        add(std::move(o));
    }
    {  // One-level SKUs (own sale counts, no children) and no SKU pictures.
        Offer o = base(kOfferFlatSkus, "加厚卫衣", "45.00");
        o.subjectXml = "加厚卫衣 秋冬";
        o.detailsXml = "&lt;P&gt;加厚,保暖&lt;/P&gt;";
        o.images = {img + "/main/" + o.id + "/1.jpg", img + "/main/" + o.id + "/2.jpg"};
        o.features = {{"287", "棉"}, {"2176", "秋冬"}};
        o.priceRanges = {{"1-9", "45.00"}, {"10-99", "42.00"}, {"≥100", "39.00"}};
        o.unit = "件";
        o.retailPrice = "69.00";
        o.skuTradeSupported = "true";
        // Flat SKUs are top-level entries with their own specId and counts; the L entry has no
        // prices.
        o.skus = {{"450", "M", "sku-m", "45.00", "69.00", "100", "7", {}},
                  {"450", "L", "sku-l", "", "", "50", "4", {}}};
        add(std::move(o));
    }
    {  // Main pictures whose downloads fail: an empty body, an error page, a slow one.
        Offer o = base(kOfferFailingMainPictures, "复古牛仔裤", "66.00");
        o.subjectXml = "复古牛仔裤";
        o.detailsXml = escapedImg(img + "/pic/empty.jpg") + escapedImg(img + "/pic/missing.jpg");
        o.images = {img + "/pic/empty.jpg", img + "/pic/missing.jpg", img + "/pic/slow.jpg", img + "/pic/a.jpg"};
        o.priceRanges = {{"1-9", "66.00"}};
        o.unit = "条";
        o.retailPrice = "99.00";
        o.skuTradeSupported = "true";
        add(std::move(o));
    }
}

// Builds one generated offer from the seed and its id alone. Random is seeded with seed ^
// textHash(id), so the same id always gets the same offer however many offers came before. Every
// value comes from r in a fixed order of draws, so adding or moving a draw changes all later
// fields of every offer.
Offer Catalogue::ordinaryOffer(std::string id, std::uint64_t seed) const {
    static const char* const kAdjectives[] = {"春季新款", "韩版", "加厚", "纯棉", "时尚", "复古", "简约", "高腰", "宽松", "修身"};
    static const char* const kNouns[] = {"连衣裙", "T恤", "牛仔裤", "卫衣", "衬衫", "外套", "半身裙", "运动鞋", "帆布包", "围巾"};
    static const char* const kMaterials[] = {"棉", "涤纶", "羊毛", "帆布", "真丝"};
    static const char* const kColours[] = {"红色", "蓝色", "黑色", "白色"};
    static const char* const kSizes[] = {"S", "M", "L", "XL"};
    static const char* const kPictures[] = {"a.jpg", "b.png", "c89.gif", "d.bmp"};
    const std::string img = "http://" + host("img");
    Offer o;
    o.id = std::move(id);
    Random r(seed ^ textHash(o.id));
    int first = r.below(10);
    // The second adjective index is first plus 1 to 9, mod 10, so it never repeats the first:
    // first 9 with a draw of 0 gives index 0. The model number runs from 100 to 999.
    std::string name = std::string(kAdjectives[first]) + kAdjectives[(first + 1 + r.below(9)) % 10] + kNouns[r.below(10)] +
                       " A" + std::to_string(100 + r.below(900));
    // The base price runs from 500 to 20499 cents, i.e. 5.00 to 204.99.
    int cents = 500 + r.below(20000);
    o.listingName = name;
    o.listingPrice = money(cents);
    o.subjectXml = xmlEscape(name);
    o.detailsXml = "&lt;P&gt;" + xmlEscape(name) + ",精选面料&lt;/P&gt;" +
                   escapedImg(img + "/pic/" + kPictures[r.below(4)]);
    if (r.below(2)) o.detailsXml += "\r\n" + escapedImg(img + "/pic/" + kPictures[r.below(4)]);
    int images = 1 + r.below(5);
    for (int k = 1; k <= images; ++k) o.images.push_back(img + "/main/" + o.id + "/" + std::to_string(k) + ".jpg");
    o.features = {{"287", kMaterials[r.below(5)]}, {"2176", std::to_string(2013 + r.below(2)) + "年"}};
    // Tier prices are 95% and 90% of the base and retail is 150%, all rounded down in cents. For
    // 1990 cents that gives 1890 ("18.90"), 1791 ("17.91") and 2985 ("29.85").
    o.priceRanges = {{"1-9", money(cents)}, {"10-49", money(cents * 95 / 100)}, {"≥50", money(cents * 9 / 10)}};
    o.unit = "件";
    o.retailPrice = money(cents * 3 / 2);
    o.skuTradeSupported = r.below(4) ? "true" : "false";
    // Zero to two colour entries. Each size child reuses the base and retail prices, and its
    // specId is the id, a dash, the colour index and the size index, e.g. "<id>-01".
    int colours = r.below(3);
    for (int c = 0; c < colours; ++c) {
        SkuEntry sku{"3216", kColours[(c + r.below(4)) % 4], "", "", "", "", "", {}};
        for (int s = 0; s < 1 + r.below(4); ++s) {
            sku.children.push_back({"450", kSizes[s], o.id + "-" + std::to_string(c) + std::to_string(s),
                                    money(cents), money(cents * 3 / 2), std::to_string(r.below(500)),
                                    std::to_string(r.below(50)), {}});
        }
        o.skus.push_back(sku);
        if (r.below(2)) o.skuPictures.emplace_back(sku.value, img + "/pic/" + kPictures[r.below(4)]);
    }
    o.amount = std::to_string(100 + r.below(9900));
    o.amountOnSale = std::to_string(50 + r.below(5000));
    // Weight is 10 to 309 cents formatted through money, so "0.10" to "3.09". The processing term
    // is a multiple of 30 from 30 to 360.
    o.productUnitWeight = money(10 + r.below(300));
    o.postCategryId = std::to_string(1031900 + r.below(100));
    o.sendGoodsId = std::to_string(1 + r.below(3));
    o.freightTemplateId = std::to_string(3360000 + r.below(1000));
    o.termOfferProcess = std::to_string(30 * (1 + r.below(12)));
    return o;
}

// Ids are consecutive decimal numbers from kFirstOrdinaryOffer. ordinaryIds_ keeps them in that
// order, which addShops and setOrdinaryPictures iterate.
void Catalogue::addOrdinaryOffers(int count, std::uint64_t seed) {
    for (int i = 0; i < count; ++i) {
        Offer o = ordinaryOffer(std::to_string(kFirstOrdinaryOffer + static_cast<std::uint64_t>(i)), seed);
        ordinaryIds_.push_back(o.id);
        offers_.emplace(o.id, std::move(o));
    }
}

// Revision r walks each shop that lists ordinary offers and changes its offers by
// their position i in the list: (i + r) % 10 == 0 raises every price by a tenth,
// 1 sets the stock to 0, 2 adds a SKU, 3 takes the offer off the list (and its
// replies answer it as gone), 4 keeps it listed but answers it as gone; then two
// new offers join the end of the list.
void Catalogue::applyRevision(int revision, std::uint64_t seed) {
    RevisionChanges changes;
    for (std::size_t s = 0; s < shops_.size(); ++s) {
        Shop& shop = shops_[s];
        // Shop 8 lists the special offers and shop 9 mirrors shop 1, so neither is revised
        // directly. A shop with no offers gets no new ones either.
        if (shop.number == 8 || shop.number == 9 || shop.offerIds.empty()) continue;
        std::vector<std::string> listed;
        // Positions are counted in the list as the previous revision left it, so unlisted and
        // added offers shift which case later offers fall into. In revision 2, the offer at
        // position 8 gets case 0 and the one at position 9 gets case 1.
        for (std::size_t i = 0; i < shop.offerIds.size(); ++i) {
            const std::string& id = shop.offerIds[i];
            // at() throws for an id missing from offers_; every listed id was emplaced there
            // first.
            Offer& o = offers_.at(id);
            switch ((static_cast<int>(i) + revision) % 10) {
                case 0:
                    o.listingPrice = raisedByATenth(o.listingPrice);
                    o.retailPrice = raisedByATenth(o.retailPrice);
                    for (auto& range : o.priceRanges) range.second = raisedByATenth(range.second);
                    for (SkuEntry& sku : o.skus) {
                        sku.price = raisedByATenth(sku.price);
                        for (SkuEntry& child : sku.children) child.price = raisedByATenth(child.price);
                    }
                    changes.pricesUp.push_back(id);
                    break;
                case 1:
                    // Only top-level SKUs that already had a canBookCount get "0", so parent
                    // colour entries stay without one. Every child gets "0", even one that had
                    // none.
                    o.amountOnSale = "0";
                    for (SkuEntry& sku : o.skus) {
                        if (!sku.canBookCount.empty()) sku.canBookCount = "0";
                        for (SkuEntry& child : sku.children) child.canBookCount = "0";
                    }
                    changes.stockToZero.push_back(id);
                    break;
                case 2: {
                    // Takes the first tier price, or 10.00 when there are no tiers. The specId
                    // ends in -r and the revision number, so each revision adds a distinct child.
                    // An offer with no SKUs gets it as a top-level entry instead.
                    const std::string price = o.priceRanges.empty() ? "10.00" : o.priceRanges.front().second;
                    SkuEntry added{"450", "XXL", id + "-r" + std::to_string(revision), price, o.retailPrice, "20", "0", {}};
                    if (o.skus.empty()) o.skus.push_back(added);
                    else o.skus.front().children.push_back(added);
                    changes.skuAdded.push_back(id);
                    break;
                }
                case 3:
                    // gone_ only grows. An offer answered as gone stays gone in every later
                    // revision and never gets a cached reply, though its Offer is still edited
                    // while it stays listed.
                    gone_.insert(id);
                    changes.unlisted.push_back(id);
                    continue;  // not listed any more
                case 4:
                    gone_.insert(id);
                    changes.goneListed.push_back(id);
                    break;
                default:
                    break;
            }
            listed.push_back(id);
        }
        for (int k = 1; k <= 2; ++k) {
            // New ids are 700000000000 + revision * 100 + shop * 10 + k; revision 3, shop 2, k 1
            // gives 700000000321. Shop numbers below 10 and k of 1 or 2 keep them distinct within
            // a revision.
            Offer o = ordinaryOffer(
                std::to_string(700000000000ULL + static_cast<std::uint64_t>(revision) * 100 +
                               static_cast<std::uint64_t>(shop.number) * 10 + static_cast<std::uint64_t>(k)),
                seed);
            listed.push_back(o.id);
            changes.added.push_back(o.id);
            offers_.emplace(o.id, std::move(o));
        }
        // Replaces the shop's list: case 3 offers drop out and the two new ones sit at the end.
        shop.offerIds = std::move(listed);
    }
    // Index 8 is shop 9. Copying after the loop keeps it equal to shop 1's revised list.
    shops_[8].offerIds = shops_[0].offerIds;  // shop 9 still shows shop 1's offers
    // Holds one RevisionChanges per applied revision, the first for revision 2.
    revisions_.push_back(std::move(changes));
}

// Fixed picture counts for the ordinary offers, when asked for: main pictures
// /main/<id>/<k>.jpg and description pictures /desc/<id>/<k>.jpg; with odd
// pictures main picture 1 and description picture 1 are WebP and main picture 2
// is the oversized one (/main/<id>/2-big.jpg).
void Catalogue::setOrdinaryPictures(const SandboxOptions& options) {
    const std::string img = "http://" + host("img");
    for (const std::string& id : ordinaryIds_) {
        Offer& o = offers_.find(id)->second;
        // A negative count keeps the pictures ordinaryOffer drew, and 0 clears them all.
        // mainPictures 3 with oddPictures gives 1.webp, 2-big.jpg and 3.jpg.
        if (options.mainPictures >= 0) {
            o.images.clear();
            for (int k = 1; k <= options.mainPictures; ++k) {
                std::string name = std::to_string(k) + ".jpg";
                if (options.oddPictures && k == 1) name = "1.webp";
                if (options.oddPictures && k == 2) name = "2-big.jpg";
                o.images.push_back(img + "/main/" + id + "/" + name);
            }
        }
        // Runs after the main pictures are set, so the endless picture replaces whatever came
        // first, including 1.webp. An offer with no pictures is left alone.
        if (options.endlessPicture && id == ordinaryIds_.front() && !o.images.empty())
            o.images.front() = img + "/pic/endless.jpg";
        if (options.descriptionPictures >= 0) {
            // Rebuilds the description from subjectXml, which is already escaped, so nothing is
            // escaped twice. The pictures ordinaryOffer put in the description are dropped.
            o.detailsXml = "&lt;P&gt;" + o.subjectXml + ",精选面料&lt;/P&gt;";
            for (int k = 1; k <= options.descriptionPictures; ++k) {
                const std::string name = std::to_string(k) + (options.oddPictures && k == 1 ? ".webp" : ".jpg");
                o.detailsXml += escapedImg(img + "/desc/" + id + "/" + name);
            }
        }
    }
}

// shops_ holds the shops in number order, so shops_[n-1] is shop n. applyRevision and the lines
// below index it that way and need all nine.
void Catalogue::addShops() {
    auto make = [](int number, Layout layout, CountMarkers markers) {
        Shop s;
        s.number = number;
        s.layout = layout;
        s.markers = markers;
        return s;
    };
    shops_ = {
        make(1, Layout::Ordinary, CountMarkers::OfferCount),
        make(2, Layout::Wangpu, CountMarkers::OfferCount),
        make(3, Layout::ShopStreet, CountMarkers::OfferCount),
        make(4, Layout::NewTmall, CountMarkers::QuotedInScript),
        make(5, Layout::Ordinary, CountMarkers::NoResults),
        make(6, Layout::Wangpu, CountMarkers::NoPageCount),
        make(7, Layout::Ordinary, CountMarkers::OfferCount),
        make(8, Layout::Ordinary, CountMarkers::WangpuInfo),
        make(9, Layout::Ordinary, CountMarkers::OfferCount),
    };
    shops_[0].pagerDecoy = true;
    shops_[3].brokenLink = true;
    shops_[6].needsLogin = true;
    shops_[7].brokenLink = true;
    shops_[8].scriptWritten = true;
    // Ordinary offers go round the shops that list them; shop 8 lists the special offers.
    const int listing[] = {0, 1, 2, 3, 5, 6};
    for (std::size_t i = 0; i < ordinaryIds_.size(); ++i) {
        shops_[static_cast<std::size_t>(listing[i % 6])].offerIds.push_back(ordinaryIds_[i]);
    }
    // Index 7 is shop 8 and index 8 is shop 9.
    shops_[7].offerIds = specialIds_;
    shops_[8].offerIds = shops_[0].offerIds;  // shop 1's offers, written by script
}

}  // namespace caixing::sandbox
