// A fresh, empty folder under the system's temporary folder, removed with its
// content when the object goes. Names are unique within the process and across
// processes (the process ID is part of them).
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::testing {

class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    // A path inside the folder as text (ASCII names only, so GBK = UTF-8).
    std::string file(std::string_view name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

}  // namespace caixing::testing
