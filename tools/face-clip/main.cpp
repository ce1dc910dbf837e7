// face-clip: a 320 x 240 clip of real faces, for running the program where no
// webcam exists. The one face clip Debian's packages gave us (opencv-doc's
// Megamind.avi) shows cartoon faces, so this one is made from annotated
// photos: each face moves about, turns in the picture plane and comes nearer
// and goes farther, as a webcam user does.
//
//   face-clip <out.mkv> [seconds per photo (default 8)] [frames a second (default 15)]
//             [most photos (default all)] [size WxH (default 320x240)]
//
// A larger size shows the same scene as a webcam of that size would: the motion and the face
// scale with the height (a wider picture shows more at the sides).
//
// Photos: every face of tools/tracker-models/landmarks whose file is found in
// $DOVA_TEST_IMAGES (else the test-image cache) or dlib's example folder, one
// face per photo (the first of the file). Written as a webcam of this size
// sends its frames (uncompressed YUYV in Matroska), so playing it costs the
// program what a camera would; the motion is the same at any frame rate.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "support/TestData.h"
#include "support/RgbClip.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr int kMaxSide = 4096;
constexpr double kEyeDistancePx = 45;

struct Photo {
    cv::Mat image;           // BGR
    cv::Point2d eyeA, eyeB;  // annotated eye centres
    std::string name;
};

std::vector<std::string> ImageFolders() {
    std::vector<std::string> dirs;
    dirs.push_back(dova::test::imageCacheFolder());
    dirs.push_back("/usr/share/doc/libdlib19.1/examples/faces");
    return dirs;
}

// The first face of a landmark file: its image and eye centres (points 0, 1).
bool ReadFirstFace(const fs::path& file, std::string& image, bool& mirror, cv::Point2d& a, cv::Point2d& b) {
    std::ifstream in(file);
    std::string line;
    if (!std::getline(in, line)) return false;
    std::istringstream hs(line);
    std::string flag;
    if (!(hs >> image)) return false;
    mirror = (hs >> flag) && flag == "mirror";
    return static_cast<bool>(in >> a.x >> a.y >> b.x >> b.y);
}

std::vector<Photo> LoadPhotos() {
    std::vector<fs::path> files;
    for (const auto& e :
         fs::directory_iterator(std::string(DOVA_SOURCE_ROOT) + "/tools/tracker-models/landmarks"))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    std::vector<Photo> photos;
    for (const fs::path& f : files) {
        Photo p;
        std::string image;
        bool mirror = false;
        if (!ReadFirstFace(f, image, mirror, p.eyeA, p.eyeB) || mirror) continue;
        bool seen = false;
        for (const Photo& q : photos) seen = seen || q.name == image;
        if (seen) continue;
        for (const std::string& d : ImageFolders()) {
            if (!fs::exists(d + "/" + image)) continue;
            p.image = cv::imread(d + "/" + image, cv::IMREAD_COLOR);
            break;
        }
        if (p.image.empty()) continue;
        // Faces too small in their photo would only be blurred up.
        if (cv::norm(p.eyeB - p.eyeA) < 30) continue;
        p.name = image;
        photos.push_back(p);
    }
    return photos;
}

// Frame t (seconds into the photo's part): a slow sway, a turn of up to 12
// degrees and a zoom between 0.85 and 1.2 around the eye midpoint.
cv::Mat RenderFrame(const Photo& p, double t, cv::Size size) {
    const double k = size.height / static_cast<double>(kHeight);
    const cv::Point2d mid = (p.eyeA + p.eyeB) / 2;
    const double zoom = 1.0 + 0.175 * std::sin(2 * CV_PI * t / 5.0) + 0.025;
    const double scale = k * zoom * kEyeDistancePx / cv::norm(p.eyeB - p.eyeA);
    const double turn = 12.0 * std::sin(2 * CV_PI * t / 3.7);
    const cv::Point2d at(size.width / 2.0 + k * 40 * std::sin(2 * CV_PI * t / 4.3),
                         size.height / 2.0 + k * (-10 + 20 * std::sin(2 * CV_PI * t / 2.9)));
    cv::Mat m = cv::getRotationMatrix2D(mid, turn, scale);
    m.at<double>(0, 2) += at.x - mid.x;
    m.at<double>(1, 2) += at.y - mid.y;
    cv::Mat out;
    cv::warpAffine(p.image, out, m, size, cv::INTER_AREA, cv::BORDER_REPLICATE);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(
            stderr, "usage: face-clip <out.mkv> [seconds per photo] [frames a second] [most photos] [WxH]\n");
        return 2;
    }
    const double seconds = argc > 2 ? std::atof(argv[2]) : 8.0;
    const int fps = argc > 3 ? std::atoi(argv[3]) : 15;
    if (fps < 1 || fps > 120) {
        std::fprintf(stderr, "face-clip: frames a second must be 1 to 120\n");
        return 2;
    }
    cv::Size size(kWidth, kHeight);
    if (argc > 5) {
        char rest = 0;
        // Even sizes: the clip is stored as YUYV, two pixels a sample pair.
        if (std::sscanf(argv[5], "%dx%d%c", &size.width, &size.height, &rest) != 2 || size.width < 2 ||
            size.height < 2 || size.width > kMaxSide || size.height > kMaxSide || size.width % 2 != 0) {
            std::fprintf(stderr, "face-clip: the size must read WxH (even width, at most %d a side): %s\n",
                         kMaxSide, argv[5]);
            return 2;
        }
    }
    std::vector<Photo> photos = LoadPhotos();
    if (argc > 4 && std::atoi(argv[4]) > 0 && photos.size() > static_cast<size_t>(std::atoi(argv[4])))
        photos.resize(static_cast<size_t>(std::atoi(argv[4])));
    if (photos.empty() || !(seconds > 0)) {
        std::fprintf(stderr, "face-clip: no annotated photo found (scripts/install-deps.sh fetches them)\n");
        return 1;
    }
    const int perPhoto = static_cast<int>(seconds * fps);
    const int count = perPhoto * static_cast<int>(photos.size());
    const bool ok = dova::test::writeCameraClip(argv[1], size.width, size.height, count, fps, [&](int n) {
        const Photo& p = photos[static_cast<size_t>(n / perPhoto)];
        cv::Mat rgb;
        cv::cvtColor(RenderFrame(p, static_cast<double>(n % perPhoto) / fps, size), rgb, cv::COLOR_BGR2RGB);
        return std::vector<std::uint8_t>(rgb.data, rgb.data + rgb.total() * 3);
    });
    if (!ok) {
        std::fprintf(stderr, "face-clip: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("face-clip: %s, %d frames of %zu photos:", argv[1], count, photos.size());
    for (const Photo& p : photos) std::printf(" %s", p.name.c_str());
    std::printf("\n");
    return 0;
}
