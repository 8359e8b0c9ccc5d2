// A fresh folder under the system's temporary folder, removed with its content
// at the end of the test.
#pragma once

#include <filesystem>
#include <random>
#include <string>

namespace caixing::platform {

class TempFolder {
public:
    TempFolder() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() /
                ("caixing-test-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directory(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // A path inside the folder as text (ASCII names only, so GBK = UTF-8).
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace caixing::platform
