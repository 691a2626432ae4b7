/*
 * Builds the factory link settings for a connection kind and logger generation, and loads a
 * settings record into a link through its setters.
 */
#include "link/LinkSettings.h"

#include "link/LoggerHWInterface.h"

namespace tarvik::link {

// Only generation 2 gets the second-generation values; any other number gets first-generation
// ones. The braces fill the fields in declaration order, so a first-generation modem gives 2400
// baud, 4 retries, a 4 s time-out, all three star waits on, 675 ms latency, no inter-character
// delay, 64-byte blocks and port 2300.
TLinkSettings DefaultLinkSettings(ConnectionKind kind, int generation) {
    const bool gen2 = generation == 2;
    TLinkSettings s;
    switch (kind) {
    case ConnectionKind::Direct:
        s = {gen2 ? 115200 : 4800, 2, 2, false, !gen2, false, 0, 0, gen2 ? 512 : 64, 2300};
        break;
    case ConnectionKind::Modem:
        s = {2400, 4, 4, !gen2, !gen2, !gen2, gen2 ? 0 : 675, 0, gen2 ? 512 : 64, 2300};
        break;
    case ConnectionKind::Socket:
        s = {4800, 4, 4, false, false, false, gen2 ? 0 : 900, 0, gen2 ? 512 : 64, 2300};
        break;
    case ConnectionKind::Packet:
        s = {gen2 ? 115000 : 4800, 4, 1, false, false, false, gen2 ? 0 : 125, 0, gen2 ? 512 : 64, 2300};
        break;
    }
    return s;
}

// TimeOut stays in seconds here, because Talk multiplies it by 1000. Both SetLatency and
// SetInterCharacterDelay derive further values, and the pacing pair reads the port's current baud
// rate.
void ApplyLinkSettings(TLoggerHWInterface& link, const TLinkSettings& s) {
    link.SetMaxXORRetries(s.RetriesOnErrors);
    link.SetGlobalCOMTimeOut(s.TimeOut);
    link.SetWaitForStarToSend(s.WaitForStarToSend);
    link.SetWaitForStarToSendSetClock(s.WaitForStarToSendSetClock);
    link.SetWaitForTrailingStar(s.WaitForStartAtEnd);
    link.SetLatency(s.MaximumLatency);
    link.SetInterCharacterDelay(s.InterCharacterDelay);
    link.SetPacketSize(s.DownloadBlockSize);
}

}  // namespace tarvik::link
