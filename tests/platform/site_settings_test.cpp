#include "platform/site_settings.h"

#include "platform/paths.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

namespace caixing::platform {
namespace {

using caixing::testing::TempFolder;

TEST(SiteSettings, MissingFileGivesTheDefaults) {
    TempFolder folder;
    EXPECT_EQ(loadSiteSettings(folder.file("options.ini")), SiteSettings{});
}

TEST(SiteSettings, KeysOfSectionSiteReplaceDefaults) {
    TempFolder folder;
    const std::string path = folder.file("options.ini");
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
                                    "credentialRotation=5\r\n").ok());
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
        TempFolder folder;
        const std::string path = folder.file("options.ini");
        ASSERT_TRUE(writeFileAtomically(path, "[SITE]\r\ncredentialRotation=" + c.value + "\r\n").ok());
        EXPECT_EQ(loadSiteSettings(path).credentialRotation, c.want) << c.value;
    }
}

}  // namespace
}  // namespace caixing::platform
