#pragma once
// What the automation drives: the main window with its address bar, generation selector, connection and
// pages, or a headless stand-in (HeadlessTarget.h). The view calls have do-nothing defaults: without a
// window they are no-ops.

#include "project/ProjectList.h"
#include "reporting/Reporter.h"
#include "workflows/WorkflowContext.h"

#include <QByteArray>
#include <QString>

namespace tarvik::automation {

class TAutomationTarget {
public:
    virtual ~TAutomationTarget() = default;

    virtual workflows::TWorkflowContext& Workflow() = 0;
    virtual reporting::TReporter& Reporter() = 0;
    virtual project::TProjectSession& Projects() = 0;
    // Makes a project of the list the active one; false (reported) when it could not be loaded.
    virtual bool ChangeActiveProject(const QString& name, const QString& path) = 0;
    // The same project again for a replayed line: loaded only, projects.ini and the folder left alone.
    virtual bool ReopenProject(const QString& name, const QString& path) { return ChangeActiveProject(name, path); }
    // The connection address selector: the text, then its change handler.
    virtual void SetAddress(const QString& text) = 0;
    // 0 = "Gen. 1", 1 = "Gen. 2".
    virtual void SelectGeneration(int index) = 0;
    // The project's modem settings with this modem selected (empty: the project's own).
    virtual void LoadModemConfig(const QString& modemName) = 0;
    virtual bool ConnectIfNeeded() = 0;
    // Why the last connection failed, as far as a scan tells the scanner system.
    enum class TConnectFailure { Other, ModemPortNotOpened, PortAlreadyOpen };
    virtual TConnectFailure LastConnectFailure() const { return TConnectFailure::Other; }
    virtual void DisconnectIfNeeded() = 0;
    // The hang-up button: ends a modem call if one is up.
    virtual void HangUp() = 0;
    // The progress window with its description.
    virtual void ShowProgress(const QString& description) = 0;
    virtual void HideProgress() = 0;

    // Views.
    virtual void SetCaption(const QString&) {}
    virtual void SetSiteLabel(const QString&) {}
    virtual void MoveWindow(int /*top*/, int /*left*/) {}
    virtual void SetChartBackgroundWhite(bool) {}
    virtual void ClearChart() {}
    virtual void SetDownloadRequestLabel(const QString&) {}
    // A data file loaded into the site download: draw it with the prefix (graph type "PRN", "MIN", ...).
    virtual void ShowDataFile(const QString& /*graphType*/, const QString& /*file*/, const QString& /*prefix*/) {}
    virtual void ShowSiteDownload(const QString& /*prefix*/) {}
    virtual void ShowChartFile(const QString& /*file*/) {}
    virtual void ShowSensorFile(const QString& /*file*/) {}
    virtual void ShowFormatFile(const QString& /*file*/) {}
    virtual void ShowDatFile(const QString& /*file*/) {}
    virtual void ShowMonitorPage() {}
    virtual void RecentFilesChanged(const QStringList& /*captions*/) {}
    // A packed project: the unpack dialog filled with the package, name and folder. True when the target
    // handled it (the window shows the dialog); false leaves the unpacking to the automation.
    virtual bool ShowUnpackDialog(const QString& /*file*/, const QString& /*name*/, const QString& /*folder*/) {
        return false;
    }
    // A site file opened: true when a window shows it; false has its files written into the project.
    virtual bool ShowsSiteFiles() const { return false; }
};

}  // namespace tarvik::automation
