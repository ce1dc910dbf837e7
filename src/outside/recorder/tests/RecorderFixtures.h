// Inputs the recorder tests feed: the parameter record as the record bar fills it, numbered
// frames (top half red, the number's six bits as white blocks below) and a 1 kHz tone.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "recorder/Recorder.h"

namespace recorder_test {

inline tAVInitParam makeParam(const std::string& path, int w, int h, int rate, int kind, int field120,
                              int field124, int audioBitRate) {
    tAVInitParam p;
    std::memset(&p, 0, sizeof p);
    p.input.width = w;
    p.input.height = h;
    p.input.bitsPerPixel = 24;
    p.input.framesPerSecond = 25.0;
    p.input.audioSamplesPerSecond = rate;
    p.input.audioChannels = 1;
    p.input.bitsPerAudioSample = 16;
    p.input.audioBlockAlign = 2;
    p.input.audioBitRate = rate * 16;
    p.output = p.input;
    p.output.codecKind = kind;
    p.output.videoField = field120;
    p.output.field = field124;
    p.output.audioBitRate = audioBitRate;
    std::strncpy(p.fileName, path.c_str(), sizeof p.fileName - 1);
    return p;
}

// R,G,B bytes, bottom row first, as the view hands them over.
inline std::vector<char> numberedFrame(int w, int h, int number) {
    std::vector<char> rgb(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y) {
        char* row = rgb.data() + static_cast<std::size_t>(h - 1 - y) * w * 3;
        for (int x = 0; x < w; ++x) {
            char* p = row + x * 3;
            if (y < h / 2) {
                p[0] = static_cast<char>(255);
                p[1] = p[2] = 0;
            } else {
                const bool bit = (number >> (x * 6 / w)) & 1;
                p[0] = p[1] = p[2] = static_cast<char>(bit ? 255 : 0);
            }
        }
    }
    return rgb;
}

inline int readFrameNumber(const DecodedFile& d, std::size_t frame) {
    int number = 0;
    for (int bit = 0; bit < 6; ++bit) {
        const std::uint8_t* p = d.pixel(frame, (2 * bit + 1) * d.width / 12, d.height * 3 / 4);
        if ((p[0] + p[1] + p[2]) / 3 > 128) number |= 1 << bit;
    }
    return number;
}

// Rising zero crossings per second over the middle half of the sound.
inline double toneFrequency(const std::vector<std::int16_t>& s, int rate) {
    const std::size_t from = s.size() / 4, to = s.size() * 3 / 4;
    int crossings = 0;
    for (std::size_t i = from + 1; i < to; ++i)
        if (s[i - 1] < 0 && s[i] >= 0) ++crossings;
    return to > from ? crossings * static_cast<double>(rate) / static_cast<double>(to - from) : 0.0;
}

// 50 frames 40 ms apart and 2 s of a 1 kHz tone in 40 ms chunks, starting at `tick`.
inline bool recordTwoSeconds(const tAVInitParam& param, std::uint32_t tick) {
    const int handle = InitializeAVProcess(param);
    if (handle == 0 || StartAVProcess(handle) != 1) return false;
    const int rate = param.input.audioSamplesPerSecond;
    const int chunkSamples = rate * 40 / 1000;
    bool ok = true;
    long long sample = 0;
    for (int i = 0; i < 50; ++i) {
        const std::uint32_t t = tick + static_cast<std::uint32_t>(i) * 40;
        std::vector<char> frame = numberedFrame(param.input.width, param.input.height, i);
        int size = static_cast<int>(frame.size());
        ok = ProcessVideo(handle, frame.data(), nullptr, size, size, t) == 1 && ok;
        std::vector<std::int16_t> chunk(chunkSamples);
        for (auto& v : chunk)
            v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * sample++ / rate));
        int bytes = chunkSamples * 2;
        ok = ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes, 0, t) == 1 &&
             ok;
    }
    ok = StopAVProcess(handle) == 1 && ok;
    return DestroyAVProcess(handle) == 1 && ok;
}

}  // namespace recorder_test
