// Cell modem packets and figures: the 2-second time encoding, request bytes, the Modbus signal reply, the
// day's average current and battery life, the SIM display and the UTC shift.
#include "link/CellModem.h"
#include "link/Packets.h"
#include "platform/InMemoryPort.h"
#include "workflows/CellModemWorkflows.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tarvik::link;

namespace {

// Converts a clock time to the fraction of a day the cell modem functions take, for example 6:00
// is 21600 / 86400 = 0.25.
double Time(int h, int m, int s) {
    return (h * 3600 + m * 60 + s) / 86400.0;
}

} // namespace

TEST(CellModem, TimesTravelInTwoSecondUnits) {
    struct Case {
        double time;
        uint16_t value;
    };
    // Values count two-second steps into the day with the remainder dropped. 06:00 is 21600 s / 2
    // = 10800, 06:00:01 stays 10800, 23:59:59 gives 43199, and the whole day in 1 + 08:00 is
    // ignored, leaving 14400.
    const Case cases[] = {{Time(6, 0, 0), 10800},
                          {Time(6, 0, 1), 10800},
                          {Time(0, 0, 0), 0},
                          {Time(23, 59, 59), 43199},
                          {1.0 + Time(8, 0, 0), 14400}};
    for (const Case& c : cases) {
        EXPECT_EQ(CellModemTimeValue(c.time), c.value) << c.time;
        // Converting back recovers the time within one two-second step, compared against the
        // fraction of the day only.
        EXPECT_NEAR(CellModemTimeOfDay(c.value), c.time - std::floor(c.time), 2.0 / 86400);
    }
    QByteArray p;
    MakeCellOnOffPacket(7, p, Time(18, 0, 0), Time(6, 0, 0));
    ASSERT_EQ(p.size(), 22);
    EXPECT_EQ(p.left(16).toHex(), QByteArray("ffff0000ff0700000b40000b01cd0004"));
    EXPECT_EQ(p.mid(16, 4).toHex(), QByteArray("2a307e90")); // wake 06:00 first, then sleep 18:00
    // The last two bytes carry the CRC of the first 20, low byte first.
    EXPECT_EQ(uint8_t(p[20]) | (uint8_t(p[21]) << 8), CalculateCRC(p.constData(), 20));
    MakeGetCellSIMPacket(9, p);
    EXPECT_EQ(p.size(), 18);
    EXPECT_EQ(p.mid(8, 8).toHex(), QByteArray("0730000b0ba10019"));
    // The signal request is an eight-byte frame whose last two bytes are the Modbus CRC of the
    // first six, low byte first: 0xE9C5 travels as c5 e9.
    MakeGetCellSignalStrengthPacket(0, p);
    EXPECT_EQ(p.toHex(), QByteArray("030300000002c5e9"));
    EXPECT_EQ(ModbusCRC(p.left(6)), 0xE9C5);
}

TEST(CellModem, SignalReply) {
    double signal = 1, battery = 1;
    ASSERT_TRUE(
        GetSignalStrengthAndVoltageFromPacket(QByteArray::fromHex("030304005510680000"), signal, battery));
    EXPECT_EQ(signal, -85);
    EXPECT_DOUBLE_EQ(battery, 4.2);
    ASSERT_TRUE(
        GetSignalStrengthAndVoltageFromPacket(QByteArray::fromHex("0303040055106800"), signal, battery));
    EXPECT_EQ(signal, 0);
    EXPECT_EQ(battery, 0);
}

TEST(CellModem, DayProfileSimAndUtcShift) {
    struct Case {
        const char* name;
        double wake, sleep, average;
    };
    // The average weighs awake hours at 14 and asleep hours at 0.15 over 24, so 10 awake hours
    // give (140 + 2.1) / 24. A wake after the sleep time wraps past midnight for the same 10
    // hours, and equal times mean asleep all day.
    const Case cases[] = {
        {"day", Time(8, 0, 0), Time(18, 0, 0), 14 * 10 / 24.0 + 0.15 * 14 / 24.0},
        {"wraps past midnight", Time(20, 0, 0), Time(6, 0, 0), 14 * 10 / 24.0 + 0.15 * 14 / 24.0},
        {"always asleep", Time(6, 0, 0), Time(6, 0, 0), 0.15},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(CellModemAverageCurrent(c.wake, c.sleep), c.average, 1e-12);
    }
    const double average = CellModemAverageCurrent(Time(8, 0, 0), Time(18, 0, 0));
    // (140 + 2.1) / 24 = 5.9208, shown as 5.92. The battery life divides 17000 by the average and
    // by 24, about 119.6 days.
    EXPECT_EQ(QString::number(average, 'f', 2), "5.92");
    EXPECT_NEAR(CellModemBatteryLifeDays(average), 17000 / 5.92 / 24, 0.1);
    // The SIM number is shown in groups of five digits, each followed by a blank.
    EXPECT_EQ(CellModemSIMDisplay("89014103211118510720"), "89014 10321 11185 10720 ");

    using tarvik::workflows::CellModemShownTime;
    using tarvik::workflows::CellModemStoredTime;
    // With the code named minusFive, a stored 03:00 shows as 22:00 and converts back. The utc code
    // leaves the time alone, and -1 returns it exactly unchanged.
    const int minusFive = 107, utc = 127;
    EXPECT_NEAR(CellModemShownTime(Time(3, 0, 0), minusFive), Time(22, 0, 0), 1e-9);
    EXPECT_NEAR(CellModemStoredTime(Time(22, 0, 0), minusFive), Time(3, 0, 0), 1e-9);
    EXPECT_NEAR(CellModemShownTime(Time(3, 0, 0), utc), Time(3, 0, 0), 1e-9);
    EXPECT_EQ(CellModemShownTime(Time(3, 0, 0), -1), Time(3, 0, 0));
}

TEST(CellModem, WithoutRetriesNothingIsSent) {
    auto [host, device] = tarvik::platform::InMemoryPort::CreatePair();
    TLoggerHWInterface link;
    link.SetPort(host.get());
    link.Initialize();
    // With no retries allowed, each request gives up with -1 before writing, so the port sees no
    // bytes in either direction.
    link.SetMaxXORRetries(0);
    double start = 0, end = 0, signal = 0, battery = 0;
    QString trace, sim;
    EXPECT_EQ(GetCellModemSleepWakeTimes(link, start, end, trace), -1);
    EXPECT_EQ(SetCellModemSleepWakeTimes(link, 0.25, 0.75, trace), -1);
    EXPECT_EQ(GetCellModemSIM(link, sim), -1);
    EXPECT_EQ(GetCellModemSignalStrengthAndBatteryVoltage(link, signal, battery), -1);
    EXPECT_TRUE(host->Written().empty());
    EXPECT_TRUE(device->ReadAvailable().isEmpty());
}
