// Ed25519 keys and signatures over OpenSSL.
#include "updatekey/UpdateKey.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <sstream>

#include "aufile/Publisher.h"

namespace dova::updatekey {
namespace {

using Key = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;
using Bio = std::unique_ptr<BIO, decltype(&BIO_free)>;

// Parses the PEM text through a memory BIO that reads the bytes of `pem` in place, so `pem` must
// stay alive until the parse is done; the returned key no longer depends on it. A null Key stands
// for both unparsable text and the wrong key type, which is why callers test it before use.
Key readPrivate(const std::string& pem) {
    Bio bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), &BIO_free);
    Key key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr) : nullptr, &EVP_PKEY_free);
    // The PEM reader accepts other key types, such as RSA, so the type is checked here; the
    // 32-byte and 64-byte buffers below fit Ed25519 only.
    if (key && EVP_PKEY_get_id(key.get()) != EVP_PKEY_ED25519) key.reset();
    return key;
}

std::string rawPublic(EVP_PKEY* key) {
    unsigned char raw[32];
    size_t length = sizeof raw;
    // `length` goes in as the buffer's capacity and comes back as the bytes written; anything but
    // 32 yields an empty string.
    if (EVP_PKEY_get_raw_public_key(key, raw, &length) != 1 || length != sizeof raw) return {};
    return update::base64Encode(std::string_view(reinterpret_cast<const char*>(raw), length));
}

// `mode` counts only when open creates the file, and the umask may clear bits of it; an existing
// file is truncated and keeps its permissions. A short write is reported as failure.
bool writeText(const std::string& path, const std::string& text, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
    if (fd < 0) return false;
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    return ::close(fd) == 0 && ok;
}

}  // namespace

// `text` is left as it was when the file cannot be opened; an empty file succeeds with empty text.
bool readText(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return true;
}

KeyPair newKeyPair() {
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* made = nullptr;
    // `made` must start as null, which tells the library to allocate the key.
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &made) != 1)
        return {};
    Key key(made, &EVP_PKEY_free);
    Bio bio(BIO_new(BIO_s_mem()), &BIO_free);
    if (!bio || PEM_write_bio_PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
        return {};
    // `data` points into the BIO's own buffer, so the string has to be built while `bio` still
    // lives.
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    return {std::string(data, static_cast<size_t>(length)), rawPublic(key.get())};
}

std::string publicKeyOf(const std::string& privatePem) {
    Key key = readPrivate(privatePem);
    return key ? rawPublic(key.get()) : std::string();
}

std::string sign(const std::string& privatePem, std::string_view message) {
    Key key = readPrivate(privatePem);
    if (!key) return {};
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    unsigned char signature[64];
    size_t length = sizeof signature;
    // The digest argument is null because Ed25519 does its own hashing, and it signs the whole
    // message in one call, not in updates.
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length,
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) != 1)
        return {};
    return update::base64Encode(std::string_view(reinterpret_cast<const char*>(signature), length)) + "\n";
}

// The public key is derived from the PEM text on both paths, new or existing, so the two files
// match. If only the public file fails to be written, a second run rebuilds it from the private
// key already stored. A private key file that is empty or holds something else is not replaced: it
// ends in the "holds no Ed25519 private key" error.
bool makeKeyFiles(const std::string& privatePath, const std::string& publicPath, std::string& error) {
    std::string pem;
    if (!readText(privatePath, pem)) {
        KeyPair pair = newKeyPair();
        if (pair.privatePem.empty()) {
            error = "cannot make a key pair";
            return false;
        }
        if (!writeText(privatePath, pair.privatePem, 0600)) {
            error = "cannot write " + privatePath;
            return false;
        }
        pem = pair.privatePem;
    }
    std::string publicKey = publicKeyOf(pem);
    if (publicKey.empty()) {
        error = privatePath + " holds no Ed25519 private key";
        return false;
    }
    if (!writeText(publicPath, publicKey + "\n", 0644)) {
        error = "cannot write " + publicPath;
        return false;
    }
    return true;
}

}  // namespace dova::updatekey
