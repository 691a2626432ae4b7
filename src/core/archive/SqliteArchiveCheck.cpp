// Whether an archive file is sound, before anything is written into it.
#include "archive/SqliteArchiveStore.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sqlite3.h>

namespace tarvik::archive {

namespace {
// A day: damage that leaves the file's size and time as they were (a failing disk) is found within it.
constexpr int64_t kRecheckSeconds = 24 * 3600;

QByteArray StampOf(const QString& file) {
    const QFileInfo info(file);
    return QByteArray::number(info.size()) + ' ' +
           QByteArray::number(info.lastModified().toMSecsSinceEpoch());
}

// "ok", or SQLite's list of what is wrong; empty when the check itself failed (*failure says why, *busy
// whether only because another connection held the file).
QString RunCheck(sqlite3* db, const char* pragma, QString* failure, bool* busy = nullptr) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(db, pragma, -1, &s, nullptr) != SQLITE_OK) {
        *failure = QString::fromUtf8(sqlite3_errmsg(db));
        return {};
    }
    QStringList lines;
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        lines << QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)));
    if (rc != SQLITE_DONE) {
        *failure = QString::fromUtf8(sqlite3_errmsg(db));
        if (busy)
            *busy = rc == SQLITE_BUSY || rc == SQLITE_LOCKED;
    }
    sqlite3_finalize(s);
    return rc == SQLITE_DONE ? lines.join('\n') : QString();
}
} // namespace

bool TSqliteArchiveStore::CheckIntegrity(QString* report) {
    if (!db_) {
        if (report)
            *report = file_ + ": the archive is not open";
        return false;
    }
    QString failure;
    bool busy = false;
    const QString result = RunCheck(db_, "PRAGMA integrity_check(100)", &failure, &busy);
    const bool sound = failure.isEmpty() && result == QLatin1String("ok");
    if (report)
        *report = sound  ? file_ + ": ok"
                  : busy ? file_ + ": could not be checked (" + failure + ")"
                         : file_ + ": damaged: " + (failure.isEmpty() ? result : failure);
    if (sound)
        StampSound();
    return sound;
}

bool TSqliteArchiveStore::EnsureSound(QString* error) {
    QFile stampFile(SoundStampFile());
    if (stampFile.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = stampFile.readAll().trimmed().split('\n');
        const int64_t checked = parts.size() == 2 ? parts[1].toLongLong() : 0;
        const int64_t now = QDateTime::currentSecsSinceEpoch();
        if (parts.size() == 2 && parts[0] == StampOf(file_) && checked <= now && now - checked < kRecheckSeconds)
            return true;
    }
    QString failure;
    bool busy = false;
    const QString result = RunCheck(db_, "PRAGMA quick_check(20)", &failure, &busy);
    if (busy) {
        // Not a finding about the file: nothing is written this time, and nothing is called damaged.
        if (error)
            *error = file_ + ": could not be checked before writing (" + failure + ")";
        return false;
    }
    if (!failure.isEmpty() || result != QLatin1String("ok")) {
        if (error)
            *error = file_ + ": the archive is damaged, nothing was written to it (" +
                     (failure.isEmpty() ? QString(result).replace('\n', QLatin1String("; ")) : failure) +
                     "). tarvik-cli archive check lists what is wrong; restore the file from a backup.";
        return false;
    }
    StampSound();
    return true;
}

void TSqliteArchiveStore::StampSound() {
    // Written after every write of ours: the next opening need not read the whole file again.
    QSaveFile out(SoundStampFile());
    if (!out.open(QIODevice::WriteOnly))
        return;
    out.write(StampOf(file_) + '\n' + QByteArray::number(QDateTime::currentSecsSinceEpoch()) + '\n');
    out.commit();
}

} // namespace tarvik::archive
