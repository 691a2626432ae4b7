#include "SimOptions.h"

#include "SimModels.h"

#include <QCommandLineParser>

#include <limits>

namespace tarvik::sim {

namespace {

// A first-generation logger repeats its ready star about every 225 ms while idle; the link sizes its star
// allowance on high-latency channels by that rhythm.
constexpr int kDefaultReadyStarIntervalMs = 225;

QString ModelList() {
    QStringList lines;
    for (const SimModel& m : SimModels())
        lines << QStringLiteral("  %1  %2").arg(m.name, -9).arg(m.summary);
    for (const QString& m : PlannedSimModels())
        lines << QStringLiteral("  %1  second-generation logger (not available yet)").arg(m, -9);
    return lines.join('\n');
}

struct Reader {
    const QCommandLineParser& parser;
    QString error;

    bool fail(const QString& text) {
        if (error.isEmpty())
            error = text;
        return false;
    }
    bool integer(const QString& name, qint64 min, qint64 max, qint64& out) {
        if (!parser.isSet(name))
            return true;
        bool ok = false;
        const qint64 v = parser.value(name).toLongLong(&ok);
        if (!ok || v < min || v > max)
            return fail(QStringLiteral("--%1 needs a whole number from %2 to %3, not '%4'")
                            .arg(name)
                            .arg(min)
                            .arg(max)
                            .arg(parser.value(name)));
        out = v;
        return true;
    }
    bool probability(const QString& name, double& out) {
        if (!parser.isSet(name))
            return true;
        bool ok = false;
        const double v = parser.value(name).toDouble(&ok);
        if (!ok || !(v >= 0.0 && v <= 1.0))
            return fail(QStringLiteral("--%1 needs a probability from 0 to 1, not '%2'")
                            .arg(name, parser.value(name)));
        out = v;
        return true;
    }
};

} // namespace

ParseResult ParseSimArguments(const QStringList& arguments) {
    QCommandLineParser parser;
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral(
            "A simulated environmental data logger for training, demonstrations and tests.\n"
            "Prints \"PTY /dev/pts/N\" or \"LISTEN 127.0.0.1:PORT\" as its first line, then serves\n"
            "until it is stopped (SIGTERM or SIGINT).\n\nModels:\n") +
        ModelList());
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    const QList<QCommandLineOption> options = {
        {QStringLiteral("model"), QStringLiteral("Logger model (default gen1; see Models)."),
         QStringLiteral("NAME")},
        {QStringLiteral("pty"),
         QStringLiteral("Serve on a new pseudo-terminal; clients open the printed /dev/pts/N.")},
        {QStringLiteral("tcp"),
         QStringLiteral("Serve raw logger bytes over TCP on 127.0.0.1:PORT (0 picks a free port)."),
         QStringLiteral("PORT")},
        {QStringLiteral("packet"),
         QStringLiteral("Serve as a packet relay (CRC-checked request and reply packets) on 127.0.0.1:PORT "
                        "(0 picks a free port). The logger then ends every multi-byte reply with '*'."),
         QStringLiteral("PORT")},
        {QStringLiteral("logger-number"), QStringLiteral("Logger number in the header, 0-255 (default 1)."),
         QStringLiteral("N")},
        {QStringLiteral("description"),
         QStringLiteral("Description in the header, up to 11 characters (default \"TARVIK SIM\")."),
         QStringLiteral("TEXT")},
        {QStringLiteral("clock"),
         QStringLiteral("Start the logger clock at this time (YYYY-MM-DDTHH:MM:SS; default the computer's)."),
         QStringLiteral("TIME")},
        {QStringLiteral("seed"),
         QStringLiteral("Seed of the simulated readings and of every fault (default 1)."),
         QStringLiteral("N")},
        {QStringLiteral("flip-rate"), QStringLiteral("Probability that a reply byte gets one bit flipped."),
         QStringLiteral("P")},
        {QStringLiteral("stray-rate"),
         QStringLiteral("Probability that 1-4 stray bytes (never '*' or '?') precede a reply."),
         QStringLiteral("P")},
        {QStringLiteral("question-rate"),
         QStringLiteral("Probability that a command is answered '?' instead of executed."),
         QStringLiteral("P")},
        {QStringLiteral("drop-rate"),
         QStringLiteral("Probability that a command is lost: no action, no reply."), QStringLiteral("P")},
        {QStringLiteral("silent"), QStringLiteral("Never answer (a logger that is off or disconnected).")},
        {QStringLiteral("delay"), QStringLiteral("Wait this many milliseconds before every reply."),
         QStringLiteral("MS")},
        {QStringLiteral("baud"),
         QStringLiteral(
             "Pace the line at this speed: 11 bits per byte, for the command received and the reply sent "
             "(default: no pacing)."),
         QStringLiteral("N")},
        {QStringLiteral("ready-star-interval"),
         QStringLiteral(
             "Send a ready '*' after this many idle milliseconds, since a pseudo-terminal has no RTS line to "
             "announce readiness (default 225 for first-generation models; 0 turns it off)."),
         QStringLiteral("MS")},
        {QStringLiteral("leading-stars"),
         QStringLiteral("Send this many '*' before every reply (default 0)."), QStringLiteral("N")},
        {QStringLiteral("trailing-star"), QStringLiteral("Send a '*' after every reply.")},
        {QStringLiteral("image"),
         QStringLiteral("Serve the logger memory from a saved image (not supported yet)."),
         QStringLiteral("FILE")},
        {QStringLiteral("trace"),
         QStringLiteral("Log every command and reply in hexadecimal on standard error.")},
    };
    parser.addOptions(options);

    ParseResult result;
    if (!parser.parse(QStringList{QStringLiteral("tarvik-sim")} + arguments)) {
        result.outcome = ParseResult::Error;
        result.text = parser.errorText();
        return result;
    }
    if (parser.isSet(help)) {
        result.outcome = ParseResult::Help;
        result.text = parser.helpText();
        return result;
    }
    auto error = [&result](const QString& text) {
        result.outcome = ParseResult::Error;
        result.text = text;
        return result;
    };
    if (!parser.positionalArguments().isEmpty())
        return error(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimOptions& o = result.options;
    if (parser.isSet("model"))
        o.model = parser.value("model");
    const SimModel* model = FindSimModel(o.model);
    if (!model) {
        if (PlannedSimModels().contains(o.model))
            return error(
                QStringLiteral("model '%1' is not available yet; available: gen1, gen1-mux").arg(o.model));
        return error(QStringLiteral("unknown model '%1'; available: gen1, gen1-mux").arg(o.model));
    }

    const int transports = int(parser.isSet("pty")) + int(parser.isSet("tcp")) + int(parser.isSet("packet"));
    if (transports != 1)
        return error(QStringLiteral("give exactly one of --pty, --tcp PORT and --packet PORT"));

    Reader read{parser, {}};
    qint64 port = 0, number = o.logger.loggerNumber, delay = 0, baud = 0, stars = 0;
    qint64 readyStar = model->generation == 1 ? kDefaultReadyStarIntervalMs : 0;
    qint64 seed = 1;
    read.integer("tcp", 0, 65535, port);
    read.integer("packet", 0, 65535, port);
    read.integer("logger-number", 0, 255, number);
    read.integer("seed", 0, std::numeric_limits<qint64>::max(), seed);
    read.integer("delay", 0, 600000, delay);
    read.integer("baud", 1, 10000000, baud);
    read.integer("ready-star-interval", 0, 3600000, readyStar);
    read.integer("leading-stars", 0, 64, stars);
    read.probability("flip-rate", o.line.faults.flipRate);
    read.probability("stray-rate", o.line.faults.strayRate);
    read.probability("question-rate", o.line.faults.questionRate);
    read.probability("drop-rate", o.line.faults.dropRate);
    if (!read.error.isEmpty())
        return error(read.error);

    o.transport = parser.isSet("pty")   ? TransportKind::Pty
                  : parser.isSet("tcp") ? TransportKind::Tcp
                                        : TransportKind::Packet;
    o.port = static_cast<quint16>(port);
    o.logger.loggerNumber = static_cast<int>(number);
    o.logger.seed = static_cast<uint64_t>(seed);
    o.line.delayMs = static_cast<int>(delay);
    o.line.baud = static_cast<int>(baud);
    o.line.readyStarIntervalMs = static_cast<int>(readyStar);
    o.line.faults.leadingStars = static_cast<int>(stars);
    o.line.faults.trailingStar = parser.isSet("trailing-star");
    o.line.silent = parser.isSet("silent");
    o.trace = parser.isSet("trace");

    if (parser.isSet("description")) {
        const QString d = parser.value("description");
        if (d.size() > 11)
            return error(QStringLiteral("--description holds at most 11 characters, '%1' has %2")
                             .arg(d)
                             .arg(d.size()));
        for (const QChar c : d)
            if (c.unicode() < 32 || c.unicode() > 255)
                return error(QStringLiteral("--description takes printable single-byte characters only"));
        o.logger.description = d;
    }
    if (parser.isSet("clock")) {
        const QDateTime t = QDateTime::fromString(parser.value("clock"), Qt::ISODate);
        if (!t.isValid() || t.date().year() < 1969 || t.date().year() > 2068)
            return error(
                QStringLiteral("--clock needs a time YYYY-MM-DDTHH:MM:SS between 1969 and 2068, not '%1'")
                    .arg(parser.value("clock")));
        o.logger.startTime = t;
    }
    if (parser.isSet("image")) {
        o.image = parser.value("image");
        return error(
            QStringLiteral("--image is not supported yet: the simulated logger has no memory image"));
    }
    // Behind a packet relay the link waits for a first-generation reply and a trailing '*'.
    if (o.transport == TransportKind::Packet && model->generation == 1)
        o.line.faults.trailingStarAfterRecords = true;
    return result;
}

} // namespace tarvik::sim
