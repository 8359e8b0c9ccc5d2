// The offer.get request signature as the gateway checks it: HMAC-SHA1 over the
// method path followed by every parameter name and value in ascending name
// order, written as 40 upper-case hexadecimal digits.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace caixing::sandbox {

// The method path of offer.get without the leading "/openapi/" and without the appkey.
inline constexpr std::string_view kOfferMethodPath = "param2/1/cn.alibaba.open/offer.get/";

// The 39 field names a client asks for, in the order the program sends them.
inline constexpr std::string_view kOfferReturnFields =
    "offerId,isPrivate,privateProperties,detailsUrl,type,tradeType,postCategryId,offerStatus,"
    "memberId,subject,details,qualityLevel,imageList,productFeatureList,isOfferSupportOnlineTrade,"
    "tradingType,isSupportMix,unit,priceUnit,amount,amountOnSale,saledCount,retailPrice,unitPrice,"
    "priceRanges,termOfferProcess,freightTemplateId,sendGoodsId,productUnitWeight,freightType,"
    "isSkuOffer,isSkuTradeSupported,skuArray,gmtCreate,gmtModified,gmtLastRepost,gmtApproved,"
    "gmtExpire,skuPics";

// HMAC-SHA1 of message with key, upper-case hex (40 characters).
std::string hmacSha1UpperHex(std::string_view key, std::string_view message);

// The text the gateway signs: methodPath (e.g. "param2/1/cn.alibaba.open/offer.get/KEY")
// followed by name + value of every parameter except "_aop_signature", by ascending name.
std::string signingMessage(std::string_view methodPath,
                           const std::multimap<std::string, std::string>& params);

// The complete request target the program builds for offerId with the given
// credential: "/openapi/param2/...offer.get/KEY?offerId=..&returnFields=..&_aop_responseFormat&_aop_signature=SIG".
std::string offerRequestTarget(std::string_view offerId, std::string_view appkey,
                               std::string_view appsecret);

}  // namespace caixing::sandbox
