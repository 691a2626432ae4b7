// sensor: engineering values and curve fits of a sensor file.
#include "CliData.h"
#include "Command.h"

#include "data/Sensor.h"
#include "platform/RealText.h"

#include <memory>

namespace tarvik::cli {
namespace {

// Runs sensor value and sensor fit on a sensor file loaded into a TQKSensor. Sensor removes the
// subcommand and passes the remaining arguments by value. value parses every voltage before
// opening the file, and loads the project's units only when the sensor has a base dimension, a
// base unit and an assigned unit. fit sets the polynomial order and an iteration count of 300,
// fits the curve, prints six coefficients and optionally saves the file.
int Value(CliContext& ctx, QStringList args) {
    if (args.size() < 2)
        return UsageError(ctx, "usage: sensor value FILE.sen VOLTS...");
    std::vector<double> volts;
    // Every voltage is parsed before the file is opened, so one bad number stops the command with
    // nothing printed.
    for (int i = 1; i < args.size(); ++i) {
        const auto v = platform::ParseReal(args[i]);
        if (!v)
            return UsageError(ctx, "\"" + args[i] + "\" is not a number");
        volts.push_back(*v);
    }
    auto sensor = std::make_unique<data::TQKSensor>();
    QString error;
    if (!sensor->OpenFile(args[0], &error))
        return BadInput(ctx, error);
    // If any of the three indices is unset, no units are loaded and Value receives a null units
    // pointer.
    const bool converts = sensor->BaseDimensionIndex != data::kNoIndex &&
                          sensor->BaseUnitIndex != data::kNoIndex &&
                          sensor->AssignedUnitIndex != data::kNoIndex;
    std::unique_ptr<data::TUnits> units;
    if (converts) {
        units = LoadProjectUnits(ctx, true);
        if (!units)
            return kExitBadInput;
    }
    for (double v : volts)
        ctx.out << platform::FormatReal(sensor->Value(units.get(), v)) << "\n";
    return kExitOk;
}

int Fit(CliContext& ctx, QStringList args) {
    const auto orderText = TakeOption(args, "order");
    const bool save = TakeFlag(args, "save");
    if (args.size() != 1 || !orderText)
        return UsageError(ctx, "usage: sensor fit FILE.sen --order N [--save]");
    const auto order = platform::ParseInteger(*orderText);
    if (!order || *order < 1 || *order > 5)
        return UsageError(ctx, "--order must be 1 to 5");
    auto sensor = std::make_unique<data::TQKSensor>();
    QString error;
    if (!sensor->OpenFile(args[0], &error))
        return BadInput(ctx, error);
    sensor->order = int(*order);
    sensor->CurveFitIterations = 300;
    QString message;
    if (!sensor->FitCurve(&message))
        return BadInput(ctx, args[0] + ": " + message);
    // Six lines are printed, C0 to C5, whatever the order; for order 2, C3 to C5 are still listed.
    for (int k = 0; k <= 5; ++k)
        ctx.out << "C" << k << "=" << platform::FormatReal(sensor->coef[size_t(k)]) << "\n";
    // The file is written only after a successful fit, back to the same path it was read from.
    if (save && !sensor->SaveFile(args[0], &error))
        return BadInput(ctx, error);
    return kExitOk;
}

int Sensor(CliContext& ctx) {
    QStringList args = ctx.args;
    if (args.isEmpty())
        return UsageError(ctx, "usage: sensor value|fit ...");
    const QString sub = args.takeFirst();
    if (sub == "value")
        return Value(ctx, args);
    if (sub == "fit")
        return Fit(ctx, args);
    return UsageError(ctx, "unknown sensor command " + sub);
}

} // namespace

TARVIK_CLI_COMMAND("sensor", "engineering values and curve fits of sensor files",
                   "tarvik-cli sensor value FILE.sen VOLTS...\n"
                   "    Prints the engineering value of each voltage, one per line.\n"
                   "tarvik-cli sensor fit FILE.sen --order N [--save]\n"
                   "    Fits a polynomial of order N (1..5) to the calibration points and prints C0..C5;\n"
                   "    --save writes the coefficients back to the file.",
                   Sensor);

} // namespace tarvik::cli
