// The site download in the core against tarvik-sim on a real pty: a download writes all of its files or none.
// A cancel during the memory download and a file that cannot be written after the notepad was read leave the
// project as it was (no notepad text in NOTE that would push the next download's name on a letter).
#include "support/SimProcess.h"

#include "archive/ArchiveStore.h"
#include "link/CommunicationProgress.h"
#include "link/Connection.h"
#include "link/LoggerHWInterface.h"
#include "link/ResultCodes.h"
#include "platform/Ini.h"
#include "project/ProjectConnection.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/DownloadSite.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QRegularExpression>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <pty.h>
#include <unistd.h>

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

// A project folder and a link on the simulator's pty, set up as the window and the command line do.
struct TDownload {
    QTemporaryDir dir;
    link::TLoggerHWInterface link;
    link::TCommunicationProgress progress;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter{op};
    project::THollindeProject project;
    project::TModemService modems;
    std::unique_ptr<project::TProjectConnectionSettings> settings;
    std::unique_ptr<link::TConnectionOwner> owner;
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    int directMaster = -1;

    explicit TDownload(const QString& device, int generationIndex = 0) {
        // The direct port the set-up falls back to is a pty of our own, never the host's serial device.
        qputenv("TARVIK_CONFIG_DIR", dir.filePath("config").toUtf8());
        QDir().mkpath(dir.filePath("config"));
        int slave = -1;
        char name[64] = {};
        EXPECT_EQ(::openpty(&directMaster, &slave, name, nullptr, nullptr), 0);
        ::close(slave);
        QFile ports(dir.filePath("config/ports.ini"));
        EXPECT_TRUE(ports.open(QIODevice::WriteOnly));
        ports.write(QByteArray("[COM Ports]\r\nCOM1=") + name + "\r\n");
        ports.close();
        project.Name = "site";
        project.BaseFolder = dir.filePath("site");
        QDir().mkpath(project.BaseFolder);
        project.OpenConfigFromIni(platform::IniFile(), {}, nullptr);
        settings = std::make_unique<project::TProjectConnectionSettings>(project, &modems);
        link.SetCommunicationProgress(&progress);
        owner = std::make_unique<link::TConnectionOwner>(link, *settings);
        owner->RestoreDirectSettings();
        owner->SetGenerationSelectorIndex(generationIndex);
        owner->SetAddressBarText(device);
        EXPECT_TRUE(owner->ConnectIfNeeded());
    }
    ~TDownload() {
        owner->DisconnectIfNeeded();
        owner.reset();
        qunsetenv("TARVIK_CONFIG_DIR");
        if (directMaster >= 0) ::close(directMaster);
    }
    bool Run() {
        TWorkflowContext ctx{link, op, reporter, project, state, views, nullptr, format};
        return DownloadSiteFromLogger(ctx, 0, 100);
    }
    // The older raw download into `rawFile`.
    bool Retrieve(const QString& rawFile) {
        TWorkflowContext ctx{link, op, reporter, project, state, views, nullptr, format};
        return RetrieveDataFromLogger(ctx, rawFile);
    }
    // What a download leaves in the project; the format library (FMT) is the project's, not the download's,
    // and the site history keeps every contact with the logger, a cut-short one too.
    QStringList Files() const {
        QStringList files = FilesIn(project.BaseFolder);
        files.removeIf([](const QString& f) { return f.startsWith("FMT/") || f.startsWith("ARCHIVE/"); });
        return files;
    }
    // The downloads the site history holds: only finished ones.
    size_t ArchivedDownloads() const {
        const QString file = archive::ProjectArchivePath(project.BaseFolder);
        if (!QFileInfo::exists(file)) return 0;
        auto store = archive::MakeSqliteArchive(file);
        QString error;
        EXPECT_TRUE(store->Open(&error)) << error.toStdString();
        size_t downloads = 0;
        for (const auto& logger : store->Loggers()) downloads += store->Downloads(logger.Id).size();
        return downloads;
    }
};

// A cancel is no failure: what had been read when it came is not kept as a partial download either, also where
// whole sectors of the memory were in by then.
TEST(DownloadAllOrNone, ACancelDuringTheMemoryWritesNothing) {
    struct Case {
        const char* name;
        QStringList sim;
        int generationIndex;
        bool retrieve;       // the older raw download instead of the site download
        int sectorsBefore;   // memory downloads finished before the one the cancel comes in
    } cases[] = {
        {"one memory", {"--model", "gen1", "--pty", "--records", "400"}, 0, false, 0},
        {"after a whole sector",
         {"--model", "vd", "--pty", "--sectors", "5", "--memory-size", "2048", "--records", "700"}, 1, false, 1},
        {"raw download after a whole sector",
         {"--model", "vd", "--pty", "--sectors", "5", "--memory-size", "2048", "--records", "700"}, 1, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::SimProcess sim(c.sim);
        ASSERT_TRUE(sim.started()) << sim.error().toStdString();
        TDownload d(sim.address(), c.generationIndex);
        ASSERT_TRUE(d.project.Options.DownloadNotepadWithSiteFile);
        // Cancel as the operator would, once part of the memory is in (the 512 bytes of a notepad come first).
        int finished = 0;
        bool cancelled = false;
        d.link.OnMemDownloadProgress = [&](int size, int bytes) {
            if (size <= 512 || cancelled)
                return;
            if (bytes >= size)
                ++finished;
            else if (finished == c.sectorsBefore && bytes > size / 4) {
                cancelled = true;
                d.link.CancelCommunication();
            }
        };
        const QString elsewhere = d.dir.filePath("elsewhere/retrieved.raw");
        EXPECT_FALSE(c.retrieve ? d.Retrieve(elsewhere) : d.Run());
        EXPECT_TRUE(cancelled);
        EXPECT_TRUE(d.Files().isEmpty()) << d.Files().join(' ').toStdString();
        EXPECT_FALSE(QFileInfo::exists(elsewhere));
        EXPECT_EQ(d.ArchivedDownloads(), 0u);
        EXPECT_TRUE(d.op.Messages().isEmpty()) << d.op.Messages().join("\n").toStdString();
    }
}

TEST(DownloadAllOrNone, AFileThatCannotBeWrittenTakesTheOthersBackOut) {
    test::SimProcess sim({"--model", "gen1", "--pty", "--records", "60"});
    ASSERT_TRUE(sim.started()) << sim.error().toStdString();
    TDownload d(sim.address());
    // The CSV folder cannot be made: a file stands where it would go. The PRN and raw files come first.
    QFile blocker(d.project.BaseFolder + "/CSV");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(d.Run());
    EXPECT_EQ(d.Files(), QStringList{"CSV"});
    EXPECT_EQ(d.ArchivedDownloads(), 0u);
    ASSERT_FALSE(d.op.Messages().isEmpty());
    EXPECT_TRUE(d.op.Messages().last().contains("CSV")) << d.op.Messages().last().toStdString();

    // With the way clear, the same download writes everything, the notepad text included, under the plain name.
    ASSERT_TRUE(QFile::remove(d.project.BaseFolder + "/CSV"));
    ASSERT_TRUE(d.Run()) << d.op.Messages().join("\n").toStdString();
    const QStringList files = d.Files();
    EXPECT_EQ(files.filter(QRegularExpression("^NOTE/Site_001_.*[0-9]\\.pad$")).size(), 1) << files.join(" ").toStdString();
    EXPECT_EQ(files.filter(QRegularExpression("^SITE/Site_001_.*[0-9]\\.lsf$")).size(), 1) << files.join(" ").toStdString();
    EXPECT_EQ(d.ArchivedDownloads(), 1u);
}

}  // namespace
