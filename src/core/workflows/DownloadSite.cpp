/*
 * Downloads a logger's site into the current site download and saves it as a site file with its
 * companions, or retrieves only the raw data. DownloadSiteFromLogger runs its steps in order.
 * UpdateConfig reads the readings, clock, header and configuration and archives the contact. The
 * notepad is read, AutoFormat picks the sensor format, both multiplexor banks are read when
 * needed, and UpdateData downloads the memory. Finally every file is saved together, and the files
 * this save created are removed again if a write fails.
 */
#include "workflows/DownloadSite.h"

#include "workflows/ArchiveWorkflows.h"

#include "workflows/Processing.h"
#include "workflows/ReadWithRetry.h"
#include "workflows/SiteFileNames.h"
#include "workflows/UpdateData.h"

#include "platform/Paths.h"
#include "platform/TextFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <cstring>

namespace tarvik::workflows {

using namespace tarvik::link;

namespace {

// Each line is converted to Latin-1 and followed by CR LF, the last one included; an empty list
// gives an empty array.
QByteArray JoinCrLf(const QStringList& lines) {
    QByteArray b;
    for (const QString& l : lines)
        b.append(l.toLatin1()).append("\r\n");
    return b;
}

TDecodedLoggerHeader Decoded(const TLoggerHeader& h) {
    return QKDecodeLoggerHeader(h);
}

// Clears the site download, both sets of chart series controls, the chart title and the shown
// notepad and site name, so nothing of the previous site stays on show.
void ClearMainForm(TWorkflowContext& ctx) {
    auto& site = *ctx.State.CurrentSiteDownload;
    site.Clear();
    site.ChartSeriesControls.Clear();
    site.ClockResetChartSeriesControls.Clear();
    ctx.State.ChartTitle.clear();
    ctx.Views.ShowNotepadText({});
    ctx.Views.ShowSiteName({});
}

// The current sensor format as site files keep it: the bytes of its ".sff" text.
bool StoreFormatInSite(TWorkflowContext& ctx) {
    auto& files = ctx.State.CurrentSiteDownload->Files;
    // The site keeps the bytes of the .sff text, so the format is saved to a file in a temporary
    // folder and read back. The folder and file are removed when dir leaves scope.
    QTemporaryDir dir;
    QString error;
    const QString file = dir.filePath("TemporarySensorFmt.sff");
    // A copy is saved, so the save never touches the current format.
    data::TQKSensorFormat copy(ctx.SensorFormat);
    QFile in(file);
    if (!dir.isValid() || !copy.SaveSensorFmtFile(file, &error) || !in.open(QIODevice::ReadOnly)) {
        ctx.Reporter.DisplayError("The sensor format could not be stored in the site download. " + error);
        return false;
    }
    files.Fmt.Data = in.readAll();
    // The name is the current format's file name, which is empty after the format was read from
    // the logger.
    files.Fmt.Name = ctx.SensorFormatFileName;
    return true;
}

// The writes of one site file and its companions; false with *error naming what failed.
bool SaveSite(TWorkflowContext& ctx, const QString& siteFile, QString* error) {
    auto& site = *ctx.State.CurrentSiteDownload;
    // The companion files are written first. The site file itself is saved last, after its folder
    // exists.
    if (!SaveFilesFromSiteFile(ctx, site, siteFile, error))
        return false;
    if (!QDir().mkpath(QFileInfo(siteFile).absolutePath())) {
        *error = QFileInfo(siteFile).absolutePath() + ": the folder could not be created";
        return false;
    }
    site.SiteFileName = siteFile;
    if (!site.SaveFile(siteFile, error))
        return false;
    ctx.Views.FileWritten(siteFile);
    return true;
}

// Every file the save of a site file may write, the notepad text included.
QStringList FilesOfSite(TWorkflowContext& ctx, const QString& siteFile, const QString& padFile) {
    // Example: a target SITE/North.lsf gives North.prn in the TXT folder, North.raw in RAW, and
    // likewise for CSV, PDF, MIN, MAX, AVG and TBZ. The notepad file is added when one is to be
    // written.
    const QString shortName = QFileInfo(siteFile).completeBaseName();
    QStringList files{siteFile};
    if (!padFile.isEmpty())
        files << padFile;
    for (const auto& [folder, ext] : std::initializer_list<std::pair<const char*, const char*>>{
             {"TXT", "prn"}, {"RAW", "raw"}, {"CSV", "csv"}, {"PDF", "pdf"}, {"MIN", "min"}, {"MAX", "max"},
             {"AVG", "avg"}, {"TBZ", "tbz"}})
        files << QDir(ProjectFolder(ctx, folder)).filePath(shortName + "." + ext);
    return files;
}

// What a failed memory download read, beside the files a good download would write.
void KeepPartialRaw(TWorkflowContext& ctx, const QString& shortName) {
    const QByteArray& raw = ctx.State.CurrentSiteDownload->Files.Raw.Data;
    // Nothing is kept when no raw bytes were read before the failure.
    if (raw.isEmpty())
        return;
    const QString dir = ProjectFolder(ctx, "RAW");
    // The partial file sits beside the file a complete download would write, e.g.
    // North.partial.raw next to North.raw.
    const QString file = QDir(dir).filePath(shortName + ".partial.raw");
    QString error;
    if (!QDir().mkpath(dir) || !platform::WriteFileAtomically(file, raw, &error)) {
        ctx.Reporter.DisplayError("The partial download could not be kept: " +
                                  (error.isEmpty() ? dir : error));
        return;
    }
    ctx.KeptFiles << file;
    ctx.Views.FileWritten(file);
}

// The format file AutoFormat falls back on, in the order tried.
QString FormatFileFor(TWorkflowContext& ctx, const TLoggerHeader& header) {
    const QString name = LoggerNameText(header);
    const QString fmtDir = ProjectFolder(ctx, "FMT");
    // A format named after the logger wins, .sff before .fmt, found in the FMT folder without
    // regard to case. A logger with no name skips this step.
    if (!name.isEmpty()) {
        const QString sff = platform::FindIgnoringCase(fmtDir, name + ".sff");
        if (QFileInfo(sff).isFile())
            return sff;
        const QString fmt = platform::FindIgnoringCase(fmtDir, name + ".fmt");
        if (QFileInfo(fmt).isFile())
            return fmt;
    }
    const auto& o = ctx.Project.Options;
    const TDecodedLoggerHeader d = Decoded(header);
    // VD and RB loggers take their own default format files without any further check.
    if (d.IsVDLogger)
        return ProjectFilePath(ctx.Project, o.DefaultVDFormatFile);
    if (d.IsRBLogger)
        return ProjectFilePath(ctx.Project, o.DefaultRBFormatFile);
    // A default file missing from the project is taken from the program's samples, so it counts as there.
    const QString mux = ProjectFilePath(ctx.Project, o.DefaultMultiplexedFormatFile);
    // The multiplexed default counts as available when it exists in the project, or when a file of
    // the same name is in the program's Samples folder.
    const bool muxAvailable =
        QFileInfo::exists(mux) ||
        QFileInfo(platform::FindIgnoringCase(platform::DataDir() + "/Samples", QFileInfo(mux).fileName()))
            .isFile();
    // The multiplexed format is used in two cases: two readings per wakeup with the file
    // available, or recording mode 1 with parallels enabled and no analog, parallel or strobe
    // exception, whether or not the file is available. Everything else gets the general default.
    if ((d.ReadingsPerWakeup == 2 && muxAvailable) ||
        (d.RecordingMode == 1 && !d.AnalogExcept && !d.ParallelExcept && !d.StrobeExcept &&
         d.ParallelsEnabled))
        return mux;
    return ProjectFilePath(ctx.Project, o.DefaultFormatFile);
}

// Both banks of a multiplexed logger: false ends the download.
bool ReadBothBanks(TWorkflowContext& ctx, int Start, int Stop, const TDecodedLoggerHeader& decoded) {
    auto& logger = ctx.State.CurrentSiteDownload->Logger;
    // The status header already holds one bank, and its ParallelReading[1] says which one, so only
    // the other bank remains to be seen.
    bool firstSeen = decoded.ParallelReading[1];
    bool secondSeen = !decoded.ParallelReading[1];
    if (ctx.Dornick()) {
        // The Dornick logger needs a moment before its readings are refreshed again.
        for (int waited = 0; waited < 1250 && !ctx.Link.CommunicationCancelled(); waited += 50)
            QThread::msleep(50);
    }
    // There are at most four reads of the second monitor header. Each read marks the bank its
    // ParallelReading[1] shows; for the Dornick logger one read counts for both banks.
    for (int round = 0; round < 4 && !(firstSeen && secondSeen); ++round) {
        // These rounds report progress in the 9 to 15 percent part of the band.
        ctx.Progress("Updating readings", BandPosition(Start, Stop, 9), BandPosition(Start, Stop, 12));
        int32_t r = ctx.Link.UpdateHeaderReadings();
        if (r == crOK) {
            ctx.Progress("Reading sensors", BandPosition(Start, Stop, 12), BandPosition(Start, Stop, 15));
            r = ctx.Link.QKReadLoggerHeader(logger.SecondMonitorHeader);
        }
        // A cancel ends the download without a message.
        if (r == crCancelled)
            return false;
        if (r != crOK) {
            ctx.NoteFailure(
                "There was a communications error trying to obtain current sensor readings from your "
                "datalogger.",
                r);
            ctx.Reporter.DisplayComError(ctx.LastFailure);
            return false;
        }
        if (ctx.Dornick())
            firstSeen = secondSeen = true;
        else if (Decoded(logger.SecondMonitorHeader).ParallelReading[1])
            firstSeen = true;
        else
            secondSeen = true;
    }
    if (firstSeen && secondSeen)
        return true;
    const QString text =
        "There was a error trying obtain current sensor readings from your datalogger.  Both banks "
        "of the multiplexor could not be read.";
    // When no one can be asked, the error is shown and the download goes on as if the operator had
    // said yes.
    if (ctx.State.RunningAsScanner || ctx.Project.Options.SuppressAllMessages) {
        ctx.Reporter.DisplayError(text);
        return true;
    }
    // True only when the operator chooses to go on with one bank.
    return ctx.Operator.AskYesNo(reporting::TMessageKind::Error,
                                 text + "  This can happen if the multiplexor is enabled in the datalogger's "
                                        "configuration but a multiplexor "
                                        "card is not attached to the datalogger.  Do you want to proceed "
                                        "with the download despite this error?");
}

// The sector a second-generation notepad read selects.
int NotepadSector(const TWorkflowContext& ctx, const TDecodedLoggerHeader& d) {
    // A partial memory download reads the notepad from the sector it selected; otherwise the
    // header's current sector is used.
    return ctx.State.DoPartialMemoryDownload ? ctx.State.SectorForPartialMemoryDownload : d.CurrentSector;
}

} // namespace

bool UpdateConfig(TWorkflowContext& ctx, int Start, int Stop) {
    auto& site = *ctx.State.CurrentSiteDownload;
    // Progress is split within the band: refresh 0-30 percent, clock 30-60, header 60-95.
    ctx.Progress("Reading clock", Start, BandPosition(Start, Stop, 30));
    // The clock shown from here on is the logger's, not one from a saved file.
    ctx.State.ClockDataIsFromSavedFile = false;
    int32_t r = ReadWithRetry(ctx, "There was an error trying read the data logger header.",
                              [&] { return ctx.Link.UpdateHeaderReadings(); });
    if (r != crOK)
        return false;

    ctx.Progress(BandPosition(Start, Stop, 30), BandPosition(Start, Stop, 60));
    TKanoDateTime clock{};
    r = ctx.Link.GetKanoDateTime(clock);
    if (r == crCancelled)
        return false;
    if (r != crOK) {
        ctx.NoteFailure("There was an error trying read the data logger clock.", r);
        ctx.Reporter.DisplayComError(ctx.LastFailure);
        return false;
    }
    // The clock bytes are copied unchanged into the site's clock data and shown.
    std::memcpy(site.Logger.ClockData.data(), &clock, sizeof clock);
    ctx.Views.ShowClock(site.Logger.ClockData);

    ctx.Progress(BandPosition(Start, Stop, 60), BandPosition(Start, Stop, 95));
    // The header before this read is kept, so the Dornick case below can tell whether another
    // logger is now on the line.
    const TLoggerHeader previous = site.Logger.StatusLoggerHeader;
    r = ctx.Link.QKReadLoggerHeader(site.Logger.StatusLoggerHeader);
    if (r == crCancelled)
        return false;
    if (r != crOK) {
        ctx.NoteFailure("There was an error trying read the data logger header.", r);
        ctx.Reporter.DisplayComError(ctx.LastFailure);
        return false;
    }
    int number = 0;
    QString description;
    QStringList dat;
    // Nothing is shown here. The failure is recorded with crOK because the link read itself
    // succeeded.
    if (!QKExtractDatFile(site.Logger.StatusLoggerHeader, number, description, dat)) {
        ctx.NoteFailure("The configuration of the data logger could not be read from its header.", crOK);
        return false;
    }
    if (ctx.Dornick()) {
        // Another logger: the readings kept for the last one no longer apply.
        int previousNumber = 0;
        QString previousDescription;
        QStringList previousDat;
        QKExtractDatFile(previous, previousNumber, previousDescription, previousDat);
        // The same number and description count as the same logger. Any difference removes the
        // stored current readings.
        if (previousNumber != number || previousDescription != description)
            QFile::remove(QDir(ctx.MyLoggerDataFolder()).filePath("CurrentReadings.prn"));
    }
    ctx.Views.ShowStatus(Decoded(site.Logger.StatusLoggerHeader));
    // The configuration lines become the site's DAT text. Its name is cleared because it came from
    // the logger, not from a file.
    site.Files.Dat.Data = JoinCrLf(dat);
    site.Files.Dat.Name.clear();
    // The contact is archived last, once clock and header are in the site download, under the kind
    // the caller set in ArchiveContactKind.
    ArchiveLoggerContact(ctx);
    return true;
}

QStringList LoadNotepadToGUI(TWorkflowContext& ctx, const TLoggerNotepad& Data) {
    auto& pad = ctx.State.CurrentSiteDownload->Files.Pad;
    QStringList lines;
    // A notepad that decodes as sensor data is shown as the single line "[Sensor Data]"; anything
    // else is shown as text.
    if (ctx.SensorFormat.DecodeFromNotepad(Data.data()) == 0) {
        lines << "[Sensor Data]";
    } else {
        QString text;
        // Each byte becomes the character of the same code, so byte 0xE9 shows as é.
        for (uint8_t b : Data)
            text += QChar(b);
        // Blanks and control characters (codes 0 to 32) are trimmed at both ends only; "\0\0
        // North\r\n" becomes "North".
        auto blankOrControl = [](QChar c) { return c.unicode() <= 32; };
        qsizetype from = 0, to = text.size();
        while (from < to && blankOrControl(text[from]))
            ++from;
        while (to > from && blankOrControl(text[to - 1]))
            --to;
        lines << text.mid(from, to - from);
    }
    // The pad file's old contents are cleared and replaced with the lines joined by CR LF.
    pad.Clear();
    pad.Data = JoinCrLf(lines);
    ctx.Views.ShowNotepadText(lines);
    return lines;
}

bool UpdateNotepad(TWorkflowContext& ctx, int Start, int Stop) {
    ctx.Progress("Reading notepad", Start, Stop);
    TLoggerHeader header{};
    if (ReadWithRetry(ctx, "The data logger notepad could not be loaded.",
                      [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    const TDecodedLoggerHeader d = Decoded(header);
    // Loggers other than Kano need the notepad's sector selected before the notepad can be read.
    if (!d.IsKano &&
        ReadWithRetry(ctx, "The datalogger could not select a memorey block when trying to read the notepad.",
                      [&] { return ctx.Link.SetSector(NotepadSector(ctx, d)); }) != crOK)
        return false;
    TLoggerNotepad pad{};
    if (ReadWithRetry(ctx, "There was an error trying to read the data loggers notepad.",
                      [&] { return ctx.Link.ReadNotepad(pad, header); }) != crOK)
        return false;
    LoadNotepadToGUI(ctx, pad);
    return true;
}

void WarnAboutExpiredBatteryAndCaluibration(TWorkflowContext& ctx, const data::TQKSensorFormat& f) {
    // Each entry pairs a two-digit month-and-year date with its expiry flag and its warning.
    const struct {
        const QString& date;
        bool expires;
        const char* text;
    } dates[] = {
        {f.CalibrationDate, f.CalibrationExpires, "You sensor calibration has expired. "},
        {f.MemoryBatteryExpiry, f.MemoryBatteryExpires, "You memory battery has expired. "},
        {f.MainBatteryExpiry, f.MainBatteryExpires, "You main battery has expired. "},
        {f.AuxiliaryBatteryExpiry, f.AuxiliaryBatteryExpires, "You auxiliary battery has expired. "}};
    const QDateTime now = ctx.CurrentTime();
    for (const auto& e : dates) {
        if (!e.expires || !data::TwoDigitMonthYearIsOk(e.date))
            continue;
        // Only the digits are kept: the first two are the month and the next two the year after
        // 2000. "03/25" gives 1 March 2025, and the warning is shown from that midnight on.
        QString digits = e.date.trimmed();
        digits.remove(QRegularExpression("[^0-9]"));
        const QDate first(2000 + digits.mid(2, 2).toInt(), digits.left(2).toInt(), 1);
        // An invalid date, such as month 13, shows nothing.
        if (first.isValid() && now > QDateTime(first, QTime(0, 0)))
            ctx.Reporter.DisplayWarning(QLatin1String(e.text));
    }
}

TSensorsFromLogger ReadSensorsFromLogger(TWorkflowContext& ctx, int Start, int Stop,
                                         const TLoggerHeader& header, bool PromptOnBadDecode) {
    ctx.Progress("Reading sensors", Start, Stop);
    const TDecodedLoggerHeader d = Decoded(header);
    auto failed = [](int32_t r) {
        return r == crCancelled ? TSensorsFromLogger::Cancelled : TSensorsFromLogger::ReadFailed;
    };
    // The format is decoded into a copy, which replaces the current format only when the decode
    // succeeded.
    data::TQKSensorFormat format(ctx.SensorFormat);
    int result = 0;
    // Kano loggers keep the sensor data in one notepad. The others keep it in three, read after
    // selecting the sector, each taking a third of the progress band.
    if (d.IsKano) {
        TLoggerNotepad pad{};
        const int32_t r =
            ReadWithRetry(ctx, "The sensor information in the datalogger notepad could not be loaded.",
                          [&] { return ctx.Link.ReadNotepad(pad, header); });
        if (r != crOK)
            return failed(r);
        result = format.DecodeFromNotepad(pad.data());
    } else {
        const QString message =
            "The datalogger could not select a memorey block when trying to read the notepad.";
        int32_t r = ReadWithRetry(ctx, message, [&] { return ctx.Link.SetSector(NotepadSector(ctx, d)); });
        if (r != crOK)
            return failed(r);
        std::array<TLoggerNotepad, 3> pads{};
        for (int n = 0; n < 3; ++n) {
            // Example: Start 6 and Stop 9 give the bands 6-7, 7-8 and 8-9.
            ctx.Progress(Start + (Stop - Start) * n / 3, Start + (Stop - Start) * (n + 1) / 3);
            r = ReadWithRetry(ctx, message, [&] { return ctx.Link.ReadNotepad(n + 1, pads[n], header); });
            if (r != crOK)
                return failed(r);
        }
        result = format.DecodeFrom3Notepads(pads[0].data(), pads[1].data(), pads[2].data());
    }
    // A decode result of 0 is success, 2 means no sensor data, and any other value means the data
    // has errors.
    if (result == 0) {
        ctx.SensorFormat = std::move(format);
        // The format now comes from the logger, so no file name applies.
        ctx.SensorFormatFileName.clear();
        WarnAboutExpiredBatteryAndCaluibration(ctx, ctx.SensorFormat);
        return TSensorsFromLogger::Loaded;
    }
    if (result == 2) {
        if (PromptOnBadDecode)
            ctx.Reporter.DisplayInfo("The data logger notepad does not contain sensor information.");
        return TSensorsFromLogger::NoSensorData;
    }
    const QString text =
        "The sensor information in the datalogger notepad contains errors.  Please try and rewrite "
        "the sensor information to the data logger";
    // With PromptOnBadDecode the errors are shown as an error message, otherwise only as a
    // warning.
    if (PromptOnBadDecode)
        ctx.Reporter.DisplayError(text);
    else
        ctx.Reporter.DisplayWarning(text);
    return TSensorsFromLogger::BadSensorData;
}

bool AutoFormat(TWorkflowContext& ctx, int Start, int Stop, const TLoggerHeader& header) {
    // With auto-loading off, the current format stays and the download goes on.
    if (!ctx.AutoLoadSensorFormat)
        return true;
    // A scanner run never reads the format from the logger and goes straight to a format file.
    if (!ctx.State.RunningAsScanner) {
        const TSensorsFromLogger r = ReadSensorsFromLogger(ctx, Start, Stop, header, false);
        if (r == TSensorsFromLogger::Loaded)
            return true;
        // Read failures and cancels end the download. A notepad with no sensor data or bad sensor
        // data falls back on a format file.
        if (r == TSensorsFromLogger::Cancelled || r == TSensorsFromLogger::ReadFailed)
            return false;
    }
    const QString file = FormatFileFor(ctx, header);
    // Loader messages are passed on as errors, or as warnings for every other kind.
    const data::MessageSink sink = [&](data::MessageKind kind, const QString& text) {
        if (kind == data::MessageKind::Error)
            ctx.Reporter.DisplayError(text);
        else
            ctx.Reporter.DisplayWarning(text);
    };
    const data::FormatFileLoad load = data::LoadSensorFormatFile(
        ctx.SensorFormat, file, ProjectFolder(ctx, "FMT"), platform::DataDir() + "/Samples", sink);
    // A format file that could not be loaded still does not stop the download; only a good load
    // records the file name.
    if (load.ok)
        ctx.SensorFormatFileName = load.usedFile;
    return true;
}

bool DownloadSiteFromLogger(TWorkflowContext& ctx, int Start, int Stop, const TSiteDownloadRequest& request) {
    // band maps a percent of this download's share onto the caller's Start to Stop range.
    auto band = [&](double percent) { return BandPosition(Start, Stop, percent); };
    auto& site = *ctx.State.CurrentSiteDownload;
    if (!ctx.State.RunningAsScanner)
        ClearMainForm(ctx);
    // The contact archived inside UpdateConfig is recorded as a download. The kind is cleared
    // right after, so later contacts are not.
    ctx.State.ArchiveContactKind = QStringLiteral("download");
    // UpdateConfig must succeed first, because the status header it reads names the default site
    // file and drives every later step.
    const bool config = UpdateConfig(ctx, band(0), band(3));
    ctx.State.ArchiveContactKind.clear();
    if (!config)
        return false;
    const TLoggerHeader& status = site.Logger.StatusLoggerHeader;

    // The default name is held from here on, so that downloads running at once never write into one name.
    TSiteNameReservation reserved;
    QString siteFile = request.SiteFileName;
    // Without a requested name, a default one is reserved. An empty result with a reason is
    // reported and recorded; an empty one without a reason is the operator's cancel.
    if (siteFile.isEmpty()) {
        QString why;
        reserved = ReserveSiteFileName(ctx, status, &why);
        siteFile = reserved.Path();
        if (siteFile.isEmpty() && !why.isEmpty()) {
            ctx.Reporter.DisplayError(why);
            ctx.NoteFailure(why, crOK);
        }
    }
    // Without a name nothing could be kept: the operator cancelled the naming.
    if (siteFile.isEmpty())
        return false;
    // A name without an extension gets ".lsf", so "North" becomes "North.lsf" with the short name
    // "North".
    if (QFileInfo(siteFile).suffix().isEmpty())
        siteFile += ".lsf";
    const QString shortName = QFileInfo(siteFile).completeBaseName();

    const QString noteDir = ProjectFolder(ctx, "NOTE");
    const QString padFile = QDir(noteDir).filePath(shortName + ".pad");
    // The notepad is only read here; its file is written with the others once the download is complete,
    // so a cancelled or failed download leaves no notepad behind to push the next name on a letter.
    QString padTarget;
    // The notepad is skipped when the download was already terminated or when the project does not
    // download it with the site file.
    if (!ctx.State.SiteDownloadTerminated && ctx.Project.Options.DownloadNotepadWithSiteFile) {
        if (UpdateNotepad(ctx, band(3), band(6))) {
            padTarget = padFile;
            // An existing notepad file is not overwritten. The operator picks another name, and a
            // cancelled choice, or one that also exists, means no notepad is written.
            if (QFileInfo::exists(padFile)) {
                ctx.Reporter.DisplayInfo(padFile + " already exists.  Please provide a differnt file name.");
                const auto chosen = ctx.Operator.ChooseSaveFile("Save notepad", noteDir, shortName + ".pad",
                                                                "Notepad (*.pad) | *.pad");
                padTarget = chosen && !QFileInfo::exists(*chosen) ? *chosen : QString();
            }
        } else {
            // A failed notepad read marks the site download terminated, but the download still
            // goes on. A pending download termination is consumed and the link's cancel flag
            // cleared; otherwise the failure is shown as a communications error.
            ctx.State.SiteDownloadTerminated = true;
            if (ctx.State.DownloadTerminated.exchange(false)) {
                ctx.Link.SetCommunicationCancelled(false);
            } else {
                ctx.Reporter.DisplayComError(
                    "There was a communications error trying to read the notepad from the datalogger.");
            }
        }
    }

    const TDecodedLoggerHeader decoded = Decoded(status);
    // A version that is not Kano, RB or VD is only reported; the download continues.
    if (!(decoded.IsKano || decoded.IsRBLogger || decoded.IsVDLogger))
        ctx.Reporter.DisplayError("Bad logger version number");

    if (!AutoFormat(ctx, band(6), band(9), status))
        return false;
    // The format in use is stored in the site download before the readings are taken.
    if (!StoreFormatInSite(ctx))
        return false;

    site.Logger.FirstMonitorHeader = status;
    // Multiplexed loggers and the Dornick logger read a second monitor header; other loggers use
    // the status header for both.
    if (decoded.ReadingsPerWakeup > 1 || ctx.Dornick()) {
        if (!ReadBothBanks(ctx, Start, Stop, decoded))
            return false;
    } else {
        site.Logger.SecondMonitorHeader = status;
    }
    ctx.Views.ShowReadings(site.Logger.FirstMonitorHeader, site.Logger.SecondMonitorHeader);

    // The memory download takes the rest of the band, from 15 percent to Stop.
    const int32_t r = UpdateData(ctx, band(15), Stop, status);
    if (r == crCancelled)
        return false;
    if (r != crOK) {
        // A failed memory download keeps what was read as a partial raw file and saves nothing
        // else.
        KeepPartialRaw(ctx, shortName);
        return false;
    }

    QString error;
    QString target = siteFile;
    // A reserved name belongs to this download, so only an unreserved name that already exists
    // asks for another.
    if (!reserved.Holds() && QFileInfo::exists(siteFile)) {
        ctx.Reporter.DisplayError("The site file " + siteFile +
                                  " already exists. Please provide a different" + " filename");
        const auto chosen = ctx.Operator.ChooseSaveFile("Save a site file", ProjectFolder(ctx, "SITE"),
                                                        shortName, " Logger Site File (*.lsf) | *.lsf");
        // Nothing saved is no success: the caller must not take the download as stored.
        const QString notSaved = "The site file " + siteFile + " already exists; nothing was saved.";
        if (!chosen || chosen->isEmpty()) {
            ctx.NoteFailure(notSaved, crOK);
            return false;
        }
        target = *chosen;
        // The chosen name gets ".lsf" when it has no extension, and is placed in the SITE folder
        // when it is relative.
        if (QFileInfo(target).suffix().isEmpty())
            target += ".lsf";
        if (QFileInfo(target).isRelative())
            target = QDir(ProjectFolder(ctx, "SITE")).filePath(target);
        // The old file is replaced atomically by the save, never deleted first.
        if (QFileInfo::exists(target) && !ctx.State.RunningAsScanner &&
            !ctx.Operator.AskYesNo(reporting::TMessageKind::Warning,
                                   "The file " + target + " already exists.  Do you want to overwrite" +
                                       " the existing file?")) {
            ctx.NoteFailure(notSaved, crOK);
            return false;
        }
    }
    // All the files of a download or none: what this save created is removed again when a later write fails.
    const QStringList written = FilesOfSite(ctx, target, padTarget);
    QStringList created;
    for (const QString& f : written)
        if (!QFileInfo::exists(f) || f == reserved.Path())
            created << f;
    bool saved = SaveSite(ctx, target, &error);
    // The notepad is written after the site and its companions, so a notepad only exists when they
    // were saved.
    if (saved && !padTarget.isEmpty()) {
        saved = QDir().mkpath(QFileInfo(padTarget).absolutePath()) &&
                platform::WriteFileAtomically(padTarget, site.Files.Pad.Data, &error);
        // An empty error after a failure is taken to mean the folder could not be created.
        if (!saved && error.isEmpty())
            error = QFileInfo(padTarget).absolutePath() + ": the folder could not be created";
        if (saved)
            ctx.Views.FileWritten(padTarget);
    }
    if (!saved) {
        for (const QString& f : created)
            QFile::remove(f);
        // The reservation is settled on the failing path as well as on the succeeding one.
        reserved.Settle();
        ctx.Reporter.DisplayError(error);
        ctx.NoteFailure(error, crOK);
        return false;
    }
    reserved.Settle();
    ctx.Views.ShowSiteName(QFileInfo(target).completeBaseName());
    return true;
}

bool RetrieveDataFromLogger(TWorkflowContext& ctx, const QString& rawFileName) {
    auto& site = *ctx.State.CurrentSiteDownload;
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription("Downloading data");
    // Progress steps: refresh 0-1, header 1-2, format 2-3, memory download 3-100.
    ctx.Progress("Updating header", 0, 1);
    const QString message = "The datalogger data could not be downloaded.";
    TLoggerHeader header{};
    int32_t r = ctx.Link.UpdateHeaderReadings();
    if (r == crCancelled)
        return false;
    // After a failed refresh, header reads are tried for as long as the retry limit allows (a
    // negative limit means no limit). Each retry also needs the retry hook to agree, or the
    // reporter when no hook is set. A cancel ends the retrieval.
    if (r != crOK) {
        // A retry reads the header instead of refreshing the readings again.
        ctx.NoteFailure(message, r);
        bool recovered = false;
        for (int retries = 0;
             !recovered && (ctx.RetryLimit < 0 || retries < ctx.RetryLimit) &&
             (ctx.ShouldRetry ? ctx.ShouldRetry(message) : ctx.Reporter.ShouldRetryOnComError(message));
             ++retries) {
            r = ctx.Link.QKReadLoggerHeader(header);
            if (r == crCancelled)
                return false;
            recovered = r == crOK;
            if (!recovered)
                ctx.NoteFailure(message, r);
        }
        if (!recovered)
            return false;
    }
    ctx.Progress("Reading Header", 1, 2);
    // The header is read again in every case. This header names the default raw file and drives
    // the format and data download.
    if (ReadWithRetry(ctx, message, [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    // The logger on the line, whichever it is now.
    ctx.Views.ShowStatus(Decoded(header));

    QString chosen = rawFileName;
    if (chosen.isEmpty()) {
        // Without a requested name, the operator chooses one, proposed as the default site file's
        // short name plus "_DATA.raw". A cancel ends the retrieval with nothing written.
        const QString base = QFileInfo(DefaultSiteFileName(ctx, header)).completeBaseName();
        const auto c = ctx.Operator.ChooseSaveFile("Save a raw file", ProjectFolder(ctx, "RAW"),
                                                   base + "_DATA.raw", "Raw download (*.raw) | *.raw");
        if (!c || c->isEmpty())
            return false;
        chosen = *c;
    }
    // The header becomes the site's status header before AutoFormat and UpdateData use it.
    site.Logger.StatusLoggerHeader = header;
    if (!AutoFormat(ctx, 2, 3, header))
        return false;
    r = UpdateData(ctx, 3, 100, header);
    const QString shortName = QFileInfo(chosen).completeBaseName();
    if (r == crCancelled)
        return false;
    if (r != crOK) {
        KeepPartialRaw(ctx, shortName);
        return false;
    }
    QString error;
    // The files derived from the download are saved under the chosen file's short name.
    if (!SaveFilesFromSiteFile(ctx, site, chosen, &error)) {
        ctx.Reporter.DisplayError(error);
        ctx.NoteFailure(error, crOK);
        return false;
    }
    const QString projectRaw = QDir(ProjectFolder(ctx, "RAW")).filePath(shortName + ".raw");
    // When the chosen file is not the project RAW folder's file of that short name, the raw bytes
    // are also written to the chosen path.
    if (QFileInfo(chosen).absoluteFilePath() != QFileInfo(projectRaw).absoluteFilePath()) {
        if (!platform::WriteFileAtomically(chosen, site.Files.Raw.Data, &error)) {
            ctx.Reporter.DisplayError(error);
            ctx.NoteFailure(error, crOK);
            return false;
        }
        ctx.Views.FileWritten(chosen);
    }
    ctx.Views.ShowSiteName(shortName);
    return true;
}

} // namespace tarvik::workflows
