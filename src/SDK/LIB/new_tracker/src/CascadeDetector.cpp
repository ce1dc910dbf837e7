#include "tracker/CascadeDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <opencv2/imgproc.hpp>

#include "ByteReader.h"
#include "base/Path.h"

namespace tracker {

namespace {
constexpr size_t kMaxModelFileSize = 64u << 20;
constexpr int32_t kStageEndTag = 999;
constexpr int kMaxStageEntries = 100000;

// Sum of the pixels in rows r0..r0+rows-1, columns c0..c0+cols-1 of an
// exclusive integral image.
inline double RectSum(const cv::Mat& s, int r0, int c0, int rows, int cols) {
    const double* top = s.ptr<double>(r0);
    const double* bot = s.ptr<double>(r0 + rows);
    return bot[c0 + cols] - bot[c0] - top[c0 + cols] + top[c0];
}

bool ValidRect(const CascadeRect& r, int32_t weight) {
    if (weight == 0) return true;  // unused rectangle
    return r.row >= FaceCascade::kRectRowMin && r.col >= 0 && r.rows >= 1 && r.cols >= 1 &&
           r.row <= FaceCascade::kRectLimit && r.col <= FaceCascade::kRectLimit &&
           r.rows <= FaceCascade::kRectLimit - r.row && r.cols <= FaceCascade::kRectLimit - r.col;
}
}  // namespace

bool ReadModelFileBytes(const char* path, std::vector<uint8_t>& bytes) {
    bytes.clear();
    if (path == nullptr) return false;
    std::unique_ptr<FILE, int (*)(FILE*)> f(dova::openFile(path, "rb"), &std::fclose);
    if (!f) return false;
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f.get())) > 0) {
        if (bytes.size() + n > kMaxModelFileSize) return false;
        bytes.insert(bytes.end(), buf, buf + n);
    }
    return std::ferror(f.get()) == 0;
}

// ---------------------------------------------------------------- merging

bool OverlapAtLeast(const CandidateBox& a, const CandidateBox& b, double threshold) {
    const double ix = std::max(0, std::min(a.x2, b.x2) - std::max(a.x1, b.x1));
    const double iy = std::max(0, std::min(a.y2, b.y2) - std::max(a.y1, b.y1));
    const double inter = ix * iy;
    const double area1 =
        std::fabs(static_cast<double>(a.x2 - a.x1)) * std::fabs(static_cast<double>(a.y2 - a.y1));
    const double area2 =
        std::fabs(static_cast<double>(b.x2 - b.x1)) * std::fabs(static_cast<double>(b.y2 - b.y1));
    const double uni = area1 + area2 - inter;
    if (!(uni > 0)) return false;
    return inter / uni >= threshold;
}

void MergeCandidates(std::vector<CandidateBox>& boxes, double threshold) {
    size_t counter = 0;
    std::vector<CandidateBox> rest;
    while (counter < boxes.size()) {
        const CandidateBox seed = boxes.front();
        long long sx1 = seed.x1, sy1 = seed.y1, sx2 = seed.x2, sy2 = seed.y2;
        long long members = 1;
        long long support = seed.support;
        rest.clear();
        for (size_t i = 1; i < boxes.size(); ++i) {
            const CandidateBox& b = boxes[i];
            if (OverlapAtLeast(seed, b, threshold)) {
                sx1 += b.x1;
                sy1 += b.y1;
                sx2 += b.x2;
                sy2 += b.y2;
                ++members;
                support += b.support;
            } else {
                rest.push_back(b);
            }
        }
        rest.push_back({static_cast<int>(sx1 / members), static_cast<int>(sy1 / members),
                        static_cast<int>(sx2 / members), static_cast<int>(sy2 / members),
                        static_cast<int>(std::min<long long>(support, std::numeric_limits<int>::max()))});
        boxes.swap(rest);
        ++counter;
    }
}

const CandidateBox* WidestSupportedBox(const std::vector<CandidateBox>& boxes, int minSupport) {
    const CandidateBox* best = nullptr;
    for (const CandidateBox& b : boxes) {
        if (b.support < minSupport) continue;
        if (best == nullptr || b.x2 - b.x1 > best->x2 - best->x1) best = &b;
    }
    return best;
}

// ---------------------------------------------------------------- face cascade

bool FaceCascade::ReadCascadeFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) return false;
    return ParseCascade(bytes.data(), bytes.size());
}

bool FaceCascade::ParseCascade(const uint8_t* data, size_t size) {
    return NoThrow([&]() -> bool {
        ByteReader in(data, size);
        std::vector<CascadeStage> stages;
        size_t total = 0;
        while (!in.atEnd()) {
            int32_t n = 0;
            if (!in.i32(n) || n < 1 || n > kMaxStageEntries) return false;
            CascadeStage stage;
            bool ended = false;
            for (int32_t e = 0; e < n; ++e) {
                int32_t tag = 0;
                if (!in.i32(tag)) return false;
                if (tag == kStageEndTag) {
                    // The marker closes the stage and must be its last entry.
                    if (e != n - 1 || !in.f32(stage.threshold)) return false;
                    ended = true;
                    break;
                }
                CascadeClassifier c;
                for (int k = 0; k < 3; ++k) {
                    if (!in.i32(c.rect[k].row) || !in.i32(c.rect[k].col) || !in.i32(c.rect[k].rows) ||
                        !in.i32(c.rect[k].cols) || !in.i32(c.weight[k])) {
                        return false;
                    }
                }
                if (!in.i32(c.parity) || !in.f32(c.threshold) || !in.f32(c.alpha)) return false;
                for (int k = 0; k < 3; ++k) {
                    if (!ValidRect(c.rect[k], c.weight[k])) return false;
                }
                if (++total > static_cast<size_t>(kMaxStageEntries)) return false;
                stage.classifiers.push_back(c);
            }
            if (!ended) return false;  // a stage without its end marker has no threshold
            stages.push_back(std::move(stage));
        }
        if (stages.empty()) return false;
        int minRow = 0;
        for (const CascadeStage& st : stages)
            for (const CascadeClassifier& c : st.classifiers)
                for (int k = 0; k < 3; ++k)
                    if (c.weight[k] != 0) minRow = std::min(minRow, c.rect[k].row);
        m_firstRow = std::max(1, -minRow);
        m_stages = std::move(stages);
        return true;
    });
}

void FaceCascade::LayOutPyramid(cv::Size frame) {
    m_frameSize = frame;
    int m = std::min(frame.width, frame.height);
    m_levelCount = 0;
    while (m >= kWindow) {
        m = static_cast<int>(m / 1.2);
        ++m_levelCount;
    }
    m_levelSizes.assign(static_cast<size_t>(m_levelCount), cv::Size(0, 0));
    m_levels.assign(static_cast<size_t>(m_levelCount), cv::Mat());
    cv::Size s = frame;
    for (int k = 0; k < m_levelCount; ++k) {
        if (k > 0) s = cv::Size(static_cast<int>(s.width / 1.2), static_cast<int>(s.height / 1.2));
        m_levelSizes[static_cast<size_t>(k)] = s;
    }
}

bool FaceCascade::EvaluateWindow(const cv::Mat& sum, const cv::Mat& sqsum, int x, int y) const {
    constexpr double kArea = kWindow * kWindow;
    const double mean = RectSum(sum, y, x, kWindow, kWindow) / kArea;
    const double sd = std::sqrt(std::fabs(RectSum(sqsum, y, x, kWindow, kWindow) / kArea - mean * mean));
    if (sd < 10.0) return false;
    const double inv = 1.0 / sd;
    for (const CascadeStage& st : m_stages) {
        double S = 0;
        for (const CascadeClassifier& c : st.classifiers) {
            double v = 0;
            for (int k = 0; k < 3; ++k) {
                if (c.weight[k] == 0) continue;
                const CascadeRect& r = c.rect[k];
                const double f = (RectSum(sum, y + r.row, x + r.col, r.rows, r.cols) -
                                  static_cast<double>(r.rows) * r.cols * mean) *
                                 inv;
                v += c.weight[k] * f;
            }
            v *= c.parity;
            if (v < static_cast<double>(c.parity) * c.threshold) S += c.alpha;
        }
        if (!(S > m_stageFactor * st.threshold)) return false;
    }
    return true;
}

void FaceCascade::ScanPyramid(const cv::Mat& colour, int firstLevel, int lastLevel) {
    m_candidates.clear();
    if (colour.empty() || colour.type() != CV_8UC3 || m_stages.empty()) return;
    colour.copyTo(m_frame);
    if (m_levelCount == 0 || m_frameSize != colour.size()) LayOutPyramid(colour.size());
    // A frame smaller than the window has no level to scan.
    if (m_levelCount == 0) return;
    // The scan's gray weights the first byte as blue.
    cv::cvtColor(m_frame, m_levels[0], cv::COLOR_BGR2GRAY);
    const int end = std::min(m_levelCount, lastLevel);
    for (int k = std::max(firstLevel, 1); k < end; ++k) {
        cv::resize(m_levels[0], m_levels[static_cast<size_t>(k)], m_levelSizes[static_cast<size_t>(k)], 0, 0,
                   cv::INTER_LINEAR);
    }
    const int fw = colour.cols, fh = colour.rows;
    const float fmin = static_cast<float>(std::min(fw, fh));
    for (int k = std::max(firstLevel, 0); k < end; ++k) {
        const cv::Mat& level = m_levels[static_cast<size_t>(k)];
        const float r = static_cast<float>(std::min(level.cols, level.rows)) / fmin;
        const int aw = std::min(level.cols, static_cast<int>(fw * r));
        const int ah = std::min(level.rows, static_cast<int>(fh * r));
        if (aw <= kRectLimit || ah <= kRectLimit) continue;
        cv::integral(level(cv::Rect(0, 0, aw, ah)), m_sum, m_sqsum, CV_64F, CV_64F);
        for (int x = 1; x < aw - kWindow; ++x) {
            for (int y = m_firstRow; y < ah - kWindow; y += 2) {
                if (!EvaluateWindow(m_sum, m_sqsum, x, y)) continue;
                if (static_cast<int>(m_candidates.size()) >= kMaxCandidates) return;
                m_candidates.push_back({static_cast<int>(x / r), static_cast<int>(y / r),
                                        static_cast<int>((x + kWindow) / r),
                                        static_cast<int>((y + kWindow) / r)});
            }
        }
    }
}

// ---------------------------------------------------------------- eye classifier

bool EyeClassifier::ReadEyeClassifierFile(const char* path) {
    std::vector<uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) return false;
    return Parse(bytes.data(), bytes.size());
}

bool EyeClassifier::Parse(const uint8_t* data, size_t size) {
    return NoThrow([&]() -> bool {
        ByteReader in(data, size);
        std::vector<EyeStage> stages;
        int total = 0;
        while (!in.atEnd()) {
            EyeStage st;
            int32_t n = 0;
            if (!in.i32(n) || n < 0 || n > kMaxLearnersPerStage) return false;
            if (!in.i32(st.kind) || st.kind != 1) return false;
            if (!in.i32(st.chain) || !in.i32(st.spare)) return false;
            total += n;
            if (total > kMaxLearners) return false;
            // Each learner needs at least 7 fields, 361 weights and one table value.
            if (in.remaining() / (4u * (8 + kEyeFeatureCount)) < static_cast<size_t>(n)) return false;
            st.learners.resize(static_cast<size_t>(n));
            for (EyeLearner& l : st.learners) {
                if (!in.f32(l.c) || !in.f32(l.spare[0]) || !in.f32(l.spare[1]) || !in.f32(l.lower) ||
                    !in.f32(l.upper) || !in.f32(l.bins) || !in.i32(l.tableSize)) {
                    return false;
                }
                if (l.tableSize < 1 || l.upper < l.lower || l.bins < 0) return false;
                // The largest index the clamped projection can reach must be in the table.
                const double top = std::trunc((static_cast<double>(l.upper) - l.lower) * l.bins + 0.5);
                if (!(top >= 0) || top >= l.tableSize) return false;
                if (in.remaining() / 4u <
                    static_cast<size_t>(kEyeFeatureCount) + static_cast<size_t>(l.tableSize)) {
                    return false;
                }
                l.weights.resize(kEyeFeatureCount);
                for (double& w : l.weights) {
                    float f;
                    if (!in.f32(f)) return false;
                    w = f;
                }
                l.table.resize(static_cast<size_t>(l.tableSize));
                double m = 100.0;
                for (double& t : l.table) {
                    float f;
                    if (!in.f32(f)) return false;
                    t = f;
                    if (t > -3.9 && t < m) m = t;
                }
                for (double& t : l.table) {
                    if (t < m) t = m;
                }
                st.sumC += l.c;
            }
            for (EyeLearner& l : st.learners) {
                l.nonZero.clear();
                for (int i = 0; i < kEyeFeatureCount; ++i) {
                    if (std::fabs(l.weights[static_cast<size_t>(i)]) > 1e-7) l.nonZero.push_back(i);
                }
            }
            stages.push_back(std::move(st));
        }
        if (stages.empty()) return false;
        m_stages = std::move(stages);
        return true;
    });
}

double EyeClassifier::Evaluate(const double* f) const {
    if (m_stages.empty()) return 1.0;
    double g = 0.01;
    double R = 0;
    for (const EyeStage& st : m_stages) {
        if (!(g > 0)) break;
        double Q = 0;
        for (const EyeLearner& l : st.learners) {
            double P = 0;
            for (int i : l.nonZero) P += f[i] * l.weights[static_cast<size_t>(i)];
            P = std::clamp(P, static_cast<double>(l.lower), static_cast<double>(l.upper));
            const int idx = static_cast<int>((P - l.lower) * l.bins + 0.5);
            Q += 0.5 * (l.table[static_cast<size_t>(std::clamp(idx, 0, l.tableSize - 1))] - l.c);
        }
        R = (st.chain == 1) ? R + Q : Q;
        g = R - std::max(std::fabs(st.factor * st.sumC), static_cast<double>(st.floor));
    }
    return g;
}

void ExtractEyeFeatures(const cv::Mat& img, int x, int y, double mean, double sd, double* features) {
    constexpr int W = 19;
    if (sd < 10.0) {
        for (int i = 0; i < kEyeFeatureCount; ++i) features[i] = -1000.0;
        return;
    }
    const double k = 100.0 / sd;
    int i = 0;
    for (int row = W - 1; row >= 0; --row) {
        const uint8_t* p = img.ptr<uint8_t>(y + row) + x;
        for (int col = 0; col < W; ++col) features[i++] = (p[col] - mean) * k;
    }
}

// ---------------------------------------------------------------- eye finder

void EyeFinder::SearchAtScale(const cv::Mat& crop, cv::Rect region, double s, double r, int index,
                              bool record, const EyeClassifier& classifier, std::vector<EyeCandidate>& out) {
    const int rw = static_cast<int>(crop.cols * r);
    const int rh = static_cast<int>(crop.rows * r);
    if (rw < window + 10 || rh < window + 10 || rw >= 310 || rh >= 310) return;
    cv::resize(crop, m_resized, cv::Size(rw, rh), 0, 0, cv::INTER_LINEAR);
    cv::integral(m_resized, m_sum, m_sqsum, CV_64F, CV_64F);
    const double area = window * window;
    double features[kEyeFeatureCount];
    for (int x = 1; x < (rw - 20) / 2; x += stepX) {
        for (int y = 1; y < (rh - 20) / 2; y += stepY) {
            const double mean = RectSum(m_sum, y, x, window, window) / area;
            const double sd =
                std::sqrt(std::fabs(RectSum(m_sqsum, y, x, window, window) / area - mean * mean));
            ExtractEyeFeatures(m_resized, x, y, mean, sd, features);
            const double g = classifier.Evaluate(features);
            if (g >= 1e-5) {
                EyeCandidate c;
                c.x = region.x + static_cast<int>(x * s / window);
                c.y = region.y + static_cast<int>(y * s / window);
                c.width = c.height = static_cast<int>(s);
                c.confidence = std::exp(g) / (1.0 + std::exp(g));
                out.push_back(c);
                // Every scale that found an eye is recorded once. (Recording a
                // scale only while all smaller ones had found one left the mirrored
                // pass without scales whenever the smallest scale missed.)
                if (record && index >= m_lastRecordedIndex + 1 && m_scales.size() < 12) {
                    m_scales.push_back(r);
                    m_lastRecordedIndex = index;
                }
            }
        }
    }
}

std::vector<EyeCandidate> EyeFinder::SearchEyeCandidates(const cv::Mat& gray, cv::Rect region, int base,
                                                         const EyeClassifier& classifier) {
    std::vector<EyeCandidate> out;
    m_scales.clear();
    m_lastRecordedIndex = -1;
    region &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (region.width <= 0 || region.height <= 0 || base <= 0) return out;
    const cv::Mat crop = gray(region).clone();
    for (int i = 0; i < scaleCount; ++i) {
        const double s = std::pow(scaleBase, i - 1) * base;
        SearchAtScale(crop, region, s, window / s, i, true, classifier, out);
    }
    return out;
}

std::vector<EyeCandidate> EyeFinder::SearchEyeCandidatesAtScales(const cv::Mat& gray, cv::Rect region,
                                                                 const EyeClassifier& classifier) {
    std::vector<EyeCandidate> out;
    region &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (region.width <= 0 || region.height <= 0) return out;
    const cv::Mat crop = gray(region).clone();
    for (size_t i = 0; i < m_scales.size(); ++i) {
        const double r = m_scales[i];
        SearchAtScale(crop, region, window / r, r, static_cast<int>(i), false, classifier, out);
    }
    return out;
}

cv::Rect ScoreEyeCandidates(const std::vector<EyeCandidate>& cands, int x, int y, int w, int h, double ux,
                            bool strict) {
    double sw = 0, sx = 0, sy = 0, sww = 0, shh = 0;
    const double quarter = w / 4;
    for (const EyeCandidate& c : cands) {
        if (strict ? !(c.width > 0) : c.width == 0) continue;
        // A margin too large for the logistic gives no confidence at all.
        if (!std::isfinite(c.confidence)) continue;
        const double u = static_cast<double>(c.x + c.width / 2 - x) / w - ux;
        const double v = static_cast<double>(c.y + c.height / 2 - y) / h - 0.3;
        const double a = std::fabs(c.width - quarter) / std::max(static_cast<double>(c.width), quarter);
        const double d = 4 * u * u + v * v + 0.25 * a * a;
        if (strict ? !(d < 0.18) : !(d <= 0.18)) continue;
        const double wt = std::exp(-25 * d) * c.confidence;
        sw += wt;
        sx += wt * c.x;
        sy += wt * c.y;
        sww += wt * c.width;
        shh += wt * c.height;
    }
    if (!(sw > 1e-7) || !std::isfinite(sw)) return cv::Rect(0, 0, 0, 0);
    const double mx = sx / sw, my = sy / sw, mw = sww / sw, mh = shh / sw;
    constexpr double kLimit = 1 << 30;  // every mean lies between candidate values
    for (double m : {mx, my, mw, mh})
        if (!(std::fabs(m) < kLimit)) return cv::Rect(0, 0, 0, 0);
    return cv::Rect(static_cast<int>(mx), static_cast<int>(my), static_cast<int>(mw), static_cast<int>(mh));
}

void EyeFinder::FindEyes(const cv::Mat& gray, int x, int y, int w, int h, const EyeClassifier& classifier,
                         cv::Rect& a, cv::Rect& b) {
    a = b = cv::Rect(0, 0, 0, 0);
    m_scales.clear();
    m_lastRecordedIndex = -1;
    if (w <= 0 || h <= 0 || gray.empty()) return;
    const cv::Rect region(x, static_cast<int>(y + 0.05 * h), static_cast<int>(0.9 * w),
                          static_cast<int>(0.65 * h));
    const int base = w / 4;
    std::vector<EyeCandidate> first = SearchEyeCandidates(gray, region, base, classifier);
    b = ScoreEyeCandidates(first, x, y, w, h, 0.3, false);

    // The other eye: the same search on the mirrored picture.
    cv::Mat mirrored;
    cv::flip(gray, mirrored, 1);
    const cv::Rect mregion(gray.cols - x - region.width, region.y, region.width, region.height);
    std::vector<EyeCandidate> second = SearchEyeCandidatesAtScales(mirrored, mregion, classifier);
    for (EyeCandidate& c : second) c.x = gray.cols - c.width - c.x;
    a = ScoreEyeCandidates(second, x, y, w, h, 0.7, true);

    if (a.width != 0 && b.width != 0) {
        const long long dx = a.x - b.x, dy = a.y - b.y;
        const double D = 1.0224948875255624 * std::sqrt(static_cast<double>(dx * dx + dy * dy));
        a.x += static_cast<int>(0.0276 * D);
        a.y += static_cast<int>(0.0641 * D);
        b.x -= static_cast<int>(0.0057 * D);
        b.y += static_cast<int>(0.0624 * D);
    }
}

// ---------------------------------------------------------------- detector

bool CascadeDetector::Load(const char* facePath, const char* eyePath) {
    if (!m_cascade.ReadCascadeFile(facePath)) return false;
    m_finder = EyeFinder();
    return m_eyes.ReadEyeClassifierFile(eyePath);
}

bool CascadeDetector::Detect(const cv::Mat& colour, const cv::Mat& gray) {
    m_face = cv::Rect();
    m_eyeA = m_eyeB = cv::Point();
    return NoThrow([&]() -> bool {
        m_cascade.ScanPyramid(colour, 6, FaceCascade::kMaxLevels);
        std::vector<CandidateBox>& boxes = m_cascade.candidates();
        MergeCandidates(boxes, 0.4);
        const CandidateBox* best = WidestSupportedBox(boxes, m_minFaceSupport);
        if (best == nullptr) return false;
        m_face = cv::Rect(best->x1, best->y1, best->x2 - best->x1, best->y2 - best->y1);
        cv::Rect a, b;
        m_finder.FindEyes(gray, m_face.x, m_face.y, m_face.width, m_face.height, m_eyes, a, b);
        m_eyeA = cv::Point(b.x + (b.width >> 1), b.y + (b.height >> 1));
        m_eyeB = cv::Point(a.x + (a.width >> 1), a.y + (a.height >> 1));
        return true;
    });
}

}  // namespace tracker
