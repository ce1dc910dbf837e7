// Device choice, creation failures, reset and the lost-device paths (through the
// Direct3D layer's fault injection).
#include <cstring>
#include <filesystem>

#include "EngineTestSupport.h"

using namespace dova::d3d9test;

namespace {

// Pairs a simulated set of device capabilities with the vertex processing flag the engine should
// pick for it.
struct Profile {
    CapsProfile profile;
    DWORD expectedFlag;
};

}  // namespace

// Builds its own engine instead of using the fixture, because the capabilities must be set before
// initialize() chooses the flags. The engine of one round is gone before the next round resets the
// Direct3D layer.
TEST(DeviceChoice, VertexProcessingFollowsTheCapabilities) {
    for (Profile p : {Profile{CapsProfile::SoftwareVertex, D3DCREATE_SOFTWARE_VERTEXPROCESSING},
                      Profile{CapsProfile::HardwareTnL, D3DCREATE_MIXED_VERTEXPROCESSING}}) {
        resetAll();
        setCapsProfile(p.profile);
        CEngineManage engine;
        ASSERT_EQ(engine.initialize(), S_OK);
        const DWORD flags = engine.deviceManager()->getCreateFlags();
        // The mask 0xF0 keeps just the pure-device and vertex processing bits, so software (0x20)
        // or mixed (0x80) must be the one bit set there; the multithreaded bit lies outside it.
        EXPECT_EQ(flags & 0xF0, p.expectedFlag);
        EXPECT_TRUE(flags & D3DCREATE_MULTITHREADED);
        // Hardware and pure-device kinds are never chosen.
        EXPECT_FALSE(flags & (D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_PUREDEVICE));
        // Display modes of every adapter sorted by width, height, format, refresh rate.
        CEntryArray* adapters = engine.deviceManager()->enumeration().m_pAdapterInfoList;
        ASSERT_NE(adapters, nullptr);
        ASSERT_GT(adapters->Count(), 0u);
        auto* adapter = static_cast<AdapterEntry*>(adapters->GetPtr(0));
        // Compares neighbours by width, then height. Equal sizes pass, since modes may differ in
        // format or refresh rate alone, and a list of one mode skips the loop.
        for (std::size_t i = 1; i < adapter->pDisplayModeList->Count(); ++i) {
            const auto* a = static_cast<D3DDISPLAYMODE*>(adapter->pDisplayModeList->GetPtr(i - 1));
            const auto* b = static_cast<D3DDISPLAYMODE*>(adapter->pDisplayModeList->GetPtr(i));
            EXPECT_TRUE(a->Width < b->Width || (a->Width == b->Width && a->Height <= b->Height));
        }
    }
    resetAll();
}

TEST(DeviceChoice, InitializeFailures) {
    resetAll();
    {
        // A width of 0 makes initialize() fail. The size is set through a static call and outlives
        // the engine, so it is put back at the end of the block for the tests that follow.
        CDeviceManage::setDesktopClientSize(0, 768);
        CEngineManage engine;
        EXPECT_EQ(engine.initialize(), E_FAIL);
        EXPECT_EQ(engine.device(), nullptr);
        CDeviceManage::setDesktopClientSize(1024, 768);
    }
    {
        failDirect3DCreate(true);
        CEngineManage engine;
        // Capture has to start before initialize(), which prints both messages: the cause first
        // and then the general failure.
        testing::internal::CaptureStdout();
        EXPECT_EQ(engine.initialize(), E_FAIL);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Create the Direct3D object failed."), std::string::npos);
        EXPECT_NE(out.find("Could not initialize Direct3D."), std::string::npos);
        // After a fatal message nothing more is printed.
        testing::internal::CaptureStdout();
        engine.deviceManager()->DisplayErrorMsg(E_FAIL, 0);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        failDirect3DCreate(false);
    }
    {
        // Here the Direct3D object is made and only the device creation fails, which ends in a
        // different message from the block above.
        failCreateDevice(E_FAIL, -1);
        CEngineManage engine;
        testing::internal::CaptureStdout();
        EXPECT_EQ(engine.initialize(), E_FAIL);
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Initialize3DEnvironment failed."),
                  std::string::npos);
    }
    resetAll();
}

TEST_F(EngineTest, ViewsGrowTheBackBufferToTheLargestView) {
    makeView(40, 30);
    // Width and height are each taken as a maximum of their own: 40 x 30 and 32 x 50 give 40 x 50,
    // which neither view asked for.
    makeView(32, 50);
    int w = 0, h = 0;
    engine->getsizeofBackBuffer(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 50);
    engine->getmaxsizeofallView(&w, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 50);
    // The first view asked for a height of 30 and now reports 50: existing views grow along with
    // the back buffer.
    EXPECT_EQ(views[0]->width(), 40u);
    EXPECT_EQ(views[0]->height(), 50u);
}

TEST_F(EngineTest, LostDeviceIsSkippedThenResetAndDrawnAgain) {
    HWND wnd = nullptr;
    CViewWnd* view = makeView(16, 12, &wnd);
    engine->setViewBackgroundColor(view, 0xFF00FF00);
    ASSERT_EQ(engine->renderView(view), S_OK);

    loseDevice(engine->device());
    // The loss does not show in the return value, which is still S_OK; view->lost is what tells.
    EXPECT_EQ(engine->renderView(view), S_OK);  // Present reports the loss
    EXPECT_TRUE(view->lost);
    // The new colour works as a marker: green in the window proves that nothing was drawn since
    // the loss, and red proves that drawing resumed after the reset.
    engine->setViewBackgroundColor(view, 0xFFFF0000);
    EXPECT_EQ(engine->renderView(view), S_OK);  // still lost: nothing drawn
    EXPECT_FALSE(engine->checkDeviceNeedReset());

    // Moves the device from "lost" to "can be reset". Only from here on does rendering return
    // D3DERR_DEVICENOTRESET and raise the need for a reset.
    allowDeviceReset(engine->device());
    EXPECT_EQ(engine->renderView(view), D3DERR_DEVICENOTRESET);
    EXPECT_TRUE(engine->checkDeviceNeedReset());
    EXPECT_EQ(engine->renderView(view), D3DERR_DEVICENOTRESET);  // still waiting: draws nothing
    EXPECT_EQ(windowImage(wnd).argb(8, 6) & 0xFFFFFF, 0x00FF00u);

    EXPECT_EQ(engine->resetDevice(), S_OK);
    EXPECT_FALSE(engine->checkDeviceNeedReset());
    EXPECT_FALSE(view->lost);
    EXPECT_EQ(engine->renderView(view), S_OK);
    EXPECT_EQ(windowImage(wnd).argb(8, 6) & 0xFFFFFF, 0xFF0000u);
}

TEST_F(EngineTest, FailedResetIsReportedAndViewsStayFlagged) {
    CViewWnd* view = makeView(16, 12);
    loseDevice(engine->device());
    // Two renders are needed: this one meets the loss, and the one after allowDeviceReset finds
    // that the device can be reset and sets the flag asserted below.
    engine->renderView(view);
    allowDeviceReset(engine->device());
    engine->renderView(view);
    ASSERT_TRUE(engine->checkDeviceNeedReset());

    // The last argument is the number of resets that fail, so each injected error hits one
    // resetDevice() call and the third call succeeds.
    failReset(engine->device(), D3DERR_DEVICELOST, 1);
    EXPECT_EQ(engine->resetDevice(), D3DERR_DEVICELOST);  // the failure reaches the caller
    EXPECT_TRUE(engine->checkDeviceNeedReset());
    EXPECT_TRUE(view->lost);

    failReset(engine->device(), E_FAIL, 1);
    EXPECT_EQ(engine->resetDevice(), E_FAIL);
    EXPECT_TRUE(engine->checkDeviceNeedReset());

    EXPECT_EQ(engine->resetDevice(), S_OK);
    EXPECT_FALSE(engine->checkDeviceNeedReset());
    EXPECT_EQ(engine->renderView(view), S_OK);
}

TEST_F(EngineTest, ResetReleasesAndRestoresViewObjects) {
    CViewWnd* view = makeView(16, 12);
    EXPECT_NE(view->swapChain(), nullptr);
    EXPECT_EQ(engine->resetDevice(), S_OK);
    EXPECT_NE(view->swapChain(), nullptr);
    ASSERT_EQ(engine->resetAllViews(), S_OK);
    // Everything of the default pool is given back before a reset and made again afterwards.
    view->InvalidateDeviceObjects();
    // Direct3D 9 refuses to reset a device while default pool resources are alive, so a single
    // object left here would make resetDevice() fail.
    EXPECT_EQ(liveDefaultPoolObjects(engine->device()), 0);
    D3DPRESENT_PARAMETERS pp{};
    engine->deviceManager()->getPresentParams(&pp);
    EXPECT_EQ(view->RestoreDeviceObjects(pp), S_OK);
}

TEST_F(EngineTest, AntiAliasingRejectsAQualityOutOfRange) {
    makeView(16, 12);
    IDirect3D9* d3d = nullptr;
    ASSERT_EQ(engine->device()->GetDirect3D(&d3d), S_OK);
    DWORD levels = 0;
    D3DPRESENT_PARAMETERS pp{};
    engine->deviceManager()->getPresentParams(&pp);
    const HRESULT hr = d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, pp.BackBufferFormat, TRUE,
                                                       D3DMULTISAMPLE_NONE, &levels);
    // GetDirect3D adds a reference, which must be given back.
    d3d->Release();
    if (SUCCEEDED(hr)) {
        // Valid qualities run from 0 to levels - 1, so levels itself is the first one out of
        // range. It is only meaningful when the check above succeeded.
        EXPECT_FALSE(engine->enableAntiAliasing(true, 0, static_cast<int>(levels)));
    }
    EXPECT_TRUE(engine->enableAntiAliasing(false, 0, 0));
    EXPECT_FALSE(engine->showFullScreen());
}

TEST_F(EngineTest, ResetWithAPendingFrameSaveAndTheHiddenWindowMessage) {
    CViewWnd* view = makeView(16, 12);
    ASSERT_TRUE(
        engine->saveRenderBuffertoImageFile(view, const_cast<char*>(tempPath("x.jpg").c_str()), 8, 6));
    EXPECT_EQ(engine->resetDevice(), S_OK);  // the pending save does not block the reset
    engine->renderView(view);
    // The save was asked for but no render came before the reset. The reset drops the request, so
    // the render after it writes no file.
    EXPECT_FALSE(std::filesystem::exists(tempPath("x.jpg")));

    engine->changeStateforDevice(true);
    EXPECT_TRUE(engine->checkDeviceNeedReset());
    // Calls the window procedure directly, so the message is handled before the next line and no
    // message loop is needed; handling it clears the need for a reset.
    CEngineManage::FullscreenWindowProc(engine->hiddenWindow(), 0x8007, 0, 0);
    EXPECT_FALSE(engine->checkDeviceNeedReset());
    EXPECT_EQ(engine->handleMessage(view, 0x200, 0, 0), 0);  // no instance list
}
