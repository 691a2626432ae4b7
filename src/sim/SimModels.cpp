/*
 * Holds the fixed table of models that can be simulated, built on first use, and looks models up
 * by name. Each entry's create function copies the given settings, sets the multiplexer flag and
 * the model in the copy, and constructs that generation's logger class on the given clock.
 */
#include "SimModels.h"

#include "Gen2Logger.h"

namespace tarvik::sim {

namespace {

template <typename Logger>
std::function<std::unique_ptr<SimLogger>(const SimClock&, const LoggerSettings&)> Maker(LoggerModel model) {
    return [model](const SimClock& clock, const LoggerSettings& settings) -> std::unique_ptr<SimLogger> {
        LoggerSettings s = settings;
        // Only the gen1-mux entry turns the multiplexer on, and each entry replaces whatever model
        // the caller's settings named with its own.
        s.multiplexer = model == LoggerModel::Gen1Mux;
        s.config.model = model;
        return std::make_unique<Logger>(clock, s);
    };
}

} // namespace

const std::vector<SimModel>& SimModels() {
    static const std::vector<SimModel> models = {
        {QStringLiteral("gen1"), QStringLiteral("first-generation logger, 8 analog channels"), 1,
         Maker<Gen1Logger>(LoggerModel::Gen1)},
        {QStringLiteral("gen1-mux"),
         QStringLiteral("first-generation logger with multiplexer, 16 channels in two banks"), 1,
         Maker<Gen1Logger>(LoggerModel::Gen1Mux)},
        {QStringLiteral("rb"), QStringLiteral("second-generation RB logger, 11 analog channels, sectors"), 2,
         Maker<Gen2Logger>(LoggerModel::RB)},
        {QStringLiteral("vd"), QStringLiteral("second-generation VD logger, 25 analog channels, sectors"), 2,
         Maker<Gen2Logger>(LoggerModel::VD)},
    };
    return models;
}

// Searches the names in table order for an exact, case-sensitive match; the returned pointer stays
// valid because the table is a function-local static.
const SimModel* FindSimModel(const QString& name) {
    for (const SimModel& m : SimModels())
        if (m.name == name)
            return &m;
    return nullptr;
}

QStringList PlannedSimModels() {
    return {};
}

} // namespace tarvik::sim
