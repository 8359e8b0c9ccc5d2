// Whole files as bytes, for tests that check what the program wrote or give it
// input to read.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::testing {

// The file's bytes as they are on disk; empty when it cannot be opened.
std::string readFile(const std::filesystem::path& path);
// Replaces the file's content with bytes (creating it); false when that fails.
bool writeFile(const std::filesystem::path& path, std::string_view bytes);

// A program of the build tree placed in folder (a hard link, or a copy where
// that fails) with the portable marker beside it, so its settings, keys, data
// and journals live in folder and no other test sees them. Returns its path;
// empty when it could not be placed.
std::string privateProgram(const std::filesystem::path& program, const std::filesystem::path& folder);

}  // namespace caixing::testing
