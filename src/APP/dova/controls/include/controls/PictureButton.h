// The skinned push button: one image per visual state, picked from the mouse
// and the keyboard focus, with an optional tooltip.
#pragma once

#include <array>
#include <memory>
#include <string>

#include "image/Image.h"
#include "ui/Afx.h"

// The skin file and its five state keys, in state order.
inline constexpr const wchar_t* kSkinFile = L".\\DovaUI.ini";
inline constexpr const wchar_t* kSkinKeys[5] = {L"Normal", L"Disabled", L"Hover", L"Press", L"Focus"};

// Reads the five image paths of one skin section (each cut to 259 characters;
// a missing key gives an empty path).
std::array<std::wstring, 5> readSkinSection(const wchar_t* section, const wchar_t* file = kSkinFile);

class CPictureButton : public CButton {
public:
    enum State { Normal = 0, Disabled = 1, Hover = 2, Press = 3, Focus = 4 };

    CPictureButton() = default;
    ~CPictureButton() override;

    // Null when the window cannot be created.
    static CPictureButton* CreateButton(const RECT& rc, UINT id, CWnd* parent);
    static CPictureButton* CreateWithImages(const RECT& rc, UINT id, CWnd* parent, const wchar_t* normal,
                                            const wchar_t* disabled, const wchar_t* hover,
                                            const wchar_t* press, const wchar_t* focus);

    // Replaces all five images; empty or unreadable paths leave their state imageless. Always 0.
    HRESULT SetImages(const wchar_t* normal, const wchar_t* disabled, const wchar_t* hover,
                      const wchar_t* press, const wchar_t* focus);
    // Sizes the button to the image, keeping its top-left corner; E_FAIL leaves the size.
    HRESULT LoadImageAndResize(const wchar_t* path);
    // An empty text deactivates an existing tooltip and creates none.
    void SetToolTip(const wchar_t* text, COLORREF background, COLORREF textColour, int maxWidth);
    void Refresh();

    int GetState() const { return state; }
    BOOL HasFocus() const { return hasFocus; }
    BOOL HasImage(int s) const { return s >= 0 && s < 5 && images[s].isValid(); }
    CToolTipCtrl* GetToolTip() const { return toolTip.get(); }

    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawItem(DRAWITEMSTRUCT*) override;

protected:
    BOOL OnEraseBkgnd(CDC*) override;
    void OnPaint() override;
    void OnLButtonDown(UINT, CPoint) override;
    void OnRButtonDown(UINT, CPoint) override;
    void OnMButtonDown(UINT, CPoint) override;
    void OnLButtonUp(UINT, CPoint) override;
    void OnRButtonUp(UINT, CPoint) override;
    void OnMButtonUp(UINT, CPoint) override;
    void OnMouseMove(UINT, CPoint) override;
    void OnMouseLeave() override;
    void OnMouseHover(UINT, CPoint) override;
    void OnSetFocus(CWnd* old) override;
    void OnKillFocus(CWnd* next) override;
    void OnEnable(BOOL enable) override;

private:
    void buttonDown();
    void buttonUp();
    void trackMouse(DWORD flags);
    HBITMAP bitmapOf(int s);

    int state = Normal;
    int hasFocus = 0;
    std::array<dova::image::Image, 5> images;
    std::array<HBITMAP, 5> bitmaps{};  // premultiplied copies for drawing, made on first paint
    std::unique_ptr<CToolTipCtrl> toolTip;
};
