#include "graphics/GFXView.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>

#include "base/FrameDelay.h"
#include "engine/FillCrop.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXMenu.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXTimer.h"
#include "ui/WinUser.h"
#include "videoinput/PVideoInput.h"

namespace {

// A view without a frame rate wakes this often and renders nothing.
constexpr DWORD kIdleWakeMs = 50;
// While tracked frames come, a frame is rendered as one arrives: the budget holds up to one
// and a half frames, so a render may come half a period early to meet a tracked frame (the
// renders follow the frames' own jitter) but never more often on average than the rate.
// Without a tracked frame for a whole budget the view renders anyway.
constexpr double kMaxCredit = 1.5;
// Tracked frames count as coming while the last one is at most this many periods old;
// otherwise the loop paces itself by the period alone.
constexpr double kFlowingPeriods = 2.0;

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

GFXView::GFXView(GraphicsPrimitiveInterface* engine, void* view, CStringA, float frameRate, HWND window,
                 PScene* scene)
    : m_pEngine(engine),
      m_hView(view),
      m_hWnd(window),
      m_fFrameRate(frameRate > 0.0f ? frameRate : 0.0f),
      m_fFramePeriod(frameRate > 0.0f ? 1.0f / frameRate : 0.0f),
      m_pScene(scene) {}

GFXView::~GFXView() {
    if (m_pWaterMarkMenu) {
        m_pWaterMarkMenu->setVisible(false);
        delete m_pWaterMarkMenu;
        m_pWaterMarkMenu = nullptr;
    }
    say("Start destroying");
    stopRender();
    say("End destroying");
    // The capture thread must stop calling this view, sprite or not.
    leaveVideoInput();
    if (m_pVideoSprite) {
        m_pVideoSprite->setVisible(false);
        releaseSprite(m_pVideoSprite);
        m_pVideoSprite = nullptr;
    }
    while (!m_arrAccessories.empty()) removeGFXAccessory(m_arrAccessories.front());
    detachAll3DObjects();
    delete m_pMenu;
    m_pMenu = nullptr;
    delete m_pBackgroundFlash;
    m_pBackgroundFlash = nullptr;
}

void GFXView::frameUpdated(unsigned char* data, int size, int, int, int) {
    if (!m_pVideoSprite) return;
    m_pVideoSprite->showPixels(data, size, false);
}

bool GFXView::startRender() {
    std::lock_guard lk(m_renderControl);
    if (m_bHasRenderThread) return false;
    say("\nStart startRender\n");
    GFXTimer::instance().stop();
    GFXTimer::instance().start();
    m_bRunning = true;
    if (!m_renderThread.start([this] { renderLoop(); })) {
        m_bRunning = false;
        return false;
    }
    m_bHasRenderThread = true;
    say("End startRender\n");
    return true;
}

bool GFXView::stopRender() {
    std::lock_guard lk(m_renderControl);
    if (!m_bHasRenderThread) return false;
    say("\nStart stopRender\n");
    {
        std::lock_guard tracked(m_trackedMutex);
        m_bRunning = false;
    }
    m_trackedArrived.notify_all();
    m_renderThread.join();
    m_bHasRenderThread = false;
    say("End stopRender\n");
    return true;
}

void GFXView::render() {
    if (!m_pEngine) return;
    const std::uint64_t frame = dova::framedelay::newestTracked();
    try {
        m_pEngine->renderView(m_hView);
    } catch (...) {
        // One failed frame must not end the render thread.
        return;
    }
    dova::framedelay::rendered(frame);
}

void GFXView::trackedFrameArrived() {
    const double now = GFXTimer::instance().absoluteTime();
    {
        std::lock_guard lk(m_trackedMutex);
        m_bTrackedPending = true;
        m_fLastTrackedAt = now;
    }
    m_trackedArrived.notify_all();
}

void GFXView::renderLoop() {
    GFXTimer& timer = GFXTimer::instance();
    dova::Clock& clock = GFXTimer::clock();
    // Render budget in frames: it grows by one each period up to kMaxCredit and each render
    // spends one, so the frame rate still caps the rate of renders.
    double credit = 0.0;
    double lastStart = -1.0;
    while (m_bRunning) {
        if (m_fFramePeriod == 0.0f) {
            clock.sleep(kIdleWakeMs);
            continue;
        }
        if (timer.elapsedTime() == 0.0) continue;
        const double period = m_fFramePeriod;
        const double t0 = timer.absoluteTime();
        credit = lastStart < 0.0 ? 1.0 : std::min(kMaxCredit, credit + (t0 - lastStart) / period);
        credit = std::max(0.0, credit - 1.0);
        lastStart = t0;
        {
            std::lock_guard lk(m_trackedMutex);
            m_bTrackedPending = false;
        }
        render();
        const double t1 = timer.absoluteTime();
        const double spent = t1 - t0;
        if (trackedFramesFlow(t1, period)) {
            waitForTrackedFrame(clock, timer, t0 + (1.0 - credit) * period,
                                t0 + (kMaxCredit - credit) * period);
            continue;
        }
        if (spent < m_fFramePeriod) {
            const auto ms = static_cast<DWORD>((m_fFramePeriod - spent) * 1000.0);
            if (ms > 0) clock.sleep(ms);
        }
    }
}

bool GFXView::trackedFramesFlow(double now, double period) {
    std::lock_guard lk(m_trackedMutex);
    return m_fLastTrackedAt >= 0.0 && now - m_fLastTrackedAt <= kFlowingPeriods * period;
}

void GFXView::waitForTrackedFrame(dova::Clock& clock, GFXTimer& timer, double earliest, double latest) {
    // Until a tracked frame comes (or the budget is full: the picture moves on without one) ...
    const auto msUntil = [&timer](double t) {
        // Whole milliseconds up; a float period's last bits are not a millisecond more.
        const double ms = std::ceil((t - timer.absoluteTime()) * 1000.0 - 1e-3);
        return ms > 0.0 ? static_cast<DWORD>(ms) : DWORD{0};
    };
    {
        std::unique_lock lk(m_trackedMutex);
        const DWORD ms = msUntil(latest);
        if (ms > 0)
            clock.waitFor(lk, m_trackedArrived, ms, [this] { return m_bTrackedPending || !m_bRunning; });
    }
    // ... but not before the budget holds a whole frame.
    const DWORD ms = msUntil(earliest);
    if (ms > 0 && m_bRunning) clock.sleep(ms);
}

int GFXView::get2DViewWidth() const {
    RECT rc{};
    if (!GetClientRect(m_hWnd, &rc)) return 0;
    return rc.right - rc.left;
}

int GFXView::get2DViewHeight() const {
    RECT rc{};
    if (!GetClientRect(m_hWnd, &rc)) return 0;
    return rc.bottom - rc.top;
}

bool GFXView::preTranslateMessage(MSG* msg) {
    if (!msg) return false;
    POINT pt{};
    GetCursorPos(&pt);
    ScreenToClient(m_hWnd, &pt);
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    if (!m_pEngine || !m_hView) return false;
    if (pt.x < rc.left || pt.x >= rc.right || pt.y < rc.top || pt.y >= rc.bottom) return false;
    return m_pEngine->handleMessage(m_hView, msg->message, static_cast<unsigned int>(msg->wParam),
                                    static_cast<LONG>(msg->lParam)) != 0;
}

void GFXView::resetPositionsOfAllObjects() {
    say("GFXView::resetPositionsOfAllObjects\n");
    if (m_pEngine && m_hView) m_pEngine->resetInstObjPosition(m_hView);
    say("GFXView::resetPositionsOfAllObjects finished\n");
}

void GFXView::resetPositionXYOfAllObjects() {
    if (m_pEngine && m_hView) m_pEngine->remainAspectandSize(m_hView);
}

bool GFXView::convertScreenToPerspective(float x, float y, float width, float height, float& px,
                                         float& py) const {
    px = x / (width * 0.5f - 0.5f) - 1.0f;
    py = 1.0f - y / (height * 0.5f - 0.5f);
    // The live video fills the view at its own shape and is cut at two sides (the engine's rule):
    // a point of the frame lies that much farther from the middle of the view. The camera's aspect
    // is the view's, which the engine keeps.
    if (m_pCamera && width > 0 && height > 0) {
        double zoomX = 1.0, zoomY = 1.0;
        dova::engine::fillCropZoom(static_cast<double>(width) / height, m_pCamera->getAspectRatio(), zoomX,
                                   zoomY);
        px = static_cast<float>(px * zoomX);
        py = static_cast<float>(py * zoomY);
    }
    return false;
}

bool GFXView::convertPerspectiveToCamera(float px, float py, float& cx, float& cy, float& cz) const {
    float f = 1.0f, a = 1.0f, x0 = 0.0f, y0 = 0.0f, z0 = -1.0f;
    if (m_pCamera) {
        f = 1.0f / std::tan(m_pCamera->getAngleOfView() * 0.00872664f);
        a = m_pCamera->getAspectRatio();
        m_pCamera->getPosition(x0, y0, z0);
    }
    const float d = cz - z0;
    cz = d;
    cx = d * a * px / f;
    cy = d * py / f;
    return false;
}

bool GFXView::convertCameraToWorld(float cx, float cy, float cz, float& wx, float& wy, float& wz) const {
    float x0 = 0.0f, y0 = 0.0f, z0 = -1.0f;
    if (m_pCamera) m_pCamera->getPosition(x0, y0, z0);
    wx = cx + x0;
    wy = cy + y0;
    wz = cz + z0;
    return false;
}
