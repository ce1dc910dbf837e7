/*
 * Tests the string class by small fixed examples: slicing and searching, editing, Windows-style
 * formatting and direct buffer access. Many cases use indexes outside the text, to pin down that
 * they are clamped or ignored. The editing and buffer tests change one string step by step, so
 * each expected value depends on the calls before it.
 */
#include <gtest/gtest.h>

#include "mfc/CString.h"

TEST(CString, SlicingAndSearchTable) {
    const CString s(L"Hello, World");
    EXPECT_EQ(s.Left(5), L"Hello");
    EXPECT_EQ(s.Left(-1), L"");
    EXPECT_EQ(s.Left(99), s);
    EXPECT_EQ(s.Right(5), L"World");
    EXPECT_EQ(s.Right(-3), L"");
    EXPECT_EQ(s.Mid(7), L"World");
    EXPECT_EQ(s.Mid(7, 2), L"Wo");
    EXPECT_EQ(s.Mid(50, 2), L"");
    // A negative start is moved to 0 without shortening the count, so two characters still come
    // back.
    EXPECT_EQ(s.Mid(-4, 2), L"He");
    EXPECT_EQ(s.Find(L'o'), 4);
    EXPECT_EQ(s.Find(L'o', 5), 8);
    EXPECT_EQ(s.Find(L'o', 100), -1);
    EXPECT_EQ(s.Find(L"World"), 7);
    EXPECT_EQ(s.Find(L"world"), -1);
    EXPECT_EQ(s.ReverseFind(L'o'), 8);
    EXPECT_EQ(s.FindOneOf(L",!"), 5);
    EXPECT_EQ(s.GetAt(99), L'\0');
    EXPECT_EQ(s.SpanExcluding(L","), L"Hello");
}

TEST(CString, EditingOperations) {
    CString s(L"  a-b-c  ");
    s.Trim();
    EXPECT_EQ(s, L"a-b-c");
    EXPECT_EQ(s.Replace(L'-', L'+'), 2);
    EXPECT_EQ(s.Replace(L"+", L"--"), 2);
    EXPECT_EQ(s, L"a--b--c");
    EXPECT_EQ(s.Replace(L"", L"x"), 0);
    EXPECT_EQ(s.Remove(L'-'), 4);
    s.Insert(1, L"XY");
    s.Insert(99, L'!');
    EXPECT_EQ(s, L"aXYbc!");
    s.Delete(1, 2);
    s.Delete(10, 3);
    EXPECT_EQ(s, L"abc!");
    EXPECT_EQ(CString(L"\u00c9T\u00e9").MakeLower(), L"\u00e9t\u00e9");
    EXPECT_EQ(CString(L"\u00e9t\u00e9 \u0436").MakeUpper(), L"\u00c9T\u00c9 \u0416");
    EXPECT_EQ(CString(L"Caf\u00c9").CompareNoCase(L"caf\u00e9"), 0);
    EXPECT_LT(CString(L"abc").CompareNoCase(L"ABD"), 0);
    EXPECT_EQ(CString(L"xxhixx").Trim(L'x'), L"hi");
    EXPECT_EQ(CString(L"abc").MakeReverse(), L"cba");
    CString t(L"##a#b##");
    t.TrimLeft(L"#");
    EXPECT_EQ(t, L"a#b##");
    t.TrimRight(L'#');
    EXPECT_EQ(t, L"a#b");

    CString list(L"a;b;;c");
    int pos = 0;
    std::vector<std::wstring> tokens;
    // The loop tests pos after each call, since -1 and not an empty token signals the end. The
    // double separator yields no empty token.
    for (CString tok = list.Tokenize(L";", pos); pos != -1; tok = list.Tokenize(L";", pos))
        tokens.push_back(tok.str());
    EXPECT_EQ(tokens, (std::vector<std::wstring>{L"a", L"b", L"c"}));

    CString both = CString(L"x") + L"y" + L'z';
    EXPECT_EQ(both, L"xyz");
    EXPECT_EQ(CString("caf\xC3\xA9"), L"caf\u00e9");
    EXPECT_EQ(CString(L"caf\u00e9").utf8(), "caf\xC3\xA9");
}

TEST(CString, FormatFollowsWindowsWidePrintfRules) {
    CString s;
    s.Format(L"%s=%d (%S) %c%%", L"w\u00e9", -5, "narrow", L'\u00e9');
    EXPECT_EQ(s, L"w\u00e9=-5 (narrow) \u00e9%");
    const LONG l = -7;
    const DWORD d = 0xFFFFFFFFu;
    s.Format(L"%ld %lu %I64d %08X", l, d, static_cast<long long>(1) << 40, 0xABCu);
    EXPECT_EQ(s, L"-7 4294967295 1099511627776 00000ABC");
    // The double nearest to 1.005 lies slightly below it, so two decimals give 1.00.
    s.Format(L"%.2f|%5s|%-3d|", 1.005, L"ab", 7);
    EXPECT_EQ(s, L"1.00|   ab|7  |");
    s.AppendFormat(L"%d", 1);
    EXPECT_EQ(s.Right(2), L"|1");
    // 5002 characters overflow the buffers of 256, 1024 and 4096, so this passes through several
    // rounds of growth.
    std::wstring big(5000, L'q');
    s.Format(L"<%s>", big.c_str());
    EXPECT_EQ(s.GetLength(), 5002);
    EXPECT_EQ(dova::windowsToPosixFormat(L"%s %S %Iu %hs"), L"%ls %s %zu %s");
}

TEST(CString, BufferAccess) {
    CString s(L"abc");
    wchar_t* p = s.GetBuffer(12);
    std::wcscpy(p, L"longer text");  // 11 characters and the NUL
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"longer text");
    // Asking for 0 does not shorten the text; the NUL at index 2 makes ReleaseBuffer() cut it to
    // "lo".
    p = s.GetBuffer(0);
    p[2] = 0;
    s.ReleaseBuffer();
    EXPECT_EQ(s, L"lo");
    s.GetBufferSetLength(4)[3] = L'x';
    // Index 2 holds a NUL from the padding, so the length must be given; measuring would stop at
    // 2.
    s.ReleaseBuffer(4);
    EXPECT_EQ(s.GetLength(), 4);
    EXPECT_EQ(s[3], L'x');
}
