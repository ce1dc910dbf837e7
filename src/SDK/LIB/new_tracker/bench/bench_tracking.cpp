// Per-frame cost of the tracker on 320 x 240 frames: tracking mode 1, tracking
// mode 2 and detection with start; beside it OpenCV's cascade detector and,
// where dlib is installed, dlib's face detector with its 68-point predictor.
#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include <chrono>
#include <filesystem>
#include <vector>

#include "../tests/TestImages.h"
#include "tracker/ZamoTracker.h"
#include "support/BenchRatio.h"

#ifdef DOVA_BENCH_DLIB
#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#endif

namespace {

cv::Mat Frame() {
    cv::Mat img = trackertest::LoadTestImage("astronaut.png");
    if (img.empty()) return cv::Mat();
    return trackertest::MakeFrame(img, 0.75, 40, 0);
}

bool Load(tracker::ZamoTracker& t) {
    using trackertest::ContentPath;
    return t.Initialize(ContentPath("face_cascade.dat").c_str(), ContentPath("eye_classifier.dat").c_str(),
                        ContentPath("gabor_jets.dat").c_str(), ContentPath("shape_models.dat").c_str());
}

void Tracking(benchmark::State& state, int mode) {
    const cv::Mat bgr = Frame();
    tracker::ZamoTracker t;
    if (bgr.empty() || !Load(t)) {
        state.SkipWithError("astronaut.png or the model files missing");
        return;
    }
    t.SetTrackingMode(mode);
    const cv::Mat frame = trackertest::ToTrackerFrame(bgr);
    tracker::TrackingPoint points[26];
    float pose[6], aligned[52];
    if (t.Detect(frame.data, points, pose, aligned) != 0) {
        state.SkipWithError("no face detected");
        return;
    }
    int warning = 0;
    for (auto _ : state) {
        int r = t.Track(frame.data, points, pose, warning, aligned);
        if (r != 0) r = t.Detect(frame.data, points, pose, aligned);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Tracker_TrackMode1(benchmark::State& state) {
    Tracking(state, 1);
}
BENCHMARK(BM_Tracker_TrackMode1)->Unit(benchmark::kMillisecond);

void BM_Tracker_TrackMode2(benchmark::State& state) {
    Tracking(state, 2);
}
BENCHMARK(BM_Tracker_TrackMode2)->Unit(benchmark::kMillisecond);

void BM_Tracker_DetectAndStart(benchmark::State& state) {
    const cv::Mat bgr = Frame();
    tracker::ZamoTracker t;
    if (bgr.empty() || !Load(t)) {
        state.SkipWithError("astronaut.png or the model files missing");
        return;
    }
    const cv::Mat frame = trackertest::ToTrackerFrame(bgr);
    tracker::TrackingPoint points[26];
    float pose[6], aligned[52];
    for (auto _ : state) benchmark::DoNotOptimize(t.Detect(frame.data, points, pose, aligned));
}
BENCHMARK(BM_Tracker_DetectAndStart)->Unit(benchmark::kMillisecond);

void BM_OpenCV_CascadeFaceAndEyes(benchmark::State& state) {
    const cv::Mat bgr = Frame();
    cv::CascadeClassifier face("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    cv::CascadeClassifier eye("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");
    if (bgr.empty() || face.empty() || eye.empty()) {
        state.SkipWithError("astronaut.png or opencv-data missing");
        return;
    }
    cv::Mat gray;
    for (auto _ : state) {
        cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
        std::vector<cv::Rect> faces, eyes;
        face.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
        if (!faces.empty()) eye.detectMultiScale(gray(faces[0]), eyes, 1.1, 3);
        benchmark::DoNotOptimize(eyes.size());
    }
}
BENCHMARK(BM_OpenCV_CascadeFaceAndEyes)->Unit(benchmark::kMillisecond);

struct Framing {
    double scale;
    int x, y;
    bool mirror;
};

// Detect's whole cost (face and eye detection, then the start search on the
// face found) against OpenCV's Haar face + eye cascades, in turns on the same
// frames so machine load weighs on both alike: "ratio" is the tracker's time
// over OpenCV's.
void DetectRatioToHaar(benchmark::State& state, const char* image, const std::vector<Framing>& framings) {
    const cv::Mat img = trackertest::LoadTestImage(image);
    tracker::ZamoTracker t;
    cv::CascadeClassifier face("/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml");
    cv::CascadeClassifier eye("/usr/share/opencv4/haarcascades/haarcascade_eye.xml");
    if (img.empty() || !Load(t) || face.empty() || eye.empty()) {
        state.SkipWithError("the test image, the model files or opencv-data missing");
        return;
    }
    cv::setNumThreads(1);  // one core, like the tracker
    std::vector<cv::Mat> frames;
    for (const Framing& f : framings)
        frames.push_back(trackertest::MakeFrame(img, f.scale, f.x, f.y, f.mirror));
    std::vector<cv::Mat> trackerFrames;
    for (const cv::Mat& f : frames) trackerFrames.push_back(trackertest::ToTrackerFrame(f));
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    tracker::TrackingPoint points[26];
    float pose[6], aligned[52];
    int started = 0;
    cv::Mat gray;
    for (auto _ : state) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto t0 = Clock::now();
            started += t.Detect(trackerFrames[i].data, points, pose, aligned) == 0;
            const auto t1 = Clock::now();
            cv::cvtColor(frames[i], gray, cv::COLOR_BGR2GRAY);
            std::vector<cv::Rect> faces, eyes;
            face.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
            if (!faces.empty()) eye.detectMultiScale(gray(faces[0]), eyes, 1.1, 3);
            benchmark::DoNotOptimize(eyes.size());
            const auto t2 = Clock::now();
            ours += t1 - t0;
            theirs += t2 - t1;
        }
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames.size());
    dova::test::setRatioCounters(state, n, "detect_ms", ours, "haar_ms", theirs);
    state.counters["started"] = static_cast<double>(started) / n;
}

// The astronaut at two framings.
void BM_Tracker_DetectRatioToHaar(benchmark::State& state) {
    DetectRatioToHaar(state, "astronaut.png", {{0.75, 40, 0, false}, {0.625, 0, 0, true}});
}
BENCHMARK(BM_Tracker_DetectRatioToHaar)->Unit(benchmark::kMillisecond);

// Frames without a face: what the program pays on every frame while no one
// sits in front of the camera (the detector also looks at the frame turned).
void BM_Tracker_DetectNoFaceRatioToHaar(benchmark::State& state) {
    DetectRatioToHaar(state, "coffee.png",
                      {{0.6, 0, 0, false}, {0.8, 100, 50, false}, {1.0, 200, 100, false}});
}
BENCHMARK(BM_Tracker_DetectNoFaceRatioToHaar)->Unit(benchmark::kMillisecond);

#ifdef DOVA_BENCH_DLIB
void BM_Dlib_DetectAndPredict68(benchmark::State& state) {
    const char* model = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    const cv::Mat bgr = Frame();
    if (bgr.empty() || !std::filesystem::exists(model)) {
        state.SkipWithError("astronaut.png or dlib's predictor missing");
        return;
    }
    dlib::shape_predictor sp;
    dlib::deserialize(model) >> sp;
    dlib::frontal_face_detector det = dlib::get_frontal_face_detector();
    dlib::cv_image<dlib::bgr_pixel> img(bgr);
    for (auto _ : state) {
        std::vector<dlib::rectangle> faces = det(img);
        long parts = 0;
        if (!faces.empty()) parts = static_cast<long>(sp(img, faces[0]).num_parts());
        benchmark::DoNotOptimize(parts);
    }
}
BENCHMARK(BM_Dlib_DetectAndPredict68)->Unit(benchmark::kMillisecond);

void BM_Dlib_Predict68Only(benchmark::State& state) {
    const char* model = "/usr/share/dlib/shape_predictor_68_face_landmarks.dat";
    const cv::Mat bgr = Frame();
    if (bgr.empty() || !std::filesystem::exists(model)) {
        state.SkipWithError("astronaut.png or dlib's predictor missing");
        return;
    }
    dlib::shape_predictor sp;
    dlib::deserialize(model) >> sp;
    dlib::frontal_face_detector det = dlib::get_frontal_face_detector();
    dlib::cv_image<dlib::bgr_pixel> img(bgr);
    std::vector<dlib::rectangle> faces = det(img);
    if (faces.empty()) {
        state.SkipWithError("dlib found no face");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(sp(img, faces[0]).num_parts());
}
BENCHMARK(BM_Dlib_Predict68Only)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
BENCHMARK_MAIN();
