#pragma once
// The chart page's exports that end in the system's own programs: the data in the spreadsheet program
// associated with ".csv", and a written PDF in the PDF viewer.

#include "data/SensorFormat.h"
#include "data/SiteDownload.h"
#include "project/ProjectSettings.h"

#include <QString>

#include <functional>

namespace tarvik::plot {

// Opens a file with the system's handler for its type; the default is QDesktopServices. Tests replace it.
using TFileOpener = std::function<bool(const QString&)>;
bool OpenWithSystem(const QString& fileName);

// "Open data in excel". When every temporary name is taken, `chooseName` is asked (again while the chosen
// file exists; an empty answer cancels). False with *error when nothing was written or opened.
bool OpenChartInExcel(const data::TSiteDownload& site, const project::TProjectOptions& options,
                      const data::TQKSensorFormat& format, const QString& tempDir,
                      const std::function<QString(const QString& message)>& chooseName, const TFileOpener& open,
                      QString* error);

}  // namespace tarvik::plot
