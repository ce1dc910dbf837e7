// The face being built or loaded: a head mesh, a working copy the muscle
// model deforms, the warp that fitted the generic head to a photo, the
// 800 x 800 texture, the scales and rotations that aligned it, and attached
// objects. Serialises as the ".fce" face file.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "facebuilder/AccessoryObject.h"
#include "facebuilder/ByteIo.h"
#include "facebuilder/Maths.h"
#include "facebuilder/MuscleModel.h"
#include "facebuilder/RbfWarp.h"
#include "facebuilder/TriangleMesh.h"

namespace facebuilder {

class FittingCamera;

inline constexpr int kTextureSide = 800;
inline constexpr size_t kTextureBytes = size_t(kTextureSide) * kTextureSide * 3;
inline constexpr char kFceBanner[] = "KVA Mienformo v0.3 R08_25_2006";
inline constexpr size_t kFceBannerBytes = 255;

class FaceModel {
public:
    TriangleMesh baseMesh;
    TriangleMesh workMesh;
    std::unique_ptr<vesk3d::MuscleModel> muscles;
    RbfWarp fitWarp;
    std::unique_ptr<AccessoryObject> topObject;
    std::list<AccessoryObject> accessories;
    std::unique_ptr<AccessoryObject> fixedObject1, fixedObject2, hingedObject;
    std::vector<unsigned char> texture;  // 800 x 800 RGB, empty when none
    float scaleFit = 1, scaleAlign = 1;
    Point3 alignShift, pivot1;
    Vector3 axis1;
    Point3 pivot2;
    Vector3 axis2;
    float angle1 = 0, angle2 = 0;
    // True once the fitting and alignment values came from a face file or a build.
    bool hasFitting = false;

    FaceModel() = default;
    explicit FaceModel(const std::string& path) { Load(path); }
    FaceModel(const FaceModel&) = delete;
    FaceModel& operator=(const FaceModel&) = delete;

    // "obj": meshes and muscle model from the OBJ; "fce": everything from the
    // face file. False on another extension ("Invalid filename for loading"),
    // a file that does not open or does not read; the face is then unchanged.
    bool Load(const std::string& path);
    bool ReadFce(ByteReader& in);
    void WriteFce(ByteWriter& out) const;
    bool WriteFce(const std::string& path) const;
    // The texture as the face file stores it (JPEG; empty when it does not encode), and the
    // face file written with those bytes (encoded once when a caller needs them too).
    std::vector<unsigned char> TextureJpeg() const;
    void WriteFce(ByteWriter& out, const std::vector<unsigned char>& textureJpeg) const;

    void Scale(float s);
    void Translate(const Vector3& v);
    void RotateX(float a);
    void RotateY(float a);
    void RotateZ(float a);
    void Rotate(float x, float y, float z, float a);
    bool ApplyFitWarp(RbfWarp& warp);
    void ProjectVertices(const FittingCamera& camera);

    int ActionCount() const;
    float ActionWeight(int i) const;
    void SetActionWeight(int i, float w);
    bool ApplyActions();
    bool RebuildMuscles();

    void CopyWorkTexcoordsToBase();
    void SetTexcoords(bool base, const std::vector<Vec2>& list);
    bool ReadMeshOnly(ByteReader& in);

    enum class Slot { Top, Fixed1, Fixed2, Hinged, Accessory };
    bool LoadObject(Slot slot, const std::string& path);
    // The fitting and alignment replayed on an object mesh (no scaleFit step).
    void CarryOntoFace(TriangleMesh& mesh);
    bool RemoveAccessory(size_t index);
    bool RemoveAccessory(const std::string& path);
    void DeleteTopObject() { topObject.reset(); }
    void DeleteAllObjects() {
        topObject.reset();
        accessories.clear();
    }
    size_t AccessoryCount() const { return accessories.size(); }
    bool HasAccessory(const std::string& path) const;

    void DrawWork() const;
    void DrawWorkFilled() const;
    void DrawWorkTextured(unsigned texture) const;
    void DrawAll(unsigned texture);
    void DrawMarker() const;

private:
    void attachMuscles();
};

}  // namespace facebuilder
