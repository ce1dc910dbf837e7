// The protocol manager against the in-process fake content server.
#include <future>
#include <thread>

#include "OnlineFixture.h"
#include "markup/PXML.h"

using namespace online_test;
using dova::fakeserver::HttpFault;
using dova::fakeserver::LineFault;

namespace {

// Package 7 with a single file, served as the answer to a catalogue sync and also pushed through a
// beat answer.
const char kCatalog7[] =
    "<PCatalog>\n"
    "  <Package category=\"Holiday\" description=\"\" id=\"7\" loaded=\"Yes\" name=\"Beach\">\n"
    "    <File group=\"Skin\" id=\"1\" name=\"Beach.zip\" status=\"-1\" type=\"4\" url=\"\" version=\"3\"/>\n"
    "  </Package>\n"
    "</PCatalog>\n";

// The test keeps ownership: requests are handed the raw pointer, and the package must outlive the
// call.
std::unique_ptr<PCatalog::PPackage> package(int id, const char* name = "P") {
    auto p = std::make_unique<PCatalog::PPackage>();
    p->setID(id);
    p->setName(name);
    return p;
}

}  // namespace

using ProtocolManager = ServerFixture;

// No initialize() here: the folders have to exist once the fixture has built and configured the
// manager, before there is a connection.
TEST_F(ProtocolManager, FoldersAreCreatedBelowTheRoot) {
    for (const char* f : {"SceneGallery/Default/Tmp", "Scenes", "Smileys", "Avatars"})
        EXPECT_TRUE(fs::is_directory(root / f)) << f;
}

// Runs four logins over one connection. With status 1006 the update address arrives in the place
// of the session id, and getSessionID() returns it as well, so a caller must look at the status
// before using the text as a session.
TEST_F(ProtocolManager, LoginStatusesAndSessionIds) {
    server.addUser("alice", "pw");
    server.addUser("old", "pw", 1006, "http://127.0.0.1/update.html");
    ASSERT_TRUE(manager->initialize());
    struct Case {
        const wchar_t* user;
        const wchar_t* password;
        int status;
        const wchar_t* session;
    } cases[] = {
        {L"alice", L"pw", 1000, L"S-alice"},
        {L"nobody", L"pw", 1001, L""},
        {L"alice", L"wrong", 1002, L""},
        {L"old", L"pw", 1006, L"http://127.0.0.1/update.html"},
    };
    for (const auto& c : cases) {
        // A value no answer contains, which shows that a refused login (1001, 1002) empties the
        // caller's string and does not leave it alone.
        std::wstring session = L"unchanged";
        EXPECT_EQ(manager->sendLoginCmd(L"APP", c.user, c.password, &session), c.status) << c.user;
        EXPECT_EQ(session, c.session) << c.user;
        EXPECT_EQ(manager->getSessionID(), c.session) << c.user;
    }
    // The first recorded request is the first login, so initialize() itself sends none. The
    // version field is put together from the two texts given to setProgramVersion() in the
    // fixture.
    const auto requests = server.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0],
              (std::vector<std::string>{"LOGIN", "APP-Dova-Ver  (2.2.6 build   36)", "alice", "pw"}));
}

// Checks the status together with the number of packages left in the caller's catalogue, because
// the two can disagree: a stale session keeps its status 2 with an empty catalogue, while an
// unreadable document turns the server's 4000 into 0.
TEST_F(ProtocolManager, CatalogueSyncStatuses) {
    server.addUser("alice", "pw");
    server.setCatalog(7, 4000, kCatalog7);
    // The root element is Catalog where kCatalog7 has PCatalog, and that is enough for the
    // document to be turned down.
    server.setCatalog(9, 4000, "<Catalog><Package id=\"9\"/></Catalog>");
    ASSERT_TRUE(manager->initialize());
    std::wstring session;
    ASSERT_EQ(manager->sendLoginCmd(L"APP", L"alice", L"pw", &session), 1000);
    struct Case {
        const wchar_t* session;
        int package;
        int status;
        int packagesAfter;
    } cases[] = {
        {L"S-alice", 7, 4000, 1},  // the server's entry with its files
        {L"S-stale", 7, 2, 0},     // a session the server does not know: empty catalogue, status kept
        {L"S-alice", 9, 0, 0},     // a document that does not parse
        {L"S-alice", 0, 0, 0},     // id 0 is not sent
    };
    for (const auto& c : cases) {
        // The server's counter runs on through the cases, so the difference is what tells whether
        // this case sent a request: 1 normally, 0 for package id 0.
        const int before = server.requestCount("CATALOG_SYNC");
        auto p = package(c.package);
        PCatalog catalog;
        EXPECT_EQ(manager->sendCatalogSyncCmd(c.session, p.get(), &catalog), c.status) << c.package;
        EXPECT_EQ(catalog.getPackageListSize(), c.packagesAfter) << c.package;
        EXPECT_EQ(server.requestCount("CATALOG_SYNC") - before, c.package == 0 ? 0 : 1);
        if (c.packagesAfter) {
            EXPECT_EQ((*catalog.getPackage(7)->getFileList())[0]->getName().str(), "Beach.zip");
        }
        EXPECT_EQ(p->getID(), c.package);  // the caller's package survives the request
    }
    // A null package with a null catalogue gives 0, the same as a request that was not sent.
    EXPECT_EQ(manager->sendCatalogSyncCmd(L"S-alice", nullptr, nullptr), 0);
}

// Addresses are scripted with @HTTP@, which the fake server replaces with its own base address;
// the expectations build the same address with server.url().
TEST_F(ProtocolManager, DownloadAddressAcknowledgementAndBeatAnswers) {
    server.setFileUrl(7, 2, "@HTTP@/packages/Beach.zip");
    ASSERT_TRUE(manager->initialize());
    EXPECT_EQ(manager->sendDownloadCmd(L"S", L"7", L"2"), 1);
    EXPECT_EQ(manager->getReply().s[8], w(server.url("/packages/Beach.zip")));
    // File 3 has no address, yet the status is still 1. The empty s[8] is the sole sign of it, and
    // it also shows that the address from the previous reply does not linger.
    EXPECT_EQ(manager->sendDownloadCmd(L"S", L"7", L"3"), 1);
    EXPECT_EQ(manager->getReply().s[8], L"");

    EXPECT_EQ(manager->sendDownloadAcknowledgeCmd(7000, L"S", L"7"), 7000);
    ASSERT_EQ(server.acknowledgements().size(), 1u);
    EXPECT_EQ(server.acknowledgements()[0].packageId, "7");

    // With nothing queued a beat returns 0. A queued answer is handed out by the next beat, whose
    // return value is the status in the answer's second item.
    EXPECT_EQ(manager->sendBeatCmd(), 0);
    server.queueAnswer("BEAT", {"OnPurchase", "6000", "a", "b", "@HTTP@/buy.html", "c"});
    EXPECT_EQ(manager->sendBeatCmd(), 6000);
    // The slot in s depends on the kind of answer: the address is item 4 of OnPurchase and lands
    // in s[4], while the session is item 2 of OnCatalogSync and lands in s[0].
    EXPECT_EQ(manager->getReply().s[4], w(server.url("/buy.html")));
    server.queueAnswer("BEAT", {"OnCatalogSync", "4000", "S", kCatalog7});
    EXPECT_EQ(manager->sendBeatCmd(), 4000);
    EXPECT_EQ(manager->getReply().s[0], L"S");
}

// Tells the failures apart by return value: 0 when there is no connection or no answer in time,
// 9001 when the server drops the line, 9002 when the answer is malformed.
TEST_F(ProtocolManager, TransportFailures) {
    {
        CTessiClientProtocolManager refused;
        dova::fakeserver::FakeContentServer probe;
        // Starting and stopping a second server yields a port number that was just free and on
        // which nobody listens any more, so the connect is refused.
        ASSERT_TRUE(probe.start());
        const int deadPort = probe.linePort();
        probe.stop();
        refused.setServerName(L"127.0.0.1");
        refused.setServerPort(deadPort);
        testing::internal::CaptureStdout();
        EXPECT_FALSE(refused.initialize());
        EXPECT_NE(testing::internal::GetCapturedStdout().find("Connect failed."), std::string::npos);
        EXPECT_FALSE(refused.isConnected());
        EXPECT_EQ(refused.sendBeatCmd(), 0);
    }
    ASSERT_TRUE(manager->initialize());
    server.setLineFault("BEAT", LineFault::Drop);
    // A dropped line also ends the connected state and is kept as the last error, so a caller can
    // still ask for the reason afterwards.
    EXPECT_EQ(manager->sendBeatCmd(), 9001);
    EXPECT_FALSE(manager->isConnected());
    EXPECT_EQ(manager->getLastError().code, 9001);
    EXPECT_EQ(manager->sendDownloadCmd(L"S", L"1", L"1"), 0);  // nothing to send on
    // The same manager object can connect again after a drop; no new one is needed.
    ASSERT_TRUE(manager->initialize());
    EXPECT_TRUE(manager->isConnected());

    server.setLineFault("BEAT", LineFault::Malformed);
    EXPECT_EQ(manager->sendBeatCmd(), 9002);

    // Connects afresh after the malformed answer, so that the next fault is met on a new
    // connection.
    ASSERT_TRUE(manager->initialize());
    server.setLineFault("BEAT", LineFault::NoAnswer);
    // Shortens the fixture's 5000 ms, since the silent-server requests below wait until the limit
    // runs out. Running out of time is reported as 0 and not as one of the 9000 codes.
    manager->setAnswerLimitMs(300);
    EXPECT_EQ(manager->sendBeatCmd(), 0);
    PCatalog catalog;
    auto p = package(7);
    server.setLineFault("CATALOG_SYNC", LineFault::NoAnswer);
    EXPECT_EQ(manager->sendCatalogSyncCmd(L"S", p.get(), &catalog), 0);
}

// Two threads share one manager and so one line to the server. An answer handed to the wrong
// thread would show at once, because a login expects 1000 and S-alice while a sync expects 4000
// and one package.
TEST_F(ProtocolManager, ConcurrentRequestsEachGetTheirOwnAnswer) {
    server.addUser("alice", "pw");
    server.setCatalog(7, 4000, kCatalog7);
    // Delayed logins stay open longer, which gives the syncs of the other thread a chance to fall
    // in between.
    server.setLineFault("LOGIN", LineFault::Delay, 5);
    ASSERT_TRUE(manager->initialize());
    // The session argument can be left out when the caller does not need the id.
    ASSERT_EQ(manager->sendLoginCmd(L"APP", L"alice", L"pw"), 1000);
    // The threads just count their failures; the expectations run on the test's own thread after
    // both joins.
    std::atomic<int> wrongLogins{0}, wrongSyncs{0};
    std::thread ui([&] {
        for (int i = 0; i < 30; ++i) {
            std::wstring session;
            if (manager->sendLoginCmd(L"APP", L"alice", L"pw", &session) != 1000 || session != L"S-alice")
                ++wrongLogins;
        }
    });
    std::thread worker([&] {
        for (int i = 0; i < 30; ++i) {
            auto p = package(7);
            PCatalog catalog;
            if (manager->sendCatalogSyncCmd(L"S-alice", p.get(), &catalog) != 4000 ||
                catalog.getPackageListSize() != 1)
                ++wrongSyncs;
        }
    });
    ui.join();
    worker.join();
    EXPECT_EQ(wrongLogins.load(), 0);
    EXPECT_EQ(wrongSyncs.load(), 0);
}

// Walks through the channel rules: which channel a download gets, when it is turned down with -1,
// and which listeners hear its events.
TEST_F(ProtocolManager, DownloadChannels) {
    server.serve("/a.zip", std::string(5000, 'a'));
    server.serve("/slow.zip", "slow");
    // Holds the answer back so that channel 2 is still busy when the second download asks for it.
    server.setHttpFault("/slow.zip", HttpFault::Delay, 400);
    ASSERT_TRUE(manager->initialize());
    DownloadRecorder zero, one, other;
    const std::wstring dest = (root / "a.zip").wstring();
    // A channel number outside the range does not fail: 5 and -3 both end up on channel 0.
    struct Case {
        int asked, used;
    } cases[] = {{5, 0}, {-3, 0}, {0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(manager->downloadFile(w(server.url("/a.zip")), dest, c.asked, &zero), c.used);
        // The recorder counts over its whole life, so the index of the case plus one is the total
        // to wait for: 1, 2, then 3. Closing the download afterwards comes before channel 0 is
        // used again.
        zero.waitForFinished(&c - cases + 1);
        manager->closeDownload(&zero);
    }
    EXPECT_EQ(zero.snapshot().front(), "init 0 a.zip 5000");
    EXPECT_EQ(zero.snapshot().back(), "finished 0 0");
    // The listener says channel 1 but the download asks for 2, and the asked channel wins.
    one.m_nChannel = 1;
    ASSERT_EQ(manager->downloadFile(w(server.url("/slow.zip")), (root / "s.zip").wstring(), 2, &one), 2);
    // Channel 2 is taken, so the answer is -1 and not another channel; the listener passed along
    // must stay unregistered.
    EXPECT_EQ(manager->downloadFile(w(server.url("/a.zip")), dest, 2, &other), -1);
    EXPECT_EQ(other.m_nChannel, -1);  // not added
    one.waitForFinished(1);
    manager->closeDownload(&one);
    manager->removeDownloadListener(&one);
    // A listener of channel 1 hears nothing of channel 0.
    one.m_nChannel = 1;
    EXPECT_EQ(manager->downloadFile(w(server.url("/a.zip")), dest, 1, &one), 1);
    // One finished event came from the slow file and the second comes from this download.
    one.waitForFinished(2);
    manager->closeDownload(&one);
    // Taken after the channel 1 download has ended, so any growth could come from nothing but the
    // channel 0 download that follows.
    const size_t heard = one.snapshot().size();
    EXPECT_EQ(manager->downloadFile(w(server.url("/a.zip")), dest, 0, &zero), 0);
    // Three finished events from the loop above plus this one.
    zero.waitForFinished(4);
    manager->closeDownload(&zero);
    EXPECT_EQ(one.snapshot().size(), heard);
    EXPECT_TRUE(other.snapshot().empty());
    // An ftp address is turned down with -1 before a channel is used.
    EXPECT_EQ(manager->downloadFile(L"ftp://x/y", dest, 0, &zero), -1);
    // Must happen before the test body ends: the recorders are locals, while the manager lives on
    // until TearDown.
    manager->removeAllDownloadListener();  // listeners are not the manager's
}

// The content server scripted as an attacker on the line: each is refused before the
// password leaves, with a log line and a notice for the user.
TEST(ProtocolManagerSecurity, ServersThatCannotProveTheirIdentityAreRefused) {
    // The certificates and keys lie beside the test CA file, so a case names just the common stem,
    // as in self-signed.pem and self-signed.key.
    const std::string tls =
        fs::path(dova::fakeserver::FakeContentServer::testCaFile()).parent_path().string();
    struct Case {
        const char* name;
        const char* cert;  // nullptr: a plain TCP server
        const char* reason;
    } cases[] = {
        {"self-signed certificate", "self-signed", "certificate is refused"},
        {"certificate of another host", "other-host", "certificate is refused"},
        {"plain TCP server while TLS is configured", nullptr, "TLS handshake"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dova::fakeserver::FakeContentServer server;
        // Without a certificate the server is never switched to TLS, and the handshake of the
        // client meets a plain TCP server.
        if (c.cert) {
            ASSERT_TRUE(server.useTls(tls + "/" + c.cert + ".pem", tls + "/" + c.cert + ".key"));
        }
        ASSERT_TRUE(server.start());
        // The account is valid, so a login that did get through would return 1000; the 0 below can
        // come from nothing but the missing connection.
        server.addUser("demo", "demo1234");
        CTessiClientProtocolManager manager;
        manager.setTransportSecurity(w(server.testCaFile()), false);
        manager.setServerName(L"127.0.0.1");
        manager.setServerPort(server.linePort());
        manager.setAnswerLimitMs(2000);
        // The capture spans the connect and the login attempt, so the log text checked below
        // covers both.
        testing::internal::CaptureStdout();
        EXPECT_FALSE(manager.initialize());
        EXPECT_EQ(manager.sendLoginCmd(L"1000", L"demo", L"demo1234"), 0);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("refused: "), std::string::npos) << out;
        EXPECT_NE(out.find(c.reason), std::string::npos) << out;
        EXPECT_NE(manager.securityNotice().find(L"could not prove its identity"), std::wstring::npos);
        // Two separate checks: no LOGIN request was recognised, and the password does not appear
        // in the raw bytes received on the line either, not even as part of a broken request.
        EXPECT_EQ(server.requestCount("LOGIN"), 0);
        EXPECT_EQ(server.lineWire().find("demo1234"), std::string::npos);
    }
}

// The counterpart of the refusals above: with the second argument of setTransportSecurity() true
// and no CA file, a server without TLS is accepted and the login works, but both the log and the
// notice for the user must say so.
TEST(ProtocolManagerSecurity, PlainTcpOnlyWhenTheSettingsSaySoAndWithAWarning) {
    dova::fakeserver::FakeContentServer server;
    ASSERT_TRUE(server.start());
    server.addUser("demo", "demo1234");
    CTessiClientProtocolManager manager;
    manager.setTransportSecurity(L"", true);
    manager.setServerName(L"127.0.0.1");
    manager.setServerPort(server.linePort());
    testing::internal::CaptureStdout();
    ASSERT_TRUE(manager.initialize());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Warning: plain TCP"), std::string::npos) << out;
    EXPECT_NE(manager.securityNotice().find(L"not encrypted"), std::wstring::npos);
    EXPECT_EQ(manager.sendLoginCmd(L"1000", L"demo", L"demo1234"), 1000);
}

// The session id passes through the log twice, in the login answer and in the sync request, and
// must be shortened in both places while the caller's string stays whole.
TEST_F(ProtocolManager, LogLinesShowTheSessionIdMasked) {
    server.addUser("alice", "pw", 1000, "SESSION-7f3a9c");
    ASSERT_TRUE(manager->initialize());
    // Started before the login, since the id is first logged when that answer arrives.
    testing::internal::CaptureStdout();
    std::wstring session;
    EXPECT_EQ(manager->sendLoginCmd(L"APP", L"alice", L"pw", &session), 1000);
    auto p = package(7);
    PCatalog answer;
    manager->sendCatalogSyncCmd(session, p.get(), &answer);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(session, L"SESSION-7f3a9c");  // callers still get the whole id
    EXPECT_EQ(out.find("SESSION-7f3a9c"), std::string::npos) << out;
    EXPECT_NE(out.find("S_ID: SESS..."), std::string::npos) << out;
    EXPECT_NE(out.find("sSessionID[SESS...]"), std::string::npos) << out;
    // Half the length is shown, rounded down and at most four characters: S-1 has 3 and shows 1,
    // S-demo has 6 and shows 3, ABCDEFGHIJ has 10 and shows 4 instead of 5. An empty text gets no
    // dots, so a missing id can be told from a masked one.
    struct Case {
        const wchar_t* secret;
        const char* shown;
    } cases[] = {{L"", ""}, {L"S-1", "S..."}, {L"S-demo", "S-d..."}, {L"ABCDEFGHIJ", "ABCD..."}};
    for (const Case& c : cases) EXPECT_EQ(maskSecret(c.secret), c.shown);
}
// A request waiting for a silent server ends when its wait is cancelled (a closed window), long
// before the answer limit; later requests are served again, unless the cancel was for good.
TEST_F(ProtocolManager, CancelledWaitsEndAtOnceAndOnlyForGoodStopLaterRequests) {
    server.addUser("alice", "pw");
    ASSERT_TRUE(manager->initialize());
    // Far above the 10 seconds allowed below, so a wait that ends in time was ended by the cancel
    // and not by the limit.
    manager->setAnswerLimitMs(60000);
    // The order matters: a cancel for good also stops later requests of this manager, so it has to
    // come last.
    for (bool forGood : {false, true}) {
        SCOPED_TRACE(forGood);
        server.setLineFault("LOGIN", LineFault::NoAnswer);
        auto waiting =
            std::async(std::launch::async, [&] { return manager->sendLoginCmd(L"APP", L"alice", L"pw"); });
        for (int i = 0; i < 500 && server.requestCount("LOGIN") == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        manager->cancelWaits(forGood);
        ASSERT_EQ(waiting.wait_for(std::chrono::seconds(10)), std::future_status::ready)
            << "the wait went on after the cancel";
        // A cancelled login returns 0, like one that got no answer in time.
        EXPECT_EQ(waiting.get(), 0);
        server.setLineFault("LOGIN", LineFault::None);
        // The server answers again in both rounds, so the 0 after a cancel for good comes from the
        // manager itself.
        EXPECT_EQ(manager->sendLoginCmd(L"APP", L"alice", L"pw"), forGood ? 0 : 1000);
    }
}
