// Collecting from the marketplace sandbox: every layout, every kind of
// category address, a single item, the security check, and the command-line
// front end whose list file must import back to the same rows.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <memory>

#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "itemlist/list_file.h"
#include "collect_support.h"
#include "sandbox/catalogue.h"
#include "sandbox/options.h"
#include "support/fake_clock.h"
#include "support/command.h"
#include "support/files.h"
#include "support/log_lines.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "support/terminal.h"
#include "text/codepage.h"
#include "web/web_request.h"

namespace caixing::collect {
namespace {

using caixing::testing::logLines;
using caixing::testing::stamped;
using text::gbk;
using Lines = std::vector<std::string>;

class SandboxCollect : public ::testing::Test {
protected:
    caixing::testing::InstalledFakeClock clock;  // every line starts with kFakeStamp
    static void SetUpTestSuite() {
        sandbox_ = new SandboxProcess();
        ASSERT_TRUE(sandbox_->ok());
        catalogue_ = new sandbox::Catalogue(sandbox::SandboxOptions{}, sandbox_->port());
    }
    static void TearDownTestSuite() {
        delete catalogue_;
        delete sandbox_;
    }

    void SetUp() override {
        site.itemDetailHost = sandbox_->host("detail");
        site.tmallDetailHost = sandbox_->host("detail.tmall");
        site.taobaoItemHost = sandbox_->host("item.taobao");
        site.securityCheckHost = sandbox_->host("sec");
        ListingFetchHooks hooks;
        hooks.sleep = [this](std::chrono::milliseconds ms) { slept += ms; };
        collector.setFetchHooks(hooks);
    }

    std::string shopAddress(int n) const { return "http://" + sandbox_->host("shop-" + std::to_string(n)); }
    Lines logged() const { return logLines(log.text().substr(mark)); }
    Lines ids() const {
        Lines out;
        for (const itemlist::ItemRow& r : list.rows()) out.push_back(r.itemId);
        return out;
    }
    // The rows a reader must get for these offers, in order.
    std::vector<itemlist::ItemRow> expectedRows(const Lines& offerIds, bool tmall) const {
        std::vector<itemlist::ItemRow> rows;
        for (const std::string& id : offerIds) {
            const sandbox::Offer* o = catalogue_->offer(id);
            rows.push_back({gbk(o->listingName), o->listingPrice,
                            tmall ? "http://" + site.taobaoItemHost + "/item.htm?id=" + id
                                  : "http://" + site.itemDetailHost + "/offer/" + id + ".html",
                            id});
        }
        return rows;
    }
    // The log of a walk over `results` items, eight to a page.
    static Lines walkLog(int results, int pages, int startCount = 0) {
        Lines l = {"  共搜索到：" + std::to_string(results) + " 个商品",
                   "  宝贝页码从第 1 页到第  " + std::to_string(pages) + "  页下载，总页码数是 " +
                       std::to_string(pages) + " 页！"};
        for (int p = 1; p <= pages; ++p) {
            l.push_back("  线程：1  正在读取宝贝列表 第：  " + std::to_string(p) + " /" + std::to_string(pages) + " 页");
            l.push_back("  线程：1  读取成功，成功提取了：  " + std::to_string(startCount + std::min(results, p * 8)) +
                        "  个宝贝");
        }
        l.push_back("  宝贝下载完成 【共提取了：  " + std::to_string(startCount + std::min(results, pages * 8)) +
                    "  个宝贝】");
        return l;
    }
    static void expectRows(const itemlist::ItemList& list, const std::vector<itemlist::ItemRow>& want) {
        ASSERT_EQ(list.rowCount(), static_cast<int>(want.size()));
        for (std::size_t i = 0; i < want.size(); ++i) {
            const itemlist::ItemRow& got = list.row(static_cast<int>(i));
            EXPECT_EQ(got.itemId, want[i].itemId) << i;
            EXPECT_EQ(got.itemName, want[i].itemName) << i;
            EXPECT_EQ(got.itemPrice, want[i].itemPrice) << i;
            EXPECT_EQ(got.itemAddress, want[i].itemAddress) << i;
        }
    }

    static SandboxProcess* sandbox_;
    static sandbox::Catalogue* catalogue_;

    itemlist::ItemList list;
    platform::RunLog log;
    ListingWalk walk;
    HttpListingBrowser browser;
    platform::SiteSettings site;
    Collector collector{list, log, walk, browser, site};
    std::chrono::milliseconds slept{0};
    std::size_t mark = 0;
};

SandboxProcess* SandboxCollect::sandbox_ = nullptr;
sandbox::Catalogue* SandboxCollect::catalogue_ = nullptr;

TEST_F(SandboxCollect, ShopWalkOfEveryLayout) {
    struct Case {
        int shop;
        bool tmall;
    } cases[] = {{1, false}, {2, false}, {3, false}, {4, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE("shop " + std::to_string(c.shop));
        list.clearList();
        mark = log.text().size();
        collector.setMode(CollectionMode::Shop);
        collector.addToList(shopAddress(c.shop) + "/index.htm");

        const Lines& offers = catalogue_->shop(c.shop)->offerIds;
        const int results = static_cast<int>(offers.size());
        ASSERT_GT(results, 8);  // more than one page
        EXPECT_EQ(logged(), stamped(walkLog(results, (results + 7) / 8)));
        // Shop 1 shows a recommended item after its pager, shop 4 an entry without
        // an ID: neither becomes a row.
        expectRows(list, expectedRows(offers, c.tmall));
    }
}

TEST_F(SandboxCollect, ShopCountMarkers) {
    collector.setMode(CollectionMode::Shop);
    // Result count and pages in the Wangpu info link; the special offers, one
    // of them with an entry that yields no ID.
    collector.addToList(shopAddress(8) + "/");
    const Lines& specials = catalogue_->shop(8)->offerIds;
    EXPECT_EQ(logged(), stamped(walkLog(static_cast<int>(specials.size()), 1)));
    EXPECT_EQ(ids(), specials);

    // No page count: the first page alone is walked.
    list.clearList();
    mark = log.text().size();
    collector.addToList(shopAddress(6) + "/");
    const Lines& six = catalogue_->shop(6)->offerIds;
    Lines want = walkLog(static_cast<int>(six.size()), 1);
    want[3] = "  线程：1  读取成功，成功提取了：  8  个宝贝";
    want[4] = "  宝贝下载完成 【共提取了：  8  个宝贝】";
    EXPECT_EQ(logged(), stamped(want));
    EXPECT_EQ(ids(), Lines(six.begin(), six.begin() + 8));

    mark = log.text().size();
    collector.addToList(shopAddress(5) + "/");
    EXPECT_EQ(logged(), stamped(Lines{"  共搜索到：0 个商品", "  该分类未识别到宝贝！"}));
}

TEST_F(SandboxCollect, CategoryOfEveryKind) {
    struct Case {
        std::string address;
        int shop, category;  // category 0: the whole shop
        int kind;
    } cases[] = {
        {shopAddress(1) + "/search.htm?a=1&scid=101&b=2", 1, 101, kScidCategory},
        {shopAddress(2) + "/search.htm?a=1&catId=202&b=1", 2, 202, kCatIdCategory},
        {shopAddress(3) + "/page/category-301.htm", 3, 301, kCatIdCategory},
        {shopAddress(4) + "/page/offerlist_402.htm", 4, 402, kListingAddress},
        {shopAddress(1) + "/page/offerlist.htm?keywords=x", 1, 0, kListingAddress},
    };
    collector.setMode(CollectionMode::List);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        list.clearList();
        mark = log.text().size();
        collector.addToList(c.address);
        EXPECT_EQ(walk.listKind, c.kind);
        const sandbox::Shop& shop = *catalogue_->shop(c.shop);
        const Lines offers = c.category ? catalogue_->categoryOffers(shop, c.category) : shop.offerIds;
        EXPECT_EQ(logged(), stamped(walkLog(static_cast<int>(offers.size()), (static_cast<int>(offers.size()) + 7) / 8)));
        expectRows(list, expectedRows(offers, c.shop == 4));
    }
}

TEST_F(SandboxCollect, SingleItem) {
    const std::string id = catalogue_->shop(1)->offerIds.front();
    const std::string address = "http://" + site.itemDetailHost + "/offer/" + id + ".html";
    collector.setMode(CollectionMode::Single);
    collector.addToList(address);
    collector.addToList("http://" + site.itemDetailHost + "/offer/1.html");  // no such item
    ASSERT_EQ(list.rowCount(), 1);
    EXPECT_EQ(list.row(0).itemId, id);
    EXPECT_EQ(list.row(0).itemName, gbk(catalogue_->offer(id)->listingName));
    EXPECT_EQ(list.row(0).itemAddress, address);
    EXPECT_EQ(list.row(0).itemPrice, "");
    EXPECT_EQ(logged(), stamped(Lines{"  地址输入不正确，未识别到宝贝！"}));
}

TEST_F(SandboxCollect, SecurityCheckUntilLoggedIn) {
    collector.setMode(CollectionMode::Shop);
    collector.addToList(shopAddress(7) + "/");
    // The browser lands on the check page: one notice, and with nobody to pass
    // the check the walk ends there, naming the page to open.
    EXPECT_EQ(logged(), stamped(Lines{"  线程：1  淘宝锁定，请换账号登陆或换IP或稍后再试！"}));
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Blocked);
    EXPECT_EQ(collector.blockedAddress().rfind("http://" + site.securityCheckHost + "/", 0), 0u)
        << collector.blockedAddress();
    EXPECT_EQ(list.rowCount(), 0);

    // Logging in (as the login window does) stores the session in the shared
    // cookie store; the same press then reads the shop.
    web::WebRequest login;
    login.url = "http://" + sandbox_->host("login") + "/login.htm?user=seller";
    web::request(login, web::Profile::Full);
    mark = log.text().size();
    collector.addToList(shopAddress(7) + "/");
    const Lines& offers = catalogue_->shop(7)->offerIds;
    EXPECT_EQ(logged(), stamped(walkLog(static_cast<int>(offers.size()), (static_cast<int>(offers.size()) + 7) / 8)));
}

// A sandbox of five-page shops that sends every third listing page to the
// security check.
// Each test has a sandbox of its own: the checks count the pages it served.
class GuardedSandbox : public ::testing::Test {
protected:
    caixing::testing::InstalledFakeClock clock;
    void SetUp() override {
        sandbox_ = std::make_unique<SandboxProcess>(std::vector<std::string>{"--items", "240", "--check-after", "2"});
        ASSERT_TRUE(sandbox_->ok());
        sandbox::SandboxOptions options;
        options.items = 240;
        catalogue_ = std::make_unique<sandbox::Catalogue>(options, sandbox_->port());
        site.itemDetailHost = sandbox_->host("detail");
        site.securityCheckHost = sandbox_->host("sec");
        site.loginPageUrl = "http://" + sandbox_->host("login") + "/login.htm";
        ListingFetchHooks hooks;
        hooks.sleep = [](std::chrono::milliseconds) {};
        collector.setFetchHooks(hooks);
    }
    std::string shopAddress(int n) const { return "http://" + sandbox_->host("shop-" + std::to_string(n)) + "/"; }
    // What the check's "验证" control sends (its form, as a browser submits it).
    static void pressVerify(const std::string& checkAddress) {
        const std::size_t at = checkAddress.find("/check.htm?");
        ASSERT_NE(at, std::string::npos) << checkAddress;
        web::WebRequest verify;
        verify.url = checkAddress.substr(0, at) + "/verify.htm?" + checkAddress.substr(at + 11);
        web::request(verify, web::Profile::Full);  // back to the page, as a browser goes
    }
    Lines ids() const {
        Lines out;
        for (const itemlist::ItemRow& r : list.rows()) out.push_back(r.itemId);
        return out;
    }

    // The check page's address in the command's output, from start on.
    std::string checkAddressIn(const std::string& printed, std::size_t from = 0) const {
        const std::string prefix = "http://" + sandbox_->host("sec") + "/check.htm?return=";
        const std::size_t start = printed.find(prefix, from);
        if (start == std::string::npos) return {};
        return printed.substr(start, printed.find(':', start + prefix.size()) - start);
    }

    std::unique_ptr<SandboxProcess> sandbox_;
    std::unique_ptr<sandbox::Catalogue> catalogue_;
    itemlist::ItemList list;
    platform::RunLog log;
    ListingWalk walk;
    HttpListingBrowser browser;
    platform::SiteSettings site;
    Collector collector{list, log, walk, browser, site};
};

// The walk pauses at each check; passing it (the "验证" control) lets the walk
// load the page again: every row of the five pages once.
TEST_F(GuardedSandbox, AWalkPausedAtEachCheckGetsEveryRowOnce) {
    int pauses = 0;
    collector.setPauseHandler([&](const PauseRequest& r) {
        EXPECT_EQ(r.why, PageBlock::SecurityCheck);
        ++pauses;
        pressVerify(r.blockedAddress);
        return PauseAnswer::Resume;
    });
    collector.setMode(CollectionMode::Shop);
    collector.addToList(shopAddress(1));
    EXPECT_EQ(collector.lastOutcome(), WalkOutcome::Done) << text::gbkToUtf8(log.text());
    EXPECT_EQ(walk.pageTotal, 5);
    EXPECT_EQ(pauses, 2);  // before pages 3 and 5
    EXPECT_EQ(ids(), catalogue_->shop(1)->offerIds);
}

#ifdef CAIXING_CLI_BINARY
// The command line stops at the check with exit status 3, the rows so far in
// --out; once the check is passed, the same command continues from the first
// page not read and the list holds every row once.
TEST_F(GuardedSandbox, CommandStopsAtTheCheckAndContinues) {
    caixing::testing::TempFolder folder;
    const std::filesystem::path dir = folder.path();
    ASSERT_TRUE(caixing::testing::writeFile(dir / "site.ini", sandbox_->siteSettingsIni()));
    const std::string out = (dir / "list.txt").string();
    const std::string command = "HOME='" + dir.string() + "' XDG_DATA_HOME='" + (dir / "data").string() + "' " +
                                CAIXING_CLI_BINARY + " collect --shop '" + shopAddress(2) + "' --out '" + out +
                                "' --settings '" + (dir / "site.ini").string() + "' --no-page-wait";
    auto run = [&](const std::string& extra, std::string& printed) {
        caixing::testing::CommandRun r = caixing::testing::runCommand(command + extra);
        printed = std::move(r.output);
        return r.code;
    };
    auto listed = [&] {
        itemlist::ItemList read;
        itemlist::importList(read, out);
        Lines got;
        for (const itemlist::ItemRow& r : read.rows()) got.push_back(r.itemId);
        return got;
    };
    const Lines& offers = catalogue_->shop(2)->offerIds;
    ASSERT_EQ(offers.size(), 40u);

    std::string printed;
    ASSERT_EQ(run("", printed), 3) << printed;
    EXPECT_EQ(listed(), Lines(offers.begin(), offers.begin() + 16));
    const std::string checkAddress = checkAddressIn(printed);
    ASSERT_FALSE(checkAddress.empty()) << printed;
    EXPECT_NE(printed.find("stopped at the marketplace's check or login page " + checkAddress +
                           ": open it in caixing's login window, then run the same command again"),
              std::string::npos)
        << printed;

    // Not passed yet: the same command meets the check again at once and adds nothing.
    ASSERT_EQ(run("", printed), 3) << printed;
    EXPECT_NE(printed.find("continuing: page 3 of 5"), std::string::npos) << printed;
    EXPECT_EQ(listed(), Lines(offers.begin(), offers.begin() + 16));

    pressVerify(checkAddress);
    ASSERT_EQ(run("", printed), 3) << printed;  // the next check comes after two more pages
    EXPECT_NE(printed.find("continuing: page 3 of 5"), std::string::npos) << printed;
    EXPECT_EQ(listed(), Lines(offers.begin(), offers.begin() + 32));

    pressVerify(checkAddressIn(printed));
    ASSERT_EQ(run("", printed), 0) << printed;
    EXPECT_NE(printed.find("continuing: page 5 of 5"), std::string::npos) << printed;
    EXPECT_EQ(listed(), offers);

    // With --fresh the walk starts over from page 1 (and meets the check after two pages).
    ASSERT_EQ(run(" --fresh", printed), 3) << printed;
    EXPECT_EQ(printed.find("continuing:"), std::string::npos) << printed;
    EXPECT_EQ(listed(), Lines(offers.begin(), offers.begin() + 8));
}
#endif
#ifdef CAIXING_CLI_BINARY
TEST_F(SandboxCollect, CommandWritesAListFileThatImportsBack) {
    caixing::testing::TempFolder folder;
    const std::filesystem::path dir = folder.path();
    ASSERT_TRUE(caixing::testing::writeFile(dir / "site.ini", sandbox_->siteSettingsIni()));
    const std::string out = (dir / "list.txt").string();
    const std::string command = std::string(CAIXING_CLI_BINARY) + " collect --shop '" + shopAddress(2) +
                                "/' --out '" + out + "' --settings '" + (dir / "site.ini").string() +
                                "' --no-page-wait";
    const caixing::testing::CommandRun ran = caixing::testing::runCommand(command);
    const std::string& printed = ran.output;
    ASSERT_NE(ran.code, -1);
    EXPECT_EQ(ran.code, 0) << printed;

    const Lines& offers = catalogue_->shop(2)->offerIds;
    // The printed log is UTF-8, one line per log line.
    Lines printedLines;
    for (std::size_t start = 0; start < printed.size();) {
        std::size_t end = printed.find('\n', start);
        // Another process: its stamps come from the real clock.
        printedLines.push_back(caixing::testing::withoutStamp(printed.substr(start, end - start)));
        start = end == std::string::npos ? printed.size() : end + 1;
    }
    Lines want = walkLog(static_cast<int>(offers.size()), (static_cast<int>(offers.size()) + 7) / 8);
    want.push_back(" items written to " + out);
    EXPECT_EQ(printedLines, want);

    itemlist::ItemList imported;
    itemlist::ListFileOutcome outcome = itemlist::importList(imported, out);
    EXPECT_EQ(outcome.status, itemlist::ListFileStatus::Done);
    EXPECT_EQ(outcome.skippedLines, 0);
    expectRows(imported, expectedRows(offers, false));

    // Bad arguments: a clear message and a non-zero status.
    const int bad = std::system((std::string(CAIXING_CLI_BINARY) + " collect --shop >/dev/null 2>&1").c_str());
    EXPECT_TRUE(WIFEXITED(bad) && WEXITSTATUS(bad) == 2);
}

// On a terminal the walk's figures stand in one line that is rewritten in place
// and left standing at the end; --quiet drops it. (Through a pipe, as above, the
// output holds no such line.)
TEST_F(SandboxCollect, CommandShowsAProgressLineOnATerminal) {
    caixing::testing::TempFolder folder;
    const std::filesystem::path dir = folder.path();
    ASSERT_TRUE(caixing::testing::writeFile(dir / "site.ini", sandbox_->siteSettingsIni()));
    const std::string command = std::string(CAIXING_CLI_BINARY) + " collect --shop '" + shopAddress(2) +
                                "/' --out '" + (dir / "list.txt").string() + "' --settings '" +
                                (dir / "site.ini").string() + "' --no-page-wait";
    const int offers = static_cast<int>(catalogue_->shop(2)->offerIds.size());
    const int pages = (offers + 7) / 8;
    const std::string last = "第 " + std::to_string(pages) + "/" + std::to_string(pages) + " 页 · 已添加 " +
                             std::to_string(offers) + " 个宝贝";

    const caixing::testing::TerminalRun shown = caixing::testing::runOnTerminal(command);
    EXPECT_EQ(shown.exitCode, 0) << shown.output;
    EXPECT_NE(shown.output.find("\r\x1b[K第 1/" + std::to_string(pages) + " 页 · 已添加 0 个宝贝"), std::string::npos)
        << shown.output;
    // The last figures end their line; the summary follows below them.
    const std::size_t end = shown.output.find(last + "\r\n");
    ASSERT_NE(end, std::string::npos) << shown.output;
    EXPECT_NE(shown.output.find(" items written to ", end), std::string::npos);

    const caixing::testing::TerminalRun quiet = caixing::testing::runOnTerminal(command + " --quiet");
    EXPECT_EQ(quiet.exitCode, 0) << quiet.output;
    EXPECT_EQ(quiet.output.find("已添加"), std::string::npos) << quiet.output;
    EXPECT_EQ(quiet.output.find("\x1b[K"), std::string::npos);
}
#endif

}  // namespace
}  // namespace caixing::collect
