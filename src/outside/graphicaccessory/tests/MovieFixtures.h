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

// Hand-made SWF files for hostile cases. A tag is its code and its bytes.
struct SwfTag {
    int code;
    std::vector<uint8_t> data;
};
// The tags of a DefineVideoStream of FLV1 pictures (character id, declared size), one VideoFrame of it
// and an FLV1 inter picture of width x height whose blocks are all not coded.
SwfTag swfVideoStream(int id, int width, int height);
SwfTag swfVideoFrame(int id, int frame, const std::vector<uint8_t>& picture);
std::vector<uint8_t> flv1NotCodedPicture(int width, int height);
// One FLV1 intra picture of width x height, grey, as FFmpeg's encoder makes it.
std::vector<uint8_t> flv1GreyPicture(int width, int height);
// An SWF of a 320 x 240 stage at fps (8.8 fixed point: 256 = 1 frame a second) holding the tags, then
// `repeat` copies of repeatedTag (none when its code is negative), then an End tag. Compressed ("CWS",
// deflated as it is made, so that hundreds of MB of tags never sit in memory) or not ("FWS").
std::vector<uint8_t> swfFile(const std::vector<SwfTag>& tags, bool compressed, int fps256 = 25 * 256,
                             const SwfTag& repeatedTag = {-1, {}}, long long repeat = 0);

// A Matroska movie of ten FFV1 pictures (32 x 24, 10 a second) with a 16-bit mono PCM sound stream
// that claims `rate` and holds `samples` samples (a tone).
bool writeMovieWithSoundRate(const std::string& path, int rate, int samples);

}  // namespace quandel::test
