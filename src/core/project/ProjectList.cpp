/*
 * Manages the list of projects in projects.ini, the project folders, switching the active project,
 * and packing projects into .ppf packages. projects.ini holds one section per project, named after
 * it, with Name and Path. It also holds active-project sections, one per brand, whose names start
 * with kCurrentActiveProject; every list reader skips these. ChangeActiveProject is the main path:
 * it checks the folder, prepares subfolders and samples, and loads settings through a temporary
 * copy. It then applies them with LoadProject, records the choice in projects.ini and tests audio.
 * Packing uses the Zip helpers, and unpacking also lists the project.
 */
#include "project/ProjectList.h"

#include "data/SensorFormat.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/Sound.h"
#include "platform/Zip.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QThread>

namespace tarvik::project {

using platform::IniFile;

const QStringList& ProjectSubfolders() {
    // Canonical names of the folders each project gets. EnsureSubfolder reuses a folder that
    // differs only in letter case.
    static const QStringList folders{"AVG", "CSV", "PDF", "DAT", "FMT", "MAX", "MIN", "RAW", "SEN", "SITE", "TXT"};
    return folders;
}

QString ProjectsIniPath() { return platform::ConfigDir() + "/projects.ini"; }

QString ProjectsBaseFolder() { return platform::GetMyDocuments() + "/1log"; }

QString PackedProjectsFolder() { return ProjectsBaseFolder() + "/PackedProjects"; }

QString ExtractProjectDirName(const QString& ProjectPath) {
    // For example, "C:\data\proj" becomes "C:/data/proj/", and the text between the last two
    // slashes, "proj", is returned. A trailing slash on the input gives the same result.
    QString p = ProjectPath;
    p.replace('\\', '/');
    if (!p.endsWith('/')) p += '/';
    const qsizetype last = p.lastIndexOf('/');
    const qsizetype before = p.lastIndexOf('/', last - 1);
    return p.mid(before + 1, last - before - 1);
}

QString ProjectNameForFolder(const QString& folder) {
    // The folder is made absolute and cleaned so it compares equal to the cleaned Path values from
    // projects.ini.
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    const QString dirName = ExtractProjectDirName(clean);
    auto hasSettings = [&](const QString& name) { return QFileInfo(clean + "/" + name + ".ini").isFile(); };
    QString listed;
    // The order of preference is: a listed name whose settings file exists in the folder; then the
    // folder's own name with a settings file; then the first listed name; then the only other
    // valid .ini at the top; and last, the folder name.
    if (QFileInfo::exists(ProjectsIniPath())) {
        IniFile ini;
        if (ini.load(ProjectsIniPath())) {
            for (const QString& section : ini.sections()) {
                if (section.startsWith(kCurrentActiveProject, Qt::CaseInsensitive)) continue;
                const QString path = ini.readString(section, "Path");
                const QString name = ini.readString(section, "Name");
                if (path.isEmpty() || !IsValidProjectName(name) ||
                    QDir::cleanPath(QFileInfo(path).absoluteFilePath()) != clean)
                    continue;
                if (hasSettings(name)) return name;
                // Only the first matching entry is kept, as a fallback in case no listed name has
                // its settings file.
                if (listed.isEmpty()) listed = name;
            }
        }
    }
    if (hasSettings(dirName)) return dirName;
    if (!listed.isEmpty()) return listed;
    // A phone book is the only other settings-like file a project folder keeps at its top.
    QStringList candidates;
    for (const QFileInfo& f : QDir(clean).entryInfoList({"*.ini"}, QDir::Files)) {
        if (f.completeBaseName().startsWith("Phon", Qt::CaseInsensitive)) continue;
        if (IsValidProjectName(f.completeBaseName())) candidates << f.completeBaseName();
    }
    // More than one candidate is ambiguous and falls back to the folder name.
    return candidates.size() == 1 ? candidates.first() : dirName;
}

QString ProjectSettingsFileForFolder(const QString& folder) {
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean + "/" + ProjectNameForFolder(clean) + ".ini";
}

bool IsValidProjectName(const QString& name, QString* error) {
    // The name becomes both a file name and a section name in projects.ini, which is why slashes,
    // NUL, line breaks and "]" are refused.
    const bool bad = name.trimmed().isEmpty() || name == "." || name == ".." || name.contains('/') ||
                     name.contains('\\') || name.contains(QChar(0)) || name.contains('\n') || name.contains('\r') ||
                     name.contains(']');
    if (bad && error)
        *error = QString("\"%1\" cannot be a project name: it is used as a file name and must not be empty or hold "
                         "/ \\ ] or a line break.")
                     .arg(name);
    return !bad;
}

bool CopyFileTo(const QString& SourceFile, const QString& DestinationFile) {
    QFile in(SourceFile);
    if (!in.open(QIODevice::ReadOnly)) return false;
    // The whole source is read first, so a read error is caught before the destination is touched.
    const QByteArray bytes = in.readAll();
    if (in.error() != QFileDevice::NoError) return false;
    // QSaveFile writes to a temporary file and replaces the destination only on commit.
    // cancelWriting leaves an existing destination as it was.
    QSaveFile out(DestinationFile);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (out.write(bytes) != bytes.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

QString ActiveProjectSection(TBrand brand) {
    switch (brand) {
    case TBrand::Melvane:
        return QString(kCurrentActiveProject) + " Melvane";
    case TBrand::Dornick:
        return QString(kCurrentActiveProject) + " Dornick";
    case TBrand::Tarvik:
        break;
    }
    // Tarvik uses the bare section, which is also what BootstrapProjectsIni falls back to for
    // other brands.
    return kCurrentActiveProject;
}

namespace {
QString DefaultProjectFolder() {
    return platform::GetMyDocuments() + "/hollinde";
}
}  // namespace

bool IsUnmadeDefaultProject(const TProjectEntry& entry) {
    // True only for the entry BootstrapProjectsIni writes, while its folder has not been created
    // yet.
    return entry.Name.compare("Hollinde", Qt::CaseInsensitive) == 0 &&
           QDir::cleanPath(entry.Path) == QDir::cleanPath(DefaultProjectFolder()) && !QFileInfo::exists(entry.Path);
}

bool BootstrapProjectsIni(TProjectEntry* active, QString* error, TBrand brand) {
    const QString path = ProjectsIniPath();
    IniFile ini;
    // An existing list is only read. A new one gets the default project Hollinde, as both the
    // active project and a list entry, and its folder is not created here.
    if (QFileInfo::exists(path)) {
        if (!ini.load(path, error)) return false;
    } else {
        const QString folder = DefaultProjectFolder();
        ini.writeString(kCurrentActiveProject, "Name", "Hollinde");
        ini.writeString(kCurrentActiveProject, "Path", folder);
        ini.writeString("Hollinde", "Name", "Hollinde");
        ini.writeString("Hollinde", "Path", folder);
        if (!ini.save(path, error)) return false;
    }
    if (active) {
        // A brand that never chose a project of its own starts in Tarvik's.
        const QString section =
            ini.sectionExists(ActiveProjectSection(brand)) ? ActiveProjectSection(brand) : QString(kCurrentActiveProject);
        active->Name = ini.readString(section, "Name");
        active->Path = ini.readString(section, "Path");
    }
    return true;
}

bool ReadProjectList(std::vector<TProjectEntry>* projects, QString* error) {
    const QString path = ProjectsIniPath();
    if (!QFileInfo::exists(path)) {
        if (error) *error = "The projects.ini file could not be found.";
        return false;
    }
    IniFile ini;
    if (!ini.load(path, error)) return false;
    projects->clear();
    for (const QString& section : ini.sections()) {
        if (section.startsWith(kCurrentActiveProject, Qt::CaseInsensitive)) continue;
        // Each section becomes one entry; a missing Name or Path reads as kProjectListError.
        projects->push_back({ini.readString(section, "Name", kProjectListError),
                             ini.readString(section, "Path", kProjectListError)});
    }
    return true;
}

bool AddProjectToList(const QString& name, const QString& path, QString* error) {
    IniFile ini;
    const QString file = ProjectsIniPath();
    if (QFileInfo::exists(file) && !ini.load(file, error)) return false;
    // The section is named after the project, so adding an existing name overwrites its path
    // instead of adding a second entry.
    ini.writeString(name, "Name", name);
    ini.writeString(name, "Path", path);
    return ini.save(file, error);
}

bool RemoveProjectFromList(const QString& name, QString* error) {
    std::vector<TProjectEntry> projects;
    if (!ReadProjectList(&projects, error)) return false;
    // The count excludes the active-project sections, so the last ordinary project cannot be
    // removed here.
    if (projects.size() < 2) {
        if (error)
            *error = "Tarvik needs at least one project to function properly.  Please create an additional project "
                     "before removing " +
                     name + " from the list.";
        return false;
    }
    IniFile ini;
    if (!ini.load(ProjectsIniPath(), error)) return false;
    if (!ini.sectionExists(name)) {
        if (error) *error = QString("%1: there is no project %2").arg(ProjectsIniPath(), name);
        return false;
    }
    ini.eraseSection(name);
    return ini.save(ProjectsIniPath(), error);
}

bool CreateNewProject(const QString& ProjectName, const QString& ProjectPath, QString* error) {
    if (!IsValidProjectName(ProjectName, error)) return false;
    const QString settingsFile = ProjectPath + "/" + ProjectName + ".ini";
    IniFile ini;
    // Settings already in the folder are kept. Values from an mz3.cfg found there, in any letter
    // case, are written over them.
    if (QFileInfo::exists(settingsFile) && !ini.load(settingsFile, error)) return false;
    const QString mz3 = platform::FindIgnoringCase(ProjectPath, "mz3.cfg");
    if (QFileInfo::exists(mz3)) {
        data::TMZ3ConfigData config;
        if (!data::ReadMZ3ConfigFile(mz3, config, error)) return false;
        ini.writeInteger("Direct Communications", "Baud Rate", config.LocalBaudRate);
        ini.writeInteger("Direct Communications", "COM Port", config.COMPort);
        ini.writeString("Data Processing", "Default Format File", config.ActiveFormat);
    }
    if (!ini.save(settingsFile, error)) return false;
    // The project is listed only after its settings file has been saved.
    return AddProjectToList(ProjectName, ProjectPath, error);
}

// ---------------------------------------------------------------------------------------------------------

void LoadProject(TProjectSession& session, THollindeProject& AProject) {
    TProjectView* view = session.View;
    auto& o = AProject.Options;
    auto& c = AProject.ComSettings;
    // Melvane skips the direct-link, phone book and port set-up. Dornick forces generation 2 for
    // direct, modem and packet links (not socket) and selects entry 1. The view's entries start at
    // 0 for generation 1, as the Direct - 1 below shows.
    if (session.Brand != TBrand::Melvane) {
        if (session.Brand == TBrand::Dornick) {
            c.DefaultLoggerGeneration.Direct = 2;
            c.DefaultLoggerGeneration.Modem = 2;
            c.DefaultLoggerGeneration.Packet = 2;
            if (view) view->SelectLoggerGeneration(1);
        } else if (view) {
            view->SelectLoggerGeneration(c.DefaultLoggerGeneration.Direct - 1);
        }
        if (view) {
            view->SetDirectBaudRate(c.Direct.BaudRate);
            view->SetDirectTimeOuts(c.Direct.TimeOut, c.Direct.TimeOut);
            view->LoadPhoneBook(o.DefaultPhoneBook);
            const QString port = QString("COM%1").arg(c.Direct.DefaultComPort);
            const QStringList ports = view->AvailableComPorts();
            // The stored port number becomes a name such as COM3. When that port is absent the
            // first available port is chosen, and with none, nothing is selected.
            if (ports.contains(port))
                view->SelectComPort(port);
            else if (!ports.isEmpty())
                view->SelectComPort(ports.first());
        }
    }
    if (view) view->ShowFormatFileName(QFileInfo(o.DefaultFormatFile).fileName().toUpper());
    if (view && session.Brand != TBrand::Dornick) view->LoadUnits(o.CustomUnitsFile);
    AProject.Audio.ReplaceMissingByDefaults();
    if (view && QFileInfo::exists(o.DefaultFormatFile)) view->LoadSensorFormat(o.DefaultFormatFile);
    if (view) view->SetLeftAxisFixedRange(o.UseMultipleVerticalAxes);
}

namespace {

// Creates the canonical subfolder unless one of another letter case already exists (projects from Windows).
QString EnsureSubfolder(const QString& project, const QString& name) {
    const QString existing = platform::FindIgnoringCase(project, name);
    // An existing folder of this name in any letter case is returned as it is. Otherwise the
    // canonical name is created, and its path is returned even if mkdir fails.
    if (QFileInfo(existing).isDir()) return existing;
    QDir(project).mkdir(name);
    return project + "/" + name;
}

void CopySamples(const QString& project) {
    static const std::pair<const char*, const char*> kSamples[] = {
        {"*.sff", "FMT"}, {"*.fmt", "FMT"}, {"*.sen", "SEN"}, {"*.dat", "DAT"},
        {"*.raw", "RAW"}, {"*.csv", "CSV"}, {"*.prn", "TXT"}, {"*.lsf", "SITE"}};
    const QDir samples(platform::DataDir() + "/Samples");
    if (!samples.exists()) return;
    for (const auto& [pattern, folder] : kSamples) {
        // The target subfolder must already exist; ChangeActiveProject creates them just before
        // calling this.
        const QString target = platform::FindIgnoringCase(project, folder);
        const QStringList files =
            samples.entryList({QString::fromLatin1(pattern)}, QDir::Files, QDir::Name | QDir::IgnoreCase);
        for (const QString& f : files) {
            // A file the user already has (in any letter case) is never replaced.
            if (QFileInfo::exists(platform::FindIgnoringCase(target, f))) continue;
            // A failed copy is ignored, and that sample is simply missing from the project.
            CopyFileTo(samples.filePath(f), target + "/" + f);
        }
    }
}

QString TemporaryProjectFileName(const QString& title) {
    const QDateTime now = QDateTime::currentDateTime();
    const QDate epoch(1899, 12, 30);
    const qint64 days = epoch.daysTo(now.date());
    // The name joins a random number, the days since the epoch date above, and the time of day as
    // a fraction scaled to 100000. At noon, 43200000 ms / 86400000 × 100000 gives 50000.
    const qint64 fraction = static_cast<qint64>(now.time().msecsSinceStartOfDay() / 86400000.0 * 100000);
    const quint32 random = QRandomGenerator::global()->bounded(1215752191u);
    return platform::TempDir() + title + QString::number(random) + QString::number(days) + QString::number(fraction) +
           ".ini";
}

}  // namespace

bool ChangeActiveProject(TProjectSession& session, const QString& Title, const QString& Path) {
    auto displayError = [&](const QString& text) {
        if (session.DisplayError) session.DisplayError(text);
    };
    TProjectView* view = session.View;
    QString nameError;
    // A missing folder or unusable title leaves no active project. The current project is still
    // reset to the command-line defaults, rooted in the temporary folder. A title error is shown
    // in preference to the not-found message.
    if (!QFileInfo(Path).isDir() || !IsValidProjectName(Title, &nameError)) {
        session.ActiveProject.clear();
        session.ActiveProjectPath = platform::TempDir();
        // No project is no reason for a dead link: the settings are the defaults the command line runs on
        // without a project, not the zero time-outs of a bare object.
        session.CurrentProject = THollindeProject();
        session.CurrentProject.BaseFolder = QDir::cleanPath(session.ActiveProjectPath);
        session.CurrentProject.OpenConfigFromIni(IniFile(), QString(), nullptr);
        if (view) {
            view->ShowProjectLabel({});
            view->SetCaption(session.ApplicationTitle);
        }
        displayError(nameError.isEmpty() ? Path + " could not be found." +
                                               "  Please correct the error or select another project."
                                         : nameError);
        return false;
    }
    session.ActiveProject = Title;
    session.ActiveProjectPath = Path;
    if (session.Brand != TBrand::Dornick) {
        session.ProjectNameStr = "Project: " + Title;
        if (view) {
            view->ShowProjectLabel(session.ProjectNameStr);
            view->SetCaption(session.ApplicationTitle + " - " + Title);
        }
        for (const QString& folder : ProjectSubfolders()) EnsureSubfolder(Path, folder);
        CopySamples(Path);
    }

    const QString tempFile = TemporaryProjectFileName(Title);
    int copyAttempt = 0;
    const QString settingsFile = Path + "/" + Title + ".ini";
    bool loaded = false;
    QString failure;
    // A project without a settings file gets an empty one, so a new folder loads with every
    // default.
    if (!QFileInfo::exists(settingsFile)) {
        QFile f(settingsFile);
        if (!f.open(QIODevice::WriteOnly)) failure = QString("%1: %2").arg(settingsFile, f.errorString());
    }
    if (failure.isEmpty()) {
        // Settings are read from a copy in the temporary folder, and the copy is removed
        // afterwards on success or failure.
        QFile::copy(settingsFile, tempFile);  // refuses to overwrite; a failed copy gives every default
        // copyAttempt reads 0 in the error message when the settings file could not be created,
        // and 99 once the copy was tried.
        copyAttempt = 99;
        session.CurrentProject.Name = Title;
        session.CurrentProject.BaseFolder = Path;
        QString error;
        if (session.CurrentProject.OpenConfigFromIni(tempFile, &error)) {
            TModemService none;
            // Without a modem service an empty local one is used. The settings then keep the
            // device names read from the file, and no block is applied.
            TModemService& modems = session.Modems ? *session.Modems : none;
            LoadModemConfigToProject(session.CurrentProject, tempFile, {}, modems, settingsFile, session.DisplayError);
            const auto& m = session.CurrentProject.ComSettings.Modem;
            // The project's first modem setting decides the service's selection and hands it the
            // block. An unknown device makes the first listed one selected.
            if (modems.SelectByName(m.SelectedModem)) {
                modems.SetCurrentConfig(m.TapiConfigRec.Bytes());
            } else {
                modems.SelectFirst();
            }
            if (view && modems.Selected()) view->ApplyModem(modems.Selected()->Name, modems.CurrentConfig());
            loaded = true;
        } else {
            // The copy is an implementation detail; the person must be told which file to fix.
            failure = error.replace(tempFile, settingsFile);
        }
    }
    QFile::remove(tempFile);
    if (!loaded) {
        displayError("CopyAttempt=" + QString::number(copyAttempt) + "\r\n" + "TempProjectFile=" + tempFile + "\r\n" +
                     "Trying to change the project caused an exception.  " + "  The exception read:" + "\r\n" + failure);
        return false;
    }

    LoadProject(session, session.CurrentProject);

    int attempt = 0;
    bool written = false;
    // Writing the active project is retried up to ActiveWriteAttempts times, with a random pause
    // below ActiveWriteMaxPauseMs between tries but not after the last. With zero attempts nothing
    // is written and the error is shown.
    while (!written && attempt < session.ActiveWriteAttempts) {
        ++attempt;
        IniFile ini;
        const QString list = ProjectsIniPath();
        QString error;
        // A missing list is created with just this section; an unreadable one is not overwritten.
        if (!QFileInfo::exists(list) || ini.load(list, &error)) {
            ini.writeString(ActiveProjectSection(session.Brand), "Name", Title);
            ini.writeString(ActiveProjectSection(session.Brand), "Path", Path);
            written = ini.save(list, &error);
        }
        if (!written && attempt < session.ActiveWriteAttempts && session.ActiveWriteMaxPauseMs > 0)
            QThread::msleep(QRandomGenerator::global()->bounded(static_cast<quint32>(session.ActiveWriteMaxPauseMs)));
    }
    if (!written)
        displayError("SetCurrentProjectAttempt = " + QString::number(attempt) + "The current project could not be set in " +
                     ProjectsIniPath());

    auto& audio = session.CurrentProject.Audio;
    // Audio is disabled only when the test sound file exists and playing it fails. The change is
    // also saved into the project's settings file so it persists.
    if (audio.Enabled && QFileInfo::exists(audio.RawProcessingCompleteWavFile) && session.Sound &&
        !session.Sound->Play(audio.RawProcessingCompleteWavFile)) {
        audio.Enabled = false;
        IniFile ini;
        ini.load(settingsFile);
        ini.writeBool("Audio", "Audio Feedback", false);
        ini.save(settingsFile);
        displayError("There was a problem trying to play a test sound on this computer.  Tarvik has disabled audio "
                     "for this project.");
    }

    if (view) {
        if (session.Brand == TBrand::Dornick) {
            try {
                // Dornick dialogs start in a data folder under the documents folder, created here.
                // Other brands start in the project's SITE and TXT folders, found in any letter
                // case.
                const QString data = platform::GetMyDocuments() + "/My Logger Data/";
                QDir().mkpath(data);
                view->SetDialogStartFolders(data, data);
            } catch (const std::exception& e) {
                displayError(QString::fromUtf8(e.what()));
            }
        } else {
            view->SetDialogStartFolders(platform::FindIgnoringCase(Path, "SITE") + "/",
                                        platform::FindIgnoringCase(Path, "TXT") + "/");
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// Packages

bool PackProject(const QString& ProjectPath, const QString& packageFile, bool replace, QString* error) {
    if (!QFileInfo(ProjectPath).isDir()) {
        if (error) *error = "The directory " + ProjectPath + " does not exist";
        return false;
    }
    // RegValues.txt, in any letter case, is deleted from the project folder before packing, so the
    // package does not carry it.
    QFile::remove(platform::FindIgnoringCase(ProjectPath, "RegValues.txt"));
    // Existing packages (*.ppf) inside the folder are left out of the new one.
    return platform::ZipFolder(ProjectPath, packageFile, {"*.ppf"}, replace, error);
}

bool UnpackProject(const QString& packageFile, const QString& name, const QString& folder, QString* error) {
    if (!IsValidProjectName(name, error)) return false;
    // Only a folder created here is removed on failure. A refused UnzipTo extracts nothing, so
    // that folder is still empty and rmdir can remove it, while an existing folder is kept.
    const bool created = !QFileInfo(folder).isDir();
    if (created && !QDir().mkdir(folder)) {
        if (error) *error = "There was an error trying to create " + folder;
        return false;
    }
    if (!platform::UnzipTo(packageFile, folder, error)) {
        if (created)
            QDir().rmdir(folder); // a refused package leaves no trace
        return false;
    }
    if (!AddProjectToList(name, folder, error)) return false;
    // After a successful unpack, the project gets the 2.5VOLT.sen sample unless its SEN folder
    // already holds one in any letter case.
    const QString sen = EnsureSubfolder(folder, "SEN");
    if (!QFileInfo::exists(platform::FindIgnoringCase(sen, "2.5VOLT.sen"))) {
        const QString sample = platform::DataDir() + "/Samples/2.5VOLT.sen";
        if (QFileInfo::exists(sample)) CopyFileTo(sample, sen + "/2.5VOLT.sen");
    }
    return true;
}

QString PackageNameUpToFirstDot(const QString& packageFile) {
    const QString file = QFileInfo(packageFile).fileName();
    // For example, "site.v2.ppf" gives "site" here and "site.v2" from PackageNameUpToLastDot.
    const qsizetype dot = file.indexOf('.');
    return dot < 0 ? file : file.left(dot);
}

QString PackageNameUpToLastDot(const QString& packageFile) {
    const QString file = QFileInfo(packageFile).fileName();
    const qsizetype dot = file.lastIndexOf('.');
    return dot < 0 ? file : file.left(dot);
}

QStringList FindProjectPackages(const QString& folder) {
    // Returns bare file names, not paths, in no particular order.
    return QDir(folder).entryList({"*.ppf"}, QDir::Files, QDir::Unsorted);
}

}  // namespace tarvik::project
