#pragma once
// The archive's tables as SQL text shared by every store. What differs between database engines is written
// as a placeholder that the store's dialect fills in:
//   {ID}        an integer key the database assigns
//   {INT}       a 64-bit integer
//   {REAL}      a double
//   {COMPACT}   the suffix of a table stored by its key alone (SQLite: WITHOUT ROWID; others: nothing)
// Statements are separated by ";" at a line end.

#include <QString>
#include <QStringList>

#include <vector>

namespace tarvik::archive {

struct TSqlDialect {
    QString Id, Int, Real, Compact;
};
TSqlDialect SqliteDialect();
TSqlDialect PostgresDialect();

// The tables of kArchiveSchemaVersion, placeholders still in.
const QString& ArchiveSchemaText();
// The statements that create the current schema in a dialect (the meta rows included).
QStringList ArchiveSchemaStatements(const TSqlDialect& dialect);

// The steps that take an archive of version From to From + 1.
struct TArchiveMigration {
    int From = 0;
    QString Text; // placeholders as above
};
const std::vector<TArchiveMigration>& ArchiveMigrations();
QStringList MigrationStatements(const TArchiveMigration& migration, const TSqlDialect& dialect);

} // namespace tarvik::archive
