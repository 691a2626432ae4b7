// Projects: the list, creating and activating projects, showing settings, packing and unpacking packages.
#include "CliProject.h"
#include "Command.h"

#include "platform/Ini.h"
#include "platform/Sound.h"
#include "project/ModemConfig.h"
#include "project/ProjectList.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvik::cli {

namespace {

// Runs the project subcommands: RunProject removes the first argument as the subcommand and hands
// ctx to one Run function, which reads the remaining ctx.args. The project list is read through
// ReadProjectList. FindProject looks a name up in it for activate and pack, and list marks the
// entry that BootstrapProjectsIni returns as active. create, activate and unpack finish in
// Activate, which builds a project session with loaded modem services and a silent sound player
// and passes it to ChangeActiveProject. Errors are written to ctx.err with a tarvik-cli prefix and
// return kExitBadInput; arguments of the wrong shape go through UsageError.
int Activate(CliContext& ctx, const QString& name, const QString& path) {
    project::TProjectSession session;
    project::TModemService modems;
    modems.Load();
    platform::TSilentSoundPlayer sound;
    session.Modems = &modems;
    session.Sound = &sound;
    bool failed = false;
    // Each error the session reports is printed and remembered. A project that loads but reports
    // an error along the way prints its Project line and still exits with kExitBadInput.
    session.DisplayError = [&](const QString& text) {
        ctx.err << "tarvik-cli: " << text << "\n";
        failed = true;
    };
    const bool loaded = project::ChangeActiveProject(session, name, path);
    // Flushes the error lines written during the change before anything is written to ctx.out.
    ctx.err.flush();
    if (!loaded) return kExitBadInput;
    ctx.out << "Project: " << name << " (" << path << ")\n";
    return failed ? kExitBadInput : kExitOk;
}

// Copies the first entry whose Name equals name exactly (QString comparison, case-sensitive) into
// *entry. If the list cannot be read or has no such name, it prints a reason, returns false and
// leaves *entry unchanged.
bool FindProject(CliContext& ctx, const QString& name, project::TProjectEntry* entry) {
    std::vector<project::TProjectEntry> list;
    QString error;
    if (!project::ReadProjectList(&list, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return false;
    }
    for (const auto& e : list)
        if (e.Name == name) {
            *entry = e;
            return true;
        }
    ctx.err << "tarvik-cli: there is no project " << name << " in " << project::ProjectsIniPath() << "\n";
    return false;
}

int RunList(CliContext& ctx) {
    project::TProjectEntry active;
    QString error;
    // Bootstrapping also fills in the active entry; the full list is then read separately.
    if (!project::BootstrapProjectsIni(&active, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    std::vector<project::TProjectEntry> list;
    if (!project::ReadProjectList(&list, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    // Entries are matched to the active one by name only. The active entry gets "* " and the
    // others two spaces, so names stay aligned; name and path are separated by a tab.
    for (const auto& e : list) ctx.out << (e.Name == active.Name ? "* " : "  ") << e.Name << "\t" << e.Path << "\n";
    return kExitOk;
}

int RunCreate(CliContext& ctx) {
    if (ctx.args.size() != 2) return UsageError(ctx, "project create NAME DIR");
    const QString name = ctx.args[0];
    // The directory is made absolute and cleaned. For example, "./p" run from /home/a becomes
    // /home/a/p, and that path is stored and activated.
    const QString dir = QDir::cleanPath(QFileInfo(ctx.args[1]).absoluteFilePath());
    QString error;
    if (!project::IsValidProjectName(name, &error)) return UsageError(ctx, error);
    // QDir::mkdir creates a single level, so a DIR whose parent does not exist fails here.
    if (!QFileInfo(dir).isDir() && !QDir().mkdir(dir)) {
        ctx.err << "tarvik-cli: There was an error trying to create " << dir << "\n";
        return kExitBadInput;
    }
    // Prepares the project list before CreateNewProject adds the new entry to it.
    project::BootstrapProjectsIni(nullptr, &error);
    if (!project::CreateNewProject(name, dir, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    return Activate(ctx, name, dir);
}

int RunActivate(CliContext& ctx) {
    if (ctx.args.size() != 1) return UsageError(ctx, "project activate NAME");
    project::TProjectEntry entry;
    // Activation uses the path recorded in the list, not a path typed on the command line.
    if (!FindProject(ctx, ctx.args[0], &entry)) return kExitBadInput;
    return Activate(ctx, entry.Name, entry.Path);
}

int RunShow(CliContext& ctx) {
    // --json is removed from the arguments first; any argument still left is an error.
    const bool json = TakeFlag(ctx.args, "json");
    if (!ctx.args.isEmpty()) return UsageError(ctx, "unexpected argument " + ctx.args.first());
    project::THollindeProject p;
    if (!LoadCliProject(ctx, &p)) return kExitBadInput;
    platform::IniFile ini;
    // The project's settings are written into an in-memory ini, and both output forms print from
    // it.
    p.SaveConfigToIni(ini);
    if (!json) {
        // Text form: three header lines (with a note when the settings file does not exist yet),
        // then the ini text with carriage returns removed so lines end in plain \n.
        ctx.out << "Name=" << p.Name << "\nFolder=" << p.BaseFolder << "\nSettings file=" << p.SettingsFileName()
                << (QFileInfo(p.SettingsFileName()).isFile() ? "" : " (none yet: the defaults)") << "\n"
                << ini.toText().remove('\r');
        return kExitOk;
    }
    // JSON form: one object per ini section, keyed by section name, next to the three top-level
    // strings. insert replaces existing keys, so a section named Name would replace that string.
    QJsonObject root{{"Name", p.Name}, {"Folder", p.BaseFolder}, {"Settings file", p.SettingsFileName()}};
    for (const QString& section : ini.sections()) {
        QJsonObject o;
        for (const auto& [key, value] : ini.readSectionValues(section)) o.insert(key, value);
        root.insert(section, o);
    }
    ctx.out << QJsonDocument(root).toJson(QJsonDocument::Indented);
    return kExitOk;
}

int RunPack(CliContext& ctx) {
    const auto out = TakeOption(ctx.args, "out");
    const bool replace = TakeFlag(ctx.args, "replace");
    if (ctx.args.size() != 1 || !out) return UsageError(ctx, "project pack NAME --out FILE.ppf [--replace]");
    project::TProjectEntry entry;
    if (!FindProject(ctx, ctx.args[0], &entry)) return kExitBadInput;
    QString error;
    // Packs the folder recorded for the project into *out; replace is passed through to decide
    // what happens to an existing file.
    if (!project::PackProject(entry.Path, *out, replace, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    ctx.out << *out << "\n";
    return kExitOk;
}

int RunUnpack(CliContext& ctx) {
    const auto name = TakeOption(ctx.args, "name");
    const auto dir = TakeOption(ctx.args, "dir");
    if (ctx.args.size() != 1 || !name || !dir) return UsageError(ctx, "project unpack FILE.ppf --name NAME --dir DIR");
    QString error;
    if (!project::IsValidProjectName(*name, &error)) return UsageError(ctx, error);
    // The target folder is made absolute and cleaned, as in create, but it is not created here.
    const QString folder = QDir::cleanPath(QFileInfo(*dir).absoluteFilePath());
    project::BootstrapProjectsIni(nullptr, &error);
    if (!project::UnpackProject(ctx.args[0], *name, folder, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    return Activate(ctx, *name, folder);
}

int RunProject(CliContext& ctx) {
    if (ctx.args.isEmpty()) return UsageError(ctx, "project needs a subcommand: list, create, activate, show, pack, unpack");
    // takeFirst removes the subcommand, so each Run function sees only its own arguments.
    const QString sub = ctx.args.takeFirst();
    if (sub == "list") return RunList(ctx);
    if (sub == "create") return RunCreate(ctx);
    if (sub == "activate") return RunActivate(ctx);
    if (sub == "show") return RunShow(ctx);
    if (sub == "pack") return RunPack(ctx);
    if (sub == "unpack") return RunUnpack(ctx);
    return UsageError(ctx, "unknown project subcommand " + sub);
}

}  // namespace

// Registers the project command with its summary, its usage text and RunProject as the handler.
TARVIK_CLI_COMMAND("project", "list, create, activate, show, pack and unpack projects",
                   "tarvik-cli project list\n"
                   "tarvik-cli project create NAME DIR        create a project in DIR and make it active\n"
                   "tarvik-cli project activate NAME          make a listed project the active one\n"
                   "tarvik-cli [--project DIR] project show [--json]   the settings of a project\n"
                   "tarvik-cli project pack NAME --out FILE.ppf [--replace]\n"
                   "tarvik-cli project unpack FILE.ppf --name NAME --dir DIR",
                   RunProject);

}  // namespace tarvik::cli
