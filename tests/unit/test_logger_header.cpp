// The 160-byte header decoder and the DAT configuration text.
#include "link/LoggerHeader.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::link;

namespace {
// Returns an all-zero header with only the listed offset and value pairs set, each value cut to
// one byte; a later pair at the same offset overwrites an earlier one.
TLoggerHeader Header(std::initializer_list<std::pair<int, int>> bytes) {
    TLoggerHeader h{};
    for (auto [at, v] : bytes) h[at] = static_cast<uint8_t>(v);
    return h;
}
}  // namespace

TEST(LoggerHeader, ModelsSectorsAndVersions) {
    struct Case {
        const char* name;
        TLoggerHeader h;
        bool kano, rb, vd, unknown;
        int start, current, total, major, minor, release;
    };
    // Byte 21 picks the model: 0x00 and 0xC0 both decode as first generation, with versions -1 and
    // all three sector numbers 1 even when bytes 65 and 157 are set. 0x40 decodes as RB and 0x80
    // as VD, and both also set IsUnknownLogger. With zero version bytes, RB keeps its sectors at 1
    // despite 7 in byte 157. With versions from bytes 154 to 156, bytes 65, 66 and 157 give the
    // start, current and total sectors.
    const Case cases[] = {
        {"first generation", Header({{21, 0x00}, {157, 9}, {65, 3}}), true, false, false, false, 1, 1, 1, -1, -1, -1},
        {"0xC0 is first generation", Header({{21, 0xC0}}), true, false, false, false, 1, 1, 1, -1, -1, -1},
        {"RB without sectors", Header({{21, 0x40}, {157, 7}}), false, true, false, true, 1, 1, 1, 0, 0, 0},
        {"RB version 3", Header({{21, 0x40}, {155, 0x23}, {156, 0x51}, {154, 0x07}, {65, 1}, {66, 2}, {157, 4}}),
         false, true, false, true, 1, 2, 4, 3, 1, 0},
        {"VD version 4", Header({{21, 0x80}, {155, 0x24}, {156, 0x51}, {154, 0x07}, {65, 2}, {66, 5}, {157, 64}}),
         false, false, true, true, 2, 5, 64, 4, 1, 9479},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TDecodedLoggerHeader d = QKDecodeLoggerHeader(c.h);
        EXPECT_EQ(d.IsKano, c.kano);
        EXPECT_EQ(d.IsRBLogger, c.rb);
        EXPECT_EQ(d.IsVDLogger, c.vd);
        EXPECT_EQ(d.IsUnknownLogger, c.unknown);
        EXPECT_EQ(d.StartSector, c.start);
        EXPECT_EQ(d.CurrentSector, c.current);
        EXPECT_EQ(d.TotalSectors, c.total);
        EXPECT_EQ(d.MajorVersion, c.major);
        EXPECT_EQ(d.MinorVersion, c.minor);
        EXPECT_EQ(d.ReleaseVersion, c.release);
    }
}

TEST(LoggerHeader, ReadingsDescriptionAndPointers) {
    // Byte 0 is the unit number. Bytes 1 to 11 form an 11-character description in which 0x00 and
    // 0x7F both show as spaces, giving "A  B" padded with spaces. Byte 23 keeps only its low seven
    // bits for WarmUp, so 0x80 | 0x7C gives 0x7C. Bytes 44-45 and 46-47 are the start and stop
    // pointers, high byte first.
    TLoggerHeader h = Header({{0, 42}, {1, 'A'}, {2, 0x00}, {3, 0x7F}, {4, 'B'}, {21, 0x80}, {23, 0x80 | 0x7C},
                              {26, 0x01}, {27, 0xFF}, {103, 0xFF}, {104, 0xFF}, {105, 0x01}, {31, 0xFF},
                              {44, 0x01}, {45, 0x02}, {46, 0xAB}, {47, 0xCD}});
    // A reading of 0x7FFF decodes to exactly the channel's full range.
    h[48] = 0x7F;  // channel 1, 5 V, double precision full scale
    h[49] = 0xFF;
    h[106] = 0x7F;  // channel 9 always uses the 2.5 V range
    h[107] = 0xFF;
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(h);
    EXPECT_EQ(d.UnitNumber, 42);
    EXPECT_EQ(d.UnitDescription, "A  B       ");
    EXPECT_EQ(d.UnitDescription.size(), 11);
    EXPECT_EQ(d.WarmUp, 0x7C);
    EXPECT_DOUBLE_EQ(d.AnalogReading[1], 5.0);
    EXPECT_DOUBLE_EQ(d.AnalogReading[9], 2.5);
    EXPECT_FALSE(d.Analog5VoltScale[9]);
    for (int c = 1; c <= 25; ++c) EXPECT_TRUE(d.AnalogActive[c]) << c;
    EXPECT_EQ(d.MaxRAM, 65536);
    EXPECT_EQ(d.MemStartPointer, 0x0102);
    EXPECT_EQ(d.MemStopPointer, 0xABCD);
    EXPECT_EQ(d.ChannelCount(), 25);
}

TEST(LoggerHeader, SnapshotModeDoesNotReadBackAsWritten) {
    TDecodedLoggerHeader d;
    d.RecordingMode = 2;
    d.AnalogExcept = true;
    d.ExceptionChannels[1] = d.ExceptionChannels[9] = true;
    d.AnalogExceptValue = 0x1234;
    d.AnalogWindowSize = 0x0567;
    d.IsRBLogger = true;
    QStringList dat;
    QKMakeDatFromDecodedHeader(dat, d);
    ASSERT_EQ(dat.size(), 64);
    EXPECT_EQ(dat[0].toInt() & 0x60, 0x60);
    for (int line : {6, 8, 9, 17, 19, 52, 53, 54}) EXPECT_EQ(dat[line], "0") << line;
    TLoggerHeader h{};
    ASSERT_TRUE(QKInsertDatFile(dat, h));
    const TDecodedLoggerHeader back = QKDecodeLoggerHeader(h);
    EXPECT_EQ(back.RecordingMode, 3);
    EXPECT_TRUE(back.AutoAlert);
    EXPECT_TRUE(back.SnapShotModeEnabled);
}

TEST(LoggerHeader, DatCountsAndExceptionValues) {
    TDecodedLoggerHeader d;
    d.RecordingMode = 1;
    d.MinDelay = 300;
    d.MinCount = 200;
    d.AnalogExceptValue = 0x1234;
    d.AnalogWindowSize = 0x0567;
    d.StrobeEnabled = true;
    d.BytesOfStrobeCount = 4;
    QStringList dat;
    QKMakeDatFromDecodedHeader(dat, d);
    ASSERT_EQ(dat.size(), 48);
    EXPECT_EQ(dat[32], "1");
    EXPECT_EQ(dat[33], "44");
    EXPECT_EQ(dat[34], "0");
    EXPECT_EQ(dat[35], "200");
    EXPECT_EQ(dat[8], QString::number(0x12));
    EXPECT_EQ(dat[19], QString::number(0x34));
    EXPECT_EQ(dat[9], QString::number(0x05));
    EXPECT_EQ(dat[17], QString::number(0x67));
    EXPECT_EQ(dat[12], QString::number(0xE0));
}

TEST(LoggerHeader, ExtractAndInsertRoundTrip) {
    TLoggerHeader h{};
    // For offsets 0 to 159, i * 7 + 3 cut to a byte never equals 0xEE, so a copied byte can always
    // be told from the target's 0xEE fill.
    for (int i = 0; i < 160; ++i) h[i] = static_cast<uint8_t>(i * 7 + 3);
    h[1] = 'A';
    h[2] = 0x00;  // a control character in the middle survives extraction
    h[3] = 'X';
    int number = 0;
    QString description;
    QStringList dat;
    // Extraction takes the number from byte 0 and keeps the 0x00 in the description as a raw
    // character, unlike the decoder, which turns it into a space.
    ASSERT_TRUE(QKExtractDatFile(h, number, description, dat));
    ASSERT_EQ(dat.size(), 64);
    EXPECT_EQ(number, h[0]);
    ASSERT_GE(description.size(), 3);
    EXPECT_EQ(description.left(3), QString("A") + QChar(0) + "X");

    TLoggerHeader target{};
    target.fill(0xEE);
    ASSERT_TRUE(QKInsertDatFile(dat, target));
    for (int i = 0; i < 160; ++i) {
        // Only bytes 16-30, 64-91 and 96-111 are rebuilt from the text; every other target byte
        // must still hold 0xEE.
        const bool carried = (i >= 16 && i <= 30) || (i >= 64 && i <= 91) || (i >= 96 && i <= 111);
        EXPECT_EQ(target[i], carried ? h[i] : 0xEE) << i;
    }
    // A 48-line text leaves bytes 96-111 alone; a bad line stops the insertion.
    target.fill(0xEE);
    // 48 lines are accepted but leave bytes 96 to 111 untouched. A line that is not a number makes
    // insertion return false, and so does a 30-line text.
    ASSERT_TRUE(QKInsertDatFile(dat.mid(0, 48), target));
    EXPECT_EQ(target[100], 0xEE);
    QStringList bad = dat;
    bad[20] = "twelve";
    EXPECT_FALSE(QKInsertDatFile(bad, target));
    EXPECT_FALSE(QKInsertDatFile(dat.mid(0, 30), target));
}

// SaveDatFile ends every line, the last one included, with CR LF and keeps leading and trailing
// spaces. LoadDatFile returns the same lines. A missing file makes it return false with an error
// that names the file.
TEST(LoggerHeader, DatFilesAreCrLfText) {
    QTemporaryDir dir;
    const QString file = dir.filePath("site.dat");
    QString error;
    ASSERT_TRUE(SaveDatFile(file, {"1", "2", " 3 "}, &error)) << error.toStdString();
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("1\r\n2\r\n 3 \r\n"));
    QStringList lines;
    ASSERT_TRUE(LoadDatFile(file, lines, &error));
    EXPECT_EQ(lines, QStringList({"1", "2", " 3 "}));
    EXPECT_FALSE(LoadDatFile(dir.filePath("missing.dat"), lines, &error));
    EXPECT_TRUE(error.contains("missing.dat"));
}
