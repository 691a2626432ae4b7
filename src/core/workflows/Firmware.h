#pragma once
// Firmware update of a second-generation logger: the bootloader started over a direct connection, the
// programming tool run on the image, and the configuration, notepad and sensors read before and written back
// after, then the restart.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHWInterface.h"

#include <QString>

#include <functional>

namespace tarvik::workflows {

// The programming tool: `explicitPath` when given, else "Programmer" in section [Firmware] of "firmware.ini"
// in the configuration folder, else the program "Firmware/programmer" in the data folder when present.
// Empty when none is set.
QString FirmwareProgrammerPath(const QString& explicitPath = {});

// What the tool is given: the port with "!", the speed and the image, as separate arguments (never a command
// line a shell would read, so neither the port nor the file name can change what runs).
QStringList FirmwareProgrammerArguments(const QString& port, const QString& image);

struct TFirmwareUpdate {
    QString AddressBarText; // must name a direct connection ("COM..." or a device under /dev/)
    QString Port;           // the device the tool opens; empty: the address bar text, trimmed
    QString ImagePath;      // the ".s19" file
    QString ProgrammerPath;
    int ProgrammerWaitMs = 3600000;
    int StartUpWaitMs = 1000; // after a programming run without errors
    // Connection control around the tool's use of the port.
    std::function<bool()> Connect;
    std::function<void()> Disconnect;
    // Steps that belong to the programming and clock pages; the defaults write the configuration read
    // before and restart the logger as the clock page does.
    std::function<bool(TWorkflowContext&, int, int, const link::TLoggerHeader&)> ProgramDataLogger;
    std::function<bool(TWorkflowContext&, int, int)> RestartDatalogger;
};

struct TFirmwareResult {
    bool Completed = false;     // every step ran and the tool reported no error
    bool Programmed = false;    // the bootloader answered and the tool ran without error text
    int BootloaderAttempts = 0; // update commands sent
    QString ToolOutput;         // standard output and error of the tool
};

// The bootloader start and the programming step (without the question). False only when nothing was sent:
// no direct connection, no image, no tool.
bool UpdateLoggerFirmware(TWorkflowContext& ctx, const TFirmwareUpdate& update, int StartPosition,
                          int StopPosition, TFirmwareResult& result);

// The whole workflow. `Warn` asks first. Once the bootloader was started the configuration, notepad and
// sensors read before are written back and the logger restarted whatever the tool reported.
TFirmwareResult WriteFirmware(TWorkflowContext& ctx, const TFirmwareUpdate& update, bool Warn);

} // namespace tarvik::workflows
