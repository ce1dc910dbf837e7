// The opened main window with its engine started over the recording engine, a
// scripted virtual-camera driver and composed scenes: the virtual-camera feed,
// scenes applied by index, the Space key and the view button.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include <thread>

#include "AppRootTest.h"
#include "app/DovaDlg.h"
#include "app/RunScript.h"
#include "base/Path.h"
#include "browser/TessiRecordDlg.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "markup/PXML.h"
#include "shell/Utilities.h"
#include "support/ContentFixture.h"
#include "support/FakeEngine.h"
#include "support/FakeVirtualCam.h"
#include "ui/UiSystem.h"

namespace {
namespace fs = std::filesystem;
using dova::test::FixtureScene;

void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A scene of one tracked avatar in front of a picture.
FixtureScene sceneWith(const std::string& name, const std::string& avatar) {
    FixtureScene s;
    s.name = name;
    s.objects = {{"Avatar", avatar, true}};
    s.viewObjects = {{"Avatar", "Front"}};
    return s;
}

class EngineWindow : public AppRootTest {
protected:
    EngineWindow() : AppRootTest("dova-app-engine-") {}

    void SetUp() override {
        AppRootTest::SetUp();

        // A closed local port: the server connection fails at once.
        writeAll(root / "config-default.ini", "[Info]\r\nVersion=1\r\nIP_Dova=127.0.0.1\r\nPort_Dova=1\r\n");
        ASSERT_TRUE(dova::test::writeAvatarFolder((root / "Avatars/Default/Head").string(), DOVA_XFIXTURES));
        ASSERT_TRUE(dova::test::writeAvatarFolder((root / "Avatars/Default/Big").string(), DOVA_XFIXTURES));
        P3DO big;
        const CStringA bigPath((root / "Avatars/Default/Big/3DO.xml").string().c_str());
        ASSERT_TRUE(PXML::parse3DOXML(&big, bigPath));
        big.setBigHead(true);
        ASSERT_TRUE(PXML::compose3DOXML(&big, bigPath));
        for (const char* s : {"S1", "S2"})
            ASSERT_TRUE(
                dova::test::writeSceneFolder((root / "Scenes/Default" / s).string(), sceneWith(s, "Head")));
        ASSERT_TRUE(dova::test::writeSceneFolder((root / "Scenes/Default/BigHead").string(),
                                                 sceneWith("BigHead", "Big")));
        // The catalogue lists S1 and S2; BigHead is on disk only.
        PCatalog catalog;
        for (const char* url : {"Default/S1", "Default/S2"}) {
            auto* package = new PCatalog::PPackage();
            auto* file = new PCatalog::PPackage::PFile();
            file->setType(4);
            file->setURL(CStringA(url));
            package->getFileList()->Add(file);
            catalog.addPPackage(package);
        }
        fs::create_directories(root / "SceneGallery/Default");
        ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(
            &catalog, CStringA((root / "SceneGallery/Default/LocalPCatalog.dat").string().c_str())));

        cam->addDevice({CDovaDlg::kVirtualCamName});
        ASSERT_EQ(g_pGFXViewManager, nullptr);
        g_pGFXViewManager = new GFXViewManager(&engine);
        ASSERT_TRUE(g_pGFXViewManager->initialize());

        dlg = std::make_unique<CDovaDlg>();
        ASSERT_TRUE(dlg->Create(nullptr, nullptr));
        dlg->SendMessage(CDovaDlg::WM_INIT_ENGINE, 0, 0);
        ASSERT_TRUE(dlg->isEngineReady());
    }
    void TearDown() override {
        endMainWindow(dlg);
        AppRootTest::TearDown();
    }

    void* viewHandle() {
        GFXView* view = dlg->getTessimondManager()->getView();
        return view ? view->getViewHandle() : nullptr;
    }
    std::string sceneName() {
        PScene* scene = dlg->getTessimondManager()->getCurrentScene();
        return scene ? scene->getName().GetString() : "";
    }
    // Calls of the engine's slot on the view for the feed's buffer (id 2).
    int bufferCalls(const std::string& slot, void* view) {
        int n = 0;
        for (const auto& call : engine.callsOf(slot))
            if (!call.handles.empty() && call.handles[0] == view && !call.numbers.empty() &&
                call.numbers[0] == 2)
                ++n;
        return n;
    }
    std::vector<dova::test::FakeVirtualCam::Request> requestsOf(std::uint32_t id) {
        std::vector<dova::test::FakeVirtualCam::Request> out;
        for (auto& r : cam->requests()) {
            dova::vcam::RequestHeader header;
            if (dova::vcam::readHeader(r.bytes.data(), static_cast<DWORD>(r.bytes.size()), header) &&
                header.ourSet && header.id == id)
                out.push_back(std::move(r));
        }
        return out;
    }
    // Lets the view's render thread fill its buffers at least twice more.
    void waitForRenders() {
        const int start = engine.renders();
        for (int i = 0; i < 500 && engine.renders() < start + 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_GE(engine.renders(), start + 2) << "the view does not render";
    }
    void tick() { dlg->OnTimer(CDovaDlg::kTimerFeed); }

    dova::test::ScopedFakeVirtualCam cam;
    dova::test::FakeEngine engine;
    std::unique_ptr<CDovaDlg> dlg;
};
}  // namespace

TEST_F(EngineWindow, FeedHandsOverOneBufferAndMakesItAgainOneTickAfterASceneChange) {
    // Every render fills the buffers with its number: a frame mixing two renders
    // would not be one value.
    dlg->startVirtualWebcamFeed(false);
    ASSERT_TRUE(dlg->isFeedRunning());
    void* first = viewHandle();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(bufferCalls("initBuffer", first), 1);
    cam->clientOpens();
    waitForRenders();

    unsigned char last = 0;
    for (int t = 0; t < 3; ++t) {
        tick();
        waitForRenders();
    }
    auto frames = requestsOf(dova::vcam::kRequestFrame);
    ASSERT_EQ(frames.size(), 3u);
    for (const auto& f : frames) {
        ASSERT_EQ(f.bytes.size(), dova::vcam::kFrameRequestBytes);
        const unsigned char value = f.bytes[dova::vcam::kHeaderBytes];
        EXPECT_TRUE(std::all_of(f.bytes.begin() + dova::vcam::kHeaderBytes, f.bytes.end(),
                                [value](unsigned char b) { return b == value; }))
            << "a frame is not one whole render";
        EXPECT_GT(value, last) << "a frame is not the latest render";
        last = value;
    }
    EXPECT_EQ(bufferCalls("initBuffer", first), 1) << "the buffer is made once, not per tick";
    EXPECT_EQ(bufferCalls("uninitBuffer", first), 0);

    // A scene change brings a new view without the buffer: the next tick makes it
    // and sends nothing, the one after sends again.
    dlg->SendMessage(CDovaDlg::WM_APPLY_SCENE, 2, 0);
    ASSERT_EQ(sceneName(), "S2");
    void* second = viewHandle();
    ASSERT_NE(second, first);
    EXPECT_EQ(bufferCalls("initBuffer", second), 0);
    tick();
    EXPECT_EQ(requestsOf(dova::vcam::kRequestFrame).size(), 3u);
    EXPECT_EQ(bufferCalls("initBuffer", second), 1);
    waitForRenders();
    tick();
    tick();
    EXPECT_EQ(requestsOf(dova::vcam::kRequestFrame).size(), 5u);
    EXPECT_EQ(bufferCalls("initBuffer", second), 1);

    // Without a client the buffer goes and the opening is listened for at every tick.
    cam->clientCloses();
    const size_t listens = requestsOf(dova::vcam::kRequestStreamEvent).size();
    tick();
    tick();
    EXPECT_EQ(requestsOf(dova::vcam::kRequestFrame).size(), 5u);
    EXPECT_EQ(requestsOf(dova::vcam::kRequestStreamEvent).size(), listens + 2);
    EXPECT_EQ(bufferCalls("uninitBuffer", second), 2);

    dlg->stopVirtualWebcamFeed();
    EXPECT_FALSE(dlg->isFeedRunning());
    tick();  // a stopped feed does nothing
    EXPECT_EQ(requestsOf(dova::vcam::kRequestStreamEvent).size(), listens + 2);
}

TEST_F(EngineWindow, ApplySceneMessageTakesTheCatalogueIndexAndKeepsTheSceneBeyondIt) {
    ASSERT_EQ(sceneName(), "S1");  // the catalogue's first scene at the engine start
    struct Case {
        WPARAM index;
        const char* loaded;  // the scene the manager shows afterwards
    } cases[] = {
        {2, "S2"}, {3, "S2"}, {99, "S2"},  // beyond the list of two: the selected one again
        {1, "S1"}, {0, "S1"},              // 0: the selected scene
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        dlg->SwitchDisplayMode(CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES, FALSE);
        const size_t views = engine.callsOf("createView").size();
        dlg->SendMessage(CDovaDlg::WM_APPLY_SCENE, c.index, 0);
        EXPECT_EQ(sceneName(), c.loaded);
        EXPECT_NE(toNarrowString(dlg->selectedScene()).find(std::string("Default/") + c.loaded),
                  std::string::npos)
            << toNarrowString(dlg->selectedScene());
        EXPECT_GT(engine.callsOf("createView").size(), views) << "the scene was not loaded again";
        EXPECT_EQ(dlg->getDisplayMode(), CDovaDlg::DOVA_DISPLAY_MODE_AVATAR);
    }

    // While closing the message changes nothing.
    dlg->closeDialog(false);
    const size_t views = engine.callsOf("createView").size();
    dlg->SendMessage(CDovaDlg::WM_APPLY_SCENE, 2, 0);
    EXPECT_EQ(sceneName(), "S1");
    EXPECT_EQ(engine.callsOf("createView").size(), views);
}

TEST_F(EngineWindow, SpaceTogglesBetweenTheBigHeadAndTheAvatarOnEveryScene) {
    auto space = [this] {
        MSG msg{};
        msg.message = WM_KEYDOWN;
        msg.wParam = VK_SPACE;
        EXPECT_TRUE(dlg->PreTranslateMessage(&msg));
        return std::make_pair(dlg->getDisplayMode(), dlg->getStatusObjOnApp());
    };
    using Step = std::pair<int, int>;  // display mode, how the scene is shown
    struct Case {
        const char* scene;
        std::vector<Step> presses;
    } cases[] = {
        // Only the head part over the video (2), then back to the avatar window (1).
        {"BigHead", {{1, 2}, {0, 1}, {1, 2}, {0, 1}}},
        // No head part to show: the whole scene is hidden over the video (3), and the next
        // Space brings the avatar window back all the same.
        {"S1", {{1, 3}, {0, 1}, {1, 3}, {0, 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scene);
        dlg->notifyLoadScene(toWideString((root / "Scenes/Default" / c.scene / "Scene.xml").string()), false);
        ASSERT_EQ(sceneName(), c.scene);
        ASSERT_EQ(dlg->getStatusObjOnApp(), 1);
        for (size_t i = 0; i < c.presses.size(); ++i) EXPECT_EQ(space(), c.presses[i]) << "press " << i + 1;
    }
    // From the accessories and the video modes (the scene hidden over the video) Space brings the
    // avatar back too.
    for (int mode : {CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES, CDovaDlg::DOVA_DISPLAY_MODE_VIDEO}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(dlg->SwitchDisplayMode(mode, TRUE), 0);
        ASSERT_EQ(dlg->getStatusObjOnApp(), 3);
        EXPECT_EQ(space(), (Step{0, 1}));
    }
}

TEST_F(EngineWindow, ViewButtonHidesThenShowsTheSmallWindowAtTheTopLeft) {
    CWnd* video = dlg->GetDlgItem(CDovaDlg::IDC_STATIC_VIDEO);
    CWnd* avatar = dlg->GetDlgItem(CDovaDlg::IDC_STATIC_AVATAR);
    CWnd* view = dlg->GetDlgItem(CDovaDlg::IDC_BTN_VIEW);
    ASSERT_TRUE(video && avatar && view);
    CRect a;
    avatar->GetWindowRect(&a);
    dlg->ScreenToClient(&a);
    CRect initial;
    video->GetWindowRect(&initial);
    const int width = initial.Width(), height = initial.Height();
    auto press = [&] {
        dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CDovaDlg::IDC_BTN_VIEW, BN_CLICKED),
                         reinterpret_cast<LPARAM>(view->GetSafeHwnd()));
        CRect r;
        video->GetWindowRect(&r);
        dlg->ScreenToClient(&r);
        return std::make_pair((video->GetStyle() & WS_VISIBLE) != 0, r);
    };
    auto [shown1, r1] = press();
    EXPECT_FALSE(shown1);
    EXPECT_EQ(r1.Width(), 0);
    EXPECT_EQ(r1.Height(), 0);
    auto [shown2, r2] = press();
    EXPECT_TRUE(shown2);
    EXPECT_EQ(r2.left, a.left + a.Width() / 32);
    EXPECT_EQ(r2.top, a.top + a.Height() / 32);
    EXPECT_EQ(r2.Width(), width);
    EXPECT_EQ(r2.Height(), height);
    auto [shown3, r3] = press();  // and so on, alternately
    EXPECT_FALSE(shown3);
    EXPECT_EQ(r3.Width(), 0);
}

TEST_F(EngineWindow, FullScreenGivesTheAvatarWindowTheScreenAndHidesTheControls) {
    CWnd* avatar = dlg->GetDlgItem(CDovaDlg::IDC_STATIC_AVATAR);
    ASSERT_NE(avatar, nullptr);
    auto avatarRect = [&] {
        CRect r;
        avatar->GetWindowRect(&r);
        dlg->ScreenToClient(&r);
        return r;
    };
    auto visible = [&](int id) {
        CWnd* control = dlg->GetDlgItem(id);
        return control && (control->GetStyle() & WS_VISIBLE) != 0;
    };
    const CRect initialAvatar = avatarRect();
    CRect initialWindow;
    dlg->GetWindowRect(&initialWindow);
    const int buttons[] = {1110, 1111, 1112, 1121, 1114, 1115, 1116, 1117, 1119, 1120, 1122};

    dlg->enterFullScreen();
    ASSERT_TRUE(dlg->isFullScreen());
    CRect client;
    dlg->GetClientRect(&client);
    EXPECT_EQ(avatarRect(), client);
    EXPECT_EQ(client.Height(), GetSystemMetrics(SM_CYSCREEN));
    CPoint origin(0, 0);
    dlg->ClientToScreen(&origin);
    EXPECT_EQ(origin.y, 0) << "the client area begins at the screen's top";
    for (int id : buttons) EXPECT_FALSE(visible(id)) << id;

    dlg->leaveFullScreen();
    EXPECT_FALSE(dlg->isFullScreen());
    CRect window;
    dlg->GetWindowRect(&window);
    EXPECT_EQ(window, initialWindow);
    EXPECT_EQ(avatarRect(), initialAvatar);
    for (int id : buttons) EXPECT_TRUE(visible(id)) << id;
    for (int id : {1022, 1118, 1138, 1140, 1143}) EXPECT_FALSE(visible(id)) << id;

    // Not while recording.
    dlg->setRecordingMode(true);
    dlg->enterFullScreen();
    EXPECT_FALSE(dlg->isFullScreen());
    EXPECT_EQ(avatarRect(), initialAvatar);
    dlg->setRecordingMode(false);
}

// Full screen on and off puts the small video window back exactly where it was: in its corner
// as at start, hidden by the view button, or shown again by it.
TEST_F(EngineWindow, LeavingFullScreenPutsTheSmallWindowBack) {
    CWnd* video = dlg->GetDlgItem(CDovaDlg::IDC_STATIC_VIDEO);
    ASSERT_NE(video, nullptr);
    auto place = [&] {
        CRect r;
        video->GetWindowRect(&r);
        dlg->ScreenToClient(&r);
        return std::vector<long>{r.left, r.top, r.right, r.bottom, (video->GetStyle() & WS_VISIBLE) ? 1 : 0};
    };
    for (const char* step : {"as at start", "hidden by the view button", "shown again by it"}) {
        if (step[0] != 'a') dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CDovaDlg::IDC_BTN_VIEW, BN_CLICKED), 0);
        const auto before = place();
        dlg->enterFullScreen();
        ASSERT_TRUE(dlg->isFullScreen());
        dlg->leaveFullScreen();
        EXPECT_EQ(place(), before) << step;
    }
}

namespace {

// The script's wait for the main window: the window shows already under the login
// dialog, which disables it; keys sent then are lost. Ready is shown, enabled and started.
TEST_F(EngineWindow, TheScriptWaitsForTheWindowToBeShownFreeAndStarted) {
    const struct {
        const char* what;
        bool visible, enabled;
        bool ready;
    } cases[] = {
        {"hidden", false, true, false},
        {"shown under a modal dialog", true, false, false},
        {"shown, free and started", true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg->ShowWindow(c.visible ? SW_SHOW : SW_HIDE);
        dlg->EnableWindow(c.enabled ? TRUE : FALSE);
        if (c.visible && c.enabled) dlg->SetActiveWindow();
        ::testing::internal::CaptureStdout();
        {
            dova::app::RunScript script(dlg.get(), dova::app::parseRunScript("0 shown 400\n"));
            script.start();
            // The script asks the window on this thread: answer until its bound has passed.
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(900);
            while (std::chrono::steady_clock::now() < end) {
                dova::ui::pumpPending();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find(c.ready ? "shown the main window: there after"
                                   : "shown the main window: not there after"),
                  std::string::npos)
            << out;
    }
    dlg->EnableWindow(TRUE);
}

// The panels are top-level windows the desktop lists by their titles: the titles are texts of the
// chosen language, English by default, and follow a change of language.
TEST_F(EngineWindow, ThePanelsAreTitledInTheChosenLanguage) {
    auto title = [](CWnd* panel) {
        CString text;
        panel->GetWindowText(text);
        return toNarrowString(std::wstring(text.GetString()));
    };
    CWnd* smileys = dlg->getStandardSmileyPanel();
    CWnd* modes = dlg->getDisplayModePanel();
    ASSERT_TRUE(smileys && modes);
    EXPECT_EQ(title(smileys), "Smileys");
    EXPECT_EQ(title(modes), "Display Mode");
    writeAll(root / "Language-English.txt",
             "MSG_PANEL_SMILEYS=Faces to play\r\nMSG_PANEL_DISPLAY_MODE=Views\r\n");
    dlg->updateLanguageFromConfig(true);
    EXPECT_EQ(title(smileys), "Faces to play");
    EXPECT_EQ(title(modes), "Views");
}

// A scripted key is meant for the main window. While a window over it has the keys (the package
// download's progress came up just before the run's F7 once, and took it) the key waits and is
// pressed in the main window once that takes keys again; a key the window never takes is not
// pressed anywhere, and the log says so.
TEST_F(EngineWindow, AScriptedKeyWaitsUntilTheMainWindowTakesKeys) {
    static int keysOver = 0;
    static bool registered = false;
    if (!registered) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = [](HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
            if (m == WM_KEYDOWN) ++keysOver;
            return DefWindowProcW(h, m, w, l);
        };
        wc.lpszClassName = L"ScriptKeyTaker";
        RegisterClassW(&wc);
        registered = true;
    }
    auto pumpFor = [](std::chrono::milliseconds span, const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + span;
        while (std::chrono::steady_clock::now() < end && !done()) {
            dova::ui::pumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    };
    dlg->ShowWindow(SW_SHOW);
    // A modal dialog over the window: the window disabled, the dialog active with the keys.
    HWND over = CreateWindowExW(0, L"ScriptKeyTaker", L"progress", WS_POPUP | WS_VISIBLE, 0, 0, 100, 40,
                                dlg->GetSafeHwnd(), nullptr, nullptr, nullptr);
    ASSERT_NE(over, nullptr);
    dlg->EnableWindow(FALSE);
    ::SetActiveWindow(over);
    ::SetFocus(over);
    keysOver = 0;
    ::testing::internal::CaptureStdout();
    {
        dova::app::RunScript script(dlg.get(), dova::app::parseRunScript("0 key F4 20000\n"));
        script.start();
        pumpFor(std::chrono::milliseconds(600), [] { return false; });
        EXPECT_FALSE(dlg->isFullScreen()) << "the key went through the dialog";
        ::DestroyWindow(over);
        dlg->EnableWindow(TRUE);
        dlg->SetActiveWindow();
        dlg->SetFocus();
        pumpFor(std::chrono::seconds(10), [&] { return dlg->isFullScreen(); });
    }
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(dlg->isFullScreen()) << "the key never reached the main window\n" << out;
    EXPECT_EQ(keysOver, 0) << "the dialog over the window took the key";
    EXPECT_NE(out.find("key F4: pressed in the main window after"), std::string::npos) << out;
    if (dlg->isFullScreen()) dlg->leaveFullScreen();

    dlg->EnableWindow(FALSE);
    ::testing::internal::CaptureStdout();
    {
        dova::app::RunScript script(dlg.get(), dova::app::parseRunScript("0 key F4 300\n"));
        script.start();
        pumpFor(std::chrono::milliseconds(900), [] { return false; });
    }
    out = ::testing::internal::GetCapturedStdout();
    dlg->EnableWindow(TRUE);
    EXPECT_FALSE(dlg->isFullScreen());
    EXPECT_NE(out.find("key F4: not pressed, the main window took no keys in"), std::string::npos) << out;
}

// The window owns the script that drives it: a script still waiting for the window (it asks
// the window every 100 ms) is ended and joined when the window goes, not after its bound.
TEST_F(EngineWindow, TheScriptEndsWithTheWindowItDrives) {
    dlg->ShowWindow(SW_HIDE);
    ::testing::internal::CaptureStdout();
    dlg->startRunScript(dova::app::parseRunScript("0 shown 30000\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto began = std::chrono::steady_clock::now();
    endMainWindow(dlg);
    const auto took = std::chrono::steady_clock::now() - began;
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_LT(took, std::chrono::seconds(10));
    EXPECT_NE(out.find("shown the main window: not there after"), std::string::npos) << out;
}

// The record clock under the view counts the recording's own time. Without a microphone the
// record bar says so in a box while the recording already runs: the clock shows that recording's
// time while the box is up, not the time since the window opened, and goes on from there once
// the box is answered instead of starting again at 00:00.
TEST_F(EngineWindow, RecordClockCountsTheRecordingAlsoWhileTheNoMicrophoneBoxIsUp) {
    using namespace std::chrono_literals;
    auto shown = [&] {
        wchar_t text[32] = {};
        ::GetDlgItemTextW(dlg->GetSafeHwnd(), CDovaDlg::IDC_STATIC_RECORD_TIME, text, 32);
        return std::wstring(text);
    };
    auto seconds = [&] {
        dlg->OnTimer(CDovaDlg::kTimerRecordClock);
        const std::wstring t = shown();
        return t.size() == 5 && t[2] == L':' ? std::stoi(t.substr(0, 2)) * 60 + std::stoi(t.substr(3)) : -1;
    };
    // The window has been open a while before the recording starts.
    std::this_thread::sleep_for(1100ms);
    int whileUp = -1;
    bool boxShown = false;
    dova::ui::setMessageBoxWatcher([&](const std::wstring& text) {
        if (text.find(L"No microphone found") == std::wstring::npos) return;
        boxShown = true;
        whileUp = seconds();
        std::this_thread::sleep_for(1100ms);  // a person reads the box
    });
    dova::ui::setFileDialogAnswer(toWideString((root / "clock.mpg").string()));
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CDovaDlg::IDC_BTN_RECORD_START, BN_CLICKED), 0);
    dova::ui::setMessageBoxWatcher(nullptr);
    ASSERT_TRUE(dlg->getRecordBar() && dlg->getRecordBar()->isRecording()) << "the recording did not start";
    ASSERT_TRUE(boxShown) << "no box said that no microphone was found";
    EXPECT_EQ(whileUp, 0) << "the clock counted from before the recording began";
    const int after = seconds();
    EXPECT_GE(after, 1) << "the clock started again after the box: " << toNarrowString(shown());
    EXPECT_LE(after, 5);
    dlg->SendMessage(WM_COMMAND, MAKEWPARAM(CDovaDlg::IDC_BTN_RECORD_STOP, BN_CLICKED), 0);
    EXPECT_FALSE(dlg->getRecordBar()->isRecording());
}

}  // namespace
