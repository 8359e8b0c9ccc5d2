/*
 * Tests extractListingItems on GBK listing markup made by the testpages builders, one builder per
 * item layout. The cases cover layout detection and the fields of each row. They also cover prices
 * paired with items by position only, items dropped for want of an id, the cut-off at the pager
 * marker and pages with no items. Finally they check the readable flag for oversized hostile
 * pages, with pattern plans enabled and disabled.
 */
#include "collect/listing_page.h"

#include <gtest/gtest.h>

#include "listing_pages.h"
#include "pattern/search_plan.h"
#include "text/codepage.h"

namespace caixing::collect {
namespace {

using namespace testpages;
using text::gbk;

// The host handed to extractListingItems; new Tmall item addresses are built on it.
const std::string kTaobao = "item.taobao.localhost:8866";
// Names stay plain text here and pass through gbk before comparing, because the extracted names
// are GBK bytes.
const std::vector<Item> kThree = {{"1001", "红色 外套", "12.50"}, {"1002", "Blue Coat", "8"}, {"1003", "C", "99.00"}};

TEST(ListingPage, EachLayoutIsRecognisedAndRead) {
    struct Case {
        const char* name;
        std::string (*item)(const Item&);
        ListingTemplate layout;
    } cases[] = {
        {"ordinary", ordinaryItem, ListingTemplate::Ordinary},
        {"wangpu", wangpuItem, ListingTemplate::Wangpu},
        {"shop street", shopStreetItem, ListingTemplate::ShopStreet},
        {"new tmall", tmallItem, ListingTemplate::NewTmall},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingPageItems got = extractListingItems(page(c.item, kThree), kTaobao);
        EXPECT_EQ(got.layout, c.layout);
        ASSERT_EQ(got.rows.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(got.rows[i].itemId, kThree[i].id);
            EXPECT_EQ(got.rows[i].itemName, gbk(kThree[i].name));
            EXPECT_EQ(got.rows[i].itemPrice, kThree[i].price);
            // Only new Tmall rows get an address built from the host and id; the other layouts are
            // expected to give the detail offer address.
            if (c.layout == ListingTemplate::NewTmall)
                EXPECT_EQ(got.rows[i].itemAddress, "http://item.taobao.localhost:8866/item.htm?id=" + kThree[i].id);
            else
                EXPECT_EQ(got.rows[i].itemAddress, "http://detail.localhost:8866/offer/" + kThree[i].id + ".html");
        }
    }
    EXPECT_EQ(templateName(ListingTemplate::ShopStreet), gbk("店铺街"));
}

TEST(ListingPage, PricesArePairedByPositionOnly) {
    // The middle item has no price: the third price moves up onto it, the last item gets none.
    ListingPageItems got =
        extractListingItems(page(ordinaryItem, {{"1", "a", "1.00"}, {"2", "b", ""}, {"3", "c", "3.00"}}), kTaobao);
    // The empty price leaves two prices for three items, so index 1 takes "3.00" and index 2 gets
    // nothing.
    ASSERT_EQ(got.rows.size(), 3u);
    EXPECT_EQ(got.rows[0].itemPrice, "1.00");
    EXPECT_EQ(got.rows[1].itemPrice, "3.00");
    EXPECT_EQ(got.rows[2].itemPrice, "");
}

TEST(ListingPage, ItemsWithoutAnIdAreSkipped) {
    // An ordinary link without "offer/…html", and a Tmall link whose id has no "&" after it.
    std::string ordinary = gbk(
        "<DIV class=title x=1><A href=\"http://detail.localhost/item/5.htm\" target=_blank>no id</A>\r\n"
        "<DIV class=attributes>\r\n") + page(ordinaryItem, {{"6", "six", "6"}});
    ListingPageItems got = extractListingItems(ordinary, kTaobao);
    // itemMatches counts both item blocks, including the one that gives no row.
    EXPECT_EQ(got.itemMatches, 2);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].itemId, "6");
    // The skipped item still took the first price.
    EXPECT_EQ(got.rows[0].itemPrice, "");

    // The id here is followed by a quote, not "&", so the item is matched but gives no row.
    std::string tmall = gbk("<a class=\"item-name\" x=1 href=\"http://t/item.htm?id=77\" target=\"_blank\">n</a>");
    got = extractListingItems(tmall, kTaobao);
    EXPECT_EQ(got.layout, ListingTemplate::NewTmall);
    EXPECT_EQ(got.itemMatches, 1);
    EXPECT_TRUE(got.rows.empty());
}

TEST(ListingPage, NothingAfterThePagerIsSearched) {
    // Marks the pager; only text before its first occurrence is searched.
    std::string pager = gbk("<DIV data=\"{分页器&quot;:1}\">");
    std::string text = page(ordinaryItem, {{"1", "a", "1"}}, "", "") +
                       pager + page(ordinaryItem, {{"2", "b", "2"}});
    ListingPageItems got = extractListingItems(text, kTaobao);
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].itemId, "1");
}

TEST(ListingPage, PagesWithoutItems) {
    for (const std::string& text : {std::string(), gbk("<HTML>没有宝贝</HTML>"), std::string(5 << 20, 'x'),
                                    std::string("request timed out")}) {
        ListingPageItems got = extractListingItems(text, kTaobao);
        // NewTmall is what these inputs report when no other layout is recognised.
        EXPECT_EQ(got.layout, ListingTemplate::NewTmall);
        EXPECT_TRUE(got.rows.empty());
    }
}

// Item blocks that never reach their attributes, after the real items: the
// pattern engine alone gives up on such a page; searched by plan, the page is
// read whole, however long.
TEST(ListingPage, HostilePages) {
    // A title block with an offer link but no attributes block after it.
    const std::string stray = gbk("<DIV class=title id=s><A href=\"http://d.localhost/offer/9.html\" "
                                  "target=_blank>x</A></DIV>\r\n");
    const auto hostile = [&](std::size_t bytes) {
        std::string text = page(ordinaryItem, kThree);
        while (text.size() < bytes) text += stray;
        return text;
    };
    // 1 << 20 bytes (1 MiB) of stray blocks after the three real items; with plans on, all three
    // rows still come out, prices included.
    const ListingPageItems read = extractListingItems(hostile(1 << 20), kTaobao);
    EXPECT_TRUE(read.readable);
    EXPECT_EQ(read.layout, ListingTemplate::Ordinary);
    ASSERT_EQ(read.rows.size(), 3u);
    EXPECT_EQ(read.rows[2].itemPrice, "99.00");

    // The switch is global, so it is turned back on right after the call to leave the other tests
    // unaffected.
    pattern::detail::setPlansEnabled(false);
    const ListingPageItems unread = extractListingItems(hostile(4000), kTaobao);
    pattern::detail::setPlansEnabled(true);
    // Without plans, even a 4000-byte page is given up on, with no partial rows.
    EXPECT_FALSE(unread.readable);
    EXPECT_TRUE(unread.rows.empty());
}

}  // namespace
}  // namespace caixing::collect
