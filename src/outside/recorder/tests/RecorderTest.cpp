/*
 * Drives the recorder through its public calls and checks each result by decoding the file it
 * wrote with FFmpeg. A typical test fills a parameter record, initializes a handle, starts it,
 * feeds numbered pictures and a tone stamped with millisecond ticks, stops, destroys, then
 * compares the decoded frame numbers, colours, codecs and sound. Decoding comes after the destroy
 * or the framework's end, since the file is complete only then. Other tests cover refused records,
 * dead handles, the byte layout of the record, a full disk and late or missing sound. FFmpeg's log
 * callback, the file size limit and the signal handler are process-wide, so the tests that change
 * them put them back.
 */
#include "recorder/Recorder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <random>
#include <thread>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "DecodedFile.h"
#include "RecorderFixtures.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/log.h>
}

namespace fs = std::filesystem;
using namespace recorder_test;

namespace {

// Gives each test an empty folder and an initialized framework. A fatal failure in SetUp skips the
// test body, but TearDown still runs, so the folder goes away after failures too.
class RecorderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep test processes running at the same time out of each
        // other's folders.
        m_dir = fs::temp_directory_path() / ("dova_recorder_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A killed run with the same process id may have left this folder behind, and a test that
        // expects an empty folder would trip over its files.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        unsigned long version = 0;
        ASSERT_EQ(InitFramework(version), 1);
    }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string file(const std::string& name) const { return (m_dir / name).string(); }

    fs::path m_dir;
};

// One row pairs what a recording is opened with and what FFmpeg must find in the finished file.
struct Output {
    const char* name;
    int kind, field120, field124;  // as the record bar fills them
    AVCodecID video, audio;
    const char* demuxer;  // leading part of the demuxer's name
};

// Kind and extension decide together: kind 8 gives MP3 sound in .avi but AAC in .mp4, and kind 10
// gives FLV1 in .flv but MPEG-4 in .mov. FFmpeg reads 3gp, mp4 and mov with one demuxer whose name
// list begins with "mov".
const Output kOutputs[] = {
    {"clip.mpg", 9, 0, 0, AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2, "mpeg"},
    {"clip.avi", 8, 2, 5, AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3, "avi"},
    {"clip.flv", 10, 0, 0, AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3, "flv"},
    {"clip.3gp", 11, 4, 5, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mov"},
    {"clip.mp4", 8, 2, 5, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mov"},
    {"clip.mov", 10, 0, 5, AV_CODEC_ID_MPEG4, AV_CODEC_ID_AAC, "mov"},
};

// None of these is an H.263 picture size, which is why the 3gp row above can expect MPEG-4
// throughout. The height 486 is not a multiple of 16, so it also covers pictures whose last
// macroblock row is partly filled.
const int kSizes[][2] = {{176, 208}, {320, 240}, {640, 480}, {720, 486}, {720, 480}};

// What FFmpeg says at error level or worse while it is watched, what the program's console shows
// (its encoders and muxers log from the recording's thread).
class FfmpegComplaints {
public:
    // Empties the list before the callback goes in, so a new watcher starts without the previous
    // one's lines. The callback and the list are shared by the whole process, so only one watcher
    // may live at a time.
    FfmpegComplaints() {
        lines().clear();
        av_log_set_callback(&FfmpegComplaints::take);
    }
    // Later FFmpeg messages go to the console again, and messages from decoding are not collected
    // once the watcher's scope has closed.
    ~FfmpegComplaints() { av_log_set_callback(av_log_default_callback); }
    // Joins the lines under the lock because a recording's thread may still be logging. An empty
    // result means that nothing at error level was logged.
    std::string said() const {
        std::lock_guard lk(lock());
        std::string all;
        for (const auto& l : lines()) all += l;
        return all;
    }

private:
    // FFmpeg takes a plain function pointer with no user data, so the callback cannot reach an
    // object and its state has to be static.
    static std::mutex& lock() {
        static std::mutex m;
        return m;
    }
    static std::vector<std::string>& lines() {
        static std::vector<std::string> l;
        return l;
    }
    // Runs on whichever thread logs. FFmpeg's levels grow as severity falls, so the test below
    // drops warnings and information and keeps errors, fatal errors and panics.
    static void take(void* object, int level, const char* format, va_list args) {
        if (level > AV_LOG_ERROR) return;
        char line[1024];
        // FFmpeg reads this flag to decide whether to print the component's name, and changes it
        // afterwards. Starting from 1 on each call names the source in each message.
        int prefix = 1;
        av_log_format_line2(object, level, format, args, line, sizeof line, &prefix);
        // Taken only after formatting, so threads that log at the same time wait just for the
        // append.
        std::lock_guard lk(lock());
        lines().push_back(line);
    }
};

// Checks a decoded 2 s recording: frame numbers 0..49 in order, the top half red, 2 s of 1 kHz.
void expectTwoSecondClip(const DecodedFile& d, int width, int height, const std::string& what) {
    // A failed ASSERT below leaves only this helper, so the calling test goes on with its next
    // case. The trace tells which case failed.
    SCOPED_TRACE(what);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.width, width);
    EXPECT_EQ(d.height, height);
    // Two seconds at 25 pictures a second make 50, with one either way allowed. This must be
    // fatal, because front() and back() below need a list that is not empty.
    ASSERT_GE(d.frames.size(), 49u);
    EXPECT_LE(d.frames.size(), 51u);
    std::vector<int> numbers;
    for (std::size_t i = 0; i < d.frames.size(); ++i) numbers.push_back(readFrameNumber(d, i));
    EXPECT_EQ(numbers.front(), 0);
    EXPECT_EQ(numbers.back(), 49);
    // Strictly rising numbers rule out repeated and swapped pictures but allow a gap: 0, 1, 3
    // passes, while 0, 1, 1 fails.
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_GT(numbers[i], numbers[i - 1]) << "frame " << i;
    for (std::size_t i : {std::size_t(0), d.frames.size() / 2, d.frames.size() - 1}) {
        // This point lies in the middle of the red half. An upside-down picture would show black
        // or white here and swapped channels would show blue, each failing one of the limits,
        // which leave room for lossy encoding.
        const std::uint8_t* p = d.pixel(i, width / 2, height / 4);
        EXPECT_GT(p[0], 180) << "frame " << i;
        EXPECT_LT(p[1], 80) << "frame " << i;
        EXPECT_LT(p[2], 80) << "frame " << i;
    }
    ASSERT_GT(d.sampleRate, 0);
    const double seconds = static_cast<double>(d.samples.size()) / d.sampleRate;
    // Codecs work in whole blocks, so the length is not exact: one MP2 block of 1152 samples at
    // 44100 Hz is already 26 ms.
    EXPECT_NEAR(seconds, 2.0, 0.15);
    // A wrong sample rate or lost chunks would shift the pitch or break up the wave even where the
    // length still looks right.
    EXPECT_NEAR(toneFrequency(d.samples, d.sampleRate), 1000.0, 15.0);
}

}  // namespace

TEST_F(RecorderTest, EveryOutputAtEveryQualitySizeDecodesBack) {
    for (const Output& out : kOutputs) {
        for (const auto& size : kSizes) {
            const std::string what =
                std::string(out.name) + " " + std::to_string(size[0]) + "x" + std::to_string(size[1]);
            // The size goes in front, as in "320x240clip.avi", so the files stay distinct while
            // the extension, which helps to choose the codecs, stays last.
            const std::string path = file(std::to_string(size[0]) + "x" + std::to_string(size[1]) + out.name);
            const tAVInitParam param =
                makeParam(path, size[0], size[1], 44100, out.kind, out.field120, out.field124, 64000);
            {
                // Written the way its muxer wants: a program stream's buffers never run dry.
                FfmpegComplaints complaints;
                ASSERT_TRUE(recordTwoSeconds(param, 0xFFFFF000u)) << what;  // ticks wrap past 2^32 midway
                EXPECT_EQ(complaints.said(), "") << what;
            }
            // The watcher's scope has closed, so whatever the decoder logs does not count against
            // the recording.
            const DecodedFile d = decodeFile(path);
            EXPECT_EQ(d.videoCodec, out.video) << what;
            EXPECT_EQ(d.audioCodec, out.audio) << what;
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(d.container.rfind(out.demuxer, 0), 0u) << what << " read as " << d.container;
            expectTwoSecondClip(d, size[0], size[1], what);
        }
    }
}

// Kind and fields are the same for the three cases, so the picture size alone decides: H.263 has a
// fixed set of standard sizes, with 176x144 and 352x288 among them, and 320x240 gets MPEG-4.
TEST_F(RecorderTest, ThreeGpTakesH263OnlyAtItsSizes) {
    const struct {
        int w, h;
        AVCodecID video;
    } cases[] = {{176, 144, AV_CODEC_ID_H263}, {352, 288, AV_CODEC_ID_H263}, {320, 240, AV_CODEC_ID_MPEG4}};
    for (const auto& c : cases) {
        const std::string path = file(std::to_string(c.w) + ".3gp");
        ASSERT_TRUE(recordTwoSeconds(makeParam(path, c.w, c.h, 44100, 11, 4, 5, 64000), 1000));
        const DecodedFile d = decodeFile(path);
        EXPECT_EQ(d.videoCodec, c.video) << c.w << "x" << c.h;
        expectTwoSecondClip(d, c.w, c.h, path);
    }
}

// The kind is the same for the three files, so the differing codecs can only come from the
// extension. The bit rate passed, 176400, is 11025 samples times 16 bits, the rate of the raw
// sound.
TEST_F(RecorderTest, LowRateSoundModeUsesTheExtensionsCodecs) {
    // Kind 7 with 11025 Hz input: MP2 has no such rate and is fed resampled sound.
    const struct {
        const char* name;
        AVCodecID video, audio;
    } cases[] = {{"low.mpg", AV_CODEC_ID_MPEG1VIDEO, AV_CODEC_ID_MP2},
                 {"low.flv", AV_CODEC_ID_FLV1, AV_CODEC_ID_MP3},
                 {"low.avi", AV_CODEC_ID_MPEG4, AV_CODEC_ID_MP3}};
    for (const auto& c : cases) {
        const std::string path = file(c.name);
        ASSERT_TRUE(recordTwoSeconds(makeParam(path, 320, 240, 11025, 7, 2, 0, 176400), 5)) << c.name;
        const DecodedFile d = decodeFile(path);
        EXPECT_EQ(d.videoCodec, c.video) << c.name;
        EXPECT_EQ(d.audioCodec, c.audio) << c.name;
        expectTwoSecondClip(d, 320, 240, c.name);
    }
}

TEST_F(RecorderTest, FramesLandOnTheGridByTickCount) {
    // Ticks 0, 10, 40, 200 ms: the 10 ms frame shares slot 0 and is dropped, slots 2 to 4 repeat
    // the 40 ms frame.
    const std::string path = file("grid.mp4");
    const int w = 176, h = 144;
    const int handle = InitializeAVProcess(makeParam(path, w, h, 44100, 8, 2, 5, 64000));
    ASSERT_NE(handle, 0);
    ASSERT_EQ(StartAVProcess(handle), 1);
    const struct {
        // The first tick, 500, is the origin and a slot is 40 ms wide: 540 falls in slot 1 and 700
        // in slot 5, so the file holds six pictures.
        unsigned long tick;
        int number;
    } frames[] = {{500, 0}, {510, 1}, {540, 2}, {700, 3}};
    for (const auto& f : frames) {
        std::vector<char> rgb = numberedFrame(w, h, f.number);
        int size = static_cast<int>(rgb.size());
        // A picture that shares a taken slot still returns 1, because dropping it is no failure;
        // only the drop count shows it.
        EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, size, size, f.tick), 1);
    }
    EXPECT_EQ(StopAVProcess(handle), 1);
    // Has to be asked before the destroy, since a destroyed handle answers -1.
    EXPECT_EQ(dova::recorder::droppedFrames(handle), 1);
    EXPECT_EQ(DestroyAVProcess(handle), 1);
    const DecodedFile d = decodeFile(path);
    ASSERT_TRUE(d.ok) << d.error;
    std::vector<int> numbers;
    for (std::size_t i = 0; i < d.frames.size(); ++i) numbers.push_back(readFrameNumber(d, i));
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 2, 2, 2, 3}));
}

TEST_F(RecorderTest, RefusesBadRecordsAndLeavesNoFile) {
    const std::string good = file("ok.avi");
    struct Case {
        const char* what;
        void (*change)(tAVInitParam&);
    };
    // Each change is made to a fresh record that is otherwise valid, so a refusal points to that
    // change. The name without terminator fills the whole field, so reading it as a plain C string
    // would run on past its end.
    const Case cases[] = {
        {"odd width", [](tAVInitParam& p) { p.input.width = 321; }},
        {"zero height", [](tAVInitParam& p) { p.input.height = 0; }},
        {"32 bits per pixel", [](tAVInitParam& p) { p.input.bitsPerPixel = 32; }},
        {"no frame rate", [](tAVInitParam& p) { p.input.framesPerSecond = 0; }},
        {"8-bit sound", [](tAVInitParam& p) { p.input.bitsPerAudioSample = 8; }},
        {"five channels", [](tAVInitParam& p) { p.input.audioChannels = 5; }},
        {"name without terminator", [](tAVInitParam& p) { std::memset(p.fileName, 'a', sizeof p.fileName); }},
        {"empty name", [](tAVInitParam& p) { p.fileName[0] = 0; }},
        {"unknown kind and extension",
         [](tAVInitParam& p) {
             // Replaces ".avi" with an ending of equal length, so the name still fits. The kind
             // has to be unknown as well, because either one may be enough to choose the codecs.
             std::strcpy(p.fileName + std::strlen(p.fileName) - 4, ".xyz");
             p.output.codecKind = 3;
         }},
    };
    for (const Case& c : cases) {
        tAVInitParam p = makeParam(good, 320, 240, 44100, 8, 2, 5, 64000);
        c.change(p);
        EXPECT_EQ(InitializeAVProcess(p), 0) << c.what;
    }
    const std::string missingFolder = file("no/such/folder/clip.avi");
    EXPECT_EQ(InitializeAVProcess(makeParam(missingFolder, 320, 240, 44100, 8, 2, 5, 64000)), 0);
    // Also shows that the recorder did not create the missing folders for the last path.
    EXPECT_TRUE(fs::is_empty(m_dir));
}

TEST_F(RecorderTest, UnknownStoppedAndDestroyedHandlesFail) {
    std::vector<char> rgb = numberedFrame(320, 240, 1);
    std::vector<char> sound(3528, 0);
    int fsize = static_cast<int>(rgb.size());
    int asize = 3528;
    // Zero is what a failed initialize returns, so a caller that ignores the failure gets a
    // refusal from each later call.
    for (int bogus : {0, -1, 987654}) {
        EXPECT_EQ(StartAVProcess(bogus), 0);
        EXPECT_EQ(ProcessVideo(bogus, rgb.data(), nullptr, fsize, fsize, 0), 0);
        EXPECT_EQ(ProcessAudio(bogus, sound.data(), nullptr, asize, 0, 0), 0);
        EXPECT_EQ(StopAVProcess(bogus), 0);
        EXPECT_EQ(DestroyAVProcess(bogus), 0);
    }

    const int handle = InitializeAVProcess(makeParam(file("h.flv"), 320, 240, 44100, 10, 0, 0, 64000));
    ASSERT_GT(handle, 0);
    EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, fsize, fsize, 0), 0) << "not started";
    ASSERT_EQ(StartAVProcess(handle), 1);
    EXPECT_EQ(StartAVProcess(handle), 0) << "started twice";
    // One pixel of three bytes short of a full frame.
    int wrong = fsize - 3;
    EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, wrong, wrong, 0), 0) << "wrong frame size";
    EXPECT_EQ(ProcessVideo(handle, nullptr, nullptr, fsize, fsize, 0), 0) << "no frame";
    // An odd byte count would cut a 16-bit sample in half.
    int odd = 3527;
    EXPECT_EQ(ProcessAudio(handle, sound.data(), nullptr, odd, 0, 0), 0) << "odd chunk";
    EXPECT_EQ(ProcessAudio(handle, sound.data(), nullptr, asize, 0, 0), 1);
    EXPECT_EQ(asize, 3528) << "the chunk size is handed back unchanged";
    EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, fsize, fsize, 0), 1);
    EXPECT_EQ(StopAVProcess(handle), 1);
    // Stopping twice succeeds but destroying twice fails: the handle stays known until the destroy
    // removes it.
    EXPECT_EQ(StopAVProcess(handle), 1) << "a second stop does nothing";
    EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, fsize, fsize, 40), 0) << "stopped";
    EXPECT_EQ(DestroyAVProcess(handle), 1);
    EXPECT_EQ(DestroyAVProcess(handle), 0);
    EXPECT_EQ(ProcessVideo(handle, rgb.data(), nullptr, fsize, fsize, 80), 0) << "destroyed";
    // The value -1 keeps an unknown handle apart from a recording that dropped nothing, which
    // gives 0.
    EXPECT_EQ(dova::recorder::droppedFrames(handle), -1);

    const int next = InitializeAVProcess(makeParam(file("h2.flv"), 320, 240, 44100, 10, 0, 0, 64000));
    // Because numbers keep rising, a stale handle cannot reach a newer recording by accident.
    EXPECT_GT(next, handle) << "handles are not reused";
    ASSERT_EQ(StartAVProcess(next), 1);
    EXPECT_EQ(ProcessVideo(next, rgb.data(), nullptr, fsize, fsize, 0), 1);
    // The recording is deliberately still running here, neither stopped nor destroyed, so
    // finishing its file falls to the framework.
    EXPECT_EQ(DestroyFramework(), 1);
    EXPECT_EQ(StartAVProcess(next), 0) << "the framework's end forgets every recording";
    EXPECT_TRUE(decodeFile(file("h2.flv")).ok) << "and finishes its file";
}

// Pins the record's binary layout: adding, reordering or resizing a field ahead of these offsets
// makes it fail. It needs neither the folder nor the framework, hence the plain TEST.
TEST(RecorderParam, FieldsSitAtTheirByteOffsets) {
    tAVInitParam p;
    std::memset(&p, 0, sizeof p);
    p.input.width = 0x01020304;
    p.input.framesPerSecond = 25.0;
    p.output.codecKind = 11;
    p.output.audioBitRate = 64000;
    std::strcpy(p.fileName, "a.3gp");
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&p);
    // The value 0x01020304 has four different bytes, so this fixes both the offset and the
    // little-endian order.
    const std::uint8_t width[] = {4, 3, 2, 1};
    EXPECT_EQ(std::memcmp(raw + 40, width, 4), 0);
    double fps = 0;
    std::memcpy(&fps, raw + 56, 8);
    EXPECT_EQ(fps, 25.0);
    // The kind fits in one byte, so looking at the lowest byte of the field is enough.
    EXPECT_EQ(raw[100], 11);
    std::int32_t rate = 0;
    std::memcpy(&rate, raw + 172, 4);
    EXPECT_EQ(rate, 64000);
    EXPECT_STREQ(reinterpret_cast<const char*>(raw + 432), "a.3gp");
}

// A file that cannot be created is told apart from a missing encoder, with the reason.
TEST_F(RecorderTest, AFileThatCannotBeCreatedIsNamedAsTheCause) {
    std::FILE* f = std::fopen(file("not-a-folder").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    // A path that goes through a plain file cannot be opened whatever the user's rights, so this
    // also fails for root, where a folder without write permission would not.
    const std::string path = file("not-a-folder") + "/clip.mpg";
    // A sample rate of 0 is not the cause: the full disk test opens the same kind of record with a
    // usable path.
    EXPECT_EQ(InitializeAVProcess(makeParam(path, 320, 240, 0, 9, 0, 0, 0)), 0);
    const dova::recorder::OpenFailure failure = dova::recorder::lastOpenFailure();
    EXPECT_TRUE(failure.fileFault);
    EXPECT_NE(failure.reason.find(path), std::string::npos) << failure.reason;
    // A refused record is not the file's fault.
    EXPECT_EQ(InitializeAVProcess(makeParam(file("odd.mpg"), 321, 240, 0, 9, 0, 0, 0)), 0);
    // The answer describes the latest attempt, so the file fault recorded just before must not
    // linger.
    EXPECT_FALSE(dova::recorder::lastOpenFailure().fileFault);
}

// When the disk fills the recording says why, takes no more frames, and what reached the file
// before stays playable.
TEST_F(RecorderTest, AFullDiskEndsTheRecordingWithItsCauseAndKeepsWhatWasWritten) {
    for (const char* name : {"full.mpg", "full.avi", "full.flv"}) {
        SCOPED_TRACE(name);
        const std::string path = file(name);
        const std::string kind(name);
        const int codecKind = kind.ends_with(".avi") ? 8 : kind.ends_with(".flv") ? 10 : 9;
        const int handle = InitializeAVProcess(makeParam(path, 320, 240, 0, codecKind, 0, 0, 0));
        ASSERT_NE(handle, 0);
        ASSERT_EQ(StartAVProcess(handle), 1);
        // The file system has room for 300 KB: files grow no further (EFBIG rather than ENOSPC).
        struct rlimit saved {};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        // By default this signal ends the process when a write passes the limit. Once ignored, the
        // write fails with an error that the recorder can report, so this has to come before the
        // limit.
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        // Only the soft limit is lowered. The hard one stays, so the old value can be restored
        // without privileges.
        small.rlim_cur = 300 * 1024;
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        // Noise hardly compresses, so the file reaches 307200 bytes soon, and the fixed seed makes
        // each run feed the same pictures.
        std::mt19937 noise(7);
        std::vector<char> frame(320 * 240 * 3);
        std::string failure;
        // The failure arises while the recording writes, not in a given call, so it is polled
        // after each picture. The cap of 3000 pictures, 120 s of recording time, ends the loop if
        // no failure is ever reported.
        for (int i = 0; i < 3000 && failure.empty(); ++i) {
            for (char& c : frame) c = static_cast<char>(noise());
            int size = static_cast<int>(frame.size());
            ProcessVideo(handle, frame.data(), nullptr, size, size, static_cast<unsigned long>(i) * 40);
            // Pictures are fed far faster than real time; the pause after every eighth lets the
            // recording's thread catch up.
            if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            failure = dova::recorder::writeFailure(handle);
        }
        EXPECT_FALSE(failure.empty()) << "the recording never noticed the full disk";
        int size = static_cast<int>(frame.size());
        // The tick lies far beyond the last one the loop can reach, 2999 * 40 = 119960, so the
        // refusal is not about an old time stamp.
        EXPECT_EQ(ProcessVideo(handle, frame.data(), nullptr, size, size, 999999), 0);
        EXPECT_EQ(StopAVProcess(handle), 1);
        // The cause must survive the stop, so that a caller can still ask for it afterwards.
        EXPECT_FALSE(dova::recorder::writeFailure(handle).empty());
        EXPECT_EQ(DestroyAVProcess(handle), 1);
        // The limit stays until the destroy is done, so the file is finished on the full disk as
        // well. The signal handler comes back after the limit, when no write can raise the signal
        // for the lowered size.
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, oldHandler);
        const DecodedFile d = decodeFile(path);
        EXPECT_TRUE(d.ok) << d.error;
        EXPECT_GT(d.frames.size(), 0u);
    }
}

// No microphone (no sound at all) or one that goes quiet after 1 s: the file still carries a sound
// track as long as its pictures, silent where nothing came, in every container.
// A picture the encoder cannot squeeze to its nominal rate (a camera's noise, a busy scene) makes a
// stream larger than the bit rates the recording was opened with; a program stream's multiplexer
// must still carry it in time, with a microphone or without one.
TEST_F(RecorderTest, ABusyPictureIsMultiplexedInTime) {
    std::mt19937 random(7);
    for (const bool sound : {false, true}) {
        SCOPED_TRACE(sound ? "with sound" : "without sound");
        const std::string path = file(sound ? "busy-sound.mpg" : "busy.mpg");
        FfmpegComplaints complaints;
        const int handle = InitializeAVProcess(makeParam(path, 320, 240, 44100, 9, 0, 0, 64000));
        ASSERT_NE(handle, 0);
        ASSERT_EQ(StartAVProcess(handle), 1);
        std::vector<char> frame(320 * 240 * 3);
        // 1764 samples are 40 ms at 44100 Hz, one chunk per picture. They are zeros, as only the
        // presence of the sound matters here.
        std::vector<std::int16_t> chunk(1764, 0);
        for (int i = 0; i < 100; ++i) {
            for (char& b : frame) b = static_cast<char>(random());
            int size = static_cast<int>(frame.size());
            const auto tick = static_cast<unsigned long>(1000 + i * 40);
            EXPECT_EQ(ProcessVideo(handle, frame.data(), nullptr, size, size, tick), 1);
            int bytes = static_cast<int>(chunk.size() * 2);
            if (sound) {
                EXPECT_EQ(ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes, 0,
                                       tick),
                          1);
            }
        }
        EXPECT_EQ(StopAVProcess(handle), 1);
        EXPECT_EQ(DestroyAVProcess(handle), 1);
        // Read before decoding, because this watcher is still active while the file is decoded.
        // The cut at 400 characters keeps a flood of messages out of the test's output.
        EXPECT_EQ(complaints.said().substr(0, 400), "");
        const DecodedFile d = decodeFile(path);
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_GE(d.frames.size(), 99u);
    }
}

TEST_F(RecorderTest, SoundThatEndsBeforeThePicturesGoesOnAsSilenceToTheEnd) {
    for (const Output& out : kOutputs) {
        // 25 chunks of 40 ms are the first second of sound; 0 stands for no microphone.
        for (const int soundChunks : {0, 25}) {
            const std::string what =
                std::string(out.name) + " with " + std::to_string(soundChunks) + " chunks";
            SCOPED_TRACE(what);
            const std::string path = file(std::to_string(soundChunks) + out.name);
            // Without a microphone the sound still goes along with the pictures, so a program stream's
            // multiplexer interleaves them and its buffers never run dry.
            FfmpegComplaints complaints;
            const int handle = InitializeAVProcess(
                makeParam(path, 320, 240, 44100, out.kind, out.field120, out.field124, 64000));
            ASSERT_NE(handle, 0);
            ASSERT_EQ(StartAVProcess(handle), 1);
            // Counts on across chunks, so the sine has no jump at chunk borders.
            long long sample = 0;
            for (int i = 0; i < 50; ++i) {
                const auto tick = static_cast<unsigned long>(1000 + i * 40);
                std::vector<char> frame = numberedFrame(320, 240, i);
                int size = static_cast<int>(frame.size());
                EXPECT_EQ(ProcessVideo(handle, frame.data(), nullptr, size, size, tick), 1);
                if (i >= soundChunks) continue;
                std::vector<std::int16_t> chunk(1764);
                for (auto& v : chunk)
                    v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * sample++ / 44100));
                int bytes = static_cast<int>(chunk.size() * 2);
                EXPECT_EQ(ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes, 0,
                                       tick),
                          1);
            }
            EXPECT_EQ(StopAVProcess(handle), 1);
            EXPECT_EQ(DestroyAVProcess(handle), 1);
            EXPECT_EQ(complaints.said(), "");
            const DecodedFile d = decodeFile(path);
            ASSERT_TRUE(d.ok) << d.error;
            EXPECT_EQ(d.audioCodec, out.audio);
            ASSERT_GT(d.sampleRate, 0);
            EXPECT_NEAR(static_cast<double>(d.samples.size()) / d.sampleRate, 2.0, 0.15);
            // The last half second is silent; with sound, the first half second holds the tone.
            const std::size_t half = static_cast<std::size_t>(d.sampleRate) / 2;
            // Keeps both windows below inside the samples and the unsigned subtraction from
            // wrapping.
            ASSERT_GT(d.samples.size(), 3 * half);
            int loudEnd = 0, loudStart = 0;
            // The tone stops at 1 s and this window starts near 1.5 s, so codec delay cannot carry
            // the tone into it.
            for (std::size_t i = d.samples.size() - half; i < d.samples.size(); ++i)
                loudEnd = std::max(loudEnd, std::abs(static_cast<int>(d.samples[i])));
            // Skips the first eighth of a second, where a codec's start-up delay may still be
            // silent.
            for (std::size_t i = half / 4; i < half; ++i)
                loudStart = std::max(loudStart, std::abs(static_cast<int>(d.samples[i])));
            // The tone's peak is 8000, so 300 admits only coding noise, while 4000 asks for at
            // least half the tone's strength.
            EXPECT_LT(loudEnd, 300);
            if (soundChunks > 0) {
                EXPECT_GT(loudStart, 4000);
            }
        }
    }
}

// A microphone's sound comes somewhat after the pictures it goes with (its own buffering): the
// silence that stands in for missing sound is never put before it, so the sound stays in step
// with the pictures from the start.
TEST_F(RecorderTest, AMicrophonesDelayGetsNoSilenceBeforeItsSound) {
    for (const Output& out : {kOutputs[0], kOutputs[4]}) {  // MPEG with MP2, MP4 with AAC
        SCOPED_TRACE(out.name);
        const std::string path = file(out.name);
        const int handle = InitializeAVProcess(
            makeParam(path, 176, 144, 44100, out.kind, out.field120, out.field124, 64000));
        ASSERT_NE(handle, 0);
        ASSERT_EQ(StartAVProcess(handle), 1);
        // 2 s of pictures (fewer than the queue holds, so none is refused), the sound 0.6 s behind them.
        constexpr int kFrames = 50, kLateBy = 15;
        long long sample = 0;
        // Stamps each chunk with the tick at which it arrives, as a late microphone would: the
        // first comes at 1600, although the first picture came at 1000.
        auto feedSound = [&](unsigned long tick) {
            std::vector<std::int16_t> chunk(1764);
            for (auto& v : chunk)
                v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * sample++ / 44100));
            int bytes = static_cast<int>(chunk.size() * 2);
            EXPECT_EQ(
                ProcessAudio(handle, reinterpret_cast<const char*>(chunk.data()), nullptr, bytes, 0, tick),
                1);
        };
        // Runs 65 passes: pictures in 0 to 49 and sound in 15 to 64, so both add up to 2 s.
        for (int i = 0; i < kFrames + kLateBy; ++i) {
            const auto tick = static_cast<unsigned long>(1000 + i * 40);
            if (i < kFrames) {
                std::vector<char> frame = numberedFrame(176, 144, i % 64);
                int size = static_cast<int>(frame.size());
                EXPECT_EQ(ProcessVideo(handle, frame.data(), nullptr, size, size, tick), 1);
            }
            if (i >= kLateBy) feedSound(tick);
        }
        EXPECT_EQ(StopAVProcess(handle), 1);
        EXPECT_EQ(DestroyAVProcess(handle), 1);
        const DecodedFile d = decodeFile(path);
        ASSERT_TRUE(d.ok) << d.error;
        ASSERT_GT(d.sampleRate, 0);
        // The first sample above a quarter of the tone's peak marks its start, since coding noise
        // before it stays far lower.
        const auto loud =
            std::find_if(d.samples.begin(), d.samples.end(), [](std::int16_t s) { return s > 2000; });
        ASSERT_NE(loud, d.samples.end());
        // Silence filled in for the delay would move the start to about 0.6 s; the 0.1 s allowed
        // covers the codec's own delay.
        EXPECT_LT(static_cast<double>(loud - d.samples.begin()) / d.sampleRate, 0.1)
            << "the tone starts late";
        // The late sound must not lengthen the track either: 0.6 s of added silence would give 2.6
        // s.
        EXPECT_NEAR(static_cast<double>(d.samples.size()) / d.sampleRate, 2.0, 0.15);
    }
}
