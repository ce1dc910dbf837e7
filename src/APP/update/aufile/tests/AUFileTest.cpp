// Update entries and documents through real files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TempFolder.h"
#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/Unicode.h"

using namespace dova::update;
namespace fs = std::filesystem;

namespace {

// Tests the update documents, the checks on single entries, the file operations and the autostart
// entry, using real files in temporary folders. Document tests write XML, read it back and compare
// the fields, or compare the written bytes with golden files kept in the source tree. Entry tests
// run tables of good and bad values through one check. File operation tests set the main program's
// behaviour against the updater's. Each test makes its own folder, so they share no files; the
// autostart test also changes an environment variable while it runs.
std::string readAll(const std::string& path) {
    std::string bytes;
    dova::readFile(path, bytes);
    return bytes;
}

// Returns the content of a golden file. The path is built from the source root, so the working
// directory of the test run does not matter.
std::string golden(const char* name) {
    return readAll(std::string(DOVA_SOURCE_ROOT) + "/src/APP/update/aufile/tests/golden/" + name);
}

// Made to be irregular: the declared number is 5 but four elements follow, one has the tag
// "entry", one lacks md5, and id 3 occurs twice. The id "007" and the sizes "1.5e3" and " 12" try
// out the number parsing.
const char* kDocument =
    "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"5\">"
    "<file id=\"007\" name=\"a&quot;b&amp;c.dll\" folder=\".\\\" version=\"1.2\" update_date=\"2008-01-01\" "
    "location=\"Temp\\a.dll\" size=\"1.5e3\" url=\"http://h/a.dll\" md5=\"abc\" sfx=\"\" />"
    "<entry id=\"3\" name=\"b.dll\" folder=\".\\Res\\\" version=\"2\" update_date=\"d\" "
    "location=\"Temp\\b.dll\" "
    "size=\" 12\" url=\"u\" md5=\"m\" sfx=\"y\" />"
    "<file id=\"4\" name=\"nomd5.dll\" folder=\".\\\" version=\"1\" update_date=\"d\" location=\"Temp\\x\" "
    "size=\"1\" url=\"u\" sfx=\"\" />"
    "<file id=\"3\" name=\"second.dll\" folder=\".\\\" version=\"9\" update_date=\"d\" location=\"Temp\\s\" "
    "size=\"1\" url=\"u\" md5=\"m\" sfx=\"\" />"
    "</file_list></auto_update></dova>";

// Of the four elements two remain: id 7 and the first with id 3. The wrong number attribute does
// not make the read fail.
TEST(UpdateDocuments, ReadKeepsTheFirstOfAnIdAndSkipsIncompleteElements) {
    TempFolder temp;
    auto list = readFileList(temp.file("VersionList.xml", kDocument));
    ASSERT_TRUE(list);
    ASSERT_EQ(2, list->count());
    CAUFile* a = list->find(7);
    ASSERT_TRUE(a);
    EXPECT_EQ(L"a\"b&c.dll", a->m_strName);
    // Reading "1.5e3" stops at the point, so the size is 1 and not 1500.
    EXPECT_EQ(1, a->m_size);
    EXPECT_EQ(L".\\", a->m_strFolder);
    CAUFile* b = list->find(3);
    ASSERT_TRUE(b);
    EXPECT_EQ(L"b.dll", b->m_strName);  // the first element with id 3, whatever its tag
    EXPECT_EQ(12, b->m_size);
    EXPECT_EQ(nullptr, list->find(4));  // no md5 attribute

    // The walk goes by id, not by document order: 3 comes before 7 although 7 is written first.
    // The position carries the state between the calls, and a null pointer marks the end.
    CAUFileManager::Position position;
    EXPECT_EQ(3, list->first(position)->m_id);
    EXPECT_EQ(7, list->next(position)->m_id);
    EXPECT_EQ(nullptr, list->next(position));
}

// Callers can tell "nothing to update" from "no usable document": an empty list is an object with
// count 0, while unclosed tags and a missing file give a null result.
TEST(UpdateDocuments, EmptyListIsAListAndBrokenDocumentsAreNone) {
    TempFolder temp;
    auto empty = readFileList(
        temp.file("e.xml", "<dova><auto_update><file_list number=\"0\"></file_list></auto_update></dova>"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(0, empty->count());
    CAUFileManager::Position position;
    EXPECT_EQ(nullptr, empty->first(position));
    EXPECT_EQ(0, empty->clear());
    EXPECT_FALSE(readFileList(temp.file("b.xml", "<dova><auto_update><file_list>")));
    EXPECT_FALSE(readFileList(temp.path + "/missing.xml"));
}

// Covers three rules of the manifest writer: the output for each kind matches its golden file byte
// for byte, special characters survive a round trip, and a read-only target is treated differently
// by the two kinds.
TEST(UpdateDocuments, WritersMatchTheirTemplatesAndEscapedValuesReadBack) {
    TempFolder temp;
    CAUFileManager list;
    CAUFile entry;
    entry.setValues(2, L"a.dll", L".\\", L"1.2.0.15", L"2008-05-06", L"Temp\\a.dll", L"http://h/a.dll", 1500,
                    L"0123abcd", L"");
    list.add(entry);
    entry.setValues(1, L"b.txt", L".\\Res\\", L"3", L"d", L"Temp\\b.txt", L"http://h/b.txt", 7, L"ff", L"y");
    list.add(entry);

    std::string main = temp.path + "/Manifest.xml";
    ASSERT_TRUE(writeManifest(list, main, FileOpsKind::MainProgram));
    EXPECT_EQ(golden("manifest-main.xml"), readAll(main));
    std::string updater = temp.path + "/Manifest-updater.xml";
    ASSERT_TRUE(writeManifest(list, updater, FileOpsKind::Updater));
    EXPECT_EQ(golden("manifest-updater.xml"), readAll(updater));

    // Quotes, ampersands and angle brackets would break an attribute if written as they are, so
    // both the name and the URL carry some.
    CAUFile odd;
    odd.setValues(5, L"x\"&<y>.dll", L".\\", L"1", L"d", L"Temp\\x", L"http://h/?a=1&b=2", 1, L"m", L"");
    CAUFileManager oddList;
    oddList.add(odd);
    std::string path = temp.path + "/odd.xml";
    ASSERT_TRUE(writeManifest(oddList, path, FileOpsKind::MainProgram));
    auto back = readFileList(path);
    ASSERT_TRUE(back && back->find(5));
    EXPECT_EQ(odd.m_strName, back->find(5)->m_strName);
    EXPECT_EQ(odd.m_strUrl, back->find(5)->m_strUrl);
    EXPECT_EQ(L".\\x\"&<y>.dll", back->find(5)->m_strLocation);  // the installed path

    // A read-only manifest: the main program leaves it, the updater replaces it.
    dova::setReadOnly(main, true);
    EXPECT_FALSE(writeManifest(oddList, main, FileOpsKind::MainProgram));
    // The refused write must leave the earlier manifest complete, not emptied or half written.
    EXPECT_EQ(golden("manifest-main.xml"), readAll(main));
    EXPECT_TRUE(writeManifest(oddList, main, FileOpsKind::Updater));
}

// Returns the path of a test document, unlike golden, which returns the content.
std::string fixture(const char* name) {
    return std::string(DOVA_SOURCE_ROOT) + "/src/APP/update/aufile/tests/data/" + name;
}

// XML parsers turn a bare tab or line break in an attribute into a space. These values come back
// unchanged only if the writer puts them down as character references.
TEST(UpdateDocuments, EveryValueReadsBackUnchanged) {
    TempFolder temp;
    const std::wstring values[] = {L"a\tb", L"a\r\nb\n", L"x\"&<y>'", L" lead and trail ", L"\u00e9t\u00e9"};
    int id = 0;
    for (const std::wstring& value : values) {
        CAUFile entry;
        // The same value goes into the text fields apart from the folder, so one round shows any
        // field that is escaped differently. The ids run from 1 to 5.
        entry.setValues(++id, value, L".\\", value, value, L"Temp\\" + value, value, 1, value, value);
        CAUFileManager list;
        list.add(entry);
        // Every round writes Update.xml again, and the read below has to see the new content.
        std::string written =
            temp.file("Update.xml", composeFileList(1, entry.toXml(), FileOpsKind::MainProgram));
        auto back = readFileList(written);
        ASSERT_TRUE(back && back->find(id)) << dova::wideToUtf8(value);
        const CAUFile& read = *back->find(id);
        EXPECT_EQ(value, read.m_strName);
        EXPECT_EQ(value, read.m_strVersion);
        EXPECT_EQ(value, read.m_strUpdateDate);
        EXPECT_EQ(L"Temp\\" + value, read.m_strLocation);
        EXPECT_EQ(value, read.m_strUrl);
        EXPECT_EQ(value, read.m_strMd5);
        EXPECT_EQ(value, read.m_strSfx);
    }
    // The found document: a name with a tab survives a manifest round trip.
    auto found = readFileList(fixture("tab-in-value-roundtrip.xml"));
    ASSERT_TRUE(found && found->find(1));
    EXPECT_EQ(L"a\tb", found->find(1)->m_strName);
    std::string manifest = temp.path + "/Manifest.xml";
    ASSERT_TRUE(writeManifest(*found, manifest, FileOpsKind::Updater));
    auto again = readFileList(manifest);
    ASSERT_TRUE(again && again->find(1));
    EXPECT_EQ(L"a\tb", again->find(1)->m_strName);
    // The manifest names the installed file, so the location is now folder plus name and no longer
    // the download path.
    EXPECT_EQ(L".\\a\tb", again->find(1)->m_strLocation);
}

TEST(UpdateDocuments, AFoundLocationEndingInASeparatorIsRefused) {
    auto found = readFileList(fixture("location-trailing-separator.xml"));
    ASSERT_TRUE(found && found->find(4));
    std::string why;
    EXPECT_FALSE(found->find(4)->isConfined(&why));
    EXPECT_EQ("location does not end in a file name", why);
}

// Each row changes one thing from an accepted entry. A folder has to begin with ".\" or "./" and
// may not be bak or Temp, in whatever case; the location has to lie under Temp and end in a file
// name; ".." is refused in all three fields.
TEST(UpdateEntries, ConfinedPathsOnly) {
    struct Case {
        const wchar_t* name;
        const wchar_t* folder;
        const wchar_t* location;
        bool confined;
    } cases[] = {
        {L"a.dll", L".\\", L"Temp\\a.dll", true},
        {L"a.dll", L".\\Res\\", L".\\Temp\\a.dll", true},
        {L"a.dll", L"./Res/", L"Temp/sub/a.dll", true},
        {L"..", L".\\", L"Temp\\a.dll", false},
        {L"a/b.dll", L".\\", L"Temp\\a.dll", false},
        {L"a.dll", L".\\..\\", L"Temp\\a.dll", false},
        {L"a.dll", L"Res\\", L"Temp\\a.dll", false},
        {L"a.dll", L"\\etc\\", L"Temp\\a.dll", false},
        {L"a.dll", L".\\bak\\", L"Temp\\a.dll", false},
        {L"a.dll", L".\\TEMP\\", L"Temp\\a.dll", false},
        {L"a.dll", L".\\", L"../../x", false},
        {L"a.dll", L".\\", L"Temp\\..\\..\\x", false},
        {L"a.dll", L".\\", L"Res\\a.dll", false},
        {L"a.dll", L".\\", L"Temp\\", false},
        {L"a.dll", L".\\", L"\\Temp\\a.dll", false},
        // A location ending in a separator names no downloaded file.
        {L"Readme.txt", L".\\", L"Temp\\x.\\", false},
        {L"a.dll", L".\\", L"Temp\\a.dll/", false},
        {L"a.dll", L".\\", L"Temp\\a\\.", false},
    };
    for (const Case& c : cases) {
        CAUFile entry;
        // Version is a dummy, and date, URL, size and digests are empty or 0: they have no part in
        // this check.
        entry.setValues(1, c.name, c.folder, L"1", L"", c.location, L"", 0, L"", L"");
        std::string why;
        EXPECT_EQ(c.confined, entry.isConfined(&why))
            << "name " << dova::wideToUtf8(c.name) << " folder " << dova::wideToUtf8(c.folder) << " location "
            << dova::wideToUtf8(c.location) << ": " << why;
    }
}

// The digest is compared without regard to case, and an empty one never passes. The last row has
// the right MD5 but the wrong size, and there the content check fails as well.
TEST(UpdateEntries, ContentCheckNeedsSizeAndDigest) {
    TempFolder temp;
    temp.file("Temp/a.dll", "hello");  // md5 5d41402abc4b2a76b9719d911017c592
    UpdateRoot root{temp.path};
    struct Case {
        int size;
        const wchar_t* md5;
        bool sizeOk;
        bool contentOk;
    } cases[] = {
        {5, L"5d41402abc4b2a76b9719d911017c592", true, true},
        {5, L"5D41402ABC4B2A76B9719D911017C592", true, true},
        {5, L"", true, false},
        {5, L"5d41402abc4b2a76b9719d911017c593", true, false},
        {6, L"5d41402abc4b2a76b9719d911017c592", false, false},
    };
    for (const Case& c : cases) {
        CAUFile entry;
        entry.setValues(1, L"a.dll", L".\\", L"1", L"", L"Temp\\a.dll", L"", c.size, c.md5, L"");
        EXPECT_EQ(c.sizeOk, entry.checkSize(root)) << c.size;
        EXPECT_EQ(c.contentOk, entry.checkContent(root)) << dova::wideToUtf8(c.md5);
    }
    // The expected size is 0, yet the check fails: a missing file does not pass for an empty one.
    CAUFile missing;
    missing.setValues(1, L"b", L".\\", L"1", L"", L"Temp\\none", L"", 0, L"x", L"");
    EXPECT_FALSE(missing.checkSize(root));
}

// Both separators count, also when mixed. With the only separator at the very start the location
// comes back whole, as the last line shows.
TEST(UpdateEntries, BackupFoldersAndDownloadedNames) {
    EXPECT_EQ(L".\\bak\\", backupFolderOf(L".\\"));
    EXPECT_EQ(L".\\bak\\Res\\", backupFolderOf(L".\\Res\\"));
    EXPECT_EQ(L"a.dll", downloadedNameOf(L"Temp\\a.dll"));
    EXPECT_EQ(L"a.dll", downloadedNameOf(L".\\Temp\\sub/a.dll"));
    EXPECT_EQ(L"a.dll", downloadedNameOf(L"a.dll"));
    EXPECT_EQ(L"\\a.dll", downloadedNameOf(L"\\a.dll"));
}

// Runs the same operations as both kinds. They part on two points: the updater deletes read-only
// files and overwrites the target of a rename, the main program does neither.
TEST(UpdateFileOps, TwinsDifferOnlyWhereTheyShould) {
    TempFolder temp;
    UpdateFileOps mainOps{FileOpsKind::MainProgram};
    UpdateFileOps updaterOps{FileOpsKind::Updater};
    std::string ro = temp.file("ro.txt", "x");
    dova::setReadOnly(ro, true);
    EXPECT_FALSE(mainOps.deleteAUFile(ro));
    EXPECT_TRUE(updaterOps.deleteAUFile(ro));
    EXPECT_FALSE(dova::pathExists(ro));
    // Deleting something that is not there succeeds, so callers need not look first.
    EXPECT_TRUE(mainOps.deleteAUFile(temp.path + "/nothing"));
    EXPECT_TRUE(mainOps.deleteAUFile(temp.path));  // a folder is left alone
    EXPECT_TRUE(dova::directoryExists(temp.path));

    std::string from = temp.file("from.txt", "new");
    std::string to = temp.file("to.txt", "old");
    // After the refusal the source must still exist, because the updater renames the same file two
    // lines further on.
    EXPECT_FALSE(mainOps.RenameAUFile(from, to));
    EXPECT_EQ("old", readAll(to));
    EXPECT_TRUE(updaterOps.RenameAUFile(from, to));
    EXPECT_EQ("new", readAll(to));
    EXPECT_FALSE(dova::pathExists(from));

    // Moving creates one folder level only.
    std::string file = temp.file("m.txt", "m");
    // "x" does not exist yet, so "x/y" cannot be made. The failed move leaves the file where it
    // was, and the next call moves it.
    EXPECT_FALSE(mainOps.MoveAUFile(file, temp.path + "/x/y"));
    EXPECT_TRUE(mainOps.MoveAUFile(file, temp.path + "/x/"));
    EXPECT_EQ("m", readAll(temp.path + "/x/m.txt"));
}

// One link points to a folder and one to a file, both outside the tree. The links have to go with
// the tree while the file they lead to keeps its content.
TEST(UpdateFileOps, FolderTreeRemovalNeverFollowsLinks) {
    TempFolder outside;
    std::string kept = outside.file("keep/kept.txt", "k");
    TempFolder temp;
    temp.file("Temp/a/b.txt", "b");
    temp.file("Temp/c.txt", "c");
    fs::create_directory_symlink(outside.path + "/keep", temp.path + "/Temp/link");
    fs::create_symlink(kept, temp.path + "/Temp/filelink");
    UpdateFileOps ops{FileOpsKind::Updater};
    EXPECT_TRUE(ops.removeFolderTree(temp.path + "/Temp/"));
    EXPECT_FALSE(dova::pathExists(temp.path + "/Temp"));
    EXPECT_EQ("k", readAll(kept));
    // A missing folder is a failure here, unlike a missing file in deleteAUFile.
    EXPECT_FALSE(ops.removeFolderTree(temp.path + "/Temp"));  // nothing to remove
}

TEST(AutoRun, DesktopEntryNamesTheUpdaterAndGoesAway) {
    TempFolder temp;
    // Sends the autostart entry into the temporary folder, so the test leaves the user's own
    // configuration alone. It has to stay set until deleteAutoRun has found the same file.
    setenv("XDG_CONFIG_HOME", temp.path.c_str(), 1);
    ASSERT_TRUE(setAutoRun("/opt/my dova/$x/DovaUpdate.exe"));
    std::string text = readAll(temp.path + "/autostart/dova.desktop");
    EXPECT_NE(std::string::npos, text.find("Type=Application\n"));
    // The file holds two backslashes before the dollar sign: a desktop entry is unescaped once as
    // a string and once more as a quoted argument, which leaves a plain "$".
    EXPECT_NE(std::string::npos, text.find("Exec=\"/opt/my dova/\\\\$x/DovaUpdate.exe\"\n")) << text;
    // A line break would end the Exec line and begin another one in the entry, so such a path is
    // refused.
    EXPECT_FALSE(setAutoRun("/a\nb"));
    deleteAutoRun();
    EXPECT_FALSE(dova::pathExists(temp.path + "/autostart/dova.desktop"));
    unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
