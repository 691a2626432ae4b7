/*
 * Runs the operator's "find data logger" search on top of the reporter's FindNewComPort, and shows
 * the progress window while it runs. For a deep search it swaps in another port list, and it puts
 * the old list back after the search returns. When nothing is found, it asks whether to search
 * deeper. When a logger is found, it asks whether to select that port.
 */
#include "workflows/FindLogger.h"

#include "link/PortSearch.h"

namespace tarvik::workflows {

using reporting::TMessageKind;

QStringList AllPossibleComPorts() {
    QStringList ports;
    ports.reserve(link::MAX_COM_PORTS);
    for (int n = 1; n <= link::MAX_COM_PORTS; ++n)
        ports << "COM" + QString::number(n);
    return ports;
}

TFindLoggerResult FindDataLogger(TWorkflowContext& ctx, TLoggerSearch kind, const QStringList& deepPorts) {
    // This guard's destructor hides the progress window on every return. A deep search started
    // from a quick search runs its own guard as well.
    struct Hide {
        TWorkflowContext& c;
        ~Hide() { c.Operator.SetProgressVisible(false); }
    } hide{ctx};

    const bool deep = kind == TLoggerSearch::Deep;
    if (auto* p = ctx.Link.CommunicationProgress()) {
        p->SetActionDescription(deep ? "Deep search for logger" : "Quick search for logger");
        p->SetActionDetails(QString());
    }
    ctx.Operator.SetProgressVisible(true);
    ctx.Link.SetCommunicationCancelled(false);

    auto& reporter = ctx.Reporter;
    // The reporter's port list is kept and put back, so a deep search's own list never stays
    // behind for later quick searches.
    const auto quickPorts = reporter.PortList;
    if (deep && !deepPorts.isEmpty())
        reporter.PortList = [deepPorts] { return deepPorts; };
    TFindLoggerResult r;
    r.Result = reporter.FindNewComPort(&r.Port);
    reporter.PortList = quickPorts;

    // A cancel returns with no message and no question, and the port text is left as the search
    // set it.
    if (r.Result == link::cpCancelled)
        return r;
    // Every other result that is not above zero counts as nothing found, and the port text is
    // cleared.
    if (r.Result <= 0) {
        r.Port.clear();
        if (deep) {
            reporter.DisplayInfo("  No data logger was found using a deep search.");
            return r;
        }
        if (ctx.Operator.AskYesNo(TMessageKind::Information,
                                  "  No data logger was found using a quick search. Would you like to try a "
                                  "deep search?"))
            return FindDataLogger(ctx, TLoggerSearch::Deep, deepPorts);
        return r;
    }
    // Turns the port number into the text shown to the operator and passed to SelectComPort.
    r.Port = reporting::TReporter::FoundPortText(r.Result, r.Port);
    if (ctx.Operator.AskYesNo(TMessageKind::Information, "  A data logger was found on " + r.Port + "." +
                                                             " Would you like to use that data logger?")) {
        r.Selected = true;
        // The Selected flag is set on yes even when no SelectComPort callback is set.
        if (reporter.SelectComPort)
            reporter.SelectComPort(r.Port);
    }
    return r;
}

} // namespace tarvik::workflows
