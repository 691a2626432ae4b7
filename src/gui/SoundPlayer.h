#pragma once
// The project's sounds on Qt Multimedia. Play may be called from any thread (the link thread's workflows ask
// for them); the sound starts on the window's thread and nobody waits for it to end. A machine without an
// audio device stays silent: that is no error.

#include "platform/Sound.h"

#include <QHash>
#include <QObject>

#include <atomic>

class QSoundEffect;

namespace tarvik::gui {

class TQtSoundPlayer final : public QObject, public platform::TSoundPlayer {
    Q_OBJECT
public:
    explicit TQtSoundPlayer(QObject* parent = nullptr);

    // False only for a file that cannot be read; true when it plays or there is nothing to play it on.
    bool Play(const QString& wavFile) override;

    // Sounds started on an audio device, and sounds skipped for want of one (for tests and diagnostics).
    int Started() const { return started_.load(); }
    int Skipped() const { return skipped_.load(); }

private:
    void PlayHere(const QString& wavFile);

    QHash<QString, QSoundEffect*> effects_; // one per file, kept for the next time
    std::atomic<int> started_{0};
    std::atomic<int> skipped_{0};
};

} // namespace tarvik::gui
