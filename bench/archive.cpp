// The site history at the size of a real site: one logger's 25 channels every 15 minutes. Targets: the
// import (data file text to the archive, one transaction) at least 1 000 000 readings a second; a year
// exported as the download's CSV in under a second and read into the chart model in under 200 ms; at most
// 24 bytes a reading on disk. Beside each, the same work on the PRN file where there is one: reading the
// PRN text alone (the import's parsing share), the CSV copy made from the PRN file, and the chart model
// filled from the PRN file; and the year as a person meets it: the archive opened, the history read and drawn
// on the window's data page; what the soundness check before a write costs on ten years. A shared archive on a
// PostgreSQL server (a throwaway cluster) takes a year from two `tarvik-cli archive import` processes at once
// at the same 1 000 000 readings a second, end to end.
#include "BenchMain.h"
#include "BenchProcess.h"
#include "ChartWidget.h"
#include "DataPage.h"
#include "support/PgCluster.h"

#include "archive/ArchiveExport.h"
#include "archive/ArchiveImport.h"
#include "archive/ArchiveStore.h"
#include "archive/SiteHistory.h"
#include "charts/ChartModel.h"
#include "data/CsvCopy.h"
#include "data/DataFileText.h"
#include "data/ProcessRaw.h"
#include "data/SiteDownload.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <qcustomplot.h>

#include <cmath>

using namespace tarvik;

namespace {

constexpr int kChannels = 25;
constexpr int kRowsPerYear = 365 * 96;

// A year of 25 channels at 15 minutes as the processing writes it: the nine header lines and one line per
// reading time.
QByteArray YearPrn(int years = 1, int firstYear = 2024) {
    QByteArray h;
    auto line = [&](const QByteArray& l) { h += l + "\r\n"; };
    line("\"DATALOGGER #:\",3");
    line("\"DESCRIPTION :\",\"THAW TUBE 3    \"");
    QByteArray type = "01 7F";
    for (int c = 0; c < kChannels; ++c)
        type += " 05 00 00";
    line("\"FILE TYPE   :\",\"" + type + "\"");
    line("\"SAMPLE RATE :\",\"00:15:00\"");
    line("\"PRECISION   :\",\"-DOUBLE-\"");
    line("\"LAST RECORDING:\",\"12/31/24\",\"23:45:00\"");
    QByteArray l6 = "\"DATE    \",\"TIME    \"", l7 = "\"MM/DD/YY\",\"HH:MM:SS\"", l8 = "\"        \",\"UTC+00:00\"";
    for (int c = 0; c < kChannels; ++c) {
        l6 += ",\"ANALOG " + QByteArray::number(c + 1) + "\"";
        l7 += ",\"Depth" + QByteArray::number(c + 1).leftJustified(3) + "\"";
        l8 += ",\"C       \"";
    }
    line(l6);
    line(l7);
    line(l8);
    QByteArray out = h;
    const int rows = kRowsPerYear * years;
    out.reserve(out.size() + qsizetype(rows) * (23 + 11 * kChannels + 2));
    const QDateTime start(QDate(firstYear, 1, 1), QTime(0, 0), Qt::UTC);
    data::text::TextBuf l;
    for (int r = 0; r < rows; ++r) {
        const QDateTime t = start.addSecs(qint64(r) * 900);
        l.clear();
        l.append(("\"" + t.toString("MM/dd/yy") + "\",\"" + t.toString("hh:mm:ss") + "\"").toLatin1());
        for (int c = 0; c < kChannels; ++c)
            data::text::AppendFixedField(l, -2.0 + c * 0.5 + 8.0 * std::sin(r / 2000.0 + c), 4, 10);
        l.append("\r\n", 2);
        out.append(l.view());
    }
    return out;
}

const QByteArray& Year() {
    static const QByteArray text = YearPrn();
    return text;
}

archive::TDownloadReadings Readings(const QByteArray& text) {
    archive::TDownloadReadings d;
    QString error;
    if (!archive::ReadDataFileReadings(text, archive::TSeriesKind::Prn, "year.prn", d, &error))
        qFatal("%s", qPrintable(error));
    return d;
}

int64_t ReadingCount(const archive::TDownloadReadings& d) {
    int64_t n = 0;
    for (uint8_t p : d.Present)
        n += p;
    return n;
}

// The PRN text alone read into readings: the parsing share of an import.
void BM_ReadPrnText(benchmark::State& state) {
    int64_t readings = 0;
    for (auto _ : state) {
        const auto d = Readings(Year());
        readings += ReadingCount(d);
        benchmark::DoNotOptimize(d.Values.data());
    }
    state.counters["readings/s"] = benchmark::Counter(double(readings), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadPrnText)->Unit(benchmark::kMillisecond)->MinTime(2);

// Text to archive: parsing, one transaction, the commit to disk (a fresh archive each time).
void BM_ImportYear(benchmark::State& state) {
    int64_t readings = 0;
    double bytesPerReading = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir dir;
        const QString file = dir.filePath("readings.sqlite");
        state.ResumeTiming();
        auto d = Readings(Year());
        auto store = archive::MakeSqliteArchive(file);
        QString error;
        if (!store->Open(&error) || !store->ImportDownload(d, 0, &error))
            qFatal("%s", qPrintable(error));
        store.reset(); // closing checkpoints the journal into the file
        state.PauseTiming();
        readings += ReadingCount(d);
        bytesPerReading = double(QFileInfo(file).size()) / double(ReadingCount(d));
        state.ResumeTiming();
    }
    state.counters["readings/s"] = benchmark::Counter(double(readings), benchmark::Counter::kIsRate);
    state.counters["bytes/reading"] = bytesPerReading;
}
BENCHMARK(BM_ImportYear)->Unit(benchmark::kMillisecond)->MinTime(3);

// Two computers importing into one shared archive, as their users do: two `tarvik-cli archive import`
// processes started at once, each with a year of a site (argument 0: two sites, 1: the same site, whose
// readings the later one finds present). From the start of both to the exit of the last: reading the file,
// connecting, storing, committing. Readings/s counts every reading either process handed in.
void BM_TwoProcessesImportYearIntoPostgres(benchmark::State& state) {
    const bool sameSite = state.range(0) != 0;
    test::PgCluster pg;
    if (!pg.Ready()) {
        state.SkipWithError(pg.Error().toStdString().c_str());
        return;
    }
    QTemporaryDir dir;
    const QString project = dir.filePath("Shared"), config = dir.filePath("config");
    QDir().mkpath(project);
    QDir().mkpath(config);
    QFile(project + "/Shared.ini").open(QIODevice::WriteOnly);
    qputenv("TARVIK_CONFIG_DIR", config.toUtf8());
    QStringList files;
    for (int site : {3, 4}) {
        files << dir.filePath(QString("site%1.prn").arg(site));
        QByteArray text = Year();
        text.replace(0, text.indexOf("\r\n"), "\"DATALOGGER #:\"," + QByteArray::number(site));
        QFile f(files.back());
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("the year's files could not be written");
            return;
        }
    }
    const int64_t perProcess = ReadingCount(Readings(Year()));
    int database = 0;
    int64_t handedIn = 0;
    for (auto _ : state) {
        const QString name = QString("y%1").arg(++database);
        if (!pg.CreateDatabase(name)) {
            state.SkipWithError(pg.Error().toStdString().c_str());
            return;
        }
        const QString url = pg.Url(name);
        std::vector<QStringList> args;
        for (int i = 0; i < 2; ++i)
            args.push_back({"--project", project, "--archive", url, "archive", "import",
                            files[sameSite ? 0 : i]});
        double seconds = 0;
        const auto runs = bench::RunBuiltProgramsAtOnce("tarvik-cli", args, &seconds);
        state.SetIterationTime(seconds);
        const int64_t stored = pg.Psql(name, "SELECT count(*) FROM readings").toLongLong();
        if (runs[0].exitCode != 0 || runs[1].exitCode != 0 || stored != perProcess * (sameSite ? 1 : 2)) {
            state.SkipWithError("an import failed, or a reading was stored twice or not at all");
            return;
        }
        handedIn += 2 * perProcess;
        state.counters["peak_MB"] = std::max(runs[0].peakMB, runs[1].peakMB);
    }
    state.counters["readings/s"] = benchmark::Counter(double(handedIn), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TwoProcessesImportYearIntoPostgres)
    ->ArgName("same_site")
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// An archive holding three years, of which the middle one is read.
struct Archive {
    QTemporaryDir dir;
    std::unique_ptr<archive::TArchiveStore> store;
    int64_t logger = 0;
    archive::TTimeRange year;
    QString prnFile;
    Archive() {
        store = archive::MakeSqliteArchive(dir.filePath("readings.sqlite"));
        QString error;
        if (!store->Open(&error))
            qFatal("%s", qPrintable(error));
        for (int y : {2023, 2024, 2025}) {
            const QByteArray text = YearPrn(1, y);
            auto d = Readings(text);
            if (!store->ImportDownload(d, 0, &error))
                qFatal("%s", qPrintable(error));
            if (y == 2024) {
                prnFile = dir.filePath("year.prn");
                QFile f(prnFile);
                f.open(QIODevice::WriteOnly);
                f.write(text);
            }
        }
        logger = store->Loggers().at(0).Id;
        year.From = QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        year.To = QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59), Qt::UTC).toSecsSinceEpoch();
    }
};
Archive& Shared() {
    static Archive a;
    return a;
}

void BM_ExportYearCsv(benchmark::State& state) {
    auto& a = Shared();
    data::TRawProcessingOptions options;
    for (auto _ : state) {
        archive::TArchiveTable table;
        if (!archive::ReadArchiveTable(*a.store, a.logger, a.year, table, nullptr))
            qFatal("read");
        const QByteArray csv = archive::ArchiveCsvText(table, options);
        benchmark::DoNotOptimize(csv.data());
    }
}
BENCHMARK(BM_ExportYearCsv)->Unit(benchmark::kMillisecond)->MinTime(3);

// The same CSV from the year's PRN file, as a download makes its copy.
void BM_CsvFromPrnFile(benchmark::State& state) {
    auto& a = Shared();
    data::TRawProcessingOptions options;
    for (auto _ : state) {
        QFile f(a.prnFile);
        f.open(QIODevice::ReadOnly);
        const QByteArray prn = f.readAll();
        data::CsvConverter csv(options);
        std::vector<QByteArrayView> lines;
        data::text::ForEachLine(prn, [&](QByteArrayView l) { lines.push_back(l); });
        data::text::TextBuf out;
        std::vector<QByteArrayView> head(lines.begin(), lines.begin() + 9);
        csv.Header(head, out);
        for (size_t i = 9; i < lines.size(); ++i)
            csv.Line(lines[i], out);
        benchmark::DoNotOptimize(out.view().data());
    }
}
BENCHMARK(BM_CsvFromPrnFile)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ChartYearFromArchive(benchmark::State& state) {
    auto& a = Shared();
    for (auto _ : state) {
        archive::TSiteHistory history;
        if (!archive::LoadSiteHistory(*a.store, a.logger, a.year, a.year.To.value_or(0), "NFG", history, nullptr))
            qFatal("history");
        data::TSiteDownload site;
        charts::TChartModel model(site, nullptr);
        archive::LoadSiteHistoryChart(model, history, &site.Files.Prn.Data);
        benchmark::DoNotOptimize(model.MainChart.Series.data());
    }
}
BENCHMARK(BM_ChartYearFromArchive)->Unit(benchmark::kMillisecond)->MinTime(3);

void BM_ChartYearFromPrnFile(benchmark::State& state) {
    auto& a = Shared();
    for (auto _ : state) {
        QFile f(a.prnFile);
        f.open(QIODevice::ReadOnly);
        const QByteArray prn = f.readAll();
        data::TSiteDownload site;
        charts::TChartModel model(site, nullptr);
        model.LoadPRNData(prn, true, true, true, {});
        benchmark::DoNotOptimize(model.MainChart.Series.data());
    }
}
BENCHMARK(BM_ChartYearFromPrnFile)->Unit(benchmark::kMillisecond)->MinTime(3);

// The year's readings into a table, the part of the chart and the exports that the database does.
void BM_ReadYearTable(benchmark::State& state) {
    auto& a = Shared();
    for (auto _ : state) {
        archive::TArchiveTable table;
        if (!archive::ReadArchiveTable(*a.store, a.logger, a.year, table, nullptr))
            qFatal("read");
        benchmark::DoNotOptimize(table.Times.data());
    }
}
BENCHMARK(BM_ReadYearTable)->Unit(benchmark::kMillisecond)->MinTime(3);

// What the Sites page's "Show" does with a year of the site, to the chart drawn on the data page.
void BM_YearOnTheDataPage(benchmark::State& state) {
    auto& a = Shared();
    gui::TDataPage page;
    page.resize(1200, 800);
    page.show();
    QApplication::processEvents();
    for (auto _ : state) {
        QString error;
        auto store = archive::MakeSqliteArchive(a.store->Location());
        archive::TSiteHistory history;
        if (!store->Open(&error) ||
            !archive::LoadSiteHistory(*store, a.logger, a.year, a.year.To.value_or(0), "NFG", history, &error))
            qFatal("%s", qPrintable(error));
        page.ShowHistory("History", history);
        page.Chart()->Plot()->replot();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_YearOnTheDataPage)->Unit(benchmark::kMillisecond)->Iterations(10)->UseRealTime();

// Ten years of the site (8.76 million readings) and the next day's download imported into them: the
// soundness check a write makes first reads the whole file when it changed since the last check or write of
// ours (argument 1: the check's stamp removed, as after another program's write), and costs a look at the
// stamp otherwise (argument 0).
struct TenYears {
    QTemporaryDir dir;
    QString file;
    archive::TDownloadReadings day;
    TenYears() {
        file = dir.filePath("readings.sqlite");
        auto store = archive::MakeSqliteArchive(file);
        QString error;
        const auto years = Readings(YearPrn(10, 2014));
        if (!store->Open(&error) || !store->ImportDownload(years, 0, &error))
            qFatal("%s", qPrintable(error));
        // The first day after them, as the next download brings it.
        const QByteArray next = YearPrn(1, 2024);
        qsizetype end = 0;
        for (int line = 0; line < 9 + 96; ++line)
            end = next.indexOf('\n', end) + 1;
        day = Readings(next.left(end));
    }
};

void BM_ImportDayIntoTenYears(benchmark::State& state) {
    static TenYears ten;
    const bool changed = state.range(0) != 0;
    for (auto _ : state) {
        if (changed) {
            state.PauseTiming();
            QFile::remove(ten.file + "-checked");
            state.ResumeTiming();
        }
        auto store = archive::MakeSqliteArchive(ten.file);
        QString error;
        if (!store->Open(&error) || !store->ImportDownload(ten.day, 0, &error))
            qFatal("%s", qPrintable(error));
    }
    state.counters["MB"] = double(QFileInfo(ten.file).size()) / 1e6;
}
BENCHMARK(BM_ImportDayIntoTenYears)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return RunBenchmarks<QApplication>(argc, argv, true);
}
