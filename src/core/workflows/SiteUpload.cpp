/*
 * Lists a project's site files and copies one into a drop folder. The copy first checks that the
 * file reads as text and loads as a site download. It then claims the target name with
 * CreateNewFile before writing, so an existing file is never replaced. Identical bytes already
 * there count as success.
 */
#include "workflows/SiteUpload.h"

#include "data/SiteDownload.h"
#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tarvik::workflows {

QStringList ProjectSiteFiles(const QString& projectFolder) {
    const QString site = platform::FindIgnoringCase(projectFolder, "SITE");
    QStringList names;
    // Both patterns can match the same file on a case-insensitive file system, hence
    // removeDuplicates. QDir::Time sorts newest first, and the entries are absolute paths.
    for (const QFileInfo& f : QDir(site).entryInfoList({"*.lsf", "*.LSF"}, QDir::Files, QDir::Time))
        names << f.absoluteFilePath();
    names.removeDuplicates();
    return names;
}

TSiteUpload UploadSiteFile(const QString& siteFile, const QString& dropFolder, QString* written, QString* error) {
    auto fail = [error](const QString& text) {
        if (error) *error = text;
        return TSiteUpload::Failed;
    };
    QFile source(siteFile);
    if (!source.open(QIODevice::ReadOnly))
        return fail(QString("%1 could not be read: %2").arg(siteFile, source.errorString()));
    const QByteArray bytes = source.readAll();
    source.close();
    QString why = platform::WhyNotText(siteFile, bytes, "a site download file");
    if (!why.isEmpty()) return fail(why + "  Nothing was uploaded.");
    data::TSiteDownload site;
    if (!site.LoadFile(siteFile, &why))
        return fail(why.isEmpty() ? siteFile + " is not a site file; nothing was uploaded." : why);
    // The source is checked before the folder, so a bad site file is reported even when no folder
    // is chosen.
    if (dropFolder.trimmed().isEmpty()) return fail("No upload folder is chosen; nothing was uploaded.");
    if (!QFileInfo(dropFolder).isDir())
        return fail("The upload folder " + QDir::toNativeSeparators(dropFolder) + " does not exist; nothing was uploaded.");
    const QString target = QDir(dropFolder).filePath(QFileInfo(siteFile).fileName());
    // Set before the claim, so the caller has the target path on failure too.
    if (written) *written = target;
    switch (platform::CreateNewFile(target, &why)) {
        case platform::TNewFile::Failed:
            return fail(why);
        case platform::TNewFile::Exists: {
            QFile there(target);
            // The same bytes under the name make a repeated upload harmless. Different bytes are
            // left untouched and reported.
            if (there.open(QIODevice::ReadOnly) && there.readAll() == bytes) return TSiteUpload::AlreadyThere;
            return fail(QDir::toNativeSeparators(target) +
                        " already exists and holds another site file; nothing was uploaded.");
        }
        case platform::TNewFile::Created:
            break;
    }
    if (!platform::WriteFileAtomically(target, bytes, &why)) {
        // The claimed name goes again: no empty file is left where the site file should be.
        QFile::remove(target);
        return fail(why);
    }
    return TSiteUpload::Uploaded;
}

}  // namespace tarvik::workflows
