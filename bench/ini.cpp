// Loading and saving a 20 MB site-like INI file: a few settings sections and raw memory images stored
// as hexadecimal text on single lines.
#include "platform/Ini.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Builds the text in memory: a [Site] section, 25 sensor sections of 20 keys each, then a [Files]
// section. There, Raw is one 19 MiB line of hex digits and Fmt is its first 1 MiB, with every line
// ending in CRLF.
QByteArray SiteLikeFile() {
    QByteArray text;
    text += "[Site]\r\nName=Station 12\r\nLogger Serial Number=QK1234\r\nUTC Offset=127\r\n";
    for (int s = 1; s <= 25; ++s) {
        text += "[Sensor " + QByteArray::number(s) + "]\r\nName=Bead " + QByteArray::number(s) + "\r\n";
        for (int k = 0; k < 20; ++k) text += "Key" + QByteArray::number(k) + "=" + QByteArray::number(k * 0.125) + "\r\n";
    }
    QByteArray hex;
    // 19 << 20 is 19,922,944 characters; reserving that much up front avoids repeated reallocation
    // while appending.
    hex.reserve(19 << 20);
    const char digits[] = "0123456789ABCDEF";
    // The low four bits of (i*7 + i/13) pick a digit. For example, i = 13 gives 91 + 1 = 92, and
    // 92 & 15 = 12, which is 'C'.
    for (int i = 0; hex.size() < (19 << 20); ++i) hex += digits[(i * 7 + i / 13) & 15];
    text += "[Files]\r\nRaw=" + hex + "\r\nFmt=" + hex.left(1 << 20) + "\r\n";
    return text;
}

// The file on disk is written by IniFile itself after parsing the generated text. size is the
// generated text's length and is used for the byte rates.
struct Fixture {
    QTemporaryDir dir;
    QString path;
    qint64 size = 0;
    Fixture() {
        path = dir.filePath("site.lsf");
        tarvik::platform::IniFile ini;
        const QByteArray bytes = SiteLikeFile();
        size = bytes.size();
        ini.parse(QByteArrayView(bytes));
        ini.save(path);
    }
};

// The function-local static builds the file once, on first use, and shares it between both
// benchmarks.
Fixture& Files() {
    static Fixture f;
    return f;
}

}  // namespace

static void BM_LoadSiteFile(benchmark::State& state) {
    Fixture& f = Files();
    for (auto _ : state) {
        tarvik::platform::IniFile ini;
        // A failed load marks the benchmark with an error, but the loop keeps running.
        if (!ini.load(f.path)) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(ini.valueExists("Files", "Raw"));
    }
    // The rate is counted against the generated text's size, not against the saved file's size.
    state.SetBytesProcessed(state.iterations() * f.size);
}
BENCHMARK(BM_LoadSiteFile)->Unit(benchmark::kMillisecond);

static void BM_SaveSiteFile(benchmark::State& state) {
    Fixture& f = Files();
    // The file is loaded once outside the loop, so each iteration times only saving the same
    // content to copy.lsf.
    tarvik::platform::IniFile ini;
    ini.load(f.path);
    const QString out = f.dir.filePath("copy.lsf");
    for (auto _ : state)
        if (!ini.save(out)) state.SkipWithError("save failed");
    state.SetBytesProcessed(state.iterations() * f.size);
}
BENCHMARK(BM_SaveSiteFile)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
