#pragma once
// Keyed protection of content package files. The cipher preserves length:
// a protected file is exactly as long as its plain content, which callers
// rely on (they size buffers from the protected file).
//
// key: a NUL-terminated byte text given by the caller; a null key fails.
// Every operation returns false on failure and never throws.

class CDVCrypto {
public:
    // Decrypts the file into out, which must hold the file's size + 1 bytes;
    // the text is followed by a 0. The size is taken when the file is opened.
    bool DecryptFileToString(const char* path, char* out, const unsigned char* key);

    // Decrypts exactly size bytes into out. Fails (writing nothing) when the
    // file's size is not size.
    bool DecryptBinaryFileToString(const char* path, char* out, long size, const unsigned char* key);

    // Writes the plain form of src to dst (through a temporary file; on
    // failure dst is left as it was). src and dst may be the same file.
    bool DoDecryptFile(const char* src, const char* dst, const unsigned char* key);

    // The protected form of src to dst, the same way.
    bool DoEncryptFile(const char* src, const char* dst, const unsigned char* key);
};
