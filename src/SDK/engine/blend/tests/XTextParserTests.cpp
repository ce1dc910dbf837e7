/*
 * Tests the parser that pulls vertex duplication indices out of text X models, and the OBJ parser
 * reached through CKVA::loadObjFile. Models are written to scratch files and read through CKVA or
 * through the XTextParser from forModels; a chain of CVertexDuplicationIndices comes back, to be
 * released with freeChain. When the parser is used directly, startChain comes before each parse.
 * Damaged models check only that parsing survives.
 */
#include <gtest/gtest.h>

#include <random>

#include "TestFiles.h"
#include "engine/KVA.h"
#include "engine/XTextParser.h"

using namespace blendtest;

namespace {

// Holds two VertexDuplicationIndices blocks. The one inside the template is a decoy; the one in
// Mesh face lists five indices over four original vertices, so the fifth vertex repeats vertex 1.
const char* const kModel =
    "xof 0303txt 0032\n"
    "template Junk {\n <1234>\n VertexDuplicationIndices { 1; 1; 0; }\n}\n"
    "// a comment\n"
    "Frame Root {\n"
    " FrameTransformMatrix {\n1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;;\n }\n"
    " Frame Head {\n"
    "  Mesh face {\n"
    "4;\n0;0;0;,\n1;0;0;,\n0;1;0;,\n1;1;0;;\n"
    "1;\n3;0,1,2;;\n"
    "   MeshMaterialList {\n1;\n1;\n0;;\n    Material {\n1;1;1;1;;\n2;\n0;0;0;;\n0;0;0;;\n"
    "     TextureFilename { \"head.png\"; }\n    }\n   }\n"
    "   VertexDuplicationIndices {\n5;\n4;\n0,\n1,\n2,\n3,\n1;\n   }\n"
    "  }\n"
    " }\n"
    "}\n";

}  // namespace

TEST(XTextParser, FindsDuplicationIndicesInNestedFrames) {
    auto dir = scratch("x");
    writeFile(dir / "m.x", kModel);
    CKVA kva;
    void* out = nullptr;
    std::string p = (dir / "m.x").string();
    ASSERT_TRUE(kva.loadVertexDuplicationIndices(p.data(), &out));
    auto* r = static_cast<CVertexDuplicationIndices*>(out);
    ASSERT_NE(r, nullptr);
    // The record takes the name of the mesh that encloses the block, not that of a frame.
    EXPECT_STREQ(r->name, "face");
    EXPECT_EQ(r->indexCount, 5u);
    EXPECT_EQ(r->originalVertexCount, 4u);
    EXPECT_EQ(r->indices[4], 1);
    EXPECT_EQ(r->next, nullptr);  // the one inside the template is skipped
    XTextParser::freeChain(r);
}

TEST(XTextParser, LongDataBlocksAndCommentLinesAreSkippedWhole) {
    // Normals, texture coordinates, a matrix and a comment line far longer than 255 characters.
    std::string normals, coords, comment = "# Mesh {";
    for (int i = 0; i < 60; ++i) normals += "0.000000;1.000000;0.000000;,\n";
    for (int i = 0; i < 60; ++i) coords += "0.123456;0.654321;,\n";
    comment += std::string(400, 'x') + " Frame {\n";
    std::string matrix;
    // Sixteen long numbers with no line break make one line of more than 300 characters; the last
    // ends in ";;" to close the matrix.
    for (int i = 0; i < 16; ++i) matrix += "1.000000000000000000" + std::string(i < 15 ? "," : ";;");
    const std::string text = std::string("xof 0303txt 0032\n") + comment +
                             "Frame Root {\n FrameTransformMatrix {\n" + matrix +
                             "\n }\n Mesh a {\n3;\n0;0;0;,\n1;0;0;,\n0;1;0;;\n1;\n3;0,1,2;;\n"
                             "  MeshNormals {\n60;\n" +
                             normals +
                             "1;\n3;0,0,0;;\n  }\n"
                             "  MeshTextureCoords {\n60;\n" +
                             coords +
                             "  }\n"
                             "  VertexDuplicationIndices {\n3;\n2;\n0,\n1,\n0;\n  }\n }\n}\n";
    auto dir = scratch("xlong");
    writeFile(dir / "m.x", text);
    CKVA kva;
    void* out = nullptr;
    std::string p = (dir / "m.x").string();
    ASSERT_TRUE(kva.loadVertexDuplicationIndices(p.data(), &out));
    auto* r = static_cast<CVertexDuplicationIndices*>(out);
    ASSERT_NE(r, nullptr);
    EXPECT_STREQ(r->name, "a");
    // Three indices over two originals: reaching these values shows that the long blocks before
    // them were skipped up to their own closing braces.
    EXPECT_EQ(r->indexCount, 3u);
    EXPECT_EQ(r->originalVertexCount, 2u);
    EXPECT_EQ(r->indices[2], 0);
    XTextParser::freeChain(r);
}

TEST(XTextParser, HeadersAndTruncatedFilesFail) {
    auto dir = scratch("h");
    std::string p = (dir / "m.x").string();
    struct Case {
        const char* text;
        // The accepted header has no mesh behind it, so success does not imply a result: out stays
        // null in that case too.
        bool ok;
    } cases[] = {{"xof 0302txt 0032\n", true},
                 {"xof 0304txt 0032\n", false},
                 {"xof 0403txt 0032\n", false},
                 {"xof 0303bin 0032\n", false},
                 {"abc", false}};
    for (const Case& c : cases) {
        writeFile(p, c.text);
        CVertexDuplicationIndices* out = nullptr;
        // The chain is state kept between parse calls, so it is started afresh before each file.
        XTextParser::forModels().startChain();
        EXPECT_EQ(XTextParser::forModels().parseVertexDuplicationIndices(p.c_str(), &out), c.ok) << c.text;
        EXPECT_EQ(out, nullptr);
    }
    std::mt19937 rng(7);
    const std::string model = kModel;
    // The first 16 bytes, "xof 0303txt 0032", are left alone so that damage reaches the block
    // parser instead of stopping at the header check. Odd rounds cut to a length from 16 to one
    // below full; even rounds overwrite three bytes.
    for (int round = 0; round < 300; ++round) {
        std::string s = model;
        if (round % 2)
            s.resize(16 + rng() % (s.size() - 16));
        else
            for (int k = 0; k < 3; ++k) s[16 + rng() % (s.size() - 16)] = static_cast<char>(rng() % 256);
        writeFile(p, s);
        CVertexDuplicationIndices* out = nullptr;
        XTextParser::forModels().startChain();
        if (XTextParser::forModels().parseVertexDuplicationIndices(p.c_str(), &out))
            XTextParser::freeChain(out);
    }
}

TEST(XTextParser, ObjParseReadsPositionsAndStopsAtTheFirstFace) {
    auto dir = scratch("o");
    // The "3,5" is deliberate: the number ends at the comma, the rest of that word is dropped and
    // the next value is +2, giving 3, 2, 0. The vertex after the face must not be counted.
    writeFile(dir / "a.obj", "# c\nmtllib a.mtl\nv 1.5 -.5 1.2e-05\nvt 0.25 1\nv 3,5 +2 0\nf 1 2 3\nv 9 9 9");
    CKVA kva;
    void* out = nullptr;
    std::string p = (dir / "a.obj").string();
    ASSERT_TRUE(kva.loadObjFile(p.data(), &out));
    // Here the handle is a vector of mesh records, unlike loadObjFilePN, whose handle is a single
    // CObjMeshData.
    auto* list = static_cast<std::vector<XMeshRecord*>*>(out);
    ASSERT_EQ(list->size(), 1u);
    const XMeshRecord* m = (*list)[0];
    ASSERT_EQ(m->positions.size(), 2u);
    EXPECT_FLOAT_EQ(m->positions[0][1], -0.5f);
    EXPECT_FLOAT_EQ(m->positions[0][2], 1.2e-05f);
    EXPECT_FLOAT_EQ(m->positions[1][0], 3.f);
    EXPECT_FLOAT_EQ(m->positions[1][1], 2.f);
    ASSERT_EQ(m->texCoords.size(), 1u);
    std::string missing = (dir / "none.obj").string();
    EXPECT_FALSE(kva.loadObjFile(missing.data(), &out));
}
