// Every shipped scene, display mode and kind of effect together, as a person meets them: the real
// program, headless, driven by one run script built from a table of steps and judged on the
// virtual camera's frames. Each step brings a scene or a display mode (from the content browser,
// Space or the display-mode panel), and may play and stop one effect; after it the picture must
// be the one that mode shows, once the program's log has said that the step's scene or mode
// came (a step whose change never came fails as lost, not as a wrong picture):
// - it moves while the source moves: no stretch of over a second and a half (fifteen of the
//   source's frames) in which it stands still, whether its frames repeat or stop coming, through
//   the whole walk, also in the second after a key, a scene load or an effect's start and stop, and
//   also with the program pinned to one core; the time a scene or mode change held the window's
//   thread, which feeds the camera (from its action to the program's line that it came), aside;
// - the avatar's view where the mode shows the avatar (the avatar over its face, the scene's own
//   picture around it, as the scene first showed it), the clip's picture where it shows the live
//   video, the model's head over the clip's face in the big-head mode;
// - the effect changes its part of the picture while it plays, and the picture is back as before
//   once it has stopped;
// - the live video is not squeezed (its width and height scale alike, within 5%);
// - the face lost for twelve seconds brings the no-face mark; the face found again brings the
//   face-found cues (a green tick, over the live video also a burst of blue stars) in its place,
//   which end by themselves: the picture is then as before the loss;
// - the sounds reach the sound device (SDL's disk device, read at the rate the program says it
//   opened it with): the movie's twice for its whole play, Love's pop once.
//
// Times are the program's own: when it carried out a step's action (its log's line for it), when
// it made each picture (the frame-delay file), how far its sound device had come (the growing
// file). A busy machine runs an action late, makes fewer pictures and sound samples a second than
// the clock: the stretches follow the actions, and a stretch short of pictures goes on.
//
// The source is the face clip's first frame shaking by two pixels from frame to frame, so the
// picture moves while comparisons of stretch means still see one face; the test feeds it through
// a pipe as the program reads it, so that a grey picture (no face) comes when a step asks for it.
// The same runner also runs a short table with a 640x480 clip and with a clip of odd width, and
// the face losses with the program pinned to one core (the window thread then often runs before
// the tracking thread that posted to it).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "DecodedFile.h"
#include "ProgramLog.h"
#include "ShadowBuild.h"
#include "StillFaceClip.h"
#include "VcamFrames.h"

namespace {
namespace fs = std::filesystem;
using dova::vcamframes::changedShare;
using dova::vcamframes::meanPicture;
using dova::vcamframes::Picture;
using dova::vcamframes::Rect;

// What the picture shows in a mode.
enum class Shows { Avatar, BigHead, Video };

// Where an effect shows. The face's eyes are 46 pixels apart, their midpoint at (160, 110) of
// the 320 x 240 picture (the avatar's head stands at about the same place).
enum class Place { None, Eyes, AboveHead, Centre, HeadCentre, Whole, Background, Face };

constexpr int kX = 160, kY = 110, kEyes = 46;
constexpr Rect kFace{kX - kEyes, kY - kEyes / 2, kX + kEyes, kY + kEyes * 3 / 2};
// Away from the head: the sides below the watermark at the top right, and under the chin.
constexpr Rect kAway[] = {{0, 0, 50, 240}, {270, 70, 320, 240}, {kX - 30, 220, kX + 30, 240}};
constexpr Rect kWhole{0, 0, 320, 240};

std::vector<Rect> regionsOf(Place p) {
    switch (p) {
        case Place::Eyes:
            return {{kX - kEyes * 3 / 2, kY - kEyes / 2, kX + kEyes * 3 / 2, kY + kEyes / 2}};
        case Place::AboveHead:
            return {{kX - kEyes * 3 / 2, 0, kX + kEyes * 3 / 2, kY - kEyes * 5 / 4}};
        case Place::Centre:
            return {{kX - 40, kY - 40, kX + 40, kY + 40}};
        case Place::HeadCentre:
            return {{kX - 12, kY - 20, kX + 12, kY + 25}};
        case Place::Whole:
            return {kWhole};
        case Place::Background:
            return {{0, 60, kX - 60, 170}, {kX + 60, 70, 320, 170}};
        case Place::Face:
            return {{kX - 30, kY - 60, kX + 30, kY + 40}};
        case Place::None:
            break;
    }
    return {};
}

struct Effect {
    const char* name = nullptr;  // none: the step only changes scene or mode
    std::vector<std::string> play;
    std::vector<std::string> stop;  // empty: it ends by itself
    Place place = Place::None;
    double least = 0.06;                   // the share of its region it changes at least
    bool peak = false;                     // judged on its most changed frame (a movement), not on the mean
    Shows during = Shows::Video;           // the view while it plays, and after it
    int showsFrom = 1300, showsTo = 3100;  // after its start, the stretch in which it shows
    // A second place it must show in.
    Place front = Place::None;
    // A late stretch in which every frame must still show it (its items last its whole play).
    int lateFrom = 0, lateTo = 0;
};

struct Step {
    const char* name;
    std::vector<std::string> actions;  // the scene or mode, 600 ms apart
    Shows shows;
    Effect effect{};
    int scene = -1;         // the scene applied (-1: the one before)
    bool faceLoss = false;  // the source shows no face for kLossMs, then the face again
};

// The scenes page's scenes, in its order.
const char* const kSceneNames[] = {"Scene_Cameleon", "Scene_Outdoor", "Scene_BigHead", "Scene_Winter"};

// The content browser: tab 1015 entry 0, then its pages (tab 1019): 0 scenes, 1 accessories
// (Sunglasses, Top Hat, Snowy Day), 2 animated effects (Stars, Bubbles); its list is 1023. The
// scenes page lists the three shipped scenes, then the winter scene of the server's package.
std::vector<std::string> scene(int index) {
    return {"item 1015 0", "item 1019 0", "item 1023 " + std::to_string(index) + " double"};
}
// Space reaches the main window when its big-head button has the focus.
const std::vector<std::string> kSpace = {"focus 1121", "key SPACE"};
// The display-mode panel (button 1121) lists the modes but the current one; from the avatar mode
// its buttons are 0 big head, 1 accessories, 2 video.
std::vector<std::string> panel(int button) {
    return {"click 1121", "click " + std::to_string(button)};
}
std::vector<std::string> browserItem(int page, int item) {
    return {"item 1015 0", "item 1019 " + std::to_string(page),
            "item 1023 " + std::to_string(item) + " double"};
}

Effect sunglasses() {
    return {"Sunglasses (face overlay)", browserItem(1, 0), {"item 1023 0 double"}, Place::Eyes};
}
Effect topHat() {
    return {"Top Hat (head accessory)", browserItem(1, 1), {"item 1023 1 double"}, Place::AboveHead};
}
Effect stars() {
    return {"Stars (animation)", browserItem(2, 0), {"item 1023 0 double"}, Place::Centre};
}
Effect bubbles() {
    // Bubbles are few and mostly clear: a small share of the picture at any time.
    return {"Bubbles (movie with sound)", browserItem(2, 1), {"item 1023 1 double"}, Place::Whole, 0.02};
}
Effect snowyDay() {
    Effect e{
        "Snowy Day (background picture)", browserItem(1, 2), {"item 1023 2 double"}, Place::Background, 0.25};
    e.during = Shows::Avatar;
    return e;
}
// The smiley panel (button 1114): 0 Happy, 1 Sad, 2 Mad, 3 Shocked, 4 Love; two seconds each.
Effect love() {
    Effect e{"Love (foreground heart)", {"click 1114", "click 4"}, {}, Place::Centre};
    e.during = Shows::Avatar;
    e.showsFrom = 400;
    e.showsTo = 1800;
    e.front = Place::HeadCentre;  // in front of the head, not behind it
    e.lateFrom = 1500;            // still there near the end of its two seconds
    e.lateTo = 1900;
    return e;
}
Effect happy() {
    Effect e{"Happy (expression, hop)", {"click 1114", "click 0"}, {}, Place::Face, 0.06, true};
    e.during = Shows::Avatar;
    e.showsFrom = 300;
    e.showsTo = 1900;
    return e;
}
Effect sad() {
    // No hop: only the face moves. The avatar's view otherwise matches its first picture (0.000
    // changed), so 4% of the face changed is the expression itself.
    Effect e{"Sad (expression)", {"click 1114", "click 1"}, {}, Place::Face, 0.04, true};
    e.during = Shows::Avatar;
    e.showsFrom = 300;
    e.showsTo = 1900;
    return e;
}

// The walk: each scene, each mode reachable from the keyboard and the panel, and an effect of
// each kind spread over them. Playing from the browser turns the view over the video (the
// accessories mode), but for a background picture, which is seen in the avatar's view.
std::vector<Step> fullWalk() {
    std::vector<Step> steps;
    struct SceneRow {
        int index;
        const char* name;
        Effect inAvatar, overVideo, inVideoMode, inAccessoriesMode;
        bool bigHead;
        Effect fromAvatar;
    };
    // fromAvatar: an accessory played from the avatar's view (it turns the view over the video;
    // its stop brings the avatar's view back). Love plays after the movie's first sound: the movie
    // opens the sound device again, which starts its file anew.
    const SceneRow rows[] = {
        {0, "Scene_Cameleon", sad(), sunglasses(), bubbles(), topHat(), false, {}},
        // A background picture played over the video brings the avatar's view while it shows.
        {1, "Scene_Outdoor (movie background)", snowyDay(), sunglasses(), stars(), snowyDay(), false,
         topHat()},
        {2, "Scene_BigHead", happy(), {}, stars(), sunglasses(), true, {}},
        {3, "Scene_Winter", love(), topHat(), bubbles(), sunglasses(), false, sunglasses()},
    };
    for (const SceneRow& r : rows) {
        const std::string n = r.name;
        steps.push_back({r.name, scene(r.index), Shows::Avatar, r.inAvatar, r.index});
        // Space: the head over the video for a big-head model, else the live video; from there an
        // accessory from the browser (the browser's pages are off while the head alone shows).
        steps.push_back({"Space", kSpace, r.bigHead ? Shows::BigHead : Shows::Video, r.overVideo});
        steps.push_back({"Space again", kSpace, Shows::Avatar});
        if (r.fromAvatar.name)
            steps.push_back({"an accessory from the avatar", {}, Shows::Avatar, r.fromAvatar});
        steps.push_back({"panel: accessories", panel(1), Shows::Video, r.inAccessoriesMode});
        steps.push_back({"Space back to the avatar", kSpace, Shows::Avatar});
        steps.push_back({"panel: live video", panel(2), Shows::Video, r.inVideoMode});
        steps.push_back({"Space back to the avatar", kSpace, Shows::Avatar});
    }
    // The face lost and found again, over the avatar and over the live video.
    steps.push_back({"face lost, then found (avatar)", {}, Shows::Avatar, {}, -1, true});
    steps.push_back({"panel: live video", panel(2), Shows::Video});
    steps.push_back({"face lost, then found (live video)", {}, Shows::Video, {}, -1, true});
    return steps;
}

// The face losses alone, for the program pinned to one core: several returns, as the window
// thread runs first on some of them only.
std::vector<Step> faceLossWalk() {
    const Step overAvatar{"face lost, then found (avatar)", {}, Shows::Avatar, {}, -1, true};
    const Step overVideo{"face lost, then found (live video)", {}, Shows::Video, {}, -1, true};
    return {
        {"Scene_Cameleon", scene(0), Shows::Avatar, {}, 0},
        overAvatar,
        overAvatar,
        {"panel: live video", panel(2), Shows::Video},
        overVideo,
        overVideo,
        overVideo,
    };
}

// With other sources: one scene of each kind of background, over each mode, one accessory.
std::vector<Step> shortWalk() {
    return {
        {"Scene_Cameleon", scene(0), Shows::Avatar, {}, 0},
        {"Space", kSpace, Shows::Video, sunglasses()},
        {"Space again", kSpace, Shows::Avatar},
        {"Scene_Outdoor (movie background)", scene(1), Shows::Avatar, {}, 1},
        {"panel: live video", panel(2), Shows::Video, stars()},
        {"Space back to the avatar", kSpace, Shows::Avatar},
        {"Scene_BigHead", scene(2), Shows::Avatar, {}, 2},
        {"Space", kSpace, Shows::BigHead},
        {"Space again", kSpace, Shows::Avatar},
    };
}

// The program's log lines that say a step's change came, in their order: a scene loaded and the
// avatar's mode, or the mode a key or the panel asked for (none: the step changes nothing itself).
std::vector<std::string> confirmationsOf(const Step& s) {
    const auto mode = [](int m) { return "[CDovaDlg] display mode " + std::to_string(m); };
    if (s.actions.empty()) return {};
    if (s.scene >= 0) return {std::string(kSceneNames[s.scene]) + "\\Scene.xml]", mode(0)};
    if (s.actions == kSpace) return {mode(s.shows == Shows::Avatar ? 0 : 1)};
    for (int button = 0; button < 3; ++button)
        if (s.actions == panel(button)) return {mode(button + 1)};  // from the avatar's mode
    return {};
}

// How many pixels of `f` are near the colour (r, g, b) where `before` is not.
int newPixelsOf(const Picture& f, const Picture& before, int r, int g, int b) {
    const auto near = [&](const std::uint8_t* p) {
        return std::abs(p[0] - r) < 60 && std::abs(p[1] - g) < 60 && std::abs(p[2] - b) < 60;
    };
    int n = 0;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x)
            if (near(f.at(x, y)) && !near(before.at(x, y))) ++n;
    return n;
}

enum class Walk { Full, Short, FaceLoss };

struct Source {
    const char* name;
    int width, height;
    Walk walk;
    bool oneCore = false;  // the program pinned to one core (its speed is not judged then)
};

std::ostream& operator<<(std::ostream& o, const Source& s) {
    return o << s.name;
}

// Run-script times of one step, ms. A face loss starts at `play` and the face is back at `stop`.
struct Timing {
    int start, before0, before1, play, stop, after0, after1, end;
};
constexpr int kActionGap = 600, kSettleMs = 2600, kBeforeMs = 1400;
constexpr int kStopAfter = 3300, kAfterFrom = 1600, kAfterTo = 2800;
// The face's absence (the no-face mark comes after five seconds of it), and the stretch after its
// return that must show the picture of before (the tracker finds the face within a second or two).
constexpr int kLossMs = 12000, kMarkFrom = 8500, kBackFrom = 3000, kBackTo = 6000;
// The longest a picture may stand still while its source moves (fifteen frames of the 10 fps
// source), besides the time a scene or mode change held it; a feed that stops for two seconds or
// more fails.
constexpr long long kStillMs = 1500;
// From the program's line that a scene or mode came to the first picture judged as that mode's.
constexpr long long kAfterChangeMs = 800;
// The face-found cues: how long after the face was found they may show, and how many pixels of
// their colour (that the picture before the loss did not have) the most of them shows at least.
constexpr long long kCueMs = 2500;
constexpr int kCuePixels = 400;

std::vector<Timing> timeSteps(const std::vector<Step>& steps, int first) {
    std::vector<Timing> out;
    int t = first;
    for (const Step& s : steps) {
        Timing m{};
        m.start = t;
        m.before0 = t + int(s.actions.size()) * kActionGap + kSettleMs;
        m.before1 = m.before0 + kBeforeMs;
        if (s.faceLoss) {
            m.play = m.before1 + 200;
            m.stop = m.play + kLossMs;
            m.after0 = m.stop + kBackFrom;
            m.after1 = m.stop + kBackTo;
            m.end = m.after1 + 200;
        } else if (s.effect.name) {
            m.play = m.before1 + int(s.effect.play.size() - 1) * kActionGap + 200;
            m.stop = m.play + std::max(kStopAfter, s.effect.showsTo + 200);
            m.after0 = m.stop + kAfterFrom;
            m.after1 = m.stop + kAfterTo;
            m.end = m.after1 + 200;
        } else {
            m.play = m.stop = m.after0 = m.after1 = -1;
            m.end = m.before1 + 200;
        }
        out.push_back(m);
        t = m.end;
    }
    return out;
}

// How much wider than tall the live picture is drawn compared with the source: the horizontal
// over the vertical scale that best lays the source over the frame (1 when nothing is squeezed).
// Each of the 17 x 17 scale pairs is laid over the frame's middle (only there is it compared),
// bilinear about both pictures' centres: the source's rows are blended across once per
// horizontal scale and reused for every vertical one.
double drawnAspect(const Picture& frame, const Picture& source) {
    const double fill = std::max(double(frame.width) / source.width, double(frame.height) / source.height);
    const Rect middle{frame.width / 4, frame.height / 6, frame.width * 3 / 4, frame.height * 5 / 6};
    const int cols = middle.x1 - middle.x0, rows = middle.y1 - middle.y0;
    // Where a frame pixel falls in the source along one side: the two neighbours and the weight.
    struct Tap {
        int a, b;
        double t;
    };
    const auto tap = [](int i, int frameSide, int sourceSide, double scale) {
        const double f =
            std::clamp((i + 0.5 - frameSide / 2.0) / scale + sourceSide / 2.0 - 0.5, 0.0, sourceSide - 1.0);
        const int a = int(f);
        return Tap{a, std::min(a + 1, sourceSide - 1), f - a};
    };
    constexpr int kSteps = 8;
    constexpr double kStep = 0.025;
    double best = 1e18, bestX = fill, bestY = fill;
    std::vector<double> across(std::size_t(source.height) * cols * 3);
    std::vector<Tap> down(static_cast<std::size_t>(rows));
    for (int i = -kSteps; i <= kSteps; ++i) {
        const double sx = fill * (1 + kStep * i);
        for (int x = 0; x < cols; ++x) {
            const Tap t = tap(middle.x0 + x, frame.width, source.width, sx);
            for (int y = 0; y < source.height; ++y)
                for (int c = 0; c < 3; ++c)
                    across[(std::size_t(y) * cols + x) * 3 + c] =
                        (1 - t.t) * source.at(t.a, y)[c] + t.t * source.at(t.b, y)[c];
        }
        for (int j = -kSteps; j <= kSteps; ++j) {
            const double sy = fill * (1 + kStep * j);
            for (int y = 0; y < rows; ++y) down[y] = tap(middle.y0 + y, frame.height, source.height, sy);
            long long sum = 0;
            for (int y = 0; y < rows; ++y) {
                const Tap& t = down[y];
                const double* upper = &across[std::size_t(t.a) * cols * 3];
                const double* lower = &across[std::size_t(t.b) * cols * 3];
                const std::uint8_t* seen = frame.at(middle.x0, middle.y0 + y);
                for (int k = 0; k < cols * 3; ++k) {
                    // Rounded half up, as std::lround rounds these (never negative) values.
                    const double v = (1 - t.t) * upper[k] + t.t * lower[k];
                    const int whole = int(v);
                    sum += std::abs(whole + (v - whole >= 0.5) - int(seen[k]));
                }
            }
            const double d = double(sum) / (3.0 * double(rows) * cols);
            if (d < best) best = d, bestX = sx, bestY = sy;
        }
    }
    return bestX / bestY;
}

long long epochMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// Feeds the program's camera through a named pipe as it reads: a Y4M stream (4:4:4, 10 frames a
// second) of two pictures in turn, and for each face loss, from a delay after its trigger file
// appeared, a grey picture for kLossMs. The reader paces the stream (a frame goes in about as the
// one before it is shown); each reader that opens the pipe (the program's check that the file is
// there, a restarted camera) gets a stream of its own from the start.
class PipeFeeder {
public:
    struct Loss {
        std::string trigger;  // the log line from whose time the loss is due
        int delayMs = 0;
        long long greyFrom = -1, faceFrom = -1;  // epoch ms of the first grey and the first face after
    };

    PipeFeeder(fs::path path, fs::path log, const Picture& a, const Picture& b, std::vector<Loss> losses)
        : m_path(std::move(path)), m_log(std::move(log)), m_losses(std::move(losses)) {
        m_header = "YUV4MPEG2 W" + std::to_string(a.width) + " H" + std::to_string(a.height) +
                   " F10:1 Ip A1:1 C444\n";
        Picture grey = a;
        std::fill(grey.rgb.begin(), grey.rgb.end(), std::uint8_t(128));
        m_frames = {frame(a), frame(b), frame(grey)};
    }
    ~PipeFeeder() { stop(); }
    bool start(std::string& error) {
        ::signal(SIGPIPE, SIG_IGN);  // a reader that goes is seen as a failed write
        if (::mkfifo(m_path.c_str(), 0600) != 0) return error = "no pipe " + m_path.string(), false;
        m_thread = std::thread([this] { run(); });
        return true;
    }
    // Once the program has ended (its reader is gone).
    std::vector<Loss> stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_losses;
    }

private:
    static std::string frame(const Picture& p) {
        const std::size_t n = std::size_t(p.width) * p.height;
        std::string out = "FRAME\n";
        out.resize(6 + 3 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const double r = p.rgb[i * 3], g = p.rgb[i * 3 + 1], b = p.rgb[i * 3 + 2];
            out[6 + i] = char(std::lround(16 + 0.257 * r + 0.504 * g + 0.098 * b));
            out[6 + n + i] = char(std::lround(128 - 0.148 * r - 0.291 * g + 0.439 * b));
            out[6 + 2 * n + i] = char(std::lround(128 + 0.439 * r - 0.368 * g - 0.071 * b));
        }
        return out;
    }
    static bool writeAll(int fd, const std::string& bytes) {
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += std::size_t(n);
        }
        return true;
    }
    // The time of the program's log line that holds `fragment`, once it is written; -1 until then.
    // The log is read on from where the last look ended.
    long long loggedAt(const std::string& fragment) {
        std::ifstream in(m_log, std::ios::binary);
        if (!in) return -1;
        in.seekg(m_logRead);
        std::string line;
        while (std::getline(in, line) && !in.eof()) {  // a last line without its end is read again
            m_logRead += static_cast<std::streamoff>(line.size() + 1);
            LogLine l;
            if (parseLogLine(line, l) && holds(l.text, fragment, true)) return l.ms;
        }
        return -1;
    }
    void run() {
        std::size_t next = 0, written = 0;
        int greyLeft = 0;
        bool faceDue = false;
        long long dueAt = -1;
        while (!m_stop) {
            const int fd = ::open(m_path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd < 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                continue;
            }
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
            bool ok = writeAll(fd, m_header);
            while (ok && !m_stop) {
                const long long now = epochMs();
                if (greyLeft == 0 && !faceDue && next < m_losses.size()) {
                    if (dueAt < 0) {
                        const long long shown = loggedAt(m_losses[next].trigger);
                        if (shown > 0) dueAt = shown + m_losses[next].delayMs;
                    }
                    if (dueAt > 0 && now >= dueAt) {
                        greyLeft = kLossMs / 100;
                        m_losses[next++].greyFrom = now;
                        dueAt = -1;
                    }
                }
                const std::string* f = &m_frames[written % 2];
                if (greyLeft > 0) {
                    f = &m_frames[2];
                    faceDue = --greyLeft == 0;
                } else if (faceDue) {
                    faceDue = false;
                    m_losses[next - 1].faceFrom = now;
                }
                ok = writeAll(fd, *f);
                ++written;
            }
            ::close(fd);
        }
    }

    fs::path m_path, m_log;
    std::streamoff m_logRead = 0;
    std::vector<Loss> m_losses;
    std::string m_header;
    std::vector<std::string> m_frames;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// A file's size as its writer makes it grow, looked at every 20 ms with the time before and after
// each look: how far SDL's disk sound device had come at a moment, by its own count of samples.
class SizeWatch {
public:
    struct Look {
        long long before = 0, after = 0;  // epoch ms
        std::uintmax_t size = 0;
    };
    explicit SizeWatch(fs::path path) : m_path(std::move(path)) {}
    ~SizeWatch() { stop(); }
    void start() {
        m_thread = std::thread([this] {
            while (!m_stop) {
                const long long before = epochMs();
                std::error_code ec;
                const std::uintmax_t size = fs::file_size(m_path, ec);
                if (!ec) m_looks.push_back({before, epochMs(), size});
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    std::vector<Look> stop() {
        m_stop = true;
        if (m_thread.joinable()) m_thread.join();
        return m_looks;
    }

private:
    fs::path m_path;
    std::vector<Look> m_looks;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The avatar's skin (its face and neck), not the scenes' backgrounds, desks or skies.
bool isSkin(const std::uint8_t* p) {
    return p[0] > 120 && p[0] > p[2] + 40;
}

// How much larger the avatar shows than in the reference: the scale about the head that lays the
// reference's avatar best over the picture's (1 when it is as the scene first showed it). Only the
// avatar's own pixels are compared (its skin in either picture): a scene's background stays as it
// is when the avatar alone grows, and its stripes would hold the fit at 1.
double zoomFrom(const Picture& picture, const Picture& reference) {
    const Rect head{kX - 80, std::max(0, kY - 80), kX + 80, std::min(picture.height, kY + 80)};
    double best = 1e18, bestScale = 1.0;
    for (int i = -12; i <= 12; ++i)
        for (int dx = -4; dx <= 4; dx += 2)
            for (int dy = -4; dy <= 4; dy += 2) {
                const double s = 1.0 + 0.01 * i;
                double sum = 0;
                long n = 0;
                for (int y = head.y0; y < head.y1; y += 2)
                    for (int x = head.x0; x < head.x1; x += 2) {
                        const int rx =
                            std::clamp(int(std::lround((x - kX - dx) / s + kX)), 0, reference.width - 1);
                        const int ry =
                            std::clamp(int(std::lround((y - kY - dy) / s + kY)), 0, reference.height - 1);
                        const std::uint8_t *a = picture.at(x, y), *b = reference.at(rx, ry);
                        if (!isSkin(a) && !isSkin(b)) continue;
                        ++n;
                        for (int c = 0; c < 3; ++c) sum += std::abs(int(a[c]) - int(b[c]));
                    }
                if (n > 0 && sum / double(n) < best) best = sum / double(n), bestScale = s;
            }
    return bestScale;
}

class CombinationsEndToEnd : public ShadowBuildTest, public ::testing::WithParamInterface<Source> {
protected:
    CombinationsEndToEnd() : ShadowBuildTest("dova-combinations-e2e-") {}

    // The face clip's first frame at the source's size, and the same shifted by two pixels (the
    // source shows them in turn); `still` receives the frame as it stands on average (the mean of
    // its two places).
    bool makeShakingPictures(const Source& s, std::string& error, Picture& first, Picture& shifted,
                             Picture& still) {
        const fs::path photos = shadow / "photos", moving = shadow / "moving.mkv";
        fs::create_directories(photos);
        std::error_code ec;
        fs::copy_file(dova::test::imageCacheFolder() + "/astronaut.png", photos / "astronaut.png", ec);
        if (ec) return error = "no astronaut.png in " + dova::test::imageCacheFolder(), false;
        const std::string command = "DOVA_TEST_IMAGES='" + photos.string() + "' '" +
                                    (build / "bin/face-clip").string() + "' '" + moving.string() +
                                    "' 1 5 1 " + std::to_string((s.width + 1) / 2 * 2) + "x" +
                                    std::to_string(s.height) + " >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return error = "face-clip failed", false;
        const DecodedFile clip = decodeFile(moving.string());
        if (!clip.ok || clip.frames.empty())
            return error = "face-clip's clip does not decode: " + clip.error, false;
        // face-clip makes even widths only: an odd one loses the last column.
        first = Picture{s.width, clip.height, {}};
        for (int y = 0; y < clip.height; ++y) {
            const auto row = clip.frames[0].begin() + std::ptrdiff_t(y) * clip.width * 3;
            first.rgb.insert(first.rgb.end(), row, row + std::ptrdiff_t(s.width) * 3);
        }
        shifted = first;
        for (int y = 0; y < first.height; ++y)
            for (int x = 0; x < first.width; ++x) {
                const int from = std::min(x + 2, first.width - 1);
                std::copy_n(first.at(from, y), 3,
                            shifted.rgb.begin() + (std::size_t(y) * first.width + x) * 3);
            }
        still = meanPicture({first, shifted});
        return true;
    }
};

}  // namespace

TEST_P(CombinationsEndToEnd, EveryScenesModesAndEffectsShowTheRightPicture) {
    const Source source = GetParam();
    const std::vector<Step> steps = source.walk == Walk::Full    ? fullWalk()
                                    : source.walk == Walk::Short ? shortWalk()
                                                                 : faceLossWalk();
    const std::vector<Timing> times = timeSteps(steps, 10000);
    const int runSeconds = times.back().end / 1000 + 4;
    // taskset comes with util-linux, which scripts/install-deps.sh brings.
    if (source.oneCore) {
        ASSERT_EQ(std::system("command -v taskset >/dev/null"), 0) << "taskset is missing";
    }

    std::string error;
    Picture clipFirst, clipShifted, clipStill;
    ASSERT_TRUE(makeShakingPictures(source, error, clipFirst, clipShifted, clipStill)) << error;
    const fs::path run = shadow / "run";
    std::vector<PipeFeeder::Loss> losses;
    for (size_t k = 0; k < steps.size(); ++k)
        if (steps[k].faceLoss)
            losses.push_back(
                {performedLine(times[k].start,
                               "png " + (run / ("step-" + std::to_string(k) + "-start.png")).string()),
                 times[k].play - times[k].start});
    PipeFeeder feeder(shadow / "source.y4m", run / "Logs/dova.log", clipFirst, clipShifted, losses);
    ASSERT_TRUE(feeder.start(error)) << error;

    // The run script: the login, the virtual camera, then the steps with a marker picture at each
    // step's start, play and stop (their times place the stretches in the frames' times).
    std::ostringstream script;
    script << kDemoLoginSteps << kMainWindowSteps;
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        const Timing& m = times[k];
        const std::string tag = "@RUN@/step-" + std::to_string(k);
        script << m.start << " png " << tag << "-start.png\n";
        for (size_t a = 0; a < s.actions.size(); ++a)
            script << m.start + int(a) * kActionGap << " " << s.actions[a] << "\n";
        if (!s.effect.name) continue;
        const int first = m.play - int(s.effect.play.size() - 1) * kActionGap;
        for (size_t a = 0; a < s.effect.play.size(); ++a)
            script << first + int(a) * kActionGap << " " << s.effect.play[a] << "\n";
        script << m.play << " png " << tag << "-play.png\n";
        for (const std::string& a : s.effect.stop) script << m.stop << " " << a << "\n";
        script << m.stop << " png " << tag << "-stop.png\n";
    }
    script << times.back().end << " command 32772\n";
    std::ofstream(shadow / "steps.txt") << script.str();

    SizeWatch soundWatch(shadow / "audio.raw");
    soundWatch.start();
    const int status = runScripted(shadow / "source.y4m", runSeconds,
                                   std::string(source.oneCore ? "DOVA_RUN_WRAPPER='taskset -c 0' " : "") +
                                       "SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE='" +
                                       (shadow / "audio.raw").string() + "' DOVA_SOURCE_FPS=10");
    losses = feeder.stop();
    const std::vector<SizeWatch::Look> soundLooks = soundWatch.stop();
    ASSERT_EQ(status, 0) << runOutput();

    const dova::vcamframes::Y4mFile vcam((run / "vcam.y4m").string());
    const std::vector<long long> fed = dova::vcamframes::fedTimes((run / "frame-delay.txt").string());
    ASSERT_TRUE(vcam.ok());
    ASSERT_EQ(vcam.width(), 320);
    ASSERT_EQ(vcam.height(), 240);
    // The clip as the virtual camera shows it: filling the view, cut to the virtual camera's shape.
    const Picture clip = asShownByTheVirtualCamera(clipStill);

    const auto check = [&](bool ok, const std::string& what) {
        if (!ok) ADD_FAILURE() << what;
    };
    const std::vector<LogLine> log = readLog(run / "Logs/dova.log");
    // A scripted step the program could not carry out says so.
    for (const LogLine& l : log)
        if (l.text.find("ERROR [RunScript]") != std::string::npos) ADD_FAILURE() << l.text;

    const std::vector<dova::vcamframes::FedSpan> spans =
        dova::vcamframes::fedSpans((run / "frame-delay.txt").string());
    // When the program began step k (its marker picture's action), the end for the last; -1: never.
    const auto startedAt = [&](size_t k) -> long long {
        const std::string line =
            k < steps.size()
                ? performedLine(times[k].start,
                                "png " + (run / ("step-" + std::to_string(k) + "-start.png")).string())
                : performedLine(times.back().end, "command 32772");
        const size_t at = findLine(log, 0, line, true);
        return at < log.size() ? log[at].ms : -1;
    };
    // When the program carried out an action of step k at script time `scriptMs`; -1: never.
    const auto performedAt = [&](int scriptMs, const std::string& action) -> long long {
        const size_t at = findLine(log, 0, performedLine(scriptMs, action), true);
        return at < log.size() ? log[at].ms : -1;
    };

    // The movie's plays: when it was ready to show and when it was stopped (epoch ms).
    std::vector<std::pair<long long, long long>> moviePlays;
    std::map<int, Picture> sceneReference;  // each scene's avatar view as it first showed
    int currentScene = -1;
    size_t lossIndex = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        const std::string tag = "step-" + std::to_string(k);
        const std::string label =
            std::to_string(k) + " " + s.name + (s.effect.name ? std::string(" + ") + s.effect.name : "");
        SCOPED_TRACE(label);
        // The step's times are the program's: when it carried out the step's actions (its log),
        // and when each frame's picture was made (the frame-delay file). The script's times only
        // say how long after an action a stretch begins; on a busy machine an action may run late.
        const long long start = startedAt(k);
        ASSERT_GT(start, 0) << "the run did not reach this step";
        const long long base = start - times[k].start;  // the script's 0 in epoch ms, as this step ran
        // The next step's first action: the picture of this one is judged before it.
        const long long next = startedAt(k + 1);
        ASSERT_GT(next, start) << "the run did not go on after this step";
        if (s.scene >= 0) currentScene = s.scene;

        // The frames whose picture was made within [from, to), and those fed within it.
        const auto framesIn = [&](long long from, long long to) {
            std::vector<size_t> idx;
            for (size_t i = 0; i < spans.size() && i < vcam.frameCount(); ++i)
                if (spans[i].from >= from && spans[i].to < to) idx.push_back(i);
            return idx;
        };
        const auto fedIn = [&](long long from, long long to) {
            std::vector<size_t> idx;
            for (size_t i = 0; i < fed.size() && i < vcam.frameCount(); ++i)
                if (fed[i] >= from && fed[i] < to) idx.push_back(i);
            return idx;
        };
        // The mean picture of [from, to); a busy machine makes fewer frames, and the stretch then
        // goes on, up to `limit`, until it holds three.
        const auto meanOf = [&](long long from, long long to, long long limit) {
            std::vector<size_t> idx = framesIn(from, to);
            for (; idx.size() < 3 && to < limit; idx = framesIn(from, to)) to = std::min(limit, to + 100);
            std::vector<Picture> pics;
            for (size_t i : idx) pics.push_back(vcam.frame(i));
            EXPECT_GE(pics.size(), 3u)
                << "too few frames made in [" << from - base << ", " << to - base << ")";
            return meanPicture(pics);
        };
        // No stretch of the step stands still while the source shakes (a face loss aside: a grey
        // source stands still, and so does an avatar that no face moves).
        const PipeFeeder::Loss* loss =
            s.faceLoss && lossIndex < losses.size() ? &losses[lossIndex++] : nullptr;
        // The step's change as the program made it: from its last action to its line that the scene
        // or mode came. The window's thread, which feeds the camera, is held by it meanwhile (on a
        // busy machine for seconds): that time is not counted as the picture standing still.
        long long heldFrom = 0, heldTo = 0;
        // The longest time (ms) the picture stood: from a frame to the next one that differs, or to
        // the stretch's end, less the time the change held it. Frames that repeat it and a pause in
        // the feed count alike.
        const auto longestStill = [&](long long from, long long to) {
            long long longest = 0, runFrom = -1;
            const auto stood = [&](long long a, long long b) {
                return b - a - std::max(0LL, std::min(b, heldTo) - std::max(a, heldFrom));
            };
            Picture last;
            const std::vector<size_t> in = fedIn(from, to);
            if (!in.empty() && in.front() > 0) {
                // The picture that stood when the stretch began.
                runFrom = from;
                last = vcam.frame(in.front() - 1);
            }
            for (size_t i : in) {
                if (loss && fed[i] >= loss->greyFrom && fed[i] < loss->faceFrom + kBackFrom) {
                    if (runFrom >= 0) longest = std::max(longest, stood(runFrom, fed[i]));
                    runFrom = -1;
                    last = Picture{};
                    continue;
                }
                Picture p = vcam.frame(i);
                if (runFrom >= 0 && p.rgb == last.rgb) continue;
                if (runFrom >= 0) longest = std::max(longest, stood(runFrom, fed[i]));
                runFrom = fed[i];
                last = std::move(p);
            }
            if (runFrom >= 0) longest = std::max(longest, stood(runFrom, to));
            return longest;
        };
        // The picture of a mode, judged on a stretch's mean.
        const auto judgeShows = [&](const Picture& mean, Shows shows, const char* when,
                                    bool faceCovered = false) {
            const std::string w = std::string(" (") + when + ")";
            double away = 1.0, awayMost = 0.0;
            for (const Rect& r : kAway) {
                away = std::min(away, changedShare(mean, clip, r));
                awayMost = std::max(awayMost, changedShare(mean, clip, r));
            }
            const double face = changedShare(mean, clip, kFace);
            std::printf("  %-7s face %.3f away %.3f..%.3f from the clip", when, face, away, awayMost);
            switch (shows) {
                case Shows::Video: {
                    std::printf("\n");
                    check((faceCovered || face < 0.15) && awayMost < 0.15,
                          "the live video does not show the clip's picture" + w);
                    const double aspect = drawnAspect(mean, clipStill);
                    std::printf("  %-7s live video drawn %.3f times wider than tall\n", when, aspect);
                    check(std::abs(aspect - 1.0) <= 0.05, "the live video is squeezed" + w);
                    break;
                }
                case Shows::BigHead:
                    std::printf("\n");
                    check(face > 0.25, "no head over the face" + w);
                    check(awayMost < 0.10, "not the live video around the head" + w);
                    break;
                case Shows::Avatar: {
                    auto ref = sceneReference.find(currentScene);
                    const double fromRef =
                        ref == sceneReference.end() ? 0.0 : changedShare(mean, ref->second, kFace);
                    const double wholeFromRef =
                        ref == sceneReference.end() ? 0.0 : changedShare(mean, ref->second, kWhole);
                    std::printf(", head %.3f whole %.3f from the scene's first view\n", fromRef,
                                wholeFromRef);
                    check(away > 0.3, "the avatar's view is the live video" + w);
                    check(face > 0.25, "no avatar head over the face" + w);
                    if (ref != sceneReference.end()) {
                        check(fromRef < 0.25, "the avatar's head is not as the scene showed it" + w);
                        // A movie background moves a little.
                        check(wholeFromRef < (currentScene == 1 ? 0.15 : 0.10),
                              "the scene's view is not as it first showed" + w);
                        // As large as it showed (an avatar 8% larger still passes the shares).
                        const double zoom = zoomFrom(mean, ref->second);
                        std::printf("  %-7s avatar drawn %.2f times as large as first\n", when, zoom);
                        check(std::abs(zoom - 1.0) <= 0.03,
                              "the avatar is not as large as the scene showed it" + w);
                    }
                    break;
                }
            }
        };

        const Timing& m = times[k];
        // The picture before the effect or the face loss, up to the action that starts it.
        long long beforeTo = std::min(base + m.before1, next);
        if (s.effect.name) {
            const int first = m.play - int(s.effect.play.size() - 1) * kActionGap;
            const long long played = performedAt(first, s.effect.play.front());
            ASSERT_GT(played, 0) << "the effect's first action never ran";
            beforeTo = std::min(beforeTo, played);
        }
        if (loss && loss->greyFrom > 0) beforeTo = std::min(beforeTo, loss->greyFrom);
        // The step's change came (the program's line for it after the step's first action ran)
        // before its picture is judged.
        long long judgedFrom = base + m.before0;
        if (const std::vector<std::string> lines = confirmationsOf(s); !lines.empty()) {
            const std::string performed = "[RunScript] " + std::to_string(m.start) + " " + s.actions.front();
            size_t at = findLine(log, 0, performed, true);
            ASSERT_LT(at, log.size()) << "the step's first action never ran: " << performed;
            for (const std::string& line : lines) {
                at = findLine(log, at + 1, line);
                ASSERT_LT(at, log.size())
                    << "the step's change was lost: no \"" << line << "\" after \"" << performed << "\"";
            }
            const long long came = log[at].ms;
            std::printf("%s\n  came    %lld ms after the step began\n", label.c_str(), came - base - m.start);
            const long long last =
                performedAt(m.start + int(s.actions.size() - 1) * kActionGap, s.actions.back());
            heldFrom = last > 0 ? last : came;
            heldTo = came;
            judgedFrom = std::max(judgedFrom, came + kAfterChangeMs);
            ASSERT_LE(judgedFrom + 600, beforeTo)
                << "the step's change came " << came - base - m.start << " ms after the step began: too late";
        } else {
            std::printf("%s\n", label.c_str());
        }
        const Picture before = meanOf(judgedFrom, beforeTo, beforeTo);
        judgeShows(before, s.shows, "before");
        if (s.shows == Shows::Avatar && !sceneReference.count(currentScene))
            sceneReference[currentScene] = before;
        // From the step's key or scene load on, and from an effect's start to the step's end (its
        // stop and the second after it); the browser's page clicks that lead to an effect aside. A
        // live video that does not show (a source the engine refuses) stands still too. A picture
        // that stops is a fault, also on one core; a hitch of a few frames on a busy machine is not
        // (speed is measured by the benchmarks).
        long long still = longestStill(start, beforeTo);
        if (s.effect.name) {
            const long long played = performedAt(m.play, s.effect.play.back());
            ASSERT_GT(played, 0) << "the effect's start never ran";
            still = std::max(still, longestStill(played, next));
        } else if (loss) {
            still = std::max(still, longestStill(loss->greyFrom, next));
        }
        std::printf("  still   %lld ms at most (the change held it %lld ms)\n", still,
                    std::max(0LL, heldTo - heldFrom));
        check(still <= kStillMs, "the picture stands still for " + std::to_string(still) + " ms");

        if (s.faceLoss) {
            ASSERT_NE(loss, nullptr);
            ASSERT_GT(loss->faceFrom, loss->greyFrom) << "the source never lost the face";
            std::printf("  face lost %lld ms after the step began, back %lld ms later\n",
                        loss->greyFrom - base - m.start, loss->faceFrom - loss->greyFrom);
            // Five seconds without a face bring the no-face mark over where the face was.
            const Picture lost = meanOf(loss->greyFrom + kMarkFrom, loss->faceFrom, loss->faceFrom);
            const double mark = changedShare(lost, before, kFace);
            std::printf("  lost    %.3f of the face's place changed\n", mark);
            check(mark > 0.15, "no mark while no face is found");
            // The face found again (the no-face mark stopped): the face-found cues in its place, a
            // green tick, over the live video also blue stars.
            size_t foundAt = findLine(log, 0, "Stop to play smiley detect_fail", true);
            while (foundAt < log.size() && log[foundAt].ms < loss->faceFrom)
                foundAt = findLine(log, foundAt + 1, "Stop to play smiley detect_fail", true);
            ASSERT_LT(foundAt, log.size()) << "the face was not found again";
            const long long foundMs = log[foundAt].ms;
            std::printf("  found   %lld ms after the face came back\n", foundMs - loss->faceFrom);
            int tick = 0, stars = 0;
            for (size_t i : framesIn(foundMs, foundMs + kCueMs)) {
                const Picture f = vcam.frame(i);
                tick = std::max(tick, newPixelsOf(f, before, 51, 204, 51));
                stars = std::max(stars, newPixelsOf(f, before, 102, 204, 255));
            }
            std::printf("  found   cues of %d green and %d blue pixels at most\n", tick, stars);
            check(tick >= kCuePixels, "no face-found cue when the face was found");
            // The stars only where the live video shows.
            if (s.shows == Shows::Video)
                check(stars >= kCuePixels / 4, "no face-found stars over the live video");
            else
                check(stars < kCuePixels / 4, "face-found stars over the avatar");
            // Then the picture of before, the mark and the cues gone.
            const long long backFrom = std::max(loss->faceFrom + kBackFrom, foundMs + kCueMs);
            ASSERT_LE(backFrom + 1000, loss->faceFrom + kBackTo) << "the face was found too late to judge";
            const Picture back = meanOf(backFrom, std::min(loss->faceFrom + kBackTo, next), next);
            judgeShows(back, s.shows, "back");
            const double differs = changedShare(back, before, kWhole);
            const double overFace = changedShare(back, before, kFace);
            std::printf(
                "  back    %.3f of the picture, %.3f of the face's place differ from before the loss\n",
                differs, overFace);
            check(differs < (currentScene == 1 ? 0.25 : 0.05),
                  "the picture is not back as before the face was lost");
            // A small mark left over the face is a small share of the whole picture.
            check(overFace < (currentScene == 1 ? 0.25 : 0.05), "a mark stays over the face found again");
            continue;
        }
        if (!s.effect.name) continue;
        const Effect& e = s.effect;
        // Its start and its stop (for one that ends by itself, the step's stop marker) as the program
        // carried them out.
        const long long play = performedAt(m.play, e.play.back());
        const long long stop = performedAt(
            m.stop, e.stop.empty() ? "png " + (run / (tag + "-stop.png")).string() : e.stop.front());
        ASSERT_GT(play, 0);
        ASSERT_GT(stop, play);
        if (std::string(e.name).rfind("Bubbles", 0) == 0) {
            // The movie plays, and its sound with it, once it has opened.
            const size_t at = findLine(log, findLine(log, 0, performedLine(m.play, e.play.back()), true),
                                       "[GFXAccessory::initialize] The end");
            ASSERT_LT(at, log.size()) << "the movie never opened";
            moviePlays.emplace_back(log[at].ms, stop);
        }
        // While it plays: its own place changes (from the mode it plays in).
        std::vector<size_t> during = framesIn(play + e.showsFrom, std::min(play + e.showsTo, stop));
        ASSERT_GE(during.size(), 3u);
        std::vector<Picture> pics;
        for (size_t i : during) pics.push_back(vcam.frame(i));
        const Picture duringMean = meanPicture(pics);
        // Played from the avatar's view the reference is the picture before; played over the
        // video (the view turns over it as it starts) the reference is the clip.
        // Played over the video, a background picture brings the avatar's view: its reference is
        // the scene's first view.
        const Picture& ref = e.during == s.shows                  ? before
                             : e.during == Shows::Video           ? clip
                             : sceneReference.count(currentScene) ? sceneReference[currentScene]
                                                                  : before;
        // How much of a place changed: the mean over the pictures, or their most changed one.
        const auto changedIn = [&](Place place, const std::vector<Picture>& over) {
            double in = 0.0;
            for (const Rect& r : regionsOf(place)) {
                double most = 0.0, sum = 0.0;
                for (const Picture& p : over) {
                    const double c = changedShare(p, ref, r);
                    most = std::max(most, c);
                    sum += c;
                }
                in = std::max(in, e.peak ? most : sum / double(over.size()));
            }
            return in;
        };
        const double in = changedIn(e.place, pics);
        std::printf("  during  %.3f of its place changed\n", in);
        check(in > e.least, std::string(e.name) + " does not show where it belongs");
        if (e.front != Place::None) {
            const double front = changedIn(e.front, pics);
            std::printf("  during  %.3f of the head's middle changed\n", front);
            check(front > 0.3, std::string(e.name) + " is not in front of the head");
        }
        if (e.lateTo > e.lateFrom) {
            // Every frame of the stretch, not their mean (a mean passes an effect gone halfway). It
            // plays by the clock: a busy machine makes fewer frames in it, so the stretch then begins
            // earlier, by at most 400 ms, until it holds three; one made in the stretch itself is
            // needed.
            double lateIn = 1.0;
            const long long lateTo = std::min(play + e.lateTo, stop);
            long long lateFrom = play + e.lateFrom;
            std::vector<size_t> late = framesIn(lateFrom, lateTo);
            const size_t inStretch = late.size();
            for (; late.size() < 3 && lateFrom > play + e.lateFrom - 400; late = framesIn(lateFrom, lateTo))
                lateFrom -= 100;
            for (size_t i : late) lateIn = std::min(lateIn, changedIn(e.place, {vcam.frame(i)}));
            std::printf(
                "  late    %.3f of its place changed in the least of %zu frames from %lld ms (%zu from %d "
                "ms)\n",
                lateIn, late.size(), lateFrom - play, inStretch, e.lateFrom);
            check(inStretch >= 1, std::string(e.name) + ": no frame made near its end to judge");
            check(lateIn > e.least, std::string(e.name) + " is gone before its end");
        }
        if (e.during == Shows::Video) judgeShows(duringMean, Shows::Video, "during", true);
        if (e.during == Shows::Avatar) {
            // Seen in the avatar's view, not hidden under the live video (a light picture may match the
            // clip's light sides: the whole picture is judged).
            const double whole = changedShare(duringMean, clip, kWhole);
            std::printf("  during  %.3f of the picture differs from the clip\n", whole);
            check(whole > 0.3, std::string(e.name) + " plays under the live video");
        }
        // After it: the view it was played from, as it was, the effect gone.
        const Picture after = meanOf(stop + kAfterFrom, std::min(stop + kAfterTo, next), next);
        judgeShows(after, s.shows, "after");
        const double back = changedShare(after, before, kWhole);
        std::printf("  after   %.3f of the picture differs from before it\n", back);
        check(back < (currentScene == 1 ? 0.25 : 0.05),
              std::string("the picture is not back as before ") + e.name);
    }

    if (source.walk == Walk::Full) {
        // The sounds reached the device: SDL's disk device, 16-bit, whose file starts anew each
        // time the device opens (a movie's sound opens it again in its own format), read at the rate
        // and channels the program last opened it with. Bubbles played twice, each for its whole play
        // (its blips, 60 ms in every 125, make one sound), and Love's pop (a quarter second) between
        // them; the no-face sound (0.4 s) comes after.
        int rate = 0, channels = 0;
        long long opened = -1;
        for (const LogLine& l : log) {
            const size_t at = l.text.find("[dsound] sound output opened: ");
            if (at != std::string::npos &&
                std::sscanf(l.text.c_str() + at,
                            "[dsound] sound output opened: %d frames a second, %d channels", &rate,
                            &channels) == 2)
                opened = l.ms;
        }
        ASSERT_GT(rate * channels, 0) << "the program did not say how it opened the sound output";
        const double kSamplesPerSecond = double(rate) * channels;
        // The sounds in the file: first and last loud sample of each (quiet under 0.3 s joins).
        std::ifstream audio(shadow / "audio.raw", std::ios::binary);
        std::vector<std::pair<long long, long long>> sounds;
        long long all = 0;
        for (std::int16_t sample = 0; audio.read(reinterpret_cast<char*>(&sample), sizeof sample); ++all) {
            if (sample <= 200 && sample >= -200) continue;
            if (sounds.empty() || all - sounds.back().second > kSamplesPerSecond * 0.3)
                sounds.emplace_back(all, all);
            sounds.back().second = all;
        }
        std::string lengths;
        for (const auto& [first, last] : sounds)
            lengths += " " + std::to_string(double(last - first) / kSamplesPerSecond).substr(0, 4);
        std::printf("sound: %lld samples at %d frames a second; sounds of%s s\n", all, rate, lengths.c_str());
        // How far the device had come at a moment, in samples of this file (it began at the last
        // opening): at least what the file held before it, at most what it held after it and what
        // the writer's buffer (8 KB) may still have held back.
        const auto cameAtLeast = [&](long long ms) {
            std::uintmax_t size = 0;
            for (const SizeWatch::Look& l : soundLooks)
                if (l.before >= opened && l.after <= ms) size = std::max(size, l.size);
            return static_cast<long long>(size / 2);
        };
        const auto cameAtMost = [&](long long ms) {
            for (const SizeWatch::Look& l : soundLooks)
                if (l.before >= std::max(ms, opened)) return static_cast<long long>(l.size / 2) + 4096;
            return all;
        };
        // The movie's sound plays from the movie's start to its stop, in the device's own time (a
        // busy machine's device takes fewer samples a second than the clock's): each play, one
        // sound from within half a second of its start to within 0.3 s of its stop.
        std::vector<size_t> movie;
        for (const auto& [ready, stopped] : moviePlays) {
            const long long from = cameAtMost(ready) + std::llround(kSamplesPerSecond * 0.5);
            const long long to = cameAtLeast(stopped) - std::llround(kSamplesPerSecond * 0.3);
            std::printf("sound: the movie played from sample %lld to %lld\n", from, to);
            check(to - from >= kSamplesPerSecond,
                  "the movie played too briefly in the device's time to judge");
            for (size_t i = 0; i < sounds.size(); ++i)
                if (sounds[i].first <= from && sounds[i].second >= to) movie.push_back(i);
        }
        check(movie.size() == moviePlays.size() && moviePlays.size() >= 2,
              "the movie's sound did not reach the sound device for each of its two plays");
        bool pop = false;
        for (size_t i = movie.size() >= 2 ? movie[0] + 1 : sounds.size(); movie.size() >= 2 && i < movie[1];
             ++i) {
            const double length = double(sounds[i].second - sounds[i].first) / kSamplesPerSecond;
            pop = pop || (length > 0.15 && length < 0.45);
        }
        check(pop, "Love's pop did not reach the sound device between the movie's two sounds");
    }
}

INSTANTIATE_TEST_SUITE_P(Sources, CombinationsEndToEnd,
                         ::testing::Values(Source{"Face320x240", 320, 240, Walk::Full},
                                           Source{"Face640x480", 640, 480, Walk::Short},
                                           Source{"OddWidth321x240", 321, 240, Walk::Short},
                                           Source{"FaceLossOneCore", 320, 240, Walk::FaceLoss, true}),
                         [](const ::testing::TestParamInfo<Source>& i) { return std::string(i.param.name); });
