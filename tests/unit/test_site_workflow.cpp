// The pieces of the site download that decide without a logger: the sector plan, the merging of sectors into
// one raw text, and the default file names.
#include "MemoryGenerator.h"
#include "support/DataFiles.h"
#include "support/OfflineWorkflow.h"

#include "link/LoggerHWInterface.h"
#include "link/LoggerHeader.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/ChartWorkflows.h"
#include "workflows/DownloadSite.h"
#include "workflows/SiteFileNames.h"
#include "workflows/UpdateData.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <latch>
#include <optional>
#include <thread>

using namespace tarvik;
using namespace tarvik::workflows;

namespace {

// Builds a header with only the start, current and total sector set.
link::TDecodedLoggerHeader Sectors(int start, int current, int total) {
    link::TDecodedLoggerHeader d;
    d.StartSector = start;
    d.CurrentSector = current;
    d.TotalSectors = total;
    return d;
}

} // namespace

// Start 30, current 2 of 32 reads 30 and 31, then wraps to 1, never to 0. Start 3, current 1 of 4,
// backloaded from 3, reads 3 then 1. A nonzero `partial` reads only that sector, even 7 past a
// total of 5. A nonzero `from` starts there instead of at the start sector and runs to the current
// one. ExtendedMemoryUsed is false only for the lone unforced sector; a chosen single sector is
// still flagged.
TEST(SectorPlan, SectorsInTheOrderTheyAreRead) {
    struct Case {
        const char* name;
        link::TDecodedLoggerHeader header;
        int partial, from;
        std::vector<int> sectors;
        bool extended;
    };
    const Case cases[] = {
        {"wrapped", Sectors(30, 2, 32), 0, 0, {30, 31, 1, 2}, true},
        {"one sector", Sectors(4, 4, 32), 0, 0, {4}, false},
        {"several", Sectors(1, 3, 5), 0, 0, {1, 2, 3}, true},
        {"one chosen sector", Sectors(1, 3, 5), 7, 0, {7}, true},
        {"backload from the previous current sector", Sectors(1, 3, 5), 0, 2, {2, 3}, true},
        {"backload over the wrap", Sectors(3, 1, 4), 0, 3, {3, 1}, true},
        {"backload from another sector of a one-sector recording", Sectors(3, 3, 5), 0, 2, {2, 3}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TSectorPlan p = MakeSectorPlan(c.header, c.partial, c.from);
        EXPECT_EQ(p.Sectors, c.sectors);
        EXPECT_EQ(p.ExtendedMemoryUsed, c.extended);
    }
}

TEST(AddRawStrings, MergesSectorsUnderTheLastSectorsHeader) {
    // The header is 320 hex digits, or 160 bytes, so byte 66 sits at digits 132 and 133.
    const QString header1 = QString(320, '0');
    QString header2 = QString(320, '1');
    const QString data = QString(128, 'A');
    QStringList raw;
    // Lines go into an empty list whole, the stamp on the first data line included; only the
    // header gets the sector number, 30 written as 1E.
    AddRawStrings(raw, {header1, "0102030405AB" + data.left(20), data, "AAAAFFFF", "TRAILER1"}, 30);
    ASSERT_EQ(raw.size(), 5);
    EXPECT_EQ(raw[0].mid(132, 2), "1E"); // byte 66 holds the sector
    EXPECT_EQ(raw[1], "0102030405AB" + data.left(20));

    struct Case {
        const char* name;
        QString line1;
        QString kept;
    };
    // The sixth byte tells a six-byte stamp (0x80..0xFB) from a five-byte one.
    const Case cases[] = {{"six-byte stamp", "0102030405FB" + data.left(8), data.left(8)},
                          {"five-byte stamp", "0102030405FC" + data.left(8), "FC" + data.left(8)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QStringList merged = raw;
        // Appending sector 31 replaces the header with the new one carrying 1F. It drops the old
        // trailer and the FF tail of the last data line ("AAAAFFFF" becomes "AAAA"). It also
        // strips the new first line's stamp: twelve digits when the sixth byte is FB, only ten
        // when it is FC, which then stays as data.
        AddRawStrings(merged, {header2, c.line1, "TRAILER2"}, 31);
        // The previous trailer went, the erased tail of the last data line too.
        EXPECT_EQ(merged, (QStringList{merged[0], raw[1], data, "AAAA", c.kept, "TRAILER2"}));
        EXPECT_EQ(merged[0].left(132), header2.left(132));
        EXPECT_EQ(merged[0].mid(132, 2), "1F");
    }
    // An all-FF line shrinks to an empty line but stays in the list. A new first line holding only
    // a six-byte stamp (sixth byte AB) leaves nothing behind.
    QStringList erased = {header1, "01", "FFFFFFFF", "TRAILER"};
    AddRawStrings(erased, {header2, "0102030405AB", "TRAILER2"}, 2);
    EXPECT_EQ(erased, (QStringList{erased[0], "01", "", "TRAILER2"}));
}

// The name is "Site_", the logger number in three digits, the description without its leading
// space, and ctx.Now as English month abbreviation, day and year, placed in the project's SITE
// folder.
TEST(DefaultFileNames, LoggerNumberNameDateAndLetters) {
    QTemporaryDir dir;
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    project.Name = "p";
    project.BaseFolder = dir.path();
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
    ctx.Locale = QLocale(QLocale::English);
    ctx.Now = [] { return QDateTime(QDate(2024, 1, 5), QTime(10, 0)); };

    sim::LoggerConfig config;
    config.loggerNumber = 7;
    config.description = " North Well";
    const link::TLoggerHeader seven = sim::MakeHeader(config);
    const QString base = "Site_007_North Well_Jan_05_2024";
    EXPECT_EQ(DefaultSiteFileName(ctx, seven), dir.filePath("SITE/" + base + ".lsf"));
    // A companion file of the name takes it, even without a site file.
    ASSERT_TRUE(QDir().mkpath(dir.filePath("CSV")));
    QFile(dir.filePath("CSV/" + base + ".csv")).open(QIODevice::WriteOnly);
    // Any companion file of the same name takes the plain name, so the first free letter, A, is
    // used. The chart PDF follows that name, and its folder is made along the way.
    EXPECT_EQ(DefaultSiteFileName(ctx, seven), dir.filePath("SITE/" + base + "A.lsf"));
    EXPECT_EQ(ProposedChartPdfFile(ctx, seven), dir.filePath("PDF/" + base + "A_CHART.pdf"));
    EXPECT_TRUE(QFileInfo(dir.filePath("PDF")).isDir());

    config.loggerNumber = 123;
    EXPECT_TRUE(
        DefaultSiteFileName(ctx, sim::MakeHeader(config)).endsWith("Site_123_North Well_Jan_05_2024.lsf"));
    state.DoPartialMemoryDownload = true;
    state.SectorForPartialMemoryDownload = 4;
    // A partial download inserts "_Sector_" and the sector number before the date.
    EXPECT_TRUE(DefaultSiteFileName(ctx, seven).endsWith("Site_007_North Well_Sector_4_Jan_05_2024.lsf"));

    // Suffixes run "", then A to Z, then AA to ZZ: 1 + 26 + 676 = 703 entries. Index 26 is Z, 27
    // is AA, and 53 (27 + 26) is BA.
    const QStringList letters = LetterSuffixes();
    ASSERT_EQ(letters.size(), 1 + 26 + 26 * 26);
    EXPECT_EQ(letters[26], "Z");
    EXPECT_EQ(letters[27], "AA");
    EXPECT_EQ(letters[27 + 26], "BA");
    EXPECT_EQ(letters.last(), "ZZ");
}

namespace {

// What one download names its files with: its own context on a project folder.
struct NamingContext : test::TOfflineWorkflow {
    // Each download gets its own context and state over the same project folder, with a fixed time
    // so that all of them build the same base name.
    explicit NamingContext(const QString& folder) {
        project.BaseFolder = folder;
        ctx.Locale = QLocale(QLocale::English);
        ctx.Now = [] { return QDateTime(QDate(2024, 1, 5), QTime(10, 0)); };
    }
};

} // namespace

// Eight threads each build their own context, meet at the latch and reserve at once. Each
// reservation creates an empty file at its path. The eight paths must be the first eight suffixes,
// "" and A to G, with no name given twice.
TEST(DefaultFileNames, DownloadsAtOnceEachHoldTheirOwnNameUntilWritten) {
    QTemporaryDir dir;
    sim::LoggerConfig config;
    config.loggerNumber = 7;
    config.description = "North Well";
    const link::TLoggerHeader header = sim::MakeHeader(config);
    const QString base = dir.filePath("SITE/Site_007_North Well_Jan_05_2024");

    constexpr int kDownloads = 8;
    std::vector<TSiteNameReservation> held(kDownloads);
    std::latch ready(kDownloads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kDownloads; ++i)
        threads.emplace_back([&, i] {
            NamingContext naming(dir.path());
            ready.arrive_and_wait();
            held[size_t(i)] = ReserveSiteFileName(naming.ctx, header, nullptr);
        });
    for (auto& t : threads)
        t.join();
    QStringList names;
    for (const auto& h : held) {
        names << h.Path();
        EXPECT_TRUE(QFileInfo(h.Path()).isFile()) << h.Path().toStdString();
        EXPECT_EQ(QFileInfo(h.Path()).size(), 0);
    }
    names.sort();
    const QStringList letters = LetterSuffixes().mid(0, kDownloads);
    QStringList expected;
    for (const QString& letter : letters)
        expected << base + letter + ".lsf";
    EXPECT_EQ(names, expected);

    // Names still held are no site files: the newest written one is what a backload starts from.
    NamingContext naming(dir.path());
    // Sorted by path, '.' (0x2E) comes before 'A', so held[0] is the plain name and held[1] the A
    // name.
    std::sort(held.begin(), held.end(), [](const auto& a, const auto& b) { return a.Path() < b.Path(); });
    ASSERT_TRUE(test::WriteFileBytes(held[1].Path(), "[Site]\r\n"));
    // Settle marks the A name as written, so FindMostRecentSiteFile returns it and passes over the
    // plain name, which is still held and empty. The next reservation takes index 8, H, past all
    // held names.
    held[1].Settle();
    std::optional<TSiteNameReservation> later = ReserveSiteFileName(naming.ctx, header, nullptr);
    EXPECT_EQ(later->Path(), base + LetterSuffixes()[kDownloads] + ".lsf");
    EXPECT_EQ(FindMostRecentSiteFile(naming.ctx, header), base + "A.lsf");
    // Given up: an unwritten name goes, a written one stays even when its download failed after writing it.
    ASSERT_TRUE(test::WriteFileBytes(held[2].Path(), "[Site]\r\n"));
    // Dropping the reservations deletes the empty held files. A and B hold content and stay, B
    // even though it was never settled. With the plain name free again, the next reservation takes
    // it.
    held.clear();
    later.reset();
    EXPECT_EQ(QDir(dir.filePath("SITE")).entryList(QDir::Files), (QStringList{QFileInfo(base + "A.lsf").fileName(),
                                                                               QFileInfo(base + "B.lsf").fileName()}));
    EXPECT_EQ(ReserveSiteFileName(naming.ctx, header, nullptr).Path(), base + ".lsf");

    // A name that cannot be made is said so, and nothing is held.
    NamingContext blocked(dir.filePath("blocked"));
    // A regular file stands where the project folder should be, so the SITE folder cannot be made.
    ASSERT_TRUE(test::WriteFileBytes(dir.filePath("blocked"), "a file where the project should be"));
    QString error;
    EXPECT_FALSE(ReserveSiteFileName(blocked.ctx, header, &error).Holds());
    EXPECT_TRUE(error.contains(dir.filePath("blocked/SITE"))) << error.toStdString();
}

// ctx.Now is 15 March 2024, and the dates read as month/two-digit year. Only the calibration date
// warns, because it has passed and is marked to expire. The memory battery date lies ahead, the
// main battery is not marked, and month 13 is no date.
TEST(ExpiryWarnings, OnlyDatesThatExpireAndHavePassed) {
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
    ctx.Now = [] { return QDateTime(QDate(2024, 3, 15), QTime(9, 0)); };
    format.CalibrationDate = "02/24"; // passed
    format.CalibrationExpires = true;
    format.MemoryBatteryExpiry = "04/24"; // not yet
    format.MemoryBatteryExpires = true;
    format.MainBatteryExpiry = "01/20";      // passed, but not marked to expire
    format.AuxiliaryBatteryExpiry = "13/20"; // not a date
    format.AuxiliaryBatteryExpires = true;
    WarnAboutExpiredBatteryAndCaluibration(ctx, format);
    EXPECT_EQ(op.Messages(), QStringList{"You sensor calibration has expired. "});
}

TEST(DefaultFileNames, ExhaustedNamesAskTheOperatorAndCmtNames) {
    QTemporaryDir dir;
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    project.BaseFolder = dir.path();
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
    ctx.Locale = QLocale(QLocale::English);
    ctx.Now = [] { return QDateTime(QDate(2024, 1, 5), QTime(10, 0)); };
    sim::LoggerConfig config;
    config.loggerNumber = 7;
    config.description = "North Well";
    const link::TLoggerHeader header = sim::MakeHeader(config);
    const QString base = "Site_007_North Well_Jan_05_2024";

    // With nothing on disk, the CMT name is the plain base.
    EXPECT_EQ(DefaultCmtFileName(ctx, header), dir.filePath("CMT/" + base + ".cmt"));
    ASSERT_TRUE(QDir().mkpath(dir.filePath("CMT")));
    QFile(dir.filePath("CMT/" + base + "_Sector_1.cmt")).open(QIODevice::WriteOnly);
    // A per-sector CMT file of the base takes the plain name, so the letter A is added; this form
    // carries no extension.
    EXPECT_EQ(DefaultCmtFileNameForSectors(ctx, header), dir.filePath("CMT/" + base + "A"));

    ASSERT_TRUE(QDir().mkpath(dir.filePath("SITE")));
    // All 703 names are taken, so the default naming gives up and asks the operator.
    for (const QString& suffix : LetterSuffixes())
        ASSERT_TRUE(QFile(dir.filePath("SITE/" + base + suffix + ".lsf")).open(QIODevice::WriteOnly));
    const QString taken = dir.filePath("SITE/" + base + "Q.lsf"), chosen = dir.filePath("SITE/mine.lsf");
    // The first answer is an existing file and is refused with a message; the second is accepted.
    // The prompts are checked in order below.
    op.Texts = {taken, chosen};
    EXPECT_EQ(DefaultSiteFileName(ctx, header), chosen);
    EXPECT_EQ(op.Messages(),
              (QStringList{"Tarvik could not create a site file using its default naming structure, "
                           "Please provide a site file name. The additional files will also be given "
                           "this filename.",
                           "Save a site file",
                           "The file " + taken + " already exists please choose a different file",
                           "Save a site file"}));
    // An empty answer cancels and yields an empty name.
    op.Texts = {QString()};
    EXPECT_EQ(DefaultSiteFileName(ctx, header), QString()) << "cancelled";
}

// Under this brand, files go to "My Logger Data" in the documents folder instead of the project's
// folders.
TEST(DornickBrand, OneDataFolderWithThePrnAndCsvOnly) {
    QTemporaryDir dir;
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    project.BaseFolder = dir.filePath("project");
    TWorkflowState state;
    TWorkflowViews views;
    data::TQKSensorFormat format;
    TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
    ctx.Brand = project::TBrand::Dornick;
    ctx.DocumentsFolder = dir.filePath("documents");
    ctx.Locale = QLocale(QLocale::English);
    ctx.Now = [] { return QDateTime(QDate(2024, 1, 5), QTime(10, 0)); };
    sim::LoggerConfig config;
    config.loggerNumber = 7;
    config.description = "North Well";
    const QString data = dir.filePath("documents/My Logger Data");
    EXPECT_EQ(DefaultSiteFileName(ctx, sim::MakeHeader(config)),
              data + "/Site_007_North Well_Jan_05_2024.lsf");

    data::TSiteDownload site;
    site.Files.Prn.Data = "prn\r\n";
    site.Files.Csv.Data = "csv\r\n";
    site.Files.Raw.Data = "raw\r\n";
    site.Files.Min.Data = "min\r\n";
    QString error;
    // Only the PRN and CSV data are saved, named after the site file's base name. Raw and minimum
    // data are not written, and the project folder is never created.
    ASSERT_TRUE(SaveFilesFromSiteFile(ctx, site, "Site_007.lsf", &error)) << error.toStdString();
    EXPECT_EQ(QDir(data).entryList(QDir::Files), (QStringList{"Site_007.csv", "Site_007.prn"}));
    EXPECT_FALSE(QDir(project.BaseFolder).exists());
}
