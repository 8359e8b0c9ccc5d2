// caixing-cli subcommands. Each *_command.cpp registers itself with a static
// CommandRegistration; main() dispatches on the first argument.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace caixing::cli {

struct Command {
    std::string name;
    std::string summary;  // one line for the overview of --help
    // Arguments after the command name; returns the process exit code.
    std::function<int(const std::vector<std::string>& args)> run;
};

std::vector<Command>& commands();

struct CommandRegistration {
    explicit CommandRegistration(Command c) { commands().push_back(std::move(c)); }
};

}  // namespace caixing::cli
