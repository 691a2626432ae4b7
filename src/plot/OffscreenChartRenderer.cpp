#include "OffscreenChartRenderer.h"

#include "ChartDrawing.h"
#include "platform/TextFile.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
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
    // Readings after a clock reset are part of the chart: they go below it, as on the page.
    const bool reset = model.ClockResetChart.Visible && !model.ClockResetChart.Series.empty();
    const int mainHeight = reset ? size.height() * 2 / 3 : size.height();
    QCustomPlot plot;
    plot.setAttribute(Qt::WA_DontShowOnScreen);
    plot.resize(size.width(), mainHeight);
    plot.setBackground(Qt::white);
    DrawChart(plot, model.MainChart, Legend);
    QCustomPlot resetPlot;
    if (reset) {
        resetPlot.setAttribute(Qt::WA_DontShowOnScreen);
        resetPlot.resize(size.width(), size.height() - mainHeight);
        resetPlot.setBackground(Qt::white);
        DrawChart(resetPlot, model.ClockResetChart, Legend);
    }
    QByteArray bytes;
    if (type == charts::TChartImageType::Pdf) {
        // The PDF goes to a scratch file first, so a failure never leaves half a file under the name.
        QTemporaryDir dir;
        const QString scratch = dir.filePath("chart.pdf");
        if (!dir.isValid()) return fail("the PDF could not be drawn");
        if (!reset) {
            if (!plot.savePdf(scratch, size.width(), size.height(), QCP::epNoCosmetic))
                return fail("the PDF could not be drawn");
        } else {
            QPdfWriter writer(scratch);
            writer.setResolution(72);  // one unit a point: the page is as many points as the chart has pixels
            writer.setPageLayout(QPageLayout(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch),
                                             QPageLayout::Portrait, QMarginsF()));
            QCPPainter painter(&writer);
            if (!painter.isActive()) return fail("the PDF could not be drawn");
            painter.setMode(QCPPainter::pmVectorized);
            painter.setMode(QCPPainter::pmNoCaching);
            painter.setMode(QCPPainter::pmNonCosmetic);
            plot.toPainter(&painter, size.width(), mainHeight);
            painter.translate(0, mainHeight);
            resetPlot.toPainter(&painter, size.width(), size.height() - mainHeight);
            painter.end();
        }
        QFile f(scratch);
        if (!f.open(QIODevice::ReadOnly)) return fail("the PDF could not be drawn");
        bytes = f.readAll();
    } else {
        // Scale 1: a larger scale is many times slower and gives the same size of file.
        QImage image = plot.toPixmap(size.width(), mainHeight, 1.0).toImage();
        if (reset && !image.isNull()) {
            QImage both(size, QImage::Format_RGB32);
            both.fill(Qt::white);
            QPainter painter(&both);
            painter.drawImage(0, 0, image);
            painter.drawImage(0, mainHeight,
                              resetPlot.toPixmap(size.width(), size.height() - mainHeight, 1.0).toImage());
            painter.end();
            image = both;
        }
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
        charts::TChart chart, resetChart;
        const data::TUnits* units;
        charts::TChartOptions options;
        std::promise<std::pair<bool, QString>> done;
    };
    auto job = std::make_shared<Job>(Job{model.Site, model.MainChart, model.ClockResetChart, model.Units, model.Options, {}});
    auto result = job->done.get_future();
    const bool legend = Legend;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [job, type, size, fileName, legend] {
            charts::TChartModel copy(job->site, job->units, job->options);
            copy.MainChart = job->chart;
            copy.ClockResetChart = job->resetChart;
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
