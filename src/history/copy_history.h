// The copy history: one row per offer that a run (the window, caixing-cli copy,
// a shop sync) has copied, with the facts a later sync compares against: title,
// lowest and highest price, stock, the SKU table and the main pictures (as
// digests), the package it went into and when.
//
// The database is an SQLite file (WAL journal; every statement prepared with
// bound parameters). Its schema version is PRAGMA user_version; opening a file of
// an older version migrates it in one transaction. The history is never needed
// for a run to go on: every operation reports failure as a value with a reason,
// and the caller says so once and carries on.
//
// Texts (titles, addresses, paths) are GBK bytes as the core keeps them; the
// database stores them as blobs, so no byte is ever reinterpreted. The file path
// is a native path (UTF-8 here), never GBK.
//
// Records are written in batches: recordCopied keeps a record in memory and a
// batch goes to the file in one transaction when it is full, when its oldest
// record has waited a second, on flush(), and before anything else reads or
// writes through the same object (so this object sees its own records; once a
// batch has failed, a read tries it again without waiting for the file and
// otherwise sees what the file holds). What a process that dies loses of a batch, the copy run's crash journal holds
// (it catches up on resume, see holds()).
//
// Thread-safe: one connection, one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/mutex.h"

struct sqlite3;

namespace caixing::history {

class Statement;

// What is known of one offer when it was copied (or, for a sync, read).
struct OfferSnapshot {
    std::string offerId;
    std::string title;          // GBK, cleaned as in the package
    std::string source;         // the shop or category address it was collected from; empty: unknown
    std::int64_t priceLow = -1;   // in hundredths of a yuan over price ranges and SKUs; -1: none
    std::int64_t priceHigh = -1;
    std::int64_t stock = -1;      // amountOnSale; -1: the reply has none
    int skuCount = 0;
    std::string skuDigest;      // MD5 hex of the SKU table (specs, prices, stock)
    std::string pictureDigest;  // MD5 hex of the main picture addresses in order
    std::string packagePath;    // GBK
    std::string packageKind;    // "taobao" or "business"
    std::string copiedAt;       // local time "YYYY-MM-DD HH:MM:SS"
    // Set by a sync that found the offer gone; empty while it is listed.
    std::string goneAt;
    int copyCount = 0;

    // Whether the supplier's offer differs in anything a sync reports as changed.
    bool differsFrom(const OfferSnapshot& other) const;
    bool operator==(const OfferSnapshot&) const = default;
};

// Where a record goes when a run finishes an item. CopyHistory is the real one.
class HistorySink {
public:
    virtual ~HistorySink() = default;
    // Records one copied offer. False, and why set (GBK), when it (or a record
    // kept back before it) was not recorded.
    virtual bool recordCopied(const OfferSnapshot& offer, std::string& why) = 0;
    // Writes the records kept back. False, and why set, when they were not written.
    virtual bool flush(std::string& why) = 0;
    // Whether the history already holds this copy of the offer: its row names
    // the same package and was copied at the snapshot's time or later. False
    // also when the history cannot be read.
    virtual bool holds(const OfferSnapshot& offer) = 0;
    // Adds to a run's snapshot what this sink would add to it when recording
    // (where the offer was collected from), so that a snapshot kept elsewhere
    // (the crash journal) records the same row later. Nothing by default.
    virtual void complete(OfferSnapshot& offer) { (void)offer; }
};

class CopyHistory : public HistorySink {
public:
    // The schema this build writes.
    static constexpr int kSchemaVersion = 2;
    // Records written between two copies of the WAL into the database file.
    static constexpr int kRecordsPerCheckpoint = 4096;
    // Records kept back at most before they are written in one transaction.
    static constexpr int kRecordsPerCommit = 64;
    // A batch whose oldest record has waited this long is written with the next record.
    static constexpr std::chrono::milliseconds kLongestWait{1000};

    // A history at path, opened (and created or migrated) on first use, so that
    // making one never fails; the first operation reports a file that cannot be
    // opened, is locked or is not a database.
    explicit CopyHistory(std::string nativePath);
    ~CopyHistory() override;
    CopyHistory(const CopyHistory&) = delete;
    CopyHistory& operator=(const CopyHistory&) = delete;

    // Opens now. False, and why set, when the file cannot be used.
    bool open(std::string& why);
    // The schema version of the open file (0 when it is not open).
    int schemaVersion();

    // Inserts or updates the offer's row: the facts are replaced, the copy count
    // goes up by one, a gone mark is cleared. An empty copiedAt is the time of
    // this call. The record joins the batch kept back; the call that writes the
    // batch reports its failure (the file locked past the busy timeout, damaged),
    // and the batch is then kept whole for the next write. The first record also
    // opens the file and reports a file that cannot be used.
    bool recordCopied(const OfferSnapshot& offer, std::string& why) override;
    bool flush(std::string& why) override;
    bool holds(const OfferSnapshot& offer) override;
    // Marks an offer gone at the given time (a sync no longer finds it).
    bool markGone(std::string_view offerId, std::string_view when, std::string& why);

    // The row of one offer, if it was ever copied (nothing also when the file
    // cannot be read).
    std::optional<OfferSnapshot> find(std::string_view offerId);
    // Which of the IDs were ever copied. Nothing when the file cannot be read.
    std::optional<std::vector<bool>> known(const std::vector<std::string>& offerIds);
    // Every row, the last copied first; with a filter, those whose ID, title or
    // source contains it (case-blind for ASCII).
    std::optional<std::vector<OfferSnapshot>> all(std::string_view filter = {});
    // The rows collected from source that are not marked gone.
    std::optional<std::vector<OfferSnapshot>> fromSource(std::string_view source);

    const std::string& path() const { return path_; }
    // How long a write waits for another connection's transaction to end
    // (2 s unless set). Takes effect at once.
    void setBusyTimeout(std::chrono::milliseconds wait);
    // The transactions that wrote batches so far.
    std::int64_t batchesWritten();

private:
    bool openLocked(std::string& why) REQUIRES(mutex_);
    // Writes the batch kept back in one transaction (nothing to do: true).
    bool writePendingLocked(std::string& why) REQUIRES(mutex_);
    // Opens and writes the batch kept back before a read. False when the file
    // cannot be used.
    bool readyToReadLocked() REQUIRES(mutex_);

    const std::string path_;
    platform::Mutex mutex_;
    sqlite3* db_ GUARDED_BY(mutex_) = nullptr;
    std::unique_ptr<Statement> upsert_ GUARDED_BY(mutex_);  // prepared on the first record
    int recordsSinceCheckpoint_ GUARDED_BY(mutex_) = 0;
    std::vector<OfferSnapshot> pending_ GUARDED_BY(mutex_);  // kept back, in the order recorded
    std::int64_t pendingSince_ GUARDED_BY(mutex_) = 0;     // steady clock ms of pending_'s first record
    std::int64_t batches_ GUARDED_BY(mutex_) = 0;
    int busyTimeoutMs_ GUARDED_BY(mutex_) = 2000;
    bool batchFailed_ GUARDED_BY(mutex_) = false;  // the last try to write pending_ failed
};

// The local time of the platform clock as "YYYY-MM-DD HH:MM:SS".
std::string historyTimeNow();

}  // namespace caixing::history
