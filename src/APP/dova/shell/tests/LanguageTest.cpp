/*
 * Checks how language files are loaded and how texts are looked up in them by key. Most tests
 * write chosen bytes to a temporary file, load it by its path, and compare what getText returns
 * with the file's value or the caller's default. The rest cover the process-wide pointer to the
 * language object, loads that run while other threads look texts up, and the built-in English
 * texts that stand in when a file is damaged or missing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TempFolder.h"
#include "base/Unicode.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace {

// FF FE is the little-endian byte order mark; it marks the bytes after it as UTF-16, while the
// tests' files without it are read as single-byte text.
std::string utf16File(const std::wstring& text) {
    return "\xFF\xFE" + dova::wideToUtf16le(text);
}

// The folder lives as long as the language object, so a test can load a second path from it later.
struct Loaded {
    TempFolder dir;
    CTessiLanguage language;
    Loaded(const std::string& bytes) {
        dir.write("lang.txt", bytes);
        language.loadLanguage(toWideString(dir.file("lang.txt")).c_str());
    }
};

}  // namespace

TEST(Language, LookupRulesOverAUtf16File) {
    Loaded l(
        utf16File(L"MSG_TITLE_LONGER=Longer\r\n"
                  L"MSG_TITLE = dova title \r\n"
                  L"IDC_A=mentions IDC_B inside\r\n"
                  L"IDC_B=bee\r\n"
                  L"IDC_EMPTY=\r\n"
                  L"IDC_TWO=one\\ntwo\\tend\\r!\r\n"
                  L"IDC_TAB\t=\ttabbed\r\n"
                  L"IDC_LAST="));
    struct Row {
        const wchar_t* key;
        // Blanks to add before and after the value. They count for an empty value too: IDC_EMPTY
        // with 0 and 0 gives the default, but with 2 and 1 it gives three blanks.
        int lead, trail;
        const wchar_t* expect;
    } rows[] = {
        // A longer key on an earlier line holds the first occurrence: no value.
        {L"MSG_TITLE", 0, 0, L"default"},
        {L"MSG_TITLE_LONGER", 0, 0, L"Longer"},
        // First occurrence inside another line's value, not followed by '='.
        {L"IDC_B", 0, 0, L"default"},
        {L"IDC_A", 1, 1, L" mentions IDC_B inside "},
        {L"IDC_EMPTY", 0, 0, L"default"},
        {L"IDC_EMPTY", 2, 1, L"   "},
        {L"IDC_TWO", 0, 0, L"one\r\ntwo\tend\r!"},
        {L"IDC_TAB", 0, 0, L"tabbed"},
        {L"IDC_LAST", 0, 0, L"default"},
        {L"IDC_MISSING", 0, 0, L"default"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(l.language.getText(r.key, L"default", r.lead, r.trail), r.expect)
            << dova::wideToUtf8(r.key);
}

TEST(Language, FileFormsAndFailures) {
    struct Row {
        const char* name;
        // Without the mark, both spellings of the same letter must work: the UTF-8 pair C3 BC and
        // the single Latin-1 byte FC each come out as U+00FC.
        std::string bytes;
        const wchar_t* key;
        const wchar_t* expect;
    } rows[] = {
        // UTF-16 with LF-only line ends: the value runs on to the next CR.
        {"utf16-lf", utf16File(L"A=first\nB=second\r\nC=third\r\n"), L"A", L"first\nB=second"},
        {"utf16-lf-c", utf16File(L"A=first\nB=second\r\nC=third\r\n"), L"C", L"third"},
        {"utf16-japanese", utf16File(L"MSG_X=\u65E5\u672C\u8A9E\r\n"), L"MSG_X", L"\u65E5\u672C\u8A9E"},
        // Single-byte files: lines get CR LF, so LF-only files work.
        {"single-lf", "A=first\nB=second\n", L"A", L"first"},
        {"single-crlf", "A=first\r\nB=second\r\n", L"B", L"second"},
        {"single-latin1", "T=Merhaba d\xFCnya\r\n", L"T", L"Merhaba d\u00FCnya"},
        {"single-utf8", "T=G\xC3\xBCle g\xC3\xBCle\n", L"T", L"G\u00FCle g\u00FCle"},
        {"empty-file", "", L"A", L"dflt"},
    };
    for (const Row& r : rows) {
        Loaded l(r.bytes);
        EXPECT_EQ(l.language.getText(r.key, L"dflt"), r.expect) << r.name;
    }
}

TEST(Language, MissingFileEmptiesTheText) {
    Loaded l("A=value\n");
    // Shows that there is a text to lose; without it the checks after the failed load would prove
    // nothing.
    ASSERT_EQ(l.language.getText(L"A", L"d"), L"value");
    // A failed load must drop the old text, not keep the last good file.
    l.language.loadLanguage(toWideString(l.dir.file("nope.txt")).c_str());
    EXPECT_EQ(l.language.length(), 0u);
    EXPECT_EQ(l.language.getText(L"A", L"d"), L"d");
}

TEST(Language, ProcessPointerFollowsTheObject) {
    {
        CTessiLanguage language;
        // Registers the address of a local object. Its destructor has to clear the pointer, or
        // getProcessLanguage would hand out a dead object once the inner block ends.
        setProcessLanguage(&language);
        EXPECT_EQ(getProcessLanguage(), &language);
    }
    EXPECT_EQ(getProcessLanguage(), nullptr);
}

// Loads on one thread while workers look texts up: every lookup sees one whole file.
TEST(Language, LoadsRacingLookups) {
    TempFolder dir;
    dir.write("en.txt", "MSG_A=english\nMSG_B=two\n");
    dir.write("tr.txt", utf16File(L"MSG_A=t\u00FCrk\u00E7e\r\nMSG_B=iki\r\n"));
    const std::wstring en = toWideString(dir.file("en.txt")), tr = toWideString(dir.file("tr.txt"));
    CTessiLanguage language;
    language.loadLanguage(en.c_str());
    std::atomic<bool> stop{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                std::wstring a = language.getText(L"MSG_A", L"english");
                // The default equals the English value, so what raises the count is a text that
                // belongs to neither file, such as a mix of the two.
                if (a != L"english" && a != L"t\u00FCrk\u00E7e") ++bad;
            }
        });
    // Starts with Turkish at i = 0 and alternates, so each load swaps both the text and the
    // encoding under the readers.
    for (int i = 0; i < 200; ++i) language.loadLanguage((i % 2 ? en : tr).c_str());
    stop = true;
    // The readers hold language, stop and bad by reference, so they must end before the count is
    // read and before these go out of scope.
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad.load(), 0);
}

// A damaged language file blanks nothing: keys it does not give come from the built-in English
// texts (even where the caller's default is empty); a file's own value still comes first.
TEST(Language, ADamagedFileFallsBackToTheBuiltInEnglishTexts) {
    struct Row {
        const char* name;
        // The random bytes are given with a length because a zero byte sits among them and would
        // otherwise end the string early.
        std::string bytes;
    } rows[] = {
        {"zeros after the mark", std::string("\xFF\xFE", 2) + std::string(64, '\0')},
        {"random bytes", std::string("\x9c\x01\xfe\x7f\x00\x13garbage\xc3", 15)},
        {"cut inside its first line", "MSG_TESSI_CL"},
        {"missing", ""},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // The "missing" row starts from an empty file and then loads a path that does not exist.
        // Nothing is looked up in between, so the one notice is still to come when the capture
        // starts.
        Loaded l(r.bytes);
        if (std::string(r.name) == "missing")
            l.language.loadLanguage(toWideString(l.dir.file("nope.txt")).c_str());
        ::testing::internal::CaptureStdout();
        // This lookup has to come first: the notice names the first key that was missed, and the
        // log is searched for this one.
        EXPECT_EQ(l.language.getText(L"MSG_DOWNDLOAD_FAILED", L""),
                  L"OOPs! Downloading failed. You can update it later.");
        EXPECT_EQ(l.language.getText(L"MSG_TESSI_CLOSE", L""), L"Do you want to exit dova?");
        // A key that neither the file nor the built-in texts know still gets the caller's default.
        EXPECT_EQ(l.language.getText(L"NO_SUCH_KEY", L"dflt"), L"dflt");
        const std::string log = ::testing::internal::GetCapturedStdout();
        // Said once, naming the file and the first key that was missed.
        const std::size_t at = log.find("built-in English texts stand in");
        ASSERT_NE(at, std::string::npos) << log;
        // Searching on from just past the first hit finds a second notice if there is one; two
        // keys fell back above, yet only one may be reported.
        EXPECT_EQ(log.find("built-in English texts stand in", at + 1), std::string::npos) << log;
        EXPECT_NE(log.find("(MSG_DOWNDLOAD_FAILED)"), std::string::npos) << log;
    }
    ::testing::internal::CaptureStdout();
    // Made after the capture starts, so a notice given while loading would be caught as well as
    // one from the lookup.
    Loaded healthy("MSG_TESSI_CLOSE=Quit now?\n");
    EXPECT_EQ(healthy.language.getText(L"MSG_TESSI_CLOSE", L""), L"Quit now?");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().find("stand in"), std::string::npos);
}
