#pragma once
// The project a command works with: --project DIR (settings file DIR/<folder name>.ini), else the active
// project of projects.ini, else every setting at its default.

#include "Command.h"

#include "project/ProjectSettings.h"

namespace tarvik::cli {

// The project's name and folder, without reading its settings; false (after printing why) when --project
// names no folder. *fallback tells that there is no project (neither --project nor an active one) and the
// temporary folder stands in.
bool ResolveCliProject(CliContext& ctx, QString* name, QString* folder, bool* fallback = nullptr);

// Loads the settings; on a malformed settings file prints why and returns false.
bool LoadCliProject(CliContext& ctx, project::THollindeProject* project);

} // namespace tarvik::cli
