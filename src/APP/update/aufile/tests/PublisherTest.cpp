// The publisher's signature on the version list and the per-file checks it allows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "aufile/Publisher.h"
#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "updatekey/UpdateKey.h"

using namespace dova::update;
namespace fs = std::filesystem;

namespace {

// Tests the signature check from base64 up to a single entry, with key pairs made fresh for each
// test that needs them. The updatekey helpers play the publisher: they create keys, sign lists and
// write key files, and the code under test sees only the public half. Later tests add the settings
// files, the signature file beside the list and the comparison of an entry with a real downloaded
// file. Tables pair one change with the one result expected, so a check that answers too early or
// too late shows up by name.
std::string raw(const std::string& base64) {
    std::string bytes;
    EXPECT_TRUE(base64Decode(base64, bytes));
    return bytes;
}

// The lengths 0 to 3 cover an empty text, two padding signs, one and none. The last sample has a
// zero byte and bytes above 127, and its length is given because the zero would otherwise end the
// string.
TEST(Publisher, Base64RoundTripsAndRefusesOtherCharacters) {
    for (std::string bytes : {std::string(), std::string("f"), std::string("fo"), std::string("foo"),
                              std::string("\0\xff\x80 z", 5)}) {
        std::string back;
        ASSERT_TRUE(base64Decode(base64Encode(bytes), back));
        EXPECT_EQ(bytes, back);
    }
    std::string out;
    EXPECT_EQ("Zm9vYg==", base64Encode("foob"));
    // White space around and inside the text is ignored, and the missing "==" does no harm.
    EXPECT_TRUE(base64Decode(" Zm9v\r\nYg ", out));
    EXPECT_EQ("foob", out);
    EXPECT_FALSE(base64Decode("Zm9v!", out));
    // Digits after the padding are refused, so two encoded texts joined together do not pass as
    // one.
    EXPECT_FALSE(base64Decode("Zg==Zg", out));
}

// Each row departs from a good signature in one respect. The list gains a single space, the
// signature has one bit flipped, and "0123" decodes well but is 4 bytes long instead of 64. Blank
// text counts as unsigned, not as a bad signature.
TEST(Publisher, OnlyTheKeysSignatureOfTheExactListVerifies) {
    auto publisher = dova::updatekey::newKeyPair();
    auto other = dova::updatekey::newKeyPair();
    ASSERT_FALSE(publisher.privatePem.empty());
    const std::string list = "<dova><auto_update><file_list></file_list></auto_update></dova>";
    const std::string good = dova::updatekey::sign(publisher.privatePem, list);
    std::string flipped = raw(good);
    flipped[10] ^= 1;
    struct Case {
        const char* what;
        std::string message, signature;
        std::vector<std::string> keys;
        ListCheck result;
    } cases[] = {
        {"signed", list, good, {raw(publisher.publicBase64)}, ListCheck::Verified},
        {"second of two keys",
         list,
         good,
         {raw(other.publicBase64), raw(publisher.publicBase64)},
         ListCheck::Verified},
        {"another key",
         list,
         dova::updatekey::sign(other.privatePem, list),
         {raw(publisher.publicBase64)},
         ListCheck::BadSignature},
        {"list changed", list + " ", good, {raw(publisher.publicBase64)}, ListCheck::BadSignature},
        {"signature changed",
         list,
         base64Encode(flipped),
         {raw(publisher.publicBase64)},
         ListCheck::BadSignature},
        {"not base64", list, "not a signature!", {raw(publisher.publicBase64)}, ListCheck::BadSignature},
        {"short", list, base64Encode("0123"), {raw(publisher.publicBase64)}, ListCheck::BadSignature},
        {"empty", list, " \n", {raw(publisher.publicBase64)}, ListCheck::NoSignature},
        {"no key", list, good, {}, ListCheck::NoKey},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, verifySignature(c.message, c.signature, c.keys)) << c.what;
}

// The private key file may be read and written by its owner and by nobody else.
TEST(Publisher, KeyFilesAreTheOwnersAndAnExistingKeyIsKept) {
    TempFolder folder;
    const std::string privatePath = folder.path + "/publisher.key";
    const std::string publicPath = folder.path + "/publisher.pub";
    std::string error;
    ASSERT_TRUE(dova::updatekey::makeKeyFiles(privatePath, publicPath, error)) << error;
    EXPECT_EQ(fs::perms::owner_read | fs::perms::owner_write,
              fs::status(privatePath).permissions() & fs::perms::mask);
    std::string pem, publicText;
    ASSERT_TRUE(dova::readFile(privatePath, pem) && dova::readFile(publicPath, publicText));
    // The public file is the base64 key with a line break, and it must belong to the private key
    // just written.
    EXPECT_EQ(dova::updatekey::publicKeyOf(pem) + "\n", publicText);
    // A second run (a rebuild) keeps the pair; a file that is no key is refused.
    ASSERT_TRUE(dova::updatekey::makeKeyFiles(privatePath, publicPath, error)) << error;
    std::string again;
    ASSERT_TRUE(dova::readFile(privatePath, again));
    // Replacing the pair would leave installations with a public key that no longer fits, so the
    // bytes must be the same after the second run.
    EXPECT_EQ(pem, again);
    folder.file("broken.key", "not a key");
    EXPECT_FALSE(dova::updatekey::makeKeyFiles(folder.path + "/broken.key", publicPath, error));
    EXPECT_NE(std::string::npos, error.find("holds no Ed25519 private key"));
}

TEST(Publisher, KeysComeFromTheSettingsUserFirst) {
    TempFolder folder;
    auto a = dova::updatekey::newKeyPair();
    auto b = dova::updatekey::newKeyPair();
    // Without any settings file the result is an empty list, which the verify functions report as
    // NoKey.
    EXPECT_TRUE(publisherKeys(folder.path).empty());
    folder.file("config-default.ini", "[AUTOUPDATE]\r\nPublisherKey=" + a.publicBase64 + "\r\n");
    EXPECT_EQ(std::vector<std::string>{raw(a.publicBase64)}, publisherKeys(folder.path));
    // The user's settings win; several keys while one replaces another; broken ones are left out.
    folder.file("config.ini",
                "[AUTOUPDATE]\r\nPublisherKey=" + b.publicBase64 + ", short== " + a.publicBase64 + "\r\n");
    // The order follows the setting. "short==" is valid base64 but gives only 3 bytes, so its
    // length rules it out, while the key after it is still read.
    EXPECT_EQ((std::vector<std::string>{raw(b.publicBase64), raw(a.publicBase64)}),
              publisherKeys(folder.path));
    // A user file without the setting does not hide the default key.
    folder.file("config.ini", "[AUTOUPDATE]\r\nVersionListUrl=x\r\n");
    EXPECT_EQ(std::vector<std::string>{raw(a.publicBase64)}, publisherKeys(folder.path));
}

// Builds the files up step by step, so each call meets exactly one more condition: no list, no
// signature, a good signature, and at last a changed list.
TEST(Publisher, VersionListFileAndItsSignatureBeside) {
    TempFolder folder;
    auto publisher = dova::updatekey::newKeyPair();
    std::vector<std::string> keys{raw(publisher.publicBase64)};
    const std::string list = folder.path + "/VersionList.xml";
    EXPECT_EQ(ListCheck::NoList, verifyVersionList(list, keys));
    folder.file("VersionList.xml", "<dova/>");
    EXPECT_EQ(ListCheck::NoSignature, verifyVersionList(list, keys));
    folder.file("VersionList.xml.sig", dova::updatekey::sign(publisher.privatePem, "<dova/>"));
    EXPECT_EQ(ListCheck::Verified, verifyVersionList(list, keys));
    // Both files are good at this point, but without a key the answer is NoKey.
    EXPECT_EQ(ListCheck::NoKey, verifyVersionList(list, {}));
    // The meaning in XML is the same, but the signature covers the bytes, so one added space
    // breaks it.
    folder.file("VersionList.xml", "<dova />");
    EXPECT_EQ(ListCheck::BadSignature, verifyVersionList(list, keys));
}

// Entry and list start out equal, and each row alters one or both. The size and MD5 rows change
// both sides alike; otherwise the field comparison would refuse first and the file itself would
// not be reached.
TEST(Publisher, AnEntryMatchesOnlyTheSignedFile) {
    TempFolder folder;
    const std::string bytes = "genuine";
    folder.file("Temp/a.dll", bytes);
    UpdateRoot root{folder.path};
    CAUFile listed;
    listed.setValues(1, L"a.dll", L".\\", L"2", L"d", L"Temp\\a.dll", L"http://h/a", 7,
                     dova::utf8ToWide(md5Hex(bytes)), L"");
    listed.m_strSha256 = dova::utf8ToWide(sha256Hex(bytes));
    struct Case {
        const char* what;
        void (*change)(CAUFile& signedEntry, CAUFile& pending);
        const char* why;
    } cases[] = {
        {"the same", [](CAUFile&, CAUFile&) {}, ""},
        {"other id", [](CAUFile&, CAUFile& p) { p.m_id = 2; }, "not in the signed version list"},
        {"sfx set later", [](CAUFile&, CAUFile& p) { p.m_strSfx = L"y"; },
         "differs from the signed version list"},
        {"other folder", [](CAUFile&, CAUFile& p) { p.m_strFolder = L".\\Res\\"; },
         "differs from the signed version list"},
        {"no digest signed", [](CAUFile& s, CAUFile&) { s.m_strSha256.clear(); },
         "the signed version list gives no SHA-256"},
        {"size", [](CAUFile& s, CAUFile& p) { s.m_size = p.m_size = 8; }, "size differs"},
        {"md5", [](CAUFile& s, CAUFile& p) { s.m_strMd5 = p.m_strMd5 = L"00"; }, "MD5 differs"},
        {"sha256", [](CAUFile& s, CAUFile&) { s.m_strSha256 = std::wstring(64, L'0'); }, "SHA-256 differs"},
    };
    for (const Case& c : cases) {
        CAUFile signedEntry = listed;
        CAUFile pending = listed;
        pending.m_strSha256.clear();  // what Update.xml carries
        c.change(signedEntry, pending);
        CAUFileManager signedList;
        signedList.add(signedEntry);
        std::string why;
        // An empty reason in the table stands for a match. The next check also makes sure that a
        // match leaves the reason text untouched.
        EXPECT_EQ(std::string(c.why).empty(), matchesSignedEntry(pending, signedList, root, &why)) << c.what;
        EXPECT_EQ(c.why, why) << c.what;
    }
}

}  // namespace
