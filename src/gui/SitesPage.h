#pragma once
// The "Sites" page: one row per logger of the project's site history with its health (last download and
// contact, battery, memory, the next scan, warnings), and a period of a site's history opened in the data
// page with the periods without readings shaded by cause. What the rows say is decided in the core
// archive; the page only shows it.

#include "archive/ArchiveAnalysis.h"
#include "archive/SiteHistory.h"
#include "charts/ChartModel.h"

#include <QUrl>
#include <QWidget>

#include <functional>

class QCheckBox;
class QDateTimeEdit;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tarvik::gui {

class TMainWindow;

class TSitesPage final : public QWidget {
    Q_OBJECT
public:
    // Makes the page and adds it to the window's page column as "sites".
    static TSitesPage* AddTo(TMainWindow& window);

    TSitesPage(std::function<QString()> projectFolder, QWidget* parent = nullptr);

    // Reads the project's archive again, on a thread of its own; the rows follow when it is read.
    void Refresh();
    // The selected row's history over the chosen period; false with *error when it cannot be read.
    bool OpenSelected(QString* error);

    QTableWidget* Table() const { return table_; }
    QPushButton* RefreshButton() const { return refresh_; }
    QPushButton* ShowButton() const { return show_; }
    QPushButton* WebButton() const { return web_; }
    // Whether the project's web page answered when last asked, and where ([Web] Listen= of its settings).
    bool WebPageRuns() const { return webRuns_; }
    QUrl WebPageUrl() const { return webUrl_; }
    // Asks the project's web page whether it runs, on a thread of its own; the button follows the answer.
    void CheckWebPage();
    // The selected site's page in the browser; false with *error when there is none to open.
    bool OpenWebPage(QString* error);
    // Opens a URL in the browser (QDesktopServices unless a test says otherwise).
    std::function<bool(const QUrl&)> OpenUrl;
    QCheckBox* FromCheck() const { return useFrom_; }
    QCheckBox* ToCheck() const { return useTo_; }
    QDateTimeEdit* FromEdit() const { return from_; }
    QDateTimeEdit* ToEdit() const { return to_; }
    QLabel* Message() const { return message_; }
    const std::vector<archive::THealth>& Health() const { return health_; }

    // The history chosen, for the window to draw.
    std::function<void(const QString& title, const archive::TSiteHistory& history)> ShowHistory;
    // Errors for the person.
    std::function<void(const QString&)> ReportError;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void ShowHealth(std::vector<archive::THealth> health, const QString& error, const QString& location);
    void UpdateWebButton();

    std::function<QString()> projectFolder_;
    int refreshes_ = 0; // only the latest reading of the archive is shown
    std::vector<archive::THealth> health_;
    QTableWidget* table_ = nullptr;
    QPushButton* refresh_ = nullptr;
    QPushButton* show_ = nullptr;
    QPushButton* web_ = nullptr;
    bool webRuns_ = false;
    QUrl webUrl_;
    int webChecks_ = 0; // only the latest answer counts
    QCheckBox* useFrom_ = nullptr;
    QCheckBox* useTo_ = nullptr;
    QDateTimeEdit* from_ = nullptr;
    QDateTimeEdit* to_ = nullptr;
    QLabel* message_ = nullptr;
};

} // namespace tarvik::gui
