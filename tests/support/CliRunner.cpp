/*
 * Starts a program from the build's bin folder as a child process, feeds it stdin and collects its
 * exit code, crash state and both output streams into a ProcessResult. The child gets the system
 * environment, with TARVIK_CONFIG_DIR overridden only when configDir is given.
 */
#include "support/CliRunner.h"
#include "support/TestPaths.h"

#include <QProcess>

namespace tarvik::test {

QString BinPath(const QString& program) { return BinDir() + "/" + program; }

ProcessResult RunProgram(const QString& program, const QStringList& args, const QString& configDir,
                         const QByteArray& input, int timeoutMs) {
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    if (!configDir.isEmpty()) env.insert("TARVIK_CONFIG_DIR", configDir);
    p.setProcessEnvironment(env);
    p.start(BinPath(program), args);
    ProcessResult r;
    // On a failed start, only err is set, and exitCode keeps its default of -1.
    if (!p.waitForStarted(10000)) {
        r.err = "could not start " + program;
        return r;
    }
    if (!input.isEmpty()) p.write(input);
    // Closing stdin lets a child that reads to end of input go on even when no input is given.
    p.closeWriteChannel();
    // On timeout the child is killed and counted as crashed; exitCode is whatever QProcess reports
    // after the kill.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        r.crashed = true;
    }
    r.exitCode = p.exitCode();
    // Keeps a crash flag set by the timeout, even when the killed process's exit status is not
    // CrashExit.
    r.crashed = r.crashed || p.exitStatus() == QProcess::CrashExit;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

}  // namespace tarvik::test
