// The clock and one-shot commands: the bytes they send and how they read the replies.
#include "link/KanoRecords.h"
#include "link/LoggerHWInterface.h"
#include "platform/InMemoryPort.h"

#include <gtest/gtest.h>

using namespace tarvik::link;
using tarvik::platform::InMemoryPort;

namespace {
// Each test connects the interface to an in-memory port pair whose far end acts as the logger.
// That end stores every chunk it receives in sent and answers each one straight away with whatever
// reply holds at that moment, so a test sets reply before a call to decide what the logger says.
class CommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto pair = InMemoryPort::CreatePair();
        linkEnd = std::move(pair.first);
        loggerEnd = std::move(pair.second);
        link.SetPort(linkEnd.get());
        link.Initialize();
        link.SetMaxXORRetries(1);
        link.SetGlobalCOMTimeOut(1);
        loggerEnd->SetOnReceive([this](const QByteArray& b) {
            sent.push_back(b);
            loggerEnd->Write(reply);
        });
    }
    // Declared before link so both ports are destroyed after it, since link only holds the raw
    // pointer taken from linkEnd.get().
    std::unique_ptr<InMemoryPort> linkEnd, loggerEnd;
    TLoggerHWInterface link;
    // One entry per write the logger end received; tests clear it before the call they check so
    // only that call's bytes are compared.
    std::vector<QByteArray> sent;
    // The default answer is a single star, and every one-shot command in CommandBytes returns crOK
    // with it.
    QByteArray reply = "*";
};
}  // namespace

TEST_F(CommandTest, CommandBytes) {
    TKanoPrimaryHeader h{};
    // Each of the first 81 header bytes holds its own offset, so a frame built from the wrong
    // slice of the header shows different byte values.
    for (int i = 0; i < 81; ++i) reinterpret_cast<uint8_t*>(&h)[i] = static_cast<uint8_t>(i);
    struct Case {
        const char* name;
        std::function<int32_t()> run;
        std::vector<QByteArray> bytes;
    };
    // Each case lists the exact writes one command must make against the star reply. Block frames
    // are built through WithParity rather than spelled out, and block 2 carries the ten header
    // bytes at offsets 32 to 41 after its two leading bytes.
    const Case cases[] = {
        {"aux on", [&] { return link.SetAUXPowerStatus(1); }, {QByteArray::fromHex("CC408C")}},
        {"aux off", [&] { return link.SetAUXPowerStatus(0); }, {QByteArray::fromHex("CC00CC")}},
        {"restart", [&] { return link.Restart(); }, {QByteArray::fromHex("CECE")}},
        {"bad parity refresh", [&] { return link.SendBadParityUpdateHeader(); }, {QByteArray::fromHex("CDC4")}},
        {"block 2", [&] { return link.WritePrimaryHeader(h, wphBlock2); },
         {TLoggerHWInterface::WithParity(QByteArray::fromHex("C302") +
                                         QByteArray(reinterpret_cast<const char*>(&h) + 32, 10))}},
        {"block 3 carries no data", [&] { return link.WritePrimaryHeader(h, wphBlock3); },
         {TLoggerHWInterface::WithParity(QByteArray::fromHex("C303"))}},
    };
    // SCOPED_TRACE adds the case name to any failure inside the loop body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        EXPECT_EQ(c.run(), crOK);
        EXPECT_EQ(sent, c.bytes);
    }
    sent.clear();
    // Writing all program blocks sends three frames, each 2 leading bytes plus that block's data
    // plus 1 more byte: 15, 18 and 19 bytes.
    EXPECT_EQ(link.WritePrimaryHeader(h, wphAllProgramBlocks), crOK);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].size(), 2 + 12 + 1);
    EXPECT_EQ(sent[1].size(), 2 + 15 + 1);
    EXPECT_EQ(sent[2].size(), 2 + 16 + 1);
    sent.clear();
    // A block selector of 0 matches no block, so the call returns crUnknown before anything is
    // written.
    EXPECT_EQ(link.WritePrimaryHeader(h, 0), crUnknown);
    EXPECT_TRUE(sent.empty());
}

TEST_F(CommandTest, ClockReadAcceptsPlausibleDates) {
    const QByteArray clock = QByteArray::fromHex("1A0C0D010F0E1E1D0005");  // 2026-12-13 14:29:05
    struct Case {
        const char* name;
        QByteArray wire;
        int hour;
    };
    const Case cases[] = {
        {"plain", TLoggerHWInterface::WithParity(clock), 14},
        // A stray byte that happens to pass the parity search shifts the window; with a trailing star
        // behind the reply the scan finds the real clock one byte on.
        {"stray byte", QByteArray::fromHex("1D") + TLoggerHWInterface::WithParity(clock) + "*", 14},
        {"hour 24 is plausible", TLoggerHWInterface::WithParity(QByteArray::fromHex("1A0C0D01001800000000")), 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reply = c.wire;
        TKanoDateTime t{};
        ASSERT_EQ(link.GetKanoDateTime(t), crOK);
        EXPECT_EQ(t.Hour, c.hour);
        EXPECT_EQ(t.Month, 12);
    }
}

TEST_F(CommandTest, SettingTheClockWaitsForTheReadyStarOnlyWhenAsked) {
    TKanoDateTime t{};
    t.Year = 26;
    t.Month = 12;
    t.Day = 13;
    t.DayOfWeek = 1;
    link.SetWaitForStarToSendSetClock(false);
    ASSERT_EQ(link.QKSetKanoDateTime(t), crOK);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].size(), 12);
    EXPECT_EQ(static_cast<uint8_t>(sent[0][0]), 0xC1);
    EXPECT_TRUE(TLoggerHWInterface::DataXORCheck(sent[0]));

    // With the set-clock star wait on and no ready star from the logger nothing is sent; the setting
    // applies to this exchange only.
    sent.clear();
    link.SetWaitForStarToSendSetClock(true);
    link.SetMaxXORRetries(0);
    EXPECT_EQ(link.QKSetKanoDateTime(t), crTimedOut);
    EXPECT_TRUE(sent.empty());
    EXPECT_FALSE(link.WaitForStarToSend());
}
