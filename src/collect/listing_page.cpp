/*
 * Picks item rows out of one listing page's GBK text by trying each known layout's item pattern in
 * turn. listingPatternTexts holds the raw pattern texts, and layouts() compiles them once, on
 * first use, into a static list in the same order. extractListingItems searches the page with that
 * list, after cutting it at the pager mark. Only the chosen layout's price pattern is then
 * searched, and the n-th price match is paired with the n-th item match. templateName gives the
 * display name of a layout.
 */
#include "collect/listing_page.h"


#include "pattern/text_pattern.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::collect {
namespace {

using pattern::TextMatch;
using pattern::TextPattern;

// One entry per layout, holding the compiled item and price patterns of the matching
// listingPatternTexts entry.
struct LayoutPatterns {
    ListingTemplate layout;
    TextPattern items;
    TextPattern prices;
};

// Each layout's two pattern texts pass through here once, when layouts() first builds its list.
TextPattern compiled(const std::string& gbkPattern) {
    TextPattern p;
    p.compile(gbkPattern, false);
    return p;
}

// Compiled once; searching is const and may run on any thread.
const std::vector<LayoutPatterns>& layouts() {
    // A function-local static is initialised once, even when several threads make the first call
    // at the same time.
    static const std::vector<LayoutPatterns> all = [] {
        std::vector<LayoutPatterns> out;
        for (const ListingPatternTexts& l : listingPatternTexts())
            out.push_back({l.layout, compiled(l.items), compiled(l.prices)});
        return out;
    }();
    return all;
}

}  // namespace

const std::vector<ListingPatternTexts>& listingPatternTexts() {
    static const std::vector<ListingPatternTexts> all = [] {
        // This price pattern is shared by the Ordinary, Wangpu and NewTmall layouts; ShopStreet
        // has its own.
        const std::string yuanPrice = text::gbk(">￥</span> <em>(.*?)</em>");
        // The order matters: the first layout with any item match is taken, so NewTmall, placed
        // last, is also what a page with no matches gets.
        return std::vector<ListingPatternTexts>{
            {ListingTemplate::Ordinary,
             "<DIV class=title .*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes",
             yuanPrice},
            {ListingTemplate::Wangpu,
             "class=title [\\s\\S]*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes>",
             yuanPrice},
            {ListingTemplate::ShopStreet,
             "\n<div class=\"image\">\\s*?<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">",
             "\">&yen;</span>\n        \t<em>(.*?)</em>"},
            {ListingTemplate::NewTmall,
             "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>", yuanPrice},
        };
    }();
    return all;
}

std::string templateName(ListingTemplate layout) {
    switch (layout) {
        case ListingTemplate::Ordinary: return text::gbk("普通");
        case ListingTemplate::Wangpu: return text::gbk("旺铺");
        case ListingTemplate::ShopStreet: return text::gbk("店铺街");
        // NewTmall breaks out of the switch, so it shares the final return with any value outside
        // the enum.
        case ListingTemplate::NewTmall: break;
    }
    return text::gbk("新天猫");
}

ListingPageItems extractListingItems(std::string_view pageText, const std::string& taobaoItemHost) {
    static const std::string pagerMark = text::gbk("分页器&quot");
    std::string_view text = pageText;
    // Everything from the first pager mark on is dropped, so links in the pager cannot match as
    // items; without a mark the whole text is searched.
    if (std::size_t cut = text.find(pagerMark); cut != std::string_view::npos) text = text.substr(0, cut);

    // The first layout whose item pattern finds anything; else the last one.
    // A search the engine gave up on leaves the page unread: what it found
    // might be a part only, and a layout it found nothing in might hold items.
    ListingPageItems out;
    // When no layout matches, the loop runs to the end and leaves chosen on the last layout,
    // NewTmall.
    const LayoutPatterns* chosen = nullptr;
    std::vector<TextMatch> items;
    pattern::SearchEnd end = pattern::SearchEnd::Complete;
    for (const LayoutPatterns& l : layouts()) {
        chosen = &l;
        items = l.items.searchAll(text, &end);
        if (end != pattern::SearchEnd::Complete) {
            out.readable = false;
            return out;
        }
        if (!items.empty()) break;
    }
    out.layout = chosen->layout;
    out.itemMatches = static_cast<int>(items.size());
    // With no matches the result keeps the chosen layout, has no rows and stays readable.
    if (items.empty()) return out;
    // Only the chosen layout's prices are ever used, so only they are searched.
    const std::vector<TextMatch> prices = chosen->prices.searchAll(text, &end);
    if (end != pattern::SearchEnd::Complete) {
        // The item search already set the layout and the match count; resetting keeps an unread
        // page free of both.
        out = ListingPageItems{};
        out.readable = false;
        return out;
    }

    const bool tmall = chosen->layout == ListingTemplate::NewTmall;
    for (std::size_t i = 0; i < items.size(); ++i) {
        itemlist::ItemRow row;
        const std::string first = TextPattern::subMatchText(items[i], text, 1);
        if (tmall) {
            // For NewTmall, group 1 holds the text after "id=", and the ID is cut from it at "&".
            // The address is rebuilt on the given item host.
            row.itemId = text::textBetween(first, "", "&");
            row.itemAddress = "http://" + taobaoItemHost + "/item.htm?id=" + row.itemId;
        } else {
            row.itemId = text::textBetween(first, "offer/", ".html");
            row.itemAddress = first;
        }
        // A row with an empty ID is skipped, but i still advances, so the prices stay paired with
        // items by position.
        if (row.itemId.empty()) continue;
        row.itemName = TextPattern::subMatchText(items[i], text, 2);
        // When there are fewer price matches than items, the items past the last price get no
        // price.
        if (i < prices.size()) row.itemPrice = TextPattern::subMatchText(prices[i], text, 1);
        out.rows.push_back(std::move(row));
    }
    return out;
}

}  // namespace caixing::collect
