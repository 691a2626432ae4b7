// Commands on logger memory: raw downloads, sectors, DAT configuration text and notepads.
#include "CliWorkflow.h"
#include "Command.h"
#include "LinkSession.h"

#include "link/LoggerHeader.h"
#include "link/RawDownloadFile.h"
#include "platform/TextFile.h"
#include "workflows/AdminNotepad.h"
#include "workflows/DownloadSite.h"
#include "workflows/NotepadWorkflows.h"
#include "workflows/Programming.h"
#include "workflows/RawDownload.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <stdexcept>

namespace tarvik::cli {

using namespace tarvik::link;

namespace {

// Implements the raw-download, sector, dat, notepad and admin-notepad commands, each registered
// through TARVIK_CLI_COMMAND. Each command checks its arguments, and any local files it reads,
// before the logger is contacted, so a usage or file error never opens the port. The direct paths
// open a LinkSession, pass each link call through session.Run and report failures with
// session.Fail. The workflow paths (dat send, notepad without --number, and admin-notepad) go
// through CliLinkWorkflow, which supplies the workflow context and the Failed report. ReadHeader
// refreshes the header readings and then reads the logger header; it skips the read when the
// refresh fails, and when either step fails it returns false with the exit code in *rc.
bool ReadHeader(CliContext& ctx, LinkSession& session, TLoggerHeader& header, int* rc) {
    auto& link = session.Link();
    int32_t r = session.Run("Reading the logger header failed.", [&] { return link.UpdateHeaderReadings(); });
    if (r == crOK)
        r = session.Run("Reading the logger header failed.", [&] { return link.QKReadLoggerHeader(header); });
    if (r != crOK) {
        *rc = session.Fail(ctx, "reading the logger header failed", r, link.LastErrorText());
        return false;
    }
    return true;
}

// --out is required. --previous names an earlier raw file whose lines are handed to the download
// workflow for a backload. --no-fallback is passed as false for the fallback argument, which stops
// a refused backload from turning into a full download.
int RunRawDownload(CliContext& ctx) {
    const auto out = TakeOption(ctx.args, "out");
    const auto previousFile = TakeOption(ctx.args, "previous");
    const bool noFallback = TakeFlag(ctx.args, "no-fallback");
    if (!out || !ctx.args.isEmpty())
        return UsageError(ctx, "usage: raw-download --out FILE.raw [--previous FILE.raw]");
    QStringList previous;
    if (previousFile) {
        QString error;
        if (!platform::ReadTextLines(*previousFile, previous, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        // The first line, after trimming, must be 160 or 320 hexadecimal digits, and at least
        // three lines are needed. An unusable --previous file is refused before the port is
        // opened.
        static const QRegularExpression header("^([0-9A-Fa-f]{160}|[0-9A-Fa-f]{320})$");
        if (previous.isEmpty() || !header.match(previous[0].trimmed()).hasMatch() || previous.size() < 3) {
            ctx.err
                << "tarvik-cli: " << *previousFile
                << " is not a raw download: its first line must be the logger header in hexadecimal and data "
                   "lines must follow\n";
            return kExitBadInput;
        }
    }
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    auto& link = session.Link();
    TLoggerHeader header{};
    int rc = kExitOk;
    if (!ReadHeader(ctx, session, header, &rc))
        return rc;

    QStringList raw;
    workflows::TRawDownloadResult result;
    try {
        // A refused backload is an answer, not a failure to retry.
        session.Run("The download failed.", [&] {
            result = workflows::DownloadOrBackload(link, header, previousFile ? &previous : nullptr,
                                                   !noFallback, raw);
            // If there is a refusal and no fallback, crOK is returned, so session.Run does not
            // treat it as a failure; the refusal is reported below. Otherwise the download's own
            // result is returned.
            return result.Refused != crOK && !result.FellBack ? crOK : result.Result;
        });
    } catch (const std::invalid_argument& e) {
        ctx.err << "tarvik-cli: " << previousFile.value_or(*out) << ": " << e.what() << "\n";
        return kExitBadInput;
    }
    // A refusal without a fallback ends with kExitComm and writes no file. With a fallback, the
    // command goes on to the result of the full download.
    if (result.Refused != crOK) {
        ctx.err << "tarvik-cli: the backload was refused: " << ResultCodeName(result.Refused) << "\n"
                << result.RefusalText;
        if (!result.FellBack)
            return kExitComm;
        ctx.err << "tarvik-cli: downloading the whole memory instead\n";
    }
    const int32_t r = result.Result;
    // A cancelled download writes nothing, not even the lines already read.
    if (r == crCancelled)
        return session.Fail(ctx, "the download was cancelled", r);
    if (r != crOK) {
        // The lines read before a failure are still saved. WriteFailedDownloadRaw returns the path
        // it wrote, or an empty string with the error set. The command then fails either way.
        if (!raw.isEmpty()) {
            QString error;
            const QString written = WriteFailedDownloadRaw(*out, raw, &error);
            if (written.isEmpty())
                ctx.err << "tarvik-cli: " << error << "\n";
            else
                ctx.err << "tarvik-cli: the partial download was written to " << written << "\n";
        }
        return session.Fail(ctx, "the download failed", r, link.DownloadErrorText());
    }
    QString error;
    if (!platform::WriteTextLines(*out, raw, &error)) {
        ctx.err << "tarvik-cli: " << error << "\n";
        return kExitBadInput;
    }
    // Three lines are not counted as data, and a file with fewer lines counts as 0. For example,
    // 103 lines count as 100 times kRawBytesPerLine.
    const int bytes = static_cast<int>(std::max<qsizetype>(0, raw.size() - 3)) * kRawBytesPerLine;
    ctx.out << "Wrote " << *out << " (" << raw.size() << " lines, about " << bytes << " data bytes)\n";
    return kExitOk;
}

int RunSector(CliContext& ctx) {
    bool ok = false;
    // Exactly one argument is accepted. With none or several, or with text that is not a number,
    // ok stays false, so all of these give the usage error, as do values outside 1 to 255.
    const int n = ctx.args.size() == 1 ? ctx.args[0].toInt(&ok) : 0;
    if (!ok || n < 1 || n > 255)
        return UsageError(ctx, "usage: sector N (1 to 255)");
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    const int32_t r =
        session.Run("Selecting the sector failed.", [&] { return session.Link().SetSector(n); });
    if (r != crOK)
        return session.Fail(ctx, "selecting the sector failed", r, session.Link().LastErrorText());
    ctx.out << "Sector " << n << " selected.\n";
    return kExitOk;
}

int RunDat(CliContext& ctx) {
    if (ctx.args.isEmpty())
        return UsageError(ctx, "usage: dat extract --out FILE.dat | dat send FILE.dat ...");
    // The subcommand is removed first, so the option parsing below sees only that subcommand's
    // arguments.
    const QString sub = ctx.args.takeFirst();
    if (sub == "extract") {
        const auto out = TakeOption(ctx.args, "out");
        if (!out || !ctx.args.isEmpty())
            return UsageError(ctx, "usage: dat extract --out FILE.dat");
        LinkSession session;
        if (const int rc = session.Open(ctx); rc != kExitOk)
            return rc;
        TLoggerHeader header{};
        // Unlike ReadHeader, no readings refresh is requested; only the configuration part of the
        // header is needed here.
        const int32_t r = session.Run("Reading the logger header failed.",
                                      [&] { return session.Link().QKReadLoggerHeader(header); });
        if (r != crOK)
            return session.Fail(ctx, "reading the logger header failed", r, session.Link().LastErrorText());
        int number = 0;
        QString description;
        QStringList dat;
        // Fills the logger number, the description and the DAT lines from the header that was just
        // read.
        QKExtractDatFile(header, number, description, dat);
        QString error;
        if (!SaveDatFile(*out, dat, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << "Logger " << number << " \"" << description << "\": wrote " << *out << "\n";
        return kExitOk;
    }
    if (sub == "send") {
        const auto number = TakeOption(ctx.args, "number");
        const auto description = TakeOption(ctx.args, "description");
        const bool restart = TakeFlag(ctx.args, "restart");
        // Exactly one file argument is needed, plus --number and --description; --restart is
        // optional.
        if (ctx.args.size() != 1 || !number || !description)
            return UsageError(ctx, "usage: dat send FILE.dat --number N --description TEXT [--restart]");
        bool ok = false;
        const int n = number->toInt(&ok);
        if (!ok || n < 1 || n > 255)
            return UsageError(ctx, "Logger number must be between 1 and 255");
        const QString file = ctx.args[0];
        CliLinkWorkflow run(ctx);
        if (const int rc = run.Open(); rc != kExitOk)
            return rc;
        // On false, the outcome is reported through run.Failed, which returns the exit code.
        if (!workflows::SendProgramFile(run.Context(), file, n, *description, restart))
            return run.Failed("writing the configuration failed");
        ctx.out << "Configuration " << file << " written to logger " << n << (restart ? " and restarted" : "")
                << ".\n";
        return kExitOk;
    }
    return UsageError(ctx, "dat takes extract or send");
}

// Turns the notepad into 16 lines of 32 bytes, byte l*32+i. Control bytes, 127 and 0xFF become
// spaces, trailing spaces are cut from each line, and trailing empty lines are dropped. An
// all-0xFF notepad therefore gives an empty list.
QStringList LinesFromNotepad(const TLoggerNotepad& n) {
    QStringList lines;
    for (int l = 0; l < 16; ++l) {
        QString s;
        for (int i = 0; i < 32; ++i) {
            const uint8_t b = n[l * 32 + i];
            s += (b < 32 || b == 127 || b == 0xFF) ? QChar(' ') : QChar(b);
        }
        while (s.endsWith(' '))
            s.chop(1);
        lines << s;
    }
    while (!lines.isEmpty() && lines.back().isEmpty())
        lines.removeLast();
    return lines;
}

// The notepad page's read and write: notepad 0 with the page's text rules, the overwrite question first.
int RunNotepadWorkflow(CliContext& ctx, const QString& sub) {
    const bool force = TakeFlag(ctx.args, "force");
    // --out is taken only for read. With write it stays in the arguments, the count is no longer
    // one, and the usage error follows.
    const auto out = sub == "read" ? TakeOption(ctx.args, "out") : std::nullopt;
    QStringList lines;
    if (sub == "write") {
        if (ctx.args.size() != 1)
            return UsageError(ctx, "usage: notepad write FILE [--force]");
        QString error;
        // The file is read before the port is opened, so a missing file never contacts the logger.
        if (!platform::ReadTextLines(ctx.args[0], lines, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
    } else if (!ctx.args.isEmpty()) {
        return UsageError(ctx, "usage: notepad read [--out FILE]");
    }
    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    if (sub == "write") {
        // The ask-first argument is !force, so --force turns the overwrite question off.
        if (!workflows::WriteNotepadToLogger(w, 0, 100, !force, lines))
            return run.Failed("the notepad was not written");
        ctx.out << "Notepad written.\n";
        return kExitOk;
    }
    // The action description is set only when the link has a progress object.
    if (auto* p = w.Link.CommunicationProgress())
        p->SetActionDescription("Reading notepad");
    if (!workflows::UpdateNotepad(w, 0, 100))
        return run.Failed("reading the notepad failed");
    // UpdateNotepad leaves the notepad bytes in the current site download's files; from there they
    // are decoded and split into lines.
    lines = platform::SplitLines(platform::DecodeText(w.State.CurrentSiteDownload->Files.Pad.Data));
    if (out) {
        QString error;
        if (!platform::WriteTextLines(*out, lines, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        ctx.out << *out << "\n";
    } else {
        for (const QString& l : lines)
            ctx.out << l << "\n";
    }
    return kExitOk;
}

int RunNotepad(CliContext& ctx) {
    if (ctx.args.isEmpty())
        return UsageError(ctx, "usage: notepad read|write ...");
    const QString sub = ctx.args.takeFirst();
    if (sub != "read" && sub != "write")
        return UsageError(ctx, "notepad takes read or write");
    // Both "--number N" and "--number=N" select the direct path; without either, the notepad page
    // workflow handles the command.
    if (!ctx.args.contains("--number") && !ctx.args.filter(QRegularExpression("^--number=")).size())
        return RunNotepadWorkflow(ctx, sub);
    int number = 0;
    if (const auto n = TakeOption(ctx.args, "number")) {
        bool ok = false;
        number = n->toInt(&ok);
        // Without --number this code is never reached, so number here always comes from the option
        // and lies within 0 to 127.
        if (!ok || number < 0 || number > 127)
            return UsageError(ctx, "--number must be 0 to 127");
    }
    if (sub == "read") {
        const auto out = TakeOption(ctx.args, "out");
        if (!ctx.args.isEmpty())
            return UsageError(ctx, "usage: notepad read [--number N] [--out FILE]");
        LinkSession session;
        if (const int rc = session.Open(ctx); rc != kExitOk)
            return rc;
        TLoggerHeader header{};
        // ReadNotepad takes the header, so the header is read first; the notepad read is skipped
        // if that fails.
        int32_t r = session.Run("Reading the notepad failed.",
                                [&] { return session.Link().QKReadLoggerHeader(header); });
        TLoggerNotepad pad{};
        if (r == crOK)
            r = session.Run("Reading the notepad failed.",
                            [&] { return session.Link().ReadNotepad(number, pad, header); });
        if (r != crOK)
            return session.Fail(ctx, "reading the notepad failed", r, session.Link().LastErrorText());
        const QStringList lines = LinesFromNotepad(pad);
        if (out) {
            QString error;
            if (!platform::WriteTextLines(*out, lines, &error)) {
                ctx.err << "tarvik-cli: " << error << "\n";
                return kExitBadInput;
            }
        } else {
            for (const QString& l : lines)
                ctx.out << l << "\n";
        }
        return kExitOk;
    }
    if (sub == "write") {
        if (ctx.args.size() != 1)
            return UsageError(ctx, "usage: notepad write FILE [--number N]");
        QStringList lines;
        QString error;
        if (!platform::ReadTextLines(ctx.args[0], lines, &error)) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        LinkSession session;
        if (const int rc = session.Open(ctx); rc != kExitOk)
            return rc;
        auto& link = session.Link();
        // Cancelling is off for both the write and the flash copy, and it is switched back on
        // before the result is checked, so a failure still restores it.
        link.SetCommunicationCanBeCancelled(false);
        const link::TLoggerNotepad pad = workflows::NotepadFromText(lines);
        int32_t r =
            session.Run("Writing the notepad failed.", [&] { return link.WriteNotepad(number, pad); });
        // The copy to flash runs only after the notepad write succeeded.
        if (r == crOK)
            r = session.Run("Writing the notepad failed.", [&] { return link.CopyNotepadToNVFlashOnCPU(); });
        link.SetCommunicationCanBeCancelled(true);
        if (r != crOK)
            return session.Fail(ctx, "writing the notepad failed", r, link.LastErrorText());
        ctx.out << "Notepad " << number << " written.\n";
        return kExitOk;
    }
    return UsageError(ctx, "notepad takes read or write");
}

int RunAdminNotepad(CliContext& ctx) {
    if (ctx.args.isEmpty())
        return UsageError(ctx, "usage: admin-notepad read|write|clear ...");
    const QString sub = ctx.args.takeFirst();
    // --block-size may appear in any position after the subcommand. It defaults to
    // kDefaultAdminNotepadBlockSize and must be 1 to 252.
    int blockSize = workflows::kDefaultAdminNotepadBlockSize;
    if (const auto b = TakeOption(ctx.args, "block-size")) {
        bool ok = false;
        blockSize = b->toInt(&ok);
        if (!ok || blockSize < 1 || blockSize > 252)
            return UsageError(ctx, "--block-size must be 1 to 252");
    }
    QStringList textLines, logLines;
    if (sub == "read") {
        if (!ctx.args.isEmpty())
            return UsageError(ctx, "usage: admin-notepad read [--block-size N]");
    } else if (sub == "write") {
        const auto textFile = TakeOption(ctx.args, "text");
        const auto logFile = TakeOption(ctx.args, "log");
        // write needs --text, --log or both; the part that is not given stays an empty list.
        if (!ctx.args.isEmpty() || (!textFile && !logFile))
            return UsageError(ctx, "usage: admin-notepad write [--text FILE] [--log FILE] [--block-size N]");
        QString error;
        if ((textFile && !platform::ReadTextLines(*textFile, textLines, &error)) ||
            (logFile && !platform::ReadTextLines(*logFile, logLines, &error))) {
            ctx.err << "tarvik-cli: " << error << "\n";
            return kExitBadInput;
        }
        // Refused before a logger is called: it could never fit.
        const QString tooBig =
            workflows::AdminNotepadSizeError(workflows::JoinAdminNotepadLines(textLines).size(),
                                             workflows::JoinAdminNotepadLines(logLines).size());
        if (!tooBig.isEmpty()) {
            ctx.err << tooBig << "\n";
            return kExitBadInput;
        }
    } else if (sub == "clear") {
        if (!ctx.args.isEmpty())
            return UsageError(ctx, "usage: admin-notepad clear");
    } else {
        return UsageError(ctx, "admin-notepad takes read, write or clear");
    }

    CliLinkWorkflow run(ctx);
    if (const int rc = run.Open(); rc != kExitOk)
        return rc;
    auto& w = run.Context();
    // Only read, write and clear get here, since any other subcommand returned a usage error
    // above.
    if (sub == "read") {
        QByteArray text, log;
        if (!workflows::ReadAdminNotepadFromLogger(w, blockSize, text, log))
            return run.Failed("reading the admin notepad failed");
        // The bytes are shown as Latin-1. A newline is added after a part that does not end in
        // one, so the [Log] heading and the end of the output each start on their own line.
        ctx.out << "[Text]\n" << QString::fromLatin1(text);
        if (!text.isEmpty() && !text.endsWith('\n'))
            ctx.out << "\n";
        ctx.out << "[Log]\n" << QString::fromLatin1(log);
        if (!log.isEmpty() && !log.endsWith('\n'))
            ctx.out << "\n";
        return kExitOk;
    }
    if (sub == "write") {
        if (!workflows::WriteAdminNotepadToLogger(w, blockSize, textLines, logLines, true))
            return run.Failed("writing the admin notepad failed");
        // The sizes printed are those of the joined lines, the same measure used for the size
        // check before the port was opened.
        ctx.out << "Admin notepad written (" << workflows::JoinAdminNotepadLines(textLines).size()
                << " bytes of text, " << workflows::JoinAdminNotepadLines(logLines).size() << " of log).\n";
        return kExitOk;
    }
    // Only clear reaches this point.
    if (!workflows::ClearAdminNotepadInLogger(w, true))
        return run.Failed("clearing the admin notepad failed");
    ctx.out << "Admin notepad cleared.\n";
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "raw-download", "download the logger memory into a raw file",
    "tarvik-cli [--address ADDR] raw-download --out FILE.raw [--previous FILE.raw] [--no-fallback]\n\n"
    "Downloads the current sector completely, or with --previous only what was recorded since that\n"
    "download (a backload). A refused backload (memory reset or changed data) is reported and a\n"
    "complete download follows unless --no-fallback is given. When the download fails part way the\n"
    "part read so far is still written, with header pointers that match it, and the exit code is 3.",
    RunRawDownload);
TARVIK_CLI_COMMAND(
    "sector", "select the memory sector of a second-generation logger",
    "tarvik-cli [--address ADDR] sector N\n\nSelects sector N (from 1) for the following memory reads.",
    RunSector);
TARVIK_CLI_COMMAND(
    "dat", "extract or send the logger configuration as DAT text",
    "tarvik-cli [--address ADDR] dat extract --out FILE.dat\n"
    "tarvik-cli [--address ADDR] dat send FILE.dat --number N --description TEXT [--restart]\n\n"
    "extract reads the 160-byte header and saves its configuration lines; send writes the logger\n"
    "number (1-255), description (padded or cut to 11 characters) and configuration (48 or 64 lines\n"
    "of numbers 0-255), the advanced send of the programming page. --restart restarts the logger\n"
    "afterwards (asked first; answer on a terminal or give --yes). The program command writes,\n"
    "restarts and checks the configuration read back.",
    RunDat);
TARVIK_CLI_COMMAND(
    "notepad", "read or write the logger's notepad text (the notepad page), or one notepad as 16 lines of 32",
    "tarvik-cli [--address ADDR] [--yes] notepad read [--out FILE]\n"
    "tarvik-cli [--address ADDR] [--yes] notepad write FILE [--force]\n"
    "tarvik-cli [--address ADDR] notepad read --number N [--out FILE]\n"
    "tarvik-cli [--address ADDR] notepad write FILE --number N\n\n"
    "Without --number, as the notepad page does it: read shows notepad 0 (of the current sector) as one\n"
    "trimmed text, or \"[Sensor Data]\" when it holds a sensor format; write asks before overwriting the\n"
    "notepad (--force or --yes answers yes; without a terminal the answer is no), writes FILE as 16 lines\n"
    "of 32 characters and copies the notepad into the logger's flash.\n"
    "With --number, notepad N itself: read prints 16 lines of 32 characters, write writes them without a\n"
    "question. A line longer than 32 characters pushes the following lines along; text beyond 512 bytes\n"
    "is lost.",
    RunNotepad);
TARVIK_CLI_COMMAND(
    "admin-notepad", "read, write or clear the admin notepad text and log",
    "tarvik-cli [--address ADDR] admin-notepad read [--block-size N]\n"
    "tarvik-cli [--address ADDR] [--yes] admin-notepad write [--text FILE] [--log FILE] [--block-size N]\n"
    "tarvik-cli [--address ADDR] [--yes] admin-notepad clear\n\n"
    "The admin notepad of second-generation loggers holds a text from the bottom and a log from\n"
    "the top of its 64 KB; writing clears it first. Writing and clearing ask first (answer on a\n"
    "terminal, or give --yes; without a terminal the answer is no). Block sizes default to 16.",
    RunAdminNotepad);

} // namespace tarvik::cli
