// Feature points proposed from "featurePtConfig.txt": each row places a point
// at s along and t below the line between two reference points of the photo.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sstream>

#include "facebuilder/ByteIo.h"
#include "facebuilder/FaceBuilder.h"
#include "kvaimage/KvaImage.h"

namespace facebuilder {

namespace {
// The width in "%51s" below must equal this value; the buffer has one more byte for the
// terminating zero.
constexpr size_t kMaxName = 51;
constexpr float kDownStretch = 1.1f;
}  // namespace

bool ReadFeaturePointConfig(const std::string& path, FeaturePointConfig& refs,
                            std::vector<FeaturePointRow>& rows) {
    std::string text;
    if (!ReadWholeFile(path, text)) return false;
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    int n = -1;
    FeaturePointConfig r;
    if (lines.size() < 3 || std::sscanf(lines[0].c_str(), "%d", &n) != 1 || n < 0 || n > kFeaturePointCount ||
        lines.size() < size_t(n) + 3 || std::sscanf(lines[1].c_str(), "%f %f", &r.a.x, &r.a.y) != 2 ||
        std::sscanf(lines[2].c_str(), "%f %f", &r.b.x, &r.b.y) != 2)
        return false;
    std::vector<FeaturePointRow> out(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const char* line = lines[size_t(i) + 3].c_str();
        char name[kMaxName + 1];
        int used = 0;
        if (std::sscanf(line, "%51s%n", name, &used) != 1) return false;
        // %n gives the offset where the name ended. If no space or end of line follows there, the
        // width limit cut the name.
        if (line[used] != '\0' && !std::isspace(static_cast<unsigned char>(line[used])))
            return false;  // name too long
        FeaturePointRow& row = out[size_t(i)];
        if (std::sscanf(line + used, "%d %f %f", &row.vertexIndex, &row.s, &row.t) != 3) return false;
        row.name = name;
    }
    refs = r;
    rows = std::move(out);
    return true;
}

// Taking the left reference first keeps u.x from being negative, so v points down the image. With
// references (100, 200) and (200, 200), u = (100, 0) and v = (0, 110); s = 0.5, t = 1 gives (150,
// 310).
void ComputeFeaturePoints(const FeaturePointConfig& refs, std::vector<FeaturePointRow>& rows) {
    const Vec2 p = refs.a.x > refs.b.x ? refs.b : refs.a;  // the reference further left
    const Vec2 q = refs.a.x > refs.b.x ? refs.a : refs.b;
    const Vec2 u = q - p;
    const Vec2 v(-u.y, kDownStretch * u.x);
    for (FeaturePointRow& row : rows) {
        const Vec2 pt = p + u * row.s + v * row.t;
        row.x = pt.x;
        row.y = pt.y;
    }
}

// points needs room for two floats per row, at most 2 * kFeaturePointCount; on failure nothing is
// written to it.
bool EstimateFeaturePoints(const char* photoPath, float* points) {
    if (!photoPath || !points) return false;
    FeaturePointConfig refs;
    std::vector<FeaturePointRow> rows;
    if (!ReadFeaturePointConfig(kFeatureConfigPath, refs, rows)) {
        std::printf("EstimatePoints: %s is missing or damaged\n", kFeatureConfigPath);
        return false;
    }
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> photo(CreateKVAImage(photoPath), DeleteKVAImage);
    if (!photo->IsValid()) {
        std::printf("EstimatePoints: %s\n", photo->LastError());
        return false;
    }
    const float W = float(photo->Width()), H = float(photo->Height());
    // The file gives the references as fractions of the photo: 0.4 across a 500-pixel width
    // becomes 200.
    refs.a = Vec2(refs.a.x * W, refs.a.y * H);
    refs.b = Vec2(refs.b.x * W, refs.b.y * H);
    ComputeFeaturePoints(refs, rows);
    for (size_t i = 0; i < rows.size(); ++i) {
        points[2 * i] = rows[i].x;
        points[2 * i + 1] = rows[i].y;
    }
    return true;
}

}  // namespace facebuilder
