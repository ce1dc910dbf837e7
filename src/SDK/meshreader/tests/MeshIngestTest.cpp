/*
 * Writes small OBJ texts into a temporary folder, loads them through MeshIngest and compares the
 * resulting counts, floats and face indices. The parsing rules sit in one table of texts, each
 * with its expected counts and a check function; separate tests cover unreadable input, path
 * lookup and reloading. Two tests install a global hook that rewrites the file between the
 * loader's counting and filling passes, so the hook and its replacement text must be set before
 * the loader is constructed.
 */
#include "meshreader/MeshIngest.h"

#include "MeshIngestHooks.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

class MeshIngestTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id plus test name keeps test processes running at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() / ("meshingest_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        // The hook is a global that outlives the test, so it is cleared here, where a failed
        // assertion in the test body cannot skip it.
        meshreader::detail::setBetweenPassesHook(nullptr);
        fs::remove_all(m_dir);
    }

    std::string write(const std::string& name, const std::string& text) {
        const fs::path path = m_dir / name;
        // Binary mode keeps "\r\n" and "\n" exactly as given. The temporary stream closes at the
        // end of this statement, so the text is complete on disk before the path is returned.
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    fs::path m_dir;
};

using Counts = std::array<int, 4>;  // vertices, normals, texCoords, faces

Counts countsOf(const ObjModel& m) {
    return {m.numVertices, m.numNormals, m.numTexCoords, m.numFaces};
}

// The expected triples follow the order of a corner in the file, vertex/texture/normal, and hold
// 0-based values: corner "4/5/6" is 3, 4, 5.
void expectFace(const ObjFace& f, std::array<int, 3> v, std::array<int, 3> t, std::array<int, 3> n) {
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(v[c], f.vertex[c]) << "corner " << c;
        EXPECT_EQ(t[c], f.texCoord[c]) << "corner " << c;
        EXPECT_EQ(n[c], f.normal[c]) << "corner " << c;
    }
}

TEST_F(MeshIngestTest, ReadsTheFileAsWritten) {
    struct Case {
        const char* name;
        std::string text;
        Counts counts;
        std::function<void(const ObjModel&)> check;
    };
    const Case cases[] = {
        {"one of each",
         "v 1 2 3\nvt 0.5 0.25\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n",
         {1, 1, 1, 1},
         [](const ObjModel& m) {
             EXPECT_EQ(1.0f, m.vertices[0]);
             EXPECT_EQ(2.0f, m.vertices[1]);
             EXPECT_EQ(3.0f, m.vertices[2]);
             EXPECT_EQ(0.5f, m.texCoords[0]);
             EXPECT_EQ(0.25f, m.texCoords[1]);
             EXPECT_EQ(1.0f, m.normals[2]);
             expectFace(m.faces[0], {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
         }},
        {"vertex and normal corners",
         "f 3//2 4//2 5//2\n",
         {0, 0, 0, 1},
         [](const ObjModel& m) {
             // The empty text between the slashes converts to 0, and 0 - 1 gives the same -1 as an
             // index that was never written.
             expectFace(m.faces[0], {2, 3, 4}, {-1, -1, -1}, {1, 1, 1});
         }},
        {"quadrilateral keeps its first triangle",
         "f 1/2/3 4/5/6 7/8/9 10/11/12\n",
         {0, 0, 0, 1},
         [](const ObjModel& m) {
             // The reader splits off four tokens, the keyword and three corners, so "10/11/12" is
             // never looked at.
             expectFace(m.faces[0], {0, 3, 6}, {1, 4, 7}, {2, 5, 8});
         }},
        {"short texture coordinate",
         "vt 0.5\n",
         {0, 0, 1, 0},
         [](const ObjModel& m) {
             EXPECT_EQ(0.5f, m.texCoords[0]);
             EXPECT_EQ(0.0f, m.texCoords[1]);
         }},
        {"any v keyword is a vertex",
         "vp 1 2\n",
         {1, 0, 0, 0},
         [](const ObjModel& m) {
             EXPECT_EQ(1.0f, m.vertices[0]);
             EXPECT_EQ(2.0f, m.vertices[1]);
             EXPECT_EQ(0.0f, m.vertices[2]);
         }},
        {"relative indices are not resolved",
         "f -1/-1/-1 -2//-2 1/2/3\n",
         {0, 0, 0, 1},
         [](const ObjModel& m) {
             // The minus 1 applies to negative numbers too: -1 becomes -2 and -2 becomes -3.
             expectFace(m.faces[0], {-2, -3, 0}, {-2, -1, 1}, {-2, -3, 2});
         }},
        {"corners without slashes and missing corners stay -1",
         "f 1 2 3\nf 4//5\n",
         {0, 0, 0, 2},
         [](const ObjModel& m) {
             // Without a slash the whole corner is skipped, so even the vertex number is lost.
             expectFace(m.faces[0], {-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1});
             expectFace(m.faces[1], {3, -1, -1}, {-1, -1, -1}, {4, -1, -1});
         }},
        {"vertex and texture corner without normal",
         "f 1/2 3/4 5/6\n",
         {0, 0, 0, 1},
         [](const ObjModel& m) {
             expectFace(m.faces[0], {0, 2, 4}, {1, 3, 5}, {-1, -1, -1});
         }},
        {"malformed numbers read as 0",
         "v abc 1e999 nan\nv 0x10 +2 -3.5e1\nv 1.5x inf -\nf x/y/z 9999999999/1/1 /a/\n",
         {3, 0, 0, 1},
         [](const ObjModel& m) {
             // In file order: "abc", "1e999" and "nan" give 0; "0x10" stops after its leading 0;
             // "+2" gives 2; "-3.5e1" gives -35; "1.5x" keeps 1.5; "inf" and "-" give 0.
             const float want[9] = {0, 0, 0, 0, 2, -35, 1.5f, 0, 0};
             for (int i = 0; i < 9; ++i) EXPECT_EQ(want[i], m.vertices[i]) << i;
             // 9999999999 is clamped to 2147483647 before 1 is subtracted, hence 2147483646.
             expectFace(m.faces[0], {-1, 2147483646, -1}, {-1, 0, -1}, {-1, 0, -1});
         }},
        {"CRLF lines, comments, groups and materials",
         "# comment\r\nmtllib a.mtl\r\ng head\r\ns 1\r\n"
         "usemtl skin\r\nv 1 2 3\r\nvn 0 1 0\r\n\r\n"
         "f 1//1 1//1 1//1\r\n",
         {1, 1, 0, 1},
         [](const ObjModel& m) {
             EXPECT_EQ(3.0f, m.vertices[2]);
             EXPECT_EQ(1.0f, m.normals[1]);
             expectFace(m.faces[0], {0, 0, 0}, {-1, -1, -1}, {0, 0, 0});
         }},
        {"empty file",
         "",
         {0, 0, 0, 0},
         [](const ObjModel& m) {
             EXPECT_EQ(nullptr, m.vertices);
             EXPECT_EQ(nullptr, m.faces);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The path string is a temporary that dies with this statement; that suffices because the
        // constructor reads the file at once.
        MeshIngest loader(write("case" + std::to_string(n++) + ".obj", c.text).c_str());
        const ObjModel* model = loader.ReturnObjPtr();
        ASSERT_NE(nullptr, model);
        EXPECT_EQ(c.counts, countsOf(*model));
        c.check(*model);
    }
}

TEST_F(MeshIngestTest, UnreadableFilesGiveAnEmptyModel) {
    MeshIngest none;
    EXPECT_EQ(nullptr, none.ReturnObjPtr());

    // The cast gives both list elements the type const char*; a bare nullptr would stop the list's
    // type from being deduced.
    for (const char* path : {static_cast<const char*>(nullptr), "/no/such/file.obj"}) {
        MeshIngest loader(path);
        const ObjModel* model = loader.ReturnObjPtr();
        // The model is created before the path is examined, so even a null path yields one.
        ASSERT_NE(nullptr, model);
        EXPECT_EQ((Counts{0, 0, 0, 0}), countsOf(*model));
        EXPECT_EQ(nullptr, model->vertices);
        EXPECT_EQ(nullptr, model->normals);
        EXPECT_EQ(nullptr, model->texCoords);
        EXPECT_EQ(nullptr, model->faces);
    }
}

TEST_F(MeshIngestTest, OpensThroughThePathLayer) {
    // A path as the Windows program wrote it: backslashes, another letter case.
    write("Head.obj", "v 1 2 3\n");
    // Only the file name changes case; the folder keeps its own.
    std::string path = (m_dir / "HEAD.OBJ").string();
    std::replace(path.begin(), path.end(), '/', '\\');
    MeshIngest loader(path.c_str());
    EXPECT_EQ((Counts{1, 0, 0, 0}), countsOf(*loader.ReturnObjPtr()));
}

TEST_F(MeshIngestTest, LoadObjReplacesTheModel) {
    MeshIngest loader(write("a.obj", "v 1 1 1\nv 2 2 2\n").c_str());
    EXPECT_EQ(2, loader.ReturnObjPtr()->numVertices);
    loader.LoadObj(write("b.obj", "vn 0 0 1\n").c_str());
    // Fetched again because LoadObj deleted the earlier model.
    const ObjModel* model = loader.ReturnObjPtr();
    EXPECT_EQ((Counts{0, 1, 0, 0}), countsOf(*model));
    EXPECT_EQ(nullptr, model->vertices);
}

// State for the between-passes hook (a plain function pointer).
std::string g_changeTo;

// The loader closes its file before calling this and reopens it afterwards, so the filling pass
// sees the new text from its start.
void rewriteBetweenPasses(const char* path) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << g_changeTo;
}

TEST_F(MeshIngestTest, FileGrowingBetweenThePassesStaysWithinTheCounts) {
    const std::string first = "v 1 2 3\nvt 0 1\nvn 0 0 1\nf 1/1/1 1/1/1 1/1/1\n";
    // The original lines stay first, so they fill the one slot counted per kind and the additions
    // find none left.
    g_changeTo = first + "v 4 5 6\nvt 1 1\nvn 1 0 0\nf 2/2/2 2/2/2 2/2/2\nf 1//1 1//1 1//1\n";
    meshreader::detail::setBetweenPassesHook(&rewriteBetweenPasses);
    MeshIngest loader(write("grow.obj", first).c_str());
    const ObjModel* model = loader.ReturnObjPtr();
    EXPECT_EQ((Counts{1, 1, 1, 1}), countsOf(*model));
    EXPECT_EQ(3.0f, model->vertices[2]);
    expectFace(model->faces[0], {0, 0, 0}, {0, 0, 0}, {0, 0, 0});
}

TEST_F(MeshIngestTest, FileShrinkingBetweenThePassesCountsWhatWasRead) {
    g_changeTo = "v 7 8 9\nf 1//1 1//1 1//1\n";
    meshreader::detail::setBetweenPassesHook(&rewriteBetweenPasses);
    MeshIngest loader(write("shrink.obj", "v 1 2 3\nv 4 5 6\nvn 0 0 1\nf 1 1 1\nf 2 2 2\n").c_str());
    const ObjModel* model = loader.ReturnObjPtr();
    // Counted were 2 vertices, 1 normal and 2 faces; the rewritten file supplies 1, 0 and 1.
    EXPECT_EQ((Counts{1, 0, 0, 1}), countsOf(*model));
    EXPECT_EQ(nullptr, model->normals);
    EXPECT_EQ(9.0f, model->vertices[2]);
    // These indices prove the second text was read: the original "f 1 1 1" would have left -1
    // throughout.
    expectFace(model->faces[0], {0, 0, 0}, {-1, -1, -1}, {0, 0, 0});
}

}  // namespace
