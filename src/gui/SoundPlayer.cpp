/*
 * Plays a WAV file through a QSoundEffect cached per absolute path. Play checks the file on the
 * caller's thread. Playback always starts on this object's own thread, and the call is queued
 * there when the caller is elsewhere. Atomics count the sounds started and the sounds skipped.
 */
#include "SoundPlayer.h"

#include <QAudioDevice>
#include <QFile>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMetaObject>
#include <QSoundEffect>
#include <QThread>
#include <QUrl>

namespace tarvik::gui {

TQtSoundPlayer::TQtSoundPlayer(QObject* parent) : QObject(parent) {}

bool TQtSoundPlayer::Play(const QString& wavFile) {
    // The file is opened only to prove it can be read, then closed at once; QSoundEffect loads it
    // by URL itself.
    QFile file(wavFile);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    file.close();
    const QString path = QFileInfo(wavFile).absoluteFilePath();
    if (QThread::currentThread() == thread())
        PlayHere(path);
    else
        QMetaObject::invokeMethod(this, [this, path] { PlayHere(path); }, Qt::QueuedConnection);
    return true;
}

void TQtSoundPlayer::PlayHere(const QString& wavFile) {
    // Without a device QSoundEffect still reports that it plays: ask first.
    if (QMediaDevices::audioOutputs().isEmpty()) {
        ++skipped_;
        return;
    }
    // The reference into the hash stores a new effect under the path with one lookup. Stopping
    // first makes a repeated sound start again from its beginning.
    QSoundEffect*& effect = effects_[wavFile];
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl::fromLocalFile(wavFile));
    }
    effect->stop();
    effect->play();
    ++started_;
}

} // namespace tarvik::gui
