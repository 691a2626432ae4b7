/*
 * Chooses the file for the raw text of a failed download: the target itself when no file exists
 * there yet, and otherwise a ".partial.raw" file beside it.
 */
#include "link/RawDownloadFile.h"

#include "platform/TextFile.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::link {

QString PartialRawFileName(const QString& target) {
    const QFileInfo info(target);
    QString base = info.fileName();
    // ".raw" is removed in any case, so "Site.RAW" gives "Site.partial.raw", while "site.txt"
    // gives "site.txt.partial.raw".
    if (base.endsWith(".raw", Qt::CaseInsensitive)) base.chop(4);
    return info.dir().filePath(base + ".partial.raw");
}

QString WriteFailedDownloadRaw(const QString& target, const QStringList& raw, QString* error) {
    const QString file = QFileInfo::exists(target) ? PartialRawFileName(target) : target;
    if (!platform::WriteTextLines(file, raw, error)) return {};
    return file;
}

}  // namespace tarvik::link
