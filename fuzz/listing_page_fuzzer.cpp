// Any bytes as a listing page: the items come out without crashing, the page is
// always read whole (the search plans keep every layout's search linear, so the
// engine never gives up), every row has an offer ID, and on small pages the
// result is the same as with the pattern engine alone.
#include "collect/listing_page.h"
#include "pattern/search_plan.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

bool same(const caixing::collect::ListingPageItems& a, const caixing::collect::ListingPageItems& b) {
    if (a.layout != b.layout || a.itemMatches != b.itemMatches || a.rows.size() != b.rows.size()) return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i) {
        const auto& x = a.rows[i];
        const auto& y = b.rows[i];
        if (x.itemName != y.itemName || x.itemPrice != y.itemPrice || x.itemAddress != y.itemAddress ||
            x.itemId != y.itemId)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace caixing;
    const std::string_view page(reinterpret_cast<const char*>(data), size);
    const collect::ListingPageItems read = collect::extractListingItems(page, "item.taobao.localhost");
    if (!read.readable) std::abort();
    if (read.rows.size() > static_cast<std::size_t>(read.itemMatches)) std::abort();
    for (const auto& row : read.rows)
        if (row.itemId.empty()) std::abort();

    // The engine alone is slow on hostile pages; compare where it is quick.
    if (size <= 1024) {
        pattern::detail::setPlansEnabled(false);
        const collect::ListingPageItems alone = collect::extractListingItems(page, "item.taobao.localhost");
        pattern::detail::setPlansEnabled(true);
        if (alone.readable && !same(read, alone)) std::abort();
    }
    return 0;
}
