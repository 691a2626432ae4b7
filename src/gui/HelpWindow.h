#pragma once
// The program's own help: the HTML pages of the data folder's "help" in a browser window of the program, so
// help works on a field laptop with no network and no web browser set up.

#include <QDialog>
#include <QUrl>

class QTextBrowser;
class QPushButton;

namespace tarvik::gui {

class THelpWindow final : public QDialog {
    Q_OBJECT
public:
    explicit THelpWindow(const QString& helpFolder, QWidget* parent = nullptr);

    // Shows a page given relative to the help folder ("index.html", "Getting_Started/Getting_Started.html").
    // False when the page is not there; the window then says so instead of staying blank.
    bool ShowPage(const QString& page);
    QTextBrowser* Browser() const { return browser_; }
    QUrl CurrentPage() const;

private:
    QString folder_;
    QTextBrowser* browser_ = nullptr;
    QPushButton* back_ = nullptr;
    QPushButton* forward_ = nullptr;
    QPushButton* home_ = nullptr;
};

}  // namespace tarvik::gui
