#pragma once
// Raw download processing: the logger's memory image (a byte stream of time marks and fixed-layout sample
// records) decoded into the text data files PRN, MIN, MAX, AVG and their spreadsheet copy CSV.
//
// Data files are Latin-1 lines of comma-separated fixed-width fields under a nine-line header. Dates are
// "mm/dd/yy", times "hh:mm:ss" and numbers always use '.' as decimal separator, whatever the locale (a
// comma would split fields of a comma-separated file). Streams hold the file bytes with CR LF line ends.
//
// The routines are free functions without state. The file form reads the raw text in pieces and writes
// each data file through a buffer of bounded size, so memory does not grow with the download; the
// in-memory form serves the site download file, whose streams live in memory anyway.

#include "data/MessageSink.h"
#include "data/SensorFormat.h"
#include "data/Units.h"
#include "link/LoggerHeader.h"

#include <QByteArray>
#include <QChar>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace tarvik::data {

// Lines of a text data file, Latin-1, without line ends.
using TLineList = QList<QByteArray>;

// Splits file bytes into lines at LF (a CR before it dropped); a final line end adds no empty line.
TLineList SplitDataLines(const QByteArray& bytes);
// Joins lines, each followed by CR LF.
QByteArray JoinDataLines(const TLineList& lines);

// Asks for the year of the last recording, offering `initial`; nullopt when the person declined (the
// initial date is then used).
using EndYearPrompt = std::function<std::optional<QDate>(const QDate& initial)>;

struct TRawProcessingOptions {
    QString ANotForGraphingValue = QStringLiteral("NFG"); // written for readings not to be graphed
    bool TotalStrobeDaily = false;
    bool RunningAsScanner = false;
    bool SkipFirstLineIfMUX = true;
    bool PromptForEndYear = false;
    bool DuplicateCSV = true;
    QChar CSVDateSeparator = QLatin1Char('-');
    QString CSVDateFormat = QStringLiteral("yyyy-mm-dd");
    QChar CSVTimeSeparator = QLatin1Char(':');
    QString CSVTimeFormat = QStringLiteral("hh:mm:ss");
    bool CSVDateStampInOneColumn = true;
    bool CSVTimeStampHasUTCOffset = true;
    QString NotForGraphingValue = QStringLiteral("NFG"); // recognised by the bank removal and the CSV copy
    bool RemoveBadMUXBanks = true;
};

// A raw text delivered in pieces. Processing reads it more than once (the year of five-marker loggers and
// the last recording are known only at the end, and the data files are written from the start).
class TRawTextSource {
public:
    virtual ~TRawTextSource() = default;
    // The next piece, valid until the next call; empty at the end or after a read error.
    virtual QByteArrayView Next() = 0;
    // Back to the first byte; false after a read error.
    virtual bool Rewind() = 0;
    // What went wrong reading, naming the file; empty when nothing did.
    virtual QString Error() const { return {}; }
};

// A raw text in memory, handed out in pieces that end at each of `cuts` (byte offsets), or whole.
class TRawTextInMemory final : public TRawTextSource {
public:
    explicit TRawTextInMemory(QByteArrayView text, QList<qsizetype> cuts = {});
    QByteArrayView Next() override;
    bool Rewind() override;

private:
    QByteArrayView text_;
    QList<qsizetype> cuts_;
    qsizetype at_ = 0;
    qsizetype next_ = 0;
};

// A raw download file read 64 KB at a time.
class TRawTextFile final : public TRawTextSource {
public:
    explicit TRawTextFile(const QString& fileName);
    ~TRawTextFile() override;
    // False with a message naming the file when it cannot be opened.
    bool Open(QString* error);
    QByteArrayView Next() override;
    bool Rewind() override;
    QString Error() const override;

private:
    QFile file_;
    QByteArray buffer_;
    QString error_;
};

// Raw text to data files. The five streams are cleared first; MIN, MAX and AVG are filled only when the
// header asks for them, CSV only with DuplicateCSV. `ARawFileAge` is the reference date for the year of
// five-marker loggers. Messages that the original design showed at once (an unpaired hex digit in a memory
// line) go to `sink`. Returns false with the reason in ErrorString; output made before a decoding failure
// is kept. A raw text that stops inside its last line, between the two digits of a byte, was cut short:
// its readings are decoded as far as they go and the result is false, with the line named.
bool ProcessRAWFileAsStreams(const QByteArray& RawStream, QByteArray& PrnStream, QByteArray& MinStream,
                             QByteArray& MaxStream, QByteArray& AvgStream, QByteArray& CsvStream,
                             const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                             const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                             bool& RemovedBadMUXBanks, QString& ErrorString,
                             const EndYearPrompt& PromptForYear = {}, const MessageSink& sink = {});

// The same from a raw text read in pieces.
bool ProcessRAWFileAsStreams(TRawTextSource& Raw, QByteArray& PrnStream, QByteArray& MinStream,
                             QByteArray& MaxStream, QByteArray& AvgStream, QByteArray& CsvStream,
                             const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                             const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                             bool& RemovedBadMUXBanks, QString& ErrorString,
                             const EndYearPrompt& PromptForYear = {}, const MessageSink& sink = {});

// Where the file form writes; the PRN is always named, an empty name leaves another file out. MIN, MAX and
// AVG are written only when the header asks for them, CSV only with DuplicateCSV, TBZ (the readings against
// elapsed hours) only when named.
struct TDataFileNames {
    QString Prn, Min, Max, Avg, Csv, Tbz;
};

// The file form: reads RawFileName in pieces and writes every data file beside its name in a temporary
// file; once all are complete they are renamed over their names together. When processing fails nothing
// is renamed (the previous files stay as they were and no temporary file is left) unless KeepPartial is
// set and the PRN holds more than nothing. A raw text that stops inside its last line, between the two
// digits of a byte, was cut short: that is a failure naming the line. `Written` receives the files
// renamed into place, in the order PRN, MIN, MAX, AVG, CSV, TBZ.
bool ProcessRAWFileToFiles(const QString& RawFileName, const TDataFileNames& Out,
                           const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                           const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                           bool KeepPartial, bool& RemovedBadMUXBanks, QString& ErrorString,
                           QStringList* Written = nullptr, const EndYearPrompt& PromptForYear = {},
                           const MessageSink& sink = {});

// The nine header lines of a data file, written over the first nine lines of FileStringList (replacing
// existing lines, appending missing ones). FileTypeString is not used: all four files share the header.
bool WriteFileHeaders(const link::TDecodedLoggerHeader& DecodedHeader, TLineList& FileStringList,
                      const QString& FileTypeString, QString& ErrorString, bool TotalStrobeDaily,
                      const TUnits* AUnits, const TQKSensorFormat& ASensorFormat);

// The memory image decoder. Appends data lines to the four lists (which already hold their headers) and
// gives the time of the last record in EndDate.
struct TProcessDataResult {
    bool ok = true;
    QDateTime EndDate;
};
TProcessDataResult ProcessData(const link::TDecodedLoggerHeader& DecodedHeader, const QByteArray& MemoryImage,
                               const QDate& ReferenceDate, TLineList& Prn, TLineList& Min, TLineList& Max,
                               TLineList& Avg, const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                               const TRawProcessingOptions& Options, QString& ErrorString);

// Rewrites a PRN line list in place into the CSV form.
void ConvertPrnDateTimesToISO8601(TLineList& PrnStringList, QChar CSVDateSeparator,
                                  const QString& CSVDateFormat, const TQKSensorFormat& ASensorFormat,
                                  const QString& NotForGraphingValue, bool CSVTimeStampHasUTCOffset,
                                  bool CSVDateStampInOneColumn, const QString& CSVTimeFormat,
                                  QChar CSVTimeSeparator);

// Blanks the half of each multiplexed line that came from the wrong bank; true when a line changed.
bool DidRemoveDataFromWrongBanks(QByteArray& ADataStream, const QString& ANotForGraphingValue);
bool DidRemoveDataFromWrongBanksWithNumberOfDateAndTimeColumns(QByteArray& ADataStream,
                                                               const QString& ANotForGraphingValue,
                                                               int NumberOfDateAndTimeColumns);

// Hex text to bytes, appended to DataStream. False (and nothing appended) for a text of odd length or with
// a character that is not a hexadecimal digit.
bool DecodeHexStr(QByteArrayView DataStr, QByteArray& DataStream);
// Left-pads Source with Ch to NumOfChars characters (never truncates); Quoted encloses the result in '"'.
QString PadStr(const QString& Source, QChar Ch, int NumOfChars, bool Quoted);

// Date-time text with a pattern: yyyy/yy, m/mm (minutes right after an hour token), mmm/mmmm month names,
// d/dd, ddd/dddd day names, h/hh, n/nn, s/ss, z/zzz, am/pm and a/p, quoted text copied; '/' stands for the
// date separator and ':' for the time separator.
QString FormatDateTimePattern(const QString& pattern, const QDateTime& value, QChar dateSeparator,
                              QChar timeSeparator);

// Fixed notation as data files write it: `decimals` places, rounded half away from zero on at most
// `precision` significant digits; values with more than `precision` integer digits in scientific form.
// Always '.'.
void AppendFixed(QByteArray& out, double value, int decimals, int precision);
QByteArray FormatFixed(double value, int decimals, int precision);

} // namespace tarvik::data
