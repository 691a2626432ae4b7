#pragma once
// Small helpers for tests that work on real files.

#include "support/TestPaths.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QString>

namespace tarvik::test {

inline bool WriteFileBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

inline QByteArray ReadFileBytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The dated lines of a PRN data file (after its nine header lines): its readings' times.
inline int PrnReadingLines(const QString& file) {
    int n = 0;
    const QList<QByteArray> lines = ReadFileBytes(file).split('\n');
    for (qsizetype i = 9; i < lines.size(); ++i)
        if (lines[i].startsWith('"'))
            ++n;
    return n;
}

// The shipped program data in the source tree.
inline QString SourceDataDir() { return SourceDir() + "/data"; }

}  // namespace tarvik::test
