#pragma once
// The automation without a window: the link, the connection, the active project, the reporting policy and
// the workflow state owned here, for the command line and tests.

#include "automation/AutomationTarget.h"

#include "data/SensorFormat.h"
#include "data/Units.h"
#include "link/CommunicationProgress.h"
#include "link/Connection.h"
#include "link/LoggerHWInterface.h"
#include "platform/Sound.h"
#include "project/ModemConfig.h"
#include "project/ProjectConnection.h"
#include "reporting/UnattendedOperator.h"

#include <memory>

namespace tarvik::automation {

class THeadlessTarget final : public TAutomationTarget, private project::TProjectView, private link::TConnectionView {
public:
    THeadlessTarget(reporting::TOperator& op, workflows::TWorkflowViews& views);
    ~THeadlessTarget() override;

    // The project in `folder` (settings file <folder>/<folder name>.ini) as the active one, without changing
    // projects.ini; false with *error.
    bool OpenProjectFolder(const QString& folder, QString* error);
    // The active project of projects.ini, when there is one; false with *error when it cannot be loaded.
    bool OpenListedActiveProject(QString* error);
    bool HasProject() const { return !session_.ActiveProject.isEmpty(); }
    link::TConnectionOwner& Connection() { return *owner_; }
    link::TLoggerHWInterface& Link() { return link_; }

    workflows::TWorkflowContext& Workflow() override { return *context_; }
    reporting::TReporter& Reporter() override { return reporter_; }
    project::TProjectSession& Projects() override { return session_; }
    bool ChangeActiveProject(const QString& name, const QString& path) override;
    bool ReopenProject(const QString& name, const QString& path) override;
    void SetAddress(const QString& text) override;
    void SelectGeneration(int index) override;
    void LoadModemConfig(const QString& modemName) override;
    bool ConnectIfNeeded() override;
    TConnectFailure LastConnectFailure() const override;
    void DisconnectIfNeeded() override;
    void HangUp() override;
    void ShowProgress(const QString& description) override;
    void HideProgress() override;

private:
    bool OpenProject(const QString& name, const QString& path, QString* error);
    // The project's units and default sensor format, after every activation.
    void ProjectLoaded();
    void Report(const QString& text);
    // TProjectView
    void SelectLoggerGeneration(int index) override;
    // TConnectionView
    void SetSiteCalled(const QString& site) override { siteCalled_ = site.trimmed(); }

    reporting::TOperator& person_;
    // The person's operator, or the safe answers in unattended mode.
    reporting::TUnattendedOperator operator_;
    link::TLoggerHWInterface link_;
    link::TCommunicationProgress progress_;
    project::TModemService modems_;
    project::TProjectSession session_;
    project::TProjectConnectionSettings settings_;
    std::unique_ptr<link::TConnectionOwner> owner_;
    reporting::TReporter reporter_;
    platform::TSilentSoundPlayer sound_;
    workflows::TWorkflowState state_;
    data::TUnits units_;
    data::TQKSensorFormat format_;
    std::unique_ptr<workflows::TWorkflowContext> context_;
    QString siteCalled_;
};

}  // namespace tarvik::automation
