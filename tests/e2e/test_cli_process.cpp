// tarvik-cli process and site: a raw file downloaded from tarvik-sim over a pty processed into data files
// that match what the simulator recorded, the processing settings, bad input, and site files.
#include "support/CliRunner.h"
#include "support/SimProcess.h"

#include "MemoryGenerator.h"
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using tarvik::test::ProcessResult;
using tarvik::test::RunCli;
using tarvik::test::SimProcess;

namespace {

// Returns an empty array when the file cannot be opened, so a missing output shows up as a failed
// size or content comparison instead of a thrown error.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The ASSERT_TRUE here is a fatal gtest failure, but inside a helper it only returns from Write;
// the calling test carries on and fails later on the missing file.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Splits CRLF text into lines. The empty piece after the final '\n' is dropped, and each remaining
// line must end in '\r', which is cut off. For example, "a\r\nb\r\n" splits into "a\r", "b\r" and
// "", and comes back as "a" and "b".
QList<QByteArray> Lines(const QByteArray& text) {
    QList<QByteArray> lines = text.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    for (QByteArray& l : lines) {
        EXPECT_TRUE(l.endsWith('\r'));
        l.chop(1);
    }
    return lines;
}

// Each test gets its own fresh config directory, passed to every CLI run so user settings and
// project lists never leak in. The work directory holds inputs and outputs, and both are deleted
// when the test ends.
class CliProcess : public ::testing::Test {
protected:
    ProcessResult Run(const QStringList& args) { return RunCli(args, config.path()); }
    QString Path(const QString& name) const { return work.filePath(name); }
    QTemporaryDir config;
    QTemporaryDir work;
};

// A small raw file: one day of quarter-hour readings of channels 1 and 2.
QByteArray SmallRaw() {
    // Only channels 1 and 2 are recorded, in single precision, so the processed files have two
    // value columns.
    tarvik::sim::LoggerConfig c;
    c.channels = {1, 2};
    c.doublePrecision = false;
    tarvik::sim::MemoryGenerator g(tarvik::sim::MakeHeader(c), 5);
    // The start time is fixed in UTC so the expected CSV lines below ("2024-05-01 06:00:00") do
    // not depend on the local time zone.
    g.restart(QDateTime(QDate(2024, 5, 1), QTime(6, 0), Qt::UTC));
    // 96 records at quarter-hour spacing is 24 hours, ending before 2024-05-02 06:00.
    g.record(96);
    // Joined with CRLF plus a trailing CRLF, the same shape a downloaded raw file has and that
    // Lines requires.
    return (g.rawText().join("\r\n") + "\r\n").toLatin1();
}

} // namespace

// This runs the whole path: the simulator records 150 readings of channels 1 to 3 and saves the
// values it generated. The CLI downloads them over the pty, then processes the raw file offline.
TEST_F(CliProcess, DownloadedFromTheSimulatorMatchesTheRecording) {
    const QString truthFile = Path("truth.csv");
    SimProcess sim({"--model", "gen1", "--pty", "--channels", "1-3", "--records", "150", "--start",
                    "2024-05-01T06:00:00", "--clock", "2024-05-04T12:00:00", "--seed", "3", "--save-truth",
                    truthFile});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    ProcessResult r = Run({"--address", sim.address(), "raw-download", "--out", Path("site.raw")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The simulator is stopped before processing, so the process step can only use the downloaded
    // file.
    sim.stop();

    // The reference date equals the simulator's --clock, so the CLI places the readings at the
    // same times the simulator recorded.
    r = Run({"process", Path("site.raw"), "--out", Path("out"), "--ref-date", "2024-05-04T12:00:00"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // Stdout lists the files written, one path per line, PRN first then CSV.
    EXPECT_EQ(r.out,
              QDir(Path("out")).filePath("site.prn") + "\n" + QDir(Path("out")).filePath("site.csv") + "\n");

    const QList<QByteArray> raw = Lines(Read(Path("site.raw")));
    tarvik::link::TLoggerHeader header{};
    // The header is decoded from the raw file's first line to get the precision flag and
    // per-channel scale needed to turn recorded counts into volts.
    tarvik::link::ConvertFirstLineOfRawFileToHeader(QString::fromLatin1(raw[0]), header);
    const tarvik::link::TDecodedLoggerHeader h = tarvik::link::QKDecodeLoggerHeader(header);
    const QList<QByteArray> prn = Lines(Read(Path("out/site.prn")));
    const QList<QByteArray> csv = Lines(Read(Path("out/site.csv")));
    const QList<QByteArray> truth = Lines(Read(truthFile));
    // The truth file has one header line plus one row per reading, and both outputs have 9 lines
    // before the first reading. With 150 readings: truth has 151 lines, PRN and CSV 159.
    ASSERT_EQ(prn.size(), 9 + truth.size() - 1);
    ASSERT_EQ(csv.size(), prn.size());
    for (qsizetype i = 1; i < truth.size(); ++i) {
        SCOPED_TRACE(truth[i].toStdString());
        const QList<QByteArray> t = truth[i].split(',');
        const QDateTime when = QDateTime::fromString(QString::fromLatin1(t[1]), Qt::ISODate);
        const QList<QByteArray> p = prn[8 + i].split(',');
        const QList<QByteArray> c = csv[8 + i].split(',');
        // Two quoted fields for date and time, then one value per recorded channel (1 to 3).
        ASSERT_EQ(p.size(), 2 + 3);
        EXPECT_EQ(p[0], "\"" + when.toString("MM/dd/yy").toLatin1() + "\"");
        EXPECT_EQ(p[1], "\"" + when.toString("HH:mm:ss").toLatin1() + "\"");
        // The CSV by default puts date and time in one unquoted column, while the PRN splits them
        // into quoted MM/dd/yy and HH:mm:ss fields.
        EXPECT_EQ(c[0], when.toString("yyyy-MM-dd HH:mm:ss").toLatin1());
        for (int j = 1; j <= 3; ++j) {
            // The truth row holds the timestamp in column 1 and channel j's raw count in column 5
            // + j, so channel 1 is column 6. The scale array is indexed by channel number.
            const double volts =
                tarvik::sim::DecodedVolts(t[5 + j].toInt(), h.DoublePrecision, h.Analog5VoltScale[size_t(j)]);
            // The tolerance accepts rounding to four decimal places (half of 0.0001). The extra
            // 1e-9 lets a value exactly half a step away still pass despite floating-point error.
            EXPECT_NEAR(p[1 + j].trimmed().toDouble(), volts, 0.00005 + 1e-9);
            EXPECT_NEAR(c[j].trimmed().toDouble(), volts, 0.00005 + 1e-9);
        }
    }
}

// One raw file is processed under four settings combinations, and each combination's stdout file
// list and first CSV reading are checked.
TEST_F(CliProcess, SettingsChooseTheFilesWritten) {
    Write(Path("a.raw"), SmallRaw());
    QDir().mkpath(Path("proj"));
    // The project sets a dd/mm/yyyy date with '.' separators and puts the time in a separate
    // column from the date.
    Write(Path("proj/proj.ini"), "[Data Processing]\r\nCSV Date Format=dd/mm/yyyy\r\nCSV Date Separator=.\r\n"
                                 "CSV Date Stamp in one Column=0\r\n");
    struct Case {
        const char* name;
        QStringList args;
        QStringList files;    // extensions written
        // Index 9 of Lines is the first reading, after the 9 heading lines.
        const char* csvLine9; // start of CSV line 9, when a CSV is written
    } cases[] = {
        {"Defaults", {}, {"prn", "csv"}, "2024-05-01 06:00:00,"},
        {"NoCsvWithTimeZero",
         {"--set", "Duplicate CSV=0", "--set", "start readings at time zero=1"},
         {"prn", "tbz"},
         nullptr},
        {"ProjectSettings", {"--project", Path("proj")}, {"prn", "csv"}, "01.05.2024,06:00:00,"},
        {"SetAfterProject",
         {"--project", Path("proj"), "--set", "CSV Date Stamp in one Column=1"},
         {"prn", "csv"},
         "01.05.2024 06:00:00,"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString out = Path(QString("out_") + c.name);
        QStringList args;
        // --project is a global option and must come before the subcommand. It is pulled out of
        // the case's arguments and put first, and everything else goes after "process".
        const int project = int(c.args.indexOf("--project"));
        if (project >= 0)
            args << "--project" << c.args[project + 1];
        args << "process" << Path("a.raw") << "--out" << out << "--ref-date"
             << "2024-06-01T00:00:00";
        // Skips --project and its value, which were already placed in front.
        for (int k = 0; k < c.args.size(); ++k) {
            if (project >= 0 && (k == project || k == project + 1))
                continue;
            args << c.args[k];
        }
        const ProcessResult r = Run(args);
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        QStringList expected;
        for (const QString& e : c.files)
            expected << QDir(out).filePath("a." + e);
        // trimmed() removes the final newline so split does not leave an empty last entry.
        EXPECT_EQ(r.out.trimmed().split('\n'), expected);
        if (c.csvLine9) {
            // In SetAfterProject, a --set given after --project overrides the project's one-column
            // setting, so date and time join with a space.
            EXPECT_TRUE(Lines(Read(out + "/a.csv")).value(9).startsWith(c.csvLine9))
                << Lines(Read(out + "/a.csv")).value(9).toStdString();
        }
    }
    // With readings starting at time zero, the TBZ file's first reading begins with an elapsed
    // time of 0.
    EXPECT_TRUE(Lines(Read(Path("out_NoCsvWithTimeZero/a.tbz"))).value(9).startsWith("0,"));
}

// Every bad case must fail with its exit code and message, and none may leave files in the shared
// output folder.
TEST_F(CliProcess, BadInputIsReportedAndWritesNothing) {
    const QByteArray good = SmallRaw();
    // The header is the first line without its CRLF.
    const QByteArray header = good.left(good.indexOf('\r'));
    // 100 characters of the header is not a complete header line.
    Write(Path("short.raw"), header.left(100) + "\r\n");
    Write(Path("hex.raw"), header + "\r\n8182ZZ\r\n");
    Write(Path("date.raw"), header + "\r\n8D8280808001FFFF\r\n"); // month 13
    Write(Path("a.raw"), good);
    const QList<QByteArray> goodLines = good.split('\n');
    // The good file ends in CRLF, so goodLines.last() is empty. Subtracting the last two non-empty
    // pieces and their two '\n' bytes gives the offset where the second-to-last non-empty line
    // starts.
    const qsizetype lastDataLine = good.size() - goodLines.last().size() -
                                   goodLines[goodLines.size() - 2].size() -
                                   goodLines[goodLines.size() - 3].size() - 2;
    // The file is cut 37 characters into that line, and everything after is dropped.
    Write(Path("cut.raw"), good.left(lastDataLine + 37)); // stops between the two digits of a byte
    const std::string cutMessage = "cut.raw: The raw file stops inside line " +
                                   std::to_string(goodLines.size() - 2) + ", between the two";
    struct Case {
        QStringList args;
        int exit;
        const char* message;
    } cases[] = {
        {{"process", Path("short.raw")}, 4, "short.raw: The raw file does not start with a logger header"},
        {{"process", Path("hex.raw")},
         4,
         "hex.raw: Illegal character in hex string (line 2 of the raw file)"},
        {{"process", Path("date.raw")}, 4, "date.raw: Bad start date"},
        {{"process", Path("cut.raw")}, 4, cutMessage.c_str()},
        {{"process", Path("missing.raw")}, 4, "missing.raw: could not be opened"},
        {{"process", Path("a.raw"), "--set", "Colour=blue"}, 2, "\"Colour=blue\" is not one"},
        {{"process", Path("a.raw"), "--set", "Duplicate CSV=maybe"}, 4, "\"Duplicate CSV\" is not a Boolean"},
        {{"process", Path("a.raw"), "--format", Path("none.sff")}, 4, "none.sff"},
        {{"process"}, 2, "usage: process RAWFILE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // All cases share one output folder so the check after the loop covers every one of them.
        const ProcessResult r = Run(c.args + QStringList{"--out", Path("bad")});
        EXPECT_EQ(r.exitCode, c.exit) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // The folder may exist only if it is empty.
    EXPECT_FALSE(QDir(Path("bad")).exists() && !QDir(Path("bad")).isEmpty());
}

// A raw and a pad file are packed into a site file, shown, and extracted. The extracted PRN must
// equal one produced by processing the raw file directly.
TEST_F(CliProcess, SitePackShowAndExtract) {
    Write(Path("a.raw"), SmallRaw());
    // Five bytes, matching the "PAD: 5 bytes" line that show must print.
    Write(Path("a.pad"), "notes");
    ProcessResult r =
        Run({"site", "pack", "--raw", Path("a.raw"), "--pad", Path("a.pad"), "--out", Path("a.lsf")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = Run({"site", "show", Path("a.lsf")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("Version: 2\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("Logger: 1 \"TARVIK SIM\"\n")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("PAD: 5 bytes \"a.pad\"\n"));
    // No MIN file was given to pack, so its entry is empty.
    EXPECT_TRUE(r.out.contains("MIN: 0 bytes\n"));
    r = Run({"site", "extract", Path("a.lsf"), "--out", Path("x")});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Read(Path("x/a.raw")), Read(Path("a.raw")));
    EXPECT_EQ(Read(Path("x/a.pad")), "notes");
    // Processes the same raw file outside the site file to get the PRN that extract must
    // reproduce.
    ASSERT_EQ(Run({"process", Path("a.raw"), "--out", Path("direct")}).exitCode, 0);
    EXPECT_EQ(Read(Path("x/a.prn")), Read(Path("direct/a.prn")));
    EXPECT_FALSE(QFile::exists(Path("x/a.csv"))); // the CSV is made again from the PRN, never stored
    EXPECT_FALSE(QFile::exists(Path("x/a.min")));

    // A site file whose RAW entry is not hex text must be rejected by show with the section and
    // key named.
    Write(Path("bad.lsf"), "[RAW File]\r\nFile=XYZ\r\n");
    r = Run({"site", "show", Path("bad.lsf")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("bad.lsf: [RAW File] File does not hold hexadecimal bytes"))
        << r.err.toStdString();
    // An unknown site subcommand is a usage error.
    EXPECT_EQ(Run({"site", "frobnicate"}).exitCode, 2);
}

// Files given for the format, the units and the settings that are something else: each message names the
// file and says what is wrong in the words of what the file should have been.
TEST_F(CliProcess, InputFilesThatAreSomethingElseAreNamed) {
    Write(Path("a.raw"), SmallRaw());
    Write(Path("garbage.sff"), "Dear sir,\r\nplease find the calibration attached.\r\n");
    // Builds UTF-16LE text by hand: the FF FE byte order mark, then each ASCII byte followed by a
    // zero byte.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : QByteArray("[Sensor 1]\r\nName=x\r\n"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    Write(Path("utf16.sff"), utf16);
    Write(Path("other.xml"), "<?xml version=\"1.0\"?><configuration><entry>1</entry></configuration>");
    QDir().mkpath(Path("Proj"));
    // The settings file is valid text, but one Boolean key has a word for its value.
    Write(Path("Proj/Proj.ini"), "[Data Processing]\r\nTotal Strobe Daily=sometimes\r\n");
    QDir().mkpath(Path("Noise"));
    QByteArray noise;
    // 7919 is odd, so the low byte steps through all 256 values every 256 iterations, including
    // NUL and control bytes. The result is fixed binary data.
    for (int i = 0; i < 2000; ++i)
        noise += char((i * 7919 + 13) & 0xFF);
    Write(Path("Noise/Noise.ini"), noise);
    struct Case {
        QStringList args;
        QString message;
    } cases[] = {
        {{"process", Path("a.raw"), "--format", Path("garbage.sff")},
         Path("garbage.sff") + ": not a sensor format file (it has no [Sensor 1] section)"},
        {{"process", Path("a.raw"), "--format", Path("utf16.sff")},
         Path("utf16.sff") + ": the file is UTF-16 text"},
        {{"process", Path("a.raw"), "--units", Path("other.xml")},
         Path("other.xml") + ": not a unit library"},
        {{"--project", Path("Proj"), "process", Path("a.raw")},
         Path("Proj/Proj.ini") +
             ": [Data Processing] \"Total Strobe Daily\" is not a Boolean (1 or 0): \"sometimes\""},
        {{"--project", Path("Noise"), "process", Path("a.raw")},
         Path("Noise/Noise.ini") + ": not a text file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // Each of these inputs is an input error (exit 4), and the message must start with the
        // full path of the bad file.
        const ProcessResult r = Run(c.args + QStringList{"--out", Path("out")});
        EXPECT_EQ(r.exitCode, 4) << r.err.toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    // None of the failures may write into the output folder.
    EXPECT_FALSE(QDir(Path("out")).exists() && !QDir(Path("out")).isEmpty());
}
