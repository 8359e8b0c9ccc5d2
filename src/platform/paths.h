// File-system access. A path that a package names (the save path, the picture
// folder, a list file) is GBK text like every other text inside the core and
// becomes a native path (UTF-8 file names on Linux) only here, where it reaches
// the file system; the paths the program keeps for itself (its settings, data
// and cache folders and what lies in them, platform/run_folders.h) are native
// std::filesystem::path values from the start and never pass through GBK. Each
// function takes either. None of these functions throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace caixing::platform {

// The native path of a GBK path.
std::filesystem::path fsPath(std::string_view gbkPath);

// The folder that holds the running executable, as GBK text without a trailing
// separator; empty when it cannot be found out. Where the program keeps its
// files is decided in run_folders.h, not here.
std::string executableFolder();
// The same folder as a native path; empty when unknown.
std::filesystem::path executableFolderPath();

// A suffix for the name of a temporary file (".tmp" and digits) that no other
// writer in this or another process picks at the same moment.
std::string temporarySuffix();

// The whole file as bytes. False (and out left empty) when it cannot be read.
bool readFile(const std::filesystem::path& path, std::string& out);
bool readFile(const std::string& gbkPath, std::string& out);

// Why a file was not written.
enum class WriteFailure {
    None,            // written
    MissingFolder,   // the folder that should hold the file does not exist
    TargetIsFolder,  // a folder of that name is in the way
    CannotWrite,     // anything else; FileWriteResult::error says what the system reported
};

struct FileWriteResult {
    WriteFailure failure = WriteFailure::None;
    std::error_code error;  // the system's reason; may be empty even when the write failed
    bool ok() const { return failure == WriteFailure::None; }
};

// Who may read a file that writeFileAtomically writes.
enum class FileAccess {
    Keep,       // an existing target keeps its permissions; a new one gets the default
    OwnerOnly,  // only the owner may read and write it (secrets), from its first byte on
};

// Writes the bytes to a temporary file in the same folder and renames it over
// the target, so the target holds either its old or its new content, never a
// part, also after a power cut (the file is synced before the rename). On any
// failure the temporary file is removed and the result says why; a
// missing folder is a failure. Goes through fileSystem() (platform/file_system.h).
FileWriteResult writeFileAtomically(const std::filesystem::path& path, std::string_view bytes,
                                    FileAccess access = FileAccess::Keep);
FileWriteResult writeFileAtomically(const std::string& gbkPath, std::string_view bytes,
                                    FileAccess access = FileAccess::Keep);

// Whether a file can be written at gbkPath: not a folder, and its folder exists
// and takes a new file (tried with a temporary file, the only answer that holds
// for every file system and user). False with why set to the reason otherwise.
bool canWriteFileAt(const std::string& gbkPath, std::string& why);

// Writes the file in place (created or emptied first), through fileSystem(). A
// failure may leave part of the bytes in the file. synced: the bytes are on the
// disk itself (fsync) when the call returns, or the write failed.
FileWriteResult writeFile(const std::filesystem::path& path, std::string_view bytes, bool synced = false);
FileWriteResult writeFile(const std::string& gbkPath, std::string_view bytes, bool synced = false);

// Hands a folder's entries (the files made in it) to the disk, through
// fileSystem(); the system's error when that failed.
std::error_code syncFolder(const std::filesystem::path& path);
std::error_code syncFolder(const std::string& gbkPath);

// Creates one folder through fileSystem(); its parent must exist. True when the
// folder exists afterwards (also when it existed before), false otherwise.
bool createDirectory(const std::filesystem::path& path);
bool createDirectory(const std::string& gbkPath);

}  // namespace caixing::platform
