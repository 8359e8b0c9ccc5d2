/*
 * Turns an address typed into the input box into rows of the item list: an item page yields one
 * row, while a shop or category address yields a page count and then a walk over numbered listing
 * pages. addToList resets the per-press state, applies withScheme and dispatches on the mode.
 * addShop and addCategory read the first listing page, then startWalk or continueRecorded set the
 * shared ListingWalk counters and call walkListingPages. Every listing fetch in a walk goes
 * through fetchGuarded, which backs off when throttled and hands checks and logins to the pause
 * handler. After each page the walk's progress is saved as a walk record so that a walk cut short
 * can be continued.
 */
#include "collect/collector.h"

#include "collect/listing_page.h"
#include "collect/walk_record.h"
#include "platform/clock.h"
#include "platform/window_port.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "web/web_request.h"

namespace caixing::collect {
namespace {

using text::dec;
using text::gbk;
using text::textBetween;
using text::trimSpaces;

// Lets queued window messages run. A handler run here may call stop() or start another press, so
// any state read after this call may have changed.
void processMessages() { platform::windowPort().processPendingMessages(); }

// Markers and messages, converted to GBK once.
struct Texts {
    std::string noItem = gbk("  地址输入不正确，未识别到宝贝！\r\n");
    std::string badShop = gbk("  店铺地址输入不正确，未识别到宝贝！\r\n");
    std::string badCategory = gbk("  分类地址输入不正确，未识别到宝贝！\r\n");
    std::string emptyCategoryPage = gbk("  店铺地址输入不正确，未识别到宝贝！1\r\n");
    std::string noneInCategory = gbk("  该分类未识别到宝贝！\r\n");
    std::string found = gbk("  共搜索到：");
    std::string foundEnd = gbk(" 个商品\r\n");
    std::string pagesFrom = gbk("  宝贝页码从第 1 页到第  ");
    std::string pagesMid = gbk("  页下载，总页码数是 ");
    std::string pagesEnd = gbk(" 页！\r\n");
    std::string thread = gbk("  线程：");
    std::string reading = gbk("  正在读取宝贝列表 第：  ");
    std::string readingEnd = gbk(" 页\r\n");
    std::string readOk = gbk("  读取成功，成功提取了：  ");
    std::string unreadable = gbk("  读取失败，该页内容过于复杂，无法提取宝贝\r\n");
    std::string items = gbk("  个宝贝\r\n");
    std::string done = gbk("  宝贝下载完成 【共提取了：  ");
    std::string doneEnd = gbk("  个宝贝】\r\n");
    // From here to searchedRight these are page markers for textBetween rather than log lines;
    // they are compared against the page bytes, which is why they are GBK as well.
    std::string countEnd = gbk("</em>条");
    std::string wplistEnd = gbk("条</a>");
    std::string pageCountEnd = gbk("</em>页");
    std::string searchedLeft = gbk("共搜索到<em>");
    std::string searchedRight = gbk("</span></em>个符合条件的产品");
    std::string skipped = gbk("  跳过重复宝贝：");
    std::string skippedEnd = gbk(" 个\r\n");
    std::string pagesFromContinued = gbk("  宝贝页码从第 ");
    std::string pagesFromContinuedEnd = gbk(" 页到第  ");
    std::string locked = gbk("  淘宝锁定，请换账号登陆或换IP或稍后再试！\r\n");
    std::string loginNeeded = gbk("  需要登录：请在浏览器窗口中登录，完成后自动继续\r\n");
    std::string stillThrottled = gbk("  访问太频繁：已重试 5 次仍被限制，请稍后再试\r\n");
    std::string throttledWait = gbk("  访问太频繁，等待 ");
    std::string throttledWaitMid = gbk(" 秒后重试（第 ");
    std::string throttledWaitEnd = gbk("/5 次）\r\n");
    std::string resumed = gbk("  验证完成，重新读取该页\r\n");
    std::string cutShort = gbk("  采集已停止，停在第 ");
    std::string cutShortEnd = gbk(" 页；再次添加同一地址可继续\r\n");
};

// Back-off while throttled: five tries after 2, 4, 8, 16 and 32 s (plus up to a
// fifth more), then the pages after it come no faster than one every 3 s for
// the next ten pages.
constexpr int kThrottleTries = 5;
// The base wait doubles per try, 2000 << tries: 2000, 4000, 8000, 16000 and 32000 ms for tries 0
// to 4.
constexpr std::chrono::milliseconds kFirstBackOff{2000};
constexpr std::chrono::milliseconds kSlowPace{3000};
constexpr int kSlowPages = 10;
// How often a wait looks at stop() and lets window messages through.
constexpr std::chrono::milliseconds kWaitSlice{200};

// Function-local static, so the conversions run once, on first use, and every later call shares
// them.
const Texts& texts() {
    static const Texts t;
    return t;
}

}  // namespace

// Only the body is kept; the reply's status is not looked at, so a failed request shows up as an
// empty or unrecognised page.
ItemPageFetcher basicItemPageFetcher() {
    return [](const std::string& url) {
        web::WebRequest request;
        request.url = url;
        request.timeoutSeconds = 90;
        return web::request(request, web::Profile::Basic).body;
    };
}

Collector::Collector(itemlist::ItemList& list, platform::RunLog& log, ListingWalk& walk, ListingBrowser& browser,
                     const platform::SiteSettings& site, ItemPageFetcher fetchItem)
    : list_(list), log_(log), walk_(walk), browser_(browser), site_(site),
      fetchItem_(fetchItem ? std::move(fetchItem) : basicItemPageFetcher()) {}

// Unlike fetchGuarded, this neither asks for the block kind nor retries.
std::string Collector::fetchPage(const std::string& url) {
    return pageText(fetchListingPage(browser_, url, log_, site_, hooks_));
}

std::string withScheme(std::string_view address) {
    std::size_t start = 0;
    while (start < address.size() && (address[start] == ' ' || address[start] == '\t')) ++start;
    const std::string_view rest = address.substr(start);
    std::size_t i = 0;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (i < rest.size() && letter(rest[i])) {
        while (i < rest.size() && (letter(rest[i]) || digit(rest[i]) || rest[i] == '+' || rest[i] == '-' || rest[i] == '.'))
            ++i;
        if (rest.substr(i, 3) == "://") return std::string(address);
    }
    if (rest.substr(0, 2) == "//") return "http:" + std::string(rest);
    return "http://" + std::string(rest);
}

// Blank input returns before any reset, so lastOutcome() still reports the previous press. Note
// that pageCounter and pageTotal are not reset here.
void Collector::addToList(std::string_view inputBoxText) {
    if (trimSpaces(inputBoxText).empty()) return;
    stopRequested_ = false;
    outcome_ = WalkOutcome::Done;
    blockedAddress_.clear();
    slowPagesLeft_ = 0;
    walk_.listKey.clear();
    walk_.listKind = kNoList;
    const std::string address = withScheme(inputBoxText);
    switch (mode_) {
        case CollectionMode::Single: addSingleItem(address); break;
        case CollectionMode::Shop: addShop(address); break;
        case CollectionMode::List: addCategory(address); break;
        // With the counters untouched, None goes on with whatever walk the shared counters still
        // describe. listingPageAddress gives no address in this mode, so each remaining page is
        // empty.
        case CollectionMode::None: walkListingPages(1); break;
    }
}

// The ID is the text after offer_id:" up to the next "," sequence. The title falls back to a
// "<title >" spelling. Either one missing or blank logs noItem and adds nothing.
void Collector::addSingleItem(const std::string& address) {
    const Texts& t = texts();
    const std::string page = pageText(fetchItem_(address));
    std::string itemId = textBetween(page, "offer_id:\"", "\",");
    if (trimSpaces(itemId).empty()) {
        log_.line(t.noItem);
        return;
    }
    std::string itemName = textBetween(page, "<title>", "</title>");
    if (itemName.empty()) itemName = textBetween(page, "<title >", "</title>");
    if (trimSpaces(itemName).empty()) {
        log_.line(t.noItem);
        return;
    }
    if (appendRow(itemlist::ItemRow{std::move(itemName), "", address, std::move(itemId)}))
        list_.updateItemCount();
    else
        log_.line(t.skipped + "1" + t.skippedEnd);
    // Afterwards this goes on with any unfinished walk in the shared counters, as in None mode.
    walkListingPages(1);
}

bool Collector::appendRow(itemlist::ItemRow row, bool readBefore) {
    // readBefore forces the ID check even while skipping is off. A negative findId means the ID is
    // absent.
    if ((readBefore || skipDuplicates()) && list_.findId(row.itemId) >= 0) return false;
    list_.append(std::move(row));
    return true;
}

void Collector::reportProgress(int page, bool last) {
    if (!progressObserver_) return;
    const platform::ProgressTime now = platform::progressNow();
    // The throttle lets some updates through. An update with last set always passes.
    if (!progressThrottle_.take(now) && !last) return;
    progress_.setDone(page);
    progress_.setTotal(walk_.pageTotal);
    progressObserver_(progress_.snapshot(now));
}

void Collector::addShop(const std::string& address) {
    const Texts& t = texts();
    walk_.walkHost = trimSpaces(textBetween(address, "http://", "/"));
    // The item and Tmall detail hosts serve single items, not shops, so they are rejected here.
    if (walk_.walkHost.empty() || walk_.walkHost == site_.itemDetailHost || walk_.walkHost == site_.tmallDetailHost) {
        log_.line(t.badShop);
        return;
    }
    // continueRecorded sets recordMode_ and recordAddress_ even when it returns false, so a fresh
    // walk is recorded under this address too.
    if (continueRecorded(CollectionMode::Shop, address)) return;
    const std::optional<std::string> fetched = fetchGuarded("http://" + walk_.walkHost + "/page/offerlist.htm");
    if (!fetched) return;
    const std::string& page = *fetched;
    if (page.empty()) {
        log_.line(t.badShop);
        return;
    }
    // The count is only logged. An empty count still logs the line, with nothing between its two
    // parts.
    std::string count = trimSpaces(textBetween(page, "offer-count\">", t.countEnd));
    if (count.empty()) count = trimSpaces(textBetween(page, "erinfo_wplist\">", t.wplistEnd));
    log_.line(t.found + count + t.foundEnd);

    std::string pages = textBetween(page, "<em class=page-count>", t.pageCountEnd);
    if (pages.empty()) pages = textBetween(page, "<b class=ui-page-s-len>", "</b>");
    if (pages.empty()) pages = textBetween(page, "<em class=\"page-count\">", t.pageCountEnd);
    // Only zero pages together with an explicit "0" count ends here. Zero pages with any other
    // count goes on to startWalk, which reads one page.
    if (text::readNumber(pages) == 0 && trimSpaces(textBetween(page, "erinfo_wplist\">", t.wplistEnd)) == "0") {
        log_.line(t.noneInCategory);
        return;
    }
    startWalk(std::move(pages));
}

void Collector::addCategory(const std::string& address) {
    const Texts& t = texts();
    // Each test looks at the whole address with exact case; a later match
    // replaces what an earlier one set.
    if (text::contains(address, "scid=")) {
        walk_.listKind = kScidCategory;
        walk_.listKey = trimSpaces(textBetween(address, "&scid=", "&"));
    }
    if (text::contains(address, "catId=")) {
        walk_.listKind = kCatIdCategory;
        walk_.listKey = trimSpaces(textBetween(address, "&catId=", "&"));
    }
    if (text::contains(address, "category-")) {
        walk_.listKind = kCatIdCategory;
        walk_.listKey = trimSpaces(textBetween(address, "category-", "."));
    }
    if (text::contains(address, "offerlist_") || text::contains(address, "keywords=")) {
        walk_.listKind = kListingAddress;
        walk_.listKey = trimSpaces(address);
    }
    if (walk_.listKey.empty()) {
        log_.line(t.badCategory);
        return;
    }
    if (continueRecorded(CollectionMode::List, address)) return;
    const std::optional<std::string> fetched = fetchGuarded(address);
    if (!fetched) return;
    const std::string& page = *fetched;
    if (page.empty()) {
        log_.line(t.emptyCategoryPage);
        return;
    }
    // Set only after the fetch, so kListingAddress walks, whose addresses ignore walkHost, still
    // get it for the record.
    walk_.walkHost = trimSpaces(textBetween(address, "http://", "/"));
    std::string count = trimSpaces(textBetween(page, "offer-count\">", t.countEnd));
    if (count.empty()) count = trimSpaces(textBetween(page, t.searchedLeft, t.searchedRight));
    log_.line(t.found + count + t.foundEnd);

    std::string pages = textBetween(page, "<em class=page-count>", t.pageCountEnd);
    if (pages.empty()) pages = textBetween(page, "<em class=\"page-count\">", t.pageCountEnd);
    if (text::readNumber(pages) == 0 && trimSpaces(textBetween(page, t.searchedLeft, t.searchedRight)) == "0") {
        log_.line(t.noneInCategory);
        return;
    }
    startWalk(std::move(pages));
}

void Collector::startWalk(std::string pages) {
    const Texts& t = texts();
    // A page count that reads as 0, or that could not be read, becomes "1", so at least one page
    // is read. "12" gives pageTotal 12.
    if (text::readNumber(pages) == 0) pages = "1";
    log_.line(t.pagesFrom + pages + t.pagesMid + pages + t.pagesEnd);
    walk_.pageTotal = text::readInt(pages);
    walk_.pageCounter = 0;
    continuedFrom_ = 0;
    // Writes a record with pageCounter 0 before any page, so a walk stopped on its first page can
    // still be continued from page 1.
    recordProgress();
    progress_.start(walk_.pageTotal, platform::progressNow());
    progressThrottle_.reset();
    walkListingPages(1);
}

bool Collector::continueRecorded(CollectionMode mode, const std::string& address) {
    recordMode_ = mode;
    recordAddress_ = address;
    const std::optional<WalkRecord> record = loadWalkRecord(recordFolder_, mode, address);
    if (!record) return false;
    // The record's pageCounter is the number of pages read. With counter 4 and total 10, the
    // seller is asked (5, 10).
    const int first = record->walk.pageCounter + 1;
    const int total = record->walk.pageTotal;
    if (!continueQuestion_ || !continueQuestion_(first, total)) return false;
    const Texts& t = texts();
    // The whole walk comes from the record, host and list key included, replacing what addShop or
    // addCategory just parsed.
    walk_ = record->walk;
    // Rows of that page may already be in the list, because rows are appended before the page is
    // recorded. Marking the page makes appendRow check IDs there.
    continuedFrom_ = first;
    log_.line(t.pagesFromContinued + dec(first) + t.pagesFromContinuedEnd + dec(total) + t.pagesMid + dec(total) +
              t.pagesEnd);
    progress_.start(total, platform::progressNow());
    progressThrottle_.reset();
    walkListingPages(1);
    return true;
}

void Collector::recordProgress() {
    if (recordFolder_.empty() || recordAddress_.empty()) return;
    // A finished walk removes its record rather than saving a complete one. A record is only kept
    // for a walk that can still go on.
    if (walk_.pageCounter >= walk_.pageTotal) {
        removeWalkRecord(recordFolder_, recordMode_, recordAddress_);
        return;
    }
    // A record that cannot be written only costs the chance to continue.
    saveWalkRecord(recordFolder_, WalkRecord{recordMode_, recordAddress_, walk_});
}

// The deadline is taken once. Sleeps last at most 200 ms, and messages run before every stop
// check, so a stop() from a handler is seen within one slice. A zero duration still processes
// messages once and checks stop.
bool Collector::waitFor(std::chrono::milliseconds duration) {
    platform::Clock& clock = platform::currentClock();
    const std::int64_t until = clock.localMilliseconds() + duration.count();
    for (;;) {
        processMessages();
        if (stopRequested_) return false;
        const std::int64_t left = until - clock.localMilliseconds();
        if (left <= 0) return true;
        clock.sleepFor(std::min(kWaitSlice, std::chrono::milliseconds(left)));
    }
}

std::optional<std::string> Collector::fetchGuarded(const std::string& url) {
    const Texts& t = texts();
    const std::string threadTag = t.thread + "1";
    // Counts the back-offs since the start or the last resume. It does not count fetches.
    int tries = 0;
    for (;;) {
        if (stopRequested_) {
            outcome_ = WalkOutcome::Stopped;
            return std::nullopt;
        }
        PageBlock block = PageBlock::None;
        std::string page = pageText(fetchListingPage(browser_, url, log_, site_, hooks_, &block));
        // Catches a throttle that the fetch did not flag, judged from the HTTP status and the
        // page.
        if (block == PageBlock::None && throttledReply(browser_.httpStatus(), page)) block = PageBlock::Throttled;
        if (block == PageBlock::None) return page;

        if (block == PageBlock::Throttled && tries < kThrottleTries) {
            const std::chrono::milliseconds base = kFirstBackOff * (1 << tries);
            // The jitter adds up to a fifth of the base. For tries 2: base 8000 ms, plus 0 to 1600
            // ms. A wait of 9437 ms is logged as "9.4".
            const std::chrono::milliseconds wait = base + std::chrono::milliseconds(jitter_() % (base.count() / 5 + 1));
            ++tries;
            log_.line(threadTag + t.throttledWait + dec(wait.count() / 1000) + "." + dec(wait.count() / 100 % 10) +
                      t.throttledWaitMid + dec(tries) + t.throttledWaitEnd);
            // Arms the slower pace for the pages read after this one.
            slowPagesLeft_ = kSlowPages;
            if (!waitFor(wait)) {
                outcome_ = WalkOutcome::Stopped;
                return std::nullopt;
            }
            continue;
        }

        // A check, a login or a throttle that does not give way: one line, then
        // the walk waits for the seller (the pause handler) and loads the page
        // again once the way is clear.
        log_.line(threadTag + (block == PageBlock::SecurityCheck ? t.locked
                               : block == PageBlock::Login      ? t.loginNeeded
                                                                : t.stillThrottled));
        // When throttled, the browser was not sent elsewhere, so the listing page itself is the
        // one to open. For a check or login, the browser's current address is used instead.
        PauseRequest request{block, url, block == PageBlock::Throttled ? url : browser_.currentAddress()};
        // A stop during the pause wins over Resume. Resuming resets tries, so a later throttle
        // gets the full five back-offs again.
        if (pauseHandler_ && pauseHandler_(request) == PauseAnswer::Resume && !stopRequested_) {
            log_.line(threadTag + t.resumed);
            tries = 0;
            continue;
        }
        // blockedAddress_ is set whether the pause ended by stop or by Abandon.
        outcome_ = stopRequested_ ? WalkOutcome::Stopped : WalkOutcome::Blocked;
        blockedAddress_ = request.blockedAddress;
        return std::nullopt;
    }
}

std::string Collector::listingPageAddress(int n) const {
    const std::string page = dec(n);
    // mode_ is read at each call, so changing the mode during a walk changes the addresses of its
    // later pages.
    if (mode_ == CollectionMode::Shop) return "http://" + walk_.walkHost + "/page/offerlist.htm?&pageNum=" + page;
    if (mode_ != CollectionMode::List) return {};
    switch (walk_.listKind) {
        case kScidCategory:
            return "http://" + walk_.walkHost + "/search.htm?&search=y&scid=" + walk_.listKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + page;
        case kCatIdCategory:
            return "http://" + walk_.walkHost + "/search.htm?&search=y&catId=" + walk_.listKey +
                   "&viewType=grid&orderType=_hotsell&pageNum=" + page;
        // The page number is appended to the stored address as is, so an address that already has
        // a query gains a second "?".
        case kListingAddress: return walk_.listKey + "?&pageNum=" + page;
        default: return {};
    }
}

void Collector::walkListingPages(int logThreadNumber) {
    const Texts& t = texts();
    const std::string threadTag = t.thread + dec(logThreadNumber);
    // The condition reads the shared counters on every pass. A nested press may advance or replace
    // them between pages.
    while (walk_.pageCounter < walk_.pageTotal) {
        const int n = ++walk_.pageCounter;
        reportProgress(n, false);
        // A walk resumed under a mode that names no listing address (Single,
        // None, a category press that recognised nothing) has no page to read:
        // it searches an empty page and only writes its progress lines.
        const std::string address = listingPageAddress(n);
        std::optional<std::string> fetched;
        if (stopRequested_) {
            outcome_ = WalkOutcome::Stopped;
        } else if (address.empty()) {
            fetched = std::string();
        } else if (slowPagesLeft_ > 0 && (--slowPagesLeft_, !waitFor(kSlowPace))) {
            outcome_ = WalkOutcome::Stopped;
        } else {
            fetched = fetchGuarded(address);
        }
        if (!fetched) {
            // Page n was not read: the walk ends before it and can continue there.
            if (walk_.pageCounter == n) --walk_.pageCounter;
            recordProgress();
            log_.line(threadTag + t.cutShort + dec(n) + " /" + dec(walk_.pageTotal) + t.cutShortEnd);
            return;
        }
        const std::string& page = *fetched;
        processMessages();
        log_.line(threadTag + t.reading + dec(n) + " /" + dec(walk_.pageTotal) + t.readingEnd);

        ListingPageItems found = extractListingItems(page, site_.taobaoItemHost);
        int skipped = 0;
        // Only the first page of a continued walk counts as read before.
        const bool readBefore = n == continuedFrom_;
        for (itemlist::ItemRow& row : found.rows) {
            if (appendRow(std::move(row), readBefore))
                progress_.addAdded(1);
            else
                ++skipped;
            processMessages();
        }
        if (found.readable)
            log_.line(threadTag + t.readOk + dec(list_.rowCount()) + t.items);
        else
            log_.line(threadTag + t.unreadable);
        // The first page of a continued walk does not log its skips, since its known IDs are
        // expected.
        if (skipped > 0 && !readBefore) log_.line(t.skipped + dec(skipped) + t.skippedEnd);
        list_.updateItemCount();
        if (pageRead_) pageRead_(n);
        // Recording after pageRead_ is what lets an interrupted page be read again on continuing.
        recordProgress();
        // Only the pass that brings the counter exactly to the total logs the summary and sends
        // the final progress update.
        if (walk_.pageCounter == walk_.pageTotal) {
            log_.line(t.done + dec(list_.rowCount()) + t.doneEnd);
            reportProgress(walk_.pageCounter, true);
        }
        processMessages();
    }
}

}  // namespace caixing::collect
