/*
 * Stands in for a rendering engine in tests: each operation logs its arguments, then hands back
 * scripted handles, results or failures instead of drawing. Operations first go through record,
 * which appends to m_calls and runs the call hook, and only then consult failing or result and
 * change state, so failed calls are logged too. Tests script behaviour by slot name beforehand and
 * read the log afterwards; overloads have separate slots, such as load3DObject and
 * load3DObject:memory. m_mutex guards the shared state, and m_bufferPassMutex, taken before it,
 * keeps buffers alive while renderView fills them.
 */
#include "FakeEngine.h"

#include <algorithm>
#include <stdexcept>

namespace dova::test {

FakeEngine::FakeEngine() = default;
FakeEngine::~FakeEngine() = default;

// Input arguments are sorted by kind into handles, numbers and texts, each list in the order the
// caller gives it, so a test finds an argument by its index within its kind. It is const because
// the const operation GetInitialCameraPosition logs through it as well.
void FakeEngine::record(const std::string& slot, std::vector<const void*> handles,
                        std::vector<double> numbers, std::vector<std::string> texts) const {
    // The thread id is taken on the calling thread, which lets a test check which thread drove the
    // engine.
    EngineCall call{slot, std::move(handles), std::move(numbers), std::move(texts),
                    std::this_thread::get_id()};
    // The hook is copied out under the lock because setCallHook may replace the stored one while
    // this call is running it.
    std::function<void(const EngineCall&)> hook;
    {
        std::lock_guard lk(m_mutex);
        // The entry is copied, not moved, since the hook still needs call after the lock is gone,
        // when another thread may already have grown or cleared m_calls.
        m_calls.push_back(call);
        hook = m_callHook;
    }
    // Runs without m_mutex held, so the hook can use the other methods, which take that lock. The
    // operation has not yet checked for failure or changed state here, so a hook that calls
    // setFailing for this slot still affects this very call.
    if (hook) hook(call);
}

// Replaces the single hook; an empty function turns it off. A call that has already copied the old
// hook still runs it.
void FakeEngine::setCallHook(std::function<void(const EngineCall&)> hook) {
    std::lock_guard lk(m_mutex);
    m_callHook = std::move(hook);
}

// Decides whether this call of the slot fails. Asking has a side effect: a pending failNext count
// goes down by one each time, so an operation should ask once per call and keep the answer. The
// lock is taken here, so callers ask before locking m_mutex themselves.
bool FakeEngine::failing(const std::string& slot) const {
    std::lock_guard lk(m_mutex);
    auto next = m_failNext.find(slot);
    // The countdown comes before the lasting setting. After failNext("createView", 2) two checks
    // return true, and the third finds 0 and falls through to m_failing.
    if (next != m_failNext.end() && next->second > 0) {
        --next->second;
        return true;
    }
    auto it = m_failing.find(slot);
    return it != m_failing.end() && it->second;
}

// Sets the count instead of adding to it: failNext with 2 and then with 1 leaves one failure, and
// 0 cancels what is pending.
void FakeEngine::failNext(const std::string& slot, int n) {
    std::lock_guard lk(m_mutex);
    m_failNext[slot] = n;
}

// Value scripted by setResult, or 0 for a slot without one. The methods returning LONG use this
// and do not consult failing, so a test makes them report an error through setResult.
long long FakeEngine::result(const std::string& slot) const {
    std::lock_guard lk(m_mutex);
    auto it = m_results.find(slot);
    return it == m_results.end() ? 0 : it->second;
}

// Handles are bare numbers, 0x10 apart, that point at no object: they may be compared or used as
// keys, but not dereferenced. No number is given out again after an unload or destroy call. Must
// be called without m_mutex held, since it locks it.
void* FakeEngine::newHandle(const std::string& slot) {
    std::lock_guard lk(m_mutex);
    void* handle = reinterpret_cast<void*>(m_nextHandle);
    m_nextHandle += 0x10;
    // An empty slot name yields a handle that lastHandle does not track.
    if (!slot.empty()) m_lastHandles[slot] = handle;
    return handle;
}

// Returns a copy, so a test can walk the list while other threads go on logging.
std::vector<EngineCall> FakeEngine::calls() const {
    std::lock_guard lk(m_mutex);
    return m_calls;
}

// The slot must match in full: asking for "createSprite" does not return the entries of
// "createSprite:image".
std::vector<EngineCall> FakeEngine::callsOf(const std::string& slot) const {
    std::lock_guard lk(m_mutex);
    std::vector<EngineCall> out;
    for (const auto& c : m_calls)
        if (c.slot == slot) out.push_back(c);
    return out;
}

// Takes no lock of its own because callsOf does the locking.
int FakeEngine::count(const std::string& slot) const {
    return static_cast<int>(callsOf(slot).size());
}

// The order of calls by name alone, with repeats kept. Names in leaveOut are skipped, so a test
// can compare a sequence without frequent calls such as renderView getting in the way.
std::vector<std::string> FakeEngine::slotNames(const std::set<std::string>& leaveOut) const {
    std::lock_guard lk(m_mutex);
    std::vector<std::string> out;
    for (const auto& c : m_calls)
        if (!leaveOut.count(c.slot)) out.push_back(c.slot);
    return out;
}

// Empties the log only. Scripted failures and results, the render count, last handles, sprites and
// buffers stay as they were, so a test can drop its setup calls and go on.
void FakeEngine::clearCalls() {
    std::lock_guard lk(m_mutex);
    m_calls.clear();
}

// Lasts until switched off again. Switching it off does not cancel a count left by failNext.
void FakeEngine::setFailing(const std::string& slot, bool on) {
    std::lock_guard lk(m_mutex);
    m_failing[slot] = on;
}

// The value is narrowed to LONG when an operation returns it: 0x80004005, passed in as the
// positive 2147500037, comes out as -2147467259.
void FakeEngine::setResult(const std::string& slot, long long value) {
    std::lock_guard lk(m_mutex);
    m_results[slot] = value;
}

// While on, each renderView throws after its render hook has run and before any buffer is filled.
void FakeEngine::setThrowOnRender(bool on) {
    std::lock_guard lk(m_mutex);
    m_throwOnRender = on;
}

// The hook gets the view and runs inside renderView with neither mutex held, before the throw and
// before the buffer pass.
void FakeEngine::setRenderHook(std::function<void(void*)> hook) {
    std::lock_guard lk(m_mutex);
    m_renderHook = std::move(hook);
}

// The filler replaces the default pattern. It is called once per buffer of the rendered view with
// the buffer's id, its bytes and their count, and must write no further than that count.
void FakeEngine::setBufferFiller(std::function<void(int, unsigned char*, DWORD)> filler) {
    std::lock_guard lk(m_mutex);
    m_filler = std::move(filler);
}

// One list serves whichever object is asked about. Replacing it invalidates the pointers that
// getObjectTextureNameList gave out earlier, as they point into the old strings.
void FakeEngine::setTextureNames(std::vector<std::string> names) {
    std::lock_guard lk(m_mutex);
    m_textureNames = std::move(names);
}

// Keeps its value until set again; resetDevice and changeStateforDevice only log and do not clear
// it.
void FakeEngine::setNeedReset(bool need) {
    std::lock_guard lk(m_mutex);
    m_needReset = need;
}

// Counts started renders, including those that threw, and is not affected by clearCalls.
int FakeEngine::renders() const {
    std::lock_guard lk(m_mutex);
    return m_renders;
}

// A copy of the last pixels setSprite accepted; empty for a sprite that never got any or has been
// removed.
std::vector<unsigned char> FakeEngine::spritePixels(const void* sprite) const {
    std::lock_guard lk(m_mutex);
    auto it = m_spritePixels.find(sprite);
    return it == m_spritePixels.end() ? std::vector<unsigned char>() : it->second;
}

// Lets a test check that an initBuffer was matched by uninitBuffer: the entry exists exactly
// between the two.
bool FakeEngine::hasBuffer(const void* view, int id) const {
    std::lock_guard lk(m_mutex);
    return m_buffers.count({view, id}) != 0;
}

// Only the newest handle of a slot is kept, and it stays here even after the object is destroyed.
// The slot name needs its suffix, as in "createSprite:image"; an unknown one gives null.
void* FakeEngine::lastHandle(const std::string& slot) const {
    std::lock_guard lk(m_mutex);
    auto it = m_lastHandles.find(slot);
    return it == m_lastHandles.end() ? nullptr : it->second;
}

// Operations with behaviour beyond recording.

LONG FakeEngine::initialize() {
    record("initialize", {}, {}, {});
    return static_cast<LONG>(result("initialize"));
}

// Loads from memory. Failing or null data returns false and leaves *object as the caller had it; a
// null object pointer is accepted and simply gets no handle.
bool FakeEngine::load3DObject(void* data, void* optimizeData, int dataSize, int optimizeSize,
                              char* textureFolder, int meshOption, int rotationOption, int sourceKind,
                              void** object) {
    // The model bytes are recorded as text so tests can check what was decrypted.
    std::string model =
        data ? std::string(static_cast<const char*>(data), dataSize > 0 ? dataSize : 0) : "(null)";
    // With a positive size exactly that many bytes are kept, zeros included. With size 0 or less
    // the pointer is read as text up to its terminating 0, so it must have one.
    std::string optimize = !optimizeData ? "(null)"
                           : optimizeSize > 0
                               ? std::string(static_cast<const char*>(optimizeData), optimizeSize)
                               : std::string(static_cast<const char*>(optimizeData));
    record("load3DObject:memory", {data, optimizeData},
           {double(dataSize), double(optimizeSize), double(meshOption), double(rotationOption),
            double(sourceKind)},
           {model, optimize, copyText(textureFolder)});
    // failing is asked first, so a pending failNext is used up even when data is null.
    if (failing("load3DObject:memory") || !data) return false;
    if (object) *object = newHandle("load3DObject:memory");
    return true;
}

bool FakeEngine::load3DObject(char* path, int meshOption, int rotationOption, void** object) {
    record("load3DObject", {}, {double(meshOption), double(rotationOption)}, {copyText(path)});
    if (failing("load3DObject") || !path) return false;
    if (object) *object = newHandle("load3DObject");
    return true;
}

bool FakeEngine::loadObjectTexture(void* object, void* data, int size, char* name) {
    // texts[0] is the name and texts[1] the raw bytes, copied because the caller may release its
    // data after the call. A negative size counts as 0 bytes.
    record(
        "loadObjectTexture", {object, data}, {double(size)},
        {copyText(name), data ? std::string(static_cast<const char*>(data), size > 0 ? size : 0) : "(null)"});
    return !failing("loadObjectTexture");
}

void FakeEngine::copy3DObject(void* object, void** copy) {
    record("copy3DObject", {object}, {}, {});
    // Failure writes null into *copy, while the create methods leave their output alone. The
    // conditional covers both tests, so a null source gives a null copy too. Without an output
    // pointer failing is not asked and a failNext count stays pending.
    if (copy) *copy = failing("copy3DObject") || !object ? nullptr : newHandle("copy3DObject");
}

void FakeEngine::create3DObjectInstance(void* object, void** instance) {
    record("create3DObjectInstance", {object}, {}, {});
    // The void return gives no sign of failure: *instance just keeps its old value. A caller has
    // to set it to null first to be able to tell. The light, camera, view and menu creation
    // methods work the same way.
    if (instance && !failing("create3DObjectInstance")) *instance = newHandle("create3DObjectInstance");
}

void FakeEngine::createView(HWND window, void** view) {
    record("createView", {window}, {}, {});
    if (view && !failing("createView")) *view = newHandle("createView");
}

// Simulates one frame in fixed order: log, count, render hook, optional throw, then filling each
// buffer of this view and calling its callback. The return value is scripted and does not depend
// on the buffers.
LONG FakeEngine::renderView(void* view) {
    record("renderView", {view}, {}, {});
    std::function<void(void*)> hook;
    std::function<void(int, unsigned char*, DWORD)> filler;
    bool throws = false;
    int n = 0;
    {
        std::lock_guard lk(m_mutex);
        hook = m_renderHook;
        filler = m_filler;
        throws = m_throwOnRender;
        // Counted before the throw, so a failed render has a number too. The local n keeps this
        // frame's number even if another thread starts a render meanwhile.
        n = ++m_renders;
    }
    if (hook) hook(view);
    if (throws) throw std::runtime_error("render failed");
    // Held for the rest of the render. uninitBuffer and setBufferCB take the same mutex, so
    // neither can free a buffer or change a callback halfway through the pass.
    std::lock_guard pass(m_bufferPassMutex);
    // One buffer to serve in this pass. The bytes are reached by pointer, so what is written here
    // is what getRenderBuffer shows; the callback is a copy taken under m_mutex.
    struct Due {
        int id;
        Buffer* buffer;
        OffScreenBufferCallBack callback;
    };
    std::vector<Due> buffers;
    {
        // m_mutex is held only while collecting. The filler and the callbacks run after its
        // release, so they may log calls or read state, for instance through getRenderBuffer.
        std::lock_guard lk(m_mutex);
        for (auto& [key, buffer] : m_buffers)
            if (key.first == view) buffers.push_back({key.second, &buffer, buffer.callback});
    }
    for (auto& [id, buffer, callback] : buffers) {
        if (filler)
            filler(id, buffer->bytes.data(), static_cast<DWORD>(buffer->bytes.size()));
        else
            std::fill(buffer->bytes.begin(), buffer->bytes.end(), static_cast<unsigned char>(n));
        // The callback gets the live bytes, not a copy, on the thread that called renderView. It
        // has to copy whatever it wants to keep past the next render.
        if (callback) callback(buffer->bytes.data(), static_cast<LONG>(buffer->bytes.size()));
    }
    return static_cast<LONG>(result("renderView"));
}

void FakeEngine::createLight(int type, void** light) {
    record("createLight", {}, {double(type)}, {});
    if (light && !failing("createLight")) *light = newHandle("createLight");
}

void FakeEngine::createCamera(void** camera) {
    record("createCamera", {}, {}, {});
    if (camera && !failing("createCamera")) *camera = newHandle("createCamera");
}

// The first setter call for a camera adds its entry to m_cameras, with the remaining fields at
// their defaults.
void FakeEngine::setCameraPosition(void* camera, float x, float y, float z) {
    record("setCameraPosition", {camera}, {double(x), double(y), double(z)}, {});
    std::lock_guard lk(m_mutex);
    auto& c = m_cameras[camera];
    c.x = x;
    c.y = y;
    c.z = z;
}

void FakeEngine::getCameraPosition(void* camera, float* x, float* y, float* z) {
    record("getCameraPosition", {camera}, {}, {});
    std::lock_guard lk(m_mutex);
    // A camera without an entry reads as a default Camera. The count check comes first because
    // operator[] alone would add an entry.
    Camera c = m_cameras.count(camera) ? m_cameras[camera] : Camera{};
    if (x) *x = c.x;
    if (y) *y = c.y;
    if (z) *z = c.z;
}

void FakeEngine::getCameraAngleOfView(void* camera, float* angle) {
    record("getCameraAngleOfView", {camera}, {}, {});
    std::lock_guard lk(m_mutex);
    // Same fallback as for the position. A null angle is skipped, but the call is still logged.
    if (angle) *angle = m_cameras.count(camera) ? m_cameras[camera].angle : Camera{}.angle;
}

void FakeEngine::getCameraAspect(void* camera, float* aspect) {
    record("getCameraAspect", {camera}, {}, {});
    std::lock_guard lk(m_mutex);
    if (aspect) *aspect = m_cameras.count(camera) ? m_cameras[camera].aspect : Camera{}.aspect;
}

void FakeEngine::setCameraAspect(void* camera, float aspect) {
    record("setCameraAspect", {camera}, {double(aspect)}, {});
    std::lock_guard lk(m_mutex);
    m_cameras[camera].aspect = aspect;
}

// Image sprites get no entry in m_spriteSizes, so a later setSprite on one is logged but stores no
// pixels.
void FakeEngine::createSprite(void* view, int layer, int id, const char* file, bool fullView, void** sprite) {
    record("createSprite:image", {view}, {double(layer), double(id), double(fullView)}, {copyText(file)});
    if (sprite && !failing("createSprite:image")) *sprite = newHandle("createSprite:image");
}

// Creates a sprite with a known pixel size, which setSprite later checks against.
void FakeEngine::createSprite(void* view, int layer, int id, int width, int height, int bitsPerPixel,
                              bool fullView, void** sprite) {
    record("createSprite", {view},
           {double(layer), double(id), double(width), double(height), double(bitsPerPixel), double(fullView)},
           {});
    if (!sprite || failing("createSprite")) return;
    *sprite = newHandle("createSprite");
    // Locked only now, because failing and newHandle take m_mutex themselves.
    std::lock_guard lk(m_mutex);
    // The expected byte count of a full picture: 64 x 48 at 32 bits is 98304 bits, or 12288 bytes.
    // The multiplication runs in 32 bits before the division, so the picture has to stay below
    // 2^32 bits.
    m_spriteSizes[*sprite] = static_cast<DWORD>(width) * height * bitsPerPixel / 8;
}

// Stores a copy of the pixels for spritePixels. topDown is only logged; rows are kept in the order
// they arrive.
void FakeEngine::setSprite(void* sprite, unsigned char* pixels, DWORD size, bool topDown) {
    record("setSprite", {sprite, pixels}, {double(size), double(topDown)}, {});
    std::lock_guard lk(m_mutex);
    auto it = m_spriteSizes.find(sprite);
    // Only a full picture of the created size is accepted. For a 64 x 48 sprite at 32 bits, 12288
    // bytes are stored while 9216 are dropped, leaving the earlier pixels in place. The caller is
    // not told; a test sees the drop through spritePixels.
    if (it == m_spriteSizes.end() || it->second != size || !pixels) return;
    m_spritePixels[sprite].assign(pixels, pixels + size);
}

// The sprite is forgotten by its handle alone; the view is only logged. Removing an unknown sprite
// changes nothing.
void FakeEngine::removeSprite(void* view, void* sprite) {
    record("removeSprite", {view, sprite}, {}, {});
    std::lock_guard lk(m_mutex);
    m_spriteSizes.erase(sprite);
    m_spritePixels.erase(sprite);
}

void FakeEngine::removeSprite(void* sprite) {
    record("removeSprite:sprite", {sprite}, {}, {});
    std::lock_guard lk(m_mutex);
    m_spriteSizes.erase(sprite);
    m_spritePixels.erase(sprite);
}

// Creates the off-screen buffer for a pair of view and id; the same id may be used in several
// views. Scale and bottomUp are logged without changing the layout.
bool FakeEngine::initBuffer(int id, void* view, DWORD width, DWORD height, DWORD* size, bool scale,
                            int bottomUp) {
    record("initBuffer", {view}, {double(id), double(width), double(height), double(scale), double(bottomUp)},
           {});
    if (failing("initBuffer")) return false;
    std::lock_guard lk(m_mutex);
    // A second init of the same pair fails and leaves the buffer, its callback and *size
    // untouched; uninitBuffer has to come first.
    if (m_buffers.count({view, id})) return false;
    auto& buffer = m_buffers[{view, id}];
    // Three bytes a pixel without row padding, so 64 x 48 gives 9216 bytes. They start at 0, which
    // is what a reader sees before the first render. The width is widened first so that the
    // product is formed in size_t.
    buffer.bytes.assign(static_cast<std::size_t>(width) * height * 3, 0);
    if (size) *size = static_cast<DWORD>(buffer.bytes.size());
    return true;
}

// Gives out a pointer into the live buffer. Renders overwrite the bytes in place without resizing,
// so the pointer holds until uninitBuffer. On failure bytes and *size are left alone.
bool FakeEngine::getRenderBuffer(int id, void* view, unsigned char*& bytes, DWORD* size) {
    record("getRenderBuffer", {view}, {double(id)}, {});
    std::lock_guard lk(m_mutex);
    auto it = m_buffers.find({view, id});
    // A buffer created with a width or height of 0 exists for hasBuffer but counts as missing
    // here.
    if (it == m_buffers.end() || it->second.bytes.empty()) return false;
    bytes = it->second.bytes.data();
    if (size) *size = static_cast<DWORD>(it->second.bytes.size());
    return true;
}

// Returns only once a running buffer pass has ended, so the bytes are not freed under a filler or
// callback. The callback goes with the buffer and must be set again after a new initBuffer.
void FakeEngine::uninitBuffer(int id, void* view) {
    record("uninitBuffer", {view}, {double(id)}, {});
    // The pass mutex comes before m_mutex, as in renderView; the opposite order could deadlock
    // against a render on another thread.
    std::lock_guard pass(m_bufferPassMutex);
    std::lock_guard lk(m_mutex);
    m_buffers.erase({view, id});
}

void FakeEngine::setBufferCB(void* view, int id, OffScreenBufferCallBack callback) {
    // The function pointer is logged as a handle, so a test can compare handles[1] with the
    // callback it expects.
    record("setBufferCB", {view, reinterpret_cast<const void*>(callback)}, {double(id)}, {});
    // Waits for a running pass, so once this returns no render is still using the previous
    // callback.
    std::lock_guard pass(m_bufferPassMutex);
    std::lock_guard lk(m_mutex);
    auto it = m_buffers.find({view, id});
    // Has no effect for a pair without a buffer, so initBuffer has to be called first. A null
    // callback turns notification off.
    if (it != m_buffers.end()) it->second.callback = callback;
}

int FakeEngine::getObjectTextureNum(void* object) {
    record("getObjectTextureNum", {object}, {}, {});
    std::lock_guard lk(m_mutex);
    return static_cast<int>(m_textureNames.size());
}

// The caller's array needs room for as many pointers as getObjectTextureNum reports, since nothing
// here limits the writes. The strings remain owned by the fake and are valid until
// setTextureNames.
void FakeEngine::getObjectTextureNameList(void* object, char** names) {
    record("getObjectTextureNameList", {object}, {}, {});
    std::lock_guard lk(m_mutex);
    if (!names) return;
    for (std::size_t i = 0; i < m_textureNames.size(); ++i) names[i] = m_textureNames[i].data();
}

// Logs the address and size of the data but not its bytes, unlike the memory form of load3DObject.
bool FakeEngine::loadOptimize(void* data, int size, void** optimize) {
    record("loadOptimize:memory", {data}, {double(size)}, {});
    if (failing("loadOptimize:memory")) return false;
    if (optimize) *optimize = newHandle("loadOptimize:memory");
    return true;
}

bool FakeEngine::loadOptimize(char* path, void** optimize) {
    record("loadOptimize", {}, {}, {copyText(path)});
    if (failing("loadOptimize")) return false;
    if (optimize) *optimize = newHandle("loadOptimize");
    return true;
}

void FakeEngine::createButtonMenu(void** menu) {
    record("createButtonMenu", {}, {}, {});
    if (menu && !failing("createButtonMenu")) *menu = newHandle("createButtonMenu");
}

bool FakeEngine::checkDeviceNeedReset() {
    record("checkDeviceNeedReset", {}, {}, {});
    std::lock_guard lk(m_mutex);
    return m_needReset;
}

// No message is interpreted: every one gets the answer scripted for this slot, 0 by default.
LONG FakeEngine::handleMessage(void* view, unsigned int message, unsigned int wParam, LONG lParam) {
    record("handleMessage", {view}, {double(message), double(wParam), double(lParam)}, {});
    return static_cast<LONG>(result("handleMessage"));
}

void FakeEngine::GetInitialCameraPosition(void* object, float& x, float& y, float& z) const {
    record("GetInitialCameraPosition", {object}, {}, {});
    // The outputs are references, so they cannot be skipped and are always set.
    x = y = z = 0;
}

// Operations that only record.

void FakeEngine::unload3DObject(void* object) {
    // Handles own nothing, so there is nothing to free; unloading twice simply leaves two entries
    // for a test to find.
    record("unload3DObject", {object}, {}, {});
}

void FakeEngine::destroy3DObjectInstance(void* object, void* instance) {
    record("destroy3DObjectInstance", {object, instance}, {}, {});
}

void FakeEngine::destroyView(void* view) {
    // Buffers of the view stay in m_buffers until uninitBuffer is called for each of them, and
    // hasBuffer goes on reporting them.
    record("destroyView", {view}, {}, {});
}

LONG FakeEngine::add3DObjectInstanceToView(void* view, void* instance, int layer) {
    record("add3DObjectInstanceToView", {view, instance}, {double(layer)}, {});
    return static_cast<LONG>(result("add3DObjectInstanceToView"));
}

void FakeEngine::visible3DObjectInstanceInView(void* view, void* instance, bool visible) {
    record("visible3DObjectInstanceInView", {view, instance}, {double(visible)}, {});
}

void FakeEngine::remove3DObjectInstanceFromView(void* view, void* instance) {
    record("remove3DObjectInstanceFromView", {view, instance}, {}, {});
}

void FakeEngine::update3DObject(void* instance) {
    record("update3DObject", {instance}, {}, {});
}

void FakeEngine::set3DBlend(void* instance, int shape, float weight) {
    // Floats are widened to double unchanged, so a weight of 0.1f is logged as about
    // 0.10000000149. A test should compare it with double(0.1f), not with 0.1.
    record("set3DBlend", {instance}, {double(shape), double(weight)}, {});
}

void FakeEngine::set3DPosition(void* instance, float x, float y, float z) {
    record("set3DPosition", {instance}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::set3DPositionOffset(void* instance, float x, float y, float z) {
    record("set3DPositionOffset", {instance}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::set3DMovement(void* instance, float x, float y, float z) {
    record("set3DMovement", {instance}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::set3DRotation(void* instance, float x, float y, float z) {
    record("set3DRotation", {instance}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::set3DScale(void* instance, float x, float y, float z) {
    record("set3DScale", {instance}, {double(x), double(y), double(z)}, {});
}

bool FakeEngine::load3DAnimation(void* object, void* source, int size, int isBinaryFile, void** animation) {
    // The file form (size 0, binary 1) names its path and the text form (size 1, binary 0) is
    // text in memory: both end in 0 and are recorded; other forms' bytes are not.
    const bool isText = source && ((size == 0 && isBinaryFile) || (size == 1 && !isBinaryFile));
    // The text is read only for the two forms known to end in 0. A binary block in memory, say
    // size 4096 with isBinaryFile 1, might have no terminator, so only its address is logged.
    record("load3DAnimation", {object, source}, {double(size), double(isBinaryFile)},
           {isText ? copyText(static_cast<const char*>(source)) : copyText(nullptr)});
    if (animation) *animation = failing("load3DAnimation") ? nullptr : newHandle("load3DAnimation");
    return !failing("load3DAnimation");
}

void FakeEngine::unload3DAnimation(void* object, void* animation) {
    record("unload3DAnimation", {object, animation}, {}, {});
}

void FakeEngine::enable3DAnimation(void* node, bool enable) {
    record("enable3DAnimation", {node}, {double(enable)}, {});
}

void FakeEngine::pause3DAnimation(void* node, bool pause) {
    record("pause3DAnimation", {node}, {double(pause)}, {});
}

void FakeEngine::set3DAnimationFrame(void* instance, void* animation, float frame, float weight) {
    record("set3DAnimationFrame", {instance, animation}, {double(frame), double(weight)}, {});
}

void FakeEngine::addAnimationtoObjectInstance(void* instance, void* animation) {
    record("addAnimationtoObjectInstance", {instance, animation}, {}, {});
}

void FakeEngine::removeAnimationfromObjectInstance(void* instance, void* animation) {
    record("removeAnimationfromObjectInstance", {instance, animation}, {}, {});
}

bool FakeEngine::loadLightInfo(void* light, void* source, int size) {
    // The source is a file path or, with size 1, the text itself: recorded as text either way.
    record("loadLightInfo", {light, source}, {double(size)}, {copyText(static_cast<const char*>(source))});
    // Only the scripted failure decides the outcome; the light text is neither opened nor parsed.
    return !failing("loadLightInfo");
}

void FakeEngine::enableLightAnimation(void* node, bool enable) {
    record("enableLightAnimation", {node}, {double(enable)}, {});
}

void FakeEngine::pauseLightAnimation(void* node, bool pause) {
    record("pauseLightAnimation", {node}, {double(pause)}, {});
}

void FakeEngine::setLightAnimationFrame(void* light, float frame, float weight) {
    record("setLightAnimationFrame", {light}, {double(frame), double(weight)}, {});
}

void FakeEngine::updateLight(void* light) {
    record("updateLight", {light}, {}, {});
}

void FakeEngine::destroyLight(void* light) {
    record("destroyLight", {light}, {}, {});
}

void FakeEngine::setLightDiffuse(void* light, float r, float g, float b) {
    record("setLightDiffuse", {light}, {double(r), double(g), double(b)}, {});
}

void FakeEngine::setLightSpecular(void* light, float r, float g, float b) {
    record("setLightSpecular", {light}, {double(r), double(g), double(b)}, {});
}

void FakeEngine::setLightAmbient(void* light, float r, float g, float b) {
    record("setLightAmbient", {light}, {double(r), double(g), double(b)}, {});
}

void FakeEngine::setLightPosition(void* light, float x, float y, float z) {
    record("setLightPosition", {light}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setLightDirection(void* light, float x, float y, float z) {
    record("setLightDirection", {light}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setLightRange(void* light, float value) {
    record("setLightRange", {light}, {double(value)}, {});
}

void FakeEngine::setLightFalloff(void* light, float value) {
    record("setLightFalloff", {light}, {double(value)}, {});
}

void FakeEngine::setLightAttenuation0(void* light, float value) {
    record("setLightAttenuation0", {light}, {double(value)}, {});
}

void FakeEngine::setLightAttenuation1(void* light, float value) {
    record("setLightAttenuation1", {light}, {double(value)}, {});
}

void FakeEngine::setLightAttenuation2(void* light, float value) {
    record("setLightAttenuation2", {light}, {double(value)}, {});
}

void FakeEngine::setLightTheta(void* light, float value) {
    record("setLightTheta", {light}, {double(value)}, {});
}

void FakeEngine::setLightPhi(void* light, float value) {
    record("setLightPhi", {light}, {double(value)}, {});
}

LONG FakeEngine::setLightToView(void* view, void* light) {
    // The link between view and light is not stored; a test follows it by matching this entry with
    // the one from removeLightFromView.
    record("setLightToView", {view, light}, {}, {});
    return static_cast<LONG>(result("setLightToView"));
}

void FakeEngine::removeLightFromView(void* view, void* light) {
    record("removeLightFromView", {view, light}, {}, {});
}

LONG FakeEngine::setCameraToView(void* view, void* camera) {
    record("setCameraToView", {view, camera}, {}, {});
    return static_cast<LONG>(result("setCameraToView"));
}

void FakeEngine::removeCameraFromView(void* view) {
    record("removeCameraFromView", {view}, {}, {});
}

void FakeEngine::destroyCamera(void* camera) {
    record("destroyCamera", {camera}, {}, {});
}

void FakeEngine::setCameraAngleOfView(void* camera, float angle) {
    record("setCameraAngleOfView", {camera}, {double(angle)}, {});
}

void FakeEngine::setCameraScalePos(void* camera, float x, float y, float z) {
    record("setCameraScalePos", {camera}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setCameraScaleRot(void* camera, float x, float y, float z) {
    record("setCameraScaleRot", {camera}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setCameraRotation(void* camera, float x, float y, float z) {
    record("setCameraRotation", {camera}, {double(x), double(y), double(z)}, {});
}

bool FakeEngine::loadCameraInfo(void* camera, void* source, int size) {
    // The source is a file path or, with size 1, the text itself: recorded as text either way.
    record("loadCameraInfo", {camera, source}, {double(size)}, {copyText(static_cast<const char*>(source))});
    return !failing("loadCameraInfo");
}

void FakeEngine::enableCameraAnimation(void* node, bool enable) {
    record("enableCameraAnimation", {node}, {double(enable)}, {});
}

void FakeEngine::pauseCameraAnimation(void* node, bool pause) {
    record("pauseCameraAnimation", {node}, {double(pause)}, {});
}

void FakeEngine::setCameraAnimationFrame(void* camera, float frame, float weight) {
    record("setCameraAnimationFrame", {camera}, {double(frame), double(weight)}, {});
}

void FakeEngine::updateCamera(void* camera) {
    record("updateCamera", {camera}, {}, {});
}

bool FakeEngine::loadSpriteTexture(const void* sprite, const char* file) {
    record("loadSpriteTexture", {sprite}, {}, {copyText(file)});
    return !failing("loadSpriteTexture");
}

void FakeEngine::setSpritePosition(void* sprite, float x, float y, float z) {
    record("setSpritePosition", {sprite}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setSpriteScale(void* sprite, float x, float y, float z) {
    record("setSpriteScale", {sprite}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::setSpriteRotation(void* sprite, float x, float y, float z) {
    record("setSpriteRotation", {sprite}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::enableSprite(void* sprite, bool enable) {
    record("enableSprite", {sprite}, {double(enable)}, {});
}

void FakeEngine::controlSkeleton(void* instance, char* bone, float a1, float a2, float a3, float b1, float b2,
                                 float b3, bool flag) {
    // numbers holds a1 to a3 at 0 to 2, b1 to b3 at 3 to 5 and the flag as 0 or 1 at 6.
    record("controlSkeleton", {instance},
           {double(a1), double(a2), double(a3), double(b1), double(b2), double(b3), double(flag)},
           {copyText(bone)});
}

bool FakeEngine::enableAntiAliasing(bool enable, int type, int quality) {
    record("enableAntiAliasing", {}, {double(enable), double(type), double(quality)}, {});
    return !failing("enableAntiAliasing");
}

bool FakeEngine::setBackground(void* view, void* data, int size, int ignored) {
    // The picture bytes are not copied, so a test can check the pointer and size but should not
    // read through the pointer once the caller has released the data.
    record("setBackground:memory", {view, data}, {double(size), double(ignored)}, {});
    return !failing("setBackground:memory");
}

bool FakeEngine::setBackground(void* view, char* file) {
    record("setBackground", {view}, {}, {copyText(file)});
    return !failing("setBackground");
}

LONG FakeEngine::resetDevice() {
    record("resetDevice", {}, {}, {});
    return static_cast<LONG>(result("resetDevice"));
}

void FakeEngine::setMainWindowForView(void* view, HWND window) {
    record("setMainWindowForView", {view, window}, {}, {});
}

void FakeEngine::set3DTexture(void* object, char* a, char* b) {
    record("set3DTexture", {object}, {}, {copyText(a), copyText(b)});
}

void FakeEngine::setHideMesh(void* object, char* mesh) {
    record("setHideMesh", {object}, {}, {copyText(mesh)});
}

bool FakeEngine::initDefaultBuffer(void* view, DWORD* a, DWORD* b, DWORD* c) {
    record("initDefaultBuffer", {view}, {}, {});
    // The outputs are zeroed even when the call is about to report failure.
    if (a) *a = 0;
    if (b) *b = 0;
    if (c) *c = 0;
    return !failing("initDefaultBuffer");
}

void FakeEngine::startGetRenderBuffer(void* view) {
    record("startGetRenderBuffer", {view}, {}, {});
}

void FakeEngine::stopGetRenderBuffer(void* view) {
    record("stopGetRenderBuffer", {view}, {}, {});
}

void FakeEngine::getObjectRadius(void* object, float* radius) {
    record("getObjectRadius", {object}, {}, {});
    // A fixed 0 for every object, so code that divides by the radius or scales with it meets that
    // edge case under test.
    if (radius) *radius = 0;
}

void FakeEngine::mirrorObject(void* object) {
    record("mirrorObject", {object}, {}, {});
}

LONG FakeEngine::preloadTexture(void* object, char* name, void* data, int size, int kind) {
    // The name comes second in the signature but is logged under texts[0]; handles are the object
    // and then the data address.
    record("preloadTexture", {object, data}, {double(size), double(kind)}, {copyText(name)});
    return static_cast<LONG>(result("preloadTexture"));
}

LONG FakeEngine::releaseTexture(void* object, char* name) {
    record("releaseTexture", {object}, {}, {copyText(name)});
    return static_cast<LONG>(result("releaseTexture"));
}

void FakeEngine::swapTexture(void* object, char* from, char* to) {
    record("swapTexture", {object}, {}, {copyText(from), copyText(to)});
}

void FakeEngine::AttachChild(void* a, void* b, char* c, char* d) {
    record("AttachChild", {a, b}, {}, {copyText(c), copyText(d)});
}

void FakeEngine::DetachChild(void* a, void* b, char* c, char* d) {
    record("DetachChild", {a, b}, {}, {copyText(c), copyText(d)});
}

void FakeEngine::attachInsttoObject(void* object, void* instance) {
    record("attachInsttoObject", {object, instance}, {}, {});
}

void FakeEngine::detachInsttoObject(void* object, void* instance) {
    record("detachInsttoObject", {object, instance}, {}, {});
}

void FakeEngine::unloadOptimize(void* optimize) {
    record("unloadOptimize", {optimize}, {}, {});
}

void FakeEngine::attachOptimizetoObject(void* object, void* optimize) {
    record("attachOptimizetoObject", {object, optimize}, {}, {});
}

void FakeEngine::addButtontoMenu(void* menu, char* name, const unsigned char* image, int size,
                                 const unsigned char* image2, int size2) {
    // Both images are logged by address and size only. The form taking file names has its own
    // slot, so the two can be counted apart.
    record("addButtontoMenu", {menu, image, image2}, {double(size), double(size2)}, {copyText(name)});
}

void FakeEngine::addButtontoMenu(void* menu, char* name, char* file, char* file2) {
    record("addButtontoMenu:files", {menu}, {}, {copyText(name), copyText(file), copyText(file2)});
}

void FakeEngine::posButtononMenu(void* menu, char* name, DWORD x, DWORD y) {
    record("posButtononMenu", {menu}, {double(x), double(y)}, {copyText(name)});
}

void FakeEngine::scaleButtononMenu(void* menu, char* name, DWORD width, DWORD height) {
    record("scaleButtononMenu", {menu}, {double(width), double(height)}, {copyText(name)});
}

void FakeEngine::visibleButtononMenu(void* menu, char* name, bool visible) {
    record("visibleButtononMenu", {menu}, {double(visible)}, {copyText(name)});
}

void FakeEngine::addButtonMenutoView(void* view, void* menu) {
    record("addButtonMenutoView", {view, menu}, {}, {});
}

void FakeEngine::destroyButtonMenu(void* menu) {
    record("destroyButtonMenu", {menu}, {}, {});
}

void FakeEngine::changeButtonMenuState(void* menu, char* name, int state) {
    record("changeButtonMenuState", {menu}, {double(state)}, {copyText(name)});
}

void FakeEngine::removeButtononMenu(void* menu, char* name) {
    record("removeButtononMenu", {menu}, {}, {copyText(name)});
}

void FakeEngine::getsizeofView(void* view, float* width, float* height) {
    record("getsizeofView", {view}, {}, {});
    // Every view reports 0 x 0, whatever window it was created for.
    if (width) *width = 0;
    if (height) *height = 0;
}

void FakeEngine::setsizeofBackBuffer(int width, int height) {
    record("setsizeofBackBuffer", {}, {double(width), double(height)}, {});
}

void FakeEngine::getsizeofBackBuffer(int* width, int* height) {
    record("getsizeofBackBuffer", {}, {}, {});
    // Independent of setsizeofBackBuffer, whose values go to the log only.
    if (width) *width = 0;
    if (height) *height = 0;
}

void FakeEngine::changeStateforDevice(bool lost) {
    record("changeStateforDevice", {}, {double(lost)}, {});
}

void FakeEngine::getmaxsizeofallView(int* width, int* height) {
    record("getmaxsizeofallView", {}, {}, {});
    if (width) *width = 0;
    if (height) *height = 0;
}

void FakeEngine::getObjectCenter(void* object, float* x, float* y, float* z) {
    record("getObjectCenter", {object}, {}, {});
    if (x) *x = 0;
    if (y) *y = 0;
    if (z) *z = 0;
}

void FakeEngine::swapObjectComponent(void* object, char* a, char* b) {
    record("swapObjectComponent", {object}, {}, {copyText(a), copyText(b)});
}

void FakeEngine::replaceObjectVertices(void* object, void* vertices, char* mesh) {
    record("replaceObjectVertices", {object, vertices}, {}, {copyText(mesh)});
}

void FakeEngine::replaceObjectVertices(void* object, void* vertices, char* mesh, void* extra) {
    // Kept apart from the form without extra by its slot, since both would otherwise look alike
    // except for the number of handles.
    record("replaceObjectVertices:extra", {object, vertices, extra}, {}, {copyText(mesh)});
}

void FakeEngine::setInstLayerInView(void* view, void* instance, int layer) {
    record("setInstLayerInView", {view, instance}, {double(layer)}, {});
}

void FakeEngine::getInstLayerInView(void* view, void* instance, int* layer) {
    record("getInstLayerInView", {view, instance}, {}, {});
    // Reports layer 0 whatever setInstLayerInView was given; the requested layer is found in that
    // call's entry.
    if (layer) *layer = 0;
}

void FakeEngine::setVertexDuplicationIndices(void* object, void* indices) {
    record("setVertexDuplicationIndices", {object, indices}, {}, {});
}

bool FakeEngine::saveRenderBuffertoImageFile(void* view, char* path, DWORD width, DWORD height) {
    // No file is written even when the result is true, so a test checks the path and size in the
    // log instead of looking on disk.
    record("saveRenderBuffertoImageFile", {view}, {double(width), double(height)}, {copyText(path)});
    return !failing("saveRenderBuffertoImageFile");
}

bool FakeEngine::loadVertexDuplicationIndices(void* object, int size, void* data) {
    record("loadVertexDuplicationIndices:memory", {object, data}, {double(size)}, {});
    return !failing("loadVertexDuplicationIndices:memory");
}

bool FakeEngine::loadVertexDuplicationIndices(void* object) {
    record("loadVertexDuplicationIndices", {object}, {}, {});
    return !failing("loadVertexDuplicationIndices");
}

void FakeEngine::set2DPosition(void* instance, float x, float y) {
    record("set2DPosition", {instance}, {double(x), double(y)}, {});
}

void FakeEngine::set2DSpritePosition(void* sprite, float x, float y) {
    record("set2DSpritePosition", {sprite}, {double(x), double(y)}, {});
}

void FakeEngine::setOffset(void* instance, float x, float y, float z) {
    record("setOffset", {instance}, {double(x), double(y), double(z)}, {});
}

void FakeEngine::addWaterMarktoView(void* view, void* menu) {
    record("addWaterMarktoView", {view, menu}, {}, {});
}

void FakeEngine::removeWaterMarkonView(void* view) {
    record("removeWaterMarkonView", {view}, {}, {});
}

void FakeEngine::restoreObject(void* object) {
    record("restoreObject", {object}, {}, {});
}

bool FakeEngine::showObjectPart(void* object, char* part) {
    record("showObjectPart", {object}, {}, {copyText(part)});
    return !failing("showObjectPart");
}

bool FakeEngine::autoShowObjectPart(void* object) {
    record("autoShowObjectPart", {object}, {}, {});
    return !failing("autoShowObjectPart");
}

void FakeEngine::addChildWindowForView(void* view, HWND const window, int* index, bool enable) {
    record("addChildWindowForView", {view, window}, {double(enable)}, {});
    // Every child window gets index 0, so entries of setChildWindowStatus and removeChildWindow do
    // not tell several windows of a view apart.
    if (index) *index = 0;
}

void FakeEngine::setChildWindowStatus(void* view, int index, bool enable) {
    record("setChildWindowStatus", {view}, {double(index), double(enable)}, {});
}

void FakeEngine::removeChildWindow(void* view, int index) {
    record("removeChildWindow", {view}, {double(index)}, {});
}

void FakeEngine::resetObject(void* object) {
    record("resetObject", {object}, {}, {});
}

void FakeEngine::setParentInstObject(void* instance, void* parent) {
    record("setParentInstObject", {instance, parent}, {}, {});
}

void FakeEngine::resetInstObjPosition(void* view) {
    record("resetInstObjPosition", {view}, {}, {});
}

void FakeEngine::remainAspectandSize(void* view) {
    record("remainAspectandSize", {view}, {}, {});
}

void FakeEngine::createFont(const void* view, const char* face, DWORD height, DWORD flags) {
    record("createFont", {view}, {double(height), double(flags)}, {copyText(face)});
}

void FakeEngine::destroyFont(const void* view) {
    record("destroyFont", {view}, {}, {});
}

void FakeEngine::addTextToList(const void* view, const char* text, int x, int y, unsigned char red,
                               unsigned char green, unsigned char blue, unsigned char alpha, bool visible) {
    // numbers is x, y, red, green, blue, alpha, visible, so the green value is numbers[3] and
    // visibility is 0 or 1 at numbers[6].
    record("addTextToList", {view},
           {double(x), double(y), double(red), double(green), double(blue), double(alpha), double(visible)},
           {copyText(text)});
}

void FakeEngine::changeText(const void* view, const char* text, const char* newText) {
    // The old text comes first. No list of texts is kept, so changing one that was never added is
    // logged like any other change.
    record("changeText", {view}, {}, {copyText(text), copyText(newText)});
}

void FakeEngine::changeTextCoordinate(const void* view, const char* text, int x, int y) {
    record("changeTextCoordinate", {view}, {double(x), double(y)}, {copyText(text)});
}

void FakeEngine::changeTextCorlor(const void* view, const char* text, unsigned char red, unsigned char green,
                                  unsigned char blue, unsigned char alpha) {
    record("changeTextCorlor", {view}, {double(red), double(green), double(blue), double(alpha)},
           {copyText(text)});
}

void FakeEngine::visibleText(const void* view, const char* text, bool visible) {
    record("visibleText", {view}, {double(visible)}, {copyText(text)});
}

void FakeEngine::removeText(const void* view, const char* text) {
    record("removeText", {view}, {}, {copyText(text)});
}

bool FakeEngine::createButtonOnMenu(void* menu, char* name, DWORD width, DWORD height) {
    record("createButtonOnMenu", {menu}, {double(width), double(height)}, {copyText(name)});
    return !failing("createButtonOnMenu");
}

void FakeEngine::updateMenuButtonData(void* menu, char* name, unsigned char* pixels, DWORD size) {
    // Only the address and size of the pixels are logged; unlike setSprite, no copy is made and
    // the size is not checked.
    record("updateMenuButtonData", {menu, pixels}, {double(size)}, {copyText(name)});
}

bool FakeEngine::showFullScreen() {
    record("showFullScreen", {}, {}, {});
    return !failing("showFullScreen");
}

void FakeEngine::save3DAnimationOptimizeToFile(char* path, void* animation) {
    // The animation is under handles and the path under texts, although the path is the first
    // parameter. Nothing is written to that path.
    record("save3DAnimationOptimizeToFile", {animation}, {}, {copyText(path)});
}

void FakeEngine::save3DAnimationOptimizeToBinaryFile(char* path, void* animation) {
    record("save3DAnimationOptimizeToBinaryFile", {animation}, {}, {copyText(path)});
}

void FakeEngine::saveOptimizeToBinaryFile(char* path, void* optimize) {
    record("saveOptimizeToBinaryFile", {optimize}, {}, {copyText(path)});
}

void FakeEngine::saveNeutralToBinaryFile(char* source, char* target) {
    // Neither path is opened, so the target does not appear on disk and the source need not exist.
    record("saveNeutralToBinaryFile", {}, {}, {copyText(source), copyText(target)});
}

void FakeEngine::setViewBackgroundColor(void* view, DWORD color) {
    // A double holds every 32-bit value exactly, so a colour such as 0xFFFFFFFF is logged as
    // 4294967295 without rounding.
    record("setViewBackgroundColor", {view}, {double(color)}, {});
}

}  // namespace dova::test
