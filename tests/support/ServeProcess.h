#pragma once
// Runs `tarvik-cli serve` as a real process for the web tests and benchmarks: reads the address it announces
// ("Serving http://HOST:PORT/") and stops it (SIGTERM) when it goes out of scope.

#include <QDeadlineTimer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace tarvik::test {

class ServeProcess {
public:
    // `program`: the tarvik-cli to run; `configDir`: its TARVIK_CONFIG_DIR.
    ServeProcess(const QString& program, const QString& project, const QStringList& arguments,
                 const QString& configDir, int timeoutMs = 20000) {
        auto env = QProcessEnvironment::systemEnvironment();
        if (!configDir.isEmpty())
            env.insert("TARVIK_CONFIG_DIR", configDir);
        process_.setProcessEnvironment(env);
        process_.start(program, QStringList{"--project", project, "serve"} + arguments);
        if (!process_.waitForStarted(timeoutMs))
            return;
        for (QDeadlineTimer deadline(timeoutMs); !deadline.hasExpired();) {
            if (process_.canReadLine() || process_.waitForReadyRead(100)) {
                const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                if (line.startsWith("Serving ")) {
                    url_ = QUrl(line.mid(8));
                    return;
                }
            }
            if (process_.state() == QProcess::NotRunning)
                return;
        }
    }
    ~ServeProcess() { Stop(); }
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    bool Started() const { return url_.isValid(); }
    qint64 Pid() const { return process_.processId(); }
    QUrl Url() const { return url_; }
    QUrl At(const QString& pathAndQuery) const { return url_.resolved(QUrl(pathAndQuery)); }
    // Waits for it to end by itself (a refused start); its exit code, -1 when it did not end.
    int WaitForExit(int timeoutMs) {
        if (process_.state() != QProcess::NotRunning && !process_.waitForFinished(timeoutMs))
            return -1;
        return process_.exitStatus() == QProcess::NormalExit ? process_.exitCode() : -1;
    }
    QString StandardError() { return QString::fromUtf8(process_.readAllStandardError()); }
    int Stop() {
        if (process_.state() == QProcess::NotRunning)
            return process_.exitCode();
        process_.terminate();
        if (!process_.waitForFinished(10000)) {
            process_.kill();
            process_.waitForFinished(5000);
            return -1;
        }
        return process_.exitCode();
    }

private:
    QProcess process_;
    QUrl url_;
};

} // namespace tarvik::test
