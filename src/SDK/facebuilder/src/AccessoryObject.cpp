/*
 * Holds an object as a mesh plus a list of materials, and reads, writes, imports and draws it.
 * Data comes in either from the compact file through ParseObject or from OBJ text and its material
 * library through ImportObj and ReadMtl; both ways leave textures as JPEG bytes in memory. Draw
 * turns those bytes into GL textures on first use, and texturesReady records that this was done.
 * The GL names belong to one object alone, so a copy starts without them and decodes its own.
 */
#include "facebuilder/AccessoryObject.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "kvaimage/KvaImage.h"

namespace facebuilder {

namespace {

// These widths are part of the file layout: five header fields of 256 bytes make 1280 bytes before
// the mesh block. Changing one makes existing files unreadable.
constexpr size_t kHeaderField = 256;
constexpr size_t kTextField = 80;
// The "%255s" scans below depend on this size: 255 characters and the closing zero fill the buffer
// exactly.
constexpr size_t kLine = 256;
constexpr char kDefaultAuthor[] = "Dova face builder";
// ObjectBytes writes these in front of the values and headerValue strips them again. The order is
// the order on disk, and the trailing space belongs to the key.
const char* const kHeaderKeys[5] = {"#author ", "#keyword ", "#DateOfCreation ", "#DateOfLastModification ",
                                    "#descriptor "};

struct ImageDeleter {
    void operator()(KVA_Image* p) const { DeleteKVAImage(p); }
};
using ImagePtr = std::unique_ptr<KVA_Image, ImageDeleter>;

// A fixed-size zero-padded field read as text: up to its first zero byte, never past its end.
std::string boundedText(const char* field, size_t width) {
    // A field filled to its last byte has no closing zero, so the length has to be bounded by the
    // width.
    return std::string(field, strnlen(field, width));
}

// "#key value": the value up to the end of the field's text or the first line end.
std::string headerValue(const std::string& field, const char* key) {
    const size_t klen = std::strlen(key);
    // A field that starts with another key gives an empty value, not a failure. With "#author "
    // the first 8 characters go, so "#author Ann" gives "Ann".
    if (field.compare(0, klen, key) != 0) return {};
    std::string v = field.substr(klen);
    const size_t nl = v.find('\n');
    return nl == std::string::npos ? v : v.substr(0, nl);
}

// Splits text into lines; false when a line does not fit the reading buffer.
template <class Fn>
bool forEachLine(std::string_view text, Fn&& fn) {
    size_t pos = 0;
    char line[kLine];
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        if (end == std::string_view::npos) end = text.size();
        // Leaves room for the closing zero: the longest accepted line has 254 characters, a
        // carriage return included. Lines before an over-long one have already gone to fn.
        if (end - pos + 1 >= kLine) return false;
        std::memcpy(line, text.data() + pos, end - pos);
        line[end - pos] = '\0';
        if (end > pos && line[end - pos - 1] == '\r') line[end - pos - 1] = '\0';
        pos = next;
        fn(line);
    }
    return true;
}

}  // namespace

AccessoryObject::AccessoryObject(const AccessoryObject& o) {
    *this = o;
}

AccessoryObject& AccessoryObject::operator=(const AccessoryObject& o) {
    if (this == &o) return *this;
    // Has to run before materials is overwritten, because the old GL names can be reached only
    // through that list.
    ReleaseTextures();
    mesh.CopyFrom(o.mesh);
    // CopyFrom leaves the adjacency out, so it is built again for the copy.
    mesh.BuildAdjacency();
    materials = o.materials;
    for (Material& m : materials) m.glTexture = 0;  // GL names stay with their owner
    author = o.author;
    keyword = o.keyword;
    dateOfCreation = o.dateOfCreation;
    dateOfLastModification = o.dateOfLastModification;
    descriptor = o.descriptor;
    path = o.path;
    texturesReady = false;
    return *this;
}

// Deleting GL textures acts on the current context, so an object that has drawn must be destroyed
// while the context holding its textures is current.
AccessoryObject::~AccessoryObject() {
    ReleaseTextures();
}

// Zeroing each name makes a second call do nothing. With texturesReady cleared, the next Draw
// decodes the JPEG bytes again.
void AccessoryObject::ReleaseTextures() {
    for (Material& m : materials)
        if (m.glTexture) {
            glDeleteTextures(1, &m.glTexture);
            m.glTexture = 0;
        }
    texturesReady = false;
}

// The material list keeps its length; the entries lose their name and JPEG bytes, so
// PrepareTextures passes over them.
void AccessoryObject::Clear() {
    mesh.Clear();
    ReleaseTextures();
    for (Material& m : materials) {
        m.name.clear();
        m.jpegBytes.clear();
        m.jpegSize = 0;
    }
}

// Takes the first match when names repeat. The -1 for an unknown name is also the value a face
// carries when it has no material.
int AccessoryObject::MaterialIndex(const std::string& name) const {
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i].name == name) return static_cast<int>(i);
    return -1;
}

// The order and widths written here must match ParseObject step for step, since the file holds no
// tags or offsets to find a part by.
std::string AccessoryObject::ObjectBytes() const {
    ByteWriter out;
    const std::string* texts[5] = {&author, &keyword, &dateOfCreation, &dateOfLastModification, &descriptor};
    for (int i = 0; i < 5; ++i) out.Field(kHeaderKeys[i] + *texts[i], kHeaderField);
    mesh.WriteMeshBlock(out);
    out.Write(uint32_t(materials.size()));
    for (const Material& m : materials) {
        out.Field(m.name, kTextField);
        out.Write(uint8_t(m.hasTexture ? 1 : 0));
        for (const float* c : {m.Ka, m.Kd, m.Ks})
            for (int k = 0; k < 4; ++k) out.Write(c[k]);
        out.Write(m.illum);
        out.Write(m.d);
        out.Field(m.textureFile, kTextField);
        // The length and bytes exist only when the flag is 1. ParseObject makes the same test; if
        // the two differed, the materials that follow would be read from the wrong place.
        if (m.hasTexture) {
            out.Write(uint32_t(m.jpegBytes.size()));
            out.Bytes(m.jpegBytes.data(), m.jpegBytes.size());
        }
    }
    return out.Data();
}

bool AccessoryObject::WriteObject() const {
    return WriteFileReplacing(path, ObjectBytes());
}

// Parses into locals and hands them to the members only at the end, so a false return leaves the
// object as it was. With headerOnly set, reading stops after the five fields, and the mesh,
// materials and textures stay untouched.
bool AccessoryObject::ParseObject(ByteReader& in, bool headerOnly) {
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        char field[kHeaderField];
        if (!in.Bytes(field, sizeof field)) return false;
        values[i] = headerValue(boundedText(field, sizeof field), kHeaderKeys[i]);
    }
    TriangleMesh m;
    std::vector<Material> mats;
    if (!headerOnly) {
        if (!m.ReadMeshBlock(in)) return false;
        uint32_t n = 0;
        // The smallest size of one material: two 80-byte texts, 1 flag byte, 12 floats (48 bytes)
        // and 8 bytes for illum and d, 217 in all. JPEG data comes on top and is checked by its
        // own length.
        constexpr size_t kMaterialBytes = kTextField * 2 + 1 + 48 + 8;
        // Checking the count against the bytes left comes before the resize, so a damaged count
        // cannot ask for a huge allocation.
        if (!in.Read(n) || !in.Has(n, kMaterialBytes)) return false;
        mats.resize(n);
        for (Material& mat : mats) {
            char text[kTextField];
            in.Bytes(text, sizeof text);
            mat.name = boundedText(text, sizeof text);
            uint8_t has = 0;
            in.Read(has);
            mat.hasTexture = has ? 1 : 0;
            for (float* c : {mat.Ka, mat.Kd, mat.Ks})
                for (int k = 0; k < 4; ++k) in.Read(c[k]);
            in.Read(mat.illum);
            in.Read(mat.d);
            in.Bytes(text, sizeof text);
            mat.textureFile = boundedText(text, sizeof text);
            if (mat.hasTexture) {
                uint32_t size = 0;
                if (!in.Read(size) || !in.Has(size, 1)) return false;
                mat.jpegBytes.assign(in.Current(), in.Current() + size);
                mat.jpegSize = size;
                in.Skip(size);
            }
            // The single reads above are not tested one by one. The check before the loop covers
            // only the fixed parts, and JPEG data of earlier materials may have used up those
            // bytes, so a short file can still show here.
            if (in.Failed()) return false;
        }
    }
    author = values[0];
    keyword = values[1];
    dateOfCreation = values[2];
    dateOfLastModification = values[3];
    descriptor = values[4];
    if (!headerOnly) {
        // Must come before the move below, while the old list still holds its GL names. It also
        // clears texturesReady, so the new materials get decoded.
        ReleaseTextures();
        mesh = std::move(m);
        materials = std::move(mats);
    }
    return true;
}

bool AccessoryObject::ReadHeader() {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    ByteReader in(bytes);
    return ParseObject(in, true);
}

bool AccessoryObject::ReadObject() {
    std::string bytes;
    if (!ReadWholeFile(path, bytes)) return false;
    ByteReader in(bytes);
    return ParseObject(in, false);
}

bool AccessoryObject::ImportObj(const std::string& objPath) {
    std::string text;
    if (!ReadWholeFile(objPath, text)) return false;
    materials.clear();
    mesh.Clear();
    std::string folder;
    // The folder keeps its separator, so "models/cap.obj" with the line "mtllib cap.mtl" opens
    // "models/cap.mtl". Without a separator the folder stays empty and the name is used alone.
    if (size_t p = objPath.rfind('\\'); p != std::string::npos) {
        folder = objPath.substr(0, p) + "\\";
    } else if (size_t q = objPath.rfind('/'); q != std::string::npos) {
        folder = objPath.substr(0, q) + "/";
    }
    TriangleMesh m;
    // The handler runs while the faces are being parsed, so a usemtl name resolves only if its
    // mtllib line came earlier; otherwise the faces that follow get -1.
    const int r = m.ParseObj(text, [&](const char* line, int& material) {
        char name[kLine];
        if (std::sscanf(line, "mtllib %255s", name) == 1) {
            ReadMtl(folder + name);
        } else if (std::sscanf(line, "usemtl %255s", name) == 1) {
            material = MaterialIndex(name);
        }
    });
    if (r != TriangleMesh::kReadOk) return false;
    mesh = std::move(m);
    author = kDefaultAuthor;
    keyword = "glasses cool";
    dateOfCreation = "creation date";
    dateOfLastModification = "modification date";
    descriptor = "Wow, cool glasses !";
    return true;
}

// Works in two passes: the lines fill the materials, then the textures are loaded and encoded. New
// materials are appended, so several mtllib lines add up. A library that cannot be read adds
// nothing and does not stop the import.
void AccessoryObject::ReadMtl(const std::string& mtlPath) {
    std::string text;
    if (!ReadWholeFile(mtlPath, text)) return;
    Material* cur = nullptr;
    const bool whole = forEachLine(text, [&](const char* line) {
        char name[kLine];
        float a = 0, b = 0, c = 0;
        if (std::sscanf(line, "newmtl %255s", name) == 1) {
            Material m;
            m.name = name;
            m.hasTexture = 0;
            materials.push_back(m);
            // push_back may move the whole list, so the pointer is taken afresh after each new
            // material.
            cur = &materials.back();
            return;
        }
        if (!cur) return;  // values before the first material have nothing to set
        float* target = nullptr;
        if (std::strncmp(line, "Ka ", 3) == 0) target = cur->Ka;
        if (std::strncmp(line, "Kd ", 3) == 0) target = cur->Kd;
        if (std::strncmp(line, "Ks ", 3) == 0) target = cur->Ks;
        // A colour is set only when all three numbers parse: "Kd 0.8 0.2 0.1" sets three
        // components, while "Kd 0.8" changes nothing.
        if (target && std::sscanf(line + 3, "%f %f %f", &a, &b, &c) == 3) {
            target[0] = a, target[1] = b, target[2] = c;
        } else if (std::sscanf(line, "Ns %f", &a) == 1) {
            cur->Ns = a;
        } else if (std::sscanf(line, "Ni %f", &a) == 1) {
            cur->Ni = a;
        } else if (std::sscanf(line, "d %f", &a) == 1) {
            cur->d = a;
        } else if (std::sscanf(line, "map_Kd %255s", name) == 1) {
            cur->textureFile = name;
            cur->hasTexture = 1;
        }
    });
    if (!whole) std::printf("Could not fully read file.\n");
    for (Material& m : materials) {
        // Waits until the lines are read because d may come after the colours. With "d 0.5" the
        // fourth component of Ka, Kd and Ks becomes 0.5.
        m.Ka[3] = m.Kd[3] = m.Ks[3] = m.d;
        // Skips materials already encoded for an earlier library, as this loop runs over the whole
        // list each time.
        if (!m.hasTexture || !m.jpegBytes.empty()) continue;
        ImagePtr img(CreateKVAImage());
        // The texture is named relative to the library's folder.
        const size_t sep = mtlPath.find_last_of("/\\");
        const std::string file =
            sep == std::string::npos ? m.textureFile : mtlPath.substr(0, sep + 1) + m.textureFile;
        // Tries the name beside the library first, then the name as written, which serves absolute
        // paths. If neither loads, the material falls back to its plain colours.
        if (!img->Load(file.c_str()) && !img->Load(m.textureFile.c_str())) {
            std::printf("Texture %s could not be read.\n", m.textureFile.c_str());
            m.hasTexture = 0;
            continue;
        }
        img->ConvertTo24();
        // JPEG can exceed the raw pixel size for tiny pictures: leave room.
        std::vector<unsigned char> buf(img->PixelDataSize() + 4096);
        int n = 0;
        if (!img->Encode("JPG", buf.data(), buf.size(), &n)) {
            m.hasTexture = 0;
            continue;
        }
        m.jpegBytes.assign(buf.begin(), buf.begin() + n);
        m.jpegSize = static_cast<uint32_t>(n);
    }
}

// Needs a current GL context. The ready flag is set even if a picture did not decode, so it is not
// tried again at each Draw; such a material keeps the name 0 and is drawn with its colours.
void AccessoryObject::PrepareTextures() {
    if (texturesReady) return;
    for (Material& m : materials) {
        if (!m.hasTexture || m.jpegBytes.empty()) continue;
        ImagePtr img(CreateKVAImage());
        if (!img->LoadFromMemory(m.jpegBytes.data(), m.jpegBytes.size()) || !img->ConvertTo24()) continue;
        std::vector<unsigned char> bgr(img->PixelDataSize());
        img->CopyBgr(bgr.data());
        glGenTextures(1, &m.glTexture);
        glBindTexture(GL_TEXTURE_2D, m.glTexture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);  // rows are not padded
        // Scales the picture to sides that are powers of two where needed. GL_BGR has to agree
        // with the byte order CopyBgr delivers, or red and blue change places.
        gluBuild2DMipmaps(GL_TEXTURE_2D, 3, static_cast<GLint>(img->Width()),
                          static_cast<GLint>(img->Height()), GL_BGR, GL_UNSIGNED_BYTE, bgr.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    }
    texturesReady = true;
}

// Opens a separate glBegin for each face because the texture and material can change from face to
// face, and GL forbids binding a texture between glBegin and glEnd.
void AccessoryObject::Draw() {
    PrepareTextures();
    for (const MeshFace& f : mesh.faces) {
        // A face without a material holds -1, or 65535 after compact-block reading. The range
        // check turns such an index into null.
        const Material* m =
            (f.material >= 0 && size_t(f.material) < materials.size()) ? &materials[f.material] : nullptr;
        const bool textured = m && m->hasTexture && m->glTexture;
        if (textured) {
            glEnable(GL_TEXTURE_2D);
            glBindTexture(GL_TEXTURE_2D, m->glTexture);
            glColorMaterial(GL_FRONT_AND_BACK, GL_AMBIENT_AND_DIFFUSE);
            glColor3f(1, 1, 1);
        } else {
            glDisable(GL_TEXTURE_2D);
            glEnable(GL_COLOR_MATERIAL);
            glEnable(GL_LIGHTING);
            glEnable(GL_BLEND);
            glColor4f(0, 0, 0, 0);
            if (m) {
                glMaterialfv(GL_FRONT_AND_BACK, GL_AMBIENT, m->Ka);
                glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, m->Kd);
                glMaterialfv(GL_FRONT_AND_BACK, GL_SPECULAR, m->Ks);
            }
        }
        glBegin(GL_TRIANGLES);
        for (int k = 0; k < 3; ++k) {
            // Without a normal of its own, a corner takes the last one set, since GL keeps it as
            // current state.
            if (const Vector3* n = mesh.NormalOf(f, k)) glNormal3f(n->x, n->y, n->z);
            if (textured)
                if (const Vec2* t = mesh.TexcoordOf(f, k)) glTexCoord2f(t->x, t->y);
            // Indexed without a check: the mesh readers refuse a file whose indices lie outside
            // their lists, and code that edits the mesh must keep to that.
            const MeshVertex& v = mesh.vertices[f.v[k]];
            glVertex3f(v.x, v.y, v.z);
        }
        glEnd();
        if (textured) glDisable(GL_TEXTURE_2D);
    }
}

}  // namespace facebuilder
