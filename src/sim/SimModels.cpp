#include "SimModels.h"

namespace tarvik::sim {

const std::vector<SimModel>& SimModels() {
    static const std::vector<SimModel> models = {
        {QStringLiteral("gen1"), QStringLiteral("first-generation logger, 8 analog channels"), 1,
         [](const SimClock& clock, const LoggerSettings& settings) {
             LoggerSettings s = settings;
             s.multiplexer = false;
             return std::make_unique<Gen1Logger>(clock, s);
         }},
        {QStringLiteral("gen1-mux"), QStringLiteral("first-generation logger with multiplexer, 16 channels in two banks"), 1,
         [](const SimClock& clock, const LoggerSettings& settings) {
             LoggerSettings s = settings;
             s.multiplexer = true;
             return std::make_unique<Gen1Logger>(clock, s);
         }},
    };
    return models;
}

const SimModel* FindSimModel(const QString& name) {
    for (const SimModel& m : SimModels())
        if (m.name == name) return &m;
    return nullptr;
}

QStringList PlannedSimModels() { return {QStringLiteral("rb"), QStringLiteral("vd")}; }

}  // namespace tarvik::sim
