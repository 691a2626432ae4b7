// certificate: the calibration certificate of a sensor file as a PDF on the certificate template.
#include "CliData.h"
#include "Command.h"
#include "DrawingBackend.h"

#include "platform/Paths.h"

#include <QDir>
#include <QFileInfo>

namespace tarvik::cli {
namespace {

// Works on a copy of the arguments, so ctx.args is left as it came. Exactly one positional
// argument, the sensor file, must remain after --out and --template are taken. --out is required.
int Certificate(CliContext& ctx) {
    QStringList args = ctx.args;
    const auto out = TakeOption(args, "out");
    const auto templ = TakeOption(args, "template");
    if (args.size() != 1 || !out)
        return UsageError(ctx, "usage: certificate FILE.sen --out FILE.pdf [--template FILE.pdf]");
    // An existing output file stops the command before anything is loaded, unless the global --yes
    // was given.
    if (QFileInfo::exists(*out) && !ctx.global.yes)
        return BadInput(ctx,
                        "The file " + *out +
                            " already exists.  Do you want to overwrite the existing file? (not overwritten; "
                            "--yes overwrites)");
    // The units are needed for the certificate drawing. If they cannot be loaded, the command
    // exits with bad input.
    auto units = LoadProjectUnits(ctx, true);
    if (!units)
        return kExitBadInput;
    data::TQKSensor sensor;
    QString error;
    if (!sensor.OpenFile(args[0], &error))
        return BadInput(ctx, error);
    // Without --template, the template is CalSheetTemplate.pdf in the program's data folder.
    const QString templateFile = templ ? *templ : QDir(platform::DataDir()).filePath("CalSheetTemplate.pdf");
    // The drawing module may not be present. Without it, no certificate can be drawn.
    TDrawingBackend* drawing = LoadedDrawingBackend();
    if (!drawing)
        return BadInput(ctx, *out + ": the drawing module is not loaded");
    if (!drawing->WriteCertificate(sensor, units.get(), templateFile, *out, &error))
        return BadInput(ctx, error);
    // A reported success is checked once more against the file system, so a missing output still
    // counts as a failure.
    if (!QFileInfo::exists(*out))
        return BadInput(ctx, "There was a error trying to write the calibration certificate " + *out +
                                 " does not exists.");
    // On success only the written path is printed.
    ctx.out << *out << "\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_DRAWING_COMMAND(
    "certificate", "write the calibration certificate of a sensor file as a PDF",
    "certificate FILE.sen --out FILE.pdf [--template FILE.pdf]\n"
    "  Draws the sensor's curve-fit page (identity, calibration points, fitted polynomial and its\n"
    "  curve) onto the certificate template \"CalSheetTemplate.pdf\" of the program's data\n"
    "  folder (or the one given). An existing FILE.pdf is replaced only with --yes.",
    Certificate);

} // namespace tarvik::cli
