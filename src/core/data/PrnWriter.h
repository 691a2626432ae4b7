#pragma once
// The PRN writer: the nine header lines of the data files, and the decoded lines written as they come,
// the PRN through the wrong-bank removal, with its CSV and TBZ copies made line by line beside it and the
// MIN, MAX and AVG lines handed to their companions.

#include "data/Companions.h"
#include "data/CsvCopy.h"
#include "data/CsvPipe.h"
#include "data/DataFileOutput.h"
#include "data/RecordDecoder.h"
#include "data/TbzText.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <optional>

namespace tarvik::data {

class PrnWriter : public decoding::LineSink {
public:
    struct Outputs {
        DataFileOutput* prn = nullptr;
        std::array<CompanionFile*, 3> companions{}; // MIN, MAX, AVG; null when not written
        DataFileOutput* csv = nullptr;
        DataFileOutput* tbz = nullptr;
    };
    PrnWriter(const TRawProcessingOptions& options, const Outputs& outputs);

    // The nine header lines of every file; the PRN's line 5 becomes `lastRecording` when it is given.
    void Headers(const TLineList& lines, const QByteArray& lastRecording);
    void PowerInterruption() override;
    void Line(decoding::Target target, QByteArrayView dateTime, QByteArrayView bank1,
              QByteArrayView bank2) override;

    // Waits until every line is in the outputs; before the outputs are closed.
    void Finish() { pipe_.reset(); }
    // Whether the wrong-bank removal changed a PRN line.
    bool Removed() const { return removed_; }
    // Why the TBZ copy could not be made; empty when it could.
    QString TbzError() const;

private:
    // A PRN line through the wrong-bank removal; `fieldsAt` is where its fields begin (0: not known).
    void Prn(QByteArrayView line, qsizetype fieldsAt);
    // The CSV and TBZ lines of a PRN line.
    void Copies(QByteArrayView line, qsizetype fieldsAt);
    void Spill();

    const TRawProcessingOptions& o_;
    Outputs out_;
    std::optional<CsvConverter> csv_;
    std::optional<CsvPipe> pipe_; // the CSV lines after the header
    TbzWriter tbz_;
    bool tbzFailed_ = false;
    WrongBankFilter filter_;
    bool plainFields_ = false; // fields can go to the CSV without splitting the line again
    qsizetype index_ = 0;
    bool removed_ = false;
    text::TextBuf line_;
    QByteArray scratch_;
    int sinceSpill_ = 0;
};

} // namespace tarvik::data
