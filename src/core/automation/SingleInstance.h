#pragma once
// The single-instance open channel: the first start of the program listens on a local socket named after
// the brand; a later start hands its "[Open("…")]" strings to it and ends. Without widgets, so the desktop
// program and `tarvik-cli run --listen` host the same channel.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QLocalServer;

namespace tarvik::automation {

class TSingleInstanceChannel : public QObject {
public:
    // `name` as the brand names it ("HollindeTarvik"); the socket lives in a folder only this user reaches.
    explicit TSingleInstanceChannel(const QString& name);
    ~TSingleInstanceChannel() override;

    // The socket's path.
    QString ServerName() const { return serverName_; }
    enum class THandOver { Delivered, NoListener, NotConfirmed };
    // Hands the macros to a running instance and waits for its receipt (it may be busy with a download).
    // NotConfirmed (with *error): it took the connection but did not confirm; the request may still run there.
    THandOver HandOver(const QString& macros, QString* error, int confirmTimeoutMs = 120000) const;
    // Starts listening (replacing a socket left by an instance that ended without removing it); false with
    // *error when another instance answers or the socket cannot be made.
    bool Listen(QString* error);
    // Called with every request received, on the thread that listens.
    std::function<void(const QStringList&)> OnMacros;

    // The brand's channel name.
    static QString BrandChannelName(const QString& brand) { return "Hollinde" + brand; }

private:
    QString serverName_;
    std::unique_ptr<QLocalServer> server_;
};

}  // namespace tarvik::automation
