/*
 * Tests the package writer for both output kinds. The fixed header bytes are checked, along with
 * how one offer's fields are laid out as a comma or tab record. writePackage must turn |*| markers
 * into quotes in the kind's encoding, replace old files whole and keep the old package when a
 * write fails. Writer, reader and check must find every column by name in one shared table. The
 * last suite checks that leftover temporaries and main pictures the package no longer names are
 * removed.
 */
#include "copyrun/package.h"

#include "copyrun/package_check.h"
#include "copyrun/package_records.h"
#include "copyrun/picture_names.h"
#include "platform/paths.h"
#include "support/files.h"
#include "support/full_disk.h"
#include "support/temp_folder.h"
#include "text/codepage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <span>
#include <stdexcept>
#include <set>

namespace caixing::copyrun {
namespace {

using caixing::testing::readFile;
using text::gbk;

// The TaobaoAssistant header is three GBK lines ending in CRLF: a version line padded with commas,
// then the English and the Chinese column names.
TEST(Package, TaobaoHeaderBytes) {
    const std::string want = gbk(
        "version 1.00,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,\r\n"
        "title,cid,seller_cids,stuff_status,location_state,location_city,item_type,price,"
        "auction_increment,num,valid_thru,freight_payer,post_fee,ems_fee,express_fee,has_invoice,"
        "has_warranty,approve_status,has_showcase,list_time,description,cateProps,postage_id,"
        "has_discount,modified,upload_fail_msg,picture_status,auction_point,picture,video,skuProps,"
        "inputPids,inputValues,outer_id,propAlias,auto_fill,num_id,local_cid,navigation_type,"
        "user_name,syncStatus,is_lighting_consigment,is_xinpin,foodparame,features,item_size,"
        "item_weight,wireless_desc\r\n"
        "宝贝名称,宝贝类目,店铺类目,新旧程度,省,城市,出售方式,宝贝价格,加价幅度,宝贝数量,有效期,"
        "运费承担,平邮,EMS,快递,发票,保修,放入仓库,橱窗推荐,开始时间,宝贝描述,宝贝属性,邮费模版ID,"
        "会员打折,修改时间,上传状态,图片状态,返点比例,新图片,视频,销售属性组合,用户输入ID串,"
        "用户输入名-值对,商家编码,销售属性别名,代充类型,数字ID,本地ID,宝贝分类,账户名称,宝贝状态,"
        "闪电发货,新品,食品专项,尺码库,物流体积,物流重量,无线详情\r\n");
    // 1003 bytes against 831 UTF-16 units: each Chinese character takes two GBK bytes but one
    // unit, so the difference counts those characters.
    EXPECT_EQ(taobaoHeader().size(), 1003u);
    EXPECT_EQ(taobaoHeader(), want);
    EXPECT_EQ(text::gbkToUtf16(taobaoHeader()).size(), 831u);
    EXPECT_EQ(md5Hex(taobaoHeader()), "8f64976d266155d520aa4b17d9352627");
}

// The BusinessAssistant header is three LF-ended lines converted to UTF-16LE behind a byte-order
// mark.
TEST(Package, BusinessHeaderBytes) {
    const std::string lines = gbk(
        "appname:alizhuli;version:6.2.9.11627;loginid:lmu\n"
        "offerId\tsubject\tpostCategryId\timageList\tsendGoodsAddressId\tfreightTemplateId\t"
        "termOfferProcess\tdetails\tdetails(sub)\tproductFeatureList\tcustomizedFeatureList\t"
        "skuArray\tskuPics\tproductUnitWeight\tamount\tamountOnSale\tpriceRanges\tunitPrice\t"
        "isSupportOnlineTrade\tisSupportMix\tisSkuOffer\tisSkuTradeSupported\tisProcessingOffer\t"
        "isPicAuthOffer\tisPriceAuthOffer\n"
        "产品ID\t标题\t类目\t产品图片\t发货地址\t运费设置\t有效期\t产品详情\t产品详情（sub）\t产品"
        "属性\t"
        "自定义类目属性\tSKU属性\tSKU图片\t单位重量\t供货总量\t可售数量\t价格区间\t单价\t"
        "是否支持网上交易\t是否支持混批\t是否SKU信息\t是否规格报价\t是否加工定制\t是否图片授权\t"
        "是否价格授权\n");
    const std::string& h = businessHeader();
    // 1086 bytes are the 2-byte mark plus 542 two-byte units.
    ASSERT_EQ(h.size(), 1086u);
    EXPECT_EQ(h.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(h.substr(2), text::gbkToUtf16leBytes(lines));
    EXPECT_EQ(h.find("\r"), std::string::npos);
    EXPECT_EQ(md5Hex(h), "7095509b33f2e906c27a265d68c9c029");
}

// Every field gets a short value of its own, so where a value lands in a built record shows its
// column; the title's quote tests escaping.
OfferFields distinctFields() {
    OfferFields f;
    f.title = gbk("测\"试");
    f.amount = "N";
    f.productUnitWeight = "W";
    f.featureText = "FT";
    f.priceRangeText = "PR";
    f.skuText = "SK";
    f.skuPictureText = "SP";
    f.amountOnSale = "AS";
    f.postCategryId = "C";
    f.sendGoodsId = "G";
    f.freightTemplateId = "F";
    f.termOfferProcess = "V";
    f.skuTradeSupported = "ST";
    f.skuPropsText = "S";
    f.retailPrice = "P";
    return f;
}

// Text fields are wrapped in |*| markers, which writePackage later turns into quotes; the ID,
// description and main-picture arguments fill their own columns and the others get the fixed
// values shown.
TEST(Package, TaobaoRecord) {
    const std::string r =
        buildRecord(distinctFields(), "ID", "D", "M", OutputKind::TaobaoAssistant);
    // The title's quote is doubled inside its quoted field.
    EXPECT_EQ(r, gbk("|*|测\"\"试|*|,C,|*||*|,1,|*||*|,|*||*|,1,P,0,N,V,F,,,,0,,1,0,|*||*|,"
                     "|*|D|*|,|*||*|,0,0,|*||*|,,,0,|*|M|*|,|*||*|,|*|S|*|,|*||*|,|*||*|,|*||*|,"
                     "|*||*|,0,ID,0,2,,1,0,0,,|*||*|,,W,|*||*|\r\n"));
    // Any kind but the Business Assistant builds this layout.
    EXPECT_EQ(buildRecord(distinctFields(), "ID", "D", "M", OutputKind::Unset), r);

    // A title 测试 with the other values empty: 47 separators outside quoted fields.
    OfferFields plain;
    plain.title = gbk("测试");
    const std::string p = buildRecord(plain, "", "", "", OutputKind::TaobaoAssistant);
    EXPECT_EQ(p.rfind(gbk("|*|测试|*|,"), 0), 0u);
    // 47 commas separate 48 columns when no value holds a comma.
    EXPECT_EQ(std::count(p.begin(), p.end(), ','), 47);
}

TEST(Package, BusinessRecord) {
    const std::string r =
        buildRecord(distinctFields(), "ID", "D", "M", OutputKind::BusinessAssistant);
    // Tabs separate the columns and CRLF still ends the record; the first column is 0 and the ID
    // argument appears nowhere in this line.
    EXPECT_EQ(r, gbk("0\t|*|测\"\"试|*|\tC\t|*|M|*|\tG\tF\tV\t|*|D|*|\t|*||*|\t|*|FT|*|\t0\t"
                     "|*|SK|*|\t|*|SP|*|\tW\tN\tAS\tPR\t0\t1\t0\t1\tST\t0\t0\t0\r\n"));
}

// Each test gets its own temporary folder; path names a file inside it.
class PackageFile : public ::testing::Test {
protected:
    std::string path(const char* name) const { return folder_.file(name); }
    caixing::testing::TempFolder folder_;
};

// With no record text a TaobaoAssistant package is just its header, while a BusinessAssistant one
// still ends with a two-byte zero.
TEST_F(PackageFile, HeaderOnlyWhenNothingSucceeded) {
    ASSERT_TRUE(writePackage("", OutputKind::TaobaoAssistant, path("t.csv")).ok);
    EXPECT_EQ(readFile(path("t.csv")), taobaoHeader());
    ASSERT_TRUE(writePackage("", OutputKind::BusinessAssistant, path("b.csv")).ok);
    EXPECT_EQ(readFile(path("b.csv")), businessHeader() + std::string(2, '\0'));
}

TEST_F(PackageFile, MarkersBecomeQuotesInTheKindsEncoding) {
    const std::string text = gbk("|*|宝贝|*|,a|*|b\r\n");
    // A longer file goes first, so the exact comparison below shows the old content is replaced
    // whole, not overwritten in place.
    ASSERT_TRUE(caixing::testing::writeFile(path("t.csv"), "an older, longer file that must be replaced entirely"));
    ASSERT_TRUE(writePackage(text, OutputKind::TaobaoAssistant, path("t.csv")).ok);
    // Every |*| becomes one quote, even inside a value: a|*|b gives a"b.
    EXPECT_EQ(readFile(path("t.csv")), taobaoHeader() + gbk("\"宝贝\",a\"b\r\n"));

    ASSERT_TRUE(writePackage(text, OutputKind::BusinessAssistant, path("b.csv")).ok);
    // Each ASCII character becomes its byte plus a zero byte, and the two Chinese characters take
    // two bytes each. Two zero bytes close the file: 22 bytes in all.
    const std::string want =
        businessHeader() + std::string("\"\0\x9D\x5B\x1D\x8D\"\0,\0a\0\"\0b\0\r\0\n\0\0\0", 22);
    EXPECT_EQ(readFile(path("b.csv")), want);
}

// The disk fills up in the middle of the package: the write fails with its reason
// and the package of the previous run stays as it was.
TEST_F(PackageFile, AWriteThatFailsMidwayLeavesTheOldPackage) {
    ASSERT_TRUE(writePackage(gbk("|*|旧|*|\r\n"), OutputKind::TaobaoAssistant, path("t.csv")).ok);
    const std::string old = readFile(path("t.csv"));
    WriteResult r{};
    {
        // The limit is the header plus 3 bytes, and the new record is longer than 3 bytes, so the
        // write stops inside the record.
        caixing::testing::InstalledFullDisk full(taobaoHeader().size() + 3);
        r = writePackage(gbk("|*|新的宝贝|*|\r\n"), OutputKind::TaobaoAssistant, path("t.csv"));
        EXPECT_EQ(full.disk.failedAppends(), 1);
    }
    EXPECT_FALSE(r.ok);
    // The error names the target path and the system's reason.
    EXPECT_EQ(text::gbkToUtf8(r.error), "无法写入文件：" + path("t.csv") + " (No space left on device)");
    EXPECT_EQ(readFile(path("t.csv")), old);
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder_.path())) names.push_back(e.path().filename());
    EXPECT_EQ(names, (std::vector<std::string>{"t.csv"}));  // no temporary file left
}

// Reads a package file back: every record's fields by column name (GBK).
class NamedFields final : public PackageRecordSink {
public:
    // One record's fields keyed by column name, with the issues the reader raised for it;
    // std::less<> lets lookups take any string-like key.
    struct Record {
        std::map<std::string, std::string, std::less<>> byName;
        std::vector<std::string> issues;
    };
    std::vector<std::string> fileProblems;
    std::vector<Record> records;

    void fileProblem(std::string message) override { fileProblems.push_back(std::move(message)); }
    void record(PackageRecord<char>& r) override { take(r); }
    void record(PackageRecord<char16_t>& r) override { take(r); }

private:
    // Both encodings share this; only columns the record actually has are copied, so an absent
    // column is missing from byName rather than empty.
    template <typename Char>
    void take(const PackageRecord<Char>& r) {
        Record out{{}, r.issues};
        for (const PackageColumn& column : packageColumns(r.kind))
            if (r.field(column.name)) out.byName.emplace(std::string(column.name), r.text(column.name));
        records.push_back(std::move(out));
    }
};

// Writer, reader and check find a column by its name in the one table: a value
// set under a name is read back under that name, and the check names the
// record's title and offer and looks at the pictures and links of the columns
// it asks for, wherever the table puts them.
TEST_F(PackageFile, WriterReaderAndCheckFindEachColumnByName) {
    for (const OutputKind kind : {OutputKind::TaobaoAssistant, OutputKind::BusinessAssistant}) {
        SCOPED_TRACE(static_cast<int>(kind));
        const bool business = kind == OutputKind::BusinessAssistant;
        const std::span<const PackageColumn> columns = packageColumns(kind);
        std::vector<std::string> values;
        // Values unique to their index (v0, v1, ...) make a column read back under another name
        // show up as a mismatch.
        for (std::size_t i = 0; i < columns.size(); ++i) values.push_back("v" + std::to_string(i));
        PackageRecordWriter writer(kind);
        for (std::size_t i = 0; i < columns.size(); ++i) writer.set(columns[i].name, values[i]);
        ASSERT_TRUE(writePackage(writer.finish(), kind, path("p.csv")).ok);

        NamedFields read;
        // The reader returns the kind it recognised from the header, which must be the kind
        // written.
        EXPECT_EQ(readPackageRecords(readFile(path("p.csv")), read), kind);
        EXPECT_TRUE(read.fileProblems.empty());
        ASSERT_EQ(read.records.size(), 1u);
        EXPECT_TRUE(read.records[0].issues.empty()) << text::gbkToUtf8(read.records[0].issues.front());
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(read.records[0].byName[std::string(columns[i].name)], values[i]) << columns[i].name;
        // A name outside the table throws instead of being dropped.
        EXPECT_THROW(writer.set("no such column", "x"), std::out_of_range);

        // A record as a run builds it, naming a main picture and a local link
        // that are not there.
        OfferFields f;
        f.title = gbk("标题一");
        const std::string stem(32, 'a');
        const std::string record = buildRecord(f, "600000000003", "<img src='file:///nowhere/x.jpg'>",
                                               stem + ":1:0:|;", kind);
        ASSERT_TRUE(writePackage(record, kind, path("q.csv")).ok);
        const PackageReport report = checkPackage(path("q.csv"));
        EXPECT_EQ(report.kind, kind);
        EXPECT_EQ(report.records, 1);
        EXPECT_EQ(report.links, 1);
        std::vector<std::string> lines;
        for (const PackageProblem& p : report.problems) lines.push_back(text::gbkToUtf8(problemLine(p)));
        // Only the TaobaoAssistant line names the offer ID; the BusinessAssistant record does not
        // carry it.
        const std::string named = business ? "第 1 条记录（标题 标题一）：" : "第 1 条记录（ID 600000000003，标题 标题一）：";
        EXPECT_EQ(lines, (std::vector<std::string>{named + "主图 " + stem + (business ? ".ali" : ".tbi") + " 不存在",
                                                   named + "描述图片 /nowhere/x.jpg 不存在"}));
    }
}

TEST_F(PackageFile, MissingFolderIsReported) {
    const std::string target = path("missing/p.csv");
    // The target's folder is never created, so the write fails with a folder message and no file
    // appears.
    const WriteResult r = writePackage("x", OutputKind::TaobaoAssistant, target);
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find(gbk("文件夹不存在")), std::string::npos) << text::gbkToUtf8(r.error);
    EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace caixing::copyrun

namespace caixing::copyrun {
namespace {

// What a killed or replaced run left behind goes; what the package names stays.
TEST(PackageLeftovers, StaleTemporariesAndUnnamedMainPicturesGo) {
    caixing::testing::TempFolder folder;
    const std::string dir = folder.str();
    std::filesystem::create_directories(dir + "/pkg");
    // Only the named stem appears in the package text handed to the cleanup below.
    const std::string named(32, 'a'), unnamed(32, 'b');
    for (const std::string& f : std::vector<std::string>{"/pkg.csv", "/pkg.csv.tmp123-0", "/pkg.csv.tmp9-1", "/other.csv.tmp1-0",
                                 "/pkg/" + named + ".tbi", "/pkg/" + unnamed + ".tbi", "/pkg/" + unnamed + ".ali",
                                 "/pkg/notes.tbi", "/pkg/" + unnamed + ".jpg"})
        caixing::testing::writeFile(dir + f, "x");
    // The two temporaries of pkg.csv go; other.csv.tmp1-0 belongs to another file name and stays.
    EXPECT_EQ(removeStaleTemporaries(dir + "/pkg.csv"), 2);
    // The unnamed stem's .tbi and .ali go; notes.tbi, which is not a 32-character stem, and the
    // .jpg stay, as the set below shows.
    EXPECT_EQ(removeUnreferencedMainPictures("|*|" + named + ":1:0:|;|*|\r\n", dir + "/pkg"), 2);
    std::set<std::string> left;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        left.insert(e.path().string().substr(dir.size()));
    EXPECT_EQ(left, (std::set<std::string>{"/pkg.csv", "/other.csv.tmp1-0", "/pkg", "/pkg/" + named + ".tbi",
                                           "/pkg/notes.tbi", "/pkg/" + unnamed + ".jpg"}));
}

}  // namespace
}  // namespace caixing::copyrun
