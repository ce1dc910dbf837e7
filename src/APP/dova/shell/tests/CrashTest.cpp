/*
 * Runs a helper program that crashes on purpose and checks what its death leaves behind: the
 * signal that ended it, the numbered dump file, the lines on standard error and the message box. A
 * child test makes temporary folders, hands them over through environment variables, waits for the
 * child to end, and then reads the dump folder and the captured output. Crashes that share one set
 * of folders build on each other, since a dump already there moves the next one to a higher
 * number. The last test starts no child: it changes this process's own environment and asks for
 * the folder directly.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "Process.h"
#include "TempFolder.h"
#include "base/Path.h"
#include "shell/CrashHandler.h"
#include "support/TimeScale.h"

#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace {

// Dumps go to <state>/dova/crashes.
struct DumpFolder {
    // Passed to the child as XDG_STATE_HOME, so dumps never land in the real user's state folder.
    TempFolder state;
    std::string path() const { return state.path() + "/dova/crashes"; }
    std::string file(const std::string& name) const { return path() + "/" + name; }
    std::string read(const std::string& name) const { return state.read("dova/crashes/" + name); }
};

// One pair of folders for a series of crashes. Dumps stay between calls to crash(), so a second
// crash in the same run finds 0001 taken and writes 0002; a test that needs to start from 0001
// makes a new CrashRun.
struct CrashRun {
    DumpFolder dumps;
    TempFolder work;
    std::map<std::string, std::string> env() const {
        return {{"XDG_STATE_HOME", dumps.state.path()},
                {"XDG_RUNTIME_DIR", work.path()},
                {"DOVA_UI", "headless"}};
    }
    ProcessResult crash(const std::vector<std::string>& args, std::map<std::string, std::string> more = {},
                        int limitMs = dova::test::scaledMs(20000)) {
        std::vector<std::string> argv = {SHELL_APP_HELPER, "crash"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::map<std::string, std::string> all = env();
        // Assignment, not insert: an entry given by the test must win over env(), as when
        // DOVA_UI=sdl replaces headless.
        for (const auto& [k, v] : more) all[k] = v;
        return waitProcess(startProcess(argv, all, work.path(), work.path()), limitMs);
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(dumps.file(name)); }
};

}  // namespace

TEST(CrashDump, EachCrashTakesTheNextNumberAndDiesOfItsSignal) {
    CrashRun run;
    // The signal that ends the process and the signal line in the dump are checked apart, because
    // they can differ: an uncaught throw ends by SIGABRT but is recorded as "signal=0 terminate".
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
    // The order of the rows matters: all three crash into the same folder, and each expected file
    // name counts the dumps before it.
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
        // rfind with position 0 can match only at the very start, so this is a prefix test: the
        // dump has to begin with these lines.
        EXPECT_EQ(
            dump.rfind("DOVA-CRASH-DUMP 1\n[header]\napplication=Dova\nversion=2.2.6\nbuild=build 0036\n", 0),
            0u)
            << dump.substr(0, 200);
        EXPECT_NE(dump.find(r.signalLine), std::string::npos);
        // Each section must start after the one before it. A missing section gives npos, which
        // also fails the order check of the section that follows.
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
    std::filesystem::create_directories(run.dumps.path());
    // Takes every number from 0001 to 9999, leaving the crash no free name.
    for (int i = 1; i <= 9999; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "Dova_2.2.6_build 0036_%04d.dmp", i);
        std::ofstream(run.dumps.file(name)) << "old";
    }
    ProcessResult p = run.crash({"segv"});
    EXPECT_EQ(p.signal, SIGSEGV);
    // Only the last number is given up: 9999 now holds a real dump, 0001 keeps its old bytes, and
    // the numbering does not grow to five digits.
    EXPECT_EQ(run.dumps.read("Dova_2.2.6_build 0036_9999.dmp").rfind("DOVA-CRASH-DUMP 1\n", 0), 0u);
    EXPECT_EQ(run.dumps.read("Dova_2.2.6_build 0036_0001.dmp"), "old");
    EXPECT_FALSE(run.exists("Dova_2.2.6_build 0036_10000.dmp"));
}

TEST(CrashDump, TemplateIsNotAPrintfFormat) {
    CrashRun run;
    // The helper's second argument is the message template. The dump path replaces the first %s
    // and the rest is printed as it stands; handed to printf, the %d and %n would read arguments
    // that are not there, and %n would write through one.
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
        // New folders for each row, so both expect number 0001.
        CrashRun run;
        // The version file is the third argument, so the template's place before it has to be
        // filled.
        ProcessResult p = run.crash({"segv", "", r.versionFile});
        EXPECT_EQ(p.signal, SIGSEGV);
        EXPECT_NE(p.out.find(r.printed), std::string::npos) << p.out;
        EXPECT_TRUE(run.exists(r.file)) << r.file;
    }
}

TEST(CrashDump, WithoutAWritableFolderTheCrashEndsAtOnce) {
    CrashRun run;
    // A path that leads through a plain file fails with ENOTDIR, error 20 on Linux, even for root,
    // whom permission bits would not stop.
    run.work.write("file", "a file, not a folder");
    // TMPDIR is blocked as well as the state folder, because the temporary folder is where dumps
    // go when the state folder cannot be used.
    const std::map<std::string, std::string> nowhere = {{"XDG_STATE_HOME", run.work.file("file") + "/state"},
                                                        {"TMPDIR", run.work.file("file") + "/tmp"}};
    struct Row {
        const char* kind;
        int signal;
    } rows[] = {{"throw", SIGABRT}, {"segv", SIGSEGV}, {"abort", SIGABRT}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.kind);
        // A tenth of the usual limit, so that a handler which hangs or keeps retrying shows up as
        // a timeout.
        ProcessResult p = run.crash({r.kind}, nowhere, dova::test::scaledMs(2000));
        ASSERT_TRUE(p.started);
        EXPECT_FALSE(p.timedOut);
        EXPECT_EQ(p.signal, r.signal);
        EXPECT_NE(p.err.find("[MiniDumper] Mini Dump result:[Failed to create dump file '" +
                             run.work.file("file") + "/tmp/Dova_2.2.6_build 0036_9999.dmp' (error 20)]"),
                  std::string::npos)
            << p.err;
        EXPECT_EQ(p.err.find("has been saved in"), std::string::npos);
    }
}

TEST(CrashDump, WithADisplayTheMessageShowsInABox) {
    CrashRun run;
    // A box shower that writes down what it was asked to show.
    run.work.write(
        "box",
        "#!/bin/sh\nprintf '%s|%s' \"$1\" \"$2\" > \"$0.shown.part\" && mv \"$0.shown.part\" \"$0.shown\"\n");
    ::chmod(run.work.file("box").c_str(), 0700);
    struct Row {
        const char* ui;
        bool shown;
    } rows[] = {{"headless", false}, {"sdl", true}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ui);
        // The file's presence is the result of each row, so one from an earlier row must not
        // remain.
        std::filesystem::remove(run.work.file("box.shown"));
        ProcessResult p = run.crash({"segv"}, {{"DOVA_UI", r.ui}, {"DOVA_CRASH_BOX", run.work.file("box")}});
        EXPECT_EQ(p.signal, SIGSEGV);
        // The box lives in a process of its own, which may still be starting.
        for (int i = 0; r.shown && i < dova::test::scaledMs(5000) / 10 &&
                        !std::filesystem::exists(run.work.file("box.shown"));
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // The wait above ends after 500 rounds of 10 ms when the time scale is 1. The headless row
        // skips it and is checked at once.
        EXPECT_EQ(std::filesystem::exists(run.work.file("box.shown")), r.shown);
        if (r.shown) {
            // Number 0002, because the headless row before it already left 0001 in the same
            // folder.
            const std::string dump = run.dumps.file("Dova_2.2.6_build 0036_0002.dmp");
            EXPECT_EQ(
                run.work.read("box.shown"),
                "Dova|Dova experienced an unknown error and had to exit. \nHowever, some error information "
                "has been saved in " +
                    dump +
                    ". \nPlease, email this file to <support@dova.example> if you "
                    "would like to help us debug the problem.");
        }
    }
}

TEST(CrashDump, FolderIsTheUsersStateFolder) {
    TempFolder home, state, tmp;
    tmp.write("file", "");
    struct Row {
        const char* name;
        // "S" and "F" are replaced below by paths known only at run time: the state folder, and a
        // folder under a plain file. Other texts are set as they are.
        const char* stateHome;  // null: unset
        std::string expect;
    } rows[] = {
        {"XDG_STATE_HOME", "S", state.path() + "/dova/crashes/"},
        {"relative XDG_STATE_HOME is ignored", "relative", home.path() + "/.local/state/dova/crashes/"},
        {"HOME", nullptr, home.path() + "/.local/state/dova/crashes/"},
        {"state folder under a file", "F", tmp.path() + "/"},
    };
    const char* oldHome = std::getenv("HOME");
    const char* oldTmp = std::getenv("TMPDIR");
    // Copied before the first setenv, which may invalidate what getenv returned. The old pointers
    // serve afterwards only to tell whether the variable was set.
    std::string keepHome = oldHome ? oldHome : "", keepTmp = oldTmp ? oldTmp : "";
    ::setenv("HOME", home.path().c_str(), 1);
    ::setenv("TMPDIR", tmp.path().c_str(), 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // Null has to be tested first, since building a std::string from it is undefined.
        if (!r.stateHome)
            ::unsetenv("XDG_STATE_HOME");
        else if (std::string(r.stateHome) == "S")
            ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
        else if (std::string(r.stateHome) == "F")
            ::setenv("XDG_STATE_HOME", (tmp.file("file") + "/state").c_str(), 1);
        else
            ::setenv("XDG_STATE_HOME", r.stateHome, 1);
        EXPECT_EQ(dova::shell::crashDumpFolder(), r.expect);
    }
    ::unsetenv("XDG_STATE_HOME");
    // A variable that was unset is unset again, not left as an empty text, which later code in
    // this process could take differently.
    oldHome ? ::setenv("HOME", keepHome.c_str(), 1) : ::unsetenv("HOME");
    oldTmp ? ::setenv("TMPDIR", keepTmp.c_str(), 1) : ::unsetenv("TMPDIR");
}
