/*
 * Runs the reporter's port search for the diagnostic page in two ways. One search uses the
 * reporter's own port list with a five-second time-out; the other covers every possible port.
 * Search swaps in the port list and time-out, clears a pending cancel, and restores both settings
 * afterwards, so later searches see the reporter as it was.
 */
#include "workflows/DiagnosticSearch.h"

#include "link/PortSearch.h"

namespace tarvik::workflows {

namespace {

// Runs the reporter's search with a port list and time-out of its own, and puts both back.
int Search(TWorkflowContext& ctx, const QStringList* ports, int timeOutMs, QString* found) {
    auto& reporter = ctx.Reporter;
    const auto portList = reporter.PortList;
    const int timeOut = reporter.SearchTimeOutMs;
    // A null port list keeps the reporter's list, and a time-out of zero or less keeps its
    // time-out.
    if (ports) {
        const QStringList list = *ports;
        reporter.PortList = [list] { return list; };
    }
    if (timeOutMs > 0)
        reporter.SearchTimeOutMs = timeOutMs;
    // Without this, a cancel left over from an earlier operation would end the search at once.
    ctx.Link.SetCommunicationCancelled(false);
    const int result = reporter.FindNewComPort(found);
    reporter.PortList = portList;
    reporter.SearchTimeOutMs = timeOut;
    return result;
}

} // namespace

QString FindLoggerForDiagnostics(TWorkflowContext& ctx) {
    QString port;
    // A positive result is the port found. Anything other than a cancel is reported as a time-out.
    const int result = Search(ctx, nullptr, 5000, &port);
    if (result > 0)
        return reporting::TReporter::FoundPortText(result, port);
    return result == link::cpCancelled ? "The search was cancelled." : "The search timed out.";
}

TFindLoggerResult CheckForLoggerOnAllPorts(TWorkflowContext& ctx) {
    // The guard hides the progress on every return, including the cancelled and not-found ones.
    struct Hide {
        TWorkflowContext& c;
        ~Hide() { c.Operator.SetProgressVisible(false); }
    } hide{ctx};
    if (auto* p = ctx.Link.CommunicationProgress()) {
        p->SetActionDescription("Checking all ports");
        p->SetActionDetails(QString());
    }
    ctx.Operator.SetProgressVisible(true);
    const QStringList ports = AllPossibleComPorts();
    TFindLoggerResult r;
    // Zero keeps the reporter's own time-out.
    r.Result = Search(ctx, &ports, 0, &r.Port);
    if (r.Result == link::cpCancelled)
        return r;
    if (r.Result <= 0) {
        r.Port.clear();
        ctx.Reporter.DisplayError("No data logger was found.");
        return r;
    }
    r.Port = reporting::TReporter::FoundPortText(r.Result, r.Port);
    // A COM port is shown as "COM " and its number, e.g. "COM 3"; a device path is shown as it is.
    const QString shown = r.Port.startsWith("COM") ? "COM " + QString::number(r.Result) : r.Port;
    if (ctx.Operator.AskYesNo(reporting::TMessageKind::Error,
                              "  A data logger was found on " + shown + "." +
                                  " Would you like to change your direct communication settings to " + shown +
                                  "?")) {
        r.Selected = true;
        if (ctx.Reporter.SelectComPort)
            ctx.Reporter.SelectComPort(r.Port);
    }
    return r;
}

} // namespace tarvik::workflows
