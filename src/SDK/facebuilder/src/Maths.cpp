/*
 * Provides small vector and rotation operations, inverts square matrices by LU decomposition, and
 * builds a pseudo-inverse on singular value decomposition. SetInverseOf has ludcmp factor a copy
 * of its input once, then calls lubksb for each column of the identity. PseudoInverse hands a tall
 * or square copy to svdcmp and combines the three factors that come back. The matrix routines
 * count from 1, so their buffers carry an unused element 0. Singular or non-converging input is
 * reported on stderr and through the return value, and execution carries on.
 */
#include "facebuilder/Maths.h"

#include <algorithm>
#include <cmath>

namespace facebuilder {

void Vec2::Normalise() {
    const float len = Length();
    if (len != 0) *this = *this / len;
}

bool Vec2::operator==(const Vec2& o) const {
    return std::fabs(x - o.x) < 1e-7f && std::fabs(y - o.y) < 1e-7f;
}
bool Vec2::operator!=(const Vec2& o) const {
    return std::fabs(x - o.x) > 1e-7f || std::fabs(y - o.y) > 1e-7f;
}

void Vector3::Normalise() {
    const double len = std::sqrt(double(x) * x + double(y) * y + double(z) * z);
    // A length within 1e-15 of 1 is left alone, and a zero vector stays zero instead of being
    // divided by its length.
    if (std::fabs(len - 1.0) > 1e-15 && std::fabs(len) > 1e-15) {
        x = float(x / len);
        y = float(y / len);
        z = float(z / len);
    }
}

bool Point3::operator==(const Point3& o) const {
    return std::fabs(x - o.x) < 1e-5f && std::fabs(y - o.y) < 1e-5f && std::fabs(z - o.z) < 1e-5f;
}

void Point3::Print(const char* label, std::FILE* out) const {
    std::fprintf(out, "%s: (%15.15lf;%15.15lf;%15.15lf)\n", label ? label : "", double(x), double(y),
                 double(z));
}

// Turns the point in place by a radians; axis 0 is x, 1 is y and other values mean z. A positive
// angle runs against the right-hand rule: with axis 2, a quarter turn takes (1,0,0) to (0,-1,0).
void RotateXYZ(float& x, float& y, float& z, int axis, float a) {
    const double c = std::cos(double(a)), s = std::sin(double(a));
    const double X = x, Y = y, Z = z;
    switch (axis) {
        case 0:
            y = float(Y * c + Z * s);
            z = float(Z * c - Y * s);
            break;
        case 1:
            x = float(X * c - Z * s);
            z = float(X * s + Z * c);
            break;
        default:
            x = float(X * c + Y * s);
            y = float(Y * c - X * s);
            break;
    }
}

// The axis-angle matrix needs a unit axis, hence the Normalise on a copy. A positive angle follows
// the right-hand rule, the opposite sense to RotateXYZ: a quarter turn about (0,0,1) takes (1,0,0)
// to (0,1,0).
void RotateAboutAxis(float& x, float& y, float& z, float ax, float ay, float az, float a) {
    Vector3 n(ax, ay, az);
    n.Normalise();
    const double l = n.x, m = n.y, k = n.z;
    const double c = std::cos(double(a)), s = std::sin(double(a));
    const double X = x, Y = y, Z = z;
    x = float(X * (l * l + (1 - l * l) * c) + Y * (l * m * (1 - c) - k * s) + Z * (l * k * (1 - c) + m * s));
    y = float(X * (l * m * (1 - c) + k * s) + Y * (m * m + (1 - m * m) * c) + Z * (m * k * (1 - c) - l * s));
    z = float(X * (l * k * (1 - c) - m * s) + Y * (m * k * (1 - c) + l * s) + Z * (k * k + (1 - k * k) * c));
}

// Row and column 0 are allocated too, so n = 3 takes 16 floats. Asking for the current size keeps
// the old contents, while a change of size clears the matrix.
void SquareMatrix::Resize(int n) {
    if (n == m_n && !m_data.empty()) return;
    m_n = std::max(n, 0);
    m_data.assign(static_cast<size_t>(m_n + 1) * (m_n + 1), 0.0f);
}

// Column j of the inverse solves m * x = e_j, so one factorisation serves n solves. When ludcmp
// rejects m, this matrix may already have been resized and cleared.
bool SquareMatrix::SetInverseOf(const SquareMatrix& m) {
    const int n = m.Size();
    Resize(n);
    if (n == 0) return true;
    // Factoring overwrites its argument; the copy also lets m be the matrix being assigned.
    SquareMatrix lu = m;
    std::vector<int> indx(n + 1);
    float d = 0;
    if (!ludcmp(lu, n, indx, d)) return false;
    std::vector<float> col(n + 1);
    for (int j = 1; j <= n; ++j) {
        std::fill(col.begin(), col.end(), 0.0f);
        col[j] = 1.0f;
        lubksb(lu, n, indx, col);
        for (int i = 1; i <= n; ++i) (*this)[i][j] = col[i];
    }
    return true;
}

void ReportNumericError(const char* message) {
    std::fprintf(stderr, "Numerical Recipes run-time error...\n");
    std::fprintf(stderr, "%s\n", message);
    std::fprintf(stderr, "...now exiting to system...\n");
}

// Replaces a with both triangular factors: U on and above the diagonal, L below it with its unit
// diagonal left out. indx[j] is the row swapped with row j, and d ends as 1 or -1 for an even or
// odd number of swaps. For rows (0,1) and (1,0) the first column picks row 2, giving indx[1] = 2
// and d = -1. After a false return a may be partly factored.
bool ludcmp(SquareMatrix& a, int n, std::vector<int>& indx, float& d) {
    // A pivot this small against its row's scale means the rows are dependent
    // (float precision): the inverse would be meaningless.
    constexpr double kVanishingPivot = 1e-6;
    indx.assign(static_cast<size_t>(n) + 1, 0);
    std::vector<double> vv(static_cast<size_t>(n) + 1);
    d = 1.0f;
    for (int i = 1; i <= n; ++i) {
        double big = 0;
        for (int j = 1; j <= n; ++j) big = std::max(big, std::fabs(double(a[i][j])));
        if (big == 0.0 || !std::isfinite(big)) {
            std::fprintf(stderr, "Singular matrix in routine ludcmp\n");
            return false;
        }
        // One over the row's largest entry makes pivots comparable between rows, so multiplying a
        // row by a large constant gives it no advantage.
        vv[i] = 1.0 / big;
    }
    for (int j = 1; j <= n; ++j) {
        for (int i = 1; i < j; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < i; ++k) sum -= double(a[i][k]) * a[k][j];
            a[i][j] = float(sum);
        }
        double big = 0;
        int imax = j;
        for (int i = j; i <= n; ++i) {
            double sum = a[i][j];
            for (int k = 1; k < j; ++k) sum -= double(a[i][k]) * a[k][j];
            a[i][j] = float(sum);
            const double dum = vv[i] * std::fabs(sum);
            if (dum >= big) {
                big = dum;
                imax = i;
            }
        }
        if (j != imax) {
            for (int k = 1; k <= n; ++k) std::swap(a[imax][k], a[j][k]);
            d = -d;
            // Row j is finished, so only the scale of the row moved down to imax must follow the
            // swap.
            vv[imax] = vv[j];
        }
        indx[j] = imax;
        if (!(big > kVanishingPivot)) {
            std::fprintf(stderr, "Singular matrix in routine ludcmp\n");
            return false;
        }
        if (j != n) {
            const double dum = 1.0 / a[j][j];
            for (int i = j + 1; i <= n; ++i) a[i][j] = float(a[i][j] * dum);
        }
    }
    return true;
}

// Solves in place, forward through L and then backward through U, leaving the solution in b. The
// factors are only read, so they can be reused for further right-hand sides.
void lubksb(const SquareMatrix& a, int n, const std::vector<int>& indx, std::vector<float>& b) {
    int ii = 0;
    for (int i = 1; i <= n; ++i) {
        const int ip = indx[i];
        double sum = b[ip];
        // Replays ludcmp's swaps in their original order: the entry at ip is taken out and the
        // unprocessed b[i] put in its place.
        b[ip] = b[i];
        if (ii) {
            for (int j = ii; j <= i - 1; ++j) sum -= double(a[i][j]) * b[j];
        } else if (sum != 0.0) {
            ii = i;  // leading zeros of the right-hand side are skipped
        }
        b[i] = float(sum);
    }
    for (int i = n; i >= 1; --i) {
        double sum = b[i];
        for (int j = i + 1; j <= n; ++j) sum -= double(a[i][j]) * b[j];
        b[i] = float(sum / a[i][i]);
    }
}

// Factoring out the larger magnitude keeps the squares from overflowing: 3e200 and 4e200 give
// 4e200 * sqrt(1 + 0.5625) = 5e200.
double SafeHypotenuse(double a, double b) {
    const double absa = std::fabs(a), absb = std::fabs(b);
    if (absa > absb) return absa * std::sqrt(1.0 + (absb / absa) * (absb / absa));
    if (absb == 0.0) return 0.0;
    return absb * std::sqrt(1.0 + (absa / absb) * (absa / absb));
}

namespace {
double withSign(double a, double b) {
    return b >= 0.0 ? std::fabs(a) : -std::fabs(a);
}
}  // namespace

// Factors a into U * diag(w) * V^T. U overwrites a, v comes back untransposed, and w is
// non-negative but in no particular order. Until then w carries the diagonal of a bidiagonal
// matrix and rv1 the entries above it, rv1[i] sitting between w[i-1] and w[i]. On false, the
// outputs are only partly processed.
bool svdcmp(DenseMatrix& a, std::vector<double>& w, DenseMatrix& v) {
    const int m = a.rows, n = a.cols;
    w.assign(static_cast<size_t>(n) + 1, 0.0);
    v = DenseMatrix(n, n);
    std::vector<double> rv1(static_cast<size_t>(n) + 1, 0.0);
    double g = 0, scale = 0, anorm = 0, s = 0, f = 0, h = 0, c = 0, x = 0, y = 0, z = 0;
    int l = 1, nm = 0;
    // Householder reduction to bidiagonal form.
    for (int i = 1; i <= n; ++i) {
        l = i + 1;
        rv1[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m) {
            for (int k = i; k <= m; ++k) scale += std::fabs(a[k][i]);
            if (scale != 0.0) {
                for (int k = i; k <= m; ++k) {
                    a[k][i] /= scale;
                    s += a[k][i] * a[k][i];
                }
                f = a[i][i];
                // g takes the sign opposite to f, so f - g adds magnitudes and loses no digits.
                // For the column (3, 4) the scale is 7, g is -5/7 and w[i] becomes -5.
                g = -withSign(std::sqrt(s), f);
                h = f * g - s;
                a[i][i] = f - g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = i; k <= m; ++k) s += a[k][i] * a[k][j];
                    f = s / h;
                    for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
                }
                for (int k = i; k <= m; ++k) a[k][i] *= scale;
            }
        }
        w[i] = scale * g;
        g = s = scale = 0.0;
        if (i <= m && i != n) {
            for (int k = l; k <= n; ++k) scale += std::fabs(a[i][k]);
            if (scale != 0.0) {
                for (int k = l; k <= n; ++k) {
                    a[i][k] /= scale;
                    s += a[i][k] * a[i][k];
                }
                f = a[i][l];
                g = -withSign(std::sqrt(s), f);
                h = f * g - s;
                a[i][l] = f - g;
                // rv1[l..n] is scratch space here; each entry gets its real value when the outer
                // loop reaches that index.
                for (int k = l; k <= n; ++k) rv1[k] = a[i][k] / h;
                for (int j = l; j <= m; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += a[j][k] * a[i][k];
                    for (int k = l; k <= n; ++k) a[j][k] += s * rv1[k];
                }
                for (int k = l; k <= n; ++k) a[i][k] *= scale;
            }
        }
        // anorm is the yardstick for convergence: an entry that makes no difference when added to
        // it counts as zero.
        anorm = std::max(anorm, std::fabs(w[i]) + std::fabs(rv1[i]));
    }
    // Accumulation of right-hand transformations.
    for (int i = n; i >= 1; --i) {
        // g and l come from the previous pass, so here g is rv1[i + 1] and l is i + 1.
        if (i < n) {
            if (g != 0.0) {
                for (int j = l; j <= n; ++j) v[j][i] = (a[i][j] / a[i][l]) / g;
                for (int j = l; j <= n; ++j) {
                    s = 0.0;
                    for (int k = l; k <= n; ++k) s += a[i][k] * v[k][j];
                    for (int k = l; k <= n; ++k) v[k][j] += s * v[k][i];
                }
            }
            for (int j = l; j <= n; ++j) v[i][j] = v[j][i] = 0.0;
        }
        v[i][i] = 1.0;
        g = rv1[i];
        l = i;
    }
    // Accumulation of left-hand transformations.
    for (int i = std::min(m, n); i >= 1; --i) {
        l = i + 1;
        g = w[i];
        for (int j = l; j <= n; ++j) a[i][j] = 0.0;
        if (g != 0.0) {
            g = 1.0 / g;
            for (int j = l; j <= n; ++j) {
                s = 0.0;
                for (int k = l; k <= m; ++k) s += a[k][i] * a[k][j];
                f = (s / a[i][i]) * g;
                for (int k = i; k <= m; ++k) a[k][j] += f * a[k][i];
            }
            for (int j = i; j <= m; ++j) a[j][i] *= g;
        } else {
            for (int j = i; j <= m; ++j) a[j][i] = 0.0;
        }
        a[i][i] += 1.0;
    }
    // Diagonalisation of the bidiagonal form: implicit-shift QR.
    for (int k = n; k >= 1; --k) {
        for (int its = 1; its <= 30; ++its) {
            bool flag = true;
            // Searches upward for a split: a negligible rv1[l] separates the block l..k, while a
            // negligible w[l - 1] first needs the rotations below. rv1[1] is zero, so the search
            // ends before w[0] is examined.
            for (l = k; l >= 1; --l) {
                nm = l - 1;
                if (std::fabs(rv1[l]) + anorm == anorm) {
                    flag = false;
                    break;
                }
                if (std::fabs(w[nm]) + anorm == anorm) break;
            }
            if (flag) {
                // With w[nm] negligible, rotating column nm against columns l to k removes rv1[l];
                // a takes the same rotations to keep the product intact.
                c = 0.0;
                s = 1.0;
                for (int i = l; i <= k; ++i) {
                    f = s * rv1[i];
                    rv1[i] = c * rv1[i];
                    if (std::fabs(f) + anorm == anorm) break;
                    g = w[i];
                    h = SafeHypotenuse(f, g);
                    w[i] = h;
                    h = 1.0 / h;
                    c = g * h;
                    s = -f * h;
                    for (int j = 1; j <= m; ++j) {
                        y = a[j][nm];
                        z = a[j][i];
                        a[j][nm] = y * c + z * s;
                        a[j][i] = z * c - y * s;
                    }
                }
            }
            z = w[k];
            // A block of one means w[k] has converged. Flipping a negative value together with its
            // column of v leaves the product unchanged.
            if (l == k) {
                if (z < 0.0) {
                    w[k] = -z;
                    for (int j = 1; j <= n; ++j) v[j][k] = -v[j][k];
                }
                break;
            }
            if (its == 30) {
                ReportNumericError("no convergence in 30 dsvdcmp iterations");
                return false;
            }
            // The shift comes from the bottom 2x2 part of the block and speeds up the convergence
            // of w[k].
            x = w[l];
            nm = k - 1;
            y = w[nm];
            g = rv1[nm];
            h = rv1[k];
            f = ((y - z) * (y + z) + (g - h) * (g + h)) / (2.0 * h * y);
            g = SafeHypotenuse(f, 1.0);
            f = ((x - z) * (x + z) + h * ((y / (f + withSign(g, f))) - h)) / x;
            c = s = 1.0;
            // Each pass applies one rotation collected in v and one collected in a, pushing the
            // unwanted entry down until it leaves the block.
            for (int j = l; j <= nm; ++j) {
                const int i = j + 1;
                g = rv1[i];
                y = w[i];
                h = s * g;
                g = c * g;
                z = SafeHypotenuse(f, h);
                rv1[j] = z;
                c = f / z;
                s = h / z;
                f = x * c + g * s;
                g = g * c - x * s;
                h = y * s;
                y *= c;
                for (int jj = 1; jj <= n; ++jj) {
                    x = v[jj][j];
                    z = v[jj][i];
                    v[jj][j] = x * c + z * s;
                    v[jj][i] = z * c - x * s;
                }
                z = SafeHypotenuse(f, h);
                w[j] = z;
                if (z != 0.0) {
                    z = 1.0 / z;
                    c = f * z;
                    s = h * z;
                }
                f = c * g + s * y;
                x = c * y - s * g;
                for (int jj = 1; jj <= m; ++jj) {
                    y = a[jj][j];
                    z = a[jj][i];
                    a[jj][j] = y * c + z * s;
                    a[jj][i] = z * c - y * s;
                }
            }
            rv1[l] = 0.0;
            rv1[k] = f;
            w[k] = x;
        }
    }
    return true;
}

// Works on a copy with at least as many rows as columns. out is assigned only on success and in is
// not read after the copy, so both may be the same matrix.
PseudoInverseResult PseudoInverse(const DenseMatrix& in, DenseMatrix& out) {
    constexpr double kSmallSingular = 1e-4;
    const bool transposed = in.rows < in.cols;
    DenseMatrix a = transposed ? DenseMatrix(in.cols, in.rows) : in;
    if (transposed)
        for (int i = 1; i <= in.rows; ++i)
            for (int j = 1; j <= in.cols; ++j) a[j][i] = in[i][j];
    const int m = a.rows, n = a.cols;
    std::vector<double> w;
    DenseMatrix v;
    if (!svdcmp(a, w, v)) return PseudoInverseResult::NoConvergence;
    double wmax = 0;
    for (int j = 1; j <= n; ++j) wmax = std::max(wmax, w[j]);
    if (wmax < kSmallSingular) {
        std::fprintf(stderr, "Problem, ill-conditionned matrix\n");
        return PseudoInverseResult::IllConditioned;
    }
    // pinv(a) = V diag(1/w) U^T, n x m.
    DenseMatrix p(n, m);
    for (int i = 1; i <= n; ++i)
        for (int j = 1; j <= m; ++j) {
            double sum = 0;
            // Singular values up to 1e-4 are left out because their reciprocals would magnify
            // noise. With values 2 and 0.00005, the first contributes a factor 0.5 and the second
            // nothing instead of 20000.
            for (int k = 1; k <= n; ++k)
                if (w[k] > kSmallSingular) sum += v[i][k] / w[k] * a[j][k];
            p[i][j] = sum;
        }
    if (!transposed) {
        out = std::move(p);
    } else {
        // The pseudo-inverse of a transpose is the transposed pseudo-inverse: a 2x3 input is
        // factored as 3x2, p is 2x3 and out is 3x2.
        out = DenseMatrix(m, n);
        for (int i = 1; i <= n; ++i)
            for (int j = 1; j <= m; ++j) out[j][i] = p[i][j];
    }
    return PseudoInverseResult::Ok;
}

}  // namespace facebuilder
