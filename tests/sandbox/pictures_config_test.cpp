// Picture hosts and the configuration document of the sandbox.
#include <gtest/gtest.h>

#include <cstdio>

#include "sandbox/credentials.h"
#include "sandbox/options.h"
#include "sandbox_client.h"
#include "xml/xml_document.h"

namespace caixing::sandbox::test {
namespace {

// The program's picture type: the first 10 bytes rendered (zero byte "00", other
// bytes upper-case hex without a leading zero), tested against the type prefixes.
std::string pictureType(const std::string& data) {
    // Builds the same rendering the program uses; for bytes FF D8 FF it is "FFD8FF", which starts
    // with "FFD8" and is typed jpg.
    std::string r;
    char hex[4];
    // At most the first 10 bytes are rendered. An empty body renders as "", which no prefix
    // matches, so the result is ".JPG".
    for (std::size_t i = 0; i < data.size() && i < 10; ++i) {
        unsigned char b = static_cast<unsigned char>(data[i]);
        if (b == 0) {
            r += "00";
        } else {
            // "%X" writes no leading zero, so byte 0x05 becomes "5", not "05"; the longest output
            // is two digits, which hex easily holds.
            std::snprintf(hex, sizeof hex, "%X", b);
            r += hex;
        }
    }
    const std::vector<std::pair<std::vector<std::string>, std::string>> table{
        {{"FFD8"}, "jpg"}, {{"0000100000"}, "tga"}, {{"474946383961", "474946383761"}, "gif"},
        {{"89504E47"}, "png"}, {{"424D"}, "bmp"}, {{"4D4D", "4949"}, "tiff"}, {{"00001001002020"}, "ico"},
        {{"464F524D"}, "iff"}, {{"52494646"}, "ani"}};
    // Rows are tried in table order and the first row with a matching prefix decides the type.
    for (const auto& [prefixes, type] : table) {
        for (const auto& prefix : prefixes) {
            if (r.rfind(prefix, 0) == 0) return type;
        }
    }
    // The fallback is the first ten characters of the rendering followed by ".JPG", as in the
    // cases for the .pcx file and the 404 page.
    return r.substr(0, 10) + ".JPG";
}

TEST(SandboxPicturesTest, EveryPictureHasTheExpectedTypeOnBothHosts) {
    // A 300 ms delay applies to the slow picture; it must still arrive whole and be typed jpg.
    SandboxProcess sandbox({"--slow-picture-ms", "300"});
    ASSERT_TRUE(sandbox.ok());
    struct Case {
        std::string path;
        int status;
        std::string type;
    };
    // The 404 case is typed too: its error body, too, is rendered and falls through to the ".JPG"
    // fallback.
    const std::vector<Case> cases{
        {"/pic/a.jpg", 200, "jpg"},       {"/pic/b.png", 200, "png"},
        {"/pic/c89.gif", 200, "gif"},     {"/pic/c87.gif", 200, "gif"},
        {"/pic/d.bmp", 200, "bmp"},       {"/pic/e.tif", 200, "tiff"},
        {"/pic/f.pcx", 200, "A518000000.JPG"},
        {"/pic/missing.jpg", 404, "3C21444F43.JPG"},
        {"/pic/empty.jpg", 200, ".JPG"},  {"/pic/slow.jpg", 200, "jpg"},
        {"/pic/%D6%D0%CE%C4.jpg", 200, "jpg"},
        {"/main/600000000001/3.jpg", 200, "jpg"},
    };
    // Both picture hosts must answer each path identically.
    for (const char* host : {"img", "img.taobao"}) {
        for (const Case& c : cases) {
            auto res = get(sandbox, host, c.path);
            ASSERT_TRUE(res) << host << c.path;
            EXPECT_EQ(res->status, c.status) << host << c.path;
            EXPECT_EQ(pictureType(res->body), c.type) << host << c.path;
        }
    }
    // The name percent-escaped in UTF-8 is a different, missing file.
    auto utf8Name = get(sandbox, "img", "/pic/%E4%B8%AD%E6%96%87.jpg");
    ASSERT_TRUE(utf8Name);
    EXPECT_EQ(utf8Name->status, 404);
}

// Fixed pictures per ordinary offer: counts and sizes in the reply and on the
// picture host, the odd ones (WebP, oversized), the endless one cut off by the
// client, and the request log.
TEST(SandboxPicturesTest, FixedPicturesPerOfferAndTheRequestLog) {
    // The log is removed first so that only this run's requests are counted.
    const std::string log = ::testing::TempDir() + "/sandbox-requests.log";
    std::remove(log.c_str());
    SandboxProcess sandbox({"--items", "2", "--main-pictures", "3", "--description-pictures", "2", "--picture-kb",
                            "20", "--odd-pictures", "--endless-picture", "--request-log", log});
    ASSERT_TRUE(sandbox.ok());
    const auto cred = credentials()[0];
    // Signs the offer.get request with the first credential for the second ordinary offer.
    auto reply = get(sandbox, "gw", signedOfferTarget("600000000002", cred.appkey, cred.appsecret));
    ASSERT_TRUE(reply);
    xml::XmlDocument doc;
    ASSERT_TRUE(doc.load(reply->body, true, true));
    const std::string result = "rsp/Responses/Response/Result/result/toReturn";
    // Three images are listed, matching --main-pictures 3.
    EXPECT_EQ(doc.childrenNamedAt(result, "imageList").size(), 3u);
    const std::string details = doc.textAt(result + "/details");
    // With --description-pictures 2 the details name pictures 1 and 2 but no third; with
    // --odd-pictures, picture 1 is WebP.
    EXPECT_NE(details.find("/desc/600000000002/1.webp"), std::string::npos);
    EXPECT_NE(details.find("/desc/600000000002/2.jpg"), std::string::npos);
    EXPECT_EQ(details.find("/desc/600000000002/3.jpg"), std::string::npos);

    // The WebP picture is 34 bytes and is typed "ani" by the table's row for its opening bytes.
    // The oversized one is 3,500,000 bytes, and the plain ones are --picture-kb 20, so 20 × 1024 =
    // 20480 bytes each.
    const struct {
        const char* path;
        std::size_t size;
        const char* type;
    } cases[] = {{"/main/600000000002/1.webp", 34, "ani"},
                 {"/main/600000000002/2-big.jpg", 3'500'000, "jpg"},
                 {"/main/600000000002/3.jpg", 20 * 1024, "jpg"},
                 {"/desc/600000000002/2.jpg", 20 * 1024, "jpg"}};
    for (const auto& c : cases) {
        auto res = get(sandbox, "img", c.path);
        ASSERT_TRUE(res) << c.path;
        EXPECT_EQ(res->body.size(), c.size) << c.path;
        EXPECT_EQ(pictureType(res->body), c.type) << c.path;
    }
    std::FILE* in = std::fopen(log.c_str(), "r");
    ASSERT_NE(in, nullptr);
    char line[512];
    int pictures = 0;
    // Counts log lines for the four picture requests above, all sent to the img host; each is
    // expected to be logged exactly once.
    while (std::fgets(line, sizeof line, in))
        if (std::string(line).rfind("img.localhost /main/600000000002/", 0) == 0 ||
            std::string(line).rfind("img.localhost /desc/", 0) == 0)
            ++pictures;
    std::fclose(in);
    EXPECT_EQ(pictures, 4);
}

TEST(SandboxConfigTest, CredentialDecodingFollowsTheRotationRule) {
    // With k = 1 a 7-character key decodes to itself; a 10-character secret moves its
    // first character to the end; an 8-character key loses the character at position k.
    EXPECT_EQ(decodeAppkey("1234567", 1), "1234567");
    EXPECT_EQ(decodeAppsecret("0123456789", 1), "1234567890");
    EXPECT_EQ(decodeAppkey("ABCDEFGH", 3), "DEFGHAB");
    // Encoding followed by decoding must give back every shipped credential for each rotation from
    // 1 to 7.
    for (int k = 1; k <= 7; ++k) {
        for (const Credential& c : credentials()) {
            EXPECT_EQ(decodeAppkey(encodeAppkey(c.appkey, k), k), c.appkey) << k;
            EXPECT_EQ(decodeAppsecret(encodeAppsecret(c.appsecret, k), k), c.appsecret) << k;
        }
    }
}

TEST(SandboxConfigTest, LogoDocumentInEveryMode) {
    // Rotation 1 is checked because its keys are stored as they are; 3 and 7 check keys stored
    // rotated.
    for (int k : {1, 3, 7}) {
        SandboxProcess sandbox({"--rotation", std::to_string(k)});
        ASSERT_TRUE(sandbox.ok());
        auto res = get(sandbox, "config", "/logo.xml");
        ASSERT_TRUE(res);
        // Read as the program reads it: the children of the root by position.
        xml::XmlDocument doc;
        doc.load(res->body);
        // The root is addressed as "@1" and its children as "@1/@1", "@1/@2" and so on, by
        // position, not by name.
        const int n = doc.childCountAt("@1");
        ASSERT_EQ(n, static_cast<int>(credentials().size()));
        for (int i = 1; i <= n; ++i) {
            std::string key, secret;
            ASSERT_TRUE(doc.attributeAt("@1/@" + std::to_string(i), "appkey", key));
            ASSERT_TRUE(doc.attributeAt("@1/@" + std::to_string(i), "appsecret", secret));
            const Credential& expected = credentials()[static_cast<std::size_t>(i - 1)];
            EXPECT_EQ(decodeAppkey(key, k), expected.appkey);
            EXPECT_EQ(decodeAppsecret(secret, k), expected.appsecret);
            EXPECT_EQ(key == expected.appkey, k == 1);  // stored rotated unless k is 1
        }
        // The site settings text must be exactly what siteSettingsText produces for this port and
        // rotation, with CRLF line ends.
        const std::string ini = sandbox.siteSettingsIni();
        EXPECT_EQ(ini, siteSettingsText(sandbox.port(), k));
        EXPECT_NE(ini.find("configBaseUrl=http://config.localhost:" + std::to_string(sandbox.port()) + "\r\n"), std::string::npos);
        EXPECT_NE(ini.find("credentialRotation=" + std::to_string(k) + "\r\n"), std::string::npos);
    }

    // Three sandboxes, one for each failing form of the logo document: an empty body, a root with
    // no children, and a closed connection.
    SandboxProcess empty({"--config-mode", "empty"}), bare({"--config-mode", "no-children"}),
        closed({"--config-mode", "close"});
    ASSERT_TRUE(empty.ok() && bare.ok() && closed.ok());
    auto emptyReply = get(empty, "config", "/logo.xml");
    ASSERT_TRUE(emptyReply);
    EXPECT_EQ(emptyReply->status, 200);
    // The empty mode still answers 200, but with an empty body.
    EXPECT_EQ(emptyReply->body, "");
    auto bareReply = get(bare, "config", "/logo.xml");
    ASSERT_TRUE(bareReply);
    xml::XmlDocument doc;
    ASSERT_TRUE(doc.load(bareReply->body));
    EXPECT_EQ(doc.rootName(), "config");
    // The no-children mode gives a well-formed document whose root "config" has no children.
    EXPECT_EQ(doc.childCountAt("@1"), 0);
    auto closedReply = get(closed, "config", "/logo.xml");
    // The close mode must not produce a usable document: either no reply at all, a status other
    // than 200, or an empty body.
    EXPECT_FALSE(closedReply && closedReply->status == 200 && !closedReply->body.empty());
}

TEST(SandboxOptionsTest, RejectsBadFlags) {
    std::string error;
    // Each bad argument list, taken alone, makes parseOptions fail: for example, rotation 8, which
    // is outside the 1 to 7 used above, a fault rate of 1.5, or --port with no value.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--rotation", "8"}, {"--fault-rate", "1.5"}, {"--port"}, {"--exhausted-keys", "1,x"},
             {"--config-mode", "odd"}, {"--bogus", "1"}, {"--gateway-error", "quota"},
             {"--gateway-error", "acl:yaml"}, {"--tls-port", "70000"}, {"--main-pictures", "-1"},
             {"--picture-kb", "x"}, {"--picture-latency-ms", "-5"}}) {
        EXPECT_FALSE(parseOptions(args, error)) << args[0];
    }
    // Zero ports are accepted, and "1,3" becomes the set {1, 3}.
    auto options = parseOptions({"--exhausted-keys", "1,3", "--fault-rate", "0.2", "--port", "0"}, error);
    ASSERT_TRUE(options);
    EXPECT_EQ(options->exhaustedKeys, std::set<int>({1, 3}));
    EXPECT_DOUBLE_EQ(options->faultRate, 0.2);
    // A gateway error is written as kind:form, so "limit:json" becomes kind Limit with form Json.
    options = parseOptions({"--gateway-error", "limit:json", "--tls-port", "0"}, error);
    ASSERT_TRUE(options && options->gatewayError);
    EXPECT_EQ(options->gatewayError->kind, RefusalKind::Limit);
    EXPECT_EQ(options->gatewayError->form, RefusalForm::Json);
    EXPECT_EQ(options->tlsPort, 0);
}

}  // namespace
}  // namespace caixing::sandbox::test
