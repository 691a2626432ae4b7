/*
 * Builds the units, sensor and format pages, adds them to the window under their keys, and wires
 * them together. A unit library changed on the units page reaches the sensor, format and data
 * pages and, through a small job, the link thread's own copy. Format edits go through the window's
 * current-format object, which echoes them to the format page (unless the edit came from it) and
 * to the data page. projectApplied reloads the library and project folder into all of them. The
 * function also adds File's "Open Chart", gives the format page a group-calibration job on the
 * link, and registers the window's handlers for .sen, .sff/.fmt and .dat files.
 */
#include "MainWindowDataPages.h"

#include "CurrentSensorFormat.h"
#include "DataPage.h"
#include "FormatPage.h"
#include "GuiOperator.h"
#include "LinkThread.h"
#include "MainWindow.h"
#include "ProgrammingPage.h"
#include "SensorPage.h"
#include "UnitsPage.h"

#include "platform/Paths.h"
#include "workflows/Monitoring.h"
#include "workflows/Processing.h"
#include "workflows/Programming.h"

#include "charts/ChartModel.h"

#include <QComboBox>
#include <QFileInfo>
#include <QMenu>

namespace tarvik::gui {

TDataDefinitionPages AddDataDefinitionPages(TMainWindow& window) {
    TDataDefinitionPages pages;
    auto& op = window.Operator();
    pages.Units = new TUnitsPage(op);
    pages.Sensor = new TSensorPage(op);
    pages.Format = new TFormatPage(op);
    window.AddPage("units", QObject::tr("&Units"), pages.Units);
    window.AddPage("sensor", QObject::tr("&Sensor"), pages.Sensor);
    window.AddPage("format", QObject::tr("Sensor &Format"), pages.Format);

    auto* units = pages.Units;
    auto* sensor = pages.Sensor;
    auto* format = pages.Format;
    // The lambdas below outlive this function and capture these plain pointers, not the pages
    // struct, which is returned by value.
    TLinkThread* link = &window.LinkThread();
    TMainWindow* w = &window;

    // One library for every page and for the link's processing.
    QObject::connect(units, &TUnitsPage::libraryChanged, &window, [w, sensor, format, link](const data::TUnits& u) {
        sensor->SetUnits(u);
        format->SetUnits(u);
        if (w->DataPage()) w->DataPage()->SetUnits(u);
        // A job with no callback whose only work is to store the library in the link's state, so
        // later processing on the link uses the same units.
        link->Run("units", [u](TLinkParts& p) {
            p.Units = u;
            return true;
        });
    });
    // The page's edits make the window's current format; every change, wherever it was made, shows on the
    // page and the data page, and raw files processed later use it.
    TCurrentSensorFormat* current = &window.CurrentFormat();
    QObject::connect(format, &TFormatPage::formatChanged, current,
                     [current, format](const data::TQKSensorFormat& f, const QString& file) {
                         // The format page is passed as the origin, so the changed handler below
                         // can tell that this page made the edit.
                         current->Set(f, file, format);
                     });
    QObject::connect(current, &TCurrentSensorFormat::changed, format, [current, format](QObject* from) {
        // Skips the page that made the change; re-showing it would overwrite the page's own edit
        // with itself.
        if (from != format) format->ShowFormat(*current->Format(), current->FileName(), current->Origin());
    });
    QObject::connect(current, &TCurrentSensorFormat::changed, &window, [w, current] {
        // Unlike the format page, the data page takes every change, whatever its origin.
        if (w->DataPage()) w->DataPage()->SetSensorFormat(*current->Format());
    });
    QObject::connect(&window, &TMainWindow::projectApplied, units, [w, units, sensor, format] {
        const auto& project = w->Session().CurrentProject;
        const QString folder = project.BaseFolder;
        data::TUnits library;
        QString custom;
        // Without DataDir()/Units.xml the library stays empty. When there is no project folder,
        // the loader is given no project.
        if (QFileInfo::exists(platform::DataDir() + "/Units.xml"))
            workflows::LoadProjectUnits(library, folder.isEmpty() ? nullptr : &project, {});
        // The custom-units path is set only when the project has a folder; otherwise it stays
        // empty.
        if (!folder.isEmpty()) custom = workflows::ProjectFilePath(project, project.Options.CustomUnitsFile);
        units->SetLibrary(library, folder, custom);
        sensor->SetUnits(library);
        sensor->SetProjectFolder(folder);
        format->SetUnits(library);
        format->SetProjectFolder(folder);
        if (w->DataPage()) w->DataPage()->SetProject(project.Options, folder);
    });

    // "Open Chart": several files into one chart, each named by its file when there are several.
    if (TDataPage* data = window.DataPage()) {
        data->SetOperator(&op);
        data->OpenChartFiles = [w](const QStringList& files) {
            bool cleared = false;
            for (const QString& f : files) {
                // The prefix is used only for lists of more than one file: "a.raw" and "b.raw"
                // load as "a-" and "b-", while a single file gets no prefix.
                const QString prefix = files.size() > 1 ? QFileInfo(f).completeBaseName() + "-" : QString();
                const bool graph = charts::FileIsGraphOrRAW(f);
                // The third argument is true only for the first graph-or-RAW file of the list;
                // later ones, and files that are neither, get false.
                w->LoadHollindeFile(f, prefix, graph && !cleared);
                cleared = cleared || graph;
            }
        };
        if (QMenu* file = window.Menu("&File")) {
            // Inserted as the second File item, after the first one. With fewer than two items,
            // before is null and the action is appended.
            QAction* before = file->actions().size() > 1 ? file->actions().at(1) : nullptr;
            auto* openChart = new QAction(QObject::tr("Open &Chart..."), file);
            openChart->setObjectName("OpenChartAction");
            QObject::connect(openChart, &QAction::triggered, data, &TDataPage::OpenChartClicked);
            file->insertAction(before, openChart);
        }
    }

    // The address and generation are read when the calibration starts. The job works on a copy of
    // the format, which both sides share.
    format->RunGroupCalibration = [w, link](const data::TQKSensorFormat& f, const workflows::TGroupFields& fields,
                                            const QString& folder, TFormatPage::TGroupDone done) {
        const QString address = w->AddressBar()->currentText();
        const int generation = w->GenerationSelector()->currentIndex();
        auto result = std::make_shared<workflows::TGroupCalibrationResult>();
        auto adjusted = std::make_shared<data::TQKSensorFormat>(f);
        link->Run(
            "group calibration",
            [address, generation, fields, folder, result, adjusted](TLinkParts& p) {
                p.BeginAction("Calibrating the sensor group", address, generation);
                if (!p.Connect()) {
                    result->Error = "There was a communications error trying to obtain current sensor readings "
                                    "from your datalogger.";
                    return false;
                }
                // The caller's format replaces the link's current format for this job; the
                // calibrated result is copied back into adjusted afterwards.
                p.Format = *adjusted;
                auto ctx = p.Context();
                workflows::TMonitorSession::Options options;
                // The monitor session only feeds live channel values: it records nothing and does
                // not determine the sensors.
                options.RecordData = false;
                options.DetermineSensors = false;
                workflows::TMonitorSession monitor(ctx, options);
                if (monitor.Start()) {
                    *result = workflows::CalibrateSensorGroup(
                        p.Format, fields, workflows::MonitorChannelValuesSource(monitor, p.Format), folder);
                    *adjusted = p.Format;
                } else {
                    result->Error = "There was a communications error trying to obtain current sensor readings "
                                    "from your datalogger.";
                }
                // A read failure inside the calibration is also reported through the link's
                // communications-error display, beyond the text in Error.
                if (result->ReadFailed)
                    p.Reporter.DisplayComError(
                        "There was a communications error trying to obtain current sensor readings from your "
                        "datalogger.");
                p.Owner.DisconnectIfNeeded();
                return result->Ok;
            },
            [result, adjusted, done](bool) { done(*result, *adjusted); });
    };

    window.RegisterFileHandler({"sen"}, [w, sensor](const QString& file, const QString&, bool) {
        // A false return leaves the current page as it is and tells the window this file was not
        // opened.
        if (!sensor->OpenSensorFile(file)) return false;
        w->SelectPage("sensor");
        return true;
    });
    window.RegisterFileHandler({"sff", "fmt"}, [w, format](const QString& file, const QString&, bool) {
        if (!format->OpenFormatFile(file)) return false;
        w->SelectPage("format");
        return true;
    });
    // A logger configuration shows on the programming page; without one, read-only on the format page.
    window.RegisterFileHandler({"dat"}, [w, format](const QString& file, const QString&, bool) {
        if (TProgrammingPage* programming = w->ProgrammingPage()) {
            // Starts from the page's current choices, so LoadConfigFile fills them in over what is
            // already there.
            workflows::TProgrammingChoices choices = programming->Choices();
            QString error;
            if (!workflows::LoadConfigFile(file, choices, &error)) {
                w->Operator().ShowMessage(reporting::TMessageKind::Error, error);
                return false;
            }
            programming->SetChoices(choices);
            w->SelectPage("programming");
            return true;
        }
        if (!format->ShowDatFile(file)) return false;
        w->SelectPage("format");
        return true;
    });
    return pages;
}

}  // namespace tarvik::gui
