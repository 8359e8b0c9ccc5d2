// The program as one object: the process-wide records (item list, run log,
// listing walk, credentials, copy settings), the main window and everything that
// ties its controls to the core (collection, list commands, the copy run). main()
// makes one, runs start() and then the event loop; tests do the same with a run
// directory of their own.
// Listing pages are read through the embedded browser: a 16 x 24 web view on the
// page "开始" whose page a QtListingBrowser drives, with waits that keep the
// window processing events. Tests that need no web engine for the listing pages
// can ask for the headless browser instead.
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/qt_window_port.h"
#include "app/startup.h"
#include "collect/collector.h"
#include "collect/listing_browser.h"
#include "itemlist/item_list.h"
#include "itemlist/list_autosave.h"
#include "collect/listing_walk.h"
#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/credentials.h"
#include "history/copy_history.h"
#include "sync/shop_sync.h"
#include "platform/run_folders.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"

class QApplication;
class QTimer;
class QWebEngineView;

namespace caixing::app {

class ListCommands;
class MainWindow;
class QtCopyRunView;
class WalkPause;

// What reads the listing pages of a collection.
enum class ListingBrowserKind {
    Embedded,  // the web view on the page "开始" (the program's own)
    Headless,  // collect::HttpListingBrowser: plain web requests, no web view
};

struct ProgramSetup {
    // Where the settings file, the key file, temp.xlsx and the default package live.
    platform::RunFolders folders;
    ListingBrowserKind browser = ListingBrowserKind::Embedded;
    // The hosts for this run only (sandbox mode); unset: section SITE of the
    // settings file. Nothing of it is written to the settings file.
    std::optional<platform::SiteSettings> site;
    // Whether the seller's own keys (the key file) are used at start-up when
    // present; off in sandbox mode, whose gateway knows only its own keys.
    bool localKeys = true;
    // Try mode (caixing --sandbox): at start the log names the sandbox's shop
    // addresses and the shop mode is chosen with the first one in the input box.
    bool trySandbox = false;
};

class Program {
public:
    // Sets the process-wide site settings (setup.site, else the settings file's
    // section SITE) and installs the Qt window port. An embedded browser needs
    // the environment of browser::prepareEnvironment().
    explicit Program(ProgramSetup setup);
    // The portable layout in runDirectory (GBK), hosts from its settings file.
    explicit Program(const std::string& runDirectory, ListingBrowserKind browser = ListingBrowserKind::Embedded)
        : Program(ProgramSetup{platform::portableFolders(runDirectory), browser, std::nullopt, true}) {}
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The start-up services for this program (network, settings, process).
    StartupServices startupServices();
    StartupOutcome start() { return start(startupServices()); }
    StartupOutcome start(const StartupServices& services);

    MainWindow& window() { return *window_; }
    itemlist::ItemList& items() { return items_; }
    platform::RunLog& log() { return log_; }
    copyrun::CopySettings& copySettings() { return settings_; }
    const copyrun::CredentialPool& credentials() const { return credentials_; }
    copyrun::CopyRun& copyRun() { return *run_; }
    QtCopyRunView& runView() { return *view_; }
    ListCommands& listCommands() { return *commands_; }
    collect::ListingBrowser& listingBrowser() { return *browser_; }
    // The embedded listing view; null with the headless browser.
    QWebEngineView* listingView() const { return listingView_; }
    std::string settingsPath() const { return setup_.folders.settingsFile(); }
    // Where copy runs keep their journals: the data folder's "journal" (GBK).
    std::string journalFolder() const;
    // The copy history: "history.sqlite" in the data folder. Every copied offer
    // is recorded, with the shop or category it was added from when known.
    history::CopyHistory& copyHistory() { return *history_; }
    // Asks, for each journal of a run of the program's that did not end (newest
    // first), whether to go on with it: yes resumes it (the list, the save path
    // and the package kind of that run; only the rows not yet finished are
    // copied), no deletes the journal. True when a run was resumed. start()
    // calls it once start-up is done.
    bool offerResume();
    // The item list's autosave file in the data folder (GBK).
    std::string listAutosavePath() const;
    // Writes the item list to its autosave file now if it changed since the last
    // write (the program does so a second after a change, and before it ends).
    void saveList();
    const ProgramSetup& setup() const { return setup_; }
    // Where listing walks keep their progress: the data folder's "walks" (GBK).
    std::string walkRecordFolder() const;
    // The pause of a walk at a check or login page (its login window).
    WalkPause& walkPause() { return *pause_; }

private:
    void addToList();
public:
    // "同步店铺": walks the shop in the input box, compares its offers with the copy
    // history and writes the new and changed offers as packages and the gone
    // ones as a list into the folder of the save path (sync/shop_sync.h). Runs
    // on the window thread, which keeps processing events meanwhile. A walk
    // that meets a check pauses as "添加到列表" does; one that does not end
    // (the check abandoned, or "停止") compares nothing, since the offers it did
    // not reach would be taken for gone. "停止" also ends the reading and the
    // copy runs (a package keeps what its run copied; the gone list is not written).
    void syncShop();
private:
    void openSummary();
    void autosaveDue();
    void showTryAddresses();

    ProgramSetup setup_;
    QtWindowPort port_;
    platform::ScopedWindowPort installedPort_;
    itemlist::ItemList items_;
    platform::RunLog log_;
    collect::ListingWalk walk_;
    copyrun::CredentialPool credentials_;
    copyrun::CopySettings settings_;
    std::unique_ptr<MainWindow> window_;
    QWebEngineView* listingView_ = nullptr;  // owned by the page "开始"
    std::unique_ptr<collect::ListingBrowser> browser_;
    std::unique_ptr<collect::Collector> collector_;
    std::unique_ptr<WalkPause> pause_;
    // A "同步店铺" going on: its stop, and its walk while it walks ("停止" ends both).
    std::shared_ptr<std::atomic<bool>> syncStop_;
    collect::Collector* syncWalk_ = nullptr;
    ListCommands* commands_ = nullptr;  // owned by the collection page
    std::unique_ptr<QtCopyRunView> view_;
    std::unique_ptr<itemlist::ListAutosave> autosave_;
    QTimer* autosaveTimer_ = nullptr;  // owned by the window
    bool autosaveFailing_ = false;     // a failure was logged; the next success clears it
    std::unique_ptr<history::CopyHistory> history_;
    std::unique_ptr<sync::NotedSources> sources_;  // the history with the rows' listing addresses
    // Last: a run still going ends (and its workers are joined) before anything
    // it uses goes away.
    std::unique_ptr<copyrun::CopyRun> run_;
};

// The whole program: style, Program, start-up, event loop. setup.folders and
// setup.site are what main() decided for this process. Returns the exit code.
// atExit runs right before the process ends (it ends at once, without unwinding).
int runProgram(QApplication& application, ProgramSetup setup, std::function<void()> atExit = {});

}  // namespace caixing::app
