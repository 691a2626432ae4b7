// The monitoring rules that need no logger: voltages shown, multiplexed loggers, the data-download cadence,
// the conversion through a sensor format and the watchdog.
#include "support/OfflineWorkflow.h"

#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/Monitoring.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::workflows;

namespace {

using Fixture = test::TOfflineWorkflow;

} // namespace

// Each case pairs a raw reading and the five-volt flag with the value shown. Readings clamp to a
// 2.5 V or 5.0 V full scale, so 3.1 shows 2.5 without the flag and 5.2 shows 5.0 with it. A zero
// reading shows as 0.00001.
TEST(Monitoring, VoltagesMultiplexingAndDownloadCadence) {
    struct Case {
        double reading;
        bool five;
        double shown;
    } volts[] = {
        {0, false, 0.00001}, {3.1, false, 2.5}, {3.1, true, 3.1}, {5.2, true, 5.0}, {1.25, false, 1.25}};
    for (const auto& v : volts)
        EXPECT_DOUBLE_EQ(MonitorVoltage(v.reading, v.five), v.shown) << v.reading;

    // Two readings per wakeup make the logger count as multiplexed on their own. With one reading,
    // exception recording plus parallels also counts, until AnalogExcept is set.
    link::TDecodedLoggerHeader h;
    h.ReadingsPerWakeup = 2;
    EXPECT_TRUE(IsMultiplexedForMonitoring(h));
    h.ReadingsPerWakeup = 1;
    h.RecordingMode = link::rmException;
    h.ParallelsEnabled = true;
    EXPECT_TRUE(IsMultiplexedForMonitoring(h));
    h.AnalogExcept = true;
    EXPECT_FALSE(IsMultiplexedForMonitoring(h));

    // With this sample rate the cadence is 300 seconds: exactly 300 s after the last download is
    // not yet due, while 301 s is. A null last-download time is always due.
    h.SampleRate = {0, 5, 0};
    const QDateTime last(QDate(2026, 6, 1), QTime(12, 0, 0));
    EXPECT_FALSE(DataDownloadDue(h, last, last.addSecs(300)));
    EXPECT_TRUE(DataDownloadDue(h, last, last.addSecs(301)));
    EXPECT_TRUE(DataDownloadDue(h, QDateTime(), last));
}

// Bank 1 fills entries 0..7 and bank 2 fills entries 8..15. Channel 2 is inactive in both banks,
// so entries 1 and 9 read "DISABLED". With the last argument false, only bank 1's eight channels
// come back.
TEST(Monitoring, BanksFillChannelsOneToSixteen) {
    Fixture f;
    link::TDecodedLoggerHeader bank1, bank2;
    bank1.IsKano = bank2.IsKano = true;
    for (int c = 1; c <= 8; ++c) {
        bank1.AnalogActive[static_cast<std::size_t>(c)] = bank2.AnalogActive[static_cast<std::size_t>(c)] =
            true;
        bank1.AnalogReading[static_cast<std::size_t>(c)] = 0.1 * c;
        bank2.AnalogReading[static_cast<std::size_t>(c)] = 1.0 + 0.1 * c;
    }
    bank1.AnalogActive[2] = bank2.AnalogActive[2] = false;
    const TMonitorReadings r = ConvertMonitorReadings(f.ctx, bank1, bank2, true);
    ASSERT_EQ(r.Channels.size(), 16u);
    EXPECT_DOUBLE_EQ(r.Channels[0].Volts, 0.1);
    EXPECT_DOUBLE_EQ(r.Channels[8].Volts, 1.1); // channel 9 is bank 2's channel 1
    EXPECT_DOUBLE_EQ(r.Channels[15].Volts, 1.8);
    EXPECT_EQ(r.Channels[1].Text, "DISABLED");
    EXPECT_EQ(r.Channels[9].Text, "DISABLED");
    EXPECT_EQ(r.Channels[0].ScaleText, "2.5");
    EXPECT_EQ(r.Accumulators.first(), "DISABLED");
    EXPECT_TRUE(r.Strobe.endsWith(" (strobe counts) : (Mode: 0-99)"));
    EXPECT_EQ(ConvertMonitorReadings(f.ctx, bank1, bank2, false).Channels.size(), 8u);
}

// Without an exchange every cycle fails. Each failure reaches OnCycleFailed but leaves the session
// running.
TEST(Monitoring, FailedCyclesAreReportedAndTheWatchdogEndsASilentSession) {
    Fixture f;
    TMonitorSession::Options o;
    o.MonitorCurrentReadings = false; // starts without an exchange
    TMonitorSession session(f.ctx, o);
    QStringList failures;
    session.OnCycleFailed = [&](const QString& why) { failures << why; };
    ASSERT_TRUE(session.Start());
    const auto start = session.LastGoodCycle();
    EXPECT_EQ(session.Cycle(), TMonitorSession::TCycleResult::Failed);
    EXPECT_EQ(session.Cycle(), TMonitorSession::TCycleResult::Failed);
    EXPECT_EQ(failures.size(), 2);
    EXPECT_TRUE(session.Running()); // a failed cycle does not end the session

    // The watchdog counts from the last good cycle, here the start. At 11200 ms it still waits;
    // one millisecond more stops the session, and later cycles return Stopped.
    EXPECT_FALSE(session.WatchdogCheck(start + std::chrono::milliseconds(11200)));
    EXPECT_TRUE(session.Running());
    EXPECT_TRUE(session.WatchdogCheck(start + std::chrono::milliseconds(11201)));
    EXPECT_FALSE(session.Running());
    EXPECT_EQ(session.Cycle(), TMonitorSession::TCycleResult::Stopped);
    EXPECT_TRUE(session.EndedByWatchdog());

    // A stop requested while a cycle runs takes effect at the end of that cycle.
    ASSERT_TRUE(session.Start());
    // A Stop called from inside the failure callback takes effect when Cycle returns. It does not
    // count as a watchdog ending, even though the previous run did.
    session.OnCycleFailed = [&](const QString&) { session.Stop(); };
    EXPECT_EQ(session.Cycle(), TMonitorSession::TCycleResult::Stopped);
    EXPECT_FALSE(session.Running());
    EXPECT_FALSE(session.EndedByWatchdog());
}
