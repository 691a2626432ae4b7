// The units, sensor and sensor format pages and the chart's tool bar, driven with input events in the real
// window: filled from the shipped samples, edited, saved, opened again, with a screenshot of each page in
// build/screenshots. The group calibration runs against tarvik-sim.
#include "AddDimensionDialog.h"
#include "support/TestPaths.h"
#include "Application.h"
#include "ChartDrawing.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "FormatPage.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgrammingPage.h"
#include "SensorPage.h"
#include "UnitsPage.h"
#include "support/SimProcess.h"

#include "data/SensorFormat.h"
#include "workflows/Programming.h"

#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QToolButton>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

const QString kSamples = tarvik::test::SourceDir() + "/data/Samples/";

struct TApp {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    TApp() {
        home.Project("alpha");
        home.ProjectList({"alpha"});
        app = std::make_unique<TApplication>("/usr/bin/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
        Main()->resize(1280, 860);
        // Off-screen nothing activates the window as a desktop does, and without it the focus never moves.
        QApplication::setActiveWindow(Main());
        EXPECT_TRUE(QTest::qWaitForWindowActive(Main(), 5000));
    }
    TMainWindow* Main() { return app->MainWindow(); }
    const TDataDefinitionPages& Pages() { return Main()->DataDefinitionPages(); }
    // A click on the page's entry in the page column.
    void ClickPage(const QString& key) {
        QListWidget* column = Main()->PageColumn();
        const int row = Main()->PageKeys().indexOf(key);
        ASSERT_GE(row, 0);
        const QRect r = column->visualItemRect(column->item(row));
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, r.center());
        ASSERT_EQ(Main()->CurrentPage(), key);
    }
};

void Screenshot(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    QApplication::processEvents();
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

// Types over a table cell's text as a person does: a click on the cell, F2, the text, Return. A cell
// whose editor the page opened already (a new row's first cell) is typed into straight away.
void TypeIntoCell(QTableWidget* table, int row, int column, const QString& text) {
    QTableWidgetItem* item = table->item(row, column);
    ASSERT_TRUE(item) << row << "," << column;
    table->scrollToItem(item);
    const QModelIndex index = table->model()->index(row, column);
    const auto editor = [&] { return qobject_cast<QLineEdit*>(table->indexWidget(index)); };
    if (!editor()) {
        QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(item).center());
        ASSERT_TRUE(WaitFor([&] { return table->hasFocus() && table->currentItem() == item; }, 3000));
        QTest::keyClick(table, Qt::Key_F2);
    }
    ASSERT_TRUE(WaitFor([&] { return editor() && QApplication::focusWidget() == editor(); }, 3000))
        << "no editor with the focus on cell " << row << "," << column;
    QTest::keyClick(editor(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(editor(), text);
    QTest::keyClick(editor(), Qt::Key_Return);
    // The view takes the text once the key is handled.
    ASSERT_TRUE(WaitFor([&] { return !editor() && item->text() == text; }, 3000)) << item->text().toStdString();
}

// Types over a field's text: Ctrl+A, then the keys.
void Retype(QLineEdit* edit, const QString& text) {
    ASSERT_TRUE(edit);
    QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(edit, text);
    ASSERT_EQ(edit->text(), text);
}

// Picks a list box's entry with the keyboard: Home, then Down to it.
void Choose(QComboBox* box, const QString& text) {
    const int target = box->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < target && box->currentIndex() != target; ++i) QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentText(), text);
}

// Answers the modal dialog of type D that what the caller does next opens. It is looked for by a timer
// rather than a wait, which would sit below the dialog's own event loop. A dialog still open after the
// answer, or none within the time, is a failure and is closed so that nothing hangs. The watch ends
// with `owner`.
template <class D>
void WhenOpened(QObject* owner, const std::function<void(D*)>& answer) {
    auto* poll = new QTimer(owner);
    poll->setInterval(10);
    const QDeadlineTimer deadline(5000);
    QObject::connect(poll, &QTimer::timeout, [poll, answer, deadline] {
        QWidget* modal = QApplication::activeModalWidget();
        auto* d = qobject_cast<D*>(modal);
        if (!d && !deadline.hasExpired()) return;
        poll->stop();
        poll->deleteLater();
        if (!d) {
            ADD_FAILURE() << "the dialog did not open";
            if (modal) modal->close();
            return;
        }
        answer(d);
        if (d->isVisible()) {
            ADD_FAILURE() << "the dialog is still open";
            d->reject();
        }
    });
    poll->start();
}

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

TEST(UnitsPage, EditsTheProjectsUnitsConvertsAndSavesTheLibrary) {
    TApp a;
    TUnitsPage* page = a.Pages().Units;
    a.ClickPage("units");
    ASSERT_TRUE(WaitFor([&] { return page->DimensionBox()->count() > 3; }));
    Choose(page->DimensionBox(), "Temperature");
    QTableWidget* grid = page->Grid();
    ASSERT_GT(grid->rowCount(), 1);
    // The shipped units cannot be edited.
    EXPECT_FALSE(grid->item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_EQ(page->BaseLabel()->text().toStdString(), "V = Value  in Base SI unit (degrees Celsius)");

    QTest::mouseClick(page->findChild<QPushButton*>("AddUnitButton"), Qt::LeftButton);
    const int row = grid->rowCount() - 1;
    TypeIntoCell(grid, row, 0, "Reaumur");
    TypeIntoCell(grid, row, 1, "Re");
    TypeIntoCell(grid, row, 3, "0.8");
    EXPECT_EQ(grid->item(row, 2)->textAlignment(), grid->item(0, 2)->textAlignment());
    // The conversion test: 100 °C is 80 Reaumur.
    Choose(page->ConvertFrom(), "degrees Celsius (°C)");
    Choose(page->ConvertTo(), "Reaumur (Re)");
    Retype(page->ConvertValue(), "100");
    EXPECT_EQ(page->ConvertResult()->text().toStdString(), "80");
    Screenshot(a.Main(), "units_page_conversion.png");

    // A new dimension, through its dialog.
    WhenOpened<TAddDimensionDialog>(page, [](TAddDimensionDialog* d) {
        QTest::keyClicks(d->NameEdit(), "Turbidity");
        QTest::keyClicks(d->BaseUnitEdit(), "nephelometric unit");
        QTest::keyClicks(d->AbbreviationEdit(), "NTU");
        QTest::mouseClick(d->findChild<QPushButton*>("AddButton"), Qt::LeftButton);
    });
    QTest::mouseClick(page->findChild<QPushButton*>("AddDimensionButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return page->DimensionBox()->currentText() == "Turbidity"; }));
    EXPECT_EQ(page->Grid()->item(0, 1)->text(), "NTU");
    Screenshot(a.Main(), "units_page.png");

    // Saved, the custom library holds both; the chosen file is shown.
    // The project's library file is made when the project opens: the save dialog asks before replacing it.
    const QString saved = a.home.Path("alpha/Units.xml");
    ASSERT_TRUE(QFile::exists(saved));
    a.answers->Files.push_back(saved);
    QString asked;
    WhenOpened<QMessageBox>(page, [&asked](QMessageBox* box) {
        asked = box->text();
        QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
    });
    QTest::mouseClick(page->findChild<QPushButton*>("SaveUnitsButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return ReadAll(saved).contains("Turbidity"); }));
    EXPECT_TRUE(asked.contains("already exists")) << asked.toStdString();
    EXPECT_TRUE(ReadAll(saved).contains("<name>Reaumur</name>"));
    EXPECT_TRUE(page->FileLabel()->text().contains("Units.xml"));
    // Loading it again into a fresh page gives the same units.
    data::TUnits back;
    QString error;
    ASSERT_TRUE(data::LoadUnits(back, QCoreApplication::applicationDirPath() + "/data/Units.xml", saved, saved, false, {}))
        << error.toStdString();
    EXPECT_TRUE(back.FindDimension("Turbidity").has_value());
}

TEST(SensorPage, OpensASampleFitsPastesSavesAndWritesTheCertificate) {
    TApp a;
    TSensorPage* page = a.Pages().Sensor;
    ASSERT_TRUE(a.Main()->LoadHollindeFile(kSamples + "Level100kPa5V.sen"));
    EXPECT_EQ(a.Main()->CurrentPage(), "sensor");
    ASSERT_GE(page->PointTable()->rowCount(), 2);
    const int points = page->PointTable()->rowCount();

    // Order 1 through the points: "Calc." shows the fitted coefficients.
    QTest::mouseClick(page->OrderButton(1), Qt::LeftButton);
    page->Coefficient(0)->setText("999");
    QTest::mouseClick(page->CalcButton(), Qt::LeftButton);
    EXPECT_NE(page->Coefficient(0)->text(), "999");
    EXPECT_EQ(page->Sensor().order, 1);
    const double c1 = page->Sensor().coef[1];
    EXPECT_NE(c1, 0);
    // The manufacturer's "Calc." fills its own fields and leaves the sensor's coefficients.
    QTest::mouseClick(page->ManufacturerCalcButton(), Qt::LeftButton);
    EXPECT_EQ(page->ManufacturerCoefficient(1)->text().toDouble(), std::round(c1 * 1e15) / 1e15);
    EXPECT_EQ(page->Sensor().coef[1], c1);

    // A spreadsheet's rows pasted after the last point; a decimal comma is refused with its row named.
    page->PointTable()->setFocus();
    page->PointTable()->setCurrentCell(-1, -1);
    QApplication::clipboard()->setText("5.5\t123\r\n6\t130\r\n");
    QTest::mouseClick(page->findChild<QPushButton*>("PastePointsButton"), Qt::LeftButton);
    EXPECT_EQ(page->PointTable()->rowCount(), points + 2);
    QApplication::clipboard()->setText("7\t140\n7,5\t150\n");
    QTest::mouseClick(page->findChild<QPushButton*>("PastePointsButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !a.answers->Texts.isEmpty(); }));
    EXPECT_EQ(a.answers->Texts.last(), "Pasted row 2: \"7,5\" has a decimal comma; write it with a point (7.5).");
    EXPECT_EQ(page->PointTable()->rowCount(), points + 2);
    QTest::mouseClick(page->CalcButton(), Qt::LeftButton);
    EXPECT_EQ(page->Plot()->graph(0)->dataCount(), points + 2);
    EXPECT_EQ(page->Plot()->graph(2)->dataCount(), points + 2);  // a residual per point
    // The points are drawn in the unit the sensor is calibrated in, every one in view and none under the
    // legend; a long description is shown from its start.
    QCustomPlot* plot = page->Plot();
    plot->replot();
    EXPECT_EQ(page->BaseUnitBox()->currentText().toStdString(), "kilopascal (kPa)");
    EXPECT_EQ(plot->yAxis->label().toStdString(), "Value (kPa)");
    for (auto p = plot->graph(0)->data()->constBegin(); p != plot->graph(0)->data()->constEnd(); ++p) {
        const QPoint at = QPointF(plot->xAxis->coordToPixel(p->key), plot->yAxis->coordToPixel(p->value)).toPoint();
        EXPECT_TRUE(plot->axisRect()->rect().contains(at)) << p->key << "," << p->value;
        EXPECT_FALSE(plot->legend->outerRect().contains(at)) << p->key << "," << p->value;
    }
    EXPECT_EQ(page->findChild<QLineEdit*>("SensorDescEdit")->cursorPosition(), 0);
    Screenshot(a.Main(), "sensor_page.png");

    // Saved as a table for a spreadsheet and opened again from it.
    const QString csv = a.home.Path("alpha/Level.csv");
    a.answers->Files.push_back(csv);
    QTest::mouseClick(page->findChild<QPushButton*>("SaveSensorButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(csv); }));
    data::TQKSensor back;
    QString error;
    ASSERT_TRUE(back.OpenFromCsv(csv, &error)) << error.toStdString();
    EXPECT_EQ(back.PointCount(), points + 2);
    EXPECT_EQ(back.coef, page->Sensor().coef);

    // "To PDF": the certificate written and handed to the viewer.
    QStringList opened;
    page->OpenWithDesktop = [&](const QString& f) {
        opened << f;
        return true;
    };
    const QString pdf = a.home.Path("cert.pdf");
    a.answers->Files.push_back(pdf);
    QTest::mouseClick(page->PdfButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }));
    EXPECT_EQ(opened, QStringList{pdf});
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));
}

TEST(FormatPage, OpensASampleEditsATitleSavesAndShowsAConfiguration) {
    TApp a;
    TFormatPage* page = a.Pages().Format;
    ASSERT_TRUE(a.Main()->LoadHollindeFile(kSamples + "groundTempVD.sff"));
    EXPECT_EQ(a.Main()->CurrentPage(), "format");
    data::TQKSensorFormat sample;
    ASSERT_TRUE(sample.LoadSensorFmtFile(kSamples + "groundTempVD.sff"));
    QTableWidget* table = page->ChannelTable();
    EXPECT_EQ(table->item(0, 2)->text(), sample.Channel[1]->Name);
    TypeIntoCell(table, 1, 2, "Ground 0.5 m");
    EXPECT_EQ(page->Format().Channel[2]->Name, "Ground 0.5 m");
    Screenshot(a.Main(), "format_page.png");

    const QString saved = a.home.Path("alpha/String.sff");
    a.answers->Files.push_back(saved);
    QTest::mouseClick(page->findChild<QPushButton*>("SaveFormatButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(saved); }));
    data::TQKSensorFormat back;
    ASSERT_TRUE(back.LoadSensorFmtFile(saved));
    EXPECT_EQ(back.Channel[2]->Name, "Ground 0.5 m");
    EXPECT_EQ(back.Channel[1]->coef, sample.Channel[1]->coef);

    // A logger configuration file shows on the programming page. The file holds the configuration, not the
    // logger's number, which is sent beside it: the page keeps its own.
    auto choices = workflows::LoadNewDatFile();
    choices.LoggerNumber = 42;
    choices.Hours = 0;
    choices.Minutes = 15;
    choices.ChannelEnabled[3] = true;
    const QString dat = a.home.Path("alpha/site.dat");
    QString error;
    ASSERT_TRUE(workflows::SaveConfigFile(dat, choices, &error)) << error.toStdString();
    const int number = a.Main()->ProgrammingPage()->Choices().LoggerNumber;
    ASSERT_TRUE(a.Main()->LoadHollindeFile(dat));
    EXPECT_EQ(a.Main()->CurrentPage(), "programming");
    const auto shown = a.Main()->ProgrammingPage()->Choices();
    EXPECT_EQ(shown.ConfigFileName, dat);
    EXPECT_EQ(shown.Hours, 0);
    EXPECT_EQ(shown.Minutes, 15);
    EXPECT_TRUE(shown.ChannelEnabled[3]);
    EXPECT_FALSE(shown.ChannelEnabled[4]);
    EXPECT_EQ(shown.LoggerNumber, number);
}

TEST(FormatPage, CalAdjustsTheGroupFromLiveReadings) {
    test::SimProcess sim({"--model", "vd", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TApp a;
    TFormatPage* page = a.Pages().Format;
    ASSERT_TRUE(a.Main()->LoadHollindeFile(kSamples + "groundTempVD.sff"));
    a.Main()->GenerationSelector()->setCurrentIndex(1);
    a.Main()->AddressBar()->setEditText(sim.address());
    // The sample names its group already: the new name is typed over it.
    ASSERT_FALSE(page->GroupField("Group name")->text().isEmpty());
    Retype(page->GroupField("Group name"), "Str7");
    Retype(page->GroupField("Calibrated by"), "QA");
    EXPECT_EQ(page->Format().SensorGroupCalibrationBy, "QA");  // every edit is kept at once
    EXPECT_EQ(page->Format().SensorGroupName, "Str7");
    Retype(page->ValueToSetEdit(), "0");
    const QString saved = a.home.Path("alpha/FMT/Str7.sff");
    QDir().mkpath(a.home.Path("alpha/FMT"));
    a.answers->Files.push_back(saved);
    QTest::mouseClick(page->CalButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(saved); }, 60000)) << a.answers->Texts.join("\n").toStdString();
    EXPECT_TRUE(page->CalButton()->isEnabled());
    data::TQKSensorFormat back;
    ASSERT_TRUE(back.LoadSensorFmtFile(saved));
    EXPECT_EQ(back.SensorGroupName, "Str7");
    EXPECT_TRUE(back.Channel[1]->SensorAdjusted);
    EXPECT_EQ(back.Channel[1]->Name, "Str7Ch01");
    EXPECT_TRUE(QFile::exists(a.home.Path("alpha/SEN/Str7Ch01.sen")) ||
                QFile::exists(a.home.Path("alpha/sen/Str7Ch01.sen")));
    EXPECT_EQ(page->ChannelTable()->item(0, 2)->text(), "Str7Ch01");
}

namespace {

// Two columns (°C and mm), the logger clock going back a day after the third reading.
QByteArray Prn(const QByteArray& rows) {
    return "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"TOOLS SITE\"\r\n"
           "\"FILE TYPE   :\",\"01 7F 00 00 00 01 00 01\"\r\n\"SAMPLE RATE :\",\"01:00:00\"\r\n"
           "\"PRECISION   :\",\"-SINGLE-\"\r\n\"LAST RECORDING:\",\"05/01/24\",\"08:00:00\"\r\n"
           "\"DATE    \",\"TIME    \",\"ANALOG 1\",\"ANALOG 2\"\r\n"
           "\"MM/DD/YY\",\"HH:MM:SS\",\"Ground1 \",\"Level   \"\r\n"
           "\"        \",\"        \",\"C       \",\"mm      \"\r\n" +
           rows;
}
const QByteArray kRows = "\"05/01/24\",\"06:00:00\",    1.5000,    2.0000\r\n"
                         "\"05/01/24\",\"07:00:00\",    1.7000,    2.5000\r\n"
                         "\"05/01/24\",\"08:00:00\",    1.6000,    2.2000\r\n"
                         "\"04/30/24\",\"09:00:00\",    1.1000,    2.1000\r\n"
                         "\"04/30/24\",\"10:00:00\",    1.2000,    2.3000\r\n";

}  // namespace

TEST(DataPageTools, GraphTypeExportsAndTheReadingUnderTheMouse) {
    TApp a;
    TDataPage* page = a.Main()->DataPage();
    data::TSiteDownload site;
    site.Files.Prn = {"tools.prn", Prn(kRows)};
    site.Files.Min = {"tools.min", Prn("\"05/01/24\",\"06:00:00\",    1.0000,    1.0000\r\n"
                                       "\"05/01/24\",\"08:00:00\",    1.1000,    1.5000\r\n")};
    site.GraphFileType = "PRN";
    const QString lsf = a.home.Path("alpha/tools.lsf");
    QString error;
    ASSERT_TRUE(site.SaveFile(lsf, &error)) << error.toStdString();
    ASSERT_TRUE(a.Main()->LoadHollindeFile(lsf));
    a.answers->Texts.clear();
    ASSERT_EQ(a.Main()->CurrentPage(), "data");
    QStringList opened;
    page->OpenWithDesktop = [&](const QString& f) {
        opened << f;
        return true;
    };

    // The graph type: the site holds PRN and MIN, not MAX.
    ASSERT_TRUE(page->GraphTypeAction("PRN")->isChecked());
    EXPECT_TRUE(page->GraphTypeAction("MIN")->isEnabled());
    EXPECT_FALSE(page->GraphTypeAction("MAX")->isEnabled());
    Screenshot(a.Main(), "data_page_tools.png");

    // The reading nearest the mouse, with its time and unit.
    plot::TChartWidget* chart = page->Chart();
    QCustomPlot* plot = chart->Plot();
    QCPGraph* ground = plot->graph(0);
    ASSERT_GE(ground->dataCount(), 2);
    // The third reading: the two series' readings at that time sit at different heights on their axes.
    const auto third = ground->data()->at(2);
    const QPointF at(ground->keyAxis()->coordToPixel(third->key), ground->valueAxis()->coordToPixel(third->value));
    QTest::mouseMove(plot, at.toPoint());
    ASSERT_TRUE(WaitFor([&] { return chart->Readout()->isVisible(); }, 3000));
    EXPECT_TRUE(chart->Readout()->text().contains("05/01/24 08:00:00")) << chart->Readout()->text().toStdString();
    EXPECT_TRUE(chart->Readout()->text().contains("Ground1: 1.6 C")) << chart->Readout()->text().toStdString();
    Screenshot(a.Main(), "data_page_readout.png");

    // "Open data in excel": the CSV is written and handed to the desktop.
    QTest::mouseClick(page->findChild<QToolButton*>("OpenChartInExcelButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return !opened.isEmpty(); }));
    const QString csv = opened.takeLast();
    EXPECT_TRUE(csv.endsWith(".csv"));
    EXPECT_TRUE(ReadAll(csv).contains("1.7")) << ReadAll(csv).toStdString();
    QFile::remove(csv);

    // "Save Chart" writes the file behind the chart.
    const QString copy = a.home.Path("alpha/copy.prn");
    a.answers->Files.push_back(copy);
    QTest::mouseClick(page->findChild<QToolButton*>("SaveChartToolButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(copy); }));
    EXPECT_EQ(ReadAll(copy), Prn(kRows));

    // The chart as PDF, with the clock-reset chart below it.
    const QString pdf = a.home.Path("alpha/chart.pdf");
    a.answers->Files.push_back(pdf);
    QTest::mouseClick(page->findChild<QToolButton*>("SaveToPDFButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return opened.contains(pdf); }));
    EXPECT_TRUE(ReadAll(pdf).startsWith("%PDF"));

    // MIN from the menu: only the minimum file is drawn.
    page->GraphTypeAction("MIN")->trigger();
    EXPECT_TRUE(page->GraphTypeAction("MIN")->isChecked());
    EXPECT_EQ(page->Model().MainChart.Series.front().X.size(), 2u);
    EXPECT_EQ(page->Site().GraphFileType, "MIN");
    EXPECT_TRUE(a.answers->Texts.filter("error", Qt::CaseInsensitive).isEmpty()) << a.answers->Texts.join("\n").toStdString();
}

TEST(DataPageTools, OpenChartDrawsSeveralFilesWithTheirNames) {
    TApp a;
    TDataPage* page = a.Main()->DataPage();
    const QString north = a.home.Path("alpha/north.prn"), south = a.home.Path("alpha/south.prn");
    for (const QString& f : {north, south}) {
        QFile file(f);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(Prn(kRows.left(kRows.indexOf("\"04/30"))));
    }
    QTimer::singleShot(0, [&] {
        QFileDialog* d = nullptr;
        ASSERT_TRUE(WaitFor([&] { return (d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())); }));
        d->selectFile("\"north.prn\" \"south.prn\"");
        d->setDirectory(a.home.Path("alpha"));
        d->selectFile("\"north.prn\" \"south.prn\"");
        static_cast<QDialog*>(d)->accept();
    });
    QTest::mouseClick(page->findChild<QToolButton*>("OpenChartButton"), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return page->Model().MainChart.Series.size() == 4; }));
    const auto& names = page->Site().ChartSeriesControls.SensorNames;
    ASSERT_EQ(names.size(), 4);
    EXPECT_TRUE(names[0].startsWith("north-"));
    EXPECT_TRUE(names[2].startsWith("south-"));
}
