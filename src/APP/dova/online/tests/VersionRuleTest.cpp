// The version rule and which version-list entries are fetched.
#include <gtest/gtest.h>

#include "base/Unicode.h"
#include "online/Assistant.h"

namespace {

TEST(VersionRule, ComparesFourPartsRestartingShortTexts) {
    struct Case {
        const wchar_t* a;
        const wchar_t* b;
        int expected;
    } cases[] = {
        {L"1.2.0.16", L"1.2.0.15", 1}, {L"1.10", L"1.9", 1},
        {L"1.2", L"1.2.0.0", 1},  // 1.2 reads as 1.2.1.2
        {L"1.2.0.0", L"1.2", -1},      {L"1.2", L"1.2", 0},
        {L"1.2", L"1.2.3.0", -1},      {L"3", L"3.3.3.3", 0},
        {L"1..2", L"1.0.0.0", -100},   {L".1", L"1", -100},
        {L"1.2..", L"1.2.0.0", -100},  {L"2..1", L"1.0", 1},  // the first step decides before the empty part
        {L"1.2.", L"1.2.0.1", 0},                             // 1, 2, 0, then 1 again
        {L"1.2.3.4.5", L"1.2.3.4", 0}, {L"1.a", L"1.0", 0},
        {L"", L"0.0.0.0", 0},          {L"1.-100", L"1.0", -100},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, compareVersions(c.a, c.b))
            << dova::wideToUtf8(c.a) << " vs " << dova::wideToUtf8(c.b);
}

// In 12.5 the first step returns 12 and moves to 3, just after the dot. The 5 is the last part, so
// the position goes back to 0, which is what makes short versions repeat. An empty part returns
// -100 and leaves the position where it was.
TEST(VersionRule, NextPartAdvancesAndWraps) {
    std::wstring text = L"12.5";
    size_t position = 0;
    EXPECT_EQ(12, nextVersionPart(text, position));
    EXPECT_EQ(3u, position);
    EXPECT_EQ(5, nextVersionPart(text, position));
    EXPECT_EQ(0u, position);
    std::wstring empty = L"1..2";
    position = 2;
    EXPECT_EQ(-100, nextVersionPart(empty, position));
    EXPECT_EQ(2u, position);
}

// The cases differ in id and version alone; the other values are the same for all entries.
CAUFile entry(int id, const wchar_t* version) {
    CAUFile e;
    e.setValues(id, L"a.dll", L".\\", version, L"", L"Temp\\a.dll", L"", 1, L"m", L"");
    return e;
}

TEST(VersionRule, FetchesUnknownIdsAndStrictlyNewerOnes) {
    CAUFileManager manifest;
    manifest.add(entry(1, L"1.0.0.5"));
    manifest.add(entry(2, L".5"));  // malformed at the first step
    struct Case {
        int id;
        const wchar_t* version;
        bool fetched;
    } cases[] = {
        {1, L"1.0.0.6", true}, {1, L"1.0.0.5", false}, {1, L"1.0.0.4", false},
        {1, L"1..0", false},   {2, L"9.9.9.9", false}, {3, L"0.0.0.1", true},
    };
    for (const Case& c : cases) {
        // A new list per case, since find() would otherwise also see what an earlier case with the
        // same id had added.
        CAUFileManager downloads;
        CAssistant::addIfNewer(entry(c.id, c.version), manifest, downloads);
        EXPECT_EQ(c.fetched, downloads.find(c.id) != nullptr) << c.id << " " << dova::wideToUtf8(c.version);
    }
    // Id 3 is as unknown here as in the last case above, where it was fetched; the difference is
    // that the manifest has no entries.
    CAUFileManager emptyManifest, downloads;
    CAssistant::addIfNewer(entry(3, L"1"), emptyManifest, downloads);
    EXPECT_EQ(0, downloads.count());  // an empty manifest fetches nothing
}

}  // namespace
