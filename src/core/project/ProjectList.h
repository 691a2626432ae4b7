#pragma once
// The list of known projects ("projects.ini" in the configuration folder), making a project the active
// one, creating projects, and project packages (".ppf" zip files of a whole project folder).

#include "project/ModemConfig.h"
#include "project/ProjectSettings.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace tarvik::platform {
class TSoundPlayer;
}

namespace tarvik::project {

enum class TBrand { Tarvik, Melvane, Dornick };

struct TProjectEntry {
    QString Name;
    QString Path;
};

inline constexpr const char* kCurrentActiveProject = "Current Active Project";
inline constexpr const char* kProjectListError = "There is an error in projects.ini";
// Where a brand keeps its active project in projects.ini: each brand its own, so starting one brand never
// switches the project of another. Tarvik's is "Current Active Project" (the command line reads it).
QString ActiveProjectSection(TBrand brand);

// The subfolders every active project has, in the order they are created.
const QStringList& ProjectSubfolders();

QString ProjectsIniPath();      // <config>/projects.ini
QString ProjectsBaseFolder();   // <documents>/1log
QString PackedProjectsFolder(); // <documents>/1log/PackedProjects

// The last folder name of a path.
QString ExtractProjectDirName(const QString& ProjectPath);
// The name of the project kept in a folder, the one rule for every program that opens a project by its
// folder: the name projects.ini lists for the folder, else the folder's name when <folder>/<name>.ini
// exists, else the folder's only settings file (a project created elsewhere under another name), else the
// folder's name. Its settings file is <folder>/<name>.ini.
QString ProjectNameForFolder(const QString& folder);
QString ProjectSettingsFileForFolder(const QString& folder);
// A project name is used as a file name: it must not be empty, ".", "..", or hold a separator.
bool IsValidProjectName(const QString& name, QString* error = nullptr);
// Reads the whole source and writes it to the destination (atomically), replacing it; false on any failure.
bool CopyFileTo(const QString& SourceFile, const QString& DestinationFile);

// Creates projects.ini when missing, with the default project "Hollinde" in <documents>/hollinde, and
// returns the active project it names (empty name and path when the section is missing).
bool BootstrapProjectsIni(TProjectEntry* active, QString* error, TBrand brand = TBrand::Tarvik);
// The default project of projects.ini whose folder nobody has made yet: a first start, with no project to
// report missing.
bool IsUnmadeDefaultProject(const TProjectEntry& entry);
// The projects in file order; a missing key reads as kProjectListError. False when the file is missing.
bool ReadProjectList(std::vector<TProjectEntry>* projects, QString* error);
// Writes the settings file (taking three settings from a "mz3.cfg" in the folder) and the list entry;
// does not activate the project. The folder must exist.
bool CreateNewProject(const QString& ProjectName, const QString& ProjectPath, QString* error);
// Adds or replaces the list entry of a project.
bool AddProjectToList(const QString& name, const QString& path, QString* error);
// Removes a project from the list (its files stay). Refuses to remove the last project.
bool RemoveProjectFromList(const QString& name, QString* error);

// What the main window shows of a project; all optional.
class TProjectView {
public:
    virtual ~TProjectView() = default;
    virtual void SelectLoggerGeneration(int /*index: 0 = "Gen. 1"*/) {}
    virtual void SetDirectBaudRate(int) {}
    virtual void SetDirectTimeOuts(int /*dataReturn*/, int /*talk*/) {}
    virtual void LoadPhoneBook(const QString& /*file*/) {}
    virtual QStringList AvailableComPorts() const { return {}; }
    // Binds the direct port to the named port ("COMn" or a device) and shows it.
    virtual void SelectComPort(const QString& /*port*/) {}
    virtual void ShowFormatFileName(const QString& /*upper-cased file name*/) {}
    virtual void LoadUnits(const QString& /*customUnitsFile*/) {}
    virtual void LoadSensorFormat(const QString& /*file*/) {}
    virtual void SetLeftAxisFixedRange(bool /*fixed -100..100*/) {}
    virtual void ShowProjectLabel(const QString&) {}
    virtual void SetCaption(const QString&) {}
    virtual void SetDialogStartFolders(const QString& /*site files*/, const QString& /*data files*/) {}
    virtual void ApplyModem(const QString& /*device name*/, const QByteArray& /*config*/) {}
};

// The main window's project state.
struct TProjectSession {
    TBrand Brand = TBrand::Tarvik;
    QString ActiveProject;
    QString ActiveProjectPath;
    QString ProjectNameStr;
    THollindeProject CurrentProject;
    QString ApplicationTitle = "Tarvik";

    TProjectView* View = nullptr;
    platform::TSoundPlayer* Sound = nullptr;
    TModemService* Modems = nullptr;
    std::function<void(const QString&)> DisplayError;

    // Writing the active project to projects.ini: attempts and the longest random pause between them.
    int ActiveWriteAttempts = 60;
    int ActiveWriteMaxPauseMs = 5000;
};

// Applies a loaded project to the view.
void LoadProject(TProjectSession& session, THollindeProject& AProject);

// Makes the project `Title` in `Path` the active one: folders, samples, settings through a temporary copy,
// modem configuration, the project list's active entry, the sound test. Failures go to DisplayError.
// True when the project's settings were loaded.
bool ChangeActiveProject(TProjectSession& session, const QString& Title, const QString& Path);

// Packs the project folder into `packageFile`, leaving out "*.ppf" files and deleting "RegValues.txt" first.
// An existing package is replaced only when `replace`.
bool PackProject(const QString& ProjectPath, const QString& packageFile, bool replace, QString* error);
// Unpacks a package into `folder` (created when missing, one level) and adds it to the list as `name`.
// Nothing is extracted when the package is damaged or an entry would land outside the folder.
bool UnpackProject(const QString& packageFile, const QString& name, const QString& folder, QString* error);
// The name proposed for a package: its file name up to the first "." (the list window) or up to the last
// "." (the install-media list).
QString PackageNameUpToFirstDot(const QString& packageFile);
QString PackageNameUpToLastDot(const QString& packageFile);
// The "*.ppf" files of a folder, in directory order.
QStringList FindProjectPackages(const QString& folder);

}  // namespace tarvik::project
