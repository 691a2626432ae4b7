#include "StartDetached.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char** environ;

namespace tarvik::platform {

bool StartDetached(const QString& program, const QStringList& arguments, QString* error) {
    std::vector<QByteArray> argv;
    argv.reserve(size_t(arguments.size()) + 1);
    argv.push_back(QFile::encodeName(program));
    for (const QString& a : arguments)
        argv.push_back(a.toLocal8Bit());
    std::vector<char*> pointers;
    for (auto& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Its own session: a Ctrl-C meant for this program does not reach the script.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid = 0;
    const int failed = posix_spawnp(&pid, pointers[0], nullptr, &attributes, pointers.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (failed != 0) {
        if (error) *error = program + ": " + QString::fromLocal8Bit(std::strerror(failed));
        return false;
    }
    // Reaped by a thread of its own, so a script that outlives its scan leaves no zombie behind it.
    std::thread([pid] {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return true;
}

}  // namespace tarvik::platform
