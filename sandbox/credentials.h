// The sandbox's Open API credentials and the configuration document that hands
// them out. The document stores every pair rotated so that the program's
// decoding with the configured k gives the pair back.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace caixing::sandbox {

struct Credential {
    std::string appkey;     // 7 characters
    std::string appsecret;  // 10 characters
};

// The fixed credentials, numbered from 1 in this order.
const std::vector<Credential>& credentials();
// 1-based number of the credential with this appkey; 0 when unknown.
int credentialNumber(std::string_view appkey);

// The program's decoding (k from 1 to 7): appkey = last 8-k characters of s + first
// k-1; appsecret = last 10-k characters + first k. "More characters than s has"
// means all of s.
std::string decodeAppkey(std::string_view stored, int k);
std::string decodeAppsecret(std::string_view stored, int k);
// The inverse for a 7-character key / 10-character secret.
std::string encodeAppkey(std::string_view appkey, int k);
std::string encodeAppsecret(std::string_view appsecret, int k);

// "/logo.xml": UTF-8 with its declaration; root "config" with one "key" child per credential.
std::string configDocument(int k);
// The same document with a root and no children.
std::string configDocumentWithoutChildren();

}  // namespace caixing::sandbox
