/*
 * Builds the pseudo-inverse of a shape model's modes and makes copies whose matrices are
 * independent of the source.
 */
#include "tracker/ShapeModel.h"

namespace tracker {

void ShapeModel::ComputeInverse() {
    modeMatrixInverse.release();
    if (pdm.modes.empty()) {
        modeMatrixInverse = cv::Mat::zeros(modeCount, 2 * pointCount, CV_64F);
        return;
    }
    modeMatrixInverse = cv::Mat::zeros(pdm.modes.cols, pdm.modes.rows, CV_64F);
    // The mode matrix need not be square, so SVD supplies a least-squares inverse.
    cv::invert(pdm.modes, modeMatrixInverse, cv::DECOMP_SVD);
}

ShapeModel ShapeModel::DeepCopy() const {
    ShapeModel c = *this;  // vectors copy; matrices below are cloned
    c.pdm.modes = pdm.modes.clone();
    c.pdm.eigenvalues = pdm.eigenvalues.clone();
    c.ComputeInverse();
    return c;
}

}  // namespace tracker
