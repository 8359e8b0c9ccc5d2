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
    // Serves until stop(); false when it could not serve.
    bool serve();
    void stop();

    const Catalogue& catalogue() const { return *catalogue_; }

private:
    void install();

    SandboxOptions options_;
    std::unique_ptr<httplib::Server> server_;
    std::unique_ptr<Catalogue> catalogue_;
    std::atomic<bool> stopping_{false};
    DefenceState defences_;
};

// Fault injected into an offer reply.
enum class Fault { None, Hang, Reset, Truncate, Garbage };
// The fault for an offer ID under the seed and rate: a pure function of the three.
Fault faultFor(std::uint64_t seed, double rate, std::string_view offerId);

}  // namespace caixing::sandbox
