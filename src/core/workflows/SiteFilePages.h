#pragma once
// What a site file (".lsf") holds for the pages that show a logger: its configuration (the DAT text, or the
// status header when it has none), its notepad, its sensor format and sensor, and the page it was saved on.
// The window and any other front end fill their pages from this one reading.

#include "data/Sensor.h"
#include "data/SensorFormat.h"
#include "data/SiteDownload.h"
#include "workflows/Programming.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tarvik::workflows {

struct TSiteFilePages {
    // The configuration for the programming page; none when the file holds neither DAT text nor header.
    std::optional<TProgrammingChoices> Configuration;
    // The notepad's lines; none when the file holds no notepad.
    std::optional<QStringList> Notepad;
    std::optional<data::TQKSensorFormat> Format;
    std::optional<data::TQKSensor> Sensor;
    // The page the file was saved on, as its "Button Down" names it: "status", "monitor", "data", "sensor",
    // "notepad".
    QString Page;
    // What could not be read, one line each, naming the part of the file ("the sensor format: ...").
    QStringList Problems;
};

// Reads the parts of `site`; `start` is the programming page's choices the configuration is laid over.
TSiteFilePages SiteFilePages(const data::TSiteDownload& site, const TProgrammingChoices& start);

}  // namespace tarvik::workflows
