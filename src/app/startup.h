// The start-up sequence: splash, the configuration document, the credentials
// (without any the program ends with code 0), the default package path, the
// window height, the settings, the tray, the memory-trim timer and the affinity,
// then the main window is shown. What touches the network or the process comes
// in through StartupServices, so tests can run the sequence against a sandbox
// or fakes.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <string>

namespace caixing::app {

class MainWindow;
class Tray;

struct StartupServices {
    std::string configBaseUrl;
    // The body of a GET of url (the configuration request); empty on failure.
    std::function<std::string(const std::string& url)> fetch;
    // Fills the credential pool from the document's bytes; the number of entries.
    std::function<int(const std::string& document)> loadCredentials;
    std::string runDirectory;  // GBK, no trailing separator
    std::function<std::int64_t()> epochSeconds;
    // Puts the default package path into the save-path box and the output location.
    std::function<void(const std::string& gbkPath)> setSavePath;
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

// The default package path: runDirectory + "/aliT" + seconds + ".csv" (GBK).
std::string defaultPackagePath(const std::string& runDirectory, std::int64_t seconds);

}  // namespace caixing::app
