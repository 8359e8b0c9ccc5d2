// The marketplace web pages of the sandbox: listing pages in the four layouts
// with their count markers, categories, the locked shop and item pages. Pages
// are read the way the program reads them: GBK text, the listing patterns
// tried in layout order, case ignored.
#include <gtest/gtest.h>

#include <set>

#include "sandbox/catalogue.h"
#include "sandbox_client.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::sandbox::test {
namespace {

using text::gbk;
using text::textBetween;
using text::trimSpaces;

// One entry per page layout: the pattern for an item link, whose groups are the link and the item
// name, and the pattern for a price, whose group is the number.
struct LayoutPatterns {
    Layout layout;
    std::string item, price;
};

const std::vector<LayoutPatterns>& layoutPatterns() {
    // The order of this list decides recognition: readListing takes the first layout whose item
    // pattern matches anything, so NewTmall, being last, is the fallback.
    static const std::vector<LayoutPatterns> list{
        {Layout::Ordinary,
         gbk("<DIV class=title .*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes"),
         gbk(">￥</span> <em>(.*?)</em>")},
        {Layout::Wangpu,
         gbk("class=title [\\s\\S]*? href=\"(.*?)\" target=_blank>(.*?)</A>.*?\r\n<DIV class=attributes>"),
         gbk(">￥</span> <em>(.*?)</em>")},
        {Layout::ShopStreet,
         gbk("\n<div class=\"image\">\\s*?<a href=\"(.*?)\" title=\"(.*?)\" target=\"_blank\">"),
         gbk("\">&yen;</span>\n        \t<em>(.*?)</em>")},
        {Layout::NewTmall,
         gbk("<a class=\"item-name\" .*? href=\".*?id=(.*?)\" target=\"_blank\">(.*?)</a>"),
         gbk(">￥</span> <em>(.*?)</em>")},
    };
    return list;
}

// Defaults to NewTmall, the layout that readListing also settles on when no pattern matches, for
// example on an empty page.
struct ReadPage {
    Layout layout = Layout::NewTmall;
    std::vector<std::string> ids;  // one per item match; empty when the link yields none
    std::vector<std::string> names;
    std::vector<std::string> prices;
};

// Recognises the layout (first item pattern with a match, else the last) and
// picks the offer IDs out of the links, after cutting the page at its pager.
ReadPage readListing(std::string page) {
    // Anything after the first pager marker is dropped. Shop 1's front page, for instance, has 9
    // item matches uncut but 8 after the cut.
    auto pager = page.find(gbk("分页器&quot"));
    if (pager != std::string::npos) page.resize(pager);
    ReadPage out;
    for (const LayoutPatterns& p : layoutPatterns()) {
        auto items = searchAll(p.item, page);
        // A layout with no matches is passed over, except NewTmall, which is taken even when empty
        // so that every page gets a layout.
        if (items.empty() && p.layout != Layout::NewTmall) continue;
        out.layout = p.layout;
        for (const auto& groups : items) {
            // NewTmall links already have the text after "id=" captured and are cut at "&"; the
            // other layouts take the text between "offer/" and ".html". A link without these
            // markers yields an empty ID that still takes up a slot.
            out.ids.push_back(p.layout == Layout::NewTmall ? textBetween(groups[0], "", "&")
                                                           : textBetween(groups[0], "offer/", ".html"));
            out.names.push_back(groups[1]);
        }
        // Prices come from a separate search over the same cut page, so ids[i] and prices[i] pair
        // up only by position; the tests check that the two counts agree.
        for (const auto& groups : searchAll(p.price, page)) out.prices.push_back(groups[0]);
        break;
    }
    return out;
}

// Tries the "offer-count" marker first and falls back to the "erinfo_wplist" one. Both results are
// trimmed, and an empty string means neither marker was found.
std::string shopResultCount(const std::string& page) {
    std::string n = trimSpaces(textBetween(page, "offer-count\">", gbk("</em>条")));
    return n.empty() ? trimSpaces(textBetween(page, "erinfo_wplist\">", gbk("条</a>"))) : n;
}
// Three page-count markers are tried in turn and the first non-empty one wins; unlike the result
// counts, this one is not trimmed.
std::string shopPageCount(const std::string& page) {
    std::string n = textBetween(page, "<em class=page-count>", gbk("</em>页"));
    if (n.empty()) n = textBetween(page, "<b class=ui-page-s-len>", "</b>");
    if (n.empty()) n = textBetween(page, "<em class=\"page-count\">", gbk("</em>页"));
    return n;
}
// Category pages may use the same "offer-count" marker as shop listings, or else the
// search-summary marker.
std::string categoryResultCount(const std::string& page) {
    std::string n = trimSpaces(textBetween(page, "offer-count\">", gbk("</em>条")));
    return n.empty() ? trimSpaces(textBetween(page, gbk("共搜索到<em>"), gbk("</span></em>个符合条件的产品"))) : n;
}

// A single cookie header built as name=value; page() sends it only for shop 7, the locked shop.
const httplib::Headers kSession{{"Cookie", std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue)}};

class PagesTest : public ::testing::Test {
protected:
    // One sandbox with 60 items serves every PagesTest; it is started once for the suite and
    // deleted after the last test.
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess({"--items", "60"}); }
    static void TearDownTestSuite() { delete sandbox_; }
    static std::string page(int shop, const std::string& path) {
        auto res = get(*sandbox_, "shop-" + std::to_string(shop), path, shop == 7 ? kSession : httplib::Headers{});
        // A failed or non-200 fetch is a non-fatal failure tagged with shop and path. A missing
        // reply returns an empty body, which readListing reads as an empty NewTmall page.
        EXPECT_TRUE(res && res->status == 200) << "shop " << shop << path;
        return res ? res->body : std::string();
    }
    static SandboxProcess* sandbox_;
};
SandboxProcess* PagesTest::sandbox_ = nullptr;

TEST_F(PagesTest, EachShopIsReadInItsLayoutWithItsMarkers) {
    ASSERT_TRUE(sandbox_->ok());
    struct Case {
        int shop;
        Layout layout;
        std::string results, pages;
        std::vector<int> itemsPerPage;  // item matches per page, skipped ones included
        int skipped;                    // matches whose link yields no offer ID
    };
    // Expected markers are strings, and an empty string means the page has no such marker: shop 6
    // has no page count, and shop 9 has no counts at all.
    const std::vector<Case> cases{
        {1, Layout::Ordinary, "10", "2", {8, 2}, 0},
        {2, Layout::Wangpu, "10", "2", {8, 2}, 0},
        {3, Layout::ShopStreet, "10", "2", {8, 2}, 0},
        {4, Layout::NewTmall, "10", "2", {9, 2}, 1},
        {5, Layout::NewTmall, "0", "", {0}, 0},
        {6, Layout::Wangpu, "10", "", {8}, 0},
        {7, Layout::Ordinary, "10", "2", {8, 2}, 0},
        {8, Layout::Ordinary, "7", "1", {8}, 1},
        // Shop 1's list, written by a script after the load: nothing for a reader that runs none.
        {9, Layout::NewTmall, "", "", {0}, 0},
    };
    // IDs of every shop except shop 8, pooled to check at the end that the 60 ordinary offers are
    // each listed once.
    std::set<std::string> ordinary;
    for (const Case& c : cases) {
        SCOPED_TRACE("shop-" + std::to_string(c.shop));
        // The front page, fetched without pageNum, supplies the markers and must match page 1 byte
        // for byte.
        std::string first = page(c.shop, "/page/offerlist.htm");
        EXPECT_EQ(shopResultCount(first), c.results);
        EXPECT_EQ(shopPageCount(first), c.pages);
        int skipped = 0;
        std::set<std::string> ids;
        for (std::size_t n = 1; n <= c.itemsPerPage.size(); ++n) {
            std::string text = page(c.shop, "/page/offerlist.htm?&pageNum=" + std::to_string(n));
            if (n == 1) {
                EXPECT_EQ(text, first);
            }
            ReadPage read = readListing(text);
            EXPECT_EQ(read.layout, c.layout) << "page " << n;
            EXPECT_EQ(read.ids.size(), static_cast<std::size_t>(c.itemsPerPage[n - 1])) << "page " << n;
            // Equal counts confirm that the separately found prices line up one to one with the
            // item links.
            EXPECT_EQ(read.prices.size(), read.ids.size()) << "page " << n;
            for (std::size_t i = 0; i < read.ids.size(); ++i) {
                if (read.ids[i].empty()) {
                    ++skipped;
                    continue;
                }
                // Within one shop an ID may appear only once across all of its pages; skipped
                // entries with empty IDs are left out of this check.
                EXPECT_TRUE(ids.insert(read.ids[i]).second) << read.ids[i];
                EXPECT_FALSE(read.names[i].empty());
                EXPECT_NE(text::readNumber(read.prices[i]), 0) << read.prices[i];
            }
        }
        EXPECT_EQ(skipped, c.skipped);
        // Shop 8 is the only one with offers outside the ordinary range: 8 matches on one page,
        // one of them skipped, leaving the 7 IDs that its result count of "7" reports.
        if (c.shop == 8) {
            EXPECT_EQ(ids, std::set<std::string>({"500000000001", "500000000002", "500000000003", "500000000004",
                                                   "500000000005", "500000000006", "500000000007"}));
        } else {
            // Every other shop lists ordinary offers only, each starting with "6000000000".
            for (const std::string& id : ids) EXPECT_EQ(id.rfind("6000000000", 0), 0u) << id;
            ordinary.insert(ids.begin(), ids.end());
        }
    }
    // Page 2 of shop 6 is never walked by the program (no page count); fetch it here
    // to see that every ordinary offer is listed exactly once.
    for (const auto& id : readListing(page(6, "/page/offerlist.htm?&pageNum=2")).ids) ordinary.insert(id);
    // For the union of all pooled shops to hold exactly 60 IDs, every one of the --items 60 offers
    // must appear at least once.
    EXPECT_EQ(ordinary.size(), 60u);
}

TEST_F(PagesTest, PagerCutsOffTheRecommendedItem) {
    std::string text = page(1, "/page/offerlist.htm");
    EXPECT_EQ(readListing(text).ids.size(), 8u);
    // Searching with the first layout's pattern straight over the uncut page counts the
    // recommended item that comes after the pager marker.
    EXPECT_EQ(searchAll(layoutPatterns()[0].item, text).size(), 9u);  // without the cut
}

TEST_F(PagesTest, CategoriesSplitTheShopInEveryAddressForm) {
    for (int shop : {1, 2, 3, 4}) {
        SCOPED_TRACE("shop-" + std::to_string(shop));
        // Category numbers come from the shop number: shop 3, for example, uses scid 301 and catId
        // 302.
        const std::string a = std::to_string(shop * 100 + 1), b = std::to_string(shop * 100 + 2);
        const std::string byScid = "/search.htm?&search=y&scid=" + a + "&viewType=grid&orderType=_hotsell&pageNum=1";
        const std::string byCatId = "/search.htm?&search=y&catId=" + b + "&viewType=grid&orderType=_hotsell&pageNum=1";
        ReadPage first = readListing(page(shop, byScid));
        ReadPage second = readListing(page(shop, byCatId));
        EXPECT_EQ(categoryResultCount(page(shop, byScid)), "5");
        std::set<std::string> all;
        // Together the two categories hold no ID twice, and compared with the whole listing below
        // they split the shop with nothing left out.
        for (const auto* r : {&first, &second}) {
            for (const auto& id : r->ids) {
                if (!id.empty()) {
                    EXPECT_TRUE(all.insert(id).second) << id;
                }
            }
        }
        std::set<std::string> whole;
        for (const char* n : {"1", "2"}) {
            for (const auto& id : readListing(page(shop, std::string("/page/offerlist.htm?&pageNum=") + n)).ids) {
                if (!id.empty()) whole.insert(id);
            }
        }
        // The shop's two listing pages, with skipped links dropped, are the reference for the
        // categories' union.
        EXPECT_EQ(all, whole);
        // The path forms offerlist_<scid>.htm and category-<catId>.htm must list the same IDs, in
        // the same order and with empty ones included, as the search.htm forms.
        EXPECT_EQ(readListing(page(shop, "/page/offerlist_" + a + ".htm?&pageNum=1")).ids, first.ids);
        EXPECT_EQ(readListing(page(shop, "/page/category-" + b + ".htm")).ids, second.ids);
        // Page 2 of a keyword search has two item matches in each of these shops.
        EXPECT_EQ(readListing(page(shop, "/search.htm?keywords=x?&pageNum=2")).ids.size(), 2u);
    }
    // Shop 5 has no offers, so its category count reads "0" rather than an empty string.
    EXPECT_EQ(categoryResultCount(page(5, "/search.htm?&search=y&scid=501&pageNum=1")), "0");
}

TEST_F(PagesTest, LockedShopRedirectsUntilLoggedIn) {
    // Fetched directly, without the cookie that page() would add for shop 7.
    auto locked = get(*sandbox_, "shop-7", "/page/offerlist.htm?&pageNum=1");
    ASSERT_TRUE(locked);
    EXPECT_EQ(locked->status, 302);
    // The redirect must point at the root of the "sec" host; only the start of Location is
    // compared.
    EXPECT_EQ(locked->get_header_value("Location").rfind("http://" + sandbox_->host("sec") + "/", 0), 0u);
    auto form = get(*sandbox_, "login", "/login.htm");
    ASSERT_TRUE(form);
    EXPECT_EQ(form->status, 200);
    // Logging in answers with a redirect and sets the session cookie whose value kSession carries.
    auto login = get(*sandbox_, "login", "/login.htm?user=sandbox&password=sandbox");
    ASSERT_TRUE(login);
    EXPECT_EQ(login->status, 302);
    EXPECT_NE(login->get_header_value("Set-Cookie").find(std::string(kSessionCookieValue)), std::string::npos);
    // The login redirect must go back to the shop-7 host; the rest of the Location is the path
    // that issues the shop's own cookie.
    const std::string hop = login->get_header_value("Location");
    const std::string prefix = "http://" + sandbox_->host("shop-7");
    ASSERT_EQ(hop.rfind(prefix, 0), 0u);
    auto session = get(*sandbox_, "shop-7", hop.substr(prefix.size()));
    ASSERT_TRUE(session);
    const std::string cookie = session->get_header_value("Set-Cookie");
    // Only the name=value part before the first ';' has to equal the header value in kSession.
    EXPECT_EQ(cookie.substr(0, cookie.find(';')), kSession.begin()->second);
    // With the cookie sent, the locked shop reads like shop 1: 8 offers on page 1.
    EXPECT_EQ(readListing(page(7, "/page/offerlist.htm?&pageNum=1")).ids.size(), 8u);  // with the cookie
}

TEST_F(PagesTest, ItemPagesCarryIdAndTitle) {
    struct Case {
        std::string host, path, id;
    };
    const std::vector<Case> cases{
        {"detail", "/offer/600000000004.html", "600000000004"},
        {"detail", "/offer/500000000002.html", "500000000002"},
        {"detail.tmall", "/item.htm?id=600000000004", "600000000004"},
        {"item.taobao", "/item.htm?id=600000000010", "600000000010"},
    };
    for (const Case& c : cases) {
        auto res = get(*sandbox_, c.host, c.path);
        ASSERT_TRUE(res);
        // The offer ID is read from the offer_id:"…", marker in the body, and the title only has
        // to be non-empty after trimming.
        EXPECT_EQ(textBetween(res->body, "offer_id:\"", "\","), c.id) << c.path;
        EXPECT_NE(trimSpaces(textBetween(res->body, "<title>", "</title>")), "") << c.path;
    }
    // An unknown offer still returns a body, but the offer_id marker gives no ID.
    auto missing = get(*sandbox_, "detail", "/offer/123.html");
    ASSERT_TRUE(missing);
    EXPECT_EQ(textBetween(missing->body, "offer_id:\"", "\","), "");
}

// The defences count the listing pages they let through (requests naming a
// page): a throttle answers the next K with 429 or the "访问太频繁" page, once;
// a login sends every page to the login form until it is sent, which goes back
// to the page.
TEST(SandboxDefencesTest, ThrottleAndLoginMeetTheWalkAfterNPages) {
    const std::string page2 = "/page/offerlist.htm?&pageNum=2";
    {
        // With a throttle after 1 page for a count of 2, the first request to page 2 passes, the
        // next two are refused, and the fourth passes again.
        SandboxProcess sandbox({"--throttle-after", "1", "--throttle-count", "2"});
        ASSERT_TRUE(sandbox.ok());
        std::vector<int> statuses;
        std::vector<bool> refused;
        for (int i = 0; i < 4; ++i) {
            auto res = get(sandbox, "shop-1", page2);
            ASSERT_TRUE(res);
            statuses.push_back(res->status);
            refused.push_back(res->body.find(gbk("访问太频繁")) != std::string::npos);
        }
        // The two refusals take both forms: first a 429, then a 200 whose body carries the refusal
        // text.
        EXPECT_EQ(statuses, (std::vector<int>{200, 429, 200, 200}));
        EXPECT_EQ(refused, (std::vector<bool>{false, true, true, false}));
        // A page without a number (the shop's front page) never counts.
        EXPECT_EQ(get(sandbox, "shop-1", "/page/offerlist.htm")->status, 200);
    }
    {
        SandboxProcess sandbox({"--login-after", "1"});
        ASSERT_TRUE(sandbox.ok());
        // The first numbered page passes; with --login-after 1, the second is sent to the login
        // form.
        EXPECT_EQ(get(sandbox, "shop-2", page2)->status, 200);
        auto sent = get(sandbox, "shop-2", page2);
        ASSERT_TRUE(sent);
        EXPECT_EQ(sent->status, 302);
        const std::string back = "http://" + sandbox.host("shop-2") + page2;
        const std::string location = sent->get_header_value("Location");
        // (The test client hands the header over decoded; decoding is idempotent here.)
        EXPECT_EQ(httplib::detail::decode_url(location, false),
                  "http://" + sandbox.host("login") + "/login.htm?return=" + back);
        // The return address is query-escaped so that its own "?&pageNum=2" stays inside the
        // return parameter.
        auto login = get(sandbox, "login", "/login.htm?user=seller&return=" + httplib::detail::encode_query_param(back));
        ASSERT_TRUE(login);
        EXPECT_EQ(login->get_header_value("Location"), back);
        // After the login the same page passes again, so the redirect does not come back.
        EXPECT_EQ(get(sandbox, "shop-2", page2)->status, 200);
    }
}

}  // namespace
}  // namespace caixing::sandbox::test
