#include "SingleInstance.h"

#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>

namespace tarvik::gui {

QString OpenMacros(const QStringList& files) {
    QString text;
    for (const QString& f : files) text += "[Open(\"" + QFileInfo(f).absoluteFilePath() + "\")]";
    return text;
}

QStringList FilesFromOpenMacros(const QString& text) {
    static const QRegularExpression macro(R"re(\[Open\("([^"]*)"\)\])re");
    QStringList files;
    for (auto it = macro.globalMatch(text); it.hasNext();) files << it.next().captured(1);
    return files;
}

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent), name_(name) {}

bool TSingleInstance::ForwardToRunningCopy(const QStringList& files, int timeoutMs) {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(timeoutMs)) return false;
    socket.write(OpenMacros(files).toUtf8() + "\n");
    socket.waitForBytesWritten(timeoutMs);
    socket.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen() {
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(name_)) {
        QLocalServer::removeServer(name_);
        if (!server_->listen(name_)) return false;
    }
    connect(server_, &QLocalServer::newConnection, this, [this] {
        while (auto* socket = server_->nextPendingConnection()) {
            connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
                if (!socket->canReadLine()) return;
                const QString text = QString::fromUtf8(socket->readLine()).trimmed();
                emit filesReceived(FilesFromOpenMacros(text));
                socket->deleteLater();
            });
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
    return true;
}

}  // namespace tarvik::gui
