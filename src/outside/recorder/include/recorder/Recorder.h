// Stand-in for the maker's video recorder library, over FFmpeg.
//
// A caller fills one `tAVInitParam`, opens a recording with `InitializeAVProcess` (the file is
// created and its header written there, so a missing encoder or an unwritable path fails at
// once), starts it, hands it frames and sound while it runs and stops it; stopping finishes and
// closes the file.
//
// Output by codec kind (output block, byte 100) and file name:
//   9  ".mpg"  MPEG-1 video, MP2 sound (MPEG program stream)
//   8  ".avi"  MPEG-4 Part 2 video, MP3 sound; ".mp4" the same video with AAC
//   10 ".flv"  FLV1 video, MP3 sound; ".mov" MPEG-4 Part 2 video (the QuickTime muxer takes no
//              FLV1) with AAC; any other name an FLV file
//   11 ".3gp"  H.263 at 128x96, 176x144, 352x288, 704x576 and 1408x1152 (the only sizes H.263
//              has; the 3GP muxer takes no H.263+), MPEG-4 Part 2 at every other size; AAC
//   7          the low-rate sound mode: the codecs the file's extension names, with sound
//              resampled where the encoder refuses the rate (MP2 has no 11025 Hz)
//
// Frames are R,G,B bytes, bottom row first, width x height of the input block. A frame is placed
// on the frame-rate grid by its tick count (ms since the first frame or sound of the recording):
// a second frame for the same slot is dropped, a skipped slot repeats the frame before it. Sound
// is 16-bit signed samples at the input block's rate and channel count, placed by sample count.
//
// The file grows as the recording runs: sound that has not come (no microphone) is filled in with
// silence by the pictures' times, and what is encoded reaches the file each second and the disk
// every few, so a recording cut short (a crash, a kill, a power cut) plays up to a few seconds
// before the cut. MP4, MOV and 3GP are written in fragments for that.
//
// `ProcessVideo` and `ProcessAudio` only copy the data into a bounded queue that the recording's
// own encoding thread empties, so the render thread never waits for the encoder; when the queue
// is full the frame (or chunk) is dropped and counted.
//
// Handles are ids from a locked table, never reused; every call with an unknown, stopped (where
// it matters) or destroyed handle fails. All calls may come from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One stream block (88 bytes). The fields at 32 and 36 belong to the caller's protocol and are
// only carried; the codec kind is read from the output block.
struct tAVStreamParam {
    std::uint8_t reserved0[12];
    std::int32_t codecKind;  // output block only
    std::uint8_t reserved1[16];
    std::int32_t videoField;
    std::int32_t field;
    std::int32_t width;
    std::int32_t height;
    std::uint16_t bitsPerPixel;
    std::uint8_t reserved2[6];
    double framesPerSecond;
    std::uint8_t reserved3[8];
    std::int32_t audioSamplesPerSecond;
    std::int32_t audioChannels;
    std::uint16_t bitsPerAudioSample;
    std::uint16_t audioBlockAlign;
    std::int32_t audioBitRate;
};

// The recording's parameter record: input block at 0, output block at 88, file name at 432
// (UTF-8, zero-terminated within its 256 bytes). Every byte not named is 0.
struct tAVInitParam {
    tAVStreamParam input;
    tAVStreamParam output;
    std::uint8_t reserved[256];
    char fileName[256];
};

static_assert(sizeof(tAVStreamParam) == 88);
static_assert(offsetof(tAVStreamParam, codecKind) == 12);
static_assert(offsetof(tAVStreamParam, videoField) == 32);
static_assert(offsetof(tAVStreamParam, field) == 36);
static_assert(offsetof(tAVStreamParam, width) == 40);
static_assert(offsetof(tAVStreamParam, height) == 44);
static_assert(offsetof(tAVStreamParam, bitsPerPixel) == 48);
static_assert(offsetof(tAVStreamParam, framesPerSecond) == 56);
static_assert(offsetof(tAVStreamParam, audioSamplesPerSecond) == 72);
static_assert(offsetof(tAVStreamParam, audioChannels) == 76);
static_assert(offsetof(tAVStreamParam, bitsPerAudioSample) == 80);
static_assert(offsetof(tAVStreamParam, audioBlockAlign) == 82);
static_assert(offsetof(tAVStreamParam, audioBitRate) == 84);
static_assert(sizeof(tAVInitParam) == 688);
static_assert(offsetof(tAVInitParam, output) == 88);
static_assert(offsetof(tAVInitParam, output) + offsetof(tAVStreamParam, codecKind) == 100);
static_assert(offsetof(tAVInitParam, output) + offsetof(tAVStreamParam, videoField) == 120);
static_assert(offsetof(tAVInitParam, output) + offsetof(tAVStreamParam, field) == 124);
static_assert(offsetof(tAVInitParam, output) + offsetof(tAVStreamParam, audioBitRate) == 172);
static_assert(offsetof(tAVInitParam, fileName) == 432);

// Readies the library; fills `version` (major << 16 | minor). 1.
int InitFramework(unsigned long& version);
// Creates the file and returns the recording's handle; 0 when the record is invalid (size, frame
// rate, sound format, unterminated name), the file cannot be created or an encoder is missing.
int InitializeAVProcess(tAVInitParam param);
// Starts taking frames and sound. 1; 0 for an unknown handle or one already started or stopped.
int StartAVProcess(int handle);
// Queues one frame of `frameSize` bytes (width x height x 3). `out` is not used. `size` is left as
// it came. 1 when queued; 0 for an unknown or not running handle, a wrong size, a null frame or a
// full queue (the frame is dropped).
int ProcessVideo(int handle, const char* frame, char* out, int& size, int frameSize, unsigned long tick);
// Queues `size` bytes of 16-bit samples; `size` is left as it came (the chunk size the caller may
// keep using). 1 when queued; 0 for an unknown or not running handle, an odd or non-positive size,
// null data or a full queue.
int ProcessAudio(int handle, const char* samples, char* out, int& size, int unused, unsigned long tick);
// Stops taking data, encodes what is queued and closes the file. 1; 0 for an unknown handle.
// A second stop answers 1 and does nothing.
int StopAVProcess(int handle);
// Stops the recording when it still runs and forgets the handle. 1; 0 for an unknown handle.
int DestroyAVProcess(int handle);
// Stops and forgets every recording left. 1.
int DestroyFramework();

namespace dova::recorder {
// Frames and chunks dropped because the queue was full (or the slot was taken), per handle;
// -1 for an unknown handle. For tests and diagnostics.
long long droppedFrames(int handle);

// Why the calling thread's last `InitializeAVProcess` failed: whether the file could not be
// created (`fileFault`, e.g. a read-only folder or a full disk) rather than the record or an
// encoder, and the reason in words. Empty after a success.
struct OpenFailure {
    bool fileFault = false;
    std::string reason;
};
OpenFailure lastOpenFailure();

// Why a recording could not write its file (a full disk, a removed folder): empty while it can.
// Once it fails the recording takes no more data; what was written up to then stays in the file.
std::string writeFailure(int handle);
}  // namespace dova::recorder
