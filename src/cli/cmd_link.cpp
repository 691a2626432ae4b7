// Commands that talk to a first-generation logger: header, clock, restart, aux; and the port list.
#include "Command.h"
#include "LinkSession.h"

#include "link/KanoRecords.h"
#include "link/LoggerHeader.h"
#include "platform/SerialPort.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace tarvik::cli {

using namespace tarvik::link;

// Implements the ports, header and clock commands. Each command is registered through
// TARVIK_CLI_COMMAND with its help text and run function. Each run function first takes its flags
// and options out of ctx.args and rejects any leftover argument with a usage error, before any
// port is opened. Header and clock then open a LinkSession and pass each logger call through
// session.Run with a failure message; a result other than crOK ends the command through
// session.Fail. Output is indented JSON or plain text. Setting the clock runs RunSetClockSequence
// first, and only afterwards is a new session opened to read the clock back.
int RunSetClockSequence(CliContext& ctx, const QDateTime& target, std::optional<QTime> next, bool print);

namespace {

// Prints one "key: value" line per top-level key, in the object's key order. Nested arrays and
// objects are written as compact JSON on that same line. Numbers use up to 15 significant digits,
// so 160.0 prints as 160 and 3.5 as 3.5.
void PrintJsonAsText(QTextStream& out, const QJsonObject& o) {
    for (auto it = o.begin(); it != o.end(); ++it) {
        QString value;
        const QJsonValue v = it.value();
        if (v.isArray() || v.isObject()) {
            value =
                QString::fromUtf8(v.isArray() ? QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact)
                                              : QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        } else if (v.isBool()) {
            value = v.toBool() ? "true" : "false";
        } else if (v.isDouble()) {
            value = QString::number(v.toDouble(), 'g', 15);
        } else {
            // Strings land here, and so do null values, which toString turns into an empty value
            // after the colon.
            value = v.toString();
        }
        out << it.key() << ": " << value << "\n";
    }
}

// Only lists the names from AvailableSerialPorts, one per line; no logger is contacted, so no
// session is opened.
int RunPorts(CliContext& ctx) {
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "ports takes no arguments");
    for (const QString& p : platform::AvailableSerialPorts())
        ctx.out << p << "\n";
    return kExitOk;
}

// Flags may come in any order. --primary switches to the first-generation primary header and its
// own decoder instead of the full logger header.
int RunHeader(CliContext& ctx) {
    const bool json = TakeFlag(ctx.args, "json");
    const bool refresh = TakeFlag(ctx.args, "refresh");
    const bool primaryOnly = TakeFlag(ctx.args, "primary");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "unexpected argument " + ctx.args.first());
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    auto& link = session.Link();
    // The refresh has to come before the read so the decoded readings are current; a failed
    // refresh stops the command before any header is read.
    if (refresh) {
        const int32_t r =
            session.Run("Refreshing the readings failed.", [&] { return link.UpdateHeaderReadings(); });
        if (r != crOK)
            return session.Fail(ctx, "refreshing the readings failed", r, link.LastErrorText());
    }
    QJsonObject o;
    if (primaryOnly) {
        TKanoPrimaryHeader header{};
        const int32_t r =
            session.Run("Reading the header failed.", [&] { return link.ReadPrimaryHeader(header); });
        if (r != crOK)
            return session.Fail(ctx, "reading the header failed", r, link.LastErrorText());
        o = ToJson(DecodePrimaryHeader(header));
    } else {
        TLoggerHeader header{};
        const int32_t r =
            session.Run("Reading the header failed.", [&] { return link.QKReadLoggerHeader(header); });
        if (r != crOK)
            return session.Fail(ctx, "reading the header failed", r, link.LastErrorText());
        o = ToJson(QKDecodeLoggerHeader(header));
    }
    // Both header kinds end up as one JSON object, so --json and the text form work the same way
    // for either.
    if (json)
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    else
        PrintJsonAsText(ctx.out, o);
    return kExitOk;
}

// The logger keeps a two-digit year: 80 to 99 map to 1980-1999 and 0 to 79 map to 2000-2079. For
// example, Year 95 gives 1995 and Year 5 gives 2005. The QDateTime is built even when the fields
// are no real date (Month 13, say), so callers must check *valid.
QDateTime ClockToDateTime(const TKanoDateTime& t, bool* valid) {
    const int year = t.Year >= 80 ? 1900 + t.Year : 2000 + t.Year;
    const QDate date(year, t.Month, t.Day);
    const QTime time(t.Hour, t.Min, t.Sec);
    *valid = date.isValid() && time.isValid();
    return QDateTime(date, time);
}

int RunClock(CliContext& ctx) {
    const bool json = TakeFlag(ctx.args, "json");
    const auto set = TakeOption(ctx.args, "set");
    if (!ctx.args.isEmpty())
        return UsageError(ctx, "unexpected argument " + ctx.args.first());
    QDateTime target;
    if (set) {
        if (*set == "now") {
            target = QDateTime::currentDateTime();
        } else {
            // ISODate parsing also accepts shorter or longer forms, such as a date alone.
            // Requiring exactly 19 characters limits --set to YYYY-MM-DDTHH:MM:SS.
            target = QDateTime::fromString(*set, Qt::ISODate);
            if (!target.isValid() || set->size() != 19)
                return UsageError(ctx, "--set takes now or YYYY-MM-DDTHH:MM:SS, not " + *set);
        }
        // The same range as the two-digit year mapping in ClockToDateTime, so any accepted year
        // reads back unchanged; "now" is checked as well.
        if (target.date().year() < 1980 || target.date().year() > 2079)
            return UsageError(ctx, "the logger clock holds years 1980 to 2079 only");
    }
    // Setting the clock is the set-clock sequence: the memory restarts with the new time.
    if (set) {
        // No next-recording time is given and printing is off. A failing sequence returns its code
        // as is, and the clock is then not read back.
        if (const int rc = RunSetClockSequence(ctx, target, std::nullopt, false); rc != kExitOk)
            return rc;
    }
    // A fresh session reads the clock, also after setting it, so what is printed is what the
    // logger reports.
    LinkSession session;
    if (const int rc = session.Open(ctx); rc != kExitOk)
        return rc;
    auto& link = session.Link();
    TKanoDateTime t{};
    const int32_t r = session.Run("Reading the clock failed.", [&] { return link.GetKanoDateTime(t); });
    if (r != crOK)
        return session.Fail(ctx, "reading the clock failed", r, link.LastErrorText());
    bool valid = false;
    const QDateTime dt = ClockToDateTime(t, &valid);
    // Each field is padded to two digits, e.g. 7, 5 and 0 give 07:05:00.
    const QString next = QString("%1:%2:%3")
                             .arg(t.NextRecHour, 2, 10, QChar('0'))
                             .arg(t.NextRecMin, 2, 10, QChar('0'))
                             .arg(t.NextRecSec, 2, 10, QChar('0'));
    if (json) {
        // The raw fields are always included; DateTime is an empty string when Valid is false.
        QJsonObject o{{"Year", t.Year},
                      {"Month", t.Month},
                      {"Day", t.Day},
                      {"DayOfWeek", t.DayOfWeek},
                      {"NextRecHour", t.NextRecHour},
                      {"Hour", t.Hour},
                      {"NextRecMin", t.NextRecMin},
                      {"Min", t.Min},
                      {"NextRecSec", t.NextRecSec},
                      {"Sec", t.Sec},
                      {"Valid", valid},
                      {"DateTime", valid ? dt.toString("yyyy-MM-ddTHH:mm:ss") : QString()},
                      {"NextRecording", next}};
        ctx.out << QJsonDocument(o).toJson(QJsonDocument::Indented);
    } else if (valid) {
        ctx.out << dt.toString("yyyy-MM-dd HH:mm:ss") << " (next recording " << next << ")\n";
    } else {
        // A clock that is not a date still exits with kExitOk; the raw fields are shown so the
        // stored values can be seen.
        ctx.out << QString(
                       "The logger clock holds values that are not a date: Year=%1 Month=%2 Day=%3 Hour=%4 "
                       "Min=%5 Sec=%6\n")
                       .arg(t.Year)
                       .arg(t.Month)
                       .arg(t.Day)
                       .arg(t.Hour)
                       .arg(t.Min)
                       .arg(t.Sec);
    }
    return kExitOk;
}

} // namespace

TARVIK_CLI_COMMAND(
    "ports", "list the serial ports of this computer",
    "tarvik-cli ports\n\nLists the serial ports, stable /dev/serial/by-id names where they exist.\n"
    "Pseudo-terminals are not listed; give them with --address /dev/pts/N.",
    RunPorts);
TARVIK_CLI_COMMAND(
    "header", "read and decode the logger header",
    "tarvik-cli [--address ADDR] header [--json] [--refresh] [--primary]\n\n"
    "Reads the 160-byte logger header and prints it decoded (model, versions, sectors, channels,\n"
    "pointers, readings). --json prints one JSON object whose keys are the decoded field names.\n"
    "--refresh asks the logger to take fresh readings first. --primary reads and decodes only the\n"
    "81-byte primary header of a first-generation logger.",
    RunHeader);
TARVIK_CLI_COMMAND(
    "clock", "read or set the logger clock",
    "tarvik-cli [--address ADDR] clock [--json] [--set now|YYYY-MM-DDTHH:MM:SS]\n\n"
    "Reads the logger clock; with --set runs the set-clock sequence first (the clock is written, the\n"
    "memory restarted after the question; answer on a terminal or give --yes) and then reads it back.",
    RunClock);

} // namespace tarvik::cli
