// The audible side of a movie: its sound track decoded once (16-bit mono 44100 Hz) into a
// DirectSound buffer of the process's one playback object, started when the movie shows its
// first frame and stopped while the movie is muted or when it is closed. A looping movie's sound
// wraps round in the device at its end, so it goes on across the loop however late the picture's
// caller gets to the first frame again.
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

    // Plays the track from its start, once (the buffer is made at the first play). With
    // goOnNearStart, a track playing within a quarter of its length of its start (come round by
    // itself) goes on where it is. False when there is no sound device or the buffer cannot be
    // made; the movie plays on silently.
    bool playFromStart(bool goOnNearStart = false);
    // Whether a playing track starts over at its end rather than stopping there.
    void wrapAround(bool wrap);
    // Whether the track plays past half its length.
    bool pastHalf() const;
    void stop();

private:
    bool playing() const;

    std::vector<int16_t> m_samples;
    IDirectSoundBuffer* m_buffer = nullptr;
    std::uint32_t m_bytes = 0;  // the buffer's size
    bool m_wrap = false;
    bool m_failed = false;
};

}  // namespace quandel
