/*
 * Tests the sensor format: a logger header, numbered channels 1 to 25 and a strobe sensor. The
 * format is stored as an INI-style .sff file or read from an earlier-software text of eight
 * comma-separated input lines plus an optional strobe line. FmtFile builds that earlier text, and
 * LeastSquares works out expected coefficients straight from a sensor's points, independently of
 * FitCurve. Other tests cover the earlier config file, month/year string checks, the loader that
 * falls back to a Samples folder and reports through a message sink, and the shipped sample files.
 * Throughout, a failed load must leave the format unchanged.
 */
#include "data/SensorFormat.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

using namespace tarvik::data;
using tarvik::platform::IniFile;
using tarvik::test::ReadFileBytes;
using tarvik::test::SourceDataDir;
using tarvik::test::WriteFileBytes;

namespace {

std::unique_ptr<TQKSensorFormat> NewFormat() { return std::make_unique<TQKSensorFormat>(); }

// Eight input lines of an earlier-software format file and an optional strobe line.
QByteArray FmtFile(bool withStrobe) {
    QByteArray text;
    for (int k = 0; k < 8; ++k) {
        text += QByteArray("1.5D-03, ") + QByteArray::number(k + 1) + ".0d+00 ,0,0,0,0, kPa ," + (k == 2 ? "2" : "0") +
                ",Probe " + QByteArray::number(k + 1) + " A,x,y, second name ,2.5,10000\r\n";
    }
    // The strobe line supplies the unit "mm" and a multiplier of 0.2, both with surrounding
    // spaces.
    if (withStrobe) text += "STROBE,mm, 0.2 ,rest\r\n";
    return text;
}

// The least-squares polynomial of a sensor's points, worked out here from the fitting rules alone: the
// variable is the voltage, or ln(R * E / V - R) for a logarithmic sensor; the normal equations
// sum x^(r+c) * a_c = sum x^r * s are solved by Gaussian elimination with partial pivoting in long double.
std::array<double, 6> LeastSquares(const TQKSensor& sensor) {
    // n unknowns for coefficients 0 to order, held in an n × (n+1) matrix whose last column is the
    // right-hand side.
    const int n = sensor.order + 1;
    std::vector<std::vector<long double>> a(size_t(n), std::vector<long double>(size_t(n + 1), 0));
    for (int i = 0; i < sensor.PointCount(); ++i) {
        long double x = sensor.xValue(i);
        if (sensor.Logarithmic)
            x = std::log(static_cast<long double>(sensor.Resistance) * sensor.Excitation / x -
                         sensor.Resistance);
        const long double y = sensor.sValue(i);
        for (int r = 0; r < n; ++r) {
            for (int c = 0; c < n; ++c)
                a[size_t(r)][size_t(c)] += std::pow(x, r + c);
            a[size_t(r)][size_t(n)] += std::pow(x, r) * y;
        }
    }
    // Gauss-Jordan elimination clears each column from every other row, not only from the rows
    // below, so the system ends up diagonal. Swapping in the largest pivot keeps the divisions
    // stable.
    for (int col = 0; col < n; ++col) {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs(a[size_t(r)][size_t(col)]) > std::fabs(a[size_t(pivot)][size_t(col)]))
                pivot = r;
        std::swap(a[size_t(col)], a[size_t(pivot)]);
        for (int r = 0; r < n; ++r) {
            if (r == col)
                continue;
            const long double f = a[size_t(r)][size_t(col)] / a[size_t(col)][size_t(col)];
            for (int c = col; c <= n; ++c)
                a[size_t(r)][size_t(c)] -= f * a[size_t(col)][size_t(c)];
        }
    }
    // Coefficients above the order stay zero, matching what FitCurve leaves there.
    std::array<double, 6> coef{};
    for (int k = 0; k < n; ++k)
        coef[size_t(k)] = double(a[size_t(k)][size_t(n)] / a[size_t(k)][size_t(k)]);
    return coef;
}

}  // namespace

// Channel is indexed from 1 to 25 here. Every channel gets distinct coefficients and two points,
// so any channel mix-up on reload shows up.
TEST(SensorFormatFile, WholeFormatRoundTrips) {
    auto f = NewFormat();
    f->LoggerSerialNumber = "QK1234";
    f->UTCTimeOffset = "-03:30";
    f->CalibrationDate = "04/25";
    f->MainBatteryExpiry = "12/29";
    f->MainBatteryExpires = true;
    f->SensorGroupName = "String A";
    f->SensorGroupCalibrationPointValue = "0.01";
    for (int k = 1; k <= 25; ++k) {
        TQKSensor& s = *f->Channel[size_t(k)];
        s.Name = QStringLiteral("Bead %1").arg(k);
        s.coef = {k * 0.1, 1.0 / k, 0, 0, 0, 1e-9 * k};
        s.AddPoint(0, 0, k);
        s.AddPoint(1, 2.5, 10 * k);
    }
    f->Strobe->Name = "Rain";
    f->Strobe->coef[1] = 0.2;
    f->Strobe->EngUnit = "mm";

    QTemporaryDir dir;
    const QString path = dir.filePath("site.sff");
    QString error;
    ASSERT_TRUE(f->SaveSensorFmtFile(path, &error)) << error.toStdString();
    const QByteArray bytes = ReadFileBytes(path);
    // The file begins with the [Logger] section, using CRLF line ends.
    EXPECT_TRUE(bytes.startsWith("[Logger]\r\nLogger Serial Number=QK1234\r\nUTC Time Offset=-03:30\r\n"));
    // Each pair is written as VUPi=volts,value in shortest form, so channel 25 gives 0,25 and
    // 2.5,250.
    EXPECT_TRUE(bytes.contains("[Sensor 25 Voltage Unit Pairs]\r\nVUP0=0,25\r\nVUP1=2.5,250\r\n"));
    EXPECT_TRUE(bytes.contains("[Sensor Strobe]\r\n"));

    auto b = NewFormat();
    ASSERT_TRUE(b->LoadSensorFmtFile(path, &error)) << error.toStdString();
    EXPECT_EQ(b->LoggerSerialNumber, "QK1234");
    EXPECT_EQ(b->UTCTimeOffset, "-03:30");
    EXPECT_EQ(b->CalibrationDate, "04/25");
    EXPECT_EQ(b->MainBatteryExpiry, "12/29");
    EXPECT_TRUE(b->MainBatteryExpires);
    // CalibrationExpires was never set, so it must read back as false.
    EXPECT_FALSE(b->CalibrationExpires);
    EXPECT_EQ(b->SensorGroupCalibrationPointValue, "0.01");
    for (int k = 1; k <= 25; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(b->Channel[size_t(k)]->Name, f->Channel[size_t(k)]->Name);
        EXPECT_EQ(b->Channel[size_t(k)]->coef, f->Channel[size_t(k)]->coef);
        EXPECT_EQ(b->Channel[size_t(k)]->sValue(1), 10 * k);
    }
    EXPECT_EQ(b->Strobe->Name, "Rain");
    EXPECT_EQ(b->Strobe->coef[1], 0.2);
    // Latitude is not stored, so a freshly built format keeps NaN after loading.
    EXPECT_TRUE(std::isnan(b->Latitude)) << "the position is not stored in the file";
}

// Only [Sensor 1] is present. The preset names and coefficients show which channels are reset when
// their sections are absent and which are kept.
TEST(SensorFormatFile, AbsentSectionsFollowTheChannelRules) {
    IniFile ini;
    // A month of 13 is dropped, and 04-25 is stored in the slash form. The strobe comes from the
    // older [Strobe] keys: the multiplier goes into coefficient 1 and the units into EngUnit.
    ini.parse(QByteArrayView("[Logger]\r\nCalibration Date=13/24\r\nMemory Battery Expiry=04-25\r\n"
                             "[Strobe]\r\nStrobe Multiplier=0.5\r\nStrobe Units=L\r\n"
                             "[Sensor 1]\r\nName=One\r\n"));
    auto f = NewFormat();
    f->Channel[5]->Name = "old five";
    f->Channel[5]->coef[1] = 9;
    f->Channel[20]->Name = "old twenty";
    f->Strobe->BaseUnitIndex = 3;
    ASSERT_TRUE(f->LoadFromIni(ini));
    EXPECT_EQ(f->Channel[1]->Name, "One");
    EXPECT_EQ(f->Channel[5]->Name, "") << "sensors 1..16 are always read";
    EXPECT_EQ(f->Channel[5]->coef[1], 0);
    EXPECT_EQ(f->Channel[20]->Name, "old twenty") << "sensors 17..25 only when present";
    EXPECT_EQ(f->Strobe->coef[1], 0.5);
    EXPECT_EQ(f->Strobe->EngUnit, "L");
    // Loading from the older strobe keys also clears the preset base unit.
    EXPECT_EQ(f->Strobe->BaseUnitIndex, kNoIndex);
    EXPECT_EQ(f->CalibrationDate, "");
    EXPECT_EQ(f->MemoryBatteryExpiry, "04/25");

    // With no strobe keys at all, the strobe gets multiplier 1 and unit "Counts".
    IniFile older;
    older.parse(QByteArrayView("[Logger]\r\n"));
    ASSERT_TRUE(f->LoadFromIni(older));
    EXPECT_EQ(f->Strobe->coef[1], 1);
    EXPECT_EQ(f->Strobe->EngUnit, "Counts");
}

TEST(SensorFormatFile, UnreadableValueFailsNamingFileAndKey) {
    QTemporaryDir dir;
    const QString path = dir.filePath("bad.sff");
    // The valid serial number comes before the bad C2 value, so keeping "OLD" shows that no part
    // of the file is applied.
    ASSERT_TRUE(WriteFileBytes(path, "[Logger]\r\nLogger Serial Number=NEW\r\n[Sensor 1]\r\nName=x\r\n"
                                     "[Sensor 7 Curve Fit]\r\nC2=1.0.0\r\n"));
    auto f = NewFormat();
    f->LoggerSerialNumber = "OLD";
    QString error;
    EXPECT_FALSE(f->LoadSensorFmtFile(path, &error));
    // The error names the file path, the section in brackets and the key.
    EXPECT_TRUE(error.contains(path) && error.contains("[Sensor 7 Curve Fit]") && error.contains("C2"))
        << error.toStdString();
    EXPECT_EQ(f->LoggerSerialNumber, "OLD");
    EXPECT_FALSE(f->LoadSensorFmtFile(dir.filePath("none.sff"), &error));
}

TEST(FmtFile, CleansAndAppliesEachLineToBothBanks) {
    auto f = NewFormat();
    QString error;
    ASSERT_TRUE(f->LoadMZ3FmtText(FmtFile(false), &error)) << error.toStdString();
    for (int k : {1, 9}) {
        SCOPED_TRACE(k);
        const TQKSensor& s = *f->Channel[size_t(k)];
        EXPECT_DOUBLE_EQ(s.coef[0], 0.0015);
        EXPECT_DOUBLE_EQ(s.coef[1], 1.0);
        EXPECT_EQ(s.EngUnit, "kPa");
        EXPECT_TRUE(s.enabled);
        EXPECT_EQ(s.Name, "Probe 1 A") << "spaces inside the name field stay";
        EXPECT_EQ(s.FileName, s.Name);
        EXPECT_EQ(s.Excitation, 2.5);
        EXPECT_EQ(s.Resistance, 10000);
        EXPECT_FALSE(s.Logarithmic);
    }
    EXPECT_TRUE(f->Channel[3]->Logarithmic);
    EXPECT_TRUE(f->Channel[11]->Logarithmic);
    EXPECT_DOUBLE_EQ(f->Channel[16]->coef[1], 8.0);
    // With no strobe line, the strobe gets multiplier 1 and an empty unit, unlike the "Counts"
    // default an .sff load gives.
    EXPECT_EQ(f->Strobe->coef[1], 1);
    EXPECT_EQ(f->Strobe->EngUnit, "");

    ASSERT_TRUE(f->LoadMZ3FmtText(FmtFile(true), &error)) << error.toStdString();
    EXPECT_EQ(f->Strobe->EngUnit, "mm");
    EXPECT_EQ(f->Strobe->coef[1], 0.2);

    // A disabled input, and an empty name field.
    QByteArray text = FmtFile(false);
    // "No" in the unit field disables the input, and an empty name field leaves the name empty.
    text.replace("0,0,0,0, kPa ,0,Probe 5 A", "0,0,0,0,No,0,");
    ASSERT_TRUE(f->LoadMZ3FmtText(text, &error)) << error.toStdString();
    EXPECT_FALSE(f->Channel[5]->enabled);
    EXPECT_EQ(f->Channel[5]->Name, "");
}

TEST(FmtFile, MalformedFilesFailAndChangeNothing) {
    struct Case {
        const char* name;
        QByteArray text;
        const char* reason;
    };
    QByteArray badNumber = FmtFile(false);
    badNumber.replace("3.0d+00", "3.0x+00");
    QByteArray shortLine = FmtFile(false);
    shortLine.replace(",2.5,10000\r\n1.5D-03, 2", "\r\n1.5D-03, 2");
    const Case cases[] = {
        {"seven lines", FmtFile(false).left(FmtFile(false).lastIndexOf("1.5D")), "8 input lines"},
        {"bad coefficient", badNumber, "line 3: coefficient 1"},
        {"short line", shortLine, "line 1: 12 fields"},
        {"strobe without multiplier", FmtFile(false) + "S,mm\r\n", "line 9"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto f = NewFormat();
        // Each case presets a name that must survive the failed load.
        f->Channel[1]->Name = "kept";
        QString error;
        EXPECT_FALSE(f->LoadMZ3FmtText(c.text, &error));
        EXPECT_TRUE(error.contains(c.reason)) << error.toStdString();
        EXPECT_EQ(f->Channel[1]->Name, "kept");
    }
}

TEST(FmtFile, ConfigFileGivesRatesAndFolders) {
    QTemporaryDir dir;
    const QString path = dir.filePath("mz3.cfg");
    ASSERT_TRUE(WriteFileBytes(path, "x,y,2,3,4\r\nC:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3,C:\\MZ3\r\n"
                                     "\\RAW,\\PRO,\\CMD,\\DAT,\\TXT,\\MIN,\\MAX,\\AVG,\\FMT\r\nSITE1,other\r\n"));
    TMZ3ConfigData c;
    QString error;
    ASSERT_TRUE(ReadMZ3ConfigFile(path, c, &error)) << error.toStdString();
    EXPECT_EQ(c.LocalBaudRate, 2400);
    EXPECT_EQ(c.ModemBaudRate, 4800);
    EXPECT_EQ(c.COMPort, 4);
    EXPECT_EQ(c.RAWDir, "C:\\MZ3\\RAW");
    EXPECT_EQ(c.AVGDir, "C:\\MZ3\\AVG");
    // The active format path is the FMT folder plus the name plus ".FMT".
    EXPECT_EQ(c.ActiveFormat, "C:\\MZ3\\FMT\\SITE1.FMT");
    // This one-line file must fail with an error that names its path.
    ASSERT_TRUE(WriteFileBytes(path, "x,y,9,0,1\r\n"));
    EXPECT_FALSE(ReadMZ3ConfigFile(path, c, &error));
    EXPECT_TRUE(error.contains(path));
}

TEST(MonthYear, Checks) {
    struct Case {
        const char* text;
        const char* filtered;
        // The second column is FilterMonthYearStringWithDelimiter's result when the text fails,
        // given "01-01" as the default.
        const char* withDelimiter;  // against "01-01"
        bool ok;
    };
    const Case cases[] = {
        {"04-25", "04/25", "04-25", true}, {" 12/99 ", "12/99", "12-99", true}, {"1-24", "", "01-01", false},
        {"13/24", "", "", true},           {"ab/cd", "", "01-01", false},       {"", "", "01-01", false},
        {"00/00", "00/00", "00-00", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(FilterMonthYearString(c.text), c.filtered);
        EXPECT_EQ(FilterMonthYearStringWithDelimiter(c.text, "01-01"), c.withDelimiter);
        EXPECT_EQ(TwoDigitMonthYearIsOk(c.text), c.ok);
    }
}

TEST(FormatLoading, FallsBackToSamplesAndReportsMissingFiles) {
    QTemporaryDir dir;
    const QString samples = dir.filePath("Samples");
    const QString fmtDir = dir.filePath("project/FMT");
    QDir().mkpath(samples);
    ASSERT_TRUE(WriteFileBytes(samples + "/default8Ch.sff", "[Logger]\r\nLogger Serial Number=S1\r\n[Sensor 1]\r\nName=A\r\n"));
    std::vector<QString> messages;
    // The sink ignores the message kind and records only the text, so tests can count and compare
    // messages.
    auto sink = [&](MessageKind, const QString& t) { messages.push_back(t); };

    auto f = NewFormat();
    // The requested file is not in the project FMT folder. The loader copies the same-named sample
    // in, loads it, and reports the project path as the file used, with no message.
    FormatFileLoad r = LoadSensorFormatFile(*f, fmtDir + "/default8Ch.sff", fmtDir, samples, sink);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(messages.empty());
    EXPECT_EQ(r.usedFile, fmtDir + "/default8Ch.sff");
    EXPECT_TRUE(QFileInfo::exists(fmtDir + "/default8Ch.sff")) << "the sample is copied into the project";
    EXPECT_TRUE(r.content.startsWith("[Logger]"));
    EXPECT_TRUE(r.showName);
    EXPECT_EQ(f->LoggerSerialNumber, "S1");

    r = LoadSensorFormatFile(*f, fmtDir + "/nothing.sff", fmtDir, samples, sink);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(messages.size(), 1u);
    // When the file is in neither folder, exactly one message reports that it does not exist.
    EXPECT_EQ(messages[0], "Could not load " + fmtDir + "/nothing.sff the file does not exist");

    // No "[Sensor 1]" line: read as an earlier-software file; a temporary format file is not shown.
    ASSERT_TRUE(WriteFileBytes(dir.filePath("TempFmtFile.fmt"), FmtFile(true)));
    // Text with no "[Sensor 1]" line is read as the earlier eight-line format. A file named
    // TempFmtFile is loaded without its name being shown.
    r = LoadSensorFormatFile(*f, dir.filePath("TempFmtFile.fmt"), fmtDir, samples, sink);
    ASSERT_TRUE(r.ok);
    EXPECT_FALSE(r.showName);
    EXPECT_EQ(f->Strobe->EngUnit, "mm");

    messages.clear();
    ASSERT_TRUE(WriteFileBytes(dir.filePath("broken.fmt"), "only one line\r\n"));
    // A one-line file fails to parse, and its message begins with the same "Could not load" text
    // plus the path.
    r = LoadSensorFormatFile(*f, dir.filePath("broken.fmt"), fmtDir, samples, sink);
    EXPECT_FALSE(r.ok);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(messages[0].startsWith("Could not load " + dir.filePath("broken.fmt"))) << messages[0].toStdString();
    EXPECT_EQ(f->Strobe->EngUnit, "mm") << "a failed load leaves the format as it was";
}

TEST(ShippedSamples, LoadAndReproduceTheirCalibrationPoints) {
    const QString samples = SourceDataDir() + "/Samples";
    for (const char* name : {"default8Ch.sff", "default16Ch.sff", "defaultVD.sff", "defaultRB.sff"}) {
        SCOPED_TRACE(name);
        auto f = NewFormat();
        QString error;
        EXPECT_TRUE(f->LoadSensorFmtFile(samples + "/" + name, &error)) << error.toStdString();
        // The 512 zeroed bytes stand for a first-generation notepad. EncodeToNotepad must return
        // 0, the value that says the format fits.
        std::array<uint8_t, 512> pad{};
        EXPECT_EQ(f->EncodeToNotepad(pad.data()), 0) << "fits a first-generation notepad";
    }
    struct Case {
        const char* file;
        double tolerance;
    };
    for (const Case& c : {Case{"2.5VOLT.sen", 1e-9}, Case{"AirTemp2.5V.sen", 1e-9}, Case{"Level100kPa5V.sen", 1e-9},
                          Case{"Thermistor10k.sen", 0.01}}) {
        SCOPED_TRACE(c.file);
        auto s = std::make_unique<TQKSensor>();
        QString error;
        ASSERT_TRUE(s->OpenFile(samples + "/" + c.file, &error)) << error.toStdString();
        // A fit needs at least order + 1 points. With fewer, LeastSquares' normal equations have
        // no unique solution.
        ASSERT_GE(s->PointCount(), s->order + 1);
        // Expected from the points, not from the coefficients stored beside them.
        const auto expected = LeastSquares(*s);
        for (int k = 0; k <= 5; ++k)
            EXPECT_NEAR(s->coef[size_t(k)], expected[size_t(k)], 1e-6 * (1 + std::fabs(expected[size_t(k)])))
                << "the sample's stored C" << k;
        // Refitting must reproduce the same independent result, so the shipped coefficients and
        // FitCurve agree with each other as well as with LeastSquares.
        ASSERT_TRUE(s->FitCurve());
        for (int k = 0; k <= 5; ++k)
            EXPECT_NEAR(s->coef[size_t(k)], expected[size_t(k)], 1e-6 * (1 + std::fabs(expected[size_t(k)])))
                << "C" << k;
        // The thermistor's fit is allowed to miss its own points by up to 0.01. The other samples
        // must hit theirs to 1e-9.
        for (int i = 0; i < s->PointCount(); ++i)
            EXPECT_NEAR(s->Value(nullptr, s->xValue(i)), s->sValue(i), c.tolerance) << "point " << i;
    }
}
