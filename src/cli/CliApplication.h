#pragma once
// The application object of tarvik-cli. A command that draws (charts, certificates, the images of a scan)
// gets a widget application on the off-screen platform from the drawing module, so that it draws without a
// display and no window ever opens; every other command a core application, which starts in a fraction of
// the time because the drawing libraries are never loaded.

#include "charts/ChartRenderer.h"

#include <QCoreApplication>
#include <QString>

#include <memory>

namespace tarvik::cli {

// Nullptr with *error when the command draws and the drawing module cannot be loaded.
std::unique_ptr<QCoreApplication> MakeCliApplication(int argc, char** argv, bool draws, QString* error);

// A chart renderer of the drawing module; nullptr when the running command does not draw.
std::unique_ptr<charts::TChartRenderer> NewCliChartRenderer();

} // namespace tarvik::cli
