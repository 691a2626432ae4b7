#pragma once
// Where the project's web page listens: "[Web] Listen=HOST:PORT" of its settings file, which `serve` takes
// as its default and the window asks to find a running server.

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include <optional>

namespace tarvik::web {

inline constexpr quint16 kDefaultWebPort = 8088;
inline constexpr const char* kDefaultWebListen = "127.0.0.1:8088";

struct TListen {
    QHostAddress Address;
    quint16 Port = kDefaultWebPort;
    // Loopback only: nobody but this computer reaches it.
    bool Loopback() const { return Address.isLoopback(); }
    // "127.0.0.1:8088", "[::1]:8088".
    QString Text() const;
    // The address a browser of this computer uses ("0.0.0.0" is reached at 127.0.0.1).
    QUrl BaseUrl() const;
};

// "HOST:PORT", "[IPv6]:PORT" or "HOST" (port 8088); HOST is an address or "localhost". Nullopt with
// *error saying what is wrong.
std::optional<TListen> ParseListen(const QString& text, QString* error);

// [Web] Listen= of the project's settings file; the default when the file has none.
QString ProjectWebListen(const QString& projectFolder);

} // namespace tarvik::web
