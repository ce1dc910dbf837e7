/*
 * Holds a triangle mesh as separate lists of positions, normals, texture coordinates, faces and
 * edges that refer to each other by index. It is filled from OBJ text or from a compact binary
 * block, and both readers build a separate mesh and replace this one only after every index has
 * been checked. AddFaceEdges() collects each edge once while faces arrive, and BuildAdjacency()
 * afterwards links faces, edges and vertices. The remaining methods write the two formats, move
 * the mesh, or draw it in immediate mode, which needs a current GL context.
 */
#include "facebuilder/TriangleMesh.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

namespace facebuilder {

namespace {

uint64_t edgeKey(int a, int b) {
    // The smaller index goes in the upper half, so an edge gives the same key in either direction:
    // 3-7 and 7-3 are one edge.
    const uint32_t lo = static_cast<uint32_t>(std::min(a, b)), hi = static_cast<uint32_t>(std::max(a, b));
    return (uint64_t(lo) << 32) | hi;
}

// value x factor truncated, saturated to the field's range (NaN as 0). A value read back from a
// block is the stored number divided by the factor, held as a float, and may land a hair below the
// number: a product within the float's own error of a whole number packs to that number, so saving
// again what was read never drifts.
template <class T>
T packFixed(float value, float factor) {
    const double v = double(value) * double(factor);
    if (!(v == v)) return 0;
    // For example, 700 stored with factor 1000 reads back as the float 0.69999999, whose product
    // 699.99999 would truncate to 699; it is close enough to count as 700. A real 0.6996 still
    // packs to 699.
    const double nearest = std::nearbyint(v);
    const double packed = std::abs(v - nearest) <= std::abs(v) * 1e-6 ? nearest : std::trunc(v);
    return static_cast<T>(
        std::clamp(packed, double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

// Size of the line buffer with its terminator. ParseObj() accepts at most 254 characters and
// rejects the whole text at a longer line.
constexpr size_t kObjLine = 256;

// A file's 1-based index made 0-based; the smallest int (which has no predecessor) becomes an index
// that the range check refuses.
int zeroBased(int oneBased) {
    return oneBased == std::numeric_limits<int>::min() ? -2 : oneBased - 1;
}

}  // namespace

void TriangleMesh::Clear() {
    vertices.clear();
    normals.clear();
    edges.clear();
    faces.clear();
    texcoords.clear();
    m_edgeKeys.clear();
}

void TriangleMesh::CopyFrom(const TriangleMesh& o) {
    // Without this, the loop below would clear the mesh's own face lists.
    if (this == &o) return;
    vertices.resize(o.vertices.size());
    for (size_t i = 0; i < vertices.size(); ++i) {
        vertices[i].x = o.vertices[i].x;
        vertices[i].y = o.vertices[i].y;
        vertices[i].z = o.vertices[i].z;
        // Links to faces are not copied; BuildAdjacency() has to be run on the copy before they
        // are used.
        vertices[i].faces.clear();
    }
    normals = o.normals;
    edges = o.edges;
    texcoords = o.texcoords;
    faces.resize(o.faces.size());
    for (size_t i = 0; i < faces.size(); ++i) {
        // A fresh face replaces the old one, so no neighbour or edge index from the previous
        // contents survives.
        MeshFace f;
        for (int k = 0; k < 3; ++k) {
            f.v[k] = o.faces[i].v[k];
            f.t[k] = o.faces[i].t[k];
            f.n[k] = o.faces[i].n[k];
        }
        f.material = o.faces[i].material;
        faces[i] = f;
    }
    // The keys described the old edge list. AddFaceEdges() compares only sizes, so a new list of
    // the same length would otherwise go unnoticed.
    m_edgeKeys.clear();
}

void TriangleMesh::AddFaceEdges(int v0, int v1, int v2) {
    // The key set is a cache of the edge list, rebuilt when the sizes disagree, for example after
    // CopyFrom(). Code that swaps in other edges must clear it, as CopyFrom() does.
    if (m_edgeKeys.size() != edges.size()) {
        m_edgeKeys.clear();
        for (const MeshEdge& e : edges) m_edgeKeys.insert(edgeKey(e.a, e.b));
    }
    // Face 0 1 2 adds three edges. A following face 2 1 3 finds 2-1 already known and adds only
    // 2-3 and 3-1. The adjoining faces stay -1 until BuildAdjacency() fills them in.
    const int pairs[3][2] = {{v0, v1}, {v0, v2}, {v2, v1}};
    for (const auto& p : pairs) {
        if (m_edgeKeys.insert(edgeKey(p[0], p[1])).second) edges.push_back({p[0], p[1], -1, -1});
    }
    // A degenerate face may repeat a pair; keep the key set the same size as the list.
    if (m_edgeKeys.size() != edges.size()) m_edgeKeys.clear();
}

int TriangleMesh::ReadObj(const std::string& path) {
    std::string text;
    if (!ReadWholeFile(path, text)) return kCannotOpen;
    return ParseObj(text);
}

int TriangleMesh::ParseObj(std::string_view text, const OtherLineHandler& otherLine) {
    // Everything is parsed into this mesh, so a damaged text leaves the current one untouched.
    TriangleMesh m;
    int lastT[3] = {-1, -1, -1};  // a v//n face takes the texture indices of the face before it
    int material = -1;
    size_t pos = 0;
    char line[kObjLine];
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        const size_t len = end - pos;
        // Checked before the copy, which would otherwise run past the line buffer.
        if (len + 1 >= kObjLine) {
            std::printf("Could not fully read file.\n");
            return kDamaged;
        }
        std::memcpy(line, text.data() + pos, len);
        line[len] = '\0';
        // Advanced before the line is examined, because a skipped face leaves through continue and
        // would be read again forever.
        pos = next;
        if (line[0] == 'f') {
            int a[9];
            MeshFace f;
            int used = 0;
            // A fourth corner or trailing text makes the line another form: skipped.
            const auto wholeLine = [&] {
                while (line[used] == ' ' || line[used] == '\t' || line[used] == '\r') ++used;
                return line[used] == '\0';
            };
            // %n stores how many characters were consumed and is not counted in the result, so 9
            // means all indices were read. wholeLine() then looks at what follows them.
            if (std::sscanf(line, "f %d/%d/%d %d/%d/%d %d/%d/%d%n", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                            &a[6], &a[7], &a[8], &used) == 9 &&
                wholeLine()) {
                for (int k = 0; k < 3; ++k) {
                    f.v[k] = zeroBased(a[k * 3]);
                    // A texture index of 0 becomes -1, meaning none. Negative indices, which OBJ
                    // allows as relative ones, are not resolved: -1 becomes -2 and the range check
                    // refuses the text.
                    f.t[k] = zeroBased(a[k * 3 + 1]);
                    f.n[k] = zeroBased(a[k * 3 + 2]);
                    lastT[k] = f.t[k];
                }
            } else if (std::sscanf(line, "f %d//%d %d//%d %d//%d%n", &a[0], &a[1], &a[2], &a[3], &a[4], &a[5],
                                   &used) == 6 &&
                       wholeLine()) {
                for (int k = 0; k < 3; ++k) {
                    f.v[k] = zeroBased(a[k * 2]);
                    f.t[k] = lastT[k];
                    f.n[k] = zeroBased(a[k * 2 + 1]);
                }
            } else {
                continue;
            }
            // A face takes the material in force when its line is read; it is -1 at the start.
            f.material = material;
            m.faces.push_back(f);
            m.AddFaceEdges(f.v[0], f.v[1], f.v[2]);
        } else if (line[0] == 'v' && line[1] == ' ') {
            float x, y, z;
            if (std::sscanf(line, "v %f %f %f", &x, &y, &z) == 3) {
                MeshVertex v;
                v.x = x;
                v.y = y;
                v.z = z;
                m.vertices.push_back(v);
            }
        } else if (line[0] == 'v' && line[1] == 'n') {
            float x, y, z;
            if (std::sscanf(line, "vn %f %f %f", &x, &y, &z) == 3) m.normals.emplace_back(x, y, z);
        } else if (line[0] == 'v' && line[1] == 't') {
            float u, v;
            if (std::sscanf(line, "vt %f %f", &u, &v) == 2) m.texcoords.emplace_back(u, v);
        } else if (otherLine) {
            // Drops the carriage return of a CRLF line so that the handler gets the text alone.
            // Blank lines and remarks reach the handler as well.
            if (len > 0 && line[len - 1] == '\r') line[len - 1] = '\0';
            otherLine(line, material);
        }
    }
    // Checked only after the last line, since faces may stand before the vertices they name.
    // Positions and normals are required, while a texture index may also be -1.
    const auto inList = [](int i, size_t n) { return i >= 0 && static_cast<size_t>(i) < n; };
    for (const MeshFace& f : m.faces)
        for (int k = 0; k < 3; ++k)
            if (!inList(f.v[k], m.vertices.size()) || !(f.t[k] == -1 || inList(f.t[k], m.texcoords.size())) ||
                !inList(f.n[k], m.normals.size())) {
                std::printf("Index out of range in OBJ file.\n");
                return kDamaged;
            }
    m.BuildAdjacency();
    *this = std::move(m);
    return kReadOk;
}

std::string TriangleMesh::ObjText() const {
    std::ostringstream o;  // default stream format: 6 significant digits, C locale
    o.imbue(std::locale::classic());
    // Materials and adjacency are not written. ParseObj() rebuilds the edges and links from the
    // faces, but the material numbers are lost.
    for (const MeshVertex& v : vertices) o << "v " << v.x << ' ' << v.y << ' ' << v.z << "\r\n";
    for (const Vector3& n : normals) o << "vn " << n.x << ' ' << n.y << ' ' << n.z << "\r\n";
    for (const Vec2& t : texcoords) o << "vt " << t.x << ' ' << t.y << "\r\n";
    for (const MeshFace& f : faces) {
        o << "f";
        for (int k = 0; k < 3; ++k) {
            // A corner without texture coordinates is written as index 0, which reads back as
            // none; the block's none (65535) is none here too. (The v//n form would take the
            // texture indices of the face before it on reading, and a face mixing the two forms
            // would not be read at all.)
            const bool noTexture = f.t[k] < 0 || f.t[k] == 0xFFFF;
            o << ' ' << f.v[k] + 1 << '/' << (noTexture ? 0 : f.t[k] + 1) << '/' << f.n[k] + 1;
        }
        o << "\r\n";
    }
    o << "\r\n";
    return o.str();
}

int TriangleMesh::WriteObj(const std::string& path) const {
    return WriteFileReplacing(path, ObjText()) ? 0 : -1;
}

void TriangleMesh::WriteMeshBlock(ByteWriter& out) const {
    // The five counts come first, in the order ReadMeshBlock() expects, so that it can check the
    // total size before reading any element.
    out.Write(uint32_t(vertices.size()));
    out.Write(uint32_t(texcoords.size()));
    out.Write(uint32_t(normals.size()));
    out.Write(uint32_t(faces.size()));
    out.Write(uint32_t(edges.size()));
    for (const MeshVertex& v : vertices) {
        // Positions keep three decimals in 16 bits, so they range over about -32.768 to 32.767; 40
        // would be stored as 32.767.
        out.Write(packFixed<int16_t>(v.x, 1000));
        out.Write(packFixed<int16_t>(v.y, 1000));
        out.Write(packFixed<int16_t>(v.z, 1000));
    }
    for (const Vec2& t : texcoords) {
        // Four decimals in 16 bits, which limits texture coordinates to about -3.2768 to 3.2767.
        out.Write(packFixed<int16_t>(t.x, 10000));
        out.Write(packFixed<int16_t>(t.y, 10000));
    }
    for (const Vector3& n : normals) {
        out.Write(packFixed<int8_t>(n.x, 127));
        out.Write(packFixed<int8_t>(n.y, 127));
        out.Write(packFixed<int8_t>(n.z, 127));
    }
    for (const MeshFace& f : faces) {
        const int* fields[5] = {f.v, f.t, f.n, f.neighbours, f.edges};
        // Masking turns -1 into 65535, the block's mark for none. Indices must therefore stay
        // below 65535 to come back as they were.
        for (const int* g : fields)
            for (int k = 0; k < 3; ++k) out.Write(uint16_t(g[k] & 0xFFFF));
        out.Write(uint16_t(f.material & 0xFFFF));
    }
    for (const MeshEdge& e : edges) {
        out.Write(uint16_t(e.a & 0xFFFF));
        out.Write(uint16_t(e.b & 0xFFFF));
        out.Write(uint16_t(e.f0 & 0xFFFF));
        out.Write(uint16_t(e.f1 & 0xFFFF));
    }
}

bool TriangleMesh::ReadMeshBlock(ByteReader& in) {
    uint32_t nv = 0, nt = 0, nn = 0, nf = 0, ne = 0;
    if (!in.Read(nv) || !in.Read(nt) || !in.Read(nn) || !in.Read(nf) || !in.Read(ne)) return false;
    // Bytes per element: three or two 16-bit numbers, three 8-bit ones, sixteen 16-bit face
    // fields, four 16-bit edge fields. A lone triangle with 3 positions, 3 texture coordinates, 3
    // normals and 3 edges needs 18 + 12 + 9 + 32 + 24 = 95. The sum is 64-bit so that large counts
    // cannot wrap, and it is checked before any list is resized.
    const uint64_t need =
        uint64_t(nv) * 6 + uint64_t(nt) * 4 + uint64_t(nn) * 3 + uint64_t(nf) * 32 + uint64_t(ne) * 8;
    if (!in.Has(need, 1)) return false;
    TriangleMesh m;
    m.vertices.resize(nv);
    for (MeshVertex& v : m.vertices) {
        int16_t c[3] = {0, 0, 0};
        in.Bytes(c, sizeof c);
        v.x = float(c[0] / 1000.0);
        v.y = float(c[1] / 1000.0);
        v.z = float(c[2] / 1000.0);
    }
    m.texcoords.resize(nt);
    for (Vec2& t : m.texcoords) {
        int16_t c[2] = {0, 0};
        in.Bytes(c, sizeof c);
        t.x = float(c[0] / 10000.0);
        t.y = float(c[1] / 10000.0);
    }
    m.normals.resize(nn);
    for (Vector3& n : m.normals) {
        int8_t c[3] = {0, 0, 0};
        in.Bytes(c, sizeof c);
        n.x = float(c[0] / 127.0);
        n.y = float(c[1] / 127.0);
        n.z = float(c[2] / 127.0);
    }
    // Indices must name an element of their list; optional ones may hold
    // 65535, the -1 of the writer.
    const auto required = [](uint16_t i, uint32_t n) { return i < n; };
    const auto optional = [](uint16_t i, uint32_t n) { return i < n || i == 0xFFFF; };
    m.faces.resize(nf);
    for (MeshFace& f : m.faces) {
        // Five groups of three (positions, texture coordinates, normals, neighbours, edges), then
        // the material.
        uint16_t c[16] = {};
        in.Bytes(c, sizeof c);
        for (int k = 0; k < 3; ++k) {
            if (!required(c[k], nv) || !optional(c[3 + k], nt) || !optional(c[6 + k], nn) ||
                !optional(c[9 + k], nf) || !optional(c[12 + k], ne))
                return false;
            f.v[k] = c[k];
            // A 65535 is kept as it is and not turned back into -1, so code that tests for a
            // missing index must accept both, as ObjText() does.
            f.t[k] = c[3 + k];
            f.n[k] = c[6 + k];
            f.neighbours[k] = c[9 + k];
            f.edges[k] = c[12 + k];
        }
        f.material = c[15];
    }
    m.edges.resize(ne);
    for (MeshEdge& e : m.edges) {
        uint16_t c[4] = {};
        in.Bytes(c, sizeof c);
        if (!required(c[0], nv) || !required(c[1], nv) || !optional(c[2], nf) || !optional(c[3], nf))
            return false;
        e = {c[0], c[1], c[2], c[3]};
    }
    // The vertices' face lists are not part of the block and are still empty here;
    // BuildAdjacency() fills them.
    if (in.Failed()) return false;
    *this = std::move(m);
    return true;
}

void TriangleMesh::BuildAdjacency() {
    const size_t nv = vertices.size();
    // The faces and the edges that touch each vertex. With these, finding what shares a side means
    // searching two short lists instead of the whole mesh.
    std::vector<std::vector<int>> vf(nv), ve(nv);
    for (size_t i = 0; i < faces.size(); ++i)
        for (int k = 0; k < 3; ++k) {
            const int v = faces[i].v[k];
            // Faces are visited in order, so looking at the last entry is enough to keep a face
            // that repeats a vertex from being listed twice.
            if (v >= 0 && size_t(v) < nv && (vf[v].empty() || vf[v].back() != int(i)))
                vf[v].push_back(int(i));
        }
    for (size_t i = 0; i < edges.size(); ++i) {
        for (int v : {edges[i].a, edges[i].b})
            if (v >= 0 && size_t(v) < nv) ve[v].push_back(int(i));
    }
    const auto contains = [](const std::vector<int>& l, int x) {
        return std::find(l.begin(), l.end(), x) != l.end();
    };
    static const std::vector<int> none;
    const auto listOf = [&](const std::vector<std::vector<int>>& lists, int v) -> const std::vector<int>& {
        return (v >= 0 && size_t(v) < nv) ? lists[v] : none;
    };
    for (size_t i = 0; i < faces.size(); ++i) {
        MeshFace& f = faces[i];
        for (int s = 0; s < 3; ++s) {
            // Side s runs from corner s to the next, wrapping from 2 to 0. For faces 0 1 2 and 2 1
            // 3, side 1 of the first (1 to 2) finds the second as its neighbour, and its other two
            // sides keep -1.
            const int a = f.v[s], b = f.v[(s + 1) % 3];
            f.neighbours[s] = -1;
            // The lists are in ascending order, so if several faces share this side the lowest
            // index wins.
            for (int g : listOf(vf, a))
                if (g != int(i) && contains(listOf(vf, b), g)) {
                    f.neighbours[s] = g;
                    break;
                }
            f.edges[s] = -1;
            for (int e : listOf(ve, a))
                if (contains(listOf(ve, b), e)) {
                    f.edges[s] = e;
                    break;
                }
        }
    }
    for (MeshEdge& e : edges) {
        // An edge records the first two faces that contain both its ends; on a border, f1 stays
        // -1. Further faces on the same edge are not recorded.
        e.f0 = e.f1 = -1;
        int found = 0;
        for (int g : listOf(vf, e.a)) {
            if (!contains(listOf(vf, e.b), g)) continue;
            (found == 0 ? e.f0 : e.f1) = g;
            if (++found == 2) break;
        }
    }
    // Done last, because the move empties lists that listOf() reads until here.
    for (size_t v = 0; v < nv; ++v) vertices[v].faces = std::move(vf[v]);
}

void TriangleMesh::Scale(float s) {
    // Normals are left alone: scaling all axes by one positive factor does not turn them.
    for (MeshVertex& v : vertices) v.SetPosition(v.Position() * s);
}

void TriangleMesh::Translate(const Vector3& d) {
    for (MeshVertex& v : vertices) v.SetPosition(v.Position() + d);
}

void TriangleMesh::RotateX(float a) {
    for (MeshVertex& v : vertices) RotateXYZ(v.x, v.y, v.z, 0, a);
    // Normals must turn with the surface, or the shading would no longer match it.
    for (Vector3& n : normals) n.RotateX(a);
}
void TriangleMesh::RotateY(float a) {
    for (MeshVertex& v : vertices) RotateXYZ(v.x, v.y, v.z, 1, a);
    for (Vector3& n : normals) n.RotateY(a);
}
void TriangleMesh::RotateZ(float a) {
    for (MeshVertex& v : vertices) RotateXYZ(v.x, v.y, v.z, 2, a);
    for (Vector3& n : normals) n.RotateZ(a);
}
void TriangleMesh::Rotate(const Vector3& axis, float a) {
    for (MeshVertex& v : vertices) RotateAboutAxis(v.x, v.y, v.z, axis.x, axis.y, axis.z, a);
    for (Vector3& n : normals) n.Rotate(axis, a);
}
// The order matters: each turn acts on the result of the one before, so the same angles applied in
// another order give a different pose.
void TriangleMesh::RotateEuler(float a, float b, float c) {
    RotateX(a);
    RotateY(b);
    RotateZ(c);
}

void TriangleMesh::DrawTextured(unsigned primitive, unsigned texture) const {
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(primitive);
    for (const MeshFace& f : faces)
        for (int k = 0; k < 3; ++k) {
            // GL attaches the latest normal and texture coordinate to each vertex, so both must be
            // sent before glVertex3f. A corner that lacks one takes over the value sent last.
            if (const Vector3* n = NormalOf(f, k)) glNormal3f(n->x, n->y, n->z);
            if (const Vec2* t = TexcoordOf(f, k)) glTexCoord2f(t->x, t->y);
            const MeshVertex& v = vertices[f.v[k]];
            glVertex3f(v.x, v.y, v.z);
        }
    glEnd();
}

// Binds no texture and sends no texture coordinates, so the look comes from the normals and the GL
// state the caller has set.
void TriangleMesh::DrawShaded(unsigned primitive) const {
    glBegin(primitive);
    for (const MeshFace& f : faces)
        for (int k = 0; k < 3; ++k) {
            if (const Vector3* n = NormalOf(f, k)) glNormal3f(n->x, n->y, n->z);
            const MeshVertex& v = vertices[f.v[k]];
            glVertex3f(v.x, v.y, v.z);
        }
    glEnd();
}

void TriangleMesh::DrawUVLayout(unsigned primitive) const {
    glBegin(primitive);
    for (const MeshFace& f : faces)
        for (int k = 0; k < 3; ++k)
            if (const Vec2* t = TexcoordOf(f, k)) glVertex2f(t->x, t->y);
    glEnd();
}

void TriangleMesh::DrawTextureAtlas(unsigned primitive, unsigned texture) const {
    glBindTexture(GL_TEXTURE_2D, texture);
    glBegin(primitive);
    for (const MeshFace& f : faces)
        for (int k = 0; k < 3; ++k)
            if (const Vec2* t = TexcoordOf(f, k)) {
                // The same pair is both the sampling point and the position, so the texture is
                // laid out unchanged, but only where faces cover it.
                glTexCoord2f(t->x, t->y);
                glVertex2f(t->x, t->y);
            }
    glEnd();
}

}  // namespace facebuilder
