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

namespace {

struct P {
    double x, y;
};

P At(const dlib::full_object_detection& s, int i) {
    return {double(s.part(i).x()), double(s.part(i).y())};
}
P Mid(P a, P b) {
    return {(a.x + b.x) / 2, (a.y + b.y) / 2};
}

}  // namespace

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
        P p[26];
        // Eye A is the eye with the smaller image x: dlib's 36-41.
        p[4] = At(s, 36);
        p[5] = At(s, 39);
        p[0] = Mid(p[4], p[5]);
        p[6] = {p[0].x, Mid(At(s, 37), At(s, 38)).y};
        p[7] = {p[0].x, Mid(At(s, 40), At(s, 41)).y};
        p[15] = At(s, 45);
        p[16] = At(s, 42);
        p[1] = Mid(p[15], p[16]);
        p[17] = {p[1].x, Mid(At(s, 43), At(s, 44)).y};
        p[18] = {p[1].x, Mid(At(s, 46), At(s, 47)).y};
        if (std::hypot(p[1].x - p[0].x, p[1].y - p[0].y) < 24) continue;
        p[2] = At(s, 18);
        p[3] = At(s, 21);
        p[13] = At(s, 25);
        p[14] = At(s, 22);
        // Lower nose at the nostril wings; the upper nose points above them,
        // 40 per cent of the way down from the inner eye corners.
        p[9] = At(s, 31);
        p[20] = At(s, 35);
        p[8] = {p[9].x, p[5].y + 0.4 * (p[9].y - p[5].y)};
        p[19] = {p[20].x, p[16].y + 0.4 * (p[20].y - p[16].y)};
        p[10] = At(s, 48);
        p[21] = At(s, 54);
        p[11] = At(s, 50);
        p[22] = At(s, 52);
        p[12] = At(s, 58);
        p[23] = At(s, 56);
        p[24] = At(s, 51);
        p[25] = At(s, 57);
        std::printf("%s%s\n", slash != nullptr ? slash + 1 : argv[2], mirror ? " mirror" : "");
        for (const P& q : p) std::printf("%.2f %.2f\n", q.x, q.y);
        ++written;
    }
    if (written == 0) {
        std::fprintf(stderr, "tracker-landmarks: no face large enough in %s\n", argv[2]);
        return 1;
    }
    return 0;
}
