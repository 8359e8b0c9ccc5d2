// Keeps the browser profile's cookies and the web engine's cookie store in step,
// both ways:
//  - every cookie the browser stores or drops (QWebEngineCookieStore::cookieAdded
//    / cookieRemoved) is put into / taken out of the web store;
//  - every cookie the web store gains, changes or loses (web requests receive
//    them) is handed to the browser by syncToBrowser(), which runs before each
//    listing navigation and once a second on a timer.
// A cookie is identified by domain, path and name on both sides, so a cookie
// never exists twice, and a change travels back only when it differs from what
// the other side holds (no echo between the stores).
// The browser restores its own cookies at start but does not report them (its
// loadAllCookies() stays silent here), so the bridge keeps a mirror of what the
// browser holds in a file of its own (Netscape lines, mode 0600) and hands it
// to the web store when it starts: a login survives a restart for both sides.
// Lives on the window thread; the browser's store must outlive the bridge.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <tuple>

#include <QMetaObject>
#include <QString>

#include "web/cookie_store.h"

class QNetworkCookie;
class QTimer;
class QWebEngineCookieStore;

namespace caixing::browser {

class CookieBridge {
public:
    // syncInterval 0: no timer (syncToBrowser() only when called). mirrorFile
    // empty: no mirror.
    CookieBridge(QWebEngineCookieStore& browserStore, web::CookieStore& webStore, int syncIntervalMs = 1000,
                 QString mirrorFile = {});
    ~CookieBridge();
    CookieBridge(const CookieBridge&) = delete;
    CookieBridge& operator=(const CookieBridge&) = delete;

    // Hands the browser what the web store holds and the browser does not (as
    // far as the bridge knows), and deletes from the browser what the web
    // store dropped.
    void syncToBrowser();

    // Conversions between the two cookie forms (a leading dot on the browser
    // side = a cookie for the subdomains too).
    static web::Cookie toWebCookie(const QNetworkCookie& cookie);
    static QNetworkCookie toBrowserCookie(const web::Cookie& cookie);

private:
    using Key = std::tuple<std::string, std::string, std::string>;  // domain, path, name
    static Key keyOf(const web::Cookie& c) { return {c.domain, c.path, c.name}; }
    static bool sameContent(const web::Cookie& a, const web::Cookie& b);
    void browserAdded(const QNetworkCookie& cookie);
    void browserRemoved(const QNetworkCookie& cookie);
    void setInBrowser(const web::Cookie& cookie);
    void deleteInBrowser(const web::Cookie& cookie);
    void loadMirror();
    void saveMirror();

    QWebEngineCookieStore& browserStore_;
    web::CookieStore& webStore_;
    // What the browser holds as far as the bridge knows (its reports and what
    // the bridge handed it).
    std::map<Key, web::Cookie> browserCookies_;
    QMetaObject::Connection added_, removed_;
    std::unique_ptr<QTimer> timer_;
    QString mirrorFile_;
};

}  // namespace caixing::browser
