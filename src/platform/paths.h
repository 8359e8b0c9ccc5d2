// File-system access for GBK paths. Inside the core a path is GBK text like
// every other text; it becomes a native path (UTF-8 file names on Linux) only
// here, where it reaches the file system. None of these functions throws.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::platform {

// The native path of a GBK path.
std::filesystem::path fsPath(std::string_view gbkPath);

// The folder that holds the running executable, as GBK text without a trailing
// separator; empty when it cannot be found out. Where the program keeps its
// files is decided in run_folders.h, not here.
std::string executableFolder();

// The whole file as bytes. False (and out left empty) when it cannot be read.
bool readFile(const std::string& gbkPath, std::string& out);

// Who may read a file that writeFileAtomically writes.
enum class FileAccess {
    Keep,       // an existing target keeps its permissions; a new one gets the default
    OwnerOnly,  // only the owner may read and write it (secrets), from its first byte on
};

// Writes the bytes to a temporary file in the same folder and renames it over
// the target, so the target holds either its old or its new content, never a
// part. False on any failure (the temporary file is then removed); a missing
// folder is a failure.
bool writeFileAtomically(const std::string& gbkPath, std::string_view bytes,
                         FileAccess access = FileAccess::Keep);

// Whether a file can be written at gbkPath: not a folder, and its folder exists
// and takes a new file (tried with a temporary file, the only answer that holds
// for every file system and user). False with why set to the reason otherwise.
bool canWriteFileAt(const std::string& gbkPath, std::string& why);

// Creates one folder; its parent must exist. True when the folder exists
// afterwards (also when it existed before), false otherwise.
bool createDirectory(const std::string& gbkPath);

}  // namespace caixing::platform
