#pragma once
// The modems of this machine (modems.ini in the configuration folder: one section per modem, named as the
// operator sees it, with "Device" and "Init") and the per-project modem configuration.

#include "platform/AtModem.h"
#include "project/ProjectSettings.h"

#include <QString>

#include <functional>
#include <vector>

namespace tarvik::project {

// Stands in for the system's telephony service: the device list, the selected device and its
// configuration block (the init string; a replacement block is kept for the selected device).
class TModemService {
public:
    // Reads modems.ini from the configuration folder; a missing file lists no devices.
    bool Load(QString* error = nullptr);
    bool LoadFrom(const QString& path, QString* error = nullptr);

    const std::vector<platform::TModemDeviceInfo>& Devices() const { return devices_; }
    void SetDevices(std::vector<platform::TModemDeviceInfo> devices);
    bool SelectByName(const QString& name);  // exact match
    void SelectFirst();
    const platform::TModemDeviceInfo* Selected() const;
    QByteArray CurrentConfig() const;
    void SetCurrentConfig(const QByteArray& block);

private:
    std::vector<platform::TModemDeviceInfo> devices_;
    int selected_ = -1;
};

// Fills the two modem settings of `AProject`: the device name (ASelectedModem when given, else "TAPI Device"
// of `FileName`), and the configuration block: the device's own, replaced by the block stored under
// "<name> binary config" in `projectFile`. A stored block is taken whole (an init string has no fixed
// size). A device that is not listed moves the setting to the first device. Problems go to displayError.
void LoadModemConfigToProject(THollindeProject& AProject, const QString& FileName, const QString& ASelectedModem,
                              TModemService& service, const QString& projectFile,
                              const std::function<void(const QString&)>& displayError);

}  // namespace tarvik::project
