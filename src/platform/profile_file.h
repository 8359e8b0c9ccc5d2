// Private-profile (INI) files with the semantics of the Windows profile API, over
// GBK files: "[section]" lines, "key=value" lines, CR LF line ends.
//
// Reading: a missing file, section or key reads as empty text. Section and key
// names compare without regard to the case of Latin letters; the first section
// of a name and the first key of a name in it win. Spaces and tabs around the
// value are dropped, then one pair of matching quotes (" or ') around it; the
// value is cut to 10,239 bytes.
//
// Writing: an existing key's line is replaced in place (keeping the file's
// spelling of the key name); a new key goes after the last line of its
// section; a new section goes to the end of the file. Every other line stays
// as it was; lines are written with CR LF. The file is created when missing,
// its folder is not: a missing folder makes the write fail.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::platform {

inline constexpr std::size_t kProfileValueLimit = 10239;

// The file's path is native (the settings file is the program's own,
// platform/run_folders.h) or GBK text.
std::string readProfileString(std::string_view section, std::string_view key, const std::filesystem::path& path);
std::string readProfileString(std::string_view section, std::string_view key, const std::string& gbkPath);

// True when the file holds the value afterwards.
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path& path);
bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& gbkPath);

}  // namespace caixing::platform
