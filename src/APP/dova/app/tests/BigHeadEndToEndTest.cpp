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
#include <string>
#include <vector>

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
    ASSERT_TRUE(writeStillFaceClip(build, shadow, kRunSeconds + 30, error, &still)) << error;

    // Space goes to the main window (focus on its big-head button first: after a double click in
    // the content browser that is the active window). The browser's scene page (tab 1015, pages
    // 1019, list 1023) lists the default scenes first: the big-head scene is the third.
    std::ofstream(shadow / "steps.txt") << kDemoLoginSteps << kMainWindowSteps << R"(9000 focus 1121
9100 png @RUN@/plain-video.png
9100 key SPACE
14000 item 1015 0
14500 item 1019 0
15000 item 1023 2 double
20000 focus 1121
20100 png @RUN@/big-head.png
20100 key SPACE
27000 focus 1121
27100 png @RUN@/avatar-again.png
27100 key SPACE
# The big-head button opens the display-mode panel; with the avatar mode current its first
# button is the big head.
34000 click 1121
34500 png @RUN@/panel-big-head.png
34500 click 0
41000 command 32772
)";
    const fs::path run = shadow / "run";
    const int status = runScripted(shadow / "still.mkv", kRunSeconds);
    ASSERT_EQ(status, 0) << runOutput();

    const dova::vcamframes::Y4mFile vcam((run / "vcam.y4m").string());
    const std::vector<long long> fed = dova::vcamframes::fedTimes((run / "frame-delay.txt").string());
    ASSERT_TRUE(vcam.ok());
    long long at[4] = {};
    const char* const marks[4] = {"plain-video.png", "big-head.png", "avatar-again.png",
                                  "panel-big-head.png"};
    for (int i = 0; i < 4; ++i) {
        at[i] = dova::vcamframes::modifiedMs((run / marks[i]).string());
        ASSERT_GT(at[i], 0) << "the run did not reach " << marks[i];
    }
    // The mean virtual-camera picture of [from, to) ms after a moment.
    const auto meanOf = [&](long long at, int from, int to) {
        std::vector<Picture> pics;
        for (size_t i = 0; i < fed.size() && i < vcam.frameCount(); ++i)
            if (fed[i] >= at + from && fed[i] < at + to) pics.push_back(vcam.frame(i));
        EXPECT_GE(pics.size(), 3u);
        return dova::vcamframes::meanPicture(pics);
    };
    const Picture live = meanOf(at[0], 2000, 4500);
    const Picture avatar = meanOf(at[1], -3000, -300);
    const Picture head = meanOf(at[1], 2000, 6000);
    const Picture avatarAfter = meanOf(at[2], 2000, 6000);
    const Picture panelHead = meanOf(at[3], 2000, 6000);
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
