// Connection set-up against the simulated logger: direct on a pty, socket and packet relay on loopback,
// and a modem: a scripted Hayes peer on a real pty that bridges the call to the simulator's pty.
#include "link/Connection.h"
#include "link/KanoRecords.h"
#include "platform/Ini.h"
#include "project/ProjectConnection.h"
#include "support/SimProcess.h"

#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

using namespace tarvik::link;
using namespace tarvik::project;
using tarvik::test::SimProcess;

namespace {

// Each test gets a temporary configuration directory and a project whose delays and timeouts are
// short. It also gets a connection owner that holds the link and the project's settings and
// collects every error message shown.
class ConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // Settings are read and written in the temporary directory.
        qputenv("TARVIK_CONFIG_DIR", dir.path().toUtf8());
        // The direct port every connection falls back to is COM1: a pty of our own, never the host's serial
        // device.
        int slave = -1;
        char name[64] = {};
        // The slave is closed at once. The master stays open until TearDown, which keeps the pty,
        // and so the COM1 device name, in existence.
        ASSERT_EQ(::openpty(&directMaster, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        QFile ports(dir.filePath("ports.ini"));
        ASSERT_TRUE(ports.open(QIODevice::WriteOnly));
        // Maps COM1 to the pty's name.
        ports.write(QByteArray("[COM Ports]\r\nCOM1=") + name + "\r\n");
        ports.close();
        project.Name = "Test";
        project.BaseFolder = dir.path();
        // The delays of 1 s are long enough to measure but keep the tests short.
        tarvik::platform::IniFile ini;
        // Short delays made for tests.
        ini.writeBool("Packet Communications", "Use Default Open Connection Delay", false);
        ini.writeInteger("Packet Communications", "Open Connection Delay", 1);
        ini.writeBool("Socket Communications", "Use Default Close Connection Delay", false);
        ini.writeInteger("Socket Communications", "Close Connection Delay", 1);
        ini.writeBool("Modem Communications", "Use Default Modem Timeouts", false);
        ini.writeInteger("Modem Communications", "Maximum Latency", 0);
        ini.writeInteger("Modem Communications", "Dialing Retries", 1);
        // This name must match the device name that the modem tests give to modems.SetDevices.
        ini.writeString("Modem Communications", "TAPI Device", "Bench modem");
        ASSERT_TRUE(project.OpenConfigFromIni(ini, "Test.ini"));
        // Modem init string.
        project.ComSettings.Modem.TapiConfigRec.SetBytes("ATE0V1");
        settings = std::make_unique<TProjectConnectionSettings>(project, &modems);
        link.SetCommunicationProgress(&progress);
        owner = std::make_unique<TConnectionOwner>(link, *settings);
        // Errors are collected instead of shown, so tests can assert the exact messages.
        owner->DisplayError = [this](const QString& t) { errors << t; };
        owner->DisplayComError = [this](const QString& t) { errors << t; };
        owner->SetModemTiming({2000, 5000, 100});
        // Puts the link on the direct port before any connection is made.
        owner->RestoreDirectSettings();
    }
    void TearDown() override {
        // The owner is destroyed first, while the configuration directory and the direct pty still
        // exist.
        owner.reset();
        qunsetenv("TARVIK_CONFIG_DIR");
        if (directMaster >= 0) ::close(directMaster);
    }
    // Only the status code of a primary header read is returned.
    int32_t ReadHeader() {
        TKanoPrimaryHeader h{};
        return link.ReadPrimaryHeader(h);
    }
    bool Connect(const QString& address) {
        // The address bar text has the form "site | address".
        owner->SetAddressBarText(address);
        return owner->ConnectIfNeeded();
    }

    QTemporaryDir dir;
    int directMaster = -1;
    THollindeProject project;
    TModemService modems;
    std::unique_ptr<TProjectConnectionSettings> settings;
    TLoggerHWInterface link;
    TCommunicationProgress progress;
    std::unique_ptr<TConnectionOwner> owner;
    QStringList errors;
};

}  // namespace

TEST_F(ConnectionTest, DirectOnAPty) {
    SimProcess sim({"--model", "gen1", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ASSERT_TRUE(Connect("Bench | " + sim.address())) << errors.join("\n").toStdString();
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
    EXPECT_EQ(owner->DirectDevice(), sim.address());
    // A direct port allows two XOR retries.
    EXPECT_EQ(link.MaxXORRetries(), 2);
    EXPECT_EQ(ReadHeader(), crOK);
    owner->DisconnectIfNeeded();
    EXPECT_TRUE(errors.isEmpty());
}

TEST_F(ConnectionTest, SocketCloseDelayAndFarEndClose) {
    SimProcess sim({"--model", "gen1", "--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // An "R" prefix with host:port selects a socket connection to the simulator's TCP port.
    const QString address = QString("R127.0.0.1:%1").arg(sim.port());
    ASSERT_TRUE(Connect(address)) << errors.join("\n").toStdString();
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Tcp);
    EXPECT_FALSE(link.UsePackets());
    // A socket allows four XOR retries.
    EXPECT_EQ(link.MaxXORRetries(), 4);
    EXPECT_EQ(ReadHeader(), crOK);
    QElapsedTimer clock;
    clock.start();
    owner->DisconnectIfNeeded();
    EXPECT_GE(clock.elapsed(), 900);  // the close delay of 1 s
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);

    // The far end goes away in the middle of a session: back on the direct port with the direct settings.
    ASSERT_TRUE(Connect(address));
    EXPECT_EQ(ReadHeader(), crOK);
    // The simulator process ends mid-session, so the next read fails.
    sim.stop();
    EXPECT_NE(ReadHeader(), crOK);
    // CheckFarEnd notices the lost connection and falls back to the direct port with its settings.
    // It reports exactly one message.
    EXPECT_TRUE(owner->CheckFarEnd());
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
    EXPECT_EQ(link.MaxXORRetries(), 2);
    EXPECT_EQ(link.GlobalCOMTimeOut(), 2);
    EXPECT_FALSE(link.UsePackets());
    EXPECT_FALSE(owner->RemoteConectionActive());
    EXPECT_EQ(errors, QStringList{"The datalogger disconnected unexpectedly."});
}

// While an exchange is in progress, the keep-alive timer must not send anything.
TEST_F(ConnectionTest, KeepAliveNeverOverlapsAnExchange) {
    project.ComSettings.Socket.KeepConnectionActive = true;
    project.ComSettings.Socket.KeepConnectionActivePeriod = 1;
    project.ComSettings.Socket.CloseConnectionDelay = 0;
    // The refresh's one-byte reply is not found with the socket's default 900 ms latency (a link matter).
    project.ComSettings.Socket.MaximumLatency = 0;
    SimProcess sim({"--model", "gen1", "--tcp", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ASSERT_TRUE(Connect(QString("G1R127.0.0.1:%1").arg(sim.port())));
    EXPECT_TRUE(owner->KeepConnectionActiveTimerRunning());
    // A period of 1 gives 1000 ms.
    EXPECT_EQ(owner->KeepConnectionActiveIntervalMs(), 1000);
    {
        // While this scope lives, an exchange counts as running, so the timer's handler returns
        // crCancelled instead of sending.
        TConnectionOwner::TExchangeScope busy(*owner);
        EXPECT_EQ(owner->KeepConnectionActiveTimerTimer(), crCancelled);
    }
    // Once the scope has ended, the same handler sends its refresh and gets crOK.
    EXPECT_EQ(owner->KeepConnectionActiveTimerTimer(), crOK);
    // Hanging up stops the keep-alive timer.
    owner->HangUp();
    EXPECT_FALSE(owner->KeepConnectionActiveTimerRunning());
}

TEST_F(ConnectionTest, PacketOpenDelayAndCancel) {
    SimProcess sim({"--model", "gen1", "--packet", "0"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    // The listener records whether the open-delay caption appeared and the highest progress
    // reached. Both are atomics shared with the listener.
    std::atomic<int> maxBar{0};
    std::atomic<bool> sawCaption{false};
    progress.SetListener([&](const TProgressState& s) {
        if (s.ActionDescription == "Opening connection") sawCaption = true;
        maxBar = std::max(maxBar.load(), s.Progress);
    });
    const QString address = QString("Bench | G1P127.0.0.1:%1").arg(sim.port());
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(Connect(address)) << errors.join("\n").toStdString();
    // The 1 s open delay, less a tolerance.
    EXPECT_GE(clock.elapsed(), 950);
    EXPECT_TRUE(sawCaption);
    EXPECT_GE(maxBar.load(), 90);
    EXPECT_TRUE(link.UsePackets());
    EXPECT_EQ(owner->LastGeneration(), 1);
    EXPECT_EQ(ReadHeader(), crOK);
    owner->DisconnectIfNeeded();
    // Disconnecting turns packets off and clears the progress caption.
    EXPECT_FALSE(link.UsePackets());
    EXPECT_EQ(progress.State().ActionDescription, "");

    // Cancel during the open delay hangs up; the request stays for the first exchange.
    progress.SetListener([&](const TProgressState& s) {
        // The listener cancels as soon as the open delay starts counting.
        if (s.ActionDescription == "Opening connection" && s.Progress > 0) link.CancelCommunication();
    });
    // Connect still returns true but hangs up. The cancel request then makes the next exchange
    // return crCancelled, and no error is shown.
    EXPECT_TRUE(Connect(address));
    progress.SetListener({});
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
    EXPECT_EQ(ReadHeader(), crCancelled);
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}

TEST_F(ConnectionTest, AddressesThatCannotBeOpened) {
    struct Case {
        const char* address;
        const char* message;
    };
    // In order: a port that is not a number, a closed port 1, a phone number while no modem
    // devices are set, and text that is neither a port nor an address. Each must fail with its
    // message and leave the direct port in use.
    const Case cases[] = {
        {"Site | R127.0.0.1:notaport", "is not a number from 1 to 65535"},
        {"Site | R127.0.0.1:1", "Could not open Site | R127.0.0.1:1."},
        {"Site | 5551234", "No TAPI devices were found"},
        {"Site | xyz", "neither a serial port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        errors.clear();
        EXPECT_FALSE(Connect(c.address));
        EXPECT_TRUE(errors.join("\n").contains(c.message)) << errors.join("\n").toStdString();
        EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
        owner->DisconnectIfNeeded();
    }
    // A packet address handed to the socket routine is refused without a message from that routine.
    errors.clear();
    // A packet address handed to the socket routine is refused without showing any message.
    EXPECT_FALSE(owner->ConnectSocketWithSettingsAndPort("", "P127.0.0.1", settings->Settings(ConnectionKind::Socket, 1)));
    EXPECT_TRUE(errors.isEmpty());
}

TEST(ConnectionAddress, SplitAndParse) {
    QString site, address, host;
    // The site keeps its trailing blank. The address is trimmed.
    SplitAddressBarText("North | G2P192.0.2.7:4001 ", &site, &address);
    EXPECT_EQ(site, "North ");
    EXPECT_EQ(address, "G2P192.0.2.7:4001");
    quint16 port = 0;
    // Without a port, the default 2300 is used.
    EXPECT_TRUE(ParseHostAndPort("192.0.2.7", 2300, &host, &port, nullptr));
    EXPECT_EQ(host, "192.0.2.7");
    EXPECT_EQ(port, 2300);
    // An empty host is refused, and so is a port above 65535.
    EXPECT_FALSE(ParseHostAndPort(":4001", 2300, &host, &port, nullptr));
    EXPECT_FALSE(ParseHostAndPort("h:70000", 2300, &host, &port, nullptr));
}

// ---------------------------------------------------------------------------------------------------------
// Modem

namespace {

// Raw mode passes bytes through unchanged, with no echo, line editing or translation.
void MakeRaw(int fd) {
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// A Hayes modem on the master side of a pty: answers AT commands, "dials" by bridging to the simulator's
// pty, returns to command mode on "+++", and drops the carrier on request.
class ScriptedModem {
public:
    // The modem sits on the master side, and the code under test opens the slave's name as a
    // serial device. If openpty fails, no thread starts and Ready stays false. The logger pty is
    // opened without becoming the controlling terminal.
    explicit ScriptedModem(const QString& loggerDevice) {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master_, &slave_, name, &raw, nullptr) != 0) return;
        device_ = QString::fromLocal8Bit(name);
        logger_ = ::open(QFile::encodeName(loggerDevice).constData(), O_RDWR | O_NOCTTY);
        if (logger_ >= 0) MakeRaw(logger_);
        thread_ = std::thread([this] { Run(); });
    }
    ~ScriptedModem() {
        // The thread is stopped and joined before the descriptors close, so it never polls a
        // closed descriptor.
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        for (int fd : {master_, slave_, logger_})
            if (fd >= 0) ::close(fd);
    }
    QString Device() const { return device_; }
    bool Ready() const { return !device_.isEmpty() && logger_ >= 0; }
    // These counters and switches are shared between the test thread and the modem thread, so they
    // are atomics.
    std::atomic<bool> DropCarrier{false};
    std::atomic<int> Dialled{0};
    // The next this many dials are answered with this reply instead of a connection.
    std::atomic<int> FailNextDials{0};
    std::atomic<const char*> FailReply{"\r\nBUSY\r\n"};
    std::atomic<int> HangUps{0};

private:
    // The write's result is discarded.
    void Send(const char* s) { (void)!::write(master_, s, strlen(s)); }
    // The loop polls both ptys every 20 ms. In data mode, bytes pass between the caller and the
    // logger. In command mode, input is collected into CR-ended AT commands.
    void Run() {
        QByteArray line;
        bool data = false;
        QByteArray plus;
        while (!stop_) {
            pollfd fds[2] = {{master_, POLLIN, 0}, {logger_, POLLIN, 0}};
            ::poll(fds, 2, 20);
            // A carrier drop is taken only in data mode. A request made in command mode stays
            // pending until the next call.
            if (data && DropCarrier.exchange(false)) {
                data = false;
                Send("\r\nNO CARRIER\r\n");
            }
            char buf[512];
            if (fds[1].revents & POLLIN) {
                const ssize_t n = ::read(logger_, buf, sizeof buf);
                // Logger bytes that arrive outside a call are read and discarded.
                if (n > 0 && data) (void)!::write(master_, buf, static_cast<size_t>(n));
            }
            if (!(fds[0].revents & POLLIN)) continue;
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) continue;
            QByteArray in(buf, static_cast<int>(n));
            if (data) {
                // "+++" is recognised only when it arrives as one read of exactly those three
                // bytes.
                if (in == "+++") {
                    data = false;
                    Send("\r\nOK\r\n");
                } else {
                    (void)!::write(logger_, in.constData(), static_cast<size_t>(in.size()));
                }
                continue;
            }
            line += in;
            qsizetype cr;
            while ((cr = line.indexOf('\r')) >= 0) {
                // Commands are trimmed and uppercased, and blank lines are skipped.
                const QByteArray cmd = line.left(cr).trimmed().toUpper();
                line.remove(0, cr + 1);
                if (cmd.isEmpty()) continue;
                if (cmd.startsWith("ATDT")) {
                    ++Dialled;
                    // Each failing dial uses up one of FailNextDials and gets FailReply instead of
                    // CONNECT.
                    if (FailNextDials > 0) {
                        --FailNextDials;
                        Send(FailReply.load());
                        continue;
                    }
                    Send("\r\nCONNECT 9600\r\n");
                    data = true;
                } else if (cmd == "ATH") {
                    ++HangUps;
                    Send("\r\nOK\r\n");
                } else if (cmd.startsWith("AT")) {
                    Send("\r\nOK\r\n");
                } else {
                    Send("\r\nERROR\r\n");
                }
            }
        }
    }
    int master_ = -1, slave_ = -1, logger_ = -1;
    QString device_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// The scripted modem bridges each call to the simulator's pty. The link therefore talks to the
// logger through a Hayes dialogue: dial, hang up, carrier lost, and a refused number.
TEST_F(ConnectionTest, ModemDialHangUpAndDroppedCarrier) {
    SimProcess sim({"--model", "gen1", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ScriptedModem modem(sim.address());
    ASSERT_TRUE(modem.Ready());
    modems.SetDevices({{"Bench modem", modem.Device(), "ATE0V1"}});

    ASSERT_TRUE(Connect("Far site | 555-0100")) << errors.join("\n").toStdString();
    EXPECT_EQ(modem.Dialled.load(), 1);
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Modem);
    EXPECT_EQ(owner->LastKind(), ConnectionKind::Modem);
    EXPECT_EQ(ReadHeader(), crOK);
    owner->DisconnectIfNeeded();
    // Disconnecting sends exactly one ATH.
    EXPECT_EQ(modem.HangUps.load(), 1);
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);

    // The line drops by itself.
    ASSERT_TRUE(Connect("Far site | 555-0100"));
    EXPECT_EQ(ReadHeader(), crOK);
    modem.DropCarrier = true;
    // The scripted modem drops the line on its own thread: wait until the link sees it, at most a few seconds.
    QElapsedTimer waited;
    waited.start();
    // Polls every 10 ms for up to 5 s, because the drop happens on the modem's thread.
    bool dropped = owner->CheckFarEnd();
    while (!dropped && waited.elapsed() < 5000) {
        QThread::msleep(10);
        dropped = owner->CheckFarEnd();
    }
    EXPECT_TRUE(dropped);
    EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
    EXPECT_EQ(link.MaxXORRetries(), 2);
    EXPECT_EQ(errors, QStringList{"The modem disconnected from the datalogger unexpectedly."});

    // A number that would smuggle a second command to the modem is refused before dialling.
    errors.clear();
    EXPECT_FALSE(Connect("Far site | 555;0100"));
    EXPECT_TRUE(errors.join("\n").contains("holds characters a modem cannot dial")) << errors.join("\n").toStdString();
    // The refused number never reaches the modem, so the dial count stays at the two earlier
    // calls.
    EXPECT_EQ(modem.Dialled.load(), 2);
}

// A busy or silent line is dialled again up to the project's "Dialing Retries" times in all, then the
// call fails naming the number and the modem's last answer.
TEST_F(ConnectionTest, ModemDialRetries) {
    SimProcess sim({"--model", "gen1", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ScriptedModem modem(sim.address());
    ASSERT_TRUE(modem.Ready());
    modems.SetDevices({{"Bench modem", modem.Device(), "ATE0V1"}});
    struct Case {
        int retries;
        int failures;
        const char* reply;
        bool connects;
        int dials;
        const char* message;
    };
    // For example, with 3 retries and 2 busy replies the third dial connects, while 3 busy replies
    // fail after 3 dials. Even with 0 retries, one dial is made.
    const Case cases[] = {
        {3, 2, "\r\nBUSY\r\n", true, 3, ""},
        {3, 3, "\r\nBUSY\r\n", false, 3, "busy"},
        {2, 1, "\r\nNO CARRIER\r\n", true, 2, ""},
        {1, 1, "\r\nNO ANSWER\r\n", false, 1, "no answer"},
        {0, 1, "\r\nNO DIALTONE\r\n", false, 1, "no dialtone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.retries << " retries, " << c.failures << " failures, " << c.reply);
        project.ComSettings.Modem.DialingRetries = c.retries;
        // No pause between dials keeps the test short.
        project.ComSettings.Modem.TimeBetweenDialingRetries = 0;
        modem.FailReply = c.reply;
        modem.FailNextDials = c.failures;
        modem.Dialled = 0;
        errors.clear();
        EXPECT_EQ(Connect("Far site | 555-0100"), c.connects) << errors.join("\n").toStdString();
        EXPECT_EQ(modem.Dialled.load(), c.dials);
        if (c.connects) {
            EXPECT_EQ(ReadHeader(), crOK);
            owner->DisconnectIfNeeded();
        } else {
            EXPECT_TRUE(errors.join("\n").contains("555-0100")) << errors.join("\n").toStdString();
            EXPECT_TRUE(errors.join("\n").contains(c.message, Qt::CaseInsensitive))
                << errors.join("\n").toStdString();
            EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
        }
        // Leftover failures are cleared so they cannot carry into the next case.
        modem.FailNextDials = 0;
    }
}

TEST_F(ConnectionTest, ModemCallThroughTheSimulatorsModem) {
    // The simulator acts as the modem itself, so its pty is the modem device and it answers as
    // logger 31.
    SimProcess sim({"--model", "gen1", "--pty", "--modem", "--logger-number", "31"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    modems.SetDevices({{"Bench modem", sim.address(), "ATE0V1"}});
    // Two calls in a row check that a hang-up leaves the modem ready to dial again.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        ASSERT_TRUE(Connect("Far site | 555-0199")) << errors.join("\n").toStdString();
        EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Modem);
        TKanoPrimaryHeader h{};
        ASSERT_EQ(link.ReadPrimaryHeader(h), crOK);
        EXPECT_EQ(h.LoggerNum, 31);
        owner->DisconnectIfNeeded();
        EXPECT_EQ(owner->CurrentPortKind(), TPortKind::Direct);
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join("\n").toStdString();
}
