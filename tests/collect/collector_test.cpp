#include "collect/collector.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "collect_support.h"
#include "listing_pages.h"
#include "pattern/search_plan.h"
#include "support/fake_clock.h"
#include "support/log_lines.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::collect {
namespace {

using namespace testpages;
using fakes::CannedBrowser;
using caixing::testing::logLines;
using caixing::testing::stamped;

using text::gbk;
using Lines = std::vector<std::string>;

const std::string kShop = "http://shop-1.localhost:8866";

class CollectorTest : public ::testing::Test {
protected:
    caixing::testing::InstalledFakeClock clock;  // every line starts with kFakeStamp
    CollectorTest() : collector(list, log, walk, browser, site, [this](const std::string& url) {
                          fetchedItems.push_back(url);
                          auto p = itemPages.find(url);
                          return p == itemPages.end() ? std::string() : p->second;
                      }) {
        ListingFetchHooks hooks;
        hooks.sleep = [this](std::chrono::milliseconds ms) { slept += ms; };
        hooks.fallbackFetch = [this](const std::string& url) {
            fallbacks.push_back(url);
            auto p = fallbackPages.find(url);
            return p == fallbackPages.end() ? std::string() : p->second;
        };
        collector.setFetchHooks(hooks);
    }

    void press(CollectionMode mode, const std::string& input) {
        collector.setMode(mode);
        collector.addToList(input);
    }
    // A shop front page announcing its counts.
    static std::string shopFront(const std::string& count, const std::string& pages) {
        return gbk("<DIV><EM class=\"offer-count\">" + count + "</em>条</DIV><DIV><em class=page-count>" + pages +
                   "</em>页</DIV>");
    }
    // The messages logged since the mark.
    Lines logged() const { return logLines(log.text().substr(mark)); }
    Lines ids() const {
        Lines out;
        for (const itemlist::ItemRow& r : list.rows()) out.push_back(r.itemId);
        return out;
    }

    itemlist::ItemList list;
    platform::RunLog log;
    ListingWalk walk;
    CannedBrowser browser;
    platform::SiteSettings site;
    std::map<std::string, std::string> itemPages, fallbackPages;
    Lines fetchedItems, fallbacks;
    std::chrono::milliseconds slept{0};
    std::size_t mark = 0;
    Collector collector;
};

TEST_F(CollectorTest, ShopWalkReadsEveryPage) {
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("5", "2");
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] =
        page(ordinaryItem, {{"11", "a", "1.10"}, {"12", "b", "1.20"}, {"13", "c", "1.30"}});
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=2"] = page(ordinaryItem, {{"14", "d", "1.40"}, {"15", "e", ""}});
    int counted = -1;
    list.setCountObserver([&](int n) { counted = n; });

    press(CollectionMode::Shop, kShop + "/");

    EXPECT_EQ(logged(), stamped(Lines{
                                 "  共搜索到：5 个商品",
                                 "  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！",
                                 "  线程：1  正在读取宝贝列表 第：  1 /2 页",
                                 "  线程：1  读取成功，成功提取了：  3  个宝贝",
                                 "  线程：1  正在读取宝贝列表 第：  2 /2 页",
                                 "  线程：1  读取成功，成功提取了：  5  个宝贝",
                                 "  宝贝下载完成 【共提取了：  5  个宝贝】",
                             }));
    EXPECT_EQ(browser.visited, (Lines{kShop + "/page/offerlist.htm", kShop + "/page/offerlist.htm?&pageNum=1",
                                      kShop + "/page/offerlist.htm?&pageNum=2"}));
    EXPECT_EQ(ids(), (Lines{"11", "12", "13", "14", "15"}));
    EXPECT_EQ(list.row(3).itemPrice, "1.40");
    EXPECT_EQ(list.row(4).itemPrice, "");
    EXPECT_EQ(counted, 5);
    EXPECT_EQ(walk.walkHost, "shop-1.localhost:8866");
    EXPECT_EQ(walk.pageCounter, 2);
    // A complete page whose document stays the same for 300 ms is taken then:
    // one 25 ms slice to see it, twelve more to see it unchanged.
    EXPECT_EQ(slept, std::chrono::milliseconds(3 * 13 * 25));
    EXPECT_TRUE(fallbacks.empty());
}

// A page the pattern engine gives up on adds nothing and says so in place of
// the count; the walk goes on with the next page.
TEST_F(CollectorTest, APageTheEngineGivesUpOnIsLoggedAsUnread) {
    std::string hostile = page(ordinaryItem, {{"11", "a", "1.10"}});
    while (hostile.size() < 4000)
        hostile += "<DIV class=title id=s><A href=\"http://d.localhost/offer/9.html\" target=_blank>x</A>\r\n";
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("2", "2");
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] = hostile;
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=2"] = page(ordinaryItem, {{"14", "d", "1.40"}});

    pattern::detail::setPlansEnabled(false);  // the engine alone gives up on page 1
    press(CollectionMode::Shop, kShop + "/");
    pattern::detail::setPlansEnabled(true);

    EXPECT_EQ(logged(), stamped(Lines{
                                 "  共搜索到：2 个商品",
                                 "  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！",
                                 "  线程：1  正在读取宝贝列表 第：  1 /2 页",
                                 "  线程：1  读取失败，该页内容过于复杂，无法提取宝贝",
                                 "  线程：1  正在读取宝贝列表 第：  2 /2 页",
                                 "  线程：1  读取成功，成功提取了：  1  个宝贝",
                                 "  宝贝下载完成 【共提取了：  1  个宝贝】",
                             }));
    EXPECT_EQ(ids(), (Lines{"14"}));
}

TEST_F(CollectorTest, ShopPageCountRules) {
    struct Case {
        const char* name;
        std::string front;
        Lines log;
        int pages;
    } cases[] = {
        {"wangpu markers", gbk("<A class=\"offerinfo_wplist\">7条</a><b class=ui-page-s-len>1</b>"),
         {"  共搜索到：7 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"}, 1},
        {"quoted page count", gbk("<em class=\"page-count\">3</em>页"),
         {"  共搜索到： 个商品", "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！"}, 3},
        // No page count, and a result count that is not "0": one page is walked.
        {"no page count", gbk("<EM class=\"offer-count\"> 9 </em>条"),
         {"  共搜索到：9 个商品", "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！"}, 1},
        {"empty shop", gbk("<A class=\"offerinfo_wplist\"> 0 条</a>"),
         {"  共搜索到：0 个商品", "  该分类未识别到宝贝！"}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ListingWalk fresh;
        walk = fresh;
        mark = log.text().size();
        browser.pages[kShop + "/page/offerlist.htm"] = c.front;
        browser.visited.clear();
        press(CollectionMode::Shop, kShop + "/index.htm");
        Lines got = logged();
        got.resize(std::min(got.size(), std::size_t{2}));
        EXPECT_EQ(got, stamped(c.log));
        EXPECT_EQ(browser.visited.size(), static_cast<std::size_t>(c.pages + 1));
    }
}

TEST_F(CollectorTest, AddressErrors) {
    browser.pages["http://s.localhost/search.htm?a=1&scid=&b=2"] = "never fetched";
    struct Case {
        CollectionMode mode;
        std::string input;
        Lines log;
    } cases[] = {
        {CollectionMode::Shop, "    ", {}},  // only spaces: nothing at all
        {CollectionMode::Single, "", {}},
        {CollectionMode::Shop, "http://shop-1.localhost:8866", {"  店铺地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::Shop, "http://detail.localhost:8866/offer/1.html", {"  店铺地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::Shop, "http://detail.tmall.localhost:8866/item.htm", {"  店铺地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::Shop, "http://gone.localhost/", {"  店铺地址输入不正确，未识别到宝贝！"}},  // empty page
        {CollectionMode::List, "http://s.localhost/search.htm?scid=5&b=2", {"  分类地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::List, "http://s.localhost/search.htm?a=1&scid=5", {"  分类地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::List, "http://s.localhost/search.htm?a=1&scid=&b=2", {"  分类地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::List, "http://s.localhost/index.htm", {"  分类地址输入不正确，未识别到宝贝！"}},
        {CollectionMode::List, "http://s.localhost/page/offerlist_1.htm", {"  店铺地址输入不正确，未识别到宝贝！1"}},
        // The input box's hint text, tried as an item address.
        {CollectionMode::Single, gbk("请在此输入宝贝地址"), {"  地址输入不正确，未识别到宝贝！"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        mark = log.text().size();
        press(c.mode, c.input);
        EXPECT_EQ(logged(), stamped(c.log));
    }
    // Only the empty pages were asked for: no request for rejected addresses.
    EXPECT_EQ(browser.visited, (Lines{"http://gone.localhost/page/offerlist.htm", "http://s.localhost/page/offerlist_1.htm"}));
    EXPECT_EQ(list.rowCount(), 0);
}

TEST_F(CollectorTest, CategoryKinds) {
    const std::string h = "http://shop-2.localhost:8866";
    const std::string search = h + "/search.htm?&search=y&";
    const std::string tail = "&viewType=grid&orderType=_hotsell&pageNum=1";
    struct Case {
        std::string address;
        int kind;
        std::string key;
        std::string firstPage;
    } cases[] = {
        {h + "/search.htm?a=1&scid=55&b=2", kScidCategory, "55", search + "scid=55" + tail},
        {h + "/search.htm?a=1&catId=66&b=2", kCatIdCategory, "66", search + "catId=66" + tail},
        {h + "/page/category-77.htm", kCatIdCategory, "77", search + "catId=77" + tail},
        {h + "/page/offerlist_88.htm", kListingAddress, h + "/page/offerlist_88.htm", h + "/page/offerlist_88.htm?&pageNum=1"},
        // Already holding "?": a second one is appended.
        {h + "/page/offerlist.htm?keywords=abc", kListingAddress, h + "/page/offerlist.htm?keywords=abc",
         h + "/page/offerlist.htm?keywords=abc?&pageNum=1"},
        // "keywords=" after "catId=": the later test wins.
        {h + "/search.htm?a=1&catId=66&keywords=x", kListingAddress, h + "/search.htm?a=1&catId=66&keywords=x",
         h + "/search.htm?a=1&catId=66&keywords=x?&pageNum=1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        mark = log.text().size();
        list.clearList();
        browser.visited.clear();
        browser.pages[c.address] = gbk("<p>共搜索到<em>2</span></em>个符合条件的产品</p><em class=page-count>1</em>页");
        browser.pages[c.firstPage] = page(tmallItem, {{"5", "x", "1"}, {"6", "y", "2"}});
        press(CollectionMode::List, c.address);
        EXPECT_EQ(walk.listKind, c.kind);
        EXPECT_EQ(walk.listKey, c.key);
        EXPECT_EQ(walk.walkHost, "shop-2.localhost:8866");
        EXPECT_EQ(browser.visited, (Lines{c.address, c.firstPage}));
        EXPECT_EQ(ids(), (Lines{"5", "6"}));
        EXPECT_EQ(logged().front(), stamped("  共搜索到：2 个商品"));
    }

    mark = log.text().size();
    browser.pages[h + "/page/offerlist_0.htm"] = gbk("<p>共搜索到<em> 0 </span></em>个符合条件的产品</p>");
    press(CollectionMode::List, h + "/page/offerlist_0.htm");
    EXPECT_EQ(logged(), stamped(Lines{"  共搜索到：0 个商品", "  该分类未识别到宝贝！"}));
}

TEST_F(CollectorTest, SingleItem) {
    const std::string a = "http://detail.localhost:8866/offer/42.html";
    itemPages[a + " "] = gbk("<html><title>雨伞</title><script>var x={offer_id:\"42\",};</script>");
    itemPages[a + "?b"] = gbk("<html><title >A") + std::string(1, '\0') + "B</title>offer_id:\"43\",";
    itemPages[a + "?c"] = "<title> </title>offer_id:\"44\",";
    itemPages[a + "?d"] = "<title>n</title>offer_id:\" \",";

    press(CollectionMode::Single, a + " ");  // used as typed, trailing space included
    press(CollectionMode::Single, a + "?b");
    press(CollectionMode::Single, a + "?c");
    press(CollectionMode::Single, a + "?d");

    ASSERT_EQ(list.rowCount(), 2);
    EXPECT_EQ(list.row(0).itemName, gbk("雨伞"));
    EXPECT_EQ(list.row(0).itemAddress, a + " ");
    EXPECT_EQ(list.row(0).itemId, "42");
    EXPECT_EQ(list.row(0).itemPrice, "");
    EXPECT_EQ(list.row(1).itemName, "A B");  // zero byte turned into a space
    EXPECT_EQ(logged(), stamped(Lines{"  地址输入不正确，未识别到宝贝！", "  地址输入不正确，未识别到宝贝！"}));
    EXPECT_EQ(fetchedItems.size(), 4u);
    EXPECT_TRUE(browser.visited.empty());
}

TEST(WithScheme, AddsHttpWhereNoSchemeIsNamed) {
    const std::pair<std::string, std::string> cases[] = {
        {"detail.1688.com/offer/42.html", "http://detail.1688.com/offer/42.html"},
        {"  shop-1.localhost:8866/", "http://shop-1.localhost:8866/"},  // a port is not a scheme
        {"//shop-2.localhost/page/category-7.htm", "http://shop-2.localhost/page/category-7.htm"},
        {"http://detail.localhost/offer/1.html ", "http://detail.localhost/offer/1.html "},
        {"HTTPS://detail.localhost/x", "HTTPS://detail.localhost/x"},
        {"file:///tmp/page.htm", "file:///tmp/page.htm"},
        {gbk("宝贝"), "http://" + gbk("宝贝")},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(withScheme(in), out) << in;
}

TEST_F(CollectorTest, AddressesWithoutSchemeReachTheBrowserWithHttp) {
    // Item, category and shop addresses alike.
    const std::string itemPage = gbk("<title>伞</title>offer_id:\"42\",");
    itemPages["http://detail.localhost:8866/offer/42.html"] = itemPage;
    press(CollectionMode::Single, "detail.localhost:8866/offer/42.html");
    EXPECT_EQ(fetchedItems, (Lines{"http://detail.localhost:8866/offer/42.html"}));
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.row(0).itemAddress, "http://detail.localhost:8866/offer/42.html");

    press(CollectionMode::List, "shop-2.localhost:8866/page/category-77.htm");
    press(CollectionMode::Shop, "shop-1.localhost:8866/");
    EXPECT_EQ(browser.visited, (Lines{"http://shop-2.localhost:8866/page/category-77.htm",
                                      "http://shop-1.localhost:8866/page/offerlist.htm"}));
}

TEST_F(CollectorTest, AnUnfinishedWalkGoesOnWithTheNextPress) {
    walk.walkHost = "shop-1.localhost:8866";
    walk.pageTotal = 3;
    walk.pageCounter = 1;
    walk.listKind = kScidCategory;
    walk.listKey = "5";

    press(CollectionMode::Shop, "x");  // not an address: error, and no walk
    EXPECT_EQ(walk.pageCounter, 1);
    EXPECT_EQ(walk.listKey, "");  // every press resets the key and kind
    EXPECT_EQ(walk.listKind, kNoList);

    // A later press resumes the walk. Under the single-item mode (or none) there
    // is no listing address, so the pages are counted off with their progress
    // lines and add nothing.
    mark = log.text().size();
    itemPages["http://d/offer/9.html"] = "<title>n</title>offer_id:\"9\",";
    press(CollectionMode::Single, "http://d/offer/9.html");
    EXPECT_EQ(logged(), stamped(Lines{"  线程：1  正在读取宝贝列表 第：  2 /3 页",
                                    "  线程：1  读取成功，成功提取了：  1  个宝贝",
                                    "  线程：1  正在读取宝贝列表 第：  3 /3 页",
                                    "  线程：1  读取成功，成功提取了：  1  个宝贝",
                                    "  宝贝下载完成 【共提取了：  1  个宝贝】"}));
    EXPECT_EQ(walk.pageCounter, 3);
    EXPECT_TRUE(browser.visited.empty());
    mark = log.text().size();
    press(CollectionMode::None, "x");  // nothing left to walk
    EXPECT_TRUE(logged().empty());
}

TEST_F(CollectorTest, TheModeIsReadAgainForEveryPage) {
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("3", "3");
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] = page(ordinaryItem, {{"1", "a", "1"}});
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=2"] = page(ordinaryItem, {{"2", "b", "2"}});
    browser.onNavigate = [&](const std::string& url) {
        if (url == kShop + "/page/offerlist.htm?&pageNum=1") collector.setMode(CollectionMode::Single);
    };
    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(browser.visited.size(), 2u);
    EXPECT_EQ(ids(), (Lines{"1"}));
    EXPECT_EQ(logged().back(), stamped("  宝贝下载完成 【共提取了：  1  个宝贝】"));
}

TEST_F(CollectorTest, ASecondPressDuringAWalkEndsTheFirst) {
    const std::string other = "http://shop-9.localhost:8866";
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("9", "3");
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] = page(ordinaryItem, {{"1", "a", "1"}});
    browser.pages[other + "/page/offerlist.htm"] = shopFront("1", "1");
    browser.pages[other + "/page/offerlist.htm?&pageNum=1"] = page(wangpuItem, {{"91", "z", "9"}});
    bool pressed = false;
    browser.onNavigate = [&](const std::string& url) {
        if (pressed || url != kShop + "/page/offerlist.htm?&pageNum=1") return;
        pressed = true;
        collector.addToList(other + "/");  // the user presses again while the page loads
    };
    press(CollectionMode::Shop, kShop + "/");

    EXPECT_EQ(browser.visited, (Lines{kShop + "/page/offerlist.htm", kShop + "/page/offerlist.htm?&pageNum=1",
                                      other + "/page/offerlist.htm", other + "/page/offerlist.htm?&pageNum=1"}));
    // The first walk takes what the shared browser shows (the second shop's
    // page), logs it against the second walk's counters, and stops.
    EXPECT_EQ(logged(), stamped(Lines{
                                 "  共搜索到：9 个商品",
                                 "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！",
                                 "  共搜索到：1 个商品",
                                 "  宝贝页码从第 1 页到第  1  页下载，总页码数是 1 页！",
                                 "  线程：1  正在读取宝贝列表 第：  1 /1 页",
                                 "  线程：1  读取成功，成功提取了：  1  个宝贝",
                                 "  宝贝下载完成 【共提取了：  1  个宝贝】",
                                 "  线程：1  正在读取宝贝列表 第：  1 /1 页",
                                 "  线程：1  读取成功，成功提取了：  2  个宝贝",
                                 "  宝贝下载完成 【共提取了：  2  个宝贝】",
                             }));
    EXPECT_EQ(ids(), (Lines{"91", "91"}));
}

// A listing page that lands on the security check or the login page pauses
// the walk with one line; once the seller has cleared the way, the same page
// is loaded again and the walk goes on: every row once.
TEST_F(CollectorTest, ACheckOrLoginPausesTheWalkAndReloadsThePage) {
    struct Case {
        const char* name;
        std::string landing;
        PageBlock why;
        const char* notice;
    } cases[] = {
        {"check", "http://" + site.securityCheckHost + "/check.htm?return=x", PageBlock::SecurityCheck,
         "  线程：1  淘宝锁定，请换账号登陆或换IP或稍后再试！"},
        {"login", site.loginPageUrl + "?return=x", PageBlock::Login,
         "  线程：1  需要登录：请在浏览器窗口中登录，完成后自动继续"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list.clearList();
        browser.visited.clear();
        mark = log.text().size();
        const std::string second = kShop + "/page/offerlist.htm?&pageNum=2";
        browser.pages[kShop + "/page/offerlist.htm"] = shopFront("3", "3");
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] = page(ordinaryItem, {{"11", "a", "1"}});
        browser.pages[second] = page(ordinaryItem, {{"12", "b", "2"}});
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=3"] = page(ordinaryItem, {{"13", "c", "3"}});
        browser.redirects[second] = c.landing;
        browser.pages[c.landing] = gbk("<P>安全验证</P>");
        std::vector<PauseRequest> pauses;
        collector.setPauseHandler([&](const PauseRequest& r) {
            pauses.push_back(r);
            browser.redirects.erase(second);  // the seller passes the check
            return PauseAnswer::Resume;
        });

        press(CollectionMode::Shop, kShop + "/");

        EXPECT_EQ(logged(), stamped(Lines{
                                     "  共搜索到：3 个商品",
                                     "  宝贝页码从第 1 页到第  3  页下载，总页码数是 3 页！",
                                     "  线程：1  正在读取宝贝列表 第：  1 /3 页",
                                     "  线程：1  读取成功，成功提取了：  1  个宝贝",
                                     c.notice,
                                     "  线程：1  验证完成，重新读取该页",
                                     "  线程：1  正在读取宝贝列表 第：  2 /3 页",
                                     "  线程：1  读取成功，成功提取了：  2  个宝贝",
                                     "  线程：1  正在读取宝贝列表 第：  3 /3 页",
                                     "  线程：1  读取成功，成功提取了：  3  个宝贝",
                                     "  宝贝下载完成 【共提取了：  3  个宝贝】",
                                 }));
        EXPECT_EQ(ids(), (Lines{"11", "12", "13"}));
        ASSERT_EQ(pauses.size(), 1u);
        EXPECT_EQ(pauses[0].why, c.why);
        EXPECT_EQ(pauses[0].pageAddress, second);
        EXPECT_EQ(pauses[0].blockedAddress, c.landing);
        EXPECT_EQ(std::count(browser.visited.begin(), browser.visited.end(), second), 2);
        EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Done);
        EXPECT_TRUE(fallbacks.empty());
    }
}

// Without anyone to clear the way (no pause handler, as on the command line)
// the walk ends before the blocked page, says where it stopped, and a press of
// the same address continues from that page: no page read twice, no row twice.
TEST_F(CollectorTest, ABlockedWalkEndsBeforeThePageAndContinuesThere) {
    caixing::testing::TempFolder records;
    collector.setWalkRecordFolder(records.path().string());
    const std::string check = "http://" + site.securityCheckHost + "/check.htm?return=x";
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("4", "4");
    for (int n = 1; n <= 4; ++n)
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=" + std::to_string(n)] =
            page(ordinaryItem, {{std::to_string(10 + n), "x", "1"}, {std::to_string(20 + n), "y", "2"}});
    browser.redirects[kShop + "/page/offerlist.htm?&pageNum=3"] = check;
    std::vector<std::pair<int, int>> asked;
    collector.setContinueQuestion([&](int p, int total) {
        asked.emplace_back(p, total);
        return true;
    });

    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Blocked);
    EXPECT_EQ(collector.blockedAddress(), check);
    EXPECT_EQ(walk.pageCounter, 2);
    EXPECT_EQ(ids(), (Lines{"11", "21", "12", "22"}));
    const Lines first = logged();
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[first.size() - 2], stamped("  线程：1  淘宝锁定，请换账号登陆或换IP或稍后再试！"));
    EXPECT_EQ(first.back(), stamped("  线程：1  采集已停止，停在第 3 /4 页；再次添加同一地址可继续"));
    EXPECT_TRUE(fallbacks.empty());

    // The check is passed elsewhere; the first row of page 3 made it into the
    // list before the walk was cut short (an autosave), so it is not added again.
    browser.redirects.clear();
    list.append(itemlist::ItemRow{"x", "1", "a", "13"});
    browser.visited.clear();
    mark = log.text().size();
    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(asked, (std::vector<std::pair<int, int>>{{3, 4}}));
    EXPECT_EQ(browser.visited,
              (Lines{kShop + "/page/offerlist.htm?&pageNum=3", kShop + "/page/offerlist.htm?&pageNum=4"}));
    EXPECT_EQ(ids(), (Lines{"11", "21", "12", "22", "13", "23", "14", "24"}));
    EXPECT_EQ(logged(), stamped(Lines{
                                 "  宝贝页码从第 3 页到第  4  页下载，总页码数是 4 页！",
                                 "  线程：1  正在读取宝贝列表 第：  3 /4 页",
                                 "  线程：1  读取成功，成功提取了：  6  个宝贝",
                                 "  线程：1  正在读取宝贝列表 第：  4 /4 页",
                                 "  线程：1  读取成功，成功提取了：  8  个宝贝",
                                 "  宝贝下载完成 【共提取了：  8  个宝贝】",
                             }));
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Done);

    // A finished walk leaves no record: the next press starts over unasked.
    browser.visited.clear();
    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(browser.visited.front(), kShop + "/page/offerlist.htm");
    EXPECT_EQ(browser.visited.size(), 5u);
}

// stop() while page 3 loads: page 3 is read, the walk ends before page 4 and
// keeps its rows; a "no" to the question starts the walk over.
TEST_F(CollectorTest, AStoppedWalkKeepsItsRowsAndMayStartOver) {
    caixing::testing::TempFolder records;
    collector.setWalkRecordFolder(records.path().string());
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("5", "5");
    for (int n = 1; n <= 5; ++n)
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=" + std::to_string(n)] =
            page(ordinaryItem, {{std::to_string(10 + n), "x", "1"}});
    browser.onNavigate = [&](const std::string& url) {
        if (url == kShop + "/page/offerlist.htm?&pageNum=3") collector.stop();
    };
    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Stopped);
    EXPECT_EQ(ids(), (Lines{"11", "12", "13"}));
    EXPECT_EQ(logged().back(), stamped("  线程：1  采集已停止，停在第 4 /5 页；再次添加同一地址可继续"));

    browser.onNavigate = nullptr;
    int asked = 0;
    collector.setContinueQuestion([&](int p, int total) {
        EXPECT_EQ(p, 4);
        EXPECT_EQ(total, 5);
        ++asked;
        return false;
    });
    browser.visited.clear();
    press(CollectionMode::Shop, kShop + "/");
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(browser.visited.size(), 6u);
    EXPECT_EQ(list.rowCount(), 8);
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Done);
}

// A throttled page is tried again after 2, 4, ... s (with up to a fifth more),
// one line per wait, through the clock; the pages after it come at the slower
// pace. Five failed tries pause the walk.
TEST_F(CollectorTest, AThrottledPageIsTriedAgainAfterGrowingWaits) {
    struct Case {
        const char* name;
        int refusals;
        WalkOutcome outcome;
    } cases[] = {{"gives way", 2, WalkOutcome::Done}, {"never gives way", 6, WalkOutcome::Blocked}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        caixing::testing::InstalledFakeClock fake;
        list.clearList();
        mark = log.text().size();
        const std::string second = kShop + "/page/offerlist.htm?&pageNum=2";
        const std::string third = kShop + "/page/offerlist.htm?&pageNum=3";
        browser.pages[kShop + "/page/offerlist.htm"] = shopFront("3", "3");
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] = page(ordinaryItem, {{"11", "a", "1"}});
        browser.pages[third] = page(ordinaryItem, {{"13", "c", "3"}});
        int refusals = c.refusals;
        browser.onNavigate = [&](const std::string& url) {
            if (url != second) return;
            // Refusals alternate between a 429 and the marketplace's page.
            const bool refuse = refusals-- > 0;
            browser.pages[second] = refuse ? gbk("<P>亲，慢慢来</P>") : page(ordinaryItem, {{"12", "b", "2"}});
            browser.statuses[second] = refuse && refusals % 2 == 1 ? 429 : 0;
        };
        int pauses = 0;
        collector.setPauseHandler([&](const PauseRequest& r) {
            EXPECT_EQ(r.why, PageBlock::Throttled);
            ++pauses;
            return PauseAnswer::Abandon;
        });

        press(CollectionMode::Shop, kShop + "/");

        EXPECT_EQ(collector.lastOutcome(), c.outcome);
        const int waits = std::min(c.refusals, 5);
        Lines waitLines;
        for (const std::string& line : logged())
            if (line.find("访问太频繁，等待") != std::string::npos) waitLines.push_back(line);
        ASSERT_EQ(static_cast<int>(waitLines.size()), waits) << text::gbkToUtf8(log.text().substr(mark));
        std::int64_t waited = 0;
        for (std::chrono::milliseconds ms : fake.clock.slept()) waited += ms.count();
        std::int64_t backOff = 0;
        for (int i = 0; i < waits; ++i) {
            EXPECT_NE(waitLines[i].find(" 秒后重试（第 " + std::to_string(i + 1) + "/5 次）"), std::string::npos);
            backOff += 2000 << i;
        }
        if (c.outcome == WalkOutcome::Done) {
            EXPECT_EQ(ids(), (Lines{"11", "12", "13"}));
            backOff += 3000;  // page 3 at the slower pace
            EXPECT_EQ(pauses, 0);
        } else {
            EXPECT_EQ(ids(), (Lines{"11"}));
            EXPECT_EQ(pauses, 1);
        }
        EXPECT_GE(waited, backOff);
        EXPECT_LE(waited, backOff + backOff / 5 + 200);
    }
    browser.onNavigate = nullptr;
}

// A page that settles in its own time on a fake clock: complete (and idle)
// from loadMs on, its document changing at each of changesMs, its scripts
// holding a timer due at each of timersMs (-1: a request that never ends).
class SettlingPage : public ListingBrowser {
public:
    SettlingPage(const std::chrono::milliseconds& clock, int loadMs, std::vector<int> changesMs,
                 std::vector<int> timersMs)
        : clock_(clock), loadMs_(loadMs), changesMs_(std::move(changesMs)), timersMs_(std::move(timersMs)) {}
    void navigate(const std::string& url) override { url_ = url; }
    std::string currentAddress() const override { return url_; }
    bool complete() const override { return clock_.count() >= loadMs_; }
    bool busy() const override { return !complete(); }
    std::string documentHtml() override {
        const auto version = std::count_if(changesMs_.begin(), changesMs_.end(), [&](int at) { return at <= clock_.count(); });
        return "<HTML>v" + std::to_string(version) + "</HTML>";
    }
    bool scriptWorkPending(std::chrono::milliseconds within) override {
        return std::any_of(timersMs_.begin(), timersMs_.end(), [&](int due) {
            return due < 0 || (due > clock_.count() && due <= (clock_ + within).count());
        });
    }

private:
    const std::chrono::milliseconds& clock_;
    std::string url_;
    int loadMs_;
    std::vector<int> changesMs_;
    std::vector<int> timersMs_;
};

TEST(ListingFetchWait, EndsOnceTheLoadedDocumentStaysTheSameFor300MsWithNoScriptWorkPending) {
    struct Case {
        const char* name;
        int loadMs;
        std::vector<int> changesMs;
        bool fixedPasses;
        int waitedMs;
        const char* document;
        std::vector<int> timersMs = {};
    } cases[] = {
        // Seen in the first 25 ms slice, unchanged twelve slices later.
        {"loaded at once", 0, {}, false, 325, "<HTML>v0</HTML>"},
        {"loaded after 100 ms", 100, {}, false, 400, "<HTML>v0</HTML>"},
        // Written by script after the load: the wait starts again from the change.
        {"changed 200 ms after the load", 0, {200}, false, 625, "<HTML>v1</HTML>"},
        // Never settles: the third complete pass ends it, as before.
        {"changing every 250 ms", 0, {250, 500, 750, 1000, 1250, 1500, 1750, 2000, 2250, 2500, 2750, 3000}, false,
         3000, "<HTML>v12</HTML>"},
        {"whole passes asked for", 0, {}, true, 3000, "<HTML>v0</HTML>"},
        // Never loads: sixteen passes, then whatever document there is.
        {"never loaded", 1000000, {}, false, 16000, "<HTML>v0</HTML>"},
        // A timer writes the list a second after the load: checks at 325, 625
        // and 925 ms find it pending, 1225 the changed document, 1525 the end.
        {"written by a timer 1000 ms after the load", 0, {1000}, false, 1525, "<HTML>v1</HTML>", {1000}},
        // Due after the third pass would have ended: the passes would not see it either.
        {"a timer due after the passes", 0, {3500}, false, 325, "<HTML>v0</HTML>", {3500}},
        {"a request that never ends", 0, {}, false, 3000, "<HTML>v0</HTML>", {-1}},
        // Still loading at the end of the third pass: a timer due within the
        // fourth counts, and the fourth pass's end ends the wait as before.
        {"loaded late, timer in the next pass", 3100, {3500}, false, 4000, "<HTML>v1</HTML>", {3500}},
    };
    platform::RunLog log;
    platform::SiteSettings site;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::chrono::milliseconds clock{0};
        SettlingPage page(clock, c.loadMs, c.changesMs, c.timersMs);
        ListingFetchHooks hooks;
        hooks.sleep = [&](std::chrono::milliseconds ms) { clock += ms; };
        hooks.fallbackFetch = [](const std::string&) { return std::string("fallback"); };
        hooks.fixedPasses = c.fixedPasses;
        EXPECT_EQ(fetchListingPage(page, "http://shop.localhost/x", log, site, hooks), c.document);
        EXPECT_EQ(clock.count(), c.waitedMs);
    }
}

// "跳过重复宝贝": a shop walk after a category of the same shop adds each offer once
// and says how many it left out; with the option off the list takes them all.
TEST_F(CollectorTest, DuplicatesAreSkippedWhenAskedAndCountedInTheLog) {
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("4", "2");
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=1"] =
        page(ordinaryItem, {{"11", "a", "1"}, {"12", "b", "1"}, {"11", "a again", "1"}});
    browser.pages[kShop + "/page/offerlist.htm?&pageNum=2"] = page(ordinaryItem, {{"13", "c", "1"}, {"12", "b", "1"}});
    itemPages["http://detail.localhost:8866/offer/13.html"] = "<title>c</title>offer_id:\"13\",";

    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        list.clearList();
        walk = ListingWalk{};
        collector.setSkipDuplicates([skip] { return skip; });
        press(CollectionMode::Single, "http://detail.localhost:8866/offer/13.html");
        mark = log.text().size();
        press(CollectionMode::Shop, kShop + "/");
        if (!skip) {
            EXPECT_EQ(ids(), (Lines{"13", "11", "12", "11", "13", "12"}));
            for (const auto& line : logged()) EXPECT_EQ(line.find("跳过重复宝贝"), std::string::npos) << line;
            continue;
        }
        EXPECT_EQ(ids(), (Lines{"13", "11", "12"}));
        EXPECT_EQ(logged(), stamped(Lines{
                                "  共搜索到：4 个商品",
                                "  宝贝页码从第 1 页到第  2  页下载，总页码数是 2 页！",
                                "  线程：1  正在读取宝贝列表 第：  1 /2 页",
                                "  线程：1  读取成功，成功提取了：  3  个宝贝",
                                "  跳过重复宝贝：1 个",
                                "  线程：1  正在读取宝贝列表 第：  2 /2 页",
                                "  线程：1  读取成功，成功提取了：  3  个宝贝",
                                "  跳过重复宝贝：2 个",
                                "  宝贝下载完成 【共提取了：  3  个宝贝】",
                            }));
        // The single item once more: left out, and said so.
        mark = log.text().size();
        press(CollectionMode::Single, "http://detail.localhost:8866/offer/13.html");
        EXPECT_EQ(logged(), stamped(Lines{"  跳过重复宝贝：1 个"}));
        EXPECT_EQ(list.rowCount(), 3);
    }
}

TEST_F(CollectorTest, AWalkReportsItsPagesAndAddedItems) {
    browser.pages[kShop + "/page/offerlist.htm"] = shopFront("5", "3");
    for (int p = 1; p <= 3; ++p)
        browser.pages[kShop + "/page/offerlist.htm?&pageNum=" + std::to_string(p)] =
            page(ordinaryItem, {{std::to_string(10 * p), "a", "1"}, {std::to_string(10 * p + 1), "b", "1"}});
    std::vector<platform::ProgressSnapshot> seen;
    collector.setProgressObserver([&](const platform::ProgressSnapshot& s) { seen.push_back(s); });
    press(CollectionMode::Shop, kShop + "/");
    ASSERT_GE(seen.size(), 2u);
    ASSERT_LE(seen.size(), 4u);  // one per page at most, and the end
    EXPECT_EQ(seen.front().done, 1);
    EXPECT_EQ(seen.front().total, 3);
    EXPECT_EQ(seen.front().added, 0);
    EXPECT_EQ(text::gbkToUtf8(platform::walkProgressText(seen.back())), "第 3/3 页 · 已添加 6 个宝贝");
}

}  // namespace
}  // namespace caixing::collect
