/*
 * Tests application startup from the version record to the single-instance check. Some tests run
 * CDovaApp in this process with a stub main window and compare the message box log; others start
 * the helper program, because the instance mark has to be seen from separate processes.
 * Application root, registry file and window factory are global to the process, so the tests that
 * change them put them back at the end. Temporary folders keep each test's files and instance
 * marks apart.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "Process.h"
#include "TempFolder.h"
#include "base/Path.h"
#include "base/Registry.h"
#include "shell/DovaApp.h"
#include "shell/InstanceChecker.h"
#include "shell/SkinLibrary.h"
#include "shell/Utilities.h"
#include "ui/UiSystem.h"

namespace {

// Copies that are given the same runtime folder can see each other's instance mark; a separate
// folder keeps them apart from other tests and from a program running on the desktop.
std::map<std::string, std::string> helperEnv(const TempFolder& runtime) {
    return {{"XDG_RUNTIME_DIR", runtime.path()}, {"DOVA_UI", "headless"}, {"TMPDIR", runtime.path()}};
}

}  // namespace

TEST(VersionInfo, ReadsTheRecordOfAnyFile) {
    CVersionInfoReader reader;
    ASSERT_TRUE(reader.open(toWideString(SHELL_APP_HELPER).c_str()));
    const VS_FIXEDFILEINFO& v = reader.fixedInfo();
    EXPECT_EQ(v.dwSignature, 0xFEEF04BDu);
    EXPECT_EQ(v.dwFileVersionMS, (2u << 16) | 2u);
    // Each 32-bit half packs two 16-bit numbers, so the two halves together read 2.2.6.36.
    EXPECT_EQ(v.dwFileVersionLS, (6u << 16) | 36u);
    EXPECT_EQ(v.dwProductVersionLS, v.dwFileVersionLS);
    EXPECT_EQ(reader.language(), 0x0409);
    EXPECT_EQ(reader.codePage(), 0x04B0);
    EXPECT_EQ(reader.translationCount(), 1u);

    TempFolder dir;
    dir.write("text.txt", "not a program");
    // Files without a usable record leave the reader invalid.
    for (std::string path : {dova::executablePath(), dir.file("text.txt"), dir.file("missing")}) {
        // The same reader opened a good file just before, so these checks also show that a failed
        // open wipes the earlier values.
        EXPECT_FALSE(reader.open(toWideString(path).c_str())) << path;
        EXPECT_FALSE(reader.isValid());
        EXPECT_EQ(reader.fixedInfo().dwSignature, 0u);
    }
}

// The rows fix a comparison by text, not by number: "10.0" fails because '1' sorts before '4',
// while "4.9" passes because '9' sorts after the '0' of "4.09". An empty version passes too.
TEST(DirectXCheck, VersionRuleIsByCharacters) {
    struct Row {
        const wchar_t* version;
        bool passes;
    } rows[] = {{L"4.09.00.0900", false},
                {L"4.09.00.0902", true},
                {L"4.09.00.0904", true},
                {L"5.03.00.0000", true},
                {L"", true},
                {L"10.0", false},
                {L"4.9", true},
                {L"4.09.00.0901x", false}};
    for (const Row& r : rows) EXPECT_EQ(dova::shell::directXVersionPasses(r.version), r.passes) << r.version;
}

// The size variable carries over from one query to the next, so a value found earlier limits what
// a later one may need. With 4-byte wchar_t, "4.09" leaves 20 bytes, and "4.09.00.0900" needs 52
// and is passed over; in the other order the shorter value fits and replaces the longer one.
TEST(DirectXCheck, LastValueThatExistsAndFitsWins) {
    using Values = std::map<std::wstring, std::wstring>;
    struct Row {
        const char* name;
        Values values;
        const wchar_t* expect;
    } rows[] = {
        {"only InstalledVersion", {{L"InstalledVersion", L"4.09.00.0904"}}, L"4.09.00.0904"},
        {"Version of the same length is compared",
         {{L"InstalledVersion", L"4.09.00.0904"}, {L"Version", L"4.09.00.0900"}},
         L"4.09.00.0900"},
        {"shorter Version is compared",
         {{L"InstalledVersion", L"4.09.00.0904"}, {L"Version", L"4.09"}},
         L"4.09"},
        {"longer Version does not fit the size left",
         {{L"InstalledVersion", L"4.09"}, {L"Version", L"4.09.00.0900"}},
         L"4.09"},
        {"SDKVersion, then a longer Version that does not fit",
         {{L"SDKVersion", L"9.21.1148"}, {L"Version", L"4.09.00.0904"}},
         L"9.21.1148"},
        {"none", {}, L""},
    };
    for (const Row& r : rows) {
        auto query = [&](const wchar_t* name, DWORD* type, BYTE* data, DWORD* size) -> LONG {
            auto it = r.values.find(name);
            if (it == r.values.end()) return ERROR_FILE_NOT_FOUND;
            // Registry sizes are in bytes and include the terminator.
            DWORD need = static_cast<DWORD>((it->second.size() + 1) * sizeof(wchar_t));
            *type = REG_SZ;
            // As the registry does, a value that is too big reports the size it needs and leaves
            // the data buffer alone.
            if (need > *size) {
                *size = need;
                return ERROR_MORE_DATA;
            }
            std::memcpy(data, it->second.c_str(), need);
            *size = need;
            return ERROR_SUCCESS;
        };
        EXPECT_EQ(dova::shell::readDirectXVersion(query), r.expect) << r.name;
    }
}

namespace {

// Ends at once, but first asks for one message box, so the log shows which caption was in force
// while the main window ran.
class QuickMainWindow : public CDialog {
public:
    INT_PTR DoModal() override {
        ran = true;
        // Boxes asked while the main window runs take its language's caption.
        AfxMessageBox(L"inside the main window");
        return IDOK;
    }
    bool ran = false;
};

}  // namespace

TEST(DovaApp, StartsRunsTheMainWindowAndCaptionsBoxesFromTheLanguage) {
    TempFolder root, runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string oldRoot = dova::appRoot();
    // With a fresh root there is no Res\dova.urf, which is what brings up the skin error box
    // expected below.
    dova::setAppRoot(root.path());
    dova::setRegistryFile(root.file("registry.ini"));
    dova::ui::initBackend("headless");
    dova::ui::clearMessageBoxAnswers();

    struct Row {
        const char* language;  // null: no language object
        const wchar_t* caption;
    } rows[] = {
        {nullptr, L"dova - Message"},
        {"OTHER=1\n", L"dova - Message"},            // key missing
        {"MSG_TITLE_MSGBOX=\n", L"dova - Message"},  // empty value
        {"MSG_TITLE_MSGBOX = Dova Nachricht\n", L"Dova Nachricht"},
    };
    for (const Row& r : rows) {
        // Every row expects exactly two boxes, so entries from the row before must be gone.
        dova::ui::clearMessageBoxAnswers();
        QuickMainWindow* window = nullptr;
        // The main window record gets only a raw pointer to the language, so this owner is
        // declared before app and outlives it.
        auto language = std::make_shared<CTessiLanguage>();
        if (r.language) {
            root.write("lang.txt", r.language);
            language->loadLanguage(toWideString(root.file("lang.txt")).c_str());
        }
        CDovaApp app;
        app.setModulePathForVersion(toWideString(SHELL_APP_HELPER));
        CDovaApp::setMainWindowFactory([&] {
            auto w = std::make_unique<QuickMainWindow>();
            window = w.get();
            return DovaMainWindow{std::move(w), r.language ? language.get() : nullptr};
        });
        // FALSE is the normal result here: in MFC it tells the framework to end the program
        // without entering a message loop, as the modal window has already run.
        EXPECT_EQ(app.InitInstance(), FALSE);
        EXPECT_EQ(app.getVersion(), L"2.2.6");
        // Both texts come from the helper's version record, where the last two numbers are 6 and
        // 36.
        EXPECT_EQ(app.getBuild(), L"build   36");
        EXPECT_EQ(app.m_pszRegistryKey, std::wstring(L"Quandel"));
        auto log = dova::ui::messageBoxLog();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[0], L"[MessageBox] error: load skin failed. Res\\dova.urf -> OK");
        EXPECT_EQ(log[1], std::wstring(L"[MessageBox] ") + r.caption + L": inside the main window -> OK");
        EXPECT_TRUE(std::filesystem::is_directory(root.file("Logs")));
        // The language is registered for the process only while the main window runs; a pointer
        // left behind would dangle once the row's language object is destroyed.
        EXPECT_EQ(getProcessLanguage(), nullptr);
    }
    // The last factory holds references to locals of the loop that no longer exist, so it must not
    // stay installed for later tests.
    CDovaApp::setMainWindowFactory(nullptr);
    dova::setRegistryFile("");
    dova::setAppRoot(oldRoot);
}

TEST(SkinLibraryRecord, ProceduresUpToTheFirstMissingOne) {
    struct Row {
        const char* name;
        std::string path;
        int found;  // procedures found, in the lookup order
    } rows[] = {
        {"the program's skin library", SKIN_LIBRARY, 10},
        {"a library without SkinWindowSet", PARTIAL_SKIN_LIBRARY, 3},
        {"no library", "/nonexistent/libAppFaceu.so", 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SkinLibrary s = dova::shell::loadSkinLibrary(r.path);
        // The array has to follow the lookup order, because the check below treats the number
        // found as a prefix of it.
        const bool entries[] = {s.SkinStart != nullptr,        s.SkinStartW != nullptr,
                                s.SkinRemove != nullptr,       s.SkinWindowSet != nullptr,
                                s.SkinThread != nullptr,       s.BkCreate != nullptr,
                                s.BkDraw != nullptr,           s.BkDelete != nullptr,
                                s.SkinWindowSetExW != nullptr, s.SkinWindowSetEx != nullptr};
        // With 3 found, entries 0 to 2 must be set and entries 3 to 9 must be null.
        for (int i = 0; i < 10; ++i) EXPECT_EQ(entries[i], i < r.found) << i;
        EXPECT_EQ(s.allFound, r.found == 10);
        // A library that lacks some procedures still stays loaded; only allFound tells it from a
        // complete one.
        EXPECT_EQ(s.module != nullptr, r.found > 0);
    }
    // The program's record: the library beside it.
    EXPECT_TRUE(skinLibrary().allFound);
}

TEST(DovaApp, StartsTheSkinWithoutABoxWhenTheSkinFileIsThere) {
    TempFolder root, runtime;
    ::setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
    const std::string oldRoot = dova::appRoot();
    dova::setAppRoot(root.path());
    dova::setRegistryFile(root.file("registry.ini"));
    dova::ui::initBackend("headless");
    std::filesystem::create_directories(root.file("Res"));
    // The file's presence is the one difference that matters from the test above: the skin error
    // box goes away and a single box remains.
    root.write("Res/dova.urf", "[Skin]\r\nBackColor=EEEADA\r\n");
    dova::ui::clearMessageBoxAnswers();
    {
        CDovaApp app;
        CDovaApp::setMainWindowFactory([] {
            return DovaMainWindow{std::make_unique<QuickMainWindow>(), nullptr};
        });
        EXPECT_EQ(app.InitInstance(), FALSE);
    }
    auto log = dova::ui::messageBoxLog();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0], L"[MessageBox] dova - Message: inside the main window -> OK");
    CDovaApp::setMainWindowFactory(nullptr);
    dova::setRegistryFile("");
    dova::setAppRoot(oldRoot);
}

TEST(DovaApp, SecondCopyShowsItsMessageAndTouchesNoFile) {
    TempFolder runtime, first, second;
    // This file does not exist yet; the helper's main window polls for it, so the first copy stays
    // alive until the test writes it.
    const std::string release = runtime.file("release");
    // The two copies share the runtime folder, where the mark is seen, but get different working
    // folders, so files written by either can be told apart.
    RunningProcess running =
        startProcess({SHELL_APP_HELPER, "app", release}, helperEnv(runtime), first.path(), runtime.path());
    // Wait (bounded) until the first copy runs its main window.
    for (int i = 0;
         i < dova::test::scaledMs(10000) / 10 &&
         runtime.read(running.outPath.substr(runtime.path().size() + 1)).find("main window runs") ==
             std::string::npos;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // No file to wait for is passed, so if this copy wrongly opened its main window it would end
    // at once and fail the checks instead of hanging.
    ProcessResult again =
        runProcess({SHELL_APP_HELPER, "app"}, helperEnv(runtime), second.path(), runtime.path());
    // Lets the first copy leave its main window; waitProcess comes after this, or it would wait
    // for the helper's own 10-second limit.
    runtime.write("release", "");
    ProcessResult firstResult = waitProcess(running);

    EXPECT_EQ(again.exitCode, 0);
    EXPECT_NE(
        again.out.find("[MessageBox] Dova Message: Previous version detected, \r\nPlease restore it. -> OK"),
        std::string::npos)
        << again.out;
    EXPECT_EQ(again.out.find("main window runs"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(second.path()));  // no "Logs", nothing else
    EXPECT_NE(firstResult.out.find("main window runs"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_directory(first.file("Logs")));
}

TEST(InstanceChecker, FirstCopyIsMarkedForLaterCopiesUntilItEnds) {
    TempFolder runtime;
    const std::string release = runtime.file("release");
    RunningProcess firstCopy = startProcess({SHELL_APP_HELPER, "checker", "dovatest", release},
                                            helperEnv(runtime), "", runtime.path());
    // read() takes a name relative to the folder, so the folder's path and the slash after it are
    // cut off.
    const std::string outName = firstCopy.outPath.substr(runtime.path().size() + 1);
    for (int i = 0; i < dova::test::scaledMs(10000) / 10 && runtime.read(outName).empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Without a file argument the helper exits right after printing, and the first copy is still
    // holding its mark at that point.
    ProcessResult later =
        runProcess({SHELL_APP_HELPER, "checker", "dovatest"}, helperEnv(runtime), "", runtime.path());
    runtime.write("release", "");
    ProcessResult first = waitProcess(firstCopy);
    // 17185 is 0x4321, the window value the helper registers. The later copy prints the same
    // number without registering anything, so it must have read it from the first copy's mark.
    EXPECT_EQ(first.out, "existing=0 first=1 window=17185\n");
    EXPECT_EQ(later.out, "existing=1 first=0 window=17185\n");
    // The mark file stays, but nobody holds it: the next copy is first again.
    ProcessResult after =
        runProcess({SHELL_APP_HELPER, "checker", "dovatest"}, helperEnv(runtime), "", runtime.path());
    EXPECT_EQ(after.out, "existing=0 first=1 window=17185\n");
}
