// The example systemd units of data/systemd: systemd-analyze finds nothing to say about them, as system and
// as user units, and the command their service runs is one tarvik-cli accepts and runs to the end; the same for
// the Kubernetes CronJob's container, whatever the entry point of its image.
#include "support/CliRunner.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Rewrites the two unit templates so they point at the built program, checks them with
// systemd-analyze in system and user mode, then fills in the specifiers of the service's ExecStart
// line and runs that command through RunCli.
TEST(ScheduledUnits, SystemdFindsNothingToSayAndTheServiceCommandRuns) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString units = SourceDataDir() + "/systemd";
    const QString cli = BinPath("tarvik-cli");
    // Each template is written under its own name and also linked under a @North instance name, so
    // verify checks the rewritten text while loading the unit as a concrete instance.
    for (const QString name : {"tarvik-scan@.service", "tarvik-scan@.timer"}) {
        QByteArray text = ReadFileBytes(units + "/" + name);
        ASSERT_FALSE(text.isEmpty()) << name.toStdString();
        // As installed: the program where the build put it.
        text.replace("/usr/local/bin/tarvik-cli", cli.toUtf8());
        ASSERT_TRUE(WriteFileBytes(dir.filePath(name), text));
        const QString instance = QString(name).replace("@.", "@North.");
        ASSERT_TRUE(QFile::link(dir.filePath(name), dir.filePath(instance)));
    }
    // Points XDG_RUNTIME_DIR at this folder, so the user-mode verify does not depend on the
    // session's runtime directory.
    QDir().mkpath(dir.filePath("run"));
    for (const bool user : {false, true}) {
        QProcess verify;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir.filePath("run"));
        verify.setProcessEnvironment(env);
        // Run from the temporary folder, so the bare unit names given to verify are the copies
        // written above.
        verify.setWorkingDirectory(dir.path());
        // Merges stderr into stdout, so any warning lands in `said` and fails the emptiness check
        // even when the exit code is 0.
        verify.setProcessChannelMode(QProcess::MergedChannels);
        QStringList args{"verify", "--man=no", "tarvik-scan@North.service", "tarvik-scan@North.timer"};
        if (user)
            args.prepend("--user");
        verify.start("systemd-analyze", args);
        ASSERT_TRUE(verify.waitForFinished(60000));
        const QString said = QString::fromUtf8(verify.readAll());
        EXPECT_EQ(verify.exitCode(), 0) << (user ? "user: " : "system: ") << said.toStdString();
        EXPECT_TRUE(said.trimmed().isEmpty()) << (user ? "user: " : "system: ") << said.toStdString();
    }

    // The service's command with its specifiers filled in, for a project North under a home folder.
    const QString service = QString::fromUtf8(ReadFileBytes(dir.filePath("tarvik-scan@.service")));
    // MultilineOption lets ^ and $ match at each line, and only the first ExecStart line is used.
    static const QRegularExpression execStart("^ExecStart=(.*)$", QRegularExpression::MultilineOption);
    const auto match = execStart.match(service);
    ASSERT_TRUE(match.hasMatch());
    const QString home = dir.filePath("home");
    const QString project = home + "/Loggers/North";
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(WriteFileBytes(project + "/North.ini", ""));
    ASSERT_TRUE(WriteFileBytes(project + "/nightly.cll", "GEN 2\r\n"));
    QString command = match.captured(1);
    // A path written as %h/Loggers/%i becomes `project` here, which is why the folder above was
    // created with the instance's files.
    command.replace("%h", home).replace("%i", "North").replace("${TARVIK_JOBS}", "8");
    // Splitting on single spaces means a quoted argument with a space inside would break into
    // several words.
    QStringList words = command.split(' ', Qt::SkipEmptyParts);
    // The first word must equal `cli` exactly, which proves the path replacement reached
    // ExecStart; only the remaining words go to RunCli.
    ASSERT_EQ(words.takeFirst(), cli);
    QDir().mkpath(dir.filePath("config"));
    const ProcessResult r = RunCli(words, dir.filePath("config"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

// Pulls the container's command and args out of the CronJob YAML, requires the command to name
// tarvik-cli itself, and runs the args against a temporary loggers tree.
TEST(ScheduledUnits, TheCronJobNamesItsProgramAndItsCommandRuns) {
    const QString yaml = QString::fromUtf8(ReadFileBytes(SourceDataDir() + "/kubernetes/tarvik-scan-cronjob.yaml"));
    ASSERT_FALSE(yaml.isEmpty());
    // The flow sequences of the container's command and args, as one list of words.
    auto sequence = [&](const QString& key) {
        // Only a one-line flow sequence such as `args: [a, "b"]` matches, and the capture stops at
        // the first ']'; a block-style list returns an empty list.
        const QRegularExpression re("^\\s*" + key + ":\\s*\\[([^\\]]*)\\]", QRegularExpression::MultilineOption);
        const auto m = re.match(yaml);
        QStringList words;
        if (!m.hasMatch())
            return words;
        for (QString w : m.captured(1).split(',', Qt::SkipEmptyParts)) {
            w = w.trimmed();
            // Only one pair of enclosing double quotes is stripped; a comma inside a quoted item
            // would still split it.
            if (w.startsWith('"') && w.endsWith('"'))
                w = w.mid(1, w.size() - 2);
            words << w;
        }
        return words;
    };
    const QStringList command = sequence("command");
    QStringList args = sequence("args");
    ASSERT_EQ(command.size(), 1) << "the container must name its program, not rely on the image's entry point";
    EXPECT_EQ(QFileInfo(command.first()).fileName(), "tarvik-cli");
    ASSERT_FALSE(args.isEmpty());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString project = dir.filePath("loggers/North");
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(WriteFileBytes(project + "/North.ini", ""));
    ASSERT_TRUE(WriteFileBytes(project + "/nightly.cll", "GEN 2\r\n"));
    // Every occurrence of "/loggers" is redirected, e.g. "/loggers/North" becomes the temporary
    // "loggers/North" made above.
    for (QString& a : args)
        a.replace("/loggers", dir.filePath("loggers"));
    QDir().mkpath(dir.filePath("config"));
    const ProcessResult r = RunCli(args, dir.filePath("config"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
}

} // namespace
