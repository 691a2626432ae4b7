/*
 * Keeps a project's readings archive on a PostgreSQL server, loading the client library at run
 * time and calling it through a table of function pointers. Open connects and then, under an
 * advisory lock, either creates the schema or checks and migrates it. Every write goes through
 * Transaction, which retries deadlocks, serialization failures and duplicate readings.
 * ImportDownload finds or adds the logger and its series, reads back by binary COPY what the
 * archive already holds within each channel's time span, and sorts every cell into new, duplicate
 * or conflict. It then sends the new readings by binary COPY. Reads are parameterised queries, and
 * ReadSeries pages through a series by time.
 */
#include "archive/PostgresArchiveStore.h"

#include "archive/ArchiveSchema.h"
#include "platform/SystemLibrary.h"

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>

#include <algorithm>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

namespace tarvik::archive {

namespace {

// The PostgreSQL client, opened when an archive URL is first looked at: only a shared archive needs it.
struct TLibPq {
    // Each member has exactly the type of the libpq function it names, so calls through the table
    // are checked against the library's own header while the library itself is only loaded at run
    // time.
    decltype(&::PQclear) PQclear = nullptr;
    decltype(&::PQconnectdbParams) PQconnectdbParams = nullptr;
    decltype(&::PQconninfoFree) PQconninfoFree = nullptr;
    decltype(&::PQconninfoParse) PQconninfoParse = nullptr;
    decltype(&::PQdb) PQdb = nullptr;
    decltype(&::PQerrorMessage) PQerrorMessage = nullptr;
    decltype(&::PQexecParams) PQexecParams = nullptr;
    decltype(&::PQfinish) PQfinish = nullptr;
    decltype(&::PQfreemem) PQfreemem = nullptr;
    decltype(&::PQgetCopyData) PQgetCopyData = nullptr;
    decltype(&::PQgetResult) PQgetResult = nullptr;
    decltype(&::PQgetvalue) PQgetvalue = nullptr;
    decltype(&::PQhost) PQhost = nullptr;
    decltype(&::PQntuples) PQntuples = nullptr;
    decltype(&::PQport) PQport = nullptr;
    decltype(&::PQputCopyData) PQputCopyData = nullptr;
    decltype(&::PQputCopyEnd) PQputCopyEnd = nullptr;
    decltype(&::PQresultErrorField) PQresultErrorField = nullptr;
    decltype(&::PQresultStatus) PQresultStatus = nullptr;
    decltype(&::PQsetNoticeProcessor) PQsetNoticeProcessor = nullptr;
    decltype(&::PQstatus) PQstatus = nullptr;
    decltype(&::PQuser) PQuser = nullptr;
};

// Nullptr with *error when the client library cannot be loaded.
const TLibPq* LibPq(QString* error = nullptr) {
    // Function-local statics: the library is opened once, on the first call, and C++ makes that
    // initialisation thread-safe. Every later call returns the same table or the same recorded
    // failure, and a failed load is never retried.
    static TLibPq api;
    static QString failure;
    // The client's interface has kept this name since PostgreSQL 8.2.
    static const bool loaded = platform::OpenSystemLibrary("libpq.so.5", {
        TARVIK_LIBRARY_SYMBOL(api, PQclear),
        TARVIK_LIBRARY_SYMBOL(api, PQconnectdbParams),
        TARVIK_LIBRARY_SYMBOL(api, PQconninfoFree),
        TARVIK_LIBRARY_SYMBOL(api, PQconninfoParse),
        TARVIK_LIBRARY_SYMBOL(api, PQdb),
        TARVIK_LIBRARY_SYMBOL(api, PQerrorMessage),
        TARVIK_LIBRARY_SYMBOL(api, PQexecParams),
        TARVIK_LIBRARY_SYMBOL(api, PQfinish),
        TARVIK_LIBRARY_SYMBOL(api, PQfreemem),
        TARVIK_LIBRARY_SYMBOL(api, PQgetCopyData),
        TARVIK_LIBRARY_SYMBOL(api, PQgetResult),
        TARVIK_LIBRARY_SYMBOL(api, PQgetvalue),
        TARVIK_LIBRARY_SYMBOL(api, PQhost),
        TARVIK_LIBRARY_SYMBOL(api, PQntuples),
        TARVIK_LIBRARY_SYMBOL(api, PQport),
        TARVIK_LIBRARY_SYMBOL(api, PQputCopyData),
        TARVIK_LIBRARY_SYMBOL(api, PQputCopyEnd),
        TARVIK_LIBRARY_SYMBOL(api, PQresultErrorField),
        TARVIK_LIBRARY_SYMBOL(api, PQresultStatus),
        TARVIK_LIBRARY_SYMBOL(api, PQsetNoticeProcessor),
        TARVIK_LIBRARY_SYMBOL(api, PQstatus),
        TARVIK_LIBRARY_SYMBOL(api, PQuser)}, &failure);
    // A caller that asks after a failed load still gets the first attempt's message, since failure
    // keeps it for the life of the program.
    if (!loaded && error)
        *error = failure;
    return loaded ? &api : nullptr;
}

// Only where a connection or a result exists, which the loaded library made.
const TLibPq& Pq() {
    // Dereferences without a check, so it relies on LibPq having loaded. That holds wherever a
    // PGconn or PGresult exists, because only the loaded library could have made one.
    return *LibPq();
}

} // namespace

bool IsPostgresUrl(const QString& text) {
    // Case-insensitive prefix test on the trimmed text that accepts both the postgresql and the
    // shorter postgres scheme. A keyword-form connection string such as host=x dbname=y is not
    // recognised here.
    const QString t = text.trimmed();
    return t.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive) ||
           t.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

QString MaskPassword(const QString& connection) {
    // Three independent passes, each replacing only the secret and keeping the text around it, so
    // the result still shows where the connection points.
    QString out = connection;
    // URL form: user:password@host, and a password=... query item.
    static const QRegularExpression userInfo(QStringLiteral(R"(^([a-zA-Z]+://[^:@/?#]*):[^@/?#]*@)"));
    out.replace(userInfo, QStringLiteral("\\1:****@"));
    // Masks a password query item up to the next & or #, e.g. ?sslmode=require&password=pw becomes
    // ?sslmode=require&password=****.
    static const QRegularExpression query(QStringLiteral(R"(([?&]password=)[^&#]*)"),
                                          QRegularExpression::CaseInsensitiveOption);
    out.replace(query, QStringLiteral("\\1****"));
    // Keyword form: password=secret or password='sec ret'.
    static const QRegularExpression keyword(QStringLiteral(R"((\bpassword\s*=\s*)('(?:[^'\\]|\\.)*'|\S+))"),
                                            QRegularExpression::CaseInsensitiveOption);
    out.replace(keyword, QStringLiteral("\\1****"));
    return out;
}

namespace {

// Any fixed 64-bit key shared by every copy of the program serves. Open takes it as a
// transaction-level advisory lock, so two programs creating or migrating the same database do it
// one after the other.
constexpr qint64 kSchemaLockKey = 0x746172766b61; // one archive set-up at a time, whichever computer

QString Describe(const QString& user, const QString& host, const QString& port, const QString& db) {
    QString h = host.isEmpty() ? QStringLiteral("localhost") : host;
    if (h.startsWith('/'))
        h = QStringLiteral("[socket ") + h + "]";
    return QStringLiteral("postgresql://") + (user.isEmpty() ? QString() : user + "@") + h +
           (port.isEmpty() ? QString() : ":" + port) + "/" + db;
}

// Where the URL points before anything is looked up; the environment fills in what it leaves out.
QString DescribeUrl(const QString& url) {
    // Without the client library the URL cannot be parsed, so the masked URL itself is the
    // description.
    if (!LibPq())
        return MaskPassword(url);
    char* message = nullptr;
    // PQconninfoParse accepts both URL and keyword forms and returns every option it knows, with
    // val null where the text gave none. On a parse error it returns null and allocates a message
    // that must be freed.
    PQconninfoOption* options = Pq().PQconninfoParse(url.toUtf8().constData(), &message);
    if (!options) {
        Pq().PQfreemem(message);
        return MaskPassword(url);
    }
    QString user, host, port, db;
    // The option array ends at an entry whose keyword is null. A hostaddr value only fills the
    // host when no host name was seen before it.
    for (PQconninfoOption* o = options; o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString k = QString::fromLatin1(o->keyword), v = QString::fromUtf8(o->val);
        if (k == QLatin1String("user")) user = v;
        else if (k == QLatin1String("host")) host = v;
        else if (k == QLatin1String("hostaddr") && host.isEmpty()) host = v;
        else if (k == QLatin1String("port")) port = v;
        else if (k == QLatin1String("dbname")) db = v;
    }
    Pq().PQconninfoFree(options);
    // Unset parts fall back to the environment variables libpq itself reads. A missing database
    // name defaults to the user name, as libpq does, so the description matches the connection
    // that will be tried.
    if (host.isEmpty()) host = qEnvironmentVariable("PGHOST");
    if (port.isEmpty()) port = qEnvironmentVariable("PGPORT");
    if (user.isEmpty()) user = qEnvironmentVariable("PGUSER");
    if (db.isEmpty()) db = qEnvironmentVariable("PGDATABASE", user);
    return Describe(user, host, port, db);
}

// Writes a PostgreSQL array literal, e.g. {3,-1,42}, or {} for no values. The output holds only
// digits, minus signs, commas and braces, which lets it go into a COPY statement's text as well as
// a parameter.
QString ArrayText(const std::vector<int64_t>& values) {
    QString s;
    s.reserve(int(values.size()) * 12 + 2);
    s += '{';
    for (size_t i = 0; i < values.size(); ++i) {
        if (i)
            s += ',';
        s += QString::number(values[i]);
    }
    s += '}';
    return s;
}

// Parameters travel as text, so every number is formatted in decimal before it is sent.
QString Num(int64_t v) {
    return QString::number(v);
}
// Seventeen significant digits let every finite double read back as exactly the same value.
QString Num(double v) {
    return QString::number(v, 'g', 17);
}

// Installed as the notice processor so that server notices, such as those from CREATE ... IF NOT
// EXISTS, are dropped instead of being printed by libpq's default handler.
void IgnoreNotice(void*, const char*) {}

} // namespace

// Owns one PGresult and clears it when destroyed. Declaring the move operations removes the copy
// ones, so a result has exactly one owner. A null result, which Exec returns when there is no
// connection, reads as a fatal error with no rows.
class TPostgresArchiveStore::Result {
public:
    explicit Result(PGresult* r = nullptr) : r_(r) {}
    ~Result() {
        if (r_)
            Pq().PQclear(r_);
    }
    Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
    // Swapping hands the previous result to the moved-from object, which clears it when it is
    // destroyed.
    Result& operator=(Result&& o) noexcept {
        std::swap(r_, o.r_);
        return *this;
    }
    bool ok() const {
        // Only command and tuple results count as success. A null result counts as a fatal error,
        // and COPY states are checked separately by copyIn and copyOut.
        const auto s = r_ ? Pq().PQresultStatus(r_) : PGRES_FATAL_ERROR;
        return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
    }
    bool copyIn() const { return r_ && Pq().PQresultStatus(r_) == PGRES_COPY_IN; }
    bool copyOut() const { return r_ && Pq().PQresultStatus(r_) == PGRES_COPY_OUT; }
    int rows() const { return r_ ? Pq().PQntuples(r_) : 0; }
    // Callers must pass a row and column that exist. libpq gives an empty string for a SQL NULL,
    // so a NULL reads as empty text or as 0.
    QString text(int row, int col) const { return QString::fromUtf8(Pq().PQgetvalue(r_, row, col)); }
    int64_t i64(int row, int col) const { return std::strtoll(Pq().PQgetvalue(r_, row, col), nullptr, 10); }
    double dbl(int row, int col) const { return std::strtod(Pq().PQgetvalue(r_, row, col), nullptr); }
    QString state() const {
        // The five-character SQLSTATE, e.g. 40P01 for a deadlock, which Transaction compares to
        // decide a retry. It is empty without a result or without a code.
        const char* s = r_ ? Pq().PQresultErrorField(r_, PG_DIAG_SQLSTATE) : nullptr;
        return s ? QString::fromLatin1(s) : QString();
    }
    QString message() const {
        const char* m = r_ ? Pq().PQresultErrorField(r_, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
        return m ? QString::fromUtf8(m) : QString();
    }

private:
    PGresult* r_;
};

TPostgresArchiveStore::TPostgresArchiveStore(QString url) : url_(std::move(url)) {
    // Only records where the URL points; no connection is made until Open.
    location_ = DescribeUrl(url_);
}

TPostgresArchiveStore::~TPostgresArchiveStore() {
    if (conn_)
        Pq().PQfinish(conn_);
}

// Without a connection it returns an empty Result, which every caller treats as failure. Each
// parameter's UTF-8 bytes are kept in bytes, reserved in advance so that push_back never
// reallocates and the pointers in values stay valid until PQexecParams returns. All parameters go
// as text with types the server infers, and results come back as text.
TPostgresArchiveStore::Result TPostgresArchiveStore::Exec(const QString& sql, const QStringList& params) {
    if (!conn_)
        return Result();
    std::vector<QByteArray> bytes;
    bytes.reserve(size_t(params.size()));
    std::vector<const char*> values;
    for (const QString& p : params) {
        bytes.push_back(p.toUtf8());
        values.push_back(bytes.back().constData());
    }
    return Result(Pq().PQexecParams(conn_, sql.toUtf8().constData(), int(values.size()), nullptr,
                               values.empty() ? nullptr : values.data(), nullptr, nullptr, 0));
}

QString TPostgresArchiveStore::Fail(const QString& what, const QString& detail) const {
    // A detail the caller passes, usually a result's primary message, wins over the connection's
    // last error. Newlines are folded to single spaces so the message stays on one line, and any
    // password it quotes is masked.
    QString server = detail.trimmed();
    if (server.isEmpty() && conn_)
        server = QString::fromUtf8(Pq().PQerrorMessage(conn_)).trimmed();
    server.replace(QRegularExpression(QStringLiteral("\\s*\\n\\s*")), QStringLiteral(" "));
    return location_ + ": " + what + (server.isEmpty() ? QString() : " (" + MaskPassword(server) + ")");
}

std::unique_ptr<TArchiveStore> TPostgresArchiveStore::OpenReader() {
    // Gives a second connection of its own to the same URL, so reads can run beside this store's
    // transactions. It is refused while this store is not open, and the reader's own error text is
    // dropped.
    if (!conn_)
        return nullptr;
    auto reader = std::make_unique<TPostgresArchiveStore>(url_);
    if (!reader->Open(nullptr))
        return nullptr;
    return reader;
}

bool TPostgresArchiveStore::RefuseWrites(QString* error) {
    // Makes every later transaction on this session read-only, so the server rejects any write
    // made through it.
    if (Exec(QStringLiteral("SET SESSION CHARACTERISTICS AS TRANSACTION READ ONLY")).ok())
        return true;
    if (error)
        *error = Fail(QStringLiteral("the connection could not be made read-only"), {});
    return false;
}

bool TPostgresArchiveStore::Open(QString* error) {
    // Calling Open again first closes the existing connection, so a store never holds two.
    if (conn_) {
        Pq().PQfinish(conn_);
        conn_ = nullptr;
    }
    // The loader's message, such as a missing libpq.so.5, is appended so the user can see what to
    // install.
    if (QString why; !LibPq(&why)) {
        if (error)
            *error = location_ + ": the PostgreSQL client is not installed: " + why;
        return false;
    }
    // The URL's own settings override these; without a time-out an unreachable server holds the import for
    // minutes.
    const QByteArray url = url_.trimmed().toUtf8();
    // With expand_dbname set to 1, libpq reads the dbname value as the whole URL. Because that
    // value comes after the two defaults, whatever the URL sets replaces them.
    const char* keys[] = {"connect_timeout", "application_name", "dbname", nullptr};
    const char* values[] = {"10", "tarvik", url.constData(), nullptr};
    conn_ = Pq().PQconnectdbParams(keys, values, 1);
    // PQconnectdbParams returns null only when it cannot allocate. A connection that failed still
    // comes back as an object, which is finished below.
    if (!conn_) {
        if (error)
            *error = location_ + ": the archive server could not be reached (out of memory)";
        return false;
    }
    // Set before any statement runs, so even the schema statements' notices are dropped.
    Pq().PQsetNoticeProcessor(conn_, IgnoreNotice, nullptr);
    if (Pq().PQstatus(conn_) != CONNECTION_OK) {
        const QString why = Fail(QStringLiteral("the archive server could not be reached"), {});
        Pq().PQfinish(conn_);
        conn_ = nullptr;
        if (error)
            *error = why;
        return false;
    }
    // Once connected, the description uses what the connection actually resolved, replacing the
    // one guessed from the URL and the environment. Every later message names the real server.
    location_ = Describe(QString::fromUtf8(Pq().PQuser(conn_)), QString::fromUtf8(Pq().PQhost(conn_)),
                         QString::fromUtf8(Pq().PQport(conn_)), QString::fromUtf8(Pq().PQdb(conn_)));

    QString e;
    // The set-up runs as one transaction under the schema lock, which is released at commit or
    // rollback. A second program opening the same empty database waits for the lock and then finds
    // the tables already made.
    const bool ok = Transaction(
        [&](QString* why) {
            if (!Exec(QStringLiteral("SELECT pg_advisory_xact_lock($1)"), {Num(int64_t(kSchemaLockKey))}).ok()) {
                *why = Fail(QStringLiteral("the archive could not be opened"), {});
                return false;
            }
            // to_regclass gives null for a missing table, so the single row holds the text t or f.
            Result meta = Exec(QStringLiteral("SELECT to_regclass('archive_meta') IS NOT NULL"));
            if (!meta.ok() || meta.rows() != 1) {
                *why = Fail(QStringLiteral("the archive could not be opened"), meta.message());
                return false;
            }
            // The f branch: no archive_meta, so a database that is otherwise free of these table
            // names receives the whole schema at the current version.
            if (meta.text(0, 0) != QLatin1String("t")) {
                // A database that already holds tables of these names is someone else's: leave it alone.
                Result theirs = Exec(QStringLiteral(
                    "SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema() AND tablename IN "
                    "('loggers', 'series', 'downloads', 'provenance', 'readings', 'conflicts', 'events', "
                    "'contacts')"));
                // The query counts how many of the eight names exist in the current schema. A
                // failed query is treated like a match, so nothing is created when the check
                // cannot be made.
                if (!theirs.ok() || theirs.i64(0, 0) > 0) {
                    *why = Fail(QStringLiteral("is not a readings archive (its tables belong to another program)"),
                                theirs.message());
                    return false;
                }
                for (const QString& s : ArchiveSchemaStatements(PostgresDialect())) {
                    Result r = Exec(s);
                    if (!r.ok()) {
                        *why = Fail(QStringLiteral("the archive could not be created"), r.message());
                        return false;
                    }
                }
                version_ = kArchiveSchemaVersion;
                return true;
            }
            // For an existing archive, archive_meta is read as key and value rows, and only the
            // application and schema_version keys are used here.
            Result rows = Exec(QStringLiteral("SELECT key, value FROM archive_meta"));
            if (!rows.ok()) {
                *why = Fail(QStringLiteral("the archive could not be opened"), rows.message());
                return false;
            }
            QString application, versionText;
            for (int i = 0; i < rows.rows(); ++i) {
                if (rows.text(i, 0) == QLatin1String("application"))
                    application = rows.text(i, 1);
                else if (rows.text(i, 0) == QLatin1String("schema_version"))
                    versionText = rows.text(i, 1);
            }
            if (application != QLatin1String(kArchiveApplication)) {
                *why = location_ + ": is not a readings archive (it belongs to another program)";
                return false;
            }
            bool number = false;
            // A schema_version that is not a positive integer, including a missing row (empty
            // text), is reported as damage.
            version_ = versionText.toInt(&number);
            if (!number || version_ < 1) {
                *why = location_ + QStringLiteral(": is damaged (schema version \"%1\")").arg(versionText);
                return false;
            }
            if (version_ > kArchiveSchemaVersion) {
                *why = location_ + QStringLiteral(": was written by a newer version of the program (schema %1, "
                                                  "this one reads %2)")
                                       .arg(version_)
                                       .arg(kArchiveSchemaVersion);
                return false;
            }
            // Migrations apply in list order, each only when its From equals the current version,
            // which then steps by one. An archive at 1 reaches 3 in one pass only if the step from
            // 1 is listed before the step from 2. Every step runs inside this same transaction, so
            // a failed one leaves the archive at its old version.
            for (const auto& m : ArchiveMigrations()) {
                if (m.From != version_)
                    continue;
                for (const QString& s : MigrationStatements(m, PostgresDialect())) {
                    Result r = Exec(s);
                    if (!r.ok()) {
                        *why = Fail(QStringLiteral("could not be upgraded from schema %1").arg(version_), r.message());
                        return false;
                    }
                }
                ++version_;
            }
            return true;
        },
        &e);
    // A failed set-up leaves the store closed, so every later call sees no connection and fails at
    // once.
    if (!ok) {
        Pq().PQfinish(conn_);
        conn_ = nullptr;
        if (error)
            *error = e;
    }
    return ok;
}

// Runs body between BEGIN and COMMIT, and body reports failure by returning false with a message.
// After a failure the transaction is rolled back, and for the kinds listed below body runs again
// from the start, at most three attempts in all. body must therefore cope with running more than
// once, which is why ImportDownload resets its result on each attempt.
bool TPostgresArchiveStore::Transaction(const std::function<bool(QString*)>& body, QString* error) {
    if (!conn_) {
        if (error)
            *error = location_ + ": the archive is not open";
        return false;
    }
    // Two computers storing the same logger at once may meet in a deadlock the server breaks by failing one
    // of them; that one simply runs again.
    for (int attempt = 1;; ++attempt) {
        QString e;
        // Read committed whatever the server's default: each statement then sees what was committed before
        // it, which the lock order of an import relies on.
        Result begin = Exec(QStringLiteral("BEGIN ISOLATION LEVEL READ COMMITTED"));
        if (!begin.ok()) {
            if (error)
                *error = Fail(QStringLiteral("the archive server did not answer"), {});
            return false;
        }
        bool ok = body(&e);
        QString state;
        if (ok) {
            Result commit = Exec(QStringLiteral("COMMIT"));
            ok = commit.ok();
            if (!ok) {
                // Only COMMIT's result gives a SQLSTATE here. Failures inside body are recognised
                // by words in their message instead.
                state = commit.state();
                e = Fail(QStringLiteral("the changes could not be stored"), commit.message());
            }
        }
        if (ok)
            return true;
        // Its own result is ignored. Rolling back also ends an aborted transaction, so the next
        // BEGIN can start on a usable session.
        Exec(QStringLiteral("ROLLBACK"));
        // A reading written meanwhile by a writer that did not take turns fails the insert with a duplicate
        // key: the next attempt sees it and compares it.
        const bool retry = (e.contains(QLatin1String("deadlock")) || e.contains(QLatin1String("serializ")) ||
                            e.contains(QLatin1String("readings_pkey")) || state == QLatin1String("40P01") ||
                            state == QLatin1String("40001")) &&
                           attempt < 3;
        if (!retry) {
            if (error)
                *error = e;
            return false;
        }
    }
}

// A logger with a known serial is its number and serial, whatever its description; without one, its number
// and description (see the SQLite store). Runs inside the caller's transaction; the lock on the number keeps
// two computers from both finding no row and adding one each, and is taken before any logger's lock, as
// every caller comes here first.
std::optional<int64_t> TPostgresArchiveStore::LoggerId(const TLoggerKey& key, QString* error) {
    // The description is compared trimmed, so spaces around it never make a second logger.
    const QString description = key.Description.trimmed();
    auto fail = [&](const Result& r) -> std::optional<int64_t> {
        if (error)
            *error = Fail(QStringLiteral("the logger could not be stored"), r.message());
        return std::nullopt;
    };
    // Without a known serial the row is found by all three columns. The insert skips a row the
    // table refuses with ON CONFLICT DO NOTHING, and the select then finds whichever row holds the
    // triple. Anything other than exactly one row is a failure.
    if (!key.SerialKnown()) {
        const QStringList k{Num(int64_t(key.Number)), description, key.Serial};
        Result ins = Exec(QStringLiteral("INSERT INTO loggers (number, description, serial) VALUES ($1, $2, $3) "
                                         "ON CONFLICT DO NOTHING"),
                          k);
        if (!ins.ok())
            return fail(ins);
        Result sel = Exec(QStringLiteral("SELECT id FROM loggers WHERE number = $1 AND description = $2 AND "
                                         "serial = $3"),
                          k);
        if (!sel.ok() || sel.rows() != 1)
            return fail(sel);
        return sel.i64(0, 0);
    }
    // The two-key advisory form takes 32-bit keys, so the number is folded to 32 bits. Numbers
    // equal modulo 2^32 share a lock, which only makes them wait for each other.
    Result lock = Exec(QStringLiteral("SELECT pg_advisory_xact_lock($1, $2)"),
                       {Num(int64_t(kLoggerNumberLockClass)), Num(int64_t(int32_t(uint32_t(key.Number))))});
    if (!lock.ok())
        return fail(lock);
    Result sel = Exec(QStringLiteral("SELECT id, description FROM loggers WHERE number = $1 AND serial = $2 "
                                     "ORDER BY id DESC"),
                      {Num(int64_t(key.Number)), key.Serial});
    if (!sel.ok())
        return fail(sel);
    // Rows come newest id first, and an exact description match is returned as it stands.
    for (int r = 0; r < sel.rows(); ++r)
        if (sel.text(r, 1) == description)
            return sel.i64(r, 0);
    // Same number and serial under another description: the newest row takes the new description,
    // so a renamed logger keeps its id and its readings.
    if (sel.rows() > 0) {
        const int64_t id = sel.i64(0, 0);
        Result upd = Exec(QStringLiteral("UPDATE loggers SET description = $1 WHERE id = $2"), {description, Num(id)});
        if (!upd.ok())
            return fail(upd);
        return id;
    }
    // No row for this number and serial yet. The lock taken above keeps a second computer from
    // adding one at the same time.
    Result ins = Exec(QStringLiteral("INSERT INTO loggers (number, description, serial) VALUES ($1, $2, $3) "
                                     "RETURNING id"),
                      {Num(int64_t(key.Number)), description, key.Serial});
    if (!ins.ok() || ins.rows() != 1)
        return fail(ins);
    return ins.i64(0, 0);
}

std::optional<TImportResult> TPostgresArchiveStore::ImportDownload(const TDownloadReadings& d, int64_t importedUtc,
                                                                   QString* error) {
    // result is reset inside the body because Transaction may run it up to three times. Only the
    // counts of the run that committed are returned.
    TImportResult result;
    if (!Transaction(
            [&](QString* why) {
                result = TImportResult();
                return ImportBody(d, importedUtc, result, why);
            },
            error))
        return std::nullopt;
    return result;
}

// Rows for COPY ... (FORMAT binary): the server reads them without parsing text. Sent a megabyte at a time,
// so that the server stores one part while the next is written.
class TPostgresArchiveStore::TCopyRows {
public:
    // The buffer starts with the fixed header of the binary copy format, with no extension. The
    // reserve of a megabyte plus a little covers the one row that may cross the flush mark.
    explicit TCopyRows(pg_conn* conn) : conn_(conn) {
        buf_.reserve(kChunk + 256);
        static const char header[] = "PGCOPY\n\377\r\n\0\0\0\0\0\0\0\0\0";
        buf_.append(header, 19);
    }
    // Each row starts with its field count as a big-endian 16-bit number.
    void Row(int16_t fields) { Put(uint16_t(fields)); }
    // A field is its byte length, 8, followed by the value, both big-endian. A negative value is
    // sent as its two's-complement bits.
    void Int8(int64_t v) {
        Put(uint32_t(8));
        Put(uint64_t(v));
    }
    // False when the connection failed; with `last` the end of the rows.
    bool Flush(bool last) {
        // Before the end, data is only sent once a megabyte has built up. At the end the field
        // count 0xffff (-1) closes the rows and whatever remains is sent.
        if (last)
            Put(uint16_t(0xffff));
        else if (buf_.size() < kChunk)
            return true;
        // PQputCopyData returns 1 when the data is queued. The buffer is emptied either way, so a
        // failed send is never repeated.
        const bool ok = Pq().PQputCopyData(conn_, buf_.data(), int(buf_.size())) == 1;
        buf_.clear();
        return ok;
    }

private:
    static constexpr size_t kChunk = 1 << 20;
    // Most significant byte first, e.g. a uint16_t of 3 becomes the bytes 00 03.
    template <class T> void Put(T v) {
        char b[sizeof(T)];
        for (size_t i = 0; i < sizeof(T); ++i)
            b[i] = char(uint8_t(v >> (8 * (sizeof(T) - 1 - i))));
        buf_.append(b, sizeof(T));
    }
    pg_conn* conn_;
    std::string buf_;
};

// On failure error is written without a null check, so every caller passes one.
bool TPostgresArchiveStore::CopyEnded(bool ok, const QString& what, QString* error) {
    // The server's answers, read to the last so that the connection is ready for the next statement; the
    // first failure says why.
    QString why;
    // Each result is cleared by the Result wrapper as the loop goes.
    while (PGresult* r = Pq().PQgetResult(conn_)) {
        Result res(r);
        if (!res.ok()) {
            if (why.isEmpty())
                why = res.message();
            ok = false;
        }
    }
    if (!ok)
        *error = Fail(what, why);
    return ok;
}

// sql must start a COPY FROM STDIN, and any other answer fails before a row is sent. rows writes
// the rows and returns false to stop, which is then sent to the server as a failed copy.
bool TPostgresArchiveStore::CopyIn(const QString& sql, const std::function<bool(TCopyRows&)>& rows,
                                   QString* error) {
    Result start = Exec(sql);
    if (!start.copyIn()) {
        *error = Fail(QStringLiteral("the readings could not be stored"), start.message());
        return false;
    }
    TCopyRows out(conn_);
    // If rows fails, the end-of-rows marker and the last partial megabyte are not sent.
    const bool sent = rows(out) && out.Flush(true);
    // The server has the last word: after a failed send it is told to give up, and its answer says why.
    const bool ended =
        Pq().PQputCopyEnd(conn_, sent ? nullptr : "the client could not send the readings") == 1;
    return CopyEnded(sent && ended, QStringLiteral("the readings could not be stored"), error);
}

// Reads a binary COPY TO STDOUT in which every field is an 8-byte integer, calling row once per
// row with fields values. The values buffer is reused for each row, so row must copy what it
// keeps.
bool TPostgresArchiveStore::CopyOut(const QString& sql, int fields,
                                    const std::function<void(const int64_t*)>& row, QString* error) {
    Result start = Exec(sql);
    if (!start.copyOut()) {
        *error = Fail(QStringLiteral("the readings could not be compared"), start.message());
        return false;
    }
    // The rows arrive as a byte stream: the header, then per row the field count and each field's length
    // and bytes (big-endian), then -1.
    auto get = [](const char* p, int bytes) {
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i)
            v = (v << 8) | uint8_t(p[i]);
        return v;
    };
    std::string pending;
    bool header = false, ended = false, valid = true;
    std::vector<int64_t> values(size_t(fields), 0);
    for (;;) {
        char* chunk = nullptr;
        // A blocking read, since the async flag is 0. A positive n is one chunk, -1 means the copy
        // is done and -2 an error. Either negative value ends the loop, and CopyEnded then
        // collects the server's answer.
        const int n = Pq().PQgetCopyData(conn_, &chunk, 0);
        if (n < 0)
            break;
        pending.append(chunk, size_t(n));
        Pq().PQfreemem(chunk);
        size_t at = 0;
        // The header can arrive split over chunks, so parsing waits until 19 bytes and the
        // declared extension are pending. Bytes 15 to 18 hold the extension's length, and the rows
        // start after it.
        if (!header) {
            if (pending.size() < 19)
                continue;
            const size_t extension = get(pending.data() + 15, 4);
            if (pending.size() < 19 + extension)
                continue;
            at = 19 + extension;
            header = true;
        }
        // With 3 fields a row is 2 + 3 × 12 = 38 bytes: the count, then for each field a 4-byte
        // length and an 8-byte value.
        const size_t rowBytes = 2 + size_t(fields) * 12;
        // A partial row stays in pending for the next chunk. The loop stops at the end marker, at
        // a malformed row, or when fewer bytes remain than a row needs.
        while (valid && !ended && pending.size() - at >= 2) {
            const int16_t count = int16_t(get(pending.data() + at, 2));
            if (count == -1) {
                ended = true;
                at += 2;
                break;
            }
            // An unexpected field count, or a field length other than 8 such as -1 for a NULL,
            // marks the stream invalid. Rows are no longer passed on, the rest is drained, and the
            // copy fails.
            if (count != fields) {
                valid = false;
                break;
            }
            if (pending.size() - at < rowBytes)
                break;
            const char* p = pending.data() + at + 2;
            for (int f = 0; f < fields; ++f, p += 12) {
                if (get(p, 4) != 8)
                    valid = false;
                values[size_t(f)] = int64_t(get(p + 4, 8));
            }
            if (valid)
                row(values.data());
            at += rowBytes;
        }
        // Consumed bytes are dropped, so pending keeps only an unfinished row.
        pending.erase(0, at);
    }
    // Success needs the end marker as well as valid rows, so a stream that stops early fails.
    return CopyEnded(valid && ended, QStringLiteral("the readings could not be compared"), error);
}

// Runs inside Transaction, and every failure sets *error and returns false so the whole import
// rolls back. The order is fixed: the logger row, then the logger lock, series, the download row,
// comparison, copy, conflicts, provenance, events and the final counts.
bool TPostgresArchiveStore::ImportBody(const TDownloadReadings& d, int64_t importedUtc, TImportResult& result,
                                       QString* error) {
    auto failed = [&](const char* what, const Result& r) {
        *error = Fail(QString::fromLatin1(what), r.message());
        return false;
    };
    const auto logger = LoggerId(d.Logger, error);
    if (!logger)
        return false;
    // One import of a logger at a time, whichever computer: until this commits, no one else writes its
    // channels' readings, so what is read of them below is what the copy meets. Every import takes it at
    // the same point, after the logger's row and before any channel's: two never wait on each other in a
    // circle.
    {
        Result lock = Exec(QStringLiteral("SELECT pg_advisory_xact_lock($1, $2)"),
                           {Num(int64_t(kLoggerLockClass)), Num(int64_t(int32_t(uint32_t(*logger))))});
        if (!lock.ok())
            return failed("the logger could not be stored", lock);
    }
    // Series ids; names and units follow the newest download.
    std::vector<int64_t> series(d.Series.size());
    for (size_t i = 0; i < d.Series.size(); ++i) {
        const auto& s = d.Series[i];
        // key is a series' identity. Name, unit and sample time are written again on every import,
        // so the newest download's values replace the old ones even when the row already existed.
        const QStringList key{Num(*logger), Num(int64_t(s.Kind)), Num(int64_t(s.Column)), s.Heading};
        Result ins = Exec(QStringLiteral("INSERT INTO series (logger_id, kind, col, heading, name, unit, "
                                         "sample_seconds) VALUES ($1, $2, $3, $4, $5, $6, $7) ON CONFLICT DO NOTHING"),
                          key + QStringList{s.Name, s.Unit, Num(int64_t(d.SampleSeconds))});
        if (!ins.ok())
            return failed("the channels could not be stored", ins);
        Result sel = Exec(QStringLiteral("SELECT id FROM series WHERE logger_id = $1 AND kind = $2 AND col = $3 AND "
                                         "heading = $4"),
                          key);
        if (!sel.ok() || sel.rows() != 1)
            return failed("the channels could not be stored", sel);
        series[i] = sel.i64(0, 0);
        Result upd = Exec(QStringLiteral("UPDATE series SET name = $1, unit = $2, sample_seconds = $3 WHERE id = $4"),
                          {s.Name, s.Unit, Num(int64_t(d.SampleSeconds)), Num(series[i])});
        if (!upd.ok())
            return failed("the channels could not be stored", upd);
    }
    // Two columns that resolve to one series id would make a time appear twice in one channel, so
    // the import is refused instead of comparing a channel with itself.
    if (std::set<int64_t>(series.begin(), series.end()).size() != series.size()) {
        *error =
            Fail(QStringLiteral("the channels could not be stored (two columns name the same channel)"), {});
        return false;
    }
    const auto [first, last] = d.Span();
    {
        // The three counts start at 0 and are set by the last UPDATE once known. The new row's id
        // comes back through RETURNING and is carried by every conflict and provenance row.
        Result ins = Exec(QStringLiteral("INSERT INTO downloads (logger_id, source, raw_file, data_file, imported_utc, "
                                         "first_time, last_time, lines, stored, duplicates, conflicts, "
                                         "utc_offset_code, sample_seconds, header) VALUES ($1, $2, $3, $4, $5, $6, "
                                         "$7, $8, 0, 0, 0, $9, $10, $11) RETURNING id"),
                          {Num(*logger), d.Source, d.RawFile, d.DataFile, Num(importedUtc), Num(first), Num(last),
                           Num(int64_t(d.Rows.size())), Num(int64_t(d.UtcOffsetCode)), Num(int64_t(d.SampleSeconds)),
                           QString::fromLatin1(d.Header)});
        if (!ins.ok() || ins.rows() != 1)
            return failed("the download could not be stored", ins);
        result.DownloadId = ins.i64(0, 0);
    }

    // The download's cells column by column in file order (new readings then reach the key's tree in rising
    // time), each key once: a key met again later in the download is compared with what its first cell leaves
    // stored, as in the project's own file.
    const size_t columns = d.Series.size();
    std::vector<size_t> cells;
    cells.reserve(d.Values.size());
    struct TRepeat {
        size_t Cell;
        size_t First; // into `cells`: the cell of its time that counts
    };
    std::vector<TRepeat> repeats;
    std::vector<int64_t> spanSeries, spanFrom, spanTo;
    // Values and Present are laid out row by row, so cell k = r × columns + c. With 3 columns, row
    // 2's column 1 is cell 7, and k / columns and k % columns recover the row and the column.
    for (size_t c = 0; c < columns; ++c) {
        const size_t begin = cells.size();
        bool rising = true;
        for (size_t r = 0; r < d.Rows.size(); ++r) {
            const size_t k = r * columns + c;
            if (!d.Present[k])
                continue;
            // rising becomes false as soon as a time is not greater than the one before it, so an
            // equal time counts as a step back too.
            if (cells.size() > begin && d.Rows[r].Time <= d.Rows[cells.back() / columns].Time)
                rising = false;
            cells.push_back(k);
        }
        // A column with no present cells adds no span and nothing to compare.
        if (cells.size() == begin)
            continue;
        auto time = [&](size_t i) { return d.Rows[cells[i] / columns].Time; };
        int64_t from = time(begin), to = time(cells.size() - 1);
        // Example: times 10, 20, 10, 30 in one column. The stable sort gives the first 10, the
        // second 10, then 20 and 30. The second 10 is removed from cells and recorded as a repeat
        // of the first, and the span becomes 10 to 30, while the kept cells stay in file order.
        if (!rising) {
            // The clock stepped back: of each time the first cell stays, the later ones are compared.
            std::vector<size_t> order(cells.size() - begin);
            for (size_t i = 0; i < order.size(); ++i)
                order[i] = begin + i;
            std::stable_sort(order.begin(), order.end(),
                             [&](size_t a, size_t b) { return time(a) < time(b); });
            from = time(order.front());
            to = time(order.back());
            std::vector<std::pair<size_t, size_t>> later; // (index, index of the first of its time)
            for (size_t i = 1, head = order[0]; i < order.size(); ++i) {
                if (time(order[i]) == time(head))
                    later.emplace_back(order[i], head);
                else
                    head = order[i];
            }
            // drop marks the repeats. moved maps each old position to where its cell lands after
            // compaction, so a kept head's index can be rewritten to its new place.
            std::vector<uint8_t> drop(cells.size() - begin, 0);
            for (const auto& [i, head] : later)
                drop[i - begin] = 1;
            std::vector<size_t> moved(cells.size() - begin);
            size_t out = begin;
            // cellOf copies each repeat's cell before compaction, because the loop below
            // overwrites cells in place.
            std::vector<size_t> cellOf(later.size());
            for (size_t i = 0; i < later.size(); ++i)
                cellOf[i] = cells[later[i].first];
            for (size_t i = begin; i < cells.size(); ++i) {
                moved[i - begin] = out;
                if (!drop[i - begin])
                    cells[out++] = cells[i];
            }
            cells.resize(out);
            for (size_t i = 0; i < later.size(); ++i)
                repeats.push_back({cellOf[i], moved[later[i].second - begin]});
        }
        // One span per non-empty column: its series and the earliest and latest time in it, which
        // bound what is read back.
        spanSeries.push_back(series[c]);
        spanFrom.push_back(from);
        spanTo.push_back(to);
    }

    // What the archive holds of these channels within the download's times, sent by the server's bulk copy
    // channel by channel in time order. Compared here, it costs the shared server one range scan of its index
    // a channel instead of a join of every cell of the download.
    std::vector<std::vector<std::pair<int64_t, int64_t>>> held(columns); // (time, value)
    if (!spanSeries.empty()) {
        // Maps a series id back to its column. The ids are distinct after the check above, so each
        // maps to one column.
        std::map<int64_t, size_t> columnOf;
        for (size_t c = 0; c < columns; ++c)
            columnOf[series[c]] = c;
        // A copy takes no parameters; the arrays are numbers this program wrote.
        const QString sql =
            QStringLiteral(
                "COPY (SELECT r.series_id, r.t, r.v FROM unnest('%1'::bigint[], '%2'::bigint[], "
                "'%3'::bigint[]) AS k(s, lo, hi) CROSS JOIN LATERAL (SELECT series_id, t, v FROM readings "
                "WHERE series_id = k.s AND t BETWEEN k.lo AND k.hi ORDER BY t OFFSET 0) AS r) TO STDOUT "
                "(FORMAT binary)")
                .arg(ArrayText(spanSeries), ArrayText(spanFrom), ArrayText(spanTo));
        bool known = true;
        // A row for a series that was not asked for means the answer cannot be matched, so known
        // records it and the import fails.
        if (!CopyOut(
                sql, 3,
                [&](const int64_t* f) {
                    const auto it = columnOf.find(f[0]);
                    if (it == columnOf.end())
                        known = false;
                    else
                        held[it->second].emplace_back(f[1], f[2]);
                },
                error))
            return false;
        if (!known) {
            *error = Fail(QStringLiteral("the readings could not be compared"), {});
            return false;
        }
        // Rows should already arrive in time order for each series. They are sorted only when not,
        // because heldValue searches them by halving.
        for (auto& h : held)
            if (!std::is_sorted(h.begin(), h.end()))
                std::sort(h.begin(), h.end());
    }
    // lower_bound with the smallest possible value finds the first pair at time t. Searching 20 in
    // (10,5),(20,7) gives 7, and a time with no pair gives nothing.
    auto heldValue = [&](size_t cell) -> std::optional<int64_t> {
        const auto& h = held[cell % columns];
        const int64_t t = d.Rows[cell / columns].Time;
        const auto it = std::lower_bound(h.begin(), h.end(),
                                         std::pair<int64_t, int64_t>(t, std::numeric_limits<int64_t>::min()));
        if (it == h.end() || it->first != t)
            return std::nullopt;
        return it->second;
    };

    // Marks rows that brought at least one new reading, which the provenance runs below are built
    // from.
    std::vector<uint8_t> rowStored(d.Rows.size(), 0);
    std::vector<int64_t> cs, ct, cOld, cNew, cLine;
    // An equal value counts as a duplicate. A different one is a conflict, queued across cs to
    // cLine with the series, time, stored value, new value and file line.
    auto compared = [&](size_t cell, int64_t stored) {
        if (stored == d.Values[cell]) {
            ++result.Duplicates;
            return;
        }
        ++result.Conflicts;
        cs.push_back(series[cell % columns]);
        ct.push_back(d.Rows[cell / columns].Time);
        cOld.push_back(stored);
        cNew.push_back(d.Values[cell]);
        cLine.push_back(d.Rows[cell / columns].Line);
    };
    std::vector<uint8_t> fresh(cells.size(), 0);
    // A key cell is new when the archive holds nothing at its time. New cells are flagged for the
    // copy, counted as stored, and mark their row.
    for (size_t i = 0; i < cells.size(); ++i) {
        if (const auto was = heldValue(cells[i])) {
            compared(cells[i], *was);
        } else {
            fresh[i] = 1;
            ++result.Stored;
            rowStored[cells[i] / columns] = 1;
        }
    }
    // A repeat is compared with what its first cell leaves stored: that cell's own value if it was
    // new, else the archive's value. Times 10 and 10 with values 5 and 6 and nothing held give one
    // stored 5 and one conflict of 5 against 6.
    for (const auto& x : repeats) {
        const size_t first = cells[x.First];
        compared(x.Cell, fresh[x.First] ? d.Values[first] : *heldValue(first));
    }

    // The new readings go in by the server's bulk copy, channel by channel. A plain copy: a reading that
    // appeared meanwhile (which the lock above rules out) fails the import with a duplicate key; it is never
    // lost or stored twice.
    if (result.Stored > 0 && !CopyIn(
                                 QStringLiteral("COPY readings (series_id, t, v) FROM STDIN (FORMAT binary)"),
                                 [&](TCopyRows& out) {
                                     // Only fresh cells are sent, in cells order, that is column
                                     // by column and file order within a column, at 38 bytes a
                                     // row. A failed flush stops the copy.
                                     for (size_t i = 0; i < cells.size(); ++i) {
                                         if (!fresh[i])
                                             continue;
                                         const size_t k = cells[i];
                                         out.Row(3);
                                         out.Int8(series[k % columns]);
                                         out.Int8(d.Rows[k / columns].Time);
                                         out.Int8(d.Values[k]);
                                         if (!out.Flush(false))
                                             return false;
                                     }
                                     return true;
                                 },
                                 error))
        return false;
    // All conflicts go in one statement as five parallel arrays unnested into rows that share this
    // download's id. ON CONFLICT DO NOTHING skips a row the table refuses as a duplicate.
    if (!cs.empty()) {
        Result ins = Exec(QStringLiteral("INSERT INTO conflicts (series_id, t, stored_value, new_value, download_id, "
                                         "line) SELECT k.s, k.t, k.o, k.n, $6, k.l FROM unnest($1::bigint[], "
                                         "$2::bigint[], $3::bigint[], $4::bigint[], $5::bigint[]) AS k(s, t, o, n, l) "
                                         "ON CONFLICT DO NOTHING"),
                          {ArrayText(cs), ArrayText(ct), ArrayText(cOld), ArrayText(cNew), ArrayText(cLine),
                           Num(result.DownloadId)});
        if (!ins.ok())
            return failed("a conflicting reading could not be stored", ins);
    }

    // Runs of lines that brought something new; they break where nothing was new, at another file or where
    // the clock stepped back.
    std::vector<int64_t> fk, fl, ll, ft, lt;
    bool open = false;
    for (size_t r = 0; r < d.Rows.size(); ++r) {
        const auto& row = d.Rows[r];
        // The open run's last kind and time decide, and an equal time still extends the run.
        if (rowStored[r] && open && fk.back() == int64_t(row.Kind) && row.Time >= lt.back()) {
            ll.back() = row.Line;
            lt.back() = row.Time;
        } else if (rowStored[r]) {
            fk.push_back(int64_t(row.Kind));
            fl.push_back(row.Line);
            ll.push_back(row.Line);
            ft.push_back(row.Time);
            lt.push_back(row.Time);
            open = true;
        } else {
            open = false;
        }
    }
    if (!fl.empty()) {
        // SELECT $1, * puts the download id in front of the five unnested columns, in the order
        // the column list names them.
        Result ins = Exec(QStringLiteral("INSERT INTO provenance (download_id, kind, first_line, last_line, "
                                         "first_time, last_time) SELECT $1, * FROM unnest($2::bigint[], "
                                         "$3::bigint[], $4::bigint[], $5::bigint[], $6::bigint[])"),
                          {Num(result.DownloadId), ArrayText(fk), ArrayText(fl), ArrayText(ll), ArrayText(ft),
                           ArrayText(lt)});
        if (!ins.ok())
            return failed("where the readings came from could not be stored", ins);
    }
    // Events go in one at a time, and ON CONFLICT DO NOTHING skips one the table refuses as a
    // duplicate.
    for (const auto& x : d.Events) {
        Result ev = Exec(QStringLiteral("INSERT INTO events (logger_id, kind, t_from, t_to, download_id, detail) "
                                        "VALUES ($1, $2, $3, $4, $5, $6) ON CONFLICT DO NOTHING"),
                         {Num(*logger), Num(int64_t(x.Kind)), Num(x.From), Num(x.To), Num(result.DownloadId),
                          x.Detail});
        if (!ev.ok())
            return failed("the events could not be stored", ev);
    }
    // The counts are written last, once every cell is settled, into the download row added
    // earlier.
    Result upd = Exec(QStringLiteral("UPDATE downloads SET stored = $1, duplicates = $2, conflicts = $3 WHERE id = $4"),
                      {Num(result.Stored), Num(result.Duplicates), Num(result.Conflicts), Num(result.DownloadId)});
    // failed always returns false, so this is true only when the update succeeded.
    return upd.ok() || failed("the download could not be stored", upd);
}

// Finds or adds the logger and stores one contact in a transaction of its own. A row the table
// refuses as a duplicate is skipped by ON CONFLICT and still counts as success.
bool TPostgresArchiveStore::AddContact(const TContact& c, QString* error) {
    return Transaction(
        [&](QString* why) {
            const auto logger = LoggerId(c.Logger, why);
            if (!logger)
                return false;
            Result ins = Exec(
                QStringLiteral("INSERT INTO contacts (logger_id, computer_utc, computer_offset, logger_clock, "
                               "utc_offset_code, kind, site, main_battery, aux_battery, memory_used_percent, "
                               "days_to_full, stop_on_full, sample_seconds) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, "
                               "$9, $10, $11, $12, $13) ON CONFLICT DO NOTHING"),
                {Num(*logger), Num(c.ComputerUtc), Num(int64_t(c.ComputerOffsetSeconds)), Num(c.LoggerClock),
                 Num(int64_t(c.UtcOffsetCode)), c.Kind, c.Site, Num(c.MainBattery), Num(c.AuxBattery),
                 Num(c.MemoryUsedPercent), Num(c.DaysToFull), Num(int64_t(c.StopOnMemoryFull ? 1 : 0)),
                 Num(int64_t(c.SampleSeconds))});
            if (!ins.ok()) {
                *why = Fail(QStringLiteral("the contact could not be stored"), ins.message());
                return false;
            }
            return true;
        },
        error);
}

namespace {
// An open end becomes the smallest or largest int64, so a range with neither end matches every
// time.
QStringList Range(const TTimeRange& r) {
    return {QString::number(r.From.value_or(std::numeric_limits<int64_t>::min())),
            QString::number(r.To.value_or(std::numeric_limits<int64_t>::max()))};
}
} // namespace

// Like every read below, a failed query gives an empty list with *error set, so only error tells
// it apart from an archive with no rows.
std::vector<TArchiveLogger> TPostgresArchiveStore::Loggers(QString* error) {
    std::vector<TArchiveLogger> out;
    Result s = Exec(QStringLiteral("SELECT id, number, description, serial FROM loggers ORDER BY number, description, "
                                   "serial"));
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the loggers could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i)
        out.push_back({s.i64(i, 0), {int(s.i64(i, 1)), s.text(i, 2), s.text(i, 3)}});
    return out;
}

std::vector<TArchiveSeries> TPostgresArchiveStore::Series(int64_t loggerId, QString* error) {
    std::vector<TArchiveSeries> out;
    Result s = Exec(QStringLiteral("SELECT id, logger_id, kind, col, heading, name, unit, sample_seconds FROM series "
                                   "WHERE logger_id = $1 ORDER BY kind, col"),
                    {Num(loggerId)});
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the channels could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i) {
        TArchiveSeries a;
        a.Id = s.i64(i, 0);
        a.LoggerId = s.i64(i, 1);
        a.Info.Kind = TSeriesKind(s.i64(i, 2));
        a.Info.Column = int(s.i64(i, 3));
        a.Info.Heading = s.text(i, 4);
        a.Info.Name = s.text(i, 5);
        a.Info.Unit = s.text(i, 6);
        a.SampleSeconds = int(s.i64(i, 7));
        out.push_back(a);
    }
    return out;
}

std::vector<TArchiveDownload> TPostgresArchiveStore::Downloads(int64_t loggerId, QString* error) {
    std::vector<TArchiveDownload> out;
    Result s = Exec(QStringLiteral("SELECT id, logger_id, source, raw_file, data_file, imported_utc, first_time, "
                                   "last_time, lines, stored, duplicates, conflicts, sample_seconds, utc_offset_code, "
                                   "header FROM downloads WHERE logger_id = $1 ORDER BY id"),
                    {Num(loggerId)});
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the downloads could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i) {
        TArchiveDownload a;
        a.Id = s.i64(i, 0);
        a.LoggerId = s.i64(i, 1);
        a.Source = s.text(i, 2);
        a.RawFile = s.text(i, 3);
        a.DataFile = s.text(i, 4);
        a.ImportedUtc = s.i64(i, 5);
        a.FirstTime = s.i64(i, 6);
        a.LastTime = s.i64(i, 7);
        a.Lines = s.i64(i, 8);
        a.Stored = s.i64(i, 9);
        a.Duplicates = s.i64(i, 10);
        a.Conflicts = s.i64(i, 11);
        a.SampleSeconds = int(s.i64(i, 12));
        a.UtcOffsetCode = int(s.i64(i, 13));
        // The reverse of the Latin-1 conversion ImportBody uses when it stores the header.
        a.Header = s.text(i, 14).toLatin1();
        out.push_back(a);
    }
    return out;
}

std::vector<TProvenanceRun> TPostgresArchiveStore::Provenance(int64_t downloadId, QString* error) {
    std::vector<TProvenanceRun> out;
    Result s = Exec(QStringLiteral("SELECT download_id, kind, first_line, last_line, first_time, last_time FROM "
                                   "provenance WHERE download_id = $1 ORDER BY kind, first_line"),
                    {Num(downloadId)});
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the provenance could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i)
        out.push_back({s.i64(i, 0), TSeriesKind(s.i64(i, 1)), int(s.i64(i, 2)), int(s.i64(i, 3)), s.i64(i, 4),
                       s.i64(i, 5)});
    return out;
}

std::vector<TContact> TPostgresArchiveStore::Contacts(int64_t loggerId, QString* error) {
    std::vector<TContact> out;
    Result s = Exec(QStringLiteral("SELECT logger_id, computer_utc, computer_offset, logger_clock, utc_offset_code, "
                                   "kind, site, main_battery, aux_battery, memory_used_percent, days_to_full, "
                                   "stop_on_full, sample_seconds FROM contacts WHERE logger_id = $1 ORDER BY "
                                   "computer_utc"),
                    {Num(loggerId)});
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the contacts could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i) {
        TContact c;
        c.LoggerId = s.i64(i, 0);
        c.ComputerUtc = s.i64(i, 1);
        c.ComputerOffsetSeconds = int(s.i64(i, 2));
        c.LoggerClock = s.i64(i, 3);
        c.UtcOffsetCode = int(s.i64(i, 4));
        c.Kind = s.text(i, 5);
        c.Site = s.text(i, 6);
        c.MainBattery = s.dbl(i, 7);
        c.AuxBattery = s.dbl(i, 8);
        c.MemoryUsedPercent = s.dbl(i, 9);
        c.DaysToFull = s.dbl(i, 10);
        c.StopOnMemoryFull = s.i64(i, 11) != 0;
        c.SampleSeconds = int(s.i64(i, 12));
        out.push_back(c);
    }
    return out;
}

std::vector<TEvent> TPostgresArchiveStore::Events(int64_t loggerId, const TTimeRange& range, QString* error) {
    std::vector<TEvent> out;
    // An overlap test: an event is returned when it ends at or after the range start and begins at
    // or before the range end.
    Result s = Exec(QStringLiteral("SELECT kind, t_from, t_to, detail FROM events WHERE logger_id = $1 AND t_to >= $2 "
                                   "AND t_from <= $3 ORDER BY t_from, kind"),
                    QStringList{Num(loggerId)} + Range(range));
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the events could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i)
        out.push_back({TEventKind(s.i64(i, 0)), s.i64(i, 1), s.i64(i, 2), s.text(i, 3)});
    return out;
}

std::vector<TConflict> TPostgresArchiveStore::Conflicts(int64_t loggerId, QString* error) {
    std::vector<TConflict> out;
    // Conflicts hold no logger id of their own, so the join through series picks out this logger's
    // channels.
    Result s = Exec(QStringLiteral("SELECT c.series_id, c.t, c.stored_value, c.new_value, c.download_id, c.line FROM "
                                   "conflicts c JOIN series s ON s.id = c.series_id WHERE s.logger_id = $1 ORDER BY "
                                   "c.t, c.series_id"),
                    {Num(loggerId)});
    if (!s.ok()) {
        if (error)
            *error = Fail(QStringLiteral("the conflicts could not be read"), s.message());
        return out;
    }
    for (int i = 0; i < s.rows(); ++i)
        out.push_back({s.i64(i, 0), s.i64(i, 1), s.i64(i, 2), s.i64(i, 3), s.i64(i, 4), int(s.i64(i, 5))});
    return out;
}

std::optional<int64_t> TPostgresArchiveStore::CountReadings(int64_t seriesId, const TTimeRange& range,
                                                            QString* error) {
    // Both ends are inclusive, matching the bounds ReadSeries uses.
    Result s = Exec(QStringLiteral("SELECT count(*) FROM readings WHERE series_id = $1 AND t >= $2 AND t <= $3"),
                    QStringList{Num(seriesId)} + Range(range));
    if (!s.ok() || s.rows() != 1) {
        if (error)
            *error = Fail(QStringLiteral("the readings could not be counted"), s.message());
        return std::nullopt;
    }
    return s.i64(0, 0);
}

// reading returns false to stop early, and stopping still counts as success.
bool TPostgresArchiveStore::ReadSeries(int64_t seriesId, const TTimeRange& range,
                                       const std::function<bool(int64_t, int64_t)>& reading, QString* error) {
    // Page by time so that a long series never sits in memory whole.
    constexpr int kPage = 50000;
    TTimeRange next = range;
    for (;;) {
        // Each page takes up to 50000 readings from next.From onward, in time order. The next page
        // starts just after the last time seen, so a page ending at 900 continues from 901.
        Result s = Exec(QStringLiteral("SELECT t, v FROM readings WHERE series_id = $1 AND t >= $2 AND t <= $3 "
                                       "ORDER BY t LIMIT %1")
                            .arg(kPage),
                        QStringList{Num(seriesId)} + Range(next));
        if (!s.ok()) {
            if (error)
                *error = Fail(QStringLiteral("the readings could not be read"), s.message());
            return false;
        }
        int64_t lastTime = 0;
        for (int i = 0; i < s.rows(); ++i) {
            lastTime = s.i64(i, 0);
            if (!reading(lastTime, s.i64(i, 1)))
                return true;
        }
        // A short page means the range is used up. A last time of the largest int64 could not be
        // stepped past without overflow, so the read ends there too.
        if (s.rows() < kPage || lastTime == std::numeric_limits<int64_t>::max())
            return true;
        next.From = lastTime + 1;
    }
}

} // namespace tarvik::archive
