/*
 * Refreshes the logger's readings, reads and decodes its header into the site download's status
 * header and one or both monitor headers, and formats one PRN line from those two headers.
 * Multiplexed decides whether a single header fills both banks or whether ParallelReading[1] sends
 * it to the first bank rather than the second. AnalogValuesString relies on headers that
 * UpdateCurrentReadings filled earlier. For a multiplexed logger it maps channels 9 to 16 onto the
 * second header's channels 1 to 8.
 */
#include "automation/CurrentReadings.h"

#include "data/Sensor.h"
#include "link/LoggerHeader.h"
#include "workflows/ReadWithRetry.h"

namespace tarvik::automation {

using namespace tarvik::link;

namespace {

// Multiplexed means more than one reading per wakeup, or recording mode 1 with parallels enabled
// and none of the analog, parallel or strobe exceptions set.
bool Multiplexed(const TDecodedLoggerHeader& d) {
    return d.ReadingsPerWakeup > 1 ||
           (d.RecordingMode == 1 && !d.AnalogExcept && !d.ParallelExcept && !d.StrobeExcept && d.ParallelsEnabled);
}

// The highest analog channel the model has; any channel above it is written as not-for-graphing.
int ModelChannels(const TDecodedLoggerHeader& d) {
    return d.IsVDLogger ? 25 : d.IsRBLogger ? 11 : 8;
}

}  // namespace

bool UpdateCurrentReadings(workflows::TWorkflowContext& ctx) {
    const QString message =
        "There was a communications error trying to obtain current sensor readings from your datalogger.";
    auto& logger = ctx.State.CurrentSiteDownload->Logger;
    // Both reads use the same message, and any result other than crOK returns before a stored
    // header is touched, so the headers keep their last values.
    if (workflows::ReadWithRetry(ctx, message, [&] { return ctx.Link.UpdateHeaderReadings(); }) != crOK) return false;
    TLoggerHeader header{};
    if (workflows::ReadWithRetry(ctx, message, [&] { return ctx.Link.QKReadLoggerHeader(header); }) != crOK)
        return false;
    logger.StatusLoggerHeader = header;
    const TDecodedLoggerHeader d = QKDecodeLoggerHeader(header);
    // A non-multiplexed logger gets the same header in both banks, so either bank gives the same
    // data.
    if (!Multiplexed(d)) {
        logger.FirstMonitorHeader = logger.SecondMonitorHeader = header;
    } else if (d.ParallelReading[1]) {
        logger.FirstMonitorHeader = header;
    } else {
        logger.SecondMonitorHeader = header;
    }
    ctx.Views.ShowReadings(logger.FirstMonitorHeader, logger.SecondMonitorHeader);
    return true;
}

QString AnalogValuesString(const workflows::TWorkflowContext& ctx, const QDateTime& when, int channels) {
    const auto& logger = ctx.State.CurrentSiteDownload->Logger;
    const TDecodedLoggerHeader first = QKDecodeLoggerHeader(logger.FirstMonitorHeader);
    const TDecodedLoggerHeader second = QKDecodeLoggerHeader(logger.SecondMonitorHeader);
    // Multiplexing is judged from the first monitor header alone.
    const bool mux = Multiplexed(first);
    const QString notForGraphing = ctx.Project.Options.NotForGraphingValue.rightJustified(10);
    QString line = "\"" + when.toString("MM/dd/yy") + "\",\"" + when.toString("HH:mm:ss") + "\"";
    for (int k = 1; k <= channels; ++k) {
        // With mux and 16 channels, k=11 reads the second header's channel 3, and k=5 reads the
        // first header's channel 5.
        const bool bank2 = mux && k > 8 && k <= 16;
        const TDecodedLoggerHeader& d = bank2 ? second : first;
        const int j = bank2 ? k - 8 : k;
        // A channel with no format entry gets no sensor, and its raw volts are written.
        const auto* sensor =
            j < int(ctx.SensorFormat.Channel.size()) ? ctx.SensorFormat.Channel[size_t(j)].get() : nullptr;
        if (j > ModelChannels(d) || !d.AnalogActive[size_t(j)] || (sensor && sensor->Name.contains("NotGraph"))) {
            line += "," + notForGraphing;
            continue;
        }
        double volts = d.AnalogReading[size_t(j)];
        // An exact zero is passed on as 0.00001.
        if (volts == 0) volts = 0.00001;
        const double scale = d.Analog5VoltScale[size_t(j)] ? 5.0 : 2.5;
        // This clamps to full scale, so 3.1 V on a 2.5 V channel becomes 2.5.
        if (volts > scale) volts = scale;
        const double value = sensor ? sensor->Value(ctx.Units, volts) : volts;
        line += "," + QString::number(value, 'f', 4).rightJustified(10);
    }
    return line;
}

}  // namespace tarvik::automation
