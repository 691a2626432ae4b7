/*
 * Runs complete memory transfers. Each pass reads the logger header when the size calls for one,
 * selects a sector for partial downloads, reads memory from address 0 up to an end address chosen
 * by size, and turns the bytes into the hex lines of a .cmt file that also fill the current site
 * download's raw data. CompleteMemoryTransfer does one pass inside a progress band, while the
 * Do... commands choose the file, show the progress bar and report the outcome. The all-sectors
 * variants loop by setting DoPartialMemoryDownload and SectorForPartialMemoryDownload in the
 * shared state and restore both afterwards. Every logger read goes through ReadWithRetry, and
 * callers tell a cancel from other failures by ctx.LastResult.
 */
#include "workflows/Recovery.h"

#include "workflows/DownloadSite.h"
#include "workflows/ReadWithRetry.h"
#include "workflows/SiteFileNames.h"

#include "link/KanoRecords.h"
#include "link/LoggerHWInterface.h"
#include "link/RawDownloadFile.h"
#include "platform/Hex.h"
#include "platform/TextFile.h"
#include "platform/Zip.h"

#include <QDir>
#include <QFileInfo>

#include <cmath>

namespace tarvik::workflows {

using link::crCancelled;
using link::crOK;
using link::TDecodedLoggerHeader;
using link::TLoggerHeader;

namespace {

constexpr int kHeaderBytes = 160;
// Hex characters per raw data line, two per byte; the padded tail and the closing line of the site
// raw data use this width.
constexpr int kLineChars = link::kRawBytesPerLine * 2;
const QString kDataMessage = "The datalogger data could not be downloaded.";
const QString kTransferFailed = "A complete memorey transfer could not be downloaded.";
const QString kKanoTransferFailed = " A complete meory transfer could not be completed.";

// Rounds half away from zero, so 4.5 gives 5; used for progress positions.
int Round(double v) {
    return static_cast<int>(std::lround(v));
}

// The readings refreshed, then the header, each with the retry question of `message`.
bool ReadFreshHeader(TWorkflowContext& ctx, const QString& updateMessage, const QString& readMessage,
                     int start, int stop, TLoggerHeader& header) {
    // The update takes the band up to BandPosition(start, stop, 50) and the header read takes the
    // rest; on false, callers look at ctx.LastResult to tell a cancel from a failure.
    const int mid = BandPosition(start, stop, 50);
    ctx.Progress("Updating header", start, mid);
    // The update comes first so that the header read returns fresh readings; a failure or cancel
    // here means the header is never read.
    if (ReadWithRetry(ctx, updateMessage, [&] { return ctx.Link.UpdateHeaderReadings(); }) != crOK)
        return false;
    ctx.Progress("Reading Header", mid, stop);
    return ReadWithRetry(ctx, readMessage, [&] { return ctx.Link.QKReadLoggerHeader(header); }) == crOK;
}

void Describe(TWorkflowContext& ctx, const QString& description) {
    // Only when the link has a progress object; otherwise the description is dropped.
    if (auto* p = ctx.Link.CommunicationProgress())
        p->SetActionDescription(description);
}

QString CmtFolder(TWorkflowContext& ctx) {
    const QString folder = ProjectFolder(ctx, "CMT");
    // Created on demand so the save dialog and the default names find the folder; a failure to
    // create it is not reported here.
    QDir().mkpath(folder);
    return folder;
}

} // namespace

std::optional<TCMTMemorySize> CmtMemorySizeFromText(const QString& text) {
    // Case and surrounding spaces are ignored, so " 64K " gives ms64kB.
    const QString t = text.trimmed().toLower();
    if (t == "auto")
        return TCMTMemorySize::msAutomatic;
    if (t == "32k")
        return TCMTMemorySize::ms32kB;
    if (t == "64k")
        return TCMTMemorySize::ms64kB;
    if (t == "64n")
        return TCMTMemorySize::ms64WithNotepad;
    if (t == "2048k")
        return TCMTMemorySize::ms2048kB;
    if (t == "4096k")
        return TCMTMemorySize::ms4096kB;
    if (t == "64k-noheader")
        return TCMTMemorySize::ms64kBNoHeader;
    return std::nullopt;
}

int CmtDateStampLength(const TDecodedLoggerHeader& d) {
    // Firmware 4.2 and above, or any major version from 5 on, counts: 4.1 gives false, 4.2 gives
    // true.
    const bool stampWithYear = d.MajorVersion > 4 || (d.MajorVersion == 4 && d.MinorVersion > 1);
    // Only RB and VD loggers with that firmware get 6; every other logger, including RB and VD on
    // 4.1 or below, gets 5.
    return (d.IsRBLogger || d.IsVDLogger) && stampWithYear ? 6 : 5;
}

int CmtEndAddress(TCMTMemorySize size, int memoryLimit) {
    switch (size) {
    case TCMTMemorySize::ms32kB:
        return 0x7F00;
    case TCMTMemorySize::ms64kB:
    case TCMTMemorySize::ms64kBNoHeader:
        return 0xFE00;
    case TCMTMemorySize::ms64WithNotepad:
        return 0x10000;
    default:
        // msAutomatic, ms2048kB and ms4096kB read up to the limit passed in, which
        // CompleteMemoryTransfer takes from the decoded MaxRAM.
        return memoryLimit;
    }
}

QStringList CmtBlockLines(const QByteArray& memory) {
    QStringList block;
    block << platform::HexPlain(memory.left(kHeaderBytes));
    // Bytes from 160 on become data lines in the raw container layout, which ends with the padded
    // last line and a closing line that JoinCmtBlock relies on.
    link::AppendRawDataLines(block, memory.mid(kHeaderBytes));
    return block;
}

QString CmtTailLine(const QStringList& block) {
    if (block.size() < 2)
        return {};
    // The last line is the closing line, so the second-to-last is the last data line, padded.
    QString tail = block[block.size() - 2];
    // Strips whole "FF" pairs from the end: "0A1BFFFF" becomes "0A1B", and a line of only FF
    // becomes empty.
    while (tail.size() >= 2 && tail.endsWith("FF", Qt::CaseInsensitive))
        tail.chop(2);
    return tail;
}

void JoinCmtBlock(QStringList& lines, const QStringList& block, int stampLength, QStringList* siteRaw) {
    if (block.isEmpty())
        return;
    const QString tail = CmtTailLine(block);
    if (lines.isEmpty())
        lines << block[0];
    else
        lines[0] = block[0];
    // The date stamp sits at the start of the first data line; with stampLength 5, the first 10
    // hex characters are dropped.
    if (block.size() > 1)
        lines << block[1].mid(2 * stampLength);
    for (qsizetype i = 2; i <= block.size() - 3; ++i)
        lines << block[i];
    // The site raw copy is taken before the tail is added, then gets the tail padded with 'F' to
    // full width and an all-'F' closing line.
    if (siteRaw) {
        *siteRaw = lines;
        *siteRaw << tail.leftJustified(kLineChars, QChar('F')) << QString(kLineChars, QChar('F'));
    }
    // The .cmt lines end with the tail unpadded, and without it when it held only FF.
    if (!tail.isEmpty())
        lines << tail;
}

int32_t CompleteMemoryTransfer(TWorkflowContext& ctx, const QString& fileName, TCMTMemorySize size, int start,
                               int stop, QString* writtenTo) {
    // CurrentSiteDownload must be set before the call; the raw data of the memory read is stored
    // there.
    auto& site = *ctx.State.CurrentSiteDownload;
    int stampLength = 0;
    // Only the automatic size reads a header for the stamp length; every other size keeps 0, so
    // nothing is cut from its first data line.
    if (size == TCMTMemorySize::msAutomatic) {
        TLoggerHeader header{};
        // A cancel is passed on as crCancelled; any other header failure becomes -1 and no file is
        // written.
        if (!ReadFreshHeader(ctx, kDataMessage, kDataMessage, start, BandPosition(start, stop, 2), header))
            return ctx.LastResult == crCancelled ? crCancelled : -1;
        stampLength = CmtDateStampLength(link::QKDecodeLoggerHeader(header));
    }
    const bool noHeader = size == TCMTMemorySize::ms64kBNoHeader;
    TLoggerHeader primary{};
    // The no-header size skips this read; the others read the header again in the next part of the
    // band, and it gives the first line.
    if (!noHeader &&
        !ReadFreshHeader(
            ctx,
            "There was an error trying update the data loggers header while downloading the data "
            "logger.",
            "There was an error trying read the data logger header.", BandPosition(start, stop, 2),
            BandPosition(start, stop, 3), primary))
        return ctx.LastResult == crCancelled ? crCancelled : -1;
    // Without a header read the first line starts empty; the memory's own first 160 bytes take its place.
    QStringList lines{noHeader ? QString() : link::HexLineOfHeader(primary)};
    // For ms64kBNoHeader the header stays zero-filled, but that size has a fixed end address, so
    // its decoded MaxRAM is not used.
    const int end = CmtEndAddress(size, link::QKDecodeLoggerHeader(primary).MaxRAM);
    // Fixed sizes pass a stamp length of 0 below; in practice only msAutomatic ends up with a
    // nonzero one.
    const bool fixed = size == TCMTMemorySize::ms32kB || size == TCMTMemorySize::ms64kB ||
                       size == TCMTMemorySize::ms64WithNotepad || noHeader;
    // Partial downloads select the sector first and then read its header from flash; the no-header
    // read never selects a sector.
    const bool selectSector = ctx.State.DoPartialMemoryDownload && !noHeader;

    ctx.Progress("Downloading data", BandPosition(start, stop, 3), stop);
    int32_t r = crOK;
    TLoggerHeader blockHeader{};
    if (noHeader) {
        // Nothing to read before the memory.
    } else if (selectSector) {
        r = ReadWithRetry(ctx, "The datalogger could not select a memory block.",
                          [&] { return ctx.Link.SetSector(ctx.State.SectorForPartialMemoryDownload); });
        if (r == crOK)
            r = ReadWithRetry(ctx, kDataMessage,
                              [&] { return ctx.Link.QKReadLoggerHeaderFromFlash(blockHeader); });
    } else {
        r = ReadWithRetry(ctx, kDataMessage, [&] { return ctx.Link.QKReadLoggerHeader(blockHeader); });
    }
    // When the sector selection or the header read failed, memory is not read and lines keeps only
    // its header line, which is still written below as a partial file.
    if (r == crOK) {
        QByteArray memory;
        QString error;
        int last = 0;
        // Reads from address 0 to end; memory holds whatever arrived, also when r is not crOK.
        r = ctx.Link.ReadMemory(0, end, memory, error, last);
        if (r != crOK)
            ctx.NoteFailure(kDataMessage, r);
        // A pass cut short still hands over what it read: those bytes may be all that is left of the data.
        if (r != crCancelled && !memory.isEmpty()) {
            QStringList siteRaw;
            // Fixed sizes pass 0, so their first data line stays whole.
            JoinCmtBlock(lines, CmtBlockLines(memory), fixed ? 0 : stampLength, &siteRaw);
            QByteArray joined;
            // The site raw text puts CRLF after every line, the last one included.
            for (const QString& l : siteRaw)
                joined.append(l.toLatin1()).append("\r\n");
            site.Files.Raw.Data = joined;
        }
    }

    QString error;
    QString file;
    if (r == crOK) {
        if (platform::WriteTextLines(fileName, lines, &error))
            file = fileName;
    } else {
        // A good transfer already under this name is not replaced by a shorter one.
        QString target = fileName;
        if (QFileInfo::exists(target)) {
            const QFileInfo info(target);
            // "Run.cmt" already present gives "Run.partial.cmt" in the same folder;
            // completeBaseName keeps inner dots, so "a.b.cmt" gives "a.b.partial.cmt".
            target = info.dir().filePath(info.completeBaseName() + ".partial." + info.suffix());
        }
        if (platform::WriteTextLines(target, lines, &error))
            file = target;
    }
    // file is empty only when the write failed; the error is shown and recorded, and a transfer
    // that had succeeded is reported as crUnknown.
    if (file.isEmpty()) {
        ctx.Reporter.DisplayError(error);
        ctx.NoteFailure(error, r == crOK ? link::crUnknown : r);
        return r == crOK ? link::crUnknown : r;
    }
    ctx.Views.FileWritten(file);
    if (r != crOK)
        ctx.Views.Logged("The transfer failed part way; what was read is kept in " + file);
    if (writtenTo)
        *writtenTo = file;
    // The transfer's own code: a partial file written after a failure still returns that failure.
    return r;
}

int32_t DoCompleteMemoryTransfer(TWorkflowContext& ctx, TCMTMemorySize size, const QString& fileName) {
    Describe(ctx, "Downloading CMT");
    ctx.Operator.SetProgressVisible(true);
    // Hides the progress bar on every return path, including the early cancels below.
    struct Hide {
        TWorkflowContext& c;
        ~Hide() { c.Operator.SetProgressVisible(false); }
    } hide{ctx};
    if (size == TCMTMemorySize::ms64kBNoHeader) {
        // No header to name the file after: a recovery raw file in the project's RAW folder.
        QString chosen = fileName;
        if (chosen.isEmpty()) {
            const QString folder = ProjectFolder(ctx, "RAW");
            QDir().mkpath(folder);
            const QString proposed = "No_Header_" + ctx.CurrentTime().toString("yyyyMMdd_hhmmss") + ".raw";
            const auto c = ctx.Operator.ChooseSaveFile("Save a complete memory transfer", folder, proposed,
                                                       "Raw file (*.raw) | *.raw");
            // A closed or empty dialog cancels before any exchange with the logger.
            if (!c || c->isEmpty())
                return crCancelled;
            chosen = *c;
        }
        // The whole band 0..100 goes to the transfer, since no header was read beforehand.
        const int32_t r = CompleteMemoryTransfer(ctx, chosen, size, 0, 100);
        if (r == crOK)
            ctx.Reporter.DisplayInfo("Complete memory transfer complete.");
        else if (r != crCancelled)
            ctx.Reporter.DisplayComError(kTransferFailed);
        return r;
    }
    TLoggerHeader header{};
    // This read only names the file and sets the status header; CompleteMemoryTransfer reads the
    // header again itself.
    if (!ReadFreshHeader(ctx, kDataMessage, kDataMessage, 0, 2, header))
        return ctx.LastResult == crCancelled ? crCancelled : -1;
    QString chosen = fileName;
    if (chosen.isEmpty()) {
        const QString proposed = DefaultCmtFileName(ctx, header);
        // Empty means the operator cancelled the dialog that follows when every default name was
        // taken.
        if (proposed.isEmpty())
            return crCancelled;
        const auto c = ctx.Operator.ChooseSaveFile("Save a complete memory transfer", CmtFolder(ctx),
                                                   QFileInfo(proposed).fileName(),
                                                   "Complete memory transfer (*.cmt) | *.cmt");
        if (!c || c->isEmpty())
            return crCancelled;
        chosen = *c;
    }
    ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader = header;
    const int32_t r = CompleteMemoryTransfer(ctx, chosen, size, 0, 100);
    if (r == crOK)
        ctx.Reporter.DisplayInfo("Complete memory transfer complete.");
    else if (r != crCancelled)
        ctx.Reporter.DisplayComError(kTransferFailed);
    return r;
}

int32_t DoKanoCompleteMemoryTransfer(TWorkflowContext& ctx, const QString& fileName) {
    Describe(ctx, "Downloading CMT");
    QString chosen = fileName;
    if (chosen.isEmpty()) {
        const QString proposed = "CMT_" + ctx.CurrentTime().toString("yyyyMMdd_hhmmss") + ".cmt";
        const auto c = ctx.Operator.ChooseSaveFile("Save a complete memory transfer", CmtFolder(ctx), proposed,
                                                   "Complete memory transfer (*.cmt) | *.cmt");
        if (!c || c->isEmpty())
            return crCancelled;
        chosen = *c;
    }
    // Shown only after the file is chosen, so a cancelled dialog never shows the bar; Hide hides
    // it on every later return.
    ctx.Operator.SetProgressVisible(true);
    struct Hide {
        TWorkflowContext& c;
        ~Hide() { c.Operator.SetProgressVisible(false); }
    } hide{ctx};

    ctx.Progress("Reading Header", 0, 1);
    link::TKanoPrimaryHeader primary{};
    // The primary header is read only to get MaxRAM for the end address.
    int32_t r = ReadWithRetry(ctx, kKanoTransferFailed, [&] { return ctx.Link.ReadPrimaryHeader(primary); });
    if (r != crOK) {
        if (r != crCancelled)
            ctx.Reporter.DisplayComError(kKanoTransferFailed);
        return r;
    }
    // MaxRAM + 511 is the last address read: the whole notepad comes with the memory.
    const int end = link::DecodePrimaryHeader(primary).MaxRAM + 512;
    ctx.Progress("Downloading data", 1, 100);
    QByteArray memory;
    QString error;
    int last = 0;
    r = ctx.Link.ReadMemory(0, end, memory, error, last);
    if (r != crOK)
        ctx.NoteFailure(kKanoTransferFailed, r);
    // A cancel returns here without writing, even when some bytes arrived; the failure is already
    // noted.
    if (r == crCancelled)
        return r;

    QString target = chosen;
    if (r != crOK && QFileInfo::exists(target)) {
        // A good transfer already under this name is not replaced by a shorter one.
        const QFileInfo info(target);
        target = info.dir().filePath(info.completeBaseName() + ".partial." + info.suffix());
    }
    QString writeError;
    // A failed read with nothing gathered writes no file, while a successful read is written even
    // when empty; a write failure after a successful read returns crUnknown.
    if ((r == crOK || !memory.isEmpty()) && !platform::WriteFileAtomically(target, memory, &writeError)) {
        ctx.Reporter.DisplayError(writeError);
        ctx.NoteFailure(writeError, r == crOK ? link::crUnknown : r);
        return r == crOK ? link::crUnknown : r;
    }
    if (r == crOK || !memory.isEmpty())
        ctx.Views.FileWritten(target);
    if (r != crOK) {
        if (!memory.isEmpty())
            ctx.Views.Logged("The transfer failed part way; what was read is kept in " + target);
        // The com error is shown for every failure that reaches here, whether or not a partial
        // file was kept.
        ctx.Reporter.DisplayComError(kKanoTransferFailed);
    }
    return r;
}

int32_t DoCompleteMemoryTransferAllSectors(TWorkflowContext& ctx, TCMTMemorySize size, const QString& base,
                                           const QString& zipPath) {
    // Restore puts back the caller's partial-download settings and hides the progress bar on every
    // return.
    const bool partialBefore = ctx.State.DoPartialMemoryDownload;
    const int sectorBefore = ctx.State.SectorForPartialMemoryDownload;
    struct Restore {
        TWorkflowContext& c;
        bool partial;
        int sector;
        ~Restore() {
            c.State.DoPartialMemoryDownload = partial;
            c.State.SectorForPartialMemoryDownload = sector;
            c.Operator.SetProgressVisible(false);
        }
    } restore{ctx, partialBefore, sectorBefore};
    // Forced on so that each CompleteMemoryTransfer below selects its sector before reading.
    ctx.State.DoPartialMemoryDownload = true;

    Describe(ctx, "Downloading CMT");
    ctx.Operator.SetProgressVisible(true);
    TLoggerHeader header{};
    if (!ReadFreshHeader(ctx, kDataMessage, kDataMessage, 0, 2, header))
        return ctx.LastResult == crCancelled ? crCancelled : -1;
    QString stem = base;
    if (stem.isEmpty()) {
        // Makes sure the CMT folder exists before the default name is looked for in it.
        CmtFolder(ctx);
        stem = DefaultCmtFileNameForSectors(ctx, header);
        if (stem.isEmpty())
            return crCancelled;
    }
    ctx.State.CurrentSiteDownload->Logger.StatusLoggerHeader = header;
    // 2048 kB transfers sectors 1 to 31 and 4096 kB sectors 1 to 63; any other size, msAutomatic
    // included, uses TotalSectors less one, and sector 0 is never transferred here.
    int count = 31;
    if (size == TCMTMemorySize::ms4096kB)
        count = 63;
    else if (size != TCMTMemorySize::ms2048kB)
        count = link::QKDecodeLoggerHeader(header).TotalSectors - 1;
    if (count < 1) {
        const QString message = "The data logger has no memory sectors to transfer.";
        ctx.Reporter.DisplayError(message);
        ctx.NoteFailure(message, link::crUnknown);
        return link::crUnknown;
    }

    // By default the archive sits beside the sector files: base "X" gives "X_All_Sectors.zip".
    const QString archive = zipPath.isEmpty() ? stem + "_All_Sectors.zip" : zipPath;
    QStringList files;
    int32_t r = crOK;
    for (int i = 1; i <= count; ++i) {
        Describe(ctx, "Downloading all of  Sector " + QString::number(i) + "/" + QString::number(count));
        ctx.State.SectorForPartialMemoryDownload = i;
        const QString file = stem + "_Sector_" + QString::number(i) + ".cmt";
        QString written;
        // Every sector is read as ms64kB, so the end is 0xFE00 and no stamp is dropped; with count
        // 31, sector 1 gets the band [1, 4] and sector 31 gets [97, 100].
        r = CompleteMemoryTransfer(ctx, file, TCMTMemorySize::ms64kB, Round((i - 1.0) / count * 99 + 1),
                                   Round(double(i) / count * 99 + 1), &written);
        // Partial files count too, so a failed sector's bytes still go into the archive.
        if (!written.isEmpty())
            files << written;
        // The first failing or cancelled sector ends the loop, and later sectors are not tried.
        if (r != crOK) {
            if (r != crCancelled)
                ctx.Reporter.DisplayComError(kTransferFailed);
            break;
        }
    }
    // The archive holds whatever sectors were transferred, also when the run stopped early.
    QString error;
    if (!files.isEmpty()) {
        if (platform::ZipFiles(archive, files, &error)) {
            ctx.Views.FileWritten(archive);
        } else {
            ctx.Reporter.DisplayError(error);
            ctx.NoteFailure(error, link::crUnknown);
            // A zip failure changes the result only when every sector succeeded, so a transfer
            // failure code is never replaced.
            if (r == crOK)
                r = link::crUnknown;
        }
    }
    if (r == crOK) {
        ctx.Progress(100, 100);
        ctx.Reporter.DisplayInfo("Complete memory transfers complete");
    }
    return r;
}

std::optional<int> SectorCountForDownloads(TWorkflowContext& ctx, TCMTMemorySize size) {
    // 2048 kB gives 31 and every other fixed size gives 63 without a header read; only msAutomatic
    // asks the logger.
    if (size == TCMTMemorySize::ms2048kB)
        return 31;
    if (size != TCMTMemorySize::msAutomatic)
        return 63;
    TLoggerHeader header{};
    if (!ReadFreshHeader(ctx, kDataMessage, kDataMessage, 0, 1, header))
        return std::nullopt;
    const int count = link::QKDecodeLoggerHeader(header).TotalSectors - 1;
    if (count < 1) {
        const QString message = "The datalogger has no memory sectors to download one by one.";
        ctx.Reporter.DisplayError(message);
        ctx.NoteFailure(message, crOK);
        return std::nullopt;
    }
    return count;
}

bool AllSectorsPartialMemorytTansfer(TWorkflowContext& ctx, int count) {
    const bool partialBefore = ctx.State.DoPartialMemoryDownload;
    const int sectorBefore = ctx.State.SectorForPartialMemoryDownload;
    // Settings are restored by plain assignment after the loop, so every exit goes through the
    // loop's end.
    ctx.State.DoPartialMemoryDownload = true;
    bool ok = true;
    // Stops after the first failed or cancelled sector; with count 0 or less the loop does not run
    // and the result is true.
    for (int i = 1; i <= count && ok; ++i) {
        Describe(ctx, "Downloading site Sector " + QString::number(i) + "/" + QString::number(count));
        ctx.State.SectorForPartialMemoryDownload = i;
        // The bands split 0..100 evenly: with count 4, sector 1 gets [0, 25] and sector 4 gets
        // [75, 100].
        ok = DownloadSiteFromLogger(ctx, Round((i - 1.0) / count * 100), Round(double(i) / count * 100));
        // A cancel of the whole batch, or a terminated download, counts as failure even when this
        // sector's download returned true.
        if (ctx.Link.MultipleDownloadsCanceled() || ctx.State.DownloadTerminated)
            ok = false;
    }
    ctx.State.DoPartialMemoryDownload = partialBefore;
    ctx.State.SectorForPartialMemoryDownload = sectorBefore;
    // Shown after the settings are restored, and only when every sector succeeded.
    if (ok)
        ctx.Reporter.DisplayInfo("Download of all sectors complete");
    return ok;
}

} // namespace tarvik::workflows
