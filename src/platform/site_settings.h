// The host settings: where the marketplace, its Open API gateway and the
// configuration server are reached. Read from section SITE of the settings
// file, each key spelled as the field (openApiGatewayHost=gw.localhost:8866);
// a host value may carry a port. Missing or empty keys keep the defaults.
#pragma once

#include <functional>
#include <filesystem>
#include <string>
#include <string_view>

namespace caixing::platform {

struct SiteSettings {
    std::string openApiGatewayHost = "gw.localhost:8866";
    std::string itemDetailHost = "detail.localhost:8866";
    std::string tmallDetailHost = "detail.tmall.localhost:8866";
    std::string taobaoItemHost = "item.taobao.localhost:8866";
    std::string securityCheckHost = "sec.localhost:8866";
    std::string configBaseUrl = "http://config.localhost:8866";
    std::string loginPageUrl = "http://login.localhost:8866/login.htm";
    // A whole number from 1 to 7; any other value keeps the default.
    int credentialRotation = 3;

    bool operator==(const SiteSettings&) const = default;
};

SiteSettings loadSiteSettings(const std::filesystem::path& iniPath);
// The same from the text of a settings file (as caixing-sandbox --print-settings
// prints its section): "[SITE]", then key=value lines.
SiteSettings siteSettingsFromText(std::string_view iniText);

// The process-wide settings. Set them at start-up, before other threads start;
// afterwards they are only read.
SiteSettings& siteSettings();

}  // namespace caixing::platform
