// The bundled marketplace sandbox for a run of the program "without an account"
// (caixing --sandbox, caixing-cli --sandbox): caixing-sandbox started on a free
// loopback port, its hosts as SiteSettings for this run only, stopped when the
// object goes (and, being a ChildProcess, when the program ends in any way).
#pragma once

#include <string>
#include <vector>

#include "platform/child_process.h"
#include "platform/site_settings.h"

namespace caixing::platform {

// The caixing-sandbox program that belongs to this one (native path): beside the
// executable (an installed program, /usr/bin), else where a build tree puts it
// (<build>/sandbox beside <build>/src/app and <build>/src/cli). Empty when none.
std::string findSandboxProgram();

class LocalSandbox {
public:
    // Starts program with "--port 0" and extraArgs and reads the port it
    // announces, then asks it for its [SITE] section. False, with error saying
    // why, when it cannot be started or does not announce a port within limit.
    bool start(const std::string& program, std::string& error, const std::vector<std::string>& extraArgs = {},
               std::chrono::milliseconds limit = std::chrono::seconds(30));
    int port() const { return port_; }
    // Started with "--tls-port": the HTTPS port and the certificate file it
    // announced on its second line (0 / empty otherwise).
    int tlsPort() const { return tlsPort_; }
    const std::string& certificatePath() const { return certificatePath_; }
    // The hosts that point at this sandbox (valid after a successful start), and
    // the [SITE] section they were read from, as the sandbox printed it.
    const SiteSettings& site() const { return site_; }
    const std::string& siteSection() const { return section_; }
    void stop() { process_.stop(); }

private:
    ChildProcess process_;
    int port_ = 0;
    int tlsPort_ = 0;
    std::string certificatePath_;
    SiteSettings site_;
    std::string section_;
};

}  // namespace caixing::platform
