// A bank of independent constant-acceleration Kalman filters, one per point.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "tracker/TrackerTypes.h"

namespace tracker {

constexpr int kKalmanStateSize = 6;
constexpr int kKalmanMeasureSize = 2;

// Full-pivoting Gauss-Jordan inversion of a k x k row-major matrix in place.
// False (matrix unchanged in meaning, contents undefined) when singular.
bool InvertGaussJordan(double* a, int k);

class EyeKalmanBank {
public:
    explicit EyeKalmanBank(int filterCount);
    virtual ~EyeKalmanBank();

    // Starts filter i < count at points[i] and runs one step with it.
    void Init(const Point2D64* points, int count);
    // out[i] = position part of A x for filters i < count; the state is kept.
    void Predict(Point2D64* out, int count) const;
    // One step with points[i] for filters i < count.
    void Correct(const Point2D64* points, int count);

    int filterCount() const { return static_cast<int>(m_filters.size()); }
    const float* state(int i) const { return m_filters[static_cast<std::size_t>(i)].x.data(); }
    const float* covariance(int i) const { return m_filters[static_cast<std::size_t>(i)].P.data(); }

private:
    using Mat6 = std::array<float, 36>;
    struct Filter {
        std::array<float, kKalmanStateSize> x{};
        std::array<float, kKalmanMeasureSize> z{};
        Mat6 A{};
        std::array<float, 12> H{};
        Mat6 Q{};
        std::array<float, 4> R{};
        Mat6 P{};
    };
    // One predict-and-correct step; false leaves the filter unchanged.
    static bool KalmanStep(Filter& f, Point2D32 z);

    std::vector<Filter> m_filters;
    int m_measureSize = kKalmanMeasureSize;
};

}  // namespace tracker
