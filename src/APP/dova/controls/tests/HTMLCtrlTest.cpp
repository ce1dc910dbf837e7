/*
 * Puts an HTML control in the place of a dialog's placeholder and follows what it loads: the blank
 * start page, pages from a local HTTP server and a page registered as a resource. Loading finishes
 * while messages are pumped, so the tests wait on a condition instead of checking right after a
 * call. A subclass records the two callbacks, one for application commands and one for completed
 * documents, and the tests compare those lists with the control's own URL state.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../../../../platform/ui/tests/UiTestUtil.h"
#include "base/FileApi.h"
#include "base/Unicode.h"
#include "controls/HTMLCtrl.h"
#include "support/LocalHttpServer.h"

using dova::ui::pumpPending;

namespace {

class CommandCtrl : public CHTMLCtrl {
public:
    std::vector<std::wstring> commands;
    std::vector<std::wstring> completed;

protected:
    void OnAppCommand(const wchar_t* command) override { commands.emplace_back(command); }
    void OnDocumentComplete(LPCWSTR url) override {
        // The base handler runs first, so the control's own handling is done before a waiting test
        // sees the new entry.
        CHTMLCtrl::OnDocumentComplete(url);
        completed.emplace_back(url);
    }
};

// Pumps messages on the calling thread until the condition holds, and gives up with false after
// five seconds. It sleeps only when no message was handled, so a busy queue is drained without
// delay.
template <class F>
bool pumpUntil(F done) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        if (pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

struct Dialog {
    HWND top;
    Dialog() {
        dova::ui::initBackend("headless");
        top = makeTop(420, 320);
        makeChild(top, 1001, 10, 20, 300, 200, L"Recorder", WS_CHILD | WS_VISIBLE | WS_TABSTOP);
    }
    ~Dialog() { DestroyWindow(top); }
    CWnd* wnd() const { return CWnd::FromHandle(top); }
};

}  // namespace

TEST(HTMLCtrl, TakesThePlaceholdersPlaceAndStartsBlank) {
    Dialog dlg;
    CommandCtrl ctrl;
    EXPECT_EQ(ctrl.CreateOverControl(999, dlg.wnd()), 0);  // no such control: no browser
    EXPECT_EQ(ctrl.m_hWnd, nullptr);
    // The control takes over the placeholder's id, tab stop and place: 10 + 300 = 310 and 20 + 200
    // = 220 give the far corner.
    ASSERT_NE(ctrl.CreateOverControl(1001, dlg.wnd()), 0);
    EXPECT_EQ(::GetDlgItem(dlg.top, 1001), ctrl.m_hWnd);
    EXPECT_NE(ctrl.GetStyle() & WS_TABSTOP, 0u);
    CRect rc;
    ctrl.GetWindowRect(&rc);
    dlg.wnd()->ScreenToClient(&rc);
    EXPECT_EQ(rc, CRect(10, 20, 310, 220));
    EXPECT_STREQ(ctrl.GetRuntimeClass()->m_lpszClassName, "CHTMLCtrl");
    EXPECT_FALSE(ctrl.documentComplete);
    ASSERT_TRUE(pumpUntil([&] { return ctrl.documentComplete == TRUE; }));
    EXPECT_EQ(std::wstring(ctrl.lastUrl), L"about:Blank");
    ctrl.DestroyWindow();
}

TEST(HTMLCtrl, AppLinksAreCommandsOtherLinksAreFollowed) {
    dova::test::LocalHttpServer server;
    server.http().Get("/page.html", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(
            "<html><body style='margin:0;font-size:20px;overflow:auto'>"
            "<div style='height:30px'><a href='APP:refresh'>refresh</a></div>"
            "<div style='height:30px'><a href='application.htm'>application</a></div>"
            "<div style='height:900px'>tall</div></body></html>",
            "text/html");
    });
    server.http().Get("/application.htm", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<p>app page</p>", "text/html");
    });
    server.start();
    Dialog dlg;
    CommandCtrl ctrl;
    ASSERT_TRUE(ctrl.CreateOverControl(1001, dlg.wnd()));
    const std::wstring page = server.wurl("/page.html");
    ctrl.Navigate(page.c_str());
    // The blank start page may complete first, so the wait looks at the latest entry and not just
    // for any entry.
    ASSERT_TRUE(pumpUntil([&] { return !ctrl.completed.empty() && ctrl.completed.back() == page; }));
    // The page is taller than the control, but its scroll bars are switched off.
    EXPECT_GT(ctrl.DocumentHeight(), 300);
    EXPECT_FALSE(ctrl.VerticalScrollShown());
    EXPECT_EQ(std::wstring(ctrl.GetHtmlDocument2()->GetBodyScroll()), L"no");

    // The first link's row covers y 0 to 30 and the second's 30 to 60, so y 10 and y 40 hit one
    // each. The second address also begins with "app" but has no colon after it, and must load as
    // a page.
    dova::ui::injectClick(ctrl.m_hWnd, 5, 10);
    pumpPending();
    ASSERT_EQ(ctrl.commands.size(), 1u);
    EXPECT_EQ(ctrl.commands[0], L"refresh");
    EXPECT_EQ(std::wstring(ctrl.lastUrl), L"APP:refresh");
    // Another round of pumping gives a navigation that was wrongly started the chance to show up
    // in the location.
    pumpPending();
    EXPECT_EQ(std::wstring(ctrl.GetLocationURL()), page);  // stays

    dova::ui::injectClick(ctrl.m_hWnd, 5, 40);
    const std::wstring app = server.wurl("/application.htm");
    ASSERT_TRUE(pumpUntil([&] { return std::wstring(ctrl.GetLocationURL()) == app; }));
    EXPECT_EQ(ctrl.commands.size(), 1u);
    ctrl.ReleaseDocument();
    EXPECT_EQ(ctrl.document2, nullptr);
    ctrl.DestroyWindow();
}

TEST(HTMLCtrl, ResourcePagesAreAddressedByTheProgramPath) {
    const char page[] = "<html><head><title>404: File Not Found</title></head><body>Error 404:</body></html>";
    // The size leaves out the terminating zero of the array.
    dova::html::registerResource("136", page, sizeof page - 1);
    Dialog dlg;
    CommandCtrl ctrl;
    ASSERT_TRUE(ctrl.CreateOverControl(1001, dlg.wnd()));
    ASSERT_TRUE(ctrl.LoadFromResource(136));
    wchar_t module[260] = {};
    GetModuleFileNameW(nullptr, module, 260);
    const std::wstring expected = L"res://" + std::wstring(module) + L"/136";
    EXPECT_EQ(std::wstring(ctrl.lastUrl), expected);
    ASSERT_TRUE(pumpUntil([&] { return !ctrl.completed.empty() && ctrl.completed.back() == expected; }));
    EXPECT_EQ(std::wstring(ctrl.GetHtmlDocument2()->GetTitle()), L"404: File Not Found");
    EXPECT_EQ(std::wstring(ctrl.GetHtmlDocument2()->GetLocationHref()), expected);
    ctrl.DestroyWindow();
}
