// caixing-cli set-site INI: writes the "[SITE]" section read from standard input
// (key=value lines, as caixing-sandbox --print-settings prints them, with or
// without their "[SITE]" header; lines without "=" are passed over) into the
// settings file INI key by key, keeping every other section and line of the
// file. Creates the file's folder when it is missing.
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "cli/command.h"
#include "platform/paths.h"
#include "platform/profile_file.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::cli {
namespace {

int setSite(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0] == "--help" || args[0] == "-h") {
        std::fprintf(args.size() == 1 ? stdout : stderr,
                     "usage: caixing-cli set-site INI < SECTION\n"
                     "Writes the key=value lines of a [SITE] section read from standard input\n"
                     "into the settings file INI, keeping its other sections and lines.\n");
        return args.size() == 1 ? 0 : 2;
    }
    // A settings file's path is native, as the argument comes.
    const std::filesystem::path ini(args[0]);
    std::error_code ignored;
    std::filesystem::create_directories(ini.parent_path(), ignored);

    // Lines before any header belong to the section the command writes.
    std::string line, section = "SITE";
    int written = 0;
    while (std::getline(std::cin, line)) {
        std::string t = text::trimWhitespace(line);
        if (t.empty() || t[0] == ';' || t[0] == '#') continue;
        if (t.front() == '[' && t.back() == ']') {
            section = t.substr(1, t.size() - 2);
            continue;
        }
        std::size_t eq = t.find('=');
        if (section != "SITE" || eq == std::string::npos) continue;
        std::string key = text::trimWhitespace(t.substr(0, eq));
        std::string value = text::trimWhitespace(t.substr(eq + 1));
        if (!platform::writeProfileString("SITE", key, value, ini)) {
            std::fprintf(stderr, "caixing-cli set-site: cannot write %s\n", args[0].c_str());
            return kBadInput;
        }
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "caixing-cli set-site: no [SITE] keys on standard input\n");
        return kBadInput;
    }
    return 0;
}

const CommandRegistration registration{
    Command{"set-site", "write a [SITE] section (from standard input) into a settings file", setSite}};

}  // namespace
}  // namespace caixing::cli
