#pragma once
// Blend-shape ("optimize") data: per named mesh, per vertex, a list of
// (shape number, dx, dy, dz) offsets. Text form is a frame tree, binary form a
// flat mesh list.
#include <cstddef>
#include <cstdint>

struct ShapeOffset {
    int32_t shape = 0;
    float dx = 0.f, dy = 0.f, dz = 0.f;
    ShapeOffset* next = nullptr;
};

struct ShapeEntry {
    uint32_t vertex = 0;
    uint32_t offsetCount = 0;
    ShapeOffset* offsets = nullptr;
    ShapeEntry* next = nullptr;
};

struct FrameMatrixRecord {
    int32_t key = 0;
    float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    FrameMatrixRecord* next = nullptr;
};

struct OptimizeMesh {
    char name[512] = {};
    ShapeEntry* vertexEntries = nullptr;
    ShapeEntry* normalEntries = nullptr;
    uint32_t vertexEntryCount = 0;
    uint32_t normalEntryCount = 0;
};

struct BinaryShapeOffset {
    uint32_t shape = 0;
    float dx = 0.f, dy = 0.f, dz = 0.f;
};

struct BinaryShapeEntry {
    uint32_t offsetCount = 0;
    uint32_t vertex = 0;
    BinaryShapeOffset* offsets = nullptr;
};

struct OptimizeBinaryMesh {
    char name[512] = {};
    int32_t entryCount = 0;
    BinaryShapeEntry* entries = nullptr;
    OptimizeBinaryMesh* next = nullptr;
};

struct COptimizeBinaryData {
    OptimizeBinaryMesh* meshes = nullptr;
    ~COptimizeBinaryData();
};

struct COptimizeData {
    char name[512] = {};
    FrameMatrixRecord* matrices = nullptr;
    OptimizeMesh* mesh = nullptr;
    COptimizeData* sibling = nullptr;
    COptimizeData* child = nullptr;

    // Reader A (character reader); the result (or null) goes to *out.
    static void readText(const char* path, COptimizeData** out);
    static void readTextFromMemory(const char* text, COptimizeData** out);
    // Reader B (tokenizing reader).
    static bool readXText(const char* path, COptimizeData** out);
    static bool readXTextFromMemory(const char* text, COptimizeData** out);

    static bool writeBinary(const char* path, const COptimizeData* data);
    static bool readBinary(const char* path, COptimizeBinaryData** out);

    // Frees a record with everything reachable from it (siblings and children too).
    static void freeTree(COptimizeData* data);
};

namespace dova::blend {

void freeEntries(ShapeEntry* entry);
// Copies at most 511 characters into a name field.
void setName(char (&field)[512], const char* text, size_t length);

}  // namespace dova::blend
