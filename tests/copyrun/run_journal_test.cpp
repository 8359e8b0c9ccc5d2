// The crash journal's bytes: what goes in comes back, and whatever a crash or a
// bad disk leaves after the last whole entry is dropped, never trusted.
#include "copyrun/run_journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "copyrun/picture_names.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::copyrun {
namespace {

using text::gbk;

JournalRun sampleRun() {
    JournalRun run;
    run.origin = JournalOrigin::CommandLine;
    run.config.kind = OutputKind::BusinessAssistant;
    run.config.savePath = gbk("/出货/包.csv");
    run.config.pictureFolder = gbk("/出货/包");
    run.config.downloadDescriptionPictures = true;
    run.config.pictureFailurePolicy = PictureFailurePolicy::RetryThenDelete;
    run.config.hyperlinkPolicy = HyperlinkPolicy::Replace;
    run.config.replacementLink = "http://shop.localhost/,1:2";
    run.config.priceRule = PriceRule{true, Decimal{13000}, Decimal{-5000}, PriceRounding::Point99, Decimal{99000}};
    run.config.checkAfterRun = true;
    run.config.compressMainPictures = false;  // not the default, so the round trip shows it
    // Fields a list file could not hold: "||", line breaks, commas and colons.
    run.rows = {{gbk("连衣裙||A"), "12.5", "http://detail.localhost/offer/1.html", "1"},
                {"two\r\nlines", "", "", "2"},
                {"", "3:4,", "", "3"}};
    return run;
}

// The history's snapshot of a copied offer, with fields a netstring must carry
// (commas, colons, GBK) and the "none" prices.
history::OfferSnapshot sampleOffer() {
    history::OfferSnapshot o;
    o.offerId = "2";
    o.title = gbk("标题,1:2");
    o.source = "http://shop-7.localhost/";
    o.priceLow = 5800;
    o.priceHigh = -1;
    o.stock = 0;
    o.skuCount = 3;
    o.skuDigest = "0123456789abcdef0123456789abcdef";
    o.pictureDigest = "";
    o.copiedAt = "2013-12-14 09:05:07";
    return o;
}

// Row 2 copied with its history snapshot, row 1 failed, row 3 copied without a
// snapshot (a run with no history, and every entry written before they were stored).
std::string sampleJournal(std::vector<JournalEntry>& entries) {
    entries = {{2, std::string(gbk("|*|标题|*|,\n0\r\n")), sampleOffer()}, {1, std::nullopt}, {3, std::string()}};
    std::string bytes = journalStartBytes(sampleRun());
    for (const JournalEntry& e : entries) bytes += journalEntryBytes(e);
    return bytes;
}

TEST(RunJournal, ReadsBackWhatWasWritten) {
    std::vector<JournalEntry> entries;
    const std::string bytes = sampleJournal(entries);
    const auto read = readJournal(bytes);
    ASSERT_TRUE(read);
    const JournalRun want = sampleRun();
    EXPECT_EQ(read->run.origin, want.origin);
    EXPECT_EQ(read->run.config, want.config);
    EXPECT_TRUE(read->run.wholeConfig);
    ASSERT_EQ(read->run.rows.size(), want.rows.size());
    for (std::size_t i = 0; i < want.rows.size(); ++i) {
        EXPECT_EQ(read->run.rows[i].itemName, want.rows[i].itemName);
        EXPECT_EQ(read->run.rows[i].itemPrice, want.rows[i].itemPrice);
        EXPECT_EQ(read->run.rows[i].itemAddress, want.rows[i].itemAddress);
        EXPECT_EQ(read->run.rows[i].itemId, want.rows[i].itemId);
    }
    EXPECT_EQ(read->entries, entries);
    EXPECT_EQ(read->validBytes, bytes.size());
    EXPECT_FALSE(read->damagedTail);
}

// A crash can cut the file anywhere: every cut gives the whole entries before
// it and nothing of the one it falls into.
TEST(RunJournal, EveryCutKeepsExactlyTheWholeEntries) {
    std::vector<JournalEntry> entries;
    const std::string bytes = sampleJournal(entries);
    const std::size_t start = journalStartBytes(sampleRun()).size();
    std::vector<std::size_t> ends{start};
    for (const JournalEntry& e : entries) ends.push_back(ends.back() + journalEntryBytes(e).size());

    for (std::size_t cut = 0; cut <= bytes.size(); ++cut) {
        SCOPED_TRACE(cut);
        const auto read = readJournal(std::string_view(bytes).substr(0, cut));
        if (cut < start) {
            EXPECT_FALSE(read);
            continue;
        }
        ASSERT_TRUE(read);
        std::size_t whole = 0;
        while (whole + 1 < ends.size() && ends[whole + 1] <= cut) ++whole;
        EXPECT_EQ(read->entries, std::vector<JournalEntry>(entries.begin(), entries.begin() + whole));
        EXPECT_EQ(read->validBytes, ends[whole]);
        EXPECT_EQ(read->damagedTail, cut != ends[whole]);
    }
}

// A changed byte inside an entry (a bad sector, a torn page) fails its checksum:
// that entry and all after it go, even the sound ones.
TEST(RunJournal, ChangedByteDropsTheEntryAndEverythingAfter) {
    std::vector<JournalEntry> entries;
    std::string bytes = sampleJournal(entries);
    const std::size_t second = journalStartBytes(sampleRun()).size() + journalEntryBytes(entries[0]).size();
    bytes[second + journalEntryBytes(entries[1]).size() - 2] ^= 0x01;  // inside the row number
    const auto read = readJournal(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entries, std::vector<JournalEntry>{entries[0]});
    EXPECT_EQ(read->validBytes, second);
    EXPECT_TRUE(read->damagedTail);

    std::string start = journalStartBytes(sampleRun());
    start[start.size() - 3] ^= 0x01;
    EXPECT_FALSE(readJournal(start)) << "a damaged run entry leaves nothing to go on with";
    EXPECT_FALSE(readJournal("CAIXING-JOURNAL 2\n"));
    EXPECT_FALSE(readJournal(""));
}

// Entries that pass their checksum but make no sense for this run end it too.
TEST(RunJournal, EntriesForUnknownOrRepeatedRowsEndTheTrustedPart) {
    const std::string start = journalStartBytes(sampleRun());
    const std::string one = journalEntryBytes({1, std::string("r1")});
    auto okEntry = [](std::string_view payload) {
        return "ok " + std::to_string(payload.size()) + " " + md5Hex(payload) + "\n" + std::string(payload) + "\n";
    };
    for (const std::string& bad : {journalEntryBytes({0, std::nullopt}), journalEntryBytes({4, std::nullopt}),
                                   journalEntryBytes({1, std::string("again")}),
                                   // a snapshot cut short, one whose price is no number
                                   okEntry("1:2,2:r2,1:2,"),
                                   okEntry("1:2,2:r2,1:2,0:,0:,2:58,1:x,1:0,1:0,0:,0:,0:,")}) {
        const auto read = readJournal(start + one + bad + journalEntryBytes({2, std::nullopt}));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->finishedRows(), 1);
        EXPECT_EQ(read->validBytes, start.size() + one.size());
    }
}

// A resumed run tries a failed row again: its new entry replaces the old one
// and takes its place in the order; a row once copied takes no other entry.
TEST(RunJournal, AFailedRowTriedAgainHasItsNewOutcome) {
    const std::string start = journalStartBytes(sampleRun());
    const auto read = readJournal(start + journalEntryBytes({1, std::nullopt}) + journalEntryBytes({2, std::nullopt}) +
                                  journalEntryBytes({3, std::string("r3")}) + journalEntryBytes({1, std::string("r1")}) +
                                  journalEntryBytes({2, std::nullopt}));
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->damagedTail);
    EXPECT_EQ(read->entries,
              (std::vector<JournalEntry>{{3, std::string("r3")}, {1, std::string("r1")}, {2, std::nullopt}}));
    EXPECT_EQ(read->copiedRows(), 2);
    EXPECT_EQ(read->failedRows(), 1);
    const auto copiedTwice =
        readJournal(start + journalEntryBytes({1, std::string("r1")}) + journalEntryBytes({1, std::nullopt}));
    ASSERT_TRUE(copiedTwice);
    EXPECT_TRUE(copiedTwice->damagedTail);
    EXPECT_EQ(copiedTwice->finishedRows(), 1);
}

// A run entry whose checksum holds but whose row count the payload cannot hold
// (not one we write) is refused before room for the rows is reserved.
TEST(RunJournal, RowCountBeyondThePayloadIsRefused) {
    auto start = [](std::string_view payload) {
        return "CAIXING-JOURNAL 1\nrun " + std::to_string(payload.size()) + " " + md5Hex(payload) + "\n" +
               std::string(payload) + "\n";
    };
    EXPECT_TRUE(readJournal(start("7:program,1:5,1:x,1:1,1:a,0:,0:,1:1,")));
    EXPECT_FALSE(readJournal(start("7:program,1:5,1:x,10:4000000000,1:a,0:,0:,1:1,")));
    EXPECT_FALSE(readJournal(start("7:program,1:5,1:x,1:2,1:a,0:,0:,1:1,")));
}

// A journal that stored only the package kind and path (written before the rest
// of the settings were) still reads: the picture folder follows the path, and the
// run goes on with the other settings as they are now.
TEST(RunJournal, AJournalWithoutTheRunSettingsStillReads) {
    const std::string payload = "7:program,1:5,8:/o/p.csv,1:1,1:a,0:,0:,1:1,";
    const auto read = readJournal("CAIXING-JOURNAL 1\nrun " + std::to_string(payload.size()) + " " +
                                  md5Hex(payload) + "\n" + payload + "\n");
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->run.wholeConfig);
    EXPECT_EQ(read->run.config.kind, OutputKind::TaobaoAssistant);
    EXPECT_EQ(read->run.config.pictureFolder, "/o/p");
}

// The file: held while a run writes it, found again after the run's process is
// gone, its cut tail removed before anything more is appended.
TEST(RunJournal, AJournalLeftBehindIsTakenOverWithItsTailCut) {
    caixing::testing::TempFolder folder;
    const std::string path = journalPath(folder.str() + "/journal", gbk("/出货/包.csv"));
    EXPECT_EQ(path.rfind(folder.str() + "/journal/", 0), 0u);
    EXPECT_NE(path, journalPath(folder.str() + "/journal", "/other.csv"));
    EXPECT_EQ(RunJournal::open(path).found, RunJournal::Found::Nothing);

    std::string why;
    auto writer = RunJournal::create(path, sampleRun(), why);
    ASSERT_TRUE(writer) << why;
    ASSERT_TRUE(writer->append({2, std::string("two")}, why));
    EXPECT_EQ(RunJournal::open(path).found, RunJournal::Found::InUse);  // its run is going on
    writer.reset();  // the process ends without a word

    // Half an entry, as a crash in the middle of a write leaves it.
    const std::string half = journalEntryBytes({3, std::string("three")}).substr(0, 9);
    std::string bytes;
    ASSERT_TRUE(platform::readFile(path, bytes));
    caixing::testing::writeFile(path, bytes + half);

    RunJournal::Opened opened = RunJournal::open(path);
    ASSERT_EQ(opened.found, RunJournal::Found::Ready);
    EXPECT_TRUE(opened.contents.damagedTail);
    EXPECT_EQ(opened.contents.entries, (std::vector<JournalEntry>{{2, std::string("two")}}));
    EXPECT_EQ(opened.contents.run.config.savePath, sampleRun().config.savePath);
    ASSERT_TRUE(opened.journal->append({1, std::nullopt}, why)) << why;
    ASSERT_TRUE(platform::readFile(path, bytes));
    const auto read = readJournal(bytes);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->damagedTail);
    EXPECT_EQ(read->finishedRows(), 2);

    opened.journal->remove();
    EXPECT_FALSE(std::filesystem::exists(path));

    caixing::testing::writeFile(path, "not a journal");
    RunJournal::Opened damaged = RunJournal::open(path);
    EXPECT_EQ(damaged.found, RunJournal::Found::Damaged);
    ASSERT_TRUE(damaged.journal);
    damaged.journal->remove();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A disk that fills up: the failure is said once, the run goes on without the
// journal, and what was written before stays readable.
TEST(RunJournal, AFailedAppendIsSaidOnceAndTheRestIsRefused) {
    caixing::testing::TempFolder folder;
    const std::string path = folder.file("j.journal");
    std::string why;
    auto journal = RunJournal::create(path, sampleRun(), why);
    ASSERT_TRUE(journal);
    ASSERT_TRUE(journal->append({1, std::string("one")}, why));
    {
        caixing::testing::InstalledFullDisk full(0);
        // The journal file was opened before the disk filled up: the fault
        // reaches it through a new journal opened on the full disk.
        journal.reset();
        RunJournal::Opened opened = RunJournal::open(path);
        ASSERT_EQ(opened.found, RunJournal::Found::Ready);
        EXPECT_FALSE(opened.journal->append({2, std::string("two")}, why));
        EXPECT_NE(why.find(path), std::string::npos);
        why.clear();
        EXPECT_FALSE(opened.journal->append({3, std::nullopt}, why));
        EXPECT_TRUE(why.empty());
    }
    std::string bytes;
    ASSERT_TRUE(platform::readFile(path, bytes));
    const auto read = readJournal(bytes);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->entries, (std::vector<JournalEntry>{{1, std::string("one")}}));
}

}  // namespace
}  // namespace caixing::copyrun
