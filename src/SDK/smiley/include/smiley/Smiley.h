// CSmiley: one effect made from one smiley definition on one view over one tracked
// object. The player (CEmoteRunner) creates it, wires it to the player's shared lists,
// lets it build its control items from the definition's timeline and then starts,
// updates (one tick per player period), stops and deletes it.
//
// Play modes: "TIMEBASED" plays the timeline once and ends itself; "MANUAL" keeps its
// overlays until it is stopped. Time is in milliseconds since the first update after
// the start, multiplied by the speed factor, as a double (a float loses whole frames
// once the process has run for days).
//
// Threads: the smiley has no lock of its own. Ticks, builds, starts, stops and the
// destructor run under the player's lock; setSoundMute and updateGFXObject arrive from
// other threads under the same lock. The flags the player thread reads are atomics.
#pragma once

#include <atomic>
#include <vector>

#include "cstringa/CStringA.h"
#include "markup/P3DO.h"
#include "markup/PScene.h"
#include "markup/PSmileys.h"
#include "markup/PSmoothings.h"
#include "smiley/SmileyControlItem.h"

class CSound;
class CSoundManager;
class GFX3DObject;
class GFXAccessory;
class GFXObject;
class GFXView;
class GFXViewManager;

// Listener of a smiley's items. Only the last two are ever called.
class ISmileyListener {
public:
    virtual ~ISmileyListener() = default;
    virtual void smileyStarted() {}
    virtual void smileyStopped() {}
    // A timed blend, animation or Flash item ended or was released; the smiley forgets
    // its listener afterwards.
    virtual bool itemEnded() = 0;
    // A Flash or 3D accessory was shown.
    virtual bool accessoryShown() = 0;
};

class CSmiley {
public:
    enum ITEM_TYPE { ITEM_ACCESSORY = 1, ITEM_ANIMATION = 2, ITEM_BLEND = 3 };

    CSmiley(PScene* scene, GFXView* view, GFXObject* object, GFXViewManager* manager);
    // Deletes the wave sound, releases every item (whatever the mode) and leaves the
    // player's layer order.
    virtual ~CSmiley();
    CSmiley(const CSmiley&) = delete;
    CSmiley& operator=(const CSmiley&) = delete;

    // Keeps the definition and builds the items from its timeline. False when the
    // definition is null or has no time line (and none was stored before).
    bool setPSmiley(PSmileys::PSmiley* definition);
    bool start();
    // True when the smiley is not running afterwards.
    bool stop();
    // Remembers whether ending an image item puts the scene's background back, then stops.
    bool stop(bool restoreBackground);
    bool isRunning() const { return m_bRunning.load(); }
    // One tick at the player's time nowMs.
    void update(double nowMs);

    CStringA getName() const;
    PSmileys::PSmiley* getPSmiley() const { return m_pSmiley; }
    // The definition's accessory part when it holds at least one accessory, else null.
    PSmileys::PSmiley::PDefinition* getDefinition() const;
    // f when f > 1.0, else 2.0.
    void setFactor(float factor);
    double getFactor() const { return m_fFactor; }
    void setSmoothingLevel(int level);
    // The 3D object of a smiley made of exactly one 3D accessory item, else null.
    GFX3DObject* get3DAccessoryInstanceInSmiley() const;
    void addSmileyListener(ISmileyListener* listener) { m_pListener = listener; }

    void setStopFlash(bool stop) { m_bStopFlash.store(stop); }
    // Prints its line each time it finds the mark set.
    bool isStopFlash() const;
    void setScene(PScene* scene);
    void setSoundMute(bool mute);
    void setGFXObject(GFXObject* object) { m_pObject = object; }
    GFXObject* getGFXObject() const { return m_pObject; }
    // Keeps the object and adds the tracked 3D accessories to its tracking listeners.
    void updateGFXObject(GFXObject* object);
    // Copies the key; null and keys over 259 characters are ignored.
    void setAccessoryKey(const char* key);
    void setDecryptedAccessoryPath(CStringA path) { m_strDecryptedPath = path; }
    void setDefault3DAccessory(GFX3DObject* object) { m_pDefault3DAccessory = object; }
    void setLayerOrderList(std::vector<CSmiley*>* list) { m_pLayerOrder = list; }
    void setAccessoryInstanceList(std::vector<GFX3DObject*>* list) { m_pAccessoryInstances = list; }
    void setSmoothings(PSmoothings* smoothings) { m_pSmoothings = smoothings; }
    void setSoundManager(CSoundManager* manager) { m_pSoundManager = manager; }
    void setPSmileys(PSmileys* smileys) { m_pSmileys = smileys; }
    void setPlayingList(std::vector<CSmiley*>* list) { m_pPlayingList = list; }

    // Items, in build order (the smiley owns them).
    const std::vector<CSmileyControlItem*>& getItems() const { return m_items; }
    const char* getAccessoryKey() const { return m_szKey; }
    double getStartTime() const { return m_fStartTime; }

    // Weight (fraction) of a blend item at t from its key frames.
    double interpolateWeight(double t, const CSmileyControlItem* item) const;
    // Blend index of an item name: leading blanks and sign, then decimal digits; 0 without.
    static int blendIndexOf(const CStringA& name);
    // The first "*.png" ("*.dpv" with a key) of folder in the path layer's name order,
    // as folder + name; "" when there is none.
    CStringA findImageInFolder(CStringA folder) const;
    // The scene's own background: path and type ("IMAGE", "FLASH", or "" for live video).
    CStringA findSceneBackground(PScene* scene, CStringA* type = nullptr) const;

private:
    friend struct CSmileyTestAccess;

    // Build.
    void addControlItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control);
    CSmileyControlItem* findControlItem(const CStringA& name) const;
    void createAccessoryItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control);
    void createAnimationItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control);
    void createBlendItem(double t, PSmileys::PSmiley::PControl::PTimeLine::PObjectControl* control);
    bool setUpAccessory(CSmileyControlItem* item);
    PSmileys::PSmiley::PDefinition::PAccessory* findDefinitionAccessory(const CStringA& name) const;
    bool setUpFlashAccessory(CSmileyControlItem* item, PSmileys::PSmiley::PDefinition::PAccessory* a);
    bool setUpWaveAccessory(CSmileyControlItem* item, PSmileys::PSmiley::PDefinition::PAccessory* a);
    bool setUpImageAccessory(CSmileyControlItem* item, PSmileys::PSmiley::PDefinition::PAccessory* a);
    bool setUp3DAccessory(CSmileyControlItem* item, PSmileys::PSmiley::PDefinition::PAccessory* a);
    bool loadKVAAccessory(CSmileyControlItem* item, const CStringA& folder);
    P3DO* load3DAccessoryDefinition(const CStringA& folder);
    void start3DAccessoryAnimation(CSmileyControlItem* item);
    GFXAccessory* createFlashAccessory(PSmileys::PSmiley::PDefinition::PAccessory* a);
    bool loadItemAnimation(CSmileyControlItem* item);
    void unloadItemAnimation(CSmileyControlItem* item);

    // Stop and release.
    void stopByMode();
    void releaseItems();
    void releaseBlendItem(CSmileyControlItem* item);
    void removeFromLayerOrder();
    // Whether one of the movies shown is still opening.
    bool movieOpening() const;
    void notifyItemEnded();

    // The tracked object as a 3D object (type 2), else null: a dummy object has no status.
    GFX3DObject* tracked3DObject() const;
    // Status of the tracked object for accessories: a dummy object counts as 0; -2 without one.
    int trackedStatusForAccessories() const;

    // Timed mode.
    void updateTimeBased(double t);
    void updateTimeBasedItem(double t, CSmileyControlItem* item);
    void activateItem(double t, CSmileyControlItem* item);
    void updateActiveItem(double t, CSmileyControlItem* item);
    void end3DAccessoryByTime(CSmileyControlItem* item);
    void stopTimeBased();

    // Manual mode.
    void updateManual(double t);
    void updateManualAccessory(CSmileyControlItem* item);
    void updateManualFlash(CSmileyControlItem* item);
    void stopSameLayerSmileys(CSmileyControlItem* item);
    void playWave(CSmileyControlItem* item);
    void showBackgroundImage(CSmileyControlItem* item);
    void playDefaultAnimation(double t, CSmileyControlItem* item);
    void stopManual();

    // Accessories.
    bool showFlashAccessory(double t, CSmileyControlItem* item);
    // A shown movie whose open failed (on the accessory's thread, which logged why) leaves the
    // view and is refused until the next start, as one that fails at once; true when it did.
    bool dropUnopenedFlash(CSmileyControlItem* item);
    bool show3DAccessory(double t, CSmileyControlItem* item);
    void layOutTrackingRow();
    void addToLayerOrder();
    void endAccessory(CSmileyControlItem* item);
    void releaseFlashAccessory(CSmileyControlItem* item);
    void detach3DAccessory(CSmileyControlItem* item, bool stopAnimation);
    void restoreSceneBackground(CSmileyControlItem* item);
    void releaseAccessory(CSmileyControlItem* item);
    void release3DAccessory(CSmileyControlItem* item);
    void deleteSound();

    std::vector<CSmileyControlItem*> m_items;
    char m_szKey[260] = {};
    CStringA m_strDecryptedPath;
    std::atomic<bool> m_bRunning{false};
    std::atomic<bool> m_bStopFlash{false};
    std::atomic<bool> m_bSoundMute{false};
    bool m_bSoundStarted = false;
    bool m_bRestoreBackground = false;
    double m_fFactor = 2.0;
    double m_fStartTime = 0.0;
    double m_fLastUpdate = 0.0;  // the tick before, while the play runs
    PScene* m_pScene;
    PSmoothings* m_pSmoothings = nullptr;
    PSmileys* m_pSmileys = nullptr;
    PSmileys::PSmiley* m_pSmiley = nullptr;
    GFXView* m_pView;
    GFXObject* m_pObject;
    GFX3DObject* m_pDefault3DAccessory = nullptr;
    GFXViewManager* m_pViewManager;
    ISmileyListener* m_pListener = nullptr;
    std::vector<GFX3DObject*>* m_pAccessoryInstances = nullptr;
    std::vector<CSmiley*>* m_pPlayingList = nullptr;
    std::vector<CSmiley*>* m_pLayerOrder = nullptr;
    CSound* m_pSound = nullptr;
    CSoundManager* m_pSoundManager = nullptr;
};
