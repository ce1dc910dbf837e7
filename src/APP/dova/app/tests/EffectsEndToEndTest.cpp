// Every shipped effect played end to end, headless, and looked at in the pictures the program sends
// on: the main job logs in, starts the virtual camera, and the run script plays each accessory,
// background, movie, animation and standard smiley in turn from the content browser (and the
// smiley panel), recording each one. For every effect the virtual-camera frames and the recording
// must change, while it plays, in the part of the picture where it belongs (glasses over the eyes,
// the hat above the head, a background behind the head, a movie in front of it), and look as before
// once it has stopped. The sound device is SDL's disk device: the sounds must have reached it.
//
// The face is a still photo (the first frame of the face clip, repeated), so the frames before
// and after an effect are alike and every change is the effect's. The effects that need the
// avatar's view (a scene's movie background, the standard smileys) come first; then the view is
// turned over the live video for the browser's accessories.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "ProgramLog.h"
#include "ShadowBuild.h"
#include "StillFaceClip.h"
#include "VcamFrames.h"

namespace {
namespace fs = std::filesystem;
using dova::vcamframes::Picture;
using dova::vcamframes::Rect;

// Where an effect belongs. The still face's eyes are 46 pixels apart, their midpoint at (160, 110)
// of the 320 x 240 picture (tools/face-clip at its start); over the live video the accessories sit
// on that face. The avatar stands at the same place, its head smaller than the photo's.
enum class Place { Eyes, AboveHead, Centre, InFrontOfHead, BehindAvatar, AvatarHops };

struct Regions {
    std::vector<Rect> in;   // one of them must change
    std::vector<Rect> out;  // must change much less than `in`
};

Regions regionsFor(Place place) {
    constexpr int kX = 160, kY = 110, kD = 46;
    const Rect mouth{kX - kD / 2, kY + kD, kX + kD / 2, kY + kD * 3 / 2};
    const Rect corner{0, 170, 70, 240};
    switch (place) {
        case Place::Eyes:
            return {{{kX - kD * 3 / 2, kY - kD / 2, kX + kD * 3 / 2, kY + kD / 2}}, {mouth}};
        case Place::AboveHead:
            return {{{kX - kD * 3 / 2, 0, kX + kD * 3 / 2, kY - kD * 5 / 4}}, {mouth}};
        case Place::Centre:
            return {{{kX - 40, kY - 40, kX + 40, kY + 40}}, {corner}};
        case Place::InFrontOfHead:
            return {{{kX - kD, kY - kD, kX + kD, kY + kD * 3 / 2}, {0, 0, 320, 240}}, {}};
        case Place::BehindAvatar:
            return {{{0, 0, kX - 60, 140}, {kX + 60, 0, 320, 140}}, {{kX - 12, kY - 20, kX + 12, kY + 25}}};
        case Place::AvatarHops:
            return {{{kX - 30, kY - 60, kX + 30, kY - 25}}, {corner}};
    }
    return {};
}

// One effect: how the run script starts (and, for the manual ones, stops) it, and how long it shows.
struct Effect {
    std::string name;
    std::vector<std::pair<int, std::string>> start;  // run-script actions, ms before the start
    std::vector<std::string> stop;                   // actions at kStopAt
    Place place;
    int showsFromMs, showsToMs;  // after the start, the stretch in which it shows
    bool peak = false;           // judge the frame that changed most, not the mean (a movement)
    double least = 0.06;         // the share of its region it changes at least
    bool recorded = true;        // scenes are not changed while recording
    int lead = 0;                // more time before it for its start actions
};

// A run-script of timed steps, written as the effects follow one another.
class Script {
public:
    void at(int ms, const std::string& action) { m_steps.emplace_back(ms, action); }
    void raw(const std::string& text) { m_head += text; }
    // The driver runs the steps in file order: they are written in time order.
    std::string text() const {
        std::vector<std::pair<int, std::string>> steps = m_steps;
        std::stable_sort(steps.begin(), steps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::string out = m_head;
        for (const auto& [ms, action] : steps) out += std::to_string(ms) + " " + action + "\n";
        return out;
    }

private:
    std::string m_head;
    std::vector<std::pair<int, std::string>> m_steps;
};

// Times of one effect's stretch, relative to its start; after it, relative to its stop (or, for one
// that ends by itself, to kStopAt).
constexpr int kRecordFrom = -2500, kBeforeFrom = -2000, kBeforeTo = -400, kStopAt = 4000;
// The earliest the stretch before may begin (the effect before has gone, the view has turned).
constexpr int kBeforeLimit = -3500;
constexpr int kAfterFrom = 1000, kAfterTo = 2200, kRecordTo = 7000, kEffectSpacing = 10000;
// A recorded frame is at its place on the recording's grid of 25 frames a second.
constexpr int kRecordedFrameMs = 40;

class EffectsEndToEnd : public ShadowBuildTest {
protected:
    EffectsEndToEnd() : ShadowBuildTest("dova-effects-e2e-") {}
};

}  // namespace

TEST_F(EffectsEndToEnd, EveryShippedEffectShowsWhereItBelongsAndGoesAway) {
    // The content browser's pages (tab control 1019): 0 scenes, 1 accessories, 2 animated effects;
    // its list is 1023. The standard smileys are on the smiley panel (button 1114), whose buttons are
    // numbered 1001 + the smiley's place in the scene's list of smileys.
    const std::vector<Effect> effects = {
        // In the avatar's view: the second scene (a movie behind the head), then the first again.
        {"Scene_Outdoor",
         {{1500, "item 1019 0"}, {0, "item 1023 1 double"}},
         {"item 1023 0 double"},
         Place::BehindAvatar,
         1500,
         3600,
         false,
         0.06,
         false},
        // From the smiley panel: Happy hops, Love shows a heart (untracked, in the middle).
        {"Happy", {{1500, "click 1114"}, {0, "click 0"}}, {}, Place::AvatarHops, 300, 1900, true},
        {"Love", {{1500, "click 1114"}, {0, "click 4"}}, {}, Place::Centre, 400, 1800},
        // Accessories show over the live video: the display-mode panel (button 1121; from the
        // avatar its button 1 is the accessories mode) turns the view over it before the stretch
        // measured, so that the accessories, which keep that mode, change only their own place.
        // The accessories page lists Sunglasses, Top Hat, Snowy Day; the effects page Stars, Bubbles.
        {"Sunglasses",
         {{8500, "click 1121"},
          {7500, "click 1"},
          {5000, "item 1015 0"},
          {4500, "item 1019 1"},
          {0, "item 1023 0 double"}},
         {"item 1023 0 double"},
         Place::Eyes,
         1200,
         3600,
         false,
         0.06,
         true,
         6000},
        {"Top Hat",
         {{1500, "item 1019 1"}, {0, "item 1023 1 double"}},
         {"item 1023 1 double"},
         Place::AboveHead,
         1200,
         3600},
        {"Stars",
         {{1500, "item 1019 2"}, {0, "item 1023 0 double"}},
         {"item 1023 0 double"},
         Place::Centre,
         1200,
         3600},
        // Bubbles are few and mostly clear: a small share of the picture at any time.
        {"Bubbles",
         {{1500, "item 1019 2"}, {0, "item 1023 1 double"}},
         {"item 1023 1 double"},
         Place::InFrontOfHead,
         1200,
         3600,
         false,
         0.02},
    };
    // Each effect's start: 10 s after the one before, and its lead earlier.
    std::vector<int> starts;
    for (const Effect& e : effects)
        starts.push_back((starts.empty() ? 20000 : starts.back() + kEffectSpacing) + e.lead);
    const int runSeconds = (starts.back() + kEffectSpacing) / 1000 + 4;

    std::string error;
    ASSERT_TRUE(writeStillFaceClip(build, shadow, runSeconds + 30, error)) << error;

    Script script;
    script.raw(std::string(kDemoLoginSteps) + kMainWindowSteps +
               R"(# The first default scene (a still picture behind the head) from the browser's scene page.
9000 item 1015 0
9500 item 1019 0
10000 item 1023 0 double
)");
    for (size_t k = 0; k < effects.size(); ++k) {
        const Effect& e = effects[k];
        const int t = starts[k];
        const std::string tag = "@RUN@/effect-" + std::to_string(k);
        if (e.recorded) {
            script.at(t + kRecordFrom - 100, "answer " + tag + ".mpg");
            script.at(t + kRecordFrom, "click 1117");
            script.at(t + kRecordFrom, "png " + tag + "-recording.png");
            script.at(t + kRecordTo, "click 1118");
        }
        script.at(t - 50, "png " + tag + "-start.png");
        for (const auto& [before, action] : e.start) script.at(t - before, action);
        for (const std::string& s : e.stop) script.at(t + kStopAt, s);
    }
    script.at(starts.back() + kEffectSpacing, "command 32772");
    std::ofstream(shadow / "steps.txt") << script.text();

    const fs::path run = shadow / "run";
    const int status =
        runScripted(shadow / "still.mkv", runSeconds,
                    "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" + (shadow / "audio.raw").string() + "'");
    const std::string out = runOutput();
    ASSERT_EQ(status, 0) << out;

    const dova::vcamframes::Y4mFile vcam((run / "vcam.y4m").string());
    const std::vector<dova::vcamframes::FedSpan> spans =
        dova::vcamframes::fedSpans((run / "frame-delay.txt").string());
    ASSERT_TRUE(vcam.ok());
    ASSERT_GT(vcam.frameCount(), 100u) << "the virtual camera was not fed";
    // The times are the program's: when it carried out the script's actions (its log) and when it
    // made each picture. On a busy machine an action runs later than the script said.
    const std::vector<LogLine> log = readLog(run / "Logs/dova.log");
    const auto performedAt = [&](int scriptMs, const std::string& action) -> long long {
        const size_t at = findLine(log, 0, performedLine(scriptMs, action), true);
        return at < log.size() ? log[at].ms : -1;
    };

    for (size_t k = 0; k < effects.size(); ++k) {
        const Effect& e = effects[k];
        SCOPED_TRACE(e.name);
        const std::string tag = "effect-" + std::to_string(k);
        const int t = starts[k];
        // Its start (the last start action), and its stop, or for one that ends by itself the time
        // the script would have stopped it.
        const long long start = performedAt(t, e.start.back().second);
        ASSERT_GT(start, 0) << "the run did not reach this effect";
        const long long stop = e.stop.empty() ? start + kStopAt : performedAt(t + kStopAt, e.stop.front());
        ASSERT_GT(stop, start) << "the effect was not stopped";
        const DecodedFile recording =
            e.recorded ? decodeFile((run / (tag + ".mpg")).string()) : DecodedFile{};
        ASSERT_TRUE(recording.ok || !e.recorded) << recording.error;
        // The recording's frames are on its grid from its first frame, which came after the
        // Record click and early enough for the last one to come before the Stop click: frame i
        // was made within [earliest + 40 i, latest + 40 i].
        long long recordEarliest = 0, recordLatest = 0;
        if (e.recorded) {
            recordEarliest = performedAt(t + kRecordFrom, "click 1117");
            const long long recordStop = performedAt(t + kRecordTo, "click 1118");
            ASSERT_GT(recordEarliest, 0) << "the recording was not started";
            ASSERT_GT(recordStop, recordEarliest) << "the recording was not stopped";
            ASSERT_FALSE(recording.frames.empty());
            recordLatest = std::max(
                recordEarliest, recordStop + kRecordedFrameMs / 2 -
                                    static_cast<long long>(recording.frames.size() - 1) * kRecordedFrameMs);
            std::printf("%-14s recording's first frame within %lld ms of the Record click\n", e.name.c_str(),
                        recordLatest - recordEarliest);
        }

        // The pictures made within a stretch [from, to) of epoch ms, from either source.
        const auto vcamPictures = [&](long long from, long long to) {
            std::vector<Picture> pics;
            for (size_t i = 0; i < spans.size() && i < vcam.frameCount(); ++i)
                if (spans[i].from >= from && spans[i].to < to) pics.push_back(vcam.frame(i));
            return pics;
        };
        const auto recordedPictures = [&](long long from, long long to) {
            std::vector<Picture> pics;
            for (size_t i = 0; i < recording.frames.size(); ++i) {
                const long long grid = static_cast<long long>(i) * kRecordedFrameMs;
                if (recordEarliest + grid >= from && recordLatest + grid < to)
                    pics.push_back(Picture{recording.width, recording.height, recording.frames[i]});
            }
            return pics;
        };
        for (const auto& [source, pictures] :
             {std::pair<const char*, std::function<std::vector<Picture>(long long, long long)>>{
                  "virtual camera", vcamPictures},
              {"recording", recordedPictures}}) {
            SCOPED_TRACE(source);
            if (!e.recorded && std::string(source) == "recording") continue;
            // A busy machine makes fewer pictures: the stretch before reaches further back then.
            long long beforeFrom = start + kBeforeFrom;
            std::vector<Picture> before = pictures(beforeFrom, start + kBeforeTo);
            for (; before.size() < 3 && beforeFrom > start + kBeforeLimit;
                 before = pictures(beforeFrom, start + kBeforeTo))
                beforeFrom -= 100;
            const std::vector<Picture> during =
                pictures(start + e.showsFromMs, std::min(start + e.showsToMs, stop));
            const std::vector<Picture> after = pictures(stop + kAfterFrom, stop + kAfterTo);
            ASSERT_GE(before.size(), 3u);
            ASSERT_GE(during.size(), 3u);
            ASSERT_GE(after.size(), 3u);
            const Picture ref = dova::vcamframes::meanPicture(before);
            const Regions r = regionsFor(e.place);
            // How much each region changed: the mean over the stretch, or its most changed frame.
            const auto measure = [&](const std::vector<Picture>& pics, const Rect& region) {
                double most = 0.0, sum = 0.0;
                for (const Picture& p : pics) {
                    const double c = dova::vcamframes::changedShare(p, ref, region);
                    most = std::max(most, c);
                    sum += c;
                }
                return e.peak ? most : sum / double(pics.size());
            };
            double in = 0.0, out = 0.0, inAfter = 0.0;
            for (const Rect& region : r.in) {
                in = std::max(in, measure(during, region));
                inAfter = std::max(inAfter, measure(after, region));
            }
            for (const Rect& region : r.out) out = std::max(out, measure(during, region));
            std::printf("%-14s %-15s changed %.3f where it belongs, %.3f elsewhere, %.3f after\n",
                        e.name.c_str(), source, in, out, inAfter);
            EXPECT_GT(in, e.least) << "the effect does not show where it belongs";
            if (!r.out.empty()) {
                EXPECT_GT(in, 2.0 * out + 0.02) << "the effect shows elsewhere as much";
            }
            EXPECT_LT(inAfter, 0.03) << "the effect is still there after it stopped";
        }
    }

    // The sounds reached the sound device: SDL's disk device writes what was mixed (16-bit
    // samples at the device's rate, 22050 frames a second stereo as the program opens it). The
    // bubbles' sound track plays while they show: well over a second of sound that is not silence.
    std::ifstream audio(shadow / "audio.raw", std::ios::binary);
    long long loud = 0;
    for (std::int16_t sample = 0; audio.read(reinterpret_cast<char*>(&sample), sizeof sample);)
        if (sample > 200 || sample < -200) ++loud;
    std::printf("sound: %lld loud samples mixed\n", loud);
    EXPECT_GT(loud, 22050LL * 2) << "no sound reached the sound device";
}
