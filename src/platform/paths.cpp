/*
 * Bridges GBK path text and native std::filesystem paths by converting through UTF-8, and
 * implements reading, writing and folder operations over both. Writes go through fileSystem():
 * writeFileAtomically writes a uniquely named temporary file beside the target, syncs and closes
 * it, then renames it over the target, removing the temporary on failure. failedWrite classifies a
 * failure by looking at the folder and the target. The executable's folder is looked up once and
 * cached. canWriteFileAt answers by creating and removing a real probe file.
 */
#include "platform/paths.h"

#include "platform/file_system.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <random>
#include <system_error>

#ifdef _WIN32
#include <windows.h>
#endif

namespace caixing::platform {
namespace fs = std::filesystem;

// The GBK bytes become UTF-8 and are handed over as a u8string, so the path reads them as UTF-8 on
// every platform.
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
    // Starts at MAX_PATH; a returned length that fills the whole buffer may be a cut-off name, so
    // the buffer doubles and the call is repeated, while 0 means failure.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) return fs::path(buffer.substr(0, n));
        buffer.resize(buffer.size() * 2);
    }
#else
    std::error_code ec;
    // The target of the /proc/self/exe link; any error gives an empty path.
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::path() : p;
#endif
}

// The result of a failed write of target, with what the file system tells about
// the folder and the name.
FileWriteResult failedWrite(const fs::path& target, std::error_code error) {
    std::error_code ec;
    // A target without a folder part is checked against the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    // The missing folder is reported before a folder in the way; the system's error is passed
    // through unchanged in every case.
    if (!fs::is_directory(folder, ec)) return {WriteFailure::MissingFolder, error};
    if (fs::is_directory(target, ec)) return {WriteFailure::TargetIsFolder, error};
    return {WriteFailure::CannotWrite, error};
}

}  // namespace

std::string temporarySuffix() {
    static std::atomic<unsigned> counter{0};
    // Computed once per process from random_device and the clock so that processes differ, while
    // the counter separates calls within one: seed % 1000000007 = 42 on the third call gives
    // ".tmp42-2".
    static const unsigned long long seed = [] {
        std::random_device rd;
        return (static_cast<unsigned long long>(rd()) << 32) ^ rd() ^
               static_cast<unsigned long long>(
                   std::chrono::steady_clock::now().time_since_epoch().count());
    }();
    return ".tmp" + text::dec(static_cast<std::int64_t>(seed % 1000000007ULL)) + "-" + text::dec(counter++);
}

fs::path executableFolderPath() {
    // Looked up on the first call only; every later call returns the same path.
    static const fs::path directory = [] {
        const fs::path exe = executablePath();
        return exe.empty() ? fs::path() : exe.parent_path();
    }();
    return directory;
}

std::string executableFolder() {
    static const std::string directory = [] {
        const fs::path exe = executablePath();
        if (exe.empty()) return std::string();
        return gbkFromPath(exe.parent_path());
    }();
    return directory;
}

bool readFile(const std::string& gbkPath, std::string& out) { return readFile(fsPath(gbkPath), out); }

bool readFile(const fs::path& p, std::string& out) {
    out.clear();
    std::error_code ec;
    if (fs::is_directory(p, ec)) return false;
    std::ifstream in(p, std::ios::binary);
    if (!in) return false;
    std::string bytes;
    // A file of known size is read in one piece; anything else (a pipe) as a stream.
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    // A size of 0 or a failed tellg (-1) falls through to stream reading after the error flags are
    // cleared.
    if (size > 0 && in) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(bytes.data(), size);
        // A short read fails the whole call; out stays empty because it was cleared on entry.
        if (in.gcount() != size) return false;
    } else {
        in.clear();
        bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    if (in.bad()) return false;
    out = std::move(bytes);
    return true;
}

bool createDirectory(const std::string& gbkPath) { return createDirectory(fsPath(gbkPath)); }

// The file-system result is negated: a result that tests false means the folder was created or
// already existed.
bool createDirectory(const fs::path& p) { return !fileSystem().createDirectory(p); }

FileWriteResult writeFileAtomically(const std::string& gbkPath, std::string_view bytes, FileAccess access) {
    return writeFileAtomically(fsPath(gbkPath), bytes, access);
}

FileWriteResult writeFileAtomically(const fs::path& target, std::string_view bytes, FileAccess access) {
    // A path without a file name (empty, or ending in a separator) fails before any temporary file
    // is made, with an empty error.
    if (target.filename().empty()) return failedWrite(target, {});
    FileSystem& files = fileSystem();
    fs::path temp = target;
    // The temporary file lies in the target's folder, so the rename stays within one file system.
    temp += temporarySuffix();
    // The permissions the file gets before its first byte: owner only for a
    // secret; else an existing target's own (a cookie store keeps its mode).
    std::optional<fs::perms> permissions;
    if (access == FileAccess::OwnerOnly) {
        permissions = fs::perms::owner_read | fs::perms::owner_write;
    } else {
        std::error_code ec;
        const fs::file_status old = fs::status(target, ec);
        // When status fails or the target is not a regular file, permissions stays empty and
        // createFile applies its default.
        if (!ec && fs::is_regular_file(old)) permissions = old.permissions();
    }

    std::error_code error;
    std::unique_ptr<WritableFile> file = files.createFile(temp, permissions, error);
    if (!file) return failedWrite(target, error);
    error = file->append(bytes);
    // On the disk itself before the rename, so that after a power cut the
    // target holds the old or the new content, never an empty file.
    if (!error) error = file->sync();
    // close runs even after a failed append or sync; its error counts only when nothing failed
    // before it.
    const std::error_code closed = file->close();
    if (!error) error = closed;
    if (!error) error = files.rename(temp, target);
    if (error) {
        files.remove(temp);
        return failedWrite(target, error);
    }
    // And the rename itself (best effort: the content is safe either way).
    files.syncFolder(target.has_parent_path() ? target.parent_path() : fs::path("."));
    return {};
}

FileWriteResult writeFile(const std::string& gbkPath, std::string_view bytes, bool synced) {
    return writeFile(fsPath(gbkPath), bytes, synced);
}

FileWriteResult writeFile(const fs::path& target, std::string_view bytes, bool synced) {
    std::error_code error;
    // No permissions are passed, so a new file gets the default; sync runs only when synced is
    // set.
    std::unique_ptr<WritableFile> file = fileSystem().createFile(target, std::nullopt, error);
    if (!file) return failedWrite(target, error);
    error = file->append(bytes);
    if (!error && synced) error = file->sync();
    const std::error_code closed = file->close();
    if (!error) error = closed;
    if (error) return failedWrite(target, error);
    return {};
}

std::error_code syncFolder(const std::string& gbkPath) { return syncFolder(fsPath(gbkPath)); }
std::error_code syncFolder(const fs::path& path) { return fileSystem().syncFolder(path); }

bool canWriteFileAt(const std::string& gbkPath, std::string& why) {
    std::error_code ec;
    // Made absolute so that a bare name such as "out.pkg" still has a parent folder, the current
    // one, to check.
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
    // A unique hidden name, so the probe cannot clash with the target or with another probe.
    const fs::path probe = folder / (".caixing" + temporarySuffix());
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) {
            why = "is in a folder that cannot be written (" + folder.string() + ")";
            return false;
        }
    }
    // The removal's error is ignored; the file could be created, which is the answer.
    fs::remove(probe, ec);
    return true;
}

}  // namespace caixing::platform
