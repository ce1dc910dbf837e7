/*
 * Stands in for the movie player and image reader wrappers in tests. Constructing a
 * FakeGraphicAccessory hands quandel two maker functions, and each wrapper they make keeps a
 * reference to that object, looks up its script there by path and reports calls, opens and closes
 * back to it. The file on disk must be readable but is not decoded: sizes and frame counts come
 * from the script, pixels from the frame number. One mutex guards the shared logs and counters, so
 * wrappers may run on several threads. Wrappers must be deleted before the FakeGraphicAccessory,
 * since their destructors still update its count.
 */
#include "support/FakeGraphicAccessory.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <memory>

namespace dova::test {

namespace {

// The makers are plain functions without a context argument, so they find the current owner
// through this pointer.
FakeGraphicAccessory* g_active = nullptr;

// What the fakes' handles point at (cast to the wrappers' handle types, never dereferenced as them).
struct FakeMovie {
    // A copy taken at open, so a later script() or setDefault() does not change a movie that is
    // already open.
    FakeMovieScript script;
    bool loop = true;
    // Set when a non-looping movie is asked for its last frame; IsPlaying answers from it.
    bool ended = false;
    std::vector<uint8_t> pixels;
};
struct FakeImage {
    FakeMovieScript script;
    std::vector<uint8_t> pixels;
};

FakeMovie* fake(HFLASHMOVIE h) {
    return reinterpret_cast<FakeMovie*>(h);
}
FakeImage* fake(HIMAGEWRAPPER h) {
    return reinterpret_cast<FakeImage*>(h);
}

// Binary mode keeps the bytes exact for openedContents. An empty file still counts as read.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Four bytes a pixel, matching the 32 bpp the info calls report: 64x48 gives 12288. The cast comes
// first so the product is computed in size_t.
std::size_t frameBytes(const FakeMovieScript& s) {
    return static_cast<std::size_t>(s.width) * s.height * 4;
}

class FakeFlashWrapper : public CFlashWrapper {
public:
    explicit FakeFlashWrapper(FakeGraphicAccessory& owner) : owner_(owner) { owner_.wrapperMade(1); }
    ~FakeFlashWrapper() override { owner_.wrapperMade(-1); }

    bool CreateFlash(const char* path, int width, int height, HFLASHMOVIE* movie) override {
        if (!movie) return false;
        *movie = nullptr;
        const std::string p = path ? path : "";
        owner_.record("CreateFlash " + p + " " + std::to_string(width) + "x" + std::to_string(height));
        std::string bytes;
        FakeMovieScript s = owner_.scriptFor(p);
        // A missing file or scripted failure returns before the blocking step, so such an open
        // does not wait even when openBlockMs is set. An abort seen here fails without recording
        // "OpenAborted".
        if (openAborted() || s.failOpen || !readFile(p, bytes)) return false;
        if (s.openBlockMs > 0 && !owner_.blockOpen(s.openBlockMs, [this] { return openAborted(); })) {
            owner_.record("OpenAborted");
            return false;
        }
        owner_.opened(p, bytes);
        // A positive requested size replaces the scripted one, and GetFlashInfo and the pixel
        // buffer then follow it.
        if (width > 0) s.width = width;
        if (height > 0) s.height = height;
        auto m = std::make_unique<FakeMovie>();
        m->script = s;
        *movie = reinterpret_cast<HFLASHMOVIE>(m.release());
        owner_.handleOpened(1);
        return true;
    }
    bool GetFlashInfo(HFLASHMOVIE handle, int* width, int* height, int* bpp, int* frames) override {
        owner_.record("GetFlashInfo");
        FakeMovie* movie = fake(handle);
        if (!movie) return false;
        if (width) *width = movie->script.width;
        if (height) *height = movie->script.height;
        if (bpp) *bpp = 32;
        if (frames) *frames = movie->script.frameCount;
        return true;
    }
    bool GetBuffer(HFLASHMOVIE handle, int frame, unsigned char** pixels) override {
        owner_.record("GetBuffer " + std::to_string(frame), frame);
        FakeMovie* movie = fake(handle);
        if (!movie || !pixels || movie->script.failFrames) return false;
        // With 10 frames the last index is 9, so asking for frame 9 or beyond ends a non-looping
        // movie. The max keeps the index at 0 when frameCount is 0.
        const int last = std::max(movie->script.frameCount - 1, 0);
        movie->ended = !movie->loop && frame >= last;
        // The movie owns this buffer and the next GetBuffer overwrites it, so the caller must use
        // the pixels before then and before DestroyFlash.
        movie->pixels.assign(frameBytes(movie->script), fakeFrameByte(frame));
        *pixels = movie->pixels.data();
        return true;
    }
    void SetLoop(HFLASHMOVIE handle, bool loop) override {
        owner_.record(std::string("SetLoop ") + (loop ? "1" : "0"));
        FakeMovie* movie = fake(handle);
        if (movie) movie->loop = loop;
        // Turning looping on revives an ended movie; turning it off leaves the state alone until
        // the next GetBuffer.
        if (movie && loop) movie->ended = false;
    }
    void SetSoundMute(HFLASHMOVIE, bool mute) override {
        owner_.record(std::string("SetSoundMute ") + (mute ? "1" : "0"));
    }
    bool IsPlaying(HFLASHMOVIE handle) override {
        owner_.record("IsPlaying");
        const FakeMovie* movie = fake(handle);
        return movie && !movie->ended;
    }
    void AbortOpen() override {
        // The base call goes first so that openAborted() can already report the abort when the
        // woken open checks it again.
        CFlashWrapper::AbortOpen();
        owner_.wakeOpens();
    }
    void DestroyFlash(HFLASHMOVIE* movie) override {
        owner_.record("DestroyFlash");
        // The call is recorded even when there is nothing to destroy, but the handle count drops
        // only for a real movie. Nulling the handle makes a second call harmless to the count.
        if (!movie || !*movie) return;
        delete fake(*movie);
        *movie = nullptr;
        owner_.handleOpened(-1);
    }

private:
    FakeGraphicAccessory& owner_;
};

class FakeImageWrapper : public ImageWrapperInterface {
public:
    explicit FakeImageWrapper(FakeGraphicAccessory& owner) : owner_(owner) { owner_.wrapperMade(1); }
    ~FakeImageWrapper() override { owner_.wrapperMade(-1); }

    bool Open(const char* path, HIMAGEWRAPPER* image) override {
        if (!image) return false;
        *image = nullptr;
        const std::string p = path ? path : "";
        owner_.record("Open " + p);
        std::string bytes;
        // Unlike CreateFlash, this takes no size from the caller and ignores openBlockMs.
        const FakeMovieScript s = owner_.scriptFor(p);
        if (s.failOpen || !readFile(p, bytes)) return false;
        owner_.opened(p, bytes);
        auto data = std::make_unique<FakeImage>();
        data->script = s;
        *image = reinterpret_cast<HIMAGEWRAPPER>(data.release());
        owner_.handleOpened(1);
        return true;
    }
    bool GetInfo(HIMAGEWRAPPER handle, int* width, int* height, int* bpp, int* frames) override {
        owner_.record("GetInfo");
        const FakeImage* image = fake(handle);
        if (!image) return false;
        if (width) *width = image->script.width;
        if (height) *height = image->script.height;
        if (bpp) *bpp = 32;
        if (frames) *frames = image->script.frameCount;
        return true;
    }
    bool GetFrame(HIMAGEWRAPPER handle, int frame, unsigned char** pixels) override {
        owner_.record("GetFrame " + std::to_string(frame), frame);
        FakeImage* image = fake(handle);
        if (!image || !pixels || image->script.failFrames) return false;
        // Same lifetime as the movie buffer: valid until the next GetFrame or Close on this
        // handle.
        image->pixels.assign(frameBytes(image->script), fakeFrameByte(frame));
        *pixels = image->pixels.data();
        return true;
    }
    void Close(HIMAGEWRAPPER* image) override {
        owner_.record("Close");
        if (!image || !*image) return;
        delete fake(*image);
        *image = nullptr;
        owner_.handleOpened(-1);
    }

private:
    FakeGraphicAccessory& owner_;
};

CFlashWrapper* makeFakeFlash() {
    return new FakeFlashWrapper(*g_active);
}
ImageWrapperInterface* makeFakeImage() {
    return new FakeImageWrapper(*g_active);
}

}  // namespace

// Maps frame numbers from 0 up to 1..251, so a drawn frame differs from zeroed memory: frame 0
// gives 1, 250 gives 251, and 251 wraps to 1.
uint8_t fakeFrameByte(int frame) {
    return static_cast<uint8_t>(frame % 251 + 1);
}

FakeGraphicAccessory::FakeGraphicAccessory() {
    // Set before the makers are installed, because they dereference it.
    g_active = this;
    quandel::setFlashWrapperMaker(makeFakeFlash);
    quandel::setImageWrapperMaker(makeFakeImage);
}

FakeGraphicAccessory::~FakeGraphicAccessory() {
    // The makers are removed before g_active is cleared, for the same reason.
    quandel::setFlashWrapperMaker(nullptr);
    quandel::setImageWrapperMaker(nullptr);
    g_active = nullptr;
}

void FakeGraphicAccessory::script(const std::string& pathSuffix, const FakeMovieScript& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_[pathSuffix] = s;
}

void FakeGraphicAccessory::setDefault(const FakeMovieScript& s) {
    std::lock_guard<std::mutex> lock(mutex_);
    default_ = s;
}

FakeMovieScript FakeGraphicAccessory::scriptFor(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    const FakeMovieScript* best = &default_;
    std::size_t bestLength = 0;
    for (const auto& [suffix, s] : scripts_) {
        const bool ends = path.size() >= suffix.size() &&
                          path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0;
        // For "/x/b.gif", a script for "b.gif" (5 characters) beats one for ".gif" (4), whatever
        // order the map yields them in.
        if (ends && suffix.size() >= bestLength) {
            best = &s;
            bestLength = suffix.size();
        }
    }
    return *best;
}

void FakeGraphicAccessory::record(const std::string& call, int frame) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(call);
    // The default of -1 keeps calls that ask for no frame out of framesAsked.
    if (frame >= 0) frames_.push_back(frame);
}

void FakeGraphicAccessory::opened(const std::string& path, const std::string& bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Keyed by path, so opening the same file again replaces the earlier bytes.
    contents_[path] = bytes;
}

void FakeGraphicAccessory::wrapperMade(int delta) {
    std::lock_guard<std::mutex> lock(mutex_);
    liveWrappers_ += delta;
}

void FakeGraphicAccessory::handleOpened(int delta) {
    std::lock_guard<std::mutex> lock(mutex_);
    openHandles_ += delta;
}

std::vector<std::string> FakeGraphicAccessory::calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<int> FakeGraphicAccessory::framesAsked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return frames_;
}

std::map<std::string, std::string> FakeGraphicAccessory::openedContents() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return contents_;
}

int FakeGraphicAccessory::liveWrappers() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return liveWrappers_;
}

int FakeGraphicAccessory::openHandles() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return openHandles_;
}

// Waits for the release, the abort or the timeout, whichever comes first. The predicate runs with
// mutex_ held, so aborted must not call back into a method that locks it.
bool FakeGraphicAccessory::blockOpen(int ms, const std::function<bool()>& aborted) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++blocked_;
    openWake_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return released_ || aborted(); });
    --blocked_;
    // The abort is checked again rather than the wait result: a timeout or release lets the open
    // go on, but an abort wins over both.
    return !aborted();
}

// Taking and dropping the mutex first closes a gap: an open that has just found no abort is then
// already waiting when the notify comes, instead of missing it and sleeping out its full time.
void FakeGraphicAccessory::wakeOpens() {
    { std::lock_guard<std::mutex> lock(mutex_); }
    openWake_.notify_all();
}

int FakeGraphicAccessory::opensBlocked() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocked_;
}

void FakeGraphicAccessory::releaseOpens() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays set, so later slow opens pass straight through.
        released_ = true;
    }
    openWake_.notify_all();
}

}  // namespace dova::test
