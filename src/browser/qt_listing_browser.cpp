#include "browser/qt_listing_browser.h"

#include <QChildEvent>
#include <QEventLoop>
#include <QTimer>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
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

// Keeps count of the script work a page has under way, in the page's own world
// (only there do its timers and requests pass through these functions).
const QString kPendingWorkName = QStringLiteral("caixing-pending-work");
const QString kPendingWorkScript = QStringLiteral(R"JS(
(function () {
  if (window.__caixingPendingWork) return;
  var timers = new Map();  // id -> when it is due (performance.now())
  var requests = 0;
  var setTimeout0 = window.setTimeout, clearTimeout0 = window.clearTimeout, clearInterval0 = window.clearInterval;
  window.setTimeout = function (handler, delay) {
    if (typeof handler !== "function") return setTimeout0.apply(window, arguments);
    var args = Array.prototype.slice.call(arguments, 2);
    var id = setTimeout0.call(window, function () {
      timers.delete(id);
      return handler.apply(window, args);
    }, delay);
    timers.set(id, performance.now() + Math.max(0, Number(delay) || 0));
    return id;
  };
  window.clearTimeout = function (id) { timers.delete(id); return clearTimeout0.call(window, id); };
  window.clearInterval = function (id) { timers.delete(id); return clearInterval0.call(window, id); };
  var send0 = XMLHttpRequest.prototype.send;
  XMLHttpRequest.prototype.send = function () {
    var open = true;
    var end = function () { if (open) { open = false; requests--; } };
    requests++;
    this.addEventListener("loadend", end);
    try { return send0.apply(this, arguments); } catch (e) { end(); throw e; }
  };
  if (window.fetch) {
    var fetch0 = window.fetch;
    window.fetch = function () {
      requests++;
      var answer;
      try { answer = fetch0.apply(window, arguments); } catch (e) { requests--; throw e; }
      var end = function () { requests--; };
      answer.then(end, end);
      return answer;
    };
  }
  Object.defineProperty(window, "__caixingPendingWork", {value: function (within) {
    var limit = performance.now() + within, n = requests;
    timers.forEach(function (due) { if (due <= limit) n++; });
    return n;
  }});
})();
)JS");

void countPendingWork(QWebEnginePage& page) {
    if (!page.scripts().find(kPendingWorkName).isEmpty()) return;
    QWebEngineScript script;
    script.setName(kPendingWorkName);
    script.setSourceCode(kPendingWorkScript);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    page.scripts().insert(script);
}

}  // namespace

QtListingBrowser::QtListingBrowser(QWebEnginePage* page, CookieBridge* bridge) : page_(page), bridge_(bridge) {
    if (!page) return;
    countPendingWork(*page);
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

bool QtListingBrowser::scriptWorkPending(std::chrono::milliseconds within) {
    if (!page_ || failed_ || page_->url().isEmpty()) return false;
    const QString query = QStringLiteral("typeof window.__caixingPendingWork === \"function\" ? "
                                         "window.__caixingPendingWork(%1) : 0")
                              .arg(static_cast<qlonglong>(within.count()));
    const std::optional<QVariant> count = runScriptAndWait(*page_, query, QWebEngineScript::MainWorld, scriptLimit_);
    return count && count->toInt() > 0;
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
