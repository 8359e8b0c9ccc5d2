/*
 * Turns the sandbox's command-line arguments into a SandboxOptions value and writes the [SITE]
 * text that points the program at the sandbox. parseOptions walks the arguments once. Three flags
 * stand alone, and every other flag takes the next argument as its value, which is checked for
 * form and range. The first failure ends the walk with a message in error. A repeated flag
 * overwrites its earlier value, except --exhausted-keys, whose numbers accumulate in one set.
 */
#include "options.h"

#include <charconv>
#include <sstream>

namespace caixing::sandbox {
namespace {

template <typename T>
bool parseNumber(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    // Succeeds only when the whole non-empty text is a number that fits T. So 12x, " 12" and +12
    // all fail, and for the unsigned seed so does -1.
    return ec == std::errc() && ptr == end && !text.empty();
}

bool parseKeyList(const std::string& text, std::set<int>& out) {
    std::stringstream stream(text);
    std::string part;
    while (std::getline(stream, part, ',')) {
        // Empty parts are skipped, so 1,,3 gives keys 1 and 3, and an empty value gives no keys at
        // all. A duplicate key collapses in the set.
        if (part.empty()) continue;
        int key = 0;
        // A zero, negative or non-numeric key rejects the whole list. Keys inserted before it stay
        // in the set, but the caller then returns no options.
        if (!parseNumber(part, key) || key < 1) return false;
        out.insert(key);
    }
    return true;
}

}  // namespace

std::string usageText() {
    return "usage: caixing-sandbox [--port N] [--items N] [--seed N] [--latency-ms N]\n"
           "         [--fault-rate R] [--exhausted-keys 1,3] [--rotation K]\n"
           "         [--config-mode normal|empty|no-children|close] [--hang-ms N]\n"
           "         [--slow-picture-ms N] [--late-list-ms N] [--check-after N]\n"
           "         [--throttle-after N --throttle-count K] [--login-after N] [--revision N] [--print-settings]\n"
           "         [--gateway-error appkey|signature|acl|limit|ip|method|token[:msg|xml|json]]\n"
           "         [--tls-port N] [--tls-cert FILE]\n"
           "         [--main-pictures N] [--description-pictures N] [--picture-kb N]\n"
           "         [--odd-pictures] [--endless-picture] [--picture-latency-ms N]\n"
           "         [--request-log FILE]\n";
}

std::optional<SandboxOptions> parseOptions(const std::vector<std::string>& args, std::string& error) {
    SandboxOptions options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& flag = args[i];
        if (flag == "--print-settings") {
            options.printSettings = true;
            continue;
        }
        if (flag == "--odd-pictures") {
            options.oddPictures = true;
            continue;
        }
        if (flag == "--endless-picture") {
            options.endlessPicture = true;
            continue;
        }
        // A flag that takes a value has nothing to consume when it is the last argument. Otherwise
        // the next argument is taken whatever it looks like, so "--port --items" reads --items as
        // the port and fails as a bad value.
        if (i + 1 >= args.size()) {
            error = "missing value after " + flag;
            return std::nullopt;
        }
        const std::string& value = args[++i];
        bool ok = true;
        if (flag == "--port") {
            // The field is written before the range test. An out-of-range value still ends parsing
            // with an error, so the stored number is never returned.
            ok = parseNumber(value, options.port) && options.port >= 0 && options.port <= 65535;
        } else if (flag == "--items") {
            ok = parseNumber(value, options.items) && options.items >= 0 && options.items <= 100000;
        } else if (flag == "--seed") {
            ok = parseNumber(value, options.seed);
        } else if (flag == "--latency-ms") {
            ok = parseNumber(value, options.latencyMs) && options.latencyMs >= 0;
        } else if (flag == "--fault-rate") {
            try {
                std::size_t used = 0;
                // stod skips leading whitespace and throws when there is no number or the value
                // overflows. The used count must cover the whole text, so 0.5x fails. nan parses
                // but fails both comparisons, and inf exceeds 1, so both are rejected.
                options.faultRate = std::stod(value, &used);
                ok = used == value.size() && options.faultRate >= 0.0 && options.faultRate <= 1.0;
            } catch (...) {
                ok = false;
            }
        } else if (flag == "--exhausted-keys") {
            ok = parseKeyList(value, options.exhaustedKeys);
        } else if (flag == "--rotation") {
            ok = parseNumber(value, options.rotation) && options.rotation >= 1 && options.rotation <= 7;
        } else if (flag == "--hang-ms") {
            ok = parseNumber(value, options.hangMs) && options.hangMs >= 0;
        } else if (flag == "--slow-picture-ms") {
            ok = parseNumber(value, options.slowPictureMs) && options.slowPictureMs >= 0;
        } else if (flag == "--revision") {
            ok = parseNumber(value, options.revision) && options.revision >= 1 && options.revision <= 1000;
        } else if (flag == "--late-list-ms") {
            ok = parseNumber(value, options.lateListMs) && options.lateListMs >= 0;
        } else if (flag == "--main-pictures") {
            ok = parseNumber(value, options.mainPictures) && options.mainPictures >= 0 && options.mainPictures <= 100;
        } else if (flag == "--description-pictures") {
            ok = parseNumber(value, options.descriptionPictures) && options.descriptionPictures >= 0 &&
                 options.descriptionPictures <= 100;
        } else if (flag == "--picture-kb") {
            ok = parseNumber(value, options.pictureKb) && options.pictureKb >= 0 && options.pictureKb <= 100000;
        } else if (flag == "--picture-latency-ms") {
            ok = parseNumber(value, options.pictureLatencyMs) && options.pictureLatencyMs >= 0;
        } else if (flag == "--request-log") {
            options.requestLog = value;
            ok = !value.empty();
        } else if (flag == "--gateway-error") {
            options.gatewayError = parseRefusal(value);
            // The value is accepted exactly when parseRefusal returns a refusal.
            ok = options.gatewayError.has_value();
        } else if (flag == "--tls-port") {
            ok = parseNumber(value, options.tlsPort) && options.tlsPort >= 0 && options.tlsPort <= 65535;
        } else if (flag == "--tls-cert") {
            options.tlsCertificate = value;
            ok = !value.empty();
        } else if (flag == "--check-after") {
            ok = parseNumber(value, options.checkAfter) && options.checkAfter >= 0;
        } else if (flag == "--throttle-after") {
            ok = parseNumber(value, options.throttleAfter) && options.throttleAfter >= 0;
        } else if (flag == "--throttle-count") {
            ok = parseNumber(value, options.throttleCount) && options.throttleCount >= 0;
        } else if (flag == "--login-after") {
            ok = parseNumber(value, options.loginAfter) && options.loginAfter >= 0;
        } else if (flag == "--config-mode") {
            // Any other spelling leaves ok false and is reported as a bad value.
            if (value == "normal") options.configMode = ConfigMode::Normal;
            else if (value == "empty") options.configMode = ConfigMode::Empty;
            else if (value == "no-children") options.configMode = ConfigMode::NoChildren;
            else if (value == "close") options.configMode = ConfigMode::Close;
            else ok = false;
        } else {
            // Unknown flags are reported before their value is checked; the value has already been
            // consumed but is not named in the message.
            error = "unknown flag " + flag;
            return std::nullopt;
        }
        if (!ok) {
            error = "bad value for " + flag + ": " + value;
            return std::nullopt;
        }
    }
    return options;
}

std::string siteSettingsText(int port, int rotation) {
    // Every host shares the one port and differs only by its name under localhost. With port 8866
    // the gateway line reads openApiGatewayHost=gw.localhost:8866.
    const std::string p = std::to_string(port);
    return "[SITE]\r\n"
           "openApiGatewayHost=gw.localhost:" + p + "\r\n"
           "itemDetailHost=detail.localhost:" + p + "\r\n"
           "tmallDetailHost=detail.tmall.localhost:" + p + "\r\n"
           "taobaoItemHost=item.taobao.localhost:" + p + "\r\n"
           "securityCheckHost=sec.localhost:" + p + "\r\n"
           "configBaseUrl=http://config.localhost:" + p + "\r\n"
           "loginPageUrl=http://login.localhost:" + p + "/login.htm\r\n"
           "credentialRotation=" + std::to_string(rotation) + "\r\n";
}

}  // namespace caixing::sandbox
