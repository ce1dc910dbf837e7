// The line protocol over TLS and the download channels on https, against the fake content
// server, honest and scripted as an attacker.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "fakeserver/FakeContentServer.h"
#include "netbroker/LineProtocol.h"
#include "netbroker/NetBroker.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using dova::fakeserver::FakeContentServer;
using dova::fakeserver::HttpFault;

// Directory set at build time. Each use appends "/" and a file name, and a server certificate
// called "server" stands for the pair server.pem and server.key.
const std::string kTls = DOVA_TEST_TLS_DIR;

std::wstring wide(const std::string& s) {
    return netbroker::fromUtf8(s);
}

// Turns the callbacks a test cares about into short strings that can be compared whole. The mutex
// and condition variable let callbacks arrive on a different thread from the one waiting in
// first(). Callbacks with empty bodies leave no trace, so they cannot disturb a comparison.
class Events : public CProtocolListener {
public:
    void OnHTTPFinished(int, int, const std::wstring&, const std::wstring&, int result,
                        const std::wstring& message) override {
        // The result code becomes part of the event text, so code 0 reads "finished 0"; the
        // message is kept apart for message().
        add("finished " + std::to_string(result), netbroker::toUtf8(message));
    }
    void OnHTTPInitialize(int, int, unsigned long, unsigned long, int) override {}
    void OnHTTPProgress(int, int, unsigned long) override {}
    void OnLogin(int status, const std::wstring& id) override {
        add("login " + std::to_string(status) + " " + netbroker::toUtf8(id));
    }
    void OnLogout(int) override {}
    void OnCatalogSync(int, const std::wstring&, const std::wstring&) override {}
    void OnPurchase(int, const std::wstring&, const std::wstring&, const std::wstring&,
                    const std::wstring&) override {}
    void OnTransactionAcknowledge(int, const std::wstring&, const std::wstring&,
                                  const std::wstring&) override {}
    void OnDownload(const std::wstring&, const std::wstring&, const std::wstring&,
                    const std::wstring&) override {}
    void OnDownloadCompleted() override {}
    void OnActivity() override {}
    // Beats and errors are recorded too: one that arrives before the expected event is what
    // first() returns, and the comparison then fails showing it.
    void OnBeat() override { add("beat"); }
    void OnError(_ERROR_CODE e) override { add("error " + std::to_string(e.code)); }

    // The first event (waiting at most 10 s), "" when none came.
    std::string first() {
        std::unique_lock<std::mutex> l(m);
        // The predicate is checked before sleeping, so an event recorded before the call is not
        // missed. The event stays in the list, so a second call returns the same one.
        cv.wait_for(l, 10s, [&] { return !events.empty(); });
        return events.empty() ? "" : events.front();
    }
    // Belongs to the latest event, not to the one first() returns; an event added without a
    // message empties it.
    std::string message() {
        std::lock_guard<std::mutex> l(m);
        return lastMessage;
    }

private:
    void add(std::string e, std::string message = {}) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::move(e));
        lastMessage = std::move(message);
        cv.notify_all();
    }
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> events;
    std::string lastMessage;
};

// Each row starts its own server and client, so the request counts and the captured bytes belong
// to that row alone. Rows that must be refused also check that the login never left the client.
TEST(SecureLine, LoginTravelsEncryptedAndOnlyToTheRightServer) {
    struct Case {
        const char* name;
        const char* cert;    // server certificate; nullptr: a plain TCP server
        std::string caFile;  // the client's CA setting ("" = the system's store)
        const char* host;
        bool connects;
        const char* refusal;  // part of the reason when refused
    } cases[] = {
        {"test CA, address", "server", kTls + "/ca.pem", "127.0.0.1", true, ""},
        {"test CA, name", "server", kTls + "/ca.pem", "localhost", true, ""},
        {"self-signed", "self-signed", kTls + "/ca.pem", "127.0.0.1", false, "certificate is refused"},
        {"other host's certificate", "other-host", kTls + "/ca.pem", "127.0.0.1", false,
         "certificate is refused"},
        {"plain TCP server", nullptr, kTls + "/ca.pem", "127.0.0.1", false, "TLS handshake"},
        {"system store only", "server", "", "127.0.0.1", false, "certificate is refused"},
        {"missing CA file", "server", kTls + "/absent.pem", "127.0.0.1", false, "CA file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeContentServer server;
        if (c.cert) {
            // The certificate is set before start(); a row without one skips this step and leaves
            // the server speaking plain TCP.
            ASSERT_TRUE(server.useTls(kTls + "/" + c.cert + ".pem", kTls + "/" + c.cert + ".key"));
        }
        ASSERT_TRUE(server.start());
        server.addUser("demo", "secret-pass-1234");
        Events events;
        CProtocolSocket socket(&events);
        socket.SetTransportSecurity(false, wide(c.caFile));
        socket.SetServerName(wide(c.host));
        socket.SetServerPort(server.linePort());
        // Connect() returns nonzero on success, so the comparison with 0 yields a bool that can be
        // matched with the row's expectation.
        ASSERT_EQ(socket.Connect() != 0, c.connects) << socket.LastConnectError();
        if (!c.connects) {
            EXPECT_NE(socket.LastConnectError().find(c.refusal), std::string::npos)
                << socket.LastConnectError();
            // A login tried after the refusal has to fail as well. The request count and the
            // captured bytes then show from the server's side that nothing of it was sent.
            EXPECT_EQ(socket.DoLogin(L"app", L"demo", L"secret-pass-1234"), 0);
            EXPECT_EQ(server.requestCount("LOGIN"), 0);
            EXPECT_EQ(server.lineWire().find("secret-pass"), std::string::npos) << "no password was sent";
            continue;
        }
        EXPECT_TRUE(socket.LastConnectError().empty());
        ASSERT_NE(socket.DoLogin(L"app", L"demo", L"secret-pass-1234"), 0);
        // The text is the status followed by the id. Waiting for it first also means the server
        // has answered the login before its request list is read.
        EXPECT_EQ(events.first(), "login 1000 S-demo");
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0][3], "secret-pass-1234");  // it arrived ...
        const std::string wire = server.lineWire();
        // Guards the two searches below: with an empty capture they would find nothing and pass
        // without proving anything.
        EXPECT_GT(wire.size(), 100u);
        EXPECT_EQ(wire.find("secret-pass"), std::string::npos);  // ... but not in clear on the wire
        EXPECT_EQ(wire.find("LOGIN"), std::string::npos);
    }
}

// Counterpart of the encrypted test: the same login with plain TCP switched on. It shows that the
// password search can succeed, which gives the "not found" checks above their meaning.
TEST(SecureLine, PlainTcpOnlyWhenAskedAndThenInClear) {
    FakeContentServer server;
    ASSERT_TRUE(server.start());
    server.addUser("demo", "secret-pass-1234");
    Events events;
    CProtocolSocket socket(&events);
    EXPECT_FALSE(socket.IsPlainTcp());  // TLS unless the settings say otherwise
    socket.SetTransportSecurity(true, L"");
    socket.SetServerName(L"127.0.0.1");
    socket.SetServerPort(server.linePort());
    ASSERT_NE(socket.Connect(), 0);
    ASSERT_NE(socket.DoLogin(L"app", L"demo", L"secret-pass-1234"), 0);
    EXPECT_EQ(events.first(), "login 1000 S-demo");
    // The capture works: over plain TCP the password is on the wire.
    EXPECT_NE(server.lineWire().find("secret-pass-1234"), std::string::npos);
}

// Runs an https server and a plain http server side by side, both serving the same /pkg.zip. A
// test can therefore tell by request counts which of them a download reached.
class SecureDownload : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("netbroker-https-" + std::to_string(getpid()));
        fs::create_directories(folder);
        ASSERT_TRUE(plain.start());
        ASSERT_TRUE(server.useTls(kTls + "/server.pem", kTls + "/server.key"));
        ASSERT_TRUE(server.start());
        // 300000 bytes stay below the limit of 1048576 set in the test, so this body may pass
        // whether or not its length is announced.
        body.assign(300000, 'b');
        server.serve("/pkg.zip", body);
        plain.serve("/pkg.zip", body);
        array.Init(&events);
        array.SetCaFile(wide(kTls + "/ca.pem"));
    }
    void TearDown() override { fs::remove_all(folder); }
    // Runs one download on channel 0: its result, the file left behind ("" = none).
    std::pair<std::string, std::string> fetch(const std::string& url) {
        // A new listener for each download, because first() would otherwise return the event of an
        // earlier one.
        Events fresh;
        array.Init(&fresh);
        const fs::path dest = folder / "pkg.zip";
        // Removes what an earlier fetch stored; without this a refused download would seem to have
        // left a file.
        fs::remove(dest);
        if (!array.at(0)->GetRequestDownload(wide(url), dest.wstring())) return {"not started", ""};
        const std::string result = fresh.first();
        array.at(0)->Close();
        message = fresh.message();
        std::error_code ec;
        // Reports the size as text, "300000" for a complete body, so that "no file" and "wrong
        // length" are both visible in one comparison.
        return {result, fs::exists(dest) ? std::to_string(fs::file_size(dest, ec)) : ""};
    }

    fs::path folder;
    std::string body, message;
    FakeContentServer server, plain;
    Events events;
    CProtocolArray array{1};
};

// The accepted rows matter as much as the refused ones: they show that the redirect, the plain
// start and the missing length are not refused in themselves.
TEST_F(SecureDownload, HostileAnswersAreRefusedAndNothingIsStored) {
    server.redirect("/downgrade.zip", plain.url("/pkg.zip"));
    server.redirect("/moved.zip", "@HTTP@/pkg.zip");
    // 2 << 20 is 2097152 bytes, twice the download limit of 1 << 20 set below. The same size is
    // served with and without an announced length, since in the second case the limit can only be
    // noticed while data arrives.
    server.serve("/big.zip", std::string(2 << 20, 'x'));
    server.serve("/big-unannounced.zip", std::string(2 << 20, 'x'));
    server.setHttpFault("/big-unannounced.zip", HttpFault::Unannounced);
    server.serve("/small-unannounced.zip", body);
    server.setHttpFault("/small-unannounced.zip", HttpFault::Unannounced);
    array.SetDownloadLimit(1 << 20);
    FakeContentServer selfSigned;
    ASSERT_TRUE(selfSigned.useTls(kTls + "/self-signed.pem", kTls + "/self-signed.key"));
    ASSERT_TRUE(selfSigned.start());
    // The same path and body as on the main server, so the certificate is what sets this row apart
    // from the plain https one.
    selfSigned.serve("/pkg.zip", body);

    struct Case {
        const char* name;
        std::string url;
        const char* result;
        const char* reason;  // part of the message of a refusal
    } cases[] = {
        {"https", server.url("/pkg.zip"), "finished 0", ""},
        {"redirect within https", server.url("/moved.zip"), "finished 0", ""},
        {"plain http start may stay plain", plain.url("/pkg.zip"), "finished 0", ""},
        {"unannounced length under the limit", server.url("/small-unannounced.zip"), "finished 0", ""},
        {"downgrade redirect", server.url("/downgrade.zip"), "finished 1", "redirect leaves https"},
        {"self-signed certificate", selfSigned.url("/pkg.zip"), "finished 1", "certificate"},
        {"announced length over the limit", server.url("/big.zip"), "finished 1", "larger than"},
        {"unannounced length over the limit", server.url("/big-unannounced.zip"), "finished 1",
         "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto [result, stored] = fetch(c.url);
        EXPECT_EQ(result, c.result) << message;
        // The conversion to std::string makes this compare the text; two char pointers would be
        // compared by address.
        if (std::string(c.result) == "finished 0") {
            EXPECT_EQ(stored, std::to_string(body.size()));
        } else {
            EXPECT_EQ(stored, "") << "nothing stored";
            EXPECT_NE(message.find(c.reason), std::string::npos) << message;
        }
    }
    // The single request comes from the row that starts on plain http. Had the redirect been
    // followed there, the count would be 2.
    EXPECT_EQ(plain.httpRequestCount("/pkg.zip"), 1) << "the downgrade never reached the plain server";
}

}  // namespace
