#pragma once
// Where the program finds its read-only data and writes its configuration.

#include <QString>

namespace tarvik::platform {

// The folder of read-only program data (Units.xml, Samples, Sounds, Firmware):
// $TARVIK_DATA_DIR, else data/ beside the executable, else <prefix>/share/tarvik.
QString DataDir();

// The configuration folder (projects.ini, ports.ini, modems.ini, scanner.ini):
// $TARVIK_CONFIG_DIR, else the application configuration location. Created on demand.
QString ConfigDir();

// The user's documents folder; throws std::runtime_error("Could not find MyDocuments folder location.")
// when the system cannot tell.
QString GetMyDocuments();

// The temporary folder, with a trailing separator.
QString TempDir();

// Looks up an existing entry of `dir` whose name matches `name` without regard to case;
// returns dir/name as given when none exists (projects unpacked from Windows differ in case).
QString FindIgnoringCase(const QString& dir, const QString& name);

}  // namespace tarvik::platform
