// The recorded-memory generator: exact bytes of small recordings, and for every recording mode a walk of
// the image by the decoder's rules that must give back the generator's truth.
#include "MemoryGenerator.h"

#include "link/LoggerHWInterface.h"

#include <gtest/gtest.h>

#include <optional>

using namespace tarvik::sim;
using tarvik::link::QKDecodeLoggerHeader;
using tarvik::link::TLoggerHeader;

namespace {

// Keeps the date and time as written and treats them as UTC, so comparisons do not depend on the
// local zone.
QDateTime At(const char* iso) {
    const QDateTime t = QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// The bytes a record with these readings must have.
QByteArray Encoded(const RecordTruth& r, bool doublePrecision, int strobeBytes) {
    QByteArray b;
    // Index 0 is not used and a negative reading means an inactive channel. Double precision
    // writes the high byte and then the low byte shifted right once, e.g. 0x1234 gives 0x12, 0x1A.
    // A four-byte strobe splits into two-digit groups, 12345678 giving 12, 34, 56, 78, and two
    // bytes give 1234 as 12, 34; the parallel byte comes last.
    for (std::size_t j = 1; j < r.analog.size(); ++j) {
        const int v = r.analog[j];
        if (v < 0)
            continue;
        if (doublePrecision)
            b += Bytes({v >> 8, (v & 0xFF) >> 1});
        else
            b += Bytes({v});
    }
    for (std::size_t i = 1; i < r.accumulators.size(); ++i)
        if (r.accumulators[i] >= 0)
            b += Bytes({r.accumulators[i]});
    if (strobeBytes == 4)
        b += Bytes({r.strobe / 1000000 % 100, r.strobe / 10000 % 100, r.strobe / 100 % 100, r.strobe % 100});
    else if (strobeBytes == 2)
        b += Bytes({r.strobe / 100, r.strobe % 100});
    else if (strobeBytes == 1)
        b += Bytes({r.strobe});
    if (r.parallel >= 0)
        b += Bytes({r.parallel});
    return b;
}

// One record as Walk reads it: the time given to it, the mark that came before it, the bank from
// its last byte, whether a power-cut stamp came before it, and its raw bytes.
struct Walked {
    QDateTime time;
    RecordKind kind;
    int bank;
    bool power;
    QByteArray bytes;
};

// Reads an image the way the raw-data decoder does: start stamp, marks and stamps before each record,
// time steps per mode, record stamps in exception data, two banks per line when multiplexed.
std::vector<Walked> Walk(const QByteArray& image, const TLoggerHeader& header, int year) {
    const auto d = QKDecodeLoggerHeader(header);
    // The record size adds one or two bytes per active analog channel, one per enabled accumulator
    // (6 and 7 only without overflow), four, two or one strobe bytes, and one parallel byte.
    const int total = d.IsVDLogger ? 25 : d.IsRBLogger ? 11 : 8;
    int size = 0;
    for (int j = 1; j <= total; ++j)
        size += d.AnalogActive[static_cast<std::size_t>(j)] ? (d.DoublePrecision ? 2 : 1) : 0;
    for (int i = 1; i <= 7; ++i)
        size += d.AccumEnabled && d.AccumActive[static_cast<std::size_t>(i)] && (i <= 5 || !d.AccumOverflow);
    if (d.StrobeAccumEnabled)
        size += d.AccumOverflow ? 4 : d.AccumActive[8] ? 2 : 1;
    size += d.ParallelsEnabled;
    // RB and VD loggers with firmware newer than 4.1 open with a sixth, year byte before the
    // five-byte start stamp.
    const bool six =
        (d.IsRBLogger || d.IsVDLogger) && (d.MajorVersion > 4 || (d.MajorVersion == 4 && d.MinorVersion > 1));
    const bool timed = d.RecordingMode == 0;
    const bool exception = d.RecordingMode == 1;
    const bool mux = d.ReadingsPerWakeup >= 2;
    const int rate = d.SampleRate.Hour * 3600 + d.SampleRate.Min * 60 + d.SampleRate.Sec;

    qsizetype pos = 0;
    // Past the end of the image next() returns 0xFF, so running out reads as the 255, 255 end mark
    // and the walk stops there.
    auto next = [&]() { return pos < image.size() ? static_cast<uint8_t>(image[pos++]) : 0xFF; };
    // Stamp bytes have bit 7 set but stay below 240, where the marks begin.
    auto stamped = [](int b) { return b >= 128 && b <= 239; };
    if (six) {
        const int y = next();
        // 159 gives 2000 + 31 = 2031, as in SixMarkerStampAndFieldOrder; bytes from 198 up count
        // from 1970.
        year = y <= 197 ? 2000 + y - 128 : y + 1772;
    }
    const int mo = next() - 128, dd = next() - 128, hh = next() - 128, mi = next() - 128, ss = next() - 128;
    QDateTime t(QDate(year, mo, dd), QTime(hh, mi, ss), Qt::UTC);
    // In timed mode each record adds one interval in pass 1, so the clock starts one interval
    // early and the first record lands on the stamp.
    if (timed)
        t = t.addSecs(-rate);
    bool firstException = exception;
    std::vector<Walked> out;
    for (;;) {
        bool power = false;
        for (int pass = 1; pass <= (mux ? 2 : 1); ++pass) {
            RecordKind kind = RecordKind::PRN;
            int b = next();
            // 255 followed by 255 ends the data, and 255 followed by month and day starts a new
            // day at midnight; 240-242 give the record kind (1-3) and a five-byte stamp; 243-254
            // are skipped.
            while (b >= 240) {
                if (b == 255) {
                    const int m = next();
                    if (m == 255)
                        return out;
                    const int day = next() - 128;
                    int y = t.date().year();
                    // A month lower than the current one means the year turned: a mark with
                    // January read in December moves to the next year.
                    if (m - 128 < t.date().month())
                        ++y;
                    t = QDateTime(QDate(y, m - 128, day), QTime(0, 0), Qt::UTC);
                    if (timed)
                        t = t.addSecs(-rate);
                    firstException = exception;
                } else if (b <= 242) {
                    kind = static_cast<RecordKind>(b - 239);
                    const int m = next() - 128, day = next() - 128, h = next() - 128, n = next() - 128,
                              s = next() - 128;
                    t = QDateTime(QDate(t.date().year(), m, day), QTime(h, n, s), Qt::UTC);
                    if (timed)
                        t = t.addSecs(-rate);
                    firstException = exception;
                }
                b = next();
            }
            // Six stamp bytes make a power-cut stamp with a year (below 70 counts as 2000s); five
            // make one without and give the sixth back as data; otherwise pos goes back to just
            // after b, and the exception branch below reads b again.
            if (stamped(b)) {
                const qsizetype after = pos;
                QList<int> v{b};
                for (int k = 0; k < 5 && pos < image.size(); ++k)
                    v << static_cast<uint8_t>(image[pos++]);
                if (v.size() == 6 && std::all_of(v.begin(), v.end(), stamped)) {
                    const int y = v[0] - 128;
                    t = QDateTime(QDate(y < 70 ? 2000 + y : 1900 + y, v[1] - 128, v[2] - 128),
                                  QTime(v[3] - 128, v[4] - 128, v[5] - 128), Qt::UTC);
                    power = true;
                } else if (std::all_of(v.begin(), v.begin() + 5, stamped)) {
                    t = QDateTime(QDate(t.date().year(), v[0] - 128, v[1] - 128),
                                  QTime(v[2] - 128, v[3] - 128, v[4] - 128), Qt::UTC);
                    pos -= 1;
                    power = true;
                } else {
                    pos = after;
                }
                // A timed record after a power-cut stamp still adds an interval in pass 1, so the
                // clock steps back one first.
                if (power && timed)
                    t = t.addSecs(-rate);
            } else {
                // A byte outside the stamp range is the first byte of the record, so it is put
                // back.
                --pos;
            }
            // Time advances only in pass 1, so both banks of a multiplexed wakeup share one time.
            if (pass == 1) {
                if (timed) {
                    t = t.addSecs(rate);
                } else if (exception && !firstException) {
                    --pos;
                    const int b1 = next(), b2 = next(), b3 = next();
                    const int len = (b2 & 0x80) && (b3 & 0x80) ? 3 : (b2 & 0x80) ? 2 : 1;
                    pos -= 3 - len;
                    const QTime was = t.time();
                    const QTime now = len == 3   ? QTime(b1 - 128, b2 - 128, b3 - 128)
                                      : len == 2 ? QTime(was.hour(), b1 - 128, b2 - 128)
                                                 : QTime(was.hour(), was.minute(), b1 - 128);
                    t = QDateTime(t.date(), now, Qt::UTC);
                }
                // Only the first record after a stamp or mark takes that stamp's time without time
                // bytes.
                firstException = false;
            }
            // A record cut off by the end of the image is not reported.
            if (pos + size > image.size())
                return out;
            const QByteArray record = image.mid(pos, size);
            pos += size;
            // When multiplexed, a last byte with its low bit clear marks bank 2; 0x34 gives bank
            // 2, 0x35 bank 1.
            const int bank = mux && (static_cast<uint8_t>(record.back()) & 1) == 0 ? 2 : 1;
            out.push_back({t, kind, bank, power, record});
        }
    }
}

void ExpectWalkMatchesTruth(const QByteArray& image, const TLoggerHeader& header, int year,
                            const std::vector<RecordTruth>& truth) {
    // The strobe width follows the same rule Walk uses for its record size, so the expected bytes
    // have the length the walk cuts.
    const auto d = QKDecodeLoggerHeader(header);
    const int strobe = d.StrobeAccumEnabled ? (d.AccumOverflow ? 4 : d.AccumActive[8] ? 2 : 1) : 0;
    const std::vector<Walked> walked = Walk(image, header, year);
    ASSERT_EQ(walked.size(), truth.size());
    for (std::size_t i = 0; i < truth.size(); ++i) {
        SCOPED_TRACE(testing::Message()
                     << "record " << i << " at " << truth[i].time.toString().toStdString());
        EXPECT_EQ(walked[i].time, truth[i].time);
        EXPECT_EQ(walked[i].kind, truth[i].kind);
        EXPECT_EQ(walked[i].bank, truth[i].bank);
        EXPECT_EQ(walked[i].power, truth[i].afterPowerCut);
        // Comparing hex strings makes a mismatch print readable bytes.
        EXPECT_EQ(walked[i].bytes.toHex(), Encoded(truth[i], d.DoublePrecision, strobe).toHex());
    }
}

// --------------------------------------------------------------------------------------------------------

TEST(MemoryGenerator, TimedRecordsAroundMidnightByteForByte) {
    // A Gen1 logger opens with no year byte, so the start stamp is the five bytes checked below.
    LoggerConfig c;
    c.channels = {1, 2};
    c.doublePrecision = false;
    MemoryGenerator g(MakeHeader(c), 3);
    g.restart(At("2024-05-01T23:20:00")); // snapped to the 15-minute grid: 23:30
    ASSERT_TRUE(g.record(3));
    const auto truth = g.truth();
    ASSERT_EQ(truth.size(), 3u);
    EXPECT_EQ(truth[0].time, At("2024-05-01T23:30:00"));
    EXPECT_EQ(truth[2].time, At("2024-05-02T00:00:00"));
    // 0x85 0x81 0x97 0x9E 0x80 is 128 plus 5, 1, 23, 30, 0, the stamp for 1 May 23:30:00; 0xFF
    // 0x85 0x82 is the day mark for 2 May before the midnight record.
    const QByteArray expected = Bytes({0x85, 0x81, 0x97, 0x9E, 0x80}) + Encoded(truth[0], false, 0) +
                                Encoded(truth[1], false, 0) + Bytes({0xFF, 0x85, 0x82}) +
                                Encoded(truth[2], false, 0);
    EXPECT_EQ(g.data().toHex(), expected.toHex());
    // Recorded data begin right after the 160-byte header copy.
    EXPECT_EQ(g.startPointer(), 160);
    EXPECT_EQ(g.stopPointer(), 160 + expected.size());
    // The end mark follows the newest record; the header copy leads the memory.
    const QByteArray& memory = g.sector(1);
    // The two 0xFF right after the stop pointer are the end mark Walk stops at.
    EXPECT_EQ(memory.mid(g.stopPointer(), 2), Bytes({0xFF, 0xFF}));
    EXPECT_EQ(memory.left(160), QByteArray(reinterpret_cast<const char*>(g.header().data()), 160));
    EXPECT_EQ(g.header()[13], 0); // last recording 00:00:00
}

TEST(MemoryGenerator, SixMarkerStampAndFieldOrder) {
    LoggerConfig c;
    c.model = LoggerModel::VD;
    c.channels = {2, 25};
    c.accumulators = {1, 3};
    c.strobeBytes = 2;
    c.parallels = true;
    MemoryGenerator g(MakeHeader(c), 5);
    g.restart(At("2031-12-31T10:00:00"));
    ASSERT_TRUE(g.record(2));
    const auto truth = g.truth();
    ASSERT_EQ(truth.size(), 2u);
    // Channel 1 is not among the channels, so its reading is -1 and Encoded leaves it out.
    EXPECT_EQ(truth[0].analog[1], -1);
    EXPECT_GE(truth[0].analog[25], 0);
    EXPECT_EQ(truth[0].analog[25] % 2, 0) << "double precision keeps 15 bits, the lowest one dropped";
    // Two strobe bytes of two decimal digits each hold at most 9999.
    EXPECT_LT(truth[0].strobe, 10000);
    const QByteArray record = Encoded(truth[1], true, 2);
    // Two double-precision channels, two accumulators, two strobe bytes and one parallel byte.
    EXPECT_EQ(record.size(), 2 + 2 + 2 + 2 + 1);
    // The six-byte start stamp is year 2031, 31 December, 10:00:00, and the two records follow it
    // with nothing between them.
    EXPECT_EQ(g.data().toHex(), (Bytes({128 + 31, 128 + 12, 128 + 31, 128 + 10, 128, 128}) +
                                 Encoded(truth[0], true, 2) + record)
                                    .toHex());
}

// The instantiation below fills these fields by position, so the order matters; a case names only
// what differs from the defaults before its last given field.
struct ModeCase {
    const char* name;
    LoggerModel model = LoggerModel::Gen1;
    RecordingKind mode = RecordingKind::Timed;
    int intervalS = 900;
    int records = 300;
    int powerCuts = 0;
    bool minMaxAvg = false;
    bool doublePrecision = true;
    int strobeBytes = 0;
    bool parallels = false;
    int firmwareMinor = 2;
    int memorySize = 0;
    bool wrap = false;
};

// Makes gtest show the case name instead of the raw bytes of the struct.
void PrintTo(const ModeCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoryGeneratorModes : public testing::TestWithParam<ModeCase> {};

TEST_P(MemoryGeneratorModes, DecoderWalkGivesTheTruth) {
    const ModeCase& m = GetParam();
    LoggerConfig c;
    c.model = m.model;
    c.mode = m.mode;
    c.intervalS = m.intervalS;
    c.minimum = c.maximum = c.average = m.minMaxAvg;
    c.minMaxAvgCount = 7;
    c.minMaxAvgDelay = 3;
    c.doublePrecision = m.doublePrecision;
    c.strobeBytes = m.strobeBytes;
    // Accumulators 1 and 2 are switched on only in the four-byte strobe case.
    c.accumulators = m.strobeBytes == 4 ? QList<int>{1, 2} : QList<int>{};
    c.parallels = m.parallels;
    c.firmwareMinor = m.firmwareMinor;
    c.memorySize = m.memorySize;
    // Only VD gets four explicit channels; other models keep the empty list.
    c.channels = m.model == LoggerModel::VD ? QList<int>{1, 9, 17, 25} : QList<int>{};
    MemoryGenerator g(MakeHeader(c), 11);
    g.restart(At("2023-12-31T21:07:00"));
    ASSERT_TRUE(g.record(m.records, m.powerCuts));
    // Each wrapped case first records a few records and then keeps recording until the memory
    // wraps.
    if (m.wrap) {
        ASSERT_TRUE(g.recordUntilWrapped(37));
        EXPECT_TRUE(g.wrapped());
        EXPECT_TRUE(g.header()[12] & 1) << "a wrapped memory reads as full";
    }
    const auto truth = g.truth();
    ASSERT_FALSE(truth.empty());
    // Five-marker stamps take the year from elsewhere: the first record's year here.
    ExpectWalkMatchesTruth(g.data(), g.header(), truth.front().time.date().year(), truth);
    int power = 0, stats = 0;
    for (const RecordTruth& r : truth) {
        power += r.afterPowerCut;
        stats += r.kind != RecordKind::PRN;
    }
    // The power-cut count is checked only without a wrap.
    if (m.powerCuts > 0 && !m.wrap) {
        EXPECT_EQ(power, m.powerCuts);
    }
    if (m.minMaxAvg) {
        EXPECT_GT(stats, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, MemoryGeneratorModes,
    testing::Values(ModeCase{"TimedGen1"},
                    ModeCase{"TimedSingleOddInterval", LoggerModel::Gen1, RecordingKind::Timed, 7 * 60, 500,
                             0, false, false},
                    ModeCase{"TimedVdMinMaxAvgStrobe", LoggerModel::VD, RecordingKind::Timed, 3600, 200, 0,
                             true, true, 2, true},
                    ModeCase{"TimedPowerCutsFiveMarkers", LoggerModel::RB, RecordingKind::Timed, 1800, 300, 4,
                             false, true, 1, false, 1},
                    ModeCase{"TimedPowerCutsSixMarkers", LoggerModel::VD, RecordingKind::Timed, 1800, 300, 4},
                    ModeCase{"ExceptionShortStamps", LoggerModel::RB, RecordingKind::Exception, 20, 2000, 0,
                             false, true, 0, false, 1},
                    ModeCase{"ExceptionPowerCuts", LoggerModel::VD, RecordingKind::Exception, 600, 800, 3},
                    ModeCase{"Snapshot", LoggerModel::VD, RecordingKind::Snapshot, 900, 40},
                    ModeCase{"Multiplexed", LoggerModel::Gen1Mux, RecordingKind::Timed, 900, 150},
                    ModeCase{"FourByteStrobe", LoggerModel::Gen1, RecordingKind::Timed, 600, 100, 0, false,
                             false, 4, true},
                    ModeCase{"WrappedTimed", LoggerModel::Gen1, RecordingKind::Timed, 900, 10, 0, true, true,
                             1, true, 2, 1024, true},
                    ModeCase{"WrappedExceptionSixMarkers", LoggerModel::VD, RecordingKind::Exception, 60, 10,
                             0, false, true, 0, false, 2, 1024, true},
                    ModeCase{"WrappedMultiplexed", LoggerModel::Gen1Mux, RecordingKind::Timed, 900, 10, 0,
                             false, true, 0, false, 2, 1280, true}),
    [](const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

// With 1024 bytes the recording wraps soon, so the oldest data start just above the newest.
TEST(MemoryGenerator, WrapKeepsAStartStampAtTheStartPointer) {
    LoggerConfig c;
    c.memorySize = 1024;
    MemoryGenerator g(MakeHeader(c), 2);
    g.restart(At("2024-01-01T00:00:00"));
    ASSERT_TRUE(g.recordUntilWrapped(5));
    const QByteArray& memory = g.sector(1);
    const int start = g.startPointer(), stop = g.stopPointer();
    EXPECT_LT(stop, start) << "the newest data sit below the oldest";
    // The data run from start to the end of memory and then from 160 to stop: start 900, stop 880
    // would give 124 + 720 = 844 bytes.
    EXPECT_EQ(g.data().size(), 1024 - start + stop - 160);
    EXPECT_LE(start - stop, 2 + 16 + 3 + 5) << "at most a record, a day mark and a stamp are lost to the gap";
    // The oldest data must open with a full five-byte stamp, so a wrapped download can find its
    // first record.
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(static_cast<uint8_t>(memory[start + i]) & 0x80) << "byte " << i << " of the oldest data";
    const auto truth = g.truth();
    const QByteArray stamp = memory.mid(start, 5);
    const QDateTime first = truth.front().time;
    EXPECT_EQ(stamp, Bytes({128 + first.date().month(), 128 + first.date().day(), 128 + first.time().hour(),
                            128 + first.time().minute(), 128 + first.time().second()}));
    // The raw text holds exactly the data between the pointers.
    const QStringList raw = g.rawText();
    QByteArray fromText;
    for (qsizetype i = 1; i < raw.size(); ++i)
        fromText += QByteArray::fromHex(raw[i].toLatin1());
    EXPECT_TRUE(fromText.startsWith(g.data()));
    // Everything after the data in the raw text is 0xFF padding.
    EXPECT_EQ(fromText.mid(g.data().size()).count(static_cast<char>(0xFF)),
              fromText.size() - g.data().size());
}

TEST(MemoryGenerator, StopOnFullKeepsTheOldestData) {
    LoggerConfig c;
    c.memorySize = 1024;
    c.stopOnFull = true;
    MemoryGenerator g(MakeHeader(c), 2);
    g.restart(At("2024-01-01T00:00:00"));
    // With stopOnFull, recording ends once memory is full and record() reports false instead of
    // overwriting.
    EXPECT_FALSE(g.record(200));
    EXPECT_TRUE(g.stopped());
    EXPECT_EQ(g.startPointer(), 160);
    // Stop lies within one record, a day mark and a stamp of the end of memory.
    EXPECT_GT(g.stopPointer(), 1024 - 2 - 16 - 3 - 1);
    EXPECT_TRUE(g.header()[12] & 1);
    // The oldest record is still the first one recorded.
    EXPECT_EQ(g.truth().front().time, At("2024-01-01T00:00:00"));
}

TEST(MemoryGenerator, SectorsFillInTurnAndWrapOverTheOldest) {
    LoggerConfig c;
    c.model = LoggerModel::VD;
    // The comment below: sectors 1-3 record, while the last is never used.
    c.sectors = 4; // sectors 1-3 record, the last is never used
    c.memorySize = 1024;
    c.channels = {1, 2, 3};
    MemoryGenerator g(MakeHeader(c), 9);
    g.restart(At("2024-03-01T00:00:00"));
    ASSERT_TRUE(g.record(350));
    EXPECT_EQ(g.currentSector(), 3);
    auto d = QKDecodeLoggerHeader(g.header());
    EXPECT_EQ(d.StartSector, 1);
    EXPECT_EQ(d.CurrentSector, 3);
    EXPECT_EQ(d.TotalSectors, 4);
    // Each sector's own header copy describes that sector; merged as a download merges them (later sectors
    // lose their start stamp), the data read back as the truth.
    QByteArray merged;
    for (int n = 1; n <= 3; ++n) {
        TLoggerHeader copy{};
        std::copy_n(reinterpret_cast<const uint8_t*>(g.sector(n).constData()), 160, copy.begin());
        const auto h = QKDecodeLoggerHeader(copy);
        EXPECT_EQ(h.CurrentSector, n);
        EXPECT_EQ(h.MemStartPointer, 160);
        // Sectors after the first drop their first six bytes, the start stamp, so the merged data
        // read on as one recording.
        merged += g.data(n).mid(n == 1 ? 0 : 6);
    }
    ExpectWalkMatchesTruth(merged, g.header(), 2024, g.truth());

    ASSERT_TRUE(g.record(200));
    d = QKDecodeLoggerHeader(g.header());
    EXPECT_TRUE(g.wrapped());
    // Once wrapped, the start sector follows the current one round sectors 1-3: current 3 gives 1,
    // current 2 gives 3.
    EXPECT_EQ(d.StartSector, d.CurrentSector % 3 + 1);
    EXPECT_EQ(g.truth().front().sector, d.StartSector);
}

TEST(MemoryGenerator, SameSeedSameMemory) {
    LoggerConfig c;
    c.model = LoggerModel::RB;
    c.mode = RecordingKind::Exception;
    c.intervalS = 300;
    // The same config each time; only the seed changes, and the memory and the truth table are
    // compared.
    auto run = [&](uint64_t seed) {
        MemoryGenerator g(MakeHeader(c), seed);
        g.restart(At("2024-06-01T08:00:00"));
        g.record(400, 2);
        return std::make_pair(g.sector(1), g.truthCsv());
    };
    EXPECT_EQ(run(4), run(4));
    EXPECT_NE(run(4).first, run(5).first);
}

TEST(MemoryGenerator, DecodedVoltsFollowTheDecoder) {
    // 127 * 256 + 127 * 2 is 32766, expected as 32766 / 32767 of 5.0; a raw 0 gives 0.00001, not
    // zero; a single-byte 127 gives 2.5.
    EXPECT_NEAR(DecodedVolts(127 * 256 + 127 * 2, true, true), 32766.0 / 32767.0 * 5.0, 1e-12);
    EXPECT_DOUBLE_EQ(DecodedVolts(0, true, false), 0.00001);
    EXPECT_DOUBLE_EQ(DecodedVolts(127, false, false), 2.5);
    EXPECT_DOUBLE_EQ(DecodedVolts(0, false, true), 0.00001);
}

} // namespace
