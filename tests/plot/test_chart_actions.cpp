// "Open data in excel" with the system's opener replaced, and the decimation of dense series keeping a
// single extreme reading in the drawn image.

#include "Certificate.h"
#include "ChartActions.h"
#include "OffscreenChartRenderer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;

namespace {

// A minimal PRN download: nine header lines, then one reading at 05/01/24 06:00:00 with value
// 1.5000. The CSV written from it therefore has exactly one data line to look for.
const QByteArray kPrn =
    "\"DATALOGGER #:\",7\r\n\"DESCRIPTION :\",\"Pit 3          \"\r\n\"FILE TYPE   :\",\"01 7F 00 00 00\"\r\n"
    "\"SAMPLE RATE :\",\"01:00:00\"\r\n\"PRECISION   :\",\"-SINGLE-\"\r\n"
    "\"LAST RECORDING:\",\"05/04/24\",\"14:00:00\"\r\n\"DATE    \",\"TIME    \",\"ANALOG 1\"\r\n"
    "\"MM/DD/YY\",\"HH:MM:SS\",\"Ground  \"\r\n\"        \",\"        \",\"C       \"\r\n"
    "\"05/01/24\",\"06:00:00\",    1.5000\r\n";

// Creates an empty file at path so that name counts as taken. ASSERT_TRUE inside a void helper
// only returns from the helper, so a failed open is reported but the calling test carries on.
void Touch(const QString& path) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
}

}  // namespace

TEST(ChartActions, OpenDataInExcelWritesTheCsvUnderTheFirstFreeName) {
    QTemporaryDir dir;
    const QString tmp = dir.path() + "/";
    // Takes the plain name and the A, B and C suffixes, so the first free name is the one ending
    // in D, and that is the path the opener must receive.
    for (const char* n : {"", "A", "B", "C"}) Touch(tmp + "TemporaryCSVFileForExcel" + n + ".csv");
    data::TSiteDownload site;
    site.Files.Prn.Data = kPrn;
    site.GraphFileType = "PRN";
    project::TProjectOptions options;
    // With these formats the reading 05/01/24 06:00:00 is expected to come out as
    // 2024-05-01,06:00:00. The value keeps its leading spaces, as the check below shows.
    options.CSVDateFormat = "yyyy-mm-dd";
    options.CSVTimeFormat = "hh:nn:ss";
    options.NotForGraphingValue = "NFG";
    QStringList opened;
    QString error;
    // The opener lambda records each path it gets and reports success: the comma expression
    // appends, then yields true. The nullptr is the name-asking callback, which is not needed
    // while a default name is still free.
    ASSERT_TRUE(plot::OpenChartInExcel(
        site, options, data::TQKSensorFormat(), tmp, nullptr, [&](const QString& n) { return opened << n, true; },
        &error))
        << error.toStdString();
    // Exactly one file was handed to the opener, and it is the D name.
    ASSERT_EQ(opened, QStringList{tmp + "TemporaryCSVFileForExcelD.csv"});
    QFile f(opened[0]);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.readAll().contains("2024-05-01,06:00:00,    1.5000"));

    // No opener for ".csv": said so.
    EXPECT_FALSE(plot::OpenChartInExcel(
        site, options, data::TQKSensorFormat(), tmp, nullptr, [](const QString&) { return false; }, &error));
    // The first call left D behind, so this call moves on to E. The error ends with that path
    // followed by the reason.
    EXPECT_TRUE(error.endsWith("TemporaryCSVFileForExcelE.csv: no program opens this file")) << error.toStdString();
}

TEST(ChartActions, EveryTemporaryNameTakenAsksForOneUntilItIsFree) {
    QTemporaryDir dir;
    const QString tmp = dir.path() + "/";
    Touch(tmp + "TemporaryCSVFileForExcel.csv");
    // Takes the plain name, every single letter A to Z and every pair AA to ZZ, 1 + 26 + 676 = 703
    // files, so no default name is left and the asking callback must be used.
    for (char a = 'A'; a <= 'Z'; ++a) {
        Touch(tmp + "TemporaryCSVFileForExcel" + QChar(a) + ".csv");
        for (char b = 'A'; b <= 'Z'; ++b) Touch(tmp + "TemporaryCSVFileForExcel" + QChar(a) + QChar(b) + ".csv");
    }
    data::TSiteDownload site;
    site.Files.Csv.Data = "a,b\r\n";
    site.GraphFileType = "CSV";
    QStringList asked, opened;
    // The first answer is itself a taken name, so a second question follows that quotes it. The
    // second answer is a free file, which is then written and opened.
    const QStringList answers = {tmp + "TemporaryCSVFileForExcel.csv", dir.filePath("mine.csv")};
    QString error;
    ASSERT_TRUE(plot::OpenChartInExcel(
        site, {}, data::TQKSensorFormat(), tmp, [&](const QString& m) { return asked << m, answers[asked.size() - 1]; },
        [&](const QString& n) { return opened << n, true; }, &error));
    // Exactly two questions: the default-naming failure, then the already-exists notice for the
    // first answer.
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[0],
              "Tarvik could not create a temporary csv file using its default naming structure, Please provide a file "
              "name.");
    EXPECT_EQ(asked[1], "The file " + answers[0] + " already exists please choose a different file");
    EXPECT_EQ(opened, QStringList{answers[1]});
    // Cancelling writes and opens nothing.
    EXPECT_FALSE(plot::OpenChartInExcel(
        site, {}, data::TQKSensorFormat(), tmp, [](const QString&) { return QString(); },
        [&](const QString& n) { return opened << n, true; }, &error));
    // An empty answer counts as a cancel: the opener list still holds only the one path from the
    // earlier call.
    EXPECT_EQ(opened.size(), 1);
}

TEST(ChartDecimation, OneExtremeAmongAHundredThousandReadingsIsDrawn) {
    data::TSiteDownload site;
    charts::TChartModel model(site, nullptr);
    model.MainChart.Series.resize(1);
    auto& s = model.MainChart.Series[0];
    s.Color = {255, 0, 0};
    for (int i = 0; i < 100000; ++i) {
        // x steps by 1/1000, so the series spans 100 units. Across at most 400 pixel columns that
        // is at least 250 readings per column on average.
        s.X.push_back(45000 + i / 1000.0);
        // Every reading but one alternates between 0 and 1, near the bottom of the value range.
        // Any red in the top fifth can then only come from the single 100 at index 61234.
        s.Y.push_back(i == 61234 ? 100 : (i % 2 ? 1 : 0));
    }
    QTemporaryDir dir;
    plot::TOffscreenChartRenderer renderer;
    // Without a legend, no legend entry in the series' red can add pixels to the region counted
    // below.
    renderer.Legend = false;
    QString error;
    ASSERT_TRUE(
        renderer.RenderChart(model, charts::TChartImageType::Png, QSize(400, 300), dir.filePath("s.png"), &error));
    const QImage image(dir.filePath("s.png"));
    // The spike reaches the top of the value range: red pixels in the upper fifth of the image.
    int red = 0;
    for (int y = 0; y < image.height() / 5; ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            // A threshold instead of an exact (255, 0, 0) lets anti-aliased line pixels count,
            // while white background and grey axis pixels do not.
            if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++red;
        }
    // More than 10 pixels: the spike's line rising to 100 and back crosses many of the top 60 rows
    // of a 300-pixel-high image.
    EXPECT_GT(red, 10);
}

TEST(Certificate, SavedThenOpenedOrTheReasonGiven) {
    QTemporaryDir dir;
    qputenv("TARVIK_CONFIG_DIR", dir.filePath("config").toLocal8Bit());
    // CertificateFolder(2026) both returns config/Cals/2026 under the redirected config folder and
    // creates it, as the next check shows.
    EXPECT_EQ(plot::CertificateFolder(2026), dir.filePath("config/Cals/2026"));
    EXPECT_TRUE(QDir(dir.filePath("config/Cals/2026")).exists());
    data::TQKSensor sensor;
    sensor.Name = "Probe";
    sensor.AddPoint(0, 0.5, 10);
    sensor.AddPoint(1, 1.5, 30);
    // Two calibration points are enough for FitCurve to succeed here.
    ASSERT_TRUE(sensor.FitCurve());
    QStringList opened;
    QString error;
    const QString out = dir.filePath("cert.pdf");
    ASSERT_TRUE(plot::SaveCertificate(
        sensor, nullptr, out, [&](const QString& f) { return opened << f, true; }, &error))
        << error.toStdString();
    EXPECT_EQ(opened, QStringList{out});
    // Saving to the same path with an opener that returns false fails, and the error reports that
    // no PDF reader is available.
    EXPECT_FALSE(plot::SaveCertificate(
        sensor, nullptr, out, [](const QString&) { return false; }, &error));
    EXPECT_EQ(error, "You need a program to read pdf files to view  the calibration certificate");
    data::TQKSensor empty;
    // A sensor with no points cannot be written. The error begins with the target path.
    EXPECT_FALSE(plot::SaveCertificate(empty, nullptr, dir.filePath("none.pdf"), nullptr, &error));
    EXPECT_TRUE(error.startsWith("There was a error trying to write the calibration certificate " +
                                 dir.filePath("none.pdf") + " does not exists."))
        << error.toStdString();
    // Removed so later tests in the same process do not inherit this temporary config folder.
    qunsetenv("TARVIK_CONFIG_DIR");
}
