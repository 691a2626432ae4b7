#pragma once
// The data-definition pages of the main window: units, sensor and sensor format, with the files they open.

namespace tarvik::gui {

class TMainWindow;
class TUnitsPage;
class TSensorPage;
class TFormatPage;

struct TDataDefinitionPages {
    TUnitsPage* Units = nullptr;
    TSensorPage* Sensor = nullptr;
    TFormatPage* Format = nullptr;
};

// Adds the pages (keys "units", "sensor", "format") and opens ".sen", ".sff", ".fmt" and ".dat" files on
// them.
TDataDefinitionPages AddDataDefinitionPages(TMainWindow& window);

}  // namespace tarvik::gui
