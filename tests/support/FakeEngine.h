// A recording engine for the graphics manager's tests: every one of the engine
// interface's operations is logged (slot name, handles, numbers, copied texts,
// calling thread) and can be scripted (failing creates and loads, results,
// a throwing render). Handles are fake addresses that are never dereferenced.
// It keeps what the graphics manager's rules depend on: sprite sizes (setSprite
// ignores a wrong size, as the engine does), off-screen buffers per view and id
// with their callbacks, camera values, and the texture names of loaded models.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/GraphicsPrimitiveInterface.h"

namespace dova::test {

// One logged operation as a self-contained value: the strings and vectors own their contents, so
// an entry stays readable after the caller's buffers are gone. The arguments are sorted by kind
// into three lists, so a position in one list is not the position in the parameter list.
struct EngineCall {
    // A plain string that is also the key for scripting and for the queries, so the compiler does
    // not catch a misspelled slot name. Overloads need the suffix because the bare operation name
    // would not tell them apart.
    std::string slot;  // the operation's name; overloads: "load3DObject:memory", "createSprite:image", ...
    // Kept as const void* so that operations taking const views or sprites fit beside those taking
    // mutable ones. These are addresses for comparing only, so an entry may still name a handle
    // that has since been destroyed.
    std::vector<const void*> handles;
    // Int, DWORD and bool arguments fit a double exactly. A float keeps its float rounding when
    // widened: 0.1f is stored as about 0.10000000149, so compare with 0.1f and not 0.1, while 0.5f
    // equals 0.5.
    std::vector<double> numbers;
    // A null pointer and a real text reading "(null)" look the same here.
    std::vector<std::string> texts;  // null texts are recorded as "(null)"
    // Compare with std::this_thread::get_id() to check that an operation ran on the thread that is
    // meant to own the engine.
    std::thread::id thread;
};

// The mutex members make this class neither copyable nor movable, so a test and the code under
// test share one instance by pointer or reference. Scripted behaviour is looked up by slot name,
// and sprites, buffers and cameras are looked up by handle, which is why a handle has to be unique
// but needs no object behind it.
class FakeEngine : public GraphicsPrimitiveInterface {
public:
    FakeEngine();
    // Being an override, it shows that the interface's destructor is virtual, so deleting the fake
    // through an interface pointer also releases the log and the maps.
    ~FakeEngine() override;

    // Recording.
    std::vector<EngineCall> calls() const;
    // Returns copies, so the result stays valid and unchanged when other threads log more
    // operations or the log is cleared.
    std::vector<EngineCall> callsOf(const std::string& slot) const;
    int count(const std::string& slot) const;
    // Slot names in call order, leaving out the ones named.
    std::vector<std::string> slotNames(const std::set<std::string>& leaveOut = {}) const;
    // Useful between the setup and the step under test, so that counts and slot orders cover just
    // that step. Vectors already returned by the queries keep their entries.
    void clearCalls();

    // Scripting. A failing create writes no handle, a failing load or bool operation
    // returns false; result sets what LONG and int operations return (default 0).
    void setFailing(const std::string& slot, bool failing = true);
    // Only the next n calls of the slot fail.
    void failNext(const std::string& slot, int n);
    // The long long covers both return types, but the operations return LONG or int, so a scripted
    // value has to fit in 32 bits to arrive unchanged.
    void setResult(const std::string& slot, long long result);
    // renderView throws (a std::runtime_error) while set.
    void setThrowOnRender(bool on);
    // Called inside renderView before the off-screen buffers are filled.
    void setRenderHook(std::function<void(void* view)> hook);
    // Fills each initialised buffer of the rendered view (default: every byte = render count).
    void setBufferFiller(std::function<void(int id, unsigned char* bytes, DWORD size)> filler);
    // Called on the calling thread after every recorded call (e.g. to look at a model folder
    // while the engine reads it).
    void setCallHook(std::function<void(const EngineCall&)> hook);
    // Texture names that every loaded model reports.
    void setTextureNames(std::vector<std::string> names);
    // Only sets a flag; a device reset still has to be asked for by the code under test through
    // resetDevice.
    void setNeedReset(bool need);

    // State.
    int renders() const;
    // Pixels of the last accepted setSprite of a sprite.
    std::vector<unsigned char> spritePixels(const void* sprite) const;
    // Both parts of the key matter: id 0 in one view and id 0 in another are two different
    // buffers.
    bool hasBuffer(const void* view, int id) const;
    // The handle last written by the slot (null when none).
    void* lastHandle(const std::string& slot) const;

    // The trailing numbers run from 1 to 166 in declaration order, with each overload counted
    // separately. The override keyword makes the build fail when an interface signature changes,
    // where a mismatched function would otherwise just become a new, uncalled one.
    LONG initialize() override;  // 1
    // Success is reported twice, by the return value and by the handle written to object, so a
    // caller should read the handle only after true. The model data and the optimize data each
    // come with their own size.
    bool load3DObject(void* data, void* optimizeData, int dataSize, int optimizeSize, char* textureFolder,
                      int meshOption, int rotationOption, int sourceKind, void** object) override;  // 2
    // The path is a mutable char*, as are many texts in this interface, so a string literal or
    // c_str() cannot be passed without a cast or a writable copy.
    bool load3DObject(char* path, int meshOption, int rotationOption, void** object) override;      // 3
    bool loadObjectTexture(void* object, void* data, int size, char* name) override;                // 4
    void copy3DObject(void* object, void** copy) override;                                          // 5
    void unload3DObject(void* object) override;                                                     // 6
    void create3DObjectInstance(void* object, void** instance) override;                            // 7
    void destroy3DObjectInstance(void* object, void* instance) override;                            // 8
    // With a void return, the out handle is the sole sign of failure. Since a failing create
    // leaves it unwritten, the caller must set it to null beforehand or it will go on with an old
    // or indeterminate value.
    void createView(HWND window, void** view) override;                                             // 9
    void destroyView(void* view) override;                                                          // 10
    // Returns the result scripted for its slot, hence 0 unless setResult was used. The same holds
    // for the other LONG operations, such as setCameraToView and preloadTexture.
    LONG add3DObjectInstanceToView(void* view, void* instance, int layer) override;                 // 11
    void visible3DObjectInstanceInView(void* view, void* instance, bool visible) override;          // 12
    void remove3DObjectInstanceFromView(void* view, void* instance) override;                       // 13
    // The render hook runs first, then the view's buffers are filled and their callbacks called
    // under m_bufferPassMutex. With the default filler the third render leaves bytes of 3; a byte
    // holds at most 255, so long runs cannot rely on the count being readable from the pixels.
    LONG renderView(void* view) override;                                                           // 14
    void update3DObject(void* instance) override;                                                   // 15
    void set3DBlend(void* instance, int shape, float weight) override;                              // 16
    void set3DPosition(void* instance, float x, float y, float z) override;                         // 17
    void set3DPositionOffset(void* instance, float x, float y, float z) override;                   // 18
    void set3DMovement(void* instance, float x, float y, float z) override;                         // 19
    void set3DRotation(void* instance, float x, float y, float z) override;                         // 20
    void set3DScale(void* instance, float x, float y, float z) override;                            // 21
    // Needs the owning object as well as the source, and unload3DAnimation takes the same object
    // and animation pair again.
    bool load3DAnimation(void* object, void* source, int size, int isBinaryFile,
                         void** animation) override;                                                // 22
    void unload3DAnimation(void* object, void* animation) override;                                 // 23
    void enable3DAnimation(void* node, bool enable) override;                                       // 24
    void pause3DAnimation(void* node, bool pause) override;                                         // 25
    void set3DAnimationFrame(void* instance, void* animation, float frame, float weight) override;  // 26
    void addAnimationtoObjectInstance(void* instance, void* animation) override;                    // 27
    void removeAnimationfromObjectInstance(void* instance, void* animation) override;               // 28
    void createLight(int type, void** light) override;                                              // 29
    bool loadLightInfo(void* light, void* source, int size) override;                               // 30
    void enableLightAnimation(void* node, bool enable) override;                                    // 31
    void pauseLightAnimation(void* node, bool pause) override;                                      // 32
    void setLightAnimationFrame(void* light, float frame, float weight) override;                   // 33
    void updateLight(void* light) override;                                                         // 34
    void destroyLight(void* light) override;                                                        // 35
    void setLightDiffuse(void* light, float r, float g, float b) override;                          // 36
    void setLightSpecular(void* light, float r, float g, float b) override;                         // 37
    void setLightAmbient(void* light, float r, float g, float b) override;                          // 38
    void setLightPosition(void* light, float x, float y, float z) override;                         // 39
    void setLightDirection(void* light, float x, float y, float z) override;                        // 40
    void setLightRange(void* light, float value) override;                                          // 41
    void setLightFalloff(void* light, float value) override;                                        // 42
    void setLightAttenuation0(void* light, float value) override;                                   // 43
    void setLightAttenuation1(void* light, float value) override;                                   // 44
    void setLightAttenuation2(void* light, float value) override;                                   // 45
    void setLightTheta(void* light, float value) override;                                          // 46
    void setLightPhi(void* light, float value) override;                                            // 47
    LONG setLightToView(void* view, void* light) override;                                          // 48
    void removeLightFromView(void* view, void* light) override;                                     // 49
    void createCamera(void** camera) override;                                                      // 50
    LONG setCameraToView(void* view, void* camera) override;                                        // 51
    void removeCameraFromView(void* view) override;                                                 // 52
    void destroyCamera(void* camera) override;                                                      // 53
    void setCameraAngleOfView(void* camera, float angle) override;                                  // 54
    // Scale position, scale rotation and rotation have no field in Camera, so a test checks them
    // through the log, unlike position, aspect and angle.
    void setCameraScalePos(void* camera, float x, float y, float z) override;                       // 55
    void setCameraScaleRot(void* camera, float x, float y, float z) override;                       // 56
    void setCameraPosition(void* camera, float x, float y, float z) override;                       // 57
    // Returns its values through three pointers. A new Camera starts at (0, 0, -1), so that is the
    // position to expect before a setCameraPosition.
    void getCameraPosition(void* camera, float* x, float* y, float* z) override;                    // 58
    void getCameraAngleOfView(void* camera, float* angle) override;                                 // 59
    void getCameraAspect(void* camera, float* aspect) override;                                     // 60
    void setCameraAspect(void* camera, float aspect) override;                                      // 61
    void setCameraRotation(void* camera, float x, float y, float z) override;                       // 62
    bool loadCameraInfo(void* camera, void* source, int size) override;                             // 63
    void enableCameraAnimation(void* node, bool enable) override;                                   // 64
    void pauseCameraAnimation(void* node, bool pause) override;                                     // 65
    void setCameraAnimationFrame(void* camera, float frame, float weight) override;                 // 66
    void updateCamera(void* camera) override;                                                       // 67
    void createSprite(void* view, int layer, int id, const char* file, bool fullView,
                      void** sprite) override;  // 68
    // The dimensions given here decide which size setSprite accepts later. For example, 4 by 2
    // pixels at 32 bits each take 4 * 2 * 4 = 32 bytes.
    void createSprite(void* view, int layer, int id, int width, int height, int bitsPerPixel, bool fullView,
                      void** sprite) override;                                               // 69
    bool loadSpriteTexture(const void* sprite, const char* file) override;                   // 70
    // There is no return value, so a rejected size shows nowhere at the call. The call is logged
    // either way; to prove that pixels arrived, compare spritePixels and do not just count calls.
    void setSprite(void* sprite, unsigned char* pixels, DWORD size, bool topDown) override;  // 71
    void setSpritePosition(void* sprite, float x, float y, float z) override;                // 72
    void setSpriteScale(void* sprite, float x, float y, float z) override;                   // 73
    void setSpriteRotation(void* sprite, float x, float y, float z) override;                // 74
    // The two removeSprite overloads differ in whether the view is named, so a test that cares
    // which form was used has to look at the slot name of the overload.
    void removeSprite(void* view, void* sprite) override;                                    // 75
    void removeSprite(void* sprite) override;                                                // 76
    void enableSprite(void* sprite, bool enable) override;                                   // 77
    void controlSkeleton(void* instance, char* bone, float a1, float a2, float a3, float b1, float b2,
                         float b3, bool flag) override;                          // 78
    bool enableAntiAliasing(bool enable, int type, int quality) override;        // 79
    bool setBackground(void* view, void* data, int size, int ignored) override;  // 80
    bool setBackground(void* view, char* file) override;                         // 81
    LONG resetDevice() override;                                                 // 82
    void setMainWindowForView(void* view, HWND window) override;                 // 83
    void set3DTexture(void* object, char* a, char* b) override;                  // 84
    void setHideMesh(void* object, char* mesh) override;                         // 85
    // The parameters come as id then view, while m_buffers is keyed by view then id; keep the two
    // orders apart when adding a lookup.
    bool initBuffer(int id, void* view, DWORD width, DWORD height, DWORD* size, bool scale,
                    int bottomUp) override;                                                  // 86
    bool initDefaultBuffer(void* view, DWORD* a, DWORD* b, DWORD* c) override;               // 87
    // The byte pointer is returned through a reference, so the caller must pass a variable of
    // exactly type unsigned char*, and should use it only when the call returns true.
    bool getRenderBuffer(int id, void* view, unsigned char*& bytes, DWORD* size) override;   // 88
    void startGetRenderBuffer(void* view) override;                                          // 89
    void stopGetRenderBuffer(void* view) override;                                           // 90
    // Has to wait for a running buffer pass, so that once it returns the buffer's callback is no
    // longer called and the owner of its target may go away. Calling it from inside such a
    // callback would lock a non-recursive mutex twice on one thread.
    void uninitBuffer(int id, void* view) override;                                          // 91
    void getObjectRadius(void* object, float* radius) override;                              // 92
    int getObjectTextureNum(void* object) override;                                          // 93
    // The signature carries neither a count nor a capacity, so the caller has to ask
    // getObjectTextureNum first and provide an array of at least that many entries.
    void getObjectTextureNameList(void* object, char** names) override;                      // 94
    void mirrorObject(void* object) override;                                                // 95
    LONG preloadTexture(void* object, char* name, void* data, int size, int kind) override;  // 96
    LONG releaseTexture(void* object, char* name) override;                                  // 97
    void swapTexture(void* object, char* from, char* to) override;                           // 98
    void AttachChild(void* a, void* b, char* c, char* d) override;                           // 99
    void DetachChild(void* a, void* b, char* c, char* d) override;                           // 100
    void attachInsttoObject(void* object, void* instance) override;                          // 101
    void detachInsttoObject(void* object, void* instance) override;                          // 102
    bool loadOptimize(void* data, int size, void** optimize) override;                       // 103
    bool loadOptimize(char* path, void** optimize) override;                                 // 104
    void unloadOptimize(void* optimize) override;                                            // 105
    void attachOptimizetoObject(void* object, void* optimize) override;                      // 106
    void createButtonMenu(void** menu) override;                                             // 107
    // Each of the two images is passed with its own size, as raw bytes; the other overload takes
    // two file names instead.
    void addButtontoMenu(void* menu, char* name, const unsigned char* image, int size,
                         const unsigned char* image2, int size2) override;                            // 108
    void addButtontoMenu(void* menu, char* name, char* file, char* file2) override;                   // 109
    void posButtononMenu(void* menu, char* name, DWORD x, DWORD y) override;                          // 110
    void scaleButtononMenu(void* menu, char* name, DWORD width, DWORD height) override;               // 111
    void visibleButtononMenu(void* menu, char* name, bool visible) override;                          // 112
    void addButtonMenutoView(void* view, void* menu) override;                                        // 113
    void destroyButtonMenu(void* menu) override;                                                      // 114
    void changeButtonMenuState(void* menu, char* name, int state) override;                           // 115
    void removeButtononMenu(void* menu, char* name) override;                                         // 116
    void getsizeofView(void* view, float* width, float* height) override;                             // 117
    void setsizeofBackBuffer(int width, int height) override;                                         // 118
    void getsizeofBackBuffer(int* width, int* height) override;                                       // 119
    bool checkDeviceNeedReset() override;                                                             // 120
    void changeStateforDevice(bool lost) override;                                                    // 121
    void getmaxsizeofallView(int* width, int* height) override;                                       // 122
    void getObjectCenter(void* object, float* x, float* y, float* z) override;                        // 123
    void swapObjectComponent(void* object, char* a, char* b) override;                                // 124
    void replaceObjectVertices(void* object, void* vertices, char* mesh) override;                    // 125
    void replaceObjectVertices(void* object, void* vertices, char* mesh, void* extra) override;       // 126
    void setInstLayerInView(void* view, void* instance, int layer) override;                          // 127
    void getInstLayerInView(void* view, void* instance, int* layer) override;                         // 128
    void setVertexDuplicationIndices(void* object, void* indices) override;                           // 129
    bool saveRenderBuffertoImageFile(void* view, char* path, DWORD width, DWORD height) override;     // 130
    bool loadVertexDuplicationIndices(void* object, int size, void* data) override;                   // 131
    bool loadVertexDuplicationIndices(void* object) override;                                         // 132
    void set2DPosition(void* instance, float x, float y) override;                                    // 133
    void set2DSpritePosition(void* sprite, float x, float y) override;                                // 134
    void setOffset(void* instance, float x, float y, float z) override;                               // 135
    void addWaterMarktoView(void* view, void* menu) override;                                         // 136
    void removeWaterMarkonView(void* view) override;                                                  // 137
    void restoreObject(void* object) override;                                                        // 138
    bool showObjectPart(void* object, char* part) override;                                           // 139
    bool autoShowObjectPart(void* object) override;                                                   // 140
    // Replacing or clearing a callback waits for a running buffer pass in the same way as
    // uninitBuffer. Callers may therefore free what the old callback used after this returns, but
    // must not call this from within a callback.
    void setBufferCB(void* view, int id, OffScreenBufferCallBack callback) override;                  // 141
    // The const on the window is top-level and not part of the signature, so it does not affect
    // overriding. The index written here is what setChildWindowStatus and removeChildWindow
    // expect.
    void addChildWindowForView(void* view, HWND const window, int* index, bool enable) override;      // 142
    void setChildWindowStatus(void* view, int index, bool enable) override;                           // 143
    void removeChildWindow(void* view, int index) override;                                           // 144
    // Both message parameters are 32 bits wide here, while the Windows WPARAM and LPARAM are 64
    // bits in a 64-bit build, so only values that fit in 32 bits pass through whole.
    LONG handleMessage(void* view, unsigned int message, unsigned int wParam, LONG lParam) override;  // 145
    void resetObject(void* object) override;                                                          // 146
    void setParentInstObject(void* instance, void* parent) override;                                  // 147
    void resetInstObjPosition(void* view) override;                                                   // 148
    void remainAspectandSize(void* view) override;                                                    // 149
    void createFont(const void* view, const char* face, DWORD height, DWORD flags) override;          // 150
    void destroyFont(const void* view) override;                                                      // 151
    // A text gets no handle or id. The later text operations name it by its view and its current
    // string, so two equal strings in one view cannot be addressed separately.
    void addTextToList(const void* view, const char* text, int x, int y, unsigned char red,
                       unsigned char green, unsigned char blue, unsigned char alpha,
                       bool visible) override;                                             // 152
    // The old string serves as the key and the new one replaces it, so a caller tracking its texts
    // must remember newText for later operations.
    void changeText(const void* view, const char* text, const char* newText) override;     // 153
    void changeTextCoordinate(const void* view, const char* text, int x, int y) override;  // 154
    void changeTextCorlor(const void* view, const char* text, unsigned char red, unsigned char green,
                          unsigned char blue, unsigned char alpha) override;                        // 155
    void visibleText(const void* view, const char* text, bool visible) override;                    // 156
    void removeText(const void* view, const char* text) override;                                   // 157
    bool createButtonOnMenu(void* menu, char* name, DWORD width, DWORD height) override;            // 158
    void updateMenuButtonData(void* menu, char* name, unsigned char* pixels, DWORD size) override;  // 159
    bool showFullScreen() override;                                                                 // 160
    void save3DAnimationOptimizeToFile(char* path, void* animation) override;                       // 161
    void save3DAnimationOptimizeToBinaryFile(char* path, void* animation) override;                 // 162
    void saveOptimizeToBinaryFile(char* path, void* optimize) override;                             // 163
    void saveNeutralToBinaryFile(char* source, char* target) override;                              // 164
    // The one const operation of the interface. Because it must be logged too, record is const and
    // the mutex and the log are mutable.
    void GetInitialCameraPosition(void* object, float& x, float& y, float& z) const override;       // 165
    void setViewBackgroundColor(void* view, DWORD color) override;                                  // 166

private:
    // Gives a helper struct in this namespace access to the private state, without widening the
    // public interface of the fake.
    friend struct FakeEngineAccess;
    // Takes the lists by value, so an operation can pass brace lists and the contents can be moved
    // into the log entry. The call hook belongs after the logging, on the same thread, so a hook
    // that looks at calls() finds the current operation there.
    void record(const std::string& slot, std::vector<const void*> handles, std::vector<double> numbers,
                std::vector<std::string> texts) const;
    // Combines two sources: the lasting switch in m_failing and the countdown in m_failNext.
    bool failing(const std::string& slot) const;
    // A slot that was never scripted gives 0, which callers of LONG and int operations then
    // receive.
    long long result(const std::string& slot) const;
    // The slot is optional; naming it is what lets lastHandle find the new handle afterwards. It
    // is not const, since it changes m_nextHandle and m_lastHandles.
    void* newHandle(const std::string& slot = {});
    // The null test must come first, because building a std::string from a null pointer is
    // undefined. Copying at once also keeps the logged text right when the caller reuses its
    // buffer.
    static std::string copyText(const char* t) { return t ? std::string(t) : std::string("(null)"); }

    // The pixels and their callback share one entry, so dropping a buffer drops its callback with
    // it.
    struct Buffer {
        std::vector<unsigned char> bytes;
        // Null means that nobody is to be called for this buffer.
        OffScreenBufferCallBack callback = nullptr;
    };
    // Holds just the values that the interface can read back: position, aspect and angle.
    struct Camera {
        float x = 0, y = 0, z = -1, aspect = 1.0f, angle = 90.0f;
    };

    // Mutable so that the const queries can lock it while another thread is logging. It is not
    // recursive, so a hook that calls back into the fake must run without it held.
    mutable std::mutex m_mutex;
    // Held while a render fills the buffers and calls their callbacks, as the engine's own lock is:
    // a callback changed or a buffer dropped is never called or filled after the change returns.
    std::mutex m_bufferPassMutex;
    // Entries are appended in the order the operations are logged, across all threads, which is
    // the order slotNames reports.
    mutable std::vector<EngineCall> m_calls;
    // A slot with no entry and one set to false mean the same: it does not fail.
    std::map<std::string, bool> m_failing;
    // Failures still owed per slot. After failNext(slot, 2) the next two calls fail and the third
    // depends on m_failing again. Mutable so that const code can count it down.
    mutable std::map<std::string, int> m_failNext;
    std::map<std::string, long long> m_results;
    // Keyed by slot, so a second create through the same slot replaces the first handle; keep the
    // earlier one if a test needs both.
    std::map<std::string, void*> m_lastHandles;
    // An integer, so new addresses can be made by plain arithmetic and converted to void*. It
    // starts above zero because a handle of 0 would look like a failed create.
    std::uintptr_t m_nextHandle = 0x1000;
    bool m_throwOnRender = false;
    bool m_needReset = false;
    int m_renders = 0;
    // May be empty, and calling an empty std::function throws std::bad_function_call, so it has to
    // be tested before use. The same goes for m_callHook and m_filler.
    std::function<void(void*)> m_renderHook;
    std::function<void(const EngineCall&)> m_callHook;
    // When empty, the default fill with the render count applies.
    std::function<void(int, unsigned char*, DWORD)> m_filler;
    // One list for all models, so a test cannot give two loaded models different names at the same
    // time.
    std::vector<std::string> m_textureNames;
    // The accepted byte size per sprite. Kept apart from the pixels because it is needed to judge
    // the first setSprite, when no pixels exist yet.
    std::map<const void*, DWORD> m_spriteSizes;
    std::map<const void*, std::vector<unsigned char>> m_spritePixels;
    // Sorting by view first keeps the buffers of one view next to each other, ordered by id, so a
    // render can walk them as one range.
    std::map<std::pair<const void*, int>, Buffer> m_buffers;
    std::map<const void*, Camera> m_cameras;
};

}  // namespace dova::test
