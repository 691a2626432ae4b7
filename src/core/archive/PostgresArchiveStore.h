#pragma once
// The archive on a PostgreSQL server, shared by every computer that downloads into it. The connection comes
// from a URL ("postgresql://user@host:port/database?sslmode=require") completed by the standard PostgreSQL
// environment (PGHOST, PGUSER, PGPASSWORD ...) and password file (~/.pgpass, PGPASSFILE). A password never
// appears in a message: the store names its server by host, port, database and user only.
//
// Computers that import overlapping downloads of one logger at once keep each reading once: the readings'
// key (series, time) is unique, imports of one logger take turns, and an import inserts only what is not
// there. Readings travel both ways by the server's bulk copy: what is stored of the download's channels and
// times comes out, the new readings go in.

#include "archive/ArchiveStore.h"

struct pg_conn;

namespace tarvik::archive {

// True for "postgresql://..." and "postgres://..." (any case).
bool IsPostgresUrl(const QString& text);
// The URL or connection string with every password replaced by "****": safe for messages and logs.
QString MaskPassword(const QString& connection);

class TPostgresArchiveStore final : public TArchiveStore {
public:
    explicit TPostgresArchiveStore(QString url);
    ~TPostgresArchiveStore() override;
    TPostgresArchiveStore(const TPostgresArchiveStore&) = delete;
    TPostgresArchiveStore& operator=(const TPostgresArchiveStore&) = delete;

    // "postgresql://user@host:port/database", never with a password.
    QString Location() const override { return location_; }
    bool Open(QString* error) override;
    std::unique_ptr<TArchiveStore> OpenReader() override;
    bool RefuseWrites(QString* error) override;
    int SchemaVersion() const override { return version_; }
    // The server checks its own pages as it reads them; there is no file of ours to check.
    bool CheckIntegrity(QString* report) override {
        if (report)
            *report = location_ + ": a server database, checked by its server";
        return true;
    }

    std::optional<TImportResult> ImportDownload(const TDownloadReadings& d, int64_t importedUtc,
                                                QString* error) override;
    bool AddContact(const TContact& contact, QString* error) override;

    std::vector<TArchiveLogger> Loggers(QString* error) override;
    std::vector<TArchiveSeries> Series(int64_t loggerId, QString* error) override;
    std::vector<TArchiveDownload> Downloads(int64_t loggerId, QString* error) override;
    std::vector<TProvenanceRun> Provenance(int64_t downloadId, QString* error) override;
    std::vector<TContact> Contacts(int64_t loggerId, QString* error) override;
    std::vector<TEvent> Events(int64_t loggerId, const TTimeRange& range, QString* error) override;
    std::vector<TConflict> Conflicts(int64_t loggerId, QString* error) override;
    std::optional<int64_t> CountReadings(int64_t seriesId, const TTimeRange& range, QString* error) override;
    bool ReadSeries(int64_t seriesId, const TTimeRange& range,
                    const std::function<bool(int64_t, int64_t)>& reading, QString* error) override;

private:
    class Result;
    class TCopyRows;
    // The advisory lock class whose second key is a logger's id: one import of a logger at a time.
    static constexpr int32_t kLoggerLockClass = 0x74617276;
    // The class whose second key is a logger's number: one look-up-or-add of a logger at a time.
    static constexpr int32_t kLoggerNumberLockClass = 0x74617277;
    Result Exec(const QString& sql, const QStringList& params = {});
    QString Fail(const QString& what, const QString& detail) const;
    bool Transaction(const std::function<bool(QString*)>& body, QString* error);
    std::optional<int64_t> LoggerId(const TLoggerKey& key, QString* error);
    // Runs a COPY ... FROM STDIN and sends what `rows` writes; false with *error after any failure.
    bool CopyIn(const QString& sql, const std::function<bool(TCopyRows&)>& rows, QString* error);
    // Runs a COPY ... TO STDOUT (FORMAT binary) of `fields` bigint columns and hands over each row.
    bool CopyOut(const QString& sql, int fields, const std::function<void(const int64_t*)>& row, QString* error);
    // The end of a copy: `ok` unless the server failed it; false with *error = `what` and the server's reason.
    bool CopyEnded(bool ok, const QString& what, QString* error);
    bool ImportBody(const TDownloadReadings& d, int64_t importedUtc, TImportResult& result, QString* error);

    QString url_;
    QString location_;
    pg_conn* conn_ = nullptr;
    int version_ = 0;
};

} // namespace tarvik::archive
