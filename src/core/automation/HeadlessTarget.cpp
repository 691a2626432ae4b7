/*
 * Builds a windowless automation target whose operator, connection owner, reporter and workflow
 * context all point at state held in this object. Errors go through Report, which logs them as
 * scanner errors when running as scanner and otherwise shows them to the person. Opening a project
 * by folder, from projects.ini or by name and path ends in ProjectLoaded. ProjectLoaded resets the
 * units, reloads the default sensor format and restores the direct connection settings. Address
 * and generation changes go straight to the connection owner.
 */
#include "automation/HeadlessTarget.h"

#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/SerialPort.h"
#include "workflows/Processing.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::automation {

// settings_ and reporter_ are built from members declared before them (session_ and operator_).
// The operator's lambdas reach reporter_ and session_ only when called, after construction ends.
THeadlessTarget::THeadlessTarget(reporting::TOperator& op, workflows::TWorkflowViews& views)
    : person_(op),
      operator_(
          op, [this] { return reporter_.Scanner.RunningAsScanner; },
          [this](const QString& text) { reporter_.LogError(text, session_.ActiveProject, siteCalled_); }),
      settings_(session_.CurrentProject, &modems_),
      reporter_(operator_) {
    QString why;
    // A modem list that fails to load is only a warning, and construction goes on.
    if (!modems_.Load(&why)) person_.ShowMessage(reporting::TMessageKind::Warning, why);
    session_.View = this;
    session_.Sound = &sound_;
    session_.Modems = &modems_;
    session_.DisplayError = [this](const QString& text) { reporter_.DisplayError(text); };
    // Until a project opens, the active project path is the temporary folder.
    session_.ActiveProjectPath = platform::TempDir();

    link_.SetCommunicationProgress(&progress_);
    // The owner needs link_ and settings_ already built, and it reports to this object through its
    // connection view.
    owner_ = std::make_unique<link::TConnectionOwner>(link_, settings_, static_cast<link::TConnectionView*>(this));
    // The scan reports a failed connection itself; the connection's own text is its detail.
    owner_->DisplayError = [this](const QString& text) { Report(text); };
    // Communication errors take the same route as connection errors.
    owner_->DisplayComError = owner_->DisplayError;

    reporter_.Project = &session_.CurrentProject;
    reporter_.Link = &link_;
    reporter_.Sound = &sound_;
    why.clear();
    reporter_.Settings = reporting::TScannerSettings::Load(&why);
    // Without its settings the scanner log would go to the default folder and no mail would be sent.
    if (!why.isEmpty()) person_.ShowMessage(reporting::TMessageKind::Warning, why);
    // These callbacks read the live state, so they follow later project, address and port changes.
    reporter_.ActiveProject = [this] { return session_.ActiveProject; };
    reporter_.SiteCalled = [this] { return siteCalled_; };
    reporter_.HangUp = [this] { owner_->HangUp(); };
    reporter_.OnDirectPort = [this] { return owner_->OnSerialLine(); };
    reporter_.DirectPortName = [this] { return owner_->DirectDevice(); };
    reporter_.PortList = [] { return platform::AvailableSerialPorts(); };
    reporter_.ErrorInformation = [this] { return link_.Diagnostics().Lines(link::TDiagMemo::ErrorInfo); };
    reporter_.CloseDirectPort = [this] { owner_->DisconnectIfNeeded(); };
    reporter_.SelectComPort = [this](const QString& port) { owner_->SetAddressBarText(port); };

    // The context refers to link_, state_, units_ and format_, and it must exist before
    // ProjectLoaded sets its format file name.
    context_ = std::make_unique<workflows::TWorkflowContext>(
        workflows::TWorkflowContext{link_, op, reporter_, session_.CurrentProject, state_, views, &units_, format_});
    context_->Locale = QLocale::system();
    // ProjectLoaded uses context_ and owner_, so it runs last.
    ProjectLoaded();
}

THeadlessTarget::~THeadlessTarget() {
    // The link is closed while owner_ and link_ still exist.
    owner_->DisconnectIfNeeded();
}

void THeadlessTarget::Report(const QString& text) {
    if (reporter_.Scanner.RunningAsScanner)
        reporter_.LogError(text, session_.ActiveProject, siteCalled_);
    else
        operator_.ShowMessage(reporting::TMessageKind::Error, text);
}

void THeadlessTarget::ProjectLoaded() {
    auto& project = session_.CurrentProject;
    // Units start fresh on each activation. When no project is active, LoadProjectUnits receives
    // no project.
    units_ = data::TUnits();
    workflows::LoadProjectUnits(units_, session_.ActiveProject.isEmpty() ? nullptr : &project,
                                [this](data::MessageKind, const QString& text) { Report(text); });
    QString file = workflows::ProjectFilePath(project, project.Options.DefaultFormatFile);
    // When the project names no format file or the file is missing, the sample default8Ch.sff is
    // used.
    if (file.isEmpty() || !QFileInfo(file).isFile()) file = platform::DataDir() + "/Samples/default8Ch.sff";
    QString error;
    data::TQKSensorFormat format;
    // A format that fails to load leaves the previous format and file name in place, and its error
    // text is not used.
    if (format.LoadFormatFile(file, &error)) {
        format_ = std::move(format);
        context_->SensorFormatFileName = file;
    }
    owner_->RestoreDirectSettings();
}

bool THeadlessTarget::OpenProjectFolder(const QString& folder, QString* error) {
    // The project name comes from the cleaned absolute folder path.
    const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return OpenProject(project::ProjectNameForFolder(path), path, error);
}

bool THeadlessTarget::OpenProject(const QString& name, const QString& path, QString* error) {
    // A missing folder fails before the current project is changed.
    if (!QFileInfo(path).isDir()) {
        *error = "the project folder " + path + " does not exist";
        return false;
    }
    auto& project = session_.CurrentProject;
    project.Name = name;
    project.BaseFolder = path;
    // The settings file is read from the new folder. On failure, ActiveProject stays as it was.
    if (!project.OpenConfigFromIni(project.SettingsFileName(), error)) return false;
    // The modem configuration is loaded with no modem name, and its errors go to the session's
    // DisplayError.
    project::LoadModemConfigToProject(project, project.SettingsFileName(), {}, modems_, project.SettingsFileName(),
                                      session_.DisplayError);
    session_.ActiveProject = name;
    session_.ActiveProjectPath = path;
    project::LoadProject(session_, project);
    ProjectLoaded();
    return true;
}

bool THeadlessTarget::OpenListedActiveProject(QString* error) {
    // Without projects.ini there is nothing to open, and that counts as success.
    if (!QFileInfo::exists(project::ProjectsIniPath())) return true;
    platform::IniFile ini;
    if (!ini.load(project::ProjectsIniPath(), error)) return false;
    const QString name = ini.readString(project::kCurrentActiveProject, "Name");
    const QString path = ini.readString(project::kCurrentActiveProject, "Path");
    // An entry missing its name or path also succeeds, with no project opened.
    if (name.isEmpty() || path.isEmpty()) return true;
    return OpenProject(name, path, error);
}

bool THeadlessTarget::ChangeActiveProject(const QString& name, const QString& path) {
    // ProjectLoaded runs even when the change fails.
    const bool ok = project::ChangeActiveProject(session_, name, path);
    ProjectLoaded();
    return ok;
}

bool THeadlessTarget::ReopenProject(const QString& name, const QString& path) {
    QString error;
    // The error text is discarded, and only the result is returned.
    return OpenProject(name, path, &error);
}

void THeadlessTarget::SelectLoggerGeneration(int index) {
    owner_->SetGenerationSelectorIndex(index);
}

void THeadlessTarget::SetAddress(const QString& text) {
    owner_->SetAddressBarText(text);
    QString site, bare;
    // The site called is the site part of the address text, trimmed.
    link::SplitAddressBarText(text, &site, &bare);
    siteCalled_ = site.trimmed();
}

void THeadlessTarget::SelectGeneration(int index) {
    owner_->SetGenerationSelectorIndex(index);
}

void THeadlessTarget::LoadModemConfig(const QString& modemName) {
    auto& project = session_.CurrentProject;
    project::LoadModemConfigToProject(project, project.SettingsFileName(), modemName, modems_,
                                      project.SettingsFileName(), [this](const QString& text) { Report(text); });
}

bool THeadlessTarget::ConnectIfNeeded() {
    return owner_->ConnectIfNeeded();
}

// Ok maps to Other. Any failure on a modem connection maps to ModemPortNotOpened. Otherwise
// AlreadyOpen maps to PortAlreadyOpen and the rest to Other.
TAutomationTarget::TConnectFailure THeadlessTarget::LastConnectFailure() const {
    const auto status = owner_->LastOpenStatus();
    if (status == platform::PortOpenStatus::Ok) return TConnectFailure::Other;
    if (owner_->LastKind() == link::ConnectionKind::Modem) return TConnectFailure::ModemPortNotOpened;
    return status == platform::PortOpenStatus::AlreadyOpen ? TConnectFailure::PortAlreadyOpen : TConnectFailure::Other;
}

void THeadlessTarget::DisconnectIfNeeded() {
    owner_->DisconnectIfNeeded();
}

void THeadlessTarget::HangUp() {
    owner_->HangUp();
}

void THeadlessTarget::ShowProgress(const QString& description) {
    // The description is set before the progress is shown.
    progress_.SetActionDescription(description);
    operator_.SetProgressVisible(true);
}

void THeadlessTarget::HideProgress() {
    operator_.SetProgressVisible(false);
}

}  // namespace tarvik::automation
