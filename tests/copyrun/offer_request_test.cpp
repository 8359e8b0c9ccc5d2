/*
 * Checks each part of a signed offer.get request. The HMAC-SHA1 signature is tested against fixed
 * vectors, and the return-field list for its count and ends. The signing message must join the
 * path with name-sorted parameters and no separators, and the full address must carry all of these
 * plus the signature.
 */
#include "copyrun/offer_request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace caixing::copyrun {
namespace {

// Expected signatures computed independently with
//   printf '%s' MESSAGE | openssl dgst -sha1 -hmac SECRET
TEST(OfferRequest, SignatureVectors) {
    const std::string longSecret(100, 'k');  // longer than a SHA-1 block: reduced first
    // Each case pairs a credential and an offer ID with the uppercase hex signature it must give;
    // the empty offer ID and the 100-byte secret cover the edge inputs.
    struct Case {
        ApiCredential credential;
        std::string offerId, want;
    } cases[] = {
        {{"1234567", "AbCdEfGhIj"}, "36542123456", "2A2A10C94212BFD58189BC3C8D521EE81FA9306C"},
        {{"7654321", "ZyXwVuTsRq"}, "36542123456", "8BDDDE2809B9D0354127F5EE350C0EC581DFEFC1"},
        {{"1234567", "AbCdEfGhIj"}, "", "906949A9A477C634D97BDC9C0ED0FD1390EB9FC4"},
        {{"1234567", longSecret}, "36542123456", "9009FCB3521C9D30EB07E149B220AD3F3AD39AE0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(offerSignature(c.offerId, c.credential), c.want) << c.credential.appsecret;
}

TEST(OfferRequest, FieldListHas39NamesInOrder) {
    const std::string fields = kOfferReturnFields;
    // 38 commas separate 39 names, and with no space anywhere the list stays one token.
    EXPECT_EQ(std::count(fields.begin(), fields.end(), ','), 38);
    EXPECT_EQ(fields.find(' '), std::string::npos);
    // rfind starting at position 0 can only match at the start, so this is a prefix test.
    EXPECT_EQ(fields.rfind("offerId,isPrivate,", 0), 0u);
    EXPECT_TRUE(fields.ends_with(",gmtExpire,skuPics"));
}

TEST(OfferRequest, MessageOrdersParametersByName) {
    // Names and values are joined with nothing between them, names sorted bytewise:
    // "_aop_responseFormat" (which has no value) sorts before "offerId" because '_' sorts before
    // lowercase letters, and the key ends the path.
    const std::string m = offerSignatureMessage("42", {"KEY", "SECRET"});
    EXPECT_EQ(m, std::string("param2/1/cn.alibaba.open/offer.get/KEY_aop_responseFormatofferId42"
                             "returnFields") +
                     kOfferReturnFields);
    EXPECT_EQ(m.find('='), std::string::npos);
    EXPECT_EQ(m.find('&'), std::string::npos);
}

TEST(OfferRequest, AddressLayout) {
    const ApiCredential c{"1234567", "AbCdEfGhIj"};
    const std::string a = buildOfferAddress("36542123456", c, "gw.localhost:8866");
    EXPECT_EQ(a, std::string("http://gw.localhost:8866/openapi/param2/1/cn.alibaba.open/offer.get/"
                             "1234567?offerId=36542123456&returnFields=") +
                     kOfferReturnFields +
                     "&_aop_responseFormat&_aop_signature="
                     "2A2A10C94212BFD58189BC3C8D521EE81FA9306C");
    // Deterministic; another credential signs differently.
    EXPECT_EQ(buildOfferAddress("36542123456", c, "gw.localhost:8866"), a);
    // Only the secret differs, so only the trailing signature can tell the two addresses apart.
    EXPECT_NE(buildOfferAddress("36542123456", {"1234567", "other"}, "gw.localhost:8866"), a);
    // An empty offer ID is sent as it is.
    EXPECT_NE(buildOfferAddress("", c, "h").find("?offerId=&returnFields="), std::string::npos);
}

}  // namespace
}  // namespace caixing::copyrun
