// caixing-sandbox: a local stand-in for the marketplace, its Open API gateway,
// its picture hosts and the configuration server. See sandbox/README.md.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"
#include "server.h"

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--help" || arg == "-h") {
            std::fputs(caixing::sandbox::usageText().c_str(), stdout);
            return 0;
        }
        if (arg == "--version") {
            std::printf("caixing-sandbox %s\n", CAIXING_VERSION);
            return 0;
        }
    }
    std::string error;
    auto options = caixing::sandbox::parseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "caixing-sandbox: %s\n%s", error.c_str(), caixing::sandbox::usageText().c_str());
        return 2;
    }
    if (options->printSettings && options->port != 0) {
        std::fputs(caixing::sandbox::siteSettingsText(options->port, options->rotation).c_str(), stdout);
        return 0;
    }
    std::signal(SIGPIPE, SIG_IGN);
    caixing::sandbox::SandboxServer server(*options);
    int port = server.bind();
    if (port < 0) {
        std::fprintf(stderr, "caixing-sandbox: cannot listen on 127.0.0.1:%d\n", options->port);
        return 1;
    }
    std::printf("listening on 127.0.0.1:%d\n", port);
    // With an ephemeral port the settings name the port really bound, and the
    // sandbox goes on serving.
    if (options->printSettings) std::fputs(caixing::sandbox::siteSettingsText(port, options->rotation).c_str(), stdout);
    if (options->tlsPort >= 0) {
        const int tlsPort = server.bindTls(error);
        if (tlsPort < 0) {
            std::fprintf(stderr, "caixing-sandbox: HTTPS: %s\n", error.c_str());
            return 1;
        }
        std::printf("https on 127.0.0.1:%d certificate %s\n", tlsPort, server.certificatePath().c_str());
    }
    std::fflush(stdout);
    return server.serve() ? 0 : 1;
}
