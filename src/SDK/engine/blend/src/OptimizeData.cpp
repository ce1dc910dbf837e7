/*
 * Saves blend-shape trees in a compact binary form, loads that form, and releases both kinds of
 * data. writeBinary flattens the tree: it stores the name and vertex entries of meshes that have
 * some, while frame names, matrices, normals and nesting are not stored. readBinary therefore
 * returns a plain list of meshes rather than a tree. Writer and Reader fix the byte layout between
 * them, so a change to one needs the same change in the other.
 */
#include "engine/OptimizeData.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "base/Path.h"

namespace dova::blend {

void freeEntries(ShapeEntry* entry) {
    while (entry) {
        ShapeOffset* o = entry->offsets;
        while (o) {
            ShapeOffset* n = o->next;
            delete o;
            o = n;
        }
        ShapeEntry* n = entry->next;
        delete entry;
        entry = n;
    }
}

// Cutting at 511 characters leaves room for the terminator. A zero length gives an empty name
// without touching text.
void setName(char (&field)[512], const char* text, size_t length) {
    if (length > 511) length = 511;
    if (length) std::memcpy(field, text, length);
    field[length] = '\0';
}

}  // namespace dova::blend

using dova::blend::freeEntries;

void COptimizeData::freeTree(COptimizeData* data) {
    // Siblings iteratively, children recursively (depth of the frame tree only).
    while (data) {
        FrameMatrixRecord* m = data->matrices;
        while (m) {
            FrameMatrixRecord* n = m->next;
            delete m;
            m = n;
        }
        if (data->mesh) {
            freeEntries(data->mesh->vertexEntries);
            freeEntries(data->mesh->normalEntries);
            delete data->mesh;
        }
        freeTree(data->child);
        COptimizeData* n = data->sibling;
        delete data;
        data = n;
    }
}

// Depends on entryCount matching the allocated array. Entries that were never filled have a null
// offsets pointer, which delete[] accepts, so a mesh abandoned halfway through loading can be
// released here too.
COptimizeBinaryData::~COptimizeBinaryData() {
    while (meshes) {
        OptimizeBinaryMesh* n = meshes->next;
        for (int32_t i = 0; i < meshes->entryCount; ++i) delete[] meshes->entries[i].offsets;
        delete[] meshes->entries;
        delete meshes;
        meshes = n;
    }
}

namespace {

// The first short write clears ok and turns later writes into no-ops, so the callers need not test
// each one and writeBinary checks once at the end.
struct Writer {
    FILE* f;
    bool ok = true;
    void bytes(const void* p, size_t n) {
        if (ok && n && std::fwrite(p, 1, n, f) != n) ok = false;
    }
    void u32(uint32_t v) {
        // Shifting puts the low byte first on any host: 258 is stored as 02 01 00 00.
        unsigned char b[4] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
                              static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
        bytes(b, 4);
    }
    void f32(float v) {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        u32(u);
    }
};

void writeRecords(Writer& w, const COptimizeData* d) {
    // The record, then its whole sibling chain, then its first child.
    if (!d) return;
    const OptimizeMesh* mesh = d->mesh;
    if (mesh && mesh->vertexEntries) {
        // strnlen stops at the field size, so a name that fills all 512 bytes without a terminator
        // is still measured correctly.
        size_t len = strnlen(mesh->name, sizeof mesh->name);
        if (len) {
            unsigned char b[2] = {static_cast<unsigned char>(len), static_cast<unsigned char>(len >> 8)};
            w.bytes(b, 2);
            w.bytes(mesh->name, len);
        }
        // Counted from the links because the stored counters are not reliable here: buildShapes,
        // for one, fills in neither vertexEntryCount nor offsetCount.
        uint32_t count = 0;
        for (const ShapeEntry* e = mesh->vertexEntries; e; e = e->next) ++count;
        w.u32(count);
        for (const ShapeEntry* e = mesh->vertexEntries; e; e = e->next) {
            w.u32(e->vertex);
            uint32_t oc = 0;
            for (const ShapeOffset* o = e->offsets; o; o = o->next) ++oc;
            w.u32(oc);
            for (const ShapeOffset* o = e->offsets; o; o = o->next) {
                w.u32(static_cast<uint32_t>(o->shape));
                w.f32(o->dx);
                w.f32(o->dy);
                w.f32(o->dz);
            }
        }
    }
    writeRecords(w, d->sibling);
    writeRecords(w, d->child);
}

// Reads check the remaining length before moving, so pos never passes the end and left() cannot
// wrap around.
struct Reader {
    const std::vector<unsigned char>& b;
    size_t pos = 0;
    size_t left() const { return b.size() - pos; }
    bool u32(uint32_t* v) {
        if (left() < 4) return false;
        *v = uint32_t(b[pos]) | uint32_t(b[pos + 1]) << 8 | uint32_t(b[pos + 2]) << 16 |
             uint32_t(b[pos + 3]) << 24;
        pos += 4;
        return true;
    }
    bool f32(float* v) {
        uint32_t u;
        if (!u32(&u)) return false;
        std::memcpy(v, &u, 4);
        return true;
    }
};

}  // namespace

bool COptimizeData::writeBinary(const char* path, const COptimizeData* data) {
    if (!data || !path || !*path) return false;
    FILE* f = dova::openFile(path, "wb");
    if (!f) return false;
    Writer w{f};
    writeRecords(w, data);
    // Buffered bytes may fail to reach the disk only at this point, so the flush and the close
    // both count towards the result.
    if (std::fflush(f) != 0) w.ok = false;
    if (std::fclose(f) != 0) w.ok = false;
    return w.ok;
}

// The caller deletes the result. An empty file succeeds with no meshes; false means a missing
// argument, a file that could not be opened or a name length above 512, and leaves *out untouched.
bool COptimizeData::readBinary(const char* path, COptimizeBinaryData** out) {
    if (!path || !*path || !out) return false;
    FILE* f = dova::openFile(path, "rb");
    if (!f) return false;
    std::vector<unsigned char> bytes;
    unsigned char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);

    auto* result = new COptimizeBinaryData;
    Reader r{bytes};
    while (r.left() >= 2) {
        size_t len = size_t(bytes[r.pos]) | size_t(bytes[r.pos + 1]) << 8;
        r.pos += 2;
        if (len > 512) {
            delete result;
            return false;
        }
        if (len == 0) continue;
        if (r.left() < len) break;  // cut inside the name: the cut record is dropped
        auto* mesh = new OptimizeBinaryMesh;
        std::memcpy(mesh->name, &bytes[r.pos], len);  // 512 bytes fill the field without terminator
        r.pos += len;
        uint32_t count = 0;
        // Each entry takes at least 8 bytes, a vertex and an offset count. With 80 bytes left, a
        // count above 10 must be wrong and is refused before it can cause a huge allocation.
        bool whole = r.u32(&count) && count <= r.left() / 8;
        if (whole) {
            mesh->entries = new BinaryShapeEntry[count];
            mesh->entryCount = static_cast<int32_t>(count);
            for (uint32_t i = 0; i < count && whole; ++i) {
                BinaryShapeEntry& e = mesh->entries[i];
                uint32_t oc = 0;
                // An offset takes 16 bytes. Once this test passes, the four reads per offset below
                // cannot run out of data, which is why their results are not checked.
                if (!r.u32(&e.vertex) || !r.u32(&oc) || oc > r.left() / 16) {
                    whole = false;
                    break;
                }
                e.offsets = new BinaryShapeOffset[oc];
                e.offsetCount = oc;
                for (uint32_t k = 0; k < oc; ++k) {
                    BinaryShapeOffset& o = e.offsets[k];
                    r.u32(&o.shape);
                    r.f32(&o.dx);
                    r.f32(&o.dy);
                    r.f32(&o.dz);
                }
            }
        }
        if (!whole) {
            // A file that ends inside a record keeps every record before it.
            COptimizeBinaryData cut;
            // The local object's destructor releases the half-filled mesh on leaving the block,
            // while result keeps the earlier ones.
            cut.meshes = mesh;
            break;
        }
        // Linking at the front reverses the order: meshes stored as A, B, C are listed as C, B, A.
        mesh->next = result->meshes;
        result->meshes = mesh;
    }
    *out = result;
    return true;
}
