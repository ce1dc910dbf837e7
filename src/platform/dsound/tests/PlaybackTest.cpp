// Playback on SDL's "disk" driver: what the device plays is read back from
// the file it writes (44100 Hz stereo 16-bit) and measured.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsound/SoundManager.h"
#include "dsound/dsound.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The rate the device is set to, and so the rate of the recording. Sample positions are turned
// into milliseconds with it.
constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// Writes the low 16 bits, low byte first as WAV files need. A negative sample cast to unsigned
// keeps its two's complement form: -2 becomes the bytes FE FF.
void put16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, unsigned v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// Describes one test sound. The tag and bits choose how the samples are encoded, while hz and ms
// are what the recording is later measured against.
struct Tone {
    int tag;  // 1 PCM, 3 float, 0x11 IMA ADPCM (4 bits, mono)
    int bits;
    int channels;
    int rate;
    double hz;
    int ms;
};

// Samples of a sine at half scale, the same on every channel.
std::string toneSamples(const Tone& t) {
    std::string s;
    // Whole frames only: 250 ms at 22050 Hz give 5512, with the half frame dropped.
    const int frames = t.rate * t.ms / 1000;
    for (int i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * kPi * t.hz * i / t.rate);
        for (int c = 0; c < t.channels; ++c) {
            if (t.tag == 3) {
                float f = static_cast<float>(v);
                unsigned u;
                // Copies the bit pattern of the float; a cast would convert its value to an
                // integer.
                std::memcpy(&u, &f, 4);
                put32(s, u);
            } else if (t.bits == 8) {
                // 8-bit WAV samples are unsigned with silence at 128, so the peak of 0.5 becomes
                // 64 + 128 = 192.
                s += static_cast<char>(static_cast<int>(std::lround(v * 127)) + 128);
            } else if (t.bits == 16) {
                put16(s, static_cast<unsigned>(static_cast<int>(std::lround(v * 32767))));
            } else if (t.bits == 24) {
                // Three bytes, lowest first: the peak rounds to 4194304, which is written as 00 00
                // 40.
                const auto x = static_cast<unsigned>(static_cast<int>(std::lround(v * 8388607)));
                put16(s, x & 0xFFFF);
                s += static_cast<char>((x >> 16) & 0xFF);
            } else {
                put32(s, static_cast<unsigned>(static_cast<int>(std::lround(v * 2147483647.0))));
            }
        }
    }
    return s;
}

// Builds a WAV file that can be damaged on purpose. A smaller fmtSize cuts the end off the format
// chunk, and dataSizeDelta makes the data chunk claim more or fewer bytes than follow. The
// defaults give a consistent file.
std::string wavFile(int tag, int bits, int channels, int rate, const std::string& data, unsigned fmtSize = 16,
                    long dataSizeDelta = 0) {
    std::string fmt;
    put16(fmt, static_cast<unsigned>(tag));
    put16(fmt, static_cast<unsigned>(channels));
    put32(fmt, static_cast<unsigned>(rate));
    put32(fmt, static_cast<unsigned>(rate * channels * bits / 8));
    put16(fmt, static_cast<unsigned>(channels * bits / 8));
    put16(fmt, static_cast<unsigned>(bits));
    // The fields take 16 bytes, so a size of 12 drops the block align and the bits per sample. A
    // larger size adds no bytes.
    fmt.resize(std::min<size_t>(fmt.size(), fmtSize));
    std::string s = "RIFF";
    // Counts what follows this field: 4 bytes for WAVE, two chunk headers of 8 and the two bodies.
    // It uses the real sizes, so a false data size shows up in the data chunk alone.
    put32(s, static_cast<unsigned>(4 + 8 + fmt.size() + 8 + data.size()));
    s += "WAVEfmt ";
    put32(s, fmtSize);
    s += fmt;
    s += "data";
    put32(s, static_cast<unsigned>(static_cast<long>(data.size()) + dataSizeDelta));
    s += data;
    return s;
}

// Mono IMA ADPCM of the tone in 256-byte blocks (505 samples each).
std::string imaAdpcmFile(const Tone& t) {
    // Moves the step index after each code. Codes for small differences lower it by 1 and codes
    // for large ones raise it by up to 8; the second half repeats the first because bit 8 is only
    // the sign.
    static const int kIndex[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};
    static const int kStep[89] = {
        7,    8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,    25,   28,
        31,   34,    37,    41,    45,    50,    55,    60,    66,    73,    80,    88,    97,    107,  118,
        130,  143,   157,   173,   190,   209,   230,   253,   279,   307,   337,   371,   408,   449,  494,
        544,  598,   658,   724,   796,   876,   963,   1060,  1166,  1282,  1411,  1552,  1707,  1878, 2066,
        2272, 2499,  2749,  3024,  3327,  3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845, 8630,
        9493, 10442, 11487, 12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
    // Each block has a 4-byte header holding one sample, then two samples per byte: (256 - 4) * 2
    // + 1 = 505.
    constexpr int kBlock = 256, kPerBlock = (kBlock - 4) * 2 + 1;
    const int frames = t.rate * t.ms / 1000;
    // Rounded up to full blocks, with zeros after the tone. 5512 frames take 11 blocks or 5555
    // samples, so 43 silent samples follow, too quiet to count in the measured length.
    std::vector<int> pcm(static_cast<size_t>((frames + kPerBlock - 1) / kPerBlock * kPerBlock), 0);
    for (int i = 0; i < frames; ++i)
        pcm[static_cast<size_t>(i)] =
            static_cast<int>(std::lround(16383 * std::sin(2 * kPi * t.hz * i / t.rate)));
    std::string data;
    // Carries on from block to block. Each header stores the current value, so a decoder starts
    // the block with the same step as this encoder.
    int index = 0;
    for (size_t b = 0; b < pcm.size(); b += kPerBlock) {
        // The first sample of a block is stored exactly, which also ends any error built up in the
        // block before.
        int predicted = pcm[b];
        put16(data, static_cast<unsigned>(predicted));
        data += static_cast<char>(index);
        data += '\0';
        unsigned char byte = 0;
        for (int k = 1; k < kPerBlock; ++k) {
            // The difference is taken from the decoded value and not from the previous input
            // sample, so coding errors are corrected by later codes instead of adding up.
            int diff = pcm[b + static_cast<size_t>(k)] - predicted, code = 0, step = kStep[index];
            if (diff < 0) {
                code = 8;
                diff = -diff;
            }
            // Rebuilds the change a decoder will make from the code, starting with an eighth of
            // the step. With step 7 and a difference of 10, delta starts at 0, bit 4 takes 7, bit
            // 2 takes 3 and bit 1 takes nothing. The code is 6, the prediction rises by 10 and the
            // index by 6.
            int delta = step >> 3;
            for (int bit = 4; bit; bit >>= 1, step >>= 1)
                if (diff >= step) {
                    code |= bit;
                    diff -= step;
                    delta += step;
                }
            // Clamped just as a decoder does it; without this the two predictions would part at
            // the ends of the range.
            predicted = std::clamp(predicted + (code & 8 ? -delta : delta), -32768, 32767);
            index = std::clamp(index + kIndex[code], 0, 88);
            // Odd samples go into the low half of a byte and even ones into the high half. A block
            // has 504 codes after its header, so no half byte is left over.
            if (k % 2) {
                byte = static_cast<unsigned char>(code);
            } else {
                data += static_cast<char>(byte | code << 4);
            }
        }
    }
    std::string s = "RIFF";
    put32(s, static_cast<unsigned>(4 + 8 + 20 + 8 + data.size()));
    s += "WAVEfmt ";
    put32(s, 20);
    put16(s, 0x11);
    put16(s, 1);
    put32(s, static_cast<unsigned>(t.rate));
    // Bytes per second of the compressed data: 22050 * 256 / 505 gives 11177.
    put32(s, static_cast<unsigned>(t.rate * kBlock / kPerBlock));
    put16(s, kBlock);
    put16(s, 4);
    // Two more bytes of format data follow, holding the samples per block. They bring the chunk to
    // the 20 bytes declared above.
    put16(s, 2);
    put16(s, kPerBlock);
    s += "data";
    put32(s, static_cast<unsigned>(data.size()));
    return s + data;
}

// For ADPCM only the rate, pitch and length are used, since that encoder writes mono 4-bit data
// whatever the other fields say.
std::string toneFile(const Tone& t) {
    if (t.tag == 0x11) return imaAdpcmFile(t);
    return wavFile(t.tag, t.bits, t.channels, t.rate, toneSamples(t));
}

// A stretch of sound, timed from the start of the recording.
struct Segment {
    double startMs, lengthMs;
};

// What the device played: left and right channels as -1..1.
struct Played {
    // One entry per recorded frame in each, so an index means the same moment in both.
    std::vector<float> left, right;

    // Runs of sound on one channel (gaps under 2 ms joined, so zero crossings don't split them).
    std::vector<Segment> segments(bool rightChannel = false) const {
        const auto& x = rightChannel ? right : left;
        std::vector<Segment> out;
        // A negative start means that no run is open. last is the latest loud sample, so the quiet
        // tail of a run is left out of its length.
        long start = -1, last = -1;
        for (long i = 0; i < static_cast<long>(x.size()); ++i) {
            if (std::fabs(x[static_cast<size_t>(i)]) < 0.05f) continue;
            // 44100 / 500 is 88 samples, just under 2 ms. A run is closed only when the next loud
            // sample turns up, so the final one has to be added after the loop.
            if (start >= 0 && i - last > kRate / 500) {
                out.push_back({start * 1000.0 / kRate, (last - start + 1) * 1000.0 / kRate});
                start = -1;
            }
            if (start < 0) start = i;
            last = i;
        }
        if (start >= 0) out.push_back({start * 1000.0 / kRate, (last - start + 1) * 1000.0 / kRate});
        return out;
    }
    // Rising zero crossings per second inside a segment.
    double frequency(const Segment& s) const {
        const auto a = static_cast<size_t>(s.startMs * kRate / 1000),
                   n = static_cast<size_t>(s.lengthMs * kRate / 1000);
        int crossings = 0;
        // Starts one sample in because each step looks back at the one before. The bound on the
        // size guards against a segment rounded past the end. A crossing at the edge can be
        // missed: 440 Hz for 200 ms has about 88, so one lost is near 1%, inside the 2% the tests
        // allow.
        for (size_t i = a + 1; i < a + n && i < left.size(); ++i)
            if (left[i - 1] < 0 && left[i] >= 0) ++crossings;
        return crossings * 1000.0 / s.lengthMs;
    }
    float peak(bool rightChannel) const {
        float p = 0;
        for (float v : rightChannel ? right : left) p = std::max(p, std::fabs(v));
        return p;
    }
};

// Gives each test its own directory, recording file and initialized manager. A test plays sounds,
// waits until they end, deletes them and calls finish, which closes the device and returns what
// was recorded. Silence from playOn between two plays keeps them apart as separate segments.
class Playback : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run at the same time from sharing a
        // recording.
        m_dir = fs::temp_directory_path() / ("dova-playback-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_output = (m_dir / "played.raw").string();
        ::setenv("SDL_DISKAUDIOFILE", m_output.c_str(), 1);
        ASSERT_EQ(m_manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
        // finish reads the file as 16-bit stereo frames at this rate, so another format here would
        // spoil the measurements.
        ASSERT_EQ(m_manager.setPrimaryBufferFormat(2, kRate, 16), S_OK);
    }
    void TearDown() override {
        // Released before the directory is removed, so that the device is no longer using its file
        // there.
        m_manager.release();
        fs::remove_all(m_dir);
    }

    std::wstring write(const std::string& name, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before its path is returned.
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return (m_dir / name).wstring();
    }
    // Returns false after 5 seconds. Quiet means that no buffer is playing any more; the device
    // may still have mixed sound to write, which is why finish lets it run on.
    static bool waitUntilQuiet(const CSound& sound) {
        const auto end = std::chrono::steady_clock::now() + 5s;
        while (sound.isSoundPlaying()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }
    // Lets the device play on for a while by its own count: its file grows by that much (a busy
    // machine's device may play nothing for longer than a sleep). What the device and the file's
    // buffer held already, up to some 100 ms, comes first: a gap is heard as at least the rest.
    void playOn(std::chrono::milliseconds length) {
        const auto size = [&] {
            // A file that can't be measured, such as one not made yet, counts as size 0 instead of
            // throwing.
            std::error_code error;
            const auto n = fs::file_size(m_output, error);
            return error ? std::uintmax_t{0} : n;
        };
        // Frames are 4 bytes. For 60 ms the file must grow by 160 * 44100 / 1000 * 4 = 28224
        // bytes, which includes the 100 ms allowance.
        const std::uintmax_t until =
            size() + static_cast<std::uintmax_t>(length.count() + 100) * kRate / 1000 * 4;
        // When this limit passes the wait ends without a failure; the checks on the recording have
        // to notice it.
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (size() < until && std::chrono::steady_clock::now() < limit) std::this_thread::sleep_for(5ms);
    }
    // Closes the device (after the last mixed block is written) and reads its file.
    Played finish() {
        // Skipped once the manager is released: the file no longer grows for it then, and the wait
        // would run to its 10-second limit.
        if (m_manager.getDirectSound()) playOn(120ms);
        m_manager.release();
        std::ifstream in(m_output, std::ios::binary);
        std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        Played p;
        // Left and right alternate as 2-byte samples. An incomplete frame at the end is dropped.
        for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
            std::int16_t l, r;
            std::memcpy(&l, &bytes[i], 2);
            std::memcpy(&r, &bytes[i + 2], 2);
            // Dividing by 32768 maps the lowest sample to exactly -1 and the highest to just under
            // 1.
            p.left.push_back(l / 32768.0f);
            p.right.push_back(r / 32768.0f);
        }
        return p;
    }

    fs::path m_dir;
    std::string m_output;
    CSoundManager m_manager;
};

TEST_F(Playback, EveryWaveFormPlaysItsToneForItsLength) {
    const Tone tones[] = {
        {1, 8, 1, 11025, 440, 250},   {1, 8, 2, 22050, 660, 200},  {1, 16, 1, 22050, 500, 250},
        {1, 16, 2, 44100, 880, 200},  {1, 24, 2, 32000, 440, 200}, {1, 32, 1, 16000, 300, 250},
        {3, 32, 1, 44100, 1000, 200}, {3, 32, 2, 11025, 440, 200}, {0x11, 4, 1, 22050, 440, 250},
    };
    for (const Tone& t : tones) {
        SCOPED_TRACE(::testing::Message() << "tag " << t.tag << ", " << t.bits << " bits, " << t.channels
                                          << " ch, " << t.rate << " Hz");
        // A fresh device per tone: its file then holds this tone only.
        ASSERT_EQ(m_manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
        // Needed again in each round, because the format set in SetUp belonged to the object that
        // initialize has just replaced.
        ASSERT_EQ(m_manager.setPrimaryBufferFormat(2, kRate, 16), S_OK);
        CSound* sound = nullptr;
        // The path is a temporary that lives to the end of the full statement, so the pointer
        // stays valid throughout create.
        ASSERT_EQ(m_manager.create(&sound, write("tone.wav", toneFile(t)).c_str()), S_OK);
        ASSERT_NE(sound, nullptr);
        EXPECT_EQ(sound->play(0, 0, 0, -1, 0), S_OK);
        EXPECT_TRUE(waitUntilQuiet(*sound));
        delete sound;
        Played p = finish();
        auto segments = p.segments();
        // A second segment would mean a break in the tone or a stray noise.
        ASSERT_EQ(segments.size(), 1u);
        EXPECT_NEAR(segments[0].lengthMs, t.ms, 4.0);
        EXPECT_NEAR(p.frequency(segments[0]), t.hz, t.hz * 0.02);
        EXPECT_NEAR(p.peak(false), 0.5f, 0.05f);
        // The right channel must be as loud as the left for the mono files too.
        EXPECT_NEAR(p.peak(true), 0.5f, 0.05f);
    }
}

// A movie's sound has a playback object of its own beside the program's sound manager: both are
// heard, on the one device that drivers such as "disk" and "dummy" can open.
TEST_F(Playback, EveryPlaybackObjectIsHeardOnTheOneDevice) {
    const std::uint64_t before = dova::dsound::mixedFrames();
    IDirectSound8* second = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &second, nullptr), DS_OK);
    ASSERT_EQ(second->SetCooperativeLevel(nullptr, DSSCL_PRIORITY), DS_OK);
    DSBUFFERDESC primaryDesc{};
    primaryDesc.dwSize = sizeof primaryDesc;
    primaryDesc.dwFlags = DSBCAPS_PRIMARYBUFFER;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(second->CreateSoundBuffer(&primaryDesc, &primary, nullptr), DS_OK);
    // The same format as the manager's device, so both objects agree on the rate and the frame
    // size.
    WAVEFORMATEX deviceFormat{WAVE_FORMAT_PCM, 2, kRate, kRate * 4, 4, 16, 0};
    EXPECT_EQ(primary->SetFormat(&deviceFormat), DS_OK);
    primary->Release();

    // Made at the device's rate: 300 ms are 13230 frames, or 26460 bytes of mono 16-bit data.
    const std::string movieTone = toneSamples({1, 16, 1, kRate, 660, 300});
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = static_cast<DWORD>(movieTone.size());
    desc.lpwfxFormat = &mono;
    IDirectSoundBuffer* movie = nullptr;
    ASSERT_EQ(second->CreateSoundBuffer(&desc, &movie, nullptr), DS_OK);
    void* p1 = nullptr;
    DWORD n1 = 0;
    ASSERT_EQ(movie->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    // n1 is the whole buffer, which was created with exactly the size of this string.
    std::memcpy(p1, movieTone.data(), n1);
    movie->Unlock(p1, n1, nullptr, 0);

    // The manager's sound first, then the other object's while the manager's device is still open.
    CSound* pop = nullptr;
    ASSERT_EQ(m_manager.create(&pop, write("pop.wav", toneFile({1, 16, 1, 22050, 440, 200})).c_str()), S_OK);
    ASSERT_EQ(pop->play(0, 0, 0, -1, 0), S_OK);
    // The first tone must be over before the second starts. Overlapping, they would be recorded as
    // one segment with a mixed pitch.
    EXPECT_TRUE(waitUntilQuiet(*pop));
    ASSERT_EQ(movie->Play(0, 0, 0), DS_OK);
    const auto end = std::chrono::steady_clock::now() + 5s;
    for (DWORD status = DSBSTATUS_PLAYING; status & DSBSTATUS_PLAYING;) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "still playing";
        std::this_thread::sleep_for(5ms);
        ASSERT_EQ(movie->GetStatus(&status), DS_OK);
    }
    movie->Release();
    second->Release();
    delete pop;
    // Read before finish, while the two plays are the only sounds since the count was first taken.
    const std::uint64_t mixed = dova::dsound::mixedFrames() - before;
    const Played p = finish();
    const auto segments = p.segments();
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_NEAR(segments[0].lengthMs, 200, 4.0);
    EXPECT_NEAR(p.frequency(segments[0]), 440, 440 * 0.02);
    EXPECT_NEAR(segments[1].lengthMs, 300, 4.0);
    EXPECT_NEAR(p.frequency(segments[1]), 660, 660 * 0.02);
    // 200 ms and 300 ms make 22050 frames at the device's rate, with 2% or 441 frames of
    // tolerance.
    EXPECT_NEAR(static_cast<double>(mixed), kRate * 0.5, kRate * 0.5 * 0.02);
}

TEST_F(Playback, DamagedFilesMakeNoSound) {
    const std::string pcm = toneSamples({1, 16, 1, 22050, 440, 50});
    std::string notWave = wavFile(1, 16, 1, 22050, pcm);
    // Overwrites the form type at offset 8 and leaves the rest of the file intact.
    notWave.replace(8, 4, "AVI ");
    std::string badChannels = wavFile(1, 16, 0, 22050, pcm);
    // Each case has one kind of damage, and its label is added to any failure message.
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"header only", "RIFF"},
        {"not WAVE", notWave},
        {"data size past the end", wavFile(1, 16, 1, 22050, pcm, 16, 2)},
        {"truncated file", wavFile(1, 16, 1, 22050, pcm).substr(0, 44 + pcm.size() / 2)},
        {"short format chunk", wavFile(1, 16, 1, 22050, pcm, 12)},
        {"no samples", wavFile(1, 16, 1, 22050, "")},
        {"unknown format tag", wavFile(0x55, 16, 1, 22050, pcm)},
        {"no channels", badChannels},
        {"12-bit samples", wavFile(1, 12, 1, 22050, pcm)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as a non-null value that is never dereferenced, so the check for null proves that
        // create cleared it.
        CSound* sound = reinterpret_cast<CSound*>(1);
        HRESULT hr = m_manager.create(&sound, write("bad.wav", c.bytes).c_str());
        // Failure codes are negative. The test doesn't fix which one, since the cases are refused
        // at different steps of loading and buffer creation.
        EXPECT_LT(hr, 0);
        EXPECT_EQ(sound, nullptr);
    }
    CSound* sound = reinterpret_cast<CSound*>(1);
    EXPECT_LT(m_manager.create(&sound, (m_dir / "missing.wav").wstring().c_str()), 0);
    EXPECT_EQ(sound, nullptr);
    EXPECT_EQ(m_manager.create(nullptr, L"x.wav"), E_INVALIDARG);
    const std::wstring good = write("good.wav", wavFile(1, 16, 1, 22050, pcm));
    // The file is a good one, so the buffer count of 0 is the reason for the refusal.
    EXPECT_EQ(m_manager.create(&sound, good.c_str(), 0, DSGUID{}, 0), E_INVALIDARG);
    m_manager.release();
    EXPECT_EQ(m_manager.create(&sound, good.c_str()), CO_E_NOTINITIALIZED);
    EXPECT_EQ(sound, nullptr);
    // The manager is already released, so this only reads the file. One that was never made reads
    // as empty and gives no segments.
    EXPECT_TRUE(finish().segments().empty());
}

TEST_F(Playback, DeletingAPlayingSoundSilencesIt) {
    // 100 ms hold 2205 frames and exactly 44 cycles of 440 Hz, so the loop joins its own start
    // without a jump.
    const std::wstring path = write("loop.wav", toneFile({1, 16, 1, 22050, 440, 100}));
    for (int round = 0; round < 3; ++round) {
        CSound* sound = nullptr;
        // Two buffers, so that the second play below finds an idle one while the first is looping.
        ASSERT_EQ(m_manager.create(&sound, path.c_str(), 0, DSGUID{}, 2), S_OK);
        const std::uint64_t before = dova::dsound::mixedFrames();
        ASSERT_EQ(sound->play(0, DSBPLAY_LOOPING), S_OK);
        ASSERT_EQ(sound->play(0, DSBPLAY_LOOPING), S_OK);  // the second buffer, overlapping
        // Deleted once the mixer has taken 60 ms of both (a busy machine's mixer may take nothing
        // in 60 ms of the clock).
        const auto limit = std::chrono::steady_clock::now() + 10s;
        // The count rises for each buffer that is mixed, hence the factor of 2: 2 * 44100 * 60 /
        // 1000 = 5292 frames.
        while (dova::dsound::mixedFrames() - before < 2 * kRate * 60 / 1000 &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(2ms);
        EXPECT_TRUE(sound->isSoundPlaying());
        // Deleted while both buffers loop. Looping sounds never end by themselves, so silence
        // afterwards can only come from the delete.
        delete sound;
    }
    Played p = finish();
    auto segments = p.segments();
    // The number of segments isn't fixed, because rounds less than 2 ms apart are joined into one.
    ASSERT_FALSE(segments.empty());
    // Two loops of the same tone add up to full scale and are clipped, not wrapped.
    EXPECT_NEAR(p.peak(false), 1.0f, 0.01f);
    // Nothing after the last delete: the end of the recording is silent.
    const double totalMs = p.left.size() * 1000.0 / kRate;
    // finish lets the device run on after the last delete, so more than 60 ms of silence must
    // close the recording.
    EXPECT_LT(segments.back().startMs + segments.back().lengthMs, totalMs - 60);
}

TEST_F(Playback, ReplayAfterTheEndAfterStopAndAfterReset) {
    CSound* made = nullptr;
    ASSERT_EQ(m_manager.create(&made, write("tone.wav", toneFile({1, 16, 1, 22050, 440, 200})).c_str()),
              S_OK);
    // Deleted on every way out: a sound left playing would keep the device (and its file) for the next case.
    std::unique_ptr<CSound> sound(made);
    IDirectSoundBuffer* buffer = sound->getBuffer(0);
    ASSERT_NE(buffer, nullptr);
    // Starts at 1 so that the 0 expected below has to come from the call.
    DWORD position = 1;

    // Played to the end, then again: the end rewinds.
    ASSERT_EQ(sound->play(), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    EXPECT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 0u);
    // Puts enough silence after the play for the next one to be recorded as a segment of its own.
    playOn(60ms);
    ASSERT_EQ(sound->play(), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    playOn(60ms);

    // Plays it and waits until the mixer has taken some of it (its position moved). False when it was
    // heard whole first: a busy machine may not run this thread again within the tone's 200 ms.
    const auto startAndPlaySome = [&] {
        EXPECT_EQ(sound->play(), S_OK);
        std::this_thread::sleep_for(80ms);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (;;) {
            const bool playing = sound->isSoundPlaying();
            DWORD at = 0;
            // The end of a play rewinds to 0, so a position above 0 means that the buffer is
            // partway through.
            if (buffer->GetCurrentPosition(&at, nullptr) == DS_OK && at > 0) return true;
            // Two outcomes share this false: the tone has ended, or 10 seconds passed without
            // progress. Callers tell them apart by asking whether the sound is still playing.
            if (!playing || std::chrono::steady_clock::now() > limit) return false;
            std::this_thread::sleep_for(2ms);
        }
    };

    // Stopped midway, it keeps its place and goes on from there. Whether the stop came midway is
    // read after it: a busy machine may not run this thread again before the last of the tone was
    // mixed. Plays that went (nearly) to their end first are tried again and counted.
    int endedFirst = 0;
    for (;;) {
        if (!startAndPlaySome()) {
            ASSERT_FALSE(sound->isSoundPlaying()) << "the mixer took none of it in 10 s";
        }
        EXPECT_EQ(sound->stop(), S_OK);
        EXPECT_FALSE(sound->isSoundPlaying());
        // Read after the stop, when the position can no longer move. A 0 means that the tone
        // reached its end first and there is no place to resume from.
        EXPECT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
        if (position > 0) break;
        // The fifth attempt that ends too early fails the test, so the loop can't run forever.
        ASSERT_LT(++endedFirst, 5) << "never stopped midway";
        playOn(60ms);
    }
    playOn(60ms);
    ASSERT_EQ(sound->play(), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    playOn(60ms);

    // Stopped (or ended) and reset, it starts over.
    if (!startAndPlaySome()) {
        ASSERT_FALSE(sound->isSoundPlaying()) << "the mixer took none of it in 10 s";
    }
    EXPECT_EQ(sound->stop(), S_OK);
    // This rewinds the sound's buffers. The reset with a dot further down belongs to the
    // unique_ptr and deletes the sound.
    EXPECT_EQ(sound->reset(), S_OK);
    EXPECT_EQ(buffer->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 0u);
    playOn(60ms);
    ASSERT_EQ(sound->play(), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    sound.reset();

    auto s = finish().segments();
    // Six plays are recorded: two whole, the stopped one, its rest, the one stopped before the
    // reset, and the last.
    ASSERT_EQ(s.size(), 6u + static_cast<size_t>(endedFirst));
    EXPECT_NEAR(s[0].lengthMs, 200, 4);
    EXPECT_NEAR(s[1].lengthMs, 200, 4);
    // What was mixed ahead of the stop is heard, nothing is played twice
    // and little is skipped.
    const Segment& stopped = s[s.size() - 4];
    const Segment& rest = s[s.size() - 3];
    EXPECT_NEAR(stopped.lengthMs + rest.lengthMs, 200, 50);
    // The two parts together may not exceed the 200 ms tone by 5 ms or more, so a part played
    // twice would show.
    EXPECT_LT(stopped.lengthMs + rest.lengthMs, 205);
    EXPECT_NEAR(s.back().lengthMs, 200, 4);
}

TEST_F(Playback, VolumeFrequencyAndPanNeedTheirControls) {
    const std::wstring path = write("tone.wav", toneFile({1, 16, 1, 22050, 500, 150}));
    CSound* plain = nullptr;
    ASSERT_EQ(m_manager.create(&plain, path.c_str()), S_OK);
    EXPECT_EQ(plain->play(0, 0, -600, -1, 0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->play(0, 0, 0, 11025, 0), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->play(0, 0, 0, -1, DSBPAN_LEFT), DSERR_CONTROLUNAVAIL);
    // Each refusal comes before a buffer is started.
    EXPECT_FALSE(plain->isSoundPlaying());
    // The buffer itself refuses too, so going round play doesn't help.
    EXPECT_EQ(plain->getBuffer(0)->SetVolume(-600), DSERR_CONTROLUNAVAIL);
    delete plain;

    CSound* made = nullptr;
    ASSERT_EQ(
        m_manager.create(&made, path.c_str(), DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN),
        S_OK);
    std::unique_ptr<CSound> sound(made);
    // This sound has the controls, so play's own check passes and the buffer's setters refuse the
    // values: a volume above 0 would amplify, and 50 Hz is below the lowest rate. play returns
    // before starting anything.
    EXPECT_EQ(sound->play(0, 0, 1, -1, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(sound->play(0, 0, 0, 50, 0), DSERR_INVALIDPARAM);
    EXPECT_FALSE(sound->isSoundPlaying());
    // -600 cB is half the amplitude; half the rate is an octave down and twice
    // as long; full left pan leaves the right channel silent.
    ASSERT_EQ(sound->play(0, 0, -602, 11025, DSBPAN_LEFT), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    playOn(60ms);
    // -1 is the file's own rate again.
    ASSERT_EQ(sound->play(0, 0, 0, -1, 0), S_OK);
    ASSERT_TRUE(waitUntilQuiet(*sound));
    DWORD frequency = 0;
    EXPECT_EQ(sound->getBuffer(0)->GetFrequency(&frequency), DS_OK);
    // The play before left the buffer at 11025, so this shows that -1 restored the file's rate.
    EXPECT_EQ(frequency, 22050u);
    sound.reset();

    Played p = finish();
    auto s = p.segments();
    ASSERT_EQ(s.size(), 2u);
    // 150 ms at half the rate last 300 ms, and 500 Hz drops to 250 Hz.
    EXPECT_NEAR(s[0].lengthMs, 300, 5);
    EXPECT_NEAR(p.frequency(s[0]), 250, 5);
    EXPECT_NEAR(s[1].lengthMs, 150, 4);
    EXPECT_NEAR(p.frequency(s[1]), 500, 10);
    auto right = p.segments(true);
    // Only the second play reaches the right channel, so its one segment must start together with
    // the second on the left.
    ASSERT_EQ(right.size(), 1u);
    EXPECT_NEAR(right[0].startMs, s[1].startMs, 1);
    // Measured within the first segment only, since the peak of the whole recording would come
    // from the louder second play.
    float firstPeak = 0;
    for (size_t i = static_cast<size_t>(s[0].startMs * kRate / 1000);
         i < static_cast<size_t>((s[0].startMs + s[0].lengthMs) * kRate / 1000); ++i)
        firstPeak = std::max(firstPeak, std::fabs(p.left[i]));
    // The tone's peak of 0.5 is halved by about 6 dB, giving 0.25.
    EXPECT_NEAR(firstPeak, 0.25f, 0.02f);
}

TEST(SecondaryBuffer, CreationAndLockRules) {
    ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
    IDirectSound8* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate8(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX f{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwBufferBytes = 4000;
    desc.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DSERR_INVALIDCALL);  // no cooperative level
    ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);

    // Each row is a format, a buffer size and the expected result. 4 bytes is the smallest size
    // accepted and 3 is refused. 24-bit PCM is refused as a buffer format, although a 24-bit file
    // plays in the tone test because the loader widens its samples.
    const struct {
        WAVEFORMATEX format;
        DWORD bytes;
        HRESULT expected;
    } cases[] = {
        {f, 4000, DS_OK},
        {{WAVE_FORMAT_IEEE_FLOAT, 1, 44100, 176400, 4, 32, 0}, 400, DS_OK},
        {{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0}, 4, DS_OK},
        {f, 3, DSERR_INVALIDPARAM},
        {{WAVE_FORMAT_PCM, 2, 22050, 88200, 3, 16, 0}, 4000, DSERR_BADFORMAT},  // block align
        {{WAVE_FORMAT_PCM, 1, 50, 100, 2, 16, 0}, 4000, DSERR_BADFORMAT},       // rate
        {{WAVE_FORMAT_IEEE_FLOAT, 1, 22050, 44100, 2, 16, 0}, 4000, DSERR_BADFORMAT},
        {{WAVE_FORMAT_PCM, 1, 22050, 66150, 3, 24, 0}, 4000, DSERR_BADFORMAT},
    };
    for (const auto& c : cases) {
        WAVEFORMATEX format = c.format;
        desc.lpwfxFormat = &format;
        desc.dwBufferBytes = c.bytes;
        // Cleared in each round, so the check below can't see the pointer of an earlier buffer.
        b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), c.expected)
            << c.bytes << " " << format.nBlockAlign;
        EXPECT_EQ(b != nullptr, c.expected == DS_OK);
        if (b) b->Release();
    }

    // The description still points at the loop's local format, which is gone by now, so it must be
    // set again before use.
    desc.lpwfxFormat = &f;
    desc.dwBufferBytes = 4000;
    ASSERT_EQ(ds->CreateSoundBuffer(&desc, &b, nullptr), DS_OK);
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A lock past the end wraps to the start.
    ASSERT_EQ(b->Lock(3000, 2000, &p1, &n1, &p2, &n2, 0), DS_OK);
    // 3000 + 2000 passes the end of the 4000 bytes by 1000, so the lock splits into 1000 bytes at
    // the end and 1000 at the start.
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(n2, 1000u);
    EXPECT_EQ(static_cast<char*>(p1) - static_cast<char*>(p2), 3000);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    // The same range without a second pointer is refused, because the wrapped part couldn't be
    // returned.
    EXPECT_EQ(b->Lock(3000, 2000, &p1, &n1, nullptr, nullptr, 0), DSERR_INVALIDPARAM);
    // Valid offsets end at 3999, so 4000 is already outside.
    EXPECT_EQ(b->Lock(4000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, nullptr, nullptr, DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 4000u);
    EXPECT_EQ(b->SetCurrentPosition(4000), DSERR_INVALIDPARAM);
    // Accepted although it lies inside a frame: with 4-byte frames, 1003 is rounded down to 1000.
    EXPECT_EQ(b->SetCurrentPosition(1003), DS_OK);
    // The status starts as 9 so that the 0 expected for a stopped buffer has to be written by the
    // call.
    DWORD position = 0, status = 9;
    EXPECT_EQ(b->GetCurrentPosition(&position, nullptr), DS_OK);
    EXPECT_EQ(position, 1000u);  // whole frames
    EXPECT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(b->GetStatus(&status), DS_OK);
    EXPECT_EQ(status, DSBSTATUS_PLAYING | DSBSTATUS_LOOPING);
    EXPECT_EQ(b->SetFormat(&f), DSERR_INVALIDCALL);
    // The last reference goes while playing; the object outlives its creator's release.
    EXPECT_EQ(ds->Release(), 1u);
    EXPECT_EQ(b->Release(), 0u);
}

}  // namespace

namespace {

TEST_F(Playback, PlayedFramesAreCountedAndTheCountIsWrittenWhenTheDeviceCloses) {
    // Set after SetUp has made its device; each round below initializes the manager again with the
    // variable in place.
    const std::string countFile = (m_dir / "count.txt").string();
    ::setenv("DOVA_SOUND_COUNT", countFile.c_str(), 1);
    const struct {
        Tone tone;
        int plays;
    } cases[] = {
        {{1, 16, 1, 22050, 440, 100}, 1},
        {{1, 16, 2, 44100, 660, 250}, 1},
        {{1, 8, 1, 11025, 300, 150}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.tone.ms << " ms at " << c.tone.rate << " Hz, " << c.plays << " plays");
        ASSERT_EQ(m_manager.initialize(nullptr, DSSCL_PRIORITY), S_OK);
        ASSERT_EQ(m_manager.setPrimaryBufferFormat(2, kRate, 16), S_OK);
        const std::uint64_t before = dova::dsound::mixedFrames();
        CSound* sound = nullptr;
        ASSERT_EQ(m_manager.create(&sound, write("tone.wav", toneFile(c.tone)).c_str()), S_OK);
        // Each play is waited for, so the second one starts only after the first has ended.
        for (int i = 0; i < c.plays; ++i) {
            ASSERT_EQ(sound->play(0, 0, 0, -1, 0), S_OK);
            EXPECT_TRUE(waitUntilQuiet(*sound));
        }
        delete sound;
        // The recording isn't needed here. The call closes the device, which is when the count is
        // written.
        finish();
        // Frames at the device's rate: the tone's length, once per play.
        const double expected = static_cast<double>(kRate) * c.tone.ms / 1000.0 * c.plays;
        // For the 150 ms tone played twice this is 44100 * 0.15 * 2 = 13230 frames. The silence
        // that finish adds must not be counted, or the result would be far outside the 2%.
        EXPECT_NEAR(static_cast<double>(dova::dsound::mixedFrames() - before), expected, expected * 0.02);
        std::ifstream in(countFile);
        std::uint64_t written = 0;
        ASSERT_TRUE(in >> written) << "no count in " << countFile;
        // The file holds the running total and not this round's share, so it is compared without
        // subtracting the earlier count.
        EXPECT_EQ(written, dova::dsound::mixedFrames());
    }
    ::unsetenv("DOVA_SOUND_COUNT");
}

}  // namespace
