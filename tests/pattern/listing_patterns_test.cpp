// The patterns that the listing page walker and the hyperlink pass use, against
// small pages written the way the browser writes them out (GBK, CR LF).
#include "pattern/text_pattern.h"

#include "text/codepage.h"

#include <gtest/gtest.h>

namespace caixing::pattern {
namespace {

using text::gbk;

// item has the address as group 1 and the name as group 2. price has the price as group 1.
struct Layout {
    const char* name;
    std::string item, price;
};

// The layouts are in the order they are tried. A page must match no layout before its own.
const std::vector<Layout>& layouts() {
    // The patterns that contain ￥ are converted to GBK, like the pages. ShopStreet's price uses
    // &yen; and stays plain ASCII.
    static const std::vector<Layout> all = {
        {"Ordinary",
         "<DIV class=title .*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes",
         gbk(">￥</span> <em>(.*?)</em>")},
        {"Wangpu",
         "class=title [\\s\\S]*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV "
         "class=attributes>",
         gbk(">￥</span> <em>(.*?)</em>")},
        {"ShopStreet",
         "\n<div class=\"image\">\\s*?<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">",
         "\">&yen;</span>\n        \t<em>(.*?)</em>"},
        {"NewTmall",
         "<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>",
         gbk(">￥</span> <em>(.*?)</em>")},
    };
    return all;
}

// Gives "group1|group2" for each match. The price patterns have no group 2, so their entries end
// in "|" (for example "12.50|").
std::vector<std::string> groups12(const std::string& pattern, const std::string& page) {
    TextPattern p;
    // EXPECT rather than ASSERT, so a pattern that fails to compile still yields an empty result
    // and is reported by the checks that follow.
    EXPECT_TRUE(p.compile(pattern, false)) << pattern;
    std::vector<std::string> out;
    for (const TextMatch& m : p.searchAll(page))
        out.push_back(TextPattern::subMatchText(m, page, 1) + "|" +
                      TextPattern::subMatchText(m, page, 2));
    return out;
}

TEST(ListingPatterns, EachLayoutIsRecognisedByItsOwnPatterns) {
    struct Case {
        const char* page;
        std::string text;
        std::size_t layout;  // the first layout whose item pattern matches
        std::vector<std::string> items, prices;
    } cases[] = {
        {"Ordinary",
         gbk("<DIV class=title id=a1><A title=x href=\"http://d.localhost/offer/11.html\" "
             "target=_blank>女装 一</A></DIV>\r\n<DIV class=attributes>"
             "<span>￥</span> <em>12.50</em>\r\n"
             "<DIV class=title id=a2><A title=y href=\"http://d.localhost/offer/22.html\" "
             "target=_blank>Shirt</A></DIV>\r\n<DIV class=attributes>"
             "<span>￥</span> <em>8</em>\r\n"),
         0,
         {gbk("http://d.localhost/offer/11.html|女装 一"), "http://d.localhost/offer/22.html|Shirt"},
         {"12.50|", "8|"}},
        // Written in lower case by another browser: matching ignores case.
        {"Wangpu",
         gbk("<li class=title >\r\n<a href=\"http://d.localhost/offer/33.html\" "
             "target=_blank>童装</a></li>\r\n<div class=attributes>\r\n"
             "<span>￥</span> <em>99</em>"),
         1,
         {gbk("http://d.localhost/offer/33.html|童装")},
         {"99|"}},
        {"ShopStreet",
         gbk("<ul>\n<div class=\"image\">\r\n  <a href=\"http://d.localhost/offer/44.html\" "
             "title=\"鞋\" target=\"_blank\"><img></a></div>\n"
             "<span class=\"yen\">&yen;</span>\n        \t<em>5.00</em>"),
         2,
         {gbk("http://d.localhost/offer/44.html|鞋")},
         {"5.00|"}},
        {"NewTmall",
         gbk("<a class=\"item-name\" data-spm=1 href=\"http://detail.tmall.localhost/item.htm?"
             "id=55&rn=x\" target=\"_blank\">包</a>"
             "<span>￥</span> <em>7</em>"),
         3,
         {gbk("55&rn=x|包")},
         {"7|"}},
    };
    for (const auto& c : cases) {
        // Every earlier layout must find nothing on this page, so the first layout that matches is
        // the right one.
        for (std::size_t i = 0; i < c.layout; ++i)
            EXPECT_TRUE(groups12(layouts()[i].item, c.text).empty())
                << c.page << " page matched by " << layouts()[i].name;
        // For NewTmall, group 1 takes everything after "id=" up to the closing quote, so the
        // result includes "&rn=x".
        EXPECT_EQ(groups12(layouts()[c.layout].item, c.text), c.items) << c.page;
        EXPECT_EQ(groups12(layouts()[c.layout].price, c.text), c.prices) << c.page;
    }
}

TEST(ListingPatterns, PageWithoutItemsMatchesNoLayout) {
    // The title DIV has no link, so no item pattern can match.
    const std::string page = gbk("<HTML><BODY>没有找到相关的宝贝\r\n<DIV class=title></DIV></BODY>");
    for (const Layout& l : layouts()) EXPECT_TRUE(groups12(l.item, page).empty()) << l.name;
}

TEST(HyperlinkPatterns, RemoveAnchorsAndRedirectLinks) {
    TextPattern anchors;
    // "<a(.+?)>" needs at least one character after "<a", so it also removes <area> and <abbr>.
    // "</ABBR>" is neither "</a>" nor an opening "<a", so it stays.
    ASSERT_TRUE(anchors.compile("<a(.+?)>|</a>", false));
    // Anchors go, their text stays; tags that merely begin with "<a" go too.
    EXPECT_EQ(anchors.replaceAll(gbk("<P><A href=\"\"http://x\"\">看</A><area shape=r>"
                                     "<abbr>b</ABBR></P>"),
                                 ""),
              gbk("<P>看b</ABBR></P>"));

    TextPattern redirect;
    // [\s\S]*? crosses the CR LF inside the first link. The empty doubled-quote href and the
    // upper-case HREF are replaced too, with the replacement's lower-case text.
    ASSERT_TRUE(redirect.compile("href=\"\"([\\s\\S]*?)\"\"", false));
    EXPECT_EQ(redirect.replaceAll("<a href=\"\"http://a\r\nb\"\">1</a><A HREF=\"\"\"\">2</A>",
                                  "href=\"\"http://shop.localhost/\"\""),
              "<a href=\"\"http://shop.localhost/\"\">1</a><A href=\"\"http://shop.localhost/\"\">2</A>");
}

}  // namespace
}  // namespace caixing::pattern
