#include "platform/SerialPort.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSerialPortInfo>

#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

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
    lost_ = false;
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
    if (!IsOpen() || lost_) return false;
    // A command of a few bytes goes out in one system call; only a longer write has to wait for the device.
    const int fd = static_cast<int>(port_->handle());
    qsizetype done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.constData() + done, static_cast<size_t>(data.size() - done));
        if (n > 0) {
            done += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd, POLLOUT, 0};
            const timespec limit{1, 0};
            if (::ppoll(&p, 1, &limit, nullptr) > 0 && (p.revents & POLLOUT) != 0) continue;
            return false;  // the device took nothing for a second
        }
        lost_ = true;
        return false;
    }
    return true;
}

// Reads and waits go to the descriptor itself: an exchange is a handful of system calls, and QSerialPort's
// buffer and signals would add a copy and an emission for every chunk. Bytes QSerialPort buffered while an
// event loop ran on this thread come first.
QByteArray SerialPort::ReadAvailable() {
    if (!IsOpen()) return {};
    QByteArray bytes = port_->bytesAvailable() > 0 ? port_->readAll() : QByteArray();
    const int fd = static_cast<int>(port_->handle());
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<qsizetype>(n));
            if (static_cast<size_t>(n) < sizeof buffer) break;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The port reads without a minimum count, so 0 is "nothing waiting", like EAGAIN; a hang-up shows in
        // the wait. Any other error means the device went away.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) lost_ = true;
        break;
    }
    return bytes;
}

qint64 SerialPort::BytesAvailable() {
    if (!IsOpen()) return 0;
    int waiting = 0;
    if (::ioctl(static_cast<int>(port_->handle()), FIONREAD, &waiting) != 0) waiting = 0;
    return port_->bytesAvailable() + waiting;
}

bool SerialPort::WaitForData(int timeoutMs) {
    if (!IsOpen() || lost_) return false;
    if (port_->bytesAvailable() > 0) return true;
    pollfd p{static_cast<int>(port_->handle()), POLLIN, 0};
    const timespec limit{timeoutMs / 1000, (timeoutMs % 1000) * 1000000L};
    const int r = ::ppoll(&p, 1, &limit, nullptr);
    if (r <= 0) return false;
    if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0 && BytesAvailable() == 0) {
        // Hang-up with nothing left to read: the device is gone, and every further wait would end at once.
        lost_ = true;
        return false;
    }
    return (p.revents & POLLIN) != 0;
}

void SerialPort::FlushInput() {
    if (!IsOpen()) return;
    if (port_->bytesAvailable() > 0) port_->readAll();
    ::tcflush(static_cast<int>(port_->handle()), TCIFLUSH);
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
    return IsOpen() && !lost_ && port_->error() != QSerialPort::ResourceError;
}

bool IsPseudoTerminal(const QString& device) {
    return device.startsWith("/dev/pts/") || device.startsWith("/dev/pty");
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
