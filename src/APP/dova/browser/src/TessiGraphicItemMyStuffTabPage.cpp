/*
 * Lists scenes or smileys as thumbnails and starts or stops the chosen one through the host.
 * showItemList picks the scene or the smiley path by m_kind, fills the matching member list, then
 * the thumbnails in the same order, so that a row number in the view is also an index into that
 * list. Selecting, playing and removing rely on that match and take m_listMutex while they use the
 * lists. Playing an accessory may change the view; m_modeSwitch remembers the change so that it
 * can be undone when the last accessory stops. The kind and categories have to be set before
 * create(), since OnInitDialog already lists the items.
 */
#include "browser/TessiGraphicItemMyStuffTabPage.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "base/Unicode.h"
#include "browser/BrowserHost.h"
#include "browser/TessiSmileyNameDlg.h"
#include "markup/PCatalog.h"
#include "markup/PXML.h"
#include "shell/Log.h"
#include "shell/SkinLibrary.h"
#include "shell/TessiLanguage.h"

namespace {

using P = CTessiGraphicItemMyStuffTabPage;

// Listing and searching never re-enter, whichever page started them.
bool g_listing = false;
// A second flag is needed because a search runs a listing: OnButtonSearch holds this one while
// showItemList sets g_listing. Both are plain variables shared by all pages and give no protection
// between threads.
bool g_searching = false;

// A smiley that shows a picture behind the avatar ("IMAGE" on the "BACKGROUND" layer): over the
// live video, which covers the view's background, it would show nothing.
bool showsBackgroundPicture(PSmileys::PSmiley* s) {
    // A null smiley, or one without a definition, counts as showing no background picture, so
    // playItem treats it like an ordinary accessory.
    PSmileys::PSmiley::PDefinition* def = s ? s->getDefinition() : nullptr;
    if (!def) return false;
    auto* list = def->getAccessoryList();
    for (INT_PTR i = 0; i < list->GetSize(); ++i) {
        auto* a = list->GetAt(i);
        if (a && dova::equalsNoCase(a->getType().str(), "IMAGE") &&
            dova::equalsNoCase(a->getMode()->getLayer().str(), "BACKGROUND"))
            return true;
    }
    return false;
}

// The "Create My Accessories" button lies over Play and part of Remove, all of them in the row at
// 405. It must stay hidden while those two are in use, and OnInitDialog hides it.
const DialogTemplate& pageTemplate(bool child) {
    static const auto make = [](DWORD style) {
        DialogTemplate d;
        d.cx = 320;
        d.cy = 440;
        d.style = style;
        d.fontFace = L"MS Sans Serif";
        d.items = {
            {L"Static", L"", P::IDC_STATIC_SEARCH, 4, 4, 40, 14, 0},
            {L"Edit", L"", P::IDC_EDIT_SEARCH, 46, 4, 150, 14, WS_TABSTOP | WS_BORDER},
            {L"Button", L"", P::IDC_BUTTON_SEARCH, 200, 4, 50, 14, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"", P::IDC_STUFF_PICTURE, 4, 6, 120, 28, BS_PUSHBUTTON},
            {L"Static", L"", P::IDC_STATIC_CATEGORY, 128, 4, 44, 14, 0},
            {L"ComboBox", L"", P::IDC_COMBO_CATEGORY, 174, 4, 140, 120, CBS_DROPDOWNLIST | WS_TABSTOP},
            {L"Button", L"Show All", P::IDC_BUTTON_SHOWALL, 254, 4, 60, 14, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"&Play", P::IDC_BUTTON_PLAY, 4, 405, 60, 18, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"&Remove", P::IDC_BUTTON_REMOVE, 68, 405, 60, 18,
             BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED},
            {L"Button", L"Remove &All", P::IDC_REMOVE_ALL_BTN, 132, 405, 60, 18,
             BS_PUSHBUTTON | WS_TABSTOP | WS_DISABLED},
            {L"Button", L"Update", P::IDC_BUTTON_UPDATE, 196, 405, 60, 18, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"Create &My Accessories", P::IDC_SAVE_3D_ACCESSORY_BTN, 4, 405, 100, 18,
             BS_PUSHBUTTON | WS_TABSTOP},
        };
        return d;
    };
    static const DialogTemplate childTemplate = make(WS_CHILD), popupTemplate = make(WS_POPUP);
    return child ? childTemplate : popupTemplate;
}

// Cuts white space from both ends: "  Hat " becomes "Hat", and a text of blanks alone becomes
// empty. The characters go to isspace as unsigned char, since a negative value, as in UTF-8 bytes,
// would be undefined there.
CStringA trimmed(const CStringA& s) {
    std::string t = s.GetString();
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!t.empty() && blank(t.back())) t.pop_back();
    size_t b = 0;
    while (b < t.size() && blank(t[b])) ++b;
    return CStringA(t.substr(b).c_str());
}

// Matches exactly three names in any letter case: "Detect_Fail2" is one of them, "detect_fail4" is
// not. These smileys are kept out of the accessory list and do not count as running accessories.
bool isDetectFail(const CStringA& name) {
    std::string n = name.GetString();
    std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return std::tolower(c); });
    return n == "detect_fail" || n == "detect_fail2" || n == "detect_fail3";
}

CString wide(const CStringA& utf8) {
    return CString(dova::utf8ToWide(utf8.GetString()).c_str());
}

// Play dispatch by kind - 1: 0 scene, 1 smiley, 2 nothing.
constexpr int kPlayTable[16] = {0, 0, 2, 1, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 2, 1};

}  // namespace

CTessiGraphicItemMyStuffTabPage::CTessiGraphicItemMyStuffTabPage(CBrowserHost* host, CWnd* parent)
    : CTabPageDlg(&pageTemplate(true), parent),
      m_pHost(host),
      m_language(host ? host->getLanguage() : nullptr) {}

// The lists are cleared here as well as in OnDestroy, because a page whose window was never made
// does not get that call.
CTessiGraphicItemMyStuffTabPage::~CTessiGraphicItemMyStuffTabPage() {
    if (m_hWnd) DestroyWindow();
    PXML::removeSceneList(&m_sceneList);
    PXML::removeAllOfList(&m_smileyList);
}

// The template passed to the constructor has the child style, which needs a parent window; a page
// without one uses the popup variant.
BOOL CTessiGraphicItemMyStuffTabPage::create() {
    return Create(m_pParentWnd ? m_pTemplate : &pageTemplate(false), m_pParentWnd);
}

// The text returned by getText is a temporary. It lives until the end of the full expression, so
// the CString is built from it in time; holding the c_str() pointer in a variable first would
// leave it dangling.
CString CTessiGraphicItemMyStuffTabPage::text(const wchar_t* key, const wchar_t* def) const {
    return CString(m_language ? m_language->getText(key, def).c_str() : def);
}

// The thumbnail list has to be created before showItemList, because fillThumbnails does nothing
// without its window. The visibility calls come after the listing, which shows or hides the same
// controls itself.
BOOL CTessiGraphicItemMyStuffTabPage::OnInitDialog() {
    CDialog::OnInitDialog();
    if (const auto skin = skinLibrary().SkinWindowSetExW)
        if (CWnd* search = GetDlgItem(IDC_BUTTON_SEARCH))
            skin(search->GetSafeHwnd(), dova::skin::kOptionSkinButton, 13, 1, L"Res\\dova.urf", 0, 0);
    RECT client{};
    GetClientRect(&client);
    // The list ends above the buttons and is never taller than 370.
    const int listBottom = std::min<int>(40 + 370, std::max<int>(41, static_cast<int>(client.bottom) - 40));
    m_list.Create(WS_CHILD | WS_VISIBLE | LVS_ICON | LVS_SINGLESEL, CRect(0, 40, client.right, listBottom),
                  this, IDC_LIST_SCENES);
    m_list.EnableCellToolTips();
    showItemList(m_kind, m_category, "");
    loadLanguage();
    showItem(IDC_SAVE_3D_ACCESSORY_BTN, false);
    showItem(IDC_COMBO_CATEGORY, m_showCategoryFilter);
    showItem(IDC_STATIC_CATEGORY, m_showCategoryFilter);
    // The picture shows one image in every state, at the image's size.
    if (m_picture.SubclassDlgItem(IDC_STUFF_PICTURE, this)) {
        const std::wstring normal = readSkinSection(L"DovaDlg_Stuff1")[0];
        m_picture.SetImages(normal.c_str(), normal.c_str(), normal.c_str(), normal.c_str(), normal.c_str());
        m_picture.LoadImageAndResize(normal.c_str());
    }
    // No button starts below the row at 405.
    for (int id : {IDC_BUTTON_PLAY, IDC_BUTTON_REMOVE, IDC_REMOVE_ALL_BTN, IDC_BUTTON_UPDATE,
                   IDC_SAVE_3D_ACCESSORY_BTN, IDC_STUFF_PICTURE}) {
        CWnd* button = GetDlgItem(id);
        if (!button) continue;
        CRect rc;
        button->GetWindowRect(&rc);
        ScreenToClient(&rc);
        // A button that starts at 420 moves up to 405 and keeps its left edge. The zero width and
        // height are ignored because of SWP_NOSIZE, and buttons at 405 or above stay where they
        // are.
        if (rc.top > 405) button->SetWindowPos(nullptr, rc.left, 405, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    }
    // The search row is hidden, but its controls still exist: OnShowWindow and OnButtonSearch go
    // on reading the edit box.
    for (int id : {IDC_BUTTON_SHOWALL, IDC_STATIC_SEARCH, IDC_EDIT_SEARCH, IDC_BUTTON_SEARCH})
        showItem(id, false);
    return TRUE;
}

// The member lists are emptied under the lock, and the block ends before the list window is
// destroyed, so the lock is not held during that call.
void CTessiGraphicItemMyStuffTabPage::OnDestroy() {
    {
        std::lock_guard lock(m_listMutex);
        PXML::removeSceneList(&m_sceneList);
        PXML::removeAllOfList(&m_smileyList);
    }
    if (m_list.m_hWnd) m_list.DestroyWindow();
    CTabPageDlg::OnDestroy();
}

// A missing window or control is passed over silently, so this and enableItem can be called before
// the page is created.
void CTessiGraphicItemMyStuffTabPage::showItem(int id, bool show) {
    if (CWnd* w = m_hWnd ? GetDlgItem(id) : nullptr) w->ShowWindow(show ? SW_SHOW : SW_HIDE);
}

void CTessiGraphicItemMyStuffTabPage::enableItem(int id, bool enable) {
    if (CWnd* w = m_hWnd ? GetDlgItem(id) : nullptr) w->EnableWindow(enable);
}

bool CTessiGraphicItemMyStuffTabPage::isButtonEnabled(int id) const {
    CWnd* w = m_hWnd ? GetDlgItem(id) : nullptr;
    return w && ::IsWindowEnabled(w->m_hWnd);
}

// The combo box is subclassed at first use, not in OnInitDialog, because showItemList already
// needs it during initialisation. The result is null before the window exists or when subclassing
// fails, and callers have to check for that.
CComboBox* CTessiGraphicItemMyStuffTabPage::categoryCombo() const {
    if (!m_hWnd) return nullptr;
    if (!m_comboCategory.GetSafeHwnd()) {
        HWND box = ::GetDlgItem(m_hWnd, IDC_COMBO_CATEGORY);
        if (!box || !m_comboCategory.SubclassWindow(box)) return nullptr;
    }
    return &m_comboCategory;
}

// Goes back to the page's own category and drops a search or a category chosen in the combo box,
// because neither of them is stored in m_category.
void CTessiGraphicItemMyStuffTabPage::refreshList() {
    showItemList(m_kind, m_category, "");
}

// A call that arrives while a listing is running is dropped, not queued, and its kind is not
// stored either. The category is used for this listing only and leaves m_category unchanged.
void CTessiGraphicItemMyStuffTabPage::showItemList(int kind, const CStringA& category,
                                                   const CStringA& search) {
    if (g_listing) return;
    g_listing = true;
    m_kind = kind;
    if (kind == kScenes || kind == kMyFaceScenes)
        showSceneListOnGUI(category, search, kind == kMyFaceScenes);
    else
        showSmileyListOnGUI(category, search);
    g_listing = false;
    // Both listing methods set the visibility of the category controls themselves, so the page's
    // own setting is applied after them to have the last word.
    showItem(IDC_COMBO_CATEGORY, m_showCategoryFilter);
    showItem(IDC_STATIC_CATEGORY, m_showCategoryFilter);
}

// files and tips run in parallel, one entry for each element of the member list and in its order.
// The selection is reset first, because the old row number may stand for a different item after
// the refill.
void CTessiGraphicItemMyStuffTabPage::fillThumbnails(const std::vector<CString>& files,
                                                     const std::vector<CString>& tips) {
    m_selectedIndex = -1;
    if (!m_list.m_hWnd) return;
    m_list.Clear();
    m_list.FillThumbnails(files, &tips, nullptr, 80, 80);
}

// Reads the local catalogue afresh each time, so a rebuilt catalogue shows up at the next listing.
// If it cannot be parsed, m_sceneList keeps what it held and those scenes are shown again.
void CTessiGraphicItemMyStuffTabPage::showSceneListOnGUI(const CStringA& category, const CStringA& search,
                                                         bool myFace) {
    if (!m_pHost) return;
    std::lock_guard lock(m_listMutex);
    PCatalog catalog;
    const std::string catalogPath = m_pHost->getLocalCatalogPathA();
    const bool parsed = PXML::parseCatalogXMLEncrypted(&catalog, CStringA(catalogPath.c_str()));
    logTrace("[CTessiGraphicItemMyStuffTabPage::showSceneListOnGUI]sEncryptedPCatalogXML:%s",
             catalogPath.c_str());
    if (parsed) {
        const std::string scenes = m_pHost->getRootPathA() + "\\" + "Scenes";
        const int count = PXML::getSceneListByCategory(&catalog, &m_sceneList, CStringA(scenes.c_str()),
                                                       category, search, myFace ? 1 : 0);
        logTrace(
            "[CTessiGraphicItemMyStuffTabPage::showSceneListOnGUI] getSceneListByCategory:%d, sCategory:%s, "
            "sSearch:%s, bMyFace:%d",
            count, category.GetString(), search.GetString(), myFace ? 1 : 0);
    }
    std::vector<CString> files, tips;
    // Each scene adds exactly one file and one tip, even if either is empty. Skipping a scene here
    // would shift the rows against m_sceneList, and playItem would start the wrong one.
    for (INT_PTR i = 0; i < m_sceneList.GetSize(); ++i) {
        PScene* scene = m_sceneList[i];
        const CStringA folder = scene->getFolderPath();
        files.emplace_back(m_pHost->findThumbnail(folder.GetString()).c_str());
        tips.push_back(buildItemTip(scene->getName(), scene->getDescription()));
        logTrace("[CTessiGraphicItemMyStuffTabPage::showSceneListOnGUI] show Avatar xml:%s thumbnail:%s",
                 m_pHost->getSceneXmlPath(folder.GetString()).c_str(),
                 dova::wideToUtf8(files.back().GetString()).c_str());
    }
    fillThumbnails(files, tips);
    showItem(IDC_COMBO_CATEGORY, false);
    showItem(IDC_STATIC_CATEGORY, false);
    showItem(IDC_SAVE_3D_ACCESSORY_BTN, false);
}

// Works in stages: query the host's smileys by group, drop unwanted and repeated entries, fill the
// thumbnails, then rebuild the category combo box. All removals have to be finished before the
// thumbnails are filled, since rows and m_smileyList must match. A kind that belongs to none of
// the three groups skips the query and gets no categories.
void CTessiGraphicItemMyStuffTabPage::showSmileyListOnGUI(const CStringA& category, const CStringA& search) {
    if (!m_pHost) return;
    std::lock_guard lock(m_listMutex);
    const char* group = m_kind == kAccessories   ? "ACCESSORY"
                        : m_kind == kEffects     ? "EFFECT"
                        : m_kind == kBackgrounds ? "BACKGROUND"
                                                 : nullptr;
    CArray<CStringA, CStringA> categories;
    if (group) {
        // The old entries go first: with no collections the query would keep them.
        PXML::removeAllOfList(&m_smileyList);
        PXML::getSmileyList(m_pHost->getSmileysList(), &m_smileyList, group, category, search);
        // Runs from the end because RemoveAt moves the later entries down; counting upwards would
        // skip the entry after each one removed.
        if (m_kind == kAccessories)
            for (INT_PTR i = m_smileyList.GetSize() - 1; i >= 0; --i)
                if (!m_smileyList[i] || isDetectFail(m_smileyList[i]->getName())) m_smileyList.RemoveAt(i);
        PXML::getSmileyCategoryNameListByGroup(group, m_pHost->getSmileysList(), &categories);
    }
    // A collection read from several account folders (the user's and the default one) lists each
    // of its smileys once: the first copy stays.
    for (INT_PTR i = m_smileyList.GetSize() - 1; i > 0; --i)
        for (INT_PTR j = 0; j < i; ++j)
            if (m_smileyList[i] && m_smileyList[j] &&
                std::strcmp(m_smileyList[i]->getName(), m_smileyList[j]->getName()) == 0) {
                // With the names A, B, A the entry at index 2 matches the one at index 0 and is
                // removed, leaving A, B. The break is needed because index i no longer refers to
                // the entry that was being compared.
                m_smileyList.RemoveAt(i);
                break;
            }
    // The category is compared exactly, including letter case. On the accessories page this takes
    // out the items that the effects page shows.
    if (!m_excludedCategory.IsEmpty())
        for (INT_PTR i = m_smileyList.GetSize() - 1; i >= 0; --i) {
            PSmileys::PSmiley* s = m_smileyList[i];
            if (!s || std::strcmp(s->getCategory(), m_excludedCategory) == 0 || isDetectFail(s->getName()))
                m_smileyList.RemoveAt(i);
        }
    std::vector<CString> files, tips;
    for (INT_PTR i = 0; i < m_smileyList.GetSize(); ++i) {
        PSmileys::PSmiley* s = m_smileyList[i];
        files.push_back(wide(CStringA(m_pHost->getSmileyThumbnailPath(s).c_str())));
        tips.push_back(buildItemTip(s->getName(), s->getDescription()));
    }
    fillThumbnails(files, tips);

    showItem(IDC_COMBO_CATEGORY, true);
    showItem(IDC_STATIC_CATEGORY, true);
    if (CComboBox* combo = categoryCombo()) {
        // The combo's own notifications while it is refilled are not user choices.
        m_fillingCombo = true;
        // The choice is remembered by position, not by name. If position 4 was selected and only 3
        // entries remain, the first entry is selected instead.
        const int selected = combo->GetCurSel();
        combo->ResetContent();
        m_categoryNames.clear();
        // The entry for all categories has to come first, because OnSelchangeComboCategory takes
        // position 0 to mean no category filter.
        combo->AddString(
            (L"[" + std::wstring(text(L"MSG_ALL_CATEGORIES", L"All Categories").GetString()) + L"]").c_str());
        for (INT_PTR i = 0; i < categories.GetSize(); ++i) {
            const std::wstring name = dova::utf8ToWide(categories[i].GetString());
            // The category name serves both as the language key and as the default, so a name
            // without a translation appears unchanged. The map leads from the displayed text back
            // to the stored name, which the query needs.
            const std::wstring shown = text(name.c_str(), name.c_str()).GetString();
            combo->AddString(shown.c_str());
            m_categoryNames[shown] = categories[i];
        }
        if (selected >= 0 && selected < combo->GetCount())
            combo->SetCurSel(selected);
        else if (combo->GetCount() > 0)
            combo->SetCurSel(0);
        m_fillingCombo = false;
    }
}

// An empty or blank name gives an empty tip, without the label. Otherwise the tip is the MSG_NAME
// text, a colon, a space and the trimmed name.
CString CTessiGraphicItemMyStuffTabPage::buildItemTip(const CStringA& name, const CStringA& description) {
    const CStringA n = trimmed(name);
    (void)trimmed(description);  // the tip shows the name only
    if (n.IsEmpty()) return CString();
    return CString((std::wstring(text(L"MSG_NAME").GetString()) + L": " + wide(n).GetString()).c_str());
}

// Stores the selected row for the Play and Remove buttons and shows its name in the status line,
// if the page was given one. For a smiley, Play and Remove are set as opposites: a running one can
// be removed, a stopped one can be played.
void CTessiGraphicItemMyStuffTabPage::OnItemchangedListScenes(int item) {
    if (item == -1) return;
    std::lock_guard lock(m_listMutex);
    m_selectedIndex = item;
    if (isSceneKind()) {
        if (item >= m_sceneList.GetSize()) return;
        PScene* scene = m_sceneList[item];
        if (m_statusLine)
            m_statusLine->SetWindowText(buildItemTip(scene->getName(), scene->getDescription()));
        if (CWnd* play = m_hWnd ? GetDlgItem(IDC_BUTTON_PLAY) : nullptr)
            play->SetWindowText(text(L"IDC_BUTTON_PLAY"));
    } else {
        // Protects the index below when the view and the list differ in length, for instance after
        // OnDestroy has emptied the list.
        if (item >= m_smileyList.GetSize()) return;
        PSmileys::PSmiley* s = m_smileyList[item];
        if (m_statusLine) m_statusLine->SetWindowText(buildItemTip(s->getName(), s->getDescription()));
        const bool running = m_pHost && m_pHost->hasManager() && m_pHost->isSmileyRunning(s);
        enableItem(IDC_BUTTON_PLAY, !running);
        enableItem(IDC_BUTTON_REMOVE, running);
    }
}

// Applies a scene, or toggles a smiley: playing one that is already running stops it. Negative or
// too large row numbers end the call without effect, and so does a kind for which the table holds
// 2.
void CTessiGraphicItemMyStuffTabPage::playItem(int index) {
    if (index == -1 || !m_pHost) return;
    logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] WaitForSingleObject begin");
    std::lock_guard lock(m_listMutex);
    logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] WaitForSingleObject end");
    // The table is indexed by kind - 1: kind 1 gives 0 (scene), kind 4 gives 1 (smiley) and kind 3
    // gives 2 (nothing). Kinds outside 1 to 16 also give 2 and do not read past the array.
    const int action = m_kind >= 1 && m_kind <= 16 ? kPlayTable[m_kind - 1] : 2;
    if (action == 0) {
        if (index < 0 || index >= m_sceneList.GetSize()) return;
        PScene* scene = m_sceneList[index];
        logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] enter SHOW_SCENES");
        const std::string xml = m_pHost->getSceneXmlPath(scene->getFolderPath().GetString());
        logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] applyScene %s", xml.c_str());
        // The scene has to be selected before applyScene, which is called without arguments and so
        // is not told here which scene is meant.
        m_pHost->setSelectedSceneXml(dova::utf8ToWide(xml));
        if (m_pHost->applyScene()) {
            logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] SwitchDisplayMode");
            m_pHost->switchDisplayMode(0, false);
        }
        logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] SetCurrentMode");
        // The steps from here on run whether or not applyScene succeeded; only the mode switch
        // above depends on it. For a face scene the display modes are not all enabled, since
        // applying a face disables two of them.
        if (!m_pHost->isMyFaceScene()) m_pHost->enableAllDisplayModes();
        m_pHost->setCurrentDisplayMode(0);
        m_playedSceneIndex = index;
        if (CWnd* play = m_hWnd ? GetDlgItem(IDC_BUTTON_PLAY) : nullptr)
            play->SetWindowText(text(L"IDC_BUTTON_PLAY"));
        logTrace("[CTessiGraphicItemMyStuffTabPage::playItem] switchDetectFailSmiley");
        m_pHost->switchDetectFailSmiley(true);
        m_pHost->clearDetectFailActive();
        m_pHost->addUserEvent(scene->getName().GetString(), 0);
    } else if (action == 1) {
        if (index < 0 || index >= m_smileyList.GetSize() || !m_pHost->hasManager()) return;
        PSmileys::PSmiley* s = m_smileyList[index];
        bool started = false;
        if (m_pHost->isSmileyRunning(s)) {
            std::printf("playItem isSmileyRunning success %d \n", index);
            m_pHost->stopSmiley(s);
            showItem(IDC_SAVE_3D_ACCESSORY_BTN, false);
            // Comes after stopSmiley, because the view is given back only when no accessory is
            // running any more.
            restoreModeAfterAccessories();
        } else {
            const bool photoFace = m_pHost->isMyFaceScene();
            // A view the person chose since the last switch is theirs: nothing to go back to.
            if (m_modeSwitch.pending && (m_pHost->currentDisplayMode() != m_modeSwitch.toMode ||
                                         m_pHost->isAvatarVideoSwapped() != m_modeSwitch.toOverVideo))
                m_modeSwitch.pending = false;
            // Both values are taken before anything is switched, so that they can be compared with
            // the state after the start and stored as the way back.
            const int fromMode = m_pHost->currentDisplayMode();
            const bool fromOverVideo = m_pHost->isAvatarVideoSwapped();
            // A background picture is seen behind the avatar: it brings the avatar's own view back
            // (from over the video) instead of going over the video.
            const bool behindAvatar = showsBackgroundPicture(s);
            // The call toggles, so it is made only when the view is not yet as needed. An ordinary
            // accessory swaps when the avatar is not over the video, a background picture when it
            // is; in the other two cases the view is already right.
            if (!photoFace && m_kind == kAccessories && m_pHost->isAvatarVideoSwapped() == behindAvatar)
                m_pHost->switchAvatarVideoWindows(true);
            m_pHost->addUserEvent(s->getName().GetString(), 0);
            // With a photo face nothing is started: started stays false, so Play stays enabled and
            // Remove disabled.
            if (!photoFace) {
                logTrace("CTessiGraphicItemMyStuffTabPage::playItem begin play smiley");
                m_pHost->startSmiley(s);
                const int mode = behindAvatar ? 0 : 2;
                m_pHost->switchDisplayMode(mode, false);
                m_pHost->setCurrentDisplayMode(mode);
                started = true;
                // Only a start that changed what the view shows (the avatar's view or the live
                // video) is undone; the mode's number alone is the panel's.
                const bool overVideo = m_pHost->isAvatarVideoSwapped();
                // Starting from mode 0 beside the video, an ordinary accessory ends in mode 2 over
                // the video, and the record becomes {true, 0, 2, false, true}. While a record is
                // pending, a second accessory does not replace it, so the way back still leads to
                // the view before the first one.
                if (!m_modeSwitch.pending && fromMode >= 0 && fromOverVideo != overVideo)
                    m_modeSwitch = {true, fromMode, mode, fromOverVideo, overVideo};
            }
        }
        // Remove All is only ever switched on here: stopping one smiley does not mean that no
        // other is running.
        enableItem(IDC_BUTTON_PLAY, !started);
        enableItem(IDC_BUTTON_REMOVE, started);
        if (started) enableItem(IDC_REMOVE_ALL_BTN, true);
    }
}

// Scenes cannot be removed, so the call returns for the scene kinds. The view is restored last,
// after the smiley has been stopped, since a running accessory would prevent it.
void CTessiGraphicItemMyStuffTabPage::removeItem(int index) {
    if (index == -1 || !m_pHost || isSceneKind()) return;
    std::lock_guard lock(m_listMutex);
    if (index < 0 || index >= m_smileyList.GetSize() || !m_pHost->hasManager()) return;
    m_pHost->stopSmiley(m_smileyList[index]);
    showItem(IDC_SAVE_3D_ACCESSORY_BTN, false);
    enableItem(IDC_BUTTON_PLAY, true);
    enableItem(IDC_BUTTON_REMOVE, false);
    restoreModeAfterAccessories();
}

// Asks the host's whole smiley list and not m_smileyList, so accessories filtered out of this page
// count too. The detect_fail smileys are ignored; otherwise one of them could keep the earlier
// view from coming back. The caller has to make sure that m_pHost is not null.
bool CTessiGraphicItemMyStuffTabPage::anyAccessoryRunning() {
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> accessories;
    PXML::getSmileyList(m_pHost->getSmileysList(), &accessories, "ACCESSORY", "", "");
    for (INT_PTR i = 0; i < accessories.GetSize(); ++i)
        if (accessories[i] && !isDetectFail(accessories[i]->getName()) &&
            m_pHost->isSmileyRunning(accessories[i]))
            return true;
    return false;
}

void CTessiGraphicItemMyStuffTabPage::restoreModeAfterAccessories() {
    // A person who played an accessory from the avatar's view expects it back when the
    // accessory stops, as they left it (and the live video after a background picture).
    constexpr int kVideoMode = 3;
    if (!m_modeSwitch.pending || !m_pHost || !m_pHost->hasManager() || anyAccessoryRunning()) return;
    const ModeSwitch was = m_modeSwitch;
    // Cleared before the view is switched and before the early return below, so each record is
    // used once at most.
    m_modeSwitch.pending = false;
    if (m_pHost->currentDisplayMode() != was.toMode || m_pHost->isAvatarVideoSwapped() != was.toOverVideo)
        return;  // the person changed the view meanwhile
    logTrace("[CTessiGraphicItemMyStuffTabPage] back to display mode %d", was.fromMode);
    if (was.fromMode == kVideoMode) {
        // The video mode goes over the video its own way, which keeps the browser shown (its
        // switch without the person would hide it).
        m_pHost->switchDisplayMode(was.fromMode, true);
    } else {
        // The record exists only if the start changed the swapped state, so one more toggle
        // restores it. For {true, 0, 2, false, true} this takes the avatar off the video, and the
        // next call returns to mode 0.
        m_pHost->switchAvatarVideoWindows(true);
        m_pHost->switchDisplayMode(was.fromMode, false);
    }
    m_pHost->setCurrentDisplayMode(was.fromMode);
}

// Empties what is visible only. m_sceneList and m_smileyList keep their entries until the next
// listing or OnDestroy; the selection is reset so that Play and Remove find no row to act on.
void CTessiGraphicItemMyStuffTabPage::clearList() {
    std::lock_guard lock(m_listMutex);
    m_selectedIndex = -1;
    if (m_list.m_hWnd) m_list.Clear();
    if (CComboBox* combo = categoryCombo()) combo->ResetContent();
}

// Remove is missing from this set on purpose of its state: it depends on whether the selected
// smiley is running and has its own method below.
void CTessiGraphicItemMyStuffTabPage::enableControls(bool enable) {
    for (int id : {IDC_BUTTON_SHOWALL, IDC_COMBO_CATEGORY, IDC_EDIT_SEARCH, IDC_BUTTON_SEARCH,
                   IDC_BUTTON_UPDATE, IDC_BUTTON_PLAY, IDC_REMOVE_ALL_BTN})
        enableItem(id, enable);
}

void CTessiGraphicItemMyStuffTabPage::enableRemoveButton(bool enable) {
    enableItem(IDC_BUTTON_REMOVE, enable);
}

void CTessiGraphicItemMyStuffTabPage::enableUpdateButton(bool enable) {
    enableItem(IDC_BUTTON_UPDATE, enable);
}

// Compares names byte for byte, so "Hat" and "hat" count as different. The answer is also false
// when there is no host or manager to ask.
bool CTessiGraphicItemMyStuffTabPage::hasSmileyName(const CStringA& name) {
    if (!m_pHost || !m_pHost->hasManager()) return false;
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> all;
    PXML::getSmileyList(m_pHost->getSmileysList(), &all, "", "", "");
    for (INT_PTR i = 0; i < all.GetSize(); ++i)
        if (all[i] && std::strcmp(all[i]->getName(), name) == 0) return true;
    return false;
}

void CTessiGraphicItemMyStuffTabPage::loadLanguage() {
    if (!m_hWnd) return;
    // Each language key here has the same spelling as the control's identifier. Controls not in
    // this table keep the caption from the template, so a new translated control needs its own
    // pair.
    const std::pair<int, const wchar_t*> keys[] = {
        {IDC_BUTTON_SHOWALL, L"IDC_BUTTON_SHOWALL"},
        {IDC_STATIC_CATEGORY, L"IDC_STATIC_CATEGORY"},
        {IDC_STATIC_SEARCH, L"IDC_STATIC_SEARCH"},
        {IDC_BUTTON_UPDATE, L"IDC_BUTTON_UPDATE"},
        {IDC_BUTTON_PLAY, L"IDC_BUTTON_PLAY"},
        {IDC_BUTTON_REMOVE, L"IDC_BUTTON_REMOVE"},
        {IDC_REMOVE_ALL_BTN, L"IDC_REMOVE_ALL_BTN"},
        {IDC_SAVE_3D_ACCESSORY_BTN, L"IDC_SAVE_3D_ACCESSORY_BTN"},
    };
    for (const auto& [id, key] : keys)
        if (CWnd* w = GetDlgItem(id)) w->SetWindowText(text(key));
}

void CTessiGraphicItemMyStuffTabPage::OnButtonPlay() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnButtonPlay");
    const int selected = m_list.m_hWnd ? m_list.GetNextItem(-1, LVNI_SELECTED) : -1;
    // The selection in the list view goes first; the stored row is used when the view reports
    // none. If both are -1, playItem returns at once.
    playItem(selected >= 0 ? selected : m_selectedIndex);
}

void CTessiGraphicItemMyStuffTabPage::OnButtonRemove() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnButtonRemove");
    removeItem(m_selectedIndex);
}

void CTessiGraphicItemMyStuffTabPage::OnRemoveAllBtn() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnRemoveAllBtn");
    // All smileys are stopped before the view is restored, because restoreModeAfterAccessories
    // does nothing while an accessory is still running.
    if (m_pHost && m_pHost->hasManager()) m_pHost->stopAllSmileys();
    restoreModeAfterAccessories();
    enableItem(IDC_BUTTON_REMOVE, false);
    enableItem(IDC_REMOVE_ALL_BTN, false);
    showItem(IDC_SAVE_3D_ACCESSORY_BTN, false);
}

// Nothing is saved unless the name dialog is closed with OK. The item pages are refreshed after
// saving, so that their lists are read again with the new entry in place.
void CTessiGraphicItemMyStuffTabPage::OnSave3DAccessoryBtn() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnSave3DAccessoryBtn");
    if (!m_pHost || !m_pHost->hasManager()) return;
    CTessiSmileyNameDlg dlg(this, this);
    if (dlg.DoModal() != IDOK) return;
    m_pHost->saveCombined3DAccessory(dova::wideToUtf8(dlg.getName().GetString()));
    m_pHost->updateSmileyBar();
    m_pHost->refreshItemPages();
}

// When not logged in, one new login is tried. The update thread is started only after a login;
// otherwise the user gets the message about being online.
void CTessiGraphicItemMyStuffTabPage::OnButtonUpdate() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnButtonUpdate");
    if (!m_pHost) return;
    bool loggedIn = m_pHost->isLoggedIn();
    if (!loggedIn) loggedIn = m_pHost->relogin();
    if (loggedIn)
        m_pHost->createThreadUpdatePackages();
    else
        m_pHost->showMessage(text(L"MSG_ONLINE_MESSAGE").GetString());
}

// Searches within the page's own category and not the one chosen in the combo box. An empty edit
// box passes an empty search text.
void CTessiGraphicItemMyStuffTabPage::OnButtonSearch() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnButtonSearch");
    if (g_searching) return;
    g_searching = true;
    CString search;
    if (CWnd* edit = m_hWnd ? GetDlgItem(IDC_EDIT_SEARCH) : nullptr) edit->GetWindowText(search);
    showItemList(m_kind, m_category, CStringA(dova::wideToUtf8(search.GetString()).c_str()));
    g_searching = false;
}

void CTessiGraphicItemMyStuffTabPage::OnButtonShowall() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnButtonShowall");
    showItemList(m_kind, m_category, "");
    // Done after the listing, because the listing puts the combo box back to its old position.
    // SetCurSel sends no CBN_SELCHANGE, so this does not start another listing.
    if (CComboBox* combo = categoryCombo()) combo->SetCurSel(0);
}

// Position 0 lists without a category; any other position is turned back from the displayed text
// into the stored category name. m_category does not change, so refreshList later returns to the
// page's own category.
void CTessiGraphicItemMyStuffTabPage::OnSelchangeComboCategory() {
    logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnSelchangeComboCategory");
    CComboBox* combo = categoryCombo();
    const int selected = combo ? combo->GetCurSel() : -1;
    if (selected < 0) return;
    if (selected == 0) {
        showItemList(m_kind, "", "");
        return;
    }
    CString shown;
    combo->GetLBText(selected, shown);
    // A copy: the listing rebuilds the map.
    const auto it = m_categoryNames.find(shown.GetString());
    // A text that is not in the map is used as the category name itself, converted to UTF-8.
    const CStringA category =
        it != m_categoryNames.end() ? it->second : CStringA(dova::wideToUtf8(shown.GetString()).c_str());
    showSmileyListOnGUI(category, "");
}

bool CTessiGraphicItemMyStuffTabPage::OnPageKey(WPARAM key) {
    if (key == VK_RETURN) {
        OnButtonSearch();
        return false;  // the dialog handles Return too
    }
    // F5 is consumed on every kind of page, but only the scene page rebuilds the catalogue. The
    // rebuild has to come before refreshList, which reads that catalogue.
    if (key == VK_F5) {
        if (m_kind == kScenes && m_pHost) {
            m_pHost->rebuildLocalCatalog();
            refreshList();
        }
        return true;
    }
    return false;
}

// Keys are examined before they are dispatched, so F5 works while a child control has the focus. A
// key for which OnPageKey returns false continues on its normal way.
BOOL CTessiGraphicItemMyStuffTabPage::PreTranslateMessage(MSG* msg) {
    if (msg->message == WM_KEYDOWN && OnPageKey(msg->wParam)) return TRUE;
    return CTabPageDlg::PreTranslateMessage(msg);
}

// Runs on showing and on hiding alike. A search text left in the box is dropped and the full list
// restored; as the box is empty afterwards, the next change of visibility does not list again.
void CTessiGraphicItemMyStuffTabPage::OnShowWindow(BOOL show, UINT status) {
    CTabPageDlg::OnShowWindow(show, status);
    CWnd* edit = m_hWnd ? GetDlgItem(IDC_EDIT_SEARCH) : nullptr;
    if (!edit) return;
    CString search;
    edit->GetWindowText(search);
    if (!search.IsEmpty()) {
        OnButtonShowall();
        edit->SetWindowText(L"");
    }
}

BOOL CTessiGraphicItemMyStuffTabPage::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam), code = HIWORD(wParam);
    switch (id) {
        case IDC_BUTTON_PLAY:
            OnButtonPlay();
            return TRUE;
        case IDC_BUTTON_REMOVE:
            OnButtonRemove();
            return TRUE;
        case IDC_REMOVE_ALL_BTN:
            OnRemoveAllBtn();
            return TRUE;
        case IDC_BUTTON_UPDATE:
            OnButtonUpdate();
            return TRUE;
        case IDC_SAVE_3D_ACCESSORY_BTN:
            OnSave3DAccessoryBtn();
            return TRUE;
        case IDC_BUTTON_SHOWALL:
            OnButtonShowall();
            return TRUE;
        case IDC_BUTTON_SEARCH:
            OnButtonSearch();
            return TRUE;
        case IDC_COMBO_CATEGORY:
            // A combo box also reports focus changes and dropping down, so only a change of
            // selection counts, and only while the box is not being refilled.
            if (code == CBN_SELCHANGE && !m_fillingCombo) OnSelchangeComboCategory();
            return TRUE;
        default:
            break;
    }
    return CTabPageDlg::OnCommand(wParam, lParam);
}

BOOL CTessiGraphicItemMyStuffTabPage::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) {
    auto* hdr = reinterpret_cast<NMHDR*>(lParam);
    if (hdr && hdr->idFrom == IDC_LIST_SCENES) {
        if (hdr->code == NM_DBLCLK) {
            logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnDblclkListScenes");
            // The row number is -1 when the click lands beside the items; playItem and removeItem
            // both return at once for that value.
            playItem(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
            return TRUE;
        }
        if (hdr->code == NM_RDBLCLK) {
            logTrace("[Event] CTessiGraphicItemMyStuffTabPage::OnRdblclkListScenes");
            removeItem(reinterpret_cast<NMITEMACTIVATE*>(lParam)->iItem);
            return TRUE;
        }
        if (hdr->code == LVN_ITEMCHANGED) {
            auto* lv = reinterpret_cast<NMLISTVIEW*>(lParam);
            // The notification also comes when an item loses its selection or changes another
            // state. Acting on those would overwrite m_selectedIndex with the row just left.
            if (lv->uNewState & LVIS_SELECTED) OnItemchangedListScenes(lv->iItem);
            return TRUE;
        }
    }
    return CTabPageDlg::OnNotify(wParam, lParam, result);
}

int CTessiGraphicItemMyStuffTabPage::GetItemCount() const {
    return m_list.m_hWnd ? m_list.GetItemCount() : 0;
}

// Returns copies of the names in row order, so the caller holds no pointers into lists that the
// next listing replaces. The const_cast is there only because locking changes the mutex.
std::vector<std::string> CTessiGraphicItemMyStuffTabPage::listedNames() const {
    std::vector<std::string> names;
    auto& self = const_cast<CTessiGraphicItemMyStuffTabPage&>(*this);
    std::lock_guard lock(self.m_listMutex);
    if (isSceneKind())
        for (INT_PTR i = 0; i < m_sceneList.GetSize(); ++i)
            names.push_back(m_sceneList[i]->getName().GetString());
    else
        for (INT_PTR i = 0; i < m_smileyList.GetSize(); ++i)
            names.push_back(m_smileyList[i]->getName().GetString());
    return names;
}
