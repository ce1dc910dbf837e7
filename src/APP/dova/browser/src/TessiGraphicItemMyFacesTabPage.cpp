/*
 * Shows the available faces as a grid of thumbnails and applies the one that is double-clicked.
 * RefreshFaces reads the face folders and hands the grid one heap record for each face; the grid
 * then reports clicks, tooltips, drawing and deletion to OnNotify, which works on that record. The
 * records are freed by the delete notification alone, so the grid has to be emptied while the
 * page's window can still receive messages. Paths, login state and the scene itself come from the
 * host, and without a host the page stays empty.
 */
#include "browser/TessiGraphicItemMyFacesTabPage.h"

#include "browser/FaceFolders.h"
#include "browser/FaceHost.h"
#include "controls/ImageButton.h"
#include "controls/PictureCtrl.h"
#include "gdi/Gdi.h"
#include "shell/Bitmaps.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace {

using P = CTessiGraphicItemMyFacesTabPage;

// A page is a child of the browser's tab control; without a parent it stands alone.
const DialogTemplate& pageTemplate(bool child = true) {
    static const auto make = [](DWORD style) {
        DialogTemplate d;
        d.caption = L"";
        d.cx = 320;
        d.cy = 292;
        d.style = style;
        d.fontFace = L"MS Sans Serif";
        d.fontHeight = -11;
        d.items = {
            {L"Button", L"&Create my face", P::IDC_BUTTON_CREATEMYFACE, 7, 272, 90, 14,
             BS_PUSHBUTTON | WS_TABSTOP},
        };
        return d;
    };
    static const DialogTemplate childTemplate = make(WS_CHILD), popupTemplate = make(WS_POPUP);
    return child ? childTemplate : popupTemplate;
}

// A screen-compatible bitmap holding the picture (top-down BGRA rows).
HBITMAP bitmapFromImage(const dova::image::Image& image) {
    // An invalid picture gives a null bitmap. RefreshFaces then adds the face without a picture,
    // and drawItem leaves its cell blank.
    if (!image.isValid()) return nullptr;
    return ::CreateBitmap(image.width(), image.height(), 1, 32, image.data());
}

// The cast holds because RefreshFaces, which fills the grid, inserts only CArrayCtrlItem records.
CArrayCtrlItem* itemOf(void* data) {
    return static_cast<CArrayCtrlItem*>(data);
}

}  // namespace

CTessiGraphicItemMyFacesTabPage::CTessiGraphicItemMyFacesTabPage(CFaceHost* host, CWnd* parent)
    : CTabPageDlg(&pageTemplate(), parent), m_pHost(host) {}

CTessiGraphicItemMyFacesTabPage::~CTessiGraphicItemMyFacesTabPage() {
    if (m_hWnd) DestroyWindow();
}

// Without a parent the popup template has to be used, since Windows refuses to create a WS_CHILD
// window that has no parent.
BOOL CTessiGraphicItemMyFacesTabPage::create() {
    return Create(m_pParentWnd ? m_pTemplate : &pageTemplate(false), m_pParentWnd);
}

BOOL CTessiGraphicItemMyFacesTabPage::OnInitDialog() {
    CDialog::OnInitDialog();
    RECT client{};
    GetClientRect(&client);
    m_faceGrid = std::make_unique<CArrayCtrl>();
    m_faceGrid->SetControlId(IDC_FACE_GRID);
    m_faceGrid->SetItemSize(kItemWidth, kItemHeight);
    m_faceGrid->SetStyleBits(ACS_FRAMES | ACS_TOOLTIPS | ACS_ITEMDATA);
    // Keeps 40 free below the grid for the button, and keeps the height at 1 or more: a client
    // height of 300 gives 260, one of 42 gives 2, and one of 41 or less gives 1.
    const RECT gridRect{0, 0, client.right, client.bottom > 41 ? client.bottom - 40 : 1};
    m_faceGrid->CreateControl(WS_CHILD | WS_VISIBLE | WS_VSCROLL, gridRect, this, IDC_FACE_GRID);
    return TRUE;
}

void CTessiGraphicItemMyFacesTabPage::OnDestroy() {
    // The items' records are freed through the delete notifications while this page can still receive them.
    if (m_faceGrid) {
        if (m_faceGrid->m_hWnd) {
            m_faceGrid->NotifyEachItem();
            m_faceGrid->DestroyWindow();
        }
        // With the pointer reset, later calls to GetFaceId and RefreshFaces find no grid and
        // return early.
        m_faceGrid.reset();
    }
    CDialog::OnDestroy();
}

BOOL CTessiGraphicItemMyFacesTabPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    if (LOWORD(wParam) == IDC_BUTTON_CREATEMYFACE) {
        logDebug("[Event] CTessiGraphicItemMyFacesTabPage::OnButtonCreateMyface");
        return TRUE;
    }
    return CDialog::OnCommand(wParam, lParam);
}

// The face id is the record's caption, the same text that RefreshFaces used as a path below the
// faces folder. The result is empty when there is no grid or no record at the index.
std::wstring CTessiGraphicItemMyFacesTabPage::GetFaceId(int index) const {
    if (!m_faceGrid) return {};
    CArrayCtrlItem* item = itemOf(m_faceGrid->GetItemData(index));
    return item ? std::wstring(item->caption.GetString()) : std::wstring();
}

// Rebuilds the grid from disk. Drawing is off in between, because the old records are deleted
// before the new ones are in place. The default faces come first and the logged-in user's own
// faces after them; a user called "Default" is skipped, as those faces would be listed twice.
void CTessiGraphicItemMyFacesTabPage::RefreshFaces() {
    if (!m_faceGrid || !m_pHost) return;
    m_faceGrid->SetRedraw(FALSE);
    m_faceGrid->NotifyEachItem();
    const std::wstring faces = dova::browser::facesFolder(m_pHost->getRootPath(), m_pHost->getFacesEntry());
    std::vector<std::wstring> ids = dova::browser::collectFaces(faces, L"Default");
    if (m_pHost->isLoggedIn()) {
        const std::wstring user = m_pHost->getUserName();
        // A user name that is no single folder name would list some other folder.
        if (dova::browser::isSafeFolderName(user) && user != L"Default") {
            const std::vector<std::wstring> own = dova::browser::collectFaces(faces, user);
            ids.insert(ids.end(), own.begin(), own.end());
        }
    }
    // A window DC: bitmaps compatible with a bare memory DC would be monochrome.
    HDC dc = ::GetDC(m_faceGrid->m_hWnd);
    for (const std::wstring& id : ids) {
        const std::wstring thumbnail = faces + L"\\" + id + L"\\Thumbnail.jpg";
        const DWORD type = getImageTypeFromExtension(thumbnail.c_str());
        // This face is left out altogether. The test stands before a bitmap or record is made, so
        // there is nothing to release.
        if (type == 0x10000) continue;
        HBITMAP scaled = nullptr;
        if (HBITMAP loaded = loadBitmapFromFile(thumbnail.c_str())) {
            // The scaled bitmap has to be one of its own, because the loaded one is deleted right
            // after this call.
            scaled = scaleBitmapToFit(dc, loaded, kItemWidth, kItemHeight);
            ::DeleteObject(loaded);
        }
        // Used when the file cannot be loaded or scaled. The picture is 8 smaller than the cell in
        // each direction, which leaves a margin of 4 on every side once drawItem centres it.
        if (!scaled) scaled = bitmapFromImage(makeNoThumbnailBitmap(kItemWidth - 8, kItemHeight - 8));
        // From the insertion on, the record lives until ACN_DELETEITEM arrives for it. The bitmap
        // attached to it must therefore not be deleted in this method.
        auto* item = new CArrayCtrlItem;
        item->caption = id.c_str();
        item->kind = static_cast<int>(type);
        if (scaled) {
            item->bitmap = new CBitmap;
            item->bitmap->Attach(scaled);
        }
        m_faceGrid->InsertItemData(-2, item);
    }
    ::ReleaseDC(m_faceGrid->m_hWnd, dc);
    m_faceGrid->SetRedraw(TRUE);
}

// The base scene is chosen before applyScene runs: for a female face it is
// Scenes\Default\Scene_KVAFemale\Scene.xml below the root path, otherwise the Scene_KVAMale one.
// If applyScene fails, the pages and display modes stay as they are, but the selected scene
// remains the new one. On success mode 0 becomes current and modes 2 and 3 are disabled.
void CTessiGraphicItemMyFacesTabPage::ApplyFace(const std::wstring& faceId) {
    if (!m_pHost) return;
    const std::wstring faces = dova::browser::facesFolder(m_pHost->getRootPath(), m_pHost->getFacesEntry());
    const bool female = dova::browser::isFemaleFace(faces + L"\\" + faceId);
    m_pHost->setSelectedSceneXml(m_pHost->getRootPath() + L"\\Scenes\\Default\\" +
                                 (female ? L"Scene_KVAFemale" : L"Scene_KVAMale") + L"\\Scene.xml");
    if (!m_pHost->applyScene(faceId, true)) return;
    m_pHost->refreshBrowserPages();
    m_pHost->switchDisplayMode(0, false);
    m_pHost->enableDisplayMode(2, false);
    m_pHost->enableDisplayMode(3, false);
    m_pHost->setCurrentDisplayMode(0);
    m_pHost->showGraphicBrowserPage(0, 1);
}

// A cell of 100 by 100 with a bitmap of 80 by 60 is drawn at offset (10, 20). Records without a
// bitmap are skipped, so their cells show no picture.
void CTessiGraphicItemMyFacesTabPage::drawItem(ArrayCtrlNotify& n) {
    CArrayCtrlItem* item = itemOf(n.itemData);
    if (!item || !item->bitmap || !n.dc) return;
    BITMAP info{};
    if (!item->bitmap->GetBitmap(&info)) return;
    // Centred in the cell.
    const int x = (n.itemWidth - info.bmWidth) / 2, y = (n.itemHeight - info.bmHeight) / 2;
    drawBitmap(n.dc->m_hDC, x, y, 0, 0, static_cast<HBITMAP>(*item->bitmap), 0);
}

BOOL CTessiGraphicItemMyFacesTabPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* n = reinterpret_cast<ArrayCtrlNotify*>(lParam);
    // Only the header is read before this test, because a notification from another control may
    // carry a different and shorter structure.
    if (!n || n->hdr.idFrom != static_cast<UINT_PTR>(IDC_FACE_GRID))
        return CDialog::OnNotify(wParam, lParam, result);
    CArrayCtrlItem* item = itemOf(n->itemData);
    switch (n->hdr.code) {
        case ACN_LBUTTONDBLCLK:
            logDebug("[Event] CTessiGraphicItemMyFacesTabPage::OnNotifyLButtonDblClk");
            if (item) ApplyFace(item->caption.GetString());
            if (result) *result = 1;
            return TRUE;
        case ACN_LBUTTONDOWN:
            if (item && m_pHost) {
                CTessiLanguage* language = m_pHost->getLanguage();
                const std::wstring label = language
                                               ? language->getText(L"MSG_TAB_GRAPHIC_FACENAME", L"Face name:")
                                               : std::wstring(L"Face name:");
                m_pHost->setBrowserStatusText(label + L" " + item->caption.GetString());
            }
            return TRUE;
        case ACN_TOOLTIPTEXT:
            if (item && n->text) {
                const std::wstring caption = item->caption.GetString();
                // One place beyond the copied characters is needed for the terminator, as copy()
                // does not write one. The text buffer therefore has to hold kArrayTipTextMax + 1
                // characters; longer captions are cut.
                const size_t count = std::min<size_t>(caption.size(), kArrayTipTextMax);
                caption.copy(n->text, count);
                n->text[count] = L'\0';
            }
            return TRUE;
        case ACN_DRAWITEM:
            drawItem(*n);
            return TRUE;
        case ACN_DELETEITEM:
            // The page frees its face records here and nowhere else. The pointer is dead
            // afterwards, so a record must be reported as deleted only once.
            if (item) {
                item->Release();
                delete item;
            }
            return TRUE;
        default:
            return CDialog::OnNotify(wParam, lParam, result);
    }
}

// A size message can arrive before OnInitDialog has made the grid, which is why fixButtonsPosition
// checks for each window first.
void CTessiGraphicItemMyFacesTabPage::OnSize(UINT type, int cx, int cy) {
    CDialog::OnSize(type, cx, cy);
    logDebug("[CTessiGraphicItemMyFacesTabPage::OnSize] enter");
    fixButtonsPosition();
}

// Puts an upper limit on both positions: the button starts at 410 at the latest, and the grid is
// at most 406 high. A button at 450 with height 20 moves to 410 to 430, and a grid 460 high
// shrinks to 406. Smaller values are left alone, so nothing moves down or grows here.
void CTessiGraphicItemMyFacesTabPage::fixButtonsPosition() {
    RECT client{};
    GetClientRect(&client);
    logDebug("[CTessiGraphicItemMyFacesTabPage::fixButtonsPosition] Height(%d)Width(%d)",
             static_cast<int>(client.bottom), static_cast<int>(client.right));
    auto logRect = [](const char* what, const RECT& r) {
        logDebug("[CTessiGraphicItemMyFacesTabPage::fixButtonsPosition] %s (%d,%d)-(%d,%d)", what,
                 static_cast<int>(r.left), static_cast<int>(r.top), static_cast<int>(r.right),
                 static_cast<int>(r.bottom));
    };
    if (CWnd* button = GetDlgItem(IDC_BUTTON_CREATEMYFACE)) {
        RECT r{};
        ::GetWindowRect(button->m_hWnd, &r);
        // GetWindowRect gives screen coordinates, but MoveWindow expects those of the parent's
        // client area, so the rectangle is converted before it is compared or used.
        screenRectToClient(m_hWnd, &r);
        if (r.top > 410) {
            logRect("button", r);
            const long height = r.bottom - r.top;
            r.top = 410;
            r.bottom = 410 + height;
            button->MoveWindow(r.left, r.top, r.right - r.left, height);
            logRect("button", r);
        }
    }
    if (m_faceGrid && m_faceGrid->m_hWnd) {
        RECT r{};
        ::GetWindowRect(m_faceGrid->m_hWnd, &r);
        screenRectToClient(m_hWnd, &r);
        if (r.bottom - r.top >= 407) {
            logRect("grid", r);
            r.bottom = r.top + 406;
            m_faceGrid->MoveWindow(r.left, r.top, r.right - r.left, 406);
            logRect("grid", r);
        }
    }
}
