// The crash journal of a copy run: what a run that was killed (power loss, the
// out-of-memory killer, a crash, the exit confirmation) needs to go on where it
// stopped. It holds the run's item list, the package kind and path, and one entry
// per finished item (its record, or that it failed), each appended and flushed to
// disk as it is made.
//
// File layout (bytes; texts are GBK):
//   "CAIXING-JOURNAL 1\n"
//   then entries, each "<tag> <length> <md5 of payload>\n" <payload> "\n":
//     run     origin, package kind, package path, row count, 4 fields per row,
//             then the rest of the run's settings (picture folder, the picture
//             and link options, the price rule, check-after-run); a journal
//             written before they were stored ends after the rows
//     ok      row number, record (with its quote markers, before the link pass),
//             then, when the run records a copy history, the offer's snapshot
//             as the history gets it: offer ID, title, source, lowest price,
//             highest price, stock, SKU count, SKU digest, picture digest,
//             copied-at time (the package path and kind are the run's); an
//             entry without them (a run with no history, or written before
//             they were stored) ends after the record
//     failed  row number
// Payload fields are netstrings ("<length>:<bytes>,"), so any byte may stand in
// a field. The run entry is written with the magic line in one step; the first
// entry that is cut short, fails its checksum or does not make sense ends the
// journal: it and everything after it are dropped, never trusted.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copyrun/copy_settings.h"
#include "copyrun/run_config.h"
#include "history/copy_history.h"
#include "itemlist/item_list.h"
#include "platform/mutex.h"

namespace caixing::platform {
class FileLock;
class WritableFile;
}  // namespace caixing::platform

namespace caixing::copyrun {

// Who ran the run: the program's window or caixing-cli.
enum class JournalOrigin { Program, CommandLine };

struct JournalRun {
    JournalOrigin origin = JournalOrigin::Program;
    // The settings the run began with (config.kind and config.savePath name the package).
    RunConfig config;
    // False for a journal that stored only the package kind and path: the rest
    // of config is then the default (the picture folder derived from the path).
    bool wholeConfig = true;
    std::vector<itemlist::ItemRow> rows;  // the run's rows, row k at index k - 1
};

// One finished item: the record appended for it, or nothing when it failed.
struct JournalEntry {
    int row = 0;  // 1-based
    std::optional<std::string> record;
    // The copied offer as it went to the history (with a record only): a resumed
    // run records it when the history does not hold it (the batch it was in was
    // never written). packagePath and packageKind are not stored.
    std::optional<history::OfferSnapshot> offer = {};
    bool operator==(const JournalEntry&) const = default;
};

struct JournalContents {
    JournalRun run;
    std::vector<JournalEntry> entries;  // in the order they were made
    std::size_t validBytes = 0;        // where the trusted part of the file ends
    bool damagedTail = false;          // bytes after validBytes were dropped
    // The number of distinct rows that are finished (copied or failed).
    int finishedRows() const { return static_cast<int>(entries.size()); }
    // Of those, the rows copied and the rows that failed (tried again on resume).
    int copiedRows() const {
        int n = 0;
        for (const JournalEntry& e : entries) n += e.record ? 1 : 0;
        return n;
    }
    int failedRows() const { return finishedRows() - copiedRows(); }
};

// The first bytes of a journal: the magic line and the run entry.
std::string journalStartBytes(const JournalRun& run);
// The bytes of one entry.
std::string journalEntryBytes(const JournalEntry& entry);
// Reads a journal. Nothing when the magic line or the run entry is not whole and
// sound (such a file holds nothing worth going on with). An entry for a row out
// of range or for a row already copied ends the trusted part like a damaged one;
// a row that failed may have one later entry (a resumed run tried it again),
// which replaces the failed one.
std::optional<JournalContents> readJournal(std::string_view bytes);

// The folder of the journals of the runs of a program's data folder: its
// "journal" folder, for the window and caixing-cli alike. These paths are the
// program's own (native, platform/run_folders.h); only savePath is GBK.
std::filesystem::path journalFolder(const std::filesystem::path& dataFolder);
// Where the journal of a run that writes the package at savePath (GBK) lives: a
// file in folder (journalFolder of the data folder) named after the path made
// absolute and normal, so every spelling of one file finds one journal.
std::filesystem::path journalPath(const std::filesystem::path& folder, const std::string& savePath);
// The journal files in folder, newest first.
std::vector<std::filesystem::path> journalsIn(const std::filesystem::path& folder);

// A journal file that this process holds: nobody else writes it while it is
// held (platform::FileLock), and it stays on disk when the process dies. Every
// write goes through platform::fileSystem() and is on the disk itself (fsync)
// when the call returns. Thread-safe.
class RunJournal {
public:
    ~RunJournal();
    RunJournal(const RunJournal&) = delete;
    RunJournal& operator=(const RunJournal&) = delete;

    // A new journal at path for run, replacing any file there: written to a
    // temporary file and renamed into place, so nobody ever sees it half made.
    // Nothing, and why set (GBK), when it cannot be made.
    static std::unique_ptr<RunJournal> create(const std::filesystem::path& path, const JournalRun& run,
                                              std::string& why);

    enum class Found {
        Nothing,  // no journal at the path
        InUse,    // another run (this process or another) holds it
        Damaged,  // not a journal, or its run entry is not whole: nothing to go on with
        Ready,    // journal and contents hold it; a damaged tail is already cut off
    };
    struct Opened {
        Found found = Found::Nothing;
        std::unique_ptr<RunJournal> journal;
        JournalContents contents;
    };
    // Takes over a journal left behind at path (a run that did not end).
    static Opened open(const std::filesystem::path& path);

    // Appends one entry and hands it to the disk. False, and why set, when that
    // failed: the journal then takes no more entries (what was written before
    // stays readable; a part of this entry is dropped when it is read).
    bool append(const JournalEntry& entry, std::string& why);
    // Deletes the file (the run is over) and lets go of it.
    void remove();
    const std::filesystem::path& path() const { return path_; }

private:
    RunJournal(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file,
               std::unique_ptr<platform::FileLock> lock, std::string broken = {});

    const std::filesystem::path path_;
    platform::Mutex mutex_;
    std::unique_ptr<platform::WritableFile> file_ GUARDED_BY(mutex_);  // null once broken or removed
    std::string broken_ GUARDED_BY(mutex_);  // why file_ is null, until said once (GBK)
    std::unique_ptr<platform::FileLock> lock_ GUARDED_BY(mutex_);
};

}  // namespace caixing::copyrun
