// The online Home page against the in-process fake content server: the site's page
// addresses, the purchase heartbeats and the download of a bought package, with
// the real content browser showing its download bar and a recording main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/Path.h"
#include "browser/TessiGraphicBrowserDlg.h"
#include "browser/TessiGraphicItemOnlineTabPage.h"
#include "fakeserver/FakeContentServer.h"
#include "markup/PScene.h"
#include "markup/PXML.h"
#include "netbroker/NetBroker.h"
#include "online/OnlineHost.h"
#include "online/TessiClientProtocolManager.h"
#include "online/TessiHtmlCtrl.h"
#include "shell/TessiConfig.h"
#include "shell/TessiLanguage.h"
#include "support/TimeScale.h"
#include "ui/UiSystem.h"
#include "NullBrowserHost.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Page = CTessiGraphicItemOnlineTabPage;
using dova::fakeserver::HttpFault;

namespace {

// Widens byte by byte without decoding UTF-8, which is enough for the ASCII paths and addresses
// used here.
std::wstring w(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The main window as the online page sees it, recording the calls that come from the download thread.
class RecordingOnlineHost : public CDovaOnlineHost {
public:
    // Manager and config are borrowed, so the fixture destroys this host before either of them.
    RecordingOnlineHost(std::wstring root, CTessiClientProtocolManager* manager, CTessiConfig* config)
        : m_root(std::move(root)), m_manager(manager), m_config(config) {}
    CTessiConfig* getConfig() override { return m_config; }
    CTessiLanguage* getLanguage() override { return &language; }
    CTessiClientProtocolManager* getProtocolManager() override { return m_manager; }
    CWnd* getHostWindow() override { return nullptr; }
    std::wstring getRootPath() override { return m_root; }
    std::wstring getLocalCatalogPath(const std::wstring& user) override {
        return m_root + L"\\SceneGallery\\" + user + L"\\LocalPCatalog.dat";
    }
    void lockDovaSynchObject() override { sceneLock.lock(); }
    void unlockDovaSynchObject() override { sceneLock.unlock(); }
    void notifyUpdateTabs(bool reload, bool post) override {
        // A reload that is posted reads "updateTabs reload posted"; the tests compare these texts
        // literally.
        record(std::string("updateTabs ") + (reload ? "reload" : "keep") + (post ? " posted" : " sent"));
    }
    void notifyLoadScene(const std::wstring& file, bool post) override {
        record("loadScene " + fs::path(file).parent_path().filename().string() +
               (post ? " posted" : " sent"));
    }
    std::wstring getSceneFilePath(PScene* scene) override {
        return w(scene->getFolderPath().str() + "/" + scene->getFileName().str());
    }
    std::wstring getLoginErrorText(int) override { return L""; }
    void parkWindow(int, int) override {}
    bool isEngineReady() override { return true; }
    void requestEngineStart() override {}
    void setLoggedInOnce() override {}
    CPageCacheUtil* getPageCacheUtil() override { return &pageCache; }

    std::vector<std::string> calls() {
        // The download thread may be adding entries, so the caller gets a copy made under the
        // mutex.
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

    CTessiLanguage language;
    CPageCacheUtil pageCache;
    // Recursive, so a thread that already holds the lock may take it again.
    std::recursive_mutex sceneLock;

private:
    void record(std::string call) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(std::move(call));
    }
    std::wstring m_root;
    CTessiClientProtocolManager* m_manager;
    CTessiConfig* m_config;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
};

// How long the server holds the first group's answer: the time a test has to see the download
// bar or to cancel while the download runs (longer in the slower sanitizer builds).
const int kHeldMs = dova::test::scaledMs(1500);

// A package of two groups: a photo-built face scene, and a smiley collection named "Smiley_Accessories".
const char kBought[] =
    "<PCatalog><Package id=\"7\" name=\"Spring\">"
    "<File group=\"Faces\" id=\"1\" name=\"MeFace.zip\" type=\"4\" version=\"2\"/>"
    "<File group=\"Fun\" id=\"2\" name=\"Smiley_Accessories\" type=\"3\" version=\"1\"/>"
    "</Package></PCatalog>";

// Gives each test its own content server, root folder, protocol manager and browser dialog.
// Logging in and creating the page are left to login() and makePage(), which the tests call first.
// Downloads run on a thread of the page, and their results reach the window as posted messages, so
// a test has to pump the queue before it can see them.
class OnlinePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        dova::ui::clearMessageBoxAnswers();
        // Process number and test name together keep test processes that run at the same time out
        // of each other's folders.
        root = fs::temp_directory_path() / ("dova-onlinepage-" + std::to_string(getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
        // The application root is global to the process, so the old value is kept for TearDown to
        // put back.
        savedRoot = dova::appRoot();
        dova::setAppRoot(root.string());

        ASSERT_TRUE(server.useTestTls());
        ASSERT_TRUE(server.start());
        server.addUser("bob", "pw");
        server.serve("/gate", "<html><body><p>shop</p></body></html>");
        // The archive's folder is MeFace, but the scene's url attribute is "meface", and that is
        // the folder name the tests look for after installation. The smiley collection likewise
        // ends up in "fun".
        server.serveZip("/p/MeFace.zip",
                        {{"MeFace/Scene.xml", "<Scene name=\"MeFace\" url=\"meface\" my_face=\"true\"/>"}});
        server.serveZip("/p/Smiley_Accessories", {{"Smiley_Accessories/Smileys.xml",
                                                   "<Smileys name=\"Smiley_Accessories\" url=\"fun\"/>"}});
        // Package 7 with files 1 and 2 must match the ids in kBought, or the downloads would find
        // no address.
        server.setFileUrl(7, 1, "@HTTP@/p/MeFace.zip");
        server.setFileUrl(7, 2, "@HTTP@/p/Smiley_Accessories");

        manager = std::make_unique<CTessiClientProtocolManager>();
        manager->setTransportSecurity(w(server.testCaFile()), false);
        manager->setServerName(L"127.0.0.1");
        manager->setServerPort(server.linePort());
        manager->setAnswerLimitMs(5000);
        config = std::make_unique<CTessiConfig>();
        // The same name as the server's account; a catalog answer for another user is ignored by
        // the page.
        config->getUserProfileSection()->setUserName(L"bob");
        host = std::make_unique<RecordingOnlineHost>(root.wstring(), manager.get(), config.get());

        browserHost = std::make_unique<NullBrowserHost>(root.string());
        browser = std::make_unique<CTessiGraphicBrowserDlg>(browserHost.get());
        ASSERT_TRUE(browser->create());
    }
    void TearDown() override {
        // The page goes first because it was given raw pointers to the host and the browser.
        // Messages are drained while the hosts still exist, and the server stops after the manager
        // that talks to it is gone.
        page.reset();
        browser.reset();
        dova::ui::pumpPending();
        host.reset();
        config.reset();
        manager.reset();
        server.stop();
        dova::setAppRoot(savedRoot);
        std::error_code ec;
        // The error_code form does not throw, so a failed clean-up cannot break the test.
        fs::remove_all(root, ec);
    }
    void login() {
        ASSERT_TRUE(manager->initialize());
        // The tests take 1000 as the code of an accepted login. A failed ASSERT here returns to
        // the test, which then carries on.
        ASSERT_EQ(manager->sendLoginCmd(L"APP", L"bob", L"pw"), 1000);
    }
    void makePage() {
        page = std::make_unique<Page>(host.get(), browser.get());
        // Address and version are given before create(), so that they are already in place for
        // anything it loads.
        page->setBaseAddress(w(server.url("/gate?")));
        page->setProgramVersion(L"2.2.6", L"build 36");
        ASSERT_TRUE(page->create(browser.get()));
    }
    // Calls the timer handler directly, so tests need not wait for the real period between beats.
    void beat() { page->OnTimer(Page::kTimerBeat); }
    // Pumps this thread's messages until `done` holds (10 s at most).
    template <class F>
    bool pumpUntil(F done) {
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(dova::test::scaledMs(10000));
        while (std::chrono::steady_clock::now() < end) {
            if (done()) return true;
            // Sleeps only when the queue was empty, so a burst of messages is worked off without
            // delay.
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(2ms);
        }
        // One last look, for a condition that came true during the final pump or sleep.
        return done();
    }
    std::wstring lastUrl() { return page->htmlCtrl()->lastUrl.GetString(); }
    std::wstring homeAddressPrefix() {
        // The expected address is built with 0 as its random number and then cut where lastUrl()
        // has its "&orther=" marker, so the random part drops out of the comparison. Call it only
        // while the view shows a Home address: without the marker nothing is cut off.
        return Page::pageAddress(Page::kPageHome, w(server.url("/gate?")),
                                 config->getInfoSection()->getAppID() + L"-Version 2.2.6 build 36", L"bob",
                                 manager->getSessionID(), L"8", L"19", 0)
            .substr(0, lastUrl().find(L"&orther="));
    }

    fs::path root;
    std::string savedRoot;
    dova::fakeserver::FakeContentServer server;
    std::unique_ptr<CTessiClientProtocolManager> manager;
    std::unique_ptr<CTessiConfig> config;
    std::unique_ptr<RecordingOnlineHost> host;
    std::unique_ptr<NullBrowserHost> browserHost;
    std::unique_ptr<CTessiGraphicBrowserDlg> browser;
    std::unique_ptr<Page> page;
};

}  // namespace

TEST(OnlinePageAddress, EachPageHasItsQueryAndTheUsersTextsAreEncoded) {
    // Expected encoding of the inputs below: "b o&b|x" becomes "b%20o%26b%7Cx" and "S-b%" becomes
    // "S-b%25", so a user's own & or | cannot pass for a separator. The three spaces before 36
    // must all survive, as %20%20%20.
    const std::wstring head =
        L"http://site/gate?command=4&protocol=%25PROMOTION|%25A_ID=7-Version%202.2.6%20build%20%20%2036"
        L"|%25U_ID=b%20o%26b%7Cx|%25S_ID=S-b%25";
    const struct {
        int page;
        std::wstring expected;
    } cases[] = {
        {Page::kPageHome, head + L"|%25LOC_ID=8|%25PAGE=1%23%23&orther=4242"},
        {Page::kPageFaces, head + L"|%25LOC_ID=8|%25PAGE=1%23%23"},
        {Page::kPageVoice, head + L"|%25LOC_ID=19|%25PAGE=-1%23%23"},
        {3, L""},
        {-1, L""},
    };
    // Only Home carries the random number, here 4242. Voice takes the second location, 19, with
    // page -1, and page numbers outside the known ones give an empty address.
    for (const auto& c : cases)
        EXPECT_EQ(Page::pageAddress(c.page, L"http://site/gate?", L"7-Version 2.2.6 build   36", L"b o&b|x",
                                    L"S-b%", L"8", L"19", 4242),
                  c.expected)
            << c.page;
}

TEST_F(OnlinePageTest, GotoPageNavigatesToTheSitesPageOrShowsTheCachedCopyOffline) {
    login();
    makePage();
    page->gotoPage(Page::kPageFaces);
    const std::wstring app = config->getInfoSection()->getAppID() + L"-Version 2.2.6 build 36";
    EXPECT_EQ(lastUrl(), Page::pageAddress(Page::kPageFaces, w(server.url("/gate?")), app, L"bob",
                                           manager->getSessionID(), L"8", L"19", 0));
    EXPECT_EQ(std::wstring(page->htmlCtrl()->localFile().GetString()), L"US_Home.html");
    EXPECT_FALSE(page->htmlCtrl()->isCaching());

    page->gotoPage(Page::kPageHome);  // the home page's address ends in a random number
    const std::wstring home = lastUrl();
    ASSERT_NE(home.find(L"&orther="), std::wstring::npos);
    EXPECT_EQ(home.substr(0, home.find(L"&orther=")), homeAddressPrefix());
    // Looks for a digit from the marker onwards, since the number itself cannot be predicted.
    EXPECT_NE(home.find_first_of(L"0123456789", home.find(L"&orther=")), std::wstring::npos);

    // Not connected and not connectable: the cached page or the not-found page, no site address.
    manager->uninitialize();
    // The server has to be stopped as well, or the page could connect again and show the site.
    server.stop();
    page->gotoPage(Page::kPageVoice);
    EXPECT_EQ(lastUrl().rfind(L"res://", 0), 0u) << lastUrl();
}

TEST_F(OnlinePageTest, HeartbeatAnswersDecideWhetherPollingGoesOn) {
    login();
    makePage();
    page->startPurchasePolling();
    const struct {
        std::vector<std::string> answer;
        bool pollingAfter;
        size_t messageBoxes;
    } cases[] = {
        {{"OnBeat"}, true, 0},
        {{"OnCatalogSync", "4", "bob", "<PCatalog/>"}, true, 1},  // internet required
        {{"OnTransactionAcknowledge", "6000", "a", "T-77", "b"}, true, 0},
        {{"OnCatalogSync", "4000", "someone-else", kBought}, false, 0},  // not this user's: nothing bought
        {{"OnTransactionAcknowledge", "6001", "a", "", "b"}, false, 0},
    };
    for (const auto& c : cases) {
        // Started again for each case, because the case before may have ended the polling.
        page->startPurchasePolling();
        // The message box log keeps growing, so only the boxes added by this beat are counted.
        const size_t boxes = dova::ui::messageBoxLog().size();
        server.queueAnswer("BEAT", c.answer);
        beat();
        EXPECT_EQ(page->isPolling(), c.pollingAfter) << c.answer[0] << " " << c.answer.size();
        EXPECT_EQ(dova::ui::messageBoxLog().size() - boxes, c.messageBoxes) << c.answer[1];
    }
    // The transaction came with code 6000. The later 6001 answer, with an empty transaction, ended
    // the polling but did not wipe it.
    EXPECT_EQ(page->lastTransaction(), L"T-77");
    EXPECT_FALSE(page->isThreadActive());
    EXPECT_EQ(server.requestCount("DOWNLOAD"), 0);
}

TEST_F(OnlinePageTest, TheSiteStartsThePollingAndTheViewFillsThePage) {
    login();
    makePage();
    EXPECT_FALSE(page->isPolling());
    const auto asked = std::chrono::steady_clock::now();
    page->htmlCtrl()->Navigate(L"app:purchase");  // the site's link after a purchase
    dova::ui::pumpPending();
    EXPECT_TRUE(page->isPolling());
    // The link itself sends nothing: a beat comes with the timer, a period later (which a slow
    // build on a busy machine may already have reached).
    if (std::chrono::steady_clock::now() - asked < std::chrono::milliseconds(Page::kBeatPeriodMs)) {
        EXPECT_EQ(page->beatCount(), 0);
    }

    page->MoveWindow(0, 0, 310, 220);
    CRect view;
    page->htmlCtrl()->GetWindowRect(&view);
    // GetWindowRect gives screen coordinates; they are converted so that the view can be compared
    // with the page's own 310 by 220 area.
    page->ScreenToClient(&view);
    EXPECT_EQ(view, CRect(0, 0, 310, 220));
}

TEST_F(OnlinePageTest, PollingStopsAfterNinetyTicks) {
    login();
    makePage();
    page->startPurchasePolling();
    for (int i = 0; i < Page::kMaxBeats; ++i) beat();
    // Using up the last permitted beat does not end the polling by itself; the next tick does,
    // before it sends anything.
    EXPECT_TRUE(page->isPolling());
    EXPECT_EQ(server.requestCount("BEAT"), Page::kMaxBeats);
    beat();
    EXPECT_FALSE(page->isPolling());
    EXPECT_EQ(server.requestCount("BEAT"), Page::kMaxBeats);  // the 91st tick sends nothing
}

TEST_F(OnlinePageTest, ABoughtPackageIsDownloadedGroupByGroupWithTheDownloadBarShown) {
    login();
    makePage();
    ASSERT_FALSE(browser->isDownloadBarShown());
    // Holding back the first archive keeps the download running long enough for the bar to be seen
    // and a second start to be tried.
    server.setHttpFault("/p/MeFace.zip", HttpFault::Delay, kHeldMs);
    page->startPurchasePolling();
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "BOB", kBought});  // the user, in another case
    beat();
    EXPECT_FALSE(page->isPolling());
    ASSERT_TRUE(page->isThreadActive());
    ASSERT_TRUE(pumpUntil([&] { return browser->isDownloadBarShown(); }));
    EXPECT_FALSE(page->startDownloadThread(nullptr));  // one download at a time

    ASSERT_TRUE(pumpUntil([&] { return !page->isThreadActive(); }));
    // The thread being over is not enough: hiding the bar and going back to Home follow from
    // messages that still have to be pumped.
    ASSERT_TRUE(pumpUntil(
        [&] { return !browser->isDownloadBarShown() && lastUrl().find(L"&orther=") != std::wstring::npos; }));
    EXPECT_TRUE(page->downloadSucceeded());
    EXPECT_EQ(lastUrl().substr(0, lastUrl().find(L"&orther=")), homeAddressPrefix());  // back to Home

    EXPECT_TRUE(fs::exists(root / "Scenes/bob/meface/Scene.xml"));
    EXPECT_TRUE(fs::exists(root / "Smileys/bob/fun/Smileys.xml"));
    PCatalog local;
    // Reads back the encrypted catalog that the installation wrote, to check that both groups were
    // entered under the one package.
    ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(
        &local, (root / "SceneGallery/bob/LocalPCatalog.dat").string().c_str()));
    PCatalog::PPackage* entry = PXML::findPPackage(7, &local);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->getFileListSize(), 2);
    EXPECT_EQ(server.acknowledgements().size(), 2u);  // one for each group's run
    // The face group loads its scene and updates the tabs without a reload; the smiley group then
    // asks for the reload. The order also shows that the groups run one after the other.
    const std::vector<std::string> expected = {"loadScene meface posted", "updateTabs keep posted",
                                               "updateTabs reload posted"};
    EXPECT_EQ(host->calls(), expected);
    EXPECT_EQ(dova::ui::messageBoxLog().size(), 0u);
}

TEST_F(OnlinePageTest, AFailedGroupShowsTheFailureAndTheOtherGroupIsStillInstalled) {
    login();
    makePage();
    server.setHttpFault("/p/MeFace.zip", HttpFault::NotFound);
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    // Starts the download directly, without a heartbeat; kBought holds a single package, hence
    // index 0.
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    bought.removeAll();  // the page works on its own copy
    ASSERT_TRUE(pumpUntil([&] { return !page->isThreadActive(); }));
    // The failure is told through a message box once the end notice is handled, so this pumps and
    // searches the whole log, not just its last entry.
    ASSERT_TRUE(pumpUntil([] {
        for (const auto& line : dova::ui::messageBoxLog())
            if (line.find(L"OOPs! Downloading failed. You can update it later.") != std::wstring::npos)
                return true;
        return false;
    }));
    // One failed group makes the whole run count as failed, even though the other one was
    // installed.
    EXPECT_FALSE(page->downloadSucceeded());
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/meface"));
    EXPECT_TRUE(fs::exists(root / "Smileys/bob/fun/Smileys.xml"));
    // The reload comes from the smiley group; the failed face group must not have announced a
    // scene.
    EXPECT_EQ(host->calls(), std::vector<std::string>{"updateTabs reload posted"});
    EXPECT_EQ(lastUrl().find(L"&orther="), std::wstring::npos);  // not sent Home
}

// A disk that fills while the bought package unpacks (the unpacker's full-disk hook): the user is
// told the cause, not that the download failed.
TEST_F(OnlinePageTest, AFullDiskIsToldAsTheCause) {
    login();
    makePage();
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    ::setenv("DOVA_FAULT_INJECT", "no-space-on-unzip", 1);
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    bought.removeAll();
    // The result is kept rather than asserted at once: a failing ASSERT would return before the
    // variable is unset, and later tests in this process would run with the full disk too. It has
    // to stay set until the thread has ended.
    const bool ended = pumpUntil([&] { return !page->isThreadActive(); });
    ::unsetenv("DOVA_FAULT_INJECT");
    ASSERT_TRUE(ended);
    ASSERT_TRUE(pumpUntil([] { return !dova::ui::messageBoxLog().empty(); }));
    const std::wstring told = dova::ui::messageBoxLog().back();
    EXPECT_NE(told.find(L"There is no space left on the disk"), std::wstring::npos);
    EXPECT_EQ(told.find(L"OOPs"), std::wstring::npos);
    EXPECT_FALSE(page->downloadSucceeded());
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/meface"));
}

TEST_F(OnlinePageTest, CancelStopsTheDownloadAndGoesHomeWithoutAFailureMessage) {
    login();
    makePage();
    server.setHttpFault("/p/MeFace.zip", HttpFault::Delay, kHeldMs);
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    // Waits until the server has the request, so that the cancel falls in the middle of the first
    // transfer and not before it.
    ASSERT_TRUE(pumpUntil([&] { return server.httpRequestCount("/p/MeFace.zip") > 0; }));
    // Delivers the Cancel click straight to the handler, with the control id in the low word and
    // the click code in the high word.
    page->OnCommand(MAKEWPARAM(Page::IDC_CANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(page->isCancelled());
    ASSERT_TRUE(pumpUntil([&] { return !page->isThreadActive(); }));
    page->waitFinishDownloading();
    ASSERT_TRUE(pumpUntil([&] { return lastUrl().find(L"&orther=") != std::wstring::npos; }));
    EXPECT_FALSE(page->downloadSucceeded());
    EXPECT_EQ(server.httpRequestCount("/p/Smiley_Accessories"), 0);  // the next group is not started
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/meface"));
    // A cancelled run announces neither a scene nor changed tabs.
    EXPECT_TRUE(host->calls().empty());
    EXPECT_EQ(dova::ui::messageBoxLog().size(), 0u);
}

TEST_F(OnlinePageTest, ADownloadStartedBeforeTheLastOnesEndWasHandledIsNotMistakenForIt) {
    login();
    makePage();
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    // The first run ends; its end notice waits in the queue while a second run starts.
    for (int i = 0; i < 5000 && page->isThreadActive(); ++i) std::this_thread::sleep_for(2ms);
    ASSERT_FALSE(page->isThreadActive());
    // The second run is held so that it is surely still going when the old notice is handled.
    server.setHttpFault("/p/MeFace.zip", HttpFault::Delay, kHeldMs);
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    // Pumping for the second run's bar also delivers the first run's notice. Taken for the second
    // run's end, it would send the view Home too early, which the checks below rule out.
    ASSERT_TRUE(pumpUntil([&] { return browser->isDownloadBarShown(); }));
    EXPECT_TRUE(page->isThreadActive());  // the first run's notice did not wait for the second run
    EXPECT_EQ(lastUrl().find(L"&orther="), std::wstring::npos);

    ASSERT_TRUE(pumpUntil(
        [&] { return !page->isThreadActive() && lastUrl().find(L"&orther=") != std::wstring::npos; }));
    EXPECT_TRUE(page->downloadSucceeded());
    EXPECT_EQ(dova::ui::messageBoxLog().size(), 0u);
}

TEST_F(OnlinePageTest, DestroyingThePageDuringADownloadEndsAndJoinsIt) {
    login();
    makePage();
    server.setHttpFault("/p/MeFace.zip", HttpFault::Delay, kHeldMs);
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    ASSERT_TRUE(pumpUntil([&] { return server.httpRequestCount("/p/MeFace.zip") > 0; }));
    page->DestroyWindow();
    // Checked without pumping, so DestroyWindow() itself must have ended the thread before it
    // returned.
    EXPECT_FALSE(page->isThreadActive());
    page.reset();
    dova::ui::pumpPending();  // the bar messages it posted find the browser still there
    EXPECT_FALSE(fs::exists(root / "Scenes/bob/meface"));
}

TEST_F(OnlinePageTest, NoPackageOrNoUserDownloadsNothing) {
    login();
    makePage();
    page->startPurchasePolling();
    // The answer is accepted and meant for this user, but its catalog is empty, so no thread may
    // start.
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "bob", "<PCatalog/>"});
    beat();
    EXPECT_FALSE(page->isThreadActive());  // "Not have any package."

    config->getUserProfileSection()->setUserName(L"");
    PCatalog bought;
    ASSERT_TRUE(PXML::parseCatalogXMLFromString(&bought, kBought));
    // With an empty user name the thread does start, but it must end without asking the server for
    // anything.
    ASSERT_TRUE(page->startDownloadThread((*bought.getPackageList())[0]));
    // Waits for the thread to finish; otherwise the request count below could be read too early
    // and prove nothing.
    page->waitFinishDownloading();
    EXPECT_EQ(server.requestCount("DOWNLOAD"), 0);
    EXPECT_FALSE(page->downloadSucceeded());
}
