// Face detection on a 320 x 240 frame: the tracker's converted cascade and eye
// classifier beside OpenCV's own cascade detector on the same frame; the Gabor
// jet and match code against its straightforward reference.
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgproc.hpp>
#include <opencv2/objdetect.hpp>

#include "../tests/GaborReference.h"
#include "../tests/TestImages.h"
#include "tracker/GaborBank.h"
#include "tracker/TrackerModels.h"
#include "tracker/ZamoFD.h"
#include "support/BenchRatio.h"

namespace {

// Where the Debian and Ubuntu opencv-data package installs its cascades. The benchmarks that need
// them skip themselves when they don't load.
const char* kCvFace = "/usr/share/opencv4/haarcascades/haarcascade_frontalface_alt.xml";
const char* kCvEye = "/usr/share/opencv4/haarcascades/haarcascade_eye.xml";

// The astronaut photo framed like a webcam picture; noise when it is missing.
cv::Mat Frame() {
    cv::Mat img = trackertest::LoadTestImage("astronaut.png");
    if (img.empty()) {
        cv::Mat noise(240, 320, CV_8UC3);
        // The upper bound of randu is exclusive, so the noise covers 0 to 255.
        cv::randu(noise, 0, 256);
        return noise;
    }
    return trackertest::MakeFrame(img, 0.75, 40, 0);
}

// Face and eye detection together on one frame. Loading the models and converting the frame happen
// before the loop, so neither is timed.
void BM_ZamoFD_Detect(benchmark::State& state) {
    tracker::ZamoFD fd;
    if (!fd.Initialize(trackertest::ContentPath("face_cascade.dat").c_str(),
                       trackertest::ContentPath("eye_classifier.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    const cv::Mat frame = trackertest::ToTrackerFrame(Frame());
    tracker::FaceDetection d;
    // The height goes before the width here: 240 rows, then 320 columns. DoNotOptimize keeps the
    // compiler from dropping a result nobody reads.
    for (auto _ : state) benchmark::DoNotOptimize(fd.Detect(frame.data, 240, 320, d));
}
BENCHMARK(BM_ZamoFD_Detect)->Unit(benchmark::kMillisecond);

// The face cascade alone, without the eye classifier: a scan over the pyramid and the merging of
// its candidates. The difference to BM_ZamoFD_Detect shows roughly what the rest of the detection
// costs.
void BM_ZamoFD_FaceScanOnly(benchmark::State& state) {
    tracker::FaceCascade c;
    if (!c.ReadCascadeFile(trackertest::ContentPath("face_cascade.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    cv::Mat bgr = Frame(), rgb;
    // OpenCV images are BGR; the cascade is given RGB. Done once, outside the timed loop.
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
    // The conversion to gray stays outside the loop, so the figure is the cascade's scan alone.
    cv::Mat gray;
    cv::cvtColor(Frame(), gray, cv::COLOR_BGR2GRAY);
    std::vector<cv::Rect> faces;
    for (auto _ : state) {
        // Scale step 1.2, at least 3 overlapping hits for a face, no flags, and nothing smaller
        // than 57 x 57 pixels.
        face.detectMultiScale(gray, faces, 1.2, 3, 0, cv::Size(57, 57));
        benchmark::DoNotOptimize(faces.size());
    }
}
BENCHMARK(BM_OpenCV_FaceCascade)->Unit(benchmark::kMillisecond);

// Adds the eye cascade to the face scan, so the work is comparable to the tracker's face and eye
// detection.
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
        // Eyes are searched only inside the first face. The check is needed because faces[0]
        // doesn't exist when nothing was found; the pass then costs the face scan alone.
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
    // Frame() always delivers a picture, noise if need be, so the list has at least one entry and
    // the frame count used as a divisor below can't be zero. The other two framings join only when
    // their photos load.
    std::vector<cv::Mat> frames{Frame()};
    const cv::Mat astronaut = trackertest::LoadTestImage("astronaut.png");
    if (!astronaut.empty()) frames.push_back(trackertest::MakeFrame(astronaut, 0.625, 0, 0, true));
    const cv::Mat coffee = trackertest::LoadTestImage("coffee.png");
    if (!coffee.empty()) frames.push_back(trackertest::MakeFrame(coffee, 0.6, 20, 0));
    std::vector<cv::Mat> trackerFrames, grays;
    for (const cv::Mat& f : frames) {
        // Each detector gets its input format prepared beforehand, index for index with frames, so
        // no conversion falls between the clock readings.
        trackerFrames.push_back(trackertest::ToTrackerFrame(f));
        grays.emplace_back();
        cv::cvtColor(f, grays.back(), cv::COLOR_BGR2GRAY);
    }
    using Clock = std::chrono::steady_clock;
    // The braces matter: a duration declared without them starts with an indeterminate value.
    Clock::duration ours{}, theirs{};
    tracker::FaceDetection d;
    std::vector<cv::Rect> faces, eyes;
    for (auto _ : state) {
        for (size_t i = 0; i < frames.size(); ++i) {
            const auto t0 = Clock::now();
            benchmark::DoNotOptimize(fd.Detect(trackerFrames[i].data, 240, 320, d));
            // One reading ends the tracker's interval and starts OpenCV's, so the two spans meet
            // without a gap or an overlap.
            const auto t1 = Clock::now();
            face.detectMultiScale(grays[i], faces, 1.2, 3, 0, cv::Size(57, 57));
            if (!faces.empty()) eye.detectMultiScale(grays[i](faces[0]), eyes);
            benchmark::DoNotOptimize(eyes.size());
            const auto t2 = Clock::now();
            ours += t1 - t0;
            theirs += t2 - t1;
        }
    }
    // The number of detections per side: 10 iterations over 3 frames make 30, which turns the
    // summed times into time per frame.
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(frames.size());
    dova::test::setRatioCounters(state, n, "tracker_ms", ours, "opencv_ms", theirs);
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
    // Setup's 10 times 8 gives 80, so the jet has room for the indices 16 to 71 used below. Both
    // ends count: 71 - 16 + 1 = 56 kernels.
    jet.Allocate(80);
    for (auto _ : state) {
        bank.ComputeJet(pyr, 128.3f, 100.7f, 16, 71, jet);
        // Reading the first coefficient of the range is enough to keep the jet computation from
        // being optimized away.
        benchmark::DoNotOptimize(jet.coefficients[16].magnitude);
    }
}
BENCHMARK(BM_GaborJet56)->Unit(benchmark::kMicrosecond);

// Old (the straightforward reference) against new (the bank's vector code)
// in turns on the same inputs, so machine load weighs on both alike.
using BenchClock = std::chrono::steady_clock;

// Converts to a floating-point count, so parts of a millisecond survive: 1,500,000 ns gives 1.5,
// where a cast to whole milliseconds would give 1.
double Ms(BenchClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// A 256 x 256 gray face with its pyramid, built from a crop of the astronaut photo, or from noise
// when the photo is missing.
tracker::FacePyramid FacePicture() {
    cv::Mat face(256, 256, CV_8UC1);
    const cv::Mat img = trackertest::LoadTestImage("astronaut.png");
    if (img.empty()) {
        cv::randu(face, 0, 256);
    } else {
        cv::Mat gray;
        // The crop spans x 140 to 339 and y 30 to 229; OpenCV throws if the picture is smaller
        // than that.
        cv::cvtColor(img(cv::Rect(140, 30, 200, 200)), gray, cv::COLOR_BGR2GRAY);
        cv::resize(gray, face, cv::Size(256, 256), 0, 0, cv::INTER_AREA);
    }
    tracker::FacePyramid pyr;
    tracker::BuildFacePyramid(face, pyr);
    return pyr;
}

// The widest kernel range the searches use (56 kernels) at three points.
void BM_GaborJet56_OldVsNew(benchmark::State& state) {
    tracker::GaborBank bank;
    bank.Setup(10, 8, 6.2831855f);
    bank.BuildKernels();
    const tracker::FacePyramid pyr = FacePicture();
    tracker::GaborJet jet;
    // Allocated once and reused by both versions, so no memory allocation of the benchmark's own
    // is timed.
    jet.Allocate(80);
    // Positions between pixels, spread over the face, so the figures don't hang on a single
    // whole-pixel spot.
    const float points[][2] = {{128.3f, 100.7f}, {70.6f, 150.2f}, {190.1f, 60.9f}};
    BenchClock::duration oldTime{}, newTime{};
    for (auto _ : state) {
        for (const auto& p : points) {
            const auto t0 = BenchClock::now();
            gaborref::ComputeJet(bank, pyr, p[0], p[1], 16, 71, jet);
            const auto t1 = BenchClock::now();
            bank.ComputeJet(pyr, p[0], p[1], 16, 71, jet);
            const auto t2 = BenchClock::now();
            benchmark::DoNotOptimize(jet.coefficients[16].magnitude);
            oldTime += t1 - t0;
            newTime += t2 - t1;
        }
    }
    // The 3 is the number of entries in points; change both together or the times per jet come out
    // wrong.
    const double n = static_cast<double>(state.iterations()) * 3;
    // Milliseconds times 1000 are microseconds, shared out over all jets: 6 ms for 300 jets gives
    // 20 us each.
    state.counters["old_us"] = 1000 * Ms(oldTime) / n;
    state.counters["new_us"] = 1000 * Ms(newTime) / n;
    // Above 1 the new code is faster. The number of jets cancels out, so the totals are divided
    // directly.
    state.counters["old_over_new"] = Ms(oldTime) / Ms(newTime);
}
BENCHMARK(BM_GaborJet56_OldVsNew)->Unit(benchmark::kMillisecond);

// One point's image jet against all its model jets, for the points the start
// search matches first (eye corners) and a mouth corner.
void BM_EstimateDisplacement_OldVsNew(benchmark::State& state) {
    tracker::TrackerCore core;
    if (!core.LoadTrackerModels(trackertest::ContentPath("gabor_jets.dat").c_str(),
                                trackertest::ContentPath("shape_models.dat").c_str())) {
        state.SkipWithError("model files missing");
        return;
    }
    const tracker::FacePyramid pyr = FacePicture();
    struct Probe {
        int point;
        tracker::GaborJet jet;
    };
    // The image jets are computed here, ahead of the loop, so the loop times only the matching
    // against the model jets.
    std::vector<Probe> probes;
    for (int p : {4, 5, 15, 16, 10}) {
        const tracker::FeatureWindow& fw = core.featureWindows.rows[static_cast<size_t>(p)];
        // Two image positions for each of the five points make 10 probes.
        for (const auto& at : {std::pair{100.5f, 120.2f}, std::pair{150.3f, 118.7f}}) {
            Probe probe{p, {}};
            probe.jet.Allocate(80);
            // Each point has its own kernel range. The jet is filled over exactly the range that
            // both matchers are given later.
            core.ComputeJet(pyr, at.first, at.second, fw.firstKernel, fw.lastKernel, probe.jet);
            // The probe isn't used again after this, so its jet can be moved instead of copied.
            probes.push_back(std::move(probe));
        }
    }
    BenchClock::duration oldTime{}, newTime{};
    for (auto _ : state) {
        for (const Probe& probe : probes) {
            const tracker::FeatureWindow& fw = core.featureWindows.rows[static_cast<size_t>(probe.point)];
            // All model jets of the probe's point. The reference takes them as a count and a
            // pointer, the new code as the whole set; the data is the same.
            const tracker::PointJetSet& set = core.modelJets[static_cast<size_t>(probe.point)];
            const auto t0 = BenchClock::now();
            benchmark::DoNotOptimize(gaborref::EstimateDisplacement(
                core, probe.jet, set.count, set.jets.data(), fw.firstKernel, fw.lastKernel));
            const auto t1 = BenchClock::now();
            benchmark::DoNotOptimize(
                core.EstimateDisplacement(probe.jet, set, fw.firstKernel, fw.lastKernel));
            const auto t2 = BenchClock::now();
            oldTime += t1 - t0;
            newTime += t2 - t1;
        }
    }
    // With 10 probes, 50 iterations make 500 matches per side, and the times below are per match.
    const double n = static_cast<double>(state.iterations()) * static_cast<double>(probes.size());
    state.counters["old_us"] = 1000 * Ms(oldTime) / n;
    state.counters["new_us"] = 1000 * Ms(newTime) / n;
    state.counters["old_over_new"] = Ms(oldTime) / Ms(newTime);
}
BENCHMARK(BM_EstimateDisplacement_OldVsNew)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to a main that parses the library's flags and runs whatever the BENCHMARK lines
// registered. It stands outside the unnamed namespace because main must be a global function.
BENCHMARK_MAIN();
