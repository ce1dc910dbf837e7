// The updater as a separate process, copied into a temporary program folder.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "aufile/Publisher.h"
#include "aufile/UpdateFiles.h"
#include "base/Path.h"
#include "base/SingleInstance.h"
#include "updatekey/UpdateKey.h"

namespace fs = std::filesystem;
// Runs the real updater executable in a throw-away program folder and judges it by the files, log
// and autostart entry it leaves. SetUp builds that folder with a manifest, the publisher's key and
// an autostart file. A test then adds entries with download(), writes and signs the lists with
// writeUpdateXml(), and spawns the process with run(). The order matters, since writeUpdateXml()
// writes out what download() gathered in m_entries, m_listed and m_count. The child gets config
// and lock folders of its own through its environment.
extern char** environ;

namespace {

// Upper-case: the list's digest matches in any case.
std::string md5(const std::string& bytes) {
    std::string hex = dova::update::md5Hex(bytes);
    for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return hex;
}

// The tests fill this by position, so the field order matters. The size is given apart from the
// bytes, which lets a test list a wrong one.
struct Entry {
    int id;
    std::string name, folder, location, md5, sfx;
    int size;
};

const dova::updatekey::KeyPair& publisher() {
    // Made on first use and kept for the whole process, so the public key SetUp writes and the
    // private key writeUpdateXml() signs with belong together, even after the fixture is rebuilt
    // within a test.
    static const dova::updatekey::KeyPair pair = dova::updatekey::newKeyPair();
    return pair;
}

// Every file below the folder with its digest and mode, but for the update's own working files.
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        std::string relative = fs::relative(entry.path(), folder).generic_string();
        // rfind with position 0 tests for a prefix: it skips "Temp" and "Temp/setup.sh", but not
        // "temp.exe", which differs in case.
        if (relative == "Update.xml" || relative == "Update.log" || relative.rfind("Temp", 0) == 0) continue;
        std::string bytes;
        // A folder keeps empty bytes and is still entered with its mode, so a folder that appears
        // or vanishes changes the result too.
        if (entry.is_regular_file()) dova::readFile(entry.path().string(), bytes);
        files[relative] = dova::update::md5Hex(bytes) + " " +
                          std::to_string(static_cast<int>(entry.status().permissions()));
    }
    return files;
}

// One program folder per test, with the lists a test builds up gathered in members. SetUp does not
// reset those members, so a test that calls it again must clear them itself.
class UpdaterRun : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the pattern has to be a writable array.
        char pattern[] = "/tmp/updater-XXXXXX";
        m_root = mkdtemp(pattern);
        // The config and runtime folders stand beside the root, not in it, so tree() does not see
        // them. They take their names from the root's unique one.
        m_config = m_root + "-config";
        fs::create_directories(m_config + "/autostart");
        // A lock folder of its own: other runs on this machine take the updater's lock too.
        m_runtime = m_root + "-runtime";
        fs::create_directories(m_runtime);
        // Started without an argument, the updater takes its own folder as the root, so this copy
        // makes m_root the install.
        fs::copy_file(DOVA_UPDATER_EXE, m_root + "/DovaUpdate.exe");
        fs::create_directories(m_root + "/Temp");
        write("Manifest.xml",
              "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"1\">"
              "<file id=\"1\" name=\"a.dll\" folder=\".\\\" version=\"1.0\" update_date=\"d\" "
              "location=\".\\a.dll\" "
              "size=\"3\" url=\"u\" md5=\"m\" sfx=\"\" /></file_list></auto_update></dova>");
        write(m_config + "/autostart/dova.desktop", "[Desktop Entry]\n", true);
        // This is the key the version list has to verify against. A test can overwrite the file to
        // take the key away.
        write("config-default.ini", "[AUTOUPDATE]\r\nPublisherKey=" + publisher().publicBase64 + "\r\n");
    }
    void TearDown() override {
        // With an error code, remove_all reports a failure there instead of throwing, so one
        // folder that cannot be removed does not keep the others.
        std::error_code error;
        fs::remove_all(m_root, error);
        fs::remove_all(m_config, error);
        fs::remove_all(m_runtime, error);
    }
    std::string path(const std::string& relative) const { return m_root + "/" + relative; }
    void write(const std::string& relative, const std::string& bytes, bool absolute = false) {
        // `absolute` takes the path as it stands, which the autostart file needs because it lies
        // outside the root.
        std::string full = absolute ? relative : path(relative);
        fs::create_directories(fs::path(full).parent_path());
        // The temporary stream closes at the end of the statement, so the bytes are written out
        // before a child process is started.
        std::ofstream(full, std::ios::binary) << bytes;
    }
    std::string read(const std::string& relative) const {
        std::string bytes;
        dova::readFile(path(relative), bytes);
        return bytes;
    }
    static std::string element(const Entry& e, const std::string& extra = "") {
        return "<file id=\"" + std::to_string(e.id) + "\" name=\"" + e.name + "\" folder=\"" + e.folder +
               "\" version=\"2.0\" update_date=\"d\" location=\"" + e.location + "\" size=\"" +
               std::to_string(e.size) + "\" url=\"http://h/x\" md5=\"" + e.md5 + "\" sfx=\"" + e.sfx + "\"" +
               extra + " />";
    }
    static std::string document(int count, const std::string& elements) {
        return "<?xml version=\"1.0\"?><dova><auto_update protocol_version=\"1\"><file_list number=\"" +
               std::to_string(count) + "\">" + elements + "</file_list></auto_update></dova>";
    }
    // Puts a download into Temp and lists it in Update.xml; the signed version list
    // names the same entry with the SHA-256 of `signedBytes` (the download's own by default).
    void download(const Entry& e, const std::string& bytes, const std::string* signedBytes = nullptr,
                  const Entry* pending = nullptr) {
        // The lists use backslashes, the disk does not: "Temp\x.dll" is written as "Temp/x.dll".
        write(dova::toSlashes(e.location), bytes);
        // `pending` makes Update.xml differ from the signed list, as if it had been changed after
        // signing. Without it both name the same entry.
        m_entries += element(pending ? *pending : e);
        m_listed +=
            element(e, " sha256=\"" + dova::update::sha256Hex(signedBytes ? *signedBytes : bytes) + "\"");
        ++m_count;
    }
    // Update.xml, and the version list it came from signed with `signer` (none: unsigned).
    void writeUpdateXml(const dova::updatekey::KeyPair* signer = &publisher()) {
        // Writes all entries gathered so far, so it has to come after the last download().
        write("Update.xml", document(m_count, m_entries));
        std::string list = document(m_count, m_listed);
        write("VersionList.xml", list);
        // The signature is made over the very string written to VersionList.xml. With a null
        // signer no .sig file is written at all.
        if (signer) write("VersionList.xml.sig", dova::updatekey::sign(signer->privatePem, list));
    }
    int run(const std::string& exe, const std::string& root) {
        // The program and root are kept in members, so a later run() without arguments uses them
        // again.
        m_exe = exe;
        m_argument = root;
        return run();
    }
    // Gives the child's exit code, or -1 if it could not be started or did not exit normally. The
    // updater's main returns 0 whatever became of the update, so a 0 proves only a normal end, and
    // the tests have to look at the files and the log.
    int run() {
        std::string exe = m_exe.empty() ? path("DovaUpdate.exe") : m_exe;
        std::string config = "XDG_CONFIG_HOME=" + m_config;
        std::vector<std::string> env;
        // The inherited values are left out, since with two settings of one name it would be open
        // which one the child reads. Both prefixes, with their "=", are 16 characters long.
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_CONFIG_HOME=", 16) != 0 &&
                std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0)
                env.push_back(*e);
        env.push_back(config);
        env.push_back("XDG_RUNTIME_DIR=" + m_runtime);
        std::vector<char*> envp;
        // These pointers refer into the strings of `env`, so nothing may be added to it after this
        // loop.
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        // Without a root the null in second place ends the list early: the child gets argc 1 and
        // falls back to its own folder.
        char* argv[] = {exe.data(), m_argument.empty() ? nullptr : m_argument.data(), nullptr};
        pid_t child;
        if (posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool autostartPresent() const { return fs::exists(m_config + "/autostart/dova.desktop"); }

    std::string m_root, m_config, m_runtime, m_entries, m_listed, m_exe, m_argument;
    int m_count = 0;
};

TEST_F(UpdaterRun, InstallsCheckedFilesWithBackupsAndCleansUp) {
    write("a.dll", "old");
    // The file to be replaced is read-only. The update must still back it up and put the new one
    // in its place.
    dova::setReadOnly(path("a.dll"), true);
    download({1, "a.dll", ".\\", "Temp\\a.dll", md5("new a"), "", 5}, "new a");
    download({2, "b.txt", ".\\Res\\", "Temp\\b-download.txt", md5("bee"), "", 3}, "bee");
    // Lists 6 bytes where 5 are delivered, while the MD5 fits, so the size alone gives it away.
    download({3, "short.dll", ".\\", "Temp\\short.dll", md5("12345"), "", 6}, "12345");
    // The opposite case: 5 bytes as listed, but the MD5 of other content.
    download({4, "tampered.dll", ".\\", "Temp\\tampered.dll", md5("other"), "", 5}, "12345");
    // The listed size must be exact: 10 bytes for the first line and 12 for the second make 22.
    // The next script's second line has 14, which makes 24.
    download({5, "setup.sh", ".\\", "Temp\\setup.sh", md5("#!/bin/sh\ntouch ran-y\n"), "y", 22},
             "#!/bin/sh\ntouch ran-y\n");
    download({6, "plain.sh", ".\\", "Temp\\plain.sh", md5("#!/bin/sh\ntouch ran-yes\n"), "yes", 24},
             "#!/bin/sh\ntouch ran-yes\n");
    // The folder leads out of the root. The file must neither land in the parent folder nor reach
    // the manifest.
    download({7, "escape.dll", ".\\..\\", "Temp\\escape.dll", md5("e"), "", 1}, "e");
    write("dova", "old program");
    // The download is written without this mode, so finding 0755 on the new program shows that the
    // updater carried it over from the old one.
    fs::permissions(path("dova"), fs::perms(0755));
    download({8, "dova", ".\\", "Temp\\dova", md5("new program"), "", 11}, "new program");
    writeUpdateXml();
    ASSERT_EQ(0, run());

    EXPECT_EQ("new a", read("a.dll"));
    EXPECT_EQ("bee", read("Res/b.txt"));
    EXPECT_FALSE(fs::exists(path("short.dll")));
    EXPECT_FALSE(fs::exists(path("tampered.dll")));
    EXPECT_TRUE(fs::exists(m_root + "/ran-y"));  // run as a package, in its folder
    EXPECT_FALSE(fs::exists(path("setup.sh")));
    EXPECT_FALSE(fs::exists(path("temp.exe")));
    EXPECT_EQ("#!/bin/sh\ntouch ran-yes\n", read("plain.sh"));  // "yes" is no package for the updater
    EXPECT_FALSE(fs::exists(m_root + "/ran-yes"));
    EXPECT_FALSE(fs::exists(fs::path(m_root).parent_path() / "escape.dll"));

    auto manifest = dova::update::readFileList(path("Manifest.xml"));
    ASSERT_TRUE(manifest);
    EXPECT_EQ(L"2.0", manifest->find(1)->m_strVersion);
    EXPECT_EQ(L".\\a.dll", manifest->find(1)->m_strLocation);
    EXPECT_TRUE(manifest->find(2) && manifest->find(5) && manifest->find(6));
    EXPECT_FALSE(manifest->find(3) || manifest->find(4) || manifest->find(7));
    // Pins the exact white space the updater writes before the file list.
    EXPECT_NE(std::string::npos, read("Manifest.xml").find("> \t\t\t\t\t\t\t\t<file_list"));

    // A replaced program stays executable; the old files stay until the new program starts.
    EXPECT_EQ("new program", read("dova"));
    EXPECT_EQ(fs::perms(0755), fs::status(path("dova")).permissions() & fs::perms::mask);
    EXPECT_EQ("old program", read("bak/dova.bak"));
    EXPECT_EQ("old", read("bak/a.dll.bak"));

    EXPECT_FALSE(fs::exists(path("Update.xml")));
    EXPECT_FALSE(fs::exists(path("Temp")));
    EXPECT_FALSE(autostartPresent());

    std::string log = read("Update.log");
    // The first digit stands at position 0, so the log starts with a time stamp.
    EXPECT_EQ(0u, log.find_first_of("0123456789"));
    EXPECT_NE(std::string::npos, log.find(" : Update.exe start \n"));
    EXPECT_NE(std::string::npos, log.find(" : Update file (short.dll) size error, cancel update. \n"));
    EXPECT_NE(std::string::npos, log.find(" : Update file (tampered.dll) size error, cancel update. \n"));
    // The last stop line must begin exactly its own length before the end, so nothing was logged
    // after it.
    EXPECT_EQ(log.size() - std::string(" : Update stop \n").size(), log.rfind(" : Update stop \n"));
}

// What an attacker on the network path could leave for the updater: nothing of it is
// installed or run, and the pending update is dropped.
TEST_F(UpdaterRun, RefusesWhatThePublisherDidNotSign) {
    // The updater runs from outside the install and is given the install's root.
    std::string outside = m_root + "-bin";
    // Named after the first root, but not removed by TearDown, so it outlives the rebuilt fixtures
    // below and is removed at the end of the test.
    fs::create_directories(outside);
    fs::copy_file(DOVA_UPDATER_EXE, outside + "/DovaUpdate.exe");
    const std::string script = "#!/bin/sh\ntouch ran\n";
    // Used only for its SHA-256. Size and MD5 stay those of `script`, so the SHA-256 is the one
    // thing that does not fit.
    const std::string other = "#!/bin/sh\ntouch 0ran\n";
    // A working key pair whose public half is not in the config file: the signature itself is well
    // formed, but not the publisher's.
    const auto intruder = dova::updatekey::newKeyPair();
    // `prepare` runs after SetUp, on the fresh folder, and captures the locals above by reference.
    // `logged` is a text the log must contain.
    struct Case {
        const char* what;
        std::function<void()> prepare;
        const char* logged;
    } cases[] = {
        {"unsigned list",
         [&] {
             download(
                 {1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "y", static_cast<int>(script.size())},
                 script);
             writeUpdateXml(nullptr);
         },
         "Update refused: the version list is not signed \n"},
        {"another key",
         [&] {
             download(
                 {1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "y", static_cast<int>(script.size())},
                 script);
             writeUpdateXml(&intruder);
         },
         "Update refused: the version list's signature is not the publisher's \n"},
        {"no key set",
         [&] {
             // Replaces the file SetUp wrote with one that has no key. The list is still signed by
             // the publisher, so only the missing key can be the reason.
             write("config-default.ini", "[AUTOUPDATE]\r\n");
             download(
                 {1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "y", static_cast<int>(script.size())},
                 script);
             writeUpdateXml();
         },
         "Update refused: no publisher key is set (PublisherKey of [AUTOUPDATE]) \n"},
        {"made a package after signing",
         [&] {
             // The signed list names a plain file and Update.xml the same file as a package. Only
             // sfx differs, and that must be enough to keep the script from running.
             Entry listed{
                 1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "", static_cast<int>(script.size())};
             Entry pending = listed;
             pending.sfx = "y";
             download(listed, script, nullptr, &pending);
             writeUpdateXml();
         },
         "Update file (setup.sh) refused: differs from the signed version list \n"},
        {"SHA-256 not the signed one",
         [&] {
             download(
                 {1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "y", static_cast<int>(script.size())},
                 script, &other);
             writeUpdateXml();
         },
         "Update file (setup.sh) refused: SHA-256 differs \n"},
    };
    for (const Case& c : cases) {
        // Called by hand so that each case gets a new root. Without the clearing below, the
        // entries of earlier cases would be listed again, all with id 1.
        TearDown();
        m_entries.clear();
        m_listed.clear();
        m_count = 0;
        SetUp();
        write("a.dll", "old");
        // The manifest as the updater writes it back (unchanged) after a refused entry.
        ASSERT_TRUE(dova::update::writeManifest(*dova::update::readFileList(path("Manifest.xml")),
                                                path("Manifest.xml"), dova::update::FileOpsKind::Updater));
        c.prepare();
        // Taken after prepare(), so the version list and its signature are in both snapshots.
        // Update.xml, the log and Temp are left out, as the run is expected to change them.
        const auto before = tree(m_root);
        run(outside + "/DovaUpdate.exe", m_root);
        EXPECT_EQ(before, tree(m_root)) << c.what;
        EXPECT_FALSE(fs::exists(m_root + "/ran")) << c.what;
        EXPECT_FALSE(fs::exists(path("temp.exe"))) << c.what;
        EXPECT_FALSE(fs::exists(path("Temp/setup.sh"))) << c.what;
        EXPECT_NE(std::string::npos, read("Update.log").find(c.logged)) << c.what << "\n"
                                                                        << read("Update.log");
    }
    // The same update signed by the publisher runs its package.
    TearDown();
    m_entries.clear();
    m_listed.clear();
    m_count = 0;
    SetUp();
    // The counterpart to the refusals: the same script does run once list and signature fit, so
    // the cases above did not pass merely because packages fail here.
    download({1, "setup.sh", ".\\", "Temp\\setup.sh", md5(script), "y", static_cast<int>(script.size())},
             script);
    writeUpdateXml();
    EXPECT_EQ(0, run(outside + "/DovaUpdate.exe", m_root));
    EXPECT_TRUE(fs::exists(m_root + "/ran"));
    EXPECT_FALSE(fs::exists(path("Update.xml")));
    // The log goes to the root given as argument, not to the folder the program was started from.
    EXPECT_FALSE(fs::exists(outside + "/Update.log"));
    fs::remove_all(outside);
}

TEST_F(UpdaterRun, AnEntryThatCannotBePlacedKeepsTheUpdatePending) {
    fs::create_directories(path("x.dll"));  // a folder where the file should go
    download({1, "x.dll", ".\\", "Temp\\x.dll", md5("xx"), "", 2}, "xx");
    writeUpdateXml();
    ASSERT_EQ(0, run());
    EXPECT_TRUE(fs::exists(path("Update.xml")));
    // The download has to survive as well, or the next log-in would have nothing to install.
    EXPECT_EQ("xx", read("Temp/x.dll"));
    EXPECT_TRUE(autostartPresent());
    // This line comes from placeEntry through the log callback that AUFileProcess sets.
    EXPECT_NE(std::string::npos, read("Update.log").find("AUFileProcess MoveAUFile failed"));
}

TEST_F(UpdaterRun, StopsEarlyWithoutItsFiles) {
    // No Update.xml: logged, the autostart entry stays.
    ASSERT_EQ(0, run());
    EXPECT_NE(std::string::npos, read("Update.log").find("/Update.xml not exist \n"));
    EXPECT_TRUE(autostartPresent());
    // An unreadable manifest keeps everything.
    write("Manifest.xml", "<dova>");
    // Update.xml must exist now, or the run would stop at the earlier check and not get to the
    // manifest. The list in it is empty, as nothing was downloaded.
    writeUpdateXml();
    ASSERT_EQ(0, run());
    EXPECT_NE(std::string::npos,
              read("Update.log").find("Manifest.xml format error or no file item in it \n"));
    EXPECT_TRUE(fs::exists(path("Update.xml")));
}

TEST_F(UpdaterRun, ASecondInstanceTouchesNothing) {
    const char* saved = std::getenv("XDG_RUNTIME_DIR");
    // Copied because the setenv call below may invalidate the pointer getenv returned.
    std::string savedRuntime = saved ? saved : "";
    // The test process has to take the lock in the same folder that run() gives the child, or the
    // two would not meet. The variable is put back once the lock is taken.
    setenv("XDG_RUNTIME_DIR", m_runtime.c_str(), 1);
    dova::SingleInstance running("__DOV_UPDATE_EXE__");
    if (saved)
        setenv("XDG_RUNTIME_DIR", savedRuntime.c_str(), 1);
    else
        unsetenv("XDG_RUNTIME_DIR");
    ASSERT_TRUE(running.acquired());
    // A complete, correctly signed update, so the held lock is the only thing that keeps it from
    // being installed.
    download({1, "a.dll", ".\\", "Temp\\a.dll", md5("new"), "", 3}, "new");
    writeUpdateXml();
    ASSERT_EQ(0, run());
    // Not even a start line: the updater checks the lock before it logs anything.
    EXPECT_FALSE(fs::exists(path("Update.log")));
    EXPECT_FALSE(fs::exists(path("a.dll")));
    EXPECT_TRUE(fs::exists(path("Update.xml")));
}

}  // namespace
