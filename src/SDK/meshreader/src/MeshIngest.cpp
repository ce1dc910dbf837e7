#include "meshreader/MeshIngest.h"

#include "MeshIngestHooks.h"

#include <sys/types.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>

#include "base/Path.h"

namespace meshreader::detail {
namespace {
BetweenPassesHook g_betweenPasses = nullptr;
}
void setBetweenPassesHook(BetweenPassesHook hook) {
    g_betweenPasses = hook;
}
}  // namespace meshreader::detail

namespace {

enum class LineKind { Normal, TexCoord, Vertex, Face, Other };

// The tests in this order; at most one kind per line.
LineKind classify(std::string_view line) {
    if (line.size() >= 2 && line[0] == 'v' && line[1] == 'n') return LineKind::Normal;
    if (line.size() >= 2 && line[0] == 'v' && line[1] == 't') return LineKind::TexCoord;
    if (!line.empty() && line[0] == 'v') return LineKind::Vertex;
    if (!line.empty() && line[0] == 'f') return LineKind::Face;
    return LineKind::Other;
}

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

// Splits off the first n blank-separated tokens; missing ones stay empty.
template <size_t N>
void tokenize(std::string_view line, std::string_view (&tokens)[N]) {
    size_t pos = 0;
    for (size_t i = 0; i < N; ++i) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        const size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos])) ++pos;
        tokens[i] = line.substr(start, pos - start);
    }
}

// Longest numeric prefix in the C locale; empty, non-numeric, out of range,
// infinite or NaN text gives 0 (hex is not read).
float toFloat(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return 0.0f;
    }
    float value = 0.0f;
    const auto result = std::from_chars(first, last, value, std::chars_format::general);
    if (result.ec != std::errc() || !std::isfinite(value)) return 0.0f;
    return value;
}

// Longest integer prefix, clamped to int; empty or non-numeric gives 0.
long long toInt(std::string_view text) {
    const char* first = text.data();
    const char* last = first + text.size();
    if (first != last && *first == '+') {
        ++first;
        if (first != last && *first == '-') return 0;
    }
    long long value = 0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range)
        return (first != last && *first == '-') ? INT_MIN : INT_MAX;
    if (result.ec != std::errc()) return 0;
    return value < INT_MIN ? INT_MIN : (value > INT_MAX ? INT_MAX : value);
}

// The file's 1-based index to our 0-based one, kept inside int.
int toIndex(std::string_view text) {
    const long long index = toInt(text) - 1;
    return index < INT_MIN ? INT_MIN : static_cast<int>(index);
}

// Reads one corner token ("a/b/c", "a//c"); a token without "/" writes nothing.
void readCorner(std::string_view token, ObjFace& face, int corner) {
    const size_t slash1 = token.find('/');
    if (slash1 == std::string_view::npos) return;
    face.vertex[corner] = toIndex(token.substr(0, slash1));
    const size_t slash2 = token.find('/', slash1 + 1);
    if (slash2 == std::string_view::npos) {
        // "a/b": no normal given.
        face.texCoord[corner] = toIndex(token.substr(slash1 + 1));
        return;
    }
    face.texCoord[corner] = toIndex(token.substr(slash1 + 1, slash2 - slash1 - 1));
    face.normal[corner] = toIndex(token.substr(slash2 + 1));
}

// A file opened through the path layer, read line by line.
class LineFile {
public:
    explicit LineFile(const char* path) : m_file(dova::openFile(path, "rb")) {}
    ~LineFile() {
        close();
        std::free(m_buffer);
    }
    LineFile(const LineFile&) = delete;
    LineFile& operator=(const LineFile&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    void close() {
        if (m_file) std::fclose(m_file);
        m_file = nullptr;
    }
    void reopen(const char* path) {
        close();
        m_file = dova::openFile(path, "rb");
    }

    // Lines end at a line feed; a carriage return before it is dropped, as a
    // text-mode read of a CRLF file would. The view lasts until the next call.
    bool next(std::string_view& line) {
        if (!m_file) return false;
        const ssize_t read = ::getline(&m_buffer, &m_capacity, m_file);
        if (read < 0) return false;
        size_t length = static_cast<size_t>(read);
        if (length > 0 && m_buffer[length - 1] == '\n') --length;
        if (length > 0 && m_buffer[length - 1] == '\r') --length;
        line = std::string_view(m_buffer, length);
        return true;
    }

private:
    std::FILE* m_file = nullptr;
    char* m_buffer = nullptr;
    size_t m_capacity = 0;
};

template <typename T>
T* allocate(long long count) {
    if (count <= 0) return nullptr;
    return new (std::nothrow) T[static_cast<size_t>(count)]();
}

}  // namespace

void ObjModel::Clear() {
    numVertices = numNormals = numTexCoords = numFaces = 0;
    vertices = normals = texCoords = nullptr;
    faces = nullptr;
}

void ObjModel::Free() {
    delete[] normals;
    normals = nullptr;
    delete[] texCoords;
    texCoords = nullptr;
    delete[] faces;
    faces = nullptr;
    delete[] vertices;
    vertices = nullptr;
}

MeshIngest::MeshIngest() : m_pModel(nullptr) {}

MeshIngest::MeshIngest(const char* path) : m_pModel(nullptr) {
    LoadObj(path);
}

MeshIngest::~MeshIngest() {
    FreeObj();
}

void MeshIngest::LoadObj(const char* path) {
    FreeObj();
    m_pModel = new (std::nothrow) ObjModel;
    if (!m_pModel) return;
    m_pModel->Clear();
    ReadObjFile(path);
}

ObjModel* MeshIngest::ReturnObjPtr() {
    return m_pModel;
}

void MeshIngest::FreeObj() {
    if (!m_pModel) return;
    m_pModel->Free();
    delete m_pModel;
    m_pModel = nullptr;
}

void MeshIngest::ReadObjFile(const char* path) {
    ObjModel& model = *m_pModel;
    if (!path) return;
    LineFile in(path);
    if (!in.isOpen()) return;

    // First pass: count, so that every array is allocated once.
    long long counts[4] = {0, 0, 0, 0};  // normals, texCoords, vertices, faces
    std::string_view line;
    while (in.next(line)) {
        const LineKind kind = classify(line);
        if (kind != LineKind::Other) ++counts[static_cast<int>(kind)];
    }
    for (long long count : counts) {
        if (count > INT_MAX) return;  // cannot be described by the model's int counts
    }

    model.normals = allocate<float>(counts[0] * 3);
    model.texCoords = allocate<float>(counts[1] * 2);
    model.vertices = allocate<float>(counts[2] * 3);
    model.faces = allocate<ObjFace>(counts[3]);
    if ((counts[0] && !model.normals) || (counts[1] && !model.texCoords) || (counts[2] && !model.vertices) ||
        (counts[3] && !model.faces)) {
        model.Free();  // out of memory: an empty model
        return;
    }
    // Indices the reader does not write read as "not given".
    for (long long i = 0; i < counts[3]; ++i) {
        ObjFace& face = model.faces[i];
        for (int c = 0; c < 3; ++c) face.vertex[c] = face.normal[c] = face.texCoord[c] = -1;
    }

    in.close();
    if (meshreader::detail::g_betweenPasses) meshreader::detail::g_betweenPasses(path);
    in.reopen(path);

    // Second pass: fill. The file may have changed since it was counted: lines
    // beyond the counted ones are ignored, and counts drop to the lines read.
    long long next[4] = {0, 0, 0, 0};
    while (in.next(line)) {
        const LineKind kind = classify(line);
        if (kind == LineKind::Other) continue;
        long long& index = next[static_cast<int>(kind)];
        if (index >= counts[static_cast<int>(kind)]) continue;
        std::string_view tokens[4];
        tokenize(line, tokens);
        switch (kind) {
            case LineKind::Normal:
                for (int k = 0; k < 3; ++k) model.normals[index * 3 + k] = toFloat(tokens[1 + k]);
                break;
            case LineKind::TexCoord:
                for (int k = 0; k < 2; ++k) model.texCoords[index * 2 + k] = toFloat(tokens[1 + k]);
                break;
            case LineKind::Vertex:
                for (int k = 0; k < 3; ++k) model.vertices[index * 3 + k] = toFloat(tokens[1 + k]);
                break;
            case LineKind::Face:
                for (int c = 0; c < 3; ++c) readCorner(tokens[1 + c], model.faces[index], c);
                break;
            case LineKind::Other:
                break;
        }
        ++index;
    }

    model.numNormals = static_cast<int>(next[0]);
    model.numTexCoords = static_cast<int>(next[1]);
    model.numVertices = static_cast<int>(next[2]);
    model.numFaces = static_cast<int>(next[3]);
    // Arrays nothing was read into are dropped, so a zero count has a null array.
    if (!model.numNormals) {
        delete[] model.normals;
        model.normals = nullptr;
    }
    if (!model.numTexCoords) {
        delete[] model.texCoords;
        model.texCoords = nullptr;
    }
    if (!model.numVertices) {
        delete[] model.vertices;
        model.vertices = nullptr;
    }
    if (!model.numFaces) {
        delete[] model.faces;
        model.faces = nullptr;
    }
}
