// One page of the content browser: the installed scenes or smileys of one kind
// as a thumbnail grid, with play, stop, search and category filter.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "controls/DialogTabCtrl.h"
#include "controls/PictureButton.h"
#include "controls/ThumbnailListCtrl.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "mfc/CArray.h"

class CBrowserHost;
class CTessiLanguage;

class CTessiGraphicItemMyStuffTabPage : public CTabPageDlg {
public:
    static constexpr int IDD = 147;
    enum : int {
        IDC_LIST_SCENES = 1023,
        IDC_BUTTON_SHOWALL = 1027,
        IDC_STATIC_CATEGORY = 1028,
        IDC_COMBO_CATEGORY = 1030,
        IDC_EDIT_SEARCH = 1031,
        IDC_BUTTON_SEARCH = 1032,
        IDC_BUTTON_UPDATE = 1034,
        IDC_BUTTON_PLAY = 1035,
        IDC_BUTTON_REMOVE = 1036,
        IDC_REMOVE_ALL_BTN = 1038,
        IDC_SAVE_3D_ACCESSORY_BTN = 1039,
        IDC_STATIC_SEARCH = 1081,
        IDC_STUFF_PICTURE = 1162,
    };
    enum Kind : int { kScenes = 1, kMyFaceScenes = 2, kAccessories = 4, kEffects = 8, kBackgrounds = 16 };

    CTessiGraphicItemMyStuffTabPage(CBrowserHost* host, CWnd* parent = nullptr);
    ~CTessiGraphicItemMyStuffTabPage() override;

    // Set by the creator before create().
    int m_kind = kScenes;
    CStringA m_category;
    CStringA m_excludedCategory;
    bool m_showCategoryFilter = false;
    // The browser's status line (edit 1107), or none.
    CWnd* m_statusLine = nullptr;

    BOOL create();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void OnDestroy() override;

    void refreshList();
    void showItemList(int kind, const CStringA& category, const CStringA& search);
    void showSceneListOnGUI(const CStringA& category, const CStringA& search, bool myFace);
    void showSmileyListOnGUI(const CStringA& category, const CStringA& search);
    void playItem(int index);
    void removeItem(int index);
    void clearList();
    void enableControls(bool enable);
    void enableRemoveButton(bool enable);
    void enableUpdateButton(bool enable);
    bool hasSmileyName(const CStringA& name);
    void loadLanguage();
    CString buildItemTip(const CStringA& name, const CStringA& description);

    // Handlers (the controls call them; tests may too).
    void OnItemchangedListScenes(int item);
    void OnButtonPlay();
    void OnButtonRemove();
    void OnRemoveAllBtn();
    void OnButtonUpdate();
    // Names the running accessories and saves them as one accessory.
    void OnSave3DAccessoryBtn();
    void OnButtonSearch();
    void OnButtonShowall();
    void OnSelchangeComboCategory();
    // F5 / Return as the page's key handling sees them; true when the key was taken.
    bool OnPageKey(WPARAM key);

    int GetItemCount() const;
    // Names of the listed items, in list order.
    std::vector<std::string> listedNames() const;
    int selectedIndex() const { return m_selectedIndex; }
    bool isButtonEnabled(int id) const;
    CComboBox* categoryCombo() const;
    CThumbnailListCtrl* thumbnailList() { return &m_list; }
    CTessiLanguage* language() const { return m_language; }

private:
    // The category box bound once, so callers get a real combo-box object.
    mutable CComboBox m_comboCategory;
    CString text(const wchar_t* key, const wchar_t* def = L"") const;
    void fillThumbnails(const std::vector<CString>& files, const std::vector<CString>& tips);
    void showItem(int id, bool show);
    void enableItem(int id, bool enable);
    bool isSceneKind() const { return m_kind == kScenes || m_kind == kMyFaceScenes; }
    // After the last running accessory stopped: the display mode the first one switched from.
    void restoreModeAfterAccessories();
    bool anyAccessoryRunning();

    CBrowserHost* m_pHost;
    CTessiLanguage* m_language;
    CThumbnailListCtrl m_list;
    CPictureButton m_picture;  // 1162: a decoration, no command
    CArray<PScene*, PScene*> m_sceneList;
    CArray<PSmileys::PSmiley*, PSmileys::PSmiley*> m_smileyList;
    std::map<std::wstring, CStringA> m_categoryNames;
    std::recursive_mutex m_listMutex;
    int m_selectedIndex = -1;
    int m_playedSceneIndex = -1;
    // The view an accessory's start left (mode and layout), and the one it found.
    struct ModeSwitch {
        bool pending = false;
        int fromMode = 0, toMode = 0;
        bool fromOverVideo = false, toOverVideo = false;
    } m_modeSwitch;
    bool m_fillingCombo = false;
};
