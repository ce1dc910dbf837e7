// A static control that shows marked-up text through its own HTML text drawer
// over a background of its own (a colour, a gradient or texture, or a copy of
// what lies under it), with links, a hover style, a disabled (embossed) look
// and an image mode showing one bitmap. Setters called from another thread
// are handed to the window's thread.
#pragma once

#include <functional>
#include <mutex>
#include <vector>

#include "controls/GdiEffects.h"
#include "controls/HtmlTextDrawer.h"
#include "ui/Afx.h"

class CHtmlLabel : public CStatic {
public:
    // The drawer tells the label that the hovered link changed.
    static constexpr UINT kHoverMessage = WM_APP + 100;
    static constexpr UINT_PTR kAnimationTimer = 260;

    CHtmlLabel();
    ~CHtmlLabel() override;

    void SetText(const wchar_t* markup);
    void SetLinkText(const wchar_t* prefix, const wchar_t* linkText, const wchar_t* target,
                     const wchar_t* suffix, BOOL command);
    void SetTextColor(COLORREF colour);  // CLR_INVALID (-1): no colour of its own
    void SetLinkColors(COLORREF normal, BOOL normalUnderline, COLORREF hover, BOOL hoverUnderline);
    void SetBkColor(COLORREF colour);
    void SetBkColors(COLORREF start, COLORREF middle, COLORREF end);
    void SetBkMode(int mode);  // 1: a copy of what lies under the control
    void SetBkEffect(int effect, int granularity);
    void SetAlign(UINT flags);
    void SetMargins(int x, int y);
    void SetBorder(HBRUSH brush, int frameWidth, int frameHeight);  // the label owns the brush
    void SetBitmap(HBITMAP bitmap, COLORREF mask);
    void SetImageSize(int widthPercent, int heightPercent);
    BOOL SetImageFile(const wchar_t* path, COLORREF mask);
    void SetFont(HFONT font);

    BOOL DestroyWindow() override;

    // For the owner and tests.
    CHtmlTextDrawer& GetDrawer() { return m_drawer; }
    std::wstring GetMarkup() const;
    const RECT& GetTextRect() const { return m_textRect; }
    bool IsImageMode() const { return m_imageMode; }

protected:
    void PreSubclassWindow() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg) override;
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnMouseLeave() override;
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnTimer(UINT_PTR id) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

private:
    bool offThread() const;
    // Runs fn on the window's thread (now when called there).
    bool handOver(std::function<void()> fn);
    void runHandedOver();
    void redraw();
    void dropBackground();
    void paint(HDC dc, bool measure);
    void drawText(HDC dc);

    CHtmlTextDrawer m_drawer;
    CGdiEffects m_effects;
    std::wstring m_markup, m_imageMarkup;
    bool m_imageMode = false;
    int m_imageWidth = 100, m_imageHeight = 100;
    RECT m_textRect{0, 0, 0, 0};
    int m_marginX = 0, m_marginY = 0;
    UINT m_align = 0;
    COLORREF m_textColour;
    int m_bkMode = 2, m_bkEffect = 0, m_bkGranularity = 5;
    COLORREF m_bkStart, m_bkMiddle, m_bkEnd;
    HBITMAP m_background = nullptr;
    HBRUSH m_border = nullptr;
    int m_borderWidth = 0, m_borderHeight = 0;
    bool m_enabled = true;
    HFONT m_font = nullptr;
    HBITMAP m_ownedBitmap = nullptr;  // made by SetImageFile
    bool m_skipMeasure = false;
    bool m_tracking = false;
    DWORD m_thread = 0;
    mutable std::mutex m_lock;  // the markup, read by the paint while a setter may write it
    std::vector<std::function<void()>> m_handed;
};
