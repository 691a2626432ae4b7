// The drawing module of tarvik-cli: the widget application, the off-screen chart renderer and the
// certificate, behind the small interface the program loads when a command draws.
#include "DrawingBackend.h"

#include "Certificate.h"
#include "OffscreenChartRenderer.h"

#include <QApplication>

namespace {

class TModuleBackend final : public tarvik::cli::TDrawingBackend {
public:
    std::unique_ptr<QCoreApplication> MakeApplication(int& argc, char** argv) override {
        return std::make_unique<QApplication>(argc, argv);
    }
    std::unique_ptr<tarvik::charts::TChartRenderer> NewChartRenderer() override {
        return std::make_unique<tarvik::plot::TOffscreenChartRenderer>();
    }
    bool WriteCertificate(const tarvik::data::TQKSensor& sensor, const tarvik::data::TUnits* units,
                          const QString& templateFile, const QString& fileName, QString* error) override {
        return tarvik::plot::WriteToPDF(sensor, units, templateFile, fileName, error);
    }
};

} // namespace

// The program finds it by the name kDrawingModuleEntry.
extern "C" __attribute__((visibility("default"))) tarvik::cli::TDrawingBackend*
tarvik_cli_drawing_backend(int version, std::size_t layout) {
    if (version != tarvik::cli::kDrawingInterfaceVersion || layout != tarvik::cli::kDrawingLayout)
        return nullptr;
    static TModuleBackend backend;
    return &backend;
}
