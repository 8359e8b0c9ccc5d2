// Runs caixing-sandbox as a child process for end-to-end tests: started with
// "--port 0" plus extra arguments, its port read from its first output line
// ("listening on 127.0.0.1:PORT"), killed and reaped when this object goes, and
// killed by the system when the thread that created it ends (so also when the
// process dies without unwinding): create it on a thread that outlives it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caixing::testing {

class SandboxProcess {
public:
    explicit SandboxProcess(std::vector<std::string> extraArgs = {});
    ~SandboxProcess();
    SandboxProcess(const SandboxProcess&) = delete;
    SandboxProcess& operator=(const SandboxProcess&) = delete;

    // True when the sandbox started and announced its port.
    bool ok() const { return port_ > 0; }
    int port() const { return port_; }
    // "name.localhost:PORT".
    std::string host(std::string_view name) const;
    // The [SITE] section that points the program at this sandbox (the output of
    // "--print-settings" with the same extra arguments and this port); empty when not ok().
    std::string siteSettingsIni() const;

private:
    std::vector<std::string> extraArgs_;
    int pid_ = -1;
    int outputFd_ = -1;
    int port_ = 0;
};

}  // namespace caixing::testing

using caixing::testing::SandboxProcess;
