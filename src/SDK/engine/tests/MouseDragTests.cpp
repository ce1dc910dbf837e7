// Mouse dragging: arcball turn, pan and zoom numbers, picking rays, drag distances.
#include <cmath>

#include "EngineTestSupport.h"
#include "engine/SceneObjects.h"
#include "engine/Sprite.h"
#include "ui/UiSystem.h"
#include "ui/WinUser.h"

namespace {

constexpr float kEps = 1e-5f;

LPARAM at(int x, int y) {
    return static_cast<LPARAM>((static_cast<uint32_t>(y & 0xFFFF) << 16) | (x & 0xFFFF));
}
WPARAM wheel(int delta) {
    return static_cast<WPARAM>(static_cast<uint32_t>(delta & 0xFFFF) << 16);
}

CArcBall sized(int w, int h) {
    CArcBall a;
    a.setSize(w, h);
    return a;
}

bool finite(const D3DXMATRIX& m) {
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite((&m._11)[i])) return false;
    return true;
}

// Records the ray it is given; answers as told.
struct FakeTarget : CPickTarget {
    explicit FakeTarget(IDirect3DDevice9* d) : device(d) {}
    IDirect3DDevice9* getDevice() override { return device; }
    bool intersect(const float* o, const float* d) override {
        ++calls;
        for (int i = 0; i < 3; ++i) origin[i] = o[i], direction[i] = d[i];
        return answer;
    }
    IDirect3DDevice9* device;
    bool answer = true;
    int calls = 0;
    float origin[3] = {}, direction[3] = {};
};

}  // namespace

TEST(ArcBall, SpherePoints) {
    const CArcBall a = sized(200, 100);
    D3DXVECTOR3 p = a.toSphere(100, 50);
    EXPECT_NEAR(p.x, 0, kEps);
    EXPECT_NEAR(p.y, 0, kEps);
    EXPECT_NEAR(p.z, 1, kEps);
    p = a.toSphere(200, 50);  // x points to the left
    EXPECT_NEAR(p.x, -100.f / 185.f, kEps);
    EXPECT_NEAR(p.y, 0, kEps);
    EXPECT_NEAR(p.z, std::sqrt(1 - p.x * p.x), kEps);
    p = a.toSphere(1000, 50);  // beyond the rim: onto it
    EXPECT_NEAR(p.x, -1, kEps);
    EXPECT_EQ(p.z, 0);
    p = a.toSphere(100, 100);
    EXPECT_NEAR(p.y, 50.f / 92.5f, kEps);
    // An area of no size: the centre, no NaN.
    p = sized(0, 0).toSphere(10, 10);
    EXPECT_EQ(p.z, 1);
}

TEST(ArcBall, DragTurnsAndContinuesFromTheReachedRotation) {
    CArcBall a = sized(200, 100);
    EXPECT_EQ(a.processMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 50)), 1);
    EXPECT_EQ(a.processMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(150, 50)), 1);
    // Straight to the right: a turn about the vertical axis only.
    EXPECT_NEAR(a.rotation.x, 0, kEps);
    EXPECT_NEAR(a.rotation.z, 0, kEps);
    EXPECT_LT(a.rotation.y, 0);
    const D3DXQUATERNION first = a.rotation;
    EXPECT_EQ(a.processMessage(nullptr, WM_LBUTTONUP, 0, at(150, 50)), 1);
    a.processMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(100, 50));
    a.processMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(150, 50));
    D3DXQUATERNION twice;
    D3DXQuaternionMultiply(&twice, &first, &first);
    EXPECT_NEAR(a.rotation.y, twice.y, kEps);
    EXPECT_NEAR(a.rotation.w, twice.w, kEps);
    // A move without a drag in progress turns nothing.
    a.processMessage(nullptr, WM_LBUTTONUP, 0, at(150, 50));
    a.processMessage(nullptr, WM_MOUSEMOVE, 0, at(10, 10));
    EXPECT_NEAR(a.rotation.y, twice.y, kEps);
    EXPECT_EQ(a.processMessage(nullptr, WM_KEYDOWN, 0, 0), 0);
    D3DXMATRIX m = a.refreshRotationMatrix();
    EXPECT_TRUE(finite(m));
}

TEST(ArcBall, PanZoomAndWheel) {
    struct Case {
        const char* what;
        UINT down;
        WPARAM held;
        bool ctrl;
        int dx, dy;
        float x, y, z;
    } cases[] = {
        {"right drag pans", WM_RBUTTONDOWN, MK_RBUTTON, false, 20, 0, 0.1f, 0, 0},
        {"right drag up pans up", WM_RBUTTONDOWN, MK_RBUTTON, false, 0, -10, 0, 0.1f, 0},
        {"ctrl right drag zooms", WM_RBUTTONDOWN, MK_RBUTTON, true, 0, -20, 0, 0, 0.5f},
        {"middle drag zooms", WM_MBUTTONDOWN, MK_MBUTTON, false, 30, -20, 0, 0, 0.5f},
    };
    for (const Case& c : cases) {
        CArcBall a = sized(200, 100);
        dova::ui::injectKey(0xA2, c.ctrl);
        a.processMessage(nullptr, c.down, c.held, at(50, 50));
        a.processMessage(nullptr, WM_MOUSEMOVE, c.held, at(50 + c.dx, 50 + c.dy));
        dova::ui::injectKey(0xA2, false);
        EXPECT_NEAR(a.translation._41, c.x, kEps) << c.what;
        EXPECT_NEAR(a.translation._42, c.y, kEps) << c.what;
        EXPECT_NEAR(a.translation._43, c.z, kEps) << c.what;
    }
    // Steps accumulate and scale with the drag distance; clearPan keeps the zoom.
    CArcBall a = sized(200, 100);
    a.dragDistance = 2;
    a.processMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, at(0, 0));
    a.processMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, at(20, 0));
    a.processMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, at(40, 0));
    EXPECT_NEAR(a.translation._41, 0.4f, kEps);
    EXPECT_EQ(a.processMessage(nullptr, WM_MOUSEWHEEL, wheel(120), 0), 1);
    EXPECT_NEAR(a.translation._43, 0.5f, kEps);  // the wheel ignores the drag distance
    a.processMessage(nullptr, WM_MOUSEWHEEL, wheel(60), 0);
    EXPECT_NEAR(a.translation._43, 0.5f, kEps);
    a.processMessage(nullptr, WM_MOUSEWHEEL, wheel(-240), 0);
    EXPECT_NEAR(a.translation._43, -0.5f, kEps);
    a.clearPan();
    EXPECT_EQ(a.translation._41, 0);
    EXPECT_NEAR(a.translation._43, -0.5f, kEps);
    a.reset();
    EXPECT_EQ(a.translation._43, 0);
    EXPECT_EQ(a.dragDistance, 1);

    // A zero-sized area moves nothing and leaves no NaN.
    CArcBall z = sized(0, 0);
    z.processMessage(nullptr, WM_RBUTTONDOWN, MK_RBUTTON, at(0, 0));
    z.processMessage(nullptr, WM_MOUSEMOVE, MK_RBUTTON, at(20, 30));
    z.processMessage(nullptr, WM_LBUTTONDOWN, MK_LBUTTON, at(0, 0));
    z.processMessage(nullptr, WM_MOUSEMOVE, MK_LBUTTON, at(20, 30));
    EXPECT_TRUE(finite(z.translation));
    EXPECT_TRUE(finite(z.refreshRotationMatrix()));
}

TEST_F(EngineTest, PickerCastsTheRayUnderTheCursor) {
    HWND wnd = nullptr;
    makeView(200, 100, &wnd);
    IDirect3DDevice9* dev = engine->device();
    FakeTarget target(dev);
    CMousePicker picker(&target);
    picker.setSize(200, 100);
    picker.setWindow(wnd);
    D3DXMATRIX proj, id;
    D3DXMatrixIdentity(&id);
    D3DXMatrixPerspectiveFovLH(&proj, 0.8f, 2.f, 1.f, 100.f);
    dev->SetTransform(D3DTS_PROJECTION, &proj);
    dev->SetTransform(D3DTS_VIEW, &id);
    auto cursorAt = [&](int x, int y) {
        POINT p{x, y};
        ClientToScreen(wnd, &p);
        dova::ui::injectMouseMove(p.x, p.y);
    };

    // The centre of the view looks straight down +z from the eye.
    cursorAt(100, 50);
    EXPECT_EQ(picker.processMessage(wnd, WM_LBUTTONDOWN, MK_LBUTTON, 0), 1);
    EXPECT_TRUE(picker.picked);
    EXPECT_NEAR(target.direction[0], 0, kEps);
    EXPECT_NEAR(target.direction[1], 0, kEps);
    EXPECT_NEAR(target.direction[2], 1, kEps);
    // The right edge: x = 1 / P._11; the ray in the target's space follows its world matrix.
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 5, 0, 0);
    picker.setWorld(world);
    cursorAt(200, 50);
    picker.processMessage(wnd, WM_RBUTTONDOWN, MK_RBUTTON, 0);
    EXPECT_NEAR(target.direction[0], 1.f / proj._11, kEps);
    EXPECT_NEAR(target.origin[0], -5, kEps);

    // Releases keep the state; a press that misses clears it; other messages are not its own.
    target.answer = false;
    EXPECT_EQ(picker.processMessage(wnd, WM_RBUTTONUP, 0, 0), 1);
    EXPECT_TRUE(picker.picked);
    EXPECT_EQ(picker.processMessage(wnd, WM_MOUSEMOVE, 0, 0), 0);
    picker.processMessage(wnd, WM_MOUSEWHEEL, wheel(120), 0);
    EXPECT_FALSE(picker.picked);

    // A singular world matrix or an empty area gives no ray at all.
    target.answer = true;
    const int calls = target.calls;
    D3DXMATRIX flat;
    D3DXMatrixScaling(&flat, 1, 0, 1);
    picker.setWorld(flat);
    picker.processMessage(wnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_FALSE(picker.picked);
    picker.setWorld(id);
    picker.setSize(0, 0);
    picker.processMessage(wnd, WM_LBUTTONDOWN, MK_LBUTTON, 0);
    EXPECT_FALSE(picker.picked);
    EXPECT_EQ(target.calls, calls);
}

TEST_F(EngineTest, DragDistanceOfInstancesIsWholeAndOfSpritesExact) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(64, 48, &wnd);
    C3DObject model;
    void* h = nullptr;
    engine->create3DObjectInstance(&model, &h);
    engine->add3DObjectInstanceToView(view, h, 0);
    engine->set3DPosition(h, 0, 0, 5.7f);
    void* sprite = nullptr;
    engine->createSprite(view, 1, 0, 4, 4, 32, false, &sprite);
    ASSERT_NE(sprite, nullptr);
    engine->setSpritePosition(sprite, 0, 0, 5.7f);
    CCamera cam;
    engine->setCameraPosition(&cam, 0, 0, -10);
    engine->setCameraToView(view, &cam);
    EXPECT_EQ(engine->handleMessage(view, WM_MOUSEMOVE, 0, 0), 1);
    auto* inst = static_cast<C3DObjectInstance*>(h);
    EXPECT_EQ(inst->arcballInUse().dragDistance, 15.f);
    EXPECT_FLOAT_EQ(static_cast<CSprite*>(sprite)->arcball()->dragDistance, 15.7f);
    // The view gave the instance its size and window.
    EXPECT_EQ(inst->picker().width, 64);
    EXPECT_EQ(inst->picker().window, wnd);
    EXPECT_EQ(inst->arcballInUse().height, 48);

    // A press that misses (the model has nothing to hit) leaves a following drag without effect.
    engine->handleMessage(view, WM_RBUTTONDOWN, MK_RBUTTON, at(10, 10));
    engine->handleMessage(view, WM_MOUSEMOVE, MK_RBUTTON, at(40, 10));
    EXPECT_EQ(inst->arcballInUse().translation._41, 0.f);

    // Reset and keep-aspect reach the arcball in use.
    D3DXMatrixTranslation(&inst->arcballInUse().translation, 1, 2, 3);
    engine->remainAspectandSize(view);
    EXPECT_EQ(inst->arcballInUse().translation._41, 0.f);
    EXPECT_EQ(inst->arcballInUse().translation._43, 3.f);
    engine->resetInstObjPosition(view);
    EXPECT_EQ(inst->arcballInUse().translation._43, 0.f);
    engine->removeCameraFromView(view);
    engine->removeSprite(view, sprite);
    engine->destroy3DObjectInstance(&model, h);
}
