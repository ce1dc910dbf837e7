// The audible side of a movie: its sound track decoded once (16-bit mono 44100 Hz) into a
// DirectSound buffer of the process's one playback object, started whenever the movie shows
// its first frame and stopped while the movie is muted or when it is closed.
#pragma once

#include <cstdint>
#include <vector>

struct IDirectSoundBuffer;

namespace quandel {

class MovieSound {
public:
    explicit MovieSound(std::vector<int16_t> samples) : m_samples(std::move(samples)) {}
    ~MovieSound();
    MovieSound(const MovieSound&) = delete;
    MovieSound& operator=(const MovieSound&) = delete;

    // Plays the track from its start (the buffer is made at the first play). False when
    // there is no sound device or the buffer cannot be made; the movie plays on silently.
    bool playFromStart();
    void stop();

private:
    std::vector<int16_t> m_samples;
    IDirectSoundBuffer* m_buffer = nullptr;
    bool m_failed = false;
};

}  // namespace quandel
