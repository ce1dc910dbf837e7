// Small linear algebra of the face builder: 2D/3D float vectors and points,
// rotations, a 1-based square matrix, LU inversion and a singular value
// decomposition with a pseudo-inverse. Values are floats; products are taken
// in double and stored back as floats.
// Failures are results, never process exits: a singular matrix or an SVD that
// does not converge prints its message on stderr and answers false.
#pragma once

#include <cmath>
#include <cstdio>
#include <vector>

namespace facebuilder {

struct Vec2 {
    float x = 0, y = 0;
    Vec2() = default;
    Vec2(float ax, float ay) : x(ax), y(ay) {}
    Vec2 operator+(const Vec2& o) const { return {x + o.x, y + o.y}; }
    Vec2 operator-(const Vec2& o) const { return {x - o.x, y - o.y}; }
    Vec2 operator-() const { return {-x, -y}; }
    Vec2 operator*(float s) const { return {float(double(x) * s), float(double(y) * s)}; }
    Vec2 operator/(float s) const { return {float(double(x) / s), float(double(y) / s)}; }
    float Dot(const Vec2& o) const { return float(double(x) * o.x + double(y) * o.y); }
    float Length() const { return float(std::sqrt(double(x) * x + double(y) * y)); }
    void Normalise();
    // Equal when both components differ by less than 1e-7.
    bool operator==(const Vec2& o) const;
    // Not equal when either differs by more than 1e-7.
    bool operator!=(const Vec2& o) const;
};

// Rotations by `a` radians. The axis rotations turn by -a in the right-handed
// sense; RotateAxis turns by +a about the (normalised) axis.
void RotateXYZ(float& x, float& y, float& z, int axis, float a);
void RotateAboutAxis(float& x, float& y, float& z, float ax, float ay, float az, float a);

template <class Derived>
struct Triple {
    float x = 0, y = 0, z = 0;
    Triple() = default;
    Triple(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
    Derived& self() { return static_cast<Derived&>(*this); }
    void RotateX(float a) { RotateXYZ(x, y, z, 0, a); }
    void RotateY(float a) { RotateXYZ(x, y, z, 1, a); }
    void RotateZ(float a) { RotateXYZ(x, y, z, 2, a); }
    template <class A>
    void Rotate(const A& axis, float a) {
        RotateAboutAxis(x, y, z, axis.x, axis.y, axis.z, a);
    }
    bool IsFinite() const { return std::isfinite(x) && std::isfinite(y) && std::isfinite(z); }
};

struct Vector3 : Triple<Vector3> {
    using Triple::Triple;
    Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const {
        return {float(double(x) * s), float(double(y) * s), float(double(z) * s)};
    }
    Vector3 operator/(float s) const {
        return {float(double(x) / s), float(double(y) / s), float(double(z) / s)};
    }
    Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    Vector3& operator*=(float s) { return *this = *this * s; }
    float Dot(const Vector3& o) const { return float(double(x) * o.x + double(y) * o.y + double(z) * o.z); }
    Vector3 Cross(const Vector3& b) const {
        return {float(double(y) * b.z - double(z) * b.y), float(double(z) * b.x - double(x) * b.z),
                float(double(x) * b.y - double(y) * b.x)};
    }
    float Length() const { return float(std::sqrt(double(x) * x + double(y) * y + double(z) * z)); }
    // Divides by the length only when it is neither ~1 nor ~0.
    void Normalise();
};

struct Point3 : Triple<Point3> {
    using Triple::Triple;
    Point3 operator+(const Vector3& v) const { return {x + v.x, y + v.y, z + v.z}; }
    Point3 operator-(const Vector3& v) const { return {x - v.x, y - v.y, z - v.z}; }
    Vector3 operator-(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3 Add(const Point3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Point3 Sub(const Point3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Point3 operator*(float s) const {
        return {float(double(x) * s), float(double(y) * s), float(double(z) * s)};
    }
    Point3 operator/(float s) const {
        return {float(double(x) / s), float(double(y) / s), float(double(z) / s)};
    }
    Point3& operator+=(const Vector3& v) { return *this = *this + v; }
    Point3& operator*=(float s) { return *this = *this * s; }
    // Equal when all three components differ by less than 1e-5.
    bool operator==(const Point3& o) const;
    // Component by index: 1 y, 2 z, any other x.
    float operator[](int i) const { return i == 1 ? y : i == 2 ? z : x; }
    Vector3 AsVector() const { return {x, y, z}; }
    void Print(const char* label, std::FILE* out = stdout) const;
};

// n x n floats, rows and columns 1..n (index 0 unused).
class SquareMatrix {
public:
    SquareMatrix() = default;
    explicit SquareMatrix(int n) { Resize(n); }
    void Resize(int n);
    int Size() const { return m_n; }
    float* operator[](int row) { return &m_data[static_cast<size_t>(row) * (m_n + 1)]; }
    const float* operator[](int row) const { return &m_data[static_cast<size_t>(row) * (m_n + 1)]; }
    // Takes the size of `m` and inverts it into this matrix; false (after the
    // singular-matrix message) when it has no inverse.
    bool SetInverseOf(const SquareMatrix& m);

private:
    int m_n = 0;
    std::vector<float> m_data;
};

// Crout LU decomposition with implicit partial pivoting, in place, 1-based.
// `indx` gets the row permutation (size n + 1), `d` the parity. A zero row or
// a vanishing pivot prints "Singular matrix in routine ludcmp\n" on stderr and
// answers false.
bool ludcmp(SquareMatrix& a, int n, std::vector<int>& indx, float& d);
// Solves with the decomposition; b (1-based, size n + 1) becomes the solution.
void lubksb(const SquareMatrix& a, int n, const std::vector<int>& indx, std::vector<float>& b);

// sqrt(a^2 + b^2) without overflow.
double SafeHypotenuse(double a, double b);

// Row-major m x n matrix of doubles, 1-based (row 0 and column 0 unused).
struct DenseMatrix {
    int rows = 0, cols = 0;
    std::vector<double> data;
    DenseMatrix() = default;
    DenseMatrix(int m, int n) : rows(m), cols(n), data(static_cast<size_t>(m + 1) * (n + 1), 0.0) {}
    double* operator[](int r) { return &data[static_cast<size_t>(r) * (cols + 1)]; }
    const double* operator[](int r) const { return &data[static_cast<size_t>(r) * (cols + 1)]; }
};

// a = U diag(w) V^T; `a` (m x n) becomes U, w gets n values, v is n x n.
// False after "no convergence in 30 dsvdcmp iterations" when an iteration
// limit is reached.
bool svdcmp(DenseMatrix& a, std::vector<double>& w, DenseMatrix& v);

enum class PseudoInverseResult { Ok = 0, IllConditioned = 1, NoConvergence = 2 };
// Moore-Penrose pseudo-inverse of the m x n matrix `a` into `out` (n x m).
// Singular values at or below 1e-4 are dropped.
PseudoInverseResult PseudoInverse(const DenseMatrix& a, DenseMatrix& out);

// The numeric error report: three lines on stderr. The caller answers failure.
void ReportNumericError(const char* message);

}  // namespace facebuilder
