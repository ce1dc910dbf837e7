// SDL audio start-up shared by capture and playback.
#pragma once

#include <SDL.h>

#include <string>

namespace dova::dsound::detail {

// Starts SDL audio once: the driver SDL picks, else "dummy". False when neither starts.
bool ensureAudio();
// SDL sample format for a PCM sample size; 0 when unsupported.
SDL_AudioFormat formatForBits(int bits);

}  // namespace dova::dsound::detail
