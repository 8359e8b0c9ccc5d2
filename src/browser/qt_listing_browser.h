// The listing browser of the collection: a ListingBrowser over a Qt WebEngine
// page (the program's 16 x 24 view on the first page, or a page of its own).
// Everything runs on the window thread; the page's state follows its signals,
// so callers must let events be processed (the listing fetch does) to see a
// load progress.
#pragma once

#include <chrono>
#include <string>

#include <QPointer>

#include "collect/listing_browser.h"

class QWebEnginePage;
class QWebEngineView;
class QWidget;

namespace caixing::browser {

class CookieBridge;

class QtListingBrowser : public collect::ListingBrowser {
public:
    // page is not owned and may go away (the browser then has no document). The
    // bridge (if any) hands the page the web store's cookies before each load.
    explicit QtListingBrowser(QWebEnginePage* page, CookieBridge* bridge = nullptr);
    ~QtListingBrowser() override;
    QtListingBrowser(const QtListingBrowser&) = delete;
    QtListingBrowser& operator=(const QtListingBrowser&) = delete;

    // Loads url (GBK; bytes outside ASCII are sent percent-encoded as they are).
    void navigate(const std::string& url) override;
    // The page's address now (redirects followed), fully encoded; empty before
    // the first navigation.
    std::string currentAddress() const override;
    // The last load has finished.
    bool complete() const override;
    // A load is under way.
    bool busy() const override;
    // The document written out the old control's way (see document_serializer.h),
    // GBK; empty when there is no page, nothing was loaded yet, the last load
    // failed, or the page did not answer within the script time limit.
    std::string documentHtml() override;
    // Counted by a script the browser puts into every document of the page
    // before the page's own: timeouts set with a function (cleared or run ones
    // leave the count), and XMLHttpRequest and fetch requests until they end.
    // Intervals are not counted (many pages keep one running for good). False
    // when the page does not answer within the script time limit.
    bool scriptWorkPending(std::chrono::milliseconds within) override;

    void setScriptTimeLimit(std::chrono::milliseconds limit) { scriptLimit_ = limit; }
    QWebEnginePage* page() const { return page_; }

private:
    QPointer<QWebEnginePage> page_;
    CookieBridge* bridge_;
    bool loading_ = false;
    bool finished_ = false;
    bool failed_ = false;
    std::chrono::milliseconds scriptLimit_ = std::chrono::seconds(10);
    QMetaObject::Connection started_, done_;
};

// Hooks for fetchListingPage on the window thread: each of its waits runs a local
// event loop for the time instead of sleeping, so the window keeps processing
// events throughout (the full-profile fallback stays the default).
collect::ListingFetchHooks windowFetchHooks();

// The program's embedded listing view: a 16 x 24 web view on profile(), child
// of parent. Hand its page() to a QtListingBrowser.
QWebEngineView* createListingView(QWidget* parent);

}  // namespace caixing::browser
