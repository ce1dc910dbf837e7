// Set-up and tear-down, the video input and tracker, listener wiring, the back
// buffer, calibration and the sound manager.
#include "shell/TessimondManager.h"

#include <strings.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>

#include "TessimondInternal.h"
#include "base/Path.h"
#include "dsound/SoundManager.h"
#include "gdi/Gdi.h"
#include "graphics/GFX3DObject.h"
#include "graphics/GFXCamera.h"
#include "graphics/GFXMenu.h"
#include "graphics/GFXView.h"
#include "graphics/GFXViewManager.h"
#include "shell/Log.h"
#include "shell/TessimondMainWindow.h"
#include "shell/Utilities.h"
#include "smiley/EmoteRunner.h"
#include "ui/WinUser.h"
#include "videoinput/PTracker.h"

using dova::shell::printRed;

GFXViewManager* g_pGFXViewManager = nullptr;

namespace {

// Uses of the shared view manager taken by the managers of this process; uninitialize deletes it
// when the count is back at zero.
int g_nViewManagerUseCount = 0;
// Guards the shared view manager and its count between managers of one process.
std::mutex g_viewManagerMutex;

constexpr int kVideoWidth = 320;
constexpr int kVideoHeight = 240;
constexpr int kMaxTrackedWidth = 1600;
constexpr int kMaxTrackedHeight = 1200;
constexpr int kMaxTrackedBitCount = 32;
// Lets a frame or tracking callback already under way finish after its listeners went.
constexpr auto kListenerDrain = std::chrono::milliseconds(100);

}  // namespace

int gfxViewManagerUseCount() {
    std::lock_guard lk(g_viewManagerMutex);
    return g_nViewManagerUseCount;
}

CTessimondManager::CTessimondManager() : CTessimondManager(dova::Clock::system()) {}

// The dummy object exists before a scene does, so there is something to track when a scene has no
// model. uninitialize deletes it, which is why setTrackingListeners tests it for null.
CTessimondManager::CTessimondManager(dova::Clock& clock) : m_clock(clock) {
    m_pDummyObject = new GFXDummyObject();
    m_sDumpFolder = dova::joinPath(dova::appRoot(), "TrackingInfo");
    m_sDumpFile = dova::joinPath(m_sDumpFolder, "dova_tracking.txt");
}

CTessimondManager::~CTessimondManager() {
    uninitialize();
    *m_alive = false;
}

// The stages run in order and stop at the first failure, because the emote runner needs the view
// manager that the first stage creates. A failure undoes nothing here: what was created stays
// until uninitialize.
bool CTessimondManager::initialize() {
    logDebug("CTessimondManager:initialize ...");
    bool result = true;
    if (!initVisualDeck()) {
        logError("[CTessimondManager] init VisualDeck failed");
        result = false;
    } else if (!initTessimondLibrary()) {
        logError("[CTessimondManager] init TessimondLibrary failed");
        result = false;
    } else if (!initEmoteRunner()) {
        logError("[CTessimondManager] init EmoteRunner failed");
        result = false;
    }
    logDebug("CTessimondManager:initialize end ...");
    return result;
}

bool CTessimondManager::initVisualDeck() {
    printRed("[initVisualDeck] WaitForSingleObject\n");
    std::lock_guard scene(m_sceneMutex);
    printRed("[initVisualDeck] WaitForSingleObject finish\n");
    logDebug("CTessimondManager:initing VisualDeck ...");
    bool result = true;
    {
        std::lock_guard lk(g_viewManagerMutex);
        // The first manager creates the view manager and later ones share it. The use is counted
        // even when its initialize fails, and m_nUseCountHeld records this manager's share, so
        // uninitialize gives back what was taken here.
        if (!g_pGFXViewManager) {
            g_pGFXViewManager = new GFXViewManager();
            result = g_pGFXViewManager->initialize();
        }
        ++g_nViewManagerUseCount;
        ++m_nUseCountHeld;
    }
    logDebug("CTessimondManager:inited VisualDeck bResult=[%d]", result ? 1 : 0);
    return result;
}

bool CTessimondManager::initTessimondLibrary() {
    refreshVideoInputList();
    // loadScene parses into m_pNextScene and swaps it with m_pCurrentScene, so both must exist
    // before the first load. The null tests keep the existing objects when initialize runs again.
    if (!m_pCurrentScene) m_pCurrentScene = new PScene();
    if (!m_pNextScene) m_pNextScene = new PScene();
    if (!m_pSmoothings) m_pSmoothings = new PSmoothings();
    return true;
}

bool CTessimondManager::initEmoteRunner() {
    // A repeated initialize returns false here because the runner exists; the extra view manager
    // use it took is still in m_nUseCountHeld.
    if (!g_pGFXViewManager || m_pEmoteRunner) return false;
    m_pEmoteRunner = new CEmoteRunner(g_pGFXViewManager, 30);
    m_pEmoteRunner->setDefault3DAceessoryPath("Default\\3DAccessories\\DefaultObject");
    return true;
}

void CTessimondManager::setMainWindow(CTessimondMainWindow* mainWindow) {
    m_pMainWindow.store(mainWindow);
}

// Tears down in order of dependence under the scene mutex: the scene, the listeners, tracker and
// video input, the emote runner, the view manager, then the data objects. Sound and the tracking
// dump follow once the mutex is free. A second call, such as the destructor's, returns true
// without work.
bool CTessimondManager::uninitialize() {
    if (m_bUninitialized) return true;
    logDebug("CTessimondManager:uninitializing ...");
    printRed("[uninitialize] WaitForSingleObject \n");
    std::unique_lock scene(m_sceneMutex);
    printRed("[uninitialize] WaitForSingleObject finish\n");
    m_bUninitialized = true;

    logDebug("CTessimondManager:unloadScene ...");
    unloadScene();

    // The tracker leaves the input's listeners and ends before the input it reads
    // frames and snapshots from is deleted.
    logDebug("[CTessimondManager::uninitialize] removeAllVideoInputEventListener ...");
    if (m_pVideoInput) {
        m_pVideoInput->removeAllVideoInputEventListener();
        std::this_thread::sleep_for(kListenerDrain);
    }
    logDebug("[CTessimondManager::uninitialize] removeAllTrackingEventListener ...");
    if (m_pTracker) {
        m_pTracker->removeAllTrackingEventListener();
        std::this_thread::sleep_for(kListenerDrain);
        releaseTracker();
    }
    // The loader thread works on the preloaded tracker through a raw pointer, so it must end
    // before that tracker is deleted. The join in releaseTracker does not cover this, as it is
    // skipped when there is no active tracker.
    m_trackerLoader.join();
    delete m_pPreloadedTracker;
    m_pPreloadedTracker = nullptr;
    m_pRegisteredTracker.store(nullptr);
    // The input was built from an entry of the device list, so it goes before that list is
    // released further down.
    delete m_pVideoInput;
    m_pVideoInput = nullptr;

    logDebug("deleting m_pEmoteRunner ...");
    delete m_pEmoteRunner;
    m_pEmoteRunner = nullptr;

    {
        std::lock_guard lk(g_viewManagerMutex);
        if (m_pView && g_pGFXViewManager) {
            GFXView* view = m_pView;
            setView(nullptr);
            g_pGFXViewManager->releaseView(view);
        }
        // Every count this manager took goes back, so a repeated initialize cannot
        // keep the view manager alive for ever.
        if (m_nUseCountHeld > 0) {
            // A manager initialised twice holds 2. If another holds 1, the total is 3 and 3 - 2
            // leaves 1, so the view manager stays for the other one.
            g_nViewManagerUseCount -= m_nUseCountHeld;
            m_nUseCountHeld = 0;
            if (g_nViewManagerUseCount <= 0) {
                g_nViewManagerUseCount = 0;
                delete g_pGFXViewManager;
                g_pGFXViewManager = nullptr;
                // The device list is the process's: it goes with the last manager.
                PVideoInput::releaseVideoInputInfoList();
            }
        }
    }
    m_arrVideoInputs.RemoveAll();
    m_nVideoInputCount = 0;

    delete m_pDummyObject;
    m_pDummyObject = nullptr;
    delete m_pCamera;
    m_pCamera = nullptr;
    delete m_pLight;
    m_pLight = nullptr;
    delete m_pCurrentScene;
    m_pCurrentScene = nullptr;
    delete m_pNextScene;
    m_pNextScene = nullptr;
    delete m_pSmoothings;
    m_pSmoothings = nullptr;

    releasePoints();
    scene.unlock();

    destroySoundManager();
    setTrackingDump(false, false);
    logDebug("CTessimondManager:uninitialized ...");
    return true;
}

// --- Video input and tracker -------------------------------------------------

int CTessimondManager::getVideoInputInfoList(PVideoInput::InfoList*& list) {
    // The caller gets a pointer to the manager's own array, or null when it is empty. The next
    // refreshVideoInputList empties and refills that array.
    list = m_nVideoInputCount > 0 ? &m_arrVideoInputs : nullptr;
    return m_nVideoInputCount;
}

void CTessimondManager::refreshVideoInputList() {
    PVideoInput::InfoList* webcams = nullptr;
    char noName[] = "";
    const int count = PVideoInput::getVideoInputInfoList(webcams, 1, noName);
    m_arrVideoInputs.RemoveAll();
    // Bounded by the returned count and by the list's own size; a null list adds nothing. Only
    // pointers are copied, so the entries must outlive this array's use of them.
    for (int i = 0; webcams && i < count && i < webcams->GetSize(); ++i) m_arrVideoInputs.Add((*webcams)[i]);

    // Headless runs feed a clip as the last source.
    const char* file = std::getenv("DOVA_VIDEO_FILE");
    if (file && *file) {
        const std::string path = dova::resolvePath(std::string_view(file));
        std::FILE* f = dova::openFile(path, "rb");
        if (f) {
            std::fclose(f);
            // Earlier entries stay alive: a running input may still use one.
            PVideoInputInfo* source = nullptr;
            // The same path reuses its entry, so repeated refreshes add no duplicates. Each entry
            // is held by a unique_ptr, so adding another does not move it.
            for (auto& known : m_arrFileSources)
                if (path == known->getLocation()) source = known.get();
            if (!source) {
                std::string location = path;
                m_arrFileSources.push_back(std::make_unique<PVideoInputInfo>(2, location.data()));
                source = m_arrFileSources.back().get();
            }
            m_arrVideoInputs.Add(source);
        } else {
            logError("[CTessimondManager] DOVA_VIDEO_FILE [%s] can't be read", file);
        }
    }
    m_nVideoInputCount = static_cast<int>(m_arrVideoInputs.GetSize());
}

bool CTessimondManager::selectVideoInput(const std::wstring& name, HWND window) {
    if (m_nVideoInputCount <= 0) return false;
    const std::string wanted = toNarrowString(name);
    // The name is compared with each entry's location, ignoring case. Index 0 is the default, so a
    // name that matches nothing starts the first source instead of failing.
    int index = 0;
    for (int i = 0; i < m_nVideoInputCount; ++i) {
        if (::strcasecmp(m_arrVideoInputs[i]->getLocation(), wanted.c_str()) == 0) {
            index = i;
            break;
        }
    }
    return startVideoInput(index, window);
}

void CTessimondManager::detachVideoBackground() {
    if (!m_pView) return;
    m_pView->enableVideoBackground(false);
    m_pView->setBackgroundVideoInput(nullptr);
}

// Replaces the input and rebuilds the tracker for it. Once the index is accepted the old input
// goes, so a failed start leaves no input rather than the previous one. The points are released
// even when the index is refused.
bool CTessimondManager::startVideoInput(int index, HWND window) {
    bool result = false;
    {
        std::lock_guard scene(m_sceneMutex);
        releasePoints();
        if (m_nVideoInputCount <= 0 || index < 0 || index >= m_nVideoInputCount) return false;

        // Nothing may keep using the old input or tracker once they are deleted: the view
        // leaves it, the tracker leaves its listeners and ends, then the input goes.
        detachVideoBackground();
        if (m_pVideoInput) m_pVideoInput->removeAllVideoInputEventListener();
        releaseTracker();
        delete m_pVideoInput;
        m_pVideoInput = nullptr;

        m_pVideoInput = new PVideoInput(m_arrVideoInputs[index]);
        if (m_pVideoInput->start(window)) {
            PVideoInputInfo* info = m_pVideoInput->getSelectedVideoInputInfo();
            if (info && (info->getWidth() != kVideoWidth || info->getHeight() != kVideoHeight))
                m_pVideoInput->setResolution(kVideoWidth, kVideoHeight, 0);
            m_hVideoWindow = window;
            initTracker();
            // m_bVideoBackground outlives the input, so a scene with a video background continues
            // with the new source.
            if (m_bVideoBackground && m_pView) {
                m_pView->setBackgroundVideoInput(m_pVideoInput);
                m_pView->enableVideoBackground(true);
            }
            result = true;
        } else {
            // A source that did not start is deleted at once, so a non-null m_pVideoInput stands
            // for a started one.
            delete m_pVideoInput;
            m_pVideoInput = nullptr;
            logError("[CTessimondManager] Video Input failed");
        }
    }
    // After the scene mutex: the main window's scene-change mutex is always taken first.
    if (CTessimondMainWindow* mainWindow = m_pMainWindow.load()) mainWindow->reapplyDisplayMode();
    return result;
}

void CTessimondManager::initTracker() {
    logDebug("CTessimondManager:initTracker ...");
    if (!m_pVideoInput) return;
    // The first tracker is the one whose models were read ahead (its initialize waits for them).
    if (!m_pTracker) m_pTracker = std::exchange(m_pPreloadedTracker, nullptr);
    if (!m_pTracker) m_pTracker = new PTracker();
    PVideoInputInfo* info = m_pVideoInput->getSelectedVideoInputInfo();
    if (!info) {
        printRed("[initVisualDeck] CTessimondManager::initTracker pSelectedVideoInputInfo failed\n");
        return;
    }
    // One value over its limit is enough: 1920x1080 fails on 1920 > 1600, while 1600x1200 at 32
    // bits passes. Input and tracker are then both set to 320x240 at 24 bits, because they must
    // agree on the format of the frames that pass between them.
    if (info->getWidth() > kMaxTrackedWidth || info->getHeight() > kMaxTrackedHeight ||
        info->getBitCount() > kMaxTrackedBitCount) {
        info->setBitCount(24);
        info->setHeight(kVideoHeight);
        info->setWidth(kVideoWidth);
        m_pVideoInput->setResolution(kVideoWidth, kVideoHeight, 24);
        m_pTracker->initialize(kVideoWidth, kVideoHeight, 24, true);
        logError("Can't init Tracker");
        return;
    }
    if (!m_pTracker->initialize(info->getWidth(), info->getHeight(), info->getBitCount(), true)) {
        logError("Can't init Tracker");
    } else {
        printRed("[initVisualDeck] CTessimondManager::initTracker duccess\n");
    }
}

// Reads the models on the loader thread before a source is started. initTracker takes this tracker
// over with std::exchange, which empties m_pPreloadedTracker, so only one of the two pointers owns
// it. A call while either tracker exists does nothing.
void CTessimondManager::preloadTracker() {
    if (m_pTracker || m_pPreloadedTracker) return;
    m_pPreloadedTracker = new PTracker();
    PTracker* tracker = m_pPreloadedTracker;
    m_trackerLoader.start([tracker] {
        if (!tracker->loadEngine(kVideoWidth, kVideoHeight))
            logError("[CTessimondManager] the tracker's models could not be loaded ahead");
    });
}

// The order matters: the loader thread ends, the input stops sending frames, the tracker shuts
// down, and only then is it deleted. Call it while the input is still alive, as the tracker is
// taken off its listeners here.
void CTessimondManager::releaseTracker() {
    if (!m_pTracker) return;
    m_trackerLoader.join();  // the tracker may be the one whose models are still being read
    if (m_pVideoInput) m_pVideoInput->removeVideoInputEventListener(m_pTracker);
    m_pTracker->uninitialize();
    // A later unloadScene must not reach a deleted tracker.
    if (m_pRegisteredTracker.load() == m_pTracker) m_pRegisteredTracker.store(nullptr);
    delete m_pTracker;
    m_pTracker = nullptr;
}

// Connects or disconnects the whole chain: the input feeds the tracker, and the tracker feeds the
// instances and the manager. With a null tracker only the pointer and flag are stored; loadScene
// applies the flag again later.
void CTessimondManager::setTrackingListeners(bool enable, PTracker* tracker) {
    if (tracker) {
        if (enable) {
            if (m_pVideoInput) m_pVideoInput->addVideoInputEventListener(tracker);
        } else if (m_pVideoInput) {
            m_pVideoInput->removeVideoInputEventListener(tracker);
        }
        // The tracker calls its listeners from the last registered to the first: the
        // manager hears each result first, then the instances in list order.
        bool anyTracks = false;
        // If instances A, B and C all track, they are added as C, B, A and then the manager, so
        // the tracker calls the manager, A, B and C.
        for (auto i = m_arrInstances.size(); i-- > 0;) {
            GFX3DObject* instance = m_arrInstances[i];
            if (!isTrackingObject(instance, m_pCurrentScene)) continue;
            anyTracks = true;
            if (enable)
                tracker->addTrackingEventListener(instance);
            else
                tracker->removeTrackingEventListener(instance);
        }
        // The dummy object stands in when no instance tracks. Removal makes the same choice, so
        // the instances and the current scene must still be those used when adding; unloadScene
        // therefore calls this before it removes its objects.
        if (!anyTracks && m_pDummyObject) {
            if (enable)
                tracker->addTrackingEventListener(m_pDummyObject);
            else
                tracker->removeTrackingEventListener(m_pDummyObject);
        }
        if (enable)
            tracker->addTrackingEventListener(this);
        else
            tracker->removeTrackingEventListener(this);
    }
    m_pRegisteredTracker.store(tracker);
    m_bListenersRegistered = enable;
}

bool CTessimondManager::isTrackingObject(GFX3DObject* instance, PScene* scene) {
    if (!scene || !instance || !instance->get3DODef()) return false;
    const CStringA name = instance->get3DODef()->getName();
    // load3DO names each model after the scene object's source, so that name leads from the
    // instance back to its scene object. The instance tracks when that object names a tracking
    // source. The search runs backwards: of several objects with equal sources, the last decides.
    CArray<PScene::PObject*, PScene::PObject*>* objects = scene->getObjectList();
    for (auto i = objects->GetSize(); i-- > 0;) {
        PScene::PObject* object = (*objects)[i];
        if (dova::shell::equalsNoCase(object->getSource(), name))
            return !object->getTracking()->getSource().IsEmpty();
    }
    return false;
}

bool CTessimondManager::saveWebcamImage(const std::wstring& path) {
    if (!m_pVideoInput) return false;
    std::string narrow = toNarrowString(path);
    return m_pVideoInput->saveImage(narrow.data());
}

void CTessimondManager::refreshVideoWindow() {
    if (m_bRefreshing || !m_hVideoWindow || !m_pVideoInput || !::IsWindowVisible(m_hVideoWindow)) return;
    // SetWindowPos can deliver size messages before it returns; the flag turns away a nested call
    // they might cause.
    m_bRefreshing = true;
    RECT rc{};
    ::GetClientRect(m_hVideoWindow, &rc);
    // The window shrinks by one pixel and is then put back, so its size really changes and onSize
    // runs for each step: 320x240 becomes 319x239, then 320x240 again.
    const int width = rc.right - rc.left;
    const int height = rc.bottom - rc.top;
    ::SetWindowPos(m_hVideoWindow, HWND_TOP, 0, 0, width - 1, height - 1, SWP_NOMOVE | SWP_SHOWWINDOW);
    m_pVideoInput->onSize();
    ::SetWindowPos(m_hVideoWindow, HWND_TOP, 0, 0, width, height, SWP_NOMOVE | SWP_SHOWWINDOW);
    m_pVideoInput->onSize();
    m_bRefreshing = false;
}

// --- Views and back buffer ---------------------------------------------------

void CTessimondManager::setBackBufferSize(int width, int height) {
    if (!g_pGFXViewManager) return;
    m_nBackBufferWidth = width;
    m_nBackBufferHeight = height;
    g_pGFXViewManager->setSizeOfViewsBackBuffer(width, height);
}

bool CTessimondManager::fitBackBufferToWindow() {
    if (!g_pGFXViewManager) return false;
    RECT rc{};
    ::GetClientRect(m_hViewWindow, &rc);
    m_nBackBufferWidth = rc.right - rc.left;
    m_nBackBufferHeight = rc.bottom - rc.top;
    g_pGFXViewManager->setSizeOfViewsBackBuffer(m_nBackBufferWidth, m_nBackBufferHeight);
    if (m_pWaterMarkMenu && !m_pWaterMarkMenu->getGFXButtonList()->empty()) {
        const POINT at = watermarkPlace(rc);
        m_pWaterMarkMenu->getGFXButtonList()->front()->setPosition(at.x, at.y);
    }
    return true;
}

POINT CTessimondManager::watermarkPlace(const RECT& client) {
    // The outputs show the view's middle at 4:3 (cut at two sides when the view has another
    // shape), so the mark is placed inside that part rather than at the window's own corner.
    constexpr double kOutputAspect = 4.0 / 3.0;
    const double width = client.right - client.left, height = client.bottom - client.top;
    double right = client.right, top = client.top;
    // A 1920x1080 client is wider than 4:3: 1080 * 4 / 3 = 1440 is shown and (1920 - 1440) / 2 =
    // 240 is cut at each side, so the right edge moves to 1680. The height test avoids a division
    // by zero.
    if (height > 0 && width / height > kOutputAspect) right -= (width - height * kOutputAspect) / 2;
    // A 600x800 client is taller than 4:3: 600 / (4 / 3) = 450 is shown, so the top moves down by
    // (800 - 450) / 2 = 175. An exact 4:3 client passes both tests unchanged.
    if (width > 0 && width / height < kOutputAspect) top += (height - width / kOutputAspect) / 2;
    return POINT{static_cast<LONG>(right) - kWatermarkRightOffset,
                 static_cast<LONG>(top) + kWatermarkTopOffset};
}

void CTessimondManager::resizeBackBuffer(int width, int height) {
    if (!g_pGFXViewManager) return;
    // Without a held size there is nothing to scale from.
    if (m_pWaterMarkMenu && m_nBackBufferWidth > 0 && m_nBackBufferHeight > 0) {
        // The held size is not updated here, so the factors are measured from the size last held:
        // going from 640x480 to 1280x960 gives 2 and 2.
        const float sx = static_cast<float>(width) / static_cast<float>(m_nBackBufferWidth);
        const float sy = static_cast<float>(height) / static_cast<float>(m_nBackBufferHeight);
        for (GFXButton* button : *m_pWaterMarkMenu->getGFXButtonList()) {
            button->updatePositionByScale(sx, sy);
            button->updateDimensionByScale(sx, sy);
        }
    }
    g_pGFXViewManager->setSizeOfViewsBackBuffer(width, height);
}

void CTessimondManager::refreshViews() {
    if (g_pGFXViewManager) g_pGFXViewManager->refresh();
}

bool CTessimondManager::isNeedToRefresh() {
    return g_pGFXViewManager && g_pGFXViewManager->isNeedToRefresh();
}

bool CTessimondManager::preTranslateMessage(MSG* message) {
    return m_pView && m_pView->preTranslateMessage(message);
}

GFXMenu* CTessimondManager::createViewMenu() {
    return m_pView ? m_pView->createGFXMenu() : nullptr;
}

GFX3DObject* CTessimondManager::getFirst3DObject() const {
    return m_arrInstances.empty() ? nullptr : m_arrInstances.front();
}

GFXObject* CTessimondManager::getTrackedObject() const {
    // Unlike getFirst3DObject this falls back to the dummy object, so smileys have something to
    // follow in a scene without models.
    if (!m_arrInstances.empty()) return m_arrInstances.front();
    return m_pDummyObject;
}

void CTessimondManager::setView(GFXView* view) {
    std::lock_guard lk(m_pointsMutex);
    m_pView = view;
}

// --- Sound -------------------------------------------------------------------

bool CTessimondManager::createSoundManager(HWND window) {
    // An existing sound manager is kept and the call returns false. If either step returns
    // anything but 0, the half-made one is released and deleted, so a later call can start afresh.
    if (m_pSoundManager) return false;
    m_pSoundManager = new CSoundManager();
    if (m_pSoundManager->initialize(window, 2) == 0 &&
        m_pSoundManager->setPrimaryBufferFormat(2, 22050, 16) == 0)
        return true;
    m_pSoundManager->release();
    delete m_pSoundManager;
    m_pSoundManager = nullptr;
    return false;
}

bool CTessimondManager::destroySoundManager() {
    if (!m_pSoundManager) return false;
    m_pSoundManager->release();
    delete m_pSoundManager;
    m_pSoundManager = nullptr;
    return true;
}

// --- Calibration -------------------------------------------------------------

void CTessimondManager::calibrate() {
    if (!m_pTracker) return;
    m_pTracker->calibrate();
    // The flag flips with each call, so successive calls pass 1 and 0 by turns: one stamps the
    // calibration time, the next clears it.
    m_bCalibrationFlag = !m_bCalibrationFlag;
    changeCalibrateEvents(m_bCalibrationFlag ? 1 : 0);
}

void CTessimondManager::changeCalibrateEvents(int state) {
    // A repeated state returns here, so the time stamped at the change to it is not moved forward.
    if (state == m_nCalibrationState) return;
    m_nCalibrationState = state;
    if (state != 0) {
        m_dwCalibrationTime = m_clock.tickCount();
        logTrace("[CTessimondManager::changeCalibrateEvents] applyCalibrateFlash:%d", state);
    } else {
        m_dwCalibrationTime = 0;
    }
}

void CTessimondManager::clearSourceNotice() {
    // Returning while no notice is up keeps this from wiping guidance text set elsewhere.
    if (!m_bSourceSilent) return;
    m_bSourceSilent = false;
    logDebug("[CTessimondManager] The video source sends pictures again");
    if (CTessimondMainWindow* window = m_pMainWindow.load())
        window->setGuidanceText(RGB(0, 0, 0), L"", L"", L"", L"");
}

// Meant to be called repeatedly: each call compares the input's frame count with the one
// remembered. A changed count restarts the timer, and a count that stands still for
// kSourceSilenceMs means silence. The result is true while the notice stands, and stays false for
// a source that has sent no picture yet.
bool CTessimondManager::checkVideoSource() {
    PVideoInput* input = m_pVideoInput;
    const DWORD now = m_clock.tickCount();
    if (!input || !input->isRunning() || input != m_pWatchedInput) {
        // A new or no source: its watch starts over, and an old notice no longer holds.
        m_pWatchedInput = input && input->isRunning() ? input : nullptr;
        m_nWatchedFrames = input ? input->framesDelivered() : 0;
        m_dwWatchedSince = now;
        m_bToldNoPicture = false;
        clearSourceNotice();
        return false;
    }
    const std::uint64_t frames = input->framesDelivered();
    if (frames != m_nWatchedFrames) {
        m_nWatchedFrames = frames;
        m_dwWatchedSince = now;
        clearSourceNotice();
        return false;
    }
    // A source that never sent a picture is not said to have stopped; the log still tells it.
    if (frames == 0 && !m_bToldNoPicture && now - m_dwWatchedSince >= kSourceSilenceMs) {
        m_bToldNoPicture = true;
        PVideoInputInfo* info = input->getSelectedVideoInputInfo();
        logError("[CTessimondManager] The video source [%s] has sent no picture in %u ms",
                 info ? info->getLocation() : "", static_cast<unsigned>(now - m_dwWatchedSince));
    }
    // The unsigned difference stays right when the tick count wraps: from 4294967196 to 400 is 500
    // ms. m_bSourceSilent lets the notice go out once; clearSourceNotice arms it again when a
    // frame arrives or the input changes.
    if (!m_bSourceSilent && frames > 0 && now - m_dwWatchedSince >= kSourceSilenceMs) {
        m_bSourceSilent = true;
        PVideoInputInfo* info = input->getSelectedVideoInputInfo();
        logError(
            "[CTessimondManager] The video source [%s] stopped: no picture for %u ms; the picture shown "
            "is its last one",
            info ? info->getLocation() : "", static_cast<unsigned>(now - m_dwWatchedSince));
        if (CTessimondMainWindow* window = m_pMainWindow.load())
            window->setGuidanceText(RGB(255, 0, 0),
                                    L"The video source has stopped: the picture is the last one it sent.",
                                    L"", L"", L"");
    }
    return m_bSourceSilent;
}
