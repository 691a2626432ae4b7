// The status view, the fill-time calculator and the clock and preset helpers, from the rules they follow.
#include "link/KanoRecords.h"
#include "link/LoggerHeader.h"
#include "workflows/FillTime.h"
#include "workflows/LoggerOperations.h"
#include "workflows/LoggerStatus.h"

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::workflows;
using link::TDecodedLoggerHeader;
using link::TKanoDateTime;

namespace {

// Builds a first-generation header with channels 1 to channels active, analogs enabled only when
// channels is above 0, one reading per wakeup, and start, current and total sector all 1.
TDecodedLoggerHeader Gen1(int channels, bool doublePrecision, link::TKanoTimeReading rate, int maxRam) {
    TDecodedLoggerHeader h;
    h.IsKano = true;
    h.AnalogsEnabled = channels > 0;
    for (int c = 1; c <= channels; ++c)
        h.AnalogActive[static_cast<std::size_t>(c)] = true;
    h.DoublePrecision = doublePrecision;
    h.SampleRate = rate;
    h.MaxRAM = maxRam;
    h.ReadingsPerWakeup = 1;
    h.StartSector = h.CurrentSector = h.TotalSectors = 1;
    return h;
}

// The next-recording time is set equal to the clock time, so tests that only care about the clock
// get a consistent next recording.
TKanoDateTime Clock(int y, int mo, int d, int h, int mi, int s) {
    TKanoDateTime c{};
    c.Year = static_cast<uint8_t>(y), c.Month = static_cast<uint8_t>(mo), c.Day = static_cast<uint8_t>(d);
    c.Hour = static_cast<uint8_t>(h), c.Min = static_cast<uint8_t>(mi), c.Sec = static_cast<uint8_t>(s);
    c.NextRecHour = c.Hour, c.NextRecMin = c.Min, c.NextRecSec = c.Sec;
    return c;
}

// Fixes the status view's current time so that differences and fill dates computed from it can be
// checked exactly.
TStatusOptions At(const QDateTime& now) {
    TStatusOptions o;
    o.Now = now;
    return o;
}

} // namespace

// In every case the divisor is bytes per sample times samples per day plus 3. Eight
// double-precision channels take 16 bytes, hourly gives 24 samples, and 16 * 24 + 3 = 387.
// First-generation memory is MaxRAM less 672, so 64856 gives 64184. Sampling every 7 s gives 12343
// samples, one more than the 12342 whole ones in 86400 s. A zero rate counts as one sample a day,
// and two readings per wakeup halve the days.
TEST(FillTime, DaysFromTheRecordedBytesAndTheFreeMemory) {
    TDecodedLoggerHeader rb;
    rb.IsRBLogger = true;
    rb.AnalogsEnabled = true;
    for (int c = 1; c <= 11; ++c)
        rb.AnalogActive[static_cast<std::size_t>(c)] = true;
    // A 15-minute rate gives 96 samples a day; 11 single-byte channels make the divisor 11 * 96 +
    // 3 = 1059.
    rb.SampleRate = {0, 15, 0};
    rb.MaxRAM = 63488;
    rb.MemStopPointer = 1000;
    rb.TotalSectors = 4, rb.StartSector = 3, rb.CurrentSector = 1; // wrapped: sectors 3 and 4 are used
    rb.ReadingsPerWakeup = 1;
    TDecodedLoggerHeader mux = Gen1(8, true, {1, 0, 0}, 64856);
    mux.ReadingsPerWakeup = 2;
    struct Case {
        const char* name;
        TDecodedLoggerHeader header;
        int bytesPerSample, samplesPerDay;
        double days;
    } cases[] = {
        {"gen1 8 double hourly", Gen1(8, true, {1, 0, 0}, 64856), 16, 24, 64184.0 / 387},
        {"gen1 multiplexed halves", mux, 16, 24, 64184.0 / 387 / 2},
        {"every 7 s adds one", Gen1(1, false, {0, 0, 7}, 64856), 1, 12343, 64184.0 / 12346},
        {"every 10 s divides the day", Gen1(1, false, {0, 0, 10}, 64856), 1, 8640, 64184.0 / 8643},
        {"daily", Gen1(2, true, {24, 0, 0}, 32768), 4, 1, (32768.0 - 672) / 7},
        {"zero rate counts once", Gen1(1, true, {0, 0, 0}, 32768), 2, 1, (32768.0 - 672) / 5},
        {"rb wrapped sectors", rb, 11, 96, (62474.0 + 63309) / 1059},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BytesPerSample(c.header), c.bytesPerSample);
        EXPECT_EQ(SamplesPerDay(c.header), c.samplesPerDay);
        EXPECT_NEAR(CalcMemFill(c.header), c.days, 1e-9);
    }
}

// The status text always counts whole days, as in 400 Days. The calculator text splits off 365-day
// years and drops a leading zero-day count, so 400 days becomes 1 Year 34 Days and 731.5 days
// becomes 2 Years 1 Day 12 Hours. A count of 1 uses the singular.
TEST(FillTime, LengthTextsAndMemoryChoices) {
    struct Case {
        double days;
        const char* status;
        const char* calculator;
    } cases[] = {
        {64184.0 / 387, "165 Days 20 Hours 24 Min. 11 Sec.", "165 Days 20 Hours 24 Min. 11 Sec."},
        {1 + 3601.0 / 86400, "1 Day 1 Hour 0 Min. 1 Sec.", "1 Day 1 Hour 0 Min. 1 Sec."},
        {0.5, "0 Days 12 Hours 0 Min. 0 Sec.", "12 Hours 0 Min. 0 Sec."},
        {400, "400 Days 0 Hours 0 Min. 0 Sec.", "1 Year 34 Days 0 Hours 0 Min. 0 Sec."},
        {731.5, "731 Days 12 Hours 0 Min. 0 Sec.", "2 Years 1 Day 12 Hours 0 Min. 0 Sec."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StatusFillLengthText(c.days), c.status);
        EXPECT_EQ(CalculatorFillLengthText(c.days), c.calculator);
    }

    // For first generation, MaxRAM 60000 still preselects 32kB and 60001 switches to 64kB.
    // Applying 64kB sets MaxRAM to 64856, and the calculator then gives the same 64184 / 387 days
    // even with a null time.
    TDecodedLoggerHeader gen1 = Gen1(8, true, {1, 0, 0}, 60000);
    EXPECT_EQ(OfferedMemorySizes(gen1), QStringList({"32kB", "64kB"}));
    EXPECT_EQ(PreselectedMemorySize(gen1), "32kB");
    gen1.MaxRAM = 60001;
    EXPECT_EQ(PreselectedMemorySize(gen1), "64kB");
    ApplyMemorySize(gen1, *FindMemorySize("64kB"));
    EXPECT_EQ(gen1.MaxRAM, 64856);
    EXPECT_NEAR(FillTimeCalculator(gen1, QDateTime()).Days, 64184.0 / 387, 1e-9);

    // VD presets follow the total sectors at 64kB per sector, so 64 sectors give 4096kB and 1
    // sector gives 64kB. The 4096kB entry itself stores MaxRAM 63488 and 64 sectors.
    TDecodedLoggerHeader vd;
    vd.IsVDLogger = true;
    for (const auto& [sectors, text] :
         std::vector<std::pair<int, QString>>{{64, "4096kB"}, {32, "2048kB"}, {1, "64kB"}}) {
        vd.TotalSectors = sectors;
        EXPECT_EQ(PreselectedMemorySize(vd), text);
    }
    EXPECT_TRUE(OfferedMemorySizes(vd).contains("2048kB"));
    EXPECT_FALSE(FindMemorySize("1kB"));
    // An empty size makes FillTimeOnRestart pick the preselected size and report it in chosen. A
    // size outside the logger's choices fails with the unknown-size message, and exception mode
    // fails whatever size is given.
    QString message, chosen;
    TDecodedLoggerHeader onRestart = Gen1(8, true, {1, 0, 0}, 64000);
    ASSERT_TRUE(FillTimeOnRestart(onRestart, {}, QDateTime(), &message, &chosen));
    EXPECT_EQ(chosen, "64kB");
    EXPECT_FALSE(FillTimeOnRestart(onRestart, "2048kB", QDateTime(), &message));
    EXPECT_EQ(message, "Unknown memory size for fill time calculation.");
    onRestart.RecordingMode = link::rmException;
    EXPECT_FALSE(FillTimeOnRestart(onRestart, {}, QDateTime(), &message));
    EXPECT_EQ(message, "Fill time can not be calculated on data loggers recording in exception mode.");
    const auto big = *FindMemorySize("4096kB");
    EXPECT_EQ(big.MaxRAM, 63488);
    EXPECT_EQ(big.TotalSectors, 64);
}

// Free and used bytes always add up to one fixed capacity per size: 64863 for 64K, 7520 for 8K and
// 2010753 for 2048K. The gauge is used over capacity, so 47999 / 64863 shows 74%. It turns yellow
// at 75% and red at 85%. MemoryFull forces 100% red even when nothing is used, and a stop pointer
// below the start pointer shows WRAPPED, WRAP and the whole 64K capacity as used.
TEST(LoggerStatus, MemorySizeGaugeAndFreeBytes) {
    struct Case {
        const char* name;
        int maxRam, sectors, start, stop;
        bool full;
        const char* size;
        const char* gauge;
        TStatusColour colour;
        const char* freeText;
        const char* used;
    } cases[] = {
        {"60000 is 32K, nothing recorded yet", 60000, 1, 160, 160, false, "32K", "0%", TStatusColour::Green,
         "32096", "Used - 0"},
        {"nothing recorded in a later start sector", 63488, 32, 5000, 5000, false, "2048K", "0%",
         TStatusColour::Green, "2010753", "Used - 0"},
        {"full on its start pointer", 65024, 1, 160, 160, true, "64K", "100%", TStatusColour::Red, "64863",
         "Used - 0"},
        {"60001 is 64K", 60001, 1, 160, 48159, false, "64K", "74%", TStatusColour::Green, "16864",
         "Used - 47999"},
        {"29000 is 8K", 29000, 1, 160, 1000, false, "8K", "11%", TStatusColour::Green, "6680", "Used - 840"},
        {"75 is yellow", 65024, 1, 160, 48808, false, "64K", "75%", TStatusColour::Yellow, "16215",
         "Used - 48648"},
        {"84 is yellow", 65024, 1, 160, 54645, false, "64K", "84%", TStatusColour::Yellow, "10378",
         "Used - 54485"},
        {"85 is red", 65024, 1, 160, 55294, false, "64K", "85%", TStatusColour::Red, "9729", "Used - 55134"},
        {"full", 65024, 1, 160, 60000, true, "64K", "100%", TStatusColour::Red, "5023", "Used - 59840"},
        {"wrapped", 65024, 1, 1000, 500, false, "64K", "WRAPPED", TStatusColour::Green, "WRAP",
         "Used - 64863"},
        {"32 sectors", 63488, 32, 160, 160 + 64856 / 2, false, "2048K", "2%", TStatusColour::Green, "1978325",
         "Used - 32428"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TDecodedLoggerHeader h;
        h.MaxRAM = c.maxRam;
        h.TotalSectors = c.sectors;
        h.StartSector = h.CurrentSector = 1;
        h.MemStartPointer = static_cast<uint16_t>(c.start);
        h.MemStopPointer = static_cast<uint16_t>(c.stop);
        h.MemoryFull = c.full;
        TLoggerStatus st;
        UpdateMemoryItems(st, h);
        EXPECT_EQ(st.Text("MemorySize"), c.size);
        EXPECT_EQ(st.Text("MemoryGauge"), c.gauge);
        EXPECT_EQ(st.Item("MemoryGauge")->Colour, c.colour);
        EXPECT_EQ(st.Text("MemoryFreeBytes"), c.freeText);
        EXPECT_EQ(st.Text("MemoryUsed"), c.used);
    }
}

// Thresholds are inclusive upward. A first-generation main battery is POOR up to 7.0 V, WEAK up to
// 8.25, GOOD up to 9.0 and BEST above that. The aux battery is WEAK up to 10 and FAIR at 12. A
// second-generation main battery is POOR at 3.7 and GOOD above 4.0. Only the red levels carry
// blink text, and the aux item is hidden for second generation.
TEST(LoggerStatus, BatteryLabelsColoursAndWarnings) {
    struct Case {
        bool gen2, aux;
        double volts;
        const char* label;
        TStatusColour colour;
        bool blinks;
    } cases[] = {
        {false, false, 7.0, "(POOR)", TStatusColour::Red, true},
        {false, false, 7.01, "(WEAK)", TStatusColour::Yellow, false},
        {false, false, 8.25, "(WEAK)", TStatusColour::Yellow, false},
        {false, false, 8.26, "(GOOD)", TStatusColour::Green, false},
        {false, false, 9.0, "(GOOD)", TStatusColour::Green, false},
        {false, false, 9.01, "(BEST)", TStatusColour::Green, false},
        {false, true, 10.0, "(WEAK)", TStatusColour::Red, true},
        {false, true, 12.0, "(FAIR)", TStatusColour::Yellow, false},
        {false, true, 13.0, "(GOOD)", TStatusColour::Green, false},
        {false, true, 13.01, "(BEST)", TStatusColour::Green, false},
        {true, false, 3.7, "(POOR)", TStatusColour::Red, true},
        {true, false, 4.0, "(WEAK)", TStatusColour::Yellow, false},
        {true, false, 4.01, "(GOOD)", TStatusColour::Green, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.volts) + (c.aux ? " aux" : " main") + (c.gen2 ? " gen2" : ""));
        TDecodedLoggerHeader h;
        h.IsKano = !c.gen2;
        h.IsRBLogger = c.gen2;
        (c.aux ? h.AUXBatteryVolt : h.MainBatteryVolt) = c.volts;
        TLoggerStatus st;
        UpdateBatteryItems(st, h);
        const TStatusItem* item = st.Item(c.aux ? "AuxBattery" : "MainBattery");
        EXPECT_TRUE(item->Text.endsWith(" Volts " + QString(c.label))) << item->Text.toStdString();
        EXPECT_EQ(item->Colour, c.colour);
        EXPECT_EQ(!item->BlinkText.isEmpty(), c.blinks);
        EXPECT_EQ(st.Item("AuxBattery")->Visible, !c.gen2);
    }
    // The gauge moves in steps of 1/127 of the coefficient and the text shows that step.
    TDecodedLoggerHeader h;
    h.MainBatteryVolt = 9.0;
    TLoggerStatus st;
    UpdateBatteryItems(st, h);
    EXPECT_EQ(st.Item("MainBattery")->Gauge, 101);
    EXPECT_EQ(st.Text("MainBattery"), "9.02 Volts (GOOD)");
    EXPECT_EQ(st.Text("MainBatterySummary"), "9.02V");
    // At 6.5 V the item is POOR, and the blink alternates between its normal text in phase 0 and
    // the replace warning in phase 1.
    h.MainBatteryVolt = 6.5;
    UpdateBatteryItems(st, h);
    const TStatusItem& poor = *st.Item("MainBattery");
    EXPECT_EQ(BlinkPhaseText(poor, 0), poor.Text);
    EXPECT_EQ(BlinkPhaseText(poor, 1), "!!! REPLACE OR RECHARGE BATTERY !!!");
}

// A difference of 4 minutes keeps the title Clock, while 6 minutes adds "**". The text gives whole
// days, then a signed h:m:s offset of the logger from the computer. Dates show as MM/DD/YY, and
// two-digit year 90 reads as 2090 while 91 reads as 1991, so a year-90 clock is far off and also
// gets "**".
TEST(LoggerStatus, ClockDifferenceTitleAndInvalidValues) {
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    struct Case {
        const char* name;
        TKanoDateTime clock;
        const char* difference;
        const char* title;
        const char* date;
    } cases[] = {
        {"4 min behind", Clock(26, 6, 1, 11, 56, 0), "0 days -00:04:00 LOGGER to COMPUTER TIME", "Clock",
         "06/01/26"},
        {"6 min behind", Clock(26, 6, 1, 11, 54, 0), "0 days -00:06:00 LOGGER to COMPUTER TIME", "Clock**",
         "06/01/26"},
        {"a day ahead", Clock(26, 6, 2, 13, 0, 5), "1 days +01:00:05 LOGGER to COMPUTER TIME", "Clock**",
         "06/02/26"},
        {"same", Clock(26, 6, 1, 12, 0, 0), "The datalogger clock && CPU clock are synchronized.", "Clock",
         "06/01/26"},
        {"year 90", Clock(90, 6, 1, 12, 0, 0), nullptr, "Clock**", "06/01/90"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TLoggerStatus st;
        DisplayClockData(st, c.clock, At(now));
        if (c.difference) {
            EXPECT_EQ(st.Text("TimeDifference"), c.difference);
        }
        EXPECT_EQ(st.ClockPageTitle, c.title);
        EXPECT_EQ(st.Text("LoggerDate"), c.date);
        EXPECT_TRUE(st.Messages.empty());
    }
    TLoggerStatus st;
    DisplayClockData(st, Clock(90, 6, 1, 12, 0, 0), At(now));
    EXPECT_EQ(st.LoggerTime.date().year(), 2090);
    DisplayClockData(st, Clock(91, 6, 1, 12, 0, 0), At(now));
    EXPECT_EQ(st.LoggerTime.date().year(), 1991);

    TLoggerStatus reset;
    // Month 0 means the clock has reset, which replaces the time text and adds exactly one
    // message.
    DisplayClockData(reset, Clock(26, 0, 1, 12, 0, 0), At(now));
    EXPECT_EQ(reset.Text("LoggerTime"), "Clock Reset");
    ASSERT_EQ(reset.Messages.size(), 1u);
    EXPECT_EQ(reset.Messages[0].Text, "The datalogger's clock has reset.  Please set a new date and time.");

    // Hour 25 shows as 00:00:00 and adds two messages, because Clock also copied the bad hour into
    // the next-recording time. Running as a scanner suppresses both.
    TKanoDateTime bad = Clock(26, 6, 1, 25, 0, 0);
    TLoggerStatus badTime;
    DisplayClockData(badTime, bad, At(now));
    EXPECT_EQ(badTime.Text("LoggerTime"), "00:00:00");
    ASSERT_EQ(badTime.Messages.size(), 2u); // the clock and the next recording
    EXPECT_EQ(badTime.Messages[0].Text,
              "The logger clock time reading was invalid.  The time displayed may be inaccurate.");
    TStatusOptions scanner = At(now);
    scanner.RunningAsScanner = true;
    TLoggerStatus quiet;
    DisplayClockData(quiet, bad, scanner);
    EXPECT_TRUE(quiet.Messages.empty());

    // The one-second refresh counts on from the read, except for a clock from a saved file.
    TLoggerStatus read;
    read.LoggerRead = true;
    DisplayClockData(read, Clock(26, 6, 1, 11, 59, 58), At(now));
    EXPECT_EQ(LoggerTimerTimer(read, now, now.addSecs(3), false).LoggerTime, "12:00:01");
    EXPECT_EQ(LoggerTimerTimer(read, now, now.addSecs(3), true).LoggerTime, "11:59:58");
    EXPECT_EQ(LoggerTimerTimer(TLoggerStatus{}, now, now, false).LoggerTime, "???");
}

TEST(LoggerStatus, WholeViewFromAHeader) {
    TDecodedLoggerHeader h = Gen1(8, true, {1, 0, 0}, 64856);
    h.UnitNumber = 7;
    h.UnitDescription = "RIVER BANK ";
    h.StopOnMemFull = true;
    h.MemStartPointer = 160;
    h.MemStopPointer = 165; // a fresh recording: its start stamp
    h.Analog5VoltScale[1] = true;
    h.ROMVer40 = true;
    h.MainBatteryVolt = 12.0;
    h.AUXBatteryVolt = 13.5;
    h.AUXOn = true;
    const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
    // The site text is the description followed by "Site: 7". ROMVer40 gives "Ver. >= 4.0", and
    // AUXOn shows as "Sen. ON" in red. Only channel 1 has the 5 V scale, so channel 2 shows 2.5.
    // The fill date is now plus the fill days, with the milliseconds rounded.
    TLoggerStatus st = UpdateStatusFromDecodedHeader(h, Clock(26, 6, 1, 12, 0, 0), At(now));
    EXPECT_EQ(st.Text("Site"), "RIVER BANK Site: 7");
    EXPECT_EQ(st.Text("Version"), "Gen. 1 Ver. >= 4.0 ");
    EXPECT_EQ(st.Text("AuxPower"), "Sen. ON");
    EXPECT_EQ(st.Item("AuxPower")->Colour, TStatusColour::Red);
    EXPECT_EQ(st.Text("Scale1"), "5");
    EXPECT_EQ(st.Text("Scale2"), "2.5");
    EXPECT_EQ(st.Text("Precision"), "Double (2 bytes stored)");
    EXPECT_EQ(st.Text("SampleRate"), "01:00:00");
    EXPECT_EQ(st.Text("WrapAround"), "Disabled");
    // (64856 - 672) / 387 days from the clock.
    EXPECT_EQ(st.Text("FillTime"), "165 Days 20 Hours 24 Min. 11 Sec.");
    EXPECT_TRUE(st.FillCalendarVisible);
    EXPECT_EQ(st.FillDate, now.addMSecs(static_cast<qint64>(std::llround(64184.0 / 387 * 86400000.0))));

    // With StopOnMemFull off the logger wraps around, so both the fill time and the fill date read
    // N/A.
    h.StopOnMemFull = false;
    st = UpdateStatusFromDecodedHeader(h, Clock(26, 6, 1, 12, 0, 0), At(now));
    EXPECT_EQ(st.Text("FillTime"), "N/A (Wraparound enabled)");
    EXPECT_EQ(st.Text("FillDate"), "N/A");

    // A VD logger shows major.minor.release for major version 4, an empty scale text and no aux
    // battery item.
    h.IsKano = false;
    h.IsVDLogger = true;
    h.MajorVersion = 4, h.MinorVersion = 2, h.ReleaseVersion = 17;
    h.StopOnMemFull = true;
    h.MemoryFull = true;
    st = UpdateStatusFromDecodedHeader(h, Clock(26, 13, 1, 12, 0, 0), At(now));
    EXPECT_EQ(st.Text("Version"), "Gen. 2 Ver. 4.2.17");
    EXPECT_EQ(st.Text("Scale1"), "");
    EXPECT_FALSE(st.Item("AuxBattery")->Visible);
    h.MemoryFull = false;
    st = UpdateStatusFromDecodedHeader(h, Clock(26, 13, 1, 12, 0, 0), At(now));
    // With month 13 the clock cannot be turned into a date, so no fill date can be given.
    EXPECT_EQ(st.Text("FillDate"), "???"); // month 13
    // With major version 3 the release number is left out, giving "3.2".
    h.MajorVersion = 3;
    EXPECT_EQ(UpdateStatusFromDecodedHeader(h, Clock(26, 6, 1, 12, 0, 0), At(now)).Text("Version"),
              "Gen. 2 Ver. 3.2");
}

TEST(LoggerStatus, ALoggerRestartedAMomentAgoIsEmptyNotFull) {
    // Both generations right after a restart: the stop pointer on the start pointer, in the start sector.
    TDecodedLoggerHeader gen1 = Gen1(8, true, {1, 0, 0}, 64856);
    // Start and stop pointers are equal and MemoryFull is off. That must read as empty, unlike the
    // "full on its start pointer" case, where the flag alone forces 100%.
    gen1.MemStartPointer = gen1.MemStopPointer = 160;
    TDecodedLoggerHeader vd = gen1;
    vd.IsKano = false;
    vd.IsVDLogger = true;
    vd.MaxRAM = 63488;
    vd.TotalSectors = 32;
    vd.StartSector = vd.CurrentSector = 7;
    // Each header is taken by value, so setting StopOnMemFull changes only the copy.
    for (TDecodedLoggerHeader h : {gen1, vd}) {
        SCOPED_TRACE(h.IsKano ? "gen1" : "vd");
        h.StopOnMemFull = true;
        const QDateTime now(QDate(2026, 6, 1), QTime(12, 0, 0));
        const TLoggerStatus st = UpdateStatusFromDecodedHeader(h, Clock(26, 6, 1, 12, 0, 0), At(now));
        EXPECT_EQ(st.Text("MemoryGauge"), "0%");
        EXPECT_EQ(st.Text("MemoryUsed"), "Used - 0");
        EXPECT_NE(st.Text("MemoryFreeBytes"), "WRAP");
        EXPECT_NE(st.Text("FillTime"), "Logger is full");
        EXPECT_TRUE(st.FillCalendarVisible);
        EXPECT_GT(st.FillDays, 100);
    }
}

// SetClockDialogTime reads years below 80 as 20xx and from 80 on as 19xx, so 79 becomes 2079 and
// 80 becomes 1980; the status view's pivot lies at 91 instead. Month 13 clears valid.
TEST(SetClock, RecordYearsPresetAndIncorrectValues) {
    bool valid = false;
    EXPECT_EQ(SetClockDialogTime(Clock(79, 1, 2, 3, 4, 5), &valid).date().year(), 2079);
    EXPECT_TRUE(valid);
    EXPECT_EQ(SetClockDialogTime(Clock(80, 1, 2, 3, 4, 5), &valid).date().year(), 1980);
    SetClockDialogTime(Clock(26, 13, 2, 3, 4, 5), &valid);
    EXPECT_FALSE(valid);
    // The message puts each field on its own CR LF line indented by four spaces, with Sec last and
    // nothing after it.
    const QString message = IncorrectClockMessage(Clock(26, 13, 2, 3, 4, 5));
    EXPECT_TRUE(message.contains("\r\n    Month = 13\r\n    Day = 2")) << message.toStdString();
    EXPECT_TRUE(message.endsWith("    Sec = 5"));

    // The preset lands on a whole hour after the given time; from 23:30 it is 01:00, not midnight.
    EXPECT_EQ(NextRecordingPreset(QTime(23, 30)), QTime(1, 0));
    EXPECT_EQ(NextRecordingPreset(QTime(10, 15)), QTime(11, 0));

    // Years are stored as two digits, so 2031 becomes 31 and 1999 becomes 99. With no delay, the
    // next recording equals the clock time. With a delay, only the next-recording fields take
    // 08:30, and the clock keeps hour 7.
    const QDateTime when(QDate(2031, 5, 6), QTime(7, 8, 9));
    const TKanoDateTime plain = MakeClockRecord(when, std::nullopt);
    EXPECT_EQ(plain.Year, 31);
    EXPECT_EQ(plain.DayOfWeek, 1);
    EXPECT_EQ(plain.NextRecHour, 7);
    EXPECT_EQ(plain.NextRecSec, 9);
    const TKanoDateTime delayed = MakeClockRecord(QDateTime(QDate(1999, 5, 6), QTime(7, 8, 9)), QTime(8, 30));
    EXPECT_EQ(delayed.Year, 99);
    EXPECT_EQ(delayed.NextRecHour, 8);
    EXPECT_EQ(delayed.NextRecMin, 30);
    EXPECT_EQ(delayed.Hour, 7);

    // The preset is split into four two-decimal-digit groups, most significant first: 1234567
    // gives 01 23 45 67, and the largest allowed preset gives 99 in every group.
    EXPECT_EQ(StrobePresetDigits(1234567), (std::array<uint8_t, 4>{1, 23, 45, 67}));
    EXPECT_EQ(StrobePresetDigits(42), (std::array<uint8_t, 4>{0, 0, 0, 42}));
    EXPECT_EQ(StrobePresetDigits(kMaxStrobePreset), (std::array<uint8_t, 4>{99, 99, 99, 99}));
}
