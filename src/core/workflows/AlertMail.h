#pragma once
// Site health mailed to the people who look after the loggers: each condition of a logger once when it
// starts and once when it ends. What was mailed is kept in the project folder ("alerts.json"), so a condition
// that lasts is not mailed at every scan, and a mail that could not go out is tried again at the next one.
// Two scans of one project that end at once (two programs, or two jobs of one) take turns through a lock
// file beside it: a condition is never mailed twice.

#include "archive/ArchiveStore.h"
#include "project/ProjectSettings.h"
#include "reporting/Mail.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace tarvik::workflows {

struct TAlertMailResult {
    int Raised = 0, Cleared = 0; // mails sent
    int Pending = 0;             // changes whose mail failed: tried again next time
    QStringList Failures;        // why, each naming the server, the file or the archive
};

QString AlertStateFileName(const QString& projectFolder);

// Mails every change of the project's alerts since the last mail. Nothing is mailed when the project's
// alerts are off, when no mail server is set, or when the project keeps no history. Never throws.
TAlertMailResult MailAlerts(const QString& projectFolder, const QString& projectName,
                            const project::TAlertOptions& options, const reporting::TMailSettings& mail,
                            const QDateTime& now);

// Keeps how a scan of `site` ended (archive::kScanAnswered, kScanNoAnswer, kScanIncomplete) with the logger
// that last answered there; a site that never answered has no logger to keep it with. False with *error when
// the archive refused it.
bool ArchiveScanOutcome(const QString& projectFolder, const QString& site, const char* outcome,
                        const QDateTime& now, QString* error);

} // namespace tarvik::workflows
