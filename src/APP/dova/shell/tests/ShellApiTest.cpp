/*
 * Checks how shell-open calls become a run of xdg-open, when a message box reports a failure, and
 * where the application object keeps its profile values. The first test only looks at recorded
 * calls; the next two put a small script named xdg-open first on PATH and wait for it to end. The
 * recording switch, PATH, the message box log, the registry file and the application root belong
 * to the whole process. Tests therefore put back what they changed at their end, or count from
 * where a log stood when they began.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <thread>

#include "TempFolder.h"
#include "base/Path.h"
#include "base/Registry.h"
#include "shell/Utilities.h"
#include "ui/ShellApi.h"
#include "ui/UiSystem.h"
#include "ui/WinApp.h"
#include "ui/WinUser.h"

namespace {

// The call's result is a number dressed as a handle. It goes through intptr_t because a pointer
// cannot be cast straight to the narrower int.
int code(HINSTANCE h) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

}  // namespace

TEST(ShellExecute, OpensAddressesAndLocalFilesOnly) {
    TempFolder dir;
    dir.write("page.htm", "<p/>");
    dir.write("setup.exe", "MZ");
    dir.write("help.chm", "x");
    const std::wstring page = toWideString(dir.file("page.htm")), folder = toWideString(dir.path());
    dova::ui::recordShellCalls(true);
    // Web and mail addresses, an existing page and a folder are accepted. Programs and help files
    // are refused with SE_ERR_FNF even when they exist, as are an empty name and an address with a
    // line break; other schemes and the verb "runas" give SE_ERR_NOASSOC. PAGE.HTM must find
    // page.htm, so the name is matched without regard to case.
    struct Row {
        const wchar_t* verb;
        std::wstring file;
        const wchar_t* directory;
        int result;  // > 32 accepted
        // What the opener must receive; not compared for refused rows.
        std::string target;
    } rows[] = {
        {L"open", L"https://www.dova.example/Terms.jsp?a=1&b=2", nullptr, 42,
         "https://www.dova.example/Terms.jsp?a=1&b=2"},
        {nullptr, L"HTTP://host/x y", nullptr, 42, "HTTP://host/x y"},
        {L"open", L"mailto:support@dova.example?subject=Feedback", nullptr, 42,
         "mailto:support@dova.example?subject=Feedback"},
        {L"open", page, nullptr, 42, dir.file("page.htm")},
        {L"open", L"PAGE.HTM", folder.c_str(), 42, dir.file("page.htm")},
        {L"explore", toWideString(dir.path()), nullptr, 42, dir.path()},
        {L"open", toWideString(dir.file("setup.exe")), nullptr, SE_ERR_FNF, ""},
        {L"open", toWideString(dir.file("help.chm")), nullptr, SE_ERR_FNF, ""},
        {L"open", L"C:\\Windows\\notepad.exe", nullptr, SE_ERR_FNF, ""},
        {L"open", L"Streaming\\StageliveClient.exe", nullptr, SE_ERR_FNF, ""},
        {L"open", toWideString(dir.file("missing.htm")), nullptr, SE_ERR_FNF, ""},
        {L"open", L"file:///etc/passwd", nullptr, SE_ERR_NOASSOC, ""},
        {L"open", L"javascript:alert(1)", nullptr, SE_ERR_NOASSOC, ""},
        {L"open", L"https://host/\nline", nullptr, SE_ERR_FNF, ""},
        {L"runas", page, nullptr, SE_ERR_NOASSOC, ""},
        {L"open", L"", nullptr, SE_ERR_FNF, ""},
    };
    for (const Row& r : rows) {
        // Emptied for each row, so that the count below belongs to this call alone.
        dova::ui::clearShellCalls();
        SCOPED_TRACE(toNarrowString(r.file));
        // The parameters text must not reach the opener: the expected vector below has only the
        // program and its target.
        EXPECT_EQ(code(ShellExecuteW(nullptr, r.verb, r.file.c_str(), L"--ignored", r.directory, 1)),
                  r.result);
        auto calls = dova::ui::shellCalls();
        if (r.result > 32) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].argv, (std::vector<std::string>{"xdg-open", r.target}));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
    dova::ui::recordShellCalls(false);
}

TEST(ShellExecute, StartsTheOpenerWithAnArgumentVectorAndWaits) {
    TempFolder dir;
    // A stand-in opener first on the PATH: it writes its arguments, one a line.
    dir.write("xdg-open",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/args\"\n");
    ::chmod(dir.file("xdg-open").c_str(), 0755);
    // Copied into a string at once, because the pointer from getenv may not survive the setenv
    // that follows.
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    dova::ui::recordShellCalls(false);
    SHELLEXECUTEINFOW info;
    // Asks for the process handle in hProcess, which the caller then has to close.
    info.fMask = SEE_MASK_NOCLOSEPROCESS;
    info.lpVerb = L"open";
    // A shell would split this at the space and the semicolon and run the part in parentheses.
    // Arriving as one unchanged line shows that it was passed as a single argument.
    std::wstring url = L"https://host/a b;$(touch x)";
    info.lpFile = url.c_str();
    ASSERT_TRUE(ShellExecuteExW(&info));
    ASSERT_NE(info.hProcess, nullptr);
    // The script has to end before its args file is read, or the text could be incomplete.
    EXPECT_EQ(dova::ui::waitForProcess(info.hProcess, 10000), WAIT_OBJECT_0);
    dova::ui::closeProcessHandle(info.hProcess);
    // A closed handle is no longer known, so waiting on it fails at once instead of timing out.
    EXPECT_EQ(dova::ui::waitForProcess(info.hProcess, 0), WAIT_FAILED);
    EXPECT_EQ(dir.read("args"), "https://host/a b;$(touch x)\n");
    EXPECT_FALSE(dova::fileExists(dir.file("x")));

    // Without the opener anywhere the call fails with "no association".
    ::setenv("PATH", dir.file("nothing").c_str(), 1);
    EXPECT_FALSE(ShellExecuteExW(&info));
    EXPECT_EQ(code(info.hInstApp), SE_ERR_NOASSOC);
    ::setenv("PATH", oldPath.c_str(), 1);
}

// The desktop's opener ends with a failure status when no program is installed for the target:
// the person is told in a box over the window that asked, once the opener has ended. One that
// opened it tells nothing, nor does a call that asks for no UI; with no opener at all the box
// comes at once.
TEST(ShellExecute, APersonIsToldWhenNoProgramCouldOpenIt) {
    TempFolder dir;
    // xdg-open's own status when it finds no program: 3.
    dir.write("xdg-open", "#!/bin/sh\ncase \"$1\" in *none*) exit 3;; esac\nexit 0\n");
    ::chmod(dir.file("xdg-open").c_str(), 0755);
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (dir.path() + ":" + oldPath).c_str(), 1);
    dova::ui::recordShellCalls(false);
    dova::ui::initBackend("headless");
    HWND owner = CreateWindowExW(0, L"Static", L"owner", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr,
                                 nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    // Boxes logged by earlier tests are skipped by counting from here.
    const size_t before = dova::ui::messageBoxLog().size();
    auto boxesSince = [&] {
        auto log = dova::ui::messageBoxLog();
        return std::vector<std::wstring>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end());
    };
    // Waits for the opener to end but does not pump messages, so any box for its exit status
    // appears only in the loop further down.
    auto open = [&](const wchar_t* url, ULONG mask) {
        SHELLEXECUTEINFOW info;
        info.fMask = mask | SEE_MASK_NOCLOSEPROCESS;
        info.hwnd = owner;
        info.lpFile = url;
        EXPECT_TRUE(ShellExecuteExW(&info));
        EXPECT_EQ(dova::ui::waitForProcess(info.hProcess, 10000), WAIT_OBJECT_0);
        dova::ui::closeProcessHandle(info.hProcess);
    };
    // The script returns 3 only for addresses containing "none". The first call therefore
    // succeeds, the second fails but asked for no UI, and only the third may raise a box.
    open(L"https://host/opened", 0);
    open(L"https://host/none-asked-quietly", SEE_MASK_FLAG_NO_UI);
    open(L"https://host/none-shown", 0);
    // Each watched opener has ended: the owner's next look at them judges all three.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Sleeps only when there was nothing to handle; the time limit keeps a box that never comes
    // from hanging the test.
    while (boxesSince().empty() && std::chrono::steady_clock::now() < end)
        if (dova::ui::pumpPending() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Further rounds give an unwanted second box the chance to show up before the count is
    // checked.
    for (int i = 0; i < 5; ++i) dova::ui::pumpPending();
    auto boxes = boxesSince();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"No program on this computer could open \"https://host/none-shown\""),
              std::wstring::npos)
        << toNarrowString(boxes[0]);

    ::setenv("PATH", dir.file("nothing").c_str(), 1);
    // Nothing is pumped after this call, so the second box must already be in the log when it
    // returns.
    EXPECT_EQ(code(ShellExecuteW(owner, L"open", L"https://host/no-opener", nullptr, nullptr, 1)),
              SE_ERR_NOASSOC);
    boxes = boxesSince();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_NE(boxes[1].find(L"https://host/no-opener"), std::wstring::npos) << toNarrowString(boxes[1]);
    ::setenv("PATH", oldPath.c_str(), 1);
    DestroyWindow(owner);
}

TEST(WinApp, ProfileValuesUnderTheRegistryKey) {
    TempFolder dir;
    dova::setRegistryFile(dir.file("registry.ini"));
    {
        // The inner block ends the object's life before the last check, which expects AfxGetApp to
        // return null again.
        CWinApp app(L"dova");
        EXPECT_EQ(AfxGetApp(), &app);
        // Before SetRegistryKey: the application's own INI file.
        const std::string oldRoot = dova::appRoot();
        // Moves the application root into the temporary folder, where dova.ini is then expected.
        dova::setAppRoot(dir.path());
        EXPECT_TRUE(app.WriteProfileString(L"History", L"Item0", L"ini value"));
        EXPECT_EQ(app.GetProfileString(L"History", L"Item0").str(), L"ini value");
        EXPECT_TRUE(dova::fileExists(dir.file("dova.ini")));
        dova::setAppRoot(oldRoot);

        app.SetRegistryKey(L"Quandel");
        // The value written to the INI file is not carried over: from here on the same section and
        // name are looked up in the registry.
        EXPECT_EQ(app.GetProfileString(L"History", L"Item0", L"none").str(), L"none");
        EXPECT_TRUE(app.WriteProfileString(L"History", L"Item0", L"\u00FCser \u65E5"));
        EXPECT_TRUE(app.WriteProfileInt(L"History", L"Count", 3));
        EXPECT_EQ(app.GetProfileString(L"History", L"Item0").str(), L"\u00FCser \u65E5");
        EXPECT_EQ(app.GetProfileInt(L"History", L"Count", 0), 3u);
        EXPECT_EQ(app.GetProfileInt(L"History", L"Missing", 7), 7u);
        HKEY key = nullptr;
        // The full key is made of Software, the name given to SetRegistryKey, the application's
        // name and the section.
        EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quandel\\dova\\History", 0, KEY_READ, &key),
                  ERROR_SUCCESS);
        RegCloseKey(key);
        // Writing a null string removes the value, so the next read falls back to its default.
        EXPECT_TRUE(app.WriteProfileString(L"History", L"Item0", nullptr));
        EXPECT_EQ(app.GetProfileString(L"History", L"Item0", L"gone").str(), L"gone");
    }
    EXPECT_EQ(AfxGetApp(), nullptr);
    dova::setRegistryFile("");
}
