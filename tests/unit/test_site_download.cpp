// Site download files: round trips, the slots written only with data, defaults of absent keys, and bad
// content that must leave the object as it was.
#include "data/SiteDownload.h"
#include "platform/Ini.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::data;

namespace {

// A file that cannot be opened reads as an empty array, the same as an empty file.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// ASSERT_TRUE in a helper returning void ends only this helper; the calling test carries on.
void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Fills every slot except Min and Csv with data that would show a shifted or shortened copy: the
// status header holds 0 to 159, the PRN data 1000 bytes of 0xE9, and the MON data a zero byte.
// Byte 30 of the first monitor header decides whether the second bank is saved, as the
// SecondMonitorHeader check in the round trip shows.
TSiteDownload Filled(bool multiplexed) {
    TSiteDownload s;
    s.ButtonDown = "Data";
    s.GraphFileType = "CSV";
    for (int i = 0; i < 160; ++i)
        s.Logger.StatusLoggerHeader[size_t(i)] = uint8_t(i);
    s.Logger.FirstMonitorHeader[30] = multiplexed ? 0x20 : 0; // two readings per wake-up
    s.Logger.SecondMonitorHeader[0] = 0xAB;
    s.Logger.ClockData = {24, 5, 6, 1, 0, 7, 0, 8, 0, 9};
    s.Files.Raw = {"\\RAW\\a.raw", QByteArray("raw\r\ntext")};
    s.Files.Fmt = {"a.sff", "[Sensor 1]"};
    s.Files.Prn = {"\\TXT\\a.prn", QByteArray(1000, '\xe9')};
    s.Files.Avg = {"\\AVG\\a.avg", "avg"};
    // The explicit length keeps the leading zero byte, where a plain C string would end.
    s.Files.Mon = {"mon", QByteArray("\x00\x01", 2)};
    // The seconds are even because a DOS stamp keeps only 2-second steps.
    s.Files.RawFileAge = DateTimeToFileDate(QDateTime(QDate(2024, 3, 4), QTime(5, 6, 8)));
    // The fields are positional: SIM, wake time, sleep time, UTC offset and the time source, as
    // the round trip checks field by field.
    s.Devices.CellModem = {"8901", 0.25, 0.75, 131, "Logger"};
    return s;
}

} // namespace

TEST(SiteDownload, SavesAndLoadsEverySlotItWrites) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.lsf");
    for (bool multiplexed : {false, true}) {
        SCOPED_TRACE(multiplexed ? "multiplexed" : "plain");
        QFile::remove(file);
        const TSiteDownload s = Filled(multiplexed);
        QString error;
        ASSERT_TRUE(s.SaveFile(file, &error)) << error.toStdString();
        const QByteArray text = Read(file);
        // The [Site File] section carries Version=2, with CR LF line ends.
        EXPECT_TRUE(text.contains("[Site File]\r\nVersion=2\r\n"));
        EXPECT_EQ(text.contains("SecondMonitorHeader="), multiplexed);
        // Min is empty here, so its section is not written at all.
        EXPECT_FALSE(text.contains("[MIN File]"));
        // Slot data is stored as upper-case hex of its bytes: "avg" is 61 76 67.
        EXPECT_TRUE(text.contains("[AVG File]\r\nName=\\AVG\\a.avg\r\nFile=617667\r\n"));

        TSiteDownload back;
        // A plain file has no SecondMonitorHeader key, so this byte must survive the load. A
        // multiplexed file replaces the whole array, which zeroes it.
        back.Logger.SecondMonitorHeader[5] = 0x55; // kept when the file has none
        ASSERT_TRUE(back.LoadFile(file, &error)) << error.toStdString();
        EXPECT_EQ(back.SiteFileName, file);
        EXPECT_EQ(back.Version, 2);
        EXPECT_EQ(back.ButtonDown, "Data");
        EXPECT_EQ(back.GraphFileType, "CSV");
        EXPECT_EQ(back.Logger.StatusLoggerHeader, s.Logger.StatusLoggerHeader);
        EXPECT_EQ(back.Logger.FirstMonitorHeader, s.Logger.FirstMonitorHeader);
        EXPECT_EQ(back.Logger.SecondMonitorHeader[0], multiplexed ? 0xAB : 0);
        EXPECT_EQ(back.Logger.SecondMonitorHeader[5], multiplexed ? 0 : 0x55);
        EXPECT_EQ(back.Logger.ClockData, s.Logger.ClockData);
        // Pointers to members walk all six slots. Min, empty on both sides, checks that an
        // unwritten slot loads as empty.
        for (auto slot : {&TSiteDownloadFiles::Raw, &TSiteDownloadFiles::Fmt, &TSiteDownloadFiles::Prn,
                          &TSiteDownloadFiles::Avg, &TSiteDownloadFiles::Mon, &TSiteDownloadFiles::Min}) {
            EXPECT_EQ((back.Files.*slot).Name, (s.Files.*slot).Name);
            EXPECT_EQ((back.Files.*slot).Data, (s.Files.*slot).Data);
        }
        EXPECT_EQ(back.Files.RawFileAge, s.Files.RawFileAge);
        // The DOS stamp survives the round trip to the same second.
        EXPECT_EQ(FileDateToDateTime(back.Files.RawFileAge), QDateTime(QDate(2024, 3, 4), QTime(5, 6, 8)));
        const auto& cm = back.Devices.CellModem;
        EXPECT_EQ(cm.SIM, "8901");
        EXPECT_EQ(cm.WakeTime, 0.25);
        EXPECT_EQ(cm.SleepTime, 0.75);
        EXPECT_EQ(cm.SleepWakeTimeGUIUTCOffset, 131);
        EXPECT_EQ(cm.TimeFrom, "Logger");
    }
}

// The second save goes over a file that already holds a Min slot, the second bank, and sections
// this program does not write. The now-empty slot and the second bank are removed. [Notes] and
// [CSV File] survive: the later load still finds "ab" (hex 6162) in the CSV slot.
TEST(SiteDownload, SavingOverAFileKeepsForeignContentAndDropsStaleSlots) {
    QTemporaryDir dir;
    const QString file = dir.filePath("a.lsf");
    TSiteDownload s = Filled(true);
    s.Files.Min = {"\\MIN\\a.min", "old minimum"};
    ASSERT_TRUE(s.SaveFile(file));
    QByteArray text = Read(file);
    text += "[Notes]\r\nWho=me\r\n[CSV File]\r\nName=a.csv\r\nFile=6162\r\n";
    Write(file, text);
    s = Filled(false); // re-processed: no minimum file, no second bank
    ASSERT_TRUE(s.SaveFile(file));
    text = Read(file);
    EXPECT_FALSE(text.contains("[MIN File]"));
    EXPECT_FALSE(text.contains("SecondMonitorHeader"));
    EXPECT_TRUE(text.contains("[Notes]\r\nWho=me\r\n"));
    TSiteDownload back;
    ASSERT_TRUE(back.LoadFile(file));
    EXPECT_TRUE(back.Files.Min.Data.isEmpty());
    EXPECT_EQ(back.Files.Csv.Data, "ab"); // read, never written
}

// Loading into a filled object shows which values are reset. Without [Site File] the version is 1,
// GraphFileType falls back to "PRN" and Prn data to empty. Keys match regardless of case ("file"),
// and the raw file age comes from the file's modification time.
TEST(SiteDownload, AbsentKeysTakeTheirDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath("old.lsf");
    Write(file, "[Logger]\r\nClockData=0102030405060708090A0B0C\r\n[Computer]\r\nTimeOfDownload=18\r\n"
                "[RAW File]\r\nfile=4142\r\n");
    const QDateTime stamp(QDate(2023, 7, 8), QTime(9, 10, 12));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    // Sets the modification time that the load falls back to for RawFileAge.
    ASSERT_TRUE(f.setFileTime(stamp, QFileDevice::FileModificationTime));
    f.close();
    TSiteDownload s = Filled(false);
    ASSERT_TRUE(s.LoadFile(file));
    EXPECT_EQ(s.Version, 1);
    EXPECT_EQ(s.ButtonDown, "Data");
    EXPECT_EQ(s.GraphFileType, "PRN");
    EXPECT_EQ(s.Files.Raw.Data, "AB");
    EXPECT_TRUE(s.Files.Raw.Name.isEmpty());
    EXPECT_TRUE(s.Files.Prn.Data.isEmpty());
    EXPECT_EQ(s.Files.RawFileAge, DateTimeToFileDate(stamp));
    // The expected clock bytes are 0x18 and nine zeros. They come from the TimeOfDownload value,
    // with none of the twelve bytes under [Logger] ClockData.
    EXPECT_EQ(s.Logger.ClockData, (std::array<uint8_t, 10>{0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.Devices.CellModem.TimeFrom, "Cell Modem");
    // An absent offset loads as 127, whereas CellModem.Clear sets 255.
    EXPECT_EQ(s.Devices.CellModem.SleepWakeTimeGUIUTCOffset, 127);
    EXPECT_EQ(s.Logger.StatusLoggerHeader, tarvik::link::TLoggerHeader{});
}

// Each case loads into a copy of a filled object. A refusal must name the file and the fault, keep
// the data and header already there, and leave SiteFileName empty.
TEST(SiteDownload, BadOrMissingFilesLeaveTheObjectUnchanged) {
    QTemporaryDir dir;
    const TSiteDownload original = Filled(true);
    struct Case {
        const char* name;
        QByteArray content; // empty: no file at all
        const char* error;
    } cases[] = {
        {"Missing", {}, "the site file does not exist"},
        {"BadHex", "[PRN File]\r\nFile=41G2\r\n", "[PRN File] File does not hold hexadecimal bytes"},
        {"OddHex", "[Logger]\r\nStatusLoggerHeader=123\r\n",
         "[Logger] StatusLoggerHeader does not hold hexadecimal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString::fromLatin1(c.name) + ".lsf");
        // The "Missing" case has no content, so no file is written for it.
        if (!c.content.isEmpty())
            Write(file, c.content);
        TSiteDownload s = original;
        QString error;
        EXPECT_FALSE(s.LoadFile(file, &error));
        EXPECT_TRUE(error.contains(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.error)) << error.toStdString();
        EXPECT_EQ(s.Files.Prn.Data, original.Files.Prn.Data);
        EXPECT_EQ(s.Logger.StatusLoggerHeader, original.Logger.StatusLoggerHeader);
        EXPECT_TRUE(s.SiteFileName.isEmpty());
    }
}

// Clear empties the file slots except Mon (its two bytes stay), along with the headers, the clock
// data and the names. It keeps the chart series and the cell modem, each of which has its own
// Clear.
TEST(SiteDownload, ClearKeepsMonitorDataSeriesAndCellModem) {
    TSiteDownload s = Filled(true);
    s.SiteFileName = "x.lsf";
    s.ChartSeriesControls.SensorNames << "a";
    s.Clear();
    EXPECT_TRUE(s.Files.Raw.Data.isEmpty() && s.Files.Raw.Name.isEmpty());
    EXPECT_TRUE(s.Files.Prn.Data.isEmpty());
    EXPECT_EQ(s.Files.Mon.Data.size(), 2);
    EXPECT_EQ(s.Files.RawFileAge, 0);
    EXPECT_EQ(s.Logger.StatusLoggerHeader, tarvik::link::TLoggerHeader{});
    EXPECT_EQ(s.Logger.ClockData, (std::array<uint8_t, 10>{}));
    EXPECT_TRUE(s.SiteFileName.isEmpty() && s.GraphFileType.isEmpty() && s.ButtonDown.isEmpty());
    EXPECT_EQ(s.ChartSeriesControls.SensorNames.size(), 1);
    EXPECT_EQ(s.Devices.CellModem.SIM, "8901");
    s.ChartSeriesControls.Clear();
    s.Devices.CellModem.Clear();
    EXPECT_TRUE(s.ChartSeriesControls.SensorNames.isEmpty());
    EXPECT_EQ(s.Devices.CellModem.SleepWakeTimeGUIUTCOffset, 255);
    EXPECT_TRUE(s.Devices.CellModem.SIM.isEmpty());
}

// The title takes the dimension and unit names from the library only when both indices point at
// assigned entries. Otherwise, including 255 for none, it falls back to the axis's own text.
TEST(SiteDownload, AxisTitleFromTheUnitLibrary) {
    TUnits units;
    units.Dimension(3).IsAssigned = true;
    units.Dimension(3).Name = "Temperature";
    TUnit& c = units.Dimension(3).Units[1];
    c.IsAssigned = true;
    c.Abbreviation = "°C";
    EXPECT_EQ(TSiteDownloadAxis("V", 1, 3).AxisTitle(&units), "Temperature (°C)");
    EXPECT_EQ(TSiteDownloadAxis("V", 2, 3).AxisTitle(&units), "V");   // unit slot not assigned
    EXPECT_EQ(TSiteDownloadAxis("V", 255, 3).AxisTitle(&units), "V"); // no unit
    EXPECT_EQ(TSiteDownloadAxis("V", 1, 255).AxisTitle(&units), "V");
}

// File-system date stamps in the DOS layout: year - 1980 in bits 25..31, month 21..24, day 16..20,
// hour 11..15, minute 5..10, seconds / 2 in 0..4. Odd years and the last months catch a field that is
// shifted by one bit.
TEST(SiteDownload, DosDateStampsInOddYearsAndLateMonths) {
    struct Case {
        QDateTime time;
        uint32_t stamp;
    };
    // Builds the expected stamp from the layout above. For 1980-01-01 00:00:00, month 1 << 21 =
    // 0x200000 plus day 1 << 16 = 0x10000 gives 0x00210000.
    auto stamp = [](int y, int mo, int d, int h, int mi, int s) {
        return uint32_t((y - 1980) << 25 | mo << 21 | d << 16 | h << 11 | mi << 5 | s / 2);
    };
    // For 2023-12-31 23:59:58, 43 << 25 = 0x56000000, 12 << 21 = 0x1800000, 31 << 16 = 0x1F0000,
    // 23 << 11 = 0xB800, 59 << 5 = 0x760 and 58 / 2 = 0x1D add up to 0x579FBF7D. 2107 is the last
    // year, since 127 is the largest 7-bit value.
    const Case cases[] = {
        {QDateTime(QDate(1980, 1, 1), QTime(0, 0, 0)), 0x00210000u},
        {QDateTime(QDate(2023, 12, 31), QTime(23, 59, 58)), 0x579FBF7Du},
        {QDateTime(QDate(1981, 11, 30), QTime(12, 0, 2)), stamp(1981, 11, 30, 12, 0, 2)},
        {QDateTime(QDate(2001, 12, 1), QTime(1, 2, 4)), stamp(2001, 12, 1, 1, 2, 4)},
        {QDateTime(QDate(2025, 10, 15), QTime(18, 30, 30)), stamp(2025, 10, 15, 18, 30, 30)},
        {QDateTime(QDate(2047, 9, 30), QTime(9, 45, 0)), stamp(2047, 9, 30, 9, 45, 0)},
        {QDateTime(QDate(2107, 12, 31), QTime(23, 59, 58)), stamp(2107, 12, 31, 23, 59, 58)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.time.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(uint32_t(DateTimeToFileDate(c.time)), c.stamp);
        EXPECT_EQ(FileDateToDateTime(int32_t(c.stamp)), c.time);
    }
    // Odd seconds round down to the 2-second step; dates outside 1980..2107 have no stamp.
    EXPECT_EQ(FileDateToDateTime(DateTimeToFileDate(QDateTime(QDate(2023, 11, 5), QTime(6, 7, 9)))),
              QDateTime(QDate(2023, 11, 5), QTime(6, 7, 8)));
    // A date outside the range gives 0 rather than a wrapped year.
    EXPECT_EQ(DateTimeToFileDate(QDateTime(QDate(1979, 12, 31), QTime(23, 59, 58))), 0);
    EXPECT_EQ(DateTimeToFileDate(QDateTime(QDate(2108, 1, 1), QTime(0, 0))), 0);
    // Month 13 fits the 4-bit field but is no date, so the result is an invalid QDateTime.
    EXPECT_FALSE(FileDateToDateTime(int32_t(stamp(2023, 13, 1, 0, 0, 0))).isValid());
}

// Byte values are stored upper case, but lower-case digits read the same; an odd number of digits is
// an error naming the file, section and key, never a silently shortened value.
TEST(SiteDownload, LowerCaseAndOddLengthHex) {
    // Each case rewrites the same file with a different PRN value.
    QTemporaryDir dir;
    const QString file = dir.filePath("hex.lsf");
    struct Case {
        const char* value;
        bool loads;
        QByteArray data;
    };
    const Case cases[] = {
        {"0a0b0c", true, QByteArray("\x0a\x0b\x0c", 3)},
        {"AbCdEf", true, QByteArray("\xab\xcd\xef", 3)},
        {"ff", true, QByteArray("\xff", 1)},
        {"0a0", false, {}},
        {"A", false, {}},
        {"0g", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Write(file,
              QByteArray("[Site File]\r\nVersion=2\r\n[PRN File]\r\nName=a.prn\r\nFile=") + c.value + "\r\n");
        TSiteDownload s;
        QString error;
        EXPECT_EQ(s.LoadFile(file, &error), c.loads) << error.toStdString();
        if (c.loads) {
            EXPECT_EQ(s.Files.Prn.Data, c.data);
        } else {
            // The error starts with the path, followed by the section and key.
            EXPECT_TRUE(error.contains(file + ": [PRN File] File")) << error.toStdString();
        }
    }
}

// Files that are not site files are refused naming the file and saying what they are.
TEST(SiteDownload, SomethingElseIsNotASiteFile) {
    QTemporaryDir dir;
    // A valid site file's text encoded as UTF-16 little-endian: the FF FE mark, then each
    // character followed by a zero byte.
    QByteArray utf16("\xFF\xFE", 2);
    for (char c : QByteArray("[Site File]\r\nVersion=2\r\n"))
        utf16 += QByteArray(1, c) + QByteArray(1, '\0');
    // Whitespace-only content counts as empty. The version must be an integer this program knows,
    // so 999, 0.5 and "two" are refused alike.
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray(), "the site file is empty"},
        {"\r\n  \r\n", "the site file is empty"},
        {"[Site File]\r\nVersion=999\r\n", "Version \"999\" is not a site file version"},
        {"[Site File]\r\nVersion=0.5\r\n", "Version \"0.5\" is not a site file version"},
        {"[Site File]\r\nVersion=two\r\n", "Version \"two\" is not a site file version"},
        {QByteArray("PK\x03\x04\x14\x00\x00\x00", 8), "not a site download file"},
        {utf16, "UTF-16"},
        {"Dear sir,\r\nplease find the data attached.\r\n", "not a site download file"},
    };
    // Numbers the files so that each case writes its own.
    int n = 0;
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(expected);
        const QString file = dir.filePath(QString("case%1.lsf").arg(n++));
        Write(file, bytes);
        TSiteDownload s;
        QString error;
        EXPECT_FALSE(s.LoadFile(file, &error));
        EXPECT_TRUE(error.startsWith(file + ": ")) << error.toStdString();
        EXPECT_TRUE(error.contains(expected)) << error.toStdString();
    }
    // Both versions this program knows load.
    for (const char* version : {"1", "2"}) {
        const QString file = dir.filePath(QString("v%1.lsf").arg(version));
        // A file holding only the [Site File] section is enough to load.
        Write(file, QByteArray("[Site File]\r\nVersion=") + version + "\r\n");
        TSiteDownload s;
        QString error;
        EXPECT_TRUE(s.LoadFile(file, &error)) << error.toStdString();
    }
}
