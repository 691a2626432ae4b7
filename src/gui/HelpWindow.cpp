/*
 * Shows the help folder's HTML pages in a non-modal top-level window with Back, Forward and
 * Contents buttons. Back and Forward start disabled and then follow the browser's history signals.
 * The window title follows each page's document title. ShowPage resolves a page against the folder
 * and writes an explanation in place of a missing file.
 */
#include "HelpWindow.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace tarvik::gui {

THelpWindow::THelpWindow(const QString& helpFolder, QWidget* parent)
    : QDialog(parent, Qt::Window), folder_(helpFolder) {
    setObjectName("HelpWindow");
    setWindowTitle(tr("Help"));
    setModal(false);
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("HelpBrowser");
    browser_->setAccessibleName(tr("Help"));
    // The search path lets relative links between help pages resolve inside the help folder.
    browser_->setSearchPaths({helpFolder});
    // Links to our own pages stay here; a web address goes to the desktop, which may or may not have a browser.
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    back_ = new QPushButton(tr("&Back"), this);
    forward_ = new QPushButton(tr("&Forward"), this);
    home_ = new QPushButton(tr("&Contents"), this);
    auto* close = new QPushButton(tr("Close"), this);
    // Accessible names are the captions without the '&' mnemonic marker, e.g. "&Back" becomes
    // "Back".
    for (auto* b : {back_, forward_, home_, close}) b->setAccessibleName(b->text().remove('&'));
    back_->setEnabled(false);
    forward_->setEnabled(false);
    connect(back_, &QPushButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QPushButton::clicked, browser_, &QTextBrowser::forward);
    // Contents goes through ShowPage, so a missing index.html shows the explanation rather than a
    // blank page.
    connect(home_, &QPushButton::clicked, this, [this] { ShowPage("index.html"); });
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QWidget::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] {
        const QString title = browser_->documentTitle();
        // A page without a <title> falls back to "Help".
        setWindowTitle(title.isEmpty() ? tr("Help") : title);
    });
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(back_);
    buttons->addWidget(forward_);
    buttons->addWidget(home_);
    buttons->addStretch();
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    // Stretch factor 1 gives the browser all the extra height when the window grows.
    layout->addWidget(browser_, 1);
    resize(760, 600);
}

bool THelpWindow::ShowPage(const QString& page) {
    // Example: folder "/data/help" with page "Getting_Started/Getting_Started.html" gives
    // "/data/help/Getting_Started/Getting_Started.html".
    const QString file = QDir(folder_).filePath(page);
    if (!QFileInfo(file).isFile()) {
        // The page name and folder are HTML-escaped so characters in them cannot break the message
        // markup.
        browser_->setHtml("<h2>" + tr("Help") + "</h2><p>" +
                          tr("The help page %1 is missing: the program's help folder %2 is incomplete.")
                              .arg(page.toHtmlEscaped(), QDir::toNativeSeparators(folder_).toHtmlEscaped()) +
                          "</p>");
        return false;
    }
    browser_->setSource(QUrl::fromLocalFile(file));
    return true;
}

QUrl THelpWindow::CurrentPage() const {
    return browser_->source();
}

}  // namespace tarvik::gui
