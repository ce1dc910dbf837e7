#include "tracker/CascadeDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include <opencv2/imgproc.hpp>

#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Exclusive integral images (row 0 and column 0 zero) of the w x h top-left
// area of an 8-bit image, row stride `stride`. They are summed modulo 2^32: a
// window's sums stay far below 2^32, so its sums taken from these come out
// exact for any image size, the same integers the double images held.
void IntegralModulo32(const cv::Mat& img, int w, int h, int stride, std::vector<uint32_t>& sum,
                      std::vector<uint32_t>& sqsum) {
    // Four spare values at the end: the face scan reads windows four at a time
    // and may read past the last row for columns beyond the level.
    const size_t n = static_cast<size_t>(h + 1) * static_cast<size_t>(stride) + 4;
    if (sum.size() < n) sum.resize(n);
    if (sqsum.size() < n) sqsum.resize(n);
    std::fill_n(sum.begin(), w + 1, 0u);
    std::fill_n(sqsum.begin(), w + 1, 0u);
    for (int r = 0; r < h; ++r) {
        const uint8_t* p = img.ptr<uint8_t>(r);
        const uint32_t* above = sum.data() + static_cast<size_t>(r) * stride;
        const uint32_t* aboveSq = sqsum.data() + static_cast<size_t>(r) * stride;
        uint32_t* row = sum.data() + static_cast<size_t>(r + 1) * stride;
        uint32_t* rowSq = sqsum.data() + static_cast<size_t>(r + 1) * stride;
        uint32_t s = 0, sq = 0;
        row[0] = rowSq[0] = 0;
        for (int c = 0; c < w; ++c) {
            const uint32_t v = p[c];
            s += v;
            sq += v * v;
            row[c + 1] = above[c + 1] + s;
            rowSq[c + 1] = aboveSq[c + 1] + sq;
        }
    }
}

// Sum of a rectangle whose corners lie at these offsets from p (modulo 2^32,
// exact for a window's rectangle).
inline double CornerSum(const uint32_t* p, int32_t topLeft, int32_t topRight, int32_t bottomLeft,
                        int32_t bottomRight) {
    return static_cast<double>(p[bottomRight] - p[bottomLeft] - p[topRight] + p[topLeft]);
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
    // Read by the file's size in one go (one more byte shows the end); a file
    // whose size the system does not tell is read in growing steps.
    size_t expected = 0;
    struct stat st {};
    if (::fstat(::fileno(f.get()), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        expected = std::min(static_cast<size_t>(st.st_size), kMaxModelFileSize);
    size_t have = 0;
    for (;;) {
        if (have == bytes.size()) {
            if (have > kMaxModelFileSize) return false;
            bytes.resize(std::min(std::max({have * 2, expected + 1, size_t(65536)}), kMaxModelFileSize + 1));
        }
        const size_t want = bytes.size() - have;
        const size_t n = std::fread(bytes.data() + have, 1, want, f.get());
        have += n;
        if (n < want) break;
    }
    bytes.resize(have);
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
        m_stages.swap(stages);
        LayOutStages();
        return true;
    });
}

void FaceCascade::LayOutStages() {
    std::vector<ScanClassifier> classifiers;
    std::vector<ScanStage> stages;
    for (const CascadeStage& st : m_stages) {
        stages.push_back(
            {classifiers.size(), st.classifiers.size(), m_stageFactor * static_cast<double>(st.threshold)});
        for (const CascadeClassifier& c : st.classifiers) {
            ScanClassifier sc{};
            for (int k = 0; k < 3; ++k) {
                if (c.weight[k] == 0) continue;
                const CascadeRect& r = c.rect[k];
                ScanRect& out = sc.rects[sc.rectCount++];
                out.row = r.row;
                out.col = r.col;
                out.rows = r.rows;
                out.cols = r.cols;
                out.area = static_cast<double>(r.rows) * r.cols;
                out.weight = c.weight[k];
            }
            sc.parity = c.parity;
            sc.parityThreshold = static_cast<double>(c.parity) * c.threshold;
            sc.alpha = c.alpha;
            classifiers.push_back(sc);
        }
    }
    m_scanClassifiers.swap(classifiers);
    m_scanStages.swap(stages);
    m_stride = 0;  // offsets not laid out yet
}

void FaceCascade::SetStride(int stride) {
    if (stride == m_stride) return;
    for (ScanClassifier& c : m_scanClassifiers) {
        for (int k = 0; k < c.rectCount; ++k) {
            ScanRect& r = c.rects[k];
            r.topLeft = r.row * stride + r.col;
            r.topRight = r.topLeft + r.cols;
            r.bottomLeft = r.topLeft + r.rows * stride;
            r.bottomRight = r.bottomLeft + r.cols;
        }
    }
    m_stride = stride;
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

template <typename RectSumFn>
bool FaceCascade::PassesStages(const RectSumFn& rectSum, double mean, double inv) const {
    const ScanClassifier* c = m_scanClassifiers.data();
    for (const ScanStage& st : m_scanStages) {
        double S = 0;
        for (const ScanClassifier* end = c + st.count; c != end; ++c) {
            double v = 0;
            for (int k = 0; k < c->rectCount; ++k) {
                const ScanRect& r = c->rects[k];
                const double f = (rectSum(r) - r.area * mean) * inv;
                v += r.weight * f;
            }
            v *= c->parity;
            if (v < c->parityThreshold) S += c->alpha;
        }
        if (!(S > st.limit)) return false;
    }
    return true;
}

bool FaceCascade::EvaluateWindow(const cv::Mat& sum, const cv::Mat& sqsum, int x, int y) const {
    constexpr double kArea = kWindow * kWindow;
    const double mean = RectSum(sum, y, x, kWindow, kWindow) / kArea;
    const double sd = std::sqrt(std::fabs(RectSum(sqsum, y, x, kWindow, kWindow) / kArea - mean * mean));
    if (sd < 10.0) return false;
    return PassesStages([&](const ScanRect& r) { return RectSum(sum, y + r.row, x + r.col, r.rows, r.cols); },
                        mean, 1.0 / sd);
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
    // Every level's integral image gets the row stride of the widest one, so
    // the rectangle offsets hold for all of them.
    int stride = 0;
    for (int k = std::max(firstLevel, 0); k < end; ++k) {
        const cv::Size& level = m_levelSizes[static_cast<size_t>(k)];
        const float r = static_cast<float>(std::min(level.width, level.height)) / fmin;
        stride = std::max(stride, std::min(level.width, static_cast<int>(fw * r)) + 1);
    }
    SetStride(stride);
    for (int k = std::max(firstLevel, 0); k < end; ++k) {
        const cv::Mat& level = m_levels[static_cast<size_t>(k)];
        const float r = static_cast<float>(std::min(level.cols, level.rows)) / fmin;
        const int aw = std::min(level.cols, static_cast<int>(fw * r));
        const int ah = std::min(level.rows, static_cast<int>(fh * r));
        if (aw <= kRectLimit || ah <= kRectLimit) continue;
        IntegralModulo32(level, aw, ah, stride, m_sum, m_sqsum);
        // Windows at x = 1 .. aw - 20 and y = m_firstRow, m_firstRow + 2, .. < ah - 19.
        const int columns = std::max(0, aw - kWindow - 1);
        const int rows = std::max(0, (ah - kWindow - m_firstRow + 1) / 2);
        MarkPassingWindows(columns, rows);
        for (int x = 1; x <= columns; ++x) {
            const uint8_t* pass = m_passes.data() + static_cast<size_t>(x - 1) * rows;
            for (int i = 0; i < rows; ++i) {
                if (pass[i] == 0) continue;
                if (static_cast<int>(m_candidates.size()) >= kMaxCandidates) return;
                const int y = m_firstRow + 2 * i;
                m_candidates.push_back({static_cast<int>(x / r), static_cast<int>(y / r),
                                        static_cast<int>((x + kWindow) / r),
                                        static_cast<int>((y + kWindow) / r)});
            }
        }
    }
}

#if defined(__SSE2__)
// Four neighbouring windows of a row at once: four integer rectangle sums in
// one register, then the same double operations as one window at a time, two
// windows per register. A window's numbers are those of the single-window
// evaluation; windows that fail a stage just stop counting.
void FaceCascade::MarkPassingWindows(int columns, int rows) {
    m_passes.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    const int stride = m_stride;
    const int32_t winRight = kWindow, winBottom = kWindow * stride, winBottomRight = winBottom + kWindow;
    const __m128d area = _mm_set1_pd(kWindow * kWindow);
    const __m128d minSd = _mm_set1_pd(10.0);
    const __m128d one = _mm_set1_pd(1.0);
    const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7fffffffffffffffLL));
    auto load = [](const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); };
    // rect sum = bottom right - bottom left - top right + top left (modulo 2^32)
    auto cornerSums = [&](const uint32_t* p, int32_t tl, int32_t tr, int32_t bl, int32_t br) {
        return _mm_add_epi32(_mm_sub_epi32(_mm_sub_epi32(load(p + br), load(p + bl)), load(p + tr)),
                             load(p + tl));
    };
    auto low = [](__m128i v) { return _mm_cvtepi32_pd(v); };
    auto high = [](__m128i v) { return _mm_cvtepi32_pd(_mm_srli_si128(v, 8)); };
    for (int x0 = 1; x0 <= columns; x0 += 4) {
        const int lanes = std::min(4, columns - x0 + 1);
        const int laneMask = (1 << lanes) - 1;
        for (int i = 0; i < rows; ++i) {
            const int y = m_firstRow + 2 * i;
            const size_t at = static_cast<size_t>(y) * stride + x0;
            const uint32_t* s = m_sum.data() + at;
            const __m128i ws = cornerSums(s, 0, winRight, winBottom, winBottomRight);
            const __m128i wq = cornerSums(m_sqsum.data() + at, 0, winRight, winBottom, winBottomRight);
            __m128d mean[2] = {_mm_div_pd(low(ws), area), _mm_div_pd(high(ws), area)};
            __m128d inv[2], alive[2];
            for (int h = 0; h < 2; ++h) {
                const __m128d sq = _mm_div_pd(h == 0 ? low(wq) : high(wq), area);
                const __m128d sd =
                    _mm_sqrt_pd(_mm_and_pd(_mm_sub_pd(sq, _mm_mul_pd(mean[h], mean[h])), absMask));
                alive[h] = _mm_cmpnlt_pd(sd, minSd);
                inv[h] = _mm_div_pd(one, sd);
            }
            int live = (_mm_movemask_pd(alive[0]) | (_mm_movemask_pd(alive[1]) << 2)) & laneMask;
            if (live == 0) continue;
            const ScanClassifier* c = m_scanClassifiers.data();
            for (const ScanStage& st : m_scanStages) {
                __m128d S[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
                for (const ScanClassifier* cend = c + st.count; c != cend; ++c) {
                    __m128d v[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
                    for (int k = 0; k < c->rectCount; ++k) {
                        const ScanRect& rc = c->rects[k];
                        const __m128i sums =
                            cornerSums(s, rc.topLeft, rc.topRight, rc.bottomLeft, rc.bottomRight);
                        const __m128d a = _mm_set1_pd(rc.area), w = _mm_set1_pd(rc.weight);
                        const __m128d f0 = _mm_mul_pd(_mm_sub_pd(low(sums), _mm_mul_pd(a, mean[0])), inv[0]);
                        const __m128d f1 = _mm_mul_pd(_mm_sub_pd(high(sums), _mm_mul_pd(a, mean[1])), inv[1]);
                        v[0] = _mm_add_pd(v[0], _mm_mul_pd(w, f0));
                        v[1] = _mm_add_pd(v[1], _mm_mul_pd(w, f1));
                    }
                    const __m128d parity = _mm_set1_pd(c->parity),
                                  threshold = _mm_set1_pd(c->parityThreshold);
                    const __m128d alpha = _mm_set1_pd(c->alpha);
                    // A stage sum is never -0, so adding +0 for a silent classifier leaves it as it is.
                    for (int h = 0; h < 2; ++h) {
                        const __m128d fires = _mm_cmplt_pd(_mm_mul_pd(v[h], parity), threshold);
                        S[h] = _mm_add_pd(S[h], _mm_and_pd(fires, alpha));
                    }
                }
                const __m128d limit = _mm_set1_pd(st.limit);
                alive[0] = _mm_and_pd(alive[0], _mm_cmpgt_pd(S[0], limit));
                alive[1] = _mm_and_pd(alive[1], _mm_cmpgt_pd(S[1], limit));
                live = (_mm_movemask_pd(alive[0]) | (_mm_movemask_pd(alive[1]) << 2)) & laneMask;
                if (live == 0) break;
            }
            for (int lane = 0; lane < lanes; ++lane)
                if (live & (1 << lane)) m_passes[static_cast<size_t>(x0 - 1 + lane) * rows + i] = 1;
        }
    }
}
#else
void FaceCascade::MarkPassingWindows(int columns, int rows) {
    m_passes.assign(static_cast<size_t>(columns) * static_cast<size_t>(rows), 0);
    const int stride = m_stride;
    constexpr double kArea = kWindow * kWindow;
    const int32_t winRight = kWindow, winBottom = kWindow * stride, winBottomRight = winBottom + kWindow;
    for (int x = 1; x <= columns; ++x) {
        for (int i = 0; i < rows; ++i) {
            const size_t at = static_cast<size_t>(m_firstRow + 2 * i) * stride + x;
            const uint32_t* s = m_sum.data() + at;
            const double mean = CornerSum(s, 0, winRight, winBottom, winBottomRight) / kArea;
            const double sd = std::sqrt(
                std::fabs(CornerSum(m_sqsum.data() + at, 0, winRight, winBottom, winBottomRight) / kArea -
                          mean * mean));
            if (sd < 10.0) continue;
            const bool pass = PassesStages(
                [s](const ScanRect& rc) {
                    return CornerSum(s, rc.topLeft, rc.topRight, rc.bottomLeft, rc.bottomRight);
                },
                mean, 1.0 / sd);
            if (pass) m_passes[static_cast<size_t>(x - 1) * rows + i] = 1;
        }
    }
}
#endif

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
        std::vector<PackedStage> packed;
        std::vector<PackedLearner> learners;
        std::vector<uint16_t> indices;
        std::vector<double> weights, tables;
        for (const EyeStage& st : stages) {
            packed.push_back({static_cast<uint32_t>(learners.size()),
                              static_cast<uint32_t>(st.learners.size()), st.chain == 1,
                              std::max(std::fabs(st.factor * st.sumC), static_cast<double>(st.floor))});
            for (const EyeLearner& l : st.learners) {
                learners.push_back(
                    {static_cast<uint32_t>(indices.size()), static_cast<uint32_t>(l.nonZero.size()),
                     static_cast<uint32_t>(tables.size()), l.tableSize, l.lower, l.upper, l.bins, l.c});
                for (int i : l.nonZero) {
                    indices.push_back(static_cast<uint16_t>(i));
                    weights.push_back(l.weights[static_cast<size_t>(i)]);
                }
                tables.insert(tables.end(), l.table.begin(), l.table.end());
            }
        }
        m_stages = std::move(stages);
        m_packedStages = std::move(packed);
        m_learners = std::move(learners);
        m_indices = std::move(indices);
        m_weights = std::move(weights);
        m_tables = std::move(tables);
        double flat[kEyeFeatureCount];
        std::fill_n(flat, kEyeFeatureCount, -1000.0);
        m_flatWindowMargin = Evaluate(flat);
        return true;
    });
}

inline double EyeClassifier::Vote(const PackedLearner& l, double P) const {
    P = std::clamp(P, l.lower, l.upper);
    const int idx = static_cast<int>((P - l.lower) * l.bins + 0.5);
    return 0.5 * (m_tables[l.table + static_cast<size_t>(std::clamp(idx, 0, l.tableSize - 1))] - l.c);
}

namespace {

// Projects the learners of one stage four at a time: each projection is still
// summed in its own index order, but the four chains of additions overlap in
// the processor. add(P, index, weight) adds one term to an accumulator;
// vote(learner, P) takes each finished projection, in learner order.
template <class Learner, class Acc, class Add, class VoteFn>
void ProjectLearners(const Learner* l, const Learner* end, const uint16_t* indices, const double* weights,
                     Acc zero, Add add, VoteFn vote) {
    for (; end - l >= 4; l += 4) {
        const uint16_t *i0 = indices + l[0].first, *i1 = indices + l[1].first, *i2 = indices + l[2].first,
                       *i3 = indices + l[3].first;
        const double *w0 = weights + l[0].first, *w1 = weights + l[1].first, *w2 = weights + l[2].first,
                     *w3 = weights + l[3].first;
        const uint32_t n = std::min({l[0].count, l[1].count, l[2].count, l[3].count});
        Acc P0 = zero, P1 = zero, P2 = zero, P3 = zero;
        for (uint32_t t = 0; t < n; ++t) {
            P0 = add(P0, i0[t], w0[t]);
            P1 = add(P1, i1[t], w1[t]);
            P2 = add(P2, i2[t], w2[t]);
            P3 = add(P3, i3[t], w3[t]);
        }
        for (uint32_t t = n; t < l[0].count; ++t) P0 = add(P0, i0[t], w0[t]);
        for (uint32_t t = n; t < l[1].count; ++t) P1 = add(P1, i1[t], w1[t]);
        for (uint32_t t = n; t < l[2].count; ++t) P2 = add(P2, i2[t], w2[t]);
        for (uint32_t t = n; t < l[3].count; ++t) P3 = add(P3, i3[t], w3[t]);
        vote(l[0], P0);
        vote(l[1], P1);
        vote(l[2], P2);
        vote(l[3], P3);
    }
    for (; l != end; ++l) {
        const uint16_t* i = indices + l->first;
        const double* w = weights + l->first;
        Acc P = zero;
        for (uint32_t t = 0; t < l->count; ++t) P = add(P, i[t], w[t]);
        vote(*l, P);
    }
}

}  // namespace

double EyeClassifier::Evaluate(const double* f) const {
    if (m_packedStages.empty()) return 1.0;
    double g = 0.01;
    double R = 0;
    const uint16_t* indices = m_indices.data();
    const double* weights = m_weights.data();
    for (const PackedStage& st : m_packedStages) {
        if (!(g > 0)) break;
        double Q = 0;
        const PackedLearner* l = m_learners.data() + st.first;
        ProjectLearners(
            l, l + st.count, indices, weights, 0.0,
            [f](double P, uint16_t i, double w) { return P + f[i] * w; },
            [&](const PackedLearner& learner, double P) { Q += Vote(learner, P); });
        R = st.chain ? R + Q : Q;
        g = R - st.limit;
    }
    return g;
}

void EyeClassifier::EvaluatePair(const double* f, double margins[2]) const {
#if defined(__SSE2__)
    if (m_packedStages.empty()) {
        margins[0] = margins[1] = 1.0;
        return;
    }
    double g[2] = {0.01, 0.01}, R[2] = {0, 0};
    const uint16_t* indices = m_indices.data();
    const double* weights = m_weights.data();
    // P += feature * weight for both vectors in one register: each vector's
    // projection gets the same additions in the same order as in Evaluate.
    auto term = [f](__m128d P, uint16_t i, double w) {
        return _mm_add_pd(P, _mm_mul_pd(_mm_loadu_pd(f + 2 * i), _mm_set1_pd(w)));
    };
    for (const PackedStage& st : m_packedStages) {
        const bool on[2] = {g[0] > 0, g[1] > 0};
        if (!on[0] && !on[1]) break;
        double Q[2] = {0, 0};
        auto vote = [&](const PackedLearner& l, __m128d P) {
            double p[2];
            _mm_storeu_pd(p, P);
            Q[0] += Vote(l, p[0]);
            Q[1] += Vote(l, p[1]);
        };
        const PackedLearner* l = m_learners.data() + st.first;
        ProjectLearners(l, l + st.count, indices, weights, _mm_setzero_pd(), term, vote);
        // A vector whose margin fell to zero or below stopped before this stage.
        for (int k = 0; k < 2; ++k) {
            if (!on[k]) continue;
            R[k] = st.chain ? R[k] + Q[k] : Q[k];
            g[k] = R[k] - st.limit;
        }
    }
    margins[0] = g[0];
    margins[1] = g[1];
#else
    double one[kEyeFeatureCount], two[kEyeFeatureCount];
    for (int i = 0; i < kEyeFeatureCount; ++i) {
        one[i] = f[2 * i];
        two[i] = f[2 * i + 1];
    }
    margins[0] = Evaluate(one);
    margins[1] = Evaluate(two);
#endif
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

namespace {
// ExtractEyeFeatures of two windows (both with sd of at least 10), interleaved:
// feature i of window k at 2 i + k.
void ExtractEyeFeaturePair(const cv::Mat& img, int x0, int y0, double mean0, double sd0, int x1, int y1,
                           double mean1, double sd1, double* features) {
    constexpr int W = 19;
    const double k0 = 100.0 / sd0, k1 = 100.0 / sd1;
    double* out = features;
    for (int row = W - 1; row >= 0; --row) {
        const uint8_t* p0 = img.ptr<uint8_t>(y0 + row) + x0;
        const uint8_t* p1 = img.ptr<uint8_t>(y1 + row) + x1;
        for (int col = 0; col < W; ++col) {
            *out++ = (p0[col] - mean0) * k0;
            *out++ = (p1[col] - mean1) * k1;
        }
    }
}
}  // namespace

void EyeFinder::SearchAtScale(const cv::Mat& crop, cv::Rect region, double s, double r, int index,
                              bool record, const EyeClassifier& classifier, std::vector<EyeCandidate>& out) {
    const int rw = static_cast<int>(crop.cols * r);
    const int rh = static_cast<int>(crop.rows * r);
    if (rw < window + 10 || rh < window + 10 || rw >= kMaxResized || rh >= kMaxResized) return;
    // Every scale resizes into the same buffer instead of a new image.
    if (m_resizeBuffer.empty()) m_resizeBuffer.create(kMaxResized, kMaxResized, CV_8UC1);
    m_resized = m_resizeBuffer(cv::Rect(0, 0, rw, rh));
    cv::resize(crop, m_resized, cv::Size(rw, rh), 0, 0, cv::INTER_LINEAR);
    const int stride = rw + 1;
    IntegralModulo32(m_resized, rw, rh, stride, m_sum, m_sqsum);
    const double area = window * window;
    const int32_t winBottom = window * stride, winBottomRight = winBottom + window;
    m_windows.clear();
    for (int x = 1; x < (rw - 20) / 2; x += stepX) {
        for (int y = 1; y < (rh - 20) / 2; y += stepY) {
            const size_t at = static_cast<size_t>(y) * stride + x;
            const double mean = CornerSum(m_sum.data() + at, 0, window, winBottom, winBottomRight) / area;
            const double sd = std::sqrt(std::fabs(
                CornerSum(m_sqsum.data() + at, 0, window, winBottom, winBottomRight) / area - mean * mean));
            // A window too flat to normalise has every feature -1000: the same margin each time.
            m_windows.push_back({x, y, mean, sd, classifier.flatWindowMargin()});
        }
    }
    // The other windows are classified two at a time.
    double features[2 * kEyeFeatureCount];
    Window* pending = nullptr;
    for (Window& w : m_windows) {
        if (w.sd < 10.0) continue;
        if (pending == nullptr) {
            pending = &w;
            continue;
        }
        ExtractEyeFeaturePair(m_resized, pending->x, pending->y, pending->mean, pending->sd, w.x, w.y, w.mean,
                              w.sd, features);
        double margins[2];
        classifier.EvaluatePair(features, margins);
        pending->margin = margins[0];
        w.margin = margins[1];
        pending = nullptr;
    }
    if (pending != nullptr) {
        ExtractEyeFeatures(m_resized, pending->x, pending->y, pending->mean, pending->sd, features);
        pending->margin = classifier.Evaluate(features);
    }
    for (const Window& w : m_windows) {
        const int x = w.x, y = w.y;
        const double g = w.margin;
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

std::vector<EyeCandidate> EyeFinder::SearchEyeCandidates(const cv::Mat& gray, cv::Rect region, int base,
                                                         const EyeClassifier& classifier) {
    std::vector<EyeCandidate> out;
    m_scales.clear();
    m_lastRecordedIndex = -1;
    region &= cv::Rect(0, 0, gray.cols, gray.rows);
    if (region.width <= 0 || region.height <= 0 || base <= 0) return out;
    gray(region).copyTo(m_crop);
    const cv::Mat& crop = m_crop;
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
    gray(region).copyTo(m_crop);
    SearchRecordedScales(m_crop, region, classifier, out);
    return out;
}

void EyeFinder::SearchRecordedScales(const cv::Mat& crop, cv::Rect region, const EyeClassifier& classifier,
                                     std::vector<EyeCandidate>& out) {
    for (size_t i = 0; i < m_scales.size(); ++i) {
        const double r = m_scales[i];
        SearchAtScale(crop, region, window / r, r, static_cast<int>(i), false, classifier, out);
    }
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

    // The other eye: the same search on the mirrored picture. Its search
    // region is the mirror image of this one, so mirroring just the region's
    // pixels gives the same crop.
    const cv::Rect mregion = cv::Rect(gray.cols - x - region.width, region.y, region.width, region.height) &
                             cv::Rect(0, 0, gray.cols, gray.rows);
    std::vector<EyeCandidate> second;
    if (mregion.width > 0 && mregion.height > 0) {
        cv::flip(
            gray(cv::Rect(gray.cols - mregion.x - mregion.width, mregion.y, mregion.width, mregion.height)),
            m_crop, 1);
        SearchRecordedScales(m_crop, mregion, classifier, second);
    }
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

namespace {
// p through the 2 x 3 affine map m, to the nearest pixel.
cv::Point MapPoint(const cv::Mat& m, cv::Point2d p) {
    const double* r0 = m.ptr<double>(0);
    const double* r1 = m.ptr<double>(1);
    return cv::Point(static_cast<int>(std::lround(r0[0] * p.x + r0[1] * p.y + r0[2])),
                     static_cast<int>(std::lround(r1[0] * p.x + r1[1] * p.y + r1[2])));
}
}  // namespace

bool CascadeDetector::Load(const char* facePath, const char* eyePath) {
    if (!m_cascade.ReadCascadeFile(facePath)) return false;
    m_finder = EyeFinder();
    return m_eyes.ReadEyeClassifierFile(eyePath);
}

bool CascadeDetector::FindFaceBox(const cv::Mat& colour) {
    m_face = cv::Rect();
    m_eyeA = m_eyeB = cv::Point();
    m_bothEyes = m_eyesFromLenses = false;
    m_cascade.ScanPyramid(colour, 6, FaceCascade::kMaxLevels);
    std::vector<CandidateBox>& boxes = m_cascade.candidates();
    MergeCandidates(boxes, 0.4);
    const CandidateBox* best = WidestSupportedBox(boxes, m_minFaceSupport);
    if (best == nullptr) {
        for (const CandidateBox& b : boxes)
            if (b.support < m_minFaceSupport) m_loneBoxes[static_cast<size_t>(m_look)].push_back(b);
        return false;
    }
    m_face = cv::Rect(best->x1, best->y1, best->x2 - best->x1, best->y2 - best->y1);
    return true;
}

// Dark glasses: the eye classifier finds no eye behind a near-black lens, or
// fires on the lens rim beside it. Two deep dark patches where the eyes
// belong, far darker than the skin of the nose below them and with lighter
// pixels above and below them, are taken as the lenses, and their centres as
// the eyes. The depth of a patch (the radius of the largest dark disc in it)
// tells a lens from a pupil, a brow or a strand of hair, and is not misled by
// dark hair that touches the lens's outer side.
bool CascadeDetector::FindLenses(const cv::Mat& gray) {
    const int x = m_face.x, y = m_face.y, w = m_face.width, h = m_face.height;
    if (w < 20 || h < 20) return false;
    const cv::Rect frame(0, 0, gray.cols, gray.rows);
    const cv::Rect skinArea = cv::Rect(x + static_cast<int>(0.35 * w), y + static_cast<int>(0.5 * h),
                                       static_cast<int>(0.3 * w), static_cast<int>(0.15 * h)) &
                              frame;
    const cv::Rect area = cv::Rect(x + static_cast<int>(0.05 * w), y + static_cast<int>(0.1 * h),
                                   static_cast<int>(0.9 * w), static_cast<int>(0.5 * h)) &
                          frame;
    if (skinArea.area() < 16 || area.width < 8 || area.height < 8) return false;
    const cv::Mat skinPixels = gray(skinArea);
    std::vector<uint8_t> skin(skinPixels.begin<uint8_t>(), skinPixels.end<uint8_t>());
    std::nth_element(skin.begin(), skin.begin() + skin.size() / 2, skin.end());
    const double dark = std::min(kLensSkinRatio * skin[skin.size() / 2], kLensDarkest);
    cv::threshold(gray(area), m_lensMask, dark, 255, cv::THRESH_BINARY_INV);
    // A bridge joins two lenses: the strip between the eyes is cut.
    const int middle = x + w / 2 - area.x, cut = std::max(1, w / 25);
    if (middle - cut <= 0 || middle + cut >= area.width) return false;
    m_lensMask.colRange(middle - cut, middle + cut).setTo(0);
    // Outside the searched area counts as light.
    m_lensMask.row(0).setTo(0);
    m_lensMask.row(area.height - 1).setTo(0);
    m_lensMask.col(0).setTo(0);
    m_lensMask.col(area.width - 1).setTo(0);
    cv::distanceTransform(m_lensMask, m_lensDepth, cv::DIST_L2, cv::DIST_MASK_5);
    cv::Point2d centres[2];
    double depths[2] = {0, 0};
    for (int side = 0; side < 2; ++side) {
        const cv::Rect half = side == 0 ? cv::Rect(0, 0, middle, area.height)
                                        : cv::Rect(middle, 0, area.width - middle, area.height);
        double deepest = 0;
        cv::Point at;
        cv::minMaxLoc(m_lensDepth(half), nullptr, &deepest, nullptr, &at);
        if (deepest < kLensMinDepth * w) return false;
        at += half.tl();
        // The lens's centre: the mean of its deepest pixels near the deepest one.
        const int reach = std::max(2, w / 5);
        const cv::Rect near = cv::Rect(at.x - reach, at.y - reach, 2 * reach + 1, 2 * reach + 1) & half;
        double sx = 0, sy = 0, n = 0;
        for (int r = near.y; r < near.y + near.height; ++r) {
            const float* d = m_lensDepth.ptr<float>(r);
            for (int c = near.x; c < near.x + near.width; ++c) {
                if (d[c] < 0.75 * deepest) continue;
                sx += c;
                sy += r;
                ++n;
            }
        }
        const cv::Point2d centre(sx / n, sy / n);
        // Lighter pixels above and below within a lens height: hair or a
        // shadow reaching out of the searched area is no lens.
        const int column = static_cast<int>(std::lround(centre.x)),
                  row = static_cast<int>(std::lround(centre.y));
        if (m_lensMask.at<uint8_t>(row, column) == 0) return false;
        int top = row, bottom = row;
        while (top > 0 && m_lensMask.at<uint8_t>(top - 1, column) != 0) --top;
        while (bottom < area.height - 1 && m_lensMask.at<uint8_t>(bottom + 1, column) != 0) ++bottom;
        if (top == 0 || bottom == area.height - 1 || bottom - top > kLensMaxHeight * w) return false;
        centres[side] = centre + cv::Point2d(area.x, area.y);
        depths[side] = deepest;
    }
    const cv::Point2d a = centres[0], b = centres[1];
    if (b.x - a.x < 0.25 * w || b.x - a.x > 0.6 * w || std::fabs(b.y - a.y) > 0.5 * (b.x - a.x)) return false;
    if (std::max(depths[0], depths[1]) > 1.6 * std::min(depths[0], depths[1])) return false;
    m_eyeA = cv::Point(static_cast<int>(std::lround(a.x)), static_cast<int>(std::lround(a.y)));
    m_eyeB = cv::Point(static_cast<int>(std::lround(b.x)), static_cast<int>(std::lround(b.y)));
    return true;
}

void CascadeDetector::FindEyesInFaceBox(const cv::Mat& gray) {
    m_eyesFromLenses = FindLenses(gray);
    if (m_eyesFromLenses) {
        m_bothEyes = true;
        return;
    }
    cv::Rect a, b;
    m_finder.FindEyes(gray, m_face.x, m_face.y, m_face.width, m_face.height, m_eyes, a, b);
    m_eyeA = cv::Point(b.x + (b.width >> 1), b.y + (b.height >> 1));
    m_eyeB = cv::Point(a.x + (a.width >> 1), a.y + (a.height >> 1));
    m_bothEyes = a.width != 0 && b.width != 0;
}

// Both cascades were made from upright faces: a head rolled much beyond 10
// degrees gives too few face windows or eyes off their place. When the
// upright look finds no face with both eyes, the frame is looked at again
// turned by each of the roll steps about its centre, and what is found there
// is turned back. A frame with an upright face pays nothing for this.
bool CascadeDetector::DetectRolled(const cv::Mat& colour, const cv::Mat& gray, double degrees) {
    const cv::Point2f centre((colour.cols - 1) / 2.0f, (colour.rows - 1) / 2.0f);
    const cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
    cv::warpAffine(colour, m_turnedColour, turn, colour.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    if (!FindFaceBox(m_turnedColour)) return false;
    cv::warpAffine(gray, m_turnedGray, turn, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    FindEyesInFaceBox(m_turnedGray);
    if (!m_bothEyes) return false;
    TurnBack(turn);
    return true;
}

// Dark glasses leave the face cascade few windows: a face in them turned by
// 10 degrees or so may get single windows in every look, and a lone window
// counts as background. A lone window with a pair of lenses where the eyes
// belong is a face all the same (the lenses' test is far stricter than a
// window's). Taken only when no look found a supported face: the widest such
// box of the upright look, else of the turned looks in turn.
bool CascadeDetector::FindLoneFaceWithLenses(const cv::Mat& gray) {
    for (size_t look = 0; look < m_loneBoxes.size(); ++look) {
        std::vector<CandidateBox>& lone = m_loneBoxes[look];
        if (lone.empty()) continue;
        std::stable_sort(lone.begin(), lone.end(), [](const CandidateBox& a, const CandidateBox& b) {
            return a.x2 - a.x1 > b.x2 - b.x1;
        });
        cv::Mat turn;
        if (look > 0) {
            const cv::Point2f centre((gray.cols - 1) / 2.0f, (gray.rows - 1) / 2.0f);
            turn = cv::getRotationMatrix2D(centre, kRollSteps[look - 1], 1.0);
            cv::warpAffine(gray, m_turnedGray, turn, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
        }
        for (const CandidateBox& b : lone) {
            m_face = cv::Rect(b.x1, b.y1, b.x2 - b.x1, b.y2 - b.y1);
            if (!FindLenses(look > 0 ? m_turnedGray : gray)) continue;
            m_eyesFromLenses = m_bothEyes = true;
            if (look > 0) TurnBack(turn);
            return true;
        }
    }
    return false;
}

void CascadeDetector::TurnBack(const cv::Mat& turn) {
    cv::Mat back;
    cv::invertAffineTransform(turn, back);
    // Eye A stays the one with the smaller x: a turn of 15 degrees cannot swap
    // two eyes that the turned frame shows side by side.
    m_eyeA = MapPoint(back, m_eyeA);
    m_eyeB = MapPoint(back, m_eyeB);
    const cv::Point mid =
        MapPoint(back, cv::Point2d(m_face.x + m_face.width / 2.0, m_face.y + m_face.height / 2.0));
    m_face = cv::Rect(mid.x - m_face.width / 2, mid.y - m_face.height / 2, m_face.width, m_face.height);
}

// The eye finder's position prior and its classifier expect level eyes: on a
// face whose found eyes lie on a line turned more than kLevelEyesDegrees, the
// eyes are looked for again in the picture turned about the face box's centre
// so that line lies level, and turned back. The new pair is kept only when
// both eyes are found again.
void CascadeDetector::LevelEyes(const cv::Mat& gray) {
    if (m_eyesFromLenses) return;  // lens centres do not lean on the eye finder's prior
    const double degrees = std::atan2(m_eyeB.y - m_eyeA.y, m_eyeB.x - m_eyeA.x) * 180.0 / CV_PI;
    if (!(std::fabs(degrees) > m_levelEyesDegrees) || std::fabs(degrees) > 45) return;
    const cv::Point2f centre(m_face.x + m_face.width / 2.0f, m_face.y + m_face.height / 2.0f);
    const cv::Mat turn = cv::getRotationMatrix2D(centre, degrees, 1.0);
    cv::warpAffine(gray, m_turnedGray, turn, gray.size(), cv::INTER_LINEAR, cv::BORDER_REPLICATE);
    cv::Rect a, b;
    m_finder.FindEyes(m_turnedGray, m_face.x, m_face.y, m_face.width, m_face.height, m_eyes, a, b);
    if (a.width == 0 || b.width == 0) return;
    cv::Mat back;
    cv::invertAffineTransform(turn, back);
    m_eyeA = MapPoint(back, cv::Point2d(b.x + (b.width >> 1), b.y + (b.height >> 1)));
    m_eyeB = MapPoint(back, cv::Point2d(a.x + (a.width >> 1), a.y + (a.height >> 1)));
}

bool CascadeDetector::Detect(const cv::Mat& colour, const cv::Mat& gray) {
    m_face = cv::Rect();
    m_eyeA = m_eyeB = cv::Point();
    m_bothEyes = m_eyesFromLenses = false;
    for (std::vector<CandidateBox>& lone : m_loneBoxes) lone.clear();
    return NoThrow([&]() -> bool {
        m_look = 0;
        const bool upright = FindFaceBox(colour);
        if (upright) FindEyesInFaceBox(gray);
        if (upright && m_bothEyes) {
            LevelEyes(gray);
            return true;
        }
        const cv::Rect face = m_face;
        const cv::Point eyeA = m_eyeA, eyeB = m_eyeB;
        for (double degrees : kRollSteps) {
            ++m_look;
            if (DetectRolled(colour, gray, degrees)) {
                LevelEyes(gray);
                return true;
            }
        }
        if (FindLoneFaceWithLenses(gray)) return true;
        // Nothing better turned: the upright look's result stands.
        m_face = face;
        m_eyeA = eyeA;
        m_eyeB = eyeB;
        m_bothEyes = m_eyesFromLenses = false;
        return upright;
    });
}

}  // namespace tracker
