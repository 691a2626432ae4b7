// Raw processing of a full VD logger: 25 channels in double precision, 64 sectors of 64 KB merged into one
// raw text (about 4 MB of memory), processed into PRN, CSV, MIN, MAX and AVG. Reports the data written per
// second and the peak memory of one run against the raw text's size. Targets: the in-memory form under a
// second, peak under 20 times the raw size; the file form (what `process` runs) at most 3 times the time of
// reading the raw file and writing the same bytes through a 64 KB buffer and the same atomic writer,
// measured in the same run, with a peak under 40 MB that grows by less than 10 % for a download four times
// larger.
#include "BenchMain.h"
#include "BenchProcess.h"

#include "data/ProcessRaw.h"
#include "data/SiteDownload.h"
#include "link/LoggerHWInterface.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <string>

using namespace tarvik;

namespace {

constexpr int kSectors = 64;
constexpr int kSectorData = 65536 - 160;

QByteArray MakeRaw(int sectors = kSectors) {
    link::TLoggerHeader h{};
    h[0] = 12;
    h[16] = 0x01 | 0x10; // analogs, parallels
    h[18] = 0;
    h[19] = 15;
    h[21] = 0x80 | 0x38; // VD, minimum, maximum and average
    h[23] = 0x80;        // double precision
    h[26] = 0x0F;
    h[27] = 0xFF;
    h[103] = 0xFF;
    h[104] = 0xFF;
    h[105] = 0x01;
    h[155] = 4;
    h[156] = 2;
    h[157] = kSectors;
    QByteArray mem;
    mem.reserve(sectors * kSectorData);
    const int dayMonthStart[] = {1, 1};
    int month = dayMonthStart[0], day = dayMonthStart[1];
    mem.append(char(128 + 24))
        .append(char(128 + month))
        .append(char(128 + day))
        .append(char(128))
        .append(char(128))
        .append(char(128));
    uint32_t noise = 12345;
    int record = 0;
    while (mem.size() < sectors * kSectorData - 200) {
        if (record % 96 == 0 && record > 0) {
            if (++day > 28) {
                day = 1;
                month = month % 12 + 1;
            }
            mem.append(char(255)).append(char(128 + month)).append(char(128 + day));
            // A minimum, maximum and average record at noon of every day.
            for (int k = 0; k < 3; ++k) {
                mem.append(char(240 + k)).append(char(128 + month)).append(char(128 + day));
                mem.append(char(128 + 12)).append(char(128)).append(char(128));
                for (int c = 0; c < 25; ++c)
                    mem.append(char(c + 20)).append(char(c));
                mem.append(char(1));
            }
        }
        for (int c = 0; c < 25; ++c) {
            noise = noise * 1103515245 + 12345;
            mem.append(char((noise >> 16) & 0x7F)).append(char((noise >> 8) & 0x7F));
        }
        mem.append(char(record & 0x7F));
        ++record;
    }
    mem.append(char(255)).append(char(255));
    QStringList lines{link::HexLineOfHeader(h)};
    link::AppendRawDataLines(lines, mem);
    return (lines.join("\r\n") + "\r\n").toLatin1();
}

const data::TQKSensorFormat& Format() {
    static data::TQKSensorFormat f = [] {
        data::TQKSensorFormat format;
        for (int k = 1; k <= 25; ++k) {
            format.Channel[size_t(k)]->Name = QStringLiteral("Ch %1").arg(k);
            format.Channel[size_t(k)]->coef[0] = -10;
            format.Channel[size_t(k)]->coef[1] = 12.5;
            format.Channel[size_t(k)]->coef[2] = 0.3;
        }
        format.UTCTimeOffset = QStringLiteral("-07:00");
        return format;
    }();
    return f;
}

long PeakRssKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6));
    return 0;
}

void ResetPeakRss() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

void BM_ProcessRaw(benchmark::State& state) {
    const QByteArray raw = MakeRaw();
    data::TRawProcessingOptions o;
    o.SkipFirstLineIfMUX = false;
    const QDateTime age(QDate(2026, 1, 10), QTime(12, 0));
    QByteArray prn, min, max, avg, csv;
    int64_t written = 0;
    for (auto _ : state) {
        bool removed = false;
        QString error;
        if (!data::ProcessRAWFileAsStreams(raw, prn, min, max, avg, csv, Format(), nullptr, age, o, removed,
                                           error))
            state.SkipWithError(error.toLocal8Bit().constData());
        written += prn.size() + csv.size();
        benchmark::DoNotOptimize(prn.data());
    }
    state.counters["raw_MB"] = double(raw.size()) / 1e6;
    state.counters["prn_csv_MB"] = double(prn.size() + csv.size()) / 1e6;
    state.counters["prn_lines"] = double(prn.count('\n'));
    state.counters["MB_written_per_s"] =
        benchmark::Counter(double(written) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ProcessRaw)->Unit(benchmark::kMillisecond)->MinTime(3);

// One run in a fresh peak-memory window: the growth of the peak over the raw text's size.
void BM_ProcessRawPeakMemory(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        QByteArray raw = MakeRaw();
        const long before = PeakRssKb();
        ResetPeakRss();
        const long base = PeakRssKb();
        state.ResumeTiming();
        QByteArray prn, min, max, avg, csv;
        bool removed = false;
        QString error;
        data::TRawProcessingOptions o;
        data::ProcessRAWFileAsStreams(raw, prn, min, max, avg, csv, Format(), nullptr,
                                      QDateTime(QDate(2026, 1, 10), QTime(12, 0)), o, removed, error);
        state.PauseTiming();
        const long peak = PeakRssKb();
        state.counters["raw_MB"] = double(raw.size()) / 1e6;
        state.counters["peak_growth_MB"] = double(peak - base) * 1024 / 1e6;
        state.counters["peak_over_raw"] = double(peak - base) * 1024 / double(raw.size());
        state.counters["peak_total_over_raw"] = double(peak) * 1024 / double(raw.size());
        (void)before;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessRawPeakMemory)->Unit(benchmark::kMillisecond)->Iterations(1);

// The file form, as `process` runs it, against the floor of reading the raw file and writing the same
// output bytes through a 64 KB buffer (the argument is the number of sectors).
struct FileRun {
    QTemporaryDir dir;
    QString raw;
    data::TDataFileNames names;
    explicit FileRun(int sectors) : raw(dir.filePath("site.raw")) {
        {
            QFile f(raw);
            if (f.open(QIODevice::WriteOnly))
                f.write(MakeRaw(sectors));
        }
        malloc_trim(0); // the raw text's making is not the processing's peak
        const QString base = dir.filePath("site");
        names = {base + ".prn", base + ".min", base + ".max", base + ".avg", base + ".csv", {}};
    }
    bool Process(QString& error) const {
        bool removed = false;
        data::TRawProcessingOptions o;
        o.SkipFirstLineIfMUX = false;
        return data::ProcessRAWFileToFiles(raw, names, Format(), nullptr,
                                           QDateTime(QDate(2026, 1, 10), QTime(12, 0)), o, false, removed,
                                           error);
    }
    // Reads the raw file and writes files of the sizes just written, 64 KB at a time.
    void Copy() const {
        QFile in(raw);
        in.open(QIODevice::ReadOnly);
        QByteArray buffer(64 * 1024, 'x');
        while (in.read(buffer.data(), buffer.size()) > 0) {
        }
        for (const QString& name : {names.Prn, names.Min, names.Max, names.Avg, names.Csv}) {
            const qint64 size = QFileInfo(name).size();
            QSaveFile out(name + ".copy");
            out.open(QIODevice::WriteOnly);
            for (qint64 done = 0; done < size; done += buffer.size())
                out.write(buffer.constData(), std::min<qint64>(buffer.size(), size - done));
            out.commit();
        }
    }
    qint64 Written() const {
        qint64 total = 0;
        for (const QString& name : {names.Prn, names.Min, names.Max, names.Avg, names.Csv})
            total += QFileInfo(name).size();
        return total;
    }
};

double Seconds(const std::chrono::steady_clock::time_point& since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void BM_ProcessRawFiles(benchmark::State& state) {
    const FileRun run(int(state.range(0)));
    QString error;
    if (!run.Process(error))
        state.SkipWithError(error.toLocal8Bit().constData());
    double processing = 0, copying = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        run.Process(error);
        const double p = Seconds(start);
        start = std::chrono::steady_clock::now();
        run.Copy();
        const double c = Seconds(start);
        state.SetIterationTime(p);
        processing += p;
        copying += c;
    }
    state.counters["raw_MB"] = double(QFileInfo(run.raw).size()) / 1e6;
    state.counters["written_MB"] = double(run.Written()) / 1e6;
    state.counters["copy_ms"] = copying * 1000 / double(state.iterations());
    state.counters["times_copy"] = processing / copying;
}
BENCHMARK(BM_ProcessRawFiles)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// The same download through `tarvik-cli process` as a person runs it: the whole process, start-up included,
// against the same read-and-write floor. Target: at most 3 times the floor.
void BM_ProcessCommand(benchmark::State& state) {
    const FileRun run(int(state.range(0)));
    QTemporaryDir config;
    setenv("TARVIK_CONFIG_DIR", config.path().toLocal8Bit().constData(), 1);
    const QStringList args{"process", run.raw, "--out", run.dir.path(), "--ref-date", "2026-01-10T12:00:00"};
    if (bench::RunBuiltProgram("tarvik-cli", args).exitCode != 0) {
        state.SkipWithError("tarvik-cli process failed");
        return;
    }
    double processing = 0, copying = 0, peak = 0;
    for (auto _ : state) {
        const auto r = bench::RunBuiltProgram("tarvik-cli", args);
        const auto start = std::chrono::steady_clock::now();
        run.Copy();
        const double c = Seconds(start);
        state.SetIterationTime(r.seconds);
        processing += r.seconds;
        copying += c;
        peak = std::max(peak, r.peakMB);
    }
    state.counters["copy_ms"] = copying * 1000 / double(state.iterations());
    state.counters["times_copy"] = processing / copying;
    state.counters["peak_MB"] = peak;
}
BENCHMARK(BM_ProcessCommand)->Arg(64)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

// One run of the file form in a fresh peak-memory window, the raw text made and freed before.
void BM_ProcessRawFilesPeakMemory(benchmark::State& state) {
    const FileRun run(int(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakRss();
        const long base = PeakRssKb();
        state.ResumeTiming();
        QString error;
        run.Process(error);
        state.PauseTiming();
        state.counters["raw_MB"] = double(QFileInfo(run.raw).size()) / 1e6;
        state.counters["peak_MB"] = double(PeakRssKb()) * 1024 / 1e6;
        state.counters["peak_growth_MB"] = double(PeakRssKb() - base) * 1024 / 1e6;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ProcessRawFilesPeakMemory)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->Iterations(1);

// A site file holding a download of that logger (the argument is the number of sectors): save, then load.
data::TSiteDownload SiteOf(int sectors) {
    data::TSiteDownload site;
    site.Files.Raw.Data = MakeRaw(sectors);
    QByteArray min, max, avg, csv;
    bool removed = false;
    QString error;
    data::ProcessRAWFileAsStreams(site.Files.Raw.Data, site.Files.Prn.Data, site.Files.Min.Data,
                                  site.Files.Max.Data, site.Files.Avg.Data, csv, Format(), nullptr,
                                  QDateTime(QDate(2026, 1, 10), QTime(12, 0)), {}, removed, error);
    return site;
}

void BM_SiteFileSave(benchmark::State& state) {
    const data::TSiteDownload site = SiteOf(int(state.range(0)));
    QTemporaryDir dir;
    const QString file = dir.filePath("big.lsf");
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(file);
        state.ResumeTiming();
        QString error;
        if (!site.SaveFile(file, &error))
            state.SkipWithError("save failed");
    }
    state.counters["site_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_SiteFileSave)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_SiteFileLoad(benchmark::State& state) {
    QTemporaryDir dir;
    const QString file = dir.filePath("big.lsf");
    SiteOf(int(state.range(0))).SaveFile(file);
    for (auto _ : state) {
        data::TSiteDownload back;
        QString error;
        if (!back.LoadFile(file, &error))
            state.SkipWithError("load failed");
        benchmark::DoNotOptimize(back.Files.Raw.Data.size());
    }
    state.counters["site_MB"] = double(QFile(file).size()) / 1e6;
}
BENCHMARK(BM_SiteFileLoad)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QCoreApplication>(argc, argv);
}
