#include "tracker/HeadPoseEstimator.h"

#include <cmath>

namespace tracker {

const double HeadPoseEstimator::kVertices[kVertexCount][3] = {
    {0, 0, 0},
    {-31.684903, -20.741269, 30.469372},
    {-11.642797, -20.493608, 25.513999},
    {-12.203698, 7.505637, 15.8523},
    {31.684905, -20.741269, 30.469372},
    {11.642798, -20.493608, 25.513999},
    {12.203704, 7.505637, 15.8523},
};
const int HeadPoseEstimator::kTriangles[kTriangleCount][3] = {
    {1, 5, 3}, {1, 4, 3}, {2, 5, 3}, {2, 4, 3}, {1, 5, 6}, {1, 4, 6}, {2, 5, 6}, {2, 4, 6},
};
// Vertex 0 is the midpoint of points 8 and 19; the entry is not used.
const int HeadPoseEstimator::kLandmarkTable[kVertexCount] = {-1, 4, 5, 9, 15, 16, 20};

HeadPoseEstimator::HeadPoseEstimator() : m_result(cv::Mat::eye(3, 3, CV_64F)) {
    for (cv::Mat& f : m_frames) f = cv::Mat::zeros(3, 3, CV_64F);
}

HeadPoseEstimator::~HeadPoseEstimator() = default;

namespace {
void Cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
double Norm3(const double a[3]) {
    return std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
}
}  // namespace

bool HeadPoseEstimator::LoadModel() {
    m_triangleCount = kTriangleCount;
    m_vertexCount = kVertexCount;
    m_errorLimit = 10.0f;
    for (int v = 0; v < kVertexCount; ++v)
        for (int c = 0; c < 3; ++c) m_vertices[v][c] = kVertices[v][c];
    for (int t = 0; t < kTriangleCount; ++t) {
        const int a = kTriangles[t][0], b = kTriangles[t][1], c = kTriangles[t][2];
        double e1[3], e2[3], n[3];
        for (int i = 0; i < 3; ++i) {
            e1[i] = m_vertices[b][i] - m_vertices[a][i];
            e2[i] = m_vertices[c][i] - m_vertices[a][i];
        }
        Cross(e1, e2, n);
        cv::Mat& f = m_frames[t];
        f = cv::Mat::zeros(3, 3, CV_64F);
        double u1[3] = {0, 0, 0};
        const double l1 = Norm3(e1);
        if (l1 > 0)
            for (int i = 0; i < 3; ++i) u1[i] = e1[i] / l1;
        for (int i = 0; i < 3; ++i) f.at<double>(0, i) = u1[i];
        const double ln = Norm3(n);
        if (ln > 0)
            for (int i = 0; i < 3; ++i) f.at<double>(2, i) = n[i] / ln;
        double k[3];
        Cross(u1, n, k);
        const double lk = Norm3(k);
        if (lk > 0)
            for (int i = 0; i < 3; ++i) f.at<double>(1, i) = k[i] / lk;
        for (int r = 0; r < 2; ++r) {
            m_edges[t][0][r] =
                f.at<double>(r, 0) * e1[0] + f.at<double>(r, 1) * e1[1] + f.at<double>(r, 2) * e1[2];
            m_edges[t][1][r] =
                f.at<double>(r, 0) * e2[0] + f.at<double>(r, 1) * e2[1] + f.at<double>(r, 2) * e2[2];
        }
    }
    m_loaded = true;
    return true;
}

void HeadPoseEstimator::SetLandmarks(const Point2D64* p) {
    m_landmarks[0][0] = (p[8].x + p[19].x) * 0.5;
    m_landmarks[0][1] = (p[8].y + p[19].y) * 0.5;
    for (int k = 1; k < kVertexCount; ++k) {
        m_landmarks[k][0] = p[kLandmarkTable[k]].x;
        m_landmarks[k][1] = p[kLandmarkTable[k]].y;
    }
}

void HeadPoseEstimator::MatrixAngles(const cv::Mat& r, double& first, double& second, double& third) {
    const double r00 = r.at<double>(0, 0), r10 = r.at<double>(1, 0), r20 = r.at<double>(2, 0);
    const double r01 = r.at<double>(0, 1), r11 = r.at<double>(1, 1);
    const double r21 = r.at<double>(2, 1), r22 = r.at<double>(2, 2);
    if (std::fabs(r00) < 1e-7 && std::fabs(r10) < 1e-7) {
        first = 0;
        second = static_cast<double>(1.5707964f);
        third = std::atan2(r01, r11);
    } else if (std::fabs(r00) < 1e-7 && std::fabs(r10) > 1e-7) {
        first = static_cast<double>(1.5707964f);
        second = std::atan2(-r20, std::sqrt(r00 * r00 + r10 * r10));
        third = std::atan2(r21, r22);
    } else if (std::fabs(r22) < 1e-7) {
        third = static_cast<double>(1.5707964f);
        second = std::atan2(-r20, std::sqrt(r00 * r00 + r10 * r10));
        first = std::atan2(r10, r00);
    } else {
        first = std::atan2(r10, r00);
        second = std::atan2(-r20, std::sqrt(r00 * r00 + r10 * r10));
        third = std::atan2(r21, r22);
    }
}

void HeadPoseEstimator::Estimate(cv::Mat& out, float& first, float& second, float& third, float& scale) {
    m_inverseScaleSum = 0;
    m_angleSums[0] = m_angleSums[1] = m_angleSums[2] = 0;
    m_weightSum = 0;
    m_result = cv::Mat::eye(3, 3, CV_64F);
    if (!m_loaded) LoadModel();

    for (int t = 0; t < m_triangleCount; ++t) {
        const int ia = kTriangles[t][0], ib = kTriangles[t][1], ic = kTriangles[t][2];
        cv::Mat Mm = (cv::Mat_<double>(2, 2) << m_edges[t][0][0], m_edges[t][1][0], m_edges[t][0][1],
                      m_edges[t][1][1]);
        cv::Mat Im = (cv::Mat_<double>(2, 2) << m_landmarks[ib][0] - m_landmarks[ia][0],
                      m_landmarks[ic][0] - m_landmarks[ia][0], m_landmarks[ib][1] - m_landmarks[ia][1],
                      m_landmarks[ic][1] - m_landmarks[ia][1]);
        cv::Mat Minv;
        if (cv::invert(Mm, Minv, cv::DECOMP_LU) == 0) continue;
        cv::Mat A = Im * Minv;
        const double a = A.at<double>(0, 0), b = A.at<double>(0, 1), c = A.at<double>(1, 0),
                     d = A.at<double>(1, 1);
        // An exactly axis-aligned triangle image has no completion here: skip
        // the triangle rather than reuse another triangle's third row.
        if (!(std::fabs(c) > 1e-20)) continue;
        const double tt = std::atan2(c, a);
        const double ac = a * a + c * c, bd = b * b + d * d;
        const double disc = ac * ac + bd * bd + 2 * std::cos(2 * tt) * ac * (b * b - d * d) +
                            4 * std::sin(2 * tt) * ac * b * d;
        const double lambda = 0.5 * (ac + bd) + 0.5 * std::sqrt(std::max(0.0, disc));
        if (!(lambda > 0) || !std::isfinite(lambda)) continue;
        // z1 z2 = -(ab + cd) and z2^2 = lambda - bd: the same z2 as
        // (ab + cd) / -z1, without dividing two small numbers when the first
        // edge lies almost in the image plane (a frontal eye line).
        const double z1 = -std::sqrt(std::max(0.0, lambda - ac));
        const double ab = a * b + c * d;
        const double z2 = std::copysign(std::sqrt(std::max(0.0, lambda - bd)), ab);
        const double z3sq = lambda - z1 * z1 - z2 * z2;
        if (!(z3sq > 1e-24)) continue;
        const double z3 = std::sqrt(z3sq);
        cv::Mat S = (cv::Mat_<double>(3, 3) << a, b, -(a * z1 + b * z2) / z3, c, d, -(c * z1 + d * z2) / z3,
                     z1, z2, z3);
        const double invScale = 1.0 / std::sqrt(lambda);
        // Three points fix a scaled rotation only up to its mirror through the
        // image plane; the other four landmarks tell the two apart. Counting
        // both alike within the pixel limit leans every small face towards the
        // wrong one (a frontal face read as a nod of 6 to 16 degrees), so each
        // counts by its share against the other (below).
        double err[2] = {0, 0};
        double angles[2][3] = {};
        for (int cand = 0; cand < 2; ++cand) {
            if (cand == 1) {
                S.at<double>(0, 2) = -S.at<double>(0, 2);
                S.at<double>(1, 2) = -S.at<double>(1, 2);
                S.at<double>(2, 0) = -S.at<double>(2, 0);
                S.at<double>(2, 1) = -S.at<double>(2, 1);
            }
            cv::Mat X = S * m_frames[t];
            double sum = 0;
            for (int j = 0; j < m_vertexCount; ++j) {
                double dv[3];
                for (int i = 0; i < 3; ++i) dv[i] = m_vertices[j][i] - m_vertices[ia][i];
                double px = 0, py = 0;
                for (int i = 0; i < 3; ++i) {
                    px += X.at<double>(0, i) * dv[i];
                    py += X.at<double>(1, i) * dv[i];
                }
                const double ex = px + m_landmarks[ia][0] - m_landmarks[j][0];
                const double ey = py + m_landmarks[ia][1] - m_landmarks[j][1];
                sum += ex * ex + ey * ey;
            }
            err[cand] = std::sqrt(sum / m_vertexCount);
            for (int col = 0; col < 3; ++col) {
                const double len = cv::norm(X.col(col));
                if (len > 0) X.col(col) /= len;
            }
            MatrixAngles(X, angles[cand][0], angles[cand][1], angles[cand][2]);
        }
        for (int cand = 0; cand < 2; ++cand) {
            if (!(err[cand] <= m_errorLimit)) continue;
            // Share of this candidate against its mirror: near 1 when it
            // reprojects clearly better, 1/2 on a tie, and changing smoothly in
            // between so the pose does not jump from one frame to the next.
            const double e4 = std::pow(err[cand], 4), o4 = std::pow(err[1 - cand], 4);
            const double share = e4 + o4 > 0 ? o4 / (e4 + o4) : 0.5;
            const float w = (m_errorLimit - static_cast<float>(err[cand])) *
                            (m_errorLimit - static_cast<float>(err[cand])) * static_cast<float>(share);
            m_angleSums[0] += w * static_cast<float>(angles[cand][0]);
            m_angleSums[1] += w * static_cast<float>(angles[cand][1]);
            m_angleSums[2] += w * static_cast<float>(angles[cand][2]);
            m_inverseScaleSum += w * static_cast<float>(invScale);
            m_weightSum += w;
        }
    }

    first = second = third = 0;
    // With no counting candidate the pose is the identity at scale 1; the
    // caller treats all-zero angles as a missing pose.
    scale = 1.0f;
    if (m_weightSum != 0 && m_inverseScaleSum > 0) {
        first = m_angleSums[0] / m_weightSum;
        second = m_angleSums[1] / m_weightSum;
        third = m_angleSums[2] / m_weightSum;
        // Weighted harmonic mean of the candidates' scales: |R20 / sin(second)|
        // gives the same value but 0/0 for a frontal pose.
        scale = m_weightSum / m_inverseScaleSum;
        const double c1 = std::cos(first), s1 = std::sin(first);
        const double c2 = std::cos(second), s2 = std::sin(second);
        const double c3 = std::cos(third), s3 = std::sin(third);
        const double s = scale;
        m_result = (cv::Mat_<double>(3, 3) << c1 * c2 * s, (c1 * s2 * s3 - s1 * c3) * s,
                    (c1 * s2 * c3 + s1 * s3) * s, s1 * c2 * s, (s1 * s2 * s3 + c1 * c3) * s,
                    (s1 * s2 * c3 - c1 * s3) * s, -s2 * s, c2 * s3 * s, c2 * c3 * s);
        double f1, f2, f3;
        MatrixAngles(m_result, f1, f2, f3);
        first = static_cast<float>(f1);
        second = static_cast<float>(f2);
        third = static_cast<float>(f3);
    }
    m_result.copyTo(out);
}

}  // namespace tracker
