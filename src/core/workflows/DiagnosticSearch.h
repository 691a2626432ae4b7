#pragma once
// The diagnostic page's port searches: "Find Logger" (the computer's serial ports, five seconds, the result
// as a label) and "Check for Logger on all possible ports" (COM1 to COM256, then the offer to use the port).

#include "workflows/FindLogger.h"

namespace tarvik::workflows {

// The port a logger answers on ("COMn", or a device path), "The search timed out." or "The search was
// cancelled.".
QString FindLoggerForDiagnostics(TWorkflowContext& ctx);

// Nothing found: "No data logger was found." as an error. Found: asks whether to change the direct
// connection to that port and selects it on yes.
TFindLoggerResult CheckForLoggerOnAllPorts(TWorkflowContext& ctx);

} // namespace tarvik::workflows
