/*
 * Tests the settings dialog with its video and general pages, against a fake host and real
 * configuration files in a private folder. The fixture writes the files, points the application
 * root at them and builds the configuration, which the host hands to the dialog. Tests set the
 * controls, call the handlers a user's action would reach, save or apply, and then compare the
 * host's counters with config.ini as read back from disk. A change must show up in both places,
 * and a cancelled or untouched setting in neither.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "../../../../platform/ui/tests/UiTestUtil.h"
#include "base/Path.h"
#include "base/Profile.h"
#include "browser/TessiSettingDlg.h"
#include "shell/TessiConfig.h"
#include "ui/UiSystem.h"
#include "shell/Utilities.h"
#include "shell/TessiLanguage.h"

namespace fs = std::filesystem;

namespace {

// Counts or stores what the dialog asks for instead of doing it. The configuration and language
// are borrowed pointers; the tests keep them alive while the dialog uses them.
class FakeSettingHost : public CSettingHost {
public:
    CTessiConfig* getConfig() override { return config; }
    CTessiLanguage* getLanguage() override { return language; }
    int getRecordMode() override { return recordMode; }
    void setRecordMode(int mode) override { recordMode = mode; }
    void loadWebcam() override { ++webcamLoads; }
    void setCalibrationMessage(int show) override { calibration = show; }
    void refreshVideoInputList() override { ++refreshes; }
    std::vector<std::wstring> getVideoInputLocations() override { return inputs; }
    // Takes user and password from the configuration at the moment of the call. That shows whether
    // the page put the typed values there before logging in, and not just afterwards.
    bool relogin(bool ask) override {
        EXPECT_TRUE(ask);
        loginUser = config->m_userProfile.getUserName();
        loginPassword = config->m_userProfile.getPassword();
        ++logins;
        return loginSucceeds;
    }
    void checkLocalCatalog() override { ++catalogChecks; }
    void refreshMyStuffList() override { ++myStuffRefreshes; }
    std::wstring getLoginErrorTextForStatus() override { return loginError; }
    void updateLanguageFromConfig(bool) override { ++languageUpdates; }

    CTessiConfig* config = nullptr;
    CTessiLanguage* language = nullptr;
    int recordMode = 2;
    // The calibration value starts at -1, which neither showing nor hiding would store, so "not
    // called" can be told apart from "called with 0".
    int webcamLoads = 0, refreshes = 0, calibration = -1;
    bool loginSucceeds = true;
    std::wstring loginUser, loginPassword, loginError = L"Wrong password";
    int logins = 0, catalogChecks = 0, myStuffRefreshes = 0, languageUpdates = 0;
    // The second name matches the "Cam B" of the configuration in its first letters but not in
    // case. The third is a file path in place of a camera.
    std::vector<std::wstring> inputs{L"USB Cam A", L"cam b (usb)", L"/videos/clip.avi"};
};

class AnsweringSettingDlg : public CTessiSettingDlg {
public:
    using CTessiSettingDlg::CTessiSettingDlg;
    // Replaces the question about the high resolution, so a test can accept or cancel it without a
    // box, and counts how often it was asked.
    int askHighResolution() override {
        ++asked;
        return answer;
    }
    int answer = IDOK;
    int asked = 0;
};

// An application root with the default settings and a config.ini the dialog writes.
class SettingDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together give each test its own folder, also when several runs
        // happen at the same time.
        m_dir = fs::temp_directory_path() / ("dova_setting_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        // The root is global to the process; the old one is kept here and put back in TearDown for
        // the tests that follow.
        m_oldRoot = dova::appRoot();
        // Must come before the configuration is created, since that gets no path of its own.
        dova::setAppRoot(m_dir.string());
        // The defaults and the user's file start out equal. Record mode 2, webcam "Cam B" and user
        // "someone" are the values the tests expect to find again when nothing was saved, and no
        // password is given.
        const char ini[] =
            "[Info]\r\nVersion=1.0.0.1\r\n[Record]\r\nMode=2\r\nBitRate=400\r\n[Video]\r\nInput_Webcam=Cam "
            "B\r\n"
            "[User Profile]\r\nUserName=someone\r\ncali_message=1\r\n";
        std::ofstream(m_dir / "config-default.ini", std::ios::binary) << ini;
        std::ofstream(m_dir / "config.ini", std::ios::binary) << ini;
        m_config = std::make_unique<CTessiConfig>();
        m_host.config = m_config.get();
        m_top = makeTop(600, 500);
    }
    // Takes things down in reverse: the dialog goes before its parent window and before the
    // configuration it reaches through the host.
    void TearDown() override {
        m_dialog.reset();
        DestroyWindow(m_top);
        m_config.reset();
        dova::setAppRoot(m_oldRoot);
        fs::remove_all(m_dir);
    }
    // Replaces an earlier dialog, so a reference from a previous call is no longer valid after the
    // next one.
    AnsweringSettingDlg& open() {
        m_dialog = std::make_unique<AnsweringSettingDlg>(&m_host, CWnd::FromHandle(m_top));
        EXPECT_TRUE(m_dialog->Create(nullptr, CWnd::FromHandle(m_top)));
        return *m_dialog;
    }
    // Loads the file again on each call, so it sees what reached the disk and not what the
    // configuration holds in memory. A missing key returns "<missing>" and cannot be mistaken for
    // an empty value.
    std::wstring saved(const wchar_t* section, const wchar_t* key) const {
        dova::ProfileDocument doc;
        doc.load((m_dir / "config.ini").string());
        const auto v = doc.get(section, key);
        return v ? *v : L"<missing>";
    }

    fs::path m_dir;
    std::string m_oldRoot;
    std::unique_ptr<CTessiConfig> m_config;
    FakeSettingHost m_host;
    HWND m_top = nullptr;
    std::unique_ptr<AnsweringSettingDlg> m_dialog;
};

}  // namespace

TEST_F(SettingDlgTest, OpensWithTheWebcamListAndTheRecordSize) {
    AnsweringSettingDlg& dlg = open();
    CTessiSettingVideoPage* page = dlg.videoPage();
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(dlg.isSaveEnabled());
    EXPECT_EQ(m_host.refreshes, 1);
    EXPECT_EQ(page->webcamCombo().GetCount(), 3);
    EXPECT_EQ(page->webcamCombo().GetCurSel(), 1) << "\"Cam B\" begins the second entry (any case)";
    EXPECT_EQ(page->qualityCombo().GetCount(), 2);
    EXPECT_EQ(page->qualityCombo().GetCurSel(), 0);
    EXPECT_EQ(page->IsDlgButtonChecked(CTessiSettingVideoPage::IDC_CHECK_CALIBRATION), 0u);

    // Mode 3 alone selects the second entry; the others, including 0 and 4, fall back to the
    // first. The fill is repeated for each mode because the selection is made there.
    const struct { int mode, entry; } modes[] = {{2, 0}, {3, 1}, {1, 0}, {4, 0}, {0, 0}};
    for (const auto& m : modes) {
        m_host.recordMode = m.mode;
        page->fillQualityCombo();
        EXPECT_EQ(page->qualityCombo().GetCurSel(), m.entry) << m.mode;
    }

    // F5 rebuilds the list; a name that begins no entry leaves no selection.
    m_host.inputs = {L"Other camera"};
    // The key message is handed straight to the dialog's filter, so the test needs neither focus
    // nor a message loop.
    MSG f5{};
    f5.hwnd = page->m_hWnd;
    f5.message = WM_KEYDOWN;
    f5.wParam = VK_F5;
    EXPECT_TRUE(dlg.PreTranslateMessage(&f5));
    EXPECT_EQ(m_host.refreshes, 2);
    EXPECT_EQ(page->webcamCombo().GetCount(), 1);
    EXPECT_EQ(page->webcamCombo().GetCurSel(), -1);
}

TEST_F(SettingDlgTest, CancelOnTheWarningKeepsTheRecordMode) {
    AnsweringSettingDlg& dlg = open();
    CTessiSettingVideoPage* page = dlg.videoPage();
    page->qualityCombo().SetCurSel(1);
    // Setting a selection from code sends no change notification in Windows, so the handler is
    // called by hand. Without it the dialog would not know that the size was touched.
    page->OnSelchangeCombRecordQuality();
    page->CheckDlgButton(CTessiSettingVideoPage::IDC_CHECK_DEFAULT, 1);
    EXPECT_TRUE(dlg.isSaveEnabled());
    dlg.answer = IDCANCEL;
    dlg.OnSave();
    EXPECT_EQ(dlg.asked, 1);
    EXPECT_EQ(m_host.recordMode, 2);
    // The list goes back to the mode still in force, so a second save would not ask again for a
    // size the user has declined.
    EXPECT_EQ(page->qualityCombo().GetCurSel(), 0);
    // The default box was checked, yet cancelling keeps the file at 2 as well.
    EXPECT_EQ(saved(L"Record", L"Mode"), L"2");
}

TEST_F(SettingDlgTest, AcceptedHighResolutionSetsTheModeAndTheDefaultWhenChecked) {
    // The unchecked pass has to come first: the checked one writes 3 into the file, and the
    // expected 2 could not be found after it.
    for (const bool asDefault : {false, true}) {
        m_host.recordMode = 2;
        // A new dialog in each pass, so its count of questions starts at 0 again.
        AnsweringSettingDlg& dlg = open();
        CTessiSettingVideoPage* page = dlg.videoPage();
        page->qualityCombo().SetCurSel(1);
        page->OnSelchangeCombRecordQuality();
        page->CheckDlgButton(CTessiSettingVideoPage::IDC_CHECK_DEFAULT, asDefault ? 1 : 0);
        dlg.OnSave();
        EXPECT_EQ(dlg.asked, 1);
        EXPECT_EQ(m_host.recordMode, 3);
        EXPECT_EQ(saved(L"Record", L"Mode"), asDefault ? L"3" : L"2") << asDefault;
    }
}

TEST_F(SettingDlgTest, OnlyChangesReachTheConfiguration) {
    AnsweringSettingDlg& dlg = open();
    CTessiSettingVideoPage* page = dlg.videoPage();
    // Just the webcam changes here; the record size and the calibration box are left alone to show
    // that saving does not write them back.
    page->webcamCombo().SetCurSel(2);
    page->OnSelchangeComboWebcam();
    dlg.OnSave();
    EXPECT_EQ(m_host.webcamLoads, 1);
    EXPECT_EQ(dlg.asked, 0);
    EXPECT_EQ(m_host.recordMode, 2) << "the record size was not touched";
    EXPECT_EQ(m_host.calibration, -1) << "the calibration message was not touched";
    EXPECT_EQ(saved(L"Video", L"Input_Webcam"), L"/videos/clip.avi");
    EXPECT_EQ(saved(L"Record", L"Mode"), L"2");
    EXPECT_EQ(saved(L"User Profile", L"cali_message"), L"1");
}

TEST_F(SettingDlgTest, NoVideoInputRecordsNoWebcamChange) {
    m_host.inputs.clear();
    AnsweringSettingDlg& dlg = open();
    CTessiSettingVideoPage* page = dlg.videoPage();
    EXPECT_EQ(page->webcamCombo().GetCount(), 0);
    // With an empty list there is no selection to take a name from, so the change must be ignored
    // and the configured "Cam B" survives the save.
    page->OnSelchangeComboWebcam();
    EXPECT_FALSE(dlg.isSaveEnabled());
    dlg.OnSave();
    EXPECT_EQ(m_host.webcamLoads, 0);
    EXPECT_EQ(saved(L"Video", L"Input_Webcam"), L"Cam B");
}

namespace {
class ShownGeneralPage : public CTessiSettingGeneralPage {
public:
    using CTessiSettingGeneralPage::CTessiSettingGeneralPage;
    // Keeps the error text in place of showing it, so a failed login does not stop the test.
    void showLoginError(const std::wstring& text) override { shown.push_back(text); }
    std::vector<std::wstring> shown;
};
}  // namespace

TEST_F(SettingDlgTest, GeneralPageLogsInWithTheTypedUserOrPutsTheOldOneBack) {
    // The failing pass runs first, while the file still says "someone"; the succeeding one then
    // replaces the name for good.
    for (const bool succeeds : {false, true}) {
        SCOPED_TRACE(succeeds);
        m_host.loginSucceeds = succeeds;
        m_host.logins = 0;
        ShownGeneralPage page(nullptr, &m_host, CWnd::FromHandle(m_top));
        ASSERT_TRUE(page.Create(CWnd::FromHandle(m_top)));
        EXPECT_FALSE(page.isApplyEnabled());
        EXPECT_TRUE(page.apply()) << "nothing to apply";
        EXPECT_EQ(m_host.logins, 0);

        page.userCombo().SetWindowText(L"newuser");
        // Sent by hand to stand for typing in the box; the page enables Apply in response.
        page.SendMessage(WM_COMMAND, MAKEWPARAM(CTessiSettingGeneralPage::IDC_COMBO_USER, CBN_EDITCHANGE), 0);
        page.SetDlgItemText(CTessiSettingGeneralPage::IDC_EDIT_PASSWORD, L"secret");
        EXPECT_TRUE(page.isApplyEnabled());
        // The result of apply is the result of the login, so a failure can be told apart from the
        // earlier case with nothing to apply, which returned true.
        EXPECT_EQ(page.apply(), succeeds);
        EXPECT_EQ(m_host.logins, 1);
        EXPECT_EQ(m_host.loginUser, L"newuser");
        EXPECT_EQ(m_host.loginPassword, L"secret");
        if (succeeds) {
            // This counter is not reset between the passes, so the 1 also proves that the failed
            // login before it did not start a catalog check. The same holds for the refresh below.
            EXPECT_EQ(m_host.catalogChecks, 1);
            EXPECT_EQ(m_host.myStuffRefreshes, 1);
            EXPECT_FALSE(page.isApplyEnabled());
            EXPECT_EQ(saved(L"User Profile", L"UserName"), L"newuser");
            EXPECT_TRUE(page.shown.empty());
        } else {
            // Login needs the typed user in the configuration, so after a failure both name and
            // password must be restored, in memory and in the file.
            EXPECT_EQ(m_config->m_userProfile.getUserName(), L"someone");
            EXPECT_EQ(m_config->m_userProfile.getPassword(), L"");
            EXPECT_EQ(page.shown, std::vector<std::wstring>{L"Wrong password"});
            EXPECT_EQ(saved(L"User Profile", L"UserName"), L"someone");
        }
        page.DestroyWindow();
    }
}

TEST_F(SettingDlgTest, GeneralPageLanguageStep) {
    ShownGeneralPage page(nullptr, &m_host, CWnd::FromHandle(m_top));
    ASSERT_TRUE(page.Create(CWnd::FromHandle(m_top)));
    ASSERT_EQ(page.languageCombo().GetCount(), 2);
    // The type is the entry number plus one. The steps go back and forth, so the last two each
    // have to change the type that the step before them set.
    const struct { int selection, type; } cases[] = {{1, 2}, {0, 1}, {1, 2}};
    for (const auto& c : cases) {
        page.languageCombo().SetCurSel(c.selection);
        page.applyLanguage();
        EXPECT_EQ(m_config->m_language.getType(), c.type) << c.selection;
    }
    page.DestroyWindow();
}

TEST_F(SettingDlgTest, VideoPageShowsItsTwoPicturesAndEveryLabelOnce) {
    // The program's own pictures and English texts, as an install has them.
    const fs::path content = DOVA_CONTENT_DIR;
    fs::create_directories(m_dir / "Images/App");
    for (const char* picture : {"webcam.gif", "video.gif"})
        fs::copy_file(content / "Images/App" / picture, m_dir / "Images/App" / picture);
    fs::copy_file(content / "Language-English.txt", m_dir / "Language-English.txt");
    CTessiLanguage language;
    language.loadLanguage(L"Language-English.txt");
    m_host.language = &language;
    AnsweringSettingDlg& dlg = open();
    dlg.ShowWindow(SW_SHOW);
    CTessiSettingVideoPage* page = dlg.videoPage();
    ASSERT_NE(page, nullptr);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    // Lets the waiting paint messages run; without this the capture could miss the pictures.
    dova::ui::pumpPending();
    ASSERT_TRUE(dova::ui::captureWindow(dlg.GetSafeHwnd(), px, w, h));
    // The captured pixels count from the window's top left corner while control rectangles are in
    // screen coordinates, so this origin is subtracted below.
    RECT outer{};
    dlg.GetWindowRect(&outer);
    // Each picture label holds its picture: dark pixels of the camera and of the film strip.
    for (int id : {CTessiSettingVideoPage::IDC_LABEL_WEBCAM, CTessiSettingVideoPage::IDC_LABEL_VIDEO}) {
        RECT rc{};
        ::GetWindowRect(::GetDlgItem(page->GetSafeHwnd(), id), &rc);
        int dark = 0;
        for (int y = rc.top - outer.top; y < rc.bottom - outer.top; ++y)
            for (int x = rc.left - outer.left; x < rc.right - outer.left; ++x) {
                // Rows lie one after another, w pixels each: row 2, column 5 of a window 300 wide
                // is at 605.
                const std::uint32_t p = px[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
                // Counts a pixel when two of its colour bytes are below 80. An empty label on a
                // light background would stay under the 100 demanded.
                dark += ((p >> 16) & 0xFF) < 80 && ((p >> 8) & 0xFF) < 80 ? 1 : 0;
            }
        EXPECT_GT(dark, 100) << id;
    }
    // No two controls of the page say the same.
    std::map<std::wstring, int> seen;
    for (HWND c = ::GetWindow(page->GetSafeHwnd(), GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
        wchar_t kind[32] = {}, text[256] = {};
        ::GetClassNameW(c, kind, 32);
        ::GetWindowTextW(c, text, 256);
        // A frame around controls says what they are.
        if (std::wstring(kind) == L"Button" && (::GetWindowLongW(c, GWL_STYLE) & 0xF) == BS_GROUPBOX) {
            EXPECT_TRUE(text[0]) << "the frame " << ::GetDlgCtrlID(c) << " has no label";
        }
        // A combo box reports its selected entry as its text, which is a value and not a label.
        // Controls without text are skipped too, as they would count as duplicates of each other.
        if (std::wstring(kind) == L"ComboBox" || !text[0]) continue;
        // When the text is already in the map, emplace adds nothing and returns the earlier entry,
        // so the message can name both controls.
        const auto [at, added] = seen.emplace(text, ::GetDlgCtrlID(c));
        EXPECT_TRUE(added) << toNarrowString(text) << ": " << at->second << " and " << ::GetDlgCtrlID(c);
    }
    // Guards against a page without texts, on which the loop would find no duplicates and pass.
    EXPECT_GE(seen.size(), 8u);
}
