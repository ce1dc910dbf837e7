/*
 * Runs the private-profile (INI) calls, wide and narrow, against real files in a temporary folder.
 * A test writes exact bytes, makes its calls, then checks the return value or reads the raw file
 * back, so line ends, byte order marks and untouched lines are part of the result. The tests share
 * a sample text and a lookup helper but no files, so they do not depend on each other's order.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "base/LastError.h"
#include "base/Profile.h"
#include "base/Unicode.h"

namespace {
// Mixes CRLF and LF line ends, blanks around '=', a quoted value and a section without keys. The
// write test repeats these bytes and the listing test counts the names, so a change here has to be
// carried into both.
const char* kIni =
    "; settings written by hand\r\n"
    "[General]\r\n"
    "Language = English\r\n"
    "Width=640\r\n"
    "Quoted=\"  padded  \"\r\n"
    "\r\n"
    "[Video]\n"
    "Device=/dev/video0\n"
    "\n"
    "[Empty]\r\n";

// The default "?" is no value in the sample, so it tells a missing key from one that was found.
std::wstring getW(const std::string& file, const wchar_t* section, const wchar_t* key,
                  const wchar_t* def = L"?") {
    wchar_t buf[260];
    GetPrivateProfileStringW(section, key, def, buf, 260, dova::utf8ToWide(file).c_str());
    return buf;
}
}  // namespace

TEST(Profile, LookupTable) {
    TempDir t;
    t.write("s.ini", kIni);
    const std::string f = t / "s.ini";
    struct Case {
        const wchar_t* section;
        const wchar_t* key;
        const wchar_t* expect;
    } cases[] = {
        {L"General", L"Language", L"English"},  // blanks around '=' trimmed
        {L"GENERAL", L"language", L"English"},  // case-insensitive
        {L"general", L"WIDTH", L"640"},
        {L"General", L"Quoted", L"  padded  "},  // one pair of quotes
                                                 // dropped
        {L"video", L"device", L"/dev/video0"},   // LF-only lines read too
        {L"Video", L"Missing", L"?"},
        {L"Nowhere", L"Language", L"?"},
        {L"Empty", L"x", L"?"},
    };
    for (const Case& c : cases) EXPECT_EQ(getW(f, c.section, c.key), c.expect) << c.section << "/" << c.key;
    EXPECT_EQ(GetPrivateProfileIntW(L"General", L"width", 5, dova::utf8ToWide(f).c_str()), 640u);
    EXPECT_EQ(GetPrivateProfileIntA("General", "Language", 5, f.c_str()), 0u);  // present, not a number
    // The default 5 comes back because the key is absent; the 0 above shows that a present value
    // which is no number does not fall back to it.
    EXPECT_EQ(GetPrivateProfileIntA("General", "none", 5, f.c_str()), 5u);
    EXPECT_EQ(getW(t / "missing.ini", L"a", L"b", L"def  "), L"def");  // default's trailing blanks go
}

TEST(Profile, BufferLimitsAndListings) {
    TempDir t;
    t.write("s.ini", kIni);
    const std::wstring f = dova::utf8ToWide(t / "s.ini");
    wchar_t small[4];
    // The size counts the closing NUL: 4 leaves room for "Eng", and the 3 returned leaves the NUL
    // out.
    EXPECT_EQ(GetPrivateProfileStringW(L"General", L"Language", L"", small, 4, f.c_str()), 3u);
    EXPECT_EQ(std::wstring(small), L"Eng");

    wchar_t list[64];
    // A null section asks for the section names. Each is followed by a NUL, 8 + 6 + 6 = 20
    // characters, and one more NUL at list[n] ends the list without being counted.
    const DWORD n = GetPrivateProfileStringW(nullptr, nullptr, L"", list, 64, f.c_str());
    EXPECT_EQ(std::wstring(list, n), std::wstring(L"General\0Video\0Empty\0", 20));
    EXPECT_EQ(list[n], 0);
    // A null key asks for the key names of one section: 9 + 6 + 7 = 22 characters with their NULs.
    const DWORD k = GetPrivateProfileStringW(L"general", nullptr, L"", list, 64, f.c_str());
    EXPECT_EQ(std::wstring(list, k), std::wstring(L"Language\0Width\0Quoted\0", 22));
    // A list that does not fit: size - 2 and two NULs.
    wchar_t cut[8];
    EXPECT_EQ(GetPrivateProfileStringW(nullptr, nullptr, L"", cut, 8, f.c_str()), 6u);
    EXPECT_EQ(cut[6], 0);
    EXPECT_EQ(cut[7], 0);

    char narrow[6];
    EXPECT_EQ(GetPrivateProfileStringA("General", "Language", "", narrow, 6, (t / "s.ini").c_str()), 5u);
    EXPECT_STREQ(narrow, "Engli");
}

TEST(Profile, WritesKeepUnrelatedLinesAndAppendToTheirSection) {
    TempDir t;
    t.write("s.ini", kIni);
    const std::string f = t / "s.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("GENERAL", "width", "800", f.c_str()));  // in place
    ASSERT_TRUE(
        WritePrivateProfileStringA("General", "Height", "600", f.c_str()));  // new key, end of section
    ASSERT_TRUE(WritePrivateProfileStringA("Video", "Device", nullptr, f.c_str()));  // delete key
    ASSERT_TRUE(WritePrivateProfileStringA("Audio", "Volume", "7", f.c_str()));      // new section at the end
    ASSERT_TRUE(WritePrivateProfileStringA("Nowhere", "x", nullptr, f.c_str()));     // nothing to delete
    // The replaced line takes the caller's spelling "width", while the [General] header keeps the
    // file's. Height lands before the blank line that closes its section. [Video] keeps its LF
    // although new lines get CRLF, and deleting from an absent section does not create it.
    EXPECT_EQ(t.read("s.ini"),
              "; settings written by hand\r\n"
              "[General]\r\n"
              "Language = English\r\n"
              "width=800\r\n"
              "Quoted=\"  padded  \"\r\n"
              "Height=600\r\n"
              "\r\n"
              "[Video]\n"
              "\n"
              "[Empty]\r\n"
              "[Audio]\r\n"
              "Volume=7\r\n");
    ASSERT_TRUE(WritePrivateProfileStringA("video", nullptr, nullptr, f.c_str()));  // delete section
    EXPECT_EQ(t.read("s.ini").find("[Video]"), std::string::npos);
    EXPECT_NE(t.read("s.ini").find("[Empty]\r\n[Audio]"), std::string::npos);
}

TEST(Profile, NewFileLastLineWithoutEndAndUnsafeValues) {
    TempDir t;
    const std::string f = t / "new.ini";
    ASSERT_TRUE(WritePrivateProfileStringA("S", "k", "v", f.c_str()));
    EXPECT_EQ(t.read("new.ini"), "[S]\r\nk=v\r\n");
    t.write("tail.ini", "[S]\r\na=1");
    // The last line has no line end, so one must be added before the new key, or the file would
    // read "a=1b=2".
    ASSERT_TRUE(WritePrivateProfileStringA("S", "b", "2", (t / "tail.ini").c_str()));
    EXPECT_EQ(t.read("tail.ini"), "[S]\r\na=1\r\nb=2\r\n");
    // A line break would smuggle a key into the file: refused, file unchanged.
    EXPECT_FALSE(WritePrivateProfileStringA("S", "a", "x\r\n[Other]\r\nk=v", (t / "tail.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(t.read("tail.ini"), "[S]\r\na=1\r\nb=2\r\n");
}

TEST(Profile, Utf16FileIsReadAndRewrittenAsUtf16) {
    TempDir t;
    const std::wstring text = L"[Lang]\r\nTitle=Caf\u00e9 \u4e2d\u6587\r\n";
    t.write("u.ini", std::string("\xFF\xFE") + dova::wideToUtf16le(text));
    const std::string f = t / "u.ini";
    EXPECT_EQ(getW(f, L"lang", L"title"), L"Caf\u00e9 \u4e2d\u6587");
    // The narrow call hands out UTF-8 whatever the file's encoding: the accented letter comes back
    // as the two bytes C3 A9.
    char narrow[32];
    GetPrivateProfileStringA("Lang", "Title", "", narrow, 32, f.c_str());
    EXPECT_STREQ(narrow, "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87");

    ASSERT_TRUE(WritePrivateProfileStringW(L"Lang", L"Other", L"\u00fc", dova::utf8ToWide(f).c_str()));
    const std::string bytes = t.read("u.ini");
    // Ends the test on a file that is too short, since substr(2) throws when there are fewer than
    // 2 bytes.
    ASSERT_GE(bytes.size(), 2u);
    EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(dova::utf16leToWide(bytes.substr(2)), text + L"Other=\u00fc\r\n");

    // If the UTF-8 mark were taken as text, the first line would not start with '[' and section A
    // would not be found.
    t.write("bom8.ini", "\xEF\xBB\xBF[A]\r\nk=\xC3\xA9\r\n");
    EXPECT_EQ(getW(t / "bom8.ini", L"a", L"K"), L"\u00e9");
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "x", (t / "bom8.ini").c_str()));
    EXPECT_EQ(t.read("bom8.ini"), "\xEF\xBB\xBF[A]\r\nk=x\r\n");
}

TEST(Profile, ReadOnlyFileIsNotRewritten) {
    TempDir t;
    t.write("ro.ini", "[S]\r\nk=v\r\n");
    // Only the file loses its write permission, not the folder, so swapping in a new file would
    // still be possible. The call has to heed the file's own mode.
    std::filesystem::permissions(t / "ro.ini", std::filesystem::perms::owner_read);
    EXPECT_FALSE(WritePrivateProfileStringA("S", "k", "w", (t / "ro.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(t.read("ro.ini"), "[S]\r\nk=v\r\n");
}
