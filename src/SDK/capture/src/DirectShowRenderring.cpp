/*
 * Runs one process-wide graph builder on behalf of the facade objects: a source is chosen first,
 * StartRender then builds and starts its graph, and frames are grabbed and measured through the
 * same builder. The mode kept in each object, 1 for webcam and 2 for file, decides which family of
 * builder calls is used; before a source is chosen it is -1 and most calls return 0 or do nothing.
 * Because the builder is shared, choosing a source or destroying a facade also ends the graph
 * another facade was using. Sample callbacks take a separate path, through the static grabber
 * callback object.
 */
#include "capture/DirectShowRenderring.h"

#include <cstdio>
#include <cstring>
#include <memory>

#include "base/Clock.h"
#include "capture/GrabberCallback.h"
#include "dshow/Quandel_DirectShow.h"

namespace {

// One graph builder per process, whatever number of facades exist.
std::unique_ptr<CQuandel_DirectShow> g_builder;

}  // namespace

CDirectShowRenderring::CDirectShowRenderring() = default;

CDirectShowRenderring::~CDirectShowRenderring() {
    g_builder.reset();
}

int CDirectShowRenderring::SetWebcamRender(HWND window, int index) {
    // Destroying the old builder first matters: make_unique alone would construct the new one
    // while the old still existed.
    g_builder.reset();
    g_builder = std::make_unique<CQuandel_DirectShow>();
    if (!g_builder->AddSrcFilterToGraph(index)) return 0;
    // The result is ignored, so a missing audio source does not make the webcam selection fail.
    g_builder->AddAudioSrcFilterToGraph(0);
    m_mode = 1;
    m_window = window;
    return 1;
}

int CDirectShowRenderring::SetVideoRender(HWND window, const char* path) {
    g_builder.reset();
    g_builder = std::make_unique<CQuandel_DirectShow>();
    m_mode = 2;
    // Keeps a copy, so the caller may free its string; null becomes an empty path, and a longer
    // one is cut to MAX_PATH - 1 characters. The file is not opened here, so a bad path only shows
    // in StartRender.
    std::snprintf(m_path, sizeof m_path, "%s", path ? path : "");
    m_window = window;
    return 1;
}

int CDirectShowRenderring::StartRender(HWND window) {
    m_window = window;
    return StartRender();
}

// Stops and tears down the previous graph before building, so it can be called again with the same
// source. The result is that of StartPreview or StartPlay, or 0 if no graph was built; a first
// frame that never arrives does not change it.
int CDirectShowRenderring::StartRender() {
    int result = 0;
    CGrabberCallback& cb = CGrabberCallback::instance();
    if (m_mode == 1 && g_builder) {
        g_builder->StopPreview();
        g_builder->TearDownGraph();
        cb.AddRef();
        if (g_builder->BuildPreviewGraph2(m_window, &cb)) {
            result = g_builder->StartPreview(m_window != nullptr);
            unsigned long size = g_builder->GrabFrameFromWC();
            // Polls up to four more times, 300 ms apart, so a silent camera delays the return by
            // about 1.2 seconds. It asks the builder directly because GrabFrame returns 0 until
            // m_running is set at the end.
            for (int left = 4; size == 0 && left > 0;) {
                Sleep(300);
                --left;
                std::printf("[CDirectShowRenderring::StartRender] waiting for the first frame (%d)\n", left);
                size = g_builder->GrabFrameFromWC();
                std::printf("[CDirectShowRenderring::StartRender] GrabFrameFromWC size=%lu (%d)\n", size,
                            left);
            }
        }
        cb.Release();
    } else if (m_mode == 2 && g_builder) {
        g_builder->StopPlay();
        g_builder->TearDownPlayGraph();
        std::printf("StartRender file=%s\n", m_path);
        cb.AddRef();
        if (g_builder->BuildPlayGraph(m_window, m_path, &cb)) {
            result = g_builder->StartPlay(m_window != nullptr);
            unsigned long size = g_builder->GrabFrameFromPlay();
            // Same polling with one-second pauses, so up to about four seconds for a file.
            for (int left = 4; size == 0 && left > 0;) {
                Sleep(1000);
                --left;
                std::printf("[CDirectShowRenderring::StartRender] waiting for the first frame (%d)\n", left);
                size = g_builder->GrabFrameFromPlay();
                std::printf("[CDirectShowRenderring::StartRender] GrabFrameFromPlay size=%lu (%d)\n", size,
                            left);
            }
            if (size) std::printf("GrabFrameFromPlay size=%d\n", static_cast<int>(size));
        }
        cb.Release();
    }
    std::printf("[CDirectShowRenderring::StartRender] set callback start\n");
    std::printf("[CDirectShowRenderring::StartRender] set callback end\n");
    m_running = result;
    return result;
}

int CDirectShowRenderring::StopRender() {
    // Cleared before the graph goes down, so GrabFrame returns 0 from here on. The builder itself
    // is kept.
    m_running = 0;
    if (!g_builder) return 1;
    if (m_mode == 1) {
        g_builder->StopPreview();
        g_builder->TearDownGraph();
    } else if (m_mode == 2) {
        g_builder->StopPlay();
        g_builder->TearDownPlayGraph();
    }
    return 1;
}

unsigned long CDirectShowRenderring::GrabFrame() {
    if (!g_builder || !m_running) return 0;
    if (m_mode == 1) return g_builder->GrabFrameFromWC();
    if (m_mode == 2) return g_builder->GrabFrameFromPlay();
    return 0;
}

void CDirectShowRenderring::GetGrabbedFrame(unsigned char** out) {
    if (!g_builder) return;
    if (m_mode == 1) g_builder->GetFrameFromWC(out);
    if (m_mode == 2) g_builder->GetFrameFromPlay(out);
}

int CDirectShowRenderring::GetGrabbedFrameWidth() {
    if (!g_builder) return 0;
    if (m_mode == 1) return g_builder->GetFrameWidthFromWC();
    if (m_mode == 2) return g_builder->GetFrameWidthFromPlay();
    return 0;
}

int CDirectShowRenderring::GetGrabbedFrameHeight() {
    if (!g_builder) return 0;
    if (m_mode == 1) return g_builder->GetFrameHeightFromWC();
    if (m_mode == 2) return g_builder->GetFrameHeightFromPlay();
    return 0;
}

int CDirectShowRenderring::GetGrabbedFrameBits() {
    if (!g_builder) return 0;
    if (m_mode == 1) return g_builder->GetFrameBitsFromWC();
    if (m_mode == 2) return g_builder->GetFrameBitsFromPlay();
    return 0;
}

void CDirectShowRenderring::GetFrameResolution(int& width, int& height, int& bits) {
    if (!g_builder) return;
    // Blocks until a grab succeeds or 100 pauses of 100 ms have passed, about ten seconds. A graph
    // that is not running takes the full wait, since GrabFrame then returns 0 each time.
    for (int retries = 0; GrabFrame() == 0 && retries < 100; ++retries) Sleep(100);
    width = GetGrabbedFrameWidth();
    height = GetGrabbedFrameHeight();
    bits = GetGrabbedFrameBits();
}

int CDirectShowRenderring::SetFrameResolution(int width, int height, int bits) {
    if (!g_builder) return 0;
    if (m_mode != 1) return 0;  // a file plays at its own size
    int result = g_builder->SetFrameResolutionFromWC(width, height, bits);
    int w = 0, h = 0, b = 0;
    // The values are dropped; the call serves to wait for a frame after the change, and result
    // still reports only the change itself.
    GetFrameResolution(w, h, b);
    return result;
}

int CDirectShowRenderring::SetFrameRate(double fps) {
    if (!g_builder) return 0;
    if (m_mode != 1) return 0;  // a file plays at its own rate
    return g_builder->SetFrameRateFromWC(fps);
}

void CDirectShowRenderring::SetCallbackFunction(BufferCallback callback, void* user) {
    // Needs no builder, so a callback can be registered before a source is chosen and stays
    // registered when the source changes.
    CGrabberCallback::instance().set(callback, user);
}

void CDirectShowRenderring::OnSize() {
    if (g_builder) g_builder->OnSize();
}

int CDirectShowRenderring::GetDeviceCount() {
    return CQuandel_DirectShow::GetDeviceCount();
}

void CDirectShowRenderring::GetDeviceNamesToStringList(char** names, char** paths, int count) {
    CQuandel_DirectShow::GetDeviceNamesToStringList(names, paths, count);
}

int CDirectShowRenderring::GetDeviceDriverKey(const char* devicePath, char* key, int keySize, int& stage) {
    return CQuandel_DirectShow::GetDeviceDriverKey(devicePath, key, keySize, stage);
}
