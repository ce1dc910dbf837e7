/*
 * Tests the file classes against real files in a temporary folder and against memory buffers. They
 * check that failures come back as results and error codes, that positions and lengths follow from
 * reads, writes and seeks, and that text mode translates line ends. Several steps reuse one file
 * object or build on bytes written earlier in the same test, so their order matters.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "base/LastError.h"
#include "mfc/CFile.h"

namespace {
// Gives a test its own folder and removes it at the end, even when an assertion leaves the test
// early.
class TempFolder {
public:
    TempFolder() {
        // mkdtemp writes the final name into this array, so it has to be writable and cannot be a
        // string literal.
        char tmpl[] = "/tmp/dova-mfc-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempFolder() {
        // Errors are collected here rather than thrown, since an exception leaving a destructor
        // would end the program.
        std::error_code ec;
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        // Gives the owner full access again, because a test may have left a file read-only.
        for (auto& e : std::filesystem::directory_iterator(m_path, ec))
            std::filesystem::permissions(e.path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }
    std::string read(const std::string& rel) const {
        std::ifstream in(*this / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
}  // namespace

TEST(CFile, OpenModesAndFailuresAreResults) {
    TempFolder t;
    CFile f;
    EXPECT_FALSE(f.Open((t / "missing.bin").c_str(), CFile::modeRead));
    EXPECT_EQ(f.LastError(), ERROR_FILE_NOT_FOUND);
    CFileException ex;
    EXPECT_FALSE(f.Open((t / "no/dir/x.bin").c_str(), CFile::modeRead, &ex));
    EXPECT_EQ(ex.m_cause, 3);
    EXPECT_EQ(f.Read(nullptr, 4), 0u);

    ASSERT_TRUE(f.Open((t / "Data.bin").c_str(), CFile::modeCreate | CFile::modeWrite));
    EXPECT_TRUE(f.Write("0123456789", 10));
    EXPECT_EQ(f.GetLength(), 10u);
    // Three back from the end of ten is 7, so "AB" replaces the bytes at 7 and 8 and the final 9
    // survives.
    EXPECT_EQ(f.Seek(-3, CFile::end), 7u);
    EXPECT_TRUE(f.Write("AB", 2));
    // The position is 9, so the target would lie before the start of the file.
    EXPECT_EQ(f.Seek(-20, CFile::current), CFile::kBadPosition);
    f.Close();
    EXPECT_EQ(t.read("Data.bin"), "0123456AB9");

    // Case-insensitive open, read, seek; a read-only open refuses writes.
    ASSERT_TRUE(f.Open((t / "DATA.BIN").c_str(), CFile::modeRead | CFile::shareDenyWrite));
    char buf[16] = {};
    EXPECT_EQ(f.Read(buf, 4), 4u);
    EXPECT_STREQ(buf, "0123");
    f.SeekToBegin();
    // Asking for more than is left gives a short count, and the next read gives 0 at the end.
    EXPECT_EQ(f.Read(buf, 16), 10u);
    EXPECT_EQ(f.Read(buf, 16), 0u);
    EXPECT_FALSE(f.Write("x", 1));
    // The name is the one passed to Open(), not the spelling on disk.
    EXPECT_EQ(f.GetFileName(), L"DATA.BIN");
    f.Close();

    // modeNoTruncate keeps the contents; read-write switches direction safely.
    ASSERT_TRUE(
        f.Open((t / "data.bin").c_str(), CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite));
    // Reading takes "01", writing puts "zz" over "23", and the next read goes on with "45".
    // Cutting to five bytes then leaves "01zz4".
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_TRUE(f.Write("zz", 2));
    EXPECT_EQ(f.Read(buf, 2), 2u);
    EXPECT_EQ(std::string(buf, 2), "45");
    EXPECT_TRUE(f.SetLength(5));
    f.Close();
    EXPECT_EQ(t.read("Data.bin"), "01zz4");

    std::filesystem::permissions(t / "Data.bin", std::filesystem::perms::owner_read);
    EXPECT_FALSE(f.Open((t / "data.bin").c_str(), CFile::modeWrite));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    // POSIX lets a file be unlinked according to its folder's permissions, so refusing a read-only
    // file takes a check beyond unlink itself.
    EXPECT_FALSE(CFile::Remove((t / "data.bin").c_str()));
}

TEST(CMemFile, GrowsOwnBufferAndRespectsAttachedOnes) {
    CMemFile m(4);
    EXPECT_TRUE(m.Write("hello world", 11));
    EXPECT_EQ(m.GetLength(), 11u);
    EXPECT_EQ(m.Seek(6, CFile::begin), 6u);
    char buf[8] = {};
    EXPECT_EQ(m.Read(buf, 8), 5u);
    EXPECT_STREQ(buf, "world");
    m.Seek(13, CFile::begin);  // writing past the end fills the gap with zeros
    EXPECT_TRUE(m.Write("!", 1));
    // The old length was 11, so bytes 11 and 12 form the gap and "!" lands at 13.
    EXPECT_EQ(m.GetLength(), 14u);
    EXPECT_EQ(m.data()[11], 0);
    // Detach() hands the buffer over to the caller, who has to release it with free().
    BYTE* owned = m.Detach();
    std::free(owned);

    BYTE fixed[4] = {'a', 'b', 'c', 'd'};
    CMemFile r(fixed, 4);  // no growth: a file of the buffer's size
    EXPECT_EQ(r.GetLength(), 4u);
    EXPECT_EQ(r.Read(buf, 8), 4u);
    r.SeekToBegin();
    EXPECT_TRUE(r.Write("AB", 2));
    EXPECT_FALSE(r.Write("CDE", 3));  // would pass the caller's buffer
    EXPECT_EQ(fixed[0], 'A');
}

TEST(CStdioFile, TextModeTranslatesLineEnds) {
    TempFolder t;
    {
        // The inner scope closes the file, so that the contents are complete when they are read
        // back below.
        CStdioFile out((t / "text.txt").c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeText);
        ASSERT_TRUE(out.IsOpen());
        EXPECT_TRUE(out.WriteString("one\ntwo\n"));
        EXPECT_TRUE(out.WriteString(L"caf\u00e9"));
    }
    // Each LF was stored as CR LF, and the wide text as UTF-8, where U+00E9 is C3 A9.
    EXPECT_EQ(t.read("text.txt"), "one\r\ntwo\r\ncaf\xC3\xA9");
    { std::ofstream(t / "mixed.txt", std::ios::binary) << "a\r\nb\nc\rd\r\n\r\nlast"; }
    CStdioFile in;
    ASSERT_TRUE(in.Open((t / "MIXED.TXT").c_str(), CFile::modeRead | CFile::typeText));
    std::vector<std::string> lines;
    std::string line;
    while (in.ReadString(line)) lines.push_back(line);
    // A CR is dropped only in front of an LF, so the lone one in "c\rd" stays. The last line
    // counts although it has no line end.
    EXPECT_EQ(lines, (std::vector<std::string>{"a", "b", "c\rd", "", "last"}));
    in.SeekToBegin();
    char buf[8];
    ASSERT_NE(in.ReadString(buf, 8), nullptr);
    // This overload keeps the line end in the buffer, unlike the std::string one above.
    EXPECT_STREQ(buf, "a\n");
    ASSERT_NE(in.ReadString(buf, 2), nullptr);  // cut at max - 1
    EXPECT_STREQ(buf, "b");
    in.Close();

    CStdioFile bin((t / "text.txt").c_str(), CFile::modeRead | CFile::typeBinary);
    CString wide;
    ASSERT_TRUE(bin.ReadString(wide));
    EXPECT_EQ(wide, L"one\r");  // binary mode keeps the CR
    ASSERT_TRUE(bin.ReadString(wide));
    // Passes over the second line to reach the last.
    ASSERT_TRUE(bin.ReadString(wide));
    EXPECT_EQ(wide, L"caf\u00e9");
    EXPECT_FALSE(bin.ReadString(wide));
}
