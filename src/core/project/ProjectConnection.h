#pragma once
// The project's settings as the connection set-up reads them.

#include "link/Connection.h"
#include "project/ModemConfig.h"
#include "project/ProjectSettings.h"

#include <optional>

namespace tarvik::project {

class TProjectConnectionSettings final : public link::TConnectionSettingsSource {
public:
    // Both must outlive this object. `modems` may be null (no modem devices).
    TProjectConnectionSettings(const THollindeProject& project, const TModemService* modems)
        : project_(project), modems_(modems) {}

    // A line speed that replaces every kind's (the command line's --baud).
    void SetBaudOverride(std::optional<int> baud) { baud_ = baud; }

    link::TConnectionSettings Settings(link::ConnectionKind kind, int generation) const override;
    bool UsePacketsOverTCPIP() const override { return project_.Options.UsePacketsOverTCPIP; }
    int DefaultGeneration(link::ConnectionKind kind) const override;
    int DirectComPort() const override { return project_.ComSettings.Direct.DefaultComPort; }
    std::vector<platform::TModemDeviceInfo> ModemDevices() const override;

private:
    const THollindeProject& project_;
    const TModemService* modems_;
    std::optional<int> baud_;
};

}  // namespace tarvik::project
