// The whole run of raw processing: the passes over the raw text and where their output goes.
//
// The raw text is read more than once, each time from the start, so that nothing grows with its size:
// a short first pass counts the records before the first day mark of multiplexed data (the bank
// alignment), a pass that follows only the times finds the year of five-marker loggers and the time of
// the last record (which the PRN names in its header), and the last pass writes the files.
#include "data/Companions.h"
#include "data/DataDates.h"
#include "data/DataFileOutput.h"
#include "data/PrnWriter.h"
#include "data/ProcessRaw.h"
#include "data/RawTextReader.h"
#include "data/RecordDecoder.h"

#include <array>
#include <memory>

namespace tarvik::data {

namespace {

// Converts the raw download text into a PRN file and its companion files, either into byte arrays
// or into named files. Run reads the text through a TRawTextSource several times, rewinding before
// each pass. It reads the header, counts the bank alignment when a wake-up takes two or more
// readings, follows only the times one or more times to find the end date, and finally writes
// through a PrnWriter. The outputs are built by a caller-supplied OutputMaker only once the header
// is decoded. So the two entry points differ mostly in what their maker builds and how they
// finish, cancel or commit its outputs afterwards; RunOutputs holds only pointers, and the entry
// points keep the owning unique_ptrs.
struct RunOutputs {
    DataFileOutput* prn = nullptr;
    // Indexed 0 Minimum, 1 Maximum, 2 Average, as both makers fill them; a null entry means that
    // companion is not written.
    std::array<CompanionFile*, 3> companions{};
    DataFileOutput* csv = nullptr;
    DataFileOutput* tbz = nullptr;
};

// Makes the outputs once the header says which files there are, and whether the wrong-bank removal can
// apply (the files have two parallel status columns).
using OutputMaker = std::function<RunOutputs(const link::TDecodedLoggerHeader&, bool removalApplies)>;

struct RunResult {
    bool ok = false;
    bool wrote = false; // outputs were made (processing got past the header)
    // True when the writer dropped wrong-bank lines; it selects which of each companion's two
    // outputs is kept.
    bool removed = false;
    // Error from the TBZ output, which ProcessRAWFileToFiles reports and drops rather than failing
    // the whole run.
    QString tbzError;
};

// With PromptForEndYear, uses the date the prompt returns, or 31 December of the current year when
// there is no prompt, it declines or it returns an invalid date. Otherwise uses the raw file's
// age. Either way an invalid result falls back to today.
QDate ReferenceDate(const QDateTime& rawFileAge, const TRawProcessingOptions& options,
                    const EndYearPrompt& prompt) {
    QDate reference = rawFileAge.date();
    if (options.PromptForEndYear) {
        const QDate initial(QDate::currentDate().year(), 12, 31);
        std::optional<QDate> chosen = prompt ? prompt(initial) : std::nullopt;
        reference = chosen && chosen->isValid() ? *chosen : initial;
    }
    if (!reference.isValid())
        reference = QDate::currentDate();
    return reference;
}

// Every pass builds a fresh RawTextReader after rewinding, so no reader state carries from one
// pass to the next. On the first failure it returns with ok false and the reason appended to
// ErrorString; wrote tells callers whether makeOutputs ran and the outputs may hold text.
RunResult Run(TRawTextSource& source, const OutputMaker& makeOutputs, const TQKSensorFormat& format,
              const TUnits* units, const QDate& reference, const TRawProcessingOptions& options,
              QString& ErrorString, const MessageSink& sink) {
    RunResult result;
    // Each pass must start at the first line; a failed rewind ends the run with the source's own
    // message.
    auto rewind = [&]() {
        if (source.Rewind())
            return true;
        ErrorString += source.Error();
        return false;
    };

    // The header, and the alignment of multiplexed banks.
    link::TLoggerHeader headerBytes{};
    decoding::Alignment alignment;
    if (!rewind())
        return result;
    {
        // Scoped so this reader is gone before the source is rewound for the next pass.
        RawTextReader reader(source, nullptr);
        if (!reader.ReadHeader(headerBytes, ErrorString))
            return result;
    }
    const link::TDecodedLoggerHeader header = link::QKDecodeLoggerHeader(headerBytes);
    const decoding::Derived derived = decoding::Derive(header, format);
    // For single readings per wake-up the alignment stays default-constructed; the decoder tests
    // ReadingsPerWakeup itself before using it.
    if (header.ReadingsPerWakeup >= 2) {
        if (!rewind())
            return result;
        RawTextReader reader(source, nullptr);
        reader.SkipHeader();
        decoding::ImageCursor cursor(reader);
        alignment = decoding::CountAlignment(derived, cursor);
    }

    // Following the times only, with a given reference date. The first such pass also checks the whole
    // text and reports its unpaired digits.
    int cutLine = 0;
    // Decodes with no LineSink, so nothing is written. Only the first call passes the message
    // sink, so unpaired digits are reported once; only it drains the text and records the cut
    // line. Decode's own messages go to a scratch copy of ErrorString, so repeated passes do not
    // pile them up; only reader errors reach ErrorString.
    auto followTimes = [&](const QDate& date, bool first, decoding::DecodeOutcome& outcome) {
        if (!rewind())
            return false;
        RawTextReader reader(source, first ? &sink : nullptr);
        reader.SkipHeader();
        decoding::ImageCursor cursor(reader);
        QString scratch = ErrorString;
        outcome =
            decoding::Decode(derived, cursor, alignment, date, format, units, options, nullptr, scratch);
        // Decode can stop before the text ends (at an end mark); draining reads the remaining
        // lines so each is checked and a cut last line is found.
        if (first)
            reader.Drain();
        if (!reader.Error().isEmpty()) {
            ErrorString += reader.Error();
            return false;
        }
        if (first)
            cutLine = reader.CutLine();
        return true;
    };
    decoding::DecodeOutcome outcome;
    if (!followTimes(reference, true, outcome))
        return result;

    TLineList headers;
    if (!WriteFileHeaders(header, headers, "PRN", ErrorString, options.TotalStrobeDaily, units, format))
        return result;

    // Five-marker loggers do not record the year: go back a year at a time until the last record is not
    // after the reference date. Six-marker stamps carry the year, so another pass would change nothing.
    QDate date = reference;
    if (derived.NumberOfDateMarkers == 5)
        for (int attempt = 1;
             attempt <= dates::kYearSearchAttempts && dates::LaterThanReference(outcome.EndDate, reference);
             ++attempt) {
            // date keeps the last date tried, and the writing pass reuses it so it decodes with
            // the same year as the final time-following pass.
            date = dates::YearSearchDate(reference, attempt);
            if (!followTimes(date, false, outcome))
                return result;
        }

    // The pass that writes.
    WrongBankFilter removal(options.NotForGraphingValue, 2);
    // The column headings are entry 6 of the header lines; with fewer than seven lines or the
    // option off, the filter stays inactive and the makers build no filtered copies.
    if (options.RemoveBadMUXBanks && headers.size() > 6)
        removal.Headings(headers[6]);
    const RunOutputs outputs = makeOutputs(header, removal.Active());
    // Set before writing starts so that callers finish or discard the outputs even when this pass
    // fails.
    result.wrote = true;
    PrnWriter writer(options, PrnWriter::Outputs{outputs.prn, outputs.companions, outputs.csv, outputs.tbz});
    // The PRN header comes before the records, so the last record's time is taken from the
    // time-following pass.
    writer.Headers(headers, outcome.setsLastRecording ? decoding::LastRecordingLine(outcome.lastRecord)
                                                      : QByteArray());
    if (!rewind())
        return result;
    RawTextReader reader(source, nullptr);
    reader.SkipHeader();
    decoding::ImageCursor cursor(reader);
    const decoding::DecodeOutcome written =
        decoding::Decode(derived, cursor, alignment, date, format, units, options, &writer, ErrorString);
    writer.Finish();
    if (!reader.Error().isEmpty()) {
        ErrorString += reader.Error();
        return result;
    }
    // The writing pass must end where the counting pass did; a different end date or result means
    // the two reads did not see the same text.
    if (written.EndDate != outcome.EndDate || written.ok != outcome.ok) {
        ErrorString += QStringLiteral("The raw file changed while it was being processed");
        return result;
    }
    result.ok = written.ok;
    result.removed = writer.Removed();
    result.tbzError = writer.TbzError();
    // The cut line is only known from the first pass; the run is marked failed even though
    // everything decoded was written.
    if (cutLine > 0) {
        if (!ErrorString.isEmpty())
            ErrorString += QStringLiteral("\r\n");
        ErrorString +=
            QStringLiteral("The raw file stops inside line %1, between the two digits of a byte: it "
                           "was cut short, and the readings of that line are missing")
                .arg(cutLine);
        result.ok = false;
    }
    return result;
}

} // namespace

// Wraps the text in memory as a source and forwards to the overload below.
bool ProcessRAWFileAsStreams(const QByteArray& RawStream, QByteArray& PrnStream, QByteArray& MinStream,
                             QByteArray& MaxStream, QByteArray& AvgStream, QByteArray& CsvStream,
                             const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                             const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                             bool& RemovedBadMUXBanks, QString& ErrorString,
                             const EndYearPrompt& PromptForYear, const MessageSink& sink) {
    TRawTextInMemory source(RawStream);
    return ProcessRAWFileAsStreams(source, PrnStream, MinStream, MaxStream, AvgStream, CsvStream,
                                   ASensorFormat, AUnits, ARawFileAge, Options, RemovedBadMUXBanks,
                                   ErrorString, PromptForYear, sink);
}

// All five arrays are cleared on entry and cleared again if the run never got past the header.
// After that, a failing run still leaves the text written so far in them, and the return value is
// the run's ok.
bool ProcessRAWFileAsStreams(TRawTextSource& Raw, QByteArray& PrnStream, QByteArray& MinStream,
                             QByteArray& MaxStream, QByteArray& AvgStream, QByteArray& CsvStream,
                             const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                             const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                             bool& RemovedBadMUXBanks, QString& ErrorString,
                             const EndYearPrompt& PromptForYear, const MessageSink& sink) {
    PrnStream.clear();
    MinStream.clear();
    MaxStream.clear();
    AvgStream.clear();
    CsvStream.clear();
    RemovedBadMUXBanks = false;
    const QDate reference = ReferenceDate(ARawFileAge, Options, PromptForYear);

    std::unique_ptr<DataFileOutput> prn, csv;
    std::array<std::unique_ptr<CompanionFile>, 3> companions;
    std::array<QByteArray, 3> filtered;
    QByteArray* streams[3] = {&MinStream, &MaxStream, &AvgStream};
    // Called by Run once the header is known. It makes a PRN output, a companion for each of
    // Minimum, Maximum and Average the header enables, and a CSV output when DuplicateCSV is set.
    // When removal applies, each companion also gets a second output into the local filtered
    // array.
    auto make = [&](const link::TDecodedLoggerHeader& h, bool removalApplies) {
        RunOutputs o;
        prn = std::make_unique<DataFileOutput>(PrnStream);
        o.prn = prn.get();
        const bool wanted[3] = {h.Minimum, h.Maximum, h.Average};
        for (size_t k = 0; k < 3; ++k)
            if (wanted[k]) {
                companions[k] = std::make_unique<CompanionFile>(
                    std::make_unique<DataFileOutput>(*streams[k]),
                    removalApplies ? std::make_unique<DataFileOutput>(filtered[k]) : nullptr,
                    Options.NotForGraphingValue);
                o.companions[k] = companions[k].get();
            }
        if (Options.DuplicateCSV) {
            csv = std::make_unique<DataFileOutput>(CsvStream);
            o.csv = csv.get();
        }
        return o;
    };
    const RunResult r = Run(Raw, make, ASensorFormat, AUnits, reference, Options, ErrorString, sink);
    QString ignored; // streams in memory cannot fail
    // Every output is finished whether or not the run succeeded, so the text written so far is
    // flushed into its array.
    for (DataFileOutput* o : {prn.get(), csv.get()})
        if (o)
            o->Finish(ignored);
    for (auto& c : companions)
        if (c) {
            // Chosen(false) and Other(false) together finish both outputs of a companion, the
            // filtered one only when it exists.
            c->Chosen(false).Finish(ignored);
            if (DataFileOutput* other = c->Other(false))
                other->Finish(ignored);
        }
    if (!r.wrote) {
        PrnStream.clear();
        MinStream.clear();
        MaxStream.clear();
        AvgStream.clear();
        CsvStream.clear();
        return false;
    }
    RemovedBadMUXBanks = r.removed;
    // When lines were removed, the filtered text is swapped into the caller's array; the
    // unfiltered text goes out of scope with filtered.
    if (r.removed)
        for (size_t k = 0; k < 3; ++k)
            if (companions[k])
                std::swap(*streams[k], filtered[k]);
    return r.ok;
}

// Writes to named files; an empty name in Out skips that output. Files are replaced only through
// Commit after every output finished; the comment below notes that outputs left uncommitted remove
// their temporary files on destruction. With KeepPartial a failed run still commits when the PRN
// holds bytes, yet returns false.
bool ProcessRAWFileToFiles(const QString& RawFileName, const TDataFileNames& Out,
                           const TQKSensorFormat& ASensorFormat, const TUnits* AUnits,
                           const QDateTime& ARawFileAge, const TRawProcessingOptions& Options,
                           bool KeepPartial, bool& RemovedBadMUXBanks, QString& ErrorString,
                           QStringList* Written, const EndYearPrompt& PromptForYear,
                           const MessageSink& sink) {
    RemovedBadMUXBanks = false;
    if (Written)
        Written->clear();
    // Opening is separate from construction so that its failure reason can be appended to
    // ErrorString.
    TRawTextFile source(RawFileName);
    QString openError;
    if (!source.Open(&openError)) {
        ErrorString += openError;
        return false;
    }
    const QDate reference = ReferenceDate(ARawFileAge, Options, PromptForYear);

    std::unique_ptr<DataFileOutput> prn, csv, tbz;
    std::array<std::unique_ptr<CompanionFile>, 3> companions;
    const QString* names[3] = {&Out.Min, &Out.Max, &Out.Avg};
    auto make = [&](const link::TDecodedLoggerHeader& h, bool removalApplies) {
        RunOutputs o;
        prn = std::make_unique<DataFileOutput>(Out.Prn);
        o.prn = prn.get();
        const bool wanted[3] = {h.Minimum, h.Maximum, h.Average};
        for (size_t k = 0; k < 3; ++k)
            if (wanted[k] && !names[k]->isEmpty()) {
                companions[k] = std::make_unique<CompanionFile>(
                    std::make_unique<DataFileOutput>(*names[k]),
                    removalApplies ? std::make_unique<DataFileOutput>(*names[k]) : nullptr,
                    Options.NotForGraphingValue);
                o.companions[k] = companions[k].get();
            }
        if (Options.DuplicateCSV && !Out.Csv.isEmpty()) {
            csv = std::make_unique<DataFileOutput>(Out.Csv);
            o.csv = csv.get();
        }
        if (!Out.Tbz.isEmpty()) {
            tbz = std::make_unique<DataFileOutput>(Out.Tbz);
            o.tbz = tbz.get();
        }
        return o;
    };
    const RunResult r = Run(source, make, ASensorFormat, AUnits, reference, Options, ErrorString, sink);
    // Gives up when nothing was written, or when the run failed and partial output was either not
    // asked for or the PRN is empty.
    if (!r.wrote || (!r.ok && !(KeepPartial && prn && prn->Size() > 0)))
        return false; // the outputs' destructors remove their temporary files
    RemovedBadMUXBanks = r.removed;
    // A TBZ error goes to the sink and drops only that file; the other outputs are still
    // committed.
    if (tbz && !r.tbzError.isEmpty()) {
        Report(sink, MessageKind::Error, r.tbzError);
        tbz.reset();
    }

    // Every file complete before any is renamed: a failure leaves all the previous ones.
    struct Item {
        DataFileOutput* out;
        QString name;
    };
    std::vector<Item> items;
    items.push_back({prn.get(), Out.Prn});
    for (size_t k = 0; k < 3; ++k)
        if (companions[k]) {
            // Of a companion's two outputs, the one not selected by the removal result is
            // cancelled and the selected one is committed under the companion's name.
            if (DataFileOutput* other = companions[k]->Other(r.removed))
                other->Cancel();
            items.push_back({&companions[k]->Chosen(r.removed), *names[k]});
        }
    if (csv)
        items.push_back({csv.get(), Out.Csv});
    if (tbz)
        items.push_back({tbz.get(), Out.Tbz});
    for (const Item& item : items) // the large files are made durable side by side
        item.out->Close();
    for (const Item& item : items) {
        QString error;
        if (!item.out->Finish(error)) {
            ErrorString += error;
            return false;
        }
    }
    // A Commit failure returns at once; files committed before it stay replaced, and Written lists
    // exactly those.
    for (const Item& item : items) {
        QString error;
        if (!item.out->Commit(error)) {
            ErrorString += error;
            return false;
        }
        if (Written)
            Written->append(item.name);
    }
    return r.ok;
}

} // namespace tarvik::data
