// A grid of equally sized items that the parent paints: for every item that
// comes into view the control asks its parent (WM_NOTIFY) to draw it into an
// item buffer, and keeps the whole client area in an off-screen picture, so a
// paint is one copy.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/Afx.h"

class CArrayCtrl;

// Notification codes.
constexpr UINT ACN_LBUTTONDOWN = 1, ACN_RBUTTONDOWN = 2, ACN_LBUTTONDBLCLK = 4, ACN_TOOLTIPTEXT = 256,
               ACN_DRAWITEM = 512, ACN_DELETEITEM = 1024;
// Item state bits.
constexpr int ACIS_SELECTED = 1, ACIS_VISIBLE = 2, ACIS_HIDDEN = 4;
// Style bits.
constexpr int ACS_FRAMES = 0x01, ACS_TOOLTIPS = 0x02, ACS_BALLOON = 0x04, ACS_ITEMDATA = 0x20,
              ACS_FIXEDCOLUMNS = 0x1000000, ACS_FIXEDROWS = 0x2000000, ACS_NOREDRAW = 0x4000000;
// The longest tooltip text the parent may give (characters).
constexpr int kArrayTipTextMax = 1023;

// The record of every notification, in this field order; the three middle
// fields mean different things per code (see the names).
struct ArrayCtrlNotify {
    NMHDR hdr;
    CArrayCtrl* control;
    int item;
    int state;  // mouse codes: 1 when an item was hit; tooltip and draw: the item state
    int row;
    int column;
    union {
        int x;          // mouse codes (client)
        wchar_t* text;  // tooltip: an empty buffer of kArrayTipTextMax + 1 characters to fill
        CDC* dc;        // draw: the item buffer
    };
    union {
        int y;              // mouse codes (client)
        void* tipItemData;  // tooltip
        int itemWidth;      // draw
    };
    union {
        UINT keyFlags;   // mouse codes (MK_ values)
        int itemHeight;  // draw
    };
    void* itemData;
};

// An off-screen picture: a memory DC with its bitmap and a solid brush.
class ArrayCtrlBuffer {
public:
    ArrayCtrlBuffer(int width, int height, COLORREF colour);
    ~ArrayCtrlBuffer();
    ArrayCtrlBuffer(const ArrayCtrlBuffer&) = delete;
    ArrayCtrlBuffer& operator=(const ArrayCtrlBuffer&) = delete;
    void Resize(int width, int height);
    void Clear();
    void CopyFrom(int x, int y, int width, int height, const ArrayCtrlBuffer& src, int srcX, int srcY);
    CDC& Dc() { return m_dc; }
    HDC GetSafeHdc() const { return m_dc.m_hDC; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }

private:
    static HBITMAP createScreenBitmap(int width, int height);
    CDC m_dc;
    HBITMAP m_bitmap = nullptr;
    HGDIOBJ m_oldBitmap = nullptr;
    HBRUSH m_brush = nullptr;
    int m_width = 1, m_height = 1;
};

class CArrayCtrl : public CWnd {
public:
    static constexpr const wchar_t* kClassName = L"ArrayControlClass";

    CArrayCtrl();
    ~CArrayCtrl() override;

    // Configuration, before the window is created.
    void SetControlId(int id) { m_controlId = id; }
    void SetStyleBits(int bits) { m_styleBits = bits; }
    void SetItemSize(int width, int height);
    void SetColours(COLORREF background, COLORREF frame) {
        m_backgroundColour = background;
        m_frameColour = frame;
    }
    void SetScrollSteps(int vLine, int vPage, int hLine, int hPage);
    // A fixed count must not be 0 (a 0 shape leaves the layout invalid).
    void SetColumns(int n) { m_columns = n < 0 ? 0 : n; }
    void SetRows(int n) { m_rows = n < 0 ? 0 : n; }
    BOOL CreateControl(DWORD style, const RECT& rc, CWnd* parent, UINT id);

    void InsertItemData(int position, void* data);
    void* GetItemData(int index) const;
    void NotifyEachItem();
    void SetRedraw(BOOL redraw);
    int HitTest(int x, int y) const;
    int GetItemRow(int index) const;
    int GetItemColumn(int index) const;
    int GetItemState(int index) const;

    // State for owners and tests.
    int GetItemCount() const { return m_itemCount; }
    int GetColumns() const { return m_columns; }
    int GetRows() const { return m_rows; }
    int GetTotalWidth() const { return m_totalWidth; }
    int GetTotalHeight() const { return m_totalHeight; }
    int GetVPos() const { return m_vPos; }
    int GetHPos() const { return m_hPos; }
    int GetSelected() const { return m_selected; }
    BOOL IsLayoutValid() const { return m_layoutValid; }
    CToolTipCtrl* GetToolTip() const { return m_toolTip.get(); }
    ArrayCtrlBuffer* GetBackBuffer() const { return m_backBuffer.get(); }

    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

protected:
    int OnCreate(CREATESTRUCTW* cs) override;
    void OnDestroy() override;
    void OnPaint() override;
    BOOL OnEraseBkgnd(CDC* dc) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnLButtonDown(UINT flags, CPoint p) override;
    void OnRButtonDown(UINT flags, CPoint p) override;
    void OnLButtonDblClk(UINT flags, CPoint p) override;
    void OnMouseMove(UINT flags, CPoint p) override;
    void OnVScroll(UINT code, UINT pos, CWnd* bar) override;
    void OnHScroll(UINT code, UINT pos, CWnd* bar) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;

private:
    void RecalcLayout();
    void RedrawAll();
    void PaintItem(int index);
    void ChangeSelection(int oldItem, int newItem);
    void computeLayoutValid();
    void updateScrollBars();
    void mouse(UINT code, UINT flags, CPoint p);
    void scroll(int bar, UINT code, UINT pos);
    ArrayCtrlNotify record(UINT code, int item) const;
    LRESULT notifyParent(ArrayCtrlNotify& n) const;
    void relayToToolTip(UINT message, WPARAM wParam, LPARAM lParam);

    std::unique_ptr<CToolTipCtrl> m_toolTip;
    std::unique_ptr<ArrayCtrlBuffer> m_backBuffer, m_itemBuffer, m_frameBuffer;
    HCURSOR m_cursor = nullptr;
    int m_controlId = 0;
    int m_styleBits = 0;
    int m_hoverItem = -1;
    BOOL m_layoutValid = FALSE;
    int m_clientWidth = 0, m_clientHeight = 0;
    int m_itemWidth = 0, m_itemHeight = 0;
    int m_columns = 0, m_rows = 0;
    int m_selected = -1;
    int m_vLineStep = 0, m_vPageStep = 0, m_hLineStep = 0, m_hPageStep = 0;
    int m_vPos = 0, m_hPos = 0;
    int m_totalHeight = 0, m_totalWidth = 0;
    int m_frameWidth = 0;
    int m_gap = 0;
    COLORREF m_backgroundColour = 0xFFFFFF;
    COLORREF m_frameColour = 0xC0C0C0;
    int m_itemCount = 0;
    std::vector<void*> m_itemData;
    std::wstring m_tipText;  // the tooltip shows from this buffer, never from a fixed field
};
