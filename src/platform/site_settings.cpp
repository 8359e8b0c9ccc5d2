/*
 * Builds SiteSettings from a settings file or from its text. Both routes feed a key reader into
 * siteSettingsFrom, which replaces a default only with a non-empty value. siteSettings() holds the
 * single process-wide copy.
 */
#include "platform/site_settings.h"

#include "platform/profile_file.h"

#include <charconv>
#include <map>

#include "text/bytes.h"

namespace caixing::platform {

namespace {

constexpr const char* kSection = "SITE";

// The settings from a reader of the section's keys (empty: absent).
SiteSettings siteSettingsFrom(const std::function<std::string(const char* key)>& read) {
    SiteSettings s;
    const auto text = [&](const char* key, std::string& field) {
        std::string value = read(key);
        if (!value.empty()) field = std::move(value);
    };
    text("openApiGatewayHost", s.openApiGatewayHost);
    text("itemDetailHost", s.itemDetailHost);
    text("tmallDetailHost", s.tmallDetailHost);
    text("taobaoItemHost", s.taobaoItemHost);
    text("securityCheckHost", s.securityCheckHost);
    text("configBaseUrl", s.configBaseUrl);
    text("loginPageUrl", s.loginPageUrl);

    const std::string rotation = read("credentialRotation");
    int n = 0;
    const char* end = rotation.data() + rotation.size();
    const auto [ptr, ec] = std::from_chars(rotation.data(), end, n);
    // from_chars neither skips spaces nor accepts trailing text, so "3x", " 3" and "8" all keep
    // the default; "5" sets 5.
    if (!rotation.empty() && ec == std::errc() && ptr == end && n >= 1 && n <= 7)
        s.credentialRotation = n;
    return s;
}

}  // namespace

SiteSettings loadSiteSettings(const std::filesystem::path& iniPath) {
    return siteSettingsFrom([&](const char* key) { return readProfileString(kSection, key, iniPath); });
}

SiteSettings siteSettingsFromText(std::string_view iniText) {
    std::map<std::string, std::string> values;
    bool inSite = false;
    std::size_t start = 0;
    while (start < iniText.size()) {
        std::size_t end = iniText.find('\n', start);
        if (end == std::string_view::npos) end = iniText.size();
        const std::string line = text::trimWhitespace(std::string(iniText.substr(start, end - start)));
        // start moves past the newline; when no newline is left it goes beyond the end and the
        // loop stops.
        start = end + 1;
        // Section names match without regard to case, so "[site]" counts; lines outside the
        // section, and lines without '=', are skipped.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            inSite = text::equalsNoCase(line.substr(1, line.size() - 2), kSection);
        } else if (const std::size_t eq = line.find('='); inSite && eq != std::string::npos) {
            // emplace keeps the first value of a repeated key; keys themselves are looked up with
            // exact case.
            values.emplace(text::trimWhitespace(line.substr(0, eq)), text::trimWhitespace(line.substr(eq + 1)));
        }
    }
    return siteSettingsFrom([&](const char* key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    });
}

SiteSettings& siteSettings() {
    // A function-local static, made on the first call and shared by every caller.
    static SiteSettings settings;
    return settings;
}

}  // namespace caixing::platform
