// The window's service side against tarvik-sim, driven with input events: the level and set-value wizards on
// live readings, a recovery transfer from the menu, the firmware page with a stand-in programming tool, the
// Orvel page against the simulator's cell modem, and the hidden pages of the service keys. Each page and
// dialog is saved to build/screenshots.
#include "Application.h"
#include "support/TestPaths.h"
#include "CellModemPage.h"
#include "DiagnosticPage.h"
#include "ExceptionTestPage.h"
#include "FirmwarePage.h"
#include "FormatPage.h"
#include "GuiTestSupport.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "MainWindowDataPages.h"
#include "MemoryBlockPage.h"
#include "ProgressForm.h"
#include "ServicePages.h"
#include "SetValueWizardDialog.h"
#include "StringCalibrationPanel.h"
#include "WaitingForModemForm.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include "LoggerImage.h"
#include "data/Sensor.h"
#include "link/LoggerHeader.h"
#include "platform/Hex.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::SimProcess;
using tarvik::test::WaitFor;

namespace {

struct TApp {
    test::TTempHome home;
    QString project;
    std::unique_ptr<TApplication> app;
    std::unique_ptr<test::TAnswerer> answers;
    TApp() {
        project = home.Project("alpha");
        home.ProjectList({"alpha"});
        app = std::make_unique<TApplication>("/usr/bin/tarvik", QStringList{});
        answers = std::make_unique<test::TAnswerer>(app->Operator());
        app->Start();
        EXPECT_TRUE(WaitFor([&] { return app->Steps().contains("command line"); }));
        EXPECT_TRUE(WaitFor([&] { return !app->Link().Busy(); }));
    }
    TMainWindow* Main() { return app->MainWindow(); }
    TServicePages* Service() { return Main()->ServicePages(); }
    void Address(const QString& address, int generation) {
        Main()->GenerationSelector()->setCurrentIndex(generation - 1);
        Main()->AddressBar()->setEditText(address);
    }
    void Keys(Qt::Key key) { QTest::keyClick(Main(), key, Qt::ControlModifier | Qt::ShiftModifier); }
    bool Idle(int timeoutMs = 60000) {
        return WaitFor([&] { return !app->Link().Busy(); }, timeoutMs);
    }
    // The action of a menu of the window, found by its text without the mnemonic.
    QAction* Action(const QStringList& path) {
        QMenu* menu = Main()->Menu("Logger");
        for (qsizetype i = 0; menu && i < path.size(); ++i) {
            QAction* found = nullptr;
            for (QAction* a : menu->actions())
                if (QString(a->text()).remove('&') == path[i]) found = a;
            if (!found) return nullptr;
            if (i + 1 == path.size()) return found;
            menu = found->menu();
        }
        return nullptr;
    }
};

void Screenshot(QWidget* w, const QString& name) {
    const QString dir = tarvik::test::ScreenshotDir();
    QDir().mkpath(dir);
    EXPECT_TRUE(w->grab().save(dir + "/" + name)) << name.toStdString();
}

// A menu item is disabled while a job runs (the project's activation among them): a user waits for it.
void Trigger(QAction* a) {
    ASSERT_NE(a, nullptr);
    ASSERT_TRUE(WaitFor([a] { return a->isEnabled(); })) << a->text().toStdString();
    a->trigger();
}

void Click(QAbstractButton* b) {
    ASSERT_NE(b, nullptr);
    // A job that just ended enables its buttons when its result is applied.
    ASSERT_TRUE(WaitFor([b] { return b->isEnabled(); })) << b->text().toStdString();
    // A check box or radio button reacts on its box and text, which a wide one does not centre.
    const bool box = qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b);
    QTest::mouseClick(b, Qt::LeftButton, {}, box ? QPoint(8, b->height() / 2) : QPoint());
}

// Replaces the text of a line edit as typed.
void Type(QLineEdit* edit, const QString& text) {
    edit->setFocus();
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
}

sim::LoggerImage Image(const QString& file) {
    sim::LoggerImage image;
    QString error;
    EXPECT_TRUE(sim::LoadLoggerImage(file, image, error)) << error.toStdString();
    return image;
}

QStringList Lines(const QString& file) {
    QStringList lines;
    QString error;
    EXPECT_TRUE(platform::ReadTextLines(file, lines, &error)) << error.toStdString();
    return lines;
}

}  // namespace

// The worked example: value to set 10, current reading 4, coefficients (1, 2): the level wizard makes
// (13, -2), the set-value wizard (7, 2). The readings are live; the operator then types the reading measured.
TEST(ServiceWizards, LiveReadingsThenTheNewSensorFromTheDialog) {
    SimProcess sim({"--model", "gen1", "--pty"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    struct Case {
        const char* name;
        bool invert;
        const char* menu;
        QString file;
        std::array<double, 6> coef;
    };
    const Case cases[] = {
        {"level", true, "Invert and Set Value...", "Test_inverted.sen", {13, -2, 0, 0, 0, 0}},
        {"set value", false, "Set Value...", "Test_adjusted.sen", {7, 2, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TApp t;
        t.Address(sim.address(), 1);
        t.Service()->WizardReadingIntervalMs = 200;
        const QString sen = platform::FindIgnoringCase(t.project, "SEN");
        QDir().mkpath(sen);
        data::TQKSensor test;
        test.Name = "Test";
        test.EngUnit = "m";
        test.coef = {1, 2, 0, 0, 0, 0};
        ASSERT_TRUE(test.SaveFile(sen + "/Test.sen"));

        QAction* open = t.Action({c.menu});
        ASSERT_NE(open, nullptr);
        Trigger(open);
        ASSERT_TRUE(WaitFor([&] { return t.Service()->Wizard() && t.Service()->Wizard()->isVisible(); }));
        TSetValueWizardDialog* d = t.Service()->Wizard();
        QTest::keyClicks(d->SensorChoice(), "Test");
        ASSERT_EQ(d->SensorChoice()->currentText(), "Test");
        EXPECT_EQ(d->Working().coef[1], 2);

        Click(d->GetReadingCheck());
        Click(d->AverageCheck());
        ASSERT_TRUE(WaitFor([&] { return d->ReadingsList()->count() >= 3; }, 30000));
        Click(d->GetReadingCheck());
        ASSERT_TRUE(t.Idle());
        EXPECT_FALSE(d->ChannelDisabledLabel()->isVisible());
        // Each reading through the sensor (1 + 2 V, 0 to 5 V), and their running average.
        std::vector<double> points;
        double sum = 0;
        for (int i = 0; i < d->ReadingsList()->count(); ++i) {
            const double v = d->ReadingsList()->item(i)->text().toDouble();
            EXPECT_GE(v, 1.0);
            EXPECT_LE(v, 11.0);
            points.push_back(v);
            sum += v;
        }
        EXPECT_NEAR(d->CurrentReadingEdit()->text().toDouble(), sum / double(points.size()), 1e-5);
        // The gauge shows the last reading's input in millivolts.
        EXPECT_NEAR(d->Gauge()->value(), (points.back() - 1) / 2 * 1000, 1);
        Screenshot(d, QString("wizard-%1.png").arg(c.invert ? "invert-and-set-value" : "set-value"));

        Type(d->CurrentReadingEdit(), "4");
        Type(d->ValueToSetEdit(), "10");
        t.answers->Files.push_back(sen + "/" + c.file);
        Click(d->GenerateButton());
        ASSERT_TRUE(WaitFor([&] { return QFile::exists(sen + "/" + c.file); }));
        data::TQKSensor made;
        ASSERT_TRUE(made.OpenFile(sen + "/" + c.file));
        for (size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(made.coef[i], c.coef[i]) << i;
        EXPECT_EQ(made.Name, QFileInfo(c.file).completeBaseName());
        EXPECT_EQ(c.invert ? made.SensorInverted : made.SensorAdjusted, true);
        const auto& stored = c.invert ? made.InvertAndSetValuePointsForAverage : made.SetValuePointsForAverage;
        for (size_t i = 0; i < points.size() && i < stored.size(); ++i) EXPECT_NEAR(stored[i], points[i], 1e-5);
        // The new sensor is the channel's now.
        auto assigned = std::make_shared<QString>();
        t.app->Link().Run("look", [assigned](TLinkParts& p) {
            if (p.Format.Channel[1]) *assigned = p.Format.Channel[1]->Name;
            return true;
        });
        ASSERT_TRUE(WaitFor([&] { return !assigned->isEmpty(); }));
        EXPECT_EQ(*assigned, made.Name);
        // And the format page shows it in that channel.
        EXPECT_TRUE(WaitFor([&] {
            const auto& shown = t.Main()->DataDefinitionPages().Format->Format().Channel[1];
            return shown && shown->Name == made.Name;
        }));
        d->close();
        ASSERT_TRUE(WaitFor([&] { return !t.Service()->Wizard(); }));

        // Opened again on the sensor it made, the wizard starts from the sensor as it was before: the same
        // numbers give the same sensor, not a second inversion or shift.
        Trigger(open);
        ASSERT_TRUE(WaitFor([&] { return t.Service()->Wizard() && t.Service()->Wizard()->isVisible(); }));
        d = t.Service()->Wizard();
        QTest::keyClicks(d->SensorChoice(), QFileInfo(c.file).completeBaseName());
        EXPECT_EQ(d->ValueToSetEdit()->text(), "10.00000");
        EXPECT_EQ(d->CurrentReadingEdit()->text(), "4.00000");
        EXPECT_TRUE(d->AverageCheck()->isChecked());
        EXPECT_EQ(d->ReadingsList()->count(), int(points.size()));
        EXPECT_EQ(d->Working().coef[0], 1);
        EXPECT_EQ(d->Working().coef[1], 2);
        // A name the program cannot save as is refused and nothing is written.
        const QString text = sen + "/again.txt";
        t.answers->Files.push_back(text);
        Click(d->GenerateButton());
        ASSERT_TRUE(WaitFor([&] { return t.answers->Texts.contains("Unknow file type"); }));
        EXPECT_FALSE(QFile::exists(text));
        d->close();
    }
}

TEST(ServiceRecovery, TransferFromTheMenuEqualsTheSimulatorMemory) {
    TApp t;
    const QString image = t.home.Path("gen1.img");
    SimProcess sim({"--model", "gen1", "--records", "300", "--pty", "--save-image", image});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.Address(sim.address(), 1);
    const QString out = t.home.Path("memory.cmt");
    t.answers->Files.push_back(out);
    t.answers->Buttons.push_back(QMessageBox::Yes);  // start it now
    QAction* action = t.Action({"Data recovery", "Gen. 1 Logger", "32K Memory complete memory transfer"});
    ASSERT_NE(action, nullptr);
    Trigger(action);
    ASSERT_TRUE(WaitFor([&] { return t.answers->Texts.contains("Complete memory transfer complete."); }, 60000))
        << t.answers->Texts.join("\n").toStdString();
    ASSERT_TRUE(t.Idle());
    const QStringList lines = Lines(out);
    const QByteArray memory = Image(image).sectors.at(0);
    ASSERT_GE(lines.size(), 2);
    // The configuration at the start of the header; the readings after it move with every refresh.
    EXPECT_EQ(lines[0].left(82), platform::HexPlain(memory.left(41)));
    const QString data = lines.mid(1).join(QString());
    const QString want = platform::HexPlain(memory.mid(160, 0x7F00 - 160));
    ASSERT_TRUE(want.startsWith(data));
    EXPECT_EQ(want.mid(data.size()), QString(want.size() - data.size(), QChar('F')));
}

TEST(ServiceFirmware, StandInToolWritesTheImageWithoutCancelThenTheLoggerIsRestored) {
    TApp t;
    SimProcess sim({"--model", "vd", "--pty", "--records", "300", "--store-format", "--description", "WELL 7"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.Address(sim.address(), 2);
    const QString tool = t.home.Path("programmer");
    {
        QFile f(tool);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n"
                "d=\"$(dirname \"$0\")\"\n"
                "printf '%s\\n' \"$@\" > \"$d/args.tmp\"\n"
                "mv \"$d/args.tmp\" \"$d/args.txt\"\n"
                // Long enough for the window to show the step; the test waits on conditions, not on this.
                "sleep 1\n"
                "echo \"programming $3\"\n");
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    const QString image = t.home.Path("new.s19");
    ASSERT_TRUE(platform::WriteTextLines(image, {"S00600004844521B", "S9030000FC"}, nullptr));

    t.Keys(Qt::Key_F);
    ASSERT_EQ(t.Main()->CurrentPage(), "firmware");
    TFirmwarePage* page = t.Service()->FirmwarePage();
    Type(page->FirmwareNameComboBox()->lineEdit(), image);
    Type(page->ProgrammerEdit(), tool);
    t.answers->Buttons.push_back(QMessageBox::Yes);
    Click(page->WriteFirmwareBitBtn());
    // While the tool writes the image, the progress window offers no Cancel.
    TQKProgressForm* progress = t.app->ProgressForm();
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(t.home.Path("args.txt")) &&
                                     progress->CaptionText().contains("Upgrading firmware"); }, 60000))
        << progress->CaptionText().toStdString();
    EXPECT_FALSE(progress->CancelBtn()->isVisible() && progress->CancelBtn()->isEnabled());
    EXPECT_FALSE(page->WriteFirmwareBitBtn()->isEnabled());
    ASSERT_TRUE(WaitFor([&] { return !t.Main()->ResultLabel()->text().isEmpty(); }, 120000));
    EXPECT_EQ(Lines(t.home.Path("args.txt")), (QStringList{sim.address() + "!", "115200", image}));
    EXPECT_EQ(t.Main()->ResultLabel()->text().toStdString(), "Firmware updated") << t.answers->Texts.join("\n").toStdString();
    EXPECT_TRUE(t.answers->Texts.value(0).startsWith("Changing the data logger firmware will reprogram"));
    Click(page->AdvancedFirmwareSpeedButton());
    EXPECT_TRUE(page->FirmwareUpgradeOutputMemo()->isVisible());
    EXPECT_TRUE(page->FirmwareUpgradeOutputMemo()->toPlainText().contains("programming " + image));
    Screenshot(t.Main(), "firmware-page.png");
}

TEST(ServiceCellModem, WriteThenReadTheSimulatorModem) {
    TApp t;
    SimProcess sim({"--model", "vd", "--packet", "0", "--cell-sim", "89445001021983048261", "--cell-signal", "71",
                    "--cell-battery-mv", "3950"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.Address("P" + sim.address(), 2);
    t.Main()->SelectPage("orvel");
    TCellModemPage* page = t.Service()->CellModemPage();
    struct Case {
        const char* name;
        const char* wake;
        const char* sleep;
        const char* average;
        const char* life;
    };
    const Case cases[] = {
        {"day", "08:00:00", "18:00:00", "5.92 mA", "120 days"},
        {"past midnight", "20:00:00", "06:00:00", "5.92 mA", "120 days"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (QTimeEdit* e : {page->WakeEdit(), page->SleepEdit()}) {
            // Whole hours, stepped with the arrow keys from midnight.
            const QString want = e == page->WakeEdit() ? c.wake : c.sleep;
            e->setTime(QTime(0, 0));
            e->setFocus();
            e->setCurrentSection(QDateTimeEdit::HourSection);
            for (int h = 0; h < want.left(2).toInt(); ++h) QTest::keyClick(e, Qt::Key_Up);
            ASSERT_EQ(e->time().toString("HH:mm:ss").toStdString(), (e == page->WakeEdit() ? c.wake : c.sleep));
        }
        EXPECT_EQ(page->AverageCurrentLabel()->text().toStdString(), c.average);
        EXPECT_EQ(page->BatteryLifeLabel()->text().toStdString(), c.life);
        t.answers->Texts.clear();
        Click(page->WriteButton());
        ASSERT_TRUE(WaitFor([&] { return !t.answers->Texts.isEmpty() && !t.app->Link().Busy(); }, 60000));
        EXPECT_EQ(t.answers->Texts, QStringList{"The sleep and wake times on the cell modem were set."});
        // Read back into a page that shows something else meanwhile.
        page->SetStoredTimes(0, 0);
        page->SimLabel()->clear();
        Click(page->ReadButton());
        ASSERT_TRUE(WaitFor([&] { return !page->SimLabel()->text().isEmpty(); }, 60000));
        EXPECT_EQ(page->WakeEdit()->time().toString("HH:mm:ss").toStdString(), c.wake);
        EXPECT_EQ(page->SleepEdit()->time().toString("HH:mm:ss").toStdString(), c.sleep);
    }
    EXPECT_EQ(page->SimLabel()->text().toStdString(), "89445 00102 19830 48261 ");
    EXPECT_EQ(page->SignalLabel()->text().toStdString(), "-71dB");
    EXPECT_EQ(page->BatteryLabel()->text().toStdString(), "3.95V");
    // Shown five hours west of UTC: the modem's 20:00 is 15:00.
    Click(page->CustomRadio());
    Type(page->OffsetEdit(), "-05:00");
    EXPECT_EQ(page->WakeEdit()->time().toString("HH:mm:ss").toStdString(), "15:00:00");
    EXPECT_TRUE(page->OffsetError()->text().isEmpty());
    Type(page->OffsetEdit(), "+5h");
    EXPECT_EQ(page->OffsetError()->text().toStdString(), "+5h is not a vaild UTC offset.");
    Type(page->OffsetEdit(), "-05:00");
    Screenshot(t.Main(), "orvel-page.png");
}

TEST(ServicePages, DiagnosticCapturesMemoryBlockExceptionAndCalibrationPanel) {
    TApp t;
    const QString image = t.home.Path("gen1.img");
    SimProcess sim({"--model", "gen1", "--records", "300", "--pty", "--save-image", image});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    t.Address(sim.address(), 1);
    const auto img = Image(image);
    const QByteArray memory = img.sectors.at(0);

    t.Keys(Qt::Key_J);
    TDiagnosticPage* diagnostic = t.Service()->DiagnosticPage();
    ASSERT_NE(diagnostic, nullptr);
    Click(diagnostic->CaptureButton(TDiagnosticPage::THeaderCapture::Header));
    ASSERT_TRUE(WaitFor([&] { return !diagnostic->CaptureTitle()->text().isEmpty(); }, 30000));
    ASSERT_EQ(diagnostic->CaptureList()->count(), 80) << diagnostic->CaptureTitle()->text().toStdString();
    for (int i = 0; i < 41; ++i)
        EXPECT_EQ(diagnostic->CaptureList()->item(i)->text().toInt(), img.header[size_t(i)]) << i;
    Screenshot(t.Main(), "diagnostic-page.png");

    t.Keys(Qt::Key_T);
    TMemoryBlockPage* block = t.Service()->MemoryBlockPage();
    Type(block->StartEdit(), "A0");
    Type(block->StopEdit(), "17F");
    Click(block->ReadButton());
    ASSERT_TRUE(WaitFor([&] { return !block->Dump()->toPlainText().isEmpty(); }, 30000));
    EXPECT_EQ(block->Dump()->toPlainText().toStdString(), HexDump(memory.mid(0xA0, 0xE0), 0xA0).toStdString());
    Type(block->StopEdit(), "9F");
    Click(block->ReadButton());
    EXPECT_EQ(block->StateLabel()->text().toStdString(), "The end address comes before the start address.");
    Screenshot(t.Main(), "memory-block-page.png");

    t.Keys(Qt::Key_E);
    Click(t.Service()->ExceptionTestPage()->RaiseButton());
    ASSERT_TRUE(WaitFor([&] { return t.answers->Texts.contains(TExceptionTestPage::kMessage); }));
    ASSERT_TRUE(WaitFor([&] { return !t.app->Link().Busy() && !QApplication::activeModalWidget(); }));
    // The message box gave the focus back to the window, as it does on a desktop.
    t.Main()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == t.Main(); }));
    Screenshot(t.Main(), "exception-test-page.png");

    // S shows the panel dated today and hides it again.
    const QString before = t.Main()->CurrentPage();
    t.Keys(Qt::Key_S);
    EXPECT_EQ(t.Main()->CurrentPage().toStdString(), "string calibration");
    EXPECT_EQ(t.Service()->StringCalibrationPanel()->CalibrationDate()->date(), QDate::currentDate());
    Screenshot(t.Main(), "string-calibration-panel.png");
    t.Keys(Qt::Key_S);
    EXPECT_FALSE(t.Service()->StringCalibrationShown());
    EXPECT_EQ(t.Main()->CurrentPage().toStdString(), before.toStdString());
}

namespace {

// A first-generation logger's announcement on a real pseudo-terminal: the ready character, again and again.
struct TAnnouncingLogger {
    int master = -1, slave = -1;
    QString device;
    std::atomic<bool> stop{false};
    std::thread thread;
    TAnnouncingLogger() {
        termios raw{};
        cfmakeraw(&raw);
        char name[256] = {};
        if (openpty(&master, &slave, name, &raw, nullptr) != 0) return;
        device = QString::fromLocal8Bit(name);
        thread = std::thread([this] {
            while (!stop) {
                (void)!::write(master, "*", 1);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    ~TAnnouncingLogger() {
        stop = true;
        if (thread.joinable()) thread.join();
        for (int fd : {master, slave})
            if (fd >= 0) ::close(fd);
    }
};

}  // namespace

// The quick search looks at the computer's own serial ports and finds nothing; on yes the deep search tries
// every COM name and finds the logger where ports.ini maps COM7. The diagnostic page's all-ports check finds
// it the same way and offers to change the direct settings.
TEST(ServiceFindLogger, QuickThenDeepSearchFindsTheMappedPort) {
    TAnnouncingLogger logger;
    ASSERT_FALSE(logger.device.isEmpty());
    TApp t;
    ASSERT_TRUE(test::WriteFileBytes(t.home.Config("ports.ini"),
                                     "[COM Ports]\r\nCOM7=" + logger.device.toLocal8Bit() + "\r\n"));
    t.Address("/dev/tarvik-test-no-such-port", 1);
    t.answers->Buttons = {QMessageBox::Yes, QMessageBox::Yes};
    QAction* quick = t.Action({"Find data logger", "Quick Search"});
    ASSERT_NE(quick, nullptr);
    Trigger(quick);
    ASSERT_TRUE(WaitFor([&] { return t.Main()->AddressBar()->currentText() == "COM7"; }, 60000))
        << t.answers->Texts.join("\n").toStdString();
    ASSERT_TRUE(t.Idle());
    EXPECT_EQ(t.answers->Texts,
              (QStringList{"  No data logger was found using a quick search. Would you like to try a deep search?",
                           "  A data logger was found on COM7. Would you like to use that data logger?"}));

    t.Address("/dev/tarvik-test-no-such-port", 1);
    t.answers->Texts.clear();
    t.answers->Buttons = {QMessageBox::Yes};
    // The message boxes gave the focus back to the window, as they do on a desktop.
    t.Main()->activateWindow();
    ASSERT_TRUE(WaitFor([&] { return QApplication::activeWindow() == t.Main(); }));
    t.Keys(Qt::Key_J);
    ASSERT_NE(t.Service()->DiagnosticPage(), nullptr);
    Click(t.Service()->DiagnosticPage()->CheckAllPortsButton());
    ASSERT_TRUE(WaitFor([&] { return t.Main()->AddressBar()->currentText() == "COM7"; }, 60000))
        << t.answers->Texts.join("\n").toStdString();
    EXPECT_EQ(t.answers->Texts,
              QStringList{"  A data logger was found on COM 7. Would you like to change your direct communication "
                          "settings to COM 7?"});
}

// The connection's hang-up of a modem call shows "Waiting for modem" as a window of its own; Cancel closes it
// and reaches the link.
TEST(ServiceWaitingForModem, ShownWhileTheModemHangsUpAndCancelClosesIt) {
    TApp t;
    t.app->Link().Run("hang-up view", [](TLinkParts& p) {
        p.View.ShowWaitingForModem(true);
        return true;
    });
    TWaitingForModemForm* form = t.Service()->WaitingForModem();
    ASSERT_TRUE(WaitFor([&] { return form->isVisible(); }));
    EXPECT_EQ(form->windowTitle().toStdString(), "Waiting for modem");
    EXPECT_EQ(form->MessageLabel()->text().toStdString(), "Please wait while the modem hangs up");
    Screenshot(form, "waiting-for-modem.png");
    Click(form->CancelBtn());
    EXPECT_FALSE(form->isVisible());
    // A hang-up that ends closes it too.
    t.app->Link().Run("hang-up view", [](TLinkParts& p) {
        p.View.ShowWaitingForModem(true);
        p.View.ShowWaitingForModem(false);
        return true;
    });
    ASSERT_TRUE(t.Idle());
    QApplication::processEvents();
    EXPECT_FALSE(form->isVisible());
}
