// D3DXLoadMeshHierarchyFromX: frames, meshes (keeping the file's vertex order),
// materials, skin information and animation sets from a parsed .X file.
#include <cstring>
#include <map>
#include <unordered_map>

#include "Animation.h"
#include "Mesh.h"
#include "MeshMath.h"
#include "XData.h"
#include "d3d9/d3dx9anim.h"

namespace dova::d3dx {

namespace {

// One message per thread, so loads on different threads don't overwrite each other's.
thread_local std::string g_lastError;

// Reads an object's values in template order.
class Cursor {
public:
    // Keeps a reference, so the object must outlive the cursor.
    explicit Cursor(const XObject& o) : m_o(o) {}
    // A value of the wrong kind is not consumed, and v stays as it was.
    bool u32(DWORD& v) {
        if (m_i >= m_o.values.size() || m_o.values[m_i].kind != XValue::Int) return false;
        v = DWORD(m_o.values[m_i++].i);
        return true;
    }
    // Takes an integer as well, so a whole number without a decimal point can stand for a float.
    bool f32(float& v) {
        if (m_i >= m_o.values.size()) return false;
        const XValue& x = m_o.values[m_i++];
        if (x.kind == XValue::Float)
            v = float(x.f);
        else if (x.kind == XValue::Int)
            v = float(x.i);
        else
            return false;
        return true;
    }
    // The value holds an index into the object's string table, checked here before it is used.
    bool str(std::string& s) {
        if (m_i >= m_o.values.size() || m_o.values[m_i].kind != XValue::Str ||
            m_o.values[m_i].s >= m_o.strings.size())
            return false;
        s = m_o.strings[m_o.values[m_i++].s];
        return true;
    }
    // A count that cannot exceed the values left (each element takes at least `per`).
    bool count(DWORD& v, size_t per) {
        if (!u32(v)) return false;
        // Checked before the callers size their vectors, so a huge count in a small file fails
        // instead of allocating. With 11 values left and 3 per element, 3 passes and 4 fails;
        // dividing avoids the overflow that v * per could have.
        return per == 0 || v <= (m_o.values.size() - m_i) / per;
    }

private:
    const XObject& m_o;
    size_t m_i = 0;
};

// The state of one load. It is filled by an aggregate initialiser in loadHierarchy, so the order
// of the fields must match the braces there. The pointers to XObject lead into file, which must
// outlive it.
struct Loader {
    DWORD options;
    IDirect3DDevice9* device;
    ID3DXAllocateHierarchy* alloc;
    const XFileContent& file;
    std::string err;
    std::vector<std::string> boneNames;
    std::vector<const XObject*> animSets;
    DWORD ticksPerSecond = 4800;
    std::map<std::string, const XObject*> named;

    // Keeps the first message, the one closest to the cause, and returns false so that callers can
    // return it directly.
    bool fail(const std::string& m) {
        if (err.empty()) err = m;
        return false;
    }

    // emplace leaves an existing entry alone, so the first object in file order owns a duplicate
    // name.
    void indexNames(const XObject& o) {
        if (!o.isReference && !o.name.empty()) named.emplace(o.name, &o);
        for (const auto& c : o.children) indexNames(*c);
    }
    // A name that belongs to an object of another template counts as not found.
    const XObject* resolve(const XObject& ref, const char* templ) {
        auto it = named.find(ref.name);
        if (it == named.end() || it->second->templ != templ) return nullptr;
        return it->second;
    }

    // The sixteen floats are stored row by row from _11, so the translation is numbers 12 to 14.
    bool readMatrix(Cursor& c, D3DXMATRIX& m) {
        for (int k = 0; k < 16; ++k)
            if (!c.f32((&m._11)[k])) return false;
        return true;
    }

    // Reads eleven numbers: four for diffuse, the power, then three each for specular and
    // emissive. Those two have no alpha in the data and get 1; ambient keeps the zero from the
    // memset.
    bool readMaterial(const XObject& o, D3DXMATERIAL& mat, std::string& texture, bool& hasTexture) {
        Cursor c(o);
        D3DMATERIAL9& d = mat.MatD3D;
        std::memset(&d, 0, sizeof d);
        float spec[3], emis[3];
        if (!c.f32(d.Diffuse.r) || !c.f32(d.Diffuse.g) || !c.f32(d.Diffuse.b) || !c.f32(d.Diffuse.a) ||
            !c.f32(d.Power) || !c.f32(spec[0]) || !c.f32(spec[1]) || !c.f32(spec[2]) || !c.f32(emis[0]) ||
            !c.f32(emis[1]) || !c.f32(emis[2]))
            return fail("material \"" + o.name + "\" is incomplete");
        d.Specular = {spec[0], spec[1], spec[2], 1.0f};
        d.Emissive = {emis[0], emis[1], emis[2], 1.0f};
        hasTexture = false;
        // The first texture name is taken and later ones are ignored. Having none is no error, but
        // an entry without a string is.
        for (const auto& ch : o.children)
            if (!ch->isReference && ch->templ == "TextureFilename") {
                Cursor t(*ch);
                if (!t.str(texture)) return fail("texture file name missing");
                hasTexture = true;
                break;
            }
        return true;
    }

    bool loadMesh(const XObject& o, D3DXMESHCONTAINER** slot);
    bool loadFrame(const XObject& o, D3DXFRAME** slot);
    bool buildAnimations(D3DXFRAME* root, std::vector<AnimSet>& sets);
};

// Compares values, not indices, so a file that repeats a normal under several indices does not
// cause needless splits. The match must be exact.
bool sameNormal(const std::vector<float>& n, DWORD a, DWORD b) {
    return n[a * 3] == n[b * 3] && n[a * 3 + 1] == n[b * 3 + 1] && n[a * 3 + 2] == n[b * 3 + 2];
}

// Takes r, g, b, a and packs them with alpha on top. Each part is clamped to 0..1 and rounded, so
// 0.5 becomes 128 and 1.7 becomes 255.
D3DCOLOR toColor(const float* c) {
    auto ch = [](float v) {
        v = v < 0 ? 0 : v > 1 ? 1 : v;
        return DWORD(v * 255.0f + 0.5f);
    };
    return D3DCOLOR_ARGB(ch(c[3]), ch(c[0]), ch(c[1]), ch(c[2]));
}

// Reads and checks all of the object's data first, then splits vertices, fills the mesh and hands
// it to the allocator. As the mesh is created after the checks, the early failures have nothing to
// release.
bool Loader::loadMesh(const XObject& o, D3DXMESHCONTAINER** slot) {
    const std::string what = "mesh \"" + o.name + "\": ";
    Cursor c(o);
    DWORD nV, nF;
    if (!c.count(nV, 3)) return fail(what + "bad vertex count");
    std::vector<float> pos(size_t(nV) * 3);
    for (float& p : pos)
        if (!c.f32(p)) return fail(what + "vertex data incomplete");
    if (!c.count(nF, 1)) return fail(what + "bad face count");
    // Has one entry more than there are faces, so face f owns corners faceStart[f] up to
    // faceStart[f + 1]. Faces with 4 and 3 corners give 0, 4, 7.
    std::vector<DWORD> faceStart(nF + 1), corners;
    for (DWORD f = 0; f < nF; ++f) {
        DWORD n;
        if (!c.count(n, 1)) return fail(what + "bad face");
        // The triangle count below subtracts 2 from the corner count, which relies on this.
        if (n < 3) return fail(what + "face with fewer than three corners");
        faceStart[f] = DWORD(corners.size());
        for (DWORD k = 0; k < n; ++k) {
            DWORD i;
            if (!c.u32(i)) return fail(what + "face data incomplete");
            if (i >= nV)
                return fail(what + "face index " + std::to_string(i) + " beyond " + std::to_string(nV) +
                            " vertices");
            corners.push_back(i);
        }
    }
    faceStart[nF] = DWORD(corners.size());

    std::vector<float> normals;
    std::vector<DWORD> normalCorners;
    std::vector<float> uv;
    std::vector<std::pair<DWORD, D3DCOLOR>> colors;
    bool hasNormals = false, hasUv = false, hasColors = false;
    std::vector<DWORD> faceMaterial;
    std::vector<D3DXMATERIAL> materials;
    std::vector<std::string> textures;
    std::vector<bool> hasTexture;
    struct SkinBone {
        std::string name;
        std::vector<DWORD> vertices;
        std::vector<float> weights;
        D3DXMATRIX offset;
    };
    std::vector<SkinBone> bones;
    bool hasDup = false;
    DWORD dupOriginal = 0;
    std::vector<DWORD> dup;

    // Blocks may come in any order, as the vertices and faces are already read. A second block of
    // the same kind replaces the first, except for SkinWeights, where each block adds a bone.
    // Unknown templates are ignored.
    for (const auto& chp : o.children) {
        const XObject& ch = *chp;
        if (ch.isReference) continue;
        Cursor k(ch);
        if (ch.templ == "MeshNormals") {
            DWORD nN, nFN;
            if (!k.count(nN, 3)) return fail(what + "bad normal count");
            normals.assign(size_t(nN) * 3, 0);
            for (float& v : normals)
                if (!k.f32(v)) return fail(what + "normal data incomplete");
            // The normal faces must mirror the mesh faces corner for corner, so that normalCorners
            // and corners can share one index.
            if (!k.count(nFN, 1) || nFN != nF) return fail(what + "normal faces do not match the faces");
            normalCorners.clear();
            for (DWORD f = 0; f < nF; ++f) {
                DWORD n;
                if (!k.u32(n) || n != faceStart[f + 1] - faceStart[f])
                    return fail(what + "normal face does not match its face");
                for (DWORD j = 0; j < n; ++j) {
                    DWORD i;
                    if (!k.u32(i)) return fail(what + "normal face data incomplete");
                    if (i >= nN)
                        return fail(what + "normal index " + std::to_string(i) + " beyond " +
                                    std::to_string(nN));
                    normalCorners.push_back(i);
                }
            }
            hasNormals = true;
        } else if (ch.templ == "MeshTextureCoords") {
            DWORD nT;
            // Extra coordinates are tolerated and left unread; too few would leave vertices
            // without one.
            if (!k.count(nT, 2) || nT < nV) return fail(what + "fewer texture coordinates than vertices");
            uv.assign(size_t(nV) * 2, 0);
            for (float& v : uv)
                if (!k.f32(v)) return fail(what + "texture coordinates incomplete");
            hasUv = true;
        } else if (ch.templ == "MeshVertexColors") {
            DWORD nC;
            // Each entry takes five values: the vertex index and four colour parts.
            if (!k.count(nC, 5)) return fail(what + "bad vertex colour count");
            colors.clear();
            for (DWORD i = 0; i < nC; ++i) {
                DWORD v;
                float col[4];
                if (!k.u32(v) || !k.f32(col[0]) || !k.f32(col[1]) || !k.f32(col[2]) || !k.f32(col[3]))
                    return fail(what + "vertex colours incomplete");
                if (v >= nV)
                    return fail(what + "vertex colour index " + std::to_string(v) + " beyond the vertices");
                colors.emplace_back(v, toColor(col));
            }
            hasColors = true;
        } else if (ch.templ == "MeshMaterialList") {
            DWORD nM, nFI;
            // nM counts child objects, not values, so it can't be checked against the values left.
            // It is compared with the materials found further down.
            if (!k.u32(nM) || !k.count(nFI, 1)) return fail(what + "bad material list");
            faceMaterial.assign(nF, 0);
            DWORD last = 0;
            for (DWORD i = 0; i < nFI; ++i) {
                DWORD m;
                if (!k.u32(m)) return fail(what + "material list incomplete");
                if (m >= nM)
                    return fail(what + "material index " + std::to_string(m) + " beyond " +
                                std::to_string(nM) + " materials");
                // Entries past the last face are still checked and can still set last, but no face
                // uses them. A list with the single index 2 gives material 2 to all faces.
                if (i < nF) faceMaterial[i] = m;
                last = m;
            }
            // Faces the list does not reach keep its last index.
            for (DWORD i = nFI; i < nF; ++i) faceMaterial[i] = last;
            materials.clear();
            textures.clear();
            hasTexture.clear();
            for (const auto& mp : ch.children) {
                const XObject* mo = mp.get();
                if (mo->isReference) mo = resolve(*mo, "Material");
                // A child that isn't a material is skipped, but a reference that leads nowhere is
                // an error, because dropping it would shift the indices of the materials after it.
                if (!mo || mo->templ != "Material") {
                    if (mp->isReference)
                        return fail(what + "material reference \"" + mp->name + "\" not found");
                    continue;
                }
                D3DXMATERIAL mat{};
                std::string tex;
                bool ht;
                if (!readMaterial(*mo, mat, tex, ht)) return false;
                materials.push_back(mat);
                textures.push_back(tex);
                hasTexture.push_back(ht);
            }
            // Face indices were checked against nM, so at least nM materials must exist for them
            // to be valid. Surplus ones are cut off.
            if (materials.size() < nM) return fail(what + "material list names more materials than it holds");
            materials.resize(nM);
        } else if (ch.templ == "SkinWeights") {
            SkinBone b;
            DWORD nW;
            // Each influence takes two values, an index and a weight. All the indices come first,
            // then all the weights, hence the two loops below.
            if (!k.str(b.name) || !k.count(nW, 2)) return fail(what + "bad skin weights");
            b.vertices.resize(nW);
            b.weights.resize(nW);
            for (DWORD& v : b.vertices) {
                if (!k.u32(v)) return fail(what + "skin weights incomplete");
                if (v >= nV)
                    return fail(what + "skin vertex " + std::to_string(v) + " of bone \"" + b.name +
                                "\" beyond the vertices");
            }
            for (float& w : b.weights)
                if (!k.f32(w)) return fail(what + "skin weights incomplete");
            if (!readMatrix(k, b.offset)) return fail(what + "skin offset matrix incomplete");
            bones.push_back(std::move(b));
        } else if (ch.templ == "VertexDuplicationIndices") {
            DWORD nI;
            if (!k.count(nI, 1) || !k.u32(dupOriginal)) return fail(what + "bad duplication indices");
            // Fewer entries than vertices are accepted; the rest later map to themselves.
            if (nI > nV || dupOriginal > nI) return fail(what + "duplication counts do not fit the vertices");
            dup.resize(nI);
            for (DWORD& d : dup) {
                if (!k.u32(d)) return fail(what + "duplication indices incomplete");
                if (d >= nI)
                    return fail(what + "duplication index " + std::to_string(d) + " beyond the vertices");
            }
            hasDup = true;
        }
    }

    // Vertices: the file's, in its order; a vertex whose corners disagree on the normal is
    // split, the copies appended.
    std::vector<DWORD> srcOf;  // for appended vertices: the file vertex copied
    // -1 marks a vertex that no corner has used yet. The 64-bit type leaves room for it beside all
    // DWORD indices.
    std::vector<int64_t> normalOf(nV, -1);
    std::vector<DWORD> cornerVertex(corners.size());
    // Maps a pair of file vertex and normal index to the copy made for it, so corners with the
    // same pair share one copy. With 8 vertices, vertex 5 met with three different normals keeps
    // the first and gets copies 8 and 9.
    std::unordered_map<uint64_t, DWORD> splits;
    for (size_t i = 0; i < corners.size(); ++i) {
        DWORD p = corners[i];
        if (!hasNormals) {
            cornerVertex[i] = p;
            continue;
        }
        DWORD n = normalCorners[i];
        if (normalOf[p] < 0) {
            normalOf[p] = n;
            cornerVertex[i] = p;
        } else if (DWORD(normalOf[p]) == n || sameNormal(normals, DWORD(normalOf[p]), n)) {
            cornerVertex[i] = p;
        } else {
            uint64_t key = (uint64_t(p) << 32) | n;
            auto it = splits.find(key);
            if (it == splits.end()) {
                // The new number is taken before srcOf grows. srcOf and normalOf then grow
                // together, so normalOf can be indexed by the final vertex number.
                DWORD v = nV + DWORD(srcOf.size());
                srcOf.push_back(p);
                normalOf.push_back(n);
                it = splits.emplace(key, v).first;
            }
            cornerVertex[i] = it->second;
        }
    }
    const DWORD total = nV + DWORD(srcOf.size());
    // Leads a copy back to its file vertex. Positions, colours, coordinates and duplication data
    // are kept per file vertex, so each use of them goes through this.
    auto source = [&](DWORD v) { return v < nV ? v : srcOf[v - nV]; };

    DWORD fvf = D3DFVF_XYZ | (hasNormals ? D3DFVF_NORMAL : 0) | (hasColors ? D3DFVF_DIFFUSE : 0) |
                (hasUv ? D3DFVF_TEX1 : 0);
    DWORD triangles = 0;
    // A face with n corners becomes a fan of n - 2 triangles.
    for (DWORD f = 0; f < nF; ++f) triangles += faceStart[f + 1] - faceStart[f] - 2;
    if (nV == 0 || triangles == 0) return fail(what + "no vertices or faces");
    DWORD opts = options & ~DWORD(D3DXMESH_32BIT);
    // 16-bit indices are dropped above 65535 vertices, whatever the caller asked for. The total
    // counts the copies, so splitting alone can cause this.
    if ((options & D3DXMESH_32BIT) || total > 0xFFFF) opts |= D3DXMESH_32BIT;
    CMesh* mesh = nullptr;
    HRESULT hr = CMesh::create(triangles, total, opts, fvf, device, &mesh);
    if (FAILED(hr)) return fail(what + "mesh could not be made");
    const VertexLayout& l = mesh->layout();
    // Vertices the colour list doesn't name are opaque white; for one named twice the last entry
    // wins.
    std::vector<D3DCOLOR> vcolor(nV, 0xFFFFFFFF);
    for (auto& [v, col] : colors) vcolor[v] = col;
    for (DWORD v = 0; v < total; ++v) {
        uint8_t* d = mesh->vertex(v);
        DWORD s = source(v);
        std::memcpy(d, &pos[size_t(s) * 3], 12);
        // A vertex no face uses has no normal to copy, and its -1 must not be used as an index.
        if (l.normal >= 0 && normalOf[v] >= 0)
            std::memcpy(d + l.normal, &normals[size_t(normalOf[v]) * 3], 12);
        if (l.diffuse >= 0) std::memcpy(d + l.diffuse, &vcolor[s], 4);
        if (l.texCount > 0) std::memcpy(d + l.texOffset[0], &uv[size_t(s) * 2], 8);
    }
    // Holds the file vertex behind each corner. Copies split off for their normals thus still
    // count as one point, and faces on both sides of a hard edge remain neighbours.
    std::vector<DWORD> reps(size_t(triangles) * 3);
    DWORD t = 0;
    std::vector<DWORD>& attr = mesh->attributes();
    for (DWORD f = 0; f < nF; ++f) {
        DWORD a = faceStart[f];
        // Fan around the first corner: a quad 0, 1, 2, 3 gives 0, 1, 2 and 0, 2, 3. t runs on
        // across faces and ends at the triangle count found above.
        for (DWORD k = a + 1; k + 1 < faceStart[f + 1]; ++k, ++t) {
            DWORD tri[3] = {cornerVertex[a], cornerVertex[k], cornerVertex[k + 1]};
            for (int j = 0; j < 3; ++j) {
                mesh->setIndex(size_t(t) * 3 + j, tri[j]);
                reps[size_t(t) * 3 + j] = source(tri[j]);
            }
            attr[t] = faceMaterial.empty() ? 0 : faceMaterial[f];
        }
    }
    std::vector<DWORD> adjacency(size_t(triangles) * 3);
    generateAdjacency(reps, triangles, adjacency.data());

    if (hasDup) {
        mesh->m_hasDuplication = true;
        mesh->m_originalVertices = dupOriginal;
        mesh->m_duplication.resize(total);
        for (DWORD v = 0; v < total; ++v) {
            DWORD s = source(v);
            // A copy takes the entry of its source; a vertex beyond the list stands for itself.
            mesh->m_duplication[v] = s < dup.size() ? dup[s] : s;
        }
    }

    ID3DXSkinInfo* skin = nullptr;
    if (!bones.empty()) {
        // The reverse of srcOf: for each file vertex, the copies made of it.
        std::vector<std::vector<DWORD>> copies(nV);
        for (DWORD i = 0; i < srcOf.size(); ++i) copies[srcOf[i]].push_back(nV + i);
        if (FAILED(D3DXCreateSkinInfoFVF(total, fvf, DWORD(bones.size()), &skin))) {
            // The mesh is still owned here, so it has to be released before leaving.
            mesh->Release();
            return fail(what + "skin information could not be made");
        }
        for (DWORD b = 0; b < bones.size(); ++b) {
            SkinBone& sb = bones[b];
            // Taken before the loop because the vectors grow inside it. Each copy gets its
            // source's weight; without that, split vertices would stay behind when the bone moves.
            size_t n = sb.vertices.size();
            for (size_t i = 0; i < n; ++i)
                for (DWORD cpy : copies[sb.vertices[i]]) {
                    sb.vertices.push_back(cpy);
                    sb.weights.push_back(sb.weights[i]);
                }
            skin->SetBoneName(b, sb.name.c_str());
            skin->SetBoneOffsetMatrix(b, &sb.offset);
            skin->SetBoneInfluence(b, DWORD(sb.vertices.size()), sb.vertices.data(), sb.weights.data());
            // Checked after all frames are loaded, because a bone may name a frame further on in
            // the file.
            boneNames.push_back(sb.name);
        }
    }

    // The names are borrowed from the local strings, so they are set after the vectors have
    // stopped growing and hold until this function returns. The allocator must copy what it wants
    // to keep.
    for (size_t i = 0; i < materials.size(); ++i)
        materials[i].pTextureFilename = hasTexture[i] ? textures[i].data() : nullptr;
    std::vector<D3DXEFFECTINSTANCE> effects(materials.size(), D3DXEFFECTINSTANCE{nullptr, 0, nullptr});
    D3DXMESHDATA md{};
    md.Type = D3DXMESHTYPE_MESH;
    md.pMesh = mesh;
    D3DXMESHCONTAINER* container = nullptr;
    hr = alloc->CreateMeshContainer(o.name.empty() ? nullptr : o.name.c_str(), &md,
                                    materials.empty() ? nullptr : materials.data(),
                                    effects.empty() ? nullptr : effects.data(), DWORD(materials.size()),
                                    adjacency.data(), skin, &container);
    // Gives up the references held here, also when the call failed. An allocator that keeps the
    // mesh or skin must have added its own.
    mesh->Release();
    if (skin) skin->Release();
    if (FAILED(hr)) return fail(what + "the allocator refused the mesh container");
    // Success without a container is accepted; the slot then stays null and the next mesh of the
    // frame uses it.
    if (container) {
        container->pNextMeshContainer = nullptr;
        *slot = container;
    }
    return true;
}

// Stores the frame in the slot before reading its children, so that after a failure the partial
// tree still hangs from the root and can be destroyed.
bool Loader::loadFrame(const XObject& o, D3DXFRAME** slot) {
    D3DXFRAME* f = nullptr;
    if (FAILED(alloc->CreateFrame(o.name.empty() ? nullptr : o.name.c_str(), &f)) || !f)
        return fail("the allocator refused frame \"" + o.name + "\"");
    f->TransformationMatrix = math::identity();
    // The links must be null whatever the allocator left in them, since they end the lists and
    // mark where to append.
    f->pMeshContainer = nullptr;
    f->pFrameSibling = nullptr;
    f->pFrameFirstChild = nullptr;
    *slot = f;
    D3DXMESHCONTAINER** nextMesh = &f->pMeshContainer;
    D3DXFRAME** nextChild = &f->pFrameFirstChild;
    for (const auto& chp : o.children) {
        const XObject* ch = chp.get();
        // Within a frame a reference can stand for a mesh; one that names anything else is
        // ignored.
        if (ch->isReference) {
            ch = resolve(*ch, "Mesh");
            if (!ch) continue;
        }
        if (ch->templ == "FrameTransformMatrix") {
            Cursor c(*ch);
            if (!readMatrix(c, f->TransformationMatrix))
                return fail("frame \"" + o.name + "\": matrix incomplete");
        } else if (ch->templ == "Mesh") {
            if (!loadMesh(*ch, nextMesh)) return false;
            while (*nextMesh) nextMesh = &(*nextMesh)->pNextMeshContainer;
        } else if (ch->templ == "Frame") {
            if (!loadFrame(*ch, nextChild)) return false;
            // A successful loadFrame has filled the slot, so the next sibling is attached to that
            // frame.
            nextChild = &(*nextChild)->pFrameSibling;
        }
    }
    return true;
}

// Must run once the frame tree is complete, since frames are looked up by name. The tracks point
// into the frames without owning them, so the frames must outlive any use of the controller.
bool Loader::buildAnimations(D3DXFRAME* root, std::vector<AnimSet>& sets) {
    for (const XObject* so : animSets) {
        AnimSet set;
        set.name = so->name;
        for (const auto& ap : so->children) {
            if (ap->isReference || ap->templ != "Animation") continue;
            AnimTrack tr;
            std::string frameName;
            for (const auto& ch : ap->children) {
                if (ch->isReference) {
                    // The target is named by a reference or by a nested Frame; if there are
                    // several, the last one counts.
                    frameName = ch->name;
                    continue;
                }
                if (ch->templ == "Frame") {
                    frameName = ch->name;
                    continue;
                }
                if (ch->templ != "AnimationKey") continue;
                Cursor k(*ch);
                DWORD type, nKeys;
                // A key takes at least its time and its value count.
                if (!k.u32(type) || !k.count(nKeys, 2))
                    return fail("animation \"" + ap->name + "\": bad key block");
                // Keys of other types are still read, to check the block, but not stored.
                std::vector<AnimTrack::Key>* dst = type == 0   ? &tr.rotation
                                                   : type == 1 ? &tr.scale
                                                   : type == 2 ? &tr.position
                                                   : type == 4 ? &tr.matrix
                                                               : nullptr;
                DWORD want = type == 0 ? 4 : type == 4 ? 16 : 3;
                for (DWORD i = 0; i < nKeys; ++i) {
                    AnimTrack::Key key{};
                    DWORD n;
                    if (!k.u32(key.time) || !k.u32(n))
                        return fail("animation \"" + ap->name + "\": keys incomplete");
                    if (dst && n != want)
                        return fail("animation \"" + ap->name + "\": key with " + std::to_string(n) +
                                    " values");
                    // Keys that are stored have passed the exact test above. This one keeps keys
                    // of other types within the sixteen floats of v.
                    if (n > 16) return fail("animation \"" + ap->name + "\": key too long");
                    for (DWORD j = 0; j < n; ++j)
                        if (!k.f32(key.v[j])) return fail("animation \"" + ap->name + "\": keys incomplete");
                    // Moves w to the end, as AdvanceTime expects: 1, 0, 0, 0 becomes 0, 0, 0, 1.
                    if (type == 0) {  // stored w, x, y, z
                        float w = key.v[0];
                        key.v[0] = key.v[1];
                        key.v[1] = key.v[2];
                        key.v[2] = key.v[3];
                        key.v[3] = w;
                    }
                    if (dst) {
                        // The key search when sampling relies on rising times. Equal times pass,
                        // and a second block of the same type must continue where the first ended.
                        if (!dst->empty() && key.time < dst->back().time)
                            return fail("animation \"" + ap->name + "\": key times out of order");
                        dst->push_back(key);
                        // The latest key of all tracks sets the common loop length, so shorter
                        // tracks hold their last key until the set wraps.
                        set.period = std::max(set.period, key.time);
                    }
                }
            }
            D3DXFRAME* frame = frameName.empty() ? nullptr : D3DXFrameFind(root, frameName.c_str());
            // An animation whose frame isn't in the tree is dropped without an error. Its keys
            // have already counted towards the period.
            if (!frame) continue;
            tr.target = &frame->TransformationMatrix;
            // The matrix as loaded is kept because AdvanceTime overwrites the one in the frame.
            tr.original = frame->TransformationMatrix;
            set.tracks.push_back(std::move(tr));
        }
        sets.push_back(std::move(set));
    }
    return true;
}

// Parses the data, builds the frames and meshes, then checks the bones and builds the animations,
// which both need the finished tree. *root and *anim are set on success alone.
HRESULT loadHierarchy(const uint8_t* data, size_t size, DWORD options, IDirect3DDevice9* device,
                      ID3DXAllocateHierarchy* alloc, D3DXFRAME** root, ID3DXAnimationController** anim) {
    XFileContent file(&loaderTemplateSet());
    std::string err;
    if (!parseXFile(data, size, nullptr, file, err)) {
        g_lastError = err;
        return D3DXERR_INVALIDDATA;
    }
    Loader ld{options, device, alloc, file, {}, {}, {}, 4800, {}};
    // Done before any loading so that a reference can point to an object further on in the file.
    for (const auto& o : file.objects) ld.indexNames(*o);
    D3DXFRAME* first = nullptr;
    // Points at the link where the next top-level frame goes, so the frames become siblings in
    // file order and the first is the root.
    D3DXFRAME** next = &first;
    bool ok = true;
    for (const auto& op : file.objects) {
        const XObject& o = *op;
        if (o.templ == "Frame") {
            ok = ld.loadFrame(o, next);
            // A frame that failed halfway is already linked in and is destroyed with the rest
            // below.
            if (*next) next = &(*next)->pFrameSibling;
        } else if (o.templ == "Mesh") {
            // A mesh outside any frame gets an unnamed one of its own, with the identity matrix.
            ok = SUCCEEDED(alloc->CreateFrame(nullptr, next)) && *next;
            if (!ok) {
                ld.fail("the allocator refused a frame");
                *next = nullptr;
            } else {
                (*next)->TransformationMatrix = math::identity();
                (*next)->pMeshContainer = nullptr;
                (*next)->pFrameSibling = nullptr;
                (*next)->pFrameFirstChild = nullptr;
                ok = ld.loadMesh(o, &(*next)->pMeshContainer);
                next = &(*next)->pFrameSibling;
            }
        } else if (o.templ == "AnimationSet") {
            ld.animSets.push_back(&o);
        } else if (o.templ == "AnimTicksPerSecond") {
            Cursor c(o);
            DWORD t;
            // A rate of zero would freeze the animation, so the default of 4800 stays in that
            // case.
            if (c.u32(t) && t > 0) ld.ticksPerSecond = t;
        }
        if (!ok) break;
    }
    if (ok && !first) ok = ld.fail("the file holds no frame or mesh");
    if (ok)
        for (const std::string& b : ld.boneNames)
            if (!D3DXFrameFind(first, b.c_str())) {
                ok = ld.fail("skin bone \"" + b + "\" names no frame");
                break;
            }
    std::vector<AnimSet> sets;
    if (ok) ok = ld.buildAnimations(first, sets);
    if (!ok) {
        // The allocator made the frames and containers, so it must also destroy them.
        if (first) D3DXFrameDestroy(first, alloc);
        g_lastError = ld.err;
        return D3DXERR_INVALIDDATA;
    }
    *root = first;
    // A file without animation sets loads fine and gives a null controller.
    if (anim) *anim = sets.empty() ? nullptr : new CAnimationController(std::move(sets), ld.ticksPerSecond);
    g_lastError.clear();
    return D3D_OK;
}

}  // namespace

// The pointer leads into this thread's message, so it holds until the next load on the thread
// changes it. After a successful load the text is empty.
const char* lastLoadError() {
    return g_lastError.c_str();
}

}  // namespace dova::d3dx

HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD sizeOfMemory, DWORD meshOptions,
                                           IDirect3DDevice9* device, ID3DXAllocateHierarchy* alloc,
                                           ID3DXLoadUserData*, D3DXFRAME** frameHierarchy,
                                           ID3DXAnimationController** animController) {
    // Cleared before the argument check, so the caller finds null after any failure.
    if (animController) *animController = nullptr;
    if (!memory || !alloc || !frameHierarchy) {
        dova::d3dx::g_lastError = "invalid arguments";
        return D3DERR_INVALIDCALL;
    }
    *frameHierarchy = nullptr;
    return dova::d3dx::loadHierarchy(static_cast<const uint8_t*>(memory), sizeOfMemory, meshOptions, device,
                                     alloc, frameHierarchy, animController);
}

HRESULT D3DXLoadMeshHierarchyFromXA(LPCSTR filename, DWORD meshOptions, IDirect3DDevice9* device,
                                    ID3DXAllocateHierarchy* alloc, ID3DXLoadUserData* userDataLoader,
                                    D3DXFRAME** frameHierarchy, ID3DXAnimationController** animController) {
    if (animController) *animController = nullptr;
    if (frameHierarchy) *frameHierarchy = nullptr;
    std::vector<uint8_t> bytes;
    if (!filename || !alloc || !frameHierarchy) {
        dova::d3dx::g_lastError = "invalid arguments";
        return D3DERR_INVALIDCALL;
    }
    if (!dova::d3dx::readFileBytes(filename, bytes)) {
        dova::d3dx::g_lastError = std::string("cannot read ") + filename;
        return D3DERR_NOTFOUND;
    }
    // bytes lives until this call returns, which is long enough as the parsed content does not
    // outlive it either.
    return D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), DWORD(bytes.size()), meshOptions, device, alloc,
                                              userDataLoader, frameHierarchy, animController);
}
