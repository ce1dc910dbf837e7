// Every picture keeps its shape: the live video, a background picture and a model, drawn into views
// of several shapes, measured in the window, in a 320 x 240 render buffer (what the virtual camera
// and the recorder take) and in a saved 320 x 240 frame (snapshot and photo). A round thing stays
// round: the picture fills the target and is cut at two sides, never stretched.
#include <filesystem>

#include "EngineTestSupport.h"
#include "image/ImageIO.h"

namespace fs = std::filesystem;
using dova::image::Image;

namespace {

std::string fixture(const std::string& name) {
    return std::string(DOVA_XFIXTURES) + "/" + name;
}

// A grey picture with a red disk of the given radius in its middle.
Image diskPicture(int w, int h, double radius) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = x + 0.5 - w / 2.0, dy = y + 0.5 - h / 2.0;
            img.setArgb(x, y, dx * dx + dy * dy <= radius * radius ? 0xFFE01010u : 0xFF808080u);
        }
    return img;
}

// Packed 24-bit bottom-up rows, as a camera frame comes.
std::vector<unsigned char> bottomUpBgr(const Image& img) {
    std::vector<unsigned char> out(static_cast<std::size_t>(img.width()) * img.height() * 3);
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const uint32_t c = img.argb(x, img.height() - 1 - y);
            unsigned char* p = &out[(static_cast<std::size_t>(y) * img.width() + x) * 3];
            p[0] = c & 0xFF;
            p[1] = (c >> 8) & 0xFF;
            p[2] = (c >> 16) & 0xFF;
        }
    return out;
}

Image rgbBuffer(const unsigned char* rgb, int w, int h) {
    Image img(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const unsigned char* p = rgb + (static_cast<std::size_t>(y) * w + x) * 3;
            img.setArgb(x, y, 0xFF000000u | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2]);
        }
    return img;
}

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    double aspect() const { return x1 < x0 ? 0.0 : double(x1 - x0 + 1) / double(y1 - y0 + 1); }
};

// The bounding box of the pixels that pass the test.
template <typename Test>
Box boxOf(const Image& img, Test test) {
    Box b;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (test(img.argb(x, y))) {
                b.x0 = std::min(b.x0, x);
                b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x);
                b.y1 = std::max(b.y1, y);
            }
    return b;
}

bool reddish(uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return r > 150 && g < 90 && b < 90;
}

constexpr uint32_t kBackColour = 0xFF203040;
bool notBackground(uint32_t c) {
    const int r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
    return std::abs(r - 0x20) + std::abs(g - 0x30) + std::abs(b - 0x40) > 40;
}

enum class Source { LiveVideo, Background, Model };

class AspectTest : public EngineTest {
protected:
    // The three pictures of one view: the window, the render buffer and the saved frame.
    struct Outputs {
        Image window, buffer, saved;
    };

    Outputs draw(Source source, int w, int h, float cameraAspect) {
        HWND wnd = nullptr;
        CViewWnd* view = makeView(w, h, &wnd);
        engine->setViewBackgroundColor(view, kBackColour);
        void* sprite = nullptr;
        void* model = nullptr;
        void* instance = nullptr;
        void* camera = nullptr;
        void* light = nullptr;
        if (source == Source::LiveVideo) {
            engine->createSprite(view, 0, 0, 320, 240, 24, true, &sprite);
            std::vector<unsigned char> frame = bottomUpBgr(diskPicture(320, 240, 40));
            engine->setSprite(sprite, frame.data(), static_cast<DWORD>(frame.size()), false);
        } else if (source == Source::Background) {
            const std::string path = tempPath("disk.png");
            EXPECT_EQ(dova::image::savePng(diskPicture(640, 480, 80), path), dova::image::ImageError::None);
            EXPECT_TRUE(engine->setBackground(view, const_cast<char*>(path.c_str())));
        } else {
            const std::string folder = tempDir + "/face";
            fs::create_directories(folder);
            fs::copy_file(fixture("head.x"), folder + "/Neutral.x", fs::copy_options::overwrite_existing);
            fs::copy_file(fixture("head.png"), folder + "/head.png", fs::copy_options::overwrite_existing);
            fs::copy_file(fixture("optimize.x"), folder + "/optimize.x",
                          fs::copy_options::overwrite_existing);
            EXPECT_TRUE(engine->load3DObject(const_cast<char*>(folder.c_str()), 0, 0, &model));
            engine->create3DObjectInstance(model, &instance);
            engine->add3DObjectInstanceToView(view, instance, 0);
            engine->createCamera(&camera);
            engine->setCameraPosition(camera, 0, 0.2f, -4.5f);
            // Whatever aspect the camera was given, the picture is seen at the target's own shape.
            engine->setCameraAspect(camera, cameraAspect);
            engine->setCameraToView(view, camera);
            engine->createLight(2, &light);
            engine->setLightDirection(light, 0.4f, -0.3f, 1.f);
            engine->setLightToView(view, light);
        }
        DWORD size = 0;
        EXPECT_TRUE(engine->initBuffer(1, view, 320, 240, &size, true, 0));
        EXPECT_EQ(engine->renderView(view), S_OK);
        const std::string jpeg = tempPath("saved.jpg");
        EXPECT_TRUE(engine->saveRenderBuffertoImageFile(view, const_cast<char*>(jpeg.c_str()), 320, 240));
        EXPECT_EQ(engine->renderView(view), S_OK);

        Outputs out;
        out.window = windowImage(wnd);
        unsigned char* bytes = nullptr;
        EXPECT_TRUE(engine->getRenderBuffer(1, view, bytes, &size));
        if (bytes) out.buffer = rgbBuffer(bytes, 320, 240);
        EXPECT_EQ(dova::image::loadImage(jpeg, out.saved), dova::image::ImageError::None);

        engine->uninitBuffer(1, view);
        if (sprite) engine->removeSprite(view, sprite);
        if (instance) {
            engine->remove3DObjectInstanceFromView(view, instance);
            engine->destroy3DObjectInstance(model, instance);
            engine->unload3DObject(model);
        }
        if (camera) {
            engine->removeCameraFromView(view);
            engine->destroyCamera(camera);
        }
        if (light) engine->destroyLight(light);
        destroyView(view);
        return out;
    }
};

}  // namespace

TEST_F(AspectTest, ADiskStaysRoundInTheWindowTheRenderBufferAndTheSavedFrame) {
    // Views of the main window's shape, of the source's, wider, square-ish and upright.
    const std::pair<int, int> views[] = {{640, 400}, {400, 300}, {480, 270}, {300, 400}};
    for (Source source : {Source::LiveVideo, Source::Background}) {
        for (auto [w, h] : views) {
            const Outputs out = draw(source, w, h, 1.5f);
            const char* name = source == Source::LiveVideo ? "live video" : "background";
            const struct {
                const char* what;
                const Image& img;
            } shown[] = {{"window", out.window}, {"render buffer", out.buffer}, {"saved frame", out.saved}};
            for (const auto& s : shown) {
                const Box b = boxOf(s.img, reddish);
                ASSERT_GT(b.x1, b.x0) << name << " " << w << "x" << h << " " << s.what << ": no disk";
                EXPECT_NEAR(b.aspect(), 1.0, 0.04)
                    << name << " in a " << w << "x" << h << " view, " << s.what << ": disk "
                    << b.x1 - b.x0 + 1 << " x " << b.y1 - b.y0 + 1;
            }
            // The picture fills the view: its grey reaches every side (no bars, no stretch).
            for (auto [x, y] : {std::pair{1, h / 2}, {w - 2, h / 2}, {w / 2, 1}, {w / 2, h - 2}})
                EXPECT_EQ(out.window.argb(x, y) & 0xFFFFFF, 0x808080u) << name << " " << w << "x" << h;
        }
    }
}

TEST_F(AspectTest, AModelKeepsItsShapeWhateverTheViewAndTheCameraAspect) {
    // The head as a view of its own shape shows it: a square view, whose outputs are 4:3 cuts.
    const Outputs square = draw(Source::Model, 300, 300, 1.0f);
    const double reference = boxOf(square.window, notBackground).aspect();
    ASSERT_GT(reference, 0.3);
    const std::pair<int, int> views[] = {{640, 400}, {400, 300}, {480, 270}};
    for (float cameraAspect : {1.5f, 1.6f}) {
        for (auto [w, h] : views) {
            const Outputs out = draw(Source::Model, w, h, cameraAspect);
            const struct {
                const char* what;
                const Image& img;
            } shown[] = {{"window", out.window}, {"render buffer", out.buffer}, {"saved frame", out.saved}};
            for (const auto& s : shown) {
                const Box b = boxOf(s.img, notBackground);
                EXPECT_NEAR(b.aspect() / reference, 1.0, 0.04)
                    << "head in a " << w << "x" << h << " view, camera aspect " << cameraAspect << ", "
                    << s.what << ": " << b.x1 - b.x0 + 1 << " x " << b.y1 - b.y0 + 1;
            }
        }
    }
}
