// The .fce face file and the binary object file: round trips and damaged files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "TestSupport.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "kvaimage/KvaImage.h"

namespace {

using namespace facebuilder;

// Loads the generic head anew for each test, so a test is free to change it. If the load fails,
// the ASSERT in SetUp keeps the test body from running.
class FaceFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fbtest::UseContentRoot();
        ASSERT_TRUE(face.Load(kGenericFacePath));
    }
    FaceModel face;
};

TEST_F(FaceFileTest, WrittenFaceReadsBack) {
    const auto dir = fbtest::Scratch("fce_roundtrip");
    // Each stored value gets a number of its own, so two fields swapped in reading or writing
    // would show.
    face.scaleFit = 0.75f;
    face.scaleAlign = 1.25f;
    face.alignShift = Point3(1, 2, 3);
    face.pivot1 = Point3(-1, 0.5f, 7);
    face.axis1 = Vector3(0, 0, 1);
    face.pivot2 = Point3(0, 2, 6.7f);
    face.axis2 = Vector3(1, 0, 0);
    face.angle1 = 0.1f;
    face.angle2 = -0.2f;
    // Resize makes room for the controls and targets, and Solve comes last because it works on the
    // complete set of pairs.
    face.fitWarp.Resize(2);
    face.fitWarp.SetControl(0, Point3(0, 0, 0));
    face.fitWarp.SetControl(1, Point3(1, 1, 1));
    face.fitWarp.SetTarget(0, Point3(0.1f, 0, 0));
    face.fitWarp.SetTarget(1, Point3(1, 1.2f, 1));
    face.fitWarp.Solve();
    const std::string path = (dir / "round.fce").string();
    ASSERT_TRUE(face.WriteFce(path));

    const std::string bytes = fbtest::ReadBytes(path);
    // Guards the substr calls: the banner takes 255 bytes, 30 of text and 225 zeros.
    ASSERT_GT(bytes.size(), 255u);
    EXPECT_EQ(bytes.substr(0, 30), "KVA Mienformo v0.3 R08_25_2006");
    EXPECT_EQ(bytes.substr(30, 225), std::string(225, '\0'));

    FaceModel back;
    ASSERT_TRUE(back.Load(path));
    ASSERT_EQ(back.baseMesh.vertices.size(), face.baseMesh.vertices.size());
    ASSERT_EQ(back.baseMesh.faces.size(), face.baseMesh.faces.size());
    ASSERT_EQ(back.baseMesh.texcoords.size(), face.baseMesh.texcoords.size());
    for (size_t i = 0; i < back.baseMesh.vertices.size(); ++i) {
        // Vertices are packed into 6 bytes each, so they come back rounded. An error of 0.001 on
        // three axes is at most 0.001 * sqrt(3), about 0.00173.
        ASSERT_LT((back.baseMesh.vertices[i].Position() - face.baseMesh.vertices[i].Position()).Length(),
                  1.8e-3f);  // 0.001 per axis
        // Reading fills both meshes: the work mesh starts as an exact copy of the base positions.
        ASSERT_TRUE(back.workMesh.vertices[i].Position() == back.baseMesh.vertices[i].Position());
    }
    // Packing again what was read packs to the same numbers.
    for (size_t i = 0; i < back.baseMesh.texcoords.size(); ++i) {
        ASSERT_NEAR(back.baseMesh.texcoords[i].x, face.baseMesh.texcoords[i].x, 1e-4);
        ASSERT_NEAR(back.baseMesh.texcoords[i].y, face.baseMesh.texcoords[i].y, 1e-4);
    }
    const auto& m0 = *face.muscles;
    const auto& m1 = *back.muscles;
    ASSERT_EQ(m1.anchors.size(), m0.anchors.size());
    // Anchors are kept as full floats, 12 bytes each, so they must match exactly, unlike the
    // packed mesh vertices.
    for (size_t i = 0; i < m0.anchors.size(); ++i) EXPECT_TRUE(m1.anchors[i].rest == m0.anchors[i].rest);
    ASSERT_EQ(m1.restTriangles.size(), m0.restTriangles.size());
    ASSERT_EQ(m1.actions.size(), m0.actions.size());
    for (size_t a = 0; a < m0.actions.size(); ++a) {
        EXPECT_EQ(m1.actions[a].triangleIndices, m0.actions[a].triangleIndices);
        EXPECT_EQ(m1.actions[a].anchorIndices, m0.actions[a].anchorIndices);
        // A face that has just been read is at rest, with no action applied.
        EXPECT_EQ(m1.actions[a].weight, 0.0f);
    }
    EXPECT_EQ(m1.warp.count, 96u);
    ASSERT_EQ(back.fitWarp.count, 2u);
    EXPECT_TRUE(back.fitWarp.targets[1] == Point3(1, 1.2f, 1));
    // Goes beyond controls and targets: an exactly equal warped point shows that the solved warp
    // comes back as well.
    EXPECT_TRUE(back.fitWarp.Warped(Point3(0.5f, 0.5f, 0)) == face.fitWarp.Warped(Point3(0.5f, 0.5f, 0)));
    EXPECT_EQ(back.scaleFit, 0.75f);
    EXPECT_EQ(back.scaleAlign, 1.25f);
    EXPECT_TRUE(back.alignShift == face.alignShift);
    EXPECT_TRUE(back.pivot2 == face.pivot2);
    EXPECT_EQ(back.axis2.x, 1.0f);
    EXPECT_EQ(back.angle1, 0.1f);
    EXPECT_EQ(back.angle2, -0.2f);
    EXPECT_TRUE(back.hasFitting);
    ASSERT_EQ(back.texture.size(), kTextureBytes);
    double diff = 0;
    // The mean difference per byte is the measure, since JPEG may change single pixels by more.
    for (size_t i = 0; i < kTextureBytes; ++i) diff += std::abs(int(back.texture[i]) - int(face.texture[i]));
    EXPECT_LT(diff / kTextureBytes, 2.0) << "the texture differs only by JPEG loss";
}

TEST_F(FaceFileTest, LoadRefusesUnknownExtensionsAndMissingFiles) {
    const size_t vertices = face.baseMesh.vertices.size();
    testing::internal::CaptureStdout();
    // The extension is matched by case, so .OBJ is refused although .obj is accepted. The second
    // name has no extension at all.
    EXPECT_FALSE(face.Load("RES/KVA_GenericFace.OBJ"));
    EXPECT_FALSE(face.Load("RES/face"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Invalid filename for loading\nInvalid filename for loading\n");
    EXPECT_FALSE(face.Load("RES/no-such-face.fce"));
    EXPECT_FALSE(face.Load("RES/no-such-face.obj"));
    // After four refused loads the head from SetUp must still be in place.
    EXPECT_EQ(face.baseMesh.vertices.size(), vertices);

    // An OBJ replaces the meshes and muscles but keeps the texture and the fitting values.
    const auto dir = fbtest::Scratch("fce_obj");
    ASSERT_EQ(face.baseMesh.WriteObj((dir / "head.obj").string()), 0);
    // A value the OBJ cannot carry: finding 3 after the load shows that the fitting was left
    // alone.
    face.scaleAlign = 3;
    ASSERT_TRUE(face.Load((dir / "head.obj").string()));
    EXPECT_EQ(face.scaleAlign, 3.0f);
    EXPECT_EQ(face.texture.size(), kTextureBytes);
    EXPECT_TRUE(face.muscles->IsBuilt());
}

// Offsets of the items of a face file, from the writer's own pieces.
struct Layout {
    // Each field is the offset where an item starts, in file order; end is the file's length. The
    // texture item opens with its 4-byte size, so the JPEG itself starts at texture + 4.
    size_t mesh, muscles, warp, scales, texture, end;
};

// Measures the variable parts by writing each one again on its own. This holds only if f is the
// very face that produced the bytes.
Layout LayoutOf(const FaceModel& f, const std::string& bytes) {
    ByteWriter mesh, muscles, warp;
    f.baseMesh.WriteMeshBlock(mesh);
    f.muscles->Write(muscles);
    f.fitWarp.Write(warp);
    Layout l;
    l.mesh = kFceBannerBytes;
    l.muscles = l.mesh + mesh.Data().size();
    l.warp = l.muscles + muscles.Data().size();
    l.scales = l.warp + warp.Data().size();
    // 8 bytes are two floats; 68 are five vectors of 12 bytes plus two angles of 4.
    l.texture = l.scales + 8 + 68;  // two scales, five vectors and two angles
    l.end = bytes.size();
    return l;
}

// Damages a good file in one place per case, then reads it into a loaded face. A failed read must
// leave that face as it was, so nothing may be handed over until the whole file has been accepted.
TEST_F(FaceFileTest, DamagedFilesFailAndLeaveTheFaceUnchanged) {
    ByteWriter w;
    face.WriteFce(w);
    const std::string good = w.Data();
    const Layout l = LayoutOf(face, good);
    // These overwrite bytes in place and keep the length, so the offsets in the layout stay valid.
    const auto put32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
    const auto put16 = [](std::string& s, size_t at, uint16_t v) { std::memcpy(&s[at], &v, 2); };
    const size_t nv = face.baseMesh.vertices.size(), nt = face.baseMesh.texcoords.size(),
                 nn = face.baseMesh.normals.size();
    // Start of the face data: 20 bytes of mesh header, then 6 per vertex, 4 per texture coordinate
    // and 3 per normal. With 10 vertices, 4 coordinates and 2 normals it would be 20 + 60 + 16 + 6
    // = 102 bytes into the mesh.
    const size_t faceFields = l.mesh + 20 + nv * 6 + nt * 4 + nn * 3;

    struct Case {
        std::string name;
        std::string bytes;
    };
    std::vector<Case> cases;
    // The number is how many bytes are kept, so the cuts fall both between items and in the middle
    // of them.
    for (const auto& [name, at] : std::vector<std::pair<const char*, size_t>>{
             {"cut in the banner", 100},
             {"cut after the banner", l.mesh},
             {"cut in the mesh counts", l.mesh + 7},
             {"cut in the vertices", l.mesh + 20 + 9},
             {"cut in the faces", faceFields + 40},
             {"cut before the muscles", l.muscles},
             {"cut in the anchors", l.muscles + 30},
             {"cut in the actions", l.warp - 10},
             {"cut before the warp", l.warp},
             {"cut in the scales", l.scales + 3},
             {"cut in the transform", l.scales + 20},
             {"cut before the texture count", l.texture},
             {"cut in the texture", l.texture + 4 + 500},
             {"one byte short", l.end - 1},
         })
        cases.push_back({name, good.substr(0, at)});
    for (const auto& [name, at] : std::vector<std::pair<const char*, size_t>>{
             {"vertex count 0xFFFFFFFF", l.mesh},
             {"face count 0xFFFFFFFF", l.mesh + 12},
             {"anchor count 0xFFFFFFFF", l.muscles},
             {"warp count 0xFFFFFFFF", l.warp},
             {"texture size 0xFFFFFFFF", l.texture},
         }) {
        std::string b = good;
        // No file of this length can hold so many items. A 32-bit product of such a count and an
        // item size would wrap round, so a reader cannot rely on one to check the length.
        put32(b, at, 0xFFFFFFFFu);
        cases.push_back({name, b});
    }
    {
        std::string b = good;
        put16(b, faceFields + 2, 65535);  // vertex index of the first face
        cases.push_back({"face vertex index 65535", b});
        b = good;
        // Valid indices run from 0 to nt - 1, which makes nt the smallest bad one.
        put16(b, faceFields + 32 * 5 + 6 + 1 * 2, uint16_t(nt));  // texture index one past the list
        cases.push_back({"texture index past the list", b});
        b = good;
        put32(b, l.muscles, 0);  // no anchors: the actions' anchor indices point nowhere
        cases.push_back({"anchor index past the list", b});
        b = good;
        // The 4-byte size before it stays right, so the length checks pass and the decoder has to
        // be the one that refuses.
        std::memset(&b[l.texture + 4], 0x55, 64);  // the JPEG header
        cases.push_back({"texture not a JPEG", b});
    }
    {
        // Consistent files that ask for more warp controls than a face has: each is a system solved
        // at once, so the count would choose the reading's time and memory.
        std::string b = good;
        uint32_t anchors = 0;
        std::memcpy(&anchors, &b[l.muscles], 4);
        // Adds one zero point of three floats behind the last anchor, then raises the count to
        // match, so the length gives no hint that something is wrong.
        b.insert(l.muscles + 4 + anchors * 12, std::string(12, '\0'));
        put32(b, l.muscles, anchors + 1);
        cases.push_back({"one anchor more than the head has", b});
        b = good;
        uint32_t controls = 0;
        std::memcpy(&controls, &b[l.warp], 4);
        // Brings the total to 32, one above the 31 feature points: a warp with c controls gains 32
        // - c.
        const uint32_t more = kFeaturePointCount + 1 - controls;
        // The warp opens with four counts of 4 bytes. All are raised alike, so they still agree
        // with each other and with the bytes added next.
        for (int k = 0; k < 4; ++k) put32(b, l.warp + 4 * k, controls + more);
        b.insert(l.warp + 16, std::string(4 * more * 12, '\0'));  // more points in each of the four lists
        cases.push_back({"fitting warp with more controls than feature points", b});
    }
    for (const Case& c : cases) {
        FaceModel f;
        ASSERT_TRUE(f.Load(kGenericFacePath));
        // A marker value that differs from the file's contents would be overwritten by a read that
        // stores its results too early.
        f.scaleFit = 0.5f;
        ByteReader in(c.bytes);
        EXPECT_FALSE(f.ReadFce(in)) << c.name;
        EXPECT_EQ(f.baseMesh.vertices.size(), nv) << c.name;
        EXPECT_EQ(f.scaleFit, 0.5f) << c.name;
        EXPECT_TRUE(f.baseMesh.vertices[416].Position() == face.baseMesh.vertices[416].Position()) << c.name;
        EXPECT_EQ(f.texture.size(), kTextureBytes) << c.name;
    }
    // Any 255 banner bytes are accepted.
    std::string other = good;
    // Overwrites the whole banner and nothing after it: the reader skips these bytes without using
    // them to recognise the format.
    std::memset(&other[0], 'x', 255);
    FaceModel f;
    ByteReader in(other);
    EXPECT_TRUE(f.ReadFce(in));

    // A texture that is not 800 x 800 is refused.
    std::vector<unsigned char> small(16 * 16 * 3, 128), jpeg(64 * 1024);
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(16, 16, small.data(), "RGB"),
                                                         DeleteKVAImage);
    int n = 0;
    ASSERT_TRUE(img->Encode("JPG", jpeg.data(), jpeg.size(), &n));
    // Keeps everything before the texture and appends a true size and a sound JPEG, so the 16 x 16
    // dimensions are the only ground for refusal.
    std::string wrongSize = good.substr(0, l.texture);
    const uint32_t size = uint32_t(n);
    wrongSize.append(reinterpret_cast<const char*>(&size), 4);
    wrongSize.append(reinterpret_cast<const char*>(jpeg.data()), size_t(n));
    ByteReader in2(wrongSize);
    EXPECT_FALSE(f.ReadFce(in2));
}

// Two materials, one with a texture; the object file keeps them.
TEST(ObjectFile, ImportAndRoundTrip) {
    const auto dir = fbtest::Scratch("object");
    std::vector<unsigned char> rgb(8 * 8 * 3);
    // Counts up in steps of 3 and wraps at 256: byte 86 would be 258 and becomes 2. The result is
    // a picture with some variation instead of one flat colour.
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 3);
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(8, 8, rgb.data(), "RGB"),
                                                         DeleteKVAImage);
    ASSERT_TRUE(img->Save((dir / "lens.jpg").string().c_str()));
    dova::writeFileAtomic((dir / "glasses.mtl").string(),
                          "newmtl frame\nKa 0.1 0.2 0.3\nKd 0.4 0.5 0.6\nKs 0.7 0.8 0.9\nNs 10\nd 0.5\n"
                          "newmtl lens\nmap_Kd lens.jpg\n");
    // The first face comes before any usemtl and the last follows an unknown name; both must get
    // material -1, so an unknown name does not keep the previous material. The two between them
    // take lens (1) and frame (0), numbered by their order in the library, not by first use.
    dova::writeFileAtomic(
        (dir / "glasses.obj").string(),
        "mtllib glasses.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\nvt 0 0\nvt 1 1\n"
        "f 1/1/1 2/2/1 3/1/1\nusemtl lens\nf 2/1/1 4/2/1 3/1/1\nusemtl frame\nf 1/1/1 3/1/1 4/1/1\n"
        "usemtl nothing\nf 1/1/1 4/1/1 2/1/1\n");
    AccessoryObject obj;
    // The folder of an OBJ named with backslashes holds its library.
    std::string backslashed = (dir / "glasses.obj").string();
    std::replace(backslashed.begin(), backslashed.end(), '/', '\\');
    // The replacement also turned the leading slash; without it the name would no longer be an
    // absolute path.
    backslashed[0] = '/';
    ASSERT_TRUE(obj.ImportObj(backslashed));
    ASSERT_EQ(obj.materials.size(), 2u);
    ASSERT_EQ(obj.mesh.faces.size(), 4u);
    EXPECT_EQ(obj.mesh.faces[0].material, -1);
    EXPECT_EQ(obj.mesh.faces[1].material, 1);
    EXPECT_EQ(obj.mesh.faces[2].material, 0);
    EXPECT_EQ(obj.mesh.faces[3].material, -1);
    EXPECT_EQ(obj.MaterialIndex("lens"), 1);
    EXPECT_EQ(obj.MaterialIndex("glass"), -1);
    const Material& frame = obj.materials[0];
    EXPECT_EQ(frame.hasTexture, 0);
    EXPECT_FLOAT_EQ(frame.Kd[1], 0.5f);
    // The fourth component is the opacity: the library's "d 0.5" is copied into Ka and Ks beside
    // their own three colours.
    EXPECT_FLOAT_EQ(frame.Ka[3], 0.5f);
    EXPECT_FLOAT_EQ(frame.Ks[3], 0.5f);
    EXPECT_FLOAT_EQ(frame.Ns, 10);
    // A reference into obj.materials, still used after the file is read back, so that list must
    // not change before then.
    const Material& lens = obj.materials[1];
    EXPECT_EQ(lens.hasTexture, 1);
    EXPECT_EQ(lens.textureFile, "lens.jpg");
    ASSERT_GT(lens.jpegBytes.size(), 100u);
    EXPECT_EQ(lens.jpegSize, lens.jpegBytes.size());
    EXPECT_EQ(obj.keyword, "glasses cool");

    // WriteObject takes its target from the path, so the path is moved from the source to the .kva
    // file first.
    obj.SetPath((dir / "glasses.kva").string());
    ASSERT_TRUE(obj.WriteObject());
    AccessoryObject back;
    back.SetPath(obj.path);
    ASSERT_TRUE(back.ReadObject());
    EXPECT_EQ(back.author, obj.author);
    EXPECT_EQ(back.descriptor, "Wow, cool glasses !");
    EXPECT_EQ(back.dateOfLastModification, "modification date");
    ASSERT_EQ(back.materials.size(), 2u);
    EXPECT_EQ(back.materials[0].name, "frame");
    EXPECT_FLOAT_EQ(back.materials[0].Ka[2], 0.3f);
    EXPECT_FLOAT_EQ(back.materials[0].d, 0.5f);
    EXPECT_FLOAT_EQ(back.materials[0].Ns, 32) << "Ns is not stored";
    EXPECT_EQ(back.materials[1].textureFile, "lens.jpg");
    EXPECT_EQ(back.materials[1].jpegBytes, lens.jpegBytes);
    EXPECT_EQ(back.mesh.faces.size(), 4u);
    EXPECT_EQ(back.mesh.faces[1].material, 1);
    // A fresh object, so the keyword it ends up with can only come from the header read, not from
    // the full read above.
    AccessoryObject header;
    header.SetPath(obj.path);
    ASSERT_TRUE(header.ReadHeader());
    EXPECT_EQ(header.keyword, "glasses cool");

    // Cut files fail and leave the object as it was.
    const std::string bytes = obj.ObjectBytes();
    for (size_t cut : {size_t(10), size_t(1280), size_t(1300), bytes.size() - 200, bytes.size() - 1}) {
        // Hands the reader only the first cut bytes, which acts like a shortened file without
        // copying it.
        ByteReader in(bytes.data(), cut);
        EXPECT_FALSE(back.ParseObject(in, false)) << cut;
        // back still holds the two materials and four faces of the good read; a failed parse must
        // not empty or half replace them.
        EXPECT_EQ(back.materials.size(), 2u) << cut;
        EXPECT_EQ(back.mesh.faces.size(), 4u) << cut;
    }
    AccessoryObject missing;
    missing.SetPath((dir / "none.kva").string());
    EXPECT_FALSE(missing.ReadObject());
    EXPECT_FALSE(missing.ReadHeader());
    EXPECT_FALSE(missing.ImportObj((dir / "none.obj").string()));
}

}  // namespace
