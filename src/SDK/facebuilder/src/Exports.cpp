// The library's whole boundary: three plain C functions. Each catches
// everything, prints what went wrong and answers failure.
#include <cstdio>
#include <exception>

#include "facebuilder/FaceBuilder.h"

namespace {
// Passes on the bool that fn returns. C callers cannot handle a C++ exception, so none may leave
// an exported function; name tells in the printed line which call failed.
template <class Fn>
bool guarded(const char* name, Fn&& fn) {
    try {
        return fn();
    } catch (const std::exception& e) {
        std::printf("%s: %s\n", name, e.what());
    } catch (...) {
        std::printf("%s: unexpected failure\n", name);
    }
    return false;
}
}  // namespace

extern "C" {

// The result is dropped because the signature is void, so a caller learns of a failure only from
// the printed line. The featurePoints array is also written to, not just read.
void build_ZamoFace(const char* faceModelPath, float* featurePoints, const char* photoPath,
                    const char* outputBase) {
    guarded("build_ZamoFace",
            [&] { return facebuilder::BuildFace(faceModelPath, featurePoints, photoPath, outputBase); });
}

bool deformAcc(const char* facePath, const char* accessoryPath, const char* outputPath) {
    return guarded("deformAcc",
                   [&] { return facebuilder::DeformAccessory(facePath, accessoryPath, outputPath); });
}

bool EstimatePoints(const char* photoPath, float* points) {
    return guarded("EstimatePoints", [&] { return facebuilder::EstimateFeaturePoints(photoPath, points); });
}

}  // extern "C"
