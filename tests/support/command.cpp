/*
 * Runs a shell command through popen with stderr joined to stdout and collects all of its output.
 * The exit code is set only when the process ended normally; otherwise, or when popen fails, it
 * keeps its default.
 */
#include "support/command.h"

#include <sys/wait.h>

#include <cstdio>

namespace caixing::testing {

CommandRun runCommand(const std::string& command) {
    CommandRun r;
    if (FILE* p = ::popen((command + " 2>&1").c_str(), "r")) {
        char buffer[4096];
        while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) r.output.append(buffer, n);
        const int status = ::pclose(p);
        if (WIFEXITED(status)) r.code = WEXITSTATUS(status);
    }
    return r;
}

}  // namespace caixing::testing
