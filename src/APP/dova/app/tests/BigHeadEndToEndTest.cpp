// The big-head mode end to end, headless, judged in the virtual camera's frames: the main job logs
// in and starts the virtual camera. Space on the first scene, whose avatar is no big-head model,
// shows the plain live video; then the big-head scene is played from the content browser, Space
// shows only the head of its model over the live video, Space again brings the avatar's own view
// back, and the display-mode panel's big-head button shows the head again. The face is a still
// photo, so the live video is the same picture all along.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "DrawnGate.h"
#include "ProgramLog.h"
#include "ShadowBuild.h"
#include "StillFaceClip.h"
#include "VcamFrames.h"

namespace {
namespace fs = std::filesystem;
using dova::vcamframes::changedShare;
using dova::vcamframes::Picture;
using dova::vcamframes::Rect;

class BigHeadEndToEnd : public ShadowBuildTest {
protected:
    BigHeadEndToEnd() : ShadowBuildTest("dova-bighead-e2e-") {}
};

// The still face's eyes are 46 pixels apart, their midpoint at (160, 110) of the 320 x 240 picture.
constexpr int kX = 160, kY = 110, kEyes = 46;
// Over the face: from the brows to the mouth, between the cheeks.
constexpr Rect kFace{kX - kEyes, kY - kEyes / 2, kX + kEyes, kY + kEyes * 3 / 2};
// Away from the head: the picture's sides (below the watermark at the top right), and under the
// chin where a body would stand.
constexpr Rect kAway[] = {{0, 0, 50, 240}, {270, 70, 320, 240}, {kX - 30, 220, kX + 30, 240}};

}  // namespace

TEST_F(BigHeadEndToEnd, SpaceTogglesTheHeadOverTheLiveVideoAndThePanelShowsItToo) {
    constexpr int kRunSeconds = 52;
    std::string error;
    Picture still;
    ASSERT_TRUE(writeStillFaceClip(build, shadow, kRunSeconds + 90, error, &still)) << error;

    // Space goes to the main window (focus on its big-head button first: after a double click in
    // the content browser that is the active window). The browser's scene page (tab 1015, pages
    // 1019, list 1023) lists the default scenes first: the big-head scene is the third. Before each
    // step the script waits until the program has drawn enough of the step before (the settled-*
    // markers, made by the test from the program's records).
    std::ofstream(shadow / "steps.txt") << kDemoLoginSteps << kMainWindowSteps << R"(9000 focus 1121
9100 key SPACE
13900 wait @RUN@/settled-0 30000
14000 item 1015 0
14500 item 1019 0
15000 item 1023 2 double
19900 wait @RUN@/settled-1 30000
20000 focus 1121
20100 key SPACE
26900 wait @RUN@/settled-2 30000
27000 focus 1121
27100 key SPACE
# The big-head button opens the display-mode panel; with the avatar mode current its first
# button is the big head.
33900 wait @RUN@/settled-3 30000
34000 click 1121
34500 click 0
40900 wait @RUN@/settled-4 30000
41000 command 32772
)";
    // Each step: the program's line that its change came (after the step's first action), and the
    // next step's first action, before which its picture is judged. From two seconds after the
    // change, the steps' pictures are judged; each step waits for five of them.
    constexpr long long kSettleMs = 2000;
    const struct {
        const char* name;
        Change change;
        std::string next;
    } steps[] = {
        {"Space on the first scene",
         {"[RunScript] 9000 focus 1121", "[CDovaDlg] display mode 1", kSettleMs, 5},
         "[RunScript] 14000 item 1015 0"},
        {"the big-head scene",
         {"[RunScript] 15000 item 1023 2 double", "[CDovaDlg] display mode 0", kSettleMs, 5},
         "[RunScript] 20000 focus 1121"},
        {"Space in the big-head scene",
         {"[RunScript] 20000 focus 1121", "[CDovaDlg] display mode 1", kSettleMs, 5},
         "[RunScript] 27000 focus 1121"},
        {"Space again",
         {"[RunScript] 27000 focus 1121", "[CDovaDlg] display mode 0", kSettleMs, 5},
         "[RunScript] 34000 click 1121"},
        {"the panel's big-head button",
         {"[RunScript] 34000 click 1121", "[CDovaDlg] display mode 1", kSettleMs, 5},
         "[RunScript] 41000 command 32772"},
    };
    const fs::path run = shadow / "run";
    std::vector<DrawnGates::Gate> gates;
    for (size_t k = 0; k < std::size(steps); ++k)
        gates.push_back({steps[k].change, run / ("settled-" + std::to_string(k))});
    DrawnGates watch(run / "Logs/dova.log", run / "frame-delay.txt", gates);
    watch.start();
    const int status = runScripted(shadow / "still.mkv", kRunSeconds);
    watch.stop();
    ASSERT_EQ(status, 0) << runOutput();

    const dova::vcamframes::Y4mFile vcam((run / "vcam.y4m").string());
    const std::vector<FrameRecord> records = readFrameRecords(run / "frame-delay.txt");
    const std::vector<LogLine> log = readLog(run / "Logs/dova.log");
    ASSERT_TRUE(vcam.ok());
    // The mean virtual-camera picture of each step: the frames made (their source tracked) from
    // two seconds after its change came to the next step's first action (the program's times).
    Picture means[std::size(steps)];
    for (size_t k = 0; k < std::size(steps); ++k) {
        SCOPED_TRACE(steps[k].name);
        const Drawn d = drawnAfter(log, records, steps[k].change);
        ASSERT_GT(d.came, 0) << "the change never came";
        const size_t next = findLine(log, 0, steps[k].next);
        ASSERT_LT(next, log.size()) << "the run did not go on after this step";
        std::vector<Picture> pics;
        for (size_t i = 0; i < records.size() && i < vcam.frameCount(); ++i)
            if (records[i].tracked >= d.came + kSettleMs && records[i].fed < log[next].ms)
                pics.push_back(vcam.frame(i));
        std::printf("%s: came, %zu frames judged from %lld ms after it\n", steps[k].name, pics.size(),
                    kSettleMs);
        ASSERT_GE(pics.size(), 3u) << "too few frames made before the next step";
        means[k] = dova::vcamframes::meanPicture(pics);
    }
    const Picture& live = means[0];
    const Picture& avatar = means[1];
    const Picture& head = means[2];
    const Picture& avatarAfter = means[3];
    const Picture& panelHead = means[4];
    ASSERT_EQ(head.width, 320);
    ASSERT_EQ(head.height, 240);
    ASSERT_EQ(live.width, 320);
    // Space on the first scene: the face itself (as the clip holds it, filling the view and cut to
    // the virtual camera's shape, but for the virtual camera's colour conversion), no avatar over it.
    const double liveFace = changedShare(live, asShownByTheVirtualCamera(still), kFace);
    std::printf("plain live video: %.3f of the face differs from the clip\n", liveFace);
    EXPECT_LT(liveFace, 0.15);

    double away = 0.0, avatarAway = 1.0;
    for (const Rect& r : kAway) {
        const double c = changedShare(head, live, r);
        std::printf("away (%d,%d)-(%d,%d): %.3f changed\n", r.x0, r.y0, r.x1, r.y1, c);
        away = std::max(away, c);
        avatarAway = std::min(avatarAway, changedShare(avatar, live, r));
    }
    const double face = changedShare(head, live, kFace);
    std::printf(
        "big head: %.3f of the face covered, at most %.3f changed away from it; avatar view: %.3f "
        "away from the head differs from the live video\n",
        face, away, avatarAway);
    // The avatar's view is its own scene, not the live video (on the first scene, whose avatar has
    // no head part to show, Space showed the plain live video).
    EXPECT_GT(avatarAway, 0.5);
    // Big head: the head over the face (skin over skin: a third to a half of its pixels differ
    // much), the live video (and no body) everywhere else.
    EXPECT_GT(face, 0.25);
    EXPECT_LT(away, 0.02);
    // Space again: the avatar's view as before.
    const Rect whole{0, 0, live.width, live.height};
    const double back = changedShare(avatarAfter, avatar, whole);
    std::printf("after the second Space %.3f of the picture differs from the avatar's view before\n", back);
    EXPECT_LT(back, 0.05);
    // The panel's big-head button: the head over the face as Space showed it.
    const double panel = changedShare(panelHead, head, whole);
    std::printf("after the panel's big-head button %.3f of the picture differs from the big head before\n",
                panel);
    EXPECT_LT(panel, 0.05);
}
