// The engine's one interface: callers reach every operation through this table,
// so the order of the virtual operations is part of the interface and must not change.
#pragma once

#include "base/Win32Types.h"

// Frame callback of a render buffer: pixel memory and its size in bytes.
typedef void (*OffScreenBufferCallBack)(unsigned char* frame, LONG size);

// Declares the engine as a table of pure virtual operations on opaque handles. The number after
// each declaration is its slot, with the destructor at 0 and setViewBackgroundColor at 166. A
// caller compiled against this table finds an operation by position: with Microsoft's compiler
// renderView, slot 14, lies 56 bytes into a 32-bit table and 112 bytes into a 64-bit one.
// Inserting, removing or reordering a declaration sends such callers to the wrong function, so new
// operations belong after the last slot. Handles are void*, so the compiler cannot tell a view
// from a light or an instance.
class GraphicsPrimitiveInterface {
public:
    // Not virtual, so it takes no slot. It must not call the operations below: during base
    // construction the derived class does not exist yet, and the call would land on a pure virtual
    // function.
    GraphicsPrimitiveInterface();
    // Virtual so that deleting the engine through an interface pointer also runs the derived
    // destructor. It occupies slot 0, so moving it would shift the whole table.
    virtual ~GraphicsPrimitiveInterface();  // 0

    virtual LONG initialize() = 0;  // 1
    // Overloads of one name are kept next to each other here and should stay so, because
    // Microsoft's compiler groups them in the table. Separating the two would change the layout
    // even if the numbers looked right.
    virtual bool load3DObject(void* data, void* optimizeData, int dataSize, int optimizeSize,
                              char* textureFolder, int meshOption, int rotationOption, int sourceKind,
                              void** object) = 0;                                                  // 2
    // Told apart from the loader above by its argument list alone. The path is a char*, so a
    // string literal needs a writable copy or a cast; the same holds for the other char*
    // parameters in this table.
    virtual bool load3DObject(char* path, int meshOption, int rotationOption, void** object) = 0;  // 3
    virtual bool loadObjectTexture(void* object, void* data, int size, char* name) = 0;            // 4
    // Returns nothing, so the pointer written through copy is the only sign of the outcome.
    // Setting it to null before the call lets a caller notice that nothing was stored; this
    // applies to the other void create operations as well.
    virtual void copy3DObject(void* object, void** copy) = 0;                                      // 5
    virtual void unload3DObject(void* object) = 0;                                                 // 6
    virtual void create3DObjectInstance(void* object, void** instance) = 0;                        // 7
    // Takes the object first and the instance second. Both are void*, so exchanging them compiles
    // and hands each handle over as the wrong kind.
    virtual void destroy3DObjectInstance(void* object, void* instance) = 0;                        // 8
    virtual void createView(HWND window, void** view) = 0;                                         // 9
    virtual void destroyView(void* view) = 0;                                                      // 10
    // Here the view comes first and the instance second, unlike the object-first order used for
    // creating and destroying instances. The result is a LONG, not a bool, so do not test it like
    // load3DObject's.
    virtual LONG add3DObjectInstanceToView(void* view, void* instance, int layer) = 0;             // 11
    virtual void visible3DObjectInstanceInView(void* view, void* instance, bool visible) = 0;      // 12
    virtual void remove3DObjectInstanceFromView(void* view, void* instance) = 0;                   // 13
    virtual LONG renderView(void* view) = 0;                                                       // 14
    virtual void update3DObject(void* instance) = 0;                                               // 15
    virtual void set3DBlend(void* instance, int shape, float weight) = 0;                          // 16
    virtual void set3DPosition(void* instance, float x, float y, float z) = 0;                     // 17
    virtual void set3DPositionOffset(void* instance, float x, float y, float z) = 0;               // 18
    virtual void set3DMovement(void* instance, float x, float y, float z) = 0;                     // 19
    virtual void set3DRotation(void* instance, float x, float y, float z) = 0;                     // 20
    virtual void set3DScale(void* instance, float x, float y, float z) = 0;                        // 21
    // The size has to be passed because source is untyped memory, and isBinaryFile is an int
    // rather than a bool, so the form of the data is chosen by the caller.
    virtual bool load3DAnimation(void* object, void* source, int size, int isBinaryFile,
                                 void** animation) = 0;                                                // 22
    virtual void unload3DAnimation(void* object, void* animation) = 0;                                 // 23
    virtual void enable3DAnimation(void* node, bool enable) = 0;                                       // 24
    virtual void pause3DAnimation(void* node, bool pause) = 0;                                         // 25
    virtual void set3DAnimationFrame(void* instance, void* animation, float frame, float weight) = 0;  // 26
    virtual void addAnimationtoObjectInstance(void* instance, void* animation) = 0;                    // 27
    virtual void removeAnimationfromObjectInstance(void* instance, void* animation) = 0;               // 28
    virtual void createLight(int type, void** light) = 0;                                              // 29
    virtual bool loadLightInfo(void* light, void* source, int size) = 0;                               // 30
    virtual void enableLightAnimation(void* node, bool enable) = 0;                                    // 31
    virtual void pauseLightAnimation(void* node, bool pause) = 0;                                      // 32
    virtual void setLightAnimationFrame(void* light, float frame, float weight) = 0;                   // 33
    virtual void updateLight(void* light) = 0;                                                         // 34
    virtual void destroyLight(void* light) = 0;                                                        // 35
    virtual void setLightDiffuse(void* light, float r, float g, float b) = 0;                          // 36
    virtual void setLightSpecular(void* light, float r, float g, float b) = 0;                         // 37
    virtual void setLightAmbient(void* light, float r, float g, float b) = 0;                          // 38
    virtual void setLightPosition(void* light, float x, float y, float z) = 0;                         // 39
    virtual void setLightDirection(void* light, float x, float y, float z) = 0;                        // 40
    virtual void setLightRange(void* light, float value) = 0;                                          // 41
    virtual void setLightFalloff(void* light, float value) = 0;                                        // 42
    // In Direct3D 9 the three attenuation values form the divisor a0 + a1 * d + a2 * d * d for a
    // light at distance d. With 1, 0.1 and 0 at distance 10 the divisor is 2, so half the light
    // arrives. All three at 0 would leave no usable divisor.
    virtual void setLightAttenuation0(void* light, float value) = 0;                                   // 43
    virtual void setLightAttenuation1(void* light, float value) = 0;                                   // 44
    virtual void setLightAttenuation2(void* light, float value) = 0;                                   // 45
    // Direct3D 9 measures both spotlight cones in radians and expects the inner angle, theta, to
    // be no larger than the outer one, phi. As they are set by separate calls, choose the order so
    // that the pair stays valid in between: raise phi first when widening, lower theta first when
    // narrowing.
    virtual void setLightTheta(void* light, float value) = 0;                                          // 46
    virtual void setLightPhi(void* light, float value) = 0;                                            // 47
    virtual LONG setLightToView(void* view, void* light) = 0;                                          // 48
    virtual void removeLightFromView(void* view, void* light) = 0;                                     // 49
    virtual void createCamera(void** camera) = 0;                                                      // 50
    virtual LONG setCameraToView(void* view, void* camera) = 0;                                        // 51
    virtual void removeCameraFromView(void* view) = 0;                                                 // 52
    virtual void destroyCamera(void* camera) = 0;                                                      // 53
    virtual void setCameraAngleOfView(void* camera, float angle) = 0;                                  // 54
    virtual void setCameraScalePos(void* camera, float x, float y, float z) = 0;                       // 55
    virtual void setCameraScaleRot(void* camera, float x, float y, float z) = 0;                       // 56
    virtual void setCameraPosition(void* camera, float x, float y, float z) = 0;                       // 57
    virtual void getCameraPosition(void* camera, float* x, float* y, float* z) = 0;                    // 58
    virtual void getCameraAngleOfView(void* camera, float* angle) = 0;                                 // 59
    virtual void getCameraAspect(void* camera, float* aspect) = 0;                                     // 60
    virtual void setCameraAspect(void* camera, float aspect) = 0;                                      // 61
    virtual void setCameraRotation(void* camera, float x, float y, float z) = 0;                       // 62
    virtual bool loadCameraInfo(void* camera, void* source, int size) = 0;                             // 63
    virtual void enableCameraAnimation(void* node, bool enable) = 0;                                   // 64
    virtual void pauseCameraAnimation(void* node, bool pause) = 0;                                     // 65
    virtual void setCameraAnimationFrame(void* camera, float frame, float weight) = 0;                 // 66
    virtual void updateCamera(void* camera) = 0;                                                       // 67
    virtual void createSprite(void* view, int layer, int id, const char* file, bool fullView,
                              void** sprite) = 0;  // 68
    // Makes a sprite from dimensions instead of an image file. For scale, 100 x 50 at 32 bits per
    // pixel is 100 * 50 * 4 = 20000 bytes without row padding, the kind of figure setSprite takes
    // as size.
    virtual void createSprite(void* view, int layer, int id, int width, int height, int bitsPerPixel,
                              bool fullView,
                              void** sprite) = 0;                                               // 69
    virtual bool loadSpriteTexture(const void* sprite, const char* file) = 0;                   // 70
    // Row order cannot be read off the bytes, so topDown has to agree with how the caller filled
    // pixels.
    virtual void setSprite(void* sprite, unsigned char* pixels, DWORD size, bool topDown) = 0;  // 71
    virtual void setSpritePosition(void* sprite, float x, float y, float z) = 0;                // 72
    virtual void setSpriteScale(void* sprite, float x, float y, float z) = 0;                   // 73
    virtual void setSpriteRotation(void* sprite, float x, float y, float z) = 0;                // 74
    virtual void removeSprite(void* view, void* sprite) = 0;                                    // 75
    // Differs from the overload above only in the number of arguments. Leaving out the sprite by
    // mistake still compiles and passes the view as if it were the sprite.
    virtual void removeSprite(void* sprite) = 0;                                                // 76
    virtual void enableSprite(void* sprite, bool enable) = 0;                                   // 77
    virtual void controlSkeleton(void* instance, char* bone, float a1, float a2, float a3, float b1, float b2,
                                 float b3, bool flag) = 0;                          // 78
    // In Direct3D 9 the multisample type and quality of the back buffer are presentation
    // parameters, which take effect only when the device is created or reset.
    virtual bool enableAntiAliasing(bool enable, int type, int quality) = 0;        // 79
    virtual bool setBackground(void* view, void* data, int size, int ignored) = 0;  // 80
    virtual bool setBackground(void* view, char* file) = 0;                         // 81
    virtual LONG resetDevice() = 0;                                                 // 82
    virtual void setMainWindowForView(void* view, HWND window) = 0;                 // 83
    virtual void set3DTexture(void* object, char* a, char* b) = 0;                  // 84
    virtual void setHideMesh(void* object, char* mesh) = 0;                         // 85
    // The id names a buffer within a view, and getRenderBuffer, uninitBuffer and setBufferCB need
    // the same pair. Mind the order: id comes before the view here, but after it in setBufferCB.
    virtual bool initBuffer(int id, void* view, DWORD width, DWORD height, DWORD* size, bool scale,
                            int bottomUp) = 0;                                                  // 86
    virtual bool initDefaultBuffer(void* view, DWORD* a, DWORD* b, DWORD* c) = 0;               // 87
    // bytes is a reference to the caller's pointer, so the call can redirect that pointer itself;
    // any memory it pointed at before must still be reachable some other way.
    virtual bool getRenderBuffer(int id, void* view, unsigned char*& bytes, DWORD* size) = 0;   // 88
    virtual void startGetRenderBuffer(void* view) = 0;                                          // 89
    virtual void stopGetRenderBuffer(void* view) = 0;                                           // 90
    virtual void uninitBuffer(int id, void* view) = 0;                                          // 91
    virtual void getObjectRadius(void* object, float* radius) = 0;                              // 92
    virtual int getObjectTextureNum(void* object) = 0;                                          // 93
    // No array length is passed, so the callee cannot check it. Call getObjectTextureNum first and
    // size names from its result: a count of 3 needs room for three char* entries.
    virtual void getObjectTextureNameList(void* object, char** names) = 0;                      // 94
    virtual void mirrorObject(void* object) = 0;                                                // 95
    virtual LONG preloadTexture(void* object, char* name, void* data, int size, int kind) = 0;  // 96
    virtual LONG releaseTexture(void* object, char* name) = 0;                                  // 97
    // Both names are char*, so only their order tells which texture is replaced by which.
    virtual void swapTexture(void* object, char* from, char* to) = 0;                           // 98
    virtual void AttachChild(void* a, void* b, char* c, char* d) = 0;                           // 99
    // Attaching returns no link handle, so the caller has to keep the arguments it attached with
    // in order to name the same link here.
    virtual void DetachChild(void* a, void* b, char* c, char* d) = 0;                           // 100
    virtual void attachInsttoObject(void* object, void* instance) = 0;                          // 101
    virtual void detachInsttoObject(void* object, void* instance) = 0;                          // 102
    virtual bool loadOptimize(void* data, int size, void** optimize) = 0;                       // 103
    virtual bool loadOptimize(char* path, void** optimize) = 0;                                 // 104
    virtual void unloadOptimize(void* optimize) = 0;                                            // 105
    virtual void attachOptimizetoObject(void* object, void* optimize) = 0;                      // 106
    virtual void createButtonMenu(void** menu) = 0;                                             // 107
    // No button handle comes back. Later calls identify a button by its menu and name, so names
    // should be unique within a menu. Each image is followed directly by its own size.
    virtual void addButtontoMenu(void* menu, char* name, const unsigned char* image, int size,
                                 const unsigned char* image2, int size2) = 0;                         // 108
    virtual void addButtontoMenu(void* menu, char* name, char* file, char* file2) = 0;                // 109
    // The coordinates are unsigned: passing -1 would arrive as 4294967295, not as a position just
    // outside the edge.
    virtual void posButtononMenu(void* menu, char* name, DWORD x, DWORD y) = 0;                       // 110
    virtual void scaleButtononMenu(void* menu, char* name, DWORD width, DWORD height) = 0;            // 111
    virtual void visibleButtononMenu(void* menu, char* name, bool visible) = 0;                       // 112
    virtual void addButtonMenutoView(void* view, void* menu) = 0;                                     // 113
    virtual void destroyButtonMenu(void* menu) = 0;                                                   // 114
    virtual void changeButtonMenuState(void* menu, char* name, int state) = 0;                        // 115
    virtual void removeButtononMenu(void* menu, char* name) = 0;                                      // 116
    // Yields floats, while the back buffer and largest-view queries use int; convert before
    // comparing them.
    virtual void getsizeofView(void* view, float* width, float* height) = 0;                          // 117
    virtual void setsizeofBackBuffer(int width, int height) = 0;                                      // 118
    virtual void getsizeofBackBuffer(int* width, int* height) = 0;                                    // 119
    // A Direct3D 9 device can be lost while running, for example when a full-screen program loses
    // focus, so this is a question to repeat rather than ask once.
    virtual bool checkDeviceNeedReset() = 0;                                                          // 120
    virtual void changeStateforDevice(bool lost) = 0;                                                 // 121
    virtual void getmaxsizeofallView(int* width, int* height) = 0;                                    // 122
    virtual void getObjectCenter(void* object, float* x, float* y, float* z) = 0;                     // 123
    virtual void swapObjectComponent(void* object, char* a, char* b) = 0;                             // 124
    virtual void replaceObjectVertices(void* object, void* vertices, char* mesh) = 0;                 // 125
    // Neither vertices nor extra comes with a size, so the callee cannot tell a short buffer from
    // a full one. The caller must supply as much data as the named mesh requires.
    virtual void replaceObjectVertices(void* object, void* vertices, char* mesh, void* extra) = 0;    // 126
    virtual void setInstLayerInView(void* view, void* instance, int layer) = 0;                       // 127
    virtual void getInstLayerInView(void* view, void* instance, int* layer) = 0;                      // 128
    virtual void setVertexDuplicationIndices(void* object, void* indices) = 0;                        // 129
    virtual bool saveRenderBuffertoImageFile(void* view, char* path, DWORD width, DWORD height) = 0;  // 130
    // The size stands before the data here, the reverse of loadObjectTexture and loadOptimize.
    virtual bool loadVertexDuplicationIndices(void* object, int size, void* data) = 0;                // 131
    virtual bool loadVertexDuplicationIndices(void* object) = 0;                                      // 132
    virtual void set2DPosition(void* instance, float x, float y) = 0;                                 // 133
    virtual void set2DSpritePosition(void* sprite, float x, float y) = 0;                             // 134
    virtual void setOffset(void* instance, float x, float y, float z) = 0;                            // 135
    virtual void addWaterMarktoView(void* view, void* menu) = 0;                                      // 136
    virtual void removeWaterMarkonView(void* view) = 0;                                               // 137
    virtual void restoreObject(void* object) = 0;                                                     // 138
    virtual bool showObjectPart(void* object, char* part) = 0;                                        // 139
    virtual bool autoShowObjectPart(void* object) = 0;                                                // 140
    // The callback is a plain function pointer that receives only the frame and its byte count.
    // One function registered for two buffers cannot tell them apart, so use a separate function
    // for each; a lambda with captures cannot be passed.
    virtual void setBufferCB(void* view, int id, OffScreenBufferCallBack callback) = 0;               // 141
    // The value written to index is what setChildWindowStatus and removeChildWindow take later, so
    // the caller must keep it together with the view.
    virtual void addChildWindowForView(void* view, HWND const window, int* index, bool enable) = 0;   // 142
    virtual void setChildWindowStatus(void* view, int index, bool enable) = 0;                        // 143
    virtual void removeChildWindow(void* view, int index) = 0;                                        // 144
    // Takes a view handle where a window procedure receives an HWND, so the caller must first work
    // out which view the window belongs to.
    virtual LONG handleMessage(void* view, unsigned int message, unsigned int wParam,
                               LONG lParam) = 0;                                                 // 145
    virtual void resetObject(void* object) = 0;                                                  // 146
    // The child comes first and its parent second, the opposite of attachInsttoObject, and both
    // are void*.
    virtual void setParentInstObject(void* instance, void* parent) = 0;                          // 147
    virtual void resetInstObjPosition(void* view) = 0;                                           // 148
    virtual void remainAspectandSize(void* view) = 0;                                            // 149
    virtual void createFont(const void* view, const char* face, DWORD height, DWORD flags) = 0;  // 150
    virtual void destroyFont(const void* view) = 0;                                              // 151
    // Returns no handle, so the later text calls name an entry by view and text; two entries with
    // equal text cannot be told apart. Colour channels are single bytes from 0 to 255, and 256
    // would wrap to 0.
    virtual void addTextToList(const void* view, const char* text, int x, int y, unsigned char red,
                               unsigned char green, unsigned char blue, unsigned char alpha,
                               bool visible) = 0;                                             // 152
    virtual void changeText(const void* view, const char* text, const char* newText) = 0;     // 153
    virtual void changeTextCoordinate(const void* view, const char* text, int x, int y) = 0;  // 154
    virtual void changeTextCorlor(const void* view, const char* text, unsigned char red, unsigned char green,
                                  unsigned char blue, unsigned char alpha) = 0;                        // 155
    virtual void visibleText(const void* view, const char* text, bool visible) = 0;                    // 156
    virtual void removeText(const void* view, const char* text) = 0;                                   // 157
    virtual bool createButtonOnMenu(void* menu, char* name, DWORD width, DWORD height) = 0;            // 158
    virtual void updateMenuButtonData(void* menu, char* name, unsigned char* pixels, DWORD size) = 0;  // 159
    // Has no view parameter, so what is shown must follow from state the engine already holds.
    virtual bool showFullScreen() = 0;                                                                 // 160
    virtual void save3DAnimationOptimizeToFile(char* path, void* animation) = 0;                       // 161
    virtual void save3DAnimationOptimizeToBinaryFile(char* path, void* animation) = 0;                 // 162
    virtual void saveOptimizeToBinaryFile(char* path, void* optimize) = 0;                             // 163
    // Source and target are both char*, so reversing them compiles and would put the input file at
    // risk of being overwritten.
    virtual void saveNeutralToBinaryFile(char* source, char* target) = 0;                              // 164
    // The only const operation in the table. Results come back through references, so unlike
    // getCameraPosition it cannot be given null for a coordinate.
    virtual void GetInitialCameraPosition(void* object, float& x, float& y, float& z) const = 0;       // 165
    // The colour is packed into one DWORD, unlike the separate channels of the text calls. This is
    // the last slot: append new operations below it, and override them in the engine class so that
    // it can still be created.
    virtual void setViewBackgroundColor(void* view, DWORD color) = 0;                                  // 166
};
