/*
 * Checks the two text readers, the binary reader and writer, and the optimize.x writer on one
 * example tree. Text goes through readText or readXText, or their from-memory forms, into a
 * COptimizeData tree that expectExample walks; writeBinary and readBinary then carry that tree
 * through a file. The readers differ in entry counts, carriage returns and what a failure does to
 * the output, and the tests pin those differences down. Trees are released with freeTree, binary
 * data with delete.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "TestFiles.h"
#include "engine/KVA.h"
#include "engine/OptimizeData.h"

using namespace blendtest;

namespace {

// The text the expression builder writes for a face, mouth and eyes (CRLF, no final line end).
const char* const kExample =
    "Frame Head {\r\n"
    "\tFrame face {\r\n"
    "\t\tMesh faceShape {\r\n"
    "\t\t\t412_1:0.012500,-0.003000,0.000000;6:0.000000,0.001000,0.000000;\r\n"
    "\t\t\t413_2:1.500000,0.000000,-2.000000;\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "\tFrame mouth {\r\n"
    "\t\tMesh mouthShape {\r\n"
    "\t\t\t0_1:0.100000,0.200000,0.300000;\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "\tFrame eyes {\r\n"
    "\t\tMesh eyesShape {\r\n"
    "\t\t\t7_6:0.000000,-0.250000,0.000000;7:0.000000,-0.250000,0.000000;\r\n"
    "\t\t}\r\n"
    "\t}\r\n"
    "}";

// One wanted vertex line: the vertex and its (shape, dx, dy, dz) offsets in list order.
struct Expect {
    uint32_t vertex;
    std::vector<std::tuple<int, float, float, float>> offsets;
};

// Walks the wanted entries and the linked list side by side. A fatal assertion here returns only
// from this helper, so the calling test goes on and may report further failures.
void expectEntries(const ShapeEntry* e, const std::vector<Expect>& want) {
    for (const Expect& w : want) {
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->vertex, w.vertex);
        const ShapeOffset* o = e->offsets;
        for (auto [shape, dx, dy, dz] : w.offsets) {
            ASSERT_NE(o, nullptr);
            EXPECT_EQ(o->shape, shape);
            EXPECT_FLOAT_EQ(o->dx, dx);
            EXPECT_FLOAT_EQ(o->dy, dy);
            EXPECT_FLOAT_EQ(o->dz, dz);
            o = o->next;
        }
        // The list must end where the wanted offsets end; without this check an additional offset
        // would pass unnoticed.
        EXPECT_EQ(o, nullptr);
        e = e->next;
    }
    EXPECT_EQ(e, nullptr);
}

// Checks the tree for kExample. counts says whether the reader fills vertexEntryCount: readXText
// gives 2 for the face mesh, readText leaves it 0. offsetCount is filled by both.
void expectExample(const COptimizeData* head, bool counts) {
    ASSERT_NE(head, nullptr);
    EXPECT_STREQ(head->name, "Head");
    const COptimizeData* face = head->child;
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->sibling, nullptr);
    ASSERT_NE(face->sibling->sibling, nullptr);
    EXPECT_EQ(face->sibling->sibling->sibling, nullptr);
    const char* names[3] = {"face", "mouth", "eyes"};
    const COptimizeData* f = face;
    for (const char* n : names) {
        EXPECT_STREQ(f->name, n);
        ASSERT_NE(f->mesh, nullptr);
        EXPECT_EQ(std::string(f->mesh->name), std::string(n) + "Shape");
        f = f->sibling;
    }
    expectEntries(face->mesh->vertexEntries, {{412, {{1, 0.0125f, -0.003f, 0.f}, {6, 0.f, 0.001f, 0.f}}},
                                              {413, {{2, 1.5f, 0.f, -2.f}}}});
    expectEntries(face->sibling->sibling->mesh->vertexEntries,
                  {{7, {{6, 0.f, -0.25f, 0.f}, {7, 0.f, -0.25f, 0.f}}}});
    EXPECT_EQ(face->mesh->vertexEntries->offsetCount, 2u);
    EXPECT_EQ(face->mesh->vertexEntryCount, counts ? 2u : 0u);
    EXPECT_EQ(face->sibling->mesh->vertexEntryCount, counts ? 1u : 0u);
}

}  // namespace

TEST(OptimizeText, BothReadersReadTheWrittenFormFromAFile) {
    auto dir = scratch("x");
    writeFile(dir / "optimize.x", kExample);
    std::string p = (dir / "optimize.x").string();
    COptimizeData* a = nullptr;
    // readText returns no status, so the null check at the start of expectExample is what detects
    // a failed read.
    COptimizeData::readText(p.c_str(), &a);
    expectExample(a, false);
    COptimizeData::freeTree(a);
    COptimizeData* b = nullptr;
    ASSERT_TRUE(COptimizeData::readXText(p.c_str(), &b));
    expectExample(b, true);
    COptimizeData::freeTree(b);
}

TEST(OptimizeText, ReaderAFromMemoryToleratesCarriageReturns) {
    COptimizeData* a = nullptr;
    COptimizeData::readTextFromMemory(kExample, &a);
    expectExample(a, false);
    COptimizeData::freeTree(a);
}

TEST(OptimizeText, ReaderBFromMemoryCountsTheCarriageReturnAsAnExtraOffset) {
    COptimizeData* b = nullptr;
    ASSERT_TRUE(COptimizeData::readXTextFromMemory(kExample, &b));
    // The first line has two real offsets, for shapes 1 and 6. The carriage return before the line
    // feed becomes a third, with shape 0 and zero movement; the same text read from a file gives
    // two.
    const ShapeEntry* e = b->child->mesh->vertexEntries;
    EXPECT_EQ(e->offsetCount, 3u);
    const ShapeOffset* extra = e->offsets->next->next;
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(extra->shape, 0);
    EXPECT_EQ(extra->dx, 0.f);
    COptimizeData::freeTree(b);
}

TEST(OptimizeText, ReaderBSkipsAHeaderWordReadsExponentsAndMatrices) {
    // The header and the template come before the first frame and must leave no node, so Root is
    // the top of the tree. The matrix and mesh lines mix plain, signed, exponent and bare-fraction
    // numbers.
    const char* text =
        "xof 0303txt 0032\n"
        "template Junk { <1234> }\n"
        "Frame Root {\n"
        " FrameTransformMatrix {\n"
        "1:1.0,0,0,0,0,2.5e-1,0,0,0,0,1,0,0,0,0,1;\n"
        " }\n"
        " Mesh {\n"
        "5_3:1.2e-05,-2E2,.5;\n"
        " }\n"
        "}";
    COptimizeData* b = nullptr;
    ASSERT_TRUE(COptimizeData::readXTextFromMemory(text, &b));
    ASSERT_NE(b, nullptr);
    EXPECT_STREQ(b->name, "Root");
    ASSERT_NE(b->matrices, nullptr);
    EXPECT_EQ(b->matrices->key, 1);
    // The sixth of the sixteen numbers after the key, 2.5e-1.
    EXPECT_FLOAT_EQ(b->matrices->m[5], 0.25f);
    ASSERT_NE(b->mesh, nullptr);
    EXPECT_STREQ(b->mesh->name, "RootShape");  // unnamed mesh: frame name + "Shape"
    // -2E2 reads as -200 and .5 as 0.5, so an upper-case exponent and a missing leading digit are
    // both accepted.
    expectEntries(b->mesh->vertexEntries, {{5, {{3, 1.2e-05f, -200.f, 0.5f}}}});
    COptimizeData::freeTree(b);
}

TEST(OptimizeText, ReaderBStopsAtALoneSlashAndKeepsTheOldResult) {
    // A marker that is only compared: both failing calls, the lone slash and the missing file,
    // must leave it in place.
    COptimizeData* out = reinterpret_cast<COptimizeData*>(0x1);
    EXPECT_FALSE(COptimizeData::readXTextFromMemory("Frame A {\n}\n/ x", &out));
    EXPECT_EQ(out, reinterpret_cast<COptimizeData*>(0x1));
    EXPECT_FALSE(COptimizeData::readXText("/nonexistent/optimize.x", &out));
    // The other reader behaves differently here: for a missing file it overwrites the old pointer
    // with null.
    COptimizeData* a = reinterpret_cast<COptimizeData*>(0x1);
    COptimizeData::readText("/nonexistent/optimize.x", &a);
    EXPECT_EQ(a, nullptr);
}

TEST(OptimizeText, ReaderBReadsAKeywordEndingTheInput) {
    // The last word of the input is classified too: a trailing "Frame" starts a frame.
    COptimizeData* b = nullptr;
    ASSERT_TRUE(COptimizeData::readXTextFromMemory("Frame", &b));
    ASSERT_NE(b, nullptr);
    COptimizeData::freeTree(b);
}

TEST(OptimizeBinary, RoundTripPrependsMeshes) {
    COptimizeData* a = nullptr;
    COptimizeData::readTextFromMemory(kExample, &a);
    auto dir = scratch("b");
    std::string p = (dir / "blend.bin").string();
    ASSERT_TRUE(COptimizeData::writeBinary(p.c_str(), a));
    COptimizeBinaryData* bin = nullptr;
    ASSERT_TRUE(COptimizeData::readBinary(p.c_str(), &bin));
    std::vector<std::string> names;
    for (const OptimizeBinaryMesh* m = bin->meshes; m; m = m->next) names.push_back(m->name);
    // The file holds face, mouth, eyes in tree order. The reader puts each record at the front of
    // the list, so they come out reversed and face is two steps from the head.
    ASSERT_EQ(names, (std::vector<std::string>{"eyesShape", "mouthShape", "faceShape"}));
    const OptimizeBinaryMesh* face = bin->meshes->next->next;
    ASSERT_EQ(face->entryCount, 2);
    EXPECT_EQ(face->entries[0].vertex, 412u);
    ASSERT_EQ(face->entries[0].offsetCount, 2u);
    EXPECT_EQ(face->entries[0].offsets[1].shape, 6u);
    EXPECT_FLOAT_EQ(face->entries[0].offsets[0].dx, 0.0125f);
    EXPECT_FLOAT_EQ(face->entries[0].offsets[1].dy, 0.001f);
    EXPECT_EQ(face->entries[1].vertex, 413u);
    EXPECT_EQ(face->next, nullptr);
    delete bin;

    // Text written from the read data reads back the same.
    auto dir2 = scratch("t");
    // The writer takes the first frame below Head and adds the Head wrapper itself, so a->child is
    // passed and the text still reads back with Head on top.
    ASSERT_TRUE(CKVA::writeOptimizeX(dir2.string().c_str(), a->child));
    COptimizeData* back = nullptr;
    ASSERT_TRUE(COptimizeData::readXText((dir2 / "optimize.x").string().c_str(), &back));
    expectExample(back, true);
    COptimizeData::freeTree(back);
    COptimizeData::freeTree(a);
}

TEST(OptimizeBinary, NameLengthLimitsAndEmptyFile) {
    auto dir = scratch("l");
    std::string p = (dir / "f.bin").string();
    // The length is two bytes, low byte first: 1 + 2 * 256 = 513. With 600 name bytes present, the
    // read is refused for the length itself and not for lack of data.
    writeFile(p, std::string("\x01\x02", 2) + std::string(600, 'a'));  // 513
    COptimizeBinaryData* bin = nullptr;
    EXPECT_FALSE(COptimizeData::readBinary(p.c_str(), &bin));
    EXPECT_EQ(bin, nullptr);
    writeFile(p, "");
    // An empty file is a valid file with no records: the call succeeds and gives an object whose
    // mesh list is null.
    ASSERT_TRUE(COptimizeData::readBinary(p.c_str(), &bin));
    EXPECT_EQ(bin->meshes, nullptr);
    delete bin;
    EXPECT_FALSE(COptimizeData::readBinary("", &bin));
    // The parent folders do not exist, so the file cannot be opened and the null tree does not
    // decide the result.
    EXPECT_FALSE(COptimizeData::writeBinary((dir / "no/such/x.bin").string().c_str(), nullptr));
}

TEST(OptimizeBinary, HugeCountsInACutFileKeepEarlierRecords) {
    auto dir = scratch("c");
    std::string p = (dir / "f.bin").string();
    // One whole record: name length 1, "m", one entry, vertex 2, no offsets. The explicit sizes
    // matter because the literals contain zero bytes, at which a plain C string would end.
    std::string good = std::string("\x01\x00", 2) + "m" + std::string("\x01\x00\x00\x00", 4) +
                       std::string("\x02\x00\x00\x00", 4) + std::string("\x00\x00\x00\x00", 4);
    // Claims 0x7fffffff entries and then stops. The reader has to notice the end of the data
    // instead of relying on the count.
    std::string bad = std::string("\x01\x00", 2) + "n" + std::string("\xff\xff\xff\x7f", 4);
    writeFile(p, good + bad);
    COptimizeBinaryData* bin = nullptr;
    // The cut record does not fail the whole read: "m" stays in the list and "n" is dropped.
    ASSERT_TRUE(COptimizeData::readBinary(p.c_str(), &bin));
    ASSERT_NE(bin->meshes, nullptr);
    EXPECT_STREQ(bin->meshes->name, "m");
    EXPECT_EQ(bin->meshes->entries[0].vertex, 2u);
    EXPECT_EQ(bin->meshes->next, nullptr);
    delete bin;
}

TEST(OptimizeFuzz, TruncatedAndMutatedFilesNeverCrash) {
    COptimizeData* a = nullptr;
    COptimizeData::readTextFromMemory(kExample, &a);
    auto dir = scratch("z");
    std::string bp = (dir / "f.bin").string();
    ASSERT_TRUE(COptimizeData::writeBinary(bp.c_str(), a));
    COptimizeData::freeTree(a);
    // Taken before the loop, because the loop overwrites the same file with damaged copies.
    const std::string binary = readFile(bp);
    const std::string text = kExample;
    // A fixed seed gives the same damaged inputs on every run, so a crash can be reproduced.
    std::mt19937 rng(1234);
    std::string tp = (dir / "f.x").string();
    for (int round = 0; round < 400; ++round) {
        // Kind 0 damages the text and feeds it to both text readers; kind 1 damages the binary
        // form.
        for (int kind = 0; kind < 2; ++kind) {
            std::string s = kind ? binary : text;
            if (round % 2) {
                // Odd rounds cut the input to any length from 0 up to its full size.
                s.resize(rng() % (s.size() + 1));
            } else {
                // Even rounds overwrite four random positions with random bytes and keep the
                // length; a position may be hit twice.
                for (int k = 0; k < 4; ++k) s[rng() % s.size()] = static_cast<char>(rng() % 256);
            }
            if (kind) {
                writeFile(bp, s);
                COptimizeBinaryData* bin = nullptr;
                if (COptimizeData::readBinary(bp.c_str(), &bin)) delete bin;
            } else {
                writeFile(tp, s);
                COptimizeData* r = nullptr;
                COptimizeData::readText(tp.c_str(), &r);
                // With no status to test, the result goes to freeTree whatever the damage did. r
                // is cleared afterwards so that the next reader does not start with a freed
                // pointer.
                COptimizeData::freeTree(r);
                r = nullptr;
                if (COptimizeData::readXText(tp.c_str(), &r)) COptimizeData::freeTree(r);
            }
        }
    }
}
