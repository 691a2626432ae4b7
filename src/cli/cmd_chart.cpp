// chart: a data file or a site download drawn into an image or PDF file.
#include "CliApplication.h"
#include "CliData.h"
#include "CliProject.h"
#include "Command.h"

#include "charts/ChartFiles.h"
#include "data/UtcOffset.h"

#include <QRegularExpression>

namespace tarvik::cli {
namespace {

// The arguments are copied. Companion flags, the thaw flag and the output type are taken first,
// then --size and --time-base. Only the data files should remain after that. The project, its
// units and chart options are loaded, the files are read into a chart model, and a renderer writes
// the image or PDF.
int Chart(CliContext& ctx) {
    QStringList args = ctx.args;
    charts::TChartCompanions companions;
    companions.Min = TakeFlag(args, "min");
    companions.Max = TakeFlag(args, "max");
    companions.Avg = TakeFlag(args, "avg");
    const bool thaw = TakeFlag(args, "thaw");
    std::optional<charts::TChartImageType> type;
    QString out;
    // Each of the four output options is tried in turn. A second one found is a usage error. The
    // one found sets both the image type and the output path.
    for (const char* t : {"png", "jpg", "bmp", "pdf"}) {
        if (auto v = TakeOption(args, t)) {
            if (type)
                return UsageError(ctx, "give one of --png, --jpg, --bmp, --pdf");
            type = charts::ChartImageTypeFromText(t);
            out = *v;
        }
    }
    const auto size = TakeOption(args, "size");
    const auto timeBase = TakeOption(args, "time-base");
    // At least one data file and exactly one output type are required.
    if (args.isEmpty() || !type)
        return UsageError(ctx,
                          "usage: chart FILE.prn|FILE.lsf... [--min --max --avg] --png|--jpg|--bmp|--pdf OUT "
                          "[--size WxH] [--time-base logger|computer|+HH:MM] [--thaw]");

    project::THollindeProject project;
    if (!LoadCliProject(ctx, &project))
        return kExitBadInput;
    // The size is 1024x768 by default. A PDF uses the project's PDF size when both of its sides
    // are positive. --size overrides either.
    QSize pixels(1024, 768);
    if (*type == charts::TChartImageType::Pdf && project.Options.PDFFileWidth > 0 &&
        project.Options.PDFFileHeight > 0)
        pixels = QSize(project.Options.PDFFileWidth, project.Options.PDFFileHeight);
    if (size) {
        // Each side takes one to five digits, and x may be either case. For example, "1600X1000"
        // passes, while "0x768" and "1600*1000" fail.
        const auto m = QRegularExpression("^(\\d{1,5})[xX](\\d{1,5})$").match(*size);
        if (!m.hasMatch() || m.captured(1).toInt() < 1 || m.captured(2).toInt() < 1)
            return UsageError(ctx, "--size must be WIDTHxHEIGHT in pixels, for example 1600x1000");
        pixels = QSize(m.captured(1).toInt(), m.captured(2).toInt());
    }
    // Stays -1 for logger, computer or no --time-base. Only a parsed offset sets it to a code of
    // zero or more.
    int customCode = -1;
    if (timeBase && *timeBase != "logger" && *timeBase != "computer") {
        customCode = data::GetUTCOffsetValueFromTextString(*timeBase);
        // A negative code or kNoUtcOffset means the text was not an offset.
        if (customCode < 0 || customCode == data::kNoUtcOffset)
            return UsageError(ctx, "--time-base must be logger, computer or an offset such as +05:30");
    }

    auto units = LoadProjectUnits(ctx, true);
    if (!units)
        return kExitBadInput;
    charts::TChartOptions options = charts::ChartOptionsFromProject(project.Options);
    // --thaw can only switch the thaw estimate on. Without the flag, the project's setting stands.
    if (thaw)
        options.EstimateSpringThaw = true;
    data::TSiteDownload site;
    // The model is built over an empty site download, which LoadChartFiles then fills from the
    // given files.
    charts::TChartModel model(site, units.get(), options);
    // Messages of kind Error are not printed here. Every other kind goes to standard error with
    // the program prefix.
    model.Sink = [&](data::MessageKind kind, const QString& text) {
        if (kind != data::MessageKind::Error)
            ctx.err << "tarvik-cli: " << text << "\n";
    };
    QString error;
    if (!charts::LoadChartFiles(model, args, companions, &error))
        return BadInput(ctx, error);
    // Compares the optional with the text; an absent --time-base is not equal. For "logger", and
    // when --time-base is absent, SetTimeBase is not called, so the model keeps its own time base.
    if (timeBase == "computer")
        model.SetTimeBase(charts::TTimeBase::Computer);
    else if (customCode >= 0)
        model.SetTimeBase(charts::TTimeBase::Custom, customCode);

    // The renderer can be missing when the drawing module is not loaded.
    const auto renderer = NewCliChartRenderer();
    if (!renderer)
        return BadInput(ctx, out + ": the drawing module is not loaded");
    if (!renderer->RenderChart(model, *type, pixels, out, &error))
        return BadInput(ctx, error);
    ctx.out << out << "\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "chart", "draw a data file or site file into a PNG, JPG, BMP or PDF file",
    "chart FILE.prn|FILE.lsf... [--min --max --avg] --png|--jpg|--bmp|--pdf OUT [--size WxH]\n"
    "      [--time-base logger|computer|+HH:MM] [--thaw]\n"
    "  Draws the data file (PRN, MIN, MAX, AVG, TBZ or CSV) or the site download's data files as\n"
    "  the chart shows them: one line per column, one axis per unit. A PRN file brings the\n"
    "  asked companions found beside it or in the MIN, MAX and AVG folders; a site file brings\n"
    "  its own (all unless some are asked). Several files share one chart, their series named\n"
    "  after their files (\"a-\"). --size defaults to 1024x768 (a PDF: the project's PDF\n"
    "  size). --time-base shifts the times from the logger's clock to the computer's offset or\n"
    "  the given one. --thaw adds the thaw trend lines. Prints the file written.",
    Chart);

} // namespace tarvik::cli
