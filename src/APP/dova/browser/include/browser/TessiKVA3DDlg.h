// The four-step face wizard (dialog 156): photo, gender, name and mode, then
// the face is built into a new face folder, shown in the preview and, on
// Finish, given a thumbnail and its expressions (on a build thread), added to
// the My Faces page and applied.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/Event.h"
#include "controls/PictureCtrl.h"
#include "ui/Afx.h"

class CFaceHost;
class CTessiGraphicItemMyFacesTabPage;
class CTessiKVAFacePreview;
class CTessiLanguage;

class CTessiKVA3DDlg : public CDialog {
public:
    static constexpr int IDD = 156;
    enum : int {
        IDC_STATIC_PROGRESS = 1051,
        IDC_PROGRESS = 1052,
        IDC_BUTTON_BACK = 1053,
        IDC_BUTTON_NEXT = 1054,
        IDC_BUTTON_MODE = 1055,
        IDC_PREVIEW = 1057,
        IDC_STATIC_NAME = 1059,
        IDC_EDIT_NAME = 1061,
        IDC_BUTTON_WEBCAM = 1062,
        IDC_BUTTON_LOADIMAGE = 1063,
        IDC_STATIC_INSTRUCTION = 1065,
        IDC_PICTURE_MODE = 1067,
        IDC_STATIC_GENDER = 1097,
        IDC_PICTURE_MALE = 1099,
        IDC_PICTURE_FEMALE = 1100,
        IDC_RADIO_MALE = 1103,
        IDC_RADIO_FEMALE = 1104,
        IDC_BUTTON_TEST = 1144,
        IDC_BUTTON_TEST1 = 1148,
    };
    static constexpr UINT_PTR kTimerId = 1002;
    static constexpr UINT kTimerPeriodMs = 100;

    // `preview` null: the process's preview.
    CTessiKVA3DDlg(CFaceHost* host, CTessiGraphicItemMyFacesTabPage* myFacesPage,
                   CTessiKVAFacePreview* preview, CWnd* parent = nullptr);
    ~CTessiKVA3DDlg() override;

    BOOL create();
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;

    void OnButtonNext();
    void OnButtonBack();
    void OnButtonLoadImage();
    void OnButtonTakeWebcamImage();
    void OnButtonMode();
    void Reset();
    void GoToStep(int direction, int leave);
    void SetMode(int mode);

    // The face folder and face id of a name.
    std::wstring FaceFolderOf(const std::wstring& name) const;
    std::wstring FaceIdOf(const std::wstring& name) const;

    // State for tests.
    int GetStep() const { return m_nStep; }
    int GetDirection() const { return m_nDirection; }
    const std::wstring& GetFaceName() const { return m_sFaceName; }
    bool IsNameAccepted() const { return m_bNameAccepted; }
    bool IsFaceBuilt() const { return m_bFaceBuilt; }
    int GetGender() const { return m_nGender; }
    bool IsPhotoLoaded() const { return m_bPhotoLoaded; }
    bool IsBuildDone() const { return m_buildDone && m_buildDone->isSet(); }
    // Waits (bounded) for the build thread to end.
    bool WaitBuildDone(DWORD timeoutMs) { return m_buildDone && m_buildDone->wait(timeoutMs); }

private:
    std::wstring ReadFaceName();
    void ValidateName();
    // False when the move was taken over (the wizard went back on its own).
    bool LeaveStep();
    void LayoutStep();
    void acceptPhoto(const std::wstring& path, const wchar_t* failureKey);
    void repaintStepControls();
    void show(int id, bool visible);
    void enable(int id, bool enabled);
    void setText(int id, const std::wstring& text);
    bool isShown(int id) const;
    std::wstring text(const wchar_t* key, const wchar_t* fallback = L"") const;
    void warn(const std::wstring& message);
    const wchar_t* genericFace() const;
    const wchar_t* expressionFolder() const;
    void joinBuildThread();

    CFaceHost* m_pHost;
    CTessiGraphicItemMyFacesTabPage* m_pMyFacesPage;
    CTessiKVAFacePreview* m_pPreview;
    int m_nStep = 1;
    int m_nDirection = 1;
    std::wstring m_sFaceName;
    bool m_bNameAccepted = false;
    bool m_bFaceBuilt = false;
    int m_nGender = 0;
    int m_bAdvancedMode = 0;
    bool m_bPhotoLoaded = false;
    std::wstring m_sPhotoPath;
    std::unique_ptr<dova::Event> m_buildDone;
    std::recursive_mutex m_mutex;  // around every preview operation that touches the face
    std::thread m_buildThread;
    CPictureCtrl m_malePicture, m_femalePicture, m_modePicture;
};
