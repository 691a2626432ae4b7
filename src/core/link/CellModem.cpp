/*
 * Talks to a cell modem through a TLoggerHWInterface: it sets and reads the daily wake and sleep
 * times, reads the SIM number, and reads signal strength and battery voltage. It also holds the
 * battery arithmetic and the WakeMaxstream command sequence. Every read and write goes through
 * Attempts, which sends a request built for one random identifier, retries up to MaxXORRetries
 * times, logs each exchange and lets the caller's accept callback decide whether a reply counts.
 * Most requests are a header, a body and a CRC from AddCRCChecksum; the signal-strength request is
 * a fixed byte string whose reply is checked with ModbusCRC.
 */
#include "link/CellModem.h"

#include "link/Packets.h"
#include "platform/Hex.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QThread>
#include <QTime>

#include <cmath>

namespace tarvik::link {

namespace {

// Each exchange in Attempts waits up to 30 s for its reply.
constexpr int kModemTimeOutMs = 30000;
const uint8_t kLead[] = {0xFF, 0xFF, 0x00, 0x00, 0xFF};
const uint8_t kSetTimes[] = {0x0B, 0x40, 0x00, 0x0B, 0x01, 0xCD, 0x00, 0x04};
const uint8_t kGetTimes[] = {0x07, 0x30, 0x00, 0x0B, 0x01, 0xCD, 0x00, 0x04};
const uint8_t kGetSIM[] = {0x07, 0x30, 0x00, 0x0B, 0x0B, 0xA1, 0x00, 0x19};

QByteArray Request(int id, const uint8_t* body, size_t size) {
    QByteArray p(reinterpret_cast<const char*>(kLead), sizeof kLead);
    // Only the identifier's low byte is sent, followed by two zero bytes and then the body.
    p.append(static_cast<char>(id & 0xFF));
    p.append('\0').append('\0');
    p.append(reinterpret_cast<const char*>(body), static_cast<qsizetype>(size));
    return p;
}

void AppendBigEndian(QByteArray& p, uint16_t v) {
    // High byte first: 0x1234 appends 0x12, then 0x34.
    p.append(static_cast<char>(v >> 8)).append(static_cast<char>(v & 0xFF));
}

QString Elapsed(qint64 ms) {
    // Shows minutes, seconds and milliseconds only; an hour or more is not shown.
    return QTime(0, 0).addMSecs(static_cast<int>(ms)).toString("mm:ss.zzz");
}

QString UsTime(double timeOfDay) {
    return QTime(0, 0).addSecs(static_cast<int>(std::lround(timeOfDay * 86400))).toString("hh:mm:ss");
}

// One request repeated with the same identifier until `accept` takes the reply. `accept` gets the reply and
// the attempt index (from 0) and adds its details to the trace.
int32_t Attempts(TLoggerHWInterface& link, const std::function<QByteArray(int id)>& build, int replySize,
                 const std::function<bool(const QByteArray&, int id, int attempt, QString& trace)>& accept,
                 QString& ErrorString, bool completeOnEnd = false) {
    link.SetProgressAsPercent(0);
    const int retries = link.MaxXORRetries();
    // The identifier is at most 254 − retries, so id plus any attempt index stays at or below 253.
    // This keeps the id + attempt range accepted by GetCellModemSleepWakeTimes within one byte.
    const int id = static_cast<int>(QRandomGenerator::global()->bounded(std::max(1, 255 - retries)));
    auto& diag = link.Diagnostics();
    QString trace;
    int32_t result = -1;
    int attempts = 0;
    for (int attempt = 0; attempt < retries; ++attempt) {
        ++attempts;
        // Every attempt rebuilds the same request with the same identifier.
        const QByteArray request = build(id);
        if (link.LogDiagnostics())
            diag.Add(TDiagMemo::PacketLog,
                     QString::number(id) + QString(10, ' ') + " >" + platform::HexSpaced(request));
        QByteArray reply;
        QElapsedTimer clock;
        clock.start();
        const int32_t r = link.RawTalk(request, reply, kModemTimeOutMs, replySize);
        link.SetProgressAsPercent(std::lround((attempt + 1) * 100.0 / retries));
        // A cancel ends the loop at once with crCancelled. Other transport failures only add the
        // attempt count and result to the trace, and the loop tries again.
        if (r == crCancelled) {
            result = crCancelled;
            break;
        }
        if (link.LogDiagnostics())
            diag.Add(TDiagMemo::PacketLog, QString::number(GetPacketID(reply)) + " " +
                                               Elapsed(clock.elapsed()) + " <" + platform::HexSpaced(reply));
        if (r != crOK) {
            trace += "    AttemptCount=" + QString::number(attempt + 1) + "\r\n" +
                     "    ComResult=" + QString::number(r) + "\r\n";
            continue;
        }
        QString details = "    DataPacketOut=" + platform::HexSpaced(request) + "\r\n" +
                          "    DataPacketIn=" + platform::HexSpaced(reply) + "\r\n" +
                          "    PacketID=" + QString::number(id) + "\r\n" +
                          "    ReturnedPacketID=" + QString::number(GetPacketID(reply)) + "\r\n";
        // The callback's details stay in the trace whether or not the reply is accepted.
        if (accept(reply, id, attempt, details)) {
            trace += details;
            result = crOK;
            break;
        }
        trace += details;
    }
    // Progress reaches 100 on success, or always when completeOnEnd is set. The result stays -1
    // when every attempt fails, and with no retries nothing is sent.
    if (result == crOK || completeOnEnd)
        link.SetProgressAsPercent(100);
    // The trace goes into ErrorString on success as well. ErrorInfo is logged only when at least
    // one attempt was made and none succeeded.
    ErrorString += trace;
    if (link.LogDiagnostics()) {
        diag.Add(TDiagMemo::ComInfo, trace);
        if (attempts > 0 && result != crOK)
            diag.Add(TDiagMemo::ErrorInfo, trace);
    }
    return result;
}

} // namespace

uint16_t CellModemTimeValue(double timeOfDay) {
    const double fraction = timeOfDay - std::floor(timeOfDay);
    // Rounding to the second can reach 86400, which the modulo folds back to 0. Halving gives
    // two-second steps, so 06:00 (0.25) is 10800.
    const long seconds = std::lround(fraction * 86400) % 86400;
    return static_cast<uint16_t>(seconds / 2);
}

double CellModemTimeOfDay(uint16_t value) {
    return value * 2.0 / 86400.0;
}

void MakeCellOnOffPacket(int PacketID, QByteArray& PacketToSend, double OffTime, double OnTime) {
    // The wake (start) time goes first, then the sleep (end) time.
    PacketToSend = Request(PacketID, kSetTimes, sizeof kSetTimes);
    AppendBigEndian(PacketToSend, CellModemTimeValue(OnTime));
    AppendBigEndian(PacketToSend, CellModemTimeValue(OffTime));
    AddCRCChecksum(PacketToSend);
}

void MakeGetCellOnOffPacket(int PacketID, QByteArray& PacketToSend) {
    PacketToSend = Request(PacketID, kGetTimes, sizeof kGetTimes);
    AddCRCChecksum(PacketToSend);
}

void MakeGetCellSIMPacket(int PacketID, QByteArray& PacketToSend) {
    PacketToSend = Request(PacketID, kGetSIM, sizeof kGetSIM);
    AddCRCChecksum(PacketToSend);
}

void MakeGetCellSignalStrengthPacket(int, QByteArray& PacketToSend) {
    // The identifier is not used; this request is sent as given, without AddCRCChecksum.
    static const char kRequest[] = {0x03, 0x03, 0x00, 0x00, 0x00, 0x02, char(0xC5), char(0xE9)};
    PacketToSend = QByteArray(kRequest, sizeof kRequest);
}

uint16_t ModbusCRC(const QByteArray& data) {
    // This is the Modbus CRC-16: it starts at 0xFFFF, XORs in each byte and shifts it out least
    // significant bit first with polynomial 0xA001.
    uint16_t crc = 0xFFFF;
    for (char c : data) {
        crc ^= static_cast<uint8_t>(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? (crc >> 1) ^ 0xA001 : crc >> 1;
    }
    return crc;
}

bool GetSignalStrengthAndVoltageFromPacket(const QByteArray& Packet, double& SignalStrength,
                                           double& BatteryVoltage) {
    // A reply of 8 bytes or fewer still returns true, with both figures set to 0.
    if (Packet.size() <= 8) {
        SignalStrength = 0;
        BatteryVoltage = 0;
        return true;
    }
    // Signal strength is byte 4 negated, so 85 gives -85. Voltage is bytes 5 and 6 read big-endian
    // and divided by 1000, so 0x0C 0xE4 (3300) gives 3.3.
    SignalStrength = -static_cast<double>(static_cast<uint8_t>(Packet[4]));
    BatteryVoltage = ((static_cast<uint8_t>(Packet[5]) << 8) | static_cast<uint8_t>(Packet[6])) / 1000.0;
    return true;
}

int32_t SetCellModemSleepWakeTimes(TLoggerHWInterface& link, double StartTime, double EndTime,
                                   QString& ErrorString) {
    return Attempts(
        link,
        [&](int id) {
            QByteArray p;
            // The arguments follow MakeCellOnOffPacket's (OffTime, OnTime) order, so EndTime is
            // the off time and StartTime the on time.
            MakeCellOnOffPacket(id, p, EndTime, StartTime);
            return p;
        },
        kCellSetTimesReplySize,
        [&](const QByteArray& reply, int id, int, QString& trace) {
            // A reply is accepted only with the exact identifier and a good CRC; the status line
            // goes to the front of the details.
            const bool ok = GetPacketID(reply) == id && CRCChecksumIsOKForNotHollindePacket(reply);
            trace.prepend(ok ? "    Set of wake sleep time suceeded.\r\n"
                             : "    Set of wake sleep failed.\r\n");
            trace += "    StartTime=" + UsTime(StartTime) + "\r\n    EndTime=" + UsTime(EndTime) + "\r\n";
            return ok;
        },
        ErrorString);
}

int32_t GetCellModemSleepWakeTimes(TLoggerHWInterface& link, double& StartTime, double& EndTime,
                                   QString& ErrorString) {
    // completeOnEnd is set, so progress ends at 100 even when the read fails.
    return Attempts(
        link,
        [](int id) {
            QByteArray p;
            MakeGetCellOnOffPacket(id, p);
            return p;
        },
        kCellTimesReplySize,
        [&](const QByteArray& reply, int id, int attempt, QString& trace) {
            // Any identifier from the one sent up to id plus the attempt index is taken: with id
            // 40, the third attempt (index 2) accepts 40 to 42.
            const int got = GetPacketID(reply);
            double start = 0, end = 0;
            // Bad framing counts as a failed read: the times of a garbled reply would be stored as read.
            const bool ok = got >= id && got <= id + attempt && reply.size() > 21 &&
                            CRCChecksumIsOKForNotHollindePacket(reply) &&
                            GetDatesFromPacket(reply, start, end);
            // StartTime and EndTime change only when a reply is accepted.
            if (ok) {
                StartTime = start;
                EndTime = end;
            }
            trace.prepend(ok ? "    Read of wake sleep time suceeded.\r\n"
                             : "    Read of wake sleep failed.\r\n");
            trace += "    StartTime=" + UsTime(start) + "\r\n    EndTime=" + UsTime(end) + "\r\n";
            return ok;
        },
        ErrorString, true);
}

int32_t GetCellModemSIM(TLoggerHWInterface& link, QString& SIM) {
    // Attempts writes its trace into this local string, which is dropped on return; the
    // diagnostics log still receives it.
    QString trace;
    return Attempts(
        link,
        [](int id) {
            QByteArray p;
            MakeGetCellSIMPacket(id, p);
            return p;
        },
        kCellSIMReplySize,
        [&](const QByteArray& reply, int id, int, QString& details) {
            QString sim;
            const bool ok = GetPacketID(reply) == id && reply.size() > 42 &&
                            CRCChecksumIsOKForNotHollindePacket(reply) && GetSIMFromPacket(reply, sim);
            if (ok) {
                // The field is wider than most SIM numbers; the modem fills the rest.
                while (!sim.isEmpty() && (sim.back() == QChar('\0') || sim.back() == QChar(' ')))
                    sim.chop(1);
                // SIM stays unchanged unless a reply is accepted.
                SIM = sim;
            }
            details.prepend(ok ? "    Read of SIM suceeded.\r\n" : "    Read of SIM failed.\r\n");
            return ok;
        },
        trace);
}

int32_t GetCellModemSignalStrengthAndBatteryVoltage(TLoggerHWInterface& link, double& SignalStrength,
                                                    double& BatteryVoltage) {
    QString trace;
    return Attempts(
        link,
        [](int id) {
            QByteArray p;
            MakeGetCellSignalStrengthPacket(id, p);
            return p;
        },
        kCellSignalReplySize,
        [&](const QByteArray& reply, int, int, QString& details) {
            // A reply whose Modbus CRC fails is garbled: its figures would be wrong.
            const bool framed = reply.size() >= kCellSignalReplySize &&
                                ModbusCRC(reply.left(kCellSignalReplySize - 2)) ==
                                    ((static_cast<uint8_t>(reply[kCellSignalReplySize - 1]) << 8) |
                                     static_cast<uint8_t>(reply[kCellSignalReplySize - 2]));
            // The CRC covers all but the last two bytes, and those two carry it low byte first, as
            // compared above.
            const bool ok =
                framed && GetSignalStrengthAndVoltageFromPacket(reply, SignalStrength, BatteryVoltage);
            details.prepend(ok ? "    Read of signal strength suceeded.\r\n"
                               : "    Read of Signal strength failed.\r\n");
            return ok;
        },
        trace);
}

double CellModemAverageCurrent(double wakeTime, double sleepTime) {
    auto frac = [](double t) { return t - std::floor(t); };
    // The awake share runs from wake to sleep across midnight: wake 0.75 and sleep 0.25 give -0.5,
    // corrected to 0.5. Equal times give 0, which means asleep all day.
    double awake = frac(sleepTime) - frac(wakeTime);
    if (awake < 0)
        awake += 1;
    return kCellAwakeMilliamps * awake + kCellAsleepMilliamps * (1 - awake);
}

double CellModemBatteryLifeDays(double averageMilliamps) {
    // Capacity divided by current gives hours, and dividing by 24 gives days; a zero or negative
    // current gives 0.
    return averageMilliamps > 0 ? kCellBatteryMilliampHours / averageMilliamps / 24 : 0;
}

QString CellModemSIMDisplay(const QString& sim) {
    QString out;
    for (qsizetype i = 0; i < sim.size(); ++i) {
        out += sim[i];
        // A space follows every fifth character, including a trailing one: "1234567890" becomes
        // "12345 67890 ".
        if ((i + 1) % 5 == 0)
            out += ' ';
    }
    return out;
}

bool WakeMaxstream(TLoggerHWInterface& link, QString& error, const std::function<void(int ms)>& pause) {
    constexpr int kAnswerMs = 20000;
    constexpr int kGuardMs = 1200;
    // When a pause is given, it replaces the blocking sleep between commands.
    const auto wait = [&](int ms) {
        if (pause)
            pause(ms);
        else
            QThread::msleep(static_cast<unsigned long>(ms));
    };
    bool cancelled = false;
    auto say = [&](const QByteArray& text) {
        QByteArray answer;
        // After a cancel, nothing more is sent and every answer is empty.
        if (!cancelled && link.RawTalk(text, answer, kAnswerMs, 2) == crCancelled)
            cancelled = true;
        return answer;
    };
    link.SetProgressAsPercent(0);
    wait(kGuardMs);
    QByteArray answer = say("%%%");
    link.SetGlobalCOMTimeOut(20);
    if (cancelled)
        return false;
    if (answer.contains("OK")) {
        // 20000 / 38400 × 100 puts progress at about 52%.
        link.SetProgressAsPercent(20000.0 / 38400 * 100);
        wait(kGuardMs);
        answer = say("ATFH\r\n");
        // A missing OK to ATFH sets the error but does not stop the sequence. If ATCN then
        // succeeds, the result is true with that error text still in place.
        if (!cancelled && !answer.contains("OK"))
            error = "The software timed out waiting for a respose to the ATFH command.";
        wait(kGuardMs);
        answer = say("ATCN\r\n");
        if (cancelled)
            return false;
        if (!answer.contains("OK")) {
            error = "The modem failed to respond to the request to leave command mode. ";
            return false;
        }
        link.SetProgressAsPercent(100);
        return true;
    }
    // An answer containing '*' instead of OK counts as awake, and no further commands are sent.
    if (answer.contains('*'))
        return true;
    error = "No response was returned by the remote datalogger.";
    return false;
}

} // namespace tarvik::link
