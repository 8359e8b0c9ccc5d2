#include "sandbox_client.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "pattern/text_pattern.h"

#include <cstdio>

namespace caixing::sandbox::test {

httplib::Result get(const SandboxProcess& sandbox, std::string_view hostName, const std::string& path,
                    httplib::Headers headers) {
    // A new client is made for every call, so no connection or cookie carries over from one
    // request to the next.
    httplib::Client client("127.0.0.1", sandbox.port());
    client.set_connection_timeout(5);
    client.set_read_timeout(20);
    client.set_url_encode(false);  // addresses go out as written, like the program sends them
    // The caller's headers arrive by value, so adding Host here leaves the caller's copy, such as
    // the session cookie set, unchanged.
    headers.emplace("Host", sandbox.host(hostName));
    return client.Get(path, headers);
}

std::string signedOfferTarget(std::string_view offerId, std::string_view appkey, std::string_view appsecret) {
    static const std::string fields =
        "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,memberId,"
        "subject,details,qualityLevel,imageList,productFeatureList,isOfferSupportOnlineTrade,tradingType,"
        "isSupportMix,unit,priceUnit,amount,amountOnSale,saledCount,retailPrice,unitPrice,priceRanges,"
        "termOfferProcess,freightTemplateId,sendGoodsId,productUnitWeight,freightType,isSkuOffer,"
        "isSkuTradeSupported,skuArray,gmtCreate,gmtModified,gmtLastRepost,gmtApproved,gmtExpire,skuPics";
    const std::string path = "param2/1/cn.alibaba.open/offer.get/" + std::string(appkey);
    // The signed text is the path followed by each parameter name directly joined to its value, in
    // byte order of the names: "_aop_responseFormat" with an empty value, then "offerId", then
    // "returnFields".
    const std::string message = path + "_aop_responseFormatofferId" + std::string(offerId) + "returnFields" + fields;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // With SHA-1 the digest fills 20 bytes of the buffer, and length reports that count.
    HMAC(EVP_sha1(), appsecret.data(), static_cast<int>(appsecret.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    std::string signature;
    char hex[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Each byte becomes two upper-case hex digits, zero-padded; hex holds those two plus the
        // terminator, so a 20-byte digest gives a 40-character signature.
        std::snprintf(hex, sizeof hex, "%02X", digest[i]);
        signature += hex;
    }
    // The field list goes out unescaped, and _aop_responseFormat carries no value, matching the
    // empty value it had in the signed text.
    return "/openapi/" + path + "?offerId=" + std::string(offerId) + "&returnFields=" + fields +
           "&_aop_responseFormat&_aop_signature=" + signature;
}

std::vector<std::vector<std::string>> searchAll(std::string_view gbkPattern, const std::string& gbkText) {
    pattern::TextPattern pattern;
    std::vector<std::vector<std::string>> out;
    // A pattern that fails to compile gives an empty result, the same as a page with no matches.
    if (!pattern.compile(gbkPattern, false)) return out;
    for (const pattern::TextMatch& match : pattern.searchAll(gbkText)) {
        std::vector<std::string> groups;
        // Group 0, the whole match, is skipped, so a caller's groups[0] is capture group 1.
        for (std::size_t g = 1; g < match.groups.size(); ++g) {
            groups.push_back(pattern::TextPattern::subMatchText(match, gbkText, static_cast<int>(g)));
        }
        out.push_back(groups);
    }
    return out;
}

}  // namespace caixing::sandbox::test
