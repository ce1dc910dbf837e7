/*
 * Checks the page services without a window: the markup guard, the style comment cutter, the
 * address opener, built-in resources, the fetcher and address resolution. Most tests are a table
 * of inputs with expected results, run through one loop whose failure message identifies the row.
 * The fetch test talks to a local HTTP server whose routes are set up before it starts. The opener
 * test switches on the recording of shell calls, which is shared state, so it clears the list
 * first and switches recording off at the end.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "html/HtmlServices.h"
#include "support/LocalHttpServer.h"
#include "ui/ShellApi.h"

using namespace dova::html;

namespace {
// The count must not be negative: the product with size() is unsigned, so for a non-empty string a
// negative n would ask reserve for a huge size. Zero gives an empty string.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * n);
    for (int i = 0; i < n; ++i) out += s;
    return out;
}
}  // namespace

// The tables separate depth from quantity: 20,000 open divs inside one another are refused, while
// 5,000 closed pairs in a row pass. Unclosed p and li pass as well, so they must not be counted as
// ever deeper nesting. Spans are rewritten in place instead of refusing the page: colspan is
// capped at 1000 and rowspan at 65534, while 0 or a non-number becomes 1.
TEST(MarkupGuard, RefusesHostilePagesAndClampsSpans) {
    struct Case {
        const char* what;
        std::string page;
        bool accepted;
        // Text that must survive in the guarded output, with the attribute's own letter case and
        // quotes; null skips the check.
        const char* mustContain;
    } cases[] = {
        {"plain page", "<html><body><p>a<p>b<table><tr><td>x</table></body></html>", true, "<td>x"},
        {"20,000 nested divs", repeat("<div>", 20000), false, nullptr},
        {"20,000 nested b", repeat("<b>", 20000) + "x", false, nullptr},
        {"20,000 nested tables", repeat("<table><tr><td>", 20000), false, nullptr},
        {"balanced divs in sequence", repeat("<div>x</div>", 5000), true, nullptr},
        {"unclosed paragraphs and items", repeat("<p>a<li>b<br>", 3000), true, nullptr},
        {"colspan 2147483647", "<table><tr><td colspan=2147483647>x</td></tr></table>", true, "colspan=1000"},
        {"rowspan 99999999 quoted", "<table><tr><td rowspan=\"99999999\">x</td></tr></table>", true,
         "rowspan=\"65534\""},
        {"colspan 0", "<td COLSPAN='0'>", true, "COLSPAN='1'"},
        {"colspan not a number", "<td colspan=x9>", true, "colspan=1"},
        {"unterminated table", "<table", true, "<table"},
        {"lone <", "a < b", true, "a < b"},
        {"script text is not markup", "<script>" + repeat("<div>", 1000) + "</script><p>ok", true, "<p>ok"},
        {"1 MB of text", std::string(1024 * 1024 + 1, 'a'), false, nullptr},
    };
    // One call covers three promises: the verdict, a reason for a refusal, and the rewritten text.
    // The strings are declared inside the loop so that no row sees the output of the row before.
    for (const auto& c : cases) {
        std::string out, reason;
        EXPECT_EQ(guardMarkup(c.page, out, reason), c.accepted) << c.what << ": " << reason;
        // A refusal without a reason would leave the caller nothing to report.
        if (!c.accepted) {
            EXPECT_FALSE(reason.empty()) << c.what;
        }
        if (c.mustContain) {
            EXPECT_NE(out.find(c.mustContain), std::string::npos) << c.what << ": " << out;
        }
    }
}

TEST(Opener, OnlyWebAndMailAddressesAreOpened) {
    struct Case {
        const wchar_t* url;
        bool allowed;
    } cases[] = {
        {L"http://example.com/a;b $(touch x) c", true},
        {L"https://example.com", true},
        {L"HTTPS://EXAMPLE.COM", true},
        {L"mailto:someone@example.com?subject=hi", true},
        {L"mailto:someone@example.com?subject=x&attach=/etc/passwd", false},
        {L"mailto:a@b?Attachment=~/.ssh/id_rsa", false},
        {L"file:///etc/passwd", false},
        {L"javascript:alert(1)", false},
        {L"/usr/bin/xterm", false},
        {L"ftp://example.com", false},
        {L"http://", false},
        {L"http://example.com/\r\nX-Header: 1", false},
        {L"", false},
    };
    // The message gives the length of the address, not its text.
    for (const auto& c : cases) EXPECT_EQ(isOpenableAddress(c.url), c.allowed) << std::wstring(c.url).size();

    dova::ui::recordShellCalls(true);
    // Calls left over from earlier code would upset the count below.
    dova::ui::clearShellCalls();
    const std::wstring hostile = L"http://example.com/a;b $(touch x) c";
    EXPECT_TRUE(openAddress(nullptr, hostile));
    EXPECT_FALSE(openAddress(nullptr, L"file:///etc/passwd"));
    EXPECT_FALSE(openAddress(nullptr, L"mailto:a@b?attach=/etc/passwd"));
    auto calls = dova::ui::shellCalls();
    // Three addresses were tried and one was allowed, so a second entry would mean that a refused
    // address was still launched. It is an ASSERT because the next lines index calls[0].
    ASSERT_EQ(calls.size(), 1u);
    // The program and the address, nothing else: had the address been split at its spaces, there
    // would be more entries.
    ASSERT_EQ(calls[0].argv.size(), 2u);
    EXPECT_EQ(calls[0].argv[1], "http://example.com/a;b $(touch x) c");  // one argument, no shell
    dova::ui::recordShellCalls(false);
}

// Registers a page under a name, finds it again by that name, and checks the shape of the address
// built from it.
TEST(Resources, RegisteredNamesAreFoundByTheirAddressName) {
    const char page[] = "<html><body>built in</body></html>";
    // The size leaves out the terminating NUL of the array. If it were counted, the string found
    // below would be one byte longer than the page and the comparison would fail.
    registerResource("136", page, sizeof page - 1);
    std::string out;
    ASSERT_TRUE(findResource("136", out));
    EXPECT_EQ(out, page);
    EXPECT_FALSE(findResource("137", out));
    std::string addr = resourceAddress("136");
    EXPECT_EQ(addr.rfind("res:///", 0), 0u) << addr;  // res:// + an absolute program path
    // The last four characters are the slash and the three-digit name, so the name is the final
    // path segment.
    EXPECT_EQ(addr.substr(addr.size() - 4), "/136");
}

// The server's handlers produce one failure kind apiece: too many redirects, a redirect to another
// scheme, a body over the limit, a late answer and an error status. Rows that must fail also have
// to carry an error text.
TEST(Fetch, LimitsOnRedirectsSizeSchemesAndTime) {
    dova::test::LocalHttpServer server;
    auto& http = server.http();
    http.Get("/page", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>hi</p>", "text/html");
    });
    // /hop/n takes n + 1 redirects to reach /page, since /hop/0 still redirects once. So /hop/4
    // needs five and must succeed, while /hop/5 needs six and must fail, which pins the limit at
    // five.
    http.Get(R"(/hop/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        int n = std::stoi(req.matches[1]);
        res.set_redirect(n == 0 ? server.url("/page") : server.url("/hop/" + std::to_string(n - 1)));
    });
    http.Get("/tofile",
             [](const httplib::Request&, httplib::Response& res) { res.set_redirect("file:///etc/passwd"); });
    // 64 KB is twice the maxBytes of 32 KB set below.
    http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(64 * 1024, 'x'), "text/html");
    });
    http.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
        // Longer than the 500 ms that the impatient limits allow, so the fetch has to give up
        // before the answer comes.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        res.set_content("late", "text/html");
    });
    http.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.start();

    FetchLimits limits;
    limits.maxBytes = 32 * 1024;
    // Generous for answers that come at once (a sanitizer build is slow); the slow page
    // has its own short limit.
    limits.totalTimeoutMs = 4000;
    // Copied after maxBytes and the general timeout are set, so it differs from limits in the
    // timeout alone.
    FetchLimits impatient = limits;
    impatient.totalTimeoutMs = 500;
    // Stays false throughout, so no failure here comes from cancelling.
    std::atomic<bool> cancel{false};
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {{"/page", true}, {"/hop/4", true}, {"/hop/5", false},  {"/tofile", false},
                 {"/big", false}, {"/slow", false}, {"/missing", false}};
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        const bool slow = std::string(c.path) == "/slow";
        FetchResult r = curlFetch(server.url(c.path), slow ? impatient : limits, cancel);
        EXPECT_EQ(r.ok, c.ok) << c.path << ": " << r.error;
        if (!c.ok) {
            EXPECT_FALSE(r.error.empty()) << c.path;
        }
        // The bound lies above the 4000 ms timeout, so even a fetch that runs into its limit has
        // to return in time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << c.path;
    }
    // Three redirects, well within the limit: the result must name the address where the chain
    // ended, not the one asked for.
    FetchResult hop = curlFetch(server.url("/hop/2"), limits, cancel);
    EXPECT_EQ(hop.finalUrl, server.url("/page"));
    EXPECT_EQ(hop.body, "<p>hi</p>");
    // Only web addresses reach the fetcher.
    EXPECT_FALSE(fetch("file:///etc/passwd", limits, cancel).ok);
}

// A plain name replaces the last segment of the base path, and the base's query and fragment are
// dropped: /a/b.html?q=1#f with c.html gives /a/c.html. Climbing above the root stops there, so
// four ".." steps from /tmp/d end at /x. A reference of the form //host keeps the scheme of the
// base, and a bare fragment replaces the old one. References with a scheme of their own come back
// unchanged, as does a name set against about:blank, which has no path to resolve in.
TEST(Addresses, RelativeLinksResolveAgainstThePage) {
    struct Case {
        const char* base;
        const char* ref;
        const char* expected;
    } cases[] = {
        {"file:///tmp/d/links.htm", "next.htm", "file:///tmp/d/next.htm"},
        {"file:///tmp/d/links.htm", "../up/x.png", "file:///tmp/up/x.png"},
        {"file:///tmp/d/links.htm", "../../../../x", "file:///x"},
        {"http://h:8/a/b.html?q=1#f", "c.html", "http://h:8/a/c.html"},
        {"http://h:8/a/b.html", "/root.css", "http://h:8/root.css"},
        {"http://h:8/a/b.html", "//other/x", "http://other/x"},
        {"http://h:8/a/b.html#old", "#RECONNECT_NAVIGATE", "http://h:8/a/b.html#RECONNECT_NAVIGATE"},
        {"http://h:8", "x?y=1", "http://h:8/x?y=1"},
        {"res:///opt/dova/dova/136", "logo.png", "res:///opt/dova/dova/logo.png"},
        {"http://h/a.html", "app:refresh", "app:refresh"},
        {"http://h/a.html", "mailto:a@b", "mailto:a@b"},
        {"about:blank", "x.htm", "x.htm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(resolveAddress(c.base, c.ref), c.expected) << c.base << " + " << c.ref;
}

TEST(MarkupGuard, UnclosedStyleCommentsEndTheSheet) {
    struct Case {
        const char* sheet;
        const char* kept;
    } cases[] = {
        {"p{color:red}", "p{color:red}"},
        {"p{} /* note */ b{}", "p{} /* note */ b{}"},
        {"p{} @/*", "p{} @"},
        {"/* a */ p{} /* b", "/* a */ p{} "},
        {"/*/ p{}", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(dova::html::closeStyleComments(c.sheet), c.kept) << c.sheet;
    std::string out, reason;
    ASSERT_TRUE(dova::html::guardMarkup("<p>a</p><STYLE>@/*</STYLE><p>/* b</p>", out, reason));
    EXPECT_EQ(out, "<p>a</p><STYLE>@</STYLE><p>/* b</p>");  // only style text is touched
}
