/*
 * Checks CDVCrypto through real files: plain bytes are written to a folder, encrypted to a second
 * file, then decrypted to a third file or straight into a caller's buffer and compared with the
 * start. The fixture gives every test a fresh folder and a fresh m_crypto, so no test depends on
 * another. One test pins the exact encrypted bytes, and the others cover a wrong key, failing
 * calls and a file converted onto itself.
 */
#include "dvcrypt/DVCrypto.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// No call takes a key length, so the keys are zero-terminated texts. The two differ only in their
// last character.
const auto* kKey = reinterpret_cast<const unsigned char*>("package-key-42");
const auto* kOtherKey = reinterpret_cast<const unsigned char*>("package-key-43");

class DVCryptoTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test programs running at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() / ("dvcrypt_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }

    static void writeFile(const std::string& p, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are in the
        // file before the next call opens it.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        // A file that cannot be opened reads as an empty string, so check the call that made it
        // first.
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
    CDVCrypto m_crypto;
};

TEST_F(DVCryptoTest, RoundTripsKeepTheLength) {
    std::string binary(70000, '\0');  // crosses the streaming chunk size
    // Every seventh byte gets a value and the rest stay zero: i = 7 gives 217, i = 14 gives 434,
    // cut to 178.
    for (size_t i = 0; i < binary.size(); i += 7) binary[i] = static_cast<char>(i * 31);
    const std::pair<const char*, std::string> cases[] = {
        {"lf text", "<Scene>\n  <Item name=\"a\"/>\n</Scene>\n"},
        {"crlf text", "<Scene>\r\n  <Item/>\r\n</Scene>\r\n"},
        {"binary with zeros", binary},
        {"empty", ""},
    };
    for (const auto& [name, plain] : cases) {
        SCOPED_TRACE(name);
        writeFile(path("plain"), plain);
        ASSERT_TRUE(m_crypto.DoEncryptFile(path("plain").c_str(), path("enc").c_str(), kKey));
        const std::string enc = readFile(path("enc"));
        EXPECT_EQ(plain.size(), enc.size());
        // An empty file encrypts to an empty file, so the two are equal there.
        if (!plain.empty()) {
            EXPECT_NE(plain, enc);
        }

        ASSERT_TRUE(m_crypto.DoDecryptFile(path("enc").c_str(), path("dec").c_str(), kKey));
        EXPECT_EQ(plain, readFile(path("dec")));

        // One byte more than the content, filled with 'x', so a zero at the end can only come from
        // the call.
        std::vector<char> text(enc.size() + 1, 'x');
        ASSERT_TRUE(m_crypto.DecryptFileToString(path("enc").c_str(), text.data(), kKey));
        EXPECT_EQ(0, text.back());
        EXPECT_EQ(plain, std::string(text.data(), plain.size()));

        // Here the extra byte must keep its 'x': this call adds no terminating zero.
        std::vector<char> bytes(enc.size() + 1, 'x');
        ASSERT_TRUE(m_crypto.DecryptBinaryFileToString(path("enc").c_str(), bytes.data(),
                                                       static_cast<long>(enc.size()), kKey));
        EXPECT_EQ(plain, std::string(bytes.data(), plain.size()));
        EXPECT_EQ('x', bytes.back()) << "wrote past the given size";
    }
}

TEST_F(DVCryptoTest, ProtectedFormIsStable) {
    // Content made by the packer must stay readable: pin the format.
    writeFile(path("plain"), "hello, dova");
    ASSERT_TRUE(m_crypto.DoEncryptFile(path("plain").c_str(), path("enc").c_str(),
                                       reinterpret_cast<const unsigned char*>("k")));
    std::string hex;
    // Unsigned, because a byte such as 0xce would be negative as a signed char and c >> 4 would
    // index before digits; here it gives 12 and 14, "ce".
    for (unsigned char c : readFile(path("enc"))) {
        static const char digits[] = "0123456789abcdef";
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    // Same as: openssl enc -chacha20 -K sha256("k") -iv 00000000||sha256("DVCrypt nonce:k")[0..12)
    EXPECT_EQ("3f5fce227796dfed6ca5ad", hex);
}

TEST_F(DVCryptoTest, WrongKeyGivesOtherBytes) {
    writeFile(path("plain"), "secret text");
    ASSERT_TRUE(m_crypto.DoEncryptFile(path("plain").c_str(), path("enc").c_str(), kKey));
    // A wrong key still returns true, so success does not prove that the key matched.
    ASSERT_TRUE(m_crypto.DoDecryptFile(path("enc").c_str(), path("dec").c_str(), kOtherKey));
    EXPECT_NE("secret text", readFile(path("dec")));
}

TEST_F(DVCryptoTest, FailuresWriteNothing) {
    writeFile(path("enc"), "0123456789");
    // An existing destination shows whether a failed call truncates or replaces it.
    writeFile(path("dst"), "keep me");
    // Missing source, null key, destination folder missing, directory as source.
    EXPECT_FALSE(m_crypto.DoDecryptFile(path("absent").c_str(), path("dst").c_str(), kKey));
    EXPECT_FALSE(m_crypto.DoDecryptFile(path("enc").c_str(), path("dst").c_str(), nullptr));
    EXPECT_FALSE(m_crypto.DoDecryptFile(m_dir.c_str(), path("dst").c_str(), kKey));
    EXPECT_FALSE(m_crypto.DoDecryptFile(path("enc").c_str(), path("no/dir/dst").c_str(), kKey));
    EXPECT_FALSE(m_crypto.DoDecryptFile(nullptr, path("dst").c_str(), kKey));
    EXPECT_EQ("keep me", readFile(path("dst")));
    // The two entries are enc and dst.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()))
        << "no temporary file left behind";

    // A size that is not the file's: nothing written.
    char bytes[16] = {};
    // The file holds 10 bytes, so 5 is too small and 11 too large; only the exact size is
    // accepted.
    EXPECT_FALSE(m_crypto.DecryptBinaryFileToString(path("enc").c_str(), bytes, 5, kKey));
    EXPECT_FALSE(m_crypto.DecryptBinaryFileToString(path("enc").c_str(), bytes, 11, kKey));
    EXPECT_EQ(std::string(16, '\0'), std::string(bytes, 16));
    EXPECT_FALSE(m_crypto.DecryptFileToString(path("absent").c_str(), bytes, kKey));
    EXPECT_FALSE(m_crypto.DecryptFileToString(path("enc").c_str(), nullptr, kKey));
}

TEST_F(DVCryptoTest, SameFileInPlace) {
    writeFile(path("f"), "in place\r\n");
    ASSERT_TRUE(m_crypto.DoEncryptFile(path("f").c_str(), path("f").c_str(), kKey));
    // Without this check, two calls that left the file alone would pass.
    EXPECT_NE("in place\r\n", readFile(path("f")));
    ASSERT_TRUE(m_crypto.DoDecryptFile(path("f").c_str(), path("f").c_str(), kKey));
    EXPECT_EQ("in place\r\n", readFile(path("f")));
}

}  // namespace
