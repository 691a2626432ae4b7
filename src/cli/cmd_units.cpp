// units: conversions with the unit library.
#include "CliData.h"
#include "Command.h"

#include "platform/RealText.h"

#include <vector>

namespace tarvik::cli {
namespace {

// The unit of a dimension named by its name or abbreviation; exact spelling wins over a match that
// ignores case.
std::optional<int> FindUnit(const data::TDimension& dim, const QString& text) {
    // The whole case-sensitive pass over slots 0 to 254 runs before the case-insensitive one. So
    // an exact spelling anywhere beats a case-only match at a lower index; within one pass, the
    // lowest matching index wins.
    for (Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive})
        for (int u = 0; u <= 254; ++u) {
            const data::TUnit& unit = dim.Units[size_t(u)];
            if (!unit.IsAssigned)
                continue;
            if (unit.Abbreviation.compare(text, cs) == 0 || unit.Name.compare(text, cs) == 0)
                return u;
        }
    return std::nullopt;
}

// Resolves both units within a single dimension and prints the converted value.
int Convert(CliContext& ctx, QStringList args) {
    const auto dimensionName = TakeOption(args, "dimension");
    if (args.size() != 3)
        return UsageError(ctx, "usage: units convert VALUE FROM TO [--dimension NAME]");
    const auto value = platform::ParseReal(args[0]);
    if (!value)
        return UsageError(ctx, "\"" + args[0] + "\" is not a number");
    auto units = LoadProjectUnits(ctx, true);
    if (!units)
        return kExitBadInput;

    std::vector<int> dims;
    // With --dimension, only that dimension is searched; otherwise every assigned dimension among
    // 0 to 254 is.
    if (dimensionName) {
        auto d = units->FindDimension(*dimensionName);
        if (!d)
            return UsageError(ctx, "no dimension " + *dimensionName);
        dims.push_back(*d);
    } else {
        for (int d = 0; d <= 254; ++d)
            if (units->Dimension(d).IsAssigned)
                dims.push_back(d);
    }
    struct Match {
        int dim, from, to;
    };
    std::vector<Match> matches;
    // A dimension counts only when it holds both units, so units of different dimensions never
    // pair up.
    for (int d : dims) {
        const auto from = FindUnit(units->Dimension(d), args[1]);
        const auto to = FindUnit(units->Dimension(d), args[2]);
        if (from && to)
            matches.push_back({d, *from, *to});
    }
    if (matches.empty())
        return UsageError(ctx, "no dimension has both units " + args[1] + " and " + args[2]);
    // Two or more matching dimensions are an error naming each of them, rather than a silent
    // choice.
    if (matches.size() > 1) {
        QStringList names;
        for (const Match& m : matches)
            names << units->Dimension(m.dim).Name;
        return UsageError(ctx, "the units are found in several dimensions (" + names.join(", ") +
                                   "); choose one with --dimension");
    }
    const Match& m = matches.front();
    const auto& dim = units->Dimension(m.dim);
    // The conversion uses the two unit records of the single matching dimension.
    ctx.out << platform::FormatReal(
                   data::TUnits::Convert(dim.Units[size_t(m.from)], dim.Units[size_t(m.to)], *value))
            << "\n";
    return kExitOk;
}

// Prints one tab-separated line per assigned dimension (its index and name). Below it come
// indented lines for that dimension's assigned units: index, abbreviation, name, c0 and c1.
int List(CliContext& ctx, const QStringList& args) {
    if (!args.isEmpty())
        return UsageError(ctx, "usage: units list");
    auto units = LoadProjectUnits(ctx, true);
    if (!units)
        return kExitBadInput;
    for (int d = 0; d <= 254; ++d) {
        const auto& dim = units->Dimension(d);
        if (!dim.IsAssigned)
            continue;
        ctx.out << d << "\t" << dim.Name << "\n";
        for (int u = 0; u <= 254; ++u) {
            const auto& unit = dim.Units[size_t(u)];
            if (!unit.IsAssigned)
                continue;
            ctx.out << "\t" << u << "\t" << unit.Abbreviation << "\t" << unit.Name
                    << "\tc0=" << platform::FormatReal(unit.C0) << "\tc1=" << platform::FormatReal(unit.C1)
                    << "\n";
        }
    }
    return kExitOk;
}

// Dispatches on the first word: convert or list.
int Units(CliContext& ctx) {
    QStringList args = ctx.args;
    if (args.isEmpty())
        return UsageError(ctx, "usage: units convert|list ...");
    const QString sub = args.takeFirst();
    if (sub == "convert")
        return Convert(ctx, args);
    if (sub == "list")
        return List(ctx, args);
    return UsageError(ctx, "unknown units command " + sub);
}

} // namespace

// Registers the units command and its help text.
TARVIK_CLI_COMMAND(
    "units", "convert values between units; list the unit library",
    "tarvik-cli units convert VALUE FROM TO [--dimension NAME]\n"
    "    Converts VALUE from unit FROM to unit TO (names or abbreviations, e.g. \"degrees Fahrenheit\" °C, "
    "psi mH2O).\n"
    "    --dimension picks the dimension when both units exist in several.\n"
    "tarvik-cli units list\n"
    "    Lists every dimension and unit of the default library (index, abbreviation, name, c0, c1).",
    Units);

} // namespace tarvik::cli
