/*
 * Turns a photo into a 3D face in four steps: photo, gender, guides and name, result. The buttons
 * change m_nStep and call GoToStep, which checks the name, lets LeaveStep do the work of the move
 * and has LayoutStep show the controls of the step reached. m_nDirection tells them what kind of
 * move it is: 0 back, 1 forward, 2 finish. Finishing builds the expressions on a worker thread;
 * the timer that redraws the preview also polls for its end and completes the move. The worker
 * uses the dialog and the preview, so it is joined before the window goes.
 */
#include "browser/TessiKVA3DDlg.h"

#include <iconv.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "browser/FaceFolders.h"
#include "browser/FaceHost.h"
#include "browser/TessiGraphicItemMyFacesTabPage.h"
#include "browser/TessiKVAFacePreview.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"

namespace {

using D = CTessiKVA3DDlg;

// One template carries the controls of all four steps, some at the same place: the instruction
// text and the gender caption both start at 230, 7. LayoutStep therefore has to hide what a step
// does not use. The template is static because the constructor passes its address on and create()
// uses it later.
const DialogTemplate& wizardTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.caption = L"Build your face";
        d.cx = 440;
        d.cy = 300;
        d.style = WS_POPUP | WS_CAPTION | WS_SYSMENU;
        d.fontFace = L"MS Sans Serif";
        d.fontHeight = -11;
        d.items = {
            {L"Static", L"", D::IDC_PREVIEW, 7, 7, 213, 160, 0},
            {L"Static", L"", D::IDC_STATIC_INSTRUCTION, 230, 7, 200, 90, 0},
            {L"Button", L"&Take Webcam Image", D::IDC_BUTTON_WEBCAM, 230, 110, 120, 16,
             BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"&Load Image", D::IDC_BUTTON_LOADIMAGE, 230, 130, 120, 16,
             BS_PUSHBUTTON | WS_TABSTOP},
            {L"Static", L"Please select your gender", D::IDC_STATIC_GENDER, 230, 7, 200, 12, 0},
            {L"Static", L"", D::IDC_PICTURE_MALE, 230, 22, 95, 95, 0},
            {L"Static", L"", D::IDC_PICTURE_FEMALE, 332, 22, 95, 95, 0},
            {L"Button", L"Male", D::IDC_RADIO_MALE, 240, 122, 60, 12,
             BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP},
            {L"Button", L"Female", D::IDC_RADIO_FEMALE, 342, 122, 60, 12, BS_AUTORADIOBUTTON},
            {L"Static", L"Enter a name for this face", D::IDC_STATIC_NAME, 230, 100, 200, 12, 0},
            {L"Edit", L"", D::IDC_EDIT_NAME, 230, 114, 200, 14, ES_AUTOHSCROLL | WS_TABSTOP,
             WS_EX_CLIENTEDGE},
            {L"Static", L"", D::IDC_PICTURE_MODE, 230, 132, 95, 70, 0},
            {L"Button", L"Advance mode", D::IDC_BUTTON_MODE, 332, 132, 95, 16, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Static", L"Processing ...", D::IDC_STATIC_PROGRESS, 7, 240, 200, 12, 0},
            {L"msctls_progress32", L"", D::IDC_PROGRESS, 7, 254, 213, 12, 0},
            {L"Button", L"<< Back", D::IDC_BUTTON_BACK, 280, 270, 70, 16, BS_PUSHBUTTON | WS_TABSTOP},
            {L"Button", L"Next >>", D::IDC_BUTTON_NEXT, 360, 270, 70, 16, BS_DEFPUSHBUTTON | WS_TABSTOP},
            {L"Button", L"TEST", D::IDC_BUTTON_TEST, 7, 270, 40, 16, BS_PUSHBUTTON | WS_DISABLED},
            {L"Button", L"test1", D::IDC_BUTTON_TEST1, 50, 270, 40, 16, BS_PUSHBUTTON | WS_DISABLED},
        };
        return d;
    }();
    return t;
}

// Non-ASCII letters become "+...-" sequences, so such names fail the first-letter rule.
std::string toUtf7(const std::wstring& text) {
    // A plain first letter survives the encoding: Zoë becomes Zo+AOs-, which is seven characters
    // long.
    const std::string utf8 = dova::wideToUtf8(text);
    iconv_t cd = iconv_open("UTF-7", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    // Five output bytes per input byte cover the worst case, a lone ASCII character that has to be
    // encoded: ~ becomes +AH4-. The extra 16 leave room for the closing sequence.
    std::string out(utf8.size() * 5 + 16, '\0');
    char* in = const_cast<char*>(utf8.data());
    size_t inLeft = utf8.size();
    char* dst = out.data();
    size_t outLeft = out.size();
    const size_t done = iconv(cd, &in, &inLeft, &dst, &outLeft);
    // The call without input writes the last bits and the closing minus; without it a name ending
    // in an encoded letter would be cut short. After a failed conversion the part written so far
    // is kept.
    if (done != static_cast<size_t>(-1)) iconv(cd, nullptr, nullptr, &dst, &outLeft);
    iconv_close(cd);
    out.resize(out.size() - outLeft);
    return out;
}

bool isAsciiLetter(wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
}

}  // namespace

// A null preview selects the shared instance, so m_pPreview is used without a check. The host and
// the page may stay null and are tested at each use.
CTessiKVA3DDlg::CTessiKVA3DDlg(CFaceHost* host, CTessiGraphicItemMyFacesTabPage* myFacesPage,
                               CTessiKVAFacePreview* preview, CWnd* parent)
    : CDialog(&wizardTemplate(), parent),
      m_pHost(host),
      m_pMyFacesPage(myFacesPage),
      m_pPreview(preview ? preview : &CTessiKVAFacePreview::Instance()) {}

CTessiKVA3DDlg::~CTessiKVA3DDlg() {
    joinBuildThread();
}

// Blocks until the worker has ended. The joinable test covers a dialog that never started a build
// and a second call, as joining twice throws.
void CTessiKVA3DDlg::joinBuildThread() {
    if (m_buildThread.joinable()) m_buildThread.join();
}

BOOL CTessiKVA3DDlg::create() {
    return Create(m_pTemplate, m_pParentWnd);
}

// Uses the fallback when there is no host or the host has no language object.
std::wstring CTessiKVA3DDlg::text(const wchar_t* key, const wchar_t* fallback) const {
    CTessiLanguage* language = m_pHost ? m_pHost->getLanguage() : nullptr;
    return language ? language->getText(key, fallback) : std::wstring(fallback);
}

void CTessiKVA3DDlg::warn(const std::wstring& message) {
    MessageBox(message.c_str(), nullptr, MB_OK | MB_ICONWARNING);
}

// Like enable and setText, this ignores a control that does not exist.
void CTessiKVA3DDlg::show(int id, bool visible) {
    if (CWnd* c = GetDlgItem(id)) c->ShowWindow(visible ? SW_SHOW : SW_HIDE);
}

void CTessiKVA3DDlg::enable(int id, bool enabled) {
    if (CWnd* c = GetDlgItem(id)) c->EnableWindow(enabled ? TRUE : FALSE);
}

void CTessiKVA3DDlg::setText(int id, const std::wstring& value) {
    if (CWnd* c = GetDlgItem(id)) c->SetWindowText(value.c_str());
}

// Reads the control's own style bit, which stays set while the dialog itself is hidden;
// IsWindowVisible would also ask about the parent.
bool CTessiKVA3DDlg::isShown(int id) const {
    CWnd* c = GetDlgItem(id);
    return c && (c->GetStyle() & WS_VISIBLE) != 0;
}

// Gender 1 is female and any other value male. expressionFolder and Gender.txt follow the same
// rule, so mesh, expressions and file agree.
const wchar_t* CTessiKVA3DDlg::genericFace() const {
    return m_nGender == 1 ? L"KVA\\Res\\KVA_GenericFace_Female.fce" : L"KVA\\Res\\KVA_GenericFace_Male.fce";
}

const wchar_t* CTessiKVA3DDlg::expressionFolder() const {
    return m_nGender == 1 ? L"KVA\\ExpressionDefault\\Female" : L"KVA\\ExpressionDefault\\Male";
}

// Joins the faces folder, the user name and the face name. LeaveStep creates and deletes this
// folder, so a name has to pass ValidateName before it is used there.
std::wstring CTessiKVA3DDlg::FaceFolderOf(const std::wstring& name) const {
    if (!m_pHost) return name;
    return dova::browser::facesFolder(m_pHost->getRootPath(), m_pHost->getFacesEntry()) + L"\\" +
           m_pHost->getUserName() + L"\\" + name;
}

// The last two parts of the FaceFolderOf path, which together form the id given to ApplyFace.
std::wstring CTessiKVA3DDlg::FaceIdOf(const std::wstring& name) const {
    return (m_pHost ? m_pHost->getUserName() : std::wstring()) + L"\\" + name;
}

BOOL CTessiKVA3DDlg::OnInitDialog() {
    CDialog::OnInitDialog();
    // The picture controls are attached before a step can set their images: step 2 fills the
    // gender pictures, step 3 the mode picture.
    m_malePicture.SubclassDlgItem(IDC_PICTURE_MALE, this);
    m_femalePicture.SubclassDlgItem(IDC_PICTURE_FEMALE, this);
    m_modePicture.SubclassDlgItem(IDC_PICTURE_MODE, this);
    CheckDlgButton(IDC_RADIO_MALE, BST_CHECKED);
    show(IDC_BUTTON_TEST, false);
    show(IDC_BUTTON_TEST1, false);
    if (CWnd* area = GetDlgItem(IDC_PREVIEW)) {
        RECT rc{};
        area->GetClientRect(&rc);
        // A shared preview may already have a surface, and then keeps it.
        if (!m_pPreview->HasSurface())
            m_pPreview->CreateSurface(area->m_hWnd, rc.right - rc.left, rc.bottom - rc.top);
    }
    // Ticks until OnDestroy, also while the dialog is hidden; OnTimer then skips the drawing.
    SetTimer(kTimerId, kTimerPeriodMs, nullptr);
    Reset();
    return TRUE;
}

// The timer stops first, then the worker is joined while the window still exists. Closing during a
// build therefore takes as long as the build does.
void CTessiKVA3DDlg::OnDestroy() {
    KillTimer(kTimerId);
    joinBuildThread();
    CDialog::OnDestroy();
}

// Chooses the action by the control id in the low word alone. The radio buttons only record the
// gender, which is read when the face is built.
BOOL CTessiKVA3DDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    switch (id) {
        case IDC_BUTTON_NEXT:
            OnButtonNext();
            return TRUE;
        case IDC_BUTTON_BACK:
            OnButtonBack();
            return TRUE;
        case IDC_BUTTON_LOADIMAGE:
            OnButtonLoadImage();
            return TRUE;
        case IDC_BUTTON_WEBCAM:
            OnButtonTakeWebcamImage();
            return TRUE;
        case IDC_BUTTON_MODE:
            OnButtonMode();
            return TRUE;
        case IDC_RADIO_MALE:
            m_nGender = 0;
            return TRUE;
        case IDC_RADIO_FEMALE:
            m_nGender = 1;
            return TRUE;
        case IDC_BUTTON_TEST:
            show(IDC_BUTTON_TEST, false);
            show(IDC_BUTTON_TEST1, true);
            return TRUE;
        case IDC_BUTTON_TEST1:
            show(IDC_BUTTON_TEST1, false);
            show(IDC_BUTTON_TEST, true);
            return TRUE;
        default:
            return CDialog::OnCommand(wParam, lParam);
    }
}

// Controls of different steps share the same area, so they are marked for repainting after a move.
void CTessiKVA3DDlg::repaintStepControls() {
    for (int id : {IDC_RADIO_FEMALE, IDC_RADIO_MALE, IDC_BUTTON_MODE, IDC_PICTURE_MALE, IDC_PICTURE_FEMALE,
                   IDC_PICTURE_MODE, IDC_STATIC_INSTRUCTION, IDC_STATIC_GENDER})
        if (CWnd* c = GetDlgItem(id)) c->Invalidate();
}

// The step is raised before GoToStep runs, so the methods it calls see the step being entered;
// ValidateName and LeaveStep lower it again when the move fails. On step 4 the number stays and
// direction 2 starts the finish.
void CTessiKVA3DDlg::OnButtonNext() {
    logDebug("[Event] CTessiKVA3DDlg::OnButtonNext Step: %d", m_nStep);
    if (m_nStep < 4) {
        ++m_nStep;
        GoToStep(1, 1);
    } else {
        GoToStep(2, 1);
    }
    repaintStepControls();
}

void CTessiKVA3DDlg::OnButtonBack() {
    logDebug("[Event] CTessiKVA3DDlg::OnButtonBack Step: %d", m_nStep);
    if (m_nStep <= 1) return;
    --m_nStep;
    GoToStep(0, 1);
    repaintStepControls();
}

// Common end of both photo sources. An empty path counts as a failed load. The last attempt
// decides: a failure disables Next even if an earlier photo had loaded.
void CTessiKVA3DDlg::acceptPhoto(const std::wstring& path, const wchar_t* failureKey) {
    bool loaded = false;
    if (!path.empty()) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        loaded = m_pPreview->LoadPhoto(path);
    }
    if (loaded) {
        m_bPhotoLoaded = true;
        if (CWnd* area = GetDlgItem(IDC_PREVIEW)) area->Invalidate();
        enable(IDC_BUTTON_NEXT, true);
    } else {
        enable(IDC_BUTTON_NEXT, false);
        warn(text(failureKey));
    }
}

void CTessiKVA3DDlg::OnButtonLoadImage() {
    logDebug("void CTessiKVA3DDlg::OnButtonLoadImage() begin");
    std::vector<wchar_t> path(1024, L'\0');
    // When no file is chosen, the photo and the state of Next stay as they were.
    if (!showOpenFileDialog(m_hWnd, path.data(), static_cast<int>(path.size()), L"Image File")) return;
    m_sPhotoPath = path.data();
    acceptPhoto(m_sPhotoPath, L"MSG_KVA_NOT_LOAD_IMAGE");
}

void CTessiKVA3DDlg::OnButtonTakeWebcamImage() {
    const std::wstring path = m_pHost ? m_pHost->takeWebcamSnapshot() : std::wstring();
    acceptPhoto(path, L"MSG_KVA_NOT_GRAB_WEBCAM");
}

void CTessiKVA3DDlg::OnButtonMode() {
    logDebug("[Event] CTessiKVA3DDlg::OnButtonMode");
    m_bAdvancedMode = m_bAdvancedMode ? 0 : 1;
    SetMode(m_bAdvancedMode);
}

void CTessiKVA3DDlg::SetMode(int mode) {
    std::wstring lines;
    auto add = [&](const wchar_t* key) { lines += L"- " + text(key) + L"\n"; };
    m_pPreview->SetAdvancedGuides(mode == 1 ? 1 : 0);
    if (mode == 1) {
        setText(IDC_BUTTON_MODE, text(L"MSG_BUTTON_MODE_SIMPLE"));
        for (const wchar_t* key : {L"MSG_KVA_MODE_LINE1", L"MSG_KVA_MODE_LINE2", L"MSG_KVA_MODE_LINE3",
                                   L"MSG_KVA_MODE_LINE4", L"MSG_KVA_MODE_LINE5"})
            add(key);
        m_modePicture.SetImageFile(makeWorkingPath(L"Images\\App\\tutor_advance.jpg").c_str());
    } else {
        setText(IDC_BUTTON_MODE, text(L"MSG_BUTTON_MODE_ADVANCE"));
        for (const wchar_t* key : {L"MSG_KVA_MODE_LINE1", L"MSG_KVA_MODE_LINE2", L"MSG_KVA_MODE_LINE5"})
            add(key);
        m_modePicture.SetImageFile(makeWorkingPath(L"Images\\App\\tutor_simple.jpg").c_str());
    }
    setText(IDC_STATIC_INSTRUCTION, lines);
    if (CWnd* c = GetDlgItem(IDC_STATIC_INSTRUCTION)) c->Invalidate();
}

void CTessiKVA3DDlg::Reset() {
    // Has to be cleared before the next run. A name refused on the way to step 4 passes through
    // LeaveStep as a move back to step 3, which deletes the folder of m_sFaceName while this flag
    // is set; an existing face the user declined to replace would be lost.
    m_bFaceBuilt = false;
    m_bNameAccepted = false;
    m_nStep = 1;
    GoToStep(1, 1);
    // ValidateName disabled both buttons for the finish. Back is hidden in step 1 but has to work
    // from step 2 on, while Next waits for a photo.
    enable(IDC_BUTTON_BACK, true);
    enable(IDC_BUTTON_NEXT, false);
    setText(IDC_EDIT_NAME, L"");
}

// Trims spaces and tabs at both ends, cuts the name to 1023 characters and encodes it. The encoded
// form goes back into the box, so the user sees the name the folder will get. A blank box gives an
// empty string.
std::wstring CTessiKVA3DDlg::ReadFaceName() {
    CWnd* edit = GetDlgItem(IDC_EDIT_NAME);
    std::wstring name;
    if (edit) {
        const int length = edit->GetWindowTextLength();
        std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
        ::GetWindowTextW(edit->m_hWnd, buffer.data(), length + 1);
        name = buffer.data();
    }
    const size_t first = name.find_first_not_of(L" \t");
    const size_t last = name.find_last_not_of(L" \t");
    name = first == std::wstring::npos ? std::wstring() : name.substr(first, last - first + 1);
    if (name.size() > 1023) name.resize(1023);
    const std::string utf7 = toUtf7(name);
    // UTF-7 is plain ASCII, so widening byte by byte keeps it as it is.
    std::wstring result(utf7.begin(), utf7.end());
    setText(IDC_EDIT_NAME, result);
    return result;
}

// Called on each move but acts only for step 4. A refusal turns the move round: Next on step 3
// with an empty name raises the step to 4, stepBack makes it 3 with direction 0, and GoToStep
// carries on to lay out step 3 again. A good name sets m_bNameAccepted, which LeaveStep demands
// before it builds.
void CTessiKVA3DDlg::ValidateName() {
    if (m_nStep != 4) return;
    // The name was checked on entry to step 4; finishing only locks the buttons, so that a second
    // click cannot start another build.
    if (m_nDirection == 2) {
        enable(IDC_BUTTON_BACK, false);
        enable(IDC_BUTTON_NEXT, false);
        return;
    }
    if (m_nDirection != 1) return;
    m_bNameAccepted = false;
    auto stepBack = [this] {
        --m_nStep;
        m_nDirection = 0;
    };
    // Looked up after each message box: its modal loop frees temporary window objects.
    auto focusName = [this] {
        if (CWnd* edit = GetDlgItem(IDC_EDIT_NAME)) edit->SetFocus();
    };
    if (m_sFaceName.empty()) {
        stepBack();
        warn(text(L"MSG_KVA_ENTERNAME"));
        focusName();
        return;
    }
    // The name becomes a folder: anything that could leave the user's faces
    // folder (separators, "." or "..") is refused with the other bad names.
    const std::wstring user = m_pHost ? m_pHost->getUserName() : std::wstring();
    // The user name is a path part too, so an unusable one causes refusal whatever face name is
    // entered.
    const bool userSafe = user.empty() || dova::browser::isSafeFolderName(user);
    // The length is that of the encoded name, at most 30 characters; a single ë already takes
    // five.
    if (!isAsciiLetter(m_sFaceName[0]) || m_sFaceName.find(L'?') != std::wstring::npos ||
        m_sFaceName.size() >= 31 || !dova::browser::isSafeFolderName(m_sFaceName) || !userSafe) {
        if (!userSafe) logError("[CTessiKVA3DDlg::ValidateName] unusable user name for a face folder");
        stepBack();
        warn(text(L"MSG_KVA_VALID_NAME"));
        setText(IDC_EDIT_NAME, L"");
        focusName();
        return;
    }
    // Replacing an existing face takes a yes; otherwise the user is back in step 3 with the name
    // still in the box.
    if (dova::browser::folderHoldsData(FaceFolderOf(m_sFaceName))) {
        const int answer = MessageBox(text(L"MSG_KVA_NAMEEXIST").c_str(), text(L"MSG_TITLE_MSGBOX").c_str(),
                                      MB_YESNO | MB_ICONWARNING);
        if (answer != IDYES) {
            stepBack();
            focusName();
            return;
        }
    }
    m_bNameAccepted = true;
}

// m_nStep is already the step being entered, so step 3 with direction 0 means a return from step
// 4. False means that a nested GoToStep has laid out another step, and the caller must stop there.
bool CTessiKVA3DDlg::LeaveStep() {
    if (m_nStep == 2 && m_nDirection == 0) {
        m_pPreview->SetShowPoints(false);
    } else if (m_nStep == 3 && m_nDirection == 0) {
        m_pPreview->SetShow3D(false);
        // While the flag is set, m_sFaceName still names the folder that was built, since the box
        // is read again only on the next move to step 4.
        if (m_bFaceBuilt) {
            dova::browser::deleteFolderRecursive(FaceFolderOf(m_sFaceName));
            m_bFaceBuilt = false;
        }
    } else if (m_nStep == 4 && m_nDirection == 1 && m_bNameAccepted) {
        const std::wstring folder = FaceFolderOf(m_sFaceName);
        if (!dova::browser::createFolderPath(folder))
            logError("[CTessiKVA3DDlg::LeaveStep] cannot create the face folder");
        // BuildFace returns no result; whether it worked shows below, when LoadFace looks for a
        // usable head mesh.
        m_pPreview->BuildFace(makeWorkingPath(genericFace()), m_sFaceName,
                              makeWorkingPath(expressionFolder()), folder);
        const std::string gender = m_nGender == 1 ? "FEMALE" : "MALE";
        if (!dova::writeFileAtomic(dova::resolvePath(std::wstring_view(folder + L"\\Gender.txt")), gender))
            logError("[CTessiKVA3DDlg::LeaveStep] cannot write Gender.txt");
        bool loaded = false;
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            loaded = m_pPreview->LoadFace(m_sFaceName, folder,
                                          makeWorkingPath(expressionFolder()) + L"\\mouth.jpg");
        }
        if (loaded) {
            m_bFaceBuilt = true;
        } else {
            // m_bFaceBuilt is still false here, so the nested move back to step 3 does not delete
            // the folder a second time.
            dova::browser::deleteFolderRecursive(folder);
            --m_nStep;
            GoToStep(0, 1);
            return false;
        }
    } else if (m_nStep == 4 && m_nDirection == 2) {
        {
            std::lock_guard<std::recursive_mutex> lock(m_mutex);
            // SaveSnapshot reads the last frame and draws none itself, so the face is rendered
            // first.
            m_pPreview->RenderAndSwap();
            m_pPreview->SaveSnapshot((FaceFolderOf(m_sFaceName) + L"\\thumbnail.jpg").c_str());
        }
        // Assigning to a std::thread that is still joinable terminates the program, so the worker
        // of an earlier face is joined first.
        joinBuildThread();
        // The reset has to come before the thread starts; later it could wipe out the signal of a
        // quick build and leave the wizard waiting.
        m_buildDone->reset();
        const std::wstring name = m_sFaceName, expressions = makeWorkingPath(expressionFolder()),
                           folder = FaceFolderOf(m_sFaceName);
        // The strings are copied so that the worker does not read members the dialog may change.
        // The build runs without m_mutex, so the timer can go on drawing.
        m_buildThread = std::thread([this, name, expressions, folder] {
            m_pPreview->BuildExpressions(name, expressions, folder);
            m_buildDone->set();
        });
    }
    return true;
}

// Carries out one move; the caller has already set m_nStep. leave is 0 when the timer resumes a
// finish: LeaveStep has run by then, and a second pass would take another snapshot and start
// another build.
void CTessiKVA3DDlg::GoToStep(int direction, int leave) {
    m_nDirection = direction;
    if (m_nStep == 4 && direction == 1) m_sFaceName = ReadFaceName();
    // The event starts out set, so the wait below passes for moves that start no build.
    if (!m_buildDone) {
        m_buildDone = std::make_unique<dova::Event>(true, false);
        m_buildDone->set();
    }
    // This may lower m_nStep and change m_nDirection, so the code after it reads the members and
    // not the direction argument.
    ValidateName();
    if (m_nStep == 4 && m_nDirection == 2) {
        show(IDC_STATIC_PROGRESS, true);
        show(IDC_PROGRESS, true);
        if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) {
            bar->SendMessage(PBM_SETRANGE32, 0, 10);
            bar->SendMessage(PBM_SETPOS, 0);
        }
    }
    if (leave) {
        if (!LeaveStep()) return;
        // The timer completes the move once the build has ended.
        if (!m_buildDone->wait(100)) return;
    }
    LayoutStep();
}

void CTessiKVA3DDlg::LayoutStep() {
    switch (m_nStep) {
        case 1:
            for (int id : {IDC_BUTTON_WEBCAM, IDC_BUTTON_LOADIMAGE, IDC_STATIC_INSTRUCTION}) show(id, true);
            setText(IDC_STATIC_INSTRUCTION, text(L"MSG_STATIC_GRABWEBCAM_LOADIMAGE"));
            for (int id : {IDC_STATIC_GENDER, IDC_PICTURE_MALE, IDC_PICTURE_FEMALE, IDC_RADIO_MALE,
                           IDC_RADIO_FEMALE, IDC_BUTTON_BACK})
                show(id, false);
            // Coming back from step 2 leaves Next enabled, as a photo has been loaded; a fresh
            // start needs one first.
            if (m_nDirection == 1) enable(IDC_BUTTON_NEXT, false);
            show(IDC_BUTTON_NEXT, true);
            setText(IDC_BUTTON_NEXT, text(L"IDC_BUTTON_NEXT", L"Next >>"));
            break;
        case 2:
            for (int id : {IDC_BUTTON_WEBCAM, IDC_BUTTON_LOADIMAGE, IDC_STATIC_INSTRUCTION}) show(id, false);
            for (int id : {IDC_STATIC_GENDER, IDC_PICTURE_MALE, IDC_PICTURE_FEMALE, IDC_RADIO_MALE,
                           IDC_RADIO_FEMALE, IDC_BUTTON_BACK})
                show(id, true);
            m_malePicture.SetImageFile(makeWorkingPath(L"Images\\App\\male2.jpg").c_str());
            m_femalePicture.SetImageFile(makeWorkingPath(L"Images\\App\\female2.jpg").c_str());
            break;
        case 3:
            for (int id : {IDC_BUTTON_WEBCAM, IDC_BUTTON_LOADIMAGE, IDC_STATIC_GENDER, IDC_PICTURE_MALE,
                           IDC_PICTURE_FEMALE, IDC_RADIO_MALE, IDC_RADIO_FEMALE})
                show(id, false);
            for (int id : {IDC_STATIC_INSTRUCTION, IDC_BUTTON_BACK, IDC_BUTTON_NEXT, IDC_EDIT_NAME,
                           IDC_STATIC_NAME, IDC_PICTURE_MODE, IDC_BUTTON_MODE})
                show(id, true);
            enable(IDC_BUTTON_NEXT, true);
            setText(IDC_BUTTON_NEXT, text(L"IDC_BUTTON_NEXT", L"Next >>"));
            SetMode(m_bAdvancedMode);
            break;
        case 4:
            // Direction 0 needs no branch: step 4 is the last, so no move back leads to it.
            if (m_nDirection == 1) {
                show(IDC_BUTTON_WEBCAM, false);
                show(IDC_BUTTON_LOADIMAGE, false);
                show(IDC_STATIC_INSTRUCTION, true);
                setText(IDC_STATIC_INSTRUCTION, text(L"MSG_HAVE_3DFACE", L"You had your 3D face."));
                show(IDC_BUTTON_BACK, true);
                show(IDC_BUTTON_NEXT, true);
                setText(IDC_BUTTON_NEXT, text(L"IDC_BUTTON_FINISH", L"Finish"));
                for (int id : {IDC_EDIT_NAME, IDC_STATIC_NAME, IDC_PICTURE_MODE, IDC_BUTTON_MODE})
                    show(id, false);
            } else if (m_nDirection == 2) {
                show(IDC_BUTTON_MODE, false);
                const std::wstring faceId = FaceIdOf(m_sFaceName);
                if (m_pMyFacesPage) m_pMyFacesPage->RefreshFaces();
                // Hidden first, so the jump to step 1 is not seen. Reset runs GoToStep and this
                // method again from in here and leaves direction 1, which ends the timer's
                // polling.
                ShowWindow(SW_HIDE);
                Reset();
                if (m_pMyFacesPage) m_pMyFacesPage->ApplyFace(faceId);
            }
            break;
        default:
            break;
    }
    if (m_nStep == 1 || m_nStep == 2)
        for (int id : {IDC_EDIT_NAME, IDC_STATIC_NAME, IDC_PICTURE_MODE, IDC_BUTTON_MODE}) show(id, false);
    // Not reached while a build is running, because GoToStep returns before the layout; the bar
    // stays visible until then.
    show(IDC_STATIC_PROGRESS, false);
    show(IDC_PROGRESS, false);
}

void CTessiKVA3DDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) {
        CDialog::OnTimer(id);
        return;
    }
    if (GetStyle() & WS_VISIBLE) {
        std::lock_guard<std::recursive_mutex> lock(m_mutex);
        m_pPreview->RenderAndSwap();
    }
    // The bar shows activity, not progress: it moves from 0 to 9, and the next value, 10, wraps to
    // 0.
    if (isShown(IDC_PROGRESS))
        if (CWnd* bar = GetDlgItem(IDC_PROGRESS)) {
            const int pos = static_cast<int>(bar->SendMessage(PBM_GETPOS)) + 1;
            bar->SendMessage(PBM_SETPOS, pos >= 10 ? 0 : pos);
        }
    // Completes the finish once the build has ended.
    if (m_nDirection == 2 && m_buildDone && m_buildDone->wait(100)) GoToStep(2, 0);
}
