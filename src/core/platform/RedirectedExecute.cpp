#include "platform/RedirectedExecute.h"

#include <QElapsedTimer>
#include <QProcess>

namespace tarvik::platform {

bool RedirectedExecute(const QString& Program, const QStringList& Arguments, QString& Output, QString& Error,
                       int Wait, const QString& Input) {
    QProcess child;
    child.setProgram(Program);
    child.setArguments(Arguments);
    if (Input.isEmpty()) child.setStandardInputFile(QProcess::nullDevice());
    child.start(QIODevice::ReadWrite);
    if (!child.waitForStarted(std::max(Wait, 1000))) return false;

    if (!Input.isEmpty()) {
        // QProcess keeps writing from its buffer while we wait below, so a large input cannot dead-lock
        // against a child that writes before it reads.
        child.write(Input.toLatin1());
        child.closeWriteChannel();
    }

    QByteArray out;
    QByteArray err;
    bool finished = false;
    QElapsedTimer clock;
    clock.start();
    // Both pipes are drained on every pass, so a child writing more than a pipe holds never blocks.
    while (true) {
        const qint64 left = Wait - clock.elapsed();
        if (left <= 0) break;
        if (child.waitForFinished(static_cast<int>(std::min<qint64>(left, 50)))) {
            finished = true;
            break;
        }
        out += child.readAllStandardOutput();
        err += child.readAllStandardError();
        if (child.state() == QProcess::NotRunning) {
            finished = true;
            break;
        }
    }
    if (!finished) {
        child.kill();
        child.waitForFinished(5000);
    }
    out += child.readAllStandardOutput();
    err += child.readAllStandardError();
    Output = QString::fromLatin1(out);
    Error = QString::fromLatin1(err);
    return finished;
}

}  // namespace tarvik::platform
