/*
 * Keeps one face as a base mesh, a working mesh that shows its current expression, and a muscle
 * model that takes the first as source and the second as destination. The muscle model refers to
 * both meshes by address, so any code that moves them between objects must set those addresses
 * again. Loading reads into temporaries first, so a file that cannot be read leaves the face as it
 * was. The fit stored with a saved face is applied to each object loaded later, which places the
 * object on the fitted head.
 */
#include "facebuilder/FaceModel.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstring>

#include "facebuilder/FaceBuilder.h"
#include "kvaimage/KvaImage.h"

namespace facebuilder {

namespace {

struct ImageDeleter {
    void operator()(KVA_Image* p) const { DeleteKVAImage(p); }
};
using ImagePtr = std::unique_ptr<KVA_Image, ImageDeleter>;

void writePoint(ByteWriter& out, float x, float y, float z) {
    out.Write(x), out.Write(y), out.Write(z);
}
template <class P>
void readPoint(ByteReader& in, P& p) {
    in.Read(p.x), in.Read(p.y), in.Read(p.z);
}

// JPEG bytes of an 800 x 800 RGB texture; empty on failure.
std::vector<unsigned char> encodeTexture(const std::vector<unsigned char>& rgb) {
    std::vector<unsigned char> out;
    if (rgb.size() != kTextureBytes) return out;
    ImagePtr img(CreateKVAImage(kTextureSide, kTextureSide, rgb.data(), "RGB"));
    if (!img->IsValid() || !img->ConvertTo24()) return out;
    // The raw pixel size serves as the capacity handed to Encode; n receives the real JPEG length,
    // and the last resize cuts off the unused tail.
    out.resize(img->PixelDataSize());
    int n = 0;
    if (!img->Encode("JPG", out.data(), out.size(), &n)) return {};
    out.resize(static_cast<size_t>(n));
    return out;
}

}  // namespace

// The type is the text after the last dot, compared case-sensitively, so "head.OBJ" is refused; a
// path without a dot is taken whole as the extension. Loading an obj replaces the mesh and the
// muscles but leaves the fit, the texture and the attached objects alone.
bool FaceModel::Load(const std::string& path) {
    const size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? path : path.substr(dot + 1);
    if (ext == "obj") {
        TriangleMesh mesh;
        if (mesh.ReadObj(path) != TriangleMesh::kReadOk) return false;
        baseMesh = std::move(mesh);
        muscles = std::make_unique<vesk3d::MuscleModel>(&baseMesh, &workMesh);
        muscles->ApplyActions();
        return true;
    }
    if (ext == "fce") {
        std::string bytes;
        if (!ReadWholeFile(path, bytes)) return false;
        ByteReader in(bytes);
        return ReadFce(in);
    }
    std::printf("Invalid filename for loading\n");
    return false;
}

// After a move from another face, the model and its muscles still point at the meshes of that
// face. This aims them at the members of this object; without it, ReadFce would leave them
// pointing into its destroyed local face.
void FaceModel::attachMuscles() {
    if (!muscles) return;
    muscles->source = &baseMesh;
    muscles->destination = &workMesh;
    for (vesk3d::Muscle& m : muscles->muscles) {
        m.source = &baseMesh;
        m.triangles = &muscles->currentTriangles;
    }
}

// Reads the blocks in the order WriteFce puts them out: banner, mesh, muscles, warp, 19 numbers (2
// scales, 5 triples, 2 angles), then the texture's length and JPEG bytes. The banner is skipped,
// not compared.
bool FaceModel::ReadFce(ByteReader& in) {
    // Everything is read into a fresh face first: a damaged file changes nothing.
    FaceModel f;
    if (!in.Skip(kFceBannerBytes)) return false;
    if (!f.baseMesh.ReadMeshBlock(in)) return false;
    f.workMesh.CopyFrom(f.baseMesh);
    f.muscles = std::make_unique<vesk3d::MuscleModel>(&f.baseMesh, &f.workMesh);
    if (!f.muscles->Read(in)) return false;
    // The fitting warp moves the head onto the photo's feature points, one control each.
    if (!f.fitWarp.Read(in, kFeaturePointCount)) return false;
    // These reads are not tested one by one; in.Failed() further down catches a short file before
    // anything is taken over.
    in.Read(f.scaleFit), in.Read(f.scaleAlign);
    readPoint(in, f.alignShift), readPoint(in, f.pivot1), readPoint(in, f.axis1);
    readPoint(in, f.pivot2), readPoint(in, f.axis2);
    in.Read(f.angle1), in.Read(f.angle2);
    uint32_t n = 0;
    // The length comes from the file, so it is checked against the bytes left before the decoder
    // uses it. Zero is valid and means a face without a texture.
    if (!in.Read(n) || !in.Has(n, 1)) return false;
    if (n > 0) {
        ImagePtr img(CreateKVAImage());
        if (!img->LoadFromMemory(in.Current(), n) || !img->ConvertTo24()) return false;
        // Other sizes are refused because encodeTexture accepts only kTextureBytes and could not
        // save them again.
        if (img->Width() != kTextureSide || img->Height() != kTextureSide) return false;
        f.texture.resize(img->PixelDataSize());
        img->CopyRgb(f.texture.data());
        // The decoder was given a pointer, which does not advance the reader, so the JPEG bytes
        // are stepped over here.
        in.Skip(n);
    }
    if (in.Failed()) return false;
    f.muscles->ApplyActions();

    // No step below returns false, so the face changes completely or not at all. attachMuscles has
    // to follow the move of the muscles, as it works on the model this face now owns.
    baseMesh = std::move(f.baseMesh);
    workMesh = std::move(f.workMesh);
    muscles = std::move(f.muscles);
    attachMuscles();
    fitWarp = std::move(f.fitWarp);
    texture = std::move(f.texture);
    scaleFit = f.scaleFit;
    scaleAlign = f.scaleAlign;
    alignShift = f.alignShift;
    pivot1 = f.pivot1;
    axis1 = f.axis1;
    pivot2 = f.pivot2;
    axis2 = f.axis2;
    angle1 = f.angle1;
    angle2 = f.angle2;
    hasFitting = true;
    return true;
}

std::vector<unsigned char> FaceModel::TextureJpeg() const {
    return encodeTexture(texture);
}

void FaceModel::WriteFce(ByteWriter& out) const {
    WriteFce(out, encodeTexture(texture));
}

void FaceModel::WriteFce(ByteWriter& out, const std::vector<unsigned char>& jpeg) const {
    out.Field(kFceBanner, kFceBannerBytes);
    baseMesh.WriteMeshBlock(out);
    if (muscles) {
        muscles->Write(out);
    } else {
        // ReadFce reads a muscle block unconditionally, so a face without muscles still writes
        // three zero words in its place.
        for (int i = 0; i < 3; ++i) out.Write(uint32_t(0));
    }
    fitWarp.Write(out);
    out.Write(scaleFit), out.Write(scaleAlign);
    for (const auto* p : {&alignShift, &pivot1}) writePoint(out, p->x, p->y, p->z);
    writePoint(out, axis1.x, axis1.y, axis1.z);
    writePoint(out, pivot2.x, pivot2.y, pivot2.z);
    writePoint(out, axis2.x, axis2.y, axis2.z);
    out.Write(angle1), out.Write(angle2);
    out.Write(uint32_t(jpeg.size()));
    out.Bytes(jpeg.data(), jpeg.size());
}

bool FaceModel::WriteFce(const std::string& path) const {
    const std::vector<unsigned char> jpeg = encodeTexture(texture);
    // A texture that fails to encode would be stored with length 0 and read back as a face without
    // one, so saving stops before the file is touched.
    if (!texture.empty() && jpeg.empty()) return false;
    ByteWriter out;
    WriteFce(out, jpeg);
    return WriteFileReplacing(path, out.Data());
}

// Both meshes and the muscles share one coordinate space; scaling only some of them would make the
// next ApplyActions mix old and new positions.
void FaceModel::Scale(float s) {
    baseMesh.Scale(s);
    workMesh.Scale(s);
    if (muscles) muscles->Scale(s);
}

void FaceModel::Translate(const Vector3& v) {
    baseMesh.Translate(v);
    workMesh.Translate(v);
    if (muscles) muscles->Translate(v);
}

void FaceModel::RotateX(float a) {
    baseMesh.RotateX(a);  // the working mesh follows at the next ApplyActions
    if (muscles) muscles->RotateX(a);
}

void FaceModel::RotateY(float a) {
    baseMesh.RotateY(a);
    workMesh.RotateY(a);
    if (muscles) muscles->RotateY(a);
}

void FaceModel::RotateZ(float a) {
    baseMesh.RotateZ(a);
    workMesh.RotateZ(a);
    if (muscles) muscles->RotateZ(a);
}

void FaceModel::Rotate(float x, float y, float z, float a) {
    // A zero axis has no direction to turn about, and a zero angle changes nothing.
    if ((x == 0 && y == 0 && z == 0) || a == 0) return;
    const Vector3 axis(x, y, z);
    baseMesh.Rotate(axis, a);
    workMesh.Rotate(axis, a);
    if (muscles) muscles->Rotate(axis, a);
}

// Warps the base mesh in place, then resets the working mesh to it, which drops the shown
// expression until ApplyActions runs again. The muscles get the same warp so that they stay with
// the skin. If the warp fails, the working mesh and the muscles are not touched.
bool FaceModel::ApplyFitWarp(RbfWarp& warp) {
    if (!warp.WarpMesh(baseMesh, baseMesh)) return false;
    workMesh.CopyFrom(baseMesh);
    if (muscles) muscles->ApplyWarp(warp);
    return true;
}

int FaceModel::ActionCount() const {
    return muscles ? muscles->ActionCount() : 0;
}
float FaceModel::ActionWeight(int i) const {
    return muscles ? muscles->ActionWeight(i) : 0.0f;
}
void FaceModel::SetActionWeight(int i, float w) {
    if (muscles) muscles->SetActionWeight(i, w);
}
bool FaceModel::ApplyActions() {
    return muscles && muscles->ApplyActions();
}
bool FaceModel::RebuildMuscles() {
    if (!muscles) return false;
    return muscles->Build();
}

void FaceModel::CopyWorkTexcoordsToBase() {
    baseMesh.texcoords = workMesh.texcoords;
}
void FaceModel::SetTexcoords(bool base, const std::vector<Vec2>& list) {
    (base ? baseMesh : workMesh).texcoords = list;
}

// Replaces the meshes inside the same members, so the muscle model's pointers stay valid; the
// muscles themselves are not rebuilt.
bool FaceModel::ReadMeshOnly(ByteReader& in) {
    TriangleMesh m;
    if (!m.ReadMeshBlock(in)) return false;
    baseMesh = std::move(m);
    workMesh.CopyFrom(baseMesh);
    return true;
}

// Repeats the stored fit on a mesh: warp, scale, shift, then a turn about pivot1 and one about
// pivot2. Each translation joins two steps. In one dimension, with warped x = 3, scale 2, shift 1,
// pivots 2 and 5 and no turns: 6 - 1 - 2 = 3, then 3 + 2 - 5 = 0, then 0 + 5 = 5, which is 6 - 1.
void FaceModel::CarryOntoFace(TriangleMesh& mesh) {
    fitWarp.WarpMesh(mesh, mesh);
    mesh.Scale(scaleAlign);
    mesh.Translate(-alignShift.AsVector() - pivot1.AsVector());
    if (axis1.Length() != 0 && angle1 != 0) mesh.Rotate(axis1, angle1);
    mesh.Translate(pivot1 - pivot2);
    if (axis2.Length() != 0 && angle2 != 0) mesh.Rotate(axis2, angle2);
    mesh.Translate(pivot2.AsVector());
}

// The old object in a slot is given up only once the new one has been read. The accessory list
// grows without a check for duplicates; HasAccessory answers that question.
bool FaceModel::LoadObject(Slot slot, const std::string& path) {
    auto obj = std::make_unique<AccessoryObject>();
    obj->SetPath(path);
    if (!obj->ReadObject()) return false;
    CarryOntoFace(obj->mesh);
    switch (slot) {
        case Slot::Top:
            topObject = std::move(obj);
            break;
        case Slot::Fixed1:
            fixedObject1 = std::move(obj);
            break;
        case Slot::Fixed2:
            fixedObject2 = std::move(obj);
            break;
        case Slot::Hinged:
            hingedObject = std::move(obj);
            break;
        case Slot::Accessory:
            accessories.push_back(std::move(*obj));
            break;
    }
    return true;
}

bool FaceModel::RemoveAccessory(size_t index) {
    if (index >= accessories.size()) return false;
    accessories.erase(std::next(accessories.begin(), static_cast<long>(index)));
    return true;
}

bool FaceModel::RemoveAccessory(const std::string& path) {
    for (auto it = accessories.begin(); it != accessories.end(); ++it)
        if (it->path == path) {
            accessories.erase(it);
            return true;
        }
    return false;
}

// Reads the candidate's header from disk, so a different file with the same keyword also counts as
// present. If the header cannot be read, only the path is compared.
bool FaceModel::HasAccessory(const std::string& path) const {
    AccessoryObject candidate;
    candidate.SetPath(path);
    const bool header = candidate.ReadHeader();
    for (const AccessoryObject& a : accessories)
        if (a.path == path || (header && a.keyword == candidate.keyword)) return true;
    return false;
}

void FaceModel::DrawWork() const {
    glPushMatrix();
    glEnable(GL_CULL_FACE);
    workMesh.DrawShaded(GL_TRIANGLES);
    glPopMatrix();
}

void FaceModel::DrawWorkFilled() const {
    workMesh.DrawShaded(GL_TRIANGLES);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

void FaceModel::DrawWorkTextured(unsigned tex) const {
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glDisable(GL_LIGHTING);
    glColor4f(1, 1, 1, 1);
    glEnable(GL_TEXTURE_2D);
    workMesh.DrawTextured(GL_TRIANGLES, tex);
    glPopAttrib();
}

void FaceModel::DrawAll(unsigned tex) {
    glEnable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    workMesh.DrawTextured(GL_TRIANGLES, tex);
    if (fixedObject1) fixedObject1->Draw();
    if (fixedObject2) fixedObject2->Draw();
    if (hingedObject) {
        glPushMatrix();
        // The last call acts on the vertices first: the hinge line at y = 5, z = 0.7 goes to the
        // origin, the object turns, and the line goes back. A weight of 0.5 turns it by -3.25
        // degrees; without muscles the weight is 0 and it stays put.
        glTranslatef(0, 5, 0.7f);
        glRotatef(-6.5f * ActionWeight(10), 1, 0, 0);
        glTranslatef(0, -5, -0.7f);
        hingedObject->Draw();
        glPopMatrix();
    }
    for (AccessoryObject& a : accessories) a.Draw();
    if (topObject) topObject->Draw();
}

void FaceModel::DrawMarker() const {
    if (baseMesh.vertices.size() <= 339) return;
    const MeshVertex& v = baseMesh.vertices[339];
    GLUquadric* q = gluNewQuadric();
    if (!q) return;
    glPushMatrix();
    glTranslatef(v.x, v.y, v.z);
    gluSphere(q, 0.5, 20, 20);
    glPopMatrix();
    gluDeleteQuadric(q);
}

}  // namespace facebuilder
