// The checks of a save path made before a run uses the network, and the lock
// that makes a run the only one writing its package.
//
// A save path is refused when the run could only end badly with it: its file
// name has no extension (the picture folder would be the package path itself,
// or the folder above it), a file stands where the picture folder goes, it is
// the list file the run reads, or its name is too long once the package
// write's temporary suffix is added. Characters that the package's code page
// cannot hold are caught where a path becomes GBK (fitsCodePage).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace caixing::platform {
class FileLock;
}

namespace caixing::copyrun {

enum class SavePathProblem {
    None,
    NoExtension,          // the file name has no "." after its first character
    PictureFolderIsFile,  // a file stands where the picture folder goes
    SameAsList,           // the package would overwrite the list file
    NameTooLong,          // file name + the temporary suffix is beyond the system's limit
};

// The first problem of the GBK save path; listFile (native) is the run's list
// file, empty when there is none.
SavePathProblem checkSavePath(const std::string& savePath, const std::filesystem::path& listFile = {});
// The message for the window (GBK), naming the path where that helps.
std::string savePathProblemText(SavePathProblem problem, const std::string& savePath);

// Whether a UTF-8 text survives the trip to GBK (no character turned into "?").
bool fitsCodePage(std::string_view utf8);

// The lock of the package at savePath (GBK), a file in the folder beside
// journalFolder (native) (its name + ".locks"), made when missing and kept. Nothing when another run of this
// or another process holds it, or the lock file cannot be made.
std::unique_ptr<platform::FileLock> lockPackage(const std::filesystem::path& journalFolder, const std::string& savePath);

}  // namespace caixing::copyrun
