// tracker-landmarks: annotates every face of an image (eye distance of 24
// pixels or more) with the 26
// tracked points, from dlib's 68-point landmark predictor. Built only where
// dlib is installed; its outputs (landmarks/*.txt) are committed.
//   tracker-landmarks <shape_predictor_68_face_landmarks.dat> <image> [mirror]
#include <cmath>
#include <cstdio>
#include <cstring>

#include <dlib/image_processing.h>
#include <dlib/image_processing/frontal_face_detector.h>
#include <dlib/opencv.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Landmarks68.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tracker-landmarks <predictor.dat> <image> [mirror]\n");
        return 2;
    }
    cv::Mat img = cv::imread(argv[2], cv::IMREAD_COLOR);
    if (img.empty()) {
        std::fprintf(stderr, "tracker-landmarks: cannot read %s\n", argv[2]);
        return 1;
    }
    const bool mirror = argc > 3 && std::strcmp(argv[3], "mirror") == 0;
    if (mirror) cv::flip(img, img, 1);
    dlib::shape_predictor sp;
    dlib::deserialize(argv[1]) >> sp;
    dlib::frontal_face_detector det = dlib::get_frontal_face_detector();
    dlib::cv_image<dlib::bgr_pixel> dimg(img);
    std::vector<dlib::rectangle> faces = det(dimg, 1);
    if (faces.empty()) faces = det(dimg, 2);  // small faces
    if (faces.empty()) {
        std::fprintf(stderr, "tracker-landmarks: no face in %s\n", argv[2]);
        return 1;
    }
    // Every face large enough for the 256 x 256 face image to carry detail.
    int written = 0;
    const char* slash = std::strrchr(argv[2], '/');
    for (const dlib::rectangle& box : faces) {
        const dlib::full_object_detection s = sp(dimg, box);
        const auto p = trackermodels::TrackedFrom68([&s](int i) {
            return trackermodels::LandmarkPoint{double(s.part(i).x()), double(s.part(i).y())};
        });
        if (std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) < 24) continue;
        std::printf("%s%s\n", slash != nullptr ? slash + 1 : argv[2], mirror ? " mirror" : "");
        for (const trackermodels::LandmarkPoint& q : p) std::printf("%.2f %.2f\n", q.x, q.y);
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "tracker-landmarks: no face large enough in %s\n", argv[2]);
        return 1;
    }
    return 0;
}
