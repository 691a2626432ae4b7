// The web page of the site history, measured end to end against a running `tarvik-cli serve`: the sites
// table of 100 loggers over HTTP on loopback (target: under 100 ms); a year of 25 channels at 15 minutes
// (876 000 readings) drawn in headless chromium, from navigation to the mark the page's script sets (target:
// under 1 s); and 50 requests at once while an import writes the archive (target: no error).
#include "BenchMain.h"

#include "archive/ArchiveStore.h"
#include "support/ServeProcess.h"
#include "support/TestPaths.h"
#include "support/WebDriver.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <atomic>
#include <cmath>
#include <chrono>
#include <thread>
#include <unistd.h>

using namespace tarvik;

namespace {

// Every download starts from this epoch-second value; the project imports pass a time 400 days
// after it, and the concurrent benchmark's writer moves each iteration's readings a further 30
// days on from 60 days after it.
constexpr int64_t kStart = 1672531200; // 2023-01-01

// One download of `rows` readings every 15 minutes on `channels` channels.
archive::TDownloadReadings Download(int number, int channels, int rows, int64_t start) {
    archive::TDownloadReadings d;
    d.Logger = {number, QStringLiteral("SITE %1").arg(number), {}};
    d.Source = "download";
    d.SampleSeconds = 900;
    for (int c = 0; c < channels; ++c)
        d.Series.push_back({archive::TSeriesKind::Prn, c, QStringLiteral("ANALOG %1").arg(c + 1),
                            QStringLiteral("Sensor %1").arg(c + 1), "kPa"});
    // These reservations are upper bounds because of the skipped week below. For example, 35040
    // rows on 25 channels reserve 876000 values, but 671 rows are skipped, so 34369 rows and
    // 859225 values are kept.
    d.Rows.reserve(size_t(rows));
    d.Values.reserve(size_t(rows) * size_t(channels));
    for (int r = 0; r < rows; ++r) {
        // A week without readings in the middle, for the bands.
        if (r > rows / 2 && r < rows / 2 + 672)
            continue;
        // Time still advances by r, so the skipped rows leave a real gap in time rather than a run
        // of shifted timestamps.
        d.Rows.push_back({start + int64_t(r) * 900, r + 10, archive::TSeriesKind::Prn});
        for (int c = 0; c < channels; ++c)
            d.Values.push_back(int64_t(10000 * (100 + c * 10 + 20 * std::sin(r / 96.0 * 6.283 + c))));
    }
    // Present runs parallel to Values, one flag per value, and every generated value is marked
    // present.
    d.Present.assign(d.Values.size(), 1);
    return d;
}

// The project folder, its empty Bench.ini and its SQLite archive all live in a temporary directory
// that is deleted when the Project is destroyed. Each benchmark declares its serve process after
// the Project, so the server is destroyed first.
struct Project {
    QTemporaryDir dir;
    QString folder;
    explicit Project(const std::vector<archive::TDownloadReadings>& downloads) {
        folder = dir.filePath("Bench");
        QDir().mkpath(folder);
        QFile ini(folder + "/Bench.ini");
        ini.open(QIODevice::WriteOnly);
        auto store = archive::MakeSqliteArchive(archive::ProjectArchivePath(folder));
        QString e;
        // Any archive failure ends the whole run through qFatal, since no benchmark could use a
        // half-built project.
        if (!store->Open(&e))
            qFatal("%s", qPrintable(e));
        for (const auto& d : downloads)
            if (!store->ImportDownload(d, kStart + 400 * 86400, &e))
                qFatal("%s", qPrintable(e));
        for (const auto& d : downloads) {
            archive::TContact c;
            c.Logger = d.Logger;
            c.Kind = "download";
            // One contact per logger is stamped a minute after its last reading. This needs at
            // least one row, which every download here has.
            c.ComputerUtc = c.LoggerClock = d.Rows.back().Time + 60;
            c.MainBattery = 12.5;
            c.MemoryUsedPercent = 40;
            c.DaysToFull = 30;
            c.SampleSeconds = 900;
            store->AddContact(c, &e);
        }
    }
};

// One GET on its own connection; the status, or -1.
int Get(quint16 port, const QByteArray& path, QByteArray* body = nullptr) {
    // Each call uses a new socket and blocks: up to 5 s to connect and up to 30 s for each read.
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, port);
    if (!s.waitForConnected(5000))
        return -1;
    s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) + "\r\nConnection: close\r\n\r\n");
    // Read to the end of the body its Content-Length gives: the server may keep the connection open.
    QByteArray all;
    qsizetype end = -1;
    // end stays -1 until the header names a Content-Length. Without one, the loop ends only when a
    // read times out or the connection closes. For example, with the blank line at offset 100 and
    // "content-length: 42", end = 100 + 4 + 42 = 146.
    while (end < 0 || all.size() < end) {
        if (!s.waitForReadyRead(30000))
            break;
        all += s.readAll();
        const auto head = all.indexOf("\r\n\r\n");
        if (end < 0 && head >= 0) {
            // Lower-casing matches the header name in any case, and at < head keeps a match inside
            // the body from counting. The 15 is the length of "content-length:".
            const auto at = all.toLower().indexOf("content-length:");
            end = at >= 0 && at < head ? head + 4 + all.mid(at + 15, all.indexOf("\r\n", at) - at - 15).trimmed().toLongLong()
                                       : -1;
        }
    }
    if (body)
        *body = all.mid(all.indexOf("\r\n\r\n") + 4);
    // The status is the three characters after "HTTP/1.1 ", so "HTTP/1.1 200 OK" gives 200. Any
    // other start gives -1.
    return all.startsWith("HTTP/1.1 ") ? all.mid(9, 3).toInt() : -1;
}

// The CPU seconds a process has used so far (user and system): what a request costs the server whatever else
// the machine is doing.
double CpuSeconds(qint64 pid) {
    // This reads the Linux proc file. If it cannot be read, the result is 0, so the CPU counters
    // come out as 0.
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The split is done after the last ')' because the command name in parentheses may contain
    // spaces. After it, fields[11] and fields[12] are the user and system clock ticks, which are
    // divided by ticks per second.
    const QList<QByteArray> fields = f.readAll().split(')').last().trimmed().split(' ');
    return fields.size() > 13 ? double(fields[11].toLongLong() + fields[12].toLongLong()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

QString Cli() {
    return tarvik::test::BinDir() + "/tarvik-cli";
}

// This uses 100 loggers of 8 channels, each with 2880 rows, of which 2209 are kept after the gap.
void BM_SitesTableOf100Loggers(benchmark::State& state) {
    std::vector<archive::TDownloadReadings> downloads;
    for (int n = 1; n <= 100; ++n)
        downloads.push_back(Download(n, 8, 96 * 30, kStart)); // a month of 8 channels each
    Project project(downloads);
    // Port 0 lets the system pick a free port; the one actually used is read back from
    // serve.Url().
    test::ServeProcess serve(Cli(), project.folder, {"--listen", "127.0.0.1:0"}, project.dir.filePath("config"));
    if (!serve.Started()) {
        state.SkipWithError("serve did not start");
        return;
    }
    const quint16 port = quint16(serve.Url().port());
    double worst = 0;
    QByteArray body;
    // Server CPU is the difference around the loop divided by the iteration count, so the client's
    // own work is not included.
    const double cpu0 = CpuSeconds(serve.Pid());
    for (auto _ : state) {
        const auto t = std::chrono::steady_clock::now();
        const int status = Get(port, "/", &body);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        // With UseManualTime, only this request round trip is reported as the iteration's time.
        state.SetIterationTime(s);
        worst = std::max(worst, s);
        if (status != 200)
            state.SkipWithError("the sites table did not answer 200");
    }
    state.counters["server_cpu_ms_per_request"] = (CpuSeconds(serve.Pid()) - cpu0) * 1000 / double(state.iterations());
    // The row count and the other counters come from the last iteration's body only.
    state.counters["rows"] = double(body.count("<tr class="));
    state.counters["worst_ms"] = worst * 1000;
}

void BM_YearOf25ChannelsDrawnInTheBrowser(benchmark::State& state) {
    // 35040 rows is 365 days × 96 readings a day.
    Project project({Download(1, 25, 35040, kStart)});
    test::ServeProcess serve(Cli(), project.folder, {"--listen", "127.0.0.1:0"}, project.dir.filePath("config"));
    test::WebDriver browser(1400, 900);
    if (!serve.Started() || !browser.Started()) {
        state.SkipWithError(qPrintable("serve or the browser did not start: " + browser.Error()));
        return;
    }
    QByteArray sites;
    Get(quint16(serve.Url().port()), "/sites.json", &sites);
    // The first entry of /sites.json is taken, and with a single logger it is that logger.
    const int id = QJsonDocument::fromJson(sites).array()[0].toObject()["id"].toInt();
    const QUrl page = serve.At(QStringLiteral("/site?logger=%1").arg(id));
    double inPage = 0, readings = 0, navigate = 0;
    const double cpu0 = CpuSeconds(serve.Pid());
    for (auto _ : state) {
        // Each timed navigation starts from a blank page, so the site page is loaded afresh every
        // time.
        browser.Navigate(QUrl("about:blank")); // outside the time measured: the manual time starts below
        const auto t = std::chrono::steady_clock::now();
        browser.Navigate(page);
        navigate = std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
        // This waits up to 30 s for the page's script to set either the drawn mark or the error
        // mark.
        if (!browser.WaitFor("return document.documentElement.dataset.drawn || document.documentElement.dataset.error", 30000))
            state.SkipWithError("the chart was not drawn");
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        // The unary plus turns the dataset string into a number. Both this value and the reading
        // count keep only the last iteration's values.
        inPage = browser.Execute("return +document.documentElement.dataset.drawn").toDouble();
        readings = browser.Execute("return +document.querySelector('#chart .sub').textContent.split(' ')[0]").toDouble();
    }
    state.counters["navigation_to_drawn_ms"] = inPage;
    state.counters["webdriver_navigate_ms"] = navigate * 1000;
    state.counters["server_cpu_ms_per_page"] = (CpuSeconds(serve.Pid()) - cpu0) * 1000 / double(state.iterations());
    state.counters["readings"] = readings;
}

// Twenty loggers each start with 60 days of 8 channels.
void BM_FiftyRequestsWhileAnImportWrites(benchmark::State& state) {
    std::vector<archive::TDownloadReadings> downloads;
    for (int n = 1; n <= 20; ++n)
        downloads.push_back(Download(n, 8, 96 * 60, kStart));
    Project project(downloads);
    test::ServeProcess serve(Cli(), project.folder, {"--listen", "127.0.0.1:0"}, project.dir.filePath("config"));
    if (!serve.Started()) {
        state.SkipWithError("serve did not start");
        return;
    }
    const quint16 port = quint16(serve.Url().port());
    QByteArray sites;
    Get(port, "/sites.json", &sites);
    const int id = QJsonDocument::fromJson(sites).array()[0].toObject()["id"].toInt();
    int errors = 0, imports = 0;
    for (auto _ : state) {
        // A scan's import: new readings of every logger in one transaction each, on its own connection.
        std::atomic<bool> importing = true;
        // The writer opens its own archive connection on the same file the server reads.
        std::thread writer([&] {
            auto store = archive::MakeSqliteArchive(archive::ProjectArchivePath(project.folder));
            QString e;
            store->Open(&e);
            for (int n = 1; n <= 20; ++n) {
                // Each iteration writes a fresh month per logger: iteration 0 writes days 60–90
                // after kStart, iteration 1 writes days 90–120, and so on.
                store->ImportDownload(Download(n, 8, 96 * 30, kStart + 60 * 86400 + imports * 30 * 86400), kStart, &e);
            }
            importing = false;
        });
        const auto t = std::chrono::steady_clock::now();
        std::vector<std::thread> clients;
        // The counter is atomic because 50 client threads may increment it at once.
        std::atomic<int> failed = 0;
        for (int i = 0; i < 50; ++i)
            clients.emplace_back([&, i] {
                // Requests are split by i % 3 into 17 for the sites table, 17 for the chart JSON
                // and 16 for the site page.
                const QByteArray path = i % 3 == 0   ? QByteArray("/")
                                        : i % 3 == 1 ? "/site/chart.json?logger=" + QByteArray::number(id) + "&width=1200"
                                                     : "/site?logger=" + QByteArray::number(id);
                if (Get(port, path) != 200)
                    ++failed;
            });
        for (auto& c : clients)
            c.join();
        // The clock stops once every client is done, before the writer is joined. The counter
        // below records whether the import was still running, and it is overwritten each
        // iteration.
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
        state.counters["import_still_running_after"] = importing ? 1 : 0;
        // Joining before ++imports keeps the writer, which reads imports by reference, from racing
        // with the increment, and stops imports from overlapping across iterations.
        writer.join();
        ++imports;
        errors += failed;
    }
    state.counters["errors"] = errors;
    if (errors)
        state.SkipWithError("requests failed while the import wrote");
}

} // namespace

// Iteration counts are fixed because each iteration involves a real server and, for the chart, a
// browser.
BENCHMARK(BM_SitesTableOf100Loggers)->Iterations(10)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_YearOf25ChannelsDrawnInTheBrowser)->Iterations(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_FiftyRequestsWhileAnImportWrites)->Iterations(2)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
