#pragma once
// Runs a built program the way a person does, as its own process, and measures it from outside: wall time
// from the start to the reaped exit, and the child's peak resident memory.

#include "support/TestPaths.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace tarvik::bench {

struct TChildRun {
    double seconds = 0;
    double peakMB = 0;
    int exitCode = -1;
};

// Several built programs started at once, each with its own arguments; the wall time runs from the first
// start to the last exit, which is what someone waiting for all of them meets (each child's own seconds: until
// it was reaped, in the order started). Their output goes to /dev/null.
inline std::vector<TChildRun> RunBuiltProgramsAtOnce(const QString& program, const std::vector<QStringList>& args,
                                                     double* wallSeconds = nullptr) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<TChildRun> runs(args.size());
    std::vector<pid_t> pids(args.size(), 0);
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < args.size(); ++i) {
        std::vector<QByteArray> storage;
        storage.push_back((tarvik::test::BinDir() + "/" + program).toLocal8Bit());
        for (const QString& a : args[i]) storage.push_back(a.toLocal8Bit());
        std::vector<char*> argv;
        for (QByteArray& s : storage) argv.push_back(s.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pids[i], argv[0], &actions, nullptr, argv.data(), environ) != 0)
            pids[i] = 0;
    }
    for (size_t i = 0; i < args.size(); ++i) {
        int status = 0;
        rusage usage{};
        if (pids[i] != 0 && wait4(pids[i], &status, 0, &usage) == pids[i]) {
            runs[i].seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            runs[i].peakMB = double(usage.ru_maxrss) / 1024.0;
            runs[i].exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
    }
    if (wallSeconds)
        *wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    posix_spawn_file_actions_destroy(&actions);
    return runs;
}

// `program` in the build's bin folder; its output goes to /dev/null.
inline TChildRun RunBuiltProgram(const QString& program, const QStringList& args) {
    return RunBuiltProgramsAtOnce(program, {args}).front();
}

} // namespace tarvik::bench
