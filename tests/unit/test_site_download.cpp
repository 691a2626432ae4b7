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

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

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
    s.Files.Mon = {"mon", QByteArray("\x00\x01", 2)};
    s.Files.RawFileAge = DateTimeToFileDate(QDateTime(QDate(2024, 3, 4), QTime(5, 6, 8)));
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
        EXPECT_TRUE(text.contains("[Site File]\r\nVersion=2\r\n"));
        EXPECT_EQ(text.contains("SecondMonitorHeader="), multiplexed);
        EXPECT_FALSE(text.contains("[MIN File]"));
        EXPECT_TRUE(text.contains("[AVG File]\r\nName=\\AVG\\a.avg\r\nFile=617667\r\n"));

        TSiteDownload back;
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
        for (auto slot : {&TSiteDownloadFiles::Raw, &TSiteDownloadFiles::Fmt, &TSiteDownloadFiles::Prn,
                          &TSiteDownloadFiles::Avg, &TSiteDownloadFiles::Mon, &TSiteDownloadFiles::Min}) {
            EXPECT_EQ((back.Files.*slot).Name, (s.Files.*slot).Name);
            EXPECT_EQ((back.Files.*slot).Data, (s.Files.*slot).Data);
        }
        EXPECT_EQ(back.Files.RawFileAge, s.Files.RawFileAge);
        EXPECT_EQ(FileDateToDateTime(back.Files.RawFileAge), QDateTime(QDate(2024, 3, 4), QTime(5, 6, 8)));
        const auto& cm = back.Devices.CellModem;
        EXPECT_EQ(cm.SIM, "8901");
        EXPECT_EQ(cm.WakeTime, 0.25);
        EXPECT_EQ(cm.SleepTime, 0.75);
        EXPECT_EQ(cm.SleepWakeTimeGUIUTCOffset, 131);
        EXPECT_EQ(cm.TimeFrom, "Logger");
    }
}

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

TEST(SiteDownload, AbsentKeysTakeTheirDefaults) {
    QTemporaryDir dir;
    const QString file = dir.filePath("old.lsf");
    Write(file, "[Logger]\r\nClockData=0102030405060708090A0B0C\r\n[Computer]\r\nTimeOfDownload=18\r\n"
                "[RAW File]\r\nfile=4142\r\n");
    const QDateTime stamp(QDate(2023, 7, 8), QTime(9, 10, 12));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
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
    EXPECT_EQ(s.Logger.ClockData, (std::array<uint8_t, 10>{0x18, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(s.Devices.CellModem.TimeFrom, "Cell Modem");
    EXPECT_EQ(s.Devices.CellModem.SleepWakeTimeGUIUTCOffset, 127);
    EXPECT_EQ(s.Logger.StatusLoggerHeader, tarvik::link::TLoggerHeader{});
}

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
