#pragma once
// What a logger records: the byte stream behind its 160-byte header (start stamp, records of the enabled
// inputs, day marks, minimum/maximum/average stamps, power-interruption stamps, the end mark), written
// circularly or sector by sector, with the header pointers kept right. The layout is read from the header
// itself, so a configuration written by the host changes what is recorded next. Every record written is
// also kept as truth (time, kind, bank, raw readings) for tests of the decoder.
//
//   LoggerConfig c;  c.model = LoggerModel::VD;  c.channels = {1, 2, 3};
//   MemoryGenerator g(MakeHeader(c), /*seed*/ 7);
//   g.restart(QDateTime({2024, 5, 1}, {0, 0}, Qt::UTC));
//   g.record(200);                       // 200 wake-ups
//   g.rawText();  g.data();  g.truth();  g.truthCsv();

#include "link/LoggerHeader.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik::sim {

enum class LoggerModel { Gen1, Gen1Mux, RB, VD };
enum class RecordingKind { Timed, Exception, Snapshot };
enum class RecordKind { PRN, MIN, MAX, AVG };

constexpr int kSectorBytes = 65536;
constexpr int kHeaderBytes = 160;

// A friendly description of a logger configuration, turned into header bytes by MakeHeader.
struct LoggerConfig {
    LoggerModel model = LoggerModel::Gen1;
    int loggerNumber = 1;
    QString description = QStringLiteral("TARVIK SIM");
    // Second generation only: firmware version and sectors of 64 KB.
    int firmwareMajor = 4, firmwareMinor = 2, firmwareRelease = 3;
    int sectors = 1;
    int memorySize = 0; // MaxRAM, a multiple of 256; 0 = the model's usual size
    bool doublePrecision = true;
    QList<int> channels; // active analog channels from 1; empty = every channel of the model
    uint8_t fiveVoltChannels = 0x0F;
    QList<int> accumulators; // active accumulators 1-7
    int strobeBytes = 0;     // strobe count of 1, 2 or 4 bytes; 0 = none
    bool parallels = false;  // a parallel status byte in every record (always on with a multiplexer)
    RecordingKind mode = RecordingKind::Timed;
    int intervalS = 900;
    bool minimum = false, maximum = false, average = false;
    int minMaxAvgDelay = 0; // records before the first period
    int minMaxAvgCount = 0; // records per period; 0 = one day's worth
    bool stopOnFull = false;
    QList<int> exceptionChannels = {1}; // exception mode: analog channels watched
};

// The header of a logger with that configuration and an empty memory.
link::TLoggerHeader MakeHeader(const LoggerConfig& config);
// The model a header describes (first generation with multiplexer when byte 17 bit 7 is set).
LoggerModel ModelOfHeader(const link::TLoggerHeader& header);
QString ModelName(LoggerModel model);
bool ModelFromName(const QString& name, LoggerModel& model);

struct RecordTruth {
    QDateTime time; // the time the decoder gives the record
    RecordKind kind = RecordKind::PRN;
    int bank = 1;                  // 2 for the second multiplexer bank
    int sector = 1;                // where it is stored
    bool afterPowerCut = false;    // a power-interruption stamp precedes it
    std::vector<int> analog;       // raw reading by channel (index = channel, 0 unused); -1 = not recorded
    std::vector<int> accumulators; // by accumulator 1-7 (index 0 unused); -1 = not recorded
    int strobe = -1;               // count; -1 = not recorded
    int parallel = -1;             // status byte; -1 = not recorded
};

// Volts the decoder computes from a raw analog reading.
double DecodedVolts(int raw, bool doublePrecision, bool fiveVoltScale);

class MemoryGenerator {
public:
    // Erased memory with that header (pointers are set by restart()).
    explicit MemoryGenerator(const link::TLoggerHeader& header, uint64_t seed = 1);
    // Resumes a memory loaded from an image: the header and sectors as they are.
    MemoryGenerator(const link::TLoggerHeader& header, std::vector<QByteArray> sectors, uint64_t seed,
                    const QDateTime& nextRecord);

    // A new recording: the current sector is erased and starts with a start stamp. In timed mode the first
    // record falls on the first multiple of the interval since midnight at or after `firstRecord`.
    void restart(const QDateTime& firstRecord);
    // Wake-ups at the recording interval; `powerCuts` of them follow an outage. Returns false when the
    // memory filled and the logger stops on full.
    bool record(int wakeups, int powerCuts = 0);
    // Records until the memory has wrapped (or filled) and then `extra` wake-ups more.
    bool recordUntilWrapped(int extra = 20);
    // One wake-up (one record or none in exception mode; both banks with a multiplexer).
    bool step(bool afterPowerCut = false);

    link::TLoggerHeader& header() { return header_; }
    const link::TLoggerHeader& header() const { return header_; }
    uint64_t seed() const { return seed_; }
    // Where recorded voltages come from: (seed, channel 1..25, seconds since 2000, range in volts) gives the
    // volts, or none for the built-in thermistor string.
    using VoltsSource = std::function<std::optional<double>(uint64_t, int, double, double)>;
    void setVoltsSource(VoltsSource source) { voltsSource_ = std::move(source); }
    // Pulses counted by the strobe accumulator in one recording interval: (seed, seconds since 2000, interval
    // in seconds) gives the count, or none for the built-in random counts.
    using PulseSource = std::function<std::optional<int>(uint64_t, double, int)>;
    void setPulseSource(PulseSource source) { pulseSource_ = std::move(source); }
    int sectorCount() const { return static_cast<int>(sectors_.size()); }
    int currentSector() const { return current_; }
    // The 64 KB of sector n (from 1), the header copy in its first 160 bytes brought up to date.
    const QByteArray& sector(int n);
    QByteArray& sectorForWrite(int n) { return sectors_[static_cast<std::size_t>(n - 1)]; }
    const std::vector<QByteArray>& sectors();
    // The recorded bytes of a sector between its pointers, oldest first (0 = the current sector).
    QByteArray data(int sector = 0);
    // The raw download text a complete download of that sector gives.
    QStringList rawText(int sector = 0);
    uint16_t startPointer() const;
    uint16_t stopPointer() const;
    bool wrapped() const { return wrapped_; }
    bool stopped() const { return stopped_; }
    QDateTime nextRecordTime() const { return next_; }
    void setNextRecordTime(const QDateTime& t) { next_ = t; }

    // Records still in memory, oldest first (from the start sector to the current one).
    std::vector<RecordTruth> truth() const;
    // The truth as comma-separated text with a heading line.
    QString truthCsv() const;

private:
    struct Layout;
    struct Reading {
        std::vector<int> analog; // by channel
        std::vector<int> accumulators;
        int strobe = -1;
        int parallel = -1;
    };
    // Bytes written together; the start stamp of a memory that lost its older data goes right before
    // `anchor` with the time `stampTime`.
    struct Group {
        QByteArray bytes;
        int anchor = 0;
        QDateTime stampTime;
        std::vector<RecordTruth> records;
    };
    struct Unit {
        int64_t start = 0, anchor = 0; // logical positions
        QDateTime stampTime;
        std::vector<RecordTruth> records;
    };
    struct SectorState {
        int64_t start = 0, stop = 0; // logical, 0 = address 160
        std::deque<Unit> units;
        bool used = false;
    };

    Layout layout() const;
    Reading readingAt(const Layout& l, const QDateTime& t, int bank);
    QByteArray encode(const Layout& l, const Reading& r) const;
    RecordTruth truthOf(const Layout& l, const Reading& r, const QDateTime& t, RecordKind kind,
                        int bank) const;
    QByteArray startStamp(const Layout& l, const QDateTime& t) const;
    QByteArray stampBytes(const QDateTime& t, bool withYear) const;
    void addPeriodReading(const Layout& l, const Reading& r, const QDateTime& t, Group& g);
    bool writeGroup(const Layout& l, Group g);
    bool makeRoom(const Layout& l, int bytes, const QDateTime& stampTime);
    void openSector(const Layout& l, int n, const QDateTime& stampTime);
    void writeLogical(int64_t at, const QByteArray& bytes);
    int dataLength() const;
    int usableSectors() const;
    void syncHeader();
    int64_t phys(int64_t logical) const;

    link::TLoggerHeader header_{};
    std::vector<QByteArray> sectors_;
    std::vector<SectorState> state_;
    uint64_t seed_;
    VoltsSource voltsSource_;
    PulseSource pulseSource_;
    int current_ = 1;
    int startSector_ = 1;
    QDateTime next_;
    QDateTime lastRecord_;
    QDate lastDate_;
    bool first_ = true;           // the next record directly follows a start stamp
    bool forceFullStamp_ = false; // the previous record's time is unknown (memory loaded from an image)
    int snapshotIndex_ = 0;
    bool wrapped_ = false;
    bool stopped_ = false;
    std::vector<uint32_t> strobe_; // running strobe count per bank
    struct Period {
        int seen = 0;
        std::vector<Reading> readings;
    };
    Period periods_[3];
    int64_t prnCount_ = 0;
};

} // namespace tarvik::sim
