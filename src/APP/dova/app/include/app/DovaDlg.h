// The main window: owns the configuration, the language texts, the server
// connection, the graphics and tracking manager, the virtual-camera output and
// the windows around them, and runs the program from login to shutdown.
#pragma once

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/RunScript.h"
#include "app/VirtualCamOffer.h"
#include "base/Event.h"
#include "browser/BrowserHost.h"
#include "browser/FaceHost.h"
#include "browser/RecordBarHost.h"
#include "browser/StandardSmileyPanel.h"
#include "browser/TessiGraphicBrowserDlg.h"
#include "browser/TessiRecordDlg.h"
#include "browser/TessiSettingDlg.h"
#include "controls/DisplayModePanel.h"
#include "controls/DovaMainWindow.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlLabel.h"
#include "controls/PictureButton.h"
#include "eventtally/EventTally.h"
#include "graphics/GFXVirtualWebcam.h"
#include "graphics/GFXViewManager.h"
#include "online/Assistant.h"
#include "online/OnlineHost.h"
#include "online/TessiClientProtocolManager.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "shell/TessimondMainWindow.h"
#include "shell/TessimondManager.h"
#include "ui/Afx.h"

class CTessiDownloadProgressDlg;
class CTessiLoginDlgNewEng;
class CTessiHtmlCtrl;
class CPageCacheUtil;
class PCatalog;
namespace dova::online {
struct CatalogRecovery;
}

class CDovaDlg : public CDialog,
                 public CRecordBarHost,
                 public CSmileyPanelHost,
                 public CBrowserHost,
                 public CSettingHost,
                 public CFaceHost,
                 public CTessimondMainWindow,
                 public CDovaOnlineHost {
public:
    static constexpr int IDD = 102;
    enum : int {
        IDC_BTN_VIDEO = 1110,
        IDC_BTN_PHOTO = 1111,
        IDC_BTN_CALIBRATE = 1112,
        IDC_BTN_SMILEY = 1114,
        IDC_BTN_VIEW = 1115,
        IDC_BTN_BROWSER = 1116,
        IDC_BTN_RECORD_START = 1117,
        IDC_BTN_RECORD_STOP = 1118,
        IDC_BTN_RECORD_PLAY = 1119,
        IDC_STATIC_RECORD_TIME = 1120,
        IDC_BTN_BIGHEAD = 1121,
        IDC_BTN_GUIDANCE = 1122,
        IDC_BTN_SPEAKER = 1138,
        IDC_BTN_SPEAKER_OFF = 1140,
        IDC_BTN_TIME = 1143,
        IDC_BTN_TEST1 = 1144,
        IDC_BTN_TEST2 = 1145,
        IDC_BTN_TEST3 = 1146,
        IDC_STATIC_GUIDANCE = 1158,
        IDC_COMBO_EFFECT = 1022,
        IDC_STATIC_VIDEO = 1029,
        IDC_STATIC_AVATAR = 1064,
        IDC_BANNER = 1066,
    };
    enum DisplayMode : int {
        DOVA_DISPLAY_MODE_AVATAR = 0,
        DOVA_DISPLAY_MODE_BIGHEAD = 1,
        DOVA_DISPLAY_MODE_ACCESSORIES = 2,
        DOVA_DISPLAY_MODE_VIDEO = 3,
        DOVA_DISPLAY_MODE_NONE = -1,
    };
    // User messages (fixed numbers; other windows and threads send them).
    static constexpr UINT WM_INIT_ENGINE = WM_USER + 1210;
    static constexpr UINT WM_APPLY_SCENE = WM_USER + 1211;
    static constexpr UINT WM_TRAY_NOTIFY = WM_USER + 1213;
    static constexpr UINT WM_UPDATE_TABS = WM_USER + 1214;
    static constexpr UINT WM_RELOGIN = WM_USER + 1215;
    static constexpr UINT WM_END_DIALOG = WM_USER + 1216;
    static constexpr UINT WM_SNAP_BROWSER = WM_USER + 1217;
    static constexpr UINT WM_AUDT_MESSAGE = WM_APP + 100;
    // Runs a task posted by postToUiThread.
    static constexpr UINT WM_RUN_TASK = WM_APP + 101;
    static constexpr UINT_PTR kTimerTooltip = 1004, kTimerFeed = 1005, kTimerRecordClock = 1985;
    // Once a second: whether the video source still sends pictures.
    static constexpr UINT_PTR kTimerSourceWatch = 1986;
    static constexpr const char* kVirtualCamName = "Dova Live Cam";

    explicit CDovaDlg(CWnd* parent = nullptr);
    ~CDovaDlg() override;

    // Accessors the other windows use.
    CTessiConfig* getConfig() override { return &m_config; }
    CTessiLanguage* getLanguage() override { return &m_language; }
    CTessiClientProtocolManager* getProtocolManager() override { return &m_protocolManager; }
    CTessimondManager* getTessimondManager() { return &m_manager; }
    std::wstring getRootPath() override;
    std::string getLocalCatalogPathA() override { return m_sLocalCatalogPath; }
    std::wstring getLocalCatalogPath(const std::wstring& userName) override;
    std::wstring getSceneGalleryPath(const std::wstring& userName);
    std::string getScenesPathA();
    std::string getAvatarsPathA();
    std::string getSmileysPathA();
    const std::wstring& selectedScene() const { return m_sSelectedSceneXmlLocation; }
    void setSelectedScene(const std::wstring& path) { m_sSelectedSceneXmlLocation = path; }
    const GFXViewManager::ST_GRAPHIC_PATHS& graphicPaths() const { return m_paths; }

    // Start-up.
    BOOL OnInitDialog() override;
    // Starts the script that drives this window without a user. The window owns it: its
    // thread calls the window until it is joined, first thing when the window goes.
    void startRunScript(std::vector<dova::app::RunStep> steps);
    bool runLoginDialog(bool startUp);
    void rememberWindow();
    void restoreWindow();
    void parkWindow(int x, int y) override;
    LRESULT initEngine();
    void loadWebcam() override;
    bool isEngineReady() override { return m_bEngineReady.load(); }

    // Messages, timers and the virtual-camera feed.
    void notifyLoadScene(const std::wstring& sceneFile, bool post) override;
    void notifyUpdateTabs(bool reload, bool post) override;
    void startVirtualWebcamFeed(bool retried);
    void stopVirtualWebcamFeed();
    bool startVirtualWebcam();
    bool isFeedRunning() const { return m_bVirtualWebcamRunning; }
    void feedVirtualWebcam();
    void updateTabs(bool reload);
    void onAudtMessage(WPARAM code, const wchar_t* text);
    // The running update's record, whose events answer code 130 (tests set their own).
    void setUpdateRecord(CAUDownloadThread* record) { m_pUpdateRecord = record; }
    void snapBrowser();
    // "mm:ss" of the record clock from its start to now, in tick-count milliseconds.
    static std::wstring recordClockText(DWORD start, DWORD now);

    // Scenes, display modes and layout.
    void lockDovaSynchObject() override;
    void unlockDovaSynchObject() override;
    // Also the face windows' call: a photo face applied with the warning allowed.
    bool applyScene(const std::wstring& face, bool warn) override;
    LRESULT OnApplyScene(WPARAM index);
    HRESULT SwitchDisplayMode(int mode, BOOL userAction) override;
    void reapplyDisplayMode() override;
    int switchAvatarVideoWindows(bool force) override;
    void alignAvatarVideoWindow();
    void setAvatarVideoWindowAlign(int align);
    void resize(bool maximize);
    void enterFullScreen();
    void leaveFullScreen();
    bool isFullScreen() const { return m_bFullScreen; }
    bool isMyFaceScene() override;
    void setRecordingMode(bool on) override;

    // What the smiley panel asks of the manager.
    CArray<PSmileys*, PSmileys*>* getSmileysList() override { return m_manager.getSmileysList(); }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley* smiley) override {
        return m_manager.getSmileyThumbnailPath(smiley);
    }
    bool startSmiley(PSmileys::PSmiley* smiley) override { return m_manager.startSmiley(smiley); }

    // What the record bar asks of the main window and its manager.
    int getRecordMode() override { return m_nRecordMode; }
    void setRecordMode(int mode) override { m_nRecordMode = mode; }
    void getRecordSettings(int& mode, int& bitRate) override;
    int getBackBufferWidth() override { return m_manager.getBackBufferWidth(); }
    int getBackBufferHeight() override { return m_manager.getBackBufferHeight(); }
    int setBackBufferSize(int width, int height) override;
    void resizeBackBuffer(int width, int height) override { m_manager.resizeBackBuffer(width, height); }
    bool hasView() override { return m_manager.getView() != nullptr; }
    bool initOffScreenBuffer(int width, int height, bool flip, int bufferId, int format) override;
    void uninitOffScreenBuffer(int bufferId) override;
    void setGetOffScreenBufferCallBack(int bufferId, FrameCallBack callback) override;
    // The view writes the picture on its render thread: this waits (bounded) until the file is there.
    bool captureImage(const std::wstring& path, int width, int height) override;
    int getDisplayMode() const { return m_nDisplayMode; }
    int getStatusObjOnApp() const { return m_eStatusObjOnApp; }

    // Local catalogue and package update.
    void checkLocalCatalog() override;
    void rebuildLocalCatalog() override;
    bool createThreadUpdatePackages() override;
    void updatePackages(bool all, bool ask, bool showErrorWhenFinished);
    // Gives the rebuilt entries of the stored catalogue that a sync's answer names the server's
    // numbers (dova::online::adoptStandIns); `adopted` gets the answer's packages now listed.
    void adoptRebuiltEntries(PCatalog& answer, std::vector<int>& adopted);
    // Ends the open question boxes this window owns that carry `caption`, answered No.
    void endQuestionBoxes(const std::wstring& caption);
    void waitFinishUpdatePackage();
    // Asks the living main window (any thread) to save the settings and close as File > Exit
    // does, without the question; false when no main window lives.
    static bool endOnSignal(int sig);
    // Saves the newest main window's settings from any thread, for an end that cannot go through
    // the window (the display is lost); false when there is no such window.
    static bool saveSettingsAtEnd();
    // Tells the user (and the log) that a damaged catalogue was kept aside and rebuilt.
    void tellCatalogRecovered(const dova::online::CatalogRecovery& recovery);

    // The smileys' sound output; without one the program goes on silent and says so.
    void initSoundManager();

    // Menus, keys, usage events, login renewal and shutdown.
    void loadLanguage();
    void updateLanguageFromConfig(bool retext) override;
    void addUserEvent(const std::wstring& item, int id);
    void addButtonEvent(int id);
    bool relogin(bool ask) override;
    std::wstring getLoginErrorText(int status) override;
    std::wstring getLoginErrorTextForStatus() override { return getLoginErrorText(m_nLastLoginStatus); }
    void showBanner();
    void showManual();
    // The manual page for a configured language type: a page of the install, or a web page.
    static const wchar_t* manualFor(int languageType);
    // Test seam: the machine the virtual-camera offer looks at (null: the real one).
    void setVirtualCamSystem(dova::app::VirtualCamSystem* system) { m_virtualCamSystem = system; }
    dova::app::VirtualCamSystem& virtualCamSystem();
    void runStreamingClient();
    void updateApplication();
    void closeDialog(bool ask);
    void createThreadToEndDialog();
    bool isClosing() const { return m_bClosing.load(); }

    // Buttons, skins, browser and detect-fail smileys.
    std::wstring takeWebcamSnapshot() override;
    void showGraphicBrowser();
    void showGraphicBrowserPage(int tab, int subPage) override;
    void refreshMyStuffList() override;
    void updateSmileyBar() override {}
    void skinButton(UINT controlId, const std::wstring& section) override;
    void skinButtonImages(UINT controlId, const std::wstring& section);
    void switchDetectFailSmiley(bool faceFound) override;
    void createRecordBar();
    CTessiGraphicBrowserDlg* getBrowser() const { return m_pBrowser.get(); }
    CTessiRecordDlg* getRecordBar() const { return m_pRecordDlg.get(); }
    CTessiDownloadProgressDlg* getDownloadDialog() const { return m_pDownloadDlg.get(); }
    CStandardSmileyPanel* getStandardSmileyPanel() const { return m_pSmileyPanel.get(); }
    CDisplayModePanel* getDisplayModePanel() const { return m_pDisplayModePanel.get(); }
    CToolTipCtrl& getToolTip() { return m_toolTip; }

    // What the manager asks of the main window.
    void postToUiThread(std::function<void()> task) override;
    void setGuidanceText(COLORREF colour, const std::wstring& before, const std::wstring& linkText,
                         const std::wstring& linkAddress, const std::wstring& after) override;
    int getTrackingStatusState() override { return m_nTrackingStatusState.load(); }
    void setTrackingStatusState(int state) override { m_nTrackingStatusState = state; }
    bool isDetectFailActive() override { return m_bDetectFailActive.load(); }
    void setDetectFailActive(bool active) override { m_bDetectFailActive = active; }
    bool isSavingPhoto() override { return m_bSavingPhoto.load(); }
    void setSavingPhoto(bool saving) override { m_bSavingPhoto = saving; }
    std::wstring guidanceText() const { return m_sGuidanceText; }

    // What the online windows ask of the main window.
    CWnd* getHostWindow() override { return this; }
    std::wstring getSceneFilePath(PScene* scene) override;
    void requestEngineStart() override;
    void setLoggedInOnce() override { m_bLoggedInOnce = true; }
    CPageCacheUtil* getPageCacheUtil() override;

    // Window messages.
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnTimer(UINT_PTR id) override;
    void OnCancel() override;
    void OnOK() override {}

    // What the content browser and its item pages ask (the rest is above).
    std::string getRootPathA() override { return m_paths.szRootPath; }
    bool hasManager() override { return true; }
    bool isSmileyRunning(PSmileys::PSmiley* smiley) override { return m_manager.isSmileyRunning(smiley); }
    bool stopSmiley(PSmileys::PSmiley* smiley) override { return m_manager.stopSmiley(smiley); }
    void stopAllSmileys() override { m_manager.stopAllSmileys(); }
    bool saveCombined3DAccessory(const std::string& name) override {
        return m_manager.saveCombined3DAccessory(CStringA(name.c_str()));
    }
    void refreshItemPages() override;
    std::wstring findThumbnail(const std::string& sceneFolder) override;
    std::string getSceneXmlPath(const std::string& sceneFolder) override;
    void setSelectedSceneXml(const std::wstring& sceneXml) override {
        m_sSelectedSceneXmlLocation = sceneXml;
    }
    bool applyScene() override { return applyScene(L"", true); }
    void switchDisplayMode(int mode, bool userAction) override { SwitchDisplayMode(mode, userAction); }
    int currentDisplayMode() override { return m_nDisplayMode; }
    void enableAllDisplayModes() override;
    void setCurrentDisplayMode(int mode) override;
    void clearDetectFailActive() override { m_bDetectFailActive = false; }
    void addUserEvent(const std::string& item, int id) override;
    bool isAvatarVideoSwapped() override { return m_bOverVideo; }
    bool hasHeadObject() override { return m_bHeadObject; }
    bool isLoggedIn() override { return m_bLoggedInOnce.load(); }
    // Logs in again when the server is or can be connected.
    bool relogin() override;
    void showMessage(const std::wstring& text) override;
    // The browser is about to move: the snap runs once the move is done.
    void browserMoved() override;
    bool isBrowserSnapped() const { return m_bBrowserSnapped; }

    // What the options dialog asks (the rest is above).
    void setCalibrationMessage(int show) override { m_manager.setCalibrationMessage(show); }
    void refreshVideoInputList() override { m_manager.refreshVideoInputList(); }
    std::vector<std::wstring> getVideoInputLocations() override;
    // Runs the options dialog modally (the Tools menu's Options...).
    INT_PTR runOptionsDialog();

    // What the face wizard and the My Faces page ask (the rest is above).
    std::wstring getFacesEntry() override;
    std::wstring getUserName() override { return m_config.getUserProfileSection()->getUserName(); }
    void refreshBrowserPages() override {
        if (m_pBrowser) m_pBrowser->refreshItemPages();
    }
    void enableDisplayMode(int mode, bool enable) override;
    void setBrowserStatusText(const std::wstring& text) override;

    // Tray icon as the window layer keeps it (no tray exists here).
    bool hasTrayIcon() const { return m_bTrayIcon; }

private:
    // The login window while one runs (UI thread only).
    CTessiLoginDlgNewEng* m_pLoginDlg = nullptr;
    std::atomic<bool> m_bInstallLeftoversCleaned{false};
    // One entry of the path table (260 bytes each, as the graphics manager reads them).
    static void setGraphicPath(char (&to)[260], const std::string& from);
    bool browserHasWindow() const { return m_pBrowser && m_pBrowser->GetSafeHwnd(); }
    bool browserVisible() const { return browserHasWindow() && m_pBrowser->IsWindowVisible(); }
    void showBrowserWindow(bool visible);
    // Moves the browser to the top of the z-order without sizing or activating it.
    void placeBrowser(int left, int top);
    void onShowWindowFirst();
    void onDestroy();
    void onMenuCommand(UINT id);
    bool onKeyDown(MSG* msg);
    void onTrayNotify(LPARAM mouseMessage);
    // The main window (and the browser the tray hid) shown, minimised or hidden, and brought forward.
    void showFromTray();
    void onButton(UINT id);
    void layoutRecordButtons();
    void placePanelAtButton(CPictureButtonPanel* panel, UINT buttonId);
    void setGraphicPathsForUser();
    void setMenuFeedState();
    void removeStartMenuEntries();
    void toggleTestButtons();
    bool dblClickCalibrate(MSG* msg, bool right);
    CMenu* toolsMenu();
    CPictureButton& button(UINT id);

    // Members with a class type, in construction order.
    CPictureButton m_btnTime, m_btnSpeakerOff, m_btnSpeaker, m_btnRecordPlay, m_btnRecordStop,
        m_btnRecordStart, m_btnView, m_btnBrowser, m_btnCalibrate, m_btnPhoto, m_btnVideo;
    CToolTipComboBox m_comboEffect;
    CStatic m_ctrlStcAvatar, m_ctrlStcVideo;
    CPictureButton m_btnBigHead, m_btnSmiley, m_btnGuidance;
    CHtmlLabel m_guidanceLabel;
    // The guidance line's font: the label keeps its handle, so it lives as long as the window.
    CFont m_guidanceFont;
    // Created by timer 1004 with the window as its one tool; every message is relayed to it.
    CToolTipCtrl m_toolTip;
    std::wstring m_sSelectedSceneXmlLocation;
    std::unique_ptr<CTessiHtmlCtrl> m_pBanner;
    CTessiClientProtocolManager m_protocolManager;
    CTessiConfig m_config;
    CTessiLanguage m_language;
    GFXVirtualWebcam m_virtualWebcam;
    dova::app::VirtualCamSystem* m_virtualCamSystem = nullptr;
    CTessimondManager m_manager;
    std::string m_sLocalCatalogPath;
    CAssistant m_assistant;
    Dv::EventTally m_eventTally;

    // Plain members.
    std::thread m_updatePackagesThread;
    std::atomic<bool> m_bUpdatePackagesRunning{false};
    std::atomic<bool> m_bAskingUpdate{false};  // the update's question is open
    std::wstring m_sUpdateQuestionCaption;     // its caption (set before the flag)
    std::thread m_endDialogThread;
    std::unique_ptr<dova::app::RunScript> m_runScript;
    std::atomic<bool> m_bEndDialogRunning{false};
    CRect m_rcInitialAvatar, m_rcRestore;
    std::unique_ptr<CTessiGraphicBrowserDlg> m_pBrowser;
    std::unique_ptr<CTessiDownloadProgressDlg> m_pDownloadDlg;
    std::unique_ptr<CTessiRecordDlg> m_pRecordDlg;
    int m_nRecordMode = 0;
    std::atomic<bool> m_bEngineReady{false};
    bool m_bFirstShowing = true;
    int m_eStatusObjOnApp = 0;
    bool m_bHeadObject = false;
    bool m_bRecording = false;
    DWORD m_sizingStyle = 0;  // what recording took from the frame (resizing, maximise)
    bool m_bVirtualWebcamRunning = false;
    bool m_bOverVideo = true;
    bool m_bFullScreen = false;
    std::atomic<bool> m_bClosing{false};
    std::atomic<bool> m_bLoggedInOnce{false};
    bool m_bLoginRunning = false;
    bool m_bStartedOffline = false;  // the start-up login ended without the server
    bool m_bAskingExit = false;      // "Do you want to exit dova?" is open
    CDialog* m_pAbout = nullptr;     // the About box while it is open
    std::recursive_mutex m_sceneMutex;
    std::mutex m_taskLock;
    std::deque<std::function<void()>> m_tasks;
    HWND m_hTaskWnd = nullptr;  // where tasks are posted while the window lives (under m_taskLock)
    GFXViewManager::ST_GRAPHIC_PATHS m_paths{};
    int m_nLastLoginStatus = -2;
    CAUDownloadThread* m_pUpdateRecord = nullptr;
    CRect m_rcRemembered;
    bool m_bRemembered = false;
    bool m_bEventTallyReady = false;
    int m_nDisplayMode = DOVA_DISPLAY_MODE_NONE;
    std::unique_ptr<CStandardSmileyPanel> m_pSmileyPanel;
    std::unique_ptr<CDisplayModePanel> m_pDisplayModePanel;
    int m_nAlignNext = 32, m_nAlignLast = 5;
    // Where the small window was when the view button hid it, and the avatar window it lay in
    // then: shown again there, it comes back to where it was.
    CRect m_rcSmallHidden, m_rcSmallHiddenIn;
    // The small window's place (and the view button's memory of it) as full screen began:
    // leaving full screen puts it back exactly there.
    CRect m_rcSmallBeforeFull, m_rcSmallHiddenBeforeFull, m_rcSmallHiddenInBeforeFull;
    bool m_bSmallWindowShown = true;
    int m_WidthOfVideoWindow = 0, m_HeightOfVideoWindow = 0, m_WidthOfAvatarWindow = 0,
        m_HeightOfAvatarWindow = 0;
    bool m_bBrowserSnapped = false;
    int m_nSnapOffset = 0;
    DWORD m_dwRecordClockStart = 0;
    bool m_bBrowserBusy = false;
    std::atomic<int> m_nTrackingStatusState{2};
    PSmileys::PSmiley* m_pDetectFail[3] = {nullptr, nullptr, nullptr};
    std::atomic<bool> m_bDetectFailActive{false};
    std::atomic<bool> m_bSavingPhoto{false};
    bool m_bBrowserHiddenByTray = false;
    bool m_bTrayIcon = false;
    std::unique_ptr<CMenu> m_menu;
    std::wstring m_sGuidanceText;
    std::unique_ptr<CPageCacheUtil> m_pageCache;
};
