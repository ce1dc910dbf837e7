// Face detection on a 320 x 240 frame: the tracker's converted cascade and eye
// classifier beside OpenCV's own cascade detector on the same frame.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "../tests/TestImages.h"
#include "tracker/GaborBank.h"
#include "tracker/ZamoFD.h"

namespace {

const char* kCvFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
const char* kCvEye = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";

// The astronaut photo framed like a webcam picture; noise when it is missing.
cv::Mat Frame() {
    cv::Mat img = trackertest::LoadTestImage("astronaut.png");
    if (img.empty()) {
        cv::Mat noise(240, 320, CV_8UC3);
        cv::randu(noise, 0, 256);
        return noise;
    }
    return trackertest::MakeFrame(img, 0.75, 40, 0);
}

void BM_ZamoFD_Detect(benchmark::State& state) {
    tracker::ZamoFD fd;
    if (!fd.Initialize(trackertest::ContentPath("face_cascade.dat").c_str(),
                       trackertest::ContentPath("eye_classifier.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    const cv::Mat frame = trackertest::ToTrackerFrame(Frame());
    tracker::FaceDetection d;
    for (auto _ : state) benchmark::DoNotOptimize(fd.Detect(frame.data, 240, 320, d));
}
BENCHMARK(BM_ZamoFD_Detect)->Unit(benchmark::kMillisecond);

void BM_ZamoFD_FaceScanOnly(benchmark::State& state) {
    tracker::FaceCascade c;
    if (!c.ReadCascadeFile(trackertest::ContentPath("face_cascade.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    cv::Mat bgr = Frame(), rgb;
    cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
    for (auto _ : state) {
        c.ScanPyramid(rgb, 6, tracker::FaceCascade::kMaxLevels);
        tracker::MergeCandidates(c.candidates(), 0.4);
        benchmark::DoNotOptimize(c.candidates().size());
    }
}
BENCHMARK(BM_ZamoFD_FaceScanOnly)->Unit(benchmark::kMillisecond);

// OpenCV with the settings closest to the tracker's scan: scale step 1.2,
// faces from 57 pixels.
void BM_OpenCV_FaceCascade(benchmark::State& state) {
    cv::setNumThreads(1);  // one thread, like the tracker
    cv::CascadeClassifier face(kCvFace);
    if (face.empty()) {
        state.SkipWithError("opencv-data missing");
        return;
    }
    cv::Mat gray;
    cv::cvtColor(Frame(), gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        face.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
        benchmark::DoNotOptimize(faces.size());
    }
}
BENCHMARK(BM_OpenCV_FaceCascade)->Unit(benchmark::kMillisecond);

void BM_OpenCV_FaceAndEyeCascades(benchmark::State& state) {
    cv::setNumThreads(1);
    cv::CascadeClassifier face(kCvFace), eye(kCvEye);
    if (face.empty() || eye.empty()) {
        state.SkipWithError("opencv-data missing");
        return;
    }
    cv::Mat gray;
    cv::cvtColor(Frame(), gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces, eyes;
    for (auto _ : state) {
        face.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
        if (!faces.empty()) eye.detectMultiScale(gray(faces[0]), eyes);
        benchmark::DoNotOptimize(eyes.size());
    }
}
BENCHMARK(BM_OpenCV_FaceAndEyeCascades)->Unit(benchmark::kMillisecond);

// Both detectors in turns on the same frames (faces at two framings and a
// frame without a face), so machine load weighs on both alike: "ratio" is the
// tracker's face + eye detection time over OpenCV's face + eye cascades.
void BM_DetectionRatioToOpenCV(benchmark::State& state) {
    cv::setNumThreads(1);
    tracker::ZamoFD fd;
    cv::CascadeClassifier face(kCvFace), eye(kCvEye);
    if (!fd.Initialize(trackertest::ContentPath("face_cascade.dat").c_str(),
                       trackertest::ContentPath("eye_classifier.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    if (face.empty() || eye.empty()) {
        state.SkipWithError("opencv-data missing");
        return;
    }
    std::vector<cv::Mat> frames{Frame()};
    const cv::Mat astronaut = trackertest::LoadTestImage("astronaut.png");
    if (!astronaut.empty()) frames.push_back(trackertest::MakeFrame(astronaut, 0.625, 0, 0, true));
    const cv::Mat coffee = trackertest::LoadTestImage("coffee.png");
    if (!coffee.empty()) frames.push_back(trackertest::MakeFrame(coffee, 0.6, 20, 0));
    std::vector<cv::Mat> trackerFrames, grays;
    for (const cv::Mat& f : frames) {
        trackerFrames.push_back(trackertest::ToTrackerFrame(f));
        grays.emplace_back();
        cv::cvtColor(f, grays.back(), cv::COLOR_BGR2GRAY);
    }
    using Clock = std::chrono::steady_clock;
    Clock::duration ours{}, theirs{};
    tracker::FaceDetection d;
    std::vector<cv::Rect> faces, eyes;
    for (auto _ : state) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(fd.Detect(trackerFrames[i].data, 240, 320, d));
            const auto t1 = Clock::now();
            face.detectMultiScale(grays[i], faces, 1.2, 3, 0, cv::Size(57, 57));
            if (!faces.empty()) eye.detectMultiScale(grays[i](faces[0]), eyes);
            benchmark::DoNotOptimize(eyes.size());
            const auto t2 = Clock::now();
            ours += t1 - t0;
            theirs += t2 - t1;
        }
    }
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames.size());
    state.counters["tracker_ms"] = std::chrono::duration<double, std::milli>(ours).count() / n;
    state.counters["opencv_ms"] = std::chrono::duration<double, std::milli>(theirs).count() / n;
    state.counters["ratio"] =
        std::chrono::duration<double>(ours).count() / std::chrono::duration<double>(theirs).count();
}
BENCHMARK(BM_DetectionRatioToOpenCV)->Unit(benchmark::kMillisecond);

// One point's jet over the widest kernel range the searches use (56 kernels).
void BM_GaborJet56(benchmark::State& state) {
    tracker::GaborBank bank;
    bank.Setup(10, 8, 6.2831855f);
    bank.BuildKernels();
    cv::Mat face(256, 256, CV_8UC1);
    cv::randu(face, 0, 256);
    tracker::FacePyramid pyr;
    tracker::BuildFacePyramid(face, pyr);
    tracker::GaborJet jet;
    jet.Allocate(80);
    for (auto _ : state) {
        bank.ComputeJet(pyr, 128.3f, 100.7f, 16, 71, jet);
        benchmark::DoNotOptimize(jet.coefficients[16].magnitude);
    }
}
BENCHMARK(BM_GaborJet56)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
