// SDL audio start-up shared by capture and playback.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string>

namespace dova::dsound::detail {

// Starts SDL audio once: the driver SDL picks, else "dummy". False when neither starts.
bool ensureAudio();
// SDL sample format for a PCM sample size; 0 when unsupported.
SDL_AudioFormat formatForBits(int bits);

// Adds frames of sounds mixed into an output device (audio thread).
void countMixedFrames(std::uint64_t frames);
// Writes the count to the file DOVA_SOUND_COUNT names, when it is set.
void writeMixedFramesFile();

}  // namespace dova::dsound::detail
