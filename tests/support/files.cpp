/*
 * Reads and writes whole files in binary mode, so CR LF and GBK bytes pass through unchanged, and
 * places a test program in a private folder beside a portable marker.
 */
#include "files.h"

#include <fstream>
#include <iterator>

namespace caixing::testing {

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

bool writeFile(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    // The stream's state after close reports a failed write as well as a failed close.
    return static_cast<bool>(out);
}

std::string privateProgram(const std::filesystem::path& program, const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(folder, ec);
    const fs::path placed = folder / program.filename();
    fs::create_hard_link(program, placed, ec);
    // A hard link can fail, for example across file systems; only then is the program copied, and
    // a failed copy gives an empty path.
    if (ec && !fs::copy_file(program, placed, fs::copy_options::overwrite_existing, ec)) return {};
    if (!writeFile(folder / "caixing.portable", "test\n")) return {};
    return placed.string();
}

}  // namespace caixing::testing
