// The virtual camera's frames as the main job leaves them: a Y4M file (4:2:0, full-range) and,
// beside it, the frame-delay file's line per fed frame, whose first column is the wall-clock time
// (ms since the epoch) at which that frame was handed to the driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace dova::vcamframes {

// A picture as top-down RGB24.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (std::size_t(y) * width + x) * 3; }
};

// A region of a picture; x1 and y1 are excluded.
struct Rect {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The share (0 to 1) of the region's pixels that differ from the reference by more than
// `threshold` in some colour; 0 for pictures of different sizes or an empty region.
double changedShare(const Picture& a, const Picture& reference, Rect region, int threshold = 40);

// The per-pixel mean of pictures of one size; an empty picture for none.
Picture meanPicture(const std::vector<Picture>& pictures);

// Frames of a Y4M file read on demand (every frame has the same size, so frame i sits at a
// known offset).
class Y4mFile {
public:
    explicit Y4mFile(const std::string& path);
    bool ok() const { return m_file != nullptr; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::size_t frameCount() const { return m_count; }
    // Frame i as RGB; an empty picture when it cannot be read.
    Picture frame(std::size_t i) const;

private:
    struct Closer {
        void operator()(std::FILE* f) const { std::fclose(f); }
    };
    std::unique_ptr<std::FILE, Closer> m_file;
    int m_width = 0, m_height = 0;
    long m_first = 0;  // offset of the first "FRAME" line
    std::size_t m_count = 0;
};

// The fed times (epoch ms) of a frame-delay file, one per fed frame, in file order.
std::vector<long long> fedTimes(const std::string& frameDelayPath);

// When a fed frame's picture was made, by the program's own times (epoch ms): its render began
// after `from` (the shown source frame was tracked then) and it was handed on at `to`. What the
// picture shows was so at some moment between the two.
struct FedSpan {
    long long from = 0, to = 0;
};
std::vector<FedSpan> fedSpans(const std::string& frameDelayPath);

// The last-modification time of a file in epoch ms; -1 when it does not exist.
long long modifiedMs(const std::string& path);

// Index of the fed frame closest to `epochMs`; -1 when there is none.
long long frameAt(const std::vector<long long>& fed, long long epochMs);

}  // namespace dova::vcamframes
