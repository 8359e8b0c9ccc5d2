#include "platform/profile_file.h"

#include "platform/paths.h"
#include "text/bytes.h"

#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

namespace caixing::platform {
namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The lines of a file without their line ends (LF or CR LF).
std::vector<std::string_view> splitLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    while (!bytes.empty()) {
        const std::size_t lf = bytes.find('\n');
        std::string_view line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (lf == std::string_view::npos) break;
        bytes.remove_prefix(lf + 1);
    }
    return lines;
}

// The name of a "[name]" line (up to its last "]"), or nothing for other lines.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trimBlanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const std::size_t close = line.rfind(']');
    if (close == std::string_view::npos) return std::nullopt;
    return line.substr(1, close - 1);
}

struct KeyLine {
    std::string_view name, value;
};

// A line inside a section: "name=value", or a bare name without "=".
KeyLine keyLine(std::string_view line) {
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {trimBlanks(line), {}};
    return {trimBlanks(line.substr(0, eq)), trimBlanks(line.substr(eq + 1))};
}

struct Location {
    std::optional<std::size_t> section;  // line of the first "[section]"
    std::optional<std::size_t> key;      // line of the first key of the name in it
    std::size_t lastOfSection = 0;       // last non-blank line of that section
};

Location locate(const std::vector<std::string_view>& lines, std::string_view section,
                std::string_view key) {
    Location at;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const auto name = sectionName(lines[i]);
        if (at.section) {
            if (name) break;  // the next section begins
            if (!trimBlanks(lines[i]).empty()) at.lastOfSection = i;
            if (!at.key && text::equalsNoCase(keyLine(lines[i]).name, key) &&
                !trimBlanks(lines[i]).empty())
                at.key = i;
        } else if (name && text::equalsNoCase(*name, section)) {
            at.section = i;
            at.lastOfSection = i;
        }
    }
    return at;
}

std::string_view unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front())
        return value.substr(1, value.size() - 2);
    return value;
}

}  // namespace

std::string readProfileString(std::string_view section, std::string_view key, const std::string& gbkPath) {
    return readProfileString(section, key, fsPath(gbkPath));
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& gbkPath) {
    return writeProfileString(section, key, value, fsPath(gbkPath));
}

std::string readProfileString(std::string_view section, std::string_view key, const std::filesystem::path& path) {
    std::string bytes;
    if (!readFile(path, bytes)) return {};
    const auto lines = splitLines(bytes);
    const Location at = locate(lines, section, key);
    if (!at.key) return {};
    std::string_view value = unquote(keyLine(lines[*at.key]).value);
    return std::string(value.substr(0, kProfileValueLimit));
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path& path) {
    std::string bytes;
    if (!readFile(path, bytes)) {
        // A missing file is created; one that exists but cannot be read is left
        // alone rather than replaced by a file holding this key only.
        std::error_code ec;
        if (std::filesystem::exists(path, ec) || ec) return false;
    }
    const auto lines = splitLines(bytes);
    const Location at = locate(lines, section, key);

    std::vector<std::string> out(lines.begin(), lines.end());
    if (at.key) {
        out[*at.key] = std::string(keyLine(lines[*at.key]).name) + "=" + std::string(value);
    } else if (at.section) {
        out.insert(out.begin() + static_cast<std::ptrdiff_t>(at.lastOfSection + 1),
                   std::string(key) + "=" + std::string(value));
    } else {
        out.push_back("[" + std::string(section) + "]");
        out.push_back(std::string(key) + "=" + std::string(value));
    }
    std::string file;
    for (const std::string& line : out) file += line + "\r\n";
    return writeFileAtomically(path, file).ok();
}

}  // namespace caixing::platform
