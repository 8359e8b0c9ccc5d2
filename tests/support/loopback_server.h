// In-process servers on 127.0.0.1 and an ephemeral port, for tests that talk to
// a peer: an httplib server whose handlers the test registers, and a raw socket
// server that records each request byte for byte and answers with whatever the
// test writes to the socket.
#pragma once

#include <httplib.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace caixing::testing {

class LoopbackServer {
public:
    httplib::Server server;

    LoopbackServer() = default;
    ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Binds and starts serving; call after registering the handlers. Returns
    // once the server accepts requests; false when no port could be bound.
    // Unless keepAlive, every reply closes its connection: clients keep their
    // connections open, and one kept open would hold stop() up for the server's
    // keep-alive time (5 s). With keepAlive a connection serves any number of
    // requests; its client should let go of it before the server stops.
    bool start(bool keepAlive = false);
    int port() const { return port_; }
    // "127.0.0.1:PORT".
    std::string host() const;
    // "http://127.0.0.1:PORT" + path.
    std::string url(const std::string& path = "/") const;
    // Sleeps up to ms in a handler, returning early once the server is stopping
    // (keeps the test run short when a client gave up).
    void nap(int ms) const;
    bool stopping() const { return stopping_.load(); }

private:
    std::atomic<bool> stopping_{false};
    int port_ = 0;
    std::thread thread_;
};

// Accepts one connection at a time, reads the request (headers and a body of
// Content-Length bytes), records it and hands it with the socket to respond;
// the connection is closed after respond returns.
class RawServer {
public:
    using Responder = std::function<void(int fd, const std::string& request)>;

    explicit RawServer(Responder respond);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url(const std::string& path = "/") const;
    std::vector<std::string> requests();
    // Writes bytes to the socket, ignoring a peer that has gone.
    static void send(int fd, const std::string& bytes);

private:
    void serve();

    Responder respond_;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A free port on loopback: bound once, then closed, so connecting to it is refused.
int closedPort();

}  // namespace caixing::testing
