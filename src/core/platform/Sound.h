#pragma once
// Sound playback behind an interface: the GUI plays wave files, the command line and tests do not.

#include <QString>

namespace tarvik::platform {

class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;
    // Starts playing the file without waiting for the end; false when it cannot be played.
    virtual bool Play(const QString& wavFile) = 0;
};

// For programs without audio: nothing is played and nothing fails.
class TSilentSoundPlayer final : public TSoundPlayer {
public:
    bool Play(const QString&) override { return true; }
};

}  // namespace tarvik::platform
