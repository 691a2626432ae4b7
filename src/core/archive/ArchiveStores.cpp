/*
 * Chooses and builds the archive store for a project folder. An empty URL means the SQLite file in
 * the folder, and a postgres or postgresql URL means a server store. Anything else is refused with
 * a message whose password is masked. A process-wide override URL, read and written under a mutex,
 * replaces every project's own settings URL whenever it is non-empty.
 */
#include "archive/ArchiveStores.h"

#include "archive/PostgresArchiveStore.h"
#include "platform/Ini.h"
#include "project/ProjectList.h"

#include <QDir>
#include <QFileInfo>

#include <mutex>

namespace tarvik::archive {

QString ProjectArchiveUrl(const QString& settingsFile) {
    platform::IniFile ini;
    if (!ini.load(settingsFile))
        return {};
    return ini.readString(QStringLiteral("Archive"), QStringLiteral("URL")).trimmed();
}

std::unique_ptr<TArchiveStore> MakeArchiveStore(const QString& projectFolder, const QString& url, QString* error) {
    // Blank or whitespace-only text counts as no URL, so a settings line holding only spaces still
    // gives the SQLite file.
    if (url.trimmed().isEmpty())
        return MakeSqliteArchive(ProjectArchivePath(projectFolder));
    if (IsPostgresUrl(url))
        return std::make_unique<TPostgresArchiveStore>(url.trimmed());
    if (error)
        *error = MaskPassword(url) + ": not an archive address (postgresql://user@host:port/database)";
    return nullptr;
}

namespace {
std::mutex gOverrideLock;
QString gOverride;

// Copies the override while holding the lock and returns it if set. Only then does it read the
// project's settings file, so the file is never opened while an override is in force.
QString ProjectUrl(const QString& projectFolder) {
    {
        std::lock_guard lock(gOverrideLock);
        if (!gOverride.isEmpty())
            return gOverride;
    }
    return ProjectArchiveUrl(project::ProjectSettingsFileForFolder(projectFolder));
}
} // namespace

void SetArchiveUrlOverride(const QString& url) {
    std::lock_guard lock(gOverrideLock);
    gOverride = url.trimmed();
}

std::unique_ptr<TArchiveStore> MakeProjectArchive(const QString& projectFolder, QString* error) {
    return MakeArchiveStore(projectFolder, ProjectUrl(projectFolder), error);
}

// With no URL the SQLite path is returned directly. Otherwise a store is built only to ask where
// it points, and a URL no store accepts is shown masked instead.
QString ProjectArchiveLocation(const QString& projectFolder) {
    const QString url = ProjectUrl(projectFolder);
    if (url.isEmpty())
        return ProjectArchivePath(projectFolder);
    QString error;
    const auto store = MakeArchiveStore(projectFolder, url, &error);
    return store ? store->Location() : MaskPassword(url);
}

} // namespace tarvik::archive
