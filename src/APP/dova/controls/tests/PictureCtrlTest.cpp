/*
 * Checks the picture helpers from file name to drawn pixels: type by extension, fitted size,
 * loading and drawing, then a control that shows a picture in a subclassed static window. The
 * images are tiny PNG files written to the temporary directory and removed by each test. Their
 * black top-left pixel on a plain colour lets single-pixel checks tell position and stretching
 * apart. Loaded and scaled bitmaps belong to the caller, which deletes them.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "controls/PictureCtrl.h"
#include "gdi/GdiSurface.h"
#include "ui/UiSystem.h"
#include "ui/WindowFrame.h"

namespace fs = std::filesystem;

TEST(PictureHelpers, ImageTypeTable) {
    // Matching ignores case and looks at the last extension only, so "archive.tar.gz" counts as
    // .gz. The value 0x10000 is shared by .gz, a name without an extension and .jpeg, which is not
    // treated like .jpg.
    struct Case {
        const wchar_t* name;
        DWORD type;
    } cases[] = {{L"PHOTO.JPG", 0x40003},      {L"a.gif", 0x40002},      {L"a.Bmp", 0x40001},
                 {L"a.dib", 0x40001},          {L"a.ico", 0x30000},      {L"a.png", 0x40004},
                 {L"a.tif", 0x40006},          {L"a.tga", 0x40007},      {L"a.pcx", 0x40008},
                 {L"a.wmf", 0x4000A},          {L"readme.txt", 0x20000}, {L"page.htm", 0x20000},
                 {L"archive.tar.gz", 0x10000}, {L"noext", 0x10000},      {L"a.jpeg", 0x10000}};
    for (const auto& c : cases) EXPECT_EQ(getImageTypeFromExtension(c.name), c.type);
}

TEST(PictureHelpers, FitSizes) {
    // Sizes shrink to the tighter side and keep their proportions, but never grow. For 320 x 240
    // in a 100 box the height is 240 * 100 / 320 = 75, while in a 400 box it stays as it is. For
    // 90 x 200 the height is the limit, giving 90 * 100 / 200 = 45.
    struct Case {
        int w, h, bw, bh, ew, eh;
    } cases[] = {{320, 240, 100, 100, 100, 75},
                 {320, 240, 400, 400, 320, 240},
                 {90, 200, 100, 100, 45, 100},
                 {100, 100, 100, 100, 100, 100},
                 {1000, 10, 100, 100, 100, 1}};
    for (const auto& c : cases) {
        SIZE s = fitSize(c.w, c.h, c.bw, c.bh);
        EXPECT_EQ(s.cx, c.ew) << c.w << "x" << c.h;
        EXPECT_EQ(s.cy, c.eh) << c.w << "x" << c.h;
    }
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP big = CreateCompatibleBitmap(nullptr, 320, 240);
    HBITMAP fit = scaleBitmapToFit(nullptr, big, 100, 100);
    BITMAP bm{};
    ASSERT_TRUE(GetObjectW(fit, sizeof bm, &bm));
    EXPECT_EQ(bm.bmWidth, 100);
    EXPECT_EQ(bm.bmHeight, 75);
    EXPECT_EQ(scaleBitmapToFit(nullptr, big, 0, 100), nullptr);  // no box, no division by zero
    // The scaled bitmap is separate from its source, so both are deleted.
    DeleteObject(fit);
    DeleteObject(big);
    DeleteDC(dc);
}

namespace {
// Writes a one-colour PNG, 4 x 3 by default, and returns its path. The names are fixed, so a
// caller removes the file when done.
fs::path writeTestPng(const char* name, std::uint32_t colour, int w = 4, int h = 3) {
    fs::path p = fs::temp_directory_path() / name;
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * h, colour);
    px[0] = 0xFF000000u;  // top-left black
    dova::gdi::writePng(p.string(), px, w, h, true);
    return p;
}
}  // namespace

TEST(PictureHelpers, LoadsNonAsciiAndBackslashPaths) {
    // One name spelled as UTF-8 bytes for the file system and as wide text for the caller.
    const char* utf8Name =
        "dova_\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE-\xE5\x86\x99\xE7\x9C\x9F-\xF0\x9F\x98\x80.png";
    const std::wstring wideName = L"dova_\u0444\u043e\u0442\u043e-\u5199\u771f-\U0001F600.png";
    fs::path png = writeTestPng(utf8Name, 0xFF00FF00u);
    // Stops here if the file was not created, so a failed load below can only concern the path's
    // spelling or separator.
    ASSERT_TRUE(fs::exists(png));
    const std::wstring dir = fs::temp_directory_path().wstring();
    for (const std::wstring& path : {dir + L"/" + wideName, dir + L"\\" + wideName}) {
        HBITMAP b = loadBitmapFromFile(path.c_str());
        EXPECT_NE(b, nullptr) << path;
        if (b) DeleteObject(b);
    }
    fs::remove(png);
}

TEST(PictureHelpers, LoadAndDrawBitmap) {
    fs::path png = writeTestPng("dova_pic_a.png", 0xFFFF0000u);
    HBITMAP b = loadBitmapFromFile(png.wstring().c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(loadBitmapFromFile(L"missing.png"), nullptr);
    EXPECT_EQ(loadBitmapFromFile(L"file.txt"), nullptr);
    EXPECT_EQ(loadBitmapFromFile(L"noext"), nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    // The target is exactly twice the 4 x 3 picture in both directions.
    HBITMAP target = CreateCompatibleBitmap(nullptr, 8, 6);
    HGDIOBJ old = SelectObject(dc, target);
    // Zero width and height select the picture's own size, so it covers columns 0 to 3 and rows 0
    // to 2. The check at (4, 2) is one column past it.
    ASSERT_TRUE(drawBitmap(dc, 0, 0, 0, 0, b, 0));  // own size, SRCCOPY
    EXPECT_EQ(GetPixel(dc, 0, 0), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 2), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 4, 2), RGB(0, 0, 0));
    ASSERT_TRUE(drawBitmap(dc, 0, 0, 8, 6, b, SRCCOPY));  // stretched
    EXPECT_EQ(GetPixel(dc, 7, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetStretchBltMode(dc), COLORONCOLOR);
    // The bitmap must be deselected first, since GDI does not delete one that is still selected
    // into a device context.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    DeleteObject(b);
    fs::remove(png);
}

TEST(PictureCtrl, ShowsTheImageAndKeepsItOnFailure) {
    fs::path red = writeTestPng("dova_pic_red.png", 0xFFFF0000u);
    fs::path green = writeTestPng("dova_pic_green.png", 0xFF00FF00u);
    HWND top = CreateWindowExW(0, L"#32770", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30, nullptr, nullptr,
                               nullptr, nullptr);
    HWND st =
        CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0, 8, 6, top, nullptr, nullptr, nullptr);
    CPictureCtrl pic;
    ASSERT_TRUE(pic.SubclassWindow(st));
    dova::ui::pumpPending();
    ASSERT_TRUE(pic.SetImageFile(red.wstring().c_str()));
    // These are the picture's own dimensions, not those of the 8 x 6 window.
    EXPECT_EQ(pic.width, 4);
    EXPECT_EQ(pic.height, 3);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    dova::ui::pumpPending();  // repainted at once
    // Reads the static window itself, so indexes are row * 8 + column: 5 * 8 + 7 = 47 is the last
    // of 48 pixels and comes from source pixel (3, 2).
    ASSERT_TRUE(dova::ui::readWindowPixels(st, px, w, h));
    EXPECT_EQ(px[7 * 1 + 5 * 8] & 0xFFFFFF, 0xFF0000u);  // bottom-right, stretched 2x
    EXPECT_EQ(px[0] & 0xFFFFFF, 0x000000u);
    // One name has no file and the other is not a picture type. Both must return false before the
    // current picture is replaced.
    EXPECT_FALSE(pic.SetImageFile(L"missing.png"));
    EXPECT_FALSE(pic.SetImageFile(L"notes.txt"));
    dova::ui::pumpPending();
    ASSERT_TRUE(dova::ui::readWindowPixels(st, px, w, h));
    EXPECT_EQ(px[7 + 5 * 8] & 0xFFFFFF, 0xFF0000u);  // the old picture stays
    ASSERT_TRUE(pic.SetImageFile(green.wstring().c_str()));
    dova::ui::pumpPending();
    ASSERT_TRUE(dova::ui::readWindowPixels(st, px, w, h));
    EXPECT_EQ(px[7 + 5 * 8] & 0xFFFFFF, 0x00FF00u);
    pic.SetPixels(nullptr);  // ignored
    EXPECT_NE(pic.pixels, nullptr);
    // Destroying the parent takes the static window with it while the control object is still
    // alive.
    DestroyWindow(top);
    fs::remove(red);
    fs::remove(green);
}
