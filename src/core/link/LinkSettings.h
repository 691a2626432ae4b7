#pragma once
// The communication values a connection applies to the link, and their factory defaults per connection
// kind and logger generation (used until a project supplies its own).

#include <QString>

namespace tarvik::link {

class TLoggerHWInterface;

enum class ConnectionKind { Direct, Modem, Socket, Packet };

struct TLinkSettings {
    int BaudRate = 4800;
    int RetriesOnErrors = 2;
    int TimeOut = 2;  // seconds per attempt
    bool WaitForStarToSend = false;
    bool WaitForStarToSendSetClock = true;
    bool WaitForStartAtEnd = false;
    int MaximumLatency = 0;
    int InterCharacterDelay = 0;
    int DownloadBlockSize = 64;
    int DefaultPort = 2300;  // TCP kinds
};

TLinkSettings DefaultLinkSettings(ConnectionKind kind, int generation);

// Loads the values into the link. The port's baud rate must already be set: the pacing pair depends on it.
void ApplyLinkSettings(TLoggerHWInterface& link, const TLinkSettings& s);

}  // namespace tarvik::link
