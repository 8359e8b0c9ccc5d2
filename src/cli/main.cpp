#include "cli/command.h"

#include <algorithm>
#include <cstdio>

namespace caixing::cli {

std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

}  // namespace caixing::cli

namespace {

int usage(std::FILE* out) {
    std::fprintf(out, "usage: caixing-cli COMMAND [ARGS]\n\ncommands:\n");
    auto all = caixing::cli::commands();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& c : all) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out, "\n'caixing-cli COMMAND --help' explains a command.\n");
    return out == stdout ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    std::string name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") return usage(stdout);
    for (const auto& c : caixing::cli::commands())
        if (c.name == name) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    std::fprintf(stderr, "caixing-cli: unknown command '%s'\n\n", name.c_str());
    return usage(stderr);
}
