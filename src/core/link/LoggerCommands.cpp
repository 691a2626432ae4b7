// Clock and one-shot commands of the link.
#include "link/KanoRecords.h"
#include "link/LoggerHWInterface.h"

#include <cstring>
#include <exception>

namespace tarvik::link {

namespace {

// Hour may be 24. Year and DayOfWeek are not checked, so any value passes.
bool PlausibleClock(const TKanoDateTime& t) {
    return t.Month >= 1 && t.Month <= 12 && t.Day >= 1 && t.Day <= 31 && t.Hour <= 24 && t.Min <= 59 &&
           t.Sec <= 59;
}
}  // namespace

// Asks for the ten clock bytes plus a parity byte. On success Talk appends any bytes that follow
// the reply, so in can be longer than 11. Offsets are tried only while more than 11 bytes remain
// from that offset. With exactly 11 bytes no candidate is tried, and the first ten bytes are
// copied as they stand.
int32_t TLoggerHWInterface::GetKanoDateTime(TKanoDateTime& DateTime) {
    SetProgressAsPercent(0);
    QByteArray in;
    const int32_t r = Talk(Bare(cmdReadClock), in, 11, true, true);
    if (r != crOK) return r;
    if (in.size() < 11) return crUnknown;
    // Stray bytes can still pass the parity search; the first plausible date wins.
    bool found = false;
    for (qsizetype offset = 0; in.size() - offset > 11; ++offset) {
        TKanoDateTime candidate;
        std::memcpy(&candidate, in.constData() + offset, sizeof candidate);
        if (PlausibleClock(candidate)) {
            DateTime = candidate;
            found = true;
            break;
        }
    }
    if (!found) std::memcpy(&DateTime, in.constData(), sizeof DateTime);
    SetProgressAsPercent(100);
    return crOK;
}

// Sends the command byte, the ten clock bytes and their XOR, and expects a one-byte reply.
int32_t TLoggerHWInterface::QKSetKanoDateTime(const TKanoDateTime& Date) {
    SetProgressAsPercent(0);
    QByteArray cmd(1, static_cast<char>(cmdWriteClock));
    cmd.append(reinterpret_cast<const char*>(&Date), sizeof Date);
    cmd = WithParity(cmd);
    // Talk catches its own exceptions, so the star-wait flag is always restored after the
    // exchange.
    const bool savedStarWait = FWaitForStarToSend;
    if (FWaitForStarToSendSetClock) FWaitForStarToSend = true;
    QByteArray in;
    const int32_t r = Talk(cmd, in, 1, true, true);
    FWaitForStarToSend = savedStarWait;
    if (r == crOK) SetProgressAsPercent(100);
    return r;
}

// 80 header bytes plus parity are copied straight into the packed record. On a short reply Data is
// left as it was, while r is still returned.
int32_t TLoggerHWInterface::ReadPrimaryHeader(TKanoPrimaryHeader& Data) {
    QByteArray in;
    const int32_t r = Talk(Bare(cmdReadPrimaryHeader), in, 81, true, true);
    if (r == crOK && in.size() >= 81) std::memcpy(&Data, in.constData(), 81);
    return r;
}

// Bits 0-4 of Flags pick header blocks. Each chosen block goes out as its own command: command
// byte, block number, block bytes, XOR. For example, Flags 0x11 sends block 0 (bytes 0-11) and
// block 4 (bytes 64-79), and progress reads 50 and then 100. Block 3 carries no bytes. The first
// failure ends the run. With no bit set, nothing is sent and crUnknown is returned.
int32_t TLoggerHWInterface::WritePrimaryHeader(const TKanoPrimaryHeader& Data, uint16_t Flags) {
    struct Block {
        int first, count;
    };
    static constexpr Block kBlocks[5] = {{0, 12}, {16, 15}, {32, 10}, {0, 0}, {64, 16}};
    SetProgressAsPercent(0);
    const auto* bytes = reinterpret_cast<const char*>(&Data);
    int32_t result = crUnknown;
    int done = 0;
    int total = 0;
    for (int b = 0; b < 5; ++b)
        if (Flags & (1u << b)) ++total;
    for (int b = 0; b < 5; ++b) {
        if (!(Flags & (1u << b))) continue;
        QByteArray cmd;
        cmd.append(static_cast<char>(cmdWritePrimaryHeader));
        cmd.append(static_cast<char>(b));
        cmd.append(bytes + kBlocks[b].first, kBlocks[b].count);
        QByteArray in;
        result = Talk(WithParity(cmd), in, 1, true, true);
        if (result != crOK) return result;
        SetProgressAsPercent(100.0 * ++done / total);
    }
    return result;
}

int32_t TLoggerHWInterface::UpdateHeaderReadings() {
    try {
        SetProgressAsPercent(0);
        QByteArray in;
        const int32_t r = Talk(Bare(cmdUpdateHeaderReadings), in, 1, true, true);
        // The logger needs a moment to take the readings before the header is read.
        PauseMs(5 * 55);
        if (r == crOK) SetProgressAsPercent(100);
        return r;
    } catch (const std::exception& e) {
        LogException(QString("Trying to update the header raised an exception.  The exception read:\n") + e.what());
        return crUnknown;
    }
}

// The second byte is the read-memory command byte, standing where WithParity would put the XOR of
// the command. The exchange and the pause otherwise match UpdateHeaderReadings.
int32_t TLoggerHWInterface::SendBadParityUpdateHeader() {
    try {
        SetProgressAsPercent(0);
        QByteArray in;
        QByteArray cmd;
        cmd.append(static_cast<char>(cmdUpdateHeaderReadings)).append(static_cast<char>(cmdReadMemory));
        const int32_t r = Talk(cmd, in, 1, true, true);
        PauseMs(5 * 55);
        if (r == crOK) SetProgressAsPercent(100);
        return r;
    } catch (const std::exception& e) {
        LogException(
            QString("Trying to send a comand with a bad parity check raised an exception.  The exception read:\n") +
            e.what());
        return crUnknown;
    }
}

int32_t TLoggerHWInterface::Restart() {
    SetProgressAsPercent(0);
    QByteArray in;
    const int32_t r = Talk(Bare(cmdRestart), in, 1, true, true);
    if (r == crOK) SetProgressAsPercent(100);
    return r;
}

// Status 1 sends 0x40; any other value sends 0x00.
int32_t TLoggerHWInterface::SetAUXPowerStatus(int Status) {
    SetProgressAsPercent(0);
    QByteArray cmd;
    cmd.append(static_cast<char>(cmdSetAUXPowerStatus)).append(static_cast<char>(Status == 1 ? 0x40 : 0x00));
    QByteArray in;
    const int32_t r = Talk(WithParity(cmd), in, 1, true, true);
    if (r == crOK) SetProgressAsPercent(100);
    return r;
}

}  // namespace tarvik::link
