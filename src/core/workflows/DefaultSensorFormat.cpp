/*
 * Finds and loads the project's default sensor format file. The configured file wins when it
 * resolves to an existing file; otherwise the FMT folder's default.sff is looked up without regard
 * to case. Loading goes through a copy of the current format, so a failed read changes nothing.
 */
#include "workflows/DefaultSensorFormat.h"

#include "platform/Paths.h"
#include "workflows/Processing.h"

#include <QFileInfo>

namespace tarvik::workflows {

QString DefaultSensorFormatFile(const project::THollindeProject& project) {
    // Surrounding blanks are ignored. A name that does not resolve to a file falls through to the
    // fallback instead of failing.
    const QString configured = project.Options.DefaultFormatFile.trimmed();
    if (!configured.isEmpty()) {
        const QString file = ProjectFilePath(project, configured);
        if (QFileInfo(file).isFile())
            return file;
    }
    if (project.BaseFolder.isEmpty())
        return {};
    // Projects unpacked from Windows may spell the folder and the file in another case.
    const QString folder = platform::FindIgnoringCase(project.BaseFolder, "FMT");
    const QString fallback = platform::FindIgnoringCase(folder, "default.sff");
    return QFileInfo(fallback).isFile() ? fallback : QString();
}

TDefaultFormatLoad LoadSensorFormatAsCurrent(TWorkflowContext& ctx, const QString& file) {
    // Read into a copy: a bad file must not leave half a format behind.
    data::TQKSensorFormat format(ctx.SensorFormat);
    QString error;
    if (!format.LoadFormatFile(file, &error)) {
        // When the loader gives no error text, the file name is shown with a general message.
        ctx.Reporter.DisplayError(error.isEmpty() ? file + ": the sensor format could not be read." : error);
        return TDefaultFormatLoad::Failed;
    }
    // Only after a complete load does the copy replace the current format and its file name.
    ctx.SensorFormat = std::move(format);
    ctx.SensorFormatFileName = file;
    return TDefaultFormatLoad::Loaded;
}

TDefaultFormatLoad LoadDefaultSensorFormat(TWorkflowContext& ctx, QString* loadedFile) {
    const QString file = DefaultSensorFormatFile(ctx.Project);
    if (file.isEmpty())
        return TDefaultFormatLoad::NoFile;
    const TDefaultFormatLoad result = LoadSensorFormatAsCurrent(ctx, file);
    // The file name is handed back only on a successful load.
    if (result == TDefaultFormatLoad::Loaded && loadedFile)
        *loadedFile = file;
    return result;
}

} // namespace tarvik::workflows
