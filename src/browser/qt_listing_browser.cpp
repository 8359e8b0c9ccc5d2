#include "browser/qt_listing_browser.h"

#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "browser/browser_profile.h"
#include "browser/cookie_bridge.h"
#include "browser/document_serializer.h"

namespace caixing::browser {
namespace {

// GBK address -> URL: ASCII as is, every other byte percent-encoded unchanged
// (the server sees the bytes the user's code page gave).
QUrl urlFromGbk(const std::string& address) {
    static const char hex[] = "0123456789ABCDEF";
    QByteArray encoded;
    for (unsigned char c : address) {
        if (c < 0x80 && c > 0x20) {
            encoded.append(static_cast<char>(c));
        } else {
            encoded.append('%');
            encoded.append(hex[c >> 4]);
            encoded.append(hex[c & 0xF]);
        }
    }
    return QUrl::fromEncoded(encoded, QUrl::TolerantMode);
}

}  // namespace

QtListingBrowser::QtListingBrowser(QWebEnginePage* page, CookieBridge* bridge) : page_(page), bridge_(bridge) {
    if (!page) return;
    started_ = QObject::connect(page, &QWebEnginePage::loadStarted, [this] {
        loading_ = true;
        finished_ = false;
        failed_ = false;
    });
    done_ = QObject::connect(page, &QWebEnginePage::loadFinished, [this](bool ok) {
        loading_ = false;
        finished_ = true;
        failed_ = !ok;
    });
}

QtListingBrowser::~QtListingBrowser() {
    QObject::disconnect(started_);
    QObject::disconnect(done_);
}

void QtListingBrowser::navigate(const std::string& url) {
    if (!page_) return;
    if (bridge_) bridge_->syncToBrowser();
    // Busy from now on, even before the page reports the start of the load.
    loading_ = true;
    finished_ = false;
    failed_ = false;
    page_->load(urlFromGbk(url));
}

std::string QtListingBrowser::currentAddress() const {
    if (!page_) return {};
    const QByteArray encoded = page_->url().toEncoded();
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

bool QtListingBrowser::complete() const { return page_ && finished_ && !loading_; }

bool QtListingBrowser::busy() const { return page_ && (loading_ || page_->isLoading()); }

std::string QtListingBrowser::documentHtml() {
    // A page never sent anywhere has no document (only Chromium's blank one).
    if (!page_ || failed_ || page_->url().isEmpty()) return {};
    return serializeDocument(*page_, scriptLimit_);
}

collect::ListingFetchHooks windowFetchHooks() {
    collect::ListingFetchHooks hooks;
    hooks.sleep = [](std::chrono::milliseconds time) {
        QEventLoop loop;
        QTimer::singleShot(time, &loop, &QEventLoop::quit);
        loop.exec();
    };
    return hooks;
}

QWebEngineView* createListingView(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    view->setPage(newPage(view));
    view->setFixedSize(16, 24);
    return view;
}

}  // namespace caixing::browser
