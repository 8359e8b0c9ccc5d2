// The sandbox's HTTPS identity: a key and a self-signed certificate made at
// start for the sandbox's host names (gw.localhost, config.localhost, ... and
// 127.0.0.1), valid from an hour ago for 30 days. A client trusts it by naming
// the certificate file (CURL_CA_BUNDLE for caixing and curl).
#pragma once

#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace caixing::sandbox {

class TlsIdentity {
public:
    // A new key and certificate; null, with error saying why, when OpenSSL fails.
    static std::unique_ptr<TlsIdentity> make(std::string& error);
    ~TlsIdentity();
    TlsIdentity(const TlsIdentity&) = delete;
    TlsIdentity& operator=(const TlsIdentity&) = delete;

    X509* certificate() const { return certificate_; }
    EVP_PKEY* key() const { return key_; }
    // The certificate in PEM.
    std::string certificatePem() const;

private:
    TlsIdentity() = default;
    X509* certificate_ = nullptr;
    EVP_PKEY* key_ = nullptr;
};

}  // namespace caixing::sandbox
