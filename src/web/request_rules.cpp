/*
 * Implements both profiles' address splitting, header-block building and Set-Cookie reading as
 * functions over text. Only the cookie readers have a side effect: they also write into the shared
 * cookie store. The helpers feed the public functions: readPort fills host, port and validity for
 * both splitters, lines cuts a block at each CRLF, and storeLine hands one Set-Cookie line's name
 * and value to the store.
 */
#include "web/request_rules.h"

#include <cctype>
#include <vector>

#include "text/bytes.h"
#include "web/cookie_store.h"

namespace caixing::web::detail {
namespace {

using text::containsNoCase;

// Each Accept constant ends in CRLF so it can be appended to a block as it is; the full one also
// lists image/bmp.
constexpr std::string_view kBasicAccept =
    "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
constexpr std::string_view kFullAccept =
    "Accept: image/gif, image/bmp, image/x-xbitmap, image/jpeg, image/pjpeg, application/x-shockwave-flash, "
    "application/vnd.ms-excel, application/vnd.ms-powerpoint, application/msword, */*\r\n";
// Sent only when extraHeaders carries no User-Agent line.
constexpr std::string_view kFullAgent =
    "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1; .NET CLR 2.0.50727; .NET CLR 3.0.04506.648; "
    ".NET CLR 3.5.21022)";

// Port text after ":" in a host part: empty gives fallback, a number 1-65535 is
// taken (digits as far as they go), anything else makes the address invalid.
void readPort(std::string_view hostPart, int fallback, Address& a) {
    // Without a colon, substr(0, npos) takes the whole part as host: "Example.com:8080" gives host
    // "example.com", port 8080.
    std::size_t colon = hostPart.find(':');
    a.host = text::toLowerAscii(hostPart.substr(0, colon));
    a.port = fallback;
    // An empty host marks the address invalid, but the port is still read.
    if (a.host.empty()) a.valid = false;
    if (colon == std::string_view::npos) return;
    std::string_view portText = hostPart.substr(colon + 1);
    // "host:" with nothing after the colon keeps the fallback port.
    if (portText.empty()) return;
    if (!std::isdigit(static_cast<unsigned char>(portText.front()))) {
        a.valid = false;
        return;
    }
    std::int64_t n = text::readNumber(portText);
    // "0" or "70000" makes the address invalid and leaves the port at the fallback.
    if (n < 1 || n > 65535) {
        a.valid = false;
        return;
    }
    a.port = static_cast<int>(n);
}

// Splits at each CRLF and keeps the piece after the last one: "a\r\nb\r\n" gives "a", "b" and "",
// and an empty block gives one empty piece.
std::vector<std::string_view> lines(std::string_view block) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= block.size()) {
        std::size_t end = block.find("\r\n", start);
        out.push_back(block.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) break;
        start = end + 2;
    }
    return out;
}

void storeLine(std::string_view line, std::string_view host) {
    // Skips the twelve characters of "Set-Cookie: " and splits at the first "=", so the value
    // keeps its attributes: "Set-Cookie: a=b; path=/" stores name "a", value "b; path=/". A line
    // of twelve characters or fewer, or one without "=", stores nothing.
    std::string_view rest = line.size() > 12 ? line.substr(12) : std::string_view();
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return;
    cookieStore().setCookie("http://" + std::string(host), rest.substr(0, eq), rest.substr(eq + 1));
}

}  // namespace

std::string Address::curlUrl() const {
    return std::string(secure ? "https://" : "http://") + host + ":" + text::dec(port) + path;
}

Address splitBasicAddress(std::string_view url) {
    Address a;
    a.secure = url.size() >= 8 && text::equalsNoCase(url.substr(0, 8), "https://");
    std::size_t start = a.secure ? 8 : url.find("http://");
    if (!a.secure) start = start == std::string_view::npos ? 0 : start + 7;
    std::size_t slash = url.find('/', start);
    // With no "/" after the host, the host part runs to the end and the path stays "/".
    std::string_view hostPart = url.substr(start, slash == std::string_view::npos ? slash : slash - start);
    readPort(hostPart, a.secure ? 443 : 80, a);
    if (slash != std::string_view::npos) a.path = std::string(url.substr(slash));
    return a;
}

std::string withScheme(std::string_view url) {
    if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
    return "http://" + std::string(url);
}

Address splitFullAddress(std::string_view url) {
    Address a;
    a.secure = text::contains(text::toLowerAscii(url), "https://");
    std::string bare = text::replaceAll(text::replaceAll(url, "https://", ""), "http://", "");
    std::string_view hostPart = std::string_view(bare).substr(0, bare.find('/'));
    readPort(hostPart, 80, a);
    if (a.secure) a.port = 443;  // the secure port, whatever the address says
    std::size_t schemeEnd = url.starts_with("https://") ? 8 : url.starts_with("http://") ? 7 : 0;
    std::size_t at = url.find(hostPart, schemeEnd);
    std::size_t slash = at == std::string_view::npos ? at : url.find('/', at + hostPart.size());
    if (slash != std::string_view::npos) a.path = std::string(url.substr(slash));
    return a;
}

std::string basicMethodKind(std::string_view method) {
    if (method.empty() || text::equalsNoCase(method, "GET")) return "GET";
    if (text::equalsNoCase(method, "POST")) return "POST";
    // Callers compare against "GET" and "POST", so the empty result matches neither.
    return {};
}

std::string basicHeaderBlock(const WebRequest& r) {
    std::string block = r.extraHeaders;
    // The name is checked with ": " so an existing "Accept-Language: " line does not count as an
    // Accept line.
    if (!containsNoCase(block, "Accept: ")) block += kBasicAccept;
    if (!containsNoCase(block, "Referer: ")) block += "Referer: " + r.url + "\r\n";
    if (!containsNoCase(block, "Accept-Language: ")) block += "Accept-Language: zh-cn\r\n";
    if (basicMethodKind(r.method) == "POST" && !r.postText.empty()) {
        if (!containsNoCase(block, "Content-Type: ")) block += "Content-Type: application/x-www-form-urlencoded\r\n";
        block += "Content-Length: " + text::dec(r.postText.size()) + "\r\n";
    }
    return block;
}

std::string fullHeaderBlock(const WebRequest& r, std::string_view url) {
    std::string block = r.extraHeaders;
    // In the full profile header names are matched without a colon, anywhere in the block.
    if (!containsNoCase(block, "Accept")) block += kFullAccept;
    // The marker is checked first because it contains "Referer" and would otherwise count as a
    // present Referer line; it is removed and no Referer is added.
    if (containsNoCase(block, "RefererNo")) {
        block = text::replaceAllNoCase(block, "RefererNo", "");
    } else if (!containsNoCase(block, "Referer")) {
        block += "Referer: " + std::string(url) + "\r\n";
    }
    if (!containsNoCase(block, "Accept-Language")) block += "Accept-Language: zh-cn\r\n";
    bool post = text::equalsNoCase(r.method, "POST");
    // A POST without a body returns early: no Content lines and no Cookie line.
    if (post && r.postBytes.empty()) return block;
    if (post) {
        if (!containsNoCase(block, "Content-Type")) block += "Content-Type: application/x-www-form-urlencoded\r\n";
        if (!containsNoCase(block, "Content-Length"))
            block += "Content-Length: " + text::dec(r.postBytes.size()) + "\r\n";
    }
    if (!r.cookies.empty()) block += "Cookie: " + r.cookies + "\r\n\r\n";
    return block;
}

std::string fullUserAgent(std::string_view extraHeaders) {
    std::size_t at = text::findNoCase(extraHeaders, "User-Agent:");
    if (at == text::npos) return std::string(kFullAgent);
    // 11 is the length of "User-Agent:"; "User-Agent: X\r\n" gives "X", and a line without CRLF
    // gives an empty agent.
    std::size_t from = at + 11;
    std::size_t end = extraHeaders.find("\r\n", from);
    if (end == std::string_view::npos) return {};
    return text::trimWhitespace(extraHeaders.substr(from, end - from));
}

const std::string& basicUserAgent() {
    static const std::string agent = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";
    return agent;
}

void appendSetCookiePairs(std::string_view block, std::string& out) {
    for (std::string_view line : lines(block)) {
        if (!text::contains(line, "Set-Cookie")) continue;
        std::size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::size_t semi = line.find(';', eq + 1);
        // Skips lines whose value is empty, that is where ";" follows "=" directly or no ";" comes
        // after it.
        if (semi == std::string_view::npos || semi == eq + 1) continue;
        std::string pair;
        std::size_t name = line.find("Set-Cookie:");
        if (name != std::string_view::npos) {
            std::size_t end = line.find(';', name + 11);
            // "Set-Cookie: a=b; path=/" contributes "a=b"; the name is matched case-sensitively
            // here.
            if (end != std::string_view::npos) pair = text::trimWhitespace(line.substr(name + 11, end - name - 11));
        }
        // The separator also goes in when out already held text before this call.
        if (!out.empty()) out += "; ";
        out += pair;
    }
}

void storeSetCookieLines(std::string_view block, std::string_view host) {
    for (std::string_view line : lines(block))
        if (text::contains(line, "Set-Cookie")) storeLine(line, host);
}

std::string fullReceivedCookies(std::string_view block, std::string_view host) {
    std::string out;
    for (std::string_view line : lines(block)) {
        if (!containsNoCase(line, "Set-Cookie: ")) continue;
        std::string_view rest = line.size() > 12 ? line.substr(12) : std::string_view();
        std::size_t semi = rest.find(';');
        // "Set-Cookie: a=b; path=/" adds "a=b;", while a line without ";" adds only ";".
        if (semi != std::string_view::npos) out += rest.substr(0, semi);
        out += ';';
        storeLine(line, host);
    }
    return out;
}

}  // namespace caixing::web::detail
