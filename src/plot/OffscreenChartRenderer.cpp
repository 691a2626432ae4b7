#include "OffscreenChartRenderer.h"

#include "ChartDrawing.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <chrono>
#include <future>
#include <memory>

#include <qcustomplot.h>

namespace tarvik::plot {

bool TOffscreenChartRenderer::RenderChart(const charts::TChartModel& model, charts::TChartImageType type, QSize size,
                                          const QString& fileName, QString* error) {
    auto fail = [&](const QString& why) {
        if (error) *error = fileName + ": " + why;
        return false;
    };
    if (size.width() < 1 || size.height() < 1 || size.width() > 20000 || size.height() > 20000)
        return fail(QString("a chart of %1 x %2 pixels cannot be drawn").arg(size.width()).arg(size.height()));
    // Widgets need a widget application; a plain core application would abort the program.
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app) return fail("charts can only be drawn by a program with a widget application");
    if (QThread::currentThread() != app->thread()) return RenderOnGuiThread(model, type, size, fileName, error);
    QCustomPlot plot;
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(size);
    plot.setBackground(Qt::white);
    DrawChart(plot, model.MainChart, Legend);
    QByteArray bytes;
    if (type == charts::TChartImageType::Pdf) {
        // The PDF goes to a scratch file first, so a failure never leaves half a file under the name.
        QTemporaryDir dir;
        const QString scratch = dir.filePath("chart.pdf");
        if (!dir.isValid() || !plot.savePdf(scratch, size.width(), size.height(), QCP::epNoCosmetic))
            return fail("the PDF could not be drawn");
        QFile f(scratch);
        if (!f.open(QIODevice::ReadOnly)) return fail("the PDF could not be drawn");
        bytes = f.readAll();
    } else {
        // Scale 1: a larger scale is many times slower and gives the same size of file.
        const QImage image = plot.toPixmap(size.width(), size.height(), 1.0).toImage();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        const char* format = type == charts::TChartImageType::Png   ? "PNG"
                             : type == charts::TChartImageType::Jpg ? "JPG"
                                                                    : "BMP";
        if (image.isNull() || !image.save(&buffer, format)) return fail("the image could not be drawn");
    }
    return platform::WriteFileAtomically(fileName, bytes, error);
}

// Widgets live on the GUI thread only. A workflow on the link thread hands the drawing over and waits on a
// promise (never a blocking queued call, which deadlocks at shutdown); the job owns copies of what it draws.
bool TOffscreenChartRenderer::RenderOnGuiThread(const charts::TChartModel& model, charts::TChartImageType type,
                                                QSize size, const QString& fileName, QString* error) {
    struct Job {
        data::TSiteDownload site;
        charts::TChart chart;
        const data::TUnits* units;
        charts::TChartOptions options;
        std::promise<std::pair<bool, QString>> done;
    };
    auto job = std::make_shared<Job>(Job{model.Site, model.MainChart, model.Units, model.Options, {}});
    auto result = job->done.get_future();
    const bool legend = Legend;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [job, type, size, fileName, legend] {
            charts::TChartModel copy(job->site, job->units, job->options);
            copy.MainChart = job->chart;
            TOffscreenChartRenderer renderer;
            renderer.Legend = legend;
            QString why;
            const bool ok = renderer.RenderChart(copy, type, size, fileName, &why);
            job->done.set_value({ok, why});
        },
        Qt::QueuedConnection);
    // A GUI thread that has stopped taking work (the program is closing) ends the wait.
    if (result.wait_for(std::chrono::minutes(2)) != std::future_status::ready) {
        if (error) *error = fileName + ": the chart could not be drawn (the window did not answer)";
        return false;
    }
    const auto [ok, why] = result.get();
    if (!ok && error) *error = why;
    return ok;
}

}  // namespace tarvik::plot
