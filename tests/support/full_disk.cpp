/*
 * Wraps each file the real disk opens in FullDisk::File, which charges every append against the
 * shared byte budget left_ and records the paths that were synced. rename counts whether its
 * source was synced before it passes the call on to the disk. FullDisk sends every other call
 * straight to platform::diskFileSystem().
 */
#include "full_disk.h"

#include <algorithm>

namespace caixing::testing {

class FullDisk::File : public platform::WritableFile {
public:
    File(FullDisk& disk, std::unique_ptr<platform::WritableFile> file, std::filesystem::path path)
        : disk_(disk), file_(std::move(file)), path_(std::move(path)) {}

    std::error_code append(std::string_view bytes) override {
        std::size_t left = disk_.left_.load();
        std::size_t take = 0;
        // The compare-exchange loop claims take bytes atomically, so appends on several threads
        // never write more than the capacity between them; when the exchange fails, left is
        // reloaded and take is worked out again.
        do {
            take = std::min(left, bytes.size());
        } while (!disk_.left_.compare_exchange_weak(left, left - take));
        // Only the claimed prefix is written; an error from the real file is returned as it is and
        // is not counted as a failed append.
        if (take > 0)
            if (std::error_code e = file_->append(bytes.substr(0, take))) return e;
        // Example: with 5 bytes left, appending 8 bytes writes 5, leaves 0 and returns
        // no_space_on_device; every later non-empty append takes 0 and fails the same way.
        if (take == bytes.size()) return {};
        ++disk_.failed_;
        return std::make_error_code(std::errc::no_space_on_device);
    }
    std::error_code sync() override {
        const std::error_code e = file_->sync();
        if (!e) {
            std::lock_guard<std::mutex> lock(disk_.mutex_);
            // A path stays in the set once it is synced, even after it is renamed.
            disk_.synced_.insert(path_);
        }
        return e;
    }
    std::error_code close() override { return file_->close(); }

private:
    FullDisk& disk_;
    std::unique_ptr<platform::WritableFile> file_;
    const std::filesystem::path path_;
};

std::error_code FullDisk::rename(const std::filesystem::path& from, const std::filesystem::path& to) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The source path decides which count goes up, so a file that was synced and then renamed
        // counts as synced.
        ++(synced_.count(from) ? syncedRenames_ : unsyncedRenames_);
    }
    return platform::diskFileSystem().rename(from, to);
}

std::unique_ptr<platform::WritableFile> FullDisk::createFile(const std::filesystem::path& path,
                                                             std::optional<std::filesystem::perms> permissions,
                                                             std::error_code& error) {
    auto file = platform::diskFileSystem().createFile(path, permissions, error);
    // On failure the disk's error is left in error and no wrapper is made.
    if (!file) return nullptr;
    return std::make_unique<File>(*this, std::move(file), path);
}

std::unique_ptr<platform::WritableFile> FullDisk::openForAppend(const std::filesystem::path& path,
                                                                std::optional<std::uintmax_t> keep,
                                                                std::error_code& error) {
    auto file = platform::diskFileSystem().openForAppend(path, keep, error);
    if (!file) return nullptr;
    return std::make_unique<File>(*this, std::move(file), path);
}

}  // namespace caixing::testing
