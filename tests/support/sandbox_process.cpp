/*
 * Starts the sandbox binary through platform::LocalSandbox with a 30-second limit, printing the
 * reason to stderr when it fails; host builds per-shop names on the sandbox's port.
 */
#include "sandbox_process.h"

#include <chrono>
#include <cstdio>

namespace caixing::testing {

SandboxProcess::SandboxProcess(std::vector<std::string> extraArgs) {
    std::string error;
    ok_ = sandbox_.start(CAIXING_SANDBOX_BINARY, error, extraArgs, std::chrono::seconds(30));
    if (!ok_) std::fprintf(stderr, "sandbox: %s\n", error.c_str());
}

std::string SandboxProcess::host(std::string_view name) const {
    return std::string(name) + ".localhost:" + std::to_string(port());
}

}  // namespace caixing::testing
