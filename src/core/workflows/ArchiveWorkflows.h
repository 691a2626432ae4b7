#pragma once
// The project's site history fed by the workflows: every processed download adds its readings, every
// contact that reads the clock adds a contact. The archive never costs a download: its files are written
// first, and an archive that cannot take the readings (disk full, damaged database) is reported as a
// warning while the download still counts as done.

#include "workflows/WorkflowContext.h"

#include "archive/ArchiveStore.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace tarvik::workflows {

// The data files of one processed download.
struct TArchiveFiles {
    QByteArray Prn, Min, Max, Avg;
    QString PrnName;  // where the PRN was written (for provenance); may be empty
    QString RawName;  // the raw file it was made from; may be empty
};

struct TArchiveOutcome {
    bool Ok = false;
    bool Skipped = false;   // no project folder, or no dated readings to keep
    QString Message;        // why it failed (naming the archive or the file)
    archive::TImportResult Result;
};

// Adds the readings of `files` to the archive of `projectFolder`. `source` tells which path brought them.
TArchiveOutcome ArchiveDataFiles(const QString& projectFolder, const TArchiveFiles& files, const QString& source,
                                 const QDateTime& now);
// The same for data files on disk (PRN and the companions found beside it or in the project's MIN, MAX and
// AVG folders), or a site download file (.lsf).
TArchiveOutcome ArchiveFile(const QString& projectFolder, const QString& fileName, const QString& source,
                            const QDateTime& now, const QString& rawName = {});

// The contact of a header and clock just read.
archive::TContact MakeContact(const link::TDecodedLoggerHeader& header, const QDateTime& loggerClock,
                              const QDateTime& computerNow, int utcOffsetCode, const QString& kind,
                              const QString& site);
TArchiveOutcome ArchiveContact(const QString& projectFolder, const archive::TContact& contact);

// Workflow forms: the current site download's files and clock; failures become warnings.
void ArchiveSiteDownload(TWorkflowContext& ctx, const data::TSiteDownload& site, const QString& source);
void ArchiveLoggerContact(TWorkflowContext& ctx);

// The kind of contact the workflow on its way makes ("status" unless a download or a scan says otherwise).
QString ContactKind(const TWorkflowContext& ctx);

} // namespace tarvik::workflows
