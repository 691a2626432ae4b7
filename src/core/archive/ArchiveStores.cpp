#include "archive/ArchiveStores.h"

#include "archive/PostgresArchiveStore.h"
#include "platform/Ini.h"

namespace tarvik::archive {

QString ProjectArchiveUrl(const QString& settingsFile) {
    platform::IniFile ini;
    if (!ini.load(settingsFile))
        return {};
    return ini.readString(QStringLiteral("Archive"), QStringLiteral("URL")).trimmed();
}

std::unique_ptr<TArchiveStore> MakeArchiveStore(const QString& projectFolder, const QString& url, QString* error) {
    if (url.trimmed().isEmpty())
        return MakeSqliteArchive(ProjectArchivePath(projectFolder));
    if (IsPostgresUrl(url))
        return std::make_unique<TPostgresArchiveStore>(url.trimmed());
    if (error)
        *error = MaskPassword(url) + ": not an archive address (postgresql://user@host:port/database)";
    return nullptr;
}

} // namespace tarvik::archive
