/*
 * A local-socket channel through which a second start hands its macros to a running instance.
 * HandOver connects, writes one UTF-8 line and treats any reply line as confirmation. Listen
 * probes first with an empty hand-over, so a live listener makes it fail. Only then does it remove
 * a leftover socket and serve. Each accepted connection answers "OK" to each line it reads and
 * passes the trimmed text to OnMacros.
 */
#include "automation/SingleInstance.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>

namespace tarvik::automation {

namespace {

// A request is a few paths; anything longer is not one of ours.
constexpr qint64 kMaxRequest = 1 << 20;

// TARVIK_CONFIG_DIR takes precedence. After that, XDG_RUNTIME_DIR is used only when it is set and
// exists.
QString ChannelFolder() {
    // Tests and separate installations keep their own channel beside their own configuration.
    if (qEnvironmentVariableIsSet("TARVIK_CONFIG_DIR")) return platform::ConfigDir();
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QDir(runtime).exists() ? runtime : platform::ConfigDir();
}

}  // namespace

TSingleInstanceChannel::TSingleInstanceChannel(const QString& name)
    : serverName_(QDir(ChannelFolder()).filePath(name)) {}

TSingleInstanceChannel::~TSingleInstanceChannel() = default;

TSingleInstanceChannel::THandOver TSingleInstanceChannel::HandOver(const QString& macros, QString* error,
                                                                   int confirmTimeoutMs) const {
    QLocalSocket socket;
    socket.connectToServer(serverName_);
    // No connection within 2 s means no listener, reported with the socket's error.
    if (!socket.waitForConnected(2000)) {
        *error = socket.errorString();
        return THandOver::NoListener;
    }
    socket.write(macros.toUtf8() + '\n');
    // Any complete line counts as confirmation, and its content is not checked.
    while (!socket.canReadLine()) {
        if (!socket.waitForReadyRead(confirmTimeoutMs)) {
            *error = "the running program (" + serverName_ +
                     ") did not confirm the request in time; it may be "
                     "busy and run it later (" +
                     socket.errorString() + ")";
            return THandOver::NotConfirmed;
        }
    }
    return THandOver::Delivered;
}

bool TSingleInstanceChannel::Listen(QString* error) {
    QString ignored;
    // The probe sends only a newline. A live listener answers it and passes nothing on, since
    // empty text is skipped.
    if (HandOver({}, &ignored, 2000) != THandOver::NoListener) {
        *error = "another program already listens on " + serverName_;
        return false;
    }
    QDir().mkpath(QFileInfo(serverName_).absolutePath());
    // A leftover socket name is removed only after the probe found no listener.
    QLocalServer::removeServer(serverName_);
    server_ = std::make_unique<QLocalServer>();
    // Only the same user may connect.
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(serverName_)) {
        *error = serverName_ + ": " + server_->errorString();
        server_.reset();
        return false;
    }
    QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* socket = server_->nextPendingConnection()) {
            QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A connection holding more than 1 MiB unread is dropped.
                if (socket->bytesAvailable() > kMaxRequest) {
                    socket->abort();
                    return;
                }
                // A partial line waits for more data.
                if (!socket->canReadLine()) return;
                const QString text = QString::fromUtf8(socket->readLine()).trimmed();
                socket->write("OK\n");
                socket->flush();
                // Empty lines are answered but not passed on.
                if (!text.isEmpty() && OnMacros) OnMacros({text});
            });
        }
    });
    return true;
}

}  // namespace tarvik::automation
