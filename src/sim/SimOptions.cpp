/*
 * Turns the simulator's command line into SimOptions, or into a help or error result.
 * ParseSimArguments() declares every option on a QCommandLineParser and then validates in a fixed
 * order. An image is loaded before the model is checked, because the image decides the model; the
 * model comes before the format and the ready-star default, which depend on it. Numbers and
 * probabilities go through a Reader that keeps only the first error of each batch. Then come the
 * configuration details, the rules that link options, and the final assignments, and parsing stops
 * at the first error reported.
 */
#include "SimOptions.h"

#include "SimModels.h"

#include "FormatSignals.h"
#include "LoggerImage.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <limits>

namespace tarvik::sim {

namespace {

// A first-generation logger repeats its ready star about every 225 ms while idle; the link sizes its star
// allowance on high-latency channels by that rhythm.
constexpr int kDefaultReadyStarIntervalMs = 225;

// Each row left-aligns the model name in 9 columns, so "rb" is followed by seven spaces and then
// its summary.
QString ModelList() {
    QStringList lines;
    for (const SimModel& m : SimModels())
        lines << QStringLiteral("  %1  %2").arg(m.name, -9).arg(m.summary);
    return lines.join('\n');
}

// Reads optional numeric options: an unset option leaves out untouched, so callers put the default
// in out before reading.
struct Reader {
    const QCommandLineParser& parser;
    QString error;

    bool fail(const QString& text) {
        // Keeps only the first failure, so a batch of reads reports the earliest bad option in
        // call order, while later reads still run.
        if (error.isEmpty())
            error = text;
        return false;
    }
    bool integer(const QString& name, qint64 min, qint64 max, qint64& out) {
        if (!parser.isSet(name))
            return true;
        bool ok = false;
        const qint64 v = parser.value(name).toLongLong(&ok);
        // toLongLong fails on text that is not a number or does not fit qint64; the range is
        // inclusive, so --logger-number 256 fails against 0 to 255 and out keeps its default.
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
        // The negated range test also rejects a NaN, which fails both comparisons.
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
    // Single-dash words such as -model are read as long options rather than as bundles of
    // one-letter flags.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.setApplicationDescription(
        QStringLiteral(
            "A simulated environmental data logger for training, demonstrations and tests.\n"
            "Prints \"PTY /dev/pts/N\" or \"LISTEN 127.0.0.1:PORT\" as its first line, then serves\n"
            "until it is stopped (SIGTERM or SIGINT). Without --pty, --tcp or --packet it only writes the\n"
            "files --save-image, --save-raw and --save-truth ask for, and exits.\n\nModels:\n") +
        ModelList());
    // Kept as its own object so the check for help below can test it directly.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Show this help."));
    parser.addOption(help);
    // An entry with a third string takes a value named by that string; an entry with two strings
    // is a plain flag.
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
         QStringLiteral("Probability that stray bytes (never '*' or '?') precede a reply."),
         QStringLiteral("P")},
        {QStringLiteral("stray-max"),
         QStringLiteral("Stray bytes in front of a reply number 1 to N, evenly drawn (default 4)."),
         QStringLiteral("N")},
        {QStringLiteral("question-rate"),
         QStringLiteral("Probability that a command is answered '?' instead of executed."),
         QStringLiteral("P")},
        {QStringLiteral("drop-rate"),
         QStringLiteral("Probability that a command is lost: no action, no reply."), QStringLiteral("P")},
        {QStringLiteral("fall-silent-after"),
         QStringLiteral("Answer this many commands, then none (a logger that stops answering mid-download)."),
         QStringLiteral("N")},
        {QStringLiteral("silent"), QStringLiteral("Never answer (a logger that is off or disconnected).")},
        {QStringLiteral("fall-silent-after-reads"),
         QStringLiteral(
             "Stop answering after this many memory reads (a logger lost part way through a download)."),
         QStringLiteral("N")},
        {QStringLiteral("fall-silent-after-updates"),
         QStringLiteral(
             "Stop answering after this many readings updates (a logger lost during live monitoring)."),
         QStringLiteral("N")},
        {QStringLiteral("silent-commands"),
         QStringLiteral("With --fall-silent-after-reads or --fall-silent-after-updates: lose only this many "
                        "commands, then answer again (a burst)."),
         QStringLiteral("N")},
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
        {QStringLiteral("format"),
         QStringLiteral(
             "Record plausible readings for this sensor format (.sff): each channel's voltage is the "
             "inverse of its sensor's curve for a field-like value (default: the model's shipped format)."),
         QStringLiteral("FILE")},
        {QStringLiteral("store-format"),
         QStringLiteral("Keep the sensor format in the logger's notepads, as the program stores it.")},
        {QStringLiteral("image"),
         QStringLiteral(
             "Load a saved logger (header, clock, every sector, notepads, admin notepad) instead of "
             "generating one; the model comes from the image."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-image"),
         QStringLiteral("Write the logger as an image file at start-up and again when stopped."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-raw"),
         QStringLiteral(
             "Write the raw download text of the current sector, as a complete download gives it."),
         QStringLiteral("FILE")},
        {QStringLiteral("save-truth"),
         QStringLiteral("Write what was recorded (time, kind, bank and raw reading of every record) as CSV."),
         QStringLiteral("FILE")},
        {QStringLiteral("records"),
         QStringLiteral(
             "Wake-ups recorded before serving (default 500); with --image, wake-ups recorded after the "
             "image's last one (default none)."),
         QStringLiteral("N")},
        {QStringLiteral("record-interval"), QStringLiteral("Recording interval HH:MM:SS (default 00:15:00)."),
         QStringLiteral("TIME")},
        {QStringLiteral("start"),
         QStringLiteral(
             "Time of the first record, YYYY-MM-DDTHH:MM:SS (default: so that the records end at the "
             "logger clock)."),
         QStringLiteral("TIME")},
        {QStringLiteral("memory-size"),
         QStringLiteral("Recording memory per sector (MaxRAM) in bytes, a multiple of 256 from 1024 to 65536 "
                        "(default 65024 first generation, 63488 second)."),
         QStringLiteral("BYTES")},
        {QStringLiteral("sectors"),
         QStringLiteral(
             "Second generation: sectors of 64 KB, 1-255 (default 1); recording uses all but the last."),
         QStringLiteral("N")},
        {QStringLiteral("firmware"),
         QStringLiteral(
             "Second generation: firmware MAJOR.MINOR[.RELEASE] (default 4.2.17); above 4.1 the start "
             "stamp carries the year."),
         QStringLiteral("VERSION")},
        {QStringLiteral("double-precision"), QStringLiteral("16-bit analog readings (the default).")},
        {QStringLiteral("single-precision"), QStringLiteral("8-bit analog readings.")},
        {QStringLiteral("channels"),
         QStringLiteral("Active analog channels, for example 1-4,7 (default all of the model's)."),
         QStringLiteral("LIST")},
        {QStringLiteral("accumulators"),
         QStringLiteral("Active accumulators 1-7, for example 1,2 (default none)."), QStringLiteral("LIST")},
        {QStringLiteral("strobe-bytes"),
         QStringLiteral("Record a strobe count of 1, 2 or 4 bytes (default none)."), QStringLiteral("N")},
        {QStringLiteral("parallels"), QStringLiteral("Record the parallel input status byte.")},
        {QStringLiteral("min-max-avg"),
         QStringLiteral("Record minimum, maximum and average records, one of each per day unless "
                        "--min-max-avg-count says otherwise.")},
        {QStringLiteral("min-max-avg-count"), QStringLiteral("Records per minimum/maximum/average period."),
         QStringLiteral("N")},
        {QStringLiteral("mode"), QStringLiteral("Recording mode: timed (default), exception or snapshot."),
         QStringLiteral("MODE")},
        {QStringLiteral("power-cuts"),
         QStringLiteral("Power interruptions among the recorded wake-ups (default 0)."), QStringLiteral("N")},
        {QStringLiteral("main-battery"),
         QStringLiteral("Main battery voltage about which it swings over the day, 0 to 22 (default 12)."),
         QStringLiteral("VOLTS")},
        {QStringLiteral("wrap"),
         QStringLiteral("Record until the memory has wrapped, so the oldest data are overwritten.")},
        {QStringLiteral("stop-on-full"), QStringLiteral("Stop recording when the memory is full.")},
        {QStringLiteral("ignore-config-writes"),
         QStringLiteral(
             "Acknowledge configuration writes without keeping them (a faulty configuration memory).")},
        {QStringLiteral("ignore-header-writes"),
         QStringLiteral("Acknowledge every header write without keeping it, logger number and description "
                        "included.")},
        {QStringLiteral("live-record-ms"),
         QStringLiteral("While serving, record one more wake-up every N ms of real time (default 0, never)."),
         QStringLiteral("N")},
        {QStringLiteral("trace"),
         QStringLiteral("Log every command and reply in hexadecimal on standard error.")},
        {QStringLiteral("radio"),
         QStringLiteral(
             "Answer as a sleeping MaxStream radio on the transport: \"%%%\", \"ATFH\" and \"ATCN\" "
             "wake it, then the logger answers through it.")},
        {QStringLiteral("cell-sim"),
         QStringLiteral(
             "With --packet: the SIM number the cell modem reports (default 89014103211118510720)."),
         QStringLiteral("TEXT")},
        {QStringLiteral("cell-signal"),
         QStringLiteral("With --packet: the cell modem's signal strength in -dB, 0-255 (default 85)."),
         QStringLiteral("N")},
        {QStringLiteral("cell-battery-mv"),
         QStringLiteral("With --packet: the cell modem's battery voltage in millivolts (default 4200)."),
         QStringLiteral("MV")},
        {QStringLiteral("cell-bad-crc"),
         QStringLiteral("With --packet: the first N cell modem replies carry a wrong CRC (default 0)."),
         QStringLiteral("N")},
        {QStringLiteral("modem"),
         QStringLiteral("Answer as a Hayes modem on the transport: AT commands, ATDT connects the call "
                        "(\"CONNECT 9600\") to the logger until the +++ escape and ATH.")},
    };
    parser.addOptions(options);

    ParseResult result;
    // A program name is put first because the parser takes the first element as that; unknown
    // options and options missing their value fail here.
    if (!parser.parse(QStringList{QStringLiteral("tarvik-sim")} + arguments)) {
        result.outcome = ParseResult::Error;
        result.text = parser.errorText();
        return result;
    }
    // Help is answered before any other check, even with a bad model or no transport.
    if (parser.isSet(help)) {
        result.outcome = ParseResult::Help;
        result.text = parser.helpText();
        return result;
    }
    // Marks result as an error and returns a copy of it, so every check below can end with return
    // error(...).
    auto error = [&result](const QString& text) {
        result.outcome = ParseResult::Error;
        result.text = text;
        return result;
    };
    // Positional arguments are not accepted; the message names the first one.
    if (!parser.positionalArguments().isEmpty())
        return error(QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().first()));

    SimOptions& o = result.options;
    if (parser.isSet("model"))
        o.model = parser.value("model");
    // The image is loaded during parsing, so a missing or unreadable file fails here; its model
    // replaces the default, and an explicit --model has to name the same model.
    if (parser.isSet("image")) {
        o.image = parser.value("image");
        auto image = std::make_shared<LoggerImage>();
        QString why;
        if (!LoadLoggerImage(o.image, *image, why))
            return error(why);
        if (parser.isSet("model") && o.model != image->model)
            return error(QStringLiteral("--model %1 does not match the image %2, which holds a %3 logger")
                             .arg(o.model, o.image, image->model));
        o.model = image->model;
        o.logger.image = image;
    }
    // Looked up after the image, so a model taken from an image is checked against the table as
    // well.
    const SimModel* model = FindSimModel(o.model);
    if (!model)
        return error(QStringLiteral("unknown model '%1'; available: gen1, gen1-mux, rb, vd").arg(o.model));

    {
        const bool given = parser.isSet("format");
        // Without --format the model's shipped format is tried; failing to load it is an error
        // only when the file was named or --store-format needs it, and otherwise formatSignals is
        // left unassigned.
        const QString file = given ? parser.value("format") : DefaultFormatFileOfModel(o.model);
        auto formatSignals = std::make_shared<FormatSignals>();
        QString why;
        if (formatSignals->Load(file, &why))
            o.logger.formatSignals = std::move(formatSignals);
        else if (given || parser.isSet("store-format"))
            return error(why);
        // Without the shipped formats (a simulator outside its build) the built-in signals stand in.
        o.logger.storeFormat = parser.isSet("store-format");
    }
    // An unset option gives an empty path, which the check below reads as that file not being
    // asked for.
    o.saveImage = parser.value("save-image");
    o.saveRaw = parser.value("save-raw");
    o.saveTruth = parser.value("save-truth");
    const bool saving = !o.saveImage.isEmpty() || !o.saveRaw.isEmpty() || !o.saveTruth.isEmpty();
    // Exactly one transport serves, and none is allowed only when some file is to be saved:
    // --save-image on its own leaves serve false, so the run writes the files and ends.
    const int transports = int(parser.isSet("pty")) + int(parser.isSet("tcp")) + int(parser.isSet("packet"));
    if (transports > 1 || (transports == 0 && !saving))
        return error(QStringLiteral("give exactly one of --pty, --tcp PORT and --packet PORT"));
    o.serve = transports == 1;

    // The reads below record their failures in read.error, which is checked once at the end of the
    // batch.
    Reader read{parser, {}};
    qint64 silentAfter = 0;
    // These three counts refuse 0, so 0 in LineOptions can only mean that the option was not
    // given.
    read.integer("fall-silent-after-reads", 1, 1000000, silentAfter);
    qint64 silentAfterUpdates = 0;
    read.integer("fall-silent-after-updates", 1, 1000000, silentAfterUpdates);
    qint64 silentCommands = 0;
    read.integer("silent-commands", 1, 1000000, silentCommands);
    // Each variable starts at its default, which an unset option leaves in place; the logger
    // number starts from the settings' own default.
    qint64 port = 0, number = o.logger.loggerNumber, delay = 0, baud = 0, stars = 0;
    // The ready-star default depends on the generation: first-generation models get
    // kDefaultReadyStarIntervalMs, second-generation models get no stars.
    qint64 readyStar = model->generation == 1 ? kDefaultReadyStarIntervalMs : 0;
    qint64 seed = 1;
    // --tcp and --packet read into the same port; more than one transport was already refused
    // above.
    read.integer("tcp", 0, 65535, port);
    read.integer("packet", 0, 65535, port);
    read.integer("logger-number", 0, 255, number);
    // Any non-negative qint64 is accepted, and the value fits uint64_t unchanged when it is stored
    // later.
    read.integer("seed", 0, std::numeric_limits<qint64>::max(), seed);
    read.integer("delay", 0, 600000, delay);
    // The minimum is 1, so pacing can be switched off only by leaving --baud out.
    read.integer("baud", 1, 10000000, baud);
    read.integer("ready-star-interval", 0, 3600000, readyStar);
    read.integer("leading-stars", 0, 64, stars);
    // Starts from the FaultOptions default, so an unset --stray-max keeps it.
    qint64 strayMax = o.line.faults.strayMax;
    read.integer("stray-max", 1, 64, strayMax);
    o.line.faults.strayMax = static_cast<int>(strayMax);
    // Without --fall-silent-after, -1 is stored; an explicit 0 is in range and stored as 0, a
    // different value.
    qint64 answerLimit = -1;
    read.integer("fall-silent-after", 0, std::numeric_limits<int>::max(), answerLimit);
    o.line.faults.answerLimit = static_cast<int>(answerLimit);
    // Probabilities are read straight into FaultOptions, and an unset one keeps its default.
    read.probability("flip-rate", o.line.faults.flipRate);
    read.probability("stray-rate", o.line.faults.strayRate);
    read.probability("question-rate", o.line.faults.questionRate);
    read.probability("drop-rate", o.line.faults.dropRate);
    // Without their options, memory and mmaCount stay 0 and sectors stays 1; records starts from
    // the settings' default.
    qint64 records = o.logger.records, cuts = 0, live = 0, sectors = 1, strobe = 0, memory = 0, mmaCount = 0;
    read.integer("records", 0, 10000000, records);
    read.integer("power-cuts", 0, 100000, cuts);
    read.integer("live-record-ms", 0, 86400000, live);
    read.integer("sectors", 1, 255, sectors);
    read.integer("strobe-bytes", 0, 4, strobe);
    read.integer("memory-size", 1024, 65536, memory);
    read.integer("min-max-avg-count", 1, 65535, mmaCount);
    // Reports the earliest error of the first batch; the cell options are read and checked in a
    // later batch.
    if (!read.error.isEmpty())
        return error(read.error);

    LoggerConfig& c = o.logger.config;
    const bool gen2 = model->generation == 2;
    // --sectors and --firmware are refused on first-generation models; sectors is still copied, as
    // 1, for them.
    if (parser.isSet("sectors") && !gen2)
        return error(QStringLiteral("--sectors applies to second-generation models (rb, vd) only"));
    if (parser.isSet("firmware") && !gen2)
        return error(QStringLiteral("--firmware applies to second-generation models (rb, vd) only"));
    c.sectors = static_cast<int>(sectors);
    // The range 0 to 4 was checked above; 3 is the only value inside it that is refused.
    if (strobe == 3)
        return error(QStringLiteral("--strobe-bytes is 1, 2 or 4"));
    c.strobeBytes = static_cast<int>(strobe);
    // An unset --memory-size leaves 0, which passes this test; a given size is between 1024 and
    // 65536, so 1280 passes and 1300 fails.
    if (memory % 256 != 0)
        return error(QStringLiteral("--memory-size needs a multiple of 256, not %1").arg(memory));
    c.memorySize = static_cast<int>(memory);
    c.minMaxAvgCount = static_cast<int>(mmaCount);
    o.logger.records = static_cast<int>(records);
    // With an image, --records sets the number of extra wake-ups only when given; records itself
    // is copied in either case.
    if (o.logger.image && parser.isSet("records"))
        o.logger.moreRecords = static_cast<int>(records);
    o.logger.powerCuts = static_cast<int>(cuts);
    if (parser.isSet("main-battery")) {
        bool ok = false;
        // Read here rather than by the Reader because it is a fraction; 0 and 22 are both
        // accepted.
        const double volts = parser.value("main-battery").toDouble(&ok);
        // The header byte holds 0 to 255 steps of the battery coefficient / 127.
        if (!ok || !(volts >= 0.0 && volts <= 22.0))
            return error(QStringLiteral("--main-battery needs volts from 0 to 22, not '%1'")
                             .arg(parser.value("main-battery")));
        o.logger.mainBattery = volts;
    }
    o.logger.liveRecordMs = static_cast<int>(live);
    // Each of these flags is copied as it stands; an absent flag gives false.
    o.logger.ignoreConfigWrites = parser.isSet("ignore-config-writes");
    o.logger.ignoreAllHeaderWrites = parser.isSet("ignore-header-writes");
    o.logger.wrap = parser.isSet("wrap");
    c.stopOnFull = parser.isSet("stop-on-full");
    c.parallels = parser.isSet("parallels");
    // One flag turns on all three of minimum, maximum and average.
    c.minimum = c.maximum = c.average = parser.isSet("min-max-avg");
    if (parser.isSet("double-precision") && parser.isSet("single-precision"))
        return error(QStringLiteral("give only one of --double-precision and --single-precision"));
    // Double precision is the default, and only --single-precision clears it.
    c.doublePrecision = !parser.isSet("single-precision");
    if (parser.isSet("firmware")) {
        // Major and minor take one or two digits and the release one to four; the pattern alone
        // would allow 99 and 9999, so the limits of 15 and 4095 are checked next. For example, 4.2
        // gives release 0, 4.2.17 gives release 17, and 16.0 fails.
        static const QRegularExpression re(QStringLiteral("^(\\d{1,2})\\.(\\d{1,2})(?:\\.(\\d{1,4}))?$"));
        const auto m = re.match(parser.value("firmware"));
        if (!m.hasMatch() || m.captured(1).toInt() > 15 || m.captured(2).toInt() > 15 ||
            m.captured(3).toInt() > 4095)
            return error(
                QStringLiteral("--firmware needs MAJOR.MINOR[.RELEASE] (major and minor 0-15, release "
                               "0-4095), not '%1'")
                    .arg(parser.value("firmware")));
        c.firmwareMajor = m.captured(1).toInt();
        c.firmwareMinor = m.captured(2).toInt();
        c.firmwareRelease = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    } else {
        // Without --firmware only the release is set here; major and minor keep the values
        // LoggerConfig already holds.
        c.firmwareRelease = 17;
    }
    if (parser.isSet("record-interval")) {
        // Every field needs two digits, and 00:00:00 is refused, so the interval lies from 1 to
        // 86399 seconds; 00:15:00 gives 900.
        const QTime t = QTime::fromString(parser.value("record-interval"), QStringLiteral("HH:mm:ss"));
        if (!t.isValid() || t.msecsSinceStartOfDay() == 0)
            return error(
                QStringLiteral("--record-interval needs HH:MM:SS from 00:00:01 to 23:59:59, not '%1'")
                    .arg(parser.value("record-interval")));
        // The format has no fractional seconds, so dividing by 1000 loses nothing.
        c.intervalS = t.msecsSinceStartOfDay() / 1000;
    }
    if (parser.isSet("mode")) {
        const QString mode = parser.value("mode");
        // Matching is exact and case-sensitive; without --mode the configuration keeps its default
        // mode.
        if (mode == "timed")
            c.mode = RecordingKind::Timed;
        else if (mode == "exception")
            c.mode = RecordingKind::Exception;
        else if (mode == "snapshot")
            c.mode = RecordingKind::Snapshot;
        else
            return error(QStringLiteral("--mode is timed, exception or snapshot, not '%1'").arg(mode));
    }
    // The maximum channel number follows the model name: 25 for vd, 11 for rb, and 8 for both
    // first-generation models.
    const int total = o.model == "vd" ? 25 : o.model == "rb" ? 11 : 8;
    // Parses comma lists of numbers and a-b ranges into out, skipping duplicates and keeping the
    // order first seen, so "1-4,7,3" gives 1, 2, 3, 4, 7; empty pieces, as in "1,,2", are skipped.
    auto list = [&](const QString& name, int max, QList<int>& out) {
        if (!parser.isSet(name))
            return true;
        for (const QString& part : parser.value(name).split(',', Qt::SkipEmptyParts)) {
            const QStringList ends = part.split('-');
            bool ok1 = false, ok2 = false;
            // A single number reads as a range of one, with a equal to b; spaces around either end
            // are trimmed.
            const int a = ends.value(0).trimmed().toInt(&ok1);
            const int b = ends.size() == 2 ? ends[1].trimmed().toInt(&ok2) : a;
            // Refuses more than one dash, non-numbers, 0, numbers above max, and reversed ranges
            // such as 5-3; the failure goes through read.fail so that the caller can report
            // read.error, which is empty at this point.
            if (ends.size() > 2 || !ok1 || (ends.size() == 2 && !ok2) || a < 1 || b > max || a > b) {
                read.fail(QStringLiteral("--%1 takes numbers or ranges from 1 to %2, like 1-4,7; not '%3'")
                              .arg(name)
                              .arg(max)
                              .arg(parser.value(name)));
                return false;
            }
            for (int i = a; i <= b; ++i)
                if (!out.contains(i))
                    out << i;
        }
        // Only --channels must name at least one entry, so "--channels ," fails while
        // "--accumulators ," gives an empty list.
        if (out.isEmpty() && name == "channels")
            return read.fail(QStringLiteral("--channels needs at least one channel"));
        return true;
    };
    if (!list("channels", total, c.channels) || !list("accumulators", 7, c.accumulators))
        return error(read.error);
    // A 4-byte strobe count occupies accumulators 6 and 7, so naming either of them with it is
    // refused.
    if (c.strobeBytes == 4 && (c.accumulators.contains(6) || c.accumulators.contains(7)))
        return error(QStringLiteral("a 4-byte strobe count uses accumulators 6 and 7; leave them out of "
                                    "--accumulators"));
    // The gen1-mux model accepts timed mode only, so both other modes are refused for it.
    if (c.mode == RecordingKind::Snapshot && o.model == "gen1-mux")
        return error(QStringLiteral("the multiplexer records in timed mode only"));
    if (c.mode == RecordingKind::Exception && o.model == "gen1-mux")
        return error(QStringLiteral("the multiplexer records in timed mode only"));
    if (parser.isSet("start")) {
        // Qt::ISODate reads the YYYY-MM-DDTHH:MM:SS form; unreadable text gives an invalid
        // QDateTime, which the test refuses, as it does years outside 1970 to 2069.
        const QDateTime t = QDateTime::fromString(parser.value("start"), Qt::ISODate);
        if (!t.isValid() || t.date().year() < 1970 || t.date().year() > 2069)
            return error(
                QStringLiteral("--start needs a time YYYY-MM-DDTHH:MM:SS between 1970 and 2069, not '%1'")
                    .arg(parser.value("start")));
        o.logger.recordStart = t;
    }

    // At most one transport flag is set by now; in a run that only saves files none is set, so the
    // kind falls to Packet while serve stays false.
    o.transport = parser.isSet("pty")   ? TransportKind::Pty
                  : parser.isSet("tcp") ? TransportKind::Tcp
                                        : TransportKind::Packet;
    // Every value cast here was range-checked above, so none of the narrowing casts can change it.
    o.port = static_cast<quint16>(port);
    o.logger.loggerNumber = static_cast<int>(number);
    o.logger.seed = static_cast<uint64_t>(seed);
    o.line.delayMs = static_cast<int>(delay);
    o.line.baud = static_cast<int>(baud);
    o.line.readyStarIntervalMs = static_cast<int>(readyStar);
    o.line.faults.leadingStars = static_cast<int>(stars);
    o.line.faults.trailingStar = parser.isSet("trailing-star");
    o.line.silent = parser.isSet("silent");
    o.line.silentAfterMemoryReads = static_cast<int>(silentAfter);
    o.line.silentAfterUpdates = static_cast<int>(silentAfterUpdates);
    o.line.silentCommands = static_cast<int>(silentCommands);
    o.trace = parser.isSet("trace");
    // The cell modem values start from the defaults of o.cell and go through a second Reader
    // batch.
    qint64 cellSignal = o.cell.signalDb, cellBattery = o.cell.batteryMv, cellBad = 0;
    read.integer("cell-signal", 0, 255, cellSignal);
    read.integer("cell-battery-mv", 0, 65535, cellBattery);
    read.integer("cell-bad-crc", 0, 1000000, cellBad);
    // The second batch is checked on its own, so a cell option error appears only after every
    // earlier check has passed.
    if (!read.error.isEmpty())
        return error(read.error);
    o.cell.signalDb = static_cast<int>(cellSignal);
    o.cell.batteryMv = static_cast<int>(cellBattery);
    o.cell.badCrcReplies = static_cast<int>(cellBad);
    // The SIM text is taken as given, without validation.
    if (parser.isSet("cell-sim"))
        o.cell.sim = parser.value("cell-sim");
    o.modem = parser.isSet("modem");
    o.radio = parser.isSet("radio");
    // --radio and --modem exclude each other, and both need a transport that carries raw logger
    // bytes.
    if (o.radio && (o.modem || o.transport == TransportKind::Packet))
        return error(QStringLiteral("--radio works on --pty or --tcp, without --modem"));
    if (o.modem && o.transport == TransportKind::Packet)
        return error(QStringLiteral("--modem works on --pty or --tcp, not on the packet relay"));

    if (parser.isSet("description")) {
        const QString d = parser.value("description");
        // Counts UTF-16 code units; since the loop below allows only code points from 32 to 255,
        // each unit is one single-byte character and 11 units make 11 bytes.
        if (d.size() > 11)
            return error(QStringLiteral("--description holds at most 11 characters, '%1' has %2")
                             .arg(d)
                             .arg(d.size()));
        // Rejects control characters below 32 and anything above 255.
        for (const QChar c : d)
            if (c.unicode() < 32 || c.unicode() > 255)
                return error(QStringLiteral("--description takes printable single-byte characters only"));
        o.logger.description = d;
    }
    if (parser.isSet("clock")) {
        const QDateTime t = QDateTime::fromString(parser.value("clock"), Qt::ISODate);
        // The clock start is limited to the years 1969 to 2068, one year earlier than --start.
        if (!t.isValid() || t.date().year() < 1969 || t.date().year() > 2068)
            return error(
                QStringLiteral("--clock needs a time YYYY-MM-DDTHH:MM:SS between 1969 and 2068, not '%1'")
                    .arg(parser.value("clock")));
        o.logger.startTime = t;
    }
    // Behind a packet relay the link waits for a first-generation reply and a trailing '*'.
    if (o.transport == TransportKind::Packet && model->generation == 1)
        o.line.faults.trailingStarAfterRecords = true;
    return result;
}

} // namespace tarvik::sim
