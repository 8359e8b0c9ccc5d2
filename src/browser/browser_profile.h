// The browser profile every embedded view of the program uses: one persistent
// profile (cookies, cache, local storage) in the user's data folder, so a login
// made in the login window survives a restart, with a CookieBridge to the web
// engine's cookie store. Session cookies are kept on disk as well (the
// marketplace's login is one).
#pragma once

#include <QString>

class QWebEngineProfile;
class QWebEnginePage;
class QObject;

namespace caixing::browser {

class CookieBridge;

// The folder of the profile: $CAIXING_BROWSER_DATA when set, else "browser" in
// the data folder (platform/run_folders.h).
QString profileFolder();

// The process-wide profile, made on first use (a QApplication must exist). It
// belongs to the application object and goes with it; pages on it must be
// deleted before. The cookies it held when the program last ran are handed to
// the web engine's store at once (from the bridge's mirror).
QWebEngineProfile& profile();

// The bridge between profile() and web::cookieStore().
CookieBridge& cookieBridge();

// A new page on profile(), owned by parent.
QWebEnginePage* newPage(QObject* parent);

}  // namespace caixing::browser
