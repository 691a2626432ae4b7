#pragma once
// What only the commands that draw need: the widget application on the off-screen platform, the chart
// renderer and the calibration certificate. They live in the module tarvik_cli_draw, which tarvik-cli
// loads only when such a command starts: the widget, font, image and PDF libraries cost a tenth of a
// second and tens of megabytes to load, and every other command starts without them.

#include "charts/ChartRenderer.h"
#include "data/Sensor.h"
#include "data/Units.h"

#include <QCoreApplication>
#include <QString>

#include <cstddef>
#include <memory>

namespace tarvik::cli {

class TDrawingBackend {
public:
    virtual ~TDrawingBackend() = default;
    // A widget application; argc and argv must outlive it.
    virtual std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) = 0;
    // A renderer that draws without a window; from another thread it draws on the application's thread.
    virtual std::unique_ptr<charts::TChartRenderer> NewChartRenderer() = 0;
    // The certificate of `sensor` on the template's first page, written atomically; false with *error.
    virtual bool WriteCertificate(const data::TQKSensor& sensor, const data::TUnits* units,
                                  const QString& templateFile, const QString& fileName, QString* error) = 0;
};

// The module's file name, as the messages name it.
inline constexpr const char* kDrawingModuleFile = "libtarvik_cli_draw.so";
// The symbol the module exports: TDrawingBackend* (int version, std::size_t layout).
inline constexpr const char* kDrawingModuleEntry = "tarvik_cli_drawing_backend";

// The objects that cross between the program and the module are built from the same headers on both
// sides; a module of another build whose interface or type sizes differ is refused instead of drawing with
// the wrong layout.
inline constexpr int kDrawingInterfaceVersion = 1;
inline constexpr std::size_t kDrawingLayout = sizeof(charts::TChartModel) * 1000003u +
                                              sizeof(charts::TChartOptions) * 10007u +
                                              sizeof(data::TQKSensor) * 101u + sizeof(data::TUnits);

// Loads the module (once): beside the executable, else in the installed library folder. Nullptr with
// *error naming the module and why it could not be used.
TDrawingBackend* LoadDrawingBackend(QString* error);
// The backend once loaded, else nullptr.
TDrawingBackend* LoadedDrawingBackend();

} // namespace tarvik::cli

using TarvikDrawingBackendEntry = tarvik::cli::TDrawingBackend* (*)(int version, std::size_t layout);
