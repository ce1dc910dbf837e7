// Cameras and lights through the engine interface: defaults, setters, base frames,
// animation and the view matrices they give.
#include <cmath>

#include "EngineTestSupport.h"
#include "engine/SceneObjects.h"

namespace {

// Absolute tolerance for values that went through float trigonometry or matrix products; values
// that are only stored are compared exactly.
constexpr float kEps = 1e-5f;

void expectVec(const D3DXVECTOR3& v, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(v.x, x, eps);
    EXPECT_NEAR(v.y, y, eps);
    EXPECT_NEAR(v.z, z, eps);
}

// Walks the matrix as 16 floats in a row from _11, row by row, so a reported "element 14" is _43
// (row 4, column 3: 3 * 4 + 2).
void expectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR((&a._11)[i], (&b._11)[i], eps) << "element " << i;
}

// One base frame "Cam" at translation (x, y, z), then an animation of matrix keys moving it
// along x from 0 (tick 0) to 10 (tick 100).
std::string nodeText(const char* name, float x, float y, float z) {
    // The name goes in twice, as the frame's own name and as the animation's {reference} to it;
    // the two must agree for the track to find its frame. The translation x, y, z goes into the
    // base frame only, while the two keys hold their own matrices. A sample at tick t therefore
    // has x = t / 10, whatever the base frame says.
    char buf[1024];
    std::snprintf(
        buf, sizeof buf,
        "Frame %s {\r\n  FrameTransformMatrix {\r\n    1,0,0,0,0,1,0,0,0,0,1,0,%g,%g,%g,1;;\r\n  }\r\n}\r\n"
        "AnimationSet Move {\r\n  Animation {\r\n    {%s}\r\n    AnimationKey {\r\n      4;\r\n      2;\r\n"
        "      0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;,\r\n"
        "      100;16;1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1;;;\r\n    }\r\n  }\r\n}\r\n",
        name, x, y, z, name);
    return buf;
}

}  // namespace

TEST_F(EngineTest, NewCameraLooksAlongZWithItsDefaultProjection) {
    void* handle = nullptr;
    engine->createCamera(&handle);
    ASSERT_NE(handle, nullptr);
    auto* cam = static_cast<CCamera*>(handle);
    D3DXMATRIX view, proj, id, expected;
    cam->buildViewMatrix(&view);
    cam->buildProjectionMatrix(&proj);
    D3DXMatrixIdentity(&id);
    expectMatrixNear(view, id);
    // The angle is kept in degrees and converted here to radians; aspect 1.5, near 1 and far 10000
    // are the defaults of a camera that nobody has moved.
    D3DXMatrixPerspectiveFovLH(&expected, 54.43f * 0.017453292f, 1.5f, 1.0f, 10000.0f);
    expectMatrixNear(proj, expected);
    float angle = 0, aspect = 0;
    engine->getCameraAngleOfView(handle, &angle);
    engine->getCameraAspect(handle, &aspect);
    EXPECT_FLOAT_EQ(angle, 54.43f);
    EXPECT_FLOAT_EQ(aspect, 1.5f);
    engine->setCameraAngleOfView(handle, 40.f);
    engine->setCameraAspect(handle, 4.f / 3.f);
    engine->getCameraAngleOfView(handle, &angle);
    engine->getCameraAspect(handle, &aspect);
    EXPECT_FLOAT_EQ(angle, 40.f);
    EXPECT_FLOAT_EQ(aspect, 4.f / 3.f);

    // A view with that camera hands the camera's matrices to the device.
    CViewWnd* v = makeView(32, 24);
    // The view matrix moves the world opposite to the eye, so an eye at z = -10 must appear as _43
    // = +10. The render has to come before GetTransform, as it is what passes the matrix to the
    // device.
    engine->setCameraPosition(handle, 0, 0, -10);
    EXPECT_EQ(engine->setCameraToView(v, handle), S_OK);
    engine->renderView(v);
    D3DXMATRIX devView;
    engine->device()->GetTransform(D3DTS_VIEW, &devView);
    EXPECT_NEAR(devView._43, 10.0f, kEps);
    // The camera is still set on the view; destroying it must also clear the view's pointer to it.
    engine->destroyCamera(handle);
    EXPECT_EQ(v->camera(), nullptr);
}

// The planes depend on z and its sign. At z = -10 near is 10 / 128 = 0.078125 and far is 100 * 10
// = 1000; at z = +10 both are four times as large. With z = 0 the defaults 1 and 10000 hold, even
// for (3, 4, 0), which is 5 away from the origin, and negative zero counts as zero.
TEST_F(EngineTest, CameraNearAndFarFollowItsDistance) {
    struct Case {
        float x, y, z, nearPlane, farPlane;
    } cases[] = {
        {0, 0, -10, 0.078125f, 1000.f},
        {0, 0, 10, 0.3125f, 4000.f},
        {3, 4, 0, 1.f, 10000.f},
        {0, 0, -0.0f, 1.f, 10000.f},
    };
    for (const Case& c : cases) {
        // A new camera for each case, so no planes carry over. It lives on the stack and its
        // address serves as the handle, so it must not go to destroyCamera.
        CCamera cam;
        engine->setCameraPosition(&cam, c.x, c.y, c.z);
        EXPECT_FLOAT_EQ(cam.nearPlane(), c.nearPlane) << "z " << c.z;
        EXPECT_FLOAT_EQ(cam.farPlane(), c.farPlane) << "z " << c.z;
        float x = 0, y = 0, z = 0;
        engine->getCameraPosition(&cam, &x, &y, &z);
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
        EXPECT_EQ(z, c.z);
    }
}

TEST_F(EngineTest, CameraTurnsByPitchAndYawButNotRoll) {
    // Rotation calls add up on the same camera, so the second quarter turn below starts from the
    // axes the first one left.
    CCamera cam;
    engine->setCameraRotation(&cam, 90, 0, 0);  // a quarter turn about right
    expectVec(cam.up(), 0, 0, 1);
    expectVec(cam.look(), 0, -1, 0);
    engine->setCameraRotation(&cam, 90, 0, 0);  // a half turn in all
    expectVec(cam.up(), 0, -1, 0);
    expectVec(cam.look(), 0, 0, -1);

    CCamera rolled;
    // The roll angle is ignored: all three axes stay as they were at creation.
    engine->setCameraRotation(&rolled, 0, 0, 45);
    expectVec(rolled.right(), 1, 0, 0);
    expectVec(rolled.up(), 0, 1, 0);
    expectVec(rolled.look(), 0, 0, 1);

    CCamera yawed;
    engine->setCameraRotation(&yawed, 0, 90, 0);  // about the world's Y axis
    expectVec(yawed.right(), 0, 0, -1);
    expectVec(yawed.look(), 1, 0, 0);

    // scaleRot adds to every step: 10 degrees at the reset, 10 more with the rotation call.
    CCamera extra;
    engine->setCameraScaleRot(&extra, 10, 0, 0);
    engine->setCameraRotation(&extra, 0, 0, 0);
    // Both steps of 10 degrees are pitch, so look tilts down by 20 in all: about (0, -0.342,
    // 0.940).
    const float a = 20.f * 0.017453292f;
    expectVec(extra.look(), 0, -std::sin(a), std::cos(a));

    // scalePos drops the turns and moves the eye, not the reported position.
    engine->setCameraPosition(&cam, 1, 2, 3);
    engine->setCameraScalePos(&cam, 0, 0, -5);
    // Before this call the camera looked along -z after its half turn; looking along +z again
    // shows that the turns were dropped.
    expectVec(cam.look(), 0, 0, 1);
    float x = 0, y = 0, z = 0;
    engine->getCameraPosition(&cam, &x, &y, &z);
    EXPECT_EQ(z, 3.f);
    D3DXMATRIX view;
    cam.buildViewMatrix(&view);
    // With the axes back at their start, the last row is just the negated eye (1, 2, -2).
    EXPECT_NEAR(view._41, -1.f, kEps);
    EXPECT_NEAR(view._42, -2.f, kEps);
    EXPECT_NEAR(view._43, 2.f, kEps);  // eye z = 3 - 5
}

TEST_F(EngineTest, CameraBaseFrameAndAnimation) {
    CCamera cam;
    const std::string text = nodeText("Cam", 1, 2, 3);
    // The last argument tells how the string is read: 1 for the text itself, 0 for a path, as in
    // the failing call at the end.
    ASSERT_TRUE(engine->loadCameraInfo(&cam, const_cast<char*>(text.c_str()), 1));
    float x = 0, y = 0, z = 0;
    engine->getCameraPosition(&cam, &x, &y, &z);
    EXPECT_EQ(x, 1.f);
    EXPECT_EQ(y, 2.f);
    EXPECT_EQ(z, -3.f);  // the file's z is negated
    // The planes follow the negated z of -3: 3 / 128 is the 1.5 / 64 written here, and 100 * 3 =
    // 300.
    EXPECT_FLOAT_EQ(cam.nearPlane(), 1.5f / 64.f);
    EXPECT_FLOAT_EQ(cam.farPlane(), 300.f);

    // Until the animation runs, an update puts the camera at the origin.
    engine->updateCamera(&cam);
    engine->getCameraPosition(&cam, &x, &y, &z);
    EXPECT_EQ(x, 0.f);
    EXPECT_FLOAT_EQ(cam.nearPlane(), 1.f);
    EXPECT_FLOAT_EQ(cam.farPlane(), 10000.f);

    engine->enableCameraAnimation(&cam, true);
    // The fraction is cut off, not rounded or interpolated: 50.9 samples tick 50 and gives x = 5,
    // where 5.09 or 5.1 would fail the check.
    engine->setCameraAnimationFrame(&cam, 50.9f, 1.f);  // frame 50
    engine->updateCamera(&cam);
    engine->getCameraPosition(&cam, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 5.f);
    engine->pauseCameraAnimation(&cam, true);
    engine->setCameraAnimationFrame(&cam, 100.f, 1.f);
    engine->updateCamera(&cam);
    engine->getCameraPosition(&cam, &x, &y, &z);
    EXPECT_FLOAT_EQ(x, 5.f);  // paused: holds the last sample

    // A file whose track has no base frame of its name fails and leaves the camera as it was.
    CCamera other;
    engine->setCameraPosition(&other, 4, 5, 6);
    std::string bad = nodeText("Cam", 1, 2, 3);
    // The braces make the search hit the animation's reference and not the frame's name, so the
    // file still parses but its track points to a frame that does not exist.
    bad.replace(bad.find("{Cam}"), 5, "{Other}");
    EXPECT_FALSE(engine->loadCameraInfo(&other, const_cast<char*>(bad.c_str()), 1));
    // Nothing read before the failure may stay behind: no frames, no animation sets, and the
    // position set earlier.
    EXPECT_TRUE(other.frames.empty());
    EXPECT_TRUE(other.animationSets.empty());
    engine->getCameraPosition(&other, &x, &y, &z);
    EXPECT_EQ(z, 6.f);
    EXPECT_FALSE(engine->loadCameraInfo(&other, const_cast<char*>("/no/such/camera.txt"), 0));
    EXPECT_FALSE(engine->loadCameraInfo(&other, nullptr, 1));
}

TEST_F(EngineTest, LightDefaultsAndSetters) {
    // An unknown type such as 7 still creates a light, but its record carries type 0, which is
    // none of Direct3D's light types.
    struct Case {
        int type;
        D3DLIGHTTYPE expected;
    } cases[] = {{0, D3DLIGHT_POINT}, {1, D3DLIGHT_SPOT}, {2, D3DLIGHT_DIRECTIONAL}, {7, D3DLIGHTTYPE(0)}};
    for (const Case& c : cases) {
        void* l = nullptr;
        engine->createLight(c.type, &l);
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(static_cast<CLight*>(l)->getD3DLight().Type, c.expected) << "type " << c.type;
        engine->destroyLight(l);
    }
    void* handle = nullptr;
    engine->createLight(2, &handle);
    auto* light = static_cast<CLight*>(handle);
    // d is a copy of the record, so it has to be fetched again after the setters to see their
    // values.
    D3DLIGHT9 d = light->getD3DLight();
    EXPECT_EQ(d.Diffuse.r, 1.f);
    EXPECT_EQ(d.Diffuse.a, 1.f);
    EXPECT_EQ(d.Specular.r, 0.f);
    EXPECT_EQ(d.Ambient.g, 0.5f);
    EXPECT_EQ(d.Ambient.a, 1.f);
    EXPECT_EQ(d.Position.z, 1.f);
    EXPECT_EQ(d.Direction.z, 1.f);
    EXPECT_EQ(d.Range, 1000.f);
    EXPECT_EQ(d.Attenuation0 + d.Attenuation1 + d.Attenuation2 + d.Falloff + d.Theta + d.Phi, 0.f);

    engine->setLightDiffuse(handle, 0.2f, 0.3f, 0.4f);
    engine->setLightSpecular(handle, 1, 1, 1);
    engine->setLightAmbient(handle, 0.1f, 0.1f, 0.1f);
    engine->setLightDirection(handle, 0, 0, 5);
    engine->setLightPosition(handle, 1, 2, 3);
    engine->setLightRange(handle, 7);
    engine->setLightFalloff(handle, 1);
    engine->setLightAttenuation0(handle, 2);
    engine->setLightAttenuation1(handle, 3);
    engine->setLightAttenuation2(handle, 4);
    engine->setLightTheta(handle, 0.5f);
    engine->setLightPhi(handle, 0.7f);
    d = light->getD3DLight();
    EXPECT_EQ(d.Diffuse.r, 0.2f);
    EXPECT_EQ(d.Diffuse.b, 0.4f);
    // The colour setters take no alpha: it is 1 for diffuse and ambient and 0 for specular.
    EXPECT_EQ(d.Diffuse.a, 1.f);
    EXPECT_EQ(d.Specular.g, 1.f);
    EXPECT_EQ(d.Specular.a, 0.f);
    EXPECT_EQ(d.Ambient.a, 1.f);
    EXPECT_EQ(d.Direction.z, 5.f);  // not normalized
    EXPECT_EQ(d.Position.y, 2.f);
    EXPECT_EQ(d.Range, 7.f);
    EXPECT_EQ(d.Falloff, 1.f);
    EXPECT_EQ(d.Attenuation0, 2.f);
    EXPECT_EQ(d.Attenuation1, 3.f);
    EXPECT_EQ(d.Attenuation2, 4.f);
    EXPECT_EQ(d.Theta, 0.5f);
    EXPECT_EQ(d.Phi, 0.7f);

    // The view hands the record to the device and destroying the light takes it off the view.
    CViewWnd* v = makeView(16, 16);
    EXPECT_EQ(engine->setLightToView(v, handle), S_OK);
    // The light reaches the device only with a render, in slot 0, which the calls below query.
    engine->renderView(v);
    D3DLIGHT9 onDevice{};
    engine->device()->GetLight(0, &onDevice);
    EXPECT_EQ(onDevice.Diffuse.g, 0.3f);
    engine->destroyLight(handle);
    // Starts as TRUE so that the FALSE checked below must come from the device.
    BOOL on = TRUE;
    engine->device()->GetLightEnable(0, &on);
    EXPECT_FALSE(on);
}

TEST_F(EngineTest, LightIsPlacedByItsFileButKeepsItsDirection) {
    CLight light(2);
    // Set before loading, so that a loader which applied the frame's rotation to the light would
    // change these numbers.
    engine->setLightDirection(&light, 0.25f, -1, 0.5f);
    // A base frame turned about z (roll) and moved to (1, 2, 3).
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, 0.2f, 0.1f, 0.7f);
    char text[1024];
    // %g keeps six significant digits, which rounds the rotation terms; the position is written as
    // plain 1,2,3 and can be compared exactly.
    std::snprintf(text, sizeof text,
                  "Frame Lamp {\r\n  FrameTransformMatrix {\r\n    "
                  "%g,%g,%g,0,%g,%g,%g,0,%g,%g,%g,0,1,2,3,1;;\r\n  }\r\n}\r\n",
                  m._11, m._12, m._13, m._21, m._22, m._23, m._31, m._32, m._33);
    ASSERT_TRUE(engine->loadLightInfo(&light, text, 1));
    D3DLIGHT9 d = light.getD3DLight();
    EXPECT_EQ(d.Position.x, 1.f);
    EXPECT_EQ(d.Position.y, 2.f);
    EXPECT_EQ(d.Position.z, 3.f);  // no sign change, unlike the camera
    EXPECT_EQ(d.Direction.x, 0.25f);
    EXPECT_EQ(d.Direction.y, -1.f);
    EXPECT_EQ(d.Direction.z, 0.5f);

    // Never animated: an update moves it to the origin.
    engine->updateLight(&light);
    d = light.getD3DLight();
    EXPECT_EQ(d.Position.x, 0.f);
    EXPECT_EQ(d.Position.z, 0.f);

    CLight moving(0);
    const std::string anim = nodeText("Bulb", 0, 0, 0);
    ASSERT_TRUE(engine->loadLightInfo(&moving, const_cast<char*>(anim.c_str()), 1));
    engine->enableLightAnimation(&moving, true);
    // Tick 25 of 100 on a path from 0 to 10 gives x = 2.5. While paused, tick 75 must not move it
    // to 7.5.
    engine->setLightAnimationFrame(&moving, 25, 1);
    engine->updateLight(&moving);
    EXPECT_FLOAT_EQ(moving.getD3DLight().Position.x, 2.5f);
    engine->pauseLightAnimation(&moving, true);
    engine->setLightAnimationFrame(&moving, 75, 1);
    engine->updateLight(&moving);
    EXPECT_FLOAT_EQ(moving.getD3DLight().Position.x, 2.5f);
    EXPECT_FALSE(engine->loadLightInfo(&moving, const_cast<char*>("/no/such/light.txt"), 0));
}
