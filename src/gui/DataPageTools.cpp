// The chart page's tool bar: the chart as a PDF page, "Save Chart", "Open data in excel", "Open Chart" and
// the graph type of the site's files.
#include "ChartActions.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "OffscreenChartRenderer.h"

#include "charts/ChartExport.h"
#include "platform/Paths.h"
#include "reporting/Operator.h"

#include <QAction>
#include <QActionGroup>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

namespace tarvik::gui {

using reporting::TMessageKind;

namespace {

// The order here is the order of the graph-type menu; each name is also the key of graphTypes_ and
// must match one of the names FileOfType knows, or its action stays disabled.
const char* const kGraphTypes[] = {"PRN", "MIN", "MAX", "AVG", "TBZ"};

// Entries come in pairs, caption then pattern, all joined by '|'; OpenChartClicked keeps only the
// captions, so every caption must carry its own pattern in parentheses.
const char* const kOpenChartFilter =
    "Processed Data File (*.prn)|*.prn|Minimum Readings FIle (*.min)|*.min|Maximum Readings FIle (*.max)|*.max|"
    "Average Readings File (*.avg)|*.avg|Time Base Zero File (*.tbz)|*.tbz|Raw Data File (*.raw)|*.raw|"
    "Comma Separated Variable File (*.csv)|*.csv| All Files (*.*)|*.*";

// SaveChartClicked puts the entries remembered in saveFilters_ in front of these and hands the
// whole string to the operator's save dialog.
const char* const kSaveChartFilter =
    "Processed Data File (*.prn)|*.prn|Comma Separated Variable File (*.csv)|*.csv|Raw Data File (*.raw)|*.raw|"
    "Minimum Readings FIle (*.min)|*.min|Maximum Readings FIle (*.max)|*.max|Average Readings File "
    "(*.avg)|*.avg|Time Base Zero File (*.tbz)|*.tbz";

// Exact, case-sensitive match: "prn" or any unknown type gives nullptr, which callers treat like a
// file with no data.
const data::TSiteDownloadFile* FileOfType(const data::TSiteDownload& site, const QString& type) {
    if (type == "PRN") return &site.Files.Prn;
    if (type == "MIN") return &site.Files.Min;
    if (type == "MAX") return &site.Files.Max;
    if (type == "AVG") return &site.Files.Avg;
    if (type == "TBZ") return &site.Files.Tbz;
    return nullptr;
}

// The '&' mnemonic marker is stripped for screen readers, so "&Open" is announced as "Open".
QToolButton* Tool(QWidget* parent, const QString& caption, const char* name, const QString& tip) {
    auto* b = new QToolButton(parent);
    b->setText(caption);
    b->setObjectName(name);
    b->setAccessibleName(QString(caption).remove('&'));
    b->setToolTip(tip);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    b->setAutoRaise(true);
    return b;
}

}  // namespace

// Must run before UpdateToolBar or GraphTypeAction, since graphTypes_ is filled only here.
QWidget* TDataPage::BuildToolBar() {
    // A tool bar folds what does not fit behind its extension button: the page may be half a window wide.
    auto* bar = new QToolBar;
    toolBar_ = bar;
    toolBar_->setObjectName("ChartToolBar");
    auto* open = Tool(toolBar_, tr("Open Chart"), "OpenChartButton", tr("Draws one or more data files in one chart"));
    connect(open, &QToolButton::clicked, this, &TDataPage::OpenChartClicked);
    auto* pdf = Tool(toolBar_, tr("PDF"), "SaveToPDFButton", tr("The chart as a PDF page"));
    connect(pdf, &QToolButton::clicked, this, &TDataPage::PdfClicked);
    auto* save = Tool(toolBar_, tr("Save Chart"), "SaveChartToolButton", tr("Saves the data file behind the chart"));
    connect(save, &QToolButton::clicked, this, &TDataPage::SaveChartClicked);
    auto* excel = Tool(toolBar_, tr("Open data in excel"), "OpenChartInExcelButton",
                       tr("Opens the chart's readings in the spreadsheet program"));
    connect(excel, &QToolButton::clicked, this, [this] { OpenDataInExcel(); });
    auto* type = Tool(toolBar_, tr("Graph type"), "GraphTypeButton", tr("Which of the site's files the chart shows"));
    // A click opens the menu at once instead of needing the arrow.
    type->setPopupMode(QToolButton::InstantPopup);
    auto* menu = new QMenu(type);
    menu->setObjectName("GraphTypeMenu");
    // A QActionGroup is exclusive by default, so checking one graph type unchecks the one checked
    // before.
    auto* group = new QActionGroup(menu);
    for (const char* t : kGraphTypes) {
        QAction* a = menu->addAction(t);
        a->setObjectName(QString("GraphType") + t);
        a->setCheckable(true);
        group->addAction(a);
        graphTypes_[t] = a;
        // t points at a string literal, so the captured pointer stays valid for the life of the
        // action.
        connect(a, &QAction::triggered, this, [this, t] { ShowGraphType(t); });
    }
    type->setMenu(menu);
    for (auto* w : {open, pdf, save, excel, type}) bar->addWidget(w);
    // The default opener is set here, so a test that replaces OpenWithDesktop has to do it after
    // the tool bar is built.
    OpenWithDesktop = [](const QString& f) { return QDesktopServices::openUrl(QUrl::fromLocalFile(f)); };
    return toolBar_;
}

// nullptr for a type not in kGraphTypes, and for every type before BuildToolBar has run.
QAction* TDataPage::GraphTypeAction(const QString& type) const {
    const auto it = graphTypes_.find(type);
    return it == graphTypes_.end() ? nullptr : it->second;
}

// A type is enabled only when the site has a non-empty file of that type; the checked entry
// follows site_->GraphFileType.
void TDataPage::UpdateToolBar() {
    for (const auto& [type, action] : graphTypes_) {
        const auto* file = FileOfType(*site_, type);
        action->setEnabled(file && !file->Data.isEmpty());
        action->setChecked(site_->GraphFileType == type);
    }
}

// Both charts get the same hint, chosen from the main chart's pan button, so resetChart_ must
// already exist.
void TDataPage::UpdatePanHint() {
    const bool right = chart_->PanButton() == Qt::RightButton;
    const QString hint = right ? tr("Wheel or drag a rectangle to zoom, drag with the right button to pan; "
                                    "right-click for zoom and annotations")
                               : tr("Wheel or drag a rectangle to zoom, drag with the middle button to pan; "
                                    "right-click for zoom and annotations");
    chart_->setToolTip(hint);
    resetChart_->setToolTip(hint);
}

void TDataPage::SetProject(const project::TProjectOptions& options, const QString& folder) {
    projectOptions_ = options;
    projectFolder_ = folder;
}

// The page keeps its own copy, which OpenDataInExcel passes on, and clears the model's own format
// pointer.
void TDataPage::SetSensorFormat(const data::TQKSensorFormat& format) {
    format_ = std::make_shared<const data::TQKSensorFormat>(format);
    model_->SensorFormat = nullptr;
}

// On a missing or empty file only the tool bar is refreshed, undoing the check the click put on
// the action; the chart and GraphFileType stay as they were.
bool TDataPage::ShowGraphType(const QString& type) {
    const auto* file = FileOfType(*site_, type);
    if (!file || file->Data.isEmpty()) {
        UpdateToolBar();
        return false;
    }
    model_->Sink = sink_;
    model_->ClearAllCharts(true);
    // The companions follow the processed file, as after a download.
    const QByteArray text = file->Data;
    // The chosen file replaces everything drawn: all charts were cleared just above.
    model_->LoadPRNData(text, model_->Options.UseMultipleVerticalAxes, true, true, {});
    // Only PRN brings its companions, each series name prefixed, e.g. "MIN-"; an empty companion
    // is skipped, and MIN, MAX, AVG or TBZ chosen alone draw just that file.
    if (type == "PRN")
        for (const auto& [companion, prefix] : {std::pair{&site_->Files.Min, "MIN-"}, std::pair{&site_->Files.Max, "MAX-"},
                                                std::pair{&site_->Files.Avg, "AVG-"}})
            if (!companion->Data.isEmpty()) model_->LoadPRNData(companion->Data, true, true, false, prefix);
    // Recorded only after loading, so UpdateToolBar checks the type actually drawn.
    site_->GraphFileType = type;
    Redraw();
    return true;
}

bool TDataPage::SaveToPdf(const QString& fileName) {
    // Zero or negative means "not set": with PDFFileWidth 0, DefaultPDFFileWidth is used instead,
    // and the same holds for the height.
    const int w = projectOptions_.PDFFileWidth > 0 ? projectOptions_.PDFFileWidth : projectOptions_.DefaultPDFFileWidth;
    const int h =
        projectOptions_.PDFFileHeight > 0 ? projectOptions_.PDFFileHeight : projectOptions_.DefaultPDFFileHeight;
    plot::TOffscreenChartRenderer renderer;
    QString error;
    // Drawn off-screen on a white page: the chart on the page stays as it is.
    if (!renderer.RenderChart(*model_, charts::TChartImageType::Pdf, QSize(w, h), fileName, &error)) {
        Report(error);
        return false;
    }
    return true;
}

// Nothing happens without an operator, since there is no one to ask for a name.
void TDataPage::PdfClicked() {
    if (!operator_) return;
    // Without a project the home folder is used; with one, its "PDF" subfolder, created here when
    // it is missing.
    const QString folder = projectFolder_.isEmpty() ? QDir::homePath() : projectFolder_ + "/PDF";
    QDir().mkpath(folder);
    // completeBaseName drops only the last suffix: "North.site.lsf" proposes
    // "North.site_CHART.pdf"; with no site file the proposal is "Chart_CHART.pdf".
    const QString base = site_->SiteFileName.isEmpty() ? QString("Chart") : QFileInfo(site_->SiteFileName).completeBaseName();
    const auto chosen =
        operator_->ChooseSaveFile(tr("Save the chart as PDF"), folder, base + "_CHART.pdf",
                                  "PDF Files (*.pdf)|*.pdf|All Files (*.*)|*.*");
    if (!chosen || chosen->isEmpty()) return;
    QString file = *chosen;
    // A name typed without a suffix gets one: "report" becomes "report.pdf".
    if (QFileInfo(file).suffix().isEmpty()) file += ".pdf";
    // The PDF is opened only after it was written; when no program takes it, the file still stands
    // and the person is told where it is.
    if (SaveToPdf(file) && OpenWithDesktop && !OpenWithDesktop(file))
        Report(tr("%1 was written; no program to show PDF files was found.").arg(QDir::toNativeSeparators(file)));
}

// Without an operator an existing file is replaced without asking.
bool TDataPage::SaveChartTo(const QString& fileName) {
    if (QFileInfo::exists(fileName) && operator_ &&
        !operator_->AskYesNo(TMessageKind::Warning, "The file " + fileName +
                                                        " already exists.  Would you like to replace the existing file?"))
        return false;
    QString error;
    if (!charts::SaveChart(*site_, fileName, &error)) {
        Report(error);
        return false;
    }
    return true;
}

void TDataPage::SaveChartClicked() {
    if (!operator_) return;
    const auto choice = charts::SaveChartChoice(*site_);
    QString folder = projectFolder_.isEmpty() ? QString() : projectFolder_ + choice.Folder;
    // Under the Dornick brand the project folder is ignored in favour of the fixed documents
    // folder.
    if (model_->Options.RunningAsDornick) folder = QDir::homePath() + "/Documents/My Logger Data/";
    // The entry of the file shown goes first; earlier uses' entries stay.
    if (!choice.FirstFilter.isEmpty()) saveFilters_.prepend(choice.FirstFilter.trimmed().chopped(1));
    QString filter = kSaveChartFilter;
    if (!saveFilters_.isEmpty()) filter = saveFilters_.join('|') + '|' + filter;
    // Only the file name is proposed, not its folder; with no file the proposal is empty.
    const QString proposed = QFileInfo(choice.File ? choice.File->Name : QString()).fileName();
    const auto chosen = operator_->ChooseSaveFile(tr("Save Chart"), folder, proposed, filter);
    if (!chosen || chosen->isEmpty()) return;
    SaveChartTo(*chosen);
}

QString TDataPage::OpenDataInExcel() {
    QString written;
    // The opener records each name it is given, so written holds the last file handed to the
    // desktop, even when the export then fails.
    const auto opener = [this, &written](const QString& file) {
        written = file;
        return OpenWithDesktop ? OpenWithDesktop(file) : true;
    };
    // Shows the message as an error, then asks for a CSV name in the temporary folder; without an
    // operator, or on cancel, it gives an empty name.
    const auto chooseName = [this](const QString& message) -> QString {
        if (!operator_) return {};
        operator_->ShowMessage(TMessageKind::Error, message);
        const auto chosen = operator_->ChooseSaveFile(tr("Open data in excel"), platform::TempDir(),
                                                      "TemporaryCSVFileForExcel.csv", " CSV File for excel|*.csv");
        return chosen.value_or(QString());
    };
    // With no sensor format set, an empty default one is passed.
    data::TQKSensorFormat none;
    QString error;
    if (!plot::OpenChartInExcel(*site_, projectOptions_, format_ ? *format_ : none, platform::TempDir(), chooseName,
                                opener, &error)) {
        // A failure with an empty error is not reported again here.
        if (!error.isEmpty()) Report(error);
        return written;
    }
    return written;
}

// Starts in the project's "TXT" folder, or in the dialog's default folder when there is no
// project.
void TDataPage::OpenChartClicked() {
    QString folder = projectFolder_.isEmpty() ? QString() : projectFolder_ + "/TXT";
    if (model_->Options.RunningAsDornick) folder = QDir::homePath() + "/Documents/My Logger Data/";
    QFileDialog dialog(this, tr("Open Chart"), folder);
    dialog.setObjectName("OpenChartDialog");
    dialog.setFileMode(QFileDialog::ExistingFiles);
    QString filter = QString(kOpenChartFilter);
    QStringList entries;
    const QStringList parts = filter.split('|');
    // Captions sit at even indexes; i + 1 < size skips a trailing caption that has no pattern, and
    // trimming removes the space before " All Files".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) entries << parts[i].trimmed();
    dialog.setNameFilters(entries);
    // Cancel, or no file chosen, ends here; so does an unset OpenChartFiles below.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    if (OpenChartFiles) OpenChartFiles(dialog.selectedFiles());
}

}  // namespace tarvik::gui
