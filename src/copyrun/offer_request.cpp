/*
 * Builds signed Open API gateway addresses. The message to sign is the method path with the
 * appkey, followed by each parameter name and value. HMAC-SHA1 keyed with the appsecret signs it,
 * and the hex digest ends the query. buildOfferAddress and buildTimeAddress write the same pieces
 * into the address as into the signed message, so changing a path or kOfferReturnFields changes
 * both together.
 */
#include "copyrun/offer_request.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "text/bytes.h"

namespace caixing::copyrun {
namespace {

constexpr std::string_view kMethodPath = "param2/1/cn.alibaba.open/offer.get/";
constexpr std::string_view kTimeMethodPath = "param2/1/system/currentTime/";

// Two digits per byte, high nibble first: byte 0x3A gives "3A", so a 20-byte SHA-1 digest gives 40
// characters.
std::string upperHex(const unsigned char* bytes, unsigned int length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out.push_back(kDigits[bytes[i] >> 4]);
        out.push_back(kDigits[bytes[i] & 0x0F]);
    }
    return out;
}

}  // namespace

const char* const kOfferReturnFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,"
    "isOfferSupportOnlineTrade,tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,"
    "saledCount,retailPrice,unitPrice,priceRanges,termOfferProcess,freightTemplateId,"
    "sendGoodsId,productUnitWeight,freightType,isSkuOffer,isSkuTradeSupported,skuArray,"
    "gmtCreate,gmtModified,gmtLastRepost,gmtApproved,gmtExpire,skuPics";

std::string offerSignatureMessage(std::string_view offerId, const ApiCredential& credential) {
    std::string message(kMethodPath);
    message.append(credential.appkey);
    message.append("_aop_responseFormatofferId");
    message.append(offerId);
    message.append("returnFields");
    message.append(kOfferReturnFields);
    return message;
}

std::string offerSignature(std::string_view offerId, const ApiCredential& credential) {
    return gatewaySignature(offerSignatureMessage(offerId, credential), credential);
}

std::string gatewaySignature(std::string_view message, const ApiCredential& credential) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    static const unsigned char kNoKey = 0;  // HMAC wants a pointer even for an empty key
    const void* key = credential.appsecret.empty()
                          ? static_cast<const void*>(&kNoKey)
                          : static_cast<const void*>(credential.appsecret.data());
    // When HMAC fails the signature is empty, and the address still ends with "_aop_signature="
    // and nothing after it.
    if (HMAC(EVP_sha1(), key, static_cast<int>(credential.appsecret.size()),
             reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest,
             &length) == nullptr)
        return {};
    return upperHex(digest, length);
}

std::string gatewayBase(std::string_view gatewayHost) {
    const std::string lower = text::toLowerAscii(gatewayHost.substr(0, 8));
    if (lower.starts_with("https://") || lower.starts_with("http://")) return std::string(gatewayHost);
    return "http://" + std::string(gatewayHost);
}

std::string buildTimeAddress(const ApiCredential& credential, std::string_view gatewayHost) {
    const std::string path = std::string(kTimeMethodPath) + credential.appkey;
    // The signed text is the path with the appkey, then "_aop_responseFormat" with its empty
    // value, matching the query's single parameter.
    return gatewayBase(gatewayHost) + "/openapi/" + path + "?_aop_responseFormat&_aop_signature=" +
           gatewaySignature(path + "_aop_responseFormat", credential);
}

std::string buildOfferAddress(std::string_view offerId, const ApiCredential& credential,
                              std::string_view gatewayHost) {
    std::string address = gatewayBase(gatewayHost);
    address.append("/openapi/");
    address.append(kMethodPath);
    address.append(credential.appkey);
    address.append("?offerId=");
    address.append(offerId);
    address.append("&returnFields=");
    address.append(kOfferReturnFields);
    address.append("&_aop_responseFormat&_aop_signature=");
    // offerSignature rebuilds the message from the same offerId, appkey and kOfferReturnFields
    // written above, all unencoded.
    address.append(offerSignature(offerId, credential));
    return address;
}

}  // namespace caixing::copyrun
