#include "collect/http_listing_browser.h"

#include "text/bytes.h"
#include "web/web_request.h"

namespace caixing::collect {
namespace {

// Status code of the last status line of a raw header block; 0 when none.
int statusCode(const std::string& headers) {
    std::size_t at = headers.rfind("HTTP/");
    if (at == std::string::npos) return 0;
    std::size_t space = headers.find(' ', at);
    if (space == std::string::npos) return 0;
    return text::readInt(std::string_view(headers).substr(space + 1, 3));
}

std::string headerValue(const std::string& headers, std::string_view name) {
    std::size_t start = 0;
    while (start < headers.size()) {
        std::size_t end = headers.find('\n', start);
        if (end == std::string::npos) end = headers.size();
        std::string_view line(headers.data() + start, end - start);
        start = end + 1;
        if (line.size() > name.size() && line[name.size()] == ':' &&
            text::equalsNoCase(line.substr(0, name.size()), name))
            return text::trimWhitespace(line.substr(name.size() + 1));
    }
    return {};
}

}  // namespace

std::string HttpListingBrowser::resolveLocation(const std::string& base, const std::string& location) {
    if (location.find("://") != std::string::npos) return location;
    const std::size_t scheme = base.find("://");
    const std::size_t hostStart = scheme == std::string::npos ? 0 : scheme + 3;
    const std::size_t pathStart = base.find('/', hostStart);
    const std::string origin = base.substr(0, pathStart);
    if (location.rfind("//", 0) == 0) return base.substr(0, hostStart - 2) + location;
    if (!location.empty() && location[0] == '/') return origin + location;
    // Relative to the folder of the base path (query dropped).
    std::string path = pathStart == std::string::npos ? "/" : base.substr(pathStart);
    path = path.substr(0, path.find('?'));
    return origin + path.substr(0, path.rfind('/') + 1) + location;
}

void HttpListingBrowser::navigate(const std::string& url) {
    address_ = url;
    document_.clear();
    status_ = 0;
    std::string current = url;
    for (int hop = 0; hop <= 10; ++hop) {
        web::WebRequest request;
        request.url = current;
        request.allowRedirects = false;
        request.wantHeaders = true;
        web::WebResponse response = web::request(request, web::Profile::Full);
        address_ = current;
        if (response.headers.empty()) {
            // Nothing arrived, or the wait timed out: no document. A body without
            // headers came with a header block too long to read: take it as it is.
            if (response.body != web::timeoutMessage()) document_ = std::move(response.body);
            return;
        }
        const int status = statusCode(response.headers);
        const std::string location = headerValue(response.headers, "Location");
        if (status >= 300 && status < 400 && !location.empty()) {
            current = resolveLocation(current, location);
            continue;
        }
        status_ = status;
        document_ = std::move(response.body);
        return;
    }
    address_ = current;  // too many redirects: no document
}

}  // namespace caixing::collect
