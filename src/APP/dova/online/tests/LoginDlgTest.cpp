// The login windows, headless, against the fake server.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "FakeHost.h"
#include "OnlineFixture.h"
#include "online/TessiHtmlCtrl.h"
#include "online/TessiLoginDlg.h"
#include "shell/TessiConfig.h"
#include "ui/ShellApi.h"
#include "ui/UiSystem.h"

using namespace online_test;

namespace {

class Login : public ServerFixture {
protected:
    void SetUp() override {
        ServerFixture::SetUp();
        dova::ui::initBackend("headless");
        // The attempt and wait counters live as long as the process: each test starts as a fresh
        // program does, whatever tests ran before it.
        for (dova::online::LoginCounters* c :
             {&CTessiLoginDlgNewEng::counters(), &CTessiLoginDlg::counters()}) {
            c->attempts = 0;
            c->engineTicks = 0;
        }
        config = std::make_unique<CTessiConfig>();
        host = std::make_unique<FakeHost>(root.wstring(), manager.get());
        host->config = config.get();
        server.addUser("bob", "abcde");
        server.addUser("old", "pw", 1006, "http://127.0.0.1/update.html");
        server.addUser("odd", "pw", 1006, "see http://127.0.0.1/x or not");
    }
    void TearDown() override {
        host.reset();
        config.reset();
        ServerFixture::TearDown();
    }
    // Pumps until the window ended (10 s at most); its result, or -1.
    static int endWithin(CTessiLoginDlgNewEng& dlg) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (dlg.endResult() < 0 && std::chrono::steady_clock::now() < end)
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return dlg.endResult();
    }
    static void type(CTessiLoginDlgNewEng& dlg, const wchar_t* user, const wchar_t* password) {
        dlg.SetDlgItemText(CTessiLoginDlgNewEng::IDC_COMBO_USERNAME, user);
        dlg.SetDlgItemText(CTessiLoginDlgNewEng::IDC_EDIT_PASSWORD, password);
    }
    std::vector<std::string> lastLogin() {
        std::vector<std::string> last;
        for (const auto& r : server.requests())
            if (r[0] == "LOGIN") last = r;
        return last;
    }

    std::unique_ptr<CTessiConfig> config;
    std::unique_ptr<FakeHost> host;
};

}  // namespace

TEST_F(Login, FieldsAreCheckedBeforeAnyRequest) {
    ASSERT_TRUE(manager->initialize());
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    struct Case {
        const wchar_t* user;
        const wchar_t* password;
        const wchar_t* error;
    } cases[] = {
        {L"bob smith", L"abcde", L"error 1001"},
        {L" bob", L"abcde", L"error 1001"},
        {L"", L"abcde", L""},
        {L"bob", L"", L""},
    };
    for (const auto& c : cases) {
        type(dlg, c.user, c.password);
        dlg.OnButtonLogin();
        EXPECT_EQ(dlg.errorText(), c.error);
    }
    EXPECT_EQ(server.requestCount("LOGIN"), 0);
    EXPECT_EQ(dlg.endResult(), -1);
    dlg.DestroyWindow();
}

TEST_F(Login, ARememberedPasswordShowsBlanksAndIsSent) {
    config->getUserProfileSection()->setUserName(L"bob");
    config->getUserProfileSection()->setPassword(L"abcde");
    config->getUserProfileSection()->setRememberMe(true);
    ASSERT_TRUE(manager->initialize());
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    CString shown, user;
    dlg.GetDlgItemText(CTessiLoginDlgNewEng::IDC_EDIT_PASSWORD, shown);
    dlg.GetDlgItemText(CTessiLoginDlgNewEng::IDC_COMBO_USERNAME, user);
    EXPECT_EQ(std::wstring(shown.GetString()), L"     ");
    EXPECT_EQ(std::wstring(user.GetString()), L"bob");
    dlg.OnButtonLogin();
    ASSERT_EQ(lastLogin().size(), 4u);
    EXPECT_EQ(lastLogin()[3], "abcde");
    EXPECT_EQ(dlg.errorText(), L"");
    EXPECT_TRUE(host->loggedInOnce);
    EXPECT_EQ(endWithin(dlg), IDOK);
    dlg.DestroyWindow();
}

TEST_F(Login, AStartUpLoginStartsTheEngineAndEndsWhenItIsReady) {
    ASSERT_TRUE(manager->initialize());
    CTessiLoginDlgNewEng dlg(host.get());
    dlg.setStartUp(true);
    ASSERT_TRUE(dlg.create());
    type(dlg, L"old", L"pw");  // 1006 is accepted like 1000
    dlg.OnButtonLogin();
    EXPECT_FALSE(dlg.isStartUp());
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (host->engineRequests == 0 && std::chrono::steady_clock::now() < end)
        if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(host->engineRequests.load(), 1);
    EXPECT_EQ(dlg.endResult(), -1);  // waits for the engine
    host->engineReady = true;
    EXPECT_EQ(endWithin(dlg), IDOK);
    dlg.DestroyWindow();
}

// The owner's connection is still being made (a server that accepts and never does the TLS
// handshake): the window is up at once and says so; once the connection is given up it tells the
// user and starts the engine on its own; a login sent meanwhile waits for the connection.
TEST_F(Login, TheWindowShowsWhileTheConnectionIsMadeAndTellsWhenItFails) {
    const int mute = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ASSERT_EQ(::bind(mute, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(mute, 4), 0);
    ASSERT_EQ(::getsockname(mute, reinterpret_cast<sockaddr*>(&a), &len), 0);
    manager->setServerPort(ntohs(a.sin_port));
    for (const bool loginMeanwhile : {false, true}) {
        SCOPED_TRACE(loginMeanwhile ? "a login sent while connecting" : "nothing typed");
        host->engineRequests = 0;
        CTessiLoginDlgNewEng::counters().engineTicks = 0;
        manager->initializeInBackground();
        CTessiLoginDlgNewEng dlg(host.get());
        const auto began = std::chrono::steady_clock::now();
        ASSERT_TRUE(dlg.create());
        EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(1));
        EXPECT_TRUE(dlg.isWaitingForConnection());
        EXPECT_NE(dlg.statusText().find(L"Connecting"), std::wstring::npos);
        if (loginMeanwhile) {
            type(dlg, L"bob", L"abcde");
            dlg.OnButtonLogin();  // waits for the connection (5 s handshake limit), then fails
            EXPECT_EQ(dlg.errorText(), L"error 0");
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (host->engineRequests == 0 && std::chrono::steady_clock::now() < end)
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_FALSE(dlg.isWaitingForConnection());
        EXPECT_TRUE(dlg.isOffline());
        if (!loginMeanwhile) {
            EXPECT_EQ(dlg.errorText(), L"The content server cannot be reached.");
        }
        EXPECT_EQ(host->engineRequests.load(), 1);
        dlg.DestroyWindow();
    }
    ::close(mute);
}

TEST_F(Login, OfflineTheWindowClosesItselfOnceTheEngineIsReady) {
    host->engineReady = true;  // set by the engine start
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    EXPECT_TRUE(dlg.isOffline());
    EXPECT_EQ(dlg.htmlCtrl()->localFile(), CString(L"US_Login.html"));
    EXPECT_EQ(endWithin(dlg), IDOK);
    EXPECT_EQ(host->engineRequests.load(), 1);
    EXPECT_EQ(server.requestCount("LOGIN"), 0);
    dlg.DestroyWindow();
}

TEST_F(Login, TheHundredAndFirstFailedAttemptCancels) {
    ASSERT_TRUE(manager->initialize());
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    CTessiLoginDlgNewEng::counters().attempts = 99;
    type(dlg, L"bob", L"wrong");
    dlg.OnButtonLogin();  // the 100th: refused, the window stays
    EXPECT_EQ(dlg.errorText(), L"error 1002");
    EXPECT_EQ(dlg.endResult(), -1);
    dlg.OnButtonLogin();  // the 101st
    EXPECT_EQ(dlg.endResult(), IDCANCEL);
    dlg.DestroyWindow();
}

TEST_F(Login, ClassicWindowOpensOnlyAPlainUpdateAddress) {
    ASSERT_TRUE(manager->initialize());
    dova::ui::recordShellCalls(true);
    dova::ui::clearShellCalls();
    CTessiLoginDlg dlg(host.get());
    ASSERT_TRUE(dlg.create());
    struct Case {
        const wchar_t* user;
        size_t opened;
    } cases[] = {{L"old", 1}, {L"odd", 1}};
    for (const auto& c : cases) {
        type(dlg, c.user, L"pw");
        dlg.OnButtonLogin();
        EXPECT_EQ(dlg.errorText(), L"error 1006");  // 1006 is refused here
        EXPECT_EQ(dova::ui::shellCalls().size(), c.opened);
    }
    ASSERT_EQ(dova::ui::shellCalls().size(), 1u);
    EXPECT_EQ(dova::ui::shellCalls()[0].file, L"http://127.0.0.1/update.html");
    EXPECT_EQ(dlg.endResult(), -1);
    dova::ui::recordShellCalls(false);
    dlg.DestroyWindow();
}

TEST_F(Login, AWrongPasswordMessageShowsWholeInWrappedLines) {
    ASSERT_TRUE(manager->initialize());
    host->errorText = L"The user name and password do not match.";
    CTessiLoginDlgNewEng::counters().attempts = 0;
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    dlg.ShowWindow(SW_SHOW);
    type(dlg, L"bob", L"wrong");
    dlg.OnButtonLogin();
    ASSERT_EQ(dlg.errorText(), host->errorText);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    dova::ui::pumpPending();
    ASSERT_TRUE(dova::ui::captureWindow(dlg.GetSafeHwnd(), px, w, h));
    RECT box{}, outer{};
    ::GetWindowRect(dlg.GetDlgItem(CTessiLoginDlgNewEng::IDC_EDIT_ERROR)->GetSafeHwnd(), &box);
    dlg.GetWindowRect(&outer);
    OffsetRect(&box, -outer.left, -outer.top);
    // Rows and columns of the box that hold red text.
    std::vector<bool> rows(static_cast<size_t>(box.bottom - box.top)),
        columns(static_cast<size_t>(box.right - box.left));
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) {
            const std::uint32_t p = px[static_cast<size_t>(y) * static_cast<size_t>(w) + x];
            if (((p >> 16) & 0xFF) > 180 && ((p >> 8) & 0xFF) < 110 && (p & 0xFF) < 110)
                rows[y - box.top] = columns[x - box.left] = true;
        }
    int lines = 0;
    for (size_t y = 0; y < rows.size(); ++y) lines += rows[y] && (y == 0 || !rows[y - 1]) ? 1 : 0;
    EXPECT_GE(lines, 2) << "the message wraps";
    // Nothing runs into the box's right edge: no word is cut there.
    EXPECT_FALSE(columns[columns.size() - 1] || columns[columns.size() - 2]);
    EXPECT_FALSE(rows[rows.size() - 1]);
    dlg.DestroyWindow();
}

TEST_F(Login, TheFormsControlsSizedToTheirImagesDoNotOverlap) {
    // The skin of an install: the field captions are sized to their images.
    const fs::path content = DOVA_CONTENT_DIR;
    fs::copy_file(content / "DovaUI.ini", root / "DovaUI.ini");
    fs::create_directories(root / "Images/UI");
    fs::copy(content / "Images/UI", root / "Images/UI", fs::copy_options::recursive);
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    using D = CTessiLoginDlgNewEng;
    const int ids[] = {D::IDC_BTN_USERNAME, D::IDC_BTN_PASSWORD,  D::IDC_BTN_REMEMBERME,  D::IDC_BTN_FORGOT,
                       D::IDC_BUTTON_LOGIN, D::IDC_EDIT_PASSWORD, D::IDC_CHECK_REMEMBERME};
    std::vector<std::pair<int, RECT>> placed;
    for (int id : ids) {
        RECT rc{};
        ::GetWindowRect(dlg.GetDlgItem(id)->GetSafeHwnd(), &rc);
        EXPECT_GT(rc.right - rc.left, 8) << id;
        for (const auto& [other, orc] : placed) {
            RECT both{};
            EXPECT_FALSE(::IntersectRect(&both, &rc, &orc)) << id << " overlaps " << other;
        }
        placed.emplace_back(id, rc);
    }
    dlg.DestroyWindow();
}

// A server that takes the login and never answers leaves the window working: a click on Exit is
// served while the login waits, and ends the wait.
TEST_F(Login, ASilentServerLeavesTheWindowWorkingAndExitEndsTheWait) {
    using LineFault = dova::fakeserver::LineFault;
    ASSERT_TRUE(manager->initialize());
    manager->setAnswerLimitMs(30000);
    server.setLineFault("LOGIN", LineFault::NoAnswer);
    CTessiLoginDlgNewEng dlg(host.get());
    ASSERT_TRUE(dlg.create());
    dlg.ShowWindow(SW_SHOW);
    type(dlg, L"bob", L"abcde");
    dova::ui::clearMessageBoxAnswers();
    dova::ui::addMessageBoxAnswer(L"Do you want to exit dova?", IDYES);
    CWnd* exitButton = dlg.GetDlgItem(CTessiLoginDlgNewEng::IDC_BUTTON_EXIT);
    ASSERT_NE(exitButton, nullptr);
    // The button's click, once the server has taken the login (a click served before the login was
    // sent never met a silent server): only a window that keeps serving its messages while the
    // login waits sees it in time.
    const HWND exitHwnd = exitButton->GetSafeHwnd();
    std::thread clicker([&] {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server.requestCount("LOGIN") == 0 && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        dlg.PostMessage(WM_COMMAND, MAKEWPARAM(CTessiLoginDlgNewEng::IDC_BUTTON_EXIT, BN_CLICKED),
                        reinterpret_cast<LPARAM>(exitHwnd));
    });
    const auto start = std::chrono::steady_clock::now();
    dlg.OnButtonLogin();
    const auto waited = std::chrono::steady_clock::now() - start;
    clicker.join();
    EXPECT_EQ(dlg.endResult(), IDCANCEL);
    EXPECT_LT(waited, std::chrono::seconds(20)) << "the window waited for the silent server";
    EXPECT_EQ(server.requestCount("LOGIN"), 1);
    dlg.DestroyWindow();
}

namespace {
// What the status line and the Login button showed while a login waited (read by a timer of
// the window, which the waiting login keeps serving).
std::wstring g_statusMeanwhile;
bool g_loginEnabledMeanwhile = true;
void readWhileWaiting(HWND hwnd, UINT, UINT_PTR id, DWORD) {
    wchar_t status[256] = {};
    ::GetDlgItemTextW(hwnd, CTessiLoginDlgNewEng::IDC_STATIC_STATUS, status, 256);
    g_statusMeanwhile = status;
    g_loginEnabledMeanwhile = ::IsWindowEnabled(::GetDlgItem(hwnd, CTessiLoginDlgNewEng::IDC_BUTTON_LOGIN));
    ::KillTimer(hwnd, id);
}
}  // namespace

// A server that takes the login and never answers: while the login waits the status line says so;
// once the wait is given up the user is told and, for the start-up login, the program starts
// without a login as it does when the server cannot be reached. A later login window (not at
// start-up) only tells.
TEST_F(Login, ALoginNeverAnsweredIsWaitedForVisiblyThenTheStartGoesOnWithoutIt) {
    using LineFault = dova::fakeserver::LineFault;
    ASSERT_TRUE(manager->initialize());
    manager->setAnswerLimitMs(1500);
    server.setLineFault("LOGIN", LineFault::NoAnswer);
    for (const bool startUp : {true, false}) {
        SCOPED_TRACE(startUp ? "start-up login" : "later login");
        host->engineRequests = 0;
        CTessiLoginDlgNewEng::counters().engineTicks = 0;
        CTessiLoginDlgNewEng dlg(host.get());
        dlg.setStartUp(startUp);
        ASSERT_TRUE(dlg.create());
        EXPECT_FALSE(dlg.isOffline());
        type(dlg, L"bob", L"abcde");
        g_statusMeanwhile.clear();
        ::SetTimer(dlg.GetSafeHwnd(), 4242, 300, readWhileWaiting);
        dlg.OnButtonLogin();
        EXPECT_EQ(g_statusMeanwhile, L"  Waiting for the content server to answer...");
        EXPECT_FALSE(g_loginEnabledMeanwhile);
        EXPECT_EQ(dlg.statusText(), L"  Ready to play!");
        EXPECT_EQ(dlg.errorText(), L"The content server did not answer. Please try again later.");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(startUp ? 10 : 6);
        while (host->engineRequests == 0 && std::chrono::steady_clock::now() < end)
            if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        EXPECT_EQ(host->engineRequests.load(), startUp ? 1 : 0);
        EXPECT_EQ(dlg.isOffline(), startUp);
        if (startUp) {
            host->engineReady = true;
            EXPECT_EQ(endWithin(dlg), IDOK);
            host->engineReady = false;
        } else {
            EXPECT_EQ(dlg.endResult(), -1);
        }
        dlg.DestroyWindow();
    }
}

// The close box of the start-up login asks whether to exit, and No keeps the window. One opened
// later (the browser's Update, offline) stands before nothing: it closes at once, unasked, even
// after a login the server never answered.
TEST_F(Login, OnlyTheStartUpLoginAsksBeforeItCloses) {
    using LineFault = dova::fakeserver::LineFault;
    ASSERT_TRUE(manager->initialize());
    manager->setAnswerLimitMs(500);
    server.setLineFault("LOGIN", LineFault::NoAnswer);
    const struct Case {
        const char* name;
        bool startUp;
        int answer;  // to "Do you want to exit dova?"
        int result;  // the window's end, -1 while open
        bool asked;
    } cases[] = {
        {"start-up, No", true, IDNO, -1, true},
        {"start-up, Yes", true, IDYES, IDCANCEL, true},
        {"later", false, IDNO, IDCANCEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTessiLoginDlgNewEng dlg(host.get());
        dlg.setStartUp(c.startUp);
        ASSERT_TRUE(dlg.create());
        dlg.ShowWindow(SW_SHOW);
        type(dlg, L"bob", L"abcde");
        dlg.OnButtonLogin();  // never answered
        ASSERT_EQ(dlg.endResult(), -1);
        dova::ui::clearMessageBoxAnswers();
        dova::ui::addMessageBoxAnswer(L"Do you want to exit dova?", c.answer);
        const size_t boxes = dova::ui::messageBoxLog().size();
        dlg.SendMessage(WM_CLOSE);
        dova::ui::pumpPending();
        EXPECT_EQ(dlg.endResult(), c.result);
        EXPECT_EQ(dova::ui::messageBoxLog().size() > boxes, c.asked);
        dova::ui::clearMessageBoxAnswers();
        dlg.DestroyWindow();
    }
}
