/*
 * Implements a button that shows one of five pictures with per-pixel transparency, chosen by its
 * current state. SetImages loads the files; mouse, focus and enable handlers change the state and
 * call Refresh, and OnPaint blends the picture for that state. Because the pictures can be
 * see-through, a repaint goes through the parent, which supplies the background. GDI bitmaps are
 * made from the loaded images when first painted and kept until the images change or the button is
 * destroyed.
 */
#include "controls/PictureButton.h"

#include <algorithm>
#include <vector>

#include "base/Path.h"
#include "base/Profile.h"
#include "gdi/ImageBitmap.h"
#include "image/ImageIO.h"
#include "shell/Utilities.h"

namespace {
constexpr DWORD kPathChars = 260;

// Loads with the format its extension names; false leaves `out` invalid.
bool loadSkinImage(const wchar_t* path, dova::image::Image& out) {
    out.reset();
    if (!path || !*path) return false;
    const int number = getImageFormatFromExtension(getFileExtension(path).c_str());
    if (dova::image::loadImage(dova::resolvePath(std::wstring_view(path)), out,
                               imageFormatOfNumber(number)) != dova::image::ImageError::None) {
        out.reset();
        return false;
    }
    return out.isValid();
}

}  // namespace

std::array<std::wstring, 5> readSkinSection(const wchar_t* section, const wchar_t* file) {
    std::array<std::wstring, 5> out;
    for (int i = 0; i < 5; ++i) {
        wchar_t buf[kPathChars] = {};
        // A missing key yields an empty string, and a value longer than 259 characters is cut to
        // fit the buffer.
        GetPrivateProfileStringW(section, kSkinKeys[i], L"", buf, kPathChars, file);
        out[static_cast<size_t>(i)] = buf;
    }
    return out;
}

// The bitmaps and the tip go before the button's own window. That window is destroyed here, so
// deleting the object also removes the button from its parent.
CPictureButton::~CPictureButton() {
    for (auto& b : bitmaps)
        if (b) DeleteObject(b);
    if (toolTip && toolTip->m_hWnd) toolTip->DestroyWindow();
    toolTip.reset();
    if (m_hWnd) DestroyWindow();
}

// The caller owns the returned button. If the window cannot be created, the object is deleted and
// null is returned.
CPictureButton* CPictureButton::CreateButton(const RECT& rc, UINT id, CWnd* parent) {
    auto* b = new (std::nothrow) CPictureButton;
    if (!b) return nullptr;
    if (!b->Create(L"CPictureButton", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, rc, parent, id)) {
        delete b;
        return nullptr;
    }
    return b;
}

CPictureButton* CPictureButton::CreateWithImages(const RECT& rc, UINT id, CWnd* parent, const wchar_t* normal,
                                                 const wchar_t* disabled, const wchar_t* hover,
                                                 const wchar_t* press, const wchar_t* focus) {
    CPictureButton* b = CreateButton(rc, id, parent);
    if (b) b->SetImages(normal, disabled, hover, press, focus);
    return b;
}

HRESULT CPictureButton::SetImages(const wchar_t* normal, const wchar_t* disabled, const wchar_t* hover,
                                  const wchar_t* press, const wchar_t* focus) {
    // The order must match the state values, because OnPaint uses the state as the index into
    // images and bitmaps.
    const wchar_t* paths[5] = {normal, disabled, hover, press, focus};
    for (int i = 0; i < 5; ++i) {
        // The cached bitmap belongs to the old image; clearing it makes bitmapOf build a new one.
        // A path that does not load leaves its image invalid, and that state is then painted as an
        // ellipse.
        if (bitmaps[i]) DeleteObject(bitmaps[i]);
        bitmaps[i] = nullptr;
        loadSkinImage(paths[i], images[i]);
    }
    if (m_hWnd) {
        SetButtonStyle((GetStyle() & 0xFF) | BS_OWNERDRAW, TRUE);
        // The window may have been disabled earlier, in which case no enable message will arrive
        // to set this state.
        if (!IsWindowEnabled()) state = Disabled;
        Refresh();
    }
    return S_OK;
}

// Resizes the button to the picture's size. The image is loaded only to measure it and is not
// kept, so SetImages is still needed to show it.
HRESULT CPictureButton::LoadImageAndResize(const wchar_t* path) {
    if (!m_hWnd || !::GetParent(m_hWnd) || !path || !*path) return E_FAIL;
    dova::image::Image probe;
    if (!loadSkinImage(path, probe)) return E_FAIL;
    CRect rc;
    GetWindowRect(&rc);
    // MoveWindow takes parent client coordinates for a child window, while GetWindowRect returns
    // screen coordinates.
    GetParent()->ScreenToClient(&rc);
    MoveWindow(rc.left, rc.top, probe.width(), probe.height(), TRUE);
    return S_OK;
}

void CPictureButton::SetToolTip(const wchar_t* text, COLORREF background, COLORREF textColour, int maxWidth) {
    if (!text || !*text) {
        if (toolTip && toolTip->m_hWnd) toolTip->Activate(FALSE);
        return;
    }
    if (!m_hWnd) return;
    if (!toolTip) {
        auto tip = std::make_unique<CToolTipCtrl>();
        if (!tip->Create(this, TTS_ALWAYSTIP)) return;
        CRect rc;
        GetClientRect(&rc);
        tip->AddTool(this, LPSTR_TEXTCALLBACKW, &rc, 0);
        toolTip = std::move(tip);
    }
    ::SetWindowPos(toolTip->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    toolTip->UpdateTipText(text, this, 0);
    toolTip->SetTipBkColor(background);
    toolTip->SetTipTextColor(textColour);
    // A maximum width lets long text wrap onto several lines.
    toolTip->SetMaxTipWidth(maxWidth);
    toolTip->Activate(TRUE);
}

BOOL CPictureButton::PreTranslateMessage(MSG* msg) {
    if (toolTip && toolTip->m_hWnd) toolTip->RelayEvent(msg);
    return CButton::PreTranslateMessage(msg);
}

// Invalidates the button's area in the parent, not just the button. Without a fresh background,
// the transparent parts of a new picture would blend over the previous one.
void CPictureButton::Refresh() {
    if (!m_hWnd) return;
    HWND parent = ::GetParent(m_hWnd);
    CRect rc;
    GetWindowRect(&rc);
    if (!parent) {
        Invalidate(TRUE);
        return;
    }
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    ::InvalidateRect(parent, &rc, TRUE);
}

// Drawing happens in OnPaint, so an owner-draw request only asks for a repaint.
void CPictureButton::DrawItem(DRAWITEMSTRUCT*) {
    Refresh();
}

BOOL CPictureButton::OnEraseBkgnd(CDC*) {
    // Nothing is erased here, so the parent's background stays in place for AlphaBlend.
    return FALSE;
}

HBITMAP CPictureButton::bitmapOf(int s) {
    if (!images[s].isValid()) return nullptr;
    // The colours must be premultiplied by alpha, as AlphaBlend expects with AC_SRC_ALPHA.
    if (!bitmaps[s]) bitmaps[s] = dova::gdi::premultipliedBitmap(images[s]);
    return bitmaps[s];
}

void CPictureButton::OnPaint() {
    CPaintDC dc(this);
    CRect rc;
    GetWindowRect(&rc);
    ScreenToClient(&rc);
    if (HBITMAP bmp = bitmapOf(state)) {
        const dova::image::Image& img = images[state];
        HDC mem = CreateCompatibleDC(dc.m_hDC);
        HGDIOBJ old = SelectObject(mem, bmp);
        // The picture is stretched to the button's size if they differ. The constant alpha of 255
        // leaves the transparency to the pixels alone.
        AlphaBlend(dc.m_hDC, rc.left, rc.top, rc.Width(), rc.Height(), mem, 0, 0, img.width(), img.height(),
                   BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
        SelectObject(mem, old);
        DeleteDC(mem);
    } else {
        dc.Ellipse(rc.left, rc.top, rc.right, rc.bottom);
    }
}

void CPictureButton::buttonDown() {
    // Default runs first because a left press can give the button the focus, and OnSetFocus may
    // then set Focus; Press has to be written after that.
    Default();
    if (state != Disabled) state = Press;
    Refresh();
}

void CPictureButton::buttonUp() {
    // Set before Default, which can send the click to the parent. If the parent's handler disables
    // the button, OnEnable sets Disabled and nothing here overwrites it.
    if (state != Disabled) state = Hover;
    Default();
    Refresh();
}

void CPictureButton::OnLButtonDown(UINT, CPoint) {
    buttonDown();
}
void CPictureButton::OnRButtonDown(UINT, CPoint) {
    buttonDown();
}
void CPictureButton::OnMButtonDown(UINT, CPoint) {
    buttonDown();
}
void CPictureButton::OnLButtonUp(UINT, CPoint) {
    buttonUp();
}
void CPictureButton::OnRButtonUp(UINT, CPoint) {
    buttonUp();
}
void CPictureButton::OnMButtonUp(UINT, CPoint) {
    buttonUp();
}

void CPictureButton::trackMouse(DWORD flags) {
    TRACKMOUSEEVENT tme{};
    tme.cbSize = sizeof tme;
    tme.dwFlags = flags;
    tme.hwndTrack = m_hWnd;
    tme.dwHoverTime = HOVER_DEFAULT;
    ::TrackMouseEvent(&tme);
}

void CPictureButton::OnMouseMove(UINT, CPoint) {
    // Press is left alone, so moving with a button held keeps the pressed picture. Tracking ends
    // with each leave message and is requested again here on the next entry.
    if (state == Normal || state == Focus) {
        state = Hover;
        trackMouse(TME_LEAVE | TME_HOVER);
        Refresh();
    }
    Default();
}

void CPictureButton::OnMouseLeave() {
    // hasFocus is kept apart from the state because Hover and Press hide it; here it decides which
    // picture returns.
    if (state != Disabled) state = hasFocus ? Focus : Normal;
    Refresh();
}

void CPictureButton::OnMouseHover(UINT, CPoint) {}

void CPictureButton::OnSetFocus(CWnd*) {
    Default();
    hasFocus = 1;
    if (state == Normal) {
        state = Focus;
        Refresh();
    }
}

void CPictureButton::OnKillFocus(CWnd*) {
    Default();
    hasFocus = 0;
    if (state == Focus) {
        state = Normal;
        Refresh();
    }
}

void CPictureButton::OnEnable(BOOL enable) {
    Default();
    if (enable) {
        // Starts without Hover even if the cursor is over the button; the next mouse move sets it.
        state = hasFocus ? Focus : Normal;
        trackMouse(TME_LEAVE);
    } else {
        state = Disabled;
    }
    Refresh();
}
