// The project options dialog: what each use-default box fills in, that it opens on every field of the settings
// file, and the order of OK.
#include "GuiTestSupport.h"
#include "ProjectOptionsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QSpinBox>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::gui;

namespace {

// A project whose fields differ from every default, so a filled-in value is seen.
project::THollindeProject OddProject() {
    project::THollindeProject p;
    // Each of the eight settings blocks (direct, modem, packet and socket, each in two
    // generations) gets the same values, none of them a default. Ticking any block's use-default
    // box therefore changes what that block's fields show.
    for (auto* s : std::initializer_list<project::TCommunicationSettings*>{
             &p.ComSettings.Direct, &p.ComSettings.Gen2Direct, &p.ComSettings.Modem, &p.ComSettings.Gen2Modem,
             &p.ComSettings.Packet, &p.ComSettings.Gen2Packet, &p.ComSettings.Socket, &p.ComSettings.Gen2Socket}) {
        // At 57600 baud the direct1At57600 case expects a time-out of 2. The direct1At1200 case
        // lowers the rate first and expects 4, so the filled-in time-out depends on the baud rate.
        s->BaudRate = 57600;
        s->RetriesOnErrors = 7;
        s->TimeOut = 9;
        s->MaximumLatency = 333;
        s->InterCharacterDelay = 3;
        s->DownloadBlockSize = 128;
        // The set-clock flag is false while the two other wait flags are true. Direct1's defaults
        // (no, yes, no) therefore flip all three, and each change shows in the direct1At57600
        // case.
        s->WaitForStarToSend = true;
        s->WaitForStarToSendSetClock = false;
        s->WaitForStartAtEnd = true;
    }
    // Only the first-generation socket and packet blocks get delays and keep-active values. 40 is
    // the period that keepActiveTimeBack and keepActiveOff expect to see again.
    p.ComSettings.Socket.KeepConnectionActive = true;
    p.ComSettings.Socket.KeepConnectionActivePeriod = 40;
    p.ComSettings.Socket.OpenConnectionDelay = 6;
    p.ComSettings.Socket.CloseConnectionDelay = 7;
    p.ComSettings.Packet.OpenConnectionDelay = 8;
    p.ComSettings.Packet.CloseConnectionDelay = 9;
    auto& o = p.Options;
    // These differ from the CSV defaults that csvDefaults expects ('-', 'yyyy-mm-dd', ':',
    // 'hh:mm:ss'), so csvBackToTheProject can tell the project's own values from filled-in ones.
    o.CSVDateSeparator = "/";
    o.CSVDateFormat = "dd/mm/yyyy";
    o.CSVTimeSeparator = ".";
    o.CSVTimeFormat = "hh.nn";
    // 300 by 200 against the default 1024 by 768 lets pdfSizeBack see the project's size return
    // after the box is unticked.
    o.PDFFileWidth = 300;
    o.PDFFileHeight = 200;
    o.LineWidth = 5;
    // notForGraphingKeepsText expects '-999' to stay, shown locked. Ticking that box locks the
    // text without replacing it.
    o.NotForGraphingValue = "-999";
    // Audio starts enabled, so a click on AudioEnabled in the audioOff case turns it off. The
    // expected result locks UseDefaultSounds and the sound paths, and the paths keep their text.
    p.Audio.Enabled = true;
    p.Audio.MonitorPulseWavFile = "/s/pulse.wav";
    p.Audio.RawProcessingCompleteWavFile = "/s/done.wav";
    return p;
}

// Turns a field into one comparable string. It tries spin box, check box, line edit and combo box
// in that order, and the first type found under the name wins. Spin boxes give the number, check
// boxes "yes" or "no", line edits their text in single quotes. Each adds " off" when disabled, so
// a locked spin box at 2 reads "2 off". A combo gives only its current text, with no enabled
// marker. A name none of the four types has gives "missing", so an unknown field fails the
// comparison instead of crashing.
QString Shown(const TProjectOptionsDialog& d, const QString& name) {
    if (auto* s = d.Field<QSpinBox>(name)) return QString::number(s->value()) + (s->isEnabled() ? "" : " off");
    if (auto* b = d.Field<QCheckBox>(name))
        return QString(b->isChecked() ? "yes" : "no") + (b->isEnabled() ? "" : " off");
    if (auto* e = d.Field<QLineEdit>(name)) return "'" + e->text() + "'" + (e->isEnabled() ? "" : " off");
    if (auto* c = d.Field<QComboBox>(name)) return c->currentText();
    return "missing";
}

// ASSERT_NE in a void helper only returns from this helper. A missing box records a failure and
// skips the click, and the calling test goes on. click() toggles the box the way a user would, so
// the dialog's handlers run.
void Click(TProjectOptionsDialog& d, const QString& box) {
    auto* b = d.Field<QCheckBox>(box);
    ASSERT_NE(b, nullptr) << box.toStdString();
    b->click();
}

// One table row. act runs on a freshly built dialog, and then each (field, expected Shown text)
// pair in expect is compared. name also becomes the test's suffix.
struct RuleCase {
    const char* name;
    std::function<void(TProjectOptionsDialog&)> act;
    std::vector<std::pair<QString, QString>> expect;
};

// Named by the case, so test names stay the same from build to build.
void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class UseDefaultRules : public ::testing::TestWithParam<RuleCase> {};

// Each row builds its own project and dialog, so no row sees another row's clicks.
TEST_P(UseDefaultRules, FillAndLockTheirFields) {
    auto project = OddProject();
    TProjectOptionsDialog dialog(project);
    GetParam().act(dialog);
    // A failing comparison is labelled with the field name, since one row checks several fields.
    for (const auto& [field, value] : GetParam().expect) EXPECT_EQ(Shown(dialog, field), value) << field.toStdString();
}

// Check clicks a box once, which flips whatever the project opened with. For AudioEnabled and
// KeepConnectionActive, which the project holds as true, the click clears them.
auto Check(const QString& box) {
    return [box](TProjectOptionsDialog& d) { Click(d, box); };
}
// CheckTwice ticks and then unticks a box. Its rows check what the fields show once a use-default
// box is cleared again.
auto CheckTwice(const QString& box) {
    return [box](TProjectOptionsDialog& d) {
        Click(d, box);
        Click(d, box);
    };
}

// The last argument names each instance after RuleCase::name rather than a running index.
INSTANTIATE_TEST_SUITE_P(
    Table, UseDefaultRules,
    ::testing::Values(
        RuleCase{"direct1At57600",
                 Check("Direct1.UseDefaults"),
                 {{"Direct1.Retries", "2 off"},
                  {"Direct1.TimeOut", "2 off"},
                  {"Direct1.Block", "64 off"},
                  {"Direct1.WaitSend", "no off"},
                  {"Direct1.WaitClock", "yes off"},
                  {"Direct1.WaitEnd", "no off"},
                  {"Direct1.Latency", "0 off"},
                  {"Direct1.InterChar", "0 off"},
                  {"Direct2.Retries", "7"}}},
        RuleCase{"direct1At1200",
                 [](TProjectOptionsDialog& d) {
                     // The rate is lowered before the box is ticked, and the filled-in time-out is
                     // 4 rather than the 2 seen at 57600. The retries stay 2 at either rate.
                     d.Field<QComboBox>("Direct1.Baud")->setCurrentText("1200");
                     Click(d, "Direct1.UseDefaults");
                 },
                 {{"Direct1.TimeOut", "4 off"}, {"Direct1.Retries", "2 off"}}},
        RuleCase{"baudChangedUnderDefaults",
                 [](TProjectOptionsDialog& d) {
                     // The box is ticked first and the rate changed afterwards. The expected 4
                     // shows the locked defaults are filled in again when the baud changes under
                     // them.
                     Click(d, "Direct1.UseDefaults");
                     d.Field<QComboBox>("Direct1.Baud")->setCurrentText("1200");
                 },
                 {{"Direct1.TimeOut", "4 off"}}},
        RuleCase{"direct2LeavesGen1",
                 Check("Direct2.UseDefaults"),
                 {{"Direct2.Block", "512 off"},
                  {"Direct2.WaitClock", "no off"},
                  {"Direct1.Retries", "7"},
                  {"Direct1.Block", "128"}}},
        RuleCase{"uncheckKeepsWhatIsShown",
                 CheckTwice("Direct1.UseDefaults"),
                 {{"Direct1.Retries", "2"}, {"Direct1.Block", "64"}}},
        RuleCase{"modem1",
                 Check("Modem1.UseDefaults"),
                 {{"Modem1.Retries", "4 off"},
                  {"Modem1.TimeOut", "4 off"},
                  {"Modem1.WaitSend", "yes off"},
                  {"Modem1.WaitClock", "yes off"},
                  {"Modem1.WaitEnd", "yes off"},
                  {"Modem1.Latency", "675 off"},
                  {"Modem1.InterChar", "10 off"},
                  {"Modem1.Block", "64 off"}}},
        RuleCase{"modem2",
                 Check("Modem2.UseDefaults"),
                 {{"Modem2.Latency", "0 off"},
                  {"Modem2.InterChar", "0 off"},
                  {"Modem2.Block", "512 off"},
                  {"Modem2.WaitSend", "no off"}}},
        RuleCase{"packet1",
                 Check("Packet1.UseDefaults"),
                 {{"Packet1.Retries", "4 off"},
                  {"Packet1.TimeOut", "1 off"},
                  {"Packet1.Latency", "125 off"},
                  {"Packet1.Block", "64 off"}}},
        RuleCase{
            "packet2", Check("Packet2.UseDefaults"), {{"Packet2.Latency", "10 off"}, {"Packet2.Block", "512 off"}}},
        RuleCase{"socket2", Check("Socket2.UseDefaults"), {{"Socket2.Latency", "0 off"}, {"Socket2.Block", "512 off"}}},
        RuleCase{"packetDelays",
                 [](TProjectOptionsDialog& d) {
                     // Packet1's default delays are 5 to open and 0 to close, against the
                     // project's 8 and 9.
                     Click(d, "Packet1.UseDefaultOpenDelay");
                     Click(d, "Packet1.UseDefaultCloseDelay");
                 },
                 {{"Packet1.OpenDelay", "5 off"}, {"Packet1.CloseDelay", "0 off"}}},
        RuleCase{"socketDelays",
                 [](TProjectOptionsDialog& d) {
                     // Socket1's defaults are 0 to open and 33 to close. The keep-active period is
                     // a line edit, so its default shows quoted as '28'.
                     Click(d, "Socket1.UseDefaultOpenDelay");
                     Click(d, "Socket1.UseDefaultCloseDelay");
                     Click(d, "Socket1.UseDefaultKeepActive");
                 },
                 {{"Socket1.OpenDelay", "0 off"},
                  {"Socket1.CloseDelay", "33 off"},
                  {"Socket1.KeepActivePeriod", "'28' off"}}},
        RuleCase{
            "keepActiveTimeBack", CheckTwice("Socket1.UseDefaultKeepActive"), {{"Socket1.KeepActivePeriod", "'40'"}}},
        RuleCase{"keepActiveOff",
                 Check("Socket1.KeepConnectionActive"),
                 {{"Socket1.UseDefaultKeepActive", "no off"}, {"Socket1.KeepActivePeriod", "'40' off"}}},
        RuleCase{"csvDefaults",
                 Check("UseDefaultCSVDateStamp"),
                 {{"CSVDateStampInOneColumn", "yes off"},
                  {"CSVTimeStampHasUTCOffset", "yes off"},
                  {"CSVDateSeparator", "'-' off"},
                  {"CSVDateFormat", "'yyyy-mm-dd' off"},
                  {"CSVTimeSeparator", "':' off"},
                  {"CSVTimeFormat", "'hh:mm:ss' off"}}},
        RuleCase{"csvBackToTheProject",
                 CheckTwice("UseDefaultCSVDateStamp"),
                 {{"CSVDateStampInOneColumn", "no"},
                  {"CSVDateSeparator", "'/'"},
                  {"CSVDateFormat", "'dd/mm/yyyy'"},
                  {"CSVTimeSeparator", "'.'"},
                  {"CSVTimeFormat", "'hh.nn'"}}},
        RuleCase{
            "notForGraphingKeepsText", Check("UseDefaultNotForGraphingValue"), {{"NotForGraphingValue", "'-999' off"}}},
        RuleCase{"pdfSize", Check("UseDefaultPDFSize"), {{"PDFFileWidth", "1024 off"}, {"PDFFileHeight", "768 off"}}},
        RuleCase{"pdfSizeBack", CheckTwice("UseDefaultPDFSize"), {{"PDFFileWidth", "300"}, {"PDFFileHeight", "200"}}},
        RuleCase{"lineWidth", Check("UseDefaultLineWidth"), {{"LineWidth", "2 off"}}},
        RuleCase{
            "splitGraphs", Check("UseDefaultSplitGraphOnBackwardsTime"), {{"SplitGraphOnBackwardsTime", "yes off"}}},
        RuleCase{
            "splitGraphsOff", CheckTwice("UseDefaultSplitGraphOnBackwardsTime"), {{"SplitGraphOnBackwardsTime", "no"}}},
        RuleCase{"axes", Check("UseDefaultAxesSettings"), {{"UseMultipleVerticalAxes", "yes off"}}},
        RuleCase{"defaultSounds",
                 Check("UseDefaultSounds"),
                 {{"MonitorPulseWavFile", "'' off"}, {"RawProcessingCompleteWavFile", "'' off"}}},
        RuleCase{"audioOff",
                 Check("AudioEnabled"),
                 {{"UseDefaultSounds", "no off"}, {"MonitorPulseWavFile", "'/s/pulse.wav' off"}}},
        RuleCase{"thaw",
                 Check("EstimateSpringThaw"),
                 {{"DaysOfDataForSpringThaw", "0"}, {"DaysOfSpringThawExtrapolated", "0"}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(OptionsDialog, OpensShowingTheProject) {
    auto project = OddProject();
    // The project already has the box ticked. The dialog opens showing the stored 7, locked,
    // rather than the default of 2 that a click fills in.
    project.ComSettings.Direct.UseDefaultTimeOuts = true;
    // Stored port number 3 shows as "COM3" once the port list containing it is supplied.
    project.ComSettings.Direct.DefaultComPort = 3;
    TProjectOptionsDialog dialog(project);
    // The port combo is filled only when a port list is given, so SetComPorts comes before the
    // port is read.
    dialog.SetComPorts({"COM1", "COM3"}, "COM1");
    // A checked box shows the stored values, locked.
    EXPECT_EQ(Shown(dialog, "Direct1.Retries"), "7 off");
    EXPECT_EQ(Shown(dialog, "Direct.DefaultComPort"), "COM3");
    // Port 9 is not among the listed ports. After the list is given again, the combo shows "COM1",
    // the name passed as the second argument.
    project.ComSettings.Direct.DefaultComPort = 9;
    dialog.SetComPorts({"COM1", "COM3"}, "COM1");
    EXPECT_EQ(Shown(dialog, "Direct.DefaultComPort"), "COM1");
}

// A project whose settings file holds something else than the dialog's own start for every field it shows:
// every use-default box ticked (`useDefaults`), or none ticked and every number, text and sound of its own,
// the other boxes ticked either way.
project::THollindeProject EveryFieldSet(bool useDefaults) {
    // Starts from the odd project, so the communication values from OddProject carry over into
    // both variants.
    project::THollindeProject p = OddProject();
    auto& c = p.ComSettings;
    // Generation 2 for all four link types, so every generation combo opens on something other
    // than its first entry.
    c.DefaultLoggerGeneration = {2, 2, 2, 2};
    for (auto* s : std::initializer_list<project::TCommunicationSettings*>{
             &c.Direct, &c.Gen2Direct, &c.Modem, &c.Gen2Modem, &c.Packet, &c.Gen2Packet, &c.Socket, &c.Gen2Socket}) {
        s->UseDefaultTimeOuts = useDefaults;
        // Overrides OddProject's false, so every wait flag is ticked in both variants.
        s->WaitForStarToSendSetClock = true;
    }
    c.Direct.DefaultComPort = 3;
    for (auto* m : {&c.Modem, &c.Gen2Modem}) {
        m->SelectedModem = "Field modem";
        m->DialingRetries = 4;
        m->TimeBetweenDialingRetries = 25;
    }
    for (auto* k : {&c.Packet, &c.Gen2Packet}) {
        k->DefaultPort = 4101;
        // The chained assignment sets both delay flags to useDefaults.
        k->UseDefaultOpenConnectionDelay = k->UseDefaultCloseConnectionDelay = useDefaults;
        k->OpenConnectionDelay = 8;
        k->CloseConnectionDelay = 9;
    }
    for (auto* k : {&c.Socket, &c.Gen2Socket}) {
        k->DefaultPort = 4102;
        k->UseDefaultOpenConnectionDelay = k->UseDefaultCloseConnectionDelay = useDefaults;
        k->OpenConnectionDelay = 6;
        k->CloseConnectionDelay = 7;
        k->KeepConnectionActive = true;
        k->UseDefaultKeepConnectionActivePeriod = useDefaults;
        k->KeepConnectionActivePeriod = 40;
    }
    auto& o = p.Options;
    o.DefaultPhoneBook = "/p/phones.ini";
    o.CommandFileJobs = 5;
    // Every plain option box is ticked in both variants, so OK has a true value to write back for
    // each.
    for (bool* b : {&o.BackLoadDataLogger, &o.DownloadNotepadWithSiteFile, &o.EnableLogginng, &o.UsePacketsOverTCPIP,
                    &o.SuppressAllMessages, &o.PromptForLastYear, &o.WarnAboutNotGraphedSensor,
                    &o.PromptForPrnFileNameWhenProcessing, &o.WarnAboutPrnFileNameConflicts, &o.CreateCSVFileForExcel,
                    &o.CSVDateStampInOneColumn, &o.CSVTimeStampHasUTCOffset, &o.SkipFirstLineIfMultiplexed,
                    &o.RemoveBadMUXBanks, &o.WarnAboutRemovingBadMUXBanks, &o.SavePDFFile,
                    &o.SplitGraphOnBackwardsTime, &o.UseMultipleVerticalAxes, &o.TotalStrobeDaily,
                    &o.EstimateSpringThaw, &o.StartReadingsAtTimeZero})
        *b = true;
    // Only the use-default option flags follow useDefaults, which decides whether their fields
    // open locked.
    for (bool* b : {&o.UseDefaultNotForGraphingValue, &o.UseDefaultCSVDateStamp, &o.UseDefaultPDFSize,
                    &o.UseDefaultLineWidth, &o.UseDefaultSplitGraphOnBackwardsTime, &o.UseDefaultAxesSettings})
        *b = useDefaults;
    o.DefaultCustomUnitsLibraryFile = "/p/units.xml";
    o.DefaultVDFormatFile = "vd.sff";
    o.DefaultRBFormatFile = "rb.sff";
    o.DefaultFormatFile = "eight.sff";
    o.DefaultMultiplexedFormatFile = "sixteen.sff";
    o.DaysOfDataForSpringThaw = 30;
    o.DaysOfSpringThawExtrapolated = 12;
    p.Audio.Enabled = true;
    p.Audio.UseDefaultSounds = useDefaults;
    p.Audio.DownloadSucessFullWavFile = "/s/got.wav";
    p.Audio.CommunicationsErrorWaveFile = "/s/lost.wav";
    return p;
}

// The dialog opens on what the project's settings file holds, every field of it: OK without a change leaves the
// project as it was and writes the settings it was opened on again.
TEST(OptionsDialog, OkOnAnUntouchedDialogWritesTheSettingsItWasOpenedOn) {
    // Runs once with every use-default box ticked and once with none. SCOPED_TRACE marks which run
    // a failure belongs to.
    for (const bool useDefaults : {true, false}) {
        SCOPED_TRACE(useDefaults ? "the defaults" : "values of its own");
        test::TTempHome home;
        const QString folder = home.Project("p");
        auto written = EveryFieldSet(useDefaults);
        written.Name = "p";
        written.BaseFolder = folder;
        QString error;
        // The project is saved and opened again into a fresh one, so the dialog starts from
        // exactly what the settings file gives back.
        ASSERT_TRUE(written.SaveConfigAsIni(folder + "/saved.ini", &error)) << error.toStdString();
        project::THollindeProject project;
        project.Name = "p";
        project.BaseFolder = folder;
        ASSERT_TRUE(project.OpenConfigFromIni(folder + "/saved.ini", &error)) << error.toStdString();
        // The units library path is set back to the written one before the snapshot is taken, so
        // the snapshot and the project share it.
        project.Options.DefaultCustomUnitsLibraryFile = written.Options.DefaultCustomUnitsLibraryFile;
        auto before = project;
        // With the default sounds the dialog shows, and keeps, no sound files of the project's.
        if (useDefaults)
            for (QString* f : {&before.Audio.MonitorPulseWavFile, &before.Audio.DownloadSucessFullWavFile,
                               &before.Audio.CommunicationsErrorWaveFile, &before.Audio.RawProcessingCompleteWavFile})
                f->clear();

        // The port list includes COM3, so the stored port 3 is one the combo can show.
        TProjectOptionsDialog dialog(project);
        dialog.SetComPorts({"COM1", "COM3"}, "COM1");
        // A value set only by EveryFieldSet, read before OK, confirms the dialog opened on the
        // loaded project.
        EXPECT_EQ(Shown(dialog, "CommandFileJobs").toStdString(), "5");
        // Redirects OK's save to a new file, so it is not compared against the file the project
        // was opened from.
        dialog.SettingsFile = folder + "/again.ini";
        dialog.accept();
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        auto text = [](const QString& file) {
            QFile f(file);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).toStdString() : std::string("unread");
        };
        // The expected text is the snapshot saved through the same routine. A mismatch points to a
        // field the dialog lost or changed, and the == check covers the project in memory.
        ASSERT_TRUE(before.SaveConfigAsIni(folder + "/opened.ini", &error)) << error.toStdString();
        EXPECT_EQ(text(dialog.SettingsFile), text(folder + "/opened.ini"));
        EXPECT_TRUE(project == before);
    }
}

// One OK scenario. accepted is the expected dialog result, and messages the texts DisplayError
// should receive, in order. check gets the project reloaded from the saved file and the project in
// memory, and it is called only when accepted is true.
struct OkCase {
    const char* name;
    std::function<void(TProjectOptionsDialog&)> act;
    bool accepted;
    QStringList messages;
    std::function<void(const project::THollindeProject& saved, const project::THollindeProject& inMemory)> check;
};

// Named by the case, so test names stay the same from build to build.
void PrintTo(const OkCase& c, std::ostream* os) {
    *os << c.name;
}

class OkOrder : public ::testing::TestWithParam<OkCase> {};

// Each case gets its own temporary home and project, so saved files never carry over between
// cases.
TEST_P(OkOrder, CopiesChecksSavesInOrder) {
    const auto& c = GetParam();
    test::TTempHome home;
    const QString folder = home.Project("p");
    auto project = OddProject();
    project.Name = "p";
    project.BaseFolder = folder;
    const auto before = project;
    TProjectOptionsDialog dialog(project);
    dialog.SettingsFile = folder + "/p.ini";
    // The settings file is removed first, so its existence after OK shows that OK saved.
    QFile::remove(dialog.SettingsFile);
    QStringList messages;
    // Errors are collected instead of shown, so the test needs no dialog to be dismissed.
    dialog.DisplayError = [&](const QString& text) { messages << text; };
    c.act(dialog);
    dialog.accept();
    EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted);
    EXPECT_EQ(messages, c.messages);
    if (!c.accepted) {
        EXPECT_FALSE(QFileInfo::exists(dialog.SettingsFile));  // nothing saved
        EXPECT_TRUE(project == before);                        // nothing changed
        return;
    }
    // The saved file is read back into a fresh project with the same name and folder.
    project::THollindeProject saved;
    saved.Name = "p";
    saved.BaseFolder = folder;
    QString error;
    ASSERT_TRUE(saved.OpenConfigFromIni(dialog.SettingsFile, &error)) << error.toStdString();
    c.check(saved, project);
}

INSTANTIATE_TEST_SUITE_P(Table, OkOrder,
                         ::testing::Values(OkCase{
                                               "valid",
                                               [](TProjectOptionsDialog& d) {
                                                   // Generation index 1 is saved as generation 2.
                                                   d.Field<QComboBox>("Direct.Generation")->setCurrentIndex(1);
                                                   d.Field<QComboBox>("Direct2.Baud")->setCurrentText("115200");
                                                   // With COM4 as the only listed port, choosing it is
                                                   // saved as port number 4.
                                                   d.SetComPorts({"COM4"}, "");
                                                   d.Field<QComboBox>("Direct.DefaultComPort")->setCurrentText("COM4");
                                                   d.Field<QLineEdit>("CSVDateSeparator")->setText("_");
                                                   d.Field<QSpinBox>("CommandFileJobs")->setValue(8);
                                               },
                                               true,
                                               {},
                                               [](const auto& saved, const auto&) {
                                                   EXPECT_EQ(saved.ComSettings.DefaultLoggerGeneration.Direct, 2);
                                                   EXPECT_EQ(saved.ComSettings.Gen2Direct.BaudRate, 115200);
                                                   EXPECT_EQ(saved.ComSettings.Direct.DefaultComPort, 4);
                                                   EXPECT_EQ(saved.Options.CSVDateSeparator, "_");
                                                   EXPECT_EQ(saved.Options.CommandFileJobs, 8);
                                               }},
                                           OkCase{"badBaudReportedRestSaved",
                                                  [](TProjectOptionsDialog& d) {
                                                      // 5000 is rejected with a message, yet OK still
                                                      // succeeds. Both the file and the project keep
                                                      // 57600, and the generation change from the same
                                                      // dialog is still saved.
                                                      d.Field<QComboBox>("Direct1.Baud")->setCurrentText("5000");
                                                      d.Field<QComboBox>("Modem.Generation")->setCurrentIndex(1);
                                                  },
                                                  true,
                                                  {"5000 is not a valid baud rate"},
                                                  [](const auto& saved, const auto& inMemory) {
                                                      EXPECT_EQ(saved.ComSettings.Direct.BaudRate, 57600);
                                                      EXPECT_EQ(inMemory.ComSettings.Direct.BaudRate, 57600);
                                                      EXPECT_EQ(saved.ComSettings.DefaultLoggerGeneration.Modem, 2);
                                                  }},
                                           OkCase{"keepActiveNotANumberStopsBeforeAnyChange",
                                                  [](TProjectOptionsDialog& d) {
                                                      // The generation is changed before the bad period is
                                                      // typed. OK must refuse and leave the project and
                                                      // the file untouched, so the text is checked before
                                                      // any field is copied into the project.
                                                      d.Field<QComboBox>("Direct.Generation")->setCurrentIndex(1);
                                                      d.Field<QLineEdit>("Socket2.KeepActivePeriod")->setText("abc");
                                                  },
                                                  false,
                                                  {"'abc' is not a valid integer value"},
                                                  {}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Changes are made in the dialog and then rejected; the project must still equal its copy.
TEST(OptionsDialog, CancelChangesNothing) {
    auto project = OddProject();
    const auto before = project;
    TProjectOptionsDialog dialog(project);
    Click(dialog, "Direct1.UseDefaults");
    // Adds a modem name the project does not hold, so the selection really changes before the
    // reject.
    dialog.Field<QComboBox>("Modem1.Device")->addItem("Other modem");
    dialog.Field<QComboBox>("Modem1.Device")->setCurrentText("Other modem");
    dialog.reject();
    EXPECT_TRUE(project == before);
}

}  // namespace
