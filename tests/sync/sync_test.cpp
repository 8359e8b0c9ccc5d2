/*
 * Tests shop synchronisation at two levels: planSync and goneListText with a real copy history and
 * hand-made readings, and the caixing-cli sync command end to end against sandbox processes. The
 * end-to-end tests run the command through a shell. They then read back the package, the gone list
 * and the sandbox request log it leaves, and compare them with what the sandbox catalogue says
 * each revision changed. known and read build history snapshots and readings; filesStarting,
 * packageIds, goneIds and offerRequests parse the outputs.
 */
#include "sync/shop_sync.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "sandbox/catalogue.h"
#include "sandbox/options.h"
#include "support/command.h"
#include "support/files.h"
#include "support/sandbox_process.h"
#include "support/temp_folder.h"
#include "text/bytes.h"
#include "text/codepage.h"

namespace caixing::sync {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using text::gbk;

// Only the ID and the price vary between snapshots, and the low and high prices are the same. The
// test relies on a reading built from the same ID and price being counted as unchanged.
history::OfferSnapshot known(const std::string& id, std::int64_t price) {
    history::OfferSnapshot o;
    o.offerId = id;
    o.title = "t" + id;
    o.source = "http://shop-1.localhost/";
    o.priceLow = o.priceHigh = price;
    o.skuDigest = "s";
    o.pictureDigest = "p";
    o.copiedAt = "2026-12-01 08:00:00";
    return o;
}

OfferReading read(const history::OfferSnapshot& o, Reading result = Reading::Offer) {
    OfferReading r;
    r.result = result;
    r.snapshot = o;
    // The reading's source is cleared; the shop is passed to planSync separately.
    r.snapshot.source.clear();
    // Only a readable offer gets a reply body, and the body is tagged with its ID so the test can
    // tell which replies the plan kept.
    if (result == Reading::Offer) r.reply = "<rsp>" + o.offerId + "</rsp>";
    return r;
}

// Listed: 1 unchanged, 2 repriced, 3 taken down, 4 new, 5 unreadable, 6 copied from
// another shop and repriced. In the history of this shop but not listed: 7; 8
// was reported gone before and is not reported again.
TEST(PlanSyncTest, SortsEveryListedAndKnownOffer) {
    testing::TempFolder dir;
    history::CopyHistory h(dir.file("history.sqlite"));
    std::string why;
    // Offers 1, 2, 3, 7 and 8 are recorded as copied from shop 1 at price 100.
    for (const char* id : {"1", "2", "3", "7", "8"}) ASSERT_TRUE(h.recordCopied(known(id, 100), why)) << why;
    history::OfferSnapshot elsewhere = known("6", 100);
    elsewhere.source = "http://shop-2.localhost/";
    ASSERT_TRUE(h.recordCopied(elsewhere, why));
    // Offer 8 is already marked gone, so it must not appear in plan->gone even though the listing
    // lacks it.
    ASSERT_TRUE(h.markGone("8", "2026-12-02 08:00:00", why));

    std::vector<itemlist::ItemRow> rows;
    // The fourth field is the item ID that ids reads back below; the other fields are
    // placeholders.
    for (const char* id : {"1", "2", "3", "4", "5", "6"}) rows.push_back({"n", "", "", id});
    // The readings follow the order of the rows: 2 rises to 120, 3 reads as gone, 5 as unreadable,
    // and 6 drops to 90.
    std::vector<OfferReading> readings = {
        read(known("1", 100)), read(known("2", 120)), read(known("3", 0), Reading::Gone),
        read(known("4", 100)), read(known("5", 0), Reading::Unreadable), read(known("6", 90)),
    };
    const std::optional<SyncPlan> plan = planSync(h, "http://shop-1.localhost/", rows, readings);
    ASSERT_TRUE(plan);
    auto ids = [](const std::vector<itemlist::ItemRow>& r) {
        std::vector<std::string> out;
        for (const auto& x : r) out.push_back(x.itemId);
        return out;
    };
    EXPECT_THAT(ids(plan->added), ElementsAre("4"));
    // Offer 6 counts as changed, though its history came from shop 2, because its price differs.
    EXPECT_THAT(ids(plan->changed), ElementsAre("2", "6"));
    EXPECT_EQ(plan->unchanged, 1);
    EXPECT_EQ(plan->unreadable, 1);
    // plan->gone lists the taken-down offer 3 first, then offer 7, which is known but no longer
    // listed, with its last copy time.
    ASSERT_EQ(plan->gone.size(), 2u);
    EXPECT_EQ(plan->gone[0].offerId, "3");
    EXPECT_EQ(plan->gone[0].reason, gbk("宝贝已下架"));
    EXPECT_EQ(plan->gone[1].offerId, "7");
    EXPECT_EQ(plan->gone[1].reason, gbk("店铺已不再展示"));
    EXPECT_EQ(plan->gone[1].lastCopied, "2026-12-01 08:00:00");
    // Only the replies of the offers to copy are kept, in the plan.
    EXPECT_EQ(plan->replies, (std::unordered_map<std::string, std::string>{
                                 {"2", "<rsp>2</rsp>"}, {"4", "<rsp>4</rsp>"}, {"6", "<rsp>6</rsp>"}}));
    // No reading holds its reply afterwards, not even those of offers that were not copied.
    for (const OfferReading& r : readings) EXPECT_TRUE(r.reply.empty()) << r.snapshot.offerId;
}

TEST(PlanSyncTest, GoneListIsCommaSeparatedGbkWithAHeader) {
    const std::vector<GoneOffer> gone = {{"1", gbk("大衣,加厚"), "2026-12-01 08:00:00", gbk("宝贝已下架")},
                                         {"2", "a \"b\"", "2026-12-02 09:00:00", gbk("店铺已不再展示")}};
    // Fields that hold a comma or a quote are quoted, with inner quotes doubled; every record,
    // header included, ends in CR LF, and the whole text is GBK.
    EXPECT_EQ(goneListText(gone), gbk("宝贝ID,宝贝名称,最后复制时间,原因\r\n"
                                      "1,\"大衣,加厚\",2026-12-01 08:00:00,宝贝已下架\r\n"
                                      "2,\"a \"\"b\"\"\",2026-12-02 09:00:00,店铺已不再展示\r\n"));
}

using Ran = caixing::testing::CommandRun;
using caixing::testing::runCommand;

// The one file of folder whose name starts with prefix (UTF-8); empty when none.
std::vector<fs::path> filesStarting(const fs::path& folder, const std::string& prefix) {
    std::vector<fs::path> out;
    // Only regular files directly inside folder count; rfind at position 0 tests for the prefix.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.is_regular_file() && e.path().filename().string().rfind(prefix, 0) == 0) out.push_back(e.path());
    return out;
}

// The offer IDs of a Taobao package (column 37 of each record).
std::set<std::string> packageIds(const fs::path& file) {
    const std::string bytes = testing::readFile(file);
    std::set<std::string> ids;
    std::size_t line = 0;
    // Records are split on CR LF; the first three lines are skipped, and records start at the
    // fourth.
    for (std::size_t at = 0; at < bytes.size(); ++line) {
        std::size_t end = bytes.find("\r\n", at);
        if (end == std::string::npos) end = bytes.size();
        if (line >= 3) {
            // Quoted fields never hold a bare comma (the description's are full-width).
            std::vector<std::string> fields;
            std::size_t f = at;
            bool quoted = false;
            std::string field;
            for (std::size_t i = at; i < end; ++i) {
                const char c = bytes[i];
                // A quote toggles the quoted state and is kept in the field as well.
                if (c == '"') quoted = !quoted;
                if (c == ',' && !quoted) {
                    fields.push_back(field);
                    field.clear();
                } else {
                    field += c;
                }
            }
            (void)f;
            fields.push_back(field);
            // Column 37 is index 36; shorter records are ignored.
            if (fields.size() >= 37) ids.insert(fields[36]);
        }
        // Steps past the CR LF; the line count goes up in the for's increment.
        at = end + 2;
    }
    return ids;
}

// Offer ID -> reason (UTF-8) of a gone list.
std::map<std::string, std::string> goneIds(const fs::path& file) {
    const std::string text = text::gbkToUtf8(testing::readFile(file));
    std::map<std::string, std::string> out;
    // Starts after the header line.
    std::size_t at = text.find("\r\n") + 2;
    while (at < text.size()) {
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        // The key is the text before the first comma (the ID) and the value the text after the
        // last comma (the reason), so commas inside a quoted name do not matter.
        out[line.substr(0, line.find(','))] = line.substr(line.rfind(',') + 1);
        at = end + 2;
    }
    return out;
}

// Offer ID -> how many offer.get requests a sandbox request log holds for it.
std::map<std::string, int> offerRequests(const fs::path& log) {
    std::map<std::string, int> out;
    std::istringstream lines(testing::readFile(log));
    // Each entry is read as two whitespace-separated words, a host and a request target.
    for (std::string host, target; lines >> host >> target;) {
        if (target.find("/offer.get/") == std::string::npos) continue;
        // 8 is the length of "offerId="; the ID runs to the next & or to the end of the target.
        const std::size_t id = target.find("offerId=") + 8;
        ++out[target.substr(id, target.find('&', id) - id)];
    }
    return out;
}

// Keeps only the IDs that also appear in shop, so revision changes to other shops drop out.
std::set<std::string> inShop(const std::vector<std::string>& ids, const std::vector<std::string>& shop) {
    std::set<std::string> out;
    for (const auto& id : ids)
        if (std::find(shop.begin(), shop.end(), id) != shop.end()) out.insert(id);
    return out;
}

// Shop 1 synced at revision 1 (everything new), then at revision 2 (the offers
// the revision changed, unlisted, took down and added, exactly), then again
// (nothing left to report: the history was brought up to date).
TEST(SyncCommandTest, RevisionOneToTwoFindsExactlyWhatTheRevisionChanged) {
    testing::TempFolder dir;
    // A program folder of its own, so the history starts empty.
    fs::create_directories(dir.path() / "bin");
    // Copied next to a portable marker, so this program's history lives in dir/bin.
    fs::copy_file(CAIXING_CLI, dir.path() / "bin" / "caixing-cli");
    testing::writeFile(dir.path() / "bin" / "caixing.portable", "test\n");
    const std::string cli = (dir.path() / "bin" / "caixing-cli").string();

    sandbox::SandboxOptions options;
    // The two catalogues are built the same way except for the revision; before holds shop 1's
    // offers at revision 1, and c the first change list of revision 2.
    const sandbox::Catalogue first(options, 1);
    options.revision = 2;
    const sandbox::Catalogue second(options, 1);
    const std::vector<std::string>& before = first.shop(1)->offerIds;
    const sandbox::RevisionChanges& c = second.revisions().at(0);

    auto sync = [&](const std::string& out, int port) {
        fs::create_directories(dir.path() / out);
        // Each run writes to its own folder under dir, so the files of one run are never mixed
        // with those of another.
        return runCommand(cli + " sync --shop shop-1.localhost:" + std::to_string(port) + " --out " +
                   (dir.path() / out).string() + " --settings " + dir.file("options.ini") +
                   " --no-page-wait --quiet");
    };
    // The first sandbox's port is kept so the revised sandbox can start on it; the site section
    // written to options.ini names that port.
    int port = 0;
    auto eachOnce = [](const std::vector<std::string>& ids) {
        std::map<std::string, int> once;
        for (const auto& id : ids) once[id] = 1;
        return once;
    };
    {
        SandboxProcess sandbox({"--request-log", dir.file("first.log")});
        ASSERT_TRUE(sandbox.ok());
        port = sandbox.port();
        // type=5 under [SAVE], followed by the sandbox's site section, makes up the whole settings
        // file.
        testing::writeFile(dir.path() / "options.ini", "[SAVE]\r\ntype=5\r\n" + sandbox.siteSettingsIni());
        const Ran r = sync("one", port);
        ASSERT_EQ(r.code, 0) << r.output;
        EXPECT_THAT(r.output, HasSubstr("sync: 20 new, 0 changed, 0 gone, 0 unchanged\n"));
        const auto added = filesStarting(dir.path() / "one", "新宝贝_");
        ASSERT_EQ(added.size(), 1u);
        EXPECT_EQ(packageIds(added[0]), std::set<std::string>(before.begin(), before.end()));
        EXPECT_TRUE(filesStarting(dir.path() / "one", "更新_").empty());
        EXPECT_TRUE(filesStarting(dir.path() / "one", "下架_").empty());
        // Each offer was asked for once, to compare it; its copy took that reply.
        EXPECT_EQ(offerRequests(dir.path() / "first.log"), eachOnce(before));
    }
    // The scope above has ended the first sandbox before this one binds its port.
    SandboxProcess revised(
        {"--revision", "2", "--port", std::to_string(port), "--request-log", dir.file("requests.log")});
    ASSERT_TRUE(revised.ok());
    ASSERT_EQ(revised.port(), port);
    const Ran r = sync("two", port);
    ASSERT_EQ(r.code, 0) << r.output;

    // Changed offers come from the revision, limited to offers that shop 1 listed before: prices
    // up, stock to zero and SKUs added.
    std::set<std::string> changed = inShop(c.pricesUp, before);
    for (const auto* more : {&c.stockToZero, &c.skuAdded})
        for (const auto& id : inShop(*more, before)) changed.insert(id);
    // New offers are those the revision added that shop 1 now lists.
    const std::set<std::string> added = inShop(c.added, second.shop(1)->offerIds);
    std::map<std::string, std::string> gone;
    // An offer that was both unlisted and taken down keeps the taken-down reason, because that
    // loop runs second.
    for (const auto& id : inShop(c.unlisted, before)) gone[id] = "店铺已不再展示";
    for (const auto& id : inShop(c.goneListed, before)) gone[id] = "宝贝已下架";
    // These sizes pin down the revision's effect on shop 1, so the summary below is exact: 20
    // offers, minus 4 gone and 6 changed, leaves 10 unchanged.
    ASSERT_EQ(added.size(), 2u);
    ASSERT_EQ(changed.size(), 6u);
    ASSERT_EQ(gone.size(), 4u);
    EXPECT_THAT(r.output, HasSubstr("sync: 2 new, 6 changed, 4 gone, 10 unchanged\n"));

    const auto addedFile = filesStarting(dir.path() / "two", "新宝贝_");
    const auto changedFile = filesStarting(dir.path() / "two", "更新_");
    const auto goneFile = filesStarting(dir.path() / "two", "下架_");
    ASSERT_EQ(addedFile.size(), 1u);
    ASSERT_EQ(changedFile.size(), 1u);
    ASSERT_EQ(goneFile.size(), 1u);
    EXPECT_EQ(packageIds(addedFile[0]), added);
    EXPECT_EQ(packageIds(changedFile[0]), changed);
    EXPECT_EQ(goneIds(goneFile[0]), gone);
    // Every listed offer was asked for once: the new and changed ones were
    // copied from the reply that was compared.
    EXPECT_EQ(offerRequests(dir.path() / "requests.log"), eachOnce(second.shop(1)->offerIds));
    // The three files share one stamp: 新宝贝_YYYYMMDD-HHMMSS.csv.
    const std::string stamp = addedFile[0].filename().string().substr(std::string("新宝贝_").size());
    // "YYYYMMDD-HHMMSS.csv" is 8 + 1 + 6 + 4 = 19 characters, and the gone file's name must end
    // with the same stamp.
    EXPECT_EQ(stamp.size(), 19u);
    EXPECT_EQ(goneFile[0].filename().string(), "下架_" + stamp);

    // A third run finds the history up to date: all 18 listed offers (20 - 4 + 2) are unchanged,
    // and no file is written.
    const Ran again = sync("three", port);
    ASSERT_EQ(again.code, 0) << again.output;
    EXPECT_THAT(again.output, HasSubstr("sync: 0 new, 0 changed, 0 gone, 18 unchanged\n"));
    EXPECT_TRUE(fs::is_empty(dir.path() / "three"));
}

// Shop 7 sends a visitor without its session to the security check: the walk
// reads nothing, and nothing is compared (no offer is called gone).
TEST(SyncCommandTest, AWalkStoppedByTheSecurityCheckEndsWithThree) {
    testing::TempFolder dir;
    SandboxProcess sandbox;
    ASSERT_TRUE(sandbox.ok());
    testing::writeFile(dir.path() / "options.ini", "[SAVE]\r\ntype=5\r\n" + sandbox.siteSettingsIni());
    // Here the shop is given as a host with a trailing slash.
    const Ran r = runCommand(std::string(CAIXING_CLI) + " sync --shop " + sandbox.host("shop-7") + "/ --out " + dir.str() +
                      " --settings " + dir.file("options.ini") + " --no-page-wait --quiet");
    // Exit code 3 marks a walk that the security check stopped.
    EXPECT_EQ(r.code, 3) << r.output;
    EXPECT_THAT(r.output, HasSubstr("stopped by a security check"));
    // Only the settings file is in the folder: no package and no gone list was written.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);  // options.ini
}

// A configuration server that gives no keys: exit 1, and the lines name this command.
TEST(SyncCommandTest, NoKeysIsSaidAsTheSyncs) {
    testing::TempFolder dir;
    // The sandbox's configuration server gives no keys in this mode.
    SandboxProcess sandbox({"--config-mode", "close"});
    ASSERT_TRUE(sandbox.ok());
    testing::writeFile(dir.path() / "options.ini", "[SAVE]\r\ntype=5\r\n" + sandbox.siteSettingsIni());
    const Ran r = runCommand(std::string(CAIXING_CLI) + " sync --shop shop-1.localhost:" + std::to_string(sandbox.port()) +
                      " --out " + dir.str() + " --settings " + dir.file("options.ini") + " --no-page-wait --quiet");
    EXPECT_EQ(r.code, 1) << r.output;
    // The message begins with the program and command names, followed by the configuration
    // server's URL.
    EXPECT_THAT(r.output, HasSubstr("caixing-cli sync: no keys from http://config.localhost:")) << r.output;
}

TEST(SyncCommandTest, BadInput) {
    testing::TempFolder dir;
    const std::string cli = CAIXING_CLI;
    // Each case exits with 2: no --out, an --out folder that does not exist, no --shop, and a bad
    // shop with a settings file that does not exist.
    EXPECT_EQ(runCommand(cli + " sync --shop shop-1.localhost").code, 2);
    EXPECT_EQ(runCommand(cli + " sync --shop shop-1.localhost --out " + dir.file("missing")).code, 2);
    EXPECT_EQ(runCommand(cli + " sync --out " + dir.str()).code, 2);
    EXPECT_EQ(runCommand(cli + " sync --shop x --out " + dir.str() + " --settings " + dir.file("none.ini")).code, 2);
}

}  // namespace
}  // namespace caixing::sync
