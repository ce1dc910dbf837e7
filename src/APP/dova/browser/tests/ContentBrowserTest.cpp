// The content browser and its My Stuff pages over a staged install root: a real
// encrypted catalogue, scene folders and smiley collections; the main window is
// a recording fake.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/Path.h"
#include "base/Unicode.h"
#include "gdi/GdiSurface.h"
#include "browser/BrowserHost.h"
#include "browser/TessiGraphicBrowserDlg.h"
#include "browser/TessiGraphicItemMyStuffTabPage.h"
#include "browser/TessiSmileyNameDlg.h"
#include "markup/PCatalog.h"
#include "markup/PXML.h"
#include "support/ContentFixture.h"
#include "ui/UiSystem.h"

namespace fs = std::filesystem;

namespace {

using Page = CTessiGraphicItemMyStuffTabPage;

// Records the calls that change something as text in calls, in order, so a test can compare a
// whole sequence. Queries leave no entry, and the chosen scene is kept in a field of its own.
// Public fields such as applyResult and loggedIn set the answers the pages get.
class FakeBrowserHost : public CBrowserHost {
public:
    ~FakeBrowserHost() override {
        for (INT_PTR i = 0; i < lists.GetSize(); ++i) delete lists[i];
    }
    CTessiLanguage* getLanguage() override { return nullptr; }
    std::string getRootPathA() override { return root; }
    std::string getLocalCatalogPathA() override { return root + "/catalog.dat"; }
    void rebuildLocalCatalog() override { calls.push_back("rebuildLocalCatalog"); }
    bool hasManager() override { return true; }
    CArray<PSmileys*, PSmileys*>* getSmileysList() override { return &lists; }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley* s) override {
        return root + "/Smileys/" + s->getName().GetString() + ".png";
    }
    // Smileys are told apart by name, so two objects with the same name count as the same running
    // smiley.
    bool isSmileyRunning(PSmileys::PSmiley* s) override {
        for (const auto& r : running)
            if (r == s->getName().GetString()) return true;
        return false;
    }
    bool startSmiley(PSmileys::PSmiley* s) override {
        calls.push_back(std::string("startSmiley ") + s->getName().GetString());
        running.push_back(s->getName().GetString());
        return true;
    }
    bool stopSmiley(PSmileys::PSmiley* s) override {
        calls.push_back(std::string("stopSmiley ") + s->getName().GetString());
        // Removes all entries of that name, so a single stop is enough even if the smiley was
        // started twice.
        std::erase(running, std::string(s->getName().GetString()));
        return true;
    }
    std::wstring findThumbnail(const std::string& folder) override {
        return dova::utf8ToWide(folder + "/thumbnail.png");
    }
    std::string getSceneXmlPath(const std::string& folder) override { return folder + "\\Scene.xml"; }
    bool saveCombined3DAccessory(const std::string& name) override {
        calls.push_back("saveCombined3DAccessory " + name);
        return true;
    }
    void updateSmileyBar() override { calls.push_back("updateSmileyBar"); }
    void refreshItemPages() override { calls.push_back("refreshItemPages"); }
    void stopAllSmileys() override {
        calls.push_back("stopAllSmileys");
        running.clear();
    }
    void setSelectedSceneXml(const std::wstring& xml) override { selectedScene = xml; }
    bool applyScene() override {
        calls.push_back("applyScene");
        return applyResult;
    }
    // Stores the mode that currentDisplayMode reports, which lets the page see the effect of its
    // own earlier switch.
    void switchDisplayMode(int mode, bool save) override {
        calls.push_back("SwitchDisplayMode " + std::to_string(mode) + " " + (save ? "true" : "false"));
        displayMode = mode;
    }
    int currentDisplayMode() override { return displayMode; }
    bool isMyFaceScene() override { return myFaceScene; }
    void enableAllDisplayModes() override { calls.push_back("EnableAllModes"); }
    // Recorded without touching displayMode; the mode the tests read back comes from
    // switchDisplayMode or from a direct assignment.
    void setCurrentDisplayMode(int mode) override {
        calls.push_back("SetCurrentMode " + std::to_string(mode));
    }
    void switchDetectFailSmiley(bool on) override {
        calls.push_back(std::string("switchDetectFailSmiley ") + (on ? "true" : "false"));
    }
    void clearDetectFailActive() override { calls.push_back("clearDetectFailActive"); }
    void addUserEvent(const std::string& name, int kind) override {
        calls.push_back("addUserEvent " + name + " " + std::to_string(kind));
    }
    bool isAvatarVideoSwapped() override { return swapped; }
    // As the main window does: each call exchanges the two layouts.
    int switchAvatarVideoWindows(bool) override {
        calls.push_back("switchAvatarVideoWindows");
        swapped = !swapped;
        return 1;
    }
    bool hasHeadObject() override { return false; }
    bool isLoggedIn() override { return loggedIn; }
    bool relogin() override {
        calls.push_back("relogin");
        return reloginResult;
    }
    bool createThreadUpdatePackages() override {
        calls.push_back("createThreadUpdatePackages");
        return true;
    }
    // Leaves the text out of the record, so the tests do not depend on the wording.
    void showMessage(const std::wstring&) override { calls.push_back("message"); }
    void browserMoved() override { ++moves; }

    std::string root;
    CArray<PSmileys*, PSmileys*> lists;
    std::vector<std::string> calls, running;
    std::wstring selectedScene;
    bool applyResult = true, myFaceScene = false, swapped = false, loggedIn = true, reloginResult = false;
    int displayMode = 0;
    std::atomic<int> moves{0};
};

// The group decides which kind of page lists the smiley; the category feeds the filters and the
// category combo.
PSmileys::PSmiley* smiley(const char* name, const char* group, const char* category) {
    auto* s = new PSmileys::PSmiley();
    s->setName(name);
    s->setGroup(group);
    s->setCategory(category);
    return s;
}

// An accessory smiley that is one picture behind the avatar (as Snowy Day).
PSmileys::PSmiley* backgroundPicture(const char* name) {
    // The group stays ACCESSORY, so the accessories page lists it although its picture lies behind
    // the avatar.
    PSmileys::PSmiley* s = smiley(name, "ACCESSORY", "Backgrounds");
    auto* picture = new PSmileys::PSmiley::PDefinition::PAccessory;
    picture->setType("IMAGE");
    picture->setSource((std::string(name) + ".jpg").c_str());
    picture->getMode()->setLayer("BACKGROUND");
    s->getDefinition()->getAccessoryList()->Add(picture);
    return s;
}

// Stages an install root with an encrypted catalogue, three scene folders and one smiley
// collection, and points the fake host at it. Pages made by makePage and the browser belong to the
// fixture, so they are gone before the host they use.
class ContentBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        // The process id separates test processes and the counter separates the tests within one,
        // so no two tests share a folder. An earlier process may have had the same id, which is
        // why the folder is emptied first.
        static std::atomic<int> counter{0};
        dir = fs::temp_directory_path() /
              ("dova_browser_" + std::to_string(::getpid()) + "_" + std::to_string(counter++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        host.root = dir.string();
        // Two scenes in the catalogue, one folder the catalogue does not name.
        PCatalog catalog;
        auto* package = new PCatalog::PPackage;
        package->setID(1);
        package->setName("Pack");
        for (const char* folder : {"beach", "studio"}) {
            auto* f = new PCatalog::PPackage::PFile;
            f->setType(4);
            f->setURL(folder);
            package->getFileList()->Add(f);
        }
        catalog.addPPackage(package);
        // An assertion, as the scene pages read their list from this file and would have nothing
        // to show without it.
        ASSERT_TRUE(PXML::composeCatalogXMLEncrypted(&catalog, (dir / "catalog.dat").string().c_str()));
        dova::test::FixtureScene beach, studio, stray;
        beach.name = "Beach";
        studio.name = "Studio";
        stray.name = "Stray";
        ASSERT_TRUE(dova::test::writeSceneFolder((dir / "Scenes" / "beach").string(), beach));
        ASSERT_TRUE(dova::test::writeSceneFolder((dir / "Scenes" / "studio").string(), studio));
        // Stray is on disk but not in the catalogue. A page that went by the folders would list
        // three scenes instead of two.
        ASSERT_TRUE(dova::test::writeSceneFolder((dir / "Scenes" / "stray").string(), stray));

        auto* c = new PSmileys();
        // After filtering, the accessories page shows hat, glasses and stars as items 0, 1 and 2,
        // the indexes the tests below play. The detect_fail names vary in case and group to probe
        // the filter.
        for (auto* s : {smiley("hat", "ACCESSORY", "Hats"), smiley("detect_fail", "ACCESSORY", "System"),
                        smiley("Detect_Fail2", "ACCESSORY", "System"), smiley("glasses", "ACCESSORY", "Eyes"),
                        smiley("stars", "ACCESSORY", "Animated Effect"), smiley("rain", "EFFECT", "Weather"),
                        smiley("detect_fail3", "EFFECT", "System"), smiley("sea", "BACKGROUND", "Places")})
            c->addPSmiley(s);
        // From here on the fake host owns the collection and deletes it in its destructor.
        host.lists.Add(c);
    }
    void TearDown() override {
        // Windows are destroyed first, then the messages still queued are handled, and the folder
        // goes last, when no page can read from it any more.
        pages.clear();
        browser.reset();
        dova::ui::pumpPending();
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    // Kind and filters are set before create(), because the list is already filled when it
    // returns. The pointer handed back stays owned by pages and remains valid as that vector
    // grows, since the page itself is on the heap.
    Page* makePage(int kind, const char* category = "", const char* excluded = "") {
        auto page = std::make_unique<Page>(&host);
        page->m_kind = kind;
        page->m_category = category;
        page->m_excludedCategory = excluded;
        EXPECT_TRUE(page->create());
        pages.push_back(std::move(page));
        return pages.back().get();
    }

    fs::path dir;
    FakeBrowserHost host;
    std::vector<std::unique_ptr<Page>> pages;
    std::unique_ptr<CTessiGraphicBrowserDlg> browser;
};

using Names = std::vector<std::string>;

TEST_F(ContentBrowserTest, PagesListTheirKindWithoutDetectFailOnAccessories) {
    // An accessory whose name starts with detect_fail is hidden whatever its letter case, while
    // detect_fail3 appears on the unfiltered effects page. An empty category or exclusion means no
    // filter.
    const struct {
        int kind;
        const char *category, *excluded;
        Names names;
    } cases[] = {
        {Page::kScenes, "", "", {"Beach", "Studio"}},
        {Page::kAccessories, "", "", {"hat", "glasses", "stars"}},
        {Page::kAccessories, "", "Animated Effect", {"hat", "glasses"}},
        {Page::kAccessories, "Animated Effect", "", {"stars"}},
        {Page::kEffects, "", "", {"rain", "detect_fail3"}},
        {Page::kEffects, "", "Weather", {}},
        {Page::kBackgrounds, "", "", {"sea"}},
    };
    for (const auto& c : cases) {
        Page* page = makePage(c.kind, c.category, c.excluded);
        EXPECT_EQ(page->listedNames(), c.names) << c.kind << " " << c.category << " / " << c.excluded;
        // Checks the list control as well as the page's own list, since the two could drift apart.
        EXPECT_EQ(page->GetItemCount(), static_cast<int>(c.names.size())) << c.kind;
    }
}

TEST_F(ContentBrowserTest, UnreadableCatalogueKeepsThePreviousScenes) {
    Page* page = makePage(Page::kScenes);
    ASSERT_EQ(page->listedNames(), (Names{"Beach", "Studio"}));
    // Truncating replaces the encrypted catalogue with plain text, so the next read fails. The
    // refresh must then leave both the names and the control's items as they were.
    std::ofstream(dir / "catalog.dat", std::ios::trunc) << "not a catalogue";
    page->refreshList();
    EXPECT_EQ(page->listedNames(), (Names{"Beach", "Studio"}));
    EXPECT_EQ(page->GetItemCount(), 2);
}

TEST_F(ContentBrowserTest, PlayingASceneAppliesItAndResetsTheDisplayMode) {
    Page* page = makePage(Page::kScenes);
    // An index below zero, as with no selection, must reach neither the host nor the list.
    page->playItem(-1);
    EXPECT_TRUE(host.calls.empty());
    page->playItem(1);
    EXPECT_EQ(host.calls,
              (Names{"applyScene", "SwitchDisplayMode 0 false", "EnableAllModes", "SetCurrentMode 0",
                     "switchDetectFailSmiley true", "clearDetectFailActive", "addUserEvent Studio 0"}));
    // Folder and file name are looked for separately, so the test does not depend on the separator
    // between them.
    EXPECT_NE(host.selectedScene.find(L"studio"), std::wstring::npos);
    EXPECT_NE(host.selectedScene.find(L"Scene.xml"), std::wstring::npos);

    // A scene that does not load skips the mode switch; a photo-face scene keeps its modes.
    host.calls.clear();
    // Both flags are set for one play because they act on different calls: the failed apply drops
    // SwitchDisplayMode and the photo-face scene drops EnableAllModes. The remaining five calls
    // are made all the same.
    host.applyResult = false;
    host.myFaceScene = true;
    page->playItem(0);
    EXPECT_EQ(host.calls, (Names{"applyScene", "SetCurrentMode 0", "switchDetectFailSmiley true",
                                 "clearDetectFailActive", "addUserEvent Beach 0"}));
    page->playItem(7);  // past the list
    // Still the five calls of the play before, so index 7 in a list of two added nothing.
    EXPECT_EQ(host.calls.size(), 5u);
}

TEST_F(ContentBrowserTest, SmileyPlayStopAndButtonStates) {
    Page* page = makePage(Page::kAccessories);
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_REMOVE_ALL_BTN));

    page->playItem(0);
    // From the avatar's view the layouts are exchanged before the smiley starts, and the mode
    // follows once it runs.
    EXPECT_EQ(host.calls, (Names{"switchAvatarVideoWindows", "addUserEvent hat 0", "startSmiley hat",
                                 "SwitchDisplayMode 2 false", "SetCurrentMode 2"}));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_REMOVE_ALL_BTN));

    // Selecting a running smiley offers Remove; a stopped one offers Play.
    page->OnItemchangedListScenes(1);
    // Item 1 is not running, so Play is offered although hat still runs. The buttons follow the
    // selected item.
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
    page->OnItemchangedListScenes(0);
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));

    // Playing a running smiley stops it; the last one stopped brings back the avatar's view it
    // was played from.
    host.calls.clear();
    page->playItem(0);
    // The smiley is stopped before the view changes back, the reverse of the order used when
    // starting.
    EXPECT_EQ(host.calls, (Names{"stopSmiley hat", "switchAvatarVideoWindows", "SwitchDisplayMode 0 false",
                                 "SetCurrentMode 0"}));
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));

    // The view already shows the video: no swap, and it stays on the video after.
    host.swapped = true;
    // Sets the host's state directly, as if the person had gone over the video before playing
    // anything.
    host.displayMode = 2;
    host.calls.clear();
    page->playItem(1);
    // A swap would have been the first call, so the front entry is enough to show that there was
    // none.
    EXPECT_EQ(host.calls.front(), "addUserEvent glasses 0");
    host.calls.clear();
    page->removeItem(1);
    // A single call: the mode was 2 before the smiley started and the layouts were never
    // exchanged, so nothing has to be put back.
    EXPECT_EQ(host.calls, (Names{"stopSmiley glasses"}));
    // Nothing is running by now. The host is still told to stop all, and with that as the final
    // entry no change of view follows it.
    page->OnRemoveAllBtn();
    EXPECT_EQ(host.calls.back(), "stopAllSmileys");
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_REMOVE_ALL_BTN));
}

TEST_F(ContentBrowserTest, TheViewAnAccessorySwitchedFromComesBackWhenTheLastOneStops) {
    Page* page = makePage(Page::kAccessories);
    // The view is a pair of mode number and swapped flag; both have to match, as a mode could come
    // back without its layout.
    auto view = [&] { return std::make_pair(host.displayMode, host.swapped); };
    using View = std::pair<int, bool>;
    const View avatar{0, false}, overVideo{2, true};

    // Two from the avatar's view: the first one stopped leaves the other over the video.
    page->playItem(0);
    page->playItem(1);
    EXPECT_EQ(view(), overVideo);
    // Hat is already running, so this second play stops it. Glasses still runs, and the view must
    // wait for it.
    page->playItem(0);
    EXPECT_EQ(view(), overVideo);
    page->removeItem(1);
    EXPECT_EQ(view(), avatar);

    // Remove All does the same.
    page->playItem(0);
    page->playItem(2);
    // Two smileys run here, and one press has to bring the view back once, not once for each of
    // them.
    page->OnRemoveAllBtn();
    EXPECT_EQ(view(), avatar);

    // A view the person chose meanwhile stays; over the video already, an accessory changes only
    // the mode's number, and its stop leaves that.
    page->playItem(0);
    // Called on the host and not through the page, as when the person picks a mode elsewhere. The
    // page must notice that the mode is no longer the 2 it had set.
    host.switchDisplayMode(3, true);
    page->playItem(0);
    EXPECT_EQ(view(), (View{3, true}));
    host.calls.clear();
    // The start is from {3, true}: the layouts are already exchanged, so just the mode goes to 2.
    // The second call stops the smiley and leaves the mode at 2.
    page->playItem(1);
    page->playItem(1);
    EXPECT_EQ(host.calls, (Names{"addUserEvent glasses 0", "startSmiley glasses", "SwitchDisplayMode 2 false",
                                 "SetCurrentMode 2", "stopSmiley glasses"}));
    // From the video mode to a background picture and back: the video mode's own switch.
    PSmileys::PSmiley* snow = backgroundPicture("snow");
    // The page has already filled its list, so it sees the addition only after refreshList. The
    // new smiley then comes last, as item 3.
    host.lists[0]->addPSmiley(snow);
    page->refreshList();
    host.displayMode = 3;
    page->playItem(3);
    EXPECT_EQ(view(), avatar);
    host.calls.clear();
    page->playItem(3);
    // The return is one SwitchDisplayMode with save set and no separate exchange of the layouts.
    // The fake does not change swapped on a mode switch, so the calls are compared here and not
    // the view.
    EXPECT_EQ(host.calls, (Names{"stopSmiley snow", "SwitchDisplayMode 3 true", "SetCurrentMode 3"}));
}

TEST_F(ContentBrowserTest, BackgroundPictureSmileyPlaysInTheAvatarView) {
    // A picture behind the avatar: over the live video it would be covered.
    PSmileys::PSmiley* snow = backgroundPicture("snow");
    // Added before the page is made, so no refresh is needed to list it.
    host.lists[0]->addPSmiley(snow);
    Page* page = makePage(Page::kAccessories);
    ASSERT_EQ(page->listedNames(), (Names{"hat", "glasses", "stars", "snow"}));

    // From over the video: the avatar's view comes back, and the mode with it.
    host.swapped = true;
    host.displayMode = 2;
    page->playItem(3);
    // The mirror image of an ordinary accessory: the exchange leads away from the video and the
    // mode goes to 0 instead of 2.
    EXPECT_EQ(host.calls, (Names{"switchAvatarVideoWindows", "addUserEvent snow 0", "startSmiley snow",
                                 "SwitchDisplayMode 0 false", "SetCurrentMode 0"}));
    host.calls.clear();
    page->playItem(3);  // stops it: back over the video, in the accessories mode
    EXPECT_EQ(host.calls, (Names{"stopSmiley snow", "switchAvatarVideoWindows", "SwitchDisplayMode 2 false",
                                 "SetCurrentMode 2"}));
    EXPECT_TRUE(host.swapped);
    // In the avatar's view already: it stays.
    host.calls.clear();
    // Clears the swapped flag by hand, since stopping the smiley has just put the view back over
    // the video. The mode is still 2, so the switch to 0 is expected without an exchange.
    host.swapped = false;
    page->playItem(3);
    EXPECT_EQ(host.calls, (Names{"addUserEvent snow 0", "startSmiley snow", "SwitchDisplayMode 0 false",
                                 "SetCurrentMode 0"}));
}

namespace {
// Types a name into the smiley-name dialog once it runs modally, then presses OK; bounded.
int g_nameTicks = 0;
// Tells the test whether the dialog was found and answered, or the waiting ran out.
bool g_nameAnswered = false;
// Runs from the modal dialog's own message loop. FromHandlePermanent finds just windows that have
// a lasting C++ object, and the cast gives null for any other dialog, so a wrong window is never
// typed into.
void answerName(HWND timerWindow, UINT, UINT_PTR id, DWORD) {
    auto* names = dynamic_cast<CTessiSmileyNameDlg*>(CWnd::FromHandlePermanent(::GetActiveWindow()));
    // Waits for the dialog one tick at a time. At 50 ms a tick the fortieth comes after about two
    // seconds; then the timer is stopped and the test fails on g_nameAnswered.
    if (!names && ++g_nameTicks < 40) return;
    ::KillTimer(timerWindow, id);
    if (!names) return;
    g_nameAnswered = true;
    names->GetDlgItem(CTessiSmileyNameDlg::IDC_EDIT_NAME)->SetWindowText(L"Party Hat");
    names->SendMessage(WM_COMMAND, IDOK, 0);
}
}  // namespace

TEST_F(ContentBrowserTest, CreateMyAccessoriesNamesAndSavesTheRunningOnes) {
    Page* page = makePage(Page::kAccessories);
    host.calls.clear();
    // The globals outlive a test run, so a repeated run in the same process needs them reset.
    g_nameTicks = 0;
    g_nameAnswered = false;
    ::SetTimer(page->GetSafeHwnd(), 78, 50, answerName);
    // Does not return until the modal dialog has closed, so the timer that answers it has to be
    // running already.
    page->SendMessage(WM_COMMAND, MAKEWPARAM(Page::IDC_SAVE_3D_ACCESSORY_BTN, BN_CLICKED), 0);
    EXPECT_TRUE(g_nameAnswered);
    // The page opens the dialog, passes the typed name on to the save, and only then has the bar
    // and the item pages show the result.
    EXPECT_EQ(host.calls,
              (Names{"saveCombined3DAccessory Party Hat", "updateSmileyBar", "refreshItemPages"}));
}

TEST_F(ContentBrowserTest, NoSmileyStartsOnAPhotoFaceScene) {
    Page* page = makePage(Page::kAccessories);
    host.myFaceScene = true;
    page->playItem(0);
    // The play is still reported as a user event; the start, the exchange of the layouts and the
    // mode switch are all left out.
    EXPECT_EQ(host.calls, (Names{"addUserEvent hat 0"}));
    EXPECT_TRUE(host.running.empty());
    EXPECT_TRUE(page->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_FALSE(page->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
}

TEST_F(ContentBrowserTest, F5RebuildsTheCatalogueOnlyOnTheScenesPage) {
    const struct {
        int kind;
        bool rebuilds;
    } cases[] = {{Page::kScenes, true}, {Page::kAccessories, false}, {Page::kEffects, false}};
    for (const auto& c : cases) {
        host.calls.clear();
        Page* page = makePage(c.kind);
        // The key counts as handled on all three kinds of page, even where it rebuilds nothing.
        EXPECT_TRUE(page->OnPageKey(VK_F5)) << c.kind;
        EXPECT_EQ(host.calls == Names{"rebuildLocalCatalog"}, c.rebuilds) << c.kind;
    }
}

TEST_F(ContentBrowserTest, CategoryComboListsOneCategory) {
    Page* page = makePage(Page::kAccessories);
    // The combo's wrapper is a temporary one: fetched again after each listing.
    ASSERT_NE(page->categoryCombo(), nullptr);
    // The entries come from the accessories alone, so Weather and Places are absent. System is
    // there although the detect_fail smileys that carry it are not listed.
    ASSERT_EQ(page->categoryCombo()->GetCount(), 5);  // all, Hats, System, Eyes, Animated Effect
    // Entry 3 is Eyes, as entry 0 stands for all. CB_SETCURSEL sends no selection notice, so the
    // handler is called by hand.
    page->categoryCombo()->SetCurSel(3);
    page->OnSelchangeComboCategory();
    EXPECT_EQ(page->listedNames(), (Names{"glasses"}));
    EXPECT_EQ(page->categoryCombo()->GetCurSel(), 3) << "the chosen entry stays selected";
    page->categoryCombo()->SetCurSel(0);
    page->OnSelchangeComboCategory();
    EXPECT_EQ(page->listedNames(), (Names{"hat", "glasses", "stars"}));
}

TEST_F(ContentBrowserTest, UpdateLogsInAgainOrTellsTheUser) {
    Page* page = makePage(Page::kScenes);
    const struct {
        bool loggedIn, relogin;
        Names calls;
    } cases[] = {
        {true, false, {"createThreadUpdatePackages"}},
        {false, true, {"relogin", "createThreadUpdatePackages"}},
        {false, false, {"relogin", "message"}},
    };
    for (const auto& c : cases) {
        host.calls.clear();
        host.loggedIn = c.loggedIn;
        host.reloginResult = c.relogin;
        page->OnButtonUpdate();
        EXPECT_EQ(host.calls, c.calls);
    }
}

TEST_F(ContentBrowserTest, BrowserTabsAndTheirEdges) {
    browser = std::make_unique<CTessiGraphicBrowserDlg>(&host);
    ASSERT_TRUE(browser->create());
    ASSERT_EQ(browser->mainTabs().GetPageCount(), 1);
    CDialogTabCtrl& sub = browser->subTabPage()->tabs();
    ASSERT_EQ(sub.GetPageCount(), 3);
    EXPECT_EQ(browser->avatarsPage()->listedNames(), (Names{"Beach", "Studio"}));
    EXPECT_EQ(browser->accessoriesPage()->listedNames(), (Names{"hat", "glasses"}));
    // The third tab shows accessories of the category Animated Effect, not smileys of the EFFECT
    // group, so it lists stars and not rain. The second tab leaves that category out, and the two
    // do not overlap.
    EXPECT_EQ(browser->effectsPage()->listedNames(), (Names{"stars"}));
    EXPECT_FALSE(browser->isDownloadBarShown());

    browser->selectTab(0, 2);
    EXPECT_EQ(sub.GetCurSel(), 2);
    // The first argument is the main tab and the second the sub tab. An index past the end must
    // leave the sub tab at 2, where the call before put it.
    browser->selectTab(1, 0);  // no such main tab: nothing changes
    EXPECT_EQ(sub.GetCurSel(), 2);
    browser->selectTab(0, 3);  // no such sub tab: only the main tab is selected
    EXPECT_EQ(sub.GetCurSel(), 2);
    browser->showAvatarPage();
    EXPECT_EQ(sub.GetCurSel(), 0);
    browser->showAccessoriesPage();
    EXPECT_EQ(sub.GetCurSel(), 1);
    browser->showEffectsPage();
    EXPECT_EQ(sub.GetCurSel(), 2);
    browser->showHomePage(3);  // no Home page
    EXPECT_EQ(sub.GetCurSel(), 2);

    browser->enableItemPages(false);
    // Disabling empties the list and turns Play off, so no item can be started until the pages are
    // enabled again.
    EXPECT_EQ(browser->accessoriesPage()->GetItemCount(), 0);
    EXPECT_FALSE(browser->accessoriesPage()->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    browser->enableItemPages(true);
    EXPECT_EQ(browser->accessoriesPage()->listedNames(), (Names{"hat", "glasses"}))
        << "listed again, still without the excluded category";
    EXPECT_TRUE(browser->accessoriesPage()->isButtonEnabled(Page::IDC_BUTTON_PLAY));
    EXPECT_FALSE(browser->accessoriesPage()->isButtonEnabled(Page::IDC_BUTTON_REMOVE));
}

TEST_F(ContentBrowserTest, ThePagesButtonsLieInsideTheWindowWithoutBannerAndDownloadBar) {
    browser = std::make_unique<CTessiGraphicBrowserDlg>(&host);
    ASSERT_TRUE(browser->create());
    ASSERT_FALSE(browser->isDownloadBarShown());
    RECT client{};
    browser->GetClientRect(&client);
    // ClientToScreen turns the client's corner into screen coordinates. Subtracting it from the
    // buttons' screen rectangles makes them comparable with client.bottom.
    POINT origin{0, 0};
    browser->ClientToScreen(&origin);
    for (Page* page : {browser->avatarsPage(), browser->accessoriesPage(), browser->effectsPage()}) {
        for (int id : {Page::IDC_BUTTON_PLAY, Page::IDC_BUTTON_REMOVE, Page::IDC_REMOVE_ALL_BTN,
                       Page::IDC_BUTTON_UPDATE}) {
            CWnd* button = page->GetDlgItem(id);
            ASSERT_NE(button, nullptr) << id;
            RECT r{};
            button->GetWindowRect(&r);
            EXPECT_LE(r.bottom - origin.y, client.bottom) << "button " << id << " below the window";
            // The page and the tabs around it show that far.
            RECT pageRect{}, tabsRect{};
            page->GetWindowRect(&pageRect);
            browser->mainTabs().GetWindowRect(&tabsRect);
            // Both rectangles are in screen coordinates here, so no offset is subtracted. A button
            // inside the window could still be cut off by a page or tab control that ends too
            // early.
            EXPECT_LE(r.bottom, pageRect.bottom) << "button " << id << " outside its page";
            EXPECT_LE(r.bottom, tabsRect.bottom) << "button " << id << " below the tabs";
        }
    }
}

TEST_F(ContentBrowserTest, DownloadBarFromAnotherThreadIsPostedToTheUiThread) {
    browser = std::make_unique<CTessiGraphicBrowserDlg>(&host);
    ASSERT_TRUE(browser->create());
    RECT before{};
    browser->GetWindowRect(&before);
    // Joined before the check, so the request has certainly been made. This thread has not pumped
    // messages since, and the bar must therefore still be hidden.
    std::thread([&] { browser->showDownloadBar(); }).join();
    EXPECT_FALSE(browser->isDownloadBarShown()) << "changed only on the UI thread";
    // Limits the wait to five seconds, so a lost message fails the assertion below instead of
    // hanging the test.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!browser->isDownloadBarShown() && std::chrono::steady_clock::now() < deadline)
        dova::ui::pumpPending();
    ASSERT_TRUE(browser->isDownloadBarShown());
    RECT shown{};
    browser->GetWindowRect(&shown);
    EXPECT_GT(shown.bottom - shown.top, before.bottom - before.top);
    // Called on the UI thread, so it takes effect at once and needs no pumping. The window must
    // return to exactly the height it had before.
    browser->hideDownloadBar();
    RECT hidden{};
    browser->GetWindowRect(&hidden);
    EXPECT_EQ(hidden.bottom - hidden.top, before.bottom - before.top);
}

TEST_F(ContentBrowserTest, BannerAddressEncodesUserAndSession) {
    // The address already ends in a question mark, so none is added. %25 is an encoded percent
    // sign and %23%23 two number signs, while the bars between the fields stay as they are. Empty
    // user and session values keep their fields.
    EXPECT_EQ(CTessiGraphicBrowserDlg::bannerAddress(L"http://gate/?", L"7", L"", L"", L"12"),
              L"http://gate/"
              L"?command=4&protocol=%25PROMOTION|%25A_ID=7|%25U_ID=|%25S_ID=|%25LOC_ID=12|%25PAGE=-3%23%23");
    // Values are encoded on their own, so their characters cannot be taken for separators: the bar
    // in "a b|c" becomes %7C, and the "&" and "=" in "s&t=1" become %26 and %3D.
    EXPECT_EQ(CTessiGraphicBrowserDlg::bannerAddress(L"g?", L"7", L"a b|c", L"s&t=1", L"1"),
              L"g?command=4&protocol=%25PROMOTION|%25A_ID=7|%25U_ID=a%20b%7Cc|%25S_ID=s%26t%3D1|%25LOC_ID=1|%"
              L"25PAGE=-3%23%23");
}

TEST_F(ContentBrowserTest, CatalogueThreadsAreJoined) {
    browser = std::make_unique<CTessiGraphicBrowserDlg>(&host);
    browser->m_catalogUrl.clear();  // only logged: nothing is opened
    browser->CreateOpenCatalogThread();
    // A second thread while the first may still run: both have to be kept for joining, not just
    // the latest.
    browser->CreateOpenCatalogThread();
    browser->joinCatalogThreads();
    browser.reset();  // joins what is left
}

}  // namespace

TEST_F(ContentBrowserTest, ACollectionReadFromTwoAccountFoldersListsEachSmileyOnce) {
    // The user's copy of the same collection, read after the default one.
    auto* copy = new PSmileys();
    // Three entries repeat names from the fixture's collection and crown is new. The first
    // occurrence keeps its place, so crown is listed last.
    for (auto* s : {smiley("hat", "ACCESSORY", "Hats"), smiley("glasses", "ACCESSORY", "Eyes"),
                    smiley("stars", "ACCESSORY", "Animated Effect"), smiley("crown", "ACCESSORY", "Hats")})
        copy->addPSmiley(s);
    host.lists.Add(copy);
    const struct {
        const char *category, *excluded;
        Names names;
    } cases[] = {
        {"", "", {"hat", "glasses", "stars", "crown"}},
        {"", "Animated Effect", {"hat", "glasses", "crown"}},
        {"Animated Effect", "", {"stars"}},
    };
    for (const auto& c : cases) {
        Page* page = makePage(Page::kAccessories, c.category, c.excluded);
        EXPECT_EQ(page->listedNames(), c.names) << c.category << " / " << c.excluded;
        EXPECT_EQ(page->GetItemCount(), static_cast<int>(c.names.size()));
    }
    // The listed item is the one played.
    Page* page = pages.front().get();
    // This is the first case's page, without filters, where crown is item 3. Counting in the
    // unfiltered collection instead, index 3 would be glasses, because the detect_fail entries
    // take up places there.
    page->playItem(3);
    EXPECT_NE(std::find(host.calls.begin(), host.calls.end(), "startSmiley crown"), host.calls.end());
}

// The page's picture (1162) shows the "My Stuff" image of "DovaUI.ini" at the image's
// size, on the page as drawn.
TEST_F(ContentBrowserTest, MyStuffPictureShowsItsImageAtItsSize) {
    // A single opaque colour, so the picture's pixels can be recognised in the capture by value.
    std::vector<std::uint32_t> image(120 * 28, 0xFF2C3E50u);
    ASSERT_TRUE(dova::gdi::writePng((dir / "stuff.png").string(), image, 120, 28, false));
    std::ofstream(dir / "DovaUI.ini") << "[DovaDlg_Stuff1]\r\nNormal=.\\stuff.png\r\n";
    const std::string oldRoot = dova::appRoot();
    // The root is changed only while the page is created, which is when it must find the ini file
    // and the image. It is put back before the first assertion that could leave the test early.
    dova::setAppRoot(dir.string());
    Page* page = makePage(Page::kAccessories);
    dova::setAppRoot(oldRoot);
    CWnd* picture = page->GetDlgItem(Page::IDC_STUFF_PICTURE);
    ASSERT_NE(picture, nullptr);
    CRect rc;
    picture->GetWindowRect(&rc);
    page->ScreenToClient(&rc);
    EXPECT_EQ(rc.Width(), 120);
    EXPECT_EQ(rc.Height(), 28);
    page->ShowWindow(SW_SHOW);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(dova::ui::captureWindow(page->GetSafeHwnd(), px, w, h));
    int inImage = 0;
    // The picture's rectangle is clipped to the captured area, so the index into px stays in range
    // even if the picture reaches past the page.
    for (int y = std::max<int>(0, rc.top); y < std::min<int>(h, rc.bottom); ++y)
        for (int x = std::max<int>(0, rc.left); x < std::min<int>(w, rc.right); ++x)
            if ((px[static_cast<size_t>(y) * w + x] & 0xFFFFFF) == 0x2C3E50u) ++inImage;
    // The image has 120 * 28 = 3360 pixels, and more than 3024 of them must show its colour. The
    // mask above leaves the alpha byte out of the comparison.
    EXPECT_GT(inImage, 120 * 28 * 9 / 10);
}
