// The web page of the site history in a real browser: `tarvik-cli serve` as a real process over a project
// filled by real downloads of simulated loggers, headless chromium driven over WebDriver. The sites table,
// a site's chart with its gap bands, the CSV download, the escaping of what loggers and sensors are called,
// the 4xx answers, the token beyond loopback, and nothing written to the project.
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/ServeProcess.h"
#include "support/SimProcess.h"
#include "support/TestPaths.h"
#include "support/WebDriver.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

using namespace tarvik::test;

namespace {

const char* const kHostileSensor = "<script>alert(1)</script>";
const char* const kHostileDescription = "<i>A&B\"C'";
const char* const kToken = "k7Qp2xVt9LmW4rZs8NcY";

QString ScreenshotDir() {
    const QString d = tarvik::test::ScreenshotDir();
    QDir().mkpath(d);
    return d;
}

// Every file of a folder with its digest: what must not change while the page is served.
std::map<QString, QByteArray> FolderDigest(const QString& folder, const QString& skipSuffix) {
    std::map<QString, QByteArray> out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString f = it.next();
        if (!skipSuffix.isEmpty() && f.contains(skipSuffix))
            continue;
        out[QDir(folder).relativeFilePath(f)] = QCryptographicHash::hash(ReadFileBytes(f), QCryptographicHash::Sha256);
    }
    return out;
}

class WebPage : public ::testing::Test {
protected:
    static inline std::unique_ptr<QTemporaryDir> dir;
    static inline QString project, config, setupError;
    static inline std::unique_ptr<ServeProcess> serve;
    static inline std::unique_ptr<WebDriver> browser;
    static inline std::map<QString, QByteArray> before;

    static QString Download(const QStringList& simArgs, int generation) {
        SimProcess sim(simArgs + QStringList{"--pty"});
        if (!sim.started())
            return "tarvik-sim: " + sim.error();
        const ProcessResult r = RunCli({"--project", project, "--generation", QString::number(generation), "--address",
                                        sim.address(), "download"},
                                       config, {}, 180000);
        return r.exitCode == 0 ? QString() : "download: " + r.err;
    }

    static void SetUpTestSuite() {
        dir = std::make_unique<QTemporaryDir>();
        project = dir->filePath("Network");
        config = dir->filePath("config");
        QDir().mkpath(project + "/FMT");
        WriteFileBytes(project + "/Network.ini", "[Web]\r\nListen=127.0.0.1:0\r\n");
        // The first logger's first sensor is called what a careless or hostile editor could type.
        QByteArray format = ReadFileBytes(SourceDataDir() + "/Samples/default8Ch.sff");
        format.replace("Name=Channel 1\r\n", QByteArray("Name=") + kHostileSensor + "\r\n");
        format.replace("Name=Channel 1\n", QByteArray("Name=") + kHostileSensor + "\n");
        WriteFileBytes(project + "/FMT/TARVIK SIM.sff", format);
        for (const auto& [args, generation] : std::vector<std::pair<QStringList, int>>{
                 {{"--model", "vd", "--logger-number", "101", "--channels", "1-3", "--records", "900", "--power-cuts", "4"}, 2},
                 {{"--model", "gen1", "--logger-number", "102", "--description", kHostileDescription, "--channels", "1-2",
                   "--wrap", "--memory-size", "8192"}, 1}}) {
            setupError = Download(args, generation);
            if (!setupError.isEmpty())
                return;
        }
        before = FolderDigest(project, "ARCHIVE");
        serve = std::make_unique<ServeProcess>(BinPath("tarvik-cli"), project, QStringList{}, config);
        if (!serve->Started()) {
            setupError = "serve did not start: " + serve->StandardError();
            return;
        }
        browser = std::make_unique<WebDriver>();
        if (!browser->Started())
            setupError = browser->Error();
    }
    static void TearDownTestSuite() {
        browser.reset();
        serve.reset();
        dir.reset();
    }
    void SetUp() override { ASSERT_TRUE(setupError.isEmpty()) << setupError.toStdString(); }

    static QJsonArray Sites() {
        return QJsonDocument::fromJson(HttpRequest("GET", serve->At("/sites.json")).body).array();
    }
    static QJsonObject Site(int number) {
        for (const auto& v : Sites())
            if (v.toObject()["logger"].toInt() == number)
                return v.toObject();
        return {};
    }
    static QUrl SitePage(int number, const QString& extra = {}) {
        return serve->At(QStringLiteral("/site?logger=%1%2").arg(Site(number)["id"].toInt()).arg(extra));
    }
    static bool OpenAndDraw(const QUrl& url) {
        return browser->Navigate(url) &&
               browser->WaitFor("return document.documentElement.dataset.drawn || document.documentElement.dataset.error", 20000) &&
               browser->Execute("return document.documentElement.dataset.error || ''").toString().isEmpty();
    }
};

TEST_F(WebPage, SitesTableShowsEveryLoggerWorstFirst) {
    ASSERT_TRUE(browser->Navigate(serve->Url()));
    ASSERT_TRUE(browser->WaitFor("return document.querySelectorAll('#sites tbody tr').length", 10000));
    const QJsonArray rows = browser->Execute(
        "return Array.from(document.querySelectorAll('#sites tbody tr')).map(r => Array.from(r.cells).map(c => c.textContent))").toArray();
    ASSERT_EQ(rows.size(), 2);
    // The wrapped memory is the worse site: it comes first, and says so.
    EXPECT_EQ(rows[0].toArray()[0].toString(), "102");
    EXPECT_TRUE(rows[0].toArray()[6].toString().startsWith("full")) << rows[0].toArray()[6].toString().toStdString();
    EXPECT_EQ(rows[1].toArray()[0].toString(), "101");
    const QJsonArray sites = Sites();
    ASSERT_EQ(sites.size(), 2);
    EXPECT_GE(sites[0].toObject()["severity"].toInt(), sites[1].toObject()["severity"].toInt());
    for (const auto& r : rows) {
        const QJsonArray cells = r.toArray();
        EXPECT_NE(cells[3].toString(), "never");                            // last download
        EXPECT_TRUE(cells[5].toString().contains(" V")) << cells[5].toString().toStdString(); // battery
        EXPECT_TRUE(cells[8].toString().contains("s/day") || cells[8].toString().contains("unknown"));
    }
    ASSERT_TRUE(browser->Resize(1500, 700));
    EXPECT_TRUE(browser->Screenshot(ScreenshotDir() + "/web_sites.png"));
}

TEST_F(WebPage, SitePageDrawsEveryChannelWithItsUnitAndGapBands) {
    ASSERT_TRUE(browser->Navigate(serve->Url()));
    ASSERT_TRUE(browser->WaitFor("return document.querySelector('#sites a')", 10000));
    // From the table, as a person gets there.
    const QString link = browser->Find("#sites tbody tr:nth-child(2) a");
    ASSERT_FALSE(link.isEmpty());
    ASSERT_TRUE(browser->Click(link));
    ASSERT_TRUE(browser->WaitFor("return document.documentElement.dataset.drawn || document.documentElement.dataset.error", 20000));
    ASSERT_EQ(browser->Execute("return document.documentElement.dataset.error || ''").toString(), "");
    const QJsonArray titles =
        browser->Execute("return Array.from(document.querySelectorAll('.panel-title')).map(e => e.textContent)").toArray();
    ASSERT_EQ(titles.size(), 3);
    // Units come from the units library, not from what a format file says; their escaping is the core tests'.
    EXPECT_EQ(titles[0].toString().toStdString(), std::string(kHostileSensor) + " [V]");
    const QString legend = browser->Execute("return document.getElementById('legend').textContent").toString();
    EXPECT_TRUE(legend.contains("power interruption")) << legend.toStdString();
    EXPECT_GT(browser->Execute("return document.querySelectorAll('#gaps tbody tr').length").toInt(), 0);

    // The band of a power interruption is painted where its time falls, and the line breaks there.
    const QUrl data = serve->At(browser->Execute("return document.getElementById('chart').dataset.src").toString() + "&width=600");
    const QJsonObject chart = QJsonDocument::fromJson(HttpRequest("GET", data).body).object();
    QJsonObject cut;
    for (const auto& g : chart["gaps"].toArray())
        if (g.toObject()["cause"].toString() == "power interruption")
            cut = g.toObject();
    ASSERT_FALSE(cut.isEmpty());
    EXPECT_FALSE(chart["channels"].toArray()[0].toObject()["breaks"].toArray().isEmpty());
    const QJsonArray pixel = browser->Execute(R"(
        const [from, to, mid] = arguments;
        const c = document.querySelector('.panel canvas'), r = window.devicePixelRatio || 1;
        const plotW = c.clientWidth - 64 - 8, x = 64 + (mid - from) * plotW / (to - from + 1);
        return Array.from(c.getContext('2d').getImageData(Math.round(x * r), Math.round(4 * r), 1, 1).data);)",
        QJsonArray{chart["from"].toDouble(), chart["to"].toDouble(),
                   (cut["from"].toDouble() + cut["to"].toDouble()) / 2}).toArray();
    ASSERT_EQ(pixel.size(), 4);
    // Orange (245, 124, 0) at 28 % over white: red stays high, blue falls most.
    EXPECT_GT(pixel[0].toInt(), pixel[2].toInt() + 30) << pixel[0].toInt() << "," << pixel[1].toInt() << "," << pixel[2].toInt();
    ASSERT_TRUE(browser->Resize(1400, 1000));
    EXPECT_TRUE(browser->Screenshot(ScreenshotDir() + "/web_site.png"));
}

TEST_F(WebPage, CsvDownloadHoldsThePeriodShown) {
    const QString from = "2000-01-01", to = "2099-12-31";
    ASSERT_TRUE(OpenAndDraw(SitePage(101, "&from=" + from + "&to=" + to)));
    const QString link = browser->Find("#csv");
    ASSERT_FALSE(link.isEmpty());
    ASSERT_TRUE(browser->Click(link));
    QString file;
    for (QDeadlineTimer deadline(15000); file.isEmpty() && !deadline.hasExpired(); QThread::msleep(100)) {
        const QStringList found = QDir(browser->DownloadDir()).entryList({"*.csv"}, QDir::Files);
        if (!found.isEmpty())
            file = browser->DownloadDir() + "/" + found.first();
    }
    ASSERT_FALSE(file.isEmpty()) << "no CSV arrived in " << browser->DownloadDir().toStdString();
    EXPECT_TRUE(file.endsWith("logger-101-2000-01-01-2099-12-31.csv")) << file.toStdString();
    // The same bytes as the archive's own tidy export of that logger and period.
    const ProcessResult r = RunCli({"--project", project, "archive", "export", "--tidy", "--logger", "101", "--from", from,
                                    "--to", to},
                                   config);
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray csv = ReadFileBytes(file);
    EXPECT_TRUE(csv.startsWith(QByteArray("time,") + kHostileSensor)) << csv.left(200).toStdString();
    EXPECT_EQ(csv, r.out.toUtf8());
    EXPECT_GT(csv.count('\n'), 800);
}

TEST_F(WebPage, NamesAndUnitsShowAsTextNeverAsMarkup) {
    ASSERT_TRUE(OpenAndDraw(SitePage(102)));
    EXPECT_EQ(browser->AlertText(), "");
    EXPECT_EQ(browser->Execute("return document.getElementById('title').textContent").toString(),
              QString("Logger 102 ") + kHostileDescription);
    EXPECT_EQ(browser->Execute("return document.querySelectorAll('#title *, .panel-title *, #channels td *').length").toInt(), 0);
    ASSERT_TRUE(OpenAndDraw(SitePage(101)));
    EXPECT_EQ(browser->AlertText(), "");
    EXPECT_EQ(browser->Execute("return document.scripts.length").toInt(), 1);
    EXPECT_EQ(browser->Execute("return document.querySelector('#channels tbody td:nth-child(2)').textContent").toString(),
              kHostileSensor);
    EXPECT_EQ(browser->Execute("return document.querySelectorAll('#channels b, #channels script, .panel-title b').length").toInt(), 0);
    ASSERT_TRUE(browser->Navigate(serve->Url()));
    EXPECT_EQ(browser->Execute("return Array.from(document.querySelectorAll('#sites td')).some(td => td.textContent === arguments[0])",
                               QJsonArray{kHostileDescription}).toBool(), true);
    EXPECT_EQ(browser->Execute("return document.querySelectorAll('#sites i').length").toInt(), 0);
}

TEST_F(WebPage, BadRequestsGetAShort4xxNeverA500) {
    const int id = Site(101)["id"].toInt();
    struct Case {
        const char* method;
        QString path;
        int status;
        const char* says;
    } cases[] = {
        {"GET", "/site?logger=999999", 404, "no such logger"},
        {"GET", "/site?logger=abc", 400, "\"logger\""},
        {"GET", "/site", 400, "\"logger\""},
        {"GET", QStringLiteral("/site?logger=%1&from=yesterday").arg(id), 400, "\"from\""},
        {"GET", QStringLiteral("/site?logger=%1&to=2024-13-45").arg(id), 400, "\"to\""},
        {"GET", QStringLiteral("/site?logger=%1&from=2024-02-01&to=2024-01-01").arg(id), 400, "ends before"},
        {"GET", QStringLiteral("/site/chart.json?logger=%1&width=0").arg(id), 400, "\"width\""},
        {"GET", QStringLiteral("/site/readings.csv?logger=%1&from=1e9").arg(id), 400, "\"from\""},
        {"GET", "/site/chart.json?logger=-1", 400, "\"logger\""},
        {"GET", "/../../etc/passwd", 404, "no such page"},
        {"GET", "/%2e%2e/%2e%2e/etc/passwd", 404, "no such page"},
        {"GET", "/chart.js/../Network.ini", 404, "no such page"},
        {"GET", "/ARCHIVE/readings.sqlite", 404, "no such page"},
        {"POST", "/", 405, "read-only"},
        {"DELETE", QStringLiteral("/site?logger=%1").arg(id), 405, "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QString("%1 %2").arg(c.method, c.path).toStdString());
        const HttpAnswer a = HttpRequest(c.method, QUrl(serve->Url().toString().chopped(1) + c.path));
        EXPECT_EQ(a.status, c.status) << a.body.toStdString();
        EXPECT_TRUE(QString::fromUtf8(a.body).contains(c.says, Qt::CaseInsensitive)) << a.body.toStdString();
        EXPECT_LT(a.body.size(), 200);
    }
    // The browser shows the message as it is.
    ASSERT_TRUE(browser->Navigate(serve->At("/site?logger=999999")));
    EXPECT_TRUE(browser->Execute("return document.body.textContent").toString().contains("no such logger"));
    // A request from a page that points its own name at this computer is refused.
    const HttpAnswer rebound = HttpRequest("GET", serve->Url(), {{"Host", "evil.example:" + QByteArray::number(serve->Url().port())}});
    EXPECT_EQ(rebound.status, 403);
}

TEST_F(WebPage, ServingWritesNothingToTheProjectOrTheArchive) {
    const QString archive = project + "/ARCHIVE/readings.sqlite";
    const auto readingsBefore = RunCli({"--project", project, "archive", "count", "--json"}, config);
    ASSERT_TRUE(OpenAndDraw(SitePage(101)));
    for (const char* path : {"/", "/sites.json"})
        EXPECT_EQ(HttpRequest("GET", serve->At(path)).status, 200);
    EXPECT_EQ(FolderDigest(project, "ARCHIVE"), before);
    EXPECT_EQ(RunCli({"--project", project, "archive", "count", "--json"}, config).out, readingsBefore.out);
    EXPECT_TRUE(QFileInfo::exists(archive));
}

TEST_F(WebPage, BeyondLoopbackOnlyWithTheToken) {
    {
        ServeProcess open(BinPath("tarvik-cli"), project, {"--listen", "0.0.0.0:0"}, config, 10000);
        EXPECT_FALSE(open.Started());
        EXPECT_EQ(open.WaitForExit(10000), 2);
        EXPECT_TRUE(open.StandardError().contains("needs an access token"));
    }
    const QString tokenFile = dir->filePath("token");
    ASSERT_TRUE(WriteFileBytes(tokenFile, QByteArray(kToken) + "\n"));
    ServeProcess guarded(BinPath("tarvik-cli"), project, {"--listen", "0.0.0.0:0", "--token-file", tokenFile}, config);
    ASSERT_TRUE(guarded.Started()) << guarded.StandardError().toStdString();
    const QUrl url = guarded.Url();
    EXPECT_EQ(HttpRequest("GET", url).status, 401);
    EXPECT_EQ(HttpRequest("GET", guarded.At("/sites.json"), {{"Authorization", "Bearer wrong-token-of-some-length"}}).status, 401);
    EXPECT_EQ(HttpRequest("GET", guarded.At("/sites.json"), {{"Authorization", QByteArray("Bearer ") + kToken}}).status, 200);
    EXPECT_EQ(HttpRequest("GET", guarded.At("/?token=wrong-token-of-some-length")).status, 401);
    const HttpAnswer link = HttpRequest("GET", guarded.At(QString("/?token=") + kToken));
    EXPECT_EQ(link.status, 303);
    EXPECT_EQ(link.header("Location"), "/");
    EXPECT_TRUE(link.header("Set-Cookie").contains("HttpOnly"));
    // A browser given the link once keeps reading, the chart's own requests included; the token leaves the address.
    ASSERT_TRUE(browser->Navigate(guarded.At(QString("/?token=") + kToken)));
    ASSERT_TRUE(browser->WaitFor("return document.querySelectorAll('#sites tbody tr').length", 10000));
    EXPECT_FALSE(browser->CurrentUrl().contains("token"));
    ASSERT_TRUE(browser->Click(browser->Find("#sites a")));
    ASSERT_TRUE(browser->WaitFor("return document.documentElement.dataset.drawn || document.documentElement.dataset.error", 20000));
    EXPECT_EQ(browser->Execute("return document.documentElement.dataset.error || ''").toString(), "");
    // Never printed.
    guarded.Stop();
    EXPECT_FALSE(guarded.StandardError().contains(kToken));
}

} // namespace
