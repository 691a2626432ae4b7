// Alerts by mail against tarvik-sim, the real tarvik-cli and a local SMTP server: over a series of scans of
// a command file each condition of a logger is mailed once when it starts and once when it ends, a mail
// server that is down costs no scan and its mail goes at the next one, and scans or checks of one project
// that run at once mail a condition once.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"
#include "support/SmtpServer.h"

#include "archive/ArchiveStore.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUrl>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik::test;

namespace {

// The simulator arguments every scan starts from: a vd logger, packet 0, channels 1 to 3 and 50
// records. Cases append to them to change one thing at a time.
const QStringList kLogger = {"--model", "vd", "--packet", "0", "--channels", "1-3", "--records", "50"};

// Each test gets its own temporary folder. It holds the config directory that every tarvik-cli
// call is given, and the scanner's folder with its logs subfolder.
class CliAlerts : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Config() const { return Path("config"); }

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir().mkpath(Config()));
        // The scanner writes its log file here; the test with the mail server down reads
        // TarviknightlyLogFile.txt from it.
        ASSERT_TRUE(QDir().mkpath(Path("Scanner/logs")));
    }
    void MailServer(const QString& url) {
        // Replaces scanner.ini as a whole, with CRLF lines: the scanner folder, then the mail
        // server URL, sender and recipient. Calling it again between scans points later scans at
        // another server.
        ASSERT_TRUE(WriteFileBytes(Config() + "/scanner.ini",
                                   "[Scanner]\r\nFolder=" + Path("Scanner").toUtf8() + "\r\n[Mail]\r\nServer=" +
                                       url.toUtf8() +
                                       "\r\nSender=scanner@example.org\r\nRecipient=crew@example.org\r\n"));
    }
    // A listed project whose packet connections open and close at once, with its [Alerts] section.
    QString Project(const QString& name, const QByteArray& alerts = {}) {
        const QString folder = Path(name);
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        QByteArray ini;
        // Both packet sections get an open-connection delay of 0 instead of the default.
        for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
            ini += QByteArray("[") + section +
                   "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n";
        // The [Alerts] section is always written, empty when no thresholds are given; `alerts` is
        // appended verbatim, so its lines must end in CRLF.
        ini += "[Alerts]\r\n" + alerts;
        EXPECT_TRUE(WriteFileBytes(folder + "/" + name + ".ini", ini));
        // The format file's name matches the logger name "TARVIK SIM" that the mail subjects
        // carry.
        EXPECT_TRUE(QFile::copy(SourceDataDir() + "/Samples/default8Ch.sff", folder + "/FMT/TARVIK SIM.sff"));
        // Appends a section to projects.ini, so each call lists one more project and earlier ones
        // stay listed.
        QByteArray list = ReadFileBytes(Config() + "/projects.ini");
        list += "[" + name.toUtf8() + "]\r\nName=" + name.toUtf8() + "\r\nPath=" + folder.toUtf8() + "\r\n";
        EXPECT_TRUE(WriteFileBytes(Config() + "/projects.ini", list));
        return folder;
    }
    QString CommandFile(const QString& project, const QString& site, const SimProcess& sim) {
        const QString out = Path("out-" + site);
        // One SCANSITE line naming project, schedule "nightly", site, the simulator's address
        // after "G2P" and the output files under out-<site>. The schedule name reappears in the
        // scanner log's file name, TarviknightlyLogFile.txt.
        const QString line =
            QStringList{"SCANSITE", project, "nightly", site, "3", "20261213", "G2P" + sim.address(),
                        out + "/site.lsf", out + "/data.csv", out + "/data.prn", out + "/now.prn", "JPG", "320",
                        "200", out + "/chart.jpg", "7", "8", "2", "client.py", "/bin/true", "start", "readings",
                        "complete", "none", "error"}
                .join(' ');
        // One command file and one output folder per site, so two sites scanned at once write
        // nothing in common.
        const QString file = Path("scan-" + site + ".cll");
        EXPECT_TRUE(WriteFileBytes(file, ("PROJECT " + project + "\r\n" + line + "\r\n").toUtf8()));
        return file;
    }
    // One scan of a command file; the simulator serves the site meanwhile.
    ProcessResult Scan(const QString& project, const QString& site, const QStringList& sim) {
        // The simulator lives only for this call: each scan meets a fresh logger built from `sim`,
        // and it is torn down when the scan returns. The scan may take up to 240 s.
        SimProcess logger(sim);
        EXPECT_TRUE(logger.started()) << logger.error().toStdString();
        return RunCli({"run", "--tick-ms", "20", CommandFile(project, site, logger)}, Config(), {}, 240000);
    }
    ProcessResult Cli(const QString& project, const QStringList& args) {
        return RunCli(QStringList{"--project", Path(project)} + args, Config(), {}, 120000);
    }
    QJsonObject Health(const QString& project) {
        const ProcessResult r = Cli(project, {"archive", "health", "--json"});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // Takes the first entry of the health array; every project here holds one logger.
        return QJsonDocument::fromJson(r.out.toUtf8()).array().at(0).toObject();
    }
    static QStringList Conditions(const QJsonObject& health) {
        QStringList out;
        for (const auto& a : health["alerts"].toArray())
            out << a.toObject()["condition"].toString();
        return out;
    }
    // The subjects of the mails received, once the server has printed every one it accepted.
    static QStringList Subjects(SmtpServer& smtp) {
        // Polls the server's transcript until it stays unchanged for 700 ms, each change
        // restarting the wait. It then takes every Subject line and keeps the Alert and Cleared
        // subjects in order of arrival.
        QString seen = smtp.Received();
        QDeadlineTimer quiet(700);
        while (!quiet.hasExpired()) {
            const QString now = smtp.Received();
            if (now != seen) {
                seen = now;
                quiet.setRemainingTime(700);
            }
        }
        QStringList subjects;
        // Strips the trailing time, e.g. "…: main battery low, 2026-12-13T02:00:00Z" becomes "…:
        // main battery low", so subjects compare as plain text.
        static const QRegularExpression kTime(QStringLiteral(", \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ$"));
        static const QRegularExpression subject(QStringLiteral("^Subject: (.*)$"),
                                                QRegularExpression::MultilineOption);
        for (auto it = subject.globalMatch(seen); it.hasNext();) {
            // Without the time that ends each subject.
            const QString s = it.next().captured(1).trimmed().remove(kTime);
            if (s.startsWith("Alert: ") || s.startsWith("Cleared: "))
                subjects << s;
        }
        return subjects;
    }
    // Scans of the site as they would have come days apart: the usual time between scans is five days.
    void EarlierScans(const QString& project, const QString& site) {
        // Opens the project's archive directly and requires exactly one logger with at least one
        // contact. It adds two copies of the first contact, 10 and 5 days earlier, for the given
        // site.
        auto store = tarvik::archive::MakeSqliteArchive(tarvik::archive::ProjectArchivePath(Path(project)));
        QString error;
        ASSERT_TRUE(store->Open(&error)) << error.toStdString();
        const auto loggers = store->Loggers(&error);
        ASSERT_EQ(loggers.size(), 1u);
        const auto contacts = store->Contacts(loggers[0].Id, &error);
        ASSERT_FALSE(contacts.empty());
        for (int days : {10, 5}) {
            tarvik::archive::TContact c = contacts.front();
            c.Logger = loggers[0].Key;
            c.Site = site;
            // Both the computer's time and the logger's clock move back by days × 86400 seconds,
            // e.g. 864000 s for 10 days, so the copies show no clock error of their own.
            c.ComputerUtc -= days * 86400;
            c.LoggerClock -= days * 86400;
            ASSERT_TRUE(store->AddContact(c, &error)) << error.toStdString();
        }
    }
};

// Each condition over the scans of one site: raised at one scan, cleared at a later one, mailed once each.
TEST_F(CliAlerts, EachConditionIsMailedOnceWhenItStartsAndOnceWhenItEnds) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    MailServer(smtp.Url());
    // Ten minutes ahead of the local time, in the form the simulator's --clock takes.
    const QString aheadTenMinutes = QDateTime::currentDateTime().addSecs(600).toString("yyyy-MM-ddTHH:mm:ss");
    const QString twoDaysAgo = QDateTime::currentDateTime().addDays(-2).toString("yyyy-MM-ddT00:00:00");
    // Every scan of the conflicts case starts at the same midnight two days back, so its readings
    // share their times from scan to scan.
    const QStringList fixed = kLogger + QStringList{"--start", twoDaysAgo};
    const QStringList small = {"--model", "vd", "--packet", "0", "--channels", "1-3", "--sectors", "2",
                               "--memory-size", "1024"};
    // A logger that does not answer; a scan of it exits with 3.
    const QStringList silent = {"--model", "vd", "--packet", "0", "--silent"};
    struct Case {
        const char* name;
        QByteArray alerts; // the project's thresholds
        std::vector<QStringList> scans;
        // Indexes of the first scan that mails the alert and the first that mails its clearing;
        // the condition holds from raisedAt up to clearedAt.
        int raisedAt, clearedAt; // scans, from 0
        QString title, condition;
        bool earlierScans = false; // a schedule of scans days apart before the second scan
    } cases[] = {
        {"battery low", "Battery Fall Volts=5\r\n", {kLogger, kLogger + QStringList{"--main-battery", "11.0"}, kLogger},
         1, 2, "main battery low", "battery low"},
        {"battery falling", {},
         {kLogger + QStringList{"--main-battery", "12.6"}, kLogger + QStringList{"--main-battery", "12.6"},
          kLogger + QStringList{"--main-battery", "12.2"}, kLogger + QStringList{"--main-battery", "12.2"}},
         2, 3, "main battery falling", "battery falling"},
        {"clock", {}, {kLogger, kLogger + QStringList{"--clock", aheadTenMinutes}, kLogger, kLogger},
         1, 3, "clock off or jumped", "clock"},
        {"no answer", {}, {kLogger, silent, silent, kLogger}, 2, 3, "site not answering", "no answer"},
        {"conflicts", {}, {fixed, fixed + QStringList{"--seed", "2"}, fixed},
         1, 2, "conflicting readings", "conflicts"},
        {"partial download", {}, {kLogger, kLogger + QStringList{"--records", "3000", "--fall-silent-after-reads", "2"}, kLogger},
         1, 2, "download lost or partial", "download"},
        {"full memory overwriting unread readings", {},
         {small + QStringList{"--records", "20"}, small + QStringList{"--wrap"},
          small + QStringList{"--records", "20", "--record-interval", "01:00:00"}},
         1, 2, "unread readings overwritten", "overwrite", true},
    };
    // Each case gets its own project, Net1, Net2 and so on, so one case's conditions cannot carry
    // into the next. All cases share one SMTP server, so mails are counted from `before`.
    int project = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("Net%1").arg(++project);
        Project(name, c.alerts);
        const QStringList before = Subjects(smtp);
        const QString alert = "Alert: " + name + ": logger 1 TARVIK SIM at NORTHWELL: " + c.title;
        const QString cleared = "Cleared: " + name + ": logger 1 TARVIK SIM at NORTHWELL: " + c.title;
        for (int i = 0; i < int(c.scans.size()); ++i) {
            SCOPED_TRACE(i);
            // Only the overwrite case inserts the earlier contacts, after scan 0 has created its
            // logger in the archive and before scan 1.
            if (c.earlierScans && i == 1)
                EarlierScans(name, "NORTHWELL");
            const ProcessResult r = Scan(name, "NORTHWELL", c.scans[size_t(i)]);
            // A scan that did not end says so; none fails for its mail.
            const bool fails = c.scans[size_t(i)] == silent || c.scans[size_t(i)].contains("--fall-silent-after-reads");
            ASSERT_EQ(r.exitCode, fails ? 3 : 0) << r.err.toStdString();
            const QStringList mails = Subjects(smtp).mid(before.size());
            // The mails since the case began must be exactly these. For battery low (raised 1,
            // cleared 2), scan 0 expects none, scan 1 the alert, scan 2 the alert then the cleared
            // mail. filter(".") drops the empty strings, and a repeated mail would show as an
            // extra line.
            const QStringList expected =
                QStringList{i >= c.raisedAt ? alert : QString(), i >= c.clearedAt ? cleared : QString()}.filter(
                    QRegularExpression("."));
            EXPECT_EQ(mails.join('\n'), expected.join('\n')) << r.err.toStdString();
            // The project's health says what the mail said, while it holds.
            const bool holds = i >= c.raisedAt && i < c.clearedAt;
            EXPECT_EQ(Conditions(Health(name)).contains(c.condition), holds)
                << QJsonDocument(Health(name)).toJson().toStdString();
        }
    }
}

TEST_F(CliAlerts, AMailServerThatIsDownCostsNoScanAndTheMailGoesAtTheNext) {
    quint16 closed = 0;
    {
        SmtpServer gone;
        ASSERT_TRUE(gone.Ready());
        closed = quint16(QUrl(gone.Url()).port());
    }
    MailServer(QString("smtp://127.0.0.1:%1").arg(closed));
    Project("Net");
    const QStringList low = kLogger + QStringList{"--main-battery", "11.0"};
    ProcessResult r = Scan("Net", "NORTHWELL", low);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // The scan still exits 0 and says the mail could not be sent. The alert is in the scanner log
    // and alerts.json does not exist yet.
    EXPECT_TRUE(r.err.contains("could not be sent")) << r.err.toStdString();
    const QString log = QString::fromLatin1(ReadFileBytes(Path("Scanner/logs/TarviknightlyLogFile.txt")));
    EXPECT_TRUE(log.contains("Alert: Net: logger 1 TARVIK SIM at NORTHWELL: main battery low")) << log.toStdString();
    EXPECT_FALSE(QFile::exists(Path("Net/alerts.json")));

    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    // The same low battery scanned again with a working server: the alert goes now, once.
    MailServer(smtp.Url());
    r = Scan("Net", "NORTHWELL", low);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Subjects(smtp).join('\n'), "Alert: Net: logger 1 TARVIK SIM at NORTHWELL: main battery low");
    r = Scan("Net", "NORTHWELL", low);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // A third scan with the battery still low sends nothing more.
    EXPECT_EQ(Subjects(smtp).size(), 1);
}

// Two scans of one project at once, then checks with --alert started together: each condition goes once.
TEST_F(CliAlerts, ScansAndChecksOfOneProjectAtOnceMailEachConditionOnce) {
    SmtpServer smtp;
    ASSERT_TRUE(smtp.Ready());
    MailServer(smtp.Url());
    // Mail=0 turns mailing off: the two scans below record their conditions but send nothing, as
    // the empty subject list after them shows.
    Project("Net", "Mail=0\r\n");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The processes started directly below get the fixture's config directory through the
    // environment.
    env.insert("TARVIK_CONFIG_DIR", Config());
    auto start = [&](QProcess& p, const QStringList& args) {
        p.setProcessEnvironment(env);
        p.start(BinPath("tarvik-cli"), args);
        return p.waitForStarted();
    };
    {
        // Scanned with the alerts off: both loggers' low batteries wait to be mailed.
        SimProcess north(kLogger + QStringList{"--main-battery", "11.0", "--logger-number", "1"});
        SimProcess south(kLogger + QStringList{"--main-battery", "11.0", "--logger-number", "2"});
        ASSERT_TRUE(north.started() && south.started());
        QProcess a, b;
        ASSERT_TRUE(start(a, {"run", "--tick-ms", "20", CommandFile("Net", "NORTH", north)}));
        ASSERT_TRUE(start(b, {"run", "--tick-ms", "20", CommandFile("Net", "SOUTH", south)}));
        // Both scans run at once; each may take up to 240 s.
        ASSERT_TRUE(a.waitForFinished(240000) && b.waitForFinished(240000));
        EXPECT_EQ(a.exitCode(), 0) << a.readAllStandardError().toStdString();
        EXPECT_EQ(b.exitCode(), 0) << b.readAllStandardError().toStdString();
    }
    EXPECT_TRUE(Subjects(smtp).isEmpty());
    // Mailing is turned on in the project's ini file between the scans and the checks.
    ASSERT_TRUE(WriteFileBytes(Path("Net/Net.ini"), ReadFileBytes(Path("Net/Net.ini")).replace("Mail=0", "Mail=1")));

    std::vector<std::unique_ptr<QProcess>> checks;
    // Four health checks with --alert start together. Between them they must send each logger's
    // alert once, sorted here because the processes finish in any order.
    for (int i = 0; i < 4; ++i) {
        checks.push_back(std::make_unique<QProcess>());
        ASSERT_TRUE(start(*checks.back(), {"--project", Path("Net"), "archive", "health", "--alert"}));
    }
    for (auto& p : checks) {
        ASSERT_TRUE(p->waitForFinished(240000));
        EXPECT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
    }
    QStringList mails = Subjects(smtp);
    mails.sort();
    EXPECT_EQ(mails.join('\n'), "Alert: Net: logger 1 TARVIK SIM at NORTH: main battery low\n"
                                "Alert: Net: logger 2 TARVIK SIM at SOUTH: main battery low");

    // Scans at once that change nothing mail nothing more.
    SimProcess north(kLogger + QStringList{"--main-battery", "11.0", "--logger-number", "1"});
    SimProcess south(kLogger + QStringList{"--main-battery", "11.0", "--logger-number", "2"});
    ASSERT_TRUE(north.started() && south.started());
    QProcess a, b;
    ASSERT_TRUE(start(a, {"run", "--tick-ms", "20", CommandFile("Net", "NORTH", north)}));
    ASSERT_TRUE(start(b, {"run", "--tick-ms", "20", CommandFile("Net", "SOUTH", south)}));
    ASSERT_TRUE(a.waitForFinished(240000) && b.waitForFinished(240000));
    // Two more scans at once with nothing changed: still only the two mails.
    EXPECT_EQ(Subjects(smtp).size(), 2);
}

} // namespace
