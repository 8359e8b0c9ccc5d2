/*
 * Checks a save path before a run and takes the lock that gives one run its package. checkSavePath
 * tests the extension, then the picture folder, then whether the path is the list file, then the
 * name length, and returns the first problem it finds. savePathProblemText turns that problem into
 * the window's message. fitsCodePage tests a GBK round trip. lockPackage makes a lock file beside
 * the journal folder and tries to lock it.
 */
#include "copyrun/start_checks.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "copyrun/run_journal.h"
#include "platform/file_lock.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/codepage.h"

namespace caixing::copyrun {

namespace fs = std::filesystem;

namespace {

// The longest suffix platform::temporarySuffix() gives: ".tmp", ten digits, "-",
// ten digits.
constexpr std::size_t kTemporarySuffixBytes = 25;
// The longest file name the system takes, in bytes of its native name.
constexpr std::size_t kMaxNameBytes = 255;

fs::path normalised(const std::string& gbkPath) {
    std::error_code ec;
    // The path is made absolute where possible, or kept as given, then normalised lexically, so
    // "a/./b.csv" and "a/b.csv" compare equal.
    fs::path p = fs::absolute(platform::fsPath(gbkPath), ec);
    if (ec) p = platform::fsPath(gbkPath);
    return p.lexically_normal();
}

}  // namespace

SavePathProblem checkSavePath(const std::string& savePath, const fs::path& listFile) {
    const platform::OutputLocation where = platform::deriveOutputLocation(savePath);
    const std::string name = savePath.substr(where.saveDirectory.size());
    // The file name needs a '.' after its first character: ".csv" fails and "a.csv" passes. An
    // empty base name fails too.
    if (name.size() < 2 || name.find('.', 1) == std::string::npos || where.saveBaseName.empty())
        return SavePathProblem::NoExtension;
    std::error_code ec;
    const fs::path pictures = platform::fsPath(where.saveDirectory + where.saveBaseName);
    // With error codes, exists gives false when it fails, so a spot that cannot be checked passes.
    if (fs::exists(pictures, ec) && !fs::is_directory(pictures, ec)) return SavePathProblem::PictureFolderIsFile;
    if (!listFile.empty()) {
        std::error_code failed;
        fs::path b = fs::absolute(listFile, failed);
        if (failed) b = listFile;
        const fs::path a = normalised(savePath);
        b = b.lexically_normal();
        // The textual comparison is tried first. equivalent also catches other spellings of the
        // same file, and it is asked only once the save path exists.
        if (a == b || (fs::exists(a, ec) && fs::equivalent(a, b, ec))) return SavePathProblem::SameAsList;
    }
    // A 231-byte name plus 25 gives 256, which is over 255 and refused. A 230-byte name passes.
    if (platform::fsPath(savePath).filename().native().size() + kTemporarySuffixBytes > kMaxNameBytes)
        return SavePathProblem::NameTooLong;
    return SavePathProblem::None;
}

std::string savePathProblemText(SavePathProblem problem, const std::string& savePath) {
    const platform::OutputLocation where = platform::deriveOutputLocation(savePath);
    switch (problem) {
        case SavePathProblem::None:
            return {};
        case SavePathProblem::NoExtension:
            return text::gbk("保存的文件名要有扩展名（如 .csv），图片放在与它同名的文件夹里：") + savePath;
        case SavePathProblem::PictureFolderIsFile:
            return text::gbk("图片文件夹的位置已有一个同名文件：") + where.saveDirectory + where.saveBaseName;
        case SavePathProblem::SameAsList:
            return text::gbk("数据包不能保存为列表文件本身：") + savePath;
        case SavePathProblem::NameTooLong:
            return text::gbk("保存的文件名太长：") + savePath;
    }
    return {};
}

// A character GBK lacks comes back changed, so the round trip no longer equals the input.
bool fitsCodePage(std::string_view utf8) { return text::gbkToUtf8(text::utf8ToGbk(utf8)) == utf8; }

std::unique_ptr<platform::FileLock> lockPackage(const fs::path& journalFolder, const std::string& savePath) {
    // Beside the journal folder, not in it: that folder holds journals only.
    fs::path lockFolder = journalFolder;
    // Appends to the last name, so "journals" becomes the sibling folder "journals.locks", not a
    // subfolder.
    lockFolder += ".locks";
    fs::path lockFile = lockFolder / journalPath(journalFolder, savePath).filename();
    lockFile += ".lock";
    std::error_code ec;
    // Errors here are ignored; a folder that could not be made shows up as the open below failing.
    fs::create_directories(lockFolder, ec);
    {
        // Append mode creates a missing file without emptying an existing one. The stream closes
        // at the end of the block, before the lock is tried.
        std::ofstream touch(lockFile, std::ios::binary | std::ios::app);
        if (!touch) return nullptr;
    }
    return platform::FileLock::tryLock(lockFile);
}

}  // namespace caixing::copyrun
