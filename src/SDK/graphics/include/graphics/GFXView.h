// GFXView: one render view of the engine shown in one window. It runs its own
// render thread at the view's frame rate, loads the scene's cameras and lights,
// makes sprites and button menus, and hands rendered frames to off-screen users.
// Views are created and released only by GFXViewManager.
//
// Threads: the user-interface thread (creation, cameras, menus, messages), the
// render thread (render only), the capture thread (frameUpdated) and the smiley
// player's thread (start and stop of rendering). startRender and stopRender are
// serialised per view; after stopRender returns no render call of the view runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "base/Clock.h"
#include "base/ThreadOwner.h"
#include "base/Win32Types.h"
#include "cstringa/CStringA.h"
#include "engine/GraphicsPrimitiveInterface.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "videoinput/PVideoInputEventListener.h"

struct MSG;
class GFX3DObject;
class GFXAccessory;
class GFXCamera;
class GFXLight;
class GFXMenu;
class GFXSprite;
class GFXTimer;
class PVideoInput;

class GFXView : public PVideoInputEventListener {
public:
    // Copies the live-video frame into the background sprite (capture thread).
    void frameUpdated(unsigned char* data, int size, int width, int height, int bitCount) override;
    ~GFXView() override;

    // Render thread.
    bool startRender();
    bool stopRender();
    bool isRunning() const { return m_bRunning.load(); }
    // One frame; anything the engine throws is dropped.
    void render();
    // A tracking result has been placed on the view's objects (tracker's thread): while such
    // results keep coming, the render loop draws each as it arrives instead of waiting for
    // its next period, the frame rate still capping how often it renders.
    void trackedFrameArrived();

    // 3D objects shown by the view (borrowed; the manager owns them). Adding tells the
    // object its view (which makes it visible and places it once); removing detaches it.
    bool addGFX3DObject(GFX3DObject* object, int layer);
    bool removeGFX3DObject(GFX3DObject* object);
    bool has3DObject(GFX3DObject* object);

    // Window and input.
    int get2DViewWidth() const;
    int get2DViewHeight() const;
    bool preTranslateMessage(MSG* msg);
    void resetPositionsOfAllObjects();
    void resetPositionXYOfAllObjects();

    // Coordinate conversions of the tracking-driven objects; each returns false and the
    // callers use the out values only.
    bool convertScreenToPerspective(float x, float y, float width, float height, float& px, float& py) const;
    bool convertPerspectiveToCamera(float px, float py, float& cx, float& cy, float& cz) const;
    bool convertCameraToWorld(float cx, float cy, float cz, float& wx, float& wy, float& wz) const;

    // Cameras and lights of the view's scene.
    GFXCamera* loadCamera(PScene::PComponents::PCamera* def);
    bool unloadCamera(GFXCamera* camera);
    bool setCamera(GFXCamera* camera);
    bool removeCamera(GFXCamera* camera);
    GFXLight* loadLight(PScene::PComponents::PLight* def);
    bool unloadLight(GFXLight* light);
    bool setLight(GFXLight* light);
    bool removeLight(GFXLight* light);

    // Sprites: layer 1 in front of the 3D objects, 2 behind them, any other value on top
    // and outside the off-screen frames. The caller releases what it creates.
    GFXSprite* createSprite(int layer, int sortKey, int width, int height, int bitCount, bool fullScreen);
    GFXSprite* createSprite(int layer, int sortKey, const char* imagePath, bool fullScreen);
    bool releaseSprite(GFXSprite* sprite);
    // The engine's sprite list of a view layer.
    static int spriteListOfLayer(int layer);

    // Overlays: a sprite is made for an accessory added without one (layer from its
    // definition's mode layer: "FOREGROUND", "BACKGROUND", "TOP_FOREGROUND"); removing it
    // takes the sprite back and releases it. The view never owns the accessories.
    bool addGFXAccessory(GFXAccessory* accessory);
    bool removeGFXAccessory(GFXAccessory* accessory);

    // Backgrounds: an image (plain or protected), a movie played as a full-view overlay, or
    // the live camera picture, which suspends the other two while it is on.
    // A plain picture; it is the one restored after the live video (any stored key goes).
    bool setBackgroundImage(CStringA path);
    // With remember the path and key are kept for restoring the background; the stored path
    // is the one shown. Keys over 259 characters are refused.
    bool setEncryptedBackgroundImage(CStringA path, const char* key, bool remember);
    bool removeBackgroundImage();
    bool setBackgroundFlash(CStringA path);
    bool removeBackgroundFlash();
    bool setBackgroundVideoInput(PVideoInput* input);
    bool enableVideoBackground(bool on);

    // Button menus; each is made once and lives as long as the view.
    GFXMenu* createGFXMenu();
    GFXMenu* createGFXMenuOnWaterMark();

    // Off-screen frames (width x height x 3 bytes of RGB a frame).
    int initOffScreenBuffer(DWORD width, DWORD height, bool scaled, int bufferId, int flag);
    bool uninitOffScreenBuffer(int bufferId);
    // The engine's own memory, read without a lock: a frame may mix two renders.
    int getOffScreenBuffer(unsigned char*& buffer, int bufferId);
    void setGetOffScreenBufferCallBack(int bufferId, OffScreenBufferCallBack callback);
    // Queues an image save that the next render of the view serves.
    bool captureImage(CStringA path, int width, int height);

    void* getViewHandle() const { return m_hView; }
    HWND getWindow() const { return m_hWnd; }
    float getFrameRate() const { return m_fFrameRate; }
    PScene* getScene() const { return m_pScene; }
    GFXCamera* getCamera() const { return m_pCamera; }

private:
    friend class GFXViewManager;
    friend struct GFXViewTestAccess;
    GFXView(GraphicsPrimitiveInterface* engine, void* view, CStringA name, float frameRate, HWND window,
            PScene* scene);
    GFXView(const GFXView&) = delete;
    GFXView& operator=(const GFXView&) = delete;

    void renderLoop();
    bool trackedFramesFlow(double now, double period);
    void waitForTrackedFrame(dova::Clock& clock, GFXTimer& timer, double earliest, double latest);
    // Objects still listed when the view goes are told they have no view (their tracking
    // update would otherwise use the deleted view); the engine view is not touched.
    void detachAll3DObjects();
    void suspendBackgrounds();
    void showBackgroundAccessory(GFXAccessory* accessory, bool show);
    bool showProtectedPicture(const std::string& keyText);
    void restoreBackgrounds();
    void leaveVideoInput();
    GFXMenu* makeMenu(bool waterMark);

    std::vector<GFXAccessory*> m_arrAccessories;
    GraphicsPrimitiveInterface* m_pEngine;
    void* m_hView;
    std::vector<GFX3DObject*> m_arr3DObjects;
    std::vector<GFXCamera*> m_arrCameras;
    std::vector<GFXLight*> m_arrLights;
    HWND m_hWnd;
    float m_fFrameRate;
    std::atomic<bool> m_bRunning{false};
    float m_fFramePeriod;
    dova::ThreadOwner m_renderThread;
    bool m_bHasRenderThread = false;
    GFXCamera* m_pCamera = nullptr;
    GFXSprite* m_pVideoSprite = nullptr;
    PVideoInput* m_pVideoInput = nullptr;
    PVideoInput* m_pListenedInput = nullptr;        // the source the view is registered with
    std::atomic<bool> m_bVideoBackgroundOn{false};  // the live video stands in for the backgrounds
    PScene* m_pScene;
    GFXMenu* m_pMenu = nullptr;
    GFXMenu* m_pWaterMarkMenu = nullptr;
    GFXAccessory* m_pBackgroundFlash = nullptr;
    PSmileys::PSmiley::PDefinition::PAccessory m_backgroundFlashDef;
    std::recursive_mutex m_hMutex;  // guards the object and accessory lists
    std::string m_pszBackgroundImage;
    bool m_bHasBackgroundImage = false;  // a path was given (an empty one too)
    char m_szBackgroundKey[260] = {};
    bool m_bBackgroundProtected = false;  // the stored picture is read with the key (an empty one too)

    std::mutex m_renderControl;  // serialises startRender and stopRender
    std::mutex m_trackedMutex;   // the tracked-frame signal below
    std::condition_variable m_trackedArrived;
    bool m_bTrackedPending = false;
    double m_fLastTrackedAt = -1.0;  // stopwatch time of the last tracked frame, -1: none
    std::mutex m_listsMutex;         // cameras and lights
};
