/*
 * Draws an MFC push button from a face colour, an optional picture and a caption, and adds hover
 * tracking and a tool tip. The setters store state, and DrawItem turns that state into pixels at
 * the next repaint, so the window procedure itself paints nothing. Mouse movement switches the
 * hover state on and starts a timer; the timer polls the cursor position and switches it off
 * again. The button owns the bitmaps it loads and deletes them before loading others and in its
 * destructor. The last function empties a separate item record that owns an icon and a bitmap
 * object.
 */
#include "controls/ImageButton.h"

#include <algorithm>

#include "controls/PictureCtrl.h"

IMPLEMENT_DYNAMIC(CImageButton, CObject)

CImageButton::CImageButton()
    : m_faceColour(GetSysColor(COLOR_BTNFACE)), m_handCursor(LoadCursorW(nullptr, IDC_HAND)) {}

CImageButton::~CImageButton() {
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->DestroyWindow();
    releasePictures();
}

void CImageButton::releasePictures() {
    if (m_normalPicture) DeleteObject(m_normalPicture);
    if (m_alternatePicture) DeleteObject(m_alternatePicture);
    m_normalPicture = m_alternatePicture = nullptr;
}

void CImageButton::PreSubclassWindow() {
    CButton::PreSubclassWindow();
    // The whole type mask is cleared first because button types are values, not independent flags;
    // adding BS_OWNERDRAW to an existing type would give a different type.
    ModifyStyle(BS_TYPEMASK, BS_OWNERDRAW);
    m_windowFont.CreateFont(8, 0, 0, 0, FW_MEDIUM, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0, L"MS Sans Serif");
    SetFont(&m_windowFont, FALSE);
    // DrawItem builds its font from m_font, so this copy, not the window font, decides how the
    // caption is drawn.
    m_windowFont.GetLogFont(&m_font);
}

void CImageButton::LoadImages(const wchar_t* normal, const wchar_t* alternate, COLORREF transparent) {
    m_transparentImages = m_hasImage = TRUE;
    m_transparentColour = transparent;
    // The old bitmaps go before the new ones load, so a failed load leaves a null handle.
    // m_hasImage is still TRUE then, and DrawItem copes because it tests the handle as well.
    releasePictures();
    if (normal && *normal) m_normalPicture = loadBitmapFromFile(normal);
    if (alternate && *alternate) m_alternatePicture = loadBitmapFromFile(alternate);
}

void CImageButton::SetChecked(int state) {
    // 1 selects the alternate picture in DrawItem, and -1 keeps OnMouseMove from showing the hand
    // cursor. Other values draw like an unchecked button.
    m_checkState = state;
    if (m_hWnd) Invalidate();
}

void CImageButton::SetToolTip(const wchar_t* text, COLORREF background, COLORREF textColour) {
    if (!text || !*text) {
        // Empty text switches the tip off but keeps the control, so a later call with text can
        // reuse it.
        if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->Activate(FALSE);
        return;
    }
    if (!m_hWnd) return;
    if (!m_toolTip) {
        auto tip = std::make_unique<CToolTipCtrl>();
        if (!tip->Create(this, TTS_ALWAYSTIP)) return;
        CRect rc;
        GetClientRect(&rc);
        tip->AddTool(this, LPSTR_TEXTCALLBACKW, &rc, 0);
        // Stored only after Create has succeeded; after a failure m_toolTip stays empty and the
        // next call tries again.
        m_toolTip = std::move(tip);
    }
    m_toolTip->UpdateTipText(text, this, 0);
    m_toolTip->SetTipBkColor(background);
    m_toolTip->SetTipTextColor(textColour);
    m_toolTip->Activate(TRUE);
}

BOOL CImageButton::PreTranslateMessage(MSG* msg) {
    // The tip control sees the button's mouse messages through this relay, which is how it knows
    // when to appear.
    if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->RelayEvent(msg);
    // The owner's hot keys work while the button has the focus.
    if (msg && msg->message == WM_KEYDOWN)
        if (CWnd* parent = CWnd::FromHandlePermanent(::GetParent(m_hWnd))) parent->PreTranslateMessage(msg);
    return CButton::PreTranslateMessage(msg);
}

void CImageButton::OnMouseMove(UINT flags, CPoint p) {
    // While the left button is held, the hover state, cursor and tip stay as they were at the
    // press.
    if (!m_leftButtonDown) {
        const BOOL enabled = IsWindowEnabled();
        if (enabled && m_checkState != -1) ::SetCursor(m_handCursor);
        if (m_toolTip && m_toolTip->GetSafeHwnd()) m_toolTip->Activate(enabled);
        // The timer starts only on the change to hovering, so further moves neither restart it nor
        // cause repaints.
        if (!m_hovering) {
            m_hovering = TRUE;
            Invalidate();
            SetTimer(m_timerId, 100, nullptr);
        }
    }
    CButton::OnMouseMove(flags, p);
}

void CImageButton::OnTimer(UINT_PTR id) {
    if (id != m_timerId) {
        CButton::OnTimer(id);
        return;
    }
    // During a press the timer keeps running without testing the position, so the hover state ends
    // at the first tick after release that finds the cursor outside.
    if (m_leftButtonDown) return;
    POINT p{0, 0};
    ::GetCursorPos(&p);
    ::ScreenToClient(m_hWnd, &p);
    CRect rc;
    GetClientRect(&rc);
    if (!rc.PtInRect(p)) {
        m_hovering = FALSE;
        KillTimer(m_timerId);
        Invalidate();
    }
}

void CImageButton::OnLButtonDown(UINT flags, CPoint p) {
    m_leftButtonDown = TRUE;
    CButton::OnLButtonDown(flags, p);
}

void CImageButton::OnLButtonUp(UINT flags, CPoint p) {
    // Cleared before the base call, because the button sends its click notification from there and
    // the parent's handler may run while this function is still active.
    m_leftButtonDown = FALSE;
    CButton::OnLButtonUp(flags, p);
}

void CImageButton::DrawItem(DRAWITEMSTRUCT* dis) {
    if (!dis || !dis->hDC) return;
    HDC dc = dis->hDC;
    RECT rc = dis->rcItem;
    // Without a window only the item state counts, so drawing also works for an object that has no
    // handle.
    const bool enabled = !(dis->itemState & ODS_DISABLED) && (!m_hWnd || IsWindowEnabled());
    HBRUSH face = CreateSolidBrush(m_faceColour);
    if (enabled) {
        FillRect(dc, &rc, face);
    } else {
        DrawFrameControl(dc, &rc, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_INACTIVE | DFCS_MONO);
        // Shrinking by the edge size keeps the frame just drawn visible around the fill. The
        // caption and the picture's horizontal centring use the smaller rectangle too.
        InflateRect(&rc, -GetSystemMetrics(SM_CXEDGE), -GetSystemMetrics(SM_CYEDGE));
        FillRect(dc, &rc, face);
    }
    DeleteObject(face);

    HBITMAP picture = nullptr;
    // An enabled button shows the alternate picture only when checked with 1; a disabled one
    // prefers it whatever the check state. Both fall back to the normal picture if there is no
    // alternate.
    if (m_hasImage) {
        if (enabled)
            picture = m_checkState == 1 && m_alternatePicture ? m_alternatePicture : m_normalPicture;
        else
            picture = m_alternatePicture ? m_alternatePicture : m_normalPicture;
    }
    BITMAP bm{};
    if (picture) GetObjectW(picture, sizeof bm, &bm);

    CString caption =
        !m_captionOverride.IsEmpty() ? m_captionOverride : (m_hWnd ? GetWindowTextString() : CString());
    HFONT font = CreateFontIndirectW(&m_font);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SIZE textSize{0, 0};
    if (!caption.IsEmpty()) GetTextExtentPoint32W(dc, caption.GetString(), caption.GetLength(), &textSize);
    // Two pixels separate picture and caption: a 16-pixel picture takes 18 with a caption and 16
    // without.
    const int pictureW = picture ? bm.bmWidth + (caption.IsEmpty() ? 0 : 2) : 0;

    if (!caption.IsEmpty()) {
        RECT textRc = rc;
        textRc.left += pictureW;
        SetBkMode(dc, TRANSPARENT);
        if (enabled) {
            SetTextColor(dc, m_hovering ? m_hoverTextColour : m_textColour);
            DrawTextW(dc, caption.GetString(), -1, &textRc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        } else {
            // The text in the face colour merges with the background; what shows is the
            // disabled-style text that DrawStateW places one pixel up and left of the centre.
            SetTextColor(dc, m_faceColour);
            DrawTextW(dc, caption.GetString(), -1, &textRc, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            const int x = textRc.left + (textRc.right - textRc.left - textSize.cx) / 2 - 1;
            const int y = textRc.top + (textRc.bottom - textRc.top - textSize.cy) / 2 - 1;
            DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(caption.GetString()),
                       caption.GetLength(), x, y, textSize.cx, textSize.cy, DST_TEXT | DSS_DISABLED);
        }
    }
    // The font has to leave the DC before DeleteObject, since GDI does not delete a font that is
    // still selected.
    SelectObject(dc, oldFont);
    DeleteObject(font);

    if (picture) {
        // Centres picture and caption as one block. In a rectangle from 0 to 100 with a 16-pixel
        // picture and 40-pixel text, x is 50 - 58 / 2 = 21; the text, centred in 18 to 100, starts
        // at 39, two pixels after the picture ends. The maximum keeps a block wider than the
        // button from starting left of 0.
        const int x = std::max(0, (rc.left + rc.right) / 2 - (pictureW + textSize.cx) / 2);
        const int y = (dis->rcItem.bottom - dis->rcItem.top - bm.bmHeight) / 2;
        HDC mem = CreateCompatibleDC(dc);
        HGDIOBJ old = SelectObject(mem, picture);
        // The picture leaves out its transparent colour (the face colour when disabled).
        TransparentBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight,
                       enabled ? m_transparentColour : m_faceColour);
        SelectObject(mem, old);
        DeleteDC(mem);
    }
}

// The icon is a GDI-style handle and needs DestroyIcon, while the bitmap is a C++ object and needs
// delete. Nulling both pointers lets this be called again on the same item.
void CArrayCtrlItem::Release() {
    caption.Empty();
    if (icon) DestroyIcon(icon);
    icon = nullptr;
    delete bitmap;
    bitmap = nullptr;
    text.Empty();
}
