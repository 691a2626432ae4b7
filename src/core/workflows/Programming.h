#pragma once
// Programming a logger: the page's choices as a model (to and from a decoded header, the defaults of a new
// configuration, what each model offers), ProgramDataLogger with its validation, questions, write, restart
// and read-back, "Read From Logger", configuration files (".dat") and the advanced send of a DAT file.

#include "workflows/WorkflowContext.h"

#include "link/LoggerHeader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>
#include <functional>
#include <optional>

namespace tarvik::workflows {

enum class TLoggerModelChoice { None, FirstGeneration, FirstGenerationExtendedDelay, RB, VD };

struct TProgrammingChoices {
    TLoggerModelChoice Model = TLoggerModelChoice::FirstGeneration;
    int LoggerNumber = 1;
    QString Description = "default";
    // Indexed by channel (element 0 unused).
    std::array<bool, link::kMaxChannels + 1> ChannelEnabled{};
    std::array<bool, 9> FiveVoltScale{};  // channels 1..8, first generation
    bool Multiplexor = false;             // first generation
    bool StrobeOn = false;
    QString StrobeRange = "Total";  // "0-99", "0-9999", "Total"
    std::array<bool, 9> Accumulators{};
    bool ParallelsEnabled = false, ParallelsMultiplexed = false;
    QString RecordingMode = "Timed";  // "Timed", "Exception", "Timed&Exception"
    bool AnalogException = false, ParallelException = false, StrobeException = false;
    std::array<bool, link::kMaxChannels + 1> ExceptionChannels{};
    QString ExceptionType = "None";
    int ExceptionPosition = 0, WindowSize = 0;
    bool StopWhenFull = true;
    QString Start = "Now";  // "Now", "After delay", "After exception"
    bool PowerSwitcherEnabled = true, VoltageBoosterEnabled = true;
    bool Alert = false;
    int Hours = 1, Minutes = 0, Seconds = 0;
    bool DoublePrecision = true;
    bool MinOn = false, MaxOn = false, AvgOn = false;
    int MinEvery = 0, MinAfter = 0, MaxEvery = 0, MaxAfter = 0, AvgEvery = 0, AvgAfter = 0;
    QString WarmUp = ".035";
    QString ConfigFileName;  // the configuration file shown, empty for none
};

// A new configuration: the defaults the page starts from.
TProgrammingChoices LoadNewDatFile();

// What the page offers for a model.
struct TModelOffers {
    int Channels = 8;
    bool ScaleChoice = true, Multiplexor = true, Statistics = true;
    QStringList RecordingModes, ExceptionTypes, WarmUpTimes;
};
TModelOffers SetLoggerType(TLoggerModelChoice model);
QString ModelChoiceName(TLoggerModelChoice model);  // "gen1", "gen1-ext", "rb", "vd"

// Messages of a conversion, in the order the page would show them; empty when all is well.
struct TChoiceMessages {
    QStringList Errors;
    bool Refused = false;  // a choice that cannot be programmed (snapshot or unknown recording mode)
};

// Page to header: starts from an all-zero header, so every field not set has its zero value.
link::TDecodedLoggerHeader QKLoadProgrammingTabToDecodedHeader(const TProgrammingChoices& choices,
                                                               TChoiceMessages* messages = nullptr);
// Header to page (number, description and file name stay as they are).
void QKLoadDecodedHeaderToProgrammingTab(const link::TDecodedLoggerHeader& header, TProgrammingChoices& choices,
                                         TChoiceMessages* messages = nullptr);
// A configuration read from a logger into the page: the logger's own number and trimmed description with its
// settings, so that programming after another logger was read never writes the previous one's.
void LoadLoggerToProgrammingTab(const link::TDecodedLoggerHeader& header, TProgrammingChoices& choices,
                                TChoiceMessages* messages = nullptr);
// The DAT text of the page.
QStringList MakeDatFromChoices(const TProgrammingChoices& choices, TChoiceMessages* messages = nullptr);

// 0:00:00 and 24 hours with minutes or seconds are refused.
bool SampleRateIsValid(int hours, int minutes, int seconds);
// The decoded configuration fields in which two headers differ (names as in the decoded header).
QStringList ConfigurationDifferences(const link::TDecodedLoggerHeader& written, const link::TDecodedLoggerHeader& read);

// A delayed start: the clock to set and the time of the first recording.
struct TDelayedStart {
    QDateTime Clock;
    QTime NextRecording;
};

// Programs the connected logger: validate, ask, write, restart and read back. Start "After delay" goes
// through the set-clock sequence with `delayed` (or `openSetClockDialog` when given). A read-back that
// differs from what was written fails with a message naming the fields.
bool ProgramDataLogger(TWorkflowContext& ctx, const TProgrammingChoices& choices, int StartPosition, int StopPosition,
                       bool WarnAboutRestart, const std::optional<TDelayedStart>& delayed = {},
                       const std::function<bool(const TProgrammingChoices&)>& openSetClockDialog = {});
// "P&rogram Logger": under Dornick followed by a site download.
bool ProgramLoggerAction(TWorkflowContext& ctx, const TProgrammingChoices& choices,
                         const std::optional<TDelayedStart>& delayed = {});

// The Dornick page's "Program Logger": the connected logger's own configuration with only the sample rate
// changed, so that nothing the person cannot see there is changed; then, as under Dornick always, a site
// download. False, said once, when the configuration cannot be read.
bool ProgramSampleRate(TWorkflowContext& ctx, int hours, int minutes, int seconds);

// "Read From Logger": the logger's configuration into the page; false (silently) when it cannot be read.
bool ReadFromLogger(TWorkflowContext& ctx, TProgrammingChoices& choices);

// "Load Config" / "Save Config". Errors name the file ("File not found" for a missing one).
bool LoadConfigFile(const QString& fileName, TProgrammingChoices& choices, QString* error);
bool SaveConfigFile(const QString& fileName, const TProgrammingChoices& choices, QString* error);
// DAT lines as a header: 48 or 64 whole numbers 0..255.
bool DatToHeader(const QStringList& dat, link::TLoggerHeader& header, QString* error);

// The advanced "Send program file to logger".
QString AdvancedSendDescription(const QString& description);  // trimmed, padded or cut to 11
bool SendProgramFile(TWorkflowContext& ctx, const QString& fileName, int loggerNumber, const QString& description,
                     bool restart);

}  // namespace tarvik::workflows
