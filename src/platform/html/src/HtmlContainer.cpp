/*
 * Lets litehtml lay out and paint a page through GDI: it makes fonts, measures and draws text,
 * paints backgrounds, borders and list markers, and supplies images and imported style sheets.
 * setBaseUrl has to run before a document is parsed, because it fixes the base address, the rule
 * on local files and a fresh import list that the later callbacks depend on. Image callbacks
 * resolve an address and pass it to one cache, which is filled either by addImageBytes or on
 * demand through the local reader. GDI objects travel through litehtml as plain integers and are
 * cast back in each callback. Measuring uses one private memory device context, while painting
 * uses the one litehtml hands in.
 */
#include "HtmlContainer.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/Unicode.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "html/HtmlServices.h"

namespace dova::html {

namespace {

// A COLORREF holds red in the lowest byte, then green, then blue, so red 255, green 128, blue 0
// gives 0x0080FF. The alpha of the CSS colour is dropped here.
COLORREF toColorRef(const litehtml::web_color& c) {
    return static_cast<COLORREF>(c.red) | (static_cast<COLORREF>(c.green) << 8) |
           (static_cast<COLORREF>(c.blue) << 16);
}

void fillRect(HDC dc, int x, int y, int w, int h, COLORREF c) {
    // Borders and boxes can come out with zero or negative extent, and those paint nothing.
    if (w <= 0 || h <= 0) return;
    RECT rc{x, y, x + w, y + h};
    HBRUSH br = CreateSolidBrush(c);
    FillRect(dc, &rc, br);
    DeleteObject(br);
}

// The first family of a CSS font list, without quotes, cut to the face field.
std::wstring firstFace(const char* list) {
    std::string s = list ? list : "";
    size_t comma = s.find(',');
    if (comma != std::string::npos) s.resize(comma);
    // Treats quotes like white space, so both trims below strip them together: a list starting
    // with 'Courier New' in quotes, followed by a comma and monospace, yields Courier New.
    auto notSpace = [](unsigned char c) { return !std::isspace(c) && c != '"' && c != '\''; };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    // The reverse search finds the last character to keep, and base() points just past it, so the
    // erase removes only the tail.
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    std::wstring face = dova::utf8ToWide(s);
    // LF_FACESIZE counts the terminating null, so the name itself may have one character less.
    if (face.size() >= LF_FACESIZE) face.resize(LF_FACESIZE - 1);
    // GDI knows no CSS generic families, so they are mapped to installed face names. An empty or
    // null list ends up as Arial as well.
    if (face.empty() || dova::equalsNoCase(face, L"sans-serif")) face = L"Arial";
    if (dova::equalsNoCase(face, L"serif")) face = L"Times New Roman";
    if (dova::equalsNoCase(face, L"monospace")) face = L"Courier New";
    return face;
}

bool startsWithNoCase(const std::string& s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           dova::equalsNoCase(std::string_view(s).substr(0, prefix.size()), prefix);
}

// Style sheets one document may import in all (a page's own sheets import a few at most).
constexpr std::size_t kMaxImportedSheets = 32;

}  // namespace

HtmlContainer::HtmlContainer() = default;

HtmlContainer::~HtmlContainer() {
    // Fonts are not tracked here: each one from create_font lives until litehtml gives it back
    // through delete_font.
    clearImages();
    if (m_measure) DeleteDC(m_measure);
}

HDC HtmlContainer::measureDc() {
    // Created on first use and kept, since layout measures a great many words. A null argument
    // makes it compatible with the screen.
    if (!m_measure) m_measure = CreateCompatibleDC(nullptr);
    return m_measure;
}

std::string HtmlContainer::resolve(const std::string& ref, const std::string& base) const {
    // A base given by the caller may itself be relative, so it is resolved against the page first.
    // With the page at /a/p.html, base css/s.css and ref ../i.png, the base becomes /a/css/s.css
    // and the result /a/i.png.
    return dova::html::resolveAddress(base.empty() ? m_base : resolveAddress(m_base, base), ref);
}

void HtmlContainer::setBaseUrl(const std::string& url) {
    m_base = url;
    // Decided once from the address the page came from; readLocal and image both consult it.
    m_remotePage = startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
    // Without this, a sheet imported by the previous page would be refused to the next one.
    m_importedSheets.clear();
}

bool HtmlContainer::readLocal(const std::string& url, std::string& bytes) const {
    if (!m_readLocal) return false;
    // A page from the server must not pull the user's files into what it shows.
    if (m_remotePage && startsWithNoCase(url, "file:")) return false;
    return m_readLocal(url, bytes);
}

void HtmlContainer::clearImages() {
    // The map owns the bitmaps, so pointers handed out by image() are dead after this call.
    for (auto& [url, img] : m_images)
        if (img.bitmap) DeleteObject(img.bitmap);
    m_images.clear();
}

// Decodes the bytes into a bitmap ready for AlphaBlend and stores it under the address. When
// decoding or bitmap creation fails, an entry with a null bitmap is stored instead, which image()
// reads as a known failure and does not try again.
void HtmlContainer::addImageBytes(const std::string& url, const std::string& bytes) {
    dova::image::Image img;
    LoadedImage out;
    if (dova::image::loadImageFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), img) ==
            dova::image::ImageError::None &&
        img.isValid()) {
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = img.width();
        // A negative height makes the DIB top-down, so row 0 of the memory is the top row,
        // matching img.row(0).
        bi.bmiHeader.biHeight = -img.height();
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (bmp && bits) {
            auto* dst = static_cast<uint8_t*>(bits);
            for (int y = 0; y < img.height(); ++y) {
                const uint8_t* s = img.row(y);
                uint8_t* d = dst + static_cast<size_t>(y) * img.stride();
                for (int x = 0; x < img.width(); ++x, s += 4, d += 4) {
                    unsigned a = s[3];
                    // AlphaBlend with AC_SRC_ALPHA expects colours already multiplied by alpha: a
                    // channel of 200 at alpha 128 becomes 200 * 128 / 255 = 100. Without this,
                    // half-transparent edges would come out too bright.
                    d[0] = static_cast<uint8_t>(s[0] * a / 255);
                    d[1] = static_cast<uint8_t>(s[1] * a / 255);
                    d[2] = static_cast<uint8_t>(s[2] * a / 255);
                    d[3] = static_cast<uint8_t>(a);
                }
            }
            out = {bmp, img.width(), img.height()};
        } else if (bmp) {
            DeleteObject(bmp);
        }
    }
    // Reached on failure too, so new bytes for a known address replace the old entry either way;
    // the old bitmap has to be freed before its handle is overwritten.
    auto it = m_images.find(url);
    if (it != m_images.end() && it->second.bitmap) DeleteObject(it->second.bitmap);
    m_images[url] = out;
}

// Looks an address up in the cache and tries the local reader on a miss. The pointer refers to a
// map node, so adding other images does not move it, but clearImages ends its life.
const LoadedImage* HtmlContainer::image(const std::string& url) {
    if (m_remotePage && startsWithNoCase(url, "file:")) return nullptr;  // not even from the cache
    auto it = m_images.find(url);
    if (it == m_images.end()) {
        std::string bytes;
        if (readLocal(url, bytes)) {
            addImageBytes(url, bytes);
        } else {
            // Remembers the miss, so layout and every repaint do not call the reader again. A
            // later addImageBytes for the same address still replaces this entry.
            m_images[url] = LoadedImage{};
        }
        it = m_images.find(url);
    }
    return it->second.bitmap ? &it->second : nullptr;
}

litehtml::uint_ptr HtmlContainer::create_font(const char* faceName, int size, int weight,
                                              litehtml::font_style italic, unsigned int decoration,
                                              litehtml::font_metrics* fm) {
    std::wstring face = firstFace(faceName);
    // CreateFontW takes a height of 0 as a request for its default size, so the lower bound of 1
    // keeps tiny text tiny.
    size = std::clamp(size, 1, 500);
    HFONT font =
        CreateFontW(-size, 0, 0, 0, std::clamp(weight, 1, 1000), italic == litehtml::fontStyleItalic,
                    (decoration & litehtml::font_decoration_underline) != 0,
                    (decoration & litehtml::font_decoration_linethrough) != 0, DEFAULT_CHARSET,
                    OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face.c_str());
    if (fm && font) {
        HDC dc = measureDc();
        HGDIOBJ old = SelectObject(dc, font);
        TEXTMETRICW tm{};
        GetTextMetricsW(dc, &tm);
        SIZE x{};
        GetTextExtentPoint32W(dc, L"x", 1, &x);
        // The font must leave the long-lived measuring context again, since GDI does not delete a
        // font that is still selected when delete_font is called.
        SelectObject(dc, old);
        fm->ascent = tm.tmAscent;
        fm->descent = tm.tmDescent;
        fm->height = tm.tmHeight;
        fm->x_height = std::max<int>(1, tm.tmAscent / 2);
        // Underlined or struck-through text needs its spaces drawn as well, or the line would
        // break between words.
        fm->draw_spaces = italic == litehtml::fontStyleItalic || decoration != 0;
    }
    return reinterpret_cast<litehtml::uint_ptr>(font);
}

void HtmlContainer::delete_font(litehtml::uint_ptr hFont) {
    if (hFont) DeleteObject(reinterpret_cast<HFONT>(hFont));
}

// Converts the text and selects the font just as draw_text does, so the widths used for layout
// match what is painted.
int HtmlContainer::text_width(const char* text, litehtml::uint_ptr hFont) {
    std::wstring w = dova::utf8ToWide(text ? text : "");
    if (w.empty()) return 0;
    HDC dc = measureDc();
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(hFont));
    SIZE s{};
    GetTextExtentPoint32W(dc, w.c_str(), static_cast<int>(w.size()), &s);
    SelectObject(dc, old);
    return s.cx;
}

void HtmlContainer::draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr hFont,
                              litehtml::web_color color, const litehtml::position& pos) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    std::wstring w = dova::utf8ToWide(text ? text : "");
    if (w.empty()) return;
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(hFont));
    // Keeps what draw_background painted visible behind the letters; the default opaque mode would
    // fill each text cell.
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, toColorRef(color));
    TextOutW(dc, pos.x, pos.y, w.c_str(), static_cast<int>(w.size()));
    SelectObject(dc, old);
}

int HtmlContainer::pt_to_px(int pt) const {
    // Assumes 96 pixels and 72 points to the inch: 12 points give 16 pixels, and 10 points give 13
    // after MulDiv rounds 13.33.
    return MulDiv(pt, 96, 72);
}
int HtmlContainer::get_default_font_size() const {
    return 16;
}
const char* HtmlContainer::get_default_font_name() const {
    return "Times New Roman";
}

void HtmlContainer::draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    if (!marker.image.empty()) {
        // When the image can't be had, control falls through to the marker type below, so the item
        // still gets a bullet or number.
        if (const LoadedImage* img = image(resolve(marker.image, marker.baseurl ? marker.baseurl : ""))) {
            HDC src = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(src, img->bitmap);
            // Scales the whole bitmap into the marker box. The constant alpha of 255 leaves
            // blending to the alpha of each pixel.
            AlphaBlend(dc, marker.pos.x, marker.pos.y, marker.pos.width, marker.pos.height, src, 0, 0,
                       img->width, img->height, BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
            SelectObject(src, old);
            DeleteDC(src);
            return;
        }
    }
    const COLORREF c = toColorRef(marker.color);
    const auto& p = marker.pos;
    switch (marker.marker_type) {
        case litehtml::list_style_type_none:
            return;
        case litehtml::list_style_type_circle: {
            HPEN pen = CreatePen(PS_SOLID, 1, c);
            HGDIOBJ op = SelectObject(dc, pen);
            // The null brush leaves the inside of the ring unpainted. It is a stock object, so
            // only the pen is deleted afterwards.
            HGDIOBJ ob = SelectObject(dc, GetStockObject(NULL_BRUSH));
            Ellipse(dc, p.x, p.y, p.right(), p.bottom());
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(pen);
            return;
        }
        case litehtml::list_style_type_square:
            fillRect(dc, p.x, p.y, p.width, p.height, c);
            return;
        case litehtml::list_style_type_disc: {
            HPEN pen = CreatePen(PS_SOLID, 1, c);
            HBRUSH br = CreateSolidBrush(c);
            HGDIOBJ op = SelectObject(dc, pen);
            HGDIOBJ ob = SelectObject(dc, br);
            Ellipse(dc, p.x, p.y, p.right(), p.bottom());
            // Pen and brush are put back before they are deleted, because a selected object can't
            // be freed.
            SelectObject(dc, ob);
            SelectObject(dc, op);
            DeleteObject(br);
            DeleteObject(pen);
            return;
        }
        default: {
            // Numbered kinds: the number and a dot, right-aligned before the item.
            std::wstring text = std::to_wstring(marker.index) + L".";
            HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(marker.font));
            SIZE s{};
            GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &s);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, c);
            // The text ends at the right edge of the box and sits on its bottom: with the right
            // edge at 40 and a text 14 wide, it starts at 26.
            TextOutW(dc, p.right() - s.cx, p.y + p.height - s.cy, text.c_str(),
                     static_cast<int>(text.size()));
            SelectObject(dc, old);
            return;
        }
    }
}

void HtmlContainer::load_image(const char* src, const char* baseurl, bool) {
    // Loading is synchronous, so the result is in the cache on return and get_image_size finds it
    // there. The redraw flag has nothing to trigger.
    image(resolve(src ? src : "", baseurl ? baseurl : ""));
}

void HtmlContainer::get_image_size(const char* src, const char* baseurl, litehtml::size& sz) {
    const LoadedImage* img = image(resolve(src ? src : "", baseurl ? baseurl : ""));
    sz.width = img ? img->width : 0;
    sz.height = img ? img->height : 0;
}

void HtmlContainer::draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    const auto& clip = bg.clip_box;
    if (bg.color.alpha > 0) fillRect(dc, clip.x, clip.y, clip.width, clip.height, toColorRef(bg.color));
    if (bg.image.empty()) return;
    const LoadedImage* img = image(resolve(bg.image, bg.baseurl));
    if (!img) return;
    // A size computed from the style wins; otherwise the bitmap's own size is used. Both must be
    // positive, since the loops below step by them.
    int w = bg.image_size.width > 0 ? bg.image_size.width : img->width;
    int h = bg.image_size.height > 0 ? bg.image_size.height : img->height;
    if (w <= 0 || h <= 0) return;
    // The narrowed clip and any other state change are undone by the matching RestoreDC, so the
    // next box is not clipped to this one.
    int saved = SaveDC(dc);
    IntersectClipRect(dc, clip.x, clip.y, clip.right(), clip.bottom());
    HDC src = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(src, img->bitmap);
    const bool repeatX =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_x;
    const bool repeatY =
        bg.repeat == litehtml::background_repeat_repeat || bg.repeat == litehtml::background_repeat_repeat_y;
    int x0 = bg.position_x, y0 = bg.position_y;
    // Steps back to the first tile at or before the clip edge: position 10, clip at 0 and width 4
    // go 10, 6, 2, -2. On an axis without repeat the loop bound of start + 1 lets exactly one tile
    // through.
    if (repeatX)
        while (x0 > clip.x) x0 -= w;
    if (repeatY)
        while (y0 > clip.y) y0 -= h;
    // Bounded by the clip box: at most one tile beyond each edge.
    for (int y = y0; y < (repeatY ? clip.bottom() : y0 + 1); y += h)
        for (int x = x0; x < (repeatX ? clip.right() : x0 + 1); x += w)
            AlphaBlend(dc, x, y, w, h, src, 0, 0, img->width, img->height,
                       BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA});
    SelectObject(src, old);
    DeleteDC(src);
    RestoreDC(dc, saved);
}

void HtmlContainer::draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& b,
                                 const litehtml::position& p, bool) {
    HDC dc = reinterpret_cast<HDC>(hdc);
    auto visible = [](const litehtml::border& e) {
        return e.width > 0 && e.style != litehtml::border_style_none &&
               e.style != litehtml::border_style_hidden;
    };
    // Each side is a plain filled bar, whatever its line style. Left and right are painted last,
    // so they own the corners where colours differ.
    if (visible(b.top))
        fillRect(dc, p.x, p.y, p.width, std::min(b.top.width, p.height), toColorRef(b.top.color));
    if (visible(b.bottom))
        fillRect(dc, p.x, p.bottom() - b.bottom.width, p.width, std::min(b.bottom.width, p.height),
                 toColorRef(b.bottom.color));
    if (visible(b.left))
        fillRect(dc, p.x, p.y, std::min(b.left.width, p.width), p.height, toColorRef(b.left.color));
    if (visible(b.right))
        fillRect(dc, p.right() - b.right.width, p.y, std::min(b.right.width, p.width), p.height,
                 toColorRef(b.right.color));
}

void HtmlContainer::set_caption(const char* caption) {
    m_title = caption ? caption : "";
}

void HtmlContainer::set_base_url(const char* base_url) {
    // Resolving against the present base lets a page give a relative one. m_remotePage is left
    // alone on purpose of the file rule: a page from the network stays remote even if it names a
    // file address as its base.
    if (base_url && *base_url) m_base = resolve(base_url);
}

void HtmlContainer::link(const std::shared_ptr<litehtml::document>&, const litehtml::element::ptr&) {}

void HtmlContainer::on_anchor_click(const char* url, const litehtml::element::ptr& el) {
    if (!url || !m_onAnchor) return;
    // An element without the attribute gives an empty target, so the handler receives a string in
    // each case.
    const char* target = el ? el->get_attr("target", "") : "";
    m_onAnchor(url, target ? target : "");
}

void HtmlContainer::set_cursor(const char* cursor) {
    m_cursor = cursor ? cursor : "";
}

void HtmlContainer::transform_text(litehtml::tstring& text, litehtml::text_transform tt) {
    switch (tt) {
        case litehtml::text_transform_uppercase:
            // The cast to unsigned char matters: bytes of multi-byte UTF-8 characters are negative
            // as plain char, which toupper does not accept.
            for (auto& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            break;
        case litehtml::text_transform_lowercase:
            for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            break;
        case litehtml::text_transform_capitalize:
            if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
            break;
        default:
            break;
    }
}

void HtmlContainer::import_css(litehtml::tstring& text, const litehtml::tstring& url,
                               litehtml::tstring& baseurl) {
    // The resolved form is the key of the import set, so two relative spellings of one address
    // count as the same sheet. A sheet that then fails to load has still used up its place.
    std::string full = resolve(url, baseurl);
    // Each sheet once per document, and only so many: a sheet importing itself (or a ring of them)
    // would otherwise recurse until the stack runs out.
    if (m_importedSheets.size() >= kMaxImportedSheets || !m_importedSheets.insert(full).second) return;
    std::string bytes;
    if (readLocal(full, bytes) && bytes.size() <= 256 * 1024) {
        // Imported text does not pass through guardMarkup, so unclosed comments are cut here.
        text = closeStyleComments(bytes);
        // Addresses inside the sheet are relative to the sheet, not to the page that imported it.
        baseurl = full;
    }
}

void HtmlContainer::beginDraw(HDC) {
    m_clips.clear();
}

void HtmlContainer::endDraw(HDC dc) {
    while (!m_clips.empty()) {
        RestoreDC(dc, m_clips.back());
        m_clips.pop_back();
    }
}

void HtmlContainer::set_clip(const litehtml::position&, const litehtml::border_radiuses&, bool, bool) {
    // Clipping per box is left to the window's paint clip: litehtml calls this
    // without a device context, and overflow clipping is not needed by our pages.
}

void HtmlContainer::del_clip() {}

void HtmlContainer::get_client_rect(litehtml::position& client) const {
    client = litehtml::position(0, 0, m_clientW, m_clientH);
}

std::shared_ptr<litehtml::element> HtmlContainer::create_element(const char*, const litehtml::string_map&,
                                                                 const std::shared_ptr<litehtml::document>&) {
    // Null tells litehtml to build its own element for the tag.
    return nullptr;
}

void HtmlContainer::get_media_features(litehtml::media_features& media) const {
    media.type = litehtml::media_type_screen;
    // Width and height describe the view from setClientSize, while the device values below
    // describe the whole screen, so media queries can tell them apart.
    media.width = m_clientW;
    media.height = m_clientH;
    media.device_width = GetSystemMetrics(SM_CXSCREEN);
    media.device_height = GetSystemMetrics(SM_CYSCREEN);
    media.color = 8;
    media.monochrome = 0;
    media.color_index = 256;
    media.resolution = 96;
}

void HtmlContainer::get_language(litehtml::tstring& language, litehtml::tstring& culture) const {
    language = "en";
    culture = "";
}

}  // namespace dova::html
