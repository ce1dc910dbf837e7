/*
 * Follows image points with one six-value Kalman filter each, holding position, speed and
 * acceleration in x and y. Init places the filters at a first set of points, Predict tells where
 * the points should be in the next frame, and Correct feeds in the measured points. Init and
 * Correct both go through KalmanStep, which predicts and updates in one go and inverts its 2 x 2
 * matrix with InvertGaussJordan. One Correct stands for one frame of time.
 */
#include "tracker/EyeKalmanBank.h"

#include <cmath>
#include <utility>

namespace tracker {

namespace {
constexpr int N = kKalmanStateSize;
constexpr int M = kKalmanMeasureSize;
}  // namespace

// Inverts an n x n row-major matrix in place by Gauss-Jordan elimination, taking the largest entry
// left as the pivot of each round. On false the matrix is left partly reduced and must not be
// used.
bool InvertGaussJordan(double* a, int n) {
    std::vector<int> indxc(static_cast<size_t>(n)), indxr(static_cast<size_t>(n)),
        ipiv(static_cast<size_t>(n), 0);
    auto at = [a, n](int r, int c) -> double& { return a[r * n + c]; };
    for (int i = 0; i < n; ++i) {
        double big = 0.0;
        int irow = 0, icol = 0;
        for (int j = 0; j < n; ++j) {
            if (ipiv[static_cast<size_t>(j)] == 1) continue;
            for (int k = 0; k < n; ++k) {
                // The >= lets a zero be chosen, so an all-zero remainder still picks an unused
                // column and reaches the pivot test below.
                if (ipiv[static_cast<size_t>(k)] == 0 && std::fabs(at(j, k)) >= big) {
                    big = std::fabs(at(j, k));
                    irow = j;
                    icol = k;
                }
            }
        }
        ++ipiv[static_cast<size_t>(icol)];
        if (irow != icol) {
            for (int l = 0; l < n; ++l) std::swap(at(irow, l), at(icol, l));
        }
        indxr[static_cast<size_t>(i)] = irow;
        indxc[static_cast<size_t>(i)] = icol;
        const double pivot = at(icol, icol);
        if (std::fabs(pivot) + 1.0 == 1.0) return false;
        const double pivinv = 1.0 / pivot;
        // The pivot's cell is set to 1 before the row is scaled, so the inverse grows in the same
        // storage: a 1 x 1 matrix holding 4 becomes 1 * 0.25.
        at(icol, icol) = 1.0;
        for (int l = 0; l < n; ++l) at(icol, l) *= pivinv;
        for (int ll = 0; ll < n; ++ll) {
            if (ll == icol) continue;
            const double dum = at(ll, icol);
            at(ll, icol) = 0.0;
            for (int l = 0; l < n; ++l) at(ll, l) -= at(icol, l) * dum;
        }
    }
    // Row swaps made during elimination show up as swapped columns in the inverse. They are undone
    // last first, since each was made on top of the ones before.
    for (int l = n - 1; l >= 0; --l) {
        const int r = indxr[static_cast<size_t>(l)], c = indxc[static_cast<size_t>(l)];
        if (r != c) {
            for (int k = 0; k < n; ++k) std::swap(at(k, r), at(k, c));
        }
    }
    return true;
}

EyeKalmanBank::EyeKalmanBank(int filterCount)
    : m_filters(static_cast<size_t>(filterCount > 0 ? filterCount : 0)) {
    for (Filter& f : m_filters) {
        for (int i = 0; i < N; ++i) {
            f.A[i * N + i] = 1;
            // The state order is x and y, their speeds, then their accelerations. {10, 20, 2, 0,
            // 1, 0} moves on to x = 10 + 2 + 1 = 13 with an x speed of 3.
            if (i + 2 < N) f.A[i * N + i + 2] = 1;
            if (i + 4 < N) f.A[i * N + i + 4] = 1;
            // Q is large beside R, so the filter follows its measurements closely: in Init's first
            // step the predicted position variance is 3 * 100 + 100 = 400, and the gain in x is
            // 400 / 400.28 = 0.999.
            f.Q[i * N + i] = 100.0f;
            f.P[i * N + i] = 100.0f;
        }
        f.H[0 * N + 0] = 1;
        f.H[1 * N + 1] = 1;
        f.R = {0.2845f, 0.0045f, 0.0045f, 0.0455f};
    }
}

EyeKalmanBank::~EyeKalmanBank() = default;

bool EyeKalmanBank::KalmanStep(Filter& f, Point2D32 z) {
    // P' = A P A^T + Q
    float AP[N * N], Pp[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += f.A[i * N + k] * f.P[k * N + j];
            AP[i * N + j] = s;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += AP[i * N + k] * f.A[j * N + k];
            Pp[i * N + j] = s + f.Q[i * N + j];
        }
    // T = P' H^T (6 x 2)
    float T[N * M];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += Pp[i * N + k] * f.H[j * N + k];
            T[i * M + j] = s;
        }
    // S = H T + R, summed in float, kept in double.
    double S[M * M];
    for (int i = 0; i < M; ++i)
        for (int j = 0; j < M; ++j) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += f.H[i * N + k] * T[k * M + j];
            S[i * M + j] = static_cast<double>(s + f.R[i * M + j]);
        }
    // Nothing in the filter has been written yet, so a singular S leaves its state and covariance
    // as they were. Init and Correct ignore the result and go on to the next point.
    if (!InvertGaussJordan(S, M)) return false;
    // K = T S^-1
    float K[N * M];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < M; ++j) {
            double s = 0;
            for (int k = 0; k < M; ++k) s += static_cast<double>(T[i * M + k]) * S[k * M + j];
            K[i * M + j] = static_cast<float>(s);
        }
    // x' = A x; y = z - H x'; x = x' + K y
    float xp[N];
    for (int i = 0; i < N; ++i) {
        float s = 0;
        for (int k = 0; k < N; ++k) s += f.A[i * N + k] * f.x[static_cast<size_t>(k)];
        xp[i] = s;
    }
    f.z = {z.x, z.y};
    float y[M];
    for (int i = 0; i < M; ++i) {
        float s = 0;
        for (int k = 0; k < N; ++k) s += f.H[i * N + k] * xp[k];
        y[i] = f.z[static_cast<size_t>(i)] - s;
    }
    for (int i = 0; i < N; ++i) {
        float s = 0;
        for (int k = 0; k < M; ++k) s += K[i * M + k] * y[k];
        f.x[static_cast<size_t>(i)] = xp[i] + s;
    }
    // P = (I - K H) P'
    float IKH[N * N];
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            float s = 0;
            for (int k = 0; k < M; ++k) s += K[i * M + k] * f.H[k * N + j];
            IKH[i * N + j] = (i == j ? 1.0f : 0.0f) - s;
        }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += IKH[i * N + k] * Pp[k * N + j];
            f.P[i * N + j] = s;
        }
    return true;
}

void EyeKalmanBank::Init(const Point2D64* points, int count) {
    for (int i = 0; i < count && i < filterCount(); ++i) {
        Filter& f = m_filters[static_cast<size_t>(i)];
        const Point2D32 z{static_cast<float>(points[i].x), static_cast<float>(points[i].y)};
        f.x = {z.x, z.y, 0, 0, 0, 0};
        // A fresh start owes nothing to the track before it: the covariance
        // the previous track built up between position, speed and
        // acceleration is dropped with the rest of its state.
        f.P = {};
        for (int d = 0; d < N; ++d) f.P[d * N + d] = 100.0f;
        // The state already equals the measurement at zero speed, so this step has nothing to
        // correct there; it brings the covariance to that of a filter that has seen one point.
        KalmanStep(f, z);
    }
}

// Leaves the filters unchanged, as KalmanStep makes the same prediction for itself, so extra calls
// do not advance the track. Entries of out beyond filterCount() are not written.
void EyeKalmanBank::Predict(Point2D64* out, int count) const {
    for (int i = 0; i < count && i < filterCount(); ++i) {
        const Filter& f = m_filters[static_cast<size_t>(i)];
        float p[2];
        for (int r = 0; r < 2; ++r) {
            float s = 0;
            for (int k = 0; k < N; ++k) s += f.A[r * N + k] * f.x[static_cast<size_t>(k)];
            p[r] = s;
        }
        out[i] = {p[0], p[1]};
    }
}

void EyeKalmanBank::Correct(const Point2D64* points, int count) {
    for (int i = 0; i < count && i < filterCount(); ++i) {
        KalmanStep(m_filters[static_cast<size_t>(i)],
                   {static_cast<float>(points[i].x), static_cast<float>(points[i].y)});
    }
}

}  // namespace tracker
