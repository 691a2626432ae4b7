/*
 * Answers the connection set-up's questions from a project's communication settings. It reads them
 * through a reference, so it sees the project as it is at each call.
 */
#include "project/ProjectConnection.h"

namespace tarvik::project {

using link::ConnectionKind;

link::TConnectionSettings TProjectConnectionSettings::Settings(ConnectionKind kind, int generation) const {
    const auto& c = project_.ComSettings;
    const bool gen2 = generation == 2;
    link::TConnectionSettings s;
    // Common link settings come from the project for this kind and generation. The baud override
    // then replaces only the line speed.
    s.Link = c.LinkSettings(kind, generation);
    if (baud_) s.Link.BaudRate = *baud_;
    switch (kind) {
    // Direct connections need nothing beyond the link settings.
    case ConnectionKind::Direct: break;
    case ConnectionKind::Modem: {
        // Generation 2 reads the Gen2 block; any other generation number reads the first one.
        const auto& m = gen2 ? c.Gen2Modem : c.Modem;
        s.DialingRetries = m.DialingRetries;
        s.TimeBetweenDialingRetries = m.TimeBetweenDialingRetries;
        s.SelectedModem = m.SelectedModem;
        s.ModemConfig = m.TapiConfigRec.Bytes();
        break;
    }
    case ConnectionKind::Socket: {
        const auto& k = gen2 ? c.Gen2Socket : c.Socket;
        s.OpenConnectionDelay = k.OpenConnectionDelay;
        s.CloseConnectionDelay = k.CloseConnectionDelay;
        s.KeepConnectionActive = k.KeepConnectionActive;
        s.KeepConnectionActivePeriod = k.KeepConnectionActivePeriod;
        break;
    }
    case ConnectionKind::Packet: {
        const auto& k = gen2 ? c.Gen2Packet : c.Packet;
        s.OpenConnectionDelay = k.OpenConnectionDelay;
        s.CloseConnectionDelay = k.CloseConnectionDelay;
        break;
    }
    }
    return s;
}

int TProjectConnectionSettings::DefaultGeneration(ConnectionKind kind) const {
    const auto& g = project_.ComSettings.DefaultLoggerGeneration;
    switch (kind) {
    case ConnectionKind::Direct: return g.Direct;
    case ConnectionKind::Modem: return g.Modem;
    case ConnectionKind::Socket: return g.Socket;
    case ConnectionKind::Packet: return g.Packet;
    }
    // Reached only for a value outside the four kinds, which gets generation 1.
    return 1;
}

std::vector<platform::TModemDeviceInfo> TProjectConnectionSettings::ModemDevices() const {
    // Returns a copy of the service's list, or an empty list when no service was given.
    return modems_ ? modems_->Devices() : std::vector<platform::TModemDeviceInfo>{};
}

}  // namespace tarvik::project
