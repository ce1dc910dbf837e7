#include "tracker/GaborBank.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>

#if defined(__x86_64__)
// (GCC 12's AVX-512 conversions start from a self-initialised register its
// own uninitialised-use check then flags.)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

namespace tracker {

namespace {
constexpr double kPi = 3.14159265;  // the literal the bank is built from
constexpr float kTwoPiMod = 6.283185005187988f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.14159265f;

// fmod(x, kTwoPiMod) for |x| below this is x - q kTwoPiMod with q the
// truncated quotient taken in double: q is exact there and so is the
// product, so the remainder is exactly fmod's.
constexpr float kFastRemainderLimit = 1048576.0f;

// The phase wrap of PhaseDisplacement: the remainder of the difference by
// kTwoPiMod (sign of the dividend), then into -pi..pi. Branch-free on the
// usual range; the same values as fmod and the two-sided correction.
inline float Wrap(float x) {
    float r;
    const float ax = std::fabs(x);
    if (ax < kTwoPiMod) {
        r = x;
    } else if (ax < kFastRemainderLimit) {
        const double q = std::trunc(static_cast<double>(x) / static_cast<double>(kTwoPiMod));
        r = std::copysign(static_cast<float>(static_cast<double>(x) - q * static_cast<double>(kTwoPiMod)), x);
    } else {
        r = std::fmod(x, kTwoPiMod);  // huge, infinite or not a number
    }
    return r > kPiF ? r - kTwoPi : (r < -kPiF ? r + kTwoPi : r);
}

using Candidate = GaborBank::Candidate;

// A value a little below the m-th greatest of the n values most of the
// time, from every 8th positive one; 0 when too few are positive to tell.
double GuessBelowMth(const double* values, size_t n, size_t m, std::vector<double>& sample) {
    sample.clear();
    for (size_t j = 0; j < n; j += 8)
        if (values[j] > 0) sample.push_back(values[j]);
    if (sample.size() < 32) return 0.0;
    const size_t i = std::min(sample.size() - 1, m / 8 + m / 16 + 4);
    std::nth_element(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(i), sample.end(),
                     std::greater<double>());
    return sample[i];
}

// Orders candidates by similarity (greatest first), equal values by index:
// the order in which repeated first-greatest scans pick them.
struct BeforeInScan {
    bool operator()(const Candidate& a, const Candidate& b) const {
        return a.value > b.value || (a.value == b.value && a.index < b.index);
    }
};

// The same, but on equal values an even-numbered jet before an odd one.
struct EvenFirst {
    bool operator()(const Candidate& a, const Candidate& b) const {
        if (a.value != b.value) return a.value > b.value;
        if ((a.index & 1) != (b.index & 1)) return (a.index & 1) == 0;
        return a.index < b.index;
    }
};

// Hot loops get an AVX2 version beside the baseline one (the magnitude pass
// and the cos also an AVX-512 one), chosen by the processor at run time. No
// FMA: products and sums round as in the baseline code, so all give the same
// bits.
#if defined(__x86_64__) && defined(__GNUC__)
#define DOVA_HAVE_AVX2_PATH 1
#else
#define DOVA_HAVE_AVX2_PATH 0
#endif

// See GaborBank::AllowAvx512.
bool g_avx512Allowed = true;

constexpr int kGroupWidth = 8;  // orientations summed together

// A kernel window on one pyramid level (see ComputeJet).
struct Window {
    const uint8_t* data;
    size_t step;
    int xl, yl, R, v0, vmax, u0w, u1w;
    bool cut;
    int u0, u1;
};

typedef float Float4 __attribute__((vector_size(16)));
typedef float Float8 __attribute__((vector_size(32)));
typedef double Double4 __attribute__((vector_size(32)));

// sum[o] (real parts) and sum[8 + o] (imaginary parts) of the 8 kernels whose
// interleaved taps are given: per kernel the float products are summed in
// double in the same order as a kernel-by-kernel loop.
void GroupWindowSumPlain(const Window& w, const float* taps, double* sum) {
    const int size = 2 * w.R + 1;
    // Four accumulators held in registers: real parts of orientations 0-3 and
    // 4-7, imaginary parts of 0-3 and 4-7.
    Double4 r0 = {}, r1 = {}, i0 = {}, i1 = {};
    auto pass = [&](const uint8_t* pixels, int step, int u0, int u1, const float* trow) {
        for (int u = u0; u <= u1; ++u) {
            const float p = pixels[static_cast<ptrdiff_t>(u) * step];
            const Float8 pv = {p, p, p, p, p, p, p, p};
            Float8 re, im;
            std::memcpy(&re, trow + static_cast<ptrdiff_t>(u) * 2 * kGroupWidth, sizeof re);
            std::memcpy(&im, trow + static_cast<ptrdiff_t>(u) * 2 * kGroupWidth + kGroupWidth, sizeof im);
            const Float8 pr = pv * re, pi = pv * im;
            r0 += __builtin_convertvector(__builtin_shufflevector(pr, pr, 0, 1, 2, 3), Double4);
            r1 += __builtin_convertvector(__builtin_shufflevector(pr, pr, 4, 5, 6, 7), Double4);
            i0 += __builtin_convertvector(__builtin_shufflevector(pi, pi, 0, 1, 2, 3), Double4);
            i1 += __builtin_convertvector(__builtin_shufflevector(pi, pi, 4, 5, 6, 7), Double4);
        }
    };
    for (int v = w.v0; v <= w.vmax; ++v) {
        const uint8_t* row = w.data + static_cast<size_t>(w.yl + v) * w.step + w.xl;
        pass(row, 1, w.u0w, w.u1w, taps + static_cast<size_t>((v + w.R) * size + w.R) * 2 * kGroupWidth);
    }
    if (w.cut) {
        // The last row mirrored about the point's column.
        const uint8_t* last = w.data + static_cast<size_t>(w.yl + w.vmax) * w.step + w.xl;
        for (int v = w.v0; v <= w.vmax; ++v)
            pass(last, -1, w.u0, w.u1, taps + static_cast<size_t>((v + w.R) * size + w.R) * 2 * kGroupWidth);
    }
    for (int i = 0; i < 4; ++i) {
        sum[i] = r0[i];
        sum[4 + i] = r1[i];
        sum[8 + i] = i0[i];
        sum[12 + i] = i1[i];
    }
}

#if DOVA_HAVE_AVX2_PATH
// The same with 256-bit registers (no FMA: each product is rounded to float
// before it is widened and added, as above).
__attribute__((target("avx2"))) void GroupWindowSumAvx2(const Window& w, const float* taps, double* sum) {
    const int size = 2 * w.R + 1;
    __m256d r0 = _mm256_setzero_pd(), r1 = r0, i0 = r0, i1 = r0;
    auto pass = [&](const uint8_t* pixels, int step, int u0, int u1, const float* trow)
        __attribute__((target("avx2"))) {
        for (int u = u0; u <= u1; ++u) {
            const __m256 pv = _mm256_set1_ps(static_cast<float>(pixels[static_cast<ptrdiff_t>(u) * step]));
            const float* t = trow + static_cast<ptrdiff_t>(u) * 2 * kGroupWidth;
            const __m256 pr = _mm256_mul_ps(pv, _mm256_loadu_ps(t));
            const __m256 pi = _mm256_mul_ps(pv, _mm256_loadu_ps(t + kGroupWidth));
            r0 = _mm256_add_pd(r0, _mm256_cvtps_pd(_mm256_castps256_ps128(pr)));
            r1 = _mm256_add_pd(r1, _mm256_cvtps_pd(_mm256_extractf128_ps(pr, 1)));
            i0 = _mm256_add_pd(i0, _mm256_cvtps_pd(_mm256_castps256_ps128(pi)));
            i1 = _mm256_add_pd(i1, _mm256_cvtps_pd(_mm256_extractf128_ps(pi, 1)));
        }
    };
    for (int v = w.v0; v <= w.vmax; ++v) {
        const uint8_t* row = w.data + static_cast<size_t>(w.yl + v) * w.step + w.xl;
        pass(row, 1, w.u0w, w.u1w, taps + static_cast<size_t>((v + w.R) * size + w.R) * 2 * kGroupWidth);
    }
    if (w.cut) {
        const uint8_t* last = w.data + static_cast<size_t>(w.yl + w.vmax) * w.step + w.xl;
        for (int v = w.v0; v <= w.vmax; ++v)
            pass(last, -1, w.u0, w.u1, taps + static_cast<size_t>((v + w.R) * size + w.R) * 2 * kGroupWidth);
    }
    _mm256_storeu_pd(sum, r0);
    _mm256_storeu_pd(sum + 4, r1);
    _mm256_storeu_pd(sum + 8, i0);
    _mm256_storeu_pd(sum + 12, i1);
}
#endif

void GroupWindowSum(const Window& w, const float* taps, double* sum) {
#if DOVA_HAVE_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return GroupWindowSumAvx2(w, taps, sum);
#endif
    GroupWindowSumPlain(w, taps, sum);
}
}  // namespace

GaborBank::~GaborBank() = default;

bool GaborBank::Setup(int frequencyCount, int orientationCount, float sigma) {
    if (frequencyCount <= 0 || orientationCount <= 0 || frequencyCount > 16 || orientationCount > 64)
        return false;
    m_frequencyCount = frequencyCount;
    m_orientationCount = orientationCount;
    m_sigma = sigma;
    m_kernelCount = frequencyCount * orientationCount;
    const size_t k = static_cast<size_t>(m_kernelCount);
    m_kernels.assign(k, {});
    m_kernelRadius.assign(k, 0);
    m_waveVector.assign(k, Point2D32{0, 0});
    m_kx2.assign(k, 0);
    m_ky2.assign(k, 0);
    m_kxky.assign(k, 0);
    m_gramF.assign(3 * k, 0.0f);
    m_frequency.assign(k, 0);
    m_kernelLevel.assign(k, 0);
    m_phaseTableX.assign(k, {});
    m_phaseTableY.assign(k, {});
    scratchJet.Allocate(m_kernelCount);
    matchScratch.magA2.assign(k, 0);
    matchScratch.magB2.assign(k, 0);
    matchScratch.product.assign(k, 0);
    m_ready = true;
    return true;
}

void GaborBank::BuildKernels() {
    if (!m_ready) return;
    const float sigma2 = m_sigma * m_sigma;
    m_dcTerm = std::exp(-static_cast<double>(sigma2) / 2.0);
    for (int f = 0; f < m_frequencyCount; ++f) {
        const double kf = std::pow(2.0, -f / 2.0) * kPi;
        int level = 3;
        for (int l = 0; l < 3; ++l) {
            if (2.0 * kf * std::pow(2.0, l) > 1.570796325) {
                level = l;
                break;
            }
        }
        const double kl = kf * std::pow(2.0, level);
        int size = 1 + static_cast<int>(std::floor(6.0 * m_sigma / kl));
        if (size >= (256 >> level)) size = (256 >> level) - 1;
        if (size % 2 == 0) ++size;
        const int R = size >> 1;
        const double a = kl * kl / static_cast<double>(sigma2);
        for (int o = 0; o < m_orientationCount; ++o) {
            const int k = m_orientationCount * f + o;
            const size_t ks = static_cast<size_t>(k);
            const double angle = o * kPi / m_orientationCount;
            const float kx = static_cast<float>(kf * std::cos(angle));
            const float ky = static_cast<float>(kf * std::sin(angle));
            m_waveVector[ks] = {kx, ky};
            m_kx2[ks] = static_cast<double>(kx) * kx;
            m_ky2[ks] = static_cast<double>(ky) * ky;
            m_kxky[ks] = static_cast<double>(kx) * ky;
            m_gramF[3 * ks] = static_cast<float>(m_kx2[ks]);
            m_gramF[3 * ks + 1] = static_cast<float>(m_ky2[ks]);
            m_gramF[3 * ks + 2] = static_cast<float>(m_kxky[ks]);
            m_frequency[ks] = kf;
            m_kernelLevel[ks] = level;
            m_kernelRadius[ks] = R;
            const double kxl = std::pow(2.0, level) * kx, kyl = std::pow(2.0, level) * ky;
            std::vector<std::complex<float>>& g = m_kernels[ks];
            g.assign(static_cast<size_t>(size * size), {});
            for (int v = -R; v <= R; ++v) {
                for (int u = -R; u <= R; ++u) {
                    const double env = a * std::exp(-a * (u * u + v * v) / 2.0);
                    const double ph = kyl * v - kxl * u;
                    g[static_cast<size_t>((v + R) * size + (u + R))] = {
                        static_cast<float>(env * (std::cos(ph) - m_dcTerm)),
                        static_cast<float>(env * std::sin(ph))};
                }
            }
            const int s = 1 << level;
            m_phaseTableX[ks].resize(static_cast<size_t>(s));
            m_phaseTableY[ks].resize(static_cast<size_t>(s));
            for (int j = 0; j < s; ++j) {
                const double c = (s - 1) / 2.0 - j;
                m_phaseTableX[ks][static_cast<size_t>(j)] = {static_cast<float>(std::cos(c * kx)),
                                                             static_cast<float>(-std::sin(c * kx))};
                m_phaseTableY[ks][static_cast<size_t>(j)] = {static_cast<float>(std::cos(c * ky)),
                                                             static_cast<float>(std::sin(c * ky))};
            }
        }
    }
    // The kernels of a frequency share level and window: with 8 orientations
    // their taps are also kept interleaved, so one pass over the window sums
    // the whole group.
    m_groupTaps.assign(static_cast<size_t>(m_frequencyCount), {});
    for (int f = 0; f < m_frequencyCount && m_orientationCount == kGroupWidth; ++f) {
        const int k0 = f * kGroupWidth;
        const size_t taps = m_kernels[static_cast<size_t>(k0)].size();
        std::vector<float>& t = m_groupTaps[static_cast<size_t>(f)];
        t.assign(taps * 2 * kGroupWidth, 0.0f);
        for (size_t q = 0; q < taps; ++q) {
            for (int o = 0; o < kGroupWidth; ++o) {
                const std::complex<float> g = m_kernels[static_cast<size_t>(k0 + o)][q];
                t[q * 2 * kGroupWidth + static_cast<size_t>(o)] = g.real();
                t[q * 2 * kGroupWidth + kGroupWidth + static_cast<size_t>(o)] = g.imag();
            }
        }
    }
    // The sampled, cut kernels do not sum to exactly zero: a flat patch
    // answers with this small pattern (brightness times the white field's
    // answer), the same wherever it is, and that pattern alone can look like
    // a model jet (see MatchPacked).
    FacePyramid white;
    for (int l = 0; l < kPyramidLevels; ++l)
        white[static_cast<size_t>(l)] =
            cv::Mat(kFaceImageSize >> l, kFaceImageSize >> l, CV_8UC1, cv::Scalar(255));
    GaborJet flat;
    flat.Allocate(m_kernelCount);
    ComputeJet(white, kFaceImageSize / 2.0f, kFaceImageSize / 2.0f, 0, m_kernelCount - 1, flat);
    m_whiteMagnitude.assign(static_cast<size_t>(m_kernelCount), 0.0f);
    for (int k = 0; k < m_kernelCount; ++k)
        m_whiteMagnitude[static_cast<size_t>(k)] = flat.coefficients[static_cast<size_t>(k)].magnitude;
}

void GaborBank::ComputeJet(const FacePyramid& levels, float x, float y, int first, int last,
                           GaborJet& out) const {
    if (!ValidRange(first, last) || !std::isfinite(x) || !std::isfinite(y)) return;
    for (const cv::Mat& m : levels) {
        if (m.empty() || m.type() != CV_8UC1) return;
    }
    if (static_cast<int>(out.coefficients.size()) <= last)
        out.coefficients.resize(static_cast<size_t>(last + 1));
    // Points far outside the face image are clamped to it; inside it nothing changes.
    const float lim = static_cast<float>(levels[0].cols + levels[0].rows);
    x = std::clamp(x, -lim, lim);
    y = std::clamp(y, -lim, lim);
    const int xi = static_cast<int>(x + 0.5f);
    const int yi = static_cast<int>(y + 0.5f);
    const float ex = x - static_cast<float>(xi);
    const float ey = y - static_cast<float>(yi);
    int groupDone = -1;
    double groupSum[2 * kGroupWidth];
    for (int k = first; k <= last; ++k) {
        const size_t ks = static_cast<size_t>(k);
        const int l = m_kernelLevel[ks];
        const int R = m_kernelRadius[ks];
        const int size = 2 * R + 1;
        const cv::Mat& img = levels[static_cast<size_t>(l)];
        const int W = img.cols, H = img.rows;
        const int xl = xi >> l, yl = yi >> l;
        GaborCoefficient& c = out.coefficients[ks];
        if (xl < 0 || yl < 0 || xl >= W || yl >= H) {
            // The point lies off this level: no pixel to read.
            c = {0.0f, 0.0f};
            continue;
        }
        const int v0 = -std::min(R, yl), vmax = std::min(R, H - 1 - yl);
        const int u0w = -std::min(R, xl), u1w = std::min(R, W - 1 - xl);
        // Bottom cut: the last row, mirrored about the point's column.
        const bool cut = vmax < (R >> 1);
        const int u0 = (xl + R < W) ? -R : xl - W + 1;
        const int u1 = (xl - R >= 0) ? R : xl;
        double sr = 0, si = 0;
        const int f = k / m_orientationCount;
        if (static_cast<size_t>(f) < m_groupTaps.size() && !m_groupTaps[static_cast<size_t>(f)].empty()) {
            if (f != groupDone) {
                const Window w{img.ptr<uint8_t>(0), img.step[0], xl, yl, R, v0, vmax, u0w, u1w, cut, u0, u1};
                GroupWindowSum(w, m_groupTaps[static_cast<size_t>(f)].data(), groupSum);
                groupDone = f;
            }
            const int o = k - f * m_orientationCount;
            sr = groupSum[o];
            si = groupSum[kGroupWidth + o];
        } else {
            const std::vector<std::complex<float>>& g = m_kernels[ks];
            for (int v = v0; v <= vmax; ++v) {
                const uint8_t* row = img.ptr<uint8_t>(yl + v);
                const std::complex<float>* grow = &g[static_cast<size_t>((v + R) * size + R)];
                for (int u = u0w; u <= u1w; ++u) {
                    const float p = row[xl + u];
                    sr += p * grow[u].real();
                    si += p * grow[u].imag();
                }
            }
            if (cut) {
                const uint8_t* last_row = img.ptr<uint8_t>(yl + vmax);
                for (int v = v0; v <= vmax; ++v) {
                    const std::complex<float>* grow = &g[static_cast<size_t>((v + R) * size + R)];
                    for (int u = u0; u <= u1; ++u) {
                        const float p = last_row[xl - u];
                        sr += p * grow[u].real();
                        si += p * grow[u].imag();
                    }
                }
            }
        }
        const int mask = (1 << l) - 1;
        const int rx = xi & mask, ry = yi & mask;
        std::complex<double> S(sr, si);
        S *= std::complex<double>(m_phaseTableX[ks][static_cast<size_t>(rx)]);
        S *= std::complex<double>(m_phaseTableY[ks][static_cast<size_t>(ry)]);
        const Point2D32 wv = m_waveVector[ks];
        c.magnitude = static_cast<float>(std::abs(S));
        c.phase = static_cast<float>(std::atan2(S.imag(), S.real())) + (ex * wv.x - ey * wv.y);
    }
}

float GaborBank::WrapPhase(float difference) {
    return Wrap(difference);
}

void GaborBank::PhaseDisplacement(const GaborJet& a, const GaborJet& b, int first, int last,
                                  MatchScratch& scratch, Point2D32& d) const {
    d = {0.0f, 0.0f};
    if (!ValidRange(first, last) || static_cast<int>(a.coefficients.size()) <= last ||
        static_cast<int>(b.coefficients.size()) <= last) {
        return;
    }
    const size_t need = static_cast<size_t>(m_kernelCount);
    if (scratch.magA2.size() < need) scratch.magA2.resize(need);
    if (scratch.magB2.size() < need) scratch.magB2.resize(need);
    if (scratch.product.size() < need) scratch.product.resize(need);
    float Fx = 0, Fy = 0, Gxx = 0, Gyy = 0, Gxy = 0;
    int counter = 0;
    for (int k = last; k >= first; --k) {
        const size_t ks = static_cast<size_t>(k);
        ++counter;
        const Point2D32 wv = m_waveVector[ks];
        const float p = wv.x * d.x - wv.y * d.y;
        const GaborCoefficient& ca = a.coefficients[ks];
        const GaborCoefficient& cb = b.coefficients[ks];
        const float r = Wrap(cb.phase - ca.phase - p);
        const float D = r + p;
        const float w = ca.magnitude * cb.magnitude;
        scratch.magA2[ks] = ca.magnitude * ca.magnitude;
        scratch.magB2[ks] = cb.magnitude * cb.magnitude;
        scratch.product[ks] = w;
        Fx += w * D * wv.x;
        Fy -= w * D * wv.y;
        Gxx += w * static_cast<float>(m_kx2[ks]);
        Gyy += w * static_cast<float>(m_ky2[ks]);
        Gxy -= w * static_cast<float>(m_kxky[ks]);
        if (counter == m_orientationCount) {
            counter = 0;
            const float det = Gxx * Gyy - Gxy * Gxy;
            if (det == 0.0f || !std::isfinite(det)) {
                d = {0.0f, 0.0f};
            } else {
                d.x = (Gyy * Fx - Gxy * Fy) / det;
                d.y = (Gxx * Fy - Gxy * Fx) / det;
                if (!std::isfinite(d.x) || !std::isfinite(d.y)) d = {0.0f, 0.0f};
            }
        }
    }
}

void JetMatrix::Pack(const GaborJet* jets, int n, int first, int last) {
    Reset(jets != nullptr ? n : 0, first, last);
    for (size_t j = 0; j < static_cast<size_t>(count); ++j) Put(j, jets[j]);
}

void JetMatrix::Reset(int n, int first, int last) {
    count = n > 0 && last >= first ? n : 0;
    this->first = first;
    this->last = last;
    const size_t N = static_cast<size_t>(count);
    const size_t rows = count > 0 ? static_cast<size_t>(last - first + 1) : 0;
    magnitudes.assign((N + kBlock - 1) / kBlock * rows * kBlock, 0.0f);
    norms.assign(N, 0.0f);
    sizes.assign(N, 0);
    sumB2.assign(N, 0.0f);
    rowStride = static_cast<int32_t>((rows + kRowAlign - 1) / kRowAlign * kRowAlign);
    coefficients.assign(N * static_cast<size_t>(rowStride), GaborCoefficient{});
    nonNegative = true;
}

void JetMatrix::Put(size_t j, const GaborJet& b) {
    if (j >= static_cast<size_t>(count)) return;
    const size_t rows = static_cast<size_t>(last - first + 1);
    norms[j] = b.norm;
    sizes[j] = static_cast<int32_t>(b.coefficients.size());
    float* column = magnitudes.data() + (j / kBlock) * rows * kBlock + j % kBlock;
    GaborCoefficient* row = coefficients.data() + j * static_cast<size_t>(rowStride);
    const int end = std::min(last, static_cast<int>(b.coefficients.size()) - 1);
    float s2 = 0;
    for (int k = first; k <= end; ++k) {
        const float m = b.coefficients[static_cast<size_t>(k)].magnitude;
        column[static_cast<size_t>(k - first) * kBlock] = m;
        row[k - first] = b.coefficients[static_cast<size_t>(k)];
        nonNegative = nonNegative && m >= 0;
        s2 += m * m;
    }
    // (Kernels past a short jet's end are packed as 0 and add 0.)
    sumB2[j] = s2;
}

namespace {

// For every jet j of the matrix, over kernels first..last in order: dot j =
// sum of a k b jk in double (each product exact), bound j = the same sum in
// float, sumB2 j = sum of b jk^2 in float: the sums a jet-by-jet loop takes.
// ad and af hold a k (k from first) in double and in float.
// sumB2 null: the sums of squares are not taken (the matrix's own stand for them).
void MatrixSumsPlain(const JetMatrix& m, int first, int last, const double* ad, const float* af, double* dot,
                     float* bound, float* sumB2) {
    const size_t rows = static_cast<size_t>(m.last - m.first + 1);
    const size_t blocks = (static_cast<size_t>(m.count) + JetMatrix::kBlock - 1) / JetMatrix::kBlock;
    const int K = last - first + 1;
    for (size_t bi = 0; bi < blocks; ++bi) {
        const float* block = m.magnitudes.data() + (bi * rows + static_cast<size_t>(first - m.first)) * 8;
        Double4 d0 = {}, d1 = {};
        Float8 fb = {}, fs = {};
        for (int k = 0; k < K; ++k) {
            Float8 b;
            std::memcpy(&b, block + 8 * k, sizeof b);
            const Double4 a = {ad[k], ad[k], ad[k], ad[k]};
            const Float8 a8 = {af[k], af[k], af[k], af[k], af[k], af[k], af[k], af[k]};
            d0 += a * __builtin_convertvector(__builtin_shufflevector(b, b, 0, 1, 2, 3), Double4);
            d1 += a * __builtin_convertvector(__builtin_shufflevector(b, b, 4, 5, 6, 7), Double4);
            fb += a8 * b;
            if (sumB2 != nullptr) fs += b * b;
        }
        std::memcpy(dot + 8 * bi, &d0, sizeof d0);
        std::memcpy(dot + 8 * bi + 4, &d1, sizeof d1);
        std::memcpy(bound + 8 * bi, &fb, sizeof fb);
        if (sumB2 != nullptr) std::memcpy(sumB2 + 8 * bi, &fs, sizeof fs);
    }
}

#if DOVA_HAVE_AVX2_PATH

// MatrixSumsAvx2's sums for two blocks at a time while two are left (each
// sum still taken kernel by kernel, but the two blocks' additions overlap
// rather than wait on each other); returns the blocks done.
template <bool kSumB2>
__attribute__((target("avx2"))) size_t MatrixSumsBlocks2Avx2(const JetMatrix& m, int first, int last,
                                                             const double* ad, const float* af, double* dot,
                                                             float* bound, float* sumB2) {
    const size_t rows = static_cast<size_t>(m.last - m.first + 1);
    const size_t blocks = (static_cast<size_t>(m.count) + JetMatrix::kBlock - 1) / JetMatrix::kBlock;
    const int K = last - first + 1;
    size_t bi = 0;
    for (; bi + 2 <= blocks; bi += 2) {
        const float* block = m.magnitudes.data() + (bi * rows + static_cast<size_t>(first - m.first)) * 8;
        const float* block2 = block + rows * 8;
        __m256d d0 = _mm256_setzero_pd(), d1 = d0, e0 = d0, e1 = d0;
        __m256 fb = _mm256_setzero_ps(), fs = fb, gb = fb, gs = fb;
        for (int k = 0; k < K; ++k) {
            const __m256 b = _mm256_loadu_ps(block + 8 * k);
            const __m256 c = _mm256_loadu_ps(block2 + 8 * k);
            const __m256d a = _mm256_set1_pd(ad[k]);
            const __m256 a8 = _mm256_set1_ps(af[k]);
            d0 = _mm256_add_pd(d0, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_castps256_ps128(b))));
            d1 = _mm256_add_pd(d1, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1))));
            e0 = _mm256_add_pd(e0, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_castps256_ps128(c))));
            e1 = _mm256_add_pd(e1, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_extractf128_ps(c, 1))));
            fb = _mm256_add_ps(fb, _mm256_mul_ps(a8, b));
            gb = _mm256_add_ps(gb, _mm256_mul_ps(a8, c));
            if constexpr (kSumB2) {
                fs = _mm256_add_ps(fs, _mm256_mul_ps(b, b));
                gs = _mm256_add_ps(gs, _mm256_mul_ps(c, c));
            }
        }
        _mm256_storeu_pd(dot + 8 * bi, d0);
        _mm256_storeu_pd(dot + 8 * bi + 4, d1);
        _mm256_storeu_pd(dot + 8 * bi + 8, e0);
        _mm256_storeu_pd(dot + 8 * bi + 12, e1);
        _mm256_storeu_ps(bound + 8 * bi, fb);
        _mm256_storeu_ps(bound + 8 * bi + 8, gb);
        if constexpr (kSumB2) {
            _mm256_storeu_ps(sumB2 + 8 * bi, fs);
            _mm256_storeu_ps(sumB2 + 8 * bi + 8, gs);
        }
    }
    return bi;
}

// The same with 256-bit registers (no FMA: products round before the sums).
template <bool kSumB2>
__attribute__((target("avx2"))) void MatrixSumsAvx2(const JetMatrix& m, int first, int last, const double* ad,
                                                    const float* af, double* dot, float* bound,
                                                    float* sumB2) {
    const size_t rows = static_cast<size_t>(m.last - m.first + 1);
    const size_t blocks = (static_cast<size_t>(m.count) + JetMatrix::kBlock - 1) / JetMatrix::kBlock;
    const int K = last - first + 1;
    size_t bi = MatrixSumsBlocks2Avx2<kSumB2>(m, first, last, ad, af, dot, bound, sumB2);
    for (; bi < blocks; ++bi) {
        const float* block = m.magnitudes.data() + (bi * rows + static_cast<size_t>(first - m.first)) * 8;
        __m256d d0 = _mm256_setzero_pd(), d1 = d0;
        __m256 fb = _mm256_setzero_ps(), fs = fb;
        for (int k = 0; k < K; ++k) {
            const __m256 b = _mm256_loadu_ps(block + 8 * k);
            const __m256d a = _mm256_set1_pd(ad[k]);
            d0 = _mm256_add_pd(d0, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_castps256_ps128(b))));
            d1 = _mm256_add_pd(d1, _mm256_mul_pd(a, _mm256_cvtps_pd(_mm256_extractf128_ps(b, 1))));
            fb = _mm256_add_ps(fb, _mm256_mul_ps(_mm256_set1_ps(af[k]), b));
            if constexpr (kSumB2) fs = _mm256_add_ps(fs, _mm256_mul_ps(b, b));
        }
        _mm256_storeu_pd(dot + 8 * bi, d0);
        _mm256_storeu_pd(dot + 8 * bi + 4, d1);
        _mm256_storeu_ps(bound + 8 * bi, fb);
        if constexpr (kSumB2) _mm256_storeu_ps(sumB2 + 8 * bi, fs);
    }
}

// The same with AVX-512: a block's 8 double sums in one register.
template <bool kSumB2>
__attribute__((target("avx2,avx512f"))) void MatrixSumsAvx512(const JetMatrix& m, int first, int last,
                                                              const double* ad, const float* af, double* dot,
                                                              float* bound, float* sumB2) {
    const size_t rows = static_cast<size_t>(m.last - m.first + 1);
    const size_t blocks = (static_cast<size_t>(m.count) + JetMatrix::kBlock - 1) / JetMatrix::kBlock;
    const int K = last - first + 1;
    size_t bi = 0;
    for (; bi + 2 <= blocks; bi += 2) {
        const float* block = m.magnitudes.data() + (bi * rows + static_cast<size_t>(first - m.first)) * 8;
        const float* block2 = block + rows * 8;
        __m512d d = _mm512_setzero_pd(), e = d;
        __m256 fb = _mm256_setzero_ps(), fs = fb, gb = fb, gs = fb;
        for (int k = 0; k < K; ++k) {
            const __m256 b = _mm256_loadu_ps(block + 8 * k);
            const __m256 c = _mm256_loadu_ps(block2 + 8 * k);
            const __m512d a = _mm512_set1_pd(ad[k]);
            const __m256 a8 = _mm256_set1_ps(af[k]);
            d = _mm512_add_pd(d, _mm512_mul_pd(a, _mm512_cvtps_pd(b)));
            e = _mm512_add_pd(e, _mm512_mul_pd(a, _mm512_cvtps_pd(c)));
            fb = _mm256_add_ps(fb, _mm256_mul_ps(a8, b));
            gb = _mm256_add_ps(gb, _mm256_mul_ps(a8, c));
            if constexpr (kSumB2) {
                fs = _mm256_add_ps(fs, _mm256_mul_ps(b, b));
                gs = _mm256_add_ps(gs, _mm256_mul_ps(c, c));
            }
        }
        _mm512_storeu_pd(dot + 8 * bi, d);
        _mm512_storeu_pd(dot + 8 * bi + 8, e);
        _mm256_storeu_ps(bound + 8 * bi, fb);
        _mm256_storeu_ps(bound + 8 * bi + 8, gb);
        if constexpr (kSumB2) {
            _mm256_storeu_ps(sumB2 + 8 * bi, fs);
            _mm256_storeu_ps(sumB2 + 8 * bi + 8, gs);
        }
    }
    for (; bi < blocks; ++bi) {
        const float* block = m.magnitudes.data() + (bi * rows + static_cast<size_t>(first - m.first)) * 8;
        __m512d d = _mm512_setzero_pd();
        __m256 fb = _mm256_setzero_ps(), fs = fb;
        for (int k = 0; k < K; ++k) {
            const __m256 b = _mm256_loadu_ps(block + 8 * k);
            d = _mm512_add_pd(d, _mm512_mul_pd(_mm512_set1_pd(ad[k]), _mm512_cvtps_pd(b)));
            fb = _mm256_add_ps(fb, _mm256_mul_ps(_mm256_set1_ps(af[k]), b));
            if constexpr (kSumB2) fs = _mm256_add_ps(fs, _mm256_mul_ps(b, b));
        }
        _mm512_storeu_pd(dot + 8 * bi, d);
        _mm256_storeu_ps(bound + 8 * bi, fb);
        if constexpr (kSumB2) _mm256_storeu_ps(sumB2 + 8 * bi, fs);
    }
}
#endif

void MatrixSums(const JetMatrix& m, int first, int last, const double* ad, const float* af, double* dot,
                float* bound, float* sumB2) {
#if DOVA_HAVE_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    static const bool avx512 = avx2 && __builtin_cpu_supports("avx512f");
    if (avx512 && g_avx512Allowed)
        return sumB2 != nullptr ? MatrixSumsAvx512<true>(m, first, last, ad, af, dot, bound, sumB2)
                                : MatrixSumsAvx512<false>(m, first, last, ad, af, dot, bound, sumB2);
    if (avx2)
        return sumB2 != nullptr ? MatrixSumsAvx2<true>(m, first, last, ad, af, dot, bound, sumB2)
                                : MatrixSumsAvx2<false>(m, first, last, ad, af, dot, bound, sumB2);
#endif
    MatrixSumsPlain(m, first, last, ad, af, dot, bound, sumB2);
}

#if DOVA_HAVE_AVX2_PATH
// PhaseDisplacement of one image jet against 8 model jets at once, one jet a
// lane: every lane takes the same operations in the same order as the
// one-jet loop (no FMA), so each displacement has the same bits.
struct PhaseInputs {
    const Point2D32* waveVector;
    const float* gram;  // per kernel kx^2, ky^2 and kx ky, each rounded to float once
    int orientationCount;
};

// Wrap, lane by lane as the one-value version takes it.
__attribute__((target("avx2"))) inline __m256 WrapLanes(__m256 x) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    alignas(32) float lanes[8];
    const __m256 ax = _mm256_andnot_ps(signBit, x);
    __m256 r = x;
    const int wide = _mm256_movemask_ps(_mm256_cmp_ps(ax, _mm256_set1_ps(kTwoPiMod), _CMP_NLT_UQ));
    if (wide != 0) {
        const int huge =
            _mm256_movemask_ps(_mm256_cmp_ps(ax, _mm256_set1_ps(kFastRemainderLimit), _CMP_NLT_UQ));
        if (huge != 0) {
            _mm256_store_ps(lanes, x);
            for (int j = 0; j < 8; ++j) {
                const float v = lanes[j];
                const float av = std::fabs(v);
                if (av < kTwoPiMod) continue;
                if (av < kFastRemainderLimit) {
                    const double q = std::trunc(static_cast<double>(v) / static_cast<double>(kTwoPiMod));
                    lanes[j] = std::copysign(
                        static_cast<float>(static_cast<double>(v) - q * static_cast<double>(kTwoPiMod)), v);
                } else {
                    lanes[j] = std::fmod(v, kTwoPiMod);
                }
            }
            r = _mm256_load_ps(lanes);
        } else {
            const __m256d T = _mm256_set1_pd(static_cast<double>(kTwoPiMod));
            const __m256d lo = _mm256_cvtps_pd(_mm256_castps256_ps128(x));
            const __m256d hi = _mm256_cvtps_pd(_mm256_extractf128_ps(x, 1));
            const __m256d qlo = _mm256_round_pd(_mm256_div_pd(lo, T), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m256d qhi = _mm256_round_pd(_mm256_div_pd(hi, T), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
            const __m128 rlo = _mm256_cvtpd_ps(_mm256_sub_pd(lo, _mm256_mul_pd(qlo, T)));
            const __m128 rhi = _mm256_cvtpd_ps(_mm256_sub_pd(hi, _mm256_mul_pd(qhi, T)));
            __m256 rem = _mm256_insertf128_ps(_mm256_castps128_ps256(rlo), rhi, 1);
            rem = _mm256_or_ps(_mm256_andnot_ps(signBit, rem), _mm256_and_ps(signBit, x));  // copysign
            r = _mm256_blendv_ps(x, rem, _mm256_cmp_ps(ax, _mm256_set1_ps(kTwoPiMod), _CMP_NLT_UQ));
        }
    }
    const __m256 pi = _mm256_set1_ps(kPiF), twoPi = _mm256_set1_ps(kTwoPi);
    const __m256 below =
        _mm256_blendv_ps(r, _mm256_add_ps(r, twoPi), _mm256_cmp_ps(r, _mm256_sub_ps(zero, pi), _CMP_LT_OQ));
    r = _mm256_blendv_ps(below, _mm256_sub_ps(r, twoPi), _mm256_cmp_ps(r, pi, _CMP_GT_OQ));
    return r;
}

// The phases and magnitudes of kernels first..last of 8 jets laid out lane by
// lane: lanePhase[8 (k - first) + j] is jet j's phase of kernel k (laneMag
// alike). Four kernels of the 8 jets (each jet's (magnitude, phase) pairs, 8
// floats) are one 8 x 8 transpose; only the values move.
// b[j] points at jet j's coefficient of kernel first.
__attribute__((target("avx2"))) void GatherLanes8(const GaborCoefficient* const* b, int first, int last,
                                                  float* lanePhase, float* laneMag) {
    static_assert(sizeof(GaborCoefficient) == 2 * sizeof(float), "(magnitude, phase) pairs");
    int k = first;
    for (; k + 3 <= last; k += 4) {
        const size_t ks = static_cast<size_t>(k - first);
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(reinterpret_cast<const float*>(b[j] + ks));
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
        const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xee);
        const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xee);
        // Column c holds float c of every jet's 8: magnitude, phase, magnitude, ... of k, k+1, ...
        float* mag = laneMag + 8 * (k - first);
        float* phase = lanePhase + 8 * (k - first);
        _mm256_storeu_ps(mag, _mm256_permute2f128_ps(u0, u4, 0x20));
        _mm256_storeu_ps(phase, _mm256_permute2f128_ps(u1, u5, 0x20));
        _mm256_storeu_ps(mag + 8, _mm256_permute2f128_ps(u2, u6, 0x20));
        _mm256_storeu_ps(phase + 8, _mm256_permute2f128_ps(u3, u7, 0x20));
        _mm256_storeu_ps(mag + 16, _mm256_permute2f128_ps(u0, u4, 0x31));
        _mm256_storeu_ps(phase + 16, _mm256_permute2f128_ps(u1, u5, 0x31));
        _mm256_storeu_ps(mag + 24, _mm256_permute2f128_ps(u2, u6, 0x31));
        _mm256_storeu_ps(phase + 24, _mm256_permute2f128_ps(u3, u7, 0x31));
    }
    for (; k <= last; ++k) {
        const size_t ks = static_cast<size_t>(k - first);
        for (int j = 0; j < 8; ++j) {
            lanePhase[8 * (k - first) + j] = b[j][ks].phase;
            laneMag[8 * (k - first) + j] = b[j][ks].magnitude;
        }
    }
}

__attribute__((target("avx2"))) void PhaseDisplacement8(const PhaseInputs& in, const GaborJet& a,
                                                        const GaborCoefficient* const* b, int first, int last,
                                                        float* dx, float* dy, float* lanePhase,
                                                        float* laneMag) {
    GatherLanes8(b, first, last, lanePhase, laneMag);
    const __m256 zero = _mm256_setzero_ps();
    const __m256 signBit = _mm256_set1_ps(-0.0f);
    const __m256 inf = _mm256_set1_ps(INFINITY);
    __m256 Fx = zero, Fy = zero, Gxx = zero, Gyy = zero, Gxy = zero, vdx = zero, vdy = zero;
    int counter = 0;
    for (int k = last; k >= first; --k) {
        const size_t ks = static_cast<size_t>(k);
        ++counter;
        const float* phase = lanePhase + 8 * (k - first);
        const float* mag = laneMag + 8 * (k - first);
        const Point2D32 wv = in.waveVector[ks];
        const __m256 wx = _mm256_set1_ps(wv.x), wy = _mm256_set1_ps(wv.y);
        const __m256 p = _mm256_sub_ps(_mm256_mul_ps(wx, vdx), _mm256_mul_ps(wy, vdy));
        const GaborCoefficient& ca = a.coefficients[ks];
        const __m256 x = _mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(phase), _mm256_set1_ps(ca.phase)), p);
        const __m256 r = WrapLanes(x);
        const __m256 D = _mm256_add_ps(r, p);
        const __m256 w = _mm256_mul_ps(_mm256_set1_ps(ca.magnitude), _mm256_loadu_ps(mag));
        const __m256 wD = _mm256_mul_ps(w, D);
        Fx = _mm256_add_ps(Fx, _mm256_mul_ps(wD, wx));
        Fy = _mm256_sub_ps(Fy, _mm256_mul_ps(wD, wy));
        const float* gram = in.gram + 3 * ks;
        Gxx = _mm256_add_ps(Gxx, _mm256_mul_ps(w, _mm256_set1_ps(gram[0])));
        Gyy = _mm256_add_ps(Gyy, _mm256_mul_ps(w, _mm256_set1_ps(gram[1])));
        Gxy = _mm256_sub_ps(Gxy, _mm256_mul_ps(w, _mm256_set1_ps(gram[2])));
        if (counter == in.orientationCount) {
            counter = 0;
            const __m256 det = _mm256_sub_ps(_mm256_mul_ps(Gxx, Gyy), _mm256_mul_ps(Gxy, Gxy));
            const __m256 ndx =
                _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(Gyy, Fx), _mm256_mul_ps(Gxy, Fy)), det);
            const __m256 ndy =
                _mm256_div_ps(_mm256_sub_ps(_mm256_mul_ps(Gxx, Fy), _mm256_mul_ps(Gxy, Fx)), det);
            // det 0 or not finite, or a result not finite: no displacement.
            const __m256 detOk =
                _mm256_and_ps(_mm256_cmp_ps(det, zero, _CMP_NEQ_OQ),
                              _mm256_cmp_ps(_mm256_andnot_ps(signBit, det), inf, _CMP_LT_OQ));
            const __m256 ok = _mm256_and_ps(
                detOk, _mm256_and_ps(_mm256_cmp_ps(_mm256_andnot_ps(signBit, ndx), inf, _CMP_LT_OQ),
                                     _mm256_cmp_ps(_mm256_andnot_ps(signBit, ndy), inf, _CMP_LT_OQ)));
            vdx = _mm256_and_ps(ok, ndx);
            vdy = _mm256_and_ps(ok, ndy);
        }
    }
    _mm256_storeu_ps(dx, vdx);
    _mm256_storeu_ps(dy, vdy);
}

// cos of 8 floats with the C library's own steps on x86-64 with FMA: the
// argument in double, n = the nearest quarter turn (by the 2^24-scaled
// truncation), x - n pi/2 in one fused step, then the sine or cosine
// polynomial (FMA, in the library's order) by n, rounded once to float. So a
// lane has the bits std::cos gives; CosMatchesLibrary checks this before the
// lanes are used. Lanes of 120 and more (and not-a-number) take std::cos.
constexpr double kCosHalfPiInv = 0x1.45f306dc9c883p+23;  // 2/pi 2^24
constexpr double kCosHalfPi = 0x1.921fb54442d18p+0;
constexpr double kCosC0 = 0x1p+0, kCosC1 = -0x1.ffffffd0c621cp-2, kCosC2 = 0x1.55553e1068f19p-5,
                 kCosC3 = -0x1.6c087e89a359dp-10, kCosC4 = 0x1.99343027bf8c3p-16;
constexpr double kSinS1 = -0x1.555545995a603p-3, kSinS2 = 0x1.1107605230bc4p-7,
                 kSinS3 = -0x1.994eb3774cf24p-13;

__attribute__((target("avx2,fma"))) __m128 CosHalf(__m128 y) {
    const __m256d x = _mm256_cvtps_pd(y);
    const __m128i t = _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(kCosHalfPiInv)));
    const __m128i n = _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x800000)), 24);
    const __m256d xr = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(kCosHalfPi), x);
    const __m256d x2 = _mm256_mul_pd(xr, xr);
    // n odd: the sine of the remainder, signed by n & 3 (1: -, 3: +).
    const __m256i n64 = _mm256_cvtepi32_epi64(n);
    const __m256i bit1 = _mm256_and_si256(n64, _mm256_set1_epi64x(1));
    const __m256i bit2 = _mm256_and_si256(n64, _mm256_set1_epi64x(2));
    const __m256d odd = _mm256_castsi256_pd(_mm256_cmpeq_epi64(bit1, _mm256_set1_epi64x(1)));
    const __m256d quarter2 = _mm256_castsi256_pd(_mm256_cmpeq_epi64(bit2, _mm256_set1_epi64x(2)));
    const __m256d signBit = _mm256_set1_pd(-0.0);
    // sign[n & 3] = {1, -1, -1, 1}: minus when bits 0 and 1 differ.
    const __m256d sinSign = _mm256_and_pd(_mm256_xor_pd(odd, quarter2), signBit);
    const __m256d x1 = _mm256_xor_pd(xr, sinSign);
    const __m256d s1 = _mm256_fmadd_pd(x2, _mm256_set1_pd(kSinS3), _mm256_set1_pd(kSinS2));
    const __m256d x3 = _mm256_mul_pd(x2, x1);
    const __m256d x7 = _mm256_mul_pd(x2, x3);
    const __m256d s = _mm256_fmadd_pd(x3, _mm256_set1_pd(kSinS1), x1);
    const __m256d sine = _mm256_fmadd_pd(s1, x7, s);
    // n even: the cosine, negated when n & 2.
    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d c1 = _mm256_fmadd_pd(x2, _mm256_set1_pd(kCosC1), _mm256_set1_pd(kCosC0));
    const __m256d c2 = _mm256_fmadd_pd(x2, _mm256_set1_pd(kCosC4), _mm256_set1_pd(kCosC3));
    const __m256d x6 = _mm256_mul_pd(x2, x4);
    const __m256d c = _mm256_fmadd_pd(x4, _mm256_set1_pd(kCosC2), c1);
    const __m256d cosine = _mm256_xor_pd(_mm256_fmadd_pd(c2, x6, c), _mm256_and_pd(quarter2, signBit));
    __m128 out = _mm256_cvtpd_ps(_mm256_blendv_pd(cosine, sine, odd));
    // Below 2^-12 or so the library answers 1 straight away.
    const __m128i top = _mm_and_si128(_mm_srli_epi32(_mm_castps_si128(y), 20), _mm_set1_epi32(0x7ff));
    out =
        _mm_blendv_ps(out, _mm_set1_ps(1.0f), _mm_castsi128_ps(_mm_cmplt_epi32(top, _mm_set1_epi32(0x398))));
    return out;
}

__attribute__((target("avx2,fma"))) void CosLanes8(const float* in, float* out) {
    const __m256 y = _mm256_loadu_ps(in);
    const __m256 far =
        _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), y), _mm256_set1_ps(120.0f), _CMP_NLT_UQ);
    const __m128 lo = CosHalf(_mm256_castps256_ps128(y)), hi = CosHalf(_mm256_extractf128_ps(y, 1));
    _mm256_storeu_ps(out, _mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1));
    if (_mm256_movemask_ps(far) != 0)
        for (int j = 0; j < 8; ++j)
            if (!(std::fabs(in[j]) < 120.0f)) out[j] = std::cos(in[j]);
}

// CosLanes8 of n groups of 8.
__attribute__((target("avx2,fma"))) void CosSpan(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) CosLanes8(in + 8 * i, out + 8 * i);
}
// CosLanes8 with AVX-512: the same steps on all 8 lanes in one register.
__attribute__((target("avx2,fma,avx512f,avx512dq"))) void CosLanes8Avx512(const float* in, float* out) {
    const __m256 y = _mm256_loadu_ps(in);
    const __m512d x = _mm512_cvtps_pd(y);
    const __m256i t = _mm512_cvttpd_epi32(_mm512_mul_pd(x, _mm512_set1_pd(kCosHalfPiInv)));
    const __m256i n = _mm256_srai_epi32(_mm256_add_epi32(t, _mm256_set1_epi32(0x800000)), 24);
    const __m512d xr = _mm512_fnmadd_pd(_mm512_cvtepi32_pd(n), _mm512_set1_pd(kCosHalfPi), x);
    const __m512d x2 = _mm512_mul_pd(xr, xr);
    const __m512i n64 = _mm512_cvtepi32_epi64(n);
    const __mmask8 odd = _mm512_test_epi64_mask(n64, _mm512_set1_epi64(1));
    const __mmask8 quarter2 = _mm512_test_epi64_mask(n64, _mm512_set1_epi64(2));
    const __m512d signBit = _mm512_set1_pd(-0.0);
    const __m512d x1 = _mm512_mask_xor_pd(xr, static_cast<__mmask8>(odd ^ quarter2), xr, signBit);
    const __m512d s1 = _mm512_fmadd_pd(x2, _mm512_set1_pd(kSinS3), _mm512_set1_pd(kSinS2));
    const __m512d x3 = _mm512_mul_pd(x2, x1);
    const __m512d x7 = _mm512_mul_pd(x2, x3);
    const __m512d sv = _mm512_fmadd_pd(x3, _mm512_set1_pd(kSinS1), x1);
    const __m512d sine = _mm512_fmadd_pd(s1, x7, sv);
    const __m512d x4 = _mm512_mul_pd(x2, x2);
    const __m512d c1 = _mm512_fmadd_pd(x2, _mm512_set1_pd(kCosC1), _mm512_set1_pd(kCosC0));
    const __m512d c2 = _mm512_fmadd_pd(x2, _mm512_set1_pd(kCosC4), _mm512_set1_pd(kCosC3));
    const __m512d x6 = _mm512_mul_pd(x2, x4);
    const __m512d c = _mm512_fmadd_pd(x4, _mm512_set1_pd(kCosC2), c1);
    const __m512d cp = _mm512_fmadd_pd(c2, x6, c);
    const __m512d cosine = _mm512_mask_xor_pd(cp, quarter2, cp, signBit);
    __m256 result = _mm512_cvtpd_ps(_mm512_mask_blend_pd(odd, cosine, sine));
    const __m256i top =
        _mm256_and_si256(_mm256_srli_epi32(_mm256_castps_si256(y), 20), _mm256_set1_epi32(0x7ff));
    result = _mm256_blendv_ps(result, _mm256_set1_ps(1.0f),
                              _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(0x398), top)));
    _mm256_storeu_ps(out, result);
    const __m256 far =
        _mm256_cmp_ps(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), y), _mm256_set1_ps(120.0f), _CMP_NLT_UQ);
    if (_mm256_movemask_ps(far) != 0)
        for (int j = 0; j < 8; ++j)
            if (!(std::fabs(in[j]) < 120.0f)) out[j] = std::cos(in[j]);
}

__attribute__((target("avx2,fma,avx512f,avx512dq"))) void CosSpanAvx512(const float* in, float* out, int n) {
    for (int i = 0; i < n; ++i) CosLanes8Avx512(in + 8 * i, out + 8 * i);
}

// Whether lanes (CosLanes8 or its AVX-512 twin) gives std::cos's bits here
// (another C library, or one without the FMA steps, rounds differently):
// every path of it over the phases' range, the quarter turns and their
// neighbours.
bool CosMatchesLibrary(void (*lanes)(const float*, float*)) {
    std::vector<float> v;
    for (int q = -3; q <= 3; ++q) {
        const float c = static_cast<float>(q * kCosHalfPi * 0.5);
        float u = c, d = c;
        for (int i = 0; i < 64; ++i) {
            v.push_back(u);
            v.push_back(d);
            u = std::nextafter(u, 10.0f);
            d = std::nextafter(d, -10.0f);
        }
    }
    for (float e : {0x1p-12f, 0x1p-13f, 0.75f, 100.0f, 119.99f, 120.0f, 1e6f}) {
        v.push_back(e);
        v.push_back(-std::nextafter(e, 0.0f));
    }
    for (int i = -40000; i <= 40000; ++i) v.push_back(static_cast<float>(i) * 9.1e-5f);
    while (v.size() % 8 != 0) v.push_back(0.5f);
    float out[8];
    for (size_t i = 0; i < v.size(); i += 8) {
        lanes(v.data() + i, out);
        for (int j = 0; j < 8; ++j)
            if (std::bit_cast<uint32_t>(out[j]) != std::bit_cast<uint32_t>(std::cos(v[i + j]))) return false;
    }
    return true;
}

// The vector cos in use: AVX-512's where the processor has it (and it is
// allowed), else AVX2's, each only when it gives the library's bits; none
// otherwise.
struct VectorCosPath {
    void (*lanes)(const float*, float*) = nullptr;      // 8 values
    void (*span)(const float*, float*, int) = nullptr;  // n groups of 8
};

const VectorCosPath& VectorCosIn() {
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    static const VectorCosPath wide = [] {
        VectorCosPath p;
        if (avx2 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
            CosMatchesLibrary(CosLanes8Avx512))
            p = {CosLanes8Avx512, CosSpanAvx512};
        return p;
    }();
    if (wide.lanes != nullptr && g_avx512Allowed) return wide;
    static const VectorCosPath narrow = [] {
        VectorCosPath p;
        if (avx2 && CosMatchesLibrary(CosLanes8)) p = {CosLanes8, CosSpan};
        return p;
    }();
    return narrow;
}

bool VectorCos() {
    return VectorCosIn().lanes != nullptr;
}

// The phase similarity sums of one image jet against 8 model jets at their
// displacements (their phases and magnitudes as PhaseDisplacement8 laid them
// out, 8 a kernel), one jet a lane, each lane the same steps as the one-jet
// loop of MatchPacked: num (sum of |a||b| cos of the wrapped phase
// difference, kernels first..last) and sb (sum of |b|^2) in float, the
// products' sum in double, and at every 8th kernel the partial num and what
// is left of the products. With the value to reach (bestSim, when leaves) the
// lanes take MatchPacked's early leave at those kernels; once every lane is
// left the rest is not summed. Lanes from `lanes` on are padding. A lane
// left here is left at its turn too: the best only grows, and with it the
// value a lane must reach.
struct LaneSums {
    float num[8], sb[8];
    double products[8];
    int left;  // bit l: lane l was left
};

__attribute__((target("avx2"))) void PhaseSimilarity8(const PhaseInputs& in, const GaborJet& a,
                                                      const float* lanePhase, const float* laneMag, int first,
                                                      int last, int lanes, const float* dx, const float* dy,
                                                      bool leaves, float bestSim, float sa, float* weights,
                                                      float* numAt, double* restAt, LaneSums& out) {
    __m256 sb = _mm256_setzero_ps();
    __m256d prodLo = _mm256_setzero_pd(), prodHi = prodLo;
    for (int k = first; k <= last; ++k) {
        const size_t ks = static_cast<size_t>(k);
        const __m256 mb = _mm256_loadu_ps(laneMag + 8 * (k - first));
        const __m256 w = _mm256_mul_ps(_mm256_set1_ps(a.coefficients[ks].magnitude), mb);
        _mm256_storeu_ps(weights + 8 * (k - first), w);
        sb = _mm256_add_ps(sb, _mm256_mul_ps(mb, mb));
        prodLo = _mm256_add_pd(prodLo, _mm256_cvtps_pd(_mm256_castps256_ps128(w)));
        prodHi = _mm256_add_pd(prodHi, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)));
    }
    _mm256_storeu_ps(out.sb, sb);
    _mm256_storeu_pd(out.products, prodLo);
    _mm256_storeu_pd(out.products + 4, prodHi);
    __m256d restLo = prodLo, restHi = prodHi;
    for (int k = first, check = 0; k <= last; ++k) {
        const __m256 w = _mm256_loadu_ps(weights + 8 * (k - first));
        restLo = _mm256_sub_pd(restLo, _mm256_cvtps_pd(_mm256_castps256_ps128(w)));
        restHi = _mm256_sub_pd(restHi, _mm256_cvtps_pd(_mm256_extractf128_ps(w, 1)));
        if (((k - first) & 7) == 7) {
            _mm256_storeu_pd(restAt + 8 * check, restLo);
            _mm256_storeu_pd(restAt + 8 * check + 4, restHi);
            ++check;
        }
    }
    // What each lane must reach, as MatchPacked reckons it (below 0: no leave).
    alignas(32) double need[8], margin[8];
    for (int l = 0; l < 8; ++l) {
        const float den = std::sqrt(out.sb[l] * sa);
        const double nd = leaves && bestSim > 0 && den > 0
                              ? static_cast<double>(bestSim) * static_cast<double>(den) * (1 - 1e-6)
                              : -1;
        const bool mayLeave = nd > 0 && std::isfinite(out.products[l]);
        need[l] = l >= lanes ? INFINITY : (mayLeave ? nd : -INFINITY);
        margin[l] = 1e-4 * out.products[l];
    }
    const __m256d needLo = _mm256_load_pd(need), needHi = _mm256_load_pd(need + 4);
    const __m256d marginLo = _mm256_load_pd(margin), marginHi = _mm256_load_pd(margin + 4);
    const __m256 vdx = _mm256_loadu_ps(dx), vdy = _mm256_loadu_ps(dy);
    __m256 num = _mm256_setzero_ps();
    int left = 0;
    // The cos of up to 8 kernels (the span between two checks) in one call.
    alignas(32) float r[64], c[64];
    for (int k = first, check = 0; k <= last; ++k) {
        const int inSpan = (k - first) & 7;
        if (inSpan == 0) {
            const int span = std::min(8, last - k + 1);
            for (int i = 0; i < span; ++i) {
                const size_t ks = static_cast<size_t>(k + i);
                const Point2D32 wv = in.waveVector[ks];
                const __m256 p = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(wv.x), vdx),
                                               _mm256_mul_ps(_mm256_set1_ps(wv.y), vdy));
                const __m256 x = _mm256_sub_ps(_mm256_sub_ps(_mm256_loadu_ps(lanePhase + 8 * (k + i - first)),
                                                             _mm256_set1_ps(a.coefficients[ks].phase)),
                                               p);
                _mm256_store_ps(r + 8 * i, WrapLanes(x));
            }
            VectorCosIn().span(r, c, span);
        }
        num = _mm256_add_ps(
            num, _mm256_mul_ps(_mm256_loadu_ps(weights + 8 * (k - first)), _mm256_load_ps(c + 8 * inSpan)));
        if (((k - first) & 7) == 7) {
            _mm256_storeu_ps(numAt + 8 * check, num);
            const __m256d lo = _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(num)),
                                                           _mm256_loadu_pd(restAt + 8 * check)),
                                             marginLo);
            const __m256d hi = _mm256_add_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(num, 1)),
                                                           _mm256_loadu_pd(restAt + 8 * check + 4)),
                                             marginHi);
            left |= _mm256_movemask_pd(_mm256_cmp_pd(lo, needLo, _CMP_LT_OQ)) |
                    (_mm256_movemask_pd(_mm256_cmp_pd(hi, needHi, _CMP_LT_OQ)) << 4);
            ++check;
            if (left == 0xff) break;
        }
    }
    _mm256_storeu_ps(out.num, num);
    out.left = left & ((1 << lanes) - 1);
}
#endif

}  // namespace

void GaborBank::PhaseCos(const float* in, float* out, size_t n) {
    size_t i = 0;
#if DOVA_HAVE_AVX2_PATH
    if (VectorCos())
        for (; i + 8 <= n; i += 8) VectorCosIn().lanes(in + i, out + i);
#endif
    for (; i < n; ++i) out[i] = std::cos(in[i]);
}

namespace {

// sim j = dot j / (normA norm j) where jet j holds kernel `last` and that
// denominator is above 0, else 0; true when every result is a number of at
// least 0.
bool SimilaritiesPlain(double* sim, const float* norms, const int32_t* sizes, size_t n, double normA,
                       int last) {
    bool plain = true;
    for (size_t j = 0; j < n; ++j) {
        const double den = normA * static_cast<double>(norms[j]);
        sim[j] = sizes[j] > last && den > 0 ? sim[j] / den : 0.0;
        plain = plain && sim[j] >= 0;
    }
    return plain;
}

#if DOVA_HAVE_AVX2_PATH
// Four at a time (the same IEEE products and quotients).
__attribute__((target("avx2"))) bool SimilaritiesAvx2(double* sim, const float* norms, const int32_t* sizes,
                                                      size_t n, double normA, int last) {
    const __m256d a = _mm256_set1_pd(normA), zero = _mm256_setzero_pd();
    const __m128i lastK = _mm_set1_epi32(last);
    __m256d notPlain = zero;
    size_t j = 0;
    for (; j + 4 <= n; j += 4) {
        const __m256d den = _mm256_mul_pd(a, _mm256_cvtps_pd(_mm_loadu_ps(norms + j)));
        const __m128i holds =
            _mm_cmpgt_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sizes + j)), lastK);
        const __m256d use = _mm256_and_pd(_mm256_castsi256_pd(_mm256_cvtepi32_epi64(holds)),
                                          _mm256_cmp_pd(den, zero, _CMP_GT_OQ));
        const __m256d q = _mm256_and_pd(use, _mm256_div_pd(_mm256_loadu_pd(sim + j), den));
        _mm256_storeu_pd(sim + j, q);
        notPlain = _mm256_or_pd(notPlain, _mm256_cmp_pd(q, zero, _CMP_NGE_UQ));
    }
    const bool rest = SimilaritiesPlain(sim + j, norms + j, sizes + j, n - j, normA, last);
    return rest && _mm256_movemask_pd(notPlain) == 0;
}
#endif

bool Similarities(double* sim, const float* norms, const int32_t* sizes, size_t n, double normA, int last) {
#if DOVA_HAVE_AVX2_PATH
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return SimilaritiesAvx2(sim, norms, sizes, n, normA, last);
#endif
    return SimilaritiesPlain(sim, norms, sizes, n, normA, last);
}

// The best few candidates by phase similarity, then by model jet number (so
// the set and the mean do not depend on the order they come in), each jet
// once; see GaborBank::SetAveragedCandidates.
class TopCandidates {
public:
    explicit TopCandidates(int size) : m_size(std::clamp(size, 1, GaborBank::kMaxAveragedCandidates)) {}
    bool full() const { return m_count == m_size; }
    // The value a candidate must reach to join (when full).
    float floor() const { return m_entry[m_size - 1].value; }

    void Offer(float value, int index, Point2D32 d) {
        for (int i = 0; i < m_count; ++i)
            if (m_entry[i].index == index) return;
        const Entry e{value, index, d};
        int at = m_count;
        while (at > 0 && Before(e, m_entry[at - 1])) --at;
        if (at >= m_size) return;
        for (int i = std::min(m_count, m_size - 1); i > at; --i) m_entry[i] = m_entry[i - 1];
        m_entry[at] = e;
        m_count = std::min(m_count + 1, m_size);
    }

    // The weighted mean displacement (unchanged when none was offered).
    void Average(float& dx, float& dy) const {
        double w = 0, x = 0, y = 0;
        for (int i = 0; i < m_count; ++i) {
            w += m_entry[i].value;
            x += static_cast<double>(m_entry[i].value) * m_entry[i].d.x;
            y += static_cast<double>(m_entry[i].value) * m_entry[i].d.y;
        }
        if (!(w > 0)) return;
        dx = static_cast<float>(x / w);
        dy = static_cast<float>(y / w);
    }

private:
    struct Entry {
        float value;
        int index;
        Point2D32 d;
    };
    static bool Before(const Entry& a, const Entry& b) {
        return a.value > b.value || (a.value == b.value && a.index < b.index);
    }
    Entry m_entry[GaborBank::kMaxAveragedCandidates] = {};
    int m_size;
    int m_count = 0;
};

}  // namespace

void GaborBank::AllowAvx512(bool allow) {
    g_avx512Allowed = allow;
}

void GaborBank::SetAveragedCandidates(int count) {
    m_averagedCandidates = std::clamp(count, 1, kMaxAveragedCandidates);
}

JetMatch GaborBank::EstimateDisplacement(const GaborJet& image, int n, const GaborJet* models, int first,
                                         int last) {
    if (n <= 0 || models == nullptr || !ValidRange(first, last)) return {};
    m_packScratch.Pack(models, n, first, last);
    return MatchPacked(image, n, models, m_packScratch, first, last);
}

JetMatch GaborBank::EstimateDisplacement(const GaborJet& image, const PointJetSet& set, int first, int last) {
    const int n = std::min(set.count, static_cast<int>(set.jets.size()));
    if (n <= 0 || !ValidRange(first, last)) return {};
    if (n != static_cast<int>(set.jets.size()) || !set.matrix.Covers(n, first, last))
        return EstimateDisplacement(image, n, set.jets.data(), first, last);
    return MatchPacked(image, n, set.jets.data(), set.matrix, first, last);
}

JetMatch GaborBank::MatchPacked(const GaborJet& image, int n, const GaborJet* models, const JetMatrix& matrix,
                                int first, int last) {
    JetMatch result;
    if (n <= 0 || models == nullptr || !ValidRange(first, last) ||
        static_cast<int>(image.coefficients.size()) <= last) {
        return result;
    }
    const size_t N = static_cast<size_t>(n);
    // Magnitude similarity of every model jet: one matrix-vector product.
    double sumA2 = 0;
    for (int k = first; k <= last; ++k) {
        const float m = image.coefficients[static_cast<size_t>(k)].magnitude;
        sumA2 += static_cast<double>(m) * m;
    }
    const double normA = std::sqrt(sumA2);
    // A patch without texture matches nothing: its jet is no more than the
    // kernels' answer to a flat field (at most white), whose fixed pattern
    // would otherwise compare as similar to some model jets (a start on a
    // blank grey frame scored like a face).
    double white2 = 0;
    for (int k = first; k <= last && static_cast<size_t>(k) < m_whiteMagnitude.size(); ++k) {
        const double w = m_whiteMagnitude[static_cast<size_t>(k)];
        white2 += w * w;
    }
    if (normA <= kUntexturedNorm * std::sqrt(white2)) return result;
    const size_t padded = (N + JetMatrix::kBlock - 1) / JetMatrix::kBlock * JetMatrix::kBlock;
    std::vector<double>& sim = m_similarity;
    sim.resize(padded);
    m_bound.resize(padded);
    m_sumB2.resize(padded);
    m_imageD.resize(static_cast<size_t>(last - first + 1));
    m_imageF.resize(static_cast<size_t>(last - first + 1));
    for (int k = first; k <= last; ++k) {
        m_imageF[static_cast<size_t>(k - first)] = image.coefficients[static_cast<size_t>(k)].magnitude;
        m_imageD[static_cast<size_t>(k - first)] = image.coefficients[static_cast<size_t>(k)].magnitude;
    }
    // The model jets' sums of squares over the packed range come with the
    // matrix; another range takes them here.
    const bool ownSums = matrix.first == first && matrix.last == last &&
                         matrix.sumB2.size() == static_cast<size_t>(matrix.count);
    MatrixSums(matrix, first, last, m_imageD.data(), m_imageF.data(), sim.data(), m_bound.data(),
               ownSums ? nullptr : m_sumB2.data());
    const float* sumB2 = ownSums ? matrix.sumB2.data() : m_sumB2.data();
    // (A zero norm, flat patch, gives no similarity rather than a division by zero.)
    const bool plain = Similarities(sim.data(), matrix.norms.data(), matrix.sizes.data(), N, normA, last);

    // Candidates: the best tenth of the even-numbered jets, then the best
    // odd-numbered ones replace the weakest slots while they beat them.
    const int m = std::max(1, static_cast<int>(0.1 * n));
    const size_t M = static_cast<size_t>(m);
    std::vector<Candidate>& cands = m_candidates;
    cands.clear();
    if (plain) {
        // The scans (first greatest, zeroed once taken) pick the positive
        // values in BeforeInScan order, then (0, index 0); the odd pass then
        // keeps the m best of both, an even one on equal values. So the slots
        // hold the best m positive values by ThenEvenFirst, the rest jet 0;
        // evens come first (best first), the odds last (best last).
        // The m best: every value above the m-th greatest positive value t,
        // then those equal to it, evens first, each by number. t is searched
        // among the values that reach a guess (a little below it most of the
        // time), kept with their numbers in one pass; every jet of the list
        // reaches it too, so it is taken from the kept ones alone. When no
        // more than m reach the guess, every positive value is kept.
        size_t kept = 0, positive = 0;
        m_keptValue.resize(N);
        m_keptIndex.resize(N);
        double* kv = m_keptValue.data();
        int32_t* ki = m_keptIndex.data();
        const auto keep = [&](double guess) {
            kept = positive = 0;
            for (size_t j = 0; j < N; ++j) {
                const double v = sim[j];
                kv[kept] = v;
                ki[kept] = static_cast<int32_t>(j);
                kept += v > 0 && v >= guess;
                positive += v > 0;
            }
        };
        const double guess = GuessBelowMth(sim.data(), N, M, m_sample);
        keep(guess);
        if (kept <= M && guess > 0) keep(0.0);
        if (positive <= M) {
            for (size_t i = 0; i < kept; ++i) cands.push_back({kv[i], ki[i], 0});
            if (positive < M) cands.push_back({0.0, 0, 1});
        } else {
            std::vector<double>& values = m_positive;
            values.assign(kv, kv + kept);
            std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(M - 1),
                             values.end(), std::greater<double>());
            const double t = values[M - 1];
            cands.reserve(M + 1);
            for (size_t i = 0; i < kept; ++i)
                if (kv[i] > t) cands.push_back({kv[i], ki[i], 0});
            for (int32_t parity = 0; parity < 2 && cands.size() < M; ++parity)
                for (size_t i = 0; i < kept && cands.size() < M; ++i)
                    if ((ki[i] & 1) == parity && kv[i] == t) cands.push_back({kv[i], ki[i], 0});
        }
    } else {
        // Odd values (only from hand-made jets): the scans themselves.
        std::vector<std::pair<double, int>> slots(M, {0.0, 0});
        for (size_t s = 0; s < M; ++s) {
            int bi = 0;
            double best = sim[0];
            for (size_t j = 2; j < N; j += 2) {
                if (sim[j] > best) {
                    best = sim[j];
                    bi = static_cast<int>(j);
                }
            }
            slots[s] = {best, bi};
            sim[static_cast<size_t>(bi)] = 0;
        }
        if (n >= 2) {
            for (size_t s = M; s-- > 0;) {
                int bi = 1;
                double best = sim[1];
                for (size_t j = 3; j < N; j += 2) {
                    if (sim[j] > best) {
                        best = sim[j];
                        bi = static_cast<int>(j);
                    }
                }
                sim[static_cast<size_t>(bi)] = 0;
                if (!(best > slots[s].first)) break;
                slots[s] = {best, bi};
            }
        }
        for (size_t s = 0; s < M; ++s)
            cands.push_back({slots[s].first, slots[s].second, static_cast<int>(s)});
    }
    // Whether candidate x sits in an earlier slot than y.
    auto earlier = [plain](const Candidate& x, const Candidate& y) {
        if (!plain) return x.slot < y.slot;
        const bool xOdd = (x.index & 1) != 0, yOdd = (y.index & 1) != 0;
        if (xOdd != yOdd) return yOdd;
        if (x.slot != y.slot) return y.slot != 0;  // the filler follows every picked even
        return xOdd ? BeforeInScan{}(y, x) : BeforeInScan{}(x, y);
    };

    // Phase similarity of each candidate after its displacement; the result
    // is the first slot with the greatest value above 0. A candidate's value
    // cannot exceed its magnitude product over the norms (cos <= 1, sums of
    // terms that are each no larger), so one whose bound cannot win is passed
    // over: the result is the same. The strongest candidate goes first.
    float sa = 0;
    // (Only with magnitudes of at least 0, as every real jet has.)
    bool nonNegative = true;
    for (int k = first; k <= last; ++k) {
        const float a = image.coefficients[static_cast<size_t>(k)].magnitude;
        sa += a * a;
        nonNegative = nonNegative && a >= 0;
    }
    nonNegative = nonNegative && matrix.nonNegative;
    if (plain && !cands.empty()) {
        const auto top = std::min_element(cands.begin(), cands.end(), EvenFirst{});
        std::iter_swap(cands.begin(), top);
    }
    float bestSim = 0;
    const Candidate* best = nullptr;
    // With averaging, the few best candidates by phase similarity, whose
    // displacements are averaged; the last one's value is what a candidate
    // must reach to join them. Without, the match is the best one's alone.
    const bool averaging = m_averagedCandidates > 1;
    TopCandidates top(m_averagedCandidates);
    // Each candidate's magnitude bound, from the matrix pass's sums of its
    // jet (found once: the batches look ahead at the same candidates again).
    std::vector<float>& bounds = m_candidateBound;
    bounds.resize(cands.size());
    for (size_t ci = 0; ci < cands.size() && nonNegative; ++ci) {
        const size_t j = static_cast<size_t>(cands[ci].index);
        const float den = std::sqrt(sumB2[j] * sa);
        bounds[ci] = den > 0 ? m_bound[j] / den : 0.0f;
    }
    // Whether candidate ci's magnitude bound lets it beat the best so far
    // or join the averaged few.
    const auto mayWin = [&](size_t ci) {
        // (The matrix keeps every jet's size: a short list, unlike the jets.)
        if (matrix.sizes[static_cast<size_t>(cands[ci].index)] <= last) return false;
        if (!nonNegative) return true;
        const float bound = bounds[ci];
        if (averaging && (!top.full() || bound >= top.floor())) return bound > 0;
        return best == nullptr ? bound > 0
                               : (bound > bestSim || (bound == bestSim && earlier(cands[ci], *best)));
    };
#if DOVA_HAVE_AVX2_PATH
    // With AVX2 the displacements of the next (up to) 8 candidates that may
    // still win are found together; a candidate is still taken or passed
    // over in turn against the best of the moment, as below.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    const PhaseInputs phaseInputs{m_waveVector.data(), m_gramF.data(), m_orientationCount};
    m_candidateShift.assign(cands.size(), Point2D32{0, 0});
    m_candidateShiftReady.assign(cands.size(), 0);
    m_lanePhase.resize(static_cast<size_t>(8 * (last - first + 1)));
    m_laneMag.resize(static_cast<size_t>(8 * (last - first + 1)));
    // A candidate's coefficients first..last, in the matrix's copy.
    const size_t rowStride = static_cast<size_t>(matrix.rowStride);
    const auto coefficientsOf = [&](int j) {
        return matrix.coefficients.data() + static_cast<size_t>(j) * rowStride + (first - matrix.first);
    };
    const size_t jetBytes = static_cast<size_t>(last - first + 1) * sizeof(GaborCoefficient);
#endif
    const int K = last - first + 1, checks = K / 8;
#if DOVA_HAVE_AVX2_PATH
    const size_t stride = static_cast<size_t>(4 + 2 * checks);  // num, sb, products, left; then pairs
    // With the vector cos as well, the similarity sums of the batch are
    // found with the displacements (per candidate: num, sb, products, then
    // the partial num and the products left at every 8th kernel).
    const bool batchSums = avx2 && VectorCos();
    if (batchSums) {
        m_candidateSums.resize(cands.size() * stride);
        m_laneWeights.resize(static_cast<size_t>(8 * K));
        m_laneNumAt.resize(static_cast<size_t>(8 * checks));
        m_laneRestAt.resize(static_cast<size_t>(8 * checks));
    }
#endif
    for (size_t ci = 0; ci < cands.size(); ++ci) {
        const Candidate& cand = cands[ci];
        const GaborJet& b = models[cand.index];
        if (!mayWin(ci)) continue;
        Point2D32 d;
        float sb = 0;
        double products = 0;
        const double* sums = nullptr;  // the batch's sums of this candidate
#if DOVA_HAVE_AVX2_PATH
        if (avx2 && !m_candidateShiftReady[ci]) {
            size_t batch[8];
            const GaborCoefficient* jets[8];
            int lanes = 0;
            for (size_t cj = ci; cj < cands.size() && lanes < 8; ++cj) {
                if (cj != ci && !mayWin(cj)) continue;
                batch[lanes] = cj;
                jets[lanes] = coefficientsOf(cands[cj].index);
                ++lanes;
            }
            for (int l = lanes; l < 8; ++l) jets[l] = jets[0];
            // The candidates lie scattered in memory: while this batch is
            // worked on, the next 8 are fetched.
            for (size_t cj = batch[lanes - 1] + 1, l = 0; l < 8 && cj < cands.size(); ++l, ++cj) {
                const char* at = reinterpret_cast<const char*>(coefficientsOf(cands[cj].index));
                for (size_t off = 0; off < jetBytes; off += 64) __builtin_prefetch(at + off);
            }
            float dx[8], dy[8];
            PhaseDisplacement8(phaseInputs, image, jets, first, last, dx, dy, m_lanePhase.data(),
                               m_laneMag.data());
            for (int l = 0; l < lanes; ++l) {
                m_candidateShift[batch[l]] = {dx[l], dy[l]};
                m_candidateShiftReady[batch[l]] = 1;
            }
            if (batchSums) {
                float* numAt = m_laneNumAt.data();
                double* restAt = m_laneRestAt.data();
                LaneSums ls;
                PhaseSimilarity8(phaseInputs, image, m_lanePhase.data(), m_laneMag.data(), first, last, lanes,
                                 dx, dy, nonNegative && (averaging ? top.full() : best != nullptr),
                                 averaging ? top.floor() : bestSim, sa, m_laneWeights.data(), numAt, restAt,
                                 ls);
                for (int l = 0; l < lanes; ++l) {
                    double* row = m_candidateSums.data() + batch[l] * stride;
                    row[0] = ls.num[l];
                    row[1] = ls.sb[l];
                    row[2] = ls.products[l];
                    row[3] = (ls.left >> l) & 1;
                    if (row[3] != 0) continue;
                    for (int c = 0; c < checks; ++c) {
                        row[4 + 2 * c] = numAt[8 * c + l];
                        row[5 + 2 * c] = restAt[8 * c + l];
                    }
                }
            }
        }
        if (avx2 && m_candidateShiftReady[ci]) {
            d = m_candidateShift[ci];
            if (batchSums) {
                sums = m_candidateSums.data() + ci * stride;
                sb = static_cast<float>(sums[1]);
                products = sums[2];
            } else {
                for (int k = first; k <= last; ++k) {
                    const size_t ks = static_cast<size_t>(k);
                    const float ma = image.coefficients[ks].magnitude, mb = b.coefficients[ks].magnitude;
                    matchScratch.magA2[ks] = ma * ma;
                    matchScratch.magB2[ks] = mb * mb;
                    matchScratch.product[ks] = ma * mb;
                }
            }
        } else {
            PhaseDisplacement(image, b, first, last, matchScratch, d);
        }
#else
        PhaseDisplacement(image, b, first, last, matchScratch, d);
#endif
        const auto wins = [&](float v) {
            return best == nullptr ? v > 0 : (v > bestSim || (v == bestSim && earlier(cand, *best)));
        };
        if (sums == nullptr) {
            for (int k = first; k <= last; ++k) {
                sb += matchScratch.magB2[static_cast<size_t>(k)];
                products += matchScratch.product[static_cast<size_t>(k)];
            }
        }
        const float den = std::sqrt(sb * sa);
        // A losing candidate is left as soon as the terms still to come
        // (each at most its magnitude product, cos <= 1) cannot lift it to
        // the best: the margin (1e-4 of all products) is far above what the
        // float sums and the division can round by, so the winner and its
        // value stay exactly those of the full sum.
        const bool reached = averaging ? top.full() : best != nullptr;
        const float toReach = averaging ? top.floor() : bestSim;
        const double need = reached && toReach > 0 && den > 0
                                ? static_cast<double>(toReach) * static_cast<double>(den) * (1 - 1e-6)
                                : -1;
        const bool mayLeave = nonNegative && need > 0 && std::isfinite(products);
        const double margin = 1e-4 * products;
        float num = 0;
        bool left = false;
        if (sums != nullptr && sums[3] != 0) continue;  // left in the batch, and so now
        if (sums != nullptr) {
            // The same checks on the batch's partial sums.
            for (int c = 0; mayLeave && c < checks; ++c) {
                if (static_cast<double>(static_cast<float>(sums[4 + 2 * c])) + sums[5 + 2 * c] + margin <
                    need) {
                    left = true;
                    break;
                }
            }
            num = static_cast<float>(sums[0]);
        } else {
            double rest = products;
            for (int k = first; k <= last; ++k) {
                const size_t ks = static_cast<size_t>(k);
                const Point2D32 wv = m_waveVector[ks];
                const float r =
                    Wrap(b.coefficients[ks].phase - image.coefficients[ks].phase - (wv.x * d.x - wv.y * d.y));
                num += matchScratch.product[ks] * std::cos(r);
                rest -= matchScratch.product[ks];
                if (mayLeave && ((k - first) & 7) == 7 && static_cast<double>(num) + rest + margin < need) {
                    left = true;
                    break;
                }
            }
        }
        if (left) continue;
        const float ps = den > 0 ? num / den : 0.0f;
        if (averaging && ps > 0) top.Offer(ps, cand.index, d);
        if (wins(ps)) {
            bestSim = ps;
            best = &cand;
            result = {d.x, d.y, ps};
        }
    }
    if (averaging && best != nullptr) top.Average(result.dx, result.dy);
    return result;
}

}  // namespace tracker
