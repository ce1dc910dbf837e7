#pragma once
// Protection of the catalogue, the stored password and ".dat" files, keyed by
// a setting rather than by the caller:
//   DOVA_CRYPT_KEY       the key text itself, or else
//   DOVA_CRYPT_KEY_FILE  a file whose first line is the key text;
//   neither set: the built-in default key.
// The protected form is one line of base64 text (AES-256-GCM, random nonce,
// authenticated): it survives line-end conversion, and decryption ignores CR,
// LF and any other whitespace in it. A wrong key or an altered text fails;
// it never yields garbage. Nothing here throws.

#include <cstddef>
#include <string>

class DovaCrypto {
public:
    // Cipher text of plain (empty only on failure, e.g. a null input).
    static std::string EncryptString(const char* plain);
    // Plain text of cipher; empty on failure.
    static std::string DecryptString(const char* cipher);

    // The same into a caller's buffer of size bytes, 0-terminated. Fails
    // (leaving an empty text when size > 0) when the result does not fit; an
    // n-byte plain text needs EncryptedLength(n) + 1 bytes.
    static bool EncryptStringA(const char* plain, char* out, size_t size);
    static bool DecryptStringA(const char* cipher, char* out, size_t size);

    // Length of the cipher text of an n-byte plain text.
    static size_t EncryptedLength(size_t n);

    // Protect / unprotect a whole file. Written through a temporary file and
    // renamed; on failure dst is left as it was. src and dst may be the same.
    static bool EncryptFileA(const char* src, const char* dst);
    static bool DecryptFileA(const char* src, const char* dst);
};
