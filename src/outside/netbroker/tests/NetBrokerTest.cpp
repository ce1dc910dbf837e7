/*
 * Tests the line framing, the socket client, the HTTP download channels and the page cache against
 * servers that run inside the test process. Recorder turns the callbacks into short texts such as
 * "login 1000 S-1", so a test can compare a whole sequence at once. Callbacks arrive on other
 * threads, so the tests wait for a number of events before they check anything. LineServer plays
 * the server of the line protocol, and the HttpChannel fixture sets up an HTTP server with good,
 * broken and slow answers. Files are written to folders under the temporary directory that carry
 * the process id.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "base/Path.h"
#include "netbroker/LineProtocol.h"
#include "netbroker/NetBroker.h"
#include "support/LocalHttpServer.h"

namespace {

using namespace std::chrono_literals;

// Records every callback as one text line.
class Recorder : public CProtocolListener {
public:
    void OnHTTPFinished(int ch, int, const std::wstring&, const std::wstring&, int result,
                        const std::wstring& message) override {
        {
            // The message is stored before the event is added, so a test woken by "finished"
            // already finds it. The inner block gives the lock back first, because add takes the
            // same mutex, which is not recursive.
            std::lock_guard<std::mutex> l(m);
            lastMessage = n(message);
        }
        add("finished " + std::to_string(ch) + " " + std::to_string(result));
    }
    void OnHTTPInitialize(int ch, int, unsigned long, unsigned long total, int) override {
        add("init " + std::to_string(ch) + " " + std::to_string(total));
    }
    // Kept as a number and not as an event, since how often progress is reported depends on how
    // the data arrives and would make the event lists unpredictable.
    void OnHTTPProgress(int, int, unsigned long done) override {
        std::lock_guard<std::mutex> l(m);
        lastDone = done;
    }
    void OnLogin(int s, const std::wstring& id) override { add("login " + std::to_string(s) + " " + n(id)); }
    void OnLogout(int s) override { add("logout " + std::to_string(s)); }
    void OnCatalogSync(int s, const std::wstring& id, const std::wstring& xml) override {
        add("sync " + std::to_string(s) + " " + n(id) + " " + n(xml));
    }
    void OnPurchase(int s, const std::wstring& a, const std::wstring& b, const std::wstring& url,
                    const std::wstring& c) override {
        add("purchase " + std::to_string(s) + " " + n(a) + " " + n(b) + " " + n(url) + " " + n(c));
    }
    void OnTransactionAcknowledge(int s, const std::wstring& a, const std::wstring& t,
                                  const std::wstring& b) override {
        add("ack " + std::to_string(s) + " " + n(a) + " " + n(t) + " " + n(b));
    }
    void OnDownload(const std::wstring& a, const std::wstring& b, const std::wstring& c,
                    const std::wstring& url) override {
        add("download " + n(a) + " " + n(b) + " " + n(c) + " " + n(url));
    }
    void OnDownloadCompleted() override { add("completed"); }
    void OnActivity() override { add("activity"); }
    void OnBeat() override { add("beat"); }
    void OnError(_ERROR_CODE e) override { add("error " + std::to_string(e.code)); }

    // Waits (at most 5 s) until `count` events arrived.
    std::vector<std::string> waitFor(size_t count) {
        // Returns what is there even after a time-out, so a missing callback shows up as a failed
        // comparison and not as a test that hangs. More than `count` events may come back.
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, 5s, [&] { return events.size() >= count; });
        return events;
    }
    // Waits (at most 5 s) until `count` transfers finished; returns the events so far.
    std::vector<std::string> waitForFinished(size_t count) {
        // Counts only the "finished" entries, so a test need not know how many other events a
        // transfer causes. The count covers the Recorder's whole life, not just the latest
        // transfer.
        std::unique_lock<std::mutex> l(m);
        cv.wait_for(l, 5s, [&] {
            return static_cast<size_t>(std::count_if(events.begin(), events.end(), [](const std::string& e) {
                       return e.rfind("finished", 0) == 0;
                   })) >= count;
        });
        return events;
    }
    unsigned long lastDone = 0;
    // The message of the last finished download.
    std::string message() {
        std::lock_guard<std::mutex> l(m);
        return lastMessage;
    }

private:
    static std::string n(const std::wstring& w) { return netbroker::toUtf8(w); }
    void add(std::string e) {
        std::lock_guard<std::mutex> l(m);
        events.push_back(std::move(e));
        cv.notify_all();
    }
    std::mutex m;
    std::string lastMessage;
    std::condition_variable cv;
    std::vector<std::string> events;
};

// A one-connection TCP server that answers each request line with the lines a
// handler gives (raw, already framed).
class LineServer {
public:
    explicit LineServer(std::function<std::string(const std::string&)> answer) : m_answer(std::move(answer)) {
        // The port in `a` is zero, so the system picks a free one and getsockname reads it back.
        // Since listen is called before the constructor returns, a client can connect at once,
        // even if the thread has not reached accept yet.
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &len);
        m_port = ntohs(a.sin_port);
        listen(m_listen, 4);
        m_thread = std::thread([this] { serve(); });
    }
    // The shutdowns wake the thread from accept or recv, which would otherwise block the join. The
    // listening socket is closed only after the join, when the thread can no longer be using it.
    ~LineServer() {
        shutdown(m_listen, SHUT_RDWR);
        if (m_client >= 0) shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        close(m_listen);
    }
    int port() const { return m_port; }
    std::vector<std::string> received() {
        std::lock_guard<std::mutex> l(m_mutex);
        return m_lines;
    }

private:
    void serve() {
        const int c = accept(m_listen, nullptr, nullptr);
        if (c < 0) return;
        m_client = c;
        std::string pending;
        char buf[4096];
        ssize_t n;
        while ((n = recv(c, buf, sizeof buf, 0)) > 0) {
            pending.append(buf, static_cast<size_t>(n));
            // One recv can bring several requests or a part of one. Each complete line is recorded
            // before it is answered, so a test that has seen the answer also finds the line in
            // received().
            for (size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
                const std::string line = pending.substr(0, nl);
                pending.erase(0, nl + 1);
                {
                    std::lock_guard<std::mutex> l(m_mutex);
                    m_lines.push_back(line);
                }
                const std::string reply = m_answer(line);
                // This reply is a command to the server itself: it hangs up without sending
                // anything, which the client sees as a lost connection.
                if (reply == "CLOSE") {
                    close(c);
                    m_client = -1;
                    return;
                }
                ::send(c, reply.data(), reply.size(), MSG_NOSIGNAL);
            }
        }
        close(c);
    }
    std::function<std::string(const std::string&)> m_answer;
    int m_listen = -1;
    // Atomic because the destructor reads it on the test's thread while serve sets it; -1 means
    // there is no client to shut down.
    std::atomic<int> m_client{-1};
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
};

}  // namespace

TEST(LineFraming, FieldsSurviveEncoding) {
    // The fields hold what the framing itself uses or could lose: the tab between fields, the
    // percent sign of the escapes, line breaks, an empty field and UTF-8 text. "%41" must come
    // back as these three characters and not as "A".
    const std::vector<std::string> fields = {"LOGIN", "a\tb", "100%", "line1\r\nline2", "", "Zoë ✓", "%41"};
    const std::string line = netbroker::composeLine(fields);
    ASSERT_EQ(line.back(), '\n');
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1);
    std::vector<std::string> back;
    // The newline is cut off first, as readLoop does before it hands a line to dispatch.
    ASSERT_TRUE(netbroker::parseLine(std::string_view(line).substr(0, line.size() - 1), back));
    EXPECT_EQ(back, fields);

    struct Bad {
        const char* line;
    } bad[] = {{"a\t%"}, {"a\t%4"}, {"%zz"}, {"x%4g"}};
    // An escape needs two hexadecimal digits; these lines have none, one, or a character that is
    // not a digit. The numbers below fail for being empty, a bare sign, followed by letters, or
    // too large for a 32-bit int.
    for (const auto& b : bad) EXPECT_FALSE(netbroker::parseLine(b.line, back)) << b.line;
    int v = 0;
    EXPECT_TRUE(netbroker::parseInt("-3", v));
    EXPECT_EQ(v, -3);
    for (const char* t : {"", "-", "12a", "99999999999"}) EXPECT_FALSE(netbroker::parseInt(t, v)) << t;
}

TEST(ProtocolSocket, EveryAnswerReachesItsCallback) {
    LineServer server([](const std::string& line) -> std::string {
        // The order of these tests matters. This exact line must be caught before the general
        // LOGIN prefix, and DOWNLOAD_ACK before DOWNLOAD, which is a prefix of it.
        if (line == "LOGIN\tx\ty\tz")
            return "garbage line\nOnLogin\tnotanumber\tx\nOnError\t5\tserver says no\n";
        if (line.rfind("LOGIN", 0) == 0)
            return netbroker::composeLine({"OnLogin", "1000", "S-1"}) +
                   netbroker::composeLine({"OnActivity"});
        if (line == "BEAT")
            return netbroker::composeLine({"OnBeat"}) +
                   netbroker::composeLine({"OnPurchase", "6000", "a", "b", "http://p", "c"}) +
                   netbroker::composeLine({"OnLogout", "3"}) +
                   netbroker::composeLine({"OnDownloadCompleted"});
        if (line.rfind("DOWNLOAD_ACK", 0) == 0)
            return netbroker::composeLine({"OnTransactionAcknowledge", "7000", "a", "T9", "b"});
        if (line.rfind("DOWNLOAD", 0) == 0)
            return netbroker::composeLine({"OnDownload", "S-1", "7", "2", "http://h/f.zip"});
        if (line.rfind("CATALOG_SYNC", 0) == 0)
            return netbroker::composeLine({"OnCatalogSync", "4000", "S-1", "<PCatalog>\n</PCatalog>"});
        return std::string();
    });
    Recorder r;
    CProtocolSocket socket(&r);
    socket.SetTransportSecurity(true, L"");  // the test server speaks plain TCP
    socket.SetServerName(L"127.0.0.1");
    socket.SetServerPort(server.port());
    ASSERT_NE(socket.Connect(), 0);
    EXPECT_NE(socket.DoLogin(L"app", L"u\tser", L"pässword"), 0);
    EXPECT_NE(socket.DoBeat(), 0);
    EXPECT_NE(socket.DoDownload(L"S-1", L"7", L"2"), 0);
    EXPECT_NE(socket.DoDownloadAcknowledge(7000, L"S-1", L"7", L""), 0);
    EXPECT_NE(socket.DoCatalogSync(L"S-1", L"<PCatalog/>"), 0);
    socket.DoLogin(L"x", L"y", L"z");  // answered with nonsense
    // Twelve events: two for the first login, four for the beat, one each for the download, the
    // acknowledgement and the catalog, and three for the nonsense. One server thread and one
    // reader thread keep them in the order of the requests, so the lists can be compared exactly.
    const auto events = r.waitFor(12);
    const std::vector<std::string> expected = {"login 1000 S-1",
                                               "activity",
                                               "beat",
                                               "purchase 6000 a b http://p c",
                                               "logout 3",
                                               "completed",
                                               "download S-1 7 2 http://h/f.zip",
                                               "ack 7000 a T9 b",
                                               "sync 4000 S-1 <PCatalog>\n</PCatalog>",
                                               "error 9002",
                                               "error 9002",
                                               "error 5"};
    EXPECT_EQ(events, expected);
    const auto lines = server.received();
    ASSERT_GE(lines.size(), 1u);
    // The tab inside the user name travels as %09, so it cannot be taken for a field separator,
    // while the UTF-8 bytes of the password go out unchanged.
    EXPECT_EQ(lines[0], "LOGIN\tapp\tu%09ser\tpässword");
    EXPECT_TRUE(socket.IsConnected());  // malformed lines do not end the connection
}

TEST(ProtocolSocket, TransportFailures) {
    Recorder r;
    {
        // A port nobody listens on.
        LineServer* probe = new LineServer([](const std::string&) { return std::string(); });
        // The server's port was free a moment ago and is closed again after the delete, so
        // connecting to it is refused. The failed Connect starts no reader, so it adds no event to
        // the shared Recorder.
        const int deadPort = probe->port();
        delete probe;
        CProtocolSocket socket(&r);
        socket.SetTransportSecurity(true, L"");
        socket.SetServerName(L"127.0.0.1");
        socket.SetServerPort(deadPort);
        EXPECT_EQ(socket.Connect(), 0);
        EXPECT_EQ(socket.DoBeat(), 0);  // nothing to send on
    }
    LineServer server([](const std::string&) { return std::string("CLOSE"); });
    CProtocolSocket socket(&r);
    socket.SetTransportSecurity(true, L"");
    // A name this time, so the lookup may give an IPv6 address as well. The server listens on the
    // IPv4 loopback only, and connectWithin then has to move on to the next address.
    socket.SetServerName(L"localhost");
    socket.SetServerPort(server.port());
    ASSERT_NE(socket.Connect(), 0);
    socket.DoBeat();
    EXPECT_EQ(r.waitFor(1), std::vector<std::string>{"error 9001"});
    // Allows up to about a second (500 times 2 ms) for the state to change on the reader's thread.
    for (int i = 0; i < 500 && socket.IsConnected(); ++i) std::this_thread::sleep_for(2ms);
    EXPECT_FALSE(socket.IsConnected());
    EXPECT_EQ(socket.DoBeat(), 0);
}

class HttpChannel : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() / ("netbroker-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        body.assign(200000, 'x');
        server.http().Get("/ok.zip", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(body, "application/zip");
        });
        server.http().Get("/missing",
                          [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
        server.http().Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            // The answer announces 1000 bytes. The first call, at offset 0, writes 999; the next
            // starts at 999 and gives up, so the client sees a transfer that ends too early.
            res.set_content_provider(1000, "application/zip",
                                     [](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (offset >= 999)
                                             return false;  // one byte short, then the connection ends
                                         sink.write(std::string(999, 'y').data(), 999);
                                         return true;
                                     });
        });
        server.http().Get("/slow", [this](const httplib::Request&, httplib::Response& res) {
            // Each round waits up to 200 times 5 ms, about a second, and then sends one byte.
            // Setting stopSlow ends the wait within one step and the answer after one more byte.
            res.set_chunked_content_provider("application/zip", [this](size_t, httplib::DataSink& sink) {
                for (int i = 0; i < 200 && !stopSlow; ++i) std::this_thread::sleep_for(5ms);
                sink.write("z", 1);
                return !stopSlow.load();
            });
        });
        server.start();
        array.Init(&recorder);
    }
    void TearDown() override {
        // Lets a handler that is still in the slow answer come to its end. remove_all deletes a
        // symbolic link itself and does not follow it, which matters for the link to /dev/full.
        stopSlow = true;
        std::filesystem::remove_all(folder);
    }
    std::wstring dest(const char* name) { return (folder / name).wstring(); }

    std::filesystem::path folder;
    std::string body;
    std::atomic<bool> stopSlow{false};
    dova::test::LocalHttpServer server;
    Recorder recorder;
    // Members are destroyed in reverse order, so the channels go first, while the Recorder they
    // report to and the server they read from still exist. The 3 gives the valid indices 0 to 2.
    CProtocolArray array{3};
};

TEST_F(HttpChannel, DownloadsReportSizeProgressAndResult) {
    CProtocolHTTP* ch = array.at(2);
    ASSERT_NE(ch, nullptr);
    EXPECT_EQ(array.at(3), nullptr);
    ASSERT_NE(ch->GetRequestDownload(server.wurl("/ok.zip"), dest("ok.zip")), 0);
    // "init" carries the announced size of 200000 bytes, and the last number of "finished" is the
    // result, where 0 is success. Progress adds no event, so exactly two are expected.
    EXPECT_EQ(recorder.waitFor(2), (std::vector<std::string>{"init 2 200000", "finished 2 0"}));
    EXPECT_EQ(recorder.lastDone, 200000u);
    EXPECT_TRUE(ch->IsBusy());  // until Close
    ch->Close();
    EXPECT_FALSE(ch->IsBusy());
    EXPECT_EQ(std::filesystem::file_size(folder / "ok.zip"), 200000u);
}

TEST_F(HttpChannel, FailuresEndWithResultOneAndLeaveNoFile) {
    struct Case {
        const char* path;
    } cases[] = {{"/missing"}, {"/cut"}};
    size_t finished = 0;
    for (const auto& c : cases) {
        CProtocolHTTP* ch = array.at(0);
        ASSERT_NE(ch->GetRequestDownload(server.wurl(c.path), dest("f.bin")), 0) << c.path;
        // Both cases report to the same Recorder, so the number to wait for rises to 1 and then 2.
        // Waiting for 1 again would return at once with the event of the first case.
        const auto events = recorder.waitForFinished(++finished);
        ch->Close();
        EXPECT_EQ(events.back(), "finished 0 1") << c.path;
        EXPECT_FALSE(std::filesystem::exists(folder / "f.bin")) << c.path;
    }
    // A URL that is not HTTP is turned down by the call itself, so there is no transfer to wait
    // for and nothing to close.
    EXPECT_EQ(array.at(0)->GetRequestDownload(L"file:///etc/passwd", dest("p")), 0);
}

// A download the disk cannot take (a link to /dev/full, which refuses every write as a full disk
// does) fails and says why, so that the user can be told the cause.
TEST_F(HttpChannel, AFullDiskFailsTheDownloadAndNamesTheCause) {
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::filesystem::create_symlink("/dev/full", folder / "full.zip");
    CProtocolHTTP* ch = array.at(0);
    ASSERT_NE(ch->GetRequestDownload(server.wurl("/ok.zip"), dest("full.zip")), 0);
    const auto events = recorder.waitForFinished(1);
    ch->Close();
    EXPECT_EQ(events.back(), "finished 0 1");
    EXPECT_NE(recorder.message().find(std::strerror(ENOSPC)), std::string::npos) << recorder.message();
    // Clearing up after the failure must not reach through the link and remove the device.
    EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(HttpChannel, BusyUntilCloseAndAbortEndsTheTransfer) {
    CProtocolHTTP* ch = array.at(1);
    ASSERT_NE(ch->GetRequestDownload(server.wurl("/slow"), dest("slow.bin")), 0);
    // The channel is still busy with the slow transfer, so a second request is refused and the
    // first one goes on.
    EXPECT_EQ(ch->GetRequestDownload(server.wurl("/ok.zip"), dest("other.bin")), 0);
    ch->AbortProcess(1);
    // An aborted transfer still reports its end, with result 1 like the other failures. After
    // Close the same channel takes a new download, which shows that the abort leaves nothing
    // behind.
    EXPECT_EQ(recorder.waitForFinished(1).back(), "finished 1 1");
    ch->Close();
    stopSlow = true;
    ASSERT_NE(ch->GetRequestDownload(server.wurl("/ok.zip"), dest("again.zip")), 0);
    EXPECT_EQ(recorder.waitForFinished(2).back(), "finished 1 0");
    ch->Close();
}

TEST_F(HttpChannel, AStalledTransferFails) {
    CProtocolHTTP* ch = array.at(0);
    ch->setStallLimit(1000, 1);  // under 1000 bytes/s for 1 s: the slow path sends a byte a second
    ASSERT_NE(ch->GetRequestDownload(server.wurl("/slow"), dest("stall.bin")), 0);
    // The limit of one second fits well within the five seconds that waitForFinished allows.
    EXPECT_EQ(recorder.waitForFinished(1).back(), "finished 0 1");
    ch->Close();
    EXPECT_FALSE(std::filesystem::exists(folder / "stall.bin"));
}

TEST(PageCache, WritesPlainNamesUnderHtmlOnly) {
    const auto folder = std::filesystem::temp_directory_path() / ("pagecache-" + std::to_string(getpid()));
    // Clears what an earlier run with the same process id may have left, which could otherwise
    // make the checks below pass or fail wrongly.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    CPageCacheUtil cache;
    EXPECT_EQ(cache.HTMLContentsCache("<html>hi</html>", folder.wstring(), L"US_Login.html"), 0);
    std::string text;
    // Only `folder` was created above, so the cache has to make the "html" folder itself.
    ASSERT_TRUE(dova::readFile((folder / "html" / "US_Login.html").string(), text));
    EXPECT_EQ(text, "<html>hi</html>");
    // Names that are empty, consist of dots or contain a slash of either kind are refused with a
    // non-zero result. "../x.html" would climb out of "html" and end up as x.html in `folder`,
    // which is what the check after the loop looks for.
    for (const wchar_t* bad : {L"", L"..", L".", L"../x.html", L"a/b.html", L"a\\b.html"})
        EXPECT_NE(cache.HTMLContentsCache("x", folder.wstring(), bad), 0);
    EXPECT_FALSE(std::filesystem::exists(folder / "x.html"));
    std::filesystem::remove_all(folder);
}
