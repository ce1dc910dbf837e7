/*
 * Covers the text form of animations: the exact characters written, the grammar accepted by the
 * reader, and whether keys survive a round trip. Nodes are filled by hand, saved with
 * writeTextFile and loaded with loadText, whose second argument tells literal text (1) from a path
 * (0). The writer lists tracks from the head of the list and the reader puts each at the head, so
 * one round trip reverses them. The last test drives both formats through loadAnimationSource.
 */
#include <gtest/gtest.h>

#include "AnimTestSupport.h"

using namespace animtest;

namespace {

struct Node : CAnimationNode {};

// Has the six decimals that the text form keeps, so the value is the same after writing and
// reading.
const float kHalf = 0.707107f;

// Keys 0 and 160 are equal and merge into the entry 0_160. The step written is still 160, taken
// from the unmerged keys, since the merged ones are 320 apart.
void neckNode(Node& n) {
    AnimSet& set = n.animationSets.emplace_front();
    AnimTrack& t = set.tracks.emplace_front();
    t.name = "Neck";
    t.rotationKeys = {rot(0, 1, 0, 0, 0), rot(160, 1, 0, 0, 0), rot(320, kHalf, 0, kHalf, 0)};
    set.trackCount = 1;
}

// An entry reads time, optional _ and hold end, number of values, then the values with w first for
// rotations. All entries but the last end in ;;, and the last in ;;; instead. The blocks for kinds
// 0 to 2 are written even when empty, while the matrix block is left out.
const char kNeckText[] =
    "AnimationSet {\r\n"
    "\r\n"
    " { 160 }\r\n"
    "\r\n"
    " Animation {\r\n"
    "\r\n"
    "  { Neck }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   0;\r\n"
    "   2;\r\n"
    "   0_160;4;1,0,0,0;;,\r\n"
    "   320;4;0.707107,0,0.707107,0;;;\r\n"
    "  }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   1;\r\n"
    "   0;\r\n"
    "  }\r\n"
    "\r\n"
    "  AnimationKey {\r\n"
    "   2;\r\n"
    "   0;\r\n"
    "  }\r\n"
    " }\r\n"
    "}";

TEST(AnimationText, WritesTheGoldenText) {
    Node n;
    neckNode(n);
    const std::string path = tempPath("neck.txt");
    ASSERT_TRUE(n.writeTextFile(path.c_str()));
    // Compared byte for byte: CR LF line ends, and none after the last brace.
    EXPECT_EQ(readAll(path), kNeckText);
    // The node keeps its keys.
    EXPECT_EQ(n.animationSets.front().tracks.front().rotationKeys.size(), 3u);
}

TEST(AnimationText, ValueFormsAndTrackSeparation) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    AnimTrack& b = set.tracks.emplace_front();
    b.name = "B";
    AnimTrack& a = set.tracks.emplace_front();
    a.name = "A";
    // Whole numbers are written without decimals and others with six. Negative zero keeps its sign
    // as -0, and 1e-7 vanishes at six decimals and becomes a plain 0.
    a.positionKeys = {vec(5, 0.25f, 2.0f, -1.0f), vec(9, -0.0f, 0.5f, 1e-7f)};
    const std::string path = tempPath("forms.txt");
    ASSERT_TRUE(n.writeTextFile(path.c_str()));
    const std::string text = readAll(path);
    EXPECT_NE(text.find(" { 0 }\r\n"), std::string::npos);  // no rotation keys: step 0
    EXPECT_NE(text.find("   5;3;0.250000,2,-1;;,\r\n   9;3;-0,0.500000,0;;;\r\n"), std::string::npos) << text;
    // A is at the head and comes first, the reverse of the binary file's order. A blank line
    // separates two tracks, and the check below shows that none follows the last.
    EXPECT_NE(text.find("  }\r\n }\r\n\r\n Animation {\r\n\r\n  { B }"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 10), "  }\r\n }\r\n}");
}

TEST(AnimationText, EmptyNodeLeavesAnEmptyFile) {
    Node n;
    const std::string path = tempPath("empty.txt");
    // The old content makes it visible that the file is emptied and not just left alone. The
    // binary writer, by contrast, creates no file for such a node.
    writeAll(path, "old");
    n.writeTextFile(path.c_str());
    EXPECT_EQ(readAll(path), "");
}

TEST(AnimationText, ReadsTheGoldenTextBack) {
    Node n;
    ASSERT_TRUE(n.loadText(kNeckText, 1));
    ASSERT_EQ(n.animationSets.size(), 1u);
    const AnimSet& set = n.animationSets.front();
    EXPECT_EQ(set.name, "");
    EXPECT_EQ(set.keyStep, 160u);
    EXPECT_EQ(set.trackCount, 1u);
    // The text has no field for this; it is worked out from the latest key.
    EXPECT_EQ(set.lastKeyTime, 320u);
    const AnimTrack& t = set.tracks.front();
    EXPECT_EQ(t.name, "Neck");
    // Two keys and not three: the merged entry stays one key with a hold and is not expanded
    // again.
    ASSERT_EQ(t.rotationKeys.size(), 2u);
    EXPECT_EQ(t.rotationKeys[0].time, 0u);
    EXPECT_EQ(t.rotationKeys[0].holdUntil, 160u);
    EXPECT_EQ(t.rotationKeys[0].w, 1.0f);
    EXPECT_EQ(t.rotationKeys[1].time, 320u);
    EXPECT_FLOAT_EQ(t.rotationKeys[1].y, kHalf);
    EXPECT_TRUE(t.scaleKeys.empty());
    EXPECT_TRUE(t.positionKeys.empty());
}

TEST(AnimationText, ReaderCases) {
    struct Case {
        const char* text;
        bool ok;
        size_t sets;
    };
    // Unknown words and whole foreign blocks are skipped, nested braces included, but a block that
    // is still open at the end of the text is an error. A / is accepted only as part of a //
    // comment or inside a word.
    const Case cases[] = {
        {"AnimationSet Nod {\n}", true, 1},
        {"c:/some/path/walk.txt", true, 0},  // a path given as text: no set, still fine
        {"/home/walk.txt", false, 0},        // a lone "/"
        {"// comment\n# comment\nAnimationSet {\n}\n", true, 1},
        {"Frame Base {\n FrameTransformMatrix { 1,0; { nested } }\n}\nAnimationSet {\n}", true, 1},
        {"AnimationSet {\n Animation {\n", false, 0},  // cut inside a block
        {"AnimationSet {\n Animation {\n  AnimationKey {\n 0;\n 3;\n", false,
         0},  // fewer entries than counted
        {"AnimationSet {\n { 12 ", false, 0},
        {"AnimationSet", false, 0},
        {"AnimationSet {} AnimationSet {}", true, 2},
    };
    for (const Case& c : cases) {
        Node n;
        EXPECT_EQ(n.loadText(c.text, 1), c.ok) << c.text;
        // Checked for failures too: a set that was begun must not stay in the node.
        EXPECT_EQ(n.animationSets.size(), c.sets) << c.text;
    }
    Node n;
    ASSERT_TRUE(n.loadText("AnimationSet Nod {\n}", 1));
    EXPECT_EQ(n.animationSets.front().name, "Nod");
}

TEST(AnimationText, EntriesHoldsLongTimesAndExponents) {
    Node n;
    // The block of kind 3 matches no list of keys. Its entry has to be read over correctly, or the
    // matrix block after it would be lost.
    ASSERT_TRUE(
        n.loadText("AnimationSet {\n Animation {\n  { Head }\n"
                   "  AnimationKey {\n 0;\n 1;\n 5;4;0.5,0.5,0.5,0.5;;;\n }\n"
                   "  AnimationKey {\n 1;\n 2;\n 0_70000;3;1,1,1;;,\n 20000000;3;1.2e-05,-2E1,3;;;\n }\n"
                   "  AnimationKey {\n 3;\n 1;\n 0;2;1,2;;;\n }\n"
                   "  AnimationKey {\n 4;\n 1;\n 7;16;1,0,0,0,0,1,0,0,0,0,1,0,4,5,6,1;;;\n }\n"
                   " }\n}",
                   1));
    const AnimSet& set = n.animationSets.front();
    const AnimTrack& t = set.tracks.front();
    ASSERT_EQ(t.rotationKeys.size(), 1u);
    const RotationKey& r = t.rotationKeys[0];
    EXPECT_EQ(r.time, 5u);
    EXPECT_EQ(r.holdUntil, 0u);
    EXPECT_EQ(r.x, 0.5f);
    // All four values are 0.5, so this shows that they are filled in, not their order.
    EXPECT_EQ(r.w, 0.5f);
    ASSERT_EQ(t.scaleKeys.size(), 2u);
    EXPECT_EQ(t.scaleKeys[0].holdUntil, 70000u);  // 32-bit ticks: no wrap at 65536
    EXPECT_EQ(t.scaleKeys[1].time, 20000000u);
    EXPECT_FLOAT_EQ(t.scaleKeys[1].x, 1.2e-05f);
    EXPECT_FLOAT_EQ(t.scaleKeys[1].y, -20.0f);
    ASSERT_EQ(t.matrixKeys.size(), 1u);
    // Translation sits in elements 12 to 14, so 13 is the y value of 4, 5, 6.
    EXPECT_EQ(t.matrixKeys[0].m[13], 5.0f);
    // The maximum over all kinds of keys: the matrix key at 7 is read later but does not replace
    // it.
    EXPECT_EQ(set.lastKeyTime, 20000000u);
}

TEST(AnimationText, RoundTripKeepsEveryKeyAndReversesTracks) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    AnimTrack& jaw = set.tracks.emplace_front();
    jaw.name = "Jaw";
    // The first two are equal and come back as one key, 0 held until 4000000. The values are all
    // exact in six decimals, so they can be compared without tolerance.
    jaw.positionKeys = {vec(0, 1, 2, 3), vec(4000000, 1, 2, 3), vec(4000100, 0.5f, -0.25f, 8)};
    AnimTrack& neck = set.tracks.emplace_front();
    neck.name = "Neck";
    neck.rotationKeys = {rot(0, 1, 0, 0, 0), rot(30, kHalf, 0, kHalf, 0), rot(60, kHalf, 0, kHalf, 0)};
    neck.scaleKeys = {vec(0, 1, 1, 1)};
    set.trackCount = 2;
    const std::string path = tempPath("roundtrip.txt");
    ASSERT_TRUE(n.writeTextFile(path.c_str()));

    Node back;
    ASSERT_TRUE(back.loadText(path.c_str(), 0));
    ASSERT_EQ(back.animationSets.size(), 1u);
    const AnimSet& b = back.animationSets.front();
    EXPECT_EQ(b.keyStep, 30u);
    ASSERT_EQ(b.tracks.size(), 2u);
    EXPECT_EQ(b.tracks.front().name, "Jaw");  // the reader puts each track at the head
    const AnimTrack& bj = b.tracks.front();
    ASSERT_EQ(bj.positionKeys.size(), 2u);
    EXPECT_EQ(bj.positionKeys[0].holdUntil, 4000000u);
    EXPECT_EQ(bj.positionKeys[1].time, 4000100u);
    EXPECT_EQ(bj.positionKeys[1].y, -0.25f);
    const AnimTrack& bn = b.tracks.back();
    ASSERT_EQ(bn.rotationKeys.size(), 2u);
    EXPECT_EQ(bn.rotationKeys[1].time, 30u);
    EXPECT_EQ(bn.rotationKeys[1].holdUntil, 60u);
    ASSERT_EQ(bn.scaleKeys.size(), 1u);  // a one-key track survives the save

    // Written again, the text is the same.
    const std::string again = tempPath("roundtrip2.txt");
    // Reading has reversed the tracks; turning them round again makes the second file list them in
    // the order of the first.
    back.animationSets.front().tracks.reverse();
    ASSERT_TRUE(back.writeTextFile(again.c_str()));
    EXPECT_EQ(readAll(again), readAll(path));
}

TEST(AnimationText, MissingFileAndLoadSources) {
    Node n;
    EXPECT_FALSE(n.loadText(tempPath("absent.txt").c_str(), 0));
    // A null source is reported as a failure like the missing file above.
    EXPECT_FALSE(n.loadText(nullptr, 1));
    const std::string path = tempPath("source.txt");
    writeAll(path,
             "AnimationSet {\n Animation {\n  { A }\n  AnimationKey {\n 2;\n 1;\n 40;3;1,2,3;;;\n }\n }\n}");
    Node a;
    EXPECT_TRUE(loadAnimationSource(a, path.c_str(), 0, 0));  // text file
    // The only key is a position key at 40.
    EXPECT_EQ(a.firstKeyTime, 40u);
    Node b;
    EXPECT_FALSE(loadAnimationSource(b, path.c_str(), 4, 1));  // binary with a size: refused
    Node c;
    // Read as binary, the first letters An form the name length 0x6E41 = 28225, far above the
    // limit of 512.
    EXPECT_FALSE(loadAnimationSource(c, path.c_str(), 0, 1));  // not a binary file
}

}  // namespace
