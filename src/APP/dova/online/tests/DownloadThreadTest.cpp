// The update download thread against a local HTTP server, with a headless window
// taking its codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "aufile/Publisher.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "fakeserver/FakeContentServer.h"
#include "online/Assistant.h"
#include "online/HttpDownloader.h"
#include "support/LocalHttpServer.h"
#include "ui/UiSystem.h"
#include "updatekey/UpdateKey.h"

namespace fs = std::filesystem;

namespace {

// The message that carries the thread's codes to the window. It lies above WM_APP, the range left
// to applications, so it does not clash with a system message.
constexpr UINT kCodeMessage = WM_APP + 100;

// A window procedure is a plain function pointer, so what it shares with the tests is static. That
// state outlives a single test: codes must be cleared before each run, or a 110 left from the run
// before would end the wait in runThread at once.
struct Window {
    // Codes in order of arrival, each with its text. The runs expected below all begin with 100
    // and end with 110, with the outcome in between.
    static inline std::vector<std::pair<int, std::wstring>> codes;
    // The thread whose question proc answers. It is dereferenced on code 130, so it has to be set
    // before the thread starts.
    static inline CAUDownloadThread* record = nullptr;
    static inline bool answerYes = true;

    // Records each code and plays the user. Code 130 is the question whether to update: the thread
    // waits for m_answerEvent, and a "no" is the cancel event set on top of it. Messages other
    // than kCodeMessage take the default path.
    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m != kCodeMessage) return DefWindowProcW(h, m, w, l);
        // The text is copied because the tests read it long after the message has been handled. A
        // null lParam is recorded as empty text.
        std::wstring text = l ? reinterpret_cast<const wchar_t*>(l) : L"";
        codes.emplace_back(static_cast<int>(w), text);
        if (w == 130) {
            // Cancel is set before the answer. The other way round, the thread could wake on the
            // answer, find no cancel yet and go on as if the user had agreed.
            if (!answerYes) record->m_cancelEvent.set();
            record->m_answerEvent.set();
        }
        return 0;
    }
    // The class is registered on the first call only, since a class name can be registered just
    // once per process. The caller owns the window and destroys it.
    static HWND make() {
        static bool registered = false;
        if (!registered) {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &Window::proc;
            wc.lpszClassName = L"UpdateCodes";
            RegisterClassW(&wc);
            registered = true;
        }
        return CreateWindowExW(0, L"UpdateCodes", L"main", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr,
                               nullptr);
    }
    static std::vector<int> codeList() {
        std::vector<int> out;
        for (auto& c : codes) out.push_back(c.first);
        return out;
    }
};

std::string md5(const std::string& bytes) {
    return dova::update::md5Hex(bytes);
}

const dova::updatekey::KeyPair& publisher() {
    // Made once and shared, so the key written into an install and the signatures served by the
    // tests belong to the same pair. A new pair per call would make each signature fail.
    static const dova::updatekey::KeyPair pair = dova::updatekey::newKeyPair();
    return pair;
}

void writeFile(const std::string& path, const std::string& bytes) {
    // An ofstream does not create folders, so they are made first; this lets callers name paths
    // such as bak/DovaUpdate.exe.bak directly.
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The install's publisher key, as the default content ships it.
void trustPublisher(const std::string& root) {
    // The key goes into config-default.ini and the tests put the version list URL into config.ini,
    // so neither write replaces the other even when both files share one root.
    writeFile(root + "/config-default.ini",
              "[AUTOUPDATE]\r\nPublisherKey=" + publisher().publicBase64 + "\r\n");
}

// Runs one update thread to its end while this thread serves the window.
std::vector<int> runThread(CAssistant& assistant, HWND window) {
    // The record is stored before the thread starts, because proc may need it as soon as the first
    // messages are served.
    Window::record = assistant.createDownloadThread(window, kCodeMessage);
    EXPECT_EQ(1, assistant.startDownloadThread(Window::record));
    // The wait is bounded: a thread that never reports 110 leaves an incomplete code list after 60
    // seconds, and the caller's comparison fails instead of the test hanging.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline &&
           (Window::codes.empty() || Window::codes.back().first != 110)) {
        // Window::proc runs on this thread while messages are pumped, which is why Window::codes
        // needs no lock. Without the pump no code would arrive and the question would stay
        // unanswered.
        dova::ui::pumpPending();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return Window::codeList();
}

// Each test gets three folders of its own: m_program is the install being updated, m_work is the
// application root holding config.ini, and m_config takes the place of the user's configuration
// folder. A local server offers the version list, its signature and the files. A test fills
// m_files and m_versionList, calls run() and then compares the codes and what is left on disk.
class DownloadThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        dova::ui::initBackend("headless");
        char p[] = "/tmp/upd-program-XXXXXX";
        m_program = mkdtemp(p);
        char w[] = "/tmp/upd-work-XXXXXX";
        m_work = mkdtemp(w);
        char c[] = "/tmp/upd-config-XXXXXX";
        m_config = mkdtemp(c);
        // Autostart entries are written below XDG_CONFIG_HOME. Pointing it at a temporary folder
        // keeps the tests away from the real desktop session and lets desktopEntry() read the
        // result.
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        // The application root is global to the process, so the old value is kept for TearDown to
        // put back.
        m_savedRoot = dova::appRoot();
        dova::setAppRoot(m_work);
        // The installed state that version lists are compared with: ids 1, 2 and 9 at version 1.0.
        // A listed 2.0 is therefore newer, while 1.0 or 0.9 is not.
        write(m_program + "/Manifest.xml",
              "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"3\">" +
                  element(1, "a.dll", "1.0", "") + element(2, "b.dll", "1.0", "") +
                  element(9, "DovaUpdate.exe", "1.0", "") + "</file_list></auto_update></dova>");
        m_server.http().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on the server's threads while the test thread reads the counters
            // through requests(), so both sides take m_lock.
            std::lock_guard<std::mutex> guard(m_lock);
            std::string name = req.matches[1];
            // Counted before the lookup, so requests answered with 404 count as well; the retry
            // test depends on that.
            ++m_requests[name];
            auto it = m_files.find(name);
            if (it == m_files.end()) {
                res.status = 404;
                res.set_content("no such file", "text/plain");
            } else {
                res.set_content(it->second, "application/octet-stream");
            }
        });
        m_server.http().Get("/VersionList.xml", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(m_lock);
            ++m_requests["VersionList.xml"];
            // An empty list stands for a server without one: both this route and the signature
            // route then answer 404.
            if (m_versionList.empty()) res.status = 404;
            res.set_content(m_versionList, "text/xml");
        });
        m_server.http().Get("/VersionList.xml.sig", [this](const httplib::Request&, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_versionList.empty()) res.status = 404;
            // Signed at request time over whatever list is set at that moment, so a test can
            // replace m_versionList between runs without signing anything itself.
            res.set_content(dova::updatekey::sign(publisher().privatePem, m_versionList), "text/plain");
        });
        trustPublisher(m_program);
        m_server.start();
        // The URL is read from the application root, whereas the publisher key was put into the
        // install folder. The blanks around the value are part of the test data: the runs only
        // reach the server if they are trimmed or ignored.
        write(m_work + "/config.ini",
              "[AUTOUPDATE]\r\nVersionListUrl= " + m_server.url("/VersionList.xml") + " \r\n");
        // These statics still hold what the previous test left, including a possible "no" answer.
        Window::codes.clear();
        Window::answerYes = true;
        m_window = Window::make();
    }
    void TearDown() override {
        DestroyWindow(m_window);
        dova::setAppRoot(m_savedRoot);
        unsetenv("XDG_CONFIG_HOME");
        std::error_code error;
        // With the error_code overload a folder that cannot be removed does not throw out of the
        // teardown.
        for (auto& folder : {m_program, m_work, m_config}) fs::remove_all(folder, error);
    }
    static void write(const std::string& path, const std::string& bytes) {
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string element(int id, const std::string& name, const std::string& version,
                               const std::string& md5, int size = 0, const std::string& location = "",
                               const std::string& url = "", const std::string& sfx = "") {
        return "<file id=\"" + std::to_string(id) + "\" name=\"" + name + "\" folder=\".\\\" version=\"" +
               version + "\" update_date=\"d\" location=\"" +
               (location.empty() ? "Temp\\" + name : location) + "\" size=\"" + std::to_string(size) +
               "\" url=\"" + url + "\" md5=\"" + md5 + "\" sfx=\"" + sfx + "\" />";
    }
    // A version-list entry whose file the server serves (or not, when `bytes` is null).
    std::string served(int id, const std::string& name, const char* bytes, const std::string& version = "2.0",
                       const std::string& location = "", const std::string& digest = "",
                       const std::string& sfx = "") {
        // For null bytes the entry describes an empty file with size 0 and matching digests, but
        // nothing is added to m_files, so the request for it gets 404.
        std::string content = bytes ? bytes : "";
        if (bytes) m_files[name] = content;
        // A given digest replaces only the MD5. Size and SHA-256 still come from the real content,
        // so a test can make the MD5 the single mismatch.
        return signedElement(
            element(id, name, version, digest.empty() ? md5(content) : digest,
                    static_cast<int>(content.size()), location, m_server.url("/files/" + name), sfx),
            content);
    }
    // The version list's form of an element: with the SHA-256 of the file.
    static std::string signedElement(std::string element, const std::string& content) {
        // The last three characters are " />", so the attribute lands just before the closing
        // blank and brings its own leading blank.
        return element.insert(element.size() - 3, " sha256=\"" + dova::update::sha256Hex(content) + "\"");
    }
    void versionList(const std::string& elements) {
        // The number attribute is 1 however many entries are passed. Tests with two entries still
        // expect both to be handled, so the count here does not limit the list. The member is set
        // without the lock, so call this between runs, not during one.
        m_versionList =
            "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"1\">" +
            elements + "</file_list></auto_update></dova>";
    }
    std::vector<int> run() {
        // The assistant works on m_program, not on the application root. It lives until runThread
        // has returned, so it outlasts the wait for the closing code.
        CAssistant assistant(m_program);
        return runThread(assistant, m_window);
    }
    std::string read(const std::string& relative) const {
        std::string bytes;
        dova::readFile(m_program + "/" + relative, bytes);
        return bytes;
    }
    bool exists(const std::string& relative) const { return fs::exists(m_program + "/" + relative); }
    int requests(const std::string& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        // A name never requested is inserted with a count of 0, which is what the "not downloaded"
        // checks compare with.
        return m_requests[name];
    }
    std::string desktopEntry() const {
        std::string bytes;
        // The result is empty if no entry was written, since bytes starts out empty; tests use
        // that as "not registered".
        dova::readFile(m_config + "/autostart/dova.desktop", bytes);
        return bytes;
    }

    dova::test::LocalHttpServer m_server;
    std::mutex m_lock;
    std::map<std::string, std::string> m_files;
    std::map<std::string, int> m_requests;
    std::string m_versionList, m_program, m_work, m_config, m_savedRoot;
    HWND m_window = nullptr;
};

using Codes = std::vector<int>;

TEST_F(DownloadThreadTest, NothingNewer) {
    // One entry equals the installed 1.0 and the other is older at 0.9. Neither is an update, so
    // code 140 comes without the question 130.
    versionList(served(1, "a.dll", "a", "1.0") + served(2, "b.dll", "b", "0.9"));
    EXPECT_EQ((Codes{100, 140, 110}), run());
    EXPECT_FALSE(exists("Temp"));
}

TEST_F(DownloadThreadTest, AnsweringNoWritesNothing) {
    // big.dat is built by hand because served() would derive the size from real content. It is
    // never fetched, since the user declines. Sizes are shown in KB rounded up: the 5 bytes of
    // a.dll give 1 KB, and INT_MAX, 2147483647 bytes, gives 2097152 KB. Rounding by adding 1023 in
    // int would overflow there.
    versionList(served(1, "a.dll", "new a") +
                signedElement(element(3, "big.dat", "2.0", md5("x"), INT_MAX), "x"));
    Window::answerYes = false;
    EXPECT_EQ((Codes{100, 130, 150, 110}), run());
    EXPECT_NE(std::wstring::npos,
              Window::codes[1].second.find(L"(id: 1) a.dll, version: 2.0, size: 1 KB\r\n"));
    // Sizes near the int limit are shown as they are (no overflow).
    EXPECT_NE(std::wstring::npos,
              Window::codes[1].second.find(L"(id: 3) big.dat, version: 2.0, size: 2097152 KB\r\n"));
    EXPECT_FALSE(exists("Temp"));
    EXPECT_FALSE(exists("Update.xml"));
    // The question is asked from the list alone; no file is fetched before the user agrees.
    EXPECT_EQ(0, requests("a.dll"));
}

TEST_F(DownloadThreadTest, NewFilesAreListedInIdOrderAndTheUpdaterRegistered) {
    write(m_program + "/DovaUpdate.exe", "updater");
    // The list gives id 5 before id 2. The first code 170 must still name b.dll, and Update.xml
    // must hold id 2 first. Neither depends on the list's order, and id 5 counts as new although
    // the manifest lacks it.
    versionList(served(5, "e.dll", "eee") + served(2, "b.dll", "bb"));
    EXPECT_EQ((Codes{100, 130, 170, 170, 160, 110}), run());
    EXPECT_EQ(L"b.dll", Window::codes[2].second);
    EXPECT_EQ("bb", read("Temp/b.dll"));
    std::string update = read("Update.xml");
    // A position of 0 means the file starts with exactly this text. The number is 2 although the
    // served list said 1, so it is counted afresh when Update.xml is written.
    EXPECT_EQ(0u,
              update.find(
                  "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"2\">"
                  "<file id=\"2\" name=\"b.dll\""));
    EXPECT_LT(update.find("id=\"2\""), update.find("id=\"5\""));
    // The updater of the install, told the install's root.
    EXPECT_NE(std::string::npos,
              desktopEntry().find("Exec=\"" + m_program + "/DovaUpdate.exe\" \"" + m_program + "\"\n"));
}

TEST_F(DownloadThreadTest, OnlyTheUpdaterIsInstalledAtOnce) {
    write(m_program + "/bak/DovaUpdate.exe.bak", "the one before");
    write(m_program + "/DovaUpdate.exe", "old updater");
    // The replacement has to take over the mode of the old file, as a downloaded updater without
    // execute permission could not be started.
    fs::permissions(m_program + "/DovaUpdate.exe", fs::perms(0755));
    versionList(served(9, "DovaUpdate.exe", "new updater"));
    // Code 190 takes the place of 160: an update of the updater alone is finished by the thread
    // itself, so no Update.xml is left and nothing is registered for autostart.
    EXPECT_EQ((Codes{100, 130, 170, 190, 110}), run());
    EXPECT_EQ("new updater", read("DovaUpdate.exe"));
    EXPECT_EQ(fs::perms(0755), fs::status(m_program + "/DovaUpdate.exe").permissions() & fs::perms::mask);
    EXPECT_FALSE(exists("Temp"));
    // The replaced updater is kept until the next update.
    EXPECT_EQ("old updater", read("bak/DovaUpdate.exe.bak"));
    EXPECT_FALSE(exists("Update.xml"));
    EXPECT_TRUE(desktopEntry().empty());
    // The manifest must now say 2.0, otherwise the next check would offer the same updater again.
    // The ASSERT guards the dereference of find(9) below.
    auto manifest = dova::update::readFileList(m_program + "/Manifest.xml");
    ASSERT_TRUE(manifest && manifest->find(9));
    EXPECT_EQ(L"2.0", manifest->find(9)->m_strVersion);
}

TEST_F(DownloadThreadTest, ASignedUpdaterPackageRunsAndTheInstallKeepsAnUpdater) {
    write(m_program + "/DovaUpdate.exe", "old updater");
    fs::permissions(m_program + "/DovaUpdate.exe", fs::perms(0755));
    // The package removes nothing and lays down no updater of its own.
    versionList(served(9, "DovaUpdate.exe", "#!/bin/sh\ntouch ran\n", "2.0", "", "", "yes"));
    EXPECT_EQ((Codes{100, 130, 170, 190, 110}), run());
    // The script touches "ran" by a relative name, so finding it in the install folder also shows
    // that the package runs with that folder as its working directory.
    EXPECT_TRUE(exists("ran"));
    EXPECT_FALSE(exists("temp.exe"));
    // The package left no updater behind, so the previous one has to be in place again, with its
    // mode, or the install could not update itself any more.
    EXPECT_EQ("old updater", read("DovaUpdate.exe"));
    EXPECT_EQ(fs::perms(0755), fs::status(m_program + "/DovaUpdate.exe").permissions() & fs::perms::mask);
}

TEST_F(DownloadThreadTest, AnUpdaterThatIsNotTheListedFileIsNotInstalled) {
    write(m_program + "/bak/keep.txt", "k");
    write(m_program + "/DovaUpdate.exe", "old updater");
    // Both "tampered" and "genuine!" have 8 bytes, and the SHA-256 is that of the served bytes.
    // Only the MD5 disagrees, and that alone must lead to code 200.
    versionList(served(9, "DovaUpdate.exe", "tampered", "2.0", "", md5("genuine!")));
    EXPECT_EQ((Codes{100, 130, 200, 110}), run());
    EXPECT_EQ("old updater", read("DovaUpdate.exe"));
    EXPECT_EQ("k", read("bak/keep.txt"));
}

TEST_F(DownloadThreadTest, AFailingEntryIsTriedFourTimesAndStillListed) {
    // The null entry gets 404 each time, so it is requested four times and then passed over. The
    // run carries on: d.dll gives the single 170, and 160 follows although one file is absent.
    versionList(served(3, "gone.dll", nullptr) + served(4, "d.dll", "dd"));
    EXPECT_EQ((Codes{100, 130, 170, 160, 110}), run());
    EXPECT_EQ(4, requests("gone.dll"));
    EXPECT_NE(std::string::npos, read("Update.xml").find("name=\"gone.dll\""));
    EXPECT_FALSE(exists("Temp/gone.dll"));
    EXPECT_FALSE(exists("Temp/gone.dll.part"));
}

TEST_F(DownloadThreadTest, MissingVersionListPendingUpdateAndUnconfinedEntries) {
    // Three runs share this fixture, so the codes are cleared before the second and the third.
    m_versionList.clear();  // 404
    EXPECT_EQ((Codes{100, 120, 110}), run());
    EXPECT_EQ(L"Failed to get version list file from server\n", Window::codes[1].second);

    Window::codes.clear();
    // Both locations lead out of the install folder, one directly and one by way of Temp with
    // backslashes. Such entries are dropped before the question is asked, so a list of nothing
    // else ends like one without news, in code 140.
    versionList(served(7, "x.dll", "x", "2.0", "../escaped-update-x") +
                served(8, "y.dll", "y", "2.0", "Temp\\..\\..\\y"));
    EXPECT_EQ((Codes{100, 140, 110}), run());
    EXPECT_FALSE(fs::exists(fs::path(m_program).parent_path() / "escaped-update-x"));
    EXPECT_EQ(0, requests("x.dll"));

    Window::codes.clear();
    // The existence of Update.xml is enough to end the run with 180; its content here is not even
    // XML.
    write(m_program + "/Update.xml", "pending");
    // The earlier runs already asked for the list, so the check is that the count stays the same,
    // not that it is zero.
    int before = requests("VersionList.xml");
    EXPECT_EQ((Codes{100, 180, 110}), run());
    EXPECT_EQ(before, requests("VersionList.xml"));
}

// Every file below the folder with its digest and permissions.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string bytes;
        // Folders keep empty bytes and get the digest of the empty string, so a folder that
        // appears, vanishes or changes its mode shows up in a comparison too.
        if (entry.is_regular_file()) dova::readFile(entry.path().string(), bytes);
        files[fs::relative(entry.path(), folder).generic_string()] =
            dova::update::md5Hex(bytes) + " " +
            std::to_string(static_cast<int>(entry.status().permissions()));
    }
    return files;
}

// The content server as an attacker on the network path: whatever it offers that the
// publisher did not sign is refused with a log line and a message to the user, and
// nothing is placed, listed, registered or run.
TEST(HostileServer, UpdatesThePublisherDidNotSignAreRefused) {
    dova::ui::initBackend("headless");
    HWND window = Window::make();
    // The script leaves its mark beside itself, whatever the working directory. Run from the
    // install root it creates "ran" there; run from a folder below, its mark shows in the tree
    // comparison.
    const std::string script = "#!/bin/sh\ntouch \"$(dirname \"$0\")/ran\"\n";
    // A valid key pair that no install here is told to accept.
    const auto intruder = dova::updatekey::newKeyPair();
    // What one case serves. list and signedBytes are separate so that a signature can cover other
    // bytes than those delivered; a null signer means that no signature file is served at all.
    struct Offer {
        std::string list;         // the version list served
        std::string signedBytes;  // what the signature served covers (none: no signature)
        const dova::updatekey::KeyPair* signer = nullptr;
    };
    // One entry as the version list gives it.
    auto entry = [](int id, const std::string& name, const std::string& listed, const std::string& sfx,
                    const std::string& url, const std::string& version = "2.0") {
        return "<file id=\"" + std::to_string(id) + "\" name=\"" + name + "\" folder=\".\\\" version=\"" +
               version + "\" update_date=\"d\" location=\"Temp\\" + name + "\" size=\"" +
               std::to_string(listed.size()) + "\" url=\"" + url + "\" md5=\"" + md5(listed) + "\" sfx=\"" +
               sfx + "\" sha256=\"" + dova::update::sha256Hex(listed) + "\" />";
    };
    auto document = [](const std::string& elements) {
        return "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"1\">" +
               elements + "</file_list></auto_update></dova>";
    };
    // One offer and its expected outcome. The offer is built by a function because its URLs need
    // the server of that case. Code 200 without 130 means the list was refused before the user was
    // asked; 130 before 200 means that a file was refused after the "yes". A null reason marks the
    // update that must succeed.
    struct Case {
        const char* what;
        std::function<Offer(dova::fakeserver::FakeContentServer&)> script;
        std::vector<int> codes;
        const char* reason;
    } cases[] = {
        {"unsigned version list",
         [&](dova::fakeserver::FakeContentServer& server) {
             server.serve("/files/DovaUpdate.exe", script);
             return Offer{
                 document(entry(9, "DovaUpdate.exe", script, "yes", server.url("/files/DovaUpdate.exe"))), "",
                 nullptr};
         },
         {100, 200, 110},
         "the version list is not signed"},
        {"signed with another key",
         [&](dova::fakeserver::FakeContentServer& server) {
             server.serve("/files/DovaUpdate.exe", script);
             std::string list =
                 document(entry(9, "DovaUpdate.exe", script, "yes", server.url("/files/DovaUpdate.exe")));
             // The signature matches these bytes exactly, so the key is the only thing wrong with
             // it.
             return Offer{list, list, &intruder};
         },
         {100, 200, 110},
         "the version list's signature is not the publisher's"},
        {"changed after signing",
         [&](dova::fakeserver::FakeContentServer& server) {
             server.serve("/files/a.dll", script);
             // The publisher signs a list for "new a", while the served list gives the size and
             // digests of the script. The file would pass its own checks, so the signature has to
             // catch the change.
             std::string genuine = document(entry(1, "a.dll", "new a", "", server.url("/files/a.dll")));
             return Offer{document(entry(1, "a.dll", script, "", server.url("/files/a.dll"))), genuine,
                          &publisher()};
         },
         {100, 200, 110},
         "the version list's signature is not the publisher's"},
        {"a file whose SHA-256 differs",
         [&](dova::fakeserver::FakeContentServer& server) {
             server.serve("/files/DovaUpdate.exe", script);
             // Size and MD5 are the served file's: only the signed SHA-256 tells it apart.
             std::string list =
                 entry(9, "DovaUpdate.exe", script, "yes", server.url("/files/DovaUpdate.exe"));
             // The prefix sha256=" is 8 characters long and a SHA-256 in hex is 64, so exactly the
             // digest is exchanged. This is done before the list is wrapped and signed, which
             // keeps the signature valid.
             list.replace(list.find("sha256=\"") + 8, 64, dova::update::sha256Hex("genuine updater"));
             list = document(list);
             return Offer{list, list, &publisher()};
         },
         {100, 130, 200, 110},
         "DovaUpdate.exe: SHA-256 differs"},
        {"an oversized download",
         [&](dova::fakeserver::FakeContentServer& server) {
             // The list promises the 5 bytes of "new a" and the server sends 1048576, so the
             // refusal has to come from the size given in the list.
             server.serve("/files/a.dll", std::string(1 << 20, 'x'));
             std::string list = document(entry(1, "a.dll", "new a", "", server.url("/files/a.dll")));
             return Offer{list, list, &publisher()};
         },
         {100, 130, 200, 110},
         "a.dll: the server sends more than the 5 bytes the version list gives"},
        {"signed by the publisher (the control)",
         [&](dova::fakeserver::FakeContentServer& server) {
             server.serve("/files/a.dll", "new a");
             std::string list = document(entry(1, "a.dll", "new a", "", server.url("/files/a.dll")));
             return Offer{list, list, &publisher()};
         },
         {100, 130, 170, 160, 110},
         nullptr},
    };
    const std::string savedRoot = dova::appRoot();
    for (const Case& c : cases) {
        char pattern[] = "/tmp/hostile-update-XXXXXX";
        const std::string root = mkdtemp(pattern);
        // The configuration folder lies beside the root, not inside it, so an autostart entry
        // would not blur the tree comparison and is checked on its own.
        const std::string config = root + "-config";
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        dova::setAppRoot(root);
        dova::fakeserver::FakeContentServer server;
        ASSERT_TRUE(server.start());
        // Called once the server is running, since the offers contain its URLs; only then can the
        // list and its signature be served.
        Offer offer = c.script(server);
        server.serve("/VersionList.xml", offer.list);
        if (offer.signer)
            server.serve("/VersionList.xml.sig",
                         dova::updatekey::sign(offer.signer->privatePem, offer.signedBytes));
        // An install: program files, its manifest, its settings with the publisher's key.
        writeFile(root + "/a.dll", "old a");
        writeFile(root + "/DovaUpdate.exe", "old updater");
        fs::permissions(root + "/DovaUpdate.exe", fs::perms(0755));
        // Both files are installed at 1.0 and the offers say 2.0, so each offer would count as an
        // update if it were accepted.
        writeFile(root + "/Manifest.xml", document(entry(1, "a.dll", "old a", "", "", "1.0") +
                                                   entry(9, "DovaUpdate.exe", "old updater", "", "", "1.0")));
        writeFile(root + "/config.ini",
                  "[AUTOUPDATE]\r\nVersionListUrl=" + server.url("/VersionList.xml") + "\r\n");
        trustPublisher(root);
        writeFile(root + "/bak/DovaUpdate.exe.bak", "kept from the last update");
        // Taken after the last setup write, or the setup itself would show up as a change.
        const auto before = tree(root);

        Window::codes.clear();
        Window::answerYes = true;
        // The log line for a refusal goes to standard output, so capturing begins before the
        // assistant is created and ends after it is gone.
        testing::internal::CaptureStdout();
        std::vector<int> codes;
        {
            CAssistant assistant;  // the application root is the update root
            codes = runThread(assistant, window);
        }
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.codes, codes) << c.what;
        if (c.reason) {
            std::wstring told;
            for (auto& code : Window::codes)
                if (code.first == 200) told = code.second;
            EXPECT_NE(std::wstring::npos, told.find(dova::utf8ToWide(c.reason))) << c.what;
            EXPECT_NE(std::wstring::npos, told.find(L"Nothing was installed.")) << c.what;
            EXPECT_NE(std::string::npos,
                      out.find(std::string("[CAUDownloadThread] update refused: ") + c.reason))
                << c.what << "\n"
                << out;
            // Only the publisher's own version list may stay (it is what the next check reads).
            auto after = tree(root);
            // True for the two cases where the list is genuine and only a file is wrong. The
            // stored list must then be the served one byte for byte; it and its signature are
            // taken out of the comparison, which still covers everything else.
            if (offer.signer == &publisher() && offer.signedBytes == offer.list) {
                std::string kept;
                dova::readFile(root + "/VersionList.xml", kept);
                EXPECT_EQ(offer.list, kept) << c.what;
                after.erase("VersionList.xml");
                after.erase("VersionList.xml.sig");
            }
            EXPECT_EQ(before, after) << c.what;
            EXPECT_FALSE(fs::exists(config + "/autostart/dova.desktop")) << c.what;
        } else {
            // The same setup with a proper offer does register and list the update. This shows
            // that the refusals above come from the offers and not from a setup in which no update
            // could work.
            EXPECT_TRUE(fs::exists(config + "/autostart/dova.desktop")) << c.what;
            EXPECT_TRUE(fs::exists(root + "/Update.xml")) << c.what;
        }
        EXPECT_FALSE(fs::exists(root + "/ran")) << c.what;
        server.stop();
        std::error_code error;
        fs::remove_all(root, error);
        fs::remove_all(config, error);
    }
    // Root and environment belong to the whole process, so they are put back for the tests that
    // follow.
    dova::setAppRoot(savedRoot);
    unsetenv("XDG_CONFIG_HOME");
    DestroyWindow(window);
}

}  // namespace

namespace {

TEST(HttpDownloader, StoresOnlyWholeSuccessfulBodies) {
    dova::test::LocalHttpServer server;
    server.http().Get("/ok", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("body", "text/plain");
    });
    server.http().Get(
        "/empty", [](const httplib::Request&, httplib::Response& res) { res.set_content("", "text/plain"); });
    server.http().Get("/error", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("error page", "text/html");
    });
    server.start();
    char pattern[] = "/tmp/httpdl-XXXXXX";
    std::string folder = mkdtemp(pattern);
    // Result 0 is success and -100 failure, be it an HTTP error or a destination that cannot be
    // created. An empty body with a success status is still a file.
    struct Case {
        const char* path;
        std::string destination;
        int result;
        bool fileExists;
    } cases[] = {
        {"/ok", folder + "/ok.bin", 0, true},
        {"/empty", folder + "/empty.bin", 0, true},
        {"/error", folder + "/error.bin", -100, false},
        {"/ok", folder + "/no/such/folder.bin", -100, false},
    };
    for (const Case& c : cases) {
        CHttpDownloader downloader;
        EXPECT_EQ(c.result, downloader.Download(server.wurl(c.path), dova::utf8ToWide(c.destination)))
            << c.path;
        EXPECT_EQ(c.fileExists, fs::exists(c.destination)) << c.destination;
        // No partial file may remain after either outcome, since it could be taken for a download
        // in progress.
        EXPECT_FALSE(fs::exists(c.destination + ".part"));
    }
    std::string body;
    dova::readFile(folder + "/ok.bin", body);
    EXPECT_EQ("body", body);

    // Caps: an announced length above the cap is refused before any byte is stored, a
    // body without a length is cut off past the cap; a body at the cap is whole.
    const std::string large(40000, 'b');
    server.http().Get("/sized", [large](const httplib::Request&, httplib::Response& res) {
        res.set_content(large, "application/octet-stream");
    });
    server.http().Get("/unsized", [large](const httplib::Request&, httplib::Response& res) {
        // A chunked answer announces no length, so the cap can only take effect while the bytes
        // arrive. /sized tests the other way, by the announced length.
        res.set_chunked_content_provider("application/octet-stream",
                                         [large](size_t, httplib::DataSink& sink) {
                                             sink.write(large.data(), large.size());
                                             sink.done();
                                             return true;
                                         });
    });
    struct Capped {
        const char* path;
        std::int64_t cap;
        int result;
        bool oversized;
    } capped[] = {
        {"/sized", 39999, -100, true},
        {"/unsized", 39999, -100, true},
        {"/sized", 40000, 0, false},
        {"/unsized", 40000, 0, false},
    };
    for (const Capped& c : capped) {
        // A new downloader for each row, so oversized() reports on this download alone.
        CHttpDownloader downloader;
        std::string destination = folder + "/capped.bin";
        EXPECT_EQ(c.result, downloader.Download(server.wurl(c.path), dova::utf8ToWide(destination), c.cap))
            << c.path << " " << c.cap;
        EXPECT_EQ(c.oversized, downloader.oversized()) << c.path << " " << c.cap;
        // fileSize gives -1 for a file that does not exist, so a refused body must leave nothing
        // at the destination, not a shortened file.
        EXPECT_EQ(c.result == 0 ? 40000 : -1, dova::fileSize(destination)) << c.path << " " << c.cap;
        EXPECT_FALSE(fs::exists(destination + ".part"));
        // All rows use the same destination; a file left over from one would spoil the check of
        // the next.
        fs::remove(destination);
    }

    // The switch is global. The server is still running and /ok worked before, so the failure is
    // due to the switch alone; it is turned back afterwards so that later tests can download.
    dova::inet::setOffline(true);
    CHttpDownloader offline;
    EXPECT_EQ(-100, offline.Download(server.wurl("/ok"), dova::utf8ToWide(folder + "/offline.bin")));
    EXPECT_FALSE(fs::exists(folder + "/offline.bin"));
    dova::inet::setOffline(false);
    fs::remove_all(folder);
}

}  // namespace
