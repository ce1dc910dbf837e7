#include "AudioSystem.h"

#include <cstring>
#include <mutex>

#include "dsound/dsound.h"

bool operator==(const DSGUID& a, const DSGUID& b) {
    return std::memcmp(a.bytes, b.bytes, sizeof a.bytes) == 0;
}

namespace dova::dsound::detail {

namespace {
std::mutex g_lock;
bool g_started = false;
}  // namespace

bool ensureAudio() {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_started) return true;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 || SDL_AudioInit("dummy") == 0) g_started = true;
    return g_started;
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
const char* audioDriver() {
    if (!detail::ensureAudio()) return "";
    const char* name = SDL_GetCurrentAudioDriver();
    return name ? name : "";
}
}  // namespace dova::dsound
