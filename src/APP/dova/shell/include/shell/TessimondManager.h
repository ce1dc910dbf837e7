// CTessimondManager: the main program's one door to the scene documents, the
// video input and tracker, the graphics manager and the smiley player. It owns
// the shared GFXViewManager (with the other managers of the process), the
// running video source and its tracker, the scene on screen (view, model
// instances, background, watermark, camera, light) and the scene's smileys, and
// turns tracking results into the face guidance, the tracking-point sprite, the
// no-face frame, the frame-rate throttle, the detect-fail rule and the dump.
//
// Threads: every operation runs on the UI thread except the two tracking
// callbacks, which run on the tracker's worker thread. Those decide on that
// thread (throttle, guidance codes, no-face spells, dump) and post what touches
// windows or smileys to the UI thread through the main window. The scene mutex
// serialises scene loading, video start and tear-down; the main window's
// scene-change mutex is always taken before it, and the display mode is
// re-applied only after it was released.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/ThreadOwner.h"
#include "base/Win32Types.h"
#include "cstringa/CStringA.h"
#include "graphics/GFXViewManager.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "markup/PXML.h"
#include "mfc/CArray.h"
#include "videoinput/PTrackingEventListener.h"
#include "videoinput/PVideoInput.h"
#include "videoinput/PVideoInputEventListener.h"
#include "videoinput/PVideoInputInfo.h"

struct MSG;
class CEmoteRunner;
class CSmiley;
class CSoundManager;
class CTessimondMainWindow;
class GFX3DObject;
class GFXCamera;
class GFXDummyObject;
class GFXLight;
class GFXMenu;
class GFXObject;
class GFXSprite;
class GFXView;
class PTracker;

// The shared view manager of the process and the number of initialised managers using it.
extern GFXViewManager* g_pGFXViewManager;
int gfxViewManagerUseCount();

class CTessimondManager : public PTrackingEventListener, public PVideoInputEventListener {
public:
    using P3DOList = CArray<P3DO*, P3DO*>;
    using SmileysList = CArray<PSmileys*, PSmileys*>;
    using SmileyList = CArray<PSmileys::PSmiley*, PSmileys::PSmiley*>;
    using SmileyHandles = std::vector<CSmiley*>;

    // Guidance button (picture button of the main window) and the throttle's constants.
    static constexpr UINT kGuidanceButtonId = 1122;
    static constexpr int kNoFaceResultsBeforeThrottle = 60;
    static constexpr int kThrottledFrameRate = 1;
    static constexpr DWORD kGuidancePauseMs = 1000;
    static constexpr DWORD kDetectFailAfterMs = 5000;
    // Watermark button: its size and its place from the top right of the part of the view every
    // output shows (the virtual camera and recordings take the view's middle at 4:3).
    static constexpr int kWatermarkWidth = 160;
    static constexpr int kWatermarkHeight = 50;
    static constexpr int kWatermarkRightOffset = 170;
    static constexpr int kWatermarkTopOffset = 10;
    static POINT watermarkPlace(const RECT& client);

    // Timing rules (guidance pause, detect-fail spell, calibration stamp) follow clock.
    CTessimondManager();
    explicit CTessimondManager(dova::Clock& clock);
    ~CTessimondManager() override;
    CTessimondManager(const CTessimondManager&) = delete;
    CTessimondManager& operator=(const CTessimondManager&) = delete;

    // Set-up and tear-down (UI thread). uninitialize may be called any number of times.
    bool initialize();
    bool uninitialize();
    bool initVisualDeck();
    bool initTessimondLibrary();
    bool initEmoteRunner();
    // The main window the manager reports to; null while none.
    void setMainWindow(CTessimondMainWindow* mainWindow);
    CTessimondMainWindow* getMainWindow() const { return m_pMainWindow.load(); }

    // Video input and tracker. The list holds the webcams, then the video file named
    // by the setting DOVA_VIDEO_FILE when that file is readable.
    int getVideoInputInfoList(PVideoInput::InfoList*& list);
    void refreshVideoInputList();
    bool selectVideoInput(const std::wstring& name, HWND window);
    bool startVideoInput(int index, HWND window);
    void initTracker();
    // Reads the tracker's models on a worker (start-up calls it while the login dialog is up),
    // so that initTracker later finds them loaded.
    void preloadTracker();
    void releaseTracker();
    void setTrackingListeners(bool enable, PTracker* tracker);
    bool isTrackingObject(GFX3DObject* instance, PScene* scene);
    bool saveWebcamImage(const std::wstring& path);
    void refreshVideoWindow();
    PVideoInput* getVideoInput() const { return m_pVideoInput; }
    // Called about once a second (UI thread): a running source that delivered no picture for
    // kSourceSilenceMs is told to the user (guidance text) and the log, once; its return clears
    // the notice. True while the source is silent. A source that has sent no picture at all by then
    // is said once in the log only (a camera may be slow to start).
    bool checkVideoSource();
    void clearSourceNotice();
    static constexpr DWORD kSourceSilenceMs = 3000;
    PTracker* getTracker() const { return m_pTracker; }
    PTracker* getRegisteredTracker() const { return m_pRegisteredTracker.load(); }
    bool areListenersRegistered() const { return m_bListenersRegistered; }
    HWND getVideoWindow() const { return m_hVideoWindow; }

    // Views and back buffer.
    void setBackBufferSize(int width, int height);
    bool fitBackBufferToWindow();
    void resizeBackBuffer(int width, int height);
    int getBackBufferWidth() const { return m_nBackBufferWidth; }
    int getBackBufferHeight() const { return m_nBackBufferHeight; }
    void refreshViews();
    bool isNeedToRefresh();
    bool preTranslateMessage(MSG* message);
    GFXMenu* createViewMenu();
    GFXView* getView() const { return m_pView; }
    PScene* getCurrentScene() const { return m_pCurrentScene; }
    GFX3DObject* getFirst3DObject() const;
    GFXObject* getTrackedObject() const;
    std::vector<GFX3DObject*> getInstances() const { return m_arrInstances; }
    GFXCamera* getCamera() const { return m_pCamera; }
    GFXLight* getLight() const { return m_pLight; }
    GFXMenu* getWaterMarkMenu() const { return m_pWaterMarkMenu; }
    CEmoteRunner* getEmoteRunner() const { return m_pEmoteRunner; }

    // Sound manager handed to the smiley player.
    bool createSoundManager(HWND window);
    bool destroySoundManager();
    CSoundManager* getSoundManager() const { return m_pSoundManager; }

    // Calibration.
    void calibrate();
    void changeCalibrateEvents(int state);
    int getCalibrationState() const { return m_nCalibrationState; }
    DWORD getCalibrationTime() const { return m_dwCalibrationTime; }
    void setCalibrationMessage(int value) { m_nCalibrationMessage = value; }
    int getCalibrationMessage() const { return m_nCalibrationMessage; }

    // Scene loading (UI thread, under the main window's scene-change mutex).
    void setFacePath(const std::wstring& path) { m_sFacePath = path; }
    const std::wstring& getFacePath() const { return m_sFacePath; }
    bool loadScene(const std::wstring& sceneFile, HWND window, GFXViewManager::ST_GRAPHIC_PATHS* paths);
    bool unloadScene();
    const std::wstring& getCurrentSceneFile() const { return m_sCurrentSceneFile; }
    bool load3DO(PScene* scene, GFXViewManager* viewManager, P3DOList* list);
    bool unload3DO(GFXViewManager* viewManager, P3DOList* list);
    bool create3DOToView(GFXViewManager* viewManager, GFXView* view, PScene* scene, PScene::PView* outputView,
                         P3DOList* list, PSmoothings* smoothings, std::vector<GFX3DObject*>* instances);
    void remove3DObjectsFromView();
    bool createCameraToView(GFXView* view, PScene* scene, GFXCamera*& camera);
    void removeCameraFromView();
    bool createLightToView(GFXView* view, PScene* scene, GFXLight*& light);
    void removeLightFromView();
    void enableVideoBackground(bool enable, PVideoInput* input);
    bool isVideoBackgroundOn() const { return m_bVideoBackground; }
    void showAll3DObjects();
    void hideAll3DObjects();
    PScene::PComponents::PPosition* applyObjectOffset(bool ownOffset);
    bool showBigHeadPart(const char* partName);
    bool restoreAllParts();
    void setCameraForView(bool bigHead);
    void setCameraMode(int mode, bool fixedAspect);
    bool captureImage(const std::wstring& file, int width, int height);

    static PScene::PView* getOutputView(PScene* scene);
    static PScene::PObject* findSceneObject(PScene* scene, PScene::PView::PObject* viewObject);
    static PScene::PComponents::PPosition* findScenePosition(PScene* scene,
                                                             PScene::PView::PObject* viewObject);
    static CStringA get3DOXmlPath(const GFXViewManager::ST_GRAPHIC_PATHS& paths, const CStringA& source);
    static CStringA getSceneFilePath(PScene* scene);
    static CStringA getSceneXmlPath(const CStringA& folder);

    // Smileys (UI thread).
    void setSmileyFolders(const std::vector<std::string>& folders) { m_arrSmileyFolders = folders; }
    const std::vector<std::string>& getSmileyFolders() const { return m_arrSmileyFolders; }
    void loadPSmileysList();
    bool loadSmileys(CEmoteRunner* player, GFXView* view, GFXObject* trackedObject, PScene* scene,
                     SmileysList* collections, PSmoothings* smoothings, SmileyHandles* handles);
    bool reloadSmileys();
    bool unloadSmileys(CEmoteRunner* player, SmileysList* collections, SmileyHandles* handles);
    bool startSmiley(PSmileys::PSmiley* smiley);
    bool stopSmiley(PSmileys::PSmiley* smiley);
    bool isSmileyRunning(PSmileys::PSmiley* smiley);
    void stopAllSmileys();
    bool stopSmileysOfGroup(const CStringA& group);
    SmileysList* getSmileysList() { return &m_arrSmileysList; }
    SmileyList* getSmileyList() { return &m_arrSmileyList; }
    const SmileyHandles& getSmileyHandles() const { return m_arrSmileyHandles; }
    std::string getSmileyThumbnailPath(PSmileys::PSmiley* smiley);
    static std::wstring findThumbnail(const std::wstring& folder);
    bool hasSmiley(const CStringA& name);
    bool saveCombined3DAccessory(const CStringA& name);
    static CStringA getSmileysXmlPath(const CStringA& folder, const CStringA& source);

    // Tracking results (tracker's worker thread).
    void trackingStatusEvent(unsigned char* frame, int size, int width, int height, int bitCount,
                             int warningCode) override;
    void trackingEvent(unsigned char* frame, int size, int width, int height, int format, float* expressions,
                       int expressionCount, float* mappingPositions, int mappingCount,
                       float* trackingPositions, int trackingCount, POINT* points, int pointCount) override;
    // Never registered as a frame listener.
    void frameUpdated(unsigned char*, int, int, int, int) override {}

    bool showTrackingPoints(bool show);
    bool isShowingTrackingPoints() const { return m_bShowPoints.load(); }
    void setTrackingDump(bool enable, bool saveImages);
    bool isTrackingDumpEnabled() const { return m_bDumpEnabled.load(); }
    // "TrackingInfo/dova_tracking.txt" below the working folder, fixed at construction.
    const std::string& getTrackingDumpFile() const { return m_sDumpFile; }
    bool isFaceLost() const { return m_bFaceLost.load(); }
    // The no-face frame: an unfilled rectangle inside the window's edge.
    static void drawVideoWindowFrame(HWND window, COLORREF colour, int widthFactor);
    // The points sprite (null until the first result with points shown) and its dot radius.
    GFXSprite* getPointsSprite();
    int getPointRadius();

private:
    // Sprite, DIB and DC of the tracking points; the caller holds m_pointsMutex.
    void releasePointsLocked();
    void releasePoints();
    void drawTrackingPoints(int width, int height, const POINT* points, int pointCount);
    void throttle(bool hasPoints);
    void writeDumpRecord(const float* expressions, int expressionCount, const float* mapping,
                         int mappingCount, const float* tracking, int trackingCount, const POINT* points,
                         int pointCount);
    void markFaceLost(bool lost);
    void detectFailRule(int code, CTessimondMainWindow* mainWindow);
    void showGuidance(int code, CTessimondMainWindow* mainWindow);
    // Posts task to the UI thread; it does not run once the manager is gone.
    void postToUi(std::function<void()> task);
    void setView(GFXView* view);
    void detachVideoBackground();

    dova::Clock& m_clock;
    // The source watch (UI thread): the frame count last seen, when it last grew, the notice.
    const PVideoInput* m_pWatchedInput = nullptr;
    std::uint64_t m_nWatchedFrames = 0;
    DWORD m_dwWatchedSince = 0;
    bool m_bSourceSilent = false;
    bool m_bToldNoPicture = false;  // the watched source's "no picture yet" was logged
    // Lets tasks posted to the UI thread see whether the manager still exists.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_nUseCountHeld = 0;  // what this manager added to the view manager's use count
    bool m_bUninitialized = false;

    GFXView* m_pView = nullptr;
    GFXDummyObject* m_pDummyObject = nullptr;
    std::vector<GFX3DObject*> m_arrInstances;
    GFXCamera* m_pCamera = nullptr;
    GFXLight* m_pLight = nullptr;
    PXML m_xml;
    int m_nCalibrationState = 1;
    DWORD m_dwCalibrationTime = 0;
    bool m_bCalibrationFlag = false;
    CEmoteRunner* m_pEmoteRunner = nullptr;
    SmileyHandles m_arrSmileyHandles;
    SmileysList m_arrSmileysList;
    SmileyList m_arrSmileyList;
    PSmileys* m_pPersonalAccessories = nullptr;  // never set in this program
    PVideoInput::InfoList m_arrVideoInputs;      // the library's entries (borrowed), then the file source
    std::vector<std::unique_ptr<PVideoInputInfo>> m_arrFileSources;
    int m_nVideoInputCount = 0;
    PSmoothings* m_pSmoothings = nullptr;
    PVideoInput* m_pVideoInput = nullptr;
    PTracker* m_pTracker = nullptr;
    PTracker* m_pPreloadedTracker = nullptr;  // models read ahead, taken by the first initTracker
    dova::ThreadOwner m_trackerLoader;        // preloadTracker's worker; joined before a tracker goes
    PScene* m_pCurrentScene = nullptr;
    P3DOList m_arrCurrent3DOs;
    PScene* m_pNextScene = nullptr;
    P3DOList m_arrNext3DOs;
    std::wstring m_sCurrentSceneFile;
    bool m_bListenersRegistered = false;
    bool m_bVideoBackground = false;
    HWND m_hVideoWindow = nullptr;
    std::atomic<PTracker*> m_pRegisteredTracker{nullptr};  // also read by the throttle

    // Tracking points: sprite, DIB and DC made on the tracker thread, released on the
    // UI thread, all under this lock (which also guards the view pointer they read).
    std::mutex m_pointsMutex;
    HDC m_hPointsDC = nullptr;
    HBITMAP m_hPointsBitmap = nullptr;
    HGDIOBJ m_hPointsOldBitmap = nullptr;
    unsigned char* m_pPointsPixels = nullptr;
    int m_nDibWidth = 0, m_nDibHeight = 0, m_nDibBitCount = 0;
    int m_nPointRadius = 0;
    GFXSprite* m_pPointsSprite = nullptr;
    int m_nSpriteWidth = 0, m_nSpriteHeight = 0, m_nSpriteDepth = 0;
    std::atomic<bool> m_bShowPoints{false};

    std::wstring m_sPersonalAccessoryFile;  // never set in this program
    std::string m_sSmoothingFile = "XMLs\\Smoothings01.xml";
    GFXMenu* m_pWaterMarkMenu = nullptr;
    HWND m_hViewWindow = nullptr;
    std::atomic<bool> m_bFaceLost{false};
    bool m_bRefreshing = false;
    std::wstring m_sFacePath;
    CSoundManager* m_pSoundManager = nullptr;
    std::recursive_mutex m_sceneMutex;
    std::vector<std::string> m_arrSmileyFolders;

    // Tracking dump.
    std::atomic<bool> m_bDumpEnabled{false};
    std::atomic<bool> m_bDumpSaveImages{false};
    std::atomic<bool> m_bDumpBusy{false};
    int m_nDumpImageCounter = 0;
    std::string m_sDumpFolder;
    std::string m_sDumpFile;

    int m_nBackBufferWidth = 0, m_nBackBufferHeight = 0;
    int m_nCalibrationMessage = 0;
    std::atomic<CTessimondMainWindow*> m_pMainWindow{nullptr};

    // Tracker-thread state: throttle, guidance and the no-face spell.
    int m_nNoFaceResults = 0;
    bool m_bThrottled = false;
    int m_nLastGuidanceCode = -1;
    DWORD m_dwLastGuidanceChange = 0;
    DWORD m_dwNoFaceSpellStart = 0;
    bool m_bNoFaceSpell = false;
};
