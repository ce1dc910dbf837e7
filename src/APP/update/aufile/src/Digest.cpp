// MD5 digests of update files (the version list names each file's digest).
#include <openssl/evp.h>

#include <cstdio>
#include <memory>

#include "aufile/UpdateFiles.h"
#include "base/Path.h"

namespace dova::update {
namespace {

// Serves one digest: the constructor starts it, add() may be called any number of times, and hex()
// finishes the context, so it comes last and only once.
struct DigestContext {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
    DigestContext() { EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr); }
    void add(const void* data, size_t size) { EVP_DigestUpdate(context.get(), data, size); }
    std::string hex() {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_DigestFinal_ex(context.get(), digest, &length);
        static const char* digits = "0123456789abcdef";
        std::string text;
        for (unsigned int i = 0; i < length; ++i) {
            // The high half of the byte comes first: 0x3f gives "3f", and the 16 bytes of an MD5
            // give 32 characters.
            text += digits[digest[i] >> 4];
            text += digits[digest[i] & 15];
        }
        return text;
    }
};

}  // namespace

std::string md5Hex(std::string_view bytes) {
    DigestContext digest;
    digest.add(bytes.data(), bytes.size());
    return digest.hex();
}

std::string md5HexOfFile(const std::string& path) {
    std::FILE* file = openFile(path, "rb");
    if (!file) return {};
    DigestContext digest;
    unsigned char buffer[16384];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) digest.add(buffer, got);
    // fread returns 0 at the end of the file and on an error alike. Without this test a read that
    // broke off would yield the digest of the first part only.
    bool failed = std::ferror(file) != 0;
    std::fclose(file);
    return failed ? std::string() : digest.hex();
}

}  // namespace dova::update
