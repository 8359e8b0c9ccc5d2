/*
 * Routes each request of the sandbox HTTP server by its Host header to one handler per marketplace
 * host. answer logs the request when a log file is set and waits the configured latency, using the
 * picture latency for the two picture hosts when it is not negative. It then answers "/hello"
 * itself and passes anything else to the first matching entry of kHostRoutes. Handlers read
 * options and catalogue from RouteContext. The shop, check and login handlers also share
 * DefenceState under its mutex, so a check or login passed on one host changes what the next
 * listing request meets on another.
 */
#include "routes.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "credentials.h"
#include "pages.h"
#include "pictures.h"
#include "refusals.h"
#include "server.h"
#include "signature.h"

namespace caixing::sandbox {
namespace {

constexpr std::string_view kGbkHtml = "text/html; charset=gbk";
constexpr std::string_view kXml = "text/xml;charset=UTF-8";
// Gateway paths are one of these prefixes followed directly by the appkey; serveGateway takes
// everything after the prefix as the key.
constexpr std::string_view kOfferPrefix = "/openapi/param2/1/cn.alibaba.open/offer.get/";
constexpr std::string_view kTimePrefix = "/openapi/param2/1/system/currentTime/";

// The host name of the request without its port, in lower case.
std::string requestHost(const httplib::Request& req) {
    // The port is cut at the last colon unless the host holds a "]". So "Shop-3.localhost:8080"
    // becomes "shop-3.localhost", while "[::1]:8080" keeps all its colons and its port. Only ASCII
    // letters are lowered.
    std::string host = req.get_header_value("Host");
    auto colon = host.rfind(':');
    if (colon != std::string::npos && host.find(']') == std::string::npos) host.resize(colon);
    for (char& c : host) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return host;
}

// "%XX" escapes decoded; "+" stays as it is.
std::string percentDecoded(std::string_view text) {
    std::string out;
    auto hexValue = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // An escape needs two hex digits after the "%": "%G1" or a trailing "%4" is copied literally.
    // "%D6%D0" becomes the two raw bytes D6 D0, which is how GBK picture names reach the table.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Query parameters: split at "&" and the first "=", percent-escapes decoded.
std::multimap<std::string, std::string> rawQuery(const std::string& target) {
    // Empty parts, as from "a=1&&b=2", are skipped. A part without "=" gets an empty value, and
    // repeated names are all kept.
    std::multimap<std::string, std::string> params;
    auto question = target.find('?');
    if (question == std::string::npos) return params;
    std::string_view query(target);
    query.remove_prefix(question + 1);
    while (!query.empty()) {
        auto amp = query.find('&');
        std::string_view part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (part.empty()) continue;
        auto eq = part.find('=');
        params.emplace(percentDecoded(part.substr(0, eq)),
                       eq == std::string_view::npos ? std::string() : percentDecoded(part.substr(eq + 1)));
    }
    return params;
}

// For a name given more than once, the multimap's find may return any of its values. An absent
// name gives an empty string, so a missing signature compares as empty.
std::string paramOf(const std::multimap<std::string, std::string>& params, const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

// An empty value or any non-digit gives page 1. The check page > 100000 runs before each multiply,
// so "1234567" returns 1 instead of growing; "0" gives 0.
int pageNumber(const httplib::Request& req) {
    std::string value = req.get_param_value("pageNum");
    int page = 0;
    for (char c : value) {
        if (c < '0' || c > '9' || page > 100000) return 1;
        page = page * 10 + (c - '0');
    }
    return value.empty() ? 1 : page;
}

// Returns the digits right after the first occurrence of marker, or -1 when the marker is absent
// or no digit follows. With an empty marker it reads from the start: "12abc" gives 12. Reading
// stops once the value passes 1000000, so a long run yields a bounded number.
int numberAfter(std::string_view text, std::string_view marker) {
    auto at = text.find(marker);
    if (at == std::string_view::npos) return -1;
    int n = 0;
    bool any = false;
    for (std::size_t i = at + marker.size(); i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        any = true;
        if (n > 1000000) break;
    }
    return any ? n : -1;
}

// Sleeps in steps of at most 50 ms and returns early once stopping is set, so shutdown is not held
// up by a hang or latency. A ms of zero or below returns at once.
void sleepMs(int ms, const std::atomic<bool>& stopping) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
    }
}

// Sends the status line and headers, then drops the connection.
void closeAfterHeaders(httplib::Response& res) {
    // Used for the Hang, Reset and failed-config cases, where the client gets a status line and
    // headers but never a complete body.
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink&) { return false; });
}

void send(httplib::Response& res, std::string body, std::string_view type, int status = 200) {
    res.status = status;
    res.set_content(body, std::string(type));
}

void sendNotFound(httplib::Response& res) { send(res, notFoundPage(), "text/html", 404); }

// A null offer, from an unknown ID or a malformed path, gets the 404 page.
void sendItemPage(const Catalogue& catalogue, const Offer* offer, httplib::Response& res) {
    if (offer) send(res, itemPage(catalogue, *offer), kGbkHtml);
    else sendNotFound(res);
}

// The offer reply, or the fault the options choose for this offer ID.
void sendOfferReply(const RouteContext& c, const std::string& offerId, std::string reply, httplib::Response& res) {
    // faultFor chooses from the options' seed and fault rate and the offer ID alone.
    switch (faultFor(c.options.seed, c.options.faultRate, offerId)) {
        case Fault::None:
            send(res, std::move(reply), kXml);
            break;
        case Fault::Hang:
            // The wait is cut short at shutdown; after it the client still sees only headers and a
            // dropped connection.
            sleepMs(c.options.hangMs, c.stopping);
            closeAfterHeaders(res);
            break;
        case Fault::Reset:
            closeAfterHeaders(res);
            break;
        case Fault::Truncate: {
            // The body lives in a shared_ptr because the provider lambda outlives this function
            // and must be copyable.
            auto body = std::make_shared<std::string>(std::move(reply));
            // The announced length is the whole reply but only the first half is written; for
            // example, 1000 bytes are announced and 500 sent. The next call has a nonzero offset
            // and returns false, which ends the reply short.
            res.set_content_provider(body->size(), std::string(kXml),
                                     [body](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset > 0) return false;
                                         sink.write(body->data(), body->size() / 2);
                                         return true;
                                     });
            break;
        }
        case Fault::Garbage: {
            // The 600 bytes come from a chain of mix64 started from the offer ID's hash mixed with
            // the seed. They are sent with the XML type and status 200.
            std::string junk(600, '\0');
            std::uint64_t h = textHash(offerId) ^ c.options.seed;
            for (char& ch : junk) ch = static_cast<char>((h = mix64(h + 1)) & 0xFF);
            send(res, std::move(junk), kXml);
            break;
        }
    }
}

// The listing a shop address asks for; nothing for an address that is no listing.
std::optional<ListingRequest> listingRequest(const Shop& shop, const httplib::Request& req) {
    const std::string& path = req.path;
    // The page comes from pageNum, and lateListMs is filled in later by serveShop.
    ListingRequest listing{&shop, false, 0, pageNumber(req), 0};
    const std::string scid = req.get_param_value("scid");
    const std::string catId = req.get_param_value("catId");
    // The whole shop is "/" or "/page/offerlist.htm", and so is "/search.htm" without scid or
    // catId. A category is "/search.htm" with scid (preferred) or catId, a path starting
    // "/page/offerlist_", or any path holding "category-". For example, "/search.htm?catId=42"
    // gives category 42 and "/page/offerlist_7.htm" gives 7. A category without a readable number
    // gets -1.
    if (path == "/" || path == "/page/offerlist.htm") {
    } else if (path == "/search.htm" && (!scid.empty() || !catId.empty())) {
        listing.category = true;
        listing.categoryNumber = numberAfter(scid.empty() ? catId : scid, "");
    } else if (path == "/search.htm") {
    } else if (path.rfind("/page/offerlist_", 0) == 0) {
        listing.category = true;
        listing.categoryNumber = numberAfter(path, "/page/offerlist_");
    } else if (path.find("category-") != std::string::npos) {
        listing.category = true;
        listing.categoryNumber = numberAfter(path, "category-");
    } else {
        return std::nullopt;
    }
    return listing;
}

// The handlers, one per host. Each is given the request's host name (lower
// case, without the port).

void serveConfig(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    // Only "/logo.xml" exists. The config mode picks the full document, one without children, an
    // empty body, or for any other mode headers followed by a dropped connection.
    if (req.path != "/logo.xml") {
        sendNotFound(res);
    } else if (c.options.configMode == ConfigMode::Normal) {
        send(res, configDocument(c.options.rotation), "text/xml");
    } else if (c.options.configMode == ConfigMode::NoChildren) {
        send(res, configDocumentWithoutChildren(), "text/xml");
    } else if (c.options.configMode == ConfigMode::Empty) {
        send(res, "", "text/xml");
    } else {
        closeAfterHeaders(res);
    }
}

void sendRefusal(httplib::Response& res, Refusal refusal, std::string_view detail, bool resetsAt = false) {
    const RefusalReply reply = refusalReply(refusal, detail, resetsAt);
    send(res, reply.body, reply.contentType, reply.status);
}

// The gateway's current time, as its time method gives it.
std::string timeReply() {
    // The result is fourteen digits of UTC date and time followed by the fixed text "000+0000".
    const auto now = std::chrono::system_clock::now();
    const std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d%H%M%S000+0000", &utc);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp><result>" + std::string(stamp) + "</result></rsp>";
}

// offer.get and the time method: a forced refusal (--gateway-error) first, then
// the appkey, the signature and the key's quota, in this order.
void serveGateway(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const bool offer = path.rfind(kOfferPrefix, 0) == 0;
    const bool time = path.rfind(kTimePrefix, 0) == 0;
    // A forced refusal meets every gateway path, before the path itself is checked. For the AppKey
    // kind the detail is the last path segment; other kinds get the whole path. resetsAt is true
    // here, so a forced limit names its reset time.
    if (c.options.gatewayError) {
        const std::size_t slash = path.rfind('/');
        sendRefusal(res, *c.options.gatewayError, c.options.gatewayError->kind == RefusalKind::AppKey ? path.substr(slash + 1) : path,
                    true);
        return;
    }
    // Any other path is an unknown method, named by its full path.
    if (!offer && !time) {
        sendRefusal(res, {RefusalKind::Method, RefusalForm::Msg}, path);
        return;
    }
    const std::string_view prefix = offer ? kOfferPrefix : kTimePrefix;
    // Everything after the prefix is the key, including any further slashes.
    const std::string appkey = path.substr(prefix.size());
    const auto params = rawQuery(req.target);
    // Returns 0 for an unknown key; otherwise the number is a 1-based index into credentials().
    const int number = credentialNumber(appkey);
    if (number == 0) {
        sendRefusal(res, {RefusalKind::AppKey, RefusalForm::Msg}, appkey);
        return;
    }
    const Credential& credential = credentials()[static_cast<std::size_t>(number - 1)];
    // The signed text is the path without "/openapi/", for example
    // "param2/1/system/currentTime/<appkey>", which signingMessage combines with the decoded
    // query. The comparison is exact, so a lower-case hex signature fails.
    const std::string message = signingMessage(std::string(prefix.substr(std::string_view("/openapi/").size())) + appkey, params);
    if (paramOf(params, "_aop_signature") != hmacSha1UpperHex(credential.appsecret, message)) {
        sendRefusal(res, {RefusalKind::Signature, RefusalForm::Msg}, appkey);
        return;
    }
    // An exhausted key passes the signature check first, then gets the quota text without a reset
    // time.
    if (c.options.exhaustedKeys.count(number)) {
        sendRefusal(res, {RefusalKind::Limit, RefusalForm::Msg}, appkey);
        return;
    }
    if (time) {
        send(res, timeReply(), kXml);
        return;
    }
    const std::string offerId = paramOf(params, "offerId");
    // An ID without a cached reply gets missingOfferReply, which still goes through the fault
    // choice.
    const std::string* cached = c.catalogue.cachedReply(offerId);
    sendOfferReply(c, offerId, cached ? *cached : missingOfferReply(), res);
}

// "/offer/<id>.html".
void serveOfferPage(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    const Offer* offer = nullptr;
    // The size test needs at least one character between "/offer/" (7 characters) and ".html" (5).
    // So "/offer/123.html", which has 15 characters, gives substr(7, 3) = "123".
    if (path.rfind("/offer/", 0) == 0 && path.size() > 12 && path.compare(path.size() - 5, 5, ".html") == 0)
        offer = c.catalogue.offer(path.substr(7, path.size() - 12));
    sendItemPage(c.catalogue, offer, res);
}

// "/item.htm?id=<id>" of the Tmall and Taobao item hosts.
void serveItemPage(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    // Any other path, or an unknown id, gets the 404 page.
    sendItemPage(c.catalogue, req.path == "/item.htm" ? c.catalogue.offer(req.get_param_value("id")) : nullptr, res);
}

// paddedJpeg(size), made once per size.
const std::string& sizedJpeg(std::size_t size) {
    // The lock covers every server thread. A size is built once, and the returned reference stays
    // valid because std::map nodes never move. Building a large padding holds the lock, so other
    // main-picture requests wait meanwhile.
    static std::mutex mutex;
    static std::map<std::size_t, std::string> made;
    std::lock_guard<std::mutex> lock(mutex);
    auto it = made.find(size);
    if (it == made.end()) it = made.emplace(size, paddedJpeg(size)).first;
    return it->second;
}

// These two hosts take pictureLatencyMs instead of latencyMs in answer.
bool isPictureHost(std::string_view host) { return host == "img.localhost" || host == "img.taobao.localhost"; }

// One line "host path" per request to the file of --request-log.
void logRequest(const std::string& file, std::string_view host, const std::string& target) {
    // The file is opened on first use in append mode and kept open after that, and a failed open
    // is retried on the next call. The first name opened is used for every later line. Each line
    // is flushed so the log is complete even if the process is killed.
    static std::mutex mutex;
    static std::FILE* out = nullptr;
    std::lock_guard<std::mutex> lock(mutex);
    if (!out) out = std::fopen(file.c_str(), "a");
    if (!out) return;
    std::fprintf(out, "%.*s %s\n", static_cast<int>(host.size()), host.data(), target.c_str());
    std::fflush(out);
}

void servePicture(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    const std::string& path = req.path;
    // The first chunk is the JPEG's first four bytes plus 'x' filler up to 64 KiB. Every later
    // chunk repeats only the filler, until shutdown or a failed write ends the stream.
    if (path == "/pic/endless.jpg") {  // a JPEG start, then bytes without end
        const std::atomic<bool>* stopping = &c.stopping;
        res.set_chunked_content_provider("image/jpeg", [stopping](size_t offset, httplib::DataSink& sink) {
            static const std::string piece = jpegBytes().substr(0, 4) + std::string(64 * 1024 - 4, 'x');
            if (offset == 0) return sink.write(piece.data(), piece.size());
            return !stopping->load() && sink.write(piece.data() + 4, piece.size() - 4);
        });
        return;
    }
    // The fixed table is tried first. Its NotFound entries carry their own HTML page and get
    // status 404.
    if (const PictureEntry* picture = findPicture(path)) {
        switch (picture->kind) {
            case PictureKind::Bytes: send(res, picture->body, picture->contentType); break;
            case PictureKind::NotFound: send(res, picture->body, picture->contentType, 404); break;
            case PictureKind::Empty: send(res, "", picture->contentType); break;
            case PictureKind::Slow:
                sleepMs(c.options.slowPictureMs, c.stopping);
                send(res, picture->body, picture->contentType);
                break;
        }
    } else if (path.rfind("/main/", 0) == 0 || path.rfind("/desc/", 0) == 0) {
        // The catalogue's main and description pictures.
        if (path.ends_with(".webp")) {
            send(res, webpBytes(), "image/webp");
        } else if (path.ends_with("-big.jpg")) {
            // This test must come before the ".jpg" one, because "-big.jpg" also ends with ".jpg".
            send(res, sizedJpeg(kOversizedPictureBytes), "image/jpeg");
        } else if (path.ends_with(".jpg")) {
            // pictureKb counts KiB, so 200 gives 204800 bytes. A size no larger than the plain
            // JPEG gives the plain JPEG.
            send(res, sizedJpeg(static_cast<std::size_t>(c.options.pictureKb) * 1024), "image/jpeg");
        } else {
            send(res, pictureNotFoundPage(), "text/html", 404);
        }
    } else {
        send(res, pictureNotFoundPage(), "text/html", 404);
    }
}

// "/check.htm?return=.." shows the check with its "验证" control; "/verify.htm?
// return=.." passes it (a cookie, and the walk's pages come through again) and
// goes back; any other path: the plain security-check page.
void serveSecurityCheck(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    if (req.path == "/check.htm" && req.has_param("return")) {
        // The return address is passed into the check page as it came in the query.
        send(res, checkPage(c.catalogue, req.get_param_value("return")), kGbkHtml);
    } else if (req.path == "/verify.htm" && req.has_param("return")) {
        {
            // With sinceCheck at -1, the next counted page raises it to 0. The page the walk
            // returns to, and checkAfter more, are then served before the next check.
            std::lock_guard<std::mutex> lock(c.defences.mutex);
            c.defences.checkPending = false;
            c.defences.sinceCheck = -1;  // the page the check returns to is free
        }
        // The Domain=localhost cookie is meant for every *.localhost host.
        res.set_header("Set-Cookie", "caixing_check=passed; Domain=localhost; Path=/");
        res.set_redirect(req.get_param_value("return"));
    } else {
        send(res, securityCheckPage(), kGbkHtml);
    }
}

enum class Defence { None, Check, Login, Throttle429, ThrottlePage };

// The defence that meets a listing page request, counting the page when none
// does. Only requests naming a page ("pageNum") count, as a walk sends them.
Defence defenceFor(const RouteContext& c, const httplib::Request& req) {
    // With no defence configured or no pageNum, this returns before taking the lock, and the
    // request is never counted.
    const SandboxOptions& o = c.options;
    if (!req.has_param("pageNum") || (o.checkAfter <= 0 && o.loginAfter <= 0 && o.throttleAfter <= 0))
        return Defence::None;
    DefenceState& d = c.defences;
    std::lock_guard<std::mutex> lock(d.mutex);
    // Login comes first. Once served reaches loginAfter and no login has been made, each counted
    // request is sent to log in, and served stops growing meanwhile.
    if (o.loginAfter > 0 && !d.loggedIn && d.served >= o.loginAfter) return Defence::Login;
    // Once sinceCheck reaches checkAfter the check is pending. Every counted request then goes to
    // the check until verify.htm clears it.
    if (o.checkAfter > 0 && (d.checkPending || d.sinceCheck >= o.checkAfter)) {
        d.checkPending = true;
        return Defence::Check;
    }
    // Throttling starts once served reaches throttleAfter and lasts for throttleCount answers.
    // served does not grow in that time, so with throttleCount 3 the answers run 429, page, 429,
    // and then pages are served again.
    if (o.throttleAfter > 0 && d.served >= o.throttleAfter && d.throttled < o.throttleCount) {
        // Odd answers are a 429, even ones the marketplace's page with status 200.
        return ++d.throttled % 2 == 1 ? Defence::Throttle429 : Defence::ThrottlePage;
    }
    // Only a page actually served counts toward served and sinceCheck.
    ++d.served;
    ++d.sinceCheck;
    return Defence::None;
}

void serveLogin(const RouteContext& c, std::string_view, const httplib::Request& req, httplib::Response& res) {
    // Any user value is accepted and nothing else is read. Without user the form is shown,
    // carrying return into it.
    if (req.path != "/login.htm") {
        sendNotFound(res);
    } else if (!req.has_param("user")) {
        send(res, loginPage(c.catalogue, req.get_param_value("return")), kGbkHtml);
    } else if (req.has_param("return")) {
        // A login the walk was sent to: back to its page.
        {
            std::lock_guard<std::mutex> lock(c.defences.mutex);
            // This is what stops defenceFor from answering Login.
            c.defences.loggedIn = true;
        }
        res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue) +
                                         "; Domain=localhost; Path=/");
        res.set_redirect(req.get_param_value("return"));
    } else {
        // Logged in: a cookie for every *.localhost host where the client accepts
        // one, and a hop over the locked shop so it sets its own cookie as well.
        res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue) +
                                         "; Domain=localhost; Path=/");
        // The hop always goes to shop-7, whose /session.htm sets the cookie on its own host when
        // the token matches.
        res.set_redirect("http://" + c.catalogue.host("shop-7") + "/session.htm?token=" +
                         std::string(kSessionCookieValue));
    }
}

// "shop-<n>.localhost": the shop's listing pages, and "/session.htm" of the login hop.
void serveShop(const RouteContext& c, std::string_view host, const httplib::Request& req, httplib::Response& res) {
    // The number is the digits after "shop-" in the host. "shop-x.localhost" gives -1, and both
    // that and a number the catalogue returns no shop for get the 404 page.
    const int number = numberAfter(host, "shop-");
    const Shop* shop = number > 0 ? c.catalogue.shop(number) : nullptr;
    if (!shop) {
        sendNotFound(res);
        return;
    }
    if (req.path == "/session.htm") {
        // The cookie is set only for the right token, but the logged-in page is sent either way.
        if (req.get_param_value("token") == kSessionCookieValue) {
            res.set_header("Set-Cookie",
                           std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue) + "; Path=/");
        }
        send(res, loggedInPage(), kGbkHtml);
        return;
    }
    std::optional<ListingRequest> listing = listingRequest(*shop, req);
    if (!listing) {
        sendNotFound(res);
        return;
    }
    if (shop->needsLogin) {
        // The cookie test is a substring search over the whole Cookie header. Without a match the
        // request goes to the sec host's login query, and its return address always names shop-7
        // plus this request's target.
        const std::string cookies = req.get_header_value("Cookie");
        if (cookies.find(std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue)) ==
            std::string::npos) {
            res.set_redirect("http://" + c.catalogue.host("sec") +
                             "/query.htm?action=QueryAction&event_submit_do_login=ok&smApp=shop&smReturn=" +
                             httplib::detail::encode_query_param("http://" + c.catalogue.host("shop-7") + req.target));
            return;
        }
    }
    // The address to return to uses the catalogue's port rather than the Host header's, and is
    // encoded to travel as a query value.
    const std::string here = httplib::detail::encode_query_param("http://" + std::string(host) + ":" +
                                                                   std::to_string(c.catalogue.port()) + req.target);
    // The defence is decided only after the shop, listing and login tests, so requests refused
    // earlier never count as served.
    switch (defenceFor(c, req)) {
        case Defence::None: break;
        case Defence::Check:
            res.set_redirect("http://" + c.catalogue.host("sec") + "/check.htm?return=" + here);
            return;
        case Defence::Login:
            res.set_redirect("http://" + c.catalogue.host("login") + "/login.htm?return=" + here);
            return;
        case Defence::Throttle429: send(res, throttledPage(), kGbkHtml, 429); return;
        case Defence::ThrottlePage: send(res, throttledPage(), kGbkHtml); return;
    }
    // The delay of the script-written list comes from the options, not from the request.
    listing->lateListMs = c.options.lateListMs;
    send(res, listingPage(c.catalogue, *listing), kGbkHtml);
}

void serveUnknownHost(const RouteContext&, std::string_view, const httplib::Request&, httplib::Response& res) {
    sendNotFound(res);
}

using HostHandler = void (*)(const RouteContext&, std::string_view host, const httplib::Request&, httplib::Response&);

struct HostRoute {
    // The handler is called with the lower-cased host without its port.
    std::string_view host;  // a "*" stands for one or more characters
    HostHandler handler;
};

// handlerFor takes the first entry that matches.
constexpr HostRoute kHostRoutes[] = {
    {"config.localhost", serveConfig},
    {"gw.localhost", serveGateway},
    {"detail.localhost", serveOfferPage},
    {"detail.tmall.localhost", serveItemPage},
    {"item.taobao.localhost", serveItemPage},
    {"img.localhost", servePicture},
    {"img.taobao.localhost", servePicture},
    {"sec.localhost", serveSecurityCheck},
    {"login.localhost", serveLogin},
    {"shop-*.localhost", serveShop},
};

// The star must cover at least one character, so "shop-.localhost" fails while "shop-12.localhost"
// matches. The star may also cover dots: "shop-1.x.localhost" matches, and serveShop reads 1 from
// it.
bool hostMatches(std::string_view pattern, std::string_view host) {
    const auto star = pattern.find('*');
    if (star == std::string_view::npos) return host == pattern;
    const std::string_view head = pattern.substr(0, star), tail = pattern.substr(star + 1);
    return host.size() > head.size() + tail.size() && host.starts_with(head) && host.ends_with(tail);
}

// Unknown hosts, and an empty host from a request without a Host header, get the 404 handler.
HostHandler handlerFor(std::string_view host) {
    for (const HostRoute& route : kHostRoutes) {
        if (hostMatches(route.host, host)) return route.handler;
    }
    return serveUnknownHost;
}

}  // namespace

void answer(const RouteContext& context, const httplib::Request& req, httplib::Response& res) {
    const std::string host = requestHost(req);
    // The request is logged before the latency wait, so the log keeps arrival order.
    if (!context.options.requestLog.empty()) logRequest(context.options.requestLog, host, req.target);
    // A negative pictureLatencyMs makes the picture hosts use the general latency too.
    const int latencyMs = context.options.pictureLatencyMs >= 0 && isPictureHost(host)
                              ? context.options.pictureLatencyMs
                              : context.options.latencyMs;
    if (latencyMs > 0) sleepMs(latencyMs, context.stopping);
    // "/hello" is answered on any host after the latency and before host routing.
    if (req.path == "/hello") {  // a static reply, the reference for benchmarks
        send(res, "hello", "text/plain");
        return;
    }
    handlerFor(host)(context, host, req, res);
}

}  // namespace caixing::sandbox
