// The Sites page driven with input events: one row per logger of the project's site history with its
// health and warnings, a site's history opened in the data page over a chosen period with the periods
// without readings shaded, and a fresh configuration that has no history to show.
#include "Application.h"
#include "support/TestPaths.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "LinkThread.h"
#include "GuiTestSupport.h"
#include "MainWindow.h"
#include "SitesPage.h"

#include "archive/ArchiveImport.h"
#include "archive/ArchiveStore.h"
#include "support/DataFiles.h"
#include "support/PrnFixture.h"
#include "support/ServeProcess.h"
#include "support/WebDriver.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QtTest/QTest>

#include <qcustomplot.h>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

// The screenshot is saved under the shared screenshot directory, which is created if it is
// missing. The whole widget is grabbed, including children that are not on screen.
void Save(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

// This is a real mouse click at the centre of the page's row. The row is the key's index in
// PageKeys, so PageKeys must list keys in the column's row order. An unknown key fails the test.
void ClickPage(TMainWindow* main, const QString& key) {
    auto* column = main->PageColumn();
    const int row = main->PageKeys().indexOf(key);
    ASSERT_GE(row, 0) << key.toStdString();
    QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualItemRect(column->item(row)).center());
}

// Returns the first TSitesPage under the window, or null if none has been created yet.
TSitesPage* SitesPage(TMainWindow* main) {
    return main->findChild<TSitesPage*>();
}

// Two loggers: a river gauge downloaded twice with its memory wrapped in between and scanned weekly with a
// memory about to overwrite, and a well read once.
void FillArchive(const QString& project) {
    // The archive is written into the project's own archive file before the application starts, so
    // the Sites page reads it at start-up.
    auto store = archive::MakeSqliteArchive(archive::ProjectArchivePath(project));
    ASSERT_TRUE(store->Open(nullptr));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // start is midnight UTC twenty days ago. The river's hourly readings count from this time.
    const QDateTime start = QDateTime(now.date().addDays(-20), QTime(0, 0), Qt::UTC);
    test::PrnFixture river;
    river.sampleSeconds = 3600;
    // A download visit: the contact of its status read (the memory as found), then the readings.
    auto import = [&](const test::PrnFixture& f, int first, int last, const QDateTime& from, int64_t at,
                      double usedPercent) {
        archive::TContact c;
        c.Logger = {f.logger, QString::fromLatin1(f.description), {}};
        c.Kind = "download";
        // The status contact comes one minute before the download and has a clock equal to the
        // computer's, so this visit records no drift.
        c.ComputerUtc = at - 60;
        c.LoggerClock = c.ComputerUtc;
        c.UtcOffsetCode = 127;
        c.MainBattery = 12.9;
        c.MemoryUsedPercent = usedPercent;
        // Days to full falls linearly from 10 at empty. For example, 40 % gives 6 and 50 % gives
        // 5, and from 100 % on the value is 0.
        c.DaysToFull = usedPercent >= 100 ? 0 : 10 * (1 - usedPercent / 100);
        ASSERT_TRUE(store->AddContact(c, nullptr));
        archive::TDownloadReadings d;
        d.Source = "download";
        QString error;
        // Reading i of channel c gets 2c + sin(i/6)(c+1). Each channel has its own level and the
        // values vary smoothly from reading to reading.
        ASSERT_TRUE(archive::ReadDataFileReadings(f.Text(from, first, last, {}, [](int i, int c) {
                                                      return 2.0 * c + std::sin(i / 6.0) * (c + 1);
                                                  }),
                                                  archive::TSeriesKind::Prn, "site.prn", d, &error))
            << error.toStdString();
        ASSERT_TRUE(store->ImportDownload(d, at, &error)) << error.toStdString();
    };
    // The second download found the memory wrapped.
    import(river, 0, 150, start, start.toSecsSinceEpoch() + 151 * 3600, 40);
    import(river, 230, 400, start, now.toSecsSinceEpoch() - 2 * 3600, 100);
    // Four weekly scans are added, the latest one hour ago and so after the last download. The
    // logger clock runs 16, 12, 8 and then 4 seconds ahead, oldest first. The battery reads 12.5,
    // 12.6, 12.7 and then 12.8 V, oldest first, so the latest scan shows 12.50. Each scan reports
    // 80 % used and 2 days to full.
    for (int i = 3; i >= 0; --i) {
        archive::TContact c;
        c.Logger = {river.logger, QString::fromLatin1(river.description), {}};
        c.Kind = "scan";
        c.Site = "RIVER NORTH";
        c.ComputerUtc = now.toSecsSinceEpoch() - i * 7 * 86400 - 3600;
        c.LoggerClock = c.ComputerUtc + 4 * (4 - i);
        c.UtcOffsetCode = 127;
        c.MainBattery = 12.9 - 0.1 * (4 - i);
        c.MemoryUsedPercent = 80;
        c.DaysToFull = 2;
        ASSERT_TRUE(store->AddContact(c, nullptr));
    }
    // The well has two channels and a single download of readings 0 to 200 stored now, with memory
    // at 50 %.
    test::PrnFixture well;
    well.logger = 12;
    well.description = "EAST WELL";
    well.channels = 2;
    import(well, 0, 200, start, now.toSecsSinceEpoch(), 50);
}

struct TApp {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    // With project false no project or project list is made, which leaves a fresh configuration.
    // The window is resized so the table columns and screenshots have room.
    explicit TApp(bool project) {
        if (project) {
            FillArchive(home.Project("alpha"));
            home.ProjectList({"alpha"});
        }
        app = std::make_unique<TApplication>("/usr/bin/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
        Main()->resize(1280, 760);
    }
    TMainWindow* Main() { return app->MainWindow(); }
};

TEST(SitesPage, ShowsEachLoggersHealthAndOpensAPeriodOfItsHistoryWithItsGaps) {
    TApp t(true);
    ClickPage(t.Main(), "sites");
    ASSERT_EQ(t.Main()->CurrentPage(), "sites");
    TSitesPage* page = SitesPage(t.Main());
    ASSERT_NE(page, nullptr);
    QTableWidget* table = page->Table();
    // If the rows never appear, the page's message is printed to explain why.
    ASSERT_TRUE(WaitFor([&] { return table->rowCount() == 2; })) << page->Message()->text().toStdString();
    EXPECT_EQ(table->item(0, 0)->text(), "7");
    EXPECT_EQ(table->item(0, 2)->text(), "RIVER NORTH");
    // The battery of the latest river scan: 12.9 - 0.1 × 4 = 12.50.
    EXPECT_EQ(table->item(0, 5)->text(), "12.50");
    EXPECT_EQ(table->item(0, 6)->text(), "80 %");
    // The warning comes from the latest scan's 2 days to full with memory at 80 %.
    EXPECT_TRUE(table->item(0, 10)->text().startsWith("Unread readings will be overwritten"))
        << table->item(0, 10)->text().toStdString();
    EXPECT_EQ(table->item(1, 1)->text(), "EAST WELL");
    EXPECT_EQ(table->item(1, 10)->text(), "None") << "a logger without warnings says so";
    // Each of these controls must carry an accessible name.
    for (auto* w : {static_cast<QWidget*>(page->RefreshButton()), static_cast<QWidget*>(page->ShowButton()),
                    static_cast<QWidget*>(page->FromCheck())})
        EXPECT_FALSE(w->accessibleName().isEmpty());
    Save(t.Main(), "sites-page.png");

    // The river gauge from ten days after its first reading on: the lost period and the readings not
    // collected yet are shaded.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(0, 1)).center());
    // Ticking the check enables the start date. Without the tick the edit stays disabled.
    QTest::mouseClick(page->FromCheck(), Qt::LeftButton);
    ASSERT_TRUE(page->FromEdit()->isEnabled());
    page->FromEdit()->setFocus();
    // The period starts at local midnight sixteen days ago. That is inside the first download's
    // readings and before the lost period.
    page->FromEdit()->setDateTime(QDateTime(QDate::currentDate().addDays(-16), QTime(0, 0)));
    QTest::mouseClick(page->ShowButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return t.Main()->CurrentPage() == "data"; }));
    TDataPage* data = t.Main()->DataPage();
    const auto& chart = data->Model().MainChart;
    EXPECT_EQ(chart.Title, "History of 7 RIVER BANK");
    ASSERT_EQ(chart.Series.size(), 3u);
    // The start is expressed in the series' X units: days since the Unix epoch, shifted by 25569
    // days.
    const double from = QDateTime(QDate::currentDate().addDays(-16), QTime(0, 0)).toSecsSinceEpoch() / 86400.0 + 25569.0;
    // One hour of slack, which is one sample spacing, lets the first reading fall on the hour
    // before the start.
    EXPECT_GE(chart.Series[0].X.front(), from - 1.0 / 24);
    // One band marks the lost period and the other the readings not collected yet.
    ASSERT_EQ(chart.Bands.size(), 2u);
    EXPECT_EQ(chart.Bands[0].Color.r, 229); // lost
    EXPECT_LT(chart.Bands[0].X0, chart.Bands[0].X1);
    // Each band must also be drawn on the plot as a rectangle item. Counting the rectangle items
    // checks that exactly the two bands were drawn.
    int rects = 0;
    for (int i = 0; i < data->Chart()->Plot()->itemCount(); ++i)
        rects += qobject_cast<QCPItemRect*>(data->Chart()->Plot()->item(i)) != nullptr;
    EXPECT_EQ(rects, 2);
    Save(t.Main(), "sites-history-in-data-page.png");
}

TEST(SitesPage, AFreshConfigurationSaysThereIsNoHistory) {
    TApp t(false);
    ClickPage(t.Main(), "sites");
    TSitesPage* page = SitesPage(t.Main());
    ASSERT_NE(page, nullptr);
    // With no project the page still shows a message, has no rows and has nothing for Show to
    // open.
    ASSERT_TRUE(WaitFor([&] { return !page->Message()->text().isEmpty(); }));
    EXPECT_EQ(page->Table()->rowCount(), 0);
    EXPECT_FALSE(page->ShowButton()->isEnabled());
    Save(t.Main(), "sites-page-fresh.png");
}

TEST(SitesPage, OpensTheSelectedSitesWebPageWhenTheServerRuns) {
    TApp t(true);
    // The project's ini file is rewritten only once neither the link nor the window is busy.
    ASSERT_TRUE(WaitFor([&] { return !t.app->Link().Busy() && !t.Main()->Busy(); }));
    const QString project = t.home.Path("alpha");
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    // The project's ini sets the server's listen address. The page reads this address to check and
    // to name the server.
    ASSERT_TRUE(test::WriteFileBytes(project + "/alpha.ini", "[Web]\r\nListen=127.0.0.1:" + QByteArray::number(port) + "\r\n"));
    ClickPage(t.Main(), "sites");
    TSitesPage* page = SitesPage(t.Main());
    ASSERT_NE(page, nullptr);
    QPushButton* web = page->WebButton();
    EXPECT_EQ(web->accessibleName(), "Open Web Page");
    ASSERT_TRUE(WaitFor([&] { return page->Table()->rowCount() == 2; }));
    // No server: the button says how to start one.
    QTest::qWait(300);
    EXPECT_FALSE(web->isEnabled());
    // The tooltip tells how to start a server and on which port.
    EXPECT_TRUE(web->toolTip().contains("serve")) << web->toolTip().toStdString();
    EXPECT_TRUE(web->toolTip().contains(QString::number(port)));

    // The command-line program serves this project from the test home's config folder.
    test::ServeProcess serve(tarvik::test::BinDir() + "/tarvik-cli", project, {}, t.home.Path("config"));
    ASSERT_TRUE(serve.Started()) << serve.StandardError().toStdString();
    EXPECT_EQ(serve.Url().port(), port);
    QUrl opened;
    // The call that opens the URL is replaced so the test captures it instead of opening a
    // browser. Returning true reports success.
    page->OpenUrl = [&](const QUrl& url) {
        opened = url;
        return true;
    };
    // Refresh makes the page look for the server again, which now answers, so the button should
    // become enabled.
    QTest::mouseClick(page->RefreshButton(), Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return web->isEnabled(); })) << web->toolTip().toStdString();
    // Row 1 is the well, so the address opened must be the well's page.
    QTest::mouseClick(page->Table()->viewport(), Qt::LeftButton, {},
                      page->Table()->visualItemRect(page->Table()->item(1, 1)).center());
    Save(t.Main(), "sites-page-web-button.png");
    QTest::mouseClick(web, Qt::LeftButton);
    ASSERT_TRUE(opened.isValid());
    EXPECT_EQ(opened.host(), "127.0.0.1");
    EXPECT_EQ(opened.port(), port);
    // A real request to the opened address must return a page that names the selected site.
    const auto answer = test::HttpRequest("GET", opened);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.contains("EAST WELL")) << answer.body.left(400).toStdString();
}

} // namespace
