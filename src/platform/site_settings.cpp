#include "platform/site_settings.h"

#include "platform/profile_file.h"

#include <charconv>

namespace caixing::platform {

SiteSettings loadSiteSettings(const std::string& gbkIniPath) {
    SiteSettings s;
    static constexpr const char* kSection = "SITE";
    const auto text = [&](const char* key, std::string& field) {
        std::string value = readProfileString(kSection, key, gbkIniPath);
        if (!value.empty()) field = std::move(value);
    };
    text("openApiGatewayHost", s.openApiGatewayHost);
    text("itemDetailHost", s.itemDetailHost);
    text("tmallDetailHost", s.tmallDetailHost);
    text("taobaoItemHost", s.taobaoItemHost);
    text("securityCheckHost", s.securityCheckHost);
    text("configBaseUrl", s.configBaseUrl);
    text("loginPageUrl", s.loginPageUrl);

    const std::string rotation = readProfileString(kSection, "credentialRotation", gbkIniPath);
    int n = 0;
    const char* end = rotation.data() + rotation.size();
    const auto [ptr, ec] = std::from_chars(rotation.data(), end, n);
    if (!rotation.empty() && ec == std::errc() && ptr == end && n >= 1 && n <= 7)
        s.credentialRotation = n;
    return s;
}

SiteSettings& siteSettings() {
    static SiteSettings settings;
    return settings;
}

}  // namespace caixing::platform
