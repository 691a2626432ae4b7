/*
 * Reads one logger's primary channels from the archive into a row-major table and writes that
 * table out in three forms: the data file's own text, CSV made from that text, and tidy CSV with
 * ISO times. ReadArchiveTable fills a TArchiveTable with sorted times, a values array and a
 * presence array, each row holding one cell per series. ArchivePrnHeader and ArchivePrnText build
 * the data-file form, and ArchiveCsvText passes that text through the CSV converter.
 * ArchiveTidyText writes one logger in tidy form, while WriteArchiveTidy lays out shared columns
 * for many loggers and streams their rows in pieces. Stored times are UTC seconds; they are
 * shifted by the table's UTC offset and by kUnixJulianSeconds before any calendar conversion.
 */
#include "archive/ArchiveExport.h"

#include "archive/ArchiveImport.h"
#include "data/CsvCopy.h"
#include "data/DataDates.h"
#include "data/DataFileText.h"
#include "data/ProcessRaw.h"
#include "data/UtcOffset.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <map>
#include <thread>

namespace tarvik::archive {

namespace {
// Day numbers of the data-file calendar are Julian days.
constexpr int64_t kUnixJulianSeconds = int64_t(2440588) * 86400;

// Builds a nine-line header for when the stored one does not fit. Line index 5 holds a placeholder
// last-recording date that ArchivePrnHeader replaces, and line index 6 carries the headings that
// HeaderFits compares.
QByteArray DefaultHeader(const TArchiveTable& t) {
    QByteArray h;
    auto line = [&](const QByteArray& l) { h += l + "\r\n"; };
    line("\"DATALOGGER #:\"," + QByteArray::number(t.Logger.Key.Number));
    line("\"DESCRIPTION :\"," + data::text::CommaTextItem(t.Logger.Key.Description.leftJustified(15).toLatin1()));
    line("\"FILE TYPE   :\",\"01 " + data::text::Hex2(t.UtcOffsetCode) + "\"");
    line("\"SAMPLE RATE :\",\"00:00:00\"");
    line("\"PRECISION   :\",\"-SINGLE-\"");
    line("\"LAST RECORDING:\",\"12/30/99\",\"00:00:00\"");
    // There are three column-heading lines, each starting with the date and time cells and then
    // one cell per series: its heading, then its name padded to 8, then its unit padded to 8.
    QByteArray l6 = "\"DATE    \",\"TIME    \"", l7 = "\"MM/DD/YY\",\"HH:MM:SS\"", l8 = "\"        \",\"        \"";
    for (const auto& s : t.Series) {
        l6 += ",\"" + s.Info.Heading.toLatin1() + "\"";
        l7 += ",\"" + s.Info.Name.leftJustified(8).toLatin1() + "\"";
        l8 += ",\"" + s.Info.Unit.leftJustified(8).toLatin1() + "\"";
    }
    line(l6);
    line(l7);
    line(l8);
    return h;
}

// What a data file writes in a cell without a number: the sensor's own non-number, else `missing`.
QByteArrayView MissingText(int64_t value, QByteArrayView missing) {
    // A value with no missing code, or with NotForGraphing, falls through to the caller's
    // `missing` text.
    switch (MissingCodeOf(value).value_or(TMissingCode::NotForGraphing)) {
    case TMissingCode::NaN: return "NAN";
    case TMissingCode::Infinite: return "INF";
    case TMissingCode::NegativeInfinite: return "-INF";
    case TMissingCode::NotForGraphing: break;
    }
    return missing;
}

// CSV-style quoting: a"b becomes "a""b" with its inner quote doubled, while plain text is returned
// unchanged.
QString TidyQuoted(const QString& text) {
    // Quoted only where a reader would otherwise split or misread it.
    if (!text.contains(',') && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    QString q = text;
    q.replace(QLatin1String("\""), QLatin1String("\"\""));
    return '"' + q + '"';
}

// "<name> [<unit>]", the heading for a channel without a name, no brackets for one without a unit.
QString TidyTitle(const TSeriesInfo& s) {
    // For example, name "Temp" with unit "C" gives "Temp [C]". A blank name falls back to the
    // heading, and a blank unit drops the brackets.
    const QString title = s.Name.trimmed().isEmpty() ? s.Heading : s.Name.trimmed();
    const QString unit = s.Unit.trimmed();
    return unit.isEmpty() ? title : title + QStringLiteral(" [") + unit + ']';
}

// The offset is in seconds and leftover seconds below a minute are dropped. For example, -18000
// gives a = 300 minutes and so "-05:00", while 0 gives "Z".
QByteArray TidyZone(int offset) {
    if (offset == 0)
        return "Z";
    const int a = std::abs(offset) / 60;
    return (offset < 0 ? "-" : "+") + QByteArray::number(a / 60).rightJustified(2, '0') + ':' +
           QByteArray::number(a % 60).rightJustified(2, '0');
}

// One row's time and cells; `prefix` (the logger's cells) goes first, `columnOf` places the table's columns
// among `width` cells.
void AppendTidyRows(QByteArray& out, const TArchiveTable& t, const QByteArray& prefix,
                    const std::vector<size_t>& columnOf, size_t width, size_t firstRow, size_t endRow) {
    const int offset = UtcOffsetSeconds(t.UtcOffsetCode);
    const QByteArray zone = TidyZone(offset);
    const size_t n = t.Series.size();
    // Inverts columnOf so that each output cell knows its series. A series mapped to width or
    // beyond (the size_t maximum used for left-out channels) gets no cell, and cells with no
    // series stay empty.
    std::vector<int> cellOf(width, -1);
    for (size_t k = 0; k < n; ++k)
        if (columnOf[k] < width)
            cellOf[columnOf[k]] = int(k);
    for (size_t r = firstRow; r < endRow; ++r) {
        out.append(prefix);
        // Adds the offset to turn UTC into the logger's local time; the Julian shift suits
        // ToCivil's day numbering.
        const auto c = data::dates::ToCivil(t.Times[r] + offset + kUnixJulianSeconds);
        char stamp[20];
        std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", c.y, c.m, c.d, c.hh, c.nn, c.ss);
        // Exactly the 19 characters of the stamp, without the terminating zero.
        out.append(stamp, 19);
        out.append(zone);
        for (size_t w = 0; w < width; ++w) {
            out.append(',');
            const int k = cellOf[w];
            // An absent reading leaves an empty cell between its commas.
            if (k >= 0 && t.Present[r * n + size_t(k)])
                AppendScaled(out, t.Values[r * n + size_t(k)]);
        }
        out.append('\n');
    }
}

} // namespace

// Writes a fixed-point value: the whole part is v / kValueScale, and the remainder f is written as
// four digits with trailing zeros trimmed. For example, f = 2500 gives ".25".
void AppendScaled(QByteArray& out, int64_t v) {
    if (v < 0) {
        out.append('-');
        v = -v;
    }
    data::text::AppendUInt(out, uint64_t(v / kValueScale));
    int64_t f = v % kValueScale;
    // A whole number keeps its decimal point: data tools would read a column of them as integers.
    if (f == 0) {
        out.append(".0", 2);
        return;
    }
    char digits[5] = {char('0' + f / 1000), char('0' + f / 100 % 10), char('0' + f / 10 % 10), char('0' + f % 10), 0};
    int n = 4;
    while (n > 0 && digits[n - 1] == '0')
        --n;
    out.append('.');
    out.append(digits, n);
}

// With no number given, this succeeds only when the archive holds exactly one logger. With a
// number, it succeeds only when exactly one logger has that number; every other case sets an error
// saying none or how many.
std::optional<TArchiveLogger> FindLogger(TArchiveStore& store, std::optional<int> number, QString* error) {
    QString e;
    const auto loggers = store.Loggers(&e);
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return std::nullopt;
    }
    std::vector<TArchiveLogger> match;
    for (const auto& l : loggers)
        if (!number || l.Key.Number == *number)
            match.push_back(l);
    if (match.size() == 1)
        return match.front();
    if (error) {
        if (match.empty())
            *error = number ? store.Location() + QStringLiteral(": no readings of logger %1").arg(*number)
                            : store.Location() + QStringLiteral(": the archive holds no readings");
        else
            *error = store.Location() + QStringLiteral(": it holds %1 loggers; choose one with --logger N").arg(match.size());
    }
    return std::nullopt;
}

bool ReadArchiveTable(TArchiveStore& store, int64_t loggerId, const TTimeRange& range, TArchiveTable& table,
                      QString* error) {
    QString e;
    // Starts from an empty table, so a failed read leaves no rows from a previous call.
    table = {};
    for (const auto& l : store.Loggers(&e))
        if (l.Id == loggerId)
            table.Logger = l;
    for (const auto& s : store.Series(loggerId, &e))
        if (s.Info.Kind == TSeriesKind::Prn)
            table.Series.push_back(s);
    const auto downloads = store.Downloads(loggerId, &e);
    // Walks backwards so the last listed download that has a header supplies both the header and
    // the UTC offset code.
    for (auto it = downloads.rbegin(); it != downloads.rend(); ++it) {
        if (!it->Header.isEmpty()) {
            table.Header = it->Header;
            table.UtcOffsetCode = it->UtcOffsetCode;
            break;
        }
    }
    // All three store calls share `e`, so their errors are checked once, here.
    if (!e.isEmpty()) {
        if (error)
            *error = e;
        return false;
    }
    const size_t n = table.Series.size();
    using TColumn = std::pair<std::vector<int64_t>, std::vector<int64_t>>; // times, values
    // Collects a series' readings within range into parallel time and value vectors. The callback
    // returns true so that reading continues to the end.
    auto read = [&range](TArchiveStore& from, const TArchiveSeries& series, TColumn& column, QString* e) {
        column.first.clear();
        column.second.clear();
        return from.ReadSeries(
            series.Id, range,
            [&](int64_t t, int64_t v) {
                column.first.push_back(t);
                column.second.push_back(v);
                return true;
            },
            e);
    };
    // A second connection reads the later half of the columns meanwhile: a year of a logger is most of a
    // million readings, and the database's own work on them is most of the time. Each connection reads its
    // own snapshot; an import between the two adds readings, it never changes one.
    std::unique_ptr<TArchiveStore> reader = n >= 4 ? store.OpenReader() : nullptr;
    // Below four columns, or without a second connection, this thread reads everything. For
    // example, with n = 7 this thread reads columns 0 to 2 and the helper reads 3 to 6.
    const size_t split = reader ? n / 2 : n;
    std::vector<TColumn> later(n - split);
    std::atomic<bool> stop = false;
    bool laterOk = true;
    QString laterError;
    // A jthread joins when destroyed, so an early return below still waits for the helper before
    // the captured locals go away.
    std::jthread helper;
    if (reader)
        helper = std::jthread([&] {
            for (size_t c = split; c < n && laterOk && !stop; ++c)
                laterOk = read(*reader, table.Series[c], later[c - split], &laterError);
        });
    // One column at a time into the row-major table. A logger's channels mostly share their times, so the
    // rows grow only when a column brings a time no earlier column had.
    auto place = [&](size_t c, const TColumn& column) {
        const auto& [ts, vs] = column;
        // Assumes each column's times ascend. The fast path is when every time of the column is
        // already a row, in which case the table is not reshaped.
        if (!std::includes(table.Times.begin(), table.Times.end(), ts.begin(), ts.end())) {
            std::vector<int64_t> times;
            times.reserve(table.Times.size() + ts.size());
            std::set_union(table.Times.begin(), table.Times.end(), ts.begin(), ts.end(), std::back_inserter(times));
            std::vector<int64_t> values(times.size() * n, 0);
            std::vector<uint8_t> present(times.size() * n, 0);
            size_t to = 0;
            for (size_t from = 0; from < table.Times.size(); ++from) {
                // Both time lists are sorted and the union contains every old time, so `to` only
                // moves forward and each old row lands on its merged position.
                while (times[to] < table.Times[from])
                    ++to;
                std::copy_n(table.Values.begin() + qsizetype(from * n), n, values.begin() + qsizetype(to * n));
                std::copy_n(table.Present.begin() + qsizetype(from * n), n, present.begin() + qsizetype(to * n));
            }
            table.Times.swap(times);
            table.Values.swap(values);
            table.Present.swap(present);
        }
        // After the union every ts[k] is a row, so this forward scan always stops on it.
        size_t r = 0;
        for (size_t k = 0; k < ts.size(); ++k) {
            while (table.Times[r] < ts[k])
                ++r;
            table.Values[r * n + c] = vs[k];
            // A missing code is kept in Values but flagged absent, so the writers can still print
            // the sensor's own non-number through MissingText.
            table.Present[r * n + c] = IsMissingValue(vs[k]) ? 0 : 1;
        }
    };
    TColumn column;
    for (size_t c = 0; c < split; ++c) {
        if (!read(store, table.Series[c], column, &e)) {
            stop = true; // the helper stops at its next column
            if (error)
                *error = e;
            return false;
        }
        place(c, column);
    }
    // The helper must have finished writing `later` and `laterOk` before either is read.
    if (helper.joinable())
        helper.join();
    if (!laterOk) {
        if (error)
            *error = laterError;
        return false;
    }
    // The later columns are placed only here, after the join, so the table has a single writer.
    for (size_t c = split; c < n; ++c)
        place(c, later[c - split]);
    return true;
}

// The stored header fits when its columns are the table's, in order (a reprogrammed logger's newest header
// may name other channels than its history holds).
static bool HeaderFits(const TArchiveTable& t) {
    if (t.Header.isEmpty())
        return false;
    const data::TLineList lines = data::SplitDataLines(t.Header);
    if (lines.size() < 9)
        return false;
    const QList<QByteArray> cells = data::text::SplitCells(lines[6], false);
    if (cells.size() != qsizetype(t.Series.size()) + 2)
        return false;
    for (size_t c = 0; c < t.Series.size(); ++c)
        if (QString::fromLatin1(cells[qsizetype(c) + 2]).trimmed() != t.Series[c].Info.Heading)
            return false;
    return true;
}

QByteArray ArchivePrnHeader(const TArchiveTable& t) {
    QByteArray header = HeaderFits(t) ? t.Header : DefaultHeader(t);
    data::TLineList lines = data::SplitDataLines(header);
    // With no rows, the stored or default last-recording line is kept as it is.
    if (lines.size() > 5 && !t.Times.empty()) {
        const int offset = UtcOffsetSeconds(t.UtcOffsetCode);
        const QByteArray dt = data::dates::DateTimeText(t.Times.back() + offset + kUnixJulianSeconds);
        lines[5] = "\"LAST RECORDING:\"," + dt;
    }
    return data::JoinDataLines(lines);
}

QByteArray ArchivePrnText(const TArchiveTable& t, const QByteArray& missing) {
    const int offset = UtcOffsetSeconds(t.UtcOffsetCode);
    QByteArray out = ArchivePrnHeader(t);
    const size_t n = t.Series.size();
    // Reserves about 23 bytes per row for the date and time, 11 per cell and 2 for the line end.
    // This only sets capacity.
    out.reserve(out.size() + qsizetype(t.Times.size() * (23 + 11 * n + 2)));
    data::text::TextBuf line;
    char dateTime[data::dates::kDateTimeTextLength];
    for (size_t r = 0; r < t.Times.size(); ++r) {
        line.clear();
        data::dates::DateTimeChars(t.Times[r] + offset + kUnixJulianSeconds, dateTime);
        line.append(dateTime, data::dates::kDateTimeTextLength);
        for (size_t c = 0; c < n; ++c) {
            // Present cells are written as fixed numeric fields. An absent cell gets the sensor's
            // code or `missing`.
            if (t.Present[r * n + c])
                data::text::AppendFixedField(line, UnscaledValue(t.Values[r * n + c]), 4, 10);
            else
                data::text::AppendField(line, MissingText(t.Values[r * n + c], missing));
        }
        line.append("\r\n", 2);
        out.append(line.view());
    }
    return out;
}

QByteArray ArchiveCsvText(const TArchiveTable& t, const data::TRawProcessingOptions& options) {
    const QByteArray prn = ArchivePrnText(t, options.NotForGraphingValue.toLatin1());
    data::CsvConverter csv(options);
    std::vector<QByteArrayView> lines;
    data::text::ForEachLine(prn, [&](QByteArrayView l) { lines.push_back(l); });
    data::text::TextBuf out;
    // The first nine lines go to the converter as the header and the rest as data rows; text
    // shorter than nine lines yields a header only.
    std::vector<QByteArrayView> head(lines.begin(), lines.begin() + std::min<size_t>(9, lines.size()));
    csv.Header(head, out);
    for (size_t i = 9; i < lines.size(); ++i)
        csv.Line(lines[i], out);
    return out.view().toByteArray();
}

QByteArray ArchiveTidyText(const TArchiveTable& t) {
    QString head = QStringLiteral("time");
    std::vector<size_t> columnOf;
    for (const auto& s : t.Series) {
        // With a single logger, each series is its own column in table order, and the width is the
        // number of series.
        columnOf.push_back(columnOf.size());
        head += ',' + TidyQuoted(TidyTitle(s.Info));
    }
    QByteArray out = head.toUtf8() + '\n';
    out.reserve(out.size() + qsizetype(t.Times.size() * (26 + 9 * t.Series.size())));
    AppendTidyRows(out, t, {}, columnOf, columnOf.size(), 0, t.Times.size());
    return out;
}

// Works in two passes: the first lays out the columns from every logger's series, the second reads
// each logger's table and writes its rows. A failed read or write stops the export at once.
bool WriteArchiveTidy(TArchiveStore& store, const std::vector<TArchiveLogger>& loggers,
                      const TTimeRange& range, const std::function<bool(const QByteArray&)>& write,
                      QString* error) {
    // The columns first, from the series alone: channels of the same title share one, and a title a logger
    // has twice gets a second.
    QStringList titles;
    auto columnsOf = [&titles](const std::vector<TArchiveSeries>& series, bool add) {
        std::vector<size_t> columns;
        std::map<QString, int> seen;
        for (const auto& s : series) {
            const QString title = TidyTitle(s.Info);
            // Counts how often this logger has used a title so far. For example, a logger with two
            // "Temp [C]" channels maps the first to the first such column and the second to a
            // second one, while another logger with one such channel reuses the first.
            const int occurrence = seen[title]++;
            qsizetype at = -1;
            for (qsizetype i = 0, found = 0; i < titles.size() && at < 0; ++i)
                if (titles[i] == title && found++ == occurrence)
                    at = i;
            if (at < 0 && add) {
                at = titles.size();
                titles << title;
            }
            // A channel imported since the columns were laid out is left out rather than misplaced.
            columns.push_back(at < 0 ? std::numeric_limits<size_t>::max() : size_t(at));
        }
        return columns;
    };
    QString e;
    for (const auto& l : loggers) {
        std::vector<TArchiveSeries> primary;
        for (const auto& s : store.Series(l.Id, &e))
            if (s.Info.Kind == TSeriesKind::Prn)
                primary.push_back(s);
        if (!e.isEmpty()) {
            if (error)
                *error = e;
            return false;
        }
        columnsOf(primary, true);
    }
    auto put = [&](const QByteArray& bytes) {
        if (write(bytes))
            return true;
        if (error)
            *error = QStringLiteral("the export could not be written");
        return false;
    };
    QString head = QStringLiteral("logger,description,time");
    for (const QString& title : titles)
        head += ',' + TidyQuoted(title);
    if (!put(head.toUtf8() + '\n'))
        return false;
    for (const auto& l : loggers) {
        TArchiveTable table;
        if (!ReadArchiveTable(store, l.Id, range, table, error))
            return false;
        // The table is read after the layout, so its series are mapped again without adding
        // titles.
        const std::vector<size_t> columnOf = columnsOf(table.Series, false);
        const QByteArray prefix =
            QByteArray::number(l.Key.Number) + ',' + TidyQuoted(l.Key.Description).toUtf8() + ',';
        // Some thousands of rows at a time: a whole archive is never held as text.
        constexpr size_t kRows = 4096;
        // Each piece of up to 4096 rows is written before the next one is built.
        for (size_t r = 0; r < table.Times.size(); r += kRows) {
            QByteArray piece;
            AppendTidyRows(piece, table, prefix, columnOf, size_t(titles.size()), r,
                           std::min(table.Times.size(), r + kRows));
            if (!put(piece))
                return false;
        }
    }
    return true;
}

} // namespace tarvik::archive
