// A flat owner-drawn button showing a picture from an image file (and an
// alternate picture for its checked and disabled states) with one colour left
// out, a hand cursor and hover tracking; and the item record of the item grid.
#pragma once

#include <memory>

#include "ui/Afx.h"

class CImageButton : public CButton {
    DECLARE_DYNAMIC(CImageButton)

public:
    CImageButton();
    ~CImageButton() override;

    void SetFlat(BOOL flat) { m_flat = flat; }
    // Loads the pictures (a path that does not load leaves its picture empty).
    void LoadImages(const wchar_t* normal, const wchar_t* alternate, COLORREF transparent);
    void SetChecked(int state);
    int GetChecked() const { return m_checkState; }
    // An empty text deactivates an existing tooltip.
    void SetToolTip(const wchar_t* text, COLORREF background, COLORREF textColour);
    void SetCaption(const wchar_t* caption) { m_captionOverride = caption ? caption : L""; }

    BOOL IsHovering() const { return m_hovering; }
    BOOL HasImage() const { return m_hasImage; }
    HBITMAP GetPicture(bool alternate) const { return alternate ? m_alternatePicture : m_normalPicture; }
    CToolTipCtrl* GetToolTip() const { return m_toolTip.get(); }
    COLORREF m_faceColour;
    COLORREF m_textColour = 0x8C0000, m_hoverTextColour = 0xFF0000;

    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void DrawItem(DRAWITEMSTRUCT* dis) override;

protected:
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnTimer(UINT_PTR id) override;
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnLButtonUp(UINT flags, CPoint p) override;

private:
    void releasePictures();

    UINT_PTR m_timerId = 1;
    BOOL m_leftButtonDown = FALSE;
    LOGFONTW m_font{};
    BOOL m_hovering = FALSE;
    BOOL m_flat = FALSE;
    BOOL m_transparentImages = FALSE;
    BOOL m_hasImage = FALSE;
    COLORREF m_transparentColour = 0xC0C0C0;
    HCURSOR m_handCursor;
    HBITMAP m_normalPicture = nullptr, m_alternatePicture = nullptr;
    int m_checkState = 0;
    std::unique_ptr<CToolTipCtrl> m_toolTip;
    CString m_captionOverride;
    CFont m_windowFont;
};

// The item record that the My Faces page hangs on the item grid's items.
struct CArrayCtrlItem {
    CString caption;
    int kind = 0;
    CBitmap* bitmap = nullptr;  // owned
    HICON icon = nullptr;       // owned
    CString text;

    CArrayCtrlItem() = default;
    ~CArrayCtrlItem() { Release(); }
    CArrayCtrlItem(const CArrayCtrlItem&) = delete;
    CArrayCtrlItem& operator=(const CArrayCtrlItem&) = delete;
    void Release();
};
