// GFX3DObject: one instance of a loaded model in the engine (an avatar head or a 3D
// accessory of a smiley), driven by face tracking. Every tracking event updates it
// (placement, skeleton, calibrated and smoothed blends), moves the objects that follow
// its placement, then goes on to its own tracking listeners (GFXObject's fan-out).
// Made and deleted only by GFXViewManager; shown by GFXView.
//
// Threads: the tracking update runs on the tracker's worker thread under the instance
// lock, which attachToView, the positioning-listener list and the calibration rebuilds
// take too (a view calls attachToView under its own list lock: view lock, then instance
// lock). The instance lock and the listener lock are never held together. Setters of
// single values (status, offsets, flags, channels) are atomic stores a frame may see
// before or after. Faces are applied on the caller's thread without the instance lock.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/Win32Types.h"
#include "cstringa/CStringA.h"
#include "graphics/GFXObject.h"
#include "markup/P3DO.h"
#include "markup/PSmoothings.h"

class GraphicsPrimitiveInterface;
class GFXAnimation;
class GFXTrackingState;
class GFXView;

class GFX3DObject : public GFXObject {
public:
    enum OBJECT_STATUS {
        STATUS_AVATAR = 0,             // avatar in its own scene
        STATUS_3D_ACCESSORY = 1,       // 3D accessory of a smiley, on the face in the camera picture
        STATUS_AVATAR_OVER_VIDEO = 2,  // avatar over the live video
        STATUS_FACE_ACCESSORY = 3,     // face accessory (applyFaceAccessory)
    };

    // Tracking inputs one update reads.
    static constexpr int kExpressionCount = 18;
    static constexpr int kMappingCount = 6;
    static constexpr int kTrackingCount = 6;
    static constexpr int kFacialPointCount = 22;
    // Longest texture, part and face text the object takes; longer ones are refused.
    static constexpr std::size_t kMaxText = 259;

    // Expression names in the order of the tracker's expression values.
    static const char* const kExpressionNames[kExpressionCount];

    GFX3DObject(GraphicsPrimitiveInterface* engine, void* object, void* instance, CStringA name, P3DO* def,
                PSmoothings* smoothings);
    ~GFX3DObject() override;

    // The tracking update (see the file comment), then the hand-on to the listeners.
    void trackingEvent(unsigned char* frame, int size, int width, int height, int format, float* expressions,
                       int expressionCount, float* mappingPositions, int mappingCount,
                       float* trackingPositions, int trackingCount, POINT* points, int pointCount) override;
    OBJECT_TYPE getType() override { return GFX_3D_OBJECT; }

    CStringA getInstName() const { return m_strInstName; }
    P3DO* get3DODef() const { return m_pDef; }
    void* getInstanceHandle() const { return m_hInstance; }
    void* getObjectHandle() const { return m_hObject; }
    GraphicsPrimitiveInterface* getEngine() const { return m_pEngine; }
    GFXView* getView() const { return m_pView.load(); }

    // Engine pass-throughs; each does nothing without an engine.
    void setBlend(int id, float weight);
    void setPosition(const float* values, int count);
    void setScale(float x, float y, float z);
    // The third angle reaches the engine negated.
    void setRotation(float x, float y, float z);
    void setPositionOffset(float x, float y, float z);
    void update();
    void mirror();
    float getRadius();
    void resetObject();
    void setParentObject(GFX3DObject* parent);
    bool restoreAllPart();
    bool showPart(const char* partName);
    void setVisible(bool visible);
    bool getVisible() const { return m_bVisible.load(); }
    bool isVisible() const { return m_bVisible.load(); }
    void setLayer(float layer) { m_fLayer = layer; }
    float getLayer() const { return m_fLayer.load(); }

    // Animations loaded through GFXViewManager::loadAnimation; names compare without case.
    void startAnimation(const char* name);
    void stopAnimation(const char* name);
    void setAnimationFrame(const char* name, float frame);
    // Position in the list of the first animation of that name, or -1.
    int findAnimation(const char* name, GFXAnimation** animation = nullptr);
    void addAnimation(GFXAnimation* animation);
    void removeAnimation(GFXAnimation* animation);
    int getAnimationCount();
    // The model folder + "\" + the source of the model's animation of that name (the last
    // one listed wins); empty when the model lists none.
    CStringA getAnimationSourcePath(const char* name);

    // Textures of the model; false without an engine or for texts over 259 characters.
    bool preloadTexture(const char* name, const char* path);
    bool preloadEncryptedTexture(const char* name, const char* path, const char* key);
    bool swapTexture(const char* materialName, const char* textureName);
    bool releaseTexture(const char* name);

    // Calibration and smoothing rebuilt from the definition and the table (history restarts);
    // nothing when either is null.
    void setExpressionPositionCalibration(P3DO* def, PSmoothings* smoothings);
    void enableExpressionsFromTracking(bool enable) { m_bExpressionsFromTracking = enable; }
    bool isExpressionsFromTracking() const { return m_bExpressionsFromTracking.load(); }
    // Every mapped blend gets weight 0.0.
    void resetExpressions();
    // Status 1 also replaces the position and rotation smoothing by level 15 of the table
    // with a jump check (when the table has that level). Back to status 0 from another one
    // the object takes again the size its positioning gave it in its own scene.
    void set3DObjectStatus(int status);
    int get3DObjectStatus() const { return m_nStatus.load(); }
    void setPosProperty(int channel, bool enable, float factor, float minimum, float maximum);
    void setPositioningOffset(float x, float y, float z, float scale);
    void getPositioningOffset(float* x, float* y, float* z, float* scale) const;
    void setPositioningRootOffset(float x, float y, float z);
    void setEnabled3DEffect(bool enable) { m_bEnabled3DEffect = enable; }
    bool isEnabled3DEffect() const { return m_bEnabled3DEffect.load(); }

    // The object's own copies of the last event's arrays: valid until the next event,
    // null and 0 before the first.
    void getCurrentExpression(float** values, int* count);
    void getCurrentPosition(float** values, int* count);
    void getCurrentFacialTracking(POINT** points, int* count);
    // The six values after the last update (x, y, z, three angles).
    void getProcessedPosition(float* values, int* count);
    float getProcessedScale() const { return m_fProcessedScale.load(); }
    float getWorldPerPixel() const { return m_fWorldPerPixel.load(); }

    // Called by the view when the object is added (with the view) or removed (null).
    void attachToView(GFXView* view);

    // Objects that copy this object's placement after every update (borrowed).
    void addPositioningEventListener(GFX3DObject* listener);
    void removePositioningEventListener(GFX3DObject* listener);
    void removeAllPositioningEventListener();

    // Photo-built faces (a face folder under the faces folder of the content table).
    // The face name must be a relative name inside the faces folder.
    bool applyFace(const char* faceName);
    // Always false (callers rely on nothing from it); leaves the object in status 3.
    bool applyFaceAccessory(const char* faceName, const char* meshFileName);
    CStringA getFaceName() const;
    CStringA getFaceChildPath() const;
    void releaseFace();

    // Tracking helpers (also used by the tests).
    static bool isMappingValid(const float* values, int count);
    void computeWorldPerPixel(GFXView* view, int width, int height);
    void applyExpressions(const float* values, int count);
    GFXTrackingState* getTrackingState() { return m_pTrackingState.get(); }

private:
    struct PositionChannel {
        std::atomic<bool> enable{false};
        std::atomic<float> factor{1.0f};
        std::atomic<float> minimum{0.0f};
        std::atomic<float> maximum{0.0f};
    };

    void buildExpressionMap();
    void loadPositioning();
    void copyInputs(float* expressions, int expressionCount, float* mapping, int mappingCount,
                    float* tracking, int trackingCount, POINT* points, int pointCount, int width, int height);
    void placeAvatar(GFXView* view);
    void placeOnFace(GFXView* view, int width, int height);
    void placeOverVideo(GFXView* view, int width, int height);
    // Skeleton controls of the definition; whether one was sent.
    bool driveSkeleton(bool withAngles, bool resetRotation, bool rotationAfterEach);
    void propagatePlacement(int status);
    void smoothPlacement();
    void writeRotationLog(float x, float y, float z);
    // Face folder of a face name, empty (with a log line) when the name is unsafe.
    std::string faceFolderOf(const char* faceName);
    void prepareNeutral(bool encryptPlain);
    void releaseFaceAccessoryMesh();
    void applyOptimize(const std::string& folder);

    std::atomic<float> m_fOffsetZ{0.0f};
    std::atomic<float> m_fOffsetX{0.0f};
    std::atomic<float> m_fOffsetY{0.0f};
    std::atomic<float> m_fOffsetScale{0.0f};
    std::atomic<GFXView*> m_pView{nullptr};
    P3DO* m_pDef;
    GraphicsPrimitiveInterface* m_pEngine;
    void* m_hInstance;
    void* m_hObject;
    std::vector<GFXAnimation*> m_arrAnimations;
    std::array<std::vector<int>, kExpressionCount> m_expressionMap;
    PSmoothings* m_pSmoothings = nullptr;
    std::vector<float> m_lastExpressions;
    int m_nLastExpressions = 0;
    std::vector<float> m_lastMapping;
    int m_nLastMapping = 0;
    std::vector<float> m_lastTracking;
    int m_nLastTracking = 0;
    std::vector<POINT> m_lastPoints;
    int m_nLastPoints = 0;
    int m_nFrameWidth = 0;
    int m_nFrameHeight = 0;
    std::unique_ptr<GFXTrackingState> m_pTrackingState;
    CStringA m_strInstName;
    std::atomic<float> m_fLayer{0.0f};
    void* m_pFaceMesh = nullptr;
    void* m_pEyesMesh = nullptr;
    void* m_pMouthMesh = nullptr;
    void* m_pOptimizeData = nullptr;
    bool m_bFaceOptimizeAttached = false;  // applyFace attached this object's data to the model
    std::atomic<float> m_fWorldPerPixel{0.0f};
    std::atomic<bool> m_bExpressionsFromTracking{true};
    CStringA m_strFaceName;
    CStringA m_strFaceChildPath;
    mutable std::mutex m_faceNameMutex;  // the two names (read by the smiley player's thread)
    void* m_pFaceAccessoryMesh = nullptr;
    std::atomic<float> m_fRootX{0.0f};
    std::atomic<float> m_fRootY{0.0f};
    std::atomic<float> m_fRootZ{0.0f};
    std::array<PositionChannel, 6> m_channels;
    std::atomic<int> m_nStatus{STATUS_AVATAR};
    float m_P[6] = {};
    float m_T[6] = {};
    float m_E[kExpressionCount] = {};
    POINT m_Q[kFacialPointCount] = {};
    std::atomic<float> m_fProcessedScale{0.0f};
    // The size in its own scene (status 0): the last positioning offset's, else the engine's own.
    std::atomic<float> m_fAvatarScale{1.0f};
    std::atomic<bool> m_bAvatarScaleSet{false};
    std::vector<GFX3DObject*> m_arrPositioningListeners;
    std::atomic<bool> m_bVisible{false};
    std::atomic<bool> m_bEnabled3DEffect{false};
    std::mutex m_instanceMutex;
    std::mutex m_animationMutex;  // the animation list (player thread and tests)
};
