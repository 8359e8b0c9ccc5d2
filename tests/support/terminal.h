// Runs a shell command with its standard input, output and error on a
// pseudo-terminal, as in an interactive session, and collects what it wrote.
#pragma once

#include <string>

namespace caixing::testing {

struct TerminalRun {
    int exitCode = -1;   // -1 when the command did not exit normally
    std::string output;  // stdout and stderr as the terminal received them
};

TerminalRun runOnTerminal(const std::string& command);

}  // namespace caixing::testing
