#pragma once
// Zip archives of whole folders (project packages) on libzip.

#include <QString>
#include <QStringList>

namespace tarvik::platform {

// Packs every file below `folder`, recursively, with paths relative to it, leaving out files whose name
// matches one of `excludePatterns` (wildcards, case ignored). The archive is built under a unique
// temporary name beside `zipPath` and renamed into place only when complete. An existing `zipPath` is
// replaced only when `replaceExisting`; otherwise packing fails and the file is left alone.
bool ZipFolder(const QString& folder, const QString& zipPath, const QStringList& excludePatterns,
               bool replaceExisting, QString* error);

// The entry names of an archive, as stored.
bool ZipEntryNames(const QString& zipPath, QStringList* names, QString* error);

// Extracts every entry into `targetFolder`, creating subfolders and replacing files of the same name.
// The archive is checked first: an archive that cannot be read, or an entry that would land outside the
// target folder (absolute paths, drive letters, ".." parts), fails with a message naming the archive and
// the entry, and nothing is extracted. Entries are unpacked into a staging folder first, so a damaged
// archive changes nothing either.
bool UnzipTo(const QString& zipPath, const QString& targetFolder, QString* error);

// The path relative to the target an entry name stands for ("\" counts as a separator), or empty when the
// entry would escape the target folder.
QString SafeEntryPath(const QString& entryName);

}  // namespace tarvik::platform
