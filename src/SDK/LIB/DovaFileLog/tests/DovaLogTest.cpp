/*
 * Checks CDovaLog and XLevel end to end by letting log4cxx write real files and reading them back.
 * The fixture gives each test a folder of its own; writeProperties puts a configuration there,
 * CDovaLog::Init loads it, logAll sends one message per level, and readLog splits the resulting
 * lines into records to compare. The log4cxx repository is shared by the whole process and keeps
 * its loggers between tests, so the tests use different logger names.
 */
#include "DovaFileLog/DovaLog.h"
#include "DovaFileLog/XLevel.h"

#include <log4cxx/file.h>
#include <log4cxx/logger.h>
#include <log4cxx/logmanager.h>
#include <log4cxx/propertyconfigurator.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// One line of a log file, cut at the bars of the conversion pattern. The line number stays text
// because the tests only compare it.
struct Record {
    std::string level, file, line, message;
};

class DovaLogTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name together keep test processes that run at the same time out of
        // each other's folders.
        m_dir = fs::temp_directory_path() / ("dovafilelog_" + std::to_string(::getpid()) + "_" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears what a crashed run with the same process id may have left, so no old log can be
        // read as a new one.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Writes a properties file giving `logger` the level setting and a file
    // appender of its own; returns the properties file's path.
    std::wstring writeProperties(const std::string& logger, const std::string& levelSetting,
                                 const std::string& logName) {
        const fs::path props = m_dir / (logName + ".properties");
        std::ofstream out(props);
        // With the root OFF and additivity false, only the named logger writes, and only to its
        // own appender. The pattern's four fields must keep the order in which readLog takes them
        // apart.
        out << "log4j.rootLogger=OFF\n"
            << "log4j.logger." << logger << "=" << levelSetting << ", F_" << logName << "\n"
            << "log4j.additivity." << logger << "=false\n"
            << "log4j.appender.F_" << logName << "=org.apache.log4j.FileAppender\n"
            << "log4j.appender.F_" << logName << ".File=" << (m_dir / logName).string() << "\n"
            << "log4j.appender.F_" << logName
            << ".Append=false\n"
            // Without it log4cxx writes in the locale's charset (ASCII under "C").
            << "log4j.appender.F_" << logName << ".Encoding=UTF-8\n"
            << "log4j.appender.F_" << logName << ".layout=org.apache.log4j.PatternLayout\n"
            << "log4j.appender.F_" << logName << ".layout.ConversionPattern=%p|%F|%L|%m%n\n";
        return props.wstring();
    }

    // Returns the records in the order written. A file that doesn't exist gives an empty list, the
    // same as an empty file, because the first getline fails at once.
    std::vector<Record> readLog(const std::string& logName) {
        std::vector<Record> records;
        std::ifstream in(m_dir / logName);
        std::string line;
        while (std::getline(in, line)) {
            Record r;
            std::istringstream fields(line);
            std::getline(fields, r.level, '|');
            std::getline(fields, r.file, '|');
            std::getline(fields, r.line, '|');
            // Reads to the end of the line rather than to the next bar, so a message may itself
            // contain bars.
            std::getline(fields, r.message);
            records.push_back(r);
        }
        return records;
    }

    // Sends one letter per level from lowest to highest, so the messages that got through, joined
    // together, spell out the threshold: at INFO the file gives "iwef".
    static void logAll(const CDovaLog& log) {
        log.Trace(L"t");
        log.Debug(L"d");
        log.Info(L"i");
        log.Warn(L"w");
        log.Error(L"e");
        log.Fatal(L"f");
    }

    fs::path m_dir;
};

TEST_F(DovaLogTest, HandleWithoutLoggerDoesNothing) {
    // Every record of every logger reaches root.log, and nothing goes to the console.
    {
        // The inner block closes the stream, which flushes the file before the configurator reads
        // it below.
        std::ofstream props(m_dir / "root.properties");
        props << "log4j.rootLogger=ALL, R\n"
              << "log4j.appender.R=org.apache.log4j.FileAppender\n"
              << "log4j.appender.R.File=" << (m_dir / "root.log").string() << "\n"
              << "log4j.appender.R.Append=false\n"
              << "log4j.appender.R.layout=org.apache.log4j.PatternLayout\n"
              << "log4j.appender.R.layout.ConversionPattern=%p|%F|%L|%m%n\n";
    }
    log4cxx::PropertyConfigurator::configure(log4cxx::File((m_dir / "root.properties").wstring()));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();

    // No Init call, so there is no logger and each level's method returns at its null check; the
    // copy must behave the same.
    CDovaLog log;
    logAll(log);  // must neither crash nor log
    CDovaLog copy(log);
    copy.Trace(L"still nothing");

    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_TRUE(readLog("root.log").empty());
    // The catch-all does catch: a record of a real logger is there.
    log4cxx::Logger::getLogger("dova.any")->info("seen");
    const std::vector<Record> records = readLog("root.log");
    ASSERT_EQ(1u, records.size());
    EXPECT_EQ("seen", records[0].message);
    // Detaches the catch-all appender from the root logger, which outlives this test, before
    // TearDown deletes the folder.
    log4cxx::LogManager::resetConfiguration();
}

// The configured level must arrive as the right object and must also filter: each case checks
// number and name first, then which of logAll's six letters reach the file.
TEST_F(DovaLogTest, LevelFromPropertiesFileDecidesWhatIsLogged) {
    struct Case {
        const char* setting;
        int levelInt;
        const char* levelName;
        std::string messages;
    };
    const Case cases[] = {
        {"TRACE#XLevel", 9999, "TRACE", "tdiwef"},
        {"trace#XLevel", 9999, "TRACE", "tdiwef"},
        {"verbose#XLevel", 9999, "TRACE", "tdiwef"},  // unknown names become TRACE
        {"lethal#XLevel", 50001, "LETHAL", ""},       // above FATAL: nothing passes
        {"INFO", 20000, "INFO", "iwef"},
        {"DEBUG", 10000, "DEBUG", "diwef"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Each case needs a fresh logger and file, "dova.levels0" with "levels0.log" and so on,
        // because the repository would hand back the logger configured by the case before.
        const std::string logger = "dova.levels" + std::to_string(n);
        const std::string logName = "levels" + std::to_string(n) + ".log";
        ++n;
        CDovaLog log;
        // Widening character by character is enough because the generated names are plain ASCII.
        ASSERT_TRUE(log.Init(std::wstring(logger.begin(), logger.end()),
                             writeProperties(logger, c.setting, logName)));
        // getLevel gives the level set on this very logger, null if it only inherits one, so the
        // assertion shows that the file's entry reached it.
        const log4cxx::LevelPtr level = log4cxx::LogManager::getLogger(logger)->getLevel();
        ASSERT_TRUE(level);
        EXPECT_EQ(c.levelInt, level->toInt());
        EXPECT_EQ(c.levelName, level->toString());
        logAll(log);
        std::string seen;
        for (const Record& r : readLog(logName)) seen += r.message;
        EXPECT_EQ(c.messages, seen);
    }
}

TEST_F(DovaLogTest, XLevelNameAndNumberRules) {
    using log4cxx::XLevel;
    EXPECT_EQ(XLevel::getTrace(), XLevel::toLevel(9999));
    EXPECT_EQ(XLevel::getLethal(), XLevel::toLevel(50001));
    // 20000 is INFO in log4cxx, but XLevel knows only its own two numbers, so the default TRACE
    // comes back.
    EXPECT_EQ(XLevel::getTrace(), XLevel::toLevel(20000));
    EXPECT_EQ(log4cxx::Level::getInfo(), XLevel::toLevel(1, log4cxx::Level::getInfo()));
    EXPECT_EQ(XLevel::getLethal(), XLevel::toLevelLS("LeThAl"));
    EXPECT_EQ(XLevel::getTrace(), XLevel::toLevelLS(""));
    EXPECT_EQ(log4cxx::Level::getWarn(), XLevel::toLevelLS("", log4cxx::Level::getWarn()));
    EXPECT_EQ(7, XLevel::getTrace()->getSyslogEquivalent());
    EXPECT_EQ(0, XLevel::getLethal()->getSyslogEquivalent());
    // XLevel's TRACE lies between log4cxx's own TRACE and DEBUG: 9999 is at least 5000 but below
    // 10000. LETHAL's 50001 likewise tops FATAL's 50000.
    EXPECT_TRUE(XLevel::getTrace()->isGreaterOrEqual(log4cxx::Level::getTrace()));
    EXPECT_FALSE(XLevel::getTrace()->isGreaterOrEqual(log4cxx::Level::getDebug()));
    EXPECT_TRUE(XLevel::getLethal()->isGreaterOrEqual(log4cxx::Level::getFatal()));
}

TEST_F(DovaLogTest, RecordsCarryTheLibrarysOwnLocationPerLevel) {
    CDovaLog log;
    ASSERT_TRUE(log.Init(L"dova.location", writeProperties("dova.location", "TRACE#XLevel", "loc.log")));
    logAll(log);
    logAll(log);  // a second caller location
    const auto records = readLog("loc.log");
    // Two rounds of six levels make 12 records; record i and record i + 6 are the same level
    // logged by different calls of logAll.
    ASSERT_EQ(12u, records.size());
    std::set<std::string> lines;
    for (size_t i = 0; i < 6; ++i) {
        SCOPED_TRACE(records[i].message);
        EXPECT_EQ("src/SDK/LIB/DovaFileLog/src/DovaLog.cpp", records[i].file);
        EXPECT_EQ(records[i].file, records[i + 6].file);
        EXPECT_EQ(records[i].line, records[i + 6].line);
        // A set drops duplicates, so six entries at the end mean six different line numbers.
        lines.insert(records[i].line);
    }
    EXPECT_EQ(6u, lines.size()) << "each level has its own line";
    EXPECT_EQ("TRACE", records[0].level);
}

TEST_F(DovaLogTest, WideMessagesReachTheFileAsUtf8) {
    CDovaLog log;
    ASSERT_TRUE(log.Init(L"dova.wide", writeProperties("dova.wide", "INFO", "wide.log")));
    log.Info(L"Gr\u00fc\u00dfe \u4f60\u597d");
    const auto records = readLog("wide.log");
    ASSERT_EQ(1u, records.size());
    // The literal is split after \x9f because a hex escape takes in every hex digit that follows,
    // and the "e" of the text would be read as part of it.
    EXPECT_EQ(
        "Gr\xc3\xbc\xc3\x9f"
        "e \xe4\xbd\xa0\xe5\xa5\xbd",
        records[0].message);
}

// Copy and assignment share the logger, so destroying the handle that called Init must not stop
// the others.
TEST_F(DovaLogTest, CopiedHandleOutlivesTheFirst) {
    auto first = std::make_unique<CDovaLog>();
    ASSERT_TRUE(first->Init(L"dova.copy", writeProperties("dova.copy", "INFO", "copy.log")));
    CDovaLog copy(*first);
    CDovaLog assigned;
    assigned = *first;
    assigned = assigned;  // self-assignment keeps the logger
    first.reset();
    copy.Info(L"from copy");
    assigned.Warn(L"from assigned");
    const auto records = readLog("copy.log");
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ("from copy", records[0].message);
    EXPECT_EQ("from assigned", records[1].message);
}

TEST_F(DovaLogTest, InitFailsForAnExistingPlainLoggerAndDropsTheOldOne) {
    // Has to come before Init: once the name belongs to a plain Logger, the repository returns
    // that one and the cast to XLogger gives null.
    log4cxx::Logger::getLogger("dova.plain");  // made by the default factory
    CDovaLog log;
    ASSERT_TRUE(log.Init(L"dova.first", writeProperties("dova.first", "INFO", "first.log")));
    // Init overwrites the handle's logger before it returns, so a failed call also lets go of
    // "dova.first".
    EXPECT_FALSE(log.Init(L"dova.plain", writeProperties("dova.plain", "INFO", "plain.log")));
    log.Info(L"nowhere");  // no logger any more
    EXPECT_TRUE(readLog("plain.log").empty());
}

// Init's result depends only on the logger it got, not on whether the properties file could be
// read.
TEST_F(DovaLogTest, MissingPropertiesFileStillBindsTheLogger) {
    CDovaLog log;
    EXPECT_TRUE(log.Init(L"dova.nofile", (m_dir / "absent.properties").wstring()));
    log.Info(L"no appender; must not crash");
}

}  // namespace
