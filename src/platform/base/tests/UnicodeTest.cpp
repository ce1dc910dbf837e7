/*
 * Tests text conversion between UTF-8, UTF-16 and wide strings, the Win32-style converters on top
 * of that, error codes with their texts, and the single-instance lock. The conversion table is run
 * in both directions, so each row checks two functions and a UTF-16 round trip. Only the lock test
 * touches files, and it removes the ones it names.
 */
#include <gtest/gtest.h>

#include "base/LastError.h"
#include "base/SingleInstance.h"
#include "base/Unicode.h"

TEST(Unicode, ConversionTable) {
    struct Case {
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"", L""},
        {"plain ASCII", L"plain ASCII"},
        {"caf\xC3\xA9", L"caf\u00e9"},
        {"\xE4\xB8\xAD\xE6\x96\x87", L"\u4e2d\u6587"},
        {"\xF0\x9F\x98\x80", L"\U0001F600"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dova::utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(dova::wideToUtf8(c.wide), c.utf8);
        EXPECT_EQ(dova::utf16leToWide(dova::wideToUtf16le(c.wide)), c.wide);
    }
    // 0x1F600 - 0x10000 = 0xF600. Its upper ten bits 0x3D give D83D and its lower ten 0x200 give
    // DE00, low byte first. The explicit length is needed because of the 00 byte.
    EXPECT_EQ(dova::wideToUtf16le(L"\U0001F600"), std::string("\x3D\xD8\x00\xDE", 4));  // surrogate pair
    // Broken input becomes U+FFFD, never a failure.
    EXPECT_EQ(dova::utf8ToWide("a\xFF"
                               "b\xC3"),
              L"a\uFFFDb\uFFFD");
    EXPECT_EQ(dova::utf8ToWide("\xC0\xAF"), L"\uFFFD\uFFFD");  // overlong
    // D800 is followed by 'A' instead of a low surrogate: the half pair is replaced and the 'A'
    // must survive.
    EXPECT_EQ(dova::utf16leToWide(std::string("\x00\xD8"
                                              "A\x00",
                                              4)),
              L"\uFFFDA");  // lone surrogate
    // Accented letters fold as well, not just ASCII ones.
    EXPECT_TRUE(
        dova::equalsNoCase(std::string_view("\xC3\x89t\xC3\xA9"), std::string_view("\xC3\xA9T\xC3\x89")));
    // By plain character codes 'B' (66) would come before 'a' (97).
    EXPECT_LT(dova::compareNoCase("apple", "Banana"), 0);
}

TEST(Unicode, Win32Converters) {
    wchar_t wbuf[8];
    // Length -1 means that the input ends at its NUL, which is counted: 4 characters + 1. A zero
    // buffer size asks only for that count.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, nullptr, 0), 5);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "caf\xC3\xA9", -1, wbuf, 8), 5);
    EXPECT_EQ(std::wstring(wbuf), L"caf\u00e9");
    // Six characters do not fit into 3, so the call returns 0 instead of a shortened text.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcdef", 6, wbuf, 3), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    char buf[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, nullptr, 0, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, L"\u00e9", -1, buf, 8, nullptr, nullptr), 3);
    EXPECT_STREQ(buf, "\xC3\xA9");
}

TEST(ErrorTexts, LastErrorIsPerThreadAndCodesHaveTexts) {
    SetLastError(ERROR_ACCESS_DENIED);
    DWORD other = 1;
    // Starting other at 1 proves that the 0 was read in the new thread.
    std::thread([&] { other = GetLastError(); }).join();
    EXPECT_EQ(other, 0u);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    EXPECT_EQ(dova::errorText(ERROR_FILE_NOT_FOUND), "The system cannot find the file specified.");
    EXPECT_EQ(dova::errorText(99999), "Unknown error 99999.");
    EXPECT_EQ(dova::errnoToWin32(ENOENT), ERROR_FILE_NOT_FOUND);
}

TEST(SingleInstance, SecondHolderIsRefusedUntilTheFirstEnds) {
    // The process id keeps test runs at the same time from blocking each other.
    const std::string name = "dova_test_mutex_" + std::to_string(::getpid());
    {
        dova::SingleInstance first(name);
        ASSERT_TRUE(first.acquired());
        // Both holders live in one process, so a lock owned by the process as a whole would
        // wrongly let this one through.
        dova::SingleInstance second(name);
        EXPECT_FALSE(second.acquired());
        EXPECT_TRUE(second.alreadyExists());
        dova::SingleInstance other(name + "/other");  // odd characters stay inside the lock folder
        EXPECT_TRUE(other.acquired());
        // The search starts behind the folder and its separator; another '/' would mean that the
        // name had led into a subfolder.
        EXPECT_EQ(other.lockPath().find('/', dova::SingleInstance::lockFolder().size() + 1),
                  std::string::npos);
        ::unlink(other.lockPath().c_str());
    }
    dova::SingleInstance again(name);
    EXPECT_TRUE(again.acquired());
    ::unlink(again.lockPath().c_str());
}
