// Every reader under truncation and random mutation: each read ends (a bounded number
// of them), without crash or leak, and what loads can be played and saved.
#include <gtest/gtest.h>

#include <random>

#include "AnimTestSupport.h"

using namespace animtest;

namespace {

struct Node : CAnimationNode {};

// Rounds per reader. Each test wants more than 1500 / 20 = 75 loads and at least one refusal.
constexpr int kRounds = 1500;

// Seed with rotation, scale, position and matrix keys (kinds 0, 1, 2 and 4), a held entry (0_10)
// and an exponent, so that edits can land in each of these forms.
const char kText[] =
    "AnimationSet Walk {\r\n\r\n { 10 }\r\n\r\n Animation {\r\n\r\n  { Neck }\r\n\r\n"
    "  AnimationKey {\r\n   0;\r\n   2;\r\n   0_10;4;1,0,0,0;;,\r\n   20;4;0.707107,0,0.707107,0;;;\r\n  "
    "}\r\n\r\n"
    "  AnimationKey {\r\n   1;\r\n   1;\r\n   0;3;1,1,1;;;\r\n  }\r\n\r\n"
    "  AnimationKey {\r\n   2;\r\n   2;\r\n   0;3;0,0,0;;,\r\n   40;3;1.5e-2,2,3;;;\r\n  }\r\n"
    "  AnimationKey {\r\n   4;\r\n   1;\r\n   5;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;;\r\n  }\r\n }\r\n}";

// Seed with a frame block ahead of the set. Its track carries the frame's name and has matrix keys
// before rotation keys.
const char kCamera[] =
    "Frame Camera01 {\r\n FrameTransformMatrix {\r\n  1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,1;;\r\n }\r\n}\r\n"
    "AnimationSet {\r\n Animation {\r\n  {Camera01}\r\n  AnimationKey {\r\n   4;\r\n   2;\r\n"
    "   0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;,\r\n   100;16;1,0,0,0,0,1,0,0,0,0,1,0,9,0,0,1;;;\r\n  }\r\n"
    "  AnimationKey {\r\n   0;\r\n   1;\r\n   0;4;1,0,0,0;;;\r\n  }\r\n }\r\n}\r\n";

// Applies one to four random edits: cut, overwrite, insert, copy a piece, or plant an extreme
// value. The fixed seeds make runs repeatable with one standard library, but the distribution's
// results may differ between libraries.
std::string mutate(std::string s, std::mt19937& rng, bool binary) {
    static const char kAlphabet[] = "{};,_.-+0123456789eE \r\n/#AnimationSetKeyFrame";
    // Uniform over 0 to n - 1. n must not be 0, since n - 1 would wrap to the largest size_t; the
    // loop stops on an empty string for that reason.
    auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    const int edits = 1 + static_cast<int>(pick(4));
    for (int e = 0; e < edits && !s.empty(); ++e) {
        switch (pick(5)) {
            case 0:
                // The new length can be 0, which ends the loop, or the full size, which changes
                // nothing.
                s.resize(pick(s.size() + 1));
                break;
            case 1:
                s[pick(s.size())] =
                    binary ? static_cast<char>(pick(256)) : kAlphabet[pick(sizeof kAlphabet - 1)];
                break;
            case 2:
                s.insert(pick(s.size() + 1), 1,
                         binary ? static_cast<char>(pick(256)) : kAlphabet[pick(sizeof kAlphabet - 1)]);
                break;
            case 3: {
                const size_t at = pick(s.size());
                // Copies at most 63 characters; substr clips at the end and returns its own
                // string, so inserting into s cannot disturb the source.
                s.insert(pick(s.size() + 1), s.substr(at, pick(64)));
                break;
            }
            default:
                // A 0xFF byte can blow up a length or count in a binary file. In text, eleven
                // nines exceed the 32-bit range.
                if (binary)
                    s[pick(s.size())] = '\xFF';
                else
                    s.insert(pick(s.size() + 1), "99999999999");
                break;
        }
    }
    return s;
}

// What loaded must play and save.
void exercise(Node& n) {
    // One frame serves all tracks. Without a frame a track is skipped in evaluate and its keys
    // would go unsampled.
    TestFrame frame;
    for (AnimSet& set : n.animationSets)
        for (AnimTrack& t : set.tracks) t.frame = &frame;
    // evaluate adds firstKeyTime to the time it is given, so this has to be set first.
    n.computeFirstKeyTime();
    n.start();
    for (unsigned t : {0u, 7u, 50u, 100000u}) n.evaluate(t, 1.0f);
    // Saving replaces a file through a synced temporary: every 16th load is enough.
    static int loads = 0;
    // The counter is shared by the three tests, so saves fall on loads 0, 16, 32 and so on across
    // them. The results are ignored because a node that loaded may still be refused by a writer,
    // for example without tracks.
    if (loads++ % 16 == 0) {
        n.writeTextFile(tempPath("fuzz_out.txt").c_str());
        n.writeBinaryFile(tempPath("fuzz_out.bin").c_str());
    }
    // Switches the tracks from the shared frame to frames built by the node, then plays once more
    // on those.
    n.buildTrackFrames();
    n.evaluate(3, 0.5f);
}

TEST(AnimationFuzz, TokenTextReader) {
    std::mt19937 rng(1234);
    int loaded = 0;
    for (int i = 0; i < kRounds; ++i) {
        const std::string text = mutate(kText, rng, false);
        Node n;
        // The 1 says that the argument is the text itself and not a path.
        if (n.loadText(text.c_str(), 1)) {
            ++loaded;
            exercise(n);
        }
    }
    // The mutations must reach both outcomes to mean anything.
    EXPECT_GT(loaded, kRounds / 20);
    EXPECT_LT(loaded, kRounds);
}

TEST(AnimationFuzz, CameraLightReader) {
    std::mt19937 rng(99);
    int loaded = 0;
    for (int i = 0; i < kRounds; ++i) {
        const std::string text = mutate(kCamera, rng, false);
        Node n;
        if (n.readTextFile(text.c_str(), 1)) {
            ++loaded;
            exercise(n);
        }
    }
    // The mutations must reach both outcomes to mean anything.
    EXPECT_GT(loaded, kRounds / 20);
    EXPECT_LT(loaded, kRounds);
}

TEST(AnimationFuzz, BinaryReader) {
    Node seed;
    // The binary seed comes from the text seed, so it holds the same four kinds of keys without a
    // second hand-made fixture.
    ASSERT_TRUE(seed.loadText(kText, 1));
    const std::string path = tempPath("fuzz_seed.bin");
    ASSERT_TRUE(seed.writeBinaryFile(path.c_str()));
    const std::string bytes = readAll(path);
    std::mt19937 rng(7);
    const std::string mutated = tempPath("fuzz_in.bin");
    int loaded = 0;
    for (int i = 0; i < kRounds; ++i) {
        // The same input file is overwritten in each round, while the intact bytes stay in memory
        // as the source of the next mutation.
        writeAll(mutated, mutate(bytes, rng, true));
        Node n;
        if (n.readBinaryFile(mutated.c_str())) {
            ++loaded;
            exercise(n);
        }
    }
    // The mutations must reach both outcomes to mean anything.
    EXPECT_GT(loaded, kRounds / 20);
    EXPECT_LT(loaded, kRounds);
}

}  // namespace
