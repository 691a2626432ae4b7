#pragma once
// A serial device or pseudo-terminal on QSerialPort.

#include "platform/BytePort.h"

#include <QSerialPort>

#include <memory>
#include <optional>

namespace tarvik::platform {

class SerialPort final : public BytePort {
public:
    explicit SerialPort(QString device, int baud = 4800);
    ~SerialPort() override;

    QString Name() const override { return device_; }
    PortOpenStatus Open(QString* message) override;
    bool IsOpen() const override;
    void Close() override;
    bool Write(const QByteArray& data) override;
    QByteArray ReadAvailable() override;
    qint64 BytesAvailable() override;
    bool WaitForData(int timeoutMs) override;
    void FlushInput() override;
    void SetRts(bool on) override;
    int BaudRate() const override { return baud_; }
    void SetBaudRate(int baud) override;
    void SetFraming(int dataBits, int stopBits, Parity parity) override;
    bool IsAlive() const override;

    // Explains why `device` cannot be opened, as a user needs it (group and fix for permission, busy, missing).
    static QString ExplainOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                      PortOpenStatus* status);

private:
    void ApplySettings();

    QString device_;
    int baud_;
    int dataBits_ = 8;
    int stopBits_ = 2;
    Parity parity_ = Parity::None;
    std::unique_ptr<QSerialPort> port_;
    // The RTS level last set on the open port: every exchange raises it, the device needs telling once.
    std::optional<bool> rts_;
    // Set when a read or wait finds the device gone (unplugged adapter, closed pseudo-terminal).
    bool lost_ = false;
};

// A pseudo-terminal stands for a serial line in tests and simulators, but no other port can take its place.
bool IsPseudoTerminal(const QString& device);

// The serial devices of this machine, stable /dev/serial/by-id names where they exist,
// ordered by the number at the end of the name.
QStringList AvailableSerialPorts();

}  // namespace tarvik::platform
