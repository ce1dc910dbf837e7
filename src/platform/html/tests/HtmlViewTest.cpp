#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "support/HangGuard.h"
#include "../../ui/tests/UiTestUtil.h"
#include "base/Unicode.h"
#include "gdi/GdiSurface.h"
#include "html/HtmlView.h"
#include "support/LocalHttpServer.h"

namespace fs = std::filesystem;
using dova::ui::pumpPending;

namespace {

// A view that records its events and can cancel addresses.
class RecordingView : public CHtmlView {
public:
    // Event texts in order of arrival: "before", "navigated" or "complete", then the address.
    std::vector<std::wstring> events;
    // Addresses that start with this are cancelled; while it is empty nothing is.
    std::wstring cancelPrefix;
    // Grows with each completed document and is never reset, so waiting code compares it with a
    // value read earlier.
    int completes = 0;

protected:
    void OnBeforeNavigate2(LPCWSTR url, DWORD, LPCWSTR target, const std::vector<BYTE>&, LPCWSTR,
                           BOOL* cancel) override {
        events.push_back(L"before " + std::wstring(url) +
                         (target && *target ? L" " + std::wstring(target) : L""));
        if (!cancelPrefix.empty() && std::wstring(url).rfind(cancelPrefix, 0) == 0) *cancel = TRUE;
    }
    void OnNavigateComplete2(LPCWSTR url) override { events.push_back(L"navigated " + std::wstring(url)); }
    void OnDocumentComplete(LPCWSTR url) override {
        events.push_back(L"complete " + std::wstring(url));
        ++completes;
    }
};

// Pumps until the condition holds or five seconds pass.
template <class F>
bool pumpUntil(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The condition is tested ahead of the clock, so one that already holds succeeds without
    // pumping at all.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        // Sleeps only when no message was handled: a busy queue is drained at full speed, and an
        // idle wait for a loader does not spin.
        if (pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// The window, view and directory are made anew for each test, so the events and history of one
// test do not reach the next.
struct ViewFixture : ::testing::Test {
    HWND top = nullptr;
    RecordingView view;
    fs::path dir;
    void SetUp() override {
        // The backend has to be chosen before the first window is created.
        dova::ui::initBackend("headless");
        top = makeTop(400, 300);
        ASSERT_TRUE(view.Create(WS_VISIBLE, CRect(0, 0, 400, 300), CWnd::FromHandle(top), 100));
        // The process id keeps test processes that run side by side out of each other's pages.
        dir = fs::temp_directory_path() / ("dova_html_" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override {
        // The child goes before its parent, while its own window is still valid.
        view.DestroyWindow();
        DestroyWindow(top);
        fs::remove_all(dir);
    }
    std::wstring writePage(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return L"file://" + (dir / name).wstring();
    }
    bool navigateAndWait(const std::wstring& url) {
        // Read before navigating, because a load may complete inside Navigate2 itself; reading it
        // afterwards would miss that and wait out the full five seconds.
        int before = view.completes;
        view.Navigate2(url.c_str());
        return pumpUntil([&] { return view.completes > before; });
    }
    // Captures the top window, which matches view coordinates because the view sits at its origin.
    // The alpha byte is masked off, so a real colour never exceeds 0xFFFFFF and the failure value
    // 0xDEADBEEF cannot be mistaken for one. Every call takes a fresh capture.
    std::uint32_t pixel(int x, int y) {
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        if (!dova::ui::captureWindow(top, px, w, h) || x >= w || y >= h) return 0xDEADBEEF;
        return px[static_cast<size_t>(y) * w + x] & 0xFFFFFF;
    }
};

}  // namespace

// Blank, file and resource addresses must give the same three events in the same order.
TEST_F(ViewFixture, LocalAddressesCompleteWithEventsInOrder) {
    const char page[] = "<html><head><title>Res page</title></head><body>from resource</body></html>";
    dova::html::registerResource("201", page, sizeof page - 1);
    const std::wstring file = writePage("a.htm", "<html><body><p>hello</p></body></html>");
    const std::wstring res = dova::utf8ToWide(dova::html::resourceAddress("201"));
    for (const std::wstring& url : {std::wstring(L"about:blank"), file, res}) {
        // Dropped per address so that the indexes below start at this navigation.
        view.events.clear();
        ASSERT_TRUE(navigateAndWait(url)) << url.size();
        ASSERT_EQ(view.events.size(), 3u);
        EXPECT_EQ(view.events[0], L"before " + url);
        EXPECT_EQ(view.events[1], L"navigated " + url);
        EXPECT_EQ(view.events[2], L"complete " + url);
        ASSERT_NE(view.GetHtmlDocument(), nullptr);
    }
    // The resource address comes last in the loop, so the title, source and location checked here
    // belong to it.
    EXPECT_EQ(std::wstring(view.GetHtmlDocument()->GetTitle()), L"Res page");
    EXPECT_EQ(view.GetHtmlDocument()->GetSource(), page);
    EXPECT_EQ(std::wstring(view.GetLocationURL()), res);
}

// A cancelled navigation must leave the earlier page in place and raise no event after the
// "before" one.
TEST_F(ViewFixture, CancelledNavigationLoadsNothing) {
    ASSERT_TRUE(navigateAndWait(writePage("a.htm", "<p>first</p>")));
    const CString before = view.GetLocationURL();
    view.cancelPrefix = L"file://";
    view.events.clear();
    // Calls Navigate2 directly: no completion is expected, so navigateAndWait would run into its
    // timeout.
    view.Navigate2(writePage("b.htm", "<p>second</p>").c_str());
    pumpPending();
    ASSERT_EQ(view.events.size(), 1u);
    EXPECT_EQ(std::wstring(view.GetLocationURL()), std::wstring(before));
}

// A missing file, an unknown module and an unsupported scheme must all complete instead of leaving
// the view waiting. The location moves to the error page while the events keep the requested
// address.
TEST_F(ViewFixture, FailuresEndOnTheErrorPageAtAResourceAddress) {
    const std::wstring missing = L"file://" + (dir / "nothing.htm").wstring();
    struct Case {
        std::wstring url;
    } cases[] = {{missing}, {L"res:///no/such/module/999"}, {L"gopher://x"}};
    for (const auto& c : cases) {
        ASSERT_TRUE(navigateAndWait(c.url));
        EXPECT_EQ(std::wstring(view.GetLocationURL()).rfind(L"res://", 0), 0u);
        EXPECT_EQ(view.events.back(), L"complete " + c.url);  // events name the address asked for
        EXPECT_FALSE(view.LastError().empty());
    }
}

// Refused pages must end on the error page, and accepted ones must load and paint; both have to
// finish within the time bound. The two large word pages hold 900,000 and 921,600 bytes, just
// under the 1,048,576 of a megabyte, so they pass the guard and put the load on the layout
// instead.
TEST_F(ViewFixture, HostileMarkupIsBoundedAndShowsTheErrorPage) {
    auto rep = [](const std::string& s, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += s;
        return out;
    };
    struct Case {
        const char* what;
        std::string page;
        bool refused;
    } cases[] = {
        {"nested tables", rep("<table><tr><td>", 20000), true},
        {"nested b", rep("<b>", 20000), true},
        {"nested div", rep("<div>", 20000), true},
        {"colspan", "<table><tr><td colspan=2147483647>a</td><td>b</td></tr></table>", false},
        {"rowspan", "<table><tr><td rowspan=99999999>a</td></tr><tr><td>b</td></tr></table>", false},
        {"unterminated table", "<table", false},
        {"an unclosed comment after @ in a style", "<style>@/*</style><p>x</p>", false},
        {"a style that never ends", "<style>p{color:red} @/* x", false},
        {"lone lt", "<", false},
        {"font size 1e9", "<font size=1000000000>big</font><p style='font-size:1e9px'>x</p>", false},
        {"1 MB of text", std::string(1024 * 1024 + 10, 'w'), true},
        {"900 KB of words", rep("word ", 180000), false},
        {"900 KB of one word", std::string(900 * 1024, 'w'), false},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        ASSERT_TRUE(navigateAndWait(writePage("h.htm", c.page))) << c.what;
        bool onError = std::wstring(view.GetLocationURL()).rfind(L"res://", 0) == 0;
        EXPECT_EQ(onError, c.refused) << c.what << " " << view.LastError();
        // Painting falls inside the measured time, so a page that loads quickly but draws slowly
        // also fails.
        pumpPending();  // paints
        EXPECT_LT(std::chrono::steady_clock::now() - start, dova::test::hangBound(20)) << c.what;
    }
}

// The visits build a history of index page, /gone and closed port, which the GoBack calls then
// walk in reverse.
TEST_F(ViewFixture, HttpPagesCompleteAndFailedFetchesShowTheErrorPage) {
    dova::test::LocalHttpServer server;
    server.http().Get("/index.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html><body><a href='next.html'>next</a></body></html>", "text/html");
    });
    server.http().Get("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    server.start();
    const std::wstring url = server.wurl("/index.html");
    ASSERT_TRUE(navigateAndWait(url));
    EXPECT_EQ(std::wstring(view.GetLocationURL()), url);
    EXPECT_NE(view.GetHtmlDocument()->GetSource().find("next.html"), std::string::npos);

    ASSERT_TRUE(navigateAndWait(server.wurl("/gone")));
    EXPECT_EQ(std::wstring(view.GetLocationURL()).rfind(L"res://", 0), 0u);

    // Nothing listens on a closed port: the fetch fails quickly.
    ASSERT_TRUE(navigateAndWait(L"http://127.0.0.1:1/"));
    EXPECT_EQ(std::wstring(view.GetLocationURL()).rfind(L"res://", 0), 0u);

    // Back to the page before; Refresh reloads it with a document complete of its own.
    ASSERT_TRUE(view.GoBack());
    // Waits for the view to become idle rather than for a completion count.
    ASSERT_TRUE(pumpUntil([&] { return !view.GetBusy(); }));
    EXPECT_EQ(std::wstring(view.GetLocationURL()).rfind(L"res://", 0), 0u);  // /gone again
    ASSERT_TRUE(view.GoBack());
    ASSERT_TRUE(pumpUntil([&] { return !view.GetBusy(); }));
    EXPECT_EQ(std::wstring(view.GetLocationURL()), url);
    // Taken just before Refresh, so that the completions of the earlier visits do not satisfy the
    // wait.
    int completes = view.completes;
    view.Refresh();
    ASSERT_TRUE(pumpUntil([&] { return view.completes > completes; }));
}

// Links that leave the view must reach the opener and not navigate, while a plain link loads in
// place.
TEST_F(ViewFixture, LinkClicksPassBeforeNavigateAndBlankTargetsReachTheOpener) {
    std::vector<std::wstring> opened;
    // Collects the addresses in a list, so the test can check what was handed over.
    view.SetOpener([&](const std::wstring& u) { opened.push_back(u); });
    const std::wstring next = writePage("next.htm", "<p>next page</p>");
    const std::wstring page = writePage(
        "links.htm",
        "<html><body style='margin:0;font-size:20px'>"
        "<div style='height:30px'><a href='next.htm'>same window</a></div>"
        "<div style='height:30px'><a href='http://example.com/x' target='_blank'>new window</a></div>"
        "<div style='height:30px'><a href='mailto:a@example.com'>mail</a></div>"
        "</body></html>");
    ASSERT_TRUE(navigateAndWait(page));
    pumpPending();
    // The body has no margin and the rows are 30 pixels high, so y = 10, 40 and 70 fall in the
    // first, second and third link; x = 5 hits the start of the text.
    auto click = [&](int y) {
        dova::ui::injectClick(view.m_hWnd, 5, y);
        pumpPending();
    };
    // The two outside links go first, because clicking the first row replaces the page they stand
    // on.
    click(40);
    click(70);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0], L"http://example.com/x");
    EXPECT_EQ(opened[1], L"mailto:a@example.com");
    // A link for a new window passes through the before-navigate event too, with its target, so a
    // host can see it there.
    EXPECT_NE(std::find(view.events.begin(), view.events.end(), L"before http://example.com/x _blank"),
              view.events.end());
    click(10);
    ASSERT_TRUE(pumpUntil([&] { return std::wstring(view.GetLocationURL()) == next; }))
        << dova::wideToUtf8(view.events.back()) << " at "
        << dova::wideToUtf8(std::wstring(view.GetLocationURL()));
}

// Sixty paragraphs are far taller than the 300 pixel view, so the bar shows at first. Setting the
// body's scroll to "no" must hide it at once, without pumping, and clear the window's style bit as
// well.
TEST_F(ViewFixture, BodyScrollAttributeControlsTheScrollBar) {
    std::string tall = "<html><body>";
    for (int i = 0; i < 60; ++i) tall += "<p>line</p>";
    tall += "</body></html>";
    ASSERT_TRUE(navigateAndWait(writePage("tall.htm", tall)));
    EXPECT_TRUE(view.VerticalScrollShown());
    CHtmlDocument* doc = view.GetHtmlDocument();
    ASSERT_TRUE(doc->HasBody());
    EXPECT_TRUE(doc->SetBodyScroll(L"no"));
    EXPECT_EQ(std::wstring(doc->GetBodyScroll()), L"no");
    EXPECT_FALSE(view.VerticalScrollShown());
    EXPECT_EQ(view.GetStyle() & WS_VSCROLL, 0u);
}

// Samples pixels instead of comparing a whole picture, so small differences in font rendering do
// not matter.
TEST_F(ViewFixture, PageWithTableImageAndLinkDraws) {
    // Opaque red, with alpha in the top byte.
    std::vector<std::uint32_t> red(16 * 16, 0xFFFF0000u);
    dova::gdi::writePng((dir / "red.png").string(), red, 16, 16, true);
    const std::wstring page = writePage("golden.htm",
                                        "<html><body style='margin:0;background:#ffffff'>"
                                        "<table border=1 cellspacing=0 style='background:#00ff00'><tr><td "
                                        "style='width:50px;height:20px'>a</td>"
                                        "<td><img src='red.png' width=16 height=16></td></tr></table>"
                                        "<a href='x.htm' style='color:#0000ff'>link</a></body></html>");
    ASSERT_TRUE(navigateAndWait(page));
    EXPECT_GT(view.DocumentHeight(), 20);
    // The green table, the red image in the second cell, white page below.
    EXPECT_EQ(pixel(30, 5), 0x00FF00u);
    bool sawRed = false;
    // Searches a range because the exact place of the image depends on borders and padding. The
    // first cell is at least 50 pixels wide, so the image cannot start before that.
    for (int x = 50; x < 80 && !sawRed; ++x)
        for (int y = 0; y < 24 && !sawRed; ++y) sawRed = pixel(x, y) == 0xFF0000u;
    EXPECT_TRUE(sawRed);
    EXPECT_EQ(pixel(300, 250), 0xFFFFFFu);
    bool sawBlue = false;
    // Glyph edges are blended with the white page, so no exact blue is asked for. Low red together
    // with high blue rules out white, whose red is 0xFF, and the table's green, whose blue is 0.
    for (int x = 0; x < 40 && !sawBlue; ++x)
        for (int y = 24; y < 60 && !sawBlue; ++y)
            sawBlue = (pixel(x, y) & 0xFF) > 0x80 && (pixel(x, y) >> 16) < 0x60;
    EXPECT_TRUE(sawBlue);
}

// Import cycles must end and still apply the rules that follow the import. A file page may load a
// local sheet, while a page served over http may not.
TEST_F(ViewFixture, StyleSheetImportsEndAndRemotePagesReadNoLocalFiles) {
    // Pages are white; a sheet that applies paints a red block at the top.
    const std::string red = "body{margin:0} p{margin:0;height:100px;background:#ff0000}";
    std::ofstream(dir / "red.css") << red;
    std::ofstream(dir / "loop.css") << "@import url(loop.css);\n" << red;
    // Holds no rule of its own: red can appear only if b.css is loaded through it, so cutting the
    // cycle too early would show.
    std::ofstream(dir / "a.css") << "@import url(b.css);";
    std::ofstream(dir / "b.css") << "@import url(a.css);\n" << red;
    const std::string redSheet = "file://" + (dir / "red.css").string();
    struct Case {
        const char* what;
        std::string head;
    } cases[] = {
        {"a sheet by relative address", "<link rel='stylesheet' href='red.css'>"},
        {"a sheet importing itself", "<link rel='stylesheet' href='loop.css'>"},
        {"an inline style importing it", "<style>@import url(loop.css);</style>"},
        {"two sheets importing each other", "<link rel='stylesheet' href='a.css'>"},
        {"a local sheet by file address", "<link rel='stylesheet' href='" + redSheet + "'>"},
    };
    for (const auto& c : cases) {
        const std::string page = "<html><head>" + c.head + "</head><body><p>hello</p></body></html>";
        ASSERT_TRUE(navigateAndWait(writePage("p.htm", page))) << c.what;
        pumpPending();
        // The sheet removes the margins and makes the paragraph 100 pixels high, so y = 50 lies
        // inside the block; without the sheet this spot is white.
        EXPECT_EQ(pixel(200, 50), 0xFF0000u) << c.what;
    }

    // The same sheet named by a page from the network is not read.
    dova::test::LocalHttpServer server;
    const std::string remote =
        "<html><head><link rel='stylesheet' href='" + redSheet + "'></head><body><p>hello</p></body></html>";
    server.http().Get("/page.html", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(remote, "text/html");
    });
    server.start();
    ASSERT_TRUE(navigateAndWait(server.wurl("/page.html")));
    pumpPending();
    // Makes sure the white pixel below comes from the served page and not from an error page.
    EXPECT_EQ(std::wstring(view.GetLocationURL()), server.wurl("/page.html"));
    EXPECT_EQ(pixel(200, 50), 0xFFFFFFu);
}
