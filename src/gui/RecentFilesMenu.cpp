/*
 * Builds the File menu's Reopen submenu from a recent-files list and recreates every entry after
 * each Add. Each entry carries its path as data and passes that path to the open callback when
 * chosen. The submenu stays disabled while the list is empty. A free function adds the status
 * bar's Download Request label.
 */
#include "RecentFilesMenu.h"

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

namespace tarvik::gui {

TRecentFilesMenu::TRecentFilesMenu(QMenu* fileMenu, QAction* before, std::function<void(const QString&)> open)
    : QObject(fileMenu), menu_(new QMenu(tr("&Reopen"), fileMenu)), open_(std::move(open)) {
    menu_->setObjectName("ReopenMenu");
    menu_->setAccessibleName(tr("Reopen"));
    menu_->setEnabled(false);
    fileMenu->insertMenu(before, menu_);
}

void TRecentFilesMenu::Add(const QString& path) {
    files_.Add(path);
    Rebuild();
}

// Every action is cleared and built again from Captions, so the entries' numbers always follow the
// list's current order.
void TRecentFilesMenu::Rebuild() {
    menu_->clear();
    const QStringList captions = files_.Captions();
    for (const QString& caption : captions) {
        const QString path = automation::TRecentFiles::PathOfCaption(caption);
        // The path is the entry's data: an "&" in a folder name is shown, not taken as a mnemonic.
        const QString shown = caption.left(caption.indexOf(' ') + 1) + QString(path).replace('&', "&&");
        QAction* action = menu_->addAction(shown);
        action->setData(path);
        connect(action, &QAction::triggered, this, [this, path] {
            if (open_) open_(path);
        });
    }
    // Also runs after the first Add, which enables the submenu once it has an entry.
    menu_->setEnabled(!captions.isEmpty());
}

QLabel* AddDownloadRequestLabel(QStatusBar* bar) {
    auto* label = new QLabel(QObject::tr("Download Request"), bar);
    label->setObjectName("DownloadRequestLabel");
    label->setAccessibleName(QObject::tr("Download Request"));
    bar->addWidget(label);
    return label;
}

} // namespace tarvik::gui
