#pragma once
// Which store holds a project's archive: the server its settings name in [Archive] URL= (or the URL the
// caller was given, which wins), else the SQLite file in the project folder.

#include "archive/ArchiveStore.h"

namespace tarvik::archive {

// [Archive] URL= of a project's settings file; empty when there is none.
QString ProjectArchiveUrl(const QString& settingsFile);

// The store, not yet opened. Empty with *error when the URL names no store this program has.
std::unique_ptr<TArchiveStore> MakeArchiveStore(const QString& projectFolder, const QString& url, QString* error);

// A server named for the whole run of the program (tarvik-cli --archive URL); it wins over every project's.
// Set once at start, before any other thread reads it.
void SetArchiveUrlOverride(const QString& url);
// The archive of a project folder: the override, else the project's [Archive] URL, else its SQLite file.
std::unique_ptr<TArchiveStore> MakeProjectArchive(const QString& projectFolder, QString* error);
// Where that archive is, as messages name it (never with a password).
QString ProjectArchiveLocation(const QString& projectFolder);

} // namespace tarvik::archive
