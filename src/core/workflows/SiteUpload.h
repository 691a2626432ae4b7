#pragma once
// The site-file upload page's work: a site file of the project copied into a drop folder (a shared or
// synchronised folder the office collects site files from). Only a readable site file goes, and a name in the
// drop folder is claimed, never replaced: two technicians uploading at once never overwrite each other.

#include <QString>
#include <QStringList>

namespace tarvik::workflows {

// The ".lsf" files of the project's SITE folder, newest first (file names only).
QStringList ProjectSiteFiles(const QString& projectFolder);

enum class TSiteUpload { Uploaded, AlreadyThere, Failed };
// Copies `siteFile` into `dropFolder` under its own name. AlreadyThere: the same bytes are there already.
// Failed: `error` names the file and what is wrong (not a site file, a different file of that name in the
// drop folder, a folder that cannot be written); nothing is left behind then. `written` is the copy's path.
TSiteUpload UploadSiteFile(const QString& siteFile, const QString& dropFolder, QString* written, QString* error);

}  // namespace tarvik::workflows
