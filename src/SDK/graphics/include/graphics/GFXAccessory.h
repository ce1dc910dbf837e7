// GFXAccessory: a 2D overlay of a smiley effect or of a view's background, a movie
// or an image (one or more frames) drawn into a sprite of a GFXView. It plays by
// itself on a worker thread of its own (one frame every 30 ms) or has its frames
// drawn by its owner, and as a tracking listener it can sit on the tracked face
// (scaled by the eye distance, placed between the eyes, turned with the head).
//
// Threads: the owner's thread (initialize, uninitialize, draw, setters), the
// accessory's worker (a movie's open and close, drawing), the tracker's worker
// (trackingEvent) and the view's callers (setSprite, setView). A movie is opened
// and closed only on the worker, whatever the play type, so that no caller (the
// window's thread least of all) waits for a movie that is slow to open; a stop
// aborts an open in progress. The init mutex is taken before the frame mutex,
// never after; the frame mutex guards the wrappers, the handles, the view and
// sprite pointers and every use of them, and is never held while a movie opens.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>

#include "base/ThreadOwner.h"
#include "cstringa/CStringA.h"
#include "graphicaccessory/FlashWrapper.h"
#include "graphicaccessory/ImageWrapper.h"
#include "markup/PSmileys.h"
#include "videoinput/PTrackingEventListener.h"

class GFXSprite;
class GFXView;

class GFXAccessory : public PTrackingEventListener {
public:
    enum PLAY_TYPE {
        PLAY_AUTO_LOOP = 0,  // plays by itself on the worker, looping
        PLAY_MANUAL = 1,     // the owner draws the frames with draw
        PLAY_AUTO_ONCE = 2,  // plays by itself once and stops after the last frame
    };
    enum ACC_TYPE {
        ACC_NONE = 0,          // not initialised
        ACC_FLASH = 1,         // "FLASH": a movie
        ACC_IMAGE = 2,         // "IMAGE": an image with one or more frames
        ACC_IMAGE_SPRITE = 3,  // "IMAGE_SPRITE": the view loads the image into the sprite itself
    };
    enum LAYER_MODE {
        LAYER_FOREGROUND = 1,
        LAYER_BACKGROUND = 2,
        LAYER_TOP_FOREGROUND = 3,
    };

    using PAccessory = PSmileys::PSmiley::PDefinition::PAccessory;

    // folder: where the definition's source lies (empty: the source is a path of its own).
    // The definition is borrowed and must outlive the accessory.
    GFXAccessory(const char* folder, PAccessory* definition, int playType);
    GFXAccessory(CStringA folder, PAccessory* definition, int playType);
    // Packaged movies: the source's ".swf" names a ".dxv" package in folder, decrypted with key
    // into a private file under decryptFolder (else under the temporary folder) and deleted as
    // soon as the player has read it. A key over 259 characters is refused (the movie won't open).
    GFXAccessory(const char* key, const char* decryptFolder, const char* folder, PAccessory* definition,
                 int playType);
    ~GFXAccessory() override;
    GFXAccessory(const GFXAccessory&) = delete;
    GFXAccessory& operator=(const GFXAccessory&) = delete;

    // False when already initialised, or when the image does not open. A movie is opened on
    // the worker and this returns once the open has started: one that does not open is logged
    // there and shows as openFailed. Play types 0 and 2 then play on the worker (a one-frame
    // image is drawn once instead).
    bool initialize();
    // Stops the worker (aborting a movie's open in progress), closes movie and image. False
    // when not initialised.
    bool uninitialize();
    // A movie's open has started and not yet ended; the open ended without a movie.
    bool isOpening() const { return m_openState.load() == OPEN_PENDING; }
    bool openFailed() const { return m_openState.load() == OPEN_FAILED; }
    // Draws one frame into the sprite; false without a running view or without a frame.
    bool draw(int frame);
    // The last frame drawn (the wrapper's memory); returns its size, 0 when there is none.
    int getBuffer(unsigned char*& buffer);
    bool isPlaying();
    // Both are also remembered for a movie opened later (sound plays from its first frame).
    void setLoop(bool loop);
    void setSoundMute(bool mute);
    // While set the worker keeps its place and draws nothing.
    void pausePlayAuto(bool pause);

    int getTotalFrame() const { return m_nTotalFrame.load(); }
    ACC_TYPE getAccessoryType() const { return m_accType.load(); }
    PLAY_TYPE getPlayType() const { return m_playType; }
    PAccessory* getPAccessory() const { return m_pPAccessory; }
    bool isInited() const { return m_bInited.load(); }
    int getLayerMode() const { return m_nLayerMode.load(); }
    void setLayerMode(int mode) { m_nLayerMode = mode; }
    bool isPaused() const { return m_bPaused.load(); }

    // Placement of the sprite; without a sprite only a diagnostic line.
    void setPosition(float x, float y, float z);
    void setRotation(float x, float y, float z);

    // The area a movie asked for at no size fills (a full-view background: the view): it is made
    // no larger than that needs. Set before initialize; 0 x 0 (the default) leaves the player's bound.
    void setOwnSizeArea(int width, int height);

    // Used by GFXView when the accessory is added and removed.
    void setSprite(GFXSprite* sprite);
    // Makes the sprite on the view at the accessory's size when it has a view, no sprite and a
    // size (a movie asked for at no size has one once it is open: the worker calls it then).
    void makeSprite();
    GFXSprite* getSprite();
    void setView(GFXView* view);
    GFXView* getView();
    int getSpriteParameter() const { return m_nSpriteParameter; }

    // Process-wide movie system; each returns the player's result.
    static bool initFlashSystem();
    static bool uninitFlashSystem();
    static bool setRecord(bool on);
    static bool getGlobalWaveBuffer(char* buffer, int& size);
    static bool checkFlashOcx(int version);

    // Tracking: trackingEvent places the sprite on the face; the status event does nothing.
    void trackingStatusEvent(unsigned char* frame, int size, int width, int height, int bitCount,
                             int warningCode) override;
    void trackingEvent(unsigned char* frame, int size, int width, int height, int format, float* expressions,
                       int expressionCount, float* mappingPositions, int mappingCount,
                       float* trackingPositions, int trackingCount, POINT* points, int pointCount) override;

private:
    enum OPEN_STATE { OPEN_NONE = 0, OPEN_PENDING = 1, OPEN_DONE = 2, OPEN_FAILED = 3 };

    void startWorker();
    void stopWorker(const char* waitLine, const char* exitedLine);
    // Tells the worker to end and aborts a movie's open in progress.
    void requestStop();
    void workerThread();
    // Whether the worker draws the frames by itself.
    bool workerDraws() const;
    bool startFlash();
    // On the worker: opens the movie without holding the frame mutex, then publishes it.
    bool openFlash();
    bool initImage();
    void uninitFlash();
    void uninitImage();

    GFXView* m_pView = nullptr;
    std::atomic<ACC_TYPE> m_accType{ACC_NONE};
    PLAY_TYPE m_playType;
    dova::ThreadOwner m_worker;
    bool m_bHasWorker = false;  // a worker was started and not yet joined (owner's threads only)
    std::atomic<bool> m_bRun{false};
    std::mutex m_stopMutex;  // with m_stopped: wakes a worker that only holds its movie
    std::condition_variable m_stopped;
    std::atomic<OPEN_STATE> m_openState{OPEN_NONE};
    CFlashWrapper* m_pFlash = nullptr;
    ImageWrapperInterface* m_pImage = nullptr;
    HFLASHMOVIE m_hMovie = nullptr;
    HIMAGEWRAPPER m_hImage = nullptr;
    PAccessory* m_pPAccessory;
    GFXSprite* m_pSprite = nullptr;
    unsigned char* m_pCurrentFrame = nullptr;
    int m_nFrameSize = 0;
    std::atomic<int> m_nTotalFrame{0};
    std::string m_strFolder;
    int m_nWidth = 0;
    int m_nHeight = 0;
    int m_nBitCount = 0;
    std::atomic<bool> m_bInited{false};
    std::recursive_mutex m_frameMutex;
    std::mutex m_initMutex;
    int m_nFrameIndex = 0;
    std::atomic<int> m_nLayerMode{0};
    std::atomic<bool> m_bPaused{false};
    std::string m_strKey;
    bool m_bKeyRefused = false;  // the key given was too long: packaged movies don't open
    std::string m_strDecryptFolder;
    int m_nMute = -1;         // the last setSoundMute (-1: none), for a movie not open yet
    int m_nLoop = -1;         // the last setLoop (-1: none), likewise
    int m_nOwnAreaWidth = 0;  // setOwnSizeArea's
    int m_nOwnAreaHeight = 0;
    int m_nSpriteParameter = 0;
};
