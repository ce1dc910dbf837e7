// The real-motion evaluation: every frame of a clip decoded to 320 x 240 gray
// as a webcam gives it, the tracker driven as the tracking worker drives its
// engine (Detect while no face is followed, Track while one is; after a frame
// without a face the worker sleeps 100 ms and takes the newest frame), and
// each frame referenced by dlib's detector + 68-point predictor mapped to the
// tracker's 26 points. Errors are mean point distances over dlib's eye
// distance on the same frame.
#include "ClipEvaluation.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "support/TestData.h"
#include "support/TrackerClipFrame.h"
#include "tracker/FaceTracker.h"
#include "tracker/HeadPoseEstimator.h"
#include "tracker/ZamoTracker.h"

#ifdef DOVA_EVAL_DLIB
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>

#include "Landmarks68.h"
#endif

namespace trackereval {

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Measures the tracker on a recorded clip against face points from dlib. The clip is decoded into
// memory, the references are read from a file beside it or made with dlib, and the tracker is then
// driven over the frames several times: paced as the worker does it, from forced and wrong starts,
// through made-up disturbances, and at lower frame rates. The passes share one tracker, and a
// local "following" flag usually picks Detect or Track for the next frame. Errors are mean point
// distances in eye distances, so they compare across face sizes, and -1 stands for no figure.
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Sizes the point buffers handed to the tracker and the number of points read per face from the
// reference file, so a change to the tracker's point count also makes older reference files unfit.
constexpr int kPoints = tracker::kTrackedPointCount;
// The tracking worker's sleep after a frame without a face.
constexpr double kNoFaceSleepMs = 100;
// A fit this many eye distances off (mean over the points) is a drift the
// tracker should report as a loss.
constexpr double kDriftLimit = 0.3;
// The error measured this many frames after each (re)start.
constexpr int kSettleFrames = 30;
// A frame is still when dlib's rigid points (eye corners, nostrils) moved
// less than this many eye distances since the previous frame.
constexpr double kStillMove = 0.02;
// Forced starts: a fresh Detect every this many frames of the clip, then
// kSettleFrames Track calls, to see the starts on many different frames.
constexpr int kForcedStartEvery = 120;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The points are filled in when dlib found a face and stay empty otherwise, so check found before
// using them: EyeDistance indexes points 0 and 1 without a check. A disturbed frame can also have
// found cleared while its points are still present.
struct Reference {
    bool found = false;
    std::vector<cv::Point2d> points;  // 26
    double EyeDistance() const { return cv::norm(points[1] - points[0]); }
};

// The clip's next frame as the tracker sees it.
bool NextFrame(cv::VideoCapture& cap, cv::Mat& gray) {
    // A failed read and an empty picture both end the clip, so the frame count is the number of
    // frames decoded before the first such read.
    cv::Mat raw;
    if (!cap.read(raw) || raw.empty()) return false;
    dova::test::trackerClipFrame(raw, gray);
    return true;
}

// The library's frame layout: RGB bytes, rows bottom-up.
cv::Mat ToTrackerFrame(const cv::Mat& gray) {
    // The result is a newly allocated continuous image, 320 * 3 = 960 bytes a row without padding,
    // which matters because the tracker gets a bare data pointer and no row length. The caller
    // must keep the returned Mat alive while that pointer is in use.
    cv::Mat rgb;
    cv::cvtColor(gray, rgb, cv::COLOR_GRAY2RGB);
    cv::flip(rgb, rgb, 0);
    return rgb;
}

// dlib's references are slow to make (tens of ms a frame) and do not change:
// they are kept beside the clip, remade when the clip's frame count differs.
std::string ReferencePath(const std::string& clip) {
    return clip + ".dlib26.txt";
}

// Returns false on a missing file, a header that does not match or a file that ends early. In the
// last case refs is left partly filled, so the caller has to reset it before making new
// references.
bool ReadReferences(const std::string& clip, int frames, std::vector<Reference>& refs) {
    std::ifstream in(ReferencePath(clip));
    std::string tag;
    int n = 0, w = 0, h = 0;
    // The tag stands for the meaning and order of the stored points. If the mapping to the
    // tracker's points changes, the tag must change here and in WriteReferences, or files with the
    // old points would still be accepted.
    if (!(in >> tag >> n >> w >> h) || tag != "dlib26-v1" || n != frames || w != kWidth || h != kHeight)
        return false;
    refs.assign(static_cast<size_t>(n), Reference{});
    for (Reference& r : refs) {
        int found = 0;
        if (!(in >> found)) return false;
        r.found = found != 0;
        // A frame without a face is stored as a lone 0 with no coordinates after it, so reading on
        // here would take the next frame's values for points.
        if (!r.found) continue;
        r.points.resize(kPoints);
        for (cv::Point2d& p : r.points)
            if (!(in >> p.x >> p.y)) return false;
    }
    return true;
}

// A failure to write is reported or passed over but does not stop the evaluation, which goes on
// with the references in memory. The next run then finds no valid file and makes them again.
void WriteReferences(const std::string& clip, const std::vector<Reference>& refs) {
    const std::string path = ReferencePath(clip), tmp = path + ".tmp";
    {
        // The text goes to a temporary file first, and the stream's scope ends before the rename,
        // so the data is flushed and closed by then. A run broken off while writing leaves no
        // half-written file under the final name.
        std::ofstream out(tmp);
        out << "dlib26-v1 " << refs.size() << " " << kWidth << " " << kHeight << "\n";
        char buf[32];
        for (const Reference& r : refs) {
            out << (r.found ? 1 : 0);
            for (const cv::Point2d& p : r.points) {
                // Three decimals round to a thousandth of a pixel, so a run that reads the file
                // can differ minutely from the run that made it, which uses the unrounded points.
                std::snprintf(buf, sizeof buf, " %.3f %.3f", p.x, p.y);
                out << buf;
            }
            out << "\n";
        }
        if (!out) {
            std::fprintf(stderr, "tracker-eval: cannot write %s\n", tmp.c_str());
            return;
        }
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
}

// Nearest-rank percentile, taken from a sorted copy so the caller's order is kept. With 5 values
// and q = 0.5 the index is ceil(2.5) - 1 = 2, the middle one; with 4 values it is 1, the lower of
// the two middle ones; q = 1 gives the largest. q must be above 0, and an empty list gives -1.
double Percentile(std::vector<double> v, double q) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    const size_t i =
        std::min(v.size() - 1, static_cast<size_t>(std::ceil(q * static_cast<double>(v.size())) - 1));
    return v[i];
}

// An empty list gives -1 instead of a division by zero; for errors and times, which cannot be
// negative, the printed -1 reads as no data.
double Mean(const std::vector<double>& v) {
    if (v.empty()) return -1;
    double s = 0;
    for (double x : v) s += x;
    return s / static_cast<double>(v.size());
}

// What happened on one frame of the clip.
struct FrameRecord {
    // Stays false for the frames skipped during the worker's sleep, which keep the defaults below
    // and so belong to no hold and carry no error.
    bool processed = false;  // the worker gave this frame to the tracker
    bool detect = false;     // by Detect (else Track)
    int result = -1;
    bool tracked = false;  // a face reported on this frame
    // Holds are numbered from 0 in the order of the Detect calls that succeeded; -1 marks a frame
    // on which no face was held.
    int hold = -1;         // which hold (start to loss) it belongs to
    // Stays -1 when either side has no points. Later code uses error >= 0 as the sign that the two
    // poses below are filled in as well.
    double error = -1;     // against dlib, where both have points
    double ms = 0;
    // Head pose (first, second, third angle; degrees), the tracker's and the
    // one its estimator finds on dlib's points, where both have points.
    cv::Vec3d pose, referencePose;
    bool afresh = false;  // the held fit was started afresh by the detector check
    std::vector<cv::Point2d> points;
};

// Codes without a case of their own print as "other", so a result code added to the tracker needs
// a case here to show up by name.
const char* ResultName(int r) {
    switch (r) {
        case tracker::kResultOk:
            return "ok";
        case tracker::kResultNoFace:
            return "no face";
        case tracker::kResultStartFailed:
            return "start failed";
        case tracker::kResultLostThirdAngle:
            return "angle (roll)";
        case tracker::kResultLostSecondAngle:
            return "angle (turn)";
        case tracker::kResultLostFirstAngle:
            return "angle (nod)";
        case tracker::kResultTooLarge:
            return "too large";
        case tracker::kResultTooSmall:
            return "too small";
        case tracker::kResultBorder:
            return "border";
        case tracker::kResultLost:
            return "lost";
        default:
            return "other";
    }
}

std::vector<double> AsDoubles(const std::vector<int>& v) {
    return {v.begin(), v.end()};
}

// The pose dlib's points give, by the tracker's own estimator (angles in
// degrees: first, second, third).
cv::Vec3d ReferencePose(const Reference& r) {
    // Using the tracker's own estimator on dlib's points means a pose difference comes from the
    // points and not from two different head models. A new estimator is made for each call, so
    // nothing carries over from one frame to the next. The reference must have its points.
    std::array<tracker::Point2D64, kPoints> p{};
    for (int k = 0; k < kPoints; ++k) p[static_cast<size_t>(k)] = {r.points[k].x, r.points[k].y};
    tracker::HeadPoseEstimator e;
    e.LoadModel();
    e.SetLandmarks(p.data());
    cv::Mat m;
    float a1 = 0, a2 = 0, a3 = 0, s = 1;
    e.Estimate(m, a1, a2, a3, s);
    // The estimator works in radians; an angle of 0.35 becomes about 20 degrees.
    constexpr double kDeg = 180.0 / CV_PI;
    return {a1 * kDeg, a2 * kDeg, a3 * kDeg};
}

// Both sides must hold the full set of points, and the reference must be found. Distances adding
// up to 520 pixels over 26 points are 20 pixels a point, which at an eye distance of 80 gives
// 0.25, still within the drift limit.
double FitError(const std::vector<cv::Point2d>& points, const Reference& r) {
    double s = 0;
    for (int k = 0; k < kPoints; ++k) s += cv::norm(points[static_cast<size_t>(k)] - r.points[k]);
    return s / kPoints / r.EyeDistance();
}

// A loss is false when the fit the tracker held up to it still lies on the
// face dlib sees on the lost frame, away from the picture's border.
bool FalseLoss(const std::vector<cv::Point2d>& held, const Reference& r) {
    // Without a face from dlib or an earlier fit there is nothing to judge the loss by, so it is
    // not counted as false.
    if (!r.found || held.empty()) return false;
    // One point within 30 pixels of an edge is enough to excuse the loss: at 320 x 240 they must
    // all lie in x 30 to 290 and y 30 to 210.
    for (const cv::Point2d& p : r.points)
        if (p.x < 30 || p.y < 30 || p.x > kWidth - 30 || p.y > kHeight - 30) return false;
    // The held fit dates from the last followed frame and the reference from the lost one, so the
    // head's movement between the two counts towards the error.
    return FitError(held, r) <= kDriftLimit;
}

// Disturbances a webcam user causes, made from the clip's own frames. Each
// starts on a settled hold; dlib's reference moves with the picture (the
// picture moves by a known affine map), so the drift is measured on every
// frame as on the plain clip.
enum class Disturbance { kKnock, kTilt, kSkip, kCover, kLeave };

struct DisturbanceInfo {
    Disturbance kind;
    const char* name;
    const char* what;
};

// The order here is the order of the report. A new kind needs an entry here and a case in
// MakeDisturbed; its text is printed above its figures.
constexpr DisturbanceInfo kDisturbances[] = {
    {Disturbance::kKnock, "knock",
     "the picture jumps half or a whole eye distance (right, left, down or up) within 2 frames and stays: "
     "a knocked camera or a quick lean"},
    {Disturbance::kTilt, "tilt",
     "the picture turns 20 degrees about the face within 3 frames and stays: a quick sideways tilt of the "
     "head"},
    {Disturbance::kSkip, "skip",
     "the clip skips ahead to the next frame (at least 30 frames on) where dlib's eyes lie 0.6 eye "
     "distances or more from here: frames dropped while the user moved"},
    {Disturbance::kCover, "cover",
     "a flat skin-grey hand slides over the face from the side within 3 frames, covers it 15 frames and "
     "leaves within 3"},
    {Disturbance::kLeave, "leave",
     "the picture slides sideways a quarter eye distance a frame until the face has left it: the user "
     "steps aside"},
};

// Frames of a disturbance run before the disturbance and after its start.
constexpr int kSettleBefore = 20;
// With the 20 frames before it a run covers 65 frames, well under the distance between two starts,
// so runs of one kind do not share frames, apart from skips, which jump ahead in the clip.
constexpr int kFramesAfter = 45;
// The first start is a quarter of this in: runs begin at frames 40, 200, 360 and so on, and their
// disturbances 20 frames later, at 60, 220 and 380.
constexpr int kDisturbEvery = 160;
// Frames after a drift within which it should be reported (or mended).
constexpr int kReportWithin = 10;

// Made anew for each step with its own picture and its own copy of the reference, so the clip's
// frames and references stay as they were for later runs.
struct DisturbedFrame {
    cv::Mat gray;
    Reference ref;        // moved with the picture; found = false where the face is hidden or gone
    bool hidden = false;  // the face is covered or out of the picture
};

// The k-th frame (k >= 0) from the disturbance's start at clip frame e.
DisturbedFrame MakeDisturbed(Disturbance kind, int run, int e, int skipTo, int k,
                             const std::vector<cv::Mat>& frames, const std::vector<Reference>& refs) {
    const int n = static_cast<int>(frames.size());
    // The clip goes on playing under the disturbance. A skip shows the start frame once and then
    // jumps: with e = 60 and skipTo = 100, k = 0, 1, 2 give frames 60, 100 and 101.
    int idx = e + k;
    if (kind == Disturbance::kSkip && k > 0) idx = skipTo + k - 1;
    // Repeats the last frame if a run reaches past the clip's end. The loops in RunDisturbances
    // choose starts and skip targets that leave enough frames, so this is a guard.
    idx = std::min(idx, n - 1);
    DisturbedFrame d;
    d.ref = refs[static_cast<size_t>(idx)];
    const cv::Mat& src = frames[static_cast<size_t>(idx)];
    // The eye distance and face centre at the disturbance's start set its size.
    const Reference& r0 = refs[static_cast<size_t>(e)];
    // Needs a face from dlib on the start frame, which the caller has checked. Size and centre are
    // taken from that frame and not from the current one, so the disturbance does not change as
    // the face moves.
    const double ed = r0.EyeDistance();
    cv::Point2d centre(0, 0);
    for (const cv::Point2d& p : r0.points) centre += p / kPoints;
    // Starts as the identity; the kinds that move the picture fill it in, and the same matrix
    // later moves the reference points.
    cv::Mat m = cv::Mat::eye(2, 3, CV_64F);
    bool warp = false;
    switch (kind) {
        case Disturbance::kKnock: {
            // Right, left, down, up; half an eye distance, then a whole one.
            const int dir = run % 4;
            // The direction changes with each run and the size after four, so eight runs cover
            // every pairing. Run 6 gives direction 2 (down) and the whole size: at an eye distance
            // of 80 the picture moves 40 pixels at k = 0 and 80 from k = 1 on.
            const double size = (run / 4) % 2 == 0 ? 0.5 : 1.0;
            const double move = (dir % 2 == 0 ? 1 : -1) * size * ed * std::min(1.0, (k + 1) / 2.0);
            // The third column holds the shift: row 0 is sideways, row 1 up or down, with positive
            // values to the right and downwards.
            m.at<double>(dir < 2 ? 0 : 1, 2) = move;
            warp = true;
            break;
        }
        // The angle grows to about 6.7, 13.3 and then 20 degrees and stays there. Even runs turn
        // counter-clockwise and odd ones clockwise, about the face's centre, so the face tilts
        // without sliding away.
        case Disturbance::kTilt:
            m = cv::getRotationMatrix2D(centre, 20.0 * std::min(1.0, (k + 1) / 3.0) * (run % 2 == 0 ? 1 : -1),
                                        1.0);
            warp = true;
            break;
        // Slides towards the side the face is nearer, with no upper limit. With an eye distance of
        // 80 and the centre at x = 140, each frame moves 20 pixels left and the centre reaches the
        // edge at k = 6.
        case Disturbance::kLeave:
            m.at<double>(0, 2) = (centre.x < kWidth / 2.0 ? -1 : 1) * 0.25 * ed * (k + 1);
            warp = true;
            break;
        // Neither moves the picture: the skip was made by the choice of frame above, and the cover
        // is drawn further down.
        case Disturbance::kSkip:
        case Disturbance::kCover:
            break;
    }
    if (warp) {
        // Without the inverse flag, warpAffine takes m as the map from source to result, which is
        // why the points below can go through the same matrix. Replicating the border fills the
        // uncovered strip with edge pixels instead of a black bar.
        cv::warpAffine(src, d.gray, m, src.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        for (cv::Point2d& p : d.ref.points)
            p = {m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
                 m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
    } else {
        // The copy is needed because the cover is painted into this picture; a plain Mat
        // assignment would share its pixels with the clip's stored frame.
        d.gray = src.clone();
    }
    if (kind == Disturbance::kLeave && d.ref.found) {
        // Gone once half the face's points are outside the picture.
        int outside = 0;
        // Only x is looked at, since this disturbance moves the picture sideways.
        for (const cv::Point2d& p : d.ref.points) outside += p.x < 0 || p.x >= kWidth ? 1 : 0;
        // With 26 points the face counts as hidden from 13 outside. The reference is given up
        // sooner, at the first point outside, so there can be frames where the face is neither
        // hidden nor measured.
        if (outside * 2 >= kPoints) d.hidden = true;
        if (outside > 0) d.ref.found = false;
    }
    // 21 frames in three parts: k = 0 to 2 sliding in, 3 to 17 covering, 18 to 20 sliding out.
    // From k = 21 the plain clip and its reference are back.
    if (kind == Disturbance::kCover && k < 21) {
        // The hand: an ellipse a little larger than the face, entering from
        // the side the face is nearer, blurred at its edge, faintly textured.
        const double reach = k < 3 ? (k + 1) / 3.0 : k < 18 ? 1.0 : (21 - k) / 4.0;
        const double side = centre.x < kWidth / 2.0 ? -1 : 1;
        // At reach 0 the hand's centre would be 2.5 eye distances to the side, at reach 1 it is on
        // the face. At k = 0 it is about 1.67 away, and as the ellipse is 1.4 wide to each side,
        // its edge is already near the middle of the face.
        const cv::Point2d at = centre + cv::Point2d(side * (1 - reach) * 2.5 * ed, 0);
        cv::Mat mask = cv::Mat::zeros(src.size(), CV_8UC1);
        cv::ellipse(mask, cv::Point(cvRound(at.x), cvRound(at.y)),
                    cv::Size(cvRound(1.4 * ed), cvRound(1.9 * ed)), 0, 0, 360, cv::Scalar(255), cv::FILLED);
        cv::GaussianBlur(mask, mask, cv::Size(9, 9), 0);
        cv::Mat hand(src.size(), CV_8UC1);
        // The seed depends only on the run, so the texture is the same on each frame of a run and
        // each time the program is started, which keeps the figures repeatable. It is fixed to the
        // picture while the ellipse moves across it.
        cv::RNG rng(static_cast<uint64_t>(1000 + run));
        rng.fill(hand, cv::RNG::NORMAL, 150, 6);
        cv::GaussianBlur(hand, hand, cv::Size(5, 5), 0);
        for (int y = 0; y < src.rows; ++y)
            for (int x = 0; x < src.cols; ++x) {
                // The blurred mask serves as the weight, 0 leaving the picture and 255 showing the
                // hand. A pixel of 100 under a hand of 150 with weight 51 becomes (100 * 204 + 150
                // * 51) / 255 = 110. The sum is made in int, as it does not fit in a byte.
                const int a = mask.at<uint8_t>(y, x);
                uint8_t& v = d.gray.at<uint8_t>(y, x);
                v = static_cast<uint8_t>((v * (255 - a) + hand.at<uint8_t>(y, x) * a) / 255);
            }
        if (k >= 3 && k < 18) {
            d.hidden = true;
            d.ref.found = false;
        } else {
            d.ref.found = false;  // partly covered: dlib's points are not a fair reference
        }
    }
    return d;
}

// The runs made and skipped add up to the starts tried. A run follows its first drift only, and
// that drift ends in exactly one of reported soon, reported late, mended soon, mended late or held
// off, so these five add up to drifts. In the same way hidden runs split into lost soon, lost late
// and held. False losses and faces found again can happen more than once in a run.
struct DisturbanceFigures {
    int runs = 0, skipped = 0;
    int drifts = 0, reportedSoon = 0, reportedLate = 0, mendedSoon = 0, mendedLate = 0, heldOff = 0;
    int lostBeforeDrift = 0;
    // Holds the frames from a drift to its end, for reported and mended drifts alike; drifts that
    // last to the end of the run are not in it.
    std::vector<int> latency;
    int hiddenRuns = 0, hiddenLostSoon = 0, hiddenLostLate = 0, hiddenHeld = 0;
    std::vector<int> hiddenLatency;
    int falseLosses = 0, falseAngleLosses = 0;
    int reacquired = 0;
};

// Plays each kind of disturbance over the whole clip before the next. A run settles a hold on
// plain frames, disturbs it, and follows it with a few one-time verdicts: the first drift, the
// loss of a hidden face, and the losses and new starts along the way. frames and refs must have
// the same length.
void RunDisturbances(tracker::ZamoTracker& t, const std::vector<cv::Mat>& frames,
                     const std::vector<Reference>& refs, int noFaceStep, const ClipOptions& options) {
    const int n = static_cast<int>(frames.size());
    std::vector<tracker::TrackingPoint> pts(kPoints);
    float pose[tracker::kHeadPoseCount];
    std::printf(
        "\ndisturbances (from a hold settled %d frames; then %d frames driven as the program drives them):\n",
        kSettleBefore, kFramesAfter);
    for (const DisturbanceInfo& info : kDisturbances) {
        DisturbanceFigures f;
        int run = 0;
        // The run number goes up for skipped starts too, so direction and size depend on the place
        // in the clip and not on how well the tracker held earlier. The condition leaves room for
        // the settling, the disturbed frames and one more.
        for (int s = kDisturbEvery / 4; s + kSettleBefore + kFramesAfter + 1 < n; s += kDisturbEvery, ++run) {
            // A settled hold on the plain clip.
            int i = s;
            bool following = false;
            std::vector<cv::Point2d> held;
            // Steps one frame at a time even after a failed Detect, so the face can be picked up
            // late here; what counts is that it is followed on the last of these frames.
            for (; i < s + kSettleBefore; ++i) {
                const cv::Mat frame = ToTrackerFrame(frames[static_cast<size_t>(i)]);
                int warning = 0;
                const int rc = following ? t.Track(frame.data, pts.data(), pose, warning, nullptr)
                                         : t.Detect(frame.data, pts.data(), pose, nullptr);
                following = rc == tracker::kResultOk;
            }
            // The first disturbed frame; the last one the tracker has seen is e - 1.
            const int e = i;
            const Reference& r0 = refs[static_cast<size_t>(e)];
            // Without a hold there is nothing to disturb, and without dlib's points at e there is
            // no eye distance or centre to set the disturbance's size.
            if (!following || !r0.found) {
                ++f.skipped;
                continue;
            }
            t.faceTracker().GetPoints(pts.data(), kPoints, nullptr);
            held.clear();
            for (const auto& p : pts) held.emplace_back(p.x, p.y);
            if (FitError(held, refs[static_cast<size_t>(e - 1)]) > kDriftLimit) {
                ++f.skipped;  // not on the face before the disturbance
                continue;
            }
            int skipTo = -1;
            if (info.kind == Disturbance::kSkip) {
                const cv::Point2d m0 = (r0.points[0] + r0.points[1]) / 2;
                // Takes the first fitting frame at least 30 on, with the disturbed frames still to
                // follow it. At an eye distance of 80 the midpoint between the eyes must have
                // moved 48 pixels or more.
                for (int j = e + 30; j + kFramesAfter < n && skipTo < 0; ++j) {
                    const Reference& r = refs[static_cast<size_t>(j)];
                    if (r.found && cv::norm((r.points[0] + r.points[1]) / 2 - m0) >= 0.6 * r0.EyeDistance())
                        skipTo = j;
                }
                if (skipTo < 0) {
                    ++f.skipped;
                    continue;
                }
            }
            ++f.runs;
            // The start values hold k, with -1 for not yet. The done flags are kept apart from
            // them because a verdict can be settled without a start, as when the face was let go
            // before it was hidden.
            int driftStart = -1, hiddenStart = -1;
            bool driftDone = false, hiddenDone = false, lostAny = false;
            // k has no step in the header, because how far it moves depends on whether the face
            // was followed, as decided at the end of the body.
            for (int k = 0; k < kFramesAfter;) {
                const DisturbedFrame d = MakeDisturbed(info.kind, run, e, skipTo, k, frames, refs);
                const cv::Mat frame = ToTrackerFrame(d.gray);
                int warning = 0;
                // Kept because the call below replaces the flag, and a loss or a new start is seen
                // by comparing the two.
                const bool wasFollowing = following;
                const int rc = following ? t.Track(frame.data, pts.data(), pose, warning, nullptr)
                                         : t.Detect(frame.data, pts.data(), pose, nullptr);
                following = rc == tracker::kResultOk;
                if (options.perFrame) {
                    const auto& a = t.faceTracker().core().poseAngles;
                    constexpr double kDeg = 180.0 / CV_PI;
                    std::vector<cv::Point2d> now;
                    for (const auto& p : pts) now.emplace_back(p.x, p.y);
                    const cv::Vec3d rp = d.ref.found ? ReferencePose(d.ref) : cv::Vec3d(0, 0, 0);
                    std::printf(
                        "    %s %4d +%2d rc %2d err %6.3f pose %4.0f %4.0f %4.0f dlib %4.0f %4.0f %4.0f%s\n",
                        info.name, e, k, rc, following && d.ref.found ? FitError(now, d.ref) : -1.0,
                        a[0] * kDeg, a[1] * kDeg, a[2] * kDeg, rp[0], rp[1], rp[2],
                        d.hidden ? " hidden" : "");
                }
                // Comes before the loss is handled, so a tracker that lets go on the very first
                // hidden frame is counted with 0 frames to the loss.
                if (d.hidden && hiddenStart < 0 && !hiddenDone) {
                    if (wasFollowing)
                        hiddenStart = k;
                    else
                        hiddenDone = true;  // already let go before the face was gone
                }
                // Entered on the step from followed to not followed, so failed Detect calls
                // afterwards do not count as more losses. At this point held is still the fit of
                // the last followed frame, which FalseLoss needs; it is replaced further down.
                if (wasFollowing && !following) {
                    lostAny = true;
                    if (!d.hidden && FalseLoss(held, d.ref)) {
                        ++f.falseLosses;
                        // Relies on the three angle codes being next to each other, from the third
                        // angle's up to the first's. Renumbering the results would break this test
                        // and the same one in RunLowFrameRate.
                        if (rc >= tracker::kResultLostThirdAngle && rc <= tracker::kResultLostFirstAngle)
                            ++f.falseAngleLosses;
                        if (options.perFrame)
                            std::printf("    %s run at frame %d: false loss (%s) %d frames on\n", info.name,
                                        e, ResultName(rc), k);
                    }
                    // Starting at k = 3, a loss at k = 8 gives 5 frames and counts as soon; a
                    // count of exactly 10 is still soon, and 11 is late.
                    if (hiddenStart >= 0 && !hiddenDone) {
                        f.hiddenLatency.push_back(k - hiddenStart);
                        (k - hiddenStart <= kReportWithin ? f.hiddenLostSoon : f.hiddenLostLate)++;
                        hiddenDone = true;
                    }
                    // A loss ends an open drift as reported. Without one, the first loss with the
                    // face in view counts as lost before any drift and closes the drift verdict,
                    // so a fit that drifts after a new start is not counted in this run.
                    if (driftStart >= 0 && !driftDone) {
                        f.latency.push_back(k - driftStart);
                        (k - driftStart <= kReportWithin ? f.reportedSoon : f.reportedLate)++;
                        driftDone = true;
                    } else if (driftStart < 0 && !driftDone && !d.hidden) {
                        ++f.lostBeforeDrift;
                        driftDone = true;
                    }
                }
                if (following) {
                    held.clear();
                    for (const auto& p : pts) held.emplace_back(p.x, p.y);
                    // Covered, cut off or unreferenced frames are passed over: a drift can neither
                    // begin nor be mended on them, and an open one keeps counting its frames.
                    if (d.ref.found && !driftDone) {
                        const double err = FitError(held, d.ref);
                        if (err > kDriftLimit && driftStart < 0) {
                            driftStart = k;
                            ++f.drifts;
                        } else if (err <= kDriftLimit && driftStart >= 0) {
                            // Back on the face: by a restart of the held fit or by itself.
                            f.latency.push_back(k - driftStart);
                            (k - driftStart <= kReportWithin ? f.mendedSoon : f.mendedLate)++;
                            // Settles the verdict for the rest of the run, so a fit that swings
                            // around the limit is counted as one drift.
                            driftDone = true;
                        }
                    }
                    // Detect found a face again after a loss, on a frame where dlib has one too. A
                    // new start on a hidden face does not count.
                    if (!wasFollowing && lostAny && !d.hidden && d.ref.found) ++f.reacquired;
                }
                // A failed frame skips ahead as the sleeping worker would. With a step of 4, a
                // loss at k = 10 is followed by Detect at k = 14, and the disturbance has moved on
                // by then.
                k += following ? 1 : noFaceStep;
            }
            // Neither a loss nor a return to the face came within the run, which is the worst
            // outcome: a wrong fit reported as good.
            if (driftStart >= 0 && !driftDone) {
                ++f.heldOff;
                if (options.perFrame)
                    std::printf("    %s run at frame %d: drift from %d frames on never reported\n", info.name,
                                e, driftStart);
            }
            // The face was hidden while followed and the tracker kept reporting it until the run
            // ended.
            if (hiddenStart >= 0 && !hiddenDone) ++f.hiddenHeld;
            if (hiddenStart >= 0) ++f.hiddenRuns;
            // The next run starts afresh.
            following = false;
        }
        std::printf("  %s: %s\n", info.name, info.what);
        std::printf(
            "    %d runs (%d not run: no settled hold%s); drifts beyond %.1f eye distances %d: reported as "
            "a loss within %d frames %d, later %d; mended by a restart or by itself within %d frames %d, "
            "later %d; never %d",
            f.runs, f.skipped, info.kind == Disturbance::kSkip ? " or no far frame" : "", kDriftLimit,
            f.drifts, kReportWithin, f.reportedSoon, f.reportedLate, kReportWithin, f.mendedSoon,
            f.mendedLate, f.heldOff);
        // Percentile would give -1 for an empty list, so the part is left out when no drift has
        // ended.
        if (!f.latency.empty())
            std::printf("; frames from the drift: median %.0f, most %.0f",
                        Percentile(AsDoubles(f.latency), 0.5), Percentile(AsDoubles(f.latency), 1.0));
        std::printf("; lost before any drift %d\n", f.lostBeforeDrift);
        if (f.hiddenRuns > 0) {
            std::printf(
                "    face hidden while followed %d: reported lost within %d frames %d, later %d, never %d",
                f.hiddenRuns, kReportWithin, f.hiddenLostSoon, f.hiddenLostLate, f.hiddenHeld);
            if (!f.hiddenLatency.empty())
                std::printf("; frames to the loss: median %.0f, most %.0f",
                            Percentile(AsDoubles(f.hiddenLatency), 0.5),
                            Percentile(AsDoubles(f.hiddenLatency), 1.0));
            std::printf("\n");
        }
        std::printf(
            "    false losses (the held fit on the face dlib sees) %d, of them angle losses %d; "
            "face found again after a loss %d\n",
            f.falseLosses, f.falseAngleLosses, f.reacquired);
    }
}

// The whole clip at a lower frame rate (every stride-th frame), as a webcam
// gives it in dim light: the same motions in fewer, larger steps. Drifts
// (the reported fit more than 0.3 eye distances off dlib) are counted from
// their first frame to the loss or to the frame back on the face, in frames
// the tracker saw.
void RunLowFrameRate(tracker::ZamoTracker& t, const std::vector<cv::Mat>& frames,
                     const std::vector<Reference>& refs, int stride, int noFaceStep,
                     const ClipOptions& options) {
    const int n = static_cast<int>(frames.size());
    std::vector<tracker::TrackingPoint> pts(kPoints);
    float pose[tracker::kHeadPoseCount];
    bool following = false;
    // The tracker's restart count runs on over all passes, so its value is noted here and the
    // difference is reported.
    int seen = 0, tracked = 0, losses = 0, falseLosses = 0, falseAngle = 0, restarts0 = t.heldFitRestarts();
    int drifts = 0, soon = 0, late = 0, never = 0, driftStart = -1, worseAfresh = 0;
    double lastError = -1;
    std::vector<double> errors, latency;
    std::vector<cv::Point2d> held;
    // After a frame without a face the worker's sleep covers fewer frames.
    const int step = std::max(1, noFaceStep / stride);
    // j counts the frames the tracker sees and i the clip's own: at stride 3, j = 5 is frame 15. A
    // sleep of 4 clip frames becomes a step of 2 at stride 2 and of 1 at strides 3, 4 and 6, where
    // the division alone would give 0 at 6 and the loop would stand still.
    for (int j = 0; j * stride < n;) {
        const int i = j * stride;
        const cv::Mat frame = ToTrackerFrame(frames[static_cast<size_t>(i)]);
        const Reference& ref = refs[static_cast<size_t>(i)];
        int warning = 0;
        const bool was = following;
        const int restartsBefore = t.heldFitRestarts();
        const int rc = following ? t.Track(frame.data, pts.data(), pose, warning, nullptr)
                                 : t.Detect(frame.data, pts.data(), pose, nullptr);
        // The counter going up during this call is the sign that the held fit was started anew
        // within it.
        const bool afresh = t.heldFitRestarts() > restartsBefore;
        following = rc == tracker::kResultOk;
        // Forgotten on a loss, so that a fit is not compared with one from before it.
        if (!following) lastError = -1;
        ++seen;
        if (was && !following) {
            ++losses;
            // held still has the fit from before this call. A true result also means dlib found a
            // face here, which ReferencePose below depends on.
            if (FalseLoss(held, ref)) {
                ++falseLosses;
                falseAngle +=
                    rc >= tracker::kResultLostThirdAngle && rc <= tracker::kResultLostFirstAngle ? 1 : 0;
                if (options.perFrame) {
                    const auto& a = t.faceTracker().core().poseAngles;
                    const cv::Vec3d rp = ReferencePose(ref);
                    constexpr double kDeg = 180.0 / CV_PI;
                    std::printf(
                        "    every %d: false loss (%s) at frame %d, pose tracker %.0f %.0f %.0f, dlib %.0f "
                        "%.0f "
                        "%.0f\n",
                        stride, ResultName(rc), i, a[0] * kDeg, a[1] * kDeg, a[2] * kDeg, rp[0], rp[1],
                        rp[2]);
                }
            }
            // Both indices count frames seen, so a drift from j = 10 lost at j = 14 took 4 frames,
            // which at stride 3 is 12 frames of the clip. Setting the start back to -1 lets a
            // later drift be counted, unlike in the disturbance runs.
            if (driftStart >= 0) {
                latency.push_back(j - driftStart);
                (j - driftStart <= kReportWithin ? soon : late)++;
                driftStart = -1;
            }
        }
        if (following) {
            ++tracked;
            held.clear();
            for (const auto& p : pts) held.emplace_back(p.x, p.y);
            // Frames without a reference still count as tracked but add no error, and they leave
            // an open drift as it is.
            if (ref.found) {
                const double err = FitError(held, ref);
                errors.push_back(err);
                // A fresh start of the check that made the fit worse.
                if (afresh && lastError >= 0 && err > lastError + 0.01) ++worseAfresh;
                lastError = err;
                if (options.perFrame) std::printf("    every %d: frame %d error %.3f\n", stride, i, err);
                // The limit itself counts as on the face: an error of exactly 0.3 opens no drift
                // and closes an open one.
                if (err > kDriftLimit && driftStart < 0) {
                    driftStart = j;
                    ++drifts;
                    if (options.perFrame) std::printf("    every %d: drift from frame %d\n", stride, i);
                } else if (err <= kDriftLimit && driftStart >= 0) {
                    latency.push_back(j - driftStart);
                    (j - driftStart <= kReportWithin ? soon : late)++;
                    driftStart = -1;
                }
            }
        }
        j += following ? 1 : step;
    }
    // A drift can be open at most once when the clip ends, so this adds at most 1 for the whole
    // pass.
    if (driftStart >= 0) ++never;
    // The rate in brackets is worked out from 24 frames a second: a stride of 3 prints 8 fps.
    std::printf(
        "  every %d frames (%.0f fps): seen %d, tracked %d (%.1f%%), losses %d, false losses %d (angle %d), "
        "held fits started afresh %d (worse by 0.01 or more %d); error mean %.3f, 95th percentile %.3f; "
        "drifts beyond %.1f %d: "
        "reported or mended within %d frames %d, later %d, never %d",
        stride, 24.0 / stride, seen, tracked, 100.0 * tracked / std::max(1, seen), losses, falseLosses,
        falseAngle, t.heldFitRestarts() - restarts0, worseAfresh, Mean(errors), Percentile(errors, 0.95),
        kDriftLimit, drifts, kReportWithin, soon, late, never);
    if (!latency.empty())
        std::printf("; frames from the drift: median %.0f, most %.0f", Percentile(latency, 0.5),
                    Percentile(latency, 1.0));
    std::printf("\n");
}

}  // namespace

std::string DefaultClipPath() {
    return dova::test::trackerClipPath();
}

// Returns 1 when the clip, its frames or the references cannot be had, and 0 once the report is
// printed, whatever the figures say. The paced run has to come first, since its restart count is
// read straight from the tracker and the later passes add to it. Each later pass begins with its
// own Detect or Start.
int RunClipEvaluation(tracker::ZamoTracker& t, const std::string& clip, const ClipOptions& options) {
    cv::VideoCapture cap(clip, cv::CAP_FFMPEG);
    if (!cap.isOpened()) {
        std::fprintf(stderr, "tracker-eval: cannot open the clip %s (scripts/install-deps.sh fetches it)\n",
                     clip.c_str());
        return 1;
    }
    double fps = cap.get(cv::CAP_PROP_FPS);
    // Written as a negated range so that 0, a wild value and also NaN, for which both comparisons
    // are false, fall back to 25.
    if (!(fps > 1 && fps < 240)) fps = 25;
    // Sets the skip after a frame without a face: at 25 fps a frame takes 40 ms, so the sleep of
    // 100 ms covers 2.5, rounded up to 3, and one more for the work gives a step of 4.
    const double frameMs = 1000.0 / fps;
    // After a frame without a face the worker sleeps, then takes the newest
    // frame: the one that arrived while it slept and worked (a frame's time).
    const int noFaceStep = static_cast<int>(std::ceil(kNoFaceSleepMs / frameMs)) + 1;

    std::vector<cv::Mat> frames;
    // g is reused from one frame to the next, and copying a Mat shares its pixels, so each stored
    // frame needs a clone. The whole clip stays in memory because the later passes go over it
    // again in other orders.
    for (cv::Mat g; NextFrame(cap, g);) frames.push_back(g.clone());
    const int n = static_cast<int>(frames.size());
    // Ends here so that the divisions by n further down are never by zero.
    if (n == 0) {
        std::fprintf(stderr, "tracker-eval: no frames in %s\n", clip.c_str());
        return 1;
    }

    std::vector<Reference> refs;
    // Stays -1 when the references come from the file, and the time per frame is then left out of
    // the report.
    double dlibMs = -1;
    // A matching file is enough on its own, so a build without dlib can still run the evaluation
    // when one lies beside the clip.
    if (!ReadReferences(clip, n, refs)) {
#ifdef DOVA_EVAL_DLIB
        const char* model = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
        if (!fs::exists(model)) {
            std::fprintf(stderr, "tracker-eval: dlib's predictor %s is missing (libdlib-data)\n", model);
            return 1;
        }
        dlib::frontal_face_detector detector = dlib::get_frontal_face_detector();
        dlib::shape_predictor predictor;
        dlib::deserialize(model) >> predictor;
        // Resets whatever a failed read left behind; the points are appended below and have to
        // start from empty lists.
        refs.assign(static_cast<size_t>(n), Reference{});
        double total = 0;
        for (int i = 0; i < n; ++i) {
            const auto t0 = Clock::now();
            // Wraps the frame's pixels without copying them, so the frame has to stay in place
            // while detector and predictor use it.
            dlib::cv_image<unsigned char> img(frames[static_cast<size_t>(i)]);
            const std::vector<dlib::rectangle> boxes = detector(img);
            if (!boxes.empty()) {
                // The largest face is the user.
                const dlib::rectangle b =
                    *std::max_element(boxes.begin(), boxes.end(),
                                      [](const auto& x, const auto& y) { return x.area() < y.area(); });
                const dlib::full_object_detection s = predictor(img, b);
                const auto p = trackermodels::TrackedFrom68([&s](int k) {
                    return trackermodels::LandmarkPoint{double(s.part(k).x()), double(s.part(k).y())};
                });
                Reference& r = refs[static_cast<size_t>(i)];
                r.found = true;
                for (const auto& q : p) r.points.emplace_back(q.x, q.y);
            }
            // Frames without a face are timed too, so the mean covers the detector alone on some
            // frames and detector plus predictor on others.
            total += Ms(Clock::now() - t0);
        }
        dlibMs = total / n;
        WriteReferences(clip, refs);
#else
        std::fprintf(stderr, "tracker-eval: built without dlib (libdlib-dev): no references for the clip\n");
        return 1;
#endif
    }

    // The tracker, paced as the worker paces it.
    std::vector<FrameRecord> rec(static_cast<size_t>(n));
    std::vector<tracker::TrackingPoint> pts(kPoints);
    float pose[tracker::kHeadPoseCount];
    bool following = false;
    int holds = 0, losses = 0, detectCalls = 0;
    std::vector<double> detectMs, trackMs;
    // One slot for each code from 0 to 15; values outside are clamped to the nearest end when
    // counted, so an unexpected code cannot write past the list.
    std::vector<int> lossCodes(16, 0);
    std::vector<cv::Point2d> lastHeld;
    struct FalseLossRecord {
        int frame, code;
        cv::Vec3d trackerPose, referencePose;  // degrees: first, second, third angle
    };
    std::vector<FalseLossRecord> falseLosses;
    // Frames jumped over after a failed call keep their default record. While a face is followed
    // the step is 1, so a hold is an unbroken row of frames and the one right after it, if there
    // is one, is the frame that lost it.
    for (int i = 0; i < n;) {
        FrameRecord& r = rec[static_cast<size_t>(i)];
        const cv::Mat frame = ToTrackerFrame(frames[static_cast<size_t>(i)]);
        r.processed = true;
        // Set before the call, because the result decides how the next frame is handled, not this
        // one. The first frame goes to Detect.
        r.detect = !following;
        // Taken after the frame was converted, so the times cover the tracker's call alone.
        const auto t0 = Clock::now();
        if (r.detect) {
            r.result = t.Detect(frame.data, pts.data(), pose, nullptr);
            ++detectCalls;
        } else {
            int warning = 0;
            const int before = t.heldFitRestarts();
            r.result = t.Track(frame.data, pts.data(), pose, warning, nullptr);
            r.afresh = t.heldFitRestarts() > before;
        }
        r.ms = Ms(Clock::now() - t0);
        (r.detect ? detectMs : trackMs).push_back(r.ms);
        r.tracked = r.result == tracker::kResultOk;
        if (r.tracked) {
            // A Detect that succeeds opens a new hold; the Track calls that follow keep its
            // number.
            if (r.detect) ++holds;
            r.hold = holds - 1;
            for (const auto& p : pts) r.points.emplace_back(p.x, p.y);
            const Reference& ref = refs[static_cast<size_t>(i)];
            // Without a reference the error stays -1 and the poses stay unset, but the frame still
            // counts as tracked.
            if (ref.found) {
                double s = 0;
                for (int k = 0; k < kPoints; ++k) s += cv::norm(r.points[k] - ref.points[k]);
                r.error = s / kPoints / ref.EyeDistance();
                const auto& a = t.faceTracker().core().poseAngles;
                r.pose = cv::Vec3d(a[0], a[1], a[2]) * (180.0 / CV_PI);
                r.referencePose = ReferencePose(ref);
            }
            lastHeld = r.points;
        } else if (!r.detect) {
            ++losses;
            // A loss at code 5 adds to slot 5.
            ++lossCodes[static_cast<size_t>(std::clamp(r.result, 0, 15))];
            const Reference& ref = refs[static_cast<size_t>(i)];
            if (FalseLoss(lastHeld, ref)) {
                // The pose that decided the loss is the tracker's own of this frame.
                const auto& a = t.faceTracker().core().poseAngles;
                constexpr double kDeg = 180.0 / CV_PI;
                falseLosses.push_back(
                    {i, r.result, {a[0] * kDeg, a[1] * kDeg, a[2] * kDeg}, ReferencePose(ref)});
            }
        }
        following = r.tracked;
        // From frame 100 a followed face goes on to 101; with a step of 4 a failed call goes on to
        // 104, and 101 to 103 stay unprocessed.
        i += following ? 1 : noFaceStep;
    }

    // Read before the forced starts and the later passes, which would add their own restarts to
    // it.
    const int restarts = t.heldFitRestarts();
    // Figures.
    int referenced = 0, tracked = 0, trackedReferenced = 0;
    std::vector<double> errors;
    for (int i = 0; i < n; ++i) {
        const FrameRecord& r = rec[static_cast<size_t>(i)];
        referenced += refs[static_cast<size_t>(i)].found ? 1 : 0;
        tracked += r.tracked ? 1 : 0;
        trackedReferenced += r.tracked && refs[static_cast<size_t>(i)].found ? 1 : 0;
        // Tests for 0 or more, as -1 marks frames without an error; letting those in would pull
        // the mean down.
        if (r.error >= 0) errors.push_back(r.error);
    }
    double eyes = 0;
    for (const Reference& r : refs) eyes += r.found ? r.EyeDistance() : 0;
    std::printf("clip %s: %d frames at %.1f fps, dlib found a face on %d (mean eye distance %.1f px)",
                clip.c_str(), n, fps, referenced, referenced > 0 ? eyes / referenced : 0.0);
    if (dlibMs >= 0) std::printf(" (%.1f ms a frame, detector + predictor)", dlibMs);
    std::printf("\n");

    if (options.perFrame) {
        for (int i = 0; i < n; ++i) {
            const FrameRecord& r = rec[static_cast<size_t>(i)];
            if (!r.processed) continue;
            std::printf("  frame %4d %-6s rc %2d hold %2d err %6.3f %6.2f ms\n", i,
                        r.detect ? "detect" : "track", r.result, r.hold, r.error, r.ms);
        }
    }

    // Each hold: where it started, its error at the start and 30 frames on,
    // how it ended.
    std::printf("holds (start frame, frames held, error at the start, %d frames on, end):\n", kSettleFrames);
    // Holds too short to reach 30 frames, or without a reference near that frame, add nothing
    // here, so the list can be shorter than the number of starts; both counts are printed.
    std::vector<double> settled, startErrors;
    int driftEvents = 0, driftsReported = 0, driftFramesTotal = 0;
    std::vector<int> driftLatency;
    for (int h = 0; h < holds; ++h) {
        // A hold has at least the frame of the Detect that opened it, so first is set by the time
        // it is used as an index.
        int first = -1, last = -1;
        for (int i = 0; i < n; ++i)
            if (rec[static_cast<size_t>(i)].hold == h) {
                if (first < 0) first = i;
                last = i;
            }
        const FrameRecord& s = rec[static_cast<size_t>(first)];
        double later = -1;
        // From a start at frame 100 the search looks at 130, then 131 and 129, 132 and 128, 133
        // and 127, and takes the first with an error. If none has one, the figure stays -1.
        if (first + kSettleFrames <= last) {
            // The referenced frame nearest 30 frames on, within the hold.
            for (int d = 0; d <= 3 && later < 0; ++d)
                for (int i : {first + kSettleFrames + d, first + kSettleFrames - d})
                    if (i > first && i <= last && rec[static_cast<size_t>(i)].error >= 0) {
                        later = rec[static_cast<size_t>(i)].error;
                        break;
                    }
        }
        if (s.error >= 0) startErrors.push_back(s.error);
        if (later >= 0) settled.push_back(later);
        // The frame after a hold is the one that lost it, so its result gives the reason. When the
        // hold runs to the last frame there is no such frame, and -1 prints as the clip's end.
        const int end = last + 1 < n && rec[static_cast<size_t>(last + 1)].processed
                            ? rec[static_cast<size_t>(last + 1)].result
                            : -1;
        std::printf("  %5d %5d  %6.3f %6.3f  %s\n", first, last - first + 1, s.error, later,
                    end < 0 ? "clip end" : ResultName(end));
        // Drifts: from the first frame more than 0.3 eye distances off (after
        // a frame within it, or at the start) to the reported loss, or back
        // within the limit.
        int driftStart = -1;
        // Goes one frame past the hold on purpose: that frame belongs to no hold, so it counts as
        // not off and closes an open drift as a reported loss.
        for (int i = first; i <= last + 1 && i < n; ++i) {
            const FrameRecord& r = rec[static_cast<size_t>(i)];
            const bool inHold = r.hold == h;
            // A frame dlib could not judge neither ends nor starts a drift; an open one goes on
            // counting across it.
            if (inHold && r.error < 0) continue;
            const bool off = inHold && r.error > kDriftLimit;
            if (off && driftStart < 0) driftStart = i;
            if (!off && driftStart >= 0) {
                ++driftEvents;
                driftFramesTotal += i - driftStart;
                // A drift from frame 50 with the loss on frame 57 took 7 frames and counts as
                // reported in time. One that ends inside the hold came back without a loss and
                // goes into the total but not the latencies.
                if (!inHold) {
                    driftLatency.push_back(i - driftStart);
                    driftsReported += i - driftStart <= 10 ? 1 : 0;
                    std::printf("         drift from frame %d reported as a loss %d frames later\n",
                                driftStart, i - driftStart);
                } else {
                    std::printf(
                        "         drift from frame %d not reported, back within %.1f after %d frames\n",
                        driftStart, kDriftLimit, i - driftStart);
                }
                driftStart = -1;
            }
        }
        // Still open here only when the hold reaches the clip's last frame, since otherwise the
        // losing frame has closed it.
        if (driftStart >= 0) {
            ++driftEvents;
            driftFramesTotal += last + 1 - driftStart;
            std::printf("         drift from frame %d held to the clip's end\n", driftStart);
        }
    }

    // Jitter on still stretches: frame-to-frame moves of the points where
    // dlib sees the head still, the tracker's beside dlib's own.
    const int rigid[6] = {tracker::kEyeOuterA, tracker::kEyeInnerA,  tracker::kEyeOuterB,
                          tracker::kEyeInnerB, tracker::kLowerNoseA, tracker::kLowerNoseB};
    double jitterT = 0, jitterD = 0;
    int stillFrames = 0;
    for (int i = 1; i < n; ++i) {
        const Reference &a = refs[static_cast<size_t>(i - 1)], &b = refs[static_cast<size_t>(i)];
        const FrameRecord &p = rec[static_cast<size_t>(i - 1)], &q = rec[static_cast<size_t>(i)];
        // Both frames need dlib's points and a fit from the same hold, so the jump from a lost fit
        // to a new one is not taken for jitter.
        if (!a.found || !b.found || !p.tracked || !q.tracked || p.hold != q.hold) continue;
        const double ed = b.EyeDistance();
        double move = 0;
        for (int k : rigid) move += cv::norm(b.points[k] - a.points[k]);
        // The mean over the six points: at an eye distance of 80 they must have moved less than
        // 1.6 pixels on average.
        if (move / 6 / ed >= kStillMove) continue;
        double mt = 0, md = 0;
        for (int k = 0; k < kPoints; ++k) {
            mt += cv::norm(q.points[k] - p.points[k]);
            md += cv::norm(b.points[k] - a.points[k]);
        }
        // Both sums are scaled by the same eye distance, so dlib's own unrest on these frames is a
        // fair yardstick for the tracker's.
        jitterT += mt / kPoints / ed;
        jitterD += md / kPoints / ed;
        ++stillFrames;
    }

    std::printf("\nclip figures:\n");
    std::printf("  frames tracked %d of %d (%.1f%%); of the frames dlib found a face on %d of %d (%.1f%%)\n",
                tracked, n, 100.0 * tracked / n, trackedReferenced, referenced,
                referenced > 0 ? 100.0 * trackedReferenced / referenced : 0.0);
    std::printf(
        "  starts %d (Detect calls %d), held fits started afresh by the detector check %d, losses %d:", holds,
        detectCalls, restarts, losses);
    for (size_t c = 0; c < lossCodes.size(); ++c)
        if (lossCodes[c] > 0) std::printf(" %s %d", ResultName(static_cast<int>(c)), lossCodes[c]);
    {
        // Each fresh start of the detector check: the error on the frame
        // before and on its own frame (worse: a needless restart).
        std::vector<double> was, now;
        int worse = 0;
        for (int i = 1; i < n; ++i) {
            const FrameRecord& r = rec[static_cast<size_t>(i)];
            const FrameRecord& p = rec[static_cast<size_t>(i - 1)];
            // Frames without an error on either side are left out, which keeps the two lists in
            // step, before and after for the same restart.
            if (!r.afresh || r.error < 0 || p.error < 0) continue;
            was.push_back(p.error);
            now.push_back(r.error);
            // The margin keeps small changes out: from 0.120 to 0.128 is not worse, to 0.135 it
            // is.
            worse += r.error > p.error + 0.01 ? 1 : 0;
            if (options.perFrame)
                std::printf("\n    afresh at frame %d: error %.3f -> %.3f", i, p.error, r.error);
        }
        if (!was.empty())
            std::printf(
                "\n  (fresh starts of the check: error before mean %.3f, after %.3f; worse by 0.01 or more "
                "%d)",
                Mean(was), Mean(now), worse);
    }
    std::printf("\n");
    std::printf(
        "  false losses (the held fit within %.1f eye distances of the face dlib sees on the lost frame) %d",
        kDriftLimit, static_cast<int>(falseLosses.size()));
    for (const FalseLossRecord& f : falseLosses)
        std::printf("; frame %d %s, pose (first, second, third) tracker %.0f %.0f %.0f, dlib %.0f %.0f %.0f",
                    f.frame, ResultName(f.code), f.trackerPose[0], f.trackerPose[1], f.trackerPose[2],
                    f.referencePose[0], f.referencePose[1], f.referencePose[2]);
    std::printf("\n");
    std::printf(
        "  error / eye distance per tracked frame: mean %.3f, median %.3f, 95th percentile %.3f (%zu "
        "frames)\n",
        Mean(errors), Percentile(errors, 0.5), Percentile(errors, 0.95), errors.size());
    std::printf(
        "  error at each (re)start: mean %.3f; %d frames on: mean %.3f, worst %.3f (%zu of %d starts)\n",
        Mean(startErrors), kSettleFrames, Mean(settled),
        settled.empty() ? -1.0 : *std::max_element(settled.begin(), settled.end()), settled.size(), holds);
    std::printf("  drifts beyond %.1f eye distances: %d (%d frames), reported as a loss within 10 frames %d",
                kDriftLimit, driftEvents, driftFramesTotal, driftsReported);
    if (!driftLatency.empty()) {
        std::printf(", frames to the loss:");
        for (int l : driftLatency) std::printf(" %d", l);
    }
    std::printf("\n");
    std::printf(
        "  jitter on still frames (mean point move / eye distance a frame): tracker %.4f, dlib %.4f (%d "
        "frames)\n",
        stillFrames > 0 ? jitterT / stillFrames : -1.0, stillFrames > 0 ? jitterD / stillFrames : -1.0,
        stillFrames);
    {
        // One list per angle. The signed means of the tracker and of dlib's points show a steady
        // lean, while the absolute differences keep errors of +5 and -5 degrees from cancelling
        // out to 0.
        std::vector<double> own[3], ref[3], off[3];
        for (const FrameRecord& r : rec)
            if (r.error >= 0)
                for (int k = 0; k < 3; ++k) {
                    own[k].push_back(r.pose[k]);
                    ref[k].push_back(r.referencePose[k]);
                    off[k].push_back(std::fabs(r.pose[k] - r.referencePose[k]));
                }
        std::printf(
            "  head pose (first, second, third; degrees): mean tracker %.1f %.1f %.1f, on dlib's points "
            "%.1f %.1f %.1f; |tracker - dlib| mean %.1f %.1f %.1f, 95th percentile %.1f %.1f %.1f\n",
            Mean(own[0]), Mean(own[1]), Mean(own[2]), Mean(ref[0]), Mean(ref[1]), Mean(ref[2]), Mean(off[0]),
            Mean(off[1]), Mean(off[2]), Percentile(off[0], 0.95), Percentile(off[1], 0.95),
            Percentile(off[2], 0.95));
    }
    std::printf("  Detect %.1f ms a call (median %.1f, %zu calls), Track %.2f ms a call\n", Mean(detectMs),
                Percentile(detectMs, 0.5), detectMs.size(), Mean(trackMs));

    // Forced starts over the whole clip (the held fit of the run above is
    // dropped): where Detect places the face, and where Track has it 30
    // frames on.
    {
        // Filled together, and only for starts with an error at both ends, so the two means
        // describe the same starts.
        std::vector<double> at0, at30;
        std::vector<cv::Point2d> startOffset(kPoints);
        int startOffsetCount = 0;
        int starts = 0, calls = 0, lost = 0;
        // Starts at frames 60, 180, 300 and so on, as long as 30 more frames follow.
        for (int s = kForcedStartEvery / 2; s + kSettleFrames < n; s += kForcedStartEvery) {
            ++calls;
            const Reference& ref = refs[static_cast<size_t>(s)];
            // Calling Detect while a face may still be held gives the fresh start. The temporary
            // picture lives until the whole expression is done, so its data pointer holds for the
            // call.
            if (t.Detect(ToTrackerFrame(frames[static_cast<size_t>(s)]).data, pts.data(), pose, nullptr) !=
                tracker::kResultOk)
                continue;
            ++starts;
            // Measures whatever pts holds when it is called. The error at the start must therefore
            // be taken before the Track calls below overwrite the points.
            auto error = [&](const Reference& r) {
                double e = 0;
                for (int k = 0; k < kPoints; ++k)
                    e += cv::norm(cv::Point2d(pts[k].x, pts[k].y) - r.points[k]);
                return e / kPoints / r.EyeDistance();
            };
            const double e0 = ref.found ? error(ref) : -1;
            if (ref.found) {
                ++startOffsetCount;
                for (int k = 0; k < kPoints; ++k)
                    startOffset[k] += (cv::Point2d(pts[k].x, pts[k].y) - ref.points[k]) / ref.EyeDistance();
            }
            bool held = true;
            for (int i = s + 1; i <= s + kSettleFrames && held; ++i) {
                int warning = 0;
                held = t.Track(ToTrackerFrame(frames[static_cast<size_t>(i)]).data, pts.data(), pose, warning,
                               nullptr) == tracker::kResultOk;
            }
            const Reference& later = refs[static_cast<size_t>(s + kSettleFrames)];
            // Counted before the references are checked, so a lost start is included even when
            // dlib saw no face on it.
            if (!held) ++lost;
            if (e0 < 0 || !held || !later.found) continue;
            at0.push_back(e0);
            at30.push_back(error(later));
            if (options.perFrame)
                std::printf("  forced start at frame %4d: %.3f, %d frames on %.3f\n", s, e0, kSettleFrames,
                            at30.back());
        }
        std::printf(
            "  forced starts every %d frames: %d of %d Detect calls started, %d lost within %d frames; error "
            "at "
            "the start mean %.3f (95th percentile %.3f), %d frames on mean %.3f (95th percentile %.3f, worst "
            "%.3f)\n",
            kForcedStartEvery, starts, calls, lost, kSettleFrames, Mean(at0), Percentile(at0, 0.95),
            kSettleFrames, Mean(at30), Percentile(at30, 0.95), Percentile(at30, 1.0));
        if (options.points && startOffsetCount > 0) {
            // Where Detect puts each point against dlib's (a bias of the start search shows here).
            std::printf("  per point at the forced starts (offset x, y / eye distance):");
            for (int k = 0; k < kPoints; ++k)
                std::printf("%s %2d: %+.3f %+.3f", k % 6 == 0 ? "\n   " : "", k,
                            startOffset[k].x / startOffsetCount, startOffset[k].y / startOffsetCount);
            std::printf("\n");
        }
    }

    // Wrong starts: the start search from dlib's eyes moved off (down, to
    // the side, spread apart), then Track as the program would. A fit more
    // than 0.3 eye distances off should be reported as a loss within 10
    // frames, or come back to the face; what is neither is a wrong face held.
    {
        // down and right are shifts in eye distances; spread multiplies each eye's distance from
        // the point midway between them, with 1 leaving it alone.
        struct Move {
            const char* name;
            double down, right, spread;
        };
        const Move moves[] = {{"0.4 down", 0.4, 0, 1}, {"0.4 right", 0, 0.4, 1}, {"spread 1.4", 0, 0, 1.4}};
        constexpr int kProbeFrames = 60;
        std::printf("  wrong starts every %d frames (Track up to %d frames):\n", kForcedStartEvery,
                    kProbeFrames);
        for (const Move& mv : moves) {
            int runs = 0, refused = 0, startedOff = 0, lostSoon = 0, lostLate = 0, recovered = 0, held = 0;
            std::vector<double> toLoss, toFace;
            for (int s = kForcedStartEvery / 2; s + kProbeFrames < n; s += kForcedStartEvery) {
                const Reference& ref = refs[static_cast<size_t>(s)];
                if (!ref.found) continue;
                ++runs;
                const double ed = ref.EyeDistance();
                // With eyes at (120, 100) and (200, 100), "0.4 down" shifts both by 32 pixels to y
                // = 132, and "spread 1.4" moves them to x = 104 and 216.
                const cv::Point2d m = (ref.points[0] + ref.points[1]) / 2, move(mv.right * ed, mv.down * ed);
                const cv::Point2d a = m + (ref.points[0] - m) * mv.spread + move,
                                  b = m + (ref.points[1] - m) * mv.spread + move;
                const cv::Mat f0 = ToTrackerFrame(frames[static_cast<size_t>(s)]);
                // Goes past the face detector and hands the eye positions straight to the start
                // search, since Detect would look for the right face.
                if (!t.faceTracker().Start(f0.data, {static_cast<float>(a.x), static_cast<float>(a.y)},
                                           {static_cast<float>(b.x), static_cast<float>(b.y)})) {
                    ++refused;
                    continue;
                }
                // Fetches the points from the tracker each time, because Start, unlike Detect and
                // Track, is not given pts to fill.
                auto error = [&](const Reference& r) {
                    t.faceTracker().GetPoints(pts.data(), kPoints, nullptr);
                    double e = 0;
                    for (int k = 0; k < kPoints; ++k)
                        e += cv::norm(cv::Point2d(pts[k].x, pts[k].y) - r.points[k]);
                    return e / kPoints / r.EyeDistance();
                };
                // Such a start is in the run count but in none of the outcomes. Starts counted as
                // off the face end as lost soon, lost later, back on the face or held.
                if (error(ref) <= kDriftLimit) continue;  // the start search found the face anyway
                ++startedOff;
                int outcome = 0;  // 1 lost, 2 back on the face
                int i = s + 1;
                // The outcome stops the loop only after i has gone up once more, which the count
                // below allows for.
                for (; i <= s + kProbeFrames && outcome == 0; ++i) {
                    int warning = 0;
                    if (t.Track(ToTrackerFrame(frames[static_cast<size_t>(i)]).data, pts.data(), pose,
                                warning, nullptr) != tracker::kResultOk)
                        outcome = 1;
                    else if (refs[static_cast<size_t>(i)].found &&
                             error(refs[static_cast<size_t>(i)]) <= kDriftLimit)
                        outcome = 2;
                }
                // A loss on the first Track call, at s + 1, leaves i at s + 2 and gives 1 frame.
                const int frames = i - 1 - s;
                if (outcome == 1) {
                    toLoss.push_back(frames);
                    (frames <= 10 ? lostSoon : lostLate)++;
                } else if (outcome == 2) {
                    ++recovered;
                    toFace.push_back(frames);
                } else {
                    // After 60 frames the tracker still reports a face that dlib has not confirmed
                    // on the frames it could judge.
                    ++held;
                    if (options.perFrame)
                        std::printf("    %s from frame %d held off the face: error %.3f after %d frames\n",
                                    mv.name, s,
                                    refs[static_cast<size_t>(s + kProbeFrames)].found
                                        ? error(refs[static_cast<size_t>(s + kProbeFrames)])
                                        : -1.0,
                                    kProbeFrames);
                }
            }
            std::printf(
                "    %-10s %d runs: start refused %d, started off the face %d: reported lost within 10 "
                "frames %d, "
                "later %d, back on the face %d, held off the face %d frames %d",
                mv.name, runs, refused, startedOff, lostSoon, lostLate, recovered, kProbeFrames, held);
            if (!toLoss.empty()) std::printf("; median frames to the loss %.0f", Percentile(toLoss, 0.5));
            if (!toFace.empty())
                std::printf("; frames to the face: median %.0f, most %.0f", Percentile(toFace, 0.5),
                            Percentile(toFace, 1.0));
            std::printf("\n");
        }
    }

    // Runs after the figures above, as it leaves the tracker with whatever fit its last run ended
    // on.
    RunDisturbances(t, frames, refs, noFaceStep, options);
    std::printf("\nlower frame rates (the clip's frames taken every 2nd, 3rd, 4th, 6th):\n");
    for (int stride : {2, 3, 4, 6}) RunLowFrameRate(t, frames, refs, stride, noFaceStep, options);

    if (options.points) {
        // Where each point sits against dlib's, over the tracked frames.
        std::vector<cv::Point2d> off(kPoints);
        std::vector<double> dist(kPoints);
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const FrameRecord& r = rec[static_cast<size_t>(i)];
            // An error of 0 or more means both sides have points here, so both can be indexed.
            if (r.error < 0) continue;
            const Reference& ref = refs[static_cast<size_t>(i)];
            const double ed = ref.EyeDistance();
            for (int k = 0; k < kPoints; ++k) {
                // The offset keeps its sign and shows a steady bias, while the distance adds up
                // sizes. A point that is off left and right by turns has an offset near 0 but a
                // clear distance.
                off[k] += (r.points[k] - ref.points[k]) / ed;
                dist[k] += cv::norm(r.points[k] - ref.points[k]) / ed;
            }
            ++m;
        }
        std::printf("\nper point on the clip (offset = tracker - dlib, / eye distance; %d frames):\n", m);
        // The test on m skips the rows when no frame was measured, which avoids dividing by zero.
        for (int k = 0; m > 0 && k < kPoints; ++k)
            std::printf("  %2d %7.3f %7.3f %6.3f\n", k, off[k].x / m, off[k].y / m, dist[k] / m);
    }
    return 0;
}

}  // namespace trackereval
