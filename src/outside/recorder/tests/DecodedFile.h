// Reads a recorded file back with FFmpeg: the codecs, every video frame as top-down RGB24 and
// the sound as mono 16-bit samples.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DecodedFile {
    bool ok = false;
    std::string error;
    std::string container;  // the demuxer's short names
    int videoCodec = 0;     // AVCodecID
    int audioCodec = 0;
    int width = 0, height = 0;
    std::vector<std::vector<std::uint8_t>> frames;  // RGB24, top row first
    int sampleRate = 0;
    std::vector<std::int16_t> samples;  // mono

    const std::uint8_t* pixel(std::size_t frame, int x, int y) const {
        return frames[frame].data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};

DecodedFile decodeFile(const std::string& path);
