// The update download thread against a local HTTP server, with a headless window
// taking its codes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "base/Path.h"
#include "base/Unicode.h"
#include "online/Assistant.h"
#include "online/HttpDownloader.h"
#include "support/LocalHttpServer.h"
#include "ui/UiSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kCodeMessage = WM_APP + 100;

struct Window {
    static inline std::vector<std::pair<int, std::wstring>> codes;
    static inline CAUDownloadThread* record = nullptr;
    static inline bool answerYes = true;

    static LRESULT proc(HWND h, UINT m, WPARAM w, LPARAM l) {
        if (m != kCodeMessage) return DefWindowProcW(h, m, w, l);
        std::wstring text = l ? reinterpret_cast<const wchar_t*>(l) : L"";
        codes.emplace_back(static_cast<int>(w), text);
        if (w == 130) {
            if (!answerYes) record->m_cancelEvent.set();
            record->m_answerEvent.set();
        }
        return 0;
    }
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
        setenv("XDG_CONFIG_HOME", m_config.c_str(), 1);
        m_savedRoot = dova::appRoot();
        dova::setAppRoot(m_work);
        write(m_program + "/Manifest.xml",
              "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"3\">" +
                  element(1, "a.dll", "1.0", "") + element(2, "b.dll", "1.0", "") +
                  element(9, "DovaUpdate.exe", "1.0", "") + "</file_list></auto_update></dova>");
        m_server.http().Get(R"(/files/(.+))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> guard(m_lock);
            std::string name = req.matches[1];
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
            if (m_versionList.empty()) res.status = 404;
            res.set_content(m_versionList, "text/xml");
        });
        m_server.start();
        write(m_work + "/config.ini",
              "[AUTOUPDATE]\r\nVersionListUrl= " + m_server.url("/VersionList.xml") + " \r\n");
        Window::codes.clear();
        Window::answerYes = true;
        m_window = Window::make();
    }
    void TearDown() override {
        DestroyWindow(m_window);
        dova::setAppRoot(m_savedRoot);
        unsetenv("XDG_CONFIG_HOME");
        std::error_code error;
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
                       const std::string& location = "", const std::string& digest = "") {
        std::string content = bytes ? bytes : "";
        if (bytes) m_files[name] = content;
        return element(id, name, version, digest.empty() ? md5(content) : digest,
                       static_cast<int>(content.size()), location, m_server.url("/files/" + name));
    }
    void versionList(const std::string& elements) {
        m_versionList =
            "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"1\">" +
            elements + "</file_list></auto_update></dova>";
    }
    std::vector<int> run() {
        CAssistant assistant(m_program);
        Window::record = assistant.createDownloadThread(m_window, kCodeMessage);
        EXPECT_EQ(1, assistant.startDownloadThread(Window::record));
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline &&
               (Window::codes.empty() || Window::codes.back().first != 110)) {
            dova::ui::pumpPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return Window::codeList();
    }
    std::string read(const std::string& relative) const {
        std::string bytes;
        dova::readFile(m_program + "/" + relative, bytes);
        return bytes;
    }
    bool exists(const std::string& relative) const { return fs::exists(m_program + "/" + relative); }
    int requests(const std::string& name) {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests[name];
    }
    std::string desktopEntry() const {
        std::string bytes;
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
    versionList(served(1, "a.dll", "a", "1.0") + served(2, "b.dll", "b", "0.9"));
    EXPECT_EQ((Codes{100, 140, 110}), run());
    EXPECT_FALSE(exists("Temp"));
}

TEST_F(DownloadThreadTest, AnsweringNoWritesNothing) {
    versionList(served(1, "a.dll", "new a"));
    Window::answerYes = false;
    EXPECT_EQ((Codes{100, 130, 150, 110}), run());
    EXPECT_NE(std::wstring::npos,
              Window::codes[1].second.find(L"(id: 1) a.dll, version: 2.0, size: 1 KB\r\n"));
    EXPECT_FALSE(exists("Temp"));
    EXPECT_FALSE(exists("Update.xml"));
    EXPECT_EQ(0, requests("a.dll"));
}

TEST_F(DownloadThreadTest, NewFilesAreListedInIdOrderAndTheUpdaterRegistered) {
    versionList(served(5, "e.dll", "eee") + served(2, "b.dll", "bb"));
    EXPECT_EQ((Codes{100, 130, 170, 170, 160, 110}), run());
    EXPECT_EQ(L"b.dll", Window::codes[2].second);
    EXPECT_EQ("bb", read("Temp/b.dll"));
    std::string update = read("Update.xml");
    EXPECT_EQ(0u,
              update.find(
                  "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"2\">"
                  "<file id=\"2\" name=\"b.dll\""));
    EXPECT_LT(update.find("id=\"2\""), update.find("id=\"5\""));
    EXPECT_NE(std::string::npos, desktopEntry().find("Exec=\"" + m_program + "/DovaUpdate.exe\"\n"));
}

TEST_F(DownloadThreadTest, OnlyTheUpdaterIsInstalledAtOnce) {
    fs::create_directories(m_program + "/bak");
    write(m_program + "/DovaUpdate.exe", "old updater");
    versionList(served(9, "DovaUpdate.exe", "new updater"));
    EXPECT_EQ((Codes{100, 130, 170, 190, 110}), run());
    EXPECT_EQ("new updater", read("DovaUpdate.exe"));
    EXPECT_FALSE(exists("Temp"));
    EXPECT_FALSE(exists("bak"));
    EXPECT_FALSE(exists("Update.xml"));
    EXPECT_TRUE(desktopEntry().empty());
    auto manifest = dova::update::readFileList(m_program + "/Manifest.xml");
    ASSERT_TRUE(manifest && manifest->find(9));
    EXPECT_EQ(L"2.0", manifest->find(9)->m_strVersion);
}

TEST_F(DownloadThreadTest, AnUpdaterThatIsNotTheListedFileIsNotInstalled) {
    write(m_program + "/bak/keep.txt", "k");
    write(m_program + "/DovaUpdate.exe", "old updater");
    versionList(served(9, "DovaUpdate.exe", "tampered", "2.0", "", md5("genuine!")));
    EXPECT_EQ((Codes{100, 130, 170, 190, 110}), run());
    EXPECT_EQ("old updater", read("DovaUpdate.exe"));
    EXPECT_EQ("k", read("bak/keep.txt"));
}

TEST_F(DownloadThreadTest, AFailingEntryIsTriedFourTimesAndStillListed) {
    versionList(served(3, "gone.dll", nullptr) + served(4, "d.dll", "dd"));
    EXPECT_EQ((Codes{100, 130, 170, 160, 110}), run());
    EXPECT_EQ(4, requests("gone.dll"));
    EXPECT_NE(std::string::npos, read("Update.xml").find("name=\"gone.dll\""));
    EXPECT_FALSE(exists("Temp/gone.dll"));
    EXPECT_FALSE(exists("Temp/gone.dll.part"));
}

TEST_F(DownloadThreadTest, MissingVersionListPendingUpdateAndUnconfinedEntries) {
    m_versionList.clear();  // 404
    EXPECT_EQ((Codes{100, 120, 110}), run());
    EXPECT_EQ(L"Failed to get version list file from server\n", Window::codes[1].second);

    Window::codes.clear();
    versionList(served(7, "x.dll", "x", "2.0", "../escaped-update-x") +
                served(8, "y.dll", "y", "2.0", "Temp\\..\\..\\y"));
    EXPECT_EQ((Codes{100, 140, 110}), run());
    EXPECT_FALSE(fs::exists(fs::path(m_program).parent_path() / "escaped-update-x"));
    EXPECT_EQ(0, requests("x.dll"));

    Window::codes.clear();
    write(m_program + "/Update.xml", "pending");
    int before = requests("VersionList.xml");
    EXPECT_EQ((Codes{100, 180, 110}), run());
    EXPECT_EQ(before, requests("VersionList.xml"));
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
        EXPECT_FALSE(fs::exists(c.destination + ".part"));
    }
    std::string body;
    dova::readFile(folder + "/ok.bin", body);
    EXPECT_EQ("body", body);

    dova::inet::setOffline(true);
    CHttpDownloader offline;
    EXPECT_EQ(-100, offline.Download(server.wurl("/ok"), dova::utf8ToWide(folder + "/offline.bin")));
    EXPECT_FALSE(fs::exists(folder + "/offline.bin"));
    dova::inet::setOffline(false);
    fs::remove_all(folder);
}

}  // namespace
