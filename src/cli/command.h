// caixing-cli subcommands. Each *_command.cpp registers itself with a static
// CommandRegistration; main() takes the options common to all commands and
// dispatches on the command name.
//
// Exit codes, the same for every command: 0 done; 1 the run failed or nothing
// was copied or collected; 2 bad usage or input (checked before any network use).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "copyrun/credentials.h"
#include "platform/site_settings.h"

namespace caixing::cli {

inline constexpr int kDone = 0;
inline constexpr int kFailed = 1;
inline constexpr int kBadInput = 2;
// A walk stopped at the marketplace's security check or login page: the rows so
// far are written, the same command continues once the page has been passed.
inline constexpr int kNeedsCheck = 3;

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

// The options every command shares (given before or after the command name).
struct CommonOptions {
    // --key-file FILE (UTF-8 path): the seller's own keys instead of the
    // configuration server.
    std::string keyFile;
    // --sandbox: the bundled sandbox, started on a free port for this run.
    bool sandbox = false;
};
CommonOptions& commonOptions();

// With --sandbox: starts the sandbox (once) and returns its hosts; prints one
// clear line and returns nothing when it cannot be started. Without: nothing.
// The sandbox is stopped when the process ends.
std::optional<platform::SiteSettings> sandboxSite(std::string& error);

// Where a command's keys come from: --key-file, else (without --sandbox) the keys
// entered in the program, else the configuration server of site.
copyrun::KeySources keySources(const platform::SiteSettings& site);
// With --key-file: whether the file gives keys; when it does not, says so
// ("caixing-cli COMMAND: the key file '…' cannot be read …") and returns false.
bool namedKeyFileUsable(const std::string& command);
// Why the configuration server gave no keys: its error, "HTTP status N" or "the
// reply holds no keys".
std::string noKeysReason(const copyrun::KeyResolution& keys);
// The keys of a run (copyrun::resolveKeys from keySources). Empty, with failure
// set (GBK, the lines to print, naming "caixing-cli COMMAND") when the
// configuration server gave none.
copyrun::CredentialPool loadKeys(const std::string& command, const platform::SiteSettings& site,
                                 std::string& failure);

// The copy history in the data folder (a native path).
std::string historyPath();

// Prints "caixing-cli COMMAND: message" on stderr and returns kBadInput.
int badInput(const std::string& command, const std::string& message);


}  // namespace caixing::cli
