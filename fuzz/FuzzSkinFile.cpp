// The window-skin library's skin file (the program's "Res\dova.urf"): the file is started, a push
// button is skinned with the entry the selector picks (as the started skin and as a file named
// per call) and painted in each state, and the background painter fills with its colour.
// An application root holds small images of each kind the entries may name (Res\a.png, Res\b.jpg,
// Res\c.bmp, Res\d.png that is no image).
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "gdi/Gdi.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "skinlib/SkinApi.h"
#include "ui/UiSystem.h"
#include "ui/WinUser.h"

namespace {

struct World {
    HWND top = nullptr, button = nullptr;
    std::string root;

    World() {
        root = fuzz::scratchPath(".root");
        std::filesystem::create_directories(root + "/Res");
        dova::setAppRoot(root);
        dova::image::Image img(6, 4);
        img.fill(0x80336699u);
        dova::image::savePng(img, root + "/Res/a.png");
        dova::image::saveJpeg(img, root + "/Res/b.jpg", 80);
        dova::image::saveBmp(img, root + "/Res/c.bmp");
        std::ofstream(root + "/Res/d.png") << "not an image";
        dova::ui::initBackend("headless");
        top = CreateWindowExW(0, L"Static", L"top", WS_POPUP | WS_VISIBLE, 0, 0, 160, 60, nullptr, nullptr,
                              nullptr, nullptr);
        button =
            CreateWindowExW(0, L"Button", L"Login", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 10, 10, 120, 40,
                            top, reinterpret_cast<HMENU>(static_cast<intptr_t>(1000)), nullptr, nullptr);
    }
    ~World() {
        SkinRemove();
        DestroyWindow(top);
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }
};

void paintEveryState(HWND top, HWND button) {
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    dova::ui::pumpPending();
    dova::ui::captureWindow(top, px, w, h);
    SendMessageW(button, BM_SETSTATE, TRUE, 0);
    dova::ui::captureWindow(top, px, w, h);
    SendMessageW(button, BM_SETSTATE, FALSE, 0);
    EnableWindow(button, FALSE);
    dova::ui::captureWindow(top, px, w, h);
    EnableWindow(button, TRUE);
    dova::ui::pumpPending();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    static World world;
    const fuzz::Input in = fuzz::split(data, size);
    const std::string file = fuzz::writeScratch(in.data, in.size, ".urf");
    const int entry = in.selector % 8;
    if (SkinStart(file.c_str(), 0, nullptr) == 1) {
        if (SkinWindowSet(world.button, entry) == 1) paintEveryState(world.top, world.button);
        HANDLE background = BkCreate(world.top);
        HDC dc = CreateCompatibleDC(nullptr);
        HBITMAP bmp = CreateCompatibleBitmap(nullptr, 16, 16);
        HGDIOBJ old = SelectObject(dc, bmp);
        RECT area{0, 0, 16, 16};
        BkDraw(background, dc, &area);
        SelectObject(dc, old);
        DeleteObject(bmp);
        DeleteDC(dc);
        BkDelete(background);
    }
    // The same file named per call, as a dialog skins a button from a file of its own.
    if (SkinWindowSetEx(world.button, dova::skin::kOptionSkinButton, entry, 1, file.c_str(), 0, 0) == 1)
        paintEveryState(world.top, world.button);
    SkinWindowSet(world.button, 0);
    SkinRemove();
    return 0;
}
