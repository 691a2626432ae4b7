// The logger pages' own rules, off-screen: what the programming page shows and enables for each model and
// choice, the choices it gives back, the fill-time calculator's memory sizes, the notepad view with sensor
// data, the monitoring panels and their pop-up menu, the watchdog, and the clock dialog's groups.
#include "AdminNotepadPage.h"
#include "FillTimeDialog.h"
#include "GuiTestSupport.h"
#include "MonitorPage.h"
#include "NotepadPage.h"
#include "ProgrammingPage.h"
#include "SetClockDialog.h"

#include "workflows/LoggerOperations.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace tarvik;
using namespace tarvik::gui;
using tarvik::test::WaitFor;
using workflows::TLoggerModelChoice;
using workflows::TProgrammingChoices;

namespace {

// Gives a combo box's texts in their order, so a page's list can be compared with what the
// workflow offers. Any other widget, or null, gives an empty list because the cast fails.
QStringList Items(QWidget* w) {
    QStringList items;
    auto* box = qobject_cast<QComboBox*>(w);
    if (box)
        for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
}

// One control's expected state, found by its caption through the page's Control lookup: whether it
// is shown and whether it is enabled, both judged against the page.
struct TShown {
    const char* caption;
    bool visible;
    bool enabled;
};

// A named scenario. `choose` edits the defaults of a new DAT file, and `expected` lists only the
// controls checked for that scenario; controls not listed are not looked at.
struct TRuleCase {
    const char* name;
    std::function<void(TProgrammingChoices&)> choose;
    std::vector<TShown> expected;
};

}  // namespace

// Each case starts from the defaults a new DAT file gives and changes only what its lambda names,
// so any difference from the first case comes from that change alone.
TEST(ProgrammingPageRules, WhatEachModelAndChoiceShowsAndEnables) {
    // Numbered captions such as "Enabled / disabled: 9" name one channel's control. Channel 8
    // shown with channel 9 hidden marks where the first generation's channels end, and the
    // multiplexor case then shows 9 to 16 disabled with 17 hidden.
    const std::vector<TRuleCase> cases = {
        {"new first generation",
         [](TProgrammingChoices&) {},
         {{"Enabled / disabled: 8", true, true},
          {"Enabled / disabled: 9", false, true},
          {"2.5 Volt Scale: 1", true, true},
          {"5.0 Volt Scale: 8", true, true},
          {"Multiplexor On", true, true},
          {"Min of every", true, true},
          {"Min of every points", true, false},  // counts follow their box
          {"Strobe range:", true, false},        // strobe off
          {"Parallels Multiplexed", true, false},
          {"Type:", true, false},  // timed recording: no exception choices
          {"Exception channels: 8", true, false},
          {"Exception channels: 9", false, false}}},
        {"first generation with the multiplexor: the second bank mirrors the first",
         [](TProgrammingChoices& c) { c.Multiplexor = true; },
         {{"Enabled / disabled: 9", true, false},
          {"Enabled / disabled: 16", true, false},
          {"Enabled / disabled: 17", false, true}}},
        {"RB",
         [](TProgrammingChoices& c) { c.Model = TLoggerModelChoice::RB; },
         {{"Enabled / disabled: 11", true, true},
          {"Enabled / disabled: 12", false, true},
          {"2.5 Volt Scale: 1", false, true},
          {"Multiplexor On", false, true},
          {"Min of every", false, true},
          {"Exception channels: 11", true, false}}},
        {"VD",
         [](TProgrammingChoices& c) { c.Model = TLoggerModelChoice::VD; },
         {{"Enabled / disabled: 25", true, true}, {"Exception channels: 25", true, false}}},
        {"exception recording, no type",
         [](TProgrammingChoices& c) { c.RecordingMode = "Exception"; },
         {{"Type:", true, true}, {"Position:", true, false}, {"Size:", true, false}, {"Analog", true, true}}},
        {"a window exception",
         [](TProgrammingChoices& c) {
             // A tracking window needs both a position and a size, so both are enabled; the
             // position exception below enables the position alone.
             c.RecordingMode = "Timed&Exception";
             c.ExceptionType = "Tracking Window";
         },
         {{"Position:", true, true}, {"Size:", true, true}}},
        {"a position exception",
         [](TProgrammingChoices& c) {
             c.RecordingMode = "Exception";
             c.ExceptionType = "If < position";
         },
         {{"Position:", true, true}, {"Size:", true, false}}},
        {"strobe, parallels and statistics on",
         [](TProgrammingChoices& c) {
             // The chained assignment turns all three on at once. With the maximum on, its counts
             // are enabled, while the average's stay disabled as in the baseline.
             c.StrobeOn = c.ParallelsEnabled = c.MaxOn = true;
         },
         {{"Strobe range:", true, true},
          {"Parallels Multiplexed", true, true},
          {"Max of every points", true, true},
          {"Max of every points after", true, true},
          {"Avg of every points", true, false}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page for each case keeps one case's choices from leaking into the next through
        // controls or lists left as the last case set them.
        TProgrammingPage page{TLoggerActions{}};
        page.show();
        TProgrammingChoices choices = workflows::LoadNewDatFile();
        c.choose(choices);
        // SetChoices applies the whole choice set at once, so the states checked below are the
        // ones the page derives from the choices, not from clicks.
        page.SetChoices(choices);
        for (const auto& e : c.expected) {
            QWidget* w = page.Control(e.caption);
            ASSERT_NE(w, nullptr) << e.caption;
            // isVisibleTo and isEnabledTo judge a control against the page alone, so the result
            // does not depend on any window the page may sit in.
            EXPECT_EQ(w->isVisibleTo(&page), e.visible) << e.caption;
            EXPECT_EQ(w->isEnabledTo(&page), e.enabled) << e.caption;
        }
    }
}

// One page takes every model in turn, so each SetChoices must replace the lists rather than add to
// them. The warm-up list holds 32 entries for every model.
TEST(ProgrammingPageRules, ListsFollowTheModel) {
    TProgrammingPage page{TLoggerActions{}};
    for (auto model : {TLoggerModelChoice::FirstGeneration, TLoggerModelChoice::FirstGenerationExtendedDelay,
                       TLoggerModelChoice::RB, TLoggerModelChoice::VD}) {
        SCOPED_TRACE(workflows::ModelChoiceName(model).toStdString());
        TProgrammingChoices c = workflows::LoadNewDatFile();
        c.Model = model;
        page.SetChoices(c);
        // SetLoggerType gives the lists a model offers; the page's combo boxes must hold exactly
        // those, in the same order.
        const auto offers = workflows::SetLoggerType(model);
        EXPECT_EQ(Items(page.Control("Recording mode:")), offers.RecordingModes);
        EXPECT_EQ(Items(page.Control("Type:")), offers.ExceptionTypes);
        EXPECT_EQ(Items(page.Control("Warm up:")), offers.WarmUpTimes);
        EXPECT_EQ(Items(page.Control("Warm up:")).size(), 32);
    }
    // A mode the model does not offer falls back to the first one.
    TProgrammingChoices c = workflows::LoadNewDatFile();
    // Setting the mode first on the default model puts "Timed&Exception" into the combo. Switching
    // to RB, whose list lacks it, must then land on that list's first entry, "Timed".
    c.RecordingMode = "Timed&Exception";
    page.SetChoices(c);
    c.Model = TLoggerModelChoice::RB;
    page.SetChoices(c);
    EXPECT_EQ(page.Choices().RecordingMode, "Timed");
}

// Two very different choice sets go in through SetChoices and come back through Choices. Comparing
// the DAT lines each one makes checks every field a DAT file holds; number and description are
// also checked on their own.
TEST(ProgrammingPageRules, ChoicesComeBackAsShown) {
    TProgrammingChoices vd = workflows::LoadNewDatFile();
    vd.Model = TLoggerModelChoice::VD;
    vd.LoggerNumber = 42;
    vd.Description = "EAST SLOPE";
    // Channels 1, 12 and 25 span the VD's range, which the rule case above shows running to 25.
    for (int ch : {1, 12, 25}) vd.ChannelEnabled[static_cast<std::size_t>(ch)] = true;
    vd.RecordingMode = "Exception";
    vd.ExceptionType = "If > position";
    vd.ExceptionPosition = 1200;
    vd.ExceptionChannels[12] = true;
    vd.Hours = 0;
    vd.Minutes = 7;
    vd.Seconds = 30;
    // The sixth warm-up offer for a VD. QStringList::value gives an empty string if the list were
    // shorter.
    vd.WarmUp = workflows::SetLoggerType(TLoggerModelChoice::VD).WarmUpTimes.value(5);
    vd.Start = "After exception";
    vd.Alert = true;

    TProgrammingChoices gen1 = workflows::LoadNewDatFile();
    // ch % 2 is 1 for odd channels, so channels 1, 3, 5 and 7 are on and 2, 4, 6 and 8 are off.
    for (int ch = 1; ch <= 8; ++ch) gen1.ChannelEnabled[static_cast<std::size_t>(ch)] = ch % 2;
    gen1.FiveVoltScale[3] = true;
    gen1.StrobeOn = true;
    gen1.StrobeRange = "0-9999";
    gen1.Accumulators[2] = true;
    gen1.AvgOn = true;
    gen1.AvgEvery = 6;
    gen1.AvgAfter = 2;
    gen1.DoublePrecision = false;
    gen1.StopWhenFull = false;
    gen1.PowerSwitcherEnabled = false;

    // The trace shows the description: EAST SLOPE for the VD set, and the new DAT file's default
    // for gen1.
    for (const auto& want : {vd, gen1}) {
        SCOPED_TRACE(want.Description.toStdString());
        TProgrammingPage page{TLoggerActions{}};
        page.SetChoices(want);
        const TProgrammingChoices got = page.Choices();
        EXPECT_EQ(got.LoggerNumber, want.LoggerNumber);
        EXPECT_EQ(got.Description, want.Description);
        // Both sides go through the same DAT writer, so any field the page lost or changed shows
        // up as a differing line.
        EXPECT_EQ(workflows::MakeDatFromChoices(got), workflows::MakeDatFromChoices(want));
    }
}

// The line edit keeps at most eleven characters. Typing the 19-character "NORTH BANK BOREHOLE"
// leaves "NORTH BANK ", trailing space included.
TEST(ProgrammingPageRules, ADescriptionLongerThanElevenCannotBeTyped) {
    TProgrammingPage page{TLoggerActions{}};
    auto* description = qobject_cast<QLineEdit*>(page.Control("Description:"));
    ASSERT_NE(description, nullptr);
    // Cleared first so the typed text does not join the default description.
    description->clear();
    QTest::keyClicks(description, "NORTH BANK BOREHOLE");
    EXPECT_EQ(page.Choices().Description, "NORTH BANK ");
}

// The cases tie each header to the size the dialog should preselect. For the first generation,
// MaxRAM decides between 32kB and 64kB. For the second, 64 sectors give 4096kB, 32 give 2048kB and
// a single sector gives 64kB.
TEST(FillTimeDialogRules, MemorySizesOfferedAndPreselected) {
    struct Case {
        const char* name;
        bool secondGeneration;
        int maxRam, totalSectors;
        const char* chosen;
        QStringList offered;
    } cases[] = {
        {"first generation, 32 KB", false, 32073, 1, "32kB", {"32kB", "64kB"}},
        {"first generation, 64 KB", false, 64856, 1, "64kB", {"32kB", "64kB"}},
        {"second generation, 64 sectors", true, 63488, 64, "4096kB", {"4096kB", "2048kB", "64kB"}},
        {"second generation, 32 sectors", true, 63488, 32, "2048kB", {"4096kB", "2048kB", "64kB"}},
        {"second generation, one sector", true, 64856, 1, "64kB", {"4096kB", "2048kB", "64kB"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TProgrammingChoices choices = workflows::LoadNewDatFile();
        // The VD model stands for the second generation here.
        choices.Model = c.secondGeneration ? TLoggerModelChoice::VD : TLoggerModelChoice::FirstGeneration;
        const auto configuration = workflows::QKLoadProgrammingTabToDecodedHeader(choices);
        link::TDecodedLoggerHeader logger;
        logger.MaxRAM = c.maxRam;
        logger.TotalSectors = c.totalSectors;
        TFillTimeDialog dialog(configuration, &logger);
        EXPECT_EQ(dialog.ChosenSize(), c.chosen);
        // Each of the four buttons must be enabled exactly when the case offers its size, so a
        // size offered for the wrong generation fails here.
        for (const QString size : {"4096kB", "2048kB", "64kB", "32kB"})
            EXPECT_EQ(dialog.SizeButton(size)->isEnabled(), c.offered.contains(size)) << size.toStdString();
        // The days are filled in at construction, before any click.
        EXPECT_FALSE(dialog.DaysLabel()->text().isEmpty());
    }
}

// The time is handed to the dialog, so days, years and the marked day do not depend on when the
// test runs.
TEST(FillTimeDialogRules, ShowsDaysYearsLengthAndTheMarkedDay) {
    // Eight double-precision channels once an hour in 64856 bytes: 387 bytes a day, (64856 - 672) / 387 days.
    TProgrammingChoices choices = workflows::LoadNewDatFile();
    for (int ch = 1; ch <= 8; ++ch) choices.ChannelEnabled[static_cast<std::size_t>(ch)] = true;
    const QDateTime now(QDate(2026, 1, 1), QTime(0, 0));
    // A null logger means no header was read, so the size comes from an empty header, as the
    // second dialog below shows.
    TFillTimeDialog dialog(workflows::QKLoadProgrammingTabToDecodedHeader(choices), nullptr, nullptr, now);
    dialog.SizeButton("64kB")->click();
    // Worked through: (64856 − 672) / 387 = 64184 / 387 ≈ 165.85 days, and 165.85 days are about
    // 0.45 years.
    EXPECT_EQ(dialog.DaysLabel()->text(), "165.85");
    EXPECT_EQ(dialog.YearsLabel()->text(), "0.45");
    // The 0.85 of a day is about 20.4 hours, so the length reads 165 days and 20 hours; the
    // minutes and seconds after that are not checked.
    EXPECT_TRUE(dialog.LengthLabel()->text().startsWith("165 Days 20 Hours ")) << dialog.LengthLabel()->text().toStdString();
    // The calendar marks the day 165 whole days after the given start.
    EXPECT_EQ(dialog.Calendar()->selectedDate(), QDate(2026, 6, 15));
    // Without a logger read, the first generation's size comes from an empty header: 32 KB.
    TFillTimeDialog fresh(workflows::QKLoadProgrammingTabToDecodedHeader(choices), nullptr, nullptr, now);
    EXPECT_EQ(fresh.ChosenSize(), "32kB");
}

// A notepad whose text is the sensor-data marker is shown read-only with Write disabled. New
// clears it and gives both back.
TEST(NotepadPageRules, SensorDataLocksTheViewUntilANewNotepad) {
    TNotepadPage page{TLoggerActions{}};
    page.show();
    page.ShowNotepad({"Site: north bank borehole 3"});
    EXPECT_TRUE(page.NotepadMemo()->isEnabled());
    EXPECT_TRUE(page.WriteButton()->isEnabled());
    page.ShowNotepad({"[Sensor Data]"});
    EXPECT_FALSE(page.NotepadMemo()->isEnabled());
    EXPECT_FALSE(page.WriteButton()->isEnabled());
    EXPECT_EQ(page.NotepadMemo()->toPlainText(), "[Sensor Data]");
    QTest::mouseClick(page.NewButton(), Qt::LeftButton);
    EXPECT_TRUE(page.NotepadMemo()->isEnabled());
    EXPECT_TRUE(page.WriteButton()->isEnabled());
    EXPECT_TRUE(page.NotepadMemo()->toPlainText().isEmpty());
    // While busy, the four buttons that talk to the logger are disabled; New, Open and Save are
    // not checked for it.
    page.SetBusy(true);
    for (QPushButton* b : {page.ReadButton(), page.WriteButton(), page.SaveSensorsButton(), page.LoadSensorsButton()})
        EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
    // For all seven buttons, the accessible name equals the button text with its '&' mnemonic
    // marks removed.
    for (QAbstractButton* b : std::initializer_list<QAbstractButton*>{
             page.NewButton(), page.OpenButton(), page.SaveButton(), page.ReadButton(), page.WriteButton(),
             page.SaveSensorsButton(), page.LoadSensorsButton()})
        EXPECT_EQ(b->accessibleName(), b->text().remove('&'));
}

// Sixteen multiplexed channels are built by hand. Channel 2 is off, channel 3 uses the 5.0 scale
// with a gauge maximum of 5000, and the rest use 2.5 with 2500.
TEST(MonitorPageRules, PanelsFollowTheReadingsAndTheirMenuAsksForTheWizard) {
    TMonitorPage page{TLoggerActions{}};
    page.show();
    EXPECT_EQ(page.MonitorButton()->text(), "&Start Monitoring");
    EXPECT_EQ(page.MonitorButton()->accessibleName(), "Start Monitoring");
    workflows::TMonitorReadings r;
    r.Multiplexed = true;
    for (int ch = 1; ch <= 16; ++ch) {
        workflows::TChannelReading c;
        c.Channel = ch;
        c.Active = ch != 2;
        c.Volts = 0.1 * ch;
        c.Name = QString("Ground %1").arg(ch);
        c.Units = "C";
        c.ScaleText = ch == 3 ? "5.0" : "2.5";
        c.GaugeMax = ch == 3 ? 5000 : 2500;
        // Channel 9 gives 1.5 × 9 = 13.5, written with three decimals as "13.500". The panel adds
        // the units and shows "13.500 C".
        c.Text = c.Active ? QString::number(1.5 * ch, 'f', 3) : "DISABLED";
        r.Channels.push_back(c);
    }
    r.Accumulators = QStringList(8, "DISABLED");
    r.Parallels = QStringList(8, "0");
    r.Strobe = "12 (strobe counts)  -  (Mode: Totalize)";
    page.ShowReadings(r);
    // With 16 channels, panel 16 is the last one shown and panel 17 stays hidden.
    EXPECT_TRUE(page.Panel(16)->isVisibleTo(&page));
    EXPECT_FALSE(page.Panel(17)->isVisibleTo(&page));
    EXPECT_EQ(page.Panel(9)->ValueLabel()->text(), "13.500 C");  // bank 2's first channel
    EXPECT_EQ(page.Panel(9)->NameLabel()->text(), "Ground 9");
    EXPECT_EQ(page.Panel(2)->ValueLabel()->text(), "DISABLED");
    // An inactive channel's panel is disabled as a whole, not only labelled.
    EXPECT_FALSE(page.Panel(2)->isEnabled());
    EXPECT_EQ(page.Panel(3)->ScaleLabel()->text(), "5.0");
    EXPECT_EQ(page.Panel(3)->Gauge()->maximum(), 5000);
    // Channel 3's 0.1 × 3 = 0.3 V reads 300 on a gauge whose maximum is 5000, so the gauge counts
    // thousandths of a volt.
    EXPECT_EQ(page.Panel(3)->Gauge()->value(), 300);
    EXPECT_EQ(page.StrobeLabel()->text(), r.Strobe);
    EXPECT_EQ(page.AccumulatorLabel(1)->text(), "DISABLED");

    // The pop-up menu of a panel: "Invert and Set Value", "Set Value", "Calibrate".
    EXPECT_EQ(TChannelPanel::MenuTexts(), (QStringList{"Invert and Set Value", "Set Value", "Calibrate"}));
    // Each wizard request is kept as its channel and its invert flag, so the order of the two menu
    // choices can be checked.
    QList<std::pair<int, bool>> asked;
    QObject::connect(&page, &TMonitorPage::wizardRequested,
                     [&](int channel, bool invert) { asked.push_back({channel, invert}); });
    for (const QString item : {"Invert and Set Value", "Set Value"}) {
        // The timer is armed before the event is sent. After 50 ms it triggers the matching item
        // of the active pop-up, then closes any pop-up still open so the next round starts with
        // none. `item` is captured by value because the loop variable is gone when the timer
        // fires.
        QTimer::singleShot(50, [item] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
                for (QAction* a : menu->actions())
                    if (a->text() == item) a->trigger();
            if (auto* menu = QApplication::activePopupWidget()) menu->close();
        });
        // A mouse context-menu event at (5, 5) inside panel 9, carrying the matching global
        // position.
        QContextMenuEvent e(QContextMenuEvent::Mouse, QPoint(5, 5), page.Panel(9)->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(page.Panel(9), &e);
    }
    // "Invert and Set Value" asks for channel 9 with invert on, and "Set Value" asks with it off.
    EXPECT_EQ(asked, (QList<std::pair<int, bool>>{{9, true}, {9, false}}));
}

// A monitor button left disabled is enabled again by the watchdog, with its text back to the start
// label.
TEST(MonitorPageRules, TheWatchdogFreesAButtonLeftDisabled) {
    TMonitorPage page{TLoggerActions{}};
    page.MonitorButton()->setEnabled(false);
    page.WatchdogTick();
    // Looked at again 1.2 s later, not at once.
    EXPECT_FALSE(page.MonitorButton()->isEnabled());
    // WaitFor allows up to three seconds, well past the later look.
    EXPECT_TRUE(WaitFor([&] { return page.MonitorButton()->isEnabled(); }, 3000));
    EXPECT_EQ(page.MonitorButton()->text(), "&Start Monitoring");
}

// Without DAT choices the dialog has no next-recording group. Given a new DAT file's choices, it
// shows one.
TEST(SetClockDialogRules, NextRecordingOnlyForADelayedStartAndSynchronisedPickersAreLocked) {
    TSetClockDialog plain(TLoggerActions{}, std::nullopt);
    plain.show();
    EXPECT_FALSE(plain.NextRecordingGroup()->isVisible());
    // Set waits until the clock has been read, which never happens here because there is no
    // logger.
    EXPECT_FALSE(plain.SetButton()->isEnabled());  // until the clock was read
    // Synchronise starts checked, which keeps the date and time pickers read-only; one click
    // unchecks it and frees both.
    EXPECT_TRUE(plain.SynchButton()->isChecked());
    EXPECT_TRUE(plain.DateEdit()->isReadOnly());
    QTest::mouseClick(plain.SynchButton(), Qt::LeftButton);
    EXPECT_FALSE(plain.DateEdit()->isReadOnly());
    EXPECT_FALSE(plain.TimeEdit()->isReadOnly());
    // Unsynchronised, the chosen time stays as chosen.
    plain.TimeEdit()->setTime(QTime(3, 4, 5));
    // A tick while unsynchronised leaves the picked time as it was.
    plain.Tick(QDateTime(QDate(2026, 1, 1), QTime(12, 0)));
    EXPECT_EQ(plain.TimeEdit()->time(), QTime(3, 4, 5));

    TSetClockDialog delayed(TLoggerActions{}, workflows::LoadNewDatFile());
    delayed.show();
    EXPECT_TRUE(delayed.NextRecordingGroup()->isVisible());
    // The dialog took its preset when it was built, before this read. If the hour turned in
    // between, the dialog's value is one hour less than the one computed here.
    const QTime preset = workflows::NextRecordingPreset(QTime::currentTime());
    // The hour may turn between the two reads.
    EXPECT_TRUE(delayed.NextRecordingEdit()->time() == preset ||
                delayed.NextRecordingEdit()->time() == preset.addSecs(-3600));
    // In this dialog synchronise is still checked, so a tick copies the given date and time into
    // both pickers.
    delayed.Tick(QDateTime(QDate(2030, 2, 3), QTime(4, 5, 6)));
    EXPECT_EQ(delayed.DateEdit()->date(), QDate(2030, 2, 3));
    EXPECT_EQ(delayed.TimeEdit()->time(), QTime(4, 5, 6));
}

// Both block sizes start at 16, the second tab is the log, and Write is disabled while busy.
TEST(AdminNotepadPageRules, BlockSizesStartAtSixteenAndTheLogHasItsOwnPage) {
    TAdminNotepadPage page{TLoggerActions{}};
    EXPECT_EQ(page.ReadBlockSize()->value(), 16);
    EXPECT_EQ(page.WriteBlockSize()->value(), 16);
    EXPECT_EQ(page.Tabs()->tabText(1), "Log");
    EXPECT_EQ(page.ReadButton()->accessibleName(), "Read From Logger");
    EXPECT_EQ(page.ClearButton()->accessibleName(), "Clear admin notepad");
    page.SetBusy(true);
    EXPECT_FALSE(page.WriteButton()->isEnabled());
}
