// The fixed rules of the two engine profiles as pure functions over texts: how an
// address is split, which header lines a request carries and how Set-Cookie lines
// are read. Kept apart from the transfer so they can be checked on their own.
#pragma once

#include <string>
#include <string_view>

#include "web/web_request.h"

namespace caixing::web::detail {

struct Address {
    std::string host;  // lower case
    int port = 80;
    std::string path = "/";
    bool secure = false;
    // False when the host is empty or the text after ":" is not a port number
    // (1-65535); such a request cannot connect and yields nothing.
    bool valid = true;
    std::string curlUrl() const;  // scheme://host:port/path
};

// Basic: an address that starts with "https://" (any case) is secure: its host
// part starts after it and the port is 443 without one. Otherwise the host part
// starts after the first "http://" (or at the start) and
// ends before the next "/"; the host is that part before ":", in lower case; the
// port follows ":" (80 without one); the path runs from the first "/" after the
// start of the host ("/" without one).
Address splitBasicAddress(std::string_view url);

// Full: url with "http://" put in front unless it starts with "http://" or
// "https://" (exact case).
std::string withScheme(std::string_view url);
// Full: secure when the lower-cased url holds "https://" (port 443 then); the host
// part is what stays before the first "/" once every "https://" and "http://" is
// removed; the path runs from the first "/" after the host's place in url.
Address splitFullAddress(std::string_view url);

// Basic header block: extraHeaders followed by the default Accept, Referer and
// Accept-Language lines it does not already hold, and for a POST with a body the
// Content-Type and Content-Length lines. The Cookie header is separate.
std::string basicHeaderBlock(const WebRequest& r);
// Basic: "GET" for an empty method or GET in any case, "POST" for POST in any
// case, empty for any other verb (which sends nothing).
std::string basicMethodKind(std::string_view method);

// Full header block (url already given its scheme): extraHeaders with the
// defaults, the "RefererNo" marker handled, and the POST and Cookie lines.
std::string fullHeaderBlock(const WebRequest& r, std::string_view url);
// Full user agent: the caller's User-Agent line value, or the default agent.
std::string fullUserAgent(std::string_view extraHeaders);

// Basic / COM: for each line of block holding "Set-Cookie", the trimmed
// name=value pair between "Set-Cookie:" and the next ";", appended to out with
// "; " between pairs; lines whose value (between the first "=" and the next ";")
// is empty are skipped, so a line without ";" adds nothing.
void appendSetCookiePairs(std::string_view block, std::string& out);
// Basic storeCookies: every line holding "Set-Cookie" goes into the cookie store
// for "http://" + host.
void storeSetCookieLines(std::string_view block, std::string_view host);
// Full: every line holding "Set-Cookie: " (any case) gives its text up to the
// first ";" followed by ";" and goes into the cookie store for "http://" + host.
std::string fullReceivedCookies(std::string_view block, std::string_view host);

// Header block texts longer than this (with their terminating zero) are not read.
inline constexpr std::size_t kHeaderBufferSize = 2048;
inline bool headerBlockFits(std::string_view block) { return block.size() < kHeaderBufferSize; }

const std::string& basicUserAgent();

}  // namespace caixing::web::detail
