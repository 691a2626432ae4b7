#pragma once
// Everything a workflow talks to, passed by reference: the link (and through it the progress and cancel
// sink), the person (operator and reporting policy), the project, the state kept between actions, the views,
// the unit library and the current sensor format. Workflows are plain sequential code on the link's thread.

#include "WorkflowState.h"
#include "WorkflowViews.h"

#include "data/SensorFormat.h"
#include "data/Units.h"
#include "link/LoggerHWInterface.h"
#include "project/ProjectList.h"
#include "project/ProjectSettings.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"

#include <QDateTime>
#include <QLocale>

#include <functional>

namespace tarvik::platform {
class TSoundPlayer;
}
namespace tarvik::charts {
class TChartRenderer;
}

namespace tarvik::workflows {

struct TWorkflowContext {
    link::TLoggerHWInterface& Link;
    reporting::TOperator& Operator;
    reporting::TReporter& Reporter;
    const project::THollindeProject& Project;
    TWorkflowState& State;
    TWorkflowViews& Views;
    const data::TUnits* Units = nullptr;
    // The current sensor format and the file it came from (empty when it came from the logger); the name is
    // the state's, so every action of one front end sees the file the last one loaded.
    data::TQKSensorFormat& SensorFormat;
    QString& SensorFormatFileName = State.SensorFormatFile;
    // Draws the chart files of a download (the PDF); none: they are skipped.
    charts::TChartRenderer* ChartRenderer = nullptr;
    // "Automatically load sensor format if available".
    bool AutoLoadSensorFormat = true;
    // Month names of the default file names.
    QLocale Locale;
    // Under the Dornick brand every file of a download goes to one folder in the documents folder.
    project::TBrand Brand = project::TBrand::Tarvik;
    QString DocumentsFolder; // empty: the user's documents folder
    bool Dornick() const { return Brand == project::TBrand::Dornick; }
    // "My Logger Data" in the documents folder.
    QString MyLoggerDataFolder() const;
    std::function<QDateTime()> Now; // the clock (tests fix it)

    // Retries of one failing read that the retry question may grant; negative: no limit.
    int RetryLimit = -1;
    // The retry question of a front end with its own policy; empty: ShouldRetryOnComError.
    std::function<bool(const QString&)> ShouldRetry;
    // The last failure a workflow met: the step's message, the link's code and its error text (for a front
    // end that prints why a workflow ended, whatever the reporting policy showed).
    QString LastFailure;
    int32_t LastResult = link::crOK;
    QString LastErrorText;
    // Files a failed action left for the person (what a cut-short download read): its report names them.
    QStringList KeptFiles;
    void NoteFailure(const QString& message, int32_t result);
    // The operator's cancel ended the step: that, not an earlier failure the step had retried, is the last
    // word.
    void NoteCancelled();
    // The action was cancelled: its last step ended so, or a cancel reached the link since the front end
    // started it.
    bool Cancelled() const { return LastResult == link::crCancelled || Link.MultipleDownloadsCanceled(); }

    QDateTime CurrentTime() const { return Now ? Now() : QDateTime::currentDateTime(); }
    // The project folder; every default folder hangs from it.
    QString ActiveProjectPath() const { return Project.BaseFolder; }
    // Details and band on the link's progress object (a no-op without one).
    void Progress(const QString& details, int start, int stop) const;
    void Progress(int start, int stop) const;
};

// The one report of an operator's action that failed: what failed, why, and what was kept of it, so that
// nobody looks for files that were never written or overlooks the ones that were.
// An action that writes no files (a connection) says nothing about files.
QString FailureReport(const QString& action, const QString& why, const QStringList& kept, bool writesFiles = true);

// Round(start + (stop - start) * percent / 100): a position inside a band.
int BandPosition(int start, int stop, double percent);

} // namespace tarvik::workflows
