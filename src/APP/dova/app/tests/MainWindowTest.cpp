// The main window in the headless backend with the real windows it drives:
// scene paths per user, display modes and the content browser's snapping.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>

#include "AppRootTest.h"
#include "app/DovaDlg.h"
#include "app/DovaDlgTemplate.h"
#include "browser/TessiGraphicItemMyFacesTabPage.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "controls/MouseHelpDlg.h"
#include "image/ImageIO.h"
#include "markup/PXML.h"
#include "base/Path.h"
#include "shell/Utilities.h"
#include "ui/ShellApi.h"
#include "ui/UiSystem.h"

namespace {
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

// A main window (not yet opened) in a fresh application root that is also the
// working folder, as the program runs.
class MainWindow : public AppRootTest {
protected:
    MainWindow() : AppRootTest("dova-app-") {}

    void SetUp() override {
        AppRootTest::SetUp();
        dlg = std::make_unique<CDovaDlg>();
    }
    void TearDown() override {
        dlg.reset();
        AppRootTest::TearDown();
    }
    std::unique_ptr<CDovaDlg> dlg;
};

// True when another thread takes and frees the scene lock within a bound.
bool sceneLockIsFree(CDovaDlg& dlg) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread t([&dlg, done] {
        dlg.lockDovaSynchObject();
        dlg.unlockDovaSynchObject();
        *done = true;
    });
    for (int i = 0; i < 500 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!*done) {
        t.detach();  // the test fails; the thread stays blocked on the held lock
        return false;
    }
    t.join();
    return true;
}
}  // namespace

TEST_F(MainWindow, SceneFolderDecidesWhoseContentPathsAreUsed) {
    const std::wstring rootW = toWideString(root.string());
    struct Case {
        std::wstring user, scene;
        std::string scenesPath;  // "" when the scene is dropped
        bool kept;
    } cases[] = {
        {L"Bob", rootW + L"\\Scenes\\Bob\\S1\\Scene.xml", "Scenes\\BOB", true},
        {L"Bob", L"Scenes\\Bob\\S1\\Scene.xml", "Scenes\\BOB", true},
        {L"bob", L"scenes\\BOB\\S1\\Scene.xml", "Scenes\\BOB", true},
        {L"Bob", rootW + L"\\Scenes\\Default\\S1\\Scene.xml", "Scenes\\Default", true},
        {L"", L"Scenes\\Default\\S1\\Scene.xml", "Scenes\\DEFAULT", true},  // folders resolve case-blind
        {L"Bob", rootW + L"\\Scenes\\Eve\\S1\\Scene.xml", "", false},
        {L"..", L"Scenes\\..\\S1\\Scene.xml", "", false},
        // A path outside the scene folders leaves the table as it is.
        {L"Bob", L"Other\\Bob\\Scene.xml", "Scenes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(toNarrowString(c.user + L" " + c.scene));
        dlg = std::make_unique<CDovaDlg>();
        dlg->getConfig()->getUserProfileSection()->setUserName(c.user);
        dlg->setSelectedScene(c.scene);
        dlg->applyScene(L"", false);  // no engine runs: the load fails, the paths are set before it
        if (c.kept) {
            EXPECT_EQ(dlg->selectedScene(), c.scene);
            EXPECT_EQ(std::string(dlg->graphicPaths().szScenesPath), c.scenesPath);
        } else {
            EXPECT_EQ(dlg->selectedScene(), L"");
        }
    }
}

// Where the browser stands after a display-mode switch: missing, or shown on
// one sub page with its item pages enabled or not.
struct BrowserState {
    bool exists = false, visible = false;
    int mainTab = -1, subTab = -1;
    bool itemPagesEnabled = false;
    bool operator==(const BrowserState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const BrowserState& b) {
    return out << "exists " << b.exists << " visible " << b.visible << " tab " << b.mainTab << "/" << b.subTab
               << " item pages " << b.itemPagesEnabled;
}

BrowserState browserState(CDovaDlg& dlg) {
    BrowserState state;
    CTessiGraphicBrowserDlg* browser = dlg.getBrowser();
    if (!browser || !browser->GetSafeHwnd()) return state;
    state.exists = true;
    state.visible = browser->IsWindowVisible();
    state.mainTab = browser->mainTabs().GetCurSel();
    state.subTab = browser->subTabPage()->tabs().GetCurSel();
    state.itemPagesEnabled =
        browser->accessoriesPage()->isButtonEnabled(CTessiGraphicItemMyStuffTabPage::IDC_BUTTON_SHOWALL);
    return state;
}

TEST_F(MainWindow, DisplayModesDriveTheBrowserAndKeepTheLockFree) {
    struct Case {
        int mode;
        bool hiddenBefore;  // the browser exists, hidden, with its item pages disabled
        BrowserState after;
    } cases[] = {
        {CDovaDlg::DOVA_DISPLAY_MODE_AVATAR, false, {true, true, 0, 0, true}},
        {CDovaDlg::DOVA_DISPLAY_MODE_BIGHEAD, false, {}},
        {CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES, false, {true, true, 0, 1, true}},
        {CDovaDlg::DOVA_DISPLAY_MODE_VIDEO, false, {true, true, 0, 2, true}},
        // The avatar mode shows the browser but leaves its item pages as they are.
        {CDovaDlg::DOVA_DISPLAY_MODE_AVATAR, true, {true, true, 0, 0, false}},
        {CDovaDlg::DOVA_DISPLAY_MODE_BIGHEAD, true, {true, false, 0, 0, false}},
        {CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES, true, {true, true, 0, 1, true}},
        {CDovaDlg::DOVA_DISPLAY_MODE_VIDEO, true, {true, true, 0, 2, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.hiddenBefore ? " hidden before" : " no browser before"));
        dlg = std::make_unique<CDovaDlg>();
        if (c.hiddenBefore) {
            dlg->showGraphicBrowser();
            ASSERT_NE(dlg->getBrowser(), nullptr);
            dlg->getBrowser()->enableItemPages(false);
            dlg->getBrowser()->ShowWindow(SW_HIDE);
        }
        EXPECT_EQ(dlg->SwitchDisplayMode(c.mode, TRUE), S_OK);
        EXPECT_EQ(dlg->getDisplayMode(), c.mode);
        EXPECT_EQ(browserState(*dlg), c.after);
        EXPECT_TRUE(sceneLockIsFree(*dlg));
    }
    dlg->SwitchDisplayMode(CDovaDlg::DOVA_DISPLAY_MODE_AVATAR, FALSE);
    for (int bad : {4, -1, 99}) {
        EXPECT_EQ(dlg->SwitchDisplayMode(bad, TRUE), E_FAIL);
        EXPECT_EQ(dlg->getDisplayMode(), CDovaDlg::DOVA_DISPLAY_MODE_AVATAR);
        EXPECT_TRUE(sceneLockIsFree(*dlg));
    }
}

TEST_F(MainWindow, BrowserSnapsToTheRightEdgeWhenNearEnough) {
    // The main window has no screen place here: its edge is x 0, its top y 0.
    struct Case {
        int dx, dy;
        int left, top;  // where the browser ends up
        bool snapped;
    } cases[] = {
        {60, 0, 0, 0, true},   {61, 0, 61, 0, false}, {60, 29, 0, 0, true},    {60, 30, 0, 30, true},
        {-60, 29, 0, 0, true}, {30, 89, 0, 89, true}, {30, 90, 30, 90, false}, {0, 20, 0, 20, false},
    };
    dlg->showGraphicBrowser();
    CTessiGraphicBrowserDlg* browser = dlg->getBrowser();
    ASSERT_NE(browser, nullptr);
    ASSERT_NE(browser->GetSafeHwnd(), nullptr);
    CRect start;
    browser->GetWindowRect(&start);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.dx) + " " + std::to_string(c.dy));
        browser->SetWindowPos(nullptr, c.dx, c.dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg->snapBrowser();
        CRect b;
        browser->GetWindowRect(&b);
        EXPECT_EQ(b.left, c.left);
        EXPECT_EQ(b.top, c.top);
        EXPECT_EQ(b.Width(), start.Width());
        EXPECT_EQ(b.Height(), start.Height());
        EXPECT_EQ(dlg->isBrowserSnapped(), c.snapped);
    }

    // A snapped browser follows the main window as it is dragged, keeping its offset.
    browser->SetWindowPos(nullptr, 60, 30, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    dlg->snapBrowser();
    ASSERT_TRUE(dlg->isBrowserSnapped());
    RECT proposed{100, 200, 500, 700};
    LRESULT result = 0;
    dlg->OnWndMsg(WM_MOVING, 0, reinterpret_cast<LPARAM>(&proposed), &result);
    CRect b;
    browser->GetWindowRect(&b);
    EXPECT_EQ(b.left, 500);
    EXPECT_EQ(b.top, 200 + 30);
    EXPECT_EQ(b.Width(), start.Width());
}

TEST(RecordClock, CountsMinutesAndSecondsAcrossTheTickWrap) {
    struct Case {
        DWORD start, now;
        const wchar_t* text;
    } cases[] = {
        {1000, 1000, L"00:00"},
        {1000, 1999, L"00:00"},
        {1000, 62000, L"01:01"},
        {0xFFFFFC18u, 0xFFFFFC18u + 5000u, L"00:05"},  // 1 s before the wrap, 4 s after it
        {0xFFFF0000u, 0x00010000u, L"02:11"},
        {0, 3600000, L"60:00"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CDovaDlg::recordClockText(c.start, c.now), c.text) << c.start << " " << c.now;
}

namespace {
BOOL pressKey(CDovaDlg& dlg, int vk) {
    MSG msg{};
    msg.message = WM_KEYDOWN;
    msg.wParam = static_cast<WPARAM>(vk);
    return dlg.PreTranslateMessage(&msg);
}

size_t boxesContaining(const std::wstring& text) {
    size_t n = 0;
    for (const auto& line : dova::ui::messageBoxLog())
        if (line.find(text) != std::wstring::npos) ++n;
    return n;
}
}  // namespace

TEST_F(MainWindow, KeysSwitchModesAndFullScreen) {
    EXPECT_TRUE(pressKey(*dlg, VK_SPACE));
    EXPECT_EQ(dlg->getDisplayMode(), CDovaDlg::DOVA_DISPLAY_MODE_BIGHEAD);

    EXPECT_TRUE(pressKey(*dlg, VK_F4));
    EXPECT_TRUE(dlg->isFullScreen());
    EXPECT_TRUE(pressKey(*dlg, VK_ESCAPE));
    EXPECT_FALSE(dlg->isFullScreen());
    pressKey(*dlg, VK_ESCAPE);  // out of full screen it is not the window's key
    EXPECT_FALSE(dlg->isFullScreen());

    dlg->setRecordingMode(true);
    pressKey(*dlg, VK_F4);
    EXPECT_FALSE(dlg->isFullScreen()) << "full screen is refused while recording";
    dlg->setRecordingMode(false);
}

TEST_F(MainWindow, WhileRecordingASceneIsRefusedWithWhatCannotBeDone) {
    dlg->setRecordingMode(true);
    const std::wstring refusal =
        L"You cannot change the scene while recording. Please try it after finishing recording.";
    const size_t before = boxesContaining(refusal);
    EXPECT_FALSE(dlg->applyScene(L"", true));
    EXPECT_EQ(boxesContaining(refusal), before + 1);
    EXPECT_FALSE(dlg->applyScene(L"", false));  // unasked, it says nothing
    EXPECT_EQ(boxesContaining(refusal), before + 1);
    dlg->setRecordingMode(false);
}

TEST_F(MainWindow, CtrlXAsksOnceAndNoChangesNothing) {
    dlg->SwitchDisplayMode(CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES, FALSE);
    dova::ui::addMessageBoxAnswer(L"Do you want to exit dova?", IDNO);
    size_t before = boxesContaining(L"Do you want to exit dova?");
    dova::ui::injectKey(VK_CONTROL, true);
    pressKey(*dlg, 'X');
    dova::ui::injectKey(VK_CONTROL, false);
    dova::ui::pumpPending();
    EXPECT_EQ(boxesContaining(L"Do you want to exit dova?"), before + 1);
    EXPECT_FALSE(dlg->isClosing());
    EXPECT_EQ(dlg->getDisplayMode(), CDovaDlg::DOVA_DISPLAY_MODE_ACCESSORIES);

    // X without Ctrl asks nothing.
    pressKey(*dlg, 'X');
    EXPECT_EQ(boxesContaining(L"Do you want to exit dova?"), before + 1);
    EXPECT_FALSE(dlg->isClosing());
}

namespace {
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}
void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}
}  // namespace

// A readable catalogue of one package with the given id, its bytes as stored.
std::string catalogueBytes(const fs::path& path, int id) {
    PCatalog catalog;
    auto* package = new PCatalog::PPackage();
    package->setID(id);
    catalog.addPPackage(package);
    fs::create_directories(path.parent_path());
    if (!PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path.string().c_str()))) return {};
    return readAll(path);
}

TEST_F(MainWindow, NewUserStartsFromTheDefaultCatalogue) {
    const std::string defaults = catalogueBytes(root / "SceneGallery/Default/LocalPCatalog.dat", 2);
    ASSERT_FALSE(defaults.empty());
    struct Case {
        std::wstring user;
        std::string folder;  // the gallery whose catalogue is used
    } cases[] = {{L"Bob", "Bob"}, {L"", "Default"}, {L"../Eve", "Default"}, {L"a/b", "Default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(toNarrowString(c.user));
        dlg = std::make_unique<CDovaDlg>();
        dlg->getConfig()->getUserProfileSection()->setUserName(c.user);
        dlg->checkLocalCatalog();
        EXPECT_EQ(dlg->getLocalCatalogPathA(),
                  root.string() + "\\SceneGallery\\" + c.folder + "\\LocalPCatalog.dat");
        EXPECT_EQ(readAll(root / "SceneGallery" / c.folder / "LocalPCatalog.dat"), defaults);
    }
    EXPECT_FALSE(fs::exists(root / "Eve"));
    EXPECT_FALSE(fs::exists(root / "SceneGallery/a"));

    // A user's own catalogue is never replaced by the default one.
    const std::string bobs = catalogueBytes(root / "SceneGallery/Bob/LocalPCatalog.dat", 9);
    dlg = std::make_unique<CDovaDlg>();
    dlg->getConfig()->getUserProfileSection()->setUserName(L"Bob");
    dlg->checkLocalCatalog();
    EXPECT_EQ(readAll(root / "SceneGallery/Bob/LocalPCatalog.dat"), bobs);
}

TEST_F(MainWindow, RebuildListsTheUsersUnlistedScenesOnce) {
    // The catalogue lists Bob's S1 with a forward slash; S2 is on disk only.
    PCatalog catalog;
    auto* package = new PCatalog::PPackage();
    auto* file = new PCatalog::PPackage::PFile();
    file->setType(4);
    file->setURL(CStringA("Bob/S1"));
    package->getFileList()->Add(file);
    catalog.addPPackage(package);
    fs::create_directories(root / "SceneGallery/Bob");
    ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(
        &catalog, CStringA((root / "SceneGallery/Bob/LocalPCatalog.dat").string().c_str())));
    writeAll(root / "Scenes/Bob/S1/Scene.xml", "<Scene/>");
    writeAll(root / "Scenes/Bob/S2/Scene.xml", "<Scene/>");
    writeAll(root / "Scenes/Bob/Broken/Scene.xml", "<Other/>");

    dlg->getConfig()->getUserProfileSection()->setUserName(L"Bob");
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        dlg->rebuildLocalCatalog();
        PCatalog read;
        ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&read, CStringA(dlg->getLocalCatalogPathA().c_str())));
        std::vector<std::string> urls;
        for (int p = 0; p < read.getPackageListSize(); ++p)
            for (int f = 0; f < read.getPackageList()->GetAt(p)->getFileListSize(); ++f)
                urls.push_back(
                    read.getPackageList()->GetAt(p)->getFileList()->GetAt(f)->getURL().GetString());
        EXPECT_EQ(urls, (std::vector<std::string>{"Bob/S1", "Bob\\S2"}));
    }
}

TEST_F(MainWindow, OneUpdateThreadAtATimeAndItEndsWithTheWindow) {
    // No engine starts here: the thread waits until the window closes.
    EXPECT_TRUE(dlg->createThreadUpdatePackages());
    EXPECT_FALSE(dlg->createThreadUpdatePackages());
    auto done = std::make_shared<std::atomic<bool>>(false);
    CDovaDlg* raw = dlg.release();
    std::thread t([raw, done] {
        delete raw;
        *done = true;
    });
    for (int i = 0; i < 1000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!*done) {
        t.detach();
        FAIL() << "the window's destruction did not end its update thread";
    }
    t.join();
}

TEST_F(MainWindow, UpdateMessageAsksAboutANewVersionAndAnswersTheThread) {
    const std::wstring question = L"Do you want to download new version of dova from server?";
    struct Case {
        WPARAM code;
        int answer;
        bool asked, cancelled, answered;
    } cases[] = {
        {130, IDNO, true, true, true},    {130, IDYES, true, false, true},  {100, IDNO, false, false, false},
        {170, IDNO, false, false, false}, {999, IDNO, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + std::to_string(c.answer));
        dova::ui::clearMessageBoxAnswers();
        dova::ui::addMessageBoxAnswer(question, c.answer);
        CAUDownloadThread record(nullptr, CDovaDlg::WM_AUDT_MESSAGE, dova::update::UpdateRoot{root.string()});
        dlg->setUpdateRecord(&record);
        size_t before = boxesContaining(question);
        dlg->onAudtMessage(c.code, L"dova.exe");
        EXPECT_EQ(boxesContaining(question), before + (c.asked ? 1 : 0));
        EXPECT_EQ(record.m_cancelEvent.isSet(), c.cancelled);
        EXPECT_EQ(record.m_answerEvent.isSet(), c.answered);
        dlg->setUpdateRecord(nullptr);
    }
    // Without a running update the question is still answered safely.
    dlg->onAudtMessage(130, nullptr);
    // An update that is not the publisher's is told to the user.
    const std::wstring refused =
        L"The update offered by the server was refused (the version list is not signed). Nothing was "
        L"installed.";
    size_t before = boxesContaining(refused);
    dlg->onAudtMessage(200, refused.c_str());
    EXPECT_EQ(boxesContaining(refused), before + 1);
}

TEST_F(MainWindow, DetectFailSmileysAreSoughtOnlyBeyondThreeAccessories) {
    // The panel's three standard accessories come first, so a list of exactly
    // three never holds the detect-fail ones, whatever they are called.
    struct Smiley {
        const char *group, *name;
    };
    struct Case {
        const char* what;
        std::vector<std::vector<Smiley>> collections;
        bool active;  // after a frame without a face
    } cases[] = {
        {"three accessories",
         {{{"ACCESSORY", "detect_fail"}, {"ACCESSORY", "detect_fail2"}, {"ACCESSORY", "detect_fail3"}}},
         false},
        {"four accessories",
         {{{"ACCESSORY", "hat"},
           {"ACCESSORY", "detect_fail"},
           {"ACCESSORY", "detect_fail2"},
           {"ACCESSORY", "detect_fail3"}}},
         true},
        {"other groups do not count",
         {{{"EMOTION", "wink"},
           {"ACCESSORY", "detect_fail"},
           {"ACCESSORY", "detect_fail2"},
           {"ACCESSORY", "detect_fail3"}}},
         false},
        {"accessories of two collections",
         {{{"ACCESSORY", "hat"}, {"ACCESSORY", "glasses"}},
          {{"accessory", "DETECT_FAIL"}, {"ACCESSORY", "Detect_Fail2"}}},
         true},
        {"the second one missing",
         {{{"ACCESSORY", "hat"},
           {"ACCESSORY", "glasses"},
           {"ACCESSORY", "detect_fail"},
           {"ACCESSORY", "wig"}}},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dlg = std::make_unique<CDovaDlg>();
        std::vector<std::unique_ptr<PSmileys>> owned;
        auto* list = dlg->getTessimondManager()->getSmileysList();
        for (const auto& collection : c.collections) {
            owned.push_back(std::make_unique<PSmileys>());
            for (const auto& s : collection) {
                auto* smiley = new PSmileys::PSmiley();
                smiley->setGroup(s.group);
                smiley->setName(s.name);
                owned.back()->addPSmiley(smiley);
            }
            list->Add(owned.back().get());
        }
        dlg->switchDetectFailSmiley(false);
        EXPECT_EQ(dlg->isDetectFailActive(), c.active);
        dlg->switchDetectFailSmiley(true);
        EXPECT_FALSE(dlg->isDetectFailActive());
        list->RemoveAll();
        dlg.reset();
    }
}

TEST_F(MainWindow, ClosingDuringAPackageUpdateWaitsForItThenEnds) {
    // No engine starts here: the update thread waits until the window closes,
    // and the closing waits for it before the window ends.
    ASSERT_TRUE(dlg->createThreadUpdatePackages());
    dlg->closeDialog(false);
    EXPECT_TRUE(dlg->isClosing());
    dlg->closeDialog(false);  // a second close starts no second ending
    auto done = std::make_shared<std::atomic<bool>>(false);
    CDovaDlg* raw = dlg.release();
    std::thread t([raw, done] {
        delete raw;
        *done = true;
    });
    for (int i = 0; i < 1000 && !*done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (!*done) {
        t.detach();
        FAIL() << "closing during a package update did not end";
    }
    t.join();
}

namespace {
// What the timer saw of the active window while the options dialog ran modally.
struct OptionsSeen {
    bool found = false;
    int quality = -1;
    int ticks = 0;
};
OptionsSeen g_options;

void closeOptions(HWND timerWindow, UINT, UINT_PTR id, DWORD) {
    auto* options = dynamic_cast<CTessiSettingDlg*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
    // Bounded: the timer stops after two seconds whether or not the dialog showed.
    if (!options && ++g_options.ticks < 40) return;
    ::KillTimer(timerWindow, id);
    if (!options) return;
    g_options.found = true;
    g_options.quality = options->videoPage()->qualityCombo().GetCurSel();
    // The user picks the other size, then leaves with Cancel.
    options->videoPage()->qualityCombo().SetCurSel(0);
    options->videoPage()->OnSelchangeCombRecordQuality();
    options->SendMessage(WM_COMMAND, IDCANCEL, 0);
}
}  // namespace

TEST_F(MainWindow, ToolsOptionsRunsTheOptionsDialogOnThisWindowAndCancelKeepsAll) {
    dlg->setRecordMode(3);
    dlg->getConfig()->save();
    const std::string before = readAll(root / "config.ini");
    // The browser is only a window for the timer that answers the modal dialog.
    dlg->showGraphicBrowser();
    ASSERT_NE(dlg->getBrowser(), nullptr);
    g_options = {};
    ::SetTimer(dlg->getBrowser()->GetSafeHwnd(), 77, 50, closeOptions);
    dlg->OnCommand(ID_TOOLS_OPTIONS, 0);
    EXPECT_TRUE(g_options.found);
    EXPECT_EQ(g_options.quality, 1) << "the dialog shows this window's record mode (3: 640 x 480)";
    EXPECT_EQ(dlg->getRecordMode(), 3);
    EXPECT_EQ(readAll(root / "config.ini"), before);
}

TEST_F(MainWindow, FacePagesListAndApplyFacesThroughThisWindow) {
    // Faces live under the path table's faces entry: "Default" always, the user's own once logged in.
    for (const auto& [sub, name, gender] :
         {std::tuple{"Default", "Ann", "FEMALE"}, std::tuple{"bob", "Max", "MALE"}}) {
        const fs::path folder = root / "KVA" / "MyFaces" / sub / name;
        writeAll(folder / "thumbnail.jpg", "not a picture");
        writeAll(folder / "Gender.txt", gender);
    }
    dlg->getConfig()->getUserProfileSection()->setUserName(L"bob");
    CTessiGraphicItemMyFacesTabPage page(dlg.get());
    ASSERT_TRUE(page.create());
    auto ids = [&page] {
        std::vector<std::wstring> out;
        for (int i = 0; i < page.GetFaceGrid()->GetItemCount(); ++i) out.push_back(page.GetFaceId(i));
        return out;
    };
    page.RefreshFaces();
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"Default\\Ann"}));
    dlg->setLoggedInOnce();
    page.RefreshFaces();
    EXPECT_EQ(ids(), (std::vector<std::wstring>{L"Default\\Ann", L"bob\\Max"}));

    // Applying a face selects its gender's head scene here; no engine runs, so the
    // load fails and the display mode stays unset.
    const size_t before = boxesContaining(L"incorrect scene");
    page.ApplyFace(L"Default\\Ann");
    EXPECT_EQ(dlg->selectedScene(),
              toWideString(root.string()) + L"\\Scenes\\Default\\Scene_KVAFemale\\Scene.xml");
    EXPECT_EQ(dlg->getDisplayMode(), CDovaDlg::DOVA_DISPLAY_MODE_NONE);
    EXPECT_EQ(boxesContaining(L"incorrect scene"), before + 1);
}

TEST_F(MainWindow, HelpOpensTheManualOfTheConfiguredLanguage) {
    fs::create_directories(root / "Help");
    std::ofstream(root / "Help" / "dovahelp.html") << "<html></html>";
    std::ofstream(root / "Help" / "dovahelp_cn.html") << "<html></html>";
    struct Row {
        int type;
        std::string opened;
    } rows[] = {
        {1, (root / "Help" / "dovahelp.html").string()},
        {2, (root / "Help" / "dovahelp_cn.html").string()},
        {3, "https://www.dova.example/tr/help.html"},
        {4, "https://partner.dova.example/ja/dova/help.html"},
        {7, (root / "Help" / "dovahelp.html").string()},
    };
    dova::ui::recordShellCalls(true);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        dova::ui::clearShellCalls();
        dlg->getConfig()->m_language.setType(r.type, false);
        dlg->OnCommand(ID_HELP_VISITDOVA, 0);
        auto calls = dova::ui::shellCalls();
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", r.opened}));
    }
    // Without the page nothing is opened.
    fs::remove(root / "Help" / "dovahelp.html");
    dova::ui::clearShellCalls();
    dlg->getConfig()->m_language.setType(1, false);
    dlg->OnCommand(ID_HELP_MANUAL, 0);
    EXPECT_TRUE(dova::ui::shellCalls().empty());
    dova::ui::recordShellCalls(false);
}

namespace {
bool g_mouseHelpSeen = false;
int g_mouseHelpTicks = 0;
void closeMouseHelp(HWND timerWindow, UINT, UINT_PTR id, DWORD) {
    auto* help = dynamic_cast<CMouseHelpDlg*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
    // Bounded: the timer stops after two seconds whether or not the dialog showed.
    if (!help && ++g_mouseHelpTicks < 40) return;
    ::KillTimer(timerWindow, id);
    if (!help) return;
    g_mouseHelpSeen = true;
    help->SendMessage(WM_COMMAND, IDOK, 0);
}
}  // namespace

TEST_F(MainWindow, MouseHelpCommandRunsTheMouseHelpDialog) {
    dlg->showGraphicBrowser();
    ASSERT_NE(dlg->getBrowser(), nullptr);
    ::SetTimer(dlg->getBrowser()->GetSafeHwnd(), 78, 50, closeMouseHelp);
    dlg->OnCommand(ID_TOOLS_MOUSEHELP, 0);
    EXPECT_TRUE(g_mouseHelpSeen);
}

TEST_F(MainWindow, BrowserPictureButtonsShowTheirSkinImages) {
    // One solid image per section: the catalogue button's normal state and 1141's one image.
    fs::create_directories(root / "Images" / "UI");
    const std::pair<const char*, uint32_t> images[] = {{"shop.png", 0xC03020}, {"stuff2.png", 0x2040C0}};
    for (const auto& [name, colour] : images) {
        dova::image::Image img(40, 20);
        img.fill(0xFF000000u | colour);
        ASSERT_EQ(dova::image::savePng(img, (root / "Images" / "UI" / name).string()),
                  dova::image::ImageError::None);
    }
    std::ofstream(root / "DovaUI.ini") << "[DovaDlg_Shopping]\r\nNormal=Images\\UI\\shop.png\r\n"
                                          "[DovaDlg_Stuff2]\r\nNormal=Images\\UI\\stuff2.png\r\n";
    dlg->showGraphicBrowser();
    CTessiGraphicBrowserDlg* browser = dlg->getBrowser();
    ASSERT_NE(browser, nullptr);
    std::vector<uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(browser->GetSafeHwnd(), px, w, h));
    struct Row {
        int id;
        uint32_t colour;
    } rows[] = {{CTessiGraphicBrowserDlg::IDC_CATALOG, 0xC03020},
                {CTessiGraphicBrowserDlg::IDC_STUFF_BUTTON, 0x2040C0}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.id);
        CWnd* button = browser->GetDlgItem(r.id);
        ASSERT_NE(button, nullptr);
        CRect rc;
        button->GetWindowRect(&rc);
        browser->ScreenToClient(&rc);
        EXPECT_EQ(rc.Width(), 40);  // sized to its image
        EXPECT_EQ(rc.Height(), 20);
        const int x = rc.left + 5, y = rc.top + 5;
        ASSERT_TRUE(x >= 0 && x < w && y >= 0 && y < h);
        EXPECT_EQ(px[static_cast<size_t>(y * w + x)] & 0xFFFFFF, r.colour);
    }
}

namespace {
// A fresh application root without a main window yet.
class MainWindowStart : public AppRootTest {
protected:
    MainWindowStart() : AppRootTest("dova-app-start-") {}
};
}  // namespace

TEST_F(MainWindowStart, AnOutdatedConfigurationIsReadOnceFromTheDefaults) {
    std::ofstream(root / "config.ini") << "[Info]\r\nVersion=1.0.0.1\r\n[User Profile]\r\nUserName=old\r\n";
    std::ofstream(root / "config-default.ini")
        << "[Info]\r\nVersion=1.0.0.2\r\n[User Profile]\r\nUserName=fresh\r\n";
    testing::internal::CaptureStdout();
    auto dlg = std::make_unique<CDovaDlg>();
    const std::string out = testing::internal::GetCapturedStdout();
    // A second read would find the outdated file gone and report it.
    EXPECT_EQ(out.find("[CTessiConfig::load] Open"), std::string::npos) << out;
    EXPECT_EQ(dlg->getUserName(), L"fresh");
}

TEST_F(MainWindow, AStartedAutoUpdateIsLoggedAsRunning) {
    // The update list on a closed local port: the thread ends at once.
    std::ofstream(root / "config.ini")
        << "[AUTOUPDATE]\r\nVersionListUrl=http://127.0.0.1:9/VersionList.xml\r\n";
    testing::internal::CaptureStdout();
    dlg->updateApplication();
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[Debug] [CDovaDlg::updateApplication] ran auto-update"), std::string::npos) << out;
    EXPECT_EQ(out.find("Can't run auto-update"), std::string::npos) << out;
}
