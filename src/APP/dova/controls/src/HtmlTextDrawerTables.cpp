// Table layout of the HTML text drawer: grids of cells with spans, borders,
// background effects and images, measured in the first pass and drawn in the
// second from the same records. Markup is untrusted: the grid, the spans and
// the nesting are bounded.
#include <algorithm>
#include <numeric>

#include "controls/HtmlTextDrawer.h"
#include "controls/PictureCtrl.h"

namespace {

// Caps both a single colspan and a grid's column count. If a row's spans add up to 300, the grid
// still gets 256 columns, and cells that no longer find a free place are skipped.
constexpr int kMaxColumns = 256;
constexpr int kMaxRows = 1024;
// Limits how many copies of a background image one table may need. A 1 by 1 bitmap over a 200 by
// 200 table would take 201 * 201 = 40401 copies, so it is not drawn.
constexpr long long kMaxTileCount = 20000;
// Equals an area of 4096 by 4096 pixels.
constexpr long long kMaxFillPixels = 16LL * 1024 * 1024;
constexpr int kMaxBorder = 32;  // lines are drawn unit by unit: a border is at most this wide

// Brings a wide sum back into int range. With the limit at one billion, even the sum of two
// saturated values (two billion) still fits in an int.
int sat(long long v) {
    return static_cast<int>(std::clamp(v, -1000000000LL, 1000000000LL));
}

}  // namespace

// Lays out one table, in whichever pass the drawer is in. The measuring pass builds the grid,
// sizes the cells' contents and lets spread turn the cell sizes into column widths and row
// heights. The drawing pass reads those records back, stretches columns to the area given, and
// paints table, cells and contents from the outside in. Cell contents may hold further tables,
// which go back through the drawer's layoutTable and get a TableLayout of their own.
struct CHtmlTextDrawer::TableLayout {
    CHtmlTextDrawer& d;
    int spacing = 0;  // the table's cell spacing, for every cell of it

    enum Level { TableLevel, RowLevel, CellLevel };

    // The next `name` start outside tables nested after `from`.
    size_t findOutside(const std::wstring& text, size_t from, const wchar_t* name, size_t end) const {
        // If a nested table starts before the candidate tag, the search resumes after that table's
        // end, so the rows and cells of inner tables are not taken for this table's own. A
        // candidate that comes first, or a missing one, is returned at once.
        for (;;) {
            size_t p = findTag(text, from, name, end);
            size_t t = findTag(text, from, L"table", end);
            if (t == std::wstring::npos || p == std::wstring::npos || p < t) return p;
            from = findTableEnd(text, t);
            if (from >= end) return std::wstring::npos;
        }
    }

    // The attribute text of the tag at `pos` (after its name) and one past its '>' (or `end`).
    static std::wstring tagAttributes(const std::wstring& text, size_t pos, size_t nameLength, size_t end,
                                      size_t& contentStart) {
        // For "<td width=5>x" with pos 0 and nameLength 2, the '>' is at 11, the text from 3 to 11
        // loses its leading space and gives "width=5", and contentStart becomes 12. A '>' missing
        // or beyond end makes the tag run to end, leaving no content.
        size_t gt = text.find(L'>', pos);
        size_t stop = gt == std::wstring::npos || gt > end ? end : gt;
        contentStart = gt == std::wstring::npos || gt >= end ? end : gt + 1;
        // Clamping to stop keeps the unsigned length stop - from from wrapping round when the tag
        // is cut off inside its name.
        size_t from = std::min(pos + 1 + nameLength, stop);
        std::wstring attrs = text.substr(from, stop - from);
        size_t first = attrs.find_first_not_of(L' ');
        return first == std::wstring::npos ? std::wstring() : attrs.substr(first);
    }

    // The end of a table, row or cell restores the style it pushed only while
    // that style is still on top: a tag left open inside keeps its change.
    void popIf(bool pushed, const wchar_t* name) {
        if (pushed && d.m_style.stackName == name) d.popStyle();
    }

    // Keeps lengths from markup within 0 to kMaxLength, so no negative width, height, padding or
    // spacing reaches the layout sums.
    int bounded(const std::wstring& v, int current) const {
        return std::clamp(d.ParseLength(v, current, false), 0, kMaxLength);
    }

    // Attributes are applied in the order they are written, so a later duplicate is applied over
    // an earlier one. Tables and rows pass null span pointers, which makes colspan and rowspan
    // have no effect there.
    void applyAttributes(const std::wstring& attrText, Level level, int* colSpan, int* rowSpan) {
        STYLE& st = d.m_style;
        for (const auto& [name, value] : parseAttributes(attrText)) {
            if (name == L"cellpadding") {
                if (level == TableLevel) st.cellPadding = bounded(value, st.cellPadding);
            } else if (name == L"cellspacing") {
                if (level == TableLevel) st.cellSpacing = bounded(value, st.cellSpacing);
            } else if (name == L"background") {
                if (level == TableLevel) st.backgroundImage = value;
            } else if (name == L"colspan") {
                if (colSpan) *colSpan = std::clamp(d.ParseLength(value, 1, false), 1, kMaxColumns);
            } else if (name == L"rowspan") {
                if (rowSpan) *rowSpan = std::clamp(d.ParseLength(value, 1, false), 1, kMaxRows);
            } else if (name == L"border") {
                d.applyBorderWidth(std::min(bounded(value, st.borderWidth), kMaxBorder));
            } else if (name == L"borderstyle") {
                d.applyProperty(L"border-style", lower(value));
            } else if (name == L"bordercolor") {
                d.applyProperty(L"border-color", value);
            } else if (name == L"bordercolorlight") {
                st.borderLight = d.textColourOf(value, st.borderLight);
            } else if (name == L"bordercolordark") {
                st.borderDark = d.textColourOf(value, st.borderDark);
            } else if (name == L"bgcolor") {
                // Without colours the whole attribute is skipped, including the step that would
                // switch a transparent background to solid.
                if (!d.m_colours) continue;
                st.backgroundColour = d.ParseColour(value, st.backgroundColour);
                // A bare bgcolor has to turn the background on, so transparent (-1) becomes solid
                // (0). An effect chosen earlier, such as vgradient (2), is kept.
                if (st.backgroundEffect == -1) st.backgroundEffect = 0;
            } else if (name == L"bgmidcolor") {
                if (d.m_colours) st.backgroundMiddle = d.ParseColour(value, st.backgroundMiddle);
            } else if (name == L"bgendcolor") {
                if (d.m_colours) st.backgroundEnd = d.ParseColour(value, st.backgroundEnd);
            } else if (name == L"bgeffect") {
                // An empty value is ignored because effectNumber would read it as 0 and paint a
                // solid background.
                if (d.m_colours && !value.empty()) st.backgroundEffect = effectNumber(lower(value));
            } else if (name == L"align") {
                d.applyProperty(L"text-align", lower(value));
            } else if (name == L"valign") {
                d.applyProperty(L"vertical-align", lower(value));
            } else if (name == L"width") {
                st.cellWidth = bounded(value, st.cellWidth);
            } else if (name == L"height") {
                st.cellHeight = bounded(value, st.cellHeight);
            }
        }
        // Style and width are reconciled after the loop because their attributes can come in
        // either order. If one is zero, both become zero, so later code may test either. Style 1
        // keeps its width, while other styles are reduced to 1: border=3 stays 3 with style 1 and
        // becomes 1 with style 6.
        if (st.borderStyle == 0 || st.borderWidth == 0) {
            st.borderStyle = 0;
            st.borderWidth = 0;
        } else if (st.borderStyle != 1) {
            st.borderWidth = 1;
        }
        // Rows and cells have borders of at most one unit; layoutCell relies on this when it draws
        // its frame with a fixed width of 1.
        if (level != TableLevel && st.borderWidth > 0) st.borderWidth = 1;
        // The limit is applied again here because the width in the style may have come from
        // somewhere other than the border attribute, which is limited above.
        st.borderWidth = std::min(st.borderWidth, kMaxBorder);
    }

    // A frame whose edges lie far outside what can show is drawn with those
    // edges moved to just outside the clip box (the lines run pixel by pixel).
    void frame(RECT rc, COLORREF first, COLORREF second, int style, int width) {
        RECT clip{};
        if (GetClipBox(d.m_dc, &clip) == ERROR) return;
        // The clip box grows by more than the border's width on both sides, so an edge that gets
        // moved stays out of sight. With width 1 the margin is 6.
        const int margin = 2 * width + 4;
        InflateRect(&clip, margin, margin);
        RECT visible{};
        // An empty intersection means that nothing of the frame can show.
        if (!IntersectRect(&visible, &rc, &clip)) return;
        d.m_effects.DrawRectangle(d.m_dc, visible.left, visible.top, visible.right, visible.bottom, first,
                                  second, style, width);
    }

    // Maps an effect name to its place in the list, so "hbump" gives 11. Other text is read as a
    // number and held to -1 to 15; a word that is neither a name nor a number gives 0, solid.
    static int effectNumber(const std::wstring& v) {
        static const wchar_t* const names[] = {L"solid",      L"hgradient",  L"vgradient",  L"hcgradient",
                                               L"vcgradient", L"3hgradient", L"3vgradient", L"noise",
                                               L"diagshade",  L"hshade",     L"vshade",     L"hbump",
                                               L"vbump",      L"softbump",   L"hardbump",   L"metal"};
        if (v == L"transparent") return -1;
        // Names must be tried before numbers, because "3hgradient" would otherwise be read as 3
        // instead of 5.
        for (int i = 0; i < 16; ++i)
            if (v == names[i]) return i;
        long n = std::wcstol(v.c_str(), nullptr, 10);
        return static_cast<int>(std::clamp<long>(n, -1, 15));
    }

    void fill(const RECT& rc, const STYLE& st) {
        RECT area = rc;
        // A huge cell asks for a texture of its size: paint only what can show.
        if (static_cast<long long>(area.right - area.left) * (area.bottom - area.top) > kMaxFillPixels) {
            // If the clip box can't be read, area stays too large and the second test gives up.
            // Otherwise the effect is computed over the clipped rectangle instead of the whole
            // cell.
            RECT clip{};
            if (GetClipBox(d.m_dc, &clip) != ERROR) IntersectRect(&area, &area, &clip);
            if (static_cast<long long>(area.right - area.left) * (area.bottom - area.top) > kMaxFillPixels)
                return;
        }
        d.m_effects.FillEffect(d.m_dc, st.backgroundEffect, area, st.backgroundColour, st.backgroundMiddle,
                               st.backgroundEnd, 5, 0);
    }

    void tileImage(const RECT& rc, const std::wstring& text) {
        // "file:" alone is five characters, so text of that length or less can't name a file.
        if (!d.m_colours || text.size() <= 5) return;
        // "kind:value", read like a style declaration.
        size_t colon = text.find(L':');
        if (colon == std::wstring::npos) return;
        std::wstring kind = lower(text.substr(0, colon));
        std::wstring value = text.substr(colon + 1);
        // A kind made up of spaces finds nothing, so npos erases it all. In the next line npos + 1
        // wraps to 0, which is harmless on the empty string.
        kind.erase(0, kind.find_first_not_of(L" "));
        kind.erase(kind.find_last_not_of(L" ") + 1);
        value.erase(0, value.find_first_not_of(L" "));
        // Inside quotes a semicolon belongs to the name: "a;b.bmp" is kept whole. With no closing
        // quote the rest of the text is taken.
        if (!value.empty() && value.front() == L'"') {
            size_t q = value.find(L'"', 1);
            value = value.substr(1, q == std::wstring::npos ? std::wstring::npos : q - 1);
        } else {
            value = value.substr(0, value.find(L';'));
        }
        // The program carries no bitmap resources; "idres" and "iddll" load nothing.
        if (kind != L"file" || value.empty()) return;
        // The bitmap belongs to this method from here on and is deleted at the end, whether or not
        // it was tiled.
        HBITMAP bmp = loadBitmapFromFile(value.c_str());
        if (!bmp) return;
        BITMAP bm{};
        GetObjectW(bmp, sizeof bm, &bm);
        const int w = rc.right - rc.left, h = rc.bottom - rc.top;
        // The size tests come first because they guard the divisions: a zero bmWidth or bmHeight
        // would divide by zero.
        if (bm.bmWidth > 0 && bm.bmHeight > 0 &&
            static_cast<long long>(w / bm.bmWidth + 1) * (h / bm.bmHeight + 1) <= kMaxTileCount) {
            HDC src = CreateCompatibleDC(d.m_dc);
            HGDIOBJ old = SelectObject(src, bmp);
            d.m_effects.TileBitmap(d.m_dc, rc.left, rc.top, w, h, src, 0, 0, bm.bmWidth, bm.bmHeight);
            // The old bitmap must go back into the context before the clean-up, as GDI can't
            // delete a bitmap that is still selected into a device context.
            SelectObject(src, old);
            DeleteDC(src);
        }
        DeleteObject(bmp);
    }

    // The space a table's border takes on two opposite sides together. Style 6 takes 3 units a
    // side whatever its width says; layout uses the same halves as its inset.
    static int allowance(const STYLE& st) { return st.borderStyle == 6 ? 6 : 2 * st.borderWidth; }

    // Adds up the sizes, a spacing before, between and after them, one extra unit between
    // neighbours, and the border. Sizes 50 and 30 with spacing 2 and border 2 give 80 + 6 + 1 + 2
    // = 89. layoutCell steps by the same spacing plus one, so the two must change together.
    static int extent(const std::vector<int>& sizes, int spacing, int border) {
        const long long n = static_cast<long long>(sizes.size());
        long long sum = std::accumulate(sizes.begin(), sizes.end(), 0LL);
        return sat(sum + (n + 1) * spacing + std::max(n - 1, 0LL) + border);
    }

    // Text blocks and nested tables of one cell's content; returns the widest part and the summed height.
    SIZE layoutContent(const std::wstring& text, size_t from, size_t end, int left, int top, int right) {
        SIZE total{0, 0};
        int y = top;
        size_t pos = from;
        while (pos < end) {
            // Splits the content at nested tables: the text before one goes to layoutBlock, then
            // the table to layoutTable, each placed below the last. Column widths aren't known
            // while measuring, so right is passed equal to left.
            size_t t = findTag(text, pos, L"table", end);
            size_t blockEnd = t == std::wstring::npos ? end : t;
            if (blockEnd > pos) {
                SIZE s =
                    d.layoutBlock(text.substr(pos, blockEnd - pos), left, y, d.m_measuring ? left : right);
                total.cx = std::max(total.cx, s.cx);
                y = sat(static_cast<long long>(y) + s.cy);
            }
            if (t == std::wstring::npos) break;
            size_t e = std::min(findTableEnd(text, t), end);
            // The nested table is passed as its own string starting at its tag, which is why
            // layout can read the table's attributes at position 0.
            SIZE s = d.layoutTable(text.substr(t, e - t), left, y, d.m_measuring ? left : right);
            total.cx = std::max(total.cx, s.cx);
            y = sat(static_cast<long long>(y) + s.cy);
            pos = e;
        }
        total.cy = y - top;
        return total;
    }

    SIZE layout(const std::wstring& markup, int left, int top, int right) {
        // Tables are numbered in the order they are met, and that number is the sole link between
        // a table and its measured record. Both passes must therefore start the counter at the
        // same value and visit the same tables in the same order.
        const int index = ++d.m_tableCounter;
        // Growing the list can move the records, so a reference to a Table must not be used after
        // cell contents have been measured. The code below looks the table up again by index.
        if (d.m_measuring && static_cast<int>(d.m_tables.size()) <= index)
            d.m_tables.resize(static_cast<size_t>(index) + 1);
        if (index >= static_cast<int>(d.m_tables.size())) return SIZE{0, 0};
        const size_t end = markup.size();

        size_t bodyStart = 0;
        const std::wstring tableAttrs = tagAttributes(markup, 0, 5, end, bodyStart);
        // The order matters: the attributes are applied after the style rule and so override it.
        const bool pushed = d.pushStyle(L"table");
        d.applyRule(L"table");
        applyAttributes(tableAttrs, TableLevel, nullptr, nullptr);
        d.selectStyle();
        // A copy, because rows and cells change the drawer's current style while the table's own
        // values are still needed after them.
        const STYLE tableStyle = d.m_style;

        // Rows: the tr starts of this table (not of nested ones).
        std::vector<size_t> rows;
        for (size_t p = findOutside(markup, bodyStart, L"tr", end);
             p != std::wstring::npos && static_cast<int>(rows.size()) < kMaxRows;
             p = findOutside(markup, p + 1, L"tr", end))
            rows.push_back(p);
        // A row ends at its closing tag or, when that is missing, at the next row or the end of
        // the table.
        auto rowEnd = [&](size_t r) {
            size_t next = r + 1 < rows.size() ? rows[r + 1] : end;
            size_t close = findOutside(markup, rows[r] + 1, L"/tr", next);
            return close == std::wstring::npos ? next : close;
        };

        // The grid needs its final column count before cells are placed, so the spans are counted
        // ahead. A row with a colspan of 2 and one plain cell makes three columns, even if the
        // other rows have two.
        if (d.m_measuring) {
            int columns = 0;
            for (size_t r = 0; r < rows.size(); ++r) {
                const size_t re = rowEnd(r);
                long long sum = 0;
                for (size_t c = findOutside(markup, rows[r] + 1, L"td", re); c != std::wstring::npos;
                     c = findOutside(markup, c + 1, L"td", re)) {
                    size_t contentStart = 0;
                    int span = 1;
                    for (const auto& [name, value] :
                         parseAttributes(tagAttributes(markup, c, 2, re, contentStart)))
                        if (name == L"colspan")
                            span = std::clamp(d.ParseLength(value, 1, false), 1, kMaxColumns);
                    sum += span;
                }
                columns =
                    static_cast<int>(std::min<long long>(std::max<long long>(columns, sum), kMaxColumns));
            }
            Table& t = d.m_tables[static_cast<size_t>(index)];
            // Assigning afresh clears what an earlier measurement may have left in this record.
            t.grid.assign(rows.size(), std::vector<Cell>(static_cast<size_t>(columns)));
            t.columnWidths.assign(static_cast<size_t>(columns), 0);
            t.rowHeights.assign(rows.size(), 0);
            t.fixedColumns.assign(static_cast<size_t>(columns), 0);
        }

        // Must be set before the rows are laid out, since layoutCell places its cells with it.
        spacing = tableStyle.cellSpacing;
        int tableLeft = left;
        int innerLeft = left, innerTop = top;
        SIZE drawn{0, 0};
        if (!d.m_measuring) {
            Table& t = d.m_tables[static_cast<size_t>(index)];
            const int area = right - left;
            int g = extent(t.columnWidths, spacing, allowance(tableStyle));
            int free = static_cast<int>(std::count(t.fixedColumns.begin(), t.fixedColumns.end(), 0));
            if (g < area && free > 0) {
                int diff = area - g;
                // Spare width goes to the columns without a fixed width, dividing what is left by
                // the columns still to come so that no unit is lost: 10 over three columns gives
                // 3, 3 and 4. The record itself is changed because layoutCell reads the widths
                // from there.
                for (size_t i = 0; i < t.columnWidths.size() && free > 0; ++i) {
                    if (t.fixedColumns[i]) continue;
                    int share = diff / free--;
                    t.columnWidths[i] += share;
                    diff -= share;
                }
                g = extent(t.columnWidths, spacing, allowance(tableStyle));
            }
            // Still narrower than the area means that no column was free to stretch, so the table
            // is shifted instead: 1 centres it and 2 moves it to the right edge.
            if (g < area) {
                if (tableStyle.hAlign == 1)
                    tableLeft = left + (area - g) / 2;
                else if (tableStyle.hAlign == 2)
                    tableLeft = right - g;
            }
            const int h = extent(t.rowHeights, spacing, allowance(tableStyle));
            drawn = SIZE{g, h};
            const RECT rc{tableLeft, top, sat(static_cast<long long>(tableLeft) + g),
                          sat(static_cast<long long>(top) + h)};
            // An effect takes precedence over an image; the image is tried when the background is
            // transparent.
            if (tableStyle.backgroundEffect >= 0)
                fill(rc, tableStyle);
            else if (!tableStyle.backgroundImage.empty())
                tileImage(rc, tableStyle.backgroundImage);
            if (tableStyle.borderWidth > 0) {
                const COLORREF light = d.m_colours ? tableStyle.borderLight : d.m_disabledColour;
                const COLORREF dark = d.m_colours ? tableStyle.borderDark : d.m_disabledColour;
                frame(rc, light, dark, tableStyle.borderStyle, tableStyle.borderWidth);
            }
            // One side's share of the allowance used in extent, so the cells start just inside the
            // border.
            const int inset = tableStyle.borderStyle == 6 ? 3 : tableStyle.borderWidth;
            innerLeft = tableLeft + inset;
            innerTop = top + inset;
        }

        // Runs in both passes. When drawing, the table's background and frame are already painted,
        // so the cells come out on top.
        for (size_t r = 0; r < rows.size(); ++r)
            layoutRow(markup, index, r, rows[r], rowEnd(r), innerLeft, innerTop);

        SIZE result = drawn;
        if (d.m_measuring) {
            // Looked up after the rows because nested tables may have moved the records. The sizes
            // can be worked out here, once all cells are measured, and spread also marks the fixed
            // columns that the drawing pass leaves unstretched.
            Table& t = d.m_tables[static_cast<size_t>(index)];
            spread(t, true);
            spread(t, false);
            result = SIZE{extent(t.columnWidths, spacing, allowance(tableStyle)),
                          extent(t.rowHeights, spacing, allowance(tableStyle))};
        }
        popIf(pushed, L"table");
        d.selectStyle();
        return result;
    }

    // Column widths (or row heights) from the cells' outer sizes, span by span.
    static void spread(Table& t, bool columns) {
        struct Placed {
            int span, first, outer;
            bool fixed;
        };
        std::vector<Placed> cells;
        for (size_t r = 0; r < t.grid.size(); ++r)
            for (size_t c = 0; c < t.grid[r].size(); ++c) {
                const Cell& cell = t.grid[r][c];
                const int span = columns ? cell.colSpan : cell.rowSpan;
                // Places covered by a spanning neighbour carry -1 and have no size of their own.
                if (span < 1) continue;
                cells.push_back(Placed{span, static_cast<int>(columns ? c : r),
                                       columns ? cell.outerWidth : cell.outerHeight, cell.fixed != 0});
            }
        // Narrow spans go first, so a wide one adds just what is still missing. With columns of 40
        // and 30, a cell of outer width 101 over both lacks 31: each gets 15 and the last one
        // more, giving 55 and 46.
        std::stable_sort(cells.begin(), cells.end(),
                         [](const Placed& a, const Placed& b) { return a.span < b.span; });
        std::vector<int>& sizes = columns ? t.columnWidths : t.rowHeights;
        for (const Placed& p : cells) {
            const int last = std::min<int>(p.first + p.span, static_cast<int>(sizes.size()));
            if (p.first >= last) continue;
            long long sum = 0;
            for (int i = p.first; i < last; ++i) {
                sum += sizes[static_cast<size_t>(i)];
                // Done before the size test, so a cell with a set width fixes its columns even
                // when they are already wide enough.
                if (columns && p.fixed) t.fixedColumns[static_cast<size_t>(i)] = 1;
            }
            if (sum >= p.outer) continue;
            const int n = last - p.first;
            const int diff = sat(p.outer - sum);
            for (int i = p.first; i < last; ++i) sizes[static_cast<size_t>(i)] += diff / n;
            // The odd units go to the last column of a span, but to the first row.
            sizes[static_cast<size_t>(columns ? last - 1 : p.first)] += diff % n;
        }
    }

    void layoutRow(const std::wstring& markup, int index, size_t r, size_t rowStart, size_t rowEnd,
                   int innerLeft, int innerTop) {
        size_t cellsFrom = 0;
        const std::wstring rowAttrs = tagAttributes(markup, rowStart, 2, rowEnd, cellsFrom);
        const bool pushed = d.pushStyle(L"tr");
        d.applyRule(L"tr");
        applyAttributes(rowAttrs, RowLevel, nullptr, nullptr);
        size_t i = 0;
        // Walks the cells in the markup while i walks the places in the grid row. Places taken by
        // a rowspan from above are stepped over, and i then moves on by the span that layoutCell
        // returns.
        for (size_t c = findOutside(markup, cellsFrom, L"td", rowEnd); c != std::wstring::npos;) {
            const size_t nextCell = findOutside(markup, c + 1, L"td", rowEnd);
            const size_t stop = nextCell == std::wstring::npos ? rowEnd : nextCell;
            const size_t close = findOutside(markup, c + 1, L"/td", stop);
            const size_t cellEnd = close == std::wstring::npos ? stop : close;
            Table& t = d.m_tables[static_cast<size_t>(index)];
            if (r < t.grid.size()) {
                // Fetched anew for each cell, because laying out the one before may have moved the
                // records.
                std::vector<Cell>& row = t.grid[r];
                while (i < row.size() && row[i].colSpan == -1) ++i;
                if (i < row.size()) i += layoutCell(markup, index, r, i, c, cellEnd, innerLeft, innerTop);
                // A cell past the grid's columns is dropped.
            }
            c = nextCell;
        }
        popIf(pushed, L"tr");
    }

    // Lays out the cell at grid place (r, i); returns its column span.
    size_t layoutCell(const std::wstring& markup, int index, size_t r, size_t i, size_t cellStart,
                      size_t cellEnd, int innerLeft, int innerTop) {
        size_t contentStart = 0;
        const std::wstring attrs = tagAttributes(markup, cellStart, 2, cellEnd, contentStart);
        const bool pushed = d.pushStyle(L"td");
        d.applyRule(L"td");
        // Cleared after the rule, so a size held over from the table, the row or the td rule
        // doesn't count; the cell's own width and height attributes set it.
        d.m_style.cellWidth = 0;
        d.m_style.cellHeight = 0;
        int colSpan = 1, rowSpan = 1;
        applyAttributes(attrs, CellLevel, &colSpan, &rowSpan);
        d.selectStyle();
        Table& t = d.m_tables[static_cast<size_t>(index)];
        const size_t columns = t.columnWidths.size(), rows = t.grid.size();
        // A copy, since tags in the content can change the current style before the measurements
        // below are worked out.
        const STYLE st = d.m_style;
        if (d.m_measuring) {
            // Spans end at the grid's edge (no writes past it).
            colSpan = static_cast<int>(std::min<size_t>(static_cast<size_t>(colSpan), columns - i));
            rowSpan = static_cast<int>(std::min<size_t>(static_cast<size_t>(rowSpan), rows - r));
            Cell& cell = t.grid[r][i];
            cell = Cell{colSpan, rowSpan, st.cellWidth, 0, 0, 0, st.cellWidth > 0 ? 1 : 0};
            SIZE content = layoutContent(markup, contentStart, cellEnd, 0, 0, 0);
            Cell& again =
                d.m_tables[static_cast<size_t>(index)].grid[r][i];  // nested tables may grow the list
            again.width = content.cx;
            again.contentHeight = content.cy;
            const long long frame = 2LL * st.borderWidth + 2LL * st.cellPadding;
            // The width attribute is a minimum for the content, without padding and border. Width
            // 50, content 60, border 1 and padding 2 give 60 + 6 = 66.
            again.outerWidth = sat(std::max<long long>(st.cellWidth, content.cx) + frame);
            again.outerHeight = sat(std::max<long long>(st.cellHeight, content.cy) + frame);
            std::vector<std::vector<Cell>>& grid = d.m_tables[static_cast<size_t>(index)].grid;
            // Marks the places this cell covers to its right and, in the next loop, below it, so
            // that layoutRow steps over them and spread skips them.
            for (int k = 1; k < colSpan; ++k)
                grid[r][i + static_cast<size_t>(k)] = Cell{-1, -1, 0, 0, 0, 0, 0};
            for (int k = 1; k < rowSpan; ++k)
                grid[r + static_cast<size_t>(k)][i] = Cell{-1, -1, 0, 0, 0, 0, 0};
        } else {
            const Cell cell = t.grid[r][i];
            colSpan = std::max(cell.colSpan, 1);
            rowSpan = std::max(cell.rowSpan, 1);
            long long x = static_cast<long long>(innerLeft) + spacing,
                      y = static_cast<long long>(innerTop) + spacing;
            // Adds up the columns to the left. With innerLeft 0, spacing 2 and a first column of
            // 50, the second cell starts at 2 + 2 + 50 + 1 = 55.
            for (size_t k = 0; k < i; ++k) x += spacing + t.columnWidths[k] + 1;
            for (size_t k = 0; k < r; ++k) y += spacing + t.rowHeights[k] + 1;
            // A spanning cell also covers the gaps between its columns: two columns of 50 and 30
            // with spacing 2 give 3 + 80 = 83.
            long long w = static_cast<long long>(spacing + 1) * (colSpan - 1),
                      h = static_cast<long long>(spacing + 1) * (rowSpan - 1);
            for (int k = 0; k < colSpan && i + k < columns; ++k)
                w += t.columnWidths[i + static_cast<size_t>(k)];
            for (int k = 0; k < rowSpan && r + k < rows; ++k) h += t.rowHeights[r + static_cast<size_t>(k)];
            const RECT rc{sat(x), sat(y), sat(x + w), sat(y + h)};
            if (st.backgroundEffect >= 0) fill(rc, st);
            if (st.borderStyle != 0) {
                const COLORREF light = d.m_colours ? st.borderLight : d.m_disabledColour;
                const COLORREF dark = d.m_colours ? st.borderDark : d.m_disabledColour;
                // The two colours go in the opposite order to the table's frame, so cells are
                // shaded the other way round from the table.
                frame(rc, dark, light, st.borderStyle, 1);
            }
            const int inset = st.cellPadding + st.borderWidth;
            RECT content{rc.left + inset, rc.top + inset, rc.right - inset, rc.bottom - inset};
            // Uses the content height measured in the first pass. With 40 units inside and content
            // of 10, middle alignment moves it down by 15 and bottom alignment by 30.
            const int freeHeight = (content.bottom - content.top) - cell.contentHeight;
            if (st.vAlign == 1)
                content.top += freeHeight / 2;
            else if (st.vAlign == 2)
                content.top += freeHeight;
            layoutContent(markup, contentStart, cellEnd, content.left, content.top, content.right);
        }
        popIf(pushed, L"td");
        // Selects the restored style again, so the next cell doesn't start with settings left from
        // this one.
        d.selectStyle();
        return static_cast<size_t>(colSpan);
    }
};

// Entry point for outer and nested tables, in both passes. It and layoutContent call each other,
// and the depth counter bounds that recursion. A table past the bound takes no number from the
// table counter in either pass, so the records still match.
SIZE CHtmlTextDrawer::layoutTable(const std::wstring& markup, int left, int top, int right) {
    // Tables nested deeper than the bound show their text as one block.
    if (m_tableDepth >= kMaxTableDepth) return layoutBlock(markup, left, top, right);
    ++m_tableDepth;
    // A new object for each table, so a nested table's spacing doesn't overwrite that of the table
    // around it.
    TableLayout layout{*this};
    SIZE size = layout.layout(markup, left, top, right);
    --m_tableDepth;
    return size;
}
