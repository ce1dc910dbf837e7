// The drawer's tables, style sheet, style stack and value parsers.
#include <algorithm>
#include <cwctype>
#include <cstdlib>

#include "controls/HtmlTextDrawer.h"
#include "ui/WinUser.h"

namespace {

// One row pairs a lower-case colour name with a COLORREF, whose bytes run blue, green, red from
// the top. The constructor copies the rows into m_colourNames, and ParseColour looks names up
// there.
struct NamedColour {
    const wchar_t* name;
    COLORREF value;
};
// Values are in COLORREF order, the reverse of the usual web notation: orange is #ffa500 in a
// style sheet but 0x00A5FF here. A value pasted straight from a web colour list would swap red and
// blue.
const NamedColour kCssColours[] = {{L"aliceblue", 0xFFF8F0},
                                   {L"antiquewhite", 0xD7EBFA},
                                   {L"aqua", 0xFFFF00},
                                   {L"aquamarine", 0xD4FF7F},
                                   {L"azure", 0xFFFFF0},
                                   {L"beige", 0xDCF5F5},
                                   {L"bisque", 0xC4E4FF},
                                   {L"black", 0x000000},
                                   {L"blanchedalmond", 0xCDEBFF},
                                   {L"blue", 0xFF0000},
                                   {L"blueviolet", 0xE22B8A},
                                   {L"brown", 0x2A2AA5},
                                   {L"burlywood", 0x87B8DE},
                                   {L"cadetblue", 0xA09E5F},
                                   {L"chartreuse", 0x00FF7F},
                                   {L"chocolate", 0x1E69D2},
                                   {L"coral", 0x507FFF},
                                   {L"cornflowerblue", 0xED9564},
                                   {L"cornsilk", 0xDCF8FF},
                                   {L"crimson", 0x3C14DC},
                                   {L"cyan", 0xFFFF00},
                                   {L"darkblue", 0x8B0000},
                                   {L"darkcyan", 0x8B8B00},
                                   {L"darkgoldenrod", 0x0B86B8},
                                   {L"darkgray", 0xA9A9A9},
                                   {L"darkgreen", 0x006400},
                                   {L"darkkhaki", 0x6BB7BD},
                                   {L"darkmagenta", 0x8B008B},
                                   {L"darkolivegreen", 0x2F6B55},
                                   {L"darkorange", 0x008CFF},
                                   {L"darkorchid", 0xCC3299},
                                   {L"darkred", 0x00008B},
                                   {L"darksalmon", 0x7A96E9},
                                   {L"darkseagreen", 0x8FBC8F},
                                   {L"darkslateblue", 0x8B3D48},
                                   {L"darkslategray", 0x4F4F2F},
                                   {L"darkturquoise", 0xD1CE00},
                                   {L"darkviolet", 0xD30094},
                                   {L"deeppink", 0x9314FF},
                                   {L"deepskyblue", 0xFFBF00},
                                   {L"dimgray", 0x696969},
                                   {L"dodgerblue", 0xFF901E},
                                   {L"firebrick", 0x2222B2},
                                   {L"floralwhite", 0xF0FAFF},
                                   {L"forestgreen", 0x228B22},
                                   {L"fuchsia", 0xFF00FF},
                                   {L"gainsboro", 0xDCDCDC},
                                   {L"ghostwhite", 0xFFF8F8},
                                   {L"gold", 0x00D7FF},
                                   {L"goldenrod", 0x20A5DA},
                                   {L"gray", 0x808080},
                                   {L"green", 0x008000},
                                   {L"greenyellow", 0x2FFFAD},
                                   {L"honeydew", 0xF0FFF0},
                                   {L"hotpink", 0xB469FF},
                                   {L"indianred", 0x5C5CCD},
                                   {L"indigo", 0x82004B},
                                   {L"ivory", 0xF0FFFF},
                                   {L"khaki", 0x8CE6F0},
                                   {L"lavender", 0xFAE6E6},
                                   {L"lavenderblush", 0xF5F0FF},
                                   {L"lawngreen", 0x00FC7C},
                                   {L"lemonchiffon", 0xCDFAFF},
                                   {L"lightblue", 0xE6D8AD},
                                   {L"lightcoral", 0x8080F0},
                                   {L"lightcyan", 0xFFFFE0},
                                   {L"lightgoldenrodyellow", 0xD2FAFA},
                                   {L"lightgreen", 0x90EE90},
                                   {L"lightgrey", 0xD3D3D3},
                                   {L"lightpink", 0xC1B6FF},
                                   {L"lightsalmon", 0x7AA0FF},
                                   {L"lightseagreen", 0xAAB220},
                                   {L"lightskyblue", 0xFACE87},
                                   {L"lightslategray", 0x998877},
                                   {L"lightsteelblue", 0xDEC4B0},
                                   {L"lightyellow", 0xE0FFFF},
                                   {L"lime", 0x00FF00},
                                   {L"limegreen", 0x32CD32},
                                   {L"linen", 0xE6F0FA},
                                   {L"magenta", 0xFF00FF},
                                   {L"maroon", 0x000080},
                                   {L"mediumaquamarine", 0xAACD66},
                                   {L"mediumblue", 0xCD0000},
                                   {L"mediumorchid", 0xD355BA},
                                   {L"mediumpurple", 0xDB7093},
                                   {L"mediumseagreen", 0x71B33C},
                                   {L"mediumslateblue", 0xEE687B},
                                   {L"mediumspringgreen", 0x9AFA00},
                                   {L"mediumturquoise", 0xCCD148},
                                   {L"mediumvioletred", 0x8515C7},
                                   {L"midnightblue", 0x701919},
                                   {L"mintcream", 0xFAFFF5},
                                   {L"mistyrose", 0xE1E4FF},
                                   {L"moccasin", 0xB5E4FF},
                                   {L"navajowhite", 0xADDEFF},
                                   {L"navy", 0x800000},
                                   {L"oldlace", 0xE6F5FD},
                                   {L"olive", 0x008080},
                                   {L"olivedrab", 0x238E6B},
                                   {L"orange", 0x00A5FF},
                                   {L"orangered", 0x0045FF},
                                   {L"orchid", 0xD670DA},
                                   {L"palegoldenrod", 0xAAE8EE},
                                   {L"palegreen", 0x98FB98},
                                   {L"paleturquoise", 0xEEEEAF},
                                   {L"palevioletred", 0x9370DB},
                                   {L"papayawhip", 0xD5EFFF},
                                   {L"peachpuff", 0xB9DAFF},
                                   {L"peru", 0x3F85CD},
                                   {L"pink", 0xCBC0FF},
                                   {L"plum", 0xDDA0DD},
                                   {L"powderblue", 0xE6E0B0},
                                   {L"purple", 0x800080},
                                   {L"red", 0x0000FF},
                                   {L"rosybrown", 0x8F8FBC},
                                   {L"royalblue", 0xE16941},
                                   {L"saddlebrown", 0x13458B},
                                   {L"salmon", 0x7280FA},
                                   {L"sandybrown", 0x60A4F4},
                                   {L"seagreen", 0x578B2E},
                                   {L"seashell", 0xEEF5FF},
                                   {L"sienna", 0x2D52A0},
                                   {L"silver", 0xC0C0C0},
                                   {L"skyblue", 0xEBCE87},
                                   {L"slateblue", 0xCD5A6A},
                                   {L"slategray", 0x908070},
                                   {L"snow", 0xFAFAFF},
                                   {L"springgreen", 0x7FFF00},
                                   {L"steelblue", 0xB48246},
                                   {L"tan", 0x8CB4D2},
                                   {L"teal", 0x808000},
                                   {L"thistle", 0xD8BFD8},
                                   {L"tomato", 0x4763FF},
                                   {L"turquoise", 0xD0E040},
                                   {L"violet", 0xEE82EE},
                                   {L"wheat", 0xB3DEF5},
                                   {L"white", 0xFFFFFF},
                                   {L"whitesmoke", 0xF5F5F5},
                                   {L"yellow", 0x00FFFF},
                                   {L"yellowgreen", 0x32CD9A}};

// Holds an index for GetSysColor instead of a colour, because these colours depend on the user's
// Windows settings and have to be asked for at run time.
struct SystemColour {
    const wchar_t* name;
    int index;
};
// These names share m_colourNames with the fixed colours and are added after them, so a name
// present in both tables would take the system value. Several names map to one index, for example
// buttonface and threedface.
const SystemColour kSystemColours[] = {
    {L"activeborder", COLOR_ACTIVEBORDER},
    {L"activecaption", COLOR_ACTIVECAPTION},
    {L"appworkspace", COLOR_APPWORKSPACE},
    {L"background", COLOR_BACKGROUND},
    {L"buttonface", COLOR_BTNFACE},
    {L"buttonhighlight", COLOR_BTNHIGHLIGHT},
    {L"buttonshadow", COLOR_BTNSHADOW},
    {L"buttontext", COLOR_BTNTEXT},
    {L"captiontext", COLOR_CAPTIONTEXT},
    {L"graytext", COLOR_GRAYTEXT},
    {L"highlight", COLOR_HIGHLIGHT},
    {L"highlighttext", COLOR_HIGHLIGHTTEXT},
    {L"inactiveborder", COLOR_INACTIVEBORDER},
    {L"windowframe", COLOR_WINDOWFRAME},
    {L"inactivecaption", COLOR_INACTIVECAPTION},
    {L"inactivecaptiontext", COLOR_INACTIVECAPTIONTEXT},
    {L"infobackground", COLOR_INFOBK},
    {L"infotext", COLOR_INFOTEXT},
    {L"menu", COLOR_MENU},
    {L"menutext", COLOR_MENUTEXT},
    {L"scrollbar", COLOR_SCROLLBAR},
    {L"threeddarkshadow", COLOR_3DDKSHADOW},
    {L"threedface", COLOR_BTNFACE},
    {L"threedhighlight", COLOR_BTNHIGHLIGHT},
    {L"threedlightshadow", COLOR_3DLIGHT},
    {L"threedshadow", COLOR_BTNSHADOW},
    {L"window", COLOR_WINDOW},
    {L"windowtext", COLOR_WINDOWTEXT},
};

// Each string is one complete rule, written in the subset that SetCssStyles can parse. Percentages
// are relative to the font height in force when the rule is applied, so sub, sup, big, small and
// h6 scale with the text around them.
const wchar_t* const kDefaultSheet[] = {
    L"body {font-size: 10pt; color:black; font-family:Verdana}",
    L"p {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}",
    L"h1 {font-size: 14pt; color:black; font-family:Verdana; font-weight:bold}",
    L"h2 {font-size: 13pt; color:#ff9900; font-family:Verdana; font-weight:bold}",
    L"h3 {font-size: 12pt; color:#ff9900; font-family:Arial; font-weight:bold}",
    L"h4 {font-size: 10pt; color:black; font-family:Verdana; font-weight:bold}",
    L"h5 {font-size: 9pt; color:#ff9900; font-family:Verdana; font-weight:bold}",
    L"h6 {font-size: 65%; color:#626262; font-family:Verdana; font-weight:normal}",
    L"pre {font-size: 9pt; font-family:\"Courier\"; background-color:#fbedbb}",
    L"code {color:#990000; font-family:Arial}",
    L"a:link {text-decoration:none; color:blue}",
    L"a:hover {text-decoration:underline; color:blue}",
    L"sub {font-size:65%; vertical-align:bottom}",
    L"sup {font-size:65%; vertical-align:top}",
    L"big {font-size:125%}",
    L"small {font-size:75%}",
    L".cpp-comment {color:green; font-style:italic}",
};

// Tells the hand-written parsers where a name begins; whatever fails this test is skipped as a
// separator. The dot is included so that class selectors such as .cpp-comment keep their prefix,
// while characters like '-' may occur inside a name but can't start one.
bool isWordStart(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.';
}

// Builds the result in one pass from left to right and doesn't rescan inserted text, so a
// replacement may contain the search string without looping. The search string must not be empty,
// since the position advances by its length.
void replaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to) {
    // The common case of no match leaves the string as it is, with no allocation.
    if (s.find(from) == std::wstring::npos) return;
    std::wstring out;
    out.reserve(s.size());
    size_t pos = 0;
    for (size_t hit; (hit = s.find(from, pos)) != std::wstring::npos; pos = hit + from.size()) {
        out.append(s, pos, hit - pos);
        out += to;
    }
    out.append(s, pos, std::wstring::npos);
    s.swap(out);
}

// The decimal number at the start of s (digits only), saturated.
long long leadingNumber(const std::wstring& s, size_t from = 0) {
    // The result is 0 when there is no digit at the starting position, and reading stops at the
    // first other character: "12.5em" gives 12 and "bold" gives 0.
    long long n = 0;
    // Capping at each step keeps n * 10 from overflowing however many digits there are, and leaves
    // callers room to multiply the result by a resolution or a percentage in 64 bits.
    for (size_t i = from; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i)
        n = std::min(n * 10 + (s[i] - L'0'), 1000000000LL);
    return n;
}

// Clamps while the value is still 64 bits wide and narrows afterwards, so a large product can't
// wrap into a plausible small int. Both bounds must fit in an int, with lo not above hi.
int clampInt(long long v, long long lo, long long hi) {
    return static_cast<int>(std::clamp(v, lo, hi));
}

}  // namespace

// Fills the lookup tables first and then loads the default style sheet, so a new drawer has its
// tags, colours and rules ready.
CHtmlTextDrawer::CHtmlTextDrawer() {
    // The number selects the case in handleStyleTag, and the stack name is the label a closing tag
    // has to match. Aliases share both, so text opened with i can be closed with em. Tags that
    // don't open a style range have an empty stack name.
    const struct {
        const wchar_t* tag;
        int number;
        const wchar_t* stack;
    } tags[] = {
        {L"b", 1, L"bold"},
        {L"i", 2, L"italic"},
        {L"em", 2, L"italic"},
        {L"u", 3, L"underline"},
        {L"s", 4, L"strikeout"},
        {L"strike", 4, L"strikeout"},
        {L"font", 5, L"font"},
        {L"hr", 6, L""},
        {L"br", 7, L""},
        {L"\n", 7, L""},
        {L"t", 8, L""},
        {L"\t", 8, L""},
        {L"left", 9, L"left"},
        {L"center", 10, L"center"},
        {L"right", 11, L"right"},
        {L"justify", 12, L"justify"},
        {L"baseline", 13, L"baseline"},
        {L"top", 14, L"top"},
        {L"vcenter", 15, L"vcenter"},
        {L"middle", 15, L"vcenter"},
        {L"bottom", 16, L"bottom"},
        {L"bmp", 17, L""},
        {L"icon", 18, L""},
        {L"ilst", 19, L""},
        {L"string", 20, L""},
        {L"span", 22, L"span"},
        {L"a", 23, L"link"},
    };
    for (const auto& t : tags) m_tags[t.tag] = TagInfo{t.number, t.stack};
    // These tags share number 21 because their effect comes from the style sheet: handleStyleTag
    // applies the rule named after the tag. The tag name also serves as the stack name, so h1
    // isn't closed by h2.
    for (const wchar_t* t : {L"body", L"h1", L"h2", L"h3", L"h4", L"h5", L"h6", L"code", L"pre", L"big",
                             L"small", L"sub", L"sup"})
        m_tags[t] = TagInfo{21, t};
    for (const auto& c : kCssColours) m_colourNames[c.name] = c.value;
    // The system colour is read here and stored as a plain value, so lookups return the colour as
    // it was at this moment.
    for (const auto& c : kSystemColours) m_colourNames[c.name] = GetSysColor(c.index);
    m_disabledColour = GetSysColor(COLOR_BTNSHADOW);
    m_linkCursor = LoadCursorW(nullptr, IDC_HAND);
    SetDefaultCssStyles();
}

CHtmlTextDrawer::~CHtmlTextDrawer() {
    releaseFont();
    m_linkCursor = nullptr;  // a shared system cursor: nothing to destroy
}

// Takes its argument by value and changes it in place, one character at a time, so the length
// stays the same. Selectors pass through here both when stored and when looked up, which makes
// rule matching independent of case.
std::wstring CHtmlTextDrawer::lower(std::wstring s) {
    for (auto& c : s) c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    return s;
}

// ---- style sheet -----------------------------------------------------------

void CHtmlTextDrawer::SetDefaultCssStyles() {
    // The defaults go through the same parser as caller-supplied text, so m_styleSheet and m_rules
    // both end up describing them.
    std::wstring sheet;
    for (const wchar_t* rule : kDefaultSheet) {
        sheet += rule;
        sheet += L"\r\n";
    }
    SetCssStyles(sheet.c_str());
}

// Replaces the whole rule set; nothing is merged with earlier rules. Null brings back the
// defaults, whereas an empty string leaves no rules at all.
void CHtmlTextDrawer::SetCssStyles(const wchar_t* text) {
    if (!text) {
        // The defaults come back into this method with a non-null string, so the mutual call ends
        // after one round.
        SetDefaultCssStyles();
        return;
    }
    m_rules.clear();
    m_styleSheet = text;
    // Parsing works on the stored copy, so the selectors and bodies below are cut from
    // m_styleSheet and not from the caller's buffer.
    const std::wstring& s = m_styleSheet;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && !isWordStart(s[pos])) ++pos;
        if (pos >= s.size()) break;
        // The selector stops at a space or '{' but not at ':', which is what keeps "a:link" and
        // "a:hover" as separate keys.
        size_t end = pos;
        while (end < s.size() && s[end] != L' ' && s[end] != L'{') ++end;
        std::wstring selector = s.substr(pos, end - pos);
        size_t open = s.find(L'{', end);
        size_t close = open == std::wstring::npos ? open : s.find(L'}', open);
        // A rule without both braces ends the parse; the rules read before it stay in force. The
        // search for '}' is skipped when '{' is missing, because npos is no valid place to start
        // from.
        if (close == std::wstring::npos) break;
        // The body is stored as written and is parsed again each time the rule is applied. If a
        // selector occurs twice, the later body replaces the earlier one; the two are not
        // combined.
        m_rules[lower(selector)] = s.substr(open + 1, close - open - 1);
        pos = close + 1;
    }
}

// Adds or replaces one rule without touching the text in m_styleSheet, so the next SetCssStyles
// call discards it. Null declarations store an empty body, which makes the selector known but
// without effect.
void CHtmlTextDrawer::SetCssRule(const wchar_t* selector, const wchar_t* declarations) {
    if (!selector) return;
    m_rules[lower(selector)] = declarations ? declarations : L"";
}

// Applies the rule on top of the current m_style, so properties the rule doesn't mention keep
// their inherited values. An unknown selector changes nothing.
void CHtmlTextDrawer::applyRule(const std::wstring& selector) {
    auto it = m_rules.find(lower(selector));
    if (it != m_rules.end()) applyDeclarations(it->second);
}

// Splits a rule body into name and value pairs and hands each to applyProperty in order, so a
// later declaration overrides an earlier one. "font-size: 10pt; color:black" becomes (font-size,
// 10pt) and then (color, black).
void CHtmlTextDrawer::applyDeclarations(const std::wstring& declarations) {
    // applyProperty compares against lower-case literals, so the whole body is lowered once here.
    // Font names are lowered too, which does no harm because Windows matches face names without
    // regard to case.
    const std::wstring d = lower(declarations);
    size_t pos = 0;
    while (pos < d.size()) {
        while (pos < d.size() && !isWordStart(d[pos])) ++pos;
        if (pos >= d.size()) break;
        size_t end = pos;
        while (end < d.size() && d[end] != L' ' && d[end] != L':') ++end;
        std::wstring name = d.substr(pos, end - pos);
        pos = end;
        while (pos < d.size() && d[pos] == L' ') ++pos;
        // Stays empty when no colon follows the name. applyProperty treats an empty value as a
        // reset for keyword properties, so a bare "font-style" turns italics off.
        std::wstring value;
        if (pos < d.size() && d[pos] == L':') {
            ++pos;
            while (pos < d.size() && (d[pos] == L' ' || d[pos] == L';')) ++pos;
            // A quoted value runs to the next quote and may therefore contain ';'. The quotes are
            // dropped, so "Courier" in the default pre rule reaches setFace as a plain name.
            if (pos < d.size() && d[pos] == L'"') {
                size_t q = d.find(L'"', pos + 1);
                // A missing closing quote takes the rest of the body as the value. The position
                // then moves one past the end, which the loop conditions accept because they
                // compare with '<'.
                if (q == std::wstring::npos) q = d.size();
                value = d.substr(pos + 1, q - pos - 1);
                pos = q + 1;
            } else {
                size_t q = d.find(L';', pos);
                if (q == std::wstring::npos) q = d.size();
                value = d.substr(pos, q - pos);
                pos = q;
            }
        }
        applyProperty(name, value);
    }
}

// When colours are switched off, the requested value is ignored and text and borders share the one
// disabled colour.
COLORREF CHtmlTextDrawer::textColourOf(const std::wstring& value, COLORREF current) const {
    return m_colours ? ParseColour(value, current) : m_disabledColour;
}

// An empty name keeps the current face, so a font tag with an empty face attribute doesn't lose
// the inherited one. Longer names are cut to kMaxFaceLength characters.
void CHtmlTextDrawer::setFace(const std::wstring& face) {
    if (!face.empty()) m_style.face = face.substr(0, kMaxFaceLength);
}

// The lower bound of 1 matters because Windows reads a font height of 0 as a request for its
// default size, which would make tiny text suddenly large.
void CHtmlTextDrawer::setFontHeight(int h) {
    m_style.fontHeight = std::clamp(h, 1, kMaxFontHeight);
}

// Keeps width and style consistent: width 0 also clears the style, and a positive width without a
// style gets style 1, the solid one. As a result "border-width:2" alone is enough to produce a
// border.
void CHtmlTextDrawer::applyBorderWidth(int w) {
    m_style.borderWidth = std::clamp(w, 0, kMaxLength);
    if (m_style.borderWidth == 0)
        m_style.borderStyle = 0;
    else if (m_style.borderStyle == 0)
        m_style.borderStyle = 1;
}

// The counterpart of applyBorderWidth: choosing a style while the width is 0 raises the width to
// 1. Style 0 leaves the width alone, so a later "solid" brings back the earlier thickness.
void CHtmlTextDrawer::applyBorderStyle(int s) {
    m_style.borderStyle = s;
    if (s != 0 && m_style.borderWidth == 0) m_style.borderWidth = 1;
}

// Maps one property to fields of m_style. Names and keywords must already be lower-case, and an
// unknown name is ignored. For keyword properties an empty value means the default, and in most of
// them an unrecognised word leaves the field as it was.
void CHtmlTextDrawer::applyProperty(const std::wstring& name, const std::wstring& v) {
    STYLE& st = m_style;
    if (name == L"font-size") {
        // The current height is passed as the base for percentages, and font mode is on so that a
        // bare 1 to 7 is read as an HTML font size.
        setFontHeight(ParseLength(v, st.fontHeight, true));
    } else if (name == L"font-family") {
        setFace(v);
    } else if (name == L"font-style") {
        if (v.empty() || v == L"normal")
            st.italic = false;
        else if (v == L"italic" || v == L"oblique")
            st.italic = true;
    } else if (name == L"font-weight") {
        // bolder and lighter are fixed weights here, not steps from the inherited one. Numeric
        // weights are clamped to 0 through 1000, so "650" stays 650 and "5000" becomes 1000.
        if (v.empty() || v == L"normal")
            st.fontWeight = 400;
        else if (v == L"bold")
            st.fontWeight = 700;
        else if (v == L"bolder")
            st.fontWeight = 900;
        else if (v == L"lighter")
            st.fontWeight = 100;
        else
            st.fontWeight = clampInt(leadingNumber(v), 0, 1000);
    } else if (name == L"text-align") {
        // The codes 0, 1 and 2 are the same ones handleStyleTag derives from the left, center and
        // right tags, so both routes must change together.
        if (v.empty() || v == L"left")
            st.hAlign = 0;
        else if (v == L"center")
            st.hAlign = 1;
        else if (v == L"right")
            st.hAlign = 2;
    } else if (name == L"text-transform") {
        if (v.empty() || v == L"none")
            st.textTransform = 0;
        else if (v == L"uppercase")
            st.textTransform = 1;
        else if (v == L"lowercase")
            st.textTransform = 2;
        else if (v == L"capitalize")
            st.textTransform = 3;
    } else if (name == L"color") {
        st.textColour = textColourOf(v, st.textColour);
    } else if (name == L"background-color") {
        // With colours off the background isn't filled, unlike text, which falls back to the
        // disabled colour. Going transparent leaves backgroundColour untouched, so it is still
        // there as the fallback for a later value that can't be parsed.
        if (v == L"transparent" || !m_colours) {
            st.backgroundMode = TRANSPARENT;
        } else {
            st.backgroundMode = OPAQUE;
            st.backgroundColour = ParseColour(v, st.backgroundColour);
        }
    } else if (name == L"text-decoration") {
        // Words are handled one at a time and add to the flags already set, so "underline" keeps
        // an inherited strike-through. "none" clears the three flags at the point where it
        // appears, so "none underline" leaves just the underline.
        std::wstring words = v.empty() ? L"none" : v;
        size_t pos = 0;
        // The position may equal the length, where substr yields an empty word that matches
        // nothing; the next step then goes past the end and stops the loop. Empty words between a
        // comma and a space are harmless in the same way.
        while (pos <= words.size()) {
            size_t end = words.find_first_of(L" ,", pos);
            if (end == std::wstring::npos) end = words.size();
            std::wstring w = words.substr(pos, end - pos);
            if (w == L"none")
                st.underline = st.strikeOut = st.overline = false;
            else if (w == L"underline")
                st.underline = true;
            else if (w == L"line-through")
                st.strikeOut = true;
            else if (w == L"overline")
                st.overline = true;
            pos = end + 1;
        }
    } else if (name == L"vertical-align") {
        // The codes are 0 top, 1 middle, 2 bottom and 3 baseline, shared with the alignment tags
        // in handleStyleTag. Baseline is the default for an empty value although it isn't code 0.
        if (v.empty() || v == L"baseline")
            st.vAlign = 3;
        else if (v == L"middle" || v == L"vcenter")
            st.vAlign = 1;
        else if (v == L"top")
            st.vAlign = 0;
        else if (v == L"bottom")
            st.vAlign = 2;
    } else if (name == L"border-color") {
        // A single colour sets both edges, giving a flat border. If the value can't be parsed,
        // both take the current light colour.
        st.borderLight = st.borderDark = textColourOf(v, st.borderLight);
    } else if (name == L"border-width" || name == L"size") {
        // thin and thick scale the current width instead of naming a fixed one: width 4 becomes 3
        // or 5, while width 1 stays 1 either way after rounding. medium keeps the width as it is.
        int w = st.borderWidth;
        if (v == L"thin")
            w = MulDiv(w, 75, 100);
        else if (v == L"thick")
            w = MulDiv(w, 125, 100);
        else if (v != L"medium")
            w = ParseLength(v, w, false);
        applyBorderWidth(w);
    } else if (name == L"border-style") {
        // An unknown word keeps the current style but still passes through applyBorderStyle, so a
        // style other than 0 ends up with a width of at least 1.
        int s = st.borderStyle;
        if (v.empty() || v == L"none")
            s = 0;
        else if (v == L"solid")
            s = 1;
        else if (v == L"dashed")
            s = 2;
        else if (v == L"dotted")
            s = 3;
        else if (v == L"double")
            s = 6;
        applyBorderStyle(s);
    } else if (name == L"margin") {
        st.cellPadding = std::clamp(ParseLength(v, st.cellPadding, false), 0, kMaxLength);
    } else if (name == L"padding") {
        st.cellSpacing = std::clamp(ParseLength(v, st.cellSpacing, false), 0, kMaxLength);
    }
}

// ---- values ----------------------------------------------------------------

COLORREF CHtmlTextDrawer::ParseColour(const std::wstring& v, COLORREF current) const {
    if (!m_colours) return m_disabledColour;
    if (v.empty()) return current;
    if (v[0] == L'#') {
        // Only the six-digit form is accepted; a short form such as #f90 leaves the current colour
        // in place.
        if (v.size() != 7) return current;
        // Returns -1 for a character that isn't a hex digit, so one bad digit rejects the whole
        // colour and no half-read value is used.
        auto hex = [](wchar_t c) -> int {
            if (c >= L'0' && c <= L'9') return c - L'0';
            if (c >= L'a' && c <= L'f') return c - L'a' + 10;
            if (c >= L'A' && c <= L'F') return c - L'A' + 10;
            return -1;
        };
        int d[6];
        for (int i = 0; i < 6; ++i)
            if ((d[i] = hex(v[static_cast<size_t>(i) + 1])) < 0) return current;
        // For "#ff9900" the digits 15,15,9,9,0,0 give red 255, green 153 and blue 0, which RGB
        // packs as 0x0099FF.
        return RGB(static_cast<BYTE>(d[0] * 16 + d[1]), static_cast<BYTE>(d[2] * 16 + d[3]),
                   static_cast<BYTE>(d[4] * 16 + d[5]));
    }
    // A bare number is taken as a COLORREF as it stands, so its byte order is the reverse of the
    // '#' form: 0x0000ff is red, #0000ff is blue. Base 0 accepts decimal, 0x for hex and a leading
    // 0 for octal.
    if (v[0] >= L'0' && v[0] <= L'9') return static_cast<COLORREF>(std::wcstoul(v.c_str(), nullptr, 0));
    auto it = m_colourNames.find(v);
    return it == m_colourNames.end() ? current : it->second;
}

// Tries a percentage first, then a two-letter unit, then a bare number. An empty value returns
// current, which otherwise matters just for percentages.
int CHtmlTextDrawer::ParseLength(const std::wstring& value, int current, bool fontMode) const {
    if (value.empty()) return current;
    if (value.back() == L'%') {
        long long pct = leadingNumber(value);
        // The added 50 rounds to the nearest whole number, and its sign follows current so that
        // negatives round away from zero too. A height of 13 at 65% gives (845 + 50) / 100 = 8.
        long long r = (static_cast<long long>(current) * pct + (current >= 0 ? 50 : -50)) / 100;
        return clampInt(r, -kMaxLength, kMaxLength);
    }
    std::wstring v = value;
    // The sign is dropped and has no relative meaning: "+12px" and "-12px" both give 12.
    if (v[0] == L'+' || v[0] == L'-') v.erase(0, 1);
    const long long n = leadingNumber(v);
    // Without a device context 96 dots per inch is assumed, so lengths can still be worked out
    // before drawing starts.
    const int dpi = m_dc ? GetDeviceCaps(m_dc, LOGPIXELSY) : 96;
    // The guard keeps size() - 2 from wrapping around when the text has one character or, after a
    // lone sign was removed, none.
    if (v.size() > 1) {
        const std::wstring unit = v.substr(v.size() - 2);
        // -1 marks that no unit was recognised. Real results can't be negative because the sign is
        // already gone, so 0 remains a valid length.
        long long r = -1;
        if (unit == L"px")
            r = n;
        else if (unit == L"ex" || unit == L"em") {
            SIZE sz{0, 0};
            // The extent's cy is the line height of the font selected in the device context, not
            // the height of the letter x itself. Without a device context ex lengths come out as
            // 0.
            if (unit == L"ex" && m_dc) GetTextExtentPoint32W(m_dc, L"x", 1, &sz);
            r = n * (unit == L"ex" ? sz.cy : m_tm.tmHeight);
        } else if (unit == L"in")
            r = n * dpi;
        else if (unit == L"cm")
            r = static_cast<long long>(static_cast<double>(n) * dpi * 0.39370078740157477);
        else if (unit == L"mm")
            r = static_cast<long long>(static_cast<double>(n) * dpi * 0.03937007874015748);
        else if (unit == L"pt")
            r = n * dpi / 72;
        else if (unit == L"pc")
            r = n * dpi / 6;
        // Unit results are whole numbers with the fraction cut off: 10pt at 96 dots per inch is
        // 960 / 72, which gives 13.
        if (r >= 0) return clampInt(r, 0, kMaxLength);
    }
    // Reached when no unit matched. Base 0 means "0x10" is 16 and "010" is 8, whereas the digits
    // in front of a unit are read as decimal.
    unsigned long long u = std::wcstoull(v.c_str(), nullptr, 0);
    // In font mode 1 to 7 index the table, so "4" gives 14, while "12" falls through and stays 12.
    // Outside font mode a border width of "3" remains 3.
    if (fontMode && u >= 1 && u <= 7) {
        static const int sizes[] = {8, 10, 12, 14, 18, 24, 36};
        return sizes[u - 1];
    }
    // The minimum is taken while the number is still unsigned; casting first could turn a huge
    // value negative and clamp it to 0.
    return clampInt(static_cast<long long>(std::min<unsigned long long>(u, kMaxLength)), 0, kMaxLength);
}

// ---- text and tags -----------------------------------------------------------

std::wstring CHtmlTextDrawer::Preprocess(const std::wstring& text) const {
    std::wstring s = text;
    replaceAll(s, L"&amp;", L"&");
    replaceAll(s, L"&gt;", L">");
    // The doubled '<' is the escape that nextToken turns back into one literal '<', so an escaped
    // bracket can't open a tag. '>' needs no such escape because outside a tag it is ordinary
    // text.
    replaceAll(s, L"&lt;", L"<<");
    replaceAll(s, L"&nbsp;", L" ");
    replaceAll(s, L"&quot;", L"\"");
    // Carriage returns go first so that a CR LF pair counts as one line break below.
    s.erase(std::remove(s.begin(), s.end(), L'\r'), s.end());
    // With line feeds on, breaks and tabs become tags and take the same path as markup. Otherwise
    // they are removed without leaving a space, so "a\nb" becomes "ab".
    if (m_lineFeeds) {
        replaceAll(s, L"\n", L"<br>");
        replaceAll(s, L"\t", L"<t>");
    } else {
        s.erase(std::remove_if(s.begin(), s.end(), [](wchar_t c) { return c == L'\n' || c == L'\t'; }),
                s.end());
    }
    return s;
}

bool CHtmlTextDrawer::nextToken(const std::wstring& text, size_t& pos, std::wstring& run, Tag& tag,
                                bool& isTag) const {
    // False means the end of the text. The test has to be >=, since a trailing '<' moves the
    // position to one past the end.
    if (pos >= text.size()) return false;
    size_t lt = text.find(L'<', pos);
    if (lt != pos) {
        // A text run up to the next '<'; "<<" and a final '<' add one literal '<'.
        if (lt == std::wstring::npos) {
            run.assign(text, pos, std::wstring::npos);
            pos = text.size();
        } else {
            run.assign(text, pos, lt - pos);
            // The position stays on the '<', so the next call starts there and reads the tag.
            pos = lt;
            // The literal '<' joins the run before it, so "a << b" comes out as "a <" followed by
            // " b".
            if (lt + 1 >= text.size() || text[lt + 1] == L'<') {
                run += L'<';
                pos = lt + 2;
            }
        }
        // tag is left as it was for a text run, so the caller has to test isTag before using it.
        // For a tag, run is the stale one.
        isTag = false;
        return true;
    }
    if (lt + 1 >= text.size() || text[lt + 1] == L'<') {
        run.assign(L"<");
        pos = lt + 2;
        isTag = false;
        return true;
    }
    // The first '>' closes the tag even if it stands inside a quoted attribute value.
    size_t gt = text.find(L'>', lt + 1);
    isTag = true;
    tag = Tag{};
    if (gt == std::wstring::npos) {
        pos = lt + 1;  // an unterminated tag is ignored and the rest shows as text
        return true;
    }
    std::wstring content = text.substr(lt + 1, gt - lt - 1);
    pos = gt + 1;
    // The name ends at a space or '=', and an '=' stays in the attributes. "font color=red" splits
    // into "font" and "color=red", while "t=40" splits into "t" and "=40".
    size_t split = content.find_first_of(L" =");
    tag.name = content.substr(0, split);
    if (split != std::wstring::npos) {
        size_t a = content.find_first_not_of(L' ', split);
        if (a != std::wstring::npos) tag.attributes = content.substr(a);
    }
    if (!tag.name.empty() && tag.name[0] == L'/') {
        tag.closing = true;
        tag.name.erase(0, 1);
    }
    return true;
}

// Returns pairs in source order with duplicates kept, so in handleStyleTag's loops the last one
// wins. Case is preserved in names and values, and a name without '=' gets an empty value.
std::vector<std::pair<std::wstring, std::wstring>> CHtmlTextDrawer::parseAttributes(const std::wstring& s) {
    std::vector<std::pair<std::wstring, std::wstring>> out;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && !isWordStart(s[pos])) ++pos;
        if (pos >= s.size()) break;
        size_t end = pos;
        while (end < s.size() && s[end] != L' ' && s[end] != L'=') ++end;
        std::wstring name = s.substr(pos, end - pos);
        pos = end;
        while (pos < s.size() && s[pos] == L' ') ++pos;
        std::wstring value;
        if (pos < s.size() && s[pos] == L'=') {
            ++pos;
            while (pos < s.size() && s[pos] == L' ') ++pos;
            if (pos < s.size() && (s[pos] == L'\'' || s[pos] == L'"')) {
                // The closing quote must be of the same kind as the opening one, so a value in
                // double quotes may contain an apostrophe. Without a closing quote the value takes
                // the rest of the string.
                size_t q = s.find(s[pos], pos + 1);
                if (q == std::wstring::npos) q = s.size();
                value = s.substr(pos + 1, q - pos - 1);
                pos = q + 1;
            } else {
                // An unquoted value ends at the first space, so a face such as Courier New needs
                // quotes.
                size_t q = s.find(L' ', pos);
                if (q == std::wstring::npos) q = s.size();
                value = s.substr(pos, q - pos);
                pos = q;
            }
        }
        out.emplace_back(std::move(name), std::move(value));
    }
    return out;
}

// ---- the style stack -----------------------------------------------------------

void CHtmlTextDrawer::resetStyle() {
    // The cell size is carried across the reset; the other fields return to their STYLE defaults.
    // The stack is not cleared here.
    const int cw = m_style.cellWidth, ch = m_style.cellHeight;
    m_style = STYLE{};
    m_style.cellWidth = cw;
    m_style.cellHeight = ch;
}

// Saves a full copy of the current style, then labels the live one with the name its closing tag
// must match. At kMaxStyleDepth nothing is saved or changed, and the caller must not alter m_style
// after a false result.
bool CHtmlTextDrawer::pushStyle(const std::wstring& stackName) {
    if (static_cast<int>(m_stack.size()) >= kMaxStyleDepth) return false;
    m_stack.push_back(m_style);
    // The label is set after the copy was saved, so popping also brings back the label of the
    // enclosing tag.
    m_style.stackName = stackName;
    return true;
}

// Restores the whole style, so any change made since the matching push is undone together,
// including font, colours, alignment and link data.
void CHtmlTextDrawer::popStyle() {
    if (m_stack.empty()) return;
    m_style = std::move(m_stack.back());
    m_stack.pop_back();
}

void CHtmlTextDrawer::handleStyleTag(const TagInfo& info, const Tag& tag) {
    if (tag.closing) {
        // A closing tag counts only if it matches the innermost open style. In "<b><i>x</b>y</i>"
        // the </b> is ignored because the label is italic, and </i> then pops back to bold.
        if (m_style.stackName != info.stackName || m_stack.empty()) return;
        popStyle();
        selectStyle();
        return;
    }
    // When the stack is full the opening tag has no effect; changing the style without a saved
    // copy would leave no way to restore it.
    if (!pushStyle(info.stackName)) return;
    STYLE& st = m_style;
    switch (info.number) {
        case 1:
            // Doubles the inherited weight up to 900, so 400 becomes 800 and a nested bold reaches
            // the cap.
            st.fontWeight = std::min(st.fontWeight * 2, 900);
            break;
        case 2:
            // Italic, underline and strikeout toggle, so a nested tag stands out by switching the
            // effect off, and closing it restores the outer state.
            st.italic = !st.italic;
            break;
        case 3:
            st.underline = !st.underline;
            break;
        case 4:
            st.strikeOut = !st.strikeOut;
            break;
        case 5:
            for (const auto& [name, value] : parseAttributes(tag.attributes)) {
                if (name == L"face")
                    setFace(value);
                else if (name == L"size")
                    setFontHeight(ParseLength(value, st.fontHeight, true));
                else if (name == L"color")
                    st.textColour = textColourOf(value, st.textColour);
                else if (name == L"style") {
                    // The style attribute is a string of letters with optional signs: "b-iu" turns
                    // bold on, italic off and underline on. Unlike the bold tag, b sets a fixed
                    // weight of 700 or 400.
                    bool sign = true;
                    for (wchar_t c : value) {
                        if (c == L'-')
                            sign = false;
                        else if (c == L'+')
                            sign = true;
                        else if (c == L'b' || c == L'i' || c == L'o' || c == L's' || c == L'u') {
                            if (c == L'b') st.fontWeight = sign ? 700 : 400;
                            if (c == L'i') st.italic = sign;
                            if (c == L'o') st.overline = sign;
                            if (c == L's') st.strikeOut = sign;
                            if (c == L'u') st.underline = sign;
                            // A sign applies to one letter, after which plus is assumed again.
                            // Characters outside the set are skipped without using up a pending
                            // minus.
                            sign = true;
                        }
                    }
                } else if (name == L"weight")
                    applyProperty(L"font-weight", lower(value));
                else if (name == L"bkgnd")
                    applyProperty(L"background-color", value);
            }
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            // Numbers 9 to 12 are consecutive, so the subtraction yields 0 left, 1 center, 2 right
            // and 3 justify. Renumbering these tags in the constructor would break this.
            st.hAlign = info.number - 9;
            break;
        case 13:
            st.vAlign = 3;
            break;
        case 14:
            st.vAlign = 0;
            break;
        case 15:
            st.vAlign = 1;
            break;
        case 16:
            st.vAlign = 2;
            break;
        case 21:
            // The rule works on the inherited style, so an h6 at 65% is smaller inside small text.
            // If the sheet has no such rule the tag still pushes and pops, which keeps nesting
            // balanced.
            applyRule(tag.name);
            break;
        case 22:
            // The class value is prefixed with a dot to form the selector, so cpp-comment finds
            // .cpp-comment. The value isn't split at spaces, so it names one rule.
            for (const auto& [name, value] : parseAttributes(tag.attributes))
                if (name == L"class") applyRule(L"." + value);
            break;
        case 23:
            st.linkType = 2;
            // The style was copied from the enclosing one, so an outer link's target has to be
            // cleared or an anchor without attributes would inherit it.
            st.linkTarget.clear();
            // href sets type 1 and msg sets type 2; if both are given, the later one decides the
            // type and the target.
            for (const auto& [name, value] : parseAttributes(tag.attributes)) {
                if (name == L"href") {
                    st.linkType = 1;
                    st.linkTarget = value;
                } else if (name == L"msg") {
                    st.linkType = 2;
                    st.linkTarget = value;
                }
            }
            // Links are numbered in the order they open, and the number is compared with
            // m_hoverIndex to choose the hover rule. The match holds only if the count starts from
            // the same value on each pass over the text.
            ++m_linkCounter;
            applyRule(m_linkCounter == m_hoverIndex ? L"a:hover" : L"a:link");
            break;
        default:
            break;
    }
    // The switch changed fields of m_style alone, so the new style is selected once here, after
    // the last change, just as the closing branch does after a pop.
    selectStyle();
}
