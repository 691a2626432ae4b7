/*
 * Hands chart data to the system's programs. OpenChartInExcel has WriteExcelCsv write the chart as
 * CSV in a temporary folder. If that yields no name, it asks for a file name instead. It then
 * gives the file to the injected opener, or to OpenWithSystem when none is set.
 */
#include "ChartActions.h"

#include "charts/ChartExport.h"
#include "platform/TextFile.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace tarvik::plot {

bool OpenWithSystem(const QString& fileName) {
    return QDesktopServices::openUrl(QUrl::fromLocalFile(fileName));
}

bool OpenChartInExcel(const data::TSiteDownload& site, const project::TProjectOptions& options,
                      const data::TQKSensorFormat& format, const QString& tempDir,
                      const std::function<QString(const QString& message)>& chooseName, const TFileOpener& open,
                      QString* error) {
    QString why;
    QString name = charts::WriteExcelCsv(site, options, format, tempDir, &why);
    // An empty name means nothing was written; why holds the reason and becomes the first prompt.
    if (name.isEmpty()) {
        // Every temporary name is taken: the person names the file.
        QString message = why;
        // Asks until a name not yet on disk is given. An empty answer, or no chooseName at all,
        // cancels with why as the error.
        for (;;) {
            const QString chosen = chooseName ? chooseName(message) : QString();
            if (chosen.isEmpty()) {
                if (error) *error = why;
                return false;
            }
            if (!QFileInfo::exists(chosen)) {
                // WriteFileAtomically fills *error itself when writing fails.
                if (!platform::WriteFileAtomically(chosen, charts::ExcelCsvText(site, options, format), error))
                    return false;
                name = chosen;
                break;
            }
            // An existing file is never overwritten; the person is asked again with this message.
            message = "The file " + chosen + " already exists please choose a different file";
        }
    }
    if (!(open ? open(name) : OpenWithSystem(name))) {
        if (error) *error = name + ": no program opens this file";
        return false;
    }
    return true;
}

}  // namespace tarvik::plot
