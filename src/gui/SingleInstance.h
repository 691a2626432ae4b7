#pragma once
// One running copy per brand: a local server named after the brand ("HollindeTarvik"). A second start hands
// its files to the running copy as [Open("...")] strings and ends.

#include <QObject>
#include <QStringList>

class QLocalServer;

namespace tarvik::gui {

// [Open("a")][Open("b")] for the files; and the files back out of such text.
QString OpenMacros(const QStringList& files);
QStringList FilesFromOpenMacros(const QString& text);

class TSingleInstance final : public QObject {
    Q_OBJECT
public:
    explicit TSingleInstance(const QString& name, QObject* parent = nullptr);
    // True when another copy runs and took the files.
    bool ForwardToRunningCopy(const QStringList& files, int timeoutMs = 1000);
    // Starts listening (a stale socket of a crashed copy is removed first).
    bool Listen();

signals:
    void filesReceived(const QStringList& files);

private:
    QString name_;
    QLocalServer* server_ = nullptr;
};

}  // namespace tarvik::gui
