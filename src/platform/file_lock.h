// An advisory lock that a process holds on a file while the file is its own (a
// copy run's journal), so that another process can tell a file in use from one
// left behind: the system releases the lock when its holder ends, however it
// ends (a crash, a kill, a power cut). Two locks on one file conflict also
// within one process.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace caixing::platform {

class FileLock {
public:
    // Takes the lock on the existing file at path without waiting. Nothing
    // when another holder has it or the file cannot be opened.
    static std::unique_ptr<FileLock> tryLock(const std::filesystem::path& path);
    static std::unique_ptr<FileLock> tryLock(const std::string& gbkPath);
    // Releases the lock.
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    explicit FileLock(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;
};

}  // namespace caixing::platform
