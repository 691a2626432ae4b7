#pragma once
// The project a command works with: --project DIR (settings file DIR/<folder name>.ini), else the active
// project of projects.ini, else every setting at its default.

#include "Command.h"

#include "project/ProjectSettings.h"

namespace tarvik::cli {

// Loads the settings; on a malformed settings file prints why and returns false.
bool LoadCliProject(CliContext& ctx, project::THollindeProject* project);

}  // namespace tarvik::cli
