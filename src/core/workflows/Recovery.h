#pragma once
// Data recovery downloads: complete memory transfers (".cmt") that read a whole memory range without relying
// on the logger's pointers, one sector at a time for second-generation loggers, with the sector files packed
// into one archive; and a site download of every sector on its own.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHeader.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik::workflows {

// ms64kBNoHeader: the first-generation recovery read of 64 KB that reads no header first (for a logger whose
// header cannot be trusted); its file goes to the project's RAW folder.
enum class TCMTMemorySize {
    msAutomatic,
    ms32kB,
    ms64kB,
    ms64WithNotepad,
    ms2048kB,
    ms4096kB,
    ms64kBNoHeader
};

// "auto", "32k", "64k", "64n", "2048k", "4096k", "64k-noheader"; nothing for another text.
std::optional<TCMTMemorySize> CmtMemorySizeFromText(const QString& text);

// Bytes of the date stamp an automatic transfer drops from the first data line: 6 for RB and VD loggers
// with firmware above 4.1, else 5.
int CmtDateStampLength(const link::TDecodedLoggerHeader& header);

// The end address of a fixed size (0x7F00, 0xFE00, 0x10000), or the memory limit.
int CmtEndAddress(TCMTMemorySize size, int memoryLimit);

// Memory read from address 0 as the raw container: the first 160 bytes as line 0, then data lines, the
// padded last line and the closing line.
QStringList CmtBlockLines(const QByteArray& memory);

// The second-to-last line without its trailing "FF" pairs.
QString CmtTailLine(const QStringList& block);

// What a pass adds after the header line: line 0 replaces `lines[0]`, line 1 loses its first 2 x
// `stampLength` characters, lines 2 to the third-to-last follow, then the tail unpadded when not empty.
// `siteRaw` receives the same with the tail padded to 128 characters and a closing line.
void JoinCmtBlock(QStringList& lines, const QStringList& block, int stampLength, QStringList* siteRaw);

// One transfer into `fileName` in the band [start, stop]. The result code of the link, -1 when the header
// could not be read. Whatever was gathered is written, atomically; after a failure an existing file of the
// same name is kept and the lines go beside it (".partial.cmt"), named in ctx.LastFailure's file.
int32_t CompleteMemoryTransfer(TWorkflowContext& ctx, const QString& fileName, TCMTMemorySize size, int start,
                               int stop, QString* writtenTo = nullptr);

// Asked before a transfer from the window starts: it reads the whole memory and keeps the logger busy for
// minutes, so a slip of the mouse should not begin one.
inline constexpr const char* CompleteMemoryTransferQuestion =
    "A complete memory transfer reads the whole memory of the logger and can take several minutes.  "
    "Do you want to start it now?";

// The menu command: reads the header, names the file (`fileName`, or the default in the project's CMT
// folder) and transfers. The last result code; -1 when the header could not be read.
int32_t DoCompleteMemoryTransfer(TWorkflowContext& ctx, TCMTMemorySize size, const QString& fileName = {});

// The logger menu's "Complete Memory Transfer..." of a first-generation logger: the primary header for the
// memory size, then memory from address 0 through MaxRAM + 511 (the recording memory and the notepad that
// follows it; addresses wrap at 64 KB like every memory address) written as read, byte for byte, into
// `fileName` (empty: the save dialog in the project's CMT folder). The memory image is written atomically;
// after a failure what was read still goes to the file, beside an existing file of the same name
// (".partial.cmt") rather than over it. Failure: " A complete meory transfer could not be completed."
// The result code of the link; crCancelled when the dialog or an exchange was cancelled.
int32_t DoKanoCompleteMemoryTransfer(TWorkflowContext& ctx, const QString& fileName = {});

// Every sector as a 64 KB transfer into "<base>_Sector_<i>.cmt" and all of them into
// "<base>_All_Sectors.zip". `base` is a path without extension; empty: the default in the project's CMT
// folder. `zipPath` names the archive instead.
int32_t DoCompleteMemoryTransferAllSectors(TWorkflowContext& ctx, TCMTMemorySize size,
                                           const QString& base = {}, const QString& zipPath = {});

// The sectors "Download all sectors individually" goes through: 31 for 2048 kB, 63 for 4096 kB, and for
// msAutomatic the logger's own sector count less one (its header read first). Nothing when the header could
// not be read or the logger has no sectors to download one by one (reported).
std::optional<int> SectorCountForDownloads(TWorkflowContext& ctx, TCMTMemorySize size);

// A site download of each sector 1..count on its own; false when one failed or was cancelled.
bool AllSectorsPartialMemorytTansfer(TWorkflowContext& ctx, int count);

} // namespace tarvik::workflows
