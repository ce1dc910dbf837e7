/*
 * Reads, checks and writes the tracker's jet and shape-model files, and holds the fixed tables
 * that tie point numbers to kernels, regions and depths. Each writer emits the field order its
 * parser reads, so a layout change must be made in both. TrackerCore parses into local vectors,
 * moves them into its members on success, and then derives pointers and row maps from them.
 * LoadTrackerModels sets the order: jets, amended kernel windows, shape models.
 */
#include "tracker/TrackerModels.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "ByteReader.h"
#include "tracker/CascadeDetector.h"

namespace tracker {

namespace {

constexpr int kMaxJetsPerPoint = 4096;

// A kernel range with both ends included. In the table below, the steps split each range without
// gaps, highest kernels first: row 25 covers 16 to 71 as 48-71, 24-47 and 16-23.
struct InitialRow {
    int first, last;
    std::vector<std::pair<int, int>> steps;
};

const InitialRow kInitialRows[kTrackedPointCount] = {
    {32, 71, {{48, 71}, {32, 47}}},            // 0
    {32, 71, {{48, 71}, {32, 47}}},            // 1
    {32, 79, {{56, 79}, {32, 55}}},            // 2
    {32, 79, {{56, 79}, {32, 55}}},            // 3
    {24, 55, {{32, 55}, {24, 31}}},            // 4
    {16, 63, {{40, 63}, {16, 39}}},            // 5
    {32, 71, {{48, 71}, {32, 47}}},            // 6
    {32, 71, {{48, 71}, {32, 47}}},            // 7
    {32, 63, {{40, 63}, {32, 39}}},            // 8
    {32, 63, {{40, 63}, {32, 39}}},            // 9
    {24, 55, {{32, 55}, {24, 31}}},            // 10
    {24, 63, {{40, 63}, {24, 39}}},            // 11
    {16, 63, {{40, 63}, {16, 39}}},            // 12
    {32, 79, {{56, 79}, {32, 55}}},            // 13
    {32, 79, {{56, 79}, {32, 55}}},            // 14
    {24, 55, {{32, 55}, {24, 31}}},            // 15
    {16, 63, {{40, 63}, {16, 39}}},            // 16
    {32, 71, {{48, 71}, {32, 47}}},            // 17
    {32, 71, {{48, 71}, {32, 47}}},            // 18
    {32, 63, {{40, 63}, {32, 39}}},            // 19
    {32, 63, {{40, 63}, {32, 39}}},            // 20
    {24, 55, {{32, 55}, {24, 31}}},            // 21
    {24, 63, {{40, 63}, {24, 39}}},            // 22
    {16, 63, {{40, 63}, {16, 39}}},            // 23
    {24, 63, {{40, 63}, {24, 39}}},            // 24
    {16, 71, {{48, 71}, {24, 47}, {16, 23}}},  // 25
};

// The row is reset first so that steps from a longer earlier row do not survive.
void SetRow(FeatureWindow& w, int first, int last, const std::vector<std::pair<int, int>>& steps) {
    w = FeatureWindow{};
    w.firstKernel = first;
    w.lastKernel = last;
    w.stepCount = static_cast<int32_t>(steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        w.steps[i][0] = steps[i].first;
        w.steps[i][1] = steps[i].second;
    }
}

// Point numbers of each region in model row order. ValidateShapeModels requires the region models
// to list the same points in the same order, which lets ProjectRegionShape match row k with entry
// k.
const std::vector<int> kRegion1{4, 6, 5, 7};
const std::vector<int> kRegion2{16, 17, 15, 18};
const std::vector<int> kRegion3{10, 11, 24, 22, 21, 23, 25, 12};
const std::vector<int> kRegion6{8, 19, 20, 9};

template <typename T>
void Put(std::vector<uint8_t>& out, T v) {
    const auto* p = reinterpret_cast<const uint8_t*>(&v);
    out.insert(out.end(), p, p + sizeof v);
}

bool Fail(std::string& error, const std::string& why) {
    error = why;
    return false;
}

}  // namespace

// Indexed by point number, not by model row; LoadTrackerModels copies the values into row order.
const double kPointDepth[kTrackedPointCount] = {
    10.4625, 10.4625, 11.9775, 8.035, 15.4,    12.89,   10.4625, 10.4625, 8.01,  8.01, 9.585, 8.01, 8.01,
    11.9775, 8.035,   15.4,    12.89, 10.4625, 10.4625, 8.01,    8.01,    9.585, 8.01, 8.01,  6.75, 6.75,
};

// Returns null for a region without a table, so callers must test the result.
const std::vector<int>* RegionPointTable(int region) {
    switch (region) {
        case 1:
            return &kRegion1;
        case 2:
            return &kRegion2;
        case 3:
            return &kRegion3;
        case 6:
            return &kRegion6;
        default:
            return nullptr;
    }
}

FeatureWindowTable FeatureWindowTable::Initial() {
    FeatureWindowTable t;
    for (int p = 0; p < kTrackedPointCount; ++p) {
        const InitialRow& r = kInitialRows[p];
        SetRow(t.rows[static_cast<size_t>(p)], r.first, r.last, r.steps);
    }
    return t;
}

// Narrows four rows: 3 and 14 go from 32-79 to 32-63, 6 and 17 from 32-71 to 48-71. The new ranges
// lie inside the old ones, so jets parsed with the initial table still hold the kernels needed.
void FeatureWindowTable::Amend() {
    for (int p : {3, 14}) SetRow(rows[static_cast<size_t>(p)], 32, 63, {{48, 63}, {32, 47}});
    for (int p : {6, 17}) SetRow(rows[static_cast<size_t>(p)], 48, 71, {{56, 71}, {48, 55}});
}

// ---------------------------------------------------------------- Gabor-jet file

bool ParseGaborJets(const uint8_t* data, size_t size, const FeatureWindowTable& table,
                    std::vector<PointJetSet>& jets, std::string& error) {
    return NoThrow([&]() -> bool {
        ByteReader in(data, size);
        int32_t count = 0;
        if (!in.i32(count)) return Fail(error, "jet file: no point count");
        jets.assign(kTrackedPointCount, PointJetSet{});
        std::vector<bool> seen(kTrackedPointCount, false);
        for (int i = 0; i < kTrackedPointCount; ++i) {
            // Block i is stored with the kernel range of row i, even when its slot names another
            // point.
            const FeatureWindow& row = table.rows[static_cast<size_t>(i)];
            int32_t slot = 0, n = 0;
            if (!in.i32(slot) || !in.i32(n)) return Fail(error, "jet file: cut short");
            // With kTrackedPointCount blocks and no repeated slot, each point gets exactly one
            // block.
            if (slot < 0 || slot >= kTrackedPointCount || seen[static_cast<size_t>(slot)]) {
                return Fail(error, "jet file: bad or repeated point slot");
            }
            seen[static_cast<size_t>(slot)] = true;
            // The searches read the slot's own kernel range: the block must hold it.
            const FeatureWindow& target = table.rows[static_cast<size_t>(slot)];
            if (target.firstKernel < row.firstKernel || target.lastKernel > row.lastKernel) {
                return Fail(error, "jet file: block does not cover its point's kernels");
            }
            const int stored = row.lastKernel - row.firstKernel + 1;
            // Coefficient count, magnitude and phase per kernel, then the norm: a range of 32 to
            // 71 has 40 kernels, so a jet takes 4 + 320 + 4 = 328 bytes.
            const size_t jetBytes = 4 + 8 * static_cast<size_t>(stored) + 4;
            // Dividing the remaining bytes instead of multiplying n avoids overflow. The test
            // precedes the resize, so a false count cannot force a large allocation.
            if (n < 0 || n > kMaxJetsPerPoint || static_cast<size_t>(n) > in.remaining() / jetBytes) {
                return Fail(error, "jet file: bad jet count");
            }
            PointJetSet& set = jets[static_cast<size_t>(slot)];
            set.count = n;
            set.jets.resize(static_cast<size_t>(n));
            // Packed as read, while each jet is still in the cache.
            set.matrix.Reset(n, row.firstKernel, row.lastKernel);
            size_t j = 0;
            for (GaborJet& jet : set.jets) {
                int32_t K = 0;
                // K must exceed lastKernel because the loop below indexes coefficients up to it; a
                // row ending at 71 accepts 72 to 80.
                if (!in.i32(K) || K <= row.lastKernel || K > 80)
                    return Fail(error, "jet file: bad coefficient count");
                jet.Allocate(K);
                for (int k = row.firstKernel; k <= row.lastKernel; ++k) {
                    GaborCoefficient& c = jet.coefficients[static_cast<size_t>(k)];
                    if (!in.f32(c.magnitude) || !in.f32(c.phase) || c.magnitude < 0) {
                        return Fail(error, "jet file: bad coefficient");
                    }
                }
                // The negated comparison refuses NaN together with zero and negative norms.
                if (!in.f32(jet.norm) || !(jet.norm > 0)) return Fail(error, "jet file: bad norm");
                set.matrix.Put(j++, jet);
            }
        }
        if (!in.atEnd()) return Fail(error, "jet file: trailing bytes");
        return true;
    });
}

// Block i is written for slot i with the kernel range of row i. The file does not store that
// range, so reading it back needs a table with the same ranges.
void WriteGaborJets(const std::vector<PointJetSet>& jets, const FeatureWindowTable& table,
                    std::vector<uint8_t>& out) {
    Put<int32_t>(out, kTrackedPointCount);
    for (int i = 0; i < kTrackedPointCount; ++i) {
        const FeatureWindow& row = table.rows[static_cast<size_t>(i)];
        const PointJetSet& set = jets[static_cast<size_t>(i)];
        Put<int32_t>(out, i);
        Put<int32_t>(out, static_cast<int32_t>(set.jets.size()));
        for (const GaborJet& jet : set.jets) {
            // This is the jet's full coefficient count, not the number of pairs that follow: a
            // count of 80 in a row of 32 to 71 is followed by 40 pairs.
            Put<int32_t>(out, jet.count);
            for (int k = row.firstKernel; k <= row.lastKernel && k < jet.count; ++k) {
                Put<float>(out, jet.coefficients[static_cast<size_t>(k)].magnitude);
                Put<float>(out, jet.coefficients[static_cast<size_t>(k)].phase);
            }
            Put<float>(out, jet.norm);
        }
    }
}

// ---------------------------------------------------------------- shape-model file

bool ParseShapeModels(const uint8_t* data, size_t size, std::vector<ShapeModel>& models, std::string& error) {
    return NoThrow([&]() -> bool {
        ByteReader in(data, size);
        models.assign(kShapeModelCount, ShapeModel{});
        for (int m = 0; m < kShapeModelCount; ++m) {
            ShapeModel& s = models[static_cast<size_t>(m)];
            if (!in.i32(s.modelTag) || !in.i32(s.pointCount) || !in.i32(s.modeCount)) {
                return Fail(error, "shape file: cut short");
            }
            const int N = s.pointCount, M = s.modeCount;
            // These limits come first because the later sizes are computed from N and M. More than
            // 2N modes could not be independent, as each has 2N entries.
            if (N < 1 || N > kTrackedPointCount || M < 0 || M > 2 * N)
                return Fail(error, "shape file: bad counts");
            // Bytes after the three counts: N point numbers, then doubles for mean shape, weights,
            // pairs, modes, eigenvalues, limits and four reference values. N = 4 and M = 2 need 16
            // + 8 * 44 = 368.
            const size_t need = 4u * N + 8u * (2u * N + N + 2u * N + 2u * N * M + 2u * M + 4u);
            if (in.remaining() < need) return Fail(error, "shape file: cut short");
            s.pointIndex.resize(static_cast<size_t>(N));
            std::set<int> used;
            for (int32_t& p : s.pointIndex) {
                // insert reports false for a repeat, so a point has at most one row per model;
                // pointToModelRow depends on that.
                if (!in.i32(p) || p < 0 || p >= kTrackedPointCount || !used.insert(p).second) {
                    return Fail(error, "shape file: bad point index");
                }
            }
            s.meanShape = SubpixelShape(N);
            for (Point2D64& p : s.meanShape.points) {
                if (!in.f64(p.x) || !in.f64(p.y)) return Fail(error, "shape file: bad mean shape");
            }
            s.pointValues.resize(static_cast<size_t>(N));
            double weightSum = 0;
            for (double& v : s.pointValues) {
                if (!in.f64(v) || v < 0) return Fail(error, "shape file: bad point value");
                weightSum += v;
            }
            // AlignShapeWeighted uses these values as weights, and a zero sum would make its
            // system singular.
            if (!(weightSum > 0)) return Fail(error, "shape file: point values sum to zero");
            s.pointPairs.resize(static_cast<size_t>(N));
            for (auto& pp : s.pointPairs) {
                if (!in.f64(pp.first) || !in.f64(pp.second)) return Fail(error, "shape file: bad point pair");
            }
            s.pdm.modeCount = M;
            s.pdm.modes = cv::Mat::zeros(2 * N, M, CV_64F);
            for (int j = 0; j < M; ++j) {
                for (int r = 0; r < 2 * N; ++r) {
                    if (!in.f64(s.pdm.modes.at<double>(r, j)))
                        return Fail(error, "shape file: bad mode matrix");
                }
            }
            s.pdm.eigenvalues = cv::Mat::zeros(M, 1, CV_64F);
            for (int j = 0; j < M; ++j) {
                if (!in.f64(s.pdm.eigenvalues.at<double>(j)))
                    return Fail(error, "shape file: bad eigenvalue");
            }
            s.modeValues.resize(static_cast<size_t>(M));
            for (double& v : s.modeValues) {
                // ClampParameters uses the limit as plus and minus v, so a negative value would
                // turn the range inside out.
                if (!in.f64(v) || v < 0) return Fail(error, "shape file: bad mode limit");
            }
            if (!in.f64(s.refWidth) || !in.f64(s.refHeight) || !in.f64(s.refCenterX) ||
                !in.f64(s.refCenterY)) {
                return Fail(error, "shape file: bad reference values");
            }
            if (!(s.refWidth > 0) || !(s.refHeight > 0))
                return Fail(error, "shape file: reference sizes must be positive");
            s.ComputeInverse();
        }
        if (!in.atEnd()) return Fail(error, "shape file: trailing bytes");
        return true;
    });
}

// Checks the row order that other code reads by fixed position. The size test comes first because
// fixed model numbers are indexed after it.
bool ValidateShapeModels(const std::vector<ShapeModel>& models, std::string& error) {
    if (models.size() != static_cast<size_t>(kShapeModelCount))
        return Fail(error, "shape file: needs 15 models");
    const ShapeModel& a = models[kActiveModel];
    // Valid for rows below pointCount; the condition below tests pointCount < 15 first, which
    // covers the rows up to 14 that it reads.
    auto idx = [&a](int row) { return a.pointIndex[static_cast<size_t>(row)]; };
    auto pair = [&](int r1, int r2, int p1, int p2) {
        return (idx(r1) == p1 && idx(r2) == p2) || (idx(r1) == p2 && idx(r2) == p1);
    };
    // Rows 0/1 are the eye centres (no jets of their own); rows 0+3 and 11+14
    // give the eye-centre x, rows 4/10 the nostrils and 5/9 the lower nose.
    if (a.pointCount < 15 || idx(0) != kEyeCentreA || idx(1) != kEyeCentreB ||
        (idx(3) != kUpperLidA && idx(3) != kLowerLidA) || !pair(11, 14, kUpperLidB, kLowerLidB) ||
        !pair(4, 10, kNostrilA, kNostrilB) || !pair(5, 9, kLowerNoseA, kLowerNoseB)) {
        return Fail(error, "shape file: the whole-face model's rows are not in the expected order");
    }
    struct Slot {
        int model, tag;
        const std::vector<int>* points;
    };
    const Slot slots[] = {{1, 1, &kRegion1}, {2, 2, &kRegion2}, {3, 3, &kRegion3}, {6, 6, &kRegion6}};
    for (const Slot& s : slots) {
        const ShapeModel& m = models[static_cast<size_t>(s.model)];
        // Vector equality demands the same points, order and length. The eye check below relies on
        // it when it reads mean-shape rows 0 and 2.
        if (m.modelTag != s.tag || m.pointIndex != *s.points) {
            return Fail(error, "shape file: a region model does not follow the region table");
        }
    }
    // The lid ratios divide by the eye model's corner distance.
    const ShapeModel& eye = models[1];
    if (!(std::fabs(eye.meanShape[2].x - eye.meanShape[0].x) > 1e-9)) {
        return Fail(error, "shape file: eye model corners coincide");
    }
    const ShapeModel& start = models[kStartModel];
    // The corners may sit on any row of the start model, so they are searched for instead of read
    // at fixed rows.
    for (int p : {kEyeOuterA, kEyeInnerA, kEyeOuterB, kEyeInnerB}) {
        if (std::find(start.pointIndex.begin(), start.pointIndex.end(), p) == start.pointIndex.end()) {
            return Fail(error, "shape file: the start model lacks an eye corner");
        }
    }
    return true;
}

// The pseudo-inverse is left out because ParseShapeModels recomputes it. pointCount and modeCount
// must agree with the stored vectors and matrices, or the file cannot be read back.
void WriteShapeModels(const std::vector<ShapeModel>& models, std::vector<uint8_t>& out) {
    for (const ShapeModel& s : models) {
        Put<int32_t>(out, s.modelTag);
        Put<int32_t>(out, s.pointCount);
        Put<int32_t>(out, s.modeCount);
        for (int32_t p : s.pointIndex) Put<int32_t>(out, p);
        for (const Point2D64& p : s.meanShape.points) {
            Put<double>(out, p.x);
            Put<double>(out, p.y);
        }
        for (double v : s.pointValues) Put<double>(out, v);
        for (const auto& pp : s.pointPairs) {
            Put<double>(out, pp.first);
            Put<double>(out, pp.second);
        }
        for (int j = 0; j < s.modeCount; ++j)
            for (int r = 0; r < 2 * s.pointCount; ++r) Put<double>(out, s.pdm.modes.at<double>(r, j));
        for (int j = 0; j < s.modeCount; ++j) Put<double>(out, s.pdm.eigenvalues.at<double>(j));
        for (double v : s.modeValues) Put<double>(out, v);
        Put<double>(out, s.refWidth);
        Put<double>(out, s.refHeight);
        Put<double>(out, s.refCenterX);
        Put<double>(out, s.refCenterY);
    }
}

// ---------------------------------------------------------------- TrackerCore

TrackerCore::TrackerCore() {
    Setup(10, 8, 6.2831855f);
    BuildKernels();
    trackJets.resize(kTrackedPointCount);
    for (GaborJet& j : trackJets) j.Allocate(80);
    // -1 marks a point that has no row in the active model.
    pointToModelRow.fill(-1);
    featureWindows = FeatureWindowTable::Initial();
}

TrackerCore::~TrackerCore() = default;

// Existing jets are replaced only after a complete parse, so a failed read leaves them as they
// were.
bool TrackerCore::ReadGaborJetFile(const char* path, const FeatureWindowTable& table) {
    std::vector<uint8_t> bytes;
    if (!ReadModelFileBytes(path, bytes)) {
        m_error = "cannot read the Gabor-jet file";
        return false;
    }
    std::vector<PointJetSet> jets;
    if (!ParseGaborJets(bytes.data(), bytes.size(), table, jets, m_error)) return false;
    modelJets = std::move(jets);
    return true;
}

bool TrackerCore::ReadShapeModelFile(const char* path) {
    return NoThrow([&]() -> bool {
        std::vector<uint8_t> bytes;
        if (!ReadModelFileBytes(path, bytes)) {
            m_error = "cannot read the shape-model file";
            return false;
        }
        std::vector<ShapeModel> parsed;
        if (!ParseShapeModels(bytes.data(), bytes.size(), parsed, m_error) ||
            !ValidateShapeModels(parsed, m_error)) {
            return false;
        }
        // The move comes before the pointers are taken, since activeModel and modelTable point
        // into models. Resizing or replacing models later would leave them dangling.
        models = std::move(parsed);
        activeModel = &models[kActiveModel];
        // A plain copy would share matrix data with models, because copied cv::Mat headers refer
        // to the same buffer.
        workModel = std::make_unique<ShapeModel>(models[kActiveModel].DeepCopy());
        modelTable.fill(nullptr);
        // Models 1 to 6 go to these slots in order, so model 3 sits in slot 4; the other slots
        // stay null.
        const int slots[] = {0, 2, 4, 7, 8, 9};
        for (int i = 0; i < 6; ++i)
            modelTable[static_cast<size_t>(slots[i])] = &models[static_cast<size_t>(i + 1)];
        return true;
    });
}

bool TrackerCore::LoadTrackerModels(const char* jetPath, const char* shapePath) {
    return NoThrow([&]() -> bool {
        FeatureWindowTable table = FeatureWindowTable::Initial();
        if (!ReadGaborJetFile(jetPath, table)) return false;
        // Amend must wait until the jets are read, because block sizes in the file follow the
        // initial ranges.
        table.Amend();
        featureWindows = table;
        // If this fails, the new jets and windows are already in place while the shape models are
        // still the earlier ones.
        if (!ReadShapeModelFile(shapePath)) return false;
        pointToModelRow.fill(-1);
        modelPointDepth.assign(static_cast<size_t>(activeModel->pointCount), 0.0);
        // Inverts pointIndex: if rows 0 and 1 list points 4 and 6, pointToModelRow[4] becomes 0
        // and pointToModelRow[6] becomes 1.
        for (int r = 0; r < activeModel->pointCount; ++r) {
            const int p = activeModel->pointIndex[static_cast<size_t>(r)];
            pointToModelRow[static_cast<size_t>(p)] = r;
            modelPointDepth[static_cast<size_t>(r)] = kPointDepth[p];
        }
        poseEstimator.LoadModel();
        return true;
    });
}

}  // namespace tracker
