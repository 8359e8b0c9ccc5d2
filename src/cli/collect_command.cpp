// caixing-cli collect: fills an item list from one item, one shop category or a
// whole shop, exactly as "添加到列表" does in the window, and writes it as a
// list file. The command's own thread plays the window thread.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "cli/command.h"
#include "cli/progress_line.h"
#include "collect/collector.h"
#include "collect/http_listing_browser.h"
#include "itemlist/list_file.h"
#include "platform/paths.h"
#include "platform/progress.h"
#include "platform/run_folders.h"
#include "platform/run_log.h"
#include "platform/site_settings.h"
#include "platform/window_port.h"
#include "text/codepage.h"
#include "web/transfer_limits.h"
#include "web/web_request.h"

namespace caixing::cli {
namespace {

const char* const kHelp =
    "usage: caixing-cli [--sandbox] collect (--single|--list|--shop) ADDRESS --out LIST.txt\n"
    "                           [--settings FILE] [--no-page-wait] [--quiet] [--fresh]\n"
    "\n"
    "Collects items from the marketplace the way the window's \"添加到列表\" does and\n"
    "writes them to a list file that \"导入列表\" reads back.\n"
    "\n"
    "  --single ADDRESS   one item page\n"
    "  --list ADDRESS     one category of a shop (scid=, catId=, category-,\n"
    "                     offerlist_ or keywords= addresses)\n"
    "  --shop ADDRESS     every listing page of a whole shop\n"
    "  --out LIST.txt     the list file to write (GBK, replaced as a whole)\n"
    "  --settings FILE    settings file whose [SITE] section names the marketplace\n"
    "                     hosts (default: the program's own options.ini)\n"
    "  --sandbox          collect from the bundled sandbox; an address on a\n"
    "                     *.localhost host without a port gets the sandbox's port\n"
    "                     (--shop shop-1.localhost/)\n"
    "  --no-page-wait     take each listing page as soon as it arrived instead of\n"
    "                     waiting at least three seconds per page as the window does\n"
    "  --fresh            start the walk over even when an earlier one over the\n"
    "                     same address stopped before its last page\n"
    "  --quiet            no progress line (\"第 p/P 页 · 已添加 k 个宝贝\"), which is\n"
    "                     shown on stderr only when stderr is a terminal\n"
    "\n"
    "An address without \"http://\" gets it. The operation log is printed as it\n"
    "grows, and the list file is written after every listing page.\n"
    "\n"
    "A shop or category walk keeps its progress in the data folder. When a walk\n"
    "over the same address stopped before its last page, the command continues\n"
    "it from the first page not read (\"continuing: page p of P\" on stderr),\n"
    "keeping the rows already in --out and adding none of them again.\n"
    "\n"
    "Exit status: 0 list written, 1 nothing collected or the list could not be\n"
    "written, 2 bad usage or input, 3 the walk met the marketplace's security\n"
    "check or login page: the rows so far are written and the address to open\n"
    "is printed; open it in caixing's login window, then run the same command\n"
    "again.\n";

// Every argument error of this command goes through here: one line naming the problem, a pointer
// to --help, and exit status 2.
int fail(const std::string& message) {
    std::fprintf(stderr, "caixing-cli collect: %s\n(see 'caixing-cli collect --help')\n", message.c_str());
    return kBadInput;
}

// A sandbox address typed without its port ("shop-1.localhost/") with the port
// of this run's sandbox; other addresses as they are.
std::string withSandboxPort(const std::string& address, const platform::SiteSettings& sandbox) {
    const std::string url = collect::withScheme(address);
    const std::size_t hostStart = url.find("://") + 3;
    std::size_t hostEnd = url.find_first_of("/?#", hostStart);
    if (hostEnd == std::string::npos) hostEnd = url.size();
    const std::string host = url.substr(hostStart, hostEnd - hostStart);
    const std::string suffix = ".localhost";
    // A host that already has a port, or that does not end in ".localhost", returns the address as
    // it was given, without the scheme added above.
    if (host.find(':') != std::string::npos || host.size() < suffix.size() ||
        host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
        return address;
    const std::string& gateway = sandbox.openApiGatewayHost;  // "gw.localhost:PORT"
    return url.substr(0, hostEnd) + gateway.substr(gateway.rfind(':')) + url.substr(hostEnd);
}

// Takes the arguments in any order and checks every input before the network is used. It then runs
// the collector on this thread and writes the list file, returning one of the exit codes of
// command.h.
int runCollect(const std::vector<std::string>& args) {
    collect::CollectionMode mode = collect::CollectionMode::None;
    std::string address, out, settings;
    bool noPageWait = false;
    bool quiet = false;
    bool fresh = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (a == "--no-page-wait") {
            noPageWait = true;
            continue;
        }
        if (a == "--quiet") {
            quiet = true;
            continue;
        }
        if (a == "--fresh") {
            fresh = true;
            continue;
        }
        // Only the mode options, --out and --settings take a value; any other word, including a
        // bare address, is rejected.
        const bool takesValue = a == "--single" || a == "--list" || a == "--shop" || a == "--out" || a == "--settings";
        if (!takesValue) return fail("unknown argument '" + a + "'");
        // A value must be present and non-empty. A value that starts with '-' is still taken, so
        // "--out --quiet" names a file "--quiet".
        if (i + 1 >= args.size() || args[i + 1].empty()) return fail(a + " needs a value");
        const std::string& value = args[++i];
        if (a == "--out") {
            out = value;
        } else if (a == "--settings") {
            settings = value;
        } else {
            // Repeating --out or --settings keeps the last value, but a second mode option is an
            // error.
            if (mode != collect::CollectionMode::None) return fail("give only one of --single, --list, --shop");
            mode = a == "--single" ? collect::CollectionMode::Single
                   : a == "--list" ? collect::CollectionMode::List
                                   : collect::CollectionMode::Shop;
            address = value;
        }
    }
    if (mode == collect::CollectionMode::None) return fail("one of --single, --list, --shop is required");
    if (out.empty()) return fail("--out is required");

    // Arguments arrive in UTF-8; the core works in GBK.
    const std::string gbkOut = text::utf8ToGbk(out);
    std::string why;
    // canWriteFileAt fills why with the reason, which is appended after the quoted UTF-8 name.
    if (!platform::canWriteFileAt(gbkOut, why)) return fail("the list file '" + out + "' " + why);
    std::string gbkSettings = text::utf8ToGbk(settings);
    // Without --settings, the program's own settings file is used unchecked; a file named by the
    // user must exist as a regular file.
    if (gbkSettings.empty()) {
        gbkSettings = platform::runFolders().settingsFile();
    } else {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(platform::fsPath(gbkSettings), ec))
            return fail("settings file '" + settings + "' cannot be read");
    }

    std::string sandboxError;
    // sandboxSite returns nothing without --sandbox, so only a failed start with --sandbox stops
    // the command here, with status 1.
    const std::optional<platform::SiteSettings> sandbox = sandboxSite(sandboxError);
    if (commonOptions().sandbox && !sandbox) {
        std::fprintf(stderr, "caixing-cli collect: the sandbox could not be started: %s\n", sandboxError.c_str());
        return kFailed;
    }
    // The sandbox's port is added to the address before anything else reads it.
    if (sandbox) address = withSandboxPort(address, *sandbox);

    web::initialize();
    platform::QueueWindowPort port;
    // The queue port stays installed as this thread's window port until runCollect returns.
    platform::ScopedWindowPort scopedPort(&port);
    // The global site settings are replaced before the collector is built: the sandbox's hosts,
    // else those of the settings file.
    platform::siteSettings() = sandbox ? *sandbox : platform::loadSiteSettings(gbkSettings);
    const platform::SiteSettings& site = platform::siteSettings();

    ProgressLine progress(!quiet);
    platform::RunLog log;
    echoLog(log, progress);
    // Notices about transfer limits go into the same log, and so reach the echo, while
    // limitNotices lives.
    web::LimitNoticeScope limitNotices([&log](std::string_view line) { log.line(line); });

    itemlist::ItemList list;
    collect::ListingWalk walk;
    collect::HttpListingBrowser browser;
    collect::Collector collector(list, log, walk, browser, site);
    showWalk(collector, progress, noPageWait);
    // Shop and category walks keep their progress; one cut short continues
    // with the rows already in --out.
    collector.setWalkRecordFolder(platform::runFolders().dataFolder + "/walks");
    // Asked when a recorded walk over the same address stopped early; returning false starts at
    // page 1. Past page 1, the rows of the earlier pages must come back from --out. Otherwise the
    // list is cleared and the walk starts over: for example, page 4 of 10 with no readable --out
    // starts again at page 1.
    collector.setContinueQuestion([&](int page, int total) {
        if (fresh) return false;
        if (page > 1 && itemlist::importList(list, gbkOut).status != itemlist::ListFileStatus::Done) {
            std::fprintf(stderr, "caixing-cli collect: '%s' holds none of the pages read before; starting over\n",
                         out.c_str());
            list.clearList();
            return false;
        }
        std::fprintf(stderr, "continuing: page %d of %d\n", page, total);
        return true;
    });
    // The list file follows the walk page by page, so a walk cut short keeps
    // what it read.
    collector.setPageReadObserver([&](int) { itemlist::exportList(list, gbkOut); });
    collector.setMode(mode);
    // The address, given in UTF-8 on the command line, reaches the collector in GBK.
    collector.addToList(text::utf8ToGbk(address));
    progress.finish();

    // One last export after the walk; its status decides the exit code unless the walk was
    // blocked.
    const itemlist::ListFileOutcome outcome = itemlist::exportList(list, gbkOut);
    // A blocked walk exits with 3 even when the list could not be written; the item count is
    // printed only when the list was written.
    if (collector.lastOutcome() == collect::WalkOutcome::Blocked) {
        if (outcome.status == itemlist::ListFileStatus::Done)
            std::fprintf(stdout, "%d items written to %s\n", outcome.rows, out.c_str());
        std::fprintf(stderr,
                     "caixing-cli collect: stopped at the marketplace's check or login page %s: open it in "
                     "caixing's login window, then run the same command again\n",
                     text::gbkToUtf8(collector.blockedAddress()).c_str());
        return kNeedsCheck;
    }
    switch (outcome.status) {
        // NothingToDo means there were no rows to write, so the file is left alone and the exit
        // status is 1.
        case itemlist::ListFileStatus::NothingToDo:
            std::fprintf(stderr, "caixing-cli collect: no items collected; '%s' not written\n", out.c_str());
            return kFailed;
        case itemlist::ListFileStatus::CannotWrite:
            std::fprintf(stderr, "caixing-cli collect: '%s' could not be written\n", out.c_str());
            return kFailed;
        // Any other status counts as written, and its row count is reported.
        default:
            std::fprintf(stdout, "%d items written to %s\n", outcome.rows, out.c_str());
            return kDone;
    }
}

// Adds "collect" to commands() during static initialization, as the other commands do.
const CommandRegistration registration{
    Command{"collect", "collect items of an item, category or shop address into a list file", runCollect}};

}  // namespace
}  // namespace caixing::cli
