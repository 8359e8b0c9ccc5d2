// The disk, with a record of the permissions each file was created with
// (platform::ScopedFileSystem installs it): a test sees that a secret was owner
// only from its first byte, not just after a later change of mode.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include "platform/file_system.h"

namespace caixing::testing {

class RecordingFiles : public platform::FileSystem {
public:
    using Perms = std::optional<std::filesystem::perms>;

    std::unique_ptr<platform::WritableFile> createFile(const std::filesystem::path& path, Perms permissions,
                                                       std::error_code& error) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A temporary file is recorded under the name it is renamed to.
            const bool temporary = path.extension().string().rfind(".tmp", 0) == 0;
            created_[temporary ? path.parent_path() / path.stem() : path] = permissions;
        }
        return platform::diskFileSystem().createFile(path, permissions, error);
    }
    std::unique_ptr<platform::WritableFile> openForAppend(const std::filesystem::path& path,
                                                          std::optional<std::uintmax_t> keep,
                                                          std::error_code& error) override {
        return platform::diskFileSystem().openForAppend(path, keep, error);
    }
    std::error_code syncFolder(const std::filesystem::path& folder) override {
        return platform::diskFileSystem().syncFolder(folder);
    }
    std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) override {
        return platform::diskFileSystem().rename(from, to);
    }
    std::error_code remove(const std::filesystem::path& path) override {
        return platform::diskFileSystem().remove(path);
    }
    std::error_code createDirectory(const std::filesystem::path& path) override {
        return platform::diskFileSystem().createDirectory(path);
    }

    // The permissions given when target, or the temporary file written beside
    // it ("<target>.tmp..."), was last created; nothing when neither was.
    std::optional<Perms> createdWith(const std::filesystem::path& target) const {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = created_.find(target);
        if (found == created_.end()) return std::nullopt;
        return found->second;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, Perms> created_;
};

}  // namespace caixing::testing
