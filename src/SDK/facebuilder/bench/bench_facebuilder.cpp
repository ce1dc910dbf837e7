// The face builder's costly steps on the generated generic head: one muscle
// pose (weights, warp of every vertex), the fitting warp solve, and a whole
// build from a 640 x 480 photo (OSMesa fitting, unwrap, blend, three files)
// against the way builds went before, and the photo texture's upload against
// the mipmapped upload it replaced (the closing lines give the ratios).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/Path.h"
#include "facebuilder/FaceBuilder.h"
#include "facebuilder/FaceModel.h"
#include "facebuilder/GlLibrary.h"
#include "facebuilder/OffscreenContext.h"
#include "facebuilder/TextureUnwrap.h"
#include "image/Image.h"
#include "image/ImageIO.h"
#include "kvaimage/KvaImage.h"

namespace {

using namespace facebuilder;

void UseContent() {
    dova::setAppRoot(DOVA_FACEGEN_CONTENT_DIR);
}

void BM_MusclePose(benchmark::State& state) {
    UseContent();
    FaceModel face;
    if (!face.Load(kGenericFacePath)) {
        state.SkipWithError("no generic face");
        return;
    }
    float w = 0;
    for (auto _ : state) {
        w = w > 0.9f ? 0 : w + 0.1f;
        face.SetActionWeight(0, w);
        face.SetActionWeight(6, 1 - w);
        benchmark::DoNotOptimize(face.ApplyActions());
    }
    state.counters["vertices"] = double(face.workMesh.vertices.size());
}
BENCHMARK(BM_MusclePose)->Unit(benchmark::kMicrosecond);

void BM_MuscleRebuild(benchmark::State& state) {
    UseContent();
    FaceModel face;
    if (!face.Load(kGenericFacePath)) {
        state.SkipWithError("no generic face");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(face.muscles->Rebuild());  // 96 x 96 distance matrix
}
BENCHMARK(BM_MuscleRebuild)->Unit(benchmark::kMicrosecond);

// The photo resized to the texture's size the way the image layer did it before: the
// per-pixel bilinear formula with the library's lround.
void oldPhotoResize(const dova::image::Image& src) {
    dova::image::Image dst(kTextureSide, kTextureSide);
    const double sx = static_cast<double>(src.width()) / kTextureSide;
    const double sy = static_cast<double>(src.height()) / kTextureSide;
    for (int y = 0; y < kTextureSide; ++y) {
        const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, static_cast<double>(src.height() - 1));
        const int y0 = static_cast<int>(fy), y1 = std::min(y0 + 1, src.height() - 1);
        for (int x = 0; x < kTextureSide; ++x) {
            const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, static_cast<double>(src.width() - 1));
            const int x0 = static_cast<int>(fx), x1 = std::min(x0 + 1, src.width() - 1);
            const double wx = fx - x0, wy = fy - y0;
            for (int c = 0; c < 4; ++c) {
                const double top = src.pixel(x0, y0)[c] + (src.pixel(x1, y0)[c] - src.pixel(x0, y0)[c]) * wx;
                const double bot = src.pixel(x0, y1)[c] + (src.pixel(x1, y1)[c] - src.pixel(x0, y1)[c]) * wx;
                dst.pixel(x, y)[c] =
                    static_cast<uint8_t>(std::lround(std::clamp(top + (bot - top) * wy, 0.0, 255.0)));
            }
        }
    }
    benchmark::DoNotOptimize(dst.row(0));
}

// The steps builds no longer take (see buildFace), and the old photo resize in place of a new one.
void oldSteps(const dova::image::Image& photo) {
    oldPhotoResize(photo);
    OffscreenContext context;
    if (!context.Create(0) || !context.MakeCurrent(kTextureSide, kTextureSide)) return;
    std::vector<uint8_t> rgb(size_t(kTextureSide) * kTextureSide * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 2400);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    gluBuild2DMipmaps(GL_TEXTURE_2D, 3, kTextureSide, kTextureSide, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    FaceModel generic;
    generic.Load(kGenericFacePath);
    // A fresh context compiles its drawing code again at its first draw: the unwrap's draw.
    RenderPhotoToTexture(generic, name);
    glDeleteTextures(1, &name);
    context.Destroy();
    benchmark::DoNotOptimize(generic.TextureJpeg());
}

// A build from a 640 x 480 photo. The old way adds, to each build, what builds did
// before: a drawing context of its own made, drawn with once (its drawing code is
// compiled again) and destroyed, the photo texture's mipmap chain, a second read of the generic face, a
// second JPEG encoding of the texture, and the old photo resize in place of the build's own (whose time is
// taken off). The closing line gives the ratio.
void buildFace(benchmark::State& state, bool oldWay) {
    UseContent();
    const auto dir =
        std::filesystem::temp_directory_path() / ("bench_facebuilder_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::vector<unsigned char> px(640 * 480 * 3);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(120 + (i / 3 % 640) / 8);
    std::unique_ptr<KVA_Image, void (*)(KVA_Image*)> img(CreateKVAImage(640, 480, px.data(), "RGB"),
                                                         DeleteKVAImage);
    const std::string photo = (dir / "photo.jpg").string();
    img->Save(photo.c_str());
    // The generic head's points as facegen's configuration places them.
    std::array<float, 62> points{};
    FeaturePointConfig refs;
    std::vector<FeaturePointRow> rows;
    if (!ReadFeaturePointConfig(kFeatureConfigPath, refs, rows)) {
        state.SkipWithError("no featurePtConfig.txt");
        return;
    }
    refs.a = Vec2(refs.a.x * 640, refs.a.y * 480);
    refs.b = Vec2(refs.b.x * 640, refs.b.y * 480);
    ComputeFeaturePoints(refs, rows);
    const std::string out = (dir / "face").string();
    // The libraries are opened once per process and a first build warms the caches, before any timing.
    for (size_t i = 0; i < rows.size(); ++i) points[2 * i] = rows[i].x, points[2 * i + 1] = rows[i].y;
    if (!dova::gl::openGl() || !BuildFace(kGenericFacePath, points.data(), photo.c_str(), out.c_str())) {
        state.SkipWithError("no OpenGL library or the build failed");
        return;
    }
    dova::image::Image decoded;
    dova::image::loadImage(photo, decoded);
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        for (size_t i = 0; i < rows.size(); ++i) points[2 * i] = rows[i].x, points[2 * i + 1] = rows[i].y;
        const auto start = Clock::now();
        if (oldWay) oldSteps(decoded);
        if (!BuildFace(kGenericFacePath, points.data(), photo.c_str(), out.c_str())) {
            state.SkipWithError("build failed");
            break;
        }
        auto elapsed = Clock::now() - start;
        if (oldWay) {
            // The old resize replaces the build's own: the new one's time is taken off.
            const auto resizeStart = Clock::now();
            const dova::image::Image resized = dova::image::resample(decoded, kTextureSide, kTextureSide);
            benchmark::DoNotOptimize(resized.row(0));
            elapsed -= Clock::now() - resizeStart;
        }
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    }
    std::filesystem::remove_all(dir);
}
void BM_BuildFace(benchmark::State& state) {
    buildFace(state, false);
}
void BM_BuildFace_OldWay(benchmark::State& state) {
    buildFace(state, true);
}
BENCHMARK(BM_BuildFace)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();
BENCHMARK(BM_BuildFace_OldWay)->Unit(benchmark::kMillisecond)->Iterations(8)->UseManualTime();

// The resized 800 x 800 photo into a texture on the texture's own context: as
// the build does it now, and with the full mipmap chain it built before.
void photoTextureUpload(benchmark::State& state, bool mipmaps) {
    OffscreenContext context;
    if (!context.Create(0) || !context.MakeCurrent(kTextureSide, kTextureSide)) {
        state.SkipWithError("no drawing context");
        return;
    }
    std::vector<uint8_t> rgb(size_t(kTextureSide) * kTextureSide * 3);
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<uint8_t>(i * 7 + i / 2400);
    for (auto _ : state) {
        GLuint name = 0;
        if (mipmaps) {
            glGenTextures(1, &name);
            glBindTexture(GL_TEXTURE_2D, name);
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            gluBuild2DMipmaps(GL_TEXTURE_2D, 3, kTextureSide, kTextureSide, GL_RGB, GL_UNSIGNED_BYTE,
                              rgb.data());
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        } else {
            name = UploadPhotoTexture(rgb.data(), kTextureSide, kTextureSide);
        }
        glFinish();
        glDeleteTextures(1, &name);
    }
}
void BM_PhotoTexture_Level0(benchmark::State& state) {
    photoTextureUpload(state, false);
}
void BM_PhotoTexture_OldMipmaps(benchmark::State& state) {
    photoTextureUpload(state, true);
}
BENCHMARK(BM_PhotoTexture_Level0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PhotoTexture_OldMipmaps)->Unit(benchmark::kMillisecond);

// Prints the upload's ratio to the old one after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.iterations > 0 && !r.error_occurred) m_ms[r.benchmark_name()] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void report() const {
        const auto get = [&](const char* name) {
            const auto it = m_ms.find(name);
            return it == m_ms.end() ? 0.0 : it->second;
        };
        const double now = get("BM_PhotoTexture_Level0"), old = get("BM_PhotoTexture_OldMipmaps");
        if (now > 0 && old > 0)
            std::printf("photo texture upload: %.2f ms, with mipmaps %.2f ms, ratio old / new %.2f\n", now,
                        old, old / now);
        const double build = get("BM_BuildFace/iterations:8/manual_time"),
                     oldBuild = get("BM_BuildFace_OldWay/iterations:8/manual_time");
        if (build > 0 && oldBuild > 0)
            std::printf(
                "face build from a 640 x 480 photo: %.1f ms, the old way %.1f ms, ratio old / new %.2f\n",
                build, oldBuild, oldBuild / build);
    }

private:
    std::map<std::string, double> m_ms;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.report();
    benchmark::Shutdown();
    return 0;
}
