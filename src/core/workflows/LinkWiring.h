#pragma once
// How a front end's link session meets the reporting policy: the window's link thread and the command line
// wire their reporter to their connection with these, so that a failed exchange, the retry question, the port
// search and the port it chooses behave the same in both.

#include "link/Connection.h"
#include "project/ProjectSettings.h"
#include "reporting/Reporter.h"

#include <QString>

#include <functional>

namespace tarvik::workflows {

// Points the reporter at the connection's link and the project, and gives it the connection's side: the
// direct port's name and closing, the serial port list, choosing another port (the address bar's change
// handler, then a connection on it), a modem call and hanging up. Connection errors are reported through the
// reporter. `portChosen`, when given, hears the port the retry question or "Find data logger" chose (the
// window shows it in its address bar). The reporter's operator must outlive the connection's use.
void BindReporterToConnection(reporting::TReporter& reporter, link::TConnectionOwner& owner,
                              const project::THollindeProject& project,
                              std::function<void(const QString&)> portChosen = {});

// The retry question after a failed exchange on that connection: never with "Suppress All Messages" or after
// a cancel; on a real serial line or during a modem call the port search and its questions; on a
// pseudo-terminal, socket or packet link only whether to try again.
bool ShouldRetryOnConnection(reporting::TReporter& reporter, link::TConnectionOwner& owner,
                             const project::THollindeProject& project, const QString& message);

// "COMn" when the address bar names the direct port that way, otherwise the direct port's device.
QString DirectPortDisplayName(const link::TConnectionOwner& owner);

} // namespace tarvik::workflows
