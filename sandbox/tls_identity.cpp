/*
 * Builds the sandbox's TLS identity in one step. make generates a P-256 key and fills a version-3
 * certificate with a random serial, a subject that is also its issuer, a validity window and five
 * extensions. It then signs the certificate with that same key. The destructor frees both OpenSSL
 * objects, and certificatePem serialises the certificate through a memory BIO.
 */
#include "tls_identity.h"

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace caixing::sandbox {
namespace {

// Every host the sandbox serves by a fixed name; shops by number up to 9.
constexpr const char* kAltNames =
    "DNS:localhost,DNS:gw.localhost,DNS:config.localhost,DNS:detail.localhost,DNS:detail.tmall.localhost,"
    "DNS:item.taobao.localhost,DNS:img.localhost,DNS:img.taobao.localhost,DNS:sec.localhost,DNS:login.localhost,"
    "DNS:shop-1.localhost,DNS:shop-2.localhost,DNS:shop-3.localhost,DNS:shop-4.localhost,DNS:shop-5.localhost,"
    "DNS:shop-6.localhost,DNS:shop-7.localhost,DNS:shop-8.localhost,DNS:shop-9.localhost,IP:127.0.0.1";

// Builds one extension from its text form, such as "critical,CA:TRUE", and appends it last.
// Subject and issuer are the certificate itself, so the "hash" key identifier comes from its
// public key, which must already be set. The local extension is freed whether or not adding
// succeeded.
bool addExtension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

}  // namespace

// On the early failure id still owns whatever was made, so returning null lets its destructor free
// the key or certificate that did succeed.
std::unique_ptr<TlsIdentity> TlsIdentity::make(std::string& error) {
    std::unique_ptr<TlsIdentity> id(new TlsIdentity);
    id->key_ = EVP_EC_gen("P-256");
    id->certificate_ = X509_new();
    X509* cert = id->certificate_;
    if (!id->key_ || !cert) {
        error = "cannot make a key";
        return nullptr;
    }
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit big-endian serial positive as an ASN.1 INTEGER.
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    bool ok = bn && BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert)) != nullptr;
    BN_free(bn);
    X509_NAME* name = X509_get_subject_name(cert);
    // The chain stops at its first failing step. Version value 2 means X.509 v3. Validity runs
    // from 3600 seconds back to 30L*24*3600 = 2,592,000 seconds ahead. Signing comes last because
    // any later change would invalidate the signature.
    ok = ok && X509_set_version(cert, 2) == 1 &&
         X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("caixing-sandbox"), -1, -1, 0) == 1 &&
         X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>("caixing sandbox (local tests)"), -1, -1,
                                    0) == 1 &&
         X509_set_issuer_name(cert, name) == 1 && X509_gmtime_adj(X509_getm_notBefore(cert), -3600) &&
         X509_gmtime_adj(X509_getm_notAfter(cert), 30L * 24 * 3600) && X509_set_pubkey(cert, id->key_) == 1 &&
         addExtension(cert, NID_basic_constraints, "critical,CA:TRUE") &&
         addExtension(cert, NID_key_usage, "critical,digitalSignature,keyCertSign") &&
         addExtension(cert, NID_ext_key_usage, "serverAuth") &&
         addExtension(cert, NID_subject_key_identifier, "hash") &&
         addExtension(cert, NID_subject_alt_name, kAltNames) && X509_sign(cert, id->key_, EVP_sha256()) > 0;
    if (!ok) {
        error = "cannot make a certificate";
        return nullptr;
    }
    return id;
}

TlsIdentity::~TlsIdentity() {
    X509_free(certificate_);
    EVP_PKEY_free(key_);
}

// The memory BIO owns the PEM bytes, so they are copied out before it is freed. An empty string
// means the BIO or the write failed.
std::string TlsIdentity::certificatePem() const {
    BIO* bio = BIO_new(BIO_s_mem());
    if (!bio) return {};
    std::string pem;
    if (PEM_write_bio_X509(bio, certificate_) == 1) {
        char* data = nullptr;
        const long n = BIO_get_mem_data(bio, &data);
        if (n > 0) pem.assign(data, static_cast<std::size_t>(n));
    }
    BIO_free(bio);
    return pem;
}

}  // namespace caixing::sandbox
