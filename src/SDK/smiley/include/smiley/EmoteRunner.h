// CEmoteRunner: the smiley effects player of one graphics manager. It keeps every
// smiley its caller asked for (at most one per name, any case), runs one player
// thread that advances the playing smileys every period, and applies the rules that
// decide which smileys play side by side. It also owns the default 3D accessory
// object (the template of plane accessories), the 3D accessory instances smileys
// share, and turns the shown accessories into a new smiley definition.
//
// Calling order: constructor; setDefault3DAceessoryPath; initialize (may be
// repeated: it replaces the pointers and starts no second thread); initSmiley, then
// startSmiley / stopSmiley / releaseSmiley; the destructor. A smiley handle is valid
// from initSmiley until releaseSmiley or releaseAllSmiley.
//
// Threads: callers' threads and the player thread. The player lock (recursive) is
// held for a whole tick, so every graphics call a smiley makes while it updates runs
// under it: lock order player lock, then the graphics manager's locks. Waits for a
// smiley's stop never hold the lock across a sleep and are bounded.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "base/Clock.h"
#include "base/ThreadOwner.h"
#include "cstringa/CStringA.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "mfc/CArray.h"
#include "smiley/Smiley.h"

class CSoundManager;
class GFX3DObject;
class GFXObject;
class GFXView;
class GFXViewManager;

class CEmoteRunner {
public:
    using SmileysList = CArray<PSmileys*, PSmileys*>;

    // Folder (below the program folder) of the thumbnails of combined accessories.
    static constexpr const char* kCaptureFolder = "data\\graphics\\default\\MySmileys\\Image";
    // Longest wait of releaseSmiley/releaseAllSmiley for a player tick to carry out a
    // stop-Flash mark; after it the stop runs at once under the lock.
    static constexpr DWORD kStopFlashWaitMs = 2000;

    explicit CEmoteRunner(GFXViewManager* manager);
    CEmoteRunner(GFXViewManager* manager, int periodMs);
    // Ticks and sleeps follow the clock (tests pass a ManualClock).
    CEmoteRunner(GFXViewManager* manager, int periodMs, dova::Clock& clock);
    // Ends and joins the player thread, then releases every smiley.
    virtual ~CEmoteRunner();
    CEmoteRunner(const CEmoteRunner&) = delete;
    CEmoteRunner& operator=(const CEmoteRunner&) = delete;

    // Keeps the three pointers and starts the thread when the collection list and the
    // smoothing table are both given. Returns isInited().
    bool initialize(SmileysList* smileysList, PSmoothings* smoothings, CSoundManager* soundManager);
    bool isInited() const { return m_bInited.load(); }
    bool startPlayer();

    // The registered smiley of the definition's name (any case), else a new one; null
    // for a missing argument. A smiley whose build fails is returned but not registered.
    CSmiley* initSmiley(PSmileys::PSmiley* definition, PScene* scene, GFXView* view, GFXObject* object);
    // The same with the owning collection and the accessory key (null keeps the key;
    // keys over 259 characters are refused: null is returned).
    CSmiley* initSmiley(PSmileys::PSmiley* definition, PSmileys* smileys, PScene* scene, GFXView* view,
                        GFXObject* object, const char* key);
    bool isInitedSmiley(PSmileys::PSmiley* definition);
    bool startSmiley(CSmiley* smiley);
    bool stopSmiley(CSmiley* smiley);
    bool stopSmiley(CSmiley* smiley, PScene* scene);
    bool isRunning(CSmiley* smiley);
    int getSize();
    bool releaseSmiley(CSmiley* smiley);
    bool releaseAllSmiley();
    // Kept for callers; plays nothing.
    bool playDefaultSmiley(PScene* scene, GFXView* view, GFXObject* object);

    void SetEnableProcess(bool enable) { m_bEnableProcess.store(enable); }
    void SetSoundMute(bool mute);
    void updateGFXObject(GFXObject* object);
    void setDecryptedAccessoryPath(const char* path);
    void setDefault3DAceessoryPath(CStringA path);

    // Adds a "My Accessories" smiley made of the accessories the running smileys show
    // to the collection, with a 120 x 120 thumbnail "Image\<name>.jpg".
    bool generateCombined3DAccessories(PSmileys* smileys, GFXView* view, CStringA name);
    // Captures the view into kCaptureFolder\<fileName>; a name with a separator or
    // ".." is refused. Waits a second for the render thread to write it.
    bool captureImage(CStringA fileName, GFXView* view);

    // Read-only views for callers and tests (take the lock).
    GFX3DObject* getDefault3DAccessory();
    std::vector<CSmiley*> getPlayingSmileys();
    std::vector<CSmiley*> getLayerOrder();
    size_t get3DAccessoryInstanceCount();
    // Passes of the player loop so far (a test waits for the next one).
    unsigned getPassCount() const { return m_nPasses.load(); }

private:
    void playerThread();
    // Sleeps on the clock; the destructor wakes it at once.
    void playerSleep(DWORD ms);
    void processSmileys(double nowMs);
    CSmiley* createSmiley(PSmileys::PSmiley* definition, PScene* scene, GFXView* view, GFXObject* object);
    CSmiley* createKeyedSmiley(PSmileys::PSmiley* definition, PSmileys* smileys, PScene* scene, GFXView* view,
                               GFXObject* object);
    CSmiley* findRegistered(PSmileys::PSmiley* definition) const;
    PSmileys* findOwningCollection(PSmileys::PSmiley* definition) const;
    // Waits (bounded, lock not held while sleeping) until no running playing smiley
    // carries the stop-Flash mark; what is left is stopped under the lock.
    void waitForStopFlash();
    bool anyStopFlashPending();
    // True while the player thread ticks smileys (started, not ending, processing on).
    bool isTicking() const;
    void removeFromLists(CSmiley* smiley);
    // Made by this player and not yet released.
    bool isKnown(CSmiley* smiley) const;

    void loadDefault3DAccessory(PSmileys::PSmiley* definition);
    void release3DAccessoryInstances();
    void releaseDefault3DAccessory();
    // Releases one instance through the manager and its definition after it.
    void releaseInstance(GFX3DObject*& instance);

    std::recursive_mutex m_csLock;
    dova::ThreadOwner m_pThread;
    dova::Clock& m_clock;
    int m_nPeriod;
    std::atomic<bool> m_bInited{false};
    std::atomic<bool> m_bThreadRunning{false};
    std::atomic<unsigned> m_nPasses{0};
    std::mutex m_sleepMutex;
    std::condition_variable m_wake;
    std::atomic<bool> m_bSoundMute{false};
    std::atomic<bool> m_bEnableProcess{true};
    char m_szAccessoryKey[260] = {};
    CStringA m_strDecryptedAccessoryPath;
    CStringA m_strDefault3DAccessoryPath;
    GFX3DObject* m_pDefault3DAccessory = nullptr;
    PSmoothings* m_pSmoothings = nullptr;
    GFXViewManager* m_pViewManager;
    std::vector<GFX3DObject*> m_arr3DAccessoryInstances;
    SmileysList* m_pSmileysList = nullptr;
    std::vector<CSmiley*> m_arrSmileys;
    std::vector<CSmiley*> m_arrPlayingSmileys;
    std::vector<CSmiley*> m_arrLayerOrder;
    // Smileys whose build failed: handed to the caller, never registered, freed by
    // releaseSmiley or releaseAllSmiley.
    std::vector<CSmiley*> m_arrUnregistered;
    CSoundManager* m_pSoundManager = nullptr;
};
