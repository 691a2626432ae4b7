#pragma once
// The command table of tarvik-cli. Each command file registers itself with TARVIK_CLI_COMMAND.

#include <QString>
#include <QStringList>
#include <QTextStream>

#include <functional>
#include <optional>

namespace tarvik::cli {

enum ExitCode { kExitOk = 0, kExitUsage = 2, kExitComm = 3, kExitBadInput = 4 };

struct GlobalOptions {
    QString address;         // --address
    int generation = 0;      // --generation 1|2, 0 = not given
    std::optional<int> baud; // --baud
    QString projectDir;      // --project
    bool yes = false;        // --yes
    QString traceFile;       // --trace: the formatted traffic view for support
};

struct CliContext {
    GlobalOptions global;
    QString command;
    QStringList args; // everything after the command word
    QTextStream& out;
    QTextStream& err;
};

using CommandFn = std::function<int(CliContext&)>;

struct CommandInfo {
    QString name;
    QString summary; // one line for the command list
    QString help;    // full text for `tarvik-cli help NAME`
    CommandFn run;
    // Draws charts or pages (images, PDF): runs with the GUI platform (off-screen). The others start as a
    // plain core application, which is much quicker to start.
    bool draws = false;
};

// Registers a command at static-initialisation time.
struct CommandRegistrar {
    CommandRegistrar(const char* name, const char* summary, const char* help, CommandFn fn, bool draws = false);
};

const std::vector<CommandInfo>& Commands();
// The command word of a command line (after the global options), empty when there is none.
QString CommandWord(int argc, char** argv);
// Whether that command draws (an unknown word does not).
bool CommandDraws(const QString& name);
// The command list of `tarvik-cli help`: names padded to the longest one, then the summary.
QString CommandListText(const std::vector<CommandInfo>& commands);

// Small argument helpers shared by the command files.
// Removes "--name VALUE" (or "--name=VALUE") from args; returns the value if present.
std::optional<QString> TakeOption(QStringList& args, const QString& name);
// Removes every "--name VALUE" occurrence; returns the values in order.
QStringList TakeOptionAll(QStringList& args, const QString& name);
// Removes the flag "--name" if present.
bool TakeFlag(QStringList& args, const QString& name);
// Writes "tarvik-cli: <message>" to err and returns kExitUsage.
int UsageError(CliContext& ctx, const QString& message);

} // namespace tarvik::cli

#define TARVIK_CLI_CONCAT2(a, b) a##b
#define TARVIK_CLI_CONCAT(a, b) TARVIK_CLI_CONCAT2(a, b)
#define TARVIK_CLI_COMMAND(name, summary, help, fn)                                                          \
    static ::tarvik::cli::CommandRegistrar TARVIK_CLI_CONCAT(tarvik_cli_registrar_, __LINE__)(name, summary, \
                                                                                              help, fn)
// A command that draws charts or pages (see CommandInfo::draws).
#define TARVIK_CLI_DRAWING_COMMAND(name, summary, help, fn)                                                  \
    static ::tarvik::cli::CommandRegistrar TARVIK_CLI_CONCAT(tarvik_cli_registrar_, __LINE__)(name, summary, \
                                                                                              help, fn, true)
