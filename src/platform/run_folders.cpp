#include "platform/run_folders.h"

#include "platform/file_system.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/codepage.h"

#include <cstdlib>
#include <optional>
#include <system_error>

namespace caixing::platform {
namespace {

std::string join(const std::string& folder, const char* name) {
    std::string path = folder;
    path.push_back(kPathSeparator);
    path.append(name);
    return path;
}

bool absolute(const std::string& path) {
#ifdef _WIN32
    return path.size() > 2 && path[1] == ':';
#else
    return !path.empty() && path.front() == '/';
#endif
}

// An XDG variable's folder, or home + fallback when the variable is unusable.
std::string baseFolder(const std::string& variable, const std::string& home, const char* fallback) {
    if (absolute(variable)) return variable;
    return home.empty() ? std::string() : join(home, fallback);
}

std::string environment(const char* name) {
    const char* v = std::getenv(name);
    return v ? text::utf8ToGbk(v) : std::string();
}

std::optional<RunFolders>& installed() {
    static std::optional<RunFolders> folders;
    return folders;
}

}  // namespace

std::string RunFolders::settingsFile() const { return join(settingsFolder, "options.ini"); }
std::string RunFolders::keyFile() const { return join(settingsFolder, "keys.xml"); }

RunFolders portableFolders(const std::string& folder) {
    RunFolders f;
    f.portable = true;
    f.settingsFolder = join(folder, "options");
    f.dataFolder = join(folder, "data");
    f.cacheFolder = folder;
    f.packageFolder = folder;
    return f;
}

RunFolders decideRunFolders(const RunFolderInputs& in) {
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
    const std::string home = absolute(in.home) ? in.home : std::string();
    RunFolders f;
    f.settingsFolder = baseFolder(in.xdgConfigHome, home, config);
    f.dataFolder = baseFolder(in.xdgDataHome, home, data);
    f.cacheFolder = baseFolder(in.xdgCacheHome, home, cache);
    const std::string documents = absolute(in.documents) ? in.documents : home.empty() ? std::string() : join(home, "Documents");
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
    in.executableFolder = executableFolder();
    if (!in.executableFolder.empty()) {
        std::error_code ec;
        in.portableMarker = std::filesystem::exists(fsPath(join(in.executableFolder, kPortableMarker)), ec) ||
                            std::filesystem::is_directory(fsPath(join(in.executableFolder, "options")), ec);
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
    if (!f) f = decideRunFolders(environmentInputs());
    return *f;
}

void setRunFolders(RunFolders folders) { installed() = std::move(folders); }

bool ensureFolder(const std::string& gbkPath) {
    if (gbkPath.empty()) return false;
    // Each folder from the top down, through the file-system seam (one that
    // exists is no error; a file in the way is).
    FileSystem& files = fileSystem();
    std::filesystem::path built;
    for (const std::filesystem::path& part : fsPath(gbkPath)) {
        built /= part;
        if (part.empty() || built == built.root_path()) continue;
        if (files.createDirectory(built)) return false;
    }
    return true;
}

}  // namespace caixing::platform
