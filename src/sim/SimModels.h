#pragma once
// The logger models the simulator can play. A new model (for example a second-generation logger)
// is a SimLogger subclass and one entry in the table of SimModels.cpp.

#include "Gen1Logger.h"
#include "SimLogger.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace tarvik::sim {

struct SimModel {
    QString name;     // the --model value
    QString summary;  // one line for --help
    int generation;
    std::function<std::unique_ptr<SimLogger>(const SimClock&, const LoggerSettings&)> create;
};

const std::vector<SimModel>& SimModels();
// The model of that name, or nullptr.
const SimModel* FindSimModel(const QString& name);
// Models named in the command line that are planned but cannot be simulated yet.
QStringList PlannedSimModels();

}  // namespace tarvik::sim
