// One user session end to end, headless, with the real main window: the program logs in as the
// demo user and installs the content server's scene package; the run script plays that scene from
// the content browser, starts and stops an accessory there, records three seconds and saves a
// snapshot through the main window's buttons, and leaves through File > Exit. The machine has no
// microphone (SDL's disk driver without its input file). The test reads the recording back with
// FFmpeg, the snapshot as a picture, and the log.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ShadowBuild.h"
#include "DecodedFile.h"
#include "image/ImageIO.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace {
namespace fs = std::filesystem;

std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Where the first line holding both texts starts, or npos.
size_t lineWith(const std::string& log, const std::string& a, const std::string& b) {
    for (size_t at = log.find(a); at != std::string::npos; at = log.find(a, at + 1)) {
        const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
        const std::string line = log.substr(start, log.find('\n', at) - start);
        if (line.find(b) != std::string::npos) return start;
    }
    return std::string::npos;
}

// The avatar's lit skin: warm, red over green over blue. The winter scene's background (sky,
// snow, dark green trees) has no such pixel, so a share of them is the avatar's face and neck.
bool skin(int r, int g, int b) {
    return r > 90 && r > g + 12 && g > b + 8 && r - b > 35;
}

// The share of skin pixels in a top-down RGB24 picture.
double skinShare(const std::uint8_t* rgb, int width, int height) {
    long count = 0;
    for (long i = 0; i < static_cast<long>(width) * height; ++i)
        if (skin(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2])) ++count;
    return width > 0 && height > 0 ? double(count) / (double(width) * height) : 0.0;
}

// Blue minus red over the top eighth of a top-down RGB24 picture: the winter sky is blue (about
// +60), the snow at the bottom nearly white, so a picture upside down or with red and blue swapped
// gives little or less than nothing.
double skyBlue(const std::uint8_t* rgb, int width, int height) {
    double sum = 0;
    const int rows = height / 8;
    for (long i = 0; i < static_cast<long>(width) * rows; ++i) sum += int(rgb[i * 3 + 2]) - int(rgb[i * 3]);
    return rows > 0 ? sum / (double(width) * rows) : 0.0;
}

// The content browser's controls (its "My Stuff" pages) and the main window's buttons.
// The server's package installs the winter scene for the user.
const std::string kSteps =
    std::string(kDemoLoginSteps) +
    R"(# The content browser (open beside the main window) on its scene page: a double click plays the
# winter scene (the fourth of the user's scenes, after the three default ones).
4000 item 1015 0
4500 item 1019 0
5500 item 1023 3 double
# The accessories page: a double click starts the sunglasses, a second one stops them.
9000 item 1019 1
10000 item 1023 0 double
13000 png @RUN@/smiley.png
13500 item 1023 0 double
# Back to the scene, then three seconds of recording and a snapshot through the main window.
14500 item 1019 0
15500 item 1023 3 double
20000 answer @RUN@/recording.mpg
20100 click 1117
23100 click 1118
24000 answer @RUN@/snapshot.jpg
24100 click 1111
25500 command 32772
)";

class EndToEnd : public ShadowBuildTest {
protected:
    EndToEnd() : ShadowBuildTest("dova-e2e-") {}
};

}  // namespace

TEST_F(EndToEnd, PlaysASceneAndASmileyRecordsAndSavesASnapshot) {
    std::ofstream(shadow / "steps.txt") << kSteps;
    const int status = runScripted({}, 26,
                                   "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=/dev/null SDL_DISKAUDIOFILEIN='" +
                                       (shadow / "no-microphone.raw").string() + "'");
    const std::string out = runOutput();
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("dova: exit status 0"), std::string::npos) << out;

    const fs::path run = shadow / "run";
    const std::string log = readAll(run / "Logs/dova.log");
    // Every step found its control and the package installed in time.
    for (const char* refused : {": no item ", ": not there after ", "[RunScript] png"})
        EXPECT_EQ(log.find(refused), std::string::npos) << refused;
    // The browser plays the installed scene; it loads with the avatar and smileys the package brought.
    const size_t played =
        lineWith(log, "[CTessiGraphicItemMyStuffTabPage::playItem] applyScene ", "Scene_Winter");
    ASSERT_NE(played, std::string::npos) << "the browser did not play the winter scene";
    EXPECT_NE(
        log.find("[CTessimondManager] Loaded Scene [" + run.string() + "/Scenes/demo/Scene_Winter", played),
        std::string::npos);
    for (size_t at = log.find("] failed!", played); at != std::string::npos;
         at = log.find("] failed!", at + 1))
        ADD_FAILURE() << log.substr(log.rfind('\n', at) + 1, log.find('\n', at) - log.rfind('\n', at));
    for (const char* line : {
             // The accessory starts and stops.
             "CTessiGraphicItemMyStuffTabPage::playItem begin play smiley",
             "Stop to play smiley Sunglasses",
             // The automatic update checks the server's signed version list against the install's
             // manifest: nothing is newer.
             "[onAudtMessage] Not fild new version files on the server",
             // No microphone: the user is told, once.
             "no microphone found: the video is recorded without sound",
             "No microphone found: no sound is recorded. -> OK",
             // The photo button, and a clean exit.
             "[Event] CTessiRecordDlg::OnSavePicture",
             "Do you want to exit dova? -> YES",
             "End dova version",
         })
        EXPECT_NE((log + out).find(line), std::string::npos) << line;
    // Every box has the program's title: the recording's notice the exit question's.
    const auto caption = [&](const std::string& text) {
        const size_t at = out.find(text);
        const size_t begin = out.rfind("[MessageBox] ", at);
        if (at == std::string::npos || begin == std::string::npos) return std::string("(no box)");
        return out.substr(begin, out.find(": ", begin) - begin);
    };
    EXPECT_EQ(caption("No microphone found: no sound is recorded."), caption("Do you want to exit dova?"));
    EXPECT_NE(caption("Do you want to exit dova?"), "[MessageBox] ");

    // The recording: MPEG-1 video of the record size, about three seconds at 25 frames a second,
    // showing the avatar in the winter scene.
    const DecodedFile video = decodeFile((run / "recording.mpg").string());
    ASSERT_TRUE(video.ok) << video.error;
    EXPECT_EQ(video.videoCodec, AV_CODEC_ID_MPEG1VIDEO);
    EXPECT_EQ(video.width, 320);
    EXPECT_EQ(video.height, 240);
    EXPECT_GE(video.frames.size(), 60u);
    EXPECT_LE(video.frames.size(), 90u);
    ASSERT_FALSE(video.frames.empty());
    double least = 1.0;
    for (size_t f = 0; f < video.frames.size(); f += 10) {
        const double share = skinShare(video.frames[f].data(), video.width, video.height);
        least = std::min(least, share);
        EXPECT_GT(share, 0.03) << "frame " << f << " shows no avatar";
        EXPECT_GT(skyBlue(video.frames[f].data(), video.width, video.height), 30)
            << "frame " << f << " upside down or with red and blue swapped";
    }
    // Without a microphone the sound track is silence as long as the pictures, never an empty one.
    ASSERT_GT(video.sampleRate, 0) << "no playable sound track";
    EXPECT_NEAR(double(video.samples.size()) / video.sampleRate, video.frames.size() / 25.0, 0.3);
    std::printf("recording: %zu frames of %dx%d, the avatar on at least %.1f%% of each\n",
                video.frames.size(), video.width, video.height, least * 100);

    // The snapshot: a JPEG picture of the rendered view with the avatar in it.
    dova::image::Image snapshot;
    ASSERT_EQ(
        dova::image::loadImage((run / "snapshot.jpg").string(), snapshot, dova::image::ImageFormat::Jpeg),
        dova::image::ImageError::None);
    ASSERT_GT(snapshot.width(), 0);
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < snapshot.height(); ++y)
        for (int x = 0; x < snapshot.width(); ++x) {
            const std::uint32_t argb = snapshot.argb(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(argb >> 16), std::uint8_t(argb >> 8), std::uint8_t(argb)});
        }
    const double share = skinShare(rgb.data(), snapshot.width(), snapshot.height());
    EXPECT_GT(share, 0.03);
    EXPECT_GT(skyBlue(rgb.data(), snapshot.width(), snapshot.height()), 30);
    std::printf("snapshot: %dx%d, the avatar on %.1f%%\n", snapshot.width(), snapshot.height(), share * 100);
}
