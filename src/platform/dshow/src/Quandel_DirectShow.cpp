/*
 * Drives two separate graphs: a live preview, where a V4l2Camera streams into a SampleGrabber, and
 * file playback, where a FilePlayer feeds a grabber of its own. The preview goes through
 * AddSrcFilterToGraph (opens the device), BuildPreviewGraph2 (buffers and grabber) and
 * StartPreview (streaming); playback needs BuildPlayGraph and then StartPlay. Reading a picture
 * takes two steps: a Grab call copies the grabber's latest sample into a buffer of the class, and
 * the matching Get call hands out a pointer to that copy. Graph calls answer 1 or 0, the grab
 * calls a byte count, while GetDeviceDriverKey returns 0 for success.
 */
#include "dshow/Quandel_DirectShow.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "FilePlayer.h"
#include "SampleGrabber.h"
#include "V4l2Camera.h"
#include "base/Clock.h"
#include "dshow/V4l2Io.h"

using dova::dshow::FilePlayer;
using dova::dshow::SampleGrabber;
using dova::dshow::V4l2Camera;

namespace {

// Also the size copyText assumes for its destination: each non-null entry of names and paths given
// to GetDeviceNamesToStringList needs room for this many chars.
constexpr int kTextSize = 2048;

// Codes the graph reports for a refused format.
constexpr HRESULT VFW_E_INVALIDMEDIATYPE = static_cast<HRESULT>(0x80040200u);
constexpr HRESULT VFW_E_NOT_CONNECTED = static_cast<HRESULT>(0x80040209u);
constexpr HRESULT VFW_E_NOT_STOPPED = static_cast<HRESULT>(0x80040224u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);

char g_errBuffer[kTextSize];
// Not owned. It is read when BuildPlayGraph makes a player, so a change takes effect with the next
// play graph, not in one already built; null means the system clock.
std::atomic<dova::Clock*> g_playClock{nullptr};

dova::Clock& playClock() {
    dova::Clock* c = g_playClock.load();
    return c ? *c : dova::Clock::system();
}

void copyText(char* dst, const std::string& src) {
    std::snprintf(dst, kTextSize, "%s", src.c_str());
}

// Takes a positive errno value. One without a case of its own keeps its low 16 bits under 0x8007:
// ENODEV (19) becomes 0x80070013.
HRESULT hresultOfErrno(int err) {
    switch (err) {
        case EINVAL:
        case ERANGE:
            return VFW_E_INVALIDMEDIATYPE;
        case EBUSY:
            return VFW_E_NOT_STOPPED;
        case ENOMEM:
            return E_OUTOFMEMORY;
        case EBADF:
            return VFW_E_NOT_CONNECTED;
        default:
            return static_cast<HRESULT>(0x80070000u | (static_cast<unsigned>(err) & 0xFFFFu));
    }
}

}  // namespace

// Text past 2047 characters is cut by vsnprintf. The flush makes the message appear at once, as it
// does not end in a newline.
void ErrMsg(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(g_errBuffer, sizeof g_errBuffer, format, ap);
    va_end(ap);
    std::printf("\n[Quandel_DirectShow] %s", g_errBuffer);
    std::fflush(stdout);
}

void CQuandel_DirectShow::setPlayClock(dova::Clock* clock) {
    g_playClock.store(clock);
}

CQuandel_DirectShow::CQuandel_DirectShow() = default;

CQuandel_DirectShow::~CQuandel_DirectShow() {
    Release();
}

// TearDownGraph works through m_camera, so the camera object can go only after it. A second call
// finds nothing left to free, which lets the destructor call this after an explicit Release.
void CQuandel_DirectShow::Release() {
    TearDownGraph();
    TearDownPlayGraph();
    m_camera.reset();
    m_sourceNode.clear();
    m_audioSource = false;
}

int CQuandel_DirectShow::GetDeviceCount() {
    auto io = dova::dshow::v4l2Io();
    return static_cast<int>(dova::dshow::listCaptureDevices(*io).size());
}

// count is the length of the caller's arrays. Either array, or single entries in it, may be null;
// entries beyond the devices found are left as they were.
void CQuandel_DirectShow::GetDeviceNamesToStringList(char** names, char** paths, int count) {
    auto io = dova::dshow::v4l2Io();
    auto devices = dova::dshow::listCaptureDevices(*io);
    if (devices.empty()) {
        ErrMsg("Sorry, you have no video capture hardware.\r\n\r\nVideo capture will not function properly.");
        return;
    }
    for (int i = 0; i < count && i < static_cast<int>(devices.size()); ++i) {
        const auto& d = devices[static_cast<std::size_t>(i)];
        std::printf("\n===== Start Device Index %d:=======\n", i);
        if (names && names[i]) {
            copyText(names[i], d.friendlyName);
            std::printf("CQuandel_DirectShow*GetDeviceNamesToStringList: friendly device: [%s]\n", names[i]);
        }
        if (paths && paths[i]) {
            copyText(paths[i], d.node);
            std::printf("CQuandel_DirectShow*GetDeviceNamesToStringList: device path: [%s]\n", paths[i]);
        }
        std::printf("CQuandel_DirectShow*GetDeviceNamesToStringList: driver: [%s]\n", d.driver.c_str());
        std::printf("======= End Device Index %d:=======\n", i);
    }
}

// stage tells how far the lookup came: 1 for a bad argument or an unknown node, 2 when the node's
// driver links cannot be read, 0 on success. A key longer than keySize - 1 characters is cut.
int CQuandel_DirectShow::GetDeviceDriverKey(const char* devicePath, char* key, int keySize, int& stage) {
    stage = 1;
    if (!devicePath || !key || keySize <= 0) return ERROR_INVALID_PARAMETER;
    auto io = dova::dshow::v4l2Io();
    std::string text;
    int err = dova::dshow::driverKeyOf(*io, devicePath, text, stage);
    if (err) return err;
    std::snprintf(key, static_cast<std::size_t>(keySize), "%s", text.c_str());
    return 0;
}

// index counts in the list as it is now, which is scanned afresh here: a device plugged in or
// removed since the names were fetched can shift it. node is written only on success.
int CQuandel_DirectShow::SelectCaptureDevice(int index, std::string& node) {
    auto io = dova::dshow::v4l2Io();
    auto devices = dova::dshow::listCaptureDevices(*io);
    if (devices.empty()) {
        ErrMsg("Sorry, you have no video capture hardware.\r\n\r\nVideo capture will not function properly.");
        return 0;
    }
    if (index < 0 || index >= static_cast<int>(devices.size())) return 0;
    node = devices[static_cast<std::size_t>(index)].node;
    return 1;
}

int CQuandel_DirectShow::AddSrcFilterToGraph(int index) {
    std::string node;
    if (!SelectCaptureDevice(index, node)) return 0;
    // The old graph gives up its stream and buffers before the new camera is opened, since both
    // may be the same device. If open fails, m_camera still holds the previous camera, but without
    // a graph.
    TearDownGraph();
    auto camera = std::make_unique<V4l2Camera>(dova::dshow::v4l2Io(), node);
    if (camera->open() != 0) return 0;
    m_camera = std::move(camera);
    m_sourceNode = node;
    return 1;
}

int CQuandel_DirectShow::AddAudioSrcFilterToGraph(int index) {
    auto io = dova::dshow::v4l2Io();
    auto devices = dova::dshow::listAudioCaptureDevices(*io);
    // An empty list and an index out of range end in the same message.
    if (index < 0 || index >= static_cast<int>(devices.size())) {
        ErrMsg("Sorry, you have no audio capture hardware.\r\n\r\nAudio capture will not function properly.");
        return 0;
    }
    // It only sits in the graph: nothing ever reads from it.
    m_audioSource = true;
    return 1;
}

// Call it with the preview stopped, because replacing m_grabber destroys the one a running stream
// delivers into. Window and callback are remembered so that SetFrameResolutionFromWC can build the
// graph again.
int CQuandel_DirectShow::BuildPreviewGraph2(HWND host, ISampleGrabberCB* callback) {
    m_host = host;
    m_callback = callback;
    m_grabber = std::make_unique<SampleGrabber>();
    if (!m_camera) {
        ErrMsg("Cannot connect to this webcam.\r\nIt seems to be in use by another application.");
        m_grabber.reset();
        return 0;
    }
    // A camera that is already prepared answers Ok at once. After a failure no grabber is left, so
    // StartPreview returns 0.
    switch (m_camera->prepare()) {
        case V4l2Camera::Result::Ok:
            break;
        case V4l2Camera::Result::Busy:
        case V4l2Camera::Result::NoFormat:
        case V4l2Camera::Result::Failed:
            ErrMsg("Cannot connect to this webcam.\r\nIt seems to be in use by another application.");
            m_grabber.reset();
            return 0;
    }
    m_grabber->setWindow(host);
    m_grabber->setVisible(host != nullptr);
    m_grabber->setCallback(callback);
    return 1;
}

int CQuandel_DirectShow::StartPreview(int visible) {
    if (!m_camera || !m_grabber) return 0;
    m_visible = visible;
    m_grabber->setVisible(visible != 0);
    // On a running preview the call changes the visibility alone and counts as success.
    if (m_previewRunning) return 1;
    // The streaming thread gets a bare pointer, so m_grabber has to outlive the stream;
    // TearDownGraph stops the camera before it drops the grabber.
    if (!m_camera->start(m_grabber.get())) {
        HRESULT hr = E_FAIL;
        std::printf("Error %x: Cannot run preview graph\n", static_cast<unsigned>(hr));
        std::printf("Error %x\n", static_cast<unsigned>(hr));
        ErrMsg(
            "Sorry we are unable to connect to your camera.  Please make sure the camera is properly "
            "connected and is not being used by another program.");
        return 0;
    }
    m_previewRunning = true;
    return 1;
}

// Buffers and grabber stay, so StartPreview can go on without a new build. The last frame is drawn
// again once the streaming thread has ended.
int CQuandel_DirectShow::StopPreview() {
    if (!m_camera) return 0;
    m_camera->stop();
    m_previewRunning = false;
    if (m_grabber) m_grabber->presentLatest();
    return 1;
}

// The order matters: stop ends the thread that reads the mapped buffers and writes to the grabber,
// and only then can both be freed. The camera stays open. Pointers from GetFrameFromWC are invalid
// afterwards.
void CQuandel_DirectShow::TearDownGraph() {
    if (m_camera) {
        m_camera->stop();
        m_camera->release();
    }
    m_previewRunning = false;
    m_grabber.reset();
    m_grabBuffer.clear();
    m_grabBuffer.shrink_to_fit();
    m_grabValid = false;
}

// Returns the bytes of the sample, 640 x 480 x 3 = 921600 for a 640x480 frame, or 0 when none has
// arrived; an earlier grab then stays valid. m_grabBuffer only grows while the graph stands, so
// m_grabbedSize, not the vector's size, is the frame's length.
unsigned long CQuandel_DirectShow::GrabFrameFromWC() {
    if (!m_grabber) return 0;
    unsigned long size = 0;
    int w = 0, h = 0;
    if (!m_grabber->copyCurrent(m_grabBuffer, size, w, h)) return 0;
    m_grabValid = true;
    m_grabbedSize = size;
    m_grabbedWidth.store(w);
    m_grabbedHeight.store(h);
    m_grabbedBits.store(24);
    return size;
}

// The pointer belongs to this class and holds until the next GrabFrameFromWC, which overwrites or
// moves the buffer, or until the graph is torn down. Without a grabbed frame *out is left
// untouched.
unsigned long CQuandel_DirectShow::GetFrameFromWC(unsigned char** out) {
    if (out && m_grabValid) *out = m_grabBuffer.data();
    return m_grabValid ? m_grabbedSize : 0;
}

int CQuandel_DirectShow::SetFrameRateFromWC(double fps) {
    if (!m_camera) {
        ErrMsg("Error %x: Cannot find VCapture:IAMStreamConfig", static_cast<unsigned>(E_FAIL));
        return 0;
    }
    const bool wasRunning = m_previewRunning;
    // Drivers may refuse a new rate while streaming, so the preview pauses for the change and is
    // started again whether or not it worked.
    if (wasRunning) StopPreview();
    double actual = 0;
    int err = m_camera->setFrameRate(fps, actual);
    if (err) {
        std::printf("%x: Cannot set new frame rate\n", static_cast<unsigned>(hresultOfErrno(err)));
        // ERANGE means the driver settled on another rate, which stays in force: asking for 30 and
        // getting 25 prints 25.00 and returns 0.
        if (err == ERANGE) std::printf("(the device runs at %.2f frames per second)\n", actual);
    }
    if (wasRunning) StartPreview(m_visible);
    return err ? 0 : 1;
}

int CQuandel_DirectShow::SetFrameResolutionFromWC(int width, int height, int /*bits*/) {
    if (!m_camera) {
        ErrMsg("Error %x: Cannot find VCapture:IAMStreamConfig", static_cast<unsigned>(E_FAIL));
        return 0;
    }
    // Both states are taken now because the teardown below clears m_previewRunning and m_grabber,
    // and the end of the method needs them to restore the graph.
    const bool wasRunning = m_previewRunning;
    const bool wasBuilt = m_grabber != nullptr;
    if (wasRunning) {
        StopPreview();
        TearDownGraph();
    } else if (m_camera->prepared()) {
        m_camera->release();  // the device takes a new size only without buffers
    }
    int err = m_camera->setSize(width, height);
    if (err == 0) {
        m_grabbedWidth.store(width);
        m_grabbedHeight.store(height);
        m_grabbedBits.store(24);
    } else {
        HRESULT hr = hresultOfErrno(err);
        ErrMsg("Error %x: %s", static_cast<unsigned>(hr), std::strerror(err));
        // For instance EBUSY arrives here as VFW_E_NOT_STOPPED and prints the line about the
        // filter not being stopped.
        switch (hr) {
            case E_POINTER:
                std::printf("NULL pointer value\n");
                break;
            case VFW_E_INVALIDMEDIATYPE:
                std::printf("This media type is not valid\n");
                break;
            case VFW_E_NOT_CONNECTED:
                std::printf("The input pin is not connected\n");
                break;
            case VFW_E_NOT_STOPPED:
            case VFW_E_WRONG_STATE:
                std::printf("Cannot set the type; the filter is not stopped\n");
                break;
            case E_OUTOFMEMORY:
                std::printf("Insufficient memory\n");
                break;
            default:
                std::printf("%x: Cannot set new frame rate\n", static_cast<unsigned>(hr));
                break;
        }
    }
    // This runs after a refused size too; setSize has then asked the driver for the old format
    // back, so the preview resumes with what the device holds. A running graph lost its grabber in
    // TearDownGraph and needs a full build.
    if (wasRunning) {
        if (BuildPreviewGraph2(m_host, m_callback)) StartPreview(m_visible);
    } else if (wasBuilt && m_grabber) {
        // Here the grabber survived with its window and callback, so new buffers are enough.
        m_camera->prepare();
    }
    return err == 0 ? 1 : 0;
}

// The previous playback is gone even when the new path fails. The path must be shorter than
// MAX_PATH, which leaves a place for the terminator.
int CQuandel_DirectShow::BuildPlayGraph(HWND host, const char* path, ISampleGrabberCB* callback) {
    TearDownPlayGraph();
    if (!path || std::strlen(path) >= static_cast<std::size_t>(MAX_PATH)) {
        ErrMsg("This graph cannot render file properly");
        return 0;
    }
    auto player = std::make_unique<FilePlayer>(playClock());
    if (!player->open(path)) {
        ErrMsg("This graph cannot render file properly");
        return 0;
    }
    // The player becomes a member only once the file is open, so StartPlay returns 0 after a
    // failed build.
    m_player = std::move(player);
    m_playGrabber = std::make_unique<SampleGrabber>();
    m_playHost = host;
    m_playGrabber->setWindow(host);
    m_playGrabber->setVisible(host != nullptr);
    m_playGrabber->setCallback(callback);
    return 1;
}

int CQuandel_DirectShow::StartPlay(int visible) {
    if (!m_player || !m_playGrabber) return 0;
    m_playVisible = visible;
    m_playGrabber->setVisible(visible != 0);
    if (m_player->playing()) return 1;
    if (!m_player->start(m_playGrabber.get())) {
        std::printf("Error %x: Cannot run play graph\n", static_cast<unsigned>(E_FAIL));
        return 0;
    }
    return 1;
}

// The player and its grabber are kept, so StartPlay may follow without a new build. The last frame
// is drawn, then the grabber is hidden.
int CQuandel_DirectShow::StopPlay() {
    if (!m_player) return 0;
    m_player->stop();
    if (m_playGrabber) {
        m_playGrabber->presentLatest();
        m_playGrabber->setVisible(false);
    }
    return 1;
}

// The player is stopped and destroyed before the grabber it delivers into.
void CQuandel_DirectShow::TearDownPlayGraph() {
    if (m_player) m_player->stop();
    m_player.reset();
    m_playGrabber.reset();
    m_playBuffer.clear();
    m_playBuffer.shrink_to_fit();
    m_playValid = false;
}

unsigned long CQuandel_DirectShow::GrabFrameFromPlay() {
    if (!m_playGrabber) return 0;
    unsigned long size = 0;
    int w = 0, h = 0;
    if (!m_playGrabber->copyCurrent(m_playBuffer, size, w, h)) return 0;
    m_playValid = true;
    m_playSize = size;
    m_playWidth.store(w);
    m_playHeight.store(h);
    m_playBits.store(24);
    return size;
}

// Same lifetime as in GetFrameFromWC: the pointer holds until the next GrabFrameFromPlay or the
// teardown of the play graph.
unsigned long CQuandel_DirectShow::GetFrameFromPlay(unsigned char** out) {
    if (out && m_playValid) *out = m_playBuffer.data();
    return m_playValid ? m_playSize : 0;
}

void CQuandel_DirectShow::OnSize() {
    if (m_grabber) m_grabber->presentLatest();
    if (m_playGrabber) m_playGrabber->presentLatest();
}
