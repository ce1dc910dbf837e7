// The main job end to end: scripts/run.sh starts the real dova program headless
// against the fake content server, on a face clip, with the Y4M virtual camera;
// the test reads what the run left behind.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A build folder of links to the real one, so the run folder is this test's own
// and a `make run` beside it is left alone.
class MainJob : public ::testing::Test {
protected:
    void SetUp() override {
        build = DOVA_BINARY_ROOT;
        for (const char* need : {"bin/dova", "bin/fake-content-server", "bin/face-clip", "content",
                                 "content-server/server.script"})
            if (!fs::exists(build / need)) GTEST_SKIP() << need << " is not built";
        shadow = fs::temp_directory_path() / ("dova-main-job-" + std::to_string(getpid()));
        fs::remove_all(shadow);
        fs::create_directories(shadow);
        for (const char* link : {"bin", "content", "content-server"})
            fs::create_directory_symlink(build / link, shadow / link);
    }
    void TearDown() override {
        if (!shadow.empty() && !HasFailure()) fs::remove_all(shadow);
    }
    fs::path build, shadow;
};
}  // namespace

TEST_F(MainJob, RunsLogsInInstallsThePackageFeedsTheCameraAndExitsCleanly) {
    std::string command = "DOVA_RUN_SECONDS=20 DISPLAY= bash '" + std::string(DOVA_SOURCE_ROOT) +
                          "/scripts/run.sh' '" + shadow.string() + "' >'" + (shadow / "run.out").string() +
                          "' 2>&1";
    int status = std::system(command.c_str());
    std::string out = readAll(shadow / "run.out");
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("dova: exit status 0"), std::string::npos) << out;

    const fs::path run = shadow / "run";
    std::string log = readAll(run / "Logs/dova.log");
    for (const char* line :
         {"[CDovaDlg] Inited Engine", "[CTessimondManager] Loaded Scene [", "New graphics are available",
          "Do you want to exit dova? -> YES", "End dova version"})
        EXPECT_NE((log + out).find(line), std::string::npos) << line;  // boxes are logged on the console too

    // Settings: the sections in order, the user, and no password kept (remember-me off).
    std::string config = readAll(run / "config.ini");
    std::erase(config, '\r');  // the file keeps Windows line ends
    size_t at = 0;
    for (const char* section :
         {"[Info]", "[User Profile]", "[Video]", "[Record]", "[Language]", "[Promotion]"}) {
        size_t found = config.find(section, at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
        if (found != std::string::npos) at = found;
    }
    EXPECT_NE(config.find("UserName=demo\n"), std::string::npos);
    EXPECT_NE(config.find("Password=\n"), std::string::npos);
    EXPECT_EQ(config.find("demo1234"), std::string::npos);

    // The server's package is installed under the user's scenes and listed in the catalogue.
    EXPECT_TRUE(fs::exists(run / "Scenes/demo/Scene_Winter"));
    EXPECT_TRUE(fs::exists(run / "SceneGallery/demo/LocalPCatalog.dat"));
    EXPECT_NE(log.find("Copying to " + run.string() + "\\Scenes\\demo\\Scene_Winter"), std::string::npos);

    // The virtual camera: 320x240 frames, one a tick from F7 (8 s) to the end (20 s).
    std::string y4m = readAll(run / "vcam.y4m");
    size_t headerEnd = y4m.find('\n');
    ASSERT_NE(headerEnd, std::string::npos);
    std::string header = y4m.substr(0, headerEnd);
    EXPECT_NE(header.find(" W320 "), std::string::npos) << header;
    EXPECT_NE(header.find(" H240 "), std::string::npos) << header;
    const size_t frameBytes = 6 + 320 * 240 * 3 / 2;  // "FRAME\n" and 4:2:0 planes
    size_t frames = (y4m.size() - headerEnd - 1) / frameBytes;
    EXPECT_EQ((y4m.size() - headerEnd - 1) % frameBytes, 0u) << "a frame is cut short";
    EXPECT_GE(frames, 50u);
    for (size_t f = 0; f < frames; ++f)
        ASSERT_EQ(y4m.compare(headerEnd + 1 + f * frameBytes, 6, "FRAME\n"), 0) << "frame " << f;
}
