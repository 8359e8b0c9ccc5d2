// Filling the item list from the marketplace: "添加到列表" (addToList) and the
// walk over listing pages (walkListingPages). Everything runs on the window
// thread; page fetches and each appended row let pending window messages be
// processed, so a second press may run inside the first one. Both presses share
// the one ListingWalk, and the outer walk ends once the shared counters say all
// pages were read.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

#include "itemlist/item_list.h"
#include "collect/listing_browser.h"
#include "collect/listing_walk.h"
#include "platform/progress.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"

namespace caixing::collect {

// Fetches an item page; returns the body bytes (empty on failure).
using ItemPageFetcher = std::function<std::string(const std::string& url)>;

// The real single-item fetch: a basic-profile request of the address alone
// with its 90 s time-out, during which the window waits.
ItemPageFetcher basicItemPageFetcher();

// A typed address as the web needs it: with "http://" in front when it names no
// scheme (as a browser's address bar adds it; leading spaces go with it), an
// address starting with "//" completed to "http:"; one with a scheme ("https://",
// "file://") unchanged.
std::string withScheme(std::string_view address);

// How the last press of "添加到列表" left its walk.
enum class WalkOutcome {
    Done,     // read to its end, or nothing to walk (an item, an address not recognised)
    Stopped,  // stop() ended it; the rows read so far stay
    Blocked,  // it met a security check, a login page or a throttle that did not
              // give way, and the pause was abandoned; blockedAddress() names the
              // page to open (in the login window) before the walk can go on
};

// A walk waiting for the seller: why, the listing page it wants, and the
// address the browser was sent to instead (the listing page when throttled).
struct PauseRequest {
    PageBlock why = PageBlock::None;
    std::string pageAddress;
    std::string blockedAddress;
};
enum class PauseAnswer { Resume, Abandon };

class Collector {
public:
    // Every reference must outlive the collector. An empty fetchItem uses
    // basicItemPageFetcher().
    Collector(itemlist::ItemList& list, platform::RunLog& log, ListingWalk& walk, ListingBrowser& browser,
              const platform::SiteSettings& site, ItemPageFetcher fetchItem = {});

    // The toolbar's choice; read again by every page of a walk.
    void setMode(CollectionMode mode) { mode_ = mode; }
    CollectionMode mode() const { return mode_; }
    // Hooks for the listing page fetch (tests replace the one-second waits).
    void setFetchHooks(ListingFetchHooks hooks) { hooks_ = std::move(hooks); }
    // Whether offers whose ID the list already holds are left out when adding
    // (asked at every press; "跳过重复宝贝"). Each page that leaves some out logs
    // how many. Unset: nothing is left out.
    void setSkipDuplicates(std::function<bool()> skip) { skipDuplicates_ = std::move(skip); }
    // Whether an offer is to be left out as copied before ("只复制新宝贝": false
    // while the option is off). Each page that leaves some out logs how many.
    // Unset: nothing is left out.
    using CopiedBefore = std::function<bool(const std::string& offerId)>;
    void setCopiedBefore(CopiedBefore copiedBefore) { copiedBefore_ = std::move(copiedBefore); }
    // Follows a walk: called as each listing page starts (done = that page, total
    // = the pages to read, added = items this walk added so far) and once more
    // after the last page; at most ten times a second except the last. Called on
    // the window thread, like everything here.
    using ProgressObserver = std::function<void(const platform::ProgressSnapshot&)>;
    void setProgressObserver(ProgressObserver observer) { progressObserver_ = std::move(observer); }

    // Called when a listing page lands on the security check or the login page,
    // or stays throttled after five tries: returns Resume once the way is clear
    // (the page is then loaded again), Abandon to end the walk where it is. It
    // may take as long as the seller needs, letting window messages through.
    // Unset: every pause is abandoned at once.
    using PauseHandler = std::function<PauseAnswer(const PauseRequest&)>;
    void setPauseHandler(PauseHandler handler) { pauseHandler_ = std::move(handler); }
    // The folder where walks keep their progress (walk_record.h); empty: none.
    void setWalkRecordFolder(std::filesystem::path folder) { recordFolder_ = std::move(folder); }
    // Asked when a shop or category address is added whose walk was cut short:
    // page = the first page not read, total = the pages in all. True continues
    // that walk from page; false (or unset) starts over.
    using ContinueQuestion = std::function<bool(int page, int total)>;
    void setContinueQuestion(ContinueQuestion ask) { continueQuestion_ = std::move(ask); }
    // Called after a listing page's rows are in the list and before the walk
    // records that page as read.
    void setPageReadObserver(std::function<void(int page)> observer) { pageRead_ = std::move(observer); }
    // Ends the running walk before its next page, or during a back-off or a
    // pause; the rows read so far stay and its progress stays recorded.
    void stop() { stopRequested_ = true; }

    // "添加到列表" with the text of the input box (withScheme applied first).
    void addToList(std::string_view inputBoxText);
    // How the last press left its walk, and where a Blocked walk was sent.
    WalkOutcome lastOutcome() const { return outcome_; }
    const std::string& blockedAddress() const { return blockedAddress_; }
    // Reads listing pages while pageCounter < pageTotal, appending their items.
    void walkListingPages(int logThreadNumber = 1);

    // The address of listing page n under the current mode and walk; empty when
    // the mode and kind name none (Single, None, or List without a kind).
    std::string listingPageAddress(int n) const;

private:
    void addSingleItem(const std::string& address);
    void addShop(const std::string& address);
    void addCategory(const std::string& address);
    // Steps shared by shop and category once the page count text is known.
    void startWalk(std::string pageCountText);
    std::string fetchPage(const std::string& url);
    // fetchPage that gets through the marketplace's defences: backs off while
    // throttled, pauses on a check or login page. Nothing when the walk must
    // end there (outcome_ says why).
    std::optional<std::string> fetchGuarded(const std::string& url);
    // Waits through the clock, letting window messages through; false when
    // stop() cut it short.
    bool waitFor(std::chrono::milliseconds duration);
    // Continues the recorded walk of mode and address when there is one and
    // the seller wants it; true when it did.
    bool continueRecorded(CollectionMode mode, const std::string& address);
    void recordProgress();
    bool skipDuplicates() const { return skipDuplicates_ && skipDuplicates_(); }
    // Appends a row unless duplicates are skipped and its ID is in the list
    // already; true when it was appended.
    enum class Appended { Yes, Duplicate, CopiedBefore };
    Appended appendRow(itemlist::ItemRow row, bool readBefore = false);
    void reportProgress(int page, bool last);

    itemlist::ItemList& list_;
    platform::RunLog& log_;
    ListingWalk& walk_;
    ListingBrowser& browser_;
    const platform::SiteSettings& site_;
    ItemPageFetcher fetchItem_;
    ListingFetchHooks hooks_;
    CollectionMode mode_ = CollectionMode::None;
    std::function<bool()> skipDuplicates_;
    CopiedBefore copiedBefore_;
    ProgressObserver progressObserver_;
    platform::ProgressModel progress_;
    platform::UpdateThrottle progressThrottle_;
    PauseHandler pauseHandler_;
    ContinueQuestion continueQuestion_;
    std::function<void(int)> pageRead_;
    std::filesystem::path recordFolder_;
    CollectionMode recordMode_ = CollectionMode::None;  // the walk being recorded
    std::string recordAddress_;
    int continuedFrom_ = 0;  // the first page of a continued walk; its known IDs are not added again
    bool stopRequested_ = false;
    WalkOutcome outcome_ = WalkOutcome::Done;
    std::string blockedAddress_;
    int slowPagesLeft_ = 0;  // pages still read at the slower pace after a throttle
    std::minstd_rand jitter_{std::random_device{}()};
};

}  // namespace caixing::collect
