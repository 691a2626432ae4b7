#pragma once
// Zip archives of whole folders (project packages) on libzip.

#include <QString>
#include <QStringList>

namespace tarvik::platform {

// Temporary files and folders of packing and unpacking start with this prefix followed by the process id
// and "-". Packing never includes them, and removes those of processes that no longer run.
inline constexpr const char* kTemporaryPrefix = ".tarvik-tmp-";
bool IsTemporaryName(const QString& fileName);
// Removes the temporaries directly in `folder` whose process is gone; those of running processes stay.
void RemoveStaleTemporaries(const QString& folder);

// Packs every file below `folder`, recursively, with paths relative to it, leaving out files whose name
// matches one of `excludePatterns` (wildcards, case ignored) and temporaries. The archive is built under a
// temporary name beside `zipPath` and renamed into place only when complete; it gets the permissions of any
// new file (0666 less the umask). An existing `zipPath` is replaced only when `replaceExisting`; otherwise
// packing fails and the file is left alone.
bool ZipFolder(const QString& folder, const QString& zipPath, const QStringList& excludePatterns,
               bool replaceExisting, QString* error);

// Packs the given files, each under its own file name, into `zipPath`, built beside it under a temporary
// name and renamed into place when complete (an existing archive is replaced only then).
bool ZipFiles(const QString& zipPath, const QStringList& files, QString* error);

// The entry names of an archive, as stored.
bool ZipEntryNames(const QString& zipPath, QStringList* names, QString* error);

struct UnzipLimits {
    // Bytes all entries may expand to; the free space of the target lowers it further.
    qint64 maxBytes = qint64(8) << 30;
    qint64 maxEntries = 100000;
};

// Extracts every entry into `targetFolder`, creating subfolders and replacing files of the same name.
// The archive is checked first: an archive that cannot be read, holding more entries than the limit, or an
// entry that would land outside the target folder (absolute paths, drive letters, ".." parts), fails with a
// message naming the archive and the entry, and nothing is extracted. Entries are unpacked into a staging
// folder first and moved in only when all are complete, so a damaged entry (bad CRC, short data) or an
// archive that expands beyond the limit (counted while extracting, whatever the headers claim) changes
// nothing either.
bool UnzipTo(const QString& zipPath, const QString& targetFolder, QString* error,
             const UnzipLimits& limits = {});

// The path relative to the target an entry name stands for ("\" counts as a separator), or empty when the
// entry would escape the target folder.
QString SafeEntryPath(const QString& entryName);

}  // namespace tarvik::platform
