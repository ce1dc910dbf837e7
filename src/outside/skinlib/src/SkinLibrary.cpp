// The window-skin library: skins push buttons from the program's skin file
// through the window layer (a subclassed window procedure) and GDI.
#include "skinlib/SkinApi.h"

#include <array>
#include <cwctype>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/Path.h"
#include "base/Profile.h"
#include "base/Unicode.h"
#include "gdi/Gdi.h"
#include "gdi/ImageBitmap.h"
#include "image/ImageIO.h"
#include "ui/WinUser.h"

#define SKIN_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr DWORD kValueChars = 260;
// In the order of State, whose values index these keys as well as the images and bitmaps of a
// ButtonLook.
const wchar_t* const kStateKeys[5] = {L"Normal", L"Disabled", L"Hover", L"Press", L"Focus"};
enum State { Normal, Disabled, Hover, Press, Focus };

// One button entry of a skin file: its five images (premultiplied screen bitmaps) and text colour.
struct ButtonLook {
    // Kept beside the bitmaps because paint takes the source width and height for the stretch from
    // here.
    std::array<dova::image::Image, 5> images;
    std::array<HBITMAP, 5> bitmaps{};
    COLORREF textColour = RGB(0, 0, 0);
    // Looks are held by shared pointer, so the bitmaps go only when the skin file, the skinned
    // windows and a paint in progress have all let go.
    ~ButtonLook() {
        for (HBITMAP b : bitmaps)
            if (b) DeleteObject(b);
    }
};

struct SkinFile {
    std::wstring name;  // as given
    COLORREF backColour = RGB(0xEE, 0xEA, 0xDA);
    std::map<int, std::shared_ptr<ButtonLook>> buttons;  // read on first use
};

struct SkinnedWindow {
    // The procedure in place before the skinning: skinnedProc forwards to it, and it is put back
    // when the window leaves the skin.
    WNDPROC original = nullptr;
    std::shared_ptr<ButtonLook> look;
    bool hover = false;
};

struct Library {
    std::recursive_mutex lock;  // window calls made under it may come back
    std::unique_ptr<SkinFile> started;
    std::map<std::wstring, std::unique_ptr<SkinFile>> others;  // files named by SkinWindowSetEx
    std::map<HWND, SkinnedWindow> windows;
    std::map<std::uintptr_t, HWND> backgrounds;
    std::uintptr_t nextBackground = 0x5B00;
};

Library& lib() {
    static Library* l = new Library;  // skinned windows may outlive static destruction
    return *l;
}

// Takes exactly six hex digits and leaves `out` untouched on anything else, so callers keep their
// default. "EEEADA" gives v = 0xEEEADA, which splits into red 0xEE, green 0xEA and blue 0xDA.
bool parseColour(const std::wstring& text, COLORREF& out) {
    if (text.size() != 6) return false;
    unsigned v = 0;
    for (wchar_t c : text) {
        if (!std::iswxdigit(c)) return false;
        v = v * 16 + static_cast<unsigned>(std::iswdigit(c) ? c - L'0' : std::towlower(c) - L'a' + 10);
    }
    out = RGB(static_cast<BYTE>(v >> 16), static_cast<BYTE>(v >> 8), static_cast<BYTE>(v));
    return true;
}

std::wstring readValue(const std::wstring& file, const std::wstring& section, const wchar_t* key) {
    wchar_t buffer[kValueChars] = {};
    GetPrivateProfileStringW(section.c_str(), key, L"", buffer, kValueChars, file.c_str());
    return buffer;
}

// The file must exist and carry its [Skin] section.
std::unique_ptr<SkinFile> readSkinFile(const std::wstring& name) {
    if (name.empty() || !dova::pathExists(dova::resolvePath(std::wstring_view(name)))) return nullptr;
    wchar_t probe[kValueChars] = {};
    // A null key asks for the names of the section's keys, so a result of 0 characters means there
    // is no [Skin] section with a key in it.
    if (GetPrivateProfileStringW(L"Skin", nullptr, L"", probe, kValueChars, name.c_str()) == 0)
        return nullptr;
    auto skin = std::make_unique<SkinFile>();
    skin->name = name;
    // The result is ignored on purpose of the default: a missing or malformed BackColor leaves the
    // colour set in SkinFile.
    parseColour(readValue(name, L"Skin", L"BackColor"), skin->backColour);
    return skin;
}

// The entry's look; null when the file has no such entry or its normal image does not load.
std::shared_ptr<ButtonLook> buttonLook(SkinFile& skin, int entry) {
    // A failed entry is cached as null too, so it is not read from disk again for as long as this
    // SkinFile lives.
    auto found = skin.buttons.find(entry);
    if (found != skin.buttons.end()) return found->second;
    const std::wstring section = L"Button" + std::to_wstring(entry);
    auto look = std::make_shared<ButtonLook>();
    for (int s = 0; s < 5; ++s) {
        std::wstring path = readValue(skin.name, section, kStateKeys[s]);
        // A state without an image is allowed; paint falls back to the normal one.
        if (path.empty()) continue;
        dova::image::Image img;
        if (dova::image::loadImage(dova::resolvePath(std::wstring_view(path)), img) ==
                dova::image::ImageError::None &&
            img.isValid()) {
            look->images[static_cast<size_t>(s)] = std::move(img);
            look->bitmaps[static_cast<size_t>(s)] =
                dova::gdi::premultipliedBitmap(look->images[static_cast<size_t>(s)]);
        }
    }
    // The normal image is the fallback for every other state, so an entry without it is refused
    // whole. This is what lets paint use the Normal slot unchecked.
    if (!look->bitmaps[Normal]) look.reset();
    if (look) parseColour(readValue(skin.name, section, L"TextColor"), look->textColour);
    skin.buttons[entry] = look;
    return look;
}

// The order of the tests is the priority when several states hold at once: disabled, pushed,
// hovered, focused. A focused button with the pointer over it therefore shows the hover image.
int stateOf(HWND h, bool hover) {
    if (!IsWindowEnabled(h)) return Disabled;
    if (SendMessageW(h, BM_GETSTATE, 0, 0) & BST_PUSHED) return Press;
    if (hover) return Hover;
    if (GetFocus() == h) return Focus;
    return Normal;
}

void paint(HWND h, const ButtonLook& look, bool hover) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(h, &ps);
    if (!dc) return;
    RECT rc{};
    GetClientRect(h, &rc);
    int s = stateOf(h, hover);
    // Changing s itself also decides the text position below: a pushed button without a press
    // image is drawn as normal, with its text not shifted.
    if (!look.bitmaps[static_cast<size_t>(s)]) s = Normal;
    const dova::image::Image& img = look.images[static_cast<size_t>(s)];
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, look.bitmaps[static_cast<size_t>(s)]);
    // AC_SRC_ALPHA expects colour channels already multiplied by alpha, which is why buttonLook
    // prepares the bitmaps that way. The constant alpha of 255 leaves the image's own alpha as the
    // only one in effect.
    AlphaBlend(dc, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, mem, 0, 0, img.width(),
               img.height(), BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    // The look's bitmap must be out of the memory DC before that is deleted, as the same bitmap is
    // selected again at the next paint and may serve several windows.
    SelectObject(mem, old);
    DeleteDC(mem);

    wchar_t text[256] = {};
    GetWindowTextW(h, text, 256);
    if (text[0]) {
        // A null result means the control uses the system font, so the DC keeps the font it has.
        HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessageW(h, WM_GETFONT, 0, 0));
        HGDIOBJ oldFont = font ? SelectObject(dc, font) : nullptr;
        SetBkMode(dc, TRANSPARENT);
        SetTextColor(dc, look.textColour);
        RECT tr = rc;
        if (s == Press) OffsetRect(&tr, 1, 1);
        DrawTextW(dc, text, -1, &tr, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (oldFont) SelectObject(dc, oldFont);
    }
    EndPaint(h, &ps);
}

// Window procedure of each skinned button. What it needs is copied out under the lock, and
// painting and forwarding happen after the lock is released. The copied shared pointer keeps the
// bitmaps alive even if another thread unskins the window meanwhile.
LRESULT skinnedProc(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Library& l = lib();
    WNDPROC original = nullptr;
    std::shared_ptr<ButtonLook> look;
    bool hover = false;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        auto it = l.windows.find(h);
        if (it == l.windows.end()) return DefWindowProcW(h, msg, wp, lp);
        original = it->second.original;
        look = it->second.look;
        // Only the first move after entering arms the leave notice and repaints. TrackMouseEvent
        // reports one leave per request, so WM_MOUSELEAVE clears the flag and the next entry arms
        // it again.
        if (msg == WM_MOUSEMOVE && !it->second.hover) {
            it->second.hover = true;
            TRACKMOUSEEVENT tme{sizeof(TRACKMOUSEEVENT), TME_LEAVE, h, 0};
            TrackMouseEvent(&tme);
            InvalidateRect(h, nullptr, FALSE);
        } else if (msg == WM_MOUSELEAVE) {
            it->second.hover = false;
            InvalidateRect(h, nullptr, FALSE);
        }
        hover = it->second.hover;
        // The last message a window gets. The entry must go now, since the handle value may later
        // belong to another window; the message itself still reaches the original procedure below
        // through the copied pointer.
        if (msg == WM_NCDESTROY) {
            SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
            l.windows.erase(it);
        }
    }
    switch (msg) {
        case WM_PAINT:
            paint(h, *look, hover);
            return 0;
        // Claims the background as erased, so it is not filled first and the button does not
        // flicker before WM_PAINT draws the image.
        case WM_ERASEBKGND:
            return 1;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
        case WM_ENABLE:
        case BM_SETSTATE: {
            // The original procedure runs first because it changes the state that stateOf reads at
            // the repaint. The explicit invalidation then makes sure the skinned image follows.
            LRESULT r = CallWindowProcW(original, h, msg, wp, lp);
            InvalidateRect(h, nullptr, FALSE);
            return r;
        }
        default:
            return CallWindowProcW(original, h, msg, wp, lp);
    }
}

// Check boxes, radio buttons and group boxes share the class "Button", so the type bits of the
// style have to tell push buttons apart.
bool isPushButton(HWND h) {
    wchar_t cls[32] = {};
    GetClassNameW(h, cls, 32);
    if (std::wstring(cls) != L"Button") return false;
    DWORD type = static_cast<DWORD>(GetWindowLongPtrW(h, GWL_STYLE)) & BS_TYPEMASK;
    return type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON;
}

// Under the lock.
bool skinWindow(Library& l, HWND h, const std::shared_ptr<ButtonLook>& look) {
    if (!h || !IsWindow(h) || !look || !isPushButton(h)) return false;
    auto it = l.windows.find(h);
    // A window already skinned only changes its look. Subclassing it a second time would record
    // skinnedProc as its own original, and forwarding would then recurse without end.
    if (it != l.windows.end()) {
        it->second.look = look;
    } else {
        SkinnedWindow w;
        w.look = look;
        w.original = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&skinnedProc)));
        // Without a previous procedure there is nothing to forward to, so no entry is recorded.
        if (!w.original) return false;
        l.windows[h] = std::move(w);
    }
    InvalidateRect(h, nullptr, FALSE);
    return true;
}

// Under the lock.
void unskinWindow(Library& l, HWND h) {
    auto it = l.windows.find(h);
    if (it == l.windows.end()) return;
    // A window that is already destroyed only loses its entry.
    if (IsWindow(h)) {
        SetWindowLongPtrW(h, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(it->second.original));
        InvalidateRect(h, nullptr, FALSE);
    }
    l.windows.erase(it);
}

// Call under the lock. A null or empty name means the started skin, which may be null. The result
// belongs to the library and is valid until SkinRemove or, for the started skin, until another one
// replaces it.
SkinFile* skinFor(Library& l, const wchar_t* file) {
    if (!file || !*file) return l.started.get();
    std::wstring name = file;
    // Resolved paths are compared, so another spelling of the started file finds the started skin
    // and its cached looks. The table of other files is keyed by the name as given.
    if (l.started &&
        dova::resolvePath(std::wstring_view(l.started->name)) == dova::resolvePath(std::wstring_view(name)))
        return l.started.get();
    auto it = l.others.find(name);
    if (it != l.others.end()) return it->second.get();
    auto skin = readSkinFile(name);
    if (!skin) return nullptr;
    SkinFile* raw = skin.get();
    l.others[name] = std::move(skin);
    return raw;
}

}  // namespace

SKIN_EXPORT int SkinStartW(const wchar_t* skinFile, int, const wchar_t*) {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    auto skin = readSkinFile(skinFile ? skinFile : L"");
    if (!skin) return 0;
    // Windows skinned from the previous file hold their looks themselves and keep their appearance
    // when it is dropped here.
    l.started = std::move(skin);
    return 1;
}

SKIN_EXPORT int SkinStart(const char* skinFile, int windowTypes, const char* reserved) {
    std::wstring wide = skinFile ? dova::utf8ToWide(skinFile) : std::wstring();
    std::wstring wideReserved = reserved ? dova::utf8ToWide(reserved) : std::wstring();
    // A null name stays null on the way to the wide version, which treats it like an empty one and
    // returns 0.
    return SkinStartW(skinFile ? wide.c_str() : nullptr, windowTypes, wideReserved.c_str());
}

SKIN_EXPORT void SkinRemove() {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    while (!l.windows.empty()) unskinWindow(l, l.windows.begin()->first);
    // Background handles survive this; BkDraw then fills with the button face colour.
    l.started.reset();
    l.others.clear();
}

SKIN_EXPORT int SkinWindowSet(HWND window, int skinId) {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    if (!window || !IsWindow(window)) return 0;
    // Leaving the skin succeeds for a window that was never skinned, and needs no started skin.
    if (skinId == 0) {
        unskinWindow(l, window);
        return 1;
    }
    if (!l.started) return 0;
    return skinWindow(l, window, buttonLook(*l.started, skinId)) ? 1 : 0;
}

SKIN_EXPORT int SkinThread() {
    return 1;
}

SKIN_EXPORT HANDLE BkCreate(HWND window) {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // The handle is a running number, not a pointer, so BkDraw can recognise an unknown or deleted
    // one by lookup without touching memory through it.
    std::uintptr_t id = l.nextBackground++;
    l.backgrounds[id] = window;
    return reinterpret_cast<HANDLE>(id);
}

SKIN_EXPORT int BkDraw(HANDLE background, HDC dc, const RECT* area) {
    Library& l = lib();
    COLORREF colour;
    {
        std::lock_guard<std::recursive_mutex> g(l.lock);
        if (!l.backgrounds.count(reinterpret_cast<std::uintptr_t>(background))) return 0;
        // Looked up at each draw, so a handle made earlier follows a skin started later. The
        // colour is copied so that the GDI calls run outside the lock.
        colour = l.started ? l.started->backColour : GetSysColor(COLOR_BTNFACE);
    }
    if (!dc || !area) return 0;
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc, area, brush);
    DeleteObject(brush);
    return 1;
}

SKIN_EXPORT void BkDelete(HANDLE background) {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    l.backgrounds.erase(reinterpret_cast<std::uintptr_t>(background));
}

SKIN_EXPORT int SkinWindowSetExW(HWND window, int option, int value, int, const wchar_t* skinFile, int, int) {
    Library& l = lib();
    std::lock_guard<std::recursive_mutex> g(l.lock);
    // Only windows asked for are ever skinned here: the option can be confirmed, not turned off.
    if (option == dova::skin::kOptionAskedWindowsOnly && !window) return value == 1 ? 1 : 0;
    if (option != dova::skin::kOptionSkinButton) return 0;
    SkinFile* skin = skinFor(l, skinFile);
    if (!skin) return 0;
    // A missing entry arrives as a null look, which skinWindow refuses along with null windows and
    // other controls.
    return skinWindow(l, window, buttonLook(*skin, value)) ? 1 : 0;
}

SKIN_EXPORT int SkinWindowSetEx(HWND window, int option, int value, int flag, const char* skinFile,
                                int reserved1, int reserved2) {
    std::wstring wide = skinFile ? dova::utf8ToWide(skinFile) : std::wstring();
    return SkinWindowSetExW(window, option, value, flag, skinFile ? wide.c_str() : nullptr, reserved1,
                            reserved2);
}
