// Runs caixing-sandbox as a child process for end-to-end tests: the program's own
// LocalSandbox started with "--port 0" plus extra arguments. The sandbox is
// stopped when this object goes and killed by the system when the thread that
// created it ends (so also when the process dies without unwinding): create it
// on a thread that outlives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/local_sandbox.h"

namespace caixing::testing {

class SandboxProcess {
public:
    explicit SandboxProcess(std::vector<std::string> extraArgs = {});
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // True when the sandbox started and announced its port.
    bool ok() const { return ok_; }
    int port() const { return ok_ ? sandbox_.port() : 0; }
    // Started with "--tls-port": its HTTPS port and certificate file.
    int tlsPort() const { return ok_ ? sandbox_.tlsPort() : 0; }
    std::string certificatePath() const { return ok_ ? sandbox_.certificatePath() : std::string(); }
    // "name.localhost:PORT".
    std::string host(std::string_view name) const;
    // The [SITE] section that points the program at this sandbox (the output of
    // "--print-settings" with the same extra arguments and this port); empty when not ok().
    std::string siteSettingsIni() const { return ok_ ? sandbox_.siteSection() : std::string(); }

private:
    platform::LocalSandbox sandbox_;
    bool ok_ = false;
};

}  // namespace caixing::testing

using caixing::testing::SandboxProcess;
