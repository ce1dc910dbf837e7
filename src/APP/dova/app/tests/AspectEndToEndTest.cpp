// Pictures keep their shape in the window and in every output, end to end, headless: the source is
// a face with a magenta disk beside it. In the avatar's view, the avatar's head has one shape in the
// view's own picture, the virtual camera's frames, a recording, a snapshot and a photo; with the live
// video (Space on the first scene), the disk is round in all of them. Run with a 4:3 camera, a 16:9
// one and one 162 pixels wide (rows of 486 bytes, no multiple of 4), whose picture shows too; and
// full screen (F4) with the live video.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "DrawnGate.h"
#include "ProgramLog.h"
#include "ShadowBuild.h"
#include "StillFaceClip.h"
#include "VcamFrames.h"
#include "image/ImageIO.h"
#include "support/RgbClip.h"

namespace {
namespace fs = std::filesystem;
using dova::vcamframes::Picture;

using PixelTest = std::function<bool(int r, int g, int b)>;

bool magenta(int r, int g, int b) {
    return r > 170 && b > 170 && g < 90;
}

// The avatar's head: skin, hair and lips are warmer than the winter scene around it (blue sky, bluish
// snow, green trees), also where its sides are in shade.
bool head(int r, int g, int b) {
    return r > b + 20 && r >= g;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1, count = 0;
    bool found() const { return count > 0; }
    int width() const { return x1 - x0 + 1; }
    int height() const { return y1 - y0 + 1; }
    double aspect() const { return found() ? double(width()) / height() : 0.0; }
};

// The box of the pixels of a region that pass the test, without stray single pixels: only rows and
// columns holding at least `least` of them count.
Box boxOf(const Picture& p, const PixelTest& test, dova::vcamframes::Rect region, int least = 2) {
    Box b;
    std::vector<int> rows(p.height, 0), cols(p.width, 0);
    for (int y = std::max(0, region.y0); y < std::min(p.height, region.y1); ++y)
        for (int x = std::max(0, region.x0); x < std::min(p.width, region.x1); ++x) {
            const std::uint8_t* c = p.at(x, y);
            if (test(c[0], c[1], c[2])) ++rows[y], ++cols[x], ++b.count;
        }
    for (int y = 0; y < p.height; ++y)
        if (rows[y] >= least) b.y0 = std::min(b.y0, y), b.y1 = std::max(b.y1, y);
    for (int x = 0; x < p.width; ++x)
        if (cols[x] >= least) b.x0 = std::min(b.x0, x), b.x1 = std::max(b.x1, x);
    if (b.x1 < 0 || b.y1 < 0) b.count = 0;
    return b;
}

Picture imagePicture(const fs::path& path) {
    dova::image::Image img;
    Picture p;
    if (dova::image::loadImage(path.string(), img) != dova::image::ImageError::None) return p;
    p.width = img.width();
    p.height = img.height();
    p.rgb.resize(static_cast<std::size_t>(p.width) * p.height * 3);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const std::uint32_t c = img.argb(x, y);
            std::uint8_t* d = p.rgb.data() + (static_cast<std::size_t>(y) * p.width + x) * 3;
            d[0] = (c >> 16) & 0xFF;
            d[1] = (c >> 8) & 0xFF;
            d[2] = c & 0xFF;
        }
    return p;
}

// Every fifth frame of a recording.
std::vector<Picture> recordingPictures(const fs::path& path) {
    const DecodedFile video = decodeFile(path.string());
    std::vector<Picture> out;
    for (std::size_t i = 0; video.ok && i < video.frames.size(); i += 5)
        out.push_back(Picture{video.width, video.height, video.frames[i]});
    return out;
}

// The still face resampled to w x h (nearest pixel), with a magenta disk to the right of the
// face, inside what a 4:3 or 16:9 output of a 16:10 view shows of the picture.
std::vector<std::uint8_t> faceWithDisk(const Picture& face, int w, int h) {
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 3);
    const double cx = w * 0.72, cy = h * 0.5, r = h * 0.15;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* d = out.data() + (static_cast<std::size_t>(y) * w + x) * 3;
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r) {
                d[0] = 255, d[1] = 0, d[2] = 255;
                continue;
            }
            const std::uint8_t* s = face.at(std::min(face.width - 1, x * face.width / w),
                                            std::min(face.height - 1, y * face.height / h));
            d[0] = s[0], d[1] = s[1], d[2] = s[2];
        }
    return out;
}

class AspectEndToEnd : public ShadowBuildTest {
protected:
    AspectEndToEnd() : ShadowBuildTest("dova-aspect-e2e-") {}
};

// The avatar's view first (its pictures named avatar-*), then Space on the first scene for the
// live video (live-*): three pictures of the view alone, a snapshot, a photo through the record
// bar's button and two seconds of recording each; then full screen (F4) with the live video
// (full-*). Each picture saved from the view is waited for before the next is asked: the view
// saves one at its next frame, and a loaded machine may draw none for a while. The view's
// pictures of a mode are taken once the program has drawn it (the drawn-* markers, made by the
// test from the program's records). (The steps after a wait keep their spacing.)
const std::string kSteps =
    std::string(kDemoLoginSteps) + kMainWindowSteps + R"(9900 wait @RUN@/drawn-avatar 30000
10000 png @RUN@/avatar-view1.png 1064
10400 png @RUN@/avatar-view2.png 1064
10800 png @RUN@/avatar-view3.png 1064
10900 snapshot @RUN@/avatar-snapshot.jpg
10950 wait @RUN@/avatar-snapshot.jpg 30000
11000 answer @RUN@/avatar-photo.jpg
11100 click 1111
11150 wait @RUN@/avatar-photo.jpg 30000
11800 answer @RUN@/avatar-recording.mpg
11900 click 1117
11950 wait @RUN@/avatar-recording.mpg 30000
13900 click 1118
14500 focus 1121
14600 key SPACE
14700 wait @RUN@/drawn-live 30000
17000 png @RUN@/live-view1.png 1064
17400 png @RUN@/live-view2.png 1064
17800 png @RUN@/live-view3.png 1064
17900 snapshot @RUN@/live-snapshot.jpg
17950 wait @RUN@/live-snapshot.jpg 30000
18000 answer @RUN@/live-photo.jpg
18100 click 1111
18150 wait @RUN@/live-photo.jpg 30000
18800 answer @RUN@/live-recording.mpg
18900 click 1117
18950 wait @RUN@/live-recording.mpg 30000
20900 click 1118
21500 key F4
21600 wait @RUN@/drawn-full 30000
23000 png @RUN@/full-view1.png 1064
23050 wait @RUN@/full-view1.png 30000
23700 png @RUN@/full-view2.png 1064
24400 png @RUN@/full-view3.png 1064
24450 wait @RUN@/full-view3.png 30000
25100 key F4
26100 command 32772
)";

// The changes whose pictures are judged, as the program's log tells them: the virtual camera
// started over the avatar's view (F7), Space's live video, full screen's new size.
const Change kModes[] = {
    {"", "[RunScript] 8000 key F7: pressed"},
    {"[RunScript] 14500 focus 1121", "[CDovaDlg] display mode 1"},
    {"[RunScript] 20900 click 1118", "[CDovaDlg::resize] max after resize graphic"},
};

}  // namespace

TEST_F(AspectEndToEnd, TheFaceTheDiskAndTheAvatarKeepTheirShapeInEveryOutput) {
    constexpr int kRunSeconds = 29;
    std::string error;
    Picture face;
    ASSERT_TRUE(writeStillFaceClip(build, shadow, 1, error, &face)) << error;
    std::ofstream(shadow / "steps.txt") << kSteps;

    const struct { int width, height; } cameras[] = {{320, 240}, {426, 240}, {162, 122}};
    for (const auto& camera : cameras) {
        SCOPED_TRACE(std::to_string(camera.width) + "x" + std::to_string(camera.height) + " camera");
        const std::vector<std::uint8_t> still = faceWithDisk(face, camera.width, camera.height);
        const fs::path clip = shadow / "disk.mkv";
        ASSERT_TRUE(dova::test::writeRgbClip(clip.string(), camera.width, camera.height,
                                             (kRunSeconds + 90) * 5, 5, [&](int) { return still; }));
        const fs::path run = shadow / "run";
        fs::remove_all(run);
        DrawnGates gates(run / "Logs/dova.log", run / "frame-delay.txt",
                         {{kModes[0], run / "drawn-avatar"},
                          {kModes[1], run / "drawn-live"},
                          {kModes[2], run / "drawn-full"}});
        gates.start();
        const int status = runScripted(clip, kRunSeconds);
        gates.stop();
        ASSERT_EQ(status, 0) << runOutput();

        const dova::vcamframes::Y4mFile vcam((run / "vcam.y4m").string());
        const std::vector<FrameRecord> records = readFrameRecords(run / "frame-delay.txt");
        const std::vector<LogLine> log = readLog(run / "Logs/dova.log");
        ASSERT_TRUE(vcam.ok());
        // The times are the program's: when it took each picture of the view (its log's line for
        // the step, written as the window's thread takes it) and when it drew each mode.
        const auto performedAt = [&](int scriptMs, const std::string& action) -> long long {
            const size_t at = findLine(log, 0, performedLine(scriptMs, action), true);
            return at < log.size() ? log[at].ms : -1;
        };
        const auto takenAt = [&](int scriptMs, const std::string& name) {
            return performedAt(scriptMs, "png " + (run / name).string() + " 1064");
        };
        const struct {
            std::string mode;
            int pictures[3];  // the script's times of its three pictures
        } shots[] = {{"avatar", {10000, 10400, 10800}},
                     {"live", {17000, 17400, 17800}},
                     {"full", {23000, 23700, 24400}}};
        std::map<std::string, Drawn> drawn;
        std::map<std::string, std::vector<long long>> taken;
        for (size_t k = 0; k < std::size(shots); ++k) {
            const std::string& m = shots[k].mode;
            const Drawn d = drawnAfter(log, records, kModes[k]);
            ASSERT_GT(d.came, 0) << "the program never said the " << m << " view came";
            ASSERT_TRUE(d.done()) << "the program drew no frame of the " << m << " view";
            std::printf("%s view: came, painted %lld ms and drawn %lld ms after\n", m.c_str(),
                        d.painted - d.came, d.shown - d.came);
            drawn[m] = d;
            for (int i = 0; i < 3; ++i) {
                const std::string name = m + "-view" + std::to_string(i + 1) + ".png";
                const long long at = takenAt(shots[k].pictures[i], name);
                ASSERT_GT(at, 0) << "the run did not reach " << name;
                // A picture taken before the program drew the mode shows the window between the two.
                EXPECT_GE(at, d.shown) << name << " was taken before the program drew the " << m << " view";
                taken[m].push_back(at);
            }
        }
        // The virtual camera's frames while the view's pictures were taken; a busy machine feeds
        // fewer, and the stretch then goes on (up to the photo's click) until it holds three.
        const auto vcamFrames = [&](const std::string& m) {
            const long long from = taken[m].front(),
                            limit = performedAt(m == "avatar" ? 11100 : 18100, "click 1111");
            std::vector<std::size_t> in;
            for (long long to = taken[m].back(); in.size() < 3 && to <= std::max(limit, taken[m].back());
                 to += 100) {
                in.clear();
                for (std::size_t i = 0; i < records.size() && i < vcam.frameCount(); ++i)
                    if (records[i].fed >= from && records[i].fed <= to) in.push_back(i);
            }
            std::vector<Picture> frames;
            for (std::size_t i : in) frames.push_back(vcam.frame(i));
            return frames;
        };

        // Full screen (F4, live video still on): the view fills the screen, whatever its shape, and
        // the disk stays round there and in the virtual camera.
        for (const std::string& full : {std::string("full-view1.png"), std::string("full-view3.png")}) {
            const Picture p = imagePicture(run / full);
            ASSERT_GT(p.width, 0) << "no picture of the full-screen view";
            const Box b = boxOf(p, magenta, dova::vcamframes::Rect{p.width / 4, 0, p.width, p.height});
            std::printf("full screen %dx%d: disk %d x %d at (%d,%d)\n", p.width, p.height, b.width(),
                        b.height(), b.x0, b.y0);
            ASSERT_TRUE(b.found()) << "no disk in " << full;
            EXPECT_NEAR(b.aspect(), 1.0, 0.06) << full;
        }
        {
            // Every frame drawn at full screen: made after the window's repaint to its new size and
            // fed before the window went back.
            const size_t back = findLine(log, 0, "[CDovaDlg::resize] restore before resize");
            ASSERT_LT(back, log.size()) << "the view never left full screen";
            int measured = 0;
            for (std::size_t i = 0; i < records.size() && i < vcam.frameCount(); ++i) {
                if (records[i].tracked < drawn["full"].painted || records[i].fed >= log[back].ms) continue;
                const Box b = boxOf(vcam.frame(i), magenta, dova::vcamframes::Rect{0, 0, 320, 240});
                ASSERT_TRUE(b.found()) << "no disk in the virtual camera at full screen";
                EXPECT_NEAR(b.aspect(), 1.0, 0.06) << "virtual camera at full screen";
                ++measured;
            }
            std::printf("virtual camera at full screen: %d frames\n", measured);
            EXPECT_GT(measured, 0) << "no virtual-camera frame was fed while the view was full screen";
        }

        for (const char* mode : {"avatar", "live"}) {
            const std::string m = mode;
            const struct {
                std::string what;
                std::vector<Picture> pictures;
            } outputs[] = {
                {"view",
                 {imagePicture(run / (m + "-view1.png")), imagePicture(run / (m + "-view2.png")),
                  imagePicture(run / (m + "-view3.png"))}},
                {"virtual camera", vcamFrames(m)},
                {"recording", recordingPictures(run / (m + "-recording.mpg"))},
                {"snapshot", {imagePicture(run / (m + "-snapshot.jpg"))}},
                {"photo", {imagePicture(run / (m + "-photo.jpg"))}},
            };
            // The live video's disk is round; the avatar's head has the shape it has in the view (the
            // mean over the pictures: the avatar follows the face's small jitter). In the view's
            // picture the camera's own small preview sits at the top left and the watermark's yellow
            // letters at the top right; the avatar stands in the middle (in the 4:3 outputs: the
            // view's middle 533 x 400, at 0.6 of its size).
            const bool live = m == "live";
            double reference = 0.0;
            for (const auto& o : outputs) {
                const bool view = o.what == "view";
                const dova::vcamframes::Rect region = live
                                                          ? (view ? dova::vcamframes::Rect{170, 0, 640, 400}
                                                                  : dova::vcamframes::Rect{0, 0, 320, 240})
                                                          : (view ? dova::vcamframes::Rect{170, 70, 460, 400}
                                                                  : dova::vcamframes::Rect{70, 42, 244, 240});
                ASSERT_FALSE(o.pictures.empty()) << mode << ": no " << o.what << " picture";
                double sum = 0.0;
                for (const Picture& p : o.pictures) {
                    ASSERT_GT(p.width, 0) << mode << ": no " << o.what << " picture";
                    const Box b = boxOf(p, live ? PixelTest(magenta) : PixelTest(head), region, live ? 2 : 4);
                    ASSERT_TRUE(b.found()) << mode << ": nothing to measure in the " << o.what;
                    sum += b.aspect();
                    if (&p == &o.pictures.front())
                        std::printf("%dx%d camera, %s, %s (%dx%d): %d x %d at (%d,%d)\n", camera.width,
                                    camera.height, mode, o.what.c_str(), p.width, p.height, b.width(),
                                    b.height(), b.x0, b.y0);
                }
                const double aspect = sum / double(o.pictures.size());
                std::printf("  mean width / height over %zu: %.3f\n", o.pictures.size(), aspect);
                if (reference == 0.0) reference = live ? 1.0 : aspect;
                EXPECT_NEAR(aspect / reference, 1.0, live ? 0.06 : 0.07) << mode << ", " << o.what;
            }
        }
    }
}
