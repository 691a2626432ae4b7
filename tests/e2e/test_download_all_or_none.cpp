// The site download in the core against tarvik-sim on a real pty: a download writes all of its files or none.
// A cancel during the memory download and a file that cannot be written after the notepad was read leave the
// project as it was (no notepad text in NOTE that would push the next download's name on a letter).
#include "support/SimProcess.h"

#include "link/CommunicationProgress.h"
#include "link/LinkSettings.h"
#include "link/LoggerHWInterface.h"
#include "link/ResultCodes.h"
#include "platform/Ini.h"
#include "platform/SerialPort.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/DownloadSite.h"

#include <QDirIterator>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::workflows;

namespace {

QStringList FilesIn(const QString& folder) {
    QStringList files;
    for (QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories); it.hasNext();)
        files << QDir(folder).relativeFilePath(it.next());
    files.sort();
    return files;
}

struct TDownload {
    QTemporaryDir dir;
    platform::SerialPort port;
    link::TLoggerHWInterface link;
    link::TCommunicationProgress progress;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter{op};
    project::THollindeProject project;
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;

    explicit TDownload(const QString& device) : port(device, 4800) {
        project.Name = "site";
        project.BaseFolder = dir.path();
        project.OpenConfigFromIni(platform::IniFile(), {}, nullptr);
        QString why;
        EXPECT_EQ(port.Open(&why), platform::PortOpenStatus::Ok) << why.toStdString();
        link.SetCommunicationProgress(&progress);
        link.SetPort(&port);
        link.Initialize();
        link::ApplyLinkSettings(link, link::DefaultLinkSettings(link::ConnectionKind::Direct, 1));
    }
    bool Run() {
        TWorkflowContext ctx{link, op, reporter, project, state, views, nullptr, format};
        return DownloadSiteFromLogger(ctx, 0, 100);
    }
};

TEST(DownloadAllOrNone, ACancelDuringTheMemoryWritesNothing) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "400"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TDownload d(sim.address());
    ASSERT_TRUE(d.project.Options.DownloadNotepadWithSiteFile);
    // Cancel as the operator would, once part of the memory is in.
    d.link.OnMemDownloadProgress = [&](int size, int bytes) {
        if (bytes > size / 4) d.link.CancelCommunication();
    };
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(FilesIn(d.dir.path()), QStringList{});
    EXPECT_TRUE(d.op.Messages().isEmpty()) << d.op.Messages().join("\n").toStdString();
}

TEST(DownloadAllOrNone, AFileThatCannotBeWrittenTakesTheOthersBackOut) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "60"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TDownload d(sim.address());
    // The CSV folder cannot be made: a file stands where it would go. The PRN and raw files come first.
    QFile blocker(d.dir.filePath("CSV"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(FilesIn(d.dir.path()), QStringList{"CSV"});
    ASSERT_FALSE(d.op.Messages().isEmpty());
    EXPECT_TRUE(d.op.Messages().last().contains("CSV")) << d.op.Messages().last().toStdString();

    // With the way clear, the same download writes everything, the notepad text included, under the plain name.
    ASSERT_TRUE(QFile::remove(d.dir.filePath("CSV")));
    ASSERT_TRUE(d.Run()) << d.op.Messages().join("\n").toStdString();
    const QStringList files = FilesIn(d.dir.path());
    EXPECT_EQ(files.filter(QRegularExpression("^NOTE/Site_001_.*[0-9]\\.pad$")).size(), 1) << files.join(" ").toStdString();
    EXPECT_EQ(files.filter(QRegularExpression("^SITE/Site_001_.*[0-9]\\.lsf$")).size(), 1) << files.join(" ").toStdString();
}

}  // namespace
