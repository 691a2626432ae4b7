// Memory reads, complete downloads, backloads and the raw download text.
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/BytePort.h"
#include "platform/Hex.h"

#include <QCoreApplication>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace tarvik::link {

using platform::HexPlain;

namespace {
// Lowest address of the data area: a wrapped read resumes here, and DownloadLogger reads up to
// MaxRAM when the stop pointer equals this value.
constexpr int kDataStart = 160;
// Block reads that fail shrink down to this size before a download gives up, and grow back after a run of
// good blocks.
constexpr int kSmallestBlock = 64;
// At a reduced block size, this many successive good blocks double the size again, up to
// FPacketSize.
constexpr int kGoodBlocksBeforeGrowing = 8;
// Fresh reads ReadAgreedBlock makes of one block; a held copy passed in is an extra candidate and
// does not count as a read.
constexpr int kMostReadsOfOneBlock = 4;
// Closing line of every raw text: kRawBytesPerLine bytes' worth of 'F' characters.
const QString kFullPadLine(kRawBytesPerLine * 2, QChar('F'));

// std::nearbyint follows the current rounding mode, which is ties-to-even by default, so 2.5 gives
// 2 and 3.5 gives 4.
int Round(double v) {
    return static_cast<int>(std::nearbyint(v));
}
}  // namespace

// The whole header as one hex line, which becomes the first line of a raw text;
// ConvertFirstLineOfRawFileToHeader reads it back.
QString HexLineOfHeader(const TLoggerHeader& header) {
    return HexPlain(QByteArray(reinterpret_cast<const char*>(header.data()), static_cast<qsizetype>(header.size())));
}

// Digits are taken most significant first, so "1A" gives 1*16 + 10 = 26. Upper and lower case are
// both accepted, an empty string gives 0, and any other character throws std::invalid_argument.
int64_t HexToInt(const QString& HexStr) {
    int64_t v = 0;
    for (QChar c : HexStr) {
        const ushort u = c.unicode();
        int n;
        if (u >= '0' && u <= '9')
            n = u - '0';
        else if (u >= 'A' && u <= 'F')
            n = u - 'A' + 10;
        else if (u >= 'a' && u <= 'f')
            n = u - 'a' + 10;
        else
            throw std::invalid_argument("Illegal character in hex string");
        v = v * 16 + n;
    }
    return v;
}

// The header is zeroed first, so a short line leaves its remaining bytes at 0. Characters are read
// in pairs for at most 160 bytes, an odd last character is ignored, and a non-hex pair throws from
// HexToInt.
void ConvertFirstLineOfRawFileToHeader(const QString& line, TLoggerHeader& header) {
    header.fill(0);
    const QString t = line.trimmed();
    for (qsizetype i = 0; i + 1 < t.size() && i / 2 < 160; i += 2)
        header[i / 2] = static_cast<uint8_t>(HexToInt(t.mid(i, 2)));
}

// Full lines come first, then one line holding the remaining bytes padded with 'F' (all 'F' when
// nothing remains), then kFullPadLine. BackloadLogger relies on this layout, finding the partial
// line second from the end.
void AppendRawDataLines(QStringList& raw, const QByteArray& data) {
    const qsizetype full = data.size() / kRawBytesPerLine;
    for (qsizetype i = 0; i < full; ++i) raw << HexPlain(data.mid(i * kRawBytesPerLine, kRawBytesPerLine));
    raw << HexPlain(data.mid(full * kRawBytesPerLine)).leftJustified(kRawBytesPerLine * 2, QChar('F'));
    raw << kFullPadLine;
}

// Header byte 31 plus one, kept within a byte, is a 256-byte page; each notepad adds 512. For
// example, byte 31 = 0x10 and notepad 2 give 0x11*256 + 1024 = 5376, and byte 31 = 0xFF gives page
// 0.
int NotepadAddress(const TLoggerHeader& header, int notepadNumber) {
    return (((header[31] + 1) & 0xFF) * 256 + 512 * notepadNumber) & 0xFFFF;
}

// ---------------------------------------------------------------------------------------------------------
// Blocks and ranges

int32_t TLoggerHWInterface::ReadMemBlock(int StartAddr, int StopAddr, QByteArray& ReturnData) {
    // The error text is collected into a local and dropped.
    QString ignored;
    return ReadMemBlockImpl(StartAddr, StopAddr, ReturnData, ignored, false);
}

int32_t TLoggerHWInterface::ReadMemBlock(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString) {
    return ReadMemBlockImpl(StartAddr, StopAddr, ReturnData, ErrorString, false);
}

int32_t TLoggerHWInterface::ReadMemBlockWithBadParity(int StartAddr, int StopAddr, QByteArray& ReturnData) {
    // Same read, but the parity byte sent is deliberately wrong.
    QString ignored;
    return ReadMemBlockImpl(StartAddr, StopAddr, ReturnData, ignored, true);
}

int32_t TLoggerHWInterface::ReadMemBlockWithBadParity(int StartAddr, int StopAddr, QByteArray& ReturnData,
                                                      QString& ErrorString) {
    return ReadMemBlockImpl(StartAddr, StopAddr, ReturnData, ErrorString, true);
}

int32_t TLoggerHWInterface::ReadMemBlockImpl(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString,
                                             bool badParity) {
    // Both addresses are cut to 16 bits, and a stop below the start wraps: start 0xFF00, stop
    // 0x0100 gives 0x0100 - 0xFF00 + 65536 = 512 bytes. Equal addresses give 0 bytes.
    const int start = StartAddr & 0xFFFF;
    const int stop = StopAddr & 0xFFFF;
    int blockSize = stop - start;
    if (stop < start) blockSize += 65536;
    // Command byte, then the start and stop addresses high byte first, then the parity of those
    // five bytes.
    QByteArray cmd;
    cmd.append(static_cast<char>(cmdReadMemory));
    cmd.append(static_cast<char>(start >> 8)).append(static_cast<char>(start & 0xFF));
    cmd.append(static_cast<char>(stop >> 8)).append(static_cast<char>(stop & 0xFF));
    uint8_t parity = GenerateXORParityCheck(cmd);
    // Any value other than 1 becomes 1, and 1 becomes 2, so the byte sent always differs from the
    // correct parity.
    if (badParity) parity = parity == 1 ? 2 : 1;
    cmd.append(static_cast<char>(parity));

    // The reply echoes the two start-address bytes, then blockSize data bytes, then one trailing
    // byte.
    const int expected = blockSize + 3;
    // Both flags go to Talk as false when the high byte of the start address equals kStar or
    // kQuestion respectively.
    const bool accountStars = (start >> 8) != kStar;
    const bool checkQuestion = (start >> 8) != kQuestion;
    int32_t result = crUnknown;
    // Address mismatches and parity failures retry up to FMaxXORRetries more times. A failure
    // inside Talk returns at once without a retry.
    for (int attempt = 0; attempt <= FMaxXORRetries; ++attempt) {
        QByteArray in;
        QByteArray extra;
        QString talkError;
        result = Talk(cmd, in, extra, expected, talkError, checkQuestion, accountStars);
        // FLineIsNoisy is only ever set here; the shown code clears it only in TDownloadScope.
        if (FXORFailures > 0 || FQuestionMarksFound > 0) FLineIsNoisy = true;
        if (result != crOK) {
            ErrorString += talkError;
            return result;
        }
        qsizetype at = -1;
        // The echoed start address is searched for at every offset that still leaves room for a
        // whole reply, so stray leading bytes are skipped. The first match is used.
        for (qsizetype off = 0; off + expected <= in.size(); ++off) {
            if (static_cast<uint8_t>(in[off]) == (start >> 8) && static_cast<uint8_t>(in[off + 1]) == (start & 0xFF)) {
                at = off;
                break;
            }
        }
        QString data, mine, theirs;
        if (at < 0) {
            // Even without a match, the first expected bytes are parity-checked, so the error text
            // shows what arrived.
            DataXORCheck(in.left(expected), data, mine, theirs);
            ErrorString +=
                QString("The memory address returned by the logger did not ") + " match the one requested.\n";
            ErrorString += "  DataStringChecked=" + data + "\n  DataStringChecksum=" + theirs +
                           "\n  CalculatedCheckSum=" + mine + "\n";
            ErrorString += "  Requested=" + HexPlain(cmd.mid(1, 2)) + "\n  Returned=" + HexPlain(in.left(2)) + "\n";
            result = crInvalidAddress;
            FLineIsNoisy = true;
            continue;
        }
        const QByteArray block = in.mid(at, expected);
        if (!DataXORCheck(block, data, mine, theirs)) {
            ErrorString += QString("The data returned by talk failed the XOR parity") + "check.\n";
            ErrorString +=
                "  COMInStream=" + HexPlain(in) + QString("\n  MemoryBlockStream.Size=%1\n").arg(block.size());
            ErrorString += "  DataStringChecked=" + data + "\n  DataStringChecksum=" + theirs +
                           "\n  CalculatedCheckSum=" + mine + "\n";
            result = crXORFailed;
            FLineIsNoisy = true;
            continue;
        }
        // The data is appended rather than assigned, because ReadMemory collects a whole range in
        // one buffer.
        ReturnData.append(block.mid(2, blockSize));
        return crOK;
    }
    // After all attempts have failed, the code of the last attempt is returned.
    return result;
}

// Reads repeat until one read equals an earlier copy. With a held copy, a single matching read is
// enough; without one, at least two are needed. A failed read returns its code at once, and
// disagreed is set only when all four reads differ.
int32_t TLoggerHWInterface::ReadAgreedBlock(int start, int stop, QByteArray& out, QString& ErrorString,
                                            const QByteArray* heldCopy, bool* disagreed) {
    std::vector<QByteArray> copies;
    if (heldCopy) copies.push_back(*heldCopy);
    for (int read = 0; read < kMostReadsOfOneBlock; ++read) {
        QByteArray copy;
        // Each copy starts empty because ReadMemBlock appends.
        const int32_t r = ReadMemBlock(start, stop, copy, ErrorString);
        if (r != crOK) return r;
        if (std::find(copies.begin(), copies.end(), copy) != copies.end()) {
            out = copy;
            return crOK;
        }
        copies.push_back(copy);
    }
    ErrorString += QString("No two reads of the block at address %1 agreed.\n").arg(start);
    if (disagreed) *disagreed = true;
    return crXORFailed;
}

int32_t TLoggerHWInterface::ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData) {
    QString e;
    int last = 0;
    return ReadMemory(StartAddr, StopAddr, ReturnData, e, last);
}

int32_t TLoggerHWInterface::ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString) {
    int last = 0;
    return ReadMemory(StartAddr, StopAddr, ReturnData, ErrorString, last);
}

int32_t TLoggerHWInterface::ReadMemory(int StartAddr, int StopAddr, QByteArray& ReturnData, QString& ErrorString,
                                       int& LastAddressRead) {
    SetProgressAsPercent(0);
    LastAddressRead = StartAddr;
    // An empty or reversed range is refused before anything is read, and DoOnMemDownloadStop is
    // not called.
    if (StopAddr <= StartAddr) return crInvalidAddress;
    const int range = StopAddr - StartAddr;
    const int packet = std::max(1, FPacketSize);
    // A range shorter than one block would divide by zero in the progress figure.
    const int blocksInRange = std::max(1, range / packet);
    // If FPacketSize is below kSmallestBlock, the block never shrinks below the packet size.
    const int smallest = std::min(packet, kSmallestBlock);
    int blockSize = packet;
    int goodInARow = 0;
    // Outside a download, held blocks belong to this call only. Inside one, they survive across
    // calls, so a later onset of noise also rechecks earlier ranges of the same download.
    if (!FInDownload) FUnconfirmed.clear();
    int32_t result = crOK;
    try {
        int addr = StartAddr;
        while (addr < StopAddr) {
            const int end = std::min(addr + blockSize, StopAddr);
            QByteArray block;
            QString blockError;
            // Once the line is noisy, every block must be read until two copies agree.
            const bool wasNoisy = FLineIsNoisy;
            result = wasNoisy ? ReadAgreedBlock(addr, end, block, blockError, nullptr, nullptr)
                              : ReadMemBlock(addr, end, block, blockError);
            ErrorString += blockError;
            if (FLineIsNoisy && !wasNoisy) {
                // The line showed its noise only now: what was read before is checked the same way.
                if (result == crOK) {
                    QByteArray again;
                    // The read already made serves as the held copy, so one matching re-read
                    // confirms it.
                    result = ReadAgreedBlock(addr, end, again, ErrorString, &block, nullptr);
                    block = again;
                }
                // This can shorten ReturnData and move LastAddressRead back when an earlier
                // block's reads disagree.
                const int32_t earlier = ConfirmHeldBlocks(ErrorString, ReturnData, LastAddressRead);
                if (earlier != crOK) {
                    result = earlier;
                    break;
                }
            }
            if (result != crOK) {
                // On a noisy line a long block rarely arrives whole; shorter ones do. A logger that does not
                // answer at all is not helped by this, so time-outs end the read as before.
                if ((result == crXORFailed || result == crInvalidAddress) && blockSize > smallest) {
                    // Each failure halves the block and retries the same address: 256, then 128,
                    // then 64. A failure at the smallest size ends the read.
                    blockSize = std::max(smallest, blockSize / 2);
                    goodInARow = 0;
                    ErrorString +=
                        QString("Reading on in blocks of %1 bytes from address %2.\n").arg(blockSize).arg(addr);
                    continue;
                }
                break;
            }
            // At 64 bytes with a packet size of 256, eight good blocks give 128, and eight more
            // give 256.
            if (blockSize < packet && ++goodInARow >= kGoodBlocksBeforeGrowing) {
                blockSize = std::min(packet, blockSize * 2);
                goodInARow = 0;
            }
            // Only clean-line blocks are held for later confirmation. At is the buffer size before
            // the append, so it is the offset where this block lands.
            if (!FLineIsNoisy) FUnconfirmed.push_back({&ReturnData, ReturnData.size(), addr, end - addr});
            // With a packet of 128 and a range of 1000, blocksInRange is 7. After 640 bytes the
            // figure is 100*5/7, rounded to 71. The last partial block would exceed 100, which the
            // clamp prevents.
            const double blocksDone = static_cast<double>(end - StartAddr) / packet;
            SetProgressAsPercent(std::min(100, Round(100.0 * blocksDone / blocksInRange)));
            ReturnData.append(block);
            DoOnMemDownloadProgress(range, end - StartAddr);
            // It advances only after a good block, so on failure it holds the first address not
            // read.
            LastAddressRead = end;
            addr = end;
        }
    } catch (const std::exception& e) {
        // Any exception becomes crUnknown, with its text added to the error string.
        ErrorString += QString::fromLocal8Bit(e.what()) + "\n";
        result = crUnknown;
    }
    // Held entries point into the caller's buffer, so outside a download they are dropped before
    // the buffer can go away.
    if (!FInDownload) FUnconfirmed.clear();
    DoOnMemDownloadStop();
    return result;
}

int32_t TLoggerHWInterface::ReadAgreedRange(int start, int stop, QByteArray& out, QString& ErrorString,
                                            const QByteArray& held, bool& disagreed) {
    // Only a parity or address failure on a range longer than kSmallestBlock is split; any other
    // result, including success, returns as it is.
    const int32_t r = ReadAgreedBlock(start, stop, out, ErrorString, &held, &disagreed);
    if (r == crOK || (r != crXORFailed && r != crInvalidAddress) || stop - start <= kSmallestBlock) return r;
    // As in the download itself, shorter reads get through where long ones keep failing.
    const int mid = start + (stop - start) / 2;
    QByteArray first, second;
    // The held bytes are split with the range, so each half is compared against its own part. For
    // example, a failing 256-byte range is retried as two 128-byte halves, then as 64-byte
    // quarters, and the first half that fails ends the whole call.
    int32_t half = ReadAgreedRange(start, mid, first, ErrorString, held.left(mid - start), disagreed);
    if (half == crOK) half = ReadAgreedRange(mid, stop, second, ErrorString, held.mid(mid - start), disagreed);
    if (half == crOK) out = first + second;
    return half;
}

int32_t TLoggerHWInterface::ConfirmHeldBlocks(QString& ErrorString, QByteArray& ReturnData, int& LastAddressRead) {
    for (size_t i = 0; i < FUnconfirmed.size(); ++i) {
        // Each held block is re-read and compared with the bytes still stored in its buffer.
        const TUnconfirmedBlock b = FUnconfirmed[i];
        const QByteArray held = b.Buffer->mid(b.At, b.Length);
        QByteArray agreed;
        bool disagreed = false;
        const int32_t r = ReadAgreedRange(b.Address, b.Address + b.Length, agreed, ErrorString, held, disagreed);
        if (r != crOK) {
            // A block whose reads disagree cannot be trusted, nor anything read after it. One that could not be
            // read again stays: the download fails either way, and the partial text keeps what passed parity.
            for (size_t j = i; disagreed && j < FUnconfirmed.size(); ++j)
                if (FUnconfirmed[j].Buffer == &ReturnData) {
                    // The truncation happens at the first block from here on that lies in this
                    // caller's buffer. Blocks held in other buffers keep their bytes.
                    ReturnData.truncate(FUnconfirmed[j].At);
                    LastAddressRead = FUnconfirmed[j].Address;
                    break;
                }
            FUnconfirmed.clear();
            return r;
        }
        // The agreed copy overwrites the held bytes in place, through the stored pointer. The
        // buffer must therefore still exist, which the clearing of FUnconfirmed in ReadMemory and
        // TDownloadScope ensures.
        b.Buffer->replace(b.At, b.Length, agreed);
    }
    FUnconfirmed.clear();
    return crOK;
}

// ---------------------------------------------------------------------------------------------------------
// Downloads

int32_t TLoggerHWInterface::GetPrimaryHeaderForRawDownload(int& BeginningAddr, int& EndAddr, int& MemLimit,
                                                           QStringList& RawFileStrings, int StartPosition,
                                                           int StopPosition) {
    try {
        auto* progress = FCommunicationProgress;
        // The caller's progress band is split in two, one half for the header readings and one for
        // the header read. For example, a band of 0 to 100 becomes 0 to 50, then 50 to 100.
        const int mid = (StartPosition + StopPosition) / 2;
        if (progress) {
            progress->SetStart(StartPosition);
            progress->SetStop(mid);
        }
        int32_t r = UpdateHeaderReadings();
        if (r != crOK) return r;
        if (progress) {
            progress->SetStart(mid);
            progress->SetStop(StopPosition);
        }
        TLoggerHeader header{};
        r = QKReadLoggerHeader(header);
        if (r != crOK) return r;
        // The header line is appended, so the caller clears the list first. Exceptions return
        // crUnknown without any error text.
        RawFileStrings << HexLineOfHeader(header);
        const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
        MemLimit = d.MaxRAM;
        BeginningAddr = d.MemStartPointer;
        EndAddr = d.MemStopPointer;
        return crOK;
    } catch (const std::exception&) {
        return crUnknown;
    }
}

bool TLoggerHWInterface::WritePartialDownload(const QByteArray& ARawDataStream, QStringList& ARawFileStrings,
                                              QString& AErrorString, int ALastAddressRead) {
    try {
        // The first line must already hold the header, because it is rewritten below.
        if (ARawFileStrings.isEmpty()) throw std::runtime_error("no header line");
        AppendRawDataLines(ARawFileStrings, ARawDataStream);
        TLoggerHeader header{};
        ConvertFirstLineOfRawFileToHeader(ARawFileStrings[0], header);
        // The last address read goes into header bytes 46 and 47, high byte first: 0x1234 gives
        // 0x12 and 0x34.
        header[46] = static_cast<uint8_t>((ALastAddressRead >> 8) & 0xFF);
        header[47] = static_cast<uint8_t>(ALastAddressRead & 0xFF);
        ARawFileStrings[0] = HexLineOfHeader(header);
        return true;
    } catch (const std::exception&) {
        // The data lines may already have been appended when this is reached.
        AErrorString += "Writing a partial download failed.";
        return false;
    }
}

// One download: noise seen and blocks not yet confirmed count for all its memory reads, and no longer.
TLoggerHWInterface::TDownloadScope::TDownloadScope(TLoggerHWInterface& link) : Link(link) {
    Link.FLineIsNoisy = false;
    Link.FUnconfirmed.clear();
    Link.FInDownload = true;
}

// Clearing FUnconfirmed on exit keeps no pointer into a download's buffer after the download ends.
TLoggerHWInterface::TDownloadScope::~TDownloadScope() {
    Link.FInDownload = false;
    Link.FUnconfirmed.clear();
}

int32_t TLoggerHWInterface::DownloadLogger(QStringList& raw, const TLoggerHeader& LoggerHeader) {
    FDownloadErrorText.clear();
    const TDownloadScope scope(*this);
    QByteArray data;
    int lastAddress = 0;
    bool partialWritten = false;
    try {
        raw.clear();
        raw << HexLineOfHeader(LoggerHeader);
        TDecodedLoggerHeader d = QKDecodeLoggerHeader(LoggerHeader);
        int memLimit = d.MaxRAM;
        int beginning = d.MemStartPointer;
        // A stop pointer at the data start means the memory is read up to MaxRAM. For example, a
        // start of 500 with a stop of 160 and MaxRAM 8192 reads 500 to 8192.
        int end = d.MemStopPointer == kDataStart ? memLimit : d.MemStopPointer;
        lastAddress = beginning;
        int32_t r = crOK;
        if (beginning < end) {
            r = ReadMemory(beginning, end, data, FDownloadErrorText, lastAddress);
        } else {
            // Wrapped: the oldest record must start with a stamp whose first bytes all have bit 7 set, else
            // the pointers were read while the logger was writing; read them again.
            bool aligned = false;
            // At most ten tries. On each retry the header is read again, which replaces the raw
            // text.
            for (int attempt = 0; attempt < 10 && !aligned; ++attempt) {
                if (attempt > 0) {
                    raw.clear();
                    r = GetPrimaryHeaderForRawDownload(beginning, end, memLimit, raw, 0, 100);
                    if (r != crOK) break;
                    if (end == kDataStart) end = memLimit;
                    lastAddress = beginning;
                }
                data.clear();
                // The buffer starts over, so held offsets from the previous try would be stale.
                FUnconfirmed.clear();
                // Only one packet is read, or less near the memory end, to check the alignment of
                // the oldest record before reading everything.
                const int first = std::min(FPacketSize, memLimit - beginning);
                r = ReadMemory(beginning, beginning + first, data, FDownloadErrorText, lastAddress);
                if (r != crOK) break;
                aligned = data.size() >= 5;
                for (int i = 0; i < 5 && aligned; ++i) aligned = (static_cast<uint8_t>(data[i]) & 0x80) != 0;
                if (aligned && beginning >= end) {
                    const int firstPart = memLimit - beginning - first;
                    const int secondPart = end - kDataStart;
                    auto* progress = FCommunicationProgress;
                    const int total = std::max(1, firstPart + secondPart);
                    const auto band = progress ? progress->State() : TProgressState{};
                    // The band is shared between the two reads in proportion to their sizes: a
                    // band of 0 to 100 with 3000 bytes before the wrap and 1000 after it gives a
                    // split at 75.
                    const int split = band.Start + (band.Stop - band.Start) * firstPart / total;
                    if (firstPart > 0) {
                        if (progress) progress->SetStop(split);
                        r = ReadMemory(beginning + first, memLimit, data, FDownloadErrorText, lastAddress);
                    }
                    if (r == crOK && secondPart > 0) {
                        if (progress) {
                            progress->SetStart(split);
                            progress->SetStop(band.Stop);
                        }
                        lastAddress = kDataStart;
                        r = ReadMemory(kDataStart, end, data, FDownloadErrorText, lastAddress);
                    }
                    if (progress) {
                        progress->SetStart(band.Start);
                        progress->SetStop(band.Stop);
                    }
                } else if (aligned) {
                    // Fresh pointers no longer wrap.
                    if (beginning + first < end)
                        r = ReadMemory(beginning + first, end, data, FDownloadErrorText, lastAddress);
                }
            }
            // Ten misaligned first reads are reported as a time-out.
            if (r == crOK && !aligned) r = crTimedOut;
        }
        if (r == crOK) {
            AppendRawDataLines(raw, data);
            return crOK;
        }
        // A cancelled download leaves the raw text without data lines.
        if (r == crCancelled) return r;
        partialWritten = true;
        // The raw text is empty only when a header re-read failed before adding its line.
        if (!raw.isEmpty()) WritePartialDownload(data, raw, FDownloadErrorText, lastAddress);
        return r;
    } catch (const std::exception& e) {
        FDownloadErrorText += QString::fromLocal8Bit(e.what()) + "\n";
        // The flag keeps the data lines from being appended twice.
        if (!partialWritten && !raw.isEmpty()) WritePartialDownload(data, raw, FDownloadErrorText, lastAddress);
        return crUnknown;
    }
}

int32_t TLoggerHWInterface::BackloadLogger(QStringList& raw, const QStringList& previous,
                                           const TLoggerHeader& LoggerHeader) {
    FDownloadErrorText.clear();
    const TDownloadScope scope(*this);
    QByteArray data;
    int lastAddress = 0;
    bool partialWritten = false;
    try {
        raw.clear();
        raw << HexLineOfHeader(LoggerHeader);
        const TDecodedLoggerHeader cur = QKDecodeLoggerHeader(LoggerHeader);
        const int memLimit = cur.MaxRAM;
        const int currentStart = cur.MemStartPointer;
        const int currentStop = cur.MemStopPointer;
        // Bytes now stored, counting across the wrap, never below 1. This is used only for the
        // progress share of the check read.
        const int totalBytes = std::max(
            1, currentStart < currentStop ? currentStop - currentStart : memLimit + currentStop - currentStart);

        // A usable previous text has at least a header line, one data line and the pad line.
        if (previous.size() < 3) {
            raw.clear();
            FDownloadErrorText += "The previous download holds no data lines.\n";
            return crDataMisMatch;
        }
        // The previous text's last partial line, without its padding.
        int partialIndex = static_cast<int>(previous.size()) - 2;
        QString tail = previous[partialIndex].trimmed();
        while (tail.endsWith("FF", Qt::CaseInsensitive)) tail.chop(2);
        int bytesInTail = static_cast<int>(tail.size() / 2);
        // When the partial line was padding only, the last full line becomes the tail.
        if (tail.isEmpty()) {
            --partialIndex;
            if (partialIndex < 1) {
                raw.clear();
                FDownloadErrorText += "The previous download holds no data lines.\n";
                return crDataMisMatch;
            }
            tail = previous[partialIndex].trimmed();
            bytesInTail = kRawBytesPerLine;
        }
        TLoggerHeader prevHeader{};
        ConvertFirstLineOfRawFileToHeader(previous[0], prevHeader);
        const TDecodedLoggerHeader prev = QKDecodeLoggerHeader(prevHeader);
        const int previousStart = prev.MemStartPointer;
        const int previousStop = prev.MemStopPointer;

        // For example, a previous stop of 200 with a 64-byte tail gives 136, below 160, so with
        // MaxRAM 8192 the tail starts at 136 + 8032 = 8168.
        int beginning = previousStop - bytesInTail;
        // A tail that began before the memory wrapped starts near the end of the data area.
        if (beginning < kDataStart) beginning += memLimit - kDataStart;
        auto* progress = FCommunicationProgress;
        const auto band = progress ? progress->State() : TProgressState{};
        QByteArray check;
        const int checkEnd = std::min(beginning + kRawBytesPerLine, memLimit);
        if (progress) {
            const int span = band.Stop - band.Start;
            progress->SetStart(band.Start + span * 5 / 100);
            // The check read gets the band from 5% up to 5% plus the share that 64 bytes have of
            // the stored total.
            progress->SetStop(band.Start + span * (Round(64.0 / totalBytes * 100) + 5) / 100);
        }
        int32_t r = ReadMemory(beginning, checkEnd, check, FDownloadErrorText, lastAddress);
        // A tail that began just before the memory wrapped goes on at the start of the data area.
        if (r == crOK && checkEnd == memLimit && check.size() < bytesInTail)
            r = ReadMemory(kDataStart, kDataStart + bytesInTail - static_cast<int>(check.size()), check,
                           FDownloadErrorText, lastAddress);
        if (progress) {
            progress->SetStart(band.Start);
            progress->SetStop(band.Stop);
        }
        if (r != crOK) {
            raw.clear();
            return r;
        }
        // The tail is upper-cased before the comparison, and the check may hold more bytes than
        // the tail.
        const bool firstBytesMatch = HexPlain(check).startsWith(tail.toUpper());
        const bool previousWrapped = previousStop < previousStart;
        const bool currentWrapped = currentStop < currentStart;
        // The memory counts as smaller when it wrapped before and does not now, or when neither
        // text wrapped and the stop moved back. For example, a stop of 5000 before and 3000 now
        // gives crMemoreyReset.
        const bool memoryIsSmaller =
            (previousWrapped && !currentWrapped) || (!previousWrapped && !currentWrapped && currentStop < previousStop);
        if (memoryIsSmaller || !firstBytesMatch) {
            raw.clear();
            FDownloadErrorText += memoryIsSmaller ? "The logger memory was reset since the previous download.\n"
                                                  : "The previous download's last bytes are no longer in the logger.\n";
            return memoryIsSmaller ? crMemoreyReset : crDataMisMatch;
        }
        // The previous full lines are reused as bytes. The tail line is not copied, because the
        // read below starts at the tail's first address.
        for (int i = 1; i < partialIndex; ++i) data.append(QByteArray::fromHex(previous[i].trimmed().toLatin1()));
        lastAddress = beginning;
        if (beginning < currentStop) {
            r = ReadMemory(beginning, currentStop, data, FDownloadErrorText, lastAddress);
        } else {
            r = ReadMemory(beginning, memLimit, data, FDownloadErrorText, lastAddress);
            // After the wrap, the data area is read only if the stop pointer lies past its start.
            if (r == crOK && currentStop > kDataStart) {
                lastAddress = kDataStart;
                r = ReadMemory(kDataStart, currentStop, data, FDownloadErrorText, lastAddress);
            }
        }
        if (r == crOK) {
            AppendRawDataLines(raw, data);
            return crOK;
        }
        if (r == crCancelled) return r;
        partialWritten = true;
        // The header line is always present here, so the partial text is always written.
        WritePartialDownload(data, raw, FDownloadErrorText, lastAddress);
        return r;
    } catch (const std::exception& e) {
        FDownloadErrorText += QString::fromLocal8Bit(e.what()) + "\n";
        if (!partialWritten && !raw.isEmpty()) WritePartialDownload(data, raw, FDownloadErrorText, lastAddress);
        return crUnknown;
    }
}

}  // namespace tarvik::link
