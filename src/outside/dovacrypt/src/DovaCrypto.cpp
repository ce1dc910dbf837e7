/*
 * Turns texts and files into base64 of an AES-256-GCM record and back, looking the key up afresh
 * for each operation. Encryption runs seal and then base64Encode; decryption runs base64Decode and
 * then open, and both get their key from cipherKey. A failure travels between these steps as
 * nullopt, which the public methods turn into an empty string, false or an untouched destination
 * file. Nothing is cached, so a changed key setting counts from the next call on.
 */
#include "dovacrypt/DovaCrypto.h"

#include "Base64.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "base/Path.h"

namespace {

// Both sizes are part of the stored layout: with other values, existing texts no longer open.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;

// The key setting's default, a build setting (DOVA_CRYPT_DEFAULT_KEY in CMake): the key
// the shipped catalogue is protected with.
constexpr const char* kDefaultKey = DOVA_CRYPT_DEFAULT_KEY;
// The install's key setting: a file of this name in the application root.
constexpr const char* kInstallKeyFile = "dovacrypt.key";

// First line of a key file, without trailing blanks; nullopt when it cannot be read or is empty.
std::optional<std::string> keyFromFile(const std::string& file) {
    std::string line;
    if (!dova::readFile(file, line)) return std::nullopt;
    // Without a line end find gives npos, and min then keeps the whole text.
    line.resize(std::min(line.size(), line.find('\n')));
    // A CR left over from a CR LF file would otherwise count as part of the key and give another
    // digest. Leading blanks do stay part of it.
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    if (line.empty()) return std::nullopt;
    return line;
}

// The key text from the setting, first found of: DOVA_CRYPT_KEY, the file DOVA_CRYPT_KEY_FILE
// names, the install's key file, the default. nullopt when a named key file cannot be read
// (better to fail than to use another key than the one asked for). The key itself is never
// printed.
std::optional<std::string> keyText() {
    // A variable that is set but empty counts as not set, here and for the file name below.
    if (const char* key = std::getenv("DOVA_CRYPT_KEY"); key && *key) return std::string(key);
    if (const char* file = std::getenv("DOVA_CRYPT_KEY_FILE"); file && *file) {
        if (auto key = keyFromFile(file)) return key;
        std::printf("[DovaCrypto] key file %s cannot be read\n", file);
        return std::nullopt;
    }
    const std::string installed = dova::resolvePath(std::string_view(kInstallKeyFile));
    // A missing install file is normal and leads to the default key; once it exists, it must yield
    // a key.
    if (dova::fileExists(installed)) {
        if (auto key = keyFromFile(installed)) return key;
        std::printf("[DovaCrypto] key file %s cannot be read\n", installed.c_str());
        return std::nullopt;
    }
    return std::string(kDefaultKey);
}

// Hashes the key text with SHA-256, so a text of whatever length gives the 32 bytes that AES-256
// takes.
bool cipherKey(unsigned char out[32]) {
    const std::optional<std::string> key = keyText();
    if (!key) return false;
    unsigned int len = 0;
    return EVP_Digest(key->data(), key->size(), out, &len, EVP_sha256(), nullptr) == 1 && len == 32;
}

// Frees the context on every way out of seal and open. The free function accepts null, so a failed
// allocation needs no case here; the users test ctx before they work with it.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// EVP lengths are int: feed large inputs in pieces.
template <typename Update>
bool updateInChunks(Update update, EVP_CIPHER_CTX* ctx, unsigned char* out, const unsigned char* in,
                    size_t n) {
    while (n > 0) {
        // Pieces of 1 MiB: 2.5 MiB go as two full pieces and one half. GCM gives out as many bytes
        // as it takes in, so out and in advance together and another outLen counts as failure.
        const int chunk = n > (1u << 20) ? (1 << 20) : static_cast<int>(n);
        int outLen = 0;
        if (update(ctx, out, &outLen, in, chunk) != 1 || outLen != chunk) return false;
        in += chunk;
        out += chunk;
        n -= static_cast<size_t>(chunk);
    }
    return true;
}

// nonce || cipher text || tag
std::optional<std::string> seal(std::string_view plain) {
    unsigned char key[32];
    if (!cipherKey(key)) return std::nullopt;
    // Sized at the start so that each part is written straight into its place. For 5 bytes of
    // text: nonce at 0 to 11, cipher text at 12 to 16, tag at 17 to 32.
    std::string out(kNonceSize + plain.size() + kTagSize, '\0');
    auto* bytes = reinterpret_cast<unsigned char*>(out.data());
    CipherCtx c;
    int finalLen = 0;
    // The order matters: the cipher is chosen first without a key, so that the nonce length can be
    // set before key and nonce go in, and the tag can be fetched only after the final step.
    const bool ok =
        c.ctx && RAND_bytes(bytes, kNonceSize) == 1 &&
        EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key, bytes) == 1 &&
        updateInChunks(EVP_EncryptUpdate, c.ctx, bytes + kNonceSize,
                       reinterpret_cast<const unsigned char*>(plain.data()), plain.size()) &&
        EVP_EncryptFinal_ex(c.ctx, bytes + kNonceSize + plain.size(), &finalLen) == 1 && finalLen == 0 &&
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, bytes + kNonceSize + plain.size()) == 1;
    // Comes before the test of ok, so the key is wiped from the stack on failure too.
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) return std::nullopt;
    return out;
}

std::optional<std::string> open(std::string_view sealed) {
    // Keeps the subtraction for n from wrapping around. Exactly 28 bytes pass: that is the record
    // of an empty text.
    if (sealed.size() < kNonceSize + kTagSize) return std::nullopt;
    unsigned char key[32];
    if (!cipherKey(key)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(sealed.data());
    const size_t n = sealed.size() - kNonceSize - kTagSize;
    std::string plain(n, '\0');
    unsigned char tag[kTagSize];
    // The control call takes a non-const pointer, hence a copy of the tag.
    std::memcpy(tag, bytes + kNonceSize + n, kTagSize);
    CipherCtx c;
    int finalLen = 0;
    unsigned char finalBlock[16];
    // plain fills up before the tag is checked, so its content counts only once the final step has
    // succeeded.
    const bool ok = c.ctx && EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) == 1 &&
                    EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key, bytes) == 1 &&
                    updateInChunks(EVP_DecryptUpdate, c.ctx, reinterpret_cast<unsigned char*>(plain.data()),
                                   bytes + kNonceSize, n) &&
                    EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
                    EVP_DecryptFinal_ex(c.ctx, finalBlock, &finalLen) == 1;  // checks the tag
    OPENSSL_cleanse(key, sizeof key);
    if (!ok) {
        // What was decrypted without a matching tag is wiped rather than left in freed memory.
        OPENSSL_cleanse(plain.data(), plain.size());
        return std::nullopt;
    }
    return plain;
}

std::optional<std::string> readWholeFile(const char* path) {
    if (!path || !dova::fileExists(path)) return std::nullopt;
    std::string data;
    if (!dova::readFile(path, data)) return std::nullopt;
    return data;
}

// Writes beside dst, then renames over it; dst is untouched on failure. The
// data is synced before the rename, so a crash leaves the old or the new file.
bool replaceFile(const char* dst, std::string_view data) {
    if (!dst) return false;
    const std::string target = dova::resolvePath(dst);
    // The temporary file must lie in the target's directory, because rename works only within one
    // file system.
    std::string tmpName = target + ".XXXXXX";
    // mkstemp writes the chosen name into tmpName, which the rename and the unlink below use. It
    // creates the file for the owner only; fchmod then opens it for reading by others.
    const int fd = ::mkstemp(tmpName.data());
    if (fd < 0) return false;
    ::fchmod(fd, 0644);
    bool ok = true;
    const char* p = data.data();
    size_t left = data.size();
    while (ok && left > 0) {
        const ssize_t put = ::write(fd, p, left);
        if (put < 0) {
            // An interrupted write is tried again with the same bytes; another error ends the loop
            // through ok.
            ok = errno == EINTR;
            continue;
        }
        p += put;
        left -= static_cast<size_t>(put);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands first in the expression so that it runs even when an earlier step failed.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmpName.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(tmpName.c_str());
    return ok;
}

bool copyOut(const std::optional<std::string>& text, char* out, size_t size) {
    if (!out || size == 0) return false;
    // The terminator needs a byte as well: a text of 40 bytes fits a buffer of 41, not of 40.
    if (!text || text->size() + 1 > size) {
        out[0] = '\0';
        return false;
    }
    std::memcpy(out, text->c_str(), text->size() + 1);
    return true;
}

std::optional<std::string> decryptText(const char* cipher) {
    if (!cipher) return std::nullopt;
    const auto sealed = dova::crypt::base64Decode(cipher);
    if (!sealed) return std::nullopt;
    return open(*sealed);
}

std::optional<std::string> encryptText(const char* plain) {
    if (!plain) return std::nullopt;
    // The text ends at its first 0 byte here; the file methods hand seal the whole content, zeros
    // included.
    const auto sealed = seal(plain);
    if (!sealed) return std::nullopt;
    return dova::crypt::base64Encode(*sealed);
}

}  // namespace

std::string DovaCrypto::EncryptString(const char* plain) {
    return encryptText(plain).value_or(std::string());
}

std::string DovaCrypto::DecryptString(const char* cipher) {
    // An empty result stands for a failure and for an empty plain text alike; DecryptStringA tells
    // the two apart by its return value.
    return decryptText(cipher).value_or(std::string());
}

bool DovaCrypto::EncryptStringA(const char* plain, char* out, size_t size) {
    return copyOut(encryptText(plain), out, size);
}

bool DovaCrypto::DecryptStringA(const char* cipher, char* out, size_t size) {
    // Held in a variable, unlike in EncryptStringA, so that the plain text can be wiped after the
    // copy.
    std::optional<std::string> plain = decryptText(cipher);
    const bool ok = copyOut(plain, out, size);
    if (plain) OPENSSL_cleanse(plain->data(), plain->size());
    return ok;
}

size_t DovaCrypto::EncryptedLength(size_t n) {
    // Base64 length of the whole record: n = 40 gives 68 bytes and (68 + 2) / 3 * 4 = 92
    // characters; n = 0 gives 40.
    return (n + kNonceSize + kTagSize + 2) / 3 * 4;
}

bool DovaCrypto::EncryptFileA(const char* src, const char* dst) {
    // src is read completely before dst is replaced, which is what lets both name the same file.
    const auto plain = readWholeFile(src);
    if (!plain) return false;
    const auto sealed = seal(*plain);
    return sealed && replaceFile(dst, dova::crypt::base64Encode(*sealed));
}

bool DovaCrypto::DecryptFileA(const char* src, const char* dst) {
    const auto text = readWholeFile(src);
    if (!text) return false;
    const auto sealed = dova::crypt::base64Decode(*text);
    if (!sealed) return false;
    // The tag is checked here, before replaceFile runs, so a wrong key or an altered text does not
    // reach dst.
    const auto plain = open(*sealed);
    return plain && replaceFile(dst, *plain);
}
