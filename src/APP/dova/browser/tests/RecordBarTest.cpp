/*
 * Drives the record bar against a fake host: the file name rules, the parameter record, recording,
 * refusals, snapshots, the clock and the layout of the controls. A global environment runs before
 * the tests and points SDL's audio, the config folder and the application root into one temporary
 * folder, which the tests share. TestRecordBar answers the save dialog from a field and keeps
 * titles, proposals, messages and opened files, so a test sets the answer, starts, and reads the
 * lists afterwards. The host logs its calls as strings, and indexOf turns that log into checks of
 * order. The two tests of complete recordings then decode the file and check its frames and sound.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "DecodedFile.h"
#include "FakeRecordBarHost.h"
#include "RecorderFixtures.h"
#include "base/Clock.h"
#include "base/Path.h"
#include "base/Unicode.h"
#include "browser/TessiRecordDlg.h"
#include "graphicaccessory/FlashWrapper.h"
#include "../../../../platform/ui/tests/UiTestUtil.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

namespace fs = std::filesystem;

namespace {

// The folder is made on the first call and the same path is returned from then on. The process id
// in the name keeps test processes that run side by side apart.
fs::path testRoot() {
    static const fs::path root = [] {
        fs::path p = fs::temp_directory_path() / ("dova_recordbar_" + std::to_string(::getpid()));
        // Process ids are reused, so a folder left by an earlier run may carry this name; it is
        // emptied before use.
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }();
    return root;
}

// SDL's disk driver plays a file in as the microphone: 20 s of a 1 kHz tone.
class ToneMicrophone : public ::testing::Environment {
public:
    void SetUp() override {
        const fs::path tone = testRoot() / "tone.raw";
        std::ofstream out(tone, std::ios::binary);
        // 882000 samples of two bytes each; at 1 kHz one period takes 44.1 samples. The peak of
        // 8000 stays well inside the 16-bit range.
        for (int i = 0; i < 44100 * 20; ++i) {
            const auto v = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * 1000.0 * i / 44100));
            out.write(reinterpret_cast<const char*>(&v), 2);
        }
        // Closing flushes the last samples, so the file is complete before SDL is told to play it.
        // The variables below must be set before an audio device is opened.
        out.close();
        ::setenv("SDL_AUDIODRIVER", "disk", 1);
        ::setenv("SDL_DISKAUDIOFILEIN", tone.c_str(), 1);
        ::setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
        ::setenv("XDG_CONFIG_HOME", (testRoot() / "config").c_str(), 1);
        dova::setAppRoot(testRoot().string());
    }
    void TearDown() override { fs::remove_all(testRoot()); }
};
// Registered while globals are initialised, so it is in place before the tests run. GoogleTest
// owns the object and deletes it; the pointer exists just to give the call a place at namespace
// scope.
const auto* const g_environment = ::testing::AddGlobalTestEnvironment(new ToneMicrophone);

// The bar with the save dialog answered by the test and messages kept.
class TestRecordBar : public CTessiRecordDlg {
public:
    using CTessiRecordDlg::CTessiRecordDlg;
    // The audio pump runs virtual code: it ends before this class's part of the object goes.
    ~TestRecordBar() override { shutdownRecorder(); }
    // Stands in for the dialog: 0 means cancelled, 1 means a path was written. On entry the buffer
    // holds the name the bar proposes, so it must be noted before the answer overwrites it.
    int chooseSaveFile(wchar_t* path, int length, const wchar_t*, const wchar_t*,
                       const wchar_t* title) override {
        titles.push_back(title);
        proposed.push_back(path);
        // An empty answer plays the Cancel button. An answer that does not fit the buffer is
        // refused too, rather than cut to a different name. Both cases come after the title and
        // proposal are stored, so cancelled dialogs are counted as well.
        if (answer.empty() || static_cast<int>(answer.size()) >= length) return 0;
        std::wcsncpy(path, answer.c_str(), length - 1);
        return 1;
    }
    void showMessage(const std::wstring& text) override { messages.push_back(text); }
    void openFile(const std::wstring& path) override { opened.push_back(path); }

    // Path given to each dialog until the test changes it; empty cancels.
    std::wstring answer;
    // One entry per call, in call order, kept across several recordings of the same bar.
    std::vector<std::wstring> titles, proposed, messages, opened;
};

std::wstring wide(const fs::path& p) {
    return dova::utf8ToWide(p.string());
}

// First position of the call at or after `from`, or the size of the log when there is none.
// Passing that size back in as `from` yields it again, so in a chain of searches one missing link
// carries through to the end, and checking the last result is enough.
std::size_t indexOf(const std::vector<std::string>& calls, const std::string& call, std::size_t from = 0) {
    for (std::size_t i = from; i < calls.size(); ++i)
        if (calls[i] == call) return i;
    return calls.size();
}

}  // namespace

TEST(RecordBar, VideoNameRule) {
    // The endings are matched with their case, so "a.AVI" gets ".mpg" added. A second dot or a dot
    // in a folder name also defeats the match: "a.avi.avi" and "dir.avi\v" both get the ending,
    // although ".avi" occurs in them.
    const struct {
        const wchar_t *chosen, *used;
    } cases[] = {
        {L"a.avi", L"a.avi"},
        {L"a.AVI", L"a.AVI.mpg"},
        {L"clip", L"clip.mpg"},
        {L"c.flv", L"c.flv"},
        {L"c.3gp", L"c.3gp"},
        {L"c.mpg", L"c.mpg"},
        {L"c.mp4", L"c.mp4.mpg"},
        {L"x.avi.txt", L"x.avi.txt.mpg"},
        {L"a.avi.avi", L"a.avi.avi.mpg"},
        {L"dir.avi\\v", L"dir.avi\\v.mpg"},
    };
    for (const auto& c : cases) EXPECT_EQ(CTessiRecordDlg::applyVideoNameRule(c.chosen), c.used) << c.chosen;
}

TEST(RecordBar, SnapshotNameGetsJpgOnlyWhenTheFileNameHasNoDot) {
    // A dot in a folder name must not count, with either kind of separator: "my.pics" leads to
    // "shot.JPG" in both styles. An ending that is present stays as chosen, whatever it is.
    const struct {
        const wchar_t *chosen, *used;
    } cases[] = {
        {L"shot", L"shot.JPG"},
        {L"shot.jpeg", L"shot.jpeg"},
        {L"C:\\my.pics\\shot", L"C:\\my.pics\\shot.JPG"},
        {L"/home/u/my.pics/shot", L"/home/u/my.pics/shot.JPG"},
        {L"/home/u/pics/shot.png", L"/home/u/pics/shot.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CTessiRecordDlg::applySnapshotNameRule(c.chosen), c.used) << c.chosen;
}

TEST(RecordBar, QualityOutsideTheTableKeepsTheSize) {
    CRecordQuality q;
    EXPECT_EQ(q.width, 320);
    EXPECT_EQ(q.height, 240);
    // The steps share one object and their order matters: 5 follows 0 and must still show 176 x
    // 208, and -1 follows 3 and must still show 720 x 486. Step 4 then shows that a valid index
    // works again after a bad one.
    const struct {
        int index, width, height;
    } steps[] = {{0, 176, 208}, {5, 176, 208}, {3, 720, 486}, {-1, 720, 486}, {4, 720, 480}, {2, 640, 480}};
    for (const auto& s : steps) {
        q.setQuality(s.index);
        // The index itself is stored even when it lies outside the table; just the size is left
        // alone.
        EXPECT_EQ(q.quality, s.index);
        EXPECT_EQ(q.width, s.width) << s.index;
        EXPECT_EQ(q.height, s.height) << s.index;
        EXPECT_EQ(q.framesPerSecond, 25);
    }
}

TEST(RecordBar, MixingHalvesTheSumOfSignedSamples) {
    // The half is rounded down, not toward zero: -3 + 0 gives -1.5 and so -2, and -1 + 0 gives -1.
    // Two samples of 32767 add up to 65534, which needs a sum wider than 16 bits to come back as
    // 32767.
    const struct {
        std::int16_t a, b, mixed;
    } cases[] = {{100, 50, 75},       {-3, 0, -2}, {32767, 32767, 32767}, {-32768, -32768, -32768},
                 {32767, -32768, -1}, {-1, 0, -1}};
    std::vector<std::int16_t> chunk, other;
    for (const auto& c : cases) {
        chunk.push_back(c.a);
        other.push_back(c.b);
    }
    // The length is counted in bytes, hence twice the six samples. The result replaces the first
    // buffer; the second is just read.
    CTessiRecordDlg::mixChunk(reinterpret_cast<char*>(chunk.data()),
                              reinterpret_cast<const char*>(other.data()),
                              static_cast<int>(chunk.size() * 2));
    for (std::size_t i = 0; i < chunk.size(); ++i) EXPECT_EQ(chunk[i], cases[i].mixed) << i;
}

TEST(RecordBar, ParameterRecordBytes) {
    auto put = [](std::vector<std::uint8_t>& g, std::size_t at, std::initializer_list<int> bytes) {
        for (int b : bytes) g[at++] = static_cast<std::uint8_t>(b);
    };
    // 320 x 240, 24 bits, 25.0 fps, 44100 Hz mono 16-bit, block 2, 705600 bit/s; ".avi" = kind 8, 2, 5,
    // 64000.
    std::vector<std::uint8_t> golden(688, 0);
    // The same sound and picture block stands at 0 and again at 88. Numbers are little-endian:
    // 0x40 0x01 is 0x0140 = 320, 0x44 0xAC is 0xAC44 = 44100, and 0x40 0xC4 0x0A is 0x0AC440 =
    // 705600. Bytes not put here stay zero and are compared too, so a stale or unset byte fails
    // the test.
    for (std::size_t base : {0, 88}) {
        put(golden, base + 40, {0x40, 0x01});
        put(golden, base + 44, {0xF0});
        put(golden, base + 48, {0x18});
        // 25.0 as a little-endian double, 0x4039000000000000.
        put(golden, base + 56, {0, 0, 0, 0, 0, 0, 0x39, 0x40});
        put(golden, base + 72, {0x44, 0xAC});
        put(golden, base + 76, {1});
        put(golden, base + 80, {0x10, 0, 2});
        put(golden, base + 84, {0x40, 0xC4, 0x0A});
    }
    put(golden, 100, {8});
    put(golden, 120, {2});
    put(golden, 124, {5});
    put(golden, 172, {0x00, 0xFA, 0, 0});
    // The name starts at 432, which leaves 256 bytes up to the end of the 688.
    put(golden, 432, {'v', '/', 'a', '.', 'a', 'v', 'i'});

    CRecordQuality q;
    tAVInitParam p;
    ASSERT_TRUE(CTessiRecordDlg::fillRecordParam(p, q, "v/a.avi", 0));
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&p);
    // Each byte is checked on its own, so a failure names the offset that moved instead of just
    // saying that the records differ.
    for (std::size_t i = 0; i < 688; ++i) EXPECT_EQ(raw[i], golden[i]) << "byte " << i;

    // Low-rate sound: 11025 Hz, 176400 bit/s kept in the output block, kind 7 with 2 and 0.
    ASSERT_TRUE(CTessiRecordDlg::fillRecordParam(p, q, "v/a.3gp", 6));
    // The same record is filled again and `raw` still points at it. Copying the four bytes out
    // reads the number without relying on the type of the field at that offset.
    std::int32_t v = 0;
    std::memcpy(&v, raw + 72, 4);
    EXPECT_EQ(v, 11025);
    std::memcpy(&v, raw + 84, 4);
    EXPECT_EQ(v, 176400);
    std::memcpy(&v, raw + 172, 4);
    EXPECT_EQ(v, 176400);
    EXPECT_EQ(p.output.codecKind, 7);
    EXPECT_EQ(p.output.videoField, 2);
    EXPECT_EQ(p.output.field, 0);

    // The ending decides the three values, again with its case: "a.MPG" does not get the 9 of
    // "a.mpg" but the same 10, 0, 0 as "a.flv". The record is reused from row to row, so values of
    // the previous name must be overwritten.
    const struct {
        const char* name;
        int kind, f120, f124;
    } kinds[] = {{"a.mpg", 9, 0, 0},  {"a.mp4", 8, 2, 5},  {"a.3gp", 11, 4, 5},
                 {"a.flv", 10, 0, 0}, {"a.mov", 10, 0, 5}, {"a.MPG", 10, 0, 0}};
    for (const auto& k : kinds) {
        ASSERT_TRUE(CTessiRecordDlg::fillRecordParam(p, q, k.name, 0));
        EXPECT_EQ(p.output.codecKind, k.kind) << k.name;
        EXPECT_EQ(p.output.videoField, k.f120) << k.name;
        EXPECT_EQ(p.output.field, k.f124) << k.name;
    }
    // 251 + 4 = 255 bytes just fit, with the terminating zero in the last place, index 255. One
    // byte more, 252 + 4 = 256, would leave no room for the zero and is refused.
    EXPECT_TRUE(CTessiRecordDlg::fillRecordParam(p, q, std::string(251, 'x') + ".avi", 0));
    EXPECT_EQ(p.fileName[255], 0);
    EXPECT_FALSE(CTessiRecordDlg::fillRecordParam(p, q, std::string(252, 'x') + ".avi", 0));
}

// The double's view calls the frame callback from its own thread and the microphone plays a
// tone: the file holds the numbered frames in order, red on top, and the tone.
TEST(RecordBar, RecordsTheViewAndTheMicrophone) {
    FakeRecordBarHost host;
    const fs::path file = testRoot() / "bar.avi";
    {
        TestRecordBar bar(&host);
        bar.initRecorder();
        EXPECT_TRUE(fs::is_directory(testRoot() / "Video"));
        EXPECT_TRUE(fs::is_directory(testRoot() / "KVA" / "MyFaces"));
        // Set before the start, because startRecord asks for the file name while it runs.
        bar.answer = wide(file);
        ASSERT_EQ(bar.startRecord(), 1) << (bar.messages.empty() ? "" : dova::wideToUtf8(bar.messages[0]));
        EXPECT_TRUE(bar.isRecording());
        EXPECT_EQ(bar.titles.at(0), L"Save Video");
        // Waits for frames rather than for a fixed time, so a slow machine still gets enough of
        // them. The ten seconds keep a stalled view from hanging the run; the decoded frame count
        // then reports the failure.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host.framesDelivered() < 55 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_EQ(bar.stopRecord(), 1);
        EXPECT_FALSE(bar.isRecording());
        EXPECT_TRUE(bar.isRecorded());
        // Stopping gives the process up, so the bar's handle is back at 0.
        EXPECT_EQ(bar.processHandle(), 0);
        bar.OnButtonPlay();
        EXPECT_EQ(bar.opened, std::vector<std::wstring>{wide(file)});
    }
    const auto calls = host.calls();
    // Each search begins where the previous call was found, so the positions prove the order and
    // not just the presence of the calls. The stop sequence continues from the unlock that ended
    // the start.
    const std::size_t lock = indexOf(calls, "lock");
    const std::size_t init = indexOf(calls, "initOffScreenBuffer 320x240 1 3 1", lock);
    const std::size_t mode = indexOf(calls, "setRecordingMode 1", init);
    const std::size_t set = indexOf(calls, "setGetOffScreenBufferCallBack 3 set", mode);
    const std::size_t unlock = indexOf(calls, "unlock", set);
    EXPECT_LT(unlock, calls.size()) << "start: lock, buffer, recording mode, callback, unlock";
    const std::size_t removed = indexOf(calls, "setGetOffScreenBufferCallBack 3 null", unlock);
    const std::size_t stopLock = indexOf(calls, "lock", removed);
    const std::size_t uninit = indexOf(calls, "uninitOffScreenBuffer 3", stopLock);
    const std::size_t modeOff = indexOf(calls, "setRecordingMode 0", uninit);
    EXPECT_LT(indexOf(calls, "unlock", modeOff), calls.size())
        << "stop: callback removed first, then the buffer";
    // A result equal to the size of the log means the call was not made.
    EXPECT_EQ(indexOf(calls, "setBackBufferSize 320x240"), calls.size())
        << "the back buffer was large enough";

    const DecodedFile d = decodeFile(file.string());
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_EQ(d.videoCodec, AV_CODEC_ID_MPEG4);
    EXPECT_EQ(d.audioCodec, AV_CODEC_ID_MP3);
    // Fewer than the 55 delivered frames are demanded, so the test does not depend on how many of
    // them reach the file.
    ASSERT_GE(d.frames.size(), 30u);
    int last = -1;
    for (std::size_t i = 0; i < d.frames.size(); ++i) {
        const int n = recorder_test::readFrameNumber(d, i);
        // Equal numbers are allowed, since a frame may be repeated in the file; a smaller number
        // would mean that frames changed places.
        EXPECT_GE(n, last) << "frame " << i;
        last = n;
        // A point in the middle of the upper half, at a quarter of the height. It must be strongly
        // red with little blue, which fails both for swapped channels and for a picture turned
        // upside down.
        const std::uint8_t* p = d.pixel(i, d.width / 2, d.height / 4);
        EXPECT_GT(p[0], 180);
        EXPECT_LT(p[2], 80) << "R and B swapped to R,G,B before the recorder";
    }
    ASSERT_GT(d.sampleRate, 0);
    EXPECT_GT(static_cast<double>(d.samples.size()) / d.sampleRate, 1.0);
    // Accepts 980 to 1020 Hz. A wrong sample rate or channel count would shift the measured tone
    // far outside that.
    EXPECT_NEAR(recorder_test::toneFrequency(d.samples, d.sampleRate), 1000.0, 20.0);
}

// A machine without a microphone: the capture device cannot be opened.
class NoMicrophoneRecordBar : public TestRecordBar {
public:
    using TestRecordBar::TestRecordBar;
    // Replaces the factory through which the bar gets its capture object, so the bar's own
    // handling of a failed device runs unchanged.
    std::unique_ptr<CSoundCapture> makeSoundCapture(int samplesPerSecond) override {
        // Static, so the address handed over stays valid however long the capture object lives.
        static const DSGUID kAbsent{{0xDE, 0xAD}};
        return std::make_unique<CSoundCapture>(&kAbsent, 1, 2, samplesPerSecond);
    }
};

TEST(RecordBar, WithoutAMicrophoneTheBarSaysSoAndTheVideoCarriesSilence) {
    FakeRecordBarHost host;
    const fs::path file = testRoot() / "nomic.avi";
    {
        NoMicrophoneRecordBar bar(&host);
        bar.answer = wide(file);
        ASSERT_EQ(bar.startRecord(), 1);
        EXPECT_NE(bar.getSoundNotice().find(L"No microphone"), std::wstring::npos);
        // The bar is mostly hidden: the first such recording also says it in a message, once.
        ASSERT_EQ(bar.messages.size(), 1u);
        EXPECT_EQ(bar.messages[0], bar.getSoundNotice() + L".");
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (host.framesDelivered() < 55 && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        bar.stopRecord();
        // The notice belongs to the running recording and is gone after the stop, while the
        // message stays in the list.
        EXPECT_EQ(bar.getSoundNotice(), L"");
        // A second recording with the same bar: the notice must come back, but the count of
        // messages must stay at 1.
        bar.answer = wide(testRoot() / "nomic-again.avi");
        ASSERT_EQ(bar.startRecord(), 1);
        EXPECT_FALSE(bar.getSoundNotice().empty());
        EXPECT_EQ(bar.messages.size(), 1u) << "told once a session";
        bar.stopRecord();
    }
    const DecodedFile d = decodeFile(file.string());
    ASSERT_TRUE(d.ok) << d.error;
    ASSERT_GE(d.frames.size(), 30u);
    ASSERT_GT(d.sampleRate, 0) << "a sound track players can read";
    // At 25 frames a second, 50 frames make 2.0 s, and the sound must then last between 1.8 and
    // 2.2 s. A track that is missing samples or keeps running would fall outside.
    const double videoSeconds = static_cast<double>(d.frames.size()) / 25.0;
    EXPECT_NEAR(static_cast<double>(d.samples.size()) / d.sampleRate, videoSeconds, 0.2);
    // The largest absolute sample. The limit of 300 leaves room for slight coding noise around
    // silence. The cast to int comes first, because the absolute value of -32768 does not fit 16
    // bits.
    int loudest = 0;
    for (const std::int16_t v : d.samples) loudest = std::max(loudest, std::abs(static_cast<int>(v)));
    EXPECT_LT(loudest, 300);
}

TEST(RecordBar, RefusedBufferLeavesNoProcess) {
    FakeRecordBarHost host;
    host.refuseBuffer = true;
    TestRecordBar bar(&host);
    int handleAtBuffer = 0;
    // The handle must be caught while the buffer is being requested: before that the start has not
    // run, and afterwards the bar has reset it to 0.
    host.onInitBuffer = [&] { handleAtBuffer = bar.processHandle(); };
    bar.answer = wide(testRoot() / "refused.mpg");
    EXPECT_EQ(bar.startRecord(), 0);
    ASSERT_NE(handleAtBuffer, 0);
    EXPECT_EQ(bar.processHandle(), 0);
    // The old number is tried directly, because a handle of 0 in the bar alone would not show that
    // the process behind it is gone.
    EXPECT_EQ(StartAVProcess(handleAtBuffer), 0) << "the process was destroyed";
    EXPECT_FALSE(bar.isRecording());
    const auto calls = host.calls();
    // A refused start must stop at the buffer: neither recording mode nor the frame callback may
    // have been set.
    EXPECT_EQ(indexOf(calls, "setRecordingMode 1"), calls.size());
    EXPECT_EQ(indexOf(calls, "setGetOffScreenBufferCallBack 3 set"), calls.size());
    // The saving flag is cleared on the way out of a failed start as well.
    EXPECT_EQ(calls.back(), "setSavingPhoto 0");
}

TEST(RecordBar, ItsBoxesHaveTheProgramsTitle) {
    // Makes the real showMessage callable from the test. TestRecordBar cannot be used here, since
    // its override keeps the text and opens no box.
    struct Bar : CTessiRecordDlg {
        using CTessiRecordDlg::CTessiRecordDlg;
        using CTessiRecordDlg::showMessage;
    };
    FakeRecordBarHost host;
    Bar bar(&host);
    bar.showMessage(L"No microphone found: no sound is recorded.");
    const std::vector<std::wstring> log = dova::ui::messageBoxLog();
    ASSERT_FALSE(log.empty());
    // Just the newest entry is compared, so boxes logged earlier do not matter.
    EXPECT_EQ(log.back(), L"[MessageBox] Dova: No microphone found: no sound is recorded. -> OK");
}

// The steps share one bar and one host, and the counts of titles and messages build up from step
// to step, so the steps cannot be reordered without changing the numbers.
TEST(RecordBar, StartRefusals) {
    FakeRecordBarHost host;
    TestRecordBar bar(&host);
    // Cancelled dialog.
    bar.answer.clear();
    EXPECT_EQ(bar.startRecord(), 0);
    EXPECT_EQ(host.calls().back(), "setSavingPhoto 0");
    // No view: no dialog at all.
    host.viewPresent = false;
    bar.answer = wide(testRoot() / "noview.avi");
    EXPECT_EQ(bar.startRecord(), 0);
    // Still the one title from the cancelled dialog above: without a view the bar gives up before
    // it asks for a name.
    EXPECT_EQ(bar.titles.size(), 1u);
    host.viewPresent = true;
    // A name over 255 bytes is refused with a message, not cut.
    std::wstring longName = wide(testRoot()) + L"/";
    while (dova::wideToUtf8(longName).size() < 300) longName += L"\u00e9";
    // Each added letter is one wide character but two bytes in UTF-8, so the name passes 300 bytes
    // while it has far fewer characters. The limit is thus tested in bytes, after the dialog has
    // accepted the name.
    bar.answer = longName + L".avi";
    EXPECT_EQ(bar.startRecord(), 0);
    ASSERT_EQ(bar.messages.size(), 1u);
    EXPECT_EQ(bar.processHandle(), 0);
    // A folder that does not exist: the recorder refuses, and the message names the file, not
    // a missing encoder.
    bar.answer = wide(testRoot() / "missing" / "x.avi");
    EXPECT_EQ(bar.startRecord(), 0);
    ASSERT_EQ(bar.messages.size(), 2u);
    EXPECT_EQ(bar.messages[1].find(L"video encoder"), std::wstring::npos);
    EXPECT_NE(bar.messages[1].find(wide(testRoot() / "missing" / "x.avi")), std::wstring::npos)
        << bar.messages[1];
    // A small back buffer grows to the quality size.
    host.backWidth = 160;
    host.backHeight = 120;
    // Mode 3 records at 640 x 480, larger than the 160 x 120 set above, so the start has to
    // enlarge the back buffer.
    host.recordMode = 3;
    bar.answer = wide(testRoot() / "big.mpg");
    ASSERT_EQ(bar.startRecord(), 1);
    // The second start is refused without disturbing the first, which is still there to be
    // stopped.
    EXPECT_EQ(bar.startRecord(), 0) << "already recording";
    bar.stopRecord();
    EXPECT_LT(indexOf(host.calls(), "setBackBufferSize 640x480"), host.calls().size());
}

// The video's save dialog starts where the README says: "dova_video01.mpg" in the user's videos
// folder, else in the install's "Video"; after a recording it proposes that recording's file.
TEST(RecordBar, SaveDialogProposesTheVideosFolderThenTheLastRecording) {
    // Lies in the folder that the environment set as XDG_CONFIG_HOME, so the real user's folders
    // are not read.
    const fs::path userDirs = testRoot() / "config" / "user-dirs.dirs";
    const fs::path videos = testRoot() / "My Videos";
    const struct {
        const char* what;
        std::string userDirs;  // empty: no such file
        std::wstring first;
    } cases[] = {
        {"no videos folder", "", L"Video\\dova_video01.mpg"},
        {"a videos folder", "XDG_VIDEOS_DIR=\"" + videos.string() + "\"\n",
         wide(videos) + L"\\dova_video01.mpg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case wrote, so each case starts from its own state.
        fs::remove(userDirs);
        if (!c.userDirs.empty()) {
            fs::create_directories(videos);
            fs::create_directories(userDirs.parent_path());
            std::ofstream(userDirs) << c.userDirs;
        }
        FakeRecordBarHost host;
        // A new bar for each case, because a bar that has recorded proposes its last file and
        // would hide the default name.
        TestRecordBar bar(&host);
        bar.initRecorder();
        bar.answer = wide(testRoot() / "first.mpg");
        ASSERT_EQ(bar.startRecord(), 1);
        bar.stopRecord();
        // The second start is cancelled, yet its proposal is still noted, which is what the last
        // check needs.
        bar.answer.clear();
        EXPECT_EQ(bar.startRecord(), 0);
        ASSERT_EQ(bar.proposed.size(), 2u);
        EXPECT_EQ(bar.proposed[0], c.first);
        EXPECT_EQ(bar.proposed[1], wide(testRoot() / "first.mpg"));
    }
    // Later tests share this config folder and must not find a videos folder in it.
    fs::remove(userDirs);
}

TEST(RecordBar, ClockShowsMinutesAndSecondsOnly) {
    // The clock starts at 5000 and not at 0, so the display has to be counted from the start of
    // the recording.
    dova::ManualClock clock(5000);
    FakeRecordBarHost host;
    TestRecordBar bar(&host, clock);
    bar.answer = wide(testRoot() / "clock.flv");
    ASSERT_EQ(bar.startRecord(), 1);
    // The advances add up: 61500 ms shows 01:01 because the half second is dropped; the next step
    // completes 3600000 ms and shows 60:00, as minutes do not roll over into hours. One
    // millisecond then separates 60:59 from 61:00.
    const struct {
        DWORD advance;
        const wchar_t* text;
    } steps[] = {
        {0, L"00:00"}, {61500, L"01:01"}, {3600000 - 61500, L"60:00"}, {59999, L"60:59"}, {1, L"61:00"}};
    for (const auto& s : steps) {
        clock.advance(s.advance);
        bar.onClockTimer();
        EXPECT_EQ(bar.getClockText(), s.text);
    }
    bar.stopRecord();
    EXPECT_EQ(bar.getClockText(), L"");
    // 4294967295 ms are 4294967 whole seconds, which is 71582 minutes and 47 seconds; the minutes
    // take as many digits as they need.
    EXPECT_EQ(CTessiRecordDlg::clockText(0xFFFFFFFFu), L"71582:47");
}

TEST(RecordBar, SnapshotCopiesTheCapturedView) {
    FakeRecordBarHost host;
    TestRecordBar bar(&host);
    bar.initRecorder();
    // The captured view stands in the working folder; the fake only notes the call.
    std::ofstream(testRoot() / "dova_image.jpg") << "jpeg bytes";
    bar.answer = wide(testRoot() / "shot");
    bar.OnSavePicture();
    EXPECT_EQ(bar.titles.at(0), L"Save Picture");
    // "shot" has no dot, so the snapshot rule adds ".JPG"; the copy is looked up with exactly that
    // case.
    EXPECT_EQ(bar.getSnapshotPath(), wide(testRoot() / "shot.JPG"));
    std::ifstream in(testRoot() / "shot.JPG");
    std::string content;
    std::getline(in, content);
    EXPECT_EQ(content, "jpeg bytes");
    const auto calls = host.calls();
    // A missing capture would give the size of the log, which cannot be less than any position, so
    // this also proves that the capture was made.
    EXPECT_LT(indexOf(calls, "captureImage 320x240"), indexOf(calls, "setSavingPhoto 1"));
    EXPECT_EQ(calls.back(), "setSavingPhoto 0");
}

namespace {
// The child's rectangle in the parent's client coordinates. Moving the bar itself therefore does
// not show up as a movement of the control.
CRect placeIn(HWND parent, HWND child) {
    CRect rc;
    ::GetWindowRect(child, &rc);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rc), 2);
    return rc;
}
}  // namespace

TEST(RecordBar, LayoutMovesControlsByTheirFlags) {
    // Seven buttons with the ids 10 to 16, one for each flag combination below, and the close
    // button near the right edge.
    static const DialogTemplate kBar = [] {
        DialogTemplate t;
        t.style = WS_CHILD;
        t.cx = 200;
        t.cy = 50;
        for (int i = 0; i < 7; ++i) t.items.push_back({L"Button", L"", 10 + i, 10 + 20 * i, 10, 10, 10, 0});
        t.items.push_back({L"Button", L"x", CBarLayout::kCloseButton, 180, 2, 10, 10, 0});
        return t;
    }();
    HWND top = makeTop(800, 400);
    CDialog bar(&kBar, CWnd::FromHandle(top));
    ASSERT_TRUE(bar.Create(&kBar, CWnd::FromHandle(top)));
    CBarLayout layout;
    layout.init(&bar);
    ASSERT_EQ(layout.itemCount(), 1) << "the close button";
    // The high two bits steer the horizontal side, the next two the vertical one. 0x40 and 0x10
    // hold to left and top, 0x80 and 0x20 follow right and bottom, both bits of a pair stretch the
    // control, and neither bit moves it by half the growth.
    const DWORD flags[] = {0x40 | 0x10, 0x80 | 0x20, 0xC0 | 0x30, 0x00, 0x90, 0x50, 0x00 | 0x20};
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(layout.addItem(10 + i, flags[i]));
    EXPECT_FALSE(layout.addItem(999, 0)) << "no such control";
    // The layout works from these rectangles, so they are recorded before the bar changes size.
    layout.recordRects();
    std::vector<CRect> before;
    for (int i = 0; i < 7; ++i) before.push_back(placeIn(bar.m_hWnd, ::GetDlgItem(bar.m_hWnd, 10 + i)));
    const CRect closeBefore = placeIn(bar.m_hWnd, ::GetDlgItem(bar.m_hWnd, CBarLayout::kCloseButton));
    CRect wr;
    bar.GetWindowRect(&wr);
    bar.MoveWindow(0, 0, wr.Width() + 100, wr.Height() + 40);
    layout.onSize();
    // The bar grows by 100 and 40. Flags 0x00 move by 50 and 20, 0xF0 keeps left and top while
    // right and bottom gain 100 and 40, and 0x20 moves by half across, 50, but by the full 40
    // down.
    const struct {
        int dl, dt, dr, db;
    } moved[] = {{0, 0, 0, 0},     {100, 40, 100, 40}, {0, 0, 100, 40}, {50, 20, 50, 20},
                 {100, 0, 100, 0}, {0, 0, 0, 0},       {50, 40, 50, 40}};
    for (int i = 0; i < 7; ++i) {
        const CRect now = placeIn(bar.m_hWnd, ::GetDlgItem(bar.m_hWnd, 10 + i));
        EXPECT_EQ(now.left - before[i].left, moved[i].dl) << "flags " << flags[i];
        EXPECT_EQ(now.top - before[i].top, moved[i].dt) << "flags " << flags[i];
        EXPECT_EQ(now.right - before[i].right, moved[i].dr) << "flags " << flags[i];
        EXPECT_EQ(now.bottom - before[i].bottom, moved[i].db) << "flags " << flags[i];
    }
    const CRect closeNow = placeIn(bar.m_hWnd, ::GetDlgItem(bar.m_hWnd, CBarLayout::kCloseButton));
    EXPECT_EQ(closeNow.left - closeBefore.left, 100) << "the close button follows the right edge";
    EXPECT_EQ(closeNow.top, closeBefore.top) << "and keeps its height";
    bar.DestroyWindow();
    DestroyWindow(top);
}

TEST(RecordBar, BarWindowButtonsFollowTheRecording) {
    HWND top = makeTop(800, 400);
    FakeRecordBarHost host;
    TestRecordBar bar(&host);
    ASSERT_TRUE(bar.Create(CWnd::FromHandle(top)));
    EXPECT_EQ(bar.layout().itemCount(), 1);
    // Reads record, stop and view in that order. View turns to 1 just after a recording has been
    // made, which the three checks below follow step by step.
    const auto states = [&] {
        return std::vector<int>{bar.recordButtonState(), bar.stopButtonState(), bar.viewButtonState()};
    };
    EXPECT_EQ(states(), (std::vector<int>{1, -1, -1}));
    bar.answer = wide(testRoot() / "buttons.flv");
    ASSERT_EQ(bar.startRecord(), 1);
    EXPECT_EQ(states(), (std::vector<int>{-1, 1, -1}));
    bar.stopRecord();
    EXPECT_EQ(states(), (std::vector<int>{1, -1, 1}));
    // The close button keeps to the right edge when the bar grows.
    const HWND close = ::GetDlgItem(bar.m_hWnd, CBarLayout::kCloseButton);
    const CRect before = placeIn(bar.m_hWnd, close);
    CRect wr;
    bar.GetWindowRect(&wr);
    // Just the width grows, by 60, so the button's left side must move by the same 60. The layout
    // is not called here; the bar has to react to the size change itself.
    bar.MoveWindow(0, 0, wr.Width() + 60, wr.Height());
    EXPECT_EQ(placeIn(bar.m_hWnd, close).left - before.left, 60);
    bar.DestroyWindow();
    EXPECT_EQ(bar.processHandle(), 0);
    DestroyWindow(top);
}
