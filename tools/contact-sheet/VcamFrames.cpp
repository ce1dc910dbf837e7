/*
 * Reads back what a virtual-camera run left on disk and matches it to wall-clock time. A Y4mFile
 * checks the header once when it is opened, works out how many whole frames follow, and converts
 * one to RGB on request. A moment, such as a file's modification time, goes with the list of fed
 * times into frameAt, and the index that comes back picks the frame to read. The picture helpers
 * work on frames already in memory.
 */
#include "VcamFrames.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace dova::vcamframes {

namespace {

// sizeof also counts the closing zero byte, so the tag's length in the file is sizeof kFrameTag -
// 1, which is 6.
constexpr char kFrameTag[] = "FRAME\n";

std::uint8_t clampByte(double v) {
    return static_cast<std::uint8_t>(std::lround(std::min(255.0, std::max(0.0, v))));
}

}  // namespace

double changedShare(const Picture& a, const Picture& reference, Rect r, int threshold) {
    r.x0 = std::clamp(r.x0, 0, a.width), r.x1 = std::clamp(r.x1, 0, a.width);
    r.y0 = std::clamp(r.y0, 0, a.height), r.y1 = std::clamp(r.y1, 0, a.height);
    if (r.x1 <= r.x0 || r.y1 <= r.y0 || reference.width != a.width || reference.height != a.height)
        return 0.0;
    long changed = 0, total = 0;
    for (int y = r.y0; y < r.y1; ++y)
        for (int x = r.x0; x < r.x1; ++x, ++total) {
            const std::uint8_t *p = a.at(x, y), *q = reference.at(x, y);
            int d = 0;
            // The largest of the three channel differences decides: with a threshold of 40, a
            // pixel that is off by 40 in red counts as unchanged and one off by 41 as changed.
            for (int c = 0; c < 3; ++c) d = std::max(d, std::abs(int(p[c]) - int(q[c])));
            if (d > threshold) ++changed;
        }
    return total ? double(changed) / double(total) : 0.0;
}

Picture meanPicture(const std::vector<Picture>& pictures) {
    Picture m;
    if (pictures.empty()) return m;
    m.width = pictures[0].width;
    m.height = pictures[0].height;
    std::vector<unsigned> sum(pictures[0].rgb.size(), 0);
    for (const Picture& p : pictures)
        for (std::size_t i = 0; i < sum.size() && i < p.rgb.size(); ++i) sum[i] += p.rgb[i];
    m.rgb.resize(sum.size());
    // Integer division rounds down, so 1 and 2 average to 1.
    for (std::size_t i = 0; i < sum.size(); ++i) m.rgb[i] = std::uint8_t(sum[i] / pictures.size());
    return m;
}

// Each failure resets m_file, which makes ok() false and leaves the frame count at 0.
Y4mFile::Y4mFile(const std::string& path) : m_file(std::fopen(path.c_str(), "rb")) {
    if (!m_file) return;
    char header[256] = {};
    if (!std::fgets(header, sizeof header, m_file.get())) {
        m_file.reset();
        return;
    }
    std::istringstream words(header);
    std::string w;
    words >> w;
    if (w != "YUV4MPEG2") {
        m_file.reset();
        return;
    }
    while (words >> w) {
        if (w[0] == 'W') m_width = std::atoi(w.c_str() + 1);
        if (w[0] == 'H') m_height = std::atoi(w.c_str() + 1);
        // Only 4:2:0 is written by the driver.
        if (w[0] == 'C' && w.rfind("C420", 0) != 0) m_width = 0;
    }
    // A chroma word other than 4:2:0 has set the width to 0 and fails here too. Both sides must be
    // even because a chroma plane has half the width and half the height.
    if (m_width <= 0 || m_height <= 0 || m_width % 2 || m_height % 2) {
        m_file.reset();
        return;
    }
    m_first = std::ftell(m_file.get());
    std::fseek(m_file.get(), 0, SEEK_END);
    const long size = std::ftell(m_file.get());
    // At 320 x 240 a frame takes 6 + 115200 = 115206 bytes. The division below drops a last frame
    // that was cut short.
    const long each = long(sizeof kFrameTag - 1) + long(m_width) * m_height * 3 / 2;
    m_count = size > m_first ? std::size_t((size - m_first) / each) : 0;
}

Picture Y4mFile::frame(std::size_t i) const {
    Picture p;
    if (!m_file || i >= m_count) return p;
    const long planeY = long(m_width) * m_height, planeC = planeY / 4;
    const long each = long(sizeof kFrameTag - 1) + planeY + 2 * planeC;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(each));
    // Seeking first lets frames be read in any order, but calls on one object share its file
    // position and must not overlap. The tag check refuses an offset that does not land on a
    // frame.
    if (std::fseek(m_file.get(), m_first + long(i) * each, SEEK_SET) != 0 ||
        std::fread(bytes.data(), 1, bytes.size(), m_file.get()) != bytes.size() ||
        std::string(reinterpret_cast<const char*>(bytes.data()), sizeof kFrameTag - 1) != kFrameTag)
        return p;
    const std::uint8_t* y = bytes.data() + sizeof kFrameTag - 1;
    const std::uint8_t* u = y + planeY;
    const std::uint8_t* v = u + planeC;
    p.width = m_width;
    p.height = m_height;
    p.rgb.resize(std::size_t(planeY) * 3);
    for (int row = 0; row < m_height; ++row)
        for (int col = 0; col < m_width; ++col) {
            // Each chroma sample serves a 2 x 2 block, and 128 is neutral. With y 100, u 128 and v
            // 228, red is 240, green 29 and blue 100.
            const double yy = y[row * m_width + col];
            const double cb = u[(row / 2) * (m_width / 2) + col / 2] - 128.0;
            const double cr = v[(row / 2) * (m_width / 2) + col / 2] - 128.0;
            std::uint8_t* out = p.rgb.data() + (std::size_t(row) * m_width + col) * 3;
            out[0] = clampByte(yy + 1.402 * cr);
            out[1] = clampByte(yy - 0.344136 * cb - 0.714136 * cr);
            out[2] = clampByte(yy + 1.772 * cb);
        }
    return p;
}

std::vector<long long> fedTimes(const std::string& frameDelayPath) {
    std::vector<long long> times;
    std::ifstream in(frameDelayPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        long long fed = 0;
        if (words >> fed) times.push_back(fed);
    }
    return times;
}

std::vector<FedSpan> fedSpans(const std::string& frameDelayPath) {
    std::vector<FedSpan> spans;
    std::ifstream in(frameDelayPath);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        double fed = 0, arrived = 0, tracked = 0;
        unsigned long long frame = 0;
        // The frame number is read just to reach the later columns. Lines with fewer than four
        // numbers are skipped, so a span's index can differ from the index in fedTimes.
        if (!(words >> fed >> frame >> arrived >> tracked)) continue;
        // A frame not yet tracked when it was shown began its render after it arrived at least.
        const double from = tracked > 0 ? tracked : arrived;
        spans.push_back({static_cast<long long>(from), static_cast<long long>(fed)});
    }
    return spans;
}

long long modifiedMs(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

long long frameAt(const std::vector<long long>& fed, long long epochMs) {
    if (fed.empty()) return -1;
    // The binary search needs the times in ascending order. Moments outside the list get its first
    // or last frame.
    const auto it = std::lower_bound(fed.begin(), fed.end(), epochMs);
    if (it == fed.end()) return static_cast<long long>(fed.size()) - 1;
    if (it == fed.begin()) return 0;
    const auto before = std::prev(it);
    // A tie goes to the earlier frame: with frames at 100 and 140, moment 120 gives the first and
    // 121 the second.
    return (epochMs - *before <= *it - epochMs ? before : it) - fed.begin();
}

}  // namespace dova::vcamframes
