// The sandbox HTTP server: one loopback port, every host told apart by the
// Host header (config, gw, detail, detail.tmall, item.taobao, sec, login, img,
// img.taobao, shop-<n>, each ".localhost"); routes.h answers each request.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "catalogue.h"
#include "options.h"
#include "routes.h"

namespace httplib {
class Server;
}

#include <thread>

namespace caixing::sandbox {

class SandboxServer {
public:
    explicit SandboxServer(SandboxOptions options);
    ~SandboxServer();
    SandboxServer(const SandboxServer&) = delete;
    SandboxServer& operator=(const SandboxServer&) = delete;

    // Binds 127.0.0.1 on the configured port (0: ephemeral) and builds the
    // catalogue for it. Returns the port, or -1 when the port cannot be bound.
    int bind();
    // With --tls-port, after a successful bind(): makes the HTTPS identity,
    // writes its certificate (PEM) and binds the HTTPS port. Returns that port,
    // or -1 with error saying why.
    int bindTls(std::string& error);
    int tlsPort() const { return tlsPort_; }
    // Where the HTTPS certificate was written.
    const std::string& certificatePath() const { return certificatePath_; }
    // Serves (both ports) until stop(); false when it could not serve.
    bool serve();
    void stop();

    const Catalogue& catalogue() const { return *catalogue_; }

private:
    void install(httplib::Server& server);

    SandboxOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<class TlsIdentity> identity_;
    std::unique_ptr<httplib::Server> tls_;
    std::thread tlsThread_;
    int tlsPort_ = -1;
    std::string certificatePath_;
    std::unique_ptr<Catalogue> catalogue_;
    std::atomic<bool> stopping_{false};
    DefenceState defences_;
};

// Fault injected into an offer reply.
enum class Fault { None, Hang, Reset, Truncate, Garbage };
// The fault for an offer ID under the seed and rate: a pure function of the three.
Fault faultFor(std::uint64_t seed, double rate, std::string_view offerId);

}  // namespace caixing::sandbox
