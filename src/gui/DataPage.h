#pragma once
// The data page: the chart of the page's own site download (the last download or the site or data file
// opened), the clock-reset chart below it when the logger clock went backwards, the time base of both, and
// side bars with one row per series to show or hide it, rename it, change its unit and edit its pen. What
// is drawn lives in the chart model.

#include "charts/ChartModel.h"
#include "data/SiteDownload.h"
#include "data/SensorFormat.h"
#include "data/Units.h"
#include "project/ProjectSettings.h"

#include <QStringList>

#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QLineEdit;
class QAction;
class QMenu;
class QRadioButton;
class QSpinBox;
class QSplitter;
class QTableWidget;
class QTableWidgetItem;

namespace tarvik::archive {
struct TSiteHistory;
}
namespace tarvik::plot {
class TChartWidget;
}
namespace tarvik::reporting {
class TOperator;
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

    // The chart half of a finished download. Under the Dornick brand the rows already shown keep their
    // names and whether they are shown.
    void ShowSiteDownload(const data::TSiteDownload& site);
    // A ".lsf" site file or a data file; with `add` the file's series join those drawn. False with *error
    // naming the file and what is wrong; the chart then shows what it showed before.
    bool OpenFile(const QString& file, const QString& prefix, bool add, QString* error);
    // A site's history from the project's archive: its readings in the chart (and as the page's PRN text),
    // the periods without readings shaded behind them. Nothing is stored back: a unit change converts the
    // chart only.
    void ShowHistory(const QString& title, const archive::TSiteHistory& history);

    // A unit chosen for series N: the readings are converted, the file the page shows is written again and
    // the chart redrawn. False, reported with the file named, when a reading cannot be converted or the
    // file cannot be written; the file and the chart then stay as they were.
    bool ChangeUnit(int N, const QString& unitText);

    // The chart page's tool bar: the chart as PDF, "Save Chart", "Open data in excel", "Open Chart" and the
    // graph type. The project's options and folder, the current sensor format and the person's dialogs.
    void SetProject(const project::TProjectOptions& options, const QString& folder);
    void SetSensorFormat(const data::TQKSensorFormat& format);
    void SetOperator(reporting::TOperator* op) { operator_ = op; }
    // The chart drawn as one PDF page of the project's size (the clock-reset chart below it when shown).
    bool SaveToPdf(const QString& fileName);
    // "Save Chart" once the name is chosen: an existing file is replaced only when the person says so.
    bool SaveChartTo(const QString& fileName);
    // "Open data in excel": the CSV written and handed to the desktop; its name, empty when nothing was
    // written (reported).
    QString OpenDataInExcel();
    // Draws the site's file of a graph type ("PRN", "MIN", "MAX", "AVG", "TBZ").
    bool ShowGraphType(const QString& type);
    QAction* GraphTypeAction(const QString& type) const;
    QWidget* ToolBar() const { return toolBar_; }
    // How written files are opened (the desktop's handler by default); tests replace it.
    std::function<bool(const QString&)> OpenWithDesktop;
    // "Open Chart": the chosen files opened as the window opens files (set by the window).
    std::function<void(const QStringList&)> OpenChartFiles;
    void OpenChartClicked();

    charts::TChartModel& Model() { return *model_; }
    const data::TSiteDownload& Site() const { return *site_; }
    // The file a unit change writes (the site file or the lone data file shown); empty: none.
    const QString& StoredFile() const { return stored_; }
    plot::TChartWidget* Chart() const { return chart_; }
    plot::TChartWidget* ClockResetChart() const { return resetChart_; }
    QTableWidget* SeriesTable() const { return series_; }
    QTableWidget* ClockResetSeriesTable() const { return resetSeries_; }
    QMenu* ChartMenu() const { return chartMenu_; }
    QMenu* AnnotationMenu() const { return annotationMenu_; }

signals:
    // The chart now shows other data (title for the status bar).
    void chartChanged(const QString& title);

private:
    QWidget* BuildTimeBase();
    QWidget* BuildToolBar();
    void UpdateToolBar();
    void UpdatePanHint();
    void PdfClicked();
    void SaveChartClicked();
    void BuildMenus();
    void Redraw();
    void RefreshCharts();
    void FillSideBar();
    void FillClockResetSideBar();
    void ShowTimeBase(bool keepText = false);
    void SideBarItemChanged(QTableWidgetItem* item);
    void ClockResetItemChanged(QTableWidgetItem* item);
    void EditPen(int N, bool clockReset);
    void TimeBaseClicked();
    void OffsetTextEdited(const QString& text);
    void OffsetCodeChanged(int code);
    void ShowChartMenu(plot::TChartWidget* chart, const QPoint& globalPos);
    std::optional<QString> PromptAnnotation(const QString& initial);
    void Report(const QString& text);

    data::TUnits units_;
    data::MessageSink sink_;
    std::unique_ptr<data::TSiteDownload> site_;
    std::unique_ptr<charts::TChartModel> model_;
    QString stored_;
    plot::TChartWidget* chart_ = nullptr;
    plot::TChartWidget* resetChart_ = nullptr;
    plot::TChartWidget* menuChart_ = nullptr;  // the chart the open context menu acts on
    QSplitter* charts_ = nullptr;
    QTableWidget* series_ = nullptr;
    QWidget* resetSideBar_ = nullptr;
    QTableWidget* resetSeries_ = nullptr;
    QRadioButton* loggerTime_ = nullptr;
    QRadioButton* computerTime_ = nullptr;
    QRadioButton* customTime_ = nullptr;
    QLineEdit* offsetText_ = nullptr;
    QSpinBox* offsetCode_ = nullptr;
    QMenu* chartMenu_ = nullptr;
    QMenu* annotationMenu_ = nullptr;
    QAction* panAction_ = nullptr;
    QAction* addAnnotation_ = nullptr;
    QAction* deleteAllAnnotations_ = nullptr;
    bool filling_ = false;
    reporting::TOperator* operator_ = nullptr;
    project::TProjectOptions projectOptions_;
    QString projectFolder_;
    std::shared_ptr<const data::TQKSensorFormat> format_;
    QWidget* toolBar_ = nullptr;
    std::map<QString, QAction*> graphTypes_;
    QStringList saveFilters_;
};

}  // namespace tarvik::gui
