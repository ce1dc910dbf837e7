// Recursive folder copies and moves on real folders.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "base/Path.h"
#include "base/Unicode.h"
#include "online/RecursiveFileOps.h"
#include "ui/UiSystem.h"

namespace fs = std::filesystem;

namespace {

// Works in a fresh folder under /tmp for each test, with the headless user interface, so that
// message boxes are answered from a list the test fills in.
class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array and not a string literal, because mkdtemp puts the real name over the X
        // characters.
        char pattern[] = "/tmp/fileops-XXXXXX";
        m_root = mkdtemp(pattern);
        dova::ui::initBackend("headless");
    }
    void TearDown() override {
        // The list of answers belongs to the user interface and not to this object, so what one
        // test leaves over could answer a box in the next.
        dova::ui::clearMessageBoxAnswers();
        // With an error code remove_all does not throw, so a failed cleanup does not fail the
        // test.
        std::error_code error;
        fs::remove_all(m_root, error);
    }
    // Creates the parent folders too. The stream is a temporary, closed at the end of its
    // statement, so the bytes are on disk when the path is returned.
    std::string make(const std::string& relative, const std::string& bytes = "x") {
        std::string full = m_root + "/" + relative;
        fs::create_directories(fs::path(full).parent_path());
        std::ofstream(full) << bytes;
        return full;
    }
    std::wstring w(const std::string& relative) const { return dova::utf8ToWide(m_root + "/" + relative); }
    std::string read(const std::string& relative) const {
        std::string bytes;
        dova::readFile(m_root + "/" + relative, bytes);
        return bytes;
    }
    std::string m_root;
};

// Three copies into the same folder take the names report.txt, Copy of report.txt and Copy (1) of
// report.txt.
TEST_F(FileOpsTest, CopyNamesWithoutOverwrite) {
    make("src/report.txt", "r");
    fs::create_directories(m_root + "/dst");
    CRecursiveFileOps ops;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(ops.copyFolderContents(w("src"), w("dst"), false));
    EXPECT_EQ("r", read("dst/report.txt"));
    EXPECT_EQ("r", read("dst/Copy of report.txt"));
    EXPECT_EQ("r", read("dst/Copy (1) of report.txt"));
    // The name after a numbered copy counts on from its number instead of adding another prefix,
    // and the folder part is kept with either kind of slash.
    EXPECT_EQ(L"a/Copy (2) of report.txt", CRecursiveFileOps::nextCopyName(L"a/Copy (1) of report.txt"));
    EXPECT_EQ(L"a\\Copy of noext", CRecursiveFileOps::nextCopyName(L"a\\noext"));

    // With overwriting on, the file keeps its name and its content is replaced, so no fourth name
    // appears.
    ops.m_overwrite = true;
    make("src/report.txt", "new");
    ASSERT_TRUE(ops.copyFolderContents(w("src"), w("dst"), false));
    EXPECT_EQ("new", read("dst/report.txt"));
    EXPECT_FALSE(fs::exists(m_root + "/dst/Copy (2) of report.txt"));
}

// All cases ask for a move, so a wrongly accepted one would show in the checks after the loop.
// Copying a folder to where it already is, and copying an empty one, count as success.
TEST_F(FileOpsTest, RefusalsAndNoOps) {
    make("pkg/a.txt");
    make("file.txt");
    fs::create_directories(m_root + "/empty");
    fs::create_directories(m_root + "/dst");
    struct Case {
        std::wstring source, destination;
        bool ok;
        std::wstring errorEnd;
    } cases[] = {
        {w("pkg"), dova::utf8ToWide(m_root), true, L"No error"},  // source directly inside the destination
        {w("PKG"), dova::utf8ToWide(m_root), true, L"No error"},  // in any letter case
        {w("pkg"), w("file.txt"), false, L" not folder"},
        {w("file.txt"), w("dst"), false, L" not folder"},
        {w("nothing"), w("dst"), false, L" not found"},
        {w("pkg"), w("nothing"), false, L" not found"},
        {w("empty"), w("dst"), true, L"No error"},
    };
    for (const Case& c : cases) {
        // A new object per case, so that an error text from one case cannot be read in the next.
        CRecursiveFileOps ops;
        EXPECT_EQ(c.ok, ops.copyFolderContents(c.source, c.destination, true)) << dova::wideToUtf8(c.source);
        const std::wstring& text = ops.errorText();
        // Compares just the end of the text. The length is checked first because the subtraction
        // would wrap around for a shorter text and compare() would throw.
        EXPECT_TRUE(text.size() >= c.errorEnd.size() &&
                    text.compare(text.size() - c.errorEnd.size(), c.errorEnd.size(), c.errorEnd) == 0)
            << dova::wideToUtf8(text);
    }
    EXPECT_EQ("x", read("pkg/a.txt"));  // nothing moved
    EXPECT_TRUE(fs::is_empty(m_root + "/dst"));
}

// A move copies first and asks afterwards: answering No leaves the read-only source in place
// beside its copy, while the writable file is moved as usual.
TEST_F(FileOpsTest, MoveAsksBeforeDeletingReadOnlySources) {
    make("src/ro.txt", "ro");
    make("src/rw.txt", "rw");
    dova::setReadOnly(m_root + "/src/ro.txt", true);
    fs::create_directories(m_root + "/dst");
    // The text is matched letter by letter against the message box, so it must keep the spelling
    // of the program's message.
    dova::ui::addMessageBoxAnswer(L"ro.txt is read olny. Do you want delete it?", IDNO);
    CRecursiveFileOps ops;
    ASSERT_TRUE(ops.copyFolderContents(w("src"), w("dst"), true));
    EXPECT_EQ("ro", read("dst/ro.txt"));
    EXPECT_EQ("rw", read("dst/rw.txt"));
    EXPECT_TRUE(fs::exists(m_root + "/src/ro.txt"));
    EXPECT_FALSE(fs::exists(m_root + "/src/rw.txt"));
    // After a No the call still returns true; this flag is what tells the caller that the move was
    // not complete.
    EXPECT_TRUE(ops.m_aborted);

    // Cancel ends the operation as a failure.
    make("src2/ro.txt", "ro");
    dova::setReadOnly(m_root + "/src2/ro.txt", true);
    fs::create_directories(m_root + "/dst2");
    // The earlier No is cleared because its text also fits the box for src2/ro.txt.
    dova::ui::clearMessageBoxAnswers();
    dova::ui::addMessageBoxAnswer(L"read olny", IDCANCEL);
    CRecursiveFileOps cancelled;
    EXPECT_FALSE(cancelled.copyFolderContents(w("src2"), w("dst2"), true));
    // A cancel returns false but sets no error code, so a caller can tell it from a real failure
    // by the 0.
    EXPECT_EQ(0u, cancelled.errorCode());
    EXPECT_TRUE(fs::exists(m_root + "/src2/ro.txt"));
}

// With a limit of 1 one subfolder is entered: a is moved, b stays behind in the source, and the
// call still succeeds. The checks count on a being visited before b.
TEST_F(FileOpsTest, DescentLimitCountsFoldersEnteredAndLinksAreNeverFollowed) {
    make("src/a/1.txt");
    make("src/b/2.txt");
    make("src/c/3.txt");
    make("outside/secret.txt", "s");
    // One link to a folder and one to a file, both leading out of the source; neither may be
    // copied, and the file behind them must be left untouched.
    fs::create_directory_symlink(m_root + "/outside", m_root + "/src/link");
    fs::create_symlink(m_root + "/outside/secret.txt", m_root + "/src/filelink.txt");
    fs::create_directories(m_root + "/dst");
    CRecursiveFileOps ops;
    ops.m_descentLimit = 1;
    ASSERT_TRUE(ops.copyFolderContents(w("src"), w("dst"), true));
    EXPECT_TRUE(fs::exists(m_root + "/dst/a/1.txt"));
    EXPECT_FALSE(fs::exists(m_root + "/dst/b"));
    EXPECT_FALSE(fs::exists(m_root + "/dst/link"));
    EXPECT_FALSE(fs::exists(m_root + "/dst/filelink.txt"));
    EXPECT_EQ("s", read("outside/secret.txt"));
    EXPECT_TRUE(fs::exists(m_root + "/src/b/2.txt"));
}

}  // namespace
