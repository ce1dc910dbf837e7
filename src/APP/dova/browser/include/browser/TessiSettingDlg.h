// The options dialog: a tab control with the Video page (webcam, recording size, calibration
// message). "&Save" writes the page's changes into the configuration, saves it and closes;
// "Cancel" closes without changes. UI thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "controls/DialogTabCtrl.h"
#include "controls/HistoryCombo.h"
#include "controls/HtmlLabel.h"
#include "ui/Afx.h"

class CTessiConfig;
class CTessiLanguage;

// What the options dialog asks of the main window and its manager. CDovaDlg implements it;
// tests pass a fake.
class CSettingHost {
public:
    virtual ~CSettingHost() = default;
    virtual CTessiConfig* getConfig() = 0;
    virtual CTessiLanguage* getLanguage() = 0;
    // The main window's record mode (2 or 3 from this dialog).
    virtual int getRecordMode() = 0;
    virtual void setRecordMode(int mode) = 0;
    // The main window loads the configured webcam.
    virtual void loadWebcam() = 0;
    // The manager's calibration-message flag.
    virtual void setCalibrationMessage(int show) = 0;
    virtual void refreshVideoInputList() = 0;
    // The location of each video input in list order (a webcam's name or a video file's path).
    virtual std::vector<std::wstring> getVideoInputLocations() = 0;
    // The General page's login: true when a login with the configured user succeeded.
    virtual bool relogin(bool ask) = 0;
    virtual void checkLocalCatalog() = 0;
    virtual void refreshMyStuffList() = 0;
    // The text for the status of the last login; empty when there is nothing to show.
    virtual std::wstring getLoginErrorTextForStatus() = 0;
    virtual void updateLanguageFromConfig(bool reload) = 0;
};

class CTessiSettingDlg;

class CTessiSettingVideoPage : public CTabPageDlg {
public:
    enum {
        IDD = 141,
        IDC_LABEL_WEBCAM = 1008,
        IDC_COMBO_WEBCAM = 1009,
        IDC_BUTTON_TESTWEBCAM = 1011,
        IDC_CHECK_CALIBRATION = 1014,
        IDC_LABEL_VIDEO = 1029,
        IDC_COMBO_QUALITY = 1105,
        IDC_CHECK_DEFAULT = 1106,
        IDC_STATIC_CALIBRATION = 1155,
        IDC_GROUP_CALIBRATION = 1156,
    };

    CTessiSettingVideoPage(CTessiSettingDlg* owner, CSettingHost* host, CWnd* parent);
    ~CTessiSettingVideoPage() override = default;

    BOOL OnInitDialog() override;
    void loadVideoInputListOnControl();
    void updateInfoToConfig();
    void fillQualityCombo();
    void loadLanguage();

    void OnSelchangeComboWebcam();
    void OnSelchangeCombRecordQuality();
    void OnCheckDefault();
    void OnCheckCalibration();

    CComboBox& webcamCombo() { return m_webcamCombo; }
    CComboBox& qualityCombo() { return m_qualityCombo; }
    const std::vector<std::wstring>& webcamNames() const { return m_webcamNames; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnShowWindow(BOOL show, UINT status) override;
    BOOL PreTranslateMessage(MSG* msg) override;

private:
    CComboBox m_qualityCombo;
    CHtmlLabel m_webcamLabel, m_videoLabel;
    CComboBox m_webcamCombo;
    CTessiSettingDlg* m_owner = nullptr;
    bool m_webcamChanged = false, m_qualityChanged = false, m_calibrationChanged = false;
    CTessiLanguage* m_language = nullptr;
    CTessiConfig* m_config = nullptr;
    CSettingHost* m_host = nullptr;
    std::vector<std::wstring> m_webcamNames;
};

// The General page (language, login user and password). The options dialog does not create it in
// this program; it is built for a dialog that does.
class CTessiSettingGeneralPage : public CTabPageDlg {
public:
    enum {
        IDD = 140,
        IDC_BUTTON_APPLY = 1006,
        IDC_COMBO_USER = 1022,
        IDC_COMBO_LANGUAGE = 1025,
        IDC_CHECK_REMEMBER = 1037,
        IDC_EDIT_PASSWORD = 1060,
    };

    CTessiSettingGeneralPage(CTessiSettingDlg* owner, CSettingHost* host, CWnd* parent);
    ~CTessiSettingGeneralPage() override = default;

    BOOL OnInitDialog() override;
    // The apply step: nothing (success) while Apply is disabled; otherwise the user name and
    // password go into the configuration and a new login runs. A failed login puts the previous
    // values back and shows why. True on success.
    bool apply();
    // The language step: type 2 for any selection but the first, else 1.
    void applyLanguage();
    bool isApplyEnabled() const;

    CHistoryCombo& userCombo() { return m_userCombo; }
    using CTabPageDlg::Create;
    // Creates the page's window (resource 140) in parent.
    BOOL Create(CWnd* parent);
    CComboBox& languageCombo() { return m_languageCombo; }

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    virtual void showLoginError(const std::wstring& text);

private:
    void enableApplyAndSave();

    CHistoryCombo m_userCombo;
    CComboBox m_languageCombo;
    CTessiSettingDlg* m_owner = nullptr;
    CSettingHost* m_host = nullptr;
    CTessiConfig* m_config = nullptr;
};

class CTessiSettingDlg : public CDialog {
public:
    enum { IDD = 139, IDC_TAB = 1001, IDC_BUTTON_SAVE = 1002 };

    explicit CTessiSettingDlg(CSettingHost* host, CWnd* parent = nullptr);
    ~CTessiSettingDlg() override;

    BOOL OnInitDialog() override;
    void enableSave();
    bool isSaveEnabled() const;
    void refreshVideoInputs();
    void loadLanguage();
    // "&Save": the page's changes into the configuration, the file saved, the dialog closed.
    void OnSave();

    CTessiSettingVideoPage* videoPage() { return m_videoPage.get(); }
    CDialogTabCtrl& tabs() { return m_tab; }
    // The warning before a high-resolution recording size: IDOK or IDCANCEL.
    virtual int askHighResolution();

    // F5 refreshes the video inputs (the key is consumed).
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    CDialogTabCtrl m_tab;
    CSettingHost* m_host = nullptr;
    CTessiLanguage* m_language = nullptr;
    CTessiSettingGeneralPage* m_generalPage = nullptr;  // not created in this program
    std::unique_ptr<CTessiSettingVideoPage> m_videoPage;
};
