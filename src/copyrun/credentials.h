// Open API credentials: the pool that start-up fills from the remote
// configuration document, and the decoding of the stored (rotated) values.
#pragma once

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

}  // namespace caixing::copyrun
