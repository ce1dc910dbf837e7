/*
 * Tests how Windows-style paths and file calls map onto a POSIX file system: case-insensitive
 * lookup, wildcard listing, Win32 error codes and atomic writes. Each test that touches files
 * works in its own TempDir, and those that need relative paths move the application root there
 * through RootScope. Many steps depend on the files left by the steps before them, so order within
 * a test matters. Error codes are read straight after the failing call, before another call can
 * replace them.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TempDir.h"
#include "base/FileApi.h"
#include "base/LastError.h"
#include "base/Path.h"

namespace {
// Points the application root at a folder for one test.
class RootScope {
public:
    // The old root is saved in the initializer list, before the body replaces it. Restoring it in
    // the destructor also covers a test that leaves early through a failed ASSERT.
    explicit RootScope(const std::string& root) : m_old(dova::appRoot()) { dova::setAppRoot(root); }
    ~RootScope() { dova::setAppRoot(m_old); }

private:
    std::string m_old;
};

std::vector<std::string> names(const std::vector<dova::DirEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.name);
    return out;
}
}  // namespace

TEST(PathLayer, ResolutionTable) {
    TempDir t;
    t.write("Data/Models/Head.X", "x");
    // Two folders that differ only by case need a case-sensitive file system. "dup/a" then picks
    // DUP, because 'U' (0x55) sorts below 'u' (0x75).
    t.write("Dup/a", "");
    t.write("DUP/a", "");
    RootScope root(t.path());
    const std::string r = t.path();
    struct Case {
        std::string in;
        std::string expect;
    } cases[] = {
        {"Data/Models/Head.X", r + "/Data/Models/Head.X"},            // exact
        {"data\\models\\head.x", r + "/Data/Models/Head.X"},          // backslashes, every component by case
        {".\\DATA\\.\\Models\\\\HEAD.x", r + "/Data/Models/Head.X"},  // "." and doubled separators
        {"DATA/Models/missing.txt", r + "/Data/Models/missing.txt"},  // last component missing: kept
        {"data\\NoSub\\HEAD.X", r + "/Data/NoSub/HEAD.X"},            // missing middle: rest as written
        {"nodir/sub/file", r + "/nodir/sub/file"},
        {r + "\\DATA\\models", r + "/Data/Models"},  // absolute
        {"C:" + r + "/data/", r + "/Data"},          // drive dropped, trailing slash
        {"\\\\?\\" + r + "/data", r + "/Data"},
        {"dup/a", r + "/DUP/a"},  // several case matches: the byte-wise smallest, stable
        {"", r},
    };
    // Printing the input on failure identifies which row of the table broke.
    for (const Case& c : cases) EXPECT_EQ(dova::resolvePath(c.in), c.expect) << c.in;
    EXPECT_EQ(dova::resolvePath(std::wstring_view(L"DATA\\MODELS\\head.x")), r + "/Data/Models/Head.X");
    EXPECT_TRUE(dova::fileExists("data/models/HEAD.X"));
    EXPECT_TRUE(dova::directoryExists("DATA"));
    EXPECT_FALSE(dova::fileExists("DATA"));
    // The file holds the single byte "x". A missing file reports -1, which keeps it distinct from
    // an empty one.
    EXPECT_EQ(dova::fileSize("data\\models\\head.x"), 1);
    EXPECT_EQ(dova::fileSize("nothing"), -1);
}

TEST(PathLayer, PathPieces) {
    EXPECT_EQ(dova::folderOf("a\\b\\c.txt"), "a/b");
    EXPECT_EQ(dova::folderOf("c.txt"), "");
    // The root slash is kept, so a file in the root differs from a bare name, whose folder is
    // empty.
    EXPECT_EQ(dova::folderOf("/c.txt"), "/");
    EXPECT_EQ(dova::fileNameOf("a\\b\\c.txt"), "c.txt");
    EXPECT_EQ(dova::joinPath("a/", "\\b"), "a/b");
    EXPECT_EQ(dova::toSlashes("D:\\x\\y"), "/x/y");
}

// Any component that is exactly ".." is refused, even in "a/../b", which would not leave the
// folder. Dots inside a longer name, as in "..b" or "c..", are allowed. A leading separator of
// either kind or a drive prefix is refused as well, while the empty path passes.
TEST(PathLayer, ConfinedRelativePaths) {
    struct Case {
        const char* part;
        bool confined;
    };
    const Case cases[] = {
        {"", true},
        {"skin.png", true},
        {"tex\\skin.png", true},
        {"a/..b/c..", true},
        {"/etc/passwd", false},
        {"\\share\\x", false},
        {"C:skin.png", false},
        {"..", false},
        {"a\\..\\..\\b", false},
        {"a/../b", false},
        {"a/..", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dova::isConfinedRelative(c.part), c.confined) << c.part;
}

TEST(PathLayer, ListingIsFilteredAndSortedIgnoringCase) {
    TempDir t;
    // Each file gets two bytes, which the size check on the first entry relies on.
    for (const char* f : {"b.txt", "A.txt", "c.TXT", "a2.jpg", "noext"}) t.write(f, "12");
    std::filesystem::create_directory(t / "Sub");
    EXPECT_EQ(names(dova::listDirectory(t.path(), "*.txt")),
              (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
    // As on Windows, "*.*" also matches names without a dot, hence noext and Sub.
    EXPECT_EQ(names(dova::listDirectory(t.path(), "*.*")),
              (std::vector<std::string>{"A.txt", "a2.jpg", "b.txt", "c.TXT", "noext", "Sub"}));
    EXPECT_EQ(names(dova::listDirectory(t.path(), "?.TXT")),
              (std::vector<std::string>{"A.txt", "b.txt", "c.TXT"}));
    const auto all = dova::listDirectory(t.path());
    ASSERT_EQ(all.size(), 6u);
    // Sub comes last only because case is ignored: byte order would put 'S' before 'n'. Folders
    // are sorted among the files, not grouped.
    EXPECT_TRUE(all[5].isDirectory);
    EXPECT_EQ(all[0].size, 2u);

    WIN32_FIND_DATAA fd;
    HANDLE h = FindFirstFileA((t.path() + "\\*.*").c_str(), &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    // The first match comes from FindFirstFileA itself, so it has to be stored before the loop
    // asks for the next one.
    std::vector<std::string> seen{fd.cFileName};
    while (FindNextFileA(h, &fd)) seen.emplace_back(fd.cFileName);
    // Checked before FindClose, since running out of entries is told apart from a real failure
    // only by this code.
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    // Unlike listDirectory, the Find calls also report "." and "..", ahead of the sorted names.
    EXPECT_EQ(seen,
              (std::vector<std::string>{".", "..", "A.txt", "a2.jpg", "b.txt", "c.TXT", "noext", "Sub"}));
    // A folder without a match and a missing folder fail alike but leave different error codes.
    EXPECT_EQ(FindFirstFileA((t.path() + "/*.png").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(FindFirstFileA((t.path() + "/missing/*").c_str(), &fd), INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

TEST(PathLayer, FileOperationSemantics) {
    TempDir t;
    t.write("src.txt", "source");
    t.write("dst.txt", "target");
    const std::string src = t / "src.txt", dst = t / "dst.txt";

    // CopyFile: no replace when asked; replaces otherwise; read-only targets refused.
    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), TRUE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_EXISTS);
    EXPECT_EQ(t.read("dst.txt"), "target");
    // The target must resolve to the existing dst.txt; a separate DST.TXT would leave the old text
    // in place for the next check.
    EXPECT_TRUE(CopyFileA(src.c_str(), (t / "DST.TXT").c_str(), FALSE));  // case-insensitive target
    EXPECT_EQ(t.read("dst.txt"), "source");
    EXPECT_TRUE(dova::setReadOnly(dst, true));
    // Exact equality means that no other attribute bit may accompany the read-only one.
    EXPECT_EQ(GetFileAttributesA(dst.c_str()), FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(CopyFileA(src.c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_FALSE(DeleteFileA(dst.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(SetFileAttributesA(dst.c_str(), FILE_ATTRIBUTE_NORMAL));
    EXPECT_FALSE(dova::isReadOnly(dst));
    // A missing source gives FILE_NOT_FOUND, while a missing target folder, tried next, gives
    // PATH_NOT_FOUND.
    EXPECT_FALSE(CopyFileA((t / "none").c_str(), dst.c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(CopyFileA(src.c_str(), (t / "no/dir/x").c_str(), FALSE));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

    // MoveFile: never replaces; MoveFileEx replaces when asked.
    EXPECT_FALSE(MoveFileA(src.c_str(), dst.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MoveFileExA(src.c_str(), dst.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_FALSE(dova::fileExists(src));
    EXPECT_TRUE(MoveFileA(dst.c_str(), (t / "moved.txt").c_str()));
    EXPECT_EQ(t.read("moved.txt"), "source");

    // Folders.
    EXPECT_TRUE(CreateDirectoryA((t / "New").c_str(), nullptr));
    EXPECT_FALSE(CreateDirectoryA((t / "new").c_str(), nullptr));  // exists by case-insensitive match
    EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
    // CreateDirectoryA makes one level only and "a" does not exist yet; createDirectories below
    // builds the whole chain.
    EXPECT_FALSE(CreateDirectoryA((t / "a/b").c_str(), nullptr));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA((t / "NEW").c_str()), FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_TRUE(dova::createDirectories(t / "a/b/c"));
    // The target folder resolves to a/b by case, which the deletion of a/b/M.TXT later depends on.
    EXPECT_TRUE(MoveFileA((t / "moved.txt").c_str(), (t / "A/B/m.txt").c_str()));
    EXPECT_FALSE(RemoveDirectoryA((t / "a/b").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
    // DeleteFileA must refuse a folder; the lookups after this still need "a" to exist.
    EXPECT_FALSE(DeleteFileA((t / "a").c_str()));
    EXPECT_TRUE(DeleteFileA((t / "a/b/M.TXT").c_str()));
    EXPECT_FALSE(DeleteFileA((t / "a/b/m.txt").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetFileAttributesA((t / "gone").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST(PathLayer, AtomicWriteKeepsPermissionsAndLeavesNoTemporaries) {
    TempDir t;
    t.write("f.ini", "old");
    ::chmod((t / "f.ini").c_str(), 0640);
    // The upper-case name must replace the existing f.ini, and the 0640 mode set above has to
    // survive the replacement.
    ASSERT_TRUE(dova::writeFileAtomic(t / "F.INI", "new"));
    EXPECT_EQ(t.read("f.ini"), "new");
    struct stat st;
    ASSERT_EQ(::stat((t / "f.ini").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A single entry proves two things: no temporary file stayed behind and no second file named
    // F.INI appeared.
    EXPECT_EQ(dova::listDirectory(t.path()).size(), 1u);
    EXPECT_FALSE(dova::writeFileAtomic(t / "missing/f", "x"));
}

TEST(PathLayer, RelativePathsUseTheRootNotTheWorkingDirectory) {
    TempDir t;
    t.write("Config/Settings.ini", "x");
    const auto cwd = std::filesystem::current_path();
    {
        RootScope root(t.path());
        EXPECT_TRUE(dova::fileExists("config\\settings.ini"));
        char buf[MAX_PATH];
        // The returned length excludes the terminator, so it equals the path's size.
        EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buf), t.path().size());
        EXPECT_EQ(std::string(buf), t.path());
    }
    // Checked after RootScope ends: neither setting nor restoring the root may change the
    // process's working directory.
    EXPECT_EQ(std::filesystem::current_path(), cwd);
    char exe[MAX_PATH];
    EXPECT_GT(GetModuleFileNameA(nullptr, exe, MAX_PATH), 0u);
    // This ties the test to the executable's path, which must contain "base_tests"; renaming the
    // binary breaks it.
    EXPECT_NE(std::string(exe).find("base_tests"), std::string::npos);
}
