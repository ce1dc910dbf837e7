#include "graphics/GFXView.h"

#include <cmath>
#include <cstdio>
#include <exception>

#include "base/FrameDelay.h"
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
    if (m_pVideoSprite->updateSprite(data, size, false)) m_pVideoSprite->update();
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
    m_bRunning = false;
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

void GFXView::renderLoop() {
    GFXTimer& timer = GFXTimer::instance();
    dova::Clock& clock = GFXTimer::clock();
    while (m_bRunning) {
        if (m_fFramePeriod == 0.0f) {
            clock.sleep(kIdleWakeMs);
            continue;
        }
        if (timer.elapsedTime() == 0.0) continue;
        const double t0 = timer.absoluteTime();
        render();
        const double t1 = timer.absoluteTime();
        const double spent = t1 - t0;
        if (spent < m_fFramePeriod) {
            const auto ms = static_cast<DWORD>((m_fFramePeriod - spent) * 1000.0);
            if (ms > 0) clock.sleep(ms);
        }
    }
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
