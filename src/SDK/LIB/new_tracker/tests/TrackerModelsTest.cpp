/*
 * Checks how the tracker's model files become models in memory and which files are refused. The
 * content files are loaded through TrackerCore and the pointers, depths and matrices it derives
 * are inspected; other tests run the parsers and ValidateShapeModels directly on bytes or models
 * changed in memory. Damaged bytes reach the core's path-based loader through temporary files. The
 * byte offsets patched here follow the layout of the content files, so a change of format has to
 * be carried over to them.
 */
#include "tracker/TrackerModels.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "tracker/CascadeDetector.h"

using namespace tracker;
using trackertest::ContentPath;

namespace {

// A failed read marks the running test as failed but does not stop it: gtest's ASSERT macros
// return without a value, so a function that returns a vector can only use EXPECT.
std::vector<uint8_t> Bytes(const std::string& name) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(ReadModelFileBytes(ContentPath(name).c_str(), b));
    return b;
}

// Opening with "wb" replaces an earlier file of the same name, so a loop can reuse one name. The
// caller removes the file.
std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
    // Named for this process: two test runs on one machine must not write each other's files.
    const std::string path = testing::TempDir() + std::to_string(::getpid()) + "-" + name;
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    return path;
}

}  // namespace

TEST(TrackerModels, FeatureWindowTableAndAmendment) {
    FeatureWindowTable t = FeatureWindowTable::Initial();
    EXPECT_EQ(t.rows[3].firstKernel, 32);
    EXPECT_EQ(t.rows[3].lastKernel, 79);
    EXPECT_EQ(t.rows[25].stepCount, 3);
    EXPECT_EQ(t.rows[25].steps[1][0], 24);
    // Amend changes the table in place, so the rows as first set up are copied for the comparison
    // below.
    const FeatureWindowTable before = t;
    t.Amend();
    for (int p : {3, 14}) {
        EXPECT_EQ(t.rows[p].firstKernel, 32);
        EXPECT_EQ(t.rows[p].lastKernel, 63);
        EXPECT_EQ(t.rows[p].steps[0][0], 48);
    }
    // The range becomes 48 to 71, three groups of 8 kernels, and the second step must end at 55.
    for (int p : {6, 17}) {
        EXPECT_EQ(t.rows[p].firstKernel, 48);
        EXPECT_EQ(t.rows[p].lastKernel, 71);
        EXPECT_EQ(t.rows[p].steps[1][1], 55);
    }
    // Amended rows only narrow what the file was read with.
    for (int p = 0; p < kTrackedPointCount; ++p) {
        EXPECT_GE(t.rows[p].firstKernel, before.rows[p].firstKernel);
        EXPECT_LE(t.rows[p].lastKernel, before.rows[p].lastKernel);
        // Steps are whole frequency groups, coarse first, covering the range.
        int covered = 0;
        for (int s = 0; s < t.rows[p].stepCount; ++s) {
            EXPECT_EQ(t.rows[p].steps[s][0] % 8, 0);
            EXPECT_EQ(t.rows[p].steps[s][1] % 8, 7);
            covered += t.rows[p].steps[s][1] - t.rows[p].steps[s][0] + 1;
        }
        // Both ends of a range are included: for point 6 the amended range gives 71 - 48 + 1 = 24,
        // which the lengths of its steps must add up to.
        EXPECT_EQ(covered, t.rows[p].lastKernel - t.rows[p].firstKernel + 1);
    }
}

TEST(TrackerModels, CommittedModelsLoadAndSatisfyTheSearches) {
    TrackerCore core;
    ASSERT_TRUE(core.LoadTrackerModels(ContentPath("gabor_jets.dat").c_str(),
                                       ContentPath("shape_models.dat").c_str()))
        << core.lastError();
    ASSERT_EQ(core.models.size(), 15u);
    ASSERT_EQ(core.modelJets.size(), 26u);
    for (const PointJetSet& s : core.modelJets) EXPECT_GT(s.count, 0);
    // These compare addresses, not contents: activeModel and the table entries point into
    // core.models, so they hold only while that vector keeps its storage. Slot numbers are not
    // model numbers (slot 9 leads to model 6), and a slot without a model is null.
    EXPECT_EQ(core.activeModel, &core.models[0]);
    EXPECT_EQ(core.modelTable[0], &core.models[1]);
    EXPECT_EQ(core.modelTable[9], &core.models[6]);
    EXPECT_EQ(core.modelTable[1], nullptr);
    // The region models follow the region table.
    for (int slot : {0, 2, 4, 9}) {
        const ShapeModel* m = core.modelTable[slot];
        ASSERT_NE(m, nullptr);
        ASSERT_NE(RegionPointTable(m->modelTag), nullptr);
        EXPECT_EQ(m->pointIndex, *RegionPointTable(m->modelTag));
    }
    // Point 25 is not in the whole-face model; every model row has its depth.
    EXPECT_EQ(core.pointToModelRow[25], -1);
    EXPECT_EQ(core.pointToModelRow[0], 0);
    ASSERT_EQ(core.modelPointDepth.size(), static_cast<size_t>(core.activeModel->pointCount));
    // The left side is indexed by model row, kPointDepth by tracked point: row 4 must carry the
    // depth of point 8.
    EXPECT_EQ(core.modelPointDepth[4], kPointDepth[8]);
    // The pseudo-inverse undoes the modes.
    const ShapeModel& m0 = *core.activeModel;
    cv::Mat I = m0.modeMatrixInverse * m0.pdm.modes;
    EXPECT_NEAR(cv::norm(I - cv::Mat::eye(m0.modeCount, m0.modeCount, CV_64F)), 0.0, 1e-9);
    // workModel is a deep copy.
    ASSERT_TRUE(core.workModel);
    // Copying a cv::Mat shares its data, so a plain copy of the struct would let a write to the
    // work model's modes change models[0] too. Both the mean shape and the modes are altered here
    // to show that neither is shared.
    core.workModel->meanShape[0].x += 100;
    core.workModel->pdm.modes.at<double>(0, 0) += 1;
    EXPECT_NE(core.workModel->meanShape[0].x, core.models[0].meanShape[0].x);
    EXPECT_NE(core.workModel->pdm.modes.at<double>(0, 0), core.models[0].pdm.modes.at<double>(0, 0));
    EXPECT_EQ(core.trackJets.size(), 26u);
    EXPECT_EQ(core.trackJets[0].count, 80);
}

TEST(TrackerModels, JetFileCountFieldIsIgnored) {
    std::vector<uint8_t> b = Bytes("gabor_jets.dat");
    int32_t other = 7;
    // Only the first four bytes change; the jets behind them stay intact, so the parse must
    // succeed whatever this field says.
    std::memcpy(b.data(), &other, 4);
    std::vector<PointJetSet> jets;
    std::string error;
    EXPECT_TRUE(ParseGaborJets(b.data(), b.size(), FeatureWindowTable::Initial(), jets, error)) << error;
}

TEST(TrackerModels, BadFilesAreRefusedAndKeepWhatWasLoaded) {
    TrackerCore core;
    // Both refusals come before anything is loaded, and the same core must still accept the good
    // files afterwards.
    EXPECT_FALSE(core.LoadTrackerModels("/nonexistent/jets", ContentPath("shape_models.dat").c_str()));
    EXPECT_FALSE(core.LoadTrackerModels(nullptr, nullptr));
    ASSERT_TRUE(core.LoadTrackerModels(ContentPath("gabor_jets.dat").c_str(),
                                       ContentPath("shape_models.dat").c_str()));

    const std::vector<uint8_t> shapes = Bytes("shape_models.dat");
    const std::vector<uint8_t> jets = Bytes("gabor_jets.dat");
    // Each case pairs one damaged file with the intact other one, so a refusal can be traced to
    // that damage.
    struct Case {
        const char* what;
        std::vector<uint8_t> jetBytes, shapeBytes;
    };
    std::vector<Case> cases;
    cases.push_back({"cut jet file", std::vector<uint8_t>(jets.begin(), jets.end() - 5), shapes});
    cases.push_back({"cut shape file", jets, std::vector<uint8_t>(shapes.begin(), shapes.end() - 9)});
    std::vector<uint8_t> extra = shapes;
    // The parser must account for the whole file: one byte left over after the last model is
    // enough to refuse it.
    extra.push_back(0);
    cases.push_back({"trailing byte", jets, extra});
    std::vector<uint8_t> badSlot = jets;
    int32_t slot = 40;
    // The slot number follows the four-byte count field. There are 26 point slots, 0 to 25, so 40
    // has no place.
    std::memcpy(badSlot.data() + 4, &slot, 4);
    cases.push_back({"slot out of range", badSlot, shapes});
    std::vector<uint8_t> badCount = shapes;
    int32_t n = 27;
    std::memcpy(badCount.data() + 4, &n, 4);
    cases.push_back({"27 points", jets, badCount});
    std::vector<uint8_t> badIndex = shapes;
    int32_t p = 26;
    // Offset 12 holds the point of row 0 in the first model. Valid points are 0 to 25, which makes
    // 26 the first value past the end.
    std::memcpy(badIndex.data() + 12, &p, 4);
    cases.push_back({"point 26", jets, badIndex});
    std::vector<uint8_t> swapped = shapes;
    int32_t one = 1;
    std::memcpy(swapped.data() + 12, &one, 4);  // row 0 = point 1: repeated index
    cases.push_back({"repeated point", jets, swapped});

    for (const Case& c : cases) {
        const std::string jp = WriteTemp("jets.dat", c.jetBytes);
        const std::string sp = WriteTemp("shapes.dat", c.shapeBytes);
        EXPECT_FALSE(core.LoadTrackerModels(jp.c_str(), sp.c_str())) << c.what;
        EXPECT_FALSE(core.lastError().empty()) << c.what;
        // The models loaded before are still whole.
        EXPECT_EQ(core.models.size(), 15u) << c.what;
        EXPECT_EQ(core.modelJets.size(), 26u) << c.what;
        // The address matters as well as the count: a refused load that had replaced the vector
        // would leave this pointer aimed at storage no longer in use.
        EXPECT_EQ(core.activeModel, &core.models[0]) << c.what;
        std::remove(jp.c_str());
        std::remove(sp.c_str());
    }
}

TEST(TrackerModels, ValidationChecksWhatTheSearchesRead) {
    const std::vector<uint8_t> b = Bytes("shape_models.dat");
    std::vector<ShapeModel> models;
    std::string error;
    ASSERT_TRUE(ParseShapeModels(b.data(), b.size(), models, error)) << error;
    // The unchanged models must pass first, otherwise the refusals below would prove nothing.
    ASSERT_TRUE(ValidateShapeModels(models, error)) << error;

    std::vector<ShapeModel> m = models;
    std::swap(m[1].pointIndex[0], m[1].pointIndex[1]);  // eye model out of region order
    EXPECT_FALSE(ValidateShapeModels(m, error));
    // Starts again from the accepted models, so the earlier swap cannot be what causes the next
    // refusal.
    m = models;
    std::swap(m[0].pointIndex[4], m[0].pointIndex[5]);  // nostril row moved
    EXPECT_FALSE(ValidateShapeModels(m, error));
    m = models;
    m[3].modelTag = 4;
    EXPECT_FALSE(ValidateShapeModels(m, error));
    m = models;
    m[7].pointIndex[0] = 25;  // start model without the outer corner of eye A
    EXPECT_FALSE(ValidateShapeModels(m, error));
    m = models;
    m[1].meanShape[2].x = m[1].meanShape[0].x;  // eye corners on one column
    EXPECT_FALSE(ValidateShapeModels(m, error));
    m.pop_back();
    EXPECT_FALSE(ValidateShapeModels(m, error));
}
