// The signed address of one Open API "offer.get" call.
#pragma once

#include "copyrun/credentials.h"

#include <string>
#include <string_view>

namespace caixing::copyrun {

// The 39 field names the reply is asked to carry, comma-separated, in the
// gateway's documented order.
extern const char* const kOfferReturnFields;

// The message that is signed: the method path with the appkey, then every
// parameter name directly followed by its value, names in ascending order
// ("_aop_responseFormat" with an empty value, "offerId", "returnFields").
std::string offerSignatureMessage(std::string_view offerId, const ApiCredential& credential);
// HMAC-SHA1 of that message keyed with the appsecret, as 40 upper-case hex digits.
std::string offerSignature(std::string_view offerId, const ApiCredential& credential);
// HMAC-SHA1 of message keyed with the appsecret, as 40 upper-case hex digits.
std::string gatewaySignature(std::string_view message, const ApiCredential& credential);
// Where the gateway's addresses begin: "http://" + gatewayHost, or gatewayHost as
// it stands when it names its scheme ("https://gw.example.com").
std::string gatewayBase(std::string_view gatewayHost);
// The signed address of the gateway's time method, which any working key may
// call: gatewayBase + "/openapi/param2/1/system/currentTime/" + appkey +
// "?_aop_responseFormat&_aop_signature=" + the signature over the method path
// with the appkey followed by "_aop_responseFormat".
std::string buildTimeAddress(const ApiCredential& credential, std::string_view gatewayHost);
// gatewayBase(gatewayHost) (normally "http://" + gatewayHost) + "/openapi/param2/1/cn.alibaba.open/offer.get/" + appkey
// + "?offerId=" + offerId + "&returnFields=" + fields + "&_aop_responseFormat"
// + "&_aop_signature=" + signature. Nothing is percent-encoded. A new signature is
// computed on every call; the result depends only on the arguments.
std::string buildOfferAddress(std::string_view offerId, const ApiCredential& credential,
                              std::string_view gatewayHost);

}  // namespace caixing::copyrun
