// The project settings file: defaults of an empty file, the use-default rules, malformed values, round trip.
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "project/ModemConfig.h"
#include "project/ProjectSettings.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

using namespace tarvik::project;
using tarvik::platform::IniFile;

namespace {

// Builds a project named "Site" whose base folder is /data/Site, parses the given text into an
// IniFile and runs OpenConfigFromIni on it. The ok and error out-parameters are optional. The
// project is returned whatever the load returned, so callers can inspect fields after a failed
// load.
THollindeProject Load(const QString& text, bool* ok = nullptr, QString* error = nullptr) {
    THollindeProject p;
    p.Name = "Site";
    // Path defaults are derived from this folder, which is why the expectations below read
    // "/data/Site/Phonebook.ini", "/data/Site/FMT/default8Ch.sff" and so on.
    p.BaseFolder = "/data/Site";
    IniFile ini;
    ini.parse(text);
    // "Site.ini" is used only as the file name in messages, since the text is already parsed. The
    // failure tests below check that error texts contain it or start with it.
    const bool r = p.OpenConfigFromIni(ini, "Site.ini", error);
    if (ok) *ok = r;
    return p;
}

// A table row holds a label for SCOPED_TRACE, a getter that flattens several fields into one
// string, and that string's expected value. One EXPECT_EQ then checks a whole group, and a
// mismatch prints the full string.
struct Expect {
    const char* what;
    std::function<QString(const THollindeProject&)> get;
    QString value;
};

QString N(int v) { return QString::number(v); }
// Booleans become "1" or "0", so concatenated flags read as a bit string; for example B(true) +
// B(false) gives "10".
QString B(bool v) { return v ? "1" : "0"; }

}  // namespace

TEST(ProjectSettings, EmptyFileGivesEveryDefault) {
    // Empty text must produce every default. The table covers each communications section, the
    // options and the audio settings.
    const THollindeProject p = Load("");
    const auto& c = p.ComSettings;
    const auto& o = p.Options;
    // Sound defaults are built from DataDir rather than from the project's base folder.
    const QString sounds = tarvik::platform::DataDir() + "/Sounds/";
    // Some fields are joined without separators. In the modem row, "44111" is RetriesOnErrors 4
    // and TimeOut 4 followed by three true flags. In the graphing row, "36" is 3 thaw days and 6
    // extrapolated days. In the csv row, "-:11" is the two separators followed by two true flags.
    const std::vector<Expect> table = {
        {"generations", [](auto& p) { auto& g = p.ComSettings.DefaultLoggerGeneration; return N(g.Direct) + N(g.Modem) + N(g.Packet) + N(g.Socket); }, "1111"},
        {"direct", [](auto& p) { auto& d = p.ComSettings.Direct; return N(d.BaudRate) + "/COM" + N(d.DefaultComPort) + "/" + N(d.RetriesOnErrors) + "/" + N(d.TimeOut) + "/" + B(d.WaitForStarToSendSetClock) + "/" + N(d.DownloadBlockSize); }, "4800/COM1/2/2/1/64"},
        {"gen2 direct", [](auto& p) { auto& d = p.ComSettings.Gen2Direct; return N(d.BaudRate) + "/" + B(d.WaitForStarToSendSetClock) + "/" + N(d.DownloadBlockSize); }, "115200/0/512"},
        {"modem", [](auto& p) { auto& m = p.ComSettings.Modem; return N(m.BaudRate) + "/" + N(m.RetriesOnErrors) + N(m.TimeOut) + B(m.WaitForStarToSend) + B(m.WaitForStarToSendSetClock) + B(m.WaitForStartAtEnd) + "/" + N(m.MaximumLatency) + "/" + N(m.InterCharacterDelay) + "/" + N(m.DownloadBlockSize) + "/" + N(m.DialingRetries) + "/" + N(m.TimeBetweenDialingRetries); }, "2400/44111/675/10/64/3/60"},
        {"gen2 modem", [](auto& p) { auto& m = p.ComSettings.Gen2Modem; return N(m.BaudRate) + "/" + B(m.WaitForStarToSend) + B(m.WaitForStarToSendSetClock) + "/" + N(m.MaximumLatency) + "/" + N(m.DownloadBlockSize); }, "2400/00/0/512"},
        {"socket", [](auto& p) { auto& s = p.ComSettings.Socket; return N(s.DefaultPort) + "/" + N(s.OpenConnectionDelay) + "/" + N(s.CloseConnectionDelay) + "/" + N(s.KeepConnectionActivePeriod) + "/" + B(s.KeepConnectionActive) + "/" + N(s.MaximumLatency) + "/" + N(s.BaudRate); }, "2300/0/33/28/0/900/4800"},
        {"gen2 socket", [](auto& p) { auto& s = p.ComSettings.Gen2Socket; return N(s.DefaultPort) + "/" + N(s.CloseConnectionDelay) + "/" + N(s.MaximumLatency) + "/" + N(s.DownloadBlockSize); }, "2300/33/0/512"},
        {"packet", [](auto& p) { auto& s = p.ComSettings.Packet; return N(s.DefaultPort) + "/" + N(s.OpenConnectionDelay) + "/" + N(s.CloseConnectionDelay) + "/" + N(s.TimeOut) + "/" + N(s.MaximumLatency) + "/" + N(s.BaudRate); }, "2300/5/0/1/125/4800"},
        {"gen2 packet", [](auto& p) { auto& s = p.ComSettings.Gen2Packet; return N(s.OpenConnectionDelay) + "/" + N(s.BaudRate) + "/" + N(s.DownloadBlockSize); }, "5/115000/512"},
        {"graphing", [](auto& p) { auto& o = p.Options; return o.NotForGraphingValue + "/" + N(o.PDFFileWidth) + "x" + N(o.PDFFileHeight) + "/" + N(o.LineWidth) + "/" + N(o.DaysOfDataForSpringThaw) + N(o.DaysOfSpringThawExtrapolated); }, "NFG/1024x768/2/36"},
        {"csv", [](auto& p) { auto& o = p.Options; return o.CSVDateFormat + " " + o.CSVTimeFormat + " " + o.CSVDateSeparator + o.CSVTimeSeparator + B(o.CSVDateStampInOneColumn) + B(o.CSVTimeStampHasUTCOffset); }, "yyyy-mm-dd hh:mm:ss -:11"},
        {"flags", [](auto& p) { auto& o = p.Options; return B(o.SkipFirstLineIfMultiplexed) + B(o.CreateCSVFileForExcel) + B(o.EnableLogginng) + B(o.UsePacketsOverTCPIP) + B(o.SuppressAllMessages) + B(o.DownloadNotepadWithSiteFile) + B(o.PromptForPrnFileNameWhenProcessing) + B(o.UseMultipleVerticalAxes) + B(o.SplitGraphOnBackwardsTime) + B(o.SavePDFFile); }, "1101011111"},
        {"paths", [](auto& p) { auto& o = p.Options; return o.DefaultPhoneBook + ";" + o.DefaultFormatFile + ";" + o.DefaultMultiplexedFormatFile + ";" + o.DefaultVDFormatFile + ";" + o.DefaultRBFormatFile + ";" + o.CustomUnitsFile; },
         "/data/Site/Phonebook.ini;/data/Site/FMT/default8Ch.sff;/data/Site/FMT/default16Ch.sff;/data/Site/FMT/defaultVD.sff;/data/Site/FMT/defaultRB.sff;/data/Site/Units.xml"},
        {"audio", [](auto& p) { auto& a = p.Audio; return B(a.Enabled) + B(a.UseDefaultSounds) + ";" + a.MonitorPulseWavFile + ";" + a.DownloadSucessFullWavFile + ";" + a.CommunicationsErrorWaveFile + ";" + a.RawProcessingCompleteWavFile; },
         "11;" + sounds + "Click.wav;" + sounds + "Boing.wav;" + sounds + "Laser.wav;" + sounds + "Boing.wav"},
    };
    for (const auto& row : table) {
        // Labels any failure inside the loop with the row's name, so one mismatching group is
        // identifiable.
        SCOPED_TRACE(row.what);
        EXPECT_EQ(row.get(p), row.value);
    }
    // The lookup by connection kind and generation must give port 2300 for Packet at generation 2.
    // The gen 2 packet row of the table does not cover that field.
    EXPECT_EQ(c.LinkSettings(tarvik::link::ConnectionKind::Packet, 2).DefaultPort, 2300);
    EXPECT_TRUE(o.DefaultUseMultipleVerticalAxesValue);
}

TEST(ProjectSettings, UseDefaultFlagsReplaceStoredValues) {
    // Each case parses a small file, reads one or more fields through get, and compares them with
    // expected. This shows whether a stored value was read or replaced by its default.
    struct Case {
        const char* name;
        QString text;
        std::function<QString(const THollindeProject&)> get;
        QString expected;
    };
    // Rules shown by these cases. An absent use-default flag counts as set, so "Close Connection
    // Delay=5" alone still gives 33. The direct section's "Use Default Timeouts" does not stop
    // TimeOut 7 from being read. In "928", Gen2Socket reads 9 while Socket keeps 28. "abc" under a
    // set flag is ignored rather than failing. A lower-case section name is still matched. In
    // "301", the malformed thaw days, "yes" and "2" each leave the defaults 3, 0 and 1.
    const std::vector<Case> cases = {
        {"modem latency fixed", "[Modem Communications]\nUse Default Modem Timeouts=1\nMaximum Latency=999\n",
         [](auto& p) { return N(p.ComSettings.Modem.MaximumLatency); }, "675"},
        {"modem latency read", "[Modem Communications]\nUse Default Modem Timeouts=0\nMaximum Latency=999\n",
         [](auto& p) { return N(p.ComSettings.Modem.MaximumLatency); }, "999"},
        {"gen2 modem set-clock star", "[Gen 2 Modem Communications]\nUse Default Modem Timeouts=0\nWait For Star To Send Set Clock=1\n",
         [](auto& p) { return B(p.ComSettings.Gen2Modem.WaitForStarToSendSetClock); }, "1"},
        {"direct flag does not govern", "[Direct Communications]\nUse Default Timeouts=1\nGlobal COM TimeOut=7\n",
         [](auto& p) { return N(p.ComSettings.Direct.TimeOut); }, "7"},
        {"socket close delay fixed", "[Socket Communications]\nClose Connection Delay=5\n",
         [](auto& p) { return N(p.ComSettings.Socket.CloseConnectionDelay); }, "33"},
        {"socket close delay read", "[Socket Communications]\nUse Default Close Connection Delay=0\nClose Connection Delay=5\n",
         [](auto& p) { return N(p.ComSettings.Socket.CloseConnectionDelay); }, "5"},
        {"socket keep-active period", "[Gen 2 Socket Communications]\nUse Default Keep Connection Active Period=0\nKeep Connection Active Period=9\n",
         [](auto& p) { return N(p.ComSettings.Gen2Socket.KeepConnectionActivePeriod) + N(p.ComSettings.Socket.KeepConnectionActivePeriod); }, "928"},
        {"packet open delay fixed, bad value ignored", "[Packet Communications]\nOpen Connection Delay=abc\n",
         [](auto& p) { return N(p.ComSettings.Packet.OpenConnectionDelay); }, "5"},
        {"odd gen2 packet names", "[Gen 2 PacketCommunications]\nGen 2 PacketDefault Port=4001\nGen 2 PacketBaud Rate=9600\n",
         [](auto& p) { return N(p.ComSettings.Gen2Packet.DefaultPort) + "/" + N(p.ComSettings.Gen2Packet.BaudRate); }, "4001/9600"},
        {"NFG fixed", "[Data Processing]\nNot For Graphing Value=XX\n", [](auto& p) { return p.Options.NotForGraphingValue; }, "NFG"},
        {"NFG read", "[Data Processing]\nDefault Not For Graphing Value=0\nNot For Graphing Value=XX\n", [](auto& p) { return p.Options.NotForGraphingValue; }, "XX"},
        {"line width and PDF", "[Data Processing]\nUse Default Chart Line Width=0\nChart Line Width=4\nUse Default PDF File Size=0\nPDF File Width=800\nPDF File Height=600\n",
         [](auto& p) { return N(p.Options.LineWidth) + "/" + N(p.Options.PDFFileWidth) + "x" + N(p.Options.PDFFileHeight); }, "4/800x600"},
        {"axes fixed true", "[Data Processing]\nUse Multiple Vertical Axes=0\nSplit Graph On Backwards Time=0\n",
         [](auto& p) { return B(p.Options.UseMultipleVerticalAxes) + B(p.Options.SplitGraphOnBackwardsTime); }, "11"},
        {"axes read", "[Data Processing]\nUse Default Axes Settings=0\nUse Multiple Vertical Axes=0\nUse Default Split Graph On Backwards Time=0\nSplit Graph On Backwards Time=0\n",
         [](auto& p) { return B(p.Options.UseMultipleVerticalAxes) + B(p.Options.SplitGraphOnBackwardsTime); }, "00"},
        {"key in another case", "[data processing]\nDo Not Process First Reading If MUX=0\n",
         [](auto& p) { return B(p.Options.SkipFirstLineIfMultiplexed); }, "0"},
        {"malformed integer and Boolean take defaults", "[Data Processing]\nDays of Thaw Data=x\nEstimate Thaw=yes\nDuplicate CSV=2\n",
         [](auto& p) { return N(p.Options.DaysOfDataForSpringThaw) + B(p.Options.EstimateSpringThaw) + B(p.Options.CreateCSVFileForExcel); }, "301"},
        {"standard sounds anywhere reset to the program's", "[Audio]\nMonitor Pulse Sound File=/x/Click.wav\nDownload Sound File=/x/Boing.wav\nCom Error Sound File=/x/Laser.wav\nRAW Processed Sound File=/x/Boing.wav\n",
         [](auto& p) { return B(p.Audio.UseDefaultSounds) + p.Audio.MonitorPulseWavFile; }, "1" + tarvik::platform::DataDir() + "/Sounds/Click.wav"},
        {"custom sound names: flag off", "[Audio]\nMonitor Pulse Sound File=/x/Tick.wav\n",
         [](auto& p) { return B(p.Audio.UseDefaultSounds); }, "0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // ok starts false, so a load that never reports success fails the check.
        bool ok = false;
        const THollindeProject p = Load(c.text, &ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(c.get(p), c.expected);
    }
}

// For these communications keys, text that is not an integer fails the whole load. The cases are a
// word, trailing characters, an empty value, and a number too large for an int. Contrast "abc"
// under a set flag in the previous test, which is only ignored.
TEST(ProjectSettings, TextIntegerThatIsNoIntegerStopsTheLoad) {
    const char* cases[][2] = {
        {"[Packet Communications]\nUse Default Open Connection Delay=0\nOpen Connection Delay=abc\n", "Open Connection Delay"},
        {"[Direct Communications]\nMax XOR Retries=2x\n", "Max XOR Retries"},
        {"[Modem Communications]\nModem Baud Rate=\n", "Modem Baud Rate"},
        {"[Socket Communications]\nSocket Default Port=99999999999\n", "Socket Default Port"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c[1]);
        // ok starts true, so the test proves the load actually reported failure.
        bool ok = true;
        QString error;
        Load(QString::fromLatin1(c[0]), &ok, &error);
        EXPECT_FALSE(ok);
        EXPECT_TRUE(error.contains("Site.ini")) << error.toStdString();
        EXPECT_TRUE(error.contains(c[1])) << error.toStdString();
        // The message must carry the file name, the key and this fixed phrase together.
        EXPECT_TRUE(error.contains("is not a valid integer value")) << error.toStdString();
    }
    // Fields read before the bad key keep their new values, later ones their previous values.
    THollindeProject p;
    p.BaseFolder = "/d";
    // 42 differs from the default of 3. Seeing 42 after the failure shows that the Data Processing
    // section was neither read nor reset to defaults.
    p.Options.DaysOfDataForSpringThaw = 42;
    IniFile ini;
    // Direct=2 is read before the bad key in the Direct Communications section, so it must survive
    // the failed load.
    ini.parse(QString("[Default Logger Generation]\nDirect=2\n[Direct Communications]\nMax XOR Retries=bad\n"));
    // This overload takes no error pointer; only the Boolean result is checked.
    EXPECT_FALSE(p.OpenConfigFromIni(ini, "x.ini"));
    EXPECT_EQ(p.ComSettings.DefaultLoggerGeneration.Direct, 2);
    EXPECT_EQ(p.Options.DaysOfDataForSpringThaw, 42);
}

TEST(ProjectSettings, AlertThresholdsAreReadAndANumberThatIsNoneStopsTheLoad) {
    const TAlertOptions defaults;
    // A file with no [Alerts] section must give exactly a default-constructed TAlertOptions.
    EXPECT_EQ(Load("").Alerts, defaults);
    const TAlertOptions a = Load("[Alerts]\nMail=0\nRecipient= crew@example.org \nMain Battery Volts=11.8\n"
                                 "Battery Fall Volts=0.5\nBattery Fall Factor=2\nClock Seconds=30\nMissed Scans=3\n")
                                .Alerts;
    EXPECT_FALSE(a.Mail);
    EXPECT_EQ(a.Recipient, "crew@example.org");
    EXPECT_DOUBLE_EQ(a.MainBatteryVolts, 11.8);
    EXPECT_DOUBLE_EQ(a.BatteryFallVolts, 0.5);
    EXPECT_DOUBLE_EQ(a.BatteryFallFactor, 2);
    EXPECT_EQ(a.ClockSeconds, 30);
    EXPECT_EQ(a.MissedScans, 3);
    // A comma decimal, words in place of a number, and "nan" must each fail the load. The message
    // is prefixed with the file name and the section.
    for (const char* bad : {"[Alerts]\nMain Battery Volts=11,8\n", "[Alerts]\nClock Seconds=two minutes\n",
                            "[Alerts]\nBattery Fall Factor=nan\n"}) {
        SCOPED_TRACE(bad);
        bool ok = true;
        QString error;
        Load(QString::fromLatin1(bad), &ok, &error);
        EXPECT_FALSE(ok);
        // The prefix shows the message format: file name, colon, then the section in brackets.
        EXPECT_TRUE(error.startsWith("Site.ini: [Alerts] ")) << error.toStdString();
    }
}

TEST(ProjectSettings, SaveAndReloadKeepsEveryValue) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Starting from the defaults of an empty load means only the fields changed below differ from
    // a fresh project.
    THollindeProject a = Load("");
    a.Name = "Site";
    a.BaseFolder = dir.path();
    auto& c = a.ComSettings;
    // Mixed generations per connection kind, so each value must be stored and read back on its
    // own.
    c.DefaultLoggerGeneration = {2, 1, 2, 1};
    c.Gen2Direct.BaudRate = 57600;
    c.Gen2Direct.DefaultComPort = 7;
    // The use-default flags are cleared alongside their values so the reload reads the stored
    // values instead of replacing them with defaults.
    c.Gen2Modem.UseDefaultTimeOuts = false;
    c.Gen2Modem.WaitForStarToSendSetClock = true;
    c.Modem.SelectedModem = "Bench modem";
    c.Modem.TapiConfigRec.SetBytes("ATE0V1&C1");
    c.Socket.UseDefaultCloseConnectionDelay = false;
    c.Socket.CloseConnectionDelay = 3;
    c.Socket.KeepConnectionActive = true;
    c.Gen2Packet.UseDefaultOpenConnectionDelay = false;
    c.Gen2Packet.OpenConnectionDelay = 2;
    c.Gen2Packet.BaudRate = 115000;
    a.Options.UseDefaultNotForGraphingValue = false;
    a.Options.NotForGraphingValue = "-9999";
    a.Options.CSVDateFormat = "dd/mm/yyyy";
    a.Options.DefaultPhoneBook = dir.path() + "/Other.ini";
    a.Audio.Enabled = false;
    // A key the program does not know survives the save.
    IniFile pre;
    pre.writeString("Mine", "Keep", "me");
    ASSERT_TRUE(pre.save(dir.path() + "/Site.ini"));

    ASSERT_TRUE(a.SaveConfigAsIni(dir.path() + "/Site.ini"));
    THollindeProject b;
    b.Name = "Site";
    b.BaseFolder = dir.path();
    // Reload into a fresh project, using the path overload, with the same name and base folder as
    // the saved one.
    ASSERT_TRUE(b.OpenConfigFromIni(dir.path() + "/Site.ini"));
    // The stored block is loaded by the modem configuration, not by the settings reader.
    b.ComSettings.Modem.TapiConfigRec = a.ComSettings.Modem.TapiConfigRec;
    // Whole-structure equality, so any field that is lost or altered on the round trip fails here.
    EXPECT_TRUE(a.ComSettings == b.ComSettings);
    EXPECT_TRUE(a.Options == b.Options);
    EXPECT_TRUE(a.Audio == b.Audio);

    IniFile saved;
    ASSERT_TRUE(saved.load(dir.path() + "/Site.ini"));
    EXPECT_EQ(saved.readString("Mine", "Keep"), "me");
    // The modem block is stored as hexadecimal text under a key formed from the selected modem's
    // name plus " binary config".
    EXPECT_EQ(saved.readString("Modem Communications", "Bench modem binary config"), "415445305631264331");
    // The phone book path is also written under the Gen 2 Modem Communications section as "Default
    // Phone Book".
    EXPECT_EQ(saved.readString("Gen 2 Modem Communications", "Default Phone Book"), dir.path() + "/Other.ini");
    // This value was never changed from its default, so the check shows that defaults are written
    // out too.
    EXPECT_TRUE(saved.valueExists("Data Processing", "Do Not Process First Reading If MUX"));
}

// Every key of "Data Processing": its default in an empty file, and the value read when the file holds
// another one under exactly that name (with the governing use-default flag cleared where there is one).
TEST(ProjectSettings, EveryDataProcessingKeyHasItsDefaultAndIsReadByName) {
    using O = TProjectOptions;
    // One row per Data Processing key: its default, a different stored value, what that stored
    // value reads as, and the use-default key that must be 0 for it to be read (or null where no
    // flag governs).
    struct Row {
        const char* key;
        std::function<QString(const O&)> get;
        QString def;
        const char* other;   // a stored value
        QString otherRead;   // what it reads as
        const char* flagOff; // the use-default key that must be 0 for the value to be read
    };
    // Adapters turning a member pointer into a getter that formats the field with B, N or as plain
    // text. This keeps each row to a single expression.
    auto b = [](bool O::*f) { return std::function<QString(const O&)>([f](const O& o) { return B(o.*f); }); };
    auto i = [](int O::*f) { return std::function<QString(const O&)>([f](const O& o) { return N(o.*f); }); };
    auto s = [](QString O::*f) { return std::function<QString(const O&)>([f](const O& o) { return o.*f; }); };
    const Row rows[] = {
        {"Default Format File", s(&O::DefaultFormatFile), "/data/Site/FMT/default8Ch.sff", "a.sff", "a.sff",
         nullptr},
        {"Default 16 Channel Format File", s(&O::DefaultMultiplexedFormatFile),
         "/data/Site/FMT/default16Ch.sff", "b.sff", "b.sff", nullptr},
        {"Default VD Format File", s(&O::DefaultVDFormatFile), "/data/Site/FMT/defaultVD.sff", "c.sff",
         "c.sff", nullptr},
        {"Default RB Format File", s(&O::DefaultRBFormatFile), "/data/Site/FMT/defaultRB.sff", "d.sff",
         "d.sff", nullptr},
        {"Do Not Process First Reading If Mux", b(&O::SkipFirstLineIfMultiplexed), "1", "0", "0", nullptr},
        {"Duplicate CSV", b(&O::CreateCSVFileForExcel), "1", "0", "0", nullptr},
        {"Enable Logging", b(&O::EnableLogginng), "0", "1", "1", nullptr},
        {"Total Strobe Daily", b(&O::TotalStrobeDaily), "0", "1", "1", nullptr},
        {"Use Packets Over TCP/IP", b(&O::UsePacketsOverTCPIP), "1", "0", "0", nullptr},
        {"Suppress All Messages", b(&O::SuppressAllMessages), "0", "1", "1", nullptr},
        {"Prompt For End Year", b(&O::PromptForLastYear), "0", "1", "1", nullptr},
        {"Start Readings at Time Zero", b(&O::StartReadingsAtTimeZero), "0", "1", "1", nullptr},
        {"Download Notepad With Site File", b(&O::DownloadNotepadWithSiteFile), "1", "0", "0", nullptr},
        {"Backload Datalogger", b(&O::BackLoadDataLogger), "0", "1", "1", nullptr},
        {"Default Not For Graphing Value", b(&O::UseDefaultNotForGraphingValue), "1", "0", "0", nullptr},
        {"Prompt For PRN File Name", b(&O::PromptForPrnFileNameWhenProcessing), "1", "0", "0", nullptr},
        {"Warn about PRN File Name Conflict", b(&O::WarnAboutPrnFileNameConflicts), "1", "0", "0", nullptr},
        {"Give NotGraphed Sensor Warning", b(&O::WarnAboutNotGraphedSensor), "1", "0", "0", nullptr},
        {"Remove Bad Multiplexor Bank Readings", b(&O::RemoveBadMUXBanks), "1", "0", "0", nullptr},
        {"Warn About Removing Bad Multiplexor Bank Readings", b(&O::WarnAboutRemovingBadMUXBanks), "1", "0",
         "0", nullptr},
        {"Not For Graphing Value", s(&O::NotForGraphingValue), "NFG", "-99", "-99",
         "Default Not For Graphing Value"},
        {"Estimate Thaw", b(&O::EstimateSpringThaw), "0", "1", "1", nullptr},
        {"Days of Thaw Data", i(&O::DaysOfDataForSpringThaw), "3", "9", "9", nullptr},
        {"Days of Thaw Data Extrapolation", i(&O::DaysOfSpringThawExtrapolated), "6", "12", "12", nullptr},
        {"Custom Unit Library", s(&O::CustomUnitsFile), "/data/Site/Units.xml", "/u/Units.xml",
         "/u/Units.xml", nullptr},
        {"Use Default Chart Line Width", b(&O::UseDefaultLineWidth), "1", "0", "0", nullptr},
        {"Chart Line Width", i(&O::LineWidth), "2", "5", "5", "Use Default Chart Line Width"},
        {"Save PDF File", b(&O::SavePDFFile), "1", "0", "0", nullptr},
        {"Use Default PDF File Size", b(&O::UseDefaultPDFSize), "1", "0", "0", nullptr},
        {"PDF File Width", i(&O::PDFFileWidth), "1024", "640", "640", "Use Default PDF File Size"},
        {"PDF File Height", i(&O::PDFFileHeight), "768", "480", "480", "Use Default PDF File Size"},
        {"Use Default Axes Settings", b(&O::UseDefaultAxesSettings), "1", "0", "0", nullptr},
        {"Use Multiple Vertical Axes", b(&O::UseMultipleVerticalAxes), "1", "0", "0",
         "Use Default Axes Settings"},
        {"Use Default Split Graph On Backwards Time", b(&O::UseDefaultSplitGraphOnBackwardsTime), "1", "0",
         "0", nullptr},
        {"Split Graph On Backwards Time", b(&O::SplitGraphOnBackwardsTime), "1", "0", "0",
         "Use Default Split Graph On Backwards Time"},
        {"Use Default CSV Date Stamp", b(&O::UseDefaultCSVDateStamp), "1", "0", "0", nullptr},
        {"CSV Date Stamp in one Column", b(&O::CSVDateStampInOneColumn), "1", "0", "0", nullptr},
        {"CSV Time Stamp Has UTC Offset", b(&O::CSVTimeStampHasUTCOffset), "1", "0", "0", nullptr},
        {"CSV Date Separator", s(&O::CSVDateSeparator), "-", "/", "/", nullptr},
        {"CSV Date Format", s(&O::CSVDateFormat), "yyyy-mm-dd", "dd.mm.yyyy", "dd.mm.yyyy", nullptr},
        {"CSV Time Separator", s(&O::CSVTimeSeparator), ":", ".", ".", nullptr},
        {"CSV Time Format", s(&O::CSVTimeFormat), "hh:mm:ss", "hh.mm", "hh.mm", nullptr},
    };
    // Loaded once, because the empty-file defaults are the same for every row.
    const THollindeProject empty = Load("");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.key);
        EXPECT_EQ(r.get(empty.Options), r.def);
        // The flag line, when there is one, follows the value line. The value must therefore be
        // read whatever the order of keys within the section.
        QString text = QString("[Data Processing]\n%1=%2\n").arg(r.key, r.other);
        if (r.flagOff)
            text += QString("%1=0\n").arg(r.flagOff);
        bool ok = false;
        const THollindeProject p = Load(text, &ok);
        // ASSERT rather than EXPECT: with a failed load, the field comparison that follows would
        // be meaningless.
        ASSERT_TRUE(ok);
        EXPECT_EQ(r.get(p.Options), r.otherRead);
        if (r.flagOff) {
            // With the flag set, the stored value is not read.
            const THollindeProject fixed = Load(QString("[Data Processing]\n%1=%2\n").arg(r.key, r.other));
            EXPECT_EQ(r.get(fixed.Options), r.def);
        }
    }
}

// A value read from a file can always be written back; a value set that cannot be stored is refused with
// a message naming the file, section and key, and the file stays as it was.
TEST(ProjectSettings, ValuesThatCannotBeStoredAreRefusedNotDropped) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.path() + "/Site.ini";
    // A lone CR ends a line, as LF and CR LF do: nothing after it becomes part of the value.
    for (const char* bytes :
         {"[Data Processing]\rNot For Graphing Value=A\rDefault Not For Graphing Value=0\r",
          "[Data Processing]\r\nDefault Not For Graphing Value=0\r\nNot For Graphing Value=A\rB=C\r\n"}) {
        SCOPED_TRACE(bytes);
        bool ok = false;
        THollindeProject p = Load(QString::fromLatin1(bytes), &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(p.Options.NotForGraphingValue, "A");
        p.BaseFolder = dir.path();
        QString error;
        // What was read must save without error, as the value holds no line break.
        ASSERT_TRUE(p.SaveConfigAsIni(file, &error)) << error.toStdString();
        THollindeProject q = p;
        // Reopening into a copy of p checks that the saved file gives back the same value.
        ASSERT_TRUE(q.OpenConfigFromIni(file, &error)) << error.toStdString();
        EXPECT_EQ(q.Options.NotForGraphingValue, "A");
        // Removed so the next text starts from no file.
        QFile::remove(file);
    }

    struct Case {
        const char* what;
        std::function<void(THollindeProject&)> set;
        const char* sectionAndKey;
    };
    // Each case puts a line break into one stored text field: lone CR, LF, CR LF, or a trailing
    // CR. sectionAndKey is the part of the error that must name where it would be written.
    // SelectedModem is stored under the key "TAPI Device".
    const Case cases[] = {
        {"lone CR", [](auto& p) { p.Options.NotForGraphingValue = "N\rFG"; },
         "[Data Processing] Not For Graphing Value"},
        {"LF", [](auto& p) { p.Options.CSVDateFormat = "yyyy\nmm"; }, "[Data Processing] CSV Date Format"},
        {"CR LF", [](auto& p) { p.ComSettings.Modem.SelectedModem = "Bench\r\nmodem"; },
         "[Modem Communications] TAPI Device"},
        {"trailing CR", [](auto& p) { p.Audio.DownloadSucessFullWavFile = "/x/Boing.wav\r"; },
         "[Audio] Download Sound File"},
    };
    THollindeProject good = Load("");
    good.BaseFolder = dir.path();
    // A valid file is saved first, so the refused saves below have existing content to leave
    // untouched.
    ASSERT_TRUE(good.SaveConfigAsIni(file));
    const QByteArray before = [&] {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a copy of the good project, so only one field is bad at a time.
        THollindeProject p = good;
        c.set(p);
        QString error;
        // CanBeStored checks without writing, and must name the section and key just as the
        // failing save does.
        EXPECT_FALSE(p.CanBeStored(&error));
        EXPECT_TRUE(error.contains(c.sectionAndKey)) << error.toStdString();
        EXPECT_FALSE(p.SaveConfigAsIni(file, &error));
        // The save's message starts with the full path given, then names the section and key and
        // the words "line break".
        EXPECT_TRUE(error.startsWith(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.sectionAndKey)) << error.toStdString();
        EXPECT_TRUE(error.contains("line break")) << error.toStdString();
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // A byte-for-byte comparison shows the refused save did not write part of the file.
        EXPECT_EQ(f.readAll(), before);
    }
}

// Files that are not settings files are reported naming the file, not read as every default.
TEST(ProjectSettings, FilesThatAreNoSettingsFilesAreReported) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // 4096 bytes from a fixed seed and recurrence, so the content is the same on every run. The
    // top eight bits of each state supply one byte.
    QByteArray random(4096, '\0');
    quint32 x = 12345;
    for (char& c : random) {
        x = x * 1664525u + 1013904223u;
        c = char(x >> 24);
    }
    // FF FE is the UTF-16 little-endian byte order mark. Each ASCII character followed by a zero
    // byte gives UTF-16 text.
    QByteArray utf16 = QByteArray("\xFF\xFE", 2);
    for (char c : QByteArray("[Data Processing]\r\nEstimate Thaw=1\r\n"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    // The same encoding without the mark must still be recognised as UTF-16 and not read as
    // settings.
    QByteArray utf16NoMark;
    for (char c : QByteArray("[Audio]\r\nAudio Feedback=0\r\n"))
        utf16NoMark += QByteArray(1, c) + QByteArray(1, '\0');
    // The expected fragment names the reason for each rejection. The plain-text case has a
    // key-like first line but no section header.
    const std::pair<QByteArray, const char*> cases[] = {
        {random, "not a project settings file"},
        {utf16, "UTF-16"},
        {utf16NoMark, "UTF-16"},
        {"Estimate Thaw=1\r\nthis is a letter, not settings\r\n", "no [section]"},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        // The same path is rewritten for each case. The inner scope closes the file so the bytes
        // are on disk before it is opened for reading.
        const QString file = dir.path() + "/Site.ini";
        {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        }
        THollindeProject p;
        p.Name = "Site";
        p.BaseFolder = dir.path();
        QString error;
        EXPECT_FALSE(p.OpenConfigFromIni(file, &error));
        // Each message starts with the full path and then gives the reason.
        EXPECT_TRUE(error.startsWith(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(expected)) << error.toStdString();
    }
    // Empty and blank files are new projects: every default.
    for (const QByteArray& blank : {QByteArray(), QByteArray("\r\n\r\n")}) {
        const QString file = dir.path() + "/Blank.ini";
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(blank);
        f.close();
        THollindeProject p;
        p.BaseFolder = dir.path();
        EXPECT_TRUE(p.OpenConfigFromIni(file));
        EXPECT_EQ(p.Options.NotForGraphingValue, "NFG");
    }
}

// A configuration block stored by another program in lower-case (or mixed) hexadecimal is the same block.
TEST(ModemConfigurations, LowerCaseHexDecodesAsUpperCase) {
    QTemporaryDir dir;
    const QString file = dir.filePath("Site.ini");
    // The length is given explicitly, so the block is exactly these seven bytes, including a CR
    // and bytes above 0x7F.
    const QByteArray block("ATZ\r\xAB\xCD\xEF", 7);
    // The same hexadecimal text spelled in upper case, lower case and mixed case. All three must
    // decode to the one block.
    const char* stored[] = {"41545A0DABCDEF", "41545a0dabcdef", "41545a0DAbCdeF"};
    for (const char* text : stored) {
        SCOPED_TRACE(text);
        IniFile ini;
        // The same device name and block go into both modem sections, so both generations are
        // checked in one load.
        for (const char* section : {"Modem Communications", "Gen 2 Modem Communications"}) {
            ini.writeString(section, "TAPI Device", "Bench modem");
            ini.writeString(section, "Bench modem binary config", text);
        }
        QString error;
        ASSERT_TRUE(ini.save(file, &error)) << error.toStdString();
        TModemService modems;
        // Registers one device under the same name as "TAPI Device" above, so the stored block
        // belongs to a known modem.
        modems.SetDevices({{"Bench modem", "/dev/null", "ATZ"}});
        THollindeProject p;
        QStringList errors;
        LoadModemConfigToProject(p, file, {}, modems, file, [&](const QString& e) { errors << e; });
        EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        // Bytes must equal the seven-byte block exactly, for every spelling and in both sections.
        EXPECT_EQ(p.ComSettings.Modem.TapiConfigRec.Bytes(), block);
        EXPECT_EQ(p.ComSettings.Gen2Modem.TapiConfigRec.Bytes(), block);
    }
}
