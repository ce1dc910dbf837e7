// The photo face builder's exports (libDLL_quandel.so). Paths are narrow
// UTF-8; relative ones resolve against the application root. Each prints
// what went wrong and never throws.
#pragma once

extern "C" {
// Photo + 31 feature points (62 floats, pixels, y down) -> outputBase + ".fce",
// ".jpg" and ".obj". Every y is rewritten to photo height - y.
void build_ZamoFace(const char* faceModelPath, float* featurePoints, const char* photoPath,
                    const char* outputBase);
// Carries an accessory OBJ modelled on the generic head onto a built face.
bool deformAcc(const char* facePath, const char* accessoryPath, const char* outputPath);
// Feature points from "featurePtConfig.txt" for a photo; at most 31 (62 floats).
bool EstimatePoints(const char* photoPath, float* points);
}
