// The file system under the program's writes: the files written through
// platform/paths.h (packages, list files, settings files, pictures) and the
// folders created there go through fileSystem(), so a test can put a file system
// there that fails on demand (a disk that fills up midway) and check what the
// program leaves behind. Reads and status queries go to the disk directly.
// (XmlDocument::saveToFile, below this layer, writes directly.)
//
// Installed like the window port: one process-wide pointer, set for a scope with
// ScopedFileSystem. Until one is set, the disk is used. Paths here are native
// (see fsPath in platform/paths.h). Nothing here throws; errors are values.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/scoped_port.h"

namespace caixing::platform {

// A file open for writing.
class WritableFile {
public:
    virtual ~WritableFile() = default;
    // Appends bytes; the system's error when not all of them could be written.
    virtual std::error_code append(std::string_view bytes) = 0;
    // Flushes and closes the file (also after a failed append); the error of the
    // flush or close.
    virtual std::error_code close() = 0;
};

class FileSystem {
public:
    virtual ~FileSystem() = default;
    // Creates a file, or empties an existing one, for writing. permissions, when
    // given, are set before the first byte is written. nullptr (and error set)
    // when the file cannot be opened.
    virtual std::unique_ptr<WritableFile> createFile(const std::filesystem::path& path,
                                                     std::optional<std::filesystem::perms> permissions,
                                                     std::error_code& error) = 0;
    // Renames from over to (replacing a file at to in one step).
    virtual std::error_code rename(const std::filesystem::path& from, const std::filesystem::path& to) = 0;
    // Removes one file; no error when it does not exist.
    virtual std::error_code remove(const std::filesystem::path& path) = 0;
    // Creates one folder (its parent must exist); no error when it exists.
    virtual std::error_code createDirectory(const std::filesystem::path& path) = 0;
};

// The process-wide file system.
FileSystem& fileSystem();
// Installs files (not owned; nullptr restores the disk). Returns the previous one.
FileSystem* setFileSystem(FileSystem* files);

// Installs a file system for the lifetime of a scope.
using ScopedFileSystem = ScopedPort<FileSystem, setFileSystem>;

// The disk itself (what fileSystem() is until another is installed); a fake can
// pass the calls it does not change on to it.
FileSystem& diskFileSystem();

}  // namespace caixing::platform
