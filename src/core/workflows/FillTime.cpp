/*
 * Estimates how many days a logger records before its memory is full, from a decoded header:
 * BytesPerSample and SamplesPerDay give the bytes a day, and CalcMemFill divides the free memory
 * by that. FillTimeOnRestart first puts the header in an empty state of a chosen memory size
 * through ApplyMemorySize, then FillTimeCalculator adds the text and the fill date. SplitDays
 * breaks a day count into days, hours, minutes and seconds for both the status text and the
 * calculator text.
 */
#include "workflows/FillTime.h"

#include <algorithm>
#include <cmath>

namespace tarvik::workflows {

using link::TDecodedLoggerHeader;

// Example: three active analog channels in double precision give 6 bytes, two active accumulators
// add 2, and parallels add 1, for 9 bytes.
int BytesPerSample(const TDecodedLoggerHeader& h) {
    int bytes = 0;
    if (h.AnalogsEnabled) {
        const int channels = h.IsVDLogger ? 25 : h.IsRBLogger ? 11 : 8;
        // Channel and accumulator indexes start at 1, so AnalogActive and AccumActive are read
        // from index 1, never from index 0.
        for (int c = 1; c <= channels; ++c)
            if (h.AnalogActive[static_cast<std::size_t>(c)]) bytes += h.DoublePrecision ? 2 : 1;
    }
    if (h.AccumEnabled)
        for (int a = 1; a <= 8; ++a)
            if (h.AccumActive[static_cast<std::size_t>(a)]) ++bytes;
    if (h.ParallelsEnabled) ++bytes;
    if (h.StrobeAccumEnabled) ++bytes;
    return bytes;
}

int SamplesPerDay(const TDecodedLoggerHeader& h) {
    if (h.SampleRate.Hour == 24) return 1;
    const int s = h.SampleRate.Hour * 3600 + h.SampleRate.Min * 60 + h.SampleRate.Sec;
    if (s <= 0) return 1;
    // Example: a 7-minute rate is s = 420, and 86400 / 420 = 205 with 300 seconds left over, so
    // the day counts 206 wake-ups.
    int samples = 86400 / s;
    if (86400 % s != 0) ++samples;
    return std::max(samples, 1);
}

double CalcMemFill(const TDecodedLoggerHeader& h) {
    const int perSample = BytesPerSample(h);
    // The 3 bytes added to each day's samples are part of the daily cost.
    const double perDay = static_cast<double>(SamplesPerDay(h)) * perSample + 3;
    double available = 0;
    if (h.IsRBLogger || h.IsVDLogger) {
        const double current = h.MaxRAM - h.MemStopPointer - perSample - 3;
        const double perSector = h.MaxRAM - SizeOfHeader - SizeOfFirstDateStamp - perSample - 3;
        // Sectors are used as a ring. Example: StartSector 5, CurrentSector 2 and TotalSectors 64
        // give used = 2 + 64 - 5 = 61, so further = 64 - 61 - 1 = 2 whole sectors after the
        // current one.
        const int used = h.CurrentSector >= h.StartSector ? h.CurrentSector - h.StartSector
                                                          : h.CurrentSector + h.TotalSectors - h.StartSector;
        const int further = h.TotalSectors - used - 1;
        available = current + further * perSector;
    } else {
        available = h.MaxRAM - 672;
    }
    double days = available / perDay;
    // A logger that takes more than one reading per wake-up is estimated at half the days,
    // whatever the count.
    if (h.ReadingsPerWakeup > 1) days /= 2;
    return days;
}

const std::vector<TMemorySizeChoice>& FillTimeMemorySizes() {
    static const std::vector<TMemorySizeChoice> sizes = {
        {"4096kB", 63488, 64}, {"2048kB", 63488, 32}, {"64kB", 64856, 1}, {"32kB", 32073, 1}};
    return sizes;
}

std::optional<TMemorySizeChoice> FindMemorySize(const QString& text) {
    for (const auto& s : FillTimeMemorySizes())
        if (s.Text.compare(text.trimmed(), Qt::CaseInsensitive) == 0) return s;
    return std::nullopt;
}

QStringList OfferedMemorySizes(const TDecodedLoggerHeader& h) {
    if (h.IsRBLogger || h.IsVDLogger) return {"2048kB", "4096kB", "64kB"};
    return {"32kB", "64kB"};
}

QString PreselectedMemorySize(const TDecodedLoggerHeader& h) {
    if (h.IsRBLogger || h.IsVDLogger) {
        if (h.TotalSectors == 64) return "4096kB";
        if (h.TotalSectors == 32) return "2048kB";
        if (h.TotalSectors == 1) return "64kB";
        return {};
    }
    return h.MaxRAM <= 60000 ? "32kB" : "64kB";
}

void ApplyMemorySize(TDecodedLoggerHeader& h, const TMemorySizeChoice& size) {
    h.MaxRAM = size.MaxRAM;
    h.TotalSectors = size.TotalSectors;
    // Start and stop pointers both sit at SizeOfHeader, so CalcMemFill sees the whole memory after
    // the header as free.
    h.MemStartPointer = h.MemStopPointer = SizeOfHeader;
    h.StartSector = h.CurrentSector = 1;
}

std::optional<TFillTimeResult> FillTimeOnRestart(TDecodedLoggerHeader h, const QString& memoryChoice,
                                                 const QDateTime& now, QString* message, QString* chosen) {
    if (h.RecordingMode != link::rmTimed) {
        if (message) *message = "Fill time can not be calculated on data loggers recording in exception mode.";
        return std::nullopt;
    }
    const QString choice = memoryChoice.isEmpty() ? PreselectedMemorySize(h) : memoryChoice;
    const auto size = FindMemorySize(choice);
    // A size that exists in the table is still refused when the model does not offer it, for
    // example "32kB" on an RB or VD logger.
    if (!size || !OfferedMemorySizes(h).contains(size->Text)) {
        if (message) *message = "Unknown memory size for fill time calculation.";
        return std::nullopt;
    }
    if (chosen) *chosen = size->Text;
    ApplyMemorySize(h, *size);
    return FillTimeCalculator(h, now);
}

TDaySplit SplitDays(double days) {
    TDaySplit s;
    // NaN, infinity or a negative count gives all zeros.
    if (!std::isfinite(days) || days < 0) return s;
    // The 1e-6 keeps a value such as 0.25 days from flooring to 21599 seconds when the product
    // comes out just below 21600. Example: 1.5 days gives 129600 s, that is 1 day and 12 hours.
    const auto total = static_cast<qint64>(std::floor(days * 86400.0 + 1e-6));
    s.Days = total / 86400;
    const int rest = static_cast<int>(total % 86400);
    s.Hours = rest / 3600;
    s.Minutes = rest / 60 % 60;
    s.Seconds = rest % 60;
    return s;
}

namespace {
QString TimeOfDayText(const TDaySplit& s) {
    return QString::number(s.Hours) + " Hour" + (s.Hours == 1 ? " " : "s ") + QString::number(s.Minutes) + " Min. " +
           QString::number(s.Seconds) + " Sec.";
}
}  // namespace

QString StatusFillLengthText(double days) {
    const TDaySplit s = SplitDays(days);
    return QString::number(s.Days) + " Day" + (s.Days == 1 ? " " : "s ") + TimeOfDayText(s);
}

QString CalculatorFillLengthText(double days) {
    const TDaySplit s = SplitDays(days);
    QString text;
    const double years = days / 365.25;
    if (years < 1) {
        if (s.Days == 1)
            text = "1 Day ";
        else if (s.Days > 1)
            text = QString::number(s.Days) + " Days ";
    } else {
        const auto wholeYears = static_cast<qint64>(std::floor(years));
        // Example: 400 days is 1.095 years, so this gives 1 Year and floor(400 - 365.25) = 34
        // Days, followed by the time of day from SplitDays.
        const auto restDays = static_cast<qint64>(std::floor(days - wholeYears * 365.25 + 1e-9));
        text = QString::number(wholeYears) + (wholeYears == 1 ? " Year " : " Years ") + QString::number(restDays) +
               (restDays == 1 ? " Day " : " Days ");
    }
    return text + TimeOfDayText(s);
}

TFillTimeResult FillTimeCalculator(const TDecodedLoggerHeader& header, const QDateTime& now) {
    TFillTimeResult r;
    r.Days = CalcMemFill(header);
    r.Years = r.Days / 365.25;
    r.LengthText = CalculatorFillLengthText(r.Days);
    // The fill date is left empty when the day count is not finite or is negative.
    if (std::isfinite(r.Days) && r.Days >= 0) r.FillDate = now.addMSecs(static_cast<qint64>(r.Days * 86400000.0));
    return r;
}

}  // namespace tarvik::workflows
