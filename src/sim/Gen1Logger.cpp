/*
 * Simulates a first-generation logger on the serial line. The constructor seeds fallback sine
 * signals per channel, builds the recorded memory or loads it from an image through
 * MemoryGenerator, sets the clock and registers each command byte with its length and handler. The
 * header lives inside the MemoryGenerator and is reached through byte(), so header writes, reading
 * updates and images all share one copy. The clock is a base time plus elapsed monotonic
 * milliseconds and is changed only by setLoggerTime. Memory reads and notepad writes go through
 * readableMemory and writableMemory, which a sectored subclass overrides.
 */
#include "Gen1Logger.h"

#include "SimRandom.h"

#include "link/LoggerHWInterface.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tarvik::sim {

using namespace tarvik::link;

namespace {

// Byte offsets in the header.
constexpr int kLastRecording = 13, kStartMode = 17, kSampleRate = 18, kExceptMode = 23,
              kAnalogChannelRange = 26, kAnalogsEnabled = 27, kParallelMode = 29, kCurParData = 41,
              kReadings = 30, kMainBat = 42, kAuxBat = 43, kAnalog = 48, kAnalogHigh = 106,
              kAnalogsHigh = 103;

uint8_t BatteryByte(double volts, double coefficient) {
    // Volts are scaled so that one coefficient equals 127 counts, then clamped to a byte. Example:
    // 12.0 V with a coefficient of 24 gives 63.5, which rounds to 64.
    return static_cast<uint8_t>(std::clamp(std::nearbyint(volts / coefficient * 127.0), 0.0, 255.0));
}

// Seconds since 2000-01-01 of a logger time, the time base of the simulated signals.
double SignalTime(const QDateTime& t) {
    // A fixed UTC epoch, built once; the signals therefore depend only on the logger's wall-clock
    // reading.
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return static_cast<double>(epoch.msecsTo(t)) / 1000.0;
}

// Monday = 1 ... Sunday = 7 to the logger's Sunday = 1 ... Saturday = 7.
uint8_t LoggerDayOfWeek(const QDate& d) {
    // Worked through: Sunday 7 → 7 % 7 + 1 = 1, Monday 1 → 2, Saturday 6 → 7.
    return static_cast<uint8_t>(d.dayOfWeek() % 7 + 1);
}

QDateTime AsLoggerTime(const QDateTime& t) {
    // The wall-clock date and time are kept but labelled UTC, so later second arithmetic skips any
    // daylight-saving shifts of the local zone.
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

} // namespace

Gen1Logger::Gen1Logger(const SimClock& clock, const LoggerSettings& settings)
    : SimLogger(clock), settings_(settings) {
    // Signals draw from the seed in channel order, so one seed always gives the same signals on
    // all 25 channels.
    SimRandom rng(settings.seed);
    for (std::size_t i = 0; i < signals_.size(); ++i) {
        // Channels 1-4 of each bank sit on the 5 V range by default, so their signals may use it.
        const bool wide = i < 16 && i % 8 < 4;
        Signal& s = signals_[i];
        // Centres fall in 0.5-3.5 V for wide channels and in 0.2-2.0 V for the others.
        s.centre = wide ? 0.5 + 3.0 * rng.uniform() : 0.2 + 1.8 * rng.uniform();
        s.amplitude = 0.02 + 0.25 * rng.uniform();
        s.periodS = 600.0 + 6600.0 * rng.uniform();
        s.phase = 2.0 * std::numbers::pi * rng.uniform();
    }

    QDateTime local = settings.startTime.isValid() ? settings.startTime : clock.localNow();
    if (settings.image) {
        const LoggerImage& image = *settings.image;
        memory_ =
            std::make_unique<MemoryGenerator>(image.header, image.sectors, image.seed, image.nextRecord);
        useFormatSignals();
        if (!settings.startTime.isValid())
            local = image.clock;
        if (settings.moreRecords > 0) {
            memory_->record(settings.moreRecords);
            // The clock moves on with what was recorded, so the new records are not in its future.
            if (!settings.startTime.isValid() && memory_->nextRecordTime() > local)
                local = memory_->nextRecordTime();
        }
    } else {
        LoggerConfig config = settings.config;
        config.loggerNumber = settings.loggerNumber;
        config.description = settings.description;
        // loggerNumber and description come from the settings and override whatever the
        // configuration held.
        memory_ = std::make_unique<MemoryGenerator>(MakeHeader(config), settings.seed);
        useFormatSignals();
        const QDateTime now = AsLoggerTime(local);
        const int interval = std::max(1, config.intervalS);
        // Example: 500 records at 600 s start 300000 s, about 3.5 days, before the clock, so they
        // finish around the moment the logger starts.
        const QDateTime first = settings.recordStart.isValid()
                                    ? settings.recordStart
                                    : now.addSecs(-static_cast<int64_t>(settings.records) * interval);
        memory_->restart(first);
        memory_->record(settings.records, settings.powerCuts);
        if (settings.wrap)
            memory_->recordUntilWrapped();
    }
    // The clock is set only after the memory is built, because extra image records may have moved
    // local forward.
    setLoggerTime(AsLoggerTime(local), LoggerDayOfWeek(local.date()));
    // Storing is skipped when no format is given, even if storeFormat is set.
    if (settings.storeFormat && settings.formatSignals)
        storeFormatInNotepads(settings.formatSignals->Format());

    bank_ = 1; // the first update below shows bank 1 of the multiplexer
    // Readings of the start time exactly, so a given --clock repeats them; an image keeps its own.
    if (!settings.image)
        updateReadings(baseTime_);

    if (settings.liveRecordMs > 0) {
        liveTimer_.setInterval(settings.liveRecordMs);
        // Each tick appends one record at real-time pace, independent of the logger clock.
        liveTimer_.callOnTimeout([this] { memory_->step(); });
        liveTimer_.start();
    }

    addCommand(cmdReadClock, 2, [this](const QByteArray&) { readClock(); });
    addCommand(cmdWriteClock, 12, [this](const QByteArray& c) { writeClock(c); });
    addCommand(cmdReadPrimaryHeader, 2, [this](const QByteArray&) { replyRecord(header()); });
    addCommand(cmdGetSecondaryHeader, 2, [this](const QByteArray&) {
        const link::TLoggerHeader& h = fullHeader();
        replyRecord(QByteArray(reinterpret_cast<const char*>(h.data()) + kHeaderSize, kHeaderSize));
    });
    // The length callback returns 0 until the block number has arrived and -1 for a block outside
    // the table or of negative length. Otherwise it returns the command byte, block number, block
    // bytes and one byte more; block 1 carries 15 bytes, which makes 18.
    addCommand(
        cmdWritePrimaryHeader,
        [this](const QByteArray& soFar) {
            if (soFar.size() < 2)
                return 0;
            const auto block = static_cast<uint8_t>(soFar[1]);
            const auto blocks = headerBlocks();
            if (block >= blocks.size() || blocks[block].length < 0)
                return -1;
            return 3 + blocks[block].length;
        },
        [this](const QByteArray& c) { writeHeaderBlock(c); });
    addCommand(cmdReadMemory, 6, [this](const QByteArray& c) { readMemory(c); });
    // Nineteen bytes: the command, the block number, 16 data bytes and one more.
    addCommand(cmdWriteLowerNotepad, 19, [this](const QByteArray& c) { writeNotepadBlock(c, 0); });
    addCommand(cmdWriteUpperNotepad, 19, [this](const QByteArray& c) { writeNotepadBlock(c, 16); });
    addCommand(cmdSetAUXPowerStatus, 3, [this](const QByteArray& c) { setAuxPower(c); });
    addCommand(cmdUpdateHeaderReadings, 2, [this](const QByteArray&) {
        // The readings are refreshed at the current logger time before the acknowledge, so a
        // header read that follows sees them.
        updateReadings(loggerTime());
        ack();
    });
    addCommand(cmdRestart, 2, [this](const QByteArray&) { restart(); });
}

Gen1Logger::~Gen1Logger() = default;

// Entries are {offset, length} in the header, indexed by the block number of the write command.
std::vector<Gen1Logger::HeaderBlock> Gen1Logger::headerBlocks() const {
    // Block 3 carries no bytes; block 5 the minimum, maximum and average counts.
    return {{0, 12}, {16, 15}, {32, 10}, {0, 0}, {64, 16}, {80, 12}};
}

const QByteArray& Gen1Logger::readableMemory() {
    // A first-generation logger has one memory, held as sector 1.
    return memory_->sector(1);
}

QByteArray& Gen1Logger::writableMemory() {
    return memory_->sectorForWrite(1);
}

// A snapshot that lets a later run continue this logger: clock, next record time, seed, sectors
// and header.
LoggerImage Gen1Logger::image() {
    LoggerImage image;
    image.model = modelName();
    image.clock = loggerTime();
    image.nextRecord = memory_->nextRecordTime();
    image.seed = memory_->seed();
    image.sectors = memory_->sectors();
    image.header = memory_->header();
    return image;
}

QString Gen1Logger::modelName() const {
    return settings_.multiplexer ? QStringLiteral("gen1-mux") : QStringLiteral("gen1");
}

QByteArray Gen1Logger::header() const {
    return QByteArray(reinterpret_cast<const char*>(fullHeader().data()), kHeaderSize);
}

void Gen1Logger::setLoggerTime(const QDateTime& time, uint8_t dayOfWeek) {
    // Elapsed time is measured from this monotonic instant, so changes to the computer's wall
    // clock do not move the logger clock.
    baseTime_ = time;
    baseMs_ = clock().monotonicMs();
    baseDow_ = dayOfWeek;
}

QDateTime Gen1Logger::loggerTime() const {
    // Example: a base of 12:00:00 set at 5000 ms reads 12:00:03 at 8000 ms.
    return baseTime_.addMSecs(clock().monotonicMs() - baseMs_);
}

int Gen1Logger::sampleRateSeconds() const {
    // Three bytes for hours, minutes and seconds; 0, 10, 0 gives 600 s.
    return byte(kSampleRate) * 3600 + byte(kSampleRate + 1) * 60 + byte(kSampleRate + 2);
}

TKanoDateTime Gen1Logger::clockRecord() const {
    const QDateTime now = loggerTime();
    const QDate d = now.date();
    const QTime t = now.time();
    TKanoDateTime r{};
    const int year = d.year();
    // Example: 1999 → 99 and 2024 → 24; anything outside 0-99 is clamped.
    r.Year = static_cast<uint8_t>(std::clamp(year < 2000 ? year - 1900 : year - 2000, 0, 99));
    r.Month = static_cast<uint8_t>(d.month());
    r.Day = static_cast<uint8_t>(d.day());
    // The day of week counts on from the value last written; a value outside any week stays as written.
    const auto days = baseTime_.date().daysTo(d);
    const int first = baseDow_ == 0 ? 0 : 1; // hosts count 1-7 or 0-6
    r.DayOfWeek =
        baseDow_ > 7 ? baseDow_ : static_cast<uint8_t>(first + ((baseDow_ - first + days) % 7 + 7) % 7);
    r.Hour = static_cast<uint8_t>(t.hour());
    r.Min = static_cast<uint8_t>(t.minute());
    r.Sec = static_cast<uint8_t>(t.second());
    const int s = sampleRateSeconds();
    const int sod = t.msecsSinceStartOfDay() / 1000;
    // The next multiple of the rate after now wraps at midnight. Example: 3725 s into the day at a
    // 600 s rate gives 7 × 600 = 4200, which is 01:10:00. A zero rate gives now.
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
    // The clock record follows the command byte.
    std::memcpy(&r, command.constData() + 1, sizeof r);
    // Two-digit years below 69 are read as 2000s, the rest as 1900s.
    const QDate date(r.Year < 69 ? 2000 + r.Year : 1900 + r.Year, r.Month, r.Day);
    const QTime time(r.Hour, r.Min, r.Sec);
    // An impossible date is acknowledged and ignored: the clock must keep running from something.
    if (r.Year <= 99 && date.isValid() && time.isValid())
        setLoggerTime(QDateTime(date, time, Qt::UTC), r.DayOfWeek);
    ack();
}

void Gen1Logger::writeHeaderBlock(const QByteArray& command) {
    const auto index = static_cast<uint8_t>(command[1]);
    // A faulty configuration memory: number, description and counts take the write, the configuration not.
    if (settings_.ignoreAllHeaderWrites || (settings_.ignoreConfigWrites && index != 0 && index != 2)) {
        ack();
        return;
    }
    const HeaderBlock block = headerBlocks()[index];
    // Whether a multiplexer is fitted is the hardware's to report, not the host's to change.
    const uint8_t mux = byte(kStartMode) & 0x80;
    // Block bytes follow the command byte and the block number.
    std::copy_n(reinterpret_cast<const uint8_t*>(command.constData()) + 2, block.length,
                memory_->header().begin() + block.offset);
    byte(kStartMode) = static_cast<uint8_t>((byte(kStartMode) & 0x7F) | mux);
    ack();
}

void Gen1Logger::readMemory(const QByteArray& command) {
    const auto* c = reinterpret_cast<const uint8_t*>(command.constData());
    // Start and end addresses are big-endian.
    const int start = c[1] * 256 + c[2];
    const int end = c[3] * 256 + c[4];
    // The range may wrap. Example: start 0xFFF0 and end 0x0010 give 32 bytes. End 0 with start 0
    // means all 65536 bytes, while an equal non-zero start and end give none.
    int count = (end - start) & 0xFFFF;
    if (count == 0 && end == 0)
        count = 65536;
    const QByteArray& memory = readableMemory();
    // The reply echoes the two start-address bytes ahead of the data.
    QByteArray reply = command.mid(1, 2);
    reply.reserve(count + 3);
    for (int i = 0; i < count; ++i)
        reply.append(memory[(start + i) & 0xFFFF]);
    replyRecord(reply);
}

void Gen1Logger::writeNotepadBlock(const QByteArray& command, int firstBlock) {
    // Blocks of 16 bytes counted from notepad 0; the upper-notepad command counts from block 16.
    const int block = firstBlock + static_cast<uint8_t>(command[1]);
    // Example: block 3 of the upper command is block 19, which lies 304 bytes past notepad 0.
    const int address = link::NotepadAddress(fullHeader(), 0) + 16 * block;
    QByteArray& memory = writableMemory();
    for (int i = 0; i < 16; ++i)
        memory[(address + i) & 0xFFFF] = command[2 + i];
    ack();
}

void Gen1Logger::setAuxPower(const QByteArray& command) {
    // Bit 6 of the command byte switches the power, and the same bit is mirrored in the
    // parallel-mode byte.
    const bool on = (static_cast<uint8_t>(command[1]) & 0x40) != 0;
    byte(kParallelMode) = on ? (byte(kParallelMode) | 0x40) : (byte(kParallelMode) & ~0x40);
    ack();
}

void Gen1Logger::updateReadings(const QDateTime& at) {
    // Banks alternate only while the multiplexer is fitted and programmed on (two readings a wake-up).
    const bool muxInUse =
        settings_.multiplexer && TestBit(7, byte(kStartMode)) && (byte(kReadings) >> 5) != 0;
    // Without the multiplexer in use, bank 0 is always shown.
    bank_ = muxInUse ? 1 - bank_ : 0;
    if (muxInUse)
        byte(kCurParData) = bank_ == 0 ? (byte(kCurParData) | 0x01) : (byte(kCurParData) & ~0x01);

    const double t = SignalTime(at);
    const bool doublePrecision = TestBit(7, byte(kExceptMode));
    for (int i = 0; i < channelCount(); ++i) {
        // Channels 9 on have their own active bits and reading pairs, always on the 2.5 V range.
        const bool high = i >= 8;
        const bool active =
            high ? TestBit((i - 8) % 8, byte(kAnalogsHigh + (i - 8) / 8)) : TestBit(i, byte(kAnalogsEnabled));
        // Each reading is an MSB, LSB pair: low channel i at 48 + 2i, high channel i at 106 + 2(i
        // - 8).
        const int at2 = high ? kAnalogHigh + 2 * (i - 8) : kAnalog + 2 * i;
        uint8_t msb = 0, lsb = 0;
        if (active) {
            // A low channel on bank 1 reads the signal of channel i + 8.
            const int channel = high ? i : bank_ * 8 + i;
            const Signal& s = signals_[static_cast<std::size_t>(channel)];
            const double scale = !high && TestBit(i, byte(kAnalogChannelRange)) ? 5.0 : 2.5;
            std::optional<double> fromFormat;
            if (settings_.formatSignals)
                fromFormat = settings_.formatSignals->Volts(settings_.seed, channel + 1, t, scale);
            const double volts =
                fromFormat
                    ? *fromFormat
                    : s.centre + s.amplitude * std::sin(2.0 * std::numbers::pi * t / s.periodS + s.phase);
            const double fraction = std::clamp(volts / scale, 0.0, 1.0);
            if (doublePrecision) {
                // Example: 1.25 V on the 2.5 V range is fraction 0.5, which gives 16384 (MSB 0x40,
                // LSB 0x00) in double precision and 64 in the LSB alone otherwise.
                const auto raw = static_cast<uint16_t>(std::nearbyint(fraction * 32767.0));
                msb = static_cast<uint8_t>(raw >> 8);
                lsb = static_cast<uint8_t>(raw & 0xFF);
            } else {
                lsb = static_cast<uint8_t>(std::nearbyint(fraction * 127.0));
            }
        }
        // Inactive channels read as zero.
        byte(at2) = msb;
        byte(at2 + 1) = lsb;
    }

    // Batteries drift a little over the day; switching sensor power on loads the auxiliary battery.
    const double day = std::sin(2.0 * std::numbers::pi * t / 86400.0);
    const bool auxOn = TestBit(6, byte(kParallelMode));
    // The main battery swings ±0.15 V about the setting; the auxiliary one swings ±0.1 V about 13
    // V and drops 0.25 V while sensor power is on.
    byte(kMainBat) = BatteryByte(settings_.mainBattery + 0.15 * day, MainBatteryCoef);
    byte(kAuxBat) = BatteryByte(13.0 + 0.1 * day - (auxOn ? 0.25 : 0.0), AUXBatteryCoef);
}

void Gen1Logger::useFormatSignals() {
    if (const auto formatSignals = settings_.formatSignals) {
        // The same sources drive the recorded memory, so stored records follow the format just as
        // the live readings do; without a format the generator keeps its own signals.
        memory_->setVoltsSource([formatSignals](uint64_t seed, int channel, double secs, double scale) {
            return formatSignals->Volts(seed, channel, secs, scale);
        });
        memory_->setPulseSource([formatSignals](uint64_t seed, double secs, int intervalS) {
            return formatSignals->Pulses(seed, secs, intervalS);
        });
    }
}

void Gen1Logger::storeFormatInNotepads(const data::TQKSensorFormat& format) {
    const link::TLoggerHeader& header = memory_->header();
    std::array<std::array<uint8_t, 512>, 3> pads{};
    std::vector<std::pair<int, const uint8_t*>> notepads; // notepad number, image
    // A Kano header stores the format in one 512-byte notepad, numbered 0; other headers use
    // three, numbered 1-3. Each notepad goes to the same address in every sector.
    if (link::QKDecodeLoggerHeader(header).IsKano) {
        format.EncodeToNotepad(pads[0].data());
        notepads.emplace_back(0, pads[0].data());
    } else {
        format.EncodeTo3Notepads(pads[0].data(), pads[1].data(), pads[2].data(), nullptr);
        for (int n = 1; n <= 3; ++n)
            notepads.emplace_back(n, pads[static_cast<std::size_t>(n - 1)].data());
    }
    for (int s = 1; s <= memory_->sectorCount(); ++s) {
        QByteArray& sector = memory_->sectorForWrite(s);
        for (const auto& [number, image] : notepads) {
            const int address = link::NotepadAddress(header, number);
            for (int i = 0; i < 512; ++i)
                sector[(address + i) & 0xFFFF] = static_cast<char>(image[i]);
        }
    }
}

void Gen1Logger::restartRecording() {
    // The next recording time after now starts a fresh memory.
    memory_->restart(loggerTime().addSecs(1));
}

void Gen1Logger::restart() {
    restartRecording();
    ack();
}

} // namespace tarvik::sim
