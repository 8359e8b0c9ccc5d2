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
// All paths are GBK text without a trailing separator. Folders are not created
// here; ensureFolder() makes one (with its parents) when a file is written.
#pragma once

#include <string>

namespace caixing::platform {

inline constexpr const char* kPortableMarker = "caixing.portable";

struct RunFolders {
    bool portable = false;
    std::string settingsFolder;  // options.ini, keys.xml
    std::string dataFolder;      // browser profile, cookies, autosaved list, journal
    std::string cacheFolder;     // temp.xlsx
    std::string packageFolder;   // where default data packages are proposed

    std::string settingsFile() const;  // settingsFolder + "/options.ini"
    std::string keyFile() const;       // settingsFolder + "/keys.xml"

    bool operator==(const RunFolders&) const = default;
};

// What the decision looks at, gathered from the process and its environment
// (paths as GBK text).
struct RunFolderInputs {
    std::string executableFolder;  // empty: unknown
    bool portableMarker = false;   // marker file or "options" folder beside the executable
    std::string home;
    std::string xdgConfigHome;
    std::string xdgDataHome;
    std::string xdgCacheHome;
    std::string documents;  // the user's documents folder; empty: home + "/Documents"
};

RunFolders decideRunFolders(const RunFolderInputs& inputs);

// The portable layout around folder (tests and callers that name a folder).
RunFolders portableFolders(const std::string& folder);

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
inline const std::string& dataFolder() { return runFolders().dataFolder; }

// Creates the folder and any missing parents. True when it exists afterwards.
bool ensureFolder(const std::string& gbkPath);

}  // namespace caixing::platform
