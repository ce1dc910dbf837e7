// The fake content server's script, as `make run` and the content build use it.
#include <fstream>

#include "OnlineFixture.h"
#include "pzip/Unzipper.h"

using namespace online_test;

namespace {

// Builds a small site and a script in the fixture's folder, loads the script into the fake server
// and checks through a real protocol manager and real downloads that the directives took effect.
// The script has to be loaded before the commands are sent, since the logins, catalogue and faults
// come from it. One recorder listens to the downloads in turn, and its count of finished ones runs
// on from one to the next. The second test feeds faulty scripts and looks for the line number or
// the reason in the error text.
void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace

using FakeServerScript = ServerFixture;

TEST_F(FakeServerScript, DirectivesServeUsersCataloguesFilesAndFaults) {
    const fs::path site = root / "site";
    write(site / "content/Winter/Scene.xml", "<Scene name=\"Winter\" url=\"winter\"/>");
    write(site / "content/Winter/img/bg.png", "png");
    write(site / "pages/US_Login.html", "<html>login at @HTTP@/x</html>");
    write(site / "catalog7.xml",
          "<PCatalog><Package id=\"7\"><File id=\"1\" name=\"Winter.zip\" type=\"4\" "
          "url=\"@HTTP@/p\"/></Package>"
          "</PCatalog>");
    // The paths in the script are relative to the script's own folder. The same login page is
    // offered at two addresses, and the fault on the last line concerns just the one under /all.
    write(site / "server.txt",
          "# a comment line\n"
          "user bob pw\n"
          "user old pw 1006 http://update   # trailing comment\n"
          "catalog 7 4000 catalog7.xml\n"
          "file-url 7 1 @HTTP@/packages/Winter.zip\n"
          "zip /packages/Winter.zip content/Winter\n"
          "serve /US_Login.html pages/US_Login.html\n"
          "tree /all pages\n"
          "answer BEAT OnPurchase 6000 a b @HTTP@/buy c\n"
          "fault DOWNLOAD_ACK noanswer\n"
          "http-fault /all/US_Login.html 404\n");
    std::string error;
    ASSERT_TRUE(server.loadScript((site / "server.txt").string(), error)) << error;

    ASSERT_TRUE(manager->initialize());
    // DOWNLOAD_ACK is scripted to get no answer, so the last command below runs into this limit;
    // 300 ms keeps that wait short.
    manager->setAnswerLimitMs(300);
    std::wstring session;
    EXPECT_EQ(manager->sendLoginCmd(L"APP", L"bob", L"pw", &session), 1000);
    EXPECT_EQ(manager->sendLoginCmd(L"APP", L"old", L"pw", &session), 1006);
    // The text after the code in the user line comes back through the session argument, without
    // the script's trailing comment.
    EXPECT_EQ(session, L"http://update");
    PCatalog::PPackage package;
    package.setID(7);
    PCatalog catalog;
    EXPECT_EQ(manager->sendCatalogSyncCmd(L"http://update", &package, &catalog), 4000);
    // @HTTP@ in the catalogue file has become the server's own address, so @HTTP@/p reads as
    // server.url("/p").
    EXPECT_EQ((*catalog.getPackage(7)->getFileList())[0]->getURL().str(), server.url("/p"));
    EXPECT_EQ(manager->sendDownloadCmd(L"S", L"7", L"1"), 1);
    // The address given by the file-url line arrives in field 8 of the reply to the download
    // command.
    EXPECT_EQ(manager->getReply().s[8], w(server.url("/packages/Winter.zip")));
    EXPECT_EQ(manager->sendBeatCmd(), 6000);
    EXPECT_EQ(manager->sendBeatCmd(), 0);  // a queued answer is used once
    EXPECT_EQ(manager->sendDownloadAcknowledgeCmd(7000, L"S", L"7"), 0);

    // The zip holds the folder under its own name.
    DownloadRecorder recorder;
    const fs::path zip = root / "w.zip";
    ASSERT_EQ(manager->downloadFile(w(server.url("/packages/Winter.zip")), zip.wstring(), 0, &recorder), 0);
    // The recorder counts finished downloads from its creation, so the later ones wait for 2 and
    // 3. The last number is 0 for a good download and 1 for the 404 below.
    EXPECT_EQ(recorder.waitForFinished(1).back(), "finished 0 0");
    manager->closeDownload(&recorder);
    ASSERT_TRUE(CUnzipper::Unzip(zip.string(), (root / "out").string(), false));
    EXPECT_TRUE(fs::exists(root / "out/Winter/Scene.xml"));
    EXPECT_TRUE(fs::exists(root / "out/Winter/img/bg.png"));

    const fs::path page = root / "page.html";
    ASSERT_EQ(manager->downloadFile(w(server.url("/US_Login.html")), page.wstring(), 0, &recorder), 0);
    recorder.waitForFinished(2);
    manager->closeDownload(&recorder);
    std::ifstream in(page);
    // The placeholder is replaced in served pages too: @HTTP@/x in the file arrives as
    // server.url("/x").
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
              "<html>login at " + server.url("/x") + "</html>");
    ASSERT_EQ(manager->downloadFile(w(server.url("/all/US_Login.html")), page.wstring(), 0, &recorder), 0);
    EXPECT_EQ(recorder.waitForFinished(3).back(), "finished 0 1");
    manager->closeDownload(&recorder);
    manager->removeDownloadListener(&recorder);  // listeners are not the manager's
}

TEST_F(FakeServerScript, AFaultyLineIsNamed) {
    const fs::path script = root / "bad.txt";
    struct Case {
        const char* text;
        const char* named;
    } cases[] = {
        {"user bob\n", ":1: "},
        {"user bob pw\nbogus x\n", ":2: unknown"},
        {"catalog 7 4000 missing.xml\n", "cannot read missing.xml"},
        {"zip /p.zip nofolder\n", "cannot zip folder nofolder"},
        {"fault BEAT sometimes\n", "bad fault"},
        {"fault BEAT delay\n", "bad fault"},
    };
    for (const auto& c : cases) {
        write(script, c.text);
        std::string error;
        EXPECT_FALSE(server.loadScript(script.string(), error)) << c.text;
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
    }
    std::string error;
    // A script that does not exist is a failure as well, not an empty script.
    EXPECT_FALSE(server.loadScript((root / "absent.txt").string(), error));
}
