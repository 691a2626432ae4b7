// Raw download processing: headers, the memory image decoder, the year search, the CSV copy, wrong-bank
// removal and the time-zero text, on raw texts assembled from hand-made memory images.
#include "data/DataFileText.h"
#include "data/ProcessRaw.h"
#include "data/TbzText.h"
#include "link/LoggerHWInterface.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <locale>
#include <vector>

using namespace tarvik::data;
using tarvik::link::TLoggerHeader;

namespace {

// A logger configuration, as the header bytes carry it.
struct Config {
    // Also written to header byte 27, and any nonzero mask sets bit 0 of byte 16. Bit k-1 selects
    // channel k, so 0x05 gives ANALOG 1 and ANALOG 3.
    int analogMask = 0x03; // channels 1-8 active
    bool doublePrecision = false;
    int fiveVoltMask = 0;
    int accumMask = 0;
    bool accumEnabled = false;
    bool strobe = false; // strobe and strobe accumulator
    bool parallels = false;
    bool accumOverflow = false;
    int mode = 0;        // recording mode
    int exceptFlags = 0; // byte 21 bits 0-2
    int exceptChannels = 0;
    int minMaxAvg = 0; // byte 21 bits 3-5
    // Stored minus one in the top three bits of byte 30, so 2 becomes 0x20. A value of 2 makes
    // each line hold two readings headed ANALOG 1 and ANALOG 9, each with its PARALLEL column.
    int readingsPerWakeup = 1;
    // Sets 0x40 or 0x80 in byte 21. Together with major it decides the stamp layout, as
    // SixMarkerMux shows with its leading year byte.
    int model = 0; // 0 first generation, 1 RB, 2 VD
    int major = 0, minor = 0;
    // Recording interval in bytes 18-20. The default 00:15:00 is why successive expected lines
    // step by 15 minutes.
    int h = 0, m = 15, s = 0;
};

TLoggerHeader MakeHeader(const Config& c) {
    // Unset bytes stay zero. Byte 0 is the logger number shown as DATALOGGER #: 7, and the
    // description from byte 1 appears padded to 15 characters.
    TLoggerHeader h{};
    h[0] = 7;
    const char* desc = "SITE A";
    for (int i = 0; desc[i]; ++i)
        h[size_t(1 + i)] = uint8_t(desc[i]);
    // Byte 16 packs bit 0 for any analog channel, bit 1 for accumulators, bits 2 and 3 together
    // for the strobe, bit 4 for parallels, and the recording mode from bit 5 up.
    h[16] = uint8_t((c.analogMask ? 1 : 0) | (c.accumEnabled ? 2 : 0) | (c.strobe ? 4 | 8 : 0) |
                    (c.parallels ? 16 : 0) | (c.mode << 5));
    h[18] = uint8_t(c.h);
    h[19] = uint8_t(c.m);
    h[20] = uint8_t(c.s);
    // Byte 21 holds the exception flags in bits 0-2 and min/max/avg shifted into bits 3-5. It also
    // takes 0x40 for model 1 or 0x80 for model 2; model 0 sets neither bit.
    h[21] = uint8_t(c.exceptFlags | c.minMaxAvg << 3 | (c.model == 1 ? 0x40 : c.model == 2 ? 0x80 : 0));
    h[22] = uint8_t(c.exceptChannels);
    h[23] = c.doublePrecision ? 0x80 : 0;
    h[26] = uint8_t(c.fiveVoltMask);
    h[27] = uint8_t(c.analogMask);
    h[28] = uint8_t(c.accumMask);
    h[29] = c.accumOverflow ? 0x10 : 0;
    h[30] = uint8_t((c.readingsPerWakeup - 1) << 5);
    h[155] = uint8_t(c.major);
    h[156] = uint8_t(c.minor);
    return h;
}

// The raw text as a download writes it; `pad` false leaves out the closing "FF" padding.
QByteArray RawText(const Config& c, const std::vector<int>& memory, bool pad = true) {
    QByteArray bytes;
    for (int b : memory)
        bytes.append(char(b));
    // The header always becomes the first hex line. Memory goes through AppendRawDataLines, or,
    // without padding, out as one uppercase hex line, which lets a test end an image without an
    // end mark.
    QStringList lines{tarvik::link::HexLineOfHeader(MakeHeader(c))};
    if (pad)
        tarvik::link::AppendRawDataLines(lines, bytes);
    else
        lines << QString::fromLatin1(bytes.toHex().toUpper());
    // Lines are joined with CRLF, the last one terminated as well, then converted to Latin-1.
    return (lines.join("\r\n") + "\r\n").toLatin1();
}

// Stamp helpers: every field is stored as value + 128.
std::vector<int> Stamp(std::initializer_list<int> v) {
    // For example, Stamp({3, 4, 10, 0, 0}) gives 131, 132, 138, 128, 128, which decodes as 03/04
    // at 10:00:00.
    std::vector<int> out;
    for (int x : v)
        out.push_back(x + 128);
    return out;
}
std::vector<int> Cat(std::initializer_list<std::vector<int>> parts) {
    std::vector<int> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Two 255 bytes close a memory image. A 255 followed by month and day bytes is a day mark instead,
// as in the decode cases.
const std::vector<int> kEnd{255, 255};

TQKSensorFormat IdentityFormat() {
    TQKSensorFormat f;
    // Channels get names C1 to C25, which show in the header's name row. With coef[1] set to 1 the
    // expected values are the decoded volts: a single-precision byte b reads as b × 2.5 / 127, so
    // 10 gives 0.1969 and 127 gives 2.5000.
    for (int k = 1; k <= 25; ++k) {
        f.Channel[size_t(k)]->Name = QStringLiteral("C%1").arg(k);
        f.Channel[size_t(k)]->coef[1] = 1;
    }
    // The strobe's name is the one shown above both strobe columns in the headers.
    f.Strobe->Name = QStringLiteral("Rain");
    f.Strobe->coef[1] = 1;
    return f;
}

struct Output {
    bool ok = false;
    QString error;
    TLineList prn, min, max, avg, csv;
    bool removed = false;
    QStringList messages;
};

Output Process(const QByteArray& raw, const TRawProcessingOptions& o = {},
               const TQKSensorFormat& f = IdentityFormat(),
               QDateTime age = QDateTime(QDate(2024, 6, 1), QTime(12, 0))) {
    // Runs the whole conversion on one raw text. It gathers the five streams, the success flag,
    // the error text, the bank-removal flag and every message sent to the callback.
    Output out;
    QByteArray prn, min, max, avg, csv;
    out.ok = ProcessRAWFileAsStreams(raw, prn, min, max, avg, csv, f, nullptr, age, o, out.removed, out.error,
                                     {}, [&](MessageKind, const QString& t) { out.messages << t; });
    // Each non-empty stream must end with CRLF before it is split into lines, and an empty stream
    // becomes an empty list.
    for (auto [bytes, lines] : {std::pair{&prn, &out.prn},
                                {&min, &out.min},
                                {&max, &out.max},
                                {&avg, &out.avg},
                                {&csv, &out.csv}}) {
        if (!bytes->isEmpty()) {
            EXPECT_TRUE(bytes->endsWith("\r\n"));
        }
        *lines = SplitDataLines(*bytes);
    }
    return out;
}

// The data lines (after the nine header lines).
TLineList Data(const TLineList& l) {
    // A list with nine lines or fewer holds headers only, and the result is empty rather than an
    // error.
    return l.size() > 9 ? l.mid(9) : TLineList{};
}

// Keeps every decoded line: the first multiplexed line is not dropped and no wrong-bank half is
// replaced by NFG.
TRawProcessingOptions NoSkip() {
    TRawProcessingOptions o;
    o.SkipFirstLineIfMUX = false;
    o.RemoveBadMUXBanks = false;
    return o;
}

} // namespace

// Ten significant digits cut 1234567.12345 to 1234567.123 before padding to four decimals, and 11
// integer digits switch to exponent form. Halves round away from zero (0.125 to 0.13, -0.125 to
// -0.13), and values that round to zero lose their minus sign.
TEST(ProcessRawText, FixedNotationIsLocaleFreeAndRoundsHalfAway) {
    struct Case {
        double v;
        int decimals, precision;
        const char* text;
    } cases[] = {
        {2.5, 4, 10, "2.5000"},
        {0.00001, 4, 10, "0.0000"},
        {-0.00001, 4, 10, "0.0000"},
        {4.99986, 4, 10, "4.9999"},
        {0.125, 2, 15, "0.13"},
        {-0.125, 2, 15, "-0.13"},
        {0.03125, 4, 10, "0.0313"},
        {1020304, 2, 15, "1020304.00"},
        {1234567.12345, 4, 10, "1234567.1230"},
        {12345678901.5, 4, 10, "1.23456789E10"},
        {-99.99996, 4, 10, "-100.0000"},
        {0, 4, 10, "0.0000"},
        {std::nan(""), 4, 10, "NAN"},
        {-INFINITY, 4, 10, "-INF"},
        {999999.99996, 4, 10, "1000000.0000"},
    };
    // A comma-decimal locale must not leak into data files.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FormatFixed(c.v, c.decimals, c.precision), QByteArray(c.text));
    }
    // EXPECT failures do not leave the test early, so the saved locale is put back on every run.
    QLocale::setDefault(saved);
}

TEST(ProcessRawText, HelpersPadAndDecodeHex) {
    // Short text is right-justified to width 5. With the last argument true, the six-character
    // text comes back whole inside double quotes.
    EXPECT_EQ(PadStr("12", ' ', 5, false), "   12");
    EXPECT_EQ(PadStr("123456", ' ', 5, true), "\"123456\"");
    QByteArray out("x");
    // Decoding appends to what out already holds and accepts either letter case.
    EXPECT_TRUE(DecodeHexStr("00ff7F", out));
    EXPECT_EQ(out, QByteArray("x\x00\xff\x7f", 4));
    // A non-hex digit or an odd digit count fails, and out still has four bytes afterwards, so the
    // failed calls appended nothing.
    EXPECT_FALSE(DecodeHexStr("0G", out));
    EXPECT_FALSE(DecodeHexStr("123", out));
    EXPECT_EQ(out.size(), 4);
}

TEST(ProcessRawHeaders, NineLinesOfAPlainAndAMultiplexedLogger) {
    Config c;
    // Mask 0x05 selects channels 1 and 3. The accumulator, strobe and parallel flags add the
    // ACCUM. 1, the ACCUM. 9 with TOTAL/DAY, and the PARALLEL columns of the expected rows.
    c.analogMask = 0x05;
    c.accumEnabled = true;
    c.accumMask = 0x01;
    c.strobe = true;
    c.parallels = true;
    c.doublePrecision = true;
    TQKSensorFormat f = IdentityFormat();
    // The offset shows in the third row under the time column as UTC+05:30.
    f.UTCTimeOffset = "+05:30";
    // The two pre-filled lines must be gone, because the result has to equal exactly the nine new
    // lines.
    TLineList lines{"old 0", "old 1"};
    QString error;
    // With no data decoded, LAST RECORDING holds 12/30/99 00:00:00, the same text that a raw file
    // with no memory line gives.
    ASSERT_TRUE(WriteFileHeaders(tarvik::link::QKDecodeLoggerHeader(MakeHeader(c)), lines, "PRN", error, true,
                                 nullptr, f));
    const TLineList expected{
        "\"DATALOGGER #:\",7",
        "\"DESCRIPTION :\",\"SITE A         \"",
        "\"FILE TYPE   :\",\"01 95 FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF FF\"",
        "\"SAMPLE RATE :\",\"00:15:00\"",
        "\"PRECISION   :\",\"-DOUBLE-\"",
        "\"LAST RECORDING:\",\"12/30/99\",\"00:00:00\"",
        "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 3\",\"ACCUM. 1\",\"ACCUM. "
        "9\",\"TOTAL/DAY\",\"PARALLEL\"",
        "\"MM/DD/YY\",\"HH:MM:SS\",\"C1      \",\"C3      \",\"-       \",\"Rain    \",\"Rain    \",\"-      "
        " \"",
        "\"        \",\"UTC+05:30\",\"        \",\"        \",\"-       \",\"        \",\"        "
        "\",\"Status  \"",
    };
    EXPECT_EQ(lines, expected);

    Config mux;
    mux.analogMask = 0x01;
    mux.parallels = true;
    // Two readings per wake-up split each line into two banks: the second reading is headed ANALOG
    // 9, and each bank has its own PARALLEL column.
    mux.readingsPerWakeup = 2;
    lines.clear();
    ASSERT_TRUE(WriteFileHeaders(tarvik::link::QKDecodeLoggerHeader(MakeHeader(mux)), lines, "PRN", error,
                                 false, nullptr, IdentityFormat()));
    EXPECT_EQ(lines[2], "\"FILE TYPE   :\",\"01 FF FF FF FF FF FF FF FF FF FF FF FF FF\"");
    EXPECT_EQ(lines[6], "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"PARALLEL\",\"ANALOG 9\",\"PARALLEL\"");
}

TEST(ProcessRawHeaders, BadSampleRatesStopEverything) {
    Config c;
    // Hour 25 fails the rate check before any output exists, so even the PRN headers and the CSV
    // stay empty.
    c.h = 25;
    Output o = Process(RawText(c, Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, kEnd})));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, "\r\nBad recording rate");
    EXPECT_TRUE(o.prn.isEmpty());
    EXPECT_TRUE(o.csv.isEmpty());
    // 24:00:00 passes the rate check but fails when encoded as a time, and the message quotes the
    // stored fields.
    c.h = 24;
    c.m = 0;
    o = Process(RawText(c, Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, kEnd})));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error,
              "There was an error calculating the time in the raw file. This is usually caused by a hardware "
              "problem or power interruption to the datalogger.  The following time was stored in the raw "
              "file: Hour = 24 ,Min = 0 ,Sec = 0  (EncodeTime Call # 1)");
}

// Decoded data lines for memory images, one behaviour per row.
struct DecodeCase {
    const char* name;
    Config config;
    std::vector<int> memory;
    std::vector<const char*> prn; // expected PRN data lines
    // The expected header line at index 5 of the PRN, or nullptr to skip that check.
    const char* lastRecording = nullptr;
    // Expected data lines of the minimum stream.
    std::vector<const char*> min = {};
    bool daily = false;
    bool skipFirstMux = false;
    bool pad = true;
    // Year of the date passed to Process, 1 June at noon, which the year search measures against.
    int referenceYear = 2024;
};
// Shows each parameter by its case name in test output.
void PrintTo(const DecodeCase& c, std::ostream* os) {
    *os << c.name;
}

class ProcessRawDecode : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(ProcessRawDecode, DataLines) {
    const DecodeCase& c = GetParam();
    TRawProcessingOptions o = NoSkip();
    o.TotalStrobeDaily = c.daily;
    o.SkipFirstLineIfMUX = c.skipFirstMux;
    TQKSensorFormat f = IdentityFormat();
    // A channel name containing NotGraph makes that column print NFG. Only NotGraphed records
    // channel 4.
    f.Channel[4]->Name = "C4 NotGraph";
    const Output out = Process(RawText(c.config, c.memory, c.pad), o, f,
                               QDateTime(QDate(c.referenceYear, 6, 1), QTime(12, 0)));
    EXPECT_TRUE(out.ok) << out.error.toStdString();
    TLineList expected;
    for (const char* l : c.prn)
        expected << l;
    EXPECT_EQ(Data(out.prn), expected);
    if (c.lastRecording) {
        EXPECT_EQ(out.prn.value(5), QByteArray(c.lastRecording));
    }
    TLineList expectedMin;
    for (const char* l : c.min)
        expectedMin << l;
    EXPECT_EQ(Data(out.min), expectedMin);
}

namespace {
// Channels 1 and 2, single precision, a 15-minute rate, one reading per wake-up.
Config Single() {
    return Config{};
}
// A 240 byte then routes the following stamp and record into the minimum stream.
Config WithMinimum() {
    Config c;
    c.minMaxAvg = 1;
    return c;
}
// Two bytes per channel. The bit in fiveVoltMask gives channel 1 twice channel 2's scale in the
// expected values, 4.9998 against 2.4999 for the same 127, 127.
Config Double() {
    Config c;
    c.doublePrecision = true;
    c.fiveVoltMask = 0x01;
    return c;
}
// Channels 1 and 4. The test names channel 4 with NotGraph, so its column reads NFG.
Config NotGraphed() {
    Config c;
    c.analogMask = 0x09;
    return c;
}
// No analog channel. The strobe with the overflow flag and mask 0xE0 reads four bytes as one
// count: 1, 2, 3, 4 print as 1020304.00, two decimal digits per byte.
Config Strobe4() {
    Config c;
    c.analogMask = 0;
    c.strobe = true;
    c.accumOverflow = true;
    c.accumMask = 0xE0;
    return c;
}
// One analog channel plus the strobe at a 12-hour rate, used with daily totals, so a day ends with
// a 24:00:00 line and the next starts its total at zero.
Config DailyStrobe() {
    Config c;
    c.analogMask = 0x01;
    c.strobe = true;
    c.h = 12;
    c.m = 0;
    return c;
}
// Each record is an analog byte followed by its parallel byte, and two records fill one line.
Config Mux() {
    Config c;
    c.analogMask = 0x01;
    c.parallels = true;
    c.readingsPerWakeup = 2;
    return c;
}
// Mode 1 with an exception flag on channel 1. Later stamps of three, two or one fields set
// hour-minute-second, minute-second, or second only.
Config Exception() {
    Config c;
    c.analogMask = 0x01;
    c.mode = 1;
    c.exceptFlags = 1;
    c.exceptChannels = 1;
    return c;
}
// Same multiplexed layout, but its start stamp has a leading year byte.
Config SixMarkerMux() {
    Config c = Mux();
    c.model = 2;
    c.major = 5;
    return c;
}
} // namespace

// In TimedSteps, 127 reads 2.5000 and 10 reads 0.1969 (10 × 2.5 / 127), and the day mark 255, 131,
// 133 moves to 03/05. In StartThenEndMark there is no data, so LAST RECORDING is one interval
// before the 10:00 start, 09:45. With a 2024 reference the December stamp lands in 2023. February
// 29 in 2023 becomes the 28th.
const DecodeCase kDecodeCases[] = {
    {"StartThenEndMarkGivesNoDataLine",
     Single(),
     Cat({Stamp({3, 4, 10, 0, 0}), kEnd}),
     {},
     "\"LAST RECORDING:\",\"03/04/24\",\"09:45:00\""},
    {"TimedStepsAndDayMark",
     Single(),
     Cat({Stamp({3, 4, 23, 30, 0}), {127, 0, 10, 20}, {255, 128 + 3, 128 + 5}, {127, 127}, kEnd}),
     {"\"03/04/24\",\"23:30:00\",    2.5000,    0.0000", "\"03/04/24\",\"23:45:00\",    0.1969,    0.3937",
      "\"03/05/24\",\"00:00:00\",    2.5000,    2.5000"},
     "\"LAST RECORDING:\",\"03/05/24\",\"00:00:00\""},
    {"DayMarkDecemberToJanuaryIsNextYear",
     Single(),
     Cat({Stamp({12, 31, 23, 45, 0}), {1, 1}, {255, 128 + 1, 128 + 1}, {2, 2}, kEnd}),
     {"\"12/31/23\",\"23:45:00\",    0.0197,    0.0197", "\"01/01/24\",\"00:00:00\",    0.0394,    0.0394"}},
    {"TwentyNinthFebruaryOfACommonYearIsTheTwentyEighth",
     Single(),
     Cat({Stamp({2, 27, 23, 45, 0}), {1, 1}, {255, 128 + 2, 128 + 29}, {2, 2}, kEnd}),
     {"\"02/27/23\",\"23:45:00\",    0.0197,    0.0197", "\"02/28/23\",\"00:00:00\",    0.0394,    0.0394"},
     nullptr,
     {},
     false,
     false,
     true,
     2023},
    {"DoublePrecisionScalesAndClamps",
     Double(),
     Cat({Stamp({1, 2, 0, 0, 0}), {127, 127, 127, 127}, {0, 0, 64, 0}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    4.9998,    2.4999", "\"01/02/24\",\"00:15:00\",    0.0000,    1.2500"}},
    {"NotGraphSensorWritesTheNotForGraphingText",
     NotGraphed(),
     Cat({Stamp({1, 2, 0, 0, 0}), {127, 127}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    2.5000,       NFG"}},
    {"FourByteStrobeCount",
     Strobe4(),
     Cat({Stamp({1, 2, 0, 0, 0}), {1, 2, 3, 4}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",1020304.00"}},
    {"DailyStrobeTotalSplitsAtMidnight",
     DailyStrobe(),
     Cat({Stamp({1, 2, 0, 0, 0}), {0, 5}, {0, 9}, {255, 128 + 1, 128 + 3}, {0, 12}, {0, 2}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.0000,      5.00,      5.00",
      "\"01/02/24\",\"12:00:00\",    0.0000,      9.00,      9.00",
      "\"01/02/24\",\"24:00:00\",    0.0000,     12.00,     12.00",
      "\"01/03/24\",\"00:00:00\",    0.0000,     12.00,      0.00",
      "\"01/03/24\",\"12:00:00\",    0.0000,      2.00,      3.00"},
     nullptr,
     {},
     true},
    {"MinimumStampRoutesExactlyTheNextLine",
     WithMinimum(),
     Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {240}, Stamp({1, 2, 6, 0, 0}), {2, 2}, {3, 3}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.0197,    0.0197", "\"01/02/24\",\"06:15:00\",    0.0591,    0.0591"},
     nullptr,
     {"\"01/02/24\",\"06:00:00\",    0.0394,    0.0394"}},
    {"PowerInterruptionWithYear",
     Single(),
     Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, Stamp({24, 5, 6, 7, 8, 9}), {2, 2}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.0197,    0.0197", "POWER INTERRUPTION",
      "\"05/06/24\",\"07:08:09\",    0.0394,    0.0394"}},
    {"PowerInterruptionWithoutYear",
     Single(),
     Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, Stamp({5, 6, 7, 8, 9}), {2, 2}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.0197,    0.0197", "POWER INTERRUPTION",
      "\"05/06/24\",\"07:08:09\",    0.0394,    0.0394"}},
    {"ExceptionStampsOfOneTwoAndThreeBytes",
     Exception(),
     Cat({Stamp({1, 2, 10, 0, 0}), {1}, Stamp({11, 5, 6}), {2}, Stamp({7, 8}), {3}, Stamp({9}), {4}, kEnd}),
     {"\"01/02/24\",\"10:00:00\",    0.0197", "\"01/02/24\",\"11:05:06\",    0.0394",
      "\"01/02/24\",\"11:07:08\",    0.0591", "\"01/02/24\",\"11:07:09\",    0.0787"}},
    {"MultiplexedPairsWithoutFiller",
     Mux(),
     Cat({Stamp({1, 2, 0, 0, 0}), {10, 1}, {20, 0}, {30, 1}, {40, 0}, kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.1969,         1,    0.3937,         0",
      "\"01/02/24\",\"00:15:00\",    0.5906,         1,    0.7874,         0"}},
    {"MultiplexedOddCountGetsAFillerAfterTheFirstRecord",
     Mux(),
     Cat({Stamp({1, 2, 0, 0, 0}),
          {20, 0},
          {30, 1},
          {40, 0},
          {255, 128 + 1, 128 + 3},
          {50, 1},
          {60, 0},
          kEnd}),
     {"\"01/02/24\",\"00:00:00\",    0.0000,         1,    0.3937,         0",
      "\"01/02/24\",\"00:15:00\",    0.5906,         1,    0.7874,         0",
      "\"01/03/24\",\"00:00:00\",    0.9843,         1,    1.1811,         0"}},
    {"SkipFirstMultiplexedLine",
     Mux(),
     Cat({Stamp({1, 2, 0, 0, 0}), {10, 1}, {20, 0}, {30, 1}, {40, 0}, kEnd}),
     {"\"01/02/24\",\"00:15:00\",    0.5906,         1,    0.7874,         0"},
     nullptr,
     {},
     false,
     true},
    {"SixMarkerMultiplexedAlignsAfterTheSixByteStamp",
     SixMarkerMux(),
     Cat({{128 + 23}, Stamp({1, 2, 0, 0, 0}), {20, 0}, {30, 1}, {40, 0}, kEnd}),
     {"\"01/02/23\",\"00:00:00\",    0.0000,         1,    0.3937,         0",
      "\"01/02/23\",\"00:15:00\",    0.5906,         1,    0.7874,         0"}},
    {"RecordCutShortAtTheEndIsLeftOut",
     Single(),
     Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {2}}),
     {"\"01/02/24\",\"00:00:00\",    0.0197,    0.0197"},
     "\"LAST RECORDING:\",\"01/02/24\",\"00:00:00\"",
     {},
     false,
     false,
     false},
    {"AlignmentCountStopsAtTheEndOfAnImageWithoutEndMark",
     Mux(),
     Cat({Stamp({1, 2, 0, 0, 0}), {10, 1}, {20, 0}, {30}}),
     {"\"01/02/24\",\"00:00:00\",    0.1969,         1,    0.3937,         0"},
     nullptr,
     {},
     false,
     false,
     false},
};

// The odd-count multiplexed cases hold three records, so their first line holds a 0.0000 filler in
// the first bank and the first record in the second. A trailing partial record without an end mark
// is left out. Each instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases, ProcessRawDecode, ::testing::ValuesIn(kDecodeCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each broken image must fail with its exact message yet still produce the nine header lines. The
// day-mark and minimum-stamp errors keep the one line decoded before them.
TEST(ProcessRawDecodeFailures, DocumentedErrorsAndPartialResults) {
    struct Case {
        const char* name;
        std::vector<int> memory;
        const char* error;
        int dataLines;
        bool pad = true;
    } cases[] = {
        {"BadStartDate", Cat({Stamp({13, 2, 0, 0, 0}), {1, 1}, kEnd}), "Bad start date", 0},
        {"BadStartTime", Cat({Stamp({1, 2, 25, 0, 0}), {1, 1}, kEnd}), "Bad start time", 0},
        {"TruncatedStamp", {129, 130}, "Bad start date", 0, false},
        {"ThirtiethFebruaryInADayMark",
         Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {255, 128 + 2, 128 + 30}, {2, 2}, kEnd}),
         "There was an error calculating the date in the raw file. This is usually caused by a hardware "
         "problem or "
         "power interruption to the datalogger.  The following date was Stored in the raw file: Year = "
         "2024,Month = "
         "2,Day = 30,Hour = 0 ,Min = 0 ,Sec = 0  (EncodeDate Call # 4)",
         1},
        {"HourTwentyFourInAMinimumStamp",
         Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {240}, Stamp({1, 2, 24, 0, 0}), {2, 2}}),
         "There was an error calculating the time in the raw file. This is usually caused by a hardware "
         "problem or "
         "power interruption to the datalogger.  The following time was stored in the raw file: Year = "
         "2024,Month = "
         "1,Day = 2,Hour = 24 ,Min = 0 ,Sec = 0  (EncodeTime Call # 5)",
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Output o = Process(RawText(Single(), c.memory, c.pad));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
        // Headers are written even when decoding fails.
        ASSERT_GE(o.prn.size(), 9);
        EXPECT_EQ(Data(o.prn).size(), c.dataLines);
    }
    // Under the scanner the date message is left out; the result still says failure.
    TRawProcessingOptions scanner;
    scanner.RunningAsScanner = true;
    // cases[3] is the February 30 day mark.
    const Output o = Process(RawText(Single(), cases[3].memory), scanner);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.error.isEmpty());
}

TEST(ProcessRawContainer, BrokenRawTextsFailCleanlyOrSkipTheLine) {
    const QByteArray good = RawText(Single(), Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {2, 2}, kEnd}));
    const QByteArray header = good.left(good.indexOf("\r\n"));
    // An unpaired hex digit in a memory line: reported once, the line skipped, decoding goes on.
    Output o = Process(header + "\r\n" + "81828080800101" + "\r\n" + "0A0B0" + "\r\n" + "0202FFFF\r\n");
    EXPECT_TRUE(o.ok);
    // The unpaired digit reaches the message callback, not the error, and only once.
    EXPECT_EQ(
        o.messages,
        QStringList{"There is a error in the raw file.  One of the 2 character Hex values is unpaired"});
    EXPECT_EQ(Data(o.prn).size(), 2);

    struct Case {
        const char* name;
        QByteArray raw;
        const char* error;
    } cases[] = {
        {"Empty", "",
         "The raw file does not start with a logger header: its first line holds 0 characters where 320 "
         "(or 160) hexadecimal digits are expected"},
        {"TruncatedHeader", header.left(200),
         "The raw file does not start with a logger header: its first line holds 200 characters where 320 "
         "(or 160) "
         "hexadecimal digits are expected"},
        {"BadHexInHeader", "ZZ" + header.mid(2), "Illegal character in hex string (line 1 of the raw file)"},
        {"BadHexInMemory", header + "\r\n81028280800G\r\n",
         "Illegal character in hex string (line 2 of the raw file)"},
    };
    // Each of these fails before any data is decoded: the PRN stays empty, and the error names the
    // character count or the raw file's line.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        o = Process(c.raw);
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.error, c.error);
        EXPECT_TRUE(o.prn.isEmpty());
    }
    // A header line and no memory line: nothing was recorded, which is no error.
    o = Process(header + "\r\n");
    EXPECT_TRUE(o.ok) << o.error.toStdString();
    EXPECT_EQ(o.prn.size(), 9);
    // No record was decoded, so LAST RECORDING keeps the same 12/30/99 text as headers written
    // without data.
    EXPECT_EQ(o.prn[5], "\"LAST RECORDING:\",\"12/30/99\",\"00:00:00\"");
    // An 80-byte header line is accepted.
    o = Process(header.left(160) + "\r\n" + good.mid(header.size() + 2));
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(Data(o.prn).size(), 2);
}

TEST(ProcessRawYearSearch, FiveMarkerDataEndsNoLaterThanTheReferenceDate) {
    // One record dated 11/30 has no year. It gets the latest year that keeps it no later than the
    // reference: 1 December 2024 gives 2024, while 1 June and 29 February 2024 give 2023.
    const QByteArray raw = RawText(Single(), Cat({Stamp({11, 30, 0, 0, 0}), {1, 1}, kEnd}));
    struct Case {
        QDate reference;
        const char* line;
    } cases[] = {
        {QDate(2024, 12, 1), "\"11/30/24\",\"00:00:00\",    0.0197,    0.0197"},
        {QDate(2024, 6, 1), "\"11/30/23\",\"00:00:00\",    0.0197,    0.0197"},
        {QDate(2024, 2, 29), "\"11/30/23\",\"00:00:00\",    0.0197,    0.0197"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reference.toString(Qt::ISODate).toStdString());
        const Output o = Process(raw, {}, IdentityFormat(), QDateTime(c.reference, QTime(8, 0)));
        EXPECT_TRUE(o.ok);
        EXPECT_EQ(Data(o.prn), TLineList{c.line});
    }
}

TEST(ProcessRawCsv, ColumnsOffsetsAndPatterns) {
    // Starts 01/02 at 23:45 with record 127, 64, followed by a power interruption stamp for
    // 05/06/24 07:08:09 and record 1, 2. Channel 4 is named NotGraph below, so its cells read NFG.
    const QByteArray raw = RawText(
        NotGraphed(), Cat({Stamp({1, 2, 23, 45, 0}), {127, 64}, Stamp({5, 6, 7, 8, 9}), {1, 2}, kEnd}));
    TQKSensorFormat f = IdentityFormat();
    f.Channel[4]->Name = "NotGraph";
    struct Case {
        const char* name;
        bool oneColumn, withOffset;
        const char* utc;
        const char* dateFormat;
        QChar dateSep;
        const char* timeFormat;
        QChar timeSep;
        std::vector<const char*> lines; // lines 5 to the end
    } cases[] = {
        {"OneColumnNoOffset",
         true,
         false,
         "",
         "yyyy-mm-dd",
         '-',
         "hh:mm:ss",
         ':',
         {"\"LAST RECORDING:\",\"2024-05-06 07:08:09\",", "\"DATETIME           \",\"ANALOG 1\",\"ANALOG 4\"",
          "\"DATETIME           \",\"C1      \",\"NotGraph\"",
          "\"yyyy-mm-dd hh:mm:ss\",\"        \",\"        \"", "2024-01-02 23:45:00,    2.5000,       NFG",
          "POWER INTERRUPTION", "2024-05-06 07:08:09,    0.0197,       NFG"}},
        {"TwoColumnsWithZ",
         false,
         true,
         "+00:00",
         "yyyy-mm-dd",
         '-',
         "hh:mm:ss",
         ':',
         {"\"LAST RECORDING:\",\"2024-05-06\",\"07:08:09Z\",",
          "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 4\"",
          "\"DATE    \",\"TIME    \",\"C1      \",\"NotGraph\"",
          "\"yyyy-mm-dd\",\"hh:mm:ss+/-UTCOFFSET\",\"        \",\"        \"",
          "2024-01-02,23:45:00Z,    2.5000,       NFG", "POWER INTERRUPTION,        ",
          "2024-05-06,07:08:09Z,    0.0197,       NFG"}},
        {"PatternsAndSeparatorsWithOffset",
         true,
         true,
         "-03:30",
         "dd/mm/yy",
         '.',
         "h:nn am/pm",
         '_',
         {"\"LAST RECORDING:\",\"06.05.24 7_08 am-03:30\",",
          "\"DATETIME           \",\"ANALOG 1\",\"ANALOG 4\"",
          "\"DATETIME           \",\"C1      \",\"NotGraph\"",
          "\"dd/mm/yy h:nn am/pm+/-UTCOFFSET\",\"        \",\"        \"",
          "02.01.24 11_45 pm-03:30,    2.5000,       NFG", "POWER INTERRUPTION",
          "06.05.24 7_08 am-03:30,    0.0197,       NFG"}},
    };
    // One column joins date and time with a space, and two columns split them with a comma,
    // writing a +00:00 offset as Z. With separator _ the pattern h:nn am/pm turns 23:45 into 11_45
    // pm, and the date separator replaces the pattern's slashes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        f.UTCTimeOffset = c.utc;
        TRawProcessingOptions o;
        o.CSVDateStampInOneColumn = c.oneColumn;
        o.CSVTimeStampHasUTCOffset = c.withOffset;
        o.CSVDateFormat = c.dateFormat;
        o.CSVDateSeparator = c.dateSep;
        o.CSVTimeFormat = c.timeFormat;
        o.CSVTimeSeparator = c.timeSep;
        const Output out = Process(raw, o, f);
        ASSERT_TRUE(out.ok);
        TLineList expected;
        for (const char* l : c.lines)
            expected << l;
        // The CSV copy keeps the PRN's first five lines and rewrites the rest. In two-column form
        // the POWER INTERRUPTION line carries an extra empty cell.
        EXPECT_EQ(out.csv.mid(5), expected);
        EXPECT_EQ(out.csv.mid(0, 5), out.prn.mid(0, 5));
    }
}

TEST(ProcessRawCsv, MidnightOfTheDailyTotalIsTheNextDay) {
    // A minimal PRN of nine header lines in which only FILE TYPE is filled in.
    TLineList prn(9, "\"x\"");
    prn[2] = "\"FILE TYPE   :\",\"01 FF\"";
    prn << "\"01/02/24\",\"24:00:00\",     12.00"
        << "\"12/31/99\",\"24:00:00\",      1.5";
    ConvertPrnDateTimesToISO8601(prn, '-', "yyyy-mm-dd", TQKSensorFormat(), "NFG", true, true, "hh:nn:ss",
                                 ':');
    // 24:00:00 becomes 00:00:00 of the next day, and 12.00 is rewritten with four decimals in a
    // 10-wide cell. Year 99 reads as 1999, so its midnight moves into 2000-01-01.
    EXPECT_EQ(prn[9], "2024-01-03 00:00:00,   12.0000");
    EXPECT_EQ(prn[10], "2000-01-01 00:00:00,    1.5000");
}

// Numbers past six integer digits: the copy either keeps the PRN text or writes it again, and both must give
// what the fixed notation writes for the number read from it.
TEST(ProcessRawCsv, NumbersOfEveryWidthReadAsTheirValue) {
    const char* cells[] = {"80123456.7800", "80123456.7812", "1234567.8900", "1234567.8910", "9999999999.0000",
                           "1234567890.0001", "-12345678.9000", "999999.9999", "0999999.1000", "12345678901.0000",
                           "-0.0000", "1e7", "+42.5"};
    TLineList prn(9, "\"x\"");
    prn[2] = "\"FILE TYPE   :\",\"01 FF\"";
    QByteArray line = "\"01/02/24\",\"12:00:00\"";
    QByteArray expected = "2024-01-02 12:00:00";
    for (const char* cell : cells) {
        // Each cell is right-justified to 10 like a PRN cell. Its expected CSV text is FormatFixed
        // of the value strtod reads from it, whatever width or form the cell had.
        line += QByteArray(",") + QByteArray(cell).rightJustified(10);
        const QByteArray again = FormatFixed(std::strtod(cell, nullptr), 4, 10);
        expected += "," + again.rightJustified(10);
    }
    prn << line;
    ConvertPrnDateTimesToISO8601(prn, '-', "yyyy-mm-dd", TQKSensorFormat(), "NFG", false, true, "hh:nn:ss", ':');
    EXPECT_EQ(prn[9], expected);
}

// The quick way to the fixed notation must write what the exact decimal way writes, ties and powers of ten
// included.
TEST(ProcessRawText, FixedNotationQuickPathAgreesWithTheExactOne) {
    // A fixed-seed xorshift generator makes the 400000 values the same on every run.
    uint64_t seed = 0x9E3779B97F4A7C15ull;
    auto next = [&] {
        seed ^= seed << 13;
        seed ^= seed >> 7;
        seed ^= seed << 17;
        return seed;
    };
    // Decimal and precision pairs used in turn, with k % 5 choosing one.
    const int forms[][2] = {{4, 10}, {2, 15}, {0, 10}, {6, 12}, {3, 8}};
    for (int k = 0; k < 400000; ++k) {
        const auto [decimals, precision] = forms[k % 5];
        // Magnitudes from -6 to 12, so values range from millionths up to just under 1e12.
        const int magnitude = int(next() % 19) - 6;
        double v = double(next() % 1000000007) / 1000000007.0 * std::pow(10.0, magnitude);
        switch (k % 4) {
        case 1: { // a tie at some decimal place, or a few units of the last place away from one
            // unit runs from 1e3 down to 1e-6, and v becomes the midpoint between two multiples of
            // it. The loop then moves v up to three ulps toward infinity or toward zero.
            const double unit = std::pow(10.0, -int(next() % 10) + 3);
            v = std::floor(v / unit) * unit + unit / 2;
            for (int steps = int(next() % 7) - 3; steps != 0; steps += steps > 0 ? -1 : 1)
                v = std::nextafter(v, steps > 0 ? INFINITY : 0.0);
            break;
        }
        case 2: // next to a power of ten
            // Just below 10^magnitude by up to 999 parts in 1e15, where rounding can carry into an
            // extra integer digit.
            v = std::pow(10.0, magnitude) * (1 - double(next() % 1000) * 1e-15);
            break;
        default:
            break;
        }
        if (next() % 2)
            v = -v;
        char quick[80], exact[80];
        // Both write into 80-char buffers and return the length used.
        const int q = text::FormatFixedChars(quick, v, decimals, precision);
        const int e = text::FormatFixedCharsGeneral(exact, v, decimals, precision);
        ASSERT_EQ(QByteArray(quick, q), QByteArray(exact, e)) << v << " " << decimals << " " << precision;
    }
}

TEST(ProcessRawBanks, WrongBankHalvesBecomeNotForGraphing) {
    // The seventh line has two PARALLEL columns, so each data line holds two banks. In the
    // expected edits, a first flag of 1 and a second flag of 0 are left alone.
    QByteArray prn =
        "h0\r\nh1\r\nh2\r\nh3\r\nh4\r\nh5\r\n\"DATE    \",\"TIME    \",\"ANALOG 1\",\"PARALLEL\",\"ANALOG "
        "9\",\"PARALLEL\"\r\n"
        "h7\r\nh8\r\n"
        "\"01/02/24\",\"00:00:00\",    1.0000,         1,    2.0000,         1\r\n" // first data line: not
                                                                                    // examined
        "\"01/02/24\",\"00:15:00\",    1.0000,         1,    2.0000,         0\r\n"
        "\"01/02/24\",\"00:30:00\",    1.0000,         1,    2.0000,         1\r\n"
        "\"01/02/24\",\"00:45:00\",    1.0000,         0,    2.0000,         0\r\n"
        "POWER INTERRUPTION\r\n";
    // 00:30 reads 1, 1, so the second half's analog becomes NFG, and 00:45 reads 0, 0, so the
    // first half's does. 00:15 and the POWER INTERRUPTION line are unchanged.
    QByteArray expected = prn;
    expected.replace("\"00:30:00\",    1.0000,         1,    2.0000",
                     "\"00:30:00\",    1.0000,         1,       NFG");
    expected.replace("\"00:45:00\",    1.0000", "\"00:45:00\",       NFG");
    EXPECT_TRUE(DidRemoveDataFromWrongBanks(prn, "NFG"));
    EXPECT_EQ(prn, expected);
    // A second pass finds nothing left to change and reports false.
    EXPECT_FALSE(DidRemoveDataFromWrongBanks(prn, "NFG"));

    // With a single PARALLEL column there are no banks to compare, so nothing changes and the
    // result is false.
    QByteArray single =
        "h0\r\nh1\r\nh2\r\nh3\r\nh4\r\nh5\r\n\"DATE    \",\"TIME    \",\"ANALOG 1\",\"PARALLEL\"\r\n"
        "h7\r\nh8\r\nd9\r\n\"01/02/24\",\"00:15:00\",    1.0000,         1\r\n";
    const QByteArray before = single;
    EXPECT_FALSE(DidRemoveDataFromWrongBanks(single, "NFG"));
    EXPECT_EQ(single, before);
    QByteArray empty;
    EXPECT_FALSE(DidRemoveDataFromWrongBanks(empty, "NFG"));
}

TEST(ProcessRawBanks, ProcessingReportsTheRemoval) {
    // Two wake-ups whose records both claim the first bank.
    const QByteArray raw = RawText(
        Mux(), Cat({Stamp({1, 2, 0, 0, 0}), {10, 1}, {20, 0}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, kEnd}));
    TRawProcessingOptions o = NoSkip();
    o.RemoveBadMUXBanks = true;
    // The wake-ups 30, 40 and 50, 60 carry 1 in both parallel bytes, so each second analog becomes
    // NFG. The third line reads 50 as 0.9843.
    const Output out = Process(raw, o);
    EXPECT_TRUE(out.removed);
    EXPECT_EQ(Data(out.prn).value(2),
              "\"01/02/24\",\"00:30:00\",    0.9843,         1,       NFG,         1");
    // The CSV copy writes the parallel flags as 1.0000 and keeps NFG.
    EXPECT_EQ(Data(out.csv).value(2), "2024-01-02 00:30:00,    0.9843,    1.0000,       NFG,    1.0000");
}

TEST(ProcessRawTbz, ElapsedHoursReplaceDateAndTime) {
    // Three records at 15-minute steps give elapsed hours 0, 0.25 and 0.5, counted from the first
    // line.
    const QByteArray raw = RawText(Single(), Cat({Stamp({1, 2, 0, 0, 0}), {1, 1}, {2, 2}, {3, 3}, kEnd}));
    const Output o = Process(raw);
    TLineList tbz;
    ASSERT_TRUE(MakeTbzText(o.prn, tbz));
    // DATE and TIME become one TIME column with HOURS beneath it, and the precision line reads
    // ZEROBASE.
    const TLineList expected{
        "\"DATALOGGER #:\",7",
        "\"DESCRIPTION :\",\"SITE A         \"",
        "\"FILE TYPE   :\",\"01 FF FF FF FF FF FF FF\"",
        "\"SAMPLE RATE :\",\"00:15:00\"",
        "\"PRECISION   :\",\"ZEROBASE\"",
        "\"LAST RECORDING:\",\"01/02/24\",\"00:30:00\"",
        "\"TIME    \",\"ANALOG 1\",\"ANALOG 2\"",
        "\"HOURS   \",\"C1      \",\"C2      \"",
        "\"        \",\"        \",\"        \"",
        "0,    0.0197,    0.0197",
        "0.25,    0.0394,    0.0394",
        "0.5,    0.0591,    0.0591",
    };
    EXPECT_EQ(tbz, expected);
    QString error;
    // A one-line list yields no sample rate, so the call fails and fills in the error.
    EXPECT_FALSE(MakeTbzText({"no rate"}, tbz, &error));
    EXPECT_FALSE(error.isEmpty());
}

// ---------------------------------------------------------------------------------------------------------
// Recordings of the simulator's memory generator, decoded and compared with what it recorded.

#include "MemoryGenerator.h"

namespace {

struct GeneratedCase {
    const char* name;
    tarvik::sim::LoggerConfig config;
    QDateTime start;
    int wakeups;
    int powerCuts;
    QDate reference; // the raw file's date
};
void PrintTo(const GeneratedCase& c, std::ostream* os) {
    *os << c.name;
}

// Sets model, precision and recording kind, and leaves every other field at its default.
tarvik::sim::LoggerConfig Cfg(tarvik::sim::LoggerModel model, bool dp, tarvik::sim::RecordingKind mode) {
    tarvik::sim::LoggerConfig c;
    c.model = model;
    c.doublePrecision = dp;
    c.mode = mode;
    return c;
}

// Defaults are 300 wake-ups, no power cuts, a start at 2024-05-01 00:00 UTC and a reference date
// of 20 January 2025.
GeneratedCase Case(const char* name, tarvik::sim::LoggerConfig c, int wakeups = 300, int powerCuts = 0,
                   QDateTime start = QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC),
                   QDate reference = QDate(2025, 1, 20)) {
    return GeneratedCase{name, c, start, wakeups, powerCuts, reference};
}

std::vector<GeneratedCase> GeneratedCases() {
    using tarvik::sim::LoggerModel;
    using tarvik::sim::RecordingKind;
    std::vector<GeneratedCase> cases;
    auto gen1 = Cfg(LoggerModel::Gen1, false, RecordingKind::Timed);
    gen1.channels = {1, 2, 5};
    gen1.accumulators = {1, 3};
    gen1.strobeBytes = 2;
    gen1.parallels = true;
    // Minimum, maximum and average are all on, so records of every kind are checked against their
    // own stream.
    gen1.minimum = gen1.maximum = gen1.average = true;
    gen1.minMaxAvgCount = 8;
    cases.push_back(Case("Gen1TimedSingleWithMinMaxAvgAndPowerCuts", gen1, 300, 3));
    auto mux = Cfg(LoggerModel::Gen1Mux, true, RecordingKind::Timed);
    cases.push_back(Case("Gen1MultiplexedDouble", mux, 250));
    auto rb = Cfg(LoggerModel::RB, true, RecordingKind::Timed);
    rb.strobeBytes = 4;
    rb.accumulators = {1, 2};
    cases.push_back(Case("RBTimedWithFourByteStrobe", rb, 300, 2));
    auto vd = Cfg(LoggerModel::VD, true, RecordingKind::Timed);
    vd.intervalS = 3600;
    // Hourly recording from 28 December 06:00 over 200 wake-ups runs to 5 January and crosses into
    // 2024.
    cases.push_back(Case("VDYearRollOver", vd, 200, 0, QDateTime(QDate(2023, 12, 28), QTime(6, 0), Qt::UTC)));
    auto oldVd = Cfg(LoggerModel::VD, false, RecordingKind::Timed);
    oldVd.firmwareMajor = 4;
    oldVd.firmwareMinor = 1;
    oldVd.channels = {1, 9, 25};
    oldVd.intervalS = 7200;
    // Two-hour steps over 100 wake-ups run from 29 December 2023 into January 2024. The year
    // search must place them with the reference date of 1 February 2024.
    cases.push_back(Case("FiveMarkerVDAcrossNewYearFindsTheYear", oldVd, 100, 0,
                         QDateTime(QDate(2023, 12, 29), QTime(0, 0), Qt::UTC), QDate(2024, 2, 1)));
    auto exc = Cfg(LoggerModel::Gen1, true, RecordingKind::Exception);
    exc.channels = {1, 2};
    cases.push_back(Case("Gen1Exception", exc, 400));
    auto snap = Cfg(LoggerModel::Gen1, false, RecordingKind::Snapshot);
    snap.channels = {1};
    cases.push_back(Case("Gen1Snapshot", snap, 50));
    return cases;
}

class ProcessRawGenerated : public ::testing::TestWithParam<GeneratedCase> {};

// The numbers of one data line after its date and time.
std::vector<double> Numbers(const QByteArray& line) {
    std::vector<double> out;
    const QList<QByteArray> cells = line.split(',');
    for (int k = 2; k < cells.size(); ++k)
        out.push_back(cells[k].trimmed().toDouble());
    return out;
}

} // namespace

TEST_P(ProcessRawGenerated, DecodedValuesMatchTheRecording) {
    const GeneratedCase& c = GetParam();
    tarvik::sim::MemoryGenerator g(tarvik::sim::MakeHeader(c.config), 11);
    g.restart(c.start);
    // record fills the memory for the given wake-ups and power cuts, and truth() lists what each
    // record held.
    ASSERT_TRUE(g.record(c.wakeups, c.powerCuts));
    // The raw text is assembled from the generator's lines with CRLF, the last one terminated too.
    const QByteArray raw = (g.rawText().join("\r\n") + "\r\n").toLatin1();
    const auto truth = g.truth();
    ASSERT_FALSE(truth.empty());
    // The decoded header supplies the precision and per-channel scale that DecodedVolts needs to
    // turn recorded values into expected volts.
    const tarvik::link::TDecodedLoggerHeader h = tarvik::link::QKDecodeLoggerHeader(g.header());

    TRawProcessingOptions o = NoSkip();
    const Output out = Process(raw, o, IdentityFormat(), QDateTime(c.reference, QTime(12, 0)));
    ASSERT_TRUE(out.ok) << out.error.toStdString();

    // A record's kind indexes this list: 0 PRN, 1 minimum, 2 maximum, 3 average. next holds each
    // list's read position and starts past the nine headers.
    std::vector<const TLineList*> lists = {&out.prn, &out.min, &out.max, &out.avg};
    std::vector<qsizetype> next(4, 9);
    int powerLines = 0;
    for (size_t i = 0; i < truth.size(); ++i) {
        const auto& r = truth[i];
        const int kind = int(r.kind);
        const TLineList& list = *lists[size_t(kind)];
        SCOPED_TRACE("record " + std::to_string(i) + " at " + r.time.toString(Qt::ISODate).toStdString());
        // A POWER INTERRUPTION line comes before the record it precedes in the PRN, so it is
        // counted and stepped over.
        if (kind == 0 && list.value(next[0]) == "POWER INTERRUPTION") {
            ++powerLines;
            ++next[0];
        }
        // afterPowerCut must hold exactly when the line just before this record's PRN line is that
        // marker, and it must be false for other kinds.
        EXPECT_EQ(r.afterPowerCut, kind == 0 && list.value(next[0] - 1) == "POWER INTERRUPTION");
        ASSERT_LT(next[size_t(kind)], list.size());
        const QByteArray line = list[next[size_t(kind)]++];
        const QDateTime t = r.time;
        const QByteArray stamp = QStringLiteral("\"%1\",\"%2\"")
                                     .arg(t.date().toString("MM/dd/yy"), t.time().toString("HH:mm:ss"))
                                     .toLatin1();
        // Each line must start with the record's date and time, written as MM/dd/yy and HH:mm:ss.
        ASSERT_TRUE(line.startsWith(stamp)) << line.toStdString();
        // The records of one line: a second bank record shares the line of the first.
        std::vector<const tarvik::sim::RecordTruth*> records{&r};
        // A following bank-2 record shares this line, so it is consumed here and the loop skips
        // past it.
        if (i + 1 < truth.size() && truth[i + 1].bank == 2)
            records.push_back(&truth[++i]);
        std::vector<double> expected;
        for (const auto* rec : records) {
            // Index 0 of the analog and accumulator arrays is unused, and a negative entry means
            // absent. Values are expected as analog, accumulators, strobe, parallel, bank by bank.
            for (size_t j = 1; j < rec->analog.size(); ++j)
                if (rec->analog[j] >= 0)
                    expected.push_back(
                        tarvik::sim::DecodedVolts(rec->analog[j], h.DoublePrecision, h.Analog5VoltScale[j]));
            for (size_t a = 1; a < rec->accumulators.size(); ++a)
                if (rec->accumulators[a] >= 0)
                    expected.push_back(rec->accumulators[a]);
            if (rec->strobe >= 0)
                expected.push_back(rec->strobe);
            if (rec->parallel >= 0)
                expected.push_back(rec->parallel);
        }
        const std::vector<double> got = Numbers(line);
        ASSERT_EQ(got.size(), expected.size()) << line.toStdString();
        for (size_t k = 0; k < got.size(); ++k)
            EXPECT_NEAR(got[k], expected[k], 0.00005 + 1e-9) << line.toStdString();
    }
    EXPECT_EQ(powerLines, c.powerCuts);
    // Every non-empty list must be fully consumed, so no extra decoded line goes unmatched.
    for (int k = 0; k < 4; ++k)
        if (!lists[size_t(k)]->isEmpty()) {
            EXPECT_EQ(next[size_t(k)], lists[size_t(k)]->size()) << "extra lines in list " << k;
        }
    // The CSV copy has one line for each PRN line.
    EXPECT_EQ(out.csv.size(), out.prn.size());
}

INSTANTIATE_TEST_SUITE_P(Recordings, ProcessRawGenerated, ::testing::ValuesIn(GeneratedCases()),
                         [](const auto& info) { return std::string(info.param.name); });
