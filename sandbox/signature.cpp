/*
 * Builds the signed offer.get request target: offerRequestTarget gathers the three query
 * parameters, signingMessage joins them after the method path, and hmacSha1UpperHex signs that
 * text with the appsecret.
 */
#include "signature.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

namespace caixing::sandbox {

std::string hmacSha1UpperHex(std::string_view key, std::string_view message) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // For SHA-1, length comes back as 20, so the loop below writes 40 hex digits.
    HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()),
         reinterpret_cast<const unsigned char*>(message.data()), message.size(), digest, &length);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, so the byte 0x3C becomes "3C".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0x0F];
    }
    return out;
}

std::string signingMessage(std::string_view methodPath,
                           const std::multimap<std::string, std::string>& params) {
    std::string message(methodPath);
    for (const auto& [name, value] : params) {  // a multimap iterates in ascending key order
        // Skipping the signature lets a full parameter set from a request be checked against its
        // own _aop_signature.
        if (name == "_aop_signature") continue;
        message += name;
        message += value;
    }
    return message;
}

std::string offerRequestTarget(std::string_view offerId, std::string_view appkey,
                               std::string_view appsecret) {
    std::string methodPath = std::string(kOfferMethodPath) + std::string(appkey);
    // Sorted by name, '_' comes before lowercase letters, so the text reads "_aop_responseFormat",
    // then offerId and its value, then returnFields and its value; the empty value adds only the
    // name.
    std::multimap<std::string, std::string> params{
        {"_aop_responseFormat", ""},
        {"offerId", std::string(offerId)},
        {"returnFields", std::string(kOfferReturnFields)}};
    std::string signature = hmacSha1UpperHex(appsecret, signingMessage(methodPath, params));
    // The flag goes out as a bare name with no "=", matching its empty value in the signed text.
    return "/openapi/" + methodPath + "?offerId=" + std::string(offerId) +
           "&returnFields=" + std::string(kOfferReturnFields) +
           "&_aop_responseFormat&_aop_signature=" + signature;
}

}  // namespace caixing::sandbox
