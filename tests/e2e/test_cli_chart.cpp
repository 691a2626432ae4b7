// tarvik-cli chart and certificate as real processes: a downloaded site drawn to PNG and PDF (checked with
// identify and pdfinfo), the download's own chart PDF, bad input, and the certificate on its template
// (its text found with pdftotext).
#include "support/CliRunner.h"
#include "support/DataFiles.h"
#include "support/SimProcess.h"

#include "charts/ChartModel.h"
#include "link/LoggerHWInterface.h"
#include "reporting/Operator.h"
#include "reporting/Reporter.h"
#include "workflows/ChartWorkflows.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace tarvik::test;

namespace {

// Runs an external tool and returns its stdout. It returns an empty string if the tool cannot
// start, takes longer than 60 seconds or exits non-zero, so a missing tool shows up as a failed
// comparison.
QString Tool(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) return QString();
    return QString::fromUtf8(p.readAllStandardOutput());
}

// "Pages:" and "Page size:" of pdfinfo.
std::pair<int, QString> PdfPages(const QString& file) {
    // Output holding "Pages: 1" and "Page size: 900 x 600 pts" gives {1, "900 x 600"}; a missing
    // line gives -1 pages or an empty size.
    const QString info = Tool("pdfinfo", {file});
    const auto pages = QRegularExpression("Pages:\\s+(\\d+)").match(info);
    const auto size = QRegularExpression("Page size:\\s+([0-9.]+ x [0-9.]+) pts").match(info);
    return {pages.hasMatch() ? pages.captured(1).toInt() : -1, size.hasMatch() ? size.captured(1) : QString()};
}

// Fixture whose temporary directory holds the project, the outputs and the CLI config.
class CliChart : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& name) const { return dir.filePath(name); }

    // Downloads a simulated logger into a fresh project; returns the site file.
    QString DownloadSite(const QByteArray& settings) {
        // The project needs an FMT folder with the sensor format named after the simulated logger,
        // and proj.ini carries whatever settings the caller passes.
        const QString folder = Path("proj");
        EXPECT_TRUE(QDir().mkpath(folder + "/FMT"));
        EXPECT_TRUE(WriteFileBytes(folder + "/proj.ini", settings));
        EXPECT_TRUE(QFile::copy(SourceDataDir() + "/Samples/default8Ch.sff", folder + "/FMT/TARVIK SIM.sff"));
        // 400 records on channels 1 to 3 with a fixed seed, so every run downloads the same data.
        SimProcess sim({"--model", "vd", "--pty", "--records", "400", "--channels", "1-3", "--seed", "3"});
        EXPECT_TRUE(sim.started()) << sim.error().toStdString();
        const ProcessResult r =
            RunCli({"--project", folder, "--generation", "2", "--address", sim.address(), "download"}, Path("config"));
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        // The site file is the first stdout line ending in ".lsf". An empty string means none was
        // printed, and callers assert against that.
        for (const QString& line : r.out.split('\n', Qt::SkipEmptyParts))
            if (line.endsWith(".lsf")) return line;
        return QString();
    }
};

}  // namespace

TEST_F(CliChart, DownloadedSiteDrawnToImagesAndPdf) {
    // These settings make the download save its own chart PDF at 900 x 600 instead of the default
    // size.
    const QString site = DownloadSite(
        "[Data Processing]\r\nSave PDF File=1\r\nUse Default PDF File Size=0\r\nPDF File Width=900\r\n"
        "PDF File Height=600\r\n");
    ASSERT_FALSE(site.isEmpty());
    // The download's own chart PDF at the project's size.
    const QString downloadPdf = Path("proj/PDF/" + QFileInfo(site).completeBaseName() + ".pdf");
    ASSERT_TRUE(QFileInfo::exists(downloadPdf));
    EXPECT_EQ(PdfPages(downloadPdf), (std::pair<int, QString>{1, "900 x 600"}));

    // An empty identify means the output is a PDF and is checked with pdfinfo instead; with no
    // --size the PDF comes out 1024 x 768.
    struct Case {
        QStringList args;
        QString identify;  // expected "FORMAT WxH" from identify; empty for a PDF
        std::pair<int, QString> pdf;
    } cases[] = {
        {{"--png", Path("a.png"), "--size", "1600x1000"}, "PNG 1600x1000", {}},
        {{"--jpg", Path("a.jpg"), "--size", "640x480", "--time-base", "+05:30"}, "JPEG 640x480", {}},
        {{"--bmp", Path("a.bmp"), "--size", "320x200", "--time-base", "computer"}, "BMP3 320x200", {}},
        {{"--pdf", Path("a.pdf"), "--thaw"}, "", {1, "1024 x 768"}},
    };
    for (const auto& c : cases) {
        // The output path is always the second argument, and on success the CLI prints exactly
        // that path.
        const QString out = c.args[1];
        const ProcessResult r = RunCli(QStringList{"chart", site} + c.args, Path("config"));
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(r.out.trimmed(), out);
        if (c.identify.isEmpty())
            EXPECT_EQ(PdfPages(out), c.pdf);
        else
            EXPECT_EQ(Tool("identify", {"-format", "%m %wx%h", out}), c.identify) << out.toStdString();
    }
    // The project's PRN file with its companion folder layout.
    const QString prn = Path("proj/TXT/" + QFileInfo(site).completeBaseName() + ".prn");
    // A PRN on its own and a site together with its PRN both draw; with no --size the combined PNG
    // is 1024 x 768. Asking for --min fails with exit 4 because the download wrote no MIN file.
    ProcessResult r = RunCli({"chart", prn, "--png", Path("prn.png")}, Path("config"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    r = RunCli({"chart", site, prn, "--png", Path("both.png")}, Path("config"));
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(Tool("identify", {"-format", "%m %wx%h", Path("both.png")}), "PNG 1024x768");
    r = RunCli({"chart", prn, "--min", "--png", Path("min.png")}, Path("config"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("no MIN file")) << r.err.toStdString();
}

// A site download without its data files is drawn from its raw download processed again, as from the PRN.
TEST_F(CliChart, SiteWithoutDataFilesIsDrawnFromItsRawDownload) {
    // The project is set not to save a PDF, so only the site and its data files are produced.
    const QString siteFile = DownloadSite("[Data Processing]\r\nSave PDF File=0\r\n");
    ASSERT_FALSE(siteFile.isEmpty());
    using namespace tarvik;
    // The reference chart is built from the site as loaded, data files included.
    data::TSiteDownload stored;
    QString error;
    ASSERT_TRUE(stored.LoadFile(siteFile, &error)) << error.toStdString();
    charts::TChartModel fromPrn(stored, nullptr);
    fromPrn.LoadSiteDownloadToGUI("");

    // A copy with every data file cleared, so its chart can only come from the raw download
    // processed again.
    data::TSiteDownload bare = stored;
    for (auto* f : {&bare.Files.Prn, &bare.Files.Min, &bare.Files.Max, &bare.Files.Avg, &bare.Files.Tbz}) f->Clear();
    link::TLoggerHWInterface linkObject;
    reporting::TScriptedOperator op;
    reporting::TReporter reporter(op);
    project::THollindeProject project;
    project.Options.UseMultipleVerticalAxes = true;
    workflows::TWorkflowState state;
    workflows::TWorkflowViews views;
    data::TQKSensorFormat format;
    // The format is the project's FMT copy, the same file the download used.
    ASSERT_TRUE(format.LoadFormatFile(Path("proj/FMT/TARVIK SIM.sff"), &error)) << error.toStdString();
    workflows::TWorkflowContext ctx{linkObject, op, reporter, project, state, views, nullptr, format};
    charts::TChartModel fromRaw(bare, nullptr);
    // The workflow rebuilds the charts from the raw download. Its series must match the reference
    // one for one, in Y values and titles.
    workflows::ShowSiteDownloadCharts(ctx, fromRaw, "");

    ASSERT_FALSE(fromRaw.MainChart.Series.empty());
    ASSERT_EQ(fromRaw.MainChart.Series.size(), fromPrn.MainChart.Series.size());
    for (size_t i = 0; i < fromRaw.MainChart.Series.size(); ++i) {
        EXPECT_EQ(fromRaw.MainChart.Series[i].Y, fromPrn.MainChart.Series[i].Y) << i;
        EXPECT_EQ(fromRaw.MainChart.Series[i].Title, fromPrn.MainChart.Series[i].Title) << i;
    }
    // The rebuilt PRN data must have been stored back into bare itself, which fromRaw was built
    // from.
    EXPECT_FALSE(bare.Files.Prn.Data.isEmpty());
}

TEST_F(CliChart, BadInputNamesTheFileAndWritesNothing) {
    // A PRN that stops after two header lines, and a keep.png holding "old" to prove a failed
    // chart leaves an existing output untouched.
    ASSERT_TRUE(WriteFileBytes(Path("short.prn"), "\"DATALOGGER #:\",1\r\n\"DESCRIPTION :\",\"x\"\r\n"));
    ASSERT_TRUE(WriteFileBytes(Path("keep.png"), "old"));
    struct Case {
        QStringList args;
        int exit;
        QString message;
    } cases[] = {
        {{"chart", Path("short.prn"), "--png", Path("keep.png")},
         4,
         "short.prn: The data file ends before its header line 3."},
        {{"chart", Path("missing.prn"), "--png", Path("x.png")}, 4, "missing.prn: the file cannot be read"},
        {{"chart", Path("short.prn"), "--png", Path("x.png"), "--size", "12"}, 2, "--size must be"},
        {{"chart", Path("short.prn"), "--png", Path("x.png"), "--time-base", "later"}, 2, "--time-base must be"},
        {{"chart", Path("short.prn")}, 2, "usage: chart"},
        {{"chart", Path("a.txt"), "--pdf", Path("x.pdf")}, 4, "not a data file or site file"},
    };
    // File problems exit 4 and name the file; bad sizes, time bases and missing outputs exit 2.
    // a.txt is never created.
    for (const auto& c : cases) {
        const ProcessResult r = RunCli(c.args, Path("config"));
        EXPECT_EQ(r.exitCode, c.exit) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.message)) << r.err.toStdString();
    }
    EXPECT_EQ(ReadFileBytes(Path("keep.png")), "old");
    EXPECT_FALSE(QFileInfo::exists(Path("x.png")));
}

TEST_F(CliChart, CertificateOnTheTemplate) {
    // Certificates are drawn from a sample sensor file, and the template's text and the drawn page
    // are both checked.
    const QString sen = SourceDataDir() + "/Samples/Thermistor10k.sen";
    const QString out = Path("cert.pdf");
    ProcessResult r = RunCli({"certificate", sen, "--out", out}, Path("config"));
    ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
    // 595 x 842 points is an A4 portrait page.
    EXPECT_EQ(PdfPages(out), (std::pair<int, QString>{1, "595 x 842"}));
    const QString text = Tool("pdftotext", {out, "-"});
    EXPECT_TRUE(text.contains("TARVIK - CALIBRATION CERTIFICATE")) << text.toStdString();  // the template
    EXPECT_TRUE(text.contains("Sensor: Bead10k")) << text.toStdString();                   // the drawn page
    EXPECT_TRUE(text.contains("Fit of order")) << text.toStdString();

    // An existing file stays unless --yes; a missing template is named.
    r = RunCli({"certificate", sen, "--out", out}, Path("config"));
    // A second run without --yes refuses to overwrite and exits 4.
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("already exists.  Do you want to overwrite the existing file?")) << r.err.toStdString();
    // With --yes but a missing template it fails, and the certificate already written still has
    // its one page.
    r = RunCli({"--yes", "certificate", sen, "--out", out, "--template", Path("none.pdf")}, Path("config"));
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_TRUE(r.err.contains("none.pdf: the certificate template cannot be read")) << r.err.toStdString();
    EXPECT_EQ(PdfPages(out).first, 1);
}
