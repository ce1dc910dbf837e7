// One movie in one use on the real engine, measured from outside the movie: a headless 320 x 240
// view renders with its off-screen frame (what the virtual camera sends) read at every frame, and the
// movie is put up as a smiley's accessory at its own size, a face accessory of 128 x 128 or the view's
// background, left to play, then taken down. Prints what a person would notice:
//   open_ms=<putting it up (a smiley: until its movie's open ended)> close_ms=<taking it down>
//   frames=<rendered while it was up> longest_gap_ms=<longest time without a rendered frame, from putting it
//   up to after taking it down> shown=<1 when the movie was up, 0 when it was refused>
//   movie_cpu_ms=<the most processor time one of its movie processes took, start to end>
// Usage: dova-movie-use-run <movie> smiley|accessory|background [play-ms]
// A process per run, so that its peak memory is the run's (the test reads it with wait4).
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "SmileyTestSupport.h"
#include "base/Path.h"
#include "d3d9/D3D9Test.h"
#include "dsound/SoundManager.h"
#include "engine/DeviceManage.h"
#include "graphics/GFXAccessory.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "graphicaccessory/FlashWrapper.h"
#include "markup/PXML.h"
#include "smiley/EmoteRunner.h"
#include "ui/WindowFrame.h"

using namespace smileytest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

long long nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
}

// Rendered frames, counted on the render thread; the longest gap is taken while g_watching.
std::atomic<long long> g_frames{0};
std::atomic<long long> g_lastFrameMs{0};
std::atomic<long long> g_longestGapMs{0};
std::atomic<bool> g_watching{false};

void onFrame(unsigned char*, LONG) {
    const long long now = nowMs();
    const long long last = g_lastFrameMs.exchange(now);
    if (g_watching && last > 0) {
        long long longest = g_longestGapMs.load();
        while (now - last > longest && !g_longestGapMs.compare_exchange_weak(longest, now - last)) {
        }
    }
    ++g_frames;
}

bool waitFrames(long long count, std::chrono::milliseconds bound) {
    const long long target = g_frames + count;
    const auto end = Clock::now() + bound;
    while (g_frames < target && Clock::now() < end) std::this_thread::sleep_for(5ms);
    return g_frames >= target;
}

// A movie opens on its accessory's own thread: it is up once that open has ended with a movie.
bool movieUp(const GFXAccessory* a) {
    return a && a->isInited() && !a->isOpening() && !a->openFailed();
}

bool smileyShows(CSmiley* smiley) {
    const auto& items = smiley->getItems();
    return !items.empty() && movieUp(items[0]->getAccessory());
}

// Whether the smiley's movie has opened or was refused.
bool smileyOpenEnded(CSmiley* smiley) {
    const auto& items = smiley->getItems();
    return items.empty() || items[0]->isRefused() || smileyShows(smiley);
}

// How long an open may take on the clock: the movie's process bounds its open by its own processor
// time, which a busy machine stretches on the clock many times over.
constexpr auto kOpenWait = 60s;

// Waits (at most kOpenWait) until the accessory's movie no longer opens.
void waitForOpen(const GFXAccessory* a) {
    const auto until = Clock::now() + kOpenWait;
    while (a && a->isOpening() && Clock::now() < until) std::this_thread::sleep_for(5ms);
}

int fail(const char* what) {
    std::fprintf(stderr, "movie-use-run: %s\n", what);
    return 2;
}

}  // namespace

// The view's own background movie (the view lets its friend of this name see it).
struct GFXViewTestAccess {
    static GFXAccessory* backgroundMovie(GFXView* view) { return view->m_pBackgroundFlash; }
};

int main(int argc, char** argv) {
    if (argc < 3) return fail("usage: dova-movie-use-run <movie> smiley|accessory|background [play-ms]");
    const std::string movie = argv[1];
    const std::string use = argv[2];
    const int playMs = argc > 3 ? std::atoi(argv[3]) : 1500;
    if (use != "smiley" && use != "accessory" && use != "background") return fail("unknown use");
    alarm(120);  // a run that hangs ends with a signal the test reports

    dova::d3d9test::resetAll();
    CDeviceManage::setDesktopClientSize(1024, 768);
    const std::string root = makeTempDir("movie-use");
    dova::setAppRoot(root);
    GFXViewManager::ST_GRAPHIC_PATHS paths{};
    std::snprintf(paths.szRootPath, sizeof paths.szRootPath, "%s", root.c_str());
    GFXViewManager::setGraphicPaths(paths);
    const std::string folder = root + "/Smileys/Movie";
    fs::create_directories(folder);
    std::error_code ec;
    if (!fs::copy_file(movie, folder + "/movie.swf", ec)) return fail("cannot copy the movie");

    int status = 0;
    {
        GFXViewManager manager;
        if (!manager.initialize()) return fail("no graphics manager");
        HWND window = dova::ui::createHeadlessWindow(320, 240);
        PScene scene;
        GFXView* view = manager.createView(&scene, "main", 25, window);
        if (!view || view->initOffScreenBuffer(320, 240, true, 2, 1) != 230400) return fail("no view");
        view->setGetOffScreenBufferCallBack(2, onFrame);
        if (!view->startRender() || !waitFrames(5, 20s)) return fail("the view does not render");

        CSoundManager sound;
        sound.initialize(nullptr, DSSCL_PRIORITY);
        PSmileys smileys;
        PSmoothings smoothings;
        CEmoteRunner::SmileysList list;
        GFXDummyObject tracked;
        std::unique_ptr<CEmoteRunner> runner;
        CSmiley* smiley = nullptr;
        PSmileys::PSmiley::PDefinition::PAccessory def;
        std::unique_ptr<GFXAccessory> accessory;
        bool backgroundShown = false;

        g_watching = true;
        const long long opening = nowMs();
        if (use == "smiley") {
            // A smiley whose movie plays at its own size, looping, as long as the smiley runs.
            PSmileys written;
            auto* d = addSmiley(written, "Movie", "MANUAL", "STANDARD");
            auto* a = addAccessory(d, "Movie", "FLASH", "movie.swf", 1.0f, "FOREGROUND", "No");
            a->getSize()->setWidth(0);
            a->getSize()->setHeight(0);
            addControl(d, 0, "Movie", CSmiley::ITEM_ACCESSORY, -1.0f);
            if (!PXML::composeSmileysXML(&written, (folder + "/Smileys.xml").c_str()) ||
                !PXML::parseSmileysXML(&smileys, (folder + "/Smileys.xml").c_str()))
                return fail("cannot write the smiley");
            list.Add(&smileys);
            runner = std::make_unique<CEmoteRunner>(&manager, 30);
            if (!runner->initialize(&list, &smoothings, &sound)) return fail("no player");
            smiley = runner->initSmiley(smileys.getSmileyList()->GetAt(0), &scene, view, &tracked);
            if (!smiley) return fail("no smiley");
            runner->startSmiley(smiley);
            // The player shows the movie at its next tick and it opens on its accessory's thread:
            // putting it up lasts until that open has ended (at most kOpenWait).
            const auto until = Clock::now() + kOpenWait;
            while (Clock::now() < until && !smileyOpenEnded(smiley)) std::this_thread::sleep_for(5ms);
        } else if (use == "accessory") {
            def.setName("Movie");
            def.setType("FLASH");
            def.setSource("movie.swf");
            def.getSize()->setWidth(128);
            def.getSize()->setHeight(128);
            def.getMode()->setLayer("FOREGROUND");
            accessory = std::make_unique<GFXAccessory>(folder.c_str(), &def, GFXAccessory::PLAY_AUTO_LOOP);
            if (accessory->initialize()) view->addGFXAccessory(accessory.get());
        } else {
            backgroundShown = view->setBackgroundFlash((folder + "/movie.swf").c_str());
        }
        const long long openMs = nowMs() - opening;
        // The caller's part ends above; the accessory's open goes on on its thread meanwhile.
        if (use == "accessory") waitForOpen(accessory.get());
        if (use == "background") waitForOpen(GFXViewTestAccess::backgroundMovie(view));

        const long long framesBefore = g_frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(playMs));
        const long long framesWhileUp = g_frames - framesBefore;
        // Whether the movie was up: its overlay is open (a refused movie never is).
        bool shown = false;
        if (use == "smiley") {
            shown = smileyShows(smiley);
        } else if (use == "accessory") {
            shown = movieUp(accessory.get()) && accessory->getSprite();
        } else {
            GFXAccessory* background = GFXViewTestAccess::backgroundMovie(view);
            shown = backgroundShown && movieUp(background) && background->getSprite();
        }

        const long long closing = nowMs();
        if (use == "smiley") {
            runner->releaseAllSmiley();
            runner.reset();
            list.RemoveAll();
        } else if (use == "accessory") {
            view->removeGFXAccessory(accessory.get());
            accessory->uninitialize();
            accessory.reset();
        } else {
            view->removeBackgroundFlash();
        }
        const long long closeMs = nowMs() - closing;
        if (!waitFrames(3, 20s)) status = fail("the view stopped rendering");
        g_watching = false;
        // The most processor time one of the movie's processes took, from its start to its end.
        long long movieCpuMs = 0;
        if (!quandel::waitForMovieProcesses(20000)) status = fail("a movie process outlived its movie");
        for (const quandel::MovieProcessCost& c : quandel::takeMovieProcessCosts())
            movieCpuMs = std::max(movieCpuMs, c.cpuMs);
        std::printf("open_ms=%lld close_ms=%lld frames=%lld longest_gap_ms=%lld shown=%d movie_cpu_ms=%lld\n",
                    openMs, closeMs, framesWhileUp, g_longestGapMs.load(), shown ? 1 : 0, movieCpuMs);
        std::fflush(stdout);

        view->stopRender();
        manager.releaseView(view);
        dova::ui::destroyWindow(window);
        sound.release();
    }
    removeTree(root);
    dova::d3d9test::resetAll();
    return status;
}
