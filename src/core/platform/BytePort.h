#pragma once
// The byte-stream port the logger link talks through: a serial device, a pseudo-terminal,
// a TCP socket or an in-memory pipe. All calls are made from the thread that owns the port.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace tarvik::platform {

enum class PortOpenStatus {
    Ok,
    AlreadyOpen,       // another program holds the device
    PermissionDenied,  // the user may not open it
    NotFound,          // no such device or host
    Failed,            // anything else; the message says what
};

enum class Parity { None, Even, Odd };

class BytePort {
public:
    virtual ~BytePort() = default;

    // Device path or host:port, for messages.
    virtual QString Name() const = 0;

    // Opening an open port does nothing and succeeds. On failure `message` says why in words a user can act on.
    virtual PortOpenStatus Open(QString* message) = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;

    // Writes go out before the call returns (or the port is broken).
    virtual bool Write(const QByteArray& data) = 0;
    bool WriteByte(uint8_t b) { return Write(QByteArray(1, static_cast<char>(b))); }

    // Everything received so far; never blocks.
    virtual QByteArray ReadAvailable() = 0;
    virtual qint64 BytesAvailable() = 0;
    // Blocks until at least one byte is available or timeoutMs passes; true when data is available.
    virtual bool WaitForData(int timeoutMs) = 0;
    // Discards everything received and not yet read.
    virtual void FlushInput() = 0;

    // Line controls a device may not support (a pseudo-terminal has no RTS): refusal is not an error.
    virtual void SetRts(bool /*on*/) {}
    virtual int BaudRate() const = 0;
    virtual void SetBaudRate(int baud) = 0;
    virtual void SetFraming(int /*dataBits*/, int /*stopBits*/, Parity /*parity*/) {}

    // False when the far end went away (socket closed, device unplugged).
    virtual bool IsAlive() const { return IsOpen(); }
};

}  // namespace tarvik::platform
