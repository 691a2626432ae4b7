// The site history on its own: readings of overlapping downloads kept once, conflicts kept, gaps with their
// causes, clock drift and jumps, health against the next scan, exports, and archives it must refuse.
#include "support/DataFiles.h"
#include "support/PrnFixture.h"

#include "archive/ArchiveAnalysis.h"
#include "archive/ArchiveExport.h"
#include "archive/ArchiveImport.h"
#include "archive/ArchiveSchema.h"
#include "archive/ArchiveStore.h"
#include "archive/SiteHistory.h"
#include "archive/SqliteArchiveStore.h"
#include "data/ProcessRaw.h"
#include "workflows/ArchiveWorkflows.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <latch>
#include <thread>

#include <sqlite3.h>

#include <limits>

#include <gtest/gtest.h>

using namespace tarvik;
using namespace tarvik::archive;
using tarvik::test::PrnFixture;

namespace {

const QDateTime kStart(QDate(2025, 3, 1), QTime(0, 0), Qt::UTC);
const int64_t kStartUtc = kStart.toSecsSinceEpoch();
const int64_t kNow = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toSecsSinceEpoch();

class Archive : public ::testing::Test {
protected:
    QTemporaryDir dir;
    PrnFixture prn;
    std::unique_ptr<TArchiveStore> store;

    void SetUp() override {
        store = MakeSqliteArchive(dir.filePath("ARCHIVE/readings.sqlite"));
        QString error;
        ASSERT_TRUE(store->Open(&error)) << error.toStdString();
    }
    TImportResult Import(const QByteArray& text, const QString& name = "a.prn",
                         TSeriesKind kind = TSeriesKind::Prn, int64_t importedUtc = kNow,
                         const QString& serial = {}) {
        TDownloadReadings d;
        d.Source = "test";
        d.DataFile = name;
        QString error;
        EXPECT_TRUE(ReadDataFileReadings(text, kind, name, d, &error)) << error.toStdString();
        d.Logger.Serial = serial;
        FlagFutureReadings(d, kNow);
        const auto r = store->ImportDownload(d, importedUtc, &error);
        EXPECT_TRUE(r) << error.toStdString();
        return r.value_or(TImportResult{});
    }
    int64_t LoggerId() {
        const auto loggers = store->Loggers();
        EXPECT_EQ(loggers.size(), 1u);
        return loggers.empty() ? 0 : loggers[0].Id;
    }
    int64_t Count(int column = 0) {
        const auto series = store->Series(LoggerId());
        return store->CountReadings(series.at(size_t(column)).Id, {}).value_or(-1);
    }
};

TEST(ArchiveValues, DecimalTextBecomesExactTenThousandths) {
    struct Case {
        const char* text;
        bool ok;
        int64_t scaled;
    } cases[] = {
        {"   23.1234", true, 231234}, {"-0.0001", true, -1},     {"12", true, 120000},
        {"  -7.5000", true, -75000},  {"1.23456", true, 12346},  {"1.5E+11", true, 1500000000000000},
        {"NFG", false, 0},            {"", false, 0},            {"   ", false, 0},
        {"12a", false, 0},            {"0.00001", true, 0},      {"4.9999", true, 49999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        int64_t v = -99;
        EXPECT_EQ(ParseScaled(QByteArrayView(c.text, qsizetype(std::strlen(c.text))), &v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.scaled);
        }
    }
}

TEST_F(Archive, OverlappingDownloadsKeepEachReadingOnceWithWhereItCameFrom) {
    const auto first = Import(prn.Text(kStart, 0, 99), "first.prn");
    EXPECT_EQ(first.Stored, 300);
    const auto second = Import(prn.Text(kStart, 50, 149), "second.prn");
    EXPECT_EQ(second.Stored, 150);
    EXPECT_EQ(second.Duplicates, 150);
    EXPECT_EQ(second.Conflicts, 0);
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(Count(c), 150);
    // The second download brought lines 60 to 109 of its file (lines 10.. are its readings 50..).
    const auto downloads = store->Downloads(LoggerId());
    ASSERT_EQ(downloads.size(), 2u);
    const auto runs = store->Provenance(downloads[1].Id);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].FirstLine, 60);
    EXPECT_EQ(runs[0].LastLine, 109);
    EXPECT_EQ(runs[0].FirstTime, kStartUtc + 100 * 900);
}

// Large downloads go in by blocks where the archive holds nothing of their period, one by one elsewhere; the
// counts and the readings must not tell the two apart.
TEST_F(Archive, LargeDownloadsKeepEachReadingOnceWhateverTheyOverlap) {
    const auto nanAt70 = [](int i, int c) { return c == 1 && i == 70 ? std::nan("") : PrnFixture::Value(i, c); };
    const auto a = Import(prn.Text(kStart, 0, 199, {}, nanAt70).replace("       nan", "       NFG"), "a.prn");
    EXPECT_EQ(a.Stored, 600); // the NFG cell a reading without a number
    // Overlapping, with one reading changed inside the overlap.
    const auto changed = [](int i, int c) { return c == 0 && i == 180 ? 99.0 : PrnFixture::Value(i, c); };
    const auto b = Import(prn.Text(kStart, 150, 400, {}, changed), "b.prn");
    EXPECT_EQ(b.Stored, 603);
    EXPECT_EQ(b.Duplicates, 149);
    EXPECT_EQ(b.Conflicts, 1);
    EXPECT_EQ(Count(0), 401);
    EXPECT_EQ(Count(1), 401);
    EXPECT_EQ(Count(2), 401);
    // The same download again stores nothing.
    const auto again = Import(prn.Text(kStart, 150, 400, {}, changed), "b.prn");
    EXPECT_EQ(again.Stored, 0);
    EXPECT_EQ(again.Duplicates, 752);
    EXPECT_EQ(again.Conflicts, 1);
    // A clock set back inside one download repeats its own times: the repeats are duplicates of its own.
    const QByteArray head = prn.Text(kStart, 500, 599);
    const QByteArray body = prn.Text(kStart, 550, 649);
    const qsizetype header = head.indexOf("\r\n\"", head.indexOf("\"        \"")) + 2;
    const auto back = Import(head + body.mid(header), "back.prn");
    EXPECT_EQ(back.Stored, 450);
    EXPECT_EQ(back.Duplicates, 150);
    EXPECT_EQ(back.Conflicts, 0);
    // Each stored value is its line's.
    TArchiveTable table;
    ASSERT_TRUE(ReadArchiveTable(*store, LoggerId(), {}, table, nullptr));
    ASSERT_EQ(table.Times.size(), 551u);
    for (size_t r = 0; r < table.Times.size(); ++r) {
        const int i = int((table.Times[r] - kStartUtc) / 900);
        for (int c = 0; c < 3; ++c) {
            const size_t k = r * 3 + size_t(c);
            if (c == 1 && i == 70) {
                EXPECT_FALSE(table.Present[k]);
                continue;
            }
            ASSERT_TRUE(table.Present[k]) << i << " " << c;
            EXPECT_EQ(UnscaledValue(table.Values[k]), PrnFixture::Value(i, c)) << i << " " << c;
        }
    }
}

// Readings already stored anywhere inside a large download's period, not only at its front, are found there:
// the stored one is a duplicate and every other reading of the download is new.
TEST_F(Archive, AReadingStoredAnywhereInALargeDownloadIsKeptOnce) {
    constexpr int kLines = 130; // more than two blocks of readings
    // Each position in a period of its own, so that the cases do not meet; the stored readings come first.
    auto start = [](int at) { return kStart.addSecs(-qint64(at + 1) * 1000 * 900); };
    QByteArray stored;
    for (int at = kLines - 1; at >= 0; --at)
        stored += PrnFixture::Line(start(at).addSecs(at * 900), {PrnFixture::Value(at, 0), PrnFixture::Value(at, 1),
                                                                 PrnFixture::Value(at, 2)});
    Import(prn.Header(start(0)) + stored, "stored.prn");
    for (int at = 0; at < kLines; ++at) {
        SCOPED_TRACE(at);
        const auto all = Import(prn.Text(start(at), 0, kLines - 1), "all.prn");
        EXPECT_EQ(all.Stored, (kLines - 1) * 3);
        EXPECT_EQ(all.Duplicates, 3);
        EXPECT_EQ(all.Conflicts, 0);
    }
    EXPECT_EQ(Count(1), kLines * kLines);
}

TEST_F(Archive, AChangedReadingIsAConflictAndTheStoredOneStays) {
    Import(prn.Text(kStart, 0, 19));
    const auto changed = Import(prn.Text(kStart, 0, 19, {}, [](int i, int c) {
        return i == 5 && c == 1 ? 99.5 : PrnFixture::Value(i, c);
    }));
    EXPECT_EQ(changed.Conflicts, 1);
    EXPECT_EQ(changed.Stored, 0);
    const auto conflicts = store->Conflicts(LoggerId());
    ASSERT_EQ(conflicts.size(), 1u);
    EXPECT_EQ(conflicts[0].Time, kStartUtc + 5 * 900);
    EXPECT_EQ(conflicts[0].NewValue, 995000);
    EXPECT_EQ(conflicts[0].StoredValue, int64_t(std::llround(PrnFixture::Value(5, 1) * 10000)));
    int64_t kept = 0;
    store->ReadSeries(conflicts[0].SeriesId, {kStartUtc + 5 * 900, kStartUtc + 5 * 900}, [&](int64_t, int64_t v) {
        kept = v;
        return true;
    });
    EXPECT_EQ(kept, conflicts[0].StoredValue);
    // The same conflicting download again adds no second record of it.
    Import(prn.Text(kStart, 0, 19, {}, [](int i, int c) { return i == 5 && c == 1 ? 99.5 : PrnFixture::Value(i, c); }));
    EXPECT_EQ(store->Conflicts(LoggerId()).size(), 1u);
}

TEST_F(Archive, TimesAreUtcFromTheLoggersOffset) {
    prn.utcCode = 127 + 4 * 5; // +05:00
    Import(prn.Text(kStart, 0, 0));
    const auto series = store->Series(LoggerId());
    int64_t t = 0;
    store->ReadSeries(series[0].Id, {}, [&](int64_t time, int64_t) {
        t = time;
        return true;
    });
    EXPECT_EQ(t, kStartUtc - 5 * 3600);
}

// A visit: the contact of its status read, then the download of lines first..last (none when first < 0).
struct TVisit {
    int first = -1, last = -1;
    double usedPercent = 30; // memory used at the visit; 100: full (or wrapped)
    bool stopOnFull = false;
    int64_t clockError = 0; // logger minus computer
    bool contact = true;    // a file imported by hand has none
};

TContact Contact(int64_t computer, int64_t error, const QString& kind = "status") {
    TContact c;
    c.Logger = {7, "RIVER BANK", {}};
    c.Kind = kind;
    c.ComputerUtc = computer;
    c.LoggerClock = computer + error;
    c.UtcOffsetCode = 127;
    c.MainBattery = 12.5;
    return c;
}

// Visits ten days apart from kStart + 10 days, the download a minute after the contact.
std::vector<TGap> GapsAfterVisits(TArchiveStore& store, const PrnFixture& prn,
                                  const std::vector<TVisit>& visits, int64_t now) {
    for (size_t v = 0; v < visits.size(); ++v) {
        const int64_t at = kStartUtc + int64_t(v + 1) * 10 * 86400;
        const TVisit& visit = visits[v];
        if (visit.contact) {
            TContact c = Contact(at, visit.clockError, "download");
            c.MemoryUsedPercent = visit.usedPercent;
            c.DaysToFull = visit.usedPercent >= 100 ? 0 : 4.0 * (1 - visit.usedPercent / 100);
            c.StopOnMemoryFull = visit.stopOnFull;
            c.SampleSeconds = 900;
            EXPECT_TRUE(store.AddContact(c, nullptr));
        }
        if (visit.first >= 0) {
            TDownloadReadings d;
            d.Source = "download";
            QString error;
            EXPECT_TRUE(ReadDataFileReadings(prn.Text(kStart, visit.first, visit.last), TSeriesKind::Prn,
                                             "v.prn", d, &error))
                << error.toStdString();
            EXPECT_TRUE(store.ImportDownload(d, at + 60, &error)) << error.toStdString();
        }
    }
    QString error;
    const auto loggers = store.Loggers();
    EXPECT_EQ(loggers.size(), 1u);
    auto gaps = FindGaps(store, loggers.at(0).Id, {}, now, &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    return gaps;
}

// A logger read at visits: the memory at each visit and the clock against the computer's tell why the
// readings between two downloads are missing.
TEST(ArchiveGaps, EachCauseFromTheVisitsThatShowIt) {
    struct Case {
        const char* name;
        std::vector<TVisit> visits;
        TGapCause cause; // of the gap from line 39 to line 60
        TGapCause after; // of the time since the newest reading
    } cases[] = {
        {"wrapped", {{0, 39}, {60, 99, 100}}, TGapCause::Lost, TGapCause::NotCollectedYet},
        {"restarted", {{0, 39}, {60, 79, 20}}, TGapCause::Restart, TGapCause::NotCollectedYet},
        {"restarted, then filled and stopped",
         {{0, 39}, {60, 79, 100, true}},
         TGapCause::Restart,
         TGapCause::StoppedFull},
        {"stopped on a full memory, then restarted",
         {{0, 39, 100, true}, {60, 79, 20, true}},
         TGapCause::StoppedFull,
         TGapCause::NotCollectedYet},
        {"clock set forward",
         {{0, 39}, {60, 79, 20, false, 7200}},
         TGapCause::ClockSetForward,
         TGapCause::NotCollectedYet},
        {"clock set back",
         {{0, 39, 30, false, 3600}, {60, 79, 20, false, 0}},
         TGapCause::ClockSetBack,
         TGapCause::NotCollectedYet},
        {"clock set at a status read between",
         {{0, 39}, {-1, -1, 50, false, 600}, {60, 79, 20, false, 600}},
         TGapCause::ClockSetForward,
         TGapCause::NotCollectedYet},
        {"drifting a few seconds is no setting",
         {{0, 39}, {60, 79, 20, false, 40}},
         TGapCause::Restart,
         TGapCause::NotCollectedYet},
        {"imported by hand",
         {{0, 39}, {60, 99, 100, false, 0, false}},
         TGapCause::Unknown,
         TGapCause::NotCollectedYet},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        auto store = MakeSqliteArchive(dir.filePath("readings.sqlite"));
        ASSERT_TRUE(store->Open(nullptr));
        const int64_t now = kStartUtc + 100 * 86400;
        const auto gaps = GapsAfterVisits(*store, PrnFixture(), c.visits, now);
        ASSERT_EQ(gaps.size(), 2u);
        EXPECT_EQ(gaps[0].From, kStartUtc + 39 * 900);
        EXPECT_EQ(gaps[0].To, kStartUtc + 60 * 900);
        EXPECT_EQ(gaps[0].Cause, c.cause)
            << GapCauseName(gaps[0].Cause).toStdString() << ": " << gaps[0].Detail.toStdString();
        EXPECT_EQ(gaps[0].Channels, (QStringList{"ANALOG 1", "ANALOG 2", "ANALOG 3"}));
        EXPECT_EQ(gaps[1].To, now);
        EXPECT_EQ(gaps[1].Cause, c.after) << GapCauseName(gaps[1].Cause).toStdString();
    }
}

TEST_F(Archive, GapsInOneDownloadAreToldApartByCause) {
    // Readings 0..39 with a power interruption before 20 (the logger woke again only at 25), and a clock
    // that stepped back after 39 before the readings from 80 on.
    prn.channels = 2;
    QByteArray text = prn.Header(kStart);
    for (int i = 0; i <= 39; ++i) {
        if (i >= 20 && i < 25)
            continue;
        if (i == 25)
            text += "POWER INTERRUPTION\r\n";
        text += PrnFixture::Line(kStart.addSecs(i * 900), {PrnFixture::Value(i, 0), PrnFixture::Value(i, 1)});
    }
    // The clock reset to the start of the year, and set right again.
    text += PrnFixture::Line(QDateTime(QDate(2025, 1, 1), QTime(0, 0), Qt::UTC), {1.0, 2.0});
    for (int i = 80; i <= 99; ++i)
        text += PrnFixture::Line(kStart.addSecs(i * 900), {PrnFixture::Value(i, 0), PrnFixture::Value(i, 1)});
    Import(text, "first.prn");
    QString error;
    const auto gaps = FindGaps(*store, LoggerId(), {kStartUtc, std::nullopt}, kNow, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    struct Want {
        int from, to;
        TGapCause cause;
    } want[] = {{19, 25, TGapCause::PowerInterruption}, {39, 80, TGapCause::ClockSetBack}};
    ASSERT_EQ(gaps.size(), 3u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gaps[i].From, kStartUtc + want[i].from * 900);
        EXPECT_EQ(gaps[i].To, kStartUtc + want[i].to * 900);
        EXPECT_EQ(gaps[i].Cause, want[i].cause);
        EXPECT_EQ(gaps[i].Channels, (QStringList{"ANALOG 1", "ANALOG 2"}));
    }
    EXPECT_EQ(gaps[2].Cause, TGapCause::NotCollectedYet);
    EXPECT_EQ(gaps[2].From, kStartUtc + 99 * 900);
    EXPECT_EQ(gaps[2].To, kNow);
}

// A gap is a step longer than one and a half sample intervals: one missing reading (a step of two) is one, a
// late reading is not; the same holds for the time since the newest reading.
TEST_F(Archive, AGapIsAStepOfMoreThanOneAndAHalfSampleIntervals) {
    prn.channels = 1;
    struct Step {
        int seconds; // after the reading before
        bool gap;
    } steps[] = {{900, false}, {1350, false}, {1351, true}, {1800, true}, {450, false}, {2700, true}, {900, false}};
    QByteArray body = PrnFixture::Line(kStart, {1.0});
    int64_t t = kStartUtc;
    std::vector<std::pair<int64_t, int64_t>> want;
    for (const Step& s : steps) {
        if (s.gap)
            want.push_back({t, t + s.seconds});
        t += s.seconds;
        body += PrnFixture::Line(QDateTime::fromSecsSinceEpoch(t, Qt::UTC), {1.0});
    }
    Import(prn.Header(QDateTime::fromSecsSinceEpoch(t, Qt::UTC)) + body);
    for (const int since : {1350, 1351}) {
        SCOPED_TRACE(since);
        QString error;
        const auto gaps = FindGaps(*store, LoggerId(), {}, t + since, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        const size_t open = since > 1350 ? 1 : 0;
        ASSERT_EQ(gaps.size(), want.size() + open);
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(gaps[i].From - kStartUtc, want[i].first - kStartUtc) << i;
            EXPECT_EQ(gaps[i].To - kStartUtc, want[i].second - kStartUtc) << i;
            EXPECT_EQ(gaps[i].Cause, TGapCause::Unknown) << i;
        }
        if (open) {
            EXPECT_EQ(gaps.back().Cause, TGapCause::NotCollectedYet);
            EXPECT_EQ(gaps.back().From, t);
        }
    }
}

TEST_F(Archive, AWrappedMemoryLeavesTheUnreadPeriodLost) {
    TContact first = Contact(kStartUtc + 10 * 86400, 0, "download");
    first.MemoryUsedPercent = 40;
    ASSERT_TRUE(store->AddContact(first, nullptr));
    Import(prn.Text(kStart, 0, 39), "first.prn", TSeriesKind::Prn, kStartUtc + 10 * 86400 + 30);
    TContact wrapped = Contact(kStartUtc + 20 * 86400, 0, "download");
    wrapped.MemoryUsedPercent = 100;
    ASSERT_TRUE(store->AddContact(wrapped, nullptr));
    Import(prn.Text(kStart, 60, 99), "wrapped.prn", TSeriesKind::Prn, kStartUtc + 20 * 86400 + 30);
    const auto gaps = FindGaps(*store, LoggerId(), {std::nullopt, kStartUtc + 99 * 900}, kNow, nullptr);
    ASSERT_EQ(gaps.size(), 1u);
    EXPECT_EQ(gaps[0].Cause, TGapCause::Lost);
    EXPECT_EQ(gaps[0].From, kStartUtc + 39 * 900);
    EXPECT_EQ(gaps[0].To, kStartUtc + 60 * 900);
}

TEST_F(Archive, ReadingsStampedInTheFutureAreFlagged) {
    Import(prn.Text(QDateTime::fromSecsSinceEpoch(kNow - 5 * 900, Qt::UTC), 0, 9));
    const auto report = AnalyseDrift(*store, LoggerId(), nullptr);
    ASSERT_EQ(report.Flags.size(), 1);
    EXPECT_TRUE(report.Flags[0].contains("after the computer's time")) << report.Flags[0].toStdString();
}

TEST_F(Archive, DriftFromConsecutiveContactsAndJumpsFlagged) {
    const int64_t day = 86400;
    // +2 s a day for ten days, then set an hour ahead, then back by an hour and a half.
    const int64_t errors[] = {0, 20, 3620, 3640 - 5400};
    const int64_t times[] = {kStartUtc, kStartUtc + 10 * day, kStartUtc + 11 * day, kStartUtc + 21 * day};
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(store->AddContact(Contact(times[i], errors[i]), nullptr));
    QString error;
    const auto r = AnalyseDrift(*store, LoggerId(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(r.Points.size(), 4u);
    EXPECT_NEAR(r.Points[1].DriftPerDay.value_or(-1), 2.0, 1e-9);
    EXPECT_EQ(r.Points[2].Jump.value_or(0), 3600);
    EXPECT_TRUE(r.Points[2].LooksLikeDaylightSaving);
    EXPECT_EQ(r.Points[3].Jump.value_or(0), -5380);
    EXPECT_FALSE(r.Points[3].LooksLikeDaylightSaving);
    EXPECT_NEAR(r.DriftPerDay.value_or(-1), 2.0, 1e-9);
    ASSERT_EQ(r.Flags.size(), 2);
    EXPECT_TRUE(r.Flags[0].contains("jumped forward")) << r.Flags[0].toStdString();
    EXPECT_TRUE(r.Flags[1].contains("jumped backwards")) << r.Flags[1].toStdString();
}

TEST_F(Archive, HealthWarnsWhenUnreadReadingsGoBeforeTheNextScan) {
    Import(prn.Text(kStart, 0, 95), "day.prn");
    const int64_t day = 86400;
    // Scans a week apart; the memory, half full, fills in 3 days and wraps.
    for (int i = 0; i < 3; ++i) {
        TContact c = Contact(kStartUtc + i * 7 * day, 0, "scan");
        c.Site = "NORTH WELL";
        c.MemoryUsedPercent = 50;
        c.DaysToFull = 3;
        ASSERT_TRUE(store->AddContact(c, nullptr));
    }
    QString error;
    const auto health = SiteHealth(*store, kStartUtc + 14 * day + 3600, &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_EQ(health.size(), 1u);
    const auto& h = health[0];
    EXPECT_EQ(h.Site, "NORTH WELL");
    EXPECT_EQ(h.NextScanUtc.value_or(0), kStartUtc + 21 * day);
    EXPECT_EQ(h.MemoryFullUtc.value_or(0), kStartUtc + 17 * day);
    // A whole memory is six days: the readings after the last download are overwritten six days on.
    EXPECT_EQ(h.OverwriteUnreadUtc.value_or(0), kStartUtc + 17 * day);
    EXPECT_EQ(h.Readings, 96 * 3);
    ASSERT_EQ(h.Warnings.size(), 1);
    EXPECT_TRUE(h.Warnings[0].startsWith("Unread readings will be overwritten")) << h.Warnings[0].toStdString();
}

// The conditions the contacts and the ends of scans show, visits a week apart: each case's alerts by the
// default thresholds.
TEST_F(Archive, HealthAlertsFromVisitsAndScans) {
    struct TVisitRow {
        double battery;
        int64_t clockError;
        const char* outcome; // how its scan ended; nullptr: a visit by hand
    };
    struct Case {
        const char* name;
        std::vector<TVisitRow> visits;
        QStringList alerts;
    } cases[] = {
        {"steady", {{12.5, 0, "scan ok"}, {12.5, 0, "scan ok"}, {12.5, 0, "scan ok"}}, {}},
        {"low and fallen", {{12.5, 0, nullptr}, {12.5, 0, nullptr}, {11.3, 0, nullptr}},
         {"battery low", "battery falling"}},
        {"falls at its usual rate", {{13.0, 0, nullptr}, {12.6, 0, nullptr}, {12.2, 0, nullptr}}, {}},
        {"falls faster than usual", {{13.0, 0, nullptr}, {12.9, 0, nullptr}, {12.5, 0, nullptr}},
         {"battery falling"}},
        {"clock off and jumped", {{12.5, 0, nullptr}, {12.5, 0, nullptr}, {12.5, 300, nullptr}}, {"clock"}},
        {"clock drifts within bounds", {{12.5, 0, nullptr}, {12.5, 50, nullptr}, {12.5, 100, nullptr}}, {}},
        {"two scans unanswered", {{12.5, 0, "scan ok"}, {0, 0, "scan no answer"}, {0, 0, "scan no answer"}},
         {"no answer"}},
        {"answered again", {{12.5, 0, "scan no answer"}, {0, 0, "scan no answer"}, {12.5, 0, "scan ok"}}, {}},
        {"one scan unanswered", {{12.5, 0, "scan ok"}, {12.5, 0, "scan ok"}, {0, 0, "scan no answer"}}, {}},
        {"download did not end", {{12.5, 0, "scan ok"}, {12.5, 0, "scan incomplete"}}, {"download"}},
    };
    const int64_t week = 7 * 86400;
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = MakeSqliteArchive(dir.filePath(QString("alerts%1.sqlite").arg(++n)));
        ASSERT_TRUE(s->Open(nullptr));
        for (size_t i = 0; i < c.visits.size(); ++i) {
            const TVisitRow& v = c.visits[i];
            const int64_t at = kStartUtc + int64_t(i) * week;
            const bool answered = !v.outcome || QLatin1String(v.outcome) != QLatin1String(kScanNoAnswer);
            if (answered) {
                TContact contact = Contact(at, v.clockError, v.outcome ? "scan" : "status");
                contact.UtcOffsetCode = 255;
                contact.ComputerOffsetSeconds = 0;
                contact.MainBattery = v.battery;
                contact.Site = v.outcome ? "NORTH WELL" : "";
                ASSERT_TRUE(s->AddContact(contact, nullptr));
            }
            if (v.outcome) {
                TContact end;
                end.Logger = {7, "RIVER BANK", {}};
                end.Kind = v.outcome;
                end.ComputerUtc = at + 60;
                end.Site = "NORTH WELL";
                ASSERT_TRUE(s->AddContact(end, nullptr));
            }
        }
        QString error;
        const auto health = SiteHealth(*s, kStartUtc + int64_t(c.visits.size()) * week, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(health.size(), 1u);
        QStringList alerts;
        for (const auto& a : health[0].Alerts)
            alerts << AlertKindKey(a.Kind);
        EXPECT_EQ(alerts, c.alerts) << health[0].Warnings.join('\n').toStdString();
        // Every alert is a warning too, word for word.
        for (const auto& a : health[0].Alerts)
            EXPECT_TRUE(health[0].Warnings.contains(a.Text)) << a.Text.toStdString();
        // The end of a scan reads no battery or clock.
        for (const auto& [t, volts] : health[0].MainBattery)
            EXPECT_GT(volts, 0);
    }
}

// A memory found full: at 100 % as the status view has it, never to be full some time ahead; a wrapping one
// overwrites the unread readings one memory cycle after the newest downloaded reading, one that stops when
// full records nothing and says so.
TEST_F(Archive, HealthOfAFullMemoryCountsFromOneMemoryCycle) {
    const int64_t day = 86400;
    for (const bool stops : {false, true}) {
        SCOPED_TRACE(stops ? "stops when full" : "wraps");
        QTemporaryDir d;
        auto s = MakeSqliteArchive(d.filePath("readings.sqlite"));
        ASSERT_TRUE(s->Open(nullptr));
        // Half full at the first visit with three days to go: a memory holds six days.
        TContact half = Contact(kStartUtc + day, 0, "download");
        half.MemoryUsedPercent = 50;
        half.DaysToFull = 3;
        half.StopOnMemoryFull = stops;
        ASSERT_TRUE(s->AddContact(half, nullptr));
        TContact full = Contact(kStartUtc + 20 * day, 0, "download");
        full.MemoryUsedPercent = 100;
        full.DaysToFull = 0;
        full.StopOnMemoryFull = stops;
        ASSERT_TRUE(s->AddContact(full, nullptr));
        TDownloadReadings r;
        ASSERT_TRUE(ReadDataFileReadings(prn.Text(kStart, 0, 95), TSeriesKind::Prn, "a.prn", r, nullptr));
        ASSERT_TRUE(s->ImportDownload(r, kStartUtc + 20 * day + 60, nullptr));
        QString error;
        const auto health = SiteHealth(*s, kStartUtc + 20 * day + 3600, &error);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
        ASSERT_EQ(health.size(), 1u);
        const THealth& h = health[0];
        EXPECT_EQ(h.MemoryUsedPercent, 100);
        EXPECT_TRUE(h.MemoryFull);
        EXPECT_DOUBLE_EQ(h.MemoryCycleDays, 6.0);
        ASSERT_TRUE(h.MemoryFullUtc);
        EXPECT_LE(*h.MemoryFullUtc, full.ComputerUtc);
        const int64_t newest = kStartUtc + 95 * 900;
        EXPECT_EQ(h.NewestReadingUtc.value_or(0), newest);
        if (stops) {
            EXPECT_FALSE(h.OverwriteUnreadUtc);
            EXPECT_EQ(*h.MemoryFullUtc, newest);
            ASSERT_EQ(h.Warnings.size(), 1);
            EXPECT_TRUE(h.Warnings[0].contains("nothing has been recorded since " + UtcText(newest)))
                << h.Warnings[0].toStdString();
        } else {
            EXPECT_EQ(h.OverwriteUnreadUtc.value_or(0), newest + 6 * day);
            ASSERT_EQ(h.Warnings.size(), 1);
            EXPECT_TRUE(h.Warnings[0].startsWith("Unread readings are being overwritten since"))
                << h.Warnings[0].toStdString();
        }
    }
}

// Cells a sensor gave no number for are readings with their code: the PRN text comes back as it was
// written, the tidy text leaves them empty, and a line of them alone is still a line.
TEST_F(Archive, ReadingsWithoutANumberKeepTheirCode) {
    const auto value = [](int i, int c) {
        if (i == 2 && c == 0)
            return std::nan("");
        if (i == 3)
            return c == 1 ? -std::numeric_limits<double>::infinity() : std::nan("");
        if (i == 4 && c == 2)
            return std::numeric_limits<double>::infinity();
        return PrnFixture::Value(i, c);
    };
    QByteArray text = prn.Text(kStart, 0, 5, {}, value);
    text.replace("       nan", "       NAN")
        .replace("      -inf", "      -INF")
        .replace("       inf", "       INF");
    // A channel not for graphing writes the project's text for it.
    const qsizetype at = text.indexOf("\r\n\"03/01/25\",\"01:15:00\"");
    ASSERT_GT(at, 0);
    text.replace(text.indexOf(",", at + 26) + 1, 10, "       NFG");
    ASSERT_TRUE(text.contains("       NAN") && text.contains("      -INF") && text.contains("       INF") &&
                text.contains("       NFG"))
        << text.toStdString();
    EXPECT_EQ(Import(text).Stored, 18);
    TArchiveTable table;
    QString error;
    ASSERT_TRUE(ReadArchiveTable(*store, LoggerId(), {}, table, &error)) << error.toStdString();
    ASSERT_EQ(table.Times.size(), 6u);
    EXPECT_EQ(ArchivePrnText(table, "NFG"), text);
    EXPECT_FALSE(table.Present[3 * 3 + 1]);
    EXPECT_EQ(MissingCodeOf(table.Values[3 * 3 + 1]), TMissingCode::NegativeInfinite);
    const QList<QByteArray> tidy = ArchiveTidyText(table).split('\n');
    EXPECT_EQ(tidy[4], "2025-03-01T00:45:00Z,,,");
    // No reading is lost to them and no gap made of them.
    EXPECT_EQ(Count(0), 6);
    EXPECT_TRUE(FindGaps(*store, LoggerId(), {std::nullopt, kStartUtc + 5 * 900}, kNow, nullptr).empty());
    // The same download again brings nothing new and nothing different.
    const auto again = Import(text);
    EXPECT_EQ(again.Stored, 0);
    EXPECT_EQ(again.Conflicts, 0);
}

// Tidy text for data tools: every reading with a decimal point, a channel without a unit without brackets,
// and several loggers in one text with their own columns.
TEST_F(Archive, TidyTextOfSeveralLoggersHasALoggerColumn) {
    Import(prn.Text(kStart, 0, 1, {},
                    [](int i, int c) { return c == 0 ? double(i) : PrnFixture::Value(i, c); }));
    PrnFixture other;
    other.logger = 9;
    other.description = "LAKE, EAST";
    other.channels = 1;
    QByteArray text = other.Text(kStart, 0, 0, {}, [](int, int) { return -2.0; });
    text.replace("\"C       \"", "\"        \""); // no unit
    Import(text, "other.prn");
    std::vector<TArchiveLogger> loggers = store->Loggers();
    ASSERT_EQ(loggers.size(), 2u);
    TArchiveTable one;
    ASSERT_TRUE(ReadArchiveTable(*store, loggers[1].Id, {}, one, nullptr));
    EXPECT_EQ(ArchiveTidyText(one), "time,Temp1\n2025-03-01T00:00:00Z,-2.0\n");
    QByteArray all;
    QString error;
    ASSERT_TRUE(WriteArchiveTidy(
        *store, loggers, {},
        [&](const QByteArray& b) {
            all += b;
            return true;
        },
        &error))
        << error.toStdString();
    EXPECT_EQ(all, "logger,description,time,Temp1 [C],Temp2 [C],Temp3 [C],Temp1\n"
                   "7,RIVER BANK,2025-03-01T00:00:00Z,0.0,10.0,20.0,\n"
                   "7,RIVER BANK,2025-03-01T00:15:00Z,1.0,10.0125,20.0125,\n"
                   "9,\"LAKE, EAST\",2025-03-01T00:00:00Z,,,,-2.0\n");
}

TEST_F(Archive, ExportOfOneDownloadIsItsCsvAndTidyIsPlain) {
    prn.utcCode = 127 + 4; // +01:00
    const QByteArray text = prn.Text(kStart, 0, 9);
    Import(text);
    TArchiveTable table;
    QString error;
    ASSERT_TRUE(ReadArchiveTable(*store, LoggerId(), {}, table, &error)) << error.toStdString();
    EXPECT_EQ(ArchivePrnText(table, "NFG"), text);

    data::TRawProcessingOptions o;
    data::TLineList lines = data::SplitDataLines(text);
    data::ConvertPrnDateTimesToISO8601(lines, o.CSVDateSeparator, o.CSVDateFormat, data::TQKSensorFormat(),
                                       o.NotForGraphingValue, o.CSVTimeStampHasUTCOffset, o.CSVDateStampInOneColumn,
                                       o.CSVTimeFormat, o.CSVTimeSeparator);
    EXPECT_EQ(ArchiveCsvText(table, o), data::JoinDataLines(lines));

    const QList<QByteArray> tidy = ArchiveTidyText(table).split('\n');
    EXPECT_EQ(tidy[0], "time,Temp1 [C],Temp2 [C],Temp3 [C]");
    EXPECT_EQ(tidy[1], "2025-03-01T00:00:00+01:00,0.0,10.0,20.0");
    EXPECT_EQ(tidy[2], "2025-03-01T00:15:00+01:00,0.0125,10.0125,20.0125");
}

// The data page draws a history straight from its readings; what it draws must be what its PRN text draws.
TEST_F(Archive, AHistoryChartIsTheChartOfItsPrnText) {
    prn.utcCode = 127 - 20; // -05:00
    prn.channels = 5;       // enough for a second connection to read the later columns
    // The first columns lack a time a later one has: the table's rows grow as later columns come.
    Import(prn.Text(kStart, 0, 9, {},
                    [](int i, int c) {
                        return (c < 2 && i == 3) || (c == 2 && i == 7) ? std::nan("") : PrnFixture::Value(i, c);
                    })
               .replace("       nan", "       NFG"));
    // A value too wide for the PRN column keeps its decimals in the chart.
    Import(prn.Text(kStart, 8, 20, {},
                    [](int i, int c) { return c == 1 && i > 18 ? 123456.789 : PrnFixture::Value(i, c); }),
           "b.prn");
    TSiteHistory h;
    QString error;
    ASSERT_TRUE(LoadSiteHistory(*store, LoggerId(), {}, kNow, "NFG", h, &error)) << error.toStdString();
    ASSERT_EQ(h.Table.Times.size(), 21u);
    ASSERT_FALSE(h.Bands.empty()); // the two missing readings are no gaps, but the time since the last one is

    data::TSiteDownload textSite, readingsSite;
    charts::TChartModel fromText(textSite, nullptr), fromReadings(readingsSite, nullptr);
    QByteArray prnText;
    ASSERT_TRUE(LoadSiteHistoryChart(fromReadings, h, &prnText));
    EXPECT_EQ(prnText, ArchivePrnText(h.Table, "NFG"));
    ASSERT_TRUE(fromText.LoadPRNData(prnText, true, true, true, {}));
    const charts::TChart& a = fromText.MainChart;
    const charts::TChart& b = fromReadings.MainChart;
    EXPECT_EQ(b.Title, a.Title);
    ASSERT_EQ(b.Series.size(), 5u);
    ASSERT_EQ(b.Series.size(), a.Series.size());
    for (size_t s = 0; s < a.Series.size(); ++s) {
        EXPECT_EQ(b.Series[s].Title, a.Series[s].Title);
        EXPECT_EQ(b.Series[s].Axis, a.Series[s].Axis);
        EXPECT_EQ(b.Series[s].Y, a.Series[s].Y) << "series " << s;
        ASSERT_EQ(b.Series[s].X.size(), a.Series[s].X.size());
        for (size_t i = 0; i < a.Series[s].X.size(); ++i)
            EXPECT_NEAR(b.Series[s].X[i], a.Series[s].X[i], 0.5 / 86400) << "series " << s << " point " << i;
    }
    EXPECT_EQ(b.Series[0].X.size(), 20u);
    EXPECT_EQ(b.Series[2].X.size(), 20u);
    EXPECT_EQ(b.Series[3].X.size(), 21u);
    EXPECT_EQ(b.Series[1].Y.back(), 123456.789);
    // In the logger's own time, as its lines were written, though the archive keeps UTC.
    EXPECT_EQ(h.Table.Times.front(), kStartUtc + 5 * 3600);
    EXPECT_NEAR(b.Series[1].X.front(), kStartUtc / 86400.0 + 25569.0, 1e-9);
    ASSERT_EQ(b.Axes.size(), a.Axes.size());
    for (size_t x = 0; x < a.Axes.size(); ++x)
        EXPECT_EQ(b.Axes[x].Title, a.Axes[x].Title);
    EXPECT_EQ(readingsSite.ChartSeriesControls.SensorNames, textSite.ChartSeriesControls.SensorNames);
    EXPECT_EQ(readingsSite.ChartSeriesControls.Units, textSite.ChartSeriesControls.Units);
    EXPECT_EQ(readingsSite.ChartSeriesControls.UTCOffsetFromLogger, textSite.ChartSeriesControls.UTCOffsetFromLogger);
    ASSERT_EQ(b.Bands.size(), h.Bands.size());
    EXPECT_EQ(b.Bands[0].X0, h.Bands[0].X0);
}

// A logger with a serial is its number and serial: a new description renames it and keeps one history.
// Without a serial (or the factory's zeros) many loggers share a number, so another description is another
// logger. Another number is always another logger.
TEST_F(Archive, ADescriptionChangedInTheLoggerKeepsOneHistory) {
    const struct Case {
        int number;
        const char* serial;
        size_t histories;
    } cases[] = {{7, "SN-4411", 1}, {8, "", 2}, {9, "0000000000", 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.number);
        prn.logger = c.number;
        prn.description = "RIVER BANK";
        Import(prn.Text(kStart, 0, 9), "a.prn", TSeriesKind::Prn, kNow, c.serial);
        TContact first = Contact(kStartUtc + 9 * 900, 0);
        first.Logger = {c.number, "RIVER BANK", c.serial};
        ASSERT_TRUE(store->AddContact(first, nullptr));
        prn.description = "RIVER BANK 2";
        Import(prn.Text(kStart, 10, 19), "b.prn", TSeriesKind::Prn, kNow, c.serial);
        TContact renamed = Contact(kStartUtc + 19 * 900, 0);
        renamed.Logger = {c.number, "RIVER BANK 2", c.serial};
        ASSERT_TRUE(store->AddContact(renamed, nullptr));

        std::vector<TArchiveLogger> mine;
        for (const auto& l : store->Loggers())
            if (l.Key.Number == c.number)
                mine.push_back(l);
        ASSERT_EQ(mine.size(), c.histories);
        int64_t readings = 0;
        size_t contacts = 0;
        for (const auto& l : mine) {
            const auto series = store->Series(l.Id);
            ASSERT_EQ(series.size(), 3u);
            readings += store->CountReadings(series[0].Id, {}).value_or(-1);
            contacts += store->Contacts(l.Id).size();
            if (c.histories == 1) {
                EXPECT_EQ(l.Key.Description, "RIVER BANK 2");
            }
        }
        EXPECT_EQ(readings, 20);
        EXPECT_EQ(contacts, 2u);
    }
    QString error;
    const auto health = SiteHealth(*store, kNow, &error);
    EXPECT_EQ(health.size(), 5u) << error.toStdString();
}

TEST(ArchiveFile, AnArchiveWithALoggerSplitByDescriptionStaysReadable) {
    QTemporaryDir dir;
    const QString file = dir.filePath("readings.sqlite");
    {
        auto store = MakeSqliteArchive(file);
        ASSERT_TRUE(store->Open(nullptr));
    }
    // As older versions left it: one row per description.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "INSERT INTO loggers (number, description, serial) VALUES (7, 'OLD', 'SN-4411'), "
                           "(7, 'NEWER', 'SN-4411')",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    auto store = MakeSqliteArchive(file);
    QString error;
    ASSERT_TRUE(store->Open(&error)) << error.toStdString();
    const auto before = store->Loggers(&error);
    ASSERT_EQ(before.size(), 2u) << error.toStdString();
    TContact c = Contact(kStartUtc, 0);
    c.Logger.Serial = "SN-4411";
    for (const char* description : {"OLD", "NEWEST"}) {
        c.Logger.Description = description;
        c.ComputerUtc += 3600;
        ASSERT_TRUE(store->AddContact(c, &error)) << error.toStdString();
    }
    const auto after = store->Loggers(&error);
    ASSERT_EQ(after.size(), 2u);
    QStringList names;
    for (const auto& l : after) {
        names << l.Key.Description;
        EXPECT_EQ(store->Contacts(l.Id).size(), 1u) << l.Key.Description.toStdString();
    }
    names.sort();
    // The row of the same description took its contact; a new description renamed the newest row.
    EXPECT_EQ(names, (QStringList{"NEWEST", "OLD"}));
}

// The history chart never draws a line across a period without readings, and draws every reading.
TEST_F(Archive, HistoryLinesBreakAtEveryGapBand) {
    prn.channels = 2;
    QByteArray text = prn.Header(kStart);
    for (int i = 0; i <= 59; ++i) {
        if ((i >= 10 && i < 20) || (i >= 30 && i < 31) || (i >= 40 && i < 50))
            continue;
        text += PrnFixture::Line(kStart.addSecs(i * 900), {PrnFixture::Value(i, 0), PrnFixture::Value(i, 1)});
    }
    Import(text, "gaps.prn");
    TSiteHistory h;
    QString error;
    ASSERT_TRUE(LoadSiteHistory(*store, LoggerId(), {}, kNow, "NFG", h, &error)) << error.toStdString();
    ASSERT_GE(h.Bands.size(), 3u);
    data::TSiteDownload site;
    charts::TChartModel model(site, nullptr);
    ASSERT_TRUE(LoadSiteHistoryChart(model, h));
    const auto& chart = model.MainChart;
    ASSERT_EQ(chart.Series.size(), 2u);
    for (const auto& s : chart.Series) {
        SCOPED_TRACE(s.Title.toStdString());
        ASSERT_EQ(s.X.size(), s.Y.size());
        EXPECT_EQ(std::count_if(s.Y.begin(), s.Y.end(), [](double y) { return !std::isnan(y); }), 60 - 21);
        int breaks = 0;
        for (size_t i = 1; i < s.X.size(); ++i) {
            if (std::isnan(s.Y[i]) || std::isnan(s.Y[i - 1])) {
                breaks += std::isnan(s.Y[i]);
                continue;
            }
            for (const auto& b : chart.Bands)
                EXPECT_FALSE(b.X0 < s.X[i] && b.X1 > s.X[i - 1])
                    << "a line from " << s.X[i - 1] << " to " << s.X[i] << " crosses a band";
        }
        EXPECT_EQ(breaks, 3);
        EXPECT_FALSE(std::isnan(s.Y.front()));
    }
}

TEST_F(Archive, TidyExportLeavesMissingReadingsEmpty) {
    Import(prn.Text(kStart, 0, 1, {}, [](int i, int c) { return c == 1 && i == 1 ? std::nan("") : 1.5; })
               .replace("       nan", "       NFG"));
    TArchiveTable table;
    ASSERT_TRUE(ReadArchiveTable(*store, LoggerId(), {}, table, nullptr));
    const QList<QByteArray> tidy = ArchiveTidyText(table).split('\n');
    EXPECT_EQ(tidy[2], "2025-03-01T00:15:00Z,1.5,,1.5");
}

// A download's files are named the site file's way ("\TXT\A.PRN", below the project); the history keeps the
// path the platform writes, and reads a name an older version kept the site file's way as that path.
TEST(ArchiveFile, DataFilesAreStoredByThePlatformsPath) {
    QTemporaryDir dir;
    PrnFixture prn;
    workflows::TArchiveFiles files;
    files.Prn = prn.Text(kStart, 0, 3);
    files.PrnName = "\\TXT\\RIVER 0301.prn";
    files.RawName = "\\RAW\\RIVER 0301.raw";
    const auto r = workflows::ArchiveDataFiles(dir.path(), files, "download", QDateTime::currentDateTime());
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    auto store = MakeSqliteArchive(ProjectArchivePath(dir.path()));
    ASSERT_TRUE(store->Open(nullptr));
    const auto downloads = store->Downloads(store->Loggers().at(0).Id);
    ASSERT_EQ(downloads.size(), 1u);
    EXPECT_EQ(downloads[0].DataFile, QDir::toNativeSeparators(dir.filePath("TXT/RIVER 0301.prn")));
    EXPECT_EQ(downloads[0].RawFile, QDir::toNativeSeparators(dir.filePath("RAW/RIVER 0301.raw")));
    EXPECT_EQ(StoredFileName(downloads[0].DataFile), downloads[0].DataFile);
    EXPECT_EQ(StoredFileName("\\TXT\\RIVER 0301.prn"), QDir::toNativeSeparators("TXT/RIVER 0301.prn"));
}

TEST(ArchiveFile, DamagedOrForeignDatabasesAreRefusedAndLeftAlone) {
    QTemporaryDir dir;
    auto sql = [](const QString& file, const char* statements) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
        EXPECT_EQ(sqlite3_exec(db, statements, nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    // An archive's meta table alone, of a schema version.
    auto meta = [](int version) {
        return "CREATE TABLE archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
               "INSERT INTO archive_meta VALUES ('application', 'tarvik-archive'), ('schema_version', '" +
               QByteArray::number(version) + "')";
    };
    struct Case {
        const char* name;
        std::function<void(const QString&)> make;
        const char* says;
    } cases[] = {
        {"not a database", [](const QString& f) { test::WriteFileBytes(f, QByteArray(8192, 'x')); },
         "not an SQLite database"},
        {"another program's database", [&](const QString& f) { sql(f, "CREATE TABLE notes (x TEXT)"); },
         "another program"},
        {"a newer archive", [&](const QString& f) { sql(f, meta(99).constData()); }, "newer version"},
        {"the next version's archive", [&](const QString& f) { sql(f, meta(kArchiveSchemaVersion + 1).constData()); },
         "newer version"},
        {"a damaged page",
         [](const QString& f) {
             {
                 TSqliteArchiveStore s(f);
                 ASSERT_TRUE(s.Open(nullptr));
             }
             QFile file(f);
             ASSERT_TRUE(file.open(QIODevice::ReadWrite));
             const QByteArray all = file.readAll();
             // Every page but the first (the header) overwritten.
             file.seek(4096);
             file.write(QByteArray(all.size() - 4096, char(0xA5)));
         },
         "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = dir.filePath(QString(c.name).replace(' ', '_').remove('\'') + ".sqlite");
        c.make(file);
        QFile::remove(file + "-wal");
        QFile::remove(file + "-shm");
        const QByteArray before = test::ReadFileBytes(file);
        TSqliteArchiveStore s(file);
        QString error;
        EXPECT_FALSE(s.Open(&error));
        EXPECT_TRUE(error.startsWith(file)) << error.toStdString();
        EXPECT_TRUE(error.contains(c.says)) << error.toStdString();
        EXPECT_EQ(test::ReadFileBytes(file), before);
        EXPECT_FALSE(QFileInfo::exists(file + "-wal"));
    }
}

TEST(ArchiveFile, AFailedImportLeavesTheArchiveAsItWas) {
    QTemporaryDir dir;
    PrnFixture prn;
    TSqliteArchiveStore s(dir.filePath("a.sqlite"));
    ASSERT_TRUE(s.Open(nullptr));
    TDownloadReadings d;
    ASSERT_TRUE(ReadDataFileReadings(prn.Text(kStart, 0, 9), TSeriesKind::Prn, "a.prn", d, nullptr));
    ASSERT_TRUE(s.ImportDownload(d, kNow, nullptr));
    TDownloadReadings more;
    ASSERT_TRUE(ReadDataFileReadings(prn.Text(kStart, 5, 30), TSeriesKind::Prn, "b.prn", more, nullptr));
    s.AfterReading = [](int64_t count) {
        if (count == 40)
            throw std::runtime_error("stopped");
    };
    EXPECT_THROW(s.ImportDownload(more, kNow, nullptr), std::runtime_error);
    s.AfterReading = {};
    // The store rolled back what the interrupted import began; a fresh connection sees the first download.
    TSqliteArchiveStore again(dir.filePath("a.sqlite"));
    ASSERT_TRUE(again.Open(nullptr));
    const auto loggers = again.Loggers();
    ASSERT_EQ(loggers.size(), 1u);
    EXPECT_EQ(again.Downloads(loggers[0].Id).size(), 1u);
    EXPECT_EQ(again.CountReadings(again.Series(loggers[0].Id)[0].Id, {}).value_or(-1), 10);
}

TEST(ArchiveFile, ANewArchiveOpenedByManyConnectionsAtOnceIsMadeOnceAndKeepsEveryContact) {
    struct Case {
        const char* name;
        bool emptyFile;
    } cases[] = {{"no file", false}, {"an empty file", true}};
    constexpr int kConnections = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString file = dir.filePath("ARCHIVE/readings.sqlite");
        if (c.emptyFile) {
            ASSERT_TRUE(QDir().mkpath(dir.filePath("ARCHIVE")) && test::WriteFileBytes(file, {}));
        }
        std::vector<QString> errors(kConnections);
        std::latch ready(kConnections);
        std::vector<std::thread> threads;
        for (int i = 0; i < kConnections; ++i)
            threads.emplace_back([&, i] {
                TSqliteArchiveStore s(file);
                ready.arrive_and_wait();
                TContact contact;
                contact.Logger = {7, "NORTH WELL", {}};
                contact.Kind = "download";
                contact.ComputerUtc = contact.LoggerClock = kNow + i;
                if (!s.Open(&errors[size_t(i)]))
                    return;
                s.AddContact(contact, &errors[size_t(i)]);
            });
        for (auto& t : threads)
            t.join();
        for (int i = 0; i < kConnections; ++i)
            EXPECT_TRUE(errors[size_t(i)].isEmpty()) << errors[size_t(i)].toStdString();
        TSqliteArchiveStore after(file);
        ASSERT_TRUE(after.Open(nullptr));
        EXPECT_EQ(after.SchemaVersion(), kArchiveSchemaVersion);
        const auto loggers = after.Loggers();
        ASSERT_EQ(loggers.size(), 1u);
        EXPECT_EQ(after.Contacts(loggers[0].Id).size(), size_t(kConnections));
    }
}

TEST(ArchiveFile, SchemaTextIsTheSameForEveryDialect) {
    // Only the placeholders differ: the PostgreSQL form holds no SQLite-only words.
    const QString pg = ArchiveSchemaStatements(PostgresDialect()).join(";\n");
    EXPECT_FALSE(pg.contains("WITHOUT ROWID"));
    EXPECT_FALSE(pg.contains("{"));
    EXPECT_TRUE(pg.contains("GENERATED BY DEFAULT AS IDENTITY"));
}

} // namespace
