/*
 * Builds simulated logger memory as a recording logger would write it, together with the truth
 * about every record. MakeHeader turns a LoggerConfig into a header. MemoryGenerator keeps that
 * header and one 64 KB buffer per sector, and re-derives its Layout from the header on each use,
 * so the header alone decides the record format. restart(), or the loading constructor, sets up
 * the recording. Each step() then takes one wake-up: it computes a reading from seeded noise or a
 * source callback, encodes it, prefixes the stamp the situation needs and appends the group to the
 * current sector. Start and stop pointers are kept in the header and copied into the sector.
 * truth() and truthCsv() list the RecordTruth of each record still held, for comparison with a
 * decoder.
 */
#include "MemoryGenerator.h"

#include "link/LoggerHWInterface.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <set>

#include "SimRandom.h"

namespace tarvik::sim {

using link::TLoggerHeader;

namespace {

// Two of these end the data after every group, and one also opens a day-change stamp.
constexpr uint8_t kMark = 0xFF;
constexpr uint8_t kMinStamp = 0xF0; // MIN, MAX, AVG follow in that order
constexpr double kExceptionChance = 0.3;

// Scrambles x so that neighbouring inputs give unrelated 64-bit outputs; Noise chains it to hash
// several inputs together.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// A reproducible uniform number in [0, 1) for (seed, what, when): readings depend on time, not on how
// many were taken before, so a resumed or restarted logger goes on with the same signals.
double Noise(uint64_t seed, uint64_t what, int64_t when) {
    const uint64_t h = Mix(Mix(Mix(seed) ^ what) ^ static_cast<uint64_t>(when));
    // The top 53 bits scaled by 2^-53 give a double in [0, 1) with every value exact.
    return static_cast<double>(h >> 11) * 0x1.0p-53;
}

// Whole seconds since 2000-01-01 00:00 UTC, negative for earlier times; this is the time key that
// Noise uses.
int64_t Seconds(const QDateTime& t) {
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch.secsTo(t);
}

// A thermistor string in the ground: channel 1 near the surface, each further one half a metre deeper;
// the day cycle fades within the first metre, the year cycle over a few metres.
double GroundVolts(uint64_t seed, int channel, double secs, double scale) {
    // Channel 1 sits at 0.05 m and channel 3 at 1.05 m.
    const double depth = 0.5 * (channel - 1) + 0.05;
    // Each channel's mean temperature is fixed by the seed, within [-1.5, 1.5) °C.
    const double mean = -1.5 + 3.0 * Noise(seed, 1000 + static_cast<uint64_t>(channel), 0);
    // The sine peaks where secs/86400 - 0.375 = 0.25, that is at 15:00 UTC; the year term peaks
    // 0.55 of a year after the epoch's year start.
    const double dayPhase = 2.0 * std::numbers::pi * (secs / 86400.0 - 0.375);
    const double yearPhase = 2.0 * std::numbers::pi * (secs / (365.25 * 86400.0) - 0.3);
    // The amplitude falls by e for every 0.15 m, and the phase lags with depth. At channel 2 (0.55
    // m) the 8 °C day swing is already about 0.2 °C.
    const double daily = 8.0 * std::exp(-depth / 0.15) * std::sin(dayPhase - depth / 0.15);
    const double yearly = 12.0 * std::exp(-depth / 2.5) * std::sin(yearPhase - depth / 2.5);
    const double noise =
        0.04 *
        (Noise(seed, static_cast<uint64_t>(channel), static_cast<int64_t>(std::floor(secs * 8))) - 0.5);
    const double celsius = mean + daily + yearly + noise;
    // Thermistor resistance with 10 kΩ at 25 °C and B = 3950, in a divider with 10 kΩ. At 25 °C
    // the result is half the scale, for example 1.25 V on 2.5 V, and colder ground gives a higher
    // voltage.
    const double r = 10000.0 * std::exp(3950.0 * (1.0 / (celsius + 273.15) - 1.0 / 298.15));
    return scale * r / (r + 10000.0);
}

// The next wake-up is one interval later but never later than the following midnight, so each day
// restarts its grid at 00:00. With 7 h from 21:00, this gives 00:00.
QDateTime NextGrid(const QDateTime& t, int intervalS) {
    const QDateTime next = t.addSecs(intervalS);
    const QDateTime midnight(t.date().addDays(1), QTime(0, 0), Qt::UTC);
    return next < midnight ? next : midnight;
}

// Rounds up to the next multiple of the interval counted from midnight, and any milliseconds count
// as one more second. At 900 s, 10:07:30 gives sod 36450 and k = 41, which is 10:15:00. At 7 h,
// 22:00 would land past the day, so it becomes next midnight.
QDateTime SnapToGrid(const QDateTime& t, int intervalS) {
    const QDateTime day(t.date(), QTime(0, 0), Qt::UTC);
    const int64_t sod = day.secsTo(t) + (t.time().msec() > 0 ? 1 : 0);
    const int64_t k = (sod + intervalS - 1) / intervalS;
    const QDateTime snapped = day.addSecs(k * intervalS);
    return snapped.date() == t.date() ? snapped : QDateTime(t.date().addDays(1), QTime(0, 0), Qt::UTC);
}

// Stamp fields are stored with 128 added, so 15 becomes 143 (0x8F).
uint8_t Marked(int v) {
    return static_cast<uint8_t>(v + 128);
}

// Most significant byte first.
void Put16(TLoggerHeader& h, int at, int v) {
    h[static_cast<std::size_t>(at)] = static_cast<uint8_t>((v >> 8) & 0xFF);
    h[static_cast<std::size_t>(at + 1)] = static_cast<uint8_t>(v & 0xFF);
}

// The strobe count wraps at what its bytes hold: four two-digit pairs up to 99999999, two pairs up
// to 9999, one byte up to 127. For example, with two bytes, 9990 plus 30 pulses gives 20.
int StrobeLimit(int bytes) {
    return bytes == 4 ? 100000000 : bytes == 2 ? 10000 : 128;
}

const char* KindName(RecordKind k) {
    switch (k) {
    case RecordKind::PRN:
        return "PRN";
    case RecordKind::MIN:
        return "MIN";
    case RecordKind::MAX:
        return "MAX";
    case RecordKind::AVG:
        return "AVG";
    }
    return "";
}

} // namespace

// ---------------------------------------------------------------------------------------------------------
// Configuration

QString ModelName(LoggerModel model) {
    // The names here are the ones model= in a logger image uses.
    switch (model) {
    case LoggerModel::Gen1:
        return QStringLiteral("gen1");
    case LoggerModel::Gen1Mux:
        return QStringLiteral("gen1-mux");
    case LoggerModel::RB:
        return QStringLiteral("rb");
    case LoggerModel::VD:
        return QStringLiteral("vd");
    }
    return {};
}

bool ModelFromName(const QString& name, LoggerModel& model) {
    // The match is exact and case-sensitive, so "VD" is not a model name.
    for (LoggerModel m : {LoggerModel::Gen1, LoggerModel::Gen1Mux, LoggerModel::RB, LoggerModel::VD})
        if (ModelName(m) == name) {
            model = m;
            return true;
        }
    return false;
}

LoggerModel ModelOfHeader(const TLoggerHeader& h) {
    // The top two bits of byte 21 are 01 for RB and 10 for VD; otherwise the logger is
    // first-generation, and bit 7 of byte 17 marks the multiplexed one.
    switch (h[21] >> 6) {
    case 1:
        return LoggerModel::RB;
    case 2:
        return LoggerModel::VD;
    default:
        return (h[17] & 0x80) ? LoggerModel::Gen1Mux : LoggerModel::Gen1;
    }
}

// Fills only the header bytes the config decides and leaves the rest zero. An empty channel list
// means all 8, 11 or 25 channels of the model.
TLoggerHeader MakeHeader(const LoggerConfig& c) {
    TLoggerHeader h{};
    const bool gen2 = c.model == LoggerModel::RB || c.model == LoggerModel::VD;
    const bool mux = c.model == LoggerModel::Gen1Mux;
    const int total = c.model == LoggerModel::VD ? 25 : c.model == LoggerModel::RB ? 11 : 8;
    QList<int> channels = c.channels;
    if (channels.isEmpty())
        for (int i = 1; i <= total; ++i)
            channels << i;

    h[0] = static_cast<uint8_t>(c.loggerNumber);
    // The description takes bytes 1 to 11, padded with spaces or cut to 11 characters.
    const QByteArray description = c.description.toLatin1().leftJustified(11, ' ', true);
    std::copy(description.begin(), description.end(), h.begin() + 1);

    // The multiplexed model always records parallels, whatever the config says.
    const bool parallels = c.parallels || mux;
    uint8_t function = 0;
    if (!channels.isEmpty())
        function |= 0x01;
    if (!c.accumulators.isEmpty())
        function |= 0x02;
    if (c.strobeBytes > 0)
        function |= 0x0C;
    if (parallels)
        function |= 0x10;
    if (c.mode == RecordingKind::Exception)
        function |= 0x20;
    else if (c.mode == RecordingKind::Snapshot)
        function |= 0x60;
    if (c.stopOnFull)
        function |= 0x80;
    h[16] = function;
    h[17] = mux ? 0x80 : 0x00;
    // The interval is split into hours, minutes and seconds; 900 s gives 0, 15, 0.
    h[18] = static_cast<uint8_t>(c.intervalS / 3600);
    h[19] = static_cast<uint8_t>(c.intervalS / 60 % 60);
    h[20] = static_cast<uint8_t>(c.intervalS % 60);

    uint8_t b21 = 0;
    if (c.mode == RecordingKind::Exception && !c.exceptionChannels.isEmpty())
        b21 |= 0x01;
    if (c.minimum)
        b21 |= 0x08;
    if (c.maximum)
        b21 |= 0x10;
    if (c.average)
        b21 |= 0x20;
    // First-generation loggers with ROM 4.0 set both top bits; 01 and 10 name the larger models.
    b21 |= c.model == LoggerModel::RB ? 0x40 : c.model == LoggerModel::VD ? 0x80 : 0xC0;
    h[21] = b21;

    auto bits = [](const QList<int>& list, int first) {
        uint8_t b = 0;
        for (int ch : list)
            if (ch >= first && ch < first + 8)
                b |= static_cast<uint8_t>(1u << (ch - first));
        return b;
    };
    if (c.mode == RecordingKind::Exception) {
        h[22] = bits(c.exceptionChannels, 1);
        if (gen2) {
            h[100] = bits(c.exceptionChannels, 9);
            h[101] = bits(c.exceptionChannels, 17);
            h[102] = bits(c.exceptionChannels, 25);
        }
    }
    h[23] = static_cast<uint8_t>((c.mode == RecordingKind::Exception ? 2 : 0) | (2 << 2) |
                                 (c.doublePrecision ? 0x80 : 0));
    h[26] = c.fiveVoltChannels;
    h[27] = bits(channels, 1);
    // Bit 7 is reused to flag a two-byte strobe. A four-byte strobe keeps only accumulators 1 to 5
    // and sets the top three bits: accumulators {1, 6} give 0x21, which becomes 0x01 | 0xE0 =
    // 0xE1.
    uint8_t accum = bits(c.accumulators, 1) & 0x7F;
    if (c.strobeBytes == 2)
        accum |= 0x80;
    if (c.strobeBytes == 4)
        accum = (accum & 0x1F) | 0xE0;
    h[28] = accum;
    h[29] = static_cast<uint8_t>((parallels ? 0x01 : 0) | (c.strobeBytes > 0 ? 0x04 : 0) |
                                 (c.strobeBytes == 4 ? 0x10 : 0));
    h[30] = mux ? 0x20 : 0x00;
    const int memory = c.memorySize > 0 ? c.memorySize : gen2 ? 63488 : 65024;
    // Byte 31 holds the memory size in 256-byte pages minus one: 63488 gives 247, and dataLength()
    // then gives 248 × 256 - 160 = 63328.
    h[31] = static_cast<uint8_t>(memory / 256 - 1);
    // Start and stop both point just past the header, which is how empty memory looks.
    Put16(h, 44, kHeaderBytes);
    Put16(h, 46, kHeaderBytes);

    // By default one day of readings makes a period; a 900 s interval gives 96.
    const int count = c.minMaxAvgCount > 0 ? c.minMaxAvgCount : std::max(1, 86400 / std::max(1, c.intervalS));
    for (int k = 0; k < 3; ++k) {
        Put16(h, 80 + 4 * k, c.minMaxAvgDelay);
        Put16(h, 82 + 4 * k, count);
    }

    if (gen2) {
        if (c.model == LoggerModel::VD) {
            h[103] = bits(channels, 9);
            h[104] = bits(channels, 17);
            h[105] = bits(channels, 25);
        } else {
            // RB has channels 9 to 11 only, so only three bits are kept.
            h[103] = bits(channels, 9) & 0x07;
        }
        // Recording starts, and is current, in sector 1; syncHeader keeps these two bytes up to
        // date afterwards.
        h[65] = 1;
        h[66] = 1;
        const int release = c.firmwareRelease;
        // The release's low byte goes to byte 154, and its high byte's nibbles go into the top
        // nibbles of 155 and 156, beside major and minor. Release 0x0123 with major 4 and minor 2
        // gives 0x23, 0x04, 0x12.
        h[154] = static_cast<uint8_t>(release & 0xFF);
        const int high = (release >> 8) & 0xFF;
        h[155] = static_cast<uint8_t>((high & 0xF0) | (c.firmwareMajor & 0x0F));
        h[156] = static_cast<uint8_t>(((high & 0x0F) << 4) | (c.firmwareMinor & 0x0F));
        h[157] = static_cast<uint8_t>(c.sectors);
    }
    return h;
}

double DecodedVolts(int raw, bool doublePrecision, bool fiveVoltScale) {
    // Turns a raw reading back into volts. The double-precision result is kept strictly inside (0,
    // scale). Single precision only lifts 0 to 0.00001, so raw 127 gives the full 2.5 V.
    const double s = fiveVoltScale ? 5.0 : 2.5;
    if (doublePrecision) {
        double v = raw / 32767.0 * s;
        if (v <= 0.00001)
            v = 0.00001;
        if (v >= s)
            v = fiveVoltScale ? 4.9999 : 2.4999;
        return v;
    }
    const double v = raw / 127.0 * s;
    return v == 0.0 ? 0.00001 : v;
}

// ---------------------------------------------------------------------------------------------------------
// Layout

struct MemoryGenerator::Layout {
    // Decoded header that the rest of Layout is derived from.
    link::TDecodedLoggerHeader d;
    std::vector<int> analog;       // channels in record order
    std::vector<int> accumulators; // accumulators in record order
    int strobeBytes = 0;
    bool parallels = false;
    bool mux = false;
    RecordingKind mode = RecordingKind::Timed;
    int intervalS = 900;
    bool sixMarkers = false;
    bool exceptionStamps = false;
    bool gen2 = false;
    int maxRam = 0;
};

MemoryGenerator::Layout MemoryGenerator::layout() const {
    Layout l;
    // Layout is recomputed from header_ each time, so a loaded or edited header changes the record
    // format at once.
    l.d = link::QKDecodeLoggerHeader(header_);
    const auto& d = l.d;
    l.gen2 = d.IsRBLogger || d.IsVDLogger;
    const int total = d.IsVDLogger ? 25 : d.IsRBLogger ? 11 : 8;
    for (int j = 1; j <= total; ++j)
        if (d.AnalogActive[static_cast<std::size_t>(j)])
            l.analog.push_back(j);
    if (d.AccumEnabled) {
        for (int i = 1; i <= 7; ++i)
            if (d.AccumActive[static_cast<std::size_t>(i)] && (i <= 5 || !d.AccumOverflow))
                l.accumulators.push_back(i);
    }
    if (d.StrobeAccumEnabled)
        l.strobeBytes = d.AccumOverflow ? 4 : d.AccumActive[8] ? 2 : 1;
    l.parallels = d.ParallelsEnabled;
    // A multiplexed logger writes two banks per wake-up, bank 2 reading channels 9 to 16.
    l.mux = d.ReadingsPerWakeup >= 2 && l.parallels;
    const bool source = d.AnalogExcept || d.ParallelExcept || d.StrobeExcept;
    l.intervalS = d.SampleRate.Hour * 3600 + d.SampleRate.Min * 60 + d.SampleRate.Sec;
    if (d.RecordingMode == link::rmTimed) {
        l.mode = RecordingKind::Timed;
    } else if (d.RecordingMode == link::rmException) {
        // Exception recording without a source is read back as one record a day.
        l.mode = source ? RecordingKind::Exception : RecordingKind::Timed;
        if (!source)
            l.intervalS = 86400;
    } else {
        l.mode = RecordingKind::Snapshot;
    }
    // An interval of zero or longer than a day falls back to 900 s.
    if (l.intervalS <= 0 || l.intervalS > 86400)
        l.intervalS = 900;
    // Stamps carry a year byte only for second-generation firmware newer than 4.1.
    l.sixMarkers = l.gen2 && (d.MajorVersion > 4 || (d.MajorVersion == 4 && d.MinorVersion > 1));
    bool watched = d.StrobeEnabled || d.ParallelsEnabled;
    for (int j = 1; j <= 8; ++j)
        watched = watched || d.ExceptionChannels[static_cast<std::size_t>(j)];
    l.exceptionStamps = l.mode == RecordingKind::Exception && watched;
    l.maxRam = d.MaxRAM;
    return l;
}

// ---------------------------------------------------------------------------------------------------------
// Construction and state

MemoryGenerator::MemoryGenerator(const TLoggerHeader& header, uint64_t seed) : header_(header), seed_(seed) {
    // A fresh generator has erased sectors and no recording yet; restart() must open one before
    // step() writes. strobe_ is indexed by bank, 1 or 2.
    const Layout l = layout();
    const int total = l.gen2 ? std::max(1, static_cast<int>(header_[157])) : 1;
    sectors_.assign(static_cast<std::size_t>(total), QByteArray(kSectorBytes, static_cast<char>(0xFF)));
    state_.assign(static_cast<std::size_t>(total), SectorState{});
    strobe_.assign(3, 0);
}

// Resumes from saved memory. The current sector's pointers come from the live header and every
// other sector's from the header copy at its start. The groups already stored are unknown, so
// units stay empty.
MemoryGenerator::MemoryGenerator(const TLoggerHeader& header, std::vector<QByteArray> sectors, uint64_t seed,
                                 const QDateTime& nextRecord)
    : header_(header), sectors_(std::move(sectors)), seed_(seed), next_(nextRecord) {
    strobe_.assign(3, 0);
    state_.assign(sectors_.size(), SectorState{});
    const Layout l = layout();
    if (l.gen2) {
        current_ = std::clamp(static_cast<int>(header_[66]), 1, usableSectors());
        startSector_ = std::clamp(static_cast<int>(header_[65]), 1, usableSectors());
    }
    const int len = dataLength();
    for (int n = 1; n <= sectorCount(); ++n) {
        const auto* h =
            reinterpret_cast<const uint8_t*>(sectors_[static_cast<std::size_t>(n - 1)].constData());
        const uint8_t* p = n == current_ ? header_.data() : h;
        // The pointers are physical addresses, so subtracting the header size gives logical
        // offsets.
        const int start = p[44] * 256 + p[45] - kHeaderBytes;
        const int stop = p[46] * 256 + p[47] - kHeaderBytes;
        SectorState& s = state_[static_cast<std::size_t>(n - 1)];
        s.start = std::clamp(start, 0, len - 1);
        s.stop = std::clamp(stop, 0, len - 1);
        // A stop below start means the data wrap around, and adding the length keeps stop - start
        // equal to the bytes used. With len 63328, start 1000 and stop 200, stop becomes 63528, so
        // 62528 bytes are used.
        if (s.stop < s.start)
            s.stop += len;
        s.used = true;
    }
    first_ = false;
    // lastRecord_ is unknown after a load, so the first exception stamp must carry hour and
    // minute.
    forceFullStamp_ = true;
    if (next_.isValid())
        lastDate_ = next_.addSecs(-1).date();
}

int MemoryGenerator::dataLength() const {
    return (header_[31] + 1) * 256 - kHeaderBytes;
}

int MemoryGenerator::usableSectors() const {
    // With several sectors the last one is left out of the recording ring; a single sector records
    // into itself. Four sectors give three usable ones.
    return sectorCount() > 1 ? sectorCount() - 1 : 1;
}

int64_t MemoryGenerator::phys(int64_t logical) const {
    // Logical offsets grow past the end, and the modulo folds them behind the header. Logical
    // 63330 with length 63328 gives physical 162.
    return kHeaderBytes + logical % dataLength();
}

void MemoryGenerator::writeLogical(int64_t at, const QByteArray& bytes) {
    QByteArray& s = sectors_[static_cast<std::size_t>(current_ - 1)];
    for (qsizetype i = 0; i < bytes.size(); ++i)
        s[static_cast<qsizetype>(phys(at + i))] = bytes[i];
}

uint16_t MemoryGenerator::startPointer() const {
    return static_cast<uint16_t>(phys(state_[static_cast<std::size_t>(current_ - 1)].start));
}

uint16_t MemoryGenerator::stopPointer() const {
    return static_cast<uint16_t>(phys(state_[static_cast<std::size_t>(current_ - 1)].stop));
}

void MemoryGenerator::syncHeader() {
    // Writes the pointers and sets bit 0 of byte 12 when the memory wrapped or recording stopped.
    // For second-generation headers it also writes the sector bytes, then copies the whole header
    // over the start of the current sector, so readers of sectors see the live state.
    Put16(header_, 44, startPointer());
    Put16(header_, 46, stopPointer());
    header_[12] = static_cast<uint8_t>((header_[12] & 0xFE) | (wrapped_ || stopped_ ? 1 : 0));
    if (header_[21] >> 6 == 1 || header_[21] >> 6 == 2) {
        header_[65] = static_cast<uint8_t>(startSector_);
        header_[66] = static_cast<uint8_t>(current_);
        header_[157] = static_cast<uint8_t>(sectorCount());
    }
    QByteArray& s = sectors_[static_cast<std::size_t>(current_ - 1)];
    std::copy(header_.begin(), header_.end(), s.begin());
}

const QByteArray& MemoryGenerator::sector(int n) {
    syncHeader();
    return sectors_[static_cast<std::size_t>(n - 1)];
}

const std::vector<QByteArray>& MemoryGenerator::sectors() {
    syncHeader();
    return sectors_;
}

QByteArray MemoryGenerator::data(int n) {
    syncHeader();
    // n of zero or less selects the current sector.
    if (n <= 0)
        n = current_;
    const QByteArray& s = sectors_[static_cast<std::size_t>(n - 1)];
    const auto* h = reinterpret_cast<const uint8_t*>(s.constData());
    const int maxRam = (header_[31] + 1) * 256;
    const int start = h[44] * 256 + h[45];
    int stop = h[46] * 256 + h[47];
    // A stop pointer right after the header means the data end exactly at the end of memory.
    if (stop == kHeaderBytes)
        stop = maxRam;
    if (start < stop)
        return s.mid(start, stop - start);
    // Wrapped data are returned in time order: from start to the end of memory, then from the
    // header to stop. With maxRam 63488, start 40000 and stop 1160, that is 23488 + 1000 bytes.
    return s.mid(start, maxRam - start) + s.mid(kHeaderBytes, stop - kHeaderBytes);
}

QStringList MemoryGenerator::rawText(int n) {
    const QByteArray bytes = data(n);
    const QByteArray& s = sectors_[static_cast<std::size_t>((n <= 0 ? current_ : n) - 1)];
    // The header line comes from the sector's own copy, not from header_, so an older sector shows
    // its own pointers.
    TLoggerHeader h{};
    std::copy_n(reinterpret_cast<const uint8_t*>(s.constData()), kHeaderBytes, h.begin());
    QStringList raw;
    raw << link::HexLineOfHeader(h);
    link::AppendRawDataLines(raw, bytes);
    return raw;
}

// ---------------------------------------------------------------------------------------------------------
// Readings and encoding

MemoryGenerator::Reading MemoryGenerator::readingAt(const Layout& l, const QDateTime& t, int bank) {
    // One reading for a wake-up. Bank 2 takes channels 9 to 16 through the offset, and snapshots
    // taken at the same time differ by 0.25 s per index.
    Reading r;
    const int64_t secs = Seconds(t);
    double when = static_cast<double>(secs);
    if (l.mode == RecordingKind::Snapshot)
        when += 0.25 * static_cast<double>(snapshotIndex_);
    const int offset = bank == 2 ? 8 : 0;
    r.analog.assign(26, -1);
    for (int j : l.analog) {
        const bool five =
            l.d.Analog5VoltScale[static_cast<std::size_t>(l.d.DoublePrecision ? j : j + offset)];
        const double scale = five ? 5.0 : 2.5;
        std::optional<double> fromSource;
        if (voltsSource_)
            fromSource = voltsSource_(seed_, j + offset, when, scale);
        const double v = fromSource ? *fromSource : GroundVolts(seed_, j + offset, when, scale);
        int raw;
        // Double-precision values stay below 32767 and even, because encode stores the low byte
        // shifted right by one. 12345 becomes 12344 (0x3038) and is stored as 0x30, 0x1C.
        if (l.d.DoublePrecision)
            raw = std::clamp(static_cast<int>(std::lround(v / scale * 32767.0)), 0, 32766) & ~1;
        else
            raw = std::clamp(static_cast<int>(std::lround(v / scale * 127.0)), 0, 127);
        r.analog[static_cast<std::size_t>(j)] = raw;
    }
    r.accumulators.assign(8, -1);
    for (int i : l.accumulators) {
        // Tipping-bucket style counts: mostly none, sometimes a few.
        const double u = Noise(seed_, 2000 + static_cast<uint64_t>(i + 10 * bank), secs);
        // 70 % of the counts are zero, the rest run from 0 to 19.
        r.accumulators[static_cast<std::size_t>(i)] = u < 0.7 ? 0 : static_cast<int>((u - 0.7) / 0.3 * 20.0);
    }
    if (l.strobeBytes > 0) {
        uint32_t& count = strobe_[static_cast<std::size_t>(bank)];
        std::optional<int> pulses;
        if (pulseSource_)
            pulses = pulseSource_(seed_, when, std::max(1, l.intervalS));
        const auto added =
            pulses ? static_cast<uint32_t>(std::max(0, *pulses))
                   : static_cast<uint32_t>(30.0 * Noise(seed_, 3000 + static_cast<uint64_t>(bank), secs));
        // The strobe count accumulates per bank across wake-ups and wraps at StrobeLimit.
        count = static_cast<uint32_t>((count + added) % static_cast<uint32_t>(StrobeLimit(l.strobeBytes)));
        r.strobe = static_cast<int>(count);
    }
    if (l.parallels) {
        int p = 0;
        for (int b = 1; b < 7; ++b)
            if (Noise(seed_, 4000 + static_cast<uint64_t>(b), secs / 3600) < 0.5)
                p |= 1 << b;
        if (l.mux)
            p |= bank == 1 ? 1 : 0;
        else if (Noise(seed_, 4000, secs / 3600) < 0.5)
            p |= 1;
        r.parallel = p;
    }
    return r;
}

QByteArray MemoryGenerator::encode(const Layout& l, const Reading& r) const {
    // The byte order is analog channels, accumulators, strobe, parallel, and must stay in step
    // with layout().
    QByteArray b;
    for (int j : l.analog) {
        const int raw = r.analog[static_cast<std::size_t>(j)];
        if (l.d.DoublePrecision) {
            b.append(static_cast<char>(raw >> 8));
            b.append(static_cast<char>((raw & 0xFF) >> 1));
        } else {
            b.append(static_cast<char>(raw));
        }
    }
    for (int i : l.accumulators)
        b.append(static_cast<char>(r.accumulators[static_cast<std::size_t>(i)]));
    if (l.strobeBytes == 4) {
        const int c = r.strobe;
        // Two decimal digits per byte: 12345678 is stored as 12, 34, 56, 78.
        for (int div : {1000000, 10000, 100, 1})
            b.append(static_cast<char>(c / div % 100));
    } else if (l.strobeBytes == 2) {
        b.append(static_cast<char>(r.strobe / 100));
        b.append(static_cast<char>(r.strobe % 100));
    } else if (l.strobeBytes == 1) {
        b.append(static_cast<char>(r.strobe));
    }
    if (l.parallels)
        b.append(static_cast<char>(r.parallel));
    return b;
}

RecordTruth MemoryGenerator::truthOf(const Layout&, const Reading& r, const QDateTime& t, RecordKind kind,
                                     int bank) const {
    RecordTruth truth;
    truth.time = t;
    truth.kind = kind;
    truth.bank = bank;
    truth.analog = r.analog;
    truth.accumulators = r.accumulators;
    truth.strobe = r.strobe;
    truth.parallel = r.parallel;
    return truth;
}

QByteArray MemoryGenerator::stampBytes(const QDateTime& t, bool withYear) const {
    QByteArray b;
    if (withYear) {
        const int y = t.date().year();
        // Years from 2000 on are stored as 128 plus the offset, so 2024 gives 152; earlier years
        // give y - 1772, so 1999 gives 227.
        b.append(static_cast<char>(y >= 2000 ? 128 + y - 2000 : y - 1772));
    }
    for (int v : {t.date().month(), t.date().day(), t.time().hour(), t.time().minute(), t.time().second()})
        b.append(static_cast<char>(Marked(v)));
    return b;
}

QByteArray MemoryGenerator::startStamp(const Layout& l, const QDateTime& t) const {
    return stampBytes(t, l.sixMarkers);
}

// ---------------------------------------------------------------------------------------------------------
// Recording

void MemoryGenerator::restart(const QDateTime& firstRecord) {
    // Starts a new recording in the current sector, discarding what it held. The truth of all
    // sectors is cleared too, so truth() lists only the new recording.
    const Layout l = layout();
    // The date and time fields are taken as UTC, whatever zone firstRecord had.
    const QDateTime first = QDateTime(firstRecord.date(), firstRecord.time(), Qt::UTC);
    next_ = l.mode == RecordingKind::Snapshot ? first : SnapToGrid(first, l.intervalS);
    stopped_ = false;
    wrapped_ = false;
    first_ = true;
    forceFullStamp_ = false;
    snapshotIndex_ = 0;
    prnCount_ = 0;
    for (Period& p : periods_)
        p = Period{};
    strobe_.assign(3, 0);
    startSector_ = current_;
    for (SectorState& s : state_)
        s.units.clear();
    // The bit stays clear until the first snapshot is written, at which point step() sets it.
    if (l.mode == RecordingKind::Snapshot)
        header_[30] &= static_cast<uint8_t>(~0x10);
    openSector(l, current_, next_);
}

void MemoryGenerator::openSector(const Layout& l, int n, const QDateTime& stampTime) {
    // Erases the recording area of sector n and writes the start stamp and the two end marks. stop
    // is set after the stamp, so the next group overwrites the marks.
    current_ = n;
    // The notepads behind the recording memory survive a new recording.
    QByteArray& s = sectors_[static_cast<std::size_t>(n - 1)];
    const int maxRam = (header_[31] + 1) * 256;
    // Only the recording area up to maxRam is erased; the notepad bytes behind it are kept.
    s.replace(0, maxRam, QByteArray(maxRam, static_cast<char>(0xFF)));
    SectorState& st = state_[static_cast<std::size_t>(n - 1)];
    st = SectorState{};
    st.used = true;
    const QByteArray stamp = startStamp(l, stampTime);
    writeLogical(0, stamp);
    st.stop = stamp.size();
    writeLogical(st.stop, QByteArray(2, static_cast<char>(kMark)));
    syncHeader();
}

bool MemoryGenerator::makeRoom(const Layout& l, int bytes, const QDateTime& stampTime) {
    SectorState* s = &state_[static_cast<std::size_t>(current_ - 1)];
    const int len = dataLength();
    // The two end marks must fit as well. With length 63328, start 0 and stop 63300, a 30-byte
    // group needs 63332 and does not fit.
    const bool fits = s->stop + bytes + 2 - s->start <= len;
    if (fits)
        return true;
    // With stop-on-full set, the caller stops recording instead of overwriting.
    if (l.d.StopOnMemFull)
        return false;
    if (usableSectors() > 1) {
        // Sector by sector: the next sector starts afresh; when it is the oldest, its data are lost.
        syncHeader();
        // The ring runs over the usable sectors; with three usable sectors, sector 3 is followed
        // by sector 1.
        const int next = current_ % usableSectors() + 1;
        // Overwriting the oldest sector moves the oldest one forward and marks the memory as
        // wrapped.
        if (next == startSector_) {
            startSector_ = startSector_ % usableSectors() + 1;
            wrapped_ = true;
        }
        openSector(l, next, stampTime);
        s = &state_[static_cast<std::size_t>(current_ - 1)];
        // A group larger than a whole sector still fails here.
        return s->stop + bytes + 2 - s->start <= len;
    }
    // Circular: drop the oldest groups and put a start stamp right before the oldest one kept.
    if (s->units.empty())
        return false; // memory whose groups are unknown (loaded from an image) is not overwritten
    // Groups are dropped oldest first until the new group fits. start moves to stampLen bytes
    // before the oldest kept group's anchor, where a full stamp is written. For an exception group
    // the anchor lies after its partial stamp, so the full stamp covers that partial stamp too.
    const int stampLen = l.sixMarkers ? 6 : 5;
    while (s->stop + bytes + 2 - s->start > len) {
        s->units.pop_front();
        if (s->units.empty())
            return false;
        wrapped_ = true;
        s->start = s->units.front().anchor - stampLen;
    }
    writeLogical(s->start, stampBytes(s->units.front().stampTime, l.sixMarkers));
    return true;
}

bool MemoryGenerator::writeGroup(const Layout& l, Group g) {
    // A group that cannot be placed stops the recording for good; the header is synced so it shows
    // the stop bit.
    if (!makeRoom(l, static_cast<int>(g.bytes.size()), g.stampTime)) {
        stopped_ = true;
        syncHeader();
        return false;
    }
    SectorState& s = state_[static_cast<std::size_t>(current_ - 1)];
    Unit u;
    // The unit records where the group starts and where its readings start, for later circular
    // overwriting, and every record is tagged with the sector that holds it.
    u.start = s.stop;
    u.anchor = s.stop + g.anchor;
    u.stampTime = g.stampTime;
    u.records = std::move(g.records);
    for (RecordTruth& r : u.records)
        r.sector = current_;
    writeLogical(s.stop, g.bytes);
    s.stop += g.bytes.size();
    writeLogical(s.stop, QByteArray(2, static_cast<char>(kMark)));
    s.units.push_back(std::move(u));
    syncHeader();
    return true;
}

void MemoryGenerator::addPeriodReading(const Layout& l, const Reading& r, const QDateTime& t, Group& g) {
    // Feeds one PRN reading into the MIN, MAX and AVG periods. Each enabled kind skips the first
    // delay readings, then collects count readings and writes one aggregate record, stamped with
    // this time, into the same group. With delay 2 and count 96, PRN 3 to 98 make the first
    // period.
    const bool enabled[3] = {l.d.Minimum, l.d.Maximum, l.d.Average};
    const int delays[3] = {l.d.MinDelay, l.d.MaxDelay, l.d.AvgDelay};
    const int counts[3] = {l.d.MinCount, l.d.MaxCount, l.d.AvgCount};
    for (int k = 0; k < 3; ++k) {
        if (!enabled[k] || counts[k] <= 0 || prnCount_ <= delays[k])
            continue;
        Period& p = periods_[k];
        p.readings.push_back(r);
        if (static_cast<int>(p.readings.size()) < counts[k])
            continue;
        // The aggregate starts as a copy of the latest reading, so any field not combined below
        // keeps that reading's value.
        Reading agg = r;
        auto combine = [&](auto field) {
            std::vector<int> values;
            for (const Reading& x : p.readings)
                values.push_back(field(x));
            if (k == 0)
                return *std::min_element(values.begin(), values.end());
            if (k == 1)
                return *std::max_element(values.begin(), values.end());
            double sum = 0;
            for (int v : values)
                sum += v;
            // The average is rounded to the nearest whole number, with halves away from zero.
            return static_cast<int>(std::lround(sum / static_cast<double>(values.size())));
        };
        for (int j : l.analog) {
            int v = combine([j](const Reading& x) { return x.analog[static_cast<std::size_t>(j)]; });
            if (l.d.DoublePrecision)
                v &= ~1;
            agg.analog[static_cast<std::size_t>(j)] = v;
        }
        for (int i : l.accumulators)
            agg.accumulators[static_cast<std::size_t>(i)] =
                combine([i](const Reading& x) { return x.accumulators[static_cast<std::size_t>(i)]; });
        if (l.strobeBytes > 0)
            agg.strobe = combine([](const Reading& x) { return x.strobe; });
        if (l.parallels)
            agg.parallel = combine([](const Reading& x) { return x.parallel; });
        // The stamp carries the time of the record just taken, so the next record follows it by one interval.
        g.bytes.append(static_cast<char>(kMinStamp + k));
        g.bytes.append(stampBytes(t, false));
        g.bytes.append(encode(l, agg));
        g.records.push_back(truthOf(l, agg, t, static_cast<RecordKind>(k + 1), 1));
        p.readings.clear();
    }
}

// One wake-up. The stamp depends on the case: a power cut gets a full stamp, a new day gets FF
// plus month and day, exception recording gets the changed time fields, and plain timed readings
// get none. Exception recording skips about 70 % of wake-ups unless the wake-up is the first, a
// day change or a power cut. Returns false once recording has stopped.
bool MemoryGenerator::step(bool afterPowerCut) {
    if (stopped_)
        return false;
    const Layout l = layout();
    // Without a start time, recording begins at the next grid point after the current wall clock.
    if (!next_.isValid())
        next_ = SnapToGrid(QDateTime::currentDateTimeUtc(), l.intervalS);
    const QDateTime t = next_;
    const bool snapshot = l.mode == RecordingKind::Snapshot;
    const bool dayChange = !snapshot && !first_ && t.date() != lastDate_;
    const bool power = afterPowerCut && !first_ && !snapshot;
    if (l.mode == RecordingKind::Exception && !first_ && !dayChange && !power &&
        Noise(seed_, 5000, Seconds(t)) >= kExceptionChance) {
        next_ = NextGrid(t, l.intervalS);
        return true;
    }

    Group g;
    g.stampTime = t;
    if (power) {
        g.bytes.append(stampBytes(t, l.sixMarkers));
    } else if (dayChange) {
        // On 1 May this writes FF 85 81.
        g.bytes.append(static_cast<char>(kMark));
        g.bytes.append(static_cast<char>(Marked(t.date().month())));
        g.bytes.append(static_cast<char>(Marked(t.date().day())));
    } else if (l.exceptionStamps && !first_) {
        // Only what changed since the previous record: second; minute and second; or all three.
        QByteArray stamp;
        const QTime now = t.time(), before = lastRecord_.time();
        if (forceFullStamp_ || now.hour() != before.hour())
            stamp.append(static_cast<char>(Marked(now.hour())));
        if (forceFullStamp_ || now.hour() != before.hour() || now.minute() != before.minute())
            stamp.append(static_cast<char>(Marked(now.minute())));
        stamp.append(static_cast<char>(Marked(now.second())));
        g.bytes.append(stamp);
        g.anchor = static_cast<int>(stamp.size());
    }
    // A multiplexed logger writes both banks in one group under one stamp.
    for (int bank = 1; bank <= (l.mux ? 2 : 1); ++bank) {
        const Reading r = readingAt(l, t, bank);
        g.bytes.append(encode(l, r));
        RecordTruth truth = truthOf(l, r, t, RecordKind::PRN, bank);
        truth.afterPowerCut = power;
        g.records.push_back(std::move(truth));
        // Period statistics are kept only for single-bank timed recording.
        if (bank == 1 && !l.mux && l.mode == RecordingKind::Timed) {
            ++prnCount_;
            addPeriodReading(l, r, t, g);
        }
    }
    // When the group is not written, none of the state below changes, so a stopped generator keeps
    // the time of its last record.
    if (!writeGroup(l, std::move(g)))
        return false;
    first_ = false;
    forceFullStamp_ = false;
    lastDate_ = t.date();
    lastRecord_ = t;
    header_[13] = static_cast<uint8_t>(t.time().hour());
    header_[14] = static_cast<uint8_t>(t.time().minute());
    header_[15] = static_cast<uint8_t>(t.time().second());
    // Snapshots keep next_, so repeated steps record the same time with a growing index.
    if (snapshot) {
        ++snapshotIndex_;
        header_[30] |= 0x10;
    } else {
        next_ = NextGrid(t, l.intervalS);
    }
    syncHeader();
    return true;
}

bool MemoryGenerator::record(int wakeups, int powerCuts) {
    // Runs a number of wake-ups with power cuts at wake-ups drawn from a generator seeded from
    // seed_, so the same seed repeats the same cuts. The set keeps the cuts distinct, and the try
    // limit ends the loop when no new one turns up. Each cut skips several grid points before its
    // step.
    SimRandom rng(seed_ ^ 0x5EED);
    std::set<int> cuts;
    const bool snapshot = layout().mode == RecordingKind::Snapshot;
    if (!snapshot && wakeups > 1)
        for (int tries = 0;
             static_cast<int>(cuts.size()) < std::min(powerCuts, wakeups - 1) && tries < 100000; ++tries)
            cuts.insert(1 + static_cast<int>(rng.below(static_cast<uint32_t>(wakeups - 1))));
    const int interval = layout().intervalS;
    for (int i = 0; i < wakeups; ++i) {
        const bool cut = cuts.count(i) > 0;
        if (cut) {
            // The outage swallows a few wake-ups.
            const int missed = 1 + static_cast<int>(rng.below(8));
            for (int k = 0; k < missed; ++k)
                next_ = NextGrid(next_, interval);
        }
        if (!step(cut))
            return false;
    }
    return true;
}

bool MemoryGenerator::recordUntilWrapped(int extra) {
    // Enough wake-ups to fill every usable sector twice over is a safe upper bound.
    const int64_t limit = static_cast<int64_t>(usableSectors()) * dataLength() * 2 + 1000;
    for (int64_t i = 0; i < limit && !wrapped_; ++i)
        if (!step())
            return false;
    return record(extra);
}

// ---------------------------------------------------------------------------------------------------------
// Truth

std::vector<RecordTruth> MemoryGenerator::truth() const {
    // Walks the ring from the oldest sector to the current one, so records come out in recording
    // order. k ends the walk after one lap even when the current sector is not reached.
    std::vector<RecordTruth> out;
    const int usable = usableSectors();
    for (int k = 0, n = startSector_;; ++k, n = n % usable + 1) {
        for (const Unit& u : state_[static_cast<std::size_t>(n - 1)].units)
            out.insert(out.end(), u.records.begin(), u.records.end());
        if (n == current_ || k >= usable)
            break;
    }
    return out;
}

QString MemoryGenerator::truthCsv() const {
    // Columns are fixed at 25 analog channels and 7 accumulators, whatever the model. A value of
    // -1, meaning unused, and any index past the end of a record's vectors both leave the cell
    // empty.
    QStringList lines;
    QStringList heading = {"index", "time", "kind", "bank", "sector", "power_cut"};
    for (int j = 1; j <= 25; ++j)
        heading << QStringLiteral("analog%1").arg(j);
    for (int i = 1; i <= 7; ++i)
        heading << QStringLiteral("accum%1").arg(i);
    heading << "strobe"
            << "parallel";
    lines << heading.join(',');
    const std::vector<RecordTruth> records = truth();
    auto cell = [](int v) { return v < 0 ? QString() : QString::number(v); };
    for (std::size_t n = 0; n < records.size(); ++n) {
        const RecordTruth& r = records[n];
        QStringList row = {QString::number(n),        r.time.toString(Qt::ISODate).left(19),
                           KindName(r.kind),          QString::number(r.bank),
                           QString::number(r.sector), r.afterPowerCut ? "1" : "0"};
        for (int j = 1; j <= 25; ++j)
            row << cell(static_cast<std::size_t>(j) < r.analog.size() ? r.analog[static_cast<std::size_t>(j)]
                                                                      : -1);
        for (int i = 1; i <= 7; ++i)
            row << cell(static_cast<std::size_t>(i) < r.accumulators.size()
                            ? r.accumulators[static_cast<std::size_t>(i)]
                            : -1);
        row << cell(r.strobe) << cell(r.parallel);
        lines << row.join(',');
    }
    return lines.join("\r\n") + "\r\n";
}

} // namespace tarvik::sim
