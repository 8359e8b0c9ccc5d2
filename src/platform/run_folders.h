// Where the program keeps its files. One decision for the whole process, made
// by decideRunFolders() and asked for through runFolders():
//
// Portable (a marker file "caixing.portable" or a folder "options" beside the
// executable; a build tree has the marker): everything beside the program.
//   settings  <exe folder>/options/options.ini (and keys.xml)
//   data      <exe folder>/data
//   cache     <exe folder>             (temp.xlsx)
//   packages  <exe folder>             (the proposed default data package)
//
// Installed (otherwise): the user's folders by the XDG base-directory rules
// (a variable that is unset, empty or not an absolute path is ignored).
//   settings  $XDG_CONFIG_HOME/caixing  (default ~/.config/caixing)
//   data      $XDG_DATA_HOME/caixing    (default ~/.local/share/caixing)
//   cache     $XDG_CACHE_HOME/caixing   (default ~/.cache/caixing)
//   packages  <documents folder>/caixing (default documents folder ~/Documents)
// With neither a home folder nor XDG variables the program stays portable.
//
// All paths are native (std::filesystem::path, from the environment as it is),
// without a trailing separator: they are the program's own and never pass
// through the package's code page, so a home folder whose name GBK cannot hold
// works like any other. Only where a path becomes one that a package names (the
// proposed default package) is it converted, and checked, at that point.
// Folders are not created here; ensureFolder() makes one (with its parents)
// when a file is written.
#pragma once

#include <filesystem>
#include <string>

namespace caixing::platform {

inline constexpr const char* kPortableMarker = "caixing.portable";

struct RunFolders {
    bool portable = false;
    std::filesystem::path settingsFolder;  // options.ini, keys.xml
    std::filesystem::path dataFolder;      // browser profile, cookies, autosaved list, journal
    std::filesystem::path cacheFolder;     // temp.xlsx
    std::filesystem::path packageFolder;   // where default data packages are proposed

    std::filesystem::path settingsFile() const;  // settingsFolder + "/options.ini"
    std::filesystem::path keyFile() const;       // settingsFolder + "/keys.xml"

    bool operator==(const RunFolders&) const = default;
};

// What the decision looks at, gathered from the process and its environment
// (native paths).
struct RunFolderInputs {
    std::filesystem::path executableFolder;  // empty: unknown
    bool portableMarker = false;             // marker file or "options" folder beside the executable
    std::filesystem::path home;
    std::filesystem::path xdgConfigHome;
    std::filesystem::path xdgDataHome;
    std::filesystem::path xdgCacheHome;
    std::filesystem::path documents;  // the user's documents folder; empty: home + "/Documents"
};

RunFolders decideRunFolders(const RunFolderInputs& inputs);

// The portable layout around folder (tests and callers that name a folder).
RunFolders portableFolders(const std::filesystem::path& folder);

// The inputs as this process sees them: its executable's folder (and what lies
// beside it), HOME and the XDG variables; documents is left empty.
RunFolderInputs environmentInputs();

// The process-wide decision: the one set by setRunFolders(), else
// decideRunFolders(environmentInputs()) made on first use.
const RunFolders& runFolders();
// Sets the process-wide decision; call it at start-up before other threads run
// (the program does, to feed in the desktop's documents folder).
void setRunFolders(RunFolders folders);

// Shorthand for runFolders().dataFolder: where data that outlives a run lives.
inline const std::filesystem::path& dataFolder() { return runFolders().dataFolder; }

// Creates the folder and any missing parents. True when it exists afterwards.
bool ensureFolder(const std::filesystem::path& path);
bool ensureFolder(const std::string& gbkPath);

}  // namespace caixing::platform
