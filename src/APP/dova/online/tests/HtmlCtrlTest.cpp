// The HTML control's page cache against the fake server's pages.
#include <fstream>
#include <thread>

#include "FakeHost.h"
#include "OnlineFixture.h"
#include "online/TessiHtmlCtrl.h"
#include "ui/UiSystem.h"

using namespace online_test;
using dova::fakeserver::HttpFault;

namespace {

// Runs the HTML control in a headless dialog against pages of the fake server and checks what it
// shows and what it leaves in the cache folder below the fixture's root. The dialog has one static
// placeholder, 1066, and each control is created over it. Loading goes on while messages are
// pumped, so a test starts a load, pumps until the expected address has settled and then looks at
// the cache. Tests that use several controls destroy each window before making the next, which
// lets a fresh placeholder be put in.
const DialogTemplate& pageTemplate() {
    static const DialogTemplate t = [] {
        DialogTemplate d;
        d.cx = 400;
        d.cy = 300;
        d.items = {{L"Static", L"HTML", 1066, 0, 0, 400, 300, 0}};
        return d;
    }();
    return t;
}

class Page : public ServerFixture {
protected:
    // The backend must be chosen before the dialog is created, and the host needs the manager that
    // the base class sets up.
    void SetUp() override {
        ServerFixture::SetUp();
        dova::ui::initBackend("headless");
        host = std::make_unique<FakeHost>(root.wstring(), manager.get());
        server.serve("/US_Login.html", "<html><body><p>login page</p></body></html>");
        server.serve("/Other.html", "<html><body><p>other</p></body></html>");
        ASSERT_TRUE(dialog.Create(&pageTemplate()));
    }
    void TearDown() override {
        // The control goes before the dialog that is its parent, and both go before the base class
        // takes down the server and manager.
        ctrl.reset();
        dialog.DestroyWindow();
        ServerFixture::TearDown();
    }
    std::unique_ptr<CTessiHtmlCtrl> makeCtrl() {
        // A placeholder of its own for each control (creating one over it takes the placeholder's place).
        if (!::GetDlgItem(dialog.GetSafeHwnd(), 1066))
            ::CreateWindowExW(0, L"Static", L"HTML", WS_CHILD | WS_VISIBLE, 0, 0, 400, 300,
                              dialog.GetSafeHwnd(), reinterpret_cast<HMENU>(static_cast<INT_PTR>(1066)),
                              nullptr, nullptr);
        auto c = std::make_unique<CTessiHtmlCtrl>(host.get());
        EXPECT_NE(c->CreateOverControl(1066, &dialog), 0);
        return c;
    }
    // Pumps until the control shows an address starting with `prefix` and stays idle (5 s at most).
    bool showsWithin(CTessiHtmlCtrl& c, const std::wstring& prefix) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            // Sleeps just when no message was waiting, so a busy queue is worked off without
            // pauses.
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
            const std::wstring shown = c.GetLocationURL().GetString();
            if (!c.GetBusy() && shown.rfind(prefix, 0) == 0 && c.documentComplete) {
                // Messages still queued may move the control on to another page, for example from
                // a failed address to its fallback. The address counts only if it is still there
                // after one more round.
                dova::ui::pumpPending();
                if (std::wstring(c.GetLocationURL().GetString()).rfind(prefix, 0) == 0) return true;
            }
        }
        return false;
    }
    void loadPage(CTessiHtmlCtrl& c, const std::string& path, const wchar_t* local) {
        c.loadURL(CString(w(server.url(path)).c_str()), CString(local), true);
    }
    fs::path cached(const char* name) const { return root / "Caching" / "html" / name; }

    std::unique_ptr<FakeHost> host;
    CDialog dialog;
    std::unique_ptr<CTessiHtmlCtrl> ctrl;
};

std::string readText(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

// The first page is stored byte for byte under its local name. The second load in the same control
// shows its page but writes no file, though it too was given a name.
TEST_F(Page, OnlyTheFirstPageOfAControlIsCached) {
    ctrl = makeCtrl();
    loadPage(*ctrl, "/US_Login.html", L"US_Login.html");
    ASSERT_TRUE(showsWithin(*ctrl, w(server.url("/US_Login.html"))));
    EXPECT_TRUE(ctrl->isCached());
    EXPECT_EQ(readText(cached("US_Login.html")), "<html><body><p>login page</p></body></html>");
    loadPage(*ctrl, "/Other.html", L"Other.html");
    ASSERT_TRUE(showsWithin(*ctrl, w(server.url("/Other.html"))));
    EXPECT_FALSE(fs::exists(cached("Other.html")));
}

TEST_F(Page, AFailedNavigationShowsTheCachedCopyElseTheNotFoundPage) {
    fs::create_directories(root / "Caching" / "html");
    std::ofstream(cached("US_Login.html")) << "<html><body>cached copy</body></html>";
    // An unchanged write time shows that the copy was not written again, which comparing the text
    // alone would not reveal.
    const auto stamp = fs::last_write_time(cached("US_Login.html"));
    // The fault stays set for the whole test, so the first row of the table below meets it too,
    // this time with no copy to fall back on.
    server.setHttpFault("/US_Login.html", HttpFault::ServerError);
    ctrl = makeCtrl();
    loadPage(*ctrl, "/US_Login.html", L"US_Login.html");
    ASSERT_TRUE(showsWithin(*ctrl, L"file://"));
    EXPECT_NE(std::wstring(ctrl->GetLocationURL().GetString()).find(L"Caching/html/US_Login.html"),
              std::wstring::npos);
    // The cached copy is a file:// page: never cached again.
    EXPECT_FALSE(ctrl->isCached());
    EXPECT_EQ(fs::last_write_time(cached("US_Login.html")), stamp);
    // The distance from the folder's first entry to the end is its number of entries: the prepared
    // copy and nothing else.
    EXPECT_EQ(std::distance(fs::directory_iterator(root / "Caching" / "html"), fs::directory_iterator()), 1);

    // A null url stands for the server's failing login page; an empty one is passed to the control
    // as it is.
    struct Case {
        const char* what;
        const wchar_t* url;
        const wchar_t* local;
    } notFound[] = {
        {"failed navigation without a copy", nullptr, L"Missing.html"},
        {"empty address, empty name", L"", L""},
        {"empty address, name not cached", L"", L"Nothing.html"},
    };
    for (const auto& c : notFound) {
        auto other = makeCtrl();
        if (c.url)
            other->loadURL(CString(c.url), CString(c.local), true);
        else
            loadPage(*other, "/US_Login.html", c.local);
        EXPECT_TRUE(showsWithin(*other, L"res://")) << c.what;
        EXPECT_NE(std::wstring(other->GetLocationURL().GetString()).find(L"/136"), std::wstring::npos)
            << c.what;
        // The window has to go before the next round, where makeCtrl puts in a new placeholder if
        // 1066 is no longer found.
        other->DestroyWindow();
    }
}

TEST_F(Page, NamesThatLeaveTheCacheFolderCacheNothing) {
    // Both kinds of slash are tried, with and without a step upwards. The page itself must still
    // be shown; just the storing is left out.
    for (const wchar_t* name : {L"../evil.html", L"..", L"a/b.html", L"..\\evil.html", L"sub\\x.html"}) {
        auto c = makeCtrl();
        loadPage(*c, "/US_Login.html", name);
        ASSERT_TRUE(showsWithin(*c, w(server.url("/US_Login.html"))));
        EXPECT_FALSE(c->isCached());
        c->DestroyWindow();
    }
    EXPECT_FALSE(fs::exists(root / "evil.html"));
    EXPECT_FALSE(fs::exists(root / "Caching" / "evil.html"));
    // The cache folder may never have been created, and is_empty throws for a missing path, so its
    // existence is asked first.
    EXPECT_TRUE(!fs::exists(root / "Caching" / "html") || fs::is_empty(root / "Caching" / "html"));
}

TEST_F(Page, ADisabledControlLoadsNothing) {
    ctrl = makeCtrl();
    ctrl->EnableWindow(FALSE);
    loadPage(*ctrl, "/US_Login.html", L"US_Login.html");
    // Fifty rounds with 2 ms pauses give a wrongly started load at least 100 ms to reach the
    // server before the request count is read.
    for (int i = 0; i < 50; ++i) {
        dova::ui::pumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ctrl->localFile(), CString());
    EXPECT_EQ(server.httpRequestCount("/US_Login.html"), 0);
}
