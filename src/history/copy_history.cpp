#include "history/copy_history.h"

#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "platform/clock.h"
#include "text/timestamp.h"

namespace caixing::history {
namespace {

// The first schema: the offer's facts without its SKU table and pictures.
constexpr const char* kSchema1 =
    "CREATE TABLE offers("
    " offer_id TEXT PRIMARY KEY,"
    " title BLOB NOT NULL,"
    " source BLOB NOT NULL,"
    " price_low INTEGER NOT NULL,"
    " price_high INTEGER NOT NULL,"
    " stock INTEGER NOT NULL,"
    " package_path BLOB NOT NULL,"
    " package_kind TEXT NOT NULL,"
    " copied_at TEXT NOT NULL,"
    " copy_count INTEGER NOT NULL);";

// Each step takes the schema from version i + 1 to i + 2.
constexpr const char* kMigrations[] = {
    // 1 -> 2: the SKU table and main pictures as digests, the gone mark, and the
    // look-ups of a sync (by source) and of the history window (by time).
    "ALTER TABLE offers ADD COLUMN sku_count INTEGER NOT NULL DEFAULT 0;"
    "ALTER TABLE offers ADD COLUMN sku_digest TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE offers ADD COLUMN picture_digest TEXT NOT NULL DEFAULT '';"
    "ALTER TABLE offers ADD COLUMN gone_at TEXT NOT NULL DEFAULT '';"
    "CREATE INDEX offers_by_source ON offers(source);"
    "CREATE INDEX offers_by_time ON offers(copied_at);",
};
static_assert(std::size(kMigrations) == CopyHistory::kSchemaVersion - 1);

// A copied offer: inserted, or its facts replaced and its count raised. Kept
// prepared for the life of the connection: a run writes one per item.
constexpr const char* kUpsert =
    "INSERT INTO offers(offer_id, title, source, price_low, price_high, stock, sku_count, sku_digest,"
    " picture_digest, package_path, package_kind, copied_at, gone_at, copy_count)"
    " VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, '', 1)"
    " ON CONFLICT(offer_id) DO UPDATE SET title = excluded.title,"
    " source = CASE WHEN length(excluded.source) > 0 THEN excluded.source ELSE source END,"
    " price_low = excluded.price_low, price_high = excluded.price_high, stock = excluded.stock,"
    " sku_count = excluded.sku_count, sku_digest = excluded.sku_digest,"
    " picture_digest = excluded.picture_digest, package_path = excluded.package_path,"
    " package_kind = excluded.package_kind, copied_at = excluded.copied_at, gone_at = '',"
    " copy_count = copy_count + 1";

constexpr const char* kColumns =
    "offer_id, title, source, price_low, price_high, stock, sku_count, sku_digest, picture_digest,"
    " package_path, package_kind, copied_at, gone_at, copy_count";

std::string errorText(sqlite3* db, std::string_view what) {
    std::string why(what);
    why += ": ";
    why += db ? sqlite3_errmsg(db) : "out of memory";
    return why;
}

}  // namespace

// One prepared statement, finalized at the end of its scope.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    Statement& text(int i, std::string_view v) {
        sqlite3_bind_text(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& blob(int i, std::string_view v) {
        sqlite3_bind_blob(stmt_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    Statement& integer(int i, std::int64_t v) {
        sqlite3_bind_int64(stmt_, i, v);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step() { return sqlite3_step(stmt_); }
    // Ready to step again with new bindings.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string column(int i) const {
        const void* p = sqlite3_column_blob(stmt_, i);
        const int n = sqlite3_column_bytes(stmt_, i);
        return p ? std::string(static_cast<const char*>(p), static_cast<std::size_t>(n)) : std::string();
    }
    std::int64_t number(int i) const { return sqlite3_column_int64(stmt_, i); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

namespace {

OfferSnapshot readRow(const Statement& s) {
    OfferSnapshot o;
    o.offerId = s.column(0);
    o.title = s.column(1);
    o.source = s.column(2);
    o.priceLow = s.number(3);
    o.priceHigh = s.number(4);
    o.stock = s.number(5);
    o.skuCount = static_cast<int>(s.number(6));
    o.skuDigest = s.column(7);
    o.pictureDigest = s.column(8);
    o.packagePath = s.column(9);
    o.packageKind = s.column(10);
    o.copiedAt = s.column(11);
    o.goneAt = s.column(12);
    o.copyCount = static_cast<int>(s.number(13));
    return o;
}

bool exec(sqlite3* db, const char* sql, std::string& why) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    why = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

// Lower-case ASCII letters; other bytes (GBK included) as they are.
std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

}  // namespace

bool OfferSnapshot::differsFrom(const OfferSnapshot& other) const {
    if (title != other.title || priceLow != other.priceLow || priceHigh != other.priceHigh || stock != other.stock)
        return true;
    // A row of the first schema has no digests: those facts are unknown, not changed.
    const bool skusKnown = !skuDigest.empty() && !other.skuDigest.empty();
    if (skusKnown && (skuDigest != other.skuDigest || skuCount != other.skuCount)) return true;
    const bool picturesKnown = !pictureDigest.empty() && !other.pictureDigest.empty();
    return picturesKnown && pictureDigest != other.pictureDigest;
}

CopyHistory::CopyHistory(std::string nativePath) : path_(std::move(nativePath)) {}

CopyHistory::~CopyHistory() {
    platform::MutexLock lock(mutex_);
    // Nobody is left to hear of a failure: whoever needed to know has flushed.
    std::string why;
    if (db_) writePendingLocked(why);
    upsert_.reset();
    if (db_) sqlite3_close_v2(db_);
}

bool CopyHistory::open(std::string& why) {
    platform::MutexLock lock(mutex_);
    return openLocked(why);
}

bool CopyHistory::openLocked(std::string& why) {
    if (db_) return true;
    {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
        if (!folder.empty()) std::filesystem::create_directories(folder, ec);
    }
    sqlite3* db = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        why = errorText(db, "cannot open " + path_);
        sqlite3_close_v2(db);
        return false;
    }
    // Another program holding the file gets a moment before this one gives up.
    sqlite3_busy_timeout(db, busyTimeoutMs_);
    auto fail = [&](std::string_view what) {
        why = what.empty() ? why : errorText(db, what);
        why = path_ + ": " + why;
        sqlite3_close_v2(db);
        return false;
    };
    std::string detail;
    // Commits append to the WAL without waiting for the disk (a crash of the
    // program loses nothing; a power cut may lose the last records). Copying the
    // WAL back into the file, which does wait for the disk, is left to the
    // batch writes every kRecordsPerCheckpoint records and to closing, so a
    // run's items do not each pay for it.
    if (!exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL; PRAGMA wal_autocheckpoint=0;", detail)) {
        why = detail;
        return fail({});
    }
    int version = 0;
    {
        Statement s(db, "PRAGMA user_version");
        if (!s.ok() || s.step() != SQLITE_ROW) return fail("cannot read the schema version");
        version = static_cast<int>(s.number(0));
    }
    if (version > kSchemaVersion) {
        why = "schema version " + std::to_string(version) + " is newer than this program's " +
              std::to_string(kSchemaVersion);
        return fail({});
    }
    if (version < kSchemaVersion) {
        std::string steps = "BEGIN IMMEDIATE;";
        if (version == 0) steps += kSchema1;
        for (int v = version == 0 ? 1 : version; v < kSchemaVersion; ++v) steps += kMigrations[v - 1];
        // The version is a constant of this build, never input.
        steps += "PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";COMMIT;";
        if (!exec(db, steps.c_str(), detail)) {
            exec(db, "ROLLBACK;", detail);
            why = "schema upgrade from version " + std::to_string(version) + " failed: " + sqlite3_errmsg(db);
            return fail({});
        }
    }
    db_ = db;
    return true;
}

int CopyHistory::schemaVersion() {
    platform::MutexLock lock(mutex_);
    if (!db_) return 0;
    std::string why;
    writePendingLocked(why);
    Statement s(db_, "PRAGMA user_version");
    return s.ok() && s.step() == SQLITE_ROW ? static_cast<int>(s.number(0)) : 0;
}

void CopyHistory::setBusyTimeout(std::chrono::milliseconds wait) {
    platform::MutexLock lock(mutex_);
    busyTimeoutMs_ = static_cast<int>(wait.count());
    if (db_) sqlite3_busy_timeout(db_, busyTimeoutMs_);
}

std::int64_t CopyHistory::batchesWritten() {
    platform::MutexLock lock(mutex_);
    return batches_;
}

bool CopyHistory::recordCopied(const OfferSnapshot& o, std::string& why) {
    platform::MutexLock lock(mutex_);
    if (!openLocked(why)) return false;
    const std::int64_t now = platform::currentClock().steadyMilliseconds();
    if (pending_.empty()) pendingSince_ = now;
    pending_.push_back(o);
    if (pending_.back().copiedAt.empty()) pending_.back().copiedAt = historyTimeNow();
    if (static_cast<int>(pending_.size()) < kRecordsPerCommit && now - pendingSince_ < kLongestWait.count())
        return true;
    return writePendingLocked(why);
}

bool CopyHistory::flush(std::string& why) {
    platform::MutexLock lock(mutex_);
    return writePendingLocked(why);
}

bool CopyHistory::writePendingLocked(std::string& why) {
    if (pending_.empty()) return true;
    if (!openLocked(why)) return false;
    if (!upsert_) upsert_ = std::make_unique<Statement>(db_, kUpsert);
    if (!upsert_->ok()) {
        why = errorText(db_, path_);
        upsert_.reset();
        batchFailed_ = true;
        return false;
    }
    // Waits for another connection's write up to the busy timeout; then the
    // batch stays as it is for the next write.
    if (sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) != SQLITE_OK) {
        why = errorText(db_, path_);
        batchFailed_ = true;
        return false;
    }
    Statement& s = *upsert_;
    bool done = true;
    for (const OfferSnapshot& o : pending_) {
        s.reset();
        s.text(1, o.offerId).blob(2, o.title).blob(3, o.source).integer(4, o.priceLow).integer(5, o.priceHigh);
        s.integer(6, o.stock).integer(7, o.skuCount).text(8, o.skuDigest).text(9, o.pictureDigest);
        s.blob(10, o.packagePath).text(11, o.packageKind).text(12, o.copiedAt);
        if (s.step() != SQLITE_DONE) {
            done = false;
            break;
        }
    }
    if (done && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) done = false;
    if (!done) {
        why = errorText(db_, path_);
        s.reset();
        // Nothing of the batch stays written: the next write repeats it whole.
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        batchFailed_ = true;
        return false;
    }
    batchFailed_ = false;
    s.reset();  // lets go of its bound copies
    ++batches_;
    recordsSinceCheckpoint_ += static_cast<int>(pending_.size());
    pending_.clear();
    if (recordsSinceCheckpoint_ >= kRecordsPerCheckpoint) {
        // Passive: readers and writers elsewhere are never waited for; what
        // they hold is copied by a later checkpoint.
        sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        recordsSinceCheckpoint_ = 0;
    }
    return true;
}

bool CopyHistory::readyToReadLocked() {
    std::string why;
    if (!openLocked(why)) return false;
    // A batch that cannot be written now is not the read's to report: its
    // writer's next call does; the read sees what the file holds. Once a batch
    // has failed, a read tries it without waiting for the file, so that a file
    // held by another program does not cost every read the busy timeout.
    if (batchFailed_) sqlite3_busy_timeout(db_, 0);
    writePendingLocked(why);
    sqlite3_busy_timeout(db_, busyTimeoutMs_);
    return true;
}

bool CopyHistory::holds(const OfferSnapshot& offer) {
    const std::optional<OfferSnapshot> row = find(offer.offerId);
    return row && row->packagePath == offer.packagePath && row->copiedAt >= offer.copiedAt;
}

bool CopyHistory::markGone(std::string_view offerId, std::string_view when, std::string& why) {
    platform::MutexLock lock(mutex_);
    if (!openLocked(why) || !writePendingLocked(why)) return false;
    Statement s(db_, "UPDATE offers SET gone_at = ?2 WHERE offer_id = ?1");
    if (!s.ok() || s.text(1, offerId).text(2, when).step() != SQLITE_DONE) {
        why = errorText(db_, path_);
        return false;
    }
    return true;
}

std::optional<OfferSnapshot> CopyHistory::find(std::string_view offerId) {
    platform::MutexLock lock(mutex_);
    if (!readyToReadLocked()) return std::nullopt;
    const std::string sql = std::string("SELECT ") + kColumns + " FROM offers WHERE offer_id = ?1";
    Statement s(db_, sql.c_str());
    if (!s.ok() || s.text(1, offerId).step() != SQLITE_ROW) return std::nullopt;
    return readRow(s);
}

std::optional<std::vector<bool>> CopyHistory::known(const std::vector<std::string>& offerIds) {
    platform::MutexLock lock(mutex_);
    if (!readyToReadLocked()) return std::nullopt;
    Statement s(db_, "SELECT 1 FROM offers WHERE offer_id = ?1");
    if (!s.ok()) return std::nullopt;
    std::vector<bool> out;
    out.reserve(offerIds.size());
    for (const std::string& id : offerIds) {
        const int r = s.text(1, id).step();
        if (r != SQLITE_ROW && r != SQLITE_DONE) return std::nullopt;
        out.push_back(r == SQLITE_ROW);
        s.reset();
    }
    return out;
}

std::optional<std::vector<OfferSnapshot>> CopyHistory::all(std::string_view filter) {
    platform::MutexLock lock(mutex_);
    if (!readyToReadLocked()) return std::nullopt;
    const std::string sql =
        std::string("SELECT ") + kColumns + " FROM offers ORDER BY copied_at DESC, offer_id";
    Statement s(db_, sql.c_str());
    if (!s.ok()) return std::nullopt;
    const std::string needle = asciiLower(filter);
    std::vector<OfferSnapshot> out;
    int r;
    while ((r = s.step()) == SQLITE_ROW) {
        OfferSnapshot o = readRow(s);
        if (!needle.empty() && asciiLower(o.offerId).find(needle) == std::string::npos &&
            asciiLower(o.title).find(needle) == std::string::npos &&
            asciiLower(o.source).find(needle) == std::string::npos)
            continue;
        out.push_back(std::move(o));
    }
    if (r != SQLITE_DONE) return std::nullopt;
    return out;
}

std::optional<std::vector<OfferSnapshot>> CopyHistory::fromSource(std::string_view source) {
    platform::MutexLock lock(mutex_);
    if (!readyToReadLocked()) return std::nullopt;
    const std::string sql =
        std::string("SELECT ") + kColumns + " FROM offers WHERE source = ?1 AND gone_at = '' ORDER BY offer_id";
    Statement s(db_, sql.c_str());
    if (!s.ok()) return std::nullopt;
    s.blob(1, source);
    std::vector<OfferSnapshot> out;
    int r;
    while ((r = s.step()) == SQLITE_ROW) out.push_back(readRow(s));
    if (r != SQLITE_DONE) return std::nullopt;
    return out;
}

std::string historyTimeNow() {
    const std::tm t = text::civilTime(platform::currentClock().localMilliseconds());
    char buf[96];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return buf;
}

}  // namespace caixing::history
