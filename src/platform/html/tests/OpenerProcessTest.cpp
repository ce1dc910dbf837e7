// Links reach the desktop's opener as one argument, without a shell. This
// binary puts a recording xdg-open first on PATH, so it runs apart from the
// other tests (it changes the process's environment).
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "html/HtmlServices.h"

namespace fs = std::filesystem;

namespace {

struct FakeOpener {
    fs::path dir, log, marker;
    FakeOpener() {
        dir = fs::temp_directory_path() / ("dova_fake_opener_" + std::to_string(::getpid()));
        fs::create_directories(dir);
        log = dir / "argv.txt";
        marker = dir / "touched";
        std::ofstream script(dir / "xdg-open");
        // Each argument on its own line, between brackets.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" << log.string()
               << "'; done\nprintf 'done\\n' >> '" << log.string() << "'\n";
        script.close();
        fs::permissions(dir / "xdg-open", fs::perms::owner_all);
        std::string path = dir.string() + ":" + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeOpener() { fs::remove_all(dir); }
    // The recorded run, once the script has finished (at most five seconds).
    std::string waitForRun() const {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            std::ifstream in(log);
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str().find("done\n") != std::string::npos) return ss.str();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
};

}  // namespace

TEST(OpenerProcess, AddressArrivesAsOneArgumentAndRefusedOnesSpawnNothing) {
    FakeOpener opener;
    // Addresses that must not start anything.
    for (const wchar_t* refused :
         {L"file:///etc/passwd", L"javascript:alert(1)", L"mailto:a@example.com?attach=/etc/passwd"}) {
        EXPECT_FALSE(dova::html::openAddress(nullptr, refused));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_FALSE(fs::exists(opener.log));

    const std::string hostile = "http://example.com/a;touch " + opener.marker.string() + " $(touch " +
                                opener.marker.string() + ") `id` b c";
    ASSERT_TRUE(dova::html::openAddress(nullptr, std::wstring(hostile.begin(), hostile.end())));
    const std::string run = opener.waitForRun();
    EXPECT_EQ(run, "[" + hostile + "]\ndone\n");
    EXPECT_FALSE(fs::exists(opener.marker));  // nothing of it ran as a command
}
