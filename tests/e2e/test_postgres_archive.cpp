// The archive on a real PostgreSQL server (a throwaway cluster): the same answers as the project's SQLite
// file (duplicates, conflicts, a clock set back, readings between stored ones), each reading and each
// conflict once when two connections or two tarvik-cli processes import overlapping downloads at once,
// credentials from the URL, the environment or the password file and never in a message, and a server that
// cannot be reached, is someone else's or holds a newer program's archive named and left alone.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/PgCluster.h"
#include "support/PrnFixture.h"

#include "archive/ArchiveStores.h"
#include "archive/PostgresArchiveStore.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <thread>

using namespace tarvik::archive;
using namespace tarvik::test;

namespace {

// `rows` readings of two channels every ten minutes from `start`; a value of channel 2 can be changed.
TDownloadReadings Download(int64_t start, int rows, const QString& source, int64_t bump = 0) {
    TDownloadReadings d;
    d.Logger = {7, "RIVER BANK", ""};
    d.Source = source;
    d.DataFile = "/data/" + source + ".prn";
    d.UtcOffsetCode = 127;
    d.SampleSeconds = 600;
    d.Series = {{TSeriesKind::Prn, 0, "ANALOG 1", "Water", "m"}, {TSeriesKind::Prn, 1, "ANALOG 2", "Temp", "C"}};
    for (int r = 0; r < rows; ++r) {
        const int64_t t = start + 600 * r;
        d.Rows.push_back({t, 10 + r});
        // An open sensor now and then: a reading without a number, kept with its code.
        d.Values.push_back((t / 600) % 7 == 3 ? MissingValue(TMissingCode::NaN) : t % 1000003);
        d.Values.push_back((t / 600) * 7 + (r == rows / 2 ? bump : 0));
        d.Present.push_back(1);
        d.Present.push_back(r % 5 != 0); // a channel without a reading on some lines
    }
    d.Events.push_back({TEventKind::PowerInterruption, start + 600, start + 1200, "POWER INTERRUPTION"});
    return d;
}

// Readings every five minutes: between the ten-minute ones of Download, and beyond them.
TDownloadReadings HalfInterval(int64_t start, int rows) {
    TDownloadReadings d = Download(start, 0, "half");
    d.SampleSeconds = 300;
    for (int r = 0; r < rows; ++r) {
        const int64_t t = start + 300 * r;
        d.Rows.push_back({t, 10 + r});
        d.Values.push_back(t % 1000003);
        d.Values.push_back(r % 2 ? -r : (t / 600) * 7);
        d.Present.push_back(1);
        d.Present.push_back(1);
    }
    return d;
}

// A clock set back by a hundred readings after `rows` of them: the times that come again hold the same reading
// on channel 1 and another on channel 2 for every third line.
TDownloadReadings ClockSetBack(int64_t start, int rows) {
    TDownloadReadings d = Download(start, rows, "clock");
    const TDownloadReadings again = Download(start + 600 * (rows - 100), rows, "clock");
    for (int r = 0; r < rows; ++r) {
        d.Rows.push_back({again.Rows[r].Time, rows + 10 + r});
        d.Values.push_back(again.Values[2 * r]);
        d.Values.push_back(again.Values[2 * r + 1] + (r % 3 == 0 ? 1 : 0));
        d.Present.push_back(again.Present[2 * r]);
        d.Present.push_back(again.Present[2 * r + 1]);
    }
    d.Events.push_back({TEventKind::ClockReset, start + 600 * (rows - 1), start + 600 * (rows - 100), "clock"});
    return d;
}

// Everything a store tells about its archive, as text, so that two stores can be compared whole.
QStringList Dump(TArchiveStore& s) {
    QStringList out;
    for (const auto& l : s.Loggers()) {
        out << QString("logger %1 %2").arg(l.Key.Number).arg(l.Key.Description);
        for (const auto& x : s.Series(l.Id)) {
            out << QString("series %1 %2 %3 %4").arg(x.Info.Heading, x.Info.Name, x.Info.Unit).arg(x.SampleSeconds);
            out << QString("count %1").arg(*s.CountReadings(x.Id, {}));
            QStringList values;
            s.ReadSeries(x.Id, {}, [&](int64_t t, int64_t v) {
                values << QString("%1=%2").arg(t).arg(v);
                return true;
            });
            out << values.join(' ');
        }
        for (const auto& dl : s.Downloads(l.Id)) {
            out << QString("download %1 %2 %3 %4 %5 %6")
                       .arg(dl.Source)
                       .arg(dl.Lines)
                       .arg(dl.Stored)
                       .arg(dl.Duplicates)
                       .arg(dl.Conflicts)
                       .arg(dl.LastTime - dl.FirstTime);
            for (const auto& p : s.Provenance(dl.Id))
                out << QString("  lines %1-%2").arg(p.FirstLine).arg(p.LastLine);
        }
        for (const auto& e : s.Events(l.Id, {}))
            out << QString("event %1 %2 %3").arg(int(e.Kind)).arg(e.To - e.From).arg(e.Detail);
        for (const auto& c : s.Conflicts(l.Id))
            out << QString("conflict %1 %2 %3").arg(c.StoredValue).arg(c.NewValue).arg(c.Line);
        for (const auto& c : s.Contacts(l.Id))
            out << QString("contact %1 %2 %3").arg(c.Kind, c.Site).arg(c.MainBattery);
    }
    return out;
}

class PostgresArchive : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pg = new PgCluster; }
    static void TearDownTestSuite() {
        delete pg;
        pg = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(pg->Ready()) << pg->Error().toStdString(); }

    // A fresh database for each test.
    QString NewDatabase() {
        const QString name = QString("t%1").arg(++databases);
        EXPECT_TRUE(pg->CreateDatabase(name)) << pg->Error().toStdString();
        return name;
    }
    static std::unique_ptr<TArchiveStore> Opened(const QString& url) {
        QString error;
        auto store = MakeArchiveStore({}, url, &error);
        EXPECT_TRUE(store) << error.toStdString();
        if (store && !store->Open(&error)) {
            ADD_FAILURE() << error.toStdString();
            return nullptr;
        }
        return store;
    }

    static inline PgCluster* pg = nullptr;
    static inline int databases = 0;
};

TEST_F(PostgresArchive, AnswersAsTheProjectFileDoes) {
    const QString db = NewDatabase();
    QTemporaryDir project;
    // Without a URL the project's own file.
    auto lite = MakeArchiveStore(project.path(), {}, nullptr);
    ASSERT_TRUE(lite);
    EXPECT_EQ(lite->Location(), project.filePath("ARCHIVE/readings.sqlite"));
    QString error;
    ASSERT_TRUE(lite->Open(&error)) << error.toStdString();
    auto server = Opened(pg->Url(db));
    ASSERT_TRUE(server);
    EXPECT_EQ(server->SchemaVersion(), kArchiveSchemaVersion);

    // A first download; an overlapping later one with one reading that disagrees; the first again; one that
    // fills in between stored readings (every five minutes) across the end of what is stored; and one whose
    // clock was set back, so that it holds times twice, once with the same readings and once with others.
    constexpr int64_t t0 = 1'700'000'000;
    const TDownloadReadings downloads[] = {Download(t0, 9000, "download"), Download(t0 + 600 * 7000, 3002, "scan", 5),
                                           Download(t0, 9000, "download"), HalfInterval(t0 + 600 * 9500, 2000),
                                           ClockSetBack(t0 + 600 * 20000, 400)};
    int64_t firstCells = 0;
    for (uint8_t p : downloads[0].Present)
        firstCells += p;
    for (size_t i = 0; i < std::size(downloads); ++i) {
        const auto a = lite->ImportDownload(downloads[i], 1'800'000'000, &error);
        ASSERT_TRUE(a) << error.toStdString();
        const auto b = server->ImportDownload(downloads[i], 1'800'000'000, &error);
        ASSERT_TRUE(b) << error.toStdString();
        EXPECT_EQ(b->Stored, a->Stored) << "download " << i;
        EXPECT_EQ(b->Duplicates, a->Duplicates) << "download " << i;
        EXPECT_EQ(b->Conflicts, a->Conflicts) << "download " << i;
        if (i == 1) {
            EXPECT_EQ(b->Conflicts, 1);
        }
        if (i == 2) {
            EXPECT_EQ(b->Stored, 0) << "the same readings imported twice are stored once";
            EXPECT_EQ(b->Duplicates, firstCells);
        }
        if (i == 4) {
            EXPECT_GT(b->Conflicts, 0);
        }
    }
    TContact contact;
    contact.Logger = downloads[0].Logger;
    contact.Kind = "scan";
    contact.Site = "North bank";
    contact.ComputerUtc = 1'800'000'000;
    contact.MainBattery = 12.5;
    for (auto* s : {lite.get(), server.get()}) {
        ASSERT_TRUE(s->AddContact(contact, &error)) << error.toStdString();
        ASSERT_TRUE(s->AddContact(contact, &error)) << "a contact stored twice is one contact";
    }
    const QStringList expected = Dump(*lite);
    EXPECT_EQ(Dump(*server), expected);
    EXPECT_GT(expected.size(), 8);

    // Opening again finds the archive as it was.
    EXPECT_EQ(Dump(*Opened(pg->Url(db))), expected);
}

TEST_F(PostgresArchive, TwoComputersImportingOverlappingDownloadsAtOnceKeepEachReadingOnce) {
    const QString url = pg->Url(NewDatabase());
    constexpr int kRounds = 6;
    std::atomic<int> failures{0};
    QStringList errors[2];
    auto machine = [&](int which) {
        // Each machine has its own connection, as two computers would.
        TPostgresArchiveStore store(url);
        QString error;
        if (!store.Open(&error)) {
            ++failures;
            errors[which] << error;
            return;
        }
        for (int round = 0; round < kRounds; ++round) {
            // The two download the same logger, each overlapping the other's last download.
            const int64_t start = 1'700'000'000 + int64_t(600) * 1000 * round + which * 600 * 500;
            if (!store.ImportDownload(Download(start, 1500, which ? "second" : "first"), 1'800'000'000, &error)) {
                ++failures;
                errors[which] << error;
            }
        }
    };
    std::thread a(machine, 0), b(machine, 1);
    a.join();
    b.join();
    ASSERT_EQ(failures.load(), 0) << errors[0].join('\n').toStdString() << errors[1].join('\n').toStdString();

    auto store = Opened(url);
    const auto loggers = store->Loggers();
    ASSERT_EQ(loggers.size(), 1u);
    const auto series = store->Series(loggers[0].Id);
    ASSERT_EQ(series.size(), 2u);
    // Rounds of 1500 rows every 1000 rows, the second machine half a round later: one unbroken span.
    const int64_t rows = int64_t(1000) * (kRounds - 1) + 500 + 1500;
    EXPECT_EQ(*store->CountReadings(series[0].Id, {}), rows);
    int64_t stored = 0, seen = 0;
    for (const auto& d : store->Downloads(loggers[0].Id)) {
        stored += d.Stored;
        seen += d.Stored + d.Duplicates + d.Conflicts;
    }
    EXPECT_EQ(stored, *store->CountReadings(series[0].Id, {}) + *store->CountReadings(series[1].Id, {}));
    EXPECT_EQ(seen, int64_t(2) * kRounds * (1500 + 1200));
    EXPECT_EQ(pg->Psql(url.section('/', -1), "SELECT count(*) FROM conflicts"), "0");
}

TEST_F(PostgresArchive, TwoImportsAsProcessesAtOnceStoreEachReadingOnceAndEachConflictOnce) {
    const QString url = pg->Url(NewDatabase());
    QTemporaryDir dir;
    const QString project = dir.filePath("Shared");
    ASSERT_TRUE(QDir().mkpath(project));
    ASSERT_TRUE(WriteFileBytes(project + "/Shared.ini", {}));
    // Three downloads of one logger, each overlapping the one before, and the last again with one reading
    // changed. One process imports them in order, the other backwards, both at once.
    PrnFixture prn;
    prn.channels = 4;
    const QDateTime start(QDate(2021, 1, 1), QTime(0, 0), Qt::UTC);
    const auto changed = [](int i, int c) { return i == 9000 && c == 1 ? 99.5 : PrnFixture::Value(i, c); };
    const struct {
        const char* name;
        int first, last;
        std::function<double(int, int)> value;
    } texts[] = {{"a.prn", 0, 5999, {}}, {"b.prn", 4000, 9999, {}}, {"c.prn", 8000, 13999, {}},
                 {"d.prn", 8000, 13999, changed}};
    QStringList files;
    for (const auto& t : texts) {
        files << dir.filePath(t.name);
        ASSERT_TRUE(WriteFileBytes(files.back(), prn.Text(start, t.first, t.last, {}, t.value)));
    }
    QStringList backwards = files;
    std::reverse(backwards.begin(), backwards.end());
    ProcessResult runs[2];
    {
        const QStringList cli{"--project", project, "--archive", url, "archive", "import"};
        std::thread a([&] { runs[0] = RunCli(cli + files, dir.filePath("config"), {}, 180000); });
        std::thread b([&] { runs[1] = RunCli(cli + backwards, dir.filePath("config"), {}, 180000); });
        a.join();
        b.join();
    }
    for (const auto& r : runs) {
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.count(" new, "), 4) << r.out.toStdString();
    }

    auto store = Opened(url);
    const auto loggers = store->Loggers();
    ASSERT_EQ(loggers.size(), 1u);
    const auto series = store->Series(loggers[0].Id);
    ASSERT_EQ(series.size(), 4u);
    int64_t held = 0;
    for (const auto& x : series) {
        EXPECT_EQ(*store->CountReadings(x.Id, {}), 14000) << x.Info.Heading.toStdString();
        held += *store->CountReadings(x.Id, {});
    }
    int64_t stored = 0, seen = 0, conflicts = 0;
    const auto downloads = store->Downloads(loggers[0].Id);
    EXPECT_EQ(downloads.size(), 8u);
    for (const auto& d : downloads) {
        stored += d.Stored;
        conflicts += d.Conflicts;
        seen += d.Stored + d.Duplicates + d.Conflicts;
    }
    EXPECT_EQ(stored, held) << "each reading stored by exactly one import";
    EXPECT_EQ(seen, int64_t(2) * 4 * 6000 * 4);
    // Whichever of the two values came first stays; each import of a file with the other meets it as a
    // conflict: d.prn twice, or b.prn and c.prn twice each.
    const auto kept = store->Conflicts(loggers[0].Id);
    ASSERT_EQ(kept.size(), 1u);
    const int64_t original = std::llround(PrnFixture::Value(9000, 1) * 10000);
    EXPECT_TRUE((kept[0].StoredValue == original && kept[0].NewValue == 995000) ||
                (kept[0].StoredValue == 995000 && kept[0].NewValue == original))
        << kept[0].StoredValue << " " << kept[0].NewValue;
    EXPECT_EQ(conflicts, kept[0].StoredValue == original ? 2 : 4);
}

TEST_F(PostgresArchive, CredentialsComeFromTheUrlTheEnvironmentOrThePasswordFileAndAreNeverShown) {
    const QString db = NewDatabase();
    QTemporaryDir home;
    const QString passFile = home.filePath("pgpass");
    {
        QFile f(passFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QString("127.0.0.1:%1:*:%2:%3\n").arg(pg->Port()).arg(PgCluster::User(), PgCluster::Password()).toUtf8());
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    }
    struct Case {
        const char* name;
        QString url;
        const char* variable;
        QString value;
        bool opens;
    };
    const QString bare = pg->Url(db, false);
    const Case cases[] = {
        {"the URL", pg->Url(db), nullptr, {}, true},
        {"PGPASSWORD", bare, "PGPASSWORD", PgCluster::Password(), true},
        {"the password file", bare, "PGPASSFILE", passFile, true},
        {"the environment alone", "postgresql:///" + db, "PGHOST", "127.0.0.1", false}, // no port, no password
        {"a wrong password", QString(bare).replace("tarvik@", "tarvik:Not-the-0ne@"), nullptr, {}, false},
    };
    qunsetenv("PGPASSWORD");
    qputenv("PGPASSFILE", home.filePath("none").toUtf8());
    for (const Case& c : cases) {
        if (c.variable)
            qputenv(c.variable, c.value.toUtf8());
        TPostgresArchiveStore store(c.url);
        QString error;
        const bool opened = store.Open(&error);
        EXPECT_EQ(opened, c.opens) << c.name << ": " << error.toStdString();
        for (const QString& text : {error, store.Location()}) {
            EXPECT_FALSE(text.contains(PgCluster::Password())) << c.name << ": " << text.toStdString();
            EXPECT_FALSE(text.contains("Not-the-0ne")) << c.name << ": " << text.toStdString();
        }
        if (!c.opens) {
            EXPECT_TRUE(error.contains("127.0.0.1")) << c.name << ": " << error.toStdString();
        }
        if (c.variable)
            qunsetenv(c.variable);
        qputenv("PGPASSFILE", home.filePath("none").toUtf8());
    }
    qunsetenv("PGPASSFILE");

    const struct {
        const char* text;
        const char* masked;
    } masks[] = {
        {"postgresql://tarvik:s3cr%40t@db.example.org:5432/archive", "postgresql://tarvik:****@db.example.org:5432/archive"},
        {"postgres://u:p@h/d?sslmode=require&password=x", "postgres://u:****@h/d?sslmode=require&password=****"},
        {"host=h password='a b' dbname=d", "host=h password=**** dbname=d"},
        {"postgresql://h/d", "postgresql://h/d"},
    };
    for (const auto& m : masks)
        EXPECT_EQ(MaskPassword(m.text).toStdString(), m.masked);
}

TEST_F(PostgresArchive, AServerThatCannotBeReachedOrIsSomeoneElsesIsNamedAndLeftAlone) {
    quint16 closed = 0;
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        closed = probe.serverPort();
    }
    TPostgresArchiveStore nowhere(QString("postgresql://tarvik:%1@127.0.0.1:%2/archive").arg(PgCluster::Password()).arg(closed));
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(nowhere.Open(&error));
    EXPECT_TRUE(error.startsWith(QString("postgresql://tarvik@127.0.0.1:%1/archive: the archive server could not be "
                                         "reached")
                                     .arg(closed)))
        << error.toStdString();
    EXPECT_FALSE(error.contains(PgCluster::Password()));
    EXPECT_FALSE(nowhere.ImportDownload(Download(0, 10, "x"), 0, &error));
    EXPECT_TRUE(error.contains("not open")) << error.toStdString();

    // A database whose tables of these names belong to another program.
    const QString db = NewDatabase();
    ASSERT_FALSE(pg->Psql(db, "CREATE TABLE readings (x int); INSERT INTO readings VALUES (42); SELECT 1").isEmpty())
        << pg->Error().toStdString();
    TPostgresArchiveStore theirs(pg->Url(db));
    EXPECT_FALSE(theirs.Open(&error));
    EXPECT_TRUE(error.contains("is not a readings archive")) << error.toStdString();
    EXPECT_EQ(pg->Psql(db, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1");
    EXPECT_EQ(pg->Psql(db, "SELECT x FROM readings"), "42");

    // An archive a newer version of the program wrote, be it only the next one.
    const QString ahead = NewDatabase();
    ASSERT_FALSE(pg->Psql(ahead, QString("CREATE TABLE archive_meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); "
                                         "INSERT INTO archive_meta VALUES ('application', 'tarvik-archive'), "
                                         "('schema_version', '%1'); SELECT 1")
                                     .arg(kArchiveSchemaVersion + 1))
                     .isEmpty())
        << pg->Error().toStdString();
    TPostgresArchiveStore newer(pg->Url(ahead));
    EXPECT_FALSE(newer.Open(&error));
    EXPECT_TRUE(error.contains("was written by a newer version")) << error.toStdString();
    EXPECT_EQ(pg->Psql(ahead, "SELECT count(*) FROM pg_tables WHERE schemaname = 'public'"), "1");

    QString why;
    EXPECT_FALSE(MakeArchiveStore({}, "mysql://u:pw@h/d", &why));
    EXPECT_TRUE(why.contains("not an archive address")) << why.toStdString();
    EXPECT_FALSE(why.contains(":pw@")) << why.toStdString();
}

} // namespace
