#include "copyrun/credentials.h"

#include "text/bytes.h"
#include "xml/xml_document.h"

#include <algorithm>

namespace caixing::copyrun {
namespace {

// The first n bytes (all of s when n exceeds its length, none when n < 1).
std::string_view leftPart(std::string_view s, int n) {
    if (n <= 0) return {};
    return s.substr(0, std::min<std::size_t>(static_cast<std::size_t>(n), s.size()));
}

// The last n bytes, with the same rules.
std::string_view rightPart(std::string_view s, int n) {
    if (n <= 0) return {};
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(n), s.size());
    return s.substr(s.size() - count);
}

std::string joined(std::string_view a, std::string_view b) {
    std::string out(a);
    out.append(b);
    return out;
}

}  // namespace

std::string decodeAppkey(std::string_view stored, int k) {
    return joined(rightPart(stored, 8 - k), leftPart(stored, k - 1));
}

std::string decodeAppsecret(std::string_view stored, int k) {
    return joined(rightPart(stored, 10 - k), leftPart(stored, k));
}

CredentialPool loadCredentials(std::string_view documentBytes, int k) {
    CredentialPool pool;
    xml::XmlDocument doc;
    doc.load(documentBytes);
    const int n = doc.childCountAt("@1");
    pool.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) {
        const std::string path = "@1/@" + text::dec(i);
        std::string appkey, appsecret;
        doc.attributeAt(path, "appkey", appkey);
        doc.attributeAt(path, "appsecret", appsecret);
        pool.push_back({decodeAppkey(appkey, k), decodeAppsecret(appsecret, k)});
    }
    return pool;
}

}  // namespace caixing::copyrun
