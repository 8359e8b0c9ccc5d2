/*
 * Keeps the process's cookies in one mutex-guarded vector and loads the persistent ones from a
 * Netscape-format file on first use. Every public entry takes the lock and calls ensureLoaded
 * first. put is the single place that inserts, replaces or drops a cookie by domain, path and
 * name. Its flag tells whether the saved set changed, which decides whether save rewrites the
 * file. formatLine and parseLine carry cookies both to the file and through the jars that
 * exportLines and merge exchange.
 */
#include "web/cookie_store.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/run_folders.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::web {
namespace {

namespace fs = std::filesystem;

std::int64_t now() { return platform::currentClock().utcSeconds(); }

// A zero expiry marks a session cookie, which never expires here; any other value counts as
// expired from that second on.
bool expired(const Cookie& c, std::int64_t t) { return c.expires != 0 && c.expires <= t; }

// Whether a Netscape line can carry the cookie and give it back whole: no field
// holds a tab or a line break (which would split the line, or let a value write
// further cookie lines into the file), and the domain begins with neither "."
// nor "#" (a line would read them as the subdomain mark or a comment).
bool keepable(const Cookie& c) {
    for (const std::string* field : {&c.domain, &c.path, &c.name, &c.value})
        if (field->find_first_of("\t\r\n") != std::string::npos) return false;
    // A domain such as ".a.com" is refused because formatLine plus parseLine would not give it
    // back unchanged, and one such as "#x" because its line would read as a comment.
    return !c.domain.empty() && c.domain.front() != '.' && c.domain.front() != '#' && !c.name.empty();
}

std::string defaultFile() {
    // A set variable wins even when empty, leaving file_ empty and every cookie in memory; an
    // empty data folder does the same.
    if (const char* v = std::getenv("CAIXING_COOKIE_FILE")) return v;
    const std::filesystem::path& data = platform::dataFolder();
    if (data.empty()) return {};
    return (data / "cookies").string();
}

std::vector<std::string_view> splitTabs(std::string_view line) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        std::size_t tab = line.find('\t', start);
        // The part after the last tab is always added, so "a\tb\t" gives three parts with the last
        // one empty.
        parts.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos) break;
        start = tab + 1;
    }
    return parts;
}

std::string hostOf(std::string_view url) {
    std::size_t scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
    rest = rest.substr(0, rest.find(':'));
    return text::toLowerAscii(rest);
}

}  // namespace

// The seven tab-separated fields are domain, subdomain flag, path, secure flag, expiry, name and
// value. The leading dot and the "#HttpOnly_" prefix carry the subdomain and HttpOnly marks, and
// parseLine strips both.
std::string CookieStore::formatLine(const Cookie& c) {
    std::string line;
    if (c.httpOnly) line += "#HttpOnly_";
    if (c.includeSubdomains) line += '.';
    line += c.domain;
    line += c.includeSubdomains ? "\tTRUE\t" : "\tFALSE\t";
    line += c.path;
    line += c.secure ? "\tTRUE\t" : "\tFALSE\t";
    line += text::dec(c.expires);
    line += '\t';
    line += c.name;
    line += '\t';
    line += c.value;
    return line;
}

bool CookieStore::parseLine(std::string_view line, Cookie& out) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    Cookie c;
    constexpr std::string_view httpOnly = "#HttpOnly_";
    // The HttpOnly prefix is tested before the comment check because such lines also begin with
    // "#".
    if (line.substr(0, httpOnly.size()) == httpOnly) {
        c.httpOnly = true;
        line.remove_prefix(httpOnly.size());
    } else if (line.empty() || line.front() == '#') {
        return false;
    }
    auto parts = splitTabs(line);
    // Six fields mean an empty value. includeSubdomains is taken from the second field; the
    // leading dot is only stripped.
    if (parts.size() < 6 || parts.size() > 7) return false;
    std::string_view domain = parts[0];
    if (!domain.empty() && domain.front() == '.') domain.remove_prefix(1);
    if (domain.empty()) return false;
    c.domain = text::toLowerAscii(domain);
    c.includeSubdomains = parts[1] == "TRUE";
    c.path = std::string(parts[2]);
    c.secure = parts[3] == "TRUE";
    c.expires = text::readNumber(parts[4]);
    c.name = std::string(parts[5]);
    c.value = parts.size() == 7 ? std::string(parts[6]) : std::string();
    if (!keepable(c)) return false;
    out = std::move(c);
    return true;
}

void CookieStore::ensureLoaded() {
    // configured_ lets a setFile made before first use take precedence over the default file.
    if (!configured_) {
        file_ = defaultFile();
        configured_ = true;
    }
    if (loaded_) return;
    loaded_ = true;
    if (file_.empty()) return;
    std::ifstream in(fs::path(file_), std::ios::binary);
    std::string line;
    std::int64_t t = now();
    bool dummy = false;
    while (std::getline(in, line)) {
        Cookie c;
        // Session and expired lines are skipped, and the changed flag is discarded so that loading
        // never triggers a save.
        if (parseLine(line, c) && c.expires != 0 && !expired(c, t)) put(c, dummy);
    }
}

void CookieStore::save() {
    if (file_.empty()) return;
    std::error_code ec;
    const fs::path target(file_);
    if (target.has_parent_path()) fs::create_directories(target.parent_path(), ec);
    std::string text = "# Netscape HTTP Cookie File\n";
    const std::int64_t t = now();
    // Only live persistent cookies are written; session cookies and those expired by now are left
    // out.
    for (const Cookie& c : cookies_)
        if (c.expires != 0 && !expired(c, t)) text += formatLine(c) + '\n';
    // A temporary file of its own (the program and caixing-cli may save at the
    // same moment), owner-only from its first byte, flushed to disk, renamed over
    // the old file. A failed save keeps the old file.
    platform::writeFileAtomically(target, text, platform::FileAccess::OwnerOnly);
}

void CookieStore::put(const Cookie& c, bool& savedChanged) {
    if (!keepable(c)) return;
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& o) { return o.sameKey(c); });
    // An expired cookie deletes the stored one with its key, and the save flag rises only if that
    // stored one was persistent.
    if (expired(c, now())) {
        if (it != cookies_.end()) {
            savedChanged |= it->expires != 0;
            cookies_.erase(it);
        }
        return;
    }
    if (it != cookies_.end()) {
        if (*it == c) return;
        // An identical cookie changes nothing. Swapping one session cookie for another changes
        // memory only, so no save is asked for.
        savedChanged |= it->expires != 0 || c.expires != 0;
        *it = c;
    } else {
        savedChanged |= c.expires != 0;
        cookies_.push_back(c);
    }
}

std::vector<Cookie> CookieStore::list() {
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    std::vector<Cookie> out;
    std::int64_t t = now();
    for (const Cookie& c : cookies_)
        if (!expired(c, t)) out.push_back(c);
    return out;
}

void CookieStore::add(const Cookie& c) {
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    bool changed = false;
    Cookie copy = c;
    // Only one leading dot is removed, and includeSubdomains stays as given.
    if (!copy.domain.empty() && copy.domain.front() == '.') copy.domain.erase(0, 1);
    copy.domain = text::toLowerAscii(copy.domain);
    if (copy.domain.empty() || copy.name.empty()) return;
    put(copy, changed);
    if (changed) save();
}

bool CookieStore::remove(std::string_view domain, std::string_view path, std::string_view name) {
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    // The arguments are compared as given, with no lower-casing or dot stripping, so they must
    // match the stored form.
    auto it = std::find_if(cookies_.begin(), cookies_.end(), [&](const Cookie& c) {
        return c.domain == domain && c.path == path && c.name == name;
    });
    if (it == cookies_.end()) return false;
    bool persistent = it->expires != 0;
    cookies_.erase(it);
    if (persistent) save();
    return true;
}

void CookieStore::clear() {
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    // The file is rewritten only when a persistent cookie was held.
    bool persistent = std::any_of(cookies_.begin(), cookies_.end(), [](const Cookie& c) { return c.expires != 0; });
    cookies_.clear();
    if (persistent) save();
}

bool CookieStore::setCookie(std::string_view url, std::string_view name, std::string_view data) {
    Cookie c;
    c.domain = hostOf(url);
    c.name = text::trimWhitespace(name);
    if (c.domain.empty() || c.name.empty()) return false;
    std::size_t semi = data.find(';');
    c.value = text::trimWhitespace(data.substr(0, semi));
    bool haveMaxAge = false;
    while (semi != std::string_view::npos) {
        std::size_t next = data.find(';', semi + 1);
        std::string_view attr = data.substr(semi + 1, next == std::string_view::npos ? next : next - semi - 1);
        semi = next;
        std::size_t eq = attr.find('=');
        // Attribute names match in any letter case. An attribute without "=" gets an empty value,
        // which is enough for secure and httponly.
        std::string key = text::toLowerAscii(text::trimWhitespace(attr.substr(0, eq)));
        std::string val = eq == std::string_view::npos ? std::string() : text::trimWhitespace(attr.substr(eq + 1));
        if (key == "domain" && !val.empty()) {
            std::string d = text::toLowerAscii(val);
            if (d.front() == '.') d.erase(0, 1);
            bool covers = c.domain == d ||
                          (c.domain.size() > d.size() && c.domain.ends_with(d) &&
                           c.domain[c.domain.size() - d.size() - 1] == '.');
            if (!covers) return false;
            c.domain = d;
            c.includeSubdomains = true;
        } else if (key == "path" && !val.empty() && val.front() == '/') {
            c.path = val;
        } else if (key == "expires" && !haveMaxAge) {
            time_t t = curl_getdate(val.c_str(), nullptr);
            // A date at or before the epoch becomes 1 rather than 0, so the cookie counts as
            // expired instead of as a session cookie.
            if (t != -1) c.expires = t <= 0 ? 1 : static_cast<std::int64_t>(t);
        } else if (key == "max-age" && !val.empty()) {
            const std::int64_t age = text::readNumber(val);
            const std::int64_t t = now();
            constexpr std::int64_t kLatest = std::numeric_limits<std::int64_t>::max();
            // Ages of 0 or less expire the cookie at once, and t + age is clamped to the largest
            // int64 rather than overflowing.
            c.expires = age <= 0 ? 1 : (age > kLatest - t ? kLatest : t + age);
            haveMaxAge = true;
        } else if (key == "secure") {
            c.secure = true;
        } else if (key == "httponly") {
            c.httpOnly = true;
        }
    }
    // The attributes are parsed before the lock is taken. True only means the cookie reached put,
    // which deletes the stored one when this cookie is already expired.
    if (!keepable(c)) return false;
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    bool changed = false;
    put(c, changed);
    if (changed) save();
    return true;
}

void CookieStore::setFile(std::string path) {
    platform::MutexLock lock(mutex_);
    file_ = std::move(path);
    configured_ = true;
    // The cookies held now are dropped without a save, and the new file is read at the next locked
    // call.
    loaded_ = false;
    cookies_.clear();
}

std::string CookieStore::file() {
    platform::MutexLock lock(mutex_);
    // ensureLoaded also resolves the default file when no setFile came first.
    ensureLoaded();
    return file_;
}

std::vector<std::string> CookieStore::exportLines() {
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    std::vector<std::string> lines;
    std::int64_t t = now();
    for (const Cookie& c : cookies_)
        if (!expired(c, t)) lines.push_back(formatLine(c));
    return lines;
}

void CookieStore::merge(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    auto parseAll = [](const std::vector<std::string>& lines) {
        std::vector<Cookie> out;
        for (const std::string& l : lines) {
            Cookie c;
            if (parseLine(l, c)) out.push_back(std::move(c));
        }
        return out;
    };
    std::vector<Cookie> was = parseAll(before);
    std::vector<Cookie> is = parseAll(after);
    platform::MutexLock lock(mutex_);
    ensureLoaded();
    bool changed = false;
    for (const Cookie& c : is)
        if (std::find(was.begin(), was.end(), c) == was.end()) put(c, changed);
    for (const Cookie& old : was) {
        bool kept = std::any_of(is.begin(), is.end(), [&](const Cookie& c) { return c.sameKey(old); });
        if (kept) continue;
        // This uses whole-cookie equality, so a stored cookie changed since before was exported no
        // longer matches and survives the server's deletion.
        auto it = std::find(cookies_.begin(), cookies_.end(), old);
        if (it != cookies_.end()) {
            changed |= it->expires != 0;
            cookies_.erase(it);
        }
    }
    if (changed) save();
}

CookieStore& cookieStore() {
    // The store is allocated and never deleted, so static destruction never tears it down.
    static CookieStore* store = new CookieStore();
    return *store;
}

}  // namespace caixing::web
