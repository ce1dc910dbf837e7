// The movie's reading, demuxing and decoding, as the movie process (dova-movie, MovieProcess.cpp)
// runs it for CFlashWrapper, and as the movie harness (fuzz/FuzzMovie.cpp) runs it in its own
// process. Everything a file can make costly is bounded here by what is cheap to check: the
// processor time of the open (checked as the file is read, between packets and in FFmpeg's
// interrupt callback), the streams, the packets kept and their bytes, the sizes pictures claim, the
// sound's rate and the sound track's length. The movie process adds the bounds that need a process
// of its own (its memory, a processor-time timer that ends it, no core file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace quandel::movie {

constexpr int kWaveRate = 44100;
// Ten seconds of 16-bit mono: the recorded sound a frame may hand over, and the process-wide buffer.
constexpr std::size_t kWaveCapacity = static_cast<std::size_t>(kWaveRate) * 2 * 10;
// The longest sound track kept for playing, decoded (16-bit mono 44100 Hz: 26 MB).
constexpr std::size_t kMaxTrackSamples = static_cast<std::size_t>(kWaveRate) * 300;
// A track shorter than a looping movie is padded with quiet to the movie's length, so that it comes
// round with the picture, when that length is at most this (a minute): no file makes quiet of hours.
constexpr std::size_t kMaxPaddedTrackSamples = static_cast<std::size_t>(kWaveRate) * 60;
// Sound rates a movie's sound may have; a stream claiming another (1 Hz: every sample made 44,100)
// is not decoded, and the movie plays without sound.
constexpr int kMinSoundRate = 4000;
constexpr int kMaxSoundRate = 192000;
// What one file may hold: its streams (one picture and one sound are played), the packets kept and
// their bytes (a 54 KB file held 2,000,000 packets).
constexpr int kMaxStreams = 8;
constexpr std::size_t kMaxPackets = 100000;
constexpr std::size_t kMaxPacketBytes = std::size_t{32} << 20;
// A picture is never decoded above a 4K one's pixels.
constexpr long long kMaxDecodePixels = 3840LL * 2160;
// The scaler's vector code may write past the picture's last row (up to 60 bytes seen): room for it.
constexpr std::size_t kScaleWriteSlack = 256;

// The bytes one frame of width x height takes in memory (BGRA and the scaler's slack).
inline std::size_t frameBytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4 + kScaleWriteSlack;
}

// What opening a movie came to. The values travel between the processes.
enum class Opened : std::int32_t {
    Movie = 0,             // pictures to decode
    Transparent = 1,       // an SWF with nothing decodable: transparent frames for its header's length
    NotAMovie = 2,         // nothing FFmpeg reads and no SWF header
    PicturesTooLarge = 3,  // a picture claims more than a 4K one (claimedWidth x claimedHeight)
    OverTime = 4,          // the open took more processor time than its budget
    OverMemory = 5,        // an allocation failed (the movie process's memory budget)
    TooManyStreams = 6,    // more than kMaxStreams streams
    TooManyPackets = 7,    // more than kMaxPackets packets of the streams played
    PacketsTooLarge = 8,   // the packets kept take more than kMaxPacketBytes
    BadSize = 9,           // the frames' size is no size a movie may be made at
};

struct OpenRequest {
    int width = 0;  // the frames' size asked for; <= 0: the movie's own, bounded by the area
    int height = 0;
    int areaWidth = 0;  // where a movie at its own size is shown (0 x 0: not said)
    int areaHeight = 0;
    long long budgetMs = 500;  // processor time the open may take
};

struct OpenInfo {
    Opened opened = Opened::NotAMovie;
    int width = 0;  // the frames' size
    int height = 0;
    int frameCount = 1;
    int ownWidth = 0;  // the movie's own size when it is made smaller than it (0 x 0 otherwise)
    int ownHeight = 0;
    int claimedWidth = 0;  // PicturesTooLarge: what its pictures claimed
    int claimedHeight = 0;
    int silencedRate = 0;   // a sound stream not decoded for its rate: that rate (0: none)
    long long spentMs = 0;  // processor time the open took
};

class MovieDecoder;

// Opens the movie in data (the whole file) as asked. Fills info; the audible sound track goes to
// track (16-bit mono 44100 Hz, empty without one, padded as kMaxPaddedTrackSamples says). Returns
// the decoder when info.opened is Movie, else null. The processor time counted is the calling
// thread's.
std::unique_ptr<MovieDecoder> openMovie(const uint8_t* data, std::size_t size, const OpenRequest& request,
                                        OpenInfo& info, std::vector<int16_t>& track);

enum class Made { Picture, Nothing, OverBudget };

class MovieDecoder {
public:
    virtual ~MovieDecoder() = default;
    // Makes frame n (the picture on screen at n x 30 ms) into out (frameBytes(width, height), BGRA,
    // rows bottom-up). Picture: out holds it. Nothing: no new picture (out untouched or partly
    // written). OverBudget: the frame took more of the thread's processor time than budgetMs
    // (checked between packets); out holds the last picture decoded when there is one (then
    // madePicture is true), and the movie must end. With record, the sound met while decoding goes
    // to wave (at most kWaveCapacity bytes, the newest kept). tookMs: the processor time taken.
    virtual Made make(int frame, int budgetMs, bool record, uint8_t* out, std::vector<int16_t>& wave,
                      long long& tookMs, bool& madePicture) = 0;
};

// Processor time of the calling thread, in milliseconds.
long long threadCpuMs();

}  // namespace quandel::movie
