// Faults injected into the main job: the real program, headless, against the fake content
// server in private run folders. After each fault the next normal run must end like a clean
// run (the same installed files and catalogue), or the user must have been told what was lost.
// Rows: damaged catalogues at start, a silent server while the user leaves, a kill in the
// middle of an install, the end signals, the X display going away, and a full file system for
// an install and a recording (a small tmpfs; those rows are skipped where mounting is not
// allowed).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "ProgramLog.h"
#include "ShadowBuild.h"
#include "dovacrypt/DovaCrypto.h"
#include "image/ImageIO.h"
#include "markup/PXML.h"

namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeAll(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// A program started with fork and exec; killed and reaped when the object goes.
class Child {
public:
    ~Child() {
        if (m_pid > 0 && !m_ended) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    bool start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const fs::path& cwd, const fs::path& output) {
        m_pid = ::fork();
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            const int out = ::open(output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            if (out >= 0) {
                ::dup2(out, 1);
                ::dup2(out, 2);
            }
            if (::chdir(cwd.c_str()) != 0) _exit(126);
            ::unsetenv("DISPLAY");
            for (const auto& [k, v] : env) ::setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execv(args[0], args.data());
            _exit(127);
        }
        return true;
    }
    // The exit status (128 + signal for a killed child), or -1 when it still runs after `limit`.
    int waitFor(Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (!m_ended) {
            int status = 0;
            const pid_t r = ::waitpid(m_pid, &status, WNOHANG);
            if (r == m_pid) {
                m_ended = true;
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                break;
            }
            if (Clock::now() >= end) return -1;
            std::this_thread::sleep_for(20ms);
        }
        return m_status;
    }
    void signal(int sig) { ::kill(m_pid, sig); }

private:
    pid_t m_pid = -1;
    bool m_ended = false;
    int m_status = -1;
};

// What a run leaves that a clean run must equal: the installed content's paths and the user's
// catalogue (package, file address, version).
struct Outcome {
    std::vector<std::string> files, catalogue;
    bool operator==(const Outcome&) const = default;
};

std::string describe(const Outcome& o) {
    std::string s = "files:";
    for (const auto& f : o.files) s += "\n  " + f;
    s += "\ncatalogue:";
    for (const auto& c : o.catalogue) s += "\n  " + c;
    return s;
}

class FaultTable : public ShadowBuildTest {
public:
    FaultTable() : ShadowBuildTest("dova-fault-table-") {}

    // The default server script with faults appended, in a copy of the server's folder.
    struct Server {
        Child child;
        int linePort = 0, httpPort = 0;
    };
    bool startServer(Server& s, const std::string& name, const std::string& faults) {
        const fs::path folder = shadow / ("server-" + name);
        fs::remove_all(folder);
        fs::copy(build / "content-server", folder, fs::copy_options::recursive);
        // Paths of the default script that climb out of its folder name the build's files.
        std::string script = readAll(folder / "server.script");
        script = std::regex_replace(script, std::regex(" \\.\\./"), " " + build.string() + "/");
        writeAll(folder / "server.script", script + "\n" + faults + "\n");
        const fs::path out = folder / "server.out";
        // As the main job runs it: over TLS with the build's test certificate, the version list
        // signed with the test publisher key.
        std::vector<std::string> argv{(build / "bin/fake-content-server").string()};
        if (fs::exists(folder / "publisher-test.key"))
            argv.insert(argv.end(), {"--sign-key", (folder / "publisher-test.key").string()});
        argv.insert(argv.end(), {"--tls", (build / "tls/server.pem").string(),
                                 (build / "tls/server.key").string(), (folder / "server.script").string()});
        if (!s.child.start(argv, {}, folder, out)) return false;
        const auto end = Clock::now() + 10s;
        while (Clock::now() < end) {
            std::smatch m;
            const std::string text = readAll(out);
            static const std::regex line("line-port ([0-9]+)"), http("http-port ([0-9]+)");
            if (std::regex_search(text, m, line)) s.linePort = std::stoi(m[1]);
            if (std::regex_search(text, m, http)) s.httpPort = std::stoi(m[1]);
            if (s.linePort && s.httpPort) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // A fresh install in `dir` (the build's content, as the main job stages it).
    void install(const fs::path& dir) {
        fs::create_directories(dir);
        fs::copy(build / "content", dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        fs::create_directories(dir / ".config");
        fs::create_directories(dir / ".runtime");
        fs::permissions(dir / ".runtime", fs::perms::owner_all);
    }
    // The settings of `dir` name the server's ports and trust the build's test CA.
    void pointAt(const fs::path& dir, const Server& s) {
        fs::copy_file(build / "tls/ca.pem", dir / "test-ca.pem", fs::copy_options::overwrite_existing);
        for (const char* name : {"config-default.ini", "config.ini"}) {
            if (!fs::exists(dir / name)) continue;
            std::string text = readAll(dir / name);
            text = std::regex_replace(text, std::regex("Port_Dova=[0-9]*"),
                                      "Port_Dova=" + std::to_string(s.linePort));
            text = std::regex_replace(text, std::regex("127\\.0\\.0\\.1:[0-9]+"),
                                      "127.0.0.1:" + std::to_string(s.httpPort));
            text = std::regex_replace(text, std::regex("CA_File=[^\r\n]*"), "CA_File=test-ca.pem");
            // The login field starts empty, as at the first run: the script types the name.
            text = std::regex_replace(text, std::regex("UserName=[^\r\n]*"), "UserName=");
            writeAll(dir / name, text);
        }
    }
    // The run script of a normal session: log in, wait for the package (at most `installMs`),
    // then File > Exit; `extra` steps are added as they are.
    static std::string steps(const fs::path& dir, int installMs, const std::string& extra = "",
                             bool exit = true) {
        std::string s =
            "1500 focus 1022\n1600 text demo\n1700 focus 1060\n1800 text demo1234\n1900 click 1000\n"
            "2000 shown 30000\n";
        s += "2100 wait " + (dir / "Smileys/demo/Smiley_Standard/Smileys.xml").string() + " " +
             std::to_string(installMs) + "\n";
        s += extra;
        if (exit) s += "9000 log leaving now\n9100 command 32772\n";
        return s;
    }
    // Starts the program in `dir` against the server.
    void startDova(Child& dova, const fs::path& dir, const Server& s, const std::string& script,
                   const std::map<std::string, std::string>& extraEnv = {}) {
        pointAt(dir, s);
        writeAll(dir / "run-script.txt", script);
        writeAll(dir / "ui-answers.txt",
                 "install it=NO\nexit dova=YES\nNew graphics=YES\nnew version=NO\n=OK\n");
        std::map<std::string, std::string> env{
            {"DOVA_UI", "headless"},
            {"DOVA_UI_SCRIPT", (dir / "ui-answers.txt").string()},
            {"DOVA_RUN_SCRIPT", (dir / "run-script.txt").string()},
            {"DOVA_VCAM_FILE", (shadow / (dir.filename().string() + ".y4m")).string()},
            {"XDG_CONFIG_HOME", (dir / ".config").string()},
            {"XDG_RUNTIME_DIR", (dir / ".runtime").string()},
            {"SDL_AUDIODRIVER", "dummy"}};
        for (const auto& [name, value] : extraEnv) env[name] = value;
        ASSERT_TRUE(dova.start({(build / "bin/dova").string()}, env, dir, dir / "run.out"));
    }
    // The program in `dir` on a private Xvfb, in a real window, with the package update's question
    // open (every other question is answered by the script). Its crash dumps go to `dir`/.state.
    struct OnADesktop {
        Child xvfb;
        Server server;
        Child dova;
    };
    void startOnADesktop(OnADesktop& run, const fs::path& dir) {
        const fs::path number = shadow / (dir.filename().string() + "-xvfb-display");
        ASSERT_TRUE(run.xvfb.start({"/usr/bin/env", "Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24",
                                    "-nolisten", "tcp", "-noreset"},
                                   {}, shadow, number));
        std::string display;
        for (const auto end = Clock::now() + 10s; display.empty() && Clock::now() < end;) {
            std::this_thread::sleep_for(50ms);
            // The number is a line of its own: Xvfb's complaints about the displays it tried first
            // (busy with other tests) come before it in the same file.
            std::smatch m;
            static const std::regex numberLine("(^|\n)([0-9]+)\n");
            const std::string text = readAll(number);
            if (std::regex_search(text, m, numberLine)) display = ":" + m[2].str();
        }
        ASSERT_FALSE(display.empty()) << "Xvfb did not start";
        ASSERT_TRUE(startServer(run.server, dir.filename().string(), ""));
        install(dir);
        writeAll(dir / "ui-answers-desktop.txt", "install it=NO\nexit dova=YES\nnew version=NO\n");
        startDova(run.dova, dir, run.server, steps(dir, 1000, "", false),
                  {{"DOVA_UI", "sdl"},
                   {"DISPLAY", display},
                   {"DOVA_UI_SCRIPT", (dir / "ui-answers-desktop.txt").string()},
                   {"XDG_STATE_HOME", (dir / ".state").string()}});
        ASSERT_TRUE(logShows(dir, "[CDovaDlg::updatePackages]  iIndex", 90s)) << log(dir);
        std::this_thread::sleep_for(2s);
        ASSERT_EQ(log(dir).find("[MessageBox] "), std::string::npos) << "the question was answered\n"
                                                                     << log(dir);
    }

    // Now on the log's clock (epoch milliseconds; see ProgramLog.h).
    static long long logClockMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
    // Whether the run in `dir` (started so) wrote a crash dump.
    static bool leftACrashDump(const fs::path& dir) {
        std::error_code ec;
        return fs::exists(dir / ".state/dova/crashes", ec) && !fs::is_empty(dir / ".state/dova/crashes", ec);
    }
    // A whole normal run; its exit status.
    int normalRun(const fs::path& dir, const Server& s, int installMs = 20000) {
        Child dova;
        startDova(dova, dir, s, steps(dir, installMs));
        return dova.waitFor(90s);
    }
    static std::string log(const fs::path& dir) {
        return readAll(dir / "Logs/dova.log") + readAll(dir / "run.out");
    }
    // Waits until the log holds the text (at most `limit`).
    static bool logShows(const fs::path& dir, const std::string& text, Clock::duration limit) {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end) {
            if (readAll(dir / "Logs/dova.log").find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    static Outcome outcome(const fs::path& dir) {
        Outcome o;
        for (const char* top : {"Scenes", "Avatars", "Smileys"}) {
            std::error_code ec;
            for (fs::recursive_directory_iterator it(dir / top, ec), end; !ec && it != end; it.increment(ec))
                if (it->is_regular_file()) o.files.push_back(fs::relative(it->path(), dir).generic_string());
        }
        std::sort(o.files.begin(), o.files.end());
        PCatalog catalog;
        if (PXML::parseCatalogXMLEncrypted(
                &catalog, CStringA((dir / "SceneGallery/demo/LocalPCatalog.dat").string().c_str())))
            for (int p = 0; p < catalog.getPackageListSize(); ++p) {
                PCatalog::PPackage* package = catalog.getPackageList()->GetAt(p);
                for (int f = 0; f < package->getFileListSize(); ++f) {
                    PCatalog::PPackage::PFile* file = package->getFileList()->GetAt(f);
                    std::string url = file->getURL().str();
                    std::replace(url.begin(), url.end(), '/', '\\');
                    o.catalogue.push_back(std::to_string(package->getID()) + " " + url + " " +
                                          std::to_string(file->getVersion()));
                }
            }
        std::sort(o.catalogue.begin(), o.catalogue.end());
        return o;
    }
    // Files an unfinished write or install left: temporaries of the path layer and the
    // temporary download folder's content.
    static std::vector<std::string> leftovers(const fs::path& dir) {
        std::vector<std::string> left;
        static const std::regex temporary(".*\\.tmp[0-9]+_[0-9]+$");
        std::error_code ec;
        for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
            if (std::regex_match(it->path().filename().string(), temporary))
                left.push_back(it->path().string());
        for (fs::directory_iterator it(dir / "SceneGallery/Default/Tmp", ec), end; !ec && it != end;
             it.increment(ec))
            left.push_back(it->path().string());
        return left;
    }
    // A tmpfs of `bytes` at `where`; false where mounting is not allowed.
    static bool mountSmall(const fs::path& where, size_t bytes) {
        fs::create_directories(where);
        const std::string options = "size=" + std::to_string(bytes);
        return ::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    static size_t bytesBelow(const fs::path& dir) {
        size_t total = 0;
        for (auto& e : fs::recursive_directory_iterator(dir))
            if (e.is_regular_file()) total += (e.file_size() + 4095) / 4096 * 4096;
        return total;
    }
};

const char* kDamageNotice = "The list of your installed content was damaged";

// Whether a message box of the run showed the text.
bool toldInABox(const std::string& said, const std::string& text) {
    return std::regex_search(said, std::regex("\\[MessageBox\\] [^\\n]*" + text));
}

// A port that takes connections (the kernel completes them) and never says a word: a server
// that accepts and never does the TLS handshake.
class MuteListener {
public:
    MuteListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        m_port = ntohs(a.sin_port);
    }
    ~MuteListener() { close(); }
    // From now on connections to the port are refused.
    void close() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }
    int port() const { return m_port; }

private:
    int m_fd = -1;
    int m_port = 0;
};

}  // namespace

TEST_F(FaultTable, AfterEachFaultTheNextRunEndsLikeACleanRunOrTheUserWasTold) {
    Server server;
    ASSERT_TRUE(startServer(server, "normal", ""));

    // The clean run every row is measured against.
    const fs::path clean = shadow / "clean";
    install(clean);
    ASSERT_EQ(normalRun(clean, server), 0) << log(clean);
    const Outcome expected = outcome(clean);
    ASSERT_NE(std::find(expected.files.begin(), expected.files.end(), "Scenes/demo/Scene_Winter/Scene.xml"),
              expected.files.end())
        << "the clean run installed nothing\n"
        << log(clean);
    EXPECT_TRUE(leftovers(clean).empty());

    struct Row {
        const char* what;
        bool afterCleanRun;                           // starts from the clean run's folder
        std::function<void(const fs::path&)> before;  // damage done before the run
        const char* serverFaults;                     // "" : the normal server
        // The faulty run itself; nullptr: a normal run is the faulty one (the damage is at start).
        std::function<void(FaultTable&, const fs::path&, const Server&)> run;
        bool outcomeEqualsClean;  // else the user must have been told (`told` in the log)
        const char* told;
        bool winterInstalled = true;  // the server's new package is installed by the next run
    };
    const std::string random("\x13\x37 not a catalogue \xfe\xff", 20);
    Row rows[] = {
        {"random bytes in the user's catalogue", true,
         [&](const fs::path& d) { writeAll(d / "SceneGallery/demo/LocalPCatalog.dat", random); }, "", nullptr,
         true, kDamageNotice},
        {"an empty user's catalogue", true,
         [](const fs::path& d) { writeAll(d / "SceneGallery/demo/LocalPCatalog.dat", ""); }, "", nullptr,
         true, kDamageNotice},
        {"half of the user's catalogue", true,
         [](const fs::path& d) {
             const std::string text = readAll(d / "SceneGallery/demo/LocalPCatalog.dat");
             writeAll(d / "SceneGallery/demo/LocalPCatalog.dat", text.substr(0, text.size() / 2));
         },
         "", nullptr, true, kDamageNotice},
        // The document cut inside its second package, then stored encrypted as the program stores
        // it: it decrypts, so only the document itself shows the cut.
        {"the user's catalogue cut inside its document (stored encrypted)", true,
         [](const fs::path& d) {
             const fs::path path = d / "SceneGallery/demo/LocalPCatalog.dat";
             const std::string plain = DovaCrypto::DecryptString(readAll(path).c_str());
             const size_t second = plain.find("<Package", plain.find("<Package") + 1);
             ASSERT_NE(second, std::string::npos) << plain;
             writeAll(path, DovaCrypto::EncryptString(plain.substr(0, second + 12).c_str()));
         },
         "", nullptr, true, kDamageNotice},
        // The rebuilt entries get the server's numbers back by their names, so the server's offer
        // still comes; their addresses are those found on disk, so the user is told.
        {"random bytes in the default catalogue of a new user", false,
         [&](const fs::path& d) { writeAll(d / "SceneGallery/Default/LocalPCatalog.dat", random); }, "",
         nullptr, false, kDamageNotice},
        {"a catalogue sync the server never answers, then File > Exit", false, nullptr,
         "fault CATALOG_SYNC noanswer",
         [](FaultTable& t, const fs::path& d, const Server& s) {
             Child dova;
             t.startDova(dova, d, s, steps(d, 3000));
             ASSERT_TRUE(logShows(d, "leaving now", 60s)) << log(d);
             const auto asked = Clock::now();
             ASSERT_EQ(dova.waitFor(30s), 0) << log(d);
             EXPECT_LT(Clock::now() - asked, 5s) << "Exit waited for the silent server";
         },
         true, nullptr},
        // The disk fills while the package unpacks (the unpacker's full-disk hook): nothing is
        // installed and the user is told the cause, not a download failure.
        {"a full disk while the package unpacks", false, nullptr, "",
         [](FaultTable& t, const fs::path& d, const Server& s) {
             Child dova;
             t.startDova(dova, d, s, steps(d, 15000), {{"DOVA_FAULT_INJECT", "no-space-on-unzip"}});
             ASSERT_EQ(dova.waitFor(90s), 0) << log(d);
             const std::string said = log(d);
             EXPECT_TRUE(toldInABox(said, "There is no space left on the disk")) << said;
             EXPECT_EQ(said.find("OOPs! Downloading failed"), std::string::npos) << said;
             EXPECT_FALSE(fs::exists(d / "Scenes/demo/Scene_Winter"));
         },
         true, nullptr},
        // The user cancels the download in its window: told so, not that it failed.
        {"the user cancels the package download", false, nullptr,
         "http-fault /packages/Smiley_Standard.zip delay 3000",
         [](FaultTable& t, const fs::path& d, const Server& s) {
             Child dova;
             const std::string cancel = "2200 wait " +
                                        (d / "SceneGallery/Default/Tmp/Smiley_Standard.zip").string() +
                                        " 60000\n2300 click 1094\n";
             t.startDova(dova, d, s,
                         "1500 focus 1022\n1600 text demo\n1700 focus 1060\n1800 text demo1234\n"
                         "1900 click 1000\n2000 shown 30000\n" +
                             cancel + "6000 log leaving now\n6100 command 32772\n");
             ASSERT_EQ(dova.waitFor(90s), 0) << log(d);
             const std::string said = log(d);
             EXPECT_TRUE(toldInABox(said, "The download was cancelled")) << said;
             EXPECT_EQ(said.find("OOPs! Downloading failed"), std::string::npos) << said;
         },
         true, nullptr},
        // Killed between the renames that put the package's items in place; the next start,
        // without the server, finishes the swap from its journal.
        {"SIGKILL between the renames of the install, then a start without the server", false, nullptr, "",
         [&expected](FaultTable& t, const fs::path& d, const Server& s) {
             {
                 Child dova;
                 t.startDova(dova, d, s, steps(d, 30000, "", false),
                             {{"DOVA_FAULT_INJECT", "kill-between-renames"}});
                 ASSERT_EQ(dova.waitFor(60s), 128 + SIGKILL) << log(d);
             }
             EXPECT_TRUE(fs::exists(d / "SceneGallery/Default/Tmp/.install-journal"));
             MuteListener none;
             none.close();  // connections are refused: no server
             Server gone;
             gone.linePort = none.port();
             gone.httpPort = s.httpPort;
             Child offline;
             t.startDova(offline, d, gone, "1000 shown 30000\n1100 log leaving now\n1200 command 32772\n");
             ASSERT_EQ(offline.waitFor(60s), 0) << log(d);
             EXPECT_NE(log(d).find("An install cut short was finished"), std::string::npos) << log(d);
             // Whole before the server is seen again.
             EXPECT_EQ(describe(outcome(d)), describe(expected));
             EXPECT_TRUE(leftovers(d).empty()) << leftovers(d).front();
         },
         true, nullptr},
        {"SIGKILL while the package installs", false, nullptr,
         "http-fault /packages/Smiley_Standard.zip delay 3000",
         [](FaultTable& t, const fs::path& d, const Server& s) {
             Child dova;
             t.startDova(dova, d, s, steps(d, 30000, "", false));
             ASSERT_TRUE(logShows(d, "Smiley_Standard.zip", 60s)) << log(d);
             std::this_thread::sleep_for(500ms);
             dova.signal(SIGKILL);
             ASSERT_EQ(dova.waitFor(10s), 128 + SIGKILL);
             // Nothing of the package reached the content folders.
             EXPECT_FALSE(fs::exists(d / "Scenes/demo/Scene_Winter"));
         },
         true, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = shadow / ("row-" + std::to_string(&row - rows));
        if (row.afterCleanRun)
            fs::copy(clean, dir, fs::copy_options::recursive);
        else
            install(dir);
        fs::remove(dir / "Logs/dova.log");
        fs::remove(dir / "run.out");
        if (row.before) row.before(dir);
        if (row.run) {
            Server faulty;
            ASSERT_TRUE(startServer(faulty, std::to_string(&row - rows), row.serverFaults));
            row.run(*this, dir, faulty);
        }
        // The next normal run.
        ASSERT_EQ(normalRun(dir, server), 0) << log(dir);
        const std::string said = log(dir);
        if (row.told) {
            EXPECT_NE(said.find(row.told), std::string::npos) << "the user was not told";
        }
        if (row.outcomeEqualsClean) {
            EXPECT_EQ(describe(outcome(dir)), describe(expected));
        }
        if (row.winterInstalled) {
            const Outcome o = outcome(dir);
            EXPECT_TRUE(fs::exists(dir / "Scenes/demo/Scene_Winter/Scene.xml")) << describe(o);
            EXPECT_TRUE(std::any_of(o.catalogue.begin(), o.catalogue.end(), [](const std::string& line) {
                return line.rfind("30 ", 0) == 0;
            })) << describe(o);
        }
        EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();
    }
}

// SIGTERM, SIGINT and SIGHUP (a desktop logout) end the program as File > Exit does, with the
// settings saved.
TEST_F(FaultTable, EndSignalsCloseTheProgramWithItsSettingsSaved) {
    Server server;
    ASSERT_TRUE(startServer(server, "normal", ""));
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        const fs::path dir = shadow / ("signal-" + std::to_string(sig));
        install(dir);
        Child dova;
        startDova(dova, dir, server, steps(dir, 1000, "", false));
        ASSERT_TRUE(logShows(dir, "[CDovaDlg] Inited Engine", 60s)) << log(dir);
        std::this_thread::sleep_for(1s);
        dova.signal(sig);
        const int status = dova.waitFor(20s);
        ASSERT_NE(status, -1) << "still running 20 s after the signal\n" << log(dir);
        EXPECT_EQ(status, 0) << log(dir);
        std::string config = readAll(dir / "config.ini");
        EXPECT_NE(config.find("UserName=demo"), std::string::npos) << config;
        EXPECT_NE(log(dir).find("End dova version"), std::string::npos);
    }
}

// A server that takes the login and never answers it, or never does the TLS handshake: the
// login window shows at once, the user is told, and every way out (File > Exit, the close box,
// SIGTERM) ends the program well within the server's answer limit, also while the login waits.
TEST_F(FaultTable, ASilentServerHoldsNeitherTheLoginWindowNorTheEnd) {
    MuteListener mute;
    ASSERT_GT(mute.port(), 0);
    Server answering;
    ASSERT_TRUE(startServer(answering, "login-noanswer", "fault LOGIN noanswer"));
    Server handshakeless;
    handshakeless.linePort = mute.port();
    handshakeless.httpPort = answering.httpPort;

    const std::string login =
        "1500 focus 1022\n1600 text demo\n1700 focus 1060\n1800 text demo1234\n1900 click 1000\n";
    struct Row {
        const char* what;
        const Server* server;
        std::string script;   // run steps; the end comes from them or from `signal`
        int signal;           // 0: none
        const char* waitFor;  // log text after which the end is asked for
        const char* told;     // what the user must have been told (in the log), or nullptr
    };
    const Row rows[] = {
        {"File > Exit while the login waits for an answer", &answering,
         login + "4000 log leaving now\n4100 command 32772\n", 0, "leaving now", nullptr},
        {"the close box while the login waits for an answer", &answering,
         login + "4000 log leaving now\n4100 post 16 0 0\n", 0, "leaving now", nullptr},
        {"SIGTERM while the login waits for an answer", &answering, login, SIGTERM,
         "[Event] CTessiLoginDlgNewEng::OnButtonLogin", nullptr},
        {"a login never answered is given up and the user told; then File > Exit", &answering,
         login + "40000 log leaving now\n40100 command 32772\n", 0, "leaving now",
         "The content server did not answer"},
        // The start goes on without a login once the login is given up, as with no server at all.
        {"a login never answered: the program starts without it; then File > Exit", &answering,
         login + "5000 shown 50000\n5100 log leaving now\n5200 command 32772\n", 0, "leaving now",
         "shown the main window: there after"},
        {"no TLS handshake: the login window shows at once and tells; File > Exit", &handshakeless,
         "8000 log leaving now\n8100 command 32772\n", 0, "leaving now",
         "The content server cannot be reached"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const fs::path dir = shadow / ("silent-" + std::to_string(&row - rows));
        install(dir);
        Child dova;
        startDova(dova, dir, *row.server, row.script);
        ASSERT_TRUE(logShows(dir, row.waitFor, 60s)) << log(dir);
        if (row.signal) {
            std::this_thread::sleep_for(1s);
            dova.signal(row.signal);
        }
        const auto asked = Clock::now();
        const int status = dova.waitFor(30s);
        if (status == -1) {
            ADD_FAILURE() << "still running 30 s after the end was asked for\n" << log(dir);
            continue;  // the next row still shows what it shows
        }
        // Waiting for the silent server would take its answer limit (30 s); a busy machine may
        // stretch a prompt end by a few seconds, which is no fault.
        EXPECT_LT(Clock::now() - asked, 12s) << "the end waited for the silent server\n" << log(dir);
        EXPECT_EQ(status, 0) << log(dir);
        const std::string said = log(dir);
        if (row.told) {
            EXPECT_NE(said.find(row.told), std::string::npos) << said;
        }
        if (row.server == &handshakeless) {
            // The login window was up before the connection was given up.
            const size_t shown = said.find("[CTessiLoginDlgNewEng::OnInitDialog() end]");
            const size_t failed = said.find("Connect failed.");
            ASSERT_NE(shown, std::string::npos) << said;
            ASSERT_NE(failed, std::string::npos) << said;
            EXPECT_LT(shown, failed) << "the login window waited for the handshake";
        }
    }
}

// On a desktop the package update's question waits for a person (the update's worker waits for the
// answer, and the end for the worker): SIGTERM answers it No and the program ends at once, not by force
// 10 s later.
TEST_F(FaultTable, SigtermWithTheUpdateQuestionOpenEndsTheProgram) {
    ASSERT_EQ(std::system("command -v Xvfb >/dev/null 2>&1"), 0)
        << "no Xvfb (scripts/install-deps.sh installs it)";
    const fs::path dir = shadow / "question";
    OnADesktop run;
    ASSERT_NO_FATAL_FAILURE(startOnADesktop(run, dir));
    const long long askedMs = logClockMs();
    run.dova.signal(SIGTERM);
    const int status = run.dova.waitFor(30s);
    ASSERT_NE(status, -1) << log(dir);
    // Closed as File > Exit closes: not the forced end of the signal watcher (128 + SIGTERM, 10 s
    // after the signal), nor a crash while the windows and the run script's thread go.
    EXPECT_EQ(status, 0) << readAll(dir / "run.out");
    EXPECT_FALSE(leftACrashDump(dir)) << "a crash dump was written\n" << readAll(dir / "run.out");
    // The program's last line, not when the process was reaped (see the display's case below).
    const std::vector<LogLine> lines = readLog(dir / "Logs/dova.log");
    ASSERT_FALSE(lines.empty());
    EXPECT_LT(lines.back().ms - askedMs, 5000) << "the end came late\n" << log(dir);
    EXPECT_NE(log(dir).find("Didn't update package"), std::string::npos) << log(dir);
}

// The X server goes away under the running program (a desktop session ends), with the package
// update's question open: the program saves its settings and ends within a few seconds with the
// status of a lost display (1), without a crash dump, every time.
TEST_F(FaultTable, TheDisplayGoingAwayEndsTheProgramWithoutACrash) {
    if (std::system("command -v Xvfb >/dev/null 2>&1") != 0)
        FAIL() << "no Xvfb (scripts/install-deps.sh installs it)";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const fs::path dir = shadow / ("display-gone-" + std::to_string(round));
        OnADesktop run;
        ASSERT_NO_FATAL_FAILURE(startOnADesktop(run, dir));
        fs::remove(dir / "config.ini");
        const long long goneMs = logClockMs();
        run.xvfb.signal(round == 0 ? SIGKILL : SIGTERM);
        const int status = run.dova.waitFor(30s);
        ASSERT_NE(status, -1) << "still running 30 s after the display went away\n" << log(dir);
        // Judged by the program's end line, not by when the process was reaped: after that line it
        // only flushes its console and exits, and on a busy machine the process was seen to take
        // seconds more to be gone.
        const std::vector<LogLine> lines = readLog(dir / "Logs/dova.log");
        const size_t ended = findLine(lines, 0, "[dova] ended with status 1");
        ASSERT_NE(ended, lines.size()) << "no end line\n" << log(dir);
        EXPECT_LT(lines[ended].ms - goneMs, 5000) << "the end came late\n" << log(dir);
        EXPECT_EQ(status, 1) << readAll(dir / "run.out");
        EXPECT_FALSE(leftACrashDump(dir)) << "a crash dump was written\n" << readAll(dir / "run.out");
        EXPECT_NE(log(dir).find("the X display was lost"), std::string::npos) << log(dir);
        EXPECT_NE(readAll(dir / "config.ini").find("UserName=demo"), std::string::npos)
            << "no settings saved";
    }
}

// A full file system: an install that does not fit leaves nothing half done and the next run
// with room ends like a clean run; a recording that fills the disk stops with its cause told
// and keeps what was written.
TEST_F(FaultTable, AFullFileSystemLosesNothingSilently) {
    Server server;
    ASSERT_TRUE(startServer(server, "normal", ""));
    const fs::path clean = shadow / "clean";
    install(clean);
    ASSERT_EQ(normalRun(clean, server), 0) << log(clean);
    const Outcome expected = outcome(clean);

    // Room for the install and a little more, not for the package (240 KB of zips).
    const fs::path dir = shadow / "small";
    if (!mountSmall(dir, bytesBelow(build / "content") + 96 * 1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    struct Unmount {
        fs::path where;
        ~Unmount() { ::umount2(where.c_str(), MNT_DETACH); }
    } unmount{dir};
    install(dir);
    // The log stays outside, so that the run can tell what happened.
    fs::remove_all(dir / "Logs");
    fs::create_directories(shadow / "small-logs");
    fs::create_directory_symlink(shadow / "small-logs", dir / "Logs");
    ASSERT_EQ(normalRun(dir, server, 15000), 0) << log(dir);
    EXPECT_FALSE(fs::exists(dir / "Scenes/demo/Scene_Winter")) << "half a package was installed";
    EXPECT_NE(log(dir).find("[CTessiUtilDownloadPackage]"), std::string::npos);
    // Told the cause (the log lies outside the full file system; the message box's line may not).
    EXPECT_NE(log(dir).find("There is no space left on the disk"), std::string::npos) << log(dir);
    ASSERT_EQ(::mount("tmpfs", dir.c_str(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
    fs::remove(dir / "Logs/dova.log");
    ASSERT_EQ(normalRun(dir, server), 0) << log(dir);
    EXPECT_EQ(describe(outcome(dir)), describe(expected));
    EXPECT_TRUE(leftovers(dir).empty()) << leftovers(dir).front();

    // A recording onto a file system of 160 KB.
    const fs::path videos = shadow / "videos";
    ASSERT_TRUE(mountSmall(videos, 160 * 1024));
    struct Unmount second {
        videos
    };
    fs::remove(dir / "Logs/dova.log");
    Child dova;
    startDova(
        dova, dir, server,
        steps(dir, 1000,
              "3000 answer " + (videos / "clip.mpg").string() + "\n3100 click 1117\n8000 click 1118\n"));
    ASSERT_EQ(dova.waitFor(90s), 0) << log(dir);
    const std::string said = log(dir);
    EXPECT_NE(said.find("The recording stopped: "), std::string::npos) << said;
    EXPECT_NE(said.find("No space left on device"), std::string::npos);
    const bool kept = fs::exists(videos / "clip.mpg") && fs::file_size(videos / "clip.mpg") > 0;
    EXPECT_NE(said.find(kept ? "What was recorded up to then is saved in" : "Nothing could be saved"),
              std::string::npos);
}

// A clip that ends (as a camera that stops) leaves its last picture on the view: the guidance line
// then shows the notice in red, without the help link of the start text, and the log tells it.
TEST_F(FaultTable, AVideoSourceThatStopsIsShownInTheGuidanceLine) {
    const fs::path clip = shadow / "two-seconds.mkv";
    Child maker;
    ASSERT_TRUE(maker.start({(build / "bin/face-clip").string(), clip.string(), "2", "15", "1"}, {}, shadow,
                            shadow / "face-clip.out"));
    if (maker.waitFor(120s) != 0 || !fs::exists(clip))
        GTEST_FAIL() << "no face clip could be made: " << readAll(shadow / "face-clip.out");
    Server server;
    ASSERT_TRUE(startServer(server, "normal", ""));
    const fs::path dir = shadow / "stopped-source";
    install(dir);
    const fs::path line = dir / "guidance-line.png";
    Child dova;
    // The clip ends a few seconds after the log-in; the notice comes three seconds later.
    startDova(dova, dir, server,
              steps(dir, 1000, "20000 png " + line.string() + " 1158\n20500 command 32772\n", false),
              {{"DOVA_VIDEO_FILE", clip.string()}});
    ASSERT_EQ(dova.waitFor(90s), 0) << log(dir);
    EXPECT_NE(log(dir).find("stopped: no picture for"), std::string::npos) << log(dir);

    dova::image::Image picture;
    ASSERT_EQ(dova::image::loadImage(line.string(), picture), dova::image::ImageError::None) << log(dir);
    const std::vector<std::uint8_t> px = picture.toBgra32(false);
    int red = 0, linkBlue = 0, otherGuidance = 0;
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        const int b = px[i], g = px[i + 1], r = px[i + 2];
        if (r > 200 && g < 60 && b < 60) ++red;
        if (b > 180 && r < 90 && g < 90) ++linkBlue;
        // The tracking texts: olive ("Great Job!") and orange ("too close").
        if ((r > 100 && r < 160 && g > 100 && g < 160 && b < 40) || (r > 220 && g > 100 && g < 160 && b < 40))
            ++otherGuidance;
    }
    EXPECT_GT(red, 40) << "the notice is not shown";
    EXPECT_EQ(linkBlue, 0) << "the start text's help link is shown";
    EXPECT_EQ(otherGuidance, 0);
}
