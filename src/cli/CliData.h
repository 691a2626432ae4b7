#pragma once
// Helpers shared by the data commands of tarvik-cli.

#include "Command.h"

#include "data/Units.h"

#include <memory>

namespace tarvik::cli {

// The program's unit library with the command's project's custom library merged in (none without a
// project), or nullptr (with the reason on stderr when `report`) when it cannot be loaded.
std::unique_ptr<data::TUnits> LoadProjectUnits(CliContext& ctx, bool report);

// Writes "tarvik-cli: <message>" to stderr and returns kExitBadInput.
int BadInput(CliContext& ctx, const QString& message);

} // namespace tarvik::cli
