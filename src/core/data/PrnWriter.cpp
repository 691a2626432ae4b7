/*
 * Builds the nine header lines shared by the PRN, MIN, MAX and AVG files, and streams decoded
 * lines into those files as the decoder hands them over. WriteFileHeaders checks the sample rate,
 * then assembles the title lines, three column-heading lines and a file-type code that carries one
 * triplet of hex codes per column. PrnWriter takes the finished header lines once through Headers,
 * which has to run before any data line because it primes the wrong-bank filter, starts the CSV
 * pipe and sets the line index. Each PRN line then passes through the filter, or goes straight
 * into the PRN buffer when the filter is idle, and is copied to the CSV and TBZ outputs. The
 * buffers are spilled on every sixteenth written line.
 */
#include "data/PrnWriter.h"

#include "data/DataDates.h"
#include "data/DataFileText.h"
#include "data/UtcOffset.h"

#include <vector>

namespace tarvik::data {

using link::TDecodedLoggerHeader;
using namespace text;
using dates::AppendTime;
using dates::Civil;

namespace {

QByteArray Latin1(const QString& s) {
    return s.toLatin1();
}

} // namespace

// Overwrites the first nine entries of FileStringList, or appends them where the list is shorter,
// and leaves any later entries alone. Returns false, with a message in ErrorString, when the
// sample rate cannot be shown as a time of day.
bool WriteFileHeaders(const TDecodedLoggerHeader& DecodedHeader, TLineList& FileStringList,
                      const QString& /*FileTypeString*/, QString& ErrorString, bool TotalStrobeDaily,
                      const TUnits* AUnits, const TQKSensorFormat& ASensorFormat) {
    const TDecodedLoggerHeader& h = DecodedHeader;
    const auto& rate = h.SampleRate;
    // A rate past 24 hours, or with minutes or seconds past 59, is appended to the existing error
    // text. A rate of exactly 24 hours passes this check and is caught by the next one.
    if (rate.Hour > 24 || rate.Min > 59 || rate.Sec > 59) {
        ErrorString += QStringLiteral("\r\nBad recording rate");
        return false;
    }
    // 24:00:00 gets through the range check but is not a time of day, so it is rejected here.
    // Unlike the check above, this one replaces ErrorString instead of appending to it.
    if (rate.Hour == 24) {
        ErrorString =
            QStringLiteral(
                "There was an error calculating the time in the raw file. This is usually caused by a "
                "hardware problem or power interruption to the datalogger.  The following time was stored "
                "in the raw file: Hour = %1 ,Min = %2 ,Sec = %3  (EncodeTime Call # 1)")
                .arg(rate.Hour)
                .arg(rate.Min)
                .arg(rate.Sec);
        return false;
    }
    // Derive supplies TotalChannels and MUXLoop. These decide how many analog columns there are
    // and whether the whole column set is repeated for a second bank.
    const decoding::Derived d = decoding::Derive(h, ASensorFormat);
    QList<QByteArray> lines(9);

    lines[0] = "\"DATALOGGER #:\"," + QByteArray::number(h.UnitNumber);
    // Padding only adds blanks and never truncates, and a padded value with blanks is quoted by
    // CommaTextItem. For example, SITE A becomes "SITE A         " inside quotes.
    lines[1] = "\"DESCRIPTION :\"," + CommaTextItem(PadRight(Latin1(h.UnitDescription.trimmed()), 15));
    {
        QByteArray s = "\"SAMPLE RATE :\",\"";
        // AppendTime uses only the time fields of Civil. A 15-minute rate, for example, is written
        // as 00:15:00.
        AppendTime(s, Civil{0, 0, 0, rate.Hour, rate.Min, rate.Sec});
        lines[3] = s + "\"";
    }
    lines[4] = QByteArray("\"PRECISION   :\",") + (h.DoublePrecision ? "\"-DOUBLE-\"" : "\"-SINGLE-\"");
    {
        const auto& lr = h.LastRecording;
        Civil c{0, 0, 0, 0, 0, 0};
        // An out-of-range last-recording time is written as 00:00:00 instead of failing the
        // header. The date part of this line is a fixed literal.
        if (!(lr.Hour > 23 || lr.Min > 59 || lr.Sec > 59))
            c = Civil{0, 0, 0, lr.Hour, lr.Min, lr.Sec};
        QByteArray s = "\"LAST RECORDING:\",\"12/30/99\",\"";
        AppendTime(s, c);
        lines[5] = s + "\"";
    }

    QByteArray l6 = "\"DATE    \",\"TIME    \"";
    QByteArray l7 = "\"MM/DD/YY\",\"HH:MM:SS\"";
    const QString offset = ASensorFormat.UTCTimeOffset.trimmed();
    QByteArray l8 = "\"        \",";
    // The units row shows the offset text as it was typed, even when the parse below rejects it
    // and the type code falls back to kNoUtcOffset.
    l8 += offset.isEmpty() ? Quoted("        ") : Quoted("UTC" + PadRight(Latin1(offset), 5));
    bool ok = true;
    int utcCode = offset.isEmpty() ? kNoUtcOffset : GetUTCOffsetValueFromTextString(offset, &ok);
    // A text that does not parse, or a code that does not fit in one byte, becomes kNoUtcOffset,
    // so the type always begins with 01 and two hex digits.
    if (!ok || utcCode < 0 || utcCode > 255)
        utcCode = kNoUtcOffset;
    QByteArray type = "01 " + Hex2(utcCode);

    // Each column adds one cell to each of the three heading lines and three hex codes to the
    // type. The type string therefore holds one triplet per column, in column order.
    auto column = [&](const QByteArray& heading, const QByteArray& name, const QByteArray& unit, int c1,
                      int c2, int c3) {
        l6 += "," + Quoted(heading);
        l7 += "," + Quoted(name);
        l8 += "," + Quoted(unit);
        type += " " + Hex2(c1) + " " + Hex2(c2) + " " + Hex2(c3);
    };
    // A channel with no sensor gets blank eight-character name and unit cells and FF codes.
    // Otherwise the column shows the sensor's name, its unit abbreviation for AUnits, and its
    // three unit indexes.
    auto sensorColumn = [&](const QByteArray& heading, const TQKSensor* s) {
        if (!s) {
            column(heading, PadRight("", 8), PadRight("", 8), 0xFF, 0xFF, 0xFF);
            return;
        }
        column(heading, PadRight(Latin1(s->Name), 8), PadRight(Latin1(s->UnitAbbreviation(AUnits)), 8),
               s->BaseDimensionIndex, s->BaseUnitIndex, s->AssignedUnitIndex);
    };
    // In a multiplexed loop the column set repeats for the second bank. Analog channel i is
    // renumbered i + 8 and accumulator i becomes i + 7, so ANALOG 3 is followed later by ANALOG
    // 11.
    const int groups = d.MUXLoop ? 2 : 1;
    for (int g = 1; g <= groups; ++g) {
        if (h.AnalogsEnabled)
            for (int i = 1; i <= d.TotalChannels; ++i)
                if (h.AnalogActive[size_t(i)]) {
                    const int j = g == 1 ? i : i + 8;
                    sensorColumn("ANALOG " + QByteArray::number(j),
                                 decoding::ChannelSensor(ASensorFormat, j));
                }
        if (h.AccumEnabled)
            for (int i = 1; i <= 7; ++i) {
                // When AccumOverflow is set, accumulators 6 and 7 get no column.
                if (i >= 6 && h.AccumOverflow)
                    break;
                if (!h.AccumActive[size_t(i)])
                    continue;
                const int k = g == 1 ? i : i + 7;
                column("ACCUM. " + QByteArray::number(k), "-       ", "-       ", 0xFF, 0xFF, 0xFF);
            }
        // The strobe accumulator is headed ACCUM. 9 in both groups. TOTAL/DAY follows it only when
        // daily strobe totals are written.
        if (h.StrobeEnabled && h.StrobeAccumEnabled) {
            sensorColumn("ACCUM. 9", ASensorFormat.Strobe.get());
            if (TotalStrobeDaily)
                sensorColumn("TOTAL/DAY", ASensorFormat.Strobe.get());
        }
        // One PARALLEL column per group, so a multiplexed file has two PARALLEL headings. That
        // pair is what the wrong-bank removal looks for.
        if (h.ParallelsEnabled)
            column("PARALLEL", "-       ", "Status  ", 0xFF, 0xFF, 0xFF);
    }
    lines[2] = "\"FILE TYPE   :\"," + Quoted(type);
    lines[6] = l6;
    lines[7] = l7;
    lines[8] = l8;
    for (int k = 0; k < 9; ++k) {
        if (k < FileStringList.size())
            FileStringList[k] = lines[k];
        else
            FileStringList.append(lines[k]);
    }
    return true;
}

// The CSV converter is created only when a CSV output is given. Whether fields can be passed on
// without splitting the line again is decided once, here, from the not-for-graphing text.
PrnWriter::PrnWriter(const TRawProcessingOptions& options, const Outputs& outputs)
    : o_(options), out_(outputs), filter_(options.NotForGraphingValue, 2) {
    if (out_.csv)
        csv_.emplace(options);
    plainFields_ = PlainFieldText(options.ANotForGraphingValue.toLatin1());
}

// Writes every header line to the PRN and, while it has not failed, to the TBZ output, and gives
// the original lines to each companion. Leaves index_ at the header count so that data lines are
// numbered after the header.
void PrnWriter::Headers(const TLineList& lines, const QByteArray& lastRecording) {
    std::vector<QByteArrayView> prnHead;
    for (qsizetype k = 0; k < lines.size(); ++k) {
        const QByteArrayView line =
            k == 5 && !lastRecording.isEmpty() ? QByteArrayView(lastRecording) : QByteArrayView(lines[k]);
        prnHead.push_back(line);
        if (k == 6 && o_.RemoveBadMUXBanks)
            filter_.Headings(line);
        out_.prn->Text().append(line).append("\r\n", 2);
        // Once a TBZ line fails, tbzFailed_ stays set and no further TBZ lines are written.
        // TbzError reports the reason later.
        if (out_.tbz && !tbzFailed_)
            tbzFailed_ = !tbz_.Line(line, out_.tbz->Text());
        for (CompanionFile* c : out_.companions)
            if (c)
                c->Line(lines[k]);
    }
    // The CSV header is written from the PRN header lines in one call. The pipe exists only after
    // that, and from then on Copies sends data lines to the pipe instead of to the converter
    // directly.
    if (csv_) {
        csv_->Header(prnHead, out_.csv->Text());
        pipe_.emplace(*csv_, *out_.csv);
    }
    index_ = lines.size();
}

// index_ counts every PRN line, header or data, so the filter knows each line's position in the
// file.
void PrnWriter::Prn(QByteArrayView line, qsizetype fieldsAt) {
    bool changed = false;
    const QByteArrayView written = filter_.Filter(index_++, line, scratch_, changed);
    removed_ = removed_ || changed;
    out_.prn->Text().append(written).append("\r\n", 2);
    // A line the filter changed no longer has a known field start, so 0 is passed to Copies.
    Copies(written, changed ? 0 : fieldsAt);
    Spill();
}

void PrnWriter::Copies(QByteArrayView line, qsizetype fieldsAt) {
    if (pipe_)
        pipe_->Add(line, plainFields_ ? fieldsAt : 0);
    else if (csv_)
        csv_->Line(line, out_.csv->Text());
    if (out_.tbz && !tbzFailed_)
        tbzFailed_ = !tbz_.Line(line, out_.tbz->Text());
}

// Goes through the same filter and copy path as a data line, with no known field start.
void PrnWriter::PowerInterruption() {
    Prn("POWER INTERRUPTION", 0);
}

void PrnWriter::Line(decoding::Target target, QByteArrayView dateTime, QByteArrayView bank1,
                     QByteArrayView bank2) {
    // With the filter idle, the parts are appended straight to the PRN buffer and the copies are
    // made from that slice, which avoids the line_ copy. CR LF is appended only after Copies has
    // run, so it is not part of the copied view.
    if (target == decoding::Target::Prn && !filter_.Active()) {
        // Straight into the PRN; its copies are made from there.
        text::TextBuf& prn = out_.prn->Text();
        const qsizetype start = prn.size();
        prn.append(dateTime).append(bank1).append(bank2);
        ++index_;
        // The fields begin right after the date and time text, so its length is the field start.
        Copies(prn.view().sliced(start), dateTime.size());
        prn.append("\r\n", 2);
        Spill();
        return;
    }
    line_.clear();
    line_.append(dateTime).append(bank1).append(bank2);
    if (target == decoding::Target::Prn) {
        Prn(line_, dateTime.size());
        return;
    }
    // The target value minus one indexes companions in MIN, MAX, AVG order. A null entry drops the
    // line, and no spill is counted for it.
    if (CompanionFile* c = out_.companions[size_t(int(target) - 1)]) {
        c->Line(line_);
        Spill();
    }
}

// Counts one call per written line and returns early until 16 calls have passed.
void PrnWriter::Spill() {
    // The buffers are looked at every few lines: a line is far smaller than a buffer.
    if (++sinceSpill_ < 16)
        return;
    sinceSpill_ = 0;
    out_.prn->Spill();
    // Once the CSV pipe exists, this method no longer spills the CSV buffer.
    if (out_.csv && !pipe_)
        out_.csv->Spill();
    if (out_.tbz)
        out_.tbz->Spill();
    for (CompanionFile* c : out_.companions)
        if (c)
            c->Spill();
}

// Finishes the TBZ writer. Returns its error text when finishing fails, and an empty string
// otherwise.
QString PrnWriter::TbzError() const {
    QString error;
    return tbz_.Finish(&error) ? QString() : error;
}

} // namespace tarvik::data
