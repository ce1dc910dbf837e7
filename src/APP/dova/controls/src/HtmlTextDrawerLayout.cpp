// The drawer's two passes: the document walk, text blocks flowing into lines,
// the object tags, links and animation.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <cwctype>
#include <string_view>

#include "controls/HtmlTextDrawer.h"
#include "controls/SafeLinks.h"
#include "image/ImageIO.h"
#include "ui/WinUser.h"

namespace {

// Two saturated values can be added or subtracted in plain int: 2,000,000,000 still fits below
// 2,147,483,647.
constexpr long long kMaxCoordinate = 1000000000LL;

// Callers widen one operand to long long before adding, so the sum is exact when it reaches the
// clamp.
int saturate(long long v) {
    return static_cast<int>(std::clamp(v, -kMaxCoordinate, kMaxCoordinate));
}

// Counts only U+0020; the result is used as the break count for SetTextJustification and for
// sharing out the gap in placeText.
int blanksIn(const std::wstring& s) {
    return static_cast<int>(std::count(s.begin(), s.end(), L' '));
}

// A line may end after one of these characters. fitTextToWidth keeps the character on the line it
// ends, then trims trailing blanks.
bool isBreak(wchar_t c) {
    return std::wstring_view(L" -.,!:;)}]?").find(c) != std::wstring_view::npos;
}

// A 32-bit top-down DIB section holding an image file, or null.
HBITMAP loadBitmapFile(const std::wstring& path, int width = 0, int height = 0) {
    // The loader takes a narrow path, so the wide one is encoded by hand as UTF-8. For example
    // 0xE9 gives 0xC3 0xA9: the top bits 3 go into the lead byte and the low six bits 0x29 into
    // the next one.
    dova::image::Image img;
    std::string narrow;
    for (wchar_t c : path) {
        if (c < 0x80) {
            narrow += static_cast<char>(c);
        } else if (c < 0x800) {
            narrow += static_cast<char>(0xC0 | (c >> 6));
            narrow += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            narrow += static_cast<char>(0xE0 | ((c >> 12) & 0x0F));
            narrow += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    if (dova::image::loadImage(narrow, img) != dova::image::ImageError::None || !img.isValid())
        return nullptr;
    // Zero for either size, the default, keeps the file's own dimensions.
    if (width > 0 && height > 0 && (width != img.width() || height != img.height()))
        img = dova::image::resample(img, width, height);
    BITMAPINFO bi{};
    // The negative height makes the rows run top-down, and 32-bit rows need no padding, so the
    // pixels can be copied with a single memcpy.
    bi.bmiHeader = BITMAPINFOHEADER{40, img.width(), -img.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bmp || !bits) return bmp;
    std::memcpy(bits, img.data(), static_cast<size_t>(img.width()) * img.height() * 4);
    return bmp;
}

}  // namespace

// The attributes of one image tag, gathered before use. Sizes stay as text because a percentage
// means nothing until the source's own size is known; the "100%" defaults therefore give the
// natural size.
struct CHtmlTextDrawer::ImageAttributes {
    int index = 0;
    bool hasIdres = false, hasFile = false, hasIddll = false, hasHandle = false;
    std::wstring file, handle;
    bool mask = false;
    COLORREF maskColour = 0xFF00FF;
    // The "style" attribute sets both fields and "hotstyle" only the second, so a "style" read
    // after a "hotstyle" overwrites it.
    int style = 0, hotStyle = 0;
    // Frame size of an image strip. Empty means not given, which placeImage treats differently
    // from zero.
    std::wstring cx, cy;
    std::wstring width = L"100%", height = L"100%";
    int speed = 0;
};

// ---- public operations --------------------------------------------------------

void CHtmlTextDrawer::SetHoverNotify(HWND wnd, UINT message, LPARAM param) {
    m_hoverWnd = wnd;
    // Without a window the message is zeroed as well, and OnSetCursor then sends nothing.
    m_hoverMsg = wnd ? message : 0;
    m_hoverParam = wnd ? param : 0;
}

void CHtmlTextDrawer::SetCommandNotify(HWND wnd, UINT message, LPARAM param) {
    m_commandWnd = wnd;
    m_commandMsg = wnd ? message : 0;
    m_commandParam = wnd ? param : 0;
}

// With both offsets at zero, the shadow letter in an image's style is ignored. Out-of-range values
// are clamped, not rejected; darkness and the blur amounts stay within 0 to 100.
void CHtmlTextDrawer::SetImageShadow(int offsetX, int offsetY, int darkness, BOOL soft, int blurX,
                                     int blurY) {
    m_shadowX = std::clamp(offsetX, -100, 100);
    m_shadowY = std::clamp(offsetY, -100, 100);
    m_shadowDarkness = std::clamp(darkness, 0, 100);
    m_softShadow = soft != FALSE;
    m_blurX = std::clamp(blurX, 0, 100);
    m_blurY = std::clamp(blurY, 0, 100);
}

// Must run before DrawPreparedOutput: it keeps the text and runs the measuring pass that fills the
// line and animation records the drawing pass reads. A null text or dc yields a size of 0 by 0.
void CHtmlTextDrawer::PrepareToDraw(HDC dc, const wchar_t* text, SIZE* size) {
    m_text = text ? Preprocess(text) : std::wstring();
    SIZE s{0, 0};
    if (!m_text.empty() && dc) {
        // With no maximum width, right equals left here, which the wrapping tests take as "do not
        // wrap".
        s = runPass(true, dc, 0, 0, m_maxWidth);
        // Text that takes no room is dropped, so DrawPreparedOutput returns at once.
        if (s.cx == 0 && s.cy == 0) m_text.clear();
        // The cap comes before the extra pixel: with a maximum of 200 and a measured width of 230,
        // the reported width is 201.
        if (m_maxWidth > 0 && m_maxWidth < s.cx) s.cx = m_maxWidth;
        s.cx += 1;
        s.cy += 1;
    }
    if (size) *size = s;
}

// Lines are broken again against rc->right and paired with the measured records by index. A
// rectangle whose width breaks the text elsewhere would give lines the height and alignment of
// other ones. The bottom edge is not used.
void CHtmlTextDrawer::DrawPreparedOutput(HDC dc, const RECT* rc) {
    if (m_text.empty() || !dc || !rc) return;
    runPass(false, dc, rc->left, rc->top, rc->right);
}

// Returns true only when it has set the cursor. The point must be in the coordinates used for the
// last drawing, as the link areas are recorded there. The hover window hears only about changes,
// with -2 standing for no link.
bool CHtmlTextDrawer::OnSetCursor(POINT p) {
    const LinkArea* hit = nullptr;
    // Both edges count as inside, so neighbouring areas can share a border; the first one in the
    // list wins.
    for (const auto& a : m_links)
        if (p.x >= a.rc.left && p.x <= a.rc.right && p.y >= a.rc.top && p.y <= a.rc.bottom) {
            hit = &a;
            break;
        }
    // Widening through INT_PTR keeps the sign, so the receiver can cast the WPARAM back and read
    // -2.
    auto notify = [this](int number) {
        if (m_hoverWnd && m_hoverMsg)
            SendMessageW(m_hoverWnd, m_hoverMsg, static_cast<WPARAM>(static_cast<INT_PTR>(number)),
                         m_hoverParam);
    };
    if (hit) {
        if (hit->number != m_hoverIndex) {
            m_hoverIndex = hit->number;
            notify(hit->number);
        }
        // An area without a target still reports hovering but leaves the cursor to the caller.
        if (hit->target.empty()) return false;
        SetCursor(m_linkCursor);
        return true;
    }
    if (m_hoverIndex != -2) {
        m_hoverIndex = -2;
        notify(-2);
    }
    return false;
}

// The first area under the point decides alone: type 1 is opened as a link, type 2 is sent to the
// command window, and an empty target ends the search with no action.
void CHtmlTextDrawer::OnLButtonDown(POINT p) {
    for (const auto& a : m_links) {
        if (p.x < a.rc.left || p.x > a.rc.right || p.y < a.rc.top || p.y > a.rc.bottom) continue;
        if (a.target.empty()) return;
        if (a.type == 1) {
            dova::controls::openSafeLink(a.target);
        } else if (a.type == 2 && m_commandWnd && m_commandMsg) {
            std::wstring target = a.target;  // the list may change while the message is handled
            // SendMessageW returns only after the message is handled, so the pointer is valid
            // during the call; a receiver that needs the text later must copy it.
            SendMessageW(m_commandWnd, m_commandMsg, reinterpret_cast<WPARAM>(target.c_str()),
                         m_commandParam);
        }
        return;
    }
}

// Speed counts calls, not time: with speed 3 the frame changes on every third call. Nothing is
// drawn here; a true result tells the caller that a redraw would show something new.
bool CHtmlTextDrawer::AdvanceAnimations() {
    bool changed = false;
    for (auto& a : m_animations) {
        // Strips without frames are recorded too, because the drawing pass finds its entries by
        // position; they just never advance.
        if (a.count <= 0) continue;
        if (++a.tick >= a.speed) {
            a.tick = 0;
            a.frame = a.frame + 1 >= a.count ? 0 : a.frame + 1;
            changed = true;
        }
    }
    return changed;
}

// ---- passes ---------------------------------------------------------------------

void CHtmlTextDrawer::selectStyle() {
    // m_dc is set only while runPass is at work.
    if (!m_dc) return;
    // The face name is cut to the length the LOGFONTW receives, so names that differ only beyond
    // it share one font.
    const FontKey key{m_style.fontHeight, m_style.fontWeight, m_style.italic,
                      m_style.underline,  m_style.strikeOut,  m_style.face.substr(0, kMaxFaceLength)};
    HFONT font = nullptr;
    auto it = m_fonts.find(key);
    if (it != m_fonts.end()) {
        font = it->second;
    } else {
        // The zero fill also ends the face name, since wstring::copy writes no terminator.
        LOGFONTW lf{};
        lf.lfHeight = key.height;
        lf.lfWeight = key.weight;
        lf.lfItalic = key.italic;
        lf.lfUnderline = key.underline;
        lf.lfStrikeOut = key.strikeOut;
        lf.lfCharSet = DEFAULT_CHARSET;
        key.face.copy(lf.lfFaceName, kMaxFaceLength);
        font = CreateFontIndirectW(&lf);
        // Fonts are kept for the next passes; a text with many distinct fonts
        // starts the set over (none of them is selected anywhere but here).
        if (m_fonts.size() >= kMaxFonts) releaseFont();
        m_fonts.emplace(key, font);
    }
    HGDIOBJ previous = SelectObject(m_dc, font);
    // Only the first font replaced in a pass is remembered. That is the caller's own, which has to
    // be back in the dc at the end.
    if (!m_oldFont) m_oldFont = previous;
    m_font = font;
    // The metrics must follow the selected font, because textTop and newLine build line heights
    // from them.
    GetTextMetricsW(m_dc, &m_tm);
    SetBkMode(m_dc, m_style.backgroundMode);
    SetTextColor(m_dc, m_style.textColour);
    SetBkColor(m_dc, m_style.backgroundColour);
}

// A font that is still selected cannot be deleted, so the caller's font goes back in first.
// m_oldFont is kept, because runPass still needs it for its own restore.
void CHtmlTextDrawer::releaseFont() {
    if (m_dc && m_oldFont) SelectObject(m_dc, m_oldFont);
    for (auto& [key, font] : m_fonts) DeleteObject(font);
    m_fonts.clear();
    m_font = nullptr;
}

// Both passes walk the text through the same code. Measuring writes the records and drawing reads
// them back by running number, so any step that starts a line or counts an animation must happen
// alike in both.
SIZE CHtmlTextDrawer::runPass(bool measuring, HDC dc, int left, int top, int right) {
    m_measuring = measuring;
    m_dc = dc;
    // Link areas belong to one drawing; hover and timer redraws must not pile them up.
    m_links.clear();
    // Drawing keeps these records, so one measurement can serve many redraws and animations hold
    // their current frame.
    if (measuring) {
        m_lines.clear();
        m_animations.clear();
        m_tables.clear();
    }
    m_lineIndex = 0;
    m_tableCounter = -1;
    m_tableDepth = 0;
    m_linkCounter = -1;
    // Counters that are raised before use start at -1, which gives the first animation index 0.
    m_animationCounter = -1;
    m_stack.clear();
    m_oldBkMode = GetBkMode(dc);
    m_oldBkColour = GetBkColor(dc);
    m_oldTextColour = GetTextColor(dc);
    m_oldFont = nullptr;
    resetStyle();
    m_tm = TEXTMETRICW{};
    // This first call saves the caller's font and loads metrics before the body rule changes the
    // style; the second call puts the changed style into the dc.
    selectStyle();
    applyRule(L"body");
    selectStyle();
    SIZE size = layoutDocument(m_text, left, top, right);
    // Justification is dc state, and left set it would stretch whatever the caller draws next.
    SetTextJustification(dc, 0, 0);
    SetBkMode(dc, m_oldBkMode);
    SetBkColor(dc, m_oldBkColour);
    SetTextColor(dc, m_oldTextColour);
    // Taking the cached font out of the dc also lets releaseFont delete it later, when m_dc is
    // null.
    if (m_oldFont) SelectObject(dc, m_oldFont);
    m_oldFont = nullptr;
    m_stack.clear();
    m_font = nullptr;
    m_dc = nullptr;
    return size;
}

// A doubled '<' is literal text: in "<<table" the first does not match the name and the second is
// skipped. Only the start of the tag is compared, so a tag with attributes matches as well.
// Returns npos when nothing is found before end.
size_t CHtmlTextDrawer::findTag(const std::wstring& text, size_t from, const wchar_t* name, size_t end) {
    const size_t n = std::wcslen(name);
    if (end > text.size()) end = text.size();
    for (size_t i = text.find(L'<', from); i != std::wstring::npos && i < end; i = text.find(L'<', i + 1)) {
        if (i > 0 && text[i - 1] == L'<') continue;
        if (text.compare(i + 1, n, name) == 0) return i;
    }
    return std::wstring::npos;
}

// Expects pos at the opening table tag and returns the index just past the matching closing tag. A
// table inside a table takes the depth through 1, 2, 1, 0. Unclosed tables run to the end of the
// text.
size_t CHtmlTextDrawer::findTableEnd(const std::wstring& text, size_t pos) {
    int depth = 0;
    for (size_t i = text.find(L'<', pos); i != std::wstring::npos; i = text.find(L'<', i + 1)) {
        // The starting tag is exempt from the doubled '<' test, as the caller has already accepted
        // it.
        if (i > 0 && text[i - 1] == L'<' && i != pos) continue;
        if (text.compare(i + 1, 5, L"table") == 0) {
            ++depth;
        } else if (text.compare(i + 1, 6, L"/table") == 0) {
            if (--depth <= 0) {
                size_t gt = text.find(L'>', i);
                return gt == std::wstring::npos ? text.size() : gt + 1;
            }
        }
    }
    return text.size();
}

// Stacks text blocks and tables downwards. The result is as wide as the widest piece and as high
// as their sum. findTableEnd returns a position beyond the tag it was given, so the loop moves on
// even for an unclosed table.
SIZE CHtmlTextDrawer::layoutDocument(const std::wstring& text, int left, int top, int right) {
    int width = 0;
    int y = top;
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t t = findTag(text, pos, L"table");
        const size_t blockEnd = t == std::wstring::npos ? text.size() : t;
        if (blockEnd > pos) {
            SIZE s = layoutBlock(text.substr(pos, blockEnd - pos), left, y, right);
            width = std::max<int>(width, s.cx);
            y = saturate(static_cast<long long>(y) + s.cy);
        }
        if (t == std::wstring::npos) break;
        const size_t e = findTableEnd(text, t);
        SIZE s = layoutTable(text.substr(t, e - t), left, y, right);
        width = std::max<int>(width, s.cx);
        y = saturate(static_cast<long long>(y) + s.cy);
        pos = e;
    }
    return SIZE{width, y - top};
}

// Lays out one stretch of text between left and right. Text and objects move m_x and m_y, and the
// returned height is how far m_y has travelled.
SIZE CHtmlTextDrawer::layoutBlock(const std::wstring& text, int left, int top, int right) {
    m_left = left;
    m_top = top;
    m_right = right;
    m_x = left;
    m_y = top;
    m_blockWidth = 0;
    // Kept so that the lines of this block can be revisited for their rules once the block width
    // is known.
    const int entry = m_lineIndex;
    startLine();
    // The block reads as if wrapped in <body> and </body>; the tags are applied
    // around the text rather than pasted into it, so that a '<' at the end of
    // the text or one without a '>' still shows as text.
    const TagInfo& body = m_tags.at(L"body");
    Tag tag;
    tag.name = L"body";
    handleStyleTag(body, tag);
    size_t pos = 0;
    std::wstring run;
    bool isTag = false;
    while (nextToken(text, pos, run, tag, isTag)) {
        if (!isTag) {
            placeText(run);
            continue;
        }
        if (tag.name.empty()) continue;
        auto it = m_tags.find(tag.name);
        // Unknown tags vanish without a trace in the output.
        if (it == m_tags.end()) continue;
        // An empty stack name marks a tag that places something itself; the others change the
        // style.
        if (it->second.stackName.empty())
            placeObject(it->second, tag);
        else
            handleStyleTag(it->second, tag);
    }
    tag = Tag{};
    tag.name = L"body";
    tag.closing = true;
    handleStyleTag(body, tag);
    // A last line with nothing on it is not closed, so a break at the very end adds no further
    // empty line.
    if (m_placed) newLine(1, 0);
    SetTextJustification(m_dc, 0, 0);
    int width = m_blockWidth;
    // Percentage rules are resolved against the finished block width. In a block 200 wide, a line
    // with 150 of text and a 100% rule was measured as 151, so it needs 151 + 200 = 351.
    for (int i = entry; i < m_lineIndex && i < static_cast<int>(m_lines.size()); ++i)
        if (m_lines[static_cast<size_t>(i)].rulePercent > 0)
            width = std::max(
                width, saturate(static_cast<long long>(m_lines[static_cast<size_t>(i)].width) +
                                MulDiv(m_blockWidth, m_lines[static_cast<size_t>(i)].rulePercent, 100)));
    return SIZE{width, m_y - top};
}

// Begins the line at m_lineIndex. Measuring creates an empty record; drawing works on a copy of
// the stored one, so the width and blanks used up while drawing leave the record intact for the
// next redraw.
void CHtmlTextDrawer::startLine() {
    m_placed = false;
    const size_t index = static_cast<size_t>(m_lineIndex);
    if (m_measuring) {
        m_line = Line{};
        m_line.alignment = m_style.hAlign;
        if (m_lines.size() <= index) m_lines.resize(index + 1);
        m_lines[index] = m_line;
        m_x = m_left;
    } else {
        m_line = index < m_lines.size() ? m_lines[index] : Line{};
        const int w = m_right - m_left;
        // The column width is known now, so the rule's share joins the line width before the
        // alignment offset is worked out.
        if (m_line.rulePercent)
            m_line.width =
                saturate(static_cast<long long>(m_line.width) + MulDiv(w, m_line.rulePercent, 100));
        // The justify flag is set only for lines ended by wrapping, so the last line of a
        // paragraph keeps its natural spacing.
        if (m_line.alignment == 3 && m_line.justify && m_line.blanks > 0)
            SetTextJustification(m_dc, w - m_line.width, m_line.blanks);
        else
            SetTextJustification(m_dc, 0, 0);
        int offset = 0;
        // In a column of 300, a line of 100 starts at offset 100 with alignment 1 and at 200 with
        // alignment 2.
        if (m_line.alignment == 1)
            offset = (w - m_line.width) / 2;
        else if (m_line.alignment == 2)
            offset = w - m_line.width;
        m_x = m_left + offset;
    }
    // fitTextToWidth compares m_x with this to tell whether the line is still empty.
    m_lineStartX = m_x;
}

// Closes the current line and opens the next. justify is 1 when wrapping ended the line and 0 for
// an explicit break. Only one record is used however large count is; the count just multiplies the
// height moved down.
void CHtmlTextDrawer::newLine(int count, int justify) {
    if (m_measuring) {
        m_line.justify = justify;
        // An empty line still takes the height of the current font.
        if (m_line.height == 0) m_line.height = m_tm.tmHeight;
        m_blockWidth = std::max(m_blockWidth, m_x - m_left);
        m_line.width = m_x - m_left;
        // Until now height held only the part above the baseline. With ascent 12 and descent 4,
        // the stored height becomes 16, which is what the drawing pass reads.
        m_line.height += m_line.descent;
        m_lines[static_cast<size_t>(m_lineIndex)] = m_line;
    }
    ++m_lineIndex;
    count = std::clamp(count, 1, kMaxCount);
    m_y = saturate(static_cast<long long>(m_y) + static_cast<long long>(count) * m_line.height);
    startLine();
}

// While measuring, this only enlarges the line, since the final height is not known yet. While
// drawing, it places the text within the stored height.
int CHtmlTextDrawer::textTop(int h) {
    if (m_measuring) {
        m_line.descent = std::max<int>(m_line.descent, h - m_tm.tmAscent);
        m_line.height = std::max<int>(m_line.height, m_tm.tmAscent);
        return m_y;
    }
    switch (m_style.vAlign) {
        case 1:
            return m_y + (m_line.height - m_tm.tmHeight) / 2;
        case 2:
            return m_y + m_line.height - m_tm.tmAscent;
        case 3:
            // Puts the baseline at line height minus descent whatever the font: with height 30,
            // descent 6 and ascent 12 the top is 12 down and the baseline 24 down. Mixed sizes
            // thus share one baseline.
            return m_y + m_line.height - m_tm.tmAscent - m_line.descent;
        default:
            return m_y;
    }
}

// The object's height counts as lying above the baseline: a 40 high image beside text with descent
// 4 makes a line of 44, and vertical alignment 3 rests its bottom on the baseline.
int CHtmlTextDrawer::objectTop(int h) {
    if (m_measuring) {
        m_line.height = std::max(m_line.height, h);
        return m_y;
    }
    switch (m_style.vAlign) {
        case 1:
            return m_y + (m_line.height - h) / 2;
        case 2:
            return m_y + m_line.height - h;
        case 3:
            return m_y + m_line.height - m_line.descent - h;
        default:
            return m_y;
    }
}

// True when run[from..] is wider than `available`; measures no more of a long
// run than can matter.
static bool widerThan(HDC dc, const std::wstring& run, size_t from, int available) {
    const size_t left = run.size() - from;
    // Starts with more characters than pixels available, which is normally enough to overflow. If
    // a very narrow font still fits, the length doubles until the answer is certain.
    size_t n = std::min(left, static_cast<size_t>(std::max(available, 0)) + 64);
    for (;;) {
        SIZE sz{0, 0};
        GetTextExtentPoint32W(dc, run.c_str() + from, static_cast<int>(n), &sz);
        if (sz.cx > available) return true;
        if (n == left) return false;
        n = std::min(left, n * 2);
    }
}

// Picks the text for the current line and where the next begins. It prefers the last break
// character that fits. Failing that, an empty line is filled by cutting the word, while a line
// with content gets an empty part and next equal to from, so placeText retries on a fresh line.
void CHtmlTextDrawer::fitTextToWidth(const std::wstring& run, size_t from, int available, std::wstring& part,
                                     size_t& next) {
    // Cumulative widths of a prefix long enough to pass the available width.
    const wchar_t* s = run.c_str() + from;
    const size_t left = run.size() - from;
    size_t n = std::min(left, static_cast<size_t>(std::max(available, 0)) + 64);
    std::vector<int> dx;
    for (;;) {
        dx.assign(n, 0);
        int fit = 0;
        SIZE sz{0, 0};
        GetTextExtentExPointW(m_dc, s, static_cast<int>(n), available, &fit, dx.data(), &sz);
        if (sz.cx > available || n == left) break;
        n = std::min(left, n * 2);
    }
    size_t best = 0;
    for (size_t i = 1; i < n; ++i) {
        if (!isBreak(s[i])) continue;
        // The width tested is the one before the break character, so a blank just past the edge
        // still allows the break; it is trimmed afterwards.
        if (dx[i - 1] > available) break;
        best = i;
    }
    if (best > 0) {
        part.assign(s, best + 1);
        while (!part.empty() && part.back() == L' ') part.pop_back();
        // Blanks after the break are skipped, so that the next line does not begin with a gap.
        next = from + best + 1;
        while (next < run.size() && run[next] == L' ') ++next;
        return;
    }
    if (m_x == m_lineStartX) {
        // At least one character is taken even if it is wider than the column; otherwise placeText
        // would loop without progress.
        size_t k = 1;
        while (k < n && dx[k] <= available) ++k;
        part.assign(s, k);
        next = from + k;
        return;
    }
    part.clear();
    next = from;
}

void CHtmlTextDrawer::placeText(std::wstring run) {
    switch (m_style.textTransform) {
        case 1:
            for (auto& c : run) c = static_cast<wchar_t>(std::towupper(static_cast<wint_t>(c)));
            break;
        case 2:
        case 3:
            for (auto& c : run) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
            // Capitals go on after the whole run is lowered: "hELLO wORLD" becomes "Hello World".
            // Only a to z at the start of the run or after a blank are raised.
            if (m_style.textTransform == 3)
                for (size_t i = 0; i < run.size(); ++i)
                    if ((i == 0 || run[i - 1] == L' ') && run[i] >= L'a' && run[i] <= L'z')
                        run[i] = static_cast<wchar_t>(run[i] - L'a' + L'A');
            break;
        default:
            break;
    }
    size_t from = 0;
    std::wstring part;
    while (from < run.size()) {
        // Widths must be taken without justification, or the drawing pass would break lines at
        // other places than the measuring pass.
        SetTextJustification(m_dc, 0, 0);
        const int top = textTop(m_tm.tmHeight);
        size_t next = run.size();
        if (m_maxWidth > 0 && m_right != m_left && widerThan(m_dc, run, from, m_right - m_x))
            fitTextToWidth(run, from, m_right - m_x, part, next);
        else
            part.assign(run, from, std::wstring::npos);
        SIZE sz{0, 0};
        if (m_measuring) {
            // The last text placed on a line decides the alignment of the whole line.
            m_line.alignment = m_style.hAlign;
            m_line.blanks += blanksIn(part);
            GetTextExtentPoint32W(m_dc, part.c_str(), static_cast<int>(part.size()), &sz);
        } else if (!part.empty()) {
            GetTextExtentPoint32W(m_dc, part.c_str(), static_cast<int>(part.size()), &sz);
            // Here m_line.width is what remains to be drawn, so equality means this is the line's
            // last part. Its trailing blank is removed from the counts and takes no share of the
            // gap.
            if (sz.cx == m_line.width && part.back() == L' ') {
                part.pop_back();
                SIZE shorter{0, 0};
                GetTextExtentPoint32W(m_dc, part.c_str(), static_cast<int>(part.size()), &shorter);
                m_line.width -= sz.cx - shorter.cx;
                m_line.blanks = std::max(0, m_line.blanks - 1);
                sz = shorter;
            }
            const int natural = sz.cx;
            const int blanks = blanksIn(part);
            const bool justified = m_line.alignment == 3 && m_line.justify && m_line.blanks > 0;
            // The gap is the room left minus the natural width still to draw. With 300 left, 260
            // to draw and 4 blanks it is 40, and a part with 3 blanks takes 30. The next part
            // finds a gap of 10 for its one blank.
            const int gap = (m_right - m_x) - m_line.width;
            if (justified) SetTextJustification(m_dc, gap, m_line.blanks);
            GetTextExtentPoint32W(m_dc, part.c_str(), static_cast<int>(part.size()), &sz);
            // Our text layer spreads the gap over the blanks of each call, so this
            // part takes its share of what is left.
            if (justified) sz.cx = natural + (blanks > 0 ? MulDiv(gap, blanks, m_line.blanks) : 0);
            // Uses the stretched width, so the clickable area covers the justified text too.
            addLinkArea(m_x, top, m_x + sz.cx, top + sz.cy);
            TextOutW(m_dc, m_x, top, part.c_str(), static_cast<int>(part.size()));
            m_line.blanks = std::max(0, m_line.blanks - blanks);
            m_line.width -= natural;
            // LOGFONTW has no overline setting, so the line is drawn by hand, thicker for weights
            // from 700 up.
            if (m_style.overline) {
                HPEN pen = CreatePen(PS_SOLID, m_style.fontWeight >= 700 ? 2 : 1, m_style.textColour);
                HGDIOBJ old = SelectObject(m_dc, pen);
                MoveToEx(m_dc, m_x, top, nullptr);
                LineTo(m_dc, m_x + sz.cx, top);
                SelectObject(m_dc, old);
                DeleteObject(pen);
            }
        }
        m_x = saturate(static_cast<long long>(m_x) + sz.cx);
        if (!part.empty()) m_placed = true;
        if (next >= run.size()) break;
        // The line ended by wrapping and may be justified. When part was empty, next equals from
        // and the same text is tried again.
        newLine(1, 1);
        from = next;
    }
}

void CHtmlTextDrawer::addLinkArea(int l, int t, int r, int b) {
    // Positions are not final while measuring. A link wrapped over several lines adds several
    // areas with the same number, so moving between them sends no new hover message.
    if (m_measuring || m_style.linkType == 0) return;
    m_links.push_back(LinkArea{RECT{l, t, r, b}, m_style.linkTarget, m_style.linkType, m_linkCounter});
}

// Something must already be on the line: an object wider than the column stays where it is instead
// of leaving an empty line above it.
bool CHtmlTextDrawer::wrapsBefore(int width) const {
    return m_maxWidth > 0 && m_right != m_left && m_placed && width > m_right - m_x;
}

// ---- object tags ------------------------------------------------------------------

void CHtmlTextDrawer::placeObject(const TagInfo& info, const Tag& tag) {
    // The first character of the attribute text is skipped before the number is read; without a
    // number the count is 1.
    auto count = [&tag, this]() {
        std::wstring v = tag.attributes.empty() ? std::wstring() : tag.attributes.substr(1);
        return std::clamp(ParseLength(v, 1, false), 1, kMaxCount);
    };
    switch (info.number) {
        case 6:
            placeRule(tag);
            break;
        case 7:
            newLine(count(), 0);
            break;
        case 8: {
            // Moves to the next stop to the right: with a tab width of 40, an offset of 50 gives
            // stop 2, which is 80, and a count of 2 gives 120. An offset exactly on a stop moves
            // on to the following one.
            const long long offset = static_cast<long long>(m_x) - m_left;
            long long stops = offset >= 0 ? offset / m_tabWidth + 1 : -((-offset) / m_tabWidth);
            stops += count() - 1;
            m_x = saturate(m_left + stops * m_tabWidth);
            // A tab counts as content, so a line holding only tabs is closed at the end of the
            // block.
            m_placed = true;
            break;
        }
        case 17:
        case 18:
        case 19:
            placeImage(info.number, tag);
            break;
        case 20:
            placeString(tag);
            break;
        default:
            break;
    }
}

void CHtmlTextDrawer::placeRule(const Tag& tag) {
    // The "hr" rule is applied only to read its colour; the style is put back so nothing else
    // leaks into the text that follows.
    const STYLE saved = m_style;
    applyRule(L"hr");
    COLORREF colour = m_style.textColour;
    m_style = saved;
    int percent = 100, absolute = -1, thickness = 1;
    for (const auto& [name, value] : parseAttributes(tag.attributes)) {
        if (name == L"width") {
            if (!value.empty() && value.back() == L'%') {
                // wcstol stops at the percent sign. A percentage also cancels an earlier absolute
                // width, which would otherwise win.
                percent = std::clamp(static_cast<int>(std::wcstol(value.c_str(), nullptr, 10)), 0, 1000);
                absolute = -1;
            } else {
                absolute = std::clamp(ParseLength(value, 0, false), 0, kMaxLength);
            }
        } else if (name == L"size") {
            thickness = std::clamp(ParseLength(value, 1, false), 1, 1000);
        } else if (name == L"color") {
            colour = textColourOf(value, colour);
        }
    }
    if (m_measuring) {
        if (absolute >= 0) {
            m_x = saturate(static_cast<long long>(m_x) + absolute);
        } else {
            // The final block width is unknown while measuring, so only the percentage is
            // recorded, with one pixel as a placeholder. layoutBlock and startLine turn it into a
            // length.
            m_line.rulePercent = std::min(m_line.rulePercent + percent, 100000);
            m_x += 1;
        }
        // Leaves space around the rule, which is drawn at half the line height: thickness 2 asks
        // for a line at least 10 high.
        m_line.height = std::max(m_line.height, thickness + 8);
        m_line.alignment = m_style.hAlign;
    } else {
        const int width = absolute >= 0 ? absolute : MulDiv(m_right - m_left, percent, 100);
        const int y = m_y + m_line.height / 2;
        HPEN pen = CreatePen(PS_SOLID, thickness, colour);
        HGDIOBJ old = SelectObject(m_dc, pen);
        MoveToEx(m_dc, m_x, y, nullptr);
        LineTo(m_dc, m_x + width, y);
        SelectObject(m_dc, old);
        DeleteObject(pen);
        m_x = saturate(static_cast<long long>(m_x) + width);
    }
    m_placed = true;
}

// Reads the attributes, obtains a bitmap or icon, works out its size, wraps if needed, and then
// records or draws it. The source is loaded in both passes, and both must arrive at the same size
// for the lines to match.
void CHtmlTextDrawer::placeImage(int kind, const Tag& tag) {
    ImageAttributes a;
    const bool shadows = m_shadowX != 0 || m_shadowY != 0;
    // Turns style letters into effect flags, so "gs" gives grey plus the soft or hard shadow.
    // Letters not listed are ignored.
    auto styleBits = [&](const std::wstring& letters) {
        int s = 0;
        for (wchar_t c : letters) {
            if (c == L'd')
                s |= GDIFX_DARKER;
            else if (c == L'g')
                s |= GDIFX_GREY;
            else if (c == L'l')
                s |= GDIFX_LIGHTER;
            else if (c == L's' && shadows)
                s |= m_softShadow ? GDIFX_SOFTSHADOW : GDIFX_HARDSHADOW;
        }
        return s;
    };
    for (const auto& [name, value] : parseAttributes(tag.attributes)) {
        if (name == L"index")
            a.index = std::clamp(ParseLength(value, 0, false), 0, kMaxLength);
        else if (name == L"idres")
            a.hasIdres = true;
        else if (name == L"iddll")
            a.hasIddll = true;
        else if (name == L"handle")
            a.hasHandle = true, a.handle = value;
        else if (name == L"file")
            a.hasFile = true, a.file = value;
        else if (name == L"mask")
            a.mask = true, a.maskColour = ParseColour(value, a.maskColour);
        else if (name == L"style")
            a.style = a.hotStyle = styleBits(value);
        else if (name == L"hotstyle")
            a.hotStyle = styleBits(value);
        else if (name == L"cx")
            a.cx = value;
        else if (name == L"cy")
            a.cy = value;
        else if (name == L"width")
            a.width = value;
        else if (name == L"height")
            a.height = value;
        else if (name == L"speed")
            a.speed = std::clamp(ParseLength(value, 0, false), 0, kMaxLength);
    }
    // Sources: the program has no bitmap or icon resources, and markup may not
    // make the program load a library, so only files and checked handles serve.
    auto scaled = [this](const std::wstring& v, int base) {
        // "50%" of a base of 32 gives 16; a plain number is taken as the length itself. Either
        // result is kept within 0 to kMaxLength.
        if (!v.empty() && v.back() == L'%')
            return std::clamp(
                MulDiv(base, std::clamp(static_cast<int>(std::wcstol(v.c_str(), nullptr, 10)), 0, 10000),
                       100),
                0, kMaxLength);
        return std::clamp(ParseLength(v, base, false), 0, kMaxLength);
    };
    HBITMAP bitmap = nullptr;
    HICON icon = nullptr;
    bool owned = false;
    int iconBaseW = GetSystemMetrics(SM_CXICON), iconBaseH = GetSystemMetrics(SM_CYICON);
    // A resource id drops the tag even when a file is named; a library name drops it only when
    // there is no file.
    if (a.hasIdres || (!a.hasFile && a.hasIddll)) {
        return;
    } else if (a.hasFile) {
        if (kind == 18) {
            // An icon from a file takes its final size at load time, limited to 1024 each way.
            const int w = scaled(a.width, iconBaseW), h = scaled(a.height, iconBaseH);
            HBITMAP colour = loadBitmapFile(a.file, std::min(w, 1024), std::min(h, 1024));
            if (!colour) return;
            SIZE s = CGdiEffects::GetBitmapSize(colour);
            HBITMAP maskBmp = CreateBitmap(s.cx, s.cy, 1, 1, nullptr);
            ICONINFO ii{TRUE, static_cast<DWORD>(s.cx / 2), static_cast<DWORD>(s.cy / 2), maskBmp, colour};
            icon = CreateIconIndirect(&ii);
            // CreateIconIndirect copies the bitmaps, so both are released here even though the
            // icon lives on.
            DeleteObject(maskBmp);
            DeleteObject(colour);
        } else {
            bitmap = loadBitmapFile(a.file);
        }
        owned = true;
    } else if (a.hasHandle) {
        // Base 0 accepts decimal as well as 0x notation.
        void* h =
            reinterpret_cast<void*>(static_cast<uintptr_t>(std::wcstoull(a.handle.c_str(), nullptr, 0)));
        if (kind == 18) {
            ICONINFO ii{};
            // GetIconInfo serves as the check that the value is an icon. It hands out new bitmaps
            // that the caller must delete.
            if (!h || !GetIconInfo(static_cast<HICON>(h), &ii)) return;
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
            if (ii.hbmColor) DeleteObject(ii.hbmColor);
            icon = static_cast<HICON>(h);
        } else {
            if (!h || GetObjectType(static_cast<HGDIOBJ>(h)) != OBJ_BITMAP) return;
            bitmap = static_cast<HBITMAP>(h);
        }
    } else {
        return;
    }
    if (!bitmap && !icon) return;

    int width = 0, height = 0, frames = 0, frameW = 0, frameH = 0;
    if (kind == 18) {
        ICONINFO ii{};
        GetIconInfo(icon, &ii);
        if (ii.hbmMask) DeleteObject(ii.hbmMask);
        if (ii.hbmColor) DeleteObject(ii.hbmColor);
        // An icon's hotspot is its centre, so doubling it gives the size: 16 becomes 32. The limit
        // is applied before doubling to avoid overflow.
        width = static_cast<int>(std::min<DWORD>(ii.xHotspot, kMaxLength / 2)) * 2;
        height = static_cast<int>(std::min<DWORD>(ii.yHotspot, kMaxLength / 2)) * 2;
        // File icons were scaled on loading; scaling them again would turn 50% into 25%.
        if (a.hasHandle) width = scaled(a.width, width), height = scaled(a.height, height);
    } else {
        SIZE s = CGdiEffects::GetBitmapSize(bitmap);
        if (kind == 19) {
            // Without a frame size, frames are squares of the shorter side: a strip of 160 by 32
            // has 5 frames of 32. If only one of cx and cy is given, it serves for both.
            const int side = std::min<int>(s.cx, s.cy);
            frameW = a.cx.empty() ? (a.cy.empty() ? side : ParseLength(a.cy, 0, false))
                                  : ParseLength(a.cx, 0, false);
            frameH = a.cy.empty() ? frameW : ParseLength(a.cy, 0, false);
            // A strip with no frame size has no frames.
            frames = frameW > 0 && frameH > 0 ? (s.cx / frameW) * (s.cy / frameH) : 0;
            width = scaled(a.width, frameW);
            height = scaled(a.height, frameH);
        } else {
            width = scaled(a.width, s.cx);
            height = scaled(a.height, s.cy);
        }
    }
    // The hot style counts towards the size even when not shown, so that hovering does not shift
    // the layout.
    const int shadowStyles = a.style | a.hotStyle;
    const bool hasShadow = (shadowStyles & (GDIFX_SOFTSHADOW | GDIFX_HARDSHADOW)) != 0;
    const int placedW = width + (hasShadow ? std::abs(m_shadowX) : 0);
    const int placedH = height + (hasShadow ? std::abs(m_shadowY) : 0);
    // The wrap has to come before objectTop, which works on the height of the current line.
    if (wrapsBefore(placedW)) newLine(1, 1);
    const int top = objectTop(placedH);
    int frame = std::min(a.index, kMaxLength);
    // The nth animated image in the drawing pass takes the nth record from measuring, whose frame
    // AdvanceAnimations has moved on since. The condition therefore depends only on the tag.
    if (kind == 19 && a.speed != 0) {
        if (m_measuring) {
            m_animations.push_back(Animation{frame, frames, 0, a.speed});
        } else {
            ++m_animationCounter;
            if (m_animationCounter < static_cast<int>(m_animations.size()))
                frame = m_animations[static_cast<size_t>(m_animationCounter)].frame;
        }
    }
    if (!m_measuring) {
        addLinkArea(m_x, top, m_x + placedW, top + placedH);
        // m_hoverIndex comes from OnSetCursor, so the hot look appears at the next redraw after
        // the mouse enters the link.
        int style = (m_style.linkType != 0 && m_linkCounter == m_hoverIndex) ? a.hotStyle : a.style;
        // Without colours the image is drawn in the single disabled colour; the tint flags are
        // removed but the shadow flags stay.
        if (!m_colours) style = (style | GDIFX_COLOUR) & ~(GDIFX_GREY | GDIFX_DARKER | GDIFX_LIGHTER);
        const BOOL shadow = (style & (GDIFX_SOFTSHADOW | GDIFX_HARDSHADOW)) != 0;
        // Darkness 100 gives black and 0 gives white; 60 gives MulDiv(255, 40, 100) = 102.
        const BYTE grey = static_cast<BYTE>(MulDiv(255, 100 - m_shadowDarkness, 100));
        const COLORREF colour = m_colours ? RGB(grey, grey, grey) : m_disabledColour;
        if (kind == 17)
            m_effects.DrawBitmap(m_dc, m_x, top, width, height, bitmap, a.mask, a.maskColour, style, shadow,
                                 m_shadowX, m_shadowY, m_blurX, m_blurY, colour);
        else if (kind == 18)
            m_effects.DrawIcon(m_dc, m_x, top, width, height, icon, style, shadow, m_shadowX, m_shadowY,
                               m_blurX, m_blurY, colour);
        else if (frame < frames)
            m_effects.DrawImageListFrame(m_dc, m_x, top, width, height, bitmap, frame, frameW, frameH, a.mask,
                                         a.maskColour, style, shadow, m_shadowX, m_shadowY, m_blurX, m_blurY,
                                         colour);
    }
    // Moves on by the shadow's width as well, so the next item does not cover it.
    m_x = saturate(static_cast<long long>(m_x) + placedW);
    m_placed = true;
    // Only objects made here from a file are released. Those passed in by handle belong to whoever
    // created them.
    if (owned) {
        if (bitmap) DeleteObject(bitmap);
        if (icon) DestroyIcon(icon);
    }
}

void CHtmlTextDrawer::placeString(const Tag&) {
    // String resources: the program carries none here, so the tag places nothing.
}
