#include "copyrun/package.h"

#include "platform/output_location.h"
#include "platform/paths.h"
#include "text/bytes.h"
#include "text/codepage.h"

#include <array>

namespace caixing::copyrun {
namespace {

using Column = PackageColumn;

constexpr std::array<Column, 48> kTaobaoColumns{{
    {"title", "宝贝名称", true},
    {"cid", "宝贝类目", false},
    {"seller_cids", "店铺类目", true},
    {"stuff_status", "新旧程度", false},
    {"location_state", "省", true},
    {"location_city", "城市", true},
    {"item_type", "出售方式", false},
    {"price", "宝贝价格", false},
    {"auction_increment", "加价幅度", false},
    {"num", "宝贝数量", false},
    {"valid_thru", "有效期", false},
    {"freight_payer", "运费承担", false},
    {"post_fee", "平邮", false},
    {"ems_fee", "EMS", false},
    {"express_fee", "快递", false},
    {"has_invoice", "发票", false},
    {"has_warranty", "保修", false},
    {"approve_status", "放入仓库", false},
    {"has_showcase", "橱窗推荐", false},
    {"list_time", "开始时间", true},
    {"description", "宝贝描述", true},
    {"cateProps", "宝贝属性", true},
    {"postage_id", "邮费模版ID", false},
    {"has_discount", "会员打折", false},
    {"modified", "修改时间", true},
    {"upload_fail_msg", "上传状态", false},
    {"picture_status", "图片状态", false},
    {"auction_point", "返点比例", false},
    {"picture", "新图片", true},
    {"video", "视频", true},
    {"skuProps", "销售属性组合", true},
    {"inputPids", "用户输入ID串", true},
    {"inputValues", "用户输入名-值对", true},
    {"outer_id", "商家编码", true},
    {"propAlias", "销售属性别名", true},
    {"auto_fill", "代充类型", false},
    {"num_id", "数字ID", false},
    {"local_cid", "本地ID", false},
    {"navigation_type", "宝贝分类", false},
    {"user_name", "账户名称", false},
    {"syncStatus", "宝贝状态", false},
    {"is_lighting_consigment", "闪电发货", false},
    {"is_xinpin", "新品", false},
    {"foodparame", "食品专项", false},
    {"features", "尺码库", true},
    {"item_size", "物流体积", false},
    {"item_weight", "物流重量", false},
    {"wireless_desc", "无线详情", true},
}};

constexpr std::array<Column, 25> kBusinessColumns{{
    {"offerId", "产品ID", false},
    {"subject", "标题", true},
    {"postCategryId", "类目", false},
    {"imageList", "产品图片", true},
    {"sendGoodsAddressId", "发货地址", false},
    {"freightTemplateId", "运费设置", false},
    {"termOfferProcess", "有效期", false},
    {"details", "产品详情", true},
    {"details(sub)", "产品详情（sub）", true},
    {"productFeatureList", "产品属性", true},
    {"customizedFeatureList", "自定义类目属性", false},
    {"skuArray", "SKU属性", true},
    {"skuPics", "SKU图片", true},
    {"productUnitWeight", "单位重量", false},
    {"amount", "供货总量", false},
    {"amountOnSale", "可售数量", false},
    {"priceRanges", "价格区间", false},
    {"unitPrice", "单价", false},
    {"isSupportOnlineTrade", "是否支持网上交易", false},
    {"isSupportMix", "是否支持混批", false},
    {"isSkuOffer", "是否SKU信息", false},
    {"isSkuTradeSupported", "是否规格报价", false},
    {"isProcessingOffer", "是否加工定制", false},
    {"isPicAuthOffer", "是否图片授权", false},
    {"isPriceAuthOffer", "是否价格授权", false},
}};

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

// Appends fields in column order: a quoted field is enclosed in the marker.
class RecordWriter {
public:
    // expected: about how many bytes the fields take, so the record grows once.
    RecordWriter(char separator, std::size_t expected) : separator_(separator) {
        out_.reserve(expected + 512);
    }
    RecordWriter& bare(std::string_view value) {
        next();
        out_.append(value);
        return *this;
    }
    RecordWriter& quoted(std::string_view value) {
        next();
        out_.append(kMarker);
        out_.append(value);
        out_.append(kMarker);
        return *this;
    }
    std::string finish() {
        out_.append("\r\n");
        return std::move(out_);
    }

private:
    void next() {
        if (started_) out_.push_back(separator_);
        started_ = true;
    }
    char separator_;
    bool started_ = false;
    std::string out_;
};

std::string taobaoRecord(const OfferFields& f, std::string_view offerId,
                         std::string_view description, std::string_view pictures) {
    RecordWriter r(
        ',', f.title.size() * 2 + description.size() + pictures.size() + f.skuPropsText.size());
    r.quoted(text::replaceAll(f.title, "\"", "\"\""))  // title
        .bare(f.postCategryId)                         // cid
        .quoted("")                                    // seller_cids
        .bare("1")                                     // stuff_status
        .quoted("")                                    // location_state
        .quoted("")                                    // location_city
        .bare("1")                                     // item_type
        .bare(f.retailPrice)                           // price
        .bare("0")                                     // auction_increment
        .bare(f.amount)                                // num
        .bare(f.termOfferProcess)                      // valid_thru
        .bare(f.freightTemplateId)                     // freight_payer
        .bare("")                                      // post_fee
        .bare("")                                      // ems_fee
        .bare("")                                      // express_fee
        .bare("0")                                     // has_invoice
        .bare("")                                      // has_warranty
        .bare("1")                                     // approve_status
        .bare("0")                                     // has_showcase
        .quoted("")                                    // list_time
        .quoted(description)                           // description
        .quoted("")                                    // cateProps
        .bare("0")                                     // postage_id
        .bare("0")                                     // has_discount
        .quoted("")                                    // modified
        .bare("")                                      // upload_fail_msg
        .bare("")                                      // picture_status
        .bare("0")                                     // auction_point
        .quoted(pictures)                              // picture
        .quoted("")                                    // video
        .quoted(f.skuPropsText)                        // skuProps
        .quoted("")                                    // inputPids
        .quoted("")                                    // inputValues
        .quoted("")                                    // outer_id
        .quoted("")                                    // propAlias
        .bare("0")                                     // auto_fill
        .bare(offerId)                                 // num_id
        .bare("0")                                     // local_cid
        .bare("2")                                     // navigation_type
        .bare("")                                      // user_name
        .bare("1")                                     // syncStatus
        .bare("0")                                     // is_lighting_consigment
        .bare("0")                                     // is_xinpin
        .bare("")                                      // foodparame
        .quoted("")                                    // features
        .bare("")                                      // item_size
        .bare(f.productUnitWeight)                     // item_weight
        .quoted("");                                   // wireless_desc
    return r.finish();
}

std::string businessRecord(const OfferFields& f, std::string_view description,
                           std::string_view pictures) {
    RecordWriter r('\t', f.title.size() * 2 + pictures.size() + description.size() +
                             f.featureText.size() + f.skuText.size() + f.skuPictureText.size() +
                             f.priceRangeText.size());
    r.bare("0")                                           // offerId (always 0)
        .quoted(text::replaceAll(f.title, "\"", "\"\""))  // subject
        .bare(f.postCategryId)                            // postCategryId
        .quoted(pictures)                                 // imageList
        .bare(f.sendGoodsId)                              // sendGoodsAddressId
        .bare(f.freightTemplateId)                        // freightTemplateId
        .bare(f.termOfferProcess)                         // termOfferProcess
        .quoted(description)                              // details
        .quoted("")                                       // details(sub)
        .quoted(f.featureText)                            // productFeatureList
        .bare("0")                                        // customizedFeatureList
        .quoted(f.skuText)                                // skuArray
        .quoted(f.skuPictureText)                         // skuPics
        .bare(f.productUnitWeight)                        // productUnitWeight
        .bare(f.amount)                                   // amount
        .bare(f.amountOnSale)                             // amountOnSale
        .bare(f.priceRangeText)                           // priceRanges
        .bare("0")                                        // unitPrice
        .bare("1")                                        // isSupportOnlineTrade
        .bare("0")                                        // isSupportMix
        .bare("1")                                        // isSkuOffer
        .bare(f.skuTradeSupported)                        // isSkuTradeSupported
        .bare("0")                                        // isProcessingOffer
        .bare("0")                                        // isPicAuthOffer
        .bare("0");                                       // isPriceAuthOffer
    return r.finish();
}

// The reason of a failed package write, as the log shows it.
std::string writeFailureReason(const std::string& path, const platform::FileWriteResult& result) {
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

std::size_t packageColumnIndex(OutputKind kind, std::string_view name) {
    const std::span<const PackageColumn> columns = packageColumns(kind);
    std::size_t i = 0;
    while (i < columns.size() && columns[i].name != name) ++i;
    return i;
}

const std::string& taobaoHeader() {
    static const std::string header = [] {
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

WriteResult writePackage(std::string_view packageText, OutputKind kind,
                         const std::string& savePath) {
    const std::string body = text::replaceAll(packageText, kMarker, "\"");
    std::string content;
    if (kind == OutputKind::BusinessAssistant) {
        const std::string& header = businessHeader();
        std::string utf16 = text::gbkToUtf16leBytes(body);
        content.reserve(header.size() + utf16.size() + 2);
        content.append(header);
        content.append(utf16);
        content.append(2, '\0');
    } else {
        const std::string& header = taobaoHeader();
        content.reserve(header.size() + body.size());
        content.append(header);
        content.append(body);
    }
    const platform::FileWriteResult written = platform::writeFileAtomically(savePath, content);
    if (written.ok()) return {true, {}};
    return {false, writeFailureReason(savePath, written)};
}

}  // namespace caixing::copyrun
