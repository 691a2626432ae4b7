// Many sites at once, end to end as a user meets it: 100 simulated loggers on packet relays (a few thousand
// readings each), one command file that scans them all, run by the real tarvik-cli with --jobs 16 and with
// --jobs 1, and 30 of them with --jobs 30, beside the slowest of a sample of sites scanned alone. Peak memory
// is the command's own maximum resident set (wait4). Then the downloads' data files go into a throwaway PostgreSQL archive from two
// processes at once, which must store each reading once.
//
//   build/bin/bench_many_sites [--benchmark_filter=...]      (minutes; never part of ctest)
#include "BenchMain.h"
#include "support/TestPaths.h"
#include "support/PgCluster.h"

#include "archive/ArchiveImport.h"
#include "archive/PostgresArchiveStore.h"

#include <fcntl.h>
#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <memory>
#include <vector>

// posix_spawn is given this process's environment, which RunCli has just changed with qputenv.
extern char** environ;

using namespace tarvik;

namespace {

constexpr int kSites = 100;
constexpr int kRecords = 3000;

// The process is held through unique_ptr because QProcess cannot be copied or moved, while the
// vector needs to move its elements.
struct Sim {
    std::unique_ptr<QProcess> process;
    QString address;
};

// Returns false when the file cannot be opened or fewer bytes are written than given.
bool Write(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Starts the simulators, a project and the configuration folder once for every benchmark.
class Farm {
public:
    // The function-local static starts the simulators once, on first use, for every benchmark. Its
    // destructor kills them at program exit.
    static Farm& Get() {
        static Farm farm;
        return farm;
    }
    // ok stays false when the constructor returns early, and error then says why.
    bool ok = false;
    QString error;
    QTemporaryDir dir;
    std::vector<Sim> sims;

    QString Config() const { return dir.filePath("config"); }
    QString Project() const { return dir.filePath("Bench"); }

    // The site name is S followed by i padded to three digits: i = 7 gives "S007", with all its
    // outputs under out/S007. The simulator's address is appended after "G2P". i must index an
    // existing entry of sims.
    QString ScanLine(int i, const QString& out) const {
        const QString site = QString("S%1").arg(i, 3, 10, QChar('0'));
        const QString o = out + "/" + site;
        return QStringList{"SCANSITE", "Bench", "bench", site, "3", "20261213", "G2P" + sims[i].address,
                           o + "/site.lsf", o + "/data.csv", o + "/data.prn", o + "/now.prn", "JPG", "320", "240",
                           o + "/chart.jpg", "7", "3", "30", "client.py", "/bin/true", "start", "readings",
                           "complete", "noconnection", "error"}
            .join(' ');
    }

private:
    Farm() {
        QDir().mkpath(Config());
        QDir().mkpath(Project() + "/FMT");
        QByteArray ini;
        // Both packet sections of the project file set the open-connection delay to zero.
        for (const char* section : {"Packet Communications", "Gen 2 PacketCommunications"})
            ini += QByteArray("[") + section + "]\r\nUse Default Open Connection Delay=0\r\nOpen Connection Delay=0\r\n";
        Write(Project() + "/Bench.ini", ini);
        // projects.ini registers the Bench project by name and path, and scanner.ini names a
        // Scanner folder inside the farm's temporary folder.
        Write(Config() + "/projects.ini", "[Bench]\r\nName=Bench\r\nPath=" + Project().toUtf8() + "\r\n");
        Write(Config() + "/scanner.ini", "[Scanner]\r\nFolder=" + dir.filePath("Scanner").toUtf8() + "\r\n");
        // Each simulator gets logger number i + 1, a description from "SITE 000" upward, and its
        // own seed, so the sites' data differ.
        for (int i = 0; i < kSites; ++i) {
            Sim s;
            s.process = std::make_unique<QProcess>();
            // Standard error is discarded, so only the announcement on standard output is read.
            s.process->setStandardErrorFile(QProcess::nullDevice());
            s.process->start(tarvik::test::BinDir() + "/tarvik-sim",
                             {"--model", "vd", "--packet", "0", "--records", QString::number(kRecords), "--channels",
                              "1-3", "--logger-number", QString::number(i + 1), "--description",
                              QString("SITE %1").arg(i, 3, 10, QChar('0')), "--seed", QString::number(i + 1)});
            if (!s.process->waitForStarted(10000)) {
                error = "tarvik-sim did not start";
                return;
            }
            // The empty body only waits, up to 20 s per wait, for one whole line.
            while (!s.process->canReadLine() && s.process->waitForReadyRead(20000)) {
            }
            const QString line = QString::fromUtf8(s.process->readLine()).trimmed();
            // The expected line is "LISTEN " followed by the address, and mid(7) keeps only the
            // address. On failure, simulators started earlier stay in sims and are killed by the
            // destructor.
            if (!line.startsWith("LISTEN ")) {
                error = "tarvik-sim announced no address";
                return;
            }
            s.address = line.mid(7);
            sims.push_back(std::move(s));
        }
        ok = true;
    }
    ~Farm() {
        for (auto& s : sims) {
            s.process->kill();
            s.process->waitForFinished();
        }
    }
};

struct Run {
    double seconds = 0;
    // This field is filled from wait4, so it covers only this one child.
    double cpuSeconds = 0; // user and system time of tarvik-cli itself
    long peakKb = 0;
    // exitCode stays -1 when the spawn fails or the child does not exit normally, and callers
    // treat that as failure.
    int exitCode = -1;
};

// Runs tarvik-cli to its end as a child of this process and measures it alone.
Run RunCli(const QStringList& args, const QString& config, const QString& log) {
    // The QByteArrays in argv must outlive posix_spawn, because ptrs holds pointers into their
    // data. The first entry is a full path, since posix_spawn does not search PATH.
    std::vector<QByteArray> argv{tarvik::test::BinDir().toLocal8Bit() + "/tarvik-cli"};
    for (const QString& a : args)
        argv.push_back(a.toUtf8());
    std::vector<char*> ptrs;
    for (auto& a : argv)
        ptrs.push_back(a.data());
    ptrs.push_back(nullptr);
    // Both variables stay set in this process afterwards and reach the child through environ.
    qputenv("TARVIK_CONFIG_DIR", config.toUtf8());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray logFile = log.toUtf8();
    // In the child, descriptor 1 is opened on the log in append mode, then copied onto 2. The
    // order matters: the copy must come after the open.
    posix_spawn_file_actions_addopen(&actions, 1, logFile.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Run run;
    QElapsedTimer clock;
    clock.start();
    pid_t pid = 0;
    if (posix_spawn(&pid, ptrs[0], &actions, nullptr, ptrs.data(), environ) != 0)
        return run;
    int status = 0;
    rusage usage{};
    // wait4 blocks until this child ends and returns the resource use of that child only. On
    // Linux, ru_maxrss is in kilobytes.
    wait4(pid, &status, 0, &usage);
    run.seconds = double(clock.nsecsElapsed()) / 1e9;
    run.peakKb = usage.ru_maxrss;
    // For example, user time 1.6 s and system time 0.5 s give whole seconds 1 + 0 and microseconds
    // 600000 + 500000. That is 1 + 1.1 = 2.1 s.
    run.cpuSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                     double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The file starts with "PROJECT Bench" and has one scan line per listed site, joined by CRLF. A
// file of the same name is overwritten on each call.
QString CommandFile(Farm& farm, const QString& name, const std::vector<int>& sites, const QString& out) {
    QStringList lines{"PROJECT Bench"};
    for (int i : sites)
        lines << farm.ScanLine(i, out);
    const QString file = farm.dir.filePath(name);
    Write(file, (lines.join("\r\n") + "\r\n").toUtf8());
    return file;
}

// BM_SiteAlone sets this and BM_AllSites reads it. The ratio below is reported only if
// BM_SiteAlone has already run in this process, which the registration order allows.
double gSlowestAlone = 0;

void BM_SiteAlone(benchmark::State& state) {
    Farm& farm = Farm::Get();
    if (!farm.ok) {
        state.SkipWithError(farm.error.toStdString().c_str());
        return;
    }
    // A sample across the farm: the sites are alike, the slowest of them stands for the slowest site.
    for (auto _ : state) {
        double slowest = 0, cpu = 0;
        // Four sites spread evenly across the 100 are scanned one after another. Each uses its own
        // output folder, and all append to the same alone.log.
        for (int i : {0, 33, 66, 99}) {
            const QString out = farm.dir.filePath(QString("alone%1").arg(i));
            const Run r = RunCli({"run", "--tick-ms", "20", CommandFile(farm, "alone.cll", {i}, out)}, farm.Config(),
                                 farm.dir.filePath("alone.log"));
            if (r.exitCode != 0) {
                state.SkipWithError("a site scanned alone failed; see alone.log");
                return;
            }
            // The slowest time and the largest CPU time are kept separately and may come from
            // different sites.
            slowest = std::max(slowest, r.seconds);
            cpu = std::max(cpu, r.cpuSeconds);
        }
        gSlowestAlone = slowest;
        state.counters["cli_cpu_s"] = cpu;
        state.SetIterationTime(slowest);
        state.counters["slowest_site_s"] = slowest;
    }
}

void BM_AllSites(benchmark::State& state) {
    Farm& farm = Farm::Get();
    if (!farm.ok) {
        state.SkipWithError(farm.error.toStdString().c_str());
        return;
    }
    // The registrations give the pairs (16, 100), (30, 30) and (1, 100).
    const int jobs = int(state.range(0));
    const int sites = int(state.range(1));
    std::vector<int> all(static_cast<size_t>(sites));
    for (int i = 0; i < sites; ++i)
        all[size_t(i)] = i;
    for (auto _ : state) {
        // The folder of the whole farm's scan keeps the name the import benchmark reads.
        const QString out = farm.dir.filePath(sites == kSites ? QString("jobs%1").arg(jobs)
                                                              : QString("jobs%1of%2").arg(jobs).arg(sites));
        // Clearing the folder first means sites_written counts only files from this run.
        QDir(out).removeRecursively();
        const Run r = RunCli({"run", "--tick-ms", "20", "--jobs", QString::number(jobs),
                              CommandFile(farm, "all.cll", all, out)},
                             farm.Config(), farm.dir.filePath(QString("jobs%1.log").arg(jobs)));
        if (r.exitCode != 0) {
            state.SkipWithError("the scan of all sites failed; see the log in the farm folder");
            return;
        }
        int written = 0;
        for (int i : all)
            written += QFileInfo::exists(out + QString("/S%1/site.lsf").arg(i, 3, 10, QChar('0')));
        state.SetIterationTime(r.seconds);
        state.counters["seconds"] = r.seconds;
        state.counters["peak_rss_MB"] = double(r.peakKb) / 1024.0;
        state.counters["cli_cpu_s"] = r.cpuSeconds;
        state.counters["sites_written"] = written;
        // Against ceil(sites / jobs) times the slowest site alone: 1.0 is as good as lines at once can be.
        if (gSlowestAlone > 0)
            state.counters["x_rounds_of_slowest"] = r.seconds / (gSlowestAlone * ((sites + jobs - 1) / jobs));
    }
}

// The PRN files of the scans, decoded as the archive reads them.
std::vector<archive::TDownloadReadings> Downloads(const QString& folder) {
    // Every data.prn below the folder is collected recursively. A file that cannot be opened, or
    // that ReadDataFileReadings rejects, is skipped without a message.
    std::vector<archive::TDownloadReadings> out;
    QDirIterator it(folder, {"data.prn"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            continue;
        archive::TDownloadReadings d;
        d.Source = "scan";
        d.DataFile = file;
        QString error;
        if (archive::ReadDataFileReadings(f.readAll(), archive::TSeriesKind::Prn, file, d, &error))
            out.push_back(std::move(d));
    }
    return out;
}

void BM_TwoProcessesImportIntoPostgres(benchmark::State& state) {
    Farm& farm = Farm::Get();
    const auto downloads = Downloads(farm.dir.filePath("jobs16"));
    // This needs the jobs16 folder from BM_AllSites/16 earlier in the same process, because the
    // farm's folder is temporary.
    if (downloads.size() < 10) {
        state.SkipWithError("run BM_AllSites/16 first: no scanned data files");
        return;
    }
    test::PgCluster pg;
    if (!pg.Ready() || !pg.CreateDatabase("bench")) {
        state.SkipWithError(pg.Error().toStdString().c_str());
        return;
    }
    int64_t cells = 0;
    // The sum of the Present entries is the number of readings the archive must hold once both
    // imports are done.
    for (const auto& d : downloads)
        for (auto p : d.Present)
            cells += p;
    const QString url = pg.Url("bench");
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        // Both children import every download into the same database. That is why the row count is
        // compared with one copy of the readings and not two.
        pid_t children[2] = {0, 0};
        for (pid_t& child : children) {
            child = fork();
            if (child == 0) {
                archive::TPostgresArchiveStore store(url);
                QString error;
                bool ok = store.Open(&error);
                for (const auto& d : downloads)
                    ok = ok && store.ImportDownload(d, 0, &error).has_value();
                // _exit skips static destructors in the child, so the child does not run Farm's
                // destructor and kill the shared simulators. The && above stops importing after
                // the first failure.
                _exit(ok ? 0 : 1);
            }
        }
        int failed = 0;
        for (pid_t child : children) {
            int status = 0;
            waitpid(child, &status, 0);
            // A child that was killed or exited with a nonzero status counts as failed.
            failed += !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        const int64_t stored = pg.Psql("bench", "SELECT count(*) FROM readings").toLongLong();
        state.counters["readings"] = double(cells);
        state.counters["stored_once"] = double(stored);
        // The factor 2 is there because both processes submit every reading.
        state.counters["readings_per_s"] = double(2 * cells) / seconds;
        if (failed || stored != cells)
            state.SkipWithError("an import failed, or a reading was stored twice or not at all");
    }
}

} // namespace

// Benchmarks run in the order they are registered. BM_SiteAlone sets the slowest time first, and
// BM_AllSites/16 writes jobs16 before the import benchmark reads it.
BENCHMARK(BM_SiteAlone)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(BM_AllSites)->Args({16, kSites})->Args({30, 30})->Args({1, kSites})->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();
BENCHMARK(BM_TwoProcessesImportIntoPostgres)->Iterations(1)->Unit(benchmark::kSecond)->UseManualTime();

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
