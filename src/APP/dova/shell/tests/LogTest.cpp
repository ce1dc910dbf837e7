#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <thread>
#include <vector>

#include "TempFolder.h"
#include "base/Path.h"
#include "shell/Log.h"

namespace {

std::string captureStdout(const std::function<void()>& body) {
    testing::internal::CaptureStdout();
    body();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// The logger is configured once per process: tests that need it unconfigured
// run first, in a child process of their own.
TempFolder& logFolder() {
    static TempFolder folder;
    return folder;
}

}  // namespace

TEST(LogWithoutProperties, EchoesAndReturnsNormally) {
    // Made here: the child ends by exit(), which runs no destructor to remove it.
    TempFolder empty;
    EXPECT_EXIT(
        {
            dova::setAppRoot(empty.path());
            std::string out = captureStdout([] { logError("[Test] value %s", "x"); });
            bool ok = out == "[Error] [Test] value x\n" && dova::shell::loggerSetupCount() == 1;
            std::fprintf(stderr, "%s", out.c_str());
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
    ASSERT_EQ(dova::shell::loggerSetupCount(), 0);
    TempFolder& dir = logFolder();
    dir.write("dova.properties",
              "log4j.rootLogger=OFF\n"
              "log4j.logger.dova=TRACE#XLevel, F\n"
              "log4j.additivity.dova=false\n"
              "log4j.appender.F=org.apache.log4j.FileAppender\n"
              "log4j.appender.F.File=" +
                  dir.file("dova.log") +
                  "\n"
                  "log4j.appender.F.Encoding=UTF-8\n"
                  "log4j.appender.F.layout=org.apache.log4j.PatternLayout\n"
                  "log4j.appender.F.layout.ConversionPattern=%p|%m%n\n");
    dova::setAppRoot(dir.path());
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            logTrace("[Thread] %d trace", t);
            logDebug("[Thread] %d debug", t);
            logError("[Thread] %d error \u00FC", t);
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(dova::shell::loggerSetupCount(), 1);
    std::string written = dir.read("dova.log");
    EXPECT_NE(written.find("TRACE|[Thread] 2 trace\n"), std::string::npos) << written;
    EXPECT_NE(written.find("DEBUG|[Thread] 0 debug\n"), std::string::npos);
    EXPECT_NE(written.find("ERROR|[Thread] 3 error \u00FC\n"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(::stat(dir.file("dova.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "the log is the user's only";
}

TEST(Log, FormatsAreCutAt1023BytesMessagesAreNot) {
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
    std::string path(6000, 'p');
    path += "END";
    std::string out = captureStdout([&] { logError("[CTest::open] %s", path.c_str()); });
    EXPECT_EQ(out, "[Error] [CTest::open] " + path + "\n");
    EXPECT_NE(logFolder().read("dova.log").find("ERROR|[CTest::open] " + path + "\n"), std::string::npos);
}

TEST(Log, PlainPrintfStillPrintsAfterALogCall) {
    std::string out = captureStdout([] {
        logTrace("[Test] first");
        std::printf("library line %d\n", 42);
        logTrace("[Test] %s", "second");
    });
    EXPECT_EQ(out, "[Trace] [Test] first\nlibrary line 42\n[Trace] [Test] second\n");
    EXPECT_EQ(dova::shell::loggerSetupCount(), 1);
}
