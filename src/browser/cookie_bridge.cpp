/*
 * Keeps cookies in step between a QWebEngineCookieStore and the web engine's CookieStore. It goes
 * through browserCookies_, the bridge's record of what the browser holds, keyed by domain, path
 * and name. Browser reports come in through browserAdded and browserRemoved. The timer, or a
 * direct call to syncToBrowser, pushes web-store changes out with setInBrowser and
 * deleteInBrowser. Content is compared before each change, so a cookie handed one way does not
 * bounce back. The constructor loads the mirror file first, and each later change to
 * browserCookies_ rewrites the file.
 */
#include "browser/cookie_bridge.h"

#include <optional>
#include <set>

#include <QDateTime>
#include <QFile>
#include <QSaveFile>
#include <QNetworkCookie>
#include <QTimer>
#include <QUrl>
#include <QWebEngineCookieStore>

namespace caixing::browser {
namespace {

std::string toStd(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }
QByteArray toBytes(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// The address a cookie belongs to, for the browser's setCookie/deleteCookie.
QUrl originOf(const web::Cookie& c) {
    QUrl url;
    url.setScheme(c.secure ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(QString::fromStdString(c.domain));
    url.setPath(QString::fromStdString(c.path.empty() ? std::string("/") : c.path));
    return url;
}

std::optional<web::Cookie> findInWebStore(web::CookieStore& store, const web::Cookie& like) {
    // A linear scan that returns the first web-store cookie with the same domain, path and name,
    // or nothing.
    for (web::Cookie& c : store.list())
        if (c.sameKey(like)) return std::move(c);
    return std::nullopt;
}

}  // namespace

CookieBridge::CookieBridge(QWebEngineCookieStore& browserStore, web::CookieStore& webStore, int syncIntervalMs,
                           QString mirrorFile)
    : browserStore_(browserStore), webStore_(webStore), mirrorFile_(std::move(mirrorFile)) {
    loadMirror();
    added_ = QObject::connect(&browserStore_, &QWebEngineCookieStore::cookieAdded,
                              [this](const QNetworkCookie& c) { browserAdded(c); });
    removed_ = QObject::connect(&browserStore_, &QWebEngineCookieStore::cookieRemoved,
                                [this](const QNetworkCookie& c) { browserRemoved(c); });
    if (syncIntervalMs > 0) {
        // The timer has no parent and is owned by timer_, so it stops and goes with the bridge.
        timer_ = std::make_unique<QTimer>();
        QObject::connect(timer_.get(), &QTimer::timeout, [this] { syncToBrowser(); });
        timer_->start(syncIntervalMs);
    }
}

CookieBridge::~CookieBridge() {
    // The browser store outlives the bridge. Disconnecting keeps it from calling lambdas that
    // capture this once the bridge is gone.
    QObject::disconnect(added_);
    QObject::disconnect(removed_);
}

web::Cookie CookieBridge::toWebCookie(const QNetworkCookie& cookie) {
    web::Cookie c;
    std::string domain = cookie.domain().toStdString();
    // A leading dot marks a cookie for subdomains too. For example, ".a.example" becomes domain
    // "a.example" with includeSubdomains set.
    if (!domain.empty() && domain.front() == '.') {
        domain.erase(0, 1);
        c.includeSubdomains = true;
    }
    c.domain = domain;
    c.path = cookie.path().isEmpty() ? std::string("/") : cookie.path().toStdString();
    c.secure = cookie.isSecure();
    c.httpOnly = cookie.isHttpOnly();
    // Session cookies get expires 0, the same value toBrowserCookie reads as "no expiration date".
    c.expires = cookie.isSessionCookie() ? 0 : cookie.expirationDate().toSecsSinceEpoch();
    c.name = toStd(cookie.name());
    c.value = toStd(cookie.value());
    return c;
}

QNetworkCookie CookieBridge::toBrowserCookie(const web::Cookie& c) {
    QNetworkCookie cookie(toBytes(c.name), toBytes(c.value));
    // A host-only cookie carries no domain attribute (its origin names the host);
    // one for the subdomains too carries ".domain".
    if (c.includeSubdomains) cookie.setDomain(QStringLiteral(".") + QString::fromStdString(c.domain));
    cookie.setPath(QString::fromStdString(c.path.empty() ? std::string("/") : c.path));
    cookie.setSecure(c.secure);
    cookie.setHttpOnly(c.httpOnly);
    if (c.expires != 0) cookie.setExpirationDate(QDateTime::fromSecsSinceEpoch(c.expires));
    return cookie;
}

bool CookieBridge::sameContent(const web::Cookie& a, const web::Cookie& b) {
    // Expires and httpOnly are not compared, so a cookie that differs only in its expiry counts as
    // the same content here.
    return a.sameKey(b) && a.value == b.value && a.includeSubdomains == b.includeSubdomains &&
           a.secure == b.secure;
}

void CookieBridge::loadMirror() {
    if (mirrorFile_.isEmpty()) return;
    QFile file(mirrorFile_);
    if (!file.open(QIODevice::ReadOnly)) return;
    const std::int64_t now = QDateTime::currentSecsSinceEpoch();
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        web::Cookie c;
        if (!web::CookieStore::parseLine(std::string_view(line.constData(), static_cast<std::size_t>(line.size())), c))
            continue;
        // Expired entries are skipped; for example, expires 100 with now 200. Session entries
        // (expires 0) always load.
        if (c.expires != 0 && c.expires <= now) continue;
        browserCookies_[keyOf(c)] = c;
        const std::optional<web::Cookie> held = findInWebStore(webStore_, c);
        // The web store receives the mirror's cookie only when it lacks that key or holds a
        // different value or flags.
        if (!held || !sameContent(*held, c)) webStore_.add(c);
    }
}

void CookieBridge::saveMirror() {
    if (mirrorFile_.isEmpty()) return;
    QSaveFile file(mirrorFile_);
    if (!file.open(QIODevice::WriteOnly)) return;
    // The file is readable and writable by the owner only (0600).
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    for (const auto& [key, c] : browserCookies_) {
        const std::string line = web::CookieStore::formatLine(c) + "\n";
        file.write(line.data(), static_cast<qint64>(line.size()));
    }
    // QSaveFile writes to a temporary file and replaces the target on commit, so a failed write
    // leaves the previous mirror whole.
    file.commit();
}

void CookieBridge::browserAdded(const QNetworkCookie& cookie) {
    const web::Cookie c = toWebCookie(cookie);
    // Cookies with no domain or no name are ignored on both sides.
    if (c.domain.empty() || c.name.empty()) return;
    browserCookies_[keyOf(c)] = c;
    saveMirror();
    const std::optional<web::Cookie> held = findInWebStore(webStore_, c);
    // Unlike the other paths, a changed expiry alone is also pushed, so a lifetime the browser
    // extends reaches the web store.
    if (!held || !sameContent(*held, c) || held->expires != c.expires) webStore_.add(c);
}

void CookieBridge::browserRemoved(const QNetworkCookie& cookie) {
    const web::Cookie c = toWebCookie(cookie);
    auto known = browserCookies_.find(keyOf(c));
    // A removal of an older value (the browser overwrote it, or the bridge just
    // handed it a newer one) leaves the newer value alone on both sides.
    if (known != browserCookies_.end() && sameContent(known->second, c)) {
        browserCookies_.erase(known);
        saveMirror();
    }
    const std::optional<web::Cookie> held = findInWebStore(webStore_, c);
    // The web store drops the cookie only while it still holds the same content; a newer value
    // there stays.
    if (held && sameContent(*held, c)) webStore_.remove(c.domain, c.path, c.name);
}

void CookieBridge::syncToBrowser() {
    bool changed = false;
    // Collects every key the web store holds, so the second loop can find the ones it dropped.
    std::set<Key> present;
    for (const web::Cookie& c : webStore_.list()) {
        const Key key = keyOf(c);
        present.insert(key);
        auto known = browserCookies_.find(key);
        // Already recorded with the same content, for instance a cookie that came from the
        // browser, so it is not sent back.
        if (known != browserCookies_.end() && sameContent(known->second, c)) continue;
        browserCookies_[key] = c;
        setInBrowser(c);
        changed = true;
    }
    for (auto it = browserCookies_.begin(); it != browserCookies_.end();) {
        if (present.count(it->first)) {
            ++it;
            continue;
        }
        // This key is known to the browser but gone from the web store, so it is deleted in the
        // browser and forgotten. erase returns the next iterator, which keeps the loop valid.
        deleteInBrowser(it->second);
        it = browserCookies_.erase(it);
        changed = true;
    }
    if (changed) saveMirror();
}

void CookieBridge::setInBrowser(const web::Cookie& c) { browserStore_.setCookie(toBrowserCookie(c), originOf(c)); }

void CookieBridge::deleteInBrowser(const web::Cookie& c) {
    browserStore_.deleteCookie(toBrowserCookie(c), originOf(c));
}

}  // namespace caixing::browser
