// The main window's package update against the in-process fake content server:
// what is synced, the login renewed on status 2, packages installed or declined,
// and closing while a package downloads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "AppRootTest.h"
#include "app/DovaDlg.h"
#include "app/DovaDlgTemplate.h"
#include "base/Path.h"
#include "fakeserver/FakeContentServer.h"
#include "graphics/GFXViewManager.h"
#include "markup/PXML.h"
#include "online/TessiDownloadProgressDlg.h"
#include "shell/Utilities.h"
#include "support/ContentFixture.h"
#include "support/FakeEngine.h"
#include "support/FakeVirtualCam.h"
#include "ui/UiSystem.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dova::fakeserver::HttpFault;

// Binary mode keeps the bytes as given, which matters for the "\r\n" of the ini file and the
// damaged catalogues compared byte for byte later. The temporary stream closes at the end of the
// statement, so the file is complete on return; empty bytes leave an empty file.
void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// A catalogue of packages with these ids, each listing one scene of the user.
bool writeCatalogue(const fs::path& path, const std::vector<int>& ids) {
    PCatalog catalog;
    for (int id : ids) {
        auto* package = new PCatalog::PPackage();
        package->setID(id);
        package->setName(CStringA(("Pack" + std::to_string(id)).c_str()));
        auto* file = new PCatalog::PPackage::PFile();
        // The file id follows from the package id: package 2 gets file 21 and package 30 would get
        // 301, the same scheme kOffer uses.
        file->setID(id * 10 + 1);
        file->setType(4);
        file->setVersion(1);
        // Package 2 names "Default/S2", the folder some tests create under Scenes so that the
        // catalogue entry has a scene on disk.
        file->setURL(CStringA(("Default/S" + std::to_string(id)).c_str()));
        package->getFileList()->Add(file);
        catalog.addPPackage(package);
    }
    fs::create_directories(path.parent_path());
    return PXML::composeCatalogXMLEncrypted(&catalog, CStringA(path.string().c_str()));
}

// The server's offer: package 30 with the scene "Winter" as file 301.
const char* kOffer =
    "<PCatalog><Package category=\"Scenes\" id=\"30\" name=\"Winter\">"
    "<File group=\"Default\" id=\"301\" name=\"Winter.zip\" status=\"1\" type=\"4\" url=\"Winter\" "
    "version=\"1\"/></Package></PCatalog>";
// The entries carry the "Winter" folder themselves, so an installed package shows up as
// Scenes/demo/Winter/Scene.xml for the user demo.
const std::vector<dova::fakeserver::ZipEntry> kWinter = {
    {"Winter/Scene.xml", "<Scene name=\"Winter\" url=\"Winter\"/>"}, {"Winter/bg.png", "png bytes"}};

size_t boxesContaining(const std::wstring& text) {
    size_t n = 0;
    for (const auto& line : dova::ui::messageBoxLog())
        if (line.find(text) != std::wstring::npos) ++n;
    return n;
}

// The main window with its dialog's end recorded.
class RecordingDlg : public CDovaDlg {
public:
    // Records the result before passing it on, so a test can leave its pump loop once the dialog
    // has been told to end.
    void EndDialog(int result) override {
        ended = result;
        CDovaDlg::EndDialog(result);
    }
    // -1 stands for "not ended yet"; the wait loops run while the value is below zero, and a
    // normal exit leaves IDOK here.
    std::atomic<int> ended{-1};
};

// Fixture joining the fake server, a fake camera and a main window. The tests share one pattern:
// write the catalogue, call makeWindow, log in where a session is needed, run the update, then
// compare what the server received and which message boxes appeared.
class ServerWindow : public AppRootTest {
protected:
    ServerWindow() : AppRootTest("dova-app-server-") {}

    void SetUp() override {
        AppRootTest::SetUp();
        ASSERT_TRUE(server.useTestTls());
        ASSERT_TRUE(server.start());
        server.addUser("demo", "pw");
        // Written after the server has started, because only then is its port known. The CA file
        // named here is what makeWindow reads back from the config for the TLS setup.
        writeAll(root / "config-default.ini", "[Info]\r\nVersion=1\r\nIP_Dova=127.0.0.1\r\nPort_Dova=" +
                                                  std::to_string(server.linePort()) +
                                                  "\r\nCA_File=" + server.testCaFile() + "\r\n");
        cam->addDevice({CDovaDlg::kVirtualCamName});
    }
    void TearDown() override {
        // The window goes first, while the server still runs, so that work of the window still in
        // progress does not lose its peer before it ends.
        endMainWindow(dlg);
        server.stop();
        AppRootTest::TearDown();
    }
    // A main window of the user "demo" whose server connection is set up as the opened window's is.
    void makeWindow() {
        // The user name must stay "demo": it is the account added in SetUp and the folder name
        // that catalogue() and the expected scene paths use.
        dlg = std::make_unique<RecordingDlg>();
        dlg->getConfig()->getUserProfileSection()->setUserName(L"demo");
        dlg->getConfig()->getUserProfileSection()->setPassword(L"pw");
        dlg->getProtocolManager()->setServerName(L"127.0.0.1");
        dlg->getProtocolManager()->setServerPort(server.linePort());
        dlg->getProtocolManager()->setTransportSecurity(dlg->getConfig()->getInfoSection()->getCaFile(),
                                                        false);
    }
    void login() {
        std::wstring session;
        // Connects only when there is no connection yet, so the helper also works on a window that
        // is already connected.
        if (!dlg->getProtocolManager()->isConnected()) {
            ASSERT_TRUE(dlg->getProtocolManager()->initialize());
        }
        ASSERT_EQ(dlg->getProtocolManager()->sendLoginCmd(L"1000", L"demo", L"pw", &session), 1000);
        // Marks the user as one who has logged in, the condition under which a later status 2
        // makes the update renew the login.
        dlg->setLoggedInOnce();
    }
    // Package ids of the catalogue sync requests, in order.
    std::vector<int> syncedPackages() {
        // Reads the server's whole request log, which grows over the test. Callers that run
        // several cases therefore note the size beforehand and compare only what was added.
        std::vector<int> ids;
        // [^>]* keeps the match inside one tag and \b makes id a whole word. In a document with
        // <Package category="Scenes" id="30" ...> the captured text is 30.
        static const std::regex package("<Package[^>]*\\bid=\"([0-9]+)\"");
        for (const auto& fields : server.requests()) {
            if (fields.empty() || fields[0] != "CATALOG_SYNC") continue;
            std::smatch m;
            // The match results point into this string, so it has to live until stoi has read the
            // number.
            const std::string document = fields.back();
            // Only the first package of each request counts; a request without one is recorded as
            // -1, so it still shows up as a mismatch instead of vanishing.
            ids.push_back(std::regex_search(document, m, package) ? std::stoi(m[1]) : -1);
        }
        return ids;
    }
    // Runs the update on a worker as its thread does, while this thread serves the windows.
    void updateWhilePumping() {
        // Atomic because the worker sets it while this thread polls it.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            dlg->updatePackages(true, true, true);
            done = true;
        });
        // Pumps for at least 2000 times 5 ms, 10 seconds, unless the worker finishes sooner. The
        // worker's message boxes and download window depend on this thread handling their messages
        // meanwhile.
        for (int i = 0; i < 2000 && !done; ++i) {
            dova::ui::pumpPending();
            std::this_thread::sleep_for(5ms);
        }
        worker.join();
        // Handles messages the worker posted just before it ended, after the loop's last pump.
        dova::ui::pumpPending();
    }
    fs::path catalogue() const { return root / "SceneGallery/demo/LocalPCatalog.dat"; }

    // Members are destroyed in reverse order, so dlg goes before the engine, the camera and the
    // server it works with.
    dova::fakeserver::FakeContentServer server;
    dova::test::ScopedFakeVirtualCam cam;
    dova::test::FakeEngine engine;
    std::unique_ptr<RecordingDlg> dlg;
};
}  // namespace

TEST_F(ServerWindow, EveryLocalPackageIsSyncedAndPackage21WhenThereIsNone) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> write;
        // The package ids expected in the sync requests, one request per package in catalogue
        // order; {2, 5} means two requests, 2 first.
        std::vector<int> synced;
    } cases[] = {
        {"no catalogue", [](const fs::path&) {}, {21}},
        {"no package", [](const fs::path& p) { ASSERT_TRUE(writeCatalogue(p, {})); }, {21}},
        {"a damaged catalogue", [](const fs::path& p) { writeAll(p, "not a catalogue"); }, {21}},
        {"two packages",
         [](const fs::path& p) {
             ASSERT_TRUE(writeCatalogue(p, {2, 5}));
         },
         {2, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the catalogue of the case before; otherwise "no catalogue" would depend on the
        // order of the cases.
        fs::remove_all(root / "SceneGallery");
        c.write(catalogue());
        makeWindow();
        dlg->checkLocalCatalog();
        login();
        const size_t before = syncedPackages().size();
        dlg->updatePackages(true, true, true);
        const auto all = syncedPackages();
        // Compares only the requests this case added. With one request from earlier cases before
        // is 1, and the comparison starts at the second entry.
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.synced);
        dlg.reset();
    }
}

TEST_F(ServerWindow, Status2RenewsTheLoginOfAUserWhoLoggedInAndEndsTheSync) {
    ASSERT_TRUE(writeCatalogue(catalogue(), {2, 5}));
    for (bool loggedInBefore : {false, true}) {
        SCOPED_TRACE(loggedInBefore);
        makeWindow();
        dlg->checkLocalCatalog();
        if (loggedInBefore) dlg->setLoggedInOnce();  // its session is unknown to the server: status 2
        const int logins = server.requestCount("LOGIN");
        const size_t synced = syncedPackages().size();
        const size_t failures = dova::ui::messageBoxLog().size();
        dlg->updatePackages(true, true, true);
        // A user who never logged in gets no login attempt, while one who did gets exactly one.
        EXPECT_EQ(server.requestCount("LOGIN"), logins + (loggedInBefore ? 1 : 0));
        if (loggedInBefore) {
            const auto login = server.requests();
            // Searches from the end to find the newest LOGIN, since older ones from earlier cases
            // stay in the log.
            auto it = std::find_if(login.rbegin(), login.rend(),
                                   [](const auto& f) { return !f.empty() && f[0] == "LOGIN"; });
            ASSERT_NE(it, login.rend());
            EXPECT_NE(std::find(it->begin(), it->end(), "demo"), it->end());
        }
        // The sync stops at the first package and says it failed.
        EXPECT_EQ(syncedPackages().size(), synced + 1);
        EXPECT_EQ(dova::ui::messageBoxLog().size(), failures + 1);
        dlg.reset();
    }
}

TEST_F(ServerWindow, AnOfferedPackageIsInstalledWhenAcceptedAndNothingHappensWhenDeclined) {
    server.setCatalog(2, 4000, kOffer);
    server.serveZip("/p/Winter.zip", kWinter);
    // The ids must match the package and file in kOffer, and the path must match the one given to
    // serveZip, or the accepted offer leads to no archive.
    server.setFileUrl(30, 301, "@HTTP@/p/Winter.zip");
    struct Case {
        int answer;
        // Declining comes first on purpose of the counting: acknowledgements add up over the test,
        // so 0 is expected first and 1 after the accepted case.
        bool installed;
    } cases[] = {{IDNO, false}, {IDYES, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        fs::remove_all(root / "Scenes");
        ASSERT_TRUE(writeCatalogue(catalogue(), {2}));
        makeWindow();
        ASSERT_TRUE(dlg->Create(nullptr, nullptr));  // the download window comes with it
        ASSERT_NE(dlg->getDownloadDialog(), nullptr);
        dlg->checkLocalCatalog();
        login();
        // Drops answers left over from earlier, so this case's question gets this case's answer.
        dova::ui::clearMessageBoxAnswers();
        dova::ui::addMessageBoxAnswer(L"", c.answer);  // the question's text is the language file's
        const size_t boxes = dova::ui::messageBoxLog().size();
        updateWhilePumping();
        // One question, and no failure message either way.
        EXPECT_EQ(dova::ui::messageBoxLog().size(), boxes + 1);
        EXPECT_EQ(fs::exists(root / "Scenes/demo/Winter/Scene.xml"), c.installed);
        PCatalog local;
        // Read back from disk, so the check covers the saved catalogue and not just what the
        // window holds in memory.
        ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&local, CStringA(catalogue().string().c_str())));
        bool listed = false;
        for (int p = 0; p < local.getPackageListSize(); ++p)
            listed = listed || local.getPackageList()->GetAt(p)->getID() == 30;
        EXPECT_EQ(listed, c.installed);
        EXPECT_EQ(server.acknowledgements().size(), c.installed ? 1u : 0u);
        dlg->DestroyWindow();
        dlg.reset();
    }
}

TEST_F(ServerWindow, ClosingDuringAPackageDownloadCancelsItWaitsForTheUpdateThenEnds) {
    server.setCatalog(2, 4000, kOffer);
    server.serveZip("/p/Winter.zip", kWinter);
    server.setFileUrl(30, 301, "@HTTP@/p/Winter.zip");
    // Holds back the archive so that WM_CLOSE arrives while the download is still under way.
    server.setHttpFault("/p/Winter.zip", HttpFault::Delay, 4000);
    ASSERT_TRUE(writeCatalogue(catalogue(), {2}));
    ASSERT_TRUE(dova::test::writeSceneFolder((root / "Scenes/Default/S2").string(), {}));
    // The update thread starts its work once the engine runs: over the recording engine here.
    g_pGFXViewManager = new GFXViewManager(&engine);
    ASSERT_TRUE(g_pGFXViewManager->initialize());
    makeWindow();
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    login();
    dova::ui::addMessageBoxAnswer(L"Do you want to exit dova?", IDYES);

    // The order of the shutdown steps is visible only in the printed log lines, so capturing
    // starts before the update thread does.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(dlg->createThreadUpdatePackages());
    dlg->SendMessage(CDovaDlg::WM_INIT_ENGINE, 0, 0);
    for (int i = 0; i < 2000 && server.httpRequestCount("/p/Winter.zip") == 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(5ms);
    }
    // Kept in a variable and asserted only after the capture has ended, so a download that never
    // began still lets the window close and the output be collected first.
    const bool downloading = server.httpRequestCount("/p/Winter.zip") > 0;
    dlg->SendMessage(WM_CLOSE, 0, 0);
    EXPECT_TRUE(dlg->isClosing());
    // Closing finishes later than the SendMessage above: the end of the dialog is posted, so it
    // arrives only while this loop pumps, for at least 15 seconds if need be.
    for (int i = 0; i < 3000 && dlg->ended < 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(5ms);
    }
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(downloading) << "the package download never began";
    ASSERT_EQ(dlg->ended.load(), IDOK) << "the window did not end";

    EXPECT_EQ(boxesContaining(L"Do you want to exit dova?"), 1u);
    EXPECT_TRUE(dlg->getDownloadDialog()->isCancelled());
    EXPECT_FALSE(fs::exists(root / "Scenes/demo/Winter"));
    EXPECT_TRUE(server.acknowledgements().empty());
    // The download is cancelled, the update thread ends, and only then the window ends.
    const size_t cancel = out.find("[CDovaDlg::OnClose] cancel Download on DownloadProgressDlg");
    const size_t threadEnd = out.find("[CDovaDlg::onUpdatePackagesThread] end");
    const size_t post = out.find("[CDovaDlg] Post EndDialog");
    // These checks must come before the comparisons. npos is the largest size_t, so a missing
    // thread end line would otherwise pass as coming after the cancel line.
    ASSERT_NE(cancel, std::string::npos);
    ASSERT_NE(threadEnd, std::string::npos);
    ASSERT_NE(post, std::string::npos);
    EXPECT_LT(cancel, threadEnd);
    EXPECT_LT(threadEnd, post);
}

TEST_F(ServerWindow, ASecondUpdateStartsNothingAndBringsAShownDownloadWindowForward) {
    makeWindow();
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    CTessiDownloadProgressDlg* download = dlg->getDownloadDialog();
    ASSERT_NE(download, nullptr);
    // No engine runs here: the first update waits for it until the window goes.
    ASSERT_TRUE(dlg->createThreadUpdatePackages());
    struct Case {
        bool shown;
        bool forward;
    } cases[] = {{false, false}, {true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        download->ShowWindow(c.shown ? SW_SHOW : SW_HIDE);
        // Puts the focus in the main window first, so focus found in the download window can only
        // come from the refused second call.
        dlg->SetFocus();
        EXPECT_FALSE(dlg->createThreadUpdatePackages());
        const HWND focus = ::GetFocus();
        // The focus may sit on the download window itself or on one of its controls; both count as
        // brought forward.
        const bool inDownload = focus == download->GetSafeHwnd() || ::IsChild(download->GetSafeHwnd(), focus);
        EXPECT_EQ(inDownload, c.forward);
        // A hidden download window must stay hidden; the second call does not open it.
        EXPECT_EQ(::IsWindowVisible(download->GetSafeHwnd()) != FALSE, c.shown);
    }
    // The first update is still waiting for the engine and the second was refused, so no request
    // may have been sent.
    EXPECT_EQ(syncedPackages().size(), 0u);
}

// A damaged catalogue (the user's or the default one every new user starts from) is kept aside,
// never copied on, and rebuilt from the default catalogue and what is installed; the user is
// told once, and the next sync sends the rebuilt catalogue's server packages.
TEST_F(ServerWindow, ADamagedCatalogueIsKeptAsideRebuiltAndTheUserToldOnce) {
    const fs::path defaults = root / "SceneGallery/Default/LocalPCatalog.dat";
    ASSERT_TRUE(writeCatalogue(defaults, {2}));
    // The intact bytes serve twice: cut in half as a damaged file, and whole as the default
    // catalogue when only the user's is damaged.
    std::string good;
    ASSERT_TRUE(dova::readFile(defaults.string(), good));
    struct Case {
        const char* what;
        bool damageDefault;
        std::string bytes;
        // A damaged user catalogue regains package 2 from the intact default one. When the default
        // itself is damaged, no server package is left to take over and the sync falls back to 21.
        std::vector<int> synced;  // the sync after the rebuild
    } cases[] = {
        {"random bytes in the user's", false, "\x13\x37 random \xfe\xff bytes", {2}},
        {"half of the user's", false, good.substr(0, good.size() / 2), {2}},
        {"an empty user's", false, "", {2}},
        {"random bytes in the default one", true, "\x13\x37 random \xfe\xff bytes", {21}},
        {"half of the default one", true, good.substr(0, good.size() / 2), {21}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root / "SceneGallery");
        fs::remove_all(root / "Scenes");
        if (c.damageDefault) {
            // No user catalogue is written here, so the user starts from the damaged default one.
            writeAll(defaults, c.bytes);
        } else {
            writeAll(defaults, good);
            writeAll(catalogue(), c.bytes);
        }
        // A scene that belongs to the user and is in no catalogue yet; the rebuild can learn of it
        // only from the folder.
        ASSERT_TRUE(dova::test::writeSceneFolder((root / "Scenes/demo/Mine").string(), {}));
        ASSERT_TRUE(dova::test::writeSceneFolder((root / "Scenes/Default/S2").string(), {}));
        const fs::path damaged = c.damageDefault ? defaults : catalogue();
        makeWindow();
        dova::ui::clearMessageBoxAnswers();
        const size_t boxes = dova::ui::messageBoxLog().size();
        dlg->checkLocalCatalog();
        std::string kept;
        // The suffix is -1 in each case because SceneGallery is removed at the start of the loop,
        // leaving no earlier copy.
        EXPECT_TRUE(dova::readFile(damaged.string() + ".damaged-1", kept));
        EXPECT_EQ(kept, c.bytes);
        // Asserted rather than expected, because back() on the next line needs a message in the
        // log.
        ASSERT_EQ(dova::ui::messageBoxLog().size(), boxes + 1);
        EXPECT_NE(dova::ui::messageBoxLog().back().find(L"damaged"), std::wstring::npos);
        // Both catalogues read again; the user's lists the user's own scene.
        PCatalog user, fallback;
        ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&user, CStringA(catalogue().string().c_str())));
        ASSERT_TRUE(PXML::parseCatalogXMLEncrypted(&fallback, CStringA(defaults.string().c_str())));
        // Searches the files of all packages, since the test does not fix which package the
        // rebuild puts the scene in. The catalogue writes the folder with a backslash, as
        // "demo\Mine".
        bool mine = false;
        for (int p = 0; p < user.getPackageListSize(); ++p)
            for (int f = 0; f < user.getPackageList()->GetAt(p)->getFileListSize(); ++f)
                mine |=
                    user.getPackageList()->GetAt(p)->getFileList()->GetAt(f)->getURL().str() == "demo\\Mine";
        EXPECT_TRUE(mine);
        // Once: the next start reads the rebuilt catalogue without a word.
        dlg->checkLocalCatalog();
        EXPECT_EQ(dova::ui::messageBoxLog().size(), boxes + 1);
        login();
        const size_t before = syncedPackages().size();
        dlg->updatePackages(true, false, false);
        const auto all = syncedPackages();
        EXPECT_EQ(std::vector<int>(all.begin() + static_cast<long>(before), all.end()), c.synced);
        dlg.reset();
    }
}

// File > Exit while the catalogue sync waits for a server that never answers ends the program
// well within the sync's answer limit (60 s).
TEST_F(ServerWindow, ExitWhileTheSyncWaitsForASilentServerEndsAtOnce) {
    // The server takes the sync request but never replies, so the update thread is stuck waiting
    // when Exit is chosen.
    server.setLineFault("CATALOG_SYNC", dova::fakeserver::LineFault::NoAnswer);
    ASSERT_TRUE(writeCatalogue(catalogue(), {2}));
    ASSERT_TRUE(dova::test::writeSceneFolder((root / "Scenes/Default/S2").string(), {}));
    g_pGFXViewManager = new GFXViewManager(&engine);
    ASSERT_TRUE(g_pGFXViewManager->initialize());
    makeWindow();
    ASSERT_TRUE(dlg->Create(nullptr, nullptr));
    login();
    dova::ui::addMessageBoxAnswer(L"Do you want to exit dova?", IDYES);
    ASSERT_TRUE(dlg->createThreadUpdatePackages());
    dlg->SendMessage(CDovaDlg::WM_INIT_ENGINE, 0, 0);
    for (int i = 0; i < 2000 && server.requestCount("CATALOG_SYNC") == 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GT(server.requestCount("CATALOG_SYNC"), 0) << "the sync never began";
    // The clock starts only once the server has seen the request, so the time measured is that of
    // the exit alone, not of the engine start or the login.
    const auto start = std::chrono::steady_clock::now();
    dlg->SendMessage(WM_COMMAND, ID_FILE_EXIT, 0);
    // Waits at least 30 seconds, longer than the 10 allowed below. An exit after 15 seconds is
    // thus reported as too slow, while one that sits out the full 60 fails as not ended.
    for (int i = 0; i < 6000 && dlg->ended < 0; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(5ms);
    }
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(dlg->ended.load(), IDOK) << "the window did not end";
    EXPECT_LT(took, std::chrono::seconds(10)) << "Exit waited for the silent server";
}
