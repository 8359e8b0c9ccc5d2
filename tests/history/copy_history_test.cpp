/*
 * Tests CopyHistory, a SQLite file of copied offers, through its public calls. Copying one offer
 * again updates its single row and raises its copy count, and lookups work by id, by search text
 * and by source. A first-schema file is migrated, and unusable files make calls return false or
 * empty with a reason. Writes are kept in memory until kRecordsPerCommit records, kLongestWait of
 * steady time, a flush, any other call or destruction; a second CopyHistory on the same path shows
 * what has reached the file. Fake clocks fix both wall and steady time so that batches are written
 * only when a test says so.
 */
#include "history/copy_history.h"

#include <atomic>
#include <filesystem>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/files.h"
#include "support/held_write_lock.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Builds a snapshot with fixed facts so that comparisons start equal; copiedAt and copyCount are
// left at their defaults for the history or the test to set.
OfferSnapshot offer(std::string id, std::string source = "http://shop-1.localhost/") {
    OfferSnapshot o;
    o.offerId = std::move(id);
    o.title = text::gbk("韩版连衣裙");
    o.source = std::move(source);
    o.priceLow = 5800;
    o.priceHigh = 8800;
    o.stock = 480;
    o.skuCount = 4;
    o.skuDigest = "a1";
    o.pictureDigest = "b2";
    o.packagePath = "/out/items.csv";
    o.packageKind = "taobao";
    return o;
}

std::vector<std::string> ids(const std::vector<OfferSnapshot>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.offerId);
    return out;
}

// The fake wall clock with a steady clock that moves only when told, so that
// no batch is written for its age unless a test says so.
class SteadyFakeClock : public testing::FakeClock {
public:
    // Starts at 0 and only pass() moves it, so a batch's age grows only when a test calls pass().
    std::int64_t steadyMilliseconds() const override { return steady_.load(); }
    void pass(std::chrono::milliseconds by) { steady_ += by.count(); }

private:
    std::atomic<std::int64_t> steady_{0};
};

// Another program's view of the file: how many rows it holds.
std::size_t rowsSeenElsewhere(const std::string& path) {
    // A separate object, and so its own connection, reads only rows already written to the file,
    // not this test's pending batch.
    CopyHistory other(path);
    const auto rows = other.all();
    // An unreadable file counts as 0 rows, the same as an empty one.
    return rows ? rows->size() : 0;
}

TEST(CopyHistoryTest, RecordsFindsAndCountsCopiesOfOneOffer) {
    testing::TempFolder dir;
    testing::InstalledFakeClock clock;
    CopyHistory history(dir.file("history.sqlite"));
    std::string why;
    ASSERT_TRUE(history.recordCopied(offer("1"), why)) << why;
    // An empty source on a later copy keeps the stored source, as checked below; the price and
    // title changes replace the stored ones.
    OfferSnapshot again = offer("1", "");  // copied again from a list file: the source stays
    again.priceLow = 6000;
    again.title = text::gbk("新标题");
    ASSERT_TRUE(history.recordCopied(again, why)) << why;
    ASSERT_TRUE(history.markGone("1", "2013-12-15 00:00:00", why));
    // Recording clears goneAt again. copyCount reaches 3 from the three recordCopied calls, and
    // markGone adds nothing to it.
    ASSERT_TRUE(history.recordCopied(again, why)) << why;  // copied once more: no longer gone

    const std::optional<OfferSnapshot> found = history.find("1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, text::gbk("新标题"));
    EXPECT_EQ(found->source, "http://shop-1.localhost/");
    EXPECT_EQ(found->priceLow, 6000);
    EXPECT_EQ(found->priceHigh, 8800);
    EXPECT_EQ(found->skuDigest, "a1");
    // No snapshot here sets copiedAt, so this time comes from the installed fake clock.
    EXPECT_EQ(found->copiedAt, "2013-12-14 09:05:07");
    EXPECT_EQ(found->goneAt, "");
    EXPECT_EQ(found->copyCount, 3);
    EXPECT_FALSE(history.find("2"));
    EXPECT_EQ(history.schemaVersion(), CopyHistory::kSchemaVersion);
}

TEST(CopyHistoryTest, KnownAllAndFromSource) {
    testing::TempFolder dir;
    CopyHistory history(dir.file("history.sqlite"));
    std::string why;
    OfferSnapshot a = offer("11"), b = offer("12", "http://shop-2.localhost/"), c = offer("13");
    a.copiedAt = "2026-01-01 10:00:00";
    b.copiedAt = "2026-01-03 10:00:00";
    c.copiedAt = "2026-01-02 10:00:00";
    c.title = "Canvas BAG";
    for (const auto* o : {&a, &b, &c}) ASSERT_TRUE(history.recordCopied(*o, why)) << why;
    ASSERT_TRUE(history.markGone("13", "2026-01-04 10:00:00", why));

    // One bool per id, in the order asked, with unknown ids false.
    EXPECT_EQ(history.known({"12", "99", "11"}), (std::vector<bool>{true, false, true}));
    // b carries the latest copiedAt, c the middle and a the earliest, so the order is 12, 13, 11.
    EXPECT_THAT(ids(*history.all()), ElementsAre("12", "13", "11"));  // the last copied first
    // The text matches the title "Canvas BAG" regardless of case. The next line shows that it also
    // matches the source.
    EXPECT_THAT(ids(*history.all("bag")), ElementsAre("13"));
    EXPECT_THAT(ids(*history.all("shop-2")), ElementsAre("12"));
    // 11 and 13 share this source, but 13 was marked gone, so only 11 is returned.
    EXPECT_THAT(ids(*history.fromSource("http://shop-1.localhost/")), ElementsAre("11"));  // 13 is gone
}

TEST(CopyHistoryTest, FirstSchemaIsMigratedKeepingItsRows) {
    testing::TempFolder dir;
    const std::filesystem::path path = dir.path() / "history.sqlite";
    // The fixture is copied first, so the migration changes the copy and never the shared fixture
    // file.
    std::filesystem::copy_file(std::filesystem::path(CAIXING_FIXTURES) / "history" / "schema1.sqlite", path);
    CopyHistory history(path.string());
    std::string why;
    ASSERT_TRUE(history.open(why)) << why;
    EXPECT_EQ(history.schemaVersion(), 2);

    const std::optional<OfferSnapshot> old = history.find("600000000001");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->title, text::gbk("春季新款连衣裙 A101"));
    EXPECT_EQ(old->source, "http://shop-1.localhost:8866/page/offerlist.htm");
    EXPECT_EQ(old->priceLow, 5800);
    EXPECT_EQ(old->stock, 480);
    EXPECT_EQ(old->copyCount, 2);
    EXPECT_EQ(old->skuDigest, "");
    EXPECT_EQ(old->goneAt, "");
    EXPECT_THAT(ids(*history.fromSource("http://shop-1.localhost:8866/page/offerlist.htm")),
                ElementsAre("600000000001"));

    // Facts the first schema did not keep are unknown, not changed.
    OfferSnapshot now = *old;
    now.skuDigest = "x";
    now.skuCount = 3;
    now.pictureDigest = "y";
    // The migrated row has no SKU or picture digest, so new values there count as no change; a
    // change in stock still does.
    EXPECT_FALSE(now.differsFrom(*old));
    now.stock = 0;
    EXPECT_TRUE(now.differsFrom(*old));

    ASSERT_TRUE(history.recordCopied(now, why)) << why;
    // Recording again adds to the migrated count of 2 and fills in the digest that the old schema
    // lacked.
    EXPECT_EQ(history.find("600000000001")->copyCount, 3);
    EXPECT_EQ(history.find("600000000001")->skuDigest, "x");
}

TEST(CopyHistoryTest, ChangesThatASyncReports) {
    const OfferSnapshot base = offer("1");
    struct Case {
        const char* what;
        void (*change)(OfferSnapshot&);
        bool differs;
    };
    // Each case copies the base and applies one change. Only the package path and copy time may
    // change without being reported.
    const Case cases[] = {
        {"nothing", [](OfferSnapshot&) {}, false},
        {"package and time", [](OfferSnapshot& o) { o.packagePath = "/x.csv", o.copiedAt = "2030-01-01 00:00:00"; }, false},
        {"title", [](OfferSnapshot& o) { o.title += "!"; }, true},
        {"lowest price", [](OfferSnapshot& o) { o.priceLow += 1; }, true},
        {"highest price", [](OfferSnapshot& o) { o.priceHigh += 1; }, true},
        {"stock", [](OfferSnapshot& o) { o.stock = 0; }, true},
        {"SKU table", [](OfferSnapshot& o) { o.skuDigest = "a2"; }, true},
        {"main pictures", [](OfferSnapshot& o) { o.pictureDigest = "b3"; }, true},
    };
    for (const Case& c : cases) {
        OfferSnapshot changed = base;
        c.change(changed);
        EXPECT_EQ(changed.differsFrom(base), c.differs) << c.what;
    }
}

TEST(CopyHistoryTest, UnusableFilesAreReportedAsValues) {
    testing::TempFolder dir;
    std::string why;
    {  // not a database
        // 4096 bytes of one repeated value, with no SQLite header.
        ASSERT_TRUE(testing::writeFile(dir.path() / "damaged.sqlite", std::string(4096, '\x5a')));
        CopyHistory history(dir.file("damaged.sqlite"));
        // The fault is found on first use, and the reason names the file so that the user can find
        // it.
        EXPECT_FALSE(history.recordCopied(offer("1"), why));
        EXPECT_THAT(why, HasSubstr("damaged.sqlite"));
        EXPECT_FALSE(history.find("1"));
        EXPECT_FALSE(history.all());
        // An unreadable file reports schema version 0.
        EXPECT_EQ(history.schemaVersion(), 0);
    }
    {  // a folder in the way
        // A directory at the database path makes open fail with a reason.
        std::filesystem::create_directory(dir.path() / "folder.sqlite");
        CopyHistory history(dir.file("folder.sqlite"));
        why.clear();
        EXPECT_FALSE(history.open(why));
        EXPECT_FALSE(why.empty());
    }
    {  // written by a newer program: left alone
        {
            CopyHistory history(dir.file("newer.sqlite"));
            ASSERT_TRUE(history.open(why));
        }
        // The first open created the file with the current version; its header is then patched in
        // the raw bytes.
        std::string bytes = testing::readFile(dir.path() / "newer.sqlite");
        ASSERT_GE(bytes.size(), 64u);
        bytes[63] = 9;  // user_version, a big-endian number at offset 60 of the header
        ASSERT_TRUE(testing::writeFile(dir.path() / "newer.sqlite", bytes));
        CopyHistory history(dir.file("newer.sqlite"));
        // A version above the one this code knows is refused rather than migrated, and the file is
        // left as it is.
        EXPECT_FALSE(history.open(why));
        EXPECT_THAT(why, HasSubstr("newer"));
    }
}

// Records wait in memory until a batch is full, has waited a second, or is
// flushed; then another connection sees all of them.
TEST(CopyHistoryTest, RecordsReachTheFileInBatches) {
    testing::TempFolder dir;
    SteadyFakeClock clock;
    platform::ScopedClock installed(&clock);
    const std::string path = dir.file("history.sqlite");
    CopyHistory history(path);
    std::string why;
    int n = 0;
    auto record = [&] { return history.recordCopied(offer(std::to_string(++n)), why); };

    // Up to one short of a full batch, nothing is visible to another connection.
    for (int i = 1; i < CopyHistory::kRecordsPerCommit; ++i) ASSERT_TRUE(record()) << why;
    EXPECT_EQ(rowsSeenElsewhere(path), 0u);
    ASSERT_TRUE(record()) << why;  // the batch is full
    EXPECT_EQ(rowsSeenElsewhere(path), static_cast<std::size_t>(CopyHistory::kRecordsPerCommit));

    ASSERT_TRUE(record()) << why;
    clock.pass(CopyHistory::kLongestWait - std::chrono::milliseconds(1));
    ASSERT_TRUE(record()) << why;
    // n is kRecordsPerCommit + 2 here, and the two records after the full batch wait, still 1 ms
    // short of kLongestWait.
    EXPECT_EQ(rowsSeenElsewhere(path), static_cast<std::size_t>(n - 2));
    clock.pass(std::chrono::milliseconds(1));
    // Steady time since the batch's first record now equals kLongestWait exactly, so this record
    // triggers the write and all kRecordsPerCommit + 3 rows show.
    ASSERT_TRUE(record()) << why;  // the first of the batch has waited a second
    EXPECT_EQ(rowsSeenElsewhere(path), static_cast<std::size_t>(n));

    ASSERT_TRUE(record()) << why;
    ASSERT_TRUE(history.flush(why)) << why;
    EXPECT_EQ(rowsSeenElsewhere(path), static_cast<std::size_t>(n));
    ASSERT_TRUE(history.flush(why)) << why;  // nothing kept back: nothing to do
    // Three batches were written: the full one, the aged one and the flushed one. The empty second
    // flush adds none.
    EXPECT_EQ(history.batchesWritten(), 3);
    // Offer "1" was written once, so its count is still 1.
    EXPECT_EQ(history.find("1")->copyCount, 1);
}

// Whatever else goes through the same object writes the records kept back
// first, so it sees them (and so does everyone else from then on).
TEST(CopyHistoryTest, EveryOtherUseOfTheObjectWritesTheBatchFirst) {
    SteadyFakeClock clock;
    platform::ScopedClock installed(&clock);
    // Each use is paired with a check that it saw the pending record for offer 7.
    const std::vector<std::pair<const char*, std::function<bool(CopyHistory&)>>> uses = {
        {"find", [](CopyHistory& h) { return h.find("7").has_value(); }},
        {"known", [](CopyHistory& h) { return h.known({"7"}) == std::vector<bool>{true}; }},
        {"all", [](CopyHistory& h) { return h.all()->size() == 1; }},
        {"fromSource", [](CopyHistory& h) { return h.fromSource("http://shop-1.localhost/")->size() == 1; }},
        {"holds", [](CopyHistory& h) { return h.holds(offer("7")); }},
        {"markGone",
         [](CopyHistory& h) {
             std::string why;
             return h.markGone("7", "2026-01-01 00:00:00", why) && h.find("7")->goneAt == "2026-01-01 00:00:00";
         }},
        {"schemaVersion", [](CopyHistory& h) { return h.schemaVersion() == CopyHistory::kSchemaVersion; }},
    };
    for (const auto& [name, use] : uses) {
        SCOPED_TRACE(name);
        // A fresh folder for each use, so offer 7 is the only record and the file starts empty.
        testing::TempFolder dir;
        CopyHistory history(dir.file("history.sqlite"));
        std::string why;
        ASSERT_TRUE(history.recordCopied(offer("7"), why)) << why;
        EXPECT_EQ(rowsSeenElsewhere(dir.file("history.sqlite")), 0u);
        EXPECT_TRUE(use(history));
        EXPECT_EQ(rowsSeenElsewhere(dir.file("history.sqlite")), 1u);
    }
    {  // and closing
        testing::TempFolder dir;
        {
            // Destroying the object writes its pending batch.
            CopyHistory history(dir.file("history.sqlite"));
            std::string why;
            ASSERT_TRUE(history.recordCopied(offer("7"), why)) << why;
        }
        EXPECT_EQ(rowsSeenElsewhere(dir.file("history.sqlite")), 1u);
    }
}

// Held: the row names the snapshot's package and was copied at its time or later.
TEST(CopyHistoryTest, HoldsACopyOfThisPackageAtOrAfterItsTime) {
    testing::TempFolder dir;
    CopyHistory history(dir.file("history.sqlite"));
    std::string why;
    OfferSnapshot copied = offer("5");
    copied.copiedAt = "2026-01-02 10:00:00";
    ASSERT_TRUE(history.recordCopied(copied, why)) << why;
    struct Case {
        const char* what;
        const char* id;
        const char* package;
        const char* at;
        bool held;
    };
    // A snapshot is held when the stored row has its package and a copy time equal to or later
    // than the snapshot's. A later snapshot, another package or another id is not held.
    for (const Case& c : {Case{"the same copy", "5", "/out/items.csv", "2026-01-02 10:00:00", true},
                          Case{"an earlier copy", "5", "/out/items.csv", "2026-01-02 09:59:59", true},
                          Case{"a later copy", "5", "/out/items.csv", "2026-01-02 10:00:01", false},
                          Case{"another package", "5", "/out/other.csv", "2026-01-02 10:00:00", false},
                          Case{"another offer", "6", "/out/items.csv", "2026-01-02 10:00:00", false}}) {
        OfferSnapshot o = offer(c.id);
        o.packagePath = c.package;
        o.copiedAt = c.at;
        EXPECT_EQ(history.holds(o), c.held) << c.what;
    }
}

// A batch that cannot be written (another program holds the write lock past
// the busy timeout) is reported by the call that tried, and written whole, once,
// by the next write that can.
TEST(CopyHistoryTest, AFailedBatchIsReportedAndWrittenOnceLater) {
    testing::TempFolder dir;
    SteadyFakeClock clock;
    platform::ScopedClock installed(&clock);
    const std::string path = dir.file("history.sqlite");
    CopyHistory history(path);
    // A short busy timeout makes the blocked write fail quickly instead of stalling the test.
    history.setBusyTimeout(std::chrono::milliseconds(20));
    std::string why;
    // The file is opened and set up before the other lock is taken, so only the batch write is
    // blocked.
    ASSERT_TRUE(history.open(why)) << why;

    caixing::testing::HeldWriteLock other(path);
    ASSERT_TRUE(other.held());
    for (int i = 1; i < CopyHistory::kRecordsPerCommit; ++i)
        ASSERT_TRUE(history.recordCopied(offer(std::to_string(i)), why)) << why;
    // The kRecordsPerCommit-th record fills the batch, and its write fails while the lock is held.
    EXPECT_FALSE(history.recordCopied(offer(std::to_string(CopyHistory::kRecordsPerCommit)), why));
    EXPECT_THAT(why, HasSubstr("locked"));
    EXPECT_THAT(why, HasSubstr("history.sqlite"));
    why.clear();
    // The batch is kept after the failure, so flush retries it and fails again in the same way.
    EXPECT_FALSE(history.flush(why));
    EXPECT_THAT(why, HasSubstr("locked"));
    // A read meanwhile sees what the file holds.
    EXPECT_FALSE(history.find("1"));
    EXPECT_EQ(history.known({"1"}), std::vector<bool>{false});

    ASSERT_TRUE(other.release());
    // With the lock released, the whole kept batch is written. The second flush finds nothing
    // left.
    ASSERT_TRUE(history.flush(why)) << why;
    ASSERT_TRUE(history.flush(why)) << why;
    const auto rows = history.all();
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), static_cast<std::size_t>(CopyHistory::kRecordsPerCommit));
    // A count of 1 on every row shows that the retried batch was not applied twice.
    for (const OfferSnapshot& r : *rows) EXPECT_EQ(r.copyCount, 1) << r.offerId;
    // Only the successful attempt counts as a written batch.
    EXPECT_EQ(history.batchesWritten(), 1);
}

}  // namespace
}  // namespace caixing::history
