/*
 * Table-driven checks of the helpers for file extensions, text conversion, files, file dialogs and
 * bitmaps. File tests work in a temporary folder, and dialog tests set the answer in advance so
 * that nobody has to click. The bitmap tests write known pixels into a surface, scale it and read
 * the result back through two small helpers.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "TempFolder.h"
#include "base/Path.h"
#include "gdi/GdiSurface.h"
#include "shell/Bitmaps.h"
#include "shell/Utilities.h"
#include "ui/Afx.h"

// Letter case does not matter. Unknown, empty and null extensions give 0, and so does "jpe",
// although "jpg" and "jpeg" give 3.
TEST(ImageFormat, ExtensionsTable) {
    struct Row {
        const wchar_t* ext;
        int format;
    } rows[] = {{L"JPEG", 3}, {L"jpg", 3},  {L"TiF", 6},  {L"tiff", 6}, {L"jpe", 0},  {L"bmp", 1},
                {L"GIF", 2},  {L"png", 4},  {L"ico", 5},  {L"tga", 7},  {L"pcx", 8},  {L"wbmp", 9},
                {L"emf", 10}, {L"j2k", 11}, {L"j2c", 12}, {L"pgx", 13}, {L"ppm", 14}, {L"ras", 15},
                {L"jng", 17}, {L"", 0},     {L"xyz", 0}};
    for (const Row& r : rows) EXPECT_EQ(getImageFormatFromExtension(r.ext), r.format) << r.ext;
    EXPECT_EQ(getImageFormatFromExtension(nullptr), 0);
}

// Folder separators are not looked at: a dot in a folder name counts when the file has none, as
// "dir.d\file" shows. Callers with a full path have to expect that.
TEST(FileExtension, TextAfterTheLastDot) {
    struct Row {
        const wchar_t* name;
        const wchar_t* ext;
    } rows[] = {
        {L"a.b.JPG", L"JPG"}, {L"noext", L""}, {L"dir.d\\file", L"d\\file"}, {L"end.", L""}, {L".x", L"x"}};
    for (const Row& r : rows) EXPECT_EQ(getFileExtension(r.name), r.ext) << r.name;
}

TEST(TextConversion, Utf8BothWaysKeepsNonLatinText) {
    const std::wstring texts[] = {L"",         L"plain", L"Ça va ü", L"日本語テキスト", L"emoji \U0001F600",
                                  L"Кириллица"};
    // The returning and the assigning forms are both taken there and back, and must agree on the
    // same text.
    for (const auto& w : texts) {
        std::string n = toNarrowString(w);
        EXPECT_EQ(toWideString(n), w);
        std::string a;
        std::wstring b;
        assignNarrowString(a, w);
        assignWideString(b, a);
        EXPECT_EQ(b, w);
    }
    // Bytes that are not UTF-8 stand for themselves (Latin-1 text still reads).
    EXPECT_EQ(toWideString("caf\xE9 \xFF"), L"caf\u00E9 \u00FF");
    // U+0100 is the first character beyond Latin-1, so it must come out as a two-byte UTF-8
    // sequence and not as a single byte.
    EXPECT_EQ(toNarrowString(L"\u0100"), "\xC4\x80");
}

TEST(TextConversion, Utf8ToWideStringStopsAt1024Characters) {
    std::string longText(1500, 'x');
    EXPECT_EQ(utf8ToWideString(longText.c_str()).size(), 1024u);
    EXPECT_EQ(utf8ToWideString("\xE6\x97\xA5"), L"日");
    EXPECT_EQ(utf8ToWideString(nullptr), L"");
}

TEST(TextConversion, FixedSizeBuffersNeverSplitASequenceAndAlwaysEnd) {
    struct Row {
        const wchar_t* source;
        size_t count, size;
        const char* expect;
    } rows[] = {
        {L"abc", 3, 10, "abc"},
        {L"abc", 2, 10, "ab"},
        {L"abc", 3, 3, "ab"},     // room for two and the zero
        {L"a\u00E9", 2, 3, "a"},  // é needs two bytes: left out whole
        {L"a\u00E9", 2, 4, "a\xC3\xA9"},
        {L"\u65E5\u672C", 2, 6, "\xE6\x97\xA5"},  // second character does not fit
        {L"ab", 10, 10, "ab"},                    // stops at the terminator
        {L"x", 1, 1, ""},
    };
    for (const Row& r : rows) {
        char out[16];
        // Filled with Z so that a missing final zero shows up in the comparison.
        std::memset(out, 'Z', sizeof out);
        size_t n = narrowIntoBuffer(out, r.size, r.source, r.count);
        EXPECT_STREQ(out, r.expect);
        EXPECT_EQ(n, std::strlen(r.expect));
    }
    // Here count is in bytes and size in wide characters. In "\xE9t\xE9x" the byte E9 is followed
    // by a plain letter, so it cannot start a sequence and stands for itself; a lead byte cut off
    // by count is dropped instead.
    struct WRow {
        const char* source;
        size_t count, size;
        const wchar_t* expect;
    } wrows[] = {
        {"abc", 3, 10, L"abc"},
        {"abc", 3, 3, L"ab"},
        {"a\xC3\xA9", 2, 10, L"a"},  // count cuts é: not half a character
        {"a\xC3\xA9", 3, 10, L"a\u00E9"},
        {"\xE9t\xE9x", 4, 10, L"\u00E9t\u00E9x"},  // single bytes stand for themselves
        {"a\xC3", 2, 10, L"a"},                    // a lead byte at the end is a cut sequence
        {"\xE6\x97\xA5x", 4, 2, L"\u65E5"},
    };
    for (const WRow& r : wrows) {
        wchar_t out[16];
        // Counts wide characters, not bytes as memset does above.
        std::wmemset(out, L'Z', 16);
        widenIntoBuffer(out, r.size, r.source, r.count);
        EXPECT_EQ(std::wstring(out), r.expect) << r.source;
    }
    EXPECT_EQ(narrowIntoBuffer(nullptr, 4, L"a", 1), 0u);
}

TEST(Files, ExistenceSizeAndWorkingPath) {
    TempFolder dir;
    dir.write("empty.bin", "");
    dir.write("one.bin", "x");
    dir.write("five.bin", "12345");
    struct Row {
        std::string name;
        bool exists, withContent;
        DWORD size;
    } rows[] = {{"empty.bin", true, false, 0},
                {"one.bin", true, true, 1},
                {"five.bin", true, true, 5},
                {"missing.bin", false, false, 0}};
    for (const Row& r : rows) {
        std::wstring p = toWideString(dir.file(r.name));
        EXPECT_EQ(fileExists(p.c_str(), false), r.exists) << r.name;
        // With true as second argument an empty file counts as absent, so empty.bin is found by
        // the call above but not by this one.
        EXPECT_EQ(fileExists(p.c_str(), true), r.withContent) << r.name;
        // An empty and a missing file both give 0, so the size alone cannot tell them apart.
        EXPECT_EQ(getFileSize(p.c_str()), r.size) << r.name;
    }
    EXPECT_EQ(makeWorkingPath(L"Logs"), toWideString(dova::appRoot()) + L"\\Logs");
}

TEST(FileDialogs, ChosenPathCancelAndTooLongPath) {
    TempFolder dir;
    dir.write("scene.xml", "<x/>");
    wchar_t path[64] = L"scene.xml";
    // Answers the dialogs that follow; an empty answer stands for Cancel.
    dova::ui::setFileDialogAnswer(L"/data/chosen.xml");
    EXPECT_EQ(showOpenFileDialog(nullptr, path, 64, nullptr), 1);
    EXPECT_STREQ(path, L"/data/chosen.xml");

    // Cancel: 0 and the buffer keeps the proposed path.
    dova::ui::setFileDialogAnswer(L"");
    EXPECT_EQ(showOpenFileDialog(nullptr, path, 64, nullptr), 0);
    EXPECT_STREQ(path, L"/data/chosen.xml");

    // A chosen path longer than the buffer is refused, not cut.
    wchar_t small[8] = L"a.xml";
    dova::ui::setFileDialogAnswer(L"/a/much/longer/path.xml");
    // The answer has 23 characters and the buffer room for 8 with the final zero. The result is 0,
    // the same as for Cancel, and the old text stays.
    EXPECT_EQ(showSaveFileDialog(nullptr, small, 8, nullptr, L"xml", nullptr), 0);
    EXPECT_STREQ(small, L"a.xml");

    // Save adds the default extension.
    wchar_t save[64] = L"";
    dova::ui::setFileDialogAnswer(L"/data/out");
    EXPECT_EQ(showSaveFileDialog(nullptr, save, 64, nullptr, L"jpg", L"Save"), 1);
    EXPECT_STREQ(save, L"/data/out.jpg");
    EXPECT_EQ(showOpenFileDialog(nullptr, nullptr, 64, nullptr), 0);
}

namespace {

// Takes w * h pixels as 0xRRGGBB, row by row. The caller owns the bitmap and frees it with
// DeleteObject.
HBITMAP bitmapOf(int w, int h, const std::vector<std::uint32_t>& pixels) {
    HBITMAP b = dova::gdi::createSurface(w, h);
    dova::gdi::writeSurface(b, 0, 0, pixels.data(), w, h);
    return b;
}

std::vector<std::uint32_t> pixelsOf(HBITMAP b, int& w, int& h) {
    std::vector<std::uint32_t> p;
    dova::gdi::readSurface(b, p, w, h);
    // Drops the top byte, so only the colour is compared.
    for (auto& v : p) v &= 0xFFFFFF;
    return p;
}

}  // namespace

// Each target pixel averages the source pixels it covers, weighted by the covered share. From 2 to
// 3 pixels the middle one takes half of each: (0x10 + 0x20) / 2 = 0x18. From 3 to 2 each covers
// 1.5 pixels: 100 / 1.5 = 66.7, cut to 66 = 0x42.
TEST(ScaleBitmap, BoxWeightsPerSide) {
    struct Row {
        const char* name;
        int sw, sh;
        std::vector<std::uint32_t> source;
        int w, h;
        std::vector<std::uint32_t> expect;
    } rows[] = {
        {"shrink averages", 4, 1, {0x000000, 0x640000, 0xC80000, 0x320000}, 2, 1, {0x320000, 0x7D0000}},
        {"enlarge splits the straddling pixel",
         2,
         1,
         {0x000010, 0x000020},
         3,
         1,
         {0x000010, 0x000018, 0x000020}},
        {"uneven shrink cuts to bytes", 3, 1, {0x000064, 0x000000, 0x000000}, 2, 1, {0x000042, 0x000000}},
        {"same size copies", 2, 2, {1, 2, 3, 4}, 2, 2, {1, 2, 3, 4}},
    };
    for (const Row& r : rows) {
        HBITMAP src = bitmapOf(r.sw, r.sh, r.source);
        HBITMAP out = scaleBitmap(src, r.w, r.h);
        ASSERT_NE(out, nullptr) << r.name;
        int w = 0, h = 0;
        EXPECT_EQ(pixelsOf(out, w, h), r.expect) << r.name;
        EXPECT_EQ(pixelsOf(src, w, h), r.source) << r.name << ": source unchanged";
        // Both handles are freed, so the result must be a bitmap of its own even when the size
        // stays the same.
        DeleteObject(out);
        DeleteObject(src);
    }
    EXPECT_EQ(scaleBitmap(nullptr, 4, 4), nullptr);
}

TEST(ScaleBitmap, ShrinkingSideGoesFirst) {
    // 100 x 50, left half red, right half blue -> 50 x 100: the halves stay apart.
    std::vector<std::uint32_t> source(100 * 50);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 100; ++x) source[static_cast<size_t>(y * 100 + x)] = x < 50 ? 0xFF0000 : 0x0000FF;
    HBITMAP src = bitmapOf(100, 50, source);
    HBITMAP out = scaleBitmap(src, 50, 100);
    int w = 0, h = 0;
    auto p = pixelsOf(out, w, h);
    EXPECT_EQ(w, 50);
    EXPECT_EQ(h, 100);
    // Each target column covers two source columns: 24 takes 48 and 49, all red, and 25 takes 50
    // and 51, all blue. The colour border falls between them, so no mixed pixel may appear.
    EXPECT_EQ(p[0], 0xFF0000u);
    EXPECT_EQ(p[24], 0xFF0000u);
    EXPECT_EQ(p[25], 0x0000FFu);
    EXPECT_EQ(p[99 * 50 + 49], 0x0000FFu);
    DeleteObject(out);
    DeleteObject(src);
}

TEST(NoThumbnail, BlackWithBlueText) {
    dova::image::Image img = makeNoThumbnailBitmap(120, 90);
    ASSERT_EQ(img.width(), 120);
    ASSERT_EQ(img.height(), 90);
    int blue = 0, other = 0;
    for (int y = 0; y < 90; ++y)
        for (int x = 0; x < 120; ++x) {
            // Four bytes a pixel with blue first. Any strength of pure blue counts as text, so
            // softened letter edges are accepted too.
            const std::uint8_t* p = img.row(y) + 4 * x;
            if (p[0] > 0 && p[1] == 0 && p[2] == 0)
                ++blue;
            else if (p[0] || p[1] || p[2])
                ++other;
        }
    // Shows that text was really drawn, without tying the test to the shape of one font.
    EXPECT_GT(blue, 50);
    EXPECT_EQ(other, 0);
    // Nothing above the text's top line (y = width / 2).
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x) ASSERT_EQ(img.row(y)[4 * x], 0) << x << "," << y;
    // A width of zero gives an empty image.
    EXPECT_EQ(makeNoThumbnailBitmap(0, 10).width(), 0);
}
