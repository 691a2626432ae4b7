/*
 * Finds the project a command works with and reads its settings. ResolveCliProject tries --project
 * first, then the active entry of projects.ini, then the temporary folder under the name tarvik;
 * LoadCliProject takes that answer and opens the settings file it names.
 */
#include "CliProject.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "project/ProjectList.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::cli {

bool ResolveCliProject(CliContext& ctx, QString* nameOut, QString* folderOut, bool* fallback) {
    QString name, folder;
    if (!ctx.global.projectDir.isEmpty()) {
        folder = QDir::cleanPath(QFileInfo(ctx.global.projectDir).absoluteFilePath());
        name = project::ProjectNameForFolder(folder);
        if (!QFileInfo(folder).isDir()) {
            ctx.err << "tarvik-cli: the project folder " << folder << " does not exist\n";
            return false;
        }
    } else if (QFileInfo::exists(project::ProjectsIniPath())) {
        platform::IniFile ini;
        ini.load(project::ProjectsIniPath());
        name = ini.readString(project::kCurrentActiveProject, "Name");
        folder = ini.readString(project::kCurrentActiveProject, "Path");
    }
    if (fallback)
        *fallback = name.isEmpty() || folder.isEmpty();
    if (name.isEmpty() || folder.isEmpty()) {
        folder = QDir::cleanPath(platform::TempDir());
        name = "tarvik";
    }
    *nameOut = name;
    *folderOut = folder;
    return true;
}

bool LoadCliProject(CliContext& ctx, project::THollindeProject* project) {
    QString name, folder;
    if (!ResolveCliProject(ctx, &name, &folder))
        return false;
    project->Name = name;
    project->BaseFolder = folder;
    QString error;
    if (!project->OpenConfigFromIni(project->SettingsFileName(), &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return false;
    }
    return true;
}

} // namespace tarvik::cli
