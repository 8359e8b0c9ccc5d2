/*
 * Creates the single browser profile lazily on the first call to profile(). The profile gets a
 * folder on disk with persistent storage and cache, cookies forced to persist, error pages off,
 * and a CookieBridge with a one-second timer and a mirror file. When the application destroys the
 * profile, a handler deletes the bridge and resets both pointers, so a later profile() call would
 * build a new profile.
 */
#include "browser/browser_profile.h"

#include <cstdlib>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QWebEngineCookieStore>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include "browser/cookie_bridge.h"
#include "platform/run_folders.h"
#include "web/cookie_store.h"

namespace caixing::browser {
namespace {

struct ProfileState {
    QWebEngineProfile* profile = nullptr;
    CookieBridge* bridge = nullptr;
};

ProfileState& state() {
    // A function-local static, created on first use and shared by profile(), cookieBridge() and
    // the destroyed handler.
    static ProfileState s;
    return s;
}

void makeProfile() {
    ProfileState& s = state();
    const QString folder = profileFolder();
    QDir().mkpath(folder);
    s.profile = new QWebEngineProfile(QStringLiteral("caixing"), QCoreApplication::instance());
    s.profile->setPersistentStoragePath(folder + QStringLiteral("/storage"));
    s.profile->setCachePath(folder + QStringLiteral("/cache"));
    s.profile->setPersistentCookiesPolicy(QWebEngineProfile::ForcePersistentCookies);
    // A page that cannot be loaded leaves no document (so the listing fetch falls
    // back to a web request) instead of Chromium's error page.
    s.profile->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s.bridge = new CookieBridge(*s.profile->cookieStore(), web::cookieStore(), 1000,
                                folder + QStringLiteral("/bridge-cookies"));
    QObject::connect(s.profile, &QObject::destroyed, [] {
        delete state().bridge;
        state().bridge = nullptr;
        state().profile = nullptr;
    });
    // Asks the browser to restore its saved cookies. The bridge is already connected and has
    // already seeded the web store from its mirror.
    s.profile->cookieStore()->loadAllCookies();
}

}  // namespace

QString profileFolder() {
    // A set, non-empty variable wins; an empty one falls back to the data folder.
    if (const char* own = std::getenv("CAIXING_BROWSER_DATA"); own && *own) return QString::fromLocal8Bit(own);
    const std::filesystem::path folder = platform::dataFolder() / "browser";
#ifdef _WIN32
    return QString::fromStdWString(folder.native());
#else
    return QFile::decodeName(QByteArray::fromStdString(folder.native()));
#endif
}

QWebEngineProfile& profile() {
    if (!state().profile) makeProfile();
    return *state().profile;
}

CookieBridge& cookieBridge() {
    // Called for its side effect, which is creating the profile and with it the bridge, so the
    // dereference below has an object.
    profile();
    return *state().bridge;
}

QWebEnginePage* newPage(QObject* parent) { return new QWebEnginePage(&profile(), parent); }

}  // namespace caixing::browser
