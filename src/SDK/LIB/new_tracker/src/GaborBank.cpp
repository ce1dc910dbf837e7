#include "tracker/GaborBank.h"

#include <algorithm>
#include <cmath>

namespace tracker {

namespace {
constexpr double kPi = 3.14159265;  // the literal the bank is built from
constexpr float kTwoPiMod = 6.283185005187988f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPiF = 3.14159265f;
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
        const std::vector<std::complex<float>>& g = m_kernels[ks];
        const int v0 = -std::min(R, yl), vmax = std::min(R, H - 1 - yl);
        const int u0w = -std::min(R, xl), u1w = std::min(R, W - 1 - xl);
        double sr = 0, si = 0;
        for (int v = v0; v <= vmax; ++v) {
            const uint8_t* row = img.ptr<uint8_t>(yl + v);
            const std::complex<float>* grow = &g[static_cast<size_t>((v + R) * size + R)];
            for (int u = u0w; u <= u1w; ++u) {
                const float p = row[xl + u];
                sr += p * grow[u].real();
                si += p * grow[u].imag();
            }
        }
        if (vmax < (R >> 1)) {
            // Bottom cut: the last row, mirrored about the point's column.
            const int u0 = (xl + R < W) ? -R : xl - W + 1;
            const int u1 = (xl - R >= 0) ? R : xl;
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
    float r = std::fmod(difference, kTwoPiMod);
    if (r > kPiF) {
        r -= kTwoPi;
    } else if (r < -kPiF) {
        r += kTwoPi;
    }
    return r;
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
        const float r = WrapPhase(cb.phase - ca.phase - p);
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

JetMatch GaborBank::EstimateDisplacement(const GaborJet& image, int n, const GaborJet* models, int first,
                                         int last) {
    JetMatch result;
    if (n <= 0 || models == nullptr || !ValidRange(first, last) ||
        static_cast<int>(image.coefficients.size()) <= last) {
        return result;
    }
    double sumA2 = 0;
    for (int k = first; k <= last; ++k) {
        const float m = image.coefficients[static_cast<size_t>(k)].magnitude;
        sumA2 += static_cast<double>(m) * m;
    }
    const double normA = std::sqrt(sumA2);
    std::vector<double> sim(static_cast<size_t>(n), 0.0);
    for (int j = 0; j < n; ++j) {
        const GaborJet& b = models[j];
        if (static_cast<int>(b.coefficients.size()) <= last) continue;
        double dot = 0;
        for (int k = first; k <= last; ++k) {
            dot += static_cast<double>(image.coefficients[static_cast<size_t>(k)].magnitude) *
                   b.coefficients[static_cast<size_t>(k)].magnitude;
        }
        const double den = normA * static_cast<double>(b.norm);
        // A zero norm (flat patch) gives no similarity rather than a division by zero.
        sim[static_cast<size_t>(j)] = den > 0 ? dot / den : 0.0;
    }
    const int m = std::max(1, static_cast<int>(0.1 * n));
    std::vector<double> slotValue(static_cast<size_t>(m), 0.0);
    std::vector<int> slotIndex(static_cast<size_t>(m), 0);
    for (int s = 0; s < m; ++s) {
        int bi = 0;
        double best = sim[0];
        for (int j = 2; j < n; j += 2) {
            if (sim[static_cast<size_t>(j)] > best) {
                best = sim[static_cast<size_t>(j)];
                bi = j;
            }
        }
        slotValue[static_cast<size_t>(s)] = best;
        slotIndex[static_cast<size_t>(s)] = bi;
        sim[static_cast<size_t>(bi)] = 0;
    }
    if (n >= 2) {
        for (int s = m - 1; s >= 0; --s) {
            int bi = 1;
            double best = sim[1];
            for (int j = 3; j < n; j += 2) {
                if (sim[static_cast<size_t>(j)] > best) {
                    best = sim[static_cast<size_t>(j)];
                    bi = j;
                }
            }
            sim[static_cast<size_t>(bi)] = 0;
            if (best > slotValue[static_cast<size_t>(s)]) {
                slotValue[static_cast<size_t>(s)] = best;
                slotIndex[static_cast<size_t>(s)] = bi;
            } else {
                break;
            }
        }
    }
    float bestSim = 0;
    for (int s = 0; s < m; ++s) {
        const GaborJet& b = models[slotIndex[static_cast<size_t>(s)]];
        if (static_cast<int>(b.coefficients.size()) <= last) continue;
        Point2D32 d;
        PhaseDisplacement(image, b, first, last, matchScratch, d);
        float num = 0, sa = 0, sb = 0;
        for (int k = first; k <= last; ++k) {
            const size_t ks = static_cast<size_t>(k);
            const Point2D32 wv = m_waveVector[ks];
            const float r = WrapPhase(b.coefficients[ks].phase - image.coefficients[ks].phase -
                                      (wv.x * d.x - wv.y * d.y));
            num += matchScratch.product[ks] * std::cos(r);
            sa += matchScratch.magA2[ks];
            sb += matchScratch.magB2[ks];
        }
        const float den = std::sqrt(sb * sa);
        const float ps = den > 0 ? num / den : 0.0f;
        if (ps > bestSim) {
            bestSim = ps;
            result = {d.x, d.y, ps};
        }
    }
    return result;
}

}  // namespace tracker
