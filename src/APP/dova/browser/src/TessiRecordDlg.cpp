/*
 * Drives a small child-window bar that records the host's rendered view, with microphone and Flash
 * sound, into a video file and also saves still pictures. Button handlers on the window's thread
 * open and close a recorder process, whose handle in m_process is 0 while none exists. While it is
 * open, two sources feed it: a frame callback that the host calls with pixels, and the worker loop
 * in run(), which reads the microphone and mixes in the Flash sound. A window timer updates the
 * clock text and ends a recording whose file can no longer be written. Start and stop depend on
 * their order, because the callback and the worker look at m_process and m_recording at moments of
 * their own choosing.
 */
#include "browser/TessiRecordDlg.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "browser/UserFolders.h"
#include "graphicaccessory/FlashWrapper.h"
#include "shell/Log.h"
#include "shell/TessiLanguage.h"
#include "shell/Utilities.h"
#include "ui/AfxDialog.h"
#include "ui/ShellApi.h"

namespace {

// The frame callback gets no context argument, so it finds the dialog through this pointer. The
// dialog constructed last is the one that receives frames.
std::atomic<CTessiRecordDlg*> g_recordBar{nullptr};

// The same id must be used to create the off-screen buffer, set its callback and release it.
constexpr int kBufferId = 3;
constexpr COLORREF kButtonFace = 0xF0F0F0;
// A COLORREF holds blue, green and red from the high byte down, so 0xBFFFFF is red FF, green FF,
// blue BF: a pale yellow.
constexpr COLORREF kToolTipBackground = 0xBFFFFF;

enum : int {
    IDC_VIEW = 1035,
    IDC_CLOCK = 1042,
    IDC_RECORD = 1043,
    IDC_STOP = 1044,
    IDC_CLOSE = 1047,
    IDC_SOUND_NOTICE = 1049,
    IDC_RECORD_TEXT = 1070,
    IDC_STOP_TEXT = 1072,
    IDC_VIEW_TEXT = 1074,
    IDC_SAVE_PICTURE = 1096,
};

// The kinds of file the recorder writes, told by the extension (MPEG-1 video with MP2 sound in
// ".mpg", the name rule's own): the dialog shows the type of the name it proposes, and a type
// chosen there gives the name its extension.
constexpr const wchar_t* kVideoTypes =
    L"MPEG-1 Video (*.mpg)|*.mpg|AVI Video (*.avi)|*.avi|Flash Video (*.flv)|*.flv|3GP Video (*.3gp)|*.3gp||";

const DialogTemplate kRecordBarTemplate = [] {
    DialogTemplate t;
    t.caption = L"";
    t.cx = 400;
    t.cy = 40;
    t.style = WS_CHILD;
    t.items = {
        {L"Button", L"", IDC_RECORD, 8, 4, 32, 32, BS_OWNERDRAW},
        {L"Button", L"", IDC_STOP, 44, 4, 32, 32, BS_OWNERDRAW},
        {L"Button", L"", IDC_VIEW, 80, 4, 32, 32, BS_OWNERDRAW},
        {L"Static", L"", IDC_RECORD_TEXT, 8, 36, 32, 12, 0},
        {L"Static", L"", IDC_STOP_TEXT, 44, 36, 32, 12, 0},
        {L"Static", L"", IDC_VIEW_TEXT, 80, 36, 32, 12, 0},
        {L"Static", L"", IDC_CLOCK, 120, 12, 60, 16, 0},
        {L"Button", L"", IDC_SAVE_PICTURE, 190, 8, 90, 24, 0},
        {L"Static", L"", IDC_SOUND_NOTICE, 284, 12, 92, 16, 0},
        {L"Button", L"x", IDC_CLOSE, 380, 2, 16, 16, 0},
    };
    return t;
}();

}  // namespace

CTessiRecordDlg::CTessiRecordDlg(CRecordBarHost* mainWindow, dova::Clock& clock)
    : CTessiSubDlg(&kRecordBarTemplate, mainWindow),
      m_background(kButtonFace),
      m_host(mainWindow),
      m_clock(clock) {
    g_recordBar.store(this);
}

// The recorder is shut down before the window goes. The OnDestroy that DestroyWindow brings about
// then finds m_shutDown set and does nothing more.
CTessiRecordDlg::~CTessiRecordDlg() {
    shutdownRecorder();
    if (m_hWnd) DestroyWindow();
    // The exchange needs a modifiable expected value. It clears the global only if it still points
    // to this dialog, so a bar constructed later stays registered.
    CTessiRecordDlg* self = this;
    g_recordBar.compare_exchange_strong(self, nullptr);
}

BOOL CTessiRecordDlg::Create(CWnd* parent) {
    return CDialog::Create(&kRecordBarTemplate, parent);
}

// Without a language object the default text is returned, so labels and messages work before one
// is set.
std::wstring CTessiRecordDlg::text(const wchar_t* key, const wchar_t* defaultText) const {
    return m_language ? m_language->getText(key, defaultText, 0, 0) : std::wstring(defaultText);
}

// The controls must be subclassed before their images, tooltips and checked states are set. The
// recorder comes up after the bar is complete, and the timer last, so no tick meets a half-built
// dialog.
BOOL CTessiRecordDlg::OnInitDialog() {
    CTessiSubDlg::OnInitDialog();
    m_layout.init(this, 0);
    m_viewButton.SubclassDlgItem(IDC_VIEW, this);
    m_recordButton.SubclassDlgItem(IDC_RECORD, this);
    m_stopButton.SubclassDlgItem(IDC_STOP, this);
    const struct {
        CImageButton* button;
        const wchar_t *normal, *alternate;
    } images[] = {
        {&m_viewButton, L"Images\\Record\\record_play_off.gif", L"Images\\Record\\record_play.gif"},
        {&m_recordButton, L"Images\\Record\\record_record_disable.gif", L"Images\\Record\\record_record.gif"},
        {&m_stopButton, L"Images\\Record\\record_stop_disable.gif", L"Images\\Record\\record_stop.gif"},
    };
    for (const auto& i : images) {
        i.button->LoadImages(i.normal, i.alternate, 0xFFFFFF);
        i.button->SetFlat(TRUE);
    }
    loadLanguage();
    updateRecordButtons();
    initRecorder();
    // At 300 ms the clock, which shows whole seconds, lags by a fraction of a second at most while
    // timer messages are handled promptly.
    SetTimer(kClockTimer, 300, nullptr);
    return TRUE;
}

// Brings up the recorder framework, the default folders and file names, the sound capture and the
// worker thread. The worker only idles until startRecord stores a process handle.
void CTessiRecordDlg::initRecorder() {
    if (m_host) {
        int mode = 0, bitRate = 0;
        m_host->getRecordSettings(mode, bitRate);
        logTrace("[CTessiRecordDlg::OnInitDialog] Setting mode [%d] to record", mode);
        // The host's mode is one higher than the value setQuality takes: mode 1 becomes quality 0.
        // The same shift is made wherever the record mode is read.
        m_quality.setQuality(mode - 1);
        m_quality.bitRate = bitRate;
    }
    logTrace("[CTessiRecordDlg::OnInitDialog] Initing IMPEGRecorder");
    unsigned long version = 0;
    InitFramework(version);
    m_process = 0;

    // Each folder gets up to ten attempts, and the loop ends as soon as it exists. A folder that
    // still cannot be made is no error at this point.
    for (const char* folder : {"Video", "KVA\\MyFaces"}) {
        const std::string path = dova::resolvePath(std::string_view(folder));
        for (int attempt = 0; attempt < 10 && !dova::directoryExists(path); ++attempt)
            dova::createDirectories(path);
    }
    m_snapshotPath = L"KVA\\MyFaces\\dova_imageengine.JPG";
    if (const std::string pictures = dova::browser::userFolder("PICTURES"); !pictures.empty())
        m_snapshotPath = dova::utf8ToWide(pictures) + L"\\dova_imageengine.JPG";
    if (const std::string videos = dova::browser::userFolder("VIDEOS"); !videos.empty())
        m_quality.defaultFilePath = dova::utf8ToWide(videos) + L"\\dova_video01.mpg";

    {
        // The worker reads m_capture under this lock, so the pointer is replaced only while
        // holding it.
        std::lock_guard lk(m_captureLock);
        m_capture = makeSoundCapture(44100);
    }
    start();
    if (m_capture) {
        m_capture->start();
        m_capture->stop();
    }
}

// Can run before the window exists: the tooltips are set first, and only the control texts need a
// window. Tooltip and label share a key but have different defaults, so without a language the
// record button's tooltip is "Record video" and its label "Record".
void CTessiRecordDlg::loadLanguage() {
    m_recordButton.SetToolTip(text(L"IDC_STATIC_RECORD", L"Record video").c_str(), kToolTipBackground, 0);
    m_stopButton.SetToolTip(text(L"IDC_STATIC_STOPRECORD", L"Stop Record").c_str(), kToolTipBackground, 0);
    m_viewButton.SetToolTip(text(L"IDC_STATIC_VIEW", L"View a recorded file").c_str(), kToolTipBackground, 0);
    if (!m_hWnd) return;
    SetDlgItemText(IDC_SAVE_PICTURE, text(L"MSG_IDC_SAVE_PICTURE").c_str());
    SetDlgItemText(IDC_RECORD_TEXT, text(L"IDC_STATIC_RECORD", L"Record").c_str());
    SetDlgItemText(IDC_STOP_TEXT, text(L"IDC_STATIC_STOPRECORD", L"Stop").c_str());
    SetDlgItemText(IDC_VIEW_TEXT, text(L"IDC_STATIC_VIEW", L"View").c_str());
}

void CTessiRecordDlg::pushClockText() {
    if (!m_hWnd) return;
    SetDlgItemText(IDC_CLOCK, m_clockText.c_str());
    SetDlgItemText(IDC_SOUND_NOTICE, m_soundNotice.c_str());
}

// Passes 1 to a button whose action fits the present state and -1 to the others. Idle with nothing
// recorded gives record 1, stop -1 and view -1. Call it after each change of m_recording or
// m_recorded.
void CTessiRecordDlg::updateRecordButtons() {
    const bool recording = m_recording.load();
    m_recordButton.SetChecked(recording ? -1 : 1);
    m_stopButton.SetChecked(recording ? 1 : -1);
    m_viewButton.SetChecked(m_recorded ? 1 : -1);
    pushClockText();
}

// Returns a name that ends in one of the four lower-case extensions, which fillRecordParam later
// uses to choose the codec. The comparison is case-sensitive: "clip.avi" stays as it is, while
// "clip" becomes "clip.mpg".
std::wstring CTessiRecordDlg::applyVideoNameRule(const std::wstring& name) {
    for (const wchar_t* ext : {L".avi", L".mpg", L".flv", L".3gp"}) {
        const auto at = name.find(ext);
        if (at != std::wstring::npos && at + 4 == name.size()) return name;
    }
    return name + L".mpg";
}

// Looks for a dot only after the last slash, so a dot in a folder name does not count as an
// extension: "C:\a.b\pic" becomes "C:\a.b\pic.JPG", while "pic.png" is kept.
std::wstring CTessiRecordDlg::applySnapshotNameRule(const std::wstring& name) {
    const auto slash = name.find_last_of(L"\\/");
    const std::wstring file = slash == std::wstring::npos ? name : name.substr(slash + 1);
    return file.find(L'.') == std::wstring::npos ? name + L".JPG" : name;
}

// Fills the whole parameter record from the quality, the file name's extension and the audio mode.
// Returns false for a name above 255 bytes; the limit counts bytes, not characters, so accented
// names may reach it sooner.
bool CTessiRecordDlg::fillRecordParam(tAVInitParam& p, const CRecordQuality& quality,
                                      const std::string& fileName, int audioMode) {
    // The zeroed record also supplies the zero that ends the file name, because the copy below
    // takes only the characters.
    std::memset(&p, 0, sizeof p);
    if (fileName.size() > 255) return false;
    std::memcpy(p.fileName, fileName.data(), fileName.size());
    tAVStreamParam& in = p.input;
    in.videoField = 0;
    in.field = 0;
    in.width = quality.width;
    in.height = quality.height;
    in.bitsPerPixel = 24;
    in.framesPerSecond = 25.0;
    const bool low = audioMode == 6;
    in.audioSamplesPerSecond = low ? 11025 : 44100;
    in.audioChannels = 1;
    in.bitsPerAudioSample = 16;
    in.audioBlockAlign = 2;
    // Bits per second of the raw sound: 11025 samples x 16 bits x 1 channel = 176400, and 44100 x
    // 16 x 1 = 705600. Change it together with the rate, channels and sample size above.
    in.audioBitRate = low ? 176400 : 705600;
    // The output starts as a copy of the input, so the code below sets only what differs.
    p.output = p.input;
    tAVStreamParam& out = p.output;
    if (!low) out.audioBitRate = 64000;
    const std::string ext = fileName.size() >= 4 ? fileName.substr(fileName.size() - 4) : std::string();
    // Audio mode 6 takes precedence over the extension: even a ".mpg" name gets codec kind 7 here.
    // A ".flv" name matches none of the tests and falls through to the last branch.
    if (low) {
        out.codecKind = 7;
        out.videoField = 2;
        out.field = 0;
    } else if (ext == ".mpg") {
        out.codecKind = 9;
    } else if (ext == ".avi" || ext == ".mp4") {
        out.codecKind = 8;
        out.videoField = 2;
        out.field = 5;
    } else if (ext == ".3gp") {
        out.codecKind = 11;
        out.videoField = 4;
        out.field = 5;
    } else if (ext == ".mov") {
        out.codecKind = 10;
        out.field = 5;
    } else {
        out.codecKind = 10;
    }
    return true;
}

// Averages two 16-bit sounds into chunk. The sum is formed in 32 bits, so it cannot overflow:
// 30000 and 20000 give 50000, halved to 25000. Silence in other therefore halves the level of
// chunk. An odd last byte is left alone.
void CTessiRecordDlg::mixChunk(char* chunk, const char* other, int bytes) {
    for (int i = 0; i + 1 < bytes; i += 2) {
        std::int16_t a, b;
        std::memcpy(&a, chunk + i, 2);
        std::memcpy(&b, other + i, 2);
        const std::int16_t mixed = static_cast<std::int16_t>((static_cast<std::int32_t>(a) + b) >> 1);
        std::memcpy(chunk + i, &mixed, 2);
    }
}

// Minutes are not carried into hours: 125000 ms gives "02:05" and 3725000 ms gives "62:05".
std::wstring CTessiRecordDlg::clockText(DWORD elapsedMs) {
    const DWORD seconds = elapsedMs / 1000;
    wchar_t buf[32];
    std::swprintf(buf, 32, L"%02u:%02u", static_cast<unsigned>(seconds / 60),
                  static_cast<unsigned>(seconds % 60));
    return buf;
}

// Makes the sound capture if there is none yet. Normally initRecorder has already made it, and
// then nothing changes here.
void CTessiRecordDlg::fillAudioParams(tAVInitParam& param) {
    std::lock_guard lk(m_captureLock);
    if (!m_capture) {
        start();  // a running pump stays as it is
        const bool low = m_audioMode == 6;
        m_capture = makeSoundCapture(low ? 11025 : 44100);
        if (m_capture && low) {
            m_capture->start();
            m_clock.sleep(1000);
            m_capture->stop();
            m_clock.sleep(1000);
        }
    }
    (void)param;  // the sound fields were filled with the record
}

// Returns 1 only when a recording is running at the end, and 0 for a cancelled dialog, an unusable
// file or a failed step. The user picks the file first; then the process is opened, the off-screen
// buffer is made, and only after that do frames and sound begin to flow.
int CTessiRecordDlg::startRecord() {
    if (!m_host) return 0;
    m_quality.setQuality(m_host->getRecordMode() - 1);
    const int w = m_quality.width, h = m_quality.height;
    // The back buffer is only ever enlarged here. One that already covers the recording size in
    // both directions is left as it is.
    if (m_host->getBackBufferWidth() < w || m_host->getBackBufferHeight() < h) {
        m_host->setBackBufferSize(w, h);
        logTrace("[CTessiRecordDlg::startRecord] resizeGraphicWindow(w:%d,h:%d),result:%d",
                 m_host->getBackBufferWidth(), m_host->getBackBufferHeight(), 0);
    }
    // A second press during a recording ends here, before the file name or the process handle is
    // touched.
    if (m_recording.load() || !m_host->hasView()) return 0;

    m_host->setSavingPhoto(true);
    // Its destructor clears the host's flag on every return below, whichever step fails.
    struct ClearSavingPhoto {
        CRecordBarHost* host;
        ~ClearSavingPhoto() { host->setSavingPhoto(false); }
    } clearOnExit{m_host};

    // The dialog proposes the last recording's file, else "dova_video01.mpg" in the user's videos
    // folder (else the install's "Video"), as the photo dialog proposes its picture.
    std::vector<wchar_t> buffer(260, L'\0');
    const std::wstring& proposed = m_fileName.empty() ? m_quality.defaultFilePath : m_fileName;
    // The strict comparison keeps room for the final zero. A proposed name of 260 characters or
    // more is not copied, and the dialog then starts with an empty name.
    if (proposed.size() < buffer.size()) std::copy(proposed.begin(), proposed.end(), buffer.begin());
    if (!chooseSaveFile(buffer.data(), 260, kVideoTypes, L".mpg",
                        text(L"MSG_IDC_SAVE_FILE_DIALOG_VIDEO", L"Save Video").c_str()))
        return 0;
    // Cleared before m_fileName changes, so the view button cannot open the new name until
    // stopRecord has finished its file.
    m_recorded = false;
    m_fileName = applyVideoNameRule(buffer.data());

    // No share modes here: a file that exists but cannot be opened for writing is the one
    // another program holds.
    const std::string path = dova::resolvePath(std::wstring_view(m_fileName));
    if (dova::fileExists(path)) {
        // Mode "r+b" opens for writing without creating or truncating, so this test leaves an
        // earlier recording's contents as they were.
        std::FILE* f = dova::openFile(path, "r+b");
        if (!f) {
            showMessage(text(L"MSG_APP_OPENING_FILE"));
            return 0;
        }
        std::fclose(f);
    }

    tAVInitParam param;
    if (!fillRecordParam(param, m_quality, path, m_audioMode)) {
        logError("[CTessiRecordDlg::startRecord] file name too long (%zu bytes)", path.size());
        showMessage(
            text(L"MSG_REC_FILE_NAME_TOO_LONG", L"The file name is too long, please choose a shorter one."));
        return 0;
    }
    fillAudioParams(param);

    const int handle = InitializeAVProcess(param);
    if (handle == 0) {
        const dova::recorder::OpenFailure failure = dova::recorder::lastOpenFailure();
        if (failure.fileFault) {
            // The encoder is there; the file is not writable (a read-only folder, a full disk).
            logError("[CTessiRecordDlg::startRecord] %s", failure.reason.c_str());
            showMessage(L"The video cannot be saved: " + toWideString(failure.reason) + L".");
        } else {
            showMessage(
                text(L"MSG_REC_CAN_NOT_FIND_CODEC",
                     L"Can't run recorder module, please check you have been installed the video encoder!"));
        }
        return 0;
    }
    // The worker now enters its inner loop, but it reads no sound until m_recording is set further
    // down.
    m_process = handle;

    int result = 0;
    // Held until the unlock after both branches. A return added in between must release it as
    // well.
    m_host->lockDovaSynchObject();
    if (m_host->getBackBufferWidth() < w || m_host->getBackBufferHeight() < h) m_host->resizeBackBuffer(w, h);
    // Bottom-up B,G,R rows: the frame callback swaps them to the recorder's bottom-up R,G,B (a
    // top-down buffer is already R,G,B and would be recorded upside down with red and blue swapped).
    if (m_host->initOffScreenBuffer(w, h, true, kBufferId, 1)) {
        bool microphone = false;
        {
            std::lock_guard lk(m_captureLock);
            // A result of 0 from start() means the microphone is running. Any other result, or no
            // capture at all, still leaves a video recording, only without sound.
            microphone = m_capture && m_capture->start() == 0;
        }
        // The recorder carries silence then; the user learns why the video has no sound.
        m_soundNotice.clear();
        if (!microphone) {
            // Said once a run on the console, as the box says it once; the log keeps every recording's.
            constexpr const char* kNoMicrophone =
                "[CTessiRecordDlg::startRecord] no microphone found: the video is recorded without sound";
            if (m_toldNoMicrophone)
                logTrace("%s", kNoMicrophone);
            else
                logError("%s", kNoMicrophone);
            m_soundNotice = text(L"MSG_REC_NO_MICROPHONE", L"No microphone found: no sound is recorded");
        }
        m_host->setRecordingMode(true);
        m_host->setGetOffScreenBufferCallBack(kBufferId, &CTessiRecordDlg::recordFrameCallBack);
        StartAVProcess(handle);
        m_startTime = m_clock.tickCount();
        // Set after StartAVProcess and m_startTime: from this flag on, the worker delivers sound
        // to the process and the timer counts from the start time.
        m_recording = true;
        updateRecordButtons();
        CFlashWrapper::SetRecord(true);
        result = 1;
    } else {
        // Without the buffer nothing will be recorded: the new process goes, its file closed.
        m_process = 0;
        // m_recording was never set on this path, so the worker has not used the handle that is
        // closed here.
        StopAVProcess(handle);
        DestroyAVProcess(handle);
    }
    m_host->unlockDovaSynchObject();
    // The bar is mostly hidden behind the main window's own buttons: the first recording without
    // a microphone also says it in a message (the recording runs on meanwhile).
    if (result && !m_soundNotice.empty() && !m_toldNoMicrophone) {
        // The box appears after the host's lock is released, so that the lock is not held while
        // waiting for the user.
        m_toldNoMicrophone = true;
        showMessage(m_soundNotice + L".");
    }
    return result;
}

// Undoes startRecord: first the frame callback, then the process, the microphone and the
// off-screen buffer. The stop button calls it, and so does the timer when writing fails.
int CTessiRecordDlg::stopRecord() {
    // The render thread may be inside the callback: remove it before the process goes.
    if (m_host) m_host->setGetOffScreenBufferCallBack(kBufferId, nullptr);
    // Taking the handle and leaving 0 in one step means it is stopped and destroyed once only,
    // since shutdownRecorder takes it the same way. The worker's inner loop ends when it sees the
    // 0.
    const int handle = m_process.exchange(0);
    std::string failure;
    if (handle) {
        StopAVProcess(handle);
        failure = dova::recorder::writeFailure(handle);  // finishing the file may fail too
        DestroyAVProcess(handle);
    }
    m_recording = false;
    {
        std::lock_guard lk(m_captureLock);
        if (m_capture) m_capture->stop();
    }
    m_startTime = 0;
    if (m_host) {
        m_host->lockDovaSynchObject();
        m_host->uninitOffScreenBuffer(kBufferId);
        m_host->setRecordingMode(false);
        m_host->unlockDovaSynchObject();
    }
    // Set before the failure report, which may set it back to false when nothing was kept. The
    // buttons are updated after both, so the view button shows the final state.
    m_recorded = true;
    if (!failure.empty()) reportWriteFailure(failure);
    m_clockText.clear();
    m_soundNotice.clear();
    updateRecordButtons();
    if (m_waveWriter.isOpen()) m_waveWriter.close();
    return 1;
}

// The recording could not write its file: the user learns why and what was kept. A file
// that holds nothing is removed and cannot be played.
void CTessiRecordDlg::reportWriteFailure(const std::string& reason) {
    const std::string path = dova::resolvePath(std::wstring_view(m_fileName));
    // Above 0 the file is kept and can be played. At 0 the empty file is deleted. A negative size
    // also counts as nothing saved, but there is nothing to delete.
    const std::int64_t size = dova::fileSize(path);
    std::wstring kept;
    if (size > 0) {
        kept = L"What was recorded up to then is saved in " + m_fileName + L".";
    } else {
        if (size == 0) dova::deleteFile(path);
        m_recorded = false;
        kept = L"Nothing could be saved.";
    }
    logError("[CTessiRecordDlg] The recording stopped: %s (%lld bytes kept in %s)", reason.c_str(),
             static_cast<long long>(std::max<std::int64_t>(size, 0)), path.c_str());
    showMessage(L"The recording stopped: " + toWideString(reason) + L". " + kept);
}

void CTessiRecordDlg::OnButtonRecord() {
    logTrace("[Event] CTessiRecordDlg::OnButtonRecord");
    startRecord();
}

void CTessiRecordDlg::OnButtonStopRecord() {
    logTrace("[Event] CTessiRecordDlg::OnButtonStopRecord");
    stopRecord();
}

void CTessiRecordDlg::OnButtonPlay() {
    logTrace("[Event] CTessiRecordDlg::OnButtonPlay");
    if (m_recorded) openFile(m_fileName);
}

// The picture is captured into a working file before the dialog opens, and copied to the chosen
// place afterwards. Cancelling leaves the proposed path unchanged, while a chosen path becomes the
// next proposal.
void CTessiRecordDlg::OnSavePicture() {
    logTrace("[Event] CTessiRecordDlg::OnSavePicture");
    if (!m_host) return;
    m_quality.setQuality(m_host->getRecordMode() - 1);
    const std::wstring image = makeWorkingPath(L"dova_image.jpg");
    m_host->captureImage(image, m_quality.width, m_quality.height);
    m_host->setSavingPhoto(true);
    std::vector<wchar_t> buffer(260, L'\0');
    // Copying at most 259 characters leaves the last element zero, so a longer path is cut but
    // still terminated.
    std::wcsncpy(buffer.data(), m_snapshotPath.c_str(), 259);
    if (chooseSaveFile(buffer.data(), 260, L"JPEG (*.JPG,*.JPEG,*.JPE,*.JFIF)", L".JPG",
                       text(L"MSG_IDC_SAVE_FILE_DIALOG_PHOTO", L"Save Picture").c_str())) {
        m_snapshotPath = applySnapshotNameRule(buffer.data());
        dova::copyFile(dova::resolvePath(std::wstring_view(image)),
                       dova::resolvePath(std::wstring_view(m_snapshotPath)), false);
    }
    m_host->setSavingPhoto(false);
}

// Does nothing unless a recording runs. Should the tick counter wrap, the start moves to the
// present tick and the display begins again at 00:00, instead of showing a huge unsigned
// difference.
void CTessiRecordDlg::onClockTimer() {
    if (!m_recording.load()) return;
    // A recording whose file cannot be written any more ends here rather than run on empty.
    if (const int handle = m_process.load(); handle && !dova::recorder::writeFailure(handle).empty()) {
        // stopRecord asks for the write failure again before it destroys the process, and reports
        // it to the user.
        stopRecord();
        return;
    }
    const DWORD now = m_clock.tickCount();
    if (now < m_startTime) m_startTime = now;  // the counter wrapped
    m_clockText = clockText(now - m_startTime);
    pushClockText();
}

// Hands one frame to the recorder, changing the host's buffer in place: bytes 10, 20, 30 of a
// pixel become 30, 20, 10. The loop steps through three-byte pixels without regard to rows, so the
// rows must carry no padding.
void CTessiRecordDlg::recordFrameCallBack(unsigned char* frame, LONG size) {
    CTessiRecordDlg* bar = g_recordBar.load();
    if (!bar || !frame || size <= 0) return;
    // Loaded once, so the handle that is tested is also the one used below.
    const int handle = bar->m_process.load();
    if (!handle) return;
    // Taken before the swap so that the conversion time does not shift the frame's time. The sound
    // is stamped from the same clock.
    const unsigned long tick = bar->m_clock.tickCount();
    for (LONG i = 0; i + 2 < size; i += 3) std::swap(frame[i], frame[i + 2]);
    int bytes = static_cast<int>(size);
    ProcessVideo(handle, reinterpret_cast<const char*>(frame), nullptr, bytes, bytes, tick);
}

// Worker loop that feeds sound to the recorder. The outer loop waits for a process; the inner one
// collects microphone data, cuts it into chunks, mixes in the Flash sound and delivers them until
// the handle returns to 0.
int CTessiRecordDlg::run() {
    while (!isStopRequested()) {
        const bool low = m_audioMode.load() == 6;
        // Each chunk is 40 ms of 16-bit mono, one video frame at 25 per second: 3528 bytes of
        // 88200 per second, or 882 of 22050. The pending buffer holds one second. Both are chosen
        // anew for each recording, as the audio mode may have changed.
        const int baseChunk = low ? 882 : 3528;
        const int pendingSize = low ? 22050 : 88200;
        std::vector<char> pending(pendingSize), chunk, flash;
        int count = 0;
        int chunkSize = baseChunk;
        while (m_process.load() != 0 && !isStopRequested()) {
            if (m_recording.load()) {
                // Goes in as the free room and comes back as the bytes read. A full buffer gives
                // 0, and the read is skipped.
                DWORD got = static_cast<DWORD>(pendingSize - count);
                DWORD tick = 0;
                int rc = -1;
                {
                    // Held for the read alone, so the window's thread can stop or release the
                    // capture between reads but not during one.
                    std::lock_guard lk(m_captureLock);
                    if (m_capture && got > 0) {
                        tick = m_clock.tickCount();
                        rc = m_capture->read(pending.data() + count, &got);
                    }
                }
                if (rc == 0) count += static_cast<int>(got);
                int offset = 0;
                // With 8000 bytes pending and chunks of 3528, two chunks go out, offset ends at
                // 7056 and 944 bytes wait for the next read.
                while (count - offset >= chunkSize) {
                    chunk.assign(pending.begin() + offset, pending.begin() + offset + chunkSize);
                    // Zeroed first, so any part the Flash sound does not fill is mixed as silence.
                    // If nothing is delivered, mixing is skipped and the microphone keeps its full
                    // level.
                    flash.assign(chunkSize, 0);
                    int delivered = chunkSize;
                    CFlashWrapper::GetGlobalWaveBuffer(flash.data(), delivered);
                    if (delivered > 0) mixChunk(chunk.data(), flash.data(), chunkSize);
                    offset += chunkSize;
                    // The recorder may change this to the size it wants next. An odd request is
                    // rounded down to whole 16-bit samples, 3529 to 3528.
                    int next = chunkSize;
                    ProcessAudio(m_process.load(), chunk.data(), nullptr, next, 0, tick);
                    // Only an even size within the pending buffer can be taken; anything else
                    // would spin (0) or read past it.
                    chunkSize = next >= 2 && next <= pendingSize ? (next & ~1) : baseChunk;
                }
                if (offset > 0) {
                    // The remainder may overlap its new place at the front, which memmove allows
                    // and memcpy does not.
                    std::memmove(pending.data(), pending.data() + offset, count - offset);
                    count -= offset;
                }
            }
            // Waiting on the stop event rather than sleeping lets a stop request end the pause
            // early.
            stopEvent().wait(10);
        }
        if (isStopRequested()) break;
        stopEvent().wait(100);
    }
    return 0;
}

// Runs once, whether OnDestroy or the destructor comes first. The worker is asked to stop before
// the process and the capture it uses are taken away. Unlike stopRecord, it shows the user no
// message.
void CTessiRecordDlg::shutdownRecorder() {
    if (m_shutDown) return;
    m_shutDown = true;
    CWorkerThread::stop(1000);
    const int handle = m_process.exchange(0);
    if (handle) {
        // Removed before the process is destroyed, so no new frame is sent to it.
        if (m_host) m_host->setGetOffScreenBufferCallBack(kBufferId, nullptr);
        StopAVProcess(handle);
        DestroyAVProcess(handle);
        {
            std::lock_guard lk(m_captureLock);
            if (m_capture) m_capture->stop();
            m_capture.reset();
        }
        m_recording = false;
        DestroyFramework();
        CFlashWrapper::SetRecord(false);
    }
}

BOOL CTessiRecordDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case IDC_RECORD:
            OnButtonRecord();
            return TRUE;
        case IDC_STOP:
            OnButtonStopRecord();
            return TRUE;
        case IDC_VIEW:
            OnButtonPlay();
            return TRUE;
        case IDC_SAVE_PICTURE:
            OnSavePicture();
            return TRUE;
        // Only hides the bar: a recording in progress goes on, and its timer keeps running.
        case IDC_CLOSE:
            Hide();
            return TRUE;
        default:
            return CTessiSubDlg::OnCommand(wParam, lParam);
    }
}

void CTessiRecordDlg::OnTimer(UINT_PTR id) {
    if (id == kClockTimer)
        onClockTimer();
    else
        CTessiSubDlg::OnTimer(id);
}

void CTessiRecordDlg::OnSize(UINT type, int cx, int cy) {
    CTessiSubDlg::OnSize(type, cx, cy);
    m_layout.onSize();
}

void CTessiRecordDlg::OnDestroy() {
    CTessiSubDlg::OnDestroy();
    shutdownRecorder();
}

// The path buffer works both ways: it brings in the proposed name and holds the chosen one
// afterwards. A false result means that no name was chosen.
int CTessiRecordDlg::chooseSaveFile(wchar_t* path, int length, const wchar_t* filter,
                                    const wchar_t* defaultExtension, const wchar_t* title) {
    return showSaveFileDialog(m_hWnd, path, length, filter, defaultExtension, title);
}

void CTessiRecordDlg::showMessage(const std::wstring& message) {
    // The program's own box: its title, over the window the person sees (this bar is mostly hidden).
    AfxMessageBox(message.c_str(), MB_OK);
}

// Leaves the choice of player to Windows, which uses the program registered for the file's
// extension.
void CTessiRecordDlg::openFile(const std::wstring& path) {
    ShellExecuteW(m_hWnd, L"Open", path.c_str(), nullptr, nullptr, SW_SHOW);
}

std::unique_ptr<CSoundCapture> CTessiRecordDlg::makeSoundCapture(int samplesPerSecond) {
    return std::make_unique<CSoundCapture>(nullptr, 1, 2, samplesPerSecond);
}
