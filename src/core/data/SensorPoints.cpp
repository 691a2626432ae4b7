/*
 * Converts a sensor's calibration points to and from rows of text (volts, value) for the sensor
 * page's table and the clipboard. PointRows formats the points as text. PointsFromRows checks and
 * parses the rows, and SetSensorPoints builds on it to replace the sensor's points. PointRowsText
 * and PastePointRows exchange rows as tab-separated lines. The rows stay text until
 * SetSensorPoints, so a table may hold bad cells that are only reported when it is applied.
 * NumberProblem gives the same wording for a bad cell in both the table and a paste.
 */
#include "data/SensorPoints.h"

#include "platform/RealText.h"

#include <QRegularExpression>

#include <algorithm>

namespace tarvik::data {

namespace {

// Why a cell is not a number, or empty when it is one.
QString NumberProblem(const QString& cell) {
    const QString t = cell.trimmed();
    // The check runs on the trimmed cell, so surrounding spaces are allowed. If there is exactly
    // one comma, swapping it for a point gives a hint: "1,5" gives a message suggesting 1.5.
    // "1,000,5" has two commas and is just "not a number".
    if (platform::ParseReal(t)) return {};
    QString pointed = t;
    // replace changes `pointed` in place, so the message shows the text with the point.
    if (t.count(',') == 1 && platform::ParseReal(pointed.replace(',', '.')))
        return QString("\"%1\" has a decimal comma; write it with a point (%2)").arg(t, pointed);
    return QString("\"%1\" is not a number").arg(t);
}

}  // namespace

std::vector<TPointRow> PointRows(const TQKSensor& sensor) {
    std::vector<TPointRow> rows;
    const int n = sensor.PointCount();
    rows.reserve(size_t(n));
    for (int i = 0; i < n; ++i)
        rows.push_back({platform::FormatReal(sensor.xValue(i)), platform::FormatReal(sensor.sValue(i))});
    return rows;
}

bool PointsFromRows(const std::vector<TPointRow>& rows, std::vector<std::pair<double, double>>* points,
                    QString* error) {
    std::vector<std::pair<double, double>> out;
    for (size_t i = 0; i < rows.size(); ++i) {
        const TPointRow& r = rows[i];
        const bool noVolts = r.Volts.trimmed().isEmpty(), noValue = r.Value.trimmed().isEmpty();
        // Blank rows are skipped but still counted, so the row number in an error is the row's
        // place in the table.
        if (noVolts && noValue) continue;
        QString why;
        if (noVolts || noValue)
            why = noVolts ? "the voltage is missing" : "the value is missing";
        else if (QString p = NumberProblem(r.Volts); !p.isEmpty())
            why = p;
        else if (QString q = NumberProblem(r.Value); !q.isEmpty())
            why = q;
        if (!why.isEmpty()) {
            if (error) *error = QString("Row %1: %2.").arg(i + 1).arg(why);
            return false;
        }
        // Both cells passed NumberProblem above, so both values are present here.
        out.emplace_back(*platform::ParseReal(r.Volts), *platform::ParseReal(r.Value));
    }
    // The caller's vector is assigned only after every row parsed, so it is untouched on failure.
    if (points) *points = std::move(out);
    return true;
}

bool SetSensorPoints(TQKSensor& sensor, const std::vector<TPointRow>& rows, QString* error) {
    std::vector<std::pair<double, double>> points;
    if (!PointsFromRows(rows, &points, error)) return false;
    // Point indices run 0..MaxPoints, so MaxPoints + 1 points fit.
    if (points.size() > size_t(TQKSensor::MaxPoints) + 1) {
        if (error) *error = QString("A sensor holds at most %1 calibration points.").arg(TQKSensor::MaxPoints + 1);
        return false;
    }
    // The old points are cleared only after every check has passed, so a failed call leaves the
    // sensor as it was.
    sensor.ClearDataPoints();
    for (size_t i = 0; i < points.size(); ++i) sensor.AddPoint(int(i), points[i].first, points[i].second);
    return true;
}

QString PointRowsText(const std::vector<TPointRow>& rows) {
    QString text;
    // Each row ends in CR LF, including the last. Cells are not quoted, so a tab inside a cell
    // would split it when pasted back.
    for (const TPointRow& r : rows) text += r.Volts + '\t' + r.Value + "\r\n";
    return text;
}

bool PastePointRows(std::vector<TPointRow>& rows, int at, const QString& text, QString* error) {
    QStringList lines = text.split('\n');
    std::vector<TPointRow> pasted;
    bool first = true;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (line.endsWith('\r')) line.chop(1);
        if (line.trimmed().isEmpty()) continue;
        const QStringList cells = line.split('\t');
        const QString a = cells.value(0).trimmed(), b = cells.value(1).trimmed();
        // Only the first non-blank line can be a heading. "Volts\tValue" is skipped, but "V1\tmV"
        // holds a digit, so it is read as data and fails.
        const bool heading = first && !platform::ParseReal(a) && !platform::ParseReal(b) &&
                             !a.contains(QRegularExpression("\\d")) && !b.contains(QRegularExpression("\\d"));
        first = false;
        if (heading) continue;
        QString why;
        if (cells.size() < 2 || b.isEmpty())
            why = a.isEmpty() ? "the voltage is missing" : "it needs a voltage and a value separated by a tab";
        else if (a.isEmpty())
            why = "the voltage is missing";
        else if (QString p = NumberProblem(a); !p.isEmpty())
            why = p;
        else if (QString q = NumberProblem(b); !q.isEmpty())
            why = q;
        if (!why.isEmpty()) {
            // The number counts lines of the pasted text, blank and heading lines included.
            if (error) *error = QString("Pasted row %1: %2.").arg(i + 1).arg(why);
            return false;
        }
        // Cells are stored in FormatReal's form, so " 1.50" becomes the same text PointRows would
        // show for 1.5.
        pasted.push_back({platform::FormatReal(*platform::ParseReal(a)), platform::FormatReal(*platform::ParseReal(b))});
    }
    // A negative `at` pastes from the first row.
    const size_t start = size_t(std::max(0, at));
    // The size check comes before `rows` is touched, so a failed paste changes nothing.
    if (start + pasted.size() > size_t(TQKSensor::MaxPoints) + 1) {
        if (error) *error = QString("A sensor holds at most %1 calibration points.").arg(TQKSensor::MaxPoints + 1);
        return false;
    }
    // If `at` is past the end, the gap is filled with empty rows, which PointsFromRows then skips
    // as blank.
    if (rows.size() < start + pasted.size()) rows.resize(start + pasted.size());
    for (size_t i = 0; i < pasted.size(); ++i) rows[start + i] = pasted[i];
    return true;
}

}  // namespace tarvik::data
