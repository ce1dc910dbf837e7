// Loading .X hierarchies: encodings, vertex order, materials, skin, seams,
// animation and the checks on indices and counts.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "TestSupport.h"
#include "XData.h"

using namespace xtest;

namespace {

// The header alone: text encoding, version 0303, 32-bit floats. The bodies put after it use Frame,
// Mesh and the like without defining them, so these tests also depend on the loader bringing its
// own templates.
const char kTemplatesFree[] = "xof 0303txt 0032\n";

std::string textFile(const std::string& body) {
    return std::string(kTemplatesFree) + body;
}

// A quad (two faces of four corners) with per-corner normals whose corners at vertex 1 and 2
// disagree between the two faces.
const char kSplitMesh[] =
    "Frame F {\n"
    " Mesh quad {\n"
    "  6;\n"
    "  0.0;0.0;0.0;, 1.0;0.0;0.0;, 1.0;1.0;0.0;, 0.0;1.0;0.0;, 2.0;0.0;0.0;, 2.0;1.0;0.0;;\n"
    "  2;\n"
    "  4;0,1,2,3;, 4;1,4,5,2;;\n"
    "  MeshNormals {\n"
    "   2;\n"
    "   0.0;0.0;-1.0;, 0.0;0.7071;-0.7071;;\n"
    "   2;\n"
    "   4;0,0,0,0;, 4;1,1,1,1;;\n"
    "  }\n"
    "  MeshTextureCoords { 6; 0;0;, 1;0;, 1;1;, 0;1;, 2;0;, 2;1;; }\n"
    "  SkinWeights { \"F\"; 2; 1, 4; 0.5, 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
    "  VertexDuplicationIndices { 6; 6; 0,1,2,3,4,5; }\n"
    " }\n"
    "}\n";

}  // namespace

// The same head is loaded from five encodings: text, binary, compressed binary, compressed text,
// and a 64-bit binary form built in memory. The text form serves as the reference, and the others
// must give an identical summary.
TEST(XLoad, EncodingsGiveTheSameHierarchy) {
    Loaded text, bin, bzip, tzip, bin64;
    ASSERT_TRUE(text.fromFile(fixture("head.x"))) << dova::d3dx::lastLoadError();
    ASSERT_TRUE(bin.fromFile(fixture("head_bin.x"))) << dova::d3dx::lastLoadError();
    ASSERT_TRUE(bzip.fromFile(fixture("head_bzip.x"))) << dova::d3dx::lastLoadError();
    ASSERT_TRUE(tzip.fromFile(fixture("head_tzip.x"))) << dova::d3dx::lastLoadError();

    // The 64-bit float binary form of the same objects.
    dova::d3dx::XFileContent parsed(&dova::d3dx::loaderTemplateSet());
    std::string err;
    std::vector<uint8_t> bytes = readAll(fixture("head.x"));
    ASSERT_TRUE(dova::d3dx::parseXFile(bytes.data(), bytes.size(), nullptr, parsed, err)) << err;
    std::vector<uint8_t> wide;
    // No fixture is read for the wide form: the header is written first, then each parsed
    // top-level object in file order. No template definitions are written, so the loader must know
    // them itself.
    dova::d3dx::writeHeader(wide, dova::d3dx::XOutFormat::Binary64);
    for (const auto& o : parsed.objects) dova::d3dx::writeObject(wide, dova::d3dx::XOutFormat::Binary64, *o);
    // The string is built from iterators because the binary data can hold zero bytes, which would
    // cut a C string short.
    ASSERT_TRUE(bin64.fromMemory(std::string(wide.begin(), wide.end()))) << dova::d3dx::lastLoadError();

    std::string expected = summary(text.root);
    // Looking for a known mesh first keeps the comparisons below from passing on summaries that
    // are equal but empty.
    EXPECT_NE(expected.find("Mesh faceShape"), std::string::npos);
    EXPECT_EQ(expected, summary(bin.root));
    EXPECT_EQ(expected, summary(bzip.root));
    EXPECT_EQ(expected, summary(tzip.root));
    EXPECT_EQ(expected, summary(bin64.root));
    // A size check on the fixtures: were the compressed file not smaller than the plain one, it
    // would be poor evidence that decompression ran.
    EXPECT_LT(readAll(fixture("head_bzip.x")).size(), readAll(fixture("head_bin.x")).size());
}

TEST(XLoad, HeadHierarchyKeepsVertexOrderAndSharesTextureName) {
    Loaded h;
    ASSERT_TRUE(h.fromFile(fixture("head.x"))) << dova::d3dx::lastLoadError();
    ASSERT_NE(h.root, nullptr);
    EXPECT_STREQ(h.root->Name, "Head_BH");
    EXPECT_EQ(h.root->pFrameSibling, nullptr);
    D3DXFRAME* jaw = D3DXFrameFind(h.root, "Bone_Jaw");
    ASSERT_NE(jaw, nullptr);
    // The matrices use row vectors, so the translation sits in the fourth row and _42 is the y
    // offset.
    EXPECT_FLOAT_EQ(jaw->TransformationMatrix._42, -0.15f);
    // Frame lookup is case-sensitive: Bone_Jaw exists, bone_jaw does not.
    EXPECT_EQ(D3DXFrameFind(h.root, "bone_jaw"), nullptr);

    D3DXMESHCONTAINER* face = findContainer(h.root, "faceShape");
    D3DXMESHCONTAINER* mouth = findContainer(h.root, "mouthShape");
    D3DXMESHCONTAINER* eyes = findContainer(h.root, "eyesShape");
    ASSERT_TRUE(face && mouth && eyes);
    // The file's vertices, in its order, none added: compare with the positions the text holds.
    ID3DXMesh* m = face->MeshData.pMesh;
    // 13 rows of 16 vertices make 208, and 13 seam copies follow them, giving 221. A loader that
    // split or merged vertices would change this number.
    EXPECT_EQ(m->GetNumVertices(), 13u * 16u + 13u);
    EXPECT_EQ(m->GetNumFaces(), 12u * 16u * 2u);  // quads become two triangles
    EXPECT_EQ(m->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    dova::d3dx::XFileContent parsed(&dova::d3dx::loaderTemplateSet());
    std::string err;
    std::vector<uint8_t> bytes = readAll(fixture("head.x"));
    ASSERT_TRUE(dova::d3dx::parseXFile(bytes.data(), bytes.size(), nullptr, parsed, err));
    // The path to the face mesh is fixed by the layout of head.x: second top-level object, third
    // child, second child. The name check after it catches a fixture that has been rearranged.
    const dova::d3dx::XObject* faceObj = parsed.objects[1]->children[2]->children[1].get();
    ASSERT_EQ(faceObj->name, "faceShape");
    float* v;
    ASSERT_EQ(m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v)), D3D_OK);
    // The stride is counted in floats. Position, normal and one texture coordinate pair take 12 +
    // 12 + 8 = 32 bytes, so each vertex spans 8 floats.
    DWORD stride = m->GetNumBytesPerVertex() / 4;
    // The first parsed value is the vertex count, so vertex i begins at 1 + 3i; vertex 2, for
    // example, starts at value 7. The parsed number is narrowed to float, which allows an exact
    // comparison.
    for (DWORD i = 0; i < m->GetNumVertices(); ++i)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(v[i * stride + k], float(faceObj->values[1 + i * 3 + k].f)) << i;
    m->UnlockVertexBuffer();

    ASSERT_EQ(face->NumMaterials, 1u);
    ASSERT_EQ(mouth->NumMaterials, 1u);
    // Two meshes carry the same texture name, while the eyes have a material without a texture,
    // which must show as a null pointer and not as an empty string.
    EXPECT_STREQ(face->pMaterials[0].pTextureFilename, "head.png");
    EXPECT_STREQ(mouth->pMaterials[0].pTextureFilename, "head.png");
    EXPECT_EQ(eyes->pMaterials[0].pTextureFilename, nullptr);
    EXPECT_FLOAT_EQ(mouth->pMaterials[0].MatD3D.Diffuse.r, 0.8f);
    EXPECT_FLOAT_EQ(mouth->pMaterials[0].MatD3D.Power, 20.0f);
    EXPECT_FLOAT_EQ(mouth->pMaterials[0].MatD3D.Specular.g, 0.2f);

    // Skin: bones name frames; offsets as written.
    ASSERT_NE(face->pSkinInfo, nullptr);
    // Three bones are expected, and no vertex may be influenced by more than two of them.
    EXPECT_EQ(face->pSkinInfo->GetNumBones(), 3u);
    EXPECT_STREQ(face->pSkinInfo->GetBoneName(0), "Bone_Head");
    EXPECT_FLOAT_EQ(face->pSkinInfo->GetBoneOffsetMatrix(0)->_42, -0.1f);
    DWORD maxInfluences = 0;
    face->pSkinInfo->GetMaxVertexInfluences(&maxInfluences);
    EXPECT_EQ(maxInfluences, 2u);

    // Seams: the appended copies name their originals.
    DWORD original = 0;
    std::vector<DWORD> dup;
    ASSERT_TRUE(dova::d3dx::getVertexDuplication(m, &original, &dup));
    // The duplication data splits the vertices into 208 originals and the copies behind them. An
    // original maps to itself, as vertex 0 does. Copy 208 maps to vertex 0 and copy 209 to vertex
    // 16, the first vertex of the next row.
    EXPECT_EQ(original, 13u * 16u);
    ASSERT_EQ(dup.size(), m->GetNumVertices());
    EXPECT_EQ(dup[0], 0u);
    EXPECT_EQ(dup[original], 0u);
    EXPECT_EQ(dup[original + 1], 16u);

    // Adjacency: interior triangles have neighbours on all three edges.
    size_t inner = 0;
    for (DWORD f = 0; f < m->GetNumFaces(); ++f)
        if (face->pAdjacency[f * 3] != 0xFFFFFFFF && face->pAdjacency[f * 3 + 1] != 0xFFFFFFFF &&
            face->pAdjacency[f * 3 + 2] != 0xFFFFFFFF)
            ++inner;
    EXPECT_GT(inner, size_t(m->GetNumFaces()) / 2);

    D3DXVECTOR3 c;
    float r = 0;
    ASSERT_EQ(D3DXFrameCalculateBoundingSphere(h.root, &c, &r), D3D_OK);
    // The radius is only bounded, since the exact value depends on how the sphere is computed.
    EXPECT_GT(r, 0.6f);
    EXPECT_LT(r, 1.5f);
}

TEST(XLoad, MeshWithoutMaterialsGetsNone) {
    Loaded h;
    ASSERT_TRUE(h.fromMemory(textFile("Mesh tri { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")))
        << dova::d3dx::lastLoadError();
    ASSERT_NE(h.root, nullptr);
    EXPECT_EQ(h.root->Name, nullptr);  // a top-level mesh sits in an unnamed frame
    ASSERT_EQ(h.alloc.numMaterialsSeen.size(), 1u);
    // The test allocator records the material count the loader passes in. It must be zero, with no
    // default material made up for the mesh.
    EXPECT_EQ(h.alloc.numMaterialsSeen[0], 0u);
    DWORD* attr;
    h.root->pMeshContainer->MeshData.pMesh->LockAttributeBuffer(0, &attr);
    // Without a material list the faces still get a valid attribute, namely subset 0.
    EXPECT_EQ(attr[0], 0u);
    EXPECT_EQ(h.root->pMeshContainer->MeshData.pMesh->GetFVF(), DWORD(D3DFVF_XYZ));
}

// The two quads of kSplitMesh share vertices 1 and 2 but give them different normals. Those two
// must be doubled, and the copies go to the end so that the file's own indices 0 to 5 stay valid
// for skin weights and duplication data.
TEST(XLoad, SplitsOnlyWhereNormalsDisagreeAndAppends) {
    Loaded h;
    ASSERT_TRUE(h.fromMemory(textFile(kSplitMesh))) << dova::d3dx::lastLoadError();
    ID3DXMesh* m = h.root->pMeshContainer->MeshData.pMesh;
    ASSERT_EQ(m->GetNumVertices(), 8u);  // vertices 1 and 2 get a copy each, at the end
    // The layout mirrors position, normal and one texture coordinate pair, 32 bytes with no
    // padding, so the locked buffer can be read through it.
    struct Vtx {
        float p[3], n[3], uv[2];
    };
    Vtx* v;
    m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
    // Vertex 4 belongs to the second face alone. It keeps its index, which shows that the copies
    // were not inserted in between.
    EXPECT_EQ(v[4].p[0], 2.0f);
    EXPECT_EQ(v[6].p[0], 1.0f);  // copy of vertex 1
    EXPECT_EQ(v[6].p[1], 0.0f);
    // The copy takes the second face's normal, while the original vertex 1 keeps the first face's
    // normal, checked below through its z of -1.
    EXPECT_FLOAT_EQ(v[6].n[1], 0.7071f);
    EXPECT_EQ(v[7].p[1], 1.0f);  // copy of vertex 2
    EXPECT_EQ(v[7].uv[0], 1.0f);
    EXPECT_FLOAT_EQ(v[1].n[2], -1.0f);
    m->UnlockVertexBuffer();
    ID3DXSkinInfo* s = h.root->pMeshContainer->pSkinInfo;
    ASSERT_NE(s, nullptr);
    // The file lists two weighted vertices, 1 and 4. Splitting vertex 1 must carry its weight over
    // to the copy, or the mesh would tear there once the bone moves.
    EXPECT_EQ(s->GetNumBoneInfluences(0), 3u);  // vertex 1, vertex 4 and the copy of 1
    DWORD orig;
    std::vector<DWORD> dup;
    ASSERT_TRUE(dova::d3dx::getVertexDuplication(m, &orig, &dup));
    // The file states the identity for its six vertices. The split extends it with 1 and 2, the
    // sources of the new vertices 6 and 7.
    EXPECT_EQ(dup, (std::vector<DWORD>{0, 1, 2, 3, 4, 5, 1, 2}));
    // The two faces still meet along their shared edge.
    EXPECT_EQ(h.root->pMeshContainer->pAdjacency[1 * 3 + 0] == 0xFFFFFFFF, false);
}

TEST(XLoad, VertexColoursAndTextureCoordinates) {
    Loaded h;
    ASSERT_TRUE(
        h.fromMemory(textFile("Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;"
                              " MeshVertexColors { 1; 2;1.0;0.5;0.0;0.25;;; }"
                              " MeshTextureCoords { 3; 0.0;0.0;, 0.5;0.0;, 0.0;0.75;; } }")))
        << dova::d3dx::lastLoadError();
    ID3DXMesh* m = h.root->pMeshContainer->MeshData.pMesh;
    ASSERT_EQ(m->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1));
    // The fields follow the order the vertex format prescribes: position, then diffuse colour,
    // then texture coordinates.
    struct V {
        float p[3];
        DWORD c;
        float uv[2];
    } * v;
    m->LockVertexBuffer(D3DLOCK_READONLY, reinterpret_cast<void**>(&v));
    EXPECT_EQ(v[0].c, 0xFFFFFFFFu);  // not listed: white
    // The file gives red 1, green 0.5, blue 0, alpha 0.25, and the packed colour puts alpha first.
    // Scaled by 255 and rounded, 0.25 becomes 63.75 and so 0x40, 1 becomes 0xFF, and 0.5 becomes
    // 127.5 and so 0x80.
    EXPECT_EQ(v[2].c, 0x40FF8000u);
    EXPECT_FLOAT_EQ(v[2].uv[1], 0.75f);
    m->UnlockVertexBuffer();
}

TEST(XLoad, NumbersWithExponentsAndLastTokenAtEnd) {
    // No line end after the last brace; exponents in positions and a matrix.
    Loaded h;
    ASSERT_TRUE(h.fromMemory(
        textFile("Frame A { FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 1.5e+01,-2.5E-1,3e0,1;; }"
                 " Mesh { 3; 1.2e-05;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } }")))
        << dova::d3dx::lastLoadError();
    // The last matrix row is written as 1.5e+01, -2.5E-1 and 3e0, which covers a signed exponent,
    // a capital E and a number without a decimal point.
    EXPECT_FLOAT_EQ(h.root->TransformationMatrix._41, 15.0f);
    EXPECT_FLOAT_EQ(h.root->TransformationMatrix._42, -0.25f);
    EXPECT_FLOAT_EQ(h.root->TransformationMatrix._43, 3.0f);
    float* v;
    h.root->pMeshContainer->MeshData.pMesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v));
    EXPECT_FLOAT_EQ(v[0], 1.2e-05f);

    // A file whose very last token is a number still reads it: the template data ends there.
    dova::d3dx::XFileContent c(&dova::d3dx::loaderTemplateSet());
    std::string err;
    // Num is defined in the text itself, so the parser reaches its data. The text then stops
    // inside the object, directly behind the number.
    std::string t =
        "xof 0303txt 0032\ntemplate Num { <11111111-2222-3333-4444-555555555555> FLOAT f; }\nNum { 2.5e-3";
    EXPECT_FALSE(
        dova::d3dx::parseXFile(reinterpret_cast<const uint8_t*>(t.data()), t.size(), nullptr, c, err));
    EXPECT_NE(err.find("not closed"), std::string::npos) << err;  // the number itself was read
}

TEST(XLoad, TopLevelFramesBecomeSiblings) {
    Loaded h;
    ASSERT_TRUE(h.fromMemory(
        textFile("Frame A { } Frame B { Frame C { } } Mesh M { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; }")));
    // The three top-level objects form one sibling chain in file order: A, B, then the unnamed
    // frame made to hold mesh M. The root is the first of the chain, so code that starts there
    // must follow pFrameSibling to reach the rest.
    ASSERT_STREQ(h.root->Name, "A");
    ASSERT_NE(h.root->pFrameSibling, nullptr);
    EXPECT_STREQ(h.root->pFrameSibling->Name, "B");
    EXPECT_STREQ(h.root->pFrameSibling->pFrameFirstChild->Name, "C");
    ASSERT_NE(h.root->pFrameSibling->pFrameSibling, nullptr);
    EXPECT_STREQ(h.root->pFrameSibling->pFrameSibling->pMeshContainer->Name, "M");
    // The search from A has to follow siblings as well as children, since C lies below B.
    EXPECT_EQ(D3DXFrameFind(h.root, "C"), h.root->pFrameSibling->pFrameFirstChild);
}

TEST(XLoad, ReferencesToMeshesAndMaterials) {
    Loaded h;
    ASSERT_TRUE(h.fromMemory(textFile(
        "Material Red { 1;0;0;1;; 5; 0;0;0;; 0;0;0;; TextureFilename { \"red.png\"; } }\n"
        "Mesh Shared { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 0;; { Red } } }\n"
        "Frame A { { Shared } }")))
        << dova::d3dx::lastLoadError();
    // Shared also stands at the top level, so the test goes to frame A by name and checks that the
    // reference gave A a mesh container of its own.
    D3DXFRAME* a = D3DXFrameFind(h.root, "A");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(a->pMeshContainer, nullptr);
    // Two references are followed here: the frame names the mesh, and the mesh's material list
    // names the material that holds the texture.
    EXPECT_STREQ(a->pMeshContainer->pMaterials[0].pTextureFilename, "red.png");
}

TEST(XLoad, AnimationControllerPlaysFirstSet) {
    Loaded h;
    ASSERT_TRUE(h.fromFile(fixture("head.x")));
    ASSERT_NE(h.anim, nullptr);
    EXPECT_EQ(h.anim->GetNumAnimationSets(), 1u);
    D3DXFRAME* head = D3DXFrameFind(h.root, "Bone_Head");
    // Advancing by zero seconds still writes the pose of time 0 into the frame matrices, which the
    // next two checks read.
    ASSERT_EQ(h.anim->AdvanceTime(0.0, nullptr), D3D_OK);
    EXPECT_NEAR(head->TransformationMatrix._22, 1.0f, 1e-6);
    EXPECT_NEAR(head->TransformationMatrix._42, 0.45f, 1e-6);
    // Half a second standing for 2400 ticks means 4800 ticks per second. 15 degrees is 0.2617994
    // radians, so _22 should be its cosine, about 0.966.
    ASSERT_EQ(h.anim->AdvanceTime(0.5, nullptr), D3D_OK);  // 2400 ticks: 15 degrees about x
    EXPECT_NEAR(head->TransformationMatrix._22, std::cos(0.2617994f), 1e-4);
    // The sign of _23 depends on the direction of rotation, so the size alone is compared with the
    // sine.
    EXPECT_NEAR(std::fabs(head->TransformationMatrix._23), std::sin(0.2617994f), 1e-4);
    EXPECT_NEAR(h.anim->GetTime(), 0.5, 1e-9);

    Loaded none;
    ASSERT_TRUE(none.fromMemory(textFile("Frame A { }")));
    // A file without animation gives no controller, so callers have to test the pointer before
    // using it.
    EXPECT_EQ(none.anim, nullptr);
}

TEST(XLoad, BadIndicesAndCountsFailTheLoad) {
    // Each case breaks one rule in a small file. The label names the case in failure output, the
    // body is the broken text, and the reason must occur in the loader's message, so a load that
    // fails for some other cause does not pass.
    struct Case {
        const char* what;
        const char* body;
        // For example, the first case has 3 vertices, so valid face indices are 0 to 2, and its
        // face names 3. The case with 4000000000 vertices must stop where the numbers run out.
        const char* reason;
    } cases[] = {
        {"face index", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,3;; }", "face index"},
        {"short face", "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 2;0,1;; }", "fewer than three"},
        {"vertex count beyond data", "Mesh { 4000000000; 0;0;0;; 1; 3;0,1,2;; }", "number expected"},
        {"material index",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 1; 1; 1;; Material { 1;1;1;1;; "
         "1; 0;0;0;; 0;0;0;; } } }",
         "material index"},
        {"materials missing",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshMaterialList { 2; 1; 0;; } }", "more materials"},
        {"skin vertex",
         "Frame B { } Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; SkinWeights { \"B\"; 1; 7; 1.0; "
         "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }",
         "skin vertex"},
        {"missing bone frame",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; SkinWeights { \"Nowhere\"; 1; 0; 1.0; "
         "1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; } }",
         "names no frame"},
        {"duplication index",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; VertexDuplicationIndices { 3; 3; 0,1,9; } }",
         "duplication index"},
        {"duplication count",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; VertexDuplicationIndices { 3; 4; 0,1,2; } }",
         "duplication counts"},
        {"normal index",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshNormals { 1; 0;0;1;; 1; 3;0,0,5;; } }",
         "normal index"},
        {"colour index",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshVertexColors { 1; 3;1;1;1;1;;; } }",
         "colour index"},
        {"few texture coordinates",
         "Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; MeshTextureCoords { 2; 0;0;, 1;1;; } }",
         "fewer texture"},
        {"unknown template", "Thing { 1; }", "no template"},
        {"unclosed", "Frame A { Frame B {", "not closed"},
        {"no frames", "Header { 1; 0; 1; }", "no frame"},
    };
    for (const Case& c : cases) {
        Loaded h;
        EXPECT_FALSE(h.fromMemory(textFile(c.body))) << c.what;
        // A failed load must leave no root behind, even where frames had been built before the bad
        // data was met.
        EXPECT_EQ(h.root, nullptr) << c.what;
        EXPECT_NE(std::string(dova::d3dx::lastLoadError()).find(c.reason), std::string::npos)
            << c.what << ": " << dova::d3dx::lastLoadError();
        // The allocator counts frames and containers that are still alive. Zero means the loader
        // gave back what it had created before it failed.
        EXPECT_EQ(h.alloc.liveFrames, 0) << c.what;
        EXPECT_EQ(h.alloc.liveContainers, 0) << c.what;
    }
}

// Model paths as content files write them: Windows separators and names in another case.
TEST(XLoad, PathsWithWindowsSeparatorsOrAnotherCase) {
    Loaded plain;
    ASSERT_TRUE(plain.fromFile(fixture("head.x"))) << dova::d3dx::lastLoadError();
    // The folder's last character, its separator, is cut off below because each name brings its
    // own, once a backslash and once a slash. Joined this way, the path tests both the separator
    // and the letter case.
    const std::string folder = fixture("");
    for (const char* name : {"\\head.x", "/HEAD.X", "\\Head.X"}) {
        Loaded h;
        ASSERT_TRUE(h.fromFile(folder.substr(0, folder.size() - 1) + name)) << name;
        EXPECT_EQ(summary(h.root), summary(plain.root)) << name;
    }
}

TEST(XLoad, MissingFileAndBadHeader) {
    Loaded h;
    // The loader is called directly here because the exact result code matters, which the helper's
    // yes or no would hide.
    EXPECT_EQ(
        D3DXLoadMeshHierarchyFromXA("/nonexistent/x.x", 0, nullptr, &h.alloc, nullptr, &h.root, &h.anim),
        D3DERR_NOTFOUND);
    // Three bad headers: an unknown encoding word, text shorter than the 16-byte header, and no
    // data at all.
    EXPECT_FALSE(h.fromMemory("xof 0303abc 0032 Frame A {}"));
    EXPECT_FALSE(h.fromMemory("xo"));
    EXPECT_FALSE(h.fromMemory(""));
}

TEST(XLoad, CompressedOutputBoundedByDeclaredSize) {
    std::vector<uint8_t> b = readAll(fixture("head_bzip.x"));
    ASSERT_GT(b.size(), 20u);
    // The four bytes behind the 16-byte header declare the unpacked size with the header included,
    // so 116 leaves room for 100 bytes. The compressed data stays as it was and unpacks to more
    // than that, so the loader must stop at the declared size instead of writing on.
    const uint32_t small = 116;  // 100 bytes after the header
    std::memcpy(b.data() + 16, &small, 4);
    Loaded h;
    EXPECT_FALSE(h.fromMemory(std::string(b.begin(), b.end())));
    EXPECT_NE(std::string(dova::d3dx::lastLoadError()).find("more than its header declares"),
              std::string::npos)
        << dova::d3dx::lastLoadError();
}
