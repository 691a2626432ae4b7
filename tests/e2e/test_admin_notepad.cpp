// The admin notepad workflow through the core on the simulator's pty, and through tarvik-cli: questions
// first, refusal of what cannot fit, the text and log read back as written.
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "platform/SerialPort.h"
#include "platform/TextFile.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "support/CliRunner.h"
#include "support/SimProcess.h"
#include "workflows/AdminNotepad.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik;
using tarvik::test::SimProcess;

namespace {

// Opens the simulator's pseudo-terminal at 115200 baud and sets the link up for generation 2 with
// the direct-connection defaults. It then builds a workflow context from the scripted operator,
// its reporter and an empty project, state, views and format.
struct CoreRun {
    explicit CoreRun(const SimProcess& sim) {
        port = std::make_unique<platform::SerialPort>(sim.address(), 115200);
        QString why;
        // A failed open is only recorded here; each test asserts `open` before any workflow runs.
        open = port->Open(&why) == platform::PortOpenStatus::Ok;
        link.SetPort(port.get());
        link.Initialize();
        link.SetGeneration(2);
        link::ApplyLinkSettings(link, link::DefaultLinkSettings(link::ConnectionKind::Direct, 2));
        // Every retry question is answered no, so a failed step is not tried again.
        ctx.ShouldRetry = [](const QString&) { return false; };
    }
    std::pair<QByteArray, QByteArray> Read(int blockSize = 16) {
        QByteArray text, log;
        // EXPECT rather than ASSERT: a failed read still returns its (possibly empty) arrays, and
        // the workflow's failure text is printed with it.
        EXPECT_TRUE(workflows::ReadAdminNotepadFromLogger(ctx, blockSize, text, log)) << ctx.LastFailure.toStdString();
        return {text, log};
    }
    std::unique_ptr<platform::SerialPort> port;
    link::TLoggerHWInterface link;
    bool open = false;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter{op};
    project::THollindeProject project;
    workflows::TWorkflowState state;
    workflows::TWorkflowViews views;
    data::TQKSensorFormat format;
    // The members are built in declaration order, so link, op, reporter and the rest exist before
    // this context takes references to them. The same holds for reporter, which takes op.
    workflows::TWorkflowContext ctx{link, op, reporter, project, state, views, nullptr, format};
};

}  // namespace

// Runs the three workflows against one simulated vd logger with 20 records. The scripted
// operator's Answers and Log carry the test from step to step, so each step sets Answers before
// its call and clears Log when it counts questions from zero.
TEST(AdminNotepadWorkflow, AsksBeforeWritingAndClearingAndRefusesWhatCannotFit) {
    SimProcess sim({"--model", "vd", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    CoreRun run(sim);
    ASSERT_TRUE(run.open);

    const QStringList text{"calibrated 2026-05-02", "checked"}, log{"visit 1", "visit 2: battery"};
    // Declined: the logger keeps what it had.
    run.op.Answers = {true};
    // The first write is answered yes and stores the text and log; the second is answered no.
    ASSERT_TRUE(workflows::WriteAdminNotepadToLogger(run.ctx, 16, text, log, true));
    run.op.Answers = {false};
    EXPECT_FALSE(workflows::WriteAdminNotepadToLogger(run.ctx, 16, {"other"}, {}, true));
    // A declined question is not a failure: the write returns false and leaves LastFailure empty.
    EXPECT_TRUE(run.ctx.LastFailure.isEmpty()) << run.ctx.LastFailure.toStdString();
    // One question for each of the two writes; the second is the yes/no write question.
    ASSERT_EQ(run.op.Log.size(), 2u);
    EXPECT_EQ(run.op.Log[1].text, workflows::kAdminNotepadWriteQuestion);
    EXPECT_EQ(run.op.Log[1].type, reporting::TScriptedOperator::Entry::YesNo);
    // Read with another block size than written: the same text and log.
    for (int block : {16, 40}) {
        const auto [gotText, gotLog] = run.Read(block);
        EXPECT_EQ(gotText, "calibrated 2026-05-02\nchecked\n") << block;
        EXPECT_EQ(gotLog, "visit 1\nvisit 2: battery\n") << block;
    }

    // 65536 bytes together are refused with the sizes, after the question and before anything is sent.
    run.op.Log.clear();
    run.op.Answers = {true};
    // Each line is 32767 characters plus its line feed, so text and log are 32768 bytes each:
    // 65536 together, one over 65535.
    const QStringList big(2, QString(32767, 'x'));  // 2 x 32768 bytes with their line feeds
    EXPECT_FALSE(workflows::WriteAdminNotepadToLogger(run.ctx, 16, big.mid(0, 1), big.mid(1), true));
    // Two entries: the write question, then the refusal, which gives the total and both parts.
    ASSERT_EQ(run.op.Log.size(), 2u);
    EXPECT_EQ(run.op.Log[1].text,
              "The admin notepad can only hold 65535 bytes of data.  Please reduce the size and try again.  The "
              "Notepad and log are 65536 bytes.  There is 32768 bytes in the admin notepad and 32768 bytes in the "
              "admin notepad log.");
    // The earlier text is still there, so nothing of the refused write reached the logger.
    EXPECT_EQ(run.Read().first, "calibrated 2026-05-02\nchecked\n");

    // Clear: declined keeps, accepted erases.
    run.op.Log.clear();
    // The first clear takes the false answer and keeps the text; the second takes true.
    run.op.Answers = {false, true};
    EXPECT_FALSE(workflows::ClearAdminNotepadInLogger(run.ctx, true));
    EXPECT_EQ(run.Read().first, "calibrated 2026-05-02\nchecked\n");
    EXPECT_TRUE(workflows::ClearAdminNotepadInLogger(run.ctx, true));
    // Log was cleared above, so entry 0 is the question of the declined clear.
    EXPECT_EQ(run.op.Log[0].text, workflows::kAdminNotepadClearQuestion);
    // After clearing, both the text and the log read back empty.
    EXPECT_EQ(run.Read(), (std::pair<QByteArray, QByteArray>{}));
}

TEST(AdminNotepadWorkflow, CommandLineAsksThroughTheSameWorkflow) {
    SimProcess sim({"--model", "rb", "--pty", "--records", "20"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    QTemporaryDir dir;
    QString error;
    ASSERT_TRUE(platform::WriteTextLines(dir.filePath("text.txt"), {"first site visit"}, &error));
    // Every call goes to generation 2 at the simulator's address and uses the temporary folder's
    // config directory.
    auto cli = [&](const QStringList& args) {
        return test::RunCli(QStringList{"--generation", "2", "--address", sim.address()} + args,
                            dir.filePath("config"));
    };
    const QStringList write{"admin-notepad", "write", "--text", dir.filePath("text.txt")};
    // Without a terminal the question is answered no: nothing is written.
    test::ProcessResult r = cli(write);
    // Exit code 5 with "not confirmed" means the write was declined; the read that follows shows
    // both sections empty.
    EXPECT_EQ(r.exitCode, 5) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains("not confirmed")) << r.err.toStdString();
    r = cli({"admin-notepad", "read"});
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(r.out, "[Text]\n[Log]\n");

    r = cli(QStringList{"--yes"} + write);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = cli({"admin-notepad", "read"});
    EXPECT_EQ(r.out, "[Text]\nfirst site visit\n[Log]\n");

    // Clear follows the same rule: exit 5 without --yes, 0 with it.
    EXPECT_EQ(cli({"admin-notepad", "clear"}).exitCode, 5);
    ASSERT_EQ(cli({"--yes", "admin-notepad", "clear"}).exitCode, 0);
    EXPECT_EQ(cli({"admin-notepad", "read"}).out, "[Text]\n[Log]\n");

    // Too big for the logger: refused before it is called, with the sizes.
    ASSERT_TRUE(platform::WriteTextLines(dir.filePath("big.txt"), {QString(65535, 'x')}, &error));
    r = cli({"--yes", "admin-notepad", "write", "--text", dir.filePath("big.txt")});
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("The Notepad and log are 65536 bytes.")) << r.err.toStdString();
}
