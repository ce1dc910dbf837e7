// litehtml's drawing and resource callbacks over our GDI for one view.
#pragma once

#include <litehtml.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gdi/Gdi.h"

namespace dova::html {

struct LoadedImage {
    HBITMAP bitmap = nullptr;  // 32-bit premultiplied top-down DIB section
    int width = 0, height = 0;
};

class HtmlContainer : public litehtml::document_container {
public:
    HtmlContainer();
    ~HtmlContainer();

    // Reads a file:// or res:// address synchronously (false for others).
    using LocalReader = std::function<bool(const std::string& url, std::string& bytes)>;
    void setLocalReader(LocalReader r) { m_readLocal = std::move(r); }
    void setClientSize(int w, int h) {
        m_clientW = w;
        m_clientH = h;
    }
    // The address of the document about to be parsed: it decides whether the page may read local
    // files, and starts a new set of imported style sheets.
    void setBaseUrl(const std::string& url);
    const std::string& baseUrl() const { return m_base; }
    std::string resolve(const std::string& ref, const std::string& base = "") const;
    // Images fetched beforehand (keyed by resolved address).
    void addImageBytes(const std::string& url, const std::string& bytes);
    void clearImages();
    void setAnchorHandler(std::function<void(const std::string& url, const std::string& target)> h) {
        m_onAnchor = std::move(h);
    }
    const std::string& title() const { return m_title; }
    const std::string& cursor() const { return m_cursor; }

    // litehtml callbacks.
    litehtml::uint_ptr create_font(const char* faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics* fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const char* text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const char* text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position& pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const char* get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker& marker) override;
    void load_image(const char* src, const char* baseurl, bool redraw_on_ready) override;
    void get_image_size(const char* src, const char* baseurl, litehtml::size& sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint& bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders& borders,
                      const litehtml::position& draw_pos, bool root) override;
    void set_caption(const char* caption) override;
    void set_base_url(const char* base_url) override;
    void link(const std::shared_ptr<litehtml::document>& doc, const litehtml::element::ptr& el) override;
    void on_anchor_click(const char* url, const litehtml::element::ptr& el) override;
    void set_cursor(const char* cursor) override;
    void transform_text(litehtml::tstring& text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring& text, const litehtml::tstring& url,
                    litehtml::tstring& baseurl) override;
    void set_clip(const litehtml::position& pos, const litehtml::border_radiuses& bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position& client) const override;
    std::shared_ptr<litehtml::element> create_element(
        const char* tag_name, const litehtml::string_map& attributes,
        const std::shared_ptr<litehtml::document>& doc) override;
    void get_media_features(litehtml::media_features& media) const override;
    void get_language(litehtml::tstring& language, litehtml::tstring& culture) const override;

    // Clip stack bookkeeping around one draw.
    void beginDraw(HDC dc);
    void endDraw(HDC dc);

private:
    const LoadedImage* image(const std::string& url);
    HDC measureDc();
    // The local reader, refused for file:// addresses while a page from the network is shown.
    bool readLocal(const std::string& url, std::string& bytes) const;

    LocalReader m_readLocal;
    std::function<void(const std::string&, const std::string&)> m_onAnchor;
    std::map<std::string, LoadedImage> m_images;  // null bitmap: failed
    std::vector<int> m_clips;                     // SaveDC levels
    HDC m_measure = nullptr;
    std::string m_base, m_title, m_cursor;
    bool m_remotePage = false;
    std::set<std::string> m_importedSheets;  // of this document: an @import cycle ends here
    int m_clientW = 0, m_clientH = 0;
};

}  // namespace dova::html
