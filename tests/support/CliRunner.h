#pragma once
// Runs tarvik-cli (or any built program) as a real process for end-to-end tests.

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tarvik::test {

struct ProcessResult {
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

// Path of a program built into the bin folder.
QString BinPath(const QString& program);

// Runs `program` with `args`, feeding `input` on stdin; waits at most timeoutMs.
// TARVIK_CONFIG_DIR points at `configDir` when given, so tests never touch the user's settings.
ProcessResult RunProgram(const QString& program, const QStringList& args, const QString& configDir = {},
                         const QByteArray& input = {}, int timeoutMs = 60000);

inline ProcessResult RunCli(const QStringList& args, const QString& configDir = {}, const QByteArray& input = {},
                            int timeoutMs = 60000) {
    return RunProgram("tarvik-cli", args, configDir, input, timeoutMs);
}

}  // namespace tarvik::test
