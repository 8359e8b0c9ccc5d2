#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "wait.h"

namespace caixing::testing {
namespace {

std::string loopbackUrl(int port, const std::string& path) {
    return "http://127.0.0.1:" + std::to_string(port) + path;
}

// A TCP socket bound to 127.0.0.1 on an ephemeral port; port receives the number.
int boundLoopbackSocket(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // sin_port stays 0, so bind picks an ephemeral port, which getsockname then reports.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

// Reads one request: up to the end of the headers and Content-Length more bytes.
std::string readRequest(int fd) {
    std::string req;
    char buf[4096];
    std::size_t need = std::string::npos;
    // need stays npos until the blank line that ends the headers arrives; from then on it holds
    // the full size of the request.
    while (need == std::string::npos || req.size() < need) {
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // A closed or failed connection ends the read with whatever has arrived so far.
        if (n <= 0) break;
        req.append(buf, static_cast<std::size_t>(n));
        std::size_t end = req.find("\r\n\r\n");
        if (need == std::string::npos && end != std::string::npos) {
            std::size_t length = 0;
            std::size_t at = req.find("Content-Length: ");
            // 16 is the length of "Content-Length: ". The header is only looked for before the
            // blank line, and the match is case-sensitive. Example: headers ending at offset 100
            // with Content-Length: 5 give need = 100 + 4 + 5 = 109.
            if (at != std::string::npos && at < end) length = std::stoul(req.substr(at + 16));
            need = end + 4 + length;
        }
    }
    return req;
}

}  // namespace

bool LoopbackServer::start(bool keepAlive) {
    // A count of 1 makes every reply close its connection.
    server.set_keep_alive_max_count(keepAlive ? 1000000 : 1);
    port_ = server.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) return false;
    thread_ = std::thread([this] { server.listen_after_bind(); });
    // listen_after_bind runs on the thread, so start waits until the server reports that it is
    // running, up to waitUntil's default limit.
    return waitUntil([this] { return server.is_running(); });
}

LoopbackServer::~LoopbackServer() {
    // Set before stop, so that a handler inside nap returns soon and the listening thread can
    // finish.
    stopping_.store(true);
    server.stop();
    if (thread_.joinable()) thread_.join();
}

std::string LoopbackServer::host() const { return "127.0.0.1:" + std::to_string(port_); }

std::string LoopbackServer::url(const std::string& path) const { return loopbackUrl(port_, path); }

void LoopbackServer::nap(int ms) const {
    // Sleeps in 10 ms steps, so an ms below 10 does not sleep at all.
    for (int i = 0; i < ms / 10 && !stopping_.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

RawServer::RawServer(Responder respond) : respond_(std::move(respond)) {
    listener_ = boundLoopbackSocket(port_);
    ::listen(listener_, 16);
    thread_ = std::thread([this] { serve(); });
}

RawServer::~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    // The shutdown and close above make accept in serve() return an error, which ends its loop;
    // this join also waits for a responder that is still running.
    thread_.join();
}

std::string RawServer::url(const std::string& path) const { return loopbackUrl(port_, path); }

std::vector<std::string> RawServer::requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// MSG_NOSIGNAL keeps a write to a closed peer from raising SIGPIPE; the result is discarded.
void RawServer::send(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

void RawServer::serve() {
    for (;;) {
        int fd = ::accept(listener_, nullptr, nullptr);
        // The listener was shut down or failed, so the thread ends.
        if (fd < 0) return;
        std::string req = readRequest(fd);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requests_.push_back(req);
        }
        respond_(fd, req);
        ::close(fd);
    }
}

// Binds an ephemeral port to learn a free number, then closes the socket so that nothing listens
// there.
int closedPort() {
    int port = 0;
    ::close(boundLoopbackSocket(port));
    return port;
}

}  // namespace caixing::testing
