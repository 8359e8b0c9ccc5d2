// caixing-cli [--key-file FILE] keys test [--offer ID] [--settings FILE]
//
// Tells which Open API keys work before a run: for each key one signed call to
// the gateway (offer.get for --offer, else the gateway's time method) and one
// line on stdout: works, or what the gateway said. The keys are those a copy
// run would use: --key-file, else (without --sandbox) the keys entered in the
// program, else the configuration server's. Exit code 0 when at least one key
// works, 1 when none does, 2 for bad input.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "copyrun/credentials.h"
#include "copyrun/key_test.h"
#include "platform/paths.h"
#include "platform/run_folders.h"
#include "platform/site_settings.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "web/web_request.h"

namespace caixing::cli {
namespace {

const char* const kHelp =
    "usage: caixing-cli [--sandbox] [--key-file FILE] keys test [--offer ID] [--settings FILE]\n"
    "\n"
    "Tests each Open API key with one signed call to the gateway and prints one\n"
    "line per key: whether it works, or what the gateway said when it refused.\n"
    "\n"
    "  --offer ID        read this offer (as a copy run does); without it the\n"
    "                    gateway's time method is called\n"
    "  --settings FILE   settings file whose [SITE] names the gateway and the\n"
    "                    configuration server; default: the program's options.ini\n"
    "\n"
    "The keys are those 'caixing-cli copy' would use: --key-file, else the keys\n"
    "entered in the program, else the configuration server's.\n"
    "\n"
    "Exit status: 0 at least one key works, 1 none does, 2 bad usage or input.\n";

void printUtf8(std::FILE* out, std::string_view gbkText) {
    const std::string u = text::gbkToUtf8(gbkText);
    std::fwrite(u.data(), 1, u.size(), out);
    std::fflush(out);
}

bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

int runKeys(const std::vector<std::string>& args) {
    if (args.empty()) {
        std::fputs(kHelp, stderr);
        return kBadInput;
    }
    if (args[0] == "--help" || args[0] == "-h") {
        std::fputs(kHelp, stdout);
        return kDone;
    }
    if (args[0] != "test") return badInput("keys", "unknown action '" + args[0] + "' (try 'keys test')");
    std::string offer;
    std::filesystem::path settingsPath;  // the user's file: native
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        if (a != "--offer" && a != "--settings") return badInput("keys", "unknown argument '" + a + "'");
        if (i + 1 >= args.size() || args[i + 1].empty()) return badInput("keys", a + " needs a value");
        if (a == "--offer") offer = args[++i];
        else settingsPath = std::filesystem::path(args[++i]);
    }
    if (!offer.empty() && !allDigits(offer)) return badInput("keys", "the offer ID '" + offer + "' is not a number");
    if (settingsPath.empty()) {
        settingsPath = platform::runFolders().settingsFile();
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(settingsPath, ec))
            return badInput("keys", "the settings file '" + settingsPath.string() + "' cannot be read");
    }
    if (!namedKeyFileUsable("keys")) return kBadInput;

    web::initialize();
    std::string sandboxError;
    const std::optional<platform::SiteSettings> sandbox = sandboxSite(sandboxError);
    if (commonOptions().sandbox && !sandbox) {
        std::fprintf(stderr, "caixing-cli keys: the sandbox could not be started: %s\n", sandboxError.c_str());
        return kFailed;
    }
    const platform::SiteSettings site = sandbox ? *sandbox : platform::loadSiteSettings(settingsPath);
    const copyrun::KeyResolution resolved = copyrun::resolveKeys(keySources(site), copyrun::fetchConfigDocument);
    const copyrun::CredentialPool& keys = resolved.pool;
    if (keys.empty()) {
        std::fprintf(stderr, "caixing-cli keys: no keys from %s: %s; give your own with --key-file FILE\n",
                     resolved.url.c_str(), noKeysReason(resolved).c_str());
        return kFailed;
    }

    int working = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        const copyrun::KeyTestResult result = copyrun::testKey(keys[i], site.openApiGatewayHost, offer);
        if (result.outcome == copyrun::KeyTestResult::Outcome::Works) ++working;
        printUtf8(stdout, copyrun::keyTestLine(static_cast<int>(i + 1), keys[i], result) + "\n");
    }
    return working > 0 ? kDone : kFailed;
}

const CommandRegistration registration{Command{"keys", "test the Open API keys before a run ('keys test')", runKeys}};

}  // namespace
}  // namespace caixing::cli
