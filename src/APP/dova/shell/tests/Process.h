// Runs a helper program for a test and collects what it left: exit code or
// signal, standard output and error. Every run is bounded: a helper still
// running after the limit is killed and reported as timed out.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/TimeScale.h"

// The list of the parent's own variables, which startProcess copies into the child's environment.
extern char** environ;

// A run that could not be started keeps all these defaults. exitCode stays -1 when a signal ended
// the helper, so a helper killed at the limit shows timedOut together with signal SIGKILL.
struct ProcessResult {
    bool started = false, timedOut = false;
    int exitCode = -1;  // when it exited
    int signal = 0;     // when a signal ended it
    std::string out, err;
};

// Started, not yet waited for.
struct RunningProcess {
    pid_t pid = -1;
    std::string outPath, errPath;
};

inline RunningProcess startProcess(const std::vector<std::string>& args,
                                   const std::map<std::string, std::string>& env, const std::string& workDir,
                                   const std::string& scratch) {
    // Counts over the whole test program, so two runs sharing one scratch folder write to
    // proc1.out and proc2.out instead of overwriting each other.
    static int serial = 0;
    RunningProcess p;
    std::string stem = scratch + "/proc" + std::to_string(++serial);
    p.outPath = stem + ".out";
    p.errPath = stem + ".err";
    std::vector<std::string> envText;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        // A variable named in env drops the inherited one, so the child never sees both values of
        // one name.
        if (!env.count(kv.substr(0, kv.find('=')))) envText.push_back(kv);
    }
    for (const auto& [k, v] : env) envText.push_back(k + "=" + v);
    // Both vectors hold pointers into args and envText. envText must be complete before its
    // pointers are taken, since growing it could move the strings.
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, p.outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, p.errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Actions run in the order added: the output files are opened before the folder changes, so a
    // relative scratch path still counts from the parent's folder.
    if (!workDir.empty()) posix_spawn_file_actions_addchdir_np(&fa, workDir.c_str());
    // The first argument must be a path to the program, as posix_spawn does not search PATH. A pid
    // of -1 tells waitProcess that nothing was started.
    if (posix_spawn(&p.pid, argv[0], &fa, nullptr, argv.data(), envp.data()) != 0) p.pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return p;
}

inline ProcessResult waitProcess(const RunningProcess& p, int limitMs = dova::test::scaledMs(20000)) {
    ProcessResult r;
    if (p.pid < 0) return r;
    r.started = true;
    int status = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (waitpid(p.pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(p.pid, SIGKILL);
            // After the kill a blocking wait collects the child, which leaves no zombie and fills
            // status for the signal test below.
            waitpid(p.pid, &status, 0);
            r.timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    auto slurp = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    r.out = slurp(p.outPath);
    r.err = slurp(p.errPath);
    return r;
}

inline ProcessResult runProcess(const std::vector<std::string>& args,
                                const std::map<std::string, std::string>& env, const std::string& workDir,
                                const std::string& scratch) {
    return waitProcess(startProcess(args, env, workDir, scratch));
}
