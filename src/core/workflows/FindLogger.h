#pragma once
// "Find data logger": looks for a first-generation logger on the serial ports (the reporting policy's port
// search) and offers to use the port where one answers. The window's "Quick Search" and "Deep Search" and
// `tarvik-cli find-logger` all run this.
//
// What it reads from the context: the link's progress (description, running bar, Cancel), the operator (the
// questions), and the reporter's PortList, SearchTimeOutMs, ComPortStatus and SelectComPort.

#include "workflows/WorkflowContext.h"

#include <QString>
#include <QStringList>

namespace tarvik::workflows {

enum class TLoggerSearch { Quick, Deep };

struct TFindLoggerResult {
    // Port number > 0, link::cpTimedOut (nothing found) or link::cpCancelled.
    int Result = 0;
    // The port found: "COMn", or the device path of a port given as one; empty when none.
    QString Port;
    // The operator chose to use the port found (SelectComPort was called with it).
    bool Selected = false;
    bool Found() const { return Result > 0; }
};

// Runs the search with the description "Quick search for logger" or "Deep search for logger", the progress
// window shown and the link's cancel flag cleared. Nothing found: the quick search asks whether to try a deep
// search and runs it on yes; the deep search tells so. Found: asks whether to use that logger and selects
// the port on yes. Cancelled: nothing more. The progress window is hidden on every path.
// `deepPorts`, when not empty, is the port list of the deep search (otherwise both search PortList).
TFindLoggerResult FindDataLogger(TWorkflowContext& ctx, TLoggerSearch kind, const QStringList& deepPorts = {});

// Every "COMn" name, COM1 to COM256: the ports an exhaustive search tries (each maps through ports.ini).
QStringList AllPossibleComPorts();

} // namespace tarvik::workflows
