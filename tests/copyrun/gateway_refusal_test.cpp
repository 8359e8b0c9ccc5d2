// Reading the gateway's refusals from its replies, what the log says of them,
// and how a run's watch counts the items that every key was refused for.
#include "copyrun/gateway_refusal.h"

#include <gtest/gtest.h>

#include "copyrun/gateway_watch.h"
#include "sandbox/refusals.h"
#include "text/codepage.h"
#include "xml/xml_document.h"

namespace caixing::copyrun {
namespace {

using text::gbk;

std::optional<GatewayRefusal> read(const std::string& body, const std::string& secret = {}) {
    xml::XmlDocument doc;
    doc.load(body, true, true);
    return readGatewayRefusal(doc, body, secret);
}

TEST(GatewayRefusalTest, RepliesThatAreNoRefusal) {
    for (const std::string& body : {
             std::string(),
             std::string("<rsp><Responses><Response><Result><result><toReturn><subject>T</subject>"
                         "</toReturn></result></Result></Response></Responses></rsp>"),
             std::string("<html><body>502 Bad Gateway</body></html>"),
             std::string(R"({"result":{"error_code":"inside, not at the top"}})"),
             std::string("{\"error_code\":"),  // cut short
             std::string("\x1f\x8b garbage"),
         }) {
        SCOPED_TRACE(body);
        EXPECT_FALSE(read(body).has_value());
    }
}

TEST(GatewayRefusalTest, EveryFormGivesCodeMessageAndKind) {
    struct Case {
        std::string body;
        std::string code, message;  // UTF-8
        RefusalKind kind;
        std::string resetsAt;
    };
    const Case cases[] = {
        // The msg form counts whatever its text, code or not.
        {"<error><msg>App limit</msg></error>", "", "App limit", RefusalKind::Other, ""},
        {"<error_response><msg>Request signature is invalid</msg><code>401</code></error_response>", "401",
         "Request signature is invalid", RefusalKind::Signature, ""},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?><e><error_code>gw.QosAppFrequencyLimit</error_code>"
         "<error_message>limit, reset at 2026-12-18 00:00:00</error_message></e>",
         "gw.QosAppFrequencyLimit", "limit, reset at 2026-12-18 00:00:00", RefusalKind::CallLimit,
         "2026-12-18 00:00:00"},
        // JSON: escapes decoded (UTF-16 escapes to GBK), nested members skipped,
        // a number as the code, a line break made a space.
        {R"j({"nested":{"a":[1,{"b":"}"}]},"error_code":"GW.apiacldecline","error_message":"\u6ca1\u6709 \"acl\"\nx"})j",
         "GW.apiacldecline", "没有 \"acl\" x", RefusalKind::NoRight, ""},
        {"\xEF\xBB\xBF{\"error_code\":401,\"error_message\":\"Request need user authorized\"}", "401",
         "Request need user authorized", RefusalKind::AccessToken, ""},
        {R"({"error_code":null,"error_message":"The IP is not in the white list"})", "",
         "The IP is not in the white list", RefusalKind::IpNotAllowed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const auto r = read(c.body);
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(r->code, gbk(c.code));
        EXPECT_EQ(text::gbkToUtf8(r->message), c.message);
        EXPECT_EQ(r->kind, c.kind);
        EXPECT_EQ(r->resetsAt, c.resetsAt);
    }
}

// Every refusal the sandbox gives, in each of its forms: what the program reads
// of it, the line the log gets, and whether every key refused so ends a run
// (a call limit pauses it instead; every form rotates the keys alike).
TEST(GatewayRefusalTest, EverySandboxRefusalInEveryForm) {
    using sandbox::RefusalForm;
    using SK = sandbox::RefusalKind;
    struct Case {
        SK sandboxKind;
        RefusalKind kind;
        std::string line;  // the log line after "开放平台拒绝了请求：" and the code, UTF-8
    };
    const Case cases[] = {
        {SK::AppKey, RefusalKind::UnknownKey, "（开放平台没有这个App Key）：Request AppKey is not exist: 1234567"},
        {SK::Signature, RefusalKind::Signature, "（签名不对：App Secret与App Key不配）：Request signature is invalid"},
        {SK::Acl, RefusalKind::NoRight, "（该密钥没有调用此接口的权限）：AppKey is not allowed(acl)"},
        {SK::Limit, RefusalKind::CallLimit,
         "（该密钥的调用次数已达上限）：App call limited: the daily quota of this AppKey is used up, it resets at 00:00:00"},
        {SK::Ip, RefusalKind::IpNotAllowed,
         "（本机的IP地址不在该密钥允许的范围内）：The IP address 127.0.0.1 is not in the white list of this AppKey"},
        {SK::Method, RefusalKind::UnknownMethod, "（开放平台没有这个接口）：Unknown API: 1234567"},
        {SK::Token, RefusalKind::AccessToken,
         "（缺少访问令牌（access_token）或已过期）：Request need user authorized: the access_token is missing or expired"},
    };
    for (const Case& c : cases) {
        for (RefusalForm form : {RefusalForm::Msg, RefusalForm::XmlCode, RefusalForm::Json}) {
            const sandbox::RefusalReply reply = sandbox::refusalReply({c.sandboxKind, form}, "1234567", true);
            SCOPED_TRACE(reply.body);
            const auto r = read(reply.body);
            ASSERT_TRUE(r.has_value());
            EXPECT_EQ(r->kind, c.kind);
            EXPECT_EQ(text::gbkToUtf8(refusalText(*r)), "开放平台拒绝了请求：" + text::gbkToUtf8(r->code) + c.line);
            EXPECT_EQ(r->code.rfind("gw.", 0) == 0, form != RefusalForm::Msg);
            EXPECT_EQ(refusalEndsRun(r->kind), c.kind != RefusalKind::CallLimit);
            EXPECT_EQ(r->resetsAt, c.kind == RefusalKind::CallLimit ? "00:00:00" : "");
        }
    }
}

TEST(GatewayRefusalTest, TheSecretNeverReachesTheMessageAndLongMessagesAreCut) {
    const auto echoed = read("<e><msg>bad secret Kq7Zm2Xw9P given</msg></e>", "Kq7Zm2Xw9P");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->message, "bad secret *** given");
    const auto longOne = read("<e><msg>" + std::string(299, 'a') + "中文</msg></e>");
    ASSERT_TRUE(longOne);
    EXPECT_EQ(longOne->message, std::string(299, 'a'));  // not half a character
}

TEST(GatewayRefusalTest, TheLogLineNamesCodeMeaningAndMessage) {
    GatewayRefusal acl{gbk("gw.APIACLDecline"), "", RefusalKind::NoRight, ""};
    EXPECT_EQ(text::gbkToUtf8(refusalText(acl)), "开放平台拒绝了请求：gw.APIACLDecline（该密钥没有调用此接口的权限）");
    GatewayRefusal noCode{"", "AppKey not exist", RefusalKind::UnknownKey, ""};
    EXPECT_EQ(text::gbkToUtf8(refusalText(noCode)), "开放平台拒绝了请求：AppKey not exist（开放平台没有这个App Key）");
    GatewayRefusal other{"isv.something", "went wrong", RefusalKind::Other, ""};
    EXPECT_EQ(text::gbkToUtf8(refusalText(other)), "开放平台拒绝了请求：isv.something：went wrong");
}

TEST(GatewayWatchTest, SaysEachStandingRefusalOnceAndCountsItemsInARow) {
    const GatewayRefusal a{"gw.APIACLDecline", "x", RefusalKind::NoRight, ""};
    const GatewayRefusal b{"gw.SignatureInvalid", "y", RefusalKind::Signature, ""};
    GatewayWatch watch;
    EXPECT_TRUE(watch.refused(1, a));
    EXPECT_FALSE(watch.refused(2, a));  // the same refusal on another key
    EXPECT_TRUE(watch.refused(2, b));
    EXPECT_FALSE(watch.refused(1, a));
    watch.answered(1);
    watch.answered(2);
    EXPECT_TRUE(watch.refused(1, a));  // back after a key worked

    using V = GatewayWatch::Verdict;
    // Keys refused in two ways: never a stop.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(watch.itemRefused({a, b, a}).verdict, V::GoOn);
    // Two alike, a broken row, then three alike.
    EXPECT_EQ(watch.itemRefused({a, a}).verdict, V::GoOn);
    EXPECT_EQ(watch.itemRefused({a, a}).verdict, V::GoOn);
    watch.itemNotRefused();
    EXPECT_EQ(watch.itemRefused({a, a}).verdict, V::GoOn);
    EXPECT_EQ(watch.itemRefused({a, a}).verdict, V::GoOn);
    EXPECT_EQ(watch.itemRefused({a, a}).verdict, V::Stop);
    EXPECT_TRUE(watch.firstCertificateFailure());
    EXPECT_FALSE(watch.firstCertificateFailure());
}

}  // namespace
}  // namespace caixing::copyrun
