#pragma once
// A Hayes AT modem on a byte port: initialise, dial, wait for the connection, hang up. Once connected the
// port carries the far end's data stream; a "NO CARRIER" in it means the line dropped.

#include "platform/BytePort.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace tarvik::platform {

// One entry of modems.ini: the device name the operator picks, the serial device it sits on and its
// initialisation string (the opaque configuration block of the modem settings).
struct TModemDeviceInfo {
    QString Name;
    QString Device;
    QByteArray Init;
};

struct TAtModemTiming {
    int CommandTimeoutMs = 5000;   // for OK / ERROR after a command
    int ConnectTimeoutMs = 60000;  // from ATDT to CONNECT
    int GuardMs = 1100;            // silence around the "+++" escape
};

enum class TDialResult { Connected, NoCarrier, Busy, NoDialtone, NoAnswer, Error, TimedOut, Cancelled, PortFailed };

QString DialResultText(TDialResult r);

class TAtModem {
public:
    explicit TAtModem(BytePort& port, TAtModemTiming timing = {}) : port_(port), timing_(timing) {}

    // Sends "AT", then the initialisation string (each line as one command); every command must answer OK.
    bool Initialize(const QByteArray& init, QString* error);
    // "ATDT<number>" and waits for the outcome; `cancel` is polled at least every 50 ms.
    TDialResult Dial(const QString& number, const std::function<bool()>& cancel, QString* connectLine = nullptr);
    // Escape to command mode and "ATH"; true when the modem confirmed.
    bool HangUp(QString* error);

    // Telephone numbers may hold digits, blanks and the dial modifiers , W P T ! @ * # + - ( ) only; anything
    // else (a line break, or ";" after which the modem reads further commands) is refused before dialling.
    static bool IsSafeDialString(const QString& number);

    // Bytes that arrived after the result line of the last command (the start of the data stream).
    QByteArray TakeLeftover();

private:
    // Waits for one of the final result lines; returns it (empty on time-out or cancel).
    QString WaitForResult(int timeoutMs, const std::function<bool()>& cancel, bool* cancelled);
    bool Command(const QByteArray& cmd, QString* error);

    BytePort& port_;
    TAtModemTiming timing_;
    QByteArray buffer_;
};

// The modem's serial port while a call is up: passes the data stream through and notices the modem's
// "NO CARRIER" (the far end hung up), after which the port counts as dead.
class TModemDataPort final : public BytePort {
public:
    explicit TModemDataPort(std::unique_ptr<BytePort> inner) : inner_(std::move(inner)) {}

    BytePort& Inner() { return *inner_; }
    // Data that arrived together with the CONNECT line is delivered first.
    void Prepend(const QByteArray& bytes) { pending_ = bytes + pending_; }
    bool CarrierLost() const { return carrierLost_; }
    void ResetCarrier() {
        carrierLost_ = false;
        tail_.clear();
    }

    QString Name() const override { return inner_->Name(); }
    PortOpenStatus Open(QString* message) override { return inner_->Open(message); }
    bool IsOpen() const override { return inner_->IsOpen(); }
    void Close() override { inner_->Close(); }
    bool Write(const QByteArray& data) override { return inner_->Write(data); }
    QByteArray ReadAvailable() override;
    qint64 BytesAvailable() override { return pending_.size() + inner_->BytesAvailable(); }
    bool WaitForData(int timeoutMs) override { return !pending_.isEmpty() || inner_->WaitForData(timeoutMs); }
    void FlushInput() override {
        pending_.clear();
        inner_->FlushInput();
    }
    void SetRts(bool on) override { inner_->SetRts(on); }
    int BaudRate() const override { return inner_->BaudRate(); }
    void SetBaudRate(int baud) override { inner_->SetBaudRate(baud); }
    void SetFraming(int dataBits, int stopBits, Parity parity) override { inner_->SetFraming(dataBits, stopBits, parity); }
    bool IsAlive() const override { return !carrierLost_ && inner_->IsAlive(); }

private:
    std::unique_ptr<BytePort> inner_;
    QByteArray pending_;
    QByteArray tail_;  // the end of the previous chunk, so a split "NO CARRIER" is still seen
    bool carrierLost_ = false;
};

}  // namespace tarvik::platform
