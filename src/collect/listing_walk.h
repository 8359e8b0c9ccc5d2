// The shared state of a listing walk and the collection mode that steers it.
// One ListingWalk lives for the whole process: it is kept from one press of
// "添加到列表" to the next, so a walk left unfinished continues on the next press.
#pragma once

#include <string>

namespace caixing::collect {

// The collection mode chosen on the toolbar; None until the user picks one.
enum class CollectionMode { None, Single, List, Shop };

// What a category address names (listKind).
enum ListKind : int {
    kNoList = 0,
    kScidCategory = 1,      // "scid=": listKey is the category number
    kCatIdCategory = 2,     // "catId=" or "category-": listKey is the category number
    kListingAddress = 3,    // the address itself lists the items: listKey is the address
};

struct ListingWalk {
    std::string walkHost;  // host (with port, if any) taken from the pasted address
    int listKind = kNoList;
    std::string listKey;
    int pageTotal = 0;    // listing pages to read
    int pageCounter = 0;  // listing pages read so far
};

// The listing page layouts, in the order they are tried.
enum class ListingTemplate { Ordinary, Wangpu, ShopStreet, NewTmall };

}  // namespace caixing::collect
