// Formatted text in a rectangle (DrawText) and the disabled, embossed look of DrawState.
#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "FontFace.h"

using namespace dova::gdi::detail;

namespace {
// Removes '&' prefixes; returns the index of the underlined character or -1.
int stripPrefix(std::wstring& s) {
    std::wstring out;
    int underline = -1;
    for (size_t i = 0; i < s.size(); ++i) {
        // A lone '&' at the very end has nothing to mark and is kept as text.
        if (s[i] == L'&' && i + 1 < s.size()) {
            if (s[i + 1] == L'&') {
                out += L'&';
                ++i;
                continue;
            }
            // The index counts characters of the output, not the input: "Save &As" becomes "Save
            // As" with 5. With several marks the last one wins.
            underline = static_cast<int>(out.size());
            continue;
        }
        out += s[i];
    }
    s.swap(out);
    return underline;
}
}  // namespace

// Strips prefixes, splits the text into lines, shortens a single line if asked, then either
// measures or draws. All widths come from the DC's current font, so the font must be selected
// beforehand. Returns the height of all lines, or 0 on bad arguments.
int DrawTextW(HDC hdc, LPCWSTR text, int count, RECT* rc, UINT format) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc || !rc || !text) return 0;
    std::wstring s = count < 0 ? std::wstring(text) : std::wstring(text, static_cast<size_t>(count));
    int underline = -1;
    if (!(format & DT_NOPREFIX)) underline = stripPrefix(s);
    FontFace& ff = faceOf(*dc);
    int lineH = ff.ascent + ff.descent;
    auto width = [&](const std::wstring& t) {
        int w = 0;
        for (int a : advances(*dc, t.c_str(), static_cast<int>(t.size()), false)) w += a;
        return w;
    };
    // Lines: one for DT_SINGLELINE, else split at line breaks and (DT_WORDBREAK) at spaces.
    std::vector<std::wstring> lines;
    if (format & DT_SINGLELINE) {
        std::wstring one;
        // Line breaks are dropped, not turned into spaces: "a\r\nb" becomes "ab".
        for (wchar_t c : s)
            if (c != L'\r' && c != L'\n') one += c;
        lines.push_back(one);
    } else {
        std::wstring cur;
        // Runs one step past the end to flush the last line, so even empty text gives one line and
        // lines[0] below exists.
        for (size_t i = 0; i <= s.size(); ++i) {
            if (i == s.size() || s[i] == L'\n') {
                if (!cur.empty() && cur.back() == L'\r') cur.pop_back();
                lines.push_back(cur);
                cur.clear();
            } else {
                cur += s[i];
            }
        }
        if (format & DT_WORDBREAK) {
            int maxW = rc->right - rc->left;
            std::vector<std::wstring> wrapped;
            for (auto& l : lines) {
                std::wstring line;
                size_t i = 0;
                // The <= lets an empty line through once, so blank lines survive wrapping.
                while (i <= l.size()) {
                    size_t j = l.find(L' ', i);
                    if (j == std::wstring::npos) j = l.size();
                    std::wstring word = l.substr(i, j - i);
                    std::wstring trial = line.empty() ? word : line + L" " + word;
                    // Breaks only before a word that no longer fits. A single word wider than the
                    // rectangle keeps its own line and is not split.
                    if (!line.empty() && width(trial) > maxW) {
                        wrapped.push_back(line);
                        line = word;
                    } else {
                        line = trial;
                    }
                    i = j + 1;
                }
                wrapped.push_back(line);
            }
            lines.swap(wrapped);
        }
    }
    // A path too long keeps its file name (the part after the last slash) and as much of its
    // start as fits, "..." standing for the folders between; a name too long alone keeps its end.
    if ((format & DT_PATH_ELLIPSIS) && (format & DT_SINGLELINE) && width(lines[0]) > rc->right - rc->left) {
        const int maxW = rc->right - rc->left;
        std::wstring& l = lines[0];
        const size_t slash = l.find_last_of(L"/\\");
        // The slash goes with the name. "C:\docs\old\a.txt" splits into "C:\docs\old" and
        // "\a.txt", and may end as "C:\do...\a.txt".
        std::wstring head = slash == std::wstring::npos ? std::wstring() : l.substr(0, slash);
        std::wstring tail = slash == std::wstring::npos ? l : l.substr(slash);
        while (!head.empty() && width(head + L"..." + tail) > maxW) head.pop_back();
        while (head.empty() && tail.size() > 1 && width(L"..." + tail) > maxW) tail.erase(0, 1);
        l = head + L"..." + tail;
    }
    // Runs after the path step, so a path that is still too wide is cut again at its end. If
    // nothing fits, "..." alone remains.
    if ((format & DT_END_ELLIPSIS) && (format & DT_SINGLELINE)) {
        int maxW = rc->right - rc->left;
        std::wstring& l = lines[0];
        if (width(l) > maxW) {
            while (!l.empty() && width(l + L"...") > maxW) l.pop_back();
            l += L"...";
        }
    }
    int totalH = lineH * static_cast<int>(lines.size());
    int maxW = 0;
    for (auto& l : lines) maxW = std::max(maxW, width(l));
    // Measures only, after any shortening: left and top stay, right and bottom are moved to fit
    // the text, and nothing is drawn.
    if (format & DT_CALCRECT) {
        rc->right = rc->left + maxW;
        rc->bottom = rc->top + totalH;
        return totalH;
    }
    int y = rc->top;
    // Vertical placement applies to single lines only, and centring wins over bottom. A 16-pixel
    // line in a rectangle from 0 to 40 starts at y = 12.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rc->top + (rc->bottom - rc->top - lineH) / 2;
        else if (format & DT_BOTTOM)
            y = rc->bottom - lineH;
    }
    UINT savedAlign = dc->st.align;
    // The positions computed below are top-left corners, so the DC's own alignment is set aside
    // while drawing and put back afterwards.
    dc->st.align = TA_LEFT | TA_TOP;
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& l = lines[i];
        int w = width(l);
        int x = rc->left;
        if (format & DT_CENTER)
            x = rc->left + (rc->right - rc->left - w) / 2;
        else if (format & DT_RIGHT)
            x = rc->right - w;
        drawRun(*dc, x, y, l.c_str(), static_cast<int>(l.size()), nullptr,
                (format & DT_NOCLIP) ? nullptr : rc, false, nullptr);
        // The index refers to the whole stripped text, so it is valid as it stands only within the
        // first line; a mark further on gets no underline.
        if (i == 0 && underline >= 0 && underline < static_cast<int>(l.size())) {
            int ux = x + width(l.substr(0, underline));
            int uw = width(l.substr(underline, 1));
            // One pixel high, starting one pixel below the baseline.
            RECT u{ux, y + ff.ascent + 1, ux + uw, y + ff.ascent + 2};
            HBRUSH b = CreateSolidBrush(dc->st.text);
            FillRect(hdc, &u, b);
            DeleteObject(b);
        }
        y += lineH;
    }
    dc->st.align = savedAlign;
    return totalH;
}

BOOL DrawStateW(HDC hdc, HBRUSH, void*, LPARAM data, WPARAM wdata, int x, int y, int cx, int cy, UINT flags) {
    DOVA_GDI_LOCK;
    auto dc = findDC(hdc);
    if (!dc) return FALSE;
    UINT type = flags & 0x000F;
    if (type == DST_TEXT) {
        auto* text = reinterpret_cast<const wchar_t*>(data);
        if (!text) return FALSE;
        // A zero length means the text is zero-terminated.
        int n = wdata ? static_cast<int>(wdata) : static_cast<int>(std::wcslen(text));
        std::wstring s(text, n);
        // A zero size means no limit, so a large extent stands in to keep the clipping out of the
        // way.
        RECT r{x, y, x + (cx ? cx : 10000), y + (cy ? cy : 10000)};
        // The text is drawn twice when disabled, and an opaque background in the second pass would
        // wipe out the highlight.
        int savedMode = SetBkMode(hdc, TRANSPARENT);
        COLORREF savedColor = dc->st.text;
        if (flags & DSS_DISABLED) {
            // Embossed: highlight one pixel down-right, then shadow in place.
            RECT r2 = r;
            OffsetRect(&r2, 1, 1);
            dc->st.text = GetSysColor(COLOR_BTNHIGHLIGHT);
            DrawTextW(hdc, s.c_str(), n, &r2, DT_LEFT | DT_TOP | DT_SINGLELINE);
            dc->st.text = GetSysColor(COLOR_BTNSHADOW);
        }
        // Shared by both looks: the shadow colour when disabled, otherwise the DC's own text
        // colour.
        DrawTextW(hdc, s.c_str(), n, &r, DT_LEFT | DT_TOP | DT_SINGLELINE);
        dc->st.text = savedColor;
        SetBkMode(hdc, savedMode);
        return TRUE;
    }
    if (type == DST_BITMAP || type == DST_ICON) {
        HDC mem = CreateCompatibleDC(hdc);
        HBITMAP bmp = nullptr;
        if (type == DST_BITMAP) {
            bmp = reinterpret_cast<HBITMAP>(data);
        } else {
            ICONINFO ii{};
            if (!GetIconInfo(reinterpret_cast<HICON>(data), &ii)) {
                DeleteDC(mem);
                return FALSE;
            }
            // GetIconInfo hands over bitmaps that the caller must delete. The mask isn't used
            // here, and the colour bitmap is deleted at the end.
            if (ii.hbmMask) DeleteObject(ii.hbmMask);
            bmp = ii.hbmColor;
        }
        BITMAP bm{};
        if (!bmp || !GetObjectW(bmp, sizeof bm, &bm)) {
            DeleteDC(mem);
            return FALSE;
        }
        int w = cx ? cx : bm.bmWidth, h = cy ? cy : bm.bmHeight;
        HGDIOBJ old = SelectObject(mem, bmp);
        if (!(flags & DSS_DISABLED)) {
            StretchBlt(hdc, x, y, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY);
        } else {
            // Disabled images: dark pixels become an embossed grey silhouette.
            auto src = findDC(mem);
            // Taken once for the whole image. The tests against it also keep the direct pixel
            // writes inside the bitmap.
            Region clip = dc->clipRegion();
            // Not stretched, unlike the normal look: pixels go one to one, cropped to the smaller
            // of the image and the requested size.
            for (int yy = 0; yy < h && yy < bm.bmHeight; ++yy)
                for (int xx = 0; xx < w && xx < bm.bmWidth; ++xx) {
                    std::uint32_t p = src->st.bitmap->get(xx, yy);
                    // Weighted brightness from 0 to 255. Light grey 0xC0C0C0 gives 192 and is left
                    // out as background, while 0x808080 gives 128 and is painted.
                    int lum = (((p >> 16) & 255) * 30 + ((p >> 8) & 255) * 59 + (p & 255) * 11) / 100;
                    if (lum >= 192) continue;
                    int X = dc->sx(x + xx), Y = dc->sy(y + yy);
                    // Highlight before shadow, in scan order: a dark neighbour down-right later
                    // covers this highlight with its own shadow, so the light shows only along the
                    // lower right edges.
                    if (clip.contains(X + 1, Y + 1))
                        dc->st.bitmap->set(X + 1, Y + 1, toPixel(GetSysColor(COLOR_BTNHIGHLIGHT)));
                    if (clip.contains(X, Y)) dc->st.bitmap->set(X, Y, toPixel(GetSysColor(COLOR_BTNSHADOW)));
                }
        }
        // The bitmap has to leave the DC before it can be deleted.
        SelectObject(mem, old);
        DeleteDC(mem);
        // Only the icon's bitmap is ours; one passed as DST_BITMAP still belongs to the caller.
        if (type == DST_ICON) DeleteObject(bmp);
        return TRUE;
    }
    return FALSE;
}
