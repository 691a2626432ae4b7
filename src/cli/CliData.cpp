#include "CliData.h"

#include "platform/Paths.h"

namespace tarvik::cli {

std::unique_ptr<data::TUnits> LoadDefaultUnits(CliContext& ctx, bool report) {
    auto units = std::make_unique<data::TUnits>();
    bool failed = false;
    data::LoadUnits(*units, platform::DataDir() + QStringLiteral("/Units.xml"), QString(), QString(), false,
                    [&](data::MessageKind kind, const QString& text) {
                        if (kind == data::MessageKind::Error) failed = true;
                        if (report) ctx.err << "tarvik-cli: " << text << "\n";
                    });
    if (failed) return nullptr;
    return units;
}

int BadInput(CliContext& ctx, const QString& message) {
    ctx.err << "tarvik-cli: " << message << "\n";
    ctx.err.flush();
    return kExitBadInput;
}

}  // namespace tarvik::cli
