/*
 * Fills in the context's progress helpers, the "My Logger Data" path, the failure bookkeeping and
 * the failure report text, which is built up as action, then reason, then files.
 */
#include "workflows/WorkflowContext.h"

#include "platform/Paths.h"

#include <QDir>

#include <cmath>

namespace tarvik::workflows {

// Example: start 10, stop 60, percent 50 gives 10 + 50 × 50 / 100 = 35; lround rounds halves away
// from zero.
int BandPosition(int start, int stop, double percent) {
    return static_cast<int>(std::lround(start + (stop - start) * percent / 100.0));
}

void TWorkflowContext::Progress(const QString& details, int start, int stop) const {
    if (auto* p = Link.CommunicationProgress()) {
        p->SetActionDetails(details);
        p->SetStart(start);
        p->SetStop(stop);
        // Each new band starts its bar at zero.
        p->SetProgress(0);
        p->UpdateProgressStatus();
    }
}

QString TWorkflowContext::MyLoggerDataFolder() const {
    return QDir(DocumentsFolder.isEmpty() ? platform::GetMyDocuments() : DocumentsFolder)
        .filePath("My Logger Data");
}

QString FailureReport(const QString& action, const QString& why, const QStringList& kept, bool writesFiles) {
    QString text = action + " did not complete.";
    const QString reason = why.trimmed();
    if (!reason.isEmpty())
        text += "  " + reason + (reason.endsWith('.') || reason.endsWith('?') ? "" : ".");
    // An action that writes no files and kept none ends after the reason.
    if (!writesFiles && kept.isEmpty())
        return text;
    if (kept.isEmpty()) {
        text += "  No files were written.";
    } else {
        QStringList names;
        for (const QString& f : kept)
            names << QDir::toNativeSeparators(f);
        text += "  What was read is kept in " + names.join(", ") + ".";
    }
    return text;
}

void TWorkflowContext::NoteFailure(const QString& message, int32_t result) {
    LastFailure = message;
    LastResult = result;
    // Takes the link's error text now, before a later call can replace it.
    LastErrorText = Link.LastErrorText();
}

void TWorkflowContext::NoteCancelled() {
    LastFailure = QStringLiteral("Cancelled.");
    LastResult = link::crCancelled;
    // An earlier failure's error text is cleared, so only the cancel remains.
    LastErrorText.clear();
}

void TWorkflowContext::Progress(int start, int stop) const {
    if (auto* p = Link.CommunicationProgress()) {
        p->SetStart(start);
        p->SetStop(stop);
        p->SetProgress(0);
        p->UpdateProgressStatus();
    }
}

} // namespace tarvik::workflows
