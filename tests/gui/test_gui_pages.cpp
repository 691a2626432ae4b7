// The status page shown from a status model, the data page filled from site and data files (as the
// command line and a drop open them), and the chart image the command line exports.
#include "Application.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "StatusPage.h"

#include "data/SiteDownload.h"

#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QProgressBar>
#include <QTableWidget>
#include <QTemporaryDir>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;
using workflows::TStatusColour;

namespace {

// The start of a first-generation logger's header, unit 1 "TARVIK SIM" (the rest zero).
const char* kHeaderHex =
    "0154415256494B2053494D20000000000100000F00C0008800000FFF000000FD00000000000000000000000000A000A000000000"
    "00000000000000000000000000000000000000000000000000000000000000000000000600000006000000";

// Three hourly readings in two columns, in increasing time order.
const char* kRows = "\"05/01/24\",\"06:00:00\",    1.5000,    2.0000\r\n"
                    "\"05/01/24\",\"07:00:00\",    1.7000,    2.5000\r\n"
                    "\"05/01/24\",\"08:00:00\",    1.6000,    2.2000\r\n";

// A PRN text with two analog columns, Ground1 in C and Level in mm, padded with spaces, followed
// by the given rows. The data page shows the names and units trimmed.
QByteArray PrnText(const char* rows = kRows) {
    return "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"TARVIK SIM     \"\r\n"
           "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
           "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/01/24\",\"08:00:00\"\r\n"
           "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 2\"\r\n"
           "\"MM/DD/YY\",\"HH:MM:SS\",\"Ground1 \",\"Level   \"\r\n"
           "\"        \",\"        \",\"C       \",\"mm      \"\r\n" +
           QByteArray(rows);
}

// True only when the file opens and every byte is written.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A site file as a download saves it: header, clock and the PRN.
QString WriteSiteFile(const QString& path) {
    // At most 160 bytes of the header are copied; std::min keeps a shorter header from overrunning
    // the source.
    data::TSiteDownload site;
    const QByteArray header = QByteArray::fromHex(kHeaderHex);
    std::copy_n(header.begin(), std::min<qsizetype>(header.size(), 160),
                site.Logger.StatusLoggerHeader.begin());
    // 1 May 2024 08:30:00, next recording 09:00:00.
    const uint8_t clock[10] = {24, 5, 1, 3, 9, 8, 0, 30, 0, 0};
    // The ten clock bytes fill the start of ClockData in the order given above.
    std::copy(std::begin(clock), std::end(clock), site.Logger.ClockData.begin());
    // The PRN is stored in the site file under the name "site.prn".
    site.Files.Prn = {"site.prn", PrnText()};
    QString error;
    // EXPECT rather than ASSERT, since this helper returns a value. A failed save still returns
    // the path, and the test fails later.
    EXPECT_TRUE(site.SaveFile(path, &error)) << error.toStdString();
    return path;
}

// Builds a home holding project alpha and runs the optional hook before the application exists.
// The answerer is attached before Start so that every message from startup is captured, and the
// constructor waits until the "command line" step has run. If that step never comes, the failure
// is recorded and construction goes on.
struct TApp {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    explicit TApp(const QStringList& args, std::function<void(TApp&)> before = {}) {
        home.Project("alpha");
        home.ProjectList({"alpha"});
        if (before)
            before(*this);
        app = std::make_unique<TApplication>("/usr/bin/tarvik", args);
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
    }
    TMainWindow* Main() { return app->MainWindow(); }
};

TEST(StatusPage, ShowsEveryItemWithItsTextColourAndGauge) {
    workflows::TLoggerStatus status;
    status.LoggerRead = true;
    status.Set("Site", "NORTH WELL Site: 7");
    auto& memory = status.Set("MemoryGauge", "80%", TStatusColour::Yellow);
    memory.Gauge = 80;
    memory.GaugeMax = 100;
    auto& main = status.Set("MainBattery", "6.50 Volts (POOR)", TStatusColour::Red);
    main.Gauge = 73;
    main.GaugeMax = 127;
    main.BlinkText = "!!! REPLACE OR RECHARGE BATTERY !!!";
    status.Set("AuxBattery", "13.20 Volts (BEST)", TStatusColour::Green).Visible = false;
    status.Set("FillTime", "N/A (Wraparound enabled)");
    status.Set("Scale1", "5");
    status.Set("Scale2", "2.5");
    // The double ampersand in the item shows on the page as a single one.
    status.Set("TimeDifference", "The datalogger clock && CPU clock are synchronized.");
    status.Set("LoggerTime", "10:00:00");
    // The logger time the clock advances from, apart from the "LoggerTime" text set above.
    status.LoggerTime = QDateTime(QDate(2024, 5, 1), QTime(10, 0, 0));
    status.ClockPageTitle = "Clock**";

    TStatusPage page;
    page.show();
    const QDateTime readAt(QDate(2024, 6, 1), QTime(12, 0, 0));
    // The last argument false means a live reading, so ClockTick moves the clocks on. The later
    // call with true is for a saved file, where the clock stands still.
    page.ShowStatus(status, readAt, false);
    struct Case {
        const char* key;
        const char* text;
        const char* colour;
    };
    for (const Case& c :
         {Case{"Site", "NORTH WELL Site: 7", "default"}, Case{"MemoryGauge", "80%", "yellow"},
          Case{"MainBattery", "6.50 Volts (POOR)", "red"},
          Case{"FillTime", "N/A (Wraparound enabled)", "default"}, Case{"Scales", "1: 5   2: 2.5", "default"},
          Case{"TimeDifference", "The datalogger clock & CPU clock are synchronized.", "default"}}) {
        ASSERT_NE(page.ValueLabel(c.key), nullptr) << c.key;
        EXPECT_EQ(page.ValueLabel(c.key)->text(), c.text) << c.key;
        EXPECT_EQ(page.ColourClass(c.key), c.colour) << c.key;
    }
    EXPECT_EQ(page.Gauge("MemoryGauge")->value(), 80);
    EXPECT_EQ(page.Gauge("MainBattery")->maximum(), 127);
    EXPECT_EQ(page.Gauge("MainBattery")->value(), 73);
    EXPECT_FALSE(page.ValueLabel("AuxBattery")->isVisible()); // hidden items stay hidden
    EXPECT_FALSE(page.Gauge("AuxBattery")->isVisible());
    EXPECT_EQ(page.ClockGroup()->title(), "Clock**");

    // The battery warning alternates with the reading, in red.
    page.BlinkTick();
    EXPECT_EQ(page.ValueLabel("MainBattery")->text(), "!!! REPLACE OR RECHARGE BATTERY !!!");
    EXPECT_EQ(page.ColourClass("MainBattery"), "red");
    page.BlinkTick();
    EXPECT_EQ(page.ValueLabel("MainBattery")->text(), "6.50 Volts (POOR)");

    // The clock advances with the computer's; from a saved file it stands still.
    page.ClockTick(readAt.addSecs(75));
    // 75 seconds after the reading, 10:00:00 becomes 10:01:15 and the computer's 12:00:00 becomes
    // 12:01:15.
    EXPECT_EQ(page.ValueLabel("LoggerTime")->text(), "10:01:15");
    EXPECT_EQ(page.ComputerTimeLabel()->text(), "12:01:15");
    page.ShowStatus(status, readAt, true);
    page.ClockTick(readAt.addSecs(75));
    EXPECT_EQ(page.ValueLabel("LoggerTime")->text(), "10:00:00");

    // Before any logger was read the clock shows "???".
    page.ShowStatus(workflows::TLoggerStatus{}, readAt, false);
    EXPECT_EQ(page.ValueLabel("LoggerTime")->text(), "???");
    EXPECT_EQ(page.ValueLabel("Site")->text(), "???");
    EXPECT_EQ(page.ColourClass("MemoryGauge"), "default");
    EXPECT_TRUE(page.ValueLabel("AuxBattery")->isVisible());
}

TEST(DataPage, SiteFileFillsTheChartSideBarAndStatus) {
    QTemporaryDir dir;
    const QString file = WriteSiteFile(dir.filePath("site.lsf"));
    // The site file is opened as a command-line argument, and no message may be raised while it
    // loads.
    TApp t({file});
    auto* main = t.Main();
    EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
    EXPECT_EQ(main->CurrentPage(), "data");
    auto* page = main->DataPage();
    // One series per analog column, with a matching graph and side-bar row for each.
    ASSERT_EQ(page->Model().MainChart.Series.size(), 2u);
    EXPECT_EQ(page->Chart()->Plot()->graphCount(), 2);
    auto* table = page->SeriesTable();
    ASSERT_EQ(table->rowCount(), 2);
    // Column 0 holds the trimmed name and column 1 the unit, and every row starts ticked.
    EXPECT_EQ(table->item(0, 0)->text(), "Ground1");
    EXPECT_EQ(table->item(1, 1)->text(), "mm");
    EXPECT_EQ(table->item(0, 0)->checkState(), Qt::Checked);
    // The status of the site's last configuration read, its clock as it was saved.
    EXPECT_EQ(main->StatusPage()->ValueLabel("Site")->text(), "TARVIK SIM Site: 1");
    EXPECT_EQ(main->StatusPage()->ValueLabel("LoggerDate")->text(), "05/01/24");

    // Unticking a row hides its series; renaming it renames the series.
    table->item(0, 0)->setCheckState(Qt::Unchecked);
    EXPECT_FALSE(page->Model().MainChart.Series[0].Active);
    table->item(1, 0)->setText("Water");
    // A renamed series' title joins the new name with its unit.
    EXPECT_EQ(page->Model().MainChart.Series[1].Title, "Water (mm)");
}

TEST(DataPage, DataFileOpensAndABadFileKeepsTheChart) {
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    const QString bad = dir.filePath("bad.lsf");
    // The file has a site section and a PRN entry the loader cannot read, used below as a dropped
    // file.
    ASSERT_TRUE(WriteFile(bad, "[Site File]\r\nVersion=2\r\n[PRN File]\r\nFile=ZZ\r\n"));
    TApp t({prn});
    auto* main = t.Main();
    auto* page = main->DataPage();
    ASSERT_EQ(page->Model().MainChart.Series.size(), 2u);
    EXPECT_EQ(main->StatusPage()->ValueLabel("Site")->text(), "???"); // a data file has no logger status

    // A dropped file that cannot be read: a message naming it, the chart as it was.
    EXPECT_FALSE(main->LoadHollindeFile(bad));
    ASSERT_EQ(t.answers->Texts.size(), 1);
    EXPECT_TRUE(t.answers->Texts[0].contains("bad.lsf")) << t.answers->Texts[0].toStdString();
    EXPECT_EQ(page->Model().MainChart.Series.size(), 2u);
    EXPECT_EQ(page->SeriesTable()->rowCount(), 2);
}

TEST(DataPage, ClockResetReadingsGoBelowWithTheWarningShownOnce) {
    QTemporaryDir dir;
    const QString prn = dir.filePath("reset.prn");
    // The second row is dated before the first, a clock reset.
    ASSERT_TRUE(WriteFile(prn, PrnText("\"05/02/24\",\"06:00:00\",1,2\r\n\"05/01/24\",\"08:00:00\",3,4\r\n"
                                       "\"05/03/24\",\"07:00:00\",5,6\r\n")));
    TApp t({prn});
    auto* page = t.Main()->DataPage();
    // The warning appears once, word for word, including its double space.
    EXPECT_EQ(t.answers->Texts,
              QStringList{"The clock of the data logger was reset.  This can occur if the data logger "
                          "has been without  power for too long a period of time."});
    // The readings cut off by the reset go to a second chart with a graph per column, and the main
    // chart's first series keeps a single reading.
    EXPECT_TRUE(page->ClockResetChart()->isVisible());
    EXPECT_EQ(page->ClockResetChart()->Plot()->graphCount(), 2);
    EXPECT_EQ(page->Model().MainChart.Series[0].X.size(), 1u);
}

TEST(ImageExport, WritesTheChartAtTheSizeAskedAndEnds) {
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    struct Case {
        const char* type;
        const char* out;
        const char* format;
    };
    // The type is accepted in either case, and each image is loaded with its lower-case format
    // name.
    for (const Case& c : {Case{"jpg", "chart.jpg", "jpg"}, Case{"BMP", "chart.bmp", "bmp"}}) {
        const QString out = dir.filePath(c.out);
        // Arguments: data file, "/i", image type, width, height and output path.
        TApp t({prn, "/i", c.type, "640", "480", out});
        EXPECT_FALSE(t.Main()->isVisible()) << c.type; // unattended: the window is never shown
        EXPECT_EQ(t.Main()->ExitCode(), 0);
        EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
        QImage image;
        ASSERT_TRUE(image.load(out, c.format)) << c.out;
        EXPECT_EQ(image.size(), QSize(640, 480));
    }
    // An unreadable size: reported on standard error (no dialog), no image, and the program still ends.
    const QString out = dir.filePath("none.bmp");
    // A width that is not a number gives exit code 2, raises no message through the answerer and
    // writes no file.
    TApp t({prn, "/i", "BMP", "wide", "480", out});
    EXPECT_EQ(t.Main()->ExitCode(), 2);
    EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
    EXPECT_FALSE(QFile::exists(out));
}

} // namespace
