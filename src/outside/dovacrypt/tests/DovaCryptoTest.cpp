/*
 * Checks DovaCrypto and its base64 helper with real files and environment variables: round trips,
 * the choice of key, buffer limits and failures. The fixture gives each test a directory of its
 * own and starts it without key variables; the tests then pick a key with setenv, a key file or a
 * changed application root. These settings belong to the whole process, so a change acts on all
 * later calls until it is undone. The base64 test at the end needs no fixture.
 */
#include "dovacrypt/DovaCrypto.h"

#include "Base64.h"
#include "base/Path.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Keeps the tests apart: each starts from an unset key and an own directory, and leaves neither
// variables nor files to the next.
class DovaCryptoTest : public ::testing::Test {
protected:
    // Key variables from the shell that starts the tests would otherwise choose the key.
    void SetUp() override {
        ::unsetenv("DOVA_CRYPT_KEY");
        ::unsetenv("DOVA_CRYPT_KEY_FILE");
        // The process id keeps parallel runs apart, the test name the tests within one run.
        m_dir = fs::temp_directory_path() / ("dovacrypt_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    // Runs also after a failed ASSERT has left the test body early, so the variables are unset
    // here as well as in the tests.
    void TearDown() override {
        ::unsetenv("DOVA_CRYPT_KEY");
        ::unsetenv("DOVA_CRYPT_KEY_FILE");
        fs::remove_all(m_dir);
    }

    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    static void writeFile(const std::string& p, const std::string& bytes) {
        // The unnamed stream closes at the end of the statement, so the bytes are in the file when
        // the caller goes on. Binary mode keeps CR and LF as given.
        std::ofstream(p, std::ios::binary) << bytes;
    }
    static std::string readFile(const std::string& p) {
        std::ifstream in(p, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    fs::path m_dir;
};

// Spaces and line ends are not in the set, so true means one unbroken line. Where the '=' stand is
// not checked.
bool isOneBase64Line(const std::string& s) {
    return !s.empty() && s.find_first_not_of(
                             "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                             "0123456789+/=") == std::string::npos;
}

// The catalogue reader's view of a text written by a text-mode writer: broken
// into lines, each followed by CR LF.
std::string brokenIntoLines(const std::string& s, size_t width) {
    std::string out;
    // substr shortens the last piece: "abcde" at width 2 becomes "ab", "cd" and "e", each followed
    // by CR LF.
    for (size_t i = 0; i < s.size(); i += width) out += s.substr(i, width) + "\r\n";
    return out;
}

TEST_F(DovaCryptoTest, StringsRoundTripThroughOneLineOfBase64) {
    // The texts hold no 0 byte, since EncryptString takes a C string; binary content is left to
    // the file test.
    const std::string cases[] = {
        "<PCatalog>\n<Package id=\"1\"/>\n</PCatalog>\n",
        "<PCatalog>\r\n</PCatalog>\r\n",
        "p\xc3\xa4ssw\xc3\xb6rd",
        std::string(5000, 'x'),
    };
    for (const std::string& plain : cases) {
        SCOPED_TRACE(plain.substr(0, 20));
        const std::string cipher = DovaCrypto::EncryptString(plain.c_str());
        EXPECT_TRUE(isOneBase64Line(cipher));
        EXPECT_EQ(DovaCrypto::EncryptedLength(plain.size()), cipher.size());
        EXPECT_EQ(plain, DovaCrypto::DecryptString(cipher.c_str()));
        // A width of 7 cuts through the groups of four, so this passes only if line ends are
        // dropped before grouping.
        EXPECT_EQ(plain, DovaCrypto::DecryptString(brokenIntoLines(cipher, 7).c_str()));
        EXPECT_EQ(plain, DovaCrypto::DecryptString((" \t" + cipher + "\n\n").c_str()));
        // The nonce is random for each call, so equal texts give different cipher texts.
        EXPECT_NE(cipher, DovaCrypto::EncryptString(plain.c_str())) << "fresh nonce each time";
    }
    // An empty text still has a cipher text, which decrypts to empty.
    const std::string empty = DovaCrypto::EncryptString("");
    EXPECT_FALSE(empty.empty());
    // Filled beforehand, so that an empty text afterwards must come from the call.
    char out[8] = "junk";
    // Only this form shows success for an empty text; DecryptString would return the same on
    // failure.
    EXPECT_TRUE(DovaCrypto::DecryptStringA(empty.c_str(), out, sizeof out));
    EXPECT_STREQ("", out);
}

TEST_F(DovaCryptoTest, WrongKeyAlteredOrTruncatedTextFails) {
    ::setenv("DOVA_CRYPT_KEY", "first key", 1);
    const std::string cipher = DovaCrypto::EncryptString("the document");
    ASSERT_EQ("the document", DovaCrypto::DecryptString(cipher.c_str()));

    std::string altered = cipher;
    // Character 20 starts the sixth quad and so changes byte 15, past the 12 bytes of nonce and
    // inside the cipher text. The text stays valid base64, so it is the tag check that must refuse
    // it.
    altered[20] = altered[20] == 'A' ? 'B' : 'A';
    // The cases fail at different stages. The 12-byte text makes a record of 40 bytes, whose
    // base64 ends in "=="; adding "AAAA" therefore puts padding before the last quad, which the
    // decoder refuses. Twenty characters decode to 15 bytes, fewer than the 28 of nonce and tag.
    const std::string bad[] = {
        altered,
        cipher.substr(0, cipher.size() - 4),  // one quad short: the tag no longer checks
        cipher.substr(0, cipher.size() - 1),  // not a whole number of quads
        cipher.substr(0, 20),                 // shorter than nonce + tag
        cipher + "AAAA",
        "not base64 at all!",
        "",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ("", DovaCrypto::DecryptString(text.c_str()));
        // Left uninitialised: the empty text expected below has to be written by the failing call.
        char out[64];
        EXPECT_FALSE(DovaCrypto::DecryptStringA(text.c_str(), out, sizeof out));
        EXPECT_STREQ("", out);
    }
    EXPECT_EQ("", DovaCrypto::DecryptString(nullptr));
    EXPECT_EQ("", DovaCrypto::EncryptString(nullptr));

    ::setenv("DOVA_CRYPT_KEY", "second key", 1);
    // The cipher text is intact here; only the key differs, and the tag check turns that into a
    // failure.
    EXPECT_EQ("", DovaCrypto::DecryptString(cipher.c_str()));
    ::unsetenv("DOVA_CRYPT_KEY");
    EXPECT_EQ("", DovaCrypto::DecryptString(cipher.c_str())) << "the default key is another key";
}

TEST_F(DovaCryptoTest, KeyComesFromTheSetting) {
    const std::string byDefault = DovaCrypto::EncryptString("x");
    EXPECT_EQ("x", DovaCrypto::DecryptString(byDefault.c_str()));

    // The CR and the second line must both be dropped, or the key would differ from the variable's
    // "from a file" below.
    writeFile(path("key"), "from a file\r\nsecond line ignored\n");
    ::setenv("DOVA_CRYPT_KEY_FILE", path("key").c_str(), 1);
    const std::string byFile = DovaCrypto::EncryptString("y");
    // The named file now supplies the key, so the text made with the earlier key no longer opens.
    EXPECT_EQ("", DovaCrypto::DecryptString(byDefault.c_str()));
    ::unsetenv("DOVA_CRYPT_KEY_FILE");
    ::setenv("DOVA_CRYPT_KEY", "from a file", 1);
    EXPECT_EQ("y", DovaCrypto::DecryptString(byFile.c_str())) << "same key, either way";

    // The variable wins over the file; a named file that cannot be read fails
    // rather than falling back to the default.
    ::setenv("DOVA_CRYPT_KEY_FILE", path("absent").c_str(), 1);
    // The variable is looked at first, so the absent file is not even tried.
    EXPECT_EQ("y", DovaCrypto::DecryptString(byFile.c_str()));
    ::unsetenv("DOVA_CRYPT_KEY");
    // With the variable gone the absent file counts, and encryption fails as well as decryption.
    EXPECT_EQ("", DovaCrypto::EncryptString("z"));
    EXPECT_EQ("", DovaCrypto::DecryptString(byDefault.c_str()));
}

TEST_F(DovaCryptoTest, TheInstallsKeyFileIsTheSettingWithoutAVariable) {
    const std::string byDefault = DovaCrypto::EncryptString("x");
    // The application root is shared by the whole process, so it is kept for putting back below.
    const std::string oldRoot = dova::appRoot();
    dova::setAppRoot(m_dir.string());
    writeFile(path("dovacrypt.key"), "install key\n");
    const std::string byInstall = DovaCrypto::EncryptString("y");
    // The key file in the new root has taken over without a variable being set.
    EXPECT_EQ("", DovaCrypto::DecryptString(byDefault.c_str()));
    ::setenv("DOVA_CRYPT_KEY", "install key", 1);
    EXPECT_EQ("y", DovaCrypto::DecryptString(byInstall.c_str())) << "the file's first line is the key";
    ::unsetenv("DOVA_CRYPT_KEY");
    // The first line is empty, so keyFromFile gives nullopt, and because the file exists keyText
    // stops there.
    writeFile(path("dovacrypt.key"), "\n");  // present but empty: fails rather than falls back
    EXPECT_EQ("", DovaCrypto::EncryptString("z"));
    // Put back before the last check, which needs the key setting that byDefault was made under.
    dova::setAppRoot(oldRoot);
    EXPECT_EQ("x", DovaCrypto::DecryptString(byDefault.c_str()));
}

TEST_F(DovaCryptoTest, BuffersAreNeverOverrun) {
    const std::string password(40, 'p');
    // For 40 bytes that is 92 characters and the terminator, 93 in all.
    const size_t need = DovaCrypto::EncryptedLength(password.size()) + 1;
    // The eight extra bytes are guards: a write past the size given to the call would change a
    // '#'.
    std::vector<char> out(need + 8, '#');

    EXPECT_FALSE(DovaCrypto::EncryptStringA(password.c_str(), out.data(), need - 1));
    EXPECT_EQ('\0', out[0]);
    // A call that fails for lack of room may change the first byte only.
    EXPECT_EQ(std::string(need + 7, '#'), std::string(out.data() + 1, need + 7));

    ASSERT_TRUE(DovaCrypto::EncryptStringA(password.c_str(), out.data(), need));
    EXPECT_EQ(need - 1, std::string(out.data()).size());
    EXPECT_EQ(std::string(8, '#'), std::string(out.data() + need, 8));
    const std::string cipher(out.data());

    std::vector<char> plain(password.size() + 1 + 4, '#');
    // One byte short: the 40 characters would fit, their terminator would not.
    EXPECT_FALSE(DovaCrypto::DecryptStringA(cipher.c_str(), plain.data(), password.size()));
    EXPECT_EQ('\0', plain[0]);
    // Index 40 is where the terminator would go, just past the size given.
    EXPECT_EQ('#', plain[password.size()]);
    ASSERT_TRUE(DovaCrypto::DecryptStringA(cipher.c_str(), plain.data(), password.size() + 1));
    EXPECT_EQ(password, plain.data());
    EXPECT_EQ(std::string(4, '#'), std::string(plain.data() + password.size() + 1, 4));

    // copyOut refuses a null buffer and a size of 0 before it writes anything, the empty text
    // included.
    EXPECT_FALSE(DovaCrypto::EncryptStringA("x", nullptr, 100));
    EXPECT_FALSE(DovaCrypto::EncryptStringA("x", out.data(), 0));
}

TEST_F(DovaCryptoTest, FilesRoundTripAndSurviveLineEndChanges) {
    std::string binary(3000, '\0');
    // Every third byte is the low byte of its index. Over 1000 steps of 3 this takes on all 256
    // values, so 0, CR and LF occur among them.
    for (size_t i = 0; i < binary.size(); i += 3) binary[i] = static_cast<char>(i);
    const std::pair<const char*, std::string> cases[] = {
        {"lf", "line one\nline two\n"},
        {"crlf", "line one\r\nline two\r\n"},
        {"binary", binary},
        {"empty", ""},
    };
    for (const auto& [name, plain] : cases) {
        SCOPED_TRACE(name);
        writeFile(path("plain"), plain);
        ASSERT_TRUE(DovaCrypto::EncryptFileA(path("plain").c_str(), path("enc").c_str()));
        const std::string enc = readFile(path("enc"));
        EXPECT_TRUE(isOneBase64Line(enc));
        ASSERT_TRUE(DovaCrypto::DecryptFileA(path("enc").c_str(), path("dec").c_str()));
        EXPECT_EQ(plain, readFile(path("dec")));

        // The protected file is overwritten with its own text in lines of 76, as if it had passed
        // through a line-end conversion.
        writeFile(path("enc"), brokenIntoLines(enc, 76));
        ASSERT_TRUE(DovaCrypto::DecryptFileA(path("enc").c_str(), path("dec2").c_str()));
        EXPECT_EQ(plain, readFile(path("dec2")));
    }
}

TEST_F(DovaCryptoTest, FilesOpenThroughThePathLayer) {
    // Paths as the Windows program wrote them: backslashes, another letter case.
    const auto windows = [&](const std::string& name) {
        // Changes the separators only; the other letter case comes from the names passed in below.
        std::string p = path(name);
        std::replace(p.begin(), p.end(), '/', '\\');
        return p;
    };
    writeFile(path("Plain.txt"), "content");
    ASSERT_TRUE(DovaCrypto::EncryptFileA(windows("PLAIN.TXT").c_str(), windows("Enc").c_str()));
    ASSERT_TRUE(DovaCrypto::DecryptFileA(windows("ENC").c_str(), windows("plain.txt").c_str()));
    EXPECT_EQ("content", readFile(path("Plain.txt")));
    // Plain.txt and Enc are the two entries; a third would be a file created under another
    // spelling.
    EXPECT_EQ(2, std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()))
        << "the existing files were found, not created beside them";

    writeFile(path("Key"), "from a file\n");
    ::setenv("DOVA_CRYPT_KEY_FILE", windows("KEY").c_str(), 1);
    // The key file's name goes through the same path lookup, so KEY must find Key. Decrypting
    // below with the key given directly shows that its content was used.
    const std::string byFile = DovaCrypto::EncryptString("y");
    ::setenv("DOVA_CRYPT_KEY", "from a file", 1);
    EXPECT_EQ("y", DovaCrypto::DecryptString(byFile.c_str()));
}

TEST_F(DovaCryptoTest, FailedFileOperationsLeaveTheDestination) {
    writeFile(path("plain"), "content");
    ASSERT_TRUE(DovaCrypto::EncryptFileA(path("plain").c_str(), path("enc").c_str()));
    const std::string enc = readFile(path("enc"));
    // Eight characters are two whole quads, so the rest is still valid base64. It decodes to 30
    // bytes, enough to get as far as the tag check.
    writeFile(path("truncated"), enc.substr(0, enc.size() - 8));
    writeFile(path("dst"), "keep me");

    // Each failing call has another cause: a tag that does not match, a missing source, a
    // directory as source, a destination in a missing directory and, further down, another key.
    EXPECT_FALSE(DovaCrypto::DecryptFileA(path("truncated").c_str(), path("dst").c_str()));
    EXPECT_FALSE(DovaCrypto::DecryptFileA(path("absent").c_str(), path("dst").c_str()));
    EXPECT_FALSE(DovaCrypto::DecryptFileA(m_dir.c_str(), path("dst").c_str()));
    EXPECT_FALSE(DovaCrypto::EncryptFileA(path("plain").c_str(), path("no/dir/dst").c_str()));
    ::setenv("DOVA_CRYPT_KEY", "another", 1);
    EXPECT_FALSE(DovaCrypto::DecryptFileA(path("enc").c_str(), path("dst").c_str()));
    EXPECT_EQ("keep me", readFile(path("dst")));
    // The four are plain, enc, truncated and dst.
    EXPECT_EQ(4, std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()))
        << "no temporary file left behind";

    ::unsetenv("DOVA_CRYPT_KEY");
    // Source and destination are one file; this works because the content is read in full before
    // the rename.
    ASSERT_TRUE(DovaCrypto::DecryptFileA(path("enc").c_str(), path("enc").c_str())) << "in place";
    EXPECT_EQ("content", readFile(path("enc")));
}

TEST(Base64, StrictApartFromWhitespace) {
    using dova::crypt::base64Decode;
    using dova::crypt::base64Encode;
    // An empty input and then one, two and three bytes cover both forms of padding and the group
    // without any.
    EXPECT_EQ("", base64Encode(""));
    EXPECT_EQ("Zg==", base64Encode("f"));
    EXPECT_EQ("Zm8=", base64Encode("fo"));
    EXPECT_EQ("Zm9v", base64Encode("foo"));
    // The whitespace splits the quad "Zm8=" itself, and value_or makes a refusal show up as "?".
    EXPECT_EQ("fo", base64Decode("Z m\r\n8=").value_or("?"));
    // In turn: three characters only, '=' in second place, padding before the last quad, a
    // character outside the alphabet, '=' in first place.
    for (const char* bad : {"Zm8", "Z=8=", "Zg==Zg==", "Zm9*", "=Zm9"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace
