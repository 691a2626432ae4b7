// Raw processing a piece at a time: a raw text cut anywhere gives the bytes of the whole text, the file form
// gives the bytes of the in-memory form for downloads larger than every buffer, and the file form replaces
// the previous data files only when all the new ones are complete.
#include "MemoryGenerator.h"
#include "data/ProcessRaw.h"
#include "data/TbzText.h"
#include "link/LoggerHWInterface.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::data;

namespace {

// Every processing call in this file gets this same format, so the in-memory and file forms can
// only differ through how the raw text is read. coef[0] differs per channel (k - 2.5, so C1 gets
// -1.5 and C25 gets 22.5) while coef[1] is 3.25 on all 25 channels.
TQKSensorFormat Format() {
    TQKSensorFormat f;
    for (int k = 1; k <= 25; ++k) {
        f.Channel[size_t(k)]->Name = QStringLiteral("C%1").arg(k);
        f.Channel[size_t(k)]->coef[0] = k - 2.5;
        f.Channel[size_t(k)]->coef[1] = 3.25;
    }
    f.Strobe->Name = QStringLiteral("Rain");
    f.Strobe->coef[1] = 0.2;
    f.UTCTimeOffset = QStringLiteral("-07:00");
    return f;
}

// Passed to every processing call so that no output depends on the time the test runs.
const QDateTime kAge(QDate(2025, 1, 20), QTime(12, 0));

struct Recording {
    QByteArray raw;
    QByteArray data; // the memory bytes in the raw text
};

// The same config, wakeups, power cuts and seed always give the same recording, because the
// generator is restarted at a fixed UTC time.
Recording Record(sim::LoggerConfig c, int wakeups, int powerCuts, uint64_t seed = 7) {
    sim::MemoryGenerator g(sim::MakeHeader(c), seed);
    g.restart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    g.record(wakeups, powerCuts);
    // The trailing "\r\n" completes the last line; the cut-inside-the-last-line case depends on
    // removing it.
    return {(g.rawText().join("\r\n") + "\r\n").toLatin1(), g.data()};
}

// Every sector of a recording merged into one raw text, as a site download of a large logger holds it.
QByteArray AllSectors(sim::LoggerConfig c, int wakeups, int powerCuts) {
    // Seed 5 is fixed here, so callers choose only the config and the amount of recording.
    sim::MemoryGenerator g(sim::MakeHeader(c), 5);
    g.restart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    g.record(wakeups, powerCuts);
    // The sectors are appended in order 1..sectorCount into one image, and then rewritten as the
    // header line followed by the data lines.
    QByteArray memory;
    for (int s = 1; s <= g.sectorCount(); ++s)
        memory += g.data(s);
    QStringList lines{link::HexLineOfHeader(g.header())};
    link::AppendRawDataLines(lines, memory);
    return (lines.join("\r\n") + "\r\n").toLatin1();
}

// A multiplexed recording whose banks got out of step: the wrong-bank removal has work to do.
QByteArray OutOfStep(sim::LoggerConfig c, int wakeups) {
    // Seed 3 with one power cut, so this recording differs from the one Record gives by default.
    const Recording r = Record(c, wakeups, 1, 3);
    const QList<QByteArray> lines = r.raw.split('\n');
    QByteArray hex;
    // Starts at 1 to skip the header line; trimmed() drops the CR, so hex holds only the digits of
    // the memory image.
    for (qsizetype k = 1; k < lines.size(); ++k)
        hex += lines[k].trimmed();
    // Offsets are doubled because each byte is two hex digits, so this removes the 17 bytes that
    // start at image byte 700.
    hex.remove(2 * 700, 2 * 17); // one record of a bank lost
    QByteArray raw = lines[0].trimmed() + "\r\n";
    // Rewraps the digits 128 to a line, which is 64 bytes per line, the layout TextOffset assumes.
    for (qsizetype k = 0; k < hex.size(); k += 128)
        raw += hex.mid(k, 128) + "\r\n";
    return raw;
}

// Holds every output, the error and the message texts, so one == compares a whole run, including
// what was reported.
struct Streams {
    bool ok = false;
    bool removed = false;
    QString error;
    QStringList messages;
    QByteArray prn, min, max, avg, csv;
    bool operator==(const Streams&) const = default;
};

// Only each message's text is kept, in the order reported; the MessageKind is dropped.
Streams InMemory(TRawTextSource& source, const TRawProcessingOptions& o = {}) {
    Streams s;
    s.ok = ProcessRAWFileAsStreams(source, s.prn, s.min, s.max, s.avg, s.csv, Format(), nullptr, kAge, o,
                                   s.removed, s.error, {},
                                   [&](MessageKind, const QString& t) { s.messages << t; });
    return s;
}

// The whole text given as one piece; the piecewise runs are compared against this.
Streams Whole(const QByteArray& raw, const TRawProcessingOptions& o = {}) {
    TRawTextInMemory source(raw);
    return InMemory(source, o);
}

// Where image byte `i` begins in a raw text of 64 bytes per line after the header line.
qsizetype TextOffset(const QByteArray& raw, qsizetype i) {
    return raw.indexOf('\n') + 1 + i / 64 * 130 + i % 64 * 2;
}

// A file that cannot be opened reads as "(missing)", so it cannot equal an empty expected stream
// by accident.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(missing)");
}

// ASSERT_TRUE here returns only from this helper, so the test goes on and fails later in its
// comparisons.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

TEST(ProcessRawPieces, TextCutAtAwkwardPlacesGivesTheBytesOfTheWholeText) {
    sim::LoggerConfig mux;
    mux.model = sim::LoggerModel::Gen1Mux;
    mux.minimum = mux.maximum = mux.average = true;
    mux.minMaxAvgCount = 5;
    mux.strobeBytes = 2;
    const Recording r = Record(mux, 120, 2);
    const QByteArray& raw = r.raw;
    // Drops a trailing 0xFF 0xFF end mark when the data has one, so that end + 2 is the byte just
    // after the mark.
    const qsizetype end = r.data.endsWith("\xFF\xFF") ? r.data.size() - 2 : r.data.size();
    // The span from firstLf to secondLf is the first data line, so the three cuts at its end split
    // around the CR and the LF.
    const qsizetype firstLf = raw.indexOf('\n');
    const qsizetype secondLf = raw.indexOf('\n', firstLf + 1);
    struct Case {
        const char* name;
        QList<qsizetype> cuts;
    } cases[] = {
        {"BetweenTheDigitsOfAByte", {TextOffset(raw, 10) + 1, TextOffset(raw, 100) + 1}},
        {"InsideTheHeaderLine", {17, 161, 319}},
        {"RecordAcrossTwoLinesCutAtTheLineEnd", {secondLf - 1, secondLf, secondLf + 1}},
        {"RightAfterTheEndMark", {TextOffset(raw, end + 2)}},
        {"EveryThirteenBytes",
         [&] {
             QList<qsizetype> c;
             for (qsizetype k = 13; k < raw.size(); k += 13)
                 c << k;
             return c;
         }()},
        {"EveryByte",
         [&] {
             QList<qsizetype> c;
             for (qsizetype k = 1; k < raw.size(); ++k)
                 c << k;
             return c;
         }()},
    };
    // The same options go to the whole run and to every piecewise run, so only the cutting
    // differs.
    TRawProcessingOptions o;
    o.TotalStrobeDaily = true;
    const Streams whole = Whole(raw, o);
    ASSERT_TRUE(whole.ok) << whole.error.toStdString();
    // A non-empty min stream makes the comparisons cover the statistics, not just the PRN.
    ASSERT_GT(whole.min.size(), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same text is handed over split at c.cuts, and every output must equal the whole-text
        // run.
        TRawTextInMemory pieces(raw, c.cuts);
        EXPECT_EQ(InMemory(pieces, o), whole);
    }
    // A damaged line is reported once, however the text is cut.
    QByteArray damaged = raw;
    // Removing one digit at byte 70 shifts the rest of that line by one character, which damages
    // it. The cuts 3 before and 5 after place the damage across a piece boundary.
    damaged.remove(TextOffset(raw, 70), 1);
    TRawTextInMemory pieces(damaged, {TextOffset(raw, 70) - 3, TextOffset(raw, 70) + 5});
    const Streams cut = InMemory(pieces, o);
    EXPECT_EQ(cut, Whole(damaged, o));
    EXPECT_EQ(cut.messages.size(), 1);
}

TEST(ProcessRawFiles, LargerThanEveryBufferTheFilesHoldTheBytesOfTheInMemoryForm) {
    sim::LoggerConfig vd;
    vd.model = sim::LoggerModel::VD;
    vd.sectors = 4;
    vd.minimum = vd.maximum = vd.average = true;
    vd.minMaxAvgCount = 3;
    sim::LoggerConfig mux;
    mux.model = sim::LoggerModel::Gen1Mux;
    mux.minimum = mux.maximum = mux.average = true;
    mux.minMaxAvgCount = 2;
    mux.strobeBytes = 2;
    struct Case {
        const char* name;
        QByteArray raw;
        bool removed;
    } cases[] = {
        {"VDOfFourSectors", AllSectors(vd, 4000, 4), false},
        {"MultiplexedBanksOutOfStep", OutOfStep(mux, 2500), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These size guards make sure each case really runs past the buffers: over 100 KiB of raw
        // text and over 256 KiB of CSV.
        ASSERT_GT(c.raw.size(), 100 * 1024);
        const Streams memory = Whole(c.raw);
        ASSERT_TRUE(memory.ok) << memory.error.toStdString();
        // The flag shows that OutOfStep really triggers the wrong-bank removal and that the VD
        // recording does not.
        ASSERT_EQ(memory.removed, c.removed);
        ASSERT_GT(memory.csv.size(), 256 * 1024);

        QTemporaryDir dir;
        Write(dir.filePath("site.raw"), c.raw);
        const QString base = dir.filePath("site");
        const TDataFileNames names{base + ".prn", base + ".min", base + ".max",
                                   base + ".avg", base + ".csv", base + ".tbz"};
        bool removed = false;
        QString error;
        QStringList written;
        // Passes default options and keepPartial false, and collects the written paths in order.
        ASSERT_TRUE(ProcessRAWFileToFiles(dir.filePath("site.raw"), names, Format(), nullptr, kAge, {}, false,
                                          removed, error, &written))
            << error.toStdString();
        EXPECT_EQ(removed, c.removed);
        EXPECT_EQ(written, (QStringList{names.Prn, names.Min, names.Max, names.Avg, names.Csv, names.Tbz}));
        EXPECT_TRUE(Read(names.Prn) == memory.prn);
        EXPECT_TRUE(Read(names.Min) == memory.min);
        EXPECT_TRUE(Read(names.Max) == memory.max);
        EXPECT_TRUE(Read(names.Avg) == memory.avg);
        EXPECT_TRUE(Read(names.Csv) == memory.csv);
        TLineList tbz;
        // The expected TBZ is built from the in-memory PRN, so the file form must match that
        // conversion.
        ASSERT_TRUE(MakeTbzText(SplitDataLines(memory.prn), tbz));
        EXPECT_TRUE(Read(names.Tbz) == JoinDataLines(tbz));
        // The CSV, made block by block beside the decoding, is the PRN converted a line at a time.
        const TRawProcessingOptions o;
        TLineList csv = SplitDataLines(memory.prn);
        ConvertPrnDateTimesToISO8601(csv, o.CSVDateSeparator, o.CSVDateFormat, Format(), o.NotForGraphingValue,
                                     o.CSVTimeStampHasUTCOffset, o.CSVDateStampInOneColumn, o.CSVTimeFormat,
                                     o.CSVTimeSeparator);
        EXPECT_TRUE(Read(names.Csv) == JoinDataLines(csv));
        // The seven files are site.raw plus the six outputs.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files).size(), 7) << "no temporary file is left";
    }
}

TEST(ProcessRawFiles, TheFilesAreReplacedTogetherOrNotAtAll) {
    sim::LoggerConfig c;
    c.minimum = c.maximum = c.average = true;
    c.minMaxAvgCount = 4;
    const QByteArray good = Record(c, 200, 1).raw;
    // The header line without its CR, reused to build the broken texts.
    const QByteArray header = good.left(good.indexOf('\r'));
    QByteArray cut = good;
    cut.chop(2);                                           // the last line end
    // Keeps the characters up to the last '\n' plus 37 more. The count is odd, so the cut falls
    // between the two digits of a byte.
    cut.chop(cut.size() - cut.lastIndexOf('\n') - 1 - 37); // inside the last line, between two digits
    struct Case {
        const char* name;
        QByteArray raw;
        bool keepPartial;
        // A directory at the CSV path makes that one output fail while the others could succeed.
        bool csvIsAFolder; // the CSV cannot be written
        bool ok;
        bool replaced;
        const char* error;
    } cases[] = {
        {"Good", good, false, false, true, true, ""},
        {"BadStartDate", header + "\r\n8D8280808001FFFF\r\n", false, false, false, false, "Bad start date"},
        {"BadStartDateKeptPartial", header + "\r\n8D8280808001FFFF\r\n", true, false, false, true,
         "Bad start date"},
        {"NotHexadecimal", header + "\r\n8182ZZ\r\n", true, false, false, false,
         "Illegal character in hex string (line 2 of the raw file)"},
        {"CutInsideTheLastLine", cut, false, false, false, false, "The raw file stops inside line"},
        {"OneFileCannotBeWritten", good, false, true, false, false, "Cannot write"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir dir;
        Write(dir.filePath("site.raw"), k.raw);
        const QString base = dir.filePath("site");
        const TDataFileNames names{base + ".prn", base + ".min", base + ".max",
                                   base + ".avg", base + ".csv", {}};
        // Each output starts as "previous", so replacement can be seen from the contents.
        for (const QString& name : {names.Prn, names.Min, names.Max, names.Avg})
            Write(name, "previous");
        if (k.csvIsAFolder)
            ASSERT_TRUE(QDir().mkpath(names.Csv));
        else
            Write(names.Csv, "previous");
        bool removed = false;
        QString error;
        EXPECT_EQ(ProcessRAWFileToFiles(dir.filePath("site.raw"), names, Format(), nullptr, kAge, {},
                                        k.keepPartial, removed, error),
                  k.ok);
        EXPECT_TRUE(error.contains(k.error)) << error.toStdString();
        for (const QString& name : {names.Prn, names.Min, names.Max, names.Avg}) {
            SCOPED_TRACE(name.toStdString());
            // For the four files checked here, replaced means the content is no longer "previous";
            // keepPartial with a bad start date replaces them even though the run fails.
            EXPECT_EQ(Read(name) != "previous", k.replaced);
        }
        // Hidden files are counted so that a leftover hidden temporary shows up. Six is site.raw
        // plus five outputs; with the CSV as a folder, QDir::Files leaves five.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), k.csvIsAFolder ? 5 : 6)
            << QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
    }
}
