// The bank's jet and match operations written the straightforward way (one
// kernel, one jet at a time, scans for the best candidates, fmod): what the
// bank's vector code must reproduce exactly. Used by the tests and benches.
#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "tracker/GaborBank.h"

namespace gaborref {

using tracker::GaborBank;
using tracker::GaborCoefficient;
using tracker::GaborJet;
using tracker::JetMatch;
using tracker::Point2D32;

// fmod keeps the sign of its first argument and leaves less than one turn, so a single add or
// subtract is enough to fold the result to about -pi..pi: 4 becomes -2.283 and 7 becomes 0.717.
// The divisor is the float one step below the 6.2831855f used for folding, so swapping one for the
// other changes the last bits.
inline float WrapPhase(float difference) {
    float r = std::fmod(difference, 6.283185005187988f);
    if (r > 3.14159265f) {
        r -= 6.2831855f;
    } else if (r < -3.14159265f) {
        r += 6.2831855f;
    }
    return r;
}

// Correlates kernels first..last with the image around (x, y), each on its own pyramid level, and
// stores magnitude and phase. Coefficients outside that range and out.norm are left as they were,
// so a caller that wants to compare jets must set the norm itself.
inline void ComputeJet(const GaborBank& bank, const tracker::FacePyramid& levels, float x, float y, int first,
                       int last, GaborJet& out) {
    if (static_cast<int>(out.coefficients.size()) <= last)
        out.coefficients.resize(static_cast<size_t>(last + 1));
    // The clamp comes before the casts below because converting a float that does not fit an int
    // is undefined. The limit is at least the width and the height, so points inside the image are
    // not changed.
    const float lim = static_cast<float>(levels[0].cols + levels[0].rows);
    x = std::clamp(x, -lim, lim);
    y = std::clamp(y, -lim, lim);
    // The cast cuts toward zero, so 10.7 gives pixel 11 with ex = -0.3, while -0.7 gives pixel 0
    // with ex = -0.7. The fraction is put back into the phase at the end.
    const int xi = static_cast<int>(x + 0.5f);
    const int yi = static_cast<int>(y + 0.5f);
    const float ex = x - static_cast<float>(xi);
    const float ey = y - static_cast<float>(yi);
    for (int k = first; k <= last; ++k) {
        const int l = bank.kernelLevel(k);
        const int R = bank.kernelRadius(k);
        const int size = 2 * R + 1;
        const cv::Mat& img = levels[static_cast<size_t>(l)];
        const int W = img.cols, H = img.rows;
        // The shift drops the low l bits of the position: xi = 13 at level 2 gives xl = 3, and the
        // lost remainder 1 is made up for by the phase tables below.
        const int xl = xi >> l, yl = yi >> l;
        GaborCoefficient& c = out.coefficients[static_cast<size_t>(k)];
        if (xl < 0 || yl < 0 || xl >= W || yl >= H) {
            c = {0.0f, 0.0f};
            continue;
        }
        const std::vector<std::complex<float>>& g = bank.kernel(k);
        // Clips the kernel window to the rows and columns the level has. With R = 8, H = 60 and yl
        // = 57, v runs from -8 to 2.
        const int v0 = -std::min(R, yl), vmax = std::min(R, H - 1 - yl);
        const int u0w = -std::min(R, xl), u1w = std::min(R, W - 1 - xl);
        double sr = 0, si = 0;
        for (int v = v0; v <= vmax; ++v) {
            const uint8_t* row = img.ptr<uint8_t>(yl + v);
            // Points at the middle of the kernel row, so u can index it from -R to R.
            const std::complex<float>* grow = &g[static_cast<size_t>((v + R) * size + R)];
            for (int u = u0w; u <= u1w; ++u) {
                const float p = row[xl + u];
                sr += p * grow[u].real();
                si += p * grow[u].imag();
            }
        }
        // A second pass runs when fewer than R / 2 rows lie below the point: with R = 8 and H = 60
        // it runs at yl = 57 (vmax = 2) but not at yl = 55 (vmax = 4). It reads the image's bottom
        // row for each v, mirrored in u.
        if (vmax < (R >> 1)) {
            // Keeps the mirrored column xl - u inside 0..W-1. With W = 80, xl = 77 and R = 8, u
            // starts at -2, which reads column 79.
            const int u0 = (xl + R < W) ? -R : xl - W + 1;
            const int u1 = (xl - R >= 0) ? R : xl;
            const uint8_t* lastRow = img.ptr<uint8_t>(yl + vmax);
            for (int v = v0; v <= vmax; ++v) {
                const std::complex<float>* grow = &g[static_cast<size_t>((v + R) * size + R)];
                for (int u = u0; u <= u1; ++u) {
                    const float p = lastRow[xl - u];
                    sr += p * grow[u].real();
                    si += p * grow[u].imag();
                }
            }
        }
        const int mask = (1 << l) - 1;
        std::complex<double> S(sr, si);
        S *= std::complex<double>(bank.phaseTableX(k)[static_cast<size_t>(xi & mask)]);
        S *= std::complex<double>(bank.phaseTableY(k)[static_cast<size_t>(yi & mask)]);
        const Point2D32 wv = bank.waveVector(k);
        c.magnitude = static_cast<float>(std::abs(S));
        // The fraction of a pixel is added as a linear phase, with y counted negative as in
        // PhaseDisplacement. The sum is not folded back, so a stored phase may lie outside
        // -pi..pi; WrapPhase deals with that when two jets are compared.
        c.phase = static_cast<float>(std::atan2(S.imag(), S.real())) + (ex * wv.x - ey * wv.y);
    }
}

// Per-kernel products that PhaseDisplacement leaves for the similarity loop in
// EstimateDisplacement. They are indexed by kernel number, so that must stay below 80, and the
// next candidate overwrites them.
struct Scratch {
    std::vector<float> magA2 = std::vector<float>(80), magB2 = std::vector<float>(80),
                       product = std::vector<float>(80);
};

// Least-squares shift that best explains the phase differences between a and b, weighted by both
// magnitudes. It walks from the last kernel down and solves again after each full group of
// orientations. The sums are not reset between groups, so a later solve still uses the earlier
// kernels.
inline Point2D32 PhaseDisplacement(const GaborBank& bank, const GaborJet& a, const GaborJet& b, int first,
                                   int last, Scratch& scratch) {
    Point2D32 d{0.0f, 0.0f};
    float Fx = 0, Fy = 0, Gxx = 0, Gyy = 0, Gxy = 0;
    int counter = 0;
    for (int k = last; k >= first; --k) {
        const size_t ks = static_cast<size_t>(k);
        ++counter;
        const Point2D32 wv = bank.waveVector(k);
        const float p = wv.x * d.x - wv.y * d.y;
        const GaborCoefficient& ca = a.coefficients[ks];
        const GaborCoefficient& cb = b.coefficients[ks];
        // The shift found so far predicts the phase p, which settles how many whole turns the
        // difference contains. With p = 5 and a raw difference of -1, r = 0.283 and D = 5.283,
        // which is -1 plus one turn.
        const float r = WrapPhase(cb.phase - ca.phase - p);
        const float D = r + p;
        const float w = ca.magnitude * cb.magnitude;
        scratch.magA2[ks] = ca.magnitude * ca.magnitude;
        scratch.magB2[ks] = cb.magnitude * cb.magnitude;
        scratch.product[ks] = w;
        Fx += w * D * wv.x;
        Fy -= w * D * wv.y;
        Gxx += w * static_cast<float>(static_cast<double>(wv.x) * wv.x);
        Gyy += w * static_cast<float>(static_cast<double>(wv.y) * wv.y);
        Gxy -= w * static_cast<float>(static_cast<double>(wv.x) * wv.y);
        if (counter == bank.orientationCount()) {
            counter = 0;
            const float det = Gxx * Gyy - Gxy * Gxy;
            // A zero determinant means no weight or wave vectors in one direction only. The shift
            // then goes back to zero, so the next group starts without a prediction.
            if (det == 0.0f || !std::isfinite(det)) {
                d = {0.0f, 0.0f};
            } else {
                d.x = (Gyy * Fx - Gxy * Fy) / det;
                d.y = (Gxx * Fy - Gxy * Fx) / det;
                if (!std::isfinite(d.x) || !std::isfinite(d.y)) d = {0.0f, 0.0f};
            }
        }
    }
    return d;
}

// Finds the model jet that fits the image jet best, in two stages: magnitudes alone pick a
// shortlist, then phases give a shift and a similarity for each entry. The default result comes
// back when there is nothing to compare or no entry scores above zero.
inline JetMatch EstimateDisplacement(const GaborBank& bank, const GaborJet& image, int n,
                                     const GaborJet* models, int first, int last) {
    JetMatch result;
    if (n <= 0 || models == nullptr || static_cast<int>(image.coefficients.size()) <= last) return result;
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
        // The image norm is summed over first..last here, but the model's is read from the jet, so
        // it must have been computed over the same kernels for this to be a cosine.
        const double den = normA * static_cast<double>(b.norm);
        sim[static_cast<size_t>(j)] = den > 0 ? dot / den : 0.0;
    }
    // The shortlist is a tenth of the models but at least one: 25 models give 2, 7 give 1.
    const int m = std::max(1, static_cast<int>(0.1 * n));
    std::vector<double> slotValue(static_cast<size_t>(m), 0.0);
    std::vector<int> slotIndex(static_cast<size_t>(m), 0);
    for (int s = 0; s < m; ++s) {
        int bi = 0;
        double best = sim[0];
        // Even indices fill the slots first, best to worst. A taken entry is zeroed so that the
        // next round finds another, and on a tie the lower index wins.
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
        // The best odd entries now challenge the slots from the weakest up. With evens 0.9, 0.8
        // and odds 0.95, 0.85, the 0.95 replaces 0.8, then 0.85 fails against 0.9 and the loop
        // ends with the best two of the four.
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
    Scratch scratch;
    float bestSim = 0;
    for (int s = 0; s < m; ++s) {
        const GaborJet& b = models[slotIndex[static_cast<size_t>(s)]];
        if (static_cast<int>(b.coefficients.size()) <= last) continue;
        const Point2D32 d = PhaseDisplacement(bank, image, b, first, last, scratch);
        float num = 0, sa = 0, sb = 0;
        for (int k = first; k <= last; ++k) {
            const size_t ks = static_cast<size_t>(k);
            const Point2D32 wv = bank.waveVector(k);
            // What is left of the phase difference once the shift is taken out. A cosine near 1
            // means the shift explains that kernel, so matching magnitudes with wrong phases score
            // low.
            const float r = WrapPhase(b.coefficients[ks].phase - image.coefficients[ks].phase -
                                      (wv.x * d.x - wv.y * d.y));
            num += scratch.product[ks] * std::cos(r);
            sa += scratch.magA2[ks];
            sb += scratch.magB2[ks];
        }
        const float den = std::sqrt(sb * sa);
        const float ps = den > 0 ? num / den : 0.0f;
        // Starting from zero rejects negative and NaN similarities, and a tie keeps the earlier
        // slot.
        if (ps > bestSim) {
            bestSim = ps;
            result = {d.x, d.y, ps};
        }
    }
    return result;
}

}  // namespace gaborref
