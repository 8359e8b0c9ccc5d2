#include "history/copy_history.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_clock.h"
#include "support/files.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

namespace caixing::history {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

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

TEST(CopyHistoryTest, RecordsFindsAndCountsCopiesOfOneOffer) {
    testing::TempFolder dir;
    testing::InstalledFakeClock clock;
    CopyHistory history(dir.file("history.sqlite"));
    std::string why;
    ASSERT_TRUE(history.recordCopied(offer("1"), why)) << why;
    OfferSnapshot again = offer("1", "");  // copied again from a list file: the source stays
    again.priceLow = 6000;
    again.title = text::gbk("新标题");
    ASSERT_TRUE(history.recordCopied(again, why)) << why;
    ASSERT_TRUE(history.markGone("1", "2013-12-15 00:00:00", why));
    ASSERT_TRUE(history.recordCopied(again, why)) << why;  // copied once more: no longer gone

    const std::optional<OfferSnapshot> found = history.find("1");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->title, text::gbk("新标题"));
    EXPECT_EQ(found->source, "http://shop-1.localhost/");
    EXPECT_EQ(found->priceLow, 6000);
    EXPECT_EQ(found->priceHigh, 8800);
    EXPECT_EQ(found->skuDigest, "a1");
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

    EXPECT_EQ(history.known({"12", "99", "11"}), (std::vector<bool>{true, false, true}));
    EXPECT_THAT(ids(*history.all()), ElementsAre("12", "13", "11"));  // the last copied first
    EXPECT_THAT(ids(*history.all("bag")), ElementsAre("13"));
    EXPECT_THAT(ids(*history.all("shop-2")), ElementsAre("12"));
    EXPECT_THAT(ids(*history.fromSource("http://shop-1.localhost/")), ElementsAre("11"));  // 13 is gone
}

TEST(CopyHistoryTest, FirstSchemaIsMigratedKeepingItsRows) {
    testing::TempFolder dir;
    const std::filesystem::path path = dir.path() / "history.sqlite";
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
    EXPECT_FALSE(now.differsFrom(*old));
    now.stock = 0;
    EXPECT_TRUE(now.differsFrom(*old));

    ASSERT_TRUE(history.recordCopied(now, why)) << why;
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
        ASSERT_TRUE(testing::writeFile(dir.path() / "damaged.sqlite", std::string(4096, '\x5a')));
        CopyHistory history(dir.file("damaged.sqlite"));
        EXPECT_FALSE(history.recordCopied(offer("1"), why));
        EXPECT_THAT(why, HasSubstr("damaged.sqlite"));
        EXPECT_FALSE(history.find("1"));
        EXPECT_FALSE(history.all());
        EXPECT_EQ(history.schemaVersion(), 0);
    }
    {  // a folder in the way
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
        std::string bytes = testing::readFile(dir.path() / "newer.sqlite");
        ASSERT_GE(bytes.size(), 64u);
        bytes[63] = 9;  // user_version, a big-endian number at offset 60 of the header
        ASSERT_TRUE(testing::writeFile(dir.path() / "newer.sqlite", bytes));
        CopyHistory history(dir.file("newer.sqlite"));
        EXPECT_FALSE(history.open(why));
        EXPECT_THAT(why, HasSubstr("newer"));
    }
}

}  // namespace
}  // namespace caixing::history
