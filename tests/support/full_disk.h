// A disk that fills up midway, installed in place of the real one
// (platform::ScopedFileSystem): every call goes on to the disk, but no more than
// capacity bytes are written in all. The append that crosses the limit writes
// the bytes up to it and then fails with "no space left on device", as does
// every append after it.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <set>

#include "platform/file_system.h"

namespace caixing::testing {

class FullDisk : public platform::FileSystem {
public:
    explicit FullDisk(std::size_t capacity) : left_(capacity) {}

    std::unique_ptr<platform::WritableFile> createFile(const std::filesystem::path& path,
                                                       std::optional<std::filesystem::perms> permissions,
                                                       std::error_code& error) override;
    std::unique_ptr<platform::WritableFile> openForAppend(const std::filesystem::path& path,
                                                          std::optional<std::uintmax_t> keep,
                                                          std::error_code& error) override;
    std::error_code syncFolder(const std::filesystem::path& folder) override {
        return platform::diskFileSystem().syncFolder(folder);
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override;
    std::error_code remove(const std::filesystem::path& path) override {
        return platform::diskFileSystem().remove(path);
    }
    std::error_code createDirectory(const std::filesystem::path& path) override {
        return platform::diskFileSystem().createDirectory(path);
    }

    // Appends that were cut short.
    int failedAppends() const { return failed_.load(); }
    // Renames of a file that was handed to the disk (synced) before, and of one
    // that was not: after a power cut the latter may leave an empty file.
    int syncedRenames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return syncedRenames_;
    }
    int unsyncedRenames() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return unsyncedRenames_;
    }

private:
    class File;
    std::atomic<std::size_t> left_;
    std::atomic<int> failed_{0};
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> synced_;
    int syncedRenames_ = 0;
    int unsyncedRenames_ = 0;
};

// FullDisk installed for the lifetime of the object.
class InstalledFullDisk {
public:
    explicit InstalledFullDisk(std::size_t capacity) : disk(capacity) {}
    FullDisk disk;

private:
    platform::ScopedFileSystem installed_{&disk};
};

}  // namespace caixing::testing
