/*
 * The sites page: a table of each logger's health, read from the project's archive on a worker
 * thread every time the page is shown or refreshed. Buttons open a site's history in the data page
 * and its page on the project's web server. Refresh and CheckWebPage each bump a counter that
 * their worker captures. A queued result is applied only while the page exists and the counter
 * still matches, so a slow earlier run never overwrites a newer one. health_ rows match table rows
 * by index, which OpenSelected and OpenWebPage rely on.
 */
#include "SitesPage.h"

#include "DataPage.h"
#include "GuiOperator.h"
#include "MainWindow.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveStores.h"
#include "archive/SiteHistory.h"
#include "project/ProjectList.h"
#include "web/WebServer.h"
#include "web/WebSettings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>
#include <QVBoxLayout>

namespace tarvik::gui {

namespace {

// Local time to the minute. A missing value gives an empty string, which ShowHealth may replace
// with "Not known".
QString When(const std::optional<int64_t>& t) {
    return t ? QDateTime::fromSecsSinceEpoch(*t).toString("yyyy-MM-dd hh:mm") : QString();
}

// There is one swatch per cause, in kGapCauses order, in the cause's colour at alpha 110 of 255.
// Names are HTML-escaped because the label is rich text.
QString Legend() {
    QString text = QObject::tr("Periods without readings in the data page:");
    for (archive::TGapCause c : archive::kGapCauses) {
        const auto col = archive::GapColor(c);
        text += QStringLiteral(" <span style=\"background-color: rgba(%1,%2,%3,110)\">&nbsp;&nbsp;&nbsp;&nbsp;</span> %4")
                    .arg(col.r)
                    .arg(col.g)
                    .arg(col.b)
                    .arg(archive::GapCauseName(c).toHtmlEscaped());
    }
    return text;
}

} // namespace

TSitesPage* TSitesPage::AddTo(TMainWindow& window) {
    // The callbacks capture the window by reference, so the page must not outlive it. The project
    // folder is asked for on each use, so a change of project shows at the next Refresh.
    auto* page = new TSitesPage([&window] { return window.Session().CurrentProject.BaseFolder; });
    page->ShowHistory = [&window](const QString& title, const archive::TSiteHistory& history) {
        window.DataPage()->ShowHistory(title, history);
        window.SelectPage("data");
    };
    page->ReportError = [&window](const QString& text) {
        window.Operator().ShowMessage(reporting::TMessageKind::Error, text);
    };
    window.AddPage("sites", tr("&Sites"), page);
    return page;
}

TSitesPage::TSitesPage(std::function<QString()> projectFolder, QWidget* parent)
    : QWidget(parent), projectFolder_(std::move(projectFolder)) {
    auto* layout = new QVBoxLayout(this);
    auto* bar = new QHBoxLayout;
    useFrom_ = new QCheckBox(tr("&From"));
    // The default range is the last 30 days. Both edits start disabled and count only when their
    // box is ticked, so the whole history is used by default.
    from_ = new QDateTimeEdit(QDateTime::currentDateTime().addDays(-30));
    useTo_ = new QCheckBox(tr("&To"));
    to_ = new QDateTimeEdit(QDateTime::currentDateTime());
    for (auto* e : {from_, to_}) {
        e->setCalendarPopup(true);
        e->setDisplayFormat("yyyy-MM-dd hh:mm");
        e->setEnabled(false);
    }
    from_->setAccessibleName(tr("From"));
    to_->setAccessibleName(tr("To"));
    useFrom_->setAccessibleName(tr("From"));
    useTo_->setAccessibleName(tr("To"));
    useFrom_->setToolTip(tr("Show the history from this time on (otherwise from its beginning)"));
    useTo_->setToolTip(tr("Show the history up to this time (otherwise to its end)"));
    connect(useFrom_, &QCheckBox::toggled, from_, &QWidget::setEnabled);
    connect(useTo_, &QCheckBox::toggled, to_, &QWidget::setEnabled);
    refresh_ = new QPushButton(tr("&Refresh"));
    refresh_->setAccessibleName(tr("Refresh"));
    show_ = new QPushButton(tr("Show &History"));
    show_->setAccessibleName(tr("Show History"));
    show_->setToolTip(tr("Opens the selected site's readings of the period in the data page"));
    show_->setEnabled(false);
    bar->addWidget(useFrom_);
    bar->addWidget(from_);
    bar->addWidget(useTo_);
    bar->addWidget(to_);
    bar->addStretch(1);
    bar->addWidget(refresh_);
    bar->addWidget(show_);
    web_ = new QPushButton(tr("Open &Web Page"));
    web_->setAccessibleName(tr("Open Web Page"));
    web_->setEnabled(false);
    bar->addWidget(web_);
    layout->addLayout(bar);

    table_ = new QTableWidget(0, 11);
    table_->setObjectName("SitesTable");
    table_->setAccessibleName(tr("Sites"));
    table_->setHorizontalHeaderLabels({tr("Logger"), tr("Description"), tr("Site"), tr("Last download"),
                                       tr("Last contact"), tr("Battery (V)"), tr("Memory used"), tr("Memory full"),
                                       tr("Next scan"), tr("Readings"), tr("Warnings")});
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    table_->setSelectionMode(QAbstractItemView::SingleSelection);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->verticalHeader()->setVisible(false);
    table_->horizontalHeader()->setStretchLastSection(true);
    table_->setWordWrap(false);
    layout->addWidget(table_, 1);
    message_ = new QLabel;
    message_->setObjectName("SitesMessage");
    message_->setWordWrap(true);
    layout->addWidget(message_);
    auto* legend = new QLabel(Legend());
    legend->setTextFormat(Qt::RichText);
    legend->setAccessibleName(tr("Legend"));
    layout->addWidget(legend);

    connect(refresh_, &QPushButton::clicked, this, &TSitesPage::Refresh);
    auto open = [this] {
        QString error;
        if (!OpenSelected(&error) && ReportError)
            ReportError(error);
    };
    connect(show_, &QPushButton::clicked, this, open);
    connect(table_, &QTableWidget::cellDoubleClicked, this, open);
    connect(table_, &QTableWidget::itemSelectionChanged, this, [this] {
        show_->setEnabled(!table_->selectedItems().isEmpty());
        UpdateWebButton();
    });
    connect(web_, &QPushButton::clicked, this, [this] {
        QString error;
        if (!OpenWebPage(&error) && ReportError)
            ReportError(error);
    });
    // This is the default opener. OpenWebPage fails when OpenUrl is unset or returns false.
    OpenUrl = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
    UpdateWebButton();
}

// The address comes from the project's settings. When it cannot be parsed or its port is 0, there
// is no URL, no probe is made and the button stays off. Otherwise webRuns_ is false until a thread
// probes the URL with a 1500 ms limit. The answer counts only if no newer check has started.
void TSitesPage::CheckWebPage() {
    const QString folder = projectFolder_ ? projectFolder_() : QString();
    const auto listen = web::ParseListen(web::ProjectWebListen(folder), nullptr);
    webUrl_ = listen && listen->Port != 0 ? listen->BaseUrl() : QUrl();
    webRuns_ = false;
    UpdateWebButton();
    if (!webUrl_.isValid())
        return;
    const int check = ++webChecks_;
    QPointer<TSitesPage> self(this);
    const QUrl url = webUrl_;
    QThread* worker = QThread::create([self, check, url] {
        const bool runs = web::WebPageAnswers(url, 1500);
        // The result is posted to qApp rather than to the page, since the page may be gone by
        // then. The QPointer is checked on the GUI thread before it is used.
        QMetaObject::invokeMethod(
            qApp,
            [self, check, runs] {
                if (self && self->webChecks_ == check) {
                    self->webRuns_ = runs;
                    self->UpdateWebButton();
                }
            },
            Qt::QueuedConnection);
    });
    // The thread object deletes itself once its lambda has returned.
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// The button is enabled only when the web page answered and a row is selected. The tooltip names
// whichever of the two is missing.
void TSitesPage::UpdateWebButton() {
    const bool selected = !table_->selectedItems().isEmpty();
    web_->setEnabled(webRuns_ && selected);
    if (!webRuns_)
        web_->setToolTip(tr("The project's web page does not answer at %1: start it with \"tarvik-cli --project "
                            "FOLDER serve\" (the address is [Web] Listen= of the project's settings)")
                             .arg(webUrl_.isValid() ? webUrl_.toString() : tr("its address")));
    else
        web_->setToolTip(selected ? tr("Opens the selected site's page at %1 in the browser").arg(webUrl_.toString())
                                  : tr("Choose a site first"));
}

bool TSitesPage::OpenWebPage(QString* error) {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty() || size_t(rows[0].row()) >= health_.size()) {
        *error = tr("Choose a site first.");
        return false;
    }
    if (!webRuns_) {
        *error = tr("The project's web page does not answer at %1.").arg(webUrl_.toString());
        return false;
    }
    const auto& h = health_[size_t(rows[0].row())];
    const QUrl page = webUrl_.resolved(QUrl(QStringLiteral("/site?logger=%1").arg(h.Logger.Id)));
    if (!OpenUrl || !OpenUrl(page)) {
        *error = tr("No browser could open %1.").arg(page.toString());
        return false;
    }
    return true;
}

// Every show reloads, so returning to the page reflects the latest downloads.
void TSitesPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Refresh();
}

// The table and health_ are emptied at once, so no selection points at stale rows while loading.
// The counter is bumped before the early returns, so a worker still running is ignored even when
// there is now no project or no archive.
void TSitesPage::Refresh() {
    table_->setRowCount(0);
    health_.clear();
    show_->setEnabled(false);
    CheckWebPage();
    const int refresh = ++refreshes_;
    const QString folder = projectFolder_ ? projectFolder_() : QString();
    if (folder.isEmpty()) {
        message_->setText(tr("No project is active: the site history belongs to a project."));
        return;
    }
    QString error;
    std::shared_ptr<archive::TArchiveStore> store = archive::MakeProjectArchive(folder, &error);
    if (!store) {
        message_->setText(error);
        return;
    }
    const QString location = archive::ProjectArchiveLocation(folder);
    // Only the default archive path is tested for existence. A store with another location goes on
    // to be opened in the worker.
    if (store->Location() == archive::ProjectArchivePath(folder) && !QFileInfo::exists(store->Location())) {
        message_->setText(tr("No site history yet: the project's first download starts it."));
        return;
    }
    message_->setText(tr("Reading the site history in %1...").arg(location));
    // A large archive, or one on a server, takes its time: the window answers meanwhile.
    QPointer<TSitesPage> self(this);
    // The worker captures store by value and drops its reference there, before posting, so it
    // releases its hold on the archive on the worker thread.
    QThread* worker = QThread::create([self, store, refresh, location, folder]() mutable {
        QString error;
        std::vector<archive::THealth> health;
        // The warnings by the thresholds the mailed alerts use.
        project::THollindeProject settings;
        settings.BaseFolder = folder;
        settings.Name = QFileInfo(folder).fileName();
        // The settings must load and the store must open. If either fails, health stays empty and
        // error carries the reason, which ShowHealth shows instead of a table.
        if (settings.OpenConfigFromIni(project::ProjectSettingsFileForFolder(folder), &error) && store->Open(&error))
            health = archive::SiteHealth(*store, QDateTime::currentSecsSinceEpoch(), &error, settings.Alerts);
        store.reset();
        QMetaObject::invokeMethod(
            qApp,
            [self, refresh, location, error, health = std::move(health)]() mutable {
                if (self && self->refreshes_ == refresh)
                    self->ShowHealth(std::move(health), error, location);
            },
            Qt::QueuedConnection);
    });
    connect(worker, &QThread::finished, worker, &QObject::deleteLater);
    worker->start();
}

// An error wins over any rows: health_ is cleared and only the message is shown, so the buttons
// find no row to use.
void TSitesPage::ShowHealth(std::vector<archive::THealth> health, const QString& error, const QString& location) {
    health_ = std::move(health);
    if (!error.isEmpty()) {
        health_.clear();
        message_->setText(error);
        return;
    }
    table_->setRowCount(int(health_.size()));
    for (int r = 0; r < int(health_.size()); ++r) {
        const auto& h = health_[size_t(r)];
        // A negative percentage means unknown and leaves the cell empty. Memory full shows
        // MemoryFullUtc for a logger that stops when full, and OverwriteUnreadUtc otherwise.
        const QString memory =
            h.MemoryUsedPercent >= 0 ? QString::number(archive::StatusPercent(h.MemoryUsedPercent)) + " %" : QString();
        const QString cells[] = {
            QString::number(h.Logger.Key.Number),
            h.Logger.Key.Description,
            h.Site,
            h.LastDownload ? When(h.LastDownload->ImportedUtc) : QString(),
            h.LastContact ? When(h.LastContact->ComputerUtc) : QString(),
            h.LastContact ? QString::number(h.LastContact->MainBattery, 'f', 2) : QString(),
            memory,
            When(h.StopsWhenFull ? h.MemoryFullUtc : h.OverwriteUnreadUtc),
            When(h.NextScanUtc),
            QString::number(h.Readings),
            h.Warnings.join(' '),
        };
        // Eleven cells, as in the header. Logger, Battery, Memory used and Readings are
        // right-aligned.
        for (int c = 0; c < 11; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (c == 0 || c == 5 || c == 6 || c == 9)
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (c == 10 && !h.Warnings.isEmpty()) {
                item->setForeground(QColor(198, 40, 40));
                item->setToolTip(h.Warnings.join('\n'));
            }
            // An empty cell would read as a value lost; these say what the history does not know yet.
            if (cells[c].isEmpty() && (c == 2 || c == 8 || c == 10)) {
                item->setText(c == 10 ? tr("None") : tr("Not known"));
                item->setForeground(palette().color(QPalette::Disabled, QPalette::Text));
                item->setToolTip(c == 2   ? tr("A command file's scan names the site")
                                 : c == 8 ? tr("Known once the logger has been scanned twice")
                                          : tr("Nothing to warn of"));
            }
            table_->setItem(r, c, item);
        }
    }
    table_->resizeColumnsToContents();
    message_->setText(health_.empty() ? tr("The site history holds no readings yet.")
                                      : tr("%n logger(s) in %1", nullptr, int(health_.size())).arg(location));
    if (!health_.empty())
        table_->selectRow(0);
}

// The archive is reopened on the GUI thread for the first selected row's logger. An unticked bound
// leaves that end of the range unset. A period with no readings is reported as an error, so the
// data page is not switched to an empty view.
bool TSitesPage::OpenSelected(QString* error) {
    const auto rows = table_->selectionModel()->selectedRows();
    if (rows.isEmpty() || size_t(rows[0].row()) >= health_.size()) {
        *error = tr("Choose a site first.");
        return false;
    }
    const auto& h = health_[size_t(rows[0].row())];
    archive::TTimeRange range;
    if (useFrom_->isChecked())
        range.From = from_->dateTime().toSecsSinceEpoch();
    if (useTo_->isChecked())
        range.To = to_->dateTime().toSecsSinceEpoch();
    auto store = archive::MakeProjectArchive(projectFolder_(), error);
    archive::TSiteHistory history;
    if (!store || !store->Open(error) ||
        !archive::LoadSiteHistory(*store, h.Logger.Id, range, QDateTime::currentSecsSinceEpoch(), "NFG", history, error))
        return false;
    if (history.Readings == 0) {
        *error = tr("%1 %2 has no readings in that period.").arg(h.Logger.Key.Number).arg(h.Logger.Key.Description);
        return false;
    }
    if (ShowHistory)
        ShowHistory(tr("History of %1 %2").arg(h.Logger.Key.Number).arg(h.Logger.Key.Description), history);
    return true;
}

} // namespace tarvik::gui
