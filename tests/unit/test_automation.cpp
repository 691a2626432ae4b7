// The automation without a logger: command-line reading, shell macros, the recent-files list, the queue with
// its traces, and raw and command files opened by their kind into a project of their own.
#include "support/DataFiles.h"

#include "MemoryGenerator.h"
#include "automation/Automation.h"
#include "automation/CommandLine.h"
#include "automation/HeadlessTarget.h"
#include "automation/RecentFiles.h"
#include "automation/ShellMacros.h"
#include "reporting/Operator.h"
#include "reporting/UnattendedOperator.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::automation;
using namespace tarvik::test;

// Each case lists the three argument slots QuotedArguments fills; a slot the command word does not
// use stays empty, so SET and GEN fill only the first and SETTINGS fills none.
TEST(CommandLine, ArgumentsAreReadAsTheCommandWordRequires) {
    struct Case {
        QString line;
        QStringList quoted;
    };
    // The command word matches in any case, while arguments keep theirs ("gen2"). Quotes are
    // stripped from GEN's value. The doubled blank in "SET  9600" makes SET's only slot the empty
    // text before 9600.
    const Case cases[] = {
        {"DOWNLOAD COM2 9600 GEN2", {"COM2", "9600", "GEN2"}},
        {"download COM2 9600 gen2", {"COM2", "9600", "gen2"}},
        // The speed is read after the first blank where the address text occurs: inside the address.
        {"DOWNLOAD \"Site A | 555\" 9600 GEN2", {"Site A | 555", "A", "Site A | 555"}},
        {"SETTINGS", {"", "", ""}},
        {"SET  9600", {"", "", ""}},
        {"GEN \"2\"", {"2", "", ""}},
        {"SET COM3", {"COM3", "", ""}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuotedArguments(c.line), c.quoted) << c.line.toStdString();
    // CommandWord returns the first word as written, without changing its case.
    EXPECT_EQ(CommandWord("download COM2"), "download");
    // The command word is dropped and the rest is split at every single blank, so two blanks in a
    // row give an empty token instead of being merged.
    EXPECT_EQ(BlankTokens("PROJECT  Site1"), (QStringList{"", "Site1"}));
    // CommandInteger tolerates a leading blank, but gives a result that tests false when a letter
    // o sits among the digits.
    EXPECT_EQ(CommandInteger(" 9600"), 9600);
    EXPECT_FALSE(CommandInteger("96o0"));
}

TEST(CommandLine, ScanSiteLines) {
    // These are the twenty-four required SCANSITE values in order. The 15th to 17th fields (5, 8,
    // 2.5) become the enabled channel mask, the channel count and the days to show, and the last,
    // "error", becomes the scan-error script argument.
    const QString values24 =
        "Net scan1 Site 3 stamp 10.0.0.7:4001 /s/a.lsf /s/a.csv /s/a.prn /s/now.prn JPG 640 480 "
        "/s/a.jpg 5 8 2.5 client.py /bin/update start readings complete none error";
    // Without the optional trailing fields the modem name is empty and the window top is zero.
    const auto plain = ParseScanSite("SCANSITE " + values24, nullptr);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->ModemName, "");
    EXPECT_EQ(plain->Top, 0);
    EXPECT_EQ(plain->EnabledChannelMask, 5);
    EXPECT_EQ(plain->ChannelCount, 8);
    EXPECT_DOUBLE_EQ(plain->DaysToShow, 2.5);
    EXPECT_EQ(plain->ScanErrorArg, "error");
    // Three optional fields may follow: a quoted modem name, which may hold blanks, then the
    // window top and left.
    const auto full = ParseScanSite("SCANSITE " + values24 + " \"USB Modem 2\" 10 20", nullptr);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->ModemName, "USB Modem 2");
    EXPECT_EQ(full->Top, 10);
    EXPECT_EQ(full->Left, 20);
    // ToLine writes a line that parses back to the same settings, so writing, reading and writing
    // again gives identical text.
    EXPECT_EQ(ParseScanSite(full->ToLine(), nullptr)->ToLine(), full->ToLine());

    // why holds the start of the message ParseScanSite must write into its error text; startsWith
    // lets the message carry more detail after it.
    struct Bad {
        QString line;
        const char* why;
    };
    // section(' ', 0, 22) keeps only the first 23 fields, dropping the scan-error argument. "five"
    // and "100000" replace the mask and the count, and the trailing "modem top 1" gives a
    // non-numeric top. Replacing "Site 3" with " 3" leaves two blanks, so the site name token is
    // empty.
    const Bad bad[] = {
        {"SCANSITE " + values24.section(' ', 0, 22), "the scan-error script argument is missing"},
        {"SCANSITE", "the project name is missing"},
        {"SCANSITE " + QString(values24).replace(" 5 8 ", " five 8 "), "the enabled channels \"five\""},
        {"SCANSITE " + QString(values24).replace(" 5 8 ", " 5 100000 "), "the channels padded \"100000\""},
        {"SCANSITE " + values24 + " modem top 1", "the window top \"top\""},
        {"SCANSITE " + QString(values24).replace("Site 3", " 3"), "the site name is empty"},
    };
    for (const Bad& b : bad) {
        QString why;
        EXPECT_FALSE(ParseScanSite(b.line, &why)) << b.line.toStdString();
        EXPECT_TRUE(why.startsWith(b.why)) << why.toStdString();
    }
}

// SplitMacros cuts back-to-back bracketed requests apart and keeps each with its brackets.
TEST(ShellMacros, RequestsAreSplitKeptAndOpenedWithPrefixes) {
    EXPECT_EQ(SplitMacros("[Open(\"/d/a.prn\")][Open(\"/d/b.prn\")]"),
              (QStringList{"[Open(\"/d/a.prn\")]", "[Open(\"/d/b.prn\")]"}));
    // MacroFile returns the quoted path of an Open request, blanks included. With no closing quote
    // it returns the rest of the text, and for another request such as Close it returns empty.
    EXPECT_EQ(MacroFile("[Open(\"/d/a b.prn\")]"), "/d/a b.prn");
    EXPECT_EQ(MacroFile("[Open(\"/d/unclosed"), "/d/unclosed");
    EXPECT_EQ(MacroFile("[Close(\"/d/a.prn\")]"), "");

    // OpenRequests keeps only Open requests, dropping [Print()]. When several files open together,
    // each gets its base name and a dash as prefix, while a lone file gets no prefix.
    const auto two = OpenRequests({OpenMacro("/d/a.prn"), "[Print()]", OpenMacro("/d/b.prn")});
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0].Prefix, "a-");
    EXPECT_EQ(two[1].Prefix, "b-");
    EXPECT_EQ(OpenRequests({OpenMacro("/d/a.prn")})[0].Prefix, "");

    // Macros received before a handler is attached are held and delivered as soon as one is
    // attached; a later empty request adds nothing to what was delivered.
    TMacroReceiver receiver;
    receiver.Receive({OpenMacro("/x.cll")});
    QStringList delivered;
    receiver.AttachExecuteMacrohandler([&](const QStringList& m) { delivered << m; });
    EXPECT_EQ(delivered, QStringList{OpenMacro("/x.cll")});
    receiver.Receive({});
    EXPECT_EQ(delivered.size(), 1);
}

// Adding /a.prn a second time moves it back to the top instead of listing it twice. Each caption
// carries an ampersand number and a blank before the path.
TEST(RecentFiles, TheNewestIsOnTopAndAFileIsListedOnce) {
    TRecentFiles recent;
    for (const char* f : {"/a.prn", "/b.lsf", "/a.prn"})
        recent.Add(f);
    EXPECT_EQ(recent.Captions(), (QStringList{"&1 /a.prn", "&2 /b.lsf"}));
    // PathOfCaption strips the numbered prefix up to its blank and keeps any blanks inside the
    // path.
    EXPECT_EQ(TRecentFiles::PathOfCaption("&2 /my files/b.lsf"), "/my files/b.lsf");
}

namespace {

// Gives each test a fresh temporary folder with the configuration folder inside it, and a headless
// target driven by a scripted operator whose answers and log the tests set and read.
class AutomationTest : public ::testing::Test {
protected:
    QTemporaryDir root;
    tarvik::reporting::TScriptedOperator op;
    tarvik::workflows::TWorkflowViews views;
    std::unique_ptr<THeadlessTarget> target;
    std::unique_ptr<TAutomation> automation;

    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        // The variable is set before the target and automation are built, so the projects.ini and
        // ports.ini the tests write under config are the ones found.
        qputenv("TARVIK_CONFIG_DIR", (root.path() + "/config").toUtf8());
        QDir().mkpath(root.path() + "/config");
        target = std::make_unique<THeadlessTarget>(op, views);
        automation = std::make_unique<TAutomation>(*target);
    }
    void TearDown() override {
        // The automation, built over the target, is destroyed before it. The variable is then
        // cleared so it does not reach later tests.
        automation.reset();
        target.reset();
        qunsetenv("TARVIK_CONFIG_DIR");
    }
    // Writes the bytes under the temporary root, creating missing parent folders, and returns the
    // full path; a failed write fails the test without stopping it.
    QString File(const QString& name, const QByteArray& bytes) {
        const QString path = root.filePath(name);
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        return path;
    }
    // Drops the first eight characters of every Trace entry, so the tests compare only the text
    // after them.
    QStringList TraceTexts() const {
        QStringList out;
        for (const QString& t : automation->Trace)
            out << t.mid(8);
        return out;
    }
};

} // namespace

TEST_F(AutomationTest, ACommandFileQueuesItsLinesAndEachTickRunsOne) {
    const QString site1 = root.filePath("Site1");
    QDir().mkpath(site1);
    File("config/projects.ini", "[Site1]\r\nName=Site1\r\nPath=" + site1.toUtf8() + "\r\n");
    // The blank second line is skipped, so three commands are queued; FETCH all later fails.
    const QString file = File("night.cll", "PROJECT Site1\r\n\r\nSET COM3 9600\r\nFETCH all\r\n");
    ASSERT_TRUE(automation->LoadHollindeFile(file, {}));
    EXPECT_EQ(automation->CommandStringList, (QStringList{"PROJECT Site1", "SET COM3 9600", "FETCH all"}));
    EXPECT_TRUE(automation->CommandProcessingTimerEnabled);
    const QStringList trace = TraceTexts();
    EXPECT_EQ(trace.first(), " LoadHollindeFile() is adding PROJECT Site1 to the CommandStringList.");
    EXPECT_TRUE(trace.contains(" Added SET COM3 9600 to the queue"));
    EXPECT_TRUE(trace.contains(" CommandStringList[1]=SET COM3 9600"));
    EXPECT_EQ(trace.last(), " LoadHollindeFile() is setting  CommandProcessingTimer.Enabled to true");
    // A file that loads is added to the recent files list.
    EXPECT_EQ(automation->RecentFiles.Paths(), QStringList{file});

    // While ProcessingCommand is set, a tick reports Busy and runs nothing. Once it is cleared,
    // each tick runs one queued command in order.
    automation->ProcessingCommand = true;
    EXPECT_EQ(automation->CommandProcessingTimerTimer(), TAutomation::TTick::Busy);
    automation->ProcessingCommand = false;
    EXPECT_EQ(automation->CommandProcessingTimerTimer(), TAutomation::TTick::Ran);
    // PROJECT Site1 makes the project named in projects.ini active.
    EXPECT_EQ(target->Projects().ActiveProject, "Site1");
    EXPECT_EQ(automation->CommandProcessingTimerTimer(), TAutomation::TTick::Ran);
    // SET COM3 9600 puts COM3 in the address bar and 9600 in the direct speed.
    EXPECT_EQ(target->Connection().AddressBarText(), "COM3");
    EXPECT_EQ(target->Projects().CurrentProject.ComSettings.Direct.BaudRate, 9600);
    EXPECT_EQ(automation->CommandProcessingTimerTimer(), TAutomation::TTick::Ran);
    // FETCH all is counted both as failed and as rejected.
    EXPECT_EQ(automation->CommandsFailed, 1);
    EXPECT_EQ(automation->CommandsRejected, 1);
    // With the queue empty, the tick reports Stopped, turns the timer off and traces that it is
    // bailing.
    EXPECT_EQ(automation->CommandProcessingTimerTimer(), TAutomation::TTick::Stopped);
    EXPECT_FALSE(automation->CommandProcessingTimerEnabled);
    EXPECT_TRUE(TraceTexts().contains(" CommandProcessingTimerTimer is bailing"));

    // The "Reopen" menu queues the file again.
    EXPECT_TRUE(automation->OpenRecentFile(automation->RecentFiles.Captions().first()));
    // Reopening calls LoadHollindeFile again with the same path and an empty second argument, and
    // the three lines are queued afresh.
    EXPECT_EQ(TraceTexts().last(), "-7-LoadHollindeFile(" + file + ",)");
    EXPECT_EQ(automation->CommandStringList.size(), 3);
}

TEST_F(AutomationTest, FilesThatQueueNothingOrDoNotExist) {
    // An empty file, and one whose only command follows a blank first line, both load without
    // error yet queue nothing and leave the timer off.
    for (const QByteArray& text : {QByteArray(), QByteArray("\r\nPROJECT Site1\r\n")}) {
        ASSERT_TRUE(automation->LoadHollindeFile(File("empty.cll", text), {}));
        EXPECT_TRUE(automation->CommandStringList.isEmpty());
        EXPECT_FALSE(automation->CommandProcessingTimerEnabled);
    }
    // A missing file makes loading fail, while a file of an unknown kind such as .xyz still
    // returns true.
    EXPECT_FALSE(automation->LoadHollindeFile(root.filePath("missing.cll"), {}));
    EXPECT_TRUE(automation->LoadHollindeFile(File("notes.xyz", "x"), {}));
    // SETTINGS needs no arguments and succeeds. GEN 3 and a DOWNLOAD whose speed is not a number
    // both fail, and the rejected counter stands at two after these calls.
    EXPECT_TRUE(automation->ExecuteCommand("SETTINGS"));
    EXPECT_FALSE(automation->ExecuteCommand("GEN 3"));
    EXPECT_FALSE(automation->ExecuteCommand("DOWNLOAD COM2 fast"));
    EXPECT_EQ(automation->CommandsRejected, 2);
}

TEST_F(AutomationTest, ARawFileIsProcessedIntoTheProjectAndAnExistingPrnKeptWhenNotConfirmed) {
    const QString project = root.filePath("Raws");
    QDir().mkpath(project);
    // The project's settings turn off the prompt for a PRN file name and turn on the warning when
    // that name already exists, which the third load below depends on.
    File("Raws/Raws.ini",
         "[Data Processing]\r\nPrompt For PRN File Name=0\r\nWarn about PRN File Name Conflict=1\r\n");
    QString error;
    ASSERT_TRUE(target->OpenProjectFolder(project, &error)) << error.toStdString();
    ASSERT_TRUE(target->Projects().CurrentProject.Options.WarnAboutPrnFileNameConflicts);
    tarvik::sim::LoggerConfig config;
    config.channels = {1, 2};
    tarvik::sim::MemoryGenerator g(tarvik::sim::MakeHeader(config), 3);
    g.restart(QDateTime(QDate(2024, 5, 1), QTime(0, 0), Qt::UTC));
    ASSERT_TRUE(g.record(40));
    // The generator's raw text after record(40) is written with CRLF ends to a raw file outside
    // the project folder.
    const QString raw = File("elsewhere/site7.raw", (g.rawText().join("\r\n") + "\r\n").toLatin1());

    const QString format = SourceDataDir() + "/Samples/default16Ch.sff";
    // Loading the .sff file sets it as the workflow's sensor format file before the raw file is
    // loaded.
    ASSERT_TRUE(automation->LoadHollindeFile(format, {}));
    EXPECT_EQ(target->Workflow().SensorFormatFileName, format);
    ASSERT_TRUE(automation->LoadHollindeFile(raw, {}));
    // The raw load writes TXT/site7.prn in the project, named after the raw file. It begins with
    // the DATALOGGER header, holds more than 39 CRLF line ends, and marks the site download's
    // graph file as PRN.
    const QByteArray prn = ReadFileBytes(project + "/TXT/site7.prn");
    EXPECT_TRUE(prn.startsWith("\"DATALOGGER #:\"")) << prn.left(80).toStdString();
    EXPECT_GT(prn.count("\r\n"), 9 + 30);
    EXPECT_EQ(target->Workflow().State.CurrentSiteDownload->GraphFileType, "PRN");

    // The PRN is overwritten with a marker and the operator set to answer No. The third load must
    // therefore leave the marker in place, and the last logged text must be the replace question.
    WriteFileBytes(project + "/TXT/site7.prn", "kept");
    op.Answers = {false};
    ASSERT_TRUE(automation->LoadHollindeFile(raw, {}));
    EXPECT_EQ(ReadFileBytes(project + "/TXT/site7.prn"), "kept");
    ASSERT_FALSE(op.Log.empty());
    EXPECT_EQ(op.Log.back().text, "The file " + project +
                                      "/TXT/site7.prn already exists.  Would you like to "
                                      "replace the existing file?");
}

TEST(UnattendedOperator, NobodyAtTheScreenGetsTheSafeAnswerAndTheLogGetsTheText) {
    tarvik::reporting::TScriptedOperator person;
    person.Answers = {true, true};
    person.Texts = {"/chosen.lsf"};
    bool unattended = true;
    QStringList logged;
    tarvik::reporting::TUnattendedOperator op(
        person, [&] { return unattended; }, [&](const QString& t) { logged << t; });
    using tarvik::reporting::TMessageKind;
    // While the callback reports nobody at the screen, each call gets the cautious answer (No,
    // Cancel, no file, no value) without reaching the person. The yes/no and OK/cancel texts are
    // logged with that answer noted, a plain message is logged as is, and the file and value
    // requests log nothing.
    EXPECT_FALSE(op.AskYesNo(TMessageKind::Warning, "Replace it?"));
    EXPECT_FALSE(op.AskOkCancel(TMessageKind::Error, "Go on?"));
    EXPECT_FALSE(op.ChooseSaveFile("Save", "/", "a.lsf", "*.lsf"));
    EXPECT_FALSE(op.EnterValue("Year", "2026"));
    op.ShowMessage(TMessageKind::Information, "Done.");
    EXPECT_TRUE(person.Log.empty());
    EXPECT_EQ(logged, (QStringList{"Replace it? (answered No: nobody is at the screen)",
                                   "Go on? (answered Cancel: nobody is at the screen)", "Done."}));

    // Once someone is present the calls pass through to the person, who answers from Answers and
    // Texts, and both calls land in the person's log.
    unattended = false;
    EXPECT_TRUE(op.AskYesNo(TMessageKind::Warning, "Replace it?"));
    EXPECT_EQ(op.ChooseSaveFile("Save", "/", "a.lsf", "*.lsf"), "/chosen.lsf");
    EXPECT_EQ(person.Log.size(), 2u);
}

TEST_F(AutomationTest, DownloadStoresItsSpeedForTheGenerationItNames) {
    // COM2 names a device that does not exist: the connection fails at once, after the settings are taken.
    File("config/ports.ini", "[COM Ports]\r\nCOM2=" + root.filePath("no-such-tty").toUtf8() + "\r\n");
    const QString project = root.filePath("Speeds");
    QDir().mkpath(project);
    QString error;
    ASSERT_TRUE(target->OpenProjectFolder(project, &error)) << error.toStdString();
    const auto& com = target->Projects().CurrentProject.ComSettings;
    struct Case {
        const char* line;
        int direct, gen2;
        bool rejected;
    };
    // After the first line the direct speed reads 4800 and the Gen2 speed 9600. The second line's
    // lowercase gen2 leaves the Gen2 speed alone and puts 2400 in the direct setting, so the
    // generation name is matched by case. In the third line the speed is read from inside the
    // quoted address, so it is rejected and no speed changes.
    const Case cases[] = {
        {"download COM2 9600 GEN2", 4800, 9600, false},
        {"DOWNLOAD COM2 2400 gen2", 2400, 9600, false},
        {"DOWNLOAD \"Site A | 555\" 1200 GEN2", 2400, 9600, true},
    };
    for (const Case& c : cases) {
        const int rejected = automation->CommandsRejected;
        // Every case returns false whether rejected or not, since none of them connects.
        EXPECT_FALSE(automation->ExecuteCommand(c.line)) << c.line;
        EXPECT_EQ(com.Direct.BaudRate, c.direct) << c.line;
        EXPECT_EQ(com.Gen2Direct.BaudRate, c.gen2) << c.line;
        // The change in the counter shows whether this one line was rejected.
        EXPECT_EQ(automation->CommandsRejected - rejected, c.rejected ? 1 : 0) << c.line;
    }
}
