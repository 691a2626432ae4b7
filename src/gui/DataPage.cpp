#include "DataPage.h"

#include "ChartWidget.h"

#include "charts/ChartFiles.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QTableWidget>

namespace tarvik::gui {

TDataPage::TDataPage(QWidget* parent)
    : QWidget(parent),
      site_(std::make_unique<data::TSiteDownload>()),
      model_(std::make_unique<charts::TChartModel>(*site_, &units_)) {
    setObjectName("DataPage");
    chart_ = new plot::TChartWidget;
    chart_->setObjectName("MainChart");
    chart_->setAccessibleName(tr("Chart"));
    resetChart_ = new plot::TChartWidget;
    resetChart_->setObjectName("ClockResetChart");
    resetChart_->setAccessibleName(tr("Readings after the clock reset"));
    resetChart_->hide();
    charts_ = new QSplitter(Qt::Vertical);
    charts_->setObjectName("MainChartAndClockResetChartSplitter");
    charts_->addWidget(chart_);
    charts_->addWidget(resetChart_);
    charts_->setStretchFactor(0, 3);
    charts_->setStretchFactor(1, 1);

    series_ = new QTableWidget(0, 2);
    series_->setObjectName("SeriesControls");
    series_->setAccessibleName(tr("Series"));
    series_->setHorizontalHeaderLabels({tr("Series"), tr("Unit")});
    series_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    series_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    series_->verticalHeader()->hide();
    series_->setSelectionMode(QAbstractItemView::NoSelection);
    series_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    series_->setToolTip(tr("Tick a series to show it; double-click its name to rename it"));
    series_->setMinimumWidth(200);
    connect(series_, &QTableWidget::itemChanged, this, &TDataPage::SideBarItemChanged);

    auto* split = new QSplitter;
    split->setObjectName("DataPageSplitter");
    split->addWidget(series_);
    split->addWidget(charts_);
    split->setStretchFactor(1, 1);
    split->setSizes({240, 760});
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    Redraw();
}

TDataPage::~TDataPage() {
    // The widgets point into the model: they let go first.
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
}

void TDataPage::SetUnits(const data::TUnits& units) {
    units_ = units;
}

void TDataPage::SetOptions(const charts::TChartOptions& options) {
    model_->Options = options;
}

void TDataPage::ShowSiteDownload(const data::TSiteDownload& site) {
    *site_ = site;
    model_->Sink = sink_;
    model_->LoadSiteDownloadToGUI({});
    Redraw();
}

bool TDataPage::OpenFile(const QString& file, const QString& prefix, bool add, QString* error) {
    // Errors come back in *error; warnings (interrupted recordings) go to the person as they come.
    const data::MessageSink warnings = [this](data::MessageKind kind, const QString& text) {
        if (kind != data::MessageKind::Error && sink_) sink_(kind, text);
    };
    if (add) {
        model_->Sink = warnings;
        const bool ok = charts::LoadChartFile(*model_, file, {}, error, prefix, true);
        Redraw();
        return ok;
    }
    // A file that cannot be read leaves the chart as it was: it is read into a model of its own first.
    auto site = std::make_unique<data::TSiteDownload>();
    auto model = std::make_unique<charts::TChartModel>(*site, &units_, model_->Options);
    model->Sink = warnings;
    if (!charts::LoadChartFile(*model, file, {}, error, prefix, false)) return false;
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
    model_ = std::move(model);
    site_ = std::move(site);
    if (site_->SiteFileName.isEmpty()) site_->SiteFileName = QFileInfo(file).absoluteFilePath();
    Redraw();
    return true;
}

void TDataPage::Redraw() {
    chart_->SetChart(&model_->MainChart);
    const bool reset = model_->ClockResetChart.Visible && !model_->ClockResetChart.Series.empty();
    // A hidden chart is not drawn: it has no size to draw into.
    if (reset || resetChart_->Chart()) resetChart_->SetChart(reset ? &model_->ClockResetChart : nullptr);
    resetChart_->setVisible(reset);
    FillSideBar();
    emit chartChanged(model_->MainChart.Title);
}

void TDataPage::FillSideBar() {
    filling_ = true;
    series_->setRowCount(0);
    const auto& series = model_->MainChart.Series;
    for (const auto& row : model_->Rows) {
        const int r = series_->rowCount();
        series_->insertRow(r);
        auto* name = new QTableWidgetItem(row.Name);
        name->setData(Qt::UserRole, row.Index);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        const bool active =
            row.Index >= 0 && size_t(row.Index) < series.size() ? series[size_t(row.Index)].Active : true;
        name->setCheckState(active ? Qt::Checked : Qt::Unchecked);
        name->setToolTip(row.Label);
        if (row.Index >= 0 && size_t(row.Index) < series.size()) {
            const auto c = series[size_t(row.Index)].Color;
            QPixmap swatch(12, 12);
            swatch.fill(QColor(c.r, c.g, c.b));
            name->setIcon(QIcon(swatch));
        }
        auto* unit = new QTableWidgetItem(row.Unit);
        unit->setFlags(Qt::ItemIsEnabled);
        series_->setItem(r, 0, name);
        series_->setItem(r, 1, unit);
    }
    filling_ = false;
}

void TDataPage::SideBarItemChanged(QTableWidgetItem* item) {
    if (filling_ || item->column() != 0) return;
    const int n = item->data(Qt::UserRole).toInt();
    const auto& series = model_->MainChart.Series;
    if (n < 0 || size_t(n) >= series.size()) return;
    const bool active = item->checkState() == Qt::Checked;
    if (series[size_t(n)].Active != active) model_->SetSeriesActive(n, active);
    const auto row =
        std::find_if(model_->Rows.begin(), model_->Rows.end(), [n](const auto& r) { return r.Index == n; });
    if (row != model_->Rows.end() && row->Name != item->text()) model_->SeriesControlEditChange(n, item->text());
    chart_->Refresh();
}

}  // namespace tarvik::gui
