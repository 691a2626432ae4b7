// The checked exchange driven against an in-memory port with a scripted logger on the far end.
#include "link/LoggerHWInterface.h"
#include "link/Packets.h"
#include "platform/InMemoryPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace tarvik::link;
using tarvik::platform::InMemoryPort;

namespace {

// Each int is cast to char, so values above 127, such as 0xC2, keep their bit pattern.
QByteArray Bytes(std::initializer_list<int> v) {
    QByteArray b;
    for (int x : v) b.append(static_cast<char>(x));
    return b;
}

// An 81-byte reply (80 bytes and parity) whose first byte is `first`.
QByteArray HeaderReply(uint8_t first = 0x01) {
    QByteArray r(80, '\0');
    r[0] = static_cast<char>(first);
    // Bytes 1 to 79 run from 0x31 to 0x57, so none is a star; the only stars on the wire are the
    // ones a test adds.
    for (int i = 1; i < 80; ++i) r[i] = static_cast<char>(0x30 + i % 40);
    // WithParity appends the XOR of the 80 bytes, giving the 81-byte reply.
    return TLoggerHWInterface::WithParity(r);
}

class ExchangeTest : public ::testing::Test {
protected:
    // Each test gets a fresh pair of linked ports: the link talks on one end and the scripted
    // logger listens on the other.
    void SetUp() override {
        auto pair = InMemoryPort::CreatePair();
        linkEnd = std::move(pair.first);
        loggerEnd = std::move(pair.second);
        link.SetPort(linkEnd.get());
        link.Initialize();
        // Two retries allow three attempts per exchange, which the failure tests count.
        link.SetMaxXORRetries(2);
        link.SetGlobalCOMTimeOut(1);
        // Zero latency and zero delay remove the pacing waits from the exchange.
        link.SetLatency(0);
        link.SetInterCharacterDelay(0);
    }
    // The logger answers each complete command of `length` bytes from `script` (called with the command and
    // its index); commands sent one byte at a time are gathered first, as a logger does.
    void Answer(std::function<QByteArray(const QByteArray&, int)> script, int length = 2) {
        pending.clear();
        loggerEnd->SetOnReceive([this, script, length](const QByteArray& bytes) {
            // Chunks are recorded as they arrive, for tests that check how a command was sent;
            // bytes wait in `pending` until a whole command is there.
            received.push_back(bytes);
            pending.append(bytes);
            while (pending.size() >= length) {
                const QByteArray cmd = pending.left(length);
                pending.remove(0, length);
                // `commands` counts across Answer calls, so tests that count per exchange reset it
                // themselves. An empty reply writes nothing, and the link is left waiting.
                const QByteArray reply = script(cmd, commands++);
                if (!reply.isEmpty()) loggerEnd->Write(reply);
            }
        });
    }

    std::unique_ptr<InMemoryPort> linkEnd, loggerEnd;
    TLoggerHWInterface link;
    std::atomic<int> commands{0};
    std::vector<QByteArray> received;
    QByteArray pending;
};

}  // namespace

TEST_F(ExchangeTest, ReplyAfterLeadingStarsIsFoundByTheOffsetSearch) {
    const QByteArray reply = HeaderReply();
    Answer([&](const QByteArray&, int) { return QByteArray("***") + reply; });
    QByteArray in;
    // The three stars put the reply at offset 3, and it is found on the first attempt with no
    // parity failure.
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
    EXPECT_TRUE(in.startsWith(reply));
    EXPECT_EQ(link.XORFailures(), 0);
}

TEST_F(ExchangeTest, OffsetSearchStopsAtEight) {
    const QByteArray reply = HeaderReply();
    struct Case {
        int stray;
        int32_t result;
    };
    // Eight stray bytes is the most the offset search allows: with eight the reply is taken on the
    // first command, while nine fails every attempt.
    for (const Case& c : {Case{8, crOK}, Case{9, crXORFailed}}) {
        SCOPED_TRACE(c.stray);
        commands = 0;
        Answer([&](const QByteArray&, int) { return QByteArray(c.stray, 0x11) + reply; });
        QByteArray in;
        QString err;
        EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, err, true, true), c.result);
        if (c.result == crOK) {
            EXPECT_EQ(in.left(81), reply);
            EXPECT_EQ(commands, 1);
        } else {
            EXPECT_EQ(commands, 3);  // three parity failures end the exchange
            EXPECT_TRUE(err.contains("Talk Result=crXORFailed"));
            EXPECT_EQ(in.size(), 82);  // the raw bytes for inspection
        }
    }
}

TEST_F(ExchangeTest, ReplyBeginningWithStarCompletesWithoutWaiting) {
    // Logger number 42 puts 0x2A first; the reply must not be mistaken for a leading star and wait for a byte
    // that never comes (that would end as a time-out).
    const QByteArray reply = HeaderReply(0x2A);
    Answer([&](const QByteArray&, int) { return reply; });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
    EXPECT_EQ(in, reply);
    EXPECT_EQ(link.TimeOuts(), 0);
    EXPECT_EQ(commands, 1);
}

// Stray bytes in front of a reply chosen so that the window at `passAt` (before the reply's own offset) also
// passes parity: a mostly-zero header makes such chance windows common.
QByteArray StrayPrefixPassingParityAt(const QByteArray& reply, int stray, int passAt) {
    // The prefix is built first, then byte `passAt` is changed so that the n-byte window starting
    // there also passes. `x` is the XOR of the window's first n-1 bytes, and XORing x and the
    // window's last byte into wire[passAt] makes that XOR equal the last byte.
    QByteArray wire = QByteArray(stray, 0x11) + reply;
    const int n = static_cast<int>(reply.size());
    uint8_t x = 0;
    for (int i = 0; i < n - 1; ++i) x ^= static_cast<uint8_t>(wire[passAt + i]);
    // Every case has `passAt` below `stray`, so only a stray byte changes and the reply itself is
    // untouched.
    wire[passAt] =
        static_cast<char>(static_cast<uint8_t>(wire[passAt]) ^ x ^ static_cast<uint8_t>(wire[passAt + n - 1]));
    return wire;
}

TEST_F(ExchangeTest, OnlyTheWindowThatEndsWithTheBufferIsTheReply) {
    QByteArray zeros(80, '\0');
    // The one nonzero byte makes the parity 0x09 and leaves most windows all zeros.
    zeros[3] = 0x09;
    const QByteArray reply = TLoggerHWInterface::WithParity(zeros);
    struct Case {
        int stray, passAt;
        QByteArray trailer;
    };
    // Each case puts a chance-passing window ahead of the real reply. The reply is still accepted
    // at `stray`, because it ends the buffer or is followed only by the star.
    for (const Case& c : {Case{1, 0, {}}, Case{4, 0, {}}, Case{8, 0, {}}, Case{8, 5, {}}, Case{3, 1, "*"}}) {
        SCOPED_TRACE(testing::Message() << c.stray << " stray, chance parity at " << c.passAt);
        const QByteArray wire = StrayPrefixPassingParityAt(reply, c.stray, c.passAt) + c.trailer;
        ASSERT_GE(AcceptedReplyOffset(wire, 81), 0);
        EXPECT_EQ(AcceptedReplyOffset(wire, 81), c.stray);
        commands = 0;
        Answer([&](const QByteArray&, int) { return wire; });
        QByteArray in;
        QString err;
        EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, err, true, true), crOK);
        // The trailing star is kept in `in` after the reply.
        EXPECT_EQ(in, reply + c.trailer);
        EXPECT_EQ(link.XORFailures(), 0);
    }
}

TEST(ReplyOffset, WindowsFollowedByOtherBytesAreRefused) {
    const QByteArray reply = TLoggerHWInterface::WithParity(QByteArray("\x01\x02\x03", 3));
    // starParity is a 4-byte reply whose parity byte is the star, since 01 XOR 02 XOR 29 is 2A;
    // starFirst is a reply that begins with a star.
    const QByteArray starParity("\x01\x02\x29\x2A", 4);  // its parity byte is '*'
    const QByteArray starFirst = TLoggerHWInterface::WithParity(QByteArray("\x2A\x05\x06", 3));
    struct Case {
        QByteArray wire;
        int trailing, offset;
    };
    // With `trailing` 0 a window may be followed only by stars; with 1 it must be followed by a
    // star. More than eight bytes before the window, or a short buffer, gives -1.
    for (const Case& c :
         {Case{reply, 0, 0}, Case{"***" + reply, 0, 3}, Case{reply + "**", 0, 0}, Case{reply + "*x", 0, -1},
          Case{reply + "x", 0, -1}, Case{QByteArray(9, 'q') + reply, 0, -1}, Case{reply.left(3), 0, -1},
          Case{reply, 1, -1}, Case{reply + "*", 1, 0}, Case{"****" + starParity, 0, 4},
          Case{"**" + starParity + "*", 1, 2}, Case{"*" + starFirst + "*", 1, 1}, Case{"**" + starFirst, 0, 2}}) {
        SCOPED_TRACE(testing::Message() << c.wire.toHex().toStdString() << " trailing " << c.trailing);
        EXPECT_EQ(AcceptedReplyOffset(c.wire, 4, c.trailing), c.offset);
    }
}

TEST_F(ExchangeTest, QuestionMarksOnAnAckAreResentThenFailTheAttempt) {
    Answer([](const QByteArray&, int) { return QByteArray("?"); });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xCE, 0xCE}), in, 1, true, true), crXORFailed);
    // First attempt: sent, re-sent after the first '?', failed by the second. Each later attempt is failed by
    // its first '?' because the count is kept for the whole exchange.
    EXPECT_EQ(commands, 4);
    // The '?' failures are reported as a failure to send the command.
    EXPECT_TRUE(link.SendingCommandFailed());
}

TEST_F(ExchangeTest, QuestionMarkThenGoodReplySucceeds) {
    const QByteArray reply = HeaderReply();
    // One '?' makes the link resend the command, and the second command gets the reply.
    Answer([&](const QByteArray&, int n) { return n == 0 ? QByteArray("?") : reply; });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(link.QuestionMarksFound(), 1);
    EXPECT_EQ(in, reply);
}

TEST_F(ExchangeTest, TrailingStarModeAcceptsParityByteThatIsAStar) {
    link.SetWaitForTrailingStar(true);
    QByteArray body(10, '\0');
    body[0] = 0x0A;
    body[1] = 0x20;  // XOR of the body is then 0x2A: the parity byte is a star
    const QByteArray reply = TLoggerHWInterface::WithParity(body);
    ASSERT_EQ(static_cast<uint8_t>(reply.back()), 0x2A);
    Answer([&](const QByteArray&, int) { return reply; });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC0, 0xC0}), in, 11, true, true), crOK);
    EXPECT_EQ(in, reply);

    // Without a star at the end the reply is not complete: the exchange times out.
    const QByteArray plain = TLoggerHWInterface::WithParity(QByteArray(10, 0x01));
    Answer([&](const QByteArray&, int) { return plain; });
    // With no retries, the single time-out is the result.
    link.SetMaxXORRetries(0);
    EXPECT_EQ(link.Talk(Bytes({0xC0, 0xC0}), in, 11, true, true), crTimedOut);
}

TEST_F(ExchangeTest, StarLatencyDecidesWhenAnAckIsComplete) {
    link.SetMaxXORRetries(0);
    // A latency of 675 asks for four stars on top of the acknowledgement, as in the pacing cases
    // below.
    link.SetLatency(675);
    ASSERT_EQ(link.StarLatency(), 4);
    QByteArray in;
    Answer([](const QByteArray&, int) { return QByteArray("*"); });
    // A lone star is not enough while latency stars are counted.
    EXPECT_EQ(link.Talk(Bytes({0xCE, 0xCE}), in, 1, true, true), crTimedOut);
    QString err;
    // With the last argument false, latency stars are not counted, so the same single star
    // completes the exchange.
    EXPECT_EQ(link.Talk(Bytes({0xCE, 0xCE}), in, 1, err, true, false), crOK);  // stars not accounted
    Answer([](const QByteArray&, int) { return QByteArray("*****"); });
    // Five stars, the acknowledgement plus four latency stars, complete it.
    EXPECT_EQ(link.Talk(Bytes({0xCE, 0xCE}), in, 1, true, true), crOK);
}

TEST_F(ExchangeTest, StarWaitSendsOnlyAfterReadyStar) {
    link.SetWaitForStarToSend(true);
    link.SetMaxXORRetries(1);
    const QByteArray reply = HeaderReply();
    Answer([&](const QByteArray&, int) { return reply; });
    // A chunk ending in another byte leaves the first attempt unsent; the next attempt's star releases it.
    std::thread peer([&] {
        // "xy" arrives first and does not release the send. The star comes at 1.4 s, after the
        // first attempt has timed out.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        loggerEnd->Write("xy");
        std::this_thread::sleep_for(std::chrono::milliseconds(1300));
        loggerEnd->Write("*");
    });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
    peer.join();
    // One time-out, from the first attempt.
    EXPECT_EQ(link.TimeOuts(), 1);
    ASSERT_EQ(received.size(), 2u);  // sent one byte at a time
    EXPECT_EQ(received[0] + received[1], Bytes({0xC2, 0xC2}));
}

TEST_F(ExchangeTest, SilenceTimesOutAfterEveryAttempt) {
    link.SetMaxXORRetries(1);
    // The logger never answers.
    Answer([](const QByteArray&, int) { return QByteArray(); });
    QByteArray in;
    QString err;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, err, true, true), crTimedOut);
    // Two attempts, each sent once and each ending in a time-out.
    EXPECT_EQ(commands, 2);
    EXPECT_EQ(link.TimeOuts(), 2);
    // The error text carries the command in hex and the name of the result.
    EXPECT_TRUE(err.contains("COMOutput=C2C2"));
    EXPECT_TRUE(err.contains("Talk Result=crGlobalTimeOut"));
}

TEST_F(ExchangeTest, CancelEndsTheWaitAndDoesNotLeakIntoTheNextExchange) {
    // A long time-out, so that the cancel is what ends the wait.
    link.SetGlobalCOMTimeOut(10);
    Answer([](const QByteArray&, int) { return QByteArray(); });
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        link.CancelCommunication();
    });
    QByteArray in("untouched");
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crCancelled);
    canceller.join();
    // The call ends within two seconds of starting.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2));
    // The cancel flag is cleared once the exchange ends, so the next Talk succeeds.
    EXPECT_FALSE(link.CommunicationCancelled());

    const QByteArray reply = HeaderReply();
    Answer([&](const QByteArray&, int) { return reply; });
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
}

TEST_F(ExchangeTest, CancelIsIgnoredWhileNotCancellable) {
    link.SetCommunicationCanBeCancelled(false);
    link.CancelCommunication();
    EXPECT_FALSE(link.CommunicationCancelled());
    // The cancel request is still recorded for multiple downloads.
    EXPECT_TRUE(link.MultipleDownloadsCanceled());
}

TEST_F(ExchangeTest, RunawayInputIsSetAsideAndTheAttemptTimesOut) {
    link.SetMaxXORRetries(0);
    // More than ten thousand bytes arrive that form no reply. The link keeps them in
    // LastDataStream, and the attempt times out.
    Answer([](const QByteArray&, int) { return QByteArray(10050, 0x55); });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 20000, true, true), crTimedOut);
    EXPECT_EQ(link.LastDataStream().size(), 10050);
}

TEST_F(ExchangeTest, BusyPortEndsTheExchangeAtOnce) {
    linkEnd->SetBusy(true);
    QByteArray in;
    QString err;
    // A busy port ends the exchange with crPortAlreadyOpen, and the error text says busy.
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, err, true, true), crPortAlreadyOpen);
    EXPECT_TRUE(err.contains("busy"));
}

TEST_F(ExchangeTest, DiagnosticsRecordTrafficAndTrace) {
    link.SetLogDiagnostics(true);
    const QByteArray reply = HeaderReply();
    // The first reply, 81 bytes of 0x11, fails parity: the XOR of eighty 0x11 bytes is 0, not
    // 0x11. That gives one logged retry before the good reply.
    Answer([&](const QByteArray&, int n) { return n == 0 ? QByteArray(81, 0x11) : reply; });
    QByteArray in;
    EXPECT_EQ(link.Talk(Bytes({0xC2, 0xC2}), in, 81, true, true), crOK);
    auto& d = link.Diagnostics();
    EXPECT_TRUE(d.Lines(TDiagMemo::RawCom).contains(">C2 C2 "));
    EXPECT_TRUE(d.Lines(TDiagMemo::DataLog).contains(">C2 C2 "));
    const QString log = d.Lines(TDiagMemo::ComInfo).join("\n");
    EXPECT_TRUE(log.startsWith("COMOutput=C2C2"));
    EXPECT_TRUE(log.contains("  XORFailures=1"));
    EXPECT_TRUE(log.contains("Talk Result=crOK"));
    EXPECT_FALSE(d.Lines(TDiagMemo::ErrorInfo).isEmpty());  // a retry was needed
    const QStringList formatted = d.Lines(TDiagMemo::FormattedRawCom);
    ASSERT_GE(formatted.size(), 2);
    EXPECT_TRUE(formatted[1].startsWith(">C2 C2 "));
    // The formatted log puts the line for received data before the line for the sent command.
    EXPECT_TRUE(formatted[0].startsWith("<-- -- "));
}

TEST_F(ExchangeTest, RawTalkReturnsWhateverArrived) {
    // With a command length of 1 the logger answers each byte, so "x" is answered with "abc".
    Answer([](const QByteArray&, int) { return QByteArray("abc"); }, 1);
    QByteArray in;
    EXPECT_EQ(link.RawTalk("x", in, 300, 3), crOK);
    EXPECT_EQ(in, "abc");
    // Asking for five bytes times out with three, yet `in` still holds those three.
    EXPECT_EQ(link.RawTalk("x", in, 300, 5), crTimedOut);
    EXPECT_EQ(in, "abc");  // even after a time-out
}

TEST(Pacing, BytePeriodAndStarLatency) {
    auto pair = InMemoryPort::CreatePair();
    TLoggerHWInterface link;
    link.SetPort(pair.first.get());
    struct Case {
        int baud, delay, period;
    };
    for (const Case& c :
         {Case{4800, 10, 12}, Case{4800, 0, 2}, Case{9600, 0, 1}, Case{115200, 5, 5}, Case{2400, 0, 5}}) {
        // BytePeriod follows the port's baud rate plus the inter-character delay, and
        // SetBytePeriod turns a period back into that delay. At 4800 baud the period is 2 with no
        // delay and 12 with a delay of 10.
        pair.first->SetBaudRate(c.baud);
        link.SetInterCharacterDelay(c.delay);
        EXPECT_EQ(link.BytePeriod(), c.period) << c.baud << " " << c.delay;
        link.SetBytePeriod(c.period);
        EXPECT_EQ(link.InterCharacterDelay(), c.delay);
    }
    struct LatencyCase {
        int latency, stars;
    };
    // The cases fit no stars for zero or negative latency, and otherwise one star plus one for
    // each full 225: 224 gives 1, 225 gives 2 and 675 gives 4.
    for (const LatencyCase& c : {LatencyCase{0, 0}, LatencyCase{-5, 0}, LatencyCase{1, 1}, LatencyCase{224, 1},
                                 LatencyCase{225, 2}, LatencyCase{675, 4}}) {
        link.SetLatency(c.latency);
        EXPECT_EQ(link.StarLatency(), c.stars) << c.latency;
    }
}

TEST(Parity, XorCheckAndTexts) {
    // The check passes when the last byte equals the XOR of the bytes before it. A single byte has
    // no data to check and fails.
    EXPECT_TRUE(TLoggerHWInterface::DataXORCheck(QByteArray::fromHex("C2C2")));
    EXPECT_FALSE(TLoggerHWInterface::DataXORCheck(QByteArray::fromHex("C2C3")));
    EXPECT_FALSE(TLoggerHWInterface::DataXORCheck(QByteArray::fromHex("C2")));
    QString data, mine, theirs;
    // The text overload reports the data, the computed parity (01 XOR 02 = 03) and the received
    // byte FF.
    EXPECT_FALSE(TLoggerHWInterface::DataXORCheck(QByteArray::fromHex("0102FF"), data, mine, theirs));
    EXPECT_EQ(data, "0102");
    EXPECT_EQ(mine, "03");
    EXPECT_EQ(theirs, "FF");
    // CC XOR 40 is 8C, which is appended as the parity byte.
    EXPECT_EQ(TLoggerHWInterface::WithParity(QByteArray::fromHex("CC40")), QByteArray::fromHex("CC408C"));
}
