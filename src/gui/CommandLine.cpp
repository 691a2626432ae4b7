/*
 * Turns the arguments after the program path into one of four requests: a /melvane list of files,
 * a /loadprojects folder, a chart-image export when the second argument is /i, or else a plain
 * list of files. Each file becomes a TOpenRequest that carries its channel prefix, whether the
 * chart is cleared before it, and a trace line tagged by the branch that made it. Only the first
 * graphable file of a list clears the chart, so the files after it add to what it shows.
 */
#include "CommandLine.h"

#include <QFileInfo>

namespace tarvik::gui {

// The test uses the extension alone, compared after toUpper, so "a.csv" and "A.CSV" both match; a
// file with no suffix never matches.
bool IsGraphableFile(const QString& file) {
    static const QStringList kinds{"PRN", "MIN", "MAX", "AVG", "TBZ", "CSV", "LSF", "DCF", "RAW"};
    return kinds.contains(QFileInfo(file).suffix().toUpper());
}

namespace {
QString ShortName(const QString& file) {
    // completeBaseName drops only the last suffix: "site.a.prn" gives "site.a".
    return QFileInfo(file).completeBaseName();
}
TOpenRequest Open(const QString& file, const QString& prefix, bool clear, const QString& tag) {
    // The tag ("1" to "4") tells in the trace which branch of InterpretCommandLine made the
    // request.
    return {file, prefix, clear, "-" + tag + "-LoadHollindeFile(" + file + "," + prefix + ")"};
}
}  // namespace

TCommandLine InterpretCommandLine(const QStringList& a) {
    TCommandLine r;
    if (a.isEmpty()) return r;
    if (a.first() == "/melvane") {
        r.Kind = TCommandLine::Form::Files;
        bool cleared = false;
        for (int i = 1; i < a.size(); ++i) {
            const bool graphable = IsGraphableFile(a[i]);
            // a.size() counts the switch too, so 2 means a single file, which keeps its channel
            // names bare; with "a.prn b.csv" the prefixes are "a-" and "b-".
            const QString prefix = a.size() == 2 ? QString() : ShortName(a[i]) + "-";
            r.Opens << Open(a[i], prefix, graphable && !cleared, "1");
            cleared = cleared || graphable;
        }
        return r;
    }
    if (a.first() == "/loadprojects") {
        // A /loadprojects with no folder leaves Kind at None.
        if (a.size() >= 2) {
            r.Kind = TCommandLine::Form::LoadProjects;
            r.ProjectsFolder = a[1].endsWith('/') ? a[1] : a[1] + "/";
        }
        return r;
    }
    if (a.size() >= 2 && a[1] == "/i") {
        r.Kind = TCommandLine::Form::ImageExport;
        r.Opens << Open(a[0], {}, false, "2");
        // With fewer than five arguments after the file, the file still opens but EndProgram stays
        // false, so the program keeps running.
        if (a.size() < 6) {
            r.ImageError = kNotEnoughImageParameters;
            return r;
        }
        // From here on the program ends even when a check below fails.
        r.EndProgram = true;
        r.ImageType = a[2].toUpper();
        bool okW = false, okH = false;
        r.ImageWidth = a[3].toInt(&okW);
        r.ImageHeight = a[4].toInt(&okH);
        r.ImageOutput = a[5];
        // Only the first failure is reported, in the order type, width, height.
        if (r.ImageType != "JPG" && r.ImageType != "BMP")
            r.ImageError = kUnrecognizedImageType;
        else if (!okW)
            r.ImageError = "'" + a[3] + "' is not a valid integer value";
        else if (!okH)
            r.ImageError = "'" + a[4] + "' is not a valid integer value";
        return r;
    }
    r.Kind = TCommandLine::Form::Files;
    bool cleared = false;
    for (const QString& file : a) {
        if (IsGraphableFile(file) && !cleared) {
            // A lone file gets no prefix; in a longer list the first graphable file gets
            // "<name>-".
            const QString prefix = a.size() == 1 ? QString() : ShortName(file) + "-";
            r.Opens << Open(file, prefix, true, "3");
            cleared = true;
        } else {
            // Non-graphable files, and graphable ones after the first, open without clearing and
            // without a prefix.
            r.Opens << Open(file, {}, false, "4");
        }
    }
    return r;
}

}  // namespace tarvik::gui
