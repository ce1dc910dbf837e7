/*
 * Feeds small .X style texts to an animation node and checks the records that come out: frames
 * with their matrices, and animation sets with tracks and typed keys. A second argument of 1
 * passes the text itself, while 0 passes the path of a file holding it. Reading comes first, then
 * buildTrackFrames ties each track to the frame record of the same name, and only then do start
 * and evaluate produce a current matrix. The tests share nothing but the constant camera text, so
 * each one builds its own nodes.
 */
#include <gtest/gtest.h>

#include "AnimTestSupport.h"

using namespace animtest;

namespace {

struct Node : CAnimationNode {};

// Matrices are written row by row, so 5,6,7,2 becomes the fourth row, _41 to _44. The closing 2 in
// place of the usual 1 shows that the fourth column is read and not filled in. Key kind 4 holds 16
// values per entry, kind 0 holds four.
const char kCamera[] =
    "Frame Camera01 {\r\n"
    "  FrameTransformMatrix {\r\n"
    "    1,0,0,0,0,1,0,0,0,0,1,0,5,6,7,2;;\r\n"
    "  }\r\n"
    "}\r\n"
    "AnimationSet Orbit {\r\n"
    "  Animation {\r\n"
    "    {Camera01}\r\n"
    "    AnimationKey {\r\n"
    "      4;\r\n"
    "      2;\r\n"
    "      0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;,\r\n"
    "      100;16;1,0,0,0,0,1,0,0,0,0,1,0,10,0,0,1;;;\r\n"
    "    }\r\n"
    "    AnimationKey {\r\n"
    "      0;\r\n"
    "      1;\r\n"
    "      30_60;4;1,0,0,0;;,\r\n"
    "    }\r\n"
    "  }\r\n"
    "}\r\n";

TEST(CameraLightReader, FramesSetsAndKeys) {
    Node n;
    ASSERT_TRUE(n.readTextFile(kCamera, 1));
    ASSERT_EQ(n.frames.size(), 1u);
    const FrameRecord& f = n.frames.front();
    EXPECT_EQ(f.name, "Camera01");
    EXPECT_EQ(f.matrix._41, 5.0f);
    EXPECT_EQ(f.matrix._42, 6.0f);
    EXPECT_EQ(f.matrix._43, 7.0f);
    EXPECT_EQ(f.matrix._44, 2.0f);
    ASSERT_EQ(n.animationSets.size(), 1u);
    const AnimSet& set = n.animationSets.front();
    EXPECT_EQ(set.name, "Orbit");
    EXPECT_EQ(set.trackCount, 1u);
    // The latest time over the track's keys: 0 and 100 from the matrices, 30 from the rotation.
    EXPECT_EQ(set.lastKeyTime, 100u);
    const AnimTrack& t = set.tracks.front();
    EXPECT_EQ(t.name, "Camera01");
    ASSERT_EQ(t.matrixKeys.size(), 2u);
    EXPECT_EQ(t.matrixKeys[0].time, 0u);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    EXPECT_EQ(D3DXMATRIX(t.matrixKeys[0].m), id);
    // Element 12 starts the fourth row, which is the x translation.
    EXPECT_EQ(t.matrixKeys[1].m[12], 10.0f);
    ASSERT_EQ(t.rotationKeys.size(), 1u);
    EXPECT_EQ(t.rotationKeys[0].time, 30u);  // the hold end is not read here
    EXPECT_EQ(t.rotationKeys[0].holdUntil, 0u);
    // A rotation entry lists w first, so 1,0,0,0 is the identity turn.
    EXPECT_EQ(t.rotationKeys[0].w, 1.0f);
}

TEST(CameraLightReader, BaseFrameThenAnimation) {
    Node n;
    ASSERT_TRUE(n.readTextFile(kCamera, 1));
    ASSERT_TRUE(n.buildTrackFrames());
    MeshFrame* frame = n.animationSets.front().tracks.front().frame;
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->TransformationMatrix, n.frames.front().matrix);
    n.start();
    n.evaluate(50, 1.0f);
    EXPECT_FLOAT_EQ(n.currentMatrix._41, 5.0f);  // halfway between the two matrix keys
    EXPECT_EQ(n.firstKeyTime, 0u);
}

TEST(CameraLightReader, ReadsAddToTheNode) {
    Node n;
    const std::string path = tempPath("camera.txt");
    writeAll(path, kCamera);
    ASSERT_TRUE(n.readTextFile(path.c_str(), 0));
    ASSERT_TRUE(n.readTextFile(path.c_str(), 0));
    // Two frames of the same name are both kept; a second read neither replaces nor merges them.
    EXPECT_EQ(n.frames.size(), 2u);
    EXPECT_EQ(n.animationSets.size(), 2u);

    Node frames;
    ASSERT_TRUE(
        frames.readTextFile("Frame A {\n FrameTransformMatrix {\n1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n}\n}\n"
                            "Frame B {\n}\n",
                            1));
    EXPECT_EQ(frames.frames.size(), 2u);
    // B is read after A yet stands first, so new frames go to the front of the list. B also shows
    // that a frame without a matrix still gets a record.
    EXPECT_EQ(frames.frames.front().name, "B");
    EXPECT_TRUE(frames.animationSets.empty());

    EXPECT_FALSE(n.readTextFile(tempPath("absent.txt").c_str(), 0));
}

TEST(CameraLightReader, DamagedFilesFailAndChangeNothing) {
    // 500 spaces, 9 characters of frame header and 2 more spaces make 511, the longest line
    // accepted. The carriage return of a CRLF ending does not count towards it.
    const std::string line511 = std::string(500, ' ') + "Frame X {" + std::string(2, ' ');
    const std::string line512 = line511 + " ";
    struct Case {
        std::string text;
        bool ok;
    };
    // Every case leaves its outer block open, the accepted ones included, so a missing closing
    // brace alone does not fail a read.
    const Case cases[] = {
        {"FrameTransformMatrix {\n1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n", false},  // no frame yet
        {"AnimationSet {\n{Camera01}\n", false},                                 // name before any track
        {"AnimationSet {\nAnimationKey {\n0;\n1;\n0;4;1,0,0,0;;;\n", false},     // key before any track
        {"AnimationSet {\nAnimation {\nAnimationKey {\n0;\n3;\n0;4;1,0,0,0;;;\n", false},  // fewer entries
        {"AnimationSet {\nAnimation {\nAnimationKey {\n1;\n1;\n0;3;1,2;;;\n", false},      // too few values
        {"AnimationSet {\nAnimation {\nAnimationKey {\n1;\n1;\n0;3;1,2,3,4;;;\n", false},  // too many values
        {"AnimationSet {\nAnimation {\nAnimationKey {\n1;\n1;\n0;3;1,2,3\n", false},       // no end
        {"AnimationSet {\nAnimation {\nAnimationKey {\n1;\n-1;\n", false},
        {"Frame A {\nFrameTransformMatrix {\n1,0,0,0;;\n", false},  // short matrix
        {"Frame {\n", false},                                       // no name
        {line511 + "\n", true},
        {line512 + "\n", false},
        {line511 + "\r\n", true},
        {"AnimationSet {\nAnimation {\nAnimationKey {\n1;\n1;\n0;3;1.5e-3,2,3;;;\n", true},
        {"AnimationSet {\nAnimation {\nAnimationKey {\n3;\n1;\n", true},  // kinds not kept read no entries
    };
    for (const Case& c : cases) {
        Node n;
        // A good read first gives the node one frame and one set. A failed read must then drop
        // what it had already gathered, such as frame A before its short matrix.
        ASSERT_TRUE(n.readTextFile(kCamera, 1));
        EXPECT_EQ(n.readTextFile(c.text.c_str(), 1), c.ok) << c.text;
        if (!c.ok) {
            EXPECT_EQ(n.frames.size(), 1u) << c.text;
            EXPECT_EQ(n.animationSets.size(), 1u) << c.text;
        }
    }
    Node n;
    ASSERT_TRUE(
        n.readTextFile("AnimationSet {\nAnimation {\nAnimationKey {\n1;\n1;\n0;3;1.5e-3,2,3;;;\n", 1));
    EXPECT_FLOAT_EQ(n.animationSets.front().tracks.front().scaleKeys[0].x, 0.0015f);
}

TEST(CameraLightReader, MissingFrameRecordFailsTheBaseFrames) {
    Node n;
    ASSERT_TRUE(
        n.readTextFile("Frame Light01 {\nFrameTransformMatrix {\n1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n}\n}\n"
                       "AnimationSet {\nAnimation {\n{Camera01}\n}\n}\n",
                       1));
    EXPECT_FALSE(n.buildTrackFrames());
    // The only frame record is Light01, so the track named Camera01 finds no match and its pointer
    // stays null.
    EXPECT_EQ(n.animationSets.front().tracks.front().frame, nullptr);
}

}  // namespace
