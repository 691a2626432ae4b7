#include "link/LoggerHeader.h"

#include "platform/TextFile.h"

#include <QJsonArray>

namespace tarvik::link {

namespace {
// Bit i of b, counting from 0 at the least significant bit.
bool Bit(uint8_t b, int i) { return (b >> i) & 1; }
// Reads h[at] as the high byte and h[at + 1] as the low byte, so bytes 0x01 0x2C give 300.
uint16_t Be16(const TLoggerHeader& h, int at) { return static_cast<uint16_t>((h[at] << 8) | h[at + 1]); }

// In double precision the two bytes form a 0-32767 count, so msb 0x40, lsb 0x00 on the 2.5 V range
// gives 16384 × 2.5 / 32767 ≈ 1.25 V. Otherwise only lsb is used as a 0-127 count and msb is
// ignored.
double Reading(uint8_t msb, uint8_t lsb, double scale, bool doublePrecision) {
    return doublePrecision ? (msb * 256 + lsb) * scale / 32767.0 : lsb * scale / 127.0;
}

// Packs count flags starting at firstChannel into one byte with firstChannel in bit 0, the inverse
// of reading a channel byte with Bit. The caller must keep firstChannel + count - 1 within the
// array.
uint8_t BitsOf(const std::array<bool, kMaxChannels + 1>& a, int firstChannel, int count = 8) {
    uint8_t b = 0;
    for (int i = 0; i < count; ++i)
        if (a[firstChannel + i]) b |= static_cast<uint8_t>(1u << i);
    return b;
}
}  // namespace

// VD and RB are checked before the multiplexer flags, so their fixed counts win even when MUXOK is
// set.
int TDecodedLoggerHeader::ChannelCount() const {
    if (IsVDLogger) return 25;
    if (IsRBLogger) return 11;
    return MultiplexorEnabled || MUXOK ? 16 : 8;
}

void QKDecodeLoggerHeader(const TLoggerHeader& h, TDecodedLoggerHeader& d) {
    d.UnitNumber = h[0];
    d.UnitDescription.clear();
    // Bytes 1-11 become the description. Spaces, control codes and 0x7F are each replaced by a
    // space, so the text is always 11 characters.
    for (int i = 1; i <= 11; ++i) d.UnitDescription += (h[i] <= 0x20 || h[i] == 0x7F) ? QChar(' ') : QChar(h[i]);
    d.MemoryFull = Bit(h[12], 0);
    d.MemoryOutOfSync = Bit(h[12], 7);
    d.LastRecording = {h[13], h[14], h[15]};
    d.AnalogsEnabled = Bit(h[16], 0);
    d.AccumEnabled = Bit(h[16], 1);
    d.StrobeEnabled = Bit(h[16], 2);
    d.StrobeAccumEnabled = Bit(h[16], 3);
    d.ParallelsEnabled = Bit(h[16], 4);
    // A two-bit code from 0 to 3, taken from bits 5 and 6.
    d.RecordingMode = (h[16] >> 5) & 3;
    d.AutoAlert = Bit(h[16], 5);
    d.SnapShotModeEnabled = Bit(h[16], 6);
    d.StopOnMemFull = Bit(h[16], 7);
    d.StartMode = h[17] & 3;
    d.MUXOK = Bit(h[17], 7);
    d.SampleRate = {h[18], h[19], h[20]};
    d.AnalogExcept = Bit(h[21], 0);
    d.ParallelExcept = Bit(h[21], 1);
    d.StrobeExcept = Bit(h[21], 2);
    d.Minimum = Bit(h[21], 3);
    d.Maximum = Bit(h[21], 4);
    d.Average = Bit(h[21], 5);
    d.ROMVer40 = Bit(h[21], 6);

    // The top two bits of byte 21 select the model: 0 and 3 mean Kano, 1 means RB and 2 means VD.
    // big marks the two models whose header carries the extra channel bytes.
    const int model = h[21] >> 6;
    d.IsKano = model == 0 || model == 3;
    d.IsRBLogger = model == 1;
    d.IsVDLogger = model == 2;
    d.IsUnknownLogger = model == 1 || model == 2;
    const bool big = d.IsRBLogger || d.IsVDLogger;

    // Cleared first so that channels 9-25 stay false for an 8-channel model instead of keeping
    // values from an earlier decode into the same object.
    d.ExceptionChannels.fill(false);
    for (int i = 0; i < 8; ++i) d.ExceptionChannels[1 + i] = Bit(h[22], i);
    if (big) {
        for (int i = 0; i < 8; ++i) {
            d.ExceptionChannels[9 + i] = Bit(h[100], i);
            d.ExceptionChannels[17 + i] = Bit(h[101], i);
        }
        d.ExceptionChannels[25] = Bit(h[102], 0);
    }

    d.ExceptionMode = h[23] & 3;
    d.WarmUp = h[23] & 0x7C;
    d.DoublePrecision = Bit(h[23], 7);
    // Each 16-bit setting is split across the header, with the high byte in 24 or 25 and the low
    // byte in 64 or 65.
    d.AnalogExceptValue = h[24] * 256 + h[64];
    d.AnalogWindowSize = h[25] * 256 + h[65];

    // These two arrays are cleared because VD sets only AnalogActive channels 9-25 and RB only
    // channels 9-11 below; any channel left unset must read false.
    d.Analog5VoltScale.fill(false);
    d.AnalogActive.fill(false);
    for (int i = 0; i < 8; ++i) {
        d.Analog5VoltScale[1 + i] = Bit(h[26], i);
        d.AnalogActive[1 + i] = Bit(h[27], i);
        d.AccumActive[1 + i] = Bit(h[28], i);
    }
    if (d.IsVDLogger) {
        for (int i = 0; i < 8; ++i) {
            d.AnalogActive[9 + i] = Bit(h[103], i);
            d.AnalogActive[17 + i] = Bit(h[104], i);
        }
        d.AnalogActive[25] = Bit(h[105], 0);
    } else if (d.IsRBLogger) {
        for (int i = 0; i < 3; ++i) d.AnalogActive[9 + i] = Bit(h[103], i);
    }

    d.ParallelModeNormal = Bit(h[29], 0);
    d.ParallelMode50MSec = Bit(h[29], 1);
    d.ParallelModeOverflowEnable = Bit(h[29], 2);
    d.ParallelModeCompliment = Bit(h[29], 3);
    d.AccumOverflow = Bit(h[29], 4);
    d.AUXOn = Bit(h[29], 6);
    d.ParallelMUX = Bit(h[29], 7);
    // The strobe count is 4 bytes when overflow is on and accumulators 6, 7 and 8 are all active,
    // 2 when accumulator 8 is active, and otherwise 1. It is always 1 unless strobe and strobe
    // accumulation are both enabled.
    if (d.StrobeEnabled && d.StrobeAccumEnabled) {
        if (d.AccumOverflow && d.AccumActive[8] && d.AccumActive[7] && d.AccumActive[6])
            d.BytesOfStrobeCount = 4;
        else if (d.AccumActive[8])
            d.BytesOfStrobeCount = 2;
        else
            d.BytesOfStrobeCount = 1;
    } else {
        d.BytesOfStrobeCount = 1;
    }

    d.DoneSnapshotRun = Bit(h[30], 4);
    // The top three bits hold readings per wakeup minus one, so codes 0 to 7 give 1 to 8.
    d.ReadingsPerWakeup = static_cast<uint8_t>((h[30] >> 5) + 1);
    // The low three bits are a code that ReadingsPerSecondFromCode turns into a rate.
    d.ReadingsPerSecond = ReadingsPerSecondFromCode(h[30] & 7);
    // Memory size is stored in 256-byte pages, minus one: 0 gives 256 and 255 gives 65536.
    d.MaxRAM = (h[31] + 1) * 256;
    for (int i = 0; i < 8; ++i) {
        d.AccumReading[1 + i] = h[32 + i];
        d.ParallelReading[1 + i] = Bit(h[41], i);
    }
    d.StrobeAccumReading = h[40];
    // A raw 127 yields exactly MainBatteryCoef volts and 0 yields 0; the AUX line below scales the
    // same way.
    d.MainBatteryVolt = h[42] / 127.0 * MainBatteryCoef;
    d.AUXBatteryVolt = h[43] / 127.0 * AUXBatteryCoef;
    d.MemStartPointer = Be16(h, 44);
    d.MemStopPointer = Be16(h, 46);

    // Channels 1-8 take their raw pairs from bytes 48-63, two bytes per channel. A channel uses
    // the 5 V range when its scale bit is set and 2.5 V otherwise.
    for (int i = 0; i < 8; ++i)
        d.AnalogReading[1 + i] =
            Reading(h[48 + 2 * i], h[49 + 2 * i], d.Analog5VoltScale[1 + i] ? 5.0 : 2.5, d.DoublePrecision);
    // The extra channels of the larger models always use the 2.5 V range.
    const int extra = d.IsVDLogger ? 17 : d.IsRBLogger ? 3 : 0;
    // VD reads 17 pairs from bytes 106-139 for channels 9-25; RB reads 3 pairs from bytes 106-111
    // for channels 9-11.
    for (int i = 0; i < extra; ++i)
        d.AnalogReading[9 + i] = Reading(h[106 + 2 * i], h[107 + 2 * i], 2.5, d.DoublePrecision);

    d.MinDelay = Be16(h, 80);
    d.MinCount = Be16(h, 82);
    d.MaxDelay = Be16(h, 84);
    d.MaxCount = Be16(h, 86);
    d.AvgDelay = Be16(h, 88);
    d.AvgCount = Be16(h, 90);
    // Computed from the raw byte after SnapShotModeEnabled is known, so snapshot mode turns the
    // multiplexer off whatever bit 5 says.
    d.MultiplexorEnabled = Bit(h[30], 5) && !d.SnapShotModeEnabled;

    if (big) {
        d.MajorVersion = h[155] & 0x0F;
        d.MinorVersion = h[156] & 0x0F;
        // From major version 4 on, the high nibbles of bytes 155 and 156 form a high byte and byte
        // 154 the low byte. For example, 0x14, 0x23 and 5 give major 4, minor 3 and release 0x12 ×
        // 256 + 5 = 4613.
        d.ReleaseVersion = d.MajorVersion >= 4 ? ((h[155] & 0xF0) | (h[156] >> 4)) * 256 + h[154] : 0;
        d.TotalSectors = h[157];
        d.StartSector = h[65];
        d.CurrentSector = h[66];
        // A big logger that reports both sectors as 0 is treated like a small one, with a single
        // sector.
        if (d.StartSector == 0 && d.CurrentSector == 0) d.StartSector = d.CurrentSector = d.TotalSectors = 1;
    } else {
        d.StartSector = d.CurrentSector = d.TotalSectors = 1;
        // -1 marks a version that a small logger's header cannot report.
        d.MajorVersion = d.MinorVersion = d.ReleaseVersion = -1;
    }
}

// Starts from a default-constructed header, so fields the bytes do not carry hold their defaults
// rather than stale values.
TDecodedLoggerHeader QKDecodeLoggerHeader(const TLoggerHeader& HeaderAsBytes) {
    TDecodedLoggerHeader d;
    QKDecodeLoggerHeader(HeaderAsBytes, d);
    return d;
}

// Each DAT line is the value of one header byte, numbered as in QKInsertDatFile (line l from 0 to
// 14 is byte 16 + l, and so on). Lines with no field to fill, such as 15 and 44-47, stay 0.
void QKMakeDatFromDecodedHeader(QStringList& dat, const TDecodedLoggerHeader& D) {
    const bool big = D.IsRBLogger || D.IsVDLogger;
    std::array<int, 64> line{};
    const bool exception = D.RecordingMode != 0 && D.RecordingMode != 2;

    // Accumulators 1-8 go in bits 0-7. Bit 7, or bits 5-7, are then added to encode a 2- or 4-byte
    // strobe count, matching the rule the decoder uses for BytesOfStrobeCount. The mask keeps the
    // sum one byte.
    int l12 = BitsOf(D.AccumActive, 1);
    if (D.StrobeEnabled) {
        if (D.BytesOfStrobeCount == 2) l12 += 0x80;
        else if (D.BytesOfStrobeCount == 4) l12 += 0xE0;
    }
    l12 &= 0xFF;

    // Analog logging is flagged when the global switch or any channel up to 25 is active.
    bool anyAnalog = D.AnalogsEnabled;
    for (int c = 1; c <= kMaxChannels; ++c) anyAnalog = anyAnalog || D.AnalogActive[c];
    int l0 = 0;
    if (anyAnalog) l0 |= 0x01;
    // Accumulation is flagged for strobe accumulation or for any active accumulator.
    if ((D.StrobeEnabled && D.AccumEnabled) || l12 != 0) l0 |= 0x02;
    if (D.StrobeEnabled) l0 |= 0x04;
    if (D.StrobeEnabled && D.StrobeAccumEnabled) l0 |= 0x08;
    if (D.ParallelsEnabled) l0 |= 0x10;
    if (D.RecordingMode == 1) l0 |= 0x20;
    else if (D.RecordingMode == 2) l0 |= 0x60;
    if (D.StopOnMemFull) l0 |= 0x80;
    line[0] = l0;

    // Only start modes 1 and 2 are kept; any other value becomes 0.
    int l1 = D.StartMode == 1 ? 1 : D.StartMode == 2 ? 2 : 0;
    if (D.PowerSwitcherDisabled) l1 |= 0x04;
    if (D.VoltageBoosterDisabled) l1 |= 0x08;
    if (D.AutoAlert) l1 |= 0x20;
    line[1] = l1;
    line[2] = D.SampleRate.Hour;
    line[3] = D.SampleRate.Min;
    line[4] = D.SampleRate.Sec;

    int l5 = 0;
    if (exception) {
        if (D.AnalogExcept) l5 |= 0x01;
        if (D.ParallelExcept) l5 |= 0x02;
        if (D.StrobeExcept) l5 |= 0x04;
    }
    if (D.Minimum) l5 |= 0x08;
    if (D.Maximum) l5 |= 0x10;
    if (D.Average) l5 |= 0x20;
    if (D.IsVDLogger) l5 |= 0x80;
    else if (D.IsRBLogger) l5 |= 0x40;
    line[5] = l5;
    line[6] = exception ? BitsOf(D.ExceptionChannels, 1) : 0;
    // Exception modes outside 1-3 become 0. WarmUp is already in its bit-code form, so it is ORed
    // in unchanged.
    int l7 = (D.ExceptionMode >= 1 && D.ExceptionMode <= 3) ? D.ExceptionMode : 0;
    l7 |= D.WarmUp;
    if (D.DoublePrecision) l7 |= 0x80;
    line[7] = l7 & 0xFF;
    line[8] = exception ? (D.AnalogExceptValue >> 8) & 0x7F : 0;
    line[9] = exception ? (D.AnalogWindowSize >> 8) & 0x7F : 0;
    line[10] = BitsOf(D.Analog5VoltScale, 1);
    line[11] = BitsOf(D.AnalogActive, 1);
    line[12] = l12;
    int l13 = 0;
    // Bit 0 is set unless parallel exceptions are on in recording mode 1, and the multiplexer
    // forces it on.
    if (!(D.RecordingMode == 1 && D.ParallelExcept) || D.MultiplexorEnabled) l13 |= 0x01;
    if (D.StrobeEnabled && D.StrobeAccumEnabled) l13 |= 0x04;
    if (D.AccumOverflow) l13 |= 0x10;
    if (D.ParallelMUX) l13 |= 0x80;
    line[13] = l13;
    line[14] = D.MultiplexorEnabled ? 0x20 : 0;
    if (exception) {
        line[17] = D.AnalogWindowSize & 0xFF;
        line[19] = D.AnalogExceptValue & 0xFF;
    }
    const int32_t counts[6] = {D.MinDelay, D.MinCount, D.MaxDelay, D.MaxCount, D.AvgDelay, D.AvgCount};
    for (int i = 0; i < 6; ++i) {
        line[32 + 2 * i] = counts[i] > 255 ? (counts[i] >> 8) & 0xFF : 0;
        line[33 + 2 * i] = counts[i] & 0xFF;
    }
    if (big) {
        if (exception) {
            line[52] = BitsOf(D.ExceptionChannels, 9);
            line[53] = BitsOf(D.ExceptionChannels, 17);
            line[54] = D.ExceptionChannels[25] ? 1 : 0;
        }
        line[55] = BitsOf(D.AnalogActive, 9);
        line[56] = BitsOf(D.AnalogActive, 17);
        line[57] = D.AnalogActive[25] ? 1 : 0;
    }
    dat.clear();
    // Small loggers get 48 lines, so the extra channel lines are never produced for them.
    const int n = big ? 64 : 48;
    for (int i = 0; i < n; ++i) dat << QString::number(line[i]);
}

bool QKExtractDatFile(const TLoggerHeader& h, int& myLoggerNumber, QString& myLoggerDescription,
                      QStringList& dat) {
    dat.clear();
    for (int b = 16; b <= 30; ++b) dat << QString::number(h[b]);
    dat << "0";
    for (int b = 64; b <= 91; ++b) dat << QString::number(h[b]);
    for (int i = 0; i < 4; ++i) dat << "0";
    for (int b = 96; b <= 111; ++b) dat << QString::number(h[b]);
    myLoggerNumber = h[0];
    QString desc;
    for (int i = 1; i <= 11; ++i) desc += QChar(h[i]);
    // Trim spaces and control characters at both ends only.
    qsizetype a = 0, e = desc.size();
    while (a < e && desc[a].unicode() <= 0x20) ++a;
    while (e > a && desc[e - 1].unicode() <= 0x20) --e;
    myLoggerDescription = desc.mid(a, e - a);
    return true;
}

bool QKInsertDatFile(const QStringList& dat, TLoggerHeader& h) {
    auto store = [&](int lineIndex, int byteIndex) {
        if (lineIndex >= dat.size()) return false;
        bool ok = false;
        const int v = dat[lineIndex].trimmed().toInt(&ok);
        if (!ok) return false;
        h[byteIndex] = static_cast<uint8_t>(v & 0xFF);
        return true;
    };
    for (int l = 0; l <= 14; ++l)
        if (!store(l, 16 + l)) return false;
    for (int l = 16; l <= 31; ++l)
        if (!store(l, 64 + l - 16)) return false;
    for (int l = 32; l <= 43; ++l)
        if (!store(l, 80 + l - 32)) return false;
    if (dat.size() >= 64)
        for (int l = 48; l <= 63; ++l)
            if (!store(l, 96 + l - 48)) return false;
    return true;
}

bool LoadDatFile(const QString& fileName, QStringList& lines, QString* error) {
    return platform::ReadTextLines(fileName, lines, error);
}

bool SaveDatFile(const QString& fileName, const QStringList& lines, QString* error) {
    return platform::WriteTextLines(fileName, lines, error);
}

QJsonObject ToJson(const TDecodedLoggerHeader& d) {
    // Lists elements 1..n of a channel array, skipping the unused element 0.
    auto bools = [](const auto& a, int n) {
        QJsonArray arr;
        for (int i = 1; i <= n; ++i) arr.append(static_cast<bool>(a[i]));
        return arr;
    };
    auto time = [](const TKanoTimeReading& t) { return QJsonObject{{"Hour", t.Hour}, {"Min", t.Min}, {"Sec", t.Sec}}; };
    // Any model with more than 8 channels, including a multiplexed 16-channel logger, exports all
    // 25 channel entries.
    const int n = d.ChannelCount() > 8 ? kMaxChannels : 8;
    QJsonArray readings, accum;
    for (int i = 1; i <= n; ++i) readings.append(d.AnalogReading[i]);
    for (int i = 1; i <= 8; ++i) accum.append(d.AccumReading[i]);
    return QJsonObject{
        {"UnitNumber", d.UnitNumber},
        {"UnitDescription", d.UnitDescription},
        {"MemoryFull", d.MemoryFull},
        {"MemoryOutOfSync", d.MemoryOutOfSync},
        {"LastRecording", time(d.LastRecording)},
        {"AnalogsEnabled", d.AnalogsEnabled},
        {"AccumEnabled", d.AccumEnabled},
        {"StrobeEnabled", d.StrobeEnabled},
        {"StrobeAccumEnabled", d.StrobeAccumEnabled},
        {"ParallelsEnabled", d.ParallelsEnabled},
        {"RecordingMode", d.RecordingMode},
        {"AutoAlert", d.AutoAlert},
        {"SnapShotModeEnabled", d.SnapShotModeEnabled},
        {"StopOnMemFull", d.StopOnMemFull},
        {"StartMode", d.StartMode},
        {"MUXOK", d.MUXOK},
        {"SampleRate", time(d.SampleRate)},
        {"AnalogExcept", d.AnalogExcept},
        {"ParallelExcept", d.ParallelExcept},
        {"StrobeExcept", d.StrobeExcept},
        {"Minimum", d.Minimum},
        {"Maximum", d.Maximum},
        {"Average", d.Average},
        {"ROMVer40", d.ROMVer40},
        {"MajorVersion", d.MajorVersion},
        {"MinorVersion", d.MinorVersion},
        {"ReleaseVersion", d.ReleaseVersion},
        {"IsKano", d.IsKano},
        {"IsRBLogger", d.IsRBLogger},
        {"IsVDLogger", d.IsVDLogger},
        {"IsUnknownLogger", d.IsUnknownLogger},
        {"ExceptionChannels", bools(d.ExceptionChannels, n)},
        {"ExceptionMode", d.ExceptionMode},
        {"WarmUp", d.WarmUp},
        {"DoublePrecision", d.DoublePrecision},
        {"AnalogExceptValue", d.AnalogExceptValue},
        {"AnalogWindowSize", d.AnalogWindowSize},
        {"Analog5VoltScale", bools(d.Analog5VoltScale, n)},
        {"AnalogActive", bools(d.AnalogActive, n)},
        {"AccumActive", bools(d.AccumActive, 8)},
        {"ParallelModeNormal", d.ParallelModeNormal},
        {"ParallelMode50MSec", d.ParallelMode50MSec},
        {"ParallelModeOverflowEnable", d.ParallelModeOverflowEnable},
        {"ParallelModeCompliment", d.ParallelModeCompliment},
        {"ParallelMUX", d.ParallelMUX},
        {"AUXOn", d.AUXOn},
        {"AccumOverflow", d.AccumOverflow},
        {"DoneSnapshotRun", d.DoneSnapshotRun},
        {"ReadingsPerWakeup", d.ReadingsPerWakeup},
        {"ReadingsPerSecond", d.ReadingsPerSecond},
        {"MaxRAM", d.MaxRAM},
        {"AccumReading", accum},
        {"StrobeAccumReading", d.StrobeAccumReading},
        {"ParallelReading", bools(d.ParallelReading, 8)},
        {"MainBatteryVolt", d.MainBatteryVolt},
        {"AUXBatteryVolt", d.AUXBatteryVolt},
        {"MemStartPointer", d.MemStartPointer},
        {"MemStopPointer", d.MemStopPointer},
        {"AnalogReading", readings},
        {"MultiplexorEnabled", d.MultiplexorEnabled},
        {"MinDelay", d.MinDelay},
        {"MinCount", d.MinCount},
        {"MaxDelay", d.MaxDelay},
        {"MaxCount", d.MaxCount},
        {"AvgDelay", d.AvgDelay},
        {"AvgCount", d.AvgCount},
        {"StartSector", d.StartSector},
        {"CurrentSector", d.CurrentSector},
        {"TotalSectors", d.TotalSectors},
        {"BytesOfStrobeCount", d.BytesOfStrobeCount},
    };
}

}  // namespace tarvik::link
