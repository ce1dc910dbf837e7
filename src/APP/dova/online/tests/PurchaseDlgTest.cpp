// The purchase window's heartbeat answers and its install, headless, against the fake server.
#include <thread>

#include "FakeHost.h"
#include "OnlineFixture.h"
#include "online/TessiPurchasePackageDlg.h"
#include "shell/TessiConfig.h"
#include "ui/UiSystem.h"

using namespace online_test;

namespace {

// Package 7 with file 1, the same pair of ids that SetUp gives a download address for.
const char kBought[] =
    "<PCatalog><Package id=\"7\" name=\"Winter\"><File group=\"A\" id=\"1\" name=\"Winter.zip\" type=\"4\" "
    "version=\"2\"/></Package></PCatalog>";

// Each object is built after the ones it is handed: the host takes the manager and the config as
// raw pointers, and the window takes the host. TearDown releases them the other way round.
class Purchase : public ServerFixture {
protected:
    // The login has to come before the test bodies run, because it gives the manager the session
    // S-bob, against which the window checks catalogue answers.
    void SetUp() override {
        ServerFixture::SetUp();
        dova::ui::initBackend("headless");
        config = std::make_unique<CTessiConfig>();
        config->getUserProfileSection()->setUserName(L"bob");
        host = std::make_unique<FakeHost>(root.wstring(), manager.get());
        host->config = config.get();
        server.addUser("bob", "pw");
        server.serve("/buy.html", "<html><body>buy</body></html>");
        // The folder in the zip is Winter while the scene's url is winter; the tests look for the
        // installed scene under the lower-case name.
        server.serveZip("/p/Winter.zip", {{"Winter/Scene.xml", "<Scene name=\"Winter\" url=\"winter\"/>"}});
        server.setFileUrl(7, 1, "@HTTP@/p/Winter.zip");
        ASSERT_TRUE(manager->initialize());
        ASSERT_EQ(manager->sendLoginCmd(L"APP", L"bob", L"pw"), 1000);
        dlg = std::make_unique<CTessiPurchasePackageDlg>(host.get());
        ASSERT_TRUE(dlg->create(w(server.url("/buy.html")), 0));
        dlg->ShowWindow(SW_SHOW);
    }
    // Window, host and config go before the base TearDown, which destroys the manager that the
    // host points to.
    void TearDown() override {
        dlg->DestroyWindow();
        dlg.reset();
        host.reset();
        config.reset();
        ServerFixture::TearDown();
    }
    // Calls the timer handler directly, so one call is one heartbeat and no test has to wait for a
    // real timer.
    void beat() { dlg->OnTimer(CTessiPurchasePackageDlg::kTimerBeat); }
    // Runs for the whole time given and does not stop when the queue is empty; it then sleeps 2 ms
    // at a time so as not to spin.
    void pumpFor(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < end)
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }

    std::unique_ptr<CTessiConfig> config;
    std::unique_ptr<FakeHost> host;
    std::unique_ptr<CTessiPurchasePackageDlg> dlg;
};

}  // namespace

// Follows a purchase through three beats: a new page to show, a catalogue for another session, and
// the catalogue for this one, which starts the download and install.
TEST_F(Purchase, AConfirmedPurchaseIsDownloadedInstalledAndAcknowledged) {
    server.queueAnswer("BEAT", {"OnPurchase", "6000", "a", "b", "@HTTP@/pay.html", "c"});
    beat();
    EXPECT_EQ(dlg->pageUrl(), w(server.url("/pay.html")));

    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "S-someone-else", kBought});
    beat();  // another session's answer is not taken
    EXPECT_EQ(dlg->package(), nullptr);

    // The session is compared without regard to letter case, so s-BOB is taken for the login's
    // S-bob.
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "s-BOB", kBought});
    beat();
    ASSERT_NE(dlg->package(), nullptr);
    // The install runs on after beat() has returned, so files, acknowledgements and host calls may
    // be checked only after this wait.
    ASSERT_TRUE(dlg->waitForDownload(10000));
    EXPECT_TRUE(fs::exists(root / "Scenes/bob/winter/Scene.xml"));
    EXPECT_EQ(server.acknowledgements().size(), 2u);  // the installer's and the window's own
    ASSERT_EQ(host->scenes().size(), 1u);
    EXPECT_TRUE(host->loadPosted[0]);
    EXPECT_GE(host->lockCount.load(), 1);
    EXPECT_EQ(host->purchaseRefreshes.load(), 1);
    // Window messages are handled here before the visibility is checked.
    pumpFor(100);
    EXPECT_FALSE(dlg->IsWindowVisible());  // hidden once installed
}

// Status 6001 closes the purchase: the window hides, and no download is requested.
TEST_F(Purchase, ACancelledPurchaseHidesTheWindow) {
    server.queueAnswer("BEAT", {"OnPurchase", "6001", "", "", "", ""});
    beat();
    pumpFor(100);
    EXPECT_FALSE(dlg->IsWindowVisible());
    EXPECT_EQ(server.requestCount("DOWNLOAD"), 0);
}

// Sends a second catalogue with package 8 while package 7 is being fetched; the first one must
// stay in place and still be installed.
TEST_F(Purchase, ASecondConfirmationLeavesTheDownloadingPackageAlone) {
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "s-bob", kBought});
    beat();
    PCatalog::PPackage* first = dlg->package();
    ASSERT_NE(first, nullptr);
    const char other[] =
        "<PCatalog><Package id=\"8\" name=\"Spring\"><File group=\"A\" id=\"1\" name=\"Spring.zip\" "
        "type=\"4\" version=\"1\"/></Package></PCatalog>";
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "s-bob", other});
    beat();  // the catalogue the download thread reads from stays as it is
    // The pointer shows that the package was not replaced; the id is checked as well, because a
    // new package could lie at the same address.
    EXPECT_EQ(dlg->package(), first);
    EXPECT_EQ(dlg->package()->getID(), 7);
    ASSERT_TRUE(dlg->waitForDownload(10000));
    EXPECT_TRUE(fs::exists(root / "Scenes/bob/winter/Scene.xml"));
}
