// The process-wide cookie store ("the system cookie store"). Every engine request
// that does not opt out sends the cookies that match its address and keeps the
// ones the server sets; the embedded browser is kept in step through list/add/
// remove. Cookies with an expiry date are saved per user, in
//   $CAIXING_COOKIE_FILE when that variable is set (empty: nothing is saved), else
//   "cookies" in the data folder (platform/run_folders.h) otherwise,
// a Netscape-format file created with mode 0600, loaded at first use and
// rewritten whenever a saved cookie changes. Session cookies live in memory only.
// A cookie that a Netscape line cannot carry whole (a tab or line break in a
// field, a domain beginning with "." or "#" after the one leading dot) is never
// kept. All operations are thread-safe.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace caixing::web {

struct Cookie {
    std::string domain;              // host name, no leading dot
    bool includeSubdomains = false;  // also sent to hosts under domain
    std::string path = "/";
    bool secure = false;
    bool httpOnly = false;
    std::int64_t expires = 0;  // Unix seconds; 0: session cookie (never saved)
    std::string name;
    std::string value;

    bool sameKey(const Cookie& o) const {
        return domain == o.domain && path == o.path && name == o.name;
    }
    bool operator==(const Cookie&) const = default;
};

class CookieStore {
public:
    // The cookies held now, expired ones left out.
    std::vector<Cookie> list();
    // Puts c in place of the cookie with the same domain, path and name. A cookie
    // whose expiry lies in the past removes that cookie instead; one that cannot
    // be kept is left out.
    void add(const Cookie& c);
    // Removes the cookie with this domain, path and name; false when there is none.
    bool remove(std::string_view domain, std::string_view path, std::string_view name);
    void clear();
    // Stores a cookie for an address the way a browser takes a Set-Cookie header:
    // data is the value followed by optional attributes ("1; path=/; expires=..;
    // domain=..; max-age=..; secure; httponly"). False (nothing stored) when the
    // address has no host, name is empty, the domain attribute does not cover
    // the host, or the cookie cannot be kept (above).
    bool setCookie(std::string_view url, std::string_view name, std::string_view data);

    // Switches the backing file: the cookies in memory are dropped and the file is
    // read at next use. An empty path keeps everything in memory.
    void setFile(std::string path);
    std::string file();

    // Netscape-format lines of every cookie, for a transfer handle.
    std::vector<std::string> exportLines();
    // Takes back a transfer's jar: cookies new or changed since `before` (the lines
    // the transfer was given) are stored; cookies of `before` missing from `after`
    // (deleted by the server) are removed unless they were changed meanwhile.
    void merge(const std::vector<std::string>& before, const std::vector<std::string>& after);

    // Netscape line <-> cookie. parseLine is false for comments, bad lines and
    // cookies that cannot be kept.
    static std::string formatLine(const Cookie& c);
    static bool parseLine(std::string_view line, Cookie& out);

private:
    void ensureLoaded();  // under mutex_
    void save();          // under mutex_
    void put(const Cookie& c, bool& savedChanged);
    std::mutex mutex_;
    bool configured_ = false;
    bool loaded_ = false;
    std::string file_;
    std::vector<Cookie> cookies_;
};

// The one store of the process (never destroyed, so abandoned transfers that end
// late can still reach it).
CookieStore& cookieStore();

// Shorthand for cookieStore().setFile(path).
inline void setCookieFile(std::string path) { cookieStore().setFile(std::move(path)); }

}  // namespace caixing::web
