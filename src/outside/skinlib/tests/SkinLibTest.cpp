/*
 * Drives the skin library on a headless window system and judges it by the pixels it paints and
 * the clicks that still arrive. The fixture builds a temporary application root with a skin file
 * and one solid image per state, then a parent window with two push buttons. Tests skin a button,
 * change its state, pump the pending messages and read one pixel back from a capture of the
 * parent. A table of refused calls covers bad files, entries, windows and options.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "skinlib/SkinApi.h"
#include "ui/UiSystem.h"
#include "ui/WinUser.h"

namespace {

// One distinct colour per state, so a single pixel tells which image was drawn.
constexpr uint32_t kNormal = 0x2E8B57, kDisabled = 0x808080, kHover = 0x56B37F, kPress = 0x1F5E3B,
                   kFocus = 0x3A6EA5;

std::vector<HWND> g_clicked;

LRESULT parentProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    // A button reports its click to the parent as WM_COMMAND with its own handle in lp.
    if (msg == WM_COMMAND && HIWORD(wp) == BN_CLICKED) g_clicked.push_back(reinterpret_cast<HWND>(lp));
    return DefWindowProcW(h, msg, wp, lp);
}

// An application root with a skin file and one solid image per state.
class SkinLib : public ::testing::Test {
protected:
    void SetUp() override {
        // A writable array, because mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/dova-skin-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        // Kept for TearDown, since the application root is shared by the whole process.
        m_oldRoot = dova::appRoot();
        dova::setAppRoot(m_root);
        std::filesystem::create_directories(m_root + "/Res/Skin");
        const std::pair<const char*, uint32_t> states[] = {{"normal", kNormal},
                                                           {"disabled", kDisabled},
                                                           {"hover", kHover},
                                                           {"press", kPress},
                                                           {"focus", kFocus}};
        for (const auto& [name, colour] : states) {
            dova::image::Image img(40, 20);
            // Fully opaque, so blending leaves exactly the colour the tests compare with.
            img.fill(0xFF000000u | colour);
            ASSERT_EQ(dova::image::savePng(img, m_root + "/Res/Skin/" + name + ".png"),
                      dova::image::ImageError::None);
        }
        // The stream is a temporary: it is closed at the end of the statement, so the file is
        // complete before a test reads it.
        std::ofstream(m_root + "/Res/dova.urf")
            << "[Skin]\r\nBackColor=EEEADA\r\n[Button2]\r\nNormal=Res\\Skin\\normal.png\r\n"
               "Disabled=Res\\Skin\\disabled.png\r\nHover=Res\\Skin\\hover.png\r\nPress=Res\\Skin\\press."
               "png\r\n"
               "Focus=Res\\Skin\\focus.png\r\nTextColor=FFFFFF\r\n";
        dova::ui::initBackend("headless");
        WNDCLASSW wc{};
        wc.lpfnWndProc = &parentProc;
        wc.lpszClassName = L"SkinTestParent";
        wc.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        RegisterClassW(&wc);
        m_top = CreateWindowExW(0, L"SkinTestParent", L"top", WS_POPUP | WS_VISIBLE, 100, 100, 200, 100,
                                nullptr, nullptr, nullptr, nullptr);
        m_button =
            CreateWindowExW(0, L"Button", L"Login", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20, 120, 40,
                            m_top, reinterpret_cast<HMENU>(static_cast<intptr_t>(1000)), nullptr, nullptr);
        // Stays unskinned and serves as a place to move the focus to.
        m_other = CreateWindowExW(0, L"Button", L"Other", WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                                  150, 20, 40, 40, m_top,
                                  reinterpret_cast<HMENU>(static_cast<intptr_t>(1001)), nullptr, nullptr);
        g_clicked.clear();
    }
    void TearDown() override {
        // Runs while the windows still exist, so they get their original procedures back before
        // they are destroyed, and no skin state reaches the next test.
        SkinRemove();
        DestroyWindow(m_top);
        dova::ui::pumpPending();
        dova::setAppRoot(m_oldRoot);
        std::filesystem::remove_all(m_root);
    }
    // The colour (0xRRGGBB) at a point of the button's left end, away from its text.
    uint32_t buttonColour() {
        std::vector<uint32_t> px;
        int w = 0, h = 0;
        EXPECT_TRUE(dova::ui::captureWindow(m_top, px, w, h));
        // Row 40, column 24 of the capture. The button covers columns 20 to 139 and rows 20 to 59,
        // so this is 4 pixels in from its left edge at half height. An empty capture gives 0.
        return px.empty() ? 0 : px[static_cast<size_t>(40 * w + 24)] & 0xFFFFFF;
    }

    std::string m_root, m_oldRoot;
    HWND m_top = nullptr, m_button = nullptr, m_other = nullptr;
};

TEST_F(SkinLib, SkinnedButtonShowsTheImageOfItsState) {
    ASSERT_EQ(SkinStartW(L"Res\\dova.urf", 0, nullptr), 1);
    // Taken after the start but before the button is skinned: starting a skin alone must not
    // change a window.
    const uint32_t unskinned = buttonColour();
    EXPECT_NE(unskinned, kNormal);
    ASSERT_EQ(SkinWindowSetExW(m_button, dova::skin::kOptionSkinButton, 2, 1, L"Res\\dova.urf", 0, 0), 1);

    // The rows run in order on the same button and build on each other. The parent sits at (100,
    // 100), so the screen point (130, 130) is (30, 30) inside it, over the button, and (105, 190)
    // is (5, 90), below the button. The pointer has to leave before the focus row because hover
    // outranks focus, while disabled outranks focus and can follow it directly.
    struct Row {
        const char* name;
        void (*act)(HWND button);
        uint32_t colour;
    } rows[] = {
        {"normal", [](HWND) {}, kNormal},
        {"pointer over it", [](HWND) { dova::ui::injectMouseMove(100 + 30, 100 + 30); }, kHover},
        {"pointer gone", [](HWND) { dova::ui::injectMouseMove(100 + 5, 100 + 90); }, kNormal},
        {"pushed", [](HWND b) { SendMessageW(b, BM_SETSTATE, TRUE, 0); }, kPress},
        {"released", [](HWND b) { SendMessageW(b, BM_SETSTATE, FALSE, 0); }, kNormal},
        {"focused", [](HWND b) { SetFocus(b); }, kFocus},
        {"disabled", [](HWND b) { EnableWindow(b, FALSE); }, kDisabled},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        r.act(m_button);
        // State changes only invalidate the button; the pump delivers the paint before the
        // capture.
        dova::ui::pumpPending();
        EXPECT_EQ(buttonColour(), r.colour);
    }
    // Undoes the disabled row, and the focus moves away next, because the look to compare with was
    // captured before either change.
    EnableWindow(m_button, TRUE);

    // Left out of the skin again: the button's own look.
    SetFocus(m_other);
    EXPECT_EQ(SkinWindowSet(m_button, 0), 1);
    dova::ui::pumpPending();
    EXPECT_EQ(buttonColour(), unskinned);
}

TEST_F(SkinLib, SkinnedButtonStillClicks) {
    // No skin is started here, so the call has to load the file by its name.
    ASSERT_EQ(SkinWindowSetExW(m_button, dova::skin::kOptionSkinButton, 2, 1, L"Res\\dova.urf", 0, 0), 1);
    // The click passes through skinnedProc and must still reach the button's own procedure, which
    // does the notifying.
    dova::ui::injectClick(m_button, 10, 10);
    dova::ui::pumpPending();
    ASSERT_EQ(g_clicked.size(), 1u);
    EXPECT_EQ(g_clicked[0], m_button);
}

TEST_F(SkinLib, StartAndSkinCallsRefuseWhatTheyCannotDo) {
    // Exists but has no [Skin] section, unlike the missing file, so both ways of refusing a file
    // are covered.
    std::ofstream(m_root + "/Res/empty.urf") << "[Other]\r\nA=1\r\n";
    struct Row {
        const wchar_t* file;
        int started;
    } starts[] = {{L"Res\\dova.urf", 1},
                  {L"res/DOVA.urf", 1},
                  {L"Res\\missing.urf", 0},
                  {L"Res\\empty.urf", 0},
                  {L"", 0},
                  {nullptr, 0}};
    for (const auto& r : starts) {
        EXPECT_EQ(SkinStartW(r.file, 0, nullptr), r.started) << (r.file ? dova::wideToUtf8(r.file) : "null");
        // Each row begins without a skin, so no result depends on the row before.
        SkinRemove();
    }
    // Refused for its class, while the check box below has the right class and is refused for its
    // button type.
    HWND label = CreateWindowExW(0, L"Static", L"text", WS_CHILD | WS_VISIBLE, 0, 70, 50, 20, m_top, nullptr,
                                 nullptr, nullptr);
    HWND check = CreateWindowExW(0, L"Button", L"check", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, 60, 70, 50,
                                 20, m_top, nullptr, nullptr, nullptr);
    struct SetRow {
        const char* name;
        HWND window;
        int option, value;
        const wchar_t* file;
        int result;
    } sets[] = {
        {"no such entry", m_button, dova::skin::kOptionSkinButton, 7, L"Res\\dova.urf", 0},
        {"no such file", m_button, dova::skin::kOptionSkinButton, 2, L"Res\\missing.urf", 0},
        {"not a push button", label, dova::skin::kOptionSkinButton, 2, L"Res\\dova.urf", 0},
        {"check box", check, dova::skin::kOptionSkinButton, 2, L"Res\\dova.urf", 0},
        {"no window", nullptr, dova::skin::kOptionSkinButton, 2, L"Res\\dova.urf", 0},
        {"unknown option", m_button, 5, 2, L"Res\\dova.urf", 0},
        {"asked windows only", nullptr, dova::skin::kOptionAskedWindowsOnly, 1, nullptr, 1},
        {"push button", m_button, dova::skin::kOptionSkinButton, 2, L"Res\\dova.urf", 1},
    };
    // No skin is started at this point, so the named files are loaded on their own. Entry 7 fails
    // although its file is readable, and the row with the null file succeeds because that option
    // is answered before any file is looked up.
    for (const SetRow& r : sets)
        EXPECT_EQ(SkinWindowSetExW(r.window, r.option, r.value, 1, r.file, 0, 0), r.result) << r.name;
    // Without a started skin, a skin id names nothing.
    EXPECT_EQ(SkinWindowSet(m_other, 2), 0);
    EXPECT_EQ(SkinThread(), 1);
}

}  // namespace
