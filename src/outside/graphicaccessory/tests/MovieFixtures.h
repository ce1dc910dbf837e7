// Movies made at test time with FFmpeg. Frame n shows n in six bars across the upper three
// quarters (white bar = bit set, most significant bit left); the bottom quarter is transparent in
// movies with alpha and red in the others, which also shows the row order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandel::test {

enum class MovieKind {
    Apng,          // APNG, RGBA
    Vp9AlphaWebm,  // WebM, VP9 (libvpx) with an alpha plane
    Gif,           // GIF, 8-bit colour
    SwfFlv,        // SWF from FFmpeg's muxer: FLV1 video, MP3 sound
    Ffv1Mkv,       // Matroska, FFV1, optionally with a PCM tone
};

bool hasAlpha(MovieKind kind);
const char* kindName(MovieKind kind);

// Writes frames 0..count-1 at fps; with tone, a 440 Hz sine plays for the whole movie (SwfFlv
// always carries one).
bool writeNumberedMovie(const std::string& path, MovieKind kind, int width, int height, int count, int fps,
                        bool tone = false);

// The number shown by a BGRA bottom-up frame; -1 when the bars are not clean black and white.
int frameNumberOf(const uint8_t* bgra, int width, int height);
// The BGRA pixel at (x, y) counted from the top of a bottom-up frame.
const uint8_t* pixelAt(const uint8_t* bgra, int width, int height, int x, int y);

// A hand-made SWF without video, bitmaps or sound: stage width x height pixels, frames at fps.
std::vector<uint8_t> vectorOnlySwf(int width, int height, int frames, int fps);

}  // namespace quandel::test
