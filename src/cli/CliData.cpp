#include "CliData.h"

#include "CliProject.h"

#include "platform/Paths.h"
#include "project/ProjectSettings.h"
#include "workflows/Processing.h"

namespace tarvik::cli {

std::unique_ptr<data::TUnits> LoadProjectUnits(CliContext& ctx, bool report) {
    QString name, folder;
    bool fallback = true;
    project::THollindeProject project;
    // With the fallback (no --project and no active project) the settings are not read and no
    // project is handed to the library load.
    if (ResolveCliProject(ctx, &name, &folder, &fallback) && !fallback) {
        project.Name = name;
        project.BaseFolder = folder;
        QString error;
        if (!project.OpenConfigFromIni(project.SettingsFileName(), &error)) {
            if (report)
                ctx.err << "tarvik-cli: " << error << "\n";
            return nullptr;
        }
    }
    auto units = std::make_unique<data::TUnits>();
    bool failed = false;
    workflows::LoadProjectUnits(*units, fallback ? nullptr : &project,
                                [&](data::MessageKind kind, const QString& text) {
                                    if (kind == data::MessageKind::Error)
                                        failed = true;
                                    if (report)
                                        ctx.err << "tarvik-cli: " << text << "\n";
                                });
    if (failed)
        return nullptr;
    return units;
}

int BadInput(CliContext& ctx, const QString& message) {
    ctx.err << "tarvik-cli: " << message << "\n";
    ctx.err.flush();
    return kExitBadInput;
}

} // namespace tarvik::cli
