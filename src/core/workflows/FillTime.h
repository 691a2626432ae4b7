#pragma once
// How long a logger records before its memory is full: the estimate the status view shows for the logger
// just read and the calculator shows for the programming choices and a memory size the operator picks.

#include "link/LoggerHeader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace tarvik::workflows {

constexpr int SizeOfHeader = 160;
constexpr int SizeOfFirstDateStamp = 5;

// Bytes one wake-up records (analog channels of the model, accumulators, parallels, strobe).
int BytesPerSample(const link::TDecodedLoggerHeader& header);
// Wake-ups a day: a 24-hour rate gives 1, a rate that does not divide the day gives one more, never 0.
int SamplesPerDay(const link::TDecodedLoggerHeader& header);
// Days until the memory is full; the fraction is the time of day.
double CalcMemFill(const link::TDecodedLoggerHeader& header);

// The calculator's memory sizes and what each sets on an otherwise empty logger.
struct TMemorySizeChoice {
    QString Text;
    int MaxRAM = 0;
    int TotalSectors = 1;
};
const std::vector<TMemorySizeChoice>& FillTimeMemorySizes();
std::optional<TMemorySizeChoice> FindMemorySize(const QString& text);
// The choices the calculator offers for a model, and the one preselected from what the logger reported.
QStringList OfferedMemorySizes(const link::TDecodedLoggerHeader& header);
QString PreselectedMemorySize(const link::TDecodedLoggerHeader& header);
// The header of an empty logger of that size: pointers at the header's end, start and current sector 1.
void ApplyMemorySize(link::TDecodedLoggerHeader& header, const TMemorySizeChoice& size);

// "N Day(s) H Hour(s) M Min. S Sec." as the status view writes it.
QString StatusFillLengthText(double days);
// The calculator's form, with years from one year on.
QString CalculatorFillLengthText(double days);

struct TFillTimeResult {
    double Days = 0;
    double Years = 0;
    QString LengthText;
    QDateTime FillDate;
};
// The calculator's result for a header already set to the chosen memory size.
TFillTimeResult FillTimeCalculator(const link::TDecodedLoggerHeader& header, const QDateTime& now);

// "Fill time on restart": the calculator for a configuration (programming choices or a logger's header) and a
// memory size (empty: the one preselected for the model from the header's MaxRAM and TotalSectors, which a
// caller takes from the logger last read). Nothing, with *message saying why, for a logger
// recording in exception mode or a size the model does not offer; *chosen names the size used.
std::optional<TFillTimeResult> FillTimeOnRestart(link::TDecodedLoggerHeader header, const QString& memoryChoice,
                                                 const QDateTime& now, QString* message, QString* chosen = nullptr);

// Whole days, hours, minutes and seconds of a number of days, to the second.
struct TDaySplit {
    qint64 Days = 0;
    int Hours = 0, Minutes = 0, Seconds = 0;
};
TDaySplit SplitDays(double days);

}  // namespace tarvik::workflows
