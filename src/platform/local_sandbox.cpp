/*
 * Finds the sandbox program beside the executable or in a build tree, and runs it as a child
 * process on a free loopback port. start() reads the port the child announces on its first line
 * and, when "--tls-port" is among the extra arguments, an HTTPS port and certificate path from a
 * second line. It then runs a second, short-lived copy with "--print-settings" and parses the
 * printed section into SiteSettings. Any failed step stops the running child and sets error.
 */
#include "platform/local_sandbox.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <utility>

#include "platform/paths.h"
#include "text/bytes.h"

namespace caixing::platform {
namespace {

#ifdef _WIN32
constexpr const char* kProgram = "caixing-sandbox.exe";
#else
constexpr const char* kProgram = "caixing-sandbox";
#endif

// Counts as executable only when it is a regular file with the owner execute bit set; a status
// error counts as not executable.
bool executable(const std::filesystem::path& p) {
    std::error_code ec;
    const auto status = std::filesystem::status(p, ec);
    return !ec && std::filesystem::is_regular_file(status) &&
           (status.permissions() & std::filesystem::perms::owner_exec) != std::filesystem::perms::none;
}

}  // namespace

std::string findSandboxProgram() {
    const std::filesystem::path here = executableFolderPath();
    // Without a known executable folder neither candidate can be formed, so the result is empty.
    if (here.empty()) return {};
    // Beside the executable first, then two folders up under "sandbox": <build>/src/app/<exe>
    // gives <build>/sandbox/caixing-sandbox.
    for (const std::filesystem::path& candidate : {here / kProgram, here.parent_path().parent_path() / "sandbox" / kProgram})
        if (executable(candidate)) return candidate.string();
    return {};
}

bool LocalSandbox::start(const std::string& program, std::string& error, const std::vector<std::string>& extraArgs,
                         std::chrono::milliseconds limit) {
    // "--port 0" comes before the caller's arguments, so the sandbox picks a free port itself and
    // must announce it.
    std::vector<std::string> args{"--port", "0"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    if (!process_.start(program, args)) {
        error = "cannot start " + program;
        return false;
    }
    std::string line;
    const std::string prefix = "listening on 127.0.0.1:";
    int port = 0;
    if (process_.readLine(line, limit) && line.rfind(prefix, 0) == 0) {
        const char* begin = line.data() + prefix.size();
        const char* end = line.data() + line.size();
        const auto [ptr, ec] = std::from_chars(begin, end, port);
        if (ec != std::errc() || ptr != end) port = 0;
    }
    if (port <= 0) {
        process_.stop();
        error = program + " did not announce its port";
        return false;
    }
    // The HTTPS line is read only when the caller itself passed "--tls-port" as an argument.
    if (std::find(extraArgs.begin(), extraArgs.end(), "--tls-port") != extraArgs.end()) {
        // "https on 127.0.0.1:PORT certificate PATH"
        const std::string tlsPrefix = "https on 127.0.0.1:";
        const std::string certificate = " certificate ";
        line.clear();
        if (process_.readLine(line, limit) && line.rfind(tlsPrefix, 0) == 0) {
            const std::size_t mark = line.find(certificate);
            if (mark != std::string::npos) {
                const char* begin = line.data() + tlsPrefix.size();
                // The digits between the prefix and " certificate " are the TLS port; the path
                // after the marker is kept even when those digits fail to parse.
                const auto [ptr, ec] = std::from_chars(begin, line.data() + mark, tlsPort_);
                if (ec != std::errc() || ptr != line.data() + mark) tlsPort_ = 0;
                certificatePath_ = line.substr(mark + certificate.size());
            }
        }
        if (tlsPort_ <= 0) {
            process_.stop();
            error = program + " did not announce its HTTPS port";
            return false;
        }
    }

    // A separate process with the same extra arguments plus the announced port, so the settings it
    // prints point at the running sandbox; a nonzero exit discards its output.
    ChildProcess print;
    std::vector<std::string> printArgs = extraArgs;
    printArgs.insert(printArgs.end(), {"--port", text::dec(port), "--print-settings"});
    std::string section;
    if (print.start(program, printArgs)) {
        section = print.readAll();
        if (print.wait() != 0) section.clear();
    }
    if (section.empty()) {
        process_.stop();
        error = program + " did not print its settings";
        return false;
    }
    // port_, site_ and section_ are assigned only after every step succeeded.
    port_ = port;
    site_ = siteSettingsFromText(section);
    section_ = std::move(section);
    return true;
}

}  // namespace caixing::platform
