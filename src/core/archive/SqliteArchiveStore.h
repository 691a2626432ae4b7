#pragma once
// The archive of one project in one SQLite file (WAL journal: readers never wait on an import, and an
// import killed at any point leaves the last committed state).

#include "archive/ArchiveStore.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarvik::archive {

class TSqliteArchiveStore final : public TArchiveStore {
public:
    explicit TSqliteArchiveStore(QString fileName);
    ~TSqliteArchiveStore() override;
    TSqliteArchiveStore(const TSqliteArchiveStore&) = delete;
    TSqliteArchiveStore& operator=(const TSqliteArchiveStore&) = delete;

    QString Location() const override { return file_; }
    bool Open(QString* error) override;
    int SchemaVersion() const override { return version_; }
    std::unique_ptr<TArchiveStore> OpenReader() override;
    bool RefuseWrites(QString* error) override;

    std::optional<TImportResult> ImportDownload(const TDownloadReadings& d, int64_t importedUtc,
                                                QString* error) override;
    bool AddContact(const TContact& contact, QString* error) override;

    std::vector<TArchiveLogger> Loggers(QString* error = nullptr) override;
    std::vector<TArchiveSeries> Series(int64_t loggerId, QString* error = nullptr) override;
    std::vector<TArchiveDownload> Downloads(int64_t loggerId, QString* error = nullptr) override;
    std::vector<TProvenanceRun> Provenance(int64_t downloadId, QString* error = nullptr) override;
    std::vector<TContact> Contacts(int64_t loggerId, QString* error = nullptr) override;
    std::vector<TEvent> Events(int64_t loggerId, const TTimeRange& range, QString* error = nullptr) override;
    std::vector<TConflict> Conflicts(int64_t loggerId, QString* error = nullptr) override;
    std::optional<int64_t> CountReadings(int64_t seriesId, const TTimeRange& range, QString* error = nullptr) override;
    bool ReadSeries(int64_t seriesId, const TTimeRange& range,
                    const std::function<bool(int64_t, int64_t)>& reading, QString* error = nullptr) override;

    bool CheckIntegrity(QString* report) override;
    // The file of the last sound check: where the archive's size and time then are kept.
    QString SoundStampFile() const { return file_ + "-checked"; }

    // Test hook: called after each reading an import stores or compares, inside its transaction.
    std::function<void(int64_t count)> AfterReading;

private:
    class Stmt;
    // Every row of a prepared statement read by `read`; on failure *error names `what`.
    template <class T, class Read>
    std::vector<T> Rows(Stmt& s, const char* what, QString* error, Read read) const;
    bool Exec(const QString& sql, QString* error);
    bool CreateSchemaOnce(QString* why);
    QString Fail(const QString& what) const;
    std::optional<int64_t> LoggerId(const TLoggerKey& key, QString* error);
    // Before each write: a damaged file is refused, not written. The structure check reads every page, so it
    // runs only when the file changed since the last check or write of ours, or that was a day ago.
    bool EnsureSound(QString* error);
    void StampSound();

    QString file_;
    sqlite3* db_ = nullptr;
    int version_ = 0;
};

} // namespace tarvik::archive
