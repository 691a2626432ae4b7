/*
 * Replaces a logger's firmware and then puts back what the update can erase. WriteFirmware reads
 * the configuration header, notepad 0 and the sensor format. UpdateLoggerFirmware then starts the
 * bootloader over the link and runs the external programming tool on the port. After that the
 * logger is reconnected, and the saved header, notepad and sensors are written back before a
 * restart. Each step takes its own band of the 0 to 100 progress range. The caller can replace the
 * programming and restart steps through TFirmwareUpdate.
 */
#include "workflows/Firmware.h"

#include "workflows/DownloadSite.h"
#include "workflows/LoggerOperations.h"
#include "workflows/NotepadWorkflows.h"
#include "workflows/ReadWithRetry.h"

#include "link/LoggerHeader.h"
#include "platform/Ini.h"
#include "platform/Paths.h"
#include "platform/RedirectedExecute.h"

#include <QDir>
#include <QFileInfo>
#include <QThread>

namespace tarvik::workflows {

using link::crCancelled;
using link::crOK;
using link::TLoggerHeader;
using link::TLoggerNotepad;

namespace {

const QString kQuestion =
    "Changing the data logger firmware will reprogram your data logger and restart its "
    "memory.  Be sure that you have a solid connection with your data logger and do not "
    "unplug it while it is being changed.   Do you still wish to continue?";

bool IsDirectAddress(const QString& text) {
    // An address containing "COM" anywhere, or beginning with "/dev/" after trimming, counts as a
    // direct connection.
    return text.contains("COM") || text.trimmed().startsWith("/dev/");
}

void Fail(TWorkflowContext& ctx, const QString& message) {
    ctx.Reporter.DisplayError(message);
    // Failures noted here carry crOK as their code, unlike a bootloader that does not answer,
    // which is noted with crTimedOut.
    ctx.NoteFailure(message, crOK);
}

bool DefaultProgram(TWorkflowContext& ctx, int start, int stop, const TLoggerHeader& header) {
    ctx.Progress("Programming data logger", start, stop);
    int number = 0;
    QString description;
    QStringList dat;
    // The description, number and setup lines are all taken from the header read before the
    // update.
    if (!link::QKExtractDatFile(header, number, description, dat)) {
        Fail(ctx, "The configuration read from the data logger could not be decoded.");
        return false;
    }
    return ReadWithRetry(ctx, "The datalogger could not be programmed.",
                         [&] { return ctx.Link.QKWriteLogger(number, description, dat); }) == crOK;
}

// The clock page's restart, without its question: the update was already confirmed.
bool DefaultRestart(TWorkflowContext& ctx, int start, int stop) {
    return RestartDatalogger(ctx, start, stop, false);
}

// Notepad 0 of the current sector, byte for byte: its text goes back exactly as it was.
bool ReadNotepadZero(TWorkflowContext& ctx, int start, int stop, TLoggerNotepad& pad) {
    ctx.Progress("Reading notepad", start, stop);
    TLoggerHeader header{};
    if (ReadWithRetry(ctx, "The data logger notepad could not be loaded.",
                      [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    const auto d = link::QKDecodeLoggerHeader(header);
    // The sector is chosen from the header's CurrentSector before the read, so the notepad comes
    // from the current sector.
    if (ReadWithRetry(ctx, "The datalogger could not select a memorey block when trying to read the notepad.",
                      [&] { return ctx.Link.SetSector(d.CurrentSector); }) != crOK)
        return false;
    return ReadWithRetry(ctx, "There was an error trying to read the data loggers notepad.",
                         [&] { return ctx.Link.ReadNotepad(pad, header); }) == crOK;
}

bool WriteNotepadZero(TWorkflowContext& ctx, int start, int stop, const TLoggerNotepad& pad) {
    // The band is split at BandPosition(start, stop, 50): the write takes the first part and the
    // copy to flash takes the rest.
    ctx.Progress("Writing notepad", start, BandPosition(start, stop, 50));
    if (ReadWithRetry(ctx, "There was an error trying to write the notepad.",
                      [&] { return ctx.Link.WriteNotepad(pad); }) != crOK)
        return false;
    ctx.Progress(BandPosition(start, stop, 50), stop);
    return ReadWithRetry(ctx, "The notepad could not be copied into the data logger's flash memory.",
                         [&] { return ctx.Link.CopyNotepadToNVFlashOnCPU(); }) == crOK;
}

} // namespace

QString FirmwareProgrammerPath(const QString& explicitPath) {
    // Order of choice: the path given, then Programmer in [Firmware] of firmware.ini in the
    // configuration folder, then the shipped Firmware/programmer if it can run. Otherwise the
    // result is empty.
    if (!explicitPath.isEmpty())
        return explicitPath;
    platform::IniFile ini;
    const QString settings = QDir(platform::ConfigDir()).filePath("firmware.ini");
    if (QFileInfo::exists(settings) && ini.load(settings)) {
        const QString set = ini.readString("Firmware", "Programmer").trimmed();
        if (!set.isEmpty())
            return set;
    }
    const QString shipped = QDir(platform::DataDir()).filePath("Firmware/programmer");
    return QFileInfo(shipped).isExecutable() ? shipped : QString();
}

QStringList FirmwareProgrammerArguments(const QString& port, const QString& image) {
    // The tool gets the port with "!" appended, then "115200", then the image path.
    return {port.trimmed() + "!", "115200", image};
}

bool UpdateLoggerFirmware(TWorkflowContext& ctx, const TFirmwareUpdate& update, int Start, int Stop,
                          TFirmwareResult& result) {
    // Returns false only for checks made before the logger is touched. Once the bootloader has
    // been tried, it returns true, and result.Programmed tells whether the tool succeeded.
    if (!IsDirectAddress(update.AddressBarText)) {
        Fail(ctx, "A direct connection to the data logger is required to upgrade it s firmware.");
        return false;
    }
    const QString image = update.ImagePath.trimmed();
    if (image.isEmpty() || !QFileInfo(image).isFile()) {
        Fail(ctx, "The firmware file " + image + " could not be found. " +
                      "Please select a different firmware image and try again.");
        return false;
    }
    // Checked before the bootloader starts: a logger left waiting in its bootloader does not record.
    if (update.ProgrammerPath.isEmpty()) {
        Fail(ctx, "No firmware programming tool is set: give its path, or set Programmer in the [Firmware] "
                  "section of firmware.ini in the configuration folder.");
        return false;
    }
    if (!QFileInfo(update.ProgrammerPath).isExecutable()) {
        Fail(ctx,
             "The firmware programming tool " + update.ProgrammerPath + " is not a program that can be run.");
        return false;
    }

    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription("Changing firmware");
    ctx.Progress("Starting bootloader", Start, Stop);
    const int savedTimeOut = ctx.Link.GlobalCOMTimeOut();
    // The link timeout is set to 1 for the bootloader attempts only, and the saved value is
    // restored afterwards.
    ctx.Link.SetGlobalCOMTimeOut(1);
    uint8_t answer = 0;
    // There are at most four attempts. They stop early when the logger answers with kStar or when
    // the operator cancels, and BootloaderAttempts records how many were made.
    for (int attempt = 1; attempt <= 4 && answer != link::kStar && !ctx.Link.CommunicationCancelled();
         ++attempt) {
        QByteArray in;
        result.BootloaderAttempts = attempt;
        if (ctx.Link.RawTalk(link::TLoggerHWInterface::Bare(link::cmdUpdateFirmware), in, 1200, 1) == crOK &&
            !in.isEmpty())
            answer = static_cast<uint8_t>(in[0]);
    }
    ctx.Link.SetGlobalCOMTimeOut(savedTimeOut);
    // The link is disconnected before the check below, so it is also disconnected when the
    // bootloader did not answer.
    if (update.Disconnect)
        update.Disconnect();
    if (answer != link::kStar) {
        ctx.Reporter.DisplayError("The update firmware command cound not be sent to the datalogger.");
        ctx.NoteFailure("The update firmware command cound not be sent to the datalogger.", link::crTimedOut);
        return true;
    }
    // A logger stopped half way through being written does not start again: no Cancel while the tool runs.
    auto* progress = ctx.Link.CommunicationProgress();
    if (progress)
        progress->SetCommunicationCanBeCancelled(false);
    ctx.Progress("Upgrading firmware", Start, Stop);
    // An explicit Port takes precedence over the trimmed address bar text.
    const QString port = update.Port.isEmpty() ? update.AddressBarText.trimmed() : update.Port;
    QString output, error;
    const bool ran =
        platform::RedirectedExecute(update.ProgrammerPath, FirmwareProgrammerArguments(port, image), output,
                                    error, update.ProgrammerWaitMs);
    if (progress)
        progress->SetCommunicationCanBeCancelled(true);
    // Output and error text are joined and logged. Any error text at all counts as a failure, even
    // when the tool ran to its end.
    result.ToolOutput = output + error;
    if (!result.ToolOutput.isEmpty())
        ctx.Views.Logged(result.ToolOutput);
    if (!ran) {
        const QString message =
            "The firmware programming tool " + update.ProgrammerPath + " did not run to its end.";
        ctx.Reporter.DisplayError(message);
        ctx.NoteFailure(message, crOK);
    } else if (!error.isEmpty()) {
        const QString message = "The firmware programming tool reported an error.";
        ctx.Reporter.DisplayError(message);
        ctx.NoteFailure(message, crOK);
    } else {
        result.Programmed = true;
        // The new firmware starts up before it answers.
        if (update.StartUpWaitMs > 0)
            QThread::msleep(static_cast<unsigned long>(update.StartUpWaitMs));
    }
    return true;
}

TFirmwareResult WriteFirmware(TWorkflowContext& ctx, const TFirmwareUpdate& update, bool Warn) {
    TFirmwareResult result;
    // Declining the warning returns an empty result, before any progress is shown or the logger is
    // connected.
    if (Warn && !ctx.Operator.AskYesNo(reporting::TMessageKind::Warning, kQuestion))
        return result;
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription("Changing firmware");
    ctx.Operator.SetProgressVisible(true);
    // This destructor hides the progress window and calls Disconnect on every return after this
    // point. It can therefore disconnect a second time after UpdateLoggerFirmware has already done
    // so.
    struct Close {
        TWorkflowContext& c;
        const TFirmwareUpdate& u;
        ~Close() {
            c.Operator.SetProgressVisible(false);
            if (u.Disconnect)
                u.Disconnect();
        }
    } close{ctx, update};
    if (update.Connect && !update.Connect())
        return result;

    if (!UpdateConfig(ctx, 0, 10))
        return result;
    // This header is read before the update, and it is the one written back to the logger
    // afterwards.
    const TLoggerHeader header = ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader;
    if (link::QKDecodeLoggerHeader(header).IsKano) {
        Fail(ctx, "The firware of your data logger can not be upgraded this way.");
        return result;
    }
    TLoggerNotepad pad{};
    if (!ReadNotepadZero(ctx, 10, 20, pad))
        return result;
    // No prompt is shown for a bad decode. NoSensorData and BadSensorData let the update go on
    // without writing sensors back; only a cancel or a failed read stops it.
    const auto sensors = ReadSensorsFromLogger(ctx, 20, 30, header, false);
    if (sensors == TSensorsFromLogger::Cancelled || sensors == TSensorsFromLogger::ReadFailed)
        return result;
    const bool hadSensors = sensors == TSensorsFromLogger::Loaded;

    if (!UpdateLoggerFirmware(ctx, update, 30, 40, result))
        return result;

    // Whatever the tool reported, the logger gets its configuration back: it may have been erased.
    if (update.Connect && !update.Connect())
        return result;
    const auto program = update.ProgramDataLogger ? update.ProgramDataLogger : DefaultProgram;
    const auto restart = update.RestartDatalogger ? update.RestartDatalogger : DefaultRestart;
    if (!program(ctx, 40, 50, header))
        return result;
    if (!WriteNotepadZero(ctx, 50, 60, pad))
        return result;
    if (hadSensors) {
        // When sensors were written back, the restart gets the 80 to 100 band; otherwise it takes
        // 60 to 100.
        if (!WriteSensorsToNotepad(ctx, 60, 80, false) || !restart(ctx, 80, 100))
            return result;
    } else if (!restart(ctx, 60, 100)) {
        return result;
    }
    // Completed is true only when the tool succeeded and every step of putting the configuration
    // back succeeded as well.
    result.Completed = result.Programmed;
    return result;
}

} // namespace tarvik::workflows
