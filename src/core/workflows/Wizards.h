#pragma once
// The level ("invert and set value") and set-value wizards and the group set-value tool: rules over a sensor
// and live readings that shift (and for a level, invert) a sensor's calibration so that the present reading
// becomes a value measured by other means. The readings come through a source, so the same code runs on the
// monitoring cycle or on a loop of its own.

#include "workflows/WorkflowContext.h"

#include "data/Sensor.h"
#include "data/SensorFormat.h"
#include "link/LoggerHeader.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace tarvik::workflows {

class TMonitorSession;

enum class TWizardKind { InvertAndSetValue, SetValue };

// One set of live readings: what a header refresh gives for every analog input.
struct TLiveReading {
    std::array<double, link::kMaxChannels + 1> Volts{};
    std::array<bool, link::kMaxChannels + 1> Active{}, FiveVoltScale{};
    bool Multiplexed = false;
    int Bank = 1; // the multiplexer bank the readings belong to
};
TLiveReading LiveReadingFromHeader(const link::TDecodedLoggerHeader& header);

// One reading per call; nothing when it could not be read.
using TReadingSource = std::function<std::optional<TLiveReading>()>;

struct TWizardChannelReading {
    enum State { Disabled, OtherBank, Read } Status = Disabled;
    double Volts = 0;       // as read (0 V counts as 1e-10 V)
    double ScaledVolts = 0; // clipped to the input's scale
};
// Channel 1..16 (above 8: input N - 8 of the second bank) of a reading.
TWizardChannelReading ReadChannel(const TLiveReading& reading, int channel);
// A 2.5 V input reads 2.5 above 2.5 V and below 5.0 V (5.0 and above as read); a 5 V input at most 5.0.
double ScaledVoltage(double volts, bool fiveVoltScale);
// The sensor's polynomial (of ln(R·E/V − R) when logarithmic), in the unit the polynomial yields.
double WizardSensorValue(const data::TQKSensor& sensor, double volts);

// The running average of the collected readings.
class TReadingAverage {
public:
    double Add(double value);
    void Clear();
    double Average() const { return average_; }
    const std::vector<double>& Values() const { return values_; }

private:
    std::vector<double> values_;
    double average_ = 0;
};

// What an earlier adjustment of the same kind noted in the sensor.
struct TWizardNotes {
    bool Present = false;
    double ValueToSet = 0, CurrentReading = 0;
    std::vector<double> Points; // the averaged readings, up to the first unfilled one
};
// Reads the notes and puts the coefficients from before that adjustment back into `working`, so that a new
// adjustment starts from the sensor as it was.
TWizardNotes RestoreEarlierNotes(TWizardKind kind, data::TQKSensor& working);

// The new sensor for value to set T and current reading C; `points` are the averaged readings (may be empty).
data::TQKSensor GenerateNewSensor(TWizardKind kind, const data::TQKSensor& working, double valueToSet,
                                  double currentReading, const std::vector<double>& points);
// Sensor name + "_inverted" or "_adjusted".
QString ProposedSensorName(TWizardKind kind, const QString& sensorName);
// Saves as ".sen", or as the sensor table of a ".csv" (the name becomes the file's base name). False with
// `error` for another extension ("Unknow file type") or a write failure; nothing is written then.
bool SaveWizardSensor(data::TQKSensor& sensor, const QString& fileName, QString* error);
// Only a ".sen" file is assigned to the channel afterwards; a ".csv" is a copy for a spreadsheet.
bool WizardSavesSensorFile(const QString& fileName);

struct TWizardRequest {
    TWizardKind Kind = TWizardKind::SetValue;
    int Channel = 1;
    int Samples = 1; // readings averaged
    double ValueToSet = 0;
    data::TQKSensor Working; // the channel's sensor
    TReadingSource Readings;
    int MaxAttempts =
        0; // readings tried in all (0: 3 per sample), for a channel that stays in the other bank
};

struct TWizardResult {
    bool Ok = false;
    QString Error;
    TReadingAverage Average;
    data::TQKSensor NewSensor;
};

// Readings from the logger itself, for a wizard run without the monitoring cycle: the readings refreshed and
// the header read on every call.
TReadingSource LinkReadingSource(TWorkflowContext& ctx);
// Readings from a running monitoring session: one monitoring cycle per reading, so the wizard and the live
// readings on screen are the same numbers.
TReadingSource MonitorReadingSource(TMonitorSession& session);

// Collects the readings of the channel, averages them and generates the new sensor.
TWizardResult RunWizard(const TWizardRequest& request);

// The group tool: the averaged points already stored in each sensor's SetValuePointsForAverage give the
// shift; the sensor's notes and identity fields are filled as the tool does. Sensors whose name contains
// "NotGraphed" are left alone. `channel` numbers the sensor's name.
struct TGroupFields {
    QString GroupName, LoggerSerialNumber, SensorSerialNumber, CalibrationNumber, CertificateReference,
        OrderNumber, CalibrationDate, CalibrationFor, CalibrationBy;
    double ValueToSet = 0;
};
bool GroupSetValue(data::TQKSensor& sensor, int channel, const TGroupFields& fields);
// Round r = 1..20 of the group tool: the averaged point it fills and whether channel `channel` is read in it.
int GroupPointIndex(int round);
bool GroupRoundReadsChannel(int round, int channel);

// One reading of every channel's engineering value (index = channel 1..25), as the monitoring display keeps
// them; nothing when the reading failed.
using TChannelValues = std::array<double, link::kMaxChannels + 1>;
using TChannelValuesSource = std::function<std::optional<TChannelValues>()>;

// The group tool: two readings discarded, then 20 rounds, each storing the values of the channels it reads as
// their next averaged point (earlier points are dropped first); then GroupSetValue on channels 1..23. A
// failed reading sets `readFailed` and the round goes on with the values last read. `sensors[c]` may be null.
// The channels adjusted.
std::vector<int> RunGroupSetValue(const std::array<data::TQKSensor*, link::kMaxChannels + 1>& sensors,
                                  const TGroupFields& fields, const TChannelValuesSource& readings,
                                  bool* readFailed = nullptr);

// The group calibration panel's fields as the sensor format keeps them (the value to set is not kept).
TGroupFields GroupFieldsOf(const data::TQKSensorFormat& format);
void StoreGroupFields(data::TQKSensorFormat& format, const TGroupFields& fields);

// The engineering values the monitoring display stores in the format's sensors, one monitoring cycle per
// reading.
TChannelValuesSource MonitorChannelValuesSource(TMonitorSession& session, const data::TQKSensorFormat& format);

struct TGroupCalibrationResult {
    bool Ok = false;
    QString Error;
    bool ReadFailed = false;  // some readings failed; the rounds went on with the values last read
    std::vector<int> Adjusted;
    QStringList Written;  // the sensor files, in channel order
};

// "Cal": the group tool over every channel of `format`, each adjusted sensor saved as
// `sensorFolder`/NAME.sen (the folder is created). The group fields are stored in the format. Fails, with
// the format unchanged, without a group name or when a sensor file cannot be written.
TGroupCalibrationResult CalibrateSensorGroup(data::TQKSensorFormat& format, const TGroupFields& fields,
                                             const TChannelValuesSource& readings, const QString& sensorFolder);

} // namespace tarvik::workflows
