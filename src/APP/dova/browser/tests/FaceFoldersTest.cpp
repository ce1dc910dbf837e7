/*
 * Checks the folder helpers behind the face browser against real directory trees: name checks,
 * data detection, recursive deletion, folder creation, face listing and gender lookup. The tests
 * that touch the disk build a TempRoot, stage files through std::filesystem paths, then call the
 * helpers with wide paths joined by backslashes, so the helpers must accept that separator.
 * Listing order depends on folder write times, which the tests set by hand once the folders are
 * filled.
 */
#include "browser/FaceFolders.h"

#include <chrono>

#include "FaceTestSupport.h"

namespace {

using namespace facetest;
using namespace dova::browser;

// A larger secondsAgo means an older entry. Call it after a folder is filled, because adding or
// removing an entry renews the folder's own write time.
void touch(const fs::path& p, int secondsAgo) {
    fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(secondsAgo));
}

TEST(FaceFolders, FolderNamesThatStayOneComponent) {
    // The plus and minus in a+AOk-mile must pass because they are how UTF-7 writes a non-ASCII
    // letter. Separators, dot names, wildcards, quotes and control characters must not.
    const struct {
        const wchar_t* name;
        bool safe;
    } cases[] = {{L"Ann", true},     {L"a+AOk-mile", true}, {L"", false},    {L".", false},  {L"..", false},
                 {L"a/../x", false}, {L"a\\b", false},      {L"c:", false},  {L"a*", false}, {L"a\"b", false},
                 {L"<a>", false},    {L"a|b", false},       {L"a\nb", false}};
    for (const auto& c : cases) EXPECT_EQ(isSafeFolderName(c.name), c.safe) << dova::wideToUtf8(c.name);
}

TEST(FaceFolders, DataCountsRegularFilesOnlyAndNotLinks) {
    TempRoot root;
    // Files of zero bytes do not count as data, at the top or in a subfolder.
    writeText(root.path / "empty" / "a.txt", "");
    writeText(root.path / "empty" / "sub" / "b.txt", "");
    // A single byte one level down is enough, so the search has to descend.
    writeText(root.path / "full" / "sub" / "b.txt", "x");
    writeText(root.path / "outside" / "big.bin", "data");
    fs::create_directories(root.path / "linked");
    // Both link targets lead to real data, yet the folder holding just the links must count as
    // empty.
    fs::create_symlink(root.path / "outside", root.path / "linked" / "dir");
    fs::create_symlink(root.path / "outside" / "big.bin", root.path / "linked" / "file");
    EXPECT_FALSE(folderHoldsData(root.wide() + L"\\empty"));
    EXPECT_TRUE(folderHoldsData(root.wide() + L"\\full"));
    EXPECT_FALSE(folderHoldsData(root.wide() + L"\\linked"));
    EXPECT_FALSE(folderHoldsData(root.wide() + L"\\missing"));
}

TEST(FaceFolders, RecursiveDeleteRemovesLinksNotTheirTargets) {
    TempRoot root;
    writeText(root.path / "face" / "a.obj", "v 0 0 0\n");
    writeText(root.path / "face" / "sub" / "ro.jpg", "x");
    // A read-only file must not stop the deletion.
    fs::permissions(root.path / "face" / "sub" / "ro.jpg", fs::perms::owner_read);
    writeText(root.path / "keep" / "precious.txt", "keep me");
    // Following this link would delete precious.txt, which lies outside the deleted folder.
    fs::create_symlink(root.path / "keep", root.path / "face" / "link");
    EXPECT_TRUE(deleteFolderRecursive(root.wide() + L"\\face"));
    EXPECT_FALSE(fs::exists(root.path / "face"));
    EXPECT_TRUE(fs::exists(root.path / "keep" / "precious.txt"));
    EXPECT_TRUE(deleteFolderRecursive(root.wide() + L"\\face"));  // already gone
}

TEST(FaceFolders, CreatesMissingParents) {
    TempRoot root;
    EXPECT_TRUE(createFolderPath(root.wide() + L"\\KVA\\MyFaces\\alice\\Ann"));
    EXPECT_TRUE(fs::is_directory(root.path / "KVA" / "MyFaces" / "alice" / "Ann"));
}

TEST(FaceFolders, FacesListedByWriteTimeSkippingEmptyAndUnthumbnailed) {
    TempRoot root;
    const fs::path sub = root.path / "faces" / "Default";
    for (const char* name : {"Carl", "Bea", "Abe", "Empty", "NoThumb"}) {
        writeText(sub / name / "thumbnail.jpg", std::string(name) == "Empty" ? "" : "jpg");
        if (std::string(name) == "NoThumb") {
            fs::remove(sub / name / "thumbnail.jpg");
            writeText(sub / name / "head.obj", "v 0 0 0\n");
        }
    }
    writeText(sub / "file.txt", "not a folder");
    // The expected order is oldest first: Carl at 300 seconds, Abe at 200, Bea at 100. That
    // differs from both the alphabetical and the creation order, so neither can pass by accident.
    touch(sub / "Carl", 300);
    touch(sub / "Abe", 200);
    touch(sub / "Bea", 100);
    const std::vector<std::wstring> expected = {L"Default\\Carl", L"Default\\Abe", L"Default\\Bea"};
    EXPECT_EQ(collectFaces(root.wide() + L"\\faces", L"Default"), expected);
    EXPECT_TRUE(collectFaces(root.wide() + L"\\faces", L"nobody").empty());
}

TEST(FaceFolders, EqualTimesPutTheLaterListedEntryFirst) {
    TempRoot root;
    const fs::path sub = root.path / "faces" / "u";
    const auto when = fs::file_time_type::clock::now() - std::chrono::seconds(50);
    for (const char* name : {"A", "B"}) {
        writeText(sub / name / "thumbnail.jpg", "jpg");
        fs::last_write_time(sub / name, when);
    }
    const std::vector<std::wstring> expected = {L"u\\B", L"u\\A"};
    EXPECT_EQ(collectFaces(root.wide() + L"\\faces", L"u"), expected);
}

TEST(FaceFolders, GenderFromFirstWord) {
    TempRoot root;
    const struct {
        // Case and leading blanks are ignored and the word ends at the line break, but it must
        // match whole: FEMALES is not female.
        const char* text;
        bool female;
    } cases[] = {{"FEMALE", true}, {"female", true},   {" Female\r\nmore", true},
                 {"MALE", false},  {"FEMALES", false}, {"", false}};
    for (const auto& c : cases) {
        writeText(root.path / "f" / "Gender.txt", c.text);
        EXPECT_EQ(isFemaleFace(root.wide() + L"\\f"), c.female) << c.text;
    }
    // A missing file gives the same answer as MALE.
    fs::remove(root.path / "f" / "Gender.txt");
    EXPECT_FALSE(isFemaleFace(root.wide() + L"\\f"));
}

}  // namespace
