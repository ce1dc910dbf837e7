// Pages on https: a redirect to plain http is refused, certificates follow the CA setting.
#include <gtest/gtest.h>

#include <atomic>

#include "fakeserver/FakeContentServer.h"
#include "html/HtmlServices.h"
#include "inet/WinInet.h"

namespace {

// Directory with the server certificate, its key and the CA file, set by the build.
const std::string kTls = DOVA_TEST_TLS_DIR;

TEST(HttpsFetch, AnHttpsPageNeverFallsBackToHttp) {
    dova::fakeserver::FakeContentServer secure, plain;
    ASSERT_TRUE(secure.useTls(kTls + "/server.pem", kTls + "/server.key"));
    ASSERT_TRUE(secure.start() && plain.start());
    secure.serve("/page.html", "<p>secure</p>");
    plain.serve("/page.html", "<p>plain</p>");
    secure.redirect("/downgrade.html", plain.url("/page.html"));
    // Must come before the fetches, so that the server's certificate can be checked against this
    // CA.
    dova::inet::setCaFile(kTls + "/ca.pem");
    std::atomic<bool> cancel{false};
    const dova::html::FetchLimits limits;
    // This fetch has to succeed first: it shows that the certificate is accepted, so the refusal
    // below is due to the redirect.
    const auto ok = dova::html::curlFetch(secure.url("/page.html"), limits, cancel);
    EXPECT_TRUE(ok.ok) << ok.error;
    EXPECT_EQ(ok.body, "<p>secure</p>");
    const auto down = dova::html::curlFetch(secure.url("/downgrade.html"), limits, cancel);
    EXPECT_FALSE(down.ok);
    EXPECT_TRUE(down.body.empty());
    // The plain server must not even have been asked; an empty body alone would not prove that.
    EXPECT_EQ(plain.httpRequestCount("/page.html"), 0);
    dova::inet::setCaFile("");
}

}  // namespace
