#include "server.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "routes.h"
#include "tls_identity.h"

namespace caixing::sandbox {
namespace {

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
public:
    // cpp-httplib listens with a backlog of 5: the thirty connections five
    // workers open at once for their pictures overflow it, and each handshake
    // the kernel drops is tried again by the client a second later. A
    // marketplace's servers take them all; so does the sandbox.
    void widenBacklog() { ::listen(svr_sock_, SOMAXCONN); }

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

SandboxServer::~SandboxServer() {
    stop();
    if (tlsThread_.joinable()) tlsThread_.join();
}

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
    static_cast<HttpServer&>(*server_).widenBacklog();
    catalogue_ = std::make_unique<Catalogue>(options_, port);
    install(*server_);
    return port;
}

int SandboxServer::bindTls(std::string& error) {
    if (options_.tlsPort < 0 || !catalogue_) return -1;
    identity_ = TlsIdentity::make(error);
    if (!identity_) return -1;
    std::filesystem::path file = options_.tlsCertificate;
    std::error_code ec;
    if (file.empty()) {
        const auto folder = std::filesystem::temp_directory_path(ec) / ("caixing-sandbox-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder, ec);
        file = folder / "certificate.pem";
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << identity_->certificatePem();
        if (!out.flush()) {
            error = "cannot write the certificate to " + file.string();
            return -1;
        }
    }
    certificatePath_ = std::filesystem::absolute(file, ec).string();
    auto tls = std::make_unique<httplib::SSLServer>(identity_->certificate(), identity_->key());
    if (!tls->is_valid()) {
        error = "cannot set up TLS";
        return -1;
    }
    tls->new_task_queue = [] { return new httplib::ThreadPool(8); };
    int port = options_.tlsPort;
    if (port == 0) port = tls->bind_to_any_port("127.0.0.1");
    else if (!tls->bind_to_port("127.0.0.1", port)) port = -1;
    if (port < 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(options_.tlsPort);
        return -1;
    }
    install(*tls);
    tls_ = std::move(tls);
    tlsPort_ = port;
    return port;
}

bool SandboxServer::serve() {
    if (tls_) tlsThread_ = std::thread([this] { tls_->listen_after_bind(); });
    return server_->listen_after_bind();
}

void SandboxServer::stop() {
    stopping_ = true;
    if (server_) server_->stop();
    if (tls_) tls_->stop();
}

void SandboxServer::install(httplib::Server& server) {
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        answer(RouteContext{options_, *catalogue_, stopping_, defences_}, req, res);
        return httplib::Server::HandlerResponse::Handled;
    });
}

}  // namespace caixing::sandbox
