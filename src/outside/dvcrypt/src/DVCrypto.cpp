/*
 * Encrypts and decrypts files with a ChaCha20 key stream derived from the caller's key, into
 * memory or into another file. Each operation opens the source with openForReading, sets up a
 * KeyStream with init and then passes the bytes it reads through apply in file order. The memory
 * methods read the whole file into the caller's buffer and transform it there; the file methods
 * work in pieces and replace the destination by a rename at the end. Encrypting and decrypting are
 * the same transformation, so both share transformFile.
 */
#include "dvcrypt/DVCrypto.h"

#include <openssl/evp.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ChaCha20 with key = SHA-256(key bytes) and a nonce fixed per key, so the
// protected form is as long as the plain one. The same operation encrypts and
// decrypts.
class KeyStream {
public:
    KeyStream() : m_ctx(EVP_CIPHER_CTX_new()) {}
    ~KeyStream() { EVP_CIPHER_CTX_free(m_ctx); }
    // A copy would free the same context a second time.
    KeyStream(const KeyStream&) = delete;
    KeyStream& operator=(const KeyStream&) = delete;

    // Must succeed before apply is called. It sets the key stream to its start, so one init serves
    // one file.
    bool init(const unsigned char* key) {
        if (!m_ctx || !key) return false;
        // The key ends at its first 0 byte, which is not hashed itself.
        const size_t keyLen = std::strlen(reinterpret_cast<const char*>(key));
        unsigned char cipherKey[32];
        if (!sha256(nullptr, 0, key, keyLen, cipherKey)) return false;
        static const char nonceLabel[] = "DVCrypt nonce:";
        unsigned char nonceHash[32];
        // The label in front makes this digest differ from the cipher key, though both come from
        // the same key text; sizeof - 1 leaves out its terminator. Another label would give
        // another nonce, and existing files would no longer decrypt.
        if (!sha256(reinterpret_cast<const unsigned char*>(nonceLabel), sizeof nonceLabel - 1, key, keyLen,
                    nonceHash))
            return false;
        // OpenSSL's ChaCha20 IV: 32-bit block counter (little endian) + 96-bit nonce.
        unsigned char iv[16] = {0, 0, 0, 0};
        // The first 12 of the 32 hash bytes become the nonce. The counter before it stays 0, so
        // encryption and decryption start at the same block.
        std::memcpy(iv + 4, nonceHash, 12);
        return EVP_EncryptInit_ex(m_ctx, EVP_chacha20(), nullptr, cipherKey, iv) == 1;
    }

    // Transforms n bytes in place.
    bool apply(unsigned char* data, size_t n) {
        // The position in the key stream carries on from call to call. That lets a file be handed
        // over in pieces, provided they come in order and without gaps.
        while (n > 0) {
            const int chunk = n > (1u << 20) ? (1 << 20) : static_cast<int>(n);
            int outLen = 0;
            // Input and output are the same memory, which EVP allows when they coincide exactly. A
            // stream cipher returns as many bytes as it gets, so another outLen is a failure.
            if (EVP_EncryptUpdate(m_ctx, data, &outLen, data, chunk) != 1 || outLen != chunk) return false;
            data += chunk;
            n -= static_cast<size_t>(chunk);
        }
        return true;
    }

private:
    // Hashes prefix and data as one sequence without joining them in a buffer. With prefixLen 0
    // the prefix is skipped and may be null.
    static bool sha256(const unsigned char* prefix, size_t prefixLen, const unsigned char* data, size_t len,
                       unsigned char out[32]) {
        EVP_MD_CTX* md = EVP_MD_CTX_new();
        if (!md) return false;
        unsigned int outLen = 0;
        const bool ok = EVP_DigestInit_ex(md, EVP_sha256(), nullptr) == 1 &&
                        (prefixLen == 0 || EVP_DigestUpdate(md, prefix, prefixLen) == 1) &&
                        EVP_DigestUpdate(md, data, len) == 1 && EVP_DigestFinal_ex(md, out, &outLen) == 1 &&
                        outLen == 32;
        EVP_MD_CTX_free(md);
        return ok;
    }

    EVP_CIPHER_CTX* m_ctx;
};

// Closes its descriptor at the end of the scope, so the early returns need no cleanup; -1 means it
// holds none.
class Fd {
public:
    explicit Fd(int fd = -1) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }
    // Hands the descriptor to the caller, who must close it; the destructor then does nothing.
    int release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

// Opens a regular file for reading and gives its size.
int openForReading(const char* path, long long& size) {
    if (!path) return -1;
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    // Asked of the open descriptor, so size and type belong to the very file that is read
    // afterwards. On failure size is not set.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    size = st.st_size;
    return fd;
}

// Reads up to n bytes; returns the count read, or -1 on error.
long long readFully(int fd, unsigned char* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        // read may deliver less than asked for, so the loop goes on until n bytes are there or the
        // file ends.
        const ssize_t got = ::read(fd, data + done, n - done);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // The end of the file is no error here: the count comes out below n, and the caller judges
        // it.
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<long long>(done);
}

bool writeFully(int fd, const unsigned char* data, size_t n) {
    while (n > 0) {
        const ssize_t put = ::write(fd, data, n);
        if (put < 0) {
            // Interrupted before anything was written: the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        data += put;
        n -= static_cast<size_t>(put);
    }
    return true;
}

// Decrypts exactly size bytes of the file into out (out is written only up to size).
bool decryptExactly(int fd, unsigned char* out, size_t size, const unsigned char* key) {
    KeyStream stream;
    // The key comes before the reading, so a failure here leaves out unwritten.
    if (!stream.init(key)) return false;
    if (readFully(fd, out, size) != static_cast<long long>(size))
        return false;  // the file shrank since its size was taken
    return stream.apply(out, size);
}

// Streams src through the key stream into a temporary file beside dst, then
// renames it over dst. dst is untouched on failure.
bool transformFile(const char* src, const char* dst, const unsigned char* key) {
    if (!dst) return false;
    long long size = 0;
    Fd in(openForReading(src, size));
    if (in.get() < 0) return false;
    KeyStream stream;
    // Checked before the temporary file exists, so there is nothing to remove on this return.
    if (!stream.init(key)) return false;

    std::string tmpName = std::string(dst) + ".XXXXXX";
    // mkstemp puts the real name into tmpName and creates the file for its owner only; fchmod then
    // lets others read it.
    Fd out(::mkstemp(tmpName.data()));
    if (out.get() < 0) return false;
    ::fchmod(out.get(), 0644);
    bool ok = true;
    std::vector<unsigned char> buffer(1 << 16);
    for (;;) {
        // Every piece but the last fills the buffer: 150000 bytes go as 65536, 65536 and 18928. An
        // empty source ends at once and gives an empty dst.
        const long long got = readFully(in.get(), buffer.data(), buffer.size());
        if (got < 0) {
            ok = false;
            break;
        }
        if (got == 0) break;
        if (!stream.apply(buffer.data(), static_cast<size_t>(got)) ||
            !writeFully(out.get(), buffer.data(), static_cast<size_t>(got))) {
            ok = false;
            break;
        }
    }
    // The data must reach the disk before the rename makes it visible under the name dst.
    ok = ok && ::fsync(out.get()) == 0;
    // release keeps the destructor from closing the descriptor again, and standing first makes
    // close run after an earlier failure too.
    ok = (::close(out.release()) == 0) && ok;
    // By now the source has been read to its end, so dst may be the same file.
    ok = ok && ::rename(tmpName.c_str(), dst) == 0;
    if (!ok) ::unlink(tmpName.c_str());
    return ok;
}

}  // namespace

bool CDVCrypto::DecryptFileToString(const char* path, char* out, const unsigned char* key) {
    if (!out || !key) return false;
    long long size = 0;
    Fd in(openForReading(path, size));
    if (in.get() < 0) return false;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    if (!decryptExactly(in.get(), bytes, static_cast<size_t>(size), key)) {
        // The buffer may already hold bytes read from the file; the 0 makes it an empty text. The
        // returns further up leave it as it was.
        out[0] = 0;
        return false;
    }
    // This is the one byte beyond the file's size that the caller's buffer must have.
    out[size] = 0;
    return true;
}

bool CDVCrypto::DecryptBinaryFileToString(const char* path, char* out, long size, const unsigned char* key) {
    if (!out || !key || size < 0) return false;
    long long fileSize = 0;
    Fd in(openForReading(path, fileSize));
    // Compared before the first read, so a file of another size changes nothing in out.
    if (in.get() < 0 || fileSize != size) return false;
    // No terminator is added, so a buffer of exactly size bytes is enough.
    return decryptExactly(in.get(), reinterpret_cast<unsigned char*>(out), static_cast<size_t>(size), key);
}

bool CDVCrypto::DoDecryptFile(const char* src, const char* dst, const unsigned char* key) {
    // Combining the bytes with the same key stream a second time restores them, so this is the
    // same call as in DoEncryptFile.
    return transformFile(src, dst, key);
}

bool CDVCrypto::DoEncryptFile(const char* src, const char* dst, const unsigned char* key) {
    return transformFile(src, dst, key);
}
