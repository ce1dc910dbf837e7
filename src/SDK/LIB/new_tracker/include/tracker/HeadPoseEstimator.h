// Head pose from seven landmarks: a built-in 3D face of seven vertices is
// fitted triangle by triangle under scaled orthographic projection.
#pragma once

#include <opencv2/core.hpp>

#include "tracker/TrackerTypes.h"

namespace tracker {

class HeadPoseEstimator {
public:
    static constexpr int kVertexCount = 7;
    static constexpr int kTriangleCount = 8;

    HeadPoseEstimator();
    virtual ~HeadPoseEstimator();

    // Sets the built-in model and precomputes the triangle frames and edges.
    bool LoadModel();
    // points: the 26 tracked points.
    void SetLandmarks(const Point2D64* points);
    // Fits the model; out (3 x 3, CV_64F) receives the scaled rotation.
    void Estimate(cv::Mat& out, float& first, float& second, float& third, float& scale);

    // Angles (first, second, third) of a rotation matrix.
    static void MatrixAngles(const cv::Mat& r, double& first, double& second, double& third);

    static const double kVertices[kVertexCount][3];
    static const int kTriangles[kTriangleCount][3];
    static const int kLandmarkTable[kVertexCount];

private:
    int m_triangleCount = 0;
    int m_vertexCount = 0;
    float m_errorLimit = 0;
    float m_inverseScaleSum = 0;
    float m_angleSums[3] = {0, 0, 0};
    float m_weightSum = 0;
    double m_vertices[kVertexCount][3] = {};
    double m_landmarks[kVertexCount][2] = {};
    double m_edges[kTriangleCount][2][2] = {};
    cv::Mat m_frames[kTriangleCount];
    cv::Mat m_result;
    bool m_loaded = false;
};

}  // namespace tracker
