#pragma once
// One running copy per brand, on the automation's single-instance channel (the one `tarvik-cli run --listen`
// hosts too): a second start hands its files to the running copy as [Open("...")] strings and ends.

#include "automation/SingleInstance.h"

#include <QObject>
#include <QStringList>

namespace tarvik::gui {

// [Open("a")][Open("b")] for the files; and the files back out of such text.
QString OpenMacros(const QStringList& files);
QStringList FilesFromOpenMacros(const QString& text);

class TSingleInstance final : public QObject {
    Q_OBJECT
public:
    // `name` as InstanceName() gives it ("HollindeTarvik").
    explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
    // True when another copy runs and took the files.
    bool ForwardToRunningCopy(const QStringList& files, int timeoutMs = 1000);
    // Starts listening; false when another copy answers or the socket cannot be made.
    bool Listen();

signals:
    void filesReceived(const QStringList& files);

private:
    automation::TSingleInstanceChannel channel_;
};

}  // namespace tarvik::gui
