#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "Process.h"
#include "TempFolder.h"
#include "base/Path.h"

namespace {

struct CrashRun {
    TempFolder dumps, work;
    ProcessResult crash(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {SHELL_APP_HELPER, "crash"};
        argv.insert(argv.end(), args.begin(), args.end());
        return runProcess(
            argv, {{"TMPDIR", dumps.path()}, {"XDG_RUNTIME_DIR", work.path()}, {"DOVA_UI", "headless"}},
            work.path(), work.path());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dumps.file(name)); }
};

}  // namespace

TEST(CrashDump, EachCrashTakesTheNextNumberAndDiesOfItsSignal) {
    CrashRun run;
    struct Row {
        const char* kind;
        int signal;
        const char* file;
        const char* signalLine;
    } rows[] = {
        {"segv", SIGSEGV, "Dova_2.2.6_build 0036_0001.dmp", "signal=11 SIGSEGV\n"},
        {"throw", SIGABRT, "Dova_2.2.6_build 0036_0002.dmp", "signal=0 terminate\n"},
        {"abort", SIGABRT, "Dova_2.2.6_build 0036_0003.dmp", "signal=6 SIGABRT\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        ProcessResult p = run.crash({r.kind});
        ASSERT_TRUE(p.started);
        EXPECT_FALSE(p.timedOut);
        EXPECT_EQ(p.signal, r.signal);
        ASSERT_TRUE(run.exists(r.file));
        std::string path = run.dumps.file(r.file);
        EXPECT_NE(p.err.find("has been saved in " + path + "."), std::string::npos) << p.err;
        EXPECT_NE(p.err.find("[MiniDumper] Mini Dump file:[" + run.dumps.path() + "/]"), std::string::npos);
        EXPECT_NE(p.err.find("[MiniDumper] Mini Dump result:[Saved dump file to '" + path + "']"),
                  std::string::npos);
        std::string dump = run.dumps.read(r.file);
        EXPECT_EQ(
            dump.rfind("DOVA-CRASH-DUMP 1\n[header]\napplication=Dova\nversion=2.2.6\nbuild=build 0036\n", 0),
            0u)
            << dump.substr(0, 200);
        EXPECT_NE(dump.find(r.signalLine), std::string::npos);
        size_t last = 0;
        for (const char* section : {"[registers]\n", "[backtrace]\n", "[maps]\n", "[log]\n", "[end]\n"}) {
            size_t at = dump.find(section);
            EXPECT_NE(at, std::string::npos) << section;
            EXPECT_GT(at, last) << section;
            last = at;
        }
        EXPECT_NE(dump.find("shell_app_helper"), std::string::npos);  // in the maps
    }
    // One dump per crash: the terminate path does not write a second one on abort.
    EXPECT_FALSE(run.exists("Dova_2.2.6_build 0036_0004.dmp"));
}

TEST(CrashDump, AllNumbersTakenOverwrites9999) {
    CrashRun run;
    for (int i = 1; i <= 9999; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Dova_2.2.6_build 0036_%04d.dmp", i);
        std::ofstream(run.dumps.file(name)) << "old";
    }
    ProcessResult p = run.crash({"segv"});
    EXPECT_EQ(p.signal, SIGSEGV);
    EXPECT_EQ(run.dumps.read("Dova_2.2.6_build 0036_9999.dmp").rfind("DOVA-CRASH-DUMP 1\n", 0), 0u);
    EXPECT_EQ(run.dumps.read("Dova_2.2.6_build 0036_0001.dmp"), "old");
    EXPECT_FALSE(run.exists("Dova_2.2.6_build 0036_10000.dmp"));
}

TEST(CrashDump, TemplateIsNotAPrintfFormat) {
    CrashRun run;
    ProcessResult p = run.crash({"segv", "%d%n%s saved; %s stays"});
    EXPECT_EQ(p.signal, SIGSEGV);
    EXPECT_NE(p.err.find("%d%n" + run.dumps.file("Dova_2.2.6_build 0036_0001.dmp") + " saved; %s stays\n"),
              std::string::npos)
        << p.err;
}

TEST(CrashDump, VersionFromTheProgramsRecordOrTheBuiltInOne) {
    struct Row {
        std::string versionFile;
        const char* printed;
        const char* file;
    } rows[] = {
        {SHELL_APP_HELPER, "version=[2.2.6] build=[build   36]", "Dova_2.2.6_build   36_0001.dmp"},
        // A file without the record: both texts empty, dumps keep the built-in version.
        {dova::executablePath(), "version=[] build=[]", "Dova_2.2.6_build 0036_0001.dmp"},
    };
    for (const Row& r : rows) {
        CrashRun run;
        ProcessResult p = run.crash({"segv", "", r.versionFile});
        EXPECT_EQ(p.signal, SIGSEGV);
        EXPECT_NE(p.out.find(r.printed), std::string::npos) << p.out;
        EXPECT_TRUE(run.exists(r.file)) << r.file;
    }
}
