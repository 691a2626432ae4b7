#pragma once
// The application object of tarvik-cli. A command that draws (charts, certificates, the images of a scan)
// gets a widget application on the off-screen platform, so that it draws without a display and no window
// ever opens; every other command a core application, which starts in a fraction of the time.

#include <QCoreApplication>

#include <memory>

namespace tarvik::cli {

std::unique_ptr<QCoreApplication> MakeCliApplication(int argc, char** argv, bool draws);

// Whether the running application can draw (the chart renderer needs it).
bool CliCanDraw();

} // namespace tarvik::cli
