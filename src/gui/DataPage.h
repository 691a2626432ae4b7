#pragma once
// The data page: the chart of the page's own site download (the last download or the site or data file
// opened), the clock-reset chart below it when the logger clock went backwards, and a side bar with one row
// per series to show or hide and rename it. What is drawn lives in the chart model.

#include "charts/ChartModel.h"
#include "data/SiteDownload.h"
#include "data/Units.h"

#include <QWidget>

#include <memory>

class QSplitter;
class QTableWidget;
class QTableWidgetItem;

namespace tarvik::plot {
class TChartWidget;
}

namespace tarvik::gui {

class TDataPage final : public QWidget {
    Q_OBJECT
public:
    explicit TDataPage(QWidget* parent = nullptr);
    ~TDataPage() override;

    // The unit library the side bar and the files use, and the chart options of the active project.
    void SetUnits(const data::TUnits& units);
    void SetOptions(const charts::TChartOptions& options);
    // Where the chart's warnings go (the person); a file that cannot be opened reports through OpenFile.
    void SetMessageSink(data::MessageSink sink) { sink_ = std::move(sink); }

    // The chart half of a finished download.
    void ShowSiteDownload(const data::TSiteDownload& site);
    // A ".lsf" site file or a data file; with `add` the file's series join those drawn. False with *error
    // naming the file and what is wrong; the chart then shows what it showed before.
    bool OpenFile(const QString& file, const QString& prefix, bool add, QString* error);

    charts::TChartModel& Model() { return *model_; }
    const data::TSiteDownload& Site() const { return *site_; }
    plot::TChartWidget* Chart() const { return chart_; }
    plot::TChartWidget* ClockResetChart() const { return resetChart_; }
    QTableWidget* SeriesTable() const { return series_; }

signals:
    // The chart now shows other data (title for the status bar).
    void chartChanged(const QString& title);

private:
    void Redraw();
    void FillSideBar();
    void SideBarItemChanged(QTableWidgetItem* item);

    data::TUnits units_;
    data::MessageSink sink_;
    std::unique_ptr<data::TSiteDownload> site_;
    std::unique_ptr<charts::TChartModel> model_;
    plot::TChartWidget* chart_ = nullptr;
    plot::TChartWidget* resetChart_ = nullptr;
    QSplitter* charts_ = nullptr;
    QTableWidget* series_ = nullptr;
    bool filling_ = false;
};

}  // namespace tarvik::gui
