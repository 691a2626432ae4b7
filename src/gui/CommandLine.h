#pragma once
// What the command line asks for after start-up: files to open (with their channel prefixes), a folder of
// project packages, or a chart-image export that ends the program. Pure, so every form is tested.

#include <QString>
#include <QStringList>
#include <QVector>

namespace tarvik::gui {

struct TOpenRequest {
    QString File;
    QString Prefix;
    bool ClearChartFirst = false;
    QString Trace;  // the trace line, without the leading time
};

struct TCommandLine {
    enum class Form { None, Files, LoadProjects, ImageExport };
    Form Kind = Form::None;
    QVector<TOpenRequest> Opens;
    QString ProjectsFolder;  // LoadProjects: with a trailing separator
    // ImageExport: the report when the arguments are unusable (the program ends all the same unless the
    // parameters were too few).
    QString ImageError;
    bool EndProgram = false;
    QString ImageType;
    int ImageWidth = 0, ImageHeight = 0;
    QString ImageOutput;
};

// A file the chart can show.
bool IsGraphableFile(const QString& file);
// The arguments after the program path.
TCommandLine InterpretCommandLine(const QStringList& arguments);

inline constexpr const char* kNotEnoughImageParameters =
    "Not enough parametersTarvik.exe PRNFile {/i ImageType ImageWidth ImageHeight OutputFile}Examples:"
    "Tarvik.exe c:\\myprn.prn /i JPG 640 480 c:\\myprn.jpgorTarvik.exe c:\\myprn.prn /i BMP 640 480 "
    "c:\\myprn.bmp";
inline constexpr const char* kUnrecognizedImageType =
    "Unrecognized image typeCorbelle.exe PRNFile /i ImageType ImageWidth ImageHeight OutputFileExamples:"
    "Tarvik.exe c:\\myprn.prn /i JPG 640 480 c:\\myprn.jpgorTarvik.exe c:\\myprn.prn /i BMP 640 480 "
    "c:\\myprn.bmp";

}  // namespace tarvik::gui
