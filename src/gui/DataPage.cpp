/*
 * Builds the data page: a main chart and a clock-reset chart stacked in a splitter, a table of
 * series with their units and pens, a toolbar, a time-base bar and the chart context menus. The
 * page owns a TSiteDownload and a TChartModel made over it and over the page's units. The chart
 * widgets hold pointers into that model, so each replacement of the model (a file opened, a
 * history shown, a unit changed) first detaches both widgets, moves the new model and site in,
 * then calls Redraw to attach them again and rebuild the side tables and time base. While widgets
 * are refilled, filling_ is set so their change signals do not write back into the model.
 */
#include "DataPage.h"

#include "ChartWidget.h"
#include "SeriesPenDialog.h"

#include "archive/SiteHistory.h"
#include "charts/ChartFiles.h"
#include "charts/ChartUnitChange.h"
#include "data/UtcOffset.h"

#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <map>

namespace tarvik::gui {

namespace {

// The swatch is a 24 by 12 line in the series' colour; the width is clamped to 1..4 pixels so it
// fits the icon, and the style counts up from Qt::SolidLine, so Style 0 draws solid and 1 draws
// Qt::DashLine.
QIcon Swatch(const charts::TChartSeries& s) {
    QPixmap p(24, 12);
    p.fill(Qt::transparent);
    QPainter painter(&p);
    painter.setPen(QPen(QColor(s.Color.r, s.Color.g, s.Color.b), std::clamp(s.Width, 1, 4),
                        Qt::PenStyle(int(Qt::SolidLine) + int(s.Style))));
    painter.drawLine(1, 6, 23, 6);
    return QIcon(p);
}

}  // namespace

// The model is made over *site_ and is given the address of units_, so SetUnits can change the
// units without making a new model.
TDataPage::TDataPage(QWidget* parent)
    : QWidget(parent),
      site_(std::make_unique<data::TSiteDownload>()),
      model_(std::make_unique<charts::TChartModel>(*site_, &units_)) {
    setObjectName("DataPage");
    chart_ = new plot::TChartWidget;
    chart_->setObjectName("MainChart");
    chart_->setAccessibleName(tr("Chart"));
    chart_->setToolTip(
        tr("Wheel or drag a rectangle to zoom, drag with the right button to pan; right-click for "
           "zoom and annotations"));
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
    // Both charts share one context menu; the lambda passes along which chart asked, and
    // ShowChartMenu records it for the zoom actions.
    for (auto* c : {chart_, resetChart_}) {
        connect(c, &plot::TChartWidget::ContextMenuRequested, this,
                [this, c](const QPoint& at) { ShowChartMenu(c, at); });
    }
    // Only a right-click on an annotation of the main chart opens the annotation menu; its actions
    // read the index afterwards from LastAnnotationHit.
    connect(chart_, &plot::TChartWidget::AnnotationPressed, this, [this](int, Qt::MouseButton button) {
        if (button == Qt::RightButton) annotationMenu_->popup(QCursor::pos());
    });

    series_ = new QTableWidget(0, 3);
    series_->setObjectName("SeriesControls");
    series_->setAccessibleName(tr("Series"));
    series_->setHorizontalHeaderLabels({tr("Series"), tr("Unit"), tr("Pen")});
    series_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    series_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    series_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
    series_->verticalHeader()->hide();
    series_->setSelectionMode(QAbstractItemView::NoSelection);
    // Which cells can actually be edited is set per item in FillSideBar: names always, units only
    // when they have no list.
    series_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
    series_->setToolTip(
        tr("Tick a series to show it; double-click its name to rename it; choose its unit to "
           "convert its readings"));
    series_->setMinimumWidth(260);
    // SideBarItemChanged also fires while the table is being filled; it returns early on filling_.
    connect(series_, &QTableWidget::itemChanged, this, &TDataPage::SideBarItemChanged);

    // The clock-reset chart's own rows: shown with that chart.
    resetSideBar_ = new QWidget;
    resetSideBar_->setObjectName("ClockResetSeriesControls");
    resetSeries_ = new QTableWidget(0, 2);
    resetSeries_->setObjectName("ClockResetSeriesTable");
    resetSeries_->setAccessibleName(tr("Series after the clock reset"));
    resetSeries_->setHorizontalHeaderLabels({tr("Series after the clock reset"), tr("Pen")});
    resetSeries_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    resetSeries_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    resetSeries_->verticalHeader()->hide();
    resetSeries_->setSelectionMode(QAbstractItemView::NoSelection);
    // This table takes no typing; only its check boxes and pen buttons change anything.
    resetSeries_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(resetSeries_, &QTableWidget::itemChanged, this, &TDataPage::ClockResetItemChanged);
    auto* enableAll = new QPushButton(tr("Show all"));
    enableAll->setObjectName("ClockResetChartEnableAllSeriesSpeedButton");
    auto* disableAll = new QPushButton(tr("Hide all"));
    disableAll->setObjectName("ClockResetChartDisableAllSeriesSpeedButton");
    // After the model changes, both charts are refreshed and the clock-reset rows rebuilt, so
    // their check boxes match the model.
    for (auto [button, active] : {std::pair{enableAll, true}, std::pair{disableAll, false}})
        connect(button, &QPushButton::clicked, this, [this, active] {
            model_->SetAllClockResetSeriesActive(active);
            RefreshCharts();
            FillClockResetSideBar();
        });
    auto* resetButtons = new QHBoxLayout;
    resetButtons->addWidget(enableAll);
    resetButtons->addWidget(disableAll);
    auto* resetLayout = new QVBoxLayout(resetSideBar_);
    resetLayout->setContentsMargins(0, 0, 0, 0);
    resetLayout->addWidget(resetSeries_);
    resetLayout->addLayout(resetButtons);
    resetSideBar_->hide();

    auto* sideBars = new QSplitter(Qt::Vertical);
    sideBars->setObjectName("SeriesControlsSplitter");
    sideBars->addWidget(series_);
    sideBars->addWidget(resetSideBar_);

    auto* right = new QWidget;
    auto* rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(BuildToolBar());
    rightLayout->addWidget(BuildTimeBase());
    rightLayout->addWidget(charts_, 1);

    auto* split = new QSplitter;
    split->setObjectName("DataPageSplitter");
    split->addWidget(sideBars);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    // These sizes hold when there is no saved state: restoreState fails on an empty byte array and
    // leaves the splitter as it is.
    split->setSizes({300, 700});
    // The page is laid out as the person left it.
    QSettings settings;
    split->restoreState(settings.value("DataPage/Splitter").toByteArray());
    charts_->restoreState(settings.value("DataPage/Charts").toByteArray());
    // Moving either splitter saves the state of both.
    for (auto* s : {split, charts_})
        connect(s, &QSplitter::splitterMoved, this, [split, this] {
            QSettings settings;
            settings.setValue("DataPage/Splitter", split->saveState());
            settings.setValue("DataPage/Charts", charts_->saveState());
        });
    // The setting is "middle" or "right"; any other value leaves both charts on their own pan
    // button.
    if (settings.value("DataPage/PanButton").toString() == "middle") {
        chart_->SetPanButton(Qt::MiddleButton);
        resetChart_->SetPanButton(Qt::MiddleButton);
    }
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);
    BuildMenus();
    UpdatePanHint();
    // Attaches the empty model's charts and fills the bars before any file is opened.
    Redraw();
}

TDataPage::~TDataPage() {
    // The widgets point into the model: they let go first.
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
}

QWidget* TDataPage::BuildTimeBase() {
    auto* bar = new QWidget;
    bar->setObjectName("ChartUTCOffsetPanel");
    loggerTime_ = new QRadioButton(tr("&Logger time"));
    loggerTime_->setObjectName("ChartUTCOffsetLoggerTimeRadioButton");
    computerTime_ = new QRadioButton(tr("Co&mputer time"));
    computerTime_->setObjectName("ChartUTCOffsetComputerTimeRadioButton");
    customTime_ = new QRadioButton(tr("C&ustom UTC offset:"));
    customTime_->setObjectName("ChartUTCOffsetCustomRadioButton");
    auto* group = new QButtonGroup(bar);
    for (auto* b : {loggerTime_, computerTime_, customTime_}) {
        group->addButton(b);
        connect(b, &QRadioButton::clicked, this, &TDataPage::TimeBaseClicked);
    }
    offsetText_ = new QLineEdit;
    offsetText_->setObjectName("ChartUTCOffsetMaskEdit");
    offsetText_->setAccessibleName(tr("UTC offset"));
    offsetText_->setToolTip(tr("Offset from UTC, for example +05:30"));
    offsetText_->setMaxLength(6);
    // The width fits a sign, two digits, a colon and three digits, plus 16 pixels for the frame.
    offsetText_->setFixedWidth(offsetText_->fontMetrics().horizontalAdvance("+00:000") + 16);
    connect(offsetText_, &QLineEdit::textEdited, this, &TDataPage::OffsetTextEdited);
    offsetCode_ = new QSpinBox;
    offsetCode_->setObjectName("ChartUTCOffsetSpinEdit");
    offsetCode_->setAccessibleName(tr("UTC offset code"));
    offsetCode_->setToolTip(tr("The offset as the logger codes it: 127 is UTC, one step is 15 minutes"));
    // One below the usable codes stands for "no offset" and shows nothing.
    offsetCode_->setRange(78, 183);
    // Shown in place of the minimum, so "no offset" reads as a blank box.
    offsetCode_->setSpecialValueText(" ");
    connect(offsetCode_, &QSpinBox::valueChanged, this, &TDataPage::OffsetCodeChanged);

    auto* layout = new QHBoxLayout(bar);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->addWidget(new QLabel(tr("Time base:")));
    layout->addWidget(loggerTime_);
    layout->addWidget(computerTime_);
    layout->addWidget(customTime_);
    layout->addWidget(offsetText_);
    layout->addWidget(offsetCode_);
    layout->addStretch(1);
    return bar;
}

void TDataPage::BuildMenus() {
    chartMenu_ = new QMenu(this);
    chartMenu_->setObjectName("ChartPopupMenu");
    // Each zoom action acts on menuChart_, the chart the menu was opened over; the null check
    // covers an action run before any menu was shown.
    auto zoom = [this](double percent) {
        return [this, percent] {
            if (menuChart_) menuChart_->ZoomPercent(percent);
        };
    };
    // The chart itself answers the keys; the menu names them.
    const auto keys = [](const char* k) { return "\t" + QKeySequence(k).toString(QKeySequence::NativeText); };
    chartMenu_->addAction(tr("Zoom &in (125 %)") + keys("Ctrl++"), this, zoom(125))->setObjectName("ZoomIn");
    chartMenu_->addAction(tr("Zoom &out (80 %)") + keys("Ctrl+-"), this, zoom(80))->setObjectName("ZoomOut");
    chartMenu_
        ->addAction(tr("&Undo zoom (100 %)") + keys("Ctrl+0"), this,
                    [this] {
                        if (menuChart_) menuChart_->UndoZoom();
                    })
        ->setObjectName("UndoZoom");
    chartMenu_->addSeparator();
    panAction_ = chartMenu_->addAction(QString(), this, [this] {
        // The two charts always switch together, and the choice is read from the main chart: right
        // becomes middle, anything else becomes right.
        const Qt::MouseButton next = chart_->PanButton() == Qt::RightButton ? Qt::MiddleButton : Qt::RightButton;
        chart_->SetPanButton(next);
        resetChart_->SetPanButton(next);
        QSettings().setValue("DataPage/PanButton", next == Qt::MiddleButton ? "middle" : "right");
        UpdatePanHint();
    });
    panAction_->setObjectName("PanButton");
    chartMenu_->addSeparator();
    addAnnotation_ = chartMenu_->addAction(tr("Add annotation"), this, [this] {
        // A cancelled prompt adds nothing.
        if (const auto text = PromptAnnotation(QString()); text && !text->isEmpty()) {
            model_->AddAnnotation(*text);
            chart_->Refresh();
        }
    });
    deleteAllAnnotations_ = chartMenu_->addAction(tr("Delete all annotations"), this, [this] {
        model_->DeleteAllAnnotations();
        chart_->Refresh();
    });
    // The caption says what choosing it does.
    connect(chartMenu_, &QMenu::aboutToShow, this, [this] {
        panAction_->setText(chart_->PanButton() == Qt::RightButton ? tr("Use middle mouse button to pan")
                                                                   : tr("Use right mouse button to pan"));
        // Annotations exist only on the main chart, so their actions are hidden over the
        // clock-reset chart; "Delete all" is greyed out when there are none.
        const bool main = menuChart_ == chart_;
        addAnnotation_->setVisible(main);
        deleteAllAnnotations_->setVisible(main);
        deleteAllAnnotations_->setEnabled(!model_->MainChart.Annotations.empty());
    });

    annotationMenu_ = new QMenu(this);
    annotationMenu_->setObjectName("AnnotationPopupMenu");
    annotationMenu_->addAction(tr("Edit Annotation"), this, [this] {
        // The last hit can be -1 or past the end after annotations were deleted, so it is checked
        // before the text is read.
        const int i = chart_->LastAnnotationHit();
        if (i < 0 || size_t(i) >= model_->MainChart.Annotations.size()) return;
        // A cancelled prompt changes nothing; accepted text, even empty, replaces the old one.
        if (const auto text = PromptAnnotation(model_->MainChart.Annotations[size_t(i)].Text)) {
            model_->EditAnnotation(i, *text);
            chart_->Refresh();
        }
    });
    annotationMenu_->addAction(tr("Delete Annotation"), this, [this] {
        model_->DeleteAnnotation(chart_->LastAnnotationHit());
        chart_->Refresh();
    });
    annotationMenu_->addAction(tr("Delete all annotations"), this, [this] {
        model_->DeleteAllAnnotations();
        chart_->Refresh();
    });
}

void TDataPage::ShowChartMenu(plot::TChartWidget* chart, const QPoint& globalPos) {
    // A chart widget with nothing attached, such as the hidden clock-reset chart, gets no menu.
    if (!chart->Chart()) return;
    menuChart_ = chart;
    chartMenu_->popup(globalPos);
}

std::optional<QString> TDataPage::PromptAnnotation(const QString& initial) {
    QInputDialog dialog(this);
    dialog.setObjectName("AnnotationPrompt");
    dialog.setWindowTitle(tr("Annotate the graph"));
    dialog.setLabelText(tr("Enter your Annotation"));
    dialog.setTextValue(initial);
    // std::nullopt marks a cancel, so callers can tell it from an accepted empty text.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue();
}

void TDataPage::SetUnits(const data::TUnits& units) {
    // Copied into the member the model was given the address of; the charts are not redrawn here.
    units_ = units;
}

void TDataPage::SetOptions(const charts::TChartOptions& options) {
    // Only the current model gets the options; OpenFile and ShowHistory pass model_->Options on to
    // the models they make, so the options carry over.
    model_->Options = options;
}

void TDataPage::ShowSiteDownload(const data::TSiteDownload& site) {
    // The sink is set before loading so messages from the load reach the person.
    model_->Sink = sink_;
    // Under Dornick the rows keep what the person made of them: names and which series are shown. Units
    // come from the new readings, which are in the logger's units whatever the rows showed before.
    std::map<int, std::pair<QString, bool>> kept;
    // Rows are kept only under Dornick and only when the previous download named its sensors; a
    // row whose index has no series counts as shown.
    if (model_->Options.RunningAsDornick && !site_->ChartSeriesControls.SensorNames.isEmpty()) {
        const auto& series = model_->MainChart.Series;
        for (const auto& row : model_->Rows)
            kept[row.Index] = {row.Name,
                               row.Index < 0 || size_t(row.Index) >= series.size() || series[size_t(row.Index)].Active};
    }
    *site_ = site;
    model_->LoadSiteDownloadToGUI({});
    // The indices are copied first, and each row is looked up again after every change, so no
    // iterator into Rows is held across the calls that change rows.
    std::vector<int> rows;
    for (const auto& row : model_->Rows) rows.push_back(row.Index);
    for (const int n : rows) {
        const auto k = kept.find(n);
        if (k == kept.end()) continue;
        const auto row =
            std::find_if(model_->Rows.begin(), model_->Rows.end(), [n](const auto& r) { return r.Index == n; });
        // Renamed only when the kept name differs: a kept "Inflow" over a fresh "Ch2" at the same
        // index becomes "Inflow" again.
        if (row != model_->Rows.end() && row->Name != k->second.first)
            model_->SeriesControlEditChange(n, k->second.first);
        model_->SetSeriesActive(n, k->second.second);
    }
    // stored_ is the file a unit change rewrites.
    stored_ = site_->SiteFileName;
    Redraw();
}

bool TDataPage::OpenFile(const QString& file, const QString& prefix, bool add, QString* error) {
    // Errors come back in *error; warnings (interrupted recordings) go to the person as they come.
    const data::MessageSink warnings = [this](data::MessageKind kind, const QString& text) {
        if (kind != data::MessageKind::Error && sink_) sink_(kind, text);
    };
    if (add) {
        model_->Sink = warnings;
        // Adds into the current model; Redraw runs whether or not the load succeeded.
        const bool ok = charts::LoadChartFile(*model_, file, {}, error, prefix, true);
        Redraw();
        return ok;
    }
    // A file that cannot be read leaves the chart as it was: it is read into a model of its own first.
    auto site = std::make_unique<data::TSiteDownload>();
    auto model = std::make_unique<charts::TChartModel>(*site, &units_, model_->Options);
    model->Sink = warnings;
    // On failure, the current model, site and chart widgets are untouched.
    if (!charts::LoadChartFile(*model, file, {}, error, prefix, false)) return false;
    // Both widgets let go before the old model is destroyed by the move below.
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
    model_ = std::move(model);
    site_ = std::move(site);
    // Records the opened file when the loader did not name the site.
    if (site_->SiteFileName.isEmpty()) site_->SiteFileName = QFileInfo(file).absoluteFilePath();
    // Only a site file or a PRN file holds what a unit change rewrites.
    const QString ext = QFileInfo(file).suffix().toLower();
    // For any other type stored_ is empty, and ChangeSeriesUnit is handed no file to rewrite.
    stored_ = ext == "lsf" || ext == "prn" ? QFileInfo(file).absoluteFilePath() : QString();
    Redraw();
    return true;
}

void TDataPage::ShowHistory(const QString& title, const archive::TSiteHistory& history) {
    auto site = std::make_unique<data::TSiteDownload>();
    auto model = std::make_unique<charts::TChartModel>(*site, &units_, model_->Options);
    model->Sink = [this](data::MessageKind kind, const QString& text) {
        if (kind != data::MessageKind::Error && sink_) sink_(kind, text);
    };
    site->GraphFileType = "PRN";
    // The history's readings go into the site's PRN data, matching the "PRN" type set just above.
    archive::LoadSiteHistoryChart(*model, history, &site->Files.Prn.Data);
    model->MainChart.Title = title;
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
    model_ = std::move(model);
    site_ = std::move(site);
    // A history has no file behind it, so a unit change has nothing to rewrite.
    stored_.clear();
    Redraw();
}

void TDataPage::Report(const QString& text) {
    if (sink_) sink_(data::MessageKind::Error, text);
}

bool TDataPage::ChangeUnit(int N, const QString& unitText) {
    // On Changed, the result carries a new model and site built with the new unit; the page's own
    // ones are swapped only then.
    auto change = charts::ChangeSeriesUnit(*site_, *model_, units_, N, unitText, stored_, sink_);
    using R = charts::TUnitChange::TResult;
    switch (change.Result) {
        // Refused gives false with no report; Failed reports, then rebuilds the rows so the unit
        // list shows the assigned unit again.
        case R::Refused:
            return false;
        case R::Unchanged:
            return true;
        case R::Failed:
            Report(change.Error);
            FillSideBar();
            return false;
        case R::Changed:
            break;
    }
    // Both widgets are detached before the model they point into is replaced.
    chart_->SetChart(nullptr);
    resetChart_->SetChart(nullptr);
    model_ = std::move(change.Model);
    site_ = std::move(change.Site);
    Redraw();
    return true;
}

void TDataPage::RefreshCharts() {
    chart_->Refresh();
    // The clock-reset chart is refreshed only while a chart is attached to it.
    if (resetChart_->Chart()) resetChart_->Refresh();
}

void TDataPage::Redraw() {
    chart_->SetChart(&model_->MainChart);
    // The clock-reset chart is shown only when the model marks it visible and it has series.
    const bool reset = model_->ClockResetChart.Visible && !model_->ClockResetChart.Series.empty();
    // A hidden chart is not drawn: it has no size to draw into.
    if (reset || resetChart_->Chart()) resetChart_->SetChart(reset ? &model_->ClockResetChart : nullptr);
    resetChart_->setVisible(reset);
    resetSideBar_->setVisible(reset);
    FillSideBar();
    FillClockResetSideBar();
    ShowTimeBase();
    UpdateToolBar();
    // Carries the main chart's title to whoever shows it, after every redraw.
    emit chartChanged(model_->MainChart.Title);
}

void TDataPage::ShowTimeBase(bool keepText) {
    // setValue on the code box emits valueChanged; filling_ makes OffsetCodeChanged ignore it, and
    // OffsetTextEdited likewise.
    filling_ = true;
    const auto& c = site_->ChartSeriesControls;
    // A file without a UTC offset has only its own time.
    const bool coded = c.UTCOffsetFromLogger != data::kNoUtcOffset;
    computerTime_->setEnabled(coded);
    customTime_->setEnabled(coded);
    // Without an offset from the logger, Logger time is checked whatever model_->TimeBase holds.
    switch (coded ? model_->TimeBase : charts::TTimeBase::Logger) {
        case charts::TTimeBase::Logger:
            loggerTime_->setChecked(true);
            break;
        case charts::TTimeBase::Computer:
            computerTime_->setChecked(true);
            break;
        case charts::TTimeBase::Custom:
            customTime_->setChecked(true);
            break;
    }
    const bool custom = coded && customTime_->isChecked();
    offsetText_->setEnabled(custom);
    offsetCode_->setEnabled(custom);
    // kNoUtcOffset shows as the blank minimum.
    offsetCode_->setValue(c.UTCOffset == data::kNoUtcOffset ? offsetCode_->minimum() : c.UTCOffset);
    // An example only while the person can type one.
    offsetText_->setPlaceholderText(custom ? "+05:30" : QString());
    // keepText keeps a half-typed offset in the box instead of replacing it with the model's
    // value.
    if (!keepText) offsetText_->setText(data::GetUTCOffsetStringFromValue(c.UTCOffset));
    filling_ = false;
}

void TDataPage::TimeBaseClicked() {
    // setChecked in ShowTimeBase does not emit clicked, so this runs only for the person's own
    // click.
    if (loggerTime_->isChecked())
        model_->SetTimeBase(charts::TTimeBase::Logger);
    else if (computerTime_->isChecked())
        model_->SetTimeBase(charts::TTimeBase::Computer);
    else
        model_->TimeBase = charts::TTimeBase::Custom;  // the offset edits decide
    RefreshCharts();
    ShowTimeBase();
}

void TDataPage::OffsetTextEdited(const QString& text) {
    // A text that is not (yet) an offset changes nothing.
    if (filling_ || !model_->SetTimeBaseText(text)) return;
    RefreshCharts();
    // The person is still typing: the text stays theirs.
    ShowTimeBase(true);
}

void TDataPage::OffsetCodeChanged(int code) {
    // The blank minimum means "no offset" and is never applied.
    if (filling_ || code == offsetCode_->minimum()) return;
    model_->SetTimeBase(charts::TTimeBase::Custom, code);
    RefreshCharts();
    ShowTimeBase();
}

void TDataPage::FillSideBar() {
    filling_ = true;
    // The rows are rebuilt from nothing each time; clearing the rows also deletes their items and
    // cell widgets.
    series_->setRowCount(0);
    const auto& series = model_->MainChart.Series;
    for (const auto& row : model_->Rows) {
        const int r = series_->rowCount();
        const int n = row.Index;
        // A row whose index has no series is shown ticked and gets no pen button.
        const bool exists = n >= 0 && size_t(n) < series.size();
        series_->insertRow(r);
        auto* name = new QTableWidgetItem(row.Name);
        // Each item stores its series index, because the row number and the series index can
        // differ.
        name->setData(Qt::UserRole, n);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        name->setCheckState(!exists || series[size_t(n)].Active ? Qt::Checked : Qt::Unchecked);
        name->setToolTip(row.Label);
        // The unit's text stays under the list too, for readers of the table.
        auto* unit = new QTableWidgetItem(row.Unit);
        unit->setData(Qt::UserRole, n);
        // A list is offered only when the row has unit choices and the site lets that series' unit
        // change.
        const bool listed = !row.UnitChoices.isEmpty() && charts::SeriesUnitCanChange(*site_, n);
        // A unit the library does not know is only a caption: it is typed.
        unit->setFlags(listed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsEditable);
        if (!listed) unit->setToolTip(tr("Double-click or press F2 to name the unit"));
        series_->setItem(r, 0, name);
        series_->setItem(r, 1, unit);
        if (listed) {
            auto* box = new QComboBox;
            box->setObjectName("SeriesControlComboBox" + QString::number(n));
            box->setAccessibleName(tr("Unit of %1").arg(row.Name));
            box->setToolTip(tr("Converts the readings of %1 to another unit").arg(row.Name));
            box->addItems(row.UnitChoices);
            // Picks the choice whose slot matches the one assigned; when none matches, the first
            // choice stays selected, as addItems left it.
            const int assigned = charts::AssignedUnitSlot(*site_, n);
            for (int i = 0; i < row.UnitChoices.size(); ++i)
                if (charts::FindUnitSlot(&units_, row.DimensionIndex, row.UnitChoices[i]) == assigned)
                    box->setCurrentIndex(i);
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            // activated comes only from the person's choice, not from setCurrentIndex above.
            connect(box, &QComboBox::activated, this, [this, n, box](int) {
                const QString chosen = box->currentText();
                // Leave the list's own signal before the rows are rebuilt.
                QMetaObject::invokeMethod(
                    this, [this, n, chosen] { ChangeUnit(n, chosen); }, Qt::QueuedConnection);
            });
            series_->setCellWidget(r, 1, box);
        }
        if (exists) {
            auto* pen = new QToolButton;
            pen->setObjectName("SeriesControlButtonPen" + QString::number(n));
            pen->setIcon(Swatch(series[size_t(n)]));
            pen->setAccessibleName(tr("Pen of %1").arg(row.Name));
            pen->setToolTip(tr("Colour, line style and width of %1").arg(row.Name));
            // The row is rebuilt after the edit: the button's own signal ends first.
            connect(pen, &QToolButton::clicked, this, [this, n] {
                QMetaObject::invokeMethod(
                    this, [this, n] { EditPen(n, false); }, Qt::QueuedConnection);
            });
            series_->setCellWidget(r, 2, pen);
        }
    }
    series_->resizeColumnToContents(1);
    // The names are what the column is for: the side bar grows to show the longest one whole (within
    // reason), rather than leaving the unit lists to squeeze it to "...".
    int names = series_->horizontalHeader()->sectionSizeHint(0);
    for (int r = 0; r < series_->rowCount(); ++r)
        if (auto* item = series_->item(r, 0))
            names = std::max(names, series_->fontMetrics().horizontalAdvance(item->text()) +
                                        series_->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 16);
    // For example, names 200, unit column 80, pen column 30, a 1-pixel frame on each side and a
    // 16-pixel scroll bar give 328, which lies within the 260..520 clamp below.
    const int wanted = names + series_->columnWidth(1) + series_->columnWidth(2) + 2 * series_->frameWidth() +
                       series_->verticalScrollBar()->sizeHint().width();
    series_->setMinimumWidth(std::clamp(wanted, 260, 520));
    filling_ = false;
}

void TDataPage::FillClockResetSideBar() {
    filling_ = true;
    resetSeries_->setRowCount(0);
    const auto& series = model_->ClockResetChart.Series;
    for (const auto& row : model_->Rows) {
        const int n = row.Index;
        // Only series that exist on the clock-reset chart get a row here.
        if (n < 0 || size_t(n) >= series.size()) continue;
        const int r = resetSeries_->rowCount();
        resetSeries_->insertRow(r);
        auto* name = new QTableWidgetItem(row.Name);
        name->setData(Qt::UserRole, n);
        name->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        name->setCheckState(series[size_t(n)].Active ? Qt::Checked : Qt::Unchecked);
        resetSeries_->setItem(r, 0, name);
        auto* pen = new QToolButton;
        pen->setObjectName("ClockResetSeriesControlButtonPen" + QString::number(n));
        pen->setIcon(Swatch(series[size_t(n)]));
        pen->setAccessibleName(tr("Pen of %1 after the clock reset").arg(row.Name));
        connect(pen, &QToolButton::clicked, this, [this, n] {
            QMetaObject::invokeMethod(
                this, [this, n] { EditPen(n, true); }, Qt::QueuedConnection);
        });
        resetSeries_->setCellWidget(r, 1, pen);
    }
    filling_ = false;
}

void TDataPage::EditPen(int N, bool clockReset) {
    const auto& series = (clockReset ? model_->ClockResetChart : model_->MainChart).Series;
    // The call is queued, so the rows may have been rebuilt and the index may be stale by now.
    if (N < 0 || size_t(N) >= series.size()) return;
    TSeriesPenDialog dialog(series[size_t(N)].Title, series[size_t(N)], this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The pen changes only when the dialog is accepted.
    model_->SetSeriesPen(N, dialog.Color(), dialog.Style(), dialog.Width(), clockReset);
    RefreshCharts();
    if (clockReset)
        FillClockResetSideBar();
    else
        FillSideBar();
}

void TDataPage::SideBarItemChanged(QTableWidgetItem* item) {
    if (filling_) return;
    const int n = item->data(Qt::UserRole).toInt();
    const auto& series = model_->MainChart.Series;
    if (n < 0 || size_t(n) >= series.size()) return;
    // Only typed units reach here; units with a list have no editable item and change through
    // ChangeUnit.
    if (item->column() == 1) {
        model_->SeriesControlUnitEditChange(n, item->text().trimmed());
        chart_->Refresh();
        return;
    }
    // A name item signals for both its check box and its text, so each is compared with the model
    // and only what differs is applied.
    const bool active = item->checkState() == Qt::Checked;
    if (series[size_t(n)].Active != active) model_->SetSeriesActive(n, active);
    const auto row =
        std::find_if(model_->Rows.begin(), model_->Rows.end(), [n](const auto& r) { return r.Index == n; });
    if (row != model_->Rows.end() && row->Name != item->text()) model_->SeriesControlEditChange(n, item->text());
    chart_->Refresh();
}

void TDataPage::ClockResetItemChanged(QTableWidgetItem* item) {
    if (filling_ || item->column() != 0) return;
    // Column 1 holds only the pen button, so only column 0 items carry changes.
    model_->SetSeriesActive(item->data(Qt::UserRole).toInt(), item->checkState() == Qt::Checked, true);
    resetChart_->Refresh();
}

}  // namespace tarvik::gui
