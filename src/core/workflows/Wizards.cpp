/*
 * Holds the sensor wizards that adjust a sensor's polynomial from live readings. A single-sensor
 * wizard (RunWizard) shifts or inverts the curve of one channel. A group wizard
 * (CalibrateSensorGroup) shifts every sensor of a format. RunWizard first undoes an earlier
 * adjustment of the same kind. It then averages readings of one channel, taken from a
 * TReadingSource bound to the link or a monitor session. GenerateNewSensor builds the new sensor
 * from that average and the value to set. The group path fills each sensor's set-value points over
 * 20 rounds and shifts each sensor by its own average. It writes one ".sen" file per adjusted
 * sensor and only then replaces the format.
 */
#include "workflows/Wizards.h"

#include "workflows/Monitoring.h"
#include "workflows/ReadWithRetry.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <cmath>

namespace tarvik::workflows {

using data::TQKSensor;
using data::TQKSensorFormat;

// Channels 1..kMaxChannels are copied, and index 0 is unused. Two or more readings per wakeup
// means multiplexed. Bank 2 is current only when multiplexed and ParallelReading[0] is false.
TLiveReading LiveReadingFromHeader(const link::TDecodedLoggerHeader& h) {
    TLiveReading r;
    for (int i = 1; i <= link::kMaxChannels; ++i) {
        r.Volts[i] = h.AnalogReading[i];
        r.Active[i] = h.AnalogActive[i];
        r.FiveVoltScale[i] = h.Analog5VoltScale[i];
    }
    r.Multiplexed = h.ReadingsPerWakeup >= 2;
    r.Bank = r.Multiplexed && !h.ParallelReading[0] ? 2 : 1;
    return r;
}

// On the five-volt scale values above 5 become 5. Otherwise values between 2.5 and 5 become 2.5,
// so 3.1 gives 2.5 and 1.2 stays 1.2.
double ScaledVoltage(double v, bool fiveVoltScale) {
    if (fiveVoltScale)
        return v > 5.0 ? 5.0 : v;
    return v > 2.5 && v < 5.0 ? 2.5 : v;
}

// Channels 9..16 are the second bank on inputs 1..8, so channel 12 reads input 4. A channel out of
// range, on an inactive input, or in bank 2 without multiplexing stays Disabled. Channel 12 while
// bank 1 is current gives OtherBank.
TWizardChannelReading ReadChannel(const TLiveReading& reading, int channel) {
    TWizardChannelReading c;
    if (channel < 1 || channel > link::kMaxChannels)
        return c;
    const bool secondBank = channel > 8 && channel <= 16;
    const int input = secondBank ? channel - 8 : channel;
    if (!reading.Active[input] || (secondBank && !reading.Multiplexed))
        return c;
    if ((secondBank ? 2 : 1) != reading.Bank && channel <= 16) {
        c.Status = TWizardChannelReading::OtherBank;
        return c;
    }
    c.Status = TWizardChannelReading::Read;
    // A zero reading becomes 1e-10 so the logarithmic formula never divides by zero.
    c.Volts = reading.Volts[input] == 0 ? 1e-10 : reading.Volts[input];
    c.ScaledVolts = ScaledVoltage(c.Volts, reading.FiveVoltScale[input]);
    return c;
}

// Horner's rule gives coef[0] + coef[1]·x + … + coef[5]·x⁵. Logarithmic sensors use x = ln(R·E/V −
// R). With coef {1,2,0,0,0,0} and 0.5 V on a linear sensor the value is 2.
double WizardSensorValue(const TQKSensor& sensor, double volts) {
    double x = volts;
    if (sensor.Logarithmic)
        x = std::log(sensor.Resistance * sensor.Excitation / volts - sensor.Resistance);
    double value = sensor.coef[5];
    for (int i = 4; i >= 0; --i)
        value = value * x + sensor.coef[static_cast<size_t>(i)];
    return value;
}

double TReadingAverage::Add(double value) {
    const double n = static_cast<double>(values_.size());
    values_.push_back(value);
    // The running mean keeps every value as well. Adding 2 then 4 gives 2, then (2·1+4)/2 = 3.
    average_ = (average_ * n + value) / (n + 1);
    return average_;
}

void TReadingAverage::Clear() {
    values_.clear();
    average_ = 0;
}

// Only the fields of the given kind are used. Points are taken while their filled flags are true,
// stopping at the first unfilled slot. The working coefficients go back to those before that
// earlier adjustment, so repeating the wizard does not stack on it.
TWizardNotes RestoreEarlierNotes(TWizardKind kind, TQKSensor& working) {
    TWizardNotes notes;
    const bool invert = kind == TWizardKind::InvertAndSetValue;
    notes.Present = invert ? working.SensorInverted : working.SensorAdjusted;
    if (!notes.Present)
        return notes;
    notes.ValueToSet = invert ? working.InvertAndSetValueToSet : working.SetValueValueToSet;
    notes.CurrentReading = invert ? working.InvertAndSetValueCurrentReading : working.SetValueCurrentReading;
    const auto& points =
        invert ? working.InvertAndSetValuePointsForAverage : working.SetValuePointsForAverage;
    const auto& filled =
        invert ? working.InvertAndSetValuePointsForAverageFilled : working.SetValuePointsForAverageFilled;
    for (size_t i = 0; i < filled.size() && filled[i]; ++i)
        notes.Points.push_back(points[i]);
    working.coef = invert ? working.InvertAndSetValueOldCoef : working.SetValueOldCoef;
    return notes;
}

// Descriptive and unit fields are copied from `w`. The inversion branch also carries the set-value
// notes across. The set-value branch leaves the inversion fields as a new sensor has them.
TQKSensor GenerateNewSensor(TWizardKind kind, const TQKSensor& w, double T, double C,
                            const std::vector<double>& points) {
    TQKSensor n;
    n.Name = w.Name;
    n.FileName = w.FileName;
    n.EngUnit = w.EngUnit;
    n.Desc = w.Desc;
    n.Channel = w.Channel;
    n.HollindeSN = w.HollindeSN;
    n.DataLoggerSN = w.DataLoggerSN;
    n.CertRef = w.CertRef;
    n.CalNumber = w.CalNumber;
    n.OrderNumber = w.OrderNumber;
    n.CalDate = w.CalDate;
    n.CalExpires = w.CalExpires;
    n.CalBy = w.CalBy;
    n.Notes = w.Notes;
    n.CalChecksum = w.CalChecksum;
    n.Range = w.Range;
    n.Resistance = w.Resistance;
    n.Excitation = w.Excitation;
    n.Logarithmic = w.Logarithmic;
    n.autoFit = w.autoFit;
    n.order = w.order;
    n.VoltsZero = w.VoltsZero;
    n.VoltsSpan = w.VoltsSpan;
    n.UnitsZero = w.UnitsZero;
    n.UnitsSpan = w.UnitsSpan;
    n.locked = w.locked;
    n.enabled = w.enabled;
    n.x = w.x;
    n.s = w.s;
    n.origx = w.origx;
    n.xfilled = w.xfilled;
    n.sfilled = w.sfilled;
    n.mcoef = w.mcoef;
    // The units the polynomial yields and shows in travel with it, or the new values would be read wrongly.
    n.SensorType = w.SensorType;
    n.BaseDimensionIndex = w.BaseDimensionIndex;
    n.BaseUnitIndex = w.BaseUnitIndex;
    n.AssignedUnitIndex = w.AssignedUnitIndex;

    const auto& old = w.coef;
    // No more points are stored than the sensor has slots for.
    const size_t count = std::min(points.size(), n.SetValuePointsForAverage.size());
    if (kind == TWizardKind::InvertAndSetValue) {
        // The new curve is T + C − old(x), which reads T where the old one read C. With C=10 and
        // T=3, a point the old curve read as 12 now reads 1.
        n.coef[0] = T + C - old[0];
        for (size_t i = 1; i < 6; ++i)
            n.coef[i] = -old[i];
        n.SensorInverted = true;
        n.InvertAndSetValueToSet = T;
        n.InvertAndSetValueCurrentReading = C;
        n.InvertAndSetValueOldCoef = old;
        // Unused slots hold 999 with their flags false.
        n.InvertAndSetValuePointsForAverage.fill(999);
        n.InvertAndSetValuePointsForAverageFilled.fill(false);
        for (size_t i = 0; i < count; ++i) {
            n.InvertAndSetValuePointsForAverage[i] = points[i];
            n.InvertAndSetValuePointsForAverageFilled[i] = true;
        }
        n.SensorAdjusted = w.SensorAdjusted;
        n.SetValueValueToSet = w.SetValueValueToSet;
        n.SetValueCurrentReading = w.SetValueCurrentReading;
        n.SetValueOldCoef = w.SetValueOldCoef;
        n.SetValuePointsForAverage = w.SetValuePointsForAverage;
        n.SetValuePointsForAverageFilled = w.SetValuePointsForAverageFilled;
    } else {
        n.coef = old;
        // Shifts the whole curve by T − C. With C=10 and T=3 the constant term drops by 7.
        n.coef[0] = T + old[0] - C;
        n.SensorAdjusted = true;
        n.SetValueValueToSet = T;
        n.SetValueCurrentReading = C;
        n.SetValueOldCoef = old;
        for (size_t i = 0; i < count; ++i) {
            n.SetValuePointsForAverage[i] = points[i];
            n.SetValuePointsForAverageFilled[i] = true;
        }
    }
    return n;
}

// "Pump" gives "Pump_inverted" or "Pump_adjusted".
QString ProposedSensorName(TWizardKind kind, const QString& sensorName) {
    return sensorName + (kind == TWizardKind::InvertAndSetValue ? "_inverted" : "_adjusted");
}

// Only ".sen" and ".csv" are accepted, in any case. The sensor's Name becomes the file name
// without its last extension, so "Pump_adjusted.SEN" gives "Pump_adjusted".
bool SaveWizardSensor(TQKSensor& sensor, const QString& fileName, QString* error) {
    const QFileInfo info(fileName);
    const bool sen = info.suffix().compare("sen", Qt::CaseInsensitive) == 0;
    const bool csv = info.suffix().compare("csv", Qt::CaseInsensitive) == 0;
    if (!sen && !csv) {
        if (error)
            *error = "Unknow file type";
        return false;
    }
    const QString name = info.fileName();
    sensor.Name = name.left(name.lastIndexOf('.'));
    return sen ? sensor.SaveFile(fileName, error) : sensor.SaveAsCsv(fileName, error);
}

bool WizardSavesSensorFile(const QString& fileName) {
    return QFileInfo(fileName).suffix().compare("sen", Qt::CaseInsensitive) == 0;
}

// The function holds `ctx` by reference, so the context must outlive it. It refreshes the
// readings, then reads the header. A failure of either after retries gives no reading.
TReadingSource LinkReadingSource(TWorkflowContext& ctx) {
    return [&ctx]() -> std::optional<TLiveReading> {
        const QString message =
            "There was a communications error trying to obtain current sensor readings from your datalogger.";
        link::TLoggerHeader header{};
        if (ReadWithRetry(ctx, message, [&] { return ctx.Link.UpdateHeaderReadings(); }) != link::crOK ||
            ReadWithRetry(ctx, message, [&] { return ctx.Link.QKReadLoggerHeader(header); }) != link::crOK)
            return std::nullopt;
        return LiveReadingFromHeader(link::QKDecodeLoggerHeader(header));
    };
}

// `session` is held by reference. Any cycle result other than Readings gives no reading.
TReadingSource MonitorReadingSource(TMonitorSession& session) {
    return [&session]() -> std::optional<TLiveReading> {
        if (session.Cycle() != TMonitorSession::TCycleResult::Readings)
            return std::nullopt;
        return LiveReadingFromHeader(link::QKDecodeLoggerHeader(session.LastHeader()));
    };
}

// At least one sample is taken. With no MaxAttempts, 5 samples allow 15 attempts. Readings from
// the other bank use up an attempt without adding a sample. A missing reading or a disabled
// channel ends the run at once.
TWizardResult RunWizard(const TWizardRequest& request) {
    TWizardResult result;
    TQKSensor working = request.Working;
    // Only the coefficient reset matters here; the notes themselves are not used.
    RestoreEarlierNotes(request.Kind, working);
    const int samples = std::max(1, request.Samples);
    const int attempts = request.MaxAttempts > 0 ? request.MaxAttempts : samples * 3;
    for (int tried = 0; tried < attempts && int(result.Average.Values().size()) < samples; ++tried) {
        const auto reading = request.Readings ? request.Readings() : std::nullopt;
        if (!reading) {
            result.Error =
                "There was a communications error trying to obtain current sensor readings from your "
                "datalogger.";
            return result;
        }
        const TWizardChannelReading c = ReadChannel(*reading, request.Channel);
        if (c.Status == TWizardChannelReading::Disabled) {
            result.Error =
                "Ch Disabled: channel " + QString::number(request.Channel) + " is not active in the logger.";
            return result;
        }
        if (c.Status == TWizardChannelReading::Read)
            result.Average.Add(WizardSensorValue(working, c.ScaledVolts));
    }
    if (int(result.Average.Values().size()) < samples) {
        result.Error = "The readings of channel " + QString::number(request.Channel) + " did not arrive.";
        return result;
    }
    // A single sample stores no points.
    const std::vector<double> points = samples > 1 ? result.Average.Values() : std::vector<double>{};
    result.NewSensor =
        GenerateNewSensor(request.Kind, working, request.ValueToSet, result.Average.Average(), points);
    result.Ok = true;
    return result;
}

// Two rounds share a point: rounds 1–2 give 0, 3–4 give 1, up to 19–20 giving 9.
int GroupPointIndex(int round) {
    return (round + 1) / 2 - 1;
}

// Odd rounds fill channels 9 and up, and even rounds fill 1..8. Channel 0 and below are never
// filled.
bool GroupRoundReadsChannel(int round, int channel) {
    if (round % 2 == 1)
        return (channel >= 9 && channel <= 16) || channel >= 17;
    return channel >= 1 && channel <= 8;
}

// Sensors whose name contains "NotGraphed" are left alone. The shift uses the mean of the finite
// filled points. Group "North" on channel 3 gives the name "NorthCh03" and a CalNumber of the
// calibration number plus "-NorthCh03".
bool GroupSetValue(TQKSensor& sensor, int channel, const TGroupFields& f) {
    if (sensor.Name.contains("NotGraphed"))
        return false;
    double sum = 0;
    int count = 0;
    // A channel that read nothing usable (an open or shorted sensor reads NaN) has no point there.
    for (size_t i = 0; i < sensor.SetValuePointsForAverage.size(); ++i)
        if (sensor.SetValuePointsForAverageFilled[i] && std::isfinite(sensor.SetValuePointsForAverage[i])) {
            sum += sensor.SetValuePointsForAverage[i];
            ++count;
        }
    // Without a reading there is nothing to shift by; a zero count would spread NaN into the curve.
    if (count == 0)
        return false;
    const double average = sum / count;
    const QString name =
        f.GroupName.trimmed() + "Ch" + QString::number(channel).rightJustified(2, QChar('0'));
    sensor.Name = name;
    sensor.SetValueOldCoef = sensor.coef;
    sensor.coef[0] = f.ValueToSet - average + sensor.coef[0];
    sensor.SensorAdjusted = true;
    sensor.SetValueValueToSet = f.ValueToSet;
    sensor.SetValueCurrentReading = average;
    sensor.DataLoggerSN = f.LoggerSerialNumber;
    sensor.HollindeSN = f.SensorSerialNumber;
    sensor.ManufactureSN = f.SensorSerialNumber;
    sensor.CalNumber = f.CalibrationNumber + "-" + name;
    sensor.CalDate = f.CalibrationDate.trimmed();
    sensor.OrderNumber = f.OrderNumber;
    sensor.CertRef = f.CertificateReference;
    sensor.CalFor = f.CalibrationFor;
    sensor.CalBy = f.CalibrationBy;
    sensor.FileName = name;
    return true;
}

// `sensors` is indexed by channel, with null where there is no sensor. `last` holds the newest
// successful reading. A round whose read fails records that reading again, and rounds are skipped
// only while nothing has been read. A failed read sets *readFailed when it is given.
std::vector<int> RunGroupSetValue(const std::array<TQKSensor*, link::kMaxChannels + 1>& sensors,
                                  const TGroupFields& fields, const TChannelValuesSource& readings,
                                  bool* readFailed) {
    std::optional<TChannelValues> last;
    auto read = [&] {
        auto v = readings ? readings() : std::nullopt;
        if (v)
            last = v;
        else if (readFailed)
            *readFailed = true;
    };
    // Points of an earlier adjustment would otherwise count in this one's average.
    for (TQKSensor* s : sensors)
        if (s)
            s->SetValuePointsForAverageFilled.fill(false);
    // Two reads come before the rounds, and their values only serve as `last` if round 1 fails.
    read();
    read();
    for (int round = 1; round <= 20; ++round) {
        read();
        if (!last)
            continue;
        const auto k = static_cast<size_t>(GroupPointIndex(round));
        for (int c = 1; c <= link::kMaxChannels; ++c) {
            TQKSensor* s = sensors[static_cast<size_t>(c)];
            if (!s || !GroupRoundReadsChannel(round, c))
                continue;
            s->SetValuePointsForAverage[k] = (*last)[static_cast<size_t>(c)];
            s->SetValuePointsForAverageFilled[k] = true;
        }
    }
    std::vector<int> adjusted;
    // Channels are checked in ascending order, so Adjusted is sorted.
    for (int c = 1; c <= 23; ++c)
        if (TQKSensor* s = sensors[static_cast<size_t>(c)]; s && GroupSetValue(*s, c, fields))
            adjusted.push_back(c);
    return adjusted;
}

TGroupFields GroupFieldsOf(const TQKSensorFormat& f) {
    TGroupFields g;
    g.GroupName = f.SensorGroupName;
    g.LoggerSerialNumber = f.SensorGroupLoggerSerialNumber;
    g.SensorSerialNumber = f.SensorGroupSensorSerialNumber;
    g.CalibrationNumber = f.SensorGroupCalibrationCertificateNumber;
    g.CertificateReference = f.SensorGroupCalibrationReference;
    g.OrderNumber = f.SensorGroupOrderNumber;
    g.CalibrationDate = f.SensorGroupCalibrationDate;
    g.CalibrationFor = f.SensorGroupCalibrationFor;
    g.CalibrationBy = f.SensorGroupCalibrationBy;
    return g;
}

void StoreGroupFields(TQKSensorFormat& f, const TGroupFields& g) {
    f.SensorGroupName = g.GroupName;
    f.SensorGroupLoggerSerialNumber = g.LoggerSerialNumber;
    f.SensorGroupSensorSerialNumber = g.SensorSerialNumber;
    f.SensorGroupCalibrationCertificateNumber = g.CalibrationNumber;
    f.SensorGroupCalibrationReference = g.CertificateReference;
    f.SensorGroupOrderNumber = g.OrderNumber;
    f.SensorGroupCalibrationDate = g.CalibrationDate;
    f.SensorGroupCalibrationFor = g.CalibrationFor;
    f.SensorGroupCalibrationBy = g.CalibrationBy;
}

// The session's cycle only decides whether values come. The values themselves are each channel
// sensor's SetValueCurrentReading from `format`, and 0 for a channel without a sensor.
TChannelValuesSource MonitorChannelValuesSource(TMonitorSession& session, const TQKSensorFormat& format) {
    return [&session, &format]() -> std::optional<TChannelValues> {
        if (session.Cycle() != TMonitorSession::TCycleResult::Readings)
            return std::nullopt;
        TChannelValues values{};
        for (int c = 1; c <= link::kMaxChannels && c <= TQKSensorFormat::ChannelCount; ++c)
            if (const auto& s = format.Channel[static_cast<size_t>(c)])
                values[static_cast<size_t>(c)] = s->SetValueCurrentReading;
        return values;
    };
}

// The work is done on a copy of `format`, which is replaced only when every file is saved. A
// failed save leaves `format` as it was, though files already written stay in the folder.
TGroupCalibrationResult CalibrateSensorGroup(TQKSensorFormat& format, const TGroupFields& fields,
                                             const TChannelValuesSource& readings, const QString& sensorFolder) {
    TGroupCalibrationResult result;
    // The name of every sensor file is made from it; without one the files would be "Ch01.sen"...
    if (fields.GroupName.trimmed().isEmpty()) {
        result.Error = "The sensor group needs a name: the new sensor files are named after it.";
        return result;
    }
    TQKSensorFormat work = format;
    std::array<TQKSensor*, link::kMaxChannels + 1> sensors{};
    for (int c = 1; c <= link::kMaxChannels && c <= TQKSensorFormat::ChannelCount; ++c)
        sensors[static_cast<size_t>(c)] = work.Channel[static_cast<size_t>(c)].get();
    result.Adjusted = RunGroupSetValue(sensors, fields, readings, &result.ReadFailed);
    if (!QDir().mkpath(sensorFolder)) {
        result.Error = sensorFolder + ": the folder could not be created";
        return result;
    }
    for (const int c : result.Adjusted) {
        TQKSensor& s = *sensors[static_cast<size_t>(c)];
        // The group name comes from the person: it names a file in the folder and nothing else.
        QString base = s.Name;
        // Characters not allowed in file names become "_", so a group named "A/B" writes
        // "A_BCh01.sen".
        base.replace(QRegularExpression(R"([/\\:*?"<>|])"), "_");
        const QString file = QDir(sensorFolder).filePath(base + ".sen");
        QString error;
        if (!s.SaveFile(file, &error)) {
            result.Error = error;
            return result;
        }
        // The format names the sanitised file that was written.
        s.FileName = base;
        result.Written << file;
    }
    StoreGroupFields(work, fields);
    format = std::move(work);
    result.Ok = true;
    return result;
}

} // namespace tarvik::workflows
