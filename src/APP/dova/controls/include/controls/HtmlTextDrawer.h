// The program's own small HTML and CSS renderer: inline markup with a style
// sheet, measured in one pass and drawn into a device context in a second.
// Markup comes from outside the program, so every count, length, size and
// nesting depth taken from it is bounded.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "controls/GdiEffects.h"
#include "gdi/Gdi.h"

class CHtmlTextDrawer {
public:
    struct STYLE {
        std::wstring stackName;
        int fontHeight = 16;
        int fontWeight = 400;
        bool italic = false, underline = false, strikeOut = false, overline = false;
        std::wstring face = L"Verdana";
        COLORREF textColour = 0;
        COLORREF backgroundColour = 0xFFFFFF;
        COLORREF borderLight = 0, borderDark = 0;
        COLORREF backgroundMiddle = 0xFFFFFF, backgroundEnd = 0xFFFFFF;
        int backgroundMode = TRANSPARENT;
        int backgroundEffect = -1;
        std::wstring backgroundImage;
        int hAlign = 0;  // 0 left, 1 centre, 2 right, 3 justify
        int vAlign = 3;  // 0 top, 1 middle, 2 bottom, 3 baseline
        int borderStyle = 0;
        int borderWidth = 0;
        int cellWidth = 0, cellHeight = 0;
        int textTransform = 0;
        int cellPadding = 2, cellSpacing = 0;
        int linkType = 0;  // 1 address, 2 command
        std::wstring linkTarget;
    };

    struct Line {
        int width = 0, height = 0, descent = 0, rulePercent = 0, alignment = 0, blanks = 0, justify = 0;
    };
    struct LinkArea {
        RECT rc;
        std::wstring target;
        int type;
        int number;
    };
    struct Animation {
        int frame = 0, count = 0, tick = 0, speed = 0;
    };
    // One table of the text (grid of cells, column widths, row heights), filled by
    // the measuring pass and read back by the drawing pass.
    struct Cell {
        int colSpan = 0, rowSpan = 0, width = 0, contentHeight = 0, outerWidth = 0, outerHeight = 0,
            fixed = 0;
    };
    struct Table {
        std::vector<std::vector<Cell>> grid;
        std::vector<int> columnWidths, rowHeights;
        std::vector<char> fixedColumns;
    };

    // Bounds on what markup can ask for.
    static constexpr int kMaxStyleDepth = 256;
    static constexpr int kMaxTableDepth = 16;
    static constexpr int kMaxFontHeight = 500;
    static constexpr int kMaxLength = 100000;  // widths, heights, spacing, image sizes
    static constexpr int kMaxCount = 100;      // br= and t= repeats
    static constexpr int kMaxFaceLength = LF_FACESIZE - 1;

    CHtmlTextDrawer();
    virtual ~CHtmlTextDrawer();
    CHtmlTextDrawer(const CHtmlTextDrawer&) = delete;
    CHtmlTextDrawer& operator=(const CHtmlTextDrawer&) = delete;

    // Style sheet and colours.
    void SetCssStyles(const wchar_t* text);
    void SetDefaultCssStyles();
    void SetCssRule(const wchar_t* selector, const wchar_t* declarations);
    void EnableColors(BOOL enable) { m_colours = enable != FALSE; }
    void SetDisabledColor(COLORREF c) { m_disabledColour = c; }
    void EnableNewlineTags(BOOL enable) { m_lineFeeds = enable != FALSE; }

    // Layout and drawing.
    void SetMaxWidth(int width) { m_maxWidth = width < 0 ? 0 : width; }
    int GetMaxWidth() const { return m_maxWidth; }
    void PrepareToDraw(HDC dc, const wchar_t* text, SIZE* size);
    void DrawPreparedOutput(HDC dc, const RECT* rc);

    // Links and animation.
    void SetHoverNotify(HWND wnd, UINT message, LPARAM param);
    void SetCommandNotify(HWND wnd, UINT message, LPARAM param);
    bool OnSetCursor(POINT p);
    void OnLButtonDown(POINT p);
    bool AdvanceAnimations();
    void SetImageShadow(int offsetX, int offsetY, int darkness, BOOL soft, int blurX, int blurY);

    // State for callers and tests.
    int GetHoverIndex() const { return m_hoverIndex; }
    const std::vector<LinkArea>& GetLinkAreas() const { return m_links; }
    const std::vector<Line>& GetLines() const { return m_lines; }
    const std::vector<Table>& GetTables() const { return m_tables; }
    const std::wstring& GetPreparedText() const { return m_text; }
    const STYLE& GetCurrentStyle() const { return m_style; }
    HCURSOR GetLinkCursor() const { return m_linkCursor; }
    // Parses a colour or a length as a style value would be read (for tests and the tables).
    COLORREF ParseColour(const std::wstring& value, COLORREF current) const;
    int ParseLength(const std::wstring& value, int current, bool fontMode) const;
    // The text as the pre-processing step leaves it.
    std::wstring Preprocess(const std::wstring& text) const;

protected:
    struct Tag {
        std::wstring name;
        std::wstring attributes;
        bool closing = false;
    };
    struct TagInfo {
        int number;
        std::wstring stackName;
    };
    struct ImageAttributes;
    struct TableLayout;  // the table layout (HtmlTextDrawerTables.cpp)

    // Tokens: a text run or a tag, starting at pos; pos moves past it.
    bool nextToken(const std::wstring& text, size_t& pos, std::wstring& run, Tag& tag, bool& isTag) const;
    static std::vector<std::pair<std::wstring, std::wstring>> parseAttributes(const std::wstring& text);
    static std::wstring lower(std::wstring s);

    // Styles.
    void resetStyle();
    void applyRule(const std::wstring& selector);
    void applyDeclarations(const std::wstring& declarations);
    void applyProperty(const std::wstring& name, const std::wstring& value);
    bool pushStyle(const std::wstring& stackName);
    void popStyle();
    void handleStyleTag(const TagInfo& info, const Tag& tag);
    void selectStyle();
    void releaseFont();
    COLORREF textColourOf(const std::wstring& value, COLORREF current) const;
    void setFace(const std::wstring& face);
    void setFontHeight(int h);
    void applyBorderWidth(int w);
    void applyBorderStyle(int s);

    // Passes and layout.
    SIZE runPass(bool measuring, HDC dc, int left, int top, int right);
    SIZE layoutDocument(const std::wstring& text, int left, int top, int right);
    SIZE layoutBlock(const std::wstring& text, int left, int top, int right);
    // Lays out one table's markup (from its '<' to its matching end tag) at the area.
    SIZE layoutTable(const std::wstring& markup, int left, int top, int right);
    void startLine();
    void newLine(int count, int justify);
    int textTop(int h);
    int objectTop(int h);
    void placeText(std::wstring run);
    void fitTextToWidth(const std::wstring& run, size_t from, int available, std::wstring& part,
                        size_t& next);
    void placeObject(const TagInfo& info, const Tag& tag);
    void placeRule(const Tag& tag);
    void placeImage(int kind, const Tag& tag);
    void placeString(const Tag& tag);
    void addLinkArea(int l, int t, int r, int b);
    bool wrapsBefore(int width) const;

    // Table search helpers: the next '<name' start (not an escaped "<<"), and the
    // end (one past the closing '>') of the table that starts at pos.
    static size_t findTag(const std::wstring& text, size_t from, const wchar_t* name,
                          size_t end = std::wstring::npos);
    static size_t findTableEnd(const std::wstring& text, size_t pos);

    // Settings.
    std::map<std::wstring, TagInfo> m_tags;
    std::map<std::wstring, COLORREF> m_colourNames;
    std::map<std::wstring, std::wstring> m_rules;
    std::wstring m_styleSheet;
    bool m_colours = true;
    bool m_lineFeeds = true;
    COLORREF m_disabledColour = 0;
    int m_maxWidth = 0;
    int m_tabWidth = 32;
    int m_shadowX = 4, m_shadowY = 4, m_shadowDarkness = 50, m_blurX = 7, m_blurY = 7;
    bool m_softShadow = true;
    HWND m_hoverWnd = nullptr;
    UINT m_hoverMsg = 0;
    LPARAM m_hoverParam = 0;
    HWND m_commandWnd = nullptr;
    UINT m_commandMsg = 0;
    LPARAM m_commandParam = 0;
    HCURSOR m_linkCursor = nullptr;
    CGdiEffects m_effects;

    // The prepared text and the pass in progress.
    std::wstring m_text;
    bool m_measuring = true;
    HDC m_dc = nullptr;
    int m_left = 0, m_top = 0, m_right = 0;
    int m_x = 0, m_y = 0;
    int m_lineStartX = 0;
    bool m_placed = false;
    int m_blockWidth = 0;
    STYLE m_style;
    std::vector<STYLE> m_stack;
    std::vector<Line> m_lines;
    Line m_line;
    int m_lineIndex = 0;
    std::vector<Table> m_tables;
    int m_tableCounter = -1;
    int m_tableDepth = 0;
    int m_linkCounter = -1;
    int m_hoverIndex = -2;
    std::vector<LinkArea> m_links;
    std::vector<Animation> m_animations;
    int m_animationCounter = -1;
    struct FontKey {
        int height, weight;
        bool italic, underline, strikeOut;
        std::wstring face;
        bool operator<(const FontKey& o) const {
            return std::tie(height, weight, italic, underline, strikeOut, face) <
                   std::tie(o.height, o.weight, o.italic, o.underline, o.strikeOut, o.face);
        }
    };
    static constexpr size_t kMaxFonts = 64;
    std::map<FontKey, HFONT> m_fonts;
    HFONT m_font = nullptr;
    HGDIOBJ m_oldFont = nullptr;
    TEXTMETRICW m_tm{};
    int m_oldBkMode = 0;
    COLORREF m_oldBkColour = 0, m_oldTextColour = 0;
};
