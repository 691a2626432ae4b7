#include "platform/SerialPort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace tarvik::platform {

SerialPort::SerialPort(QString device, int baud) : device_(std::move(device)), baud_(baud) {}

SerialPort::~SerialPort() { Close(); }

QString SerialPort::ExplainOpenFailure(const QString& device, QSerialPort::SerialPortError error,
                                       PortOpenStatus* status) {
    const QByteArray path = QFile::encodeName(device);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0) {
        *status = PortOpenStatus::NotFound;
        return QString("The serial port %1 does not exist. Check that the cable or adapter is plugged in.")
            .arg(device);
    }
    // Qt reports both "no access" and "locked by another program" as a permission error; access() tells them apart.
    if (error == QSerialPort::PermissionError && ::access(path.constData(), R_OK | W_OK) != 0) {
        *status = PortOpenStatus::PermissionDenied;
        QString group = "dialout";
        if (const struct group* g = ::getgrgid(st.st_gid)) group = QString::fromLocal8Bit(g->gr_name);
        return QString("Permission denied opening %1. Add your user to the group '%2' "
                       "(sudo usermod -aG %2 $USER) and log in again.")
            .arg(device, group);
    }
    if (error == QSerialPort::PermissionError || error == QSerialPort::OpenError) {
        *status = PortOpenStatus::AlreadyOpen;
        return QString("The serial port %1 is busy: another program holds it open.").arg(device);
    }
    if (error == QSerialPort::DeviceNotFoundError) {
        *status = PortOpenStatus::NotFound;
        return QString("The serial port %1 does not exist. Check that the cable or adapter is plugged in.")
            .arg(device);
    }
    *status = PortOpenStatus::Failed;
    return QString("The serial port %1 could not be opened.").arg(device);
}

PortOpenStatus SerialPort::Open(QString* message) {
    if (port_ && port_->isOpen()) return PortOpenStatus::Ok;
    rts_.reset();
    port_ = std::make_unique<QSerialPort>();
    port_->setPortName(device_);
    if (!port_->open(QIODevice::ReadWrite)) {
        PortOpenStatus status = PortOpenStatus::Failed;
        QString why = ExplainOpenFailure(device_, port_->error(), &status);
        if (status == PortOpenStatus::Failed && !port_->errorString().isEmpty())
            why += " (" + port_->errorString() + ")";
        if (message) *message = why;
        port_.reset();
        return status;
    }
    ApplySettings();
    return PortOpenStatus::Ok;
}

void SerialPort::ApplySettings() {
    if (!port_) return;
    // A pseudo-terminal refuses some line settings; the port stays usable, so the error is cleared.
    port_->setBaudRate(baud_);
    port_->setDataBits(static_cast<QSerialPort::DataBits>(dataBits_));
    port_->setStopBits(stopBits_ == 2 ? QSerialPort::TwoStop : QSerialPort::OneStop);
    port_->setParity(parity_ == Parity::Even  ? QSerialPort::EvenParity
                     : parity_ == Parity::Odd ? QSerialPort::OddParity
                                              : QSerialPort::NoParity);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    port_->clearError();
}

bool SerialPort::IsOpen() const { return port_ && port_->isOpen(); }

void SerialPort::Close() {
    if (port_) {
        if (port_->isOpen()) port_->close();
        port_.reset();
        rts_.reset();
    }
}

bool SerialPort::Write(const QByteArray& data) {
    if (!IsOpen()) return false;
    if (port_->write(data) != data.size()) return false;
    // A command of a few bytes goes out in one system call; only a longer write has to wait for the device.
    if (port_->bytesToWrite() > 0) port_->flush();
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(1000)) {
            port_->clearError();
            return port_->bytesToWrite() == 0;
        }
    }
    return true;
}

QByteArray SerialPort::ReadAvailable() {
    if (!IsOpen()) return {};
    return port_->readAll();
}

qint64 SerialPort::BytesAvailable() { return IsOpen() ? port_->bytesAvailable() : 0; }

bool SerialPort::WaitForData(int timeoutMs) {
    if (!IsOpen()) return false;
    if (port_->bytesAvailable() > 0) return true;
    if (port_->waitForReadyRead(timeoutMs)) return true;
    // A time-out is reported as an error state; it must not stick to the next call.
    if (port_->error() == QSerialPort::TimeoutError) port_->clearError();
    return port_->bytesAvailable() > 0;
}

void SerialPort::FlushInput() {
    if (!IsOpen()) return;
    port_->readAll();
    port_->clear(QSerialPort::Input);
    port_->clearError();
}

void SerialPort::SetRts(bool on) {
    if (!IsOpen() || rts_ == on) return;
    rts_ = on;
    if (!port_->setRequestToSend(on)) port_->clearError();
}

void SerialPort::SetBaudRate(int baud) {
    baud_ = baud;
    if (IsOpen() && !port_->setBaudRate(baud)) port_->clearError();
}

void SerialPort::SetFraming(int dataBits, int stopBits, Parity parity) {
    dataBits_ = dataBits;
    stopBits_ = stopBits;
    parity_ = parity;
    ApplySettings();
}

bool SerialPort::IsAlive() const {
    return IsOpen() && port_->error() != QSerialPort::ResourceError;
}

QStringList AvailableSerialPorts() {
    QStringList ports;
    // Prefer stable names that survive re-plugging.
    QDir byId("/dev/serial/by-id");
    QStringList stable;
    QStringList resolved;
    for (const QFileInfo& fi : byId.entryInfoList(QDir::System | QDir::Files | QDir::NoDotAndDotDot)) {
        stable << fi.absoluteFilePath();
        resolved << fi.canonicalFilePath();
    }
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        const QString loc = info.systemLocation();
        const int i = resolved.indexOf(loc);
        ports << (i >= 0 ? stable[i] : loc);
    }
    static const QRegularExpression trailingNumber("(\\d+)$");
    auto key = [](const QString& s) {
        auto m = trailingNumber.match(s);
        return m.hasMatch() ? m.captured(1).toLongLong() : -1;
    };
    std::stable_sort(ports.begin(), ports.end(), [&](const QString& a, const QString& b) {
        const auto ka = key(a), kb = key(b);
        return ka != kb ? ka < kb : a < b;
    });
    ports.removeDuplicates();
    return ports;
}

}  // namespace tarvik::platform
