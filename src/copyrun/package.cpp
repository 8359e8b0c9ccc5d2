/*
 * Builds the text records of a data package and writes the finished file in one of two import
 * formats chosen by OutputKind. Two static column tables fix each format's field order, quoting
 * and default values. PackageRecordWriter fills a record by column name against that table, and
 * buildRecord picks the table and the fields to set. Records carry the "|*|" marker where quotes
 * belong until writePackage swaps the markers for quotes, puts the format's cached header in front
 * and writes the file in one step. descriptionSpan finds the description inside a record by
 * counting markers, and two cleanup functions remove leftover temporary files and unnamed picture
 * files.
 */
#include "copyrun/package.h"

#include "platform/file_system.h"
#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <array>
#include <filesystem>
#include <set>
#include <system_error>

namespace caixing::copyrun {
namespace {

using Column = PackageColumn;

// The order of these entries is the field order of every Taobao record and header line. Moving,
// adding or removing a quoted entry before "description" changes the marker count that
// descriptionSpan relies on. The fourth member is the value a record keeps when no set call names
// the column.
constexpr std::array<Column, 48> kTaobaoColumns{{
    {"title", "宝贝名称", true},
    {"cid", "宝贝类目", false},
    {"seller_cids", "店铺类目", true},
    {"stuff_status", "新旧程度", false, "1"},
    {"location_state", "省", true},
    {"location_city", "城市", true},
    {"item_type", "出售方式", false, "1"},
    {"price", "宝贝价格", false},
    {"auction_increment", "加价幅度", false, "0"},
    {"num", "宝贝数量", false},
    {"valid_thru", "有效期", false},
    {"freight_payer", "运费承担", false},
    {"post_fee", "平邮", false},
    {"ems_fee", "EMS", false},
    {"express_fee", "快递", false},
    {"has_invoice", "发票", false, "0"},
    {"has_warranty", "保修", false},
    {"approve_status", "放入仓库", false, "1"},
    {"has_showcase", "橱窗推荐", false, "0"},
    {"list_time", "开始时间", true},
    {"description", "宝贝描述", true},
    {"cateProps", "宝贝属性", true},
    {"postage_id", "邮费模版ID", false, "0"},
    {"has_discount", "会员打折", false, "0"},
    {"modified", "修改时间", true},
    {"upload_fail_msg", "上传状态", false},
    {"picture_status", "图片状态", false},
    {"auction_point", "返点比例", false, "0"},
    {"picture", "新图片", true},
    {"video", "视频", true},
    {"skuProps", "销售属性组合", true},
    {"inputPids", "用户输入ID串", true},
    {"inputValues", "用户输入名-值对", true},
    {"outer_id", "商家编码", true},
    {"propAlias", "销售属性别名", true},
    {"auto_fill", "代充类型", false, "0"},
    {"num_id", "数字ID", false},
    {"local_cid", "本地ID", false, "0"},
    {"navigation_type", "宝贝分类", false, "2"},
    {"user_name", "账户名称", false},
    {"syncStatus", "宝贝状态", false, "1"},
    {"is_lighting_consigment", "闪电发货", false, "0"},
    {"is_xinpin", "新品", false, "0"},
    {"foodparame", "食品专项", false},
    {"features", "尺码库", true},
    {"item_size", "物流体积", false},
    {"item_weight", "物流重量", false},
    {"wireless_desc", "无线详情", true},
}};

// Same role for the Business Assistant. descriptionSpan depends on subject and imageList being the
// only quoted columns before details.
constexpr std::array<Column, 25> kBusinessColumns{{
    {"offerId", "产品ID", false, "0"},
    {"subject", "标题", true},
    {"postCategryId", "类目", false},
    {"imageList", "产品图片", true},
    {"sendGoodsAddressId", "发货地址", false},
    {"freightTemplateId", "运费设置", false},
    {"termOfferProcess", "有效期", false},
    {"details", "产品详情", true},
    {"details(sub)", "产品详情（sub）", true},
    {"productFeatureList", "产品属性", true},
    {"customizedFeatureList", "自定义类目属性", false, "0"},
    {"skuArray", "SKU属性", true},
    {"skuPics", "SKU图片", true},
    {"productUnitWeight", "单位重量", false},
    {"amount", "供货总量", false},
    {"amountOnSale", "可售数量", false},
    {"priceRanges", "价格区间", false},
    {"unitPrice", "单价", false, "0"},
    {"isSupportOnlineTrade", "是否支持网上交易", false, "1"},
    {"isSupportMix", "是否支持混批", false, "0"},
    {"isSkuOffer", "是否SKU信息", false, "1"},
    {"isSkuTradeSupported", "是否规格报价", false},
    {"isProcessingOffer", "是否加工定制", false, "0"},
    {"isPicAuthOffer", "是否图片授权", false, "0"},
    {"isPriceAuthOffer", "是否价格授权", false, "0"},
}};

// Produces two lines: the column names joined by separator, then the labels joined the same way,
// each followed by lineEnd.
template <std::size_t N>
std::string headerLines(const std::array<Column, N>& columns, char separator,
                        std::string_view lineEnd) {
    std::string names, labels;
    for (std::size_t i = 0; i < N; ++i) {
        if (i > 0) {
            names.push_back(separator);
            labels.push_back(separator);
        }
        names.append(columns[i].name);
        labels.append(columns[i].label);
    }
    std::string out = names;
    out.append(lineEnd);
    out.append(labels);
    out.append(lineEnd);
    return out;
}

constexpr std::string_view kMarker = "|*|";

std::string taobaoRecord(const OfferFields& f, std::string_view offerId,
                         std::string_view description, std::string_view pictures) {
    // Kept in a named local rather than passed as a temporary, because set keeps only a view and
    // finish runs at the end of this function.
    const std::string title = text::replaceAll(f.title, "\"", "\"\"");
    PackageRecordWriter r(OutputKind::TaobaoAssistant);
    r.set("title", title)
        .set("cid", f.postCategryId)
        .set("price", f.retailPrice)
        .set("num", f.amount)
        .set("valid_thru", f.termOfferProcess)
        .set("freight_payer", f.freightTemplateId)
        .set("description", description)
        .set("picture", pictures)
        .set("skuProps", f.skuPropsText)
        .set("num_id", offerId)
        .set("item_weight", f.productUnitWeight);
    return r.finish();
}

std::string businessRecord(const OfferFields& f, std::string_view description,
                           std::string_view pictures) {
    const std::string title = text::replaceAll(f.title, "\"", "\"\"");
    PackageRecordWriter r(OutputKind::BusinessAssistant);
    r.set("subject", title)
        .set("postCategryId", f.postCategryId)
        .set("imageList", pictures)
        .set("sendGoodsAddressId", f.sendGoodsId)
        .set("freightTemplateId", f.freightTemplateId)
        .set("termOfferProcess", f.termOfferProcess)
        .set("details", description)
        .set("productFeatureList", f.featureText)
        .set("skuArray", f.skuText)
        .set("skuPics", f.skuPictureText)
        .set("productUnitWeight", f.productUnitWeight)
        .set("amount", f.amount)
        .set("amountOnSale", f.amountOnSale)
        .set("priceRanges", f.priceRangeText)
        .set("isSkuTradeSupported", f.skuTradeSupported);
    return r.finish();
}

// The reason of a failed package write, as the log shows it.
std::string writeFailureReason(const std::string& path, const platform::FileWriteResult& result) {
    // For a missing folder, the message shows path up to and including its last separator, or "."
    // when it has none. Other failures append the system error text when there is one.
    switch (result.failure) {
        case platform::WriteFailure::MissingFolder: {
            const std::size_t sep = path.rfind(platform::kPathSeparator);
            return text::gbk("文件夹不存在：") + (sep == std::string::npos ? "." : path.substr(0, sep + 1));
        }
        case platform::WriteFailure::TargetIsFolder:
            return text::gbk("同名文件夹已存在：") + path;
        default: {
            std::string reason = text::gbk("无法写入文件：") + path;
            if (result.error) reason += " (" + result.error.message() + ")";
            return reason;
        }
    }
}

}  // namespace

std::span<const PackageColumn> packageColumns(OutputKind kind) {
    if (kind == OutputKind::BusinessAssistant) return kBusinessColumns;
    return kTaobaoColumns;
}

// A linear search. An absent name returns columns.size(), which set turns into an out_of_range
// throw through vector::at.
std::size_t packageColumnIndex(OutputKind kind, std::string_view name) {
    const std::span<const PackageColumn> columns = packageColumns(kind);
    std::size_t i = 0;
    while (i < columns.size() && columns[i].name != name) ++i;
    return i;
}

// Business records are tab-separated and Taobao records comma-separated. values_ starts as the
// fixed values, so an unset column still writes its default.
PackageRecordWriter::PackageRecordWriter(OutputKind kind)
    : kind_(kind), columns_(packageColumns(kind)), separator_(kind == OutputKind::BusinessAssistant ? '\t' : ',') {
    values_.reserve(columns_.size());
    for (const PackageColumn& column : columns_) values_.push_back(column.fixed);
}

PackageRecordWriter& PackageRecordWriter::set(std::string_view name, std::string_view value) {
    values_.at(packageColumnIndex(kind_, name)) = value;
    return *this;
}

// The reserve counts each value, one separator slot per column and both markers for quoted
// columns, plus 2 for "\r\n"; the last separator slot goes unused. Example: three columns with
// values of length 5, 0 and 2, only the first quoted, give 2 + (5+1+6) + (0+1) + (2+1) = 18.
std::string PackageRecordWriter::finish() const {
    std::size_t size = 2;
    for (std::size_t i = 0; i < columns_.size(); ++i)
        size += values_[i].size() + 1 + (columns_[i].quoted ? 2 * kMarker.size() : 0);
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) out.push_back(separator_);
        if (columns_[i].quoted) out.append(kMarker);
        out.append(values_[i]);
        if (columns_[i].quoted) out.append(kMarker);
    }
    out.append("\r\n");
    return out;
}

const std::string& taobaoHeader() {
    // Built on the first call only and kept in a function-local static.
    static const std::string header = [] {
        // The version text is followed by 47 commas, so this first line has 48 fields like every
        // record.
        std::string utf8 = "version 1.00" + std::string(47, ',') + "\r\n";
        utf8.append(headerLines(kTaobaoColumns, ',', "\r\n"));
        return text::utf8ToGbk(utf8);
    }();
    return header;
}

const std::string& businessHeader() {
    static const std::string header = [] {
        std::string utf8 = "appname:alizhuli;version:6.2.9.11627;loginid:lmu\n";
        utf8.append(headerLines(kBusinessColumns, '\t', "\n"));
        // The text goes from UTF-8 to GBK and then to UTF-16LE bytes, behind the UTF-16LE byte
        // order mark; writePackage adds no mark of its own.
        return std::string("\xFF\xFE") + text::gbkToUtf16leBytes(text::utf8ToGbk(utf8));
    }();
    return header;
}

std::string buildRecord(const OfferFields& f, std::string_view offerId,
                        std::string_view descriptionText, std::string_view mainPictureText,
                        OutputKind kind) {
    if (kind == OutputKind::BusinessAssistant)
        return businessRecord(f, descriptionText, mainPictureText);
    return taobaoRecord(f, offerId, descriptionText, mainPictureText);
}

// The fields before the description hold no marker of their own (the title's
// "|" are blanks by now; the bare fields are numbers), so the description opens
// after the 11th marker of a Taobao record (the 5th of a Business one). Its
// value may hold anything but a marker; it ends where the fixed fields that
// follow it begin.
std::optional<DescriptionSpan> descriptionSpan(std::string_view record, OutputKind kind) {
    const bool business = kind == OutputKind::BusinessAssistant;
    const int openingMarker = business ? 5 : 11;
    // These are the bytes buildRecord writes right after the description while the following
    // columns keep their fixed values. For Taobao: the closing marker, the empty quoted cateProps,
    // postage_id and has_discount as 0, then the empty quoted modified. For Business: the closing
    // marker and the empty quoted details(sub). A record that differs there yields nothing.
    const std::string_view after = business ? std::string_view("|*|\t|*||*|\t|*|")
                                            : std::string_view("|*|,|*||*|,0,0,|*||*|,");
    std::size_t at = 0;
    // Each pass moves at past one marker, so after the loop at is the first byte of the
    // description's value. A record with fewer markers yields nothing.
    for (int i = 0; i < openingMarker; ++i) {
        at = record.find(kMarker, at);
        if (at == std::string_view::npos) return std::nullopt;
        at += kMarker.size();
    }
    // The search starts at the value itself, so the first match after it closes the description.
    const std::size_t end = record.find(after, at);
    if (end == std::string_view::npos) return std::nullopt;
    return DescriptionSpan{at, end - at};
}

namespace {

// True only for exactly 32 lowercase hexadecimal characters; uppercase letters fail.
bool isMd5Stem(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

int removeStaleTemporaries(const std::string& savePath) {
    namespace fs = std::filesystem;
    const fs::path target = platform::fsPath(savePath);
    // Only names strictly longer than the prefix are considered, so a file named exactly the save
    // name + ".tmp" is left alone.
    const std::string prefix = target.filename().string() + ".tmp";
    std::error_code ec;
    int removed = 0;
    // A save path without a folder part scans the current folder. An error opening or advancing
    // the iterator ends the scan.
    for (fs::directory_iterator it(target.parent_path().empty() ? fs::path(".") : target.parent_path(), ec), end;
         !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        std::error_code e;
        if (name.size() > prefix.size() && name.starts_with(prefix) && it->is_regular_file(e) &&
            !platform::fileSystem().remove(it->path()))
            ++removed;
    }
    return removed;
}

int removeUnreferencedMainPictures(std::string_view packageText, const std::string& pictureFolder) {
    namespace fs = std::filesystem;
    std::set<std::string_view> named;
    // A main picture entry names its stem before ":1:". Each ":1:" whose 32 preceding bytes form a
    // lowercase hex stem marks that stem as in use. The set holds views into packageText, which
    // lives for the whole call.
    for (std::size_t at = packageText.find(":1:"); at != std::string_view::npos; at = packageText.find(":1:", at + 3))
        if (at >= 32 && isMd5Stem(packageText.substr(at - 32, 32))) named.insert(packageText.substr(at - 32, 32));
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(platform::fsPath(pictureFolder), ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& p = it->path();
        const std::string extension = p.extension().string();
        const std::string stem = p.stem().string();
        std::error_code e;
        // Both extensions are considered whatever the package's kind. Only regular files with a
        // 32-digit stem that no record names are touched.
        if ((extension == ".tbi" || extension == ".ali") && isMd5Stem(stem) && !named.count(stem) &&
            it->is_regular_file(e) && !platform::fileSystem().remove(p))
            ++removed;
    }
    return removed;
}

WriteResult writePackage(std::string_view packageText, OutputKind kind,
                         const std::string& savePath) {
    // Markers become plain quotes before any encoding, so the UTF-16LE conversion sees ordinary
    // GBK text.
    const std::string body = text::replaceAll(packageText, kMarker, "\"");
    std::string content;
    if (kind == OutputKind::BusinessAssistant) {
        const std::string& header = businessHeader();
        std::string utf16 = text::gbkToUtf16leBytes(body);
        content.reserve(header.size() + utf16.size() + 2);
        content.append(header);
        content.append(utf16);
        // Two zero bytes make one UTF-16 zero code unit after the text.
        content.append(2, '\0');
    } else {
        const std::string& header = taobaoHeader();
        content.reserve(header.size() + body.size());
        content.append(header);
        content.append(body);
    }
    // The result's failure kind picks the message in writeFailureReason.
    const platform::FileWriteResult written = platform::writeFileAtomically(savePath, content);
    if (written.ok()) return {true, {}};
    return {false, writeFailureReason(savePath, written)};
}

}  // namespace caixing::copyrun
