#include "support/SimProcess.h"

#include "support/CliRunner.h"

#include <QDeadlineTimer>
#include <QFile>

#include <algorithm>

namespace tarvik::test {

SimProcess::SimProcess(const QStringList& arguments, int startTimeoutMs) : process_(std::make_unique<QProcess>()) {
    // Standard error goes to a file: a tracing simulator must never block on a full pipe.
    if (stderrFile_.open()) process_->setStandardErrorFile(stderrFile_.fileName());
    process_->start(BinPath("tarvik-sim"), arguments);
    if (!process_->waitForStarted(startTimeoutMs)) {
        startError_ = "could not start tarvik-sim: " + process_->errorString();
        return;
    }
    const QDeadlineTimer deadline(startTimeoutMs);
    while (!process_->canReadLine()) {
        if (process_->state() != QProcess::Running || deadline.hasExpired()) break;
        process_->waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
    }
    if (!process_->canReadLine()) {
        startError_ = "tarvik-sim announced no address";
        return;
    }
    announcement_ = QString::fromUtf8(process_->readLine()).trimmed();
    if (announcement_.startsWith("PTY ")) {
        address_ = announcement_.mid(4);
    } else if (announcement_.startsWith("LISTEN ")) {
        address_ = announcement_.mid(7);
        port_ = static_cast<quint16>(address_.section(':', -1).toUInt());
    } else {
        startError_ = "unexpected first line: " + announcement_;
    }
}

SimProcess::~SimProcess() { stop(); }

QString SimProcess::standardError() const {
    QFile f(stderrFile_.fileName());
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

QString SimProcess::error() const {
    const QString err = standardError().trimmed();
    if (startError_.isEmpty()) return err;
    return err.isEmpty() ? startError_ : startError_ + ": " + err;
}

int SimProcess::stop() {
    if (!process_ || process_->state() == QProcess::NotRunning) return process_ ? process_->exitCode() : -1;
    process_->terminate();
    if (process_->waitForFinished(5000)) return process_->exitStatus() == QProcess::NormalExit ? process_->exitCode() : -1;
    process_->kill();
    process_->waitForFinished(5000);
    return -1;
}

}  // namespace tarvik::test
