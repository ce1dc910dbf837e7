/*
 * Checks that animation nodes survive saving and loading in the binary format, down to single
 * bytes, and that damaged, cut or unwritable data is refused. The tests fill a Node by hand, save
 * it with writeBinaryFile, then compare the raw bytes or load them into a second node. Tracks are
 * added at the head of the list while the file stores the last track first, so a reader that also
 * adds at the head restores the list order. Neighbouring equal keys are merged on writing, so
 * fewer keys can come back than went in.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "AnimTestSupport.h"

using namespace animtest;

namespace {

// The unnamed namespace keeps this Node apart from the types of the same name in the sibling test
// files.
struct Node : CAnimationNode {};

// Takes ints because 0xFF in a braced list of char would be a narrowing error where char is
// signed. Appending one char at a time keeps zero bytes, at which a C string would end.
std::string bytesOf(std::initializer_list<int> b) {
    std::string s;
    for (int v : b) s += static_cast<char>(v);
    return s;
}

TEST(AnimationBinary, WritesTheGoldenFile) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    set.lastKeyTime = 20;
    set.trackCount = 1;
    AnimTrack& t = set.tracks.emplace_front();
    t.name = "Neck";
    // Three equal rotations at 0, 10 and 20 become one stored key with time 0 and hold 20. keyStep
    // is still written as 10, so it has to come from the unmerged keys.
    t.rotationKeys = {rot(0, 1, 0, 0, 0), rot(10, 1, 0, 0, 0), rot(20, 1, 0, 0, 0)};
    const std::string path = tempPath("neck.bin");
    ASSERT_TRUE(n.writeBinaryFile(path.c_str()));
    const std::string expected = bytesOf({0,  0,                      // no set name
                                          20, 0, 0,   0,              // lastKeyTime
                                          1,  0, 0,   0,              // trackCount
                                          10, 0, 0,   0,              // keyStep
                                          4,  0, 'N', 'e', 'c', 'k',  // track name
                                          1,  0, 0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0,    0,
                                          0,  0, 0,   0,   20,  0,   0, 0,  // time 0, held until 20
                                          0,  0, 0,   0,   0,   0,   0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0x3F});
    EXPECT_EQ(readAll(path), expected);
    // The node keeps its data.
    ASSERT_EQ(n.animationSets.size(), 1u);
    EXPECT_EQ(n.animationSets.front().tracks.front().rotationKeys.size(), 3u);
}

TEST(AnimationBinary, RoundTripKeepsNamesOrderAndKeys) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    set.name = "Nod";
    set.lastKeyTime = 5000000;
    AnimTrack& jaw = set.tracks.emplace_front();
    jaw.name = "Jaw";
    jaw.scaleKeys = {vec(3, 1, 1, 1)};
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, 1, 2, 3);
    // Equal matrices, so one 72-byte key is stored (two 32-bit times and 16 floats), held from 0
    // until 5000000.
    jaw.matrixKeys = {matKey(0, m), matKey(5000000, m)};
    AnimTrack& neck = set.tracks.emplace_front();
    neck.name = "Neck";
    neck.positionKeys = {vec(0, 1, 2, 3), vec(40, 4, 5, 6)};  // no matrix keys: none written
    set.trackCount = 2;
    const std::string path = tempPath("nod.bin");
    ASSERT_TRUE(n.writeBinaryFile(path.c_str()));
    // Sizes used below: 5 bytes of set name with its length, 12 for three 32-bit fields, then for
    // each track a name with its 2-byte length, 16 bytes of key counts and the keys. That gives 5
    // + 12 + 113 + 62 = 192.
    const std::string bytes = readAll(path);
    EXPECT_EQ(bytes.substr(0, 5), bytesOf({3, 0, 'N', 'o', 'd'}));
    // Records go last track first; Neck's record ends the file with its two position keys.
    EXPECT_EQ(bytes.size(), 5u + 12 + (2 + 3 + 16 + 20 + 72) + (2 + 4 + 16 + 40));

    Node back;
    ASSERT_TRUE(back.readBinaryFile(path.c_str()));
    ASSERT_EQ(back.animationSets.size(), 1u);
    const AnimSet& b = back.animationSets.front();
    EXPECT_EQ(b.name, "Nod");
    EXPECT_EQ(b.lastKeyTime, 5000000u);
    EXPECT_EQ(b.trackCount, 2u);
    ASSERT_EQ(b.tracks.size(), 2u);
    EXPECT_EQ(b.tracks.front().name, "Neck");
    EXPECT_EQ(b.tracks.back().name, "Jaw");
    const AnimTrack& bj = b.tracks.back();
    ASSERT_EQ(bj.scaleKeys.size(), 1u);
    EXPECT_EQ(bj.scaleKeys[0].time, 3u);
    ASSERT_EQ(bj.matrixKeys.size(), 1u);
    EXPECT_EQ(bj.matrixKeys[0].holdUntil, 5000000u);
    EXPECT_EQ(std::memcmp(bj.matrixKeys[0].m, static_cast<const float*>(m), 64), 0);
    ASSERT_EQ(b.tracks.front().positionKeys.size(), 2u);
    EXPECT_EQ(b.tracks.front().positionKeys[1].x, 4.0f);

    // Saving what was read gives the same bytes.
    const std::string again = tempPath("nod2.bin");
    ASSERT_TRUE(back.writeBinaryFile(again.c_str()));
    EXPECT_EQ(readAll(again), bytes);
}

// A set header without tracks, its 16-bit name length low byte first. With nameLength 0 the fields
// sit at fixed offsets, trackCount at 6 to 9, which the test below patches.
std::string header(uint32_t nameLength) {
    std::string s = bytesOf({static_cast<int>(nameLength & 0xFF), static_cast<int>(nameLength >> 8)});
    s += std::string(nameLength, 'n');
    s += std::string(12, '\0');  // lastKeyTime, trackCount 0, keyStep
    return s;
}

TEST(AnimationBinary, SetNameLimitAndDamagedFiles) {
    const std::string path = tempPath("limit.bin");
    Node n;
    writeAll(path, header(512));
    EXPECT_TRUE(n.readBinaryFile(path.c_str()));
    EXPECT_EQ(n.animationSets.front().name.size(), 512u);
    writeAll(path, header(513));
    EXPECT_FALSE(n.readBinaryFile(path.c_str()));
    // The failed read also dropped the set loaded just before it.
    EXPECT_TRUE(n.animationSets.empty());

    // A file that cannot be opened leaves the node as it was.
    writeAll(path, header(0));
    ASSERT_TRUE(n.readBinaryFile(path.c_str()));
    EXPECT_FALSE(n.readBinaryFile(tempPath("absent.bin").c_str()));
    EXPECT_EQ(n.animationSets.size(), 1u);

    // Counts beyond the data fail without reading past it.
    std::string huge = header(0);
    huge[6] = '\xFF', huge[7] = '\xFF', huge[8] = '\xFF', huge[9] = '\x7F';  // trackCount
    writeAll(path, huge);
    EXPECT_FALSE(n.readBinaryFile(path.c_str()));
    std::string track = header(0);
    track[6] = 1;
    // The first count, for rotation keys, is 0x0FFFFFFF. At 24 bytes a key that is 6442450920
    // bytes, which would wrap in 32-bit arithmetic.
    track += bytesOf({1, 0, 'A', 0xFF, 0xFF, 0xFF, 0x0F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    writeAll(path, track);
    EXPECT_FALSE(n.readBinaryFile(path.c_str()));
    EXPECT_TRUE(n.animationSets.empty());
}

TEST(AnimationBinary, EveryCutOfAFileFails) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    set.name = "Walk";
    AnimTrack& t = set.tracks.emplace_front();
    t.name = "Hip";
    t.rotationKeys = {rot(0, 1, 0, 0, 0), rot(9, 0, 1, 0, 0)};
    t.positionKeys = {vec(0, 1, 2, 3)};
    const std::string path = tempPath("cut.bin");
    ASSERT_TRUE(n.writeBinaryFile(path.c_str()));
    const std::string whole = readAll(path);
    // The file has 6 + 12 + 5 + 16 + 48 + 20 = 107 bytes, so lengths 0 to 106 are tried. A header
    // that counted no tracks would let the cut right after it load.
    for (size_t len = 0; len < whole.size(); ++len) {
        writeAll(path, whole.substr(0, len));
        Node r;
        EXPECT_FALSE(r.readBinaryFile(path.c_str())) << len;
        EXPECT_TRUE(r.animationSets.empty());
    }
}

TEST(AnimationBinary, NothingToWrite) {
    Node n;
    const std::string path = tempPath("none.bin");
    EXPECT_FALSE(n.writeBinaryFile(path.c_str()));
    n.animationSets.emplace_front();
    EXPECT_FALSE(n.writeBinaryFile(path.c_str()));
    // Both refusals, no set and a set without tracks, must come before the file is created.
    EXPECT_FALSE(std::filesystem::exists(path));
    n.animationSets.front().name = std::string(513, 'x');
    n.animationSets.front().tracks.emplace_front();
    EXPECT_FALSE(n.writeBinaryFile(path.c_str()));  // no reader would take that name
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(AnimationBinary, LoadChoosesTheBinaryReader) {
    Node n;
    AnimSet& set = n.animationSets.emplace_front();
    set.tracks.emplace_front().positionKeys = {vec(25, 0, 0, 0), vec(50, 1, 0, 0)};
    const std::string path = tempPath("load.bin");
    ASSERT_TRUE(n.writeBinaryFile(path.c_str()));
    Node a;
    // The last argument picks the binary reader. Loading also computes firstKeyTime, here 25 from
    // the only keys.
    ASSERT_TRUE(loadAnimationSource(a, path.c_str(), 0, 1));
    EXPECT_EQ(a.firstKeyTime, 25u);
    // A nonzero size together with the binary flag is refused, even though the path names a good
    // file.
    Node b;
    EXPECT_FALSE(loadAnimationSource(b, path.c_str(), 4, 1));
}

}  // namespace
