/*
 * Checks how site addresses and the credential rotation count are read from an INI file.
 * loadSiteSettings reads a file written by writeFileAtomically and falls back to a default
 * SiteSettings when the file is missing, while siteSettingsFromText parses text directly. Only
 * keys under a site section, whose name matches in any case, replace defaults. When a sandbox
 * binary path is compiled in, LocalSandbox is started as a child process and its port is checked
 * to appear in the hosts it reports.
 */
#include "platform/site_settings.h"

#include "platform/local_sandbox.h"
#include "platform/paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace caixing::platform {
namespace {

using caixing::testing::TempFolder;

TEST(SiteSettings, MissingFileGivesTheDefaults) {
    TempFolder folder;
    // A missing file is not an error: the result equals every default at once.
    EXPECT_EQ(loadSiteSettings(folder.file("options.ini")), SiteSettings{});
}

TEST(SiteSettings, KeysOfSectionSiteReplaceDefaults) {
    TempFolder folder;
    const std::string path = folder.file("options.ini");
    // Section and key names match in any case, and spaces around '=' are trimmed. The same key
    // under DL_PIC is ignored, and an empty value counts as absent.
    ASSERT_TRUE(writeFileAtomically(path,
                                    "[DL_PIC]\r\nitemDetailHost=not.this\r\n"
                                    "[site]\r\n"
                                    "openApiGatewayHost=gw.localhost:40001\r\n"
                                    "ITEMDETAILHOST = detail.localhost:40001\r\n"
                                    "tmallDetailHost=\r\n"
                                    "taobaoItemHost=item.taobao.localhost:40001\r\n"
                                    "securityCheckHost=sec.localhost:40001\r\n"
                                    "configBaseUrl=http://config.localhost:40001\r\n"
                                    "loginPageUrl=http://login.localhost:40001/login.htm\r\n"
                                    "credentialRotation=5\r\n"));
    // want starts from the defaults, so any field not set here, such as tmallDetailHost, must keep
    // its default.
    SiteSettings want;
    want.openApiGatewayHost = "gw.localhost:40001";
    want.itemDetailHost = "detail.localhost:40001";
    want.taobaoItemHost = "item.taobao.localhost:40001";
    want.securityCheckHost = "sec.localhost:40001";
    want.configBaseUrl = "http://config.localhost:40001";
    want.loginPageUrl = "http://login.localhost:40001/login.htm";
    want.credentialRotation = 5;
    EXPECT_EQ(loadSiteSettings(path), want);  // tmallDetailHost empty: default kept
}

TEST(SiteSettings, CredentialRotation) {
    struct Case {
        std::string value;
        int want;
    } cases[] = {{"1", 1}, {"7", 7}, {"0", 3}, {"8", 3}, {"-1", 3}, {"2x", 3}, {"x", 3}, {"", 3}};
    for (const auto& c : cases) {
        // A fresh folder for each case keeps one case's file out of the next.
        TempFolder folder;
        const std::string path = folder.file("options.ini");
        ASSERT_TRUE(writeFileAtomically(path, "[SITE]\r\ncredentialRotation=" + c.value + "\r\n"));
        EXPECT_EQ(loadSiteSettings(path).credentialRotation, c.want) << c.value;
    }
}

}  // namespace
}  // namespace caixing::platform

namespace caixing::platform {
namespace {

TEST(SiteSettings, FromTheTextOfASection) {
    // CRLF and bare LF line ends are both split, and the configBaseUrl under DL_PIC does not leak
    // into the result.
    const SiteSettings s = siteSettingsFromText(
        "[DL_PIC]\r\nconfigBaseUrl=http://not.this\r\n[SITE]\r\n"
        "configBaseUrl=http://config.localhost:40001\r\n"
        "itemDetailHost = detail.localhost:40001\n"
        "credentialRotation=9\r\n");
    EXPECT_EQ(s.configBaseUrl, "http://config.localhost:40001");
    EXPECT_EQ(s.itemDetailHost, "detail.localhost:40001");
    EXPECT_EQ(s.openApiGatewayHost, SiteSettings{}.openApiGatewayHost);
    EXPECT_EQ(s.credentialRotation, SiteSettings{}.credentialRotation);  // out of range
}

#ifdef CAIXING_SANDBOX_BINARY
TEST(LocalSandbox, StartsOnAFreePortAndNamesItsHosts) {
    LocalSandbox sandbox;
    std::string error;
    // --rotation 5 goes on the child's command line and must come back in
    // site().credentialRotation.
    ASSERT_TRUE(sandbox.start(CAIXING_SANDBOX_BINARY, error, {"--rotation", "5"})) << error;
    const std::string port = std::to_string(sandbox.port());
    EXPECT_EQ(sandbox.site().configBaseUrl, "http://config.localhost:" + port);
    EXPECT_EQ(sandbox.site().openApiGatewayHost, "gw.localhost:" + port);
    EXPECT_EQ(sandbox.site().credentialRotation, 5);
    sandbox.stop();

    LocalSandbox missing;
    // A failed start fills error with a message that names the program path.
    EXPECT_FALSE(missing.start("/no/such/caixing-sandbox", error));
    EXPECT_NE(error.find("/no/such/caixing-sandbox"), std::string::npos);
    LocalSandbox silent;  // a program that never announces a port
    // A program that exits without announcing a port must make start return false.
    EXPECT_FALSE(silent.start("/bin/true", error));
}
#endif

}  // namespace
}  // namespace caixing::platform
