// tarvik-cli: every workflow without windows.
#include "CliApplication.h"
#include "Command.h"

#include "archive/ArchiveStores.h"

#include <QCoreApplication>

#include <algorithm>
#include <cstdio>

namespace tarvik::cli {

namespace {
// The list lives in a function-local static, so it is built on first use; registrars in other
// files that run before main can append to it whatever order their static objects are initialized
// in.
std::vector<CommandInfo>& MutableCommands() {
    static std::vector<CommandInfo> commands;
    return commands;
}

// Printed by --help and help, and after the errors for a missing command, an unknown option or an
// unknown command.
const char* kUsage = "usage: tarvik-cli [--address ADDR] [--generation 1|2] [--baud N] [--project DIR] "
                     "[--yes] [--trace FILE]\n"
                     "                  [--archive postgresql://USER@HOST:PORT/DATABASE]\n"
                     "                  COMMAND ...\n"
                     "       tarvik-cli help [COMMAND]\n";

void PrintCommandList(QTextStream& out) {
    out << kUsage << "\ncommands:\n";
    out << CommandListText(Commands());
    out << "\nexit codes: 0 success, 2 usage error, 3 communication failure, 4 bad input, 5 cancelled "
           "(Ctrl-C\n"
           "or a question answered no)\n"
           "--yes answers questions with yes and retries a failed exchange up to the project's retry count;\n"
           "--trace FILE writes the logger traffic of the command (request and reply bytes side by side);\n"
           "--archive URL keeps the readings on that PostgreSQL server instead of the project's archive (the\n"
           "password from ~/.pgpass, PGPASSFILE or PGPASSWORD; never written in a message).\n";
}
} // namespace

// Appends without checking for a name already registered; every lookup by name below takes the
// first entry that matches.
CommandRegistrar::CommandRegistrar(const char* name, const char* summary, const char* help, CommandFn fn,
                                   bool draws) {
    MutableCommands().push_back(
        {QString::fromUtf8(name), QString::fromUtf8(summary), QString::fromUtf8(help), std::move(fn), draws});
}

// Sorts a copy, so the registration order in the caller's vector is kept. The pad width is the
// longest name plus two: with "get" and "status", width is 6 and "get" is padded to 8 characters
// before its summary.
QString CommandListText(const std::vector<CommandInfo>& commands) {
    auto sorted = commands;
    std::sort(sorted.begin(), sorted.end(), [](auto& a, auto& b) { return a.name < b.name; });
    qsizetype width = 0;
    for (const auto& c : sorted)
        width = std::max(width, c.name.size());
    QString text;
    for (const auto& c : sorted)
        text += "  " + c.name.leftJustified(width + 2) + c.summary + "\n";
    return text;
}

// Finds the command word from the raw argv, before any application object exists, by skipping each
// global option and, for those in withValue, the argument after it. For "--project dir status",
// "dir" is skipped and "status" returned; an empty result means no word was found.
QString CommandWord(int argc, char** argv) {
    static const char* const withValue[] = {"--address", "--generation", "--baud", "--project", "--trace",
                                            "--archive"};
    for (int i = 1; i < argc; ++i) {
        const QByteArray a(argv[i]);
        if (!a.startsWith("--"))
            return QString::fromLocal8Bit(a);
        if (std::any_of(std::begin(withValue), std::end(withValue), [&](const char* o) { return a == o; }))
            ++i;
    }
    return {};
}

// An empty or unknown name gives false, so the program then asks for an application without
// drawing.
bool CommandDraws(const QString& name) {
    for (const auto& c : Commands())
        if (c.name == name)
            return c.draws;
    return false;
}

const std::vector<CommandInfo>& Commands() {
    return MutableCommands();
}

// Takes the first "--name value" or "--name=value" and removes it from args. A "--name" that is
// the last argument has no value, is not taken and stays in args; nullopt then means no usable
// occurrence.
std::optional<QString> TakeOption(QStringList& args, const QString& name) {
    const QString flag = "--" + name;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == flag && i + 1 < args.size()) {
            QString v = args[i + 1];
            args.remove(i, 2);
            return v;
        }
        if (args[i].startsWith(flag + "=")) {
            QString v = args[i].mid(flag.size() + 1);
            args.remove(i);
            return v;
        }
    }
    return std::nullopt;
}

// Each pass removes the occurrence it returns, so the loop ends and the values come out in
// command-line order.
QStringList TakeOptionAll(QStringList& args, const QString& name) {
    QStringList values;
    while (auto v = TakeOption(args, name))
        values << *v;
    return values;
}

// Removes every "--name"; true if there was at least one.
bool TakeFlag(QStringList& args, const QString& name) {
    return args.removeAll("--" + name) > 0;
}

int UsageError(CliContext& ctx, const QString& message) {
    ctx.err << "tarvik-cli: " << message << "\n";
    ctx.err.flush();
    return kExitUsage;
}

} // namespace tarvik::cli

// Whether the command draws must be known before the application is made, which is why the word is
// taken from argv first.
int main(int argc, char** argv) {
    using namespace tarvik::cli;
    QString whyNot;
    const QString word = CommandWord(argc, argv);
    // On failure whyNot holds the reason and the run ends with the bad-input code, before any
    // option is parsed.
    const auto application = MakeCliApplication(argc, argv, CommandDraws(word), &whyNot);
    if (!application) {
        std::fprintf(stderr, "tarvik-cli: %s: %s\n", word.toLocal8Bit().constData(),
                     whyNot.toLocal8Bit().constData());
        return kExitBadInput;
    }
    QCoreApplication& app = *application;
    QCoreApplication::setApplicationName("tarvik");
    QCoreApplication::setOrganizationName("tarvik");
    QTextStream out(stdout);
    QTextStream err(stderr);

    // Drops the program name; the loop below consumes global options from the front until the
    // first argument not starting with "--".
    QStringList args = app.arguments().mid(1);
    GlobalOptions global;
    // Global options come before the command word.
    while (!args.isEmpty() && args.first().startsWith("--")) {
        const QString opt = args.takeFirst();
        // Takes the next argument as the value even when it begins with "--".
        auto value = [&](const QString& name) -> std::optional<QString> {
            if (args.isEmpty()) {
                err << "tarvik-cli: " << name << " needs a value\n";
                return std::nullopt;
            }
            return args.takeFirst();
        };
        if (opt == "--yes") {
            global.yes = true;
        } else if (opt == "--help") {
            PrintCommandList(out);
            return kExitOk;
        } else if (opt == "--archive") {
            // The archive server of this run, whatever the project says.
            auto v = value(opt);
            if (!v)
                return kExitUsage;
            QString why;
            // The URL is checked by building a store from it; only a URL that builds one becomes
            // the override for the rest of the run.
            if (!tarvik::archive::MakeArchiveStore({}, *v, &why)) {
                err << "tarvik-cli: " << why << "\n";
                return kExitUsage;
            }
            tarvik::archive::SetArchiveUrlOverride(*v);
        } else if (opt == "--address" || opt == "--generation" || opt == "--baud" || opt == "--project" ||
                   opt == "--trace") {
            auto v = value(opt);
            if (!v)
                return kExitUsage;
            bool ok = true;
            if (opt == "--address") {
                global.address = *v;
            } else if (opt == "--trace") {
                global.traceFile = *v;
            } else if (opt == "--project") {
                global.projectDir = *v;
            } else if (opt == "--generation") {
                global.generation = v->toInt(&ok);
                if (!ok || (global.generation != 1 && global.generation != 2)) {
                    err << "tarvik-cli: --generation must be 1 or 2\n";
                    return kExitUsage;
                }
            } else {
                int b = v->toInt(&ok);
                if (!ok || b <= 0) {
                    err << "tarvik-cli: --baud must be a positive number\n";
                    return kExitUsage;
                }
                global.baud = b;
            }
        } else {
            err << "tarvik-cli: unknown option " << opt << "\n" << kUsage;
            return kExitUsage;
        }
    }
    if (args.isEmpty()) {
        err << kUsage;
        return kExitUsage;
    }
    const QString command = args.takeFirst();
    // "help" alone prints the list; "help NAME" prints that command's help, and an unknown NAME is
    // a usage error.
    if (command == "help") {
        if (args.isEmpty()) {
            PrintCommandList(out);
            return kExitOk;
        }
        for (const auto& c : Commands()) {
            if (c.name == args.first()) {
                out << c.help << "\n";
                return kExitOk;
            }
        }
        err << "tarvik-cli: no command " << args.first() << "\n";
        return kExitUsage;
    }
    for (const auto& c : Commands()) {
        if (c.name == command) {
            // The command gets the remaining arguments, with the command word already taken off.
            CliContext ctx{global, command, args, out, err};
            int rc = c.run(ctx);
            // Both streams are flushed before returning, so buffered text reaches stdout and
            // stderr before the process exits.
            out.flush();
            err.flush();
            return rc;
        }
    }
    err << "tarvik-cli: unknown command " << command << "\n" << kUsage;
    return kExitUsage;
}
