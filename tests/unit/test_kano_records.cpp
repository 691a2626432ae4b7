// First-generation header records: bit helpers, decoding, encoding, warm-up codes and JSON.
#include "link/KanoRecords.h"

#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>

using namespace tarvik::link;

namespace {

// Zero-filled header that each case then changes.
TKanoPrimaryHeader Blank() { return TKanoPrimaryHeader{}; }

// Views a header as raw bytes so tests can check fields by offset.
uint8_t* Bytes(TKanoPrimaryHeader& h) { return reinterpret_cast<uint8_t*>(&h); }

TEST(KanoRecords, TestBitAndSetBit) {
    struct Case {
        int pos;
        uint8_t data;
        bool test;
        uint8_t set;
    };
    // Positions outside 0..7 test false and SetBit returns 0 for them; inside the range SetBit ORs
    // the bit into data, e.g. pos 3 on 0xF0 gives 0xF8.
    const Case cases[] = {
        {0, 0x01, true, 0x01}, {0, 0x00, false, 0x01}, {7, 0x80, true, 0x80}, {7, 0x7F, false, 0xFF},
        {3, 0xF0, false, 0xF8}, {-1, 0xFF, false, 0x00}, {8, 0xFF, false, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos " << c.pos << " data " << int(c.data));
        EXPECT_EQ(TestBit(c.pos, c.data), c.test);
        EXPECT_EQ(SetBit(c.pos, c.data), c.set);
    }
}

TEST(KanoRecords, RecordLayoutMatchesTheWire) {
    uint8_t wire[81];
    // Byte i holds the value i, so each field below reads back its own offset in the 81-byte
    // record, with XORParity last at 80.
    for (int i = 0; i < 81; ++i) wire[i] = static_cast<uint8_t>(i);
    TKanoPrimaryHeader h;
    std::memcpy(&h, wire, sizeof h);
    EXPECT_EQ(h.LoggerNum, 0);
    // UnitInfo starts at offset 1, so its 11th byte is at offset 11.
    EXPECT_EQ(h.UnitInfo[10], 11);
    EXPECT_EQ(h.LastRecording.Sec, 15);
    EXPECT_EQ(h.SampleRate.Hour, 18);
    EXPECT_EQ(h.MaxRAM, 31);
    EXPECT_EQ(h.LSMemStop, 47);
    EXPECT_EQ(h.Analog[7].LSB, 63);
    EXPECT_EQ(h.SpanAndZero[15], 79);
    EXPECT_EQ(h.XORParity, 80);
}

struct DecodeCase {
    const char* name;
    std::function<void(TKanoPrimaryHeader&)> set;
    std::function<void(const TKanoDecodedPrimaryHeader&)> check;
};

TEST(KanoRecords, DecodeEdgeCases) {
    // Each case changes some fields of a zeroed header, decodes it and checks the decoded fields.
    const DecodeCase cases[] = {
        {"control characters in the description become spaces",
         [](TKanoPrimaryHeader& h) { std::memcpy(h.UnitInfo.data(), "AB\0\x7F" "CD     ", 11); },
         [](const TKanoDecodedPrimaryHeader& d) { EXPECT_EQ(d.UnitDescription, QString("AB  CD     ")); }},
        {"Latin-1 description", [](TKanoPrimaryHeader& h) { std::memcpy(h.UnitInfo.data(), "B\xE4r        ", 11); },
         [](const TKanoDecodedPrimaryHeader& d) { EXPECT_EQ(d.UnitDescription, QString::fromUtf8("Bär        ")); }},
        {"snapshot byte 0xE7", [](TKanoPrimaryHeader& h) { h.SnapshotMode = 0xE7; },
         [](const TKanoDecodedPrimaryHeader& d) {
             // Byte 0xE7 decodes to 8 readings per wakeup at 2 per second with DoneSnapshotRun
             // clear; the 'snapshot byte' encode case checks the way back.
             EXPECT_EQ(d.ReadingsPerWakeup, 8);
             EXPECT_EQ(d.ReadingsPerSecond, 2);
             EXPECT_FALSE(d.DoneSnapshotRun);
         }},
        {"memory size code 0xFF", [](TKanoPrimaryHeader& h) { h.MaxRAM = 0xFF; },
         [](const TKanoDecodedPrimaryHeader& d) { EXPECT_EQ(d.MaxRAM, 65536); }},
        {"memory size code 0", [](TKanoPrimaryHeader&) {}, [](const TKanoDecodedPrimaryHeader& d) { EXPECT_EQ(d.MaxRAM, 256); }},
        {"warm-up code 31", [](TKanoPrimaryHeader& h) { h.ExceptMode = 0x7C; },
         [](const TKanoDecodedPrimaryHeader& d) {
             // 0x7C >> 2 is bit code 31, the 19th entry of the warm-up table, so WarmUp holds the
             // index 19 rather than the code.
             EXPECT_EQ(d.WarmUp, 19);
             EXPECT_EQ(d.ExceptionMode, emGreaterThan);
             EXPECT_FALSE(d.DoublePrecision);
         }},
        {"unsupported warm-up code decodes as 0", [](TKanoPrimaryHeader& h) { h.ExceptMode = 1 << 2 | 0x83; },
         [](const TKanoDecodedPrimaryHeader& d) {
             // 1 << 2 is bit code 1, which has no table entry, so WarmUp is 0 while the other bits
             // of 0x83 still decode.
             EXPECT_EQ(d.WarmUp, 0);
             EXPECT_EQ(d.ExceptionMode, emFixedWindow);
             EXPECT_TRUE(d.DoublePrecision);
         }},
        {"single precision, 2.5 V range",
         [](TKanoPrimaryHeader& h) { h.Analog[0] = {0x55, 127}; },
         [](const TKanoDecodedPrimaryHeader& d) { EXPECT_DOUBLE_EQ(d.AnalogReading[0], 2.5); }},
        {"double precision, 5 V range",
         [](TKanoPrimaryHeader& h) {
             // With bit 7 of ExceptMode set both bytes count; with range byte 0x80, Analog[7]
             // reads on the 5 V range, so 0x7FFF gives 5.0, while Analog[6] stays on 2.5 V.
             h.ExceptMode = 0x80;
             h.AnalogChannelRange = 0x80;
             h.Analog[7] = {0x7F, 0xFF};
             h.Analog[6] = {0x40, 0x00};
         },
         [](const TKanoDecodedPrimaryHeader& d) {
             EXPECT_DOUBLE_EQ(d.AnalogReading[7], 5.0);
             EXPECT_NEAR(d.AnalogReading[6], 1.25, 1e-4);  // channel 7 is on the 2.5 V range
         }},
        {"batteries and pointers",
         [](TKanoPrimaryHeader& h) {
             // The same code 127 decodes to different voltages for the main and the auxiliary
             // battery, so the two use different scales.
             h.CalcValMainBat = 127;
             h.CalcValAuxBat = 127;
             // Each pointer joins its MS and LS bytes: 0x12 and 0x34 give 0x1234.
             h.MSMemStart = 0x12;
             h.LSMemStart = 0x34;
             h.MSMemStop = 0xFF;
             h.LSMemStop = 0x01;
         },
         [](const TKanoDecodedPrimaryHeader& d) {
             EXPECT_DOUBLE_EQ(d.MainBatteryVolt, 11.34);
             EXPECT_DOUBLE_EQ(d.AUXBatteryVolt, 15.45);
             EXPECT_EQ(d.MemStartPointer, 0x1234);
             EXPECT_EQ(d.MemStopPointer, 0xFF01);
         }},
        {"parallel mode bits", [](TKanoPrimaryHeader& h) { h.ParallelMode = 0xD0; },
         [](const TKanoDecodedPrimaryHeader& d) {
             // 0xD0 sets three of the parallel-mode flags checked here and leaves
             // ParallelModeNormal clear.
             EXPECT_TRUE(d.ParallelMUX);
             EXPECT_TRUE(d.AUXOn);
             EXPECT_TRUE(d.AccumOverflow);
             EXPECT_FALSE(d.ParallelModeNormal);
         }},
        {"modes and flags",
         [](TKanoPrimaryHeader& h) {
             h.FunctionMode = 0xC5;
             h.StartMode = 0x82;
             h.MemoryMode = 0x81;
             h.GetBitPosition = 0x81;
         },
         [](const TKanoDecodedPrimaryHeader& d) {
             EXPECT_TRUE(d.AnalogsEnabled);
             EXPECT_TRUE(d.StrobeEnabled);
             EXPECT_FALSE(d.AccumEnabled);
             EXPECT_EQ(d.RecordingMode, rmSnapshot);
             EXPECT_TRUE(d.StopOnMemFull);
             EXPECT_EQ(d.StartMode, smAfterException);
             EXPECT_TRUE(d.MUXOK);
             EXPECT_TRUE(d.MemoryFull);
             EXPECT_TRUE(d.MemoryOutOfSync);
             EXPECT_TRUE(d.ExceptionChannels[0]);
             EXPECT_TRUE(d.ExceptionChannels[7]);
             EXPECT_FALSE(d.ExceptionChannels[1]);
         }},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh blank header per case keeps one case's changes out of the next.
        TKanoPrimaryHeader h = Blank();
        c.set(h);
        c.check(DecodePrimaryHeader(h));
    }
}

struct EncodeCase {
    const char* name;
    std::function<void(TKanoDecodedPrimaryHeader&)> set;
    std::function<void(const uint8_t*)> check;
};

TEST(KanoRecords, EncodeEdgeCases) {
    // Each case fills a default decoded header, encodes it and checks bytes at the offsets the
    // layout test shows.
    const EncodeCase cases[] = {
        {"short description is padded with spaces", [](TKanoDecodedPrimaryHeader& d) { d.UnitDescription = "NORTH"; },
         [](const uint8_t* b) { EXPECT_EQ(0, std::memcmp(b + 1, "NORTH      ", 11)); }},
        {"long description is cut at 11", [](TKanoDecodedPrimaryHeader& d) { d.UnitDescription = "ABCDEFGHIJKLMNOP"; },
         [](const uint8_t* b) {
             // Only 11 characters fit; byte 12 after them stays 0.
             EXPECT_EQ(0, std::memcmp(b + 1, "ABCDEFGHIJK", 11));
             EXPECT_EQ(b[12], 0);
         }},
        {"64 KiB memory", [](TKanoDecodedPrimaryHeader& d) { d.MaxRAM = 65536; }, [](const uint8_t* b) { EXPECT_EQ(b[31], 0xFF); }},
        {"warm-up bit code goes in unchanged",
         [](TKanoDecodedPrimaryHeader& d) {
             // The encoder takes WarmUp as the bit code already shifted into place, not as the
             // index the decoder returns: 124 is 31 << 2, which is 0x7C.
             d.WarmUp = 124;
             d.ExceptionMode = emGreaterThan;
         },
         [](const uint8_t* b) { EXPECT_EQ(b[23], 0x7C); }},
        {"exception mode and double precision",
         [](TKanoDecodedPrimaryHeader& d) {
             // emTrackingWindow with double precision gives 0x82 in byte 23.
             d.ExceptionMode = emTrackingWindow;
             d.DoublePrecision = true;
         },
         [](const uint8_t* b) { EXPECT_EQ(b[23], 0x82); }},
        {"recording and start modes outside their codes set no bits",
         [](TKanoDecodedPrimaryHeader& d) {
             // Value 3 has no code in either byte, so bytes 16 and 17 stay 0.
             d.RecordingMode = 3;
             d.StartMode = 3;
         },
         [](const uint8_t* b) {
             EXPECT_EQ(b[16], 0);
             EXPECT_EQ(b[17], 0);
         }},
        {"snapshot byte", [](TKanoDecodedPrimaryHeader& d) {
             d.ReadingsPerWakeup = 8;
             d.ReadingsPerSecond = 2;
         },
         [](const uint8_t* b) { EXPECT_EQ(b[30], 0xE7); }},
        {"unknown readings per second adds nothing", [](TKanoDecodedPrimaryHeader& d) { d.ReadingsPerSecond = 3; },
         [](const uint8_t* b) { EXPECT_EQ(b[30], 0x00); }},
        {"batteries round to the nearest code", [](TKanoDecodedPrimaryHeader& d) {
             // 12.0 V and 13.0 V fall between codes and round to the nearest, 134 and 107.
             d.MainBatteryVolt = 12.0;
             d.AUXBatteryVolt = 13.0;
         },
         [](const uint8_t* b) {
             EXPECT_EQ(b[42], 134);
             EXPECT_EQ(b[43], 107);
         }},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        TKanoDecodedPrimaryHeader d;
        c.set(d);
        TKanoPrimaryHeader h = EncodePrimaryHeader(d);
        c.check(Bytes(h));
        // SpanAndZero and XORParity, bytes 64 to 80, stay zero after any of these encodings.
        for (int i = 64; i <= 80; ++i) EXPECT_EQ(Bytes(h)[i], 0) << "byte " << i;
    }
}

// Every header whose bytes hold only decodable values survives decode and encode unchanged.
TEST(KanoRecords, DecodeEncodeRoundTrip) {
    // A fixed-seed linear congruential generator makes the 300 headers the same on every run; its
    // top byte is used because the low bits of such a generator repeat quickly.
    uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<uint8_t>(state >> 24);
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        TKanoPrimaryHeader h = Blank();
        uint8_t* b = Bytes(h);
        // Only bytes 0 to 63 are randomized, since the encoder leaves 64 to 80 at zero.
        for (int i = 0; i < 64; ++i) b[i] = next();
        // Description bytes are printable ASCII 32..126, because decoding turns control characters
        // into spaces, which would not round-trip.
        for (int i = 1; i <= 11; ++i) b[i] = static_cast<uint8_t>(32 + next() % 95);
        // The masks from here on clear bits the decoded header does not carry and drop
        // combinations without an encoding, so every remaining byte can be rebuilt.
        b[12] &= 0x81;
        if ((b[16] & 0x60) == 0x60) b[16] &= 0xBF;  // recording mode 3 has no encoding
        b[17] &= 0x83;
        // Start mode 3 has no encoding either, so it becomes 2.
        if ((b[17] & 0x03) == 0x03) b[17] &= 0xFE;
        b[21] &= 0x7F;
        // Keeps bits 0, 1 and 7 and puts a supported warm-up bit code for an index 1..19 into bits
        // 2 to 6, since unsupported codes decode to 0.
        b[23] = static_cast<uint8_t>((b[23] & 0x83) | ByteToBinWarmUp(static_cast<uint8_t>(1 + next() % 19)) << 2);
        b[29] &= 0xDF;
        b[30] &= 0xF7;
        const bool doublePrecision = (b[23] & 0x80) != 0;
        // In single precision only the LSB counts, so the MSBs are zeroed to match what encoding
        // writes back.
        if (!doublePrecision)
            for (auto& a : h.Analog) a.MSB = 0;

        TKanoDecodedPrimaryHeader d = DecodePrimaryHeader(h);
        // The decoder returns the warm-up index but the encoder takes the shifted bit code, so it
        // is converted before encoding.
        d.WarmUp = static_cast<uint8_t>(ByteToBinWarmUp(d.WarmUp) << 2);  // the encoder takes the bit code
        TKanoPrimaryHeader again = EncodePrimaryHeader(d);
        for (int i = 0; i < 64; ++i) ASSERT_EQ(Bytes(again)[i], b[i]) << "byte " << i;
    }
}

TEST(KanoRecords, WarmUpIndexAndCode) {
    // Index i (1..19) maps to codes[i-1]; the codes are not ascending, e.g. index 13 is 30 and
    // index 14 is 3.
    const uint8_t codes[19] = {2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 28, 30, 3, 7, 13, 19, 25, 31};
    for (uint8_t index = 1; index <= 19; ++index) {
        EXPECT_EQ(ByteToBinWarmUp(index), codes[index - 1]);
        EXPECT_EQ(BinWarmUpToByte(codes[index - 1]), index);
    }
    // Codes without an index and indexes outside 1..19 both map to 0.
    for (uint8_t unsupported : {0, 1, 5, 24, 32, 255}) EXPECT_EQ(BinWarmUpToByte(unsupported), 0) << int(unsupported);
    for (uint8_t index : {0, 20, 255}) EXPECT_EQ(ByteToBinWarmUp(index), 0) << int(index);
}

TEST(KanoRecords, WarmUpTexts) {
    using ToText = QString (*)(int);
    using ToCode = int (*)(const QString&);
    struct Form {
        const char* name;
        ToText text;
        ToCode code;
    };
    const Form forms[] = {{"standard", KanoWarmupTimeString, KanoWarmupTimeBitCode},
                          {"extended delay", KanoExtendedDelayWarmupTimeString, KanoExtendedDelayWarmupTimeBitCode},
                          {"RB", RBWarmupTimeString, RBWarmupTimeBitCode}};
    for (const Form& f : forms)
        for (int b = 0; b <= 124; b += 4) EXPECT_EQ(f.code(f.text(b)), b) << f.name << " bit code " << b;

    struct Case {
        ToText text;
        int bitCode;
        const char* expected;
    };
    // Code 6 gives the same text as code 0, so the low two bits are ignored; 128 and -4 lie
    // outside 0..124 and still give text rather than failing.
    const Case texts[] = {
        {KanoWarmupTimeString, 0, ".035"},   {KanoWarmupTimeString, 8, ".060"},
        {KanoWarmupTimeString, 120, ".410"}, {KanoWarmupTimeString, 4, ".435"},
        {KanoWarmupTimeString, 124, ".810"}, {KanoWarmupTimeString, 6, ".035"},
        {KanoExtendedDelayWarmupTimeString, 4, "82.0"}, {KanoExtendedDelayWarmupTimeString, 124, "307"},
        {KanoExtendedDelayWarmupTimeString, 128, ".035"}, {RBWarmupTimeString, 0, ".005"},
        {RBWarmupTimeString, 84, "132"},    {RBWarmupTimeString, -4, ".005"},
    };
    for (const Case& c : texts) EXPECT_EQ(c.text(c.bitCode), QString(c.expected)) << c.bitCode;

    struct Parse {
        ToCode code;
        const char* text;
        int expected;
    };
    const Parse parses[] = {
        {KanoWarmupTimeBitCode, "0.81", 124},   {KanoWarmupTimeBitCode, " .060 ", 8},
        {KanoWarmupTimeBitCode, "1.5", 0},       {KanoExtendedDelayWarmupTimeBitCode, "82", 4},
        {KanoExtendedDelayWarmupTimeBitCode, "???", 0}, {RBWarmupTimeBitCode, "0.0350", 16},
    };
    for (const Parse& p : parses) EXPECT_EQ(p.code(p.text), p.expected) << p.text;

    // These unreadable texts, the empty string among them, throw std::invalid_argument.
    EXPECT_THROW(KanoWarmupTimeBitCode("???"), std::invalid_argument);
    EXPECT_THROW(RBWarmupTimeBitCode("???"), std::invalid_argument);
    EXPECT_THROW(KanoExtendedDelayWarmupTimeBitCode("abc"), std::invalid_argument);
    EXPECT_THROW(KanoWarmupTimeBitCode(""), std::invalid_argument);
}

TEST(KanoRecords, JsonUsesTheFieldNames) {
    TKanoPrimaryHeader h = Blank();
    h.LoggerNum = 42;
    // SampleRate is laid out as Hour, Min, Sec and comes out as a nested object.
    h.SampleRate = {0, 15, 0};
    // With ExceptMode bit 7 clear only LSB 127 counts, which reads 2.5 as in the single-precision
    // decode case.
    h.Analog[2] = {0, 127};
    // Keys are sorted before comparing, so only the set of names is checked, not their order.
    const QJsonObject o = ToJson(DecodePrimaryHeader(h));
    const QStringList expected = {
        "UnitNumber", "UnitDescription", "MemoryFull", "MemoryOutOfSync", "LastRecording", "AnalogsEnabled",
        "AccumEnabled", "StrobeEnabled", "StrobeAccumEnabled", "ParallelsEnabled", "RecordingMode", "StopOnMemFull",
        "StartMode", "MUXOK", "SampleRate", "AnalogExcept", "ParallelExcept", "StrobeExcept", "Minimum", "Maximum",
        "Average", "ROMVer40", "ExceptionChannels", "ExceptionMode", "WarmUp", "DoublePrecision",
        "AnalogExceptValue", "AnalogWindowSize", "Analog5VoltScale", "AnalogActive", "AccumActive",
        "ParallelModeNormal", "ParallelMode50MSec", "ParallelModeOverflowEnable", "ParallelModeCompliment",
        "ParallelMUX", "AUXOn", "AccumOverflow", "DoneSnapshotRun", "ReadingsPerWakeup", "ReadingsPerSecond",
        "MaxRAM", "AccumReading", "StrobeAccumReading", "ParallelReading", "MainBatteryVolt", "AUXBatteryVolt",
        "MemStartPointer", "MemStopPointer", "AnalogReading"};
    QStringList keys = o.keys();
    QStringList sortedExpected = expected;
    keys.sort();
    sortedExpected.sort();
    EXPECT_EQ(keys, sortedExpected);
    EXPECT_EQ(o["UnitNumber"].toInt(), 42);
    EXPECT_EQ(o["SampleRate"].toObject(), (QJsonObject{{"Hour", 0}, {"Min", 15}, {"Sec", 0}}));
    ASSERT_EQ(o["AnalogReading"].toArray().size(), 8);
    EXPECT_DOUBLE_EQ(o["AnalogReading"].toArray()[2].toDouble(), 2.5);
    // Flag arrays hold JSON booleans; the blank header's AnalogActive[0] is false.
    EXPECT_EQ(o["AnalogActive"].toArray()[0], QJsonValue(false));
}

}  // namespace
