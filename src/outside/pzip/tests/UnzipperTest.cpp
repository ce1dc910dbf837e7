/*
 * Runs archives through CUnzipper::Unzip and checks the result, the printed text and the files
 * left on disk. writeZip builds an archive with libzip, some tests then change its bytes, and the
 * fixture's unzip() makes the call while it captures stdout. listTree and readBytes turn the
 * folder into values that can be compared. Tests of refused archives also look at the target
 * folder, which must be as it was before the call, because an archive is taken whole or not at
 * all. Each test has a sandbox folder of its own, so none relies on what another left.
 */
#include "pzip/Unzipper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A name that ends in a slash makes a folder entry, and its data is then ignored. For a symbolic
// link the data is the path the link points to.
struct ZipEntry {
    std::string name;
    std::string data;
    bool symlink = false;
    bool stored = false;  // no compression, so tests can find and damage the data
};

// Writes an archive with libzip (names are taken as they stand).
void writeZip(const fs::path& path, const std::vector<ZipEntry>& entries) {
    int error = 0;
    // Truncating lets a test write several archives in turn to the same path without entries of
    // the one before.
    zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // A failed ASSERT returns from this helper only; the test that called it is marked as failed
    // but runs on.
    ASSERT_NE(archive, nullptr);
    for (const ZipEntry& e : entries) {
        zip_int64_t index;
        if (!e.name.empty() && e.name.back() == '/') {
            index = zip_dir_add(archive, e.name.c_str(), ZIP_FL_ENC_UTF_8);
        } else {
            // The entries outlive zip_close, which is when libzip reads the data.
            zip_source_t* source = zip_source_buffer(archive, e.data.data(), e.data.size(), 0);
            index = zip_file_add(archive, e.name.c_str(), source, ZIP_FL_ENC_UTF_8);
        }
        ASSERT_GE(index, 0) << zip_strerror(archive);
        if (e.stored) zip_set_file_compression(archive, index, ZIP_CM_STORE, 0);
        // Archives made on Unix keep the file mode in the upper 16 bits of the external
        // attributes, so the link type is shifted there. Naming Unix as the system tells a reader
        // to take those bits as a mode.
        if (e.symlink)
            zip_file_set_external_attributes(archive, index, 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    }
    ASSERT_EQ(zip_close(archive), 0);
}

// A file that is missing reads as an empty string, just like an empty file, so tests that care
// about the difference check listTree as well.
std::string readBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeBytes(const fs::path& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // when the next call opens it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Paths are relative to the root with forward slashes, and folders end in a slash, so a folder
// "a/" and a file "a" differ in the list. Sorting is needed because the iterator's order is
// unspecified. A missing root gives the same empty list as an empty folder.
std::vector<std::string> listTree(const fs::path& root) {
    std::vector<std::string> names;
    if (!fs::exists(root)) return names;
    for (const auto& item : fs::recursive_directory_iterator(root))
        names.push_back(fs::relative(item.path(), root).generic_string() + (item.is_directory() ? "/" : ""));
    std::sort(names.begin(), names.end());
    return names;
}

// Gives each test a sandbox named after the process and the test, so that test programs running
// side by side do not share files. The input folder is made here but the output folder is not,
// which lets a test see whether the unpack created it.
class UnzipperTest : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox =
            fs::temp_directory_path() / ("pzip_tests_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder with the same name, since process ids
        // come round again.
        fs::remove_all(sandbox);
        fs::create_directories(sandbox / "in");
        zip = sandbox / "in" / "package.zip";
        // The target lies two levels below the sandbox, so an entry that climbed out by one or two
        // levels would still land inside it and be removed with it.
        out = sandbox / "out" / "Scenes";
    }
    void TearDown() override { fs::remove_all(sandbox); }

    // Runs the unpack and returns what it printed.
    std::pair<bool, std::string> unzip(const fs::path& from) {
        ::testing::internal::CaptureStdout();
        const bool ok = CUnzipper::Unzip(from.string(), out.string(), false);
        // Ends the capture begun above; each capture has to be closed this way before the next one
        // can start.
        return {ok, ::testing::internal::GetCapturedStdout()};
    }

    fs::path sandbox, zip, out;
};

// Covers folder entries, files in subfolders without a folder entry of their own, an empty file
// and a name with backslashes. The backslashes count as separators, so flake.txt joins the Winter
// folder that the other entries use.
TEST_F(UnzipperTest, NestedArchiveLandsBelowTheFolder) {
    writeZip(zip, {{"Winter/", ""},
                   {"Winter/Winter.xml", "<scene url=\"Winter\"/>"},
                   {"Winter/img/snow.png", std::string(5000, 'x')},
                   {"Winter\\deep\\flake.txt", "flake"},
                   {"readme.txt", ""}});
    const auto [ok, printed] = unzip(zip);
    ASSERT_TRUE(ok) << printed;
    // A successful unpack prints nothing at all.
    EXPECT_EQ(printed, "");
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"Winter/", "Winter/Winter.xml", "Winter/deep/",
                                                       "Winter/deep/flake.txt", "Winter/img/",
                                                       "Winter/img/snow.png", "readme.txt"}));
    EXPECT_EQ(readBytes(out / "Winter/img/snow.png"), std::string(5000, 'x'));
    EXPECT_EQ(readBytes(out / "Winter/deep/flake.txt"), "flake");
}

// Names are matched without regard to case: the entry winter/winter.xml replaces
// Winter/Winter.xml, and the spelling on disk stays. A second folder that differs only in case
// would show up in the list.
TEST_F(UnzipperTest, ExistingFilesAreReplacedAndOthersKept) {
    fs::create_directories(out / "Winter");
    writeBytes(out / "Winter/Winter.xml", "old");
    writeBytes(out / "keep.txt", "keep");
    writeZip(zip, {{"winter/winter.xml", "new"}});
    ASSERT_TRUE(unzip(zip).first);
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"Winter/", "Winter/Winter.xml", "keep.txt"}));
    EXPECT_EQ(readBytes(out / "Winter/Winter.xml"), "new");
}

TEST_F(UnzipperTest, EmptyArchiveSucceedsWithAnEmptyFolder) {
    // A zip without entries is just its end record: the 4-byte signature and 18 bytes of zero
    // counts, sizes and offsets, 22 bytes in all.
    writeBytes(zip, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    EXPECT_TRUE(unzip(zip).first);
    EXPECT_TRUE(fs::is_directory(out));
    EXPECT_TRUE(listTree(out).empty());
}

// Every refused archive leaves nothing behind: not even the folder.
TEST_F(UnzipperTest, RefusedArchivesWriteNothing) {
    // Used as an intact entry ahead of the bad one in several cases, so that a file written before
    // the fault is noticed would show up.
    const std::string good = "good data that is long enough to find in the archive";
    auto flipData = [&](const fs::path& path) {
        std::string bytes = readBytes(path);
        const auto at = bytes.find("CORRUPT-ME");
        ASSERT_NE(at, std::string::npos);
        // Flips one bit, which turns the C into a lower-case c. The length stays the same and only
        // the checksum no longer fits. The text can be found because the entry is stored without
        // compression.
        bytes[at] ^= 0x20;
        writeBytes(path, bytes);
    };
    // The last byte belongs to the end record, so the archive loses its complete end while the
    // entries themselves stay whole.
    auto cutOneByte = [&](const fs::path& path) {
        const std::string bytes = readBytes(path);
        writeBytes(path, bytes.substr(0, bytes.size() - 1));
    };
    // An empty damage function leaves the archive as writeZip made it. The message is only a part
    // of the expected output, searched for within it.
    struct Case {
        const char* label;
        std::vector<ZipEntry> entries;
        std::function<void(const fs::path&)> damage;
        const char* message;
    };
    // A climb is judged by where the whole name leads: a/../../x goes down one level and up two,
    // so it ends beside the folder. The pair a and A/b clashes because names are compared without
    // regard to case, which makes the same name a file and a folder.
    const std::vector<Case> cases = {
        {"parent climb", {{"ok.txt", good}, {"../../x", "evil"}}, nullptr, "outside the folder: ../../x"},
        {"absolute", {{"ok.txt", good}, {"/abs", "evil"}}, nullptr, "outside the folder: /abs"},
        {"climb after a folder", {{"a/../../x", "evil"}}, nullptr, "outside the folder"},
        {"backslash climb", {{"a\\..\\..\\x", "evil"}}, nullptr, "outside the folder"},
        {"backslash absolute", {{"\\abs", "evil"}}, nullptr, "outside the folder"},
        {"drive", {{"C:/x", "evil"}}, nullptr, "outside the folder"},
        {"only dots", {{"./", ""}}, nullptr, "outside the folder"},
        {"symbolic link",
         {{"ok.txt", good}, {"link", "/etc/passwd", true}},
         nullptr,
         "link or special file: link"},
        {"file and folder", {{"a", "file"}, {"A/b", "file"}}, nullptr, "name used as file and folder"},
        {"cut one byte short", {{"ok.txt", good}}, cutOneByte, "not a readable zip archive"},
        {"corrupt CRC",
         {{"ok.txt", good}, {"bad.txt", "CORRUPT-ME" + good, false, true}},
         flipData,
         "damaged entry: bad.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        writeZip(zip, c.entries);
        if (c.damage) c.damage(zip);
        const auto [ok, printed] = unzip(zip);
        EXPECT_FALSE(ok);
        EXPECT_NE(printed.find("[CUnzipper] "), std::string::npos) << printed;
        EXPECT_NE(printed.find(c.message), std::string::npos) << printed;
        // Looks at the parent of the target folder, so a leftover folder counts as a failure as
        // well as a leftover file.
        EXPECT_FALSE(fs::exists(sandbox / "out"))
            << "written: " << ::testing::PrintToString(listTree(sandbox / "out"));
        EXPECT_EQ(listTree(sandbox / "in"), std::vector<std::string>{"package.zip"});
        // Clears what a failing case may have written, so that the next case is judged on its own.
        fs::remove_all(sandbox / "out");
    }
}

TEST_F(UnzipperTest, MissingZipAndFlatUnpackFail) {
    auto [ok, printed] = unzip(sandbox / "in" / "missing.zip");
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("[CUnzipper] cannot open"), std::string::npos) << printed;

    writeZip(zip, {{"a/b.txt", "b"}});
    ::testing::internal::CaptureStdout();
    // With true as the last argument the call is refused before the folder is made. The same
    // archive then unpacks with false, which shows that the flag alone was the reason. Both calls
    // go through the wide-string form.
    EXPECT_FALSE(CUnzipper::Unzip(zip.wstring(), out.wstring(), true));
    EXPECT_NE(::testing::internal::GetCapturedStdout().find("[CUnzipper]"), std::string::npos);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_TRUE(CUnzipper::Unzip(zip.wstring(), out.wstring(), false));
    EXPECT_EQ(readBytes(out / "a/b.txt"), "b");
}

// A damaged later entry keeps the files already in the folder as they were.
TEST_F(UnzipperTest, DamagedEntryLeavesExistingFilesUntouched) {
    fs::create_directories(out);
    writeBytes(out / "first.txt", "old first");
    // The intact entry comes first and has a file to replace, so an unpack that wrote entry by
    // entry would have changed first.txt before it met the damaged one.
    writeZip(zip, {{"first.txt", "new first"}, {"sub/second.txt", "CORRUPT-ME second", false, true}});
    std::string bytes = readBytes(zip);
    bytes[bytes.find("CORRUPT-ME")] ^= 0x20;
    writeBytes(zip, bytes);
    EXPECT_FALSE(unzip(zip).first);
    EXPECT_EQ(listTree(out), std::vector<std::string>{"first.txt"});
    EXPECT_EQ(readBytes(out / "first.txt"), "old first");
}

// The caller learns why an unpack failed: a full disk (the write fails with ENOSPC, here through
// the test hook) is the system's error, a damaged archive is none; either leaves the folder as it was.
TEST_F(UnzipperTest, AFullDiskIsToldApartFromADamagedArchive) {
    fs::create_directories(out);
    writeBytes(out / "first.txt", "old first");
    const fs::path damaged = sandbox / "in" / "damaged.zip";
    // The damaged archive holds the same name as the file on disk, so that file is at stake in
    // both cases.
    writeZip(damaged, {{"first.txt", "CORRUPT-ME first", false, true}});
    std::string bytes = readBytes(damaged);
    bytes[bytes.find("CORRUPT-ME")] ^= 0x20;
    writeBytes(damaged, bytes);
    writeZip(zip, {{"first.txt", "new first"}, {"sub/second.txt", "second"}});
    const struct {
        const char* what;
        fs::path archive;
        bool diskFull;
        int error;
    } cases[] = {
        {"a full disk", zip, true, ENOSPC},
        {"a damaged archive", damaged, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The variable is set around this one call and removed right after it, because the second
        // case and the last unpack must run without the hook.
        if (c.diskFull) ::setenv("DOVA_FAULT_INJECT", "no-space-on-unzip", 1);
        auto [ok, printed] = unzip(c.archive);
        ::unsetenv("DOVA_FAULT_INJECT");
        EXPECT_FALSE(ok);
        EXPECT_EQ(CUnzipper::lastSystemError(), c.error);
        // Only a system error has a text of its own to look for; for 0 the message is left
        // unchecked here.
        if (c.error) {
            EXPECT_NE(printed.find(std::strerror(c.error)), std::string::npos) << printed;
        }
        EXPECT_EQ(listTree(out), std::vector<std::string>{"first.txt"});
        EXPECT_EQ(readBytes(out / "first.txt"), "old first");
    }
    // The archive that failed on the full disk unpacks once the hook is gone, and a success
    // reports no system error.
    EXPECT_TRUE(unzip(zip).first);
    EXPECT_EQ(CUnzipper::lastSystemError(), 0);
}

// The read-only file is the last entry, so the refusal has to come from a check of all targets
// before the first write. Otherwise new.txt would already be replaced and the sub folder would
// exist.
TEST_F(UnzipperTest, ReadOnlyTargetRefusesTheArchiveBeforeAnyFileChanges) {
    fs::create_directories(out);
    writeBytes(out / "new.txt", "old new");
    writeBytes(out / "readonly.txt", "kept");
    fs::permissions(out / "readonly.txt", fs::perms::owner_write, fs::perm_options::remove);
    writeZip(zip, {{"new.txt", "replaced"}, {"sub/a.txt", "a"}, {"readonly.txt", "replaced"}});
    const auto [ok, printed] = unzip(zip);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("read-only"), std::string::npos) << printed;
    EXPECT_EQ(listTree(out), (std::vector<std::string>{"new.txt", "readonly.txt"}));
    EXPECT_EQ(readBytes(out / "new.txt"), "old new");
    EXPECT_EQ(readBytes(out / "readonly.txt"), "kept");
}

TEST_F(UnzipperTest, TooManyEntriesAreRefused) {
    std::vector<ZipEntry> entries;
    // The loop includes the limit itself, so the archive holds exactly one entry more than is
    // allowed. Empty stored entries keep it small.
    for (std::uint64_t i = 0; i <= CUnzipper::kMaxEntries; ++i)
        entries.push_back({"f" + std::to_string(i), "", false, true});
    writeZip(zip, entries);
    const auto [ok, printed] = unzip(zip);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("too many entries"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(out));
}

// Announced sizes beyond the limit are refused before anything is unpacked:
// the unpacked sizes of two entries are raised in both headers.
TEST_F(UnzipperTest, OversizedArchiveIsRefused) {
    writeZip(zip, {{"a.bin", std::string(100, 'A')}, {"b.bin", std::string(100, 'B')}});
    std::string bytes = readBytes(zip);
    const std::uint32_t huge = 0x30000000;  // 768 MiB each, 1.5 GiB together
    auto put = [&](std::size_t at) {
        // Zip headers store numbers with the lowest byte first, so 0x30000000 is written as 00 00
        // 00 30.
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((huge >> (8 * i)) & 0xff);
    };
    // In a local header the unpacked size starts 22 bytes after the signature.
    for (std::size_t at = bytes.find("PK\x03\x04"); at != std::string::npos;
         at = bytes.find("PK\x03\x04", at + 4))
        put(at + 22);
    // The central directory repeats the size, here 24 bytes after its signature. Both copies are
    // raised so that the two headers still agree.
    for (std::size_t at = bytes.find("PK\x01\x02"); at != std::string::npos;
         at = bytes.find("PK\x01\x02", at + 4))
        put(at + 24);
    writeBytes(zip, bytes);
    const auto [ok, printed] = unzip(zip);
    EXPECT_FALSE(ok);
    EXPECT_NE(printed.find("[CUnzipper] archive too large"), std::string::npos) << printed;
    EXPECT_FALSE(fs::exists(out));
}

// Random byte damage to a small valid archive: never a crash, never a file
// outside the folder. Bounded by a fixed number of rounds.
TEST_F(UnzipperTest, MutatedArchivesStayInsideTheFolder) {
    writeZip(zip, {{"d/", ""},
                   {"d/a.txt", "alpha alpha alpha alpha"},
                   {"d/e/b.txt", "bravo", false, true},
                   {"c.txt", std::string(300, 'c')}});
    const std::string original = readBytes(zip);
    // The fixed seed makes each run damage the same bytes, so a round number in a failure message
    // can be reproduced.
    std::mt19937 random(20261214);
    int succeeded = 0;
    for (int round = 0; round < 150; ++round) {
        std::string bytes = original;
        const int flips = 1 + static_cast<int>(random() % 4);
        for (int f = 0; f < flips; ++f) {
            const std::size_t at = random() % bytes.size();
            // Dots and slashes are favoured over random bytes because they can turn a name into
            // one that climbs or is absolute: a third of the changes are dots and two ninths are
            // slashes.
            bytes[at] = (random() % 3 == 0) ? '.' : (random() % 3 == 0 ? '/' : static_cast<char>(random()));
        }
        writeBytes(zip, bytes);
        ::testing::internal::CaptureStdout();
        // A damaged archive may be taken or refused; both are fine here, and the count is only
        // needed for the check after the loop.
        succeeded += CUnzipper::Unzip(zip.string(), out.string(), false);
        ::testing::internal::GetCapturedStdout();
        // Lists the whole sandbox and not just the target, so a file that landed beside the folder
        // is seen.
        const std::vector<std::string> top = listTree(sandbox);
        for (const std::string& name : top)
            ASSERT_TRUE(name.rfind("in/", 0) == 0 || name == "in/" || name.rfind("out/", 0) == 0 ||
                        name == "out/")
                << "round " << round << " wrote " << name;
        ASSERT_EQ(listTree(sandbox / "in"), std::vector<std::string>{"package.zip"});
        fs::remove_all(sandbox / "out");
    }
    // Guards the test itself: if each archive were refused, the rounds would not have tried the
    // writing part at all.
    EXPECT_GT(succeeded, 0);  // some damage falls where it changes nothing that is checked
}

}  // namespace
