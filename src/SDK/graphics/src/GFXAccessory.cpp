/*
 * Plays a Flash movie or an image on a sprite of its view and moves that sprite with tracked
 * points. initialize picks the kind from the definition's type: a movie is opened by the worker
 * thread, an image by the caller, and the worker then draws frame after frame unless the play type
 * is manual. draw takes a frame from the wrapper that has an open handle and passes it to the
 * sprite. m_frameMutex guards wrappers, handles, view and sprite. Whoever joins the worker must
 * not hold that mutex, since the worker needs it to finish.
 */
#include "graphics/GFXAccessory.h"

#include <stdlib.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string_view>

#include "base/Path.h"
#include "dvcrypt/DVCrypto.h"
#include "graphics/GFXShared.h"
#include "graphics/GFXSprite.h"
#include "graphics/GFXTimer.h"
#include "graphics/GFXView.h"

namespace {

// The worker's step: one frame every 30 ms, also while paused.
constexpr DWORD kFrameStepMs = 30;

// Folds only the letters A to Z, so the result does not depend on the locale; other bytes must
// match exactly.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

std::string withFolder(const std::string& folder, const std::string& name) {
    return folder.empty() ? name : folder + "\\" + name;
}

// The package beside a movie: every ".swf" of the file name becomes ".dxv"; folders keep
// their names.
std::string packageName(const std::string& source) {
    // With "old.swf\intro.swf" the last separator is at 7, so the search starts at 8 and gives
    // "old.swf\intro.dxv".
    const std::size_t slash = source.find_last_of("\\/");
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string result = source;
    for (std::size_t at = result.find(".swf", nameStart); at != std::string::npos;
         at = result.find(".swf", at + 4))
        result.replace(at, 4, ".dxv");
    return result;
}

bool opensForReading(const std::string& path) {
    std::FILE* f = dova::openFile(path, "rb");
    if (!f) return false;
    std::fclose(f);
    return true;
}

// A folder only this user can enter, made for one decrypted movie and removed with it, so the
// plain movie never lies where others (or the content folder's package) could be touched.
class PrivateFolder {
public:
    explicit PrivateFolder(const std::string& base) {
        std::string parent = base.empty() ? std::string() : dova::resolvePath(base);
        if (parent.empty()) {
            const char* tmp = std::getenv("TMPDIR");
            parent = tmp && *tmp ? tmp : "/tmp";
        }
        // mkdtemp replaces the six X characters in place, so it needs a writable string and the
        // finished name is read back from it.
        std::string pattern = dova::joinPath(parent, "dova-movie-XXXXXX");
        // m_path is set only on success; an empty path makes ok() false and tells the destructor
        // that there is nothing to remove.
        if (::mkdtemp(pattern.data())) m_path = pattern;
    }
    // The movie goes first because rmdir removes only an empty folder.
    ~PrivateFolder() {
        if (m_path.empty()) return;
        ::unlink(file().c_str());
        ::rmdir(m_path.c_str());
    }
    // A copy would remove the folder while the other object still uses it.
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;

    bool ok() const { return !m_path.empty(); }
    std::string file() const { return dova::joinPath(m_path, "dova.swf"); }

private:
    std::string m_path;
};

// Bytes of one frame, or 0 when a dimension is zero or the size does not fit an int. 640 x 480 at
// 32 bits gives 480 * 32 * 640 / 8 = 1228800.
int frameBytes(int width, int height, int bitCount) {
    // The cast makes the whole product 64 bits wide, so a large frame is caught by the range check
    // below instead of overflowing an int.
    const long long size = static_cast<long long>(height) * bitCount * width / 8;
    return size > 0 && size <= 0x7fffffff ? static_cast<int>(size) : 0;
}

}  // namespace

GFXAccessory::GFXAccessory(const char* folder, PAccessory* definition, int playType)
    : m_playType(static_cast<PLAY_TYPE>(playType)),
      m_pPAccessory(definition),
      m_strFolder(folder ? folder : "") {}

GFXAccessory::GFXAccessory(CStringA folder, PAccessory* definition, int playType)
    : GFXAccessory(folder.GetString(), definition, playType) {}

// A key that is too long is remembered as refused, not shortened. m_strKey then stays as it was,
// and openFlash reads m_bKeyRefused to reject a packaged movie.
GFXAccessory::GFXAccessory(const char* key, const char* decryptFolder, const char* folder,
                           PAccessory* definition, int playType)
    : GFXAccessory(folder, definition, playType) {
    const std::string k = key ? key : "";
    if (k.size() > gfx::kMaxKeyText) {
        logError("[GFXAccessory] key longer than %zu characters refused", gfx::kMaxKeyText);
        m_bKeyRefused = true;
    } else {
        m_strKey = k;
    }
    m_strDecryptFolder = decryptFolder ? decryptFolder : "";
}

// uninitialize returns early when initialize never succeeded, so the stop, the join and both
// releases are repeated here. The join has to come before the releases, because the worker uses
// the wrappers.
GFXAccessory::~GFXAccessory() {
    uninitialize();
    // A worker that outlived a failed initialize still belongs to us.
    requestStop();
    m_worker.join();
    uninitFlash();
    uninitImage();
}

// Returns false when already initialized, when the type is unknown and when the start fails; after
// a failure m_bInited stays false, so the call can be repeated. For a movie, true means only that
// the worker started: the open goes on in the background and ends in m_openState.
bool GFXAccessory::initialize() {
    if (m_bInited) return false;
    const CStringA name = m_pPAccessory ? m_pPAccessory->getName() : CStringA();
    logDebug("[GFXAccessory::initialize] Start initialize [%s]", name.GetString());
    std::lock_guard init(m_initMutex);
    // Another thread may have finished initializing while this one waited for the mutex.
    if (m_bInited) return false;
    bool result = false;
    const std::string type = m_pPAccessory ? m_pPAccessory->getType().str() : std::string();
    if (!m_pPAccessory) {
        m_accType = ACC_NONE;
    } else if (equalsNoCase(type, "FLASH")) {
        m_accType = ACC_FLASH;
        result = startFlash();
    } else if (equalsNoCase(type, "IMAGE")) {
        m_accType = ACC_IMAGE;
        result = initImage();
        // An image with two or more frames needs the worker; a single frame is drawn once, here.
        // In manual play the owner calls draw.
        if (result && m_playType != PLAY_MANUAL) {
            if (m_nTotalFrame >= 2)
                startWorker();
            else if (m_nTotalFrame == 1)
                draw(0);
        }
    } else if (equalsNoCase(type, "IMAGE_SPRITE")) {
        // This type opens nothing here, so there is no handle and draw finds no buffer for it.
        m_accType = ACC_IMAGE_SPRITE;
        result = true;
    } else {
        m_accType = ACC_NONE;
    }
    m_bInited = result;
    logDebug("[GFXAccessory::initialize] The end");
    return result;
}

// Prepares the wrapper and leaves the open to the worker. False means that the thread did not
// start, and the wrapper is released again.
bool GFXAccessory::startFlash() {
    if (!m_pPAccessory) return false;
    if (m_bHasWorker)
        stopWorker("[GFXAccessory::initialize] Wait to exit thread ...",
                   "[GFXAccessory::initialize] Exited thread ...");
    {
        std::lock_guard lk(m_frameMutex);
        // The wrapper must exist before the worker starts, as openFlash fails without one.
        if (!m_pFlash) m_pFlash = quandel::newFlashWrapper();
    }
    // Every play type opens its movie on the worker, which keeps it until it is stopped.
    m_openState = OPEN_PENDING;
    // The pending state is set before the start; set afterwards, it could overwrite the result the
    // worker has already stored.
    startWorker();
    // startWorker returns nothing; this flag, set only when the thread started, is its result.
    if (m_bHasWorker) return true;
    m_openState = OPEN_FAILED;
    uninitFlash();
    return false;
}

// Starts the worker from frame 0, after stopping and joining an earlier one. Callers must not hold
// m_frameMutex.
void GFXAccessory::startWorker() {
    m_bRun = true;
    // Joined outside the frame mutex: the old worker may be waiting for it to draw.
    if (m_bHasWorker)
        stopWorker("[GFXAccessory::initialize] Wait to exit thread ...",
                   "[GFXAccessory::initialize] Exited thread ...");
    // Set again because stopWorker clears it through requestStop; left false, the new worker would
    // end before drawing.
    m_bRun = true;
    m_nFrameIndex = 0;
    if (m_worker.start([this] { workerThread(); })) {
        m_bHasWorker = true;
    } else {
        m_bRun = false;
        logError("[GFXAccessory::initialize] the playing thread could not start");
    }
}

// Tells the worker to end without waiting for it; stopWorker and the destructor do the join. It
// may be called with no worker running.
void GFXAccessory::requestStop() {
    {
        // Changing the flag under the mutex keeps the manual worker from testing it just before
        // the change and then sleeping through the notification.
        std::lock_guard lk(m_stopMutex);
        m_bRun = false;
    }
    m_stopped.notify_all();
    // The open in progress ends as soon as it can: the join after this does not wait for it.
    std::lock_guard lk(m_frameMutex);
    // The frame mutex keeps uninitFlash from deleting the wrapper during this call. openFlash does
    // not hold it while opening, so the abort gets through.
    if (m_pFlash) m_pFlash->AbortOpen();
}

// False means no worker will bring up a picture, so setSprite and makeSprite draw frame 0
// themselves.
bool GFXAccessory::workerDraws() const {
    return m_bRun && m_playType != PLAY_MANUAL;
}

// Must be called without m_frameMutex: the worker locks it in draw and uninitFlash, and the join
// would then wait forever.
void GFXAccessory::stopWorker(const char* waitLine, const char* exitedLine) {
    logDebug("%s", waitLine);
    requestStop();
    m_worker.join();
    m_bHasWorker = false;
    logDebug("%s", exitedLine);
}

// Body of the worker. For a movie it opens, plays and closes all on this one thread; for an image
// it only plays, since initImage has opened it already. On leaving, m_bHasWorker stays set, so a
// later stop still joins the thread.
void GFXAccessory::workerThread() {
    if (m_accType == ACC_FLASH) {
        if (!openFlash()) {
            uninitFlash();
            m_bRun = false;
            return;
        }
        // A movie asked for at no size only now knows the size of its sprite.
        makeSprite();
        // Set after makeSprite, so whoever sees OPEN_DONE finds the sprite in place if one could
        // be made.
        m_openState = OPEN_DONE;
        if (m_playType == PLAY_MANUAL) {
            // The owner draws the frames; this thread keeps the movie until the stop and closes it.
            {
                std::unique_lock lk(m_stopMutex);
                // The condition is tested before sleeping, so a stop requested during the open is
                // not missed.
                m_stopped.wait(lk, [this] { return !m_bRun; });
            }
            uninitFlash();
            return;
        }
    }
    int index = 0;
    {
        std::lock_guard lk(m_frameMutex);
        m_nFrameIndex = 0;
    }
    dova::Clock& clock = GFXTimer::clock();
    // The index moves on whatever draw returns, so frames pass by while the view is not running. A
    // pause keeps the index, and playing resumes at the same frame.
    while (m_bRun) {
        if (!m_bPaused) {
            {
                std::lock_guard lk(m_frameMutex);
                index = m_nFrameIndex;
            }
            draw(index);
            ++index;
            // With 3 frames the indexes run 0, 1, 2; after frame 2 the index is 3, which is past
            // the end, and it returns to 0. With one frame or none it stays at 0.
            const bool pastEnd = index >= m_nTotalFrame;
            if (pastEnd) index = 0;
            {
                std::lock_guard lk(m_frameMutex);
                m_nFrameIndex = index;
            }
            // Playing once ends after the last frame, with the index already back at 0.
            if (pastEnd && m_playType == PLAY_AUTO_ONCE) break;
        }
        clock.sleep(kFrameStepMs);
    }
    // Closes the movie even when it ended by itself, after which getBuffer has no frame to give.
    // For an image there is no Flash wrapper and the call does nothing.
    uninitFlash();
    m_bRun = false;
    const CStringA source = m_pPAccessory ? m_pPAccessory->getSource() : CStringA();
    logDebug("Exited thread acc: [%s]", source.GetString());
}

// Works in three stages: copy the inputs under the frame mutex, open without it, then publish the
// handle and sizes under it. On failure it sets OPEN_FAILED and the worker releases the wrapper.
bool GFXAccessory::openFlash() {
    CFlashWrapper* flash = nullptr;
    std::string source;
    int askedWidth = 0, askedHeight = 0;
    {
        std::lock_guard lk(m_frameMutex);
        flash = m_pFlash;
        if (!m_pPAccessory || !flash) {
            m_openState = OPEN_FAILED;
            return false;
        }
        source = m_pPAccessory->getSource().str();
        askedWidth = m_pPAccessory->getSize()->getWidth();
        askedHeight = m_pPAccessory->getSize()->getHeight();
        // Handed over before CreateFlash, so setOwnSizeArea must be called before the open to
        // count for this movie.
        flash->SetOwnSizeArea(m_nOwnAreaWidth, m_nOwnAreaHeight);
    }
    // Only this thread calls the wrapper until the movie is published below (an abort aside),
    // so the open holds no lock: draws, setters and the view's calls go on meanwhile.
    std::string moviePath = dova::resolvePath(withFolder(m_strFolder, source));
    // A packaged movie is decrypted into a private folder and removed when the player has it;
    // the package itself is only read.
    std::unique_ptr<PrivateFolder> plain;
    // A refused key enters here too; otherwise an accessory whose key was rejected would skip the
    // package and try the plain movie.
    if (!m_strKey.empty() || m_bKeyRefused) {
        const std::string package = dova::resolvePath(withFolder(m_strFolder, packageName(source)));
        if (opensForReading(package)) {
            plain = std::make_unique<PrivateFolder>(m_strDecryptFolder);
            // Once a package exists, the plain movie is no fallback: the path stays empty if the
            // key or folder fails, and the open below is then skipped.
            moviePath.clear();
            if (m_bKeyRefused) {
                logError("GFXAccessory::initFlash no usable key for [%s]", package.c_str());
            } else if (!plain->ok()) {
                logError("GFXAccessory::initFlash no private folder for the movie of [%s]", package.c_str());
            } else {
                moviePath = plain->file();
                CDVCrypto crypto;
                crypto.DoDecryptFile(package.c_str(), moviePath.c_str(),
                                     reinterpret_cast<const unsigned char*>(m_strKey.c_str()));
            }
        }
    }
    logDebug("GFXAccessory::initFlash [%s]", moviePath.c_str());
    HFLASHMOVIE movie = nullptr;
    // The tests run left to right, so CreateFlash is reached only with a path that can be read.
    // Success also needs a handle, not just a true result.
    const bool opened = !moviePath.empty() && opensForReading(moviePath) &&
                        flash->CreateFlash(moviePath.c_str(), askedWidth, askedHeight, &movie) && movie;
    // Removes the decrypted file on success and on failure alike, before either path returns.
    plain.reset();
    if (!opened) {
        m_openState = OPEN_FAILED;
        // A cleared m_bRun means the stop ended this open, which is logged as a debug line rather
        // than an error.
        if (m_bRun)
            logError("GFXAccessory::initFlash the movie [%s] did not open", moviePath.c_str());
        else
            logDebug("GFXAccessory::initFlash the open of [%s] was abandoned", moviePath.c_str());
        return false;
    }
    logDebug("GFXAccessory::initFlash [%s] running", moviePath.c_str());
    int width = 0, height = 0, bits = 0, frames = 0;
    flash->GetFlashInfo(movie, &width, &height, &bits, &frames);
    {
        std::lock_guard lk(m_frameMutex);
        // From here draw, isPlaying and the setters reach the movie. The sizes are stored under
        // the same lock, so nobody sees the new handle with old sizes.
        m_hMovie = movie;
        m_nWidth = width;
        m_nHeight = height;
        m_nBitCount = bits;
        m_nTotalFrame = frames;
        // A movie asked for at no size plays at its own; its sprite is made at that size.
        PAccessory::PSize* size = m_pPAccessory->getSize();
        if (size->getWidth() <= 0 || size->getHeight() <= 0) {
            size->setWidth(width);
            size->setHeight(height);
        }
        // A negative value means no call was made yet and the movie keeps its own setting.
        // setSoundMute and setLoop store 0 or 1, so calls made before the open take effect here.
        if (m_nMute >= 0) flash->SetSoundMute(m_hMovie, m_nMute != 0);
        if (m_nLoop >= 0) flash->SetLoop(m_hMovie, m_nLoop != 0);
        m_nFrameSize = frameBytes(width, height, bits);
    }
    logDebug("GFXAccessory::initFlash end");
    return true;
}

// Opens the image on the calling thread and reads its size and frame count. Returns false when an
// image is already open.
bool GFXAccessory::initImage() {
    std::lock_guard lk(m_frameMutex);
    if (m_hImage) return false;
    if (!m_pPAccessory) {
        logDebug("[GFXAccessory::initImage] m_pPAccessory is null");
        m_bRun = false;
        return false;
    }
    if (!m_pImage) m_pImage = quandel::newImageWrapper();
    const std::string path = dova::resolvePath(withFolder(m_strFolder, m_pPAccessory->getSource().str()));
    if (!m_pImage->Open(path.c_str(), &m_hImage) || !m_hImage) {
        // Cleared so that draw and the next initImage do not take the image for open; the wrapper
        // is kept for another try.
        m_hImage = nullptr;
        logError("[GFXAccessory::initImage] can't open [%s]", path.c_str());
        return false;
    }
    int width = 0, height = 0, bits = 0, frames = 0;
    m_pImage->GetInfo(m_hImage, &width, &height, &bits, &frames);
    m_nWidth = width;
    m_nHeight = height;
    m_nBitCount = bits;
    m_nTotalFrame = frames;
    if (frames > 0) m_nFrameSize = frameBytes(width, height, bits);
    // The image's size replaces the definition's in every case, whereas a movie does so only when
    // no size was asked for.
    m_pPAccessory->getSize()->setWidth(width);
    m_pPAccessory->getSize()->setHeight(height);
    return true;
}

// Called by the worker at its end and by the owner's cleanup; the second call finds no wrapper and
// returns.
void GFXAccessory::uninitFlash() {
    std::lock_guard lk(m_frameMutex);
    if (!m_pFlash) return;
    if (m_hMovie) m_pFlash->DestroyFlash(&m_hMovie);
    m_hMovie = nullptr;
    // The current frame may point into the movie being destroyed, so it is dropped unless an open
    // image may own it.
    if (m_pCurrentFrame && !m_hImage) m_pCurrentFrame = nullptr;
    delete m_pFlash;
    m_pFlash = nullptr;
}

void GFXAccessory::uninitImage() {
    std::lock_guard lk(m_frameMutex);
    if (!m_pImage) return;
    if (m_hImage) m_pImage->Close(&m_hImage);
    m_hImage = nullptr;
    // The same rule as in uninitFlash: with no movie open, the pointer can only refer to the image
    // just closed.
    if (!m_hMovie) m_pCurrentFrame = nullptr;
    delete m_pImage;
    m_pImage = nullptr;
}

// Stops the worker, joins it and then releases the wrappers, in that order because the worker
// draws from them. Returns false when nothing was initialized, though the stop is requested even
// then.
bool GFXAccessory::uninitialize() {
    requestStop();
    if (!m_bInited) return false;
    logDebug("[GFXAccessory::uninitialize] Start uninitialize");
    std::lock_guard init(m_initMutex);
    if (m_bHasWorker)
        stopWorker("[GFXAccessory::uninitialize] Wait to exit thread ...",
                   "[GFXAccessory::uninitialize] Exited thread ...");
    uninitFlash();
    uninitImage();
    m_bInited = false;
    logDebug("[GFXAccessory::uninitialize] Stop uninitialize");
    return true;
}

// Fetches one frame and shows it; the worker, the owner in manual play and the sprite setup all
// come through here. Returns false without a running view, an open movie or image, or a buffer. An
// open movie goes before an image.
bool GFXAccessory::draw(int frame) {
    std::lock_guard lk(m_frameMutex);
    if (!m_pView || !m_pView->isRunning()) return false;
    unsigned char* buffer = nullptr;
    if (m_hMovie && m_pFlash) {
        if (!m_pFlash->GetBuffer(m_hMovie, frame, &buffer)) buffer = nullptr;
    } else if (m_hImage && m_pImage) {
        if (!m_pImage->GetFrame(m_hImage, frame, &buffer)) buffer = nullptr;
    }
    if (!buffer) return false;
    // Stored even when there is no sprite yet, so getBuffer can still hand out the frame.
    m_pCurrentFrame = buffer;
    if (m_pSprite) m_pSprite->showPixels(buffer, m_nFrameSize, false);
    return true;
}

// Gives the pointer of the last drawn frame, not a copy, and its size in bytes, or 0 without a
// frame. The pointer must not be used once the movie or image is closed.
int GFXAccessory::getBuffer(unsigned char*& buffer) {
    std::lock_guard lk(m_frameMutex);
    buffer = m_pCurrentFrame;
    return buffer ? m_nFrameSize : 0;
}

// False also while the movie is still opening and after it was closed.
bool GFXAccessory::isPlaying() {
    std::lock_guard lk(m_frameMutex);
    return m_hMovie && m_pFlash ? m_pFlash->IsPlaying(m_hMovie) : false;
}

// Remembers the choice for a movie still to be opened and applies it at once to an open one;
// setSoundMute works alike.
void GFXAccessory::setLoop(bool loop) {
    std::lock_guard lk(m_frameMutex);
    m_nLoop = loop ? 1 : 0;
    if (m_hMovie && m_pFlash) m_pFlash->SetLoop(m_hMovie, loop);
}

void GFXAccessory::setSoundMute(bool mute) {
    std::lock_guard lk(m_frameMutex);
    m_nMute = mute ? 1 : 0;
    if (m_hMovie && m_pFlash) m_pFlash->SetSoundMute(m_hMovie, mute);
}

// Stops only the worker's drawing; the thread keeps stepping and draw can still be called
// directly.
void GFXAccessory::pausePlayAuto(bool pause) {
    m_bPaused = pause;
}

// A position given before the sprite exists is dropped, not kept for later. A movie with no asked
// size gets its sprite only after the open. setRotation follows the same rule.
void GFXAccessory::setPosition(float x, float y, float z) {
    std::lock_guard lk(m_frameMutex);
    if (!m_pSprite) {
        logDebug("[GFXAccessory::setPosition] Please add it into GFXView before calling this function.");
        return;
    }
    m_pSprite->setPosition(x, y, z);
}

void GFXAccessory::setRotation(float x, float y, float z) {
    std::lock_guard lk(m_frameMutex);
    if (!m_pSprite) {
        logDebug("[GFXAccessory::setRotation] Please add it into GFXView before calling this function.");
        return;
    }
    m_pSprite->setRotation(x, y, z);
}

void GFXAccessory::setOwnSizeArea(int width, int height) {
    std::lock_guard lk(m_frameMutex);
    m_nOwnAreaWidth = width;
    m_nOwnAreaHeight = height;
}

void GFXAccessory::setSprite(GFXSprite* sprite) {
    {
        std::lock_guard lk(m_frameMutex);
        m_pSprite = sprite;
    }
    // Without a drawing worker the new sprite would stay without a picture until the next draw.
    if (!workerDraws()) draw(0);
}

// Creates the sprite once the view and a size are known, and otherwise leaves things as they are.
// That allows a call before the movie's size is known and another from the worker after the open.
void GFXAccessory::makeSprite() {
    std::lock_guard lk(m_frameMutex);
    if (m_pSprite || !m_pView || !m_pPAccessory) return;
    PAccessory::PSize* size = m_pPAccessory->getSize();
    const int width = size->getWidth(), height = size->getHeight();
    if (width <= 0 || height <= 0) return;
    m_pSprite =
        m_pView->createSprite(m_nLayerMode, 0, width, height, 32, m_pPAccessory->getMode()->getFullScreen());
    if (!m_pSprite) return;
    // A background waiting behind the live video stays hidden, as the view hides the others.
    if (m_bPaused) m_pSprite->setVisible(false);
    // draw locks m_frameMutex again while it is held here, so that mutex must be a recursive one.
    if (!workerDraws()) draw(0);
}

GFXSprite* GFXAccessory::getSprite() {
    std::lock_guard lk(m_frameMutex);
    return m_pSprite;
}

void GFXAccessory::setView(GFXView* view) {
    std::lock_guard lk(m_frameMutex);
    m_pView = view;
}

GFXView* GFXAccessory::getView() {
    std::lock_guard lk(m_frameMutex);
    return m_pView;
}

// This call and the four after it go to CFlashWrapper as a class, not to this accessory's wrapper,
// so they need neither an open movie nor the frame mutex.
bool GFXAccessory::initFlashSystem() {
    return CFlashWrapper::InitFlashSystem();
}
bool GFXAccessory::uninitFlashSystem() {
    return CFlashWrapper::UninitFlashSystem();
}
bool GFXAccessory::setRecord(bool on) {
    return CFlashWrapper::SetRecord(on);
}
bool GFXAccessory::getGlobalWaveBuffer(char* buffer, int& size) {
    return CFlashWrapper::GetGlobalWaveBuffer(buffer, size);
}
bool GFXAccessory::checkFlashOcx(int version) {
    return CFlashWrapper::CheckFlashOcxVersion(version);
}

void GFXAccessory::trackingStatusEvent(unsigned char*, int, int, int, int, int) {}

// Places the sprite on a tracked face or object: points 0 and 1 set its scale, point 2 its place,
// and mappingPositions 3 to 5 its rotation, each adjusted by the definition's offset. Incomplete
// input leaves the sprite where it was.
void GFXAccessory::trackingEvent(unsigned char*, int, int width, int height, int, float*, int,
                                 float* mappingPositions, int mappingCount, float*, int, POINT* points,
                                 int pointCount) {
    std::lock_guard lk(m_frameMutex);
    // Six values are needed because indexes 3 to 5 are read below, and three points because index
    // 2 is.
    if (!m_pView || !m_pSprite || !m_pPAccessory || mappingCount < 6 || !mappingPositions) return;
    if (!points || pointCount < 3) return;
    // The scale divides by both widths: nothing to place before a movie or frame has one.
    if (m_nWidth <= 0 || width <= 0) return;
    const float m3 = mappingPositions[3], m4 = mappingPositions[4], m5 = mappingPositions[5];
    const float dx = static_cast<float>(points[0].x - points[1].x);
    const float dy = static_cast<float>(points[0].y - points[1].y);
    const float d = std::sqrt(dx * dx + dy * dy);
    PAccessory::POffset* offset = m_pPAccessory->getOffset();
    // With offset scale 0, points 64 apart, a frame 640 wide and a picture 320 wide: 3 * 64 / (640
    // * 0.003125 * 320) = 192 / 640 = 0.3. A wider picture gets a smaller scale and so covers the
    // same span.
    const float s = (offset->getScale() + 3.0f) * d /
                    (static_cast<float>(width) * 0.003125f * static_cast<float>(m_nWidth));
    m_pSprite->setScale(s, s, s);

    float px = 0.0f, py = 0.0f, cx = 0.0f, cy = 0.0f, cz = 0.0f, wx = 0.0f, wy = 0.0f, wz = 0.0f;
    // Each conversion feeds the next, from screen to perspective to camera to world, so the order
    // is fixed.
    m_pView->convertScreenToPerspective(static_cast<float>(points[2].x), static_cast<float>(points[2].y),
                                        static_cast<float>(width), static_cast<float>(height), px, py);
    m_pView->convertPerspectiveToCamera(px, py, cx, cy, cz);
    m_pView->convertCameraToWorld(cx, cy, cz, wx, wy, wz);

    const float ox = offset->getX(), oy = offset->getY();
    // The offset is turned by m5, shortened by the cosines of m4 and m3, and scaled with the
    // sprite. With all angles 0, s = 0.3 and an offset of (10, 5), the sprite moves by (3, 1.5)
    // from the world point. The angles are in radians.
    const float x = wx + s * std::cos(m4) * (ox * std::cos(m5) + oy * std::sin(m5));
    const float y = wy - s * std::cos(m3) * (ox * std::sin(m5) - oy * std::cos(m5));
    m_pSprite->setPosition(x, y, wz);
    const float r = offset->getRotation();
    m_pSprite->setRotation(r - m3, r + m4, r - m5);
}
