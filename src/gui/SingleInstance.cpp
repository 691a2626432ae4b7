/*
 * Turns file lists into Open macro text and back again. It uses the automation channel either to
 * hand files to a copy that is already listening, or to become the listener that turns received
 * macro text into filesReceived.
 */
#include "SingleInstance.h"

#include "automation/ShellMacros.h"

#include <QFileInfo>

namespace tarvik::gui {

QString OpenMacros(const QStringList& files) {
    QString text;
    // Paths are made absolute, so the receiving copy opens the same files whatever its working
    // folder is.
    for (const QString& f : files) text += automation::OpenMacro(QFileInfo(f).absoluteFilePath());
    return text;
}

QStringList FilesFromOpenMacros(const QString& text) {
    QStringList files;
    for (const QString& macro : automation::SplitMacros(text))
        if (const QString file = automation::MacroFile(macro); !file.isEmpty()) files << file;
    return files;
}

TSingleInstance::TSingleInstance(const QString& name, QObject* parent) : QObject(parent), channel_(name) {
    channel_.OnMacros = [this](const QStringList& received) {
        QStringList files;
        for (const QString& text : received) files += FilesFromOpenMacros(text);
        // Nothing is emitted when no received macro named a file.
        if (!files.isEmpty()) emit filesReceived(files);
    };
}

bool TSingleInstance::ForwardToRunningCopy(const QStringList& files, int timeoutMs) {
    QString error;
    // A copy that took the request but has not confirmed it yet still has it: no second window.
    return channel_.HandOver(OpenMacros(files), &error, timeoutMs) !=
           automation::TSingleInstanceChannel::THandOver::NoListener;
}

bool TSingleInstance::Listen() {
    QString error;
    return channel_.Listen(&error);
}

}  // namespace tarvik::gui
