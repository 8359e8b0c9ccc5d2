// caixing-cli sync --shop ADDRESS --out DIR [--settings FILE] [--no-page-wait] [--quiet]
//
// Keeps the copies of a shop in step with the supplier: walks the shop, reads
// every listed offer, compares it with the copy history of that shop and writes
// into DIR a package of the new offers, a package of the changed ones and the
// list of the offers that are gone; then brings the history up to date. The
// command's own thread plays the window thread, as in 'collect' and 'copy'.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "cli/command.h"
#include "cli/progress_line.h"
#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "copyrun/copy_run.h"
#include "copyrun/copy_settings.h"
#include "copyrun/settings_file.h"
#include "history/copy_history.h"
#include "platform/paths.h"
#include "platform/run_folders.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "sync/shop_sync.h"
#include "text/bytes.h"
#include "text/codepage.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::cli {
namespace {

using text::gbkToUtf8;

// The three file kinds, the exit codes and the summary line described here are what runSync and
// the sync calls below are expected to produce.
const char* const kHelp =
    "usage: caixing-cli [--sandbox] [--key-file FILE] sync --shop ADDRESS --out DIR\n"
    "                   [--settings FILE] [--no-page-wait] [--quiet]\n"
    "\n"
    "Walks a whole shop, reads every offer it lists and compares each with the\n"
    "copy history (what was copied from this shop before). Writes into DIR:\n"
    "  新宝贝_<YYYYMMDD-HHMMSS>.csv  a package (with pictures) of the offers never\n"
    "                              copied before\n"
    "  更新_<YYYYMMDD-HHMMSS>.csv    a package of the copied offers whose title,\n"
    "                              prices, stock, SKUs or main pictures changed\n"
    "  下架_<YYYYMMDD-HHMMSS>.csv    the copied offers the shop no longer lists or\n"
    "                              that were taken down (GBK, comma-separated)\n"
    "A file with nothing in it is not written. Unchanged offers are only read:\n"
    "no picture is fetched for them. The history is brought up to date.\n"
    "\n"
    "  --shop ADDRESS    the shop (as for 'collect --shop')\n"
    "  --out DIR         an existing folder for the three files\n"
    "  --settings FILE   settings file: copy options ([DL_PIC], [SAVE]) and hosts\n"
    "                    ([SITE]); default: the program's own options.ini\n"
    "  --key-file FILE   your own Open API keys (see 'caixing-cli --help')\n"
    "  --no-page-wait    read each listing page as soon as it arrived\n"
    "  --quiet           no progress line\n"
    "\n"
    "One summary line on stderr: \"sync: N new, C changed, G gone, U unchanged\".\n"
    "Exit status: 0 the sync ran (whatever it found), 1 it failed, 2 bad usage or\n"
    "input, 3 the walk was stopped by a security check.\n";

// Every usage error of sync is printed with the command's name and gives exit code 2.
int fail(const std::string& message) { return badInput("sync", message); }

// A CopyRunView with no window: messages go to stderr through the progress line, the end of a run
// ends the line, and completion counts and pause captions are dropped, because runSync prints its
// own summary.
class QuietView : public copyrun::CopyRunView {
public:
    explicit QuietView(ProgressLine& progress) : progress_(progress) {}
    // title and text arrive in GBK; they are joined as "title: text" and converted to UTF-8 only
    // for printing.
    void showMessage(std::string_view title, std::string_view text) override {
        progress_.print(stderr, gbkToUtf8(std::string(title) + ": " + std::string(text) + "\n"));
    }
    void setRunning(bool running) override {
        if (!running) progress_.finish();
    }
    void showCompletion(int, int, int) override {}
    void pauseCaptionChanged(bool) override {}
    void progressChanged(const platform::ProgressSnapshot& s) override {
        progress_.show(gbkToUtf8(platform::copyProgressText(s)));
    }

private:
    ProgressLine& progress_;
};

int runSync(const std::vector<std::string>& args) {
    std::string shop, out;
    std::filesystem::path settingsPath;  // the user's file: native
    bool noPageWait = false, quiet = false;
    // Options may come in any order, and a repeated option overwrites the earlier value. --shop
    // and --out are kept as GBK strings, while --settings stays a native path.
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return kDone;
        }
        if (a == "--no-page-wait" || a == "--quiet") {
            (a == "--quiet" ? quiet : noPageWait) = true;
            continue;
        }
        if (a != "--shop" && a != "--out" && a != "--settings") return fail("unknown argument '" + a + "'");
        if (i + 1 >= args.size() || args[i + 1].empty()) return fail(a + " needs a value");
        if (a == "--settings") settingsPath = std::filesystem::path(args[++i]);
        else (a == "--shop" ? shop : out) = text::utf8ToGbk(args[++i]);
    }
    // Without both --shop and --out the whole help goes to stderr and the exit code is 2.
    if (shop.empty() || out.empty()) {
        std::fputs(kHelp, stderr);
        return kBadInput;
    }
    std::error_code ec;
    // out is GBK, so platform::fsPath turns it back into a path for the check.
    if (!std::filesystem::is_directory(platform::fsPath(out), ec))
        return fail("the folder '" + gbkToUtf8(out) + "' does not exist");
    // out is made absolute when that works; if absolute() fails, it stays as it was given.
    const auto absolute = std::filesystem::absolute(platform::fsPath(out), ec);
    if (!ec) out = text::utf8ToGbk(absolute.string());
    // Only a settings file the user named has to exist; the default file is not checked here.
    if (settingsPath.empty()) {
        settingsPath = platform::runFolders().settingsFile();
    } else if (!std::filesystem::is_regular_file(settingsPath, ec)) {
        return fail("the settings file '" + settingsPath.string() + "' cannot be read");
    }
    // The checks up to here need neither the sandbox nor the network, so bad input exits with 2
    // before either is used.
    if (!namedKeyFileUsable("sync")) return kBadInput;

    std::string sandboxError;
    const std::optional<platform::SiteSettings> sandbox = sandboxSite(sandboxError);
    if (commonOptions().sandbox && !sandbox) {
        std::fprintf(stderr, "caixing-cli sync: the sandbox could not be started: %s\n", sandboxError.c_str());
        return kFailed;
    }
    web::initialize();
    // QueueWindowPort plays the window thread for the copy runs, and ScopedWindowPort keeps it in
    // place until runSync returns; the runs' waits are given to port.waitUntil.
    platform::QueueWindowPort port;
    platform::ScopedWindowPort scopedPort(&port);
    copyrun::CopySettings settings;
    copyrun::SettingsPage page;
    copyrun::loadSettings(settingsPath, page, settings);
    // The global site settings are set, so code that reads platform::siteSettings() sees the
    // sandbox's or the file's hosts; site is a local copy of them.
    platform::siteSettings() = sandbox ? *sandbox : platform::loadSiteSettings(settingsPath);
    const platform::SiteSettings site = platform::siteSettings();

    history::CopyHistory history(historyPath());
    std::string why;
    // The history is opened before the keys are loaded and before the walk, so a history that
    // cannot be used ends the command before the shop is read.
    if (!history.open(why)) {
        std::fprintf(stderr, "caixing-cli sync: the copy history cannot be used: %s\n", gbkToUtf8(why).c_str());
        return kFailed;
    }
    std::string failure;
    const copyrun::CredentialPool keys = loadKeys("sync", site, failure);
    if (keys.empty()) {
        const std::string u = gbkToUtf8(failure);
        // failure is GBK text from loadKeys and is written exactly as it is, with no newline
        // added.
        std::fwrite(u.data(), 1, u.size(), stderr);
        return kFailed;
    }

    ProgressLine progress(!quiet);
    platform::RunLog log;
    echoLog(log, progress);
    // Transfer-limit notices become log lines, so they are echoed above the progress line; the
    // scope ends when runSync returns.
    web::LimitNoticeScope limitNotices([&log](std::string_view line) { log.line(line); });

    // The walk: every offer the shop lists.
    itemlist::ItemList listed;
    collect::ListingWalk walk;
    collect::HttpListingBrowser browser;
    collect::Collector collector(listed, log, walk, browser, site);
    showWalk(collector, progress, noPageWait);
    // A walk that met the security check read only part of the shop: comparing
    // it would call the rest gone.
    bool stoppedByCheck = false;
    // The notice is built as GBK so that it can match the GBK log text; any appended text that
    // contains it marks the walk as stopped by the check.
    const std::string lockedNotice = text::gbk("淘宝锁定");
    log.addObserver([&](std::string_view appended) {
        if (appended.find(lockedNotice) != std::string_view::npos) stoppedByCheck = true;
    });
    collector.setMode(collect::CollectionMode::Shop);
    // The same source string goes to addToList, planSync and SourceStamp.
    const std::string source = sync::shopSource(collect::withScheme(shop));
    collector.addToList(source);
    // The walk's outcome is read as soon as addToList returns, and the progress line is ended
    // first so that the messages below start on a line of their own.
    progress.finish();
    // Either sign of the check gives exit 3, and nothing is compared, read or written.
    if (stoppedByCheck || collector.lastOutcome() == collect::WalkOutcome::Blocked) {
        std::fprintf(stderr, "caixing-cli sync: the walk was stopped by a security check; nothing compared\n");
        return kNeedsCheck;
    }
    std::vector<itemlist::ItemRow> rows;
    // Rows without an item ID are passed over: for example, 40 rows with 2 empty IDs give 38
    // offers to read.
    for (const itemlist::ItemRow& row : listed.rows())
        if (!row.itemId.empty()) rows.push_back(row);
    if (rows.empty()) {
        std::fprintf(stderr, "caixing-cli sync: the shop '%s' listed no offers; nothing compared\n",
                     gbkToUtf8(shop).c_str());
        return kFailed;
    }

    // Every listed offer read and compared.
    std::vector<std::string> ids;
    for (const itemlist::ItemRow& row : rows) ids.push_back(row.itemId);
    std::vector<sync::OfferReading> readings = sync::readOffers(ids, keys, site.openApiGatewayHost);
    // planSync returns nullopt when the history cannot be read; the exit code is then 1 and no
    // file is written.
    const std::optional<sync::SyncPlan> plan = sync::planSync(history, source, rows, readings);
    if (!plan) {
        std::fprintf(stderr, "caixing-cli sync: the copy history cannot be read\n");
        return kFailed;
    }

    // The new and the changed offers copied; the gone ones listed.
    QuietView view(progress);
    sync::SourceStamp sink(history, source);
    sync::SyncRuns runs{settings, keys, site.openApiGatewayHost, log, view, sink,
                        [&port](const std::function<bool()>& done) { port.waitUntil(done); }};
    const sync::SyncWritten written = sync::writeSync(*plan, out, sync::syncStamp(), runs, history);
    // A problem is reported here, but the exit code depends only on written.ok.
    if (!written.problem.empty())
        std::fprintf(stderr, "caixing-cli sync: %s\n", gbkToUtf8(written.problem).c_str());
    const int copiedNew = written.copiedNew, copiedChanged = written.copiedChanged;
    if (plan->unreadable > 0)
        std::fprintf(stderr, "caixing-cli sync: %d offers could not be read and were left as they are\n",
                     plan->unreadable);
    // Printed only when fewer offers were copied than planned, for example "3 of 5 new and 2 of 2
    // changed offers were copied".
    if (copiedNew < static_cast<int>(plan->added.size()) || copiedChanged < static_cast<int>(plan->changed.size()))
        std::fprintf(stderr, "caixing-cli sync: %d of %zu new and %d of %zu changed offers were copied\n", copiedNew,
                     plan->added.size(), copiedChanged, plan->changed.size());
    std::fprintf(stderr, "%s\n", sync::syncSummary(*plan).c_str());
    // The exit code is 0 whenever writing succeeded, even when nothing was new, changed or gone.
    return written.ok ? kDone : kFailed;
}

const CommandRegistration registration{
    Command{"sync", "compare a shop with what was copied from it: new, changed and gone offers", runSync}};

}  // namespace
}  // namespace caixing::cli
