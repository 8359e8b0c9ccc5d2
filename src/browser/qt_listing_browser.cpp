#include "browser/qt_listing_browser.h"

#include <QChildEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineSettings>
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

namespace {
// Keeps every widget inside the view out of the focus chain: the web engine
// puts in (and replaces) the widget that shows the page as it likes.
class NoFocusInside : public QObject {
public:
    explicit NoFocusInside(QWidget* view) : QObject(view) {
        for (QWidget* w : view->findChildren<QWidget*>()) w->setFocusPolicy(Qt::NoFocus);
        view->installEventFilter(this);
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished)
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child()))
                child->setFocusPolicy(Qt::NoFocus);
        return QObject::eventFilter(watched, event);
    }
};
}  // namespace

QWebEngineView* createListingView(QWidget* parent) {
    auto* view = new QWebEngineView(parent);
    view->setPage(newPage(view));
    view->setFixedSize(16, 24);
    // A helper that shows listing pages, not a place to work in: it never takes
    // the keyboard focus, not even when a page loads.
    view->setFocusPolicy(Qt::NoFocus);
    new NoFocusInside(view);
    view->settings()->setAttribute(QWebEngineSettings::FocusOnNavigationEnabled, false);
    view->setAccessibleName(QStringLiteral("宝贝列表页面"));
    return view;
}

}  // namespace caixing::browser
