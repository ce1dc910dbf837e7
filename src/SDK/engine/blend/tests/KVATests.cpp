/*
 * Runs CKVA on small OBJ files in scratch folders: the loader that turns OBJ text into linked
 * lists, and the builder that compares expression meshes with neutral ones and writes optimize.x.
 * A build test loads the neutral meshes first and passes them with the folder to doOptimizeOBJ. It
 * then checks the returned tree, the text on disk and which expression files remain. Meshes are
 * released with freeObj and the tree with freeOptimize.
 */
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>

#include "TestFiles.h"
#include "engine/KVA.h"

using namespace blendtest;
namespace fs = std::filesystem;

namespace {

// Gives OBJ text with v as its positions. The 99 99 99 vertex after the face is bait: a loader
// that read past the face would report one position too many.
std::string obj(const std::vector<std::array<float, 3>>& v) {
    std::string s = "# exported\n";
    for (auto& p : v)
        s += "v " + std::to_string(p[0]) + " " + std::to_string(p[1]) + " " + std::to_string(p[2]) + "\n";
    return s + "vn 0 0 1\nf 1 2 3\nv 99 99 99\n";
}

// Flattens the linked positions into a vector, so a test can compare order, length and values with
// a single ==.
std::vector<std::array<float, 3>> positions(const CObjMeshData* m) {
    std::vector<std::array<float, 3>> r;
    for (const ObjVec3* p = m->positions; p; p = p->next) r.push_back({p->x, p->y, p->z});
    return r;
}

}  // namespace

TEST(KVAObj, ReadsInterleavedListsAndStopsAtTheFirstFace) {
    auto dir = scratch("o");
    // The two wanted vertices are split by vt, g and usemtl lines, which must not end the list; 7
    // 8 9 follows the face and must stay out.
    writeFile(dir / "a.obj",
              "# comment words\nvn 0 0 1\nv 1 2 3\nvt 0.5 0.25\ng grp\nusemtl m\nv 4 5 6\nvn 1 0 0\nf 1 2 "
              "3\nv 7 8 9\n");
    CKVA kva;
    void* out = nullptr;
    std::string p = (dir / "a.obj").string();
    ASSERT_TRUE(kva.loadObjFilePN(p.data(), &out));
    auto* m = static_cast<CObjMeshData*>(out);
    EXPECT_EQ(positions(m), (std::vector<std::array<float, 3>>{{1, 2, 3}, {4, 5, 6}}));
    ASSERT_NE(m->texCoords, nullptr);
    EXPECT_FLOAT_EQ(m->texCoords->v, 0.25f);
    ASSERT_NE(m->normals, nullptr);
    ASSERT_NE(m->normals->next, nullptr);
    kva.freeObj(out);

    writeFile(dir / "b.obj", "v 1 2 3");  // ends right after a "v" line
    p = (dir / "b.obj").string();
    ASSERT_TRUE(kva.loadObjFilePN(p.data(), &out));
    EXPECT_EQ(positions(static_cast<CObjMeshData*>(out)).size(), 1u);
    kva.freeObj(out);

    // A marker address that is only compared, not dereferenced: a failed load has to leave the
    // caller's pointer as it was.
    void* untouched = reinterpret_cast<void*>(0x1);
    std::string missing = (dir / "none.obj").string();
    EXPECT_FALSE(kva.loadObjFilePN(missing.data(), &untouched));
    EXPECT_EQ(untouched, reinterpret_cast<void*>(0x1));
}

TEST(KVABuild, BuildsMergesWritesTheGoldenTextAndDeletesExpressions) {
    auto dir = scratch("b");
    // Each x equals the vertex index, so an offset in the output can be traced to its vertex by
    // eye.
    std::vector<std::array<float, 3>> neutral = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}};
    writeFile(dir / "n.obj", obj(neutral));
    auto ah = neutral;
    ah[1][1] = 0.0125f;  // MouthAh (1): vertex 1
    ah[3][0] = 2.997f;   // and vertex 3
    writeFile(dir / "MouthAh.obj", obj(ah));
    auto furrow = neutral;
    furrow[1][2] = -0.5f;  // BrowFurrow (3): vertex 1 again, and vertex 2 between
    furrow[2][1] = 0.001f;
    writeFile(dir / "BrowFurrow.obj", obj(furrow));
    writeFile(dir / "MouthOh.obj", obj(neutral));  // identical: uses up shape 2
    auto eyes = std::vector<std::array<float, 3>>{{0, 0, 0}};
    writeFile(dir / "eyes.obj", obj(eyes));
    // The _eyes suffix ties this expression to the eyes mesh; its y offset comes out as shape 6 on
    // vertex 0.
    writeFile(dir / "EyeCloseL_eyes.obj", obj({{0, -0.25f, 0}}));
    writeFile(dir / "keep.obj", obj(neutral));

    CKVA kva;
    void *face = nullptr, *eyesMesh = nullptr, *out = nullptr;
    std::string np = (dir / "n.obj").string(), ep = (dir / "eyes.obj").string(), folder = dir.string();
    ASSERT_TRUE(kva.loadObjFilePN(np.data(), &face));
    ASSERT_TRUE(kva.loadObjFilePN(ep.data(), &eyesMesh));
    // With null as the fourth argument no frame stands between face and eyes, so eyes is the
    // direct sibling of face.
    ASSERT_TRUE(kva.doOptimizeOBJ(folder.data(), 13, face, nullptr, eyesMesh, &out));
    auto* data = static_cast<COptimizeData*>(out);
    ASSERT_NE(data, nullptr);
    EXPECT_STREQ(data->name, "face");
    ASSERT_NE(data->sibling, nullptr);
    EXPECT_STREQ(data->sibling->name, "eyes");

    // Offsets are expression minus neutral: vertex 3 moves from 3 to 2.997 and gives -0.003.
    // Vertex 1 is moved by shapes 1 and 3, which share one line; vertex 0 never moves and gets
    // none.
    const std::string golden =
        "Frame Head {\r\n"
        "\tFrame face {\r\n"
        "\t\tMesh faceShape {\r\n"
        "\t\t\t1_1:0.000000,0.012500,0.000000;3:0.000000,0.000000,-0.500000;\r\n"
        "\t\t\t2_3:0.000000,0.001000,0.000000;\r\n"
        "\t\t\t3_1:-0.003000,0.000000,0.000000;\r\n"
        "\t\t}\r\n"
        "\t}\r\n"
        "\tFrame eyes {\r\n"
        "\t\tMesh eyesShape {\r\n"
        "\t\t\t0_6:0.000000,-0.250000,0.000000;\r\n"
        "\t\t}\r\n"
        "\t}\r\n"
        "}";
    EXPECT_EQ(readFile(dir / "optimize.x"), golden);
    // MouthOh.obj added no offset, yet it is deleted with the expressions that did.
    for (const char* gone : {"MouthAh.obj", "BrowFurrow.obj", "MouthOh.obj", "EyeCloseL_eyes.obj"})
        EXPECT_FALSE(fs::exists(dir / gone)) << gone;
    // Neither a neutral mesh nor an OBJ without an expression name may be deleted.
    EXPECT_TRUE(fs::exists(dir / "keep.obj"));
    EXPECT_TRUE(fs::exists(dir / "n.obj"));
    kva.freeOptimize(out);
    kva.freeObj(face);
    kva.freeObj(eyesMesh);
}

TEST(KVABuild, NothingBuiltOrWriterFailureKeepsTheExpressionFiles) {
    auto dir = scratch("f");
    writeFile(dir / "n.obj", obj({{0, 0, 0}}));
    CKVA kva;
    void *face = nullptr, *out = reinterpret_cast<void*>(0x1);
    std::string np = (dir / "n.obj").string(), folder = dir.string();
    ASSERT_TRUE(kva.loadObjFilePN(np.data(), &face));
    EXPECT_FALSE(kva.doOptimizeOBJ(folder.data(), 0, face, nullptr, nullptr, &out));  // count 0
    // The marker is gone: unlike a failed load, a failed build sets the output to null.
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(kva.doOptimizeOBJ(folder.data(), 13, face, nullptr, nullptr, &out));  // no file
    EXPECT_FALSE(kva.doOptimizeOBJ(folder.data(), 13, nullptr, nullptr, nullptr, &out));
    EXPECT_FALSE(fs::exists(dir / "optimize.x"));

    // A folder where "optimize.x" cannot be created: data is returned, expressions stay.
    writeFile(dir / "MouthAh.obj", obj({{1, 0, 0}}));
    // A directory that already has the output's name makes opening the file for writing fail.
    fs::create_directories(dir / "optimize.x");
    ASSERT_TRUE(kva.doOptimizeOBJ(folder.data(), 13, face, nullptr, nullptr, &out));
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(fs::exists(dir / "MouthAh.obj"));
    kva.freeOptimize(out);
    kva.freeObj(face);
}
