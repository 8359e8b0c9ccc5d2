/*
 * Holds the state every caixing-cli command shares and sends the command line to one command.
 * main() collects the global options --sandbox and --key-file from anywhere on the line into
 * commonOptions(), takes the first remaining word as the command name, and passes the words after
 * it to the Command of that name in commands(). sandboxSite() starts at most one local sandbox per
 * process and gives its site settings to every caller. The usage text is printed for help, for a
 * missing command and for an unknown command.
 */
#include "cli/command.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <system_error>

#include "platform/local_sandbox.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "platform/run_folders.h"

namespace caixing::cli {

// A function-local static is built on its first call, so the list is ready whenever it is first
// reached, even from another file's static initialisation.
std::vector<Command>& commands() {
    static std::vector<Command> all;
    return all;
}

// One CommonOptions per process: main() fills it before any command runs, and the commands only
// read it.
CommonOptions& commonOptions() {
    static CommonOptions options;
    return options;
}

// Returns nullopt both when --sandbox is off and when the sandbox cannot start, so callers tell
// the two apart by commonOptions().sandbox; error is set only in the failing case. The static
// keeps a started sandbox for the rest of the process, so later calls reuse it and print no second
// notice.
std::optional<platform::SiteSettings> sandboxSite(std::string& error) {
    static std::unique_ptr<platform::LocalSandbox> sandbox;
    if (!commonOptions().sandbox) return std::nullopt;
    if (!sandbox) {
        const std::string program = platform::findSandboxProgram();
        if (program.empty()) {
            error = "caixing-sandbox was not found beside caixing-cli";
            return std::nullopt;
        }
        // The new sandbox is kept apart and moved into the static only after start() succeeds, so
        // a failed start leaves it null and a later call tries again.
        auto started = std::make_unique<platform::LocalSandbox>();
        if (!started->start(program, error)) return std::nullopt;
        std::fprintf(stderr, "caixing-cli: sandbox on 127.0.0.1:%d for this run\n", started->port());
        sandbox = std::move(started);
    }
    return sandbox->site();
}

std::string historyPath() {
    return (platform::runFolders().dataFolder / "history.sqlite").string();
}

// Returns kBadInput so that a caller can report and exit in one statement: return badInput(...).
int badInput(const std::string& command, const std::string& message) {
    std::fprintf(stderr, "caixing-cli %s: %s\n", command.c_str(), message.c_str());
    return kBadInput;
}

}  // namespace caixing::cli

namespace {

using namespace caixing::cli;

// Help that was asked for goes to stdout and exits 0; usage printed after a mistake goes to stderr
// and exits 2.
int usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: caixing-cli [--sandbox] [--key-file FILE] COMMAND [ARGS]\n"
                 "       caixing-cli --version | --help\n"
                 "\n"
                 "Copies 1688 listings into data packages without a window.\n"
                 "\n"
                 "commands:\n");
    // A copy is sorted, so the registered order in commands() is left as it is; the commands are
    // listed by name, for example keys, set-site, sync.
    auto all = commands();
    std::sort(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    for (const auto& c : all) std::fprintf(out, "  %-10s %s\n", c.name.c_str(), c.summary.c_str());
    std::fprintf(out,
                 "\n"
                 "options (before or after COMMAND):\n"
                 "  --key-file FILE  use your own Open API keys from FILE instead of the\n"
                 "                   configuration server: an XML file whose root holds one\n"
                 "                   element per key, <key appkey=\"...\" appsecret=\"...\"/>\n"
                 "                   (values as issued, not rotated). Without it the keys\n"
                 "                   entered in the program's settings page are used when\n"
                 "                   there are any.\n"
                 "  --sandbox        try it without an account: start the bundled\n"
                 "                   caixing-sandbox on a free loopback port and use it for\n"
                 "                   this run only (addresses such as shop-1.localhost get its\n"
                 "                   port)\n"
                 "  --version        print the version and exit\n"
                 "  --help           print this help and exit\n"
                 "\n"
                 "exit status:\n"
                 "  0  done\n"
                 "  1  the run failed, or nothing was copied or collected\n"
                 "  2  bad usage or input (a missing list file, an output folder that\n"
                 "     cannot be written, ...), found before any network use\n"
                 "  3  collect: the walk stopped at the marketplace's security check or\n"
                 "     login page; the rows so far are written, and the same command\n"
                 "     continues once the page has been passed in caixing's login window\n"
                 "\n"
                 "'caixing-cli COMMAND --help' explains a command.\n");
    return out == stdout ? kDone : kBadInput;
}

}  // namespace

// --version returns at once wherever it stands, even after a command name; every other word that
// is not a global option is kept in order in rest.
int main(int argc, char** argv) {
    std::vector<std::string> rest;
    CommonOptions& common = commonOptions();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--version") {
            std::printf("caixing-cli %s\n", CAIXING_VERSION);
            return kDone;
        }
        if (a == "--sandbox") {
            common.sandbox = true;
        } else if (a == "--key-file") {
            // A following option is not taken for the file's name.
            if (i + 1 >= argc || argv[i + 1][0] == '\0' || argv[i + 1][0] == '-') {
                std::fprintf(stderr, "caixing-cli: --key-file needs a file\n");
                return kBadInput;
            }
            common.keyFile = argv[++i];
        } else {
            rest.push_back(a);
        }
    }
    // A line with only global options, or none at all, is a usage error: usage goes to stderr and
    // the exit code is 2.
    if (rest.empty()) return usage(stderr);
    const std::string name = rest.front();
    if (name == "--help" || name == "-h" || name == "help") return usage(stdout);
    // Everything after the name, including a command's own --help, goes to that command.
    for (const auto& c : commands())
        if (c.name == name) return c.run(std::vector<std::string>(rest.begin() + 1, rest.end()));
    std::fprintf(stderr, "caixing-cli: unknown command '%s'\n\n", name.c_str());
    return usage(stderr);
}
