/*
 * Rewrites OpenCV Haar cascades of stumps as binary tables for two other detectors, one for faces
 * and one for eyes. ReadCascade loads the file into a Cascade and checks it, and each converter
 * then rescales weights, thresholds and leaves to suit the normalisation and stage sums of its
 * target. Records are gathered in memory and written only at the end, so a cascade that fails a
 * check leaves an earlier output file as it was. Both converters add to the caller's stats without
 * resetting them.
 */
#include "HaarConverter.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <vector>

#include <opencv2/core.hpp>

#include "tracker/CascadeDetector.h"

namespace trackermodels {

namespace {

// Position and size in pixels of the training window; the weight multiplies the sum of the pixels
// inside.
struct HaarRect {
    int x, y, w, h;
    double weight;
};
struct Feature {
    std::vector<HaarRect> rects;
};
// One comparison: a normalised feature value below the threshold yields the left leaf, otherwise
// the right. The feature is an index into Cascade::features, checked while reading, so the
// converters use it without a test.
struct Stump {
    int feature;
    double threshold, left, right;
};
struct Stage {
    double threshold;
    std::vector<Stump> stumps;
};
struct Cascade {
    int width = 0, height = 0;
    std::vector<Stage> stages;
    std::vector<Feature> features;
};

// The normalisation area of OpenCV's Haar evaluator: the window less a
// one-pixel border.
double NormArea(const Cascade& c) {
    // A 20 x 20 window gives 18 * 18 = 324.
    return static_cast<double>(c.width - 2) * (c.height - 2);
}

bool ReadCascade(const std::string& path, Cascade& c, std::string& error) {
    cv::FileStorage fs;
    // open can fail in two ways, by returning false or by throwing on malformed content; both end
    // as an error text.
    try {
        if (!fs.open(path, cv::FileStorage::READ)) {
            error = "cannot open " + path;
            return false;
        }
    } catch (const cv::Exception& e) {
        error = e.what();
        return false;
    }
    cv::FileNode root = fs["cascade"];
    if (root.empty() || static_cast<std::string>(root["featureType"]) != "HAAR") {
        error = "not a HAAR cascade in the current format: " + path;
        return false;
    }
    c.width = static_cast<int>(root["width"]);
    c.height = static_cast<int>(root["height"]);
    // Features are read before the stages because the stumps' indices are checked against their
    // number.
    for (const cv::FileNode& f : root["features"]) {
        if (!f["tilted"].empty() && static_cast<int>(f["tilted"]) != 0) {
            error = "tilted features are not supported";
            return false;
        }
        Feature feat;
        for (const cv::FileNode& r : f["rects"]) {
            std::vector<double> v;
            r >> v;
            if (v.size() != 5) {
                error = "bad rectangle";
                return false;
            }
            feat.rects.push_back({static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                                  static_cast<int>(v[3]), v[4]});
        }
        // The face format has exactly three rectangle slots per classifier, so more could not be
        // stored.
        if (feat.rects.empty() || feat.rects.size() > 3) {
            error = "a feature needs one to three rectangles";
            return false;
        }
        c.features.push_back(feat);
    }
    for (const cv::FileNode& s : root["stages"]) {
        Stage st;
        st.threshold = static_cast<double>(s["stageThreshold"]);
        for (const cv::FileNode& w : s["weakClassifiers"]) {
            std::vector<double> nodes, leaves;
            w["internalNodes"] >> nodes;
            w["leafValues"] >> leaves;
            // A single node has four numbers, of which the feature index and the threshold are the
            // last two, and a single node has two leaves. Deeper trees have more of both and are
            // refused.
            if (nodes.size() != 4 || leaves.size() != 2) {
                error = "only stumps are supported";
                return false;
            }
            const int fi = static_cast<int>(nodes[2]);
            if (fi < 0 || fi >= static_cast<int>(c.features.size())) {
                error = "feature index out of range";
                return false;
            }
            st.stumps.push_back({fi, nodes[3], leaves[0], leaves[1]});
        }
        c.stages.push_back(st);
    }
    if (c.stages.empty()) {
        error = "no stages";
        return false;
    }
    return true;
}

// Appends the raw bytes of one value in the byte order of the machine that runs the converter.
// Writing field by field keeps struct padding out of the file, so the type given at each call
// fixes the layout.
template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    // The bytes go to a temporary name first, so a failed write does not damage an existing file.
    // The inner block closes the stream before the rename.
    const std::string tmp = path + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!f) {
            error = "cannot write " + tmp;
            return false;
        }
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + tmp;
        return false;
    }
    return true;
}

// True when the weighted areas cancel, as with 4 x 4 at weight -1 and 2 x 4 at weight 2: -16 + 16
// = 0. The window mean then drops out of the feature value, which the conversions rely on; other
// features are only counted in the stats.
bool Balanced(const Feature& f) {
    double s = 0;
    for (const HaarRect& r : f.rects) s += r.weight * r.w * r.h;
    return std::fabs(s) < 1e-6;
}

}  // namespace

bool ConvertFaceCascade(const std::string& xmlPath, const std::string& outPath,
                        const FacePlacement& placement, ConvertStats& stats, std::string& error) {
    Cascade c;
    if (!ReadCascade(xmlPath, c, error)) return false;
    if (c.width > 20 || c.height > 20) {
        error = "the face window must be at most 20 x 20";
        return false;
    }
    const double area = NormArea(c);
    std::vector<uint8_t> out;
    for (const Stage& st : c.stages) {
        Put<int32_t>(out, static_cast<int32_t>(st.stumps.size() + 1));
        // Sum of the right leaves, the score a stage has before any stump goes left.
        double rightSum = 0;
        for (const Stump& s : st.stumps) {
            const Feature& f = c.features[static_cast<size_t>(s.feature)];
            if (!Balanced(f)) ++stats.unbalanced;
            Put<int32_t>(out, 1);
            // All three slots are written, with zeros for missing rectangles, so each classifier
            // takes the same 76 bytes.
            for (int k = 0; k < 3; ++k) {
                if (k < static_cast<int>(f.rects.size())) {
                    const HaarRect& r = f.rects[static_cast<size_t>(k)];
                    // Weights are stored as integers, so a fraction would be lost in the cast.
                    if (r.weight != std::round(r.weight)) {
                        error = "a rectangle weight is not a whole number";
                        return false;
                    }
                    if (r.y - placement.rowShift < tracker::FaceCascade::kRectRowMin) {
                        error = "a rectangle starts above the rows the detector reads";
                        return false;
                    }
                    Put<int32_t>(out, r.y - placement.rowShift);
                    Put<int32_t>(out, r.x);
                    Put<int32_t>(out, r.h);
                    Put<int32_t>(out, r.w);
                    Put<int32_t>(out, static_cast<int32_t>(r.weight));
                } else {
                    for (int i = 0; i < 5; ++i) Put<int32_t>(out, 0);
                }
            }
            // OpenCV: sum(w S) / (A sd) < t takes the left leaf. Ours compares
            // sum(w (S - a mean) / sd) with the threshold times A; the stage
            // adds alpha = left - right, the right leaves go into its threshold.
            Put<int32_t>(out, 1);
            // With an area of 324, a threshold of 0.01 becomes 3.24.
            Put<float>(out, static_cast<float>(s.threshold * area));
            Put<float>(out, static_cast<float>(s.left - s.right));
            rightSum += s.right;
            ++stats.classifiers;
        }
        Put<int32_t>(out, 999);
        // Leaves 0.8 and -0.3 give alpha 1.1 and a right sum of -0.3. A stage threshold of 0.5
        // becomes 0.8 before the margin and the division, and 1.1 against 0.8 is the same test as
        // 0.8 against 0.5. A larger margin lowers the bar, so more windows pass.
        Put<float>(out, static_cast<float>((st.threshold - rightSum - placement.stageMargin) / 0.54));
        ++stats.stages;
    }
    return WriteFile(outPath, out, error);
}

bool ConvertEyeClassifier(const std::string& xmlPath, const std::string& outPath, int maxStages,
                          const EyeWindowPlacement& placement, ConvertStats& stats, std::string& error) {
    Cascade c;
    if (!ReadCascade(xmlPath, c, error)) return false;
    constexpr int W = 19;
    constexpr float kBins = 65536.0f;
    const double area = NormArea(c);
    std::vector<uint8_t> out;
    // Zero or a negative maxStages keeps the whole cascade; otherwise the later stages are dropped
    // before anything is counted or written.
    if (maxStages > 0 && static_cast<int>(c.stages.size()) > maxStages)
        c.stages.resize(static_cast<size_t>(maxStages));
    for (const Stage& st : c.stages) {
        const int n = static_cast<int>(st.stumps.size());
        if (n > 300) {
            error = "an eye stage holds at most 300 learners";
            return false;
        }
        Put<int32_t>(out, n);
        Put<int32_t>(out, 1);  // kind
        Put<int32_t>(out, 0);  // each stage judged on its own score
        Put<int32_t>(out, 0);
        // g = sum(leaf) + n shift / 2 - 0.1 must equal sum(leaf) - stage threshold.
        const double shift = n > 0 ? 2.0 * (0.1 - st.threshold + placement.stageMargin) / n : 0.0;
        for (const Stump& s : st.stumps) {
            const Feature& f = c.features[static_cast<size_t>(s.feature)];
            if (!Balanced(f)) ++stats.unbalanced;
            // Weight map of the feature over the training window...
            cv::Mat w20 = cv::Mat::zeros(c.height, c.width, CV_64F);
            // Adding instead of assigning lets overlapping rectangles sum their weights, as they
            // do in the feature itself.
            for (const HaarRect& r : f.rects) w20(cv::Rect(r.x, r.y, r.w, r.h)) += r.weight;
            // ...resampled by area onto the 19 x 19 grid.
            cv::Mat w19 = cv::Mat::zeros(W, W, CV_64F);
            // Size of one grid cell in training-window pixels. At scale 1 and width 20 it is 20 /
            // 19, about 1.053, so with no offset the first cell takes all of column 0 and about
            // 0.053 of column 1.
            const double cx = placement.scale * c.width / W, cy = placement.scale * c.height / W;
            for (int py = 0; py < W; ++py)
                for (int px = 0; px < W; ++px) {
                    const double x0 = placement.x + px * cx, y0 = placement.y + py * cy;
                    double acc = 0;
                    for (int qy = 0; qy < c.height; ++qy) {
                        // Overlap of the cell with pixel row qy; zero or less means they do not
                        // meet. Cells outside the training window therefore get weight 0, and
                        // feature parts that no cell covers are lost.
                        const double oy = std::min(y0 + cy, qy + 1.0) - std::max(y0, static_cast<double>(qy));
                        if (oy <= 0) continue;
                        for (int qx = 0; qx < c.width; ++qx) {
                            const double ox =
                                std::min(x0 + cx, qx + 1.0) - std::max(x0, static_cast<double>(qx));
                            if (ox > 0) acc += ox * oy * w20.at<double>(qy, qx);
                        }
                    }
                    w19.at<double>(py, px) = acc;
                }
            // The two bounds lie one bin of 1/65536 apart around the threshold, so the two-entry
            // table acts nearly as a step: t0 stands for the left leaf and t1 for the right.
            const float lower = static_cast<float>(s.threshold - 0.5 / kBins);
            const float upper = static_cast<float>(s.threshold + 0.5 / kBins);
            // Leaves are doubled because the stage score halves the table sum, and each learner
            // carries an equal share of the stage threshold through the shift.
            const float t0 = static_cast<float>(2 * s.left + shift);
            const float t1 = static_cast<float>(2 * s.right + shift);
            if (t0 <= -3.9f || t1 <= -3.9f) {
                error = "a learner table value falls below the table floor";
                return false;
            }
            Put<float>(out, 0.0f);  // c
            Put<float>(out, 0.0f);
            Put<float>(out, 0.0f);
            Put<float>(out, lower);
            Put<float>(out, upper);
            Put<float>(out, kBins);
            Put<int32_t>(out, 2);
            // Features are 100 (p - mean) / sd, rows from the bottom of the window.
            for (int row = W - 1; row >= 0; --row)
                for (int col = 0; col < W; ++col)
                    Put<float>(out, static_cast<float>(w19.at<double>(row, col) / (100.0 * area)));
            Put<float>(out, t0);
            Put<float>(out, t1);
            ++stats.classifiers;
        }
        ++stats.stages;
    }
    return WriteFile(outPath, out, error);
}

}  // namespace trackermodels
