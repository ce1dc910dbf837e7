// The main job end to end: scripts/run.sh starts the real dova program headless
// against the fake content server, on a face clip, with the Y4M virtual camera;
// the test reads what the run left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ShadowBuild.h"

namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the avatar is in a 4:2:0 frame: the pixels of the skin's colour (red chroma
// high, blue chroma low), counted and averaged across in the half-size chroma planes.
struct SkinPixels {
    size_t count = 0;
    double x = 0;  // mean column in full-frame pixels
};
SkinPixels skinPixels(const std::string& y4m, size_t planes, int width, int height) {
    const size_t chroma = static_cast<size_t>(width / 2) * (height / 2);
    const auto* u = reinterpret_cast<const unsigned char*>(y4m.data() + planes + width * height);
    const unsigned char* v = u + chroma;
    SkinPixels skin;
    double sum = 0;
    for (size_t i = 0; i < chroma; ++i) {
        if (v[i] > 140 && u[i] < 125) {
            ++skin.count;
            sum += static_cast<double>(i % (width / 2)) * 2;
        }
    }
    if (skin.count) skin.x = sum / static_cast<double>(skin.count);
    return skin;
}

// How well x, taken at times t, follows a sway of the given period (in t's unit) at its best
// phase: the correlation of x with a + b sin + c cos fitted by least squares, and the sway's size.
struct Sway {
    double correlation = 0, amplitude = 0;
};
Sway fitSway(const std::vector<double>& t, const std::vector<double>& x, double period) {
    const double w = 2 * M_PI / period;
    // Normal equations of the three-term fit.
    double m[3][4] = {};
    for (size_t k = 0; k < x.size(); ++k) {
        const double f[3] = {1, std::sin(w * t[k]), std::cos(w * t[k])};
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) m[i][j] += f[i] * f[j];
            m[i][3] += f[i] * x[k];
        }
    }
    for (int i = 0; i < 3; ++i)
        for (int r = 0; r < 3; ++r) {
            if (r == i || m[i][i] == 0) continue;
            const double q = m[r][i] / m[i][i];
            for (int j = 0; j < 4; ++j) m[r][j] -= q * m[i][j];
        }
    double c[3];
    for (int i = 0; i < 3; ++i) c[i] = m[i][i] != 0 ? m[i][3] / m[i][i] : 0;
    double mean = 0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    double residual = 0, total = 0;
    for (size_t k = 0; k < x.size(); ++k) {
        const double fit = c[0] + c[1] * std::sin(w * t[k]) + c[2] * std::cos(w * t[k]);
        residual += (x[k] - fit) * (x[k] - fit);
        total += (x[k] - mean) * (x[k] - mean);
    }
    Sway sway;
    sway.correlation = total > 0 ? std::sqrt(std::max(0.0, 1 - residual / total)) : 0;
    sway.amplitude = std::hypot(c[1], c[2]);
    return sway;
}

class MainJob : public ShadowBuildTest {
protected:
    MainJob() : ShadowBuildTest("dova-main-job-") {}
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
    // The window skin starts: no "load skin failed" box.
    EXPECT_EQ((log + out).find("load skin failed"), std::string::npos) << out;

    // Settings: the sections in order, the user, and no password kept (remember-me off).
    std::string config = readAll(run / "config.ini");
    std::erase(config, '\r');  // the file keeps Windows line ends
    size_t at = 0;
    for (const char* section :
         {"[Info]", "[User Profile]", "[Video]", "[Record]", "[Language]", "[Promotion]", "[AUTOUPDATE]"}) {
        size_t found = config.find(section, at);
        EXPECT_NE(found, std::string::npos) << section << " missing or out of order";
        if (found != std::string::npos) at = found;
    }
    EXPECT_EQ(config.find("[Option]"), std::string::npos);
    EXPECT_NE(config.find("UserName=demo\n"), std::string::npos);
    EXPECT_NE(config.find("Password=\n"), std::string::npos);
    EXPECT_EQ(config.find("demo1234"), std::string::npos);

    // Over TLS: the login's bytes as the server received them hold no password; the log
    // holds neither the password nor the session id ("S-demo"); secret files are the user's.
    const std::string wire = readAll(run / "line-wire.bin");
    EXPECT_GT(wire.size(), 200u) << "the server kept the line's bytes";
    EXPECT_EQ(wire.find("demo1234"), std::string::npos);
    EXPECT_EQ(wire.find("LOGIN"), std::string::npos);
    EXPECT_NE(log.find("[OnLogin] Status: 1000, S_ID: S-d..."), std::string::npos);
    for (const char* secret : {"demo1234", "S-demo"})
        EXPECT_EQ(log.find(secret), std::string::npos) << secret;
    for (const char* file : {"config.ini", "Logs/dova.log", "Logs", "TrackingInfo"}) {
        struct stat st {};
        ASSERT_EQ(::stat((run / file).c_str(), &st), 0) << file;
        EXPECT_EQ(st.st_mode & 0077, 0u) << file << " is open to others";
    }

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

    // The delay file: a line per fed frame naming the source frame it shows, which
    // arrived, was tracked and was rendered before it was fed, and which is never
    // older than the one fed before it nor newer than the newest that arrived.
    std::ifstream delays(run / "frame-delay.txt");
    size_t measured = 0;
    unsigned long long previous = 0;
    std::vector<double> arrivals;  // of the source frame each fed frame shows, in the order fed
    for (std::string line; std::getline(delays, line); ++measured) {
        std::istringstream in(line);
        double fedMs = 0, arrivedMs = 0, trackedMs = 0, renderedMs = 0;
        unsigned long long frame = 0, newest = 0;
        ASSERT_TRUE(in >> fedMs >> frame >> arrivedMs >> trackedMs >> renderedMs >> newest) << line;
        arrivals.push_back(arrivedMs);
        EXPECT_TRUE(arrivedMs > 0 && arrivedMs <= trackedMs && trackedMs <= renderedMs && renderedMs <= fedMs)
            << line;
        EXPECT_LE(frame, newest) << line;
        EXPECT_GE(frame, previous) << line;
        previous = frame;
    }
    EXPECT_GE(measured * 2, frames) << "most fed frames are measured";

    // The avatar follows the face. The clip's face sways across the picture with a period of
    // 4.3 s (tools/face-clip). Each fed frame is placed in time by when the source frame it shows
    // arrived (the delay file's line of the same number), so that a busy machine's irregular feed
    // does not blur the sway; its column in the frames that show it is compared with that sway
    // at its best phase, for a clip played within a tenth of its own rate.
    // The capture library's line is in the log (the console shows errors only).
    if (log.find("StartRender file=") == std::string::npos) {
        std::printf(
            "[ NOTE     ] a webcam, not the face clip, was tracked: the avatar's sway is not checked\n");
        return;
    }
    std::vector<double> times, columns;  // the longest run of frames showing the avatar in one place
    std::vector<double> runTimes, shown;
    const auto endRun = [&] {
        if (shown.size() > columns.size()) {
            columns = shown;
            times = runTimes;
        }
        shown.clear();
        runTimes.clear();
    };
    for (size_t f = 0; f < frames && f < arrivals.size(); ++f) {
        SkinPixels skin = skinPixels(y4m, headerEnd + 1 + f * frameBytes + 6, 320, 240);
        // A scene change may place the avatar elsewhere: a jump starts a new run.
        if (skin.count >= 400 && !shown.empty() && std::abs(skin.x - shown.back()) >= 8) endRun();
        if (skin.count < 400) {
            endRun();
            continue;
        }
        shown.push_back(skin.x);
        runTimes.push_back(arrivals[f]);
    }
    endRun();
    ASSERT_GE(columns.size(), 40u) << "fewer than 4 s of frames show the avatar";
    Sway best;
    double bestPeriod = 0;
    for (double period = 4300 * 0.9; period <= 4300 * 1.1; period += 20) {
        Sway sway = fitSway(times, columns, period);
        if (sway.correlation > best.correlation) {
            best = sway;
            bestPeriod = period;
        }
    }
    std::printf("[ NOTE     ] avatar sway: correlation %.3f, %.1f px, period %.0f ms over %zu frames\n",
                best.correlation, best.amplitude, bestPeriod, columns.size());
    EXPECT_GT(best.correlation, 0.8) << "the avatar does not move with the face";
    EXPECT_GT(best.amplitude, 4.0) << "the avatar hardly moves";
}
