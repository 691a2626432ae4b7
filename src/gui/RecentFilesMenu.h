#pragma once
// The File menu's "Reopen" submenu and the "Download Request" label: every file the window opens goes on top
// of the submenu ("&1 " + path, "&2 " + path ...; no limit, not stored), and choosing an entry opens that
// path again. The label shows the download requests of command files.

#include "automation/RecentFiles.h"

#include <QObject>
#include <QStringList>

#include <functional>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;

namespace tarvik::gui {

class TRecentFilesMenu final : public QObject {
    Q_OBJECT
public:
    // Adds the submenu to `fileMenu` before `before` (null: at the end). `open` opens a chosen path.
    TRecentFilesMenu(QMenu* fileMenu, QAction* before, std::function<void(const QString&)> open);

    // A file was opened: it goes on top, an earlier entry of the same path goes.
    void Add(const QString& path);
    QMenu* Menu() const { return menu_; }
    // The entries' captions, top first.
    QStringList Captions() const { return files_.Captions(); }

private:
    void Rebuild();

    QMenu* menu_;
    automation::TRecentFiles files_;
    std::function<void(const QString&)> open_;
};

// The "Download Request" label in the status bar (object name "DownloadRequestLabel").
QLabel* AddDownloadRequestLabel(QStatusBar* bar);

} // namespace tarvik::gui
