// The engine object: the one implementation of GraphicsPrimitiveInterface.
#pragma once

#include <memory>
#include <vector>

#include "engine/DeviceManage.h"
#include "engine/EngineMutex.h"
#include "engine/GraphicsPrimitiveInterface.h"

// Gathers the engine's operations in one object that owns the Direct3D device manager, a hidden
// window handle, the largest-view size and the engine lock. Callers go through the
// GraphicsPrimitiveInterface table and hold views, objects, lights and the like as untyped void*
// handles; inside, viewOf() turns a view handle back into a CViewWnd. Code that knows the concrete
// class can also reach the device, its manager and the lock through the inline accessors. The
// device accessor tolerates a manager that does not exist yet, so its callers must expect null.
// CViewWnd is only named here, since this header needs no more than pointers to it.
class CViewWnd;

// Overrides the pure operations of the base, so one left out would make this class abstract and
// impossible to create. Keep the override keyword on each: if a parameter type drifts from the
// interface, the compiler then reports it instead of adding a separate virtual function. The
// unique_ptr and the mutex members also make the engine non-copyable.
class CEngineManage : public GraphicsPrimitiveInterface {
public:
    CEngineManage();
    // Members are destroyed after the destructor body, in reverse order of declaration: m_mutex
    // goes first and m_deviceManage last. Nothing that runs while the device manager is being
    // destroyed may therefore take the engine lock, and a CEngineLock held around the deletion
    // itself would unlock a mutex that is gone.
    ~CEngineManage() override;

    // Separate from construction, so that failure can be handed back as a LONG; a constructor has
    // no return value.
    LONG initialize() override;
    // The two pointers come first and their two sizes after them, so dataSize belongs to data and
    // optimizeSize to optimizeData. Both sizes are int, and swapping them compiles without a
    // warning.
    bool load3DObject(void* data, void* optimizeData, int dataSize, int optimizeSize, char* textureFolder,
                      int meshOption, int rotationOption, int sourceKind, void** object) override;
    bool load3DObject(char* path, int meshOption, int rotationOption, void** object) override;
    bool loadObjectTexture(void* object, void* data, int size, char* name) override;
    void copy3DObject(void* object, void** copy) override;
    void unload3DObject(void* object) override;
    void create3DObjectInstance(void* object, void** instance) override;
    void destroy3DObjectInstance(void* object, void* instance) override;
    // The handle given out has to be a CViewWnd* converted straight to void*, because viewOf()
    // undoes exactly that conversion. Storing a pointer to a base class or to a wrapper would make
    // later view calls work on the wrong address.
    void createView(HWND window, void** view) override;
    void destroyView(void* view) override;
    LONG add3DObjectInstanceToView(void* view, void* instance, int layer) override;
    void visible3DObjectInstanceInView(void* view, void* instance, bool visible) override;
    void remove3DObjectInstanceFromView(void* view, void* instance) override;
    LONG renderView(void* view) override;
    void update3DObject(void* instance) override;
    void set3DBlend(void* instance, int shape, float weight) override;
    void set3DPosition(void* instance, float x, float y, float z) override;
    void set3DPositionOffset(void* instance, float x, float y, float z) override;
    void set3DMovement(void* instance, float x, float y, float z) override;
    void set3DRotation(void* instance, float x, float y, float z) override;
    void set3DScale(void* instance, float x, float y, float z) override;
    bool load3DAnimation(void* object, void* source, int size, int isBinaryFile, void** animation) override;
    void unload3DAnimation(void* object, void* animation) override;
    void enable3DAnimation(void* node, bool enable) override;
    void pause3DAnimation(void* node, bool pause) override;
    void set3DAnimationFrame(void* instance, void* animation, float frame, float weight) override;
    void addAnimationtoObjectInstance(void* instance, void* animation) override;
    void removeAnimationfromObjectInstance(void* instance, void* animation) override;
    void createLight(int type, void** light) override;
    bool loadLightInfo(void* light, void* source, int size) override;
    void enableLightAnimation(void* node, bool enable) override;
    void pauseLightAnimation(void* node, bool pause) override;
    void setLightAnimationFrame(void* light, float frame, float weight) override;
    void updateLight(void* light) override;
    void destroyLight(void* light) override;
    void setLightDiffuse(void* light, float r, float g, float b) override;
    void setLightSpecular(void* light, float r, float g, float b) override;
    void setLightAmbient(void* light, float r, float g, float b) override;
    void setLightPosition(void* light, float x, float y, float z) override;
    void setLightDirection(void* light, float x, float y, float z) override;
    void setLightRange(void* light, float value) override;
    void setLightFalloff(void* light, float value) override;
    void setLightAttenuation0(void* light, float value) override;
    void setLightAttenuation1(void* light, float value) override;
    void setLightAttenuation2(void* light, float value) override;
    void setLightTheta(void* light, float value) override;
    void setLightPhi(void* light, float value) override;
    LONG setLightToView(void* view, void* light) override;
    void removeLightFromView(void* view, void* light) override;
    void createCamera(void** camera) override;
    LONG setCameraToView(void* view, void* camera) override;
    void removeCameraFromView(void* view) override;
    void destroyCamera(void* camera) override;
    void setCameraAngleOfView(void* camera, float angle) override;
    void setCameraScalePos(void* camera, float x, float y, float z) override;
    void setCameraScaleRot(void* camera, float x, float y, float z) override;
    void setCameraPosition(void* camera, float x, float y, float z) override;
    void getCameraPosition(void* camera, float* x, float* y, float* z) override;
    void getCameraAngleOfView(void* camera, float* angle) override;
    void getCameraAspect(void* camera, float* aspect) override;
    void setCameraAspect(void* camera, float aspect) override;
    void setCameraRotation(void* camera, float x, float y, float z) override;
    bool loadCameraInfo(void* camera, void* source, int size) override;
    void enableCameraAnimation(void* node, bool enable) override;
    void pauseCameraAnimation(void* node, bool pause) override;
    void setCameraAnimationFrame(void* camera, float frame, float weight) override;
    void updateCamera(void* camera) override;
    void createSprite(void* view, int layer, int id, const char* file, bool fullView, void** sprite) override;
    void createSprite(void* view, int layer, int id, int width, int height, int bitsPerPixel, bool fullView,
                      void** sprite) override;
    bool loadSpriteTexture(const void* sprite, const char* file) override;
    void setSprite(void* sprite, unsigned char* pixels, DWORD size, bool topDown) override;
    void setSpritePosition(void* sprite, float x, float y, float z) override;
    void setSpriteScale(void* sprite, float x, float y, float z) override;
    void setSpriteRotation(void* sprite, float x, float y, float z) override;
    void removeSprite(void* view, void* sprite) override;
    void removeSprite(void* sprite) override;
    void enableSprite(void* sprite, bool enable) override;
    void controlSkeleton(void* instance, char* bone, float a1, float a2, float a3, float b1, float b2,
                         float b3, bool flag) override;
    bool enableAntiAliasing(bool enable, int type, int quality) override;
    bool setBackground(void* view, void* data, int size, int ignored) override;
    bool setBackground(void* view, char* file) override;
    // In Direct3D 9 a device reset fails while resources in the default pool still exist. Such
    // resources have to be released before the reset and created again after it, so any new one
    // must join both steps.
    LONG resetDevice() override;
    void setMainWindowForView(void* view, HWND window) override;
    void set3DTexture(void* object, char* a, char* b) override;
    void setHideMesh(void* object, char* mesh) override;
    bool initBuffer(int id, void* view, DWORD width, DWORD height, DWORD* size, bool scale,
                    int bottomUp) override;
    bool initDefaultBuffer(void* view, DWORD* a, DWORD* b, DWORD* c) override;
    bool getRenderBuffer(int id, void* view, unsigned char*& bytes, DWORD* size) override;
    void startGetRenderBuffer(void* view) override;
    void stopGetRenderBuffer(void* view) override;
    void uninitBuffer(int id, void* view) override;
    void getObjectRadius(void* object, float* radius) override;
    int getObjectTextureNum(void* object) override;
    void getObjectTextureNameList(void* object, char** names) override;
    void mirrorObject(void* object) override;
    LONG preloadTexture(void* object, char* name, void* data, int size, int kind) override;
    LONG releaseTexture(void* object, char* name) override;
    void swapTexture(void* object, char* from, char* to) override;
    void AttachChild(void* a, void* b, char* c, char* d) override;
    void DetachChild(void* a, void* b, char* c, char* d) override;
    void attachInsttoObject(void* object, void* instance) override;
    void detachInsttoObject(void* object, void* instance) override;
    bool loadOptimize(void* data, int size, void** optimize) override;
    bool loadOptimize(char* path, void** optimize) override;
    void unloadOptimize(void* optimize) override;
    void attachOptimizetoObject(void* object, void* optimize) override;
    void createButtonMenu(void** menu) override;
    void addButtontoMenu(void* menu, char* name, const unsigned char* image, int size,
                         const unsigned char* image2, int size2) override;
    void addButtontoMenu(void* menu, char* name, char* file, char* file2) override;
    void posButtononMenu(void* menu, char* name, DWORD x, DWORD y) override;
    void scaleButtononMenu(void* menu, char* name, DWORD width, DWORD height) override;
    void visibleButtononMenu(void* menu, char* name, bool visible) override;
    void addButtonMenutoView(void* view, void* menu) override;
    void destroyButtonMenu(void* menu) override;
    void changeButtonMenuState(void* menu, char* name, int state) override;
    void removeButtononMenu(void* menu, char* name) override;
    void getsizeofView(void* view, float* width, float* height) override;
    void setsizeofBackBuffer(int width, int height) override;
    void getsizeofBackBuffer(int* width, int* height) override;
    bool checkDeviceNeedReset() override;
    void changeStateforDevice(bool lost) override;
    void getmaxsizeofallView(int* width, int* height) override;
    void getObjectCenter(void* object, float* x, float* y, float* z) override;
    void swapObjectComponent(void* object, char* a, char* b) override;
    void replaceObjectVertices(void* object, void* vertices, char* mesh) override;
    void replaceObjectVertices(void* object, void* vertices, char* mesh, void* extra) override;
    void setInstLayerInView(void* view, void* instance, int layer) override;
    void getInstLayerInView(void* view, void* instance, int* layer) override;
    void setVertexDuplicationIndices(void* object, void* indices) override;
    bool saveRenderBuffertoImageFile(void* view, char* path, DWORD width, DWORD height) override;
    bool loadVertexDuplicationIndices(void* object, int size, void* data) override;
    bool loadVertexDuplicationIndices(void* object) override;
    void set2DPosition(void* instance, float x, float y) override;
    void set2DSpritePosition(void* sprite, float x, float y) override;
    void setOffset(void* instance, float x, float y, float z) override;
    void addWaterMarktoView(void* view, void* menu) override;
    void removeWaterMarkonView(void* view) override;
    void restoreObject(void* object) override;
    bool showObjectPart(void* object, char* part) override;
    bool autoShowObjectPart(void* object) override;
    void setBufferCB(void* view, int id, OffScreenBufferCallBack callback) override;
    // The const on window is top-level and not part of the function's signature, so it neither
    // helps nor hinders the match with the interface slot.
    void addChildWindowForView(void* view, HWND const window, int* index, bool enable) override;
    void setChildWindowStatus(void* view, int index, bool enable) override;
    void removeChildWindow(void* view, int index) override;
    LONG handleMessage(void* view, unsigned int message, unsigned int wParam, LONG lParam) override;
    void resetObject(void* object) override;
    void setParentInstObject(void* instance, void* parent) override;
    void resetInstObjPosition(void* view) override;
    void remainAspectandSize(void* view) override;
    // The text operations take the view as const void*, yet viewOf() removes that const. The
    // qualifier is no promise that the view stays unchanged.
    void createFont(const void* view, const char* face, DWORD height, DWORD flags) override;
    void destroyFont(const void* view) override;
    void addTextToList(const void* view, const char* text, int x, int y, unsigned char red,
                       unsigned char green, unsigned char blue, unsigned char alpha, bool visible) override;
    void changeText(const void* view, const char* text, const char* newText) override;
    void changeTextCoordinate(const void* view, const char* text, int x, int y) override;
    void changeTextCorlor(const void* view, const char* text, unsigned char red, unsigned char green,
                          unsigned char blue, unsigned char alpha) override;
    void visibleText(const void* view, const char* text, bool visible) override;
    void removeText(const void* view, const char* text) override;
    bool createButtonOnMenu(void* menu, char* name, DWORD width, DWORD height) override;
    void updateMenuButtonData(void* menu, char* name, unsigned char* pixels, DWORD size) override;
    bool showFullScreen() override;
    void save3DAnimationOptimizeToFile(char* path, void* animation) override;
    void save3DAnimationOptimizeToBinaryFile(char* path, void* animation) override;
    void saveOptimizeToBinaryFile(char* path, void* optimize) override;
    void saveNeutralToBinaryFile(char* source, char* target) override;
    // Being const, this method sees m_mutex as const, and CEngineLock needs a non-const
    // CEngineMutex. The body cannot take the engine lock the usual way unless the member becomes
    // mutable; dropping const here instead would break the match with the interface.
    void GetInitialCameraPosition(void* object, float& x, float& y, float& z) const override;
    void setViewBackgroundColor(void* view, DWORD color) override;

    // Not in the slot table.
    void getInstWithLayerInView(void* view, void** instance, int layer);

    // Not virtual and not in the interface, so it can change without moving a slot. Test the
    // result with SUCCEEDED or FAILED rather than against zero, since an HRESULT can report
    // success with a non-zero value such as S_FALSE.
    HRESULT resetAllViews();
    // Static because Windows calls a window procedure through a plain function pointer, with no
    // engine object. Whatever engine state it needs must be found from the window handle or from
    // static data.
    static LRESULT FullscreenWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    // Lends the manager without giving it away: the unique_ptr still owns it, so callers must not
    // delete the pointer or keep it beyond the engine's life. Null while no manager exists.
    CDeviceManage* deviceManager() const { return m_deviceManage.get(); }
    // Checks the manager before asking it for the device, so the call is valid before the manager
    // is created and then yields null.
    IDirect3DDevice9* device() const { return m_deviceManage ? m_deviceManage->getDevice() : nullptr; }
    // Null until a window has been stored, as the field starts out that way.
    HWND hiddenWindow() const { return m_hiddenWindow; }
    // Gives out the lock itself so that outside code can hold it for a scope with CEngineLock. It
    // is re-entrant: a thread that already holds it may call engine methods that lock again, while
    // other threads wait without limit.
    CEngineMutex& mutex() { return m_mutex; }
    // Views the registry holds (null entries for destroyed views).
    static std::vector<CViewWnd*> viewRegistry();

private:
    // Reports through HRESULT, so a caller that goes on to draw into the window has to look at the
    // result first.
    HRESULT growBackBufferForWindow(HWND window);
    // A bare cast with no check of type or lifetime: null stays null, and a handle of another
    // kind, such as a sprite, would be treated as a view. The const_cast lets the same helper
    // serve both the void* and the const void* operations.
    CViewWnd* viewOf(const void* view) const { return static_cast<CViewWnd*>(const_cast<void*>(view)); }

    // Sole owner of the device manager, and empty until one is assigned; device() relies on that
    // empty state. Declared first, so it outlives the other members during destruction.
    std::unique_ptr<CDeviceManage> m_deviceManage;
    // Has no initializer, so its contents are undefined until written. As a C string it holds at
    // most 259 characters plus the terminator.
    char m_defaultModelFile[260];
    // Starts at 0, as does the height, so the 0 x 0 that engineWindowClientSize() reports for no
    // window never exceeds the starting values.
    int m_maxViewWidth = 0;
    int m_maxViewHeight = 0;
    HWND m_hiddenWindow = nullptr;
    // One lock for the whole engine; models, sprites and button menus have their own. Code that
    // holds two of them must take them in the same order everywhere, because waiting has no
    // time-out and a deadlock would never end.
    CEngineMutex m_mutex;
};

// Client size of a window of the UI layer (0, 0 for none).
void engineWindowClientSize(HWND window, int* width, int* height);
