/*
 * Plays a scripted tracking engine so that worker tests can choose results and see what was asked.
 * ScopedFakeTracking installs a factory whose engines share one FakeTrackingScript; the test sets
 * and reads it while the worker drives the engine. The script's mutex guards that exchange, and
 * its single condition variable serves held frames as well as both wait methods. Counters add up
 * over all engines of the script, while each engine keeps its own place in the results.
 */
#include "support/FakeTrackingEngine.h"

#include <chrono>

namespace dova::test {

void FakeTrackingScript::setResults(std::vector<FakeTrackingResult> results) {
    std::lock_guard lk(m_mutex);
    // An empty list is ignored, because processFrame relies on at least one result when it
    // computes size() - 1.
    if (!results.empty()) m_results = std::move(results);
}
void FakeTrackingScript::setInitializeResult(bool ok) {
    std::lock_guard lk(m_mutex);
    m_initialize = ok;
}
void FakeTrackingScript::setFrameTag(std::function<int(const unsigned char*)> tag) {
    // The tag function later runs under this mutex, so it must not call the script's own methods.
    std::lock_guard lk(m_mutex);
    m_tag = std::move(tag);
}
void FakeTrackingScript::hold(bool held) {
    {
        std::lock_guard lk(m_mutex);
        m_held = held;
    }
    m_cv.notify_all();
}
int FakeTrackingScript::engines() const {
    std::lock_guard lk(m_mutex);
    return m_engines;
}
int FakeTrackingScript::processed() const {
    std::lock_guard lk(m_mutex);
    return m_processed;
}
std::vector<int> FakeTrackingScript::tags() const {
    std::lock_guard lk(m_mutex);
    return m_tags;
}
int FakeTrackingScript::calibrations() const {
    std::lock_guard lk(m_mutex);
    return m_calibrations;
}
int FakeTrackingScript::lastMode() const {
    std::lock_guard lk(m_mutex);
    return m_mode;
}
int FakeTrackingScript::lastNoFaceDuration() const {
    std::lock_guard lk(m_mutex);
    return m_noFace;
}
int FakeTrackingScript::resets() const {
    std::lock_guard lk(m_mutex);
    return m_resets;
}
std::vector<unsigned char> FakeTrackingScript::lastAveraged() const {
    std::lock_guard lk(m_mutex);
    return m_averaged;
}
bool FakeTrackingScript::waitProcessed(int n, int timeoutMs) const {
    std::unique_lock lk(m_mutex);
    // Counts from the script's creation, so it returns at once if n was already reached; false
    // means timeout.
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_processed >= n; });
}
bool FakeTrackingScript::waitHeld(int timeoutMs) const {
    std::unique_lock lk(m_mutex);
    return m_cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return m_inHold; });
}

FakeTrackingEngine::FakeTrackingEngine(std::shared_ptr<FakeTrackingScript> script)
    : m_script(std::move(script)) {
    std::lock_guard lk(m_script->m_mutex);
    ++m_script->m_engines;
}

bool FakeTrackingEngine::initialize() {
    std::lock_guard lk(m_script->m_mutex);
    return m_script->m_initialize;
}

bool FakeTrackingEngine::resetTrackingFrame(int, int) {
    std::lock_guard lk(m_script->m_mutex);
    ++m_script->m_resets;
    return true;
}

void FakeTrackingEngine::processFrame(const unsigned char* frame) {
    auto& s = *m_script;
    std::unique_lock lk(s.m_mutex);
    // Recorded before any hold, so a held frame shows in tags() but not yet in processed().
    s.m_tags.push_back(s.m_tag(frame));
    if (s.m_held) {
        s.m_inHold = true;
        // Wakes waitHeld; the wait below then frees the mutex so the test can call hold(false).
        s.m_cv.notify_all();
        s.m_cv.wait_for(lk, std::chrono::seconds(5), [&] { return !s.m_held; });
        s.m_inHold = false;
    }
    // Three results answer successive frames with indexes 0, 1, 2, 2. New results do not rewind
    // m_next.
    std::size_t i = std::min<std::size_t>(static_cast<std::size_t>(m_next), s.m_results.size() - 1);
    m_current = s.m_results[i];
    ++m_next;
    ++s.m_processed;
    s.m_cv.notify_all();
}

void FakeTrackingEngine::processAveragedFrame(const unsigned char* frame,
                                              const dova::image::AveragedFrame& averaged) {
    {
        const auto layout = dova::image::blockLayout(averaged.frameWidth, averaged.frameHeight);
        std::lock_guard lk(m_script->m_mutex);
        // A frame without a usable average leaves the previous one in place.
        if (averaged.pixels && layout.reduces())
            m_script->m_averaged.assign(averaged.pixels, averaged.pixels + layout.bytes());
    }
    // Called outside the block above because it locks the same non-recursive mutex.
    processFrame(frame);
}

void FakeTrackingEngine::enableCalibrate() {
    std::lock_guard lk(m_script->m_mutex);
    ++m_script->m_calibrations;
}

bool FakeTrackingEngine::setNoFaceDuration(int duration) {
    std::lock_guard lk(m_script->m_mutex);
    m_script->m_noFace = duration;
    return true;
}

void FakeTrackingEngine::setTrackingMode(int mode) {
    std::lock_guard lk(m_script->m_mutex);
    m_script->m_mode = mode;
}

ScopedFakeTracking::ScopedFakeTracking() : m_script(std::make_shared<FakeTrackingScript>()) {
    // The factory captures the shared pointer, not this, so engines may outlive the scope.
    auto script = m_script;
    dova::vistrack::setEngineFactory(
        [script](int, int) { return std::make_unique<FakeTrackingEngine>(script); });
}

ScopedFakeTracking::~ScopedFakeTracking() {
    dova::vistrack::setEngineFactory(nullptr);
}

}  // namespace dova::test
