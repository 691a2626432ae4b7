// A sensor as a table of (section, key, value) rows: the CSV file a spreadsheet opens and the text copied to
// the clipboard. The rows are exactly the sensor file's values, so both forms carry everything it does.
#include "data/Sensor.h"


#include <QFile>
#include <QSaveFile>

namespace tarvik::data {

namespace {

// AsTable writes this as the first line, and FromTable requires the same three words, ignoring
// case.
const QStringList kHeading{"Section", "Key", "Value"};

// A cell is quoted only when it holds the separator, a quote or a line break, and inner quotes are
// doubled: a"b becomes "a""b".
QString Cell(const QString& text, QChar separator) {
    if (!text.contains(separator) && !text.contains('"') && !text.contains('\n') && !text.contains('\r'))
        return text;
    return '"' + QString(text).replace("\"", "\"\"") + '"';
}

// One line's cells; quoted cells may hold the separator and doubled quotes. False for an unclosed quote.
bool SplitRow(const QString& line, QChar separator, QStringList& cells) {
    cells.clear();
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            // Inside quotes, a doubled quote stands for one quote. A quote met outside quotes
            // opens quoting even in mid-cell, so x"y,z" reads as the single cell xy,z.
            if (c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
                cell += '"';
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            cells << cell;
            cell.clear();
        } else {
            cell += c;
        }
    }
    // The last cell is always added, so an empty line gives one empty cell and a trailing
    // separator gives a trailing empty cell.
    cells << cell;
    return !quoted;
}

}  // namespace

// The sensor is written into a fresh store with an empty prefix, and each key becomes one row in
// the store's section and key order. Every line ends in CR LF.
QString TQKSensor::AsTable(QChar separator) {
    platform::IniFile store;
    SaveToIni(store, QString());
    QStringList lines{kHeading.join(separator)};
    for (const QString& section : store.sections())
        for (const auto& [key, value] : store.readSectionValues(section))
            lines << Cell(section, separator) + separator + Cell(key, separator) + separator + Cell(value, separator);
    return lines.join("\r\n") + "\r\n";
}

bool TQKSensor::FromTable(const QString& text, QChar separator, QString* error) {
    QStringList lines = text.split('\n');
    for (QString& l : lines)
        if (l.endsWith('\r')) l.chop(1);
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    QStringList cells;
    // Only the first line is checked for the heading. A table whose first line is blank therefore
    // fails here.
    if (lines.isEmpty() || !SplitRow(lines.first(), separator, cells) || cells.size() < 3 ||
        cells[0].trimmed().compare("Section", Qt::CaseInsensitive) != 0 ||
        cells[1].trimmed().compare("Key", Qt::CaseInsensitive) != 0 ||
        cells[2].trimmed().compare("Value", Qt::CaseInsensitive) != 0) {
        if (error) *error = "line 1: not a sensor table (the first row is not Section, Key, Value)";
        return false;
    }
    platform::IniFile store;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        if (lines[i].trimmed().isEmpty()) continue;
        // Section and key are trimmed and must not be empty. The value is kept untrimmed and may
        // be empty.
        if (!SplitRow(lines[i], separator, cells) || cells.size() < 3 || cells[0].trimmed().isEmpty() ||
            cells[1].trimmed().isEmpty()) {
            if (error) *error = QString("line %1: a row needs a section, a key and a value").arg(i + 1);
            return false;
        }
        // Extra cells are allowed only when blank, as in a spreadsheet row saved as
        // "Sensor,Key,1,,".
        for (qsizetype c = 3; c < cells.size(); ++c)
            if (!cells[c].trimmed().isEmpty()) {
                if (error) *error = QString("line %1: more than three cells").arg(i + 1);
                return false;
            }
        if (!store.writeString(cells[0].trimmed(), cells[1].trimmed(), cells[2])) {
            if (error) *error = QString("line %1: the value cannot be stored").arg(i + 1);
            return false;
        }
    }
    // The same empty prefix as in AsTable, so a table produced by AsTable always passes this
    // check.
    if (!store.sectionExists(SensorMainSection(QString()))) {
        if (error) *error = "the table has no row of the section \"Sensor\"";
        return false;
    }
    // Checking the values is left to LoadFromIni, and its error is passed through.
    return LoadFromIni(store, QString(), error);
}

bool TQKSensor::SaveAsCsv(const QString& fileName, QString* error) {
    const QString before = FileName;
    // FileName is set to the target before the sensor is written, and the old name is put back on
    // each failure path.
    FileName = fileName;
    platform::IniFile probe;
    // A throwaway SaveToIni on a scratch store catches a text field that cannot be stored, before
    // any file is opened.
    if (!SaveToIni(probe, QString())) {
        FileName = before;
        if (error) *error = fileName + ": a text field of the sensor holds a line break and cannot be stored";
        return false;
    }
    QSaveFile f(fileName);
    const QByteArray bytes = AsTable(',').toUtf8();
    // QSaveFile replaces the file only on commit, and a short write also counts as failure, so a
    // failed save leaves the old file as it was.
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
        FileName = before;
        if (error) *error = fileName + ": " + f.errorString();
        return false;
    }
    return true;
}

bool TQKSensor::OpenFromCsv(const QString& fileName, QString* error) {
    QFile f(fileName);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error) *error = fileName + ": " + f.errorString();
        return false;
    }
    // At most 16 MiB is read; anything beyond that is not read.
    const QByteArray bytes = f.read(16 * 1024 * 1024);
    // UTF-8 as written; a spreadsheet that saved it in its own code page gives Latin-1.
    QString text = QString::fromUtf8(bytes);
    // A replacement character means the bytes were not valid UTF-8, so the whole file is decoded
    // again as Latin-1.
    if (text.contains(QChar::ReplacementCharacter)) text = QString::fromLatin1(bytes);
    // The table is loaded into a copy with the new FileName, and the copy is assigned back only on
    // success, so *this is unchanged on failure.
    TQKSensor read = *this;
    read.FileName = fileName;
    QString why;
    if (!read.FromTable(text, ',', &why)) {
        if (error) *error = fileName + ": " + why;
        return false;
    }
    *this = read;
    return true;
}

}  // namespace tarvik::data
