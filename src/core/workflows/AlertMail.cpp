/*
 * Mails changes in a project's site-health alerts and records what was mailed in a JSON state
 * file. It also writes scan outcomes into the project's archive. MailAlerts compares each logger's
 * current alerts from archive::SiteHealth with the "raised" entries of the state file. It mails
 * one message per condition that turned on or off, and rewrites the file atomically only when at
 * least one mail went out. A static mutex serializes calls within the process and a QLockFile
 * beside the state file serializes other processes; both the health and the state are read while
 * they are held. ArchiveScanOutcome adds a contact of the given kind under the logger that last
 * made a non-outcome contact at the site.
 */
#include "workflows/AlertMail.h"

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveStores.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>

#include <map>
#include <mutex>

namespace tarvik::workflows {

namespace {

// Written as "application" in the state file. ReadState accepts only a JSON object carrying this
// exact value.
constexpr const char* kStateApplication = "tarvik-alerts";
// Long enough for another scan's mails to go out (each has its own time-out).
constexpr int kLockWaitMs = 180000;

// The temporary folder counts as no project, just like an empty folder name.
bool KeepsHistory(const QString& projectFolder) {
    return !projectFolder.isEmpty() && QDir::cleanPath(projectFolder) != QDir::cleanPath(platform::TempDir());
}

// Joins number, description and serial with '|'. For example, number 3, description "North" and an
// empty serial give "3|North|", so loggers differing only in serial get separate entries.
QString LoggerStateKey(const archive::TLoggerKey& k) {
    return QStringLiteral("%1|%2|%3").arg(k.Number).arg(k.Description, k.Serial);
}

// The serial and site parts are added only when non-empty. For example, "logger 3 North (serial
// A1) at Hill" becomes "logger 3 North" when both are empty.
QString LoggerText(const archive::THealth& h) {
    QString text = QStringLiteral("logger %1 %2").arg(h.Logger.Key.Number).arg(h.Logger.Key.Description);
    if (!h.Logger.Key.Serial.isEmpty())
        text += QStringLiteral(" (serial %1)").arg(h.Logger.Key.Serial);
    if (!h.Site.isEmpty())
        text += QStringLiteral(" at %1").arg(h.Site);
    return text;
}

// The state as it was last written; a file that is not one is set aside (its conditions are mailed again
// rather than never) and said so.
QJsonObject ReadState(const QString& file, QStringList& failures, const QDateTime& now) {
    QFile f(file);
    // A missing file is a first run: an empty state with no failure reported.
    if (!f.exists())
        return {};
    if (!f.open(QIODevice::ReadOnly)) {
        failures << QStringLiteral("%1: %2").arg(file, f.errorString());
        return {};
    }
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(f.readAll(), &parse);
    f.close();
    if (parse.error == QJsonParseError::NoError && doc.isObject() &&
        doc.object().value("application").toString() == QLatin1String(kStateApplication))
        return doc.object();
    // The UTC time of the call is appended, so successive damaged files get distinct names and the
    // next write starts from an empty state.
    const QString aside = file + now.toUTC().toString(".'damaged'-yyyyMMddTHHmmss");
    QFile::rename(file, aside);
    failures << QStringLiteral("%1: not a state of mailed alerts (%2); kept as %3, and the conditions that hold "
                               "are mailed again")
                    .arg(file, parse.error == QJsonParseError::NoError ? QStringLiteral("not the expected content")
                                                                         : parse.errorString(),
                         aside);
    // An empty state makes every condition that now holds count as new, so each one is mailed.
    return {};
}

} // namespace

QString AlertStateFileName(const QString& projectFolder) {
    return QDir(projectFolder).filePath(QStringLiteral("alerts.json"));
}

TAlertMailResult MailAlerts(const QString& projectFolder, const QString& projectName,
                            const project::TAlertOptions& options, const reporting::TMailSettings& mail,
                            const QDateTime& now) {
    TAlertMailResult out;
    // These three cases return silently, with no failure listed.
    if (!options.Mail || !mail.Configured() || !KeepsHistory(projectFolder))
        return out;
    // A recipient set in the project's alert options overrides the one in the mail settings.
    const QString recipient = options.Recipient.isEmpty() ? mail.Recipient : options.Recipient;
    if (recipient.trimmed().isEmpty()) {
        out.Failures << QStringLiteral("No alert was mailed: neither scanner.ini nor the project's [Alerts] "
                                       "section names a recipient.");
        return out;
    }
    // A project without an archive file has nothing to tell, and none is made for it here.
    if (archive::ProjectArchiveLocation(projectFolder) == archive::ProjectArchivePath(projectFolder) &&
        !QFileInfo::exists(archive::ProjectArchivePath(projectFolder)))
        return out;
    QString error;
    auto store = archive::MakeProjectArchive(projectFolder, &error);
    if (!store || !store->Open(&error)) {
        out.Failures << QStringLiteral("No alert was mailed: %1").arg(error);
        return out;
    }

    const QString stateFile = AlertStateFileName(projectFolder);
    // Jobs of one run take turns here first; other programs through the lock file.
    static std::mutex jobs;
    // Held until the function returns, mail sending included. The mutex is static, so it is shared
    // by every call in this process.
    std::lock_guard<std::mutex> turn(jobs);
    QLockFile lock(stateFile + QStringLiteral(".lock"));
    // Only a holder that has died leaves a stale lock; a slow mail server never does.
    lock.setStaleLockTime(0);
    // Waits up to kLockWaitMs (three minutes) for another holder, then reports the lock's error
    // code and mails nothing.
    if (!lock.tryLock(kLockWaitMs)) {
        out.Failures << QStringLiteral("No alert was mailed: %1.lock is held by another scan (error %2).")
                            .arg(stateFile)
                            .arg(int(lock.error()));
        return out;
    }
    // Read under the lock: what another scan has just mailed is not mailed again.
    const int64_t nowUtc = now.toSecsSinceEpoch();
    const auto health = archive::SiteHealth(*store, nowUtc, &error, options);
    if (!error.isEmpty()) {
        out.Failures << QStringLiteral("No alert was mailed: %1").arg(error);
        return out;
    }
    // Problems reading the state are added to Failures but do not stop the mailing.
    QJsonObject state = ReadState(stateFile, out.Failures, now);
    QJsonObject loggers = state.value("loggers").toObject();
    bool changed = false;

    for (const auto& h : health) {
        const QString key = LoggerStateKey(h.Logger.Key);
        // A logger or condition missing from the state reads as an empty object, which means
        // nothing was mailed for it.
        QJsonObject logger = loggers.value(key).toObject();
        QJsonObject raised = logger.value("raised").toObject();
        // Keyed by kind: if two alerts of one logger share a kind, the later one in h.Alerts is
        // the one used.
        std::map<QString, const archive::THealthAlert*> current;
        for (const auto& a : h.Alerts)
            current[archive::AlertKindKey(a.Kind)] = &a;
        // Walks every known kind rather than only the current alerts, so a kind that was mailed
        // and no longer holds is seen as cleared.
        for (const archive::TAlertKind kind : archive::kAlertKinds) {
            const QString condition = archive::AlertKindKey(kind);
            const auto holds = current.find(condition);
            const bool wasMailed = raised.contains(condition);
            const bool isOn = holds != current.end();
            // Of the four cases, only on-but-not-mailed (an alert) and mailed-but-off (a
            // clearance) send anything.
            if (isOn == wasMailed)
                continue;
            const QString who = LoggerText(h);
            QString subject, body;
            const QString stamp = QDateTime::fromSecsSinceEpoch(nowUtc, Qt::UTC).toString(Qt::ISODate);
            if (isOn) {
                const auto& a = *holds->second;
                // The subject is the message's identifier too: the time keeps a later return of the same
                // condition from passing for this mail.
                subject = QStringLiteral("Alert: %1: %2: %3, %4")
                              .arg(projectName, who, archive::AlertKindTitle(kind), archive::UtcText(a.Utc));
                body = QStringLiteral("Project: %1 (%2)\nLogger: %3\nCondition: %4\n\n%5\n\nSeen: %6\nMailed: %7\n")
                           .arg(projectName, QDir::toNativeSeparators(projectFolder), who,
                                archive::AlertKindTitle(kind), a.Text, archive::UtcText(a.Utc), stamp);
            } else {
                // The cleared mail reuses the text and first-seen time stored when the alert was
                // mailed.
                const QJsonObject was = raised.value(condition).toObject();
                subject = QStringLiteral("Cleared: %1: %2: %3, %4")
                              .arg(projectName, who, archive::AlertKindTitle(kind), stamp);
                body = QStringLiteral("Project: %1 (%2)\nLogger: %3\nCondition: %4, no longer holds.\n\nIt was: "
                                      "%5\n\nSeen first: %6\nCleared: %7\n")
                           .arg(projectName, QDir::toNativeSeparators(projectFolder), who,
                                archive::AlertKindTitle(kind), was.value("text").toString(),
                                was.value("seen").toString(), stamp);
            }
            QString why;
            // On failure `raised` is left unchanged, so the same difference is found and mailed at
            // the next scan.
            if (!reporting::SendMail(mail, mail.Sender, recipient, subject, body, &why)) {
                // Not recorded: the next scan tries again.
                ++out.Pending;
                out.Failures << QStringLiteral("%1 (%2)").arg(why, subject);
                continue;
            }
            if (isOn) {
                ++out.Raised;
                raised[condition] = QJsonObject{{"text", holds->second->Text},
                                                {"seen", archive::UtcText(holds->second->Utc)},
                                                {"mailed", stamp}};
            } else {
                ++out.Cleared;
                raised.remove(condition);
            }
            // Set only after a successful send; a run where every mail failed leaves the file as
            // it was.
            changed = true;
        }
        // Number and description are rewritten at each scan from the current health.
        logger["number"] = h.Logger.Key.Number;
        logger["description"] = h.Logger.Key.Description;
        logger["raised"] = raised;
        // A logger with nothing raised is dropped from the file. Loggers that do not appear in the
        // health are kept as they were.
        if (raised.isEmpty())
            loggers.remove(key);
        else
            loggers[key] = logger;
    }
    if (!changed)
        return out;
    state["application"] = QString::fromLatin1(kStateApplication);
    state["loggers"] = loggers;
    // If this write fails, the mails have already gone out; because the state is unchanged, they
    // are sent again next time.
    if (!platform::WriteFileAtomically(stateFile, QJsonDocument(state).toJson(QJsonDocument::Indented), &error))
        out.Failures << QStringLiteral("The alerts just mailed could not be noted, and will be mailed again: %1")
                            .arg(error);
    return out;
}

bool ArchiveScanOutcome(const QString& projectFolder, const QString& site, const char* outcome,
                        const QDateTime& now, QString* error) {
    // Without a project or a site name there is nothing to record, which counts as success.
    if (!KeepsHistory(projectFolder) || site.isEmpty())
        return true;
    if (archive::ProjectArchiveLocation(projectFolder) == archive::ProjectArchivePath(projectFolder) &&
        !QFileInfo::exists(archive::ProjectArchivePath(projectFolder)))
        return true; // nothing ever answered here
    auto store = archive::MakeProjectArchive(projectFolder, error);
    if (!store || !store->Open(error))
        return false;
    QString e;
    std::optional<archive::TContact> newest;
    // Every logger's contacts are scanned for the newest one at this site. Errors from the listing
    // calls are gathered in `e`.
    for (const auto& l : store->Loggers(&e)) {
        for (const auto& c : store->Contacts(l.Id, &e))
            if (c.Site == site && !archive::IsScanOutcome(c) && (!newest || c.ComputerUtc >= newest->ComputerUtc)) {
                newest = c;
                // The logger key comes from the enclosing logger `l`.
                newest->Logger = l.Key;
            }
    }
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return false;
    }
    // No earlier answer at the site means no logger to file the outcome under, and nothing is
    // written.
    if (!newest)
        return true;
    // The new contact carries only the logger, kind, site and computer time; its other fields keep
    // their defaults.
    archive::TContact c;
    c.Logger = newest->Logger;
    c.Kind = QString::fromLatin1(outcome);
    c.Site = site;
    c.ComputerUtc = now.toSecsSinceEpoch();
    c.ComputerOffsetSeconds = now.offsetFromUtc();
    return store->AddContact(c, error);
}

} // namespace tarvik::workflows
