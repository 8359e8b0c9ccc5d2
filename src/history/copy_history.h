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
// Thread-safe: one connection, one lock.
#pragma once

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
};

// Where a record goes when a run finishes an item. CopyHistory is the real one.
class HistorySink {
public:
    virtual ~HistorySink() = default;
    // Records one copied offer. False, and why set (GBK), when it was not recorded.
    virtual bool recordCopied(const OfferSnapshot& offer, std::string& why) = 0;
};

class CopyHistory : public HistorySink {
public:
    // The schema this build writes.
    static constexpr int kSchemaVersion = 2;
    // Records written between two copies of the WAL into the database file.
    static constexpr int kRecordsPerCheckpoint = 4096;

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
    // goes up by one, a gone mark is cleared.
    bool recordCopied(const OfferSnapshot& offer, std::string& why) override;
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

private:
    bool openLocked(std::string& why) REQUIRES(mutex_);

    const std::string path_;
    platform::Mutex mutex_;
    sqlite3* db_ GUARDED_BY(mutex_) = nullptr;
    std::unique_ptr<Statement> upsert_ GUARDED_BY(mutex_);  // prepared on the first record
    int recordsSinceCheckpoint_ GUARDED_BY(mutex_) = 0;
};

// The local time of the platform clock as "YYYY-MM-DD HH:MM:SS".
std::string historyTimeNow();

}  // namespace caixing::history
