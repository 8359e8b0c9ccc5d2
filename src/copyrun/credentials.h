// Open API credentials: the pool that start-up fills from the remote
// configuration document, and the decoding of the stored (rotated) values.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace caixing::copyrun {

struct ApiCredential {
    std::string appkey, appsecret;
};
// Ordered as the document lists them; position 1 is element 0. Read-only once
// start-up has filled it.
using CredentialPool = std::vector<ApiCredential>;

// Decodes a stored appkey with the rotation index k: the last 8 - k bytes of
// stored followed by its first k - 1 bytes. Taking more bytes than stored holds
// yields all of it (so an odd length repeats or drops bytes); a count below zero
// takes nothing. An empty stored value decodes to empty text.
std::string decodeAppkey(std::string_view stored, int k);
// Decodes a stored appsecret: the last 10 - k bytes followed by the first k bytes,
// with the same rules for counts outside the text.
std::string decodeAppsecret(std::string_view stored, int k);

// Reads the configuration document: one credential per child element of the root
// ("@1/@1", "@1/@2", ...), in document order, from the attributes appkey and
// appsecret (a missing attribute gives empty text), each decoded with k. Bytes
// that are empty or not XML, or a root without children, give an empty pool.
CredentialPool loadCredentials(std::string_view documentBytes, int k);
// The address of the configuration document that holds the keys, below the
// site's configuration address (configBaseUrl of the site settings).
std::string configDocumentAddress(std::string_view configBaseUrl);

// The reply to the configuration request.
struct ConfigReply {
    std::string body;   // empty on failure
    long status = 0;    // HTTP status; 0 when no reply came
    std::string error;  // what failed when no reply came
};
// A GET of the configuration document's address.
using ConfigFetch = std::function<ConfigReply(const std::string& url)>;
// The configuration request as the program makes it: a GET through the web
// layer (initialised by the caller) with the configuration deadline.
ConfigReply fetchConfigDocument(const std::string& url);

// Where a program's keys come from, in this order: a key file named for this
// run, else the seller's own keys stored in the program's key file, else the
// configuration document below the site's configuration address.
struct KeySources {
    std::filesystem::path namedKeyFile;  // native; empty: none named
    std::filesystem::path ownKeyFile;    // native; empty: own keys are not used (sandbox mode)
    std::string configBaseUrl;
    int credentialRotation = 0;
};

// The keys found, or why there are none.
struct KeyResolution {
    enum class Source { NamedKeyFile, OwnKeyFile, ConfigDocument };
    enum class Failure {
        None,
        NamedKeyFileEmpty,  // the named key file is unreadable or holds no complete key
        NoReply,            // the configuration request failed: reply.error says how
        HttpStatus,         // the server answered with reply.status (400 or more)
        NoKeysInReply,      // a reply came, but it holds no keys
    };
    CredentialPool pool;
    Source source = Source::ConfigDocument;
    Failure failure = Failure::None;  // None exactly when pool is not empty
    std::string url;                  // the configuration address, when it was asked
    ConfigReply reply;                // its reply
};

// Resolves the keys from sources; the configuration document is fetched with
// fetch only when no key file gives keys. A named key file is final: when it
// holds none, nothing else is asked.
KeyResolution resolveKeys(const KeySources& sources, const ConfigFetch& fetch);

// The seller's own keys: a key file in the configuration document's layout (a
// root, one child element per key with the attributes appkey and appsecret),
// but with the values as the marketplace issued them, not rotated:
//   <?xml version="1.0" encoding="UTF-8"?>
//   <keys>
//     <key appkey="1234567" appsecret="AbCdEfGhIj"/>
//   </keys>
// Entries that lack either value are left out. Empty when the file is missing,
// unreadable, not XML or without a complete entry.
CredentialPool loadKeyFile(const std::filesystem::path& path);
// The key file's text for these keys.
std::string keyDocument(const CredentialPool& keys);
// Writes the key file readable by its owner only (mode 0600, replaced as a
// whole), creating its folder when missing. False when it could not be written.
bool saveKeyFile(const std::filesystem::path& path, const CredentialPool& keys);
// Removes the key file; true when it is gone afterwards.
bool removeKeyFile(const std::filesystem::path& path);

// A value that a key file may hold: 1 to 128 printable ASCII characters other
// than space, quotes, "&", "<" and ">" (the marketplace's keys are letters and digits).
bool isValidKeyText(std::string_view value);
// An appkey as the program shows it once entered: its first and last two
// characters, the rest as "*" ("38***27"); a key of four or fewer characters is all "*".
std::string maskedKey(std::string_view appkey);

}  // namespace caixing::copyrun
