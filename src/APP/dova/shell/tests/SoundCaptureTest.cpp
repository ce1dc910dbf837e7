/*
 * Tests the capture ring on its own and then a whole capture through SDL's disk driver, which
 * plays a prepared file as the microphone. For the ring, a subclass feeds in numbered bytes, so
 * every byte read can be checked against its place in the stream. The environment object writes
 * the input file and sets SDL's variables before the first test runs. The last test checks the
 * default format of a wave file writer that was never opened.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "TempFolder.h"
#include "dsound/dsound.h"
#include "shell/SoundCapture.h"

namespace {

// The ring alone, filled by the test instead of a device.
class RingOnly : public CSoundCapture {
public:
    RingOnly(int channels, int bytes, int rate) : CSoundCapture(&kNoDevice, channels, bytes, rate) {}
    using CSoundCapture::appendToRing;
    using CSoundCapture::makeRing;
    // Continues the numbering from the previous call, so the byte at stream position p has the
    // value p modulo 256, however the data was split into calls.
    void fill(std::uint64_t count) {
        std::vector<std::uint8_t> bytes(count);
        for (auto& b : bytes) b = static_cast<std::uint8_t>(next++);
        appendToRing(bytes.data(), static_cast<DWORD>(bytes.size()));
    }
    std::uint64_t next = 0;
    static constexpr DSGUID kNoDevice{};
};

// Captured input: a file of numbered bytes the disk driver plays in.
TempFolder& inputFolder() {
    // Made on first use and kept until the program ends, because captures in several tests read
    // the file inside it.
    static TempFolder folder;
    return folder;
}
// The first term alone would repeat every 256 bytes; the slow second term shifts it, so a lost or
// doubled block shows. Byte 0 is 0, while byte 256 is (1792 + 7 * 0 + 1) & 0xFF = 1.
std::string inputPattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return s;
}
constexpr size_t kInputBytes = 44100 * 2 / 2;  // half a second, mono 16-bit

}  // namespace

// SDL's disk driver reads the microphone from a file: set before SDL starts.
class SoundEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        inputFolder().write("in.raw", inputPattern(kInputBytes));
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", inputFolder().file("in.raw").c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    }
};
// Registered while globals are initialised, so SetUp runs before all tests. GoogleTest takes
// ownership of the object and deletes it.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new SoundEnvironment);

// In these rows a chunk is 1/25 of a second: 44100 Hz mono with 2 bytes is 88200 bytes a second,
// and 88200 / 25 = 3528. The ring holds ten chunks.
TEST(SoundCapture, ChunkAndBufferSizes) {
    struct Row {
        int channels, bytes, rate;
        DWORD chunk;
    } rows[] = {{1, 2, 44100, 3528},
                {2, 2, 11025, 1764},
                {2, 2, 44100, 7056},
                {1, 1, 11025, 441},
                {2, 2, 22050, 3528}};
    for (const Row& r : rows) {
        RingOnly c(r.channels, r.bytes, r.rate);
        EXPECT_EQ(c.format().nAvgBytesPerSec, static_cast<DWORD>(r.channels * r.bytes * r.rate));
        EXPECT_EQ(c.format().nBlockAlign, r.channels * r.bytes);
        ASSERT_TRUE(c.makeRing());
        EXPECT_EQ(c.chunkSize(), r.chunk) << r.rate;
        EXPECT_EQ(c.chunkSize() % c.format().nBlockAlign, 0u);
        EXPECT_EQ(c.bufferSize(), r.chunk * 10);
        ASSERT_EQ(c.notificationPositions().size(), 10u);
        // Each notification sits on the last byte of a chunk: 3527, 7055 and so on up to 35279 for
        // the first row.
        EXPECT_EQ(c.notificationPositions().front(), r.chunk - 1);
        EXPECT_EQ(c.notificationPositions()[1], 2 * r.chunk - 1);
        EXPECT_EQ(c.notificationPositions().back(), 10 * r.chunk - 1);
    }
}

TEST(SoundCapture, ReadTable) {
    // Chunk 1764 bytes (11025 Hz, stereo, 2 bytes).
    struct Row {
        const char* name;
        std::uint64_t filled, alreadyRead;
        DWORD asked;
        int result;
        // The count after the call. A failed read leaves it as asked, which is why the -1 rows
        // expect 1000 here.
        DWORD copied;
        // Position in the whole stream, not in the ring. In the lapped row 53020 bytes went into a
        // ring of 17640; nine chunks, 15876 bytes, are delivered, so reading resumes at 37144 and
        // ends at 53020.
        std::uint64_t readAfter;
    } rows[] = {
        {"fewer unread than asked: all of them", 5000, 0, 10000, 0, 5000, 5000},
        {"more unread than asked: the asked amount", 3000, 0, 1000, 0, 1000, 1000},
        {"less than one chunk unread", 1763, 0, 1000, -1, 1000, 0},
        {"nothing unread", 4000, 4000, 1000, -1, 1000, 4000},
        {"wrapping at the ring's end", 17640 + 3000, 17640, 2500, 0, 2500, 17640 + 2500},
        {"lapped: skips to the oldest intact chunk", 17640 * 3 + 100, 0, 100000, 0, 17640 - 1764,
         17640 * 3 + 100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        RingOnly c(2, 2, 11025);
        ASSERT_TRUE(c.makeRing());
        ASSERT_EQ(c.chunkSize(), 1764u);
        // What was read before, in pieces of half a ring.
        std::vector<std::uint8_t> sink(8820);
        // Half a ring is five chunks, so no piece laps the reader. The pieces must also hold at
        // least one chunk, or read would return -1.
        for (std::uint64_t done = 0; done < r.alreadyRead;) {
            DWORD piece = static_cast<DWORD>(std::min<std::uint64_t>(r.alreadyRead - done, 8820));
            c.fill(piece);
            DWORD n = piece;
            ASSERT_EQ(c.read(sink.data(), &n), 0);
            done += piece;
        }
        c.fill(r.filled - r.alreadyRead);
        std::vector<std::uint8_t> out(r.asked, 0xEE);
        DWORD n = r.asked;
        EXPECT_EQ(c.read(out.data(), &n), r.result);
        EXPECT_EQ(n, r.copied);
        EXPECT_EQ(c.readTotal(), r.readAfter);
        if (r.result == 0) {
            // The bytes are the stream's, in order, from where reading resumed.
            std::uint64_t first = r.readAfter - n;
            // With 2500 bytes copied and reading ending at 20140, the first byte must be number
            // 17640.
            for (DWORD i = 0; i < n; ++i) ASSERT_EQ(out[i], static_cast<std::uint8_t>(first + i)) << i;
        }
    }
    RingOnly c(2, 2, 11025);
    DWORD n = 10;
    EXPECT_EQ(c.read(nullptr, &n), -1);  // no ring yet
    ASSERT_TRUE(c.makeRing());
    c.fill(4000);
    // There is enough unread data now, so the refusal comes from the missing destination.
    EXPECT_EQ(c.read(nullptr, &n), -1);
}

TEST(SoundCapture, DiskInputArrivesByteExactInOrder) {
    CSoundCapture capture(nullptr, 1, 2, 44100);
    // Created without a device id, the object must have chosen a device itself.
    ASSERT_FALSE(isNullGuid(capture.device()));
    ASSERT_EQ(capture.start(), 0);
    EXPECT_EQ(capture.start(), -1);  // already running
    std::string got;
    std::vector<char> piece(8192);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < kInputBytes && std::chrono::steady_clock::now() < deadline) {
        // Set again on every round, because read replaces it with the number of bytes copied.
        DWORD n = static_cast<DWORD>(piece.size());
        // Fails while less than one chunk is unread; that is normal here and only means waiting a
        // little.
        if (capture.read(piece.data(), &n) == 0)
            got.append(piece.data(), n);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(capture.stop(), 0);
    // The last piece can reach beyond the file's end, so more bytes than the file holds are
    // allowed and only the leading part is compared with the pattern.
    ASSERT_GE(got.size(), kInputBytes);
    EXPECT_TRUE(got.compare(0, kInputBytes, inputPattern(kInputBytes)) == 0);
    // After the file the driver delivers silence.
    EXPECT_EQ(got.find_first_not_of('\0', kInputBytes), std::string::npos);
    EXPECT_EQ(capture.writtenTotal(), 0u);  // stop clears the totals
    DWORD n = 100;
    EXPECT_EQ(capture.read(piece.data(), &n), -1);
}

TEST(SoundCapture, StopDuringStalledInputReturns) {
    // The device now delivers one buffer every 2 s: no notification comes.
    ::setenv("SDL_DISKAUDIODELAY", "2000", 1);
    CSoundCapture capture(nullptr, 1, 2, 44100);
    ASSERT_EQ(capture.start(), 0);
    // Gives the worker time to start waiting, yet stays far below the 2 s delay.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(capture.stop(), 0);
    // A hang guard, not a speed goal: the worker wakes at once, the device
    // closes after its current delay.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
    EXPECT_FALSE(capture.isRunning());
    ::unsetenv("SDL_DISKAUDIODELAY");
    // Started again after the stop.
    ASSERT_EQ(capture.start(), 0);
    EXPECT_EQ(capture.stop(), 0);
}

TEST(WaveFileWriter, CloseWithoutAFileDoesNothing) {
    CWaveFileWriter writer;
    EXPECT_FALSE(writer.isOpen());
    writer.close();
    EXPECT_FALSE(writer.isOpen());
    // One channel of 16 bits is 2 bytes a frame, and 48000 * 2 = 96000 bytes a second.
    EXPECT_EQ(writer.format().nSamplesPerSec, 48000u);
    EXPECT_EQ(writer.format().nAvgBytesPerSec, 96000u);
    EXPECT_EQ(writer.format().nBlockAlign, 2);
    EXPECT_EQ(writer.format().wBitsPerSample, 16);
}
