/*
 * Packs folders or lists of files into zip archives and unpacks archives through libzip. Every
 * intermediate file and folder is named with a common prefix and this process's id, so that
 * leftovers of a killed run can later be recognized and removed by RemoveStaleTemporaries. Packing
 * writes a temporary archive beside the destination and renames it over the destination. Unpacking
 * checks every entry name, every file or folder clash with the target and the total size before
 * anything changes. It then extracts all entries into a staging folder inside the target and
 * renames each one into place. Errors become user messages through Fail.
 */
#include "platform/Zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStorageInfo>

#include <zip.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace tarvik::platform {

namespace {

QString ZipErrorText(int code) {
    zip_error_t e;
    zip_error_init_with_code(&e, code);
    QString text = QString::fromLocal8Bit(zip_error_strerror(&e));
    zip_error_fini(&e);
    return text;
}

// Always returns false, so that a failure can be reported and returned in one statement.
bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

bool MatchesAny(const QString& name, const QStringList& patterns) {
    for (const QString& p : patterns) {
        // A new expression is built per pattern on each call. The wildcard is anchored to the
        // whole name and case is ignored, so "*.bak" matches "Old.BAK" but not "a.bak.txt".
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch()) return true;
    }
    return false;
}

struct ZipCloser {
    void operator()(zip_t* z) const {
        // zip_discard frees the archive without writing anything, so an archive that is abandoned
        // on an error path leaves no output.
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr OpenForReading(const QString& zipPath, QString* error) {
    int code = 0;
    // ZIP_CHECKCONS asks libzip for extra consistency checks on the archive, so a damaged central
    // directory is refused at open time.
    zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        if (!QFileInfo::exists(zipPath))
            Fail(error, QString("%1: the package does not exist").arg(zipPath));
        else
            Fail(error, QString("%1: not a readable zip archive (%2)").arg(zipPath, ZipErrorText(code)));
    }
    // On failure the pointer holds null and the message is set, so callers test only the pointer.
    return ZipPtr(z);
}

QString TemporaryPrefixOfThisProcess() {
    // Gives names of the form prefix, process id, "-", and then the random part. ProcessIsGone
    // reads the id back out of this form.
    return QString::fromLatin1(kTemporaryPrefix) + QString::number(::getpid()) + "-";
}

QString RandomSuffix() {
    // A 64-bit random number in base 36, so at most 13 characters.
    return QString::number(QRandomGenerator::global()->generate64(), 36);
}

// Creates a new empty file in `folder` with the permissions of any new file (0666 less the umask);
// a mkstemp-style file would be 0600 and so would the package renamed from it.
QString CreateTemporaryFile(const QString& folder, const QString& suffix, QString* why) {
    // Tries up to 100 names. Only a name collision (EEXIST) leads to another try. Any other error
    // stops at once, with its text in *why.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + "/" + TemporaryPrefixOfThisProcess() + RandomSuffix() + suffix;
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return path;
        }
        if (errno != EEXIST) {
            *why = QString::fromLocal8Bit(std::strerror(errno));
            return {};
        }
    }
    *why = "no free temporary name";
    return {};
}

// A staging folder inside `folder` (so that moving out of it is a rename on one file system).
QString CreateStagingFolder(const QString& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString path = folder + "/" + TemporaryPrefixOfThisProcess() + RandomSuffix();
        // Mode 0700 keeps the half-extracted content private while it is staged. The caller gets
        // no reason on failure, only an empty path.
        if (::mkdir(QFile::encodeName(path).constData(), 0700) == 0)
            return path;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Removes the staging folder on every exit path.
struct FolderRemover {
    QString path;
    ~FolderRemover() {
        if (!path.isEmpty())
            QDir(path).removeRecursively();
    }
};

bool ProcessIsGone(const QString& temporaryName) {
    // Example: for a name that is the prefix followed by "1234-k3f9.ppf", rest is "1234-k3f9.ppf"
    // and the id read is 1234.
    const QString rest = temporaryName.mid(qsizetype(std::strlen(kTemporaryPrefix)));
    bool ok = false;
    const qint64 pid = rest.section('-', 0, 0).toLongLong(&ok);
    if (!ok || pid <= 0)
        return true; // not one of ours by name: an older leftover
    // Signal 0 only tests whether the process exists. EPERM means it exists under another user, so
    // its files are kept. Files of this very process are never treated as gone, so concurrent
    // packs and unpacks in the same program do not delete each other's files.
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

QString HumanBytes(qint64 n) {
    // Example: 1610612736 gives "1.5 GiB", 3145728 gives "3.0 MiB", and 1000 gives "1000 bytes".
    if (n >= (qint64(1) << 30))
        return QString("%1 GiB").arg(double(n) / double(qint64(1) << 30), 0, 'f', 1);
    if (n >= (qint64(1) << 20))
        return QString("%1 MiB").arg(double(n) / double(qint64(1) << 20), 0, 'f', 1);
    return QString("%1 bytes").arg(n);
}

}  // namespace

bool IsTemporaryName(const QString& fileName) {
    return fileName.startsWith(QLatin1String(kTemporaryPrefix));
}

// Hidden and System flags let the listing include entries such as dangling links. The prefix
// filter keeps everything else in the folder untouched.
void RemoveStaleTemporaries(const QString& folder) {
    const QDir dir(folder);
    const QFileInfoList found =
        dir.entryInfoList({QString::fromLatin1(kTemporaryPrefix) + "*"},
                          QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System);
    for (const QFileInfo& fi : found) {
        if (!ProcessIsGone(fi.fileName()))
            continue;
        // A link to a folder is removed as a link, so the folder it points to is never emptied.
        if (fi.isDir() && !fi.isSymLink())
            QDir(fi.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(fi.absoluteFilePath());
    }
}

// Returns an empty string for any name that could land outside the target. Examples: "a\\..\\b"
// becomes "a/../b" and is refused; "C:/x" and "/etc/x" are refused; "./dir//f.txt" becomes
// "dir/f.txt".
QString SafeEntryPath(const QString& entryName) {
    QString name = entryName;
    name.replace('\\', '/');
    if (name.isEmpty() || name.startsWith('/')) return {};
    if (name.size() >= 2 && name[1] == ':') return {};  // drive letter
    QStringList kept;
    for (const QString& part : name.split('/', Qt::SkipEmptyParts)) {
        if (part == "..") return {};
        if (part == ".") continue;
        kept << part;
    }
    return kept.join('/');
}

// The steps run in this order: check the inputs, clear stale temporaries, make the temporary file,
// note its permissions, build the archive into it, restore the permissions, then rename. Every
// early return removes the temporary file through tempRemover.
bool ZipFolder(const QString& folder, const QString& zipPath, const QStringList& excludePatterns,
               bool replaceExisting, QString* error) {
    const QDir base(folder);
    if (!base.exists()) return Fail(error, QString("The directory %1 does not exist").arg(folder));
    if (QFileInfo::exists(zipPath) && !replaceExisting)
        return Fail(error, QString("%1 already exists; choose another name or allow replacing it").arg(zipPath));

    const QFileInfo target(zipPath);
    // Leftovers of packs and unpacks that were killed would otherwise pile up (or be packed).
    RemoveStaleTemporaries(folder);
    // Both folders are cleared. The source is cleared because its leftovers would otherwise be
    // packed, and the destination because the new temporary file goes there.
    RemoveStaleTemporaries(target.absolutePath());
    QString why;
    // The temporary file sits in the destination's own folder, so the final rename stays on one
    // file system and replaces the destination in a single step.
    const QString tempPath = CreateTemporaryFile(target.absolutePath(), ".ppf", &why);
    if (tempPath.isEmpty())
        return Fail(error, QString("%1: cannot create a file there (%2)").arg(zipPath, why));
    struct TempRemover {
        QString path;
        ~TempRemover() {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } tempRemover{tempPath};
    struct stat created {};
    // The mode of a freshly created file reflects the umask. It is restored after libzip has
    // written the archive.
    const mode_t mode =
        ::stat(QFile::encodeName(tempPath).constData(), &created) == 0 ? (created.st_mode & 07777) : 0644;

    int code = 0;
    // ZIP_TRUNCATE lets libzip take the empty temporary file as a new archive.
    zip_t* z = zip_open(QFile::encodeName(tempPath).constData(), ZIP_TRUNCATE, &code);
    if (!z) return Fail(error, QString("%1: %2").arg(zipPath, ZipErrorText(code)));
    ZipPtr guard(z);

    // Only files are listed, hidden ones included. Folders that contain no files leave no trace in
    // the archive.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        const QString rel = base.relativeFilePath(path);
        // The archive being built may sit in the folder; so may other packs' and unpacks' temporaries.
        bool temporary = false;
        // Any component carrying the temporary prefix excludes the file, so files inside a staging
        // folder are skipped as well.
        for (const QString& part : rel.split('/'))
            temporary = temporary || IsTemporaryName(part);
        if (temporary)
            continue;
        // Exclude patterns are matched against the file's own name only, not against its relative
        // path.
        if (MatchesAny(fi.fileName(), excludePatterns))
            continue;
        zip_source_t* src = zip_source_file(z, QFile::encodeName(path).constData(), 0, -1);
        if (!src)
            return Fail(error, QString("%1: cannot read %2").arg(zipPath, path));
        // On success the archive owns src. Only when adding fails must it be freed here.
        if (zip_file_add(z, rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return Fail(error, QString("%1: cannot add %2 (%3)").arg(zipPath, rel, zip_strerror(z)));
        }
    }
    // Entries are only read and compressed here, at close, so a file that vanished since it was
    // listed fails at this point. A successful close frees z, so the guard has to let go of it. A
    // failed close leaves z for the guard to discard.
    if (zip_close(z) != 0) return Fail(error, QString("%1: %2").arg(zipPath, zip_strerror(z)));
    guard.release();
    // An empty folder gives no archive file at all; an empty archive is still a valid package.
    if (!QFileInfo::exists(tempPath)) {
        QFile f(tempPath);
        if (!f.open(QIODevice::WriteOnly)) return Fail(error, QString("%1: %2").arg(zipPath, f.errorString()));
        // 22 bytes with the leading values set and the rest zero.
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        f.write(kEmptyZip, sizeof kEmptyZip);
    }
    // The writer may have replaced the file with one of its own permissions.
    ::chmod(QFile::encodeName(tempPath).constData(), mode);
    // Checked again because packing can take long and rename would silently replace a file that
    // appeared in the meantime.
    if (!replaceExisting && QFileInfo::exists(zipPath))
        return Fail(error, QString("%1 already exists; choose another name or allow replacing it").arg(zipPath));
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(zipPath).constData()) != 0)
        return Fail(
            error,
            QString("%1: cannot be written (%2)").arg(zipPath, QString::fromLocal8Bit(std::strerror(errno))));
    // On success the temporary file has become the package, so the remover must not delete it.
    tempRemover.path.clear();
    return true;
}

// Follows the same steps as ZipFolder without the stale cleanup and the permission restore. Each
// file is stored under its base name only, and ZIP_FL_OVERWRITE means that of two files with the
// same name in different folders, the later one in the list wins.
bool ZipFiles(const QString& zipPath, const QStringList& files, QString* error) {
    const QFileInfo target(zipPath);
    QString why;
    const QString tempPath = CreateTemporaryFile(target.absolutePath(), ".zip", &why);
    if (tempPath.isEmpty())
        return Fail(error, QString("%1: cannot create a file there (%2)").arg(zipPath, why));
    struct TempRemover {
        QString path;
        ~TempRemover() {
            if (!path.isEmpty())
                QFile::remove(path);
        }
    } tempRemover{tempPath};
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(tempPath).constData(), ZIP_TRUNCATE, &code);
    if (!z) return Fail(error, QString("%1: %2").arg(zipPath, ZipErrorText(code)));
    ZipPtr guard(z);
    for (const QString& path : files) {
        const QString name = QFileInfo(path).fileName();
        zip_source_t* src = zip_source_file(z, QFile::encodeName(path).constData(), 0, -1);
        if (!src)
            return Fail(error, QString("%1: cannot read %2").arg(zipPath, path));
        if (zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return Fail(error, QString("%1: cannot add %2 (%3)").arg(zipPath, name, zip_strerror(z)));
        }
    }
    if (zip_close(z) != 0) return Fail(error, QString("%1: %2").arg(zipPath, zip_strerror(z)));
    guard.release();
    if (!QFileInfo::exists(tempPath)) {
        QFile f(tempPath);
        if (!f.open(QIODevice::WriteOnly)) return Fail(error, QString("%1: %2").arg(zipPath, f.errorString()));
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        f.write(kEmptyZip, sizeof kEmptyZip);
    }
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(zipPath).constData()) != 0)
        return Fail(
            error,
            QString("%1: cannot be written (%2)").arg(zipPath, QString::fromLocal8Bit(std::strerror(errno))));
    tempRemover.path.clear();
    return true;
}

bool ZipEntryNames(const QString& zipPath, QStringList* names, QString* error) {
    ZipPtr z = OpenForReading(zipPath, error);
    if (!z) return false;
    names->clear();
    // Directory entries such as "dir/" are listed as well, in archive order, and no name is
    // checked here.
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) names->append(QString::fromUtf8(zip_get_name(z.get(), i, 0)));
    return true;
}

// Works in phases that change nothing until the input has passed every check: count the entries,
// check names and declared sizes, check for file and folder clashes, extract into staging while
// counting the real sizes, then rename into place. A failure in any earlier phase leaves
// targetFolder as it was, apart from its creation.
bool UnzipTo(const QString& zipPath, const QString& targetFolder, QString* error, const UnzipLimits& limits) {
    ZipPtr z = OpenForReading(zipPath, error);
    if (!z) return false;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    // Refused before any entry is looked at.
    if (n > limits.maxEntries)
        return Fail(error,
                    QString("%1: the package holds %2 entries, more than the %3 a project package may hold; "
                            "nothing was extracted")
                        .arg(zipPath)
                        .arg(n)
                        .arg(limits.maxEntries));
    struct Item {
        zip_int64_t index;
        QString rel;
        bool dir;
    };
    std::vector<Item> items;
    const QFileInfo targetInfo(targetFolder);
    // When the target does not exist yet, the free space is measured on the folder that would
    // contain it.
    const qint64 freeSpace =
        QStorageInfo(targetInfo.exists() ? targetFolder : targetInfo.absolutePath()).bytesAvailable();
    // Example: with maxBytes at 1 GiB and 200 MiB free, the limit is 200 MiB and the message names
    // the free space. When the free space cannot be measured, the limit is maxBytes.
    const qint64 limitBytes = freeSpace >= 0 ? std::min(limits.maxBytes, freeSpace) : limits.maxBytes;
    qint64 declared = 0;
    QString firstBeyond; // the entry at which the sizes in the headers pass the limit
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(z.get(), i, 0));
        const QString rel = SafeEntryPath(name);
        // Entries that name the archive root itself ("", "/", "./") are skipped quietly. Every
        // other name that SafeEntryPath refuses fails the whole unpack.
        if (rel.isEmpty() && !name.isEmpty() && name != "/" && name != "./")
            return Fail(error, QString("%1: the entry \"%2\" would be written outside the folder %3; "
                                       "nothing was extracted")
                                   .arg(zipPath, name, targetFolder));
        if (rel.isEmpty()) continue;
        // The staging folder carries the temporary prefix inside targetFolder, so an entry with
        // that prefix could clash with it or be swept away as stale.
        for (const QString& part : rel.split('/'))
            if (IsTemporaryName(part))
                return Fail(error, QString("%1: the entry \"%2\" has a name reserved for temporary files; "
                                           "nothing was extracted")
                                       .arg(zipPath, name));
        const bool dir = name.endsWith('/') || name.endsWith('\\');
        zip_stat_t st;
        if (!dir && zip_stat_index(z.get(), i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            declared += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(1) << 62));
        // Only the first entry past the limit is remembered, and it is named in the message.
        if (declared > limitBytes && firstBeyond.isEmpty()) firstBeyond = rel;
        items.push_back({i, rel, dir});
    }

    if (!QDir().mkpath(targetFolder))
        return Fail(error, QString("There was an error trying to create %1").arg(targetFolder));
    // Entries whose place is taken by the other kind (a file where a folder must go, or the reverse) would
    // stop the move half-way; they are found before anything changes.
    for (const Item& item : items) {
        // Example: for the entry "data/log.txt" where targetFolder already holds a file named
        // "data", k is 0, mustBeDir is true and isDir is false, so the unpack fails. The walk
        // stops at the first part that does not exist, since nothing beyond it can clash.
        QString at = targetFolder;
        const QStringList parts = item.rel.split('/');
        for (qsizetype k = 0; k < parts.size(); ++k) {
            at += "/" + parts[k];
            const QFileInfo fi(at);
            if (!fi.exists())
                break;
            const bool mustBeDir = k + 1 < parts.size() || item.dir;
            if (mustBeDir != fi.isDir())
                return Fail(
                    error,
                    QString("%1: the entry \"%2\" cannot replace %3, which is a %4; nothing was extracted")
                        .arg(zipPath, item.rel, at, fi.isDir() ? "folder" : "file"));
        }
    }

    const qint64 limit = limitBytes;
    auto tooLarge = [&](const QString& entry) {
        return Fail(error,
                    QString("%1: the package expands beyond %2 (%3)%4; nothing was extracted")
                        .arg(zipPath, HumanBytes(limit),
                             limit < limits.maxBytes ? QString("the free space in %1").arg(targetFolder)
                                                     : QString("the most a project package may hold"),
                             entry.isEmpty() ? QString() : QString(" at the entry \"%1\"").arg(entry)));
    };
    // The sizes in the headers can only be trusted to refuse early; the count below is what holds.
    if (declared > limit)
        return tooLarge(firstBeyond);

    // Leftovers of killed unpacks are removed first, so they are never moved into place.
    RemoveStaleTemporaries(targetFolder);
    const QString stage = CreateStagingFolder(targetFolder);
    if (stage.isEmpty())
        return Fail(error, QString("%1: cannot write into %2").arg(zipPath, targetFolder));
    // The staging folder is removed on every return, success included. After the renames it holds
    // only empty folders.
    FolderRemover removeStage{stage};

    qint64 written = 0;
    // A single 64 KiB buffer is reused for every entry.
    std::vector<char> buf(65536);
    for (const Item& item : items) {
        const QString out = stage + "/" + item.rel;
        if (item.dir) {
            QDir().mkpath(out);
            continue;
        }
        QDir().mkpath(QFileInfo(out).absolutePath());
        zip_file_t* zf = zip_fopen_index(z.get(), item.index, 0);
        if (!zf)
            return Fail(error, QString("%1: the entry \"%2\" cannot be read (%3); nothing was extracted")
                                   .arg(zipPath, item.rel, QString::fromLocal8Bit(zip_strerror(z.get()))));
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            return Fail(error,
                        QString("%1: the entry \"%2\" cannot be written into %3 (%4); nothing was extracted")
                            .arg(zipPath, item.rel, targetFolder, f.errorString()));
        }
        zip_int64_t got = 0;
        // written counts the bytes actually decompressed across all entries. The check comes
        // before each write, so no more than limit bytes ever reach the disk, whatever the headers
        // declared.
        while ((got = zip_fread(zf, buf.data(), zip_uint64_t(buf.size()))) > 0) {
            written += got;
            if (written > limit) {
                zip_fclose(zf);
                return tooLarge(item.rel);
            }
            if (f.write(buf.data(), got) != got) {
                zip_fclose(zf);
                return Fail(
                    error,
                    QString("%1: the entry \"%2\" cannot be written into %3 (%4); nothing was extracted")
                        .arg(zipPath, item.rel, targetFolder, f.errorString()));
            }
        }
        // A negative count is a read or checksum failure inside the entry. Its text is fetched
        // before zip_fclose, which frees zf.
        const bool readFailed = got < 0;
        const QString why = readFailed ? QString::fromLocal8Bit(zip_file_strerror(zf)) : QString();
        zip_fclose(zf);
        if (readFailed)
            return Fail(error, QString("%1: the entry \"%2\" is damaged (%3); nothing was extracted")
                                   .arg(zipPath, item.rel, why));
        // QFile buffers its writes, so a full disk may show only at flush. Without this check the
        // error would be lost when f is closed at the end of the loop iteration.
        if (!f.flush() || f.error() != QFileDevice::NoError)
            return Fail(error,
                        QString("%1: the entry \"%2\" cannot be written into %3 (%4); nothing was extracted")
                            .arg(zipPath, item.rel, targetFolder, f.errorString()));
    }

    // Everything is readable and fits: move it into place.
    for (const Item& item : items) {
        // Each item is renamed on its own from staging, which lies on the same file system. An
        // existing file of the same name is replaced.
        const QString dst = targetFolder + "/" + item.rel;
        if (item.dir) {
            QDir().mkpath(dst);
            continue;
        }
        QDir().mkpath(QFileInfo(dst).absolutePath());
        const QString src = stage + "/" + item.rel;
        if (std::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0)
            return Fail(error, QString("%1: the entry \"%2\" could not be moved into %3 (%4)")
                                   .arg(zipPath, item.rel, targetFolder,
                                        QString::fromLocal8Bit(std::strerror(errno))));
    }
    return true;
}

}  // namespace tarvik::platform
