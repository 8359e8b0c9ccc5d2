#include "server.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "credentials.h"
#include "pages.h"
#include "pictures.h"
#include "signature.h"

namespace caixing::sandbox {
namespace {

constexpr std::string_view kGbkHtml = "text/html; charset=gbk";
constexpr std::string_view kXml = "text/xml;charset=UTF-8";
constexpr std::string_view kOfferPrefix = "/openapi/param2/1/cn.alibaba.open/offer.get/";

// The host name of the request without its port, in lower case.
std::string requestHost(const httplib::Request& req) {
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

std::string paramOf(const std::multimap<std::string, std::string>& params, const std::string& name) {
    auto it = params.find(name);
    return it == params.end() ? std::string() : it->second;
}

int pageNumber(const httplib::Request& req) {
    std::string value = req.get_param_value("pageNum");
    int page = 0;
    for (char c : value) {
        if (c < '0' || c > '9' || page > 100000) return 1;
        page = page * 10 + (c - '0');
    }
    return value.empty() ? 1 : page;
}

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

void sleepMs(int ms, const std::atomic<bool>& stopping) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stopping && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(ms, 50)));
    }
}

// Sends the status line and headers, then drops the connection.
void closeAfterHeaders(httplib::Response& res) {
    res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink&) { return false; });
}

void send(httplib::Response& res, std::string body, std::string_view type, int status = 200) {
    res.status = status;
    res.set_content(body, std::string(type));
}

// A socket stream that lets request lines with more than one "?" through: the
// program appends "?&pageNum=n" even to addresses that already hold a query,
// which a browser or a real web server accepts but httplib refuses. Every "?"
// after the first in a GET or HEAD request line is passed on as "%3F", so the
// extra mark ends up inside the value before it.
class RequestLineStream : public httplib::Stream {
public:
    RequestLineStream(int sock, time_t readTimeoutSec, time_t writeTimeoutSec)
        : sock_(sock), readTimeoutMs_(static_cast<int>(readTimeoutSec * 1000)),
          writeTimeoutMs_(static_cast<int>(writeTimeoutSec * 1000)) {}

    bool is_readable() const override { return !pending_.empty() || waitFor(POLLIN, readTimeoutMs_); }
    bool is_writable() const override { return waitFor(POLLOUT, writeTimeoutMs_); }

    ssize_t read(char* ptr, size_t size) override {
        if (pending_.empty()) {
            if (!waitFor(POLLIN, readTimeoutMs_)) return -1;
            char buffer[8192];
            ssize_t n = ::recv(sock_, buffer, sizeof buffer, 0);
            if (n <= 0) return n;
            for (ssize_t i = 0; i < n; ++i) take(buffer[i]);
        }
        size_t count = std::min(size, pending_.size());
        std::copy(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(count), ptr);
        pending_.erase(0, count);
        return static_cast<ssize_t>(count);
    }

    ssize_t write(const char* ptr, size_t size) override {
        if (!waitFor(POLLOUT, writeTimeoutMs_)) return -1;
        return ::send(sock_, ptr, size, MSG_NOSIGNAL);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = "127.0.0.1";
        port = 0;
    }
    socket_t socket() const override { return sock_; }

    // Waits up to timeoutSec for the next request; false when the server stops first.
    bool waitForRequest(time_t timeoutSec, const std::atomic<socket_t>& serverSocket) const {
        if (!pending_.empty()) return true;
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSec);
        while (serverSocket != INVALID_SOCKET && std::chrono::steady_clock::now() < until) {
            pollfd p{sock_, POLLIN, 0};
            int rc = ::poll(&p, 1, 100);
            if (rc < 0) return false;
            if (rc > 0) return true;
        }
        return false;
    }

private:
    bool waitFor(short events, int timeoutMs) const {
        pollfd p{sock_, events, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }

    void take(char c) {
        if (inRequestLine_) {
            if (lineStart_.size() < 5) lineStart_ += c;
            if (c == '\n') {
                inRequestLine_ = false;
                tail_ = 0x0D0Au;  // the request line's own CR LF counts towards the end of the headers
            } else if (c == '?' && (lineStart_.rfind("GET ", 0) == 0 || lineStart_.rfind("HEAD ", 0) == 0) &&
                       ++questionMarks_ > 1) {
                pending_ += "%3F";
                return;
            }
        } else {
            tail_ = (tail_ << 8) | static_cast<unsigned char>(c);
            if ((tail_ & 0xFFFFFFFFu) == 0x0D0A0D0Au) {  // end of the headers: a new request follows
                inRequestLine_ = true;
                lineStart_.clear();
                questionMarks_ = 0;
            }
        }
        pending_ += c;
    }

    int sock_;
    int readTimeoutMs_, writeTimeoutMs_;
    std::string pending_;
    bool inRequestLine_ = true;
    std::string lineStart_;
    int questionMarks_ = 0;
    std::uint32_t tail_ = 0;
};

class HttpServer : public httplib::Server {
protected:
    bool process_and_close_socket(socket_t sock) override {
        // Headers and body go out in separate writes; without this the body waits
        // for the peer's delayed acknowledgement.
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        RequestLineStream stream(sock, read_timeout_sec_, write_timeout_sec_);
        bool ok = false;
        for (size_t count = keep_alive_max_count_; count > 0; --count) {
            if (!stream.waitForRequest(keep_alive_timeout_sec_, svr_sock_)) break;
            bool closed = false;
            ok = process_request(stream, count == 1, closed, nullptr);
            if (!ok || closed) break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return ok;
    }
};

}  // namespace

Fault faultFor(std::uint64_t seed, double rate, std::string_view offerId) {
    if (rate <= 0.0) return Fault::None;
    std::uint64_t h = mix64(seed * 0x9E3779B97F4A7C15ULL ^ textHash(offerId));
    double share = static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53);
    if (share >= rate) return Fault::None;
    switch (mix64(h) % 4) {
        case 0: return Fault::Hang;
        case 1: return Fault::Reset;
        case 2: return Fault::Truncate;
        default: return Fault::Garbage;
    }
}

SandboxServer::SandboxServer(SandboxOptions options)
    : options_(std::move(options)), server_(std::make_unique<HttpServer>()) {}

SandboxServer::~SandboxServer() { stop(); }

int SandboxServer::bind() {
    server_->new_task_queue = [] { return new httplib::ThreadPool(48); };
    server_->set_keep_alive_max_count(100000);
    server_->set_read_timeout(std::chrono::seconds(120));
    server_->set_write_timeout(std::chrono::seconds(120));
    int port = options_.port;
    if (port == 0) {
        port = server_->bind_to_any_port("127.0.0.1");
    } else if (!server_->bind_to_port("127.0.0.1", port)) {
        port = -1;
    }
    if (port < 0) return -1;
    catalogue_ = std::make_unique<Catalogue>(options_, port);
    install();
    return port;
}

bool SandboxServer::serve() { return server_->listen_after_bind(); }

void SandboxServer::stop() {
    stopping_ = true;
    if (server_) server_->stop();
}

void SandboxServer::install() {
    server_->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        using R = httplib::Server::HandlerResponse;
        const Catalogue& cat = *catalogue_;
        if (options_.latencyMs > 0) sleepMs(options_.latencyMs, stopping_);
        const std::string host = requestHost(req);
        const std::string& path = req.path;

        if (path == "/hello") {  // a static reply, the reference for benchmarks
            send(res, "hello", "text/plain");
            return R::Handled;
        }

        if (host == "config.localhost") {
            if (path != "/logo.xml") {
                send(res, notFoundPage(), "text/html", 404);
            } else if (options_.configMode == ConfigMode::Normal) {
                send(res, configDocument(options_.rotation), "text/xml");
            } else if (options_.configMode == ConfigMode::NoChildren) {
                send(res, configDocumentWithoutChildren(), "text/xml");
            } else if (options_.configMode == ConfigMode::Empty) {
                send(res, "", "text/xml");
            } else {
                closeAfterHeaders(res);
            }
            return R::Handled;
        }

        if (host == "gw.localhost") {
            if (path.rfind(kOfferPrefix, 0) != 0) {
                send(res, errorReply("404", "Unknown API: " + path), kXml);
                return R::Handled;
            }
            std::string appkey = path.substr(kOfferPrefix.size());
            auto params = rawQuery(req.target);
            int number = credentialNumber(appkey);
            if (number == 0) {
                send(res, errorReply("401", "Request AppKey is not exist: " + appkey), kXml);
                return R::Handled;
            }
            const Credential& credential = credentials()[static_cast<std::size_t>(number - 1)];
            std::string message = signingMessage(std::string(kOfferMethodPath) + appkey, params);
            if (paramOf(params, "_aop_signature") != hmacSha1UpperHex(credential.appsecret, message)) {
                send(res, errorReply("401", "Request signature is invalid"), kXml);
                return R::Handled;
            }
            if (options_.exhaustedKeys.count(number)) {
                send(res, errorReply("403", "App call limited: the daily quota of this AppKey is used up"), kXml);
                return R::Handled;
            }
            std::string offerId = paramOf(params, "offerId");
            const std::string* cached = cat.cachedReply(offerId);
            std::string reply = cached ? *cached : missingOfferReply();
            switch (faultFor(options_.seed, options_.faultRate, offerId)) {
                case Fault::None:
                    send(res, std::move(reply), kXml);
                    break;
                case Fault::Hang:
                    sleepMs(options_.hangMs, stopping_);
                    closeAfterHeaders(res);
                    break;
                case Fault::Reset:
                    closeAfterHeaders(res);
                    break;
                case Fault::Truncate: {
                    auto body = std::make_shared<std::string>(std::move(reply));
                    res.set_content_provider(body->size(), std::string(kXml),
                                             [body](size_t offset, size_t, httplib::DataSink& sink) {
                                                 if (offset > 0) return false;
                                                 sink.write(body->data(), body->size() / 2);
                                                 return true;
                                             });
                    break;
                }
                case Fault::Garbage: {
                    std::string junk(600, '\0');
                    std::uint64_t h = textHash(offerId) ^ options_.seed;
                    for (char& c : junk) c = static_cast<char>((h = mix64(h + 1)) & 0xFF);
                    send(res, std::move(junk), kXml);
                    break;
                }
            }
            return R::Handled;
        }

        if (host == "detail.localhost") {
            int id = -1;
            std::string offerId;
            if (path.rfind("/offer/", 0) == 0 && path.size() > 12 && path.compare(path.size() - 5, 5, ".html") == 0) {
                offerId = path.substr(7, path.size() - 12);
                id = 0;
            }
            const Offer* offer = id == 0 ? cat.offer(offerId) : nullptr;
            if (offer) send(res, itemPage(cat, *offer), kGbkHtml);
            else send(res, notFoundPage(), "text/html", 404);
            return R::Handled;
        }

        if (host == "detail.tmall.localhost" || host == "item.taobao.localhost") {
            const Offer* offer = path == "/item.htm" ? cat.offer(req.get_param_value("id")) : nullptr;
            if (offer) send(res, itemPage(cat, *offer), kGbkHtml);
            else send(res, notFoundPage(), "text/html", 404);
            return R::Handled;
        }

        if (host == "img.localhost" || host == "img.taobao.localhost") {
            if (const PictureEntry* picture = findPicture(path)) {
                switch (picture->kind) {
                    case PictureKind::Bytes: send(res, picture->body, picture->contentType); break;
                    case PictureKind::NotFound: send(res, picture->body, picture->contentType, 404); break;
                    case PictureKind::Empty: send(res, "", picture->contentType); break;
                    case PictureKind::Slow:
                        sleepMs(options_.slowPictureMs, stopping_);
                        send(res, picture->body, picture->contentType);
                        break;
                }
            } else if (path.rfind("/main/", 0) == 0 && path.size() > 4 &&
                       path.compare(path.size() - 4, 4, ".jpg") == 0) {
                send(res, jpegBytes(), "image/jpeg");  // main pictures of the catalogue
            } else {
                send(res, pictureNotFoundPage(), "text/html", 404);
            }
            return R::Handled;
        }

        if (host == "sec.localhost") {
            send(res, securityCheckPage(), kGbkHtml);
            return R::Handled;
        }

        if (host == "login.localhost") {
            if (path != "/login.htm") {
                send(res, notFoundPage(), "text/html", 404);
            } else if (!req.has_param("user")) {
                send(res, loginPage(cat), kGbkHtml);
            } else {
                // Logged in: a cookie for every *.localhost host where the client accepts
                // one, and a hop over the locked shop so it sets its own cookie as well.
                res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue) +
                                                 "; Domain=localhost; Path=/");
                res.set_redirect("http://" + cat.host("shop-7") + "/session.htm?token=" +
                                 std::string(kSessionCookieValue));
            }
            return R::Handled;
        }

        if (host.rfind("shop-", 0) == 0 && host.size() > 15 &&
            host.compare(host.size() - 10, 10, ".localhost") == 0) {
            int number = numberAfter(host, "shop-");
            const Shop* shop = number > 0 ? cat.shop(number) : nullptr;
            if (!shop) {
                send(res, notFoundPage(), "text/html", 404);
                return R::Handled;
            }
            if (path == "/session.htm") {
                if (req.get_param_value("token") == kSessionCookieValue) {
                    res.set_header("Set-Cookie", std::string(kSessionCookieName) + "=" +
                                                     std::string(kSessionCookieValue) + "; Path=/");
                }
                send(res, loggedInPage(), kGbkHtml);
                return R::Handled;
            }
            ListingRequest listing{shop, false, 0, pageNumber(req)};
            const std::string scid = req.get_param_value("scid");
            const std::string catId = req.get_param_value("catId");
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
                send(res, notFoundPage(), "text/html", 404);
                return R::Handled;
            }
            if (shop->needsLogin) {
                std::string cookies = req.get_header_value("Cookie");
                if (cookies.find(std::string(kSessionCookieName) + "=" + std::string(kSessionCookieValue)) ==
                    std::string::npos) {
                    res.set_redirect("http://" + cat.host("sec") +
                                     "/query.htm?action=QueryAction&event_submit_do_login=ok&smApp=shop&smReturn=" +
                                     httplib::detail::encode_query_param("http://" + cat.host("shop-7") + req.target));
                    return R::Handled;
                }
            }
            send(res, listingPage(cat, listing), kGbkHtml);
            return R::Handled;
        }

        send(res, notFoundPage(), "text/html", 404);
        return R::Handled;
    });
}

}  // namespace caixing::sandbox
