// Header reads, sectors, DAT writes and the notepads of the link.
#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "platform/TextFile.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace tarvik::link {

namespace {
// Rounds to the nearest integer under the default rounding mode, where halves go to the even
// neighbour.
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }
// Appends the address high byte first.
void AppendAddress(QByteArray& cmd, int address) {
    // An end address of 65536 or more travels as 0x0000.
    const int a = address >= 65536 ? 0 : address;
    cmd.append(static_cast<char>((a >> 8) & 0xFF)).append(static_cast<char>(a & 0xFF));
}
// Parses one DAT line as an integer and keeps its low byte. It throws std::invalid_argument naming
// the 1-based line when the line is missing or not a number.
int DatValue(const QStringList& dat, int line) {
    if (line >= dat.size()) throw std::invalid_argument(QString("The DAT text has no line %1.").arg(line + 1).toStdString());
    bool ok = false;
    const int v = dat[line].trimmed().toInt(&ok);
    if (!ok)
        throw std::invalid_argument(
            QString("'%1' is not a valid integer value (DAT line %2).").arg(dat[line].trimmed()).arg(line + 1).toStdString());
    return v & 0xFF;
}
}  // namespace

// Fills the header in two 80-byte halves, using the primary header command and then the secondary
// one. Each reply is requested as 81 bytes and only the first 80 are copied. A failure in either
// step returns its code with the header partly filled.
int32_t TLoggerHWInterface::QKReadLoggerHeader(TLoggerHeader& header) {
    SetProgressAsPercent(0);
    QByteArray in;
    int32_t r = Talk(Bare(cmdReadPrimaryHeader), in, 81, true, true);
    if (r != crOK) return r;
    SetProgressAsPercent(50);
    std::memcpy(header.data(), in.constData(), 80);
    r = Talk(Bare(cmdGetSecondaryHeader), in, 81, true, true);
    if (r != crOK) return r;
    SetProgressAsPercent(100);
    std::memcpy(header.data() + 80, in.constData(), 80);
    return crOK;
}

// Reads the first 160 bytes of memory as the header. A short read returns crUnknown and leaves the
// header unchanged.
int32_t TLoggerHWInterface::QKReadLoggerHeaderFromFlash(TLoggerHeader& header) {
    QByteArray data;
    const int32_t r = ReadMemory(0, 160, data);
    if (r != crOK) return r;
    if (data.size() < 160) return crUnknown;
    std::memcpy(header.data(), data.constData(), 160);
    return crOK;
}

// Only the low byte of Sector is sent, so sectors 0-255 can be selected.
int32_t TLoggerHWInterface::SetSector(int Sector) {
    QByteArray cmd;
    cmd.append(static_cast<char>(cmdSetSector)).append(static_cast<char>(Sector & 0xFF));
    QByteArray in;
    return Talk(WithParity(cmd), in, 1, true, true);
}

int32_t TLoggerHWInterface::SetReadFlashHeader(bool Value) {
    QByteArray cmd;
    cmd.append(static_cast<char>(cmdSetReadFlashHeader)).append(static_cast<char>(Value ? 0xFF : 0x00));
    QByteArray in;
    return Talk(WithParity(cmd), in, 1, true, true);
}

int32_t TLoggerHWInterface::QKWriteLogger(int LoggerNumber, const QString& LoggerDescription,
                                          const QStringList& dat) {
    // Every line is checked before the first byte is sent.
    const bool big = dat.size() >= 64;
    std::array<int, 64> lines{};
    for (int l = 0; l <= 46; ++l) lines[l] = DatValue(dat, l);
    if (big)
        for (int l = 48; l <= 63; ++l) lines[l] = DatValue(dat, l);

    // The description is trimmed, then padded with spaces or cut to exactly 11 characters. Each
    // character keeps only its low 8 bits.
    const QString desc = LoggerDescription.trimmed().leftJustified(11, QChar(' '), true);
    struct Block {
        int number, firstLine, count;
    };
    QByteArray in;
    QByteArray b0;
    b0.append(static_cast<char>(cmdWritePrimaryHeader)).append('\0').append(static_cast<char>(LoggerNumber & 0xFF));
    for (QChar c : desc) b0.append(static_cast<char>(c.unicode() & 0xFF));
    int32_t r = Talk(WithParity(b0), in, 1, true, true);
    if (r != crOK) return r;
    // Each entry gives a block number, the first DAT line and a line count.
    const Block blocks[] = {{1, 0, 15}, {4, 16, 16}, {5, 32, 12}, {6, 48, 16}};
    for (const Block& b : blocks) {
        if (b.number == 6 && !big) break;
        QByteArray cmd;
        cmd.append(static_cast<char>(cmdWritePrimaryHeader)).append(static_cast<char>(b.number));
        for (int i = 0; i < b.count; ++i) cmd.append(static_cast<char>(lines[b.firstLine + i]));
        r = Talk(WithParity(cmd), in, 1, true, true);
        if (r != crOK) return r;
    }
    return crOK;
}

int32_t TLoggerHWInterface::QKSendDat(const QString& DatFileName, int LoggerNumber, const QString& LoggerDescription) {
    QStringList lines;
    QString error;
    // A read failure throws std::runtime_error with the message from ReadTextLines. DatValue
    // errors raised inside QKWriteLogger also leave as exceptions.
    if (!platform::ReadTextLines(DatFileName, lines, &error)) throw std::runtime_error(error.toStdString());
    return QKWriteLogger(LoggerNumber, LoggerDescription, lines);
}

// Sends one header request. When save is set and the exchange succeeded, it writes the first 80
// reply bytes as decimal lines. A failed file write turns a successful exchange into crUnknown.
int32_t TLoggerHWInterface::SaveHeaderReply(uint8_t command, const QString& fileName, bool save) {
    QByteArray in;
    const int32_t r = Talk(Bare(command), in, 81, true, true);
    if (r == crOK && save) {
        QStringList lines;
        for (int i = 0; i < 80 && i < in.size(); ++i) lines << QString::number(static_cast<uint8_t>(in[i]));
        QString error;
        if (!platform::WriteTextLines(fileName, lines, &error)) return crUnknown;
    }
    return r;
}

int32_t TLoggerHWInterface::QKGetHeader(const QString& HeaderFileName) {
    return SaveHeaderReply(cmdReadPrimaryHeader, HeaderFileName, true);
}

int32_t TLoggerHWInterface::QKGetSecondaryHeader(const QString& HeaderFileName) {
    return SaveHeaderReply(cmdGetSecondaryHeader, HeaderFileName, false);
}

int32_t TLoggerHWInterface::QKGetFullHeader(const QString& HeaderFileName) {
    // Waits 165 ms, then tries up to five times until a reply is crOK, exactly 81 bytes long and
    // passes DataXORCheck. After five misses, the last result stands.
    QByteArray cmd = WithParity(QByteArray::fromHex("C400000003"));
    PauseMs(3 * 55);
    int32_t r = crUnknown;
    QByteArray in;
    for (int i = 0; i < 5; ++i) {
        r = Talk(cmd, in, 81, true, true);
        if (r == crOK && in.size() == 81 && DataXORCheck(in)) break;
    }
    if (r == crOK) {
        QStringList lines;
        for (int i = 0; i < 80 && i < in.size(); ++i) lines << QString::number(static_cast<uint8_t>(in[i]));
        QString error;
        if (!platform::WriteTextLines(HeaderFileName, lines, &error)) return crUnknown;
    }
    return r;
}

// ---------------------------------------------------------------------------------------------------------
// Notepads

int32_t TLoggerHWInterface::ReadNotepad(TLoggerNotepad& Data, const TLoggerHeader& LoggerHeader) {
    return ReadNotepad(0, Data, LoggerHeader);
}

// Reads the 512 bytes from the notepad's start address with FPiggyBackReadMemEvent forced on. The
// caller's value is restored before either return below.
int32_t TLoggerHWInterface::ReadNotepad(int NotepadNumber, TLoggerNotepad& Data, const TLoggerHeader& LoggerHeader) {
    const int start = NotepadAddress(LoggerHeader, NotepadNumber);
    const bool saved = FPiggyBackReadMemEvent;
    FPiggyBackReadMemEvent = true;
    QByteArray bytes;
    QString error;
    int last = 0;
    const int32_t r = ReadMemory(start, start + 512, bytes, error, last);
    FPiggyBackReadMemEvent = saved;
    if (r != crOK) return r;
    if (bytes.size() < 512) return crUnknown;
    std::memcpy(Data.data(), bytes.constData(), 512);
    return crOK;
}

int32_t TLoggerHWInterface::WriteNotepad(const TLoggerNotepad& Data) { return WriteNotepad(0, Data); }

int32_t TLoggerHWInterface::WriteNotepad(int NotepadNumber, const TLoggerNotepad& Data) {
    SetProgressAsPercent(0);
    QByteArray in;
    // Writes 512 bytes as 32 blocks of 16. Block numbers run 32 × NotepadNumber + k, kept to one
    // byte, so notepad 1, block 5 is 37. Notepad 0 instead sends its second half with the
    // upper-notepad command, numbered 0-15.
    for (int k = 0; k < 32; ++k) {
        uint8_t command = cmdWriteLowerNotepad;
        int blockNumber = (32 * NotepadNumber + k) & 0xFF;
        if (NotepadNumber == 0 && k >= 16) {
            command = cmdWriteUpperNotepad;
            blockNumber = k - 16;
        }
        QByteArray cmd;
        cmd.append(static_cast<char>(command)).append(static_cast<char>(blockNumber));
        cmd.append(reinterpret_cast<const char*>(Data.data()) + 16 * k, 16);
        const int32_t r = Talk(WithParity(cmd), in, 1, true, true);
        if (r != crOK) return r;
        // Progress rises by 100/32 per block, so it reads 50 after block 16.
        SetProgressAsPercent(Round((k + 1) * 100.0 / 32));
    }
    return crOK;
}

int32_t TLoggerHWInterface::CopyNotepadToNVFlashOnCPU() {
    // Generation 1 has no copy step, so success is returned without any exchange.
    if (FGeneration == 1) return crOK;
    SetProgressAsPercent(0);
    QByteArray in;
    const int32_t r = Talk(Bare(cmdCopyNotepadToNVFlashOnCPU), in, 1, true, true);
    if (r == crOK) SetProgressAsPercent(100);
    return r;
}

int32_t TLoggerHWInterface::ClearAdminNotepad() {
    QByteArray in;
    return Talk(WithParity(QByteArray::fromHex("D001")), in, 1, true, true);
}

int32_t TLoggerHWInterface::WriteAdminNotepad(const QByteArray& Data) {
    // Sends the data from address 0 upward in blocks of FAdminNotepadWriteBlockSize, which is
    // never taken below 1. At least one block goes out, so empty data writes one block of 0xFF.
    const int w = std::max(1, FAdminNotepadWriteBlockSize);
    const int l = static_cast<int>(Data.size());
    SetProgressAsPercent(0);
    const int blocks = std::max(1, (l + w - 1) / w);
    QByteArray in;
    for (int b = 0; b < blocks; ++b) {
        const int s = b * w, e = s + w;
        QByteArray cmd(1, static_cast<char>(cmdWriteAdminNotepad));
        AppendAddress(cmd, s);
        // An end of 65535 or more is sent as 65536, which AppendAddress turns into 0x0000.
        AppendAddress(cmd, e >= 65535 ? 65536 : e);
        // With w = 64 and 100 bytes, block 0 carries bytes 0-63. Block 1 carries bytes 64-99
        // followed by 28 bytes of 0xFF.
        if (e < l) {
            cmd.append(Data.mid(s, w));
        } else {
            QByteArray chunk = Data.mid(s);
            chunk.append(QByteArray(w - chunk.size(), static_cast<char>(0xFF)));
            cmd.append(chunk);
        }
        const int32_t r = Talk(WithParity(cmd), in, 1, true, true);
        if (r != crOK) return r;
        // Progress is based on the block's start, so the last block reports less than 100.
        SetProgressAsPercent(l == 0 ? 0 : Round(100.0 * s / l));
    }
    return crOK;
}

// Writes the log downward from the top of the 65536-byte admin space in reversed byte order. Log
// position 1 lands at address 65535 and later positions sit at lower addresses.
int32_t TLoggerHWInterface::WriteAdminNotepadLog(const QByteArray& Data) {
    const int w = std::max(1, FAdminNotepadWriteBlockSize);
    const int l = static_cast<int>(Data.size());
    SetProgressAsPercent(0);
    const int blocks = std::max(1, (l + w - 1) / w);
    QByteArray in;
    // 1-based positions into the log.
    auto logByte = [&](int position) { return Data[position - 1]; };
    for (int j = 1; j <= blocks; ++j) {
        // With w = 64 and 100 bytes, block 1 covers addresses 65472-65535 and carries positions 64
        // down to 1. Block 2 covers 65408-65471 and carries 28 bytes of 0xFF, then positions 100
        // down to 65, so the padding takes the lowest addresses.
        const int s = 65536 - j * w, e = s + w;
        const int c = j * w;
        QByteArray cmd(1, static_cast<char>(cmdWriteAdminNotepad));
        AppendAddress(cmd, s);
        AppendAddress(cmd, e >= 65535 ? 65536 : e);
        if (c <= l) {
            for (int p = c; p >= c - w + 1; --p) cmd.append(logByte(p));
        } else {
            cmd.append(QByteArray(c - l, static_cast<char>(0xFF)));
            for (int p = l; p >= (j - 1) * w + 1; --p) cmd.append(logByte(p));
        }
        const int32_t r = Talk(WithParity(cmd), in, 1, true, true);
        if (r != crOK) return r;
        SetProgressAsPercent(l == 0 ? 0 : Round(100.0 * c / l));
    }
    return crOK;
}

// Reads the admin area in blocks of FAdminNotepadReadBlockSize (at least 1), from address 0
// upward, or from the top downward for the log. It appends bytes until the first 0xFF, which ends
// the data and is not kept.
int32_t TLoggerHWInterface::ReadAdminBlocks(bool downwards, QByteArray& Data) {
    const int r = std::max(1, FAdminNotepadReadBlockSize);
    SetProgressAsPercent(0);
    Data.clear();
    bool endFound = false;
    int s = downwards ? 65536 - r : 0;
    int lastStart = s;
    while (!endFound && (downwards ? s >= 0 : s + r <= 65536)) {
        lastStart = s;
        QByteArray cmd(1, static_cast<char>(cmdReadAdminNotepad));
        AppendAddress(cmd, s);
        AppendAddress(cmd, s + r);
        QByteArray in, extra;
        QString err;
        // Talk's two checks are turned off for blocks whose high address byte equals kStar or
        // kQuestion respectively.
        const bool accountStars = (s >> 8) != kStar;
        const bool checkQuestion = (s >> 8) != kQuestion;
        const int32_t res = Talk(WithParity(cmd), in, extra, r + 3, err, checkQuestion, accountStars);
        if (res != crOK) return res;
        // A reply must be r + 3 bytes long and echo the block's start address, high byte first;
        // the data follows at offset 2.
        if (in.size() < r + 3 || static_cast<uint8_t>(in[0]) != ((s >> 8) & 0xFF) ||
            static_cast<uint8_t>(in[1]) != (s & 0xFF))
            return crInvalidAddress;
        const QByteArray block = in.mid(2, r);
        for (int i = 0; i < r && !endFound; ++i) {
            // Downward blocks are scanned from their last byte, matching the reversed order
            // WriteAdminNotepadLog uses, so the log comes back in its original order.
            const char b = block[downwards ? r - 1 - i : i];
            if (static_cast<uint8_t>(b) == 0xFF)
                endFound = true;
            else
                Data.append(b);
        }
        SetProgressAsPercent(Round(100.0 * s / 65536));
        s = downwards ? s - r : s + r;
    }
    // Reports progress from the last block actually read.
    SetProgressAsPercent(Round(100.0 * lastStart / 65536));
    return crOK;
}

int32_t TLoggerHWInterface::ReadAdminNotepad(QByteArray& Data) { return ReadAdminBlocks(false, Data); }

int32_t TLoggerHWInterface::ReadAdminNotepadLog(QByteArray& Data) { return ReadAdminBlocks(true, Data); }

}  // namespace tarvik::link
