// Prints how long a recording plays when decoded with FFmpeg: "pictures <s> sound <s>" (25
// pictures a second, as the record bar records), or "unreadable" with status 1. For the desktop
// tests, which read the files a person's recording left.
#include <cstdio>

#include "DecodedFile.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s file\n", argv[0]);
        return 2;
    }
    const DecodedFile d = decodeFile(argv[1]);
    if (!d.ok) {
        std::printf("unreadable: %s\n", d.error.c_str());
        return 1;
    }
    const double sound = d.sampleRate > 0 ? static_cast<double>(d.samples.size()) / d.sampleRate : 0.0;
    std::printf("pictures %.2f sound %.2f\n", static_cast<double>(d.frames.size()) / 25.0, sound);
    return 0;
}
