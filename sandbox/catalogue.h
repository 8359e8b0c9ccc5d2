// The sandbox's deterministic catalogue: the offers the gateway answers for and
// the shops whose listing pages show them. Everything is derived from the
// options (item count, seed) and the port, so the same flags always give the
// same bytes.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "options.h"

namespace caixing::sandbox {

// Fixed IDs of the offers that exercise particular rules (see sandbox/README.md).
inline constexpr std::string_view kOfferTitleEntities = "500000000001";
inline constexpr std::string_view kOfferEscapedDescription = "500000000002";
inline constexpr std::string_view kOfferCdataDescription = "500000000003";
inline constexpr std::string_view kOfferBare = "500000000004";
inline constexpr std::string_view kOfferEmptyFolderName = "500000000005";
inline constexpr std::string_view kOfferFlatSkus = "500000000006";
inline constexpr std::string_view kOfferFailingMainPictures = "500000000007";
// Ordinary offers are numbered 600000000001, 600000000002, ...
inline constexpr std::uint64_t kFirstOrdinaryOffer = 600000000001ULL;

struct SkuEntry {
    std::string fid, value, specId, price, retailPrice, canBookCount, saleCount;  // empty: left out
    std::vector<SkuEntry> children;
};

struct Offer {
    std::string id;
    std::string listingName;   // UTF-8 plain text for pages
    std::string listingPrice;
    std::string subjectXml;    // exactly as written inside <subject>
    bool hasDetails = true;
    std::string detailsXml;    // exactly as written inside <details>
    std::vector<std::string> images;  // originalImageURI of each imageList
    std::vector<std::pair<std::string, std::string>> features;     // fid, value
    std::vector<std::pair<std::string, std::string>> priceRanges;  // range, price
    std::string unit, retailPrice, skuTradeSupported;               // empty: left out
    std::vector<SkuEntry> skus;
    std::vector<std::pair<std::string, std::string>> skuPictures;  // value name, address
    std::string amount, amountOnSale, productUnitWeight, postCategryId, sendGoodsId,
        freightTemplateId, termOfferProcess;
};

enum class Layout { Ordinary, Wangpu, ShopStreet, NewTmall };

// Which count markers a shop's pages carry.
enum class CountMarkers {
    OfferCount,      // result count in an "offer-count" element, pages in "page-count"
    WangpuInfo,      // result count in an "erinfo_wplist" link, pages in "ui-page-s-len"
    QuotedInScript,  // both written raw in a script template, attribute values in quotes
    NoPageCount,     // result count only
    NoResults,       // "0" results, no page count
};

struct Shop {
    int number = 0;
    Layout layout = Layout::Ordinary;
    CountMarkers markers = CountMarkers::OfferCount;
    bool needsLogin = false;      // listing pages redirect to the security check without the session
    bool pagerDecoy = false;      // a recommended item stands after the pager marker
    std::vector<std::string> offerIds;
    // Listing entries whose link yields no offer ID (they must be skipped by a reader).
    bool brokenLink = false;
    // The count markers and items are not in the page: a script writes them into
    // it some time after the page's load event (--late-list-ms).
    bool scriptWritten = false;
};

inline constexpr int kPageSize = 8;
inline constexpr std::string_view kSessionCookieName = "caixing_session";
inline constexpr std::string_view kSessionCookieValue = "sandbox-login-7f3a";

// What one revision changed in the shops' offers (sandbox/README.md, "Revisions").
struct RevisionChanges {
    std::vector<std::string> pricesUp, stockToZero, skuAdded;
    std::vector<std::string> unlisted;   // no longer listed by their shop, answered as gone
    std::vector<std::string> goneListed; // still listed, answered as gone
    std::vector<std::string> added;      // new offers, listed at the end of their shop
};

class Catalogue {
public:
    Catalogue(const SandboxOptions& options, int port);

    int port() const { return port_; }
    std::string host(std::string_view name) const;  // "name.localhost:PORT"

    const Offer* offer(std::string_view id) const;
    // The UTF-8 reply of offer.get for id: the offer, or a reply without toReturn.
    std::string offerReply(std::string_view id) const;
    const std::string* cachedReply(std::string_view id) const;

    const std::vector<Shop>& shops() const { return shops_; }
    const Shop* shop(int number) const;
    // Offer IDs of category c of a shop; c = shop * 100 + 1 or + 2, else empty.
    std::vector<std::string> categoryOffers(const Shop& shop, int category) const;

    const std::vector<std::string>& specialOfferIds() const { return specialIds_; }
    // The changes of each revision after the first, in order (revision 2 first).
    const std::vector<RevisionChanges>& revisions() const { return revisions_; }

private:
    void addSpecialOffers();
    void addOrdinaryOffers(int count, std::uint64_t seed);
    void setOrdinaryPictures(const SandboxOptions& options);
    void addShops();
    Offer ordinaryOffer(std::string id, std::uint64_t seed) const;
    void applyRevision(int revision, std::uint64_t seed);

    int port_;
    std::map<std::string, Offer, std::less<>> offers_;
    std::map<std::string, std::string, std::less<>> replies_;
    std::vector<std::string> specialIds_;
    std::vector<std::string> ordinaryIds_;
    std::vector<Shop> shops_;
    std::vector<RevisionChanges> revisions_;
    std::set<std::string, std::less<>> gone_;  // answered without toReturn
};

// The UTF-8 reply of offer.get for offer: the response envelope with toReturn
// holding the offer's fields; detailsUrl points at detailHost ("detail.localhost:PORT").
std::string renderOfferReply(const Offer& offer, std::string_view detailHost);
// Reply of an unknown offer: the response envelope without toReturn.
std::string missingOfferReply();
// Error reply: a root whose first child "msg" holds the text.
std::string errorReply(std::string_view code, std::string_view message);

// 64-bit mixing used for every seeded choice.
std::uint64_t mix64(std::uint64_t x);
std::uint64_t textHash(std::string_view text);

}  // namespace caixing::sandbox
