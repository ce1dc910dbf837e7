// The publisher's signature on the version list and the checks it allows.
#include "aufile/Publisher.h"

#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Profile.h"
#include "base/Unicode.h"

namespace dova::update {
namespace {

// Checks an Ed25519 signature over the version list and then holds single update entries against
// that list. Keys come from the settings as base64 text, the signature from a file beside the
// list, and both are decoded to raw bytes before OpenSSL sees them. A list is accepted when one of
// the keys verifies its exact bytes. After that, an entry must agree with the listed one of the
// same id, and the downloaded file must have the listed size, MD5 and SHA-256. Failures are
// reported as a ListCheck value or a reason text, not as exceptions.
constexpr size_t kKeyBytes = 32;
constexpr size_t kSignatureBytes = 64;
// A version list is a few kilobytes; anything far larger is not one.
constexpr std::int64_t kMaxListBytes = 16 << 20;

std::string hex(const unsigned char* bytes, unsigned int length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Digest for one message: add may be called repeatedly, finish once at the end. The context is
// freed with the object.
struct Sha256 {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    Sha256() { EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr); }
    void add(const void* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }
    std::string finish() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        return hex(digest, length);
    }
};

// Takes the raw key and signature bytes, not base64. A key OpenSSL cannot load gives false, so the
// caller can go on to the next one.
bool verifyWithKey(std::string_view message, const std::string& signature, const std::string& key) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> publicKey(
        EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                    reinterpret_cast<const unsigned char*>(key.data()), key.size()),
        &EVP_PKEY_free);
    if (!publicKey) return false;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so no digest type is passed, and the message has to be given
    // in one call instead of in pieces.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, publicKey.get()) != 1)
        return false;
    return EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                            signature.size(), reinterpret_cast<const unsigned char*>(message.data()),
                            message.size()) == 1;
}

// A missing file and a missing setting both give an empty string, which publisherKeys takes as the
// sign to look in the default settings.
std::string keySetting(const std::string& file) {
    if (!fileExists(file)) return {};
    wchar_t buffer[1024] = {};
    GetPrivateProfileStringW(L"AUTOUPDATE", L"PublisherKey", L"", buffer, 1024, utf8ToWide(file).c_str());
    return wideToUtf8(buffer);
}

}  // namespace

std::string sha256Hex(std::string_view bytes) {
    Sha256 digest;
    digest.add(bytes.data(), bytes.size());
    return digest.finish();
}

// An empty result means the file could not be opened or read; a real digest is 64 characters long,
// even for an empty file.
std::string sha256HexOfFile(const std::string& path) {
    std::FILE* file = openFile(path, "rb");
    if (!file) return {};
    Sha256 digest;
    unsigned char buffer[16384];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) digest.add(buffer, got);
    // fread returns 0 at the end of the file and on an error alike, so the two are told apart
    // here, before the file is closed.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string() : digest.finish();
}

std::string base64Encode(std::string_view bytes) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned value = (static_cast<unsigned char>(bytes[i]) << 16) |
                         (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                         static_cast<unsigned char>(bytes[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) text += alphabet[(value >> shift) & 63];
    }
    // One or two bytes are left over and padded to four characters. For "foob" the loop writes
    // "Zm9v"; the remaining 'b' (0x62) gives the digits 24 and 32, that is "Yg", followed by "==".
    if (i < bytes.size()) {
        unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        text += alphabet[(value >> 18) & 63];
        text += alphabet[(value >> 12) & 63];
        text += i + 1 < bytes.size() ? alphabet[(value >> 6) & 63] : '=';
        text += '=';
    }
    return text;
}

// White space is skipped wherever it stands and the closing padding may be missing, but no digit
// may follow a '='. On false, bytes can hold the part decoded so far.
bool base64Decode(std::string_view text, std::string& bytes) {
    bytes.clear();
    unsigned value = 0;
    int bits = 0;
    bool padding = false;
    for (char c : text) {
        int digit;
        if (c >= 'A' && c <= 'Z')
            digit = c - 'A';
        else if (c >= 'a' && c <= 'z')
            digit = c - 'a' + 26;
        else if (c >= '0' && c <= '9')
            digit = c - '0' + 52;
        else if (c == '+')
            digit = 62;
        else if (c == '/')
            digit = 63;
        else if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        else if (c == '=') {
            padding = true;
            continue;
        } else
            return false;
        if (padding) return false;  // data after the padding
        // Each digit adds 6 bits, and a byte leaves as soon as 8 are waiting. For "Yg" the value
        // is 24 * 64 + 32 = 1568 with 12 bits; shifted right by 4 it gives 98, 'b', and the 4
        // spare bits are dropped.
        value = (value << 6) | static_cast<unsigned>(digit);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return true;
}

// The default settings are used only if the user's value is blank or just separators. A user value
// whose words are all broken therefore yields no keys at all.
std::vector<std::string> publisherKeys(const std::string& folder) {
    std::string setting = keySetting(joinPath(folder, "config.ini"));
    if (setting.find_first_not_of(" \t,") == std::string::npos)
        setting = keySetting(joinPath(folder, "config-default.ini"));
    std::vector<std::string> keys;
    std::string word;
    // The added comma ends the last word, so it is handled like the others.
    for (char c : setting + ",") {
        if (c == ',' || c == ' ' || c == '\t') {
            std::string key;
            if (!word.empty() && base64Decode(word, key) && key.size() == kKeyBytes) keys.push_back(key);
            word.clear();
        } else {
            word += c;
        }
    }
    return keys;
}

const char* describe(ListCheck check) {
    switch (check) {
        case ListCheck::Verified:
            return "signed by the publisher";
        case ListCheck::NoKey:
            return "no publisher key is set (PublisherKey of [AUTOUPDATE])";
        case ListCheck::NoList:
            return "the version list cannot be read";
        case ListCheck::NoSignature:
            return "the version list is not signed";
        case ListCheck::BadSignature:
            return "the version list's signature is not the publisher's";
    }
    return "";
}

// The outcomes are tested in a fixed order: no keys, blank signature, malformed signature, then
// the keys one by one. A single matching key is enough, which lets an old and a new key be valid
// together.
ListCheck verifySignature(std::string_view message, std::string_view signatureText,
                          const std::vector<std::string>& keys) {
    if (keys.empty()) return ListCheck::NoKey;
    std::string signature;
    if (signatureText.find_first_not_of(" \t\r\n") == std::string_view::npos) return ListCheck::NoSignature;
    if (!base64Decode(signatureText, signature) || signature.size() != kSignatureBytes)
        return ListCheck::BadSignature;
    for (const std::string& key : keys)
        if (verifyWithKey(message, signature, key)) return ListCheck::Verified;
    return ListCheck::BadSignature;
}

std::string signatureFileOf(const std::string& listPath) {
    return listPath + ".sig";
}

// Missing keys are reported before any file is touched. The sizes are checked ahead of reading, so
// an oversized file is not loaded into memory.
ListCheck verifyVersionList(const std::string& listPath, const std::vector<std::string>& keys) {
    if (keys.empty()) return ListCheck::NoKey;
    std::string list, signature;
    std::int64_t size = fileSize(listPath);
    if (size < 0 || size > kMaxListBytes || !readFile(listPath, list)) return ListCheck::NoList;
    std::string signatureFile = signatureFileOf(listPath);
    std::int64_t signatureSize = fileSize(signatureFile);
    if (signatureSize < 0 || signatureSize > 4096 || !readFile(signatureFile, signature))
        return ListCheck::NoSignature;
    return verifySignature(list, signature, keys);
}

// The reason is written only on refusal, and why may be null. URL and update date are not
// compared.
bool matchesSignedEntry(const CAUFile& entry, const CAUFileManager& signedList, const UpdateRoot& root,
                        std::string* why) {
    auto refuse = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const CAUFile* listed = signedList.find(entry.m_id);
    if (!listed) return refuse("not in the signed version list");
    if (listed->m_strName != entry.m_strName || listed->m_strFolder != entry.m_strFolder ||
        listed->m_strVersion != entry.m_strVersion || listed->m_strLocation != entry.m_strLocation ||
        listed->m_size != entry.m_size || listed->m_strMd5 != entry.m_strMd5 ||
        listed->m_strSfx != entry.m_strSfx)
        return refuse("differs from the signed version list");
    if (listed->m_strSha256.empty()) return refuse("the signed version list gives no SHA-256");
    // From here on the listed entry supplies the expected values. The size comes first because it
    // is cheaper than reading the whole file for a digest.
    if (!listed->checkSize(root)) return refuse("size differs");
    if (!listed->checkContent(root)) return refuse("MD5 differs");
    std::string actual = sha256HexOfFile(root.path(listed->m_strLocation));
    if (actual.empty() || !equalsNoCase(actual, wideToUtf8(listed->m_strSha256)))
        return refuse("SHA-256 differs");
    return true;
}

}  // namespace dova::update
