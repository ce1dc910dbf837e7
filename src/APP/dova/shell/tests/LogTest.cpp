#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <thread>
#include <optional>
#include <regex>
#include <vector>

#include "TempFolder.h"
#include "base/Path.h"
#include "shell/ConsoleRouting.h"
#include "shell/Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}

namespace {

std::string captureStdout(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The logger is configured once per process, by the first log call. Tests that watch a first
// call run it in a process of their own: each death test below starts the test program anew
// ("threadsafe"), so it sees a fresh logger whatever ran before in this process. The other
// tests share this process's logger, writing to a folder of its own, set up by whichever of
// them runs first.
void inFreshProcesses() {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
}

std::string fileLoggerProperties(const TempFolder& dir) {
    return "log4j.rootLogger=OFF\n"
           "log4j.logger.dova=TRACE#XLevel, F\n"
           "log4j.additivity.dova=false\n"
           "log4j.appender.F=org.apache.log4j.FileAppender\n"
           "log4j.appender.F.File=" +
           dir.file("dova.log") +
           "\n"
           "log4j.appender.F.Encoding=UTF-8\n"
           "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
           "log4j.appender.F.layout.ConversionPattern=%p|%m%n\n";
}

TempFolder& logFolder() {
    static TempFolder folder;
    static const bool configured = [] {
        folder.write("dova.properties", fileLoggerProperties(folder));
        dova::setAppRoot(folder.path());
        logTrace("[Test] logger set up");
        return true;
    }();
    (void)configured;
    return folder;
}

}  // namespace

TEST(LogWithoutProperties, EchoesAndReturnsNormally) {
    inFreshProcesses();
    // The child makes its own and removes it: it ends by exit(), which runs no destructor.
    TempFolder empty;
    EXPECT_EXIT(
        {
            dova::setAppRoot(empty.path());
            std::string out = captureStdout([] { logError("[Test] value %s", "x"); });
            bool ok = out == "[Error] [Test] value x\n" && dova::shell::loggerSetupCount() == 1;
            std::fprintf(stderr, "%s", out.c_str());
            std::filesystem::remove_all(empty.path());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(LogEchoThreshold, ShippedSettingHidesTraceAndDebugLinesOnly) {
    struct Row {
        const char* setting;
        const char* echoed;
    } rows[] = {
        {"", "[Trace] t\n[Debug] d\n[Error] e\n"},
        {"dova.console.Threshold=INFO\r\n", "[Error] e\n"},
        {"dova.console.Threshold=TRACE\n", "[Trace] t\n[Debug] d\n[Error] e\n"},
        {"dova.console.Threshold = debug\n", "[Debug] d\n[Error] e\n"},
        {"dova.console.Threshold=OFF\n", ""},
    };
    inFreshProcesses();
    for (const Row& r : rows) {
        SCOPED_TRACE(r.setting);
        TempFolder dir;
        dir.write("dova.properties", std::string("log4j.rootLogger=OFF\n") + r.setting);
        EXPECT_EXIT(
            {
                dova::setAppRoot(dir.path());
                std::string out = captureStdout([] {
                    logTrace("t");
                    logDebug("d");
                    logError("e");
                });
                std::filesystem::remove_all(dir.path());  // exit() runs no destructor
                std::exit(out == r.echoed ? 0 : 1);
            },
            testing::ExitedWithCode(0), "");
    }
}

TEST(LogEchoThreshold, ReadFromTheProperties) {
    struct Row {
        const char* text;
        int threshold;
    } rows[] = {
        {"", 0},
        {"log4j.logger.dova=TRACE#XLevel, F\n", 0},
        {"dova.console.Threshold=INFO\n", 2},
        {"DOVA.CONSOLE.THRESHOLD: error\r\n", 4},
        {"# dova.console.Threshold=OFF\n", 0},
        {"dova.console.Threshold=LOUD\n", 0},
        {"dova.console.Threshold=WARN\ndova.console.Threshold=OFF\n", 6},
        {"dova.console.ThresholdX=OFF\n", 0},
    };
    for (const Row& r : rows) EXPECT_EQ(dova::shell::consoleThresholdOf(r.text), r.threshold) << r.text;
}

TEST(Log, FirstCallOfAnyThreadConfiguresOnce) {
    inFreshProcesses();
    // The child makes its own and removes it: it ends by exit(), which runs no destructor.
    TempFolder dir;
    EXPECT_EXIT(
        {
            bool ok = dova::shell::loggerSetupCount() == 0;
            dir.write("dova.properties", fileLoggerProperties(dir));
            dova::setAppRoot(dir.path());
            std::vector<std::thread> threads;
            for (int t = 0; t < 4; ++t)
                threads.emplace_back([t] {
                    logTrace("[Thread] %d trace", t);
                    logDebug("[Thread] %d debug", t);
                    logError("[Thread] %d error \u00FC", t);
                });
            for (auto& t : threads) t.join();
            ok = ok && dova::shell::loggerSetupCount() == 1;
            const std::string written = dir.read("dova.log");
            for (const char* line :
                 {"TRACE|[Thread] 2 trace\n", "DEBUG|[Thread] 0 debug\n", "ERROR|[Thread] 3 error \u00FC\n"})
                if (written.find(line) == std::string::npos) {
                    std::fprintf(stderr, "missing from the log: %s", line);
                    ok = false;
                }
            struct stat st {};
            if (::stat(dir.file("dova.log").c_str(), &st) != 0 || (st.st_mode & 0777) != 0600) {
                std::fprintf(stderr, "the log is not the user's only\n");
                ok = false;
            }
            std::fprintf(stderr, "set up %d time(s)\n", dova::shell::loggerSetupCount());
            std::filesystem::remove_all(dir.path());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "set up 1 time\\(s\\)");
}

TEST(Log, FormatsAreCutAt1023BytesMessagesAreNot) {
    logFolder();
    struct Row {
        const char* name;
        std::string format;
        std::string expect;
    } rows[] = {
        {"1023 used whole", std::string(1023, 'a'), std::string(1023, 'a')},
        {"1024 loses its last", std::string(1023, 'a') + "b", std::string(1023, 'a')},
        {"a cut conversion is dropped", std::string(1022, 'a') + "%d", std::string(1022, 'a')},
        {"a cut sequence is dropped", std::string(1022, 'a') + "\xC3\xBC", std::string(1022, 'a')},
        {"literal percent kept", std::string(1021, 'a') + "%%x", std::string(1021, 'a') + "%"},
    };
    for (const Row& r : rows) {
        std::string out = captureStdout([&] {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-security"
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
            logDebug(r.format.c_str(), 7);
#pragma GCC diagnostic pop
        });
        EXPECT_EQ(out, "[Debug] " + r.expect + "\n") << r.name;
    }
}

TEST(Log, LongMessageIsEchoedAndLoggedWhole) {
    logFolder();
    std::string path(6000, 'p');
    path += "END";
    std::string out = captureStdout([&] { logError("[CTest::open] %s", path.c_str()); });
    EXPECT_EQ(out, "[Error] [CTest::open] " + path + "\n");
    EXPECT_NE(logFolder().read("dova.log").find("ERROR|[CTest::open] " + path + "\n"), std::string::npos);
}

TEST(Log, PlainPrintfStillPrintsAfterALogCall) {
    logFolder();
    std::string out = captureStdout([] {
        logTrace("[Test] first");
        std::printf("library line %d\n", 42);
        logTrace("[Test] %s", "second");
    });
    EXPECT_EQ(out, "[Trace] [Test] first\nlibrary line 42\n[Trace] [Test] second\n");
    EXPECT_EQ(dova::shell::loggerSetupCount(), 1);
}

// exit() takes the logging library down while objects made before it, and earlier atexit
// handlers, still log (the application object's end line, after the X display went away).
TEST(Log, LinesLoggedAfterExitTookTheLibraryDownGoToStandardError) {
    inFreshProcesses();
    TempFolder dir;
    EXPECT_EXIT(
        {
            dir.write("dova.properties", fileLoggerProperties(dir) + "dova.console.Threshold=OFF\n");
            dova::setAppRoot(dir.path());
            // Registered before the first line makes the library's objects: it runs after they went.
            std::atexit([] { logDebug("[Test] %s", "logged while the program exits"); });
            logDebug("[Test] running");
            const bool written = dir.read("dova.log").find("DEBUG|[Test] running\n") != std::string::npos;
            std::filesystem::remove_all(dir.path());
            std::exit(written ? 0 : 1);
        },
        testing::ExitedWithCode(0), "\\[Debug\\] \\[Test\\] logged while the program exits");
}

TEST(ConsoleRouting, TagsNameTheLevelOfALibrarysLine) {
    using dova::shell::LineLevel;
    const struct {
        const char* printed;
        bool kept;
        LineLevel level;
        const char* text;
    } rows[] = {
        {"[Error] [GFXView] no model", true, LineLevel::Error, "[GFXView] no model"},
        {"[Trace] step", true, LineLevel::Trace, "step"},
        {"[Debug] done\r", true, LineLevel::Debug, "done"},
        {"Start startRender", true, LineLevel::Debug, "Start startRender"},
        {" FLASH NAME ==== {Love}  ", true, LineLevel::Debug, " FLASH NAME ==== {Love}"},
        {"[Error]no blank after the tag", true, LineLevel::Debug, "[Error]no blank after the tag"},
        {"", false, LineLevel::Debug, ""},
        {" \t\r", false, LineLevel::Debug, ""},
    };
    for (const auto& r : rows) {
        const auto line = dova::shell::routeLine(r.printed);
        ASSERT_EQ(line.has_value(), r.kept) << r.printed;
        if (!line) continue;
        EXPECT_EQ(line->level, r.level) << r.printed;
        EXPECT_EQ(line->text, r.text) << r.printed;
    }
    EXPECT_EQ(dova::shell::levelOfFfmpeg(AV_LOG_FATAL), LineLevel::Error);
    EXPECT_EQ(dova::shell::levelOfFfmpeg(AV_LOG_ERROR), LineLevel::Error);
    EXPECT_EQ(dova::shell::levelOfFfmpeg(AV_LOG_WARNING), LineLevel::Debug);
    EXPECT_EQ(dova::shell::levelOfFfmpeg(AV_LOG_INFO), LineLevel::Debug);
    EXPECT_EQ(dova::shell::levelOfFfmpeg(AV_LOG_VERBOSE), LineLevel::Trace);
}

// Which lines the repeat counting writes, and when, by the times it is given: a line a person's
// action makes is written when it comes however often the person repeats it, a flood is counted.
// Each case feeds alike lines (the same text but for its numbers) at the given gaps; every line
// written is noted with the time it was written.
TEST(RepeatCounter, APersonsLinesAreWrittenAsTheyComeAFloodIsCounted) {
    using dova::shell::RepeatCounter;
    using std::chrono::milliseconds;
    const std::string photo = "[FileDialog] Save Picture: in /home/p/Pictures as \"dova_image.jpg\"";
    const std::string cancel = "[CTessiPhotoDlg] -> CANCEL";
    struct Case {
        const char* what;
        int shown;
        bool tenfold;
        RepeatCounter::Clock::duration window;
        std::vector<std::pair<int, std::string>> lines;  // gap before it (ms), text
        int quietAfterMs;                                // then the idle tick this long after the last
        std::vector<std::string> written;                // "<ms>: <text>"
    };
    auto times = [](int n, int gapMs, const std::string& text) {
        std::vector<std::pair<int, std::string>> out;
        for (int i = 0; i < n; ++i) out.push_back({i ? gapMs : 0, text + " " + std::to_string(i)});
        return out;
    };
    std::vector<std::pair<int, std::string>> photos;
    for (int i = 0; i < 6; ++i) {
        photos.push_back({i ? 4000 : 0, photo});
        photos.push_back({1000, cancel});
    }
    auto joined = [](std::vector<std::pair<int, std::string>> a,
                     const std::vector<std::pair<int, std::string>>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const Case cases[] = {
        {"six photos 5 s apart, each cancelled a second later: every line as it comes",
         3,
         true,
         RepeatCounter::kFloodWindow,
         photos,
         2000,
         {"0: " + photo, "1000: " + cancel, "5000: " + photo, "6000: " + cancel, "10000: " + photo,
          "11000: " + cancel, "15000: " + photo, "16000: " + cancel, "20000: " + photo, "21000: " + cancel,
          "25000: " + photo, "26000: " + cancel}},
        {"quick clicks, three a second: every line as it comes",
         3,
         true,
         RepeatCounter::kFloodWindow,
         times(6, 340, "[Event] next page"),
         2000,
         {"0: [Event] next page 0", "340: [Event] next page 1", "680: [Event] next page 2",
          "1020: [Event] next page 3", "1360: [Event] next page 4", "1700: [Event] next page 5"}},
        {"a flood: three lines, counts at 10, 100 and 1000",
         3,
         true,
         RepeatCounter::kFloodWindow,
         times(1000, 1, "illegal dc"),
         2000,
         {"0: illegal dc 0", "1: illegal dc 1", "2: illegal dc 2", "9: ... repeated 7 times: illegal dc 9",
          "99: ... repeated 90 times: illegal dc 99", "999: ... repeated 900 times: illegal dc 999"}},
        {"a flood that stops: its count a window later, then the next line as it comes",
         3,
         true,
         RepeatCounter::kFloodWindow,
         joined(times(20, 10, "frame late"), {{3000, "frame late 20"}}),
         2000,
         {"0: frame late 0", "10: frame late 1", "20: frame late 2", "90: ... repeated 7 times: frame late 9",
          "1190: ... repeated 10 times: frame late 19", "3190: frame late 20"}},
        {"ALSA at every look, 5 s apart: once, then counted until the looks stop",
         1,
         false,
         RepeatCounter::kQuiet,
         times(5, 5000, "ALSA lib conf.c:5180:(snd_config_expand) Args evaluate error"),
         21000,
         {"0: ALSA lib conf.c:5180:(snd_config_expand) Args evaluate error 0",
          "40000: ... repeated 4 times: ALSA lib conf.c:5180:(snd_config_expand) Args evaluate error 4"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RepeatCounter counter(c.shown, c.tenfold, c.window);
        const RepeatCounter::Clock::time_point start{};
        RepeatCounter::Clock::time_point now = start;
        std::vector<std::string> written;
        auto note = [&](const std::vector<dova::shell::RoutedLine>& out) {
            const auto ms = std::chrono::duration_cast<milliseconds>(now - start).count();
            for (const auto& l : out) written.push_back(std::to_string(ms) + ": " + l.text);
        };
        // The routing's reader says the counts of what went quiet after each idle second.
        auto idle = [&](int ms) {
            for (; ms > 1000; ms -= 1000) {
                now += milliseconds(1000);
                note(counter.sayQuiet(now));
            }
            now += milliseconds(ms);
        };
        for (const auto& [gapMs, text] : c.lines) {
            idle(gapMs);
            note(counter.take(dova::shell::repeatKeyOf(text), {dova::shell::LineLevel::Debug, text}, now));
        }
        idle(c.quietAfterMs + 1000);
        EXPECT_EQ(written, c.written);
    }
}

// The program as it runs: what its libraries print and what FFmpeg says land in the log at their
// levels, and the console (standard output as the program found it) shows the errors only, as the
// shipped threshold says; once the routing ends, standard output is the console again. Run in a
// process of its own (it moves standard output); true when all of it holds.
bool routesAsThePropertiesSay(const TempFolder& dir) {
    dir.write("dova.properties", fileLoggerProperties(dir) + "dova.console.Threshold=INFO\n");
    dova::setAppRoot(dir.path());
    std::fflush(stdout);
    const int console = ::open(dir.file("console.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(console, STDOUT_FILENO);
    {
        dova::shell::ConsoleRouting routing;
        if (!routing.active()) return false;
        std::printf("\nStart startRender\n");
        std::printf("[Error] [GFXView] no model\n");
        std::fflush(stdout);
        av_log(nullptr, AV_LOG_ERROR, "buffer underflow st=0\n");
        av_log(nullptr, AV_LOG_WARNING, "said ");
        av_log(nullptr, AV_LOG_WARNING, "in two parts\n");
        av_log(nullptr, AV_LOG_DEBUG, "below FFmpeg's own level\n");
        // The sound system's library (installed with SDL) reports a device it cannot find on
        // standard error unless told otherwise.
        void* alsa = ::dlopen("libasound.so.2", RTLD_NOW);
        auto pcmOpen =
            alsa ? reinterpret_cast<int (*)(void**, const char*, int, int)>(::dlsym(alsa, "snd_pcm_open"))
                 : nullptr;
        void* pcm = nullptr;
        if (!pcmOpen || pcmOpen(&pcm, "dova-no-such-device", 0, 0) == 0) return false;
        logDebug("[Test] own debug");
        logError("[Test] own error");
        std::printf("last words without a line end");
    }
    std::printf("after the routing\n");
    std::fflush(stdout);
    std::vector<std::string> shown;
    std::istringstream in(dir.read("console.txt"));
    for (std::string l; std::getline(in, l);) shown.push_back(l);
    std::sort(shown.begin(), shown.end());
    const std::vector<std::string> expected = {"[Error] [GFXView] no model", "[Error] [Test] own error",
                                               "[Error] buffer underflow st=0", "after the routing"};
    const std::string log = dir.read("dova.log");
    bool ok = shown == expected;
    for (const char* line :
         {"DEBUG|Start startRender\n", "ERROR|[GFXView] no model\n", "ERROR|buffer underflow st=0\n",
          "DEBUG|said in two parts\n", "DEBUG|[Test] own debug\n", "DEBUG|last words without a line end\n",
          "DEBUG|ALSA lib "})
        if (log.find(line) == std::string::npos) {
            std::fprintf(stderr, "not in the log: %s", line);
            ok = false;
        }
    if (log.find("below FFmpeg's own level") != std::string::npos ||
        log.find("DEBUG|\n") != std::string::npos)
        ok = false;
    std::fprintf(stderr, "console:\n%s\nlog:\n%s", dir.read("console.txt").c_str(), log.c_str());
    return ok;
}

TEST(ConsoleRouting, LibraryLinesAndFfmpegJoinTheLogAndTheConsoleShowsErrorsOnly) {
    inFreshProcesses();
    TempFolder dir;
    EXPECT_EXIT(
        {
            const bool ok = routesAsThePropertiesSay(dir);
            std::filesystem::remove_all(dir.path());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

// A death-test child runs the test again from its start ("threadsafe") and may end without a
// destructor: the folder the test made reaches it through the environment, and the test reads
// what the child left there.
class SharedFolder {
public:
    explicit SharedFolder(const char* variable) : m_variable(variable) {
        if (const char* path = std::getenv(variable)) {
            m_path = path;
            return;
        }
        m_own.emplace();
        m_path = m_own->path();
        ::setenv(variable, m_path.c_str(), 1);
    }
    ~SharedFolder() {
        if (m_own) ::unsetenv(m_variable);
    }
    std::string file(const std::string& name) const { return m_path + "/" + name; }
    std::string read(const std::string& name) const {
        std::ifstream in(file(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(file(name), std::ios::binary) << bytes;
    }

private:
    const char* m_variable;
    std::optional<TempFolder> m_own;
    std::string m_path;
};

// The file logger of fileLoggerProperties in a folder; the console shows errors only.
void logInto(const std::string& folder) {
    std::ofstream(folder + "/dova.properties", std::ios::binary)
        << "log4j.rootLogger=OFF\n"
           "log4j.logger.dova=TRACE#XLevel, F\n"
           "log4j.additivity.dova=false\n"
           "log4j.appender.F=org.apache.log4j.FileAppender\n"
           "log4j.appender.F.File="
        << folder
        << "/dova.log\n"
           "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
           "log4j.appender.F.layout.ConversionPattern=%p|%m%n\n"
           "dova.console.Threshold=OFF\n";
    dova::setAppRoot(folder);
}

size_t countOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

}  // namespace

// A library prints its line with stdio and returns; the program logs its next line. The library's
// line is in the log before it, as it is made (a line on standard error as well).
TEST(ConsoleRouting, ALibrarysLineIsInTheLogBeforeTheProgramsNextLine) {
    inFreshProcesses();
    TempFolder dir;
    EXPECT_EXIT(
        {
            logInto(dir.path());
            bool ok = false;
            {
                dova::shell::ConsoleRouting routing;
                std::printf("[FileDialog] Save\n");
                std::fprintf(stderr, "movie [m.swf] refused: its pictures are too large\n");
                std::thread([] { std::printf("playItem isSmileyRunning success 0\n"); }).join();
                logDebug("[Test] the program's next line");
                const std::string log = dir.read("dova.log");
                const size_t next = log.find("DEBUG|[Test] the program's next line\n");
                ok = routing.active() && next != std::string::npos;
                for (const char* line : {"DEBUG|[FileDialog] Save\n",
                                         "ERROR|movie [m.swf] refused: its pictures are too large\n",
                                         "DEBUG|playItem isSmileyRunning success 0\n"}) {
                    const size_t at = log.find(line);
                    if (at == std::string::npos || at > next) {
                        std::fprintf(::fdopen(::dup(STDERR_FILENO), "w"), "not before the program's line: %s",
                                     line);
                        ok = false;
                    }
                }
            }
            std::fprintf(stderr, "log:\n%s", dir.read("dova.log").c_str());
            std::filesystem::remove_all(dir.path());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// The program ends at once (the display lost, a forced end): what it printed before is in the log,
// a line without its end and one written to the descriptor without stdio among them.
TEST(ConsoleRouting, WhatWasPrintedBeforeAnAbruptEndIsInTheLog) {
    inFreshProcesses();
    SharedFolder dir("DOVA_LOG_TEST_ABRUPT_END");
    EXPECT_EXIT(
        {
            logInto(dir.file(""));
            new dova::shell::ConsoleRouting;  // never ended: the program ends first
            std::printf("[FileDialog] Save\n");
            std::fprintf(stderr, "movie [m.swf] ended: frame 3 took 900 ms\n");
            const char raw[] = "written without stdio\n";
            const ssize_t written = ::write(STDOUT_FILENO, raw, sizeof raw - 1);
            (void)written;
            std::printf("printed without a line end");
            dova::shell::endProgramNow(3);
        },
        testing::ExitedWithCode(3), "");
    const std::string log = dir.read("dova.log");
    for (const char* line : {"DEBUG|[FileDialog] Save\n", "ERROR|movie [m.swf] ended: frame 3 took 900 ms\n",
                             "DEBUG|written without stdio\n", "DEBUG|printed without a line end\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "log:\n" << log;
}

// A damaged movie makes FFmpeg say "illegal dc ..." without end while it decodes: the log keeps a
// few of each message and counts the rest. The movie decodes in a child until a message came a
// thousand times, or a minute passed, or the log grew past 2 MB; then the child ends at once.
TEST(ConsoleRouting, ADamagedMoviesRepeatedMessagesAreCountedNotWritten) {
    inFreshProcesses();
    SharedFolder dir("DOVA_LOG_TEST_MOVIE_FLOOD");
    EXPECT_EXIT(
        {
            logInto(dir.file(""));
            new dova::shell::ConsoleRouting;
            std::thread([] {
                AVFormatContext* format = nullptr;
                const std::string movie = std::string(LOG_TEST_DATA) + "/damaged-movie-illegal-dc.swf";
                if (avformat_open_input(&format, movie.c_str(), nullptr, nullptr) < 0) return;
                avformat_find_stream_info(format, nullptr);
                const int stream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
                if (stream < 0) return;
                const AVCodec* codec = avcodec_find_decoder(format->streams[stream]->codecpar->codec_id);
                AVCodecContext* decoder = avcodec_alloc_context3(codec);
                avcodec_parameters_to_context(decoder, format->streams[stream]->codecpar);
                if (avcodec_open2(decoder, codec, nullptr) < 0) return;
                AVPacket* packet = av_packet_alloc();
                AVFrame* frame = av_frame_alloc();
                for (;;) {
                    if (av_read_frame(format, packet) < 0) {
                        av_seek_frame(format, -1, 0, AVSEEK_FLAG_BACKWARD);  // again, as a loop
                        continue;
                    }
                    if (packet->stream_index == stream && avcodec_send_packet(decoder, packet) == 0)
                        while (avcodec_receive_frame(decoder, frame) == 0) {
                        }
                    av_packet_unref(packet);
                }
            }).detach();
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (std::chrono::steady_clock::now() < until) {
                const std::string log = dir.read("dova.log");
                if (log.find("... repeated 900 times") != std::string::npos || log.size() > 2000000) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
            dova::shell::endProgramNow(0);
        },
        testing::ExitedWithCode(0), "");
    const std::string log = dir.read("dova.log");
    long long counted = 0;
    const std::regex count(R"(\.\.\. repeated (\d+) times: )");
    for (auto m = std::sregex_iterator(log.begin(), log.end(), count); m != std::sregex_iterator(); ++m)
        counted += std::stoll((*m)[1]);
    const size_t lines = countOf(log, "\n");
    EXPECT_LT(lines, 300u) << log.substr(0, 4000);
    EXPECT_GE(counted, 900) << log.substr(0, 4000);
    EXPECT_NE(log.find("ERROR|[flv @ 0x"), std::string::npos) << log.substr(0, 4000);
    EXPECT_NE(log.find("] illegal dc "), std::string::npos) << log.substr(0, 4000);
}

// Without a microphone the sound system's library complains at every look for one: its lines are
// in the log once, however often it looks; the count comes when the routing ends.
TEST(ConsoleRouting, AMissingMicrophoneIsSaidOnceOverRepeatedLooks) {
    inFreshProcesses();
    TempFolder dir;
    EXPECT_EXIT(
        {
            logInto(dir.path());
            void* alsa = ::dlopen("libasound.so.2", RTLD_NOW);
            auto pcmOpen =
                alsa ? reinterpret_cast<int (*)(void**, const char*, int, int)>(::dlsym(alsa, "snd_pcm_open"))
                     : nullptr;
            bool ok = pcmOpen != nullptr;
            size_t first = 0;
            size_t later = 0;
            {
                dova::shell::ConsoleRouting routing;
                auto look = [&](int device) {
                    void* pcm = nullptr;
                    const std::string name = "hw:CARD=DovaMissingMicrophone,DEV=" + std::to_string(device);
                    if (!pcmOpen || pcmOpen(&pcm, name.c_str(), 1 /* capture */, 0) == 0) ok = false;
                    if (!pcmOpen || pcmOpen(&pcm, "dova-missing-microphone", 1, 0) == 0) ok = false;
                };
                look(0);
                first = countOf(dir.read("dova.log"), "ALSA lib ");
                for (int i = 1; i < 20; ++i) look(i);
                later = countOf(dir.read("dova.log"), "ALSA lib ");
            }
            const std::string log = dir.read("dova.log");
            ok = ok && first >= 2 && later == first &&
                 countOf(log, "... repeated 19 times: ALSA lib ") == first;
            std::fprintf(stderr, "%zu ALSA line(s) after one look, %zu after 20\nlog:\n%s", first, later,
                         log.c_str());
            std::filesystem::remove_all(dir.path());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}
