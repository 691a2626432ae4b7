/*
 * Keeps this machine's modem list with one selected entry, and fills the project's two modem
 * settings with a device name and a configuration block. LoadFrom fills the list from an INI file.
 * SelectByName or SelectFirst set the selection, and CurrentConfig and SetCurrentConfig read and
 * replace the selected device's Init block. LoadModemConfigToProject selects each setting's device
 * in the service, so when it returns the selection is the last one it made.
 */
#include "project/ModemConfig.h"

#include "platform/Hex.h"
#include "platform/Ini.h"
#include "platform/Paths.h"

#include <QFileInfo>

#include <stdexcept>

namespace tarvik::project {

bool TModemService::Load(QString* error) { return LoadFrom(platform::ConfigDir() + "/modems.ini", error); }

bool TModemService::LoadFrom(const QString& path, QString* error) {
    // Reloading drops the old list and selection, so a missing file, which still counts as
    // success, leaves no devices.
    devices_.clear();
    selected_ = -1;
    if (!QFileInfo::exists(path)) return true;
    platform::IniFile ini;
    if (!ini.load(path, error)) return false;
    for (const QString& name : ini.sections()) {
        platform::TModemDeviceInfo d;
        d.Name = name;
        d.Device = ini.readString(name, "Device").trimmed();
        d.Init = ini.readString(name, "Init").toLatin1();
        // A section without Device is skipped. Its message is left in error, but loading goes on
        // and returns true, so a later such section overwrites the message.
        if (d.Device.isEmpty()) {
            if (error) *error = QString("%1: the modem \"%2\" has no Device").arg(path, name);
            continue;
        }
        devices_.push_back(d);
    }
    return true;
}

void TModemService::SetDevices(std::vector<platform::TModemDeviceInfo> devices) {
    devices_ = std::move(devices);
    selected_ = -1;
}

bool TModemService::SelectByName(const QString& name) {
    for (size_t i = 0; i < devices_.size(); ++i)
        if (devices_[i].Name == name) {
            selected_ = static_cast<int>(i);
            return true;
        }
    return false;
}

void TModemService::SelectFirst() { selected_ = devices_.empty() ? -1 : 0; }

const platform::TModemDeviceInfo* TModemService::Selected() const {
    // selected_ is reset whenever devices_ is replaced and is only set from an index of the
    // current list, so it is -1 or in range.
    return selected_ >= 0 ? &devices_[static_cast<size_t>(selected_)] : nullptr;
}

QByteArray TModemService::CurrentConfig() const { return Selected() ? Selected()->Init : QByteArray(); }

void TModemService::SetCurrentConfig(const QByteArray& block) {
    if (selected_ >= 0) devices_[static_cast<size_t>(selected_)].Init = block;
}

void LoadModemConfigToProject(THollindeProject& AProject, const QString& FileName, const QString& ASelectedModem,
                              TModemService& service, const QString& projectFile,
                              const std::function<void(const QString&)>& displayError) {
    auto report = [&](const QString& text) {
        if (displayError) displayError(text);
    };
    platform::IniFile file;
    // A missing file leaves its IniFile empty, so every lookup below finds nothing instead of
    // failing.
    if (QFileInfo::exists(FileName)) file.load(FileName);
    platform::IniFile project;
    if (QFileInfo::exists(projectFile)) project.load(projectFile);

    struct Item {
        TModemCommunicationSettings* settings;
        const char* section;
    };
    const Item items[] = {{&AProject.ComSettings.Modem, kModemSection},
                          {&AProject.ComSettings.Gen2Modem, kGen2ModemSection}};
    for (const Item& item : items) {
        TModemCommunicationSettings& s = *item.settings;
        const QString name = !ASelectedModem.isEmpty() ? ASelectedModem : file.readString(item.section, "TAPI Device");
        s.SelectedModem = name;
        if (name.isEmpty()) continue;
        try {
            // The device's Init block is the default, and a hex block stored in the project under
            // the name plus the suffix replaces it.
            if (service.SelectByName(name)) {
                s.TapiConfigRec.SetBytes(service.CurrentConfig());
                const auto stored = project.value(item.section, name + kBinaryConfigSuffix);
                if (stored) {
                    s.TapiConfigRec.SetBytes(platform::HexToBytes(*stored));
                } else {
                    report(name + " has not been configured.");
                }
            } else if (!service.Devices().empty()) {
                service.SelectFirst();
                s.SelectedModem = service.Selected()->Name;
                s.TapiConfigRec.SetBytes(service.CurrentConfig());
            }
        } catch (const std::exception& e) {
            report(QString("%1: [%2] %3%4: %5")
                       .arg(projectFile, QString::fromLatin1(item.section), name, QString::fromLatin1(kBinaryConfigSuffix),
                            QString::fromUtf8(e.what())));
        }
    }
}

}  // namespace tarvik::project
