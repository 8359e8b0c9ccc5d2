// Picking the items out of one listing page. Four layouts are known; the first
// whose item pattern finds anything is taken, and the last one (the new Tmall
// shop) is taken when none of the others finds anything, even when it finds
// nothing either. Items and prices are paired by their position on the page only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "itemlist/item_list.h"
#include "collect/listing_walk.h"

namespace caixing::collect {

struct ListingPageItems {
    ListingTemplate layout = ListingTemplate::NewTmall;
    int itemMatches = 0;         // item pattern matches, rows with an empty ID included
    std::vector<itemlist::ItemRow> rows;   // the rows to append: those with a non-empty ID, in page order
    // False when the pattern engine gave up on the page: then nothing was taken
    // from it (no rows, no layout).
    bool readable = true;
};

// The item and price pattern of one layout (TextPattern, case ignored, GBK).
struct ListingPatternTexts {
    ListingTemplate layout;
    std::string items, prices;
};
// Every layout's patterns, in the order the layouts are tried.
const std::vector<ListingPatternTexts>& listingPatternTexts();

// pageText is the page as text (GBK). Everything from the first "分页器&quot"
// on (the pager) is not searched. Tmall items get the address
// "http://" + taobaoItemHost + "/item.htm?id=" + ID.
ListingPageItems extractListingItems(std::string_view pageText, const std::string& taobaoItemHost);

// The layout's internal name: "普通", "旺铺", "店铺街", "新天猫" (GBK).
std::string templateName(ListingTemplate layout);

}  // namespace caixing::collect
