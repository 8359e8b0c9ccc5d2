// A realistic offer.get reply (UTF-8, about 60 KB) for benchmarks and end-to-end
// fixtures: rsp/Responses/Response/Result/result/toReturn with the subject, an
// escaped HTML description with pictures, five imageList entries, ten
// productFeatureList entries, three priceRanges, skuArray with children, skuPics
// and the scalar fields. Deterministic: the same call gives the same bytes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace caixing::bench {

// skuPicKey names the elements under skuPics (the API sends the colour feature id,
// "3216"; strict XML parsers need a name that starts with a letter).
// targetBytes is the approximate size; the description fills what is left.
inline std::string makeOfferReply(std::string_view skuPicKey = "3216",
                                  std::size_t targetBytes = 60 * 1024) {
    // Copied into a std::string because the skuPics loop concatenates the key with '+', which
    // needs a string operand rather than a string_view.
    const std::string key(skuPicKey);
    // Appends <name>value</name> with the value unescaped, so every value passed in must already
    // be valid XML text; that is why the feature value below spells its ampersand as &amp;.
    auto leaf = [](std::string& out, std::string_view name, std::string_view value) {
        out += '<';
        out += name;
        out += '>';
        out += value;
        out += "</";
        out += name;
        out += '>';
    };
    const char* colours[] = {"红色", "蓝色", "黑色", "白色", "卡其色", "墨绿色", "酒红色", "灰色"};
    const char* sizes[] = {"S", "M", "L", "XL", "XXL", "XXXL"};

    // Head and tail are built before the description so their sizes are known when the description
    // loop decides how many blocks to add.
    std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<rsp><Responses><Response>"
                       "<Result><success>true</success><total>1</total><result><toReturn>";
    std::string tail;
    leaf(tail, "offerId", "1234567890");
    leaf(tail, "isPrivate", "false");
    leaf(tail, "detailsUrl", "http://detail.localhost/offer/1234567890.html");
    leaf(tail, "type", "SALE");
    leaf(tail, "tradeType", "1");
    leaf(tail, "postCategryId", "1031910");
    leaf(tail, "offerStatus", "published");
    leaf(tail, "memberId", "b2b-1623470893");
    leaf(tail, "qualityLevel", "3");
    for (int i = 1; i <= 5; ++i) {
        const std::string n = std::to_string(i);
        // Example: i = 1 gives img/ibank/2013/1.220x220.jpg, img/ibank/2013/520/317001_198601.jpg
        // and img/ibank/2013/1.summ.jpg.
        tail += "<imageList><size220x220ImageURI>img/ibank/2013/220/" + n +
                ".220x220.jpg</size220x220ImageURI><originalImageURI>img/ibank/2013/520/" +
                std::to_string(317000 + i) + "_19860" + n +
                ".jpg</originalImageURI><summImageURI>img/ibank/2013/" + n +
                ".summ.jpg</summImageURI></imageList>";
    }
    // Ten fid/value pairs, one productFeatureList element each; every entry shares the name 属性.
    const char* features[][2] = {
        {"287", "纯棉"},   {"346", "韩版"},   {"1398", "常规"},   {"2900", "圆领"},
        {"3151", "长袖"},  {"446", "春季"},   {"8508", "休闲"},   {"100031521", "2013"},
        {"973", "青年"},   {"1141", "印花&amp;刺绣"},
    };
    for (const auto& f : features) {
        tail += "<productFeatureList>";
        leaf(tail, "fid", f[0]);
        leaf(tail, "name", "属性");
        leaf(tail, "value", f[1]);
        tail += "</productFeatureList>";
    }
    leaf(tail, "isOfferSupportOnlineTrade", "true");
    leaf(tail, "tradingType", "6");
    leaf(tail, "isSupportMix", "true");
    leaf(tail, "unit", "件");
    leaf(tail, "priceUnit", "元");
    leaf(tail, "amount", "99999");
    leaf(tail, "amountOnSale", "99812");
    leaf(tail, "saledCount", "187");
    tail += "<retailPrice><amount>59.00</amount><currency>CNY</currency></retailPrice>";
    tail += "<unitPrice><amount>25.80</amount></unitPrice>";
    const char* ranges[][2] = {{"2-9", "25.80"}, {"10-99", "23.50"}, {"≥100", "21.00"}};
    for (const auto& r : ranges) {
        tail += "<priceRanges>";
        leaf(tail, "range", r[0]);
        leaf(tail, "price", r[1]);
        tail += "</priceRanges>";
    }
    leaf(tail, "termOfferProcess", "3");
    leaf(tail, "freightTemplateId", "1");
    leaf(tail, "sendGoodsId", "1");
    leaf(tail, "productUnitWeight", "0.35");
    leaf(tail, "freightType", "T");
    leaf(tail, "isSkuOffer", "true");
    leaf(tail, "isSkuTradeSupported", "true");
    // skuNo keeps counting across colours, so the 8 × 6 children are numbered 1 to 48 and no two
    // specIds repeat.
    int skuNo = 0;
    for (const char* colour : colours) {
        tail += "<skuArray>";
        // The colour fid stays "3216" whatever skuPicKey is; only the element names under skuPics
        // follow the key.
        leaf(tail, "fid", "3216");
        leaf(tail, "value", colour);
        for (const char* size : sizes) {
            ++skuNo;
            tail += "<children>";
            leaf(tail, "fid", "450");
            leaf(tail, "value", size);
            // Example: skuNo = 1 gives specId b9871231f0e8d7c6, canBookCount 1007 and saleCount 1;
            // skuNo = 13 gives saleCount 0.
            leaf(tail, "specId", "b" + std::to_string(9871230 + skuNo) + "f0e8d7c6");
            leaf(tail, "price", "25.80");
            leaf(tail, "retailPrice", "59.00");
            leaf(tail, "canBookCount", std::to_string(1000 + skuNo * 7));
            leaf(tail, "saleCount", std::to_string(skuNo % 13));
            tail += "</children>";
        }
        tail += "</skuArray>";
    }
    leaf(tail, "gmtCreate", "20130611164617000+0800");
    leaf(tail, "gmtModified", "20131203094522000+0800");
    leaf(tail, "gmtLastRepost", "20131203094522000+0800");
    leaf(tail, "gmtApproved", "20130611164700000+0800");
    leaf(tail, "gmtExpire", "20140530094522000+0800");
    tail += "<skuPics>";
    // pic runs from 1 to 8, giving picture numbers 5551 to 5558, one per colour.
    int pic = 0;
    for (const char* colour : colours) {
        ++pic;
        // Each key element wraps a single element named by the colour text itself, so the skuPics
        // element holds eight key elements with one child each.
        tail += "<" + key + "><" + std::string(colour) + ">img/ibank/2013/sku/" +
                std::to_string(5550 + pic) + "_1986.jpg</" + colour + "></" + key + ">";
    }
    tail += "</skuPics></toReturn></result></Result></Response></Responses></rsp>\n";

    std::string subject;
    leaf(subject, "subject", "2013秋冬新款韩版纯棉印花长袖T恤 男士圆领打底衫 厂家直销 一件代发");

    // The description: escaped HTML with paragraphs, styled text and pictures.
    std::string details = "<details>";
    // The 10 is the length of the closing "</details>" tag appended after the loop; the opening
    // tag is already counted in details.size().
    const std::size_t fixed = head.size() + subject.size() + tail.size() + 10;
    // Blocks are added whole until the total reaches targetBytes, so the result can exceed the
    // target by up to one block; if the fixed parts alone already reach it, the loop never runs
    // and the element stays <details></details>.
    for (int i = 1; fixed + details.size() < targetBytes; ++i) {
        const std::string n = std::to_string(i);
        details += "&lt;P align=&quot;center&quot;&gt;&lt;SPAN style=&quot;FONT-SIZE: 14px; "
                   "COLOR: #ff0000&quot;&gt;第" + n + "款：面料采用100%精梳棉，柔软亲肤，吸汗透气，"
                   "做工精细，走线平整，不起球不褪色。&lt;/SPAN&gt;&lt;/P&gt;\n"
                   "&lt;P&gt;&lt;IMG src=&quot;http://img.localhost/img/ibank/2013/" + n +
                   "28/913/" + std::to_string(1042000 + i * 37) + "_1986" + n +
                   ".jpg&quot; width=&quot;750&quot;&gt;&lt;/P&gt;\n"
                   "&lt;TABLE border=&quot;1&quot;&gt;&lt;TR&gt;&lt;TD&gt;尺码&lt;/TD&gt;&lt;TD&gt;"
                   "衣长&lt;/TD&gt;&lt;TD&gt;胸围&lt;/TD&gt;&lt;/TR&gt;&lt;/TABLE&gt;\n";
    }
    details += "</details>";
    // Subject and description come right after the head, ahead of offerId and the other scalars,
    // even though the tail was built first.
    return head + subject + details + tail;
}

}  // namespace caixing::bench
