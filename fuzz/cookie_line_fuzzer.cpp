// Cookie lines and Set-Cookie data from anywhere: a Netscape line that parses
// formats back to a line that parses to the same cookie; Set-Cookie data for an
// address is taken or refused without crashing or overflowing, and the store's
// export and merge hold up on whatever it took.
#include "web/cookie_store.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

using caixing::web::Cookie;
using caixing::web::CookieStore;

namespace {

// The input split at "\n\n" into up to four parts.
std::vector<std::string_view> parts(std::string_view bytes) {
    std::vector<std::string_view> out;
    while (out.size() < 3) {
        const std::size_t cut = bytes.find("\n\n");
        if (cut == std::string_view::npos) break;
        out.push_back(bytes.substr(0, cut));
        bytes.remove_prefix(cut + 2);
    }
    out.push_back(bytes);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::vector<std::string_view> p = parts(bytes);

    // Every line of the first part as a jar line.
    std::vector<std::string> lines;
    for (std::string_view rest = p[0]; !rest.empty();) {
        const std::size_t lf = rest.find('\n');
        lines.emplace_back(rest.substr(0, lf));
        rest.remove_prefix(lf == std::string_view::npos ? rest.size() : lf + 1);
    }
    for (const std::string& line : lines) {
        Cookie c;
        if (!CookieStore::parseLine(line, c)) continue;
        Cookie back;
        if (!CookieStore::parseLine(CookieStore::formatLine(c), back) || !(back == c)) std::abort();
    }

    // The other parts as address, cookie name and Set-Cookie data.
    static CookieStore* store = [] {
        auto* s = new CookieStore;
        s->setFile("");  // memory only
        return s;
    }();
    store->clear();
    if (p.size() >= 4) store->setCookie(p[1], p[2], p[3]);
    const std::vector<std::string> before = store->exportLines();
    store->merge(before, lines);
    for (const Cookie& c : store->list()) {
        if (c.domain.empty() || c.name.empty()) std::abort();
        Cookie back;
        if (!CookieStore::parseLine(CookieStore::formatLine(c), back)) std::abort();
    }
    return 0;
}
