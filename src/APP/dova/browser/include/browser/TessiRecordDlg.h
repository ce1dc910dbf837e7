// The record bar: records the rendered view with microphone and Flash sound through the
// recorder, saves snapshots of the view, opens the last recording and keeps the recording
// time. The main window creates it hidden and drives it with its own buttons.
//
// Threads: the UI thread starts and stops; the view's render thread calls the frame callback;
// the bar's worker thread is the audio pump. The process handle and the flags the other threads
// read are atomics, and the frame callback is removed before the recording is stopped.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "base/Clock.h"
#include "browser/BarLayout.h"
#include "browser/RecordBarHost.h"
#include "browser/RecordQuality.h"
#include "controls/DialogTabCtrl.h"
#include "controls/ImageButton.h"
#include "recorder/Recorder.h"
#include "shell/SoundCapture.h"
#include "shell/WorkerThread.h"

class CTessiRecordDlg : public CTessiSubDlg, public CWorkerThread {
public:
    enum { IDD = 151 };
    static constexpr UINT kClockTimer = 107;

    explicit CTessiRecordDlg(CRecordBarHost* mainWindow, dova::Clock& clock = dova::Clock::system());
    ~CTessiRecordDlg() override;

    BOOL Create(CWnd* parent);
    BOOL OnInitDialog() override;
    // The recorder, folders, snapshot path and sound capture of the initialisation (no window needed).
    void initRecorder();

    // 1 when a recording started, else 0.
    int startRecord();
    // Always 1.
    int stopRecord();
    void OnButtonRecord();
    void OnButtonStopRecord();
    void OnButtonPlay();
    void OnSavePicture();
    void loadLanguage();
    void updateRecordButtons();
    // The clock timer's work.
    void onClockTimer();
    // The destroy handling of the recorder (also run by the destructor).
    void shutdownRecorder();

    static void recordFrameCallBack(unsigned char* frame, LONG size);

    // The chosen name with ".mpg" appended unless it holds ".avi", ".mpg", ".flv" or ".3gp" at its end.
    static std::wstring applyVideoNameRule(const std::wstring& name);
    // The snapshot name with ".JPG" appended when the file name (not a folder) has no dot.
    static std::wstring applySnapshotNameRule(const std::wstring& name);
    // Fills the recorder's record; false when the name does not fit its 255 bytes.
    static bool fillRecordParam(tAVInitParam& param, const CRecordQuality& quality,
                                const std::string& fileName, int audioMode);
    // Every 16-bit sample of chunk becomes (a + b) >> 1 with the one at the same place in other.
    static void mixChunk(char* chunk, const char* other, int bytes);
    // "mm:ss" of whole minutes and seconds (modulo 60).
    static std::wstring clockText(DWORD elapsedMs);

    bool isRecording() const { return m_recording.load(); }
    bool isRecorded() const { return m_recorded; }
    int processHandle() const { return m_process.load(); }
    const std::wstring& getClockText() const { return m_clockText; }
    // What the bar says about the sound of the running recording (no microphone), else empty.
    const std::wstring& getSoundNotice() const { return m_soundNotice; }
    const std::wstring& getFileName() const { return m_fileName; }
    const std::wstring& getSnapshotPath() const { return m_snapshotPath; }
    CRecordQuality& quality() { return m_quality; }
    void setAudioMode(int mode) { m_audioMode = mode; }
    CSoundCapture* soundCapture() const { return m_capture.get(); }
    CBarLayout& layout() { return m_layout; }
    // The checked states of the record, stop and view buttons.
    int recordButtonState() const { return m_recordButton.GetChecked(); }
    int stopButtonState() const { return m_stopButton.GetChecked(); }
    int viewButtonState() const { return m_viewButton.GetChecked(); }

protected:
    int run() override;  // the audio pump
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnTimer(UINT_PTR id) override;
    void OnDestroy() override;
    void OnSize(UINT type, int cx, int cy) override;

    // Seams over the platform (tests replace them): the save dialog, the message box, the shell's
    // open, and the capture device.
    virtual int chooseSaveFile(wchar_t* path, int length, const wchar_t* filter,
                               const wchar_t* defaultExtension, const wchar_t* title);
    virtual void showMessage(const std::wstring& text);
    void reportWriteFailure(const std::string& reason);
    virtual void openFile(const std::wstring& path);
    virtual std::unique_ptr<CSoundCapture> makeSoundCapture(int samplesPerSecond);

private:
    std::wstring text(const wchar_t* key, const wchar_t* defaultText = L"") const;
    void fillAudioParams(tAVInitParam& param);
    void pushClockText();

    CImageButton m_stopButton, m_viewButton, m_recordButton;
    std::wstring m_clockText;
    std::wstring m_soundNotice;
    bool m_toldNoMicrophone = false;  // the message about it was shown in this session
    CBarLayout m_layout;
    COLORREF m_background;
    CRecordQuality m_quality;
    std::atomic<bool> m_recording{false};
    bool m_recorded = false;
    CRecordBarHost* m_host = nullptr;
    std::unique_ptr<CSoundCapture> m_capture;
    std::mutex m_captureLock;  // the capture while the pump reads it
    std::atomic<int> m_process{0};
    DWORD m_startTime = 0;
    std::wstring m_fileName;
    std::wstring m_snapshotPath;
    CWaveFileWriter m_waveWriter;
    std::atomic<int> m_audioMode{0};
    dova::Clock& m_clock;
    bool m_shutDown = false;
};
