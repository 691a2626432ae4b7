#include "platform/Zip.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>

#include <zip.h>

#include <cstdio>
#include <memory>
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

bool Fail(QString* error, const QString& text) {
    if (error) *error = text;
    return false;
}

bool MatchesAny(const QString& name, const QStringList& patterns) {
    for (const QString& p : patterns) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch()) return true;
    }
    return false;
}

struct ZipCloser {
    void operator()(zip_t* z) const {
        if (z) zip_discard(z);
    }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;

ZipPtr OpenForReading(const QString& zipPath, QString* error) {
    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code);
    if (!z) {
        if (!QFileInfo::exists(zipPath))
            Fail(error, QString("%1: the package does not exist").arg(zipPath));
        else
            Fail(error, QString("%1: not a readable zip archive (%2)").arg(zipPath, ZipErrorText(code)));
    }
    return ZipPtr(z);
}

}  // namespace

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

bool ZipFolder(const QString& folder, const QString& zipPath, const QStringList& excludePatterns,
               bool replaceExisting, QString* error) {
    const QDir base(folder);
    if (!base.exists()) return Fail(error, QString("The directory %1 does not exist").arg(folder));
    if (QFileInfo::exists(zipPath) && !replaceExisting)
        return Fail(error, QString("%1 already exists; choose another name or allow replacing it").arg(zipPath));

    const QFileInfo target(zipPath);
    QTemporaryFile temp(target.absolutePath() + "/." + target.fileName() + ".XXXXXX");
    if (!temp.open()) return Fail(error, QString("%1: cannot create a file there (%2)").arg(zipPath, temp.errorString()));
    const QString tempPath = temp.fileName();
    temp.close();

    int code = 0;
    zip_t* z = zip_open(QFile::encodeName(tempPath).constData(), ZIP_TRUNCATE, &code);
    if (!z) return Fail(error, QString("%1: %2").arg(zipPath, ZipErrorText(code)));
    ZipPtr guard(z);

    const QString absTemp = QFileInfo(tempPath).absoluteFilePath();
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo fi(path);
        if (fi.absoluteFilePath() == absTemp) continue;  // the archive being built may sit in the folder
        if (MatchesAny(fi.fileName(), excludePatterns)) continue;
        const QString rel = base.relativeFilePath(path);
        zip_source_t* src = zip_source_file(z, QFile::encodeName(path).constData(), 0, -1);
        if (!src) return Fail(error, QString("%1: cannot read %2").arg(zipPath, path));
        if (zip_file_add(z, rel.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(src);
            return Fail(error, QString("%1: cannot add %2 (%3)").arg(zipPath, rel, zip_strerror(z)));
        }
    }
    if (zip_close(z) != 0) return Fail(error, QString("%1: %2").arg(zipPath, zip_strerror(z)));
    guard.release();
    // An empty folder gives no archive file at all; an empty archive is still a valid package.
    if (!QFileInfo::exists(tempPath)) {
        QFile f(tempPath);
        if (!f.open(QIODevice::WriteOnly)) return Fail(error, QString("%1: %2").arg(zipPath, f.errorString()));
        static const char kEmptyZip[22] = {'P', 'K', 5, 6};
        f.write(kEmptyZip, sizeof kEmptyZip);
    }
    if (!replaceExisting && QFileInfo::exists(zipPath)) {
        QFile::remove(tempPath);
        return Fail(error, QString("%1 already exists; choose another name or allow replacing it").arg(zipPath));
    }
    if (std::rename(QFile::encodeName(tempPath).constData(), QFile::encodeName(zipPath).constData()) != 0) {
        QFile::remove(tempPath);
        return Fail(error, QString("%1: cannot be written").arg(zipPath));
    }
    return true;
}

bool ZipEntryNames(const QString& zipPath, QStringList* names, QString* error) {
    ZipPtr z = OpenForReading(zipPath, error);
    if (!z) return false;
    names->clear();
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    for (zip_int64_t i = 0; i < n; ++i) names->append(QString::fromUtf8(zip_get_name(z.get(), i, 0)));
    return true;
}

bool UnzipTo(const QString& zipPath, const QString& targetFolder, QString* error) {
    ZipPtr z = OpenForReading(zipPath, error);
    if (!z) return false;
    const zip_int64_t n = zip_get_num_entries(z.get(), 0);
    struct Item {
        zip_int64_t index;
        QString rel;
        bool dir;
    };
    std::vector<Item> items;
    for (zip_int64_t i = 0; i < n; ++i) {
        const QString name = QString::fromUtf8(zip_get_name(z.get(), i, 0));
        const QString rel = SafeEntryPath(name);
        if (rel.isEmpty() && !name.isEmpty() && name != "/" && name != "./")
            return Fail(error, QString("%1: the entry \"%2\" would be written outside the folder %3; "
                                       "nothing was extracted")
                                   .arg(zipPath, name, targetFolder));
        if (rel.isEmpty()) continue;
        items.push_back({i, rel, name.endsWith('/') || name.endsWith('\\')});
    }

    if (!QDir().mkpath(targetFolder)) return Fail(error, QString("There was an error trying to create %1").arg(targetFolder));
    QTemporaryDir staging(targetFolder + "/.unpack-XXXXXX");
    if (!staging.isValid()) return Fail(error, QString("%1: cannot write into %2").arg(zipPath, targetFolder));
    const QString stage = staging.path();

    for (const Item& item : items) {
        const QString out = stage + "/" + item.rel;
        if (item.dir) {
            QDir().mkpath(out);
            continue;
        }
        QDir().mkpath(QFileInfo(out).absolutePath());
        zip_file_t* zf = zip_fopen_index(z.get(), item.index, 0);
        if (!zf) return Fail(error, QString("%1: cannot read the entry %2 (%3)").arg(zipPath, item.rel, zip_strerror(z.get())));
        QFile f(out);
        if (!f.open(QIODevice::WriteOnly)) {
            zip_fclose(zf);
            return Fail(error, QString("%1: %2").arg(out, f.errorString()));
        }
        char buf[65536];
        zip_int64_t got = 0;
        while ((got = zip_fread(zf, buf, sizeof buf)) > 0) {
            if (f.write(buf, got) != got) {
                zip_fclose(zf);
                return Fail(error, QString("%1: %2").arg(out, f.errorString()));
            }
        }
        const bool readFailed = got < 0;
        const QString why = readFailed ? QString::fromLocal8Bit(zip_file_strerror(zf)) : QString();
        zip_fclose(zf);
        if (readFailed)
            return Fail(error, QString("%1: the entry %2 is damaged (%3); nothing was extracted").arg(zipPath, item.rel, why));
    }

    // Everything is readable: move it into place.
    for (const Item& item : items) {
        const QString dst = targetFolder + "/" + item.rel;
        if (item.dir) {
            QDir().mkpath(dst);
            continue;
        }
        QDir().mkpath(QFileInfo(dst).absolutePath());
        const QString src = stage + "/" + item.rel;
        if (std::rename(QFile::encodeName(src).constData(), QFile::encodeName(dst).constData()) != 0)
            return Fail(error, QString("%1: cannot be written").arg(dst));
    }
    return true;
}

}  // namespace tarvik::platform
