// A light static control that paints its window text as simple markup (bold,
// italic, underline, strike-out, bigger and smaller type, sub- and superscript,
// font colour, face and size, code face, links, line breaks and rules) with
// word wrapping. Links open in the desktop's browser (web and mail addresses
// only); "APP:" targets name commands of the control's command table.
#pragma once

#include <string>
#include <vector>

#include "ui/Afx.h"

// A colour from "r,g,b", "#RRGGBB" or a CSS colour name (any case); black otherwise.
class CNamedColor {
public:
    explicit CNamedColor(const wchar_t* text);
    virtual ~CNamedColor() = default;
    operator COLORREF() const { return m_color; }
    COLORREF m_color = 0;
};

class CHtmlStatic : public CStatic {
public:
    static constexpr UINT_PTR kLinkTimer = 1;

    struct Link {
        RECT rc;
        std::wstring target;
    };
    struct Command {
        HWND wnd;
        UINT message;
        WPARAM wParam;
        std::wstring name;
    };

    CHtmlStatic();
    ~CHtmlStatic() override;

    void SetHtmlText(const wchar_t* text);
    void SetTransparent(BOOL transparent) { m_transparent = transparent != FALSE; }
    BOOL IsTransparent() const { return m_transparent; }
    COLORREF SetBkColor(COLORREF colour);
    COLORREF SetBkColor(const wchar_t* colour) { return SetBkColor(CNamedColor(colour)); }
    COLORREF SetTextColor(COLORREF colour);
    COLORREF SetTextColor(const wchar_t* colour) { return SetTextColor(CNamedColor(colour)); }
    // Adds a command an "APP:<name>" link sends (message and wParam to the window).
    void AddCommand(HWND wnd, UINT message, WPARAM wParam, const wchar_t* name);
    // Opens a link target: a command, or a web or mail address; true when started.
    bool OpenTarget(const std::wstring& target);

    const std::vector<Link>& GetLinks() const { return m_links; }

protected:
    void PreSubclassWindow() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    BOOL OnSetCursor(CWnd* wnd, UINT hit, UINT msg) override;
    void OnDestroy() override;

private:
    struct Painter;
    void clickAt(POINT client);

    COLORREF m_textColour, m_bkColour;
    bool m_transparent = true;
    int m_bold = 0, m_italic = 0, m_underline = 0, m_strike = 0, m_sub = 0, m_sup = 0, m_rules = 0;
    int m_ruleThickness = 2;
    std::vector<Link> m_links;
    bool m_timer = false, m_overLink = false;
    HCURSOR m_savedCursor = nullptr;
    HCURSOR m_linkCursor = nullptr;
    std::vector<Command> m_commands;
    LOGFONTW m_logFont{};
};
