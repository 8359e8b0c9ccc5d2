// The output location: the data package path and what derives from it. The
// picture folder of a run is saveDirectory + saveBaseName.
#pragma once

#include <string>
#include <string_view>

namespace caixing::platform {

// The separator of folders in paths that the program builds and shows.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

struct OutputLocation {
    std::string savePath;       // full path of the package file (GBK)
    std::string saveDirectory;  // savePath up to and including its last separator
    std::string saveBaseName;   // the file name after it, up to its first "."
};

// Derives directory and base name from a path; positions count bytes. A path
// without separator has an empty directory. A file name without "." has an
// empty base name when the folder part holds a ".", else it is the base name whole.
OutputLocation deriveOutputLocation(std::string_view savePath);

}  // namespace caixing::platform
