// https through the WinInet calls: certificates checked against the CA setting, and a
// transfer that starts on https never follows a redirect to plain http.
#include <gtest/gtest.h>

#include <string>

#include "base/LastError.h"
#include "fakeserver/FakeContentServer.h"
#include "inet/WinInet.h"

namespace {

// Runs one table of addresses through the WinInet calls against three in-process servers: one with
// a certificate the test CA accepts, one on plain http and one self-signed. get() opens a session
// and a request for each address and reduces the outcome to a text that can be compared. The CA
// setting is process-wide and read at each open, so it is set before the first fetch and emptied
// for the last one.
const std::string kTls = DOVA_TEST_TLS_DIR;

// Widens char by char, which is right only for ASCII addresses.
std::wstring wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// The body of `url`, or "failed".
std::string get(const std::string& url) {
    HINTERNET session = InternetOpenW(L"test", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0);
    HINTERNET request = InternetOpenUrlW(session, wide(url).c_str(), nullptr, 0, INTERNET_FLAG_RELOAD, 0);
    std::string body = "failed";
    if (request) {
        body.clear();
        char buffer[4096];
        DWORD got = 0;
        while (InternetReadFile(request, buffer, sizeof buffer, &got) && got > 0) body.append(buffer, got);
        InternetCloseHandle(request);
    }
    InternetCloseHandle(session);
    return body;
}

TEST(Https, CertificatesAreCheckedAndHttpsNeverFallsBackToHttp) {
    dova::fakeserver::FakeContentServer secure, plain, selfSigned;
    ASSERT_TRUE(secure.useTls(kTls + "/server.pem", kTls + "/server.key"));
    ASSERT_TRUE(selfSigned.useTls(kTls + "/self-signed.pem", kTls + "/self-signed.key"));
    ASSERT_TRUE(secure.start() && plain.start() && selfSigned.start());
    // All three offer the same page, so a "failed" comes from the certificate or the redirect and
    // not from a missing page.
    for (auto* s : {&secure, &plain, &selfSigned}) s->serve("/list.xml", "<list/>");
    secure.redirect("/downgrade.xml", plain.url("/list.xml"));
    secure.redirect("/moved.xml", "@HTTP@/list.xml");
    plain.redirect("/upgrade.xml", secure.url("/list.xml"));
    dova::inet::setCaFile(kTls + "/ca.pem");
    struct Case {
        const char* name;
        std::string url;
        const char* body;
    } cases[] = {
        {"https", secure.url("/list.xml"), "<list/>"},
        {"https to https", secure.url("/moved.xml"), "<list/>"},
        {"http to https", plain.url("/upgrade.xml"), "<list/>"},
        {"downgrade to http", secure.url("/downgrade.xml"), "failed"},
        {"self-signed", selfSigned.url("/list.xml"), "failed"},
    };
    for (const Case& c : cases) EXPECT_EQ(get(c.url), c.body) << c.name;
    // The failed body alone wouldn't show whether the plain server was contacted. The http to
    // https case asks it only for /upgrade.xml, so the count must stay 0.
    EXPECT_EQ(plain.httpRequestCount("/list.xml"), 0);
    dova::inet::setCaFile("");
    EXPECT_EQ(get(secure.url("/list.xml")), "failed") << "the test CA is not in the system's store";
}

}  // namespace
