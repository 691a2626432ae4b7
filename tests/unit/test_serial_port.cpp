// The serial port on a real pseudo-terminal: the test holds the other end, as a logger would.
#include "platform/SerialPort.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using tarvik::platform::PortOpenStatus;
using tarvik::platform::SerialPort;

namespace {

class PtyPeer {
public:
    PtyPeer() {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0)
            return;
        char name[128] = {};
        if (::ptsname_r(master_, name, sizeof name) == 0)
            device_ = QString::fromLocal8Bit(name);
        termios tio{};
        if (::tcgetattr(master_, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(master_, TCSANOW, &tio);
        }
    }
    ~PtyPeer() { Close(); }
    const QString& Device() const { return device_; }
    void Send(const QByteArray& bytes) {
        ASSERT_EQ(::write(master_, bytes.constData(), bytes.size()), bytes.size());
    }
    // Reads exactly `size` bytes, waiting as long as it takes.
    QByteArray Receive(qsizetype size) {
        QByteArray got;
        char buffer[4096];
        while (got.size() < size) {
            const ssize_t n = ::read(master_, buffer, std::min<size_t>(sizeof buffer, size - got.size()));
            if (n > 0)
                got.append(buffer, n);
            else if (n < 0 && errno != EINTR)
                break;
        }
        return got;
    }
    void Close() {
        if (master_ >= 0)
            ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    QString device_;
};

// Waits for bytes the peer sent; the kernel hands them over asynchronously.
QByteArray ReadUntil(SerialPort& port, qsizetype size) {
    QByteArray got;
    while (got.size() < size && port.WaitForData(10000))
        got += port.ReadAvailable();
    return got;
}

struct OpenPort {
    PtyPeer peer;
    SerialPort port{peer.Device(), 115200};
    OpenPort() {
        QString why;
        EXPECT_EQ(port.Open(&why), PortOpenStatus::Ok) << why.toStdString();
    }
};

} // namespace

TEST(SerialPortOnPty, ExchangesBytesInOrderAcrossPieces) {
    OpenPort p;
    ASSERT_TRUE(p.port.Write(QByteArray::fromHex("C2C2")));
    EXPECT_EQ(p.peer.Receive(2), QByteArray::fromHex("C2C2"));
    p.peer.Send("first part, ");
    p.peer.Send("second part");
    EXPECT_EQ(ReadUntil(p.port, 23), QByteArray("first part, second part"));
    EXPECT_TRUE(p.port.IsAlive());
}

TEST(SerialPortOnPty, AReadThatFindsNothingIsNotAHangUp) {
    // The port reads without a minimum count: an empty queue reads as 0 bytes, as a hang-up would.
    OpenPort p;
    EXPECT_TRUE(p.port.ReadAvailable().isEmpty());
    EXPECT_TRUE(p.port.IsAlive());
    // A reply larger than the terminal's queue takes several reads, each of which may drain it.
    const QByteArray reply(8192, 'r');
    p.peer.Send(reply);
    EXPECT_EQ(ReadUntil(p.port, reply.size()), reply);
    EXPECT_TRUE(p.port.IsAlive());
}

TEST(SerialPortOnPty, FlushInputDropsOnlyWhatWasAlreadyWaiting) {
    OpenPort p;
    p.peer.Send("stale");
    ASSERT_TRUE(p.port.WaitForData(10000));
    p.port.FlushInput();
    EXPECT_EQ(p.port.BytesAvailable(), 0);
    p.peer.Send("fresh");
    EXPECT_EQ(ReadUntil(p.port, 5), QByteArray("fresh"));
}

TEST(SerialPortOnPty, LongWriteWaitsForASlowReader) {
    OpenPort p;
    // Far more than the terminal's buffer holds: the writer must wait for room instead of dropping bytes.
    QByteArray image(512 * 1024, '\0');
    for (qsizetype i = 0; i < image.size(); ++i)
        image[i] = static_cast<char>(i * 7 + i / 251);
    QByteArray received;
    std::thread reader([&] { received = p.peer.Receive(image.size()); });
    const bool written = p.port.Write(image);
    reader.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(received.size(), image.size());
    EXPECT_TRUE(received == image);
}

TEST(SerialPortOnPty, APeerThatGoesAwayIsNoticedInsteadOfWaitedOut) {
    OpenPort p;
    p.peer.Close();
    // Without the hang-up being noticed this wait would last its full ten seconds and report a time-out.
    EXPECT_FALSE(p.port.WaitForData(10000));
    EXPECT_FALSE(p.port.IsAlive());
    EXPECT_FALSE(p.port.Write("x"));
}
