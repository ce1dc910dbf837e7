// Mutated model files through every reader, a bounded number of rounds: a bad
// file is refused or read, never read out of bounds (run under ASan).
#include <cmath>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "tracker/CascadeDetector.h"
#include "tracker/TrackerModels.h"

using namespace tracker;

namespace {

// Returns a damaged copy and leaves the input as it was. One of six kinds of damage is drawn per
// call; a file too short for the drawn kind comes back unchanged.
std::vector<uint8_t> Mutate(const std::vector<uint8_t>& in, std::mt19937& rng) {
    std::vector<uint8_t> b = in;
    std::uniform_int_distribution<int> kind(0, 5);
    const size_t n = b.size();
    // Draws an index below size. For size 0 it gives 0 instead of letting size - 1 wrap round, so
    // callers that write must check for an empty buffer themselves.
    auto pos = [&rng](size_t size) {
        return std::uniform_int_distribution<size_t>(0, size ? size - 1 : 0)(rng);
    };
    switch (kind(rng)) {
        case 0:  // flip bytes
            for (int i = 0; i < 8 && n; ++i) b[pos(n)] ^= static_cast<uint8_t>(1u << (rng() % 8));
            break;
        case 1:  // cut
            b.resize(pos(n));
            break;
        case 2:  // a field set to an extreme int32 (aligned to 4 bytes)
            if (n >= 4) {
                // Picks a whole 4-byte slot, so the write stays inside: with n = 10 there are two
                // slots, and p is 0 or 4.
                const size_t p = pos(n / 4) * 4;
                const int32_t vals[] = {
                    0, -1, 1, 26, 27, 999, 0x7fffffff, static_cast<int32_t>(0x80000000), 300, 6001};
                // The 10 must match the length of the table above.
                const int32_t v = vals[rng() % 10];
                std::memcpy(b.data() + p, &v, 4);
            }
            break;
        case 3:  // NaN / infinity floats
            if (n >= 4) {
                const size_t p = pos(n / 4) * 4;
                const uint32_t v = (rng() % 2) ? 0x7fc00000u : 0x7f800000u;
                std::memcpy(b.data() + p, &v, 4);
            }
            break;
        case 4:  // duplicate a chunk
            if (n > 16) {
                // At least 9 bytes follow a, so the chunk is 9 to 64 bytes long. It is copied from
                // in, because inserting a vector's own range into itself is not allowed.
                const size_t a = pos(n - 8), len = std::min<size_t>(n - a, 64);
                b.insert(b.begin() + static_cast<long>(pos(n)), in.begin() + static_cast<long>(a),
                         in.begin() + static_cast<long>(a + len));
            }
            break;
        default:  // random garbage prefix
            // Nothing of the file survives here: up to 256 bytes are kept and all of them are
            // overwritten.
            b.resize(std::min<size_t>(n, 256));
            for (auto& c : b) c = static_cast<uint8_t>(rng());
            break;
    }
    return b;
}

std::vector<uint8_t> Load(const std::string& name) {
    std::vector<uint8_t> b;
    // An ASSERT cannot be used in a function that returns a value, so a failed load marks the test
    // as failed and the rounds still run.
    EXPECT_TRUE(ReadModelFileBytes(trackertest::ContentPath(name).c_str(), b));
    return b;
}

}  // namespace

TEST(FuzzReaders, MutatedModelFilesNeverCrash) {
    const std::vector<uint8_t> face = Load("face_cascade.dat"), eye = Load("eye_classifier.dat"),
                               jets = Load("gabor_jets.dat"), shapes = Load("shape_models.dat");
    // The fixed seed makes a failure repeatable. The eye block draws more numbers when its file is
    // accepted, so a change in what Parse accepts also changes the later mutations.
    std::mt19937 rng(7);
    int accepted = 0;
    for (int round = 0; round < 150; ++round) {
        {
            const std::vector<uint8_t> b = Mutate(face, rng);
            FaceCascade c;
            if (c.ParseCascade(b.data(), b.size())) {
                ++accepted;
                // An accepted cascade is safe to scan with.
                cv::Mat frame(60, 80, CV_8UC3);
                cv::randu(frame, 0, 256);
                c.ScanPyramid(frame, 0, 15);
            }
        }
        {
            const std::vector<uint8_t> b = Mutate(eye, rng);
            EyeClassifier e;
            if (e.Parse(b.data(), b.size())) {
                std::vector<double> f(kEyeFeatureCount);
                for (double& v : f) v = std::uniform_real_distribution<double>(-300, 300)(rng);
                const double g = e.Evaluate(f.data());
                // Infinity may come out, NaN may not, even if a mutation put one into the file.
                EXPECT_FALSE(std::isnan(g));
            }
        }
        {
            const std::vector<uint8_t> b = Mutate(jets, rng);
            std::vector<PointJetSet> out;
            std::string error;
            // The result is ignored on purpose: refusing and accepting are both fine, and only a
            // crash or a bad read counts.
            ParseGaborJets(b.data(), b.size(), FeatureWindowTable::Initial(), out, error);
        }
        {
            const std::vector<uint8_t> b = Mutate(shapes, rng);
            std::vector<ShapeModel> out;
            std::string error;
            if (ParseShapeModels(b.data(), b.size(), out, error)) ValidateShapeModels(out, error);
        }
    }
    // The count is only reported, so a run in which no cascade is accepted passes as well.
    SUCCEED() << accepted << " mutated cascades still read";
}
