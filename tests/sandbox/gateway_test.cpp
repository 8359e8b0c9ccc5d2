// The Open API gateway of the sandbox: the signature check, the error replies
// and the offer replies that the program reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "sandbox/credentials.h"
#include "sandbox/server.h"
#include "sandbox/signature.h"
#include "sandbox_client.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::sandbox::test {
namespace {

// Offer fields sit under this path in a successful reply; Reply::full puts it in front of relative
// paths.
constexpr std::string_view kReplyPrefix = "rsp/Responses/Response/Result/result/toReturn/";
using text::gbk;

class GatewayTest : public ::testing::Test {
protected:
    // One sandbox process is shared by every test of the suite. It serves 12 items and marks
    // credentials 2 and 4 as exhausted, which UnknownAndExhaustedKeysGetErrorReplies relies on.
    static void SetUpTestSuite() { sandbox_ = new SandboxProcess({"--items", "12", "--exhausted-keys", "2,4"}); }
    static void TearDownTestSuite() { delete sandbox_; }

    // A failed transfer becomes a fixed text that no check expects, so the test fails on content
    // instead of dereferencing an empty result.
    static std::string fetch(const std::string& target) {
        auto res = get(*sandbox_, "gw", target);
        return res ? res->body : std::string("<no reply>");
    }
    static std::string fetchOffer(std::string_view offerId, int credential = 1) {
        // credential is 1-based and must lie within credentials().
        const Credential& c = credentials()[static_cast<std::size_t>(credential - 1)];
        return fetch(signedOfferTarget(offerId, c.appkey, c.appsecret));
    }

    static SandboxProcess* sandbox_;
};
SandboxProcess* GatewayTest::sandbox_ = nullptr;

// The reply loaded the way a copy worker loads it (converted to GBK, quote-aware),
// read through element paths. Names in paths are relative to "toReturn" unless
// they start at the root.
struct Reply {
    xml::XmlDocument doc;
    bool ok = false;
    // ok keeps whether load succeeded, so a test can assert it before reading paths.
    explicit Reply(const std::string& bytes) { ok = doc.load(bytes, true, true); }
    static std::string full(std::string_view path) {
        std::string p(path);
        // Paths starting at rsp/ or at a positional @1/ root are used as they are; anything else
        // goes under toReturn. An empty path gives the prefix alone, which is used to list
        // toReturn's children.
        return p.rfind("rsp/", 0) == 0 || p.rfind("@1/", 0) == 0 ? p : std::string(kReplyPrefix) + p;
    }
    bool has(std::string_view path) const {
        bool found = false;
        // childCountAt reports presence through found; the count itself is thrown away.
        doc.childCountAt(full(path), &found);
        return found;
    }
    std::string text(std::string_view path) const { return doc.textAt(full(path)); }
    // Positional path of the n-th (1-based) child called name under toReturn; "" when absent.
    std::string nth(std::string_view name, int n) const {
        std::vector<std::string> names;
        doc.childNamesAt(full(""), names);
        // The decrement runs only on a matching name, so n counts matches, and the result is the
        // 1-based position among all children. For example, children subject, priceRanges, unit,
        // priceRanges with n = 2 give "@4".
        for (std::size_t i = 0; i < names.size(); ++i) {
            if (names[i] == name && --n == 0) return "@" + std::to_string(i + 1);
        }
        return "";
    }
    int count(std::string_view parentPath, std::string_view name) const {
        std::vector<std::string> names;
        doc.childNamesAt(full(parentPath), names);
        // names starts empty, so a parent that childNamesAt does not fill counts as 0.
        return static_cast<int>(std::count(names.begin(), names.end(), name));
    }
    // Error replies carry msg under the root's first child. In a normal reply that path is absent
    // and the text is empty, which the tests read as no error.
    std::string errorText() const { return doc.textAt("@1/msg"); }
};

TEST(SignatureTest, HmacSha1MatchesPublishedVectors) {
    // RFC 2202 cases 2 and 6 (the latter with a key longer than one block).
    EXPECT_EQ(hmacSha1UpperHex("Jefe", "what do ya want for nothing?"), "EFFCDF6AE5EB2FA2D27416D5F184DF9C259A7C79");
    EXPECT_EQ(hmacSha1UpperHex(std::string(80, '\xAA'), "Test Using Larger Than Block-Size Key - Hash Key First"),
              "AA4AE5E15272D00E95705637CE8A3B55ED402112");
}

TEST_F(GatewayTest, AcceptsExactlyTheSignedRequest) {
    ASSERT_TRUE(sandbox_->ok());
    const Credential& c = credentials()[0];
    // signedOfferTarget puts the signature last, after the final '='.
    const std::string target = signedOfferTarget(kOfferBare, c.appkey, c.appsecret);
    ASSERT_EQ(Reply(fetch(target)).errorText(), "");
    EXPECT_EQ(Reply(fetch(target)).text("subject"), gbk("简约围巾"));

    // One changed byte anywhere in the signature, or in a signed value, is refused.
    const auto sigAt = target.rfind('=') + 1;
    // Every 13th signature byte is flipped between 'A' and 'B', so the character stays a hex
    // digit. This samples positions across the whole signature without sending one request per
    // byte.
    for (std::size_t i = sigAt; i < target.size(); i += 13) {
        std::string changed = target;
        changed[i] = changed[i] == 'A' ? 'B' : 'A';
        EXPECT_NE(Reply(fetch(changed)).errorText(), "") << "signature byte " << i - sigAt;
    }
    std::string lower = target;
    // The same signature in lower case must fail, so the hex comparison is case-sensitive.
    for (std::size_t i = sigAt; i < lower.size(); ++i) lower[i] = static_cast<char>(std::tolower(lower[i]));
    EXPECT_NE(Reply(fetch(lower)).errorText(), "") << "lower-case hex";
    std::string otherOffer = target;
    // Changing the offer id, which is signed, must be refused even though the signature bytes are
    // untouched.
    otherOffer.replace(otherOffer.find("500000000004"), 12, "500000000005");
    EXPECT_NE(Reply(fetch(otherOffer)).errorText(), "");
    // The signature of another credential does not pass for this key.
    const Credential& other = credentials()[2];
    std::string mixed = signedOfferTarget(kOfferBare, other.appkey, other.appsecret);
    // Only the appkey is swapped, keeping a signature that is valid for another secret; it must
    // not verify for this key.
    mixed.replace(mixed.find(other.appkey), other.appkey.size(), c.appkey);
    EXPECT_NE(Reply(fetch(mixed)).errorText(), "");
}

TEST_F(GatewayTest, UnknownAndExhaustedKeysGetErrorReplies) {
    ASSERT_TRUE(sandbox_->ok());
    // An appkey the sandbox does not know still gets a well-formed XML reply whose error element
    // comes first, not a failed transfer.
    Reply unknown(fetch(signedOfferTarget(kOfferBare, "1234567", "0123456789")));
    ASSERT_TRUE(unknown.ok);
    EXPECT_NE(unknown.errorText(), "");
    std::vector<std::string> names;
    unknown.doc.childNamesAt("@1", names);
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names[0], "msg");
    // Keys 2 and 4 are exhausted by the suite's flags. Each other key must return the offer with
    // no error, and each exhausted key an error with no subject.
    for (int key = 1; key <= 4; ++key) {
        bool exhausted = key == 2 || key == 4;
        Reply reply(fetchOffer(kOfferBare, key));
        EXPECT_EQ(reply.errorText().empty(), !exhausted) << "key " << key;
        EXPECT_EQ(reply.text("subject").empty(), exhausted) << "key " << key;
    }
}

// The time method: signed over its path with the appkey and "_aop_responseFormat";
// checked like offer.get.
TEST_F(GatewayTest, TheTimeMethodAnswersWorkingKeysOnly) {
    ASSERT_TRUE(sandbox_->ok());
    auto timeTarget = [](const Credential& c) {
        // The signed text is the path followed by the bare parameter name, matching the query,
        // which carries _aop_responseFormat with no '='.
        const std::string path = "param2/1/system/currentTime/" + c.appkey;
        return "/openapi/" + path + "?_aop_responseFormat&_aop_signature=" +
               hmacSha1UpperHex(c.appsecret, path + "_aop_responseFormat");
    };
    Reply works(fetch(timeTarget(credentials()[0])));
    EXPECT_EQ(works.errorText(), "");
    EXPECT_EQ(works.doc.textAt("rsp/result").size(), 22u);  // yyyyMMddHHmmssSSS+0000
    EXPECT_NE(Reply(fetch(timeTarget(credentials()[1]))).errorText(), "");  // exhausted
    EXPECT_NE(Reply(fetch(timeTarget({"1234567", "0123456789"}))).errorText(), "");
}

TEST_F(GatewayTest, UnknownOfferHasNoToReturn) {
    // An offer id outside the generated items still gets a normal result with no error, just
    // without toReturn.
    Reply reply(fetchOffer("999999999999"));
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.errorText(), "");
    EXPECT_TRUE(reply.has("rsp/Responses/Response/Result/result"));
    EXPECT_FALSE(reply.has("rsp/Responses/Response/Result/result/toReturn"));
}

TEST_F(GatewayTest, SpecialOffersCarryWhatTheExtractionReads) {
    using Check = std::function<void(const Reply&)>;
    // Each special offer id maps to a check of the fields that case carries; the checks common to
    // all cases run in the loop below.
    const std::map<std::string_view, Check> cases{
        {kOfferTitleEntities, [](const Reply& r) {
             std::string s = r.text("subject");
             // The title must keep entity references and the characters * and | as they are.
             for (const char* piece : {"&amp;", "&apos;", "*", "|", "&lt;"}) EXPECT_NE(s.find(piece), std::string::npos) << piece;
             EXPECT_EQ(r.count("", "imageList"), 5);
             EXPECT_NE(r.text("imageList/originalImageURI"), "");
             EXPECT_NE(r.text("productFeatureList/fid"), "");
             EXPECT_NE(r.text("productFeatureList/value"), "");
             EXPECT_EQ(r.text("priceRanges/range"), "1-9");
             // nth reaches the second priceRanges sibling, since a plain path only reaches the
             // first.
             EXPECT_EQ(r.text(r.nth("priceRanges", 2) + "/range"), gbk("≥10"));
             EXPECT_NE(r.text("priceRanges/price"), "");
             EXPECT_EQ(r.text("isSkuTradeSupported"), "true");
             EXPECT_NE(r.text("unit"), "");
             EXPECT_NE(r.text("retailPrice/amount"), "");
             // SKUs: first element with children (one lacks a price, one a canBookCount),
             // the last with its own sale count and no children.
             EXPECT_EQ(r.count("skuArray", "children"), 3);
             int withoutPrice = 0, withoutBookCount = 0;
             for (int i = 1; i <= 3; ++i) {
                 // The offset is two because fid and value come first under skuArray, so the SKU
                 // children start at position 3.
                 std::string child = "skuArray/@" + std::to_string(i + 2);  // after fid and value
                 std::vector<std::string> fields;
                 r.doc.childNamesAt(Reply::full(child), fields);
                 // Each SKU child is tested for a missing price and for a missing canBookCount;
                 // exactly one of the three lacks each.
                 withoutPrice += std::count(fields.begin(), fields.end(), "price") == 0;
                 withoutBookCount += std::count(fields.begin(), fields.end(), "canBookCount") == 0;
             }
             EXPECT_EQ(withoutPrice, 1);
             EXPECT_EQ(withoutBookCount, 1);
             const std::string last = r.nth("skuArray", 3);
             EXPECT_EQ(r.count(last, "children"), 0);
             EXPECT_NE(r.text(last + "/saleCount"), "");
             // Table D reads the first child's name and text of each "skuPics/3216".
             EXPECT_EQ(r.count("skuPics", "3216"), 2);
             std::vector<std::string> colour;
             r.doc.childNamesAt(Reply::full("skuPics/@1"), colour);
             ASSERT_EQ(colour.size(), 1u);
             EXPECT_EQ(colour[0], gbk("红色"));
             // The first skuPics/3216 has one child named by the colour, and its text must hold a
             // picture address.
             EXPECT_NE(r.text("skuPics/@1/@1").find("http://"), std::string::npos);
         }},
        {kOfferEscapedDescription, [](const Reply& r) {
             std::string s = r.text("subject");
             for (const char* piece : {"<", ">", "?"}) EXPECT_NE(s.find(piece), std::string::npos) << piece;
             std::string d = r.text("details");
             // The description must arrive with its markup escaped once and its entities escaped
             // twice. Its line ends are mixed: CRLF, a bare CR before "end", and at least one bare
             // LF, which the loop below finds.
             for (const char* piece : {"&lt;IMG src=&quot;http://", ",", "\r\n", "https://", "_.webp&quot;", "/pic/\xD6\xD0\xCE\xC4.jpg",
                                       "background=&quot;http://", "href=&quot;", "&amp;nbsp;", "&amp;ldquo;",
                                       "&amp;rdquo;", "&amp;hellip;", "&amp;mdash;", "\rend"}) {
                 EXPECT_NE(d.find(piece), std::string::npos) << piece;
             }
             bool loneLf = false;
             for (std::size_t i = 1; i < d.size(); ++i) loneLf |= d[i] == '\n' && d[i - 1] != '\r';
             EXPECT_TRUE(loneLf);
             // The value is capitalised here, unlike the lower-case true of kOfferTitleEntities.
             EXPECT_EQ(r.text("isSkuTradeSupported"), "True");
             // The third range has neither a dash nor the ≥ sign.
             std::string lastRange = r.text(r.nth("priceRanges", 3) + "/range");
             EXPECT_EQ(lastRange.find('-'), std::string::npos);
             EXPECT_EQ(lastRange.find(gbk("≥")), std::string::npos);
         }},
        {kOfferCdataDescription, [](const Reply& r) {
             std::string d = r.text("details");
             // Inside CDATA the markup is raw, with picture hosts under both img.taobao.localhost
             // and img.localhost.
             EXPECT_NE(d.find("<img src=\"http://img.taobao.localhost:"), std::string::npos);
             EXPECT_NE(d.find("<img src=\"http://img.localhost:"), std::string::npos);
             EXPECT_NE(d.find("<a href=\""), std::string::npos);
             EXPECT_FALSE(r.has("isSkuTradeSupported"));
         }},
        {kOfferBare, [](const Reply& r) {
             EXPECT_NE(r.text("subject"), "");
             EXPECT_NE(r.text("amount"), "");
             EXPECT_NE(r.text("productUnitWeight"), "");
             // Of the checked fields the bare offer has only subject, amount and weight; every
             // optional list and flag is absent.
             for (const char* missing : {"details", "imageList", "productFeatureList", "priceRanges", "unit", "retailPrice",
                                         "skuArray", "skuPics", "isSkuTradeSupported", "amountOnSale"}) {
                 EXPECT_FALSE(r.has(missing)) << missing;
             }
         }},
        {kOfferEmptyFolderName, [](const Reply& r) { EXPECT_EQ(r.text("subject"), "/.% :"); }},
        {kOfferFlatSkus, [](const Reply& r) {
             // Flat SKUs are two skuArray siblings with their own saleCount and no children, and
             // the offer has no skuPics.
             EXPECT_EQ(r.count("", "skuArray"), 2);
             EXPECT_FALSE(r.has("skuArray/children"));
             EXPECT_NE(r.text("skuArray/saleCount"), "");
             EXPECT_FALSE(r.has("skuPics"));
         }},
        {kOfferFailingMainPictures, [](const Reply& r) {
             // Four main pictures rather than the five of kOfferTitleEntities.
             EXPECT_EQ(r.count("", "imageList"), 4);
             EXPECT_NE(r.text("imageList/originalImageURI").find("/pic/empty.jpg"), std::string::npos);
         }},
    };
    for (const auto& [id, check] : cases) {
        // SCOPED_TRACE labels every failure inside check with the offer id.
        SCOPED_TRACE(std::string(id));
        std::string bytes = fetchOffer(id);
        // The reply must begin with the UTF-8 declaration; rfind at position 0 acts as a
        // starts-with test.
        EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
        Reply reply(bytes);
        ASSERT_TRUE(reply.ok);
        EXPECT_EQ(reply.errorText(), "");
        EXPECT_EQ(reply.text("offerId"), id);
        for (const char* field : {"amount", "productUnitWeight"}) EXPECT_NE(reply.text(field), "") << field;
        check(reply);
    }
}

TEST_F(GatewayTest, OrdinaryOffersCarryEveryField) {
    // An ordinary generated offer, not one of the special cases, must fill every listed field.
    Reply reply(fetchOffer("600000000003"));
    ASSERT_TRUE(reply.ok);
    for (const char* field : {"subject", "details", "amount", "productUnitWeight", "amountOnSale", "postCategryId",
                              "sendGoodsId", "freightTemplateId", "termOfferProcess", "unit", "retailPrice/amount",
                              "priceRanges/range", "priceRanges/price", "productFeatureList/fid",
                              "imageList/originalImageURI", "isSkuTradeSupported"}) {
        EXPECT_NE(reply.text(field), "") << field;
    }
}

TEST(SandboxDeterminismTest, SameFlagsGiveTheSameBytes) {
    // a and b share seed 7 while c uses seed 8; each is its own process with its own port.
    SandboxProcess a({"--items", "30", "--seed", "7"}), b({"--items", "30", "--seed", "7"}), c({"--items", "30", "--seed", "8"});
    ASSERT_TRUE(a.ok() && b.ok() && c.ok());
    const Credential& k = credentials()[0];
    auto body = [&](const SandboxProcess& s, std::string_view host, const std::string& path) {
        auto res = get(s, host, path);
        // The port appears in addresses inside the replies; compare without it.
        std::string text = res ? res->body : "<none>";
        const std::string port = std::to_string(s.port());
        // Each occurrence of the port is replaced. The search resumes at the start of the
        // replacement, which cannot loop because "PORT" holds no digits.
        for (auto at = text.find(port); at != std::string::npos; at = text.find(port, at)) text.replace(at, port.size(), "PORT");
        return text;
    };
    for (const char* id : {"600000000009", "500000000001"}) {
        EXPECT_EQ(body(a, "gw", signedOfferTarget(id, k.appkey, k.appsecret)),
                  body(b, "gw", signedOfferTarget(id, k.appkey, k.appsecret)));
    }
    // Shop pages under host shop-2 must also be identical, not only gateway replies.
    EXPECT_EQ(body(a, "shop-2", "/page/offerlist.htm?&pageNum=2"), body(b, "shop-2", "/page/offerlist.htm?&pageNum=2"));
    // A different seed must change an offer's bytes.
    EXPECT_NE(body(a, "gw", signedOfferTarget("600000000009", k.appkey, k.appsecret)),
              body(c, "gw", signedOfferTarget("600000000009", k.appkey, k.appsecret)));
}

TEST(SandboxFaultTest, FaultChoiceDependsOnSeedAndOfferOnly) {
    std::map<Fault, int> kinds;
    int faulty = 0, differ = 0;
    for (int i = 0; i < 2000; ++i) {
        std::string id = std::to_string(600000000001LL + i);
        // faultFor depends only on seed, rate and offer id. The same call repeats its result, rate
        // 0 never faults and rate 1 always does.
        Fault f = faultFor(5, 0.25, id);
        EXPECT_EQ(f, faultFor(5, 0.25, id));
        EXPECT_EQ(faultFor(5, 0.0, id), Fault::None);
        EXPECT_NE(faultFor(5, 1.0, id), Fault::None);
        faulty += f != Fault::None;
        // differ counts ids whose faulty-or-not outcome changes between seeds 5 and 6, so the seed
        // must matter.
        differ += (f != Fault::None) != (faultFor(6, 0.25, id) != Fault::None);
        ++kinds[faultFor(5, 1.0, id)];
    }
    // At rate 0.25 about 500 of 2000 ids should fault; the band from 400 to 600 allows for spread.
    EXPECT_GT(faulty, 400);
    EXPECT_LT(faulty, 600);
    EXPECT_GT(differ, 0);
    // At rate 1 the faults spread across the four kinds; more than 300 each out of 2000 means none
    // is rare.
    for (Fault f : {Fault::Hang, Fault::Reset, Fault::Truncate, Fault::Garbage}) EXPECT_GT(kinds[f], 300);
}

TEST(SandboxFaultTest, FaultyRepliesNeverArriveIntact) {
    // faulty applies a fault to every reply, with --hang-ms 200 passed for the hang fault.
    SandboxProcess clean({"--items", "20"}), faulty({"--items", "20", "--fault-rate", "1", "--hang-ms", "200"});
    ASSERT_TRUE(clean.ok() && faulty.ok());
    const Credential& k = credentials()[0];
    std::set<std::string> outcomes;
    for (int i = 1; i <= 12; ++i) {
        std::string target = signedOfferTarget(std::to_string(600000000000LL + i), k.appkey, k.appsecret);
        auto good = get(clean, "gw", target);
        auto bad = get(faulty, "gw", target);
        ASSERT_TRUE(good);
        // A reply that arrives must differ from the clean server's bytes; no reply counts as a
        // failed transfer.
        if (bad) {
            EXPECT_NE(bad->body, good->body);
            outcomes.insert("reply");
        } else {
            outcomes.insert("error");
        }
    }
    EXPECT_EQ(outcomes.size(), 2u);  // both garbage replies and failed transfers occur
}

}  // namespace
}  // namespace caixing::sandbox::test
