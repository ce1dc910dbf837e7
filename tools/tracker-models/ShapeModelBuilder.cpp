#include "ShapeModelBuilder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "tracker/ExpressionMapper.h"
#include "tracker/FaceFrame.h"
#include "tracker/ShapeArrays.h"
#include "tracker/TrackerModels.h"

namespace trackermodels {

using namespace tracker;
namespace fs = std::filesystem;

namespace {

constexpr int P = kTrackedPointCount;
// Jet views per training face and per blend: as it is, mirrored, and varied (make-models.sh
// passes the number it was tuned to).
constexpr int kDefaultVariants = 2;
using Shape26 = std::vector<Point2D64>;

struct Annotated {
    std::string image;
    bool mirror = false;
    Shape26 points;
    bool heldOut = false;
    bool jetsOnly = false;
    bool leftOut = false;  // a training face left out by --leave-out
    // Photo group: faces of one photo and of its numbered retakes ("jesper",
    // "jesper_2") may show one person; the jet check keeps them apart.
    std::string group;
};

// "kphotoalbum-jesper_2.jpg" -> "kphotoalbum-jesper".
std::string PhotoGroup(const std::string& image) {
    std::string stem = fs::path(image).stem().string();
    const size_t u = stem.find_last_of('_');
    if (u != std::string::npos && u + 1 < stem.size() &&
        stem.find_first_not_of("0123456789", u + 1) == std::string::npos && stem.size() - u <= 2)
        stem.resize(u);
    return stem;
}

// A landmark file holds one or more faces: a line "image [mirror]" and 26
// lines "x y" each.
bool ReadLandmarks(const fs::path& path, std::vector<Annotated>& out) {
    std::ifstream f(path);
    std::string header;
    int count = 0;
    while (std::getline(f, header)) {
        if (header.empty()) continue;
        Annotated a;
        std::istringstream hs(header);
        std::string flag;
        hs >> a.image >> flag;
        a.mirror = flag == "mirror";
        a.points.resize(P);
        for (Point2D64& p : a.points) {
            if (!(f >> p.x >> p.y)) return false;
        }
        std::getline(f, header);  // rest of the last line
        out.push_back(a);
        ++count;
    }
    return count > 0;
}

Shape26 NeutralFace() {
    Shape26 s(P);
    for (int i = 0; i < P; ++i)
        s[static_cast<size_t>(i)] = {ExpressionMapper::kNeutralFace[2 * i],
                                     ExpressionMapper::kNeutralFace[2 * i + 1]};
    return s;
}

// What the shape models are made from and how many modes they keep (the
// command line's tuning options; the defaults make the committed models).
struct ShapeOptions {
    int synthetic = 600;             // turned and animated neutral faces
    bool syntheticFromReal = false;  // ... or turned and animated training faces
    int realWeight = 4;              // copies of each real training face
    // 1: the shapes' lip side points where the tracker derives them in every
    // frame from the corners and the lip centres, not on the annotated outer
    // lip line, so the models agree with what the tracker feeds them; 2: the
    // jets' lip side points too (make-models.sh says why it is off).
    int lipRule = 0;
    int maxModes = 12;
    double variance = 0.98;  // share of the variance the modes keep
    double modeLimit = 3.0;  // parameter limits in standard deviations
};
ShapeOptions g_options;

// The tracker's conventions: eye centres between the corners, lids on the
// centre's column.
void Normalise(Shape26& s) {
    s[0] = {(s[4].x + s[5].x) / 2, (s[4].y + s[5].y) / 2};
    s[1] = {(s[15].x + s[16].x) / 2, (s[15].y + s[16].y) / 2};
    s[6].x = s[7].x = s[0].x;
    s[17].x = s[18].x = s[1].x;
}

// The lip side points where the tracker derives them in every frame (its
// rule for an eight-point mouth model) from the corners and the lip centres.
Shape26 WithDerivedLips(Shape26 s) {
    auto mix = [](Point2D64 u, Point2D64 v, double wx, double wy) {
        return Point2D64{wx * u.x + (1 - wx) * v.x, wy * u.y + (1 - wy) * v.y};
    };
    s[11] = mix(s[24], s[10], 0.75, 0.75);
    s[12] = mix(s[25], s[10], 0.6, 0.9);
    s[22] = mix(s[24], s[21], 0.75, 0.75);
    s[23] = mix(s[25], s[21], 0.6, 0.9);
    return s;
}

// A face (the neutral face or a training face in its frame) in 3D (depths of
// the tracker), with an expression, turned by yaw / pitch / roll and projected.
Shape26 Synthetic(std::mt19937& rng, const Shape26& base) {
    std::uniform_real_distribution<double> u(0, 1);
    std::normal_distribution<double> noise(0, 0.25);
    Shape26 s = base;
    const double open = u(rng) < 0.5 ? 0 : 6 * u(rng);
    const double smile = -1 + 3 * u(rng);
    const double brow = -1 + 3.5 * u(rng);
    const double closeA = u(rng) < 0.7 ? 0 : u(rng), closeB = u(rng) < 0.7 ? closeA : u(rng);
    for (int k : {25, 12, 23}) s[k].y += open * (k == 25 ? 1.0 : 0.8);
    s[10].x -= 0.6 * smile;
    s[21].x += 0.6 * smile;
    s[10].y -= 0.8 * smile;
    s[21].y -= 0.8 * smile;
    for (int k : {2, 3, 13, 14}) s[k].y -= brow;
    s[6].y += closeA * (s[7].y - s[6].y) * 0.8;
    s[17].y += closeB * (s[18].y - s[17].y) * 0.8;
    for (Point2D64& p : s) {
        p.x += noise(rng);
        p.y += noise(rng);
    }
    const double yaw = (u(rng) - 0.5) * 0.7, pitch = (u(rng) - 0.5) * 0.5, roll = (u(rng) - 0.5) * 0.3;
    double cx = 0, cy = 0, cz = 0;
    for (int i = 0; i < P; ++i) {
        cx += s[static_cast<size_t>(i)].x / P;
        cy += s[static_cast<size_t>(i)].y / P;
        cz += kPointDepth[i] / P;
    }
    const double scale = 0.9 + 0.2 * u(rng);
    const PoseRotation r = MakePoseRotation(roll, yaw, pitch);
    for (int i = 0; i < P; ++i) {
        Point2D64& p = s[static_cast<size_t>(i)];
        const double x = p.x - cx, y = p.y - cy, z = kPointDepth[i] - cz;
        p = {cx + scale * (r.e[8] * x + r.e[9] * y + r.e[12] * z),
             cy + scale * (r.e[10] * x + r.e[11] * y + r.e[13] * z)};
    }
    Normalise(s);
    return g_options.lipRule > 0 ? WithDerivedLips(s) : s;
}

SubpixelShape Subset(const Shape26& s, const std::vector<int>& idx) {
    SubpixelShape out(static_cast<int>(idx.size()));
    for (size_t k = 0; k < idx.size(); ++k) out[static_cast<int>(k)] = s[static_cast<size_t>(idx[k])];
    return out;
}

// Generalised Procrustes: every shape aligned to a mean kept in the frame of
// the reference shape.
SubpixelShape AlignAll(std::vector<SubpixelShape>& shapes, const SubpixelShape& reference) {
    const int n = reference.count();
    std::vector<double> w(static_cast<size_t>(n), 1.0);
    SubpixelShape mean = reference;
    for (int it = 0; it < 4; ++it) {
        for (SubpixelShape& s : shapes) AlignShapeWeighted(s, mean, w.data(), n);
        SubpixelShape next(n);
        for (const SubpixelShape& s : shapes)
            for (int k = 0; k < n; ++k) {
                next[k].x += s[k].x / shapes.size();
                next[k].y += s[k].y / shapes.size();
            }
        AlignShapeWeighted(next, reference, w.data(), n);
        mean = next;
    }
    for (SubpixelShape& s : shapes) AlignShapeWeighted(s, mean, w.data(), n);
    return mean;
}

struct ModelSpec {
    int tag;
    std::vector<int> points;
};

ShapeModel BuildModel(const ModelSpec& spec, const std::vector<Shape26>& aligned, const Shape26& fullMean) {
    std::vector<SubpixelShape> shapes;
    for (const Shape26& s : aligned) shapes.push_back(Subset(s, spec.points));
    const SubpixelShape mean = AlignAll(shapes, Subset(fullMean, spec.points));
    const int N = mean.count();
    cv::Mat data(static_cast<int>(shapes.size()), 2 * N, CV_64F);
    for (size_t i = 0; i < shapes.size(); ++i)
        for (int k = 0; k < N; ++k) {
            data.at<double>(static_cast<int>(i), 2 * k) = shapes[i][k].x - mean[k].x;
            data.at<double>(static_cast<int>(i), 2 * k + 1) = shapes[i][k].y - mean[k].y;
        }
    cv::Mat cov = data.t() * data / static_cast<double>(shapes.size());
    cv::Mat evals, evecs;
    cv::eigen(cov, evals, evecs);
    const double total = cv::sum(evals)[0];
    int M = 0;
    double acc = 0;
    const int maxModes = std::max(1, std::min(2 * N - 4, g_options.maxModes));
    while (M < maxModes && M < evals.rows && evals.at<double>(M) > 1e-9 &&
           (total <= 0 || acc / total < g_options.variance)) {
        acc += evals.at<double>(M);
        ++M;
    }
    ShapeModel m;
    m.modelTag = spec.tag;
    m.pointCount = N;
    m.modeCount = M;
    m.pointIndex.assign(spec.points.begin(), spec.points.end());
    m.meanShape = mean;
    m.pointValues.assign(static_cast<size_t>(N), 1.0);
    m.pointPairs.assign(static_cast<size_t>(N), {0.0, 0.0});
    m.pdm.modeCount = M;
    m.pdm.modes = cv::Mat::zeros(2 * N, M, CV_64F);
    m.pdm.eigenvalues = cv::Mat::zeros(M, 1, CV_64F);
    m.modeValues.assign(static_cast<size_t>(M), 0.0);
    for (int j = 0; j < M; ++j) {
        cv::Mat(evecs.row(j).t()).copyTo(m.pdm.modes.col(j));
        m.pdm.eigenvalues.at<double>(j) = evals.at<double>(j);
        m.modeValues[static_cast<size_t>(j)] = g_options.modeLimit * std::sqrt(evals.at<double>(j));
    }
    // Reference values: where the searches place the model and how they scale it.
    auto F = [&fullMean](int k) { return fullMean[static_cast<size_t>(k)]; };
    auto meanOf = [&](std::initializer_list<int> ks) {
        Point2D64 c{0, 0};
        for (int k : ks) {
            c.x += F(k).x / ks.size();
            c.y += F(k).y / ks.size();
        }
        return c;
    };
    Point2D64 centre{(F(0).x + F(1).x) / 2, (F(0).y + F(1).y) / 2};
    double width = F(1).x - F(0).x;
    double height = meanOf({10, 21}).y - centre.y;
    switch (spec.tag) {
        case 1:
            width = F(5).x - F(4).x;
            centre = {(F(4).x + F(5).x) / 2, meanOf({4, 5, 6, 7}).y};
            height = F(7).y - F(6).y;
            break;
        case 2:
            width = F(15).x - F(16).x;
            centre = {(F(15).x + F(16).x) / 2, meanOf({15, 16, 17, 18}).y};
            height = F(18).y - F(17).y;
            break;
        case 3: {
            width = F(21).x - F(10).x;
            const double upper = meanOf({11, 22, 24}).y, lower = meanOf({12, 23, 25}).y;
            height = lower - upper;
            // The start search places the mouth model with this centre on the
            // midpoint of the corners it found; the per-frame search aligns the
            // placed shape to the points, where the centre does not matter.
            centre = meanOf({10, 21});
            break;
        }
        case 4:
            width = std::fabs(F(3).x - F(2).x);
            centre = meanOf({2, 3});
            height = F(4).y - centre.y;
            break;
        case 5:
            width = std::fabs(F(13).x - F(14).x);
            centre = meanOf({13, 14});
            height = F(15).y - centre.y;
            break;
        case 6:
            // The nostril distance: the per-side x differences of the nose
            // points are close to zero on this layout.
            width = F(19).x - F(8).x;
            height = meanOf({9, 20}).y - meanOf({8, 19}).y;
            centre = meanOf({8, 9, 19, 20});
            break;
        default:
            break;
    }
    m.refWidth = width;
    m.refHeight = std::max(height, 1e-3);
    m.refCenterX = centre.x;
    m.refCenterY = centre.y;
    m.ComputeInverse();
    return m;
}

// Face image and pyramid of an annotated image, and its points in the face frame.
// The face frame may stand on eye centres moved by `eyeShift` (A then B; as a
// detector's start leaves them), the points are still the annotated ones.
// `frameScale` widens (> 1) or narrows the eye distance the frame stands on
// about the eyes' midpoint, as tracked eyes a little apart or together do.
bool FaceView(const cv::Mat& gray, const Shape26& pts, FacePyramid& pyr, Shape26& facePts,
              const std::array<Point2D64, 2>& eyeShift = {}, double frameScale = 1) {
    FaceFrame f;
    const Point2D64 mid{(pts[0].x + pts[1].x) / 2, (pts[0].y + pts[1].y) / 2};
    f.eyeA = {mid.x + (pts[0].x - mid.x) * frameScale + eyeShift[0].x,
              mid.y + (pts[0].y - mid.y) * frameScale + eyeShift[0].y};
    f.eyeB = {mid.x + (pts[1].x - mid.x) * frameScale + eyeShift[1].x,
              mid.y + (pts[1].y - mid.y) * frameScale + eyeShift[1].y};
    if (!NormalizeFace(f)) return false;
    cv::Mat face;
    WarpToFaceFrame(f, gray, face);
    BuildFacePyramid(face, pyr);
    facePts.resize(P);
    for (int i = 0; i < P; ++i)
        facePts[static_cast<size_t>(i)] = ImageToFaceFrame(f, pts[static_cast<size_t>(i)]);
    return true;
}

// An augmented copy of the image (scale, turn, light) with its points.
void Augment(const cv::Mat& gray, const Shape26& pts, double scale, double angle, double gain, double bias,
             cv::Mat& out, Shape26& outPts) {
    const cv::Point2f c(static_cast<float>((pts[0].x + pts[1].x) / 2),
                        static_cast<float>((pts[0].y + pts[1].y) / 2));
    cv::Mat m = cv::getRotationMatrix2D(c, angle, scale);
    cv::warpAffine(gray, out, m, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    out.convertTo(out, CV_8U, gain, bias);
    outPts.resize(P);
    for (int i = 0; i < P; ++i) {
        const Point2D64 p = pts[static_cast<size_t>(i)];
        outPts[static_cast<size_t>(i)] = {
            m.at<double>(0, 0) * p.x + m.at<double>(0, 1) * p.y + m.at<double>(0, 2),
            m.at<double>(1, 0) * p.x + m.at<double>(1, 1) * p.y + m.at<double>(1, 2)};
    }
}

// A face as a webcam may show it: mirrored, scaled, turned in the image
// plane, lit differently, a little blurred or JPEG-coarse, and framed on eye
// centres a few pixels off.
struct Variation {
    bool mirror = false;
    double scale = 1, angle = 0, gain = 1, bias = 0, blur = 0;
    int jpegQuality = 0;  // 0: none
    std::array<Point2D64, 2> eyeShift{};
    double frameScale = 1;
};

Variation RandomVariation(std::mt19937& rng, bool mayMirror, double eyeDistance, double maxFrameScale) {
    std::uniform_real_distribution<double> u(0, 1);
    Variation v;
    v.mirror = mayMirror && u(rng) < 0.5;
    v.scale = 0.8 * std::pow(1.25 / 0.8, u(rng));
    v.angle = -20 + 40 * u(rng);
    v.gain = 0.7 + 0.6 * u(rng);
    v.bias = -25 + 50 * u(rng);
    v.blur = u(rng) < 0.5 ? 0.4 + 0.8 * u(rng) : 0;
    v.jpegQuality = u(rng) < 0.5 ? static_cast<int>(30 + 50 * u(rng)) : 0;
    // Up to 2.5 per cent of the eye distance either way, each eye on its own
    // (wider shifts made the held-out faces' points drift).
    for (Point2D64& e : v.eyeShift)
        e = {(u(rng) - 0.5) * 0.05 * eyeDistance, (u(rng) - 0.5) * 0.05 * eyeDistance};
    if (maxFrameScale > 1) v.frameScale = std::pow(maxFrameScale, 2 * u(rng) - 1);
    return v;
}

void Vary(const cv::Mat& gray, const Shape26& pts, const Variation& v, cv::Mat& out, Shape26& outPts) {
    cv::Mat src = gray;
    Shape26 p = pts;
    if (v.mirror) {
        cv::flip(gray, src, 1);
        const double w = gray.cols - 1;
        for (int k = 0; k < P; ++k) {
            const Point2D64 q = pts[static_cast<size_t>(MirrorPoint(k))];
            p[static_cast<size_t>(k)] = {w - q.x, q.y};
        }
    }
    Augment(src, p, v.scale, v.angle, v.gain, v.bias, out, outPts);
    if (v.blur > 0) cv::GaussianBlur(out, out, cv::Size(0, 0), v.blur);
    if (v.jpegQuality > 0) {
        std::vector<uint8_t> buf;
        cv::imencode(".jpg", out, buf, {cv::IMWRITE_JPEG_QUALITY, v.jpegQuality});
        out = cv::imdecode(buf, cv::IMREAD_GRAYSCALE);
    }
}

// Piecewise-affine warp of a face image from its points onto other points:
// triangles over the points and the image's corners and edge midpoints.
void WarpToShape(const cv::Mat& src, const Shape26& from, const Shape26& to,
                 const std::vector<cv::Vec3i>& tris, cv::Mat& out) {
    auto all = [&src](const Shape26& s) {
        std::vector<cv::Point2f> v;
        for (const Point2D64& q : s) v.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
        const float w = static_cast<float>(src.cols - 1), h = static_cast<float>(src.rows - 1);
        for (const cv::Point2f& b :
             {cv::Point2f(0, 0), cv::Point2f(w / 2, 0), cv::Point2f(w, 0), cv::Point2f(w, h / 2),
              cv::Point2f(w, h), cv::Point2f(w / 2, h), cv::Point2f(0, h), cv::Point2f(0, h / 2)})
            v.push_back(b);
        return v;
    };
    const std::vector<cv::Point2f> a = all(from), b = all(to);
    out = cv::Mat::zeros(src.size(), src.type());
    for (const cv::Vec3i& t : tris) {
        const cv::Point2f sa[3] = {a[t[0]], a[t[1]], a[t[2]]}, sb[3] = {b[t[0]], b[t[1]], b[t[2]]};
        const cv::Rect r =
            cv::boundingRect(std::vector<cv::Point2f>(sb, sb + 3)) & cv::Rect(0, 0, src.cols, src.rows);
        if (r.area() <= 0) continue;
        cv::Point2f local[3];
        for (int k = 0; k < 3; ++k)
            local[k] = sb[k] - cv::Point2f(static_cast<float>(r.x), static_cast<float>(r.y));
        const cv::Mat m = cv::getAffineTransform(sa, local);
        cv::Mat patch;
        cv::warpAffine(src, patch, m, r.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101);
        cv::Mat mask = cv::Mat::zeros(r.size(), CV_8U);
        cv::Point poly[3];
        for (int k = 0; k < 3; ++k) poly[k] = cv::Point(cvRound(local[k].x), cvRound(local[k].y));
        cv::fillConvexPoly(mask, poly, 3, cv::Scalar(255), cv::LINE_8);
        patch.copyTo(out(r), mask);
    }
}

// Triangles over a shape and the corners and edge midpoints of a square of side `size`
// (vertex indices: the 26 points, then the 8 border points).
std::vector<cv::Vec3i> Triangulate(const Shape26& s, int size) {
    cv::Subdiv2D sub(cv::Rect(-1, -1, size + 2, size + 2));
    std::vector<cv::Point2f> v;
    for (const Point2D64& q : s) v.emplace_back(static_cast<float>(q.x), static_cast<float>(q.y));
    const float w = static_cast<float>(size - 1), h = w;
    for (const cv::Point2f& b :
         {cv::Point2f(0, 0), cv::Point2f(w / 2, 0), cv::Point2f(w, 0), cv::Point2f(w, h / 2),
          cv::Point2f(w, h), cv::Point2f(w / 2, h), cv::Point2f(0, h), cv::Point2f(0, h / 2)})
        v.push_back(b);
    // Coinciding points (the eye centre and its lids' column) are nudged apart.
    for (size_t i = 0; i < v.size(); ++i) {
        for (size_t j = 0; j < i; ++j)
            if (cv::norm(v[i] - v[j]) < 0.5) v[i].x += 0.7f;
        sub.insert(v[i]);
    }
    std::vector<cv::Vec6f> list;
    sub.getTriangleList(list);
    std::vector<cv::Vec3i> tris;
    for (const cv::Vec6f& t : list) {
        cv::Vec3i idx(-1, -1, -1);
        for (int k = 0; k < 3; ++k) {
            const cv::Point2f p(t[2 * k], t[2 * k + 1]);
            for (size_t i = 0; i < v.size(); ++i)
                if (cv::norm(p - v[i]) < 0.01) idx[k] = static_cast<int>(i);
        }
        if (idx[0] >= 0 && idx[1] >= 0 && idx[2] >= 0) tris.push_back(idx);
    }
    return tris;
}

bool WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
    const fs::path tmp = path.string() + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) return false;
    }
    std::error_code ec;
    fs::rename(tmp, path, ec);
    return !ec;
}

// A training face's view for the jet check: its pyramid on the annotated
// eyes, its points in the face frame and its photo group.
struct JetQuery {
    FacePyramid pyramid;
    Shape26 points;
    int group = -1;
};

// The tracker's displacement estimate over the usable jets of a set, and
// which jet gave it (-1: none). The candidates are the tenth of the usable
// jets most similar in magnitude; the highest phase similarity wins.
int MatchWithWinner(TrackerCore& bank, const GaborJet& image, const PointJetSet& set,
                    const std::vector<char>& usable, int first, int last, JetMatch& match) {
    double sumA2 = 0;
    for (int k = first; k <= last; ++k)
        sumA2 += static_cast<double>(image.coefficients[static_cast<size_t>(k)].magnitude) *
                 image.coefficients[static_cast<size_t>(k)].magnitude;
    const double normA = std::sqrt(sumA2);
    std::vector<std::pair<double, int>> sims;
    for (size_t j = 0; j < set.jets.size(); ++j) {
        if (!usable[j]) continue;
        const GaborJet& b = set.jets[j];
        double dot = 0;
        for (int k = first; k <= last; ++k)
            dot += static_cast<double>(image.coefficients[static_cast<size_t>(k)].magnitude) *
                   b.coefficients[static_cast<size_t>(k)].magnitude;
        const double den = normA * b.norm;
        sims.emplace_back(den > 0 ? dot / den : 0.0, static_cast<int>(j));
    }
    match = JetMatch{};
    if (sims.empty()) return -1;
    const size_t m = std::max<size_t>(1, sims.size() / 10);
    std::partial_sort(sims.begin(), sims.begin() + static_cast<std::ptrdiff_t>(m), sims.end(),
                      [](const auto& a, const auto& b) { return a.first > b.first; });
    int winner = -1;
    for (size_t c = 0; c < m; ++c) {
        const JetMatch one =
            bank.EstimateDisplacement(image, 1, &set.jets[static_cast<size_t>(sims[c].second)], first, last);
        if (one.similarity > match.similarity) {
            match = one;
            winner = sims[c].second;
        }
    }
    return winner;
}

// Drops the jets that, matched against training faces of other photos, win
// and put the point far from where the face has it: on an unseen face such a
// jet pulls the point away. Each face's point is looked up from its place and
// from 3 face pixels off it in the four directions; a jet whose wins land
// more often far (over 3 face pixels) than near (within 1.5) goes. Returns
// how many jets were dropped.
int PruneJets(TrackerCore& bank, const FeatureWindowTable& initial, const std::vector<JetQuery>& queries,
              const std::vector<std::vector<int>>& viewGroups, std::vector<PointJetSet>& jets,
              std::vector<std::vector<int>>& jetView) {
    FeatureWindowTable table = initial;
    table.Amend();
    constexpr double kFar = 3.0, kNear = 1.5;
    const Point2D64 starts[] = {{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}};
    int dropped = 0;
    for (int i = 0; i < P; ++i) {
        const FeatureWindow& row = table.rows[static_cast<size_t>(i)];
        PointJetSet& set = jets[static_cast<size_t>(i)];
        std::vector<int>& views = jetView[static_cast<size_t>(i)];
        std::vector<int> nearWins(set.jets.size(), 0), farWins(set.jets.size(), 0);
        for (const JetQuery& q : queries) {
            std::vector<char> usable(set.jets.size());
            for (size_t j = 0; j < set.jets.size(); ++j) {
                const std::vector<int>& g = viewGroups[static_cast<size_t>(views[j])];
                usable[j] = std::find(g.begin(), g.end(), q.group) == g.end();
            }
            const Point2D64 truth = q.points[static_cast<size_t>(i)];
            for (const Point2D64& o : starts) {
                GaborJet img;
                img.Allocate(80);
                const Point2D64 at{truth.x + o.x, truth.y + o.y};
                bank.ComputeJet(q.pyramid, static_cast<float>(at.x), static_cast<float>(at.y),
                                row.firstKernel, row.lastKernel, img);
                JetMatch mt;
                const int w = MatchWithWinner(bank, img, set, usable, row.firstKernel, row.lastKernel, mt);
                if (w < 0) continue;
                const double err = std::hypot(at.x + mt.dx - truth.x, at.y + mt.dy - truth.y);
                if (err > kFar) ++farWins[static_cast<size_t>(w)];
                if (err < kNear) ++nearWins[static_cast<size_t>(w)];
            }
        }
        PointJetSet kept;
        std::vector<int> keptViews;
        for (size_t j = 0; j < set.jets.size(); ++j) {
            if (farWins[j] > nearWins[j]) {
                ++dropped;
                continue;
            }
            kept.jets.push_back(std::move(set.jets[j]));
            keptViews.push_back(views[j]);
        }
        set = std::move(kept);
        views = std::move(keptViews);
    }
    return dropped;
}

}  // namespace

int RunShapeCommand(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: tracker-models shapes <landmarks-dir> <image-dir> <out-dir> [--variants N] "
                     "[--morphs N] [--morph-variants N] [--leave-out STEM[:FIRST-LAST],...] [--synthetic N] "
                     "[--synthetic-base neutral|real] [--real-weight N] [--lip-rule 0|1|2] [--max-modes N] "
                     "[--variance V] [--mode-limit SD] [--prune ROUNDS] [--frame-scale F] [--morph-faces N] "
                     "[--blend-all 0|1] [--seed N]\n");
        return 2;
    }
    const fs::path landmarkDir = argv[1], outDir = argv[3];
    int variants = kDefaultVariants, morphs = 0, morphVariants = kDefaultVariants, pruneRounds = 0;
    double maxFrameScale = 1;  // views framed on eyes up to this factor apart or together
    int morphFaces = 3;        // a blend averages 2 to this many faces
    bool blendAll = false;     // blends also of the faces that train jets only
    unsigned seed = 0;         // other random views and blends of the jets (to see how much a figure is luck)
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        if (opt == "--variants") variants = std::max(1, std::atoi(argv[i + 1]));
        if (opt == "--morphs") morphs = std::max(0, std::atoi(argv[i + 1]));
        if (opt == "--morph-variants") morphVariants = std::max(1, std::atoi(argv[i + 1]));
        if (opt == "--prune") pruneRounds = std::max(0, std::atoi(argv[i + 1]));
        if (opt == "--frame-scale") maxFrameScale = std::max(1.0, std::atof(argv[i + 1]));
        if (opt == "--morph-faces") morphFaces = std::max(2, std::atoi(argv[i + 1]));
        if (opt == "--blend-all") blendAll = std::atoi(argv[i + 1]) != 0;
        if (opt == "--seed") seed = static_cast<unsigned>(std::atoi(argv[i + 1]));
        ShapeOptions& o = g_options;
        if (opt == "--synthetic") o.synthetic = std::max(0, std::atoi(argv[i + 1]));
        if (opt == "--synthetic-base") o.syntheticFromReal = std::string(argv[i + 1]) == "real";
        if (opt == "--real-weight") o.realWeight = std::max(1, std::atoi(argv[i + 1]));
        if (opt == "--lip-rule") o.lipRule = std::atoi(argv[i + 1]);
        if (opt == "--max-modes") o.maxModes = std::max(1, std::atoi(argv[i + 1]));
        if (opt == "--variance") o.variance = std::atof(argv[i + 1]);
        if (opt == "--mode-limit") o.modeLimit = std::atof(argv[i + 1]);
    }
    std::vector<fs::path> imageDirs;
    {
        std::stringstream ss(argv[2]);
        std::string d;
        while (std::getline(ss, d, ':'))
            if (!d.empty()) imageDirs.emplace_back(d);
    }
    auto findImage = [&imageDirs](const std::string& name) {
        for (const fs::path& d : imageDirs)
            if (fs::exists(d / name)) return d / name;
        return fs::path(name);
    };
    // Training faces left out for a validation run: "stem" (a whole landmark
    // file) or "stem:first-last" (faces by their number in the file).
    struct LeaveOut {
        std::string stem;
        int first = 0, last = 1 << 30;
    };
    std::vector<LeaveOut> leaveOut;
    for (int i = 4; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) != "--leave-out") continue;
        std::stringstream ss(argv[i + 1]);
        std::string item;
        while (std::getline(ss, item, ',')) {
            if (item.empty()) continue;
            LeaveOut l;
            const size_t colon = item.find(':');
            l.stem = item.substr(0, colon);
            if (colon != std::string::npos) {
                const std::string range = item.substr(colon + 1);
                const size_t dash = range.find('-');
                l.first = std::atoi(range.c_str());
                l.last = dash == std::string::npos ? l.first : std::atoi(range.c_str() + dash + 1);
            }
            leaveOut.push_back(l);
        }
    }
    std::vector<Annotated> faces, leftOut;
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(landmarkDir))
        if (e.path().extension() == ".txt") files.push_back(e.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& p : files) {
        std::vector<Annotated> read;
        if (!ReadLandmarks(p, read)) {
            std::fprintf(stderr, "tracker-models: bad landmark file %s\n", p.c_str());
            return 1;
        }
        const bool heldOut = p.stem().string().find("heldout") != std::string::npos;
        const std::string stem = p.stem().string();
        const bool jetsOnly = stem.size() >= 9 && stem.compare(stem.size() - 9, 9, "-jetsonly") == 0;
        for (size_t i = 0; i < read.size(); ++i) {
            Annotated& a = read[i];
            a.heldOut = heldOut;
            a.jetsOnly = jetsOnly;
            a.group = PhotoGroup(a.image);
            for (const LeaveOut& l : leaveOut)
                if (l.stem == stem && static_cast<int>(i) >= l.first && static_cast<int>(i) <= l.last) {
                    a.heldOut = true;
                    a.leftOut = true;
                }
            const Annotated raw = a;
            Normalise(a.points);
            if (g_options.lipRule > 1) a.points = WithDerivedLips(a.points);
            faces.push_back(a);
            if (a.leftOut) leftOut.push_back(raw);
        }
    }

    // Shapes: the built-in neutral face turned and animated, plus the real faces.
    std::mt19937 rng(20260214);
    const Shape26 neutral = NeutralFace();
    std::vector<Shape26> shapes;
    // The real training faces in the neutral face's frame (the point depths
    // of the synthetic turns are in its units).
    std::vector<Shape26> realBases;
    for (const Annotated& a : faces) {
        if (a.heldOut || a.jetsOnly) continue;
        SubpixelShape x(P), ref(P);
        for (int i = 0; i < P; ++i) {
            x[i] = a.points[static_cast<size_t>(i)];
            ref[i] = neutral[static_cast<size_t>(i)];
        }
        std::vector<double> w(P, 1.0);
        AlignShapeWeighted(x, ref, w.data(), P);
        realBases.push_back(x.points);
    }
    for (int i = 0; i < g_options.synthetic; ++i) {
        const Shape26& base = g_options.syntheticFromReal && !realBases.empty()
                                  ? realBases[static_cast<size_t>(i) % realBases.size()]
                                  : neutral;
        shapes.push_back(Synthetic(rng, base));
    }
    for (const Annotated& a : faces)
        if (!a.heldOut && !a.jetsOnly)
            for (int k = 0; k < g_options.realWeight; ++k)  // weight the real faces
                shapes.push_back(g_options.lipRule > 0 ? WithDerivedLips(a.points) : a.points);
    std::vector<SubpixelShape> all;
    for (const Shape26& s : shapes)
        all.push_back(Subset(s, [] {
            std::vector<int> v(P);
            std::iota(v.begin(), v.end(), 0);
            return v;
        }()));
    Shape26 ref = neutral;
    Normalise(ref);
    const SubpixelShape meanAll = AlignAll(all, SubpixelShape{[&] {
                                               SubpixelShape s(P);
                                               for (int i = 0; i < P; ++i) s[i] = ref[static_cast<size_t>(i)];
                                               return s;
                                           }()});
    std::vector<Shape26> aligned;
    for (const SubpixelShape& s : all) aligned.push_back(s.points);
    const Shape26 fullMean = meanAll.points;

    const std::vector<ModelSpec> specs = {
        {0, {0, 1, 2, 6, 8, 9, 3, 4, 5, 20, 19, 17, 15, 16, 18, 7, 10, 11, 12, 13, 14, 21, 22, 23, 24}},
        {1, {4, 6, 5, 7}},
        {2, {16, 17, 15, 18}},
        {3, {10, 11, 24, 22, 21, 23, 25, 12}},
        {4, {2, 3}},
        {5, {13, 14}},
        {6, {8, 19, 20, 9}},
        {7, {4, 5, 15, 16, 8, 19, 9, 20, 10, 21, 24, 25}},
        {8, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25}},
        {9, {4, 5, 6, 7, 15, 16, 17, 18}},
        {10, {2, 3, 4, 5, 6, 7, 13, 14, 15, 16, 17, 18}},
        {11, {8, 9, 19, 20, 10, 21, 24, 25}},
        {12, {2, 3, 4, 5, 8, 9, 10}},
        {13, {13, 14, 15, 16, 19, 20, 21}},
        {14, {2, 13, 10, 21, 25}},
    };
    std::vector<ShapeModel> models;
    for (const ModelSpec& s : specs) models.push_back(BuildModel(s, aligned, fullMean));

    // Jets: every training face, augmented in scale, turn and light.
    FeatureWindowTable table = FeatureWindowTable::Initial();
    TrackerCore bank;
    std::vector<PointJetSet> jets(P);
    int views = 0;
    struct JetSource {
        cv::Mat image;
        Shape26 points;
        bool mayMirror = true;
        bool jetsOnly = false;
        int variants = 1;
        std::vector<int> groups;  // photo groups of the faces it shows
    };
    std::vector<std::string> groupNames;
    auto groupId = [&groupNames](const std::string& g) {
        const auto it = std::find(groupNames.begin(), groupNames.end(), g);
        if (it != groupNames.end()) return static_cast<int>(it - groupNames.begin());
        groupNames.push_back(g);
        return static_cast<int>(groupNames.size()) - 1;
    };
    std::vector<JetSource> sources;
    for (const Annotated& a : faces) {
        if (a.heldOut) continue;
        JetSource src;
        src.image = cv::imread(findImage(a.image).string(), cv::IMREAD_GRAYSCALE);
        if (src.image.empty()) {
            std::fprintf(stderr, "tracker-models: cannot read %s\n", a.image.c_str());
            return 1;
        }
        if (a.mirror) cv::flip(src.image, src.image, 1);
        // A face whose mirror image is held out is not mirrored: that would
        // train on the held-out face.
        for (const Annotated& h : faces)
            if (h.heldOut && h.image == a.image && h.mirror != a.mirror) src.mayMirror = false;
        src.points = a.points;
        src.jetsOnly = a.jetsOnly;
        src.groups = {groupId(a.group)};
        src.variants = variants;
        sources.push_back(std::move(src));
    }
    // Blends of a few training faces, each warped onto their mean shape: new
    // faces between the people of the photos, nearer an unseen face than any
    // one of them.
    std::vector<JetSource> blends;
    {
        std::vector<cv::Mat> faceImages;
        std::vector<Shape26> facePoints;
        std::vector<int> faceGroups;
        for (const JetSource& src : sources) {
            if (src.jetsOnly && !blendAll) continue;
            FaceFrame f;
            f.eyeA = src.points[0];
            f.eyeB = src.points[1];
            if (!NormalizeFace(f)) continue;
            cv::Mat face;
            WarpToFaceFrame(f, src.image, face);
            Shape26 fp(P);
            for (int i = 0; i < P; ++i)
                fp[static_cast<size_t>(i)] = ImageToFaceFrame(f, src.points[static_cast<size_t>(i)]);
            faceImages.push_back(face.clone());
            facePoints.push_back(fp);
            faceGroups.push_back(src.groups.front());
        }
        const int n = static_cast<int>(faceImages.size());
        std::mt19937 pickRng(20261214 + seed);
        if (seed != 0) rng.seed(seed);
        for (int b = 0; b < morphs && n >= 2; ++b) {
            std::vector<int> pick;
            const int k = 2 + static_cast<int>(pickRng() % static_cast<unsigned>(morphFaces - 1));
            while (static_cast<int>(pick.size()) < std::min(k, n)) {
                const int c = static_cast<int>(pickRng() % static_cast<unsigned>(n));
                if (std::find(pick.begin(), pick.end(), c) == pick.end()) pick.push_back(c);
            }
            Shape26 target(P, Point2D64{0, 0});
            for (int c : pick)
                for (int i = 0; i < P; ++i) {
                    target[static_cast<size_t>(i)].x +=
                        facePoints[static_cast<size_t>(c)][static_cast<size_t>(i)].x / pick.size();
                    target[static_cast<size_t>(i)].y +=
                        facePoints[static_cast<size_t>(c)][static_cast<size_t>(i)].y / pick.size();
                }
            const std::vector<cv::Vec3i> tris = Triangulate(target, kFaceImageSize);
            cv::Mat sum = cv::Mat::zeros(kFaceImageSize, kFaceImageSize, CV_32F);
            for (int c : pick) {
                cv::Mat warped, f32;
                WarpToShape(faceImages[static_cast<size_t>(c)], facePoints[static_cast<size_t>(c)], target,
                            tris, warped);
                warped.convertTo(f32, CV_32F, 1.0 / pick.size());
                sum += f32;
            }
            JetSource blend;
            sum.convertTo(blend.image, CV_8U);
            blend.points = target;
            blend.variants = morphVariants;
            for (int c : pick) blend.groups.push_back(faceGroups[static_cast<size_t>(c)]);
            Normalise(blend.points);
            if (g_options.lipRule > 1) blend.points = WithDerivedLips(blend.points);
            blends.push_back(std::move(blend));
        }
    }
    std::vector<std::vector<int>> viewGroups;  // per face view
    std::vector<std::vector<int>> jetView(P);  // per point and jet: its face view
    sources.insert(sources.end(), std::make_move_iterator(blends.begin()),
                   std::make_move_iterator(blends.end()));
    for (const JetSource& a : sources) {
        const cv::Mat& img = a.image;
        const bool mayMirror = a.mayMirror;
        const double eyeDistance = std::hypot(a.points[1].x - a.points[0].x, a.points[1].y - a.points[0].y);
        // Each face as it is, mirrored, and varied as a webcam varies it.
        for (int variant = 0; variant < a.variants; ++variant) {
            Variation v;
            if (variant == 1 && mayMirror) {
                v.mirror = true;
            } else if (variant >= 1) {
                v = RandomVariation(rng, mayMirror, eyeDistance, maxFrameScale);
            }
            cv::Mat aug;
            Shape26 pts, facePts;
            Vary(img, a.points, v, aug, pts);
            FacePyramid pyr;
            if (!FaceView(aug, pts, pyr, facePts, v.eyeShift, v.frameScale)) continue;
            ++views;
            viewGroups.push_back(a.groups);
            for (int i = 0; i < P; ++i) {
                const FeatureWindow& row = table.rows[static_cast<size_t>(i)];
                GaborJet j;
                j.Allocate(80);
                bank.ComputeJet(pyr, static_cast<float>(facePts[static_cast<size_t>(i)].x),
                                static_cast<float>(facePts[static_cast<size_t>(i)].y), row.firstKernel,
                                row.lastKernel, j);
                double n2 = 0;
                for (int k = row.firstKernel; k <= row.lastKernel; ++k)
                    n2 += static_cast<double>(j.coefficients[static_cast<size_t>(k)].magnitude) *
                          j.coefficients[static_cast<size_t>(k)].magnitude;
                j.norm = static_cast<float>(std::sqrt(n2));
                if (!(j.norm > 0)) continue;
                jets[static_cast<size_t>(i)].jets.push_back(j);
                jetView[static_cast<size_t>(i)].push_back(views - 1);
            }
        }
    }
    for (int round = 0; round < pruneRounds; ++round) {
        std::vector<JetQuery> queries;
        for (const Annotated& a : faces) {
            if (a.heldOut) continue;
            cv::Mat img = cv::imread(findImage(a.image).string(), cv::IMREAD_GRAYSCALE);
            if (a.mirror) cv::flip(img, img, 1);
            JetQuery q;
            q.group = groupId(a.group);
            if (!FaceView(img, a.points, q.pyramid, q.points)) continue;
            queries.push_back(std::move(q));
        }
        const int dropped = PruneJets(bank, table, queries, viewGroups, jets, jetView);
        std::printf("jet check round %d: %d jets dropped\n", round + 1, dropped);
        if (dropped == 0) break;
    }
    for (PointJetSet& s : jets) s.count = static_cast<int32_t>(s.jets.size());

    std::vector<uint8_t> jetBytes, shapeBytes;
    WriteGaborJets(jets, table, jetBytes);
    WriteShapeModels(models, shapeBytes);
    // The files must read back through the tracker's own readers.
    std::string error;
    std::vector<PointJetSet> jetsBack;
    std::vector<ShapeModel> modelsBack;
    if (!ParseGaborJets(jetBytes.data(), jetBytes.size(), table, jetsBack, error) ||
        !ParseShapeModels(shapeBytes.data(), shapeBytes.size(), modelsBack, error) ||
        !ValidateShapeModels(modelsBack, error)) {
        std::fprintf(stderr, "tracker-models: the built models do not read back: %s\n", error.c_str());
        return 1;
    }
    fs::create_directories(outDir);
    if (!WriteBytes(outDir / "gabor_jets.dat", jetBytes) ||
        !WriteBytes(outDir / "shape_models.dat", shapeBytes)) {
        std::fprintf(stderr, "tracker-models: cannot write into %s\n", outDir.c_str());
        return 1;
    }
    if (!leftOut.empty()) {
        // The left-out faces as a held-out landmark file, for tracker-eval --models.
        std::ofstream f(outDir / "left-out-heldout.txt", std::ios::trunc);
        for (const Annotated& a : leftOut) {
            f << a.image << (a.mirror ? " mirror" : "") << "\n";
            for (const Point2D64& q : a.points) f << q.x << " " << q.y << "\n";
        }
        std::printf("left out: %zu training faces -> %s\n", leftOut.size(),
                    (outDir / "left-out-heldout.txt").c_str());
    }
    std::printf("shapes: %zu training shapes (%zu from real faces), %d face views for jets\n", shapes.size(),
                shapes.size() - static_cast<size_t>(g_options.synthetic), views);
    for (const ShapeModel& m : models)
        std::printf("  model tag %2d: %2d points, %2d modes, refWidth %.3f\n", m.modelTag, m.pointCount,
                    m.modeCount, m.refWidth);

    // Left-out faces: where one jet match puts each point (2 to 25) from its
    // place and from 3 face pixels off it; the tracker's corrections follow it.
    {
        FeatureWindowTable amended = table;
        amended.Amend();
        const Point2D64 starts[] = {{0, 0}, {3, 0}, {-3, 0}, {0, 3}, {0, -3}};
        double atTruth = 0, fromOff = 0, simSum = 0;
        int n = 0;
        for (const Annotated& a : faces) {
            if (!a.leftOut) continue;
            cv::Mat img = cv::imread(findImage(a.image).string(), cv::IMREAD_GRAYSCALE);
            if (img.empty()) continue;
            if (a.mirror) cv::flip(img, img, 1);
            // At a webcam's size: eyes 45 pixels apart.
            const double k = 45.0 / std::hypot(a.points[1].x - a.points[0].x, a.points[1].y - a.points[0].y);
            cv::Mat small;
            cv::resize(img, small, cv::Size(), k, k, k < 1 ? cv::INTER_AREA : cv::INTER_LINEAR);
            Shape26 pts = a.points;
            for (Point2D64& q : pts) q = {q.x * k, q.y * k};
            FacePyramid pyr;
            Shape26 facePts;
            if (!FaceView(small, pts, pyr, facePts)) continue;
            for (int i = 2; i < P; ++i) {
                const FeatureWindow& row = amended.rows[static_cast<size_t>(i)];
                const Point2D64 truth = facePts[static_cast<size_t>(i)];
                const PointJetSet& set = jets[static_cast<size_t>(i)];
                for (const Point2D64& o : starts) {
                    GaborJet j;
                    j.Allocate(80);
                    bank.ComputeJet(pyr, static_cast<float>(truth.x + o.x), static_cast<float>(truth.y + o.y),
                                    row.firstKernel, row.lastKernel, j);
                    const JetMatch m =
                        bank.EstimateDisplacement(j, static_cast<int>(set.jets.size()), set.jets.data(),
                                                  row.firstKernel, row.lastKernel);
                    const double e = std::hypot(o.x + m.dx, o.y + m.dy);
                    (o.x == 0 && o.y == 0 ? atTruth : fromOff) += e;
                    simSum += m.similarity;
                }
            }
            ++n;
        }
        if (n > 0)
            std::printf(
                "left-out faces: %d; one jet match from the point: %.3f face pixels off, from 3 px off: "
                "%.3f (mean similarity %.3f)\n",
                n, atTruth / (n * (P - 2)), fromOff / (4.0 * n * (P - 2)), simSum / (5.0 * n * (P - 2)));
    }
    // Held-out faces: how far the jets pull a displaced point back, and how
    // well the whole-face model reproduces the real shape.
    double sumBefore = 0, sumAfter = 0, sumSim = 0, sumModel = 0, sumMean = 0;
    int heldOut = 0;
    for (const Annotated& a : faces) {
        if (!a.heldOut) continue;
        cv::Mat img = cv::imread(findImage(a.image).string(), cv::IMREAD_GRAYSCALE);
        if (img.empty()) continue;
        if (a.mirror) cv::flip(img, img, 1);
        cv::Mat aug;
        Shape26 pts, facePts;
        Augment(img, a.points, 0.9, 3.0, 0.9, 10, aug, pts);
        FacePyramid pyr;
        if (!FaceView(aug, pts, pyr, facePts)) continue;
        FeatureWindowTable amended = table;
        amended.Amend();
        double before = 0, after = 0, sim = 0;
        for (int i = 2; i < P; ++i) {
            const FeatureWindow& row = amended.rows[static_cast<size_t>(i)];
            const Point2D64 truth = facePts[static_cast<size_t>(i)];
            const Point2D64 start{truth.x + 3, truth.y - 2};
            GaborJet j;
            j.Allocate(80);
            bank.ComputeJet(pyr, static_cast<float>(start.x), static_cast<float>(start.y), row.firstKernel,
                            row.lastKernel, j);
            const PointJetSet& set = jets[static_cast<size_t>(i)];
            const JetMatch m =
                bank.EstimateDisplacement(j, set.count, set.jets.data(), row.firstKernel, row.lastKernel);
            before += std::hypot(start.x - truth.x, start.y - truth.y);
            after += std::hypot(start.x + m.dx - truth.x, start.y + m.dy - truth.y);
            sim += m.similarity;
        }
        sumBefore += before / (P - 2);
        sumAfter += after / (P - 2);
        sumSim += sim / (P - 2);
        // Whole-face model: align the mean to the real shape and project it.
        const ShapeModel& m0 = models[0];
        SubpixelShape x = Subset(a.points, m0.pointIndex), mean = m0.meanShape;
        const ShapePose pose = AlignShapeWeighted(mean, x, m0.pointValues.data(), m0.pointCount);
        double err0 = 0;
        for (int k = 0; k < m0.pointCount; ++k) err0 += std::hypot(mean[k].x - x[k].x, mean[k].y - x[k].y);
        cv::Mat dx(2 * m0.pointCount, 1, CV_64F);
        const ShapePose back{1 / pose.s, -pose.theta, 0, 0};
        for (int k = 0; k < m0.pointCount; ++k) {
            const Point2D64 z = ApplyPose(back, {x[k].x - pose.tx, x[k].y - pose.ty});
            dx.at<double>(2 * k) = z.x - m0.meanShape[k].x;
            dx.at<double>(2 * k + 1) = z.y - m0.meanShape[k].y;
        }
        cv::Mat b = m0.modeMatrixInverse * dx;
        for (int j = 0; j < m0.modeCount; ++j)
            b.at<double>(j) = std::clamp(b.at<double>(j), -m0.modeValues[static_cast<size_t>(j)],
                                         m0.modeValues[static_cast<size_t>(j)]);
        cv::Mat d = m0.pdm.modes * b;
        double err1 = 0;
        for (int k = 0; k < m0.pointCount; ++k) {
            const Point2D64 q = ApplyPose(
                pose, {m0.meanShape[k].x + d.at<double>(2 * k), m0.meanShape[k].y + d.at<double>(2 * k + 1)});
            err1 += std::hypot(q.x - x[k].x, q.y - x[k].y);
        }
        // In face-frame pixels, like the jet figures (eye distance about 53).
        const double toFace =
            256.0 / 4.8 / std::hypot(a.points[1].x - a.points[0].x, a.points[1].y - a.points[0].y);
        sumModel += err1 / m0.pointCount * toFace;
        sumMean += err0 / m0.pointCount * toFace;
        ++heldOut;
    }
    if (heldOut > 0) {
        std::printf("held-out faces: %d\n", heldOut);
        std::printf(
            "  jet search from 3 px right and 2 px up: %.2f -> %.2f face pixels off (mean similarity %.2f)\n",
            sumBefore / heldOut, sumAfter / heldOut, sumSim / heldOut);
        std::printf("  whole-face model: %.2f face pixels off (its mean shape alone %.2f)\n",
                    sumModel / heldOut, sumMean / heldOut);
    }
    return 0;
}

}  // namespace trackermodels
