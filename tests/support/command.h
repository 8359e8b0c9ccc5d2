// Runs a shell command with its standard output and error (2>&1) read through
// a pipe, and collects what it wrote and how it exited.
#pragma once

#include <string>

namespace caixing::testing {

struct CommandRun {
    int code = -1;       // the exit status; -1 when the command did not exit normally
    std::string output;  // stdout and stderr
};

CommandRun runCommand(const std::string& command);

}  // namespace caixing::testing
