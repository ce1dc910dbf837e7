#include "TrackerCallLog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

using dova::vistrack::TrackerCallLog;

// Each call is one line (time, kind, result, CPU), added to what the file holds; a log that
// cannot open its file, or has none, is off and notes nothing.
TEST(TrackerCallLog, AppendsOneLinePerCallAndIsOffWithoutAFile) {
    const std::string path =
        (std::filesystem::temp_directory_path() / ("tracker-calls-" + std::to_string(getpid()) + ".txt"))
            .string();
    {
        std::ofstream before(path);
        before << "earlier\n";
    }
    {
        TrackerCallLog log(path);
        ASSERT_TRUE(log.on());
        log.note(true, 0, 19500);
        log.note(false, 2, 850);
    }
    std::ifstream in(path);
    std::string first, kind;
    long long ms = 0, cpu = 0;
    int result = -1;
    std::getline(in, first);
    EXPECT_EQ(first, "earlier");
    ASSERT_TRUE(in >> ms >> kind >> result >> cpu);
    EXPECT_GT(ms, 1600000000000LL);  // wall-clock milliseconds
    EXPECT_EQ(kind, "D");
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cpu, 19500);
    ASSERT_TRUE(in >> ms >> kind >> result >> cpu);
    EXPECT_EQ(kind, "T");
    EXPECT_EQ(result, 2);
    EXPECT_EQ(cpu, 850);
    EXPECT_FALSE(in >> ms);
    std::filesystem::remove(path);

    for (const std::string& none : {std::string(), std::string("/nonexistent-dir/calls.txt")}) {
        TrackerCallLog off(none);
        EXPECT_FALSE(off.on()) << none;
        off.note(true, 0, 1);  // harmless
    }
    // The thread's CPU time moves forward with work done.
    const auto t0 = TrackerCallLog::threadCpuMicros();
    volatile double x = 0;
    for (int i = 0; i < 3000000; ++i) x = x + i * 0.5;
    EXPECT_GT(TrackerCallLog::threadCpuMicros(), t0);
}
