#include <gtest/gtest.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "base/Path.h"
#include "shell/ConsoleRouting.h"
#include "shell/Log.h"

extern "C" {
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
