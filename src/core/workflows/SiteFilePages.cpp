/*
 * Reads a loaded site download into what the logger pages show. The "Button Down" text picks the
 * page. The DAT text is turned into a header and laid over `start`, with the number and
 * description taken from the status header. The status header alone is used when there is no
 * usable DAT text. The notepad is split into lines, and the sensor format and sensor are loaded
 * through files written in a temporary folder. Each part that cannot be read adds one line to
 * Problems, and the other parts are still read.
 */
#include "workflows/SiteFilePages.h"

#include "link/LoggerHeader.h"

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

namespace tarvik::workflows {

namespace {

// Latin-1 turns each byte into one character. CRLF becomes LF before the split so no line keeps a
// "\r". Trailing blank lines are dropped, so empty data, or data of blank lines only, gives an
// empty list.
QStringList TextLines(const QByteArray& data) {
    QString text = QString::fromLatin1(data);
    text.replace("\r\n", "\n");
    QStringList lines = text.split('\n');
    while (!lines.isEmpty() && lines.last().trimmed().isEmpty()) lines.removeLast();
    return lines;
}

// An all-zero status header is taken as no status header. It decides whether that header overrides
// or stands in for the DAT configuration.
bool AllZero(const link::TLoggerHeader& h) {
    return std::all_of(h.begin(), h.end(), [](uint8_t b) { return b == 0; });
}

// The format and sensor readers take files: the stored text goes through a private temporary folder, which
// no other process or window shares.
bool WriteTemporary(const QTemporaryDir& dir, const QString& name, const QByteArray& data, QString& path) {
    // `path` is set before the write. It is true only when the file opens and every byte is
    // written; the file closes when `f` goes out of scope, before any reader opens it.
    path = dir.filePath(name);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

}  // namespace

TSiteFilePages SiteFilePages(const data::TSiteDownload& site, const TProgrammingChoices& start) {
    TSiteFilePages pages;
    const QString button = site.ButtonDown.trimmed();
    // The match is made after trimming and ignores case, so " monitor " gives "monitor". "Data",
    // an empty value or any other text gives "data".
    pages.Page = button.compare("Config", Qt::CaseInsensitive) == 0    ? "status"
                 : button.compare("Monitor", Qt::CaseInsensitive) == 0 ? "monitor"
                 : button.compare("Sensor", Qt::CaseInsensitive) == 0  ? "sensor"
                 : button.compare("Notepad", Qt::CaseInsensitive) == 0 ? "notepad"
                                                                      : "data";

    const QStringList dat = TextLines(site.Files.Dat.Data);
    link::TLoggerHeader header{};
    QString error;
    // An empty DAT file is not a problem; only DAT text that DatToHeader rejects is reported, with
    // its error.
    if (!dat.isEmpty() && DatToHeader(dat, header, &error)) {
        TProgrammingChoices c = start;
        LoadLoggerToProgrammingTab(link::QKDecodeLoggerHeader(header), c);
        // The DAT text holds the recording set-up; the logger's number and description are in its header.
        if (!AllZero(site.Logger.StatusLoggerHeader)) {
            const link::TDecodedLoggerHeader status = link::QKDecodeLoggerHeader(site.Logger.StatusLoggerHeader);
            c.LoggerNumber = status.UnitNumber;
            c.Description = status.UnitDescription;
        }
        pages.Configuration = c;
    } else {
        if (!dat.isEmpty()) pages.Problems << QString("the DAT file %1").arg(error);
        if (!AllZero(site.Logger.StatusLoggerHeader)) {
            TProgrammingChoices c = start;
            // Without DAT text the status header supplies the whole configuration, recording
            // set-up included.
            LoadLoggerToProgrammingTab(link::QKDecodeLoggerHeader(site.Logger.StatusLoggerHeader), c);
            pages.Configuration = c;
        }
    }

    // Notepad stays unset for empty data. Data holding only blank lines still gives a present,
    // empty list.
    if (!site.Files.Pad.Data.isEmpty()) pages.Notepad = TextLines(site.Files.Pad.Data);

    // One folder serves both readers. It is removed with its files when `dir` is destroyed at
    // return, after both loads are done.
    QTemporaryDir dir;
    if (!site.Files.Fmt.Data.isEmpty()) {
        // The "[Sensor 1]" section picks the ".fmt" temporary name, and any other content is
        // written as ".sff".
        const bool fmt = site.Files.Fmt.Data.contains("[Sensor 1]");
        QString path;
        data::TQKSensorFormat format;
        // Cleared so a message left by DatToHeader is not reported as the format's.
        error.clear();
        if (!dir.isValid() || !WriteTemporary(dir, fmt ? "TempFmtFile.fmt" : "TempFmtFile.sff", site.Files.Fmt.Data,
                                              path))
            pages.Problems << "the sensor format: no temporary file could be written";
        else if (!format.LoadFormatFile(path, &error))
            pages.Problems << "the sensor format: " + error;
        else
            pages.Format = format;
    }
    if (!site.Files.Sen.Data.isEmpty()) {
        QString path;
        data::TQKSensor sensor;
        error.clear();
        if (!dir.isValid() || !WriteTemporary(dir, "TemporarySenFile.sen", site.Files.Sen.Data, path))
            pages.Problems << "the sensor: no temporary file could be written";
        else if (!sensor.OpenFile(path, &error))
            pages.Problems << "the sensor: " + error;
        else {
            // The path named the temporary file, which is removed at return, so the sensor is kept
            // without a file name.
            sensor.FileName.clear();
            pages.Sensor = sensor;
        }
    }
    return pages;
}

}  // namespace tarvik::workflows
