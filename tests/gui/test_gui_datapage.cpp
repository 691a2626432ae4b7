// The data page driven with input events: a unit chosen in the side bar converts the readings and writes
// the file shown again (or reports and leaves it), the pen dialog, zoom from the chart menu and the wheel
// with the unit axes in step, the time base, annotations, and the Dornick brand keeping its rows.
#include "Application.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "SeriesPenDialog.h"

#include "data/SiteDownload.h"
#include "data/UtcOffset.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// Two columns: ground temperature in °C (dimension 0, unit 0) and level in mm (dimension 1, unit 1), the
// logger on UTC (code 7F).
QByteArray PrnText(const QByteArray& rows = "\"05/01/24\",\"06:00:00\",    1.5000,    2.0000\r\n"
                                            "\"05/01/24\",\"07:00:00\",    1.7000,    2.5000\r\n"
                                            "\"05/01/24\",\"08:00:00\",    1.6000,    2.2000\r\n") {
    // Builds a whole PRN text: the fixed header rows (logger number, description, file type,
    // sample rate, precision, last recording, then column names, labels and units padded to eight
    // characters), followed by `rows` unchanged. The default rows are three hourly readings.
    // Callers also pass their own rows, or append an unreadable line to make a reading that cannot
    // be converted.
    return "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"TARVIK SIM     \"\r\n"
           "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
           "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/01/24\",\"08:00:00\"\r\n"
           "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 2\"\r\n"
           "\"MM/DD/YY\",\"HH:MM:SS\",\"Ground1 \",\"Level   \"\r\n"
           "\"        \",\"        \",\"C       \",\"mm      \"\r\n" +
           rows;
}

// Returns an empty array when the file cannot be opened. A removed or replaced file therefore
// compares as empty rather than stopping the test.
QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// True only if the file opened and every byte was written. A short write counts as failure.
bool WriteFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A site file as a download saves it: the header of unit 1 "TARVIK SIM", the clock and the PRN.
QString WriteSiteFile(const QString& path, const QByteArray& mon = {}, const QByteArray& min = {}) {
    // Fills a download in memory the way the logger would hand it over, then saves it as one site
    // file at `path`.
    data::TSiteDownload site;
    // The status header is taken from fixed bytes and used only as opaque input for the save.
    const QByteArray header = QByteArray::fromHex(
        "0154415256494B2053494D20000000000100000F00C0008800000FFF000000FD00000000000000000000000000A000A00000"
        "000000000000000000000000000000000000000000000000000000000000000000000000000600000006000000");
    // Copies at most 160 bytes into the header buffer. If the hex were shorter, only that many
    // would be copied and the rest would keep its default.
    std::copy_n(header.begin(), std::min<qsizetype>(header.size(), 160),
                site.Logger.StatusLoggerHeader.begin());
    // 1 May 2024 08:30:00, next recording 09:00:00.
    const uint8_t clock[10] = {24, 5, 1, 3, 9, 8, 0, 30, 0, 0};
    // All ten clock bytes are copied; their meaning is given by the comment above.
    std::copy(std::begin(clock), std::end(clock), site.Logger.ClockData.begin());
    // The stored names are fixed whatever `path` is. The monitor and minimum texts stay empty
    // unless the caller passes them.
    site.Files.Prn = {"site.prn", PrnText()};
    site.Files.Mon = {"site.mon", mon};
    site.Files.Min = {"site.min", min};
    QString error;
    // EXPECT rather than ASSERT, so the path is still returned after a failed save and the saver's
    // message is printed with the failure.
    EXPECT_TRUE(site.SaveFile(path, &error)) << error.toStdString();
    return path;
}

// The PRN text a file holds: the site file's stored one, or the data file itself.
QByteArray StoredPrn(const QString& path) {
    // Any file not ending in ".lsf" is taken to be the PRN text itself and read raw.
    if (!path.endsWith(".lsf"))
        return ReadAll(path);
    data::TSiteDownload site;
    // After a failed load the result is whatever Prn.Data holds in a fresh download.
    EXPECT_TRUE(site.LoadFile(path));
    return site.Files.Prn.Data;
}

// Starts the whole application on a temporary home with one project, "alpha", and passes `args` as
// its command line.
struct TApp {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    explicit TApp(const QStringList& args) {
        home.Project("alpha");
        home.ProjectList({"alpha"});
        app = std::make_unique<TApplication>("/usr/bin/tarvik", args);
        // The answerer is attached to the operator before Start, so messages raised while the
        // command line is handled are collected in Texts too.
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        // Waits until the command-line step has run, so the file named in `args` is already shown
        // when the test goes on.
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
        // Gives the window a real size so the plot's axis rect has room. The zoom and annotation
        // tests also wait for a width above 100 pixels.
        Main()->resize(1200, 800);
        Main()->DataPage()->resize(1000, 700);
    }
    TMainWindow* Main() { return app->MainWindow(); }
    TDataPage* Page() { return Main()->DataPage(); }
};

// Runs `answer` on the next modal dialog of type D once it is open (the page opens it with exec()).
template <class D> void WhenOpen(std::function<void(D*)> answer) {
    // A modal dialog's exec() blocks the caller. This timer, polled every 10 ms, runs inside the
    // dialog's own event loop and finds it there.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // Only a modal widget of type D is answered; any other modal widget leaves the timer
        // polling.
        if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
            // The timer is stopped and scheduled for deletion before `answer` runs, so it cannot
            // fire again while the answer clicks or closes the dialog.
            timer->stop();
            timer->deleteLater();
            answer(d);
        }
    });
    timer->start();
}

// The centre of the axis rect in the plot widget's own pixel coordinates, which is where the mouse
// events below are aimed.
QPoint PlotCentre(plot::TChartWidget* chart) {
    return chart->Plot()->axisRect()->rect().center();
}

void RightClick(plot::TChartWidget* chart, QPoint at) {
    QTest::mouseClick(chart->Plot(), Qt::RightButton, {}, at);
}

// Matches either the object name (such as "ZoomIn") or the shown text (such as "Add annotation"),
// and returns the first match. Returns nullptr when no action matches.
QAction* Action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions())
        if (a->objectName() == text || a->text() == text)
            return a;
    return nullptr;
}

// --- Unit choice ---

struct UnitCase {
    const char* file; // "lsf" or "prn"
    // The row in the side bar. It is also the index into the model's series and into the plot's
    // graphs.
    int series;
    Qt::Key key;      // pressed on the unit list: the unit after or before the file's
    const char* unit; // the abbreviation the row then shows
    double first;     // the first reading after the change
    const char* text; // how the file writes it
};

// Used by googletest to print a case in failure output, for example "lsf series 0 to °F".
void PrintTo(const UnitCase& c, std::ostream* os) {
    *os << c.file << " series " << c.series << " to " << c.unit;
}

class UnitChoice : public ::testing::TestWithParam<UnitCase> {};

// Presses a key on a row's unit list. It then checks that the model, the plot, the side bar and
// the file on disk all carry the converted readings.
TEST_P(UnitChoice, ConvertsTheReadingsRewritesTheFileAndRedraws) {
    const UnitCase c = GetParam();
    QTemporaryDir dir;
    const QString file = dir.filePath(QString("well.") + c.file);
    // A site file brings its minimum readings too.
    const bool site = QString(c.file) == "lsf";
    // The site case stores the same PRN text as its minimum readings, so its chart holds four
    // series instead of two.
    if (site)
        WriteSiteFile(file, {}, PrnText());
    else
        ASSERT_TRUE(WriteFile(file, PrnText()));
    TApp t({file});
    auto* page = t.Page();
    EXPECT_EQ(page->StoredFile(), QFileInfo(file).absoluteFilePath());
    // Each row's unit list is named with its row index appended.
    auto* box =
        page->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox" + QString::number(c.series));
    ASSERT_TRUE(box);
    // Snapshot of the PRN text before the change; the wait below compares against it.
    const QByteArray before = StoredPrn(file);

    box->setFocus();
    // With focus on a closed combo box, Down selects the next unit and Up the previous one,
    // without opening the popup.
    QTest::keyClick(box, c.key);
    // The rewritten file is the sign that the conversion has finished. The checks below run only
    // after it.
    ASSERT_TRUE(WaitFor([&] { return StoredPrn(file) != before; }));

    const auto& s = page->Model().MainChart.Series[size_t(c.series)];
    // For the first case, the first reading 1.5 °C becomes 1.5 × 9/5 + 32 = 34.7 °F. For the
    // others, 2.0 mm becomes 0.002 m or 0.2 cm.
    EXPECT_NEAR(s.Y[0], c.first, 1e-9);
    EXPECT_TRUE(s.Title.endsWith(QString(" (") + c.unit + ")")) << s.Title.toStdString();
    EXPECT_NEAR(page->Chart()->Plot()->graph(c.series)->data()->at(0)->value, c.first, 1e-9);
    // Column 1 of the side bar shows the unit's abbreviation, not the list's full name.
    EXPECT_EQ(page->SeriesTable()->item(c.series, 1)->text(), c.unit);
    // The other column is written again but keeps its values.
    const QByteArray after = StoredPrn(file);
    EXPECT_TRUE(after.contains(c.text)) << after.toStdString();
    // Same number of CRLF-terminated lines, so no row was lost or added by the rewrite.
    EXPECT_EQ(after.count("\r\n"), before.count("\r\n"));
    // A successful change raises no message.
    EXPECT_TRUE(t.answers->Texts.isEmpty()) << t.answers->Texts.join("\n").toStdString();
    EXPECT_EQ(page->Model().MainChart.Title, "1 TARVIK SIM");
    // The minimum readings stay drawn beside them.
    ASSERT_EQ(page->Model().MainChart.Series.size(), site ? 4u : 2u);
    EXPECT_EQ(page->SeriesTable()->rowCount(), site ? 4 : 2);
    if (site) {
        // The minimum series keeps "(C)": only the PRN text's columns are converted.
        EXPECT_EQ(page->Model().MainChart.Series[2].Title, "MIN-Ground1 (C)");
    }
}

// Each generated name must be unique and a valid identifier. File plus series gives "lsf_series0",
// "prn_series1" and "lsf_series1".
INSTANTIATE_TEST_SUITE_P(
    DataPage, UnitChoice,
    ::testing::Values(
        UnitCase{"lsf", 0, Qt::Key_Down, "°F", 34.7, "\"05/01/24\",\"06:00:00\",   34.7000,    2.0000"},
        UnitCase{"prn", 1, Qt::Key_Up, "m", 0.002, "\"05/01/24\",\"06:00:00\",    1.5000,    0.0020"},
        UnitCase{"lsf", 1, Qt::Key_Down, "cm", 0.2, "\"05/01/24\",\"06:00:00\",    1.5000,    0.2000"}),
    [](const auto& info) {
        return std::string(info.param.file) + "_series" + std::to_string(info.param.series);
    });

// Two ways a conversion can fail. Each must raise one message naming the file and leave the model,
// the stored text and the side bar unchanged.
TEST(DataPage, AUnitChangeThatFailsReportsTheFileAndLeavesItAndTheChart) {
    struct Case {
        const char* name;
        bool badMonitor; // a reading that cannot be converted
        bool folder;     // the file's place taken by a folder: nothing can be written there
        const char* says;
    };
    // The empty expected text for the folder case matches any message, so only the file path is
    // checked there.
    for (const Case& c : {Case{"bad reading", true, false, "The readings could not be converted to"},
                          Case{"unwritable", false, true, ""}}) {
        QTemporaryDir dir;
        const QString file = dir.filePath("well.lsf");
        // The bad case puts an unreadable line into the stored monitor text. The conversion
        // therefore fails on that text, although the PRN text itself is sound.
        WriteSiteFile(file, c.badMonitor ? PrnText() + "broken\r\n" : QByteArray());
        TApp t({file});
        auto* page = t.Page();
        auto* box = page->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox0");
        ASSERT_TRUE(box) << c.name;
        // Read before the folder replaces the file, so it holds the file as it was loaded.
        const QByteArray before = ReadAll(file);
        // The file is loaded first and only then replaced, so opening succeeds and only the later
        // write fails.
        if (c.folder) {
            ASSERT_TRUE(QFile::remove(file));
            ASSERT_TRUE(QDir().mkpath(file));
        }
        box->setFocus();
        QTest::keyClick(box, Qt::Key_Down);
        // Waits for the first message, which is the failure report.
        ASSERT_TRUE(WaitFor([&] { return !t.answers->Texts.isEmpty(); })) << c.name;
        EXPECT_TRUE(t.answers->Texts[0].contains(QFileInfo(file).absoluteFilePath()))
            << t.answers->Texts[0].toStdString();
        EXPECT_TRUE(t.answers->Texts[0].contains(c.says)) << t.answers->Texts[0].toStdString();
        // In the folder case there is no file left to compare with.
        if (!c.folder) {
            EXPECT_EQ(ReadAll(file), before) << c.name;
        }
        // The chart and its side bar as they were.
        EXPECT_NEAR(page->Model().MainChart.Series[0].Y[0], 1.5, 1e-9) << c.name;
        EXPECT_EQ(page->Site().Files.Prn.Data, PrnText()) << c.name;
        // The rebuilt row's list, not the replaced one that waits for its deferred deletion.
        auto* shown = qobject_cast<QComboBox*>(page->SeriesTable()->cellWidget(0, 1));
        ASSERT_TRUE(shown);
        // The list shows units by full name; the row still shows the original Celsius unit.
        EXPECT_EQ(shown->currentText(), "degrees Celsius (°C)") << c.name;
    }
}

// Only columns of the shown PRN text get a unit list; rows of an added minimum file follow them
// without lists.
TEST(DataPage, OnlyTheColumnsOfTheShownPrnTextOfferUnits) {
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn"), min = dir.filePath("well.min");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    ASSERT_TRUE(WriteFile(min, PrnText()));
    // A minimum file alone has no PRN text a unit change could rewrite.
    TApp t({min});
    auto* page = t.Page();
    ASSERT_EQ(page->SeriesTable()->rowCount(), 2);
    // No unit list at all when the shown file is only a minimum file.
    EXPECT_FALSE(page->SeriesTable()->findChild<QComboBox*>());
    // Added to a PRN file's chart, its rows follow the PRN's rows without lists.
    QString error;
    // The first call replaces what is shown. The second, with a "MIN-" prefix and true, adds the
    // minimum file's two rows after the PRN's two.
    ASSERT_TRUE(page->OpenFile(prn, {}, false, &error)) << error.toStdString();
    ASSERT_TRUE(page->OpenFile(min, "MIN-", true, &error)) << error.toStdString();
    ASSERT_EQ(page->SeriesTable()->rowCount(), 4);
    EXPECT_TRUE(page->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox1"));
    EXPECT_FALSE(page->SeriesTable()->findChild<QComboBox*>("SeriesControlComboBox2"));
    // Row 2 belongs to the minimum file, so the change is refused and the PRN file is not written.
    EXPECT_FALSE(page->ChangeUnit(2, "degrees Fahrenheit (°F)"));
    EXPECT_EQ(ReadAll(prn), PrnText());
}

// Without unit indexes there is no list to choose from. The unit cell is edited as text instead,
// and the new text is carried into the title, the graph and the PRN units line.
TEST(DataPage, AUnitTheLibraryDoesNotKnowIsTyped) {
    QTemporaryDir dir;
    const QString prn = dir.filePath("old.prn");
    // A file without unit indexes (type code other than "01").
    ASSERT_TRUE(WriteFile(prn, PrnText().replace("\"01 7F 00 00 00 01 00 01\"", "\"00\"")));
    TApp t({prn});
    auto* page = t.Page();
    auto* table = page->SeriesTable();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_FALSE(table->findChild<QComboBox*>());
    // Click the cell, F2, type, Enter.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualItemRect(table->item(0, 1)).center());
    QTest::keyClick(table->viewport(), Qt::Key_F2);
    auto* editor = table->viewport()->findChild<QLineEdit*>();
    ASSERT_TRUE(editor);
    // Ctrl+A selects the old unit, so the typed text replaces it instead of being appended.
    QTest::keyClick(editor, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor, "kPa");
    QTest::keyClick(editor, Qt::Key_Return);
    // The view takes the edit once the key is handled.
    ASSERT_TRUE(WaitFor([&] { return table->item(0, 1)->text() == "kPa"; }));
    EXPECT_EQ(page->Model().MainChart.Series[0].Title, "Ground1 (kPa)");
    EXPECT_EQ(page->Chart()->Plot()->graph(0)->name(), "Ground1 (kPa)");
    // The new unit is padded to eight characters, the width of the other entries on the units
    // line.
    EXPECT_TRUE(page->Site().Files.Prn.Data.contains("\"kPa     \",\"mm      \"\r\n"));
}

// --- Pens ---

TEST(DataPage, PenDialogChangesTheSeriesPenInBothCharts) {
    // Pen changes from the dialog, for a row of the main chart and then for a row of the
    // clock-reset chart.
    QTemporaryDir dir;
    const QString prn = dir.filePath("reset.prn");
    // The second day's reading comes after the clock went back: both charts hold series.
    ASSERT_TRUE(
        WriteFile(prn, PrnText("\"05/02/24\",\"06:00:00\",1,2\r\n\"05/01/24\",\"08:00:00\",3,4\r\n")));
    TApp t({prn});
    auto* page = t.Page();
    ASSERT_TRUE(page->ClockResetChart()->isVisible());
    struct Case {
        bool clockReset;
        int color, style, width;
    };
    // The two cases use different colour, style and width values, so the final checks can tell
    // each chart's pen apart.
    for (const Case& c : {Case{false, 2, 2, 4}, Case{true, 6, 4, 1}}) {
        auto* table = c.clockReset ? page->ClockResetSeriesTable() : page->SeriesTable();
        // Pen buttons are named with the row index appended; the clock-reset side bar uses its own
        // prefix.
        auto* button = table->findChild<QToolButton*>(
            QString(c.clockReset ? "ClockResetSeriesControlButtonPen" : "SeriesControlButtonPen") + "1");
        ASSERT_TRUE(button);
        bool answered = false;
        // Set up before the click, because the click does not return until the dialog's exec()
        // ends.
        WhenOpen<TSeriesPenDialog>([c, &answered](TSeriesPenDialog* d) {
            d->ColorBox()->setCurrentIndex(c.color);
            // setCurrentIndex does not emit activated, which a user's choice in a combo box would;
            // the signal is emitted by hand.
            emit d->ColorBox()->activated(c.color);
            d->StyleBox()->setCurrentIndex(c.style);
            d->WidthBox()->setValue(c.width);
            auto* box = d->findChild<QDialogButtonBox*>();
            QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
            answered = true;
        });
        QTest::mouseClick(button, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return answered; }));
        // Waits for the modal dialog to close before reading the results; a timeout here is not
        // fatal.
        WaitFor([] { return !QApplication::activeModalWidget(); });
        const auto& chart = c.clockReset ? page->Model().ClockResetChart : page->Model().MainChart;
        const auto& s = chart.Series[1];
        // The stored colour is the one GetNextColor gives for the chosen list index.
        EXPECT_EQ(s.Color, charts::GetNextColor(c.color));
        EXPECT_EQ(int(s.Style), c.style);
        EXPECT_EQ(s.Width, c.width);
        const QPen pen = (c.clockReset ? page->ClockResetChart() : page->Chart())->Plot()->graph(1)->pen();
        // Only red, green and blue are compared with the plot's pen.
        EXPECT_EQ(pen.color(), QColor(s.Color.r, s.Color.g, s.Color.b));
        EXPECT_EQ(pen.width(), c.width);
    }
    // The other chart's series kept its own pen.
    EXPECT_EQ(page->Model().MainChart.Series[1].Width, 4);
    EXPECT_EQ(page->Model().ClockResetChart.Series[1].Color, charts::GetNextColor(6));
}

// --- Zoom ---

TEST(DataPage, ZoomFromTheMenuAndTheWheelKeepsTheUnitAxesInStep) {
    // Each zoom step is checked by the ratio of the shown width to the width before that step, on
    // the time axis and on both unit axes.
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    TApp t({prn});
    auto* page = t.Page();
    auto* chart = page->Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->Plot()->axisRect()->rect().width() > 100; }));
    // One unit axis per dimension: °C and mm.
    ASSERT_EQ(page->Model().MainChart.Axes.size(), 2u);
    const auto width = [](std::pair<double, double> r) { return r.second - r.first; };
    // Initial widths, used to check that each way of undoing the zoom restores the whole data.
    const auto bottom0 = width(chart->BottomRange());
    const auto unit0 = width(chart->UnitAxisRange(0)), unit1 = width(chart->UnitAxisRange(1));

    struct Step {
        const char* what; // a menu entry, or "wheel up" / "wheel down"
        double factor;    // the shown width over the previous one
    };
    // The expected factors: menu and keyboard zoom in gives 0.8 and out gives 1.25, so in then out
    // returns to the start. One wheel notch up gives 1/1.02; one notch down gives 1/0.99.
    for (const Step& s : {Step{"ZoomIn", 0.8}, Step{"ZoomOut", 1.25}, Step{"wheel up", 1 / 1.02},
                          Step{"wheel down", 1 / 0.99}, Step{"Ctrl++", 0.8}, Step{"Ctrl+-", 1.25}}) {
        const double b = width(chart->BottomRange()), u0 = width(chart->UnitAxisRange(0)),
                     u1 = width(chart->UnitAxisRange(1));
        const QPoint at = PlotCentre(chart);
        if (QString(s.what).startsWith("Ctrl")) {
            // Ctrl with plus or minus goes to the plot widget, not to the page.
            QTest::keyClick(chart->Plot(), QString(s.what).endsWith("+") ? Qt::Key_Plus : Qt::Key_Minus,
                            Qt::ControlModifier);
        } else if (QString(s.what).startsWith("wheel")) {
            // 120 is one standard wheel notch. Up zooms in, down zooms out.
            const int delta = QString(s.what).endsWith("up") ? 120 : -120;
            // No pixel delta, only the angle delta. The event is sent straight to the plot, aimed
            // at the centre of the axis rect.
            QWheelEvent wheel(at, chart->Plot()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton,
                              Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(chart->Plot(), &wheel);
        } else {
            // The right click opens the chart menu, whose entry is then triggered by object name.
            RightClick(chart, at);
            ASSERT_TRUE(page->ChartMenu()->isVisible()) << s.what;
            Action(page->ChartMenu(), s.what)->trigger();
            page->ChartMenu()->hide();
        }
        // The same factor on all three ranges is what keeps the unit axes in step with the time
        // axis.
        EXPECT_NEAR(width(chart->BottomRange()) / b, s.factor, 1e-6) << s.what;
        EXPECT_NEAR(width(chart->UnitAxisRange(0)) / u0, s.factor, 1e-6) << s.what;
        EXPECT_NEAR(width(chart->UnitAxisRange(1)) / u1, s.factor, 1e-6) << s.what;
    }
    // Back to the whole data: from the menu, with Ctrl+0, with a double click.
    for (const char* how : {"menu", "Ctrl+0", "double click"}) {
        // Zooms in by a percentage to leave the full view; the assert below proves the view
        // narrowed.
        chart->ZoomPercent(125);
        ASSERT_LT(width(chart->BottomRange()), bottom0) << how;
        if (QString(how) == "menu") {
            RightClick(chart, PlotCentre(chart));
            Action(page->ChartMenu(), "UndoZoom")->trigger();
            page->ChartMenu()->hide();
        } else if (QString(how) == "Ctrl+0") {
            QTest::keyClick(chart->Plot(), Qt::Key_0, Qt::ControlModifier);
        } else {
            QTest::mouseDClick(chart->Plot(), Qt::LeftButton, {}, PlotCentre(chart));
        }
        // A tight tolerance: each way must restore exactly the whole-data widths, not just come
        // close.
        EXPECT_NEAR(width(chart->BottomRange()), bottom0, 1e-9) << how;
        EXPECT_NEAR(width(chart->UnitAxisRange(0)), unit0, 1e-9) << how;
        EXPECT_NEAR(width(chart->UnitAxisRange(1)), unit1, 1e-9) << how;
    }

    // The pan entry names the other button and switches to it.
    RightClick(chart, PlotCentre(chart));
    QAction* pan = Action(page->ChartMenu(), "PanButton");
    // While panning uses the right button, the entry offers the middle one.
    EXPECT_EQ(pan->text(), "Use middle mouse button to pan");
    pan->trigger();
    page->ChartMenu()->hide();
    EXPECT_EQ(chart->PanButton(), Qt::MiddleButton);
    RightClick(chart, PlotCentre(chart));
    EXPECT_EQ(pan->text(), "Use right mouse button to pan");
    // The choice is remembered for the next start; it goes back to the right button here.
    EXPECT_EQ(QSettings().value("DataPage/PanButton").toString(), "middle");
    pan->trigger();
    page->ChartMenu()->hide();
    EXPECT_EQ(chart->PanButton(), Qt::RightButton);
    EXPECT_EQ(QSettings().value("DataPage/PanButton").toString(), "right");
}

// --- Time base ---

TEST(DataPage, TimeBaseShiftsEveryReading) {
    // Each way of choosing a time base must shift every stored time by the expected number of
    // days, in both the model and the plot.
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    TApp t({prn});
    auto* page = t.Page();
    // Stored times are in days; the plot keys are in epoch seconds.
    const double stored = page->Model().MainChart.Series[0].X[0];
    auto* logger = page->findChild<QRadioButton*>("ChartUTCOffsetLoggerTimeRadioButton");
    auto* computer = page->findChild<QRadioButton*>("ChartUTCOffsetComputerTimeRadioButton");
    auto* custom = page->findChild<QRadioButton*>("ChartUTCOffsetCustomRadioButton");
    auto* text = page->findChild<QLineEdit*>("ChartUTCOffsetMaskEdit");
    auto* code = page->findChild<QSpinBox*>("ChartUTCOffsetSpinEdit");
    ASSERT_TRUE(logger && computer && custom && text && code);
    EXPECT_TRUE(logger->isChecked());
    EXPECT_FALSE(text->isEnabled());
    // The logger's own time is chosen first. The offset text stays disabled and shows "+00:00" for
    // this UTC file.
    EXPECT_EQ(text->text(), "+00:00");

    // The expected shift for the computer's time comes from the same library functions the page
    // relies on, so it holds whatever the machine's time zone is.
    const double computerShift = data::GetUTCOffsetInDaysFromValue(data::GetComputerUTCOffsetValue());
    struct Step {
        const char* what;
        double shift; // days from the stored time
    };
    // Every shift is measured from the stored time, not from the previous step, so the last step,
    // back to the logger, must give 0. Custom "+02:00" gives 2/24 ≈ 0.0833 days.
    for (const Step& s : {Step{"custom +02:00", 2 / 24.0}, Step{"custom -03:30", -3.5 / 24.0},
                          Step{"code 131", 1 / 24.0}, Step{"computer", computerShift}, Step{"logger", 0}}) {
        const QString what = s.what;
        if (what.startsWith("custom")) {
            QTest::mouseClick(custom, Qt::LeftButton);
            ASSERT_TRUE(text->isEnabled());
            QTest::mouseClick(text, Qt::LeftButton);
            QTest::keyClick(text, Qt::Key_A, Qt::ControlModifier);
            // mid(7) drops "custom ", leaving "+02:00" or "-03:30" to type over the selected text.
            QTest::keyClicks(text, what.mid(7));
        } else if (what.startsWith("code")) {
            code->setFocus();
            code->selectAll();
            // mid(5) drops "code ". The typed code must also update the offset text, checked on
            // the next line.
            QTest::keyClicks(code, what.mid(5));
            EXPECT_EQ(text->text(), "+01:00");
        } else {
            QTest::mouseClick(what == "computer" ? computer : logger, Qt::LeftButton);
            EXPECT_FALSE(text->isEnabled());
        }
        EXPECT_NEAR(page->Model().MainChart.Series[0].X[0] - stored, s.shift, 1e-9) << s.what;
        // A tolerance of 1e-3 because the plot key is in seconds: the expected value is the
        // shifted days converted with DaysToEpochSeconds.
        EXPECT_NEAR(page->Chart()->Plot()->graph(0)->data()->at(0)->key,
                    charts::DaysToEpochSeconds(stored + s.shift), 1e-3)
            << s.what;
    }
}

// A file without a UTC offset has only its own time: the computer's time and a custom offset are offered for a
// file that has one, whatever was chosen for the file shown before.
TEST(DataPage, OnlyAFileWithAUtcOffsetOffersTheOtherTimeBases) {
    QTemporaryDir dir;
    const QString coded = dir.filePath("coded.prn"), plain = dir.filePath("plain.prn");
    ASSERT_TRUE(WriteFile(coded, PrnText()));
    // Changing the second code of the file type gives the plain file, which has no UTC offset.
    ASSERT_TRUE(WriteFile(plain, PrnText().replace("\"01 7F ", "\"01 FF ")));
    TApp t({coded});
    auto* page = t.Page();
    auto* logger = page->findChild<QRadioButton*>("ChartUTCOffsetLoggerTimeRadioButton");
    auto* computer = page->findChild<QRadioButton*>("ChartUTCOffsetComputerTimeRadioButton");
    auto* custom = page->findChild<QRadioButton*>("ChartUTCOffsetCustomRadioButton");
    auto* text = page->findChild<QLineEdit*>("ChartUTCOffsetMaskEdit");
    auto* code = page->findChild<QSpinBox*>("ChartUTCOffsetSpinEdit");
    ASSERT_TRUE(logger && computer && custom && text && code);
    // Each choice as "name" when offered, "(name)" when not, "*" on the chosen one.
    auto offered = [&] {
        QStringList out;
        for (auto [w, name] : {std::pair<QWidget*, QString>{logger, "logger"}, {computer, "computer"}, {custom, "custom"},
                               {text, "offset"}, {code, "code"}}) {
            QString shown = w->isEnabled() ? name : "(" + name + ")";
            if (auto* r = qobject_cast<QRadioButton*>(w); r && r->isChecked()) shown += "*";
            out << shown;
        }
        return out.join(' ');
    };
    struct Step {
        const char* what;
        std::function<void()> act;
        const char* offered;
    } steps[] = {
        {"a file with an offset", [] {}, "logger* computer custom (offset) (code)"},
        {"custom chosen", [&] { QTest::mouseClick(custom, Qt::LeftButton); }, "logger computer custom* offset code"},
        {"a file without one",
         [&] {
             QString error;
             ASSERT_TRUE(page->OpenFile(plain, {}, false, &error)) << error.toStdString();
         },
         "logger* (computer) (custom) (offset) (code)"},
        {"clicks on what is not offered",
         [&] {
             QTest::mouseClick(custom, Qt::LeftButton);
             QTest::mouseClick(computer, Qt::LeftButton);
         },
         "logger* (computer) (custom) (offset) (code)"},
        {"the file with an offset again",
         [&] {
             QString error;
             ASSERT_TRUE(page->OpenFile(coded, {}, false, &error)) << error.toStdString();
         },
         "logger* computer custom (offset) (code)"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        s.act();
        EXPECT_EQ(offered(), s.offered);
    }
}

// --- Annotations ---

TEST(DataPage, AnnotationsAreAddedEditedDraggedAndDeleted) {
    // Adds an annotation through the chart menu, drags it, edits it, cancels an add, and deletes
    // one and then all.
    QTemporaryDir dir;
    const QString prn = dir.filePath("well.prn");
    ASSERT_TRUE(WriteFile(prn, PrnText()));
    TApp t({prn});
    auto* page = t.Page();
    auto* chart = page->Chart();
    ASSERT_TRUE(WaitFor([&] { return chart->Plot()->axisRect()->rect().width() > 100; }));
    // A reference into the model, so each check below sees the annotations as they are at that
    // moment.
    const auto& notes = page->Model().MainChart.Annotations;
    auto add = [&](const QString& text) {
        // Right clicks 100 pixels below the centre, away from the annotation that will be dragged
        // to the upper left.
        RightClick(chart, PlotCentre(chart) + QPoint(0, 100));
        ASSERT_TRUE(page->ChartMenu()->isVisible());
        // Armed before the menu entry is triggered, because the trigger blocks in the dialog's
        // exec().
        WhenOpen<QInputDialog>([text](QInputDialog* d) {
            EXPECT_EQ(d->windowTitle(), "Annotate the graph");
            EXPECT_EQ(d->labelText(), "Enter your Annotation");
            d->setTextValue(text);
            d->accept();
        });
        Action(page->ChartMenu(), "Add annotation")->trigger();
        page->ChartMenu()->hide();
    };
    add("Pump start");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].Text, "Pump start");
    // Each annotation is also one plot item.
    EXPECT_EQ(chart->Plot()->itemCount(), 1);

    // Dragged with the left button: it follows the mouse.
    auto* item = qobject_cast<QCPItemText*>(chart->Plot()->item(0));
    const QPoint from = item->position->pixelPosition().toPoint();
    const QPoint to = from + QPoint(-60, -40);
    // A press on the annotation's pixel position starts the drag.
    QTest::mousePress(chart->Plot(), Qt::LeftButton, {}, from);
    // The move event carries the left button in its buttons state, so the plot reads it as a drag
    // rather than a hover.
    QMouseEvent move(QEvent::MouseMove, to, chart->Plot()->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, {});
    QApplication::sendEvent(chart->Plot(), &move);
    QTest::mouseRelease(chart->Plot(), Qt::LeftButton, {}, to);
    // The annotation's stored Y is the axis coordinate of the release pixel.
    EXPECT_NEAR(notes[0].Y, chart->Plot()->yAxis->pixelToCoord(to.y()), 1e-9);
    const QPoint at = qobject_cast<QCPItemText*>(chart->Plot()->item(0))->position->pixelPosition().toPoint();
    // Allows two pixels for rounding between coordinates and pixels.
    EXPECT_LE((at - to).manhattanLength(), 2);

    // A right press on it opens the annotation menu: edit, then delete.
    QTest::mousePress(chart->Plot(), Qt::RightButton, {}, at);
    QTest::mouseRelease(chart->Plot(), Qt::RightButton, {}, at);
    ASSERT_TRUE(WaitFor([&] { return page->AnnotationMenu()->isVisible(); }));
    EXPECT_FALSE(page->ChartMenu()->isVisible());
    WhenOpen<QInputDialog>([](QInputDialog* d) {
        // The edit prompt starts with the annotation's current text.
        EXPECT_EQ(d->textValue(), "Pump start");
        d->setTextValue("Pump stop");
        d->accept();
    });
    Action(page->AnnotationMenu(), "Edit Annotation")->trigger();
    page->AnnotationMenu()->hide();
    EXPECT_EQ(notes[0].Text, "Pump stop");
    // A cancelled prompt adds nothing.
    RightClick(chart, PlotCentre(chart) + QPoint(0, 100));
    // A rejected prompt must leave the count at one.
    WhenOpen<QInputDialog>([](QInputDialog* d) { d->reject(); });
    Action(page->ChartMenu(), "Add annotation")->trigger();
    page->ChartMenu()->hide();
    EXPECT_EQ(notes.size(), 1u);

    add("Second");
    add("Third");
    ASSERT_EQ(notes.size(), 3u);
    // Only the first annotation was dragged to `at`; the other two sit near the centre. So this
    // deletes "Pump stop", and the rest keep their order, with "Second" first.
    QTest::mousePress(chart->Plot(), Qt::RightButton, {}, at);
    QTest::mouseRelease(chart->Plot(), Qt::RightButton, {}, at);
    Action(page->AnnotationMenu(), "Delete Annotation")->trigger();
    page->AnnotationMenu()->hide();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].Text, "Second");
    RightClick(chart, PlotCentre(chart) + QPoint(0, 100));
    Action(page->ChartMenu(), "Delete all annotations")->trigger();
    page->ChartMenu()->hide();
    EXPECT_TRUE(notes.empty());
    // Deleting all also removes every item from the plot.
    EXPECT_EQ(chart->Plot()->itemCount(), 0);
}

// --- Dornick ---

TEST(DataPage, DornickKeepsTheRowsOfTheFirstDownload) {
    // A bare page without the application: options and downloads are handed to it directly.
    TDataPage page;
    charts::TChartOptions options;
    options.RunningAsDornick = true;
    page.SetOptions(options);
    data::TSiteDownload site;
    site.Files.Prn.Data = PrnText();
    // Renames row 0 and unchecks row 1, so the next download can show whether these are kept.
    page.ShowSiteDownload(site);
    ASSERT_EQ(page.SeriesTable()->rowCount(), 2);
    page.SeriesTable()->item(0, 0)->setText("Borehole");
    page.SeriesTable()->item(1, 0)->setCheckState(Qt::Unchecked);

    // The next download holds other readings under the logger's own names, in the unit it now records.
    site.Files.Prn.Data = PrnText("\"05/02/24\",\"06:00:00\",    9.5000,    8.0000\r\n")
                              .replace("\"C       \"", "\"F       \"");
    page.ShowSiteDownload(site);
    ASSERT_EQ(page.SeriesTable()->rowCount(), 2);
    // Under Dornick the row's name and check state carry over. The title joins the kept name with
    // the new unit, giving "Borehole (F)".
    EXPECT_EQ(page.SeriesTable()->item(0, 0)->text(), "Borehole");
    EXPECT_EQ(page.SeriesTable()->item(1, 0)->checkState(), Qt::Unchecked);
    const auto& series = page.Model().MainChart.Series;
    ASSERT_EQ(series.size(), 2u);
    EXPECT_EQ(series[0].Title, "Borehole (F)");
    EXPECT_FALSE(series[1].Active);
    // The readings themselves come only from the new download: one value, 9.5.
    ASSERT_EQ(series[0].Y.size(), 1u);
    EXPECT_EQ(series[0].Y[0], 9.5);
    EXPECT_EQ(page.Chart()->Plot()->graph(0)->name(), "Borehole (F)");

    // Any other brand starts its rows afresh.
    options.RunningAsDornick = false;
    page.SetOptions(options);
    page.ShowSiteDownload(site);
    EXPECT_EQ(page.SeriesTable()->item(0, 0)->text(), "Ground1");
    EXPECT_TRUE(page.Model().MainChart.Series[1].Active);
}

} // namespace
