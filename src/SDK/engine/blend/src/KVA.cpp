/*
 * Builds blend-shape data by comparing a neutral OBJ mesh with one OBJ file per expression.
 * doOptimizeOBJ drives the work: it forms the file names for the face, mouth and eyes parts, lets
 * buildShapes collect the moved vertices of each part, chains the resulting records as siblings
 * and has writeOptimizeX save them as text. The neutral meshes must be loaded beforehand, for
 * instance with loadObjFilePN, and stay owned by the caller. The remaining loaders pass through
 * the shared XTextParser instance, so their results depend on its state.
 */
#include "engine/KVA.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "base/Path.h"
#include "engine/XTextParser.h"

using dova::blend::setName;

// The position fixes both the file name and the shape number: "BrowFurrow" at index 2 is read from
// BrowFurrow.obj and becomes shape 3. Reordering the list would make existing weights drive other
// expressions.
const char* const CKVA::kExpressions[CKVA::kExpressionCount] = {
    "MouthAh", "MouthOh",    "BrowFurrow", "BrowRaiseL", "BrowRaiseR", "EyeCloseL",     "EyeCloseR",
    "MouthEh", "MouthFrown", "MouthPullL", "MouthPullR", "MouthSmile", "MouthSmileOpen"};

namespace {

template <class T>
void freeList(T* node) {
    while (node) {
        T* n = node->next;
        delete node;
        node = n;
    }
}

void clearMesh(CObjMeshData* m) {
    freeList(m->positions);
    freeList(m->texCoords);
    freeList(m->normals);
    *m = CObjMeshData{};
}

template <class T>
T** tailOf(T** head) {
    while (*head) head = &(*head)->next;
    // Returns the address of the null link at the end, so an append is the same assignment for an
    // empty list and a filled one.
    return head;
}

}  // namespace

// Appends to whatever lists the target already holds. The result says only that the file could be
// opened; a file without vertices still returns true.
bool CKVA::readObjMesh(const char* path, CObjMeshData* target, int withNormals) {
    if (!path || !target) return false;
    FILE* f = dova::openFile(path, "r");
    if (!f) return false;
    ObjVec3** pos = tailOf(&target->positions);
    ObjVec2** tex = tailOf(&target->texCoords);
    ObjVec3** nrm = tailOf(&target->normals);
    char word[512];
    float slot[3] = {0.f, 0.f, 0.f};  // slots a line does not fill keep an earlier line's values
    bool stop = false;
    while (!stop) {
        // The scan goes by words, not lines. For "vt 0.5 0.25" the third number fails on the next
        // line's keyword, which is then read whole by the next call. Words that match no keyword
        // are passed over.
        int got = std::fscanf(f, "%511s %f %f %f", word, &slot[0], &slot[1], &slot[2]);
        if (got == EOF || got < 1) break;
        if (std::strcmp(word, "v") == 0) {
            *pos = new ObjVec3{slot[0], slot[1], slot[2]};
            pos = &(*pos)->next;
        } else if (std::strcmp(word, "vn") == 0) {
            *nrm = new ObjVec3{slot[0], slot[1], slot[2]};
            nrm = &(*nrm)->next;
            // Without normals the caller needs positions only, so reading ends at the first "vn".
            // Any "v" line after that point is not read.
            if (withNormals == 0) stop = true;
        } else if (std::strcmp(word, "vt") == 0) {
            *tex = new ObjVec2{slot[0], slot[1]};
            tex = &(*tex)->next;
        } else if (std::strcmp(word, "f") == 0) {
            stop = true;
        }
    }
    std::fclose(f);
    return true;
}

// The caller owns the mesh and gives it back through freeObj. On failure *out is left as it was.
bool CKVA::loadObjFilePN(char* path, void** out) {
    if (!out) return false;
    auto* mesh = new CObjMeshData;
    if (!readObjMesh(path, mesh, 1)) {
        delete mesh;
        return false;
    }
    *out = mesh;
    return true;
}

void CKVA::freeObj(void* mesh) {
    if (!mesh) return;
    auto* m = static_cast<CObjMeshData*>(mesh);
    clearMesh(m);
    delete m;
}

void CKVA::freeOptimize(void* data) {
    COptimizeData::freeTree(static_cast<COptimizeData*>(data));
}

// Merges all expressions of one part into a single list sorted by vertex. A vertex 5 that moves in
// shapes 1 and 3 gets one entry with two offsets. The result tells whether a file was read, not
// whether something moved; for that, test record->mesh.
bool CKVA::buildShapes(const char* part, const char* const* paths, int count, const CObjMeshData* neutral,
                       COptimizeData* record) {
    if (!neutral || !part || !record) return false;
    int shape = 1;
    bool anyRead = false;
    ShapeEntry* entries = nullptr;
    // The shape number advances even when a file cannot be read, so a missing expression does not
    // renumber the ones after it.
    for (int k = 0; k < count; ++k, ++shape) {
        CObjMeshData expr;
        if (!readObjMesh(paths[k], &expr, 0)) continue;
        anyRead = true;
        // Vertex indices rise within one expression: the merge resumes where it stopped.
        ShapeEntry** at = &entries;
        uint32_t i = 0;
        // Vertices are paired by position in the file, and the walk ends with the shorter list.
        // Both meshes therefore need the same vertex order.
        for (const ObjVec3 *n = neutral->positions, *e = expr.positions; n && e;
             n = n->next, e = e->next, ++i) {
            if (n->x == e->x && n->y == e->y && n->z == e->z) continue;
            auto* off = new ShapeOffset;
            off->shape = shape;
            off->dx = e->x - n->x;
            off->dy = e->y - n->y;
            off->dz = e->z - n->z;
            while (*at && (*at)->vertex < i) at = &(*at)->next;
            // Appending at the tail keeps the shape numbers of an entry rising, as the expressions
            // are visited in that order.
            if (*at && (*at)->vertex == i) {
                ShapeOffset** t = tailOf(&(*at)->offsets);
                *t = off;
            } else {
                auto* entry = new ShapeEntry;
                entry->vertex = i;
                entry->offsets = off;
                entry->next = *at;
                *at = entry;
            }
        }
        clearMesh(&expr);
    }
    if (!entries) return anyRead;
    setName(record->name, part, std::strlen(part));
    record->mesh = new OptimizeMesh;
    std::string meshName = std::string(part) + "Shape";
    setName(record->mesh->name, meshName.data(), meshName.size());
    record->mesh->vertexEntries = entries;
    return anyRead;
}

namespace {

void appendFormat(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void appendFormat(std::string& out, const char* format, ...) {
    char buf[512];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    // vsnprintf returns the full length even when it had to cut. A result of 600 must append only
    // the 511 characters that are in the buffer.
    if (n > 0) out.append(buf, size_t(n) < sizeof buf ? size_t(n) : sizeof buf - 1);
}

}  // namespace

bool CKVA::writeOptimizeX(const char* folder, const COptimizeData* first) {
    if (!folder || !first) return false;
    std::string path = std::string(folder) + "/optimize.x";
    if (path.size() > 511) return false;
    // Line ends are CRLF; the closing "}" has none. The file is replaced whole (temporary
    // file and rename), so a failed write leaves the previous one.
    std::string text;
    appendFormat(text, "%s %s %s\r\n", "Frame", "Head", "{");
    for (const COptimizeData* r = first; r; r = r->sibling) {
        if (!r->mesh) continue;  // a part without moved vertices has nothing to write
        appendFormat(text, "\t%s %s %s\r\n", "Frame", r->name, "{");
        appendFormat(text, "\t\t%s %s %s\r\n", "Mesh", r->mesh->name, "{");
        for (const ShapeEntry* e = r->mesh->vertexEntries; e; e = e->next) {
            // An entry for vertex 5 with shape 1 becomes "5_1:0.100000,0.000000,-0.200000;",
            // further offsets following on the same line. Six decimals are kept, so an offset of
            // 0.0000001 is saved as zero.
            appendFormat(text, "\t\t\t%d%s", static_cast<int>(e->vertex), "_");
            for (const ShapeOffset* o = e->offsets; o; o = o->next)
                appendFormat(text, "%d%s%f%s%f%s%f%s", o->shape, ":", double(o->dx), ",", double(o->dy), ",",
                             double(o->dz), ";");
            text += "\r\n";
        }
        appendFormat(text, "\t\t%s\r\n", "}");
        appendFormat(text, "\t%s\r\n", "}");
    }
    text += "}";
    return dova::writeFileAtomic(path, text);
}

// On success the caller owns the record chain and releases it with freeOptimize. Success means
// that at least one part has moved vertices; a failed write of the text file does not change the
// result.
bool CKVA::doOptimizeOBJ(char* folder, int count, void* faceMesh, void* mouthMesh, void* eyesMesh,
                         void** out) {
    if (out) *out = nullptr;
    if (!faceMesh || !out || !folder) return false;
    if (count < 0) count = 0;
    if (count > kExpressionCount) count = kExpressionCount;

    // The face files carry no suffix: shape 1 is MouthAh.obj for the face, MouthAh_mouth.obj for
    // the mouth and MouthAh_eyes.obj for the eyes.
    static const char* const kParts[3] = {"face", "mouth", "eyes"};
    void* meshes[3] = {faceMesh, mouthMesh, eyesMesh};
    std::vector<std::string> paths[3];
    for (int p = 0; p < 3; ++p)
        for (int k = 0; k < count; ++k)
            paths[p].push_back(std::string(folder) + "/" + kExpressions[k] +
                               (p == 0 ? "" : std::string("_") + kParts[p]) + ".obj");

    COptimizeData* first = nullptr;
    COptimizeData* last = nullptr;
    for (int p = 0; p < 3; ++p) {
        if (!meshes[p]) continue;
        std::vector<const char*> ptrs;
        for (auto& s : paths[p]) ptrs.push_back(s.c_str());
        auto* record = new COptimizeData;
        // A part whose expressions all equal its neutral mesh has nothing to write: left out.
        if (!buildShapes(kParts[p], ptrs.data(), count, static_cast<CObjMeshData*>(meshes[p]), record) ||
            !record->mesh) {
            freeOptimize(record);
            continue;
        }
        (last ? last->sibling : first) = record;
        last = record;
    }
    if (!first) return false;
    *out = first;
    // Expression files go only once the data is safely on disk.
    if (writeOptimizeX(folder, first)) {
        // Once these files are gone, a second call on the same folder finds no expression to read
        // and returns false.
        for (int k = 0; k < count; ++k)
            for (int p = 0; p < 3; ++p) dova::deleteFile(paths[p][k]);
    }
    return true;
}

// Hands out a pointer to a function-level static list that all CKVA objects share, so the caller
// must not delete it.
bool CKVA::loadObjFile(char* path, void** out) {
    // The list belongs to the parser instance and stays valid until the next call.
    static std::vector<XMeshRecord*> list;
    XTextParser& parser = XTextParser::forKVA();
    parser.reset();
    list.clear();
    if (!parser.parseFile(path, &list)) return false;
    if (out) *out = &list;
    return true;
}

bool CKVA::loadVertexDuplicationIndices(char* path, void** out) {
    XTextParser& parser = XTextParser::forKVA();
    // Without a new chain the parsed records would be linked behind those an earlier caller
    // already holds.
    parser.startChain();
    CVertexDuplicationIndices* head = nullptr;
    if (!parser.parseVertexDuplicationIndices(path, &head)) return false;
    if (out) *out = head;
    return true;
}

// Empties the record but keeps the node itself, so its name and its link to the next record stay
// usable. The zero counts keep loops away from the released array.
void CKVA::freeVertexDuplicationIndices(void* record) {
    if (!record) return;
    auto* r = static_cast<CVertexDuplicationIndices*>(record);
    r->indexCount = 0;
    r->originalVertexCount = 0;
    delete[] r->indices;
    r->indices = nullptr;
}
