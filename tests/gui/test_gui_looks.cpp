// What a person sees and hears of the window against tarvik-sim, off-screen with input events: the values a
// screen reader reads through the accessibility tree, and page layouts that must show their texts whole.
// Screenshots go to build/screenshots.
#include "Application.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "StatusPage.h"

#include "support/DataFiles.h"
#include "support/SimProcess.h"
#include "support/TestPaths.h"

#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextEdit>
#include <QTableWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;

namespace {

void Save(QWidget* w, const QString& name) {
    EXPECT_TRUE(tarvik::test::SaveScreenshot(w, name)) << name.toStdString();
}

struct TWindow {
    test::TTempHome home;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    QStringList jobs;
    TMainWindow* main = nullptr;

    TWindow() {
        home.Project("looks");
        home.ProjectList({"looks"});
        app = std::make_unique<TApplication>(tarvik::test::BinDir() + "/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
    }
    bool Ready() {
        if (!WaitFor([&] { return app->Steps().contains("command line"); }, 20000)) return false;
        main = app->MainWindow();
        QObject::connect(main, &TMainWindow::jobEnded,
                         [this](const QString& name, bool ok) { jobs << name + (ok ? ":ok" : ":failed"); });
        return QTest::qWaitForWindowExposed(main) && Idle();
    }
    bool Idle(int timeoutMs = 60000) {
        return WaitFor([&] { return !app->Link().Busy() && !main->Busy(); }, timeoutMs);
    }
    bool Job(const QString& job, const std::function<void()>& action, int timeoutMs = 60000) {
        if (!Idle(timeoutMs)) return false;
        jobs.clear();
        action();
        if (!WaitFor([&] { return jobs.contains(job + ":ok") || jobs.contains(job + ":failed"); }, timeoutMs))
            return false;
        return jobs.contains(job + ":ok");
    }
    void TypeAddress(const QString& address) {
        auto* edit = main->AddressBar()->lineEdit();
        QTest::mouseClick(edit, Qt::LeftButton);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, address);
    }
    void ClickPage(const QString& key) {
        auto* column = main->PageColumn();
        const int row = main->PageKeys().indexOf(key);
        ASSERT_GE(row, 0) << key.toStdString();
        QTest::mouseClick(column->viewport(), Qt::LeftButton, {}, column->visualItemRect(column->item(row)).center());
        ASSERT_EQ(main->CurrentPage(), key);
    }
};

// What a screen reader meets walking the tree: each visible node's role, name and value.
struct TSpoken {
    QAccessible::Role Role;
    QString Name, Value, Text;
};

void Walk(QAccessibleInterface* node, std::vector<TSpoken>& out, int depth = 0) {
    if (!node || depth > 40) return;
    if (!node->state().invisible) {
        QString text;
        if (auto* t = node->textInterface()) text = t->text(0, t->characterCount());
        out.push_back({node->role(), node->text(QAccessible::Name), node->text(QAccessible::Value), text});
    }
    for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), out, depth + 1);
}

std::vector<TSpoken> Heard(QWidget* top) {
    std::vector<TSpoken> out;
    Walk(QAccessible::queryAccessibleInterface(top), out);
    return out;
}

// The value heard under a name (of a node of this role); empty when no node has it.
QString ValueNamed(const std::vector<TSpoken>& heard, const QString& name,
                   QAccessible::Role role = QAccessible::StaticText) {
    for (const auto& h : heard)
        if (h.Role == role && h.Name == name && !h.Value.isEmpty()) return h.Value;
    return {};
}

}  // namespace

// The status page read from a logger, as a screen reader reads it: every value named by its caption and
// reading the value (the text interface too), the battery gauge in volts, not its bar's position.
TEST(WindowLooks, TheStatusPageReadsAsAScreenReaderHearsIt) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "20", "--logger-number", "123", "--description",
                          "NORTH WELL"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    ASSERT_TRUE(w.Ready());
    w.TypeAddress(sim.address());
    w.ClickPage("status");
    auto* page = w.main->StatusPage();
    ASSERT_TRUE(w.Job("read status", [&] {
        QTest::mouseClick(page->findChild<QPushButton*>("ReadFromLogger"), Qt::LeftButton);
    })) << w.jobs.join(",").toStdString() << w.answers->Texts.join("\n").toStdString();
    Save(w.main, "status-page.png");

    const auto heard = Heard(w.main);
    EXPECT_EQ(ValueNamed(heard, "Unit number"), "123");
    EXPECT_EQ(ValueNamed(heard, "Description"), "NORTH WELL");
    for (const char* name : {"Version", "Main battery", "Logger time", "Memory used", "Computer time"}) {
        const QString v = ValueNamed(heard, name);
        EXPECT_FALSE(v.isEmpty() || v.contains("???")) << name << ": '" << v.toStdString() << "'";
    }
    const QString volts = ValueNamed(heard, "Main battery", QAccessible::ProgressBar);
    EXPECT_TRUE(volts.contains("Volts")) << "the gauge reads '" << volts.toStdString() << "'";
    EXPECT_EQ(volts, page->ValueLabel("MainBattery")->text());
    // The text interface reads the value too, for bridges that read a label's text.
    bool textRead = false;
    for (const auto& h : heard)
        if (h.Name == "Unit number" && h.Text == "123") textRead = true;
    EXPECT_TRUE(textRead);
    // The caption stays a caption: no node reads "Unit number:" as a value.
    for (const auto& h : heard) EXPECT_NE(h.Value, "Unit number:");

    // The caption labels the value, both ways round, as Qt's buddies do.
    auto* value = QAccessible::queryAccessibleInterface(page->ValueLabel("UnitNumber"));
    ASSERT_NE(value, nullptr);
    bool labelled = false;
    for (const auto& [iface, relation] : value->relations(QAccessible::Label))
        labelled = labelled || iface->text(QAccessible::Name) == "Unit number:";
    EXPECT_TRUE(labelled);
    bool labels = false;
    for (const auto& [iface, relation] : value->relations(QAccessible::Label))
        for (const auto& [other, how] : iface->relations(QAccessible::Labelled))
            labels = labels || other == value;
    EXPECT_TRUE(labels);
}

// Every page after a logger was read, saved for a person to look at; on each, no text of a table's visible
// column is cut to "..." and the page's controls lie inside the window. A sensor whose name holds a dot is
// offered by its whole name.
TEST(WindowLooks, EveryPageShowsItsTextsWhole) {
    test::SimProcess sim({"--model", "vd", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TWindow w;
    {
        QDir().mkpath(w.home.Path("looks/SEN"));
        QFile sensor(w.home.Path("looks/SEN/T 0.5 m.sen"));
        ASSERT_TRUE(sensor.open(QIODevice::WriteOnly));
        // The logger's format names channel 1's sensor as a notepad does: by a name with a dot, no ending.
        QFile sample(test::SourceDataDir() + "/Samples/groundTempVD.sff");
        ASSERT_TRUE(sample.open(QIODevice::ReadOnly));
        QByteArray format = sample.readAll();
        const qsizetype at = format.indexOf("Filename=Thermistor10k");
        ASSERT_GE(at, 0);
        format.replace(at, qsizetype(strlen("Filename=Thermistor10k")), "Filename=T 0.5 m");
        QDir().mkpath(w.home.Path("looks/FMT"));
        for (const char* name : {"looks/FMT/TARVIK SIM.sff", "looks/FMT/default.sff", "looks/FMT/default8Ch.sff"}) {
            QFile f(w.home.Path(name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(format);
        }
    }
    ASSERT_TRUE(w.Ready());
    w.main->resize(1200, 800);
    w.TypeAddress(sim.address());
    auto* box = w.main->GenerationSelector();
    box->setFocus();
    while (box->currentIndex() < 1) QTest::keyClick(box, Qt::Key_Down);
    w.ClickPage("status");
    ASSERT_TRUE(w.Job("read status", [&] {
        QTest::mouseClick(w.main->StatusPage()->findChild<QPushButton*>("ReadFromLogger"), Qt::LeftButton);
    })) << w.answers->Texts.join("\n").toStdString();
    const QStringList keys = w.main->PageKeys();
    for (int row = 0; row < keys.size(); ++row) {
        const QString& key = keys[row];
        // Pages a service shortcut shows stay out of the column, and out of reach of a click.
        if (w.main->PageColumn()->item(row)->isHidden()) continue;
        SCOPED_TRACE(key.toStdString());
        w.ClickPage(key);
        ASSERT_TRUE(w.Idle());
        if (key == "sites") {
            auto* message = w.main->findChild<QLabel*>("SitesMessage");
            ASSERT_NE(message, nullptr);
            EXPECT_TRUE(WaitFor([&] { return !message->text().startsWith("Reading"); }, 20000));
        }
        // Columns sized to their contents are sized after the page is shown.
        QTest::qWait(100);
        Save(w.main, "page-" + key + ".png");
        if (key == "format") {
            auto* sensors = w.main->findChild<QComboBox*>("ChannelSensorComboBox1");
            ASSERT_NE(sensors, nullptr);
            EXPECT_EQ(sensors->itemText(0), "T 0.5 m");
            EXPECT_GE(sensors->findText("T 0.5 m"), 0) << "the sensor \"T 0.5 m\" is not offered whole";
        }
        // A page fits the window's width: nothing lies beyond its right edge to scroll to.
        for (auto* scroll : w.main->findChildren<QScrollArea*>()) {
            if (scroll->isVisible() && !qobject_cast<QAbstractItemView*>(scroll) &&
                !qobject_cast<QPlainTextEdit*>(scroll) && !qobject_cast<QTextEdit*>(scroll)) {
                EXPECT_EQ(scroll->horizontalScrollBar()->maximum(), 0)
                    << scroll->objectName().toStdString() << " in " << key.toStdString() << " is wider than the window";
            }
        }
        for (auto* table : w.main->findChildren<QTableWidget*>()) {
            if (!table->isVisible()) continue;
            // The style leaves this much of a cell either side of its text (and a check box's room).
            const int margins = 2 * (table->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table) + 1);
            const int check = table->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, table) + margins;
            for (int c = 0; c < table->columnCount(); ++c) {
                if (table->isColumnHidden(c) || c == table->columnCount() - 1) continue;
                for (int r = 0; r < table->rowCount(); ++r) {
                    const auto* item = table->item(r, c);
                    if (!item || item->text().isEmpty()) continue;
                    const int room =
                        table->columnWidth(c) - margins - (item->data(Qt::CheckStateRole).isValid() ? check : 0);
                    EXPECT_LE(table->fontMetrics().horizontalAdvance(item->text()), room)
                        << table->objectName().toStdString() << " column " << c << ": '"
                        << item->text().toStdString() << "' is cut";
                }
            }
        }
    }
}
