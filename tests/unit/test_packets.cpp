// Packet framing, CRC and the packet exchange through a scripted relay.
#include "link/LoggerHWInterface.h"
#include "link/Packets.h"
#include "platform/InMemoryPort.h"

#include <gtest/gtest.h>

#include <thread>

using namespace tarvik::link;
using tarvik::platform::InMemoryPort;

// The nine-digit check string gives 0x906E, and AddCRCChecksum appends that value low byte first,
// so the last two bytes read 6E then 90.
TEST(Packets, CrcOfCheckString) {
    EXPECT_EQ(CalculateCRC(QByteArray("123456789")), 0x906E);
    QByteArray d("123456789");
    AddCRCChecksum(d);
    EXPECT_EQ(d.right(2), QByteArray::fromHex("6E90"));
}

TEST(Packets, RequestLayout) {
    QByteArray p = QByteArray::fromHex("C0C0");
    // MakePacket takes identifier 7, an expected reply size of 11 and a rate of 9600 baud. It
    // wraps the two-byte command into 24 bytes, then adds a two-byte CRC, 26 in all.
    MakePacket(7, 11, 9600, p);
    ASSERT_EQ(p.size(), 26);
    EXPECT_EQ(p.left(24), QByteArray::fromHex("FFFF0000FF0700000F400022AA0B900101050100 0602C0C0").replace(" ", ""));
    // The trailing pair is the CRC of the first 24 bytes, low byte first, the same order
    // AddCRCChecksum writes.
    EXPECT_EQ(CalculateCRC(p.left(24)), static_cast<uint8_t>(p[24]) | (static_cast<uint8_t>(p[25]) << 8));
    ParsedRequest r;
    // A complete request parses to the number of bytes it used and gives back the identifier,
    // reply size and command.
    EXPECT_EQ(ParseRequestPacket(p, r), 26);
    EXPECT_EQ(r.packetId, 7);
    EXPECT_EQ(r.expectedReturnSize, 11);
    EXPECT_EQ(r.command, QByteArray::fromHex("C0C0"));
    // A 20-byte prefix returns 0, which is distinct from the -1 that a corrupted packet gets.
    EXPECT_EQ(ParseRequestPacket(p.left(20), r), 0);
    QByteArray bad = p;
    // Zeroing the last command byte keeps the length but the CRC no longer matches, which the
    // parser reports as -1.
    bad[23] = 0;
    EXPECT_EQ(ParseRequestPacket(bad, r), -1);
}

TEST(Packets, ReplyChecksAndExtractors) {
    // A reply built for identifier 9 must come back intact through the identifier, CRC and payload
    // extractors.
    const QByteArray reply = MakeReplyPacket(9, "payload");
    EXPECT_EQ(GetPacketID(reply), 9);
    EXPECT_TRUE(CRCChecksumIsOKHollindePacket(reply));
    QByteArray data;
    ExtractPacketData(reply, data);
    EXPECT_EQ(data, "payload");
    QByteArray broken = reply;
    // Overwriting one byte inside the reply must make the CRC check fail.
    broken[12] = 0x55;
    EXPECT_FALSE(CRCChecksumIsOKHollindePacket(broken));
    // An 11-byte buffer of zeros yields -1 instead of an identifier.
    EXPECT_EQ(GetPacketID(QByteArray(11, 0)), -1);
    // Each listed rate maps to its code. 38400 gets 12 even though it lies between 28800 and
    // 57600, and an unlisted rate such as 300 gives 0.
    const std::pair<int, int> codes[] = {{2400, 4},  {4800, 5},   {9600, 6},    {14400, 7}, {19200, 8},
                                         {28800, 9}, {57600, 10}, {115200, 11}, {38400, 12}, {300, 0}};
    for (auto [baud, code] : codes) EXPECT_EQ(BaudCode(baud), code) << baud;
}

namespace {
// Connects the interface under test to one end of an in-memory port pair. Each test scripts the
// relay at the other end by installing a receive callback that parses requests and writes replies.
class PacketExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = InMemoryPort::CreatePair();
        linkEnd = std::move(pair.first);
        relayEnd = std::move(pair.second);
        link.SetPort(linkEnd.get());
        link.Initialize();
        link.SetGeneration(1);
        // These settings are made before any exchange, so every test talks through packets unless
        // it changes them.
        link.SetMaxXORRetries(2);
        link.SetGlobalCOMTimeOut(1);
        link.SetUsePackets(true);
    }
    std::unique_ptr<InMemoryPort> linkEnd, relayEnd;
    TLoggerHWInterface link;
    // Requests seen by the relay, in arrival order, for checks after the exchange.
    std::vector<ParsedRequest> requests;
};
// The clock reply as WithParity builds it. Tests compare the first 11 bytes received against it,
// which is the size they pass to the link.
QByteArray ClockReply() {
    return TLoggerHWInterface::WithParity(QByteArray::fromHex("1A0C0D010000000F0000"));
}
}  // namespace

TEST_F(PacketExchangeTest, CheckedExchangeThroughRelay) {
    // The relay answers every request at once with the clock reply plus a star, echoing the
    // request's identifier.
    relayEnd->SetOnReceive([&](const QByteArray& bytes) {
        ParsedRequest r;
        ASSERT_GT(ParseRequestPacket(bytes, r), 0);
        requests.push_back(r);
        relayEnd->Write(MakeReplyPacket(r.packetId, ClockReply() + "*"));
    });
    QByteArray in;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(link.Talk(QByteArray::fromHex("C0C0"), in, 11, true, true), crOK);
        EXPECT_EQ(in.left(11), ClockReply());
    }
    // The caller asked for 11 bytes, but the request carries 12, room for the star the relay
    // appends.
    EXPECT_EQ(requests[0].expectedReturnSize, 12);
    // After a measured round trip the wait never drops below its floor.
    EXPECT_EQ(link.PacketReplyTimeOutMs(), kPacketTimeOutFloorMs);
}

TEST_F(PacketExchangeTest, LateAnswerToEarlierAttemptIsAccepted) {
    int n = 0;
    // Records every request but stays silent on the first. On the second it answers with the first
    // request's identifier, so the answer is a late reply to the earlier attempt.
    const auto late = [&](const QByteArray& bytes) {
        ParsedRequest r;
        ASSERT_GT(ParseRequestPacket(bytes, r), 0);
        requests.push_back(r);
        // The first request is answered only while the second attempt waits.
        if (n++ == 1) relayEnd->Write(MakeReplyPacket(requests[0].packetId, ClockReply() + "*"));
    };
    link.SetPacketID(10);
    QByteArray in, extra;
    QString diag, err;
    // One answered exchange first records a round trip, so the unanswered attempt waits only the floor.
    {
        int primed = 0;
        auto answered = [&](const QByteArray& bytes) {
            ParsedRequest r;
            ASSERT_GT(ParseRequestPacket(bytes, r), 0);
            ++primed;
            relayEnd->Write(MakeReplyPacket(r.packetId, ClockReply() + "*"));
        };
        relayEnd->SetOnReceive(answered);
        // This exchange is answered at once, so a round trip is measured before the late-reply
        // script is installed.
        ASSERT_EQ(link.TalkWithPackets(QByteArray::fromHex("C0C0"), in, 12, diag, err, true, true), crOK);
        ASSERT_EQ(primed, 1);
        EXPECT_EQ(link.PacketReplyTimeOutMs(), kPacketTimeOutFloorMs);
        // Cleared so that the checks below see only the second exchange's diagnostics.
        diag.clear();
        relayEnd->SetOnReceive(late);
    }
    // The first attempt times out and the second draws the reply carrying the first identifier.
    // The exchange still ends crOK with the clock reply.
    EXPECT_EQ(link.TalkWithPackets(QByteArray::fromHex("C0C0"), in, 12, diag, err, true, true), crOK);
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(in.left(11), ClockReply());
    // The diagnostics hold both the failed attempt and the accepted reply, spelled as the link
    // writes them.
    EXPECT_TRUE(diag.contains("    Error with Packet"));
    EXPECT_TRUE(diag.contains("    Packet recieved OK"));
}

TEST_F(PacketExchangeTest, IdentifiersRestartBeforeTheyWouldWrap) {
    link.SetMaxXORRetries(3);
    // With the counter at 252, the assertions require a single request that carries identifier 0.
    link.SetPacketID(252);
    relayEnd->SetOnReceive([&](const QByteArray& bytes) {
        ParsedRequest r;
        ASSERT_GT(ParseRequestPacket(bytes, r), 0);
        requests.push_back(r);
        relayEnd->Write(MakeReplyPacket(r.packetId, "*"));
    });
    QByteArray in;
    QString diag, err;
    EXPECT_EQ(link.TalkWithPackets(QByteArray::fromHex("CECE"), in, 1, diag, err, true, true), crOK);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].packetId, 0);
}

TEST_F(PacketExchangeTest, UnknownGenerationSendsNothing) {
    // Generation 0 is refused before anything is written: the callback must never fire and the
    // result is crBadLoggerGeneration.
    link.SetGeneration(0);
    bool sent = false;
    relayEnd->SetOnReceive([&](const QByteArray&) { sent = true; });
    QByteArray in;
    QString diag, err;
    EXPECT_EQ(link.TalkWithPackets(QByteArray::fromHex("C0C0"), in, 12, diag, err, true, true),
              crBadLoggerGeneration);
    EXPECT_FALSE(sent);
}

TEST_F(PacketExchangeTest, RelayThatNeverAnswersEndsAsTimeOut) {
    // The relay swallows every request, so each attempt waits in vain. The overload that takes err
    // reports crTimedOut and puts the packet error there.
    relayEnd->SetOnReceive([&](const QByteArray&) {});
    // Pretend fast round trips were measured so the waits are short.
    QByteArray in;
    QString err;
    EXPECT_EQ(link.Talk(QByteArray::fromHex("C0C0"), in, 11, err, true, true), crTimedOut);
    EXPECT_TRUE(err.contains("Error with Packet"));
}

TEST_F(PacketExchangeTest, SecondGenerationMemoryBlocksOfAnyLengthCrossTheRelay) {
    // A second-generation logger answers a block with its echoed address, the data and a parity byte and no
    // star; the relay's packet is that plus 18 bytes. Around 235 data bytes the packet passes 256 bytes, the
    // most a one-byte size field can say; 512 is the default download block.
    link.SetGeneration(2);
    // A fixed function of the address, so the relay and the check compute the same bytes without
    // any shared state.
    const auto memory = [](int address) { return static_cast<char>((address * 37 + 11) & 0xFF); };
    relayEnd->SetOnReceive([&](const QByteArray& bytes) {
        ParsedRequest r;
        ASSERT_GT(ParseRequestPacket(bytes, r), 0);
        const auto* c = reinterpret_cast<const uint8_t*>(r.command.constData());
        // Addresses are big-endian in command bytes 1-2 and 3-4. Start 0x02A0 arrives as 02 A0,
        // giving 2 × 256 + 160 = 672.
        const int start = c[1] * 256 + c[2];
        const int stop = c[3] * 256 + c[4];
        // The reply begins with the two echoed address bytes, then one byte per address up to but
        // not including stop.
        QByteArray reply = r.command.mid(1, 2);
        for (int a = start; a < stop; ++a) reply.append(memory(a));
        relayEnd->Write(MakeReplyPacket(r.packetId, TLoggerHWInterface::WithParity(reply)));
    });
    const int start = 0x02A0;
    // With 2 address bytes, 1 parity byte and 18 bytes of packet, blocks of 233 to 237 give
    // packets of 254 to 258 bytes, either side of the 256-byte limit.
    for (const int blockSize : {233, 234, 235, 236, 237, 512}) {
        SCOPED_TRACE(blockSize);
        QByteArray data, expected;
        QString err;
        // err is printed on failure so that a broken block names its cause.
        ASSERT_EQ(link.ReadMemBlock(start, start + blockSize, data, err), crOK) << err.toStdString();
        for (int a = start; a < start + blockSize; ++a) expected.append(memory(a));
        EXPECT_EQ(data, expected);
    }
}
