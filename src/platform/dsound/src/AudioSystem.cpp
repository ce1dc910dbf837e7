/*
 * Brings up SDL audio on demand, with the "dummy" driver as fallback, and keeps the process-wide
 * count of mixed sample frames. Capture and playback both go through ensureAudio before they touch
 * a device. The audio thread adds to the count without a lock, and the total goes to a file when a
 * playback object is destroyed and at exit.
 */
#include "AudioSystem.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "dsound/dsound.h"

bool operator==(const DSGUID& a, const DSGUID& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

namespace dova::dsound::detail {

namespace {
std::mutex g_lock;
bool g_started = false;
std::atomic<std::uint64_t> g_mixedFrames{0};
std::mutex g_countFileLock;
}  // namespace

// Only success is remembered, so a call after a failure tries both drivers again. The lock keeps
// two first callers from registering the exit handler twice.
bool ensureAudio() {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_started) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 || SDL_AudioInit("dummy") == 0) {
        g_started = true;
        // The count also reaches its file when the program ends with a device still open.
        std::atexit(writeMixedFramesFile);
    }
    return g_started;
}

void countMixedFrames(std::uint64_t frames) {
    g_mixedFrames.fetch_add(frames, std::memory_order_relaxed);
}

void writeMixedFramesFile() {
    const char* path = std::getenv("DOVA_SOUND_COUNT");
    if (!path || !*path) return;
    std::lock_guard<std::mutex> g(g_countFileLock);
    // Written whole and renamed: a reader never sees half a number.
    const std::string temporary = std::string(path) + ".part";
    std::FILE* f = std::fopen(temporary.c_str(), "w");
    if (!f) return;
    const bool written =
        std::fprintf(f, "%llu\n", static_cast<unsigned long long>(dova::dsound::mixedFrames())) > 0;
    // fclose comes first so that the file is closed even when printing failed; on either failure
    // the previous count file stays.
    if (std::fclose(f) == 0 && written)
        std::rename(temporary.c_str(), path);
    else
        std::remove(temporary.c_str());
}

SDL_AudioFormat formatForBits(int bits) {
    switch (bits) {
        case 8:
            return AUDIO_U8;
        case 16:
            return AUDIO_S16LSB;
        case 32:
            return AUDIO_S32LSB;
    }
    return 0;
}

}  // namespace dova::dsound::detail

namespace dova::dsound {
std::uint64_t mixedFrames() {
    return detail::g_mixedFrames.load(std::memory_order_relaxed);
}

const char* audioDriver() {
    if (!detail::ensureAudio()) return "";
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}
}  // namespace dova::dsound
