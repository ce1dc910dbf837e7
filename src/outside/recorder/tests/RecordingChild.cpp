// A recording in a process of its own, for tests that kill it: records `file` at 320x240 as the
// record bar does (25 numbered frames a second, paced by the wall clock, each stamped with its
// own time; with "sound", a 1 kHz tone alongside) and prints "recorded <ms>" after each second
// of pictures. Stops and finishes the file after `seconds`, unless it is killed before.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RecorderFixtures.h"

extern "C" {
#include <libavutil/log.h>
}

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s file kind sound|silent seconds\n", argv[0]);
        return 2;
    }
    const std::string path = argv[1];
    const int kind = std::atoi(argv[2]);
    const bool sound = std::strcmp(argv[3], "sound") == 0;
    const int seconds = std::atoi(argv[4]);
    constexpr int kWidth = 320, kHeight = 240, kRate = 44100, kFrameMs = 40;
    av_log_set_level(AV_LOG_ERROR);  // the encoder's notes on clipped coefficients are no news here
    unsigned long version = 0;
    InitFramework(version);
    const int handle =
        InitializeAVProcess(recorder_test::makeParam(path, kWidth, kHeight, kRate, kind, 0, 0, 64000));
    if (handle == 0 || StartAVProcess(handle) != 1) {
        std::printf("cannot record %s\n", path.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::int16_t> chunk(kRate * kFrameMs / 1000);
    long long sample = 0;
    for (int i = 0; i * kFrameMs <= seconds * 1000; ++i) {
        std::this_thread::sleep_until(start + std::chrono::milliseconds(i * kFrameMs));
        const auto tick = static_cast<unsigned long>(1000 + i * kFrameMs);
        std::vector<char> frame = recorder_test::numberedFrame(kWidth, kHeight, i % 64);
        int size = static_cast<int>(frame.size());
        ProcessVideo(handle, frame.data(), nullptr, size, size, tick);
        if (sound) {
            for (auto& v : chunk)
                v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * sample++ / kRate));
            int bytes = static_cast<int>(chunk.size() * 2);
            ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes, 0, tick);
        }
        if (i > 0 && (i * kFrameMs) % 1000 == 0) {
            std::printf("recorded %d\n", i * kFrameMs);
            std::fflush(stdout);
        }
    }
    StopAVProcess(handle);
    DestroyAVProcess(handle);
    return 0;
}
