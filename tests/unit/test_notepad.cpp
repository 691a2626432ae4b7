/*
 * Checks the byte codecs that store a TQKSensorFormat in one 512-byte notepad or across three, and
 * the UTC offset codes and number encodings they rely on. SampleFormat builds a format with three
 * distinct calibrations, library units on two channels and service dates. Each round-trip test
 * encodes it, checks the marker byte and XOR checksum, then decodes into a fresh format and
 * compares field by field. The single notepad shares at most eight calibrations among sixteen
 * channels, while the three-notepad form carries 23 channels with exact coefficients. Failing
 * encodes and decodes are checked through their return codes and through fields left unchanged.
 */
#include "data/NotepadCodec.h"
#include "data/SensorFormat.h"
#include "data/UtcOffset.h"

#include <QDateTime>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <memory>

using namespace tarvik::data;

namespace {

using Pad = std::array<uint8_t, 512>;

// Builds the format shared by the round-trip tests. Channels 3 and 4 share one logarithmic
// calibration and differ only in AssignedUnitIndex. The auxiliary battery date is empty, which the
// decode check of the main battery month relies on.
std::unique_ptr<TQKSensorFormat> SampleFormat() {
    auto f = std::make_unique<TQKSensorFormat>();
    f->LoggerSerialNumber = "QK-000123";
    f->UTCTimeOffset = "+05:30";
    f->CalibrationDate = "04/25";
    f->CalibrationExpires = true;
    f->MemoryBatteryExpiry = "11/30";
    f->MainBatteryExpiry = "01/28";
    f->MainBatteryExpires = true;
    f->AuxiliaryBatteryExpiry = "";
    f->Latitude = 62.5;
    f->Longitude = -114.25;
    f->Elevation = 180;
    for (int k = 1; k <= 25; ++k) {
        TQKSensor& s = *f->Channel[size_t(k)];
        s.Name = QStringLiteral("Ch%1").arg(k);
        s.coef = {0.5 * k, 40, 0, 0, 0, 0};  // coef[0] differs: still one calibration
        s.EngUnit = "kPa";
    }
    // A thermistor calibration with library units on channels 3 and 4, a third one on channel 16.
    for (int k : {3, 4}) {
        TQKSensor& s = *f->Channel[size_t(k)];
        s.coef = {420.1, -69.5, 3.59, -0.0762, 0, 0};
        s.Logarithmic = true;
        s.Resistance = 10000;
        s.Excitation = 2.5;
        s.BaseDimensionIndex = 0;
        s.BaseUnitIndex = 0;
        s.AssignedUnitIndex = k == 3 ? 0 : 1;
    }
    // Changing one coefficient is enough to make channel 16 a third calibration.
    f->Channel[16]->coef[2] = 0.125;
    f->Strobe->Name = "Rain gauge";
    f->Strobe->coef = {0, 0.2, 0, 0, 0, 0};
    f->Strobe->EngUnit = "mm";
    return f;
}

// XOR over bytes from..to inclusive. The single notepad keeps this in byte 511 over bytes 0..510,
// and each of the three notepads keeps it over bytes 1..510.
uint8_t Xor(const Pad& p, int from, int to) {
    uint8_t x = 0;
    for (int i = from; i <= to; ++i) x ^= p[size_t(i)];
    return x;
}

}  // namespace

// Codes are 127 plus the offset in quarter hours: +05:30 is 22 quarters, giving 149, and -05:00
// gives 127 − 20 = 107. "0530", "" and " - : " give 255 and still set ok; only "ab:cd" fails,
// returning -1.
TEST(UtcOffset, TextToCode) {
    struct Case {
        const char* text;
        int code;
    };
    for (const Case& c : {Case{"+05:30", 149}, Case{"-05:00", 107}, Case{"+00:00", 127}, Case{"-00:15", 126},
                          Case{"0530", 255}, Case{"", 255}, Case{" - : ", 255}, Case{"5:45", 150}, Case{"-12:00", 79},
                          Case{"+14:00", 183}, Case{":30", 129}}) {
        SCOPED_TRACE(c.text);
        bool ok = false;
        EXPECT_EQ(GetUTCOffsetValueFromTextString(c.text, &ok), c.code);
        EXPECT_TRUE(ok);
    }
    bool ok = true;
    EXPECT_EQ(GetUTCOffsetValueFromTextString("ab:cd", &ok), -1);
    EXPECT_FALSE(ok);
}

// Decoding clamps: 200 reads as +14:00 and 60 as -12:00, while 254 reads as +00:00 and 255 as
// empty text. Days are the offset hours divided by 24.
TEST(UtcOffset, CodeToTextAndDays) {
    struct Case {
        int code;
        const char* text;
        double days;
    };
    for (const Case& c : {Case{149, "+05:30", 5.5 / 24}, Case{126, "-00:15", -0.25 / 24}, Case{200, "+14:00", 14.0 / 24},
                          Case{60, "-12:00", -0.5}, Case{254, "+00:00", 0}, Case{255, "", 0}, Case{107, "-05:00", -5.0 / 24},
                          Case{127, "+00:00", 0}}) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(GetUTCOffsetStringFromValue(c.code), c.text);
        EXPECT_DOUBLE_EQ(GetUTCOffsetInDaysFromValue(c.code), c.days);
    }
}

// The POSIX zone "XST3" lies three hours west, so the bias is +180 minutes and the code is 127 −
// 12 = 115; "YST-5:30" gives −330 and 149. The previous TZ is restored and tzset rerun, because
// the setting holds for the whole process and would carry into later tests.
TEST(UtcOffset, ComputerBiasFollowsTheSystemZone) {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "XST3");  // three hours west of UTC, no daylight saving
    tzset();
    EXPECT_EQ(GetTimeZoneBias(), 180);
    EXPECT_EQ(GetComputerUTCOffsetValue(), 115);
    qputenv("TZ", "YST-5:30");
    tzset();
    EXPECT_EQ(GetTimeZoneBias(), -330);
    EXPECT_EQ(GetComputerUTCOffsetValue(), 149);
    if (saved.isEmpty())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    EXPECT_EQ(GetTimeZoneBias(), -QDateTime::currentDateTime().offsetFromUtc() / 60);
}

// Values are written big-endian in IEEE form. 1e300 overflows a single to infinity, and NaN stays
// NaN. ResistanceExcitationCode gives 0xFF for pairs it has no code for, such as 4700 with 3.3.
TEST(NotepadNumbers, BigEndianIeeeBytes) {
    uint8_t b[8];
    SingleToBytesForNotepad(1.0, b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 4), (std::vector<uint8_t>{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(BytesToSingleForNotepad(b), 1.0);
    DoubleToBytesForNotepad(1.0, b);
    EXPECT_EQ(std::vector<uint8_t>(b, b + 8), (std::vector<uint8_t>{0x3F, 0xF0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(BytesToDoubleForNotepad(b), 1.0);
    SingleToBytesForNotepad(1e300, b);
    EXPECT_TRUE(std::isinf(BytesToSingleForNotepad(b)));
    SingleToBytesForNotepad(std::nan(""), b);
    EXPECT_TRUE(std::isnan(BytesToSingleForNotepad(b)));
    EXPECT_EQ(ResistanceExcitationCode(9901, 2.5), 0x00);
    EXPECT_EQ(ResistanceExcitationCode(10000, 5.0), 0x11);
    EXPECT_EQ(ResistanceExcitationCode(4700, 3.3), 0xFF);
}

TEST(SingleNotepad, RoundTripSharesCalibrations) {
    auto f = SampleFormat();
    Pad pad;
    ASSERT_EQ(f->EncodeToNotepad(pad.data()), 0);
    EXPECT_EQ(pad[0], 1);
    EXPECT_EQ(pad[511], Xor(pad, 0, 510));
    // Channels 1, 2, 5..15 share calibration 1; 3 and 4 calibration 2; 16 calibration 3.
    uint64_t packed = 0;
    // Bytes 1..6 form a little-endian 48-bit word with a 3-bit calibration index per channel,
    // channel 1 in the lowest bits; an index of 0 means calibration 1.
    for (int i = 0; i < 6; ++i) packed |= uint64_t(pad[size_t(1 + i)]) << (8 * i);
    for (int ch = 1; ch <= 16; ++ch)
        EXPECT_EQ((packed >> (3 * (ch - 1))) & 7, ch == 3 || ch == 4 ? 1u : ch == 16 ? 2u : 0u) << ch;
    // Byte 199 follows the eight 24-byte calibration slots at 7..198 and holds one logarithmic bit
    // per calibration, so calibration 2 sets bit 1.
    EXPECT_EQ(pad[199], 0x02) << "calibration 2 is logarithmic";
    // Bytes 491..510 are space-filled, and byte 478 holds the offset code, 149 for +05:30.
    for (int i = 491; i <= 510; ++i) EXPECT_EQ(pad[size_t(i)], ' ');
    EXPECT_EQ(pad[478], 149);

    // The decoder writes only channels 1..16, so channel 20 keeps the name set before decoding.
    auto d = std::make_unique<TQKSensorFormat>();
    d->Channel[20]->Name = "untouched";
    ASSERT_EQ(d->DecodeFromNotepad(pad.data()), 0);
    EXPECT_EQ(d->Channel[20]->Name, "untouched");
    // Decoded names also fill FileName, and coefficients come back at single precision. A unit
    // text survives only when no library dimension is set. Resistance comes back only for the
    // logarithmic channels, and excitation reads 2.5 on every channel here.
    for (int ch = 1; ch <= 16; ++ch) {
        SCOPED_TRACE(ch);
        const TQKSensor& a = *f->Channel[size_t(ch)];
        const TQKSensor& b = *d->Channel[size_t(ch)];
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.FileName, a.Name);
        EXPECT_EQ(b.coef[0], float(a.coef[0]));
        for (int k = 1; k <= 5; ++k) EXPECT_EQ(b.coef[size_t(k)], double(float(a.coef[size_t(k)])));
        EXPECT_EQ(b.Logarithmic, a.Logarithmic);
        EXPECT_EQ(b.BaseDimensionIndex, a.BaseDimensionIndex);
        EXPECT_EQ(b.AssignedUnitIndex, a.AssignedUnitIndex) << "each channel keeps its own assigned unit";
        EXPECT_EQ(b.EngUnit, a.BaseDimensionIndex == kNoIndex ? a.EngUnit : "");
        EXPECT_EQ(b.Resistance, a.Logarithmic ? 10000 : 0);
        EXPECT_EQ(b.Excitation, 2.5);
    }
    EXPECT_EQ(d->Strobe->Name, "Rain gauge");
    EXPECT_EQ(d->Strobe->EngUnit, "mm");
    EXPECT_EQ(d->Strobe->coef[1], double(0.2f));
    EXPECT_EQ(d->LoggerSerialNumber, "QK-000123");
    EXPECT_EQ(d->UTCTimeOffset, "+05:30");
    EXPECT_EQ(d->CalibrationDate, "04/25");
    EXPECT_TRUE(d->CalibrationExpires);
    EXPECT_EQ(d->MemoryBatteryExpiry, "11/30");
    EXPECT_EQ(d->MainBatteryExpiry, "01/28") << "an empty auxiliary date leaves the shared byte's main month alone";
    EXPECT_TRUE(d->MainBatteryExpires);
    EXPECT_EQ(d->AuxiliaryBatteryExpiry, "");
    EXPECT_EQ(d->Latitude, 62.5);
    EXPECT_EQ(d->Longitude, -114.25);
}

TEST(SingleNotepad, EdgeCases) {
    // All sixteen channels alike: calibration 1 eight times, every channel number 1.
    auto same = std::make_unique<TQKSensorFormat>();
    Pad pad;
    ASSERT_EQ(same->EncodeToNotepad(pad.data()), 0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(pad[size_t(i)], 0);
    // Slots start at byte 7 and are 24 bytes apart; each unused slot repeats slot 1.
    for (int c = 1; c < 8; ++c)
        EXPECT_TRUE(std::equal(pad.begin() + 7, pad.begin() + 31, pad.begin() + 7 + 24 * c)) << c;

    // Nine distinct calibrations do not fit.
    auto nine = std::make_unique<TQKSensorFormat>();
    for (int ch = 1; ch <= 9; ++ch) nine->Channel[size_t(ch)]->coef[1] = ch;
    // Return code 2 leaves the whole notepad as spaces rather than half written.
    EXPECT_EQ(nine->EncodeToNotepad(pad.data()), 2);
    EXPECT_TRUE(std::all_of(pad.begin(), pad.end(), [](uint8_t b) { return b == ' '; }));

    // Channels with different unit texts keep their own unit.
    auto units = std::make_unique<TQKSensorFormat>();
    units->Channel[1]->EngUnit = "kPa";
    units->Channel[2]->EngUnit = "psi";
    units->Channel[3]->EngUnit = "V";
    ASSERT_EQ(units->EncodeToNotepad(pad.data()), 0);
    auto back = std::make_unique<TQKSensorFormat>();
    ASSERT_EQ(back->DecodeFromNotepad(pad.data()), 0);
    EXPECT_EQ(back->Channel[1]->EngUnit, "kPa");
    EXPECT_EQ(back->Channel[2]->EngUnit, "psi");
    EXPECT_EQ(back->Channel[3]->EngUnit, "V");

    // Odd resistance and excitation; no service dates; no offset.
    auto odd = std::make_unique<TQKSensorFormat>();
    for (int ch = 1; ch <= 16; ++ch) {
        odd->Channel[size_t(ch)]->Resistance = 4700;
        odd->Channel[size_t(ch)]->Excitation = 3.3;
    }
    ASSERT_EQ(odd->EncodeToNotepad(pad.data()), 0);
    ASSERT_EQ(back->DecodeFromNotepad(pad.data()), 0);
    // A resistance and excitation pair with no code decodes as resistance 0 and excitation 2.5.
    // Empty dates and an empty offset stay empty.
    EXPECT_EQ(back->Channel[1]->Resistance, 0);
    EXPECT_EQ(back->Channel[1]->Excitation, 2.5);
    EXPECT_EQ(back->CalibrationDate, "");
    EXPECT_EQ(back->UTCTimeOffset, "");

    odd->UTCTimeOffset = "x:y";
    // An offset text that does not parse makes the encode return 4.
    EXPECT_EQ(odd->EncodeToNotepad(pad.data()), 4);
}

// A blank notepad returns 2, and a single flipped bit is caught by the checksum and returns 3.
// Neither rejected decode changes the format's fields.
TEST(SingleNotepad, RejectsForeignOrDamagedNotepads) {
    auto f = SampleFormat();
    Pad pad;
    ASSERT_EQ(f->EncodeToNotepad(pad.data()), 0);
    auto d = std::make_unique<TQKSensorFormat>();
    d->LoggerSerialNumber = "before";

    Pad blank;
    blank.fill(' ');
    EXPECT_EQ(d->DecodeFromNotepad(blank.data()), 2);
    Pad damaged = pad;
    damaged[300] ^= 0x40;
    EXPECT_EQ(d->DecodeFromNotepad(damaged.data()), 3);
    EXPECT_EQ(d->LoggerSerialNumber, "before");
    EXPECT_EQ(d->Channel[1]->Name, "");
}

// Each of the three notepads carries marker 2 and its own checksum over bytes 1..510. The listing
// is 23 rows of 63 bytes, each byte written as two hex digits and a space.
TEST(ThreeNotepads, RoundTripIsExact) {
    auto f = SampleFormat();
    f->Channel[7]->Excitation = 5.0;
    f->Channel[8]->Excitation = 3.3;
    f->Channel[20]->Logarithmic = true;
    f->Channel[24]->AssignedUnitIndex = 7;
    Pad p1, p2, p3;
    QStringList lines;
    ASSERT_EQ(f->EncodeTo3Notepads(p1.data(), p2.data(), p3.data(), &lines), 0);
    for (const Pad* p : {&p1, &p2, &p3}) {
        EXPECT_EQ((*p)[0], 2);
        EXPECT_EQ((*p)[511], Xor(*p, 1, 510));
    }
    ASSERT_EQ(lines.size(), 23);
    EXPECT_EQ(lines[0].size(), 63 * 3);
    EXPECT_TRUE(lines[0].startsWith("00 3F E0 00 00 00 00 00 00 40 44 00 ")) << lines[0].toStdString();
    EXPECT_TRUE(lines[2].startsWith("01 ")) << "library units";
    // Stream byte 1472 (logarithmic flags of 1..8) is byte 452 of notepad 3.
    EXPECT_EQ(p3[452], 0x0C);
    EXPECT_EQ(p3[454], 0x08) << "channel 20 in the flags of 17..23";

    auto d = std::make_unique<TQKSensorFormat>();
    ASSERT_EQ(d->DecodeFrom3Notepads(p1.data(), p2.data(), p3.data()), 0);
    // Unlike the single notepad, coefficients come back exactly, and every channel reads Range
    // "2.5V" and order 5.
    for (int ch = 1; ch <= 23; ++ch) {
        SCOPED_TRACE(ch);
        const TQKSensor& a = *f->Channel[size_t(ch)];
        const TQKSensor& b = *d->Channel[size_t(ch)];
        EXPECT_EQ(b.coef, a.coef);
        EXPECT_EQ(b.Name, a.Name);
        EXPECT_EQ(b.Logarithmic, a.Logarithmic);
        EXPECT_EQ(b.AssignedUnitIndex, a.AssignedUnitIndex);
        EXPECT_EQ(b.EngUnit, a.BaseDimensionIndex == kNoIndex ? a.EngUnit : "");
        EXPECT_EQ(b.Range, "2.5V");
        EXPECT_EQ(b.order, 5);
    }
    // Excitation 5.0 survives but 3.3 decodes as 0.0. Channel 25's name comes back while its
    // coef[1] reads 0.
    EXPECT_EQ(d->Channel[7]->Excitation, 5.0);
    EXPECT_EQ(d->Channel[8]->Excitation, 0.0);
    EXPECT_EQ(d->Channel[24]->AssignedUnitIndex, 7);
    EXPECT_EQ(d->Channel[25]->Name, "Ch25");
    EXPECT_EQ(d->Channel[25]->coef[1], 0);
    EXPECT_EQ(d->Strobe->EngUnit, "mm");
    EXPECT_EQ(d->UTCTimeOffset, "+05:30");
    EXPECT_EQ(d->MainBatteryExpiry, "01/28");
    EXPECT_EQ(d->Elevation, 180);

    // A wrong marker in notepad 2 returns 2, and a flipped bit in notepad 3 returns 3.
    Pad bad = p2;
    bad[0] = ' ';
    EXPECT_EQ(d->DecodeFrom3Notepads(p1.data(), bad.data(), p3.data()), 2);
    bad = p3;
    bad[17] ^= 1;
    EXPECT_EQ(d->DecodeFrom3Notepads(p1.data(), p2.data(), bad.data()), 3);
    EXPECT_EQ(d->Channel[7]->Excitation, 5.0) << "unchanged after a rejected notepad";
}
