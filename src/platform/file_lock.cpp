/*
 * Takes an exclusive lock on an existing file without blocking and ties its release to the
 * lifetime of the FileLock. Windows locks the first byte through a handle; POSIX uses flock on a
 * descriptor. Both keep the raw handle in handle_, and the destructor releases the lock by closing
 * it.
 */
#include "platform/file_lock.h"

#include "platform/paths.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace caixing::platform {

// Converts the GBK path to a native one with fsPath.
std::unique_ptr<FileLock> FileLock::tryLock(const std::string& gbkPath) { return tryLock(fsPath(gbkPath)); }

#ifdef _WIN32

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& path) {
    // The share flags let other processes still open, write and delete the file; only the lock is
    // exclusive.
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    OVERLAPPED at{};
    // An exclusive lock on byte 0 only; LOCKFILE_FAIL_IMMEDIATELY returns at once when it is held.
    if (!LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        CloseHandle(h);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(reinterpret_cast<std::intptr_t>(h)));
}

FileLock::~FileLock() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

#else

std::unique_ptr<FileLock> FileLock::tryLock(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    // flock locks belong to each opened file, so a second open in this same process also fails
    // here.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return nullptr;
    }
    return std::unique_ptr<FileLock>(new FileLock(fd));
}

FileLock::~FileLock() { ::close(static_cast<int>(handle_)); }

#endif

}  // namespace caixing::platform
