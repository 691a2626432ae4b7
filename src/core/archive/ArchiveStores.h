#pragma once
// Which store holds a project's archive: the server its settings name in [Archive] URL= (or the URL the
// caller was given, which wins), else the SQLite file in the project folder.

#include "archive/ArchiveStore.h"

namespace tarvik::archive {

// [Archive] URL= of a project's settings file; empty when there is none.
QString ProjectArchiveUrl(const QString& settingsFile);

// The store, not yet opened. Empty with *error when the URL names no store this program has.
std::unique_ptr<TArchiveStore> MakeArchiveStore(const QString& projectFolder, const QString& url, QString* error);

} // namespace tarvik::archive
