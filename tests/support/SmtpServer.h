#pragma once
// A local SMTP server for tests: Debian's aiosmtpd with its printing handler, so every message it accepts
// appears on its standard output.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace tarvik::test {

class SmtpServer {
public:
    SmtpServer() {
        {
            QTcpServer s;
            s.listen(QHostAddress::LocalHost, 0);
            port_ = s.serverPort();
        }
        // Each message is printed as it is accepted, not when a pipe buffer fills.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PYTHONUNBUFFERED", "1");
        process_.setProcessEnvironment(env);
        process_.setProgram("/usr/bin/python3");
        process_.setArguments({"-m", "aiosmtpd", "-n", "-l", QString("127.0.0.1:%1").arg(port_)});
        process_.start();
        for (int i = 0; i < 200 && process_.state() != QProcess::NotRunning; ++i) {
            QTcpSocket probe;
            probe.connectToHost("127.0.0.1", port_);
            if (probe.waitForConnected(100)) {
                ready_ = true;
                break;
            }
            QThread::msleep(50);
        }
    }
    ~SmtpServer() {
        process_.terminate();
        if (!process_.waitForFinished(3000))
            process_.kill();
    }
    bool Ready() const { return ready_; }
    QString Url() const { return QString("smtp://127.0.0.1:%1").arg(port_); }
    // Everything received so far.
    QString Received() {
        process_.waitForReadyRead(200);
        received_ += QString::fromUtf8(process_.readAllStandardOutput());
        return received_;
    }

private:
    quint16 port_ = 0;
    QProcess process_;
    bool ready_ = false;
    QString received_;
};

} // namespace tarvik::test
