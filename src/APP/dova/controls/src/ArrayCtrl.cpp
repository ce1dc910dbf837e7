/*
 * Draws a scrollable grid of equal-sized items whose pictures come from the parent window. The
 * control keeps a back buffer of the visible area; PaintItem asks the parent through WM_NOTIFY to
 * draw an item into a small buffer and copies the visible part across, so WM_PAINT is a plain
 * copy. Changes to items, size or scroll position update the shared layout fields (columns, rows,
 * totals, scroll offsets) and then repaint the buffer. computeLayoutValid has to run before
 * RecalcLayout, which trusts its result when it divides. Mouse input goes through HitTest, which
 * turns a point back into an item index.
 */
#include "controls/ArrayCtrl.h"

#include <algorithm>

// ---- off-screen picture --------------------------------------------------------

ArrayCtrlBuffer::ArrayCtrlBuffer(int width, int height, COLORREF colour) {
    // A null argument gives a memory DC compatible with the screen. The DC and the brush must
    // exist before Resize, which selects a bitmap into the one and clears with the other.
    m_dc.Attach(CreateCompatibleDC(nullptr));
    m_brush = CreateSolidBrush(colour);
    Resize(width, height);
}

ArrayCtrlBuffer::~ArrayCtrlBuffer() {
    // A bitmap cannot be deleted while it is selected into a DC, so the DC gets its original
    // bitmap back first.
    if (m_oldBitmap) SelectObject(m_dc.m_hDC, m_oldBitmap);
    if (m_bitmap) DeleteObject(m_bitmap);
    if (m_brush) DeleteObject(m_brush);
    if (HDC dc = m_dc.Detach()) DeleteDC(dc);
}

// An empty size, as a minimized window reports, keeps the present bitmap; with none yet, a 1 x 1
// bitmap stands in so that the DC can be drawn on. The old picture is not carried over: the new
// bitmap starts out cleared.
void ArrayCtrlBuffer::Resize(int width, int height) {
    if (width <= 0 || height <= 0) {
        if (m_bitmap) return;
        width = height = 1;
    }
    HBITMAP screen = createScreenBitmap(width, height);
    HGDIOBJ previous = SelectObject(m_dc.m_hDC, screen);
    // Just the first call sees the DC's original bitmap; later calls get our own previous one,
    // which must not overwrite it.
    if (!m_oldBitmap) m_oldBitmap = previous;
    if (m_bitmap) DeleteObject(m_bitmap);
    m_bitmap = screen;
    m_width = width;
    m_height = height;
    Clear();
}

// The bitmap is made from the screen DC because a new memory DC holds a monochrome bitmap, and a
// bitmap compatible with that would be monochrome too.
HBITMAP ArrayCtrlBuffer::createScreenBitmap(int width, int height) {
    HDC screen = GetDC(nullptr);
    HBITMAP bmp = CreateCompatibleBitmap(screen, width, height);
    ReleaseDC(nullptr, screen);
    return bmp;
}

// Fills with the colour given at construction. For the frame buffer that is the frame colour, so
// clearing it already draws the frame.
void ArrayCtrlBuffer::Clear() {
    RECT rc{0, 0, m_width, m_height};
    FillRect(m_dc.m_hDC, &rc, m_brush);
}

void ArrayCtrlBuffer::CopyFrom(int x, int y, int width, int height, const ArrayCtrlBuffer& src, int srcX,
                               int srcY) {
    BitBlt(m_dc.m_hDC, x, y, width, height, src.m_dc.m_hDC, srcX, srcY, SRCCOPY);
}

// ---- the control ---------------------------------------------------------------------

namespace {
// The static local registers the class on the first call and keeps the outcome, so later calls
// just return it. CS_DBLCLKS is required for double-click messages to arrive. The class has no
// cursor, which is why OnMouseMove sets one.
bool registerArrayClass() {
    static const bool registered = [] {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = CArrayCtrl::kClassName;
        return RegisterClassW(&wc) != 0;
    }();
    return registered;
}
}  // namespace

CArrayCtrl::CArrayCtrl() : m_cursor(LoadCursorW(nullptr, IDC_ARROW)) {
    registerArrayClass();
}

CArrayCtrl::~CArrayCtrl() {
    // The window has to go while this object is still a CArrayCtrl: once the base destructor runs,
    // virtual calls no longer reach OnDestroy here, and the parent would miss its delete notices.
    if (m_hWnd) DestroyWindow();
}

void CArrayCtrl::SetItemSize(int width, int height) {
    m_itemWidth = std::max(width, 0);
    m_itemHeight = std::max(height, 0);
}

// A step of 0 means "use the default": one item for a line and the client size for a page.
// Negative steps become 0 as well.
void CArrayCtrl::SetScrollSteps(int vLine, int vPage, int hLine, int hPage) {
    m_vLineStep = std::max(vLine, 0);
    m_vPageStep = std::max(vPage, 0);
    m_hLineStep = std::max(hLine, 0);
    m_hPageStep = std::max(hPage, 0);
}

BOOL CArrayCtrl::CreateControl(DWORD style, const RECT& rc, CWnd* parent, UINT id) {
    // A class that could not be registered fails the creation (nothing throws here).
    if (!registerArrayClass()) return FALSE;
    return CWnd::Create(kClassName, L"", style, rc, parent, id);
}

void CArrayCtrl::computeLayoutValid() {
    // A fixed count of 0 would divide by zero in the shape rule, so it leaves the layout invalid.
    const bool shapeOk = (m_styleBits & ACS_FIXEDCOLUMNS) ? m_columns > 0
                         : (m_styleBits & ACS_FIXEDROWS)  ? m_rows > 0
                                                          : true;
    m_layoutValid = m_itemCount > 0 && m_itemWidth > 0 && m_itemHeight > 0 && m_clientWidth > 0 &&
                    m_clientHeight > 0 && shapeOk;
}

// Works out the grid, the content size and scroll offsets that still fit it. Quotients are rounded
// up: 12 items in 5 columns give (12 + 5 - 1) / 5 = 3 rows. Under ACS_NOREDRAW nothing happens
// until SetRedraw(TRUE) catches up.
void CArrayCtrl::RecalcLayout() {
    if (m_styleBits & ACS_NOREDRAW) return;
    if (m_layoutValid) {
        if (m_styleBits & ACS_FIXEDCOLUMNS) {
            m_rows = (m_itemCount + m_columns - 1) / m_columns;
        } else if (m_styleBits & ACS_FIXEDROWS) {
            m_columns = (m_itemCount + m_rows - 1) / m_rows;
        } else {
            // At least one column is kept even if the client area is narrower than an item; rows
            // then divides by it. A client width of 330 with gap 1 and item width 63 gives 330 /
            // 64 = 5 columns.
            m_columns = std::max(1, m_clientWidth / (m_gap + m_itemWidth));
            m_rows = (m_itemCount + m_columns - 1) / m_columns;
        }
        // Neighbouring items share one gap, so there is one gap more than there are columns: 5
        // columns of 63 with gap 1 take 1 + 64 * 5 = 321.
        m_totalWidth = m_gap + (m_gap + m_itemWidth) * m_columns;
        m_totalHeight = m_gap + (m_gap + m_itemHeight) * m_rows;
        // A valid layout has a positive item size, so the default steps are above 0; a step of 0
        // would keep the loops below from ending.
        const int vLine = m_vLineStep ? m_vLineStep : m_itemHeight + 2 * m_gap;
        const int hLine = m_hLineStep ? m_hLineStep : m_itemWidth;
        // An offset beyond the shrunken content walks back in line steps: offset 500 with total
        // 300 and step 60 goes 440, 380, 320, 260 and stops there.
        if (m_totalHeight < m_clientHeight)
            m_vPos = 0;
        else
            while (m_vPos > m_totalHeight && m_vPos > 0) m_vPos = std::max(0, m_vPos - vLine);
        if (m_totalWidth < m_clientWidth)
            m_hPos = 0;
        else
            while (m_hPos > m_totalWidth && m_hPos > 0) m_hPos = std::max(0, m_hPos - hLine);
    }
    updateScrollBars();
    RedrawAll();
}

void CArrayCtrl::updateScrollBars() {
    if (!m_hWnd) return;
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    // The range is inclusive, so the last position the bar allows is nMax - nPage + 1; scroll()
    // limits its offset to the same value.
    si.nMax = m_totalHeight;
    si.nPage = static_cast<UINT>(std::max(m_clientHeight, 0));
    si.nPos = m_vPos;
    SetScrollInfo(SB_VERT, &si, TRUE);
    si.nMax = m_totalWidth;
    si.nPage = static_cast<UINT>(std::max(m_clientWidth, 0));
    si.nPos = m_hPos;
    SetScrollInfo(SB_HORZ, &si, TRUE);
}

// Builds the common part of a notification. An index of -1, for a click beside the items, gives
// row and column -1 and null item data.
ArrayCtrlNotify CArrayCtrl::record(UINT code, int item) const {
    ArrayCtrlNotify n{};
    n.hdr.hwndFrom = m_hWnd;
    n.hdr.idFrom = static_cast<UINT_PTR>(m_controlId);
    n.hdr.code = code;
    n.control = const_cast<CArrayCtrl*>(this);
    n.item = item;
    n.row = item >= 0 ? GetItemRow(item) : -1;
    n.column = item >= 0 ? GetItemColumn(item) : -1;
    n.itemData = GetItemData(item);
    return n;
}

// SendMessage returns after the parent has handled the notice, so pointers in the record to local
// or shared buffers stay valid for its handler, and what the parent writes through them can be
// used on return.
LRESULT CArrayCtrl::notifyParent(ArrayCtrlNotify& n) const {
    HWND parent = m_hWnd ? ::GetParent(m_hWnd) : nullptr;
    if (!parent) return 0;
    return ::SendMessageW(parent, WM_NOTIFY, static_cast<WPARAM>(n.hdr.idFrom), reinterpret_cast<LPARAM>(&n));
}

// Paints one item into the back buffer; the screen is left to the caller. Indexes out of range, -1
// among them, are ignored, so callers may pass "no selection" directly.
void CArrayCtrl::PaintItem(int index) {
    if (index < 0 || index >= m_itemCount || !m_backBuffer || !m_itemBuffer || m_columns <= 0) return;
    const int c = index % m_columns, r = index / m_columns;
    // The cell includes the gap on both sides, so adjacent cells overlap by one gap. With gap 1
    // and width 50, cell 0 spans 0 to 52 and cell 1 starts at 51.
    const RECT cell{c * (m_gap + m_itemWidth), r * (m_gap + m_itemHeight),
                    c * (m_gap + m_itemWidth) + m_itemWidth + 2 * m_gap,
                    r * (m_gap + m_itemHeight) + m_itemHeight + 2 * m_gap};
    const RECT visible{m_hPos, m_vPos, m_hPos + m_clientWidth, m_vPos + m_clientHeight};
    RECT part;
    // Items scrolled out of view send no draw notice, which keeps the parent's work down to what
    // can be seen.
    if (!IntersectRect(&part, &cell, &visible)) return;
    m_itemBuffer->Clear();
    ArrayCtrlNotify n = record(ACN_DRAWITEM, index);
    // GetItemState measures the item without its gap and could say hidden when just the frame
    // shows; here the cell is known to be in view, so the flag is forced.
    n.state = GetItemState(index) | ACIS_VISIBLE;
    n.state &= ~ACIS_HIDDEN;
    n.dc = &m_itemBuffer->Dc();
    n.itemWidth = m_itemWidth;
    n.itemHeight = m_itemHeight;
    notifyParent(n);
    const ArrayCtrlBuffer* source = m_itemBuffer.get();
    if (m_gap != 0 && m_frameBuffer) {
        m_frameBuffer->Clear();
        m_frameBuffer->CopyFrom(m_gap, m_gap, m_itemWidth, m_itemHeight, *m_itemBuffer, 0, 0);
        source = m_frameBuffer.get();
    }
    // Content coordinates become client coordinates by subtracting the scroll offset. With offset
    // 60 and a cell starting at 51, the copy goes to x = 0 and starts 9 pixels into the source.
    m_backBuffer->CopyFrom(part.left - m_hPos, part.top - m_vPos, part.right - part.left,
                           part.bottom - part.top, *source, part.left - cell.left, part.top - cell.top);
}

// The back buffer is repainted even under ACS_NOREDRAW; that style just holds back the update of
// the screen.
void CArrayCtrl::RedrawAll() {
    if (!m_backBuffer) return;
    m_backBuffer->Clear();
    if (m_layoutValid)
        for (int i = 0; i < m_itemCount; ++i) PaintItem(i);
    if (!(m_styleBits & ACS_NOREDRAW) && m_hWnd) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

// m_selected must already hold the new item, because PaintItem reads the state from it. Repainting
// the two items concerned avoids draw notices for the rest.
void CArrayCtrl::ChangeSelection(int oldItem, int newItem) {
    if (!m_layoutValid || oldItem == newItem) return;
    PaintItem(oldItem);
    PaintItem(newItem);
    if (m_hWnd) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

// Position -2 or the item count appends, -1 inserts at the front, and any other valid position
// inserts after that item: position 0 in A, B, C gives A, X, B, C. Without ACS_ITEMDATA the
// position is ignored and the count simply grows.
void CArrayCtrl::InsertItemData(int position, void* data) {
    if (m_styleBits & ACS_ITEMDATA) {
        if (position == -2 || position == m_itemCount)
            m_itemData.push_back(data);
        else if (position == -1)
            m_itemData.insert(m_itemData.begin(), data);
        else if (position >= 0 && position < m_itemCount)
            m_itemData.insert(m_itemData.begin() + position + 1, data);
        else
            return;
    }
    ++m_itemCount;
    if (m_styleBits & ACS_NOREDRAW) return;
    computeLayoutValid();
    RecalcLayout();
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->Activate(TRUE);
}

// Returns null when the control keeps no item data or the index is out of range, so record() can
// call it unchecked.
void* CArrayCtrl::GetItemData(int index) const {
    if (!(m_styleBits & ACS_ITEMDATA) || index < 0 || index >= m_itemCount ||
        index >= static_cast<int>(m_itemData.size()))
        return nullptr;
    return m_itemData[static_cast<size_t>(index)];
}

// Tells the parent about each item, so it can release the item data, and then empties the control.
// The count and data are reset after the loop because record() needs them to look the data up.
void CArrayCtrl::NotifyEachItem() {
    for (int i = 0; i < m_itemCount; ++i) {
        ArrayCtrlNotify n = record(ACN_DELETEITEM, i);
        n.row = n.column = 0;
        notifyParent(n);
    }
    m_itemData.clear();
    m_itemCount = 0;
    // A fixed column or row count is a setting and survives; the computed one is dropped.
    if (!(m_styleBits & ACS_FIXEDCOLUMNS)) m_columns = 0;
    if (!(m_styleBits & ACS_FIXEDROWS)) m_rows = 0;
    m_vPos = m_hPos = 0;
    m_totalWidth = m_totalHeight = 0;
    m_layoutValid = FALSE;
    m_selected = -1;
    updateScrollBars();
    if (m_backBuffer) m_backBuffer->Clear();
    if (m_hWnd) {
        Invalidate(FALSE);
        UpdateWindow();
    }
}

// Switch redraw off around a run of inserts: they then change just the count and data, and
// switching it on again does layout and painting once.
void CArrayCtrl::SetRedraw(BOOL redraw) {
    if (!redraw) {
        m_styleBits |= ACS_NOREDRAW;
        return;
    }
    m_styleBits &= ~ACS_NOREDRAW;
    computeLayoutValid();
    RecalcLayout();
    if (m_toolTip && m_toolTip->GetSafeHwnd() && m_itemCount > 0) m_toolTip->Activate(TRUE);
}

// The gap after an item counts as part of it. With gap 1, items of 50 x 20 and 4 columns,
// unscrolled point (120, 45) gives column 119 / 51 = 2, row 44 / 21 = 2 and index 2 + 4 * 2 = 10.
int CArrayCtrl::HitTest(int x, int y) const {
    if (!m_layoutValid || x < 0 || x > m_clientWidth || y < 0 || y > m_clientHeight || m_columns <= 0)
        return -1;
    const int column = (m_hPos + x - m_gap) / (m_gap + m_itemWidth);
    // Without this check a point right of the last column would wrap round to an item of the next
    // row.
    if (column >= m_columns) return -1;
    const int row = (m_vPos + y - m_gap) / (m_gap + m_itemHeight);
    const int index = column + m_columns * row;
    return row < m_rows && index < m_itemCount ? index : -1;
}

int CArrayCtrl::GetItemRow(int index) const {
    return index < 0 || index >= m_itemCount || m_columns <= 0 ? -1 : index / m_columns;
}

int CArrayCtrl::GetItemColumn(int index) const {
    return index < 0 || index >= m_itemCount || m_columns <= 0 ? -1 : index % m_columns;
}

int CArrayCtrl::GetItemState(int index) const {
    if (index < 0 || index >= m_itemCount || m_columns <= 0) return 0;
    int state = index == m_selected ? ACIS_SELECTED : 0;
    const int r = index / m_columns, c = index % m_columns;
    const int top = r * (m_gap + m_itemHeight), bottom = m_itemHeight + top;
    const int left = c * (m_itemWidth + m_gap), right = left + m_itemWidth;
    // The comparisons are strict, so an item that merely touches the edge of the view still counts
    // as visible.
    const bool hidden =
        top > m_vPos + m_clientHeight || bottom < m_vPos || left > m_hPos + m_clientWidth || right < m_hPos;
    return state | (hidden ? ACIS_HIDDEN : ACIS_VISIBLE);
}

// ---- messages --------------------------------------------------------------------------

void CArrayCtrl::relayToToolTip(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_toolTip || !m_toolTip->GetSafeHwnd()) return;
    // The range covers moves and button presses and releases; the two double-click messages inside
    // it are left out.
    if (message < WM_MOUSEMOVE || message > WM_MBUTTONUP || message == WM_LBUTTONDBLCLK ||
        message == WM_RBUTTONDBLCLK)
        return;
    MSG msg{};
    msg.hwnd = m_hWnd;
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    m_toolTip->Activate(TRUE);
    m_toolTip->RelayEvent(&msg);
}

LRESULT CArrayCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    relayToToolTip(message, wParam, lParam);
    return CWnd::WindowProc(message, wParam, lParam);
}

int CArrayCtrl::OnCreate(CREATESTRUCTW* cs) {
    const int r = CWnd::OnCreate(cs);
    if (r == -1) return r;
    // Frames need a gap of the same width, as the frame is what shows in the gap around the item.
    // This must precede the layout and the buffers.
    if (m_styleBits & ACS_FRAMES) m_frameWidth = m_gap = 1;
    CRect client;
    GetClientRect(&client);
    m_clientWidth = client.Width();
    m_clientHeight = client.Height();
    m_backBuffer = std::make_unique<ArrayCtrlBuffer>(m_clientWidth, m_clientHeight, m_backgroundColour);
    // The item and frame buffers take their size here, so SetItemSize belongs before the creation
    // of the window.
    m_itemBuffer = std::make_unique<ArrayCtrlBuffer>(m_itemWidth, m_itemHeight, m_backgroundColour);
    if ((m_styleBits & ACS_FRAMES) && m_frameWidth)
        m_frameBuffer = std::make_unique<ArrayCtrlBuffer>(m_itemWidth + 2 * m_frameWidth,
                                                          m_itemHeight + 2 * m_frameWidth, m_frameColour);
    computeLayoutValid();
    RecalcLayout();
    if (m_styleBits & ACS_TOOLTIPS) {
        m_toolTip = std::make_unique<CToolTipCtrl>();
        if (m_toolTip->Create(this, (m_styleBits & ACS_BALLOON) ? TTS_BALLOON : 0)) {
            // One tool covers the whole client area; its callback text makes the tooltip ask
            // OnNotify, which finds the item under the cursor.
            m_toolTip->AddTool(this, LPSTR_TEXTCALLBACKW, &client, static_cast<UINT_PTR>(m_controlId));
            m_toolTip->Activate(m_itemCount > 0);
        }
    }
    return r;
}

void CArrayCtrl::OnDestroy() {
    CWnd::OnDestroy();
    if (m_toolTip) {
        if (m_toolTip->GetSafeHwnd()) {
            m_toolTip->DelTool(this, static_cast<UINT_PTR>(m_controlId));
            m_toolTip->DestroyWindow();
        }
        m_toolTip.reset();
    }
    // The window handle still exists during WM_DESTROY, so the parent can be reached. The buffers
    // go afterwards because NotifyEachItem clears the back buffer.
    if (m_itemCount > 0) NotifyEachItem();
    m_backBuffer.reset();
    m_itemBuffer.reset();
    m_frameBuffer.reset();
}

void CArrayCtrl::OnPaint() {
    PAINTSTRUCT ps{};
    HDC dc = ::BeginPaint(m_hWnd, &ps);
    if (m_backBuffer)
        BitBlt(dc, 0, 0, m_clientWidth, m_clientHeight, m_backBuffer->GetSafeHdc(), 0, 0, SRCCOPY);
    ::EndPaint(m_hWnd, &ps);
}

// Copying the finished picture instead of a background colour avoids flicker; TRUE reports the
// background as erased.
BOOL CArrayCtrl::OnEraseBkgnd(CDC* dc) {
    if (dc && m_backBuffer)
        BitBlt(dc->m_hDC, 0, 0, m_clientWidth, m_clientHeight, m_backBuffer->GetSafeHdc(), 0, 0, SRCCOPY);
    return TRUE;
}

void CArrayCtrl::OnSize(UINT type, int cx, int cy) {
    CWnd::OnSize(type, cx, cy);
    m_clientWidth = cx;
    m_clientHeight = cy;
    computeLayoutValid();
    // The buffer must have its new size before RecalcLayout repaints into it.
    if (m_backBuffer) m_backBuffer->Resize(cx, cy);
    if (m_toolTip && m_toolTip->GetSafeHwnd()) {
        TTTOOLINFOW ti{};
        ti.cbSize = sizeof ti;
        ti.hwnd = m_hWnd;
        ti.uId = static_cast<UINT_PTR>(m_controlId);
        ti.rect = RECT{0, 0, cx, cy};
        m_toolTip->SendMessage(TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
    }
    RecalcLayout();
}

void CArrayCtrl::mouse(UINT code, UINT flags, CPoint p) {
    const int old = m_selected;
    const int hit = HitTest(p.x, p.y);
    // The selection changes before the parent is told, so its handler already sees the new one. A
    // click beside the items clears the selection.
    m_selected = hit;
    ChangeSelection(old, hit);
    ArrayCtrlNotify n = record(code, hit);
    if (code == ACN_RBUTTONDOWN) n.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID());
    // Here the state is a plain hit flag, not the ACIS bits that the drawing notice carries.
    n.state = hit >= 0 ? 1 : 0;
    n.x = p.x;
    n.y = p.y;
    n.keyFlags = flags;
    notifyParent(n);
}

void CArrayCtrl::OnLButtonDown(UINT flags, CPoint p) {
    mouse(ACN_LBUTTONDOWN, flags, p);
}
void CArrayCtrl::OnRButtonDown(UINT flags, CPoint p) {
    mouse(ACN_RBUTTONDOWN, flags, p);
}
void CArrayCtrl::OnLButtonDblClk(UINT flags, CPoint p) {
    mouse(ACN_LBUTTONDBLCLK, flags, p);
}

void CArrayCtrl::OnMouseMove(UINT flags, CPoint p) {
    ::SetCursor(m_cursor);
    if (m_toolTip && m_toolTip->GetSafeHwnd()) {
        const int hit = HitTest(p.x, p.y);
        // Switching the tooltip off and on again when the item changes makes it start afresh for
        // the new item rather than keep the old text.
        if (hit < 0 || hit != m_hoverItem) m_toolTip->Activate(FALSE);
        if (hit >= 0) {
            m_toolTip->Activate(TRUE);
            m_hoverItem = hit;
        }
    }
    CWnd::OnMouseMove(flags, p);
}

void CArrayCtrl::scroll(int bar, UINT code, UINT pos) {
    const bool vertical = bar == SB_VERT;
    int& position = vertical ? m_vPos : m_hPos;
    const int total = vertical ? m_totalHeight : m_totalWidth;
    const int client = vertical ? m_clientHeight : m_clientWidth;
    const int line = vertical ? (m_vLineStep ? m_vLineStep : m_itemHeight + 2 * m_gap)
                              : (m_hLineStep ? m_hLineStep : m_itemWidth);
    const int page =
        vertical ? (m_vPageStep ? m_vPageStep : m_clientHeight) : (m_hPageStep ? m_hPageStep : m_clientWidth);
    int p = position;
    switch (code) {
        case SB_LINEUP:
            p -= line;
            break;
        case SB_LINEDOWN:
            p += line;
            break;
        case SB_PAGEUP:
            p -= page;
            break;
        case SB_PAGEDOWN:
            p += page;
            break;
        case SB_THUMBTRACK:
            p = static_cast<int>(pos);
            break;
        case SB_TOP:
            p = 0;
            break;
        case SB_BOTTOM:
            p = total - client;
            break;
        default:
            break;
    }
    p = std::clamp(p, 0, std::max(total, 0));
    if (p == position) return;
    // The last position is total - client + 1: with total 500 and client 200, a step from 290 to
    // 322 is cut to 301. Content smaller than the client area ends at 0.
    if (p + client > total) p = std::max(0, total - client + 1);
    position = p;
    SetScrollPos(bar, p, TRUE);
    RedrawAll();
}

void CArrayCtrl::OnVScroll(UINT code, UINT pos, CWnd*) {
    scroll(SB_VERT, code, pos);
}
void CArrayCtrl::OnHScroll(UINT code, UINT pos, CWnd*) {
    scroll(SB_HORZ, code, pos);
}

BOOL CArrayCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (!hdr || (hdr->code != TTN_NEEDTEXTW && !(hdr->code == TTN_NEEDTEXTA && hdr->idFrom <= 0xFFFF)))
        return CWnd::OnNotify(wParam, lParam, result);
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(lParam);
    // The request carries no mouse position, so the cursor is read and converted to client
    // coordinates.
    POINT cursor{0, 0};
    ::GetCursorPos(&cursor);
    ::ScreenToClient(m_hWnd, &cursor);
    const int hit = HitTest(cursor.x, cursor.y);
    m_tipText.clear();
    if (hit >= 0) {
        // The parent writes into a buffer of ours; the text is cut to what it holds.
        std::vector<wchar_t> buffer(kArrayTipTextMax + 1, L'\0');
        ArrayCtrlNotify n = record(ACN_TOOLTIPTEXT, hit);
        n.state = GetItemState(hit);
        n.text = buffer.data();
        n.tipItemData = GetItemData(hit);
        notifyParent(n);
        buffer.back() = L'\0';
        m_tipText = buffer.data();
    }
    info->szText[0] = L'\0';
    // The tooltip reads the text after this handler returns, so it must live in a member and not
    // in the local buffer.
    info->lpszText = m_tipText.data();
    if (result) *result = 0;
    return TRUE;
}
