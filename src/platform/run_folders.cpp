/*
 * Decides, once per process, where settings, data, cache and proposed packages live.
 * environmentInputs() gathers the executable folder, its portable marker and the home and
 * base-directory variables. decideRunFolders() turns these into a RunFolders. It prefers the
 * portable layout, and falls back to it when a per-user folder cannot be formed. runFolders()
 * caches that decision on first use unless setRunFolders() installed one, and ensureFolder()
 * creates folders level by level through the file-system seam.
 */
#include "platform/run_folders.h"

#include "platform/file_system.h"
#include "platform/output_location.h"
#include "platform/paths.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace caixing::platform {
namespace {

namespace fs = std::filesystem;

fs::path join(const fs::path& folder, const char* name) { return folder / fs::path(name); }

bool isAbsolute(const fs::path& path) { return path.is_absolute(); }

// An XDG variable's folder, or home + fallback when the variable is unusable.
fs::path baseFolder(const fs::path& variable, const fs::path& home, const char* fallback) {
    // An empty or relative value is ignored; with no usable home either, the result is empty,
    // which sends decideRunFolders to the portable fallback.
    if (isAbsolute(variable)) return variable;
    return home.empty() ? fs::path() : join(home, fallback);
}

// A variable's value as the system gives it: native bytes, never converted.
fs::path environment(const char* name) {
#ifdef _WIN32
    // The name is widened char by char; every name passed here is ASCII.
    const wchar_t* v = _wgetenv(std::wstring(name, name + std::char_traits<char>::length(name)).c_str());
    return v ? fs::path(v) : fs::path();
#else
    const char* v = std::getenv(name);
    return v ? fs::path(v) : fs::path();
#endif
}

std::optional<RunFolders>& installed() {
    static std::optional<RunFolders> folders;
    return folders;
}

}  // namespace

fs::path RunFolders::settingsFile() const { return join(settingsFolder, "options.ini"); }
fs::path RunFolders::keyFile() const { return join(settingsFolder, "keys.xml"); }

RunFolders portableFolders(const fs::path& folder) {
    RunFolders f;
    f.portable = true;
    f.settingsFolder = join(folder, "options");
    f.dataFolder = join(folder, "data");
    f.cacheFolder = folder;
    f.packageFolder = folder;
    return f;
}

RunFolders decideRunFolders(const RunFolderInputs& in) {
    // The marker wins only when the executable folder is known; otherwise the per-user layout is
    // tried.
    if (in.portableMarker && !in.executableFolder.empty()) return portableFolders(in.executableFolder);
#ifdef _WIN32
    const char* config = "AppData\\Roaming";
    const char* data = "AppData\\Roaming";
    const char* cache = "AppData\\Local";
#else
    const char* config = ".config";
    const char* data = ".local/share";
    const char* cache = ".cache";
#endif
    // Example: HOME=/home/u with XDG_CONFIG_HOME unset gives settings /home/u/.config/caixing,
    // while XDG_CONFIG_HOME=/cfg gives /cfg/caixing.
    const fs::path home = isAbsolute(in.home) ? in.home : fs::path();
    RunFolders f;
    f.settingsFolder = baseFolder(in.xdgConfigHome, home, config);
    f.dataFolder = baseFolder(in.xdgDataHome, home, data);
    f.cacheFolder = baseFolder(in.xdgCacheHome, home, cache);
    const fs::path documents = isAbsolute(in.documents) ? in.documents : home.empty() ? fs::path() : join(home, "Documents");
    // If any one of the four is missing, the whole per-user layout is dropped, so folders are
    // never split between the two layouts.
    if (f.settingsFolder.empty() || f.dataFolder.empty() || f.cacheFolder.empty() || documents.empty()) {
        // Nowhere per user to go: the folder of the program is all there is.
        return in.executableFolder.empty() ? RunFolders{} : portableFolders(in.executableFolder);
    }
    f.settingsFolder = join(f.settingsFolder, "caixing");
    f.dataFolder = join(f.dataFolder, "caixing");
    f.cacheFolder = join(f.cacheFolder, "caixing");
    f.packageFolder = join(documents, "caixing");
    return f;
}

RunFolderInputs environmentInputs() {
    RunFolderInputs in;
    in.executableFolder = executableFolderPath();
    if (!in.executableFolder.empty()) {
        std::error_code ec;
        // One error_code serves both checks; an error reads as absent.
        in.portableMarker = fs::exists(join(in.executableFolder, kPortableMarker), ec) ||
                            fs::is_directory(join(in.executableFolder, "options"), ec);
    }
#ifdef _WIN32
    in.home = environment("USERPROFILE");
    in.xdgConfigHome = environment("APPDATA");
    in.xdgDataHome = environment("APPDATA");
    in.xdgCacheHome = environment("LOCALAPPDATA");
#else
    in.home = environment("HOME");
    in.xdgConfigHome = environment("XDG_CONFIG_HOME");
    in.xdgDataHome = environment("XDG_DATA_HOME");
    in.xdgCacheHome = environment("XDG_CACHE_HOME");
#endif
    return in;
}

const RunFolders& runFolders() {
    std::optional<RunFolders>& f = installed();
    // Inputs are read from the environment only on first use, and only when setRunFolders() has
    // not installed a decision.
    if (!f) f = decideRunFolders(environmentInputs());
    return *f;
}

void setRunFolders(RunFolders folders) { installed() = std::move(folders); }

bool ensureFolder(const std::string& gbkPath) { return !gbkPath.empty() && ensureFolder(fsPath(gbkPath)); }

bool ensureFolder(const fs::path& path) {
    if (path.empty()) return false;
    // Each folder from the top down, through the file-system seam (one that
    // exists is no error; a file in the way is).
    FileSystem& files = fileSystem();
    fs::path built;
    for (const fs::path& part : path) {
        built /= part;
        // Iterating a path yields its root parts and then each name, e.g. "/a/b" gives "/", "a",
        // "b"; the root is never created, nor is the empty part that a trailing separator yields.
        if (part.empty() || built == built.root_path()) continue;
        // A non-false result from createDirectory at any level ends the walk with false, and the
        // levels already made stay in place.
        if (files.createDirectory(built)) return false;
    }
    return true;
}

}  // namespace caixing::platform
