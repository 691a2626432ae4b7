// tarvik-sim as a real process, driven through a real pseudo-terminal and loopback TCP by raw clients.
#include "link/KanoRecords.h"
#include "link/Packets.h"
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

using namespace tarvik::link;
using tarvik::test::SimProcess;

namespace {

// Each value is cast to char, so only its low 8 bits are kept.
QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// A command with its parity byte; a command without arguments is its byte twice.
QByteArray Command(std::initializer_list<int> values) {
    QByteArray b = Bytes(values);
    b.append(static_cast<char>(
        XorParity(reinterpret_cast<const uint8_t*>(b.constData()), static_cast<size_t>(b.size()))));
    return b;
}

// The last byte must equal the XOR of all bytes before it; anything shorter than 2 bytes, such as
// a lone '*' or '?', fails.
bool ParityOk(const QByteArray& reply) {
    if (reply.size() < 2)
        return false;
    return XorParity(reinterpret_cast<const uint8_t*>(reply.constData()),
                     static_cast<size_t>(reply.size() - 1)) == static_cast<uint8_t>(reply.back());
}

// Returns the byte as unsigned, so values of 0x80 and above compare correctly against ints.
uint8_t At(const QByteArray& b, int i) {
    return static_cast<uint8_t>(b.at(i));
}

// The host side of the logger's line.
class RawClient {
public:
    // The destructor is virtual because Connect hands every client out as a unique_ptr<RawClient>.
    virtual ~RawClient() = default;
    virtual void send(const QByteArray& bytes) = 0;
    // Whatever arrives before the deadline; returns as soon as something is there.
    virtual QByteArray readSome(QDeadlineTimer deadline) = 0;

    // Reads until `count` bytes are in or `ms` pass.
    QByteArray read(qsizetype count, int ms = 3000) {
        // May stop short when the deadline passes, and may also overshoot `count` because readSome
        // returns whole chunks; callers therefore check the size.
        QByteArray got;
        const QDeadlineTimer deadline(ms);
        while (got.size() < count && !deadline.hasExpired())
            got += readSome(deadline);
        return got;
    }
    // Reads everything until the line has been quiet for `quietMs` (waiting at most `ms` for a first byte).
    QByteArray readUntilQuiet(int ms = 3000, int quietMs = 100) {
        // The first wait can take up to `ms`; after that, each chunk starts a fresh `quietMs`
        // window. With (3000, 150), reading ends 150 ms after the last byte arrives.
        QByteArray got = readSome(QDeadlineTimer(ms));
        if (got.isEmpty())
            return got;
        for (;;) {
            const QByteArray more = readSome(QDeadlineTimer(quietMs));
            if (more.isEmpty())
                return got;
            got += more;
        }
    }
    QByteArray exchange(const QByteArray& command, qsizetype replySize) {
        send(command);
        return read(replySize);
    }
};

class PtyClient : public RawClient {
public:
    explicit PtyClient(const QString& device) {
        // O_NONBLOCK keeps a read after poll from blocking, and O_NOCTTY stops the pty from
        // becoming this process's controlling terminal.
        fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0)
            return;
        // Raw mode turns off echo and line editing, so every byte value passes unchanged; the
        // flush drops anything queued before the test starts.
        termios tio{};
        ::tcgetattr(fd_, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(fd_, TCSANOW, &tio);
        ::tcflush(fd_, TCIOFLUSH);
    }
    ~PtyClient() override {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }
    void send(const QByteArray& bytes) override {
        ASSERT_EQ(::write(fd_, bytes.constData(), static_cast<size_t>(bytes.size())), bytes.size());
    }
    QByteArray readSome(QDeadlineTimer deadline) override {
        pollfd p{fd_, POLLIN, 0};
        // An expired deadline gives a zero timeout, so poll returns at once; a timeout or an error
        // yields an empty chunk.
        if (::poll(&p, 1, static_cast<int>(deadline.remainingTime())) <= 0)
            return {};
        char buffer[1024];
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        // A failed read (e.g. EAGAIN) also gives an empty chunk, which readUntilQuiet treats as
        // quiet.
        return n > 0 ? QByteArray(buffer, static_cast<qsizetype>(n)) : QByteArray();
    }

private:
    int fd_ = -1;
};

class TcpClient : public RawClient {
public:
    // Waits up to 5 s for the connection; failure shows only through isOpen, which Connect checks.
    explicit TcpClient(quint16 port) {
        socket_.connectToHost(QHostAddress::LocalHost, port);
        socket_.waitForConnected(5000);
    }
    bool isOpen() const { return socket_.state() == QAbstractSocket::ConnectedState; }
    void send(const QByteArray& bytes) override {
        socket_.write(bytes);
        socket_.waitForBytesWritten(1000);
    }
    QByteArray readSome(QDeadlineTimer deadline) override {
        // Waits only when nothing is buffered, and clamps a negative remaining time to 0.
        if (socket_.bytesAvailable() == 0)
            socket_.waitForReadyRead(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        return socket_.readAll();
    }

private:
    QTcpSocket socket_;
};

// The pty as the link opens it; a pty refuses RTS, which must not matter.
class SerialPortClient : public RawClient {
public:
    // Opens the pty at 9600 baud with two stop bits; a refused RTS leaves an error on the port, so
    // clearError resets it before use.
    explicit SerialPortClient(const QString& device) : port_(device) {
        if (!port_.open(QIODevice::ReadWrite))
            return;
        port_.setBaudRate(QSerialPort::Baud9600);
        port_.setStopBits(QSerialPort::TwoStop);
        if (!port_.setRequestToSend(true))
            port_.clearError();
        port_.clear(QSerialPort::AllDirections);
    }
    bool isOpen() const { return port_.isOpen(); }
    void send(const QByteArray& bytes) override {
        port_.write(bytes);
        port_.waitForBytesWritten(1000);
    }
    QByteArray readSome(QDeadlineTimer deadline) override {
        if (port_.bytesAvailable() == 0)
            port_.waitForReadyRead(static_cast<int>(std::max<qint64>(0, deadline.remainingTime())));
        return port_.readAll();
    }

private:
    QSerialPort port_;
};

// A sim without a TCP port serves on a pty at its address; otherwise the client connects over
// loopback. Each branch returns null when the open fails, which callers assert against.
std::unique_ptr<RawClient> Connect(const SimProcess& sim, bool viaSerialPort = false) {
    if (sim.port() == 0 && viaSerialPort) {
        auto serial = std::make_unique<SerialPortClient>(sim.address());
        return serial->isOpen() ? std::move(serial) : nullptr;
    }
    if (sim.port() == 0) {
        auto pty = std::make_unique<PtyClient>(sim.address());
        return pty->isOpen() ? std::move(pty) : nullptr;
    }
    auto tcp = std::make_unique<TcpClient>(sim.port());
    return tcp->isOpen() ? std::move(tcp) : nullptr;
}

// XorParity of one byte is that byte, so an argumentless command is its byte twice, e.g. 0xC2
// 0xC2.
const QByteArray kReadHeader = Bytes({0xC2, 0xC2});
const QByteArray kReadClock = Bytes({0xC0, 0xC0});
// The single-byte acknowledgement and refusal replies.
const QByteArray kAck("*");
const QByteArray kAskAgain("?");

// `args` choose the sim's transport; viaSerialPort makes Connect open the pty through QSerialPort.
struct TransportCase {
    const char* name;
    QStringList args;
    bool viaSerialPort = false;
};

// Prints only the case name, so gtest messages stay readable.
void PrintTo(const TransportCase& c, std::ostream* os) {
    *os << c.name;
}

class SimProtocol : public testing::TestWithParam<TransportCase> {};

// The whole first-generation command set, as a programming session would use it.
TEST_P(SimProtocol, AnswersEveryCommandLikeALogger) {
    // A ready-star interval of 0 keeps unrequested stars out of the fixed-size replies read below.
    QStringList args = GetParam().args;
    args << "--logger-number"
         << "42"
         << "--description"
         << "SITE 7"
         << "--ready-star-interval"
         << "0";
    SimProcess sim(args);
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto line = Connect(sim, GetParam().viaSerialPort);
    ASSERT_TRUE(line);

    // Header: logger 42 starts its reply with 0x2A, the same byte as the ready star.
    QByteArray header = line->exchange(kReadHeader, 81);
    ASSERT_EQ(header.size(), 81);
    EXPECT_TRUE(ParityOk(header));
    TKanoPrimaryHeader raw;
    std::memcpy(&raw, header.constData(), sizeof raw);
    TKanoDecodedPrimaryHeader h = DecodePrimaryHeader(raw);
    EXPECT_EQ(h.UnitNumber, 42);
    // "SITE 7" is 6 characters, padded with 5 spaces to the 11-character field.
    EXPECT_EQ(h.UnitDescription, "SITE 7     ");
    EXPECT_TRUE(h.AnalogsEnabled);
    EXPECT_EQ(h.RecordingMode, rmTimed);
    EXPECT_EQ(h.SampleRate, (TKanoTimeReading{0, 15, 0}));
    EXPECT_EQ(h.MaxRAM, 65024); // one 512-byte notepad fits behind the recording memory
    EXPECT_NEAR(h.MainBatteryVolt, 12.0, 0.5);
    EXPECT_NEAR(h.AUXBatteryVolt, 13.0, 0.5);
    EXPECT_LT(h.MemStartPointer, h.MemStopPointer);
    EXPECT_FALSE(h.MUXOK);

    // Clock: set, then read back running.
    EXPECT_EQ(line->exchange(Command({0xC1, 30, 6, 15, 7, 0, 10, 0, 20, 0, 30}), 1), kAck);
    // The seconds may read 30 to 33 because the clock runs between set and read. At a 15-minute
    // rate, 10:20:30 leads to the next recording at 10:30:00.
    QByteArray clock = line->exchange(kReadClock, 11);
    ASSERT_EQ(clock.size(), 11);
    EXPECT_TRUE(ParityOk(clock));
    TKanoDateTime t;
    std::memcpy(&t, clock.constData(), sizeof t);
    EXPECT_EQ(t.Year, 30);
    EXPECT_EQ(t.Month, 6);
    EXPECT_EQ(t.Day, 15);
    EXPECT_EQ(t.DayOfWeek, 7);
    EXPECT_EQ(t.Hour, 10);
    EXPECT_EQ(t.Min, 20);
    EXPECT_GE(t.Sec, 30);
    EXPECT_LE(t.Sec, 33);
    EXPECT_EQ((TKanoTimeReading{t.NextRecHour, t.NextRecMin, t.NextRecSec}), (TKanoTimeReading{10, 30, 0}));

    // A garbled command and an unsupported command are both refused, with one '?' each.
    EXPECT_EQ(line->exchange(Bytes({0xC0, 0xC1}), 1), kAskAgain);
    // The bytes are valid but the command is unknown; readUntilQuiet is used so that a second '?'
    // would show.
    line->send(Bytes({0xD0, 0xD0}));
    EXPECT_EQ(line->readUntilQuiet(3000, 150), kAskAgain);

    // Block 0 (number, description) and block 1 (configuration) writes show in the next read.
    h.UnitNumber = 7;
    h.UnitDescription = "RIVER";
    h.SampleRate = {0, 5, 0};
    h.AnalogActive = {true, true, true, true, false, false, false, false};
    h.WarmUp = static_cast<uint8_t>(ByteToBinWarmUp(h.WarmUp) << 2);
    const TKanoPrimaryHeader encoded = EncodePrimaryHeader(h);
    const auto* e = reinterpret_cast<const uint8_t*>(&encoded);
    // Block 0 carries the first 12 encoded header bytes and block 1 the 15 bytes from offset 16,
    // each behind 0xC3 and its block index; the loop appends the parity.
    QByteArray block0 = Bytes({0xC3, 0x00}) + QByteArray(reinterpret_cast<const char*>(e), 12);
    QByteArray block1 = Bytes({0xC3, 0x01}) + QByteArray(reinterpret_cast<const char*>(e + 16), 15);
    for (QByteArray* block : {&block0, &block1}) {
        block->append(static_cast<char>(XorParity(reinterpret_cast<const uint8_t*>(block->constData()),
                                                  static_cast<size_t>(block->size()))));
        EXPECT_EQ(line->exchange(*block, 1), kAck);
    }
    EXPECT_EQ(line->exchange(Command({0xC3, 0x03}), 1), kAck);
    header = line->exchange(kReadHeader, 81);
    ASSERT_EQ(header.size(), 81);
    // The header read back must hold the written bytes at the same offsets.
    EXPECT_EQ(header.left(12), block0.mid(2, 12));
    EXPECT_EQ(header.mid(16, 15), block1.mid(2, 15));
    clock = line->exchange(kReadClock, 11);
    ASSERT_EQ(clock.size(), 11);
    EXPECT_EQ(At(clock, 6) % 5, 0) << "the next recording follows the new 5-minute rate";

    // Auxiliary power on and off, and fresh readings only on the active channels.
    EXPECT_EQ(line->exchange(Command({0xCC, 0x40}), 1), kAck);
    // 0x40 is 1 << 6, so the power setting appears as bit 6 of header byte 29.
    EXPECT_TRUE(TestBit(6, At(line->exchange(kReadHeader, 81), 29)));
    EXPECT_EQ(line->exchange(Command({0xCC, 0x00}), 1), kAck);
    EXPECT_EQ(line->exchange(Bytes({0xCD, 0xCD}), 1), kAck);
    header = line->exchange(kReadHeader, 81);
    ASSERT_EQ(header.size(), 81);
    EXPECT_FALSE(TestBit(6, At(header, 29)));
    // Readings are two bytes per channel from byte 48; only channels 1 to 4 were set active, so
    // channel 5's bytes 56 and 57 must both be zero.
    for (int ch = 0; ch < 8; ++ch) {
        const bool zero = At(header, 48 + 2 * ch) == 0 && At(header, 49 + 2 * ch) == 0;
        EXPECT_EQ(zero, ch >= 4) << "channel " << ch + 1;
    }

    // Restart empties the memory but for the start stamp of the next recording.
    EXPECT_EQ(line->exchange(Bytes({0xCE, 0xCE}), 1), kAck);
    header = line->exchange(kReadHeader, 81);
    ASSERT_EQ(header.size(), 81);
    EXPECT_EQ(header.mid(44, 2), Bytes({0x00, 0xA0}));
    EXPECT_EQ(header.mid(46, 2), Bytes({0x00, 0xA5}));
    EXPECT_FALSE(TestBit(0, At(header, 12)));
}

// Runs the protocol test over a pty, the same pty opened through QSerialPort, and TCP with pacing
// options; each case's name becomes its test name.
INSTANTIATE_TEST_SUITE_P(
    Transports, SimProtocol,
    testing::Values(TransportCase{"Pty", {"--pty"}}, TransportCase{"PtyViaSerialPort", {"--pty"}, true},
                    TransportCase{"PacedTcp", {"--tcp", "0", "--baud", "38400", "--delay", "5"}}),
    [](const testing::TestParamInfo<TransportCase>& info) { return std::string(info.param.name); });

// The partial 0xC0 must be dropped rather than paired with the next 0xC2, or the header read would
// be refused. The last check makes sure no late reply to the noise follows.
TEST(Sim, NoiseAndStalledCommandsAreForgotten) {
    SimProcess sim({"--pty", "--ready-star-interval", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto line = Connect(sim);
    ASSERT_TRUE(line);
    // Noise, then the start of a clock read that never completes.
    line->send(Bytes({0x00, 0x41, 0x2A, 0xC0}));
    EXPECT_TRUE(line->readUntilQuiet(1300).isEmpty());
    const QByteArray header = line->exchange(kReadHeader, 81);
    EXPECT_EQ(header.size(), 81);
    EXPECT_TRUE(ParityOk(header));
    EXPECT_TRUE(line->readUntilQuiet(200, 50).isEmpty());
}

// Each reply packet is 18 bytes of framing plus its payload, so two replies make 18 + 82 + 18 + 1
// = 119 bytes. The second MakePacket argument matches those payload sizes.
TEST(Sim, PacketRelayRoundTrip) {
    SimProcess sim({"--packet", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ASSERT_NE(sim.port(), 0);
    TcpClient relay(sim.port());
    ASSERT_TRUE(relay.isOpen());

    // Two requests in one write: the relay answers both, in order.
    QByteArray readHeader = kReadHeader;
    MakePacket(7, 82, 9600, readHeader);
    QByteArray update = Bytes({0xCD, 0xCD});
    MakePacket(8, 1, 9600, update);
    relay.send(readHeader + update);
    const QByteArray replies = relay.read(18 + 82 + 18 + 1);
    ASSERT_EQ(replies.size(), 18 + 82 + 18 + 1);

    const QByteArray first = replies.left(18 + 82);
    EXPECT_TRUE(CRCChecksumIsOKHollindePacket(first));
    EXPECT_EQ(GetPacketID(first), 7);
    QByteArray payload;
    ExtractPacketData(first, payload);
    ASSERT_EQ(payload.size(), 82);
    EXPECT_TRUE(ParityOk(payload.left(81)));
    // 82 = the 81-byte header plus the closing '*'.
    EXPECT_EQ(payload.back(), '*') << "behind a relay the logger ends a record with '*'";

    const QByteArray second = replies.mid(18 + 82);
    EXPECT_TRUE(CRCChecksumIsOKHollindePacket(second));
    EXPECT_EQ(GetPacketID(second), 8);
    // ExtractPacketData overwrites `payload` with the second packet's data.
    ExtractPacketData(second, payload);
    EXPECT_EQ(payload, kAck);
}

// Options that change what a reply looks like on the line.
TEST(Sim, ReplyShaping) {
    struct Case {
        const char* name;
        QStringList args;
        QByteArray command;
        std::function<void(const QByteArray&)> check;
    };
    const Case cases[] = {
        {"leading and trailing stars",
         {"--leading-stars", "2", "--trailing-star"},
         kReadHeader,
         [](const QByteArray& r) {
             // 2 leading stars + 81 header bytes + 1 trailing star = 84.
             ASSERT_EQ(r.size(), 84);
             EXPECT_EQ(r.left(2), "**");
             EXPECT_TRUE(ParityOk(r.mid(2, 81)));
             EXPECT_EQ(r.back(), '*');
         }},
        {"every command refused",
         {"--question-rate", "1"},
         kReadHeader,
         [](const QByteArray& r) { EXPECT_EQ(r, kAskAgain); }},
        {"stray bytes before every reply",
         {"--stray-rate", "1", "--seed", "3"},
         kReadHeader,
         [](const QByteArray& r) {
             // Stray bytes never contain '*' or '?', so they cannot pass for a star or a refusal;
             // the rest must still be a whole header.
             const qsizetype stray = r.size() - 81;
             ASSERT_GE(stray, 1);
             ASSERT_LE(stray, 4);
             EXPECT_FALSE(r.left(stray).contains('*'));
             EXPECT_FALSE(r.left(stray).contains('?'));
             EXPECT_TRUE(ParityOk(r.mid(stray)));
         }},
        {"flipped bits break the parity",
         {"--flip-rate", "1"},
         kReadHeader,
         [](const QByteArray& r) {
             ASSERT_EQ(r.size(), 81);
             EXPECT_NE(At(r, 0), 1) << "logger number 1 arrives with one bit flipped";
             // Exactly one bit of the received byte differs from the expected value 1.
             EXPECT_EQ(__builtin_popcount(At(r, 0) ^ 1u), 1);
         }},
        {"silent", {"--silent"}, kReadHeader, [](const QByteArray& r) { EXPECT_TRUE(r.isEmpty()); }},
        {"lost commands",
         {"--drop-rate", "1"},
         kReadHeader,
         [](const QByteArray& r) { EXPECT_TRUE(r.isEmpty()); }},
    };
    // Each case gets its own sim, so a rate of 1 affects only that case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimProcess sim(QStringList{"--pty", "--ready-star-interval", "0"} + c.args);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        auto line = Connect(sim);
        ASSERT_TRUE(line);
        line->send(c.command);
        c.check(line->readUntilQuiet(500));
    }
}

// At a 200 ms interval, two stars should arrive well within 3 s; the silent sim must send nothing
// for 1.5 s.
TEST(Sim, IdleLoggerAnnouncesReadinessUnlessSilent) {
    SimProcess sim({"--pty", "--ready-star-interval", "200"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto line = Connect(sim);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->read(2, 3000), "**");

    SimProcess silent({"--pty", "--silent"});
    ASSERT_TRUE(silent.started()) << silent.error().toStdString();
    auto quiet = Connect(silent);
    ASSERT_TRUE(quiet);
    EXPECT_TRUE(quiet->readUntilQuiet(1500).isEmpty());
}

// The same seed and the same commands give the same faults, byte for byte.
TEST(Sim, SeededFaultsRepeat) {
    // Pinning the clock keeps the header contents the same across runs, so differences come only
    // from the seed.
    auto run = [](const QString& seed) {
        SimProcess sim({"--pty", "--ready-star-interval", "0", "--clock", "2030-01-02T03:04:05", "--seed",
                        seed, "--flip-rate", "0.02", "--stray-rate", "0.3", "--question-rate", "0.2"});
        EXPECT_TRUE(sim.started()) << sim.error().toStdString();
        QList<QByteArray> replies;
        auto line = Connect(sim);
        if (!line)
            return replies;
        for (int i = 0; i < 8; ++i) {
            line->send(kReadHeader);
            replies << line->readUntilQuiet(3000, 60);
        }
        return replies;
    };
    const QList<QByteArray> a = run("7");
    const QList<QByteArray> b = run("7");
    const QList<QByteArray> c = run("8");
    ASSERT_EQ(a.size(), 8);
    EXPECT_EQ(a, b);
    // A different seed should give a different run, and these rates should garble at least one of
    // the eight replies.
    EXPECT_NE(a, c);
    int faulty = 0;
    for (const QByteArray& r : a)
        faulty += (r.size() != 81 || !ParityOk(r)) ? 1 : 0;
    EXPECT_GT(faulty, 0) << "the fault rates should have garbled at least one reply";
}

// Each 0xCD update should toggle bit 0 of byte 41, starting set, while bit 7 of byte 17 stays set.
TEST(Sim, MultiplexerShowsBothBanks) {
    SimProcess sim({"--model", "gen1-mux", "--tcp", "0", "--ready-star-interval", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    auto line = Connect(sim);
    ASSERT_TRUE(line);
    QList<bool> banks;
    for (int i = 0; i < 3; ++i) {
        const QByteArray header = line->exchange(kReadHeader, 81);
        ASSERT_EQ(header.size(), 81);
        EXPECT_TRUE(TestBit(7, At(header, 17)));
        EXPECT_EQ(At(header, 30) >> 5, 1) << "two readings per wake-up, one per bank";
        banks << TestBit(0, At(header, 41));
        ASSERT_EQ(line->exchange(Bytes({0xCD, 0xCD}), 1), kAck);
    }
    EXPECT_EQ(banks, (QList<bool>{true, false, true}));
}

TEST(Sim, CommandLine) {
    const auto help = tarvik::test::RunProgram("tarvik-sim", {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    for (const char* option :
         {"--model", "--pty", "--tcp", "--packet", "--logger-number", "--description", "--seed",
          "--flip-rate", "--stray-rate", "--question-rate", "--drop-rate", "--silent", "--delay", "--baud",
          "--ready-star-interval", "--leading-stars", "--trailing-star", "--image", "gen1-mux"})
        EXPECT_TRUE(help.out.contains(option)) << option;

    struct Case {
        QStringList args;
        const char* message;
    };
    // Out-of-range examples: 256 is above a byte, 70000 is above the 65535 TCP ports, and "TWELVE
    // CHARS" has 12 characters.
    const Case bad[] = {
        {{"--model", "gen1"}, "exactly one of"},
        {{"--pty", "--tcp", "0"}, "exactly one of"},
        {{"--model", "gen9", "--pty"}, "unknown model"},
        {{"--pty", "--flip-rate", "x"}, "--flip-rate"},
        {{"--pty", "--logger-number", "256"}, "--logger-number"},
        {{"--tcp", "70000"}, "--tcp"},
        {{"--pty", "--description", "TWELVE CHARS"}, "at most 11"},
        {{"--pty", "--clock", "yesterday"}, "--clock"},
        {{"--pty", "--image", "memory.bin"}, "memory.bin: cannot read"},
        {{"--pty", "--bogus"}, "bogus"},
    };
    for (const Case& c : bad) {
        const auto r = tarvik::test::RunProgram("tarvik-sim", c.args, {}, {}, 10000);
        EXPECT_EQ(r.exitCode, 2) << c.args.join(' ').toStdString();
        // `crashed` is checked so that exit code 2 cannot come from a signal.
        EXPECT_FALSE(r.crashed);
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
}

TEST(Sim, StopsCleanlyOnSigterm) {
    SimProcess sim({"--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // The sim must exit with code 0 when stop ends it.
    EXPECT_EQ(sim.stop(), 0);
}

} // namespace
