/*
 * Backs the file system port with the disk and keeps the process-wide pointer that can replace it.
 * Disk creates, appends to, renames and removes files and creates folders. Each write goes through
 * a DiskFile that wraps one stdio stream. Errors come back as std::error_code values built from
 * errno, or io_error when the failing call left errno at zero. fileSystem() returns the installed
 * file system, or the disk when none is set.
 */
#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <io.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace caixing::platform {
namespace fs = std::filesystem;
namespace {

// Valid only right after the failing call, before anything else can change errno.
std::error_code lastError() { return std::error_code(errno, std::generic_category()); }

class DiskFile : public WritableFile {
public:
    explicit DiskFile(std::FILE* file) : file_(file) {}
    ~DiskFile() override {
        if (file_) std::fclose(file_);
    }
    std::error_code append(std::string_view bytes) override {
        if (!file_) return std::make_error_code(std::errc::bad_file_descriptor);
        errno = 0;
        // errno was cleared first, so a short write that sets no errno reports io_error rather
        // than a stale code.
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return {};
        return errno ? lastError() : std::make_error_code(std::errc::io_error);
    }
    // fflush only moves stdio's buffer to the system; fsync or _commit is what pushes it to the
    // device.
    std::error_code sync() override {
        if (!file_) return std::make_error_code(std::errc::bad_file_descriptor);
        errno = 0;
        if (std::fflush(file_) != 0) return errno ? lastError() : std::make_error_code(std::errc::io_error);
#ifdef _WIN32
        if (_commit(_fileno(file_)) != 0) return lastError();
#else
        if (::fsync(::fileno(file_)) != 0) return lastError();
#endif
        return {};
    }
    std::error_code close() override {
        if (!file_) return {};
        std::FILE* f = file_;
        // The stream is released before fclose, so the destructor or a second close never closes
        // it again, even when this close fails.
        file_ = nullptr;
        errno = 0;
        if (std::fclose(f) == 0) return {};
        return errno ? lastError() : std::make_error_code(std::errc::io_error);
    }

private:
    std::FILE* file_;
};

class Disk : public FileSystem {
public:
    std::unique_ptr<WritableFile> createFile(const fs::path& path, std::optional<fs::perms> permissions,
                                             std::error_code& error) override {
        errno = 0;
#ifdef _WIN32
        std::FILE* f = _wfopen(path.c_str(), L"wb");
        if (f && permissions) {
            std::error_code ignored;
            // On Windows the permissions follow the open, and a failure to set them is ignored.
            fs::permissions(path, *permissions, ignored);
        }
#else
        // A new file is created with the permissions asked for, so a file meant
        // for its owner alone is never readable by others, not even empty.
        const mode_t mode = permissions ? static_cast<mode_t>(*permissions & fs::perms::mask) : 0666;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
        std::FILE* f = nullptr;
        if (fd >= 0) {
            // Exactly these permissions, whatever the umask took away or an
            // existing file had.
            if (permissions) ::fchmod(fd, mode);
            f = ::fdopen(fd, "wb");
            if (!f) {
                // errno is saved across close so the error reported is that of fdopen.
                const int saved = errno;
                ::close(fd);
                errno = saved;
            }
        }
#endif
        if (!f) {
            error = errno ? lastError() : std::make_error_code(std::errc::io_error);
            return nullptr;
        }
        error.clear();
        return std::make_unique<DiskFile>(f);
    }
    std::unique_ptr<WritableFile> openForAppend(const fs::path& path, std::optional<std::uintmax_t> keep,
                                                std::error_code& error) override {
        if (keep) {
            // keep cuts the file back before appending: with keep 100, a 150-byte file loses its
            // last 50 bytes. A larger keep extends the file with zero bytes. A failed resize opens
            // nothing.
            fs::resize_file(path, *keep, error);
            if (error) return nullptr;
        }
        errno = 0;
#ifdef _WIN32
        std::FILE* f = _wfopen(path.c_str(), L"ab");
#else
        std::FILE* f = std::fopen(path.c_str(), "ab");
#endif
        if (!f) {
            error = errno ? lastError() : std::make_error_code(std::errc::io_error);
            return nullptr;
        }
        error.clear();
        return std::make_unique<DiskFile>(f);
    }
    std::error_code syncFolder(const fs::path& folder) override {
#ifdef _WIN32
        (void)folder;  // the system keeps folder entries in step itself
        return {};
#else
        // The folder's own fsync makes files created or renamed in it last through a power loss.
        const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return lastError();
        const int rc = ::fsync(fd);
        const std::error_code error = rc == 0 ? std::error_code() : lastError();
        ::close(fd);
        return error;
#endif
    }
    std::error_code rename(const fs::path& from, const fs::path& to) override {
        std::error_code ec;
        fs::rename(from, to, ec);
        return ec;
    }
    std::error_code remove(const fs::path& path) override {
        std::error_code ec;
        fs::remove(path, ec);
        return ec;
    }
    std::error_code createDirectory(const fs::path& path) override {
        std::error_code ec;
        fs::create_directory(path, ec);
        std::error_code check;
        // Judged by the result, so an existing folder counts as success. If something other than a
        // folder is there, the error is create_directory's own, or not_a_directory when it
        // reported none.
        if (fs::is_directory(path, check)) return {};
        return ec ? ec : std::make_error_code(std::errc::not_a_directory);
    }
};

Disk disk;
std::atomic<FileSystem*> current{nullptr};

}  // namespace

FileSystem& diskFileSystem() { return disk; }

FileSystem& fileSystem() {
    FileSystem* f = current.load(std::memory_order_acquire);
    return f ? *f : static_cast<FileSystem&>(disk);
}

// The previous pointer is returned so ScopedFileSystem can put it back.
FileSystem* setFileSystem(FileSystem* files) { return current.exchange(files, std::memory_order_acq_rel); }

}  // namespace caixing::platform
