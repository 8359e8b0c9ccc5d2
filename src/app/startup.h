// The start-up sequence: splash, the credentials (the seller's own keys when
// stored, else the configuration document; without any the program ends with
// code 0 unless keys are entered then), the default package path, the
// window height, the settings, the tray, the memory-trim timer and the affinity,
// then the main window is shown. What touches the network or the process comes
// in through StartupServices, so tests can run the sequence against a sandbox
// or fakes.
#pragma once

#include <QString>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "copyrun/credentials.h"

namespace caixing::app {

class MainWindow;
class Tray;

struct StartupServices {
    // Finds the keys (copyrun::resolveKeys: the seller's own keys when stored,
    // else the configuration document) and fills the credential pool with them.
    std::function<copyrun::KeyResolution()> resolveKeys;
    // Stores one pair as the seller's own keys and fills the pool from them;
    // the number of entries (0: not stored). Unset: keys are not offered.
    std::function<int(const std::string& appkey, const std::string& appsecret)> saveLocalCredentials;
    std::filesystem::path packageFolder;  // where the default package is proposed (native, no trailing separator)
    std::function<std::int64_t()> epochSeconds;
    // Puts the default package path into the save-path box and the output location.
    std::function<void(const std::filesystem::path& path)> setSavePath;
    // Loads the settings file into the settings page and the copy settings.
    std::function<void()> loadSettings;
    std::function<void()> trimMemory;
    std::function<void()> pinToFirstCpu;
    int splashPauseMs = 300;
};

struct StartupOutcome {
    bool ready = false;  // false: the program ends with exitCode
    int exitCode = 0;
    int credentials = 0;
    QString splashStatus;  // the status line last shown
};

// Runs the sequence on the GUI thread. On success the window is shown and owns
// the tray icon and the trim timer.
StartupOutcome runStartup(MainWindow& window, const StartupServices& services);

// The default package path: packageFolder + "/aliT" + seconds + ".csv".
std::filesystem::path defaultPackagePath(const std::filesystem::path& packageFolder, std::int64_t seconds);

// The line under "预定信息 加载失败，请重新启动--": which address failed, why, and
// what to do (enter own keys, or try the sandbox).
QString startupFailureDetail(const copyrun::KeyResolution& keys, bool offerKeys);

}  // namespace caixing::app
