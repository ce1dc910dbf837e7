/*
 * Shows pictures as thumbnails in a list view, with a tooltip for each cell and, when there is a
 * second column, a progress bar in it. Filling the list loads each file, fits it onto a white
 * cell, puts the result in an image list and adds one row per image. One tooltip tool covers the
 * whole window, so the text is looked up by the cell under the mouse, using a number made from row
 * and column. Progress values are only stored when set; painting turns them into child windows.
 * The list must have its window before it is filled.
 */
#include "controls/ThumbnailListCtrl.h"

#include <algorithm>
#include <cstring>

#include "controls/PictureCtrl.h"
#include "image/ImageIO.h"
#include "shell/Bitmaps.h"
#include "shell/Utilities.h"

namespace {
// Tooltip texts are stored under the same number that OnToolHitTest returns: row 2, column 3 gives
// "203". Keys stay distinct only while columns are below 100, which SetItemToolTipText enforces.
std::wstring cellKey(int row, int column) {
    return std::to_wstring(column + 100 * row);
}

constexpr UINT kSetHotCursor = 0x1000 + 62;  // LVM_SETHOTCURSOR: our list view keeps its own cursor
constexpr DWORD kDoubleBuffer = 0x00010000, kBorderSelect = 0x00008000;
constexpr UINT kColour16 = 0x10;  // ILC_COLOR16

// Copies an image into a new 32-bit bitmap that the caller must delete; returns null if it cannot
// be created. The negative height makes the bitmap top-down like the image, and 32-bit rows need
// no padding, so a single copy moves all the pixels.
HBITMAP dibOf(const dova::image::Image& img) {
    BITMAPINFO bi{};
    bi.bmiHeader = BITMAPINFOHEADER{40, img.width(), -img.height(), 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bmp && bits) std::memcpy(bits, img.data(), static_cast<size_t>(img.width()) * img.height() * 4);
    return bmp;
}
}  // namespace

// ---- cell tooltips ------------------------------------------------------------------

CToolTipListCtrl::~CToolTipListCtrl() {
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->DestroyWindow();
}

// Repeated calls are harmless: once the tooltip exists the method returns at once, which lets
// FillThumbnails call it every time. It fails before the list has a window, and m_toolTip is set
// only after full success, so a failed call can be repeated.
BOOL CToolTipListCtrl::EnableCellToolTips() {
    if (m_toolTip) return TRUE;
    if (!m_hWnd) return FALSE;
    auto tip = std::make_unique<CToolTipCtrl>();
    if (!tip->Create(this, TTS_ALWAYSTIP)) return FALSE;
    // One tool with a huge rectangle covers the client area at any window size, so it need not
    // follow resizing. The callback text makes the tooltip ask for its words each time.
    CRect rc(0, 0, 0x7FFF, 0x7FFF);
    tip->AddTool(this, LPSTR_TEXTCALLBACKW, &rc, 0);
    tip->SetMaxTipWidth(1000);  // long texts wrap
    tip->Activate(TRUE);
    m_toolTip = std::move(tip);
    return TRUE;
}

// Turns a client point into the cell's number, or -1 when it is on no item or on a part outside
// m_hitMask. Row 2, column 1 gives 201; OnToolNeedText splits it again with / 100 and % 100.
int CToolTipListCtrl::OnToolHitTest(CPoint p, TTTOOLINFOW* info) const {
    LVHITTESTINFO ht{};
    ht.pt = p;
    SendMessage(LVM_SUBITEMHITTEST, 0, reinterpret_cast<LPARAM>(&ht));
    if (ht.iItem < 0 || !(ht.flags & m_hitMask)) return -1;
    const int id = ht.iSubItem + 100 * ht.iItem;
    if (info) {
        info->hwnd = m_hWnd;
        info->uId = static_cast<UINT_PTR>(id);
        GetClientRect(&info->rect);
        info->lpszText = LPSTR_TEXTCALLBACKW;
    }
    return id;
}

LRESULT CToolTipListCtrl::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_toolTip && m_toolTip->GetSafeHwnd() && message >= WM_MOUSEMOVE && message <= WM_MBUTTONUP) {
        if (message == WM_MOUSEMOVE) {
            // A new cell starts its tooltip over with its own text.
            const int id = OnToolHitTest(CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)), nullptr);
            // The single tool spans all cells, so the tooltip control cannot notice a move from
            // one cell to the next. Hiding the tip here makes it ask for text again.
            if (id != m_lastToolId) m_toolTip->Pop();
            m_lastToolId = id;
        }
        MSG msg{};
        msg.hwnd = m_hWnd;
        msg.message = message;
        msg.wParam = wParam;
        msg.lParam = lParam;
        // The tooltip sees only the mouse messages relayed to it. The list still gets the message
        // afterwards, so selection and clicks work as usual.
        m_toolTip->RelayEvent(&msg);
    }
    return CListCtrl::WindowProc(message, wParam, lParam);
}

BOOL CToolTipListCtrl::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && (hdr->code == TTN_NEEDTEXTW || hdr->code == TTN_NEEDTEXTA))
        return OnToolNeedText(static_cast<UINT>(wParam), hdr, result);
    return CListCtrl::OnNotify(wParam, lParam, result);
}

// Finds the text from the present cursor position, because the request names only the one tool
// that covers the list. A cell without a text, or a point outside the cells, yields an empty
// string.
BOOL CToolTipListCtrl::OnToolNeedText(UINT, NMHDR* hdr, LRESULT* result) {
    auto* info = reinterpret_cast<NMTTDISPINFOW*>(hdr);
    if (info->uFlags & TTF_IDISHWND) return FALSE;
    POINT p{0, 0};
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    const int id = OnToolHitTest(CPoint(p.x, p.y), nullptr);
    m_tipShown.clear();
    if (id >= 0) {
        auto it = m_tipTexts.find(cellKey(id / 100, id % 100));
        if (it != m_tipTexts.end()) m_tipShown = it->second.substr(0, kTipTextMax);
    }
    info->szText[0] = L'\0';
    // The tooltip reads this pointer after the handler has returned, so the text must live in a
    // member and not in a local string.
    info->lpszText = m_tipShown.data();
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->SetMaxTipWidth(1000);
    if (result) *result = 0;
    return TRUE;
}

// Sets or replaces a cell's text; null is stored as an empty string. The row need not exist yet,
// but a column of 100 or more is refused because its key would collide with the next row's.
BOOL CToolTipListCtrl::SetItemToolTipText(int row, int column, const wchar_t* text) {
    if (row < 0 || column < 0 || column >= 100) return FALSE;
    m_tipTexts[cellKey(row, column)] = text ? text : L"";
    return TRUE;
}

CString CToolTipListCtrl::GetItemToolTipText(int row, int column) const {
    auto it = m_tipTexts.find(cellKey(row, column));
    return it == m_tipTexts.end() ? CString() : CString(it->second.c_str());
}

// An already empty list returns FALSE and keeps its tooltip texts; otherwise they go only once the
// rows are really gone.
BOOL CToolTipListCtrl::DeleteAllItems() {
    if (GetItemCount() == 0) return FALSE;
    BOOL ok = CListCtrl::DeleteAllItems();
    if (ok) DeleteAllToolTips();
    return ok;
}

BOOL CToolTipListCtrl::DeleteItem(int row) {
    return CListCtrl::DeleteItem(row);
}

// ---- thumbnails --------------------------------------------------------------------------

CThumbnailListCtrl::CThumbnailListCtrl() : m_hotCursor(LoadCursorW(nullptr, IDC_HAND)) {}

CThumbnailListCtrl::~CThumbnailListCtrl() {
    for (auto& bar : m_progressBars)
        if (bar->GetSafeHwnd()) bar->DestroyWindow();
}

// Builds a bitmap of exactly width by height for one file; the caller owns it. A file that is no
// loadable picture gets the placeholder instead, so a bad file does not stop the filling.
HBITMAP CThumbnailListCtrl::thumbnailOf(const CString& path, int width, int height) {
    const DWORD type = getImageTypeFromExtension(path.GetString());
    dova::image::Image img;
    // The high word of the type must be 4 before the file is opened at all; the low word then
    // selects the format for the loader.
    bool loaded = (type >> 16) == 4 &&
                  dova::image::loadImage(toNarrowString(path.GetString()), img,
                                         imageFormatOfNumber(static_cast<int>(type & 0xFFFF))) ==
                      dova::image::ImageError::None &&
                  img.isValid();
    if (!loaded) return dibOf(makeNoThumbnailBitmap(width, height));
    // See-through parts show the list's white (the image list's mask colour), not the black that
    // transparent pixels of a PNG or GIF usually hold.
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            std::uint8_t* p = img.row(y) + x * 4;
            // Blends each colour with white by its alpha, the 127 rounding to the nearest value.
            // Black at alpha 128 becomes (0 + 255 * 127 + 127) / 255 = 127, alpha 0 gives 255 and
            // alpha 255 leaves the colour as it was.
            const int a = p[3];
            for (int c = 0; c < 3; ++c)
                p[c] = static_cast<std::uint8_t>((p[c] * a + 255 * (255 - a) + 127) / 255);
            p[3] = 255;
        }
    // A one-pixel blue border along the picture's edges.
    for (int x = 0; x < img.width(); ++x)
        for (int y : {0, img.height() - 1}) {
            // Bytes run blue, green, red, alpha. The border is drawn before scaling, so it frames
            // the picture itself and not the white cell around it.
            std::uint8_t* p = img.row(y) + x * 4;
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    for (int y = 0; y < img.height(); ++y)
        for (int x : {0, img.width() - 1}) {
            std::uint8_t* p = img.row(y) + x * 4;
            p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255;
        }
    HBITMAP full = dibOf(img);
    if (!full) return dibOf(makeNoThumbnailBitmap(width, height));
    // Shrunk to fit and centred on white, the image list's mask colour.
    // A DC holding a true-colour bitmap, so that the fitted copy is true colour too.
    HDC screen = CreateCompatibleDC(nullptr);
    HBITMAP probe = dibOf(dova::image::Image(1, 1));
    HGDIOBJ oldProbe = SelectObject(screen, probe);
    HBITMAP fitted = scaleBitmapToFit(screen, full, width, height);
    // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back first.
    SelectObject(screen, oldProbe);
    DeleteObject(probe);
    DeleteObject(full);
    dova::image::Image canvas(width, height);
    std::memset(canvas.data(), 255, static_cast<size_t>(width) * height * 4);
    HBITMAP out = dibOf(canvas);
    if (fitted && out) {
        BITMAP bm{};
        GetObjectW(fitted, sizeof bm, &bm);
        HDC src = CreateCompatibleDC(nullptr), dst = CreateCompatibleDC(nullptr);
        HGDIOBJ os = SelectObject(src, fitted), od = SelectObject(dst, out);
        // Half of the spare room goes on each side: a 100 by 50 copy in a 100 by 80 cell lands at
        // (0, 15). If scaling failed, this block is skipped and the cell stays white.
        BitBlt(dst, (width - bm.bmWidth) / 2, (height - bm.bmHeight) / 2, bm.bmWidth, bm.bmHeight, src, 0, 0,
               SRCCOPY);
        SelectObject(src, os);
        SelectObject(dst, od);
        DeleteDC(src);
        DeleteDC(dst);
    }
    if (fitted) DeleteObject(fitted);
    DeleteDC(screen);
    return out;
}

// Adds files to the names already held and rebuilds the image list from all of them, since the
// size may have changed. Redrawing is off during the work so that the list repaints once at the
// end.
BOOL CThumbnailListCtrl::FillThumbnails(const std::vector<CString>& fileNames,
                                        const std::vector<CString>* captions,
                                        const std::vector<CString>* secondColumn, int thumbWidth,
                                        int thumbHeight) {
    EnableCellToolTips();
    SetRedraw(FALSE);
    m_fileNames.insert(m_fileNames.end(), fileNames.begin(), fileNames.end());
    if (captions)
        for (size_t i = 0; i < fileNames.size() && i < captions->size(); ++i)
            m_captions.push_back((*captions)[i]);
    thumbWidth = std::clamp(thumbWidth, 1, 1024);
    thumbHeight = std::clamp(thumbHeight, 1, 1024);
    m_imageList.DeleteImageList();
    m_imageList.Create(thumbWidth, thumbHeight, kColour16 | ILC_MASK, 4, 1);
    for (const CString& file : m_fileNames) {
        HBITMAP bmp = thumbnailOf(file, thumbWidth, thumbHeight);
        if (!bmp) continue;
        // The wrapper takes over the handle and deletes the bitmap at the end of each round; the
        // image list keeps its own copy of the pixels. White is the mask colour, so the margins
        // come out transparent.
        CBitmap wrapped;
        wrapped.Attach(bmp);
        m_imageList.Add(&wrapped, RGB(255, 255, 255));
    }
    SetImageList(&m_imageList, LVSIL_NORMAL);
    SetImageList(&m_imageList, LVSIL_SMALL);
    InsertColumn(0, L"", LVCFMT_CENTER, 0);
    m_secondColumn = secondColumn != nullptr;
    if (m_secondColumn) InsertColumn(1, L"", LVCFMT_LEFT, 0);
    const bool report = (GetStyle() & 0x0001) != 0;
    for (int i = 0; i < m_imageList.GetImageCount(); ++i) {
        // Captions may be fewer than the images; the remaining items get an empty one. Outside
        // report view the item text stays blank and the caption appears only as a tooltip, unless
        // second-column text takes its place.
        const CString caption =
            static_cast<size_t>(i) < m_captions.size() ? m_captions[static_cast<size_t>(i)] : CString();
        InsertItem(i, report ? caption.GetString() : L"", i);
        if (m_secondColumn && static_cast<size_t>(i) < secondColumn->size()) {
            SetItemText(i, 1, (*secondColumn)[static_cast<size_t>(i)].GetString());
            SetItemToolTipText(i, 0, (*secondColumn)[static_cast<size_t>(i)].GetString());
        } else {
            SetItemToolTipText(i, 0, caption.GetString());
        }
    }
    // Width -1 fits the column to its contents, so this must come after the rows are in.
    SetColumnWidth(0, -1);
    if (m_secondColumn) SetColumnWidth(1, -1);
    SetIconSpacing(thumbWidth + 10, thumbHeight + 10);
    SetExtendedStyle(kDoubleBuffer | kBorderSelect);
    if (!m_secondColumn) {
        CRect client;
        GetClientRect(&client);
        // A lone column is widened to fill the window: 120 wide in a 300 wide client area becomes
        // 300. A wider column is kept.
        if (SendMessage(LVM_GETCOLUMNWIDTH, 0) < client.Width()) SetColumnWidth(0, client.Width());
    }
    SendMessage(kSetHotCursor, 0, reinterpret_cast<LPARAM>(m_hotCursor));
    SetRedraw(TRUE);
    return TRUE;
}

void CThumbnailListCtrl::Clear() {
    m_fileNames.clear();
    m_captions.clear();
    m_imageList.DeleteImageList();
    CToolTipListCtrl::DeleteAllItems();
    // Once the first column is gone the second moves to index 0, so the same call removes both.
    // With a single column the second call finds nothing to delete.
    DeleteColumn(0);
    DeleteColumn(0);
    m_secondColumn = false;
}

// Keeps one entry per item, replacing an earlier value. The bar itself is made or updated by the
// next OnPaint, and only with a second column.
void CThumbnailListCtrl::SetItemProgress(int item, float progress) {
    for (auto& p : m_progressItems)
        if (p.first == item) {
            p.second = progress;
            return;
        }
    m_progressItems.emplace_back(item, progress);
}

// Throws away the bars and creates new ones for the rows in view, so that they follow scrolling
// and column widths without further bookkeeping.
void CThumbnailListCtrl::OnPaint() {
    if (m_secondColumn) {
        for (auto& bar : m_progressBars)
            if (bar->GetSafeHwnd()) bar->DestroyWindow();
        m_progressBars.clear();
        const int top = static_cast<int>(SendMessage(LVM_GETTOPINDEX));
        const int perPage = static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE));
        const int count = GetItemCount();
        const int offset = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, 0));
        const int width = static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, 1));
        // The page count covers only fully visible rows, so one more is taken for a row cut off at
        // the bottom. From top row 5 with 10 per page, rows 5 to 15 are visited, as far as they
        // exist.
        for (int row = top; row < top + perPage + 1 && row < count; ++row) {
            auto it = std::find_if(m_progressItems.begin(), m_progressItems.end(),
                                   [row](const auto& p) { return p.first == row; });
            if (it == m_progressItems.end()) continue;
            CRect rc;
            GetItemRect(row, &rc, 0);
            // Places the bar in the second column with a small margin. With the row at left 0 and
            // columns 80 and 104 wide, it runs from 80 to 180.
            CRect cell(rc.left + offset, rc.top + 1, rc.left + offset + width - 4, rc.bottom - 1);
            auto bar = std::make_unique<CProgressCtrl>();
            if (!bar->Create(WS_CHILD, cell, this, kFirstProgressId + static_cast<UINT>(row))) continue;
            // Converting a float beyond the range of int is undefined, so the value is limited
            // first.
            bar->SetPos(static_cast<int>(std::clamp(it->second, -1e9f, 1e9f)));
            bar->ShowWindow(SW_SHOW);
            m_progressBars.push_back(std::move(bar));
        }
    }
    CToolTipListCtrl::OnPaint();
}

BOOL CThumbnailListCtrl::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_NOTIFY && lParam) {
        auto* nm = reinterpret_cast<NMLISTVIEW*>(lParam);
        // The sender and code are checked before iItem is read, because other notifications carry
        // different structures. The message still goes on to the base class.
        if (nm->hdr.hwndFrom == m_hWnd && nm->hdr.code == LVN_ITEMCHANGED) m_lastChangedItem = nm->iItem;
    }
    return CToolTipListCtrl::OnChildNotify(message, wParam, lParam, result);
}
