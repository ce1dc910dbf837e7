// dova-ca <folder>: makes the test certificates the fake content server uses, fresh on
// every build (private keys are never committed):
//   ca.pem                         the test CA (its key is thrown away once it has signed)
//   server.pem, server.key         "localhost" and 127.0.0.1, signed by the test CA
//   other-host.pem, other-host.key signed by the test CA for another host name only
//   self-signed.pem, self-signed.key "localhost" and 127.0.0.1, signed by itself
// Keys are written readable by the user only.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Cert = std::unique_ptr<X509, decltype(&X509_free)>;

// The key may come back empty, so the caller has to check it before use.
Key newKey() {
    return Key(EVP_EC_gen("P-256"), EVP_PKEY_free);
}

// The context names both certificates because "hash" is computed from the subject's public key,
// while "keyid" is copied from the issuer's own key identifier. The subject's key must therefore
// be set first, and the issuer must already carry its identifier.
bool addExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) return false;
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    // X509_add_ext stored a copy, so this one is freed whether or not adding worked.
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by `issuerKey` (itself when no issuer).
Cert makeCert(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, bool ca,
              const char* altNames, long serial) {
    Cert cert(X509_new(), X509_free);
    if (!cert) return cert;
    // Versions count from 0, so 2 means X.509 v3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial);
    // Starting an hour in the past keeps a slightly slow clock from rejecting a fresh certificate.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 60L * 60 * 24 * 365 * 5);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Dova test"),
                               -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName),
                               -1, -1, 0);
    // Without an issuer the certificate names itself, so its subject must be complete before it is
    // copied into the issuer field.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    bool ok = addExtension(cert.get(), signer, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE") &&
              addExtension(cert.get(), signer, NID_key_usage,
                           ca ? "critical,keyCertSign,cRLSign" : "critical,digitalSignature") &&
              addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (ok && !ca) ok = addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
    if (ok && altNames) ok = addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    if (ok && issuer) ok = addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid");
    // Signing comes last because the signature covers every field and extension; a later change
    // would make it invalid. An empty result tells the caller that some extension or the signing
    // failed.
    if (!ok || X509_sign(cert.get(), issuerKey, EVP_sha256()) == 0) cert.reset();
    return cert;
}

bool writeCert(const std::string& path, X509* cert) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = PEM_write_X509(f, cert) == 1;
    // fclose runs first, so the file is closed even after a failed write, and an error that shows
    // up only on flushing still counts.
    return std::fclose(f) == 0 && ok;
}

bool writeKey(const std::string& path, EVP_PKEY* key) {
    ::unlink(path.c_str());
    // The mode applies only when open creates the file, so an old key is unlinked first and O_EXCL
    // insists on a new one. Otherwise an existing file would keep its wider permissions.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // From here the stream owns the descriptor and fclose closes both; only when fdopen fails is
    // it closed by hand.
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        ::close(fd);
        return false;
    }
    // No cipher or passphrase is given, so the key is stored unencrypted and a server can load it
    // unattended.
    const bool ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: dova-ca <folder>\n");
        return 2;
    }
    // The result of mkdir is not checked: an existing folder is fine, and one that could not be
    // made shows up when the first file fails to open.
    const std::string dir = argv[1];
    ::mkdir(dir.c_str(), 0755);
    // The last entry is the IPv6 loopback address ::1 after its "IP:" prefix.
    const char* local = "DNS:localhost,IP:127.0.0.1,IP:::1";
    Key caKey = newKey(), serverKey = newKey(), otherKey = newKey(), selfKey = newKey();
    if (!caKey || !serverKey || !otherKey || !selfKey) return 1;
    // The CA comes first because the server and other-host certificates copy its name and key
    // identifier and are signed with its key.
    Cert ca = makeCert(caKey.get(), "Dova test CA", nullptr, caKey.get(), true, nullptr, 1);
    if (!ca) return 1;
    Cert server = makeCert(serverKey.get(), "localhost", ca.get(), caKey.get(), false, local, 2);
    // The chain is valid here and only the name is wrong, so a client connecting to localhost has
    // to refuse it by its host name check. Names under .invalid are reserved and never resolve.
    Cert other =
        makeCert(otherKey.get(), "content.invalid", ca.get(), caKey.get(), false, "DNS:content.invalid", 3);
    Cert self = makeCert(selfKey.get(), "localhost", nullptr, selfKey.get(), false, local, 4);
    // The chain stops at the first failure, and files written before it stay in the folder.
    const bool ok =
        server && other && self && writeCert(dir + "/ca.pem", ca.get()) &&
        writeCert(dir + "/server.pem", server.get()) && writeKey(dir + "/server.key", serverKey.get()) &&
        writeCert(dir + "/other-host.pem", other.get()) &&
        writeKey(dir + "/other-host.key", otherKey.get()) &&
        writeCert(dir + "/self-signed.pem", self.get()) && writeKey(dir + "/self-signed.key", selfKey.get());
    if (!ok) {
        std::fprintf(stderr, "dova-ca: cannot write the certificates into %s\n", dir.c_str());
        return 1;
    }
    return 0;
}
