// The crash journal of a copy run: what a run that was killed (power loss, the
// out-of-memory killer, a crash, the exit confirmation) needs to go on where it
// stopped. It holds the run's item list, the package kind and path, and one entry
// per finished item (its record, or that it failed), each appended and flushed to
// disk as it is made.
//
// File layout (bytes; texts are GBK):
//   "CAIXING-JOURNAL 1\n"
//   then entries, each "<tag> <length> <md5 of payload>\n" <payload> "\n":
//     run     origin, package kind, package path, row count, 4 fields per row
//     ok      row number, record (with its quote markers, before the link pass)
//     failed  row number
// Payload fields are netstrings ("<length>:<bytes>,"), so any byte may stand in
// a field. The run entry is written with the magic line in one step; the first
// entry that is cut short, fails its checksum or does not make sense ends the
// journal: it and everything after it are dropped, never trusted.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "copyrun/copy_settings.h"
#include "itemlist/item_list.h"

namespace caixing::copyrun {

// Who ran the run: the program's window or caixing-cli.
enum class JournalOrigin { Program, CommandLine };

struct JournalRun {
    JournalOrigin origin = JournalOrigin::Program;
    OutputKind kind = OutputKind::Unset;
    std::string savePath;                // GBK
    std::vector<itemlist::ItemRow> rows;  // the run's rows, row k at index k - 1
};

// One finished item: the record appended for it, or nothing when it failed.
struct JournalEntry {
    int row = 0;  // 1-based
    std::optional<std::string> record;
    bool operator==(const JournalEntry&) const = default;
};

struct JournalContents {
    JournalRun run;
    std::vector<JournalEntry> entries;  // in the order they were made
    std::size_t validBytes = 0;        // where the trusted part of the file ends
    bool damagedTail = false;          // bytes after validBytes were dropped
    // The number of distinct rows that are finished.
    int finishedRows() const { return static_cast<int>(entries.size()); }
};

// The first bytes of a journal: the magic line and the run entry.
std::string journalStartBytes(const JournalRun& run);
// The bytes of one entry.
std::string journalEntryBytes(const JournalEntry& entry);
// Reads a journal. Nothing when the magic line or the run entry is not whole and
// sound (such a file holds nothing worth going on with). An entry for a row out
// of range or for a row already finished ends the trusted part like a damaged one.
std::optional<JournalContents> readJournal(std::string_view bytes);

}  // namespace caixing::copyrun
