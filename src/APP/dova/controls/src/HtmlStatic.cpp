/*
 * Shows a small set of HTML tags in a static control, reading and drawing the markup in a single
 * pass at each paint. OnPaint fills the background and gives the window text to a Painter, whose
 * run method splits it into tags and text. Tags change the counters in the control and the font
 * and colours in the Painter, and the text between them is wrapped and drawn by drawLines. Link
 * areas recorded while painting serve the cursor timer and the clicks, which end in OpenTarget.
 * SetHtmlText resets the tag counters for a new text.
 */
#include "controls/HtmlStatic.h"

#include <algorithm>
#include <cwctype>
#include <map>

#include "base/Unicode.h"
#include "controls/HtmlTextDrawer.h"
#include "controls/SafeLinks.h"

namespace {

// Stands in front of an entity's number in the prepared text; the numbers begin at 2 and so never
// equal the mark.
constexpr wchar_t kEntityMark = 0x0001;
constexpr int kMaxFontHeight = 500;

struct Entity {
    const wchar_t* name;
    wchar_t ch;
};
// Numbered 2 to 7 in this order.
constexpr Entity kEntities[] = {{L"&amp;", L'&'}, {L"&euro;", 0x20AC}, {L"&gt;", L'>'},
                                {L"&lt;", L'<'},  {L"&nbsp;", L' '},   {L"&quot;", L'"'}};

// Needs a pos within the text, as the subtraction is unsigned. A text that ends too early does not
// match.
bool startsNoCase(const std::wstring& text, size_t pos, std::wstring_view prefix) {
    if (text.size() - pos < prefix.size()) return false;
    return dova::equalsNoCase(std::wstring_view(text).substr(pos, prefix.size()), prefix);
}

// Compares exactly, so the name must already be in lower case.
bool isSystemColourName(const std::wstring& name) {
    static const wchar_t* const names[] = {L"activeborder",   L"activecaption",   L"appworkspace",
                                           L"background",     L"buttonface",      L"buttonhighlight",
                                           L"buttonshadow",   L"buttontext",      L"captiontext",
                                           L"graytext",       L"highlight",       L"highlighttext",
                                           L"inactiveborder", L"inactivecaption", L"inactivecaptiontext",
                                           L"infobackground", L"infotext",        L"menu",
                                           L"menutext",       L"scrollbar",       L"threeddarkshadow",
                                           L"threedface",     L"threedhighlight", L"threedlightshadow",
                                           L"threedshadow",   L"window",          L"windowframe",
                                           L"windowtext"};
    for (const wchar_t* n : names)
        if (name == n) return true;
    return false;
}

}  // namespace

// Accepts three forms: decimal parts with commas, a # with six hex digits, or a colour name. Text
// that fits none of them leaves m_color at its initial value.
CNamedColor::CNamedColor(const wchar_t* text) {
    std::wstring t = text ? text : L"";
    if (t.find(L',') != std::wstring::npos) {
        int parts[3] = {0, 0, 0};
        size_t pos = 0;
        for (int i = 0; i < 3 && pos <= t.size(); ++i) {
            size_t end = t.find(L',', pos);
            std::wstring part = t.substr(pos, end == std::wstring::npos ? std::wstring::npos : end - pos);
            // Parts are limited to 0 to 255 and missing ones stay 0: "300,-5,10" gives 255, 0, 10
            // and "255,128" gives 255, 128, 0.
            parts[i] = std::clamp(static_cast<int>(std::wcstol(part.c_str(), nullptr, 10)), 0, 255);
            if (end == std::wstring::npos) break;
            pos = end + 1;
        }
        m_color = RGB(parts[0], parts[1], parts[2]);
        return;
    }
    if (t.find(L'#') != std::wstring::npos) {
        if (t.size() == 7 && t[0] == L'#') {
            unsigned long v = std::wcstoul(t.c_str() + 1, nullptr, 16);
            // COLORREF holds red in the lowest byte, the reverse of the text, so the bytes are
            // taken apart: "#FF8000" becomes red 255, green 128, blue 0.
            m_color = RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
        }
        return;
    }
    std::wstring lower = dova::foldCase(t);
    if (lower.empty() || isSystemColourName(lower)) return;
    // A name with a digit, blank or other sign is not looked up.
    for (wchar_t c : lower)
        if (!std::iswalpha(static_cast<wint_t>(c))) return;
    // The drawer's table holds the CSS colour keywords; an unknown name keeps 0 (black).
    static const CHtmlTextDrawer names;
    m_color = names.ParseColour(lower, 0);
}

// One paint: the markup read tag by tag from the front.
struct CHtmlStatic::Painter {
    CHtmlStatic& s;
    HDC dc;
    RECT client;
    COLORREF text, bk;
    // lf changes with the tags, while kept holds the font from the start of the paint, to which a
    // closing FONT or CODE tag returns.
    LOGFONTW lf, kept;
    bool sizeChanged = false;
    // The pen position: top is the upper edge of the current line, x the distance from the left
    // edge. Both carry over from one piece of text to the next, so a tag inside a line does not
    // break it.
    int top = 0, x = 0;
    int lastDescent = 0;
    bool link = false;
    std::wstring target;

    // Fonts of this paint by their description (a text may switch fonts at every tag).
    std::map<std::wstring, HFONT> fonts;

    ~Painter() {
        // No font is still selected here, because segment and lineBreak put the old one back after
        // each use.
        for (auto& [key, f] : fonts) DeleteObject(f);
    }

    // Combines the current font with the tag counters and reuses a font made earlier in this paint
    // for the same description.
    HFONT makeFont() {
        LOGFONTW f = lf;
        f.lfWeight = s.m_bold ? FW_BOLD : FW_NORMAL;
        f.lfItalic = s.m_italic != 0;
        f.lfUnderline = s.m_underline != 0;
        f.lfStrikeOut = s.m_strike != 0;
        // The key is the raw content of the structure, including characters behind the end of the
        // face name. Code that changes the name must therefore clear the whole array first, or
        // equal fonts get different keys.
        std::wstring key(reinterpret_cast<const wchar_t*>(&f), sizeof f / sizeof(wchar_t));
        auto it = fonts.find(key);
        if (it != fonts.end()) return it->second;
        // Limits the GDI objects held by one paint: when a new font is needed with 64 in the
        // table, all are deleted and the table starts afresh.
        if (fonts.size() >= 64) {
            for (auto& [k, old] : fonts) DeleteObject(old);
            fonts.clear();
        }
        HFONT font = CreateFontIndirectW(&f);
        fonts.emplace(key, font);
        return font;
    }

    void growFont(int units) {
        long h = lf.lfHeight;
        // Works on the magnitude and keeps the sign, which tells character height from cell
        // height: -13 grown by 1 becomes -14, and -1 cannot shrink further.
        long magnitude = std::clamp<long>(std::labs(h) + units, 1, kMaxFontHeight);
        lf.lfHeight = h < 0 ? -magnitude : magnitude;
    }

    // Draws a segment from x; the x after its last line.
    int drawLines(const std::wstring& seg, int lineHeight, int yOffset) {
        const int bottom = client.bottom;
        if (top >= bottom - 1) return x;
        size_t pos = 0;
        // Blanks at the start of a line are dropped.
        if (x == 0)
            while (pos < seg.size() && seg[pos] == L' ') ++pos;
        std::wstring line;
        int lineX = x;
        auto width = [&](const std::wstring& t) {
            SIZE sz{0, 0};
            GetTextExtentPoint32W(dc, t.c_str(), static_cast<int>(t.size()), &sz);
            return static_cast<int>(sz.cx);
        };
        // Draws the collected line. With more set it moves on to the start of the next line,
        // otherwise it returns the x at which the text ended.
        auto flush = [&](bool more) {
            // A word wider than the control is drawn alone and clipped: only what can show is drawn.
            const int room = std::max(client.right - client.left - lineX, 0);
            if (line.size() > 64) {
                int fit = 0;
                SIZE all{0, 0};
                GetTextExtentExPointW(dc, line.c_str(), static_cast<int>(line.size()), room, &fit, nullptr,
                                      &all);
                // One character beyond those that fit is kept, so that the partly visible one at
                // the edge is drawn too: 80 that fit leave 81.
                if (static_cast<size_t>(fit) + 1 < line.size()) line.resize(static_cast<size_t>(fit) + 1);
            }
            // A line that does not fit the remaining height completely is left out, but the
            // position still advances.
            if (top + lineHeight <= bottom && !line.empty())
                TextOutW(dc, client.left + lineX, top + yOffset, line.c_str(), static_cast<int>(line.size()));
            int drawnEnd = lineX + width(line);
            line.clear();
            if (more) {
                top += lineHeight;
                lineX = 0;
                return 0;
            }
            return drawnEnd;
        };
        const int areaWidth = client.right - client.left;
        while (pos < seg.size() && top < bottom) {
            // One word: up to and including a blank; a line feed ends the line.
            std::wstring word;
            bool lineEnd = false;
            while (pos < seg.size()) {
                wchar_t c = seg[pos++];
                // A carriage return before a line feed is skipped, so the pair breaks the line
                // once.
                if (c == L'\r' && pos < seg.size() && seg[pos] == L'\n') continue;
                if (c == L'\n') {
                    word += L' ';
                    lineEnd = true;
                    break;
                }
                if (c == kEntityMark && pos < seg.size()) {
                    // The number 3 gives index 1, the euro sign; a number outside the table shows
                    // as a blank.
                    int n = seg[pos++] - 2;
                    word += n >= 0 && n < 6 ? kEntities[n].ch : L' ';
                    continue;
                }
                word += c;
                if (c == L' ') break;
            }
            // The line is measured together with the new word, since widths of parts need not add
            // up exactly. An empty line takes the word whatever its width, so an overlong word
            // still makes progress.
            if (!line.empty() && width(line + word) >= areaWidth - lineX - 2) flush(true);
            line += word;
            if (lineEnd) flush(true);
        }
        // The last line stays open, and the next segment continues behind it.
        x = flush(false);
        return x;
    }

    void segment(const std::wstring& seg) {
        if (top >= client.bottom - 1) return;  // below the client area nothing is drawn
        HFONT font = makeFont();
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        // Remembered for a closing FONT tag, which moves down by it after a size change.
        lastDescent = tm.tmDescent;
        ::SetTextColor(dc, text);
        ::SetBkMode(dc, s.m_transparent ? TRANSPARENT : OPAQUE);
        ::SetBkColor(dc, bk);
        int offset = 0;
        // Subscript moves down and superscript up by half the ascent: an ascent of 12 gives 6
        // either way, and both together cancel out.
        if (s.m_sub) offset += tm.tmAscent / 2;
        if (s.m_sup) offset -= tm.tmAscent / 2;
        const int lineTop = top;
        const int end = drawLines(seg, tm.tmHeight, offset);
        if (link) {
            SIZE sz{0, 0};
            GetTextExtentPoint32W(dc, seg.c_str(), static_cast<int>(seg.size()), &sz);
            int t = (top == lineTop ? lineTop : top) + offset;
            // A link with tags inside is recorded in several pieces that share one target.
            s.m_links.push_back(Link{RECT{end - sz.cx, t, end, t + sz.cy}, target});
            // The first link painted starts the timer that watches the pointer; it then runs until
            // the window is destroyed.
            if (!s.m_timer && s.m_hWnd) {
                s.m_timer = s.SetTimer(kLinkTimer, 80, nullptr) != 0;
            }
        }
        SelectObject(dc, old);
    }

    void lineBreak() {
        // The height comes from the current font, because the line may hold no text that could
        // have been measured.
        HFONT font = makeFont();
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SelectObject(dc, old);
        top += tm.tmHeight;
        x = 0;
        // Draws the rules counted by run, each over the full width and followed by its own
        // thickness, and brings the count back to 0.
        while (s.m_rules > 0) {
            HPEN pen = CreatePen(PS_SOLID, 1, text);
            HGDIOBJ op = SelectObject(dc, pen);
            for (int i = 0; i < s.m_ruleThickness && top + i < client.bottom; ++i) {
                MoveToEx(dc, client.left, top + i, nullptr);
                LineTo(dc, client.right, top + i);
            }
            SelectObject(dc, op);
            DeleteObject(pen);
            top += s.m_ruleThickness;
            x = 0;
            --s.m_rules;
        }
    }

    // FONT attributes: COLOR, BGCOLOR, FACE and SIZE take the text between the next two quotes.
    void fontAttributes(const std::wstring& tagText) {
        size_t pos = 5;  // after "<FONT"
        while (pos < tagText.size()) {
            while (pos < tagText.size() && tagText[pos] == L' ') ++pos;
            size_t wordEnd = tagText.find_first_of(L" =", pos);
            if (wordEnd == std::wstring::npos) wordEnd = tagText.size();
            std::wstring word = dova::foldCase(tagText.substr(pos, wordEnd - pos));
            if (word.empty()) {
                // The word is empty at an equals sign; without stepping over it the loop would
                // stand still.
                pos = wordEnd + 1;
                continue;
            }
            if (word != L"color" && word != L"bgcolor" && word != L"face" && word != L"size") {
                pos = wordEnd;
                continue;
            }
            size_t q1 = tagText.find(L'"', wordEnd);
            size_t q2 = q1 == std::wstring::npos ? q1 : tagText.find(L'"', q1 + 1);
            if (q2 == std::wstring::npos) return;  // a missing quote ends the attributes
            std::wstring value = tagText.substr(q1 + 1, q2 - q1 - 1);
            if (word == L"color") {
                text = CNamedColor(value.c_str());
            } else if (word == L"bgcolor") {
                bk = CNamedColor(value.c_str());
            } else if (word == L"face") {
                // Cut to leave room for the terminator. The array is cleared as a whole first,
                // which makeFont needs for its key.
                std::wstring face = value.substr(0, LF_FACESIZE - 1);
                std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
                face.copy(lf.lfFaceName, face.size());
            } else {
                long n = std::wcstol(value.c_str(), nullptr, 10);
                n = std::clamp<long>(n, -kMaxFontHeight, kMaxFontHeight);
                // The size is relative to the current height: with -13, a size of 5 gives -18,
                // which is larger, and -3 gives -10. A result of 0 becomes -1, since Windows would
                // take 0 as a request for its default height.
                lf.lfHeight = std::clamp<long>(lf.lfHeight - n, -kMaxFontHeight, kMaxFontHeight);
                if (lf.lfHeight == 0) lf.lfHeight = -1;
                sizeChanged = true;
            }
            pos = q2 + 1;
        }
    }

    void run(const std::wstring& source) {
        // Entities become a mark and their number, so that an escaped '<' starts no tag.
        std::wstring t = source;
        // The ampersand entity comes first and its mark is not read again. So an escaped ampersand
        // followed by "lt;" shows as the characters of that entity and is not decoded a second
        // time.
        for (int i = 0; i < 6; ++i) {
            const std::wstring name = kEntities[i].name;
            const std::wstring mark{kEntityMark, static_cast<wchar_t>(i + 2)};
            for (size_t p = 0; (p = t.find(name, p)) != std::wstring::npos; p += 2)
                t.replace(p, name.size(), mark);
        }
        // Counting makes nesting work: after two opening tags and one closing tag the style is
        // still on. A closing tag too many leaves the count at 0.
        auto counter = [](int& c, bool open) { c = open ? c + 1 : std::max(0, c - 1); };
        size_t pos = 0;
        while (pos < t.size()) {
            if (t[pos] != L'<') {
                size_t next = t.find(L'<', pos);
                if (next == std::wstring::npos) next = t.size();
                segment(t.substr(pos, next - pos));
                pos = next;
                continue;
            }
            struct Simple {
                const wchar_t* tag;
                int* counter;
                // The names include the closing bracket, which keeps B apart from BIG and BR; a
                // tag with attributes does not match here.
                bool open;
            } simple[] = {{L"<B>", &s.m_bold, true},        {L"</B>", &s.m_bold, false},
                          {L"<I>", &s.m_italic, true},      {L"</I>", &s.m_italic, false},
                          {L"<U>", &s.m_underline, true},   {L"</U>", &s.m_underline, false},
                          {L"<STRIKE>", &s.m_strike, true}, {L"</STRIKE>", &s.m_strike, false},
                          {L"<SUB>", &s.m_sub, true},       {L"</SUB>", &s.m_sub, false},
                          {L"<SUP>", &s.m_sup, true},       {L"</SUP>", &s.m_sup, false}};
            bool matched = false;
            for (const auto& m : simple)
                if (startsNoCase(t, pos, m.tag)) {
                    counter(*m.counter, m.open);
                    matched = true;
                    break;
                }
            if (!matched) {
                matched = true;
                // Closing SMALL grows the font and closing BIG shrinks it, each undoing its
                // opening tag.
                if (startsNoCase(t, pos, L"<BIG>") || startsNoCase(t, pos, L"</SMALL>")) {
                    growFont(1);
                } else if (startsNoCase(t, pos, L"<SMALL>") || startsNoCase(t, pos, L"</BIG>")) {
                    growFont(-1);
                } else if (startsNoCase(t, pos, L"<FONT")) {
                    size_t gt = t.find(L'>', pos);
                    fontAttributes(t.substr(pos, gt == std::wstring::npos ? std::wstring::npos : gt - pos));
                } else if (startsNoCase(t, pos, L"</FONT>")) {
                    // Returns to the values from the start of the paint, not to those of an
                    // enclosing FONT tag, so font tags do not nest.
                    text = s.m_textColour;
                    bk = s.m_bkColour;
                    lf = kept;
                    if (sizeChanged) top += lastDescent;
                    sizeChanged = false;
                } else if (startsNoCase(t, pos, L"<CODE>")) {
                    std::fill(std::begin(lf.lfFaceName), std::end(lf.lfFaceName), L'\0');
                    std::wstring(L"Courier New").copy(lf.lfFaceName, 11);
                } else if (startsNoCase(t, pos, L"</CODE>")) {
                    lf = kept;
                } else if (startsNoCase(t, pos, L"<A HREF=")) {
                    size_t gt = t.find(L'>', pos);
                    // Takes everything after the equals sign up to the bracket, quotes included;
                    // OpenTarget removes them.
                    target = t.substr(pos + 8, gt == std::wstring::npos ? std::wstring::npos : gt - pos - 8);
                    link = true;
                } else if (startsNoCase(t, pos, L"</A>")) {
                    link = false;
                } else if (startsNoCase(t, pos, L"<HR")) {
                    size_t gt = t.find(L'>', pos);
                    std::wstring tag =
                        t.substr(pos, gt == std::wstring::npos ? std::wstring::npos : gt - pos);
                    // The position found in the folded copy is used in the original tag, which
                    // relies on folding keeping the length.
                    size_t size = dova::foldCase(tag).find(L"size");
                    if (size != std::wstring::npos) {
                        size_t eq = tag.find(L'=', size);
                        if (eq != std::wstring::npos) {
                            size_t d = tag.find_first_not_of(L" \"'", eq + 1);
                            // The thickness, limited to 1 to 100, also holds for later rules,
                            // until another size or SetHtmlText changes it.
                            if (d != std::wstring::npos)
                                s.m_ruleThickness = std::clamp(
                                    static_cast<int>(std::wcstol(tag.c_str() + d, nullptr, 10)), 1, 100);
                        }
                    }
                    // Counted first, because lineBreak draws the rules that are waiting.
                    ++s.m_rules;
                    lineBreak();
                } else if (startsNoCase(t, pos, L"<BR>")) {
                    lineBreak();
                } else {
                    matched = false;
                }
            }
            if (matched) {
                size_t gt = t.find(L'>', pos);
                // Continues behind the bracket; a known tag that is never closed swallows the rest
                // of the text.
                pos = gt == std::wstring::npos ? t.size() : gt + 1;
            } else {
                segment(L"<");  // no tag: the '<' shows as text
                // Steps over the bracket alone, so the rest of an unknown tag appears as text.
                ++pos;
            }
        }
    }
};

CHtmlStatic::CHtmlStatic()
    : m_textColour(GetSysColor(COLOR_WINDOWTEXT)),
      m_bkColour(GetSysColor(COLOR_BTNFACE)),
      m_linkCursor(LoadCursorW(nullptr, IDC_HAND)) {}

CHtmlStatic::~CHtmlStatic() = default;

void CHtmlStatic::SetHtmlText(const wchar_t* text) {
    m_bold = m_italic = m_underline = m_strike = m_sub = m_sup = m_rules = 0;
    m_ruleThickness = 2;
    m_links.clear();
    // Without a window the state is reset but the text is not kept, as it is stored as the
    // window's text.
    if (!m_hWnd) return;
    SetWindowText(text ? text : L"");
    RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

COLORREF CHtmlStatic::SetBkColor(COLORREF colour) {
    COLORREF old = m_bkColour;
    m_bkColour = colour;
    // Setting a background colour ends transparent drawing. Neither colour setter repaints.
    m_transparent = false;
    return old;
}

COLORREF CHtmlStatic::SetTextColor(COLORREF colour) {
    COLORREF old = m_textColour;
    m_textColour = colour;
    return old;
}

// Registers the message that a link to APP: and this name will send.
void CHtmlStatic::AddCommand(HWND wnd, UINT message, WPARAM wParam, const wchar_t* name) {
    m_commands.push_back(Command{wnd, message, wParam, name ? name : L""});
}

// Strips one pair of quotes and sends APP: targets to the registered commands, the others to
// openSafeLink. With "APP:Save" the command named save receives its message, as case is ignored.
bool CHtmlStatic::OpenTarget(const std::wstring& target) {
    auto unquote = [](std::wstring t) {
        if (!t.empty() && t.front() == L'"') t.erase(0, 1);
        if (!t.empty() && t.back() == L'"') t.pop_back();
        return t;
    };
    const std::wstring bare = unquote(target);
    if (bare.size() >= 4 && dova::equalsNoCase(std::wstring_view(bare).substr(0, 4), L"APP:")) {
        const std::wstring name = bare.substr(4);
        // The first entry with this name and a living window wins; entries whose window is gone
        // are passed over.
        for (const Command& c : m_commands)
            if (dova::equalsNoCase(c.name, name) && ::IsWindow(c.wnd)) {
                ::SendMessageW(c.wnd, c.message, c.wParam, 0);
                return true;
            }
        return false;
    }
    // Links come from outside the program: only web and mail addresses open.
    return dova::controls::openSafeLink(bare);
}

void CHtmlStatic::PreSubclassWindow() {
    CStatic::PreSubclassWindow();
    // Makes the control report clicks as STN_CLICKED, which OnChildNotify waits for.
    ModifyStyle(0, SS_NOTIFY);
    HGDIOBJ font = reinterpret_cast<HGDIOBJ>(SendMessage(WM_GETFONT));
    if (!font) font = GetStockObject(SYSTEM_FONT);
    // Without a usable font the text is drawn in Arial with a height of -13.
    if (!font || !GetObjectW(font, sizeof m_logFont, &m_logFont)) {
        m_logFont = LOGFONTW{};
        m_logFont.lfHeight = -13;
        std::wstring(L"Arial").copy(m_logFont.lfFaceName, 5);
    }
}

BOOL CHtmlStatic::OnEraseBkgnd(CDC*) {
    // OnPaint fills the background itself, or leaves what lies beneath when transparent.
    return TRUE;
}

void CHtmlStatic::OnPaint() {
    CPaintDC dc(this);
    RECT rc{};
    GetClientRect(&rc);
    if (!m_transparent) {
        HBRUSH br = CreateSolidBrush(m_bkColour);
        FillRect(dc, &rc, br);
        DeleteObject(br);
    }
    // Link areas belong to this paint; repeated paints must not pile them up.
    m_links.clear();
    // Brings back the clipping and colours changed by the Painter.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, rc.left, rc.top, rc.right, rc.bottom);
    // The values follow the order of the Painter's fields, so a new field there has to be added
    // here as well. The font is given twice, as the working copy and as the one to return to.
    Painter p{*this, dc, rc, m_textColour, m_bkColour, m_logFont, m_logFont, false, 0, 0, 0, false, {}, {}};
    p.top = rc.top;
    p.run(GetWindowTextString().GetString());
    RestoreDC(dc, saved);
}

void CHtmlStatic::clickAt(POINT client) {
    for (const Link& l : m_links)
        if (PtInRect(&l.rc, client)) {
            OpenTarget(l.target);
            // The loop has to end here: a command sent by OpenTarget may repaint the control, and
            // OnPaint clears the list being walked.
            return;
        }
}

BOOL CHtmlStatic::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND && HIWORD(wParam) == STN_CLICKED) {
        POINT p{};
        // The notification carries no position, so the cursor is asked for it.
        GetCursorPos(&p);
        ScreenToClient(&p);
        clickAt(p);
        *result = 0;
        // Every click is taken as handled, also one beside a link, so the parent's own handler
        // does not get it.
        return TRUE;
    }
    return CStatic::OnChildNotify(message, wParam, lParam, result);
}

void CHtmlStatic::OnTimer(UINT_PTR id) {
    if (id == kLinkTimer) {
        POINT p{};
        GetCursorPos(&p);
        ScreenToClient(&p);
        bool over = false;
        for (const Link& l : m_links) over |= PtInRect(&l.rc, p) != FALSE;
        if (over) {
            HCURSOR previous = ::SetCursor(m_linkCursor);
            // The earlier cursor is saved once on entering a link; later ticks find the hand
            // already set and must not save that.
            if (!m_savedCursor && previous != m_linkCursor) m_savedCursor = previous;
            m_overLink = true;
        } else if (m_savedCursor) {
            ::SetCursor(m_savedCursor);
            m_savedCursor = nullptr;
            m_overLink = false;
            RedrawWindow(nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
        } else {
            m_overLink = false;
        }
    }
    CStatic::OnTimer(id);
}

BOOL CHtmlStatic::OnSetCursor(CWnd* wnd, UINT hit, UINT msg) {
    // Skipping the base class keeps it from putting the normal cursor back between two timer
    // ticks.
    if (m_overLink) return FALSE;
    return CStatic::OnSetCursor(wnd, hit, msg);
}

void CHtmlStatic::OnDestroy() {
    if (m_timer) KillTimer(kLinkTimer);
    // Cleared so that a link painted in a later window starts the timer again.
    m_timer = false;
    CStatic::OnDestroy();
}
