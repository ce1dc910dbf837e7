/*
 * Checks how CArchive stores and loads texts and numbers on top of a CMemFile. The tests cover the
 * byte forms of a text's length, surrogate handling and the broken state that follows bad input.
 * The helper stored() writes texts through a storing archive and returns the raw bytes, which the
 * tests compare or feed to a loading archive.
 */
#include "mfc/CArchive.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<BYTE> stored(const std::vector<CString>& texts) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    for (const auto& t : texts) ar << t;
    EXPECT_FALSE(ar.IsBroken());
    // The archive is still open here, so this length is right only if its output has already
    // reached the file.
    const auto n = static_cast<size_t>(file.GetLength());
    std::vector<BYTE> bytes(n);
    file.SeekToBegin();
    file.Read(bytes.data(), static_cast<UINT>(n));
    return bytes;
}
}  // namespace

TEST(CArchive, TextsRoundTripWithTheirLengthForms) {
    // After the three marker bytes a short length takes one byte. 0xFF there announces a 16-bit
    // length, and 0xFFFF in that place a 32-bit one, low byte first. So 300 is 0x012C, written 2C
    // 01, and 70000 is 0x11170, written 70 11 01 00.
    struct Case {
        std::wstring text;
        std::vector<BYTE> head;  // marker and length bytes
    } cases[] = {
        {L"", {0xFF, 0xFE, 0xFF, 0x00}},
        {L"abc", {0xFF, 0xFE, 0xFF, 0x03}},
        {std::wstring(300, L'x'), {0xFF, 0xFE, 0xFF, 0xFF, 0x2C, 0x01}},
        {std::wstring(70000, L'y'), {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0x70, 0x11, 0x01, 0x00}},
        {L"\U0001F600 \u00e9", {0xFF, 0xFE, 0xFF, 0x04}},  // a surrogate pair takes two units
    };
    for (const auto& c : cases) {
        auto bytes = stored({CString(c.text.c_str())});
        // Stops the test before the range below could run past the end of a short result.
        ASSERT_GE(bytes.size(), c.head.size());
        EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + static_cast<long>(c.head.size())), c.head);
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        CString back;
        ar >> back;
        EXPECT_FALSE(ar.IsBroken());
        EXPECT_EQ(std::wstring(back.GetString()), c.text);
    }
}

TEST(CArchive, UnpairedSurrogatesLoadAsReplacementCharacters) {
    // A surrogate without its partner becomes one U+FFFD, and the unit after it is still read in
    // its own right. D800 D83D DE00 therefore gives U+FFFD followed by the pair's U+1F600.
    struct Case {
        const char* name;
        std::vector<WORD> units;
        std::wstring text;
    } cases[] = {
        {"pair", {0xD83D, 0xDE00}, L"\U0001F600"},
        {"lone low", {'a', 0xDF12, 'b'}, L"a\uFFFDb"},
        {"high before a letter", {0xD800, 'a', 'b'}, L"\uFFFDab"},
        {"high at the end", {'a', 0xDBFF}, L"a\uFFFD"},
        {"two highs then a low", {0xD800, 0xD83D, 0xDE00}, L"\uFFFD\U0001F600"},
    };
    for (const auto& c : cases) {
        std::vector<BYTE> bytes = {0xFF, 0xFE, 0xFF, static_cast<BYTE>(c.units.size())};
        for (WORD u : c.units) {
            // Units are laid down low byte first, so 0xD83D becomes 3D D8.
            bytes.push_back(static_cast<BYTE>(u));
            bytes.push_back(static_cast<BYTE>(u >> 8));
        }
        CMemFile file(bytes.data(), static_cast<UINT>(bytes.size()));
        CArchive ar(&file, CArchive::load);
        CString s;
        ar >> s;
        EXPECT_FALSE(ar.IsBroken()) << c.name;
        EXPECT_EQ(std::wstring(s.GetString()), c.text) << c.name;
        // What was loaded stores and loads again unchanged.
        const std::vector<BYTE> again = stored({s});
        CMemFile file2(const_cast<BYTE*>(again.data()), static_cast<UINT>(again.size()));
        CArchive ar2(&file2, CArchive::load);
        CString back;
        ar2 >> back;
        EXPECT_EQ(std::wstring(back.GetString()), c.text) << c.name;
    }
}

TEST(CArchive, NumbersAndNarrowTexts) {
    CMemFile out;
    {
        // The inner scope ends this archive before the raw bytes are added, so they follow the
        // three numbers.
        CArchive ar(&out, CArchive::store);
        ar << static_cast<WORD>(0x1234) << static_cast<DWORD>(0xA1B2C3D4) << 7;
    }
    // A narrow text: one length byte and its bytes.
    const BYTE narrow[] = {0x02, 'h', 'i'};
    // Written straight to the file, because the archive itself stores texts in the wide form with
    // a marker.
    out.Write(narrow, sizeof narrow);
    out.SeekToBegin();
    CArchive ar(&out, CArchive::load);
    WORD w = 0;
    DWORD d = 0;
    int i = 0;
    CString s;
    ar >> w >> d >> i >> s;
    EXPECT_EQ(w, 0x1234);
    EXPECT_EQ(d, 0xA1B2C3D4u);
    EXPECT_EQ(i, 7);
    EXPECT_EQ(s, L"hi");
    EXPECT_FALSE(ar.IsBroken());
}

TEST(CArchive, DamagedInputBreaksTheArchiveAndGivesEmptyValues) {
    // The cut text announces five units but holds one, and the huge length announces 0x7FFFFFFF
    // units with no data behind it.
    struct Case {
        const char* name;
        std::vector<BYTE> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut length", {0xFF, 0xFE}},
        {"cut text", {0xFF, 0xFE, 0xFF, 0x05, 'a', 0}},
        {"huge length", {0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    };
    for (auto& c : cases) {
        CMemFile file(c.bytes.empty() ? nullptr : c.bytes.data(), static_cast<UINT>(c.bytes.size()));
        CArchive ar(&file, CArchive::load);
        // Starting from a filled string shows that a failed load clears the target instead of
        // leaving it alone.
        CString s(L"old");
        ar >> s;
        EXPECT_TRUE(ar.IsBroken()) << c.name;
        EXPECT_TRUE(s.IsEmpty()) << c.name;
    }
    // Storing into a loading archive is refused, not done.
    CMemFile file;
    CArchive ar(&file, CArchive::load);
    ar << CString(L"x");
    EXPECT_TRUE(ar.IsBroken());
    EXPECT_EQ(file.GetLength(), 0u);
}
