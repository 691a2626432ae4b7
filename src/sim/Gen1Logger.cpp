#include "Gen1Logger.h"

#include "SimRandom.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarvik::sim {

using namespace tarvik::link;

namespace {

struct HeaderBlock {
    int offset;
    int length;
};
// Header bytes each block of the write command carries; block 3 carries none.
constexpr std::array<HeaderBlock, 5> kHeaderBlocks = {{{0, 12}, {16, 15}, {32, 10}, {0, 0}, {64, 16}}};

// Byte offsets in the primary header.
constexpr int kLoggerNum = 0, kUnitInfo = 1, kMemoryMode = 12, kLastRecording = 13, kFunctionMode = 16,
              kStartMode = 17, kSampleRate = 18, kAnalogExceptSource = 21, kExceptMode = 23,
              kAnalogChannelRange = 26, kAnalogsEnabled = 27, kParallelMode = 29, kSnapshotMode = 30,
              kMaxRAM = 31, kCurParData = 41, kMainBat = 42, kAuxBat = 43, kMemStart = 44, kMemStop = 46,
              kAnalog = 48;

uint8_t BatteryByte(double volts, double coefficient) {
    return static_cast<uint8_t>(std::clamp(std::nearbyint(volts / coefficient * 127.0), 0.0, 255.0));
}

// Seconds since 2000-01-01 of a logger time, the time base of the simulated signals.
double SignalTime(const QDateTime& t) {
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return static_cast<double>(epoch.msecsTo(t)) / 1000.0;
}

// Monday = 1 ... Sunday = 7 to the logger's Sunday = 1 ... Saturday = 7.
uint8_t LoggerDayOfWeek(const QDate& d) { return static_cast<uint8_t>(d.dayOfWeek() % 7 + 1); }

}  // namespace

Gen1Logger::Gen1Logger(const SimClock& clock, const LoggerSettings& settings)
    : SimLogger(clock), settings_(settings) {
    SimRandom rng(settings.seed);
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        // Channels 1-4 of each bank sit on the 5 V range by default, so their signals may use it.
        const bool wide = i % 8 < 4;
        Signal& s = signals_[i];
        s.centre = wide ? 0.5 + 3.0 * rng.uniform() : 0.2 + 1.8 * rng.uniform();
        s.amplitude = 0.02 + 0.25 * rng.uniform();
        s.periodS = 600.0 + 6600.0 * rng.uniform();
        s.phase = 2.0 * std::numbers::pi * rng.uniform();
    }

    const QDateTime local = settings.startTime.isValid() ? settings.startTime : clock.localNow();
    setLoggerTime(QDateTime(local.date(), local.time(), Qt::UTC), LoggerDayOfWeek(local.date()));

    byte(kLoggerNum) = static_cast<uint8_t>(settings.loggerNumber);
    const QByteArray description = settings.description.toLatin1().leftJustified(11, ' ', true);
    std::copy(description.begin(), description.end(), header_.begin() + kUnitInfo);
    byte(kFunctionMode) = 0x01;                               // analog channels, timed recording
    byte(kStartMode) = settings.multiplexer ? 0x80 : 0x00;    // immediate start
    byte(kSampleRate) = 0;                                    // 00:15:00
    byte(kSampleRate + 1) = 15;
    byte(kSampleRate + 2) = 0;
    byte(kAnalogExceptSource) = 0x40;                         // ROM 4.0 or later
    byte(kExceptMode) = 0x80 | (2 << 2);                      // 16-bit readings, 60 ms warm-up
    byte(kAnalogChannelRange) = 0x0F;                         // channels 1-4 on the 5 V range
    byte(kAnalogsEnabled) = 0xFF;
    byte(kParallelMode) = 0x01;
    byte(kSnapshotMode) = settings.multiplexer ? 0x20 : 0x00;  // one reading per bank and wake-up
    byte(kMaxRAM) = 0xFF;                                     // 64 KiB
    byte(kMemStart) = kMemoryStart >> 8;
    byte(kMemStart + 1) = kMemoryStart & 0xFF;
    constexpr uint16_t stop = kMemoryStart + 96 * 17;  // a day of 8 double-precision channels and a stamp
    byte(kMemStop) = stop >> 8;
    byte(kMemStop + 1) = stop & 0xFF;

    const int s = sampleRateSeconds();
    const QTime now = loggerTime().time();
    const int sod = now.msecsSinceStartOfDay() / 1000;
    const int last = s > 0 ? sod / s * s : sod;
    byte(kLastRecording) = static_cast<uint8_t>(last / 3600);
    byte(kLastRecording + 1) = static_cast<uint8_t>(last / 60 % 60);
    byte(kLastRecording + 2) = static_cast<uint8_t>(last % 60);

    bank_ = 1;  // the first update below shows bank 1 of the multiplexer
    updateReadings(baseTime_);  // readings of the start time exactly, so a given --clock repeats them

    addCommand(cmdReadClock, 2, [this](const QByteArray&) { readClock(); });
    addCommand(cmdWriteClock, 12, [this](const QByteArray& c) { writeClock(c); });
    addCommand(cmdReadPrimaryHeader, 2, [this](const QByteArray&) { replyRecord(header()); });
    addCommand(
        cmdWritePrimaryHeader,
        [](const QByteArray& soFar) {
            if (soFar.size() < 2) return 0;
            const auto block = static_cast<uint8_t>(soFar[1]);
            if (block >= kHeaderBlocks.size()) return -1;
            return 3 + kHeaderBlocks[block].length;
        },
        [this](const QByteArray& c) { writeHeaderBlock(c); });
    addCommand(cmdSetAUXPowerStatus, 3, [this](const QByteArray& c) { setAuxPower(c); });
    addCommand(cmdUpdateHeaderReadings, 2, [this](const QByteArray&) {
        updateReadings(loggerTime());
        ack();
    });
    addCommand(cmdRestart, 2, [this](const QByteArray&) { restart(); });
}

QString Gen1Logger::modelName() const { return settings_.multiplexer ? QStringLiteral("gen1-mux") : QStringLiteral("gen1"); }

QByteArray Gen1Logger::header() const {
    return QByteArray(reinterpret_cast<const char*>(header_.data()), kHeaderSize);
}

void Gen1Logger::setLoggerTime(const QDateTime& time, uint8_t dayOfWeek) {
    baseTime_ = time;
    baseMs_ = clock().monotonicMs();
    baseDow_ = dayOfWeek;
}

QDateTime Gen1Logger::loggerTime() const { return baseTime_.addMSecs(clock().monotonicMs() - baseMs_); }

int Gen1Logger::sampleRateSeconds() const {
    return byte(kSampleRate) * 3600 + byte(kSampleRate + 1) * 60 + byte(kSampleRate + 2);
}

TKanoDateTime Gen1Logger::clockRecord() const {
    const QDateTime now = loggerTime();
    const QDate d = now.date();
    const QTime t = now.time();
    TKanoDateTime r{};
    const int year = d.year();
    r.Year = static_cast<uint8_t>(std::clamp(year < 2000 ? year - 1900 : year - 2000, 0, 99));
    r.Month = static_cast<uint8_t>(d.month());
    r.Day = static_cast<uint8_t>(d.day());
    // The day of week counts on from the value last written, whatever numbering the host uses.
    const auto days = baseTime_.date().daysTo(d);
    r.DayOfWeek = static_cast<uint8_t>(((baseDow_ - 1 + days) % 7 + 7) % 7 + 1);
    r.Hour = static_cast<uint8_t>(t.hour());
    r.Min = static_cast<uint8_t>(t.minute());
    r.Sec = static_cast<uint8_t>(t.second());
    const int s = sampleRateSeconds();
    const int sod = t.msecsSinceStartOfDay() / 1000;
    const int next = s > 0 ? (sod / s + 1) * s % 86400 : sod;
    r.NextRecHour = static_cast<uint8_t>(next / 3600);
    r.NextRecMin = static_cast<uint8_t>(next / 60 % 60);
    r.NextRecSec = static_cast<uint8_t>(next % 60);
    return r;
}

void Gen1Logger::readClock() {
    const TKanoDateTime r = clockRecord();
    replyRecord(QByteArray(reinterpret_cast<const char*>(&r), sizeof r));
}

void Gen1Logger::writeClock(const QByteArray& command) {
    TKanoDateTime r{};
    std::memcpy(&r, command.constData() + 1, sizeof r);
    const QDate date(r.Year < 69 ? 2000 + r.Year : 1900 + r.Year, r.Month, r.Day);
    const QTime time(r.Hour, r.Min, r.Sec);
    // An impossible date is acknowledged and ignored: the clock must keep running from something.
    if (r.Year <= 99 && date.isValid() && time.isValid())
        setLoggerTime(QDateTime(date, time, Qt::UTC), r.DayOfWeek);
    ack();
}

void Gen1Logger::writeHeaderBlock(const QByteArray& command) {
    const HeaderBlock& block = kHeaderBlocks[static_cast<uint8_t>(command[1])];
    std::copy_n(reinterpret_cast<const uint8_t*>(command.constData()) + 2, block.length,
                header_.begin() + block.offset);
    ack();
}

void Gen1Logger::setAuxPower(const QByteArray& command) {
    const bool on = (static_cast<uint8_t>(command[1]) & 0x40) != 0;
    byte(kParallelMode) = on ? (byte(kParallelMode) | 0x40) : (byte(kParallelMode) & ~0x40);
    ack();
}

void Gen1Logger::updateReadings(const QDateTime& at) {
    const bool muxInUse = settings_.multiplexer && TestBit(7, byte(kStartMode));
    bank_ = muxInUse ? 1 - bank_ : 0;
    if (muxInUse) byte(kCurParData) = bank_ == 0 ? (byte(kCurParData) | 0x01) : (byte(kCurParData) & ~0x01);

    const double t = SignalTime(at);
    const bool doublePrecision = TestBit(7, byte(kExceptMode));
    for (int i = 0; i < 8; ++i) {
        uint8_t msb = 0, lsb = 0;
        if (TestBit(i, byte(kAnalogsEnabled))) {
            const Signal& s = signals_[static_cast<std::size_t>(bank_ * 8 + i)];
            const double volts = s.centre + s.amplitude * std::sin(2.0 * std::numbers::pi * t / s.periodS + s.phase);
            const double scale = TestBit(i, byte(kAnalogChannelRange)) ? 5.0 : 2.5;
            const double fraction = std::clamp(volts / scale, 0.0, 1.0);
            if (doublePrecision) {
                const auto raw = static_cast<uint16_t>(std::nearbyint(fraction * 32767.0));
                msb = static_cast<uint8_t>(raw >> 8);
                lsb = static_cast<uint8_t>(raw & 0xFF);
            } else {
                lsb = static_cast<uint8_t>(std::nearbyint(fraction * 127.0));
            }
        }
        byte(kAnalog + 2 * i) = msb;
        byte(kAnalog + 2 * i + 1) = lsb;
    }

    // Batteries drift a little over the day; switching sensor power on loads the auxiliary battery.
    const double day = std::sin(2.0 * std::numbers::pi * t / 86400.0);
    const bool auxOn = TestBit(6, byte(kParallelMode));
    byte(kMainBat) = BatteryByte(12.0 + 0.15 * day, MainBatteryCoef);
    byte(kAuxBat) = BatteryByte(13.0 + 0.1 * day - (auxOn ? 0.25 : 0.0), AUXBatteryCoef);
}

void Gen1Logger::restart() {
    byte(kMemStop) = byte(kMemStart);
    byte(kMemStop + 1) = byte(kMemStart + 1);
    byte(kMemoryMode) &= static_cast<uint8_t>(~0x01);
    ack();
}

}  // namespace tarvik::sim
