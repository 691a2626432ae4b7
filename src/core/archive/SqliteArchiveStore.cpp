/*
 * Keeps a logger readings archive in an SQLite file. Open prepares the connection: it makes a new
 * file's tables under a write lock, checks that the file is this program's and of a schema version
 * it reads, switches to the WAL journal and runs any migrations. ImportDownload and AddContact
 * call EnsureSound first, then write inside one BEGIN IMMEDIATE transaction that resolves the
 * logger through LoggerId, and call StampSound after the commit. The other methods read loggers,
 * channels, downloads, provenance runs, contacts, events, conflicts and readings through Stmt and
 * Rows. All of them share db_ (null while not open), file_ and version_.
 */
#include "archive/SqliteArchiveStore.h"

#include "archive/ArchiveSchema.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tarvik::archive {

// Returns false for NaN, for infinities and for any product whose magnitude reaches 9.2e18, just
// under the int64 limit of about 9.22e18, so llround cannot overflow. llround rounds halves away
// from zero: a product of 2.5 becomes 3 and -2.5 becomes -3.
bool ScaledValue(double value, int64_t* scaled) {
    const double s = value * double(kValueScale);
    if (!std::isfinite(s) || std::fabs(s) >= 9.2e18)
        return false;
    *scaled = std::llround(s);
    return true;
}

// The return after the switch handles an integer read back from the file that matches no
// enumerator, and answers "PRN".
QString SeriesKindName(TSeriesKind kind) {
    switch (kind) {
    case TSeriesKind::Prn:
        return QStringLiteral("PRN");
    case TSeriesKind::Min:
        return QStringLiteral("MIN");
    case TSeriesKind::Max:
        return QStringLiteral("MAX");
    case TSeriesKind::Avg:
        return QStringLiteral("AVG");
    }
    return QStringLiteral("PRN");
}

// A kind outside the enum gives an empty name.
QString EventKindName(TEventKind kind) {
    switch (kind) {
    case TEventKind::PowerInterruption:
        return QStringLiteral("power interruption");
    case TEventKind::ClockReset:
        return QStringLiteral("clock reset");
    case TEventKind::FutureReading:
        return QStringLiteral("readings in the future");
    }
    return {};
}

// The archive's fixed place is ARCHIVE/readings.sqlite under the project folder.
QString ProjectArchivePath(const QString& projectFolder) {
    return QDir(projectFolder).filePath(QStringLiteral("ARCHIVE/readings.sqlite"));
}

// The store comes back unopened: nothing reads or writes until its Open succeeds.
std::unique_ptr<TArchiveStore> MakeSqliteArchive(const QString& fileName) {
    return std::make_unique<TSqliteArchiveStore>(fileName);
}

// A prepared statement, finalized with its scope.
class TSqliteArchiveStore::Stmt {
public:
    // Keeps the prepare result instead of failing. A failed prepare leaves s_ null and ok() false,
    // so the callers here test ok() before they bind or step.
    Stmt(sqlite3* db, const char* sql) : db_(db) {
        prepared_ = sqlite3_prepare_v2(db, sql, -1, &s_, nullptr);
    }
    // sqlite3_finalize on a null statement does nothing, so a failed prepare needs no special
    // case.
    ~Stmt() { sqlite3_finalize(s_); }
    // A copy would finalize the same handle a second time.
    Stmt(const Stmt&) = delete;
    Stmt& operator=(const Stmt&) = delete;
    // Both parts are needed: prepare can answer SQLITE_OK with a null statement when the SQL holds
    // no statement.
    bool ok() const { return prepared_ == SQLITE_OK && s_; }
    sqlite3_stmt* get() const { return s_; }
    // The binds return the statement so they chain. Parameter indices start at 1, as in SQLite.
    Stmt& bind(int i, int64_t v) {
        sqlite3_bind_int64(s_, i, v);
        return *this;
    }
    Stmt& bind(int i, double v) {
        sqlite3_bind_double(s_, i, v);
        return *this;
    }
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, because u is destroyed when bind
    // returns.
    Stmt& bind(int i, const QString& v) {
        const QByteArray u = v.toUtf8();
        sqlite3_bind_text(s_, i, u.constData(), int(u.size()), SQLITE_TRANSIENT);
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int step() { return rc_ = sqlite3_step(s_); }
    // Lets the statement run again from its start. Clearing the bindings sets every parameter to
    // NULL, so no value from the previous round carries over.
    void reset() {
        sqlite3_reset(s_);
        sqlite3_clear_bindings(s_);
    }
    int64_t i64(int c) const { return sqlite3_column_int64(s_, c); }
    double dbl(int c) const { return sqlite3_column_double(s_, c); }
    // The length comes from column_bytes, read after column_text as SQLite orders it. A NULL
    // column gives an empty string.
    QString text(int c) const {
        return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(s_, c)),
                                 sqlite3_column_bytes(s_, c));
    }
    // Reports the code of the last step. It is SQLITE_OK if the statement was never stepped, which
    // Rows treats as a failure.
    int rc() const { return rc_; }

private:
    sqlite3* db_;
    sqlite3_stmt* s_ = nullptr;
    int prepared_ = SQLITE_OK;
    int rc_ = SQLITE_OK; // of the last step
};

// Only the name is kept: db_ stays null until Open.
TSqliteArchiveStore::TSqliteArchiveStore(QString fileName) : file_(std::move(fileName)) {}

// close_v2 lets the connection close even while statements are still live; it finishes once they
// are finalized.
TSqliteArchiveStore::~TSqliteArchiveStore() {
    if (db_)
        sqlite3_close_v2(db_);
}

// Adds the connection's last error message when it is open. It must be called right after the
// failing call, before another call replaces that message.
QString TSqliteArchiveStore::Fail(const QString& what) const {
    return file_ + ": " + what +
           (db_ ? QStringLiteral(" (") + QString::fromUtf8(sqlite3_errmsg(db_)) + ")" : QString());
}

// Runs one or more statements. On failure, SQLite's message goes into the error and is freed
// afterwards, and a missing message reads "database error".
bool TSqliteArchiveStore::Exec(const QString& sql, QString* error) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.toUtf8().constData(), nullptr, nullptr, &message) == SQLITE_OK)
        return true;
    if (error)
        *error = file_ + ": " + QString::fromUtf8(message ? message : "database error");
    sqlite3_free(message);
    return false;
}

// Opens a second connection to the same file, with its own Open, so reading does not share this
// connection's transactions. Returns null when this store is not open or the second open fails,
// and that error is dropped.
std::unique_ptr<TArchiveStore> TSqliteArchiveStore::OpenReader() {
    if (!db_)
        return nullptr;
    auto reader = std::make_unique<TSqliteArchiveStore>(file_);
    if (!reader->Open(nullptr))
        return nullptr;
    return reader;
}

// query_only makes the connection refuse any change from then on. Returns false when the store is
// not open.
bool TSqliteArchiveStore::RefuseWrites(QString* error) {
    return db_ && Exec(QStringLiteral("PRAGMA query_only=1"), error);
}

// Connections that find the file new at once: the first to take the write lock makes the tables, the
// others find them made. The file is never removed on failure: another connection may hold it already, and
// an empty file is simply new again next time.
bool TSqliteArchiveStore::CreateSchemaOnce(QString* why) {
    // BEGIN IMMEDIATE takes the write lock at once, waiting up to the busy timeout while another
    // connection holds it.
    bool ok = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    if (ok) {
        Stmt tables(db_, "SELECT count(*) FROM sqlite_master");
        ok = tables.ok() && tables.step() == SQLITE_ROW;
        // The count is repeated under the lock: another connection may have made the tables
        // between Open's count and this lock, and then nothing is made twice.
        if (ok && tables.i64(0) == 0)
            for (const QString& s : ArchiveSchemaStatements(SqliteDialect()))
                ok = ok && sqlite3_exec(db_, s.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ok = ok && sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    // The message is read before ROLLBACK can replace it. ROLLBACK without an open transaction
    // only fails quietly.
    if (!ok) {
        *why = QString::fromUtf8(sqlite3_errmsg(db_));
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    return ok;
}

bool TSqliteArchiveStore::Open(QString* error) {
    // Each failure closes and clears db_, so a failed Open leaves the store not open and later
    // writes refuse at once.
    auto fail = [&](const QString& why) {
        if (error)
            *error = file_ + ": " + why;
        if (db_) {
            sqlite3_close_v2(db_);
            db_ = nullptr;
        }
        return false;
    };
    const QFileInfo info(file_);
    // For example a folder with the archive's name.
    if (info.exists() && !info.isFile())
        return fail(QStringLiteral("is not a file"));
    // Missing or empty: a new archive, which other connections may be making at this moment too.
    const bool fresh = !info.exists() || info.size() == 0;
    if (fresh && !QDir().mkpath(info.absolutePath()))
        return fail(QStringLiteral("the folder could not be created"));
    // CREATE is asked only for a missing or empty file. A file that vanishes after the check then
    // gives an error instead of a new empty archive. NOMUTEX leaves the connection unserialized,
    // so two threads must not use it at once.
    const int flags = SQLITE_OPEN_READWRITE | (fresh ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX;
    // open_v2 can set db_ even when it fails; fail then closes it. db_ stays null only when SQLite
    // could not allocate.
    if (sqlite3_open_v2(QFile::encodeName(file_).constData(), &db_, flags, nullptr) != SQLITE_OK)
        return fail(QStringLiteral("could not be opened (%1)")
                        .arg(db_ ? QString::fromUtf8(sqlite3_errmsg(db_)) : QStringLiteral("out of memory")));
    // A lock held by another connection is waited on for up to ten seconds before SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 10000);
    // Primary result codes only, so sqlite3_errcode compares directly with SQLITE_BUSY,
    // SQLITE_LOCKED and SQLITE_NOTADB.
    sqlite3_extended_result_codes(db_, 0);

    // Read-only checks first: a file that is not ours must come out of this unchanged.
    int64_t tableCount = 0;
    {
        // The first read of the file's header and schema: a file that is not a database fails here
        // with SQLITE_NOTADB.
        Stmt tables(db_, "SELECT count(*) FROM sqlite_master");
        if (!tables.ok() || tables.step() != SQLITE_ROW) {
            const int rc = sqlite3_errcode(db_);
            if (rc == SQLITE_NOTADB)
                return fail(QStringLiteral("is not a readings archive (not an SQLite database, or damaged)"));
            return fail(QStringLiteral("is damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        }
        tableCount = tables.i64(0);
    }
    // No table yet: new, or the creation of a connection that was killed part way was rolled back.
    QString why;
    // For an existing file as well, not only a fresh one: tableCount decides.
    if (tableCount == 0 && !CreateSchemaOnce(&why))
        return fail(QStringLiteral("the new archive could not be made (%1)").arg(why));
    // The statements end before the journal mode changes, which no open statement allows.
    {
        // Without an archive_meta table the prepare fails, and the file is reported as another
        // program's.
        Stmt meta(db_, "SELECT key, value FROM archive_meta");
        QString application, versionText;
        if (meta.ok()) {
            while (meta.step() == SQLITE_ROW) {
                if (meta.text(0) == QLatin1String("application"))
                    application = meta.text(1);
                else if (meta.text(0) == QLatin1String("schema_version"))
                    versionText = meta.text(1);
            }
            // The scan stopped on an error rather than at its end.
            if (meta.rc() != SQLITE_DONE)
                return fail(QStringLiteral("is damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
        }
        if (!meta.ok() || application != QLatin1String(kArchiveApplication))
            return fail(QStringLiteral("is not a readings archive (it belongs to another program)"));
        bool number = false;
        // For example "abc" is not a number and "0" is below 1: both report the file damaged.
        version_ = versionText.toInt(&number);
        if (!number || version_ < 1)
            return fail(QStringLiteral("is damaged (schema version \"%1\")").arg(versionText));
        if (version_ > kArchiveSchemaVersion)
            return fail(
                QStringLiteral("was written by a newer version of the program (schema %1, this one reads %2)")
                    .arg(version_)
                    .arg(kArchiveSchemaVersion));
        // A whole integrity check would read every page; the schema pages are what opening relies on.
        Stmt schema(db_, "SELECT count(*) FROM loggers");
        // Reading the loggers table touches the schema pages that opening relies on.
        if (!schema.ok() || schema.step() != SQLITE_ROW)
            return fail(QStringLiteral("is damaged (%1)").arg(QString::fromUtf8(sqlite3_errmsg(db_))));
    }
    // Going over to the WAL journal needs the file to itself for a moment, and SQLite answers "locked" at once
    // instead of waiting: connections opening a new archive together take turns here.
    bool wal = false;
    QString walError;
    // Retries every 5 ms for up to 10 seconds, and only while the answer is busy or locked; any
    // other error ends the loop after its first attempt.
    for (QDeadlineTimer deadline(10000);;) {
        wal = Exec(QStringLiteral("PRAGMA journal_mode=WAL"), &walError);
        const int rc = sqlite3_errcode(db_);
        if (wal || (rc != SQLITE_BUSY && rc != SQLITE_LOCKED) || deadline.hasExpired())
            break;
        QThread::msleep(5);
    }
    if (!wal && error)
        *error = walError;
    // With WAL, synchronous=NORMAL skips a sync at each commit: the file stays consistent, but the
    // last commits can be lost on power failure. A negative cache_size counts KiB, here 4096 KiB.
    if (!wal || !Exec(QStringLiteral("PRAGMA synchronous=NORMAL"), error) ||
        !Exec(QStringLiteral("PRAGMA cache_size=-4096"), error)) {
        // Closed directly: the error is already set.
        sqlite3_close_v2(db_);
        db_ = nullptr;
        return false;
    }
    // The migrations are walked once, in list order. After each applied step version_ grows, so a
    // later entry starting at the new version also runs. From version 1 with steps 1→2 and 2→3
    // listed in that order, both run and version_ ends at 3.
    for (const auto& m : ArchiveMigrations()) {
        if (m.From != version_)
            continue;
        QString e;
        // Each step has its own transaction. A failing step is rolled back alone, and the steps
        // committed before it stay.
        bool ok = Exec(QStringLiteral("BEGIN IMMEDIATE"), &e);
        for (const QString& s : MigrationStatements(m, SqliteDialect()))
            ok = ok && Exec(s, &e);
        ok = ok && Exec(QStringLiteral("COMMIT"), &e);
        if (!ok) {
            Exec(QStringLiteral("ROLLBACK"), nullptr);
            return fail(QStringLiteral("could not be upgraded from schema %1: %2").arg(version_).arg(e));
        }
        ++version_;
    }
    return true;
}

// A logger with a known serial is its number and serial: its description is a name people change, and a
// changed one must not split its history. An older archive may hold one logger under several descriptions;
// its row of this description is kept if there is one, else its newest row takes the new description.
// Without a serial, number and description stay the key: loggers left on their factory number must not
// share one history. Called inside the caller's write transaction, so no other writer comes between the
// look-up and the insert.
std::optional<int64_t> TSqliteArchiveStore::LoggerId(const TLoggerKey& key, QString* error) {
    // Fail reads the connection's message, so each use follows the failing call directly.
    auto fail = [&]() -> std::optional<int64_t> {
        if (error)
            *error = Fail(QStringLiteral("the logger could not be stored"));
        return std::nullopt;
    };
    // Surrounding spaces are dropped, so "Pump 2 " and "Pump 2" are the same description.
    const QString description = key.Description.trimmed();
    if (!key.SerialKnown()) {
        // A row that conflicts is left as it is. The select then returns the id stored for these
        // three values, whether it was just inserted or already there.
        Stmt ins(db_, "INSERT INTO loggers (number, description, serial) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
        Stmt sel(db_, "SELECT id FROM loggers WHERE number = ? AND description = ? AND serial = ?");
        if (!ins.ok() || !sel.ok())
            return fail();
        ins.bind(1, int64_t(key.Number)).bind(2, description).bind(3, key.Serial);
        if (ins.step() != SQLITE_DONE)
            return fail();
        sel.bind(1, int64_t(key.Number)).bind(2, description).bind(3, key.Serial);
        if (sel.step() != SQLITE_ROW)
            return fail();
        return sel.i64(0);
    }
    // Newest first: the first row seen is the newest of this number and serial.
    Stmt sel(db_, "SELECT id, description FROM loggers WHERE number = ? AND serial = ? ORDER BY id DESC");
    if (!sel.ok())
        return fail();
    sel.bind(1, int64_t(key.Number)).bind(2, key.Serial);
    std::optional<int64_t> newest, same;
    int rc;
    // For example, rows id 7 "Tank" and id 4 "Well" with the description "Well" return 4. With
    // "Pond", row 7 is renamed to "Pond" and 7 is returned.
    while ((rc = sel.step()) == SQLITE_ROW) {
        if (!newest)
            newest = sel.i64(0);
        if (!same && sel.text(1) == description)
            same = sel.i64(0);
    }
    // The scan ended on an error, not at its end.
    if (rc != SQLITE_DONE)
        return fail();
    if (same)
        return same;
    if (newest) {
        Stmt upd(db_, "UPDATE loggers SET description = ? WHERE id = ?");
        if (!upd.ok())
            return fail();
        upd.bind(1, description).bind(2, *newest);
        if (upd.step() != SQLITE_DONE)
            return fail();
        return newest;
    }
    Stmt ins(db_, "INSERT INTO loggers (number, description, serial) VALUES (?, ?, ?)");
    if (!ins.ok())
        return fail();
    ins.bind(1, int64_t(key.Number)).bind(2, description).bind(3, key.Serial);
    if (ins.step() != SQLITE_DONE)
        return fail();
    // A first row for this number and serial: its id is the row id SQLite just assigned.
    return int64_t(sqlite3_last_insert_rowid(db_));
}

// Any failure returns nullopt with the error set, and nothing of the download stays in the file.
std::optional<TImportResult> TSqliteArchiveStore::ImportDownload(const TDownloadReadings& d,
                                                                 int64_t importedUtc, QString* error) {
    if (!db_) {
        if (error)
            *error = file_ + ": the archive is not open";
        return std::nullopt;
    }
    // Checked before the write lock, so a damaged file is refused before anything is written.
    if (!EnsureSound(error))
        return std::nullopt;
    QString e;
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), &e)) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    // Whatever way the import ends before its commit (a failure, an exception), the transaction goes.
    struct Rollback {
        // Armed from BEGIN until COMMIT succeeds. A failed COMMIT or an exception leaves it armed,
        // and the destructor rolls back.
        TSqliteArchiveStore* store;
        bool open = true;
        ~Rollback() {
            if (open)
                store->Exec(QStringLiteral("ROLLBACK"), nullptr);
        }
    } rollback{this};
    TImportResult result;
    // Returns false with e set. failed() builds e through Fail right after the failing call.
    auto body = [&]() -> bool {
        const auto logger = LoggerId(d.Logger, &e);
        if (!logger)
            return false;
        auto failed = [&](const char* what) {
            e = Fail(QString::fromLatin1(what));
            return false;
        };
        // Series ids; names and units follow the newest download.
        std::vector<int64_t> series(d.Series.size());
        {
            // Per channel: insert if new, look its id up either way, then bring name, unit and
            // interval to this download's values.
            Stmt ins(db_, "INSERT INTO series (logger_id, kind, col, heading, name, unit, sample_seconds) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
            Stmt sel(db_,
                     "SELECT id FROM series WHERE logger_id = ? AND kind = ? AND col = ? AND heading = ?");
            Stmt upd(db_, "UPDATE series SET name = ?, unit = ?, sample_seconds = ? WHERE id = ?");
            if (!ins.ok() || !sel.ok() || !upd.ok())
                return failed("the channels could not be stored");
            for (size_t i = 0; i < d.Series.size(); ++i) {
                const auto& s = d.Series[i];
                ins.bind(1, *logger).bind(2, int64_t(s.Kind)).bind(3, int64_t(s.Column)).bind(4, s.Heading);
                ins.bind(5, s.Name).bind(6, s.Unit).bind(7, int64_t(d.SampleSeconds));
                if (ins.step() != SQLITE_DONE)
                    return failed("the channels could not be stored");
                // Each statement is reset before its next round or before the next statement runs,
                // so the loop reuses the three prepared statements.
                ins.reset();
                sel.bind(1, *logger).bind(2, int64_t(s.Kind)).bind(3, int64_t(s.Column)).bind(4, s.Heading);
                if (sel.step() != SQLITE_ROW)
                    return failed("the channels could not be stored");
                series[i] = sel.i64(0);
                sel.reset();
                upd.bind(1, s.Name).bind(2, s.Unit).bind(3, int64_t(d.SampleSeconds)).bind(4, series[i]);
                if (upd.step() != SQLITE_DONE)
                    return failed("the channels could not be stored");
                upd.reset();
            }
        }
        const auto [first, last] = d.Span();
        {
            Stmt ins(
                db_,
                "INSERT INTO downloads (logger_id, source, raw_file, data_file, imported_utc, first_time, "
                "last_time, lines, stored, duplicates, conflicts, utc_offset_code, sample_seconds, header) "
                "VALUES (?, ?, ?, ?, ?, ?, ?, ?, 0, 0, 0, ?, ?, ?)");
            if (!ins.ok())
                return failed("the download could not be stored");
            ins.bind(1, *logger)
                .bind(2, d.Source)
                .bind(3, d.RawFile)
                .bind(4, d.DataFile)
                .bind(5, importedUtc);
            ins.bind(6, first)
                .bind(7, last)
                .bind(8, int64_t(d.Rows.size()))
                .bind(9, int64_t(d.UtcOffsetCode));
            ins.bind(10, int64_t(d.SampleSeconds)).bind(11, QString::fromLatin1(d.Header));
            if (ins.step() != SQLITE_DONE)
                return failed("the download could not be stored");
            // The id ties this download's conflicts, provenance runs and events to it.
            result.DownloadId = sqlite3_last_insert_rowid(db_);
        }
        Stmt ins(db_, "INSERT INTO readings (series_id, t, v) VALUES (?, ?, ?) ON CONFLICT DO NOTHING");
        Stmt old(db_, "SELECT v FROM readings WHERE series_id = ? AND t = ?");
        Stmt conflict(db_, "INSERT INTO conflicts (series_id, t, stored_value, new_value, download_id, line) "
                           "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        Stmt run(db_,
                 "INSERT INTO provenance (download_id, kind, first_line, last_line, first_time, last_time) "
                 "VALUES (?, ?, ?, ?, ?, ?)");
        if (!ins.ok() || !old.ok() || !conflict.ok() || !run.ok())
            return failed("the readings could not be stored");
        // The raw handle keeps the wrapper out of the per-reading path. All three parameters are
        // bound again for every reading, so no bindings are cleared.
        sqlite3_stmt* const insS = ins.get();
        std::optional<TProvenanceRun> open;
        auto closeRun = [&]() -> bool {
            if (!open)
                return true;
            run.bind(1, result.DownloadId).bind(2, int64_t(open->Kind)).bind(3, int64_t(open->FirstLine));
            run.bind(4, int64_t(open->LastLine)).bind(5, open->FirstTime).bind(6, open->LastTime);
            const bool ok = run.step() == SQLITE_DONE;
            run.reset();
            open.reset();
            return ok;
        };
        // Column by column: consecutive inserts land on the same leaf of the key's tree.
        const size_t columns = d.Series.size();
        // Marks rows where at least one reading was stored. The provenance runs below are built
        // from these marks.
        std::vector<uint8_t> newRow(d.Rows.size(), 0);
        int64_t attempted = 0;
        // One reading: stored, or found already there (the same value) or in conflict with what is.
        auto one = [&](size_t r, size_t c) -> bool {
            // Values and Present hold one row after another, with columns entries per row: row 2,
            // column 1 of 3 gives index 7.
            const size_t k = r * columns + c;
            const int64_t t = d.Rows[r].Time;
            sqlite3_bind_int64(insS, 1, series[c]);
            sqlite3_bind_int64(insS, 2, t);
            sqlite3_bind_int64(insS, 3, d.Values[k]);
            // Reset right away so the statement is free again; sqlite3_changes still reports this
            // insert afterwards.
            const int rc = sqlite3_step(insS);
            sqlite3_reset(insS);
            if (rc != SQLITE_DONE)
                return failed("the readings could not be stored");
            if (AfterReading)
                AfterReading(++attempted);
            // No change means the insert met a reading already stored at this time and was
            // ignored.
            if (sqlite3_changes(db_) > 0) {
                ++result.Stored;
                newRow[r] = 1;
                return true;
            }
            old.bind(1, series[c]).bind(2, t);
            if (old.step() != SQLITE_ROW)
                return failed("the readings could not be compared");
            const int64_t was = old.i64(0);
            old.reset();
            // Same time, same value: counted as a duplicate only.
            if (was == d.Values[k]) {
                ++result.Duplicates;
                return true;
            }
            // A different value: the stored one is kept, and both values are recorded in conflicts
            // with the download and line.
            ++result.Conflicts;
            conflict.bind(1, series[c]).bind(2, t).bind(3, was).bind(4, d.Values[k]);
            conflict.bind(5, result.DownloadId).bind(6, int64_t(d.Rows[r].Line));
            if (conflict.step() != SQLITE_DONE)
                return failed("a conflicting reading could not be stored");
            conflict.reset();
            return true;
        };
        // Most of a download is new: a block of readings in rising time where the archive holds none of that
        // series' period goes in as one statement, which spares the database most of its work a reading. A
        // plain insert: a reading already there after all fails the import instead of being passed over.
        constexpr size_t kBlock = 64;
        // 64 rows of three parameters make 192 parameters in one statement.
        QByteArray blockSql = "INSERT INTO readings (series_id, t, v) VALUES (?, ?, ?)";
        for (size_t i = 1; i < kBlock; ++i)
            blockSql += ", (?, ?, ?)";
        Stmt block(db_, blockSql.constData());
        // Any stored reading in the block's time span makes the whole-block insert unusable.
        Stmt probe(db_, "SELECT 1 FROM readings WHERE series_id = ? AND t >= ? AND t <= ? LIMIT 1");
        if (!block.ok() || !probe.ok())
            return failed("the readings could not be stored");
        sqlite3_stmt* const blockS = block.get();
        std::vector<size_t> rows;
        rows.reserve(kBlock);
        for (size_t c = 0; c < columns; ++c) {
            size_t r = 0;
            while (r < d.Rows.size()) {
                rows.clear();
                bool rising = true;
                // Gathers up to 64 rows that have a value in this column; rows without one are
                // passed over.
                for (; r < d.Rows.size() && rows.size() < kBlock; ++r) {
                    if (!d.Present[r * columns + c])
                        continue;
                    // An equal or earlier time also clears rising, so a whole block never holds
                    // two readings at one time.
                    if (!rows.empty() && d.Rows[r].Time <= d.Rows[rows.back()].Time)
                        rising = false;
                    rows.push_back(r);
                }
                // Only a full, strictly rising block qualifies. The last 40 readings of a column,
                // for example, go through one() each.
                bool whole = rows.size() == kBlock && rising;
                if (whole) {
                    probe.bind(1, series[c]).bind(2, d.Rows[rows.front()].Time).bind(3, d.Rows[rows.back()].Time);
                    const int rc = probe.step();
                    probe.reset();
                    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
                        return failed("the readings could not be compared");
                    // SQLITE_DONE means the probe found nothing in the span, and since every time
                    // in the block lies inside it, no insert can collide.
                    whole = rc == SQLITE_DONE;
                }
                if (!whole) {
                    for (size_t row : rows)
                        if (!one(row, c))
                            return false;
                    continue;
                }
                int p = 1;
                for (size_t row : rows) {
                    sqlite3_bind_int64(blockS, p++, series[c]);
                    sqlite3_bind_int64(blockS, p++, d.Rows[row].Time);
                    sqlite3_bind_int64(blockS, p++, d.Values[row * columns + c]);
                }
                const int rc = sqlite3_step(blockS);
                sqlite3_reset(blockS);
                // All 64 rows must have gone in.
                if (rc != SQLITE_DONE || sqlite3_changes(db_) != int(kBlock))
                    return failed("the readings could not be stored");
                result.Stored += int64_t(kBlock);
                for (size_t row : rows) {
                    newRow[row] = 1;
                    if (AfterReading)
                        AfterReading(++attempted);
                }
            }
        }
        // Runs of lines that brought something new; they break where nothing was new, at another file or
        // where the clock stepped back.
        for (size_t r = 0; r < d.Rows.size(); ++r) {
            // A new row extends the open run while its kind matches and its time does not fall
            // back. New rows of one kind at times 10, 20 and then 15 give two runs.
            const auto& row = d.Rows[r];
            if (newRow[r] && open && open->Kind == row.Kind && row.Time >= open->LastTime) {
                open->LastLine = row.Line;
                open->LastTime = row.Time;
            } else if (newRow[r]) {
                if (!closeRun())
                    return failed("where the readings came from could not be stored");
                open = TProvenanceRun{result.DownloadId, row.Kind, row.Line, row.Line, row.Time, row.Time};
            } else if (!closeRun()) {
                return failed("where the readings came from could not be stored");
            }
        }
        if (!closeRun())
            return failed("where the readings came from could not be stored");
        {
            // An event already stored is left as it is.
            Stmt ev(db_, "INSERT INTO events (logger_id, kind, t_from, t_to, download_id, detail) "
                         "VALUES (?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
            if (!ev.ok())
                return failed("the events could not be stored");
            for (const auto& x : d.Events) {
                ev.bind(1, *logger).bind(2, int64_t(x.Kind)).bind(3, x.From).bind(4, x.To);
                ev.bind(5, result.DownloadId).bind(6, x.Detail);
                if (ev.step() != SQLITE_DONE)
                    return failed("the events could not be stored");
                ev.reset();
            }
        }
        // The download's row gets the final counts inside the same transaction.
        Stmt upd(db_, "UPDATE downloads SET stored = ?, duplicates = ?, conflicts = ? WHERE id = ?");
        if (!upd.ok())
            return failed("the download could not be stored");
        upd.bind(1, result.Stored)
            .bind(2, result.Duplicates)
            .bind(3, result.Conflicts)
            .bind(4, result.DownloadId);
        return upd.step() == SQLITE_DONE || failed("the download could not be stored");
    };
    // A failed COMMIT leaves the transaction open, and the guard's destructor rolls it back.
    if (!body() || !Exec(QStringLiteral("COMMIT"), &e)) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    // Disarmed only after a successful commit.
    rollback.open = false;
    // Records the file's new size and time, so the next EnsureSound does not run the check again.
    StampSound();
    return result;
}

// Same shape as ImportDownload, with the rollback done directly on failure.
bool TSqliteArchiveStore::AddContact(const TContact& c, QString* error) {
    if (!db_) {
        if (error)
            *error = file_ + ": the archive is not open";
        return false;
    }
    if (!EnsureSound(error))
        return false;
    QString e;
    if (!Exec(QStringLiteral("BEGIN IMMEDIATE"), &e)) {
        if (error)
            *error = e;
        return false;
    }
    auto body = [&]() -> bool {
        const auto logger = LoggerId(c.Logger, &e);
        if (!logger)
            return false;
        Stmt ins(
            db_,
            "INSERT INTO contacts (logger_id, computer_utc, computer_offset, logger_clock, utc_offset_code, "
            "kind, site, main_battery, aux_battery, memory_used_percent, days_to_full, stop_on_full, "
            "sample_seconds) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT DO NOTHING");
        // The message comes from Fail, read right after the failing prepare.
        if (!ins.ok()) {
            e = Fail(QStringLiteral("the contact could not be stored"));
            return false;
        }
        ins.bind(1, *logger)
            .bind(2, c.ComputerUtc)
            .bind(3, int64_t(c.ComputerOffsetSeconds))
            .bind(4, c.LoggerClock);
        ins.bind(5, int64_t(c.UtcOffsetCode)).bind(6, c.Kind).bind(7, c.Site).bind(8, c.MainBattery);
        ins.bind(9, c.AuxBattery).bind(10, c.MemoryUsedPercent).bind(11, c.DaysToFull);
        // The flag is stored as 0 or 1.
        ins.bind(12, int64_t(c.StopOnMemoryFull ? 1 : 0)).bind(13, int64_t(c.SampleSeconds));
        if (ins.step() != SQLITE_DONE) {
            e = Fail(QStringLiteral("the contact could not be stored"));
            return false;
        }
        return true;
    };
    if (!body() || !Exec(QStringLiteral("COMMIT"), &e)) {
        Exec(QStringLiteral("ROLLBACK"), nullptr);
        if (error)
            *error = e;
        return false;
    }
    StampSound();
    return true;
}

namespace {
// The range as two bound parameters (the whole line when open).
void BindRange(sqlite3_stmt* s, int at, const TTimeRange& r) {
    // An open end becomes the int64 minimum or maximum, so the comparisons in each query cover
    // every time.
    sqlite3_bind_int64(s, at, r.From.value_or(std::numeric_limits<int64_t>::min()));
    sqlite3_bind_int64(s, at + 1, r.To.value_or(std::numeric_limits<int64_t>::max()));
}
} // namespace

template <class T, class Read>
std::vector<T> TSqliteArchiveStore::Rows(Stmt& s, const char* what, QString* error, Read read) const {
    // Partial rows are returned even on failure. The error is set only on failure and is untouched
    // otherwise.
    std::vector<T> out;
    while (s.ok() && s.step() == SQLITE_ROW)
        out.push_back(read(s));
    if ((!s.ok() || s.rc() != SQLITE_DONE) && error)
        *error = Fail(QStringLiteral("the %1 could not be read").arg(QLatin1String(what)));
    return out;
}

std::vector<TArchiveLogger> TSqliteArchiveStore::Loggers(QString* error) {
    // Ordered by number, then description, then serial.
    Stmt s(db_, "SELECT id, number, description, serial FROM loggers ORDER BY number, description, serial");
    return Rows<TArchiveLogger>(s, "loggers", error, [](Stmt& s) {
        // The stored number is narrowed to int.
        return TArchiveLogger{s.i64(0), {int(s.i64(1)), s.text(2), s.text(3)}};
    });
}

std::vector<TArchiveSeries> TSqliteArchiveStore::Series(int64_t loggerId, QString* error) {
    Stmt s(db_, "SELECT id, logger_id, kind, col, heading, name, unit, sample_seconds FROM series "
                "WHERE logger_id = ? ORDER BY kind, col");
    if (s.ok())
        s.bind(1, loggerId);
    return Rows<TArchiveSeries>(s, "channels", error, [](Stmt& s) {
        TArchiveSeries a;
        a.Id = s.i64(0);
        a.LoggerId = s.i64(1);
        a.Info.Kind = TSeriesKind(s.i64(2));
        a.Info.Column = int(s.i64(3));
        a.Info.Heading = s.text(4);
        a.Info.Name = s.text(5);
        a.Info.Unit = s.text(6);
        a.SampleSeconds = int(s.i64(7));
        return a;
    });
}

std::vector<TArchiveDownload> TSqliteArchiveStore::Downloads(int64_t loggerId, QString* error) {
    Stmt s(db_,
           "SELECT id, logger_id, source, raw_file, data_file, imported_utc, first_time, last_time, lines, "
           "stored, duplicates, conflicts, sample_seconds, utc_offset_code, header FROM downloads "
           "WHERE logger_id = ? ORDER BY id");
    if (s.ok())
        s.bind(1, loggerId);
    return Rows<TArchiveDownload>(s, "downloads", error, [](Stmt& s) {
        TArchiveDownload a;
        a.Id = s.i64(0);
        a.LoggerId = s.i64(1);
        a.Source = s.text(2);
        a.RawFile = s.text(3);
        a.DataFile = s.text(4);
        a.ImportedUtc = s.i64(5);
        a.FirstTime = s.i64(6);
        a.LastTime = s.i64(7);
        a.Lines = s.i64(8);
        a.Stored = s.i64(9);
        a.Duplicates = s.i64(10);
        a.Conflicts = s.i64(11);
        a.SampleSeconds = int(s.i64(12));
        a.UtcOffsetCode = int(s.i64(13));
        // Latin-1 back to bytes, matching the fromLatin1 used when the header was stored.
        a.Header = s.text(14).toLatin1();
        return a;
    });
}

std::vector<TProvenanceRun> TSqliteArchiveStore::Provenance(int64_t downloadId, QString* error) {
    Stmt s(db_, "SELECT download_id, kind, first_line, last_line, first_time, last_time FROM provenance "
                "WHERE download_id = ? ORDER BY kind, first_line");
    if (s.ok())
        s.bind(1, downloadId);
    return Rows<TProvenanceRun>(s, "provenance", error, [](Stmt& s) {
        return TProvenanceRun{s.i64(0), TSeriesKind(s.i64(1)), int(s.i64(2)), int(s.i64(3)), s.i64(4),
                              s.i64(5)};
    });
}

std::vector<TContact> TSqliteArchiveStore::Contacts(int64_t loggerId, QString* error) {
    Stmt s(db_, "SELECT logger_id, computer_utc, computer_offset, logger_clock, utc_offset_code, kind, site, "
                "main_battery, aux_battery, memory_used_percent, days_to_full, stop_on_full, sample_seconds "
                "FROM contacts WHERE logger_id = ? ORDER BY computer_utc");
    if (s.ok())
        s.bind(1, loggerId);
    return Rows<TContact>(s, "contacts", error, [](Stmt& s) {
        TContact c;
        c.LoggerId = s.i64(0);
        c.ComputerUtc = s.i64(1);
        c.ComputerOffsetSeconds = int(s.i64(2));
        c.LoggerClock = s.i64(3);
        c.UtcOffsetCode = int(s.i64(4));
        c.Kind = s.text(5);
        c.Site = s.text(6);
        c.MainBattery = s.dbl(7);
        c.AuxBattery = s.dbl(8);
        c.MemoryUsedPercent = s.dbl(9);
        c.DaysToFull = s.dbl(10);
        c.StopOnMemoryFull = s.i64(11) != 0;
        c.SampleSeconds = int(s.i64(12));
        return c;
    });
}

std::vector<TEvent> TSqliteArchiveStore::Events(int64_t loggerId, const TTimeRange& range, QString* error) {
    Stmt s(db_,
           "SELECT kind, t_from, t_to, detail FROM events WHERE logger_id = ? AND t_to >= ? AND t_from <= ? "
           "ORDER BY t_from, kind");
    if (s.ok()) {
        s.bind(1, loggerId);
        BindRange(s.get(), 2, range);
    }
    return Rows<TEvent>(s, "events", error, [](Stmt& s) {
        return TEvent{TEventKind(s.i64(0)), s.i64(1), s.i64(2), s.text(3)};
    });
}

std::vector<TConflict> TSqliteArchiveStore::Conflicts(int64_t loggerId, QString* error) {
    Stmt s(db_,
           "SELECT c.series_id, c.t, c.stored_value, c.new_value, c.download_id, c.line FROM conflicts c "
           "JOIN series s ON s.id = c.series_id WHERE s.logger_id = ? ORDER BY c.t, c.series_id");
    if (s.ok())
        s.bind(1, loggerId);
    return Rows<TConflict>(s, "conflicts", error, [](Stmt& s) {
        return TConflict{s.i64(0), s.i64(1), s.i64(2), s.i64(3), s.i64(4), int(s.i64(5))};
    });
}

// Returns nullopt only on failure, so zero readings comes back as 0, not as a failure.
std::optional<int64_t> TSqliteArchiveStore::CountReadings(int64_t seriesId, const TTimeRange& range,
                                                          QString* error) {
    Stmt s(db_, "SELECT count(*) FROM readings WHERE series_id = ? AND t >= ? AND t <= ?");
    if (s.ok()) {
        s.bind(1, seriesId);
        BindRange(s.get(), 2, range);
    }
    if (!s.ok() || s.step() != SQLITE_ROW) {
        if (error)
            *error = Fail(QStringLiteral("the readings could not be counted"));
        return std::nullopt;
    }
    return s.i64(0);
}

bool TSqliteArchiveStore::ReadSeries(int64_t seriesId, const TTimeRange& range,
                                     const std::function<bool(int64_t, int64_t)>& reading, QString* error) {
    // Times come in rising order.
    Stmt s(db_, "SELECT t, v FROM readings WHERE series_id = ? AND t >= ? AND t <= ? ORDER BY t");
    if (s.ok()) {
        s.bind(1, seriesId);
        BindRange(s.get(), 2, range);
    }
    sqlite3_stmt* const st = s.get();
    // Starting at SQLITE_ERROR makes an unprepared statement end as a failure.
    int rc = SQLITE_ERROR;
    while (s.ok() && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        // A callback answering false ends the read early, and that still counts as success.
        if (!reading(sqlite3_column_int64(st, 0), sqlite3_column_int64(st, 1)))
            return true;
    }
    if (rc != SQLITE_DONE) {
        if (error)
            *error = Fail(QStringLiteral("the readings could not be read"));
        return false;
    }
    return true;
}

} // namespace tarvik::archive
