// A build folder of links to the real one, so a test's run folder is its own and a
// `make run` beside it is left alone. Fails when the program or its content is not built.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

// The steps that begin a scripted run: log in as the demo user and wait until the package the
// content server offers has installed.
constexpr const char* kDemoLoginSteps = R"(# Log in as the demo user and wait for the package install.
1500 focus 1022
1600 text demo
1700 focus 1060
1800 text demo1234
1900 click 1000
2000 wait Smileys/demo/Smiley_Standard/Smileys.xml 90000
)";

class ShadowBuildTest : public ::testing::Test {
protected:
    explicit ShadowBuildTest(const char* prefix) : m_prefix(prefix) {}

    void SetUp() override {
        namespace fs = std::filesystem;
        build = DOVA_BINARY_ROOT;
        for (const char* need : {"bin/dova", "bin/fake-content-server", "bin/face-clip", "content",
                                 "content-server/server.script", "tls/server.pem"})
            ASSERT_TRUE(fs::exists(build / need)) << need << " is not built";
        shadow = fs::temp_directory_path() / (m_prefix + std::to_string(getpid()));
        fs::remove_all(shadow);
        fs::create_directories(shadow);
        for (const char* link : {"bin", "content", "content-server", "tls"})
            fs::create_directory_symlink(build / link, shadow / link);
    }
    void TearDown() override {
        if (!shadow.empty() && !HasFailure()) std::filesystem::remove_all(shadow);
    }

    // Runs scripts/run.sh headless on this build for `seconds`, following the run script
    // steps.txt of the shadow folder, with `clip` as the webcam (none: the run's own clip) and
    // `environment` (NAME='value' settings) before it. Returns the exit status; runOutput() is
    // what the run printed.
    int runScripted(const std::filesystem::path& clip, int seconds, const std::string& environment = {}) {
        std::string command = environment;
        if (!clip.empty()) command += " DOVA_VIDEO_FILE='" + clip.string() + "'";
        command += " DOVA_RUN_SECONDS=" + std::to_string(seconds) + " DISPLAY= DOVA_RUN_STEPS='" +
                   (shadow / "steps.txt").string() + "' bash '" + std::string(DOVA_SOURCE_ROOT) +
                   "/scripts/run.sh' '" + shadow.string() + "' >'" + (shadow / "run.out").string() + "' 2>&1";
        return std::system(command.c_str());
    }
    std::string runOutput() const {
        std::ifstream in(shadow / "run.out");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path build, shadow;

private:
    std::string m_prefix;
};
