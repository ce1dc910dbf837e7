// HTTP client calls against an in-process server on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "base/LastError.h"
#include "inet/WinInet.h"
#include "support/LocalHttpServer.h"

namespace {

// Exercises the client calls against a local server whose routes give a large body, an error page,
// an empty body, a redirect, echoed headers and two transfers that break. fetch() runs the whole
// sequence of open, status query, read loop and close, and records each outcome for the tests to
// compare. Time-outs and the offline flag are process-wide, so the tests that change them put them
// back at the end.
class LocalServer {
public:
    LocalServer() {
        auto& http = m_server.http();
        http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(bigBody(), "application/octet-stream");
        });
        http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("not here", "text/plain");
        });
        http.Get("/empty",
                 [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
        http.Get("/moved", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/big"); });
        http.Get("/headers", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(req.get_header_value("Accept") + "|" + req.get_header_value("User-Agent"),
                            "text/plain");
        });
        http.Get("/cut", [](const httplib::Request&, httplib::Response& res) {
            // Announces 1000 bytes but delivers ten, so the client can tell the early end from a
            // complete body.
            res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset > 0) return false;  // drops the connection after ten bytes
                sink.write("0123456789", 10);
                return true;
            });
        });
        http.Get("/stall", [](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000, "text/plain", [](size_t offset, size_t, httplib::DataSink& sink) {
                if (offset == 0) {
                    sink.write("0123456789", 10);
                    return true;
                }
                // Longer than the one-second stall limit the test sets, so the client gives up
                // while the connection is still open.
                std::this_thread::sleep_for(std::chrono::milliseconds(3500));
                return false;
            });
        });
        m_server.start();
    }
    std::wstring url(const char* path) const { return m_server.wurl(path); }
    static const std::string& bigBody() {
        static const std::string body = [] {
            // 3145745 bytes, far above the 64 KiB at which the transfer pauses, so reading it all
            // needs repeated resuming. The odd 17 make the last 16384-byte read a partial one.
            std::string b(3 * 1024 * 1024 + 17, '\0');
            // The first term repeats every 256 bytes; the second adds one every 977, so a lost or
            // swapped block changes the content. Moving by 65536 bytes, for example, shifts it by
            // about 67.
            for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<char>((i * 131 + i / 977) & 0xFF);
            return b;
        }();
        return body;
    }

private:
    dova::test::LocalHttpServer m_server;
};

struct Fetched {
    bool opened = false;
    DWORD status = 0;
    bool readOk = true;
    std::string body;
};

Fetched fetch(const std::wstring& url, DWORD chunk = 16384) {
    Fetched result;
    HINTERNET session = InternetOpenW(L"test-agent", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    // The length 15 is the 11 characters of the header plus two line breaks, the second of which
    // leaves an empty line for the request to skip.
    HINTERNET request =
        InternetOpenUrlW(session, url.c_str(), L"Accept: */*\r\n\r\n", 15, INTERNET_FLAG_RELOAD, 0);
    if (request) {
        result.opened = true;
        DWORD length = sizeof result.status;
        HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &result.status, &length,
                       nullptr);
        std::string buffer(chunk, '\0');
        // Keeps the two ways of stopping apart: a failed read clears readOk, a successful read of
        // 0 bytes is the normal end. Bytes received before a failure stay in the body.
        for (;;) {
            DWORD read = 0;
            if (!InternetReadFile(request, buffer.data(), chunk, &read)) {
                result.readOk = false;
                break;
            }
            if (read == 0) break;
            result.body.append(buffer.data(), read);
        }
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return result;
}

TEST(Internet, BodiesArriveWholeWithTheirStatus) {
    LocalServer server;
    struct Case {
        const char* path;
        DWORD status;
        std::string body;
    } cases[] = {
        {"/big", 200, LocalServer::bigBody()}, {"/moved", 200, LocalServer::bigBody()},
        {"/missing", 404, "not here"},         {"/empty", 200, ""},
        {"/headers", 200, "*/*|test-agent"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Short bodies are read three bytes at a time, so "not here" takes several calls and
        // checks that the unread rest is kept between them.
        Fetched got = fetch(server.url(c.path), c.body.size() > 100 ? 16384 : 3);
        ASSERT_TRUE(got.opened);
        EXPECT_EQ(c.status, got.status);
        EXPECT_TRUE(got.readOk);
        // Compares inside EXPECT_TRUE so that a mismatch prints the size and not megabytes of
        // binary data.
        EXPECT_TRUE(got.body == c.body) << got.body.size() << " bytes";
    }
}

TEST(Internet, BrokenTransfersFailTheRead) {
    LocalServer server;
    // One second without data now counts as a stall, which keeps the /stall case short.
    dova::inet::setTimeouts(5, 1);
    for (const char* path : {"/cut", "/stall"}) {
        SCOPED_TRACE(path);
        Fetched got = fetch(server.url(path));
        // The open succeeds because the first ten bytes arrive; the break shows only in a later
        // read.
        ASSERT_TRUE(got.opened);
        EXPECT_FALSE(got.readOk);
        EXPECT_EQ("0123456789", got.body);
    }
    dova::inet::setTimeouts(15, 30);
}

TEST(Internet, NoServerOrBadHandleFailsTheOpen) {
    // A port just released by a server is refused.
    std::wstring refused;
    {
        LocalServer server;
        refused = server.url("/big");
    }
    HINTERNET session = InternetOpenW(L"a", 0, nullptr, nullptr, 0);
    EXPECT_EQ(nullptr, InternetOpenUrlW(session, refused.c_str(), nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INTERNET_CANNOT_CONNECT, GetLastError());
    // Fails without contacting a server, as requests are limited to http and https.
    EXPECT_EQ(nullptr, InternetOpenUrlW(session, L"ftp://127.0.0.1/x", nullptr, 0, 0, 0));
    // 0x42 lies below the first id the table hands out, so it can't belong to an open handle.
    EXPECT_EQ(nullptr,
              InternetOpenUrlW(reinterpret_cast<HINTERNET>(0x42), L"http://127.0.0.1/", nullptr, 0, 0, 0));
    EXPECT_EQ(ERROR_INVALID_HANDLE, GetLastError());
    // Starts at a value other than 0 to show that the failed read resets it.
    DWORD read = 7;
    char byte;
    EXPECT_FALSE(InternetReadFile(session, &byte, 1, &read));  // a session is no request
    EXPECT_EQ(0u, read);
    EXPECT_TRUE(InternetCloseHandle(session));
    // The first close removed the id, so the second finds nothing.
    EXPECT_FALSE(InternetCloseHandle(session));
}

TEST(Internet, ConnectedStateFollowsTheSeam) {
    DWORD flags = 0;
    EXPECT_TRUE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(0u, flags & INTERNET_CONNECTION_OFFLINE);
    dova::inet::setOffline(true);
    EXPECT_FALSE(InternetGetConnectedState(&flags, 0));
    EXPECT_EQ(INTERNET_CONNECTION_OFFLINE, flags & INTERNET_CONNECTION_OFFLINE);
    dova::inet::setOffline(false);
}

}  // namespace
