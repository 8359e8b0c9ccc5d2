#include "platform/paths.h"

#include "text/codepage.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace caixing::platform {
namespace fs = std::filesystem;

fs::path fsPath(std::string_view gbkPath) {
    const std::string utf8 = text::gbkToUtf8(gbkPath);
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

namespace {

std::string gbkFromPath(const fs::path& p) {
    const std::u8string u8 = p.u8string();
    return text::utf8ToGbk(std::string_view(reinterpret_cast<const char*>(u8.data()), u8.size()));
}

fs::path executablePath() {
#ifdef _WIN32
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
#endif
}

// A name for a temporary file that no other writer in this or another process
// picks at the same moment.
std::string temporarySuffix() {
    static std::atomic<unsigned> counter{0};
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
               static_cast<unsigned long long>(
                   std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return ".tmp" + std::to_string(seed % 1000000007ULL) + "-" + std::to_string(counter++);
}

// Creates an empty file that only its owner may read or write: no other process
// can open it in the moment between creation and narrowing.
bool createOwnerOnly(const fs::path& p) {
#ifdef _WIN32
    std::ofstream create(p, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(create);
#else
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    ::close(fd);
    return true;
#endif
}

}  // namespace

std::string executableFolder() {
    static const std::string directory = [] {
        const fs::path exe = executablePath();
        if (exe.empty()) return std::string();
        return gbkFromPath(exe.parent_path());
    }();
    return directory;
}

bool readFile(const std::string& gbkPath, std::string& out) {
    out.clear();
    std::error_code ec;
    const fs::path p = fsPath(gbkPath);
    if (fs::is_directory(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    // A file of known size is read in one piece; anything else (a pipe) as a stream.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0 && in) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), size);
        if (in.gcount() != size) return false;
    } else {
        in.clear();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) return false;
    out = std::move(bytes);
    return true;
}

bool writeFileAtomically(const std::string& gbkPath, std::string_view bytes, FileAccess access) {
    const fs::path target = fsPath(gbkPath);
    if (target.filename().empty()) return false;
    fs::path temp = target;
    temp += temporarySuffix();
    std::error_code ec;
    if (access == FileAccess::OwnerOnly && !createOwnerOnly(temp)) return false;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        // A file that only its owner may read (a cookie store) keeps that mode,
        // set before any byte is written.
        if (access == FileAccess::Keep) {
            const fs::file_status old = fs::status(target, ec);
            if (!ec && fs::is_regular_file(old)) fs::permissions(temp, old.permissions(), ec);
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        if (out.fail()) {
            fs::remove(temp, ec);
            return false;
        }
    }
    ec.clear();
    fs::rename(temp, target, ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(temp, ignored);
        return false;
    }
    return true;
}

bool canWriteFileAt(const std::string& gbkPath, std::string& why) {
    std::error_code ec;
    const fs::path target = fs::absolute(fsPath(gbkPath), ec);
    if (ec || target.filename().empty()) {
        why = "is not a file name";
        return false;
    }
    if (fs::is_directory(target, ec)) {
        why = "is a folder";
        return false;
    }
    const fs::path folder = target.parent_path();
    if (!fs::is_directory(folder, ec)) {
        why = "is in a folder that does not exist (" + folder.string() + ")";
        return false;
    }
    const fs::path probe = folder / (".caixing" + temporarySuffix());
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) {
            why = "is in a folder that cannot be written (" + folder.string() + ")";
            return false;
        }
    }
    fs::remove(probe, ec);
    return true;
}

bool createDirectory(const std::string& gbkPath) {
    std::error_code ec;
    const fs::path p = fsPath(gbkPath);
    fs::create_directory(p, ec);
    return fs::is_directory(p, ec);
}

}  // namespace caixing::platform
