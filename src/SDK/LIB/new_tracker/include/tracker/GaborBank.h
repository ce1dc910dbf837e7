// A bank of complex Gabor kernels (frequencies x orientations) applied on the
// face pyramid; jets, jet comparison and phase-based displacement estimates.
#pragma once

#include <complex>
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

#include "tracker/FaceFrame.h"
#include "tracker/TrackerTypes.h"

namespace tracker {

struct GaborCoefficient {
    float magnitude = 0;
    float phase = 0;
};

// Responses of the kernels, indexed by kernel number; only a point's kernel
// range is meaningful.
struct GaborJet {
    int32_t count = 0;
    float norm = 0;
    std::vector<GaborCoefficient> coefficients;

    void Allocate(int k) {
        count = k;
        coefficients.assign(static_cast<size_t>(k > 0 ? k : 0), GaborCoefficient{});
    }
};

// Storage on 64-byte boundaries (a cache line).
template <typename T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr std::align_val_t kAlign{64};
    CacheLineAllocator() = default;
    template <typename U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), kAlign)); }
    void deallocate(T* p, size_t) { ::operator delete(p, kAlign); }
    template <typename U>
    bool operator==(const CacheLineAllocator<U>&) const {
        return true;
    }
};

// The magnitudes of a point's model jets packed for matching, in blocks of 8
// jets: block b holds, for k from first to last, the magnitudes of kernel k
// of jets 8b..8b+7 side by side, so one pass over a block serves 8 jets.
struct JetMatrix {
    static constexpr size_t kBlock = 8;
    int32_t count = 0;
    int32_t first = 0;
    int32_t last = -1;
    std::vector<float> magnitudes;  // blocks of (last - first + 1) x kBlock
    std::vector<float> norms;
    std::vector<int32_t> sizes;  // coefficients each jet holds
    // Per jet, the sum of its squared magnitudes over first..last in float
    // (in kernel order), as the match takes it over the whole packed range.
    std::vector<float> sumB2;
    // Per jet, its coefficients first..last side by side (zero where it is
    // shorter): the phase comparison reads a candidate from here in one run
    // rather than from its own allocation found through the jet's record.
    // Each jet's row starts a cache line (rowStride coefficients, 8 to a
    // line), so a candidate costs no line more than its length needs.
    static constexpr size_t kRowAlign = 64 / sizeof(GaborCoefficient);
    int32_t rowStride = 0;
    std::vector<GaborCoefficient, CacheLineAllocator<GaborCoefficient>> coefficients;  // count x rowStride
    bool nonNegative = true;  // every packed magnitude at least 0

    // Packs kernels first..last of the n jets (zero where a jet is shorter).
    void Pack(const GaborJet* jets, int n, int first, int last);
    // The same in steps: room for n jets (all zero), then jet j.
    void Reset(int n, int first, int last);
    void Put(size_t j, const GaborJet& jet);
    bool Covers(int n, int first, int last) const {
        return count == n && first >= this->first && last <= this->last &&
               coefficients.size() == static_cast<size_t>(count) * static_cast<size_t>(rowStride);
    }
};

// The model jets of one tracked point: alternatives that an image jet is
// matched against. The loader packs them into matrix; change jets only
// through a reload (or Pack the matrix again).
struct PointJetSet {
    int32_t count = 0;
    std::vector<GaborJet> jets;
    JetMatrix matrix;
};

struct JetMatch {
    float dx = 0;
    float dy = 0;
    float similarity = 0;
};

// Per-kernel scratch of PhaseDisplacement: |A|^2, |B|^2 and |A||B|.
struct MatchScratch {
    std::vector<float> magA2;
    std::vector<float> magB2;
    std::vector<float> product;
};

class GaborBank {
public:
    GaborBank() = default;
    virtual ~GaborBank();

    // Stores the parameters and allocates every per-kernel array.
    bool Setup(int frequencyCount, int orientationCount, float sigma);
    // Samples the kernels and their phase tables.
    void BuildKernels();

    // Coefficients first..last of out for the face-image point (x, y).
    // Ranges outside the bank, or a pyramid of the wrong shape, write nothing.
    void ComputeJet(const FacePyramid& levels, float x, float y, int first, int last, GaborJet& out) const;
    // Displacement from where a was taken to where b was taken.
    void PhaseDisplacement(const GaborJet& a, const GaborJet& b, int first, int last, MatchScratch& scratch,
                           Point2D32& d) const;
    // Best displacement of the image jet towards the n model jets.
    JetMatch EstimateDisplacement(const GaborJet& image, int n, const GaborJet* models, int first, int last);
    // The same against a loaded set, using its packed magnitudes.
    JetMatch EstimateDisplacement(const GaborJet& image, const PointJetSet& models, int first, int last);

    // How many of the best candidates (by phase similarity) the displacement
    // is the similarity-weighted mean of; 1, the best one's alone, unless set
    // (the program sets ZamoTracker::kMatchAveragedCandidates; the model
    // tools keep 1). A mean of a few holds the eye corners nearer on faces
    // the models never saw (tracker-eval --match-average).
    static constexpr int kMaxAveragedCandidates = 8;
    void SetAveragedCandidates(int count);
    int averagedCandidates() const { return m_averagedCandidates; }

    // Whether the AVX-512 versions of the match's loops are taken where the
    // processor has them (the default; the same results as the AVX2 ones,
    // which tests check by turning them off).
    static void AllowAvx512(bool allow);

    // Phase difference b - a - predicted, wrapped into about -pi..pi.
    static float WrapPhase(float difference);
    // std::cos of n phases, 8 at a time where the processor allows.
    static void PhaseCos(const float* in, float* out, size_t n);

    int kernelCount() const { return m_kernelCount; }
    int frequencyCount() const { return m_frequencyCount; }
    int orientationCount() const { return m_orientationCount; }
    bool ready() const { return m_ready; }
    double dcTerm() const { return m_dcTerm; }
    float sigma() const { return m_sigma; }
    int kernelLevel(int k) const { return m_kernelLevel[static_cast<size_t>(k)]; }
    int kernelRadius(int k) const { return m_kernelRadius[static_cast<size_t>(k)]; }
    Point2D32 waveVector(int k) const { return m_waveVector[static_cast<size_t>(k)]; }
    double frequency(int k) const { return m_frequency[static_cast<size_t>(k)]; }
    const std::vector<std::complex<float>>& kernel(int k) const { return m_kernels[static_cast<size_t>(k)]; }
    const std::vector<std::complex<float>>& phaseTableX(int k) const {
        return m_phaseTableX[static_cast<size_t>(k)];
    }
    const std::vector<std::complex<float>>& phaseTableY(int k) const {
        return m_phaseTableY[static_cast<size_t>(k)];
    }

    GaborJet scratchJet;
    MatchScratch matchScratch;

    // A model jet taken for the phase comparison: its magnitude similarity,
    // its number, and its slot (see EstimateDisplacement).
    struct Candidate {
        double value;
        int index;
        int slot;
    };

protected:
    bool ValidRange(int first, int last) const {
        return m_ready && first >= 0 && last >= first && last < m_kernelCount;
    }

private:
    // An image jet whose norm is at most this many times a white field's
    // (over the matched kernels) has no texture of its own. Camera noise of
    // 3 grey levels alone gives three times the white field's norm, a face
    // twenty times and more.
    static constexpr double kUntexturedNorm = 1.5;

    JetMatch MatchPacked(const GaborJet& image, int n, const GaborJet* models, const JetMatrix& matrix,
                         int first, int last);

    int m_averagedCandidates = 1;
    double m_dcTerm = 0;
    float m_sigma = 0;
    int m_frequencyCount = 0;
    int m_orientationCount = 0;
    int m_kernelCount = 0;
    bool m_ready = false;
    std::vector<std::vector<std::complex<float>>> m_kernels;
    std::vector<int32_t> m_kernelRadius;
    std::vector<Point2D32> m_waveVector;
    std::vector<double> m_kx2, m_ky2, m_kxky;
    std::vector<float> m_gramF;       // the three above in float, side by side per kernel
    std::vector<double> m_frequency;  // k_f, kept for inspection
    std::vector<int32_t> m_kernelLevel;
    std::vector<std::vector<std::complex<float>>> m_phaseTableX, m_phaseTableY;
    std::vector<std::vector<float>> m_groupTaps;  // per frequency, see BuildKernels
    std::vector<float> m_whiteMagnitude;          // a white field's jet, see BuildKernels
    // Scratch of EstimateDisplacement.
    JetMatrix m_packScratch;
    std::vector<double> m_similarity, m_positive, m_sample;
    std::vector<float> m_bound, m_sumB2, m_imageF;
    std::vector<Point2D32> m_candidateShift;  // displacements found ahead, per candidate
    std::vector<uint8_t> m_candidateShiftReady;
    std::vector<double> m_candidateSums;  // similarity sums found ahead, per candidate
    std::vector<float> m_laneWeights, m_laneNumAt, m_lanePhase, m_laneMag;
    std::vector<double> m_laneRestAt;
    std::vector<double> m_imageD;
    std::vector<Candidate> m_candidates;
    std::vector<float> m_candidateBound;  // per candidate, see MatchPacked
    std::vector<double> m_keptValue;      // values that reach the guess, see MatchPacked
    std::vector<int32_t> m_keptIndex;
};

}  // namespace tracker
