/*
 * Loads, picks, saves and checks the Open API key pool. Keys come from a named key file, else the
 * program's own key file, else a fetched configuration document. Pairs from that document are
 * rearranged by decodeAppkey and decodeAppsecret with the rotation k, while key files hold pairs
 * as written. resolveKeys reports the source it used and why it failed, and saveKeyFile writes the
 * pool through keyDocument with owner-only access.
 */
#include "copyrun/credentials.h"

#include "platform/output_location.h"
#include "platform/paths.h"
#include "platform/run_folders.h"
#include "text/bytes.h"
#include "web/com_web_request.h"
#include "xml/xml_document.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace caixing::copyrun {
namespace {

// The first n bytes (all of s when n exceeds its length, none when n < 1).
std::string_view leftPart(std::string_view s, int n) {
    // Both helpers clamp n, so they never throw: leftPart("abc", 5) is "abc" and rightPart("abc",
    // 0) is empty.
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
    // Moves a block from the back to the front. For stored "ABCDEFG" and k = 3, rightPart gives
    // the last 5 bytes "CDEFG" and leftPart the first 2, "AB", so the result is "CDEFGAB". Bytes
    // that neither part covers are dropped.
    return joined(rightPart(stored, 8 - k), leftPart(stored, k - 1));
}

std::string decodeAppsecret(std::string_view stored, int k) {
    // The same pattern, taking the last 10 - k bytes and then the first k.
    return joined(rightPart(stored, 10 - k), leftPart(stored, k));
}

namespace {

// The raw attribute pairs of the root's children, in document order.
CredentialPool storedPairs(std::string_view documentBytes) {
    CredentialPool pool;
    xml::XmlDocument doc;
    doc.load(documentBytes);
    // A negative count reserves nothing and the loop runs zero times.
    const int n = doc.childCountAt("@1");
    pool.reserve(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 1; i <= n; ++i) {
        const std::string path = "@1/@" + text::dec(i);
        ApiCredential c;
        doc.attributeAt(path, "appkey", c.appkey);
        doc.attributeAt(path, "appsecret", c.appsecret);
        pool.push_back(std::move(c));
    }
    return pool;
}

}  // namespace

CredentialPool loadCredentials(std::string_view documentBytes, int k) {
    CredentialPool pool = storedPairs(documentBytes);
    // Every pair is decoded with the same k.
    for (ApiCredential& c : pool) c = {decodeAppkey(c.appkey, k), decodeAppsecret(c.appsecret, k)};
    return pool;
}

CredentialPool loadKeyFile(const std::filesystem::path& path) {
    std::string bytes;
    if (!platform::readFile(path, bytes)) return {};
    CredentialPool pool = storedPairs(bytes);
    // Key-file pairs with an empty appkey or appsecret are dropped; pairs from the configuration
    // document are not filtered.
    std::erase_if(pool, [](const ApiCredential& c) { return c.appkey.empty() || c.appsecret.empty(); });
    return pool;
}

std::string keyDocument(const CredentialPool& keys) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<keys>\n";
    for (const ApiCredential& c : keys)
        text += "  <key appkey=\"" + c.appkey + "\" appsecret=\"" + c.appsecret + "\"/>\n";
    return text + "</keys>\n";
}

std::string configDocumentAddress(std::string_view configBaseUrl) {
    return std::string(configBaseUrl) + "/logo.xml";
}

ConfigReply fetchConfigDocument(const std::string& url) {
    web::ComWebRequest request;
    request.url = url;
    request.deadlineSeconds = web::kConfigurationDeadlineSeconds;
    ConfigReply reply;
    reply.body = web::comWebRequest(request);
    reply.status = request.status;
    reply.error = request.error;
    return reply;
}

KeyResolution resolveKeys(const KeySources& sources, const ConfigFetch& fetch) {
    using Failure = KeyResolution::Failure;
    KeyResolution r;
    if (!sources.namedKeyFile.empty()) {
        r.source = KeyResolution::Source::NamedKeyFile;
        r.pool = loadKeyFile(sources.namedKeyFile);
        // A named key file is final: when it yields no keys, no other source is tried.
        if (r.pool.empty()) r.failure = Failure::NamedKeyFileEmpty;
        return r;
    }
    if (!sources.ownKeyFile.empty()) {
        r.pool = loadKeyFile(sources.ownKeyFile);
        // The own key file wins only when it yields keys; otherwise the configuration document is
        // tried.
        if (!r.pool.empty()) {
            r.source = KeyResolution::Source::OwnKeyFile;
            return r;
        }
    }
    r.source = KeyResolution::Source::ConfigDocument;
    r.url = configDocumentAddress(sources.configBaseUrl);
    // Without a fetch function the reply stays default-constructed, and the pool is read from its
    // empty body.
    if (fetch) r.reply = fetch(r.url);
    r.pool = loadCredentials(r.reply.body, sources.credentialRotation);
    if (!r.pool.empty()) return r;
    // A transport error is reported first, then an HTTP status of 400 or above; only an error-free
    // reply under 400 that holds no keys counts as NoKeysInReply.
    r.failure = !r.reply.error.empty() ? Failure::NoReply
                : r.reply.status >= 400 ? Failure::HttpStatus
                                        : Failure::NoKeysInReply;
    return r;
}

bool saveKeyFile(const std::filesystem::path& path, const CredentialPool& keys) {
    // Creates the parent folder unless it is the root, then replaces the file atomically with
    // owner-only access.
    if (path.has_parent_path() && path.parent_path() != path.root_path()) platform::ensureFolder(path.parent_path());
    return platform::writeFileAtomically(path, keyDocument(keys), platform::FileAccess::OwnerOnly).ok();
}

bool removeKeyFile(const std::filesystem::path& path) {
    std::error_code ec;
    std::filesystem::remove(path, ec);
    // Success means the file is gone afterwards, so a file that never existed also gives true.
    return !std::filesystem::exists(path, ec);
}

bool isValidKeyText(std::string_view value) {
    // Accepts 1 to 128 printable ASCII bytes, with no quotes, &, < or >, so keyDocument can place
    // the value inside an attribute without escaping.
    if (value.empty() || value.size() > 128) return false;
    for (char c : value) {
        if (c <= ' ' || c > '~') return false;
        if (c == '"' || c == '\'' || c == '&' || c == '<' || c == '>') return false;
    }
    return true;
}

std::string maskedKey(std::string_view appkey) {
    // Keeps two bytes at each end, so "abcdefgh" becomes "ab****gh"; a key of four bytes or fewer
    // becomes all stars.
    if (appkey.size() <= 4) return std::string(appkey.size(), '*');
    return std::string(appkey.substr(0, 2)) + std::string(appkey.size() - 4, '*') +
           std::string(appkey.substr(appkey.size() - 2));
}

}  // namespace caixing::copyrun
