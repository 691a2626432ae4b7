/*
 * Resolves the program's folders from environment overrides, the executable's location and the
 * platform's standard locations, and finds directory entries whose names differ only in case.
 */
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <stdexcept>

namespace tarvik::platform {

QString DataDir() {
    const QString env = qEnvironmentVariable("TARVIK_DATA_DIR");
    if (!env.isEmpty()) return QDir::cleanPath(env);
    // applicationDirPath needs a running application object. Without one, appDir stays empty and
    // the result is "/data".
    const QString appDir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!appDir.isEmpty()) {
        const QString beside = appDir + "/data";
        if (QFileInfo(beside).isDir()) return beside;
        const QString installed = QDir::cleanPath(appDir + "/../share/tarvik");
        if (QFileInfo(installed).isDir()) return installed;
    }
    // When neither folder exists, the path beside the executable is returned anyway.
    return appDir + "/data";
}

QString ConfigDir() {
    QString dir = qEnvironmentVariable("TARVIK_CONFIG_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        if (dir.isEmpty()) dir = QDir::homePath() + "/.config";
        dir += "/tarvik";
    }
    // The folder is created on every call, and the result of mkpath is not checked.
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

QString GetMyDocuments() {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty()) throw std::runtime_error("Could not find MyDocuments folder location.");
    return docs;
}

QString TempDir() { return QDir::tempPath() + "/"; }

QString FindIgnoringCase(const QString& dir, const QString& name) {
    QDir d(dir);
    // An exact match avoids listing the folder. Otherwise hidden entries are searched too, and the
    // first case-insensitive match in listing order wins.
    if (d.exists(name)) return d.filePath(name);
    const auto entries = d.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    for (const QString& e : entries)
        if (e.compare(name, Qt::CaseInsensitive) == 0) return d.filePath(e);
    return d.filePath(name);
}

}  // namespace tarvik::platform
