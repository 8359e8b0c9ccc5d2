// Loopback servers for the web tests: an httplib server on an ephemeral port whose
// handlers the tests register, and a raw socket server that records each request
// byte for byte and answers with whatever the test writes to the socket.
#pragma once

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "web/cookie_store.h"
#include "web/web_request.h"

namespace caixing::web::testing {

class HttpServer {
public:
    httplib::Server server;

    // Call after registering handlers. Unless keepAlive, every reply closes its
    // connection: a connection a client keeps open would hold stop() up for the
    // server's keep-alive time (5 s). With keepAlive, a connection serves any
    // number of requests.
    void start(bool keepAlive = false) {
        server.set_keep_alive_max_count(keepAlive ? 1000 : 1);
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~HttpServer() {
        stopping.store(true);
        server.stop();
        if (thread_.joinable()) thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    // Sleeps up to ms, returning early once the server is stopping (keeps the
    // test run short when a client gave up).
    void nap(int ms) {
        for (int i = 0; i < ms / 10 && !stopping.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::atomic<bool> stopping{false};

private:
    int port_ = 0;
    std::thread thread_;
};

// Records requests and lets the test answer on the raw socket.
class RawServer {
public:
    using Responder = std::function<void(int fd, const std::string& request)>;

    explicit RawServer(Responder respond) : respond_(std::move(respond)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(listener_, 16);
        socklen_t len = sizeof a;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawServer() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    std::vector<std::string> requests() {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }
    static void send(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

private:
    void serve() {
        for (;;) {
            int fd = ::accept(listener_, nullptr, nullptr);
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
    static std::string readRequest(int fd) {
        std::string req;
        char buf[4096];
        std::size_t need = std::string::npos;
        while (need == std::string::npos || req.size() < need) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            req.append(buf, static_cast<std::size_t>(n));
            std::size_t end = req.find("\r\n\r\n");
            if (need == std::string::npos && end != std::string::npos) {
                std::size_t length = 0;
                std::size_t at = req.find("Content-Length: ");
                if (at != std::string::npos && at < end) length = std::stoul(req.substr(at + 16));
                need = end + 4 + length;
            }
        }
        return req;
    }

    Responder respond_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A free port: bound once, then closed, so connecting to it is refused.
inline int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// Waits (bounded) until every abandoned transfer has ended.
inline bool transfersDrained(int seconds = 10) {
    for (int i = 0; i < seconds * 100 && activeTransfers() != 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return activeTransfers() == 0;
}

// Every web test starts with an empty cookie store that is never written to disk.
class WebTest : public ::testing::Test {
protected:
    void SetUp() override { setCookieFile(""); }
};

}  // namespace caixing::web::testing
