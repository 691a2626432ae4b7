#pragma once
// The cellular modem accessory in front of a remote logger: its daily wake and sleep times, its SIM, and its
// signal strength and battery voltage (a Modbus request), in small packets of their own on the packet
// connection; and the day's current profile and battery life.

#include "link/LoggerHWInterface.h"

#include <QByteArray>
#include <QString>

#include <functional>

#include <functional>

namespace tarvik::link {

// A time of day (fraction of a day) as the modem keeps it: 2-second units since midnight.
uint16_t CellModemTimeValue(double timeOfDay);
double CellModemTimeOfDay(uint16_t value);

void MakeCellOnOffPacket(int PacketID, QByteArray& PacketToSend, double OffTime, double OnTime);
void MakeGetCellOnOffPacket(int PacketID, QByteArray& PacketToSend);
void MakeGetCellSIMPacket(int PacketID, QByteArray& PacketToSend);
// The Modbus request (unit 3, read 2 holding registers from 0); PacketID is not used.
void MakeGetCellSignalStrengthPacket(int PacketID, QByteArray& PacketToSend);
// Signal strength in dB (negative) and battery voltage in volts; a reply of 8 bytes or fewer gives 0 and 0.
bool GetSignalStrengthAndVoltageFromPacket(const QByteArray& Packet, double& SignalStrength,
                                           double& BatteryVoltage);
// CRC-16/MODBUS (reflected 0xA001, init 0xFFFF), appended least significant byte first on the wire.
uint16_t ModbusCRC(const QByteArray& data);

// Reply sizes awaited.
constexpr int kCellSetTimesReplySize = 18;
constexpr int kCellTimesReplySize = 22;
constexpr int kCellSIMCharacters = 25;
constexpr int kCellSIMReplySize = 16 + kCellSIMCharacters + 2;
constexpr int kCellSignalReplySize = 9;

// Each: crOK, crCancelled, or -1 once every attempt (MaxXORRetries of them, with one packet identifier)
// failed. ErrorString receives the trace of the attempts.
int32_t SetCellModemSleepWakeTimes(TLoggerHWInterface& link, double StartTime, double EndTime,
                                   QString& ErrorString);
int32_t GetCellModemSleepWakeTimes(TLoggerHWInterface& link, double& StartTime, double& EndTime,
                                   QString& ErrorString);
int32_t GetCellModemSIM(TLoggerHWInterface& link, QString& SIM);
int32_t GetCellModemSignalStrengthAndBatteryVoltage(TLoggerHWInterface& link, double& SignalStrength,
                                                    double& BatteryVoltage);

// The day's profile: 14 mA awake between wake and sleep (wrapping past midnight when sleep comes first),
// 0.15 mA asleep.
constexpr double kCellAwakeMilliamps = 14.0;
constexpr double kCellAsleepMilliamps = 0.15;
constexpr double kCellBatteryMilliampHours = 17000.0;
double CellModemAverageCurrent(double wakeTime, double sleepTime);
// Days a 17 Ah battery lasts at that average current.
double CellModemBatteryLifeDays(double averageMilliamps);
// "12345 67890 ...": a blank after every fifth character.
QString CellModemSIMDisplay(const QString& sim);

// Wakes a MaxStream radio on the direct port: its command-mode sequence, "ATFH", then "ATCN" to leave command
// mode; a first answer holding '*' means the logger is reachable already. `pause` waits the radio's guard
// times (default: the real 1200 ms). False with `error` set when the radio or the logger did not answer.
bool WakeMaxstream(TLoggerHWInterface& link, QString& error, const std::function<void(int ms)>& pause = {});

} // namespace tarvik::link
