#include "platform/file_system.h"

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace caixing::platform {
namespace fs = std::filesystem;
namespace {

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
        if (std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size()) return {};
        return errno ? lastError() : std::make_error_code(std::errc::io_error);
    }
    std::error_code close() override {
        if (!file_) return {};
        std::FILE* f = file_;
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
#else
        std::FILE* f = std::fopen(path.c_str(), "wb");
#endif
        if (!f) {
            error = errno ? lastError() : std::make_error_code(std::errc::io_error);
            return nullptr;
        }
        error.clear();
        if (permissions) {
            std::error_code ignored;  // the content is still worth writing
            fs::permissions(path, *permissions, ignored);
        }
        return std::make_unique<DiskFile>(f);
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

FileSystem* setFileSystem(FileSystem* files) { return current.exchange(files, std::memory_order_acq_rel); }

}  // namespace caixing::platform
