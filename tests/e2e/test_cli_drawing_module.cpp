// The drawing module of tarvik-cli as a person meets it: the commands that draw load it (and with it the
// widget, image and PDF libraries), the others never do, nor the PostgreSQL client unless an archive URL
// is given; a copy of the program without the module, or
// with a file in its place that is not the module, refuses to draw with exit 4 and a message naming the
// module, and still runs every command that does not draw.
#include "support/CliRunner.h"
#include "support/DataFiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

const QStringList kDrawingLibraries{"libtarvik_cli_draw.so", "libQt6Widgets.so",     "libQt6Gui.so",
                                    "libQt6PrintSupport.so", "libQCustomPlotQt6.so", "libqpdf.so"};
// Loaded on first use only: the clients of a shared archive and of notification e-mail.
const QStringList kClientLibraries{"libpq.so", "libcurl.so"};

struct TracedRun {
    ProcessResult result;
    QString loaded; // what the dynamic linker reported opening, all processes together
};

// Runs `program` (a path) with the dynamic linker reporting every library it opens.
TracedRun RunTracingLibraries(const QString& program, const QStringList& args, const QString& scratch) {
    const QString traces = scratch + "/ld";
    QDir(traces).removeRecursively();
    QDir().mkpath(traces);
    QProcess p;
    auto env = QProcessEnvironment::systemEnvironment();
    env.insert("TARVIK_CONFIG_DIR", scratch + "/config");
    env.insert("LD_DEBUG", "files");
    env.insert("LD_DEBUG_OUTPUT", traces + "/trace");
    p.setProcessEnvironment(env);
    p.start(program, args);
    TracedRun run;
    if (!p.waitForStarted(10000) || !p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        run.result.crashed = true;
        return run;
    }
    run.result.exitCode = p.exitCode();
    run.result.crashed = p.exitStatus() == QProcess::CrashExit;
    run.result.out = QString::fromUtf8(p.readAllStandardOutput());
    run.result.err = QString::fromUtf8(p.readAllStandardError());
    for (const QFileInfo& f : QDir(traces).entryInfoList(QDir::Files))
        run.loaded += QString::fromUtf8(ReadFileBytes(f.filePath()));
    return run;
}

// Where a library this test program itself loaded lies (`fileName` is its versioned name).
QString LoadedLibrary(const QString& fileName) {
    for (const QByteArray& line : ReadFileBytes("/proc/self/maps").split('\n')) {
        const QString path = QString::fromLocal8Bit(line.mid(line.indexOf('/')));
        if (line.contains('/') && QFileInfo(path).fileName().startsWith(fileName))
            return path;
    }
    return {};
}

QStringList OptionalLibrariesIn(const QString& loaded) {
    QStringList found;
    for (const QString& lib : kDrawingLibraries + kClientLibraries)
        if (loaded.contains("file=" + lib) || loaded.contains("/" + lib))
            found << lib;
    return found;
}

class CliDrawingModule : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }
    QString Sensor() const { return SourceDataDir() + "/Samples/Thermistor10k.sen"; }
    // A small download of a VD logger, as the simulator's complete download gives it.
    QString RawFile() {
        const QString raw = Path("site.raw");
        const ProcessResult r =
            RunProgram("tarvik-sim", {"--model", "vd", "--records", "200", "--save-raw", raw});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        return raw;
    }
};

} // namespace

TEST_F(CliDrawingModule, OnlyWhatTheCommandNeedsIsLoaded) {
    const QString raw = RawFile();
    QDir().mkpath(Path("out"));
    const QString format = SourceDataDir() + "/Samples/defaultVD.sff";
    struct Case {
        QStringList args;
        QStringList loads; // of the drawing and client libraries
    } cases[] = {
        {{"help"}, {}},
        {{"help", "chart"}, {}},
        {{"--help"}, {}},
        {{"process", raw, "--format", format, "--out", Path("out"), "--ref-date", "2026-01-10T12:00:00"}, {}},
        {{"--archive", "postgresql://nobody@127.0.0.1:1/none", "help"}, {"libpq.so"}},
        {{"chart"}, kDrawingLibraries}, // a usage error, after the module was loaded
        {{"certificate", Sensor(), "--out", Path("cert.pdf")}, kDrawingLibraries},
    };
    for (const auto& c : cases) {
        const TracedRun run = RunTracingLibraries(BinPath("tarvik-cli"), c.args, dir.path());
        const std::string what = c.args.join(' ').toStdString();
        EXPECT_FALSE(run.result.crashed) << what;
        ASSERT_FALSE(run.loaded.isEmpty()) << what << ": the dynamic linker reported nothing";
        EXPECT_EQ(OptionalLibrariesIn(run.loaded), c.loads) << what;
    }
    EXPECT_TRUE(QFileInfo::exists(Path("out/site.prn")));
    EXPECT_TRUE(QFileInfo::exists(Path("cert.pdf")));
}

// A copy of the program in a folder of its own, with or without something in the module's place.
TEST_F(CliDrawingModule, WithoutItsModuleTheProgramRefusesToDrawAndRunsTheRest) {
    const QString prn = Path("a.prn");
    ASSERT_TRUE(WriteFileBytes(prn, "\"DATALOGGER #:\",1\r\n"));
    struct Case {
        const char* name;
        QString module; // copied into the module's place; empty: nothing there
        QString why;
    } cases[] = {
        {"missing", {}, "which is not installed (looked in "},
        {"not a library", prn, "could not be loaded"},
        {"another library", LoadedLibrary("libz.so.1"), "is not the drawing module of tarvik-cli"},
    };
    ASSERT_FALSE(cases[2].module.isEmpty()) << "libz.so.1 is not loaded by the tests";
    for (const auto& c : cases) {
        const QString bin = Path(QString(c.name).replace(' ', '_') + "/bin");
        ASSERT_TRUE(QDir().mkpath(bin));
        const QString program = bin + "/tarvik-cli";
        ASSERT_TRUE(QFile::copy(BinPath("tarvik-cli"), program)) << c.name;
        if (!c.module.isEmpty()) {
            ASSERT_TRUE(QFile::copy(c.module, bin + "/libtarvik_cli_draw.so")) << c.name;
        }
        const QString out = Path(QString(c.name).replace(' ', '_') + ".png");
        for (const QStringList& args : {QStringList{"chart", prn, "--png", out},
                                        QStringList{"certificate", Sensor(), "--out", out + ".pdf"}}) {
            const TracedRun run = RunTracingLibraries(program, args, dir.path());
            EXPECT_FALSE(run.result.crashed) << c.name;
            EXPECT_EQ(run.result.exitCode, 4) << c.name;
            EXPECT_TRUE(run.result.err.startsWith("tarvik-cli: " + args.first() +
                                                  ": drawing needs the module libtarvik_cli_draw.so, "))
                << c.name << ": " << run.result.err.toStdString();
            EXPECT_TRUE(run.result.err.contains(c.why)) << c.name << ": " << run.result.err.toStdString();
        }
        EXPECT_FALSE(QFileInfo::exists(out)) << c.name;
        EXPECT_FALSE(QFileInfo::exists(out + ".pdf")) << c.name;
        const TracedRun help = RunTracingLibraries(program, {"help", "chart"}, dir.path());
        EXPECT_EQ(help.result.exitCode, 0) << c.name << ": " << help.result.err.toStdString();
        EXPECT_TRUE(help.result.out.startsWith("chart FILE.prn")) << c.name;
    }
}
