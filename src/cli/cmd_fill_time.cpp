// fill-time: how long a logger records before its memory is full, for the logger's configuration or a DAT
// file.
#include "Command.h"
#include "LinkSession.h"

#include "link/LoggerHeader.h"
#include "workflows/FillTime.h"
#include "workflows/Programming.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvik::cli {
namespace {

// The header comes either from a DAT file given as the only positional argument or, without one,
// from the connected logger. It is then decoded and passed with --memory and the current time to
// FillTimeOnRestart, which also returns the memory size used.
int RunFillTime(CliContext& ctx) {
    const auto memory = TakeOption(ctx.args, "memory");
    const bool json = TakeFlag(ctx.args, "json");
    if (ctx.args.size() > 1)
        return UsageError(ctx, "usage: fill-time [FILE.dat] [--memory SIZE] [--json]");
    link::TLoggerHeader header{};
    if (!ctx.args.isEmpty()) {
        QStringList dat;
        QString error;
        const QString file = ctx.args.first();
        // The file is loaded and converted to a header in one condition, so the second step runs
        // only if the first succeeded.
        if (!link::LoadDatFile(file, dat, &error) || !workflows::DatToHeader(dat, header, &error)) {
            // The file name is added in front of the error unless the error already starts with
            // it, so the name never appears twice.
            ctx.err << "tarvik-cli: " << (error.startsWith(file) ? error : file + ": " + error) << "\n";
            return kExitBadInput;
        }
    } else {
        LinkSession session;
        if (const int rc = session.Open(ctx); rc != kExitOk)
            return rc;
        auto& link = session.Link();
        // The header is read through session.Run with the message shown on failure. The result
        // code is checked below.
        const int32_t r =
            session.Run("Reading the header failed.", [&] { return link.QKReadLoggerHeader(header); });
        if (r != link::crOK)
            return session.Fail(ctx, "reading the header failed", r, link.LastErrorText());
    }
    const link::TDecodedLoggerHeader h = link::QKDecodeLoggerHeader(header);
    QString message, size;
    // An absent --memory is passed as an empty text, which lets the workflow pick the size the
    // header suggests.
    const auto result = workflows::FillTimeOnRestart(h, memory.value_or(QString()),
                                                     QDateTime::currentDateTime(), &message, &size);
    if (!result) {
        ctx.err << "tarvik-cli: " << message;
        // For an unknown --memory, the message also lists the given size and the sizes this model
        // offers, for example " (8kB; this model offers 32kB, 64kB)".
        if (memory && message.startsWith("Unknown"))
            ctx.err << " (" << *memory << "; this model offers "
                    << workflows::OfferedMemorySizes(h).join(", ") << ")";
        ctx.err << "\n";
        return kExitBadInput;
    }
    // The fill date is printed in the same format in both outputs.
    const QString fillDate = result->FillDate.toString("yyyy-MM-dd HH:mm:ss");
    if (json) {
        const QJsonObject o{{"memory", size},
                            {"days", result->Days},
                            {"years", result->Years},
                            {"length", result->LengthText},
                            {"fillDate", fillDate},
                            {"bytesPerSample", workflows::BytesPerSample(h)},
                            {"samplesPerDay", workflows::SamplesPerDay(h)}};
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else {
        ctx.out << "Memory: " << size << "\n"
                << "Days: " << QString::number(result->Days, 'f', 2) << "\n"
                << "Years: " << QString::number(result->Years, 'f', 2) << "\n"
                << "Length: " << result->LengthText << "\n"
                << "Full on: " << fillDate << "\n";
    }
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "fill-time", "days until the logger's memory is full on restart",
    "tarvik-cli [--address ADDR] fill-time [FILE.dat] [--memory SIZE] [--json]\n\n"
    "Estimates how long a logger records from a restart until its memory is full: for the\n"
    "configuration read from the logger, or offline for a configuration file (FILE.dat).\n"
    "--memory chooses the memory size: 32kB or 64kB for first-generation loggers, 64kB, 2048kB\n"
    "or 4096kB for second-generation ones (default: the size the logger or file suggests).\n"
    "Loggers recording in exception mode have no fill time.",
    RunFillTime);

} // namespace tarvik::cli
